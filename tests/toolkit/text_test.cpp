#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/headless.h"
#include "tools/context.h"
#include "tools/text.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

class Texts : public Window_Test {
 protected:
  ::Text text;
  void Make(int ww, int wh, Tools_Flags flags = 0) {
    Open(ww, wh);
    text.width = static_cast<int16_t>(ww);
    text.height = static_cast<int16_t>(wh);
    text.flags = flags;
    text.Init(window);
  }
  std::string Line(int i) const { return text.lines && text.lines[i] ? text.lines[i] : "<none>"; }
  // Ink of pixels matching a test, as a box.
  template <typename Match>
  Ink_Box Ink_Where(Match match) const {
    Ink_Box b{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (match(At(x, y))) {
          b.x0 = std::min(b.x0, x);
          b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x);
          b.y1 = std::max(b.y1, y);
        }
    return b;
  }
};

bool Reddish(uint32_t p) {
  const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  return r > g + 60 && r > b + 60;
}
bool Text_Dark(uint32_t p) { return (p >> 16 & 0xFF) < 60 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) < 60; }

TEST_F(Texts, LinesArePushedNewestFirst) {
  Make(300, 100);
  EXPECT_GT(text.line_height, 10);
  EXPECT_GT(text.H_width, 5);
  text.Write("a\nb");
  EXPECT_EQ(text.Line_Count(), 2);
  EXPECT_EQ(Line(0), "b");
  EXPECT_EQ(Line(1), "a");

  text.Write("ends with a line feed\n");
  EXPECT_EQ(Line(0), "");
  EXPECT_EQ(Line(1), "ends with a line feed");

  text.Cleanup();
  EXPECT_EQ(text.Line_Count(), 0);
  text.Write("y");
  text.OverWrite("x");
  EXPECT_EQ(text.Line_Count(), 1);
  EXPECT_EQ(Line(0), "x");
  text.OverWrite("%d\n%s", 5, "z");
  EXPECT_EQ(text.Line_Count(), 2);
  EXPECT_EQ(Line(0), "z");
  EXPECT_EQ(Line(1), "5");

  // Formatted texts are cut to 255 characters.
  text.Write("%s", std::string(400, 'q').c_str());
  EXPECT_EQ(std::strlen(text.lines[0]), 255u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Texts, HistoryKeepsTheNewest4096Lines) {
  Make(300, 100);
  for (int i = 0; i < 4097; ++i) text.Write("line %d", i);
  EXPECT_EQ(text.Line_Count(), 4096);
  EXPECT_EQ(Line(0), "line 4096");
  EXPECT_EQ(Line(4095), "line 1");
}

TEST_F(Texts, InactiveHiddenAndUninitialisedTextsStoreNothing) {
  Make(300, 100, TOOLS_INACTIVE);
  text.Write("ignored");
  text.OverWrite("ignored");
  EXPECT_EQ(text.Line_Count(), 0);

  ::Text off;
  off.width = 300;
  off.height = 100;
  off.flags = TOOLS_HIDDEN | TOOLS_INACTIVE;
  off.Init(window);
  Clear_To(0xFFFFFF);
  off.Write("nothing");
  off.Draw();
  EXPECT_EQ(off.Line_Count(), 0);
  EXPECT_EQ(Count(0xFFFFFF), 300 * 100);

  ::Text never;
  never.width = 300;
  never.height = 100;
  never.window = window;
  never.Write("silent");
  EXPECT_EQ(never.Line_Count(), 0);
  EXPECT_TRUE(Messages().empty());
  never.Draw();
  EXPECT_EQ(Messages().size(), 3u);  // the one warning of a use before Init
}

TEST_F(Texts, MarkupSwitchesColourWithinOneLine) {
  Make(300, 60);
  text.Draw();
  text.Write("\x04" "ERROR:" "\x02" "bad");
  const Ink_Box red = Ink_Where(Reddish);
  const Ink_Box black = Ink_Where(Text_Dark);
  ASSERT_GE(red.x1, 0);
  ASSERT_GE(black.x1, 0);
  Y_setup(window, nullptr, nullptr);
  const int split = 3 + 1 + 2 + Tools_Text_Width(text.font, "ERROR:");
  const int whole = 3 + 1 + 2 + Tools_Text_Width(text.font, "ERROR:bad");
  Y_release();
  // The frame's black ring is left out: only the line's rows count.
  EXPECT_LE(red.x1, split);
  EXPECT_GE(red.x0, 6);
  int first_dark = w;
  int last_dark = -1;
  for (int y = red.y0; y <= red.y1; ++y)
    for (int x = 8; x < w - 8; ++x)
      if (Text_Dark(At(x, y))) {
        first_dark = std::min(first_dark, x);
        last_dark = std::max(last_dark, x);
      }
  EXPECT_GE(first_dark, split - 1);
  EXPECT_LE(first_dark, split + 3);  // adjacent: no gap, no overlap
  EXPECT_LE(last_dark, whole);
  EXPECT_EQ(text.line_widths[0], whole - 6);
}

TEST_F(Texts, SingleLineFlagDrawsOnlyTheNewestLine) {
  Make(300, 100, TEXT_SINGLE_LINE);
  text.Write("older");
  text.Write("newest");
  EXPECT_EQ(text.Line_Count(), 2);
  const Ink_Box ink = Ink_Where(Text_Dark);
  // Black text of one line only (the frame's ring is dark too: look inside it).
  int rows = 0;
  for (int y = 6; y < 94; ++y) {
    bool any = false;
    for (int x = 6; x < 294; ++x) any = any || Text_Dark(At(x, y));
    rows += any;
  }
  EXPECT_GT(rows, 5);
  EXPECT_LE(rows, text.line_height);
  EXPECT_GE(ink.x1, 0);
  EXPECT_EQ(text.input_x0, 0);
  EXPECT_EQ(text.input_x1, 300);
  EXPECT_EQ(text.input_top, 100);
}

TEST_F(Texts, LongLinesShowBothSlidersAndScroll) {
  Make(300, 200, TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER);
  text.Draw();
  for (int i = 0; i < 30; ++i) text.Write("line %02d of the message area, long enough to pass the right edge", i);
  const int L = text.line_height;
  Sliders& v = text.vertical_slider;
  Sliders& hz = text.horizontal_slider;
  EXPECT_EQ(v.flags & (TOOLS_HIDDEN | TOOLS_INACTIVE), 0u);
  EXPECT_EQ(hz.flags & (TOOLS_HIDDEN | TOOLS_INACTIVE), 0u);
  EXPECT_EQ(v.flags & TOOLS_VERTICAL, TOOLS_VERTICAL);
  // Vertical slider at the left above the horizontal one: x + 6, y + 6 + 16 + 3.
  EXPECT_EQ(v.x, 6);
  EXPECT_EQ(v.y, 25);
  EXPECT_EQ(v.width, 16);
  EXPECT_EQ(v.height, 200 - 12 - 19 - 2);
  EXPECT_FLOAT_EQ(v.maximum, static_cast<float>(30 * L - v.height));
  EXPECT_EQ(hz.x, 25);
  EXPECT_EQ(hz.y, 6);
  EXPECT_EQ(hz.width, 300 - 12 - 19 - 2);
  EXPECT_FLOAT_EQ(v.step, static_cast<float>(L));
  EXPECT_FLOAT_EQ(v.position, 0);
  // Both thumbs show.
  EXPECT_EQ(At(14, 25 + 1 + 16 + 1 + 4), Rgb(110, 110, 110));
  EXPECT_EQ(At(25 + 1 + 16 + 4, 14), Rgb(110, 110, 110));

  // The wheel away from the user shows older lines, a line at a time.
  Point_At(150, 150);
  text.Scroll(-1);
  EXPECT_FLOAT_EQ(v.position, static_cast<float>(L));
  text.Scroll(-1000);
  EXPECT_FLOAT_EQ(v.position, v.maximum);
  // A write goes back to the newest line.
  text.Write("newest");
  EXPECT_FLOAT_EQ(v.position, 0);

  // Pressing on the vertical track takes the value under the pointer.
  Point_At(14, 100);
  platform::Headless_Button(1, true);
  Pump();
  EXPECT_EQ(text.Select(2, 0, 0), 1);
  platform::Headless_Button(1, false);
  Pump();
  EXPECT_GT(v.position, 0);
  EXPECT_LT(v.position, v.maximum);

  // Over the text area, dx and dy move the sliders.
  Point_At(150, 150);
  const float before = hz.position;
  EXPECT_EQ(text.Select(0, 7, 0), 1);
  EXPECT_FLOAT_EQ(hz.position, before + 7);
  EXPECT_EQ(text.hover, 1);
  Point_At(150, 250);
  EXPECT_EQ(text.Select(0, 0, 0), 0);
  EXPECT_EQ(text.hover, 2);
}

TEST_F(Texts, ShortContentSwitchesTheSlidersOff) {
  Make(300, 200, TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER);
  text.Write("short");
  EXPECT_EQ(text.vertical_slider.flags & 0x27u, 0x27u);
  EXPECT_EQ(text.horizontal_slider.flags & 0x23u, 0x23u);
  EXPECT_FLOAT_EQ(text.vertical_slider.maximum, 0);

  ::Text plain;
  plain.width = 100;
  plain.height = 50;
  plain.Init(window);
  EXPECT_EQ(plain.vertical_slider.width, 0);
  plain.Write("one");
  EXPECT_EQ(plain.vertical_slider.flags, 0u);  // zeroed: never set up
}

TEST_F(Texts, LongSegmentsAreDrawnWhole) {
  Make(1500, 40);
  const std::string line(255, 'i');
  text.Write("%s", line.c_str());
  Y_setup(window, nullptr, nullptr);
  const int first_254 = Tools_Text_Width(text.font, line.c_str(), 254);
  const int whole = Tools_Text_Width(text.font, line.c_str());
  Y_release();
  int last_dark = -1;
  for (int y = 5; y < 35; ++y)
    for (int x = 6; x < 1490; ++x)
      if (Text_Dark(At(x, y))) last_dark = std::max(last_dark, x);
  EXPECT_GT(last_dark, 6 + first_254);
  EXPECT_LE(last_dark, 6 + whole);
}

// A burst of lines is drawn a bounded number of times however many lines it
// has, and once the owner paints the text the area and both sliders are what
// drawing every line as it came would have left, the widest line (long
// scrolled out of sight) included.
TEST_F(Texts, ABurstOfLinesIsRedrawnABoundedNumberOfTimesAndEndsAsIfEachWereDrawn) {
  Open(400, 200);
  auto run = [&](int lines, bool each_drawn, int* presents, std::vector<uint32_t>* screen, float* reach) {
    ::Text t;
    Place(t, 0, 0, 400, 200, nullptr, TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER);
    Clear_To(0xFFFFFF);
    Pump();  // the window's first paint
    t.Init(window);
    t.Draw();
    const int before = platform::Window_Present_Count(window);
    for (int i = 0; i < lines; ++i) {
      if (each_drawn) platform::Headless_Advance_Clock(TEXT_REDRAW_GAP);
      if (i == 100) t.Write("the widest line of them all, %s", std::string(120, 'w').c_str());
      else t.Write("\x04line\x02 %d", i);
    }
    *presents = platform::Window_Present_Count(window) - before;
    // A line not drawn leaves the text's area to the owner's paint.
    RECT update{};
    EXPECT_EQ(GetUpdateRect(window, &update, FALSE) != 0, !each_drawn && lines > TEXT_BURST_DRAWN);
    Pump();
    t.Draw();  // the owner's paint
    screen->clear();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) screen->push_back(At(x, y));
    *reach = t.horizontal_slider.maximum;
    if (lines > 1) {
      EXPECT_FLOAT_EQ(t.vertical_slider.maximum, static_cast<float>(std::min(lines, TEXT_LINES) * t.line_height -
                                                                    t.vertical_slider.height));
    }
  };
  int one = 0, short_burst = 0, long_burst = 0, each = 0;
  std::vector<uint32_t> screen_one, screen_short, screen_long, screen_each;
  float reach_one = 0, reach_short = 0, reach_long = 0, reach_each = 0;
  run(1, false, &one, &screen_one, &reach_one);
  EXPECT_GT(one, 0);  // a single line shows at once
  run(1000, false, &short_burst, &screen_short, &reach_short);
  run(4000, false, &long_burst, &screen_long, &reach_long);
  run(1000, true, &each, &screen_each, &reach_each);
  EXPECT_GE(each, 1000 * one);
  EXPECT_EQ(long_burst, short_burst);  // bounded: not more for 4,000 lines than for 1,000
  EXPECT_LT(short_burst, each / 10);
  EXPECT_TRUE(screen_short == screen_each);
  EXPECT_FLOAT_EQ(reach_short, reach_each);
  EXPECT_GT(reach_each, 300.0f);  // the widest line sets the horizontal reach
}

TEST_F(Texts, CaptionRowShowsTheName) {
  Make(300, 100);
  text.name = "Messages";
  Clear_To(0xFFFFFF);
  text.Draw();
  // Caption frame from (6, 74) to (294, 94): its outline is black.
  EXPECT_EQ(At(6, 80), 0u);
  EXPECT_EQ(At(294, 80), 0u);
  int dark_in_caption = 0;
  for (int y = 76; y < 93; ++y)
    for (int x = 9; x < 291; ++x) dark_in_caption += Text_Dark(At(x, y));
  EXPECT_GT(dark_in_caption, 20);
  // Outer frame pressed in (mode 1) with the widget colour inside.
  EXPECT_EQ(At(0, 50), 0u);
  EXPECT_EQ(At(150, 40), Rgb(170, 170, 170));
}

}  // namespace
