/*
 * Runs modal dialogs from in-memory templates that have no controls. DialogBoxIndirectParamA takes
 * only the caption from the template and creates a window of its own registered class. It then
 * runs a modal loop until EndDialog marks the dialog as ended. Each dialog window's state lives in
 * the `dialogs` map, keyed by handle, and is erased on WM_NCDESTROY. `creating` hands that state
 * to the window procedure while CreateWindowExA runs, before the caller has the handle.
 * Dialog_Window_Proc offers every message to the caller's procedure first, then falls back to
 * close and keyboard defaults.
 */
#include <map>
#include <string>

#include "platform/win_dialog.h"
#include "platform/win_text.h"
#include "platform/win_user.h"

namespace {

// Fixed base units: a template cx is in quarters of kBaseUnitX and a cy in eighths of kBaseUnitY.
// For example, cx 100 gives 100*8/4 = 200 pixels and cy 50 gives 50*16/8 = 100 pixels.
constexpr int kBaseUnitX = 8;
constexpr int kBaseUnitY = 16;
constexpr const char* kDialogClass = "#32770";

struct Dialog {
  DLGPROC procedure = nullptr;
  bool ended = false;
  INT_PTR result = 0;
};

// One entry per live dialog window; EndDialog and the modal loop's end test both look the window
// up here.
std::map<HWND, Dialog> dialogs;
Dialog* creating = nullptr;  // the dialog whose window is being created

// Skips a menu or class field of a template: 0, 0xFFFF and an ordinal, or a
// NUL-ended UTF-16 text.
const WORD* Skip_Field(const WORD* p) {
  // A 0 means no field, one WORD. 0xFFFF is followed by a one-WORD ordinal, so two WORDs are
  // skipped. Otherwise the text and its NUL are passed over.
  if (*p == 0) return p + 1;
  if (*p == 0xFFFF) return p + 2;
  while (*p) ++p;
  return p + 1;
}

// A nonzero return from the caller's procedure counts as handled. A window that is not in the map,
// such as one created with this class but not through DialogBoxIndirectParamA, is never handled
// here.
INT_PTR Call(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  auto it = dialogs.find(window);
  *handled = false;
  if (it == dialogs.end() || !it->second.procedure) return 0;
  INT_PTR result = it->second.procedure(window, message, wparam, lparam);
  *handled = result != 0;
  return result;
}

LRESULT Dialog_Window_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message that carries the new handle, so the state is copied into the
  // map here, and the procedure already sees this message through Call.
  if (message == WM_NCCREATE && creating) {
    dialogs[window] = *creating;
  }
  bool handled = false;
  INT_PTR result = Call(window, message, wparam, lparam, &handled);
  // The entry is erased only after the procedure has seen WM_NCDESTROY, and the default handling
  // always runs for it.
  if (message == WM_NCDESTROY) {
    dialogs.erase(window);
    return DefWindowProcA(window, message, wparam, lparam);
  }
  // A handled WM_NCCREATE returns TRUE so that creation goes on. The two colour messages pass the
  // procedure's brush through. Any other handled message returns 0.
  if (handled) return message == WM_NCCREATE ? TRUE : (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC) ? result : 0;
  switch (message) {
    // The close box, Escape and Enter turn into IDCANCEL and IDOK commands, so the caller's
    // WM_COMMAND handling decides whether to call EndDialog.
    case WM_CLOSE:
      SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
        return 0;
      }
      if (wparam == VK_RETURN) {
        SendMessageA(window, WM_COMMAND, IDOK, 0);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Registers at most once. A failed registration leaves `registered` false, so the next call tries
// again.
bool Register_Dialog_Class() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Dialog_Window_Proc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kDialogClass;
  registered = RegisterClassExA(&wc) != 0;
  return registered;
}

}  // namespace

LONG GetDialogBaseUnits() { return MAKELONG(kBaseUnitX, kBaseUnitY); }

// Only marks the dialog as ended and stores the result. The window stays until the modal loop sees
// `ended` and DialogBoxIndirectParamA destroys it. Returns FALSE for a window that is not a
// running dialog.
BOOL EndDialog(HWND window, INT_PTR result) {
  auto it = dialogs.find(window);
  if (it == dialogs.end()) return FALSE;
  it->second.ended = true;
  it->second.result = result;
  return TRUE;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC procedure,
                                LPARAM init_param) {
  // Returns -1 when the template or procedure is missing, when the class cannot be registered, or
  // when the template lists any controls.
  if (!dialog_template || !procedure || !Register_Dialog_Class()) return -1;
  if (dialog_template->cdit != 0) return -1;  // controls from templates are not offered
  const WORD* p = reinterpret_cast<const WORD*>(dialog_template + 1);
  p = Skip_Field(p);  // menu
  p = Skip_Field(p);  // class: the default dialog class serves every template
  std::u16string title;
  // The caption follows the class field as NUL-ended UTF-16. It is converted to UTF-8 for the A
  // call.
  for (; *p; ++p) title += static_cast<char16_t>(*p);
  std::string title_text = platform::Utf16ToUtf8(title.c_str());

  // Client area and position in pixels; the position is relative to the
  // owner's client area unless DS_ABSALIGN puts it on the screen.
  int client_width = dialog_template->cx * kBaseUnitX / 4;
  int client_height = dialog_template->cy * kBaseUnitY / 8;
  POINT origin{dialog_template->x * kBaseUnitX / 4, dialog_template->y * kBaseUnitY / 8};
  // With an owner and without DS_ABSALIGN, the template position counts from the owner's client
  // origin and is turned into screen coordinates here.
  if (owner && !(dialog_template->style & DS_ABSALIGN)) ClientToScreen(owner, &origin);

  Dialog state;
  state.procedure = procedure;
  // `state` lives on this stack frame and is copied by the window procedure on WM_NCCREATE.
  // `creating` is cleared right after creation so that later windows of the class are not taken
  // for dialogs.
  creating = &state;
  // WS_VISIBLE is removed, so the window is created hidden, even when the template asks for it to
  // be visible.
  DWORD style = dialog_template->style & ~WS_VISIBLE;
  HWND window = CreateWindowExA(dialog_template->dwExtendedStyle, kDialogClass, title_text.c_str(), style, origin.x,
                                origin.y, client_width, client_height, owner, nullptr, instance, nullptr);
  creating = nullptr;
  if (!window) return -1;
  // Grow the frame so that the client area has the template's size.
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  // Adds the frame's extra size to the wanted client size. For example, an outer width of 210 with
  // a client of 190 and a wanted 200 gives 210 + 200 - 190 = 220.
  MoveWindow(window, origin.x, origin.y, (outer.right - outer.left) + client_width - client.right,
             (outer.bottom - outer.top) + client_height - client.bottom, FALSE);

  // The procedure may end or destroy the dialog during WM_INITDIALOG, which is why IsWindow is
  // checked before the loop and again before DestroyWindow.
  SendMessageA(window, WM_INITDIALOG, 0, init_param);
  INT_PTR result = -1;
  if (IsWindow(window)) {
    platform::Run_Modal_Window(window, owner, [&] {
      auto it = dialogs.find(window);
      // The loop stops once the dialog has ended or its entry is gone, as happens after the window
      // has been destroyed.
      return it == dialogs.end() || it->second.ended;
    });
    auto it = dialogs.find(window);
    // A dialog that is destroyed without EndDialog returns -1.
    if (it != dialogs.end() && it->second.ended) result = it->second.result;
  }
  if (IsWindow(window)) DestroyWindow(window);
  return result;
}
