/*
 * Implements a single-line "edit" window class. Each window's text, selection, font, limit and
 * style live in the `edits` map from WM_NCCREATE to WM_NCDESTROY. Edit_Proc turns messages into
 * changes of that state. Typing, Delete, Backspace and EM_REPLACESEL all change the text through
 * Replace_Selection, which trims an insertion to what Fits allows. Paint draws the text in three
 * runs around the selection, and changes are reported to the parent as WM_COMMAND notifications.
 * Register_Edit_Class must have run before a window of the class is created.
 */
#include <algorithm>
#include <map>
#include <string>

#include "platform/win_edit.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"

namespace {

constexpr const char* kEditClass = "edit";
// The default limit on the number of characters. EM_LIMITTEXT with 0 raises it to 0x7FFFFFFE.
constexpr size_t kDefaultLimit = 30000;
constexpr int kMargin = 2;  // pixels between the border and the text

struct Edit {
  std::string text;
  // The anchor may lie after the caret. Sel_Low and Sel_High give the ordered range, and anchor ==
  // caret means nothing is selected.
  size_t anchor = 0;  // the selection runs from anchor to caret
  size_t caret = 0;
  HFONT font = nullptr;
  size_t limit = kDefaultLimit;
  bool focused = false;
  bool dragging = false;
  // Only the ES_AUTOHSCROLL, ES_READONLY and ES_NUMBER bits are read.
  DWORD style = 0;  // as created
};

std::map<HWND, Edit> edits;

HFONT Font_Of(const Edit& e) { return e.font ? e.font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

size_t Sel_Low(const Edit& e) { return std::min(e.anchor, e.caret); }
size_t Sel_High(const Edit& e) { return std::max(e.anchor, e.caret); }

// Measures in the field's font through a screen DC. Empty text gives 0.
int Text_Width(const Edit& e, const std::string& text) {
  if (text.empty()) return 0;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font_Of(e));
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

void Notify(HWND window, WORD code) {
  HWND parent = GetParent(window);
  // The control id goes in the low word of wParam and the notification code in the high word. A
  // field without a parent notifies nobody.
  if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), code), reinterpret_cast<LPARAM>(window));
}

// Whether `text` may stand in the field: within the limit and, without
// ES_AUTOHSCROLL, within the field's width.
bool Fits(HWND window, const Edit& e, const std::string& text) {
  if (text.size() > e.limit) return false;
  if (e.style & ES_AUTOHSCROLL) return true;
  RECT client;
  GetClientRect(window, &client);
  // Without ES_AUTOHSCROLL, the text must fit between the margin and the one-pixel border on both
  // sides. For example, a 100-pixel client leaves 100 - 2*3 = 94 pixels.
  return Text_Width(e, text) <= client.right - 2 * (kMargin + 1);
}

// Replaces the selection by `insert`, as much of it as fits; EN_MAXTEXT when
// something had to be left out. Returns whether the text changed.
bool Replace_Selection(HWND window, Edit& e, const std::string& insert) {
  std::string head = e.text.substr(0, Sel_Low(e)), tail = e.text.substr(Sel_High(e));
  size_t keep = insert.size();
  while (keep > 0 && !Fits(window, e, head + insert.substr(0, keep) + tail)) --keep;
  if (keep < insert.size()) Notify(window, EN_MAXTEXT);
  std::string text = head + insert.substr(0, keep) + tail;
  // With nothing left to insert and no selection to remove, nothing changes and there is no
  // repaint.
  if (keep == 0 && Sel_Low(e) == Sel_High(e)) return false;
  e.text = text;
  // Caret and anchor both land after the inserted part, so nothing stays selected.
  e.anchor = e.caret = head.size() + keep;
  InvalidateRect(window, nullptr, FALSE);
  return true;
}

// Picks the character boundary whose pixel offset lies nearest to x, measured from inside the
// margin. On a tie the earlier boundary wins.
size_t Index_At(const Edit& e, int x) {
  x -= kMargin + 1;
  size_t best = 0;
  int best_distance = std::abs(x);
  for (size_t i = 1; i <= e.text.size(); ++i) {
    int distance = std::abs(Text_Width(e, e.text.substr(0, i)) - x);
    if (distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

void Paint(HWND window, const Edit& e) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
  RECT edges[4] = {{0, 0, client.right, 1},
                   {0, client.bottom - 1, client.right, client.bottom},
                   {0, 0, 1, client.bottom},
                   {client.right - 1, 0, client.right, client.bottom}};
  for (const RECT& edge : edges) FillRect(dc, &edge, frame);

  HGDIOBJ old_font = SelectObject(dc, Font_Of(e));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  // Centres the font's line height in the client area, but never above row 1, which lies just
  // inside the frame.
  int top = std::max(1, (static_cast<int>(client.bottom) - static_cast<int>(metrics.tmHeight)) / 2);
  int x = kMargin + 1;
  SetBkMode(dc, TRANSPARENT);
  // Before, inside and after the selection (shown only while focused).
  size_t low = e.focused ? Sel_Low(e) : 0, high = e.focused ? Sel_High(e) : 0;
  std::string parts[3] = {e.text.substr(0, low), e.text.substr(low, high - low), e.text.substr(high)};
  for (int i = 0; i < 3; ++i) {
    if (parts[i].empty()) continue;
    int width = Text_Width(e, parts[i]);
    if (i == 1) {
      RECT selected{x, top, x + width, top + metrics.tmHeight};
      FillRect(dc, &selected, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    SetTextColor(dc, GetSysColor(i == 1 ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TextOutA(dc, x, top, parts[i].c_str(), static_cast<int>(parts[i].size()));
    x += width;
  }
  if (e.focused) {
    // A one-pixel caret placed at the width of the text before it.
    int caret_x = kMargin + 1 + Text_Width(e, e.text.substr(0, e.caret));
    RECT caret{caret_x, top, caret_x + 1, top + metrics.tmHeight};
    FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
  SelectObject(dc, old_font);
  EndPaint(window, &ps);
}

void Key_Down(HWND window, Edit& e, WPARAM key) {
  // GetKeyState is negative while a key is down. With Shift held, the anchor stays put and the
  // move extends the selection.
  bool shift = GetKeyState(VK_SHIFT) < 0;
  size_t caret = e.caret;
  switch (key) {
    case VK_LEFT:
      caret = caret > 0 ? caret - 1 : 0;
      break;
    case VK_RIGHT:
      caret = std::min(caret + 1, e.text.size());
      break;
    case VK_HOME:
      caret = 0;
      break;
    case VK_END:
      caret = e.text.size();
      break;
    case VK_DELETE:
      if (e.style & ES_READONLY) return;
      // With no selection, Delete selects the one character after the caret and removes it. At the
      // end of the text it does nothing.
      if (Sel_Low(e) == Sel_High(e)) {
        if (e.caret >= e.text.size()) return;
        e.anchor = e.caret + 1;
      }
      if (Replace_Selection(window, e, "")) Notify(window, EN_CHANGE);
      return;
    default:
      return;
  }
  e.caret = caret;
  if (!shift) e.anchor = caret;
  InvalidateRect(window, nullptr, FALSE);
}

void Character(HWND window, Edit& e, WPARAM ch) {
  if (e.style & ES_READONLY) return;
  if (ch == '\b') {
    if (Sel_Low(e) == Sel_High(e)) {
      if (e.caret == 0) return;
      // In the same way, Backspace selects the character before the caret and removes it.
      e.anchor = e.caret - 1;
    }
    if (Replace_Selection(window, e, "")) Notify(window, EN_CHANGE);
    return;
  }
  // Only characters from 0x20 to 0xFF are inserted, each stored as one byte.
  if (ch < 0x20 || ch > 0xFF) return;  // control characters insert nothing
  if ((e.style & ES_NUMBER) && (ch < '0' || ch > '9')) return;
  std::string insert(1, static_cast<char>(ch));
  // EN_CHANGE is sent only if the text differs. Replace_Selection may drop the character when it
  // does not fit, leaving the text unchanged.
  std::string before = e.text;
  Replace_Selection(window, e, insert);
  if (e.text != before) Notify(window, EN_CHANGE);
}

LRESULT Edit_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The state is created on the first message that carries the handle, from the creation style and
  // initial text. Returning TRUE lets creation go on.
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    Edit& e = edits[window];
    e.style = static_cast<DWORD>(cs->style);
    if (cs->lpszName) e.text = cs->lpszName;
    return TRUE;
  }
  auto it = edits.find(window);
  // Messages for windows without state in `edits` go to the default procedure.
  if (it == edits.end()) return DefWindowProcA(window, message, wparam, lparam);
  Edit& e = it->second;
  switch (message) {
    case WM_NCDESTROY:
      edits.erase(window);
      return 0;
    case WM_SETTEXT:
      // Replaces the whole text without the limit or width check, moves caret and anchor to the
      // start, and always sends EN_CHANGE.
      e.text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
      e.anchor = e.caret = 0;
      InvalidateRect(window, nullptr, FALSE);
      Notify(window, EN_CHANGE);
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(lparam);
      if (!out || wparam == 0) return 0;
      // Copies at most wparam - 1 bytes plus a NUL and returns the number of bytes copied.
      size_t n = std::min(e.text.size(), static_cast<size_t>(wparam) - 1);
      e.text.copy(out, n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(e.text.size());
    case WM_SETFONT:
      e.font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam)) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(e.font);
    case EM_SETSEL: {
      // Both ends are read as signed ints, so 0xFFFFFFFF becomes -1. A start of -1 removes the
      // selection and keeps the caret. An end of -1 selects up to the end, so (0, -1) selects
      // everything. Ends past the text are clamped to its length.
      auto start = static_cast<intptr_t>(static_cast<int>(wparam));
      auto end = static_cast<intptr_t>(static_cast<int>(lparam));
      if (start < 0) {
        e.anchor = e.caret;  // -1: no selection
      } else {
        size_t length = e.text.size();
        e.anchor = std::min(static_cast<size_t>(start), length);
        e.caret = end < 0 ? length : std::min(static_cast<size_t>(end), length);
      }
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case EM_GETSEL:
      if (wparam) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(Sel_Low(e));
      if (lparam) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(Sel_High(e));
      // The return packs each end into 16 bits, so offsets above 0xFFFF are reported as 0xFFFF.
      // The pointer outputs carry the full values.
      return MAKELONG(std::min<size_t>(Sel_Low(e), 0xFFFF), std::min<size_t>(Sel_High(e), 0xFFFF));
    case EM_REPLACESEL:
      Replace_Selection(window, e, lparam ? reinterpret_cast<LPCSTR>(lparam) : "");
      Notify(window, EN_CHANGE);
      return 0;
    case EM_LIMITTEXT:
      // The current text is left as it is, and only later insertions are trimmed to the new limit.
      e.limit = wparam ? static_cast<size_t>(wparam) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(e.limit);
    case WM_SETFOCUS:
      e.focused = true;
      InvalidateRect(window, nullptr, FALSE);
      Notify(window, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e.focused = false;
      InvalidateRect(window, nullptr, FALSE);
      Notify(window, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      // A press takes the focus and puts the caret at the nearest boundary. With Shift, the anchor
      // stays to extend the selection. Capture keeps the moves coming while the mouse leaves the
      // field during a drag.
      if (GetFocus() != window) SetFocus(window);
      e.caret = Index_At(e, GET_X_LPARAM(lparam));
      if (!(wparam & MK_SHIFT)) e.anchor = e.caret;
      e.dragging = true;
      SetCapture(window);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      // The caret follows only while the left button is still down.
      if (e.dragging && (wparam & MK_LBUTTON)) {
        e.caret = Index_At(e, GET_X_LPARAM(lparam));
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e.dragging) {
        e.dragging = false;
        if (GetCapture() == window) ReleaseCapture();
      }
      return 0;
    case WM_KEYDOWN:
      Key_Down(window, e, wparam);
      return 0;
    case WM_CHAR:
      Character(window, e, wparam);
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 reports the background as erased. Paint fills the whole client area itself.
      return 1;  // painting covers the whole field
    case WM_PAINT:
      Paint(window, e);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

namespace platform {

bool Register_Edit_Class() {
  // Registers on the first call only and keeps the result, so a failure is not retried.
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Edit_Proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
    wc.lpszClassName = kEditClass;
    return RegisterClassExA(&wc) != 0;
  }();
  return registered;
}

}  // namespace platform
