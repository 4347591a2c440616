// Global memory blocks (dialog templates, clipboard texts). A block's handle
// is the address of its bytes, so GMEM_FIXED callers may use it directly;
// locking counts for moveable blocks and returns the same address.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Null when the block cannot be had (also for a size of 0).
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's bytes, or null for a handle that is no live block.
LPVOID GlobalLock(HGLOBAL block);
// FALSE once the lock count is back to 0 (or for a block that was not locked).
BOOL GlobalUnlock(HGLOBAL block);
// Null on success, else the handle.
HGLOBAL GlobalFree(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
