/*
 * Starts the viewer: it sets the program-wide values, reads the command line, brings up the
 * platform layer and creates the tools window, whose creation reads the files named. After that it
 * finds the install and user folders, points the DICOM tables at them, reads the conversion rules
 * and waits on the start-up warning before running the message loop. The message sink is installed
 * before the tools window so that the reading of the named files reaches the message area and the
 * trace. After the loop it frees the rules, the two folder strings and the libraries, then stops
 * the platform.
 */
#include "viewer/start.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/nema_photometric.h"
#include "convert/core/image_header.h"
#include "convert/core/version.h"
#include "convert/rules/rules.h"
#include "dicom/dicom_complete.h"
#include "dicom/dicom_module.h"
#include "platform/platform.h"
#include "platform/win_error.h"
#include "platform/win_user.h"
#include "tools/icon.h"
#include "util/alloc_report.h"
#include "util/error_text.h"
#include "util/files.h"
#include "util/library.h"
#include "util/message.h"
#include "util/program.h"
#include "util/registry.h"
#include "util/text.h"
#include "viewer/command_line.h"
#include "viewer/image_window.h"
#include "viewer/message_sink.h"
#include "viewer/tools_proc.h"
#include "viewer/tools_window.h"
#include "viewer/warning_dialog.h"

namespace {

// Registers a class with a repaint on any resize, the given stock cursor and the given background
// brush; false when RegisterClassExA fails.
bool Register_Class(const char* name, WNDPROC procedure, LPCSTR cursor, HBRUSH background) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = procedure;
  wc.hCursor = LoadCursorA(nullptr, cursor);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassExA(&wc) != 0;
}

// Copies the folder onto the heap for the global that var names; on failure it reports against
// Error_Window and returns null, which both callers treat as fatal.
char* Copy_Folder(const std::string& folder, const char* var) {
  char* copy = strdup(folder.c_str());
  if (!copy) Report_Strdup_Failure(Error_Window, __LINE__, "scan_view", var);
  return copy;
}

}  // namespace

int Viewer_Main(int argc, char** argv) {
  Program_Keep_Freed_Memory();
  Prog_Name = "Brantholme";
  Trace_Mode = 0;
  Prog_Version = "2.1 Rev-9";
  Prog_ID = "VALD 21008002";
  Report_Kind = KIND_REPORT;
  Prog_Date = "02/10/2018";
  Str_Copy_Bounded(Trace_File, sizeof Trace_File, "Brantholme_trace.dat");
  Warning_Kind = KIND_WARNING;
  Error_Kind = KIND_WARNING;
  DICOM_Module_Set_Dir(nullptr, (Program_Data_Folder() + "DICOM Tables/").c_str());
  Table_Position_Sign = 0;
  Keep_Palette_Index = 0;

  // Skips argv[0] when it is present, so words holds only options and file names; with argc 0 both
  // ends are argv and the list is empty.
  std::vector<char*> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<char*> files;
  if (Command_Line_Read(words, &files, stderr, stdout) != 0) return 2;
  if (!platform::Platform_Start(platform::Backend_Kind::Sdl)) return 1;

  Register_Class("Tools", Proc_Tools, IDC_ARROW, GetSysColorBrush(COLOR_BTNFACE));
  // The null entry ends the list that Proc_Tools reads from lpCreateParams; with no files named
  // the size is 1 and null is passed instead.
  files.push_back(nullptr);
  // The sink (and the trace header, which starts the trace file afresh)
  // before the tools window: its creation reads the files named on the
  // command line, whose messages belong in its message area and the trace.
  Error_Callback = Sink_Message;
  if (Trace_Mode != 0) {
    Sink_Write_Header();
    Error_Fct(Error_Window, KIND_TRACE1, "%s", Util_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "%s", Tools_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "%s", DICOM_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "%s", Convert_Library_Version(nullptr));
    Error_Fct(Error_Window, KIND_TRACE1, "");
  }
  // What refuses a file named on the command line is noted, to be shown once
  // the start-up warning is answered.
  Sink_Note_Warnings();
  const int frame = GetSystemMetrics(SM_CXSIZEFRAME);
  // The outer width is 400 plus both side frames, so the client area is about 400 wide; the height
  // takes the caption and frames off 600.
  HWND tools = CreateWindowExA(WS_EX_ACCEPTFILES, "Tools", "Brantholme 2.1 Rev-9 Tools",
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 400 + 2 * frame,
                               600 - (GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYSIZEFRAME)), nullptr,
                               nullptr, nullptr, files.size() > 1 ? files.data() : nullptr);
  // Set here as well as in WM_CREATE, so after a failed creation both hold null.
  Tools_Window = Error_Window = tools;
  if (!tools) {
    Error_Fct(nullptr, KIND_ERRLOG, "file:%s line:%d", "scan_view", __LINE__);
    Error_Fct(nullptr, KIND_ERRLOG, "in CreateWindow()");
    Error_Fct(nullptr, KIND_ERRLOG, "%s", Error_Text_Windows(GetLastError()));
    platform::Platform_Stop();
    return 0;
  }

  char folder[4096] = "";
  // Without a registry path the program data folder is used; Inst_Path stays unset and install
  // stays empty only when that folder is empty too.
  if (!Registry_Get_Path(Prog_Name, folder, sizeof folder)) {
    Error_Fct(Error_Window, KIND_TRACE1, "Unable to get path from registry");
    Error_Fct(Error_Window, KIND_TRACE1, "File:%s. Line:%d", "scan_view", __LINE__);
    Str_Copy_Bounded(folder, sizeof folder, Program_Data_Folder().c_str());
  }
  if (folder[0] && !(Inst_Path = Copy_Folder(folder, "Inst_Path"))) return 0;
  const std::string install = Inst_Path ? Inst_Path : "";
  // The tables folder is set again from the install folder, then from the user's folder only when
  // that folder exists.
  DICOM_Module_Set_Dir(Error_Window, (install + "DICOM Tables/").c_str());
  if (!(Application_Path = Copy_Folder(User_Config_Folder(), "Application_Path"))) return 0;
  const std::string user_tables = std::string(Application_Path) + "DICOM Tables/";
  if (Directory_Exists(user_tables.c_str())) DICOM_Module_Set_Dir(Error_Window, user_tables.c_str());
  Rules_Read_At_Start(Error_Window, install.c_str(), Application_Path);

  Register_Class("Brantholme", Proc_Image, IDC_CROSS, nullptr);
  ShowWindow(tools, SW_SHOW);
  UpdateWindow(tools);
  // A zero from the warning dialog ends the program before the loop, with exit code 0.
  if (Dialog_Warning(nullptr, tools) == 0) {
    platform::Platform_Stop();
    return 0;
  }
  Text_Message.Write("\x02\xF1If Brantholme can display your images,");
  Text_Message.Write("\x02\xF1Then they can be converted to DICOM !");
  Text_Message.Write("%s", "");
  // The greeting, the rules file's lines and the loads' reports would have
  // pushed a refusal out of the message area's few visible lines: the area
  // shows the first warning of the start at its top.
  if (const int64_t first = Sink_First_Warning_Line(); first >= 0)
    Text_Message.Show_Line(static_cast<int>(std::min<int64_t>(Text_Message.lines_written - 1 - first, TEXT_LINES)));

  MSG msg{};
  // GetMessageA returns 0 on WM_QUIT and -1 on error; either one ends the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }

  // Cleanup runs in reverse order of setup: rules, folder strings, libraries, and then the
  // callback is cleared before the platform stops.
  Error_Fct(Error_Window, KIND_TRACE1, "In FREE");
  Vald_Rules_Free(Error_Window, 0);
  std::free(Inst_Path);
  std::free(Application_Path);
  Inst_Path = Application_Path = nullptr;
  Convert_Library_Cleanup();
  DICOM_Library_Cleanup();
  Tools_Library_Cleanup();
  Util_Library_Cleanup();
  Error_Callback = nullptr;
  platform::Platform_Stop();
  // msg.wParam holds the code of WM_QUIT, which is 0 from both PostQuitMessage calls in
  // Proc_Tools.
  return static_cast<int>(msg.wParam);
}
