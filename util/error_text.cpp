/*
 * Turns error numbers into readable texts. Windows-style codes are looked up by their low 16 bits
 * in a name table. Plain and Win32-facility codes are also mapped through a code-to-errno table,
 * so the runtime's own text of the matching errno serves as their system text. Common-dialog and
 * OpenGL codes only get a table name. Runtime texts come from a four-slot per-thread ring. The
 * decorated Windows text and the unknown-OpenGL text each sit in one per-thread buffer that the
 * next call on that thread overwrites.
 */
#include "util/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win_commdlg.h"
#include "platform/win_error.h"
#include "util/text.h"

namespace {

// One row of a name table. Find returns the first row whose code matches exactly, so duplicate
// codes would hide later rows.
struct Code_Text {
  uint32_t code;
  const char* text;
};

// The names of the common Windows system error codes, sorted by code.
const Code_Text kCodeNames[] = {
    {0, "[ERROR_SUCCESS]"},
    {1, "[ERROR_INVALID_FUNCTION]"},
    {2, "[ERROR_FILE_NOT_FOUND]"},
    {3, "[ERROR_PATH_NOT_FOUND]"},
    {4, "[ERROR_TOO_MANY_OPEN_FILES]"},
    {5, "[ERROR_ACCESS_DENIED]"},
    {6, "[ERROR_INVALID_HANDLE]"},
    {7, "[ERROR_ARENA_TRASHED]"},
    {8, "[ERROR_NOT_ENOUGH_MEMORY]"},
    {9, "[ERROR_INVALID_BLOCK]"},
    {10, "[ERROR_BAD_ENVIRONMENT]"},
    {11, "[ERROR_BAD_FORMAT]"},
    {12, "[ERROR_INVALID_ACCESS]"},
    {13, "[ERROR_INVALID_DATA]"},
    {14, "[ERROR_OUTOFMEMORY]"},
    {15, "[ERROR_INVALID_DRIVE]"},
    {16, "[ERROR_CURRENT_DIRECTORY]"},
    {17, "[ERROR_NOT_SAME_DEVICE]"},
    {18, "[ERROR_NO_MORE_FILES]"},
    {19, "[ERROR_WRITE_PROTECT]"},
    {20, "[ERROR_BAD_UNIT]"},
    {21, "[ERROR_NOT_READY]"},
    {22, "[ERROR_BAD_COMMAND]"},
    {23, "[ERROR_CRC]"},
    {24, "[ERROR_BAD_LENGTH]"},
    {25, "[ERROR_SEEK]"},
    {26, "[ERROR_NOT_DOS_DISK]"},
    {27, "[ERROR_SECTOR_NOT_FOUND]"},
    {28, "[ERROR_OUT_OF_PAPER]"},
    {29, "[ERROR_WRITE_FAULT]"},
    {30, "[ERROR_READ_FAULT]"},
    {31, "[ERROR_GEN_FAILURE]"},
    {32, "[ERROR_SHARING_VIOLATION]"},
    {33, "[ERROR_LOCK_VIOLATION]"},
    {34, "[ERROR_WRONG_DISK]"},
    {36, "[ERROR_SHARING_BUFFER_EXCEEDED]"},
    {38, "[ERROR_HANDLE_EOF]"},
    {39, "[ERROR_HANDLE_DISK_FULL]"},
    {50, "[ERROR_NOT_SUPPORTED]"},
    {51, "[ERROR_REM_NOT_LIST]"},
    {52, "[ERROR_DUP_NAME]"},
    {53, "[ERROR_BAD_NETPATH]"},
    {54, "[ERROR_NETWORK_BUSY]"},
    {55, "[ERROR_DEV_NOT_EXIST]"},
    {56, "[ERROR_TOO_MANY_CMDS]"},
    {57, "[ERROR_ADAP_HDW_ERR]"},
    {58, "[ERROR_BAD_NET_RESP]"},
    {59, "[ERROR_UNEXP_NET_ERR]"},
    {60, "[ERROR_BAD_REM_ADAP]"},
    {61, "[ERROR_PRINTQ_FULL]"},
    {62, "[ERROR_NO_SPOOL_SPACE]"},
    {63, "[ERROR_PRINT_CANCELLED]"},
    {64, "[ERROR_NETNAME_DELETED]"},
    {65, "[ERROR_NETWORK_ACCESS_DENIED]"},
    {66, "[ERROR_BAD_DEV_TYPE]"},
    {67, "[ERROR_BAD_NET_NAME]"},
    {68, "[ERROR_TOO_MANY_NAMES]"},
    {69, "[ERROR_TOO_MANY_SESS]"},
    {70, "[ERROR_SHARING_PAUSED]"},
    {71, "[ERROR_REQ_NOT_ACCEP]"},
    {72, "[ERROR_REDIR_PAUSED]"},
    {80, "[ERROR_FILE_EXISTS]"},
    {82, "[ERROR_CANNOT_MAKE]"},
    {83, "[ERROR_FAIL_I24]"},
    {84, "[ERROR_OUT_OF_STRUCTURES]"},
    {85, "[ERROR_ALREADY_ASSIGNED]"},
    {86, "[ERROR_INVALID_PASSWORD]"},
    {87, "[ERROR_INVALID_PARAMETER]"},
    {88, "[ERROR_NET_WRITE_FAULT]"},
    {89, "[ERROR_NO_PROC_SLOTS]"},
    {100, "[ERROR_TOO_MANY_SEMAPHORES]"},
    {101, "[ERROR_EXCL_SEM_ALREADY_OWNED]"},
    {102, "[ERROR_SEM_IS_SET]"},
    {103, "[ERROR_TOO_MANY_SEM_REQUESTS]"},
    {104, "[ERROR_INVALID_AT_INTERRUPT_TIME]"},
    {105, "[ERROR_SEM_OWNER_DIED]"},
    {106, "[ERROR_SEM_USER_LIMIT]"},
    {107, "[ERROR_DISK_CHANGE]"},
    {108, "[ERROR_DRIVE_LOCKED]"},
    {109, "[ERROR_BROKEN_PIPE]"},
    {110, "[ERROR_OPEN_FAILED]"},
    {111, "[ERROR_BUFFER_OVERFLOW]"},
    {112, "[ERROR_DISK_FULL]"},
    {113, "[ERROR_NO_MORE_SEARCH_HANDLES]"},
    {114, "[ERROR_INVALID_TARGET_HANDLE]"},
    {117, "[ERROR_INVALID_CATEGORY]"},
    {118, "[ERROR_INVALID_VERIFY_SWITCH]"},
    {119, "[ERROR_BAD_DRIVER_LEVEL]"},
    {120, "[ERROR_CALL_NOT_IMPLEMENTED]"},
    {121, "[ERROR_SEM_TIMEOUT]"},
    {122, "[ERROR_INSUFFICIENT_BUFFER]"},
    {123, "[ERROR_INVALID_NAME]"},
    {124, "[ERROR_INVALID_LEVEL]"},
    {125, "[ERROR_NO_VOLUME_LABEL]"},
    {126, "[ERROR_MOD_NOT_FOUND]"},
    {127, "[ERROR_PROC_NOT_FOUND]"},
    {128, "[ERROR_WAIT_NO_CHILDREN]"},
    {129, "[ERROR_CHILD_NOT_COMPLETE]"},
    {130, "[ERROR_DIRECT_ACCESS_HANDLE]"},
    {131, "[ERROR_NEGATIVE_SEEK]"},
    {132, "[ERROR_SEEK_ON_DEVICE]"},
    {133, "[ERROR_IS_JOIN_TARGET]"},
    {134, "[ERROR_IS_JOINED]"},
    {135, "[ERROR_IS_SUBSTED]"},
    {136, "[ERROR_NOT_JOINED]"},
    {137, "[ERROR_NOT_SUBSTED]"},
    {138, "[ERROR_JOIN_TO_JOIN]"},
    {139, "[ERROR_SUBST_TO_SUBST]"},
    {140, "[ERROR_JOIN_TO_SUBST]"},
    {141, "[ERROR_SUBST_TO_JOIN]"},
    {142, "[ERROR_BUSY_DRIVE]"},
    {143, "[ERROR_SAME_DRIVE]"},
    {144, "[ERROR_DIR_NOT_ROOT]"},
    {145, "[ERROR_DIR_NOT_EMPTY]"},
    {146, "[ERROR_IS_SUBST_PATH]"},
    {147, "[ERROR_IS_JOIN_PATH]"},
    {148, "[ERROR_PATH_BUSY]"},
    {149, "[ERROR_IS_SUBST_TARGET]"},
    {150, "[ERROR_SYSTEM_TRACE]"},
    {151, "[ERROR_INVALID_EVENT_COUNT]"},
    {152, "[ERROR_TOO_MANY_MUXWAITERS]"},
    {153, "[ERROR_INVALID_LIST_FORMAT]"},
    {154, "[ERROR_LABEL_TOO_LONG]"},
    {155, "[ERROR_TOO_MANY_TCBS]"},
    {156, "[ERROR_SIGNAL_REFUSED]"},
    {157, "[ERROR_DISCARDED]"},
    {158, "[ERROR_NOT_LOCKED]"},
    {159, "[ERROR_BAD_THREADID_ADDR]"},
    {160, "[ERROR_BAD_ARGUMENTS]"},
    {161, "[ERROR_BAD_PATHNAME]"},
    {162, "[ERROR_SIGNAL_PENDING]"},
    {164, "[ERROR_MAX_THRDS_REACHED]"},
    {167, "[ERROR_LOCK_FAILED]"},
    {170, "[ERROR_BUSY]"},
    {173, "[ERROR_CANCEL_VIOLATION]"},
    {174, "[ERROR_ATOMIC_LOCKS_NOT_SUPPORTED]"},
    {180, "[ERROR_INVALID_SEGMENT_NUMBER]"},
    {182, "[ERROR_INVALID_ORDINAL]"},
    {183, "[ERROR_ALREADY_EXISTS]"},
    {186, "[ERROR_INVALID_FLAG_NUMBER]"},
    {187, "[ERROR_SEM_NOT_FOUND]"},
    {188, "[ERROR_INVALID_STARTING_CODESEG]"},
    {189, "[ERROR_INVALID_STACKSEG]"},
    {190, "[ERROR_INVALID_MODULETYPE]"},
    {191, "[ERROR_INVALID_EXE_SIGNATURE]"},
    {192, "[ERROR_EXE_MARKED_INVALID]"},
    {193, "[ERROR_BAD_EXE_FORMAT]"},
    {194, "[ERROR_ITERATED_DATA_EXCEEDS_64k]"},
    {195, "[ERROR_INVALID_MINALLOCSIZE]"},
    {196, "[ERROR_DYNLINK_FROM_INVALID_RING]"},
    {197, "[ERROR_IOPL_NOT_ENABLED]"},
    {198, "[ERROR_INVALID_SEGDPL]"},
    {199, "[ERROR_AUTODATASEG_EXCEEDS_64k]"},
    {200, "[ERROR_RING2SEG_MUST_BE_MOVABLE]"},
    {201, "[ERROR_RELOC_CHAIN_XEEDS_SEGLIM]"},
    {202, "[ERROR_INFLOOP_IN_RELOC_CHAIN]"},
    {203, "[ERROR_ENVVAR_NOT_FOUND]"},
    {205, "[ERROR_NO_SIGNAL_SENT]"},
    {206, "[ERROR_FILENAME_EXCED_RANGE]"},
    {207, "[ERROR_RING2_STACK_IN_USE]"},
    {208, "[ERROR_META_EXPANSION_TOO_LONG]"},
    {209, "[ERROR_INVALID_SIGNAL_NUMBER]"},
    {210, "[ERROR_THREAD_1_INACTIVE]"},
    {212, "[ERROR_LOCKED]"},
    {214, "[ERROR_TOO_MANY_MODULES]"},
    {215, "[ERROR_NESTING_NOT_ALLOWED]"},
    {216, "[ERROR_EXE_MACHINE_TYPE_MISMATCH]"},
    {230, "[ERROR_BAD_PIPE]"},
    {231, "[ERROR_PIPE_BUSY]"},
    {232, "[ERROR_NO_DATA]"},
    {233, "[ERROR_PIPE_NOT_CONNECTED]"},
    {234, "[ERROR_MORE_DATA]"},
    {240, "[ERROR_VC_DISCONNECTED]"},
    {254, "[ERROR_INVALID_EA_NAME]"},
    {255, "[ERROR_EA_LIST_INCONSISTENT]"},
    {259, "[ERROR_NO_MORE_ITEMS]"},
    {266, "[ERROR_CANNOT_COPY]"},
    {267, "[ERROR_DIRECTORY]"},
    {275, "[ERROR_EAS_DIDNT_FIT]"},
    {276, "[ERROR_EA_FILE_CORRUPT]"},
    {277, "[ERROR_EA_TABLE_FULL]"},
    {278, "[ERROR_INVALID_EA_HANDLE]"},
    {282, "[ERROR_EAS_NOT_SUPPORTED]"},
    {288, "[ERROR_NOT_OWNER]"},
    {298, "[ERROR_TOO_MANY_POSTS]"},
    {299, "[ERROR_PARTIAL_COPY]"},
    {317, "[ERROR_MR_MID_NOT_FOUND]"},
    {487, "[ERROR_INVALID_ADDRESS]"},
    {534, "[ERROR_ARITHMETIC_OVERFLOW]"},
    {535, "[ERROR_PIPE_CONNECTED]"},
    {536, "[ERROR_PIPE_LISTENING]"},
    {994, "[ERROR_EA_ACCESS_DENIED]"},
    {995, "[ERROR_OPERATION_ABORTED]"},
    {996, "[ERROR_IO_INCOMPLETE]"},
    {997, "[ERROR_IO_PENDING]"},
    {998, "[ERROR_NOACCESS]"},
    {999, "[ERROR_SWAPERROR]"},
    {1001, "[ERROR_STACK_OVERFLOW]"},
    {1002, "[ERROR_INVALID_MESSAGE]"},
    {1003, "[ERROR_CAN_NOT_COMPLETE]"},
    {1004, "[ERROR_INVALID_FLAGS]"},
    {1005, "[ERROR_UNRECOGNIZED_VOLUME]"},
    {1006, "[ERROR_FILE_INVALID]"},
    {1007, "[ERROR_FULLSCREEN_MODE]"},
    {1008, "[ERROR_NO_TOKEN]"},
    {1009, "[ERROR_BADDB]"},
    {1010, "[ERROR_BADKEY]"},
    {1011, "[ERROR_CANTOPEN]"},
    {1012, "[ERROR_CANTREAD]"},
    {1013, "[ERROR_CANTWRITE]"},
    {1014, "[ERROR_REGISTRY_RECOVERED]"},
    {1015, "[ERROR_REGISTRY_CORRUPT]"},
    {1016, "[ERROR_REGISTRY_IO_FAILED]"},
    {1017, "[ERROR_NOT_REGISTRY_FILE]"},
    {1018, "[ERROR_KEY_DELETED]"},
    {1019, "[ERROR_NO_LOG_SPACE]"},
    {1020, "[ERROR_KEY_HAS_CHILDREN]"},
    {1021, "[ERROR_CHILD_MUST_BE_VOLATILE]"},
    {1022, "[ERROR_NOTIFY_ENUM_DIR]"},
    {1051, "[ERROR_DEPENDENT_SERVICES_RUNNING]"},
    {1052, "[ERROR_INVALID_SERVICE_CONTROL]"},
    {1053, "[ERROR_SERVICE_REQUEST_TIMEOUT]"},
    {1054, "[ERROR_SERVICE_NO_THREAD]"},
    {1055, "[ERROR_SERVICE_DATABASE_LOCKED]"},
    {1056, "[ERROR_SERVICE_ALREADY_RUNNING]"},
    {1057, "[ERROR_INVALID_SERVICE_ACCOUNT]"},
    {1058, "[ERROR_SERVICE_DISABLED]"},
    {1059, "[ERROR_CIRCULAR_DEPENDENCY]"},
    {1400, "[ERROR_INVALID_WINDOW_HANDLE]"},
    {1401, "[ERROR_INVALID_MENU_HANDLE]"},
    {1402, "[ERROR_INVALID_CURSOR_HANDLE]"},
    {1403, "[ERROR_INVALID_ACCEL_HANDLE]"},
    {1404, "[ERROR_INVALID_HOOK_HANDLE]"},
    {1405, "[ERROR_INVALID_DWP_HANDLE]"},
    {1406, "[ERROR_TLW_WITH_WSCHILD]"},
    {1407, "[ERROR_CANNOT_FIND_WND_CLASS]"},
    {1408, "[ERROR_WINDOW_OF_OTHER_THREAD]"},
    {1409, "[ERROR_HOTKEY_ALREADY_REGISTERED]"},
    {1410, "[ERROR_CLASS_ALREADY_EXISTS]"},
    {1411, "[ERROR_CLASS_DOES_NOT_EXIST]"},
    {1412, "[ERROR_CLASS_HAS_WINDOWS]"},
    {1413, "[ERROR_INVALID_INDEX]"},
    {1414, "[ERROR_INVALID_ICON_HANDLE]"},
    {1415, "[ERROR_PRIVATE_DIALOG_INDEX]"},
    {1416, "[ERROR_LISTBOX_ID_NOT_FOUND]"},
    {1417, "[ERROR_NO_WILDCARD_CHARACTERS]"},
    {1418, "[ERROR_CLIPBOARD_NOT_OPEN]"},
    {1419, "[ERROR_HOTKEY_NOT_REGISTERED]"},
    {1420, "[ERROR_WINDOW_NOT_DIALOG]"},
    {1421, "[ERROR_CONTROL_ID_NOT_FOUND]"},
    {1422, "[ERROR_INVALID_COMBOBOX_MESSAGE]"},
    {1423, "[ERROR_WINDOW_NOT_COMBOBOX]"},
    {1424, "[ERROR_INVALID_EDIT_HEIGHT]"},
    {1425, "[ERROR_DC_NOT_FOUND]"},
    {1426, "[ERROR_INVALID_HOOK_FILTER]"},
    {1427, "[ERROR_INVALID_FILTER_PROC]"},
    {1428, "[ERROR_HOOK_NEEDS_HMOD]"},
    {1429, "[ERROR_GLOBAL_ONLY_HOOK]"},
    {1430, "[ERROR_JOURNAL_HOOK_SET]"},
    {1431, "[ERROR_HOOK_NOT_INSTALLED]"},
    {1432, "[ERROR_INVALID_LB_MESSAGE]"},
    {1433, "[ERROR_SETCOUNT_ON_BAD_LB]"},
    {1434, "[ERROR_LB_WITHOUT_TABSTOPS]"},
    {1435, "[ERROR_DESTROY_OBJECT_OF_OTHER_THREAD]"},
    {1436, "[ERROR_CHILD_WINDOW_MENU]"},
    {1437, "[ERROR_NO_SYSTEM_MENU]"},
    {1438, "[ERROR_INVALID_MSGBOX_STYLE]"},
    {1439, "[ERROR_INVALID_SPI_VALUE]"},
    {1440, "[ERROR_SCREEN_ALREADY_LOCKED]"},
    {1441, "[ERROR_HWNDS_HAVE_DIFF_PARENT]"},
    {1442, "[ERROR_NOT_CHILD_WINDOW]"},
    {1443, "[ERROR_INVALID_GW_COMMAND]"},
    {1444, "[ERROR_INVALID_THREAD_ID]"},
    {1445, "[ERROR_NON_MDICHILD_WINDOW]"},
    {1446, "[ERROR_POPUP_ALREADY_ACTIVE]"},
    {1447, "[ERROR_NO_SCROLLBARS]"},
    {1448, "[ERROR_INVALID_SCROLLBAR_RANGE]"},
    {1449, "[ERROR_INVALID_SHOWWIN_COMMAND]"},
    {1450, "[ERROR_NO_SYSTEM_RESOURCES]"},
    {1451, "[ERROR_NONPAGED_SYSTEM_RESOURCES]"},
    {1452, "[ERROR_PAGED_SYSTEM_RESOURCES]"},
    {1453, "[ERROR_WORKING_SET_QUOTA]"},
    {1454, "[ERROR_PAGEFILE_QUOTA]"},
    {1455, "[ERROR_COMMITMENT_LIMIT]"},
    {1456, "[ERROR_MENU_ITEM_NOT_FOUND]"},
    {1457, "[ERROR_INVALID_KEYBOARD_HANDLE]"},
    {1458, "[ERROR_HOOK_TYPE_NOT_ALLOWED]"},
    {1459, "[ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION]"},
    {1460, "[ERROR_TIMEOUT]"},
    {2000, "OpenGL [ERROR_INVALID_PIXEL_FORMAT]"},
    {2001, "OpenGL [ERROR_BAD_DRIVER]"},
    {2002, "OpenGL [ERROR_INVALID_WINDOW_STYLE]"},
    {2003, "OpenGL [ERROR_METAFILE_NOT_SUPPORTED]"},
    {2004, "OpenGL [ERROR_TRANSFORM_NOT_SUPPORTED]"},
    {2005, "OpenGL [ERROR_CLIPPING_NOT_SUPPORTED]"},
};

// Indexed by the facility field, bits 16 to 27 of a code; only indices 0 to 12 exist. Null rows,
// index 0 (plain codes) among them, add no prefix. Each text ends in a blank, so the name follows
// directly.
const char* const kFacilities[] = {
    nullptr,
    "(facility=RPC) ",
    "(facility=Dispatch) ",
    "(facility=Storage) ",
    "(facility=ITF) ",
    nullptr,
    nullptr,
    "(facility=Win32) ",
    "(facility=Windows) ",
    "(facility=SSPI) ",
    "(facility=Control) ",
    "(facility=CERT) ",
    "(facility=Internet) ",
};

// The platform layer's codes and the runtime errors whose texts stand for
// their system texts.
const struct {
  // Compared with the code's low 16 bits once System_Text has accepted its facility.
  uint32_t code;
  // Several codes share one errno value (2, 3 and 161 all give ENOENT), so their system texts are
  // the same. A code with a name but no row here, such as 7, gets no system text at all.
  int error_number;
} kCodeErrno[] = {
    {0, 0},         {1, ENOSYS},          {2, ENOENT},     {3, ENOENT},      {4, EMFILE},       {5, EACCES},
    {6, EBADF},     {8, ENOMEM},          {13, EINVAL},    {14, ENOMEM},     {15, ENODEV},      {17, EXDEV},
    {19, EROFS},    {25, ESPIPE},         {29, EIO},       {30, EIO},        {31, EIO},         {32, EBUSY},
    {39, ENOSPC},   {50, EOPNOTSUPP},     {80, EEXIST},    {87, EINVAL},     {109, EPIPE},      {112, ENOSPC},
    {120, ENOSYS},  {122, ENOBUFS},       {123, EINVAL},   {145, ENOTEMPTY}, {161, ENOENT},     {170, EBUSY},
    {183, EEXIST},  {206, ENAMETOOLONG},  {234, EOVERFLOW}, {267, ENOTDIR},  {995, ECANCELED},  {1460, ETIMEDOUT},
};

// Looked up with the exact value that CommDlgExtendedError returns, with no masking, so 0x3001
// matches only as 0x3001.
const Code_Text kDialogNames[] = {
    {1, "[WindowExtended] STRUCTSIZE"},       {2, "[WindowExtended] INITIALIZATION"},
    {3, "[WindowExtended] NOTEMPLATE"},       {4, "[WindowExtended] NOHINSTANCE"},
    {5, "[WindowExtended] LOADSTRFAILURE"},   {6, "[WindowExtended] FINDRESFAILURE"},
    {7, "[WindowExtended] LOADRESFAILURE"},   {8, "[WindowExtended] LOCKRESFAILURE"},
    {9, "[WindowExtended] MEMALLOCFAILURE"},  {10, "[WindowExtended] MEMLOCKFAILURE"},
    {11, "[WindowExtended] NOHOOK"},          {0x3001, "[WindowExtended] SUBCLASSFAILURE"},
    {0x3002, "[WindowExtended] INVALIDFILENAME"}, {0x3003, "[WindowExtended] BUFFERTOOSMALL"},
};

// Keyed by the raw OpenGL error value; a value outside 0x500 to 0x505 falls through to the
// numbered unknown text.
const Code_Text kOpenGLNames[] = {
    {0x500, "[GL_INVALID_ENUM] GLenum argument out of range"},
    {0x501, "[GL_INVALID_VALUE] Numeric argument out of range"},
    {0x502, "[GL_INVALID_OPERATION] Operation illegal in current state"},
    {0x503, "[GL_STACK_OVERFLOW] Command would cause a stack overflow"},
    {0x504, "[GL_STACK_UNDERFLOW] Command would cause a stack underflow"},
    {0x505, "[GL_OUT_OF_MEMORY] Not enough memory left to execute command"},
};

// Linear scan, so the sorted order of kCodeNames is not relied on. N is taken from the array
// reference, so only a real array, not a pointer, can be passed.
template <size_t N>
const char* Find(const Code_Text (&table)[N], uint32_t code) {
  // First match wins; null means no row has this code.
  for (const Code_Text& row : table) {
    if (row.code == code) return row.text;
  }
  return nullptr;
}

// The runtime's text of an error number, 0 included, in a per-thread ring.
const char* Runtime_Text(int error_number) {
  // Four slots of 256 bytes per thread. A returned text stays intact until four more calls on the
  // same thread have reused the ring.
  static thread_local char ring[4][256];
  static thread_local int next = 0;
  // Takes the current slot and moves next on modulo 4, so calls cycle 0, 1, 2, 3, 0.
  char* out = ring[next];
  next = (next + 1) % 4;
  // This variant returns a pointer that may be a static text rather than the buffer passed in.
  // Such a text is then copied into the slot with a bound, so the caller always gets the ring
  // slot.
  const char* text = strerror_r(error_number, out, sizeof ring[0]);
  if (text != out) Str_Copy_Bounded(out, sizeof ring[0], text);
  return out;
}

// The system text of a code: plain codes and Win32-facility codes map onto
// runtime errors; others have none.
const char* System_Text(uint32_t code) {
  // Example: 0x80070005 shifted right by 16 gives 0x8007, masked to 0x007, so facility 7 (Win32).
  const uint32_t facility = (code >> 16) & 0xFFF;
  // A code passes only when its whole upper half is 0 or its facility is 7. Severity bits are
  // ignored in the second case, so 0x80070002 is accepted but 0x000A0002 is not.
  if (facility != 7 && (code >> 16) != 0) return nullptr;
  for (const auto& row : kCodeErrno) {
    // Returns a ring slot, so the text must be used before four more runtime-text calls on this
    // thread.
    if (row.code == (code & 0xFFFF)) return Runtime_Text(row.error_number);
  }
  return nullptr;
}

}  // namespace

// A 0 argument reads errno at the moment of the call. Passing the thread's errno explicitly gives
// the same text, but only while no other call has changed it.
const char* Error_Text_Errno(int error_number) { return Runtime_Text(error_number == 0 ? errno : error_number); }

const char* Error_Text_Windows(uint32_t code) {
  // Shared by every call on this thread; a second call overwrites the first text.
  static thread_local char text[256];
  // When the last error is itself 0, code 0 still maps through row {0, 0}, giving "[ERROR_SUCCESS]
  // " followed by the runtime's text of 0.
  if (code == 0) code = GetLastError();
  const char* system = System_Text(code);
  // Checked first, so a code with a name but no errno mapping (for example 7) yields only "--- ?
  // ---", never its name.
  if (!system) return "--- ? ---";
  std::string out;
  // Worked example: 0x80070002 has facility 7, giving "(facility=Win32) ", then
  // "[ERROR_FILE_NOT_FOUND]", a blank and the text of ENOENT. A plain 5 has facility 0 and no
  // prefix: "[ERROR_ACCESS_DENIED] " plus the text of EACCES.
  const uint32_t facility = (code >> 16) & 0xFFF;
  if (facility < sizeof kFacilities / sizeof kFacilities[0] && kFacilities[facility]) out += kFacilities[facility];
  // A missing name is simply left out; the blank before the system text is still added.
  if (const char* name = Error_Code_Name(code)) out += name;
  out += ' ';
  out += system;
  // Copied with a bound, so a longer assembled text is cut to fit the 256-byte buffer.
  Str_Copy_Bounded(text, sizeof text, out.c_str());
  return text;
}

const char* Error_Text_Dialog() {
  // Reads the common dialogs' pending extended error; 0 means none and gives null.
  const uint32_t code = CommDlgExtendedError();
  // An unknown nonzero code also gives null, so callers cannot tell it apart from no error.
  return code == 0 ? nullptr : Find(kDialogNames, code);
}

const char* Error_Text_OpenGL(uint32_t code) {
  // Table texts are static and stay valid; only the unknown text below is per-thread and
  // rewritten.
  if (const char* text = Find(kOpenGLNames, code)) return text;
  static thread_local char unknown[64];
  // The code is printed in decimal after a cast to int. Example: 0x506 gives "Unknown OpenGL error
  // (err_no=1286)".
  std::snprintf(unknown, sizeof unknown, "Unknown OpenGL error (err_no=%d)", static_cast<int>(code));
  return unknown;
}

// Masks to the low 16 bits, so an HRESULT-style 0x80070005 and a plain 5 both give
// "[ERROR_ACCESS_DENIED]".
const char* Error_Code_Name(uint32_t code) { return Find(kCodeNames, code & 0xFFFF); }

// The mapping is not a round trip. EPERM and EACCES both give ERROR_ACCESS_DENIED, which
// System_Text maps back to EACCES.
uint32_t Error_Code_From_Errno(int error_number) {
  switch (error_number) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    // The bare numbers are codes from kCodeNames: 4 is TOO_MANY_OPEN_FILES, 6 INVALID_HANDLE, 19
    // WRITE_PROTECT, 17 NOT_SAME_DEVICE and 170 BUSY.
    case EMFILE: return 4;
    case EBADF: return 6;
    case EROFS: return 19;
    case EXDEV: return 17;
    case EBUSY: return 170;
    // 112 is DISK_FULL, 183 ALREADY_EXISTS, 145 DIR_NOT_EMPTY, 206 FILENAME_EXCED_RANGE and 267
    // DIRECTORY in the name table.
    case ENOSPC: return 112;
    case EEXIST: return 183;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY: return 145;
    case ENAMETOOLONG: return 206;
    case ENOTDIR: return 267;
    // Any errno not listed, errno values shared with ENOENT's meanings included, collapses to one
    // generic code.
    default: return 31;  // ERROR_GEN_FAILURE
  }
}
