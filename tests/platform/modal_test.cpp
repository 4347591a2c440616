#include <gtest/gtest.h>

#include <vector>

#include "platform/headless.h"
#include "platform/win_user.h"

namespace {

std::vector<std::pair<HWND, UINT>> handled;

LRESULT Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT || message == WM_LBUTTONDOWN || message == WM_CHAR || message == WM_TIMER) {
    handled.emplace_back(window, message);
  }
  return DefWindowProcA(window, message, wparam, lparam);  // validates paints
}

HWND Make(int x) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "Modal";
    registered = RegisterClassExA(&wc) != 0;
  }
  return CreateWindowExA(0, "Modal", "", WS_POPUP | WS_VISIBLE, x, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

TEST(ModalLoop, OthersPaintButGetNoInputAndQuitIsPostedAgain) {
  HWND owner = Make(0);
  HWND box = Make(200);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  handled.clear();

  int step = 0;
  platform::Headless_Set_Idle([&] {
    switch (step++) {
      case 0:
        InvalidateRect(owner, nullptr, TRUE);
        SetTimer(owner, 7, 20, nullptr);
        platform::Headless_Pointer_Move(50, 50);  // over the owner
        platform::Headless_Button(1, true);
        platform::Headless_Button(1, false);
        return true;
      case 1:
        return false;  // lets the clock run to the timer
      case 2:
        KillTimer(owner, 7);
        SetFocus(box);
        platform::Headless_Tap(platform::Key::Q);
        return true;
      case 3:
        PostQuitMessage(5);
        return true;
      default:
        return false;
    }
  });
  EXPECT_FALSE(platform::Modal_Loop(box, [] { return false; }));
  EXPECT_EQ(handled, (std::vector<std::pair<HWND, UINT>>{{owner, WM_PAINT}, {owner, WM_TIMER}, {box, WM_CHAR}}));
  // The outer loop sees the quit with its code.
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
}

TEST(ModalLoop, EndsWhenDone) {
  HWND box = Make(0);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  PostMessageA(box, WM_USER + 1, 0, 0);
  PostMessageA(box, WM_USER + 2, 0, 0);
  // Done once the first message has been dispatched: the second stays queued.
  EXPECT_TRUE(platform::Modal_Loop(box, [&] { return !PeekMessageA(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_NOREMOVE); }));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
}

}  // namespace
