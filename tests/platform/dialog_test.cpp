/*
 * Runs a modal dialog from an in-memory template under the headless backend and checks what the
 * dialog and its owner observe. An idle callback feeds input while the dialog is up: Escape, a
 * close request, a click and repaint on the owner, then a click inside the dialog. The dialog and
 * owner procedures record what they saw in globals, and the test compares those records after the
 * dialog returns. A second test checks the calls that must fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/win_dialog.h"
#include "platform/win_memory.h"
#include "platform/win_text.h"
#include "platform/win_user.h"

namespace {

// What the dialog procedure and the owner saw.
HWND dialog_window = nullptr;
// Filled at WM_INITDIALOG. With base units 8 x 16, a template of 215 x 97 dialog units gives 430 x
// 194 pixels.
RECT dialog_client{};
RECT dialog_frame{};
std::string dialog_title;
LPARAM init_param = 0;
std::vector<WPARAM> commands;
int owner_clicks = 0;
int owner_paints = 0;
// Starts true, so the expected false can only come from a paint made while the dialog disabled the
// owner.
bool owner_enabled_in_dialog = true;

INT_PTR Confirm_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      dialog_window = window;
      init_param = lparam;
      GetClientRect(window, &dialog_client);
      char title[64];
      GetWindowTextA(window, title, sizeof title);
      dialog_title = title;
      return 1;
    }
    case WM_COMMAND:
      commands.push_back(wparam);
      // Escape and the close box each arrive here as IDCANCEL, which the test expects twice.
      return 0;  // handles no command: Escape and the close box leave it up
    case WM_LBUTTONDOWN:
      GetWindowRect(window, &dialog_frame);
      // The frame is captured first because EndDialog destroys the window, so the placement can no
      // longer be read afterwards. The value 7 becomes DialogBoxIndirectParamA's result.
      EndDialog(window, 7);
      return 1;
    default:
      return 0;
  }
}

LRESULT Owner_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Stays zero if the modal loop keeps the click from the disabled owner.
  if (message == WM_LBUTTONDOWN) ++owner_clicks;
  if (message == WM_PAINT) {
    ++owner_paints;
    owner_enabled_in_dialog = IsWindowEnabled(window);
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The template the way the start-up warning builds it: in zeroed global
// memory, no controls, at (10, 10), 1720/8 x 1560/16 dialog units, title
// converted to UTF-16.
HGLOBAL Confirm_Template() {
  // The zeroed 1024 bytes leave the font and the rest of the title buffer as zeros.
  HGLOBAL memory = GlobalAlloc(GMEM_ZEROINIT, 1024);
  auto* t = static_cast<DLGTEMPLATE*>(GlobalLock(memory));
  LONG units = GetDialogBaseUnits();
  t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t->cdit = 0;
  t->x = 10;
  t->y = 10;
  // 1720 / 8 = 215 dialog units wide; 1560 / 16 = 97 high, since the division drops the half.
  t->cx = static_cast<short>(1720 / LOWORD(units));
  t->cy = static_cast<short>(1560 / HIWORD(units));
  WORD* p = reinterpret_cast<WORD*>(t + 1);
  *p++ = 0;  // no menu
  *p++ = 0;  // default dialog class
  // The title starts right after the class word and is limited to 50 UTF-16 units.
  MultiByteToWideChar(CP_ACP, 0, "Confirm", -1, reinterpret_cast<WCHAR*>(p), 50);
  GlobalUnlock(memory);
  return memory;
}

TEST(Dialog, ConfirmTemplateRunsModallyAndReturnsEndDialogValue) {
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Owner_Proc;
  wc.lpszClassName = "OwnerTest";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND owner = CreateWindowExA(0, "OwnerTest", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  owner_paints = 0;
  POINT owner_origin{0, 0};
  ClientToScreen(owner, &owner_origin);

  // While the dialog is up: Escape, the close box, a click and a repaint of
  // the owner, then a click inside the dialog.
  int step = 0;
  // The callback runs only while the dialog's loop is idle. Each call performs one step, and
  // returning false after the last step stops further input.
  platform::Headless_Set_Idle([&] {
    switch (step++) {
      case 0:
        platform::Headless_Tap(platform::Key::Escape);
        return true;
      case 1:
        PostMessageA(dialog_window, WM_CLOSE, 0, 0);
        return true;
      case 2:
        InvalidateRect(owner, nullptr, TRUE);
        platform::Headless_Pointer_Move(owner_origin.x + 380, owner_origin.y + 250);  // beside the dialog
        platform::Headless_Button(1, true);
        platform::Headless_Button(1, false);
        return true;
      case 3: {
        EXPECT_TRUE(IsWindow(dialog_window));  // still up after Escape and the close box
        POINT inside{100, 100};
        ClientToScreen(dialog_window, &inside);
        platform::Headless_Pointer_Move(inside.x, inside.y);
        platform::Headless_Button(1, true);
        platform::Headless_Button(1, false);
        return true;
      }
      default:
        return false;
    }
  });

  HGLOBAL memory = Confirm_Template();
  INT_PTR result = DialogBoxIndirectParamA(nullptr, static_cast<LPCDLGTEMPLATEA>(GlobalLock(memory)), owner,
                                           Confirm_Proc, 1234);
  GlobalUnlock(memory);
  GlobalFree(memory);
  // Cleared so later tests in this process do not inherit the step callback.
  platform::Headless_Set_Idle(nullptr);

  EXPECT_EQ(result, 7);
  EXPECT_EQ(init_param, 1234);
  EXPECT_EQ(dialog_title, "Confirm");
  EXPECT_EQ(dialog_client.right, 430);
  EXPECT_EQ(dialog_client.bottom, 194);
  // Placed 10 dialog units (20 pixels each way) from the owner's client origin.
  EXPECT_EQ(dialog_frame.left, owner_origin.x + 20);
  EXPECT_EQ(dialog_frame.top, owner_origin.y + 20);
  EXPECT_EQ(commands, (std::vector<WPARAM>{IDCANCEL, IDCANCEL}));
  EXPECT_EQ(owner_clicks, 0);
  EXPECT_GE(owner_paints, 1);
  EXPECT_FALSE(owner_enabled_in_dialog);
  // The owner is enabled again once the dialog has ended.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(dialog_window));
  DestroyWindow(owner);
}

TEST(Dialog, TemplatesWithControlsOrWithoutProcedureAreRefused) {
  HGLOBAL memory = Confirm_Template();
  auto* t = static_cast<DLGTEMPLATE*>(GlobalLock(memory));
  // A null procedure is refused with -1 before the control count is checked.
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t, nullptr, nullptr, 0), -1);
  t->cdit = 1;
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t, nullptr, Confirm_Proc, 0), -1);
  GlobalUnlock(memory);
  GlobalFree(memory);
  // A handle that names no dialog makes EndDialog return false.
  EXPECT_FALSE(EndDialog(reinterpret_cast<HWND>(0x42), 1));
}

}  // namespace
