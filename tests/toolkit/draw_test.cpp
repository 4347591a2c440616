/*
 * Checks the drawing primitives of Tools on a headless window: frame rings, fills, face areas,
 * pictures, arrows and text labels. The Draw fixture gives a bare Tools the window's full size,
 * TOOLS_STATE_INIT and a grey 170 colour, so each primitive can be called on its own. Ink gives
 * the box of the drawn pixels and At gives a pixel in bottom-up logical units. The lock depth
 * checks show that the context is released after drawing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/context.h"
#include "tools/tools.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

class Draw : public Window_Test {
 protected:
  Tools widget;
  void Make(int ww, int wh) {
    Open(ww, wh);
    widget.window = window;
    widget.width = static_cast<int16_t>(ww);
    widget.height = static_cast<int16_t>(wh);
    widget.state = TOOLS_STATE_INIT;
    widget.color = Tools_Color{170, 170, 170, 0};
  }
};

uint32_t Grey(int v) { return Rgb(v, v, v); }

TEST_F(Draw, CadreRingsInBothModes) {
  Make(40, 30);
  struct Case {
    int mode;
    int lower_right[3];
    int upper_left[3];
  } cases[] = {
      {0, {90, 116, 142}, {250, 224, 198}},  // t = 80, 54, 28
      {1, {196, 222, 248}, {104, 78, 52}},   // t = 26, 52, 78; dark side 40 further
  };
  // Worked for mode 0: ring 1 adds and subtracts t = 80 from 170, giving 250 on the upper and left
  // sides and 90 on the lower and right. Mode 1 uses t = 26, giving a 196 lower-right ring and 170
  // - 26 - 40 = 104 upper-left.
  for (const Case& c : cases) {
    Clear_To(0xFFFFFF);
    widget.Cadre(1, c.mode, 3, 5, 30, 4, 24);
    // The outline lies on the rectangle's edges: x 5 and 30, y 4 and 24.
    EXPECT_EQ(At(5, 12), 0u);
    EXPECT_EQ(At(30, 12), 0u);
    EXPECT_EQ(At(15, 4), 0u);
    EXPECT_EQ(At(15, 24), 0u);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(At(15, 4 + i), Grey(c.lower_right[i - 1])) << "bottom ring " << i << " mode " << c.mode;
      EXPECT_EQ(At(30 - i, 12), Grey(c.lower_right[i - 1])) << "right ring " << i << " mode " << c.mode;
      EXPECT_EQ(At(5 + i, 12), Grey(c.upper_left[i - 1])) << "left ring " << i << " mode " << c.mode;
      EXPECT_EQ(At(15, 24 - i), Grey(c.upper_left[i - 1])) << "top ring " << i << " mode " << c.mode;
    }
    // The middle stays unfilled and nothing spills past x 30.
    EXPECT_EQ(At(15, 12), 0xFFFFFFu);
    EXPECT_EQ(At(31, 12), 0xFFFFFFu);
  }

  Clear_To(0xFFFFFF);
  // TOOLS_NO_CADRE_OUTLINE with no rings draws nothing.
  widget.Cadre(TOOLS_NO_CADRE_OUTLINE, 0, 0, 5, 30, 4, 24);
  EXPECT_EQ(Count(0xFFFFFF), 40 * 30);
  widget.Cadre(0, 0, 0, 5, 30, 4, 24);
  EXPECT_EQ(Ink(), (Ink_Box{5, 4, 30, 24}));
  // Outline only: 26 pixels for each of the two rows across x 5..30, plus 19 for each side column
  // between them, 90 in all.
  EXPECT_EQ(Count(0), 2 * 26 + 2 * 19);
  EXPECT_EQ(Y_Lock_Depth(), 0);
}

TEST_F(Draw, FillsCoverTheirRectangleInsideTheWidgetClip) {
  Make(40, 30);
  widget.Fill(0, 5, 15, 4, 10);
  // Worked: x 5..15 and y 4..10 fill columns 5..14 and rows 5..10, so the last row in y and the
  // first column in x are covered, but the other two edges are not.
  EXPECT_EQ(Ink(), (Ink_Box{5, 5, 14, 10}));
  EXPECT_EQ(At(5, 5), Grey(170));

  Clear_To(0xFFFFFF);
  widget.Fill(TOOLS_NO_FACE, 5, 15, 4, 10);
  widget.flags = TOOLS_HIDDEN;
  widget.Fill(0, 5, 15, 4, 10);
  widget.Fill_Red(5, 15, 4, 10);
  // TOOLS_NO_FACE, and any fill of a hidden widget, draw nothing.
  EXPECT_EQ(Count(0xFFFFFF), 40 * 30);
  widget.flags = 0;

  // Clear covers the whole widget rectangle, both far edges included.
  widget.x = 5;
  widget.y = 6;
  widget.width = 10;
  widget.height = 8;
  widget.Clear();
  // The far edges are x 5 + 10 = 15 and y 6 + 8 = 14.
  EXPECT_EQ(Ink(), (Ink_Box{5, 6, 15, 14}));

  Clear_To(0xFFFFFF);
  widget.clip = Tools_Clip{2, 3, 6, 4};  // x, y, height, width
  widget.Fill_Yellow(0, 40, 0, 30);
  // The fill reaches only the clip: columns 2..5 for x 2 and width 4, rows 4..9 for y 3 and height
  // 6.
  EXPECT_EQ(Ink(), (Ink_Box{2, 4, 5, 9}));
  EXPECT_EQ(At(3, 5), Rgb(255, 255, 0));
  // The clip is lifted afterwards: a plain fill in the same context reaches everywhere.
  Y_setup(window, nullptr, nullptr);
  Y_Color = RGB(0, 0, 255);
  Tools_Box_Fill(30, 20, 35, 15);
  Y_release();
  EXPECT_EQ(At(32, 18), Rgb(0, 0, 255));
}

TEST_F(Draw, FaceAreaShowsHighlightOrPicture) {
  Make(12, 10);
  // Select 1 with no picture paints the highlight inside an inset of 2: columns 2..10 and rows
  // 2..8 of the 12 x 10 widget.
  widget.Fill_Select(1, nullptr, 0, 2, 0, 12, 0, 10);
  EXPECT_EQ(Ink(), (Ink_Box{2, 2, 10, 8}));
  EXPECT_EQ(At(5, 5), Rgb(230, 100, 100));

  Clear_To(0xFFFFFF);
  widget.Fill_Select(0, nullptr, 0, 2, 0, 12, 0, 10);
  // Select 0 shows the widget's own grey.
  EXPECT_EQ(At(5, 5), Grey(170));

  uint32_t* face = widget.Make_Face(Tools_Color{100, 150, 200, 0});
  Clear_To(0xFFFFFF);
  widget.Fill_Select(1, face, TOOLS_NO_FACE, 2, 0, 12, 0, 10);
  // With a picture, TOOLS_NO_FACE still draws nothing: 12 x 10 = 120 white pixels.
  EXPECT_EQ(Count(0xFFFFFF), 12 * 10);
  widget.Fill_Select(1, face, 0, 2, 0, 12, 0, 10);
  // The same inset as the highlight; picture row r lands at y = 9 - r, so rows 1..7 fill y 8 down
  // to 2.
  EXPECT_EQ(Ink(), (Ink_Box{2, 2, 10, 8}));
  // Source (2, 1) of the picture is the top-left of what shows, at (2, 8).
  for (int row = 1; row <= 7; ++row)
    for (int column = 2; column <= 10; ++column)
      EXPECT_EQ(At(column, 9 - row), face[row * 12 + column] & 0xFFFFFF) << row << "," << column;
  delete[] face;
}

TEST_F(Draw, PicturesLandTopLeftAndBlendOverTheBackground) {
  Open(20, 12);
  const uint32_t picture[4 * 3] = {
      0xFF102030, 0x00FFFFFF, 0xFF000001, 0xFF000002,  //
      0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006,  //
      0xFF000007, 0xFF000008, 0xFF000009, 0x80FF0000,
  };
  Y_setup(window, nullptr, nullptr);
  // Background 0 copies the picture unblended, so the zero-alpha pixel still shows its colour; the
  // top row lands at y 7.
  draw_image(picture, 10, 5, 0, 0, 4, 3, 4, 3, 0);
  Y_release();
  // 4 x 3 pixels from (10, 5) cover columns 10..13 and rows 5..7.
  EXPECT_EQ(Ink(), (Ink_Box{10, 5, 13, 7}));
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(At(10 + column, 7 - row), picture[row * 4 + column] & 0xFFFFFF);

  Y_setup(window, nullptr, nullptr);
  draw_image(picture, 0, 0, 0, 0, 4, 3, 4, 3, RGB(0, 0, 255));
  Y_release();
  // Worked: 0x10 * 255 >> 8 = 15, so 0x10, 0x20 and 0x30 become 0x0F, 0x1F and 0x2F.
  EXPECT_EQ(At(0, 2), Rgb(0x0F, 0x1F, 0x2F));  // opaque: scaled by 255/256
  EXPECT_EQ(At(1, 2), Rgb(0, 0, 254));         // transparent: the background
  // Alpha 0x80 gives 255 * 128 >> 8 = 127 of red and 127 * 255 >> 8 = 126 of the blue background.
  EXPECT_EQ(At(3, 0), Rgb((255 * 128) >> 8, 0, (127 * 255) >> 8));
}

TEST_F(Draw, ArrowsPointOutOfEachEndOfTheTrack) {
  Make(130, 130);
  struct Case {
    int type;
    int x, width, y, height;
    Ink_Box ink;
    int tip_x, tip_y;
  } cases[] = {
      // Track 100 x 16 at (10, 20), inset 3, size 16: centre line 28,
      // tip 3 units in from the inset, base on the square's far column.
      {0, 10, 100, 20, 16, {16, 25, 25, 31}, 16, 28},
      {1, 10, 100, 20, 16, {94, 25, 103, 31}, 103, 28},
      {2, 10, 16, 20, 100, {15, 26, 21, 35}, 18, 26},
      {3, 10, 16, 20, 100, {15, 104, 21, 113}, 18, 113},
  };
  // Types 0 and 1 point left and right out of a horizontal track; 2 and 3 point down and up out of
  // a vertical one, since y grows upward.
  for (const Case& c : cases) {
    Clear_To(0xFFFFFF);
    widget.Arrow(c.type, 3, 16, c.x, c.width, c.y, c.height);
    EXPECT_EQ(Ink(), c.ink) << "type " << c.type;
    EXPECT_NE(At(c.tip_x, c.tip_y), 0xFFFFFFu) << "type " << c.type;
    // Each arrow holds grey 110, grey 216 and black pixels.
    EXPECT_GT(Count(Grey(110)), 10) << "type " << c.type;
    EXPECT_GT(Count(Grey(216)), 3) << "type " << c.type;
    EXPECT_GT(Count(0), 3) << "type " << c.type;
  }
  Clear_To(0xFFFFFF);
  widget.Arrow(0, 16, 16, 10, 100, 20, 16);  // no room inside the inset
  // An inset of 16 equals the size of 16 and leaves no room, so nothing is drawn.
  EXPECT_EQ(Count(0xFFFFFF), 130 * 130);
}

TEST(LabelAmp, DoublesAmpersandsOfShortTextsAtAnyCount) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A&B", "A&&B"},
      {"plain", "plain"},
      {"&", "&&"},
      {std::string(128, '&'), std::string(256, '&')},  // would not fit a fixed 140-byte buffer
      {std::string(128, 'x') + "&", std::string(128, 'x') + "&"},  // longer than 128: unchanged
  };
  // Texts of up to 128 characters have every & doubled; longer ones come back unchanged.
  for (const Case& c : cases) EXPECT_EQ(Tools_Label_Amp(c.in.c_str()), c.out) << c.in;
  // Null gives an empty string.
  EXPECT_EQ(Tools_Label_Amp(nullptr), "");
}

class Labels : public Draw {
 protected:
  HFONT font = nullptr;
  void SetUp() override {
    Draw::SetUp();
    Make(200, 40);
    // Medium weight, upright, at the default size.
    font = Y_Create_Font(window, nullptr, "medium", "r", 0);
  }
  void TearDown() override {
    Y_Delete_Font(window, font);
    Draw::TearDown();
  }
  // What the system's text drawing shows for the text, with the same font,
  // rectangle and alignment as a centred label of the whole widget.
  std::vector<uint32_t> Reference(const char* text, UINT prefix) {
    Clear_To(0xFFFFFF);
    Y_setup(window, nullptr, nullptr);
    HGDIOBJ old = SelectObject(Y_DC, font);
    SetBkMode(Y_DC, TRANSPARENT);
    // Left 6, top 37, right 194, bottom 4: in bottom-up logical units the top has the larger y.
    RECT r{6, 37, 194, 4};
    DrawTextA(Y_DC, text, -1, &r, DT_SINGLELINE | DT_EXPANDTABS | DT_CENTER | DT_VCENTER | prefix);
    SelectObject(Y_DC, old);
    Y_release();
    // Captures the drawn pixels for comparison.
    return Surface();
  }
  std::vector<uint32_t> Surface() const {
    platform::Surface* s = platform::Window_Surface(window);
    return std::vector<uint32_t>(s->pixels, s->pixels + s->width * s->height);
  }
};

TEST_F(Labels, AmpersandDrawsLiterally) {
  const std::vector<uint32_t> literal = Reference("A&B", DT_NOPREFIX);
  const std::vector<uint32_t> underlined = Reference("A&B", 0);
  // With prefix processing the system underlines instead of showing &, so the two references must
  // differ for the test to mean anything.
  ASSERT_NE(literal, underlined);
  Clear_To(0xFFFFFF);
  widget.Text(font, "A&B", 0, 0, 0, 200, 40, 3);
  // Tools::Text matches the DT_NOPREFIX rendering: the ampersand is shown as typed.
  EXPECT_EQ(Surface(), literal);
}

TEST_F(Labels, AlignmentColourAndDirectionFollowTheFlags) {
  struct Case {
    Tools_Flags flags;
    int x0_min, x0_max, x1_min, x1_max;
  } horizontal[] = {
      {TOOLS_LABEL_LEFT, 6, 8, 0, 200},
      {TOOLS_LABEL_RIGHT, 0, 200, 188, 193},
  };
  // Left labels start at x 6..8 and right labels end at x 188..193, inside the 6..194 span used by
  // Reference.
  for (const Case& c : horizontal) {
    Clear_To(0xFFFFFF);
    widget.Text(font, "Hi", c.flags, 0, 0, 200, 40, 3);
    const Ink_Box ink = Ink();
    EXPECT_GE(ink.x0, c.x0_min);
    EXPECT_LE(ink.x0, c.x0_max);
    EXPECT_GE(ink.x1, c.x1_min);
    EXPECT_LE(ink.x1, c.x1_max);
  }
  Clear_To(0xFFFFFF);
  widget.Text(font, "Hi", 0, 0, 0, 200, 40, 3);
  Ink_Box centred = Ink();
  EXPECT_NEAR((centred.x0 + centred.x1) / 2.0, 100, 2);
  EXPECT_NEAR((centred.y0 + centred.y1) / 2.0, 20, 3);

  Clear_To(0xFFFFFF);
  widget.Text(font, "Hi", TOOLS_LABEL_TOP, 0, 0, 200, 40, 3);
  Ink_Box top = Ink();
  Clear_To(0xFFFFFF);
  widget.Text(font, "Hi", TOOLS_LABEL_BOTTOM, 0, 0, 200, 40, 3);
  Ink_Box bottom = Ink();
  // Top labels rise above the centred one and stay at or under y 37; bottom labels sink below it
  // and stay at or above y 4.
  EXPECT_LE(top.y1, 37);
  EXPECT_GT(top.y0, centred.y0);
  EXPECT_GE(bottom.y0, 4);
  EXPECT_LT(bottom.y0, centred.y0);

  Clear_To(0xFFFFFF);
  widget.Text(font, "Hi", TOOLS_OUTLINE | TOOLS_WHITE_LABEL, 0, 0, 200, 40, 3);
  // With TOOLS_OUTLINE the label takes the outline blue even when a white label is asked for.
  EXPECT_GT(Count(Rgb(64, 64, 230)), 10);
  Clear_To(0);
  widget.Text(font, "Hi", TOOLS_WHITE_LABEL, 0, 0, 200, 40, 3);
  // On a black background the white label shows.
  EXPECT_GT(Count(0xFFFFFF), 10);

  // Vertical text stands one character under the other.
  Clear_To(0xFFFFFF);
  widget.Text(font, "IIII", TOOLS_VERTICAL, 0, 0, 40, 200, 3);
  Ink_Box column = Ink();
  // The ink is over three times taller than it is wide.
  EXPECT_GT(column.y1 - column.y0, 3 * (column.x1 - column.x0));
}

TEST_F(Labels, EmptyLabelTakesNoContext) {
  HWND gone = window;
  DestroyWindow(gone);
  window = nullptr;
  widget.window = gone;
  // Empty and null texts return before taking a context, so the missing window raises no message.
  widget.Text(nullptr, "", 0, 0, 0, 10, 10, 3);
  widget.Text(nullptr, nullptr, 0, 0, 0, 10, 10, 3);
  EXPECT_TRUE(Messages().empty());
  widget.Text(nullptr, "x", 0, 0, 0, 10, 10, 3);
  // A non-empty text calls Y_setup, which fails on the destroyed window and names Tools::Text.
  EXPECT_EQ(Texts(), std::vector<std::string>{"Y_setup(Tools::Text) GetDC failed"});
  // Null, so TearDown's Y_Delete_Font has nothing to delete, as the context tests show it leaves
  // null alone.
  font = nullptr;
}

TEST_F(Labels, TextOutDrawsLongLinesWhole) {
  Open(1800, 30);
  const std::string line(300, 'i');
  Y_setup(window, nullptr, nullptr);
  SetBkMode(Y_DC, TRANSPARENT);
  // The width of only the first 254 characters, to compare with where the ink ends.
  const int first_254 = Tools_Text_Width(font, line.c_str(), 254);
  const int whole = Tools_Text_Width(font, line.c_str());
  Tools_Text_Out(font, 0, 5, line.c_str());
  const int height = Tools_Text_Height(font);
  Y_release();
  ASSERT_LT(whole, 1800);
  // Ink past the width of the first 254 characters shows that all 300 were drawn.
  EXPECT_GT(Ink().x1, first_254 + 10);
  EXPECT_LE(Ink().x1, whole);
  // The line's bottom is at y: nothing below it.
  EXPECT_GE(Ink().y0, 5);
  EXPECT_LE(Ink().y1, 5 + height);
}

}  // namespace
