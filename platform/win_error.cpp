#include "platform/win_error.h"

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
thread_local DWORD last_dialog_error = 0;
}  // namespace

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD code) { last_error = code; }

DWORD CommDlgExtendedError() { return last_dialog_error; }

namespace platform {
void SetCommDlgExtendedError(DWORD code) { last_dialog_error = code; }
}  // namespace platform
