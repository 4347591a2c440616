/*
 * Runs the raw-image info window, where the user describes a raw file by file header, image count,
 * image header, width, height and pixel type, and then turns that description into image records.
 * Each open window owns a slot, and its state is spread over the parallel per-slot arrays below;
 * Raw_Slot_Of finds the slot from the window handle. Raw_Window_Open creates the window, and
 * WM_CREATE runs Create, which measures the file, fills the suggestion table, lays out the widgets
 * and adds five edit controls. Edits, list clicks and suggestion picks all feed the same chain of
 * computed size, preview update and suggestions. OK hands the description to Raw_Build_Images, and
 * WM_DESTROY frees the slot.
 */
#include "viewer/raw_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_postproc.h"
#include "convert/core/pixel.h"
#include "convert/core/reformat.h"
#include "platform/win_edit.h"
#include "platform/win_error.h"
#include "platform/win_user.h"
#include "tools/context.h"
#include "tools/input.h"
#include "util/error_text.h"
#include "util/files.h"
#include "util/message.h"
#include "util/person_name.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/tools_proc.h"

// Names in Raw_Type order, followed by an empty string like the other item arrays here; the type
// list's selection is read back as an index into this array.
const char* const Raw_Type_Names[RAW_TYPE_COUNT + 1] = {"8 Bits",      "16 Bits",    "RGB Color", "RGBA Color",
                                                        "32 Bits Int", "Float IEEE", "Float DG",  "Float VAX",
                                                        ""};

// A null entry marks a free slot for Free_Slot; Create fills the entry, and WM_DESTROY or a failed
// creation clears it.
HWND Raw_Window[RAW_WINDOW_MAX];
// Heap copy of the file path; it stays allocated after the window closes and is freed when Create
// reuses the slot.
char* Raw_Path[RAW_WINDOW_MAX];
// The five description values in Raw_Desc_Index order, set from the edit controls or from a chosen
// suggestion row.
int32_t Raw_Desc[RAW_WINDOW_MAX][5];
int64_t Raw_File_Size[RAW_WINDOW_MAX];
// Row 0 completes the current description; the later rows hold square sizes fitted to the file.
int32_t Raw_Suggestion_Table[RAW_WINDOW_MAX][RAW_SUGGESTION_ROWS][5];
// One text per suggestion row plus one extra entry, which Layout_Raw empties to end the item list.
char Raw_Suggestion_Text[RAW_WINDOW_MAX][RAW_SUGGESTION_ROWS + 1][RAW_SUGGESTION_TEXT];
// The list choices indexed by the RAW_CHOICE_ constants; Create zeroes them, so a new window
// starts at 8 bits.
int Raw_Choice[RAW_WINDOW_MAX][4];
// Edit control i has id RAW_EDIT_ID + i and edits Raw_Desc index i.
HWND Raw_Edit[RAW_WINDOW_MAX][5];
char Raw_Readout[RAW_WINDOW_MAX][RAW_READOUT_TEXT];
// Where the computed size is written, in bottom-up units: y counts up from the client bottom and
// is turned into a top-down coordinate when drawn.
POINT Raw_Value_Point[RAW_WINDOW_MAX];
// The widgets release their fonts and regions at exit: the drawing layer's
// object tables are made first, so that they outlive them.
static const bool raw_drawing_tables_first = GetStockObject(SYSTEM_FONT) != nullptr;
Raw_Widgets Raw_Widget[RAW_WINDOW_MAX];
// Given to every image of one OK and incremented after each build that keeps at least one image,
// so each build gets its own series number.
uint16_t Raw_Series = 0;

namespace {

constexpr const char* kUnit = "scan_proc_raw";
constexpr Tools_Flags kKeep = TOOLS_KEEP_FACES;
constexpr Tools_Flags kOff = TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINE;  // OK while disabled
constexpr Tools_Flags kHidden = TOOLS_HIDDEN | TOOLS_INACTIVE;

const char* const kSign[] = {"unsigned", "signed", ""};
const char* const kPlanesRgb[] = {"1 plane (rgbrgb.)", "3 plane (r..g..b.)", ""};
const char* const kPlanesRgba[] = {"1 plane (rgba...)", "4 plane (r..g..b.)", ""};
const char* const kOrder[] = {"unswapped", "swapped", ""};
const char* const kWord[] = {"abcd", "dcba", "cdab", "badc", ""};
const char* const kLabels[7] = {"File Header", "Images", "Image Header", "Width", "Height", "Computed Size",
                                "Real File Size"};
const char* const kUnits[7] = {"bytes", "", "bytes", "pixels", "pixels", "bytes", "bytes"};

// Item pointers into Raw_Suggestion_Text, rebuilt by each Layout_Raw; the last one points to the
// empty terminating text.
const char* Suggestion_Items[RAW_WINDOW_MAX][RAW_SUGGESTION_ROWS + 1];

// Text metrics of the window's display, read at each creation.
TEXTMETRICA Fixed_Metrics{}, System_Metrics{};

// Saturates instead of wrapping, e.g. 3000000000 becomes INT32_MAX.
int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// With a fixed-font height of 16 a line is 20 units.
int Line_Height() { return static_cast<int>(1.25 * Fixed_Metrics.tmHeight); }

// The smallest s with p * a(s) * b(s) <= n, where a and b are the given
// extents shifted right by s (only those flagged shift).
int Smallest_Shift(int64_t p, int64_t a, bool shift_a, int64_t b, bool shift_b, int64_t n) {
  int s = 0;
  // The shift stops at 62 so it never reaches the width of int64_t. The product is taken in long
  // double so it cannot overflow. Example: p 2, both extents 1024 and shifted, n 500000: s 0 gives
  // 2097152 and s 1 gives 524288, both too big; s 2 gives 131072 and is returned.
  while (s < 62) {
    const int64_t x = shift_a ? a >> s : a, y = shift_b ? b >> s : b;
    if (static_cast<long double>(p) * x * y <= n) break;
    ++s;
  }
  return s;
}

// Gives the lists the states and second-list items of the slot's type.
void Type_States(int slot) {
  Raw_Widgets& w = Raw_Widget[slot];
  const int type = Raw_Choice[slot][RAW_CHOICE_TYPE];
  const Tools_Flags shown = CHECKLIST_INDEX | kKeep;
  const bool is_float = type >= RAW_FLOAT_IEEE;
  w.sign_list.flags = is_float ? kHidden : shown;
  w.sign_list.List = type == RAW_RGB ? kPlanesRgb : type == RAW_RGBA ? kPlanesRgba : kSign;
  w.order_list.flags = is_float ? kHidden : type == RAW_8_BITS ? (kHidden | TOOLS_OUTLINE | kKeep) : shown;
  w.word_list.flags = is_float ? shown : kHidden;
  w.sign_list.selection = Raw_Choice[slot][RAW_CHOICE_SIGN];
  w.order_list.selection = Raw_Choice[slot][RAW_CHOICE_ORDER];
  w.word_list.selection = Raw_Choice[slot][RAW_CHOICE_WORD];
}

void Arial13(Tools& t) {
  // Called before Put, so face and size are already set when Init runs.
  t.face = "Arial";
  t.size = 13;
}

template <typename Widget>
void Put(Widget& t, HWND window, int x, int y, int width, int height, Tools_Flags flags, const char* name = nullptr) {
  // Positions and sizes are narrowed to int16_t. Init runs last so it sees every field; without a
  // name the widget keeps its previous one.
  t.x = static_cast<int16_t>(x);
  t.y = static_cast<int16_t>(y);
  t.width = static_cast<int16_t>(width);
  t.height = static_cast<int16_t>(height);
  t.flags = flags;
  if (name) t.name = name;
  t.Init(window);
}

void Update(HWND window, int slot) {
  Raw_Widgets& w = Raw_Widget[slot];
  const int* c = Raw_Choice[slot];
  // Arguments follow Raw_Update_Preview's order: byte order before sign, then word order.
  Raw_Update_Preview(window, &w.preview, slot, Raw_Desc[slot], c[RAW_CHOICE_TYPE], c[RAW_CHOICE_ORDER],
                     c[RAW_CHOICE_SIGN], c[RAW_CHOICE_WORD], Raw_File_Size[slot], Raw_Path[slot], &w.Button_Raw_OK,
                     &w.readout, Raw_Readout[slot], sizeof Raw_Readout[slot]);
}

void Redraw_Suggestions(int slot, bool clear) {
  CheckList& list = Raw_Widget[slot].suggestion_list;
  // Init runs again so the list picks up rewritten row texts; clear is asked for only after a type
  // change, when every row changes.
  list.Init(list.window);
  if (clear) list.Clear();
  list.Draw();
}

// The edit control i changed: the value, the size, the preview and the suggestions.
void Value_Changed(HWND window, int slot, int i) {
  char text[20] = "";
  GetWindowTextA(Raw_Edit[slot][i], text, sizeof text);
  // Empty or non-numeric text gives 0. Negative values are stored as 0 and values above the int32
  // range as INT32_MAX.
  const long long v = std::strtoll(text, nullptr, 10);
  Raw_Desc[slot][i] = Clamp32(v < 0 ? 0 : v);
  const int type = Raw_Choice[slot][RAW_CHOICE_TYPE];
  Raw_Draw_Size(window, Raw_Value_Point[slot], Raw_Desc[slot], type, Raw_File_Size[slot]);
  Update(window, slot);
  // The table is recomputed from the new description, so row 0 always completes what is currently
  // typed.
  Raw_Suggestions(slot, Raw_Desc[slot], Raw_Suggestion_Table[slot], Raw_File_Size[slot], type);
  Redraw_Suggestions(slot, false);
}

void Draw_Labels(HWND window, int slot) {
  const Raw_Widgets& w = Raw_Widget[slot];
  const int g = Tools_Gap, h = Line_Height();
  RECT client{};
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // Labels are right-aligned at x, and units are left-aligned twelve fixed-font characters further
  // right.
  const int x = w.image_format.x + g + 14 * System_Metrics.tmAveCharWidth;
  const int unit_x = x + 12 * Fixed_Metrics.tmAveCharWidth;
  for (int k = 0; k < 7; ++k) {
    // Row k in bottom-up units turned into a top-down y; rows step down by one line plus a gap.
    const int y = client.bottom - (2 * w.image_format.y - 5 * g - 2 - k * (h + g));
    SetTextAlign(dc, TA_RIGHT);
    TextOutA(dc, x, y, kLabels[k], static_cast<int>(std::strlen(kLabels[k])));
    SetTextAlign(dc, TA_LEFT);
    TextOutA(dc, unit_x, y, kUnits[k], static_cast<int>(std::strlen(kUnits[k])));
  }
  char real[32];
  // With no width given, the minus flag has no effect, so this prints the same as %lld.
  std::snprintf(real, sizeof real, "%-lld", static_cast<long long>(Raw_File_Size[slot]));
  const POINT at = Raw_Value_Point[slot];
  // The real size goes one row below the computed size, on the seventh label row.
  TextOutA(dc, at.x, client.bottom - (at.y - (h + g)), real, static_cast<int>(std::strlen(real)));
  ReleaseDC(window, dc);
}

void Paint(HWND window, int slot) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint only validate the update region so WM_PAINT stops repeating. The
  // drawing that follows goes through each widget's own Draw, with the frame first so the rest
  // lies on it.
  BeginPaint(window, &ps);
  EndPaint(window, &ps);
  Raw_Widgets& w = Raw_Widget[slot];
  w.frame.Draw();
  w.Button_Raw_OK.Draw();
  w.Button_Raw_Cancel.Draw();
  w.pixel_format.Draw();
  w.readout.Draw();
  w.sign_list.Draw();
  w.order_list.Draw();
  w.word_list.Draw();
  w.type_list.Draw();
  w.image_format.Draw();
  w.preview.Draw();
  w.suggestions.Draw();
  w.suggestion_list.Draw();
  // Labels and the computed size are drawn after the boxes because they lie on the Image Format
  // box.
  Draw_Labels(window, slot);
  Raw_Draw_Size(window, Raw_Value_Point[slot], Raw_Desc[slot], Raw_Choice[slot][RAW_CHOICE_TYPE],
                Raw_File_Size[slot]);
  // The edit controls lie on the Image Format box: they paint again over it.
  for (HWND edit : Raw_Edit[slot])
    if (edit) InvalidateRect(edit, nullptr, TRUE);
}

void Record_Pointer(HWND window, LPARAM lparam) {
  Y_setup(window, nullptr, "Proc_Raw");
  // The coordinates are taken from lparam as signed 16-bit values.
  Y_cursor(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
  Y_release();
}

// A Suggestions row chosen: its values go into the edit controls, one after the other.
void Take_Suggestion(HWND window, int slot, int row) {
  CheckList& list = Raw_Widget[slot].suggestion_list;
  list.selection = row;
  // Marks the chosen row in the list before the values are copied.
  list.Adjust();
  // The row as chosen: each copied value remakes the table.
  int32_t chosen[5];
  std::memcpy(chosen, Raw_Suggestion_Table[slot][row], sizeof chosen);
  for (int i = 0; i < 5; ++i) {
    const int32_t v = chosen[i];
    Raw_Desc[slot][i] = v;
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    // Selecting all text first makes the replacement overwrite the whole value; each change
    // notifies the window, which runs Value_Changed for that control.
    SendMessageA(Raw_Edit[slot][i], EM_SETSEL, 0, -1);
    SendMessageA(Raw_Edit[slot][i], EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
  }
  // Drawn once all five values are in place, so the size matches the whole row.
  Raw_Draw_Size(window, Raw_Value_Point[slot], Raw_Desc[slot], Raw_Choice[slot][RAW_CHOICE_TYPE],
                Raw_File_Size[slot]);
  Update(window, slot);
}

void Click(HWND window, int slot, LPARAM lparam) {
  Record_Pointer(window, lparam);
  Raw_Widgets& w = Raw_Widget[slot];
  int* c = Raw_Choice[slot];
  // Widgets are asked in a fixed order, and the first one that takes the click handles it alone.
  if (w.Button_Raw_Cancel.Select(2)) {
    DestroyWindow(window);
    return;
  }
  // A return of 0, for a description out of range or no image read, still closes the window.
  if (w.Button_Raw_OK.Select(2)) {
    // Refused for the list's limit: the window stays for another description.
    if (Raw_Build_Images(Raw_Desc[slot], Raw_File_Size[slot], Raw_Path[slot], c[RAW_CHOICE_TYPE],
                         c[RAW_CHOICE_ORDER], c[RAW_CHOICE_SIGN], c[RAW_CHOICE_WORD]) < 0)
      return;
    DestroyWindow(window);
    return;
  }
  if (w.suggestion_list.Select(2)) {
    const int64_t row = w.suggestion_list.Read();
    // A row Read gives outside the table is ignored.
    if (row >= 0 && row < RAW_SUGGESTION_ROWS) Take_Suggestion(window, slot, static_cast<int>(row));
    return;
  }
  struct {
    CheckList* list;
    int choice;
  } const side[] = {{&w.sign_list, RAW_CHOICE_SIGN}, {&w.order_list, RAW_CHOICE_ORDER}, {&w.word_list, RAW_CHOICE_WORD}};
  for (const auto& s : side) {
    // For the side lists the value is stored as the slot's choice, shown as the selection, and the
    // preview is updated; the suggestions do not depend on these choices.
    if (!s.list->Select(2)) continue;
    const int64_t v = s.list->Read();
    if (v < 0) return;
    c[s.choice] = static_cast<int>(v);
    s.list->selection = v;
    s.list->Adjust();
    Update(window, slot);
    return;
  }
  if (w.type_list.Select(2)) {
    const int64_t v = w.type_list.Read();
    if (v < 0 || v >= RAW_TYPE_COUNT) return;
    c[RAW_CHOICE_TYPE] = static_cast<int>(v);
    w.type_list.selection = v;
    w.type_list.Adjust();
    // The type decides the side lists' flags and items, so they are set again and then
    // re-initialised before drawing.
    Type_States(slot);
    for (CheckList* l : {&w.sign_list, &w.order_list, &w.word_list}) l->Init(window);
    // The word list is cleared before it is drawn.
    w.word_list.Clear();
    for (CheckList* l : {&w.sign_list, &w.order_list, &w.word_list}) l->Draw();
    Raw_Draw_Size(window, Raw_Value_Point[slot], Raw_Desc[slot], c[RAW_CHOICE_TYPE], Raw_File_Size[slot]);
    Update(window, slot);
    // The suggestions depend on the bytes per pixel, so they are recomputed; the old selection no
    // longer matches a row and is dropped.
    Raw_Suggestions(slot, Raw_Desc[slot], Raw_Suggestion_Table[slot], Raw_File_Size[slot], c[RAW_CHOICE_TYPE]);
    w.suggestion_list.selection = -1;
    Redraw_Suggestions(slot, true);
  }
}

void Hover(HWND window, int slot, LPARAM lparam) {
  Record_Pointer(window, lparam);
  Raw_Widgets& w = Raw_Widget[slot];
  // Mode 1 while mouse button 1 is held, otherwise 0; every widget listed gets the same mode.
  const int mode = Tools_Get_Mouse_Button(1) ? 1 : 0;
  w.Button_Raw_Cancel.Select(mode);
  w.Button_Raw_OK.Select(mode);
  w.sign_list.Select(mode);
  w.type_list.Select(mode);
  w.order_list.Select(mode);
  w.suggestion_list.Select(mode);
}

// The file's size; -1 after a report (the window is then destroyed).
int64_t File_Size(HWND window, const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    Error_Fct(window, KIND_ERRLOG, "File:%s line:%d", kUnit, 220);
    Error_Fct(window, KIND_WARNING, "\xF1\x04" "ERROR:\x02 Unable to open file (\x01%s\x02)", path);
    Error_Fct(window, KIND_WARNING, "%s", Error_Text_Errno(error));
    return -1;
  }
  // Seeking to the end gives the size. errno is saved first, so close cannot overwrite it before
  // the report.
  const off_t end = lseek(fd, 0, SEEK_END);
  const int error = errno;
  close(fd);
  if (end < 0) {
    Error_Fct(window, KIND_ERRLOG, "File:%s line:%d", kUnit, 230);
    Error_Fct(window, KIND_WARNING, "\xF1\x04" "Error:\x02 in lseek() of (\x01%s\x02)", path);
    Error_Fct(window, KIND_WARNING, "%s", Error_Text_Errno(error));
    return -1;
  }
  return end;
}

int Free_Slot() {
  // Returns the first free slot, or -1 when all RAW_WINDOW_MAX slots are taken.
  for (int i = 0; i < RAW_WINDOW_MAX; ++i)
    if (!Raw_Window[i]) return i;
  return -1;
}

// Creation; false when the window is to be destroyed.
bool Create(HWND window, const char* path) {
  const int slot = Free_Slot();
  if (slot < 0) {
    Error_Fct(window, KIND_WARNING, "\xF1\x04" "ERROR:\x02 No more than %d raw image windows at a time !",
              RAW_WINDOW_MAX);
    return false;
  }
  // The slot is taken before anything else; every failure path below clears it again.
  Raw_Window[slot] = window;
  // The one palette of the raw previews, made with the first window.
  if (!Raw_Palette_Make()) Display_Report_Failure(kUnit, __LINE__, "in CreatePalette()");
  // Frees the path left by the slot's previous window.
  std::free(Raw_Path[slot]);
  Raw_Path[slot] = strdup(path ? path : "");
  std::memset(Raw_Desc[slot], 0, sizeof Raw_Desc[slot]);
  std::memset(Raw_Choice[slot], 0, sizeof Raw_Choice[slot]);
  std::memset(Raw_Suggestion_Table[slot], 0, sizeof Raw_Suggestion_Table[slot]);
  Raw_Readout[slot][0] = '\0';
  Raw_Widgets& w = Raw_Widget[slot];
  // OK starts in its disabled look. Layout_Raw keeps whatever flags OK has, so later updates of
  // the OK state survive resizing.
  w.Button_Raw_OK.flags = kOff;
  w.suggestion_list.selection = -1;
  w.type_list.selection = 0;
  if (!Raw_Path[slot]) {
    Error_Fct(window, KIND_ERROR, "line %-4d of %s \nmemory error in strdup (var=%s)", __LINE__, kUnit, "Raw_Path");
    Raw_Window[slot] = nullptr;
    return false;
  }
  Raw_File_Size[slot] = File_Size(window, Raw_Path[slot]);
  if (Raw_File_Size[slot] < 0) {
    Raw_Window[slot] = nullptr;
    return false;
  }
  char title[4200];
  std::snprintf(title, sizeof title, "Raw Image Info %s", Raw_Path[slot]);
  SetWindowTextA(window, title);
  // The first suggestions assume type 0, matching the zeroed choices.
  Raw_Suggestions(slot, Raw_Desc[slot], Raw_Suggestion_Table[slot], Raw_File_Size[slot], 0);

  HDC dc = GetDC(window);
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  // The metrics are shared by all windows and overwritten by each creation. Line_Height, the edit
  // placement and Draw_Labels all depend on them.
  GetTextMetricsA(dc, &Fixed_Metrics);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  GetTextMetricsA(dc, &System_Metrics);
  ReleaseDC(window, dc);
  RECT client{};
  GetClientRect(window, &client);
  Layout_Raw(slot, window, client.right, client.bottom);

  const int g = Tools_Gap, h = Line_Height();
  const int ex = w.image_format.x + g + 15 * System_Metrics.tmAveCharWidth;
  // Bottom-up y of the first edit. Each next edit lies one line plus a gap lower, e.g. edit 2 at
  // client.bottom - ey + 2 * (h + g) top-down.
  const int ey = 2 * w.image_format.y - 5 * g;  // bottom-up units of the first edit
  const int ew = 10 * Fixed_Metrics.tmAveCharWidth;
  HFONT fixed = static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT));
  for (int i = 0; i < 5; ++i) {
    const int top = client.bottom - ey + i * (h + g);
    // ES_NUMBER limits input to digits. The id carries the description index, so WM_COMMAND can
    // route EN_CHANGE to Value_Changed.
    Raw_Edit[slot][i] = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER, ex, top, ew, h,
                                        window, reinterpret_cast<HMENU>(static_cast<intptr_t>(RAW_EDIT_ID + i)),
                                        nullptr, nullptr);
    if (Raw_Edit[slot][i]) SendMessageA(Raw_Edit[slot][i], WM_SETFONT, reinterpret_cast<WPARAM>(fixed), 0);
  }
  // Bottom-up point five rows below the first edit and 2 units lower still, half a character right
  // of the edits' left side; this is the Computed Size row.
  Raw_Value_Point[slot] = POINT{ex + System_Metrics.tmAveCharWidth / 2, ey - 5 * (g + h) - 2};
  SetForegroundWindow(window);
  return true;
}

}  // namespace

int Raw_Slot_Of(HWND window) {
  // Gives -1 for a null handle and for a window not in the table, which includes WM_CREATE before
  // Create fills the slot and anything after WM_DESTROY.
  if (!window) return -1;
  for (int i = 0; i < RAW_WINDOW_MAX; ++i)
    if (Raw_Window[i] == window) return i;
  return -1;
}

void Layout_Raw(int slot, HWND window, int W, int H) {
  Raw_Widgets& w = Raw_Widget[slot];
  const int g = Tools_Gap, b = Tools_Button_Height;
  // Width of each of the two columns, e.g. a client width of 640 with a gap of 5 gives 307.
  const int bw = (W - 3 * g - 10) / 2;
  Put(w.frame, window, 5, 5, W - 10, H - 10, kKeep | TOOLS_INACTIVE);
  // OK's current flags are reused, so a resize does not reset the state the preview update gave
  // it.
  const Tools_Flags ok_flags = w.Button_Raw_OK.flags;
  Put(w.Button_Raw_OK, window, g + 5, g + 5, bw, b, ok_flags, "OK");
  Put(w.Button_Raw_Cancel, window, 2 * g + 5 + bw, g + 5, bw, b, 0, "Cancel");
  Put(w.suggestions, window, g + 5, 2 * g + 5 + b, 410, 200, kKeep | TOOLS_INACTIVE, "Suggestions");
  for (int i = 0; i <= RAW_SUGGESTION_ROWS; ++i) {
    if (i == RAW_SUGGESTION_ROWS) Raw_Suggestion_Text[slot][i][0] = '\0';
    Suggestion_Items[slot][i] = Raw_Suggestion_Text[slot][i];
  }
  w.suggestion_list.List = Suggestion_Items[slot];
  Arial13(w.suggestion_list);
  Put(w.suggestion_list, window, w.suggestions.x + g, w.suggestions.y + g, 410 - 2 * g, 200 - 6 * g,
      CHECKLIST_INDEX | kKeep, "    File_Head Images Image_Head  Width   Height");
  Put(w.preview, window, w.suggestions.x + 410 + g, 2 * g + 5 + b, W - 3 * g - 420, 200, TOOLS_INACTIVE,
      "Image Preview");
  Put(w.image_format, window, g + 5, w.preview.y + 200 + g, bw, 250, kKeep | TOOLS_INACTIVE, "Image Format");
  Put(w.pixel_format, window, w.image_format.x + bw + g, w.image_format.y, W - 3 * g - 10 - bw, 250,
      kKeep | TOOLS_INACTIVE, "Pixel Format");
  Arial13(w.readout);
  // The readout box's name points at the slot's readout text, so rewriting that text changes what
  // the box draws.
  w.readout.name = Raw_Readout[slot];
  Put(w.readout, window, w.pixel_format.x + g, w.pixel_format.y + g, w.pixel_format.width - 2 * g, b,
      kKeep | TOOLS_INACTIVE);
  // The sign list takes about half the inner width of Pixel Format, and the order list fills what
  // is left beside it. The word list is placed where the sign list is and is shown only when the
  // sign list is hidden.
  const int s = (w.pixel_format.width - 3 * g) / 2 + 3 * g;
  const int list_y = w.readout.y + b + g;
  // Type_States runs before Put so that Put passes on the flags it picked.
  Type_States(slot);
  w.order_list.List = kOrder;
  w.word_list.List = kWord;
  w.type_list.List = Raw_Type_Names;
  for (CheckList* l : {&w.sign_list, &w.order_list, &w.word_list, &w.type_list}) Arial13(*l);
  Put(w.sign_list, window, w.pixel_format.x + g, list_y, s, 60, w.sign_list.flags);
  Put(w.order_list, window, w.sign_list.x + s + g, list_y, bw - 3 * g - s, 60, w.order_list.flags);
  Put(w.word_list, window, w.sign_list.x, list_y, bw - 2 * g, 60, w.word_list.flags);
  w.type_list.selection = Raw_Choice[slot][RAW_CHOICE_TYPE];
  Put(w.type_list, window, w.pixel_format.x + g, list_y + 60 + g, w.pixel_format.width - 2 * g, 250 - 8 * g - b - 60,
      CHECKLIST_INDEX | kKeep);
}

int Raw_Suggestions(int slot, const int32_t desc[5], int32_t table[RAW_SUGGESTION_ROWS][5], int64_t file_size,
                    int type) {
  // An unknown type counts as 1 byte so that the divisions below never divide by zero.
  const int64_t n = file_size, p = Raw_Pixel_Bytes(type) ? Raw_Pixel_Bytes(type) : 1;
  int64_t F = desc[RAW_FILE_HEAD], I = desc[RAW_IMAGES], M = desc[RAW_IMAGE_HEAD], X = desc[RAW_WIDTH],
          Y = desc[RAW_HEIGHT];
  // Only the height given: with a file header, the width is what fills the rest, (n - F) / (p *
  // Y). Otherwise it is Y shifted until p * Y * width fits, e.g. n 1000000, p 1, Y 2000 gives
  // width 500.
  if (Y > 0 && X == 0) {
    X = F != 0 ? (n - F) / (p * Y) : Y >> Smallest_Shift(p, Y, false, Y, true, n);
  } else if (X > 0 && Y == 0) {
    Y = F != 0 ? (n - F) / (p * X) : X >> Smallest_Shift(p, X, false, X, true, n);
  } else {
    // Both extents given, or neither: both are halved together until the image fits the file.
    // Zeros give a shift of 0.
    const int s = Smallest_Shift(p, X, true, Y, true, n);
    X >>= s;
    Y >>= s;
  }
  // The image term in long double: a width and height near 2^31 pass 64 bits.
  const long double c_real = static_cast<long double>(p) * X * Y + M;
  // Skipped when the image term is zero, as for an all-zero description, so there is no division
  // by zero. Row 0 then keeps the typed header and count.
  if (c_real != 0 && c_real < 9.0e18L) {
    const int64_t c = p * X * Y + M;
    // When a count is given and its images fit, the rest becomes file header. Otherwise the count
    // is as many images as fit, with the remainder as header, e.g. n 1000000 and c 250000 give 4
    // images and header 0, while a given count of 3 gives header 250000.
    if (I != 0 && static_cast<long double>(I) * c < n) {
      F = n - I * c;
    } else {
      I = n / c;
      F = n - I * c;
    }
  }
  const int64_t row0[5] = {F, I, M, X, Y};
  for (int i = 0; i < 5; ++i) table[0][i] = Clamp32(row0[i]);

  // Side of a square image holding every pixel of the file; each listed side not above it takes
  // the next row, e.g. r about 547 gives 512 down to 16.
  const float r = std::sqrt(static_cast<float>(n / p));
  int row = 1;
  for (int side : {1024, 512, 256, 128, 64, 32, 16}) {
    if (row >= RAW_SUGGESTION_ROWS) break;
    if (r < static_cast<float>(side)) continue;
    table[row][RAW_WIDTH] = table[row][RAW_HEIGHT] = side;
    ++row;
  }
  // Each later row keeps the typed image header and gets as many images as fit, with the remainder
  // as file header; a row whose size term is zero keeps its previous count and header.
  for (int k = 1; k < RAW_SUGGESTION_ROWS; ++k) {
    table[k][RAW_IMAGE_HEAD] = desc[RAW_IMAGE_HEAD];
    const int64_t c = p * table[k][RAW_WIDTH] * table[k][RAW_HEIGHT] + desc[RAW_IMAGE_HEAD];
    if (c != 0) {
      table[k][RAW_IMAGES] = Clamp32(n / c);
      table[k][RAW_FILE_HEAD] = Clamp32(n - (n / c) * c);
    }
  }
  // Texts are written only for a slot within range, tab-separated with width 6, in the column
  // order of the list's title.
  if (slot >= 0 && slot < RAW_WINDOW_MAX)
    for (int k = 0; k < RAW_SUGGESTION_ROWS; ++k)
      std::snprintf(Raw_Suggestion_Text[slot][k], RAW_SUGGESTION_TEXT, "\t%6d\t%6d\t%6d\t%6d\t%6d",
                    table[k][RAW_FILE_HEAD], table[k][RAW_IMAGES], table[k][RAW_IMAGE_HEAD], table[k][RAW_WIDTH],
                    table[k][RAW_HEIGHT]);
  return 1;
}

int Raw_Build_Images(const int32_t desc[5], int64_t file_size, const char* path, int type, int byte_order, int sign,
                     int word_order) {
  const int p = Raw_Pixel_Bytes(type);
  const int32_t X = desc[RAW_WIDTH], Y = desc[RAW_HEIGHT], F = desc[RAW_FILE_HEAD], M = desc[RAW_IMAGE_HEAD];
  // Always at least one image, even when the count is 0.
  const int count = desc[RAW_IMAGES] > 1 ? desc[RAW_IMAGES] : 1;
  if (p == 0 || X < 1 || Y < 1 || X > RAW_DIMENSION_MAX || Y > RAW_DIMENSION_MAX || F < 0 || M < 0) return 0;
  // Checked in 64 bits before anything is read, and this is the one case that returns -1.
  if (int64_t{Image_Last} + 1 + count > IMAGE_LIST_MAX) {
    Error_Fct(Error_Window, KIND_WARNING,
              "\xF1\x04" "ERROR:\x02\t too many images! (Maximum of %d images at a time)\xF0", IMAGE_LIST_MAX);
    return -1;
  }
  // Images that could not be read are said in the message area.
  auto say_unread = [&](int built) {
    Error_Fct(Error_Window, KIND_WARNING,
              "\xF1\x04" "ERROR:\x02 Only %d of %d raw images could be read from (\x01%s\x02)", built, count, path);
  };
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    Error_Fct(Error_Window, KIND_ERRLOG, "file:%s line:%d", kUnit, 794);
    Error_Fct(Error_Window, KIND_TRACE1, "Unable to open file: (%s)", path);
    Error_Fct(Error_Window, KIND_WARNING, "%s", Error_Text_Errno(error));
    say_unread(0);
    return 0;
  }
  // Bytes of one image without its head; width and height are at most 65535, so 64 bits hold the
  // product.
  const int64_t image_bytes = int64_t{p} * X * Y;
  const int first = Image_Last + 1;
  int built = 0;
  for (int i = 0; i < count; ++i) {
    const int slot = first + i;
    Image_Header* ima = Vald_Image_New_Header(Error_Window);
    if (!ima) break;
    Image_Group_2& g2 = ima->g2;
    ima->g1.spacing.x = ima->g1.spacing.y = 1.0f;
    ima->format = 1;
    ima->file_data = strdup(path);
    ima->input_type = INPUT_FILE;  // the record owns its copy of the path
    ima->input = ima->file_data ? strdup(path) : nullptr;
    if (!ima->file_data || !ima->input) {
      Error_Fct(Error_Window, KIND_ERROR, "line %-4d of %s \nmemory error in strdup (var=%s)",
                ima->file_data ? 631 : 630, kUnit, ima->file_data ? "ima->input" : "ima->file_data");
      Vald_Image_Free_Header(Error_Window, ima);
      break;
    }
    Make_Vald_Name_From_Parts(&ima->g3.patient_name, "raw_image", nullptr, nullptr, nullptr, nullptr);
    ima->x = static_cast<uint16_t>(X);
    ima->y = static_cast<uint16_t>(Y);
    ima->g1.series_num = Raw_Series;
    ima->z = ima->t = 1;
    // Floats get their scale and offset from the range step of their own pixels.
    g2.pix_scale = 1.0f;
    g2.pix_offset = 0.0f;
    ima->g1.split_index = static_cast<uint16_t>(i);
    ima->file_head = F;
    ima->image_head = M;
    ima->file_size = static_cast<int32_t>(file_size > INT32_MAX ? INT32_MAX : file_size);
    // Bits per sample. Colour types store 8-bit samples with the plane count from the pixel size.
    // Floats are 32 bits with pix_config 1 to 3 taken from the float type and the word order used
    // as the swap.
    int bits = 8 * p;
    if (type == RAW_RGB || type == RAW_RGBA) {
      g2.pix_plane = static_cast<uint8_t>(p);
      g2.pix_config = static_cast<uint8_t>(sign);
      g2.pix_sign = 0;
      bits = 8;
      g2.pix_swap = static_cast<uint8_t>(byte_order);
    } else if (type >= RAW_FLOAT_IEEE) {
      bits = 32;
      g2.pix_config = static_cast<uint8_t>(type - RAW_FLOAT_IEEE + 1);
      g2.pix_sign = 1;
      g2.pix_plane = 1;
      g2.pix_swap = static_cast<uint8_t>(word_order);
    } else {
      g2.pix_sign = static_cast<uint8_t>(sign);
      g2.pix_plane = 1;
      g2.pix_swap = static_cast<uint8_t>(byte_order);
    }
    g2.pix_store = g2.pix_size = static_cast<uint16_t>(bits);
    g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
    // Each image is preceded by its own head. Example: F 512, M 128, 65536-byte images: image 0
    // starts at 640 and image 1 at 66304.
    const int64_t offset = int64_t{i} * (image_bytes + M) + M + F;
    ima->ima_offset = static_cast<int32_t>(offset > INT32_MAX ? INT32_MAX : offset);
    // Rows by 8, 16 or 32 bits, columns by the unsigned or signed choice.
    static const uint8_t kGrey[3][2] = {{PIX_UINT8, PIX_INT8}, {PIX_UINT16, PIX_INT16}, {PIX_UINT32, PIX_INT32}};
    if (g2.pix_plane == 3) g2.pix_type = PIX_RGB8;
    else if (g2.pix_plane == 4) g2.pix_type = PIX_RGBA8;
    else if (type == RAW_FLOAT_IEEE) g2.pix_type = PIX_FLOAT_IEEE;
    else if (type == RAW_FLOAT_DG) g2.pix_type = PIX_FLOAT_DG;
    else if (type == RAW_FLOAT_VAX) g2.pix_type = PIX_FLOAT_VAX;
    else g2.pix_type = kGrey[bits == 8 ? 0 : bits == 16 ? 1 : 2][sign ? 1 : 0];
    Error_Fct(Error_Window, KIND_TRACE1, "ima[%d]: %dx%d x %dx%d (%d) sign:%d", i, X, Y, 1, 1, g2.pix_type,
              g2.pix_sign);

    // The pixels; a record whose pixels cannot be read is not kept.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(image_bytes)));
    if (!buffer) {
      Error_Fct(Error_Window, KIND_ERROR, "line %-4d of %s \nmemory error in malloc (var=%s, dim=%dx%d)", 808, kUnit,
                "buf", 1, static_cast<int>(image_bytes));
      Vald_Image_Free_Header(Error_Window, ima);
      break;
    }
    const int64_t got = File_Read_At(fd, offset, buffer, image_bytes);
    const int64_t done = std::max<int64_t>(got, 0);
    // A negative return counts as nothing read. A short or failed read ends the loop, so later
    // images are not tried.
    if (done < image_bytes) {
      const int error = errno;
      Error_Fct(Error_Window, KIND_ERRLOG, "file:%s line:%d", kUnit, got < 0 ? 821 : 827);
      if (got < 0)
        Error_Fct(Error_Window, KIND_TRACE1, "while reading file: (%s)", path);
      else
        Error_Fct(Error_Window, KIND_TRACE1, "EOF while reading (%d /vs/ %d) file: (%s)", static_cast<int>(done),
                  static_cast<int>(image_bytes), path);
      if (got < 0) Error_Fct(Error_Window, KIND_WARNING, "%s", Error_Text_Errno(error));
      std::free(buffer);
      Vald_Image_Free_Header(Error_Window, ima);
      break;
    }
    // The buffer holds the image alone, without its head.
    ima->image_head = 0;
    uint8_t* pixels = Image_Read_Process(Error_Window, ima, buffer);
    // Restored so the record keeps the real image head for later reads of the file.
    ima->image_head = M;
    if (!pixels) {
      std::free(buffer);
      Vald_Image_Free_Header(Error_Window, ima);
      break;
    }
    ima->data = pixels;
    // Any record already at this list position is freed before it is replaced.
    if (Image_List[slot]) Vald_Image_Free_Header(Error_Window, Image_List[slot]);
    Image_List[slot] = ima;
    ++built;
  }
  close(fd);

  // Fill value: the corners' common value when every image agrees and it is below -1024.
  int32_t fill = -65000;
  // Width is at least 1 here, so front and back are valid samples of the first and last row.
  std::vector<int32_t> row(static_cast<size_t>(X));
  for (int i = 0; i < built; ++i) {
    Image_Header* ima = Image_List[first + i];
    int32_t corner[4];
    Image_Get_Row(Error_Window, ima, 0, 0, 0, row.data());
    corner[0] = row.front();
    corner[1] = row.back();
    Image_Get_Row(Error_Window, ima, Y - 1, 0, 0, row.data());
    corner[2] = row.front();
    corner[3] = row.back();
    const bool same = corner[0] == corner[1] && corner[1] == corner[2] && corner[2] == corner[3];
    // A mismatch anywhere, within an image or against the first image's value, resets the fill and
    // stops the check. Example: corners all -2000 in every image give a fill of -2000.
    if (!same) fill = -65000;
    else if (i == 0) fill = corner[0] < -1024 ? corner[0] : -65000;
    else if (corner[0] != fill) fill = -65000;
    if (!same) break;
  }
  int32_t lo = 0, hi = 0;
  // Every built image gets the same fill before its own minimum and maximum are computed; the
  // series range spans all of them.
  for (int i = 0; i < built; ++i) {
    Image_Header* ima = Image_List[first + i];
    ima->g2.pix_fill = fill;
    Image_Image_Min_Max(Error_Window, ima);
    if (i == 0 || ima->g2.pix_min < lo) lo = ima->g2.pix_min;
    if (i == 0 || ima->g2.pix_max > hi) hi = ima->g2.pix_max;
  }
  for (int i = 0; i < built; ++i) {
    Image_List[first + i]->g2.series_min = lo;
    Image_List[first + i]->g2.series_max = hi;
  }
  if (built < count) say_unread(built);
  if (built == 0) return 0;
  // Images were built in order from first and the loop stops at the first failure, so the new
  // entries are contiguous.
  Image_Last = static_cast<int16_t>(first + built - 1);
  if (Tools_Window) PostMessageA(Tools_Window, WM_IMAGES_LOADED, 0, 0);
  // Advanced only when at least one image was kept.
  ++Raw_Series;
  return built;
}

LRESULT Proc_Raw(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Found once per message; it is -1 during WM_CREATE.
  const int slot = Raw_Slot_Of(window);
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      // Returning -1 from WM_CREATE makes CreateWindowExA fail and destroy the window. Create has
      // already released its slot by then.
      return Create(window, static_cast<const char*>(create->lpCreateParams)) ? 0 : -1;
    }
    case WM_SIZE:
      if (slot >= 0) Layout_Raw(slot, window, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_PAINT:
      if (slot < 0) break;
      // The whole client is invalidated, so BeginPaint in Paint validates all of it.
      InvalidateRect(window, nullptr, FALSE);
      Paint(window, slot);
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      // Only notifications from the five edit controls are handled; all others go to
      // DefWindowProcA.
      if (slot < 0 || id < RAW_EDIT_ID || id >= RAW_EDIT_ID + 5) break;
      if (code == EN_CHANGE) Value_Changed(window, slot, id - RAW_EDIT_ID);
      else if (code == EN_ERRSPACE || code == EN_MAXTEXT) MessageBeep(0);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (slot >= 0) Click(window, slot, lparam);
      return 0;
    case WM_MOUSEMOVE:
      if (slot >= 0) Hover(window, slot, lparam);
      return 0;
    case WM_CHAR:
      // Character 27 is Escape, which closes the window like Cancel.
      if (wparam == 27) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (slot >= 0) {
        // Only the slot entry and the preview bitmap are released here; the path stays until the
        // slot is reused.
        Raw_Window[slot] = nullptr;
        Raw_Preview_Free(slot);
      }
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool Raw_Register_Class(HINSTANCE instance) {
  static bool registered = false;
  // Registration happens once per process. After a failure the flag stays false, so the next call
  // tries again.
  if (registered) return true;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Proc_Raw;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = "Raw";
  registered = RegisterClassExA(&wc) != 0;
  return registered;
}

int Raw_Window_Open(HWND parent, HINSTANCE instance, const char* path) {
  // The free slot is checked here to report early, and Create checks again when the window is
  // made.
  if (Free_Slot() < 0) {
    Error_Fct(parent, KIND_WARNING, "\xF1\x04" "ERROR:\x02 No more than %d raw image windows at a time !",
              RAW_WINDOW_MAX);
    return 0;
  }
  if (!Raw_Register_Class(instance)) return -1;
  // The path goes in as the creation parameter and reaches Create through WM_CREATE's
  // CREATESTRUCTA. The function returns 1 for a window, 0 when every slot is taken and -1 on
  // failure.
  HWND window = CreateWindowExA(0, "Raw", "Raw Image Info", WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 650,
                                2 * Tools_Gap + 530, nullptr, nullptr, instance, const_cast<char*>(path));
  return window ? 1 : -1;
}
