// The open-file dialog.
//
// GetOpenFileNameA asks, in this order: a scripted answer queued by a test;
// a chooser function installed with Set_File_Chooser; on a display, the
// desktop's own chooser when one is installed (zenity or kdialog, started
// with an argument vector, never through a shell), else the built-in chooser
// drawn with the layer's windows. Without a display and without a script it
// answers as a cancelled dialog.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_EXPLORER 0x00080000u

#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define FNERR_INVALIDFILENAME 0x3002u
#define FNERR_BUFFERTOOSMALL 0x3003u

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of NUL-ended texts (label, patterns), then an empty text
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1 = the first pair
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;

// One chosen file: lpstrFile gets its full path and lpstrFileTitle its name.
// Several (OFN_ALLOWMULTISELECT | OFN_EXPLORER): lpstrFile gets the folder,
// a NUL, each name followed by a NUL, then one more NUL, and lpstrFileTitle
// is emptied. Cancel: 0 with CommDlgExtendedError 0. A choice that does not
// fit lpstrFile: 0 with FNERR_BUFFERTOOSMALL and the size needed in the
// buffer's first two bytes.
BOOL GetOpenFileNameA(LPOPENFILENAMEA dialog);
DWORD CommDlgExtendedError();

namespace platform {

struct File_Chooser_Request {
  HWND owner = nullptr;
  std::vector<std::pair<std::string, std::string>> filters;  // (label, patterns separated by ';')
  int filter_index = 1;                                       // 1-based, as in the dialog record
  std::string initial;                                        // the file buffer's first text
  std::string initial_dir;
  std::string recent;  // the folder of the file last chosen or opened (SHAddToRecentDocs), if any
  std::string title;
  bool multiple = false;
  // OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST: a name typed for a missing file, or
  // in a missing folder, is refused with a message naming it, and the
  // chooser stays open.
  bool file_must_exist = false;
  bool path_must_exist = false;
};

// The chosen paths; none means cancelled.
using File_Chooser = std::function<std::vector<std::string>(const File_Chooser_Request&)>;

// Scripted answers (tests): each GetOpenFileNameA takes the next; an empty
// list answers as a cancel.
void Queue_File_Chooser_Answer(std::vector<std::string> paths);
// Installs a chooser that takes precedence over the display's (null: none).
void Set_File_Chooser(File_Chooser chooser);
// Every request seen since the last clear, and the clear (which also empties
// the script and forgets the recent folder).
const std::vector<File_Chooser_Request>& File_Chooser_Requests();
void Clear_File_Chooser();

// With a display (the SDL backend running) the desktop's or the built-in
// chooser answers; tests make the headless layer answer the same way.
void Set_File_Chooser_Display(bool display);

// Where a chooser opens, as the system's dialog does: without an initial
// folder, in the folder of the file last chosen or opened; else in the folder
// of the file buffer's path, else in the initial folder. Empty: the working
// folder. (A path naming a file opens its folder.)
std::string Start_Path(const File_Chooser_Request& request);

// The chooser's title: the request's, else "Open".
std::string Chooser_Title(const File_Chooser_Request& request);

// What a chooser says of a chosen `path` (shown as `name`) that does not
// exist when the request wants the file or its folder to: the name, then
// "Path does not exist." (its folder is missing too, and the request wants
// the path) or "File not found.", and what to do. Empty when the path exists
// or the request asks for neither.
std::string Missing_Name_Message(const std::string& name, const std::string& path,
                                 const File_Chooser_Request& request);

// The desktop chooser: the program found on PATH ("zenity", then "kdialog"),
// or empty when none is installed.
std::string Find_Desktop_Chooser();
// Its argument vector for a request (argv[0] is the program as given).
std::vector<std::string> Desktop_Chooser_Arguments(const std::string& program, const File_Chooser_Request& request);
// Runs it (while other windows keep painting) and reads the chosen paths, one
// per line; none when it was cancelled or could not start. A path it gives
// that Missing_Name_Message refuses is said in a message box, and the chooser
// runs again from that path.
std::vector<std::string> Run_Desktop_Chooser(const std::string& program, const File_Chooser_Request& request);

}  // namespace platform
