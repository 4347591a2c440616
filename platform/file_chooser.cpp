// The built-in file chooser, for displays without a desktop chooser: a window
// with the path field, the current folder's entries (folders first, files
// passing the selected filter) and the filter, with Open and Cancel.
//
// Typing edits the path field (Ctrl+A selects all of it, so that typing
// replaces it); Enter or Open takes the selected files, enters the selected
// folder, or else takes the field (a folder is entered, a file is chosen, a
// missing one is named in a message box when the request wants it); a
// double click enters a folder or chooses a file; Ctrl and Shift clicks
// select several files when the request allows it; clicking the filter line
// steps to the next filter; the ".." entry goes up a folder; the list scrolls
// with its scroll bar, the wheel and the arrow keys; Escape, Cancel and the
// close box cancel. It opens in the request's start folder (Start_Path),
// else in the working folder.
#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dialog_parts.h"
#include "platform/file_chooser.h"
#include "platform/win_commdlg.h"
#include "platform/win_gdi.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

namespace platform {
namespace {

using detail::Draw_Frame;
using detail::Inside;

constexpr const char* kChooserClass = "Brantholme.FileChooser";
// The initial outer window size. Every rectangle below is computed from the current client area.
constexpr int kWidth = 520, kHeight = 400;
constexpr int kGap = 8, kFieldHeight = 24, kButtonWidth = 84, kButtonHeight = 26;

struct Entry {
  std::string name;
  bool folder;
};

// State of the one running chooser. It lives on Run_Builtin_Chooser's stack, and `active` points
// at it while that function runs.
struct Chooser {
  const File_Chooser_Request* request = nullptr;
  HWND window = nullptr;
  std::string folder;  // without a trailing '/', except the root
  std::string field;
  bool field_selected = false;  // Ctrl+A: the next character replaces the field
  bool field_typed = false;     // the field holds what the user typed
  std::vector<Entry> entries;
  // One flag per entry, kept the same length as `entries` by Load_Folder.
  std::vector<bool> selected;
  int filter = 0;  // index into request->filters
  // Index of the entry in the top visible row, kept within 0..Last_First_Row by Scroll_List.
  int first_row = 0;
  // The row of the last click or arrow-key move. It is the other end of Shift ranges and the row a
  // double click must repeat; -1 when there is none.
  int last_click_row = -1;
  DWORD last_click_time = 0;
  int thumb_grab = -1;  // while the thumb is dragged: where it was taken, from its top
  bool done = false;
  std::vector<std::string> chosen;
};

// Only one chooser runs at a time. Messages for any other window of the class get the default
// procedure.
Chooser* active = nullptr;

HFONT Font() { return static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

int Row_Height() {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Each row is the system font's height plus four pixels of padding.
  return tm.tmHeight + 4;
}

RECT Client(HWND window) {
  RECT r{0, 0, 0, 0};
  GetClientRect(window, &r);
  return r;
}
RECT Field_Rect(const RECT& c) { return RECT{kGap, kGap, c.right - kGap, kGap + kFieldHeight}; }
RECT Button_Rect(const RECT& c, int which) {  // 0 Open, 1 Cancel
  // Open sits left of Cancel by one button width and gap. With a 512-pixel client, Cancel spans
  // 420..504 and Open spans 328..412.
  int right = c.right - kGap - (1 - which) * (kButtonWidth + kGap);
  return RECT{right - kButtonWidth, c.bottom - kGap - kButtonHeight, right, c.bottom - kGap};
}
RECT Filter_Rect(const RECT& c) {
  // The filter line shares the buttons' row and ends one gap before Open. With a 512-pixel client
  // its right edge is 512 - 184 - 8 = 320.
  return RECT{kGap, c.bottom - kGap - kButtonHeight, c.right - 2 * (kButtonWidth + kGap) - kGap, c.bottom - kGap};
}
RECT List_Rect(const RECT& c) {
  return RECT{kGap, 2 * kGap + kFieldHeight, c.right - kGap, c.bottom - 2 * kGap - kButtonHeight};
}
// The list's scroll bar, inside its right edge: the up arrow, the track with
// the thumb, the down arrow.
RECT Scroll_Bar(const RECT& c) {
  RECT list = List_Rect(c);
  // The scroll bar lies one pixel inside the list frame and is as wide as the system scroll bar.
  // Both arrows are square.
  return RECT{list.right - 1 - GetSystemMetrics(SM_CXVSCROLL), list.top + 1, list.right - 1, list.bottom - 1};
}
RECT Up_Arrow(const RECT& c) {
  RECT bar = Scroll_Bar(c);
  return RECT{bar.left, bar.top, bar.right, bar.top + (bar.right - bar.left)};
}
RECT Down_Arrow(const RECT& c) {
  RECT bar = Scroll_Bar(c);
  return RECT{bar.left, bar.bottom - (bar.right - bar.left), bar.right, bar.bottom};
}
int Visible_Rows(const RECT& c) {
  RECT list = List_Rect(c);
  // Leaves out the list's 2-pixel padding at top and bottom. At least one row counts even in a
  // tiny window.
  return std::max(1, static_cast<int>(list.bottom - list.top - 4) / Row_Height());
}
int Last_First_Row(const Chooser& ch) {
  // The largest first row that still fills the list; 0 when every entry fits.
  return std::max(0, static_cast<int>(ch.entries.size()) - Visible_Rows(Client(ch.window)));
}
// The thumb: as long against the track as the rows shown against all rows,
// and as far down as the first row shown.
RECT Thumb(const Chooser& ch, const RECT& c) {
  RECT up = Up_Arrow(c), down = Down_Arrow(c);
  const int track = down.top - up.bottom;
  const int rows = Visible_Rows(c), total = std::max(static_cast<int>(ch.entries.size()), rows);
  // At least 12 pixels, or the whole track if that is shorter. For example, a 200-pixel track with
  // 10 of 40 rows shown gives a length of 50. With first_row 15 of last 30 and room 150, the top
  // sits 75 pixels below the up arrow.
  const int length = std::clamp(track * rows / total, std::min(track, 12), track);
  const int room = track - length, last = Last_First_Row(ch);
  const int top = up.bottom + (last > 0 ? room * ch.first_row / last : 0);
  return RECT{up.left, top, up.right, top + length};
}
void Scroll_List(Chooser& ch, int first_row) {
  // Scrolling stops at either end, and there is no repaint when nothing moves.
  first_row = std::clamp(first_row, 0, Last_First_Row(ch));
  if (first_row == ch.first_row) return;
  ch.first_row = first_row;
  InvalidateRect(ch.window, nullptr, FALSE);
}

std::string Join(const std::string& folder, const std::string& name) {
  // Avoids a double slash at the root, so Join("/", "x") gives "/x".
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Passes_Filter(const Chooser& ch, const std::string& name) {
  const auto& filters = ch.request->filters;
  if (filters.empty()) return true;
  // Uses the selected filter's patterns, split at ';' and matched case-insensitively with fnmatch.
  // An empty pattern matches nothing.
  for (const std::string& one : Split_Text(filters[static_cast<size_t>(ch.filter)].second, ';')) {
    if (one == "*.*" || one == "*") return true;  // every file, as the dialog means it
    if (!one.empty() && fnmatch(one.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  }
  return false;
}

void Load_Folder(Chooser& ch, const std::string& folder) {
  std::error_code ec;
  // weakly_canonical resolves "." and ".." and links for the part that exists. On error, the
  // folder is kept as given.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
  ch.folder = ec || canonical.empty() ? folder : canonical.string();
  if (ch.folder.size() > 1 && ch.folder.back() == '/') ch.folder.pop_back();
  ch.entries.clear();
  std::vector<Entry> folders, files;
  // Reading stops at the first error, and the entries read so far remain.
  for (std::filesystem::directory_iterator it(ch.folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code kind_error;
    // Folders are listed whatever the filter. An entry whose kind cannot be read is treated as a
    // file and filtered.
    if (it->is_directory(kind_error)) {
      folders.push_back({name, true});
    } else if (Passes_Filter(ch, name)) {
      files.push_back({name, false});
    }
  }
  auto by_name = [](const Entry& a, const Entry& b) {
    // Sorts case-insensitively, with a case-sensitive tie-break, so names that differ only in case
    // keep a fixed order.
    int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  // ".." comes first everywhere except at the root.
  if (ch.folder != "/") ch.entries.push_back({"..", true});
  ch.entries.insert(ch.entries.end(), folders.begin(), folders.end());
  ch.entries.insert(ch.entries.end(), files.begin(), files.end());
  ch.selected.assign(ch.entries.size(), false);
  ch.first_row = 0;
  ch.last_click_row = -1;
  // Every load resets selection, scrolling and the field, which then shows the folder with a
  // trailing '/'.
  ch.field = ch.folder == "/" ? "/" : ch.folder + "/";
  ch.field_selected = ch.field_typed = false;
  if (ch.window) InvalidateRect(ch.window, nullptr, TRUE);
}

std::string Entry_Path(const Chooser& ch, const Entry& entry) {
  // ".." resolves to the parent of the shown folder; other names are joined to it.
  return entry.name == ".." ? std::filesystem::path(ch.folder).parent_path().string() : Join(ch.folder, entry.name);
}

void Enter_Entry(Chooser& ch, const Entry& entry) { Load_Folder(ch, Entry_Path(ch, entry)); }

void Finish(Chooser& ch, std::vector<std::string> chosen) {
  ch.chosen = std::move(chosen);
  ch.done = true;
}

// A typed name that does not exist, when the request wants it to: a box
// over the chooser names it as typed and says what is missing; the chooser
// stays open with the name in its field, to be corrected. False when the
// request asks for neither.
bool Refuse_Missing(Chooser& ch, const std::string& path) {
  // An empty message means the request refuses no missing names.
  const std::string text = Missing_Name_Message(ch.field, path, *ch.request);
  if (text.empty()) return false;
  MessageBoxA(ch.window, text.c_str(), Chooser_Title(*ch.request).c_str(), MB_OK | MB_ICONWARNING);
  // Clears the Ctrl+A mark so the next key edits the typed name. The window may be gone once the
  // box closes, hence the IsWindow check.
  ch.field_selected = false;
  if (IsWindow(ch.window)) InvalidateRect(ch.window, nullptr, TRUE);
  return true;
}

// Open: unless the user typed in the field since, the selected files or the
// selected folder (which is entered); else what the field names.
void Open(Chooser& ch) {
  std::vector<std::string> chosen;
  const Entry* folder = nullptr;
  // When several folders are selected, the last one is remembered. Selected files take priority
  // over folders.
  for (size_t i = 0; i < ch.entries.size(); ++i) {
    if (!ch.selected[i]) continue;
    if (ch.entries[i].folder) folder = &ch.entries[i];
    else chosen.push_back(Join(ch.folder, ch.entries[i].name));
  }
  // Once the user has typed in the field, the field wins over any selection in the list.
  if (!ch.field_typed && !chosen.empty()) {
    Finish(ch, chosen);
    return;
  }
  if (!ch.field_typed && folder) {
    // Copied because Enter_Entry reloads `entries`, which `folder` points into.
    const Entry entry = *folder;
    Enter_Entry(ch, entry);
    return;
  }
  std::string path = ch.field;
  if (path.empty()) return;
  // A relative name is taken from the shown folder.
  if (path[0] != '/') path = Join(ch.folder, path);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    Load_Folder(ch, path);
  } else if (std::filesystem::is_regular_file(path, ec)) {
    Finish(ch, {path});
  } else if (!Refuse_Missing(ch, path)) {
    // A missing path that the request does not refuse only gives a beep, and the chooser stays
    // open.
    MessageBeep(0);
  }
}

void Select_Row(Chooser& ch, int row, WPARAM keys) {
  if (row < 0 || row >= static_cast<int>(ch.entries.size())) return;
  // Ctrl and Shift act only when several files are allowed and the row is a file. A folder is
  // always selected alone.
  bool several = ch.request->multiple && !ch.entries[static_cast<size_t>(row)].folder;
  if (several && (keys & MK_CONTROL)) {
    ch.selected[static_cast<size_t>(row)] = !ch.selected[static_cast<size_t>(row)];
  } else if (several && (keys & MK_SHIFT) && ch.last_click_row >= 0) {
    int low = std::min(row, ch.last_click_row), high = std::max(row, ch.last_click_row);
    // Selects every file between the previous click and this row, both included, and clears
    // folders in that range. Rows outside the range keep their state.
    for (int i = low; i <= high; ++i) ch.selected[static_cast<size_t>(i)] = !ch.entries[static_cast<size_t>(i)].folder;
  } else {
    std::fill(ch.selected.begin(), ch.selected.end(), false);
    ch.selected[static_cast<size_t>(row)] = true;
  }
  // The field shows the one selected entry (a folder ending in '/'), or the
  // folder shown.
  int count = static_cast<int>(std::count(ch.selected.begin(), ch.selected.end(), true));
  const Entry& entry = ch.entries[static_cast<size_t>(row)];
  // The field shows the entry's path only when the clicked row is the single selected row. After a
  // Ctrl click that deselects it, the field shows the folder.
  if (count == 1 && ch.selected[static_cast<size_t>(row)]) {
    ch.field = Entry_Path(ch, entry);
    if (entry.folder && ch.field != "/") ch.field += '/';
  } else {
    // Join with "" gives the folder with a trailing '/', or just "/" at the root.
    ch.field = Join(ch.folder, "");
  }
  ch.field_selected = ch.field_typed = false;
  InvalidateRect(ch.window, nullptr, TRUE);
}

void Scroll_To(Chooser& ch, int row) {
  int rows = Visible_Rows(Client(ch.window));
  // Scrolls the least amount needed to bring the row into view.
  if (row < ch.first_row) Scroll_List(ch, row);
  if (row >= ch.first_row + rows) Scroll_List(ch, row - rows + 1);
}

// A press on the scroll bar: the arrows step a row, the track a page, the
// thumb is taken to be dragged.
void Scroll_Bar_Press(Chooser& ch, int y) {
  RECT c = Client(ch.window);
  RECT thumb = Thumb(ch, c);
  const int rows = Visible_Rows(c);
  // Tests from the top: the up arrow and the down arrow step one row, the track above or below the
  // thumb moves a page of visible rows, and anything left is the thumb.
  if (y < Up_Arrow(c).bottom) Scroll_List(ch, ch.first_row - 1);
  else if (y >= Down_Arrow(c).top) Scroll_List(ch, ch.first_row + 1);
  else if (y < thumb.top) Scroll_List(ch, ch.first_row - rows);
  else if (y >= thumb.bottom) Scroll_List(ch, ch.first_row + rows);
  else {
    ch.thumb_grab = y - thumb.top;
    // Capture keeps the moves coming outside the window until WM_LBUTTONUP ends the drag.
    SetCapture(ch.window);
  }
}

void Drag_Thumb(Chooser& ch, int y) {
  RECT c = Client(ch.window);
  RECT up = Up_Arrow(c), thumb = Thumb(ch, c);
  const int room = Down_Arrow(c).top - up.bottom - (thumb.bottom - thumb.top);
  if (room <= 0) return;
  const int top = std::clamp(y - ch.thumb_grab - static_cast<int>(up.bottom), 0, room);
  // Maps the thumb's top back to a row, rounded to the nearest. For example, room 150, last 30 and
  // top 76 give (2280 + 75) / 150 = 15.
  Scroll_List(ch, (top * Last_First_Row(ch) + room / 2) / room);
}

void Click(Chooser& ch, int x, int y, WPARAM keys) {
  RECT c = Client(ch.window);
  // The scroll bar lies inside the list rectangle, so it must be tested before the list.
  if (Inside(Scroll_Bar(c), x, y)) return Scroll_Bar_Press(ch, y);
  if (Inside(Button_Rect(c, 0), x, y)) return Open(ch);
  if (Inside(Button_Rect(c, 1), x, y)) return Finish(ch, {});
  if (Inside(Filter_Rect(c), x, y) && !ch.request->filters.empty()) {
    // Each click steps to the next filter and wraps around. The folder is reloaded so the files
    // match the new filter.
    ch.filter = (ch.filter + 1) % static_cast<int>(ch.request->filters.size());
    Load_Folder(ch, ch.folder);
    return;
  }
  RECT list = List_Rect(c);
  if (!Inside(list, x, y)) return;
  // The row comes from the y offset below the list's 2-pixel padding.
  int row = ch.first_row + (y - list.top - 2) / Row_Height();
  if (row >= static_cast<int>(ch.entries.size())) return;
  DWORD now = GetMessageTime();
  // Two plain clicks on the same row within 500 ms count as a double click. Clicks with Ctrl or
  // Shift never do.
  bool twice = row == ch.last_click_row && now - ch.last_click_time <= 500 && !(keys & (MK_CONTROL | MK_SHIFT));
  ch.last_click_time = now;
  if (twice) {
    const Entry entry = ch.entries[static_cast<size_t>(row)];
    if (entry.folder) return Enter_Entry(ch, entry);
    return Finish(ch, {Join(ch.folder, entry.name)});
  }
  Select_Row(ch, row, keys);
  // Set after Select_Row, so a Shift range runs from the previous click to this one.
  ch.last_click_row = row;
}

void Key(Chooser& ch, WPARAM key) {
  int current = ch.last_click_row;
  // Ctrl+A marks the whole field, or nothing when the field is empty.
  if (key == 'A' && GetKeyState(VK_CONTROL) < 0) {
    ch.field_selected = !ch.field.empty();
    InvalidateRect(ch.window, nullptr, FALSE);
    return;
  }
  switch (key) {
    case VK_RETURN:
      return Open(ch);
    case VK_ESCAPE:
      return Finish(ch, {});
    case VK_DOWN:
    case VK_UP: {
      // With no current row, both keys start at the top row. The clamp keeps the row inside the
      // list, and an empty list yields -1, which stops here.
      int row = current < 0 ? 0 : current + (key == VK_DOWN ? 1 : -1);
      row = std::clamp(row, 0, static_cast<int>(ch.entries.size()) - 1);
      if (row < 0) return;
      Select_Row(ch, row, 0);
      ch.last_click_row = row;
      Scroll_To(ch, row);
      return;
    }
    default:
      return;
  }
}

void Character(Chooser& ch, WPARAM c) {
  // Printable bytes from 0x20 to 0xFF, except DEL, count as typing.
  const bool typed = c >= 0x20 && c <= 0xFF && c != 0x7F;
  if (c != '\b' && !typed) return;
  // After Ctrl+A the first key clears the field. A Backspace then only clears and removes nothing
  // more.
  if (ch.field_selected) ch.field.clear();
  if (c == '\b') {
    if (!ch.field.empty() && !ch.field_selected) ch.field.pop_back();
  } else {
    ch.field += static_cast<char>(c);
  }
  ch.field_selected = false;
  // The field now counts as typed, so Open uses it rather than the list selection.
  ch.field_typed = true;
  InvalidateRect(ch.window, nullptr, TRUE);
}

void Draw_Arrow(HDC dc, const RECT& r, bool up) {
  detail::Draw_Push_Button(dc, r, "", false, false);
  // Draws a small triangle centred on the button, with d a quarter of the button's width.
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, d = (r.right - r.left) / 4;
  const POINT points[3] = {{cx - d, up ? cy + d / 2 : cy - d / 2}, {cx + d, up ? cy + d / 2 : cy - d / 2},
                           {cx, up ? cy - d / 2 - 1 : cy + d / 2 + 1}};
  HGDIOBJ old_brush = SelectObject(dc, GetSysColorBrush(COLOR_BTNTEXT));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, points, 3);
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
}

void Draw_Scroll_Bar(HDC dc, const Chooser& ch, const RECT& c) {
  RECT bar = Scroll_Bar(c);
  FillRect(dc, &bar, GetSysColorBrush(COLOR_SCROLLBAR));
  Draw_Arrow(dc, Up_Arrow(c), true);
  Draw_Arrow(dc, Down_Arrow(c), false);
  detail::Draw_Push_Button(dc, Thumb(ch, c), "", false, false);
}

void Paint(Chooser& ch) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(ch.window, &ps);
  if (!dc) return;
  RECT c = Client(ch.window);
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old_font = SelectObject(dc, Font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));

  RECT field = Field_Rect(c);
  FillRect(dc, &field, GetSysColorBrush(COLOR_WINDOW));
  Draw_Frame(dc, field, COLOR_WINDOWFRAME);
  RECT field_text{field.left + 4, field.top, field.right - 4, field.bottom};
  if (ch.field_selected) {
    // The highlight spans the measured text width, cut off at the field's text edge.
    RECT marked{field_text.left, field.top + 3, field_text.left + detail::Text_Width(Font(), ch.field), field.bottom - 3};
    marked.right = std::min(marked.right, field_text.right);
    FillRect(dc, &marked, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  DrawTextA(dc, ch.field.c_str(), static_cast<int>(ch.field.size()), &field_text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));

  RECT list = List_Rect(c);
  FillRect(dc, &list, GetSysColorBrush(COLOR_WINDOW));
  Draw_Frame(dc, list, COLOR_WINDOWFRAME);
  int row_height = Row_Height(), rows = Visible_Rows(c);
  for (int i = 0; i < rows && ch.first_row + i < static_cast<int>(ch.entries.size()); ++i) {
    size_t index = static_cast<size_t>(ch.first_row + i);
    const Entry& entry = ch.entries[index];
    // Rows end one pixel left of the scroll bar, so highlights stay clear of it.
    RECT row{list.left + 2, list.top + 2 + i * row_height, Scroll_Bar(c).left - 1, list.top + 2 + (i + 1) * row_height};
    if (ch.selected[index]) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(ch.selected[index] ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    std::string label = entry.folder ? entry.name + "/" : entry.name;
    RECT text{row.left + 4, row.top, row.right - 4, row.bottom};
    DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }

  Draw_Scroll_Bar(dc, ch, c);

  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  RECT filter = Filter_Rect(c);
  std::string filter_text =
      "Files of type: " + (ch.request->filters.empty() ? std::string("All Files")
                                                       : ch.request->filters[static_cast<size_t>(ch.filter)].first);
  DrawTextA(dc, filter_text.c_str(), static_cast<int>(filter_text.size()), &filter,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  const char* labels[2] = {"Open", "Cancel"};
  for (int b = 0; b < 2; ++b) detail::Draw_Push_Button(dc, Button_Rect(c, b), labels[b], false, false);
  SelectObject(dc, old_font);
  EndPaint(ch.window, &ps);
}

LRESULT Chooser_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages that arrive before `ch.window` is set, during CreateWindowExA, go to the default
  // procedure.
  Chooser* ch = active && active->window == window ? active : nullptr;
  if (!ch) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      Paint(*ch);
      return 0;
    case WM_LBUTTONDOWN:
      Click(*ch, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), wparam);
      return 0;
    case WM_MOUSEMOVE:
      if (ch->thumb_grab >= 0) Drag_Thumb(*ch, GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONUP:
      if (ch->thumb_grab >= 0) {
        ch->thumb_grab = -1;
        ReleaseCapture();
      }
      return 0;
    case WM_MOUSEWHEEL:
      // Each WHEEL_DELTA notch scrolls three rows. Turning the wheel away from the user (a
      // positive delta) scrolls toward the top, and part notches count as none.
      Scroll_List(*ch, ch->first_row - 3 * (GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA));
      return 0;
    case WM_KEYDOWN:
      Key(*ch, wparam);
      return 0;
    case WM_CHAR:
      Character(*ch, wparam);
      return 0;
    case WM_CLOSE:
      // The close box cancels like Escape. The window is destroyed by Run_Builtin_Chooser, not
      // here.
      Finish(*ch, {});
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

std::vector<std::string> Run_Builtin_Chooser(const File_Chooser_Request& request) {
  // A request made while a chooser is already running returns no files at once.
  if (active) return {};  // one chooser at a time
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Chooser_Proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kChooserClass;
    return RegisterClassExA(&wc) != 0;
  }();
  if (!registered) return {};

  Chooser ch;
  ch.request = &request;
  // filter_index counts from 1. Outside 1..filters.size(), the first filter stays selected.
  if (request.filter_index >= 1 && static_cast<size_t>(request.filter_index) <= request.filters.size())
    ch.filter = request.filter_index - 1;
  std::string start = Start_Path(request);
  std::error_code ec;
  // A start path that is not a folder, such as a file name, opens its parent folder. Failing that
  // the working folder is used, and the root as a last resort.
  if (!start.empty() && !std::filesystem::is_directory(start, ec)) start = std::filesystem::path(start).parent_path().string();
  if (start.empty() || !std::filesystem::is_directory(start, ec)) start = std::filesystem::current_path(ec).string();
  if (start.empty()) start.assign(1, '/');

  const std::string title = Chooser_Title(request);
  int x = CW_USEDEFAULT, y = 0;
  if (request.owner) {
    RECT owner;
    GetWindowRect(request.owner, &owner);
    // Places the chooser 30 pixels right of and below the owner's top-left corner.
    x = owner.left + 30;
    y = owner.top + 30;
  }
  // Set before creation, so any further request is refused from this point on.
  active = &ch;
  ch.window = CreateWindowExA(WS_EX_DLGMODALFRAME, kChooserClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                              x, y, kWidth, kHeight, request.owner, nullptr, nullptr, nullptr);
  if (!ch.window) {
    active = nullptr;
    return {};
  }
  // Loaded after creation, so the list layout can be measured on the real window.
  Load_Folder(ch, start);
  // The loop also ends if the window is destroyed elsewhere, in which case `chosen` stays empty.
  Run_Modal_Window(ch.window, request.owner, [&] { return ch.done || !IsWindow(ch.window); });
  if (IsWindow(ch.window)) DestroyWindow(ch.window);
  active = nullptr;
  // Keeps only the first file when the request does not allow several.
  if (!request.multiple && ch.chosen.size() > 1) ch.chosen.resize(1);
  return ch.chosen;
}

// Copies the running chooser's folder, field, entries (folders ending in '/') and layout into
// `view`, with rectangles in client coordinates of view->window. Returns false when no chooser is
// running or `view` is null.
bool Builtin_Chooser_State(Builtin_Chooser_View* view) {
  if (!active || !active->window || !view) return false;
  RECT c = Client(active->window);
  view->window = active->window;
  view->folder = active->folder;
  view->field = active->field;
  view->entries.clear();
  for (const Entry& e : active->entries) view->entries.push_back(e.folder ? e.name + "/" : e.name);
  view->list = List_Rect(c);
  view->row_height = Row_Height();
  view->first_row = active->first_row;
  view->filter = Filter_Rect(c);
  view->scroll_up = Up_Arrow(c);
  view->scroll_down = Down_Arrow(c);
  view->thumb = Thumb(*active, c);
  view->field_selected = active->field_selected;
  view->open = Button_Rect(c, 0);
  view->cancel = Button_Rect(c, 1);
  return true;
}

}  // namespace platform
