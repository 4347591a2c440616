// The tools window's widget set and its layout for a client size.
#include <gtest/gtest.h>

#include "viewer/tools_window.h"
#include "viewer_fixture.h"

namespace {

using viewer_test::Open_Window;

// Each test gets a fresh 400 by 700 window, destroyed afterwards. Layout_Tools writes its results
// into globals such as Tools_Marks and the Box_ and Button_ records, so values set in one call are
// still there for the next call in the same test.
class Layout : public ::testing::Test {
 protected:
  HWND window = nullptr;
  void SetUp() override { window = Open_Window(400, 700); }
  void TearDown() override { DestroyWindow(window); }
};

// At 400 by 700 the five marks fall at 65, 175, 301, 359 and 417. Each box's y equals its mark,
// and the message text takes whatever height is left above 420: 700 - 420 = 280.
TEST_F(Layout, BoxesStackAtTheirMarksFromTheBottomUp) {
  Layout_Tools(window, 400, 700);
  EXPECT_EQ(Tools_Marks.y1, 65);
  EXPECT_EQ(Tools_Marks.y2, 175);
  EXPECT_EQ(Tools_Marks.y3, 301);
  EXPECT_EQ(Tools_Marks.y4, 359);
  EXPECT_EQ(Tools_Marks.y5, 417);
  EXPECT_EQ(Box_Color_Map.y, 65);
  EXPECT_EQ(Box_Image.y, 175);
  EXPECT_EQ(Box_Overlay.y, 301);
  EXPECT_EQ(Box_File.y, 359);
  EXPECT_EQ(Text_Message.y, 417);
  EXPECT_EQ(Text_Message.height, 700 - 420);
  // Player buttons: (400 - 30 - 6) / 4 = 91 wide, one gap apart.
  EXPECT_EQ(Button_Previous.width, 91);
  // The fourth button starts at the left offset 9 plus three steps of one button width and one
  // gap: 9 + 3 * (91 + 6) = 300.
  EXPECT_EQ(Button_Next.x, 9 + 3 * 97);
  EXPECT_EQ(Button_Play.y, 175 + 18 + 56);
  EXPECT_EQ(Valuator_Speed.y, Valuator_Frame.y);
  EXPECT_STREQ(Button_Overlay[2].name, "Patient");
  EXPECT_STREQ(Box_Color_Map.name, "Color Map");
}

// The text height is the client height minus 420 and is not clamped: 400 gives -20. Up to a text
// height of 50 the flags stay 3; at 51 they become the two slider flags.
TEST_F(Layout, MessageAreaGetsSlidersOnlyWhenTallerThan50) {
  struct Row {
    int height;
    int text_height;
    Tools_Flags flags;
  };
  const Row rows[] = {
      {420, 0, 3}, {400, -20, 3}, {470, 50, 3}, {471, 51, TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER}};
  for (const Row& r : rows) {
    Layout_Tools(window, 400, r.height);
    EXPECT_EQ(Text_Message.height, r.text_height) << r.height;
    EXPECT_EQ(Text_Message.flags, r.flags) << r.height;
  }
}

// The overlay button width is (width - 6 - 30) / 4. At 36 this gives 0 / 4 = 0; at 30 it gives -6
// / 4, which truncates to -1; at 400 it gives 91.
TEST_F(Layout, OverlayButtonsShrinkToNothingAtWidth36) {
  Layout_Tools(window, 36, 600);
  for (const Button& b : Button_Overlay) EXPECT_EQ(b.width, 0);
  Layout_Tools(window, 30, 600);
  EXPECT_LT(Button_Overlay[0].width, 0);
  Layout_Tools(window, 400, 600);
  EXPECT_EQ(Button_Overlay[3].width, (400 - 6 - 30) / 4);
}

// A second layout at another size must leave alone the values, ranges and flags the user set,
// while sizes follow the new width: the value box becomes 494 wide at 500, and its text keeps
// pointing at Box_Value_Buffer.
TEST_F(Layout, ALaterLayoutKeepsValuesRangesAndFlagsOfTheControls) {
  Layout_Tools(window, 400, 600);
  Valuator_Scale.value = 2.5f;
  Valuator_Scale.flags = 0;
  Valuator_Speed.value = 20;
  Valuator_Frame.maximum = 15;
  Valuator_Frame.value = 7;
  Button_Play.flags = 0;
  Layout_Tools(window, 500, 800);
  EXPECT_FLOAT_EQ(Valuator_Scale.value, 2.5f);
  EXPECT_EQ(Valuator_Scale.flags, 0u);
  EXPECT_FLOAT_EQ(Valuator_Speed.value, 20);
  EXPECT_FLOAT_EQ(Valuator_Frame.maximum, 15);
  EXPECT_FLOAT_EQ(Valuator_Frame.value, 7);
  EXPECT_EQ(Button_Play.flags, 0u);
  EXPECT_EQ(Box_Color_Map.flags, 2u);
  EXPECT_EQ(Box_Value.width, 494);
  ASSERT_NE(Box_Value_Text.name, nullptr);
  EXPECT_EQ(Box_Value_Text.name, Box_Value_Buffer);
}

}  // namespace
