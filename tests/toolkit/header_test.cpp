#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/win_gdi.h"
#include "tools/button.h"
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

// What a re-Init rebuilds: the caller's pictures are taken again with a
// window, a new size or another picture; the own normal faces are made again
// with a window, a new size or another colour, the own select faces only
// with a window or a new size; keep-faces builds nothing and no-face only
// records the size. Each row is one Init after the one before.
TEST_F(Header, FacesAreRebuiltOnlyWhenTheirInputsChange) {
  Open(80, 40);
  static uint32_t picture_a[4 * 3], picture_b[4 * 3];
  struct Row {
    const char* what;
    std::function<void(Tools&)> change;
    bool window;
    Tools::Face_Plan plan;  // take normal, take select, make normal, make select
  };
  const Row rows[] = {
      {"the first Init with a window", [](Tools&) {}, true, {false, false, true, true}},
      {"nothing changed, no window", [](Tools&) {}, false, {false, false, false, false}},
      {"another colour", [](Tools& t) { t.color.R = 10; }, false, {false, false, true, false}},
      {"another size", [](Tools& t) { t.width = 5; }, false, {false, false, true, true}},
      {"a move only", [](Tools& t) { t.x = 9; }, false, {false, false, false, false}},
      {"a caller normal picture", [](Tools& t) { t.normal_image = picture_a; }, false, {true, false, false, false}},
      {"the same picture again", [](Tools&) {}, false, {false, false, false, false}},
      {"another picture and a caller select picture",
       [](Tools& t) {
         t.normal_image = picture_b;
         t.select_image = picture_a;
       },
       false, {true, true, false, false}},
      {"both pictures with a window", [](Tools&) {}, true, {true, true, false, false}},
      {"keep faces: pictures only",
       [](Tools& t) {
         t.flags = TOOLS_KEEP_FACES;
         t.normal_image = t.select_image = nullptr;
         t.color.G = 99;
       },
       true, {false, false, false, false}},
      {"no face: nothing", [](Tools& t) { t.flags = TOOLS_NO_FACE, t.normal_image = picture_a, t.width = 7; }, true,
       {false, false, false, false}},
  };
  Tools t;
  t.width = 4;
  t.height = 3;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.change(t);
    const Tools::Face_Plan p = t.Plan_Faces(r.window);
    EXPECT_EQ(p.take_caller_normal, r.plan.take_caller_normal);
    EXPECT_EQ(p.take_caller_select, r.plan.take_caller_select);
    EXPECT_EQ(p.make_normal, r.plan.make_normal);
    EXPECT_EQ(p.make_select, r.plan.make_select);
    EXPECT_EQ(t.face_width, t.width);  // the size is recorded in every case
  }
  t.normal_image = t.select_image = nullptr;  // the test's pictures are not the widget's to free
}

// The font is made at the first Init and again only when the size changed:
// a move or another colour keeps the same font.
TEST_F(Header, TheFontIsRemadeOnlyForAnotherSize) {
  Open(120, 60);
  Button b;
  b.width = 40;
  b.height = 20;
  b.size = 12;
  b.Init(window);
  const HFONT first = b.font;
  ASSERT_NE(first, nullptr);
  b.x = 30;
  b.color.B = 40;
  b.Init(nullptr);
  EXPECT_EQ(b.font, first);
  b.size = 20;
  b.Init(nullptr);
  ASSERT_NE(b.font, nullptr);
  platform::Font_Description before{}, after{};
  b.size = 12;
  b.Init(nullptr);
  ASSERT_TRUE(platform::Describe_Font(b.font, &before));
  b.size = 20;
  b.Init(nullptr);
  ASSERT_TRUE(platform::Describe_Font(b.font, &after));
  EXPECT_GT(after.em_pixels, before.em_pixels);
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
