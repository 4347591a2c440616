/*
 * Drives a framed box and a push button on a headless window and checks their pixels. Each test
 * opens a window through the Window_Test fixture, places the widget, calls Init, then calls Draw
 * or Select and reads pixels back with At in bottom-up logical units. Faces are compared with the
 * widget's own face arrays, which are stored top row first, so logical row y of a widget h high is
 * face row h - 1 - y. Clear_To between steps means every pixel checked afterwards comes from the
 * step under test.
 */
#include <gtest/gtest.h>

#include "tools/box.h"
#include "tools/button.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

// True when each of the red, green and blue bytes is under 60, as for text; the grey faces used
// here are lighter.
bool Dark(uint32_t p) { return (p >> 16 & 0xFF) < 60 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) < 60; }

class Boxes : public Window_Test {
 protected:
  Box box;
  void Make(Tools_Flags flags, const char* name) {
    Open(220, 80);
    Place(box, 0, 0, 200, 60, name, flags);
    box.Init(window);
  }
  // First and last rows inside the frame holding dark (text) pixels.
  std::pair<int, int> Rows() const {
    // Scans inside a 6-unit margin of the 200 x 60 box so the frame rings are not counted; -1 for
    // both means no dark pixel was found.
    int first = -1, last = -1;
    for (int y = 6; y <= 54; ++y)
      for (int x = 20; x <= 180; ++x)
        if (Dark(At(x, y))) {
          if (first < 0) first = y;
          last = y;
        }
    return {first, last};
  }
};

TEST_F(Boxes, NameStandsAtTheTopOrCentredOrAtTheBottom) {
  Make(0, "Group");
  box.Draw();
  const auto top = Rows();
  ASSERT_GE(top.first, 0);
  // Above row 35 is the upper part of the 60-high box, since y grows upward.
  EXPECT_GT(top.first, 35);

  box.flags = BOX_NAME_CENTRED;
  Clear_To(0xFFFFFF);
  box.Draw();
  const auto centred = Rows();
  EXPECT_NEAR((centred.first + centred.second) / 2.0, 30, 3);

  box.flags = TOOLS_LABEL_BOTTOM;
  Clear_To(0xFFFFFF);
  box.Draw();
  const auto bottom = Rows();
  EXPECT_LT(bottom.second, 25);

  // Without a name: frame and face only.
  box.flags = 0;
  box.name = nullptr;
  Clear_To(0xFFFFFF);
  box.Draw();
  EXPECT_EQ(Rows().first, -1);
  EXPECT_EQ(At(0, 30), 0u);                      // frame outline
  EXPECT_EQ(At(1, 30), Rgb(104, 104, 104));      // pressed: dark on the left
  // Face index (60 - 1 - 30) * 200 + 100 = 5900 is row 29 from the top, column 100.
  EXPECT_EQ(At(100, 30), box.own_normal_face[(60 - 1 - 30) * 200 + 100] & 0xFFFFFF);
  box.flags = BOX_RAISED;
  box.Draw();
  EXPECT_EQ(At(1, 30), Rgb(250, 250, 250));      // raised: light on the left
}

TEST_F(Boxes, HoverRedrawsOnceOnEntryAndInactiveBoxesStayPlain) {
  Make(0, "Hover");
  box.Draw();
  Point_At(100, 30);
  Clear_To(0xFFFFFF);
  // The pointer lies inside, so Select answers 1, sets hover to 1 and paints the select face.
  EXPECT_EQ(box.Select(0), 1);
  EXPECT_EQ(box.hover, 1);
  EXPECT_EQ(At(100, 30), box.own_select_face[(60 - 1 - 30) * 200 + 100] & 0xFFFFFF);
  Clear_To(0xFFFFFF);
  Point_At(110, 35);
  EXPECT_EQ(box.Select(1), 1);
  // 220 x 80 = 17600 white pixels: the whole window is untouched.
  EXPECT_EQ(Count(0xFFFFFF), 220 * 80);  // moving within: no redraw
  Point_At(210, 70);
  EXPECT_EQ(box.Select(0), 0);
  // Leaving sets hover to 2 and repaints the normal face.
  EXPECT_EQ(box.hover, 2);
  EXPECT_EQ(At(100, 30), box.own_normal_face[(60 - 1 - 30) * 200 + 100] & 0xFFFFFF);

  box.flags = TOOLS_INACTIVE;
  Point_At(100, 30);
  Clear_To(0xFFFFFF);
  // An inactive box reports no hit, and the face it shows is the normal one, not the highlight.
  EXPECT_EQ(box.Select(2), 0);
  EXPECT_EQ(At(100, 30), box.own_normal_face[(60 - 1 - 30) * 200 + 100] & 0xFFFFFF);
  // Mode 4 only tests whether the pointer lies inside.
  EXPECT_EQ(box.Select(4), 1);  // the hit test still answers
}

class Buttons : public Window_Test {
 protected:
  Button button;
  void Make(Tools_Flags flags, int16_t value, int16_t lamp = 0) {
    Open(120, 40);
    Place(button, 0, 0, 100, 25, "OK", flags);
    button.value = value;
    button.lamp = lamp;
    button.Init(window);
  }
  // White pixels around the centred label (the faces there are far from white).
  int White_Label_Pixels() const {
    // Counts white pixels in x 35..65 and y 4..21, the middle of the 100 x 25 button.
    int n = 0;
    for (int y = 4; y <= 21; ++y)
      for (int x = 35; x <= 65; ++x) n += At(x, y) == 0xFFFFFF;
    return n;
  }
};

TEST_F(Buttons, PressedButtonShowsTheDarkerFaceAndAWhiteLabel) {
  Make(0, 1);
  button.Draw();
  Tools probe;
  probe.width = 100;
  probe.height = 25;
  uint32_t* face = probe.Make_Face(Tools_Color{130, 130, 130, 0});
  // Face row 3 + i stands at y = 21 - i (inset 4).
  EXPECT_EQ(At(10, 12), face[12 * 100 + 10] & 0xFFFFFF);
  // Worked: y 12 is 21 - 9, so face row 3 + 9 = 12; y 18 is 21 - 3, so face row 6.
  EXPECT_EQ(At(90, 18), face[6 * 100 + 90] & 0xFFFFFF);
  delete[] face;
  EXPECT_GT(White_Label_Pixels(), 10);
  EXPECT_EQ(At(1, 12), Rgb(104, 104, 104));                 // pressed frame

  button.value = 0;
  Clear_To(0xFFFFFF);
  button.Draw();
  EXPECT_EQ(White_Label_Pixels(), 0);
  EXPECT_EQ(At(1, 12), Rgb(250, 250, 250));
  // Released, the button shows its up face with the same index rule as the box: 25 - 1 - 12 = 12.
  EXPECT_EQ(At(10, 12), button.own_up_face[12 * 100 + 10] & 0xFFFFFF);
}

TEST_F(Buttons, LampFrameAndFillLandOnTheirRows) {
  struct Case {
    Tools_Flags flags;
    int16_t lamp;
    uint32_t colour;
  } cases[] = {
      {BUTTON_LAMP, 0, Rgb(170, 170, 170)},
      {BUTTON_LAMP, 2, Rgb(255, 255, 0)},  // without lamp colours any code is yellow
      {BUTTON_LAMP | BUTTON_LAMP_COLOURS, 1, Rgb(0, 255, 0)},
      {BUTTON_LAMP | BUTTON_LAMP_COLOURS, 2, Rgb(0, 0, 255)},
      {BUTTON_LAMP | BUTTON_LAMP_COLOURS, 3, Rgb(255, 255, 0)},
      {BUTTON_LAMP | BUTTON_LAMP_COLOURS, 9, Rgb(255, 0, 0)},
  };
  Make(0, 0);
  // Without BUTTON_LAMP_COLOURS, lamp 0 is grey and any other code yellow; with it, 1 is green, 2
  // blue, 3 yellow and, as code 9 shows, other codes red.
  for (const Case& c : cases) {
    button.flags = c.flags;
    button.lamp = c.lamp;
    Clear_To(0xFFFFFF);
    button.Draw();
    // Frame from (6, 5) to (14, 20); fill from (8, 7) to (12, 18).
    EXPECT_EQ(At(10, 5), 0u);
    // The black outline of the lamp at its four sides.
    EXPECT_EQ(At(10, 20), 0u);
    EXPECT_EQ(At(6, 12), 0u);
    EXPECT_EQ(At(14, 12), 0u);
    for (int y = 8; y <= 18; ++y)
      for (int x = 8; x <= 11; ++x) EXPECT_EQ(At(x, y), c.colour) << x << "," << y << " lamp " << c.lamp;
    EXPECT_NE(At(12, 12), c.colour);
    EXPECT_NE(At(10, 7), c.colour);
  }
}

TEST_F(Buttons, InactiveButtonShowsNoLampAndNeverHighlights) {
  Make(BUTTON_LAMP | BUTTON_LAMP_COLOURS | TOOLS_INACTIVE, 0, 1);
  button.Draw();
  // An inactive button with lamp code 1 and lamp colours shows no green.
  EXPECT_EQ(Count(Rgb(0, 255, 0)), 0);
  Point_At(50, 12);
  // Select(2) is a press; inactive, the button answers 0 and leaves hover at 0.
  EXPECT_EQ(button.Select(2), 0);
  EXPECT_EQ(button.hover, 0);
  EXPECT_EQ(Count(Rgb(0, 255, 0)), 0);

  button.flags = BUTTON_LAMP | BUTTON_LAMP_COLOURS;
  Clear_To(0xFFFFFF);
  EXPECT_EQ(button.Select(0), 1);
  EXPECT_EQ(button.hover, 1);
  // Index (25 - 1 - 5) * 100 + 50: face row 19 holds the pixel at y 5.
  EXPECT_EQ(At(50, 5), button.own_up_select_face[19 * 100 + 50] & 0xFFFFFF);
  EXPECT_GT(Count(Rgb(0, 255, 0)), 0);
}

}  // namespace
