// Every test of this program starts from a quiet window layer, whatever ran
// before it: the windows a test left are destroyed, held keys and buttons are
// released, capture, confinement, lock keys, pointer and idle script are back
// at their start values and the queue is empty.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/headless.h"
#include "platform/input_internal.h"
#include "platform/keys.h"
#include "platform/window_internal.h"

namespace {

void Quiet_Window_Layer() {
  using namespace platform;
  std::vector<HWND> windows = detail::All_Windows();
  std::reverse(windows.begin(), windows.end());
  for (HWND w : windows) {
    if (detail::Find_Window(w)) DestroyWindow(w);  // children go with their parents
  }
  ReleaseCapture();
  ClipCursor(nullptr);
  // With no window left, releases post nothing; the keypad keys are released
  // under both NumLock states, as each state names other virtual keys.
  for (bool num_lock : {false, true}) {
    detail::Set_Num_Lock(num_lock);
    for (int k = static_cast<int>(Key::A); k <= static_cast<int>(Key::RightAlt); ++k) {
      detail::Input_Key(static_cast<Key>(k), false);
    }
  }
  for (int button : {1, 2, 4}) detail::Input_Button(button, false);
  detail::Set_Num_Lock(true);
  detail::Set_Caps_Lock(false);
  detail::Pointer_Set(POINT{0, 0});
  Headless_Set_Idle(nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

class Isolation : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { Quiet_Window_Layer(); }
};

[[maybe_unused]] const bool isolation_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Isolation);
  return true;
}();

}  // namespace
