// Last-error codes of the platform layer, per thread, as on Windows.
//
// Functions of the layer (and the utility library's settings file) that fail
// set a Windows error code here; GetLastError reads it back. (The common
// dialogs keep their own last extended error: CommDlgExtendedError.)
#pragma once

#include "platform/win_types.h"

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L

DWORD GetLastError();
void SetLastError(DWORD code);
