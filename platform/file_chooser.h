// The built-in file chooser (file_chooser.cpp), run by GetOpenFileNameA on a
// display without a desktop chooser.
#pragma once

#include <string>
#include <vector>

#include "platform/win_commdlg.h"

namespace platform {

// Runs the chooser modally; the chosen paths, none when cancelled.
std::vector<std::string> Run_Builtin_Chooser(const File_Chooser_Request& request);

// What the running chooser shows, for driving it from tests: the folder, the
// field (and whether all of it is selected), the listed entries (folders end
// in '/'), and where the list (rows of row_height pixels from list.top + 2,
// starting at entry first_row), its scroll bar's arrows and thumb, the
// filter line and the buttons are in its client area.
struct Builtin_Chooser_View {
  HWND window = nullptr;
  std::string folder;
  std::string field;
  bool field_selected = false;
  std::vector<std::string> entries;
  RECT list{};
  int row_height = 0;
  int first_row = 0;
  RECT scroll_up{};
  RECT scroll_down{};
  RECT thumb{};
  RECT filter{};
  RECT open{};
  RECT cancel{};
};
// False when no chooser is running.
bool Builtin_Chooser_State(Builtin_Chooser_View* view);

// The pieces of `text` between the separators (empty pieces included).
std::vector<std::string> Split_Text(const std::string& text, char separator);

}  // namespace platform
