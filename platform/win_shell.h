// Files dropped on windows. A window created with WS_EX_ACCEPTFILES (or a
// child inside it) that receives a drop gets WM_DROPFILES with the drop handle
// in wParam; the receiver reads the names with DragQueryFileA and releases the
// handle with DragFinish. A drop on a disabled window (one under a modal
// dialog) or on windows that accept no files is refused.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

// `index` 0xFFFFFFFF: the number of files. Otherwise the length of name
// `index` without its NUL when `buffer` is null, else the characters copied
// (at most size - 1, NUL-terminated). 0 for a bad handle or index.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
// Where the drop landed, in the receiving window's client coordinates.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

// Notes a document the program opened: the open-file dialog opens in its
// folder next (only SHARD_PATHA, a path, is taken).
#define SHARD_PATHA 0x00000002u
void SHAddToRecentDocs(UINT flags, const void* data);

namespace platform {

// Delivers a drop that landed on `window` (a child or top-level window) at
// `client` (its client coordinates): the nearest of the window and its
// ancestors created with WS_EX_ACCEPTFILES gets WM_DROPFILES posted. False
// when no window takes the drop (nothing is posted then).
bool Drop_Files(HWND window, POINT client, const std::vector<std::string>& names);
// The same for a drop at a screen point: the deepest visible window there.
bool Drop_Files_At(POINT screen, const std::vector<std::string>& names);
// Drop handles not yet released by DragFinish (for tests).
size_t Open_Drop_Count();

}  // namespace platform
