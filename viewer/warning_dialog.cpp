/*
 * Builds and runs the modal start-up warning using the toolkit widgets instead of dialog controls.
 * Dialog_Warning writes an in-memory template that has a title and no controls. Proc_Warning lays
 * the widgets out on WM_INITDIALOG and WM_SIZE, fills the text, and widens the dialog if a line
 * does not fit. It draws the widgets on WM_PAINT and ends the dialog when a button is clicked. The
 * widgets are globals, so their text is cleared each time the dialog initialises.
 */
#include "viewer/warning_dialog.h"

#include <algorithm>

#include "platform/win_memory.h"
#include "platform/win_text.h"
#include "tools/context.h"

// The widgets release their fonts at exit: the drawing layer's tables first.
static const bool drawing_tables_first = GetStockObject(SYSTEM_FONT) != nullptr;

Box Box_Warning_Buttons;
Button Button_Quit;
Button Button_OK;
Box Box_Warning;
Text Text_Warning;

namespace {

void Place(Tools& t, int x, int y, int width, int height) {
  t.x = static_cast<int16_t>(x);
  t.y = static_cast<int16_t>(y);
  t.width = static_cast<int16_t>(width);
  t.height = static_cast<int16_t>(height);
}

void Bold_Face(Tools& t, int16_t size) {
  t.face = "Arial";
  t.weight = "bold";
  t.size = size;
}

// Widens the dialog, when the program's fonts make a warning line wider than
// the text area, so that every line shows whole.
void Fit_Warning_Text(HWND dialog, int W) {
  // There is nothing to measure until the text has stored lines and widths.
  if (!Text_Warning.lines || !Text_Warning.line_widths) return;
  int widest = 0;
  for (int i = 0; i < TEXT_LINES; ++i)
    if (Text_Warning.lines[i]) widest = std::max<int>(widest, Text_Warning.line_widths[i]);
  // The text starts 2 pixels inside the area, which lies inside the border.
  const int border = Text_Warning.border == 0 ? 3 : Text_Warning.border;
  // For example, a widest line of 300 with the default border of 3 needs 300+2+6+1+4+10 = 323, so
  // a 320-wide area makes the window grow by 3.
  const int needed = widest + 2 + 2 * border + 1 + 4 + 10;
  if (needed <= W) return;
  RECT frame{};
  GetWindowRect(dialog, &frame);
  // Grows the outer window by the shortfall while keeping its position and height. The client area
  // grows by the same amount, and the resulting WM_SIZE lays the widgets out again.
  MoveWindow(dialog, frame.left, frame.top, frame.right - frame.left + needed - W, frame.bottom - frame.top, TRUE);
}

void Record_Pointer(HWND dialog, LPARAM lparam) {
  Y_setup(dialog, nullptr, "Proc_Warning");
  // The short casts sign-extend the packed client coordinates, so positions left of or above the
  // client area stay negative.
  Y_cursor(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
  Y_release();
}

}  // namespace

void Layout_Warning(HWND dialog, int W, int H) {
  const int G = Tools_Gap, B = Tools_Button_Height;
  // Two buttons share the width left after three gaps and the 5-pixel margins, so the space after
  // the second button also equals G.
  const int bw = (W - 3 * G - 10) / 2;
  Box_Warning_Buttons.flags = 2;
  Place(Box_Warning_Buttons, 5, 5, W - 10, 2 * G + B);
  Box_Warning_Buttons.Init(dialog);
  Button_Quit.name = "Quit Brantholme";
  Bold_Face(Button_Quit, 13);
  Button_Quit.color = Tools_Color{200, 100, 100, 0};
  Place(Button_Quit, G + 5, G + 5, bw, B);
  Button_Quit.Init(dialog);
  Button_OK.name = "O.K.";
  Bold_Face(Button_OK, 13);
  Place(Button_OK, 2 * G + 5 + bw, G + 5, bw, B);
  Button_OK.Init(dialog);
  Box_Warning.name = "WARNING";
  Box_Warning.flags = 0x102;
  Bold_Face(Box_Warning, 22);
  Box_Warning.color = Tools_Color{200, 50, 50, 0};
  // The banner is pinned 55 pixels from the bottom. The text fills the space between the button
  // box and the banner, leaving a gap of G on each side.
  Place(Box_Warning, 5, H - 55, W - 10, 50);
  Box_Warning.Init(dialog);
  Bold_Face(Text_Warning, 14);
  const int bottom = 3 * G + B + 5;
  Place(Text_Warning, 5, bottom, W - 10, H - 55 - bottom - G);
  Text_Warning.Init(dialog);
}

INT_PTR Proc_Warning(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      RECT rc{};
      GetClientRect(dialog, &rc);
      Layout_Warning(dialog, rc.right, rc.bottom);
      // Clears the text first so that showing the dialog again does not repeat the lines.
      Text_Warning.Cleanup();
      Text_Warning.Write("\x02 Brantholme is designed for viewing images only");
      Text_Warning.Write("\x02 It is \xF1not\xF0 intended for use as a diagnostic tool");
      Text_Warning.Write("%s", "");
      // Runs after the writes, when the line widths are known.
      Fit_Warning_Text(dialog, rc.right);
      // Returning nonzero lets the system set the default focus.
      return 1;
    }
    case WM_SIZE:
      Layout_Warning(dialog, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint validate the update region first, so no further WM_PAINT is
      // queued; the widgets then draw themselves.
      BeginPaint(dialog, &ps);
      EndPaint(dialog, &ps);
      Box_Warning.Draw();
      Box_Warning_Buttons.Draw();
      Text_Warning.Draw();
      Button_Quit.Draw();
      Button_OK.Draw();
      return 1;
    }
    case WM_MOUSEMOVE:
      Record_Pointer(dialog, lparam);
      // The Select calls come after the pointer is recorded, so each widget sees this message's
      // position.
      Text_Warning.Select(0, 0, 0);
      Button_Quit.Select(0);
      Button_OK.Select(0);
      return 0;
    case WM_LBUTTONDOWN:
      Record_Pointer(dialog, lparam);
      // Quit is tested first. The dialog returns 0 for Quit and 1 for O.K.
      if (Button_Quit.Select(2)) EndDialog(dialog, 0);
      else if (Button_OK.Select(2)) EndDialog(dialog, 1);
      return 0;
    default:
      return 0;
  }
}

INT_PTR Dialog_Warning(HINSTANCE instance, HWND owner) {
  // The block is zero-filled, so the control count and the words after the title are zero.
  HGLOBAL memory = GlobalAlloc(GMEM_ZEROINIT, 1024);
  if (!memory) return -1;
  auto* t = static_cast<DLGTEMPLATE*>(GlobalLock(memory));
  const LONG units = GetDialogBaseUnits();
  t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t->x = 10;
  t->y = 10;
  // Divides fixed sizes by the base units; for example, a base width of 8 gives cx 215.
  t->cx = static_cast<short>(1720 / LOWORD(units));
  t->cy = static_cast<short>(1560 / HIWORD(units));
  WORD* p = reinterpret_cast<WORD*>(t + 1);
  *p++ = 0;  // no menu
  *p++ = 0;  // the default dialog class
  // The title follows the empty menu and class words as a wide string.
  MultiByteToWideChar(CP_ACP, 0, "Confirm", -1, reinterpret_cast<WCHAR*>(p), 50);
  // Returns only after EndDialog runs. The result is 0 or 1 from the buttons, while a failed
  // allocation has already returned -1.
  const INT_PTR result = DialogBoxIndirectParamA(instance, t, owner, Proc_Warning, 0);
  GlobalUnlock(memory);
  GlobalFree(memory);
  return result;
}
