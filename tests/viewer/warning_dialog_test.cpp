// The start-up warning dialog: its widgets and texts, the two buttons'
// results, and Escape leaving it up.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/headless.h"
#include "viewer/warning_dialog.h"
#include "viewer_fixture.h"

namespace {

// Runs the dialog while the idle script presses Escape and then clicks the
// middle of a button.
INT_PTR Run_And_Click(const Button& target, bool escape_first) {
  HWND owner = viewer_test::Open_Window(200, 100, "owner");
  int step = 0;
  platform::Headless_Set_Idle([&] {
    HWND dialog = GetActiveWindow();
    switch (step++) {
      case 0:
        if (escape_first) platform::Headless_Tap(platform::Key::Escape);
        return true;
      case 1: {
        RECT rc{};
        GetClientRect(dialog, &rc);
        POINT p{target.x + target.width / 2, rc.bottom - 1 - (target.y + target.height / 2)};
        ClientToScreen(dialog, &p);
        platform::Headless_Pointer_Move(p.x, p.y);
        platform::Headless_Button(1, true);
        platform::Headless_Button(1, false);
        return true;
      }
      default:
        return false;
    }
  });
  const INT_PTR result = Dialog_Warning(nullptr, owner);
  platform::Headless_Set_Idle(nullptr);
  DestroyWindow(owner);
  return result;
}

TEST(Warning_Dialog, QuitGivesZeroAndOkGivesOneAfterEscapeLeftItUp) {
  EXPECT_EQ(Run_And_Click(Button_Quit, false), 0);
  EXPECT_EQ(Run_And_Click(Button_OK, true), 1);
  // The dialog is 215 x 97 dialog units of 2 pixels, 430 x 194, made wider
  // when a line of the warning needs it: two buttons side by side under the
  // text, and every line whole in the text area.
  const int W = Box_Warning.width + 10;
  EXPECT_GE(W, 430);
  const int bw = (W - 3 * 6 - 10) / 2;
  EXPECT_EQ(Button_Quit.width, bw);
  EXPECT_EQ(Button_OK.x, 2 * 6 + 5 + bw);
  EXPECT_EQ(Box_Warning.y, 194 - 55);
  ASSERT_NE(Text_Warning.line_widths, nullptr);
  for (int i : {1, 2}) {
    EXPECT_GT(Text_Warning.line_widths[i], 200) << i;
    EXPECT_LE(Text_Warning.line_widths[i] + 2 + 2 * 3 + 1, Text_Warning.width) << i;
  }
  EXPECT_STREQ(Box_Warning.name, "WARNING");
  EXPECT_STREQ(Button_Quit.name, "Quit Brantholme");
  EXPECT_STREQ(Button_OK.name, "O.K.");
  ASSERT_NE(Text_Warning.lines, nullptr);
  EXPECT_STREQ(Text_Warning.lines[2], "\x02 Brantholme is designed for viewing images only");
  EXPECT_STREQ(Text_Warning.lines[1], "\x02 It is \xF1not\xF0 intended for use as a diagnostic tool");
  EXPECT_STREQ(Text_Warning.lines[0], "");
}

}  // namespace
