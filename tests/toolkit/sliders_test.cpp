#include <gtest/gtest.h>

#include "tools/context.h"
#include "tools/sliders.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

class Slider : public Window_Test {
 protected:
  Sliders s;
  // A horizontal slider 200 x 16 at (0, 0), border 1, thumb 8, in [minimum, maximum].
  void Make(float minimum, float maximum, Tools_Flags flags = 0) {
    Open(220, 40);
    s.border = 1;
    s.thumb = 8;
    Set_Up(s, 200, 16, minimum, maximum, flags);
  }
};

TEST_F(Slider, PositionTableSpansTheThumbsTravel) {
  Make(0, 151);
  EXPECT_EQ(s.count, 152);  // 200 - 32 - 2 - 16 = 150 steps
  EXPECT_FLOAT_EQ(s.positions[0], 0);
  EXPECT_FLOAT_EQ(s.positions[76], 76);
  EXPECT_FLOAT_EQ(s.positions[151], 151);
  EXPECT_FLOAT_EQ(s.step, 1);

  Sliders long_one;
  Set_Up(long_one, 5000, 16, 0, 1);
  EXPECT_EQ(long_one.count, 4096);
  EXPECT_NEAR(long_one.positions[4095], 1, 1e-3);
  EXPECT_EQ(long_one.border, 1);  // 0 becomes 1

  Sliders thumb_capped;
  thumb_capped.width = 40;
  thumb_capped.height = 16;
  thumb_capped.thumb = 30;
  thumb_capped.Init(window);
  EXPECT_EQ(thumb_capped.thumb, 4);  // at most 40 / 2 - 16
  EXPECT_EQ(thumb_capped.count, 0);  // no room to travel
}

TEST_F(Slider, ScrollStepsAndClamps) {
  Make(0, 10);
  s.step = 2;
  s.position = 5;
  EXPECT_FLOAT_EQ(s.Scroll(1), 3);
  EXPECT_FLOAT_EQ(s.Scroll(-10), 10);
  EXPECT_FLOAT_EQ(s.position, 10);

  // Reversed: the minimum field is the upper bound and a step goes the other way.
  Sliders r;
  r.step = 2;
  Set_Up(r, 200, 16, 10, 0, TOOLS_REVERSED);
  r.position = 5;
  EXPECT_FLOAT_EQ(r.Scroll(1), 7);
  EXPECT_FLOAT_EQ(r.Scroll(10), 10);

  s.flags = TOOLS_INACTIVE;
  EXPECT_FLOAT_EQ(s.Scroll(3), 10);
}

TEST_F(Slider, ClicksOnTheArrowsStepAndReadGivesTheValueUnderThePointer) {
  Make(0, 151);
  s.position = 0;
  Point_At(5, 8);
  EXPECT_EQ(s.Select(2), 1);
  EXPECT_FLOAT_EQ(s.position, 0);  // first arrow at the minimum stays
  EXPECT_FLOAT_EQ(s.Read(), 0);    // on an arrow: the position
  Point_At(195, 8);
  s.Select(2);
  EXPECT_FLOAT_EQ(s.position, 1);
  EXPECT_FLOAT_EQ(s.Read(), 1);
  Point_At(100, 8);
  s.Select(2);
  EXPECT_FLOAT_EQ(s.position, 1);  // a click on the track does not step
  EXPECT_FLOAT_EQ(s.Read(), 76);   // 100 + 1 - 1 - 8 - 16
  Point_At(20, 8);
  EXPECT_FLOAT_EQ(s.Read(), 0);
  Point_At(182, 8);
  EXPECT_FLOAT_EQ(s.Read(), 151);  // past the table's end: its last value
  s.flags |= TOOLS_INACTIVE;
  EXPECT_FLOAT_EQ(s.Read(), 0);
}

// With a reversed range the arrows step as Scroll does: the left arrow one
// step towards the minimum field (the upper bound), the right arrow towards
// the maximum field, each clamped.
TEST_F(Slider, ArrowsOfAReversedRangeStepLikeScroll) {
  Make(10, 0, TOOLS_REVERSED);
  s.step = 2;
  struct Row {
    int x;
    float from, to;
  };
  const Row rows[] = {{5, 5, 7}, {195, 5, 3}, {5, 9, 10}, {195, 1, 0}};
  for (const Row& r : rows) {
    s.position = r.from;
    Point_At(r.x, 8);
    s.Select(2);
    EXPECT_FLOAT_EQ(s.position, r.to) << r.x << " from " << r.from;
  }
  s.position = 5;
  EXPECT_FLOAT_EQ(s.Scroll(1), 7);  // the left arrow's way
}

TEST_F(Slider, HoverRedrawsOnEntryAndLeaveAndModeFourChangesNothing) {
  Make(0, 10);
  s.Draw();
  Point_At(100, 8);
  s.hover = 2;
  s.drag = 1;
  EXPECT_EQ(s.Select(4), 1);
  EXPECT_EQ(s.hover, 2);
  EXPECT_EQ(s.drag, 1);
  Point_At(100, 30);
  EXPECT_EQ(s.Select(4), 0);

  Clear_To(0xFFFFFF);
  Point_At(100, 8);
  EXPECT_EQ(s.Select(0), 0);  // on it, but a plain move reports 0
  EXPECT_EQ(s.hover, 1);
  EXPECT_EQ(s.drag, 0);
  EXPECT_EQ(At(100, 8), Rgb(230, 100, 100));
  Clear_To(0xFFFFFF);
  EXPECT_EQ(s.Select(1), 1);
  EXPECT_EQ(Count(0xFFFFFF), 220 * 40);  // already highlighted: no redraw
  Point_At(100, 30);
  EXPECT_EQ(s.Select(0), 0);
  EXPECT_EQ(s.hover, 2);
  EXPECT_EQ(At(100, 8), Rgb(170, 170, 170));
}

TEST_F(Slider, DragKeepsThePointerOnTheSliderUntilAPlainMove) {
  Make(0, 10, TOOLS_DRAG);
  Point_At(100, 8);
  EXPECT_EQ(s.Select(2), 1);
  EXPECT_EQ(s.drag, 1);
  Point_At(100, 35);  // off the slider
  EXPECT_EQ(s.Select(1), 1);
  EXPECT_EQ(s.Select(0), 0);
  EXPECT_EQ(s.drag, 0);
  EXPECT_EQ(s.Select(1), 0);
}

TEST_F(Slider, ThumbStandsAtTheOffsetOfThePosition) {
  Make(0, 10);
  struct Case {
    float minimum, maximum, position;
    int left;  // X = x + border + l
  } cases[] = {
      {0, 10, 0, 17},   // l = 16 (the arrow's room)
      {0, 10, 10, 167}, // l = 150 + 16
      {0, 10, 5, 92},   // l = trunc(75 + 16 + 0.5)
      {4, 4, 4, 17},    // one-value range: the low end
  };
  for (const Case& c : cases) {
    Clear_To(0xFFFFFF);
    s.minimum = c.minimum;
    s.maximum = c.maximum;
    s.position = c.position;
    s.Draw();
    const int mid = 8;
    EXPECT_EQ(At(c.left, mid), Rgb(216, 216, 216)) << c.position;
    EXPECT_EQ(At(c.left + 1, mid), Rgb(110, 110, 110)) << c.position;
    EXPECT_EQ(At(c.left + 15, mid), 0u) << c.position;  // the far edge, 2 x thumb - 1 on
    EXPECT_EQ(At(c.left + 8, mid), Rgb(216, 216, 216)) << c.position;  // light grip line
    EXPECT_EQ(At(c.left + 7, mid), 0u) << c.position;                  // dark grip line
  }
}

TEST_F(Slider, VerticalThumbAndThumbLengths) {
  Open(40, 220);
  Sliders v;
  v.x = 4;
  v.y = 2;
  v.border = 1;
  Set_Up(v, 16, 200, 0, 10, TOOLS_VERTICAL);
  v.Draw();
  // Lower end at y + b + l + 1 = 2 + 1 + 16 + 1 with its inner shadow, the
  // grip lines 7 and 8 above.
  EXPECT_EQ(At(12, 19), Rgb(170, 170, 170));
  EXPECT_EQ(At(12, 20), 0u);
  EXPECT_EQ(At(12, 21), 0u);
  EXPECT_EQ(At(12, 22), Rgb(110, 110, 110));
  EXPECT_EQ(At(12, 27), Rgb(216, 216, 216));
  EXPECT_EQ(At(12, 28), 0u);

  v.Set_Thumb(50, 100);
  EXPECT_EQ(v.thumb, 41);  // travel 200 - 2 x 17 = 166
  v.Set_Thumb(100, 50);
  EXPECT_EQ(v.thumb, 83);
  Sliders hz;
  hz.width = 200;
  hz.height = 16;
  hz.Set_Thumb(50, 100);
  EXPECT_EQ(hz.thumb, 39);  // travel 200 - 12 - 32 = 156
  hz.Set_Thumb(1, 1000);
  EXPECT_EQ(hz.thumb, 8);
  hz.Set_Thumb(-5, 0);
  EXPECT_EQ(hz.thumb, 78);
}

}  // namespace
