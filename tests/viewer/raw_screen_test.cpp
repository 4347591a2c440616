// The raw image info window on a display (run under xvfb-run), describing a
// generated 16-bit ramp: its capture is kept in the build tree's screenshots/
// folder, and the grey preview is checked at its corners.
#include <gtest/gtest.h>

#include "fixtures/screen_capture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win_edit.h"
#include "platform/window_surface.h"
#include "viewer/image_list.h"
#include "viewer/raw_window.h"
#include "viewer_fixture.h"

namespace {

// Runs the message loop until nothing is left to do: every message taken
// and every paint made (the window and its edit controls). What the test
// checks comes from its own calls and the paints they bring, none of which
// waits for the display, so no time is waited for.
void Run_Until_Quiet() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

TEST(RawScreen, GreyPreviewOfA16BitRamp) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
  ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  Temp_Dir temp;
  // 256 x 256 samples, value 256 * (x + y): black at the first sample, white at the last.
  std::string bytes;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int s = 128 * (x + y);
      bytes.push_back(static_cast<char>(s & 0xFF));
      bytes.push_back(static_cast<char>(s >> 8));
    }
  const std::string path = temp.Add("ramp16.raw", bytes);

  ASSERT_EQ(Raw_Window_Open(nullptr, nullptr, path.c_str()), 1);
  HWND w = nullptr;
  for (HWND h : Raw_Window)
    if (h) w = h;
  ASSERT_NE(w, nullptr);
  const int slot = Raw_Slot_Of(w);
  Run_Until_Quiet();
  // "16 Bits", then width and height as typed values.
  Raw_Choice[slot][RAW_CHOICE_TYPE] = RAW_16_BITS;
  RECT client{};
  GetClientRect(w, &client);
  Layout_Raw(slot, w, client.right, client.bottom);
  InvalidateRect(w, nullptr, TRUE);
  Run_Until_Quiet();
  SetWindowTextA(Raw_Edit[slot][RAW_WIDTH], "256");
  SetWindowTextA(Raw_Edit[slot][RAW_HEIGHT], "256");
  Run_Until_Quiet();
  EXPECT_EQ(Raw_Widget[slot].Button_Raw_OK.flags, 0u);
  EXPECT_STREQ(Raw_Readout[slot], " min: 0   max: 64768");  // samples up to row and column 253
  // The capture is the window's own surface: the edit controls keep theirs,
  // so they are copied in at their place for the person looking at it.
  platform::Surface* surface = platform::Window_Surface(w);
  ASSERT_NE(surface, nullptr);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  for (HWND e : Raw_Edit[slot]) {
    const platform::Surface* child = platform::Window_Surface(e);
    RECT r{};
    GetWindowRect(e, &r);
    if (!child) continue;
    for (int y = 0; y < child->height; ++y)
      for (int x = 0; x < child->width; ++x) {
        const int px = r.left - origin.x + x, py = r.top - origin.y + y;
        if (px >= 0 && py >= 0 && px < surface->width && py < surface->height)
          surface->pixels[static_cast<size_t>(py) * surface->width + px] =
              child->pixels[static_cast<size_t>(y) * child->width + x];
      }
  }
  EXPECT_TRUE(platform::Capture_Window_Png(w, Screenshot_Path("viewer_raw_window.png").c_str()));

  // The preview fills the Image Preview box inside its border: grey, dark
  // where the first image row and column are (top left), light at the far
  // corner.
  const Box& box = Raw_Widget[slot].preview;
  const int inset = Tools_Border + 1 + 2;
  const int left = box.x + inset, right = box.x + box.width - inset;
  const int top = client.bottom - (box.y + box.height - inset), bottom = client.bottom - (box.y + inset);
  const uint32_t first = viewer_test::Pixel(w, left, top);  // image row 0 on top, as the image OK adds shows it
  const uint32_t last = viewer_test::Pixel(w, right, bottom);
  const uint32_t middle = viewer_test::Pixel(w, (left + right) / 2, (top + bottom) / 2);
  EXPECT_LT(first & 0xFF, 20u);
  EXPECT_GT(last & 0xFF, 235u);
  for (uint32_t p : {first, last, middle}) {
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
  }
  EXPECT_GT(middle & 0xFF, 100u);
  EXPECT_LT(middle & 0xFF, 160u);
  DestroyWindow(w);
  platform::Platform_Stop();
}

}  // namespace
