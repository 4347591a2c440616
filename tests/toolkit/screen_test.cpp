// The widgets in a real window on a display (run under xvfb-run); the
// capture is kept in the build tree's screenshots/ folder for a person to
// look at.
#include <gtest/gtest.h>

#include "fixtures/screen_capture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"
#include "tools/checklist.h"
#include "tools/context.h"
#include "tools/sliders.h"
#include "tools/text.h"
#include "tools/valuator.h"
#include "toolkit_fixture.h"

namespace {

using toolkit_test::Place;
using toolkit_test::Rgb;

// Tests on the desktop backend; they skip without a display.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // An unset or empty DISPLAY skips the test before the desktop backend is started.
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
    ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  }
  void TearDown() override { platform::Platform_Stop(); }
};

// paints is passed by reference so the capture helper sees the count that Screen_Proc raises.
bool Wait_For_Paint(HWND w, const int& paints) { return Screen_Wait_For_Paint(w, paints); }

HWND Open_Window(const char* class_name, WNDPROC proc, int width, int height) {
  WNDCLASSEXA wc{};
  wc.lpfnWndProc = proc;
  // The class brush paints the button-face colour behind the widgets.
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = class_name;
  RegisterClassExA(&wc);
  return CreateWindowExA(0, class_name, "Brantholme toolkit", WS_POPUP | WS_VISIBLE, 30, 30, width, height, nullptr,
                         nullptr, nullptr, nullptr);
}

// Holds the first test's widgets where Paint_Widgets can reach them through screen.
struct Widgets {
  ::Text messages;
  Sliders slider;
  Tools face;
  uint32_t* face_image = nullptr;
};
// Paint_Widgets reads it without a check, so it must point at live widgets whenever that painter
// is installed.
Widgets* screen = nullptr;

void Paint_Widgets() {
  screen->messages.Draw();
  screen->slider.Draw();
  Tools& f = screen->face;
  // The face is drawn with separate Tools calls in a fixed order: frame, then the picture made by
  // Make_Face, then the label last so it lies on top.
  f.Cadre(1, 0, 3, f.x, f.x + f.width, f.y, f.y + f.height);
  f.Fill_Select(0, screen->face_image, 0, 4, f.x, f.x + f.width, f.y, f.y + f.height);
  f.Text(f.font, "Face & label", 0, f.x, f.y, f.width, f.height, 3);
}

// The test's painter, run after each paint of the window, and the paints seen.
std::function<void()> painter;
int paints = 0;

LRESULT Screen_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    // The widgets are drawn after EndPaint, straight onto the window, and paints counts only the
    // paints in which a painter ran.
    if (painter) {
      painter();
      ++paints;
    }
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(Screen, TextSliderAndFaceInARealWindow) {

  HWND w = Open_Window("ToolkitScreen", Screen_Proc, 420, 320);
  ASSERT_NE(w, nullptr);

  Widgets s;
  screen = &s;
  ::Text& t = s.messages;
  Place(t, 10, 110, 400, 200, "Messages", TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER);
  t.Init(w);
  // The lines are long enough to need the horizontal slider.
  for (int i = 1; i <= 14; ++i) t.Write("line %d: plain text, long enough to need the horizontal slider here", i);
  t.Write("\x04" "ERROR:" "\x02" " bad value " "\xF1" "bold" "\xF0" " and " "\x01" "blue" "\x06" " green");
  t.Write("\x05" "yellow " "\xF2" "oblique" "\xF0" "\x02" " tabs:\tone\ttwo");

  Sliders& sl = s.slider;
  Place(sl, 10, 80, 250, 16);
  sl.border = 1;
  sl.maximum = 100;
  sl.position = 40;
  sl.Init(w);

  Tools& f = s.face;
  Place(f, 280, 10, 130, 86);
  f.color = Tools_Color{90, 140, 200, 255};
  // The face is set up one step at a time instead of by Init; its picture is made from its own
  // colour, and the test owns that picture and frees it at the end.
  f.Init_Begin(w, "Face");
  f.Init_Region();
  f.Init_Font();
  s.face_image = f.Make_Face(f.color);

  paints = 0;
  // The painter is installed only after every widget is set up, so the first counted paint draws
  // them complete.
  painter = Paint_Widgets;
  ASSERT_TRUE(Wait_For_Paint(w, paints));

  platform::Surface* surface = platform::Window_Surface(w);
  ASSERT_NE(surface, nullptr);
  const int height = surface->height;
  // Rows are flipped: the buffer's first row holds y = height - 1, so each y is mapped to row
  // height - 1 - y.
  auto at = [&](int x, int y) { return surface->pixels[(height - 1 - y) * surface->width + x]; };
  // Text frame corner, the caption frame, the vertical slider's track colour.
  EXPECT_EQ(at(10, 110), 0u);
  EXPECT_EQ(at(16, 300), 0u);
  EXPECT_EQ(at(410, 200), 0u);
  // Slider thumb at 40 of 100: X = 10 + 1 + trunc(0.4 x 200 + 16 + 0.5) = 107.
  EXPECT_EQ(at(107, 88), Rgb(216, 216, 216));
  EXPECT_EQ(at(108, 88), Rgb(110, 110, 110));
  // Face: black outline, the top-left ring lit, the shaded picture inside.
  EXPECT_EQ(at(280, 50), 0u);
  EXPECT_EQ(at(281, 50), Rgb(170, 220, 255));
  EXPECT_NE(at(300, 30), Rgb(90, 140, 200));
  // Red and black segments of the error line.
  int red = 0;
  // More than ten pure red pixels anywhere in the text area are taken as the red segment having
  // been drawn.
  for (int y = 140; y < 280; ++y)
    for (int x = 40; x < 400; ++x)
      if (at(x, y) == Rgb(255, 0, 0)) ++red;
  EXPECT_GT(red, 10);

  EXPECT_TRUE(platform::Capture_Window_Png(w, Screenshot_Path("toolkit_text_slider_face.png").c_str()));

  // The painter and the pointer are cleared before the window is destroyed, so a late paint calls
  // no painter and never reaches the widgets on the stack.
  painter = nullptr;
  screen = nullptr;
  DestroyWindow(w);
  delete[] s.face_image;
}

// A null-terminated list of item names; kEnabled holds one flag per name, so the fourth item,
// "float", is drawn disabled.
const char* const kPixelTypes[] = {"8 bits", "16 bits", "32 bits", "float", "RGB", nullptr};
const uint8_t kEnabled[] = {1, 1, 1, 0, 1};

struct Controls {
  Valuator linear, logarithmic, locked;
  Box plain, centred, inner;
  Button released, pressed, play;
  CheckList list;
};

TEST_F(Screen, ValuatorsBoxesButtonsAndACheckList) {
  HWND w = Open_Window("ToolkitControls", Screen_Proc, 460, 360);
  ASSERT_NE(w, nullptr);

  Controls c;
  Place(c.plain, 10, 190, 440, 160, "Color Map");
  Place(c.centred, 10, 130, 140, 50, "Centred", BOX_NAME_CENTRED);
  Place(c.inner, 160, 130, 140, 50, "Raised", BOX_INNER_FRAME | BOX_RAISED);
  struct Scale {
    Valuator* valuator;
    int y;
    const char* name;
    Tools_Flags flags;
    const char* format;
    float minimum, maximum, value;
  } scales[] = {
      {&c.linear, 300, "Min", 0, "%.1f", 0, 255, 100},
      {&c.logarithmic, 265, "Zoom", VALUATOR_LOG10, "%.2f", 0.1f, 10, 1},
      {&c.locked, 230, "Frame", VALUATOR_LOCKED, "%.0f", 0, 1, 1},
  };
  for (const Scale& scale : scales) {
    Valuator& v = *scale.valuator;
    // Every scale sits at x 20 with its label on the left; only its y, name, range, format and
    // flags differ.
    Place(v, 20, scale.y, 420, 22, scale.name, TOOLS_LABEL_LEFT | scale.flags);
    v.format = scale.format;
    v.text_width = 60;
    v.minimum = scale.minimum;
    v.maximum = scale.maximum;
    v.value = scale.value;
  }
  Place(c.released, 310, 155, 140, 25, "Released", BUTTON_LAMP);
  Place(c.pressed, 310, 125, 140, 25, "Pressed", BUTTON_LAMP | BUTTON_LAMP_COLOURS);
  c.pressed.value = 1;
  c.pressed.lamp = 1;
  Place(c.play, 310, 95, 140, 25, "Stop", BUTTON_LAMP | BUTTON_LAMP_COLOURS);
  c.play.lamp = 9;
  Place(c.list, 10, 10, 290, 110, "Pixel type");
  c.list.List = kPixelTypes;
  c.list.enable = kEnabled;
  c.list.selection = 0x11;  // "8 bits" and "RGB"
  c.list.item_height = 22;
  // Each widget is initialised after all its fields are set; the painter then draws the boxes
  // first, so the scales, buttons and list are drawn over them.
  for (Valuator* v : {&c.linear, &c.logarithmic, &c.locked}) v->Init(w);
  for (Box* b : {&c.plain, &c.centred, &c.inner}) b->Init(w);
  for (Button* b : {&c.released, &c.pressed, &c.play}) b->Init(w);
  c.list.Init(w);
  paints = 0;
  painter = [&c] {
    for (Box* b : {&c.plain, &c.centred, &c.inner}) b->Draw();
    for (Valuator* v : {&c.linear, &c.logarithmic, &c.locked}) v->Draw();
    for (Button* b : {&c.released, &c.pressed, &c.play}) b->Draw();
    c.list.Draw();
  };
  // The pixels are read only once at least one painted frame has been counted.
  ASSERT_TRUE(Wait_For_Paint(w, paints));
  platform::Surface* surface = platform::Window_Surface(w);
  ASSERT_NE(surface, nullptr);
  const int height = surface->height;
  auto at = [&](int x, int y) { return surface->pixels[(height - 1 - y) * surface->width + x]; };
  // Pressed button: pressed frame (dark left ring), green lamp; released: light left ring.
  EXPECT_EQ(at(311, 137), Rgb(104, 104, 104));
  EXPECT_EQ(at(311, 167), Rgb(250, 250, 250));
  EXPECT_EQ(at(319, 137), Rgb(0, 255, 0));
  EXPECT_EQ(at(319, 107), Rgb(255, 0, 0));
  // The locked valuator's cursor outline, the disabled item's outline.
  const int L = 20 + 5 + c.locked.Offset();
  // The locked valuator's cursor starts at the widget's x plus 5 plus its Offset, and the pixel
  // one in from there is its outline colour.
  EXPECT_EQ(at(L + 1, 241), Rgb(64, 64, 230));
  const Button& disabled = c.list.check_boxes[3];
  // The disabled item's check box shows that same outline colour one pixel in and three down from
  // its corner.
  EXPECT_EQ(at(disabled.x + 1, disabled.y + 3), Rgb(64, 64, 230));
  // Check marks of "8 bits" and "RGB".
  const Button& first = c.list.check_boxes[0];
  EXPECT_EQ(at(first.x + 4, first.y + 4), Rgb(255, 255, 0));
  const Button& rgb = c.list.check_boxes[4];
  EXPECT_EQ(at(rgb.x + 4, rgb.y + 4), Rgb(255, 255, 0));

  EXPECT_TRUE(platform::Capture_Window_Png(w, Screenshot_Path("toolkit_valuators_boxes_buttons.png").c_str()));
  painter = nullptr;
  DestroyWindow(w);
}

}  // namespace
