#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"
#include "platform/window_internal.h"

namespace {

std::vector<std::pair<HWND, UINT>> handled;

LRESULT Modal_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT || message == WM_LBUTTONDOWN || message == WM_CHAR || message == WM_TIMER) {
    handled.emplace_back(window, message);
  }
  return DefWindowProcA(window, message, wparam, lparam);  // validates paints
}

HWND Make(int x) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = Modal_Proc;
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

// A thread that announced its post ends a waiting modal loop normally when it
// posts, however long it takes: the loop is not idle while the post is coming.
// Once nothing is coming, a loop left waiting with nothing to do ends as
// idle, with the quit posted again for the outer loop.
TEST(ModalLoop, WaitsForAPostAThreadAnnouncedThenEndsAsIdle) {
  HWND box = Make(0);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  platform::Headless_Set_Idle(nullptr);
  std::atomic<bool> posted{false};
  std::thread helper([&, coming = platform::Post_Coming()]() mutable {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    posted = true;
    PostMessageA(box, WM_USER + 3, 0, 0);
    coming.End();
  });
  // As the desktop chooser's reader does: the result is there, then the post
  // wakes the loop to see it.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::Modal_Loop(box, [&] { return posted.load(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  helper.join();
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

  // Nothing announced, nothing posted: the idle rule ends the loop.
  std::thread silent([coming = platform::Post_Coming()]() mutable { coming.End(); });
  silent.join();
  EXPECT_FALSE(platform::Modal_Loop(box, [] { return false; }));
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  DestroyWindow(box);
}

}  // namespace

namespace {

// While a modal window runs, a window that opens goes under it without the
// activation, and asking to activate another window activates the modal one.
TEST(ModalWindow, OtherWindowsStayUnderIt) {
  HWND owner = Make(0);
  HWND box = Make(200);
  HWND later = nullptr;
  bool checked = false;
  platform::Headless_Set_Idle([&] {
    if (checked) return false;
    checked = true;
    EXPECT_EQ(GetActiveWindow(), box);
    EXPECT_FALSE(IsWindowEnabled(owner));
    later = Make(400);
    EXPECT_EQ(GetActiveWindow(), box);
    std::vector<HWND> order = platform::detail::Windows_Top_Down();
    EXPECT_EQ(order.front(), box) << "the modal window is on top";
    SetActiveWindow(later);
    EXPECT_EQ(GetActiveWindow(), box);
    SetForegroundWindow(owner);
    EXPECT_EQ(GetActiveWindow(), box);
    EXPECT_EQ(platform::detail::Windows_Top_Down().front(), box);
    PostMessageA(box, WM_USER + 1, 0, 0);
    return true;
  });
  bool done = false;
  EXPECT_TRUE(platform::Run_Modal_Window(box, owner, [&] {
    MSG msg;
    done = done || (!PeekMessageA(&msg, box, WM_USER + 1, WM_USER + 1, PM_NOREMOVE) && checked);
    return done;
  }));
  platform::Headless_Set_Idle(nullptr);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_FALSE(IsWindowVisible(box)) << "the box is hidden before its owner comes back";
  // Without a modal window the activation goes where it is asked.
  SetActiveWindow(later);
  EXPECT_EQ(GetActiveWindow(), later);
}

int closes = 0;
LRESULT Main_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    ++closes;
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(3);
  return DefWindowProcA(window, message, wparam, lparam);
}

// The desktop's request to close (a signal) ends a running modal loop; once
// none runs the main window (the first without an owner) gets WM_CLOSE, and
// boxes asked for meanwhile are not shown.
TEST(ModalWindow, CloseRequestEndsTheModalLoopThenClosesTheMainWindow) {
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = Main_Proc;
    wc.lpszClassName = "MainWindow";
    return RegisterClassExA(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  closes = 0;
  HWND main = CreateWindowExA(0, "MainWindow", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND other = Make(300);
  HWND box = Make(200);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  platform::Headless_Set_Idle([&] {
    platform::detail::Request_Close();
    return true;
  });
  EXPECT_FALSE(platform::Run_Modal_Window(box, main, [] { return false; }));
  platform::Headless_Set_Idle(nullptr);
  EXPECT_EQ(closes, 0) << "not while the modal loop ran";
  platform::Set_Message_Box_Display(true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(main, "Save?", "c", MB_YESNO), IDNO);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Save?\n");
  platform::Set_Message_Box_Display(false);
  int code = -1;
  while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  code = static_cast<int>(msg.wParam);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(IsWindow(other));
  platform::Platform_Stop();  // forgets the request
  EXPECT_FALSE(platform::detail::Close_Requested());
}

}  // namespace
