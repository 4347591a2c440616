// Message boxes.
//
// On a display the box is one of the layer's own windows, drawn with its
// raster and fonts: the icon, the text wrapped to fit, and the buttons in a
// strip at the bottom. The first button has the focus; Enter or Space
// presses the focused button, Tab and the arrow keys move the focus, and
// Escape or the close box give the box's way out (Cancel, No, or OK on a box
// with only OK). A click presses a button when the button is let go over it.
#include "platform/win_msgbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "platform/dialog_parts.h"
#include "platform/platform.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "platform/window_internal.h"

namespace platform {
namespace {

// Guards the answerer, the queued answers, the record of boxes and the display switch below.
// Run_Box holds it only while it adds its record, not while the box is up.
std::mutex box_mutex;
// When set, it answers every box, ahead of any queued answer, and the box is recorded but not
// shown.
std::function<int(const MessageBoxRecord&)> custom_answerer;
// Answers added by QueueMessageBoxAnswer, taken one per box from the front while no answerer is
// set.
std::deque<int> scripted_answers;
// One record per box that was answered without a display or shown on one, oldest first.
std::vector<MessageBoxRecord> shown_boxes;
// Set by Set_Message_Box_Display; when true, a box with nothing scripted is drawn even when the
// backend is not Sdl.
bool display_boxes = false;

// Registered once, on the first call of Run_Box.
constexpr const char* kBoxClass = "Brantholme.MessageBox";
// Pixel sizes of the layout: outer margin, icon side, widest text line, button height, least
// button width, and the gap around buttons.
constexpr int kMargin = 14, kIcon = 32, kTextWidth = 460, kButtonHeight = 26, kButtonWidth = 84, kGap = 8;

// The low four bits of a box type pick its set of buttons.
UINT Kind(UINT type) { return type & 0xF; }

// The answer of Escape and the close box.
int Way_Out(UINT type) {
  // A kind other than Yes/No or OK/Cancel falls to OK, matching the single OK button Buttons_Of
  // gives it.
  switch (Kind(type)) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

// The buttons left to right, with empty places; Run_Box's layout fills the places in.
std::vector<Message_Box_Button> Buttons_Of(UINT type) {
  switch (Kind(type)) {
    case MB_YESNO: return {{IDYES, "Yes", {}}, {IDNO, "No", {}}};
    case MB_OKCANCEL: return {{IDOK, "OK", {}}, {IDCANCEL, "Cancel", {}}};
    default: return {{IDOK, "OK", {}}};
  }
}

// The text in lines no wider than `width`: at its line ends, then between
// words, and inside a word that is wider on its own.
std::vector<std::string> Wrap(const std::string& text, HFONT font, int width) {
  // Each paragraph, split at '\n', is wrapped on its own, so line ends in the text always start a
  // new line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A trailing '\r' is dropped so text with CRLF line ends wraps like text with LF.
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    std::string line;
    size_t i = 0;
    // The `<=` lets the last word, which ends at the paragraph's end, take a turn too. For "a b"
    // the words are "a" (space at 1) then "b" (space taken as the size, 3), and i becomes 4 to end
    // the loop. An empty paragraph still yields one empty line, so blank lines in the text are
    // kept.
    while (i <= paragraph.size()) {
      size_t space = paragraph.find(' ', i);
      if (space == std::string::npos) space = paragraph.size();
      std::string word = paragraph.substr(i, space - i);
      std::string tried = line.empty() ? word : line + " " + word;
      // The word joins the current line when the joined text fits; otherwise the line is closed
      // and the word starts the next one.
      if (detail::Text_Width(font, tried) <= width) {
        line = tried;
      } else {
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // A word wider than a line is cut where it has to be.
        while (detail::Text_Width(font, word) > width && word.size() > 1) {
          // The longest prefix that fits is found by trimming one character at a time from size -
          // 1, but never below one character, so each cut removes something and the loop ends.
          // What is left of the word, fitting now, starts the next line.
          size_t fit = word.size() - 1;
          while (fit > 1 && detail::Text_Width(font, word.substr(0, fit)) > width) --fit;
          lines.push_back(word.substr(0, fit));
          word.erase(0, fit);
        }
        line = word;
      }
      i = space + 1;
    }
    // The last line of each paragraph is kept even when empty.
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The state of one box while it is up; it lives on Run_Box's stack, and Box_Proc reaches it
// through boxes.
struct Box {
  MessageBoxRecord record;
  std::vector<std::string> lines;
  int line_height = 0;
  // Rectangle of the text lines in client coordinates; Paint draws line i at text.top + i *
  // line_height.
  RECT text{};
  RECT icon{};
  // Height of the body, where the button strip starts.
  int strip_top = 0;
  // Index into record.buttons of the focused button; Enter and Space answer with it.
  int focus = 0;
  int pressed = -1;       // the button held down with the pointer
  // True while the pointer is over the held button; the button is drawn down only when this and
  // pressed both say so.
  bool pressed_over = false;
  // 0 until a button, a key or the close box gives the answer; Run_Box's loop ends on any nonzero
  // value, and the IDOK-style answers are all nonzero.
  int answer = 0;
};

// Window to box, bound at WM_NCCREATE and unbound at WM_NCDESTROY.
std::map<HWND, Box*> boxes;
// The box whose window CreateWindowExA is making; it is set only across that call so that Box_Proc
// can bind the window when WM_NCCREATE comes.
Box* creating = nullptr;

Box* Box_Of(HWND window) {
  auto it = boxes.find(window);
  return it == boxes.end() ? nullptr : it->second;
}

// Index of the button whose place holds the point, or -1 over no button.
int Button_At(const Box& box, int x, int y) {
  for (size_t i = 0; i < box.record.buttons.size(); ++i)
    if (detail::Inside(box.record.buttons[i].place, x, y)) return static_cast<int>(i);
  return -1;
}

void Draw_Icon(HDC dc, const Box& box) {
  // The next four bits hold the icon; with none, nothing is drawn and Run_Box leaves no room for
  // it.
  UINT icon = box.record.type & 0xF0;
  if (!icon) return;
  const RECT& r = box.icon;
  // Error is red, warning yellow, anything else blue; error, question and information get a disc,
  // warning a triangle.
  COLORREF fill = icon == MB_ICONERROR ? RGB(200, 40, 40) : icon == MB_ICONWARNING ? RGB(240, 190, 0) : RGB(30, 100, 200);
  const char* mark = icon == MB_ICONERROR ? "X" : icon == MB_ICONWARNING ? "!" : icon == MB_ICONQUESTION ? "?" : "i";
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  // The null pen fills the shape without an outline.
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
  // For the 32-pixel icon square the radius is 16.
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, radius = (r.right - r.left) / 2;
  if (icon == MB_ICONWARNING) {
    const POINT triangle[3] = {{cx, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    Polygon(dc, triangle, 3);
  } else {
    // A disc: a polygon of 32 corners.
    POINT disc[32];
    for (int i = 0; i < 32; ++i) {
      // Each corner is 2π/32 further around, so the 32 corners close the circle.
      const double angle = i * (2 * M_PI / 32);
      disc[i] = POINT{cx + static_cast<LONG>(std::lround(radius * std::cos(angle))),
                      cy + static_cast<LONG>(std::lround(radius * std::sin(angle)))};
    }
    Polygon(dc, disc, 32);
  }
  // The old pen and brush go back before the brush is deleted, since a GDI object still selected
  // into a DC cannot be deleted.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(brush);
  // Made once and kept for the whole run, shared by every box.
  static const HFONT mark_font = CreateFontA(22, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old_font = SelectObject(dc, mark_font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, icon == MB_ICONWARNING ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // On the triangle the mark is centred 6 pixels lower, in the wider part of the shape.
  RECT mark_place{r.left, r.top + (icon == MB_ICONWARNING ? 6 : 0), r.right, r.bottom};
  DrawTextA(dc, mark, -1, &mark_place, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  SelectObject(dc, old_font);
}

void Paint(HWND window, const Box& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (!dc) return;
  RECT c{};
  GetClientRect(window, &c);
  // The body above strip_top is painted in the window colour, and the strip below it in the
  // button-face colour.
  RECT body{0, 0, c.right, box.strip_top}, strip{0, box.strip_top, c.right, c.bottom};
  FillRect(dc, &body, GetSysColorBrush(COLOR_WINDOW));
  FillRect(dc, &strip, GetSysColorBrush(COLOR_BTNFACE));
  Draw_Icon(dc, box);
  HGDIOBJ old = SelectObject(dc, detail::Dialog_Font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  for (size_t i = 0; i < box.lines.size(); ++i) {
    // Each line gets its own single-line rectangle, line_height apart, so Wrap's lines are drawn
    // as they are, with no further wrapping.
    RECT line{box.text.left, box.text.top + static_cast<LONG>(i) * box.line_height, box.text.right,
              box.text.top + static_cast<LONG>(i + 1) * box.line_height};
    DrawTextA(dc, box.lines[i].c_str(), static_cast<int>(box.lines[i].size()), &line, DT_SINGLELINE | DT_NOPREFIX);
  }
  SelectObject(dc, old);
  for (size_t i = 0; i < box.record.buttons.size(); ++i) {
    const Message_Box_Button& b = box.record.buttons[i];
    detail::Draw_Push_Button(dc, b.place, b.label.c_str(),
                             box.pressed == static_cast<int>(i) && box.pressed_over, box.focus == static_cast<int>(i));
  }
  EndPaint(window, &ps);
}

// Setting answer is all it takes: Run_Box's modal loop tests it and ends.
void Answer(Box& box, int answer) { box.answer = answer; }

void Move_Focus(HWND window, Box& box, int step) {
  const int n = static_cast<int>(box.record.buttons.size());
  // The double modulo keeps a negative step in range: with two buttons, focus 0 and step -1 give
  // ((-1 % 2) + 2) % 2 = 1.
  box.focus = ((box.focus + step) % n + n) % n;
  InvalidateRect(window, nullptr, FALSE);
}

LRESULT Box_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Binding comes before the lookup so that WM_NCCREATE itself reaches the box; the erase also
  // comes first, so WM_NCDESTROY goes to DefWindowProcA.
  if (message == WM_NCCREATE && creating) boxes[window] = creating;
  if (message == WM_NCDESTROY) boxes.erase(window);
  Box* box = Box_Of(window);
  // Windows not yet bound, or already unbound, get only default handling.
  if (!box) return DefWindowProcA(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      Paint(window, *box);
      return 0;
    // A press on no button is ignored. A press on a button also gives it the focus and captures
    // the pointer, so its release arrives even outside the window.
    case WM_LBUTTONDOWN: {
      const int hit = Button_At(*box, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      if (hit < 0) return 0;
      box->pressed = box->focus = hit;
      box->pressed_over = true;
      SetCapture(window);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case WM_MOUSEMOVE:
      // The button is redrawn only when the pointer crosses its edge, not on every move.
      if (box->pressed >= 0) {
        const bool over = Button_At(*box, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)) == box->pressed;
        if (over != box->pressed_over) InvalidateRect(window, nullptr, FALSE);
        box->pressed_over = over;
      }
      return 0;
    case WM_LBUTTONUP: {
      const int held = box->pressed;
      box->pressed = -1;
      ReleaseCapture();
      InvalidateRect(window, nullptr, FALSE);
      // Only a release over the same button that was pressed answers; a release anywhere else just
      // drops the press.
      if (held >= 0 && Button_At(*box, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)) == held)
        Answer(*box, box->record.buttons[static_cast<size_t>(held)].id);
      return 0;
    }
    case WM_KEYDOWN:
      switch (wparam) {
        case VK_RETURN:
        case VK_SPACE:
          Answer(*box, box->record.buttons[static_cast<size_t>(box->focus)].id);
          break;
        case VK_ESCAPE:
          Answer(*box, Way_Out(box->record.type));
          break;
        case VK_TAB:
          // GetKeyState is negative while Shift is down, and Shift+Tab moves the focus back.
          Move_Focus(window, *box, GetKeyState(VK_SHIFT) < 0 ? -1 : 1);
          break;
        case VK_LEFT:
        case VK_UP:
          Move_Focus(window, *box, -1);
          break;
        case VK_RIGHT:
        case VK_DOWN:
          Move_Focus(window, *box, 1);
          break;
        default:
          break;
      }
      return 0;
    // The close box only sets the answer; the window is destroyed by Run_Box after its loop.
    case WM_CLOSE:
      Answer(*box, Way_Out(box->record.type));
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

// Follows parent links, at most 64 of them, to the first window without WS_CHILD. Null, an unknown
// window or a longer chain gives null, and the box is then centred on the screen.
HWND Top_Level_Of(HWND window) {
  for (int depth = 0; window && depth < 64; ++depth) {
    detail::Window* w = detail::Find_Window(window);
    if (!w) return nullptr;
    if (!(w->style & WS_CHILD)) return window;
    window = w->parent;
  }
  return nullptr;
}

// Shows the box on the display and waits for its answer.
int Run_Box(MessageBoxRecord record) {
  // Registered on the first call only. If registration fails, that is kept, and every later box is
  // answered with its way out without being shown.
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Box_Proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kBoxClass;
    return RegisterClassExA(&wc) != 0;
  }();
  const int way_out = Way_Out(record.type);
  if (!registered) return way_out;

  Box box;
  box.record = std::move(record);
  // The buttons come from the type alone, replacing any the record held.
  box.record.buttons = Buttons_Of(box.record.type);
  // The layout: icon and text over the strip of buttons, right-aligned.
  HFONT font = detail::Dialog_Font();
  // A screen DC is borrowed only to read the height of the dialog font.
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(screen, &tm);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  box.line_height = tm.tmHeight;
  box.lines = Wrap(box.record.text, font, kTextWidth);
  int text_width = 0;
  for (const std::string& line : box.lines) text_width = std::max(text_width, detail::Text_Width(font, line));
  const bool icon = (box.record.type & 0xF0) != 0;
  // With an icon the text starts after it and another margin, 14 + 32 + 14 = 60; without one it
  // starts at 14.
  const int text_left = kMargin + (icon ? kIcon + kMargin : 0);
  const int text_height = box.line_height * static_cast<int>(box.lines.size());
  // The taller of icon and text, plus a margin above and below: two 16-pixel lines with an icon
  // give max(32, 32) + 28 = 60.
  const int body = std::max(icon ? kIcon : 0, text_height) + 2 * kMargin;
  int buttons_width = 0;
  for (Message_Box_Button& b : box.record.buttons) {
    // For now place.right holds the button's width: its label width plus 24, but at least 84.
    b.place.right = std::max(kButtonWidth, detail::Text_Width(font, b.label) + 24);
    buttons_width += b.place.right + kGap;
  }
  // A single OK button needs 92 - 8 + 28 = 112, so with short text the 240 minimum decides the
  // width.
  const int width = std::max({text_left + text_width + kMargin, buttons_width - kGap + 2 * kMargin, 240});
  // The height is the body, one button with a gap above and below it, and 4 more pixels.
  const int height = body + kButtonHeight + 2 * kGap + 4;
  box.strip_top = body;
  box.icon = RECT{kMargin, kMargin, kMargin + kIcon, kMargin + kIcon};
  // Text shorter than the icon is centred on it: one 16-pixel line starts at 14 + (32 - 16) / 2 =
  // 22.
  const int text_top = kMargin + std::max(0, (icon ? kIcon : 0) - text_height) / 2;
  box.text = RECT{text_left, text_top, width - kMargin, text_top + text_height};
  int right = width - kMargin;
  // Laid out from the right margin leftwards, in reverse, so the buttons keep their left-to-right
  // order and the last one ends at the margin.
  for (auto it = box.record.buttons.rbegin(); it != box.record.buttons.rend(); ++it) {
    const int w = it->place.right;
    it->place = RECT{right - w, body + kGap + 2, right, body + kGap + 2 + kButtonHeight};
    right -= w + kGap;
  }

  // Centred over the owner's window, else on the screen; wholly on the screen.
  HWND owner = Top_Level_Of(box.record.owner);
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &over);
  creating = &box;
  // Only a null caption becomes "Error"; an empty caption that was given is kept as it is.
  const std::string caption = box.record.caption_given ? box.record.caption : "Error";
  HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, kBoxClass, caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                0, 0, width, height, owner, nullptr, nullptr, nullptr);
  creating = nullptr;
  if (!window) return way_out;
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const int outer_width = (outer.right - outer.left) + width - client.right;
  const int outer_height = (outer.bottom - outer.top) + height - client.bottom;
  int x = (over.left + over.right - outer_width) / 2, y = (over.top + over.bottom - outer_height) / 2;
  // The centred position is clamped so the whole frame stays on the screen; a frame larger than
  // the screen goes to 0.
  x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - outer_width));
  y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - outer_height));
  MoveWindow(window, x, y, outer_width, outer_height, FALSE);

  box.record.window = window;
  {
    std::lock_guard<std::mutex> lock(box_mutex);
    // The copy carries the window handle, so a reader of ShownMessageBoxes can find the window
    // while the box is up.
    shown_boxes.push_back(box.record);
  }
  // The loop also ends if the window is destroyed elsewhere, and then the answer is the way out.
  const bool answered = Run_Modal_Window(window, owner, [&] { return box.answer != 0 || !IsWindow(window); });
  if (IsWindow(window)) DestroyWindow(window);
  return answered && box.answer != 0 ? box.answer : way_out;
}

// A scripted or computed answer, when the box is not shown.
bool Headless_Answer(const MessageBoxRecord& box, bool on_display, int* answer) {
  std::lock_guard<std::mutex> lock(box_mutex);
  if (custom_answerer) {
    shown_boxes.push_back(box);
    *answer = custom_answerer(box);
    return true;
  }
  if (!scripted_answers.empty()) {
    shown_boxes.push_back(box);
    *answer = scripted_answers.front();
    scripted_answers.pop_front();
    return true;
  }
  if (on_display) return false;
  shown_boxes.push_back(box);
  *answer = Kind(box.type) == MB_YESNO ? IDNO : IDOK;
  return true;
}

}  // namespace

// An empty function turns the answerer off, since Headless_Answer tests it for emptiness.
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRecord&)> answerer) {
  std::lock_guard<std::mutex> lock(box_mutex);
  custom_answerer = std::move(answerer);
}

// Queued behind earlier answers, and left unused while an answerer is set.
void QueueMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(box_mutex);
  scripted_answers.push_back(answer);
}

const std::vector<MessageBoxRecord>& ShownMessageBoxes() { return shown_boxes; }

// Copies the newest record; returns false when there is none or box is null.
bool Last_Message_Box(MessageBoxRecord* box) {
  std::lock_guard<std::mutex> lock(box_mutex);
  if (shown_boxes.empty() || !box) return false;
  *box = shown_boxes.back();
  return true;
}

// Clears the record and the queued answers, but keeps the answerer and the display switch.
void ClearShownMessageBoxes() {
  std::lock_guard<std::mutex> lock(box_mutex);
  shown_boxes.clear();
  scripted_answers.clear();
}

void Set_Message_Box_Display(bool display) {
  std::lock_guard<std::mutex> lock(box_mutex);
  display_boxes = display;
}

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace platform;
  MessageBoxRecord box;
  box.owner = owner;
  // A null text is shown as empty, while caption_given tells a null caption from an empty one so
  // that Run_Box can title it.
  box.text = text ? text : "";
  box.caption = caption ? caption : "";
  box.caption_given = caption != nullptr;
  box.type = type;
  bool on_display;
  {
    std::lock_guard<std::mutex> lock(box_mutex);
    // The Sdl backend always counts as a display.
    on_display = display_boxes || Platform_Backend() == Backend_Kind::Sdl;
  }
  int answer = 0;
  if (Headless_Answer(box, on_display, &answer)) return answer;
  // While the program closes on the desktop's request no box is shown: its
  // text goes to standard error.
  if (detail::Close_Requested()) {
    std::fprintf(stderr, "%s\n", box.text.c_str());
    return Way_Out(type);
  }
  // Reached only on a display with nothing scripted and no close requested.
  return Run_Box(std::move(box));
}
