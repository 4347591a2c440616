#include <gtest/gtest.h>

#include <cstring>

#include "tools/context.h"
#include "tools/sliders.h"
#include "tools/tools.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

class Header : public Window_Test {};

TEST_F(Header, UseBeforeInitWarnsOncePerWidget) {
  Open(50, 50);
  Tools widget;
  widget.window = window;
  widget.width = 10;
  widget.height = 10;
  widget.Clear();
  widget.Clear();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Tools: WARNING ! ", "   you must call *_Init() first",
                                               "   type: Tools::Clear   name: no name\n"}));
  EXPECT_EQ(widget.state, TOOLS_STATE_WARNED);

  // A damaged state byte gets the other second line, with the name.
  Messages().clear();
  Sliders damaged;
  damaged.state = 0x80;
  damaged.name = "scroll";
  damaged.Draw();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Tools: WARNING ! ", "   bad data in device's structure",
                                               "   type: Sliders::Draw   name: scroll\n"}));
  for (const Recorded& m : Messages()) EXPECT_EQ(m.kind, 11u);
}

TEST_F(Header, InitMarksEvenWithoutSizeOrWindowAndSetsDefaults) {
  Open(50, 50);
  Sliders no_size;
  no_size.Init(window);
  EXPECT_EQ(no_size.state, TOOLS_STATE_INIT);
  EXPECT_EQ(no_size.window, nullptr);  // stopped before taking the window
  EXPECT_EQ(no_size.Select(4), 0);
  EXPECT_TRUE(Messages().empty());

  Sliders no_window;
  no_window.width = 40;
  no_window.height = 12;
  no_window.Init(nullptr);
  EXPECT_EQ(no_window.state, TOOLS_STATE_INIT);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Tools: WARNING ! ", "   you must provide a window",
                                               "   type: Sliders::Init   name: no name"}));

  Sliders s;
  s.x = 5;
  s.y = 7;
  s.width = 40;
  s.height = 12;
  s.Init(window);
  EXPECT_EQ(s.color.R, 170);
  EXPECT_EQ(s.color.G, 170);
  EXPECT_EQ(s.color.B, 170);
  EXPECT_EQ(s.region, s.own_region);
  EXPECT_NE(s.region, nullptr);
  EXPECT_EQ(s.hit.left, 5);
  EXPECT_EQ(s.hit.top, 7);
  EXPECT_EQ(s.hit.right, 46);
  EXPECT_EQ(s.hit.bottom, 20);
}

TEST(Colors, PackClampsEachComponent) {
  EXPECT_EQ(Tools::Color_Pack(Tools_Color{300, -5, 128, 0}), 0x8000FFu);
  EXPECT_EQ(Tools::Color_Pack(Tools_Color{1, 2, 3, 256}), 0xFF030201u);
  const Tools_Color c{-1, 255, 256, 77};
  EXPECT_EQ(Tools::Color_Component(c, 0), 0);
  EXPECT_EQ(Tools::Color_Component(c, 1), 255);
  EXPECT_EQ(Tools::Color_Component(c, 2), 255);
  EXPECT_EQ(Tools::Color_Component(c, 3), 77);
  EXPECT_EQ(Tools::Color_Component(c, 4), 0);
  EXPECT_EQ(Tools::Color_Component(c, -1), 0);

  Tools t;
  t.color = Tools_Color{1, 2, 3, 99};
  t.Set_Color(0x00112233);
  EXPECT_EQ(t.color.R, 0x33);
  EXPECT_EQ(t.color.G, 0x22);
  EXPECT_EQ(t.color.B, 0x11);
  EXPECT_EQ(t.color.A, 99);
}

TEST(Faces, ShadedInteriorInsideAnEmptyRing) {
  Tools t;
  t.width = 20;
  t.height = 10;
  t.border = 3;
  uint32_t* face = t.Make_Face(Tools_Color{170, 170, 170, 200});
  ASSERT_NE(face, nullptr);
  auto at = [&](int row, int column) { return face[row * 20 + column]; };
  EXPECT_EQ(at(3, 3), 0xC8464646u);    // colour - 100
  EXPECT_EQ(at(6, 16), 0xC8EDEDEDu);   // colour + 67
  for (int j = 0; j < 20; ++j) {
    EXPECT_EQ(at(2, j), 0u);
    EXPECT_EQ(at(7, j), 0u);
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(at(i, 2), 0u);
    EXPECT_EQ(at(i, 17), 0u);
  }
  delete[] face;

  // Components clamp separately; the blue byte is first in memory.
  face = t.Make_Face(Tools_Color{250, 10, 128, 0});
  EXPECT_EQ(face[3 * 20 + 3], 0x00960000u | 0x1Cu);  // red 150, green 0, blue 28
  delete[] face;

  // A negative border counts by its magnitude; no size gives one pixel.
  Tools tiny;
  tiny.border = -1;
  face = tiny.Make_Face(Tools_Color{10, 10, 10, 0});
  EXPECT_EQ(face[0], 0u);
  delete[] face;
}

TEST(Names, OwnedNamesAreFreedAndApplicationNamesLeftAlone) {
  Tools t;
  EXPECT_EQ(t.Set_Name(nullptr), 0);  // nothing while the state is 0
  t.state = TOOLS_STATE_INIT;
  const char* application = "given";
  t.name = application;
  EXPECT_EQ(t.Set_Name(nullptr), 0);
  EXPECT_EQ(t.name, nullptr);
  EXPECT_STREQ(application, "given");

  EXPECT_EQ(t.Set_Name("frame %d of %d", 3, 7), 1);
  EXPECT_STREQ(t.name, "frame 3 of 7");
  EXPECT_EQ(t.state & TOOLS_STATE_OWN_NAME, TOOLS_STATE_OWN_NAME);
  EXPECT_EQ(t.Set_Name("%s", std::string(2000, 'x').c_str()), 1);
  EXPECT_EQ(std::strlen(t.name), 1023u);
  EXPECT_EQ(t.Set_Name(nullptr), 0);
  EXPECT_EQ(t.name, nullptr);
  EXPECT_EQ(t.state & TOOLS_STATE_OWN_NAME, 0);
  EXPECT_EQ(t.Set_Name("kept"), 1);  // freed by the destructor
}

}  // namespace
