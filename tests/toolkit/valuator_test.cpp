/*
 * Checks the valuator widget in a headless window. Make or Set_Up fills in the size, range and
 * flags and calls Init, which builds the positions table of count selectable values. The tests
 * then drive Scroll, Read, Draw and Select and inspect the returned values, the table, the drawn
 * pixels and the hover and drag fields. In every case here, count is the width, less twice the
 * border, twice the cursor width and the text width, plus 2.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tools/context.h"
#include "tools/valuator.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

// Each test opens its own window, so Make's 200 x 20 valuator at (0, 0) leaves 20 white pixels to
// its right and above it in the 220 x 40 window.
class Valuators : public Window_Test {
 protected:
  Valuator v;
  // A horizontal valuator 200 x 20 at (0, 0), border 1, cursor 16.
  void Make(float minimum, float maximum, Tools_Flags flags = 0, const char* format = nullptr, int text_width = 0) {
    Open(220, 40);
    v.border = 1;
    v.format = format;
    v.text_width = static_cast<int16_t>(text_width);
    Set_Up(v, 200, 20, minimum, maximum, flags);
  }
};

TEST_F(Valuators, PositionTablesOnEachScale) {
  Make(0, 127, 0, "%.1f", 40);
  EXPECT_EQ(v.count, 128);  // 200 - 2 - 32 - 40 + 2
  EXPECT_FLOAT_EQ(v.positions[0], 0);
  EXPECT_FLOAT_EQ(v.positions[127], 127);

  Valuator log10;
  log10.border = 1;
  log10.format = "%g";
  log10.text_width = 40;
  Set_Up(log10, 200, 20, 0.1f, 10, VALUATOR_LOG10);
  ASSERT_EQ(log10.count, 128);
  EXPECT_NEAR(log10.positions[0], 0.1, 1e-6);
  EXPECT_NEAR(log10.positions[127], 10, 1e-4);
  // 1 is the geometric middle of 0.1 and 10, and in a 128-entry table the middle falls between
  // entries 63 and 64, so both are held only to within 0.05.
  EXPECT_NEAR(log10.positions[63], 1, 0.05);
  EXPECT_NEAR(log10.positions[64], 1, 0.05);

  Valuator ln;
  ln.cursor = 4;
  Set_Up(ln, 100, 20, 1, std::exp(2.0f), VALUATOR_LN);
  EXPECT_EQ(ln.cursor, 16);
  EXPECT_EQ(ln.count, 100 - 6 - 32 + 2);
  EXPECT_NEAR(ln.positions[0], 1, 1e-6);
  EXPECT_NEAR(ln.positions[ln.count - 1], std::exp(2.0), 1e-4);

  // A logarithmic flag with a bound at 0 is not used: the scale stays linear.
  Valuator refused;
  Set_Up(refused, 100, 20, 0, 10, VALUATOR_LOG10);
  EXPECT_FLOAT_EQ(refused.positions[0], 0);
  EXPECT_NEAR(refused.positions[refused.count - 1], 10, 1e-4);
  refused.value = 5;
  EXPECT_FLOAT_EQ(refused.Scroll(1), 4.8f);
  refused.Draw();
  EXPECT_EQ(refused.Offset(), 30);  // trunc(0.48 x (100 - 32 - 6) + 0.5)

  // A vertical valuator has no value text.
  Valuator vertical;
  vertical.format = "%g";
  vertical.text_width = 30;
  Set_Up(vertical, 20, 150, 0, 1, TOOLS_VERTICAL);
  EXPECT_EQ(vertical.format, nullptr);
  EXPECT_EQ(vertical.text_width, 0);
  EXPECT_EQ(vertical.count, 150 - 6 - 32 + 2);
}

TEST_F(Valuators, ScrollStepsInScaleUnits) {
  Make(0, 1);
  v.value = 0.5f;
  // With no step set, one scroll unit moves the value down by 2% of the span: 0.5 on 0..1 gives
  // 0.48, as 5 on 0..10 gave 4.8 above. At the maximum, a unit the other way leaves the value at
  // 1.
  EXPECT_NEAR(v.Scroll(1), 0.48, 1e-6);
  v.value = 1;
  EXPECT_FLOAT_EQ(v.Scroll(-1), 1);
  v.step = 0.25f;
  EXPECT_FLOAT_EQ(v.Scroll(2), 0.5f);
  v.flags |= TOOLS_REVERSED;
  v.minimum = 1;
  v.maximum = 0;
  // With the bounds swapped and TOOLS_REVERSED set, the same unit moves the value up instead, from
  // 0.5 to 0.75.
  EXPECT_FLOAT_EQ(v.Scroll(1), 0.75f);

  Valuator log10;
  Set_Up(log10, 200, 20, 0.1f, 10, VALUATOR_LOG10);
  log10.value = 2;
  // On the log10 scale the 2% applies to the two decades from 0.1 to 10, which is 0.04 of a
  // decade, so the value is divided by 10^0.04.
  EXPECT_NEAR(log10.Scroll(1), 2 / std::pow(10.0, 0.04), 1e-5);
}

TEST_F(Valuators, LockedValuatorShowsThePadlockAndIgnoresReadAndScroll) {
  Make(0, 10, VALUATOR_LOCKED);
  v.value = 3;
  Point_At(150, 10);
  EXPECT_FLOAT_EQ(v.Read(), 3);
  EXPECT_FLOAT_EQ(v.Scroll(5), 3);
  Clear_To(0xFFFFFF);
  v.Draw();
  // Cursor from L = 1 + offset: the light body, the blue outline and the padlock's dark levels.
  const int L = 1 + v.Offset();
  EXPECT_EQ(At(L + 3, 3), Rgb(216, 216, 216));
  EXPECT_EQ(At(L + 1, 10), Rgb(64, 64, 230));
  int dark = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = L; x < L + 31; ++x) dark += At(x, y) == Rgb(48, 48, 48);
  EXPECT_GT(dark, 40);  // the 16 x 16 padlock (the cursor is 18 high)

  v.flags = 0;
  Clear_To(0xFFFFFF);
  v.Draw();
  EXPECT_EQ(At(L + 3, 3), Rgb(110, 110, 110));
  EXPECT_EQ(At(L + 16, 10), Rgb(216, 216, 216));  // grip
  EXPECT_EQ(At(L + 15, 10), 0u);
  EXPECT_EQ(Count(Rgb(48, 48, 48)), 0);
}

TEST_F(Valuators, ReadGivesTheValueUnderThePointerWithoutChangingIt) {
  Make(0, 167);  // count 200 - 2 - 32 + 2 = 168: one unit per position
  v.value = 7;
  Point_At(10, 10);
  EXPECT_FLOAT_EQ(v.Read(), 0);  // before the travel
  Point_At(17, 10);
  EXPECT_FLOAT_EQ(v.Read(), 1);  // g = 17 - 16 - 0 - 1 = 0: positions[1]
  Point_At(100, 10);
  // At x = 100, g = 100 - 16 - 0 - 1 = 83, and the entry read is one past g, as at x = 17, so the
  // result is positions[84].
  EXPECT_NEAR(v.Read(), 84, 1e-3);
  Point_At(199, 10);
  EXPECT_NEAR(v.Read(), 167, 1e-3);
  EXPECT_FLOAT_EQ(v.value, 7);
  v.flags = TOOLS_INACTIVE;
  EXPECT_FLOAT_EQ(v.Read(), 0);
}

TEST_F(Valuators, OneValueRangeKeepsTheCursorAtTheStart) {
  Make(4, 4, 0, "%.0f", 30);
  v.value = 4;
  EXPECT_EQ(v.Offset(), 0);
  Clear_To(0xFFFFFF);
  v.Draw();
  EXPECT_EQ(At(3, 10), Rgb(216, 216, 216));  // the cursor's light edge at L = x + B + 2
  EXPECT_FLOAT_EQ(v.Scroll(1), 4);
  Point_At(100, 10);
  EXPECT_FLOAT_EQ(v.Read(), 4);
}

TEST_F(Valuators, SelectHighlightsOnceAndDragHoldsThePointer) {
  Make(0, 10, TOOLS_DRAG);
  v.Draw();
  Point_At(100, 10);
  Clear_To(0xFFFFFF);
  EXPECT_EQ(v.Select(0), 0);
  EXPECT_EQ(v.hover, 1);
  EXPECT_EQ(At(150, 10), Rgb(230, 100, 100));
  Clear_To(0xFFFFFF);
  EXPECT_EQ(v.Select(0), 0);
  EXPECT_EQ(Count(0xFFFFFF), 220 * 40);  // no second redraw
  EXPECT_EQ(v.Select(2), 1);
  EXPECT_EQ(v.drag, 1);
  Point_At(100, 35);
  // The pointer is now above the 20-pixel height, yet the drag holds it, so Select(1) still
  // returns 1.
  EXPECT_EQ(v.Select(1), 1);
  EXPECT_EQ(v.Select(0), 0);
  EXPECT_EQ(v.hover, 2);
  EXPECT_EQ(v.Select(4), 0);

  Valuator never;
  // A valuator never passed to Init answers 0 and sends no message.
  EXPECT_EQ(never.Select(0), 0);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
