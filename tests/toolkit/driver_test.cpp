// The widgets driven as a window procedure drives them, with pointer, wheel
// and key input injected through the headless backend.
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "tools/checklist.h"
#include "tools/context.h"
#include "tools/input.h"
#include "tools/valuator.h"
#include "toolkit_fixture.h"

namespace {

using platform::Key;

const char* const kItems[] = {"red", "green", "blue", nullptr};

struct Panel {
  Valuator valuator;
  Button button;
  CheckList list;
  int clicks = 0;
  int list_clicks = 0;
};
Panel* panel = nullptr;

void Record_Pointer(HWND window, int x, int y) {
  Y_setup(window, nullptr, nullptr);
  Y_cursor(x, y);
  Y_release();
}

LRESULT Panel_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!panel) return toolkit_test::Plain_Proc(window, message, wparam, lparam);
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      Record_Pointer(window, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      const int mode = message == WM_LBUTTONDOWN ? 2 : (wparam & MK_LBUTTON) ? 1 : 0;
      if (panel->valuator.Select(mode) && Tools_Get_Mouse_Button(1)) {
        panel->valuator.value = panel->valuator.Read();
        panel->valuator.Adjust();
      }
      if (panel->button.Select(mode) && message == WM_LBUTTONDOWN) {
        panel->button.value = panel->button.value ? 0 : 1;
        panel->button.Draw();
        ++panel->clicks;
      }
      if (panel->list.Select(mode) && message == WM_LBUTTONDOWN) {
        const int64_t selection = panel->list.Read();
        if (selection >= 0) {
          panel->list.selection = selection;
          panel->list.Adjust();
          ++panel->list_clicks;
        }
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      Record_Pointer(window, 0, 0);
      if (panel->valuator.Select(4)) panel->valuator.Scroll(-GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA);
      return 0;
    case WM_KEYDOWN:
    case WM_CHAR: {
      const Tools_Key key = Tools_Get_Key(window, message, wparam, lparam);
      if (key == 0x825) panel->valuator.Scroll(1);   // Left
      if (key == 0x827) panel->valuator.Scroll(-1);  // Right
      return 0;
    }
    default: return toolkit_test::Plain_Proc(window, message, wparam, lparam);
  }
}

using toolkit_test::Pump;

// Screen point of a logical point of the 400 x 200 window at the screen's origin.
void Move_To(int x, int y) {
  platform::Headless_Pointer_Move(x, 199 - y);
  Pump();
}
void Press(bool down) {
  platform::Headless_Button(1, down);
  Pump();
}

TEST(Driver, PointerWheelAndKeysReachTheWidgets) {
  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Panel_Proc;
  wc.lpszClassName = "ToolkitPanel";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "ToolkitPanel", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr,
                                nullptr, nullptr);
  SetFocus(window);
  Pump();

  Panel p;
  Valuator& v = p.valuator;
  toolkit_test::Place(v, 10, 150, 300, 20, nullptr, TOOLS_DRAG);
  v.maximum = 100;
  v.Init(window);  // 300 - 6 - 32 + 2 = 264 positions: position i is i x 100 / 263
  Button& b = p.button;
  toolkit_test::Place(b, 10, 100, 100, 25, "Play");
  b.Init(window);
  CheckList& list = p.list;
  toolkit_test::Place(list, 10, 10, 300, 80, nullptr, CHECKLIST_SINGLE_COLUMN);
  list.item_height = 20;
  list.List = kItems;
  list.Init(window);
  panel = &p;
  v.Draw();
  b.Draw();
  list.Draw();

  // Press on the valuator, drag along it and past its end, release.
  Move_To(160, 160);
  Press(true);
  EXPECT_NEAR(v.value, 132 * 100.0 / 263, 1e-3);  // g = 160 - 16 - 10 - 3 = 131
  EXPECT_EQ(v.drag, 1);
  Move_To(250, 160);
  EXPECT_NEAR(v.value, 222 * 100.0 / 263, 1e-3);
  Move_To(380, 190);  // off the valuator: the drag still holds it
  EXPECT_NEAR(v.value, 100, 1e-3);
  Press(false);
  EXPECT_EQ(v.drag, 0);
  Move_To(200, 160);
  EXPECT_NEAR(v.value, 100, 1e-3);  // moving without the button changes nothing

  // The wheel away from the user raises the value by a fiftieth of the range.
  v.value = 40;
  platform::Headless_Wheel(1);
  Pump();
  EXPECT_FLOAT_EQ(v.value, 42);
  platform::Headless_Wheel(-3);
  Pump();
  EXPECT_FLOAT_EQ(v.value, 36);
  // The arrow keys step it too.
  platform::Headless_Tap(Key::Left);
  Pump();
  EXPECT_FLOAT_EQ(v.value, 34);
  platform::Headless_Tap(Key::Right);
  Pump();
  EXPECT_FLOAT_EQ(v.value, 36);

  // A click on the button toggles it; hovering highlights it once.
  Move_To(60, 112);
  EXPECT_EQ(b.hover, 1);
  Press(true);
  Press(false);
  EXPECT_EQ(p.clicks, 1);
  EXPECT_EQ(b.value, 1);
  Press(true);
  Press(false);
  EXPECT_EQ(b.value, 0);
  Move_To(200, 112);
  EXPECT_EQ(b.hover, 2);

  // A click on the second item marks it, a second click clears it.
  Move_To(60, 10 + 3 + 2 + 20 + 20 - 20 + 10);  // rows at 55, 35, 15 (single column, centred)
  Press(true);
  Press(false);
  EXPECT_EQ(p.list_clicks, 1);
  EXPECT_EQ(list.selection, 2);
  EXPECT_EQ(list.check_boxes[1].value, 1);
  Press(true);
  Press(false);
  EXPECT_EQ(list.selection, 0);

  panel = nullptr;
  DestroyWindow(window);
  Pump();
}

}  // namespace
