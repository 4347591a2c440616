// The widgets in a real window on a display (run under xvfb-run); the
// capture is kept in the build tree's screenshots/ folder for a person to
// look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"
#include "tools/context.h"
#include "tools/sliders.h"
#include "tools/text.h"
#include "toolkit_fixture.h"

namespace {

using toolkit_test::Rgb;

struct Screen {
  ::Text messages;
  Sliders slider;
  Tools face;
  uint32_t* face_image = nullptr;
  int paints = 0;
};
Screen* screen = nullptr;

void Paint_Widgets() {
  screen->messages.Draw();
  screen->slider.Draw();
  Tools& f = screen->face;
  f.Cadre(1, 0, 3, f.x, f.x + f.width, f.y, f.y + f.height);
  f.Fill_Select(0, screen->face_image, 0, 4, f.x, f.x + f.width, f.y, f.y + f.height);
  f.Text(f.font, "Face & label", 0, f.x, f.y, f.width, f.height, 3);
}

LRESULT Screen_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    if (screen) {
      Paint_Widgets();
      ++screen->paints;
    }
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST(Screen, TextSliderAndFaceInARealWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
  ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));

  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Screen_Proc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = "ToolkitScreen";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND w = CreateWindowExA(0, "ToolkitScreen", "Brantholme toolkit", WS_POPUP | WS_VISIBLE, 30, 30, 420, 320,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);

  Screen s;
  screen = &s;
  ::Text& t = s.messages;
  t.x = 10;
  t.y = 110;
  t.width = 400;
  t.height = 200;
  t.name = "Messages";
  t.flags = TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER;
  t.Init(w);
  for (int i = 1; i <= 14; ++i) t.Write("line %d: plain text, long enough to need the horizontal slider here", i);
  t.Write("\x04" "ERROR:" "\x02" " bad value " "\xF1" "bold" "\xF0" " and " "\x01" "blue" "\x06" " green");
  t.Write("\x05" "yellow " "\xF2" "oblique" "\xF0" "\x02" " tabs:\tone\ttwo");

  Sliders& sl = s.slider;
  sl.x = 10;
  sl.y = 80;
  sl.width = 250;
  sl.height = 16;
  sl.border = 1;
  sl.maximum = 100;
  sl.position = 40;
  sl.Init(w);

  Tools& f = s.face;
  f.x = 280;
  f.y = 10;
  f.width = 130;
  f.height = 86;
  f.color = Tools_Color{90, 140, 200, 255};
  f.Init_Begin(w, "Face");
  f.Init_Region();
  f.Init_Font();
  s.face_image = f.Make_Face(f.color);

  SetTimer(w, 1, 20, nullptr);  // wakes the loop while the window comes up
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG msg;
  while (s.paints == 0 && std::chrono::steady_clock::now() < until && GetMessageA(&msg, nullptr, 0, 0) > 0)
    DispatchMessageA(&msg);
  ASSERT_GT(s.paints, 0);

  platform::Surface* surface = platform::Window_Surface(w);
  ASSERT_NE(surface, nullptr);
  const int height = surface->height;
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
  for (int y = 140; y < 280; ++y)
    for (int x = 40; x < 400; ++x)
      if (at(x, y) == Rgb(255, 0, 0)) ++red;
  EXPECT_GT(red, 10);

  const std::string folder = std::string(BRANTHOLME_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(platform::Capture_Window_Png(w, (folder + "/toolkit_text_slider_face.png").c_str()));

  KillTimer(w, 1);
  screen = nullptr;
  DestroyWindow(w);
  delete[] s.face_image;
  platform::Platform_Stop();
}

}  // namespace
