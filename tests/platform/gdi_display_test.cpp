// The sample picture in a window on a real display. Runs only when a display
// is present (for example under xvfb-run). BRANTHOLME_SAMPLE_PNG names a file
// to keep the window's capture in, for looking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/screen_capture.h"
#include "platform/gdi_canvas.h"
#include "platform/gdi_sample.h"
#include "platform/platform.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

namespace {

using namespace gdi_test;

// Counts the WM_PAINT messages Sample_Proc has handled; the test hands it to Screen_Wait_For_Paint
// before it reads the window's pixels.
int paints = 0;

// Paints the sample between BeginPaint and EndPaint, then bumps the counter; every other message
// goes to DefWindowProcA.
LRESULT Sample_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    Draw_Sample(dc);
    EndPaint(window, &ps);
    ++paints;
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST(GdiDisplay, SampleWindowCapturesWhatTheMemoryContextDraws) {
  const char* display = std::getenv("DISPLAY");
  // A missing or empty DISPLAY skips the test rather than failing it.
  if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
  ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));

  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Sample_Proc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = "GdiSample";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND w = CreateWindowExA(0, "GdiSample", "Brantholme drawing sample", WS_POPUP | WS_VISIBLE, 20, 20, kSampleWidth,
                           kSampleHeight, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Screen_Wait_For_Paint(w, paints));

  // The same picture drawn into a memory canvas is the reference: the window surface must match it
  // pixel for pixel, so the window path and the memory-context path have to render identically.
  Canvas reference(kSampleWidth, kSampleHeight);
  Draw_Sample(reference.dc);
  platform::Surface* s = platform::Window_Surface(w);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->width, kSampleWidth);
  ASSERT_EQ(s->height, kSampleHeight);
  EXPECT_TRUE(std::equal(s->pixels, s->pixels + kSampleWidth * kSampleHeight, reference.Pixels().begin()));

  const char* keep = std::getenv("BRANTHOLME_SAMPLE_PNG");
  // Without BRANTHOLME_SAMPLE_PNG, a per-process name under /tmp is used and removed after the
  // capture succeeds, so concurrent runs don't overwrite each other's file.
  std::string path =
      keep && *keep ? keep : std::string("/tmp/brantholme-gdi-window-") + std::to_string(getpid()) + ".png";
  EXPECT_TRUE(platform::Capture_Window_Png(w, path.c_str()));
  if (!(keep && *keep)) std::remove(path.c_str());

  // The window is destroyed before Platform_Stop shuts the backend down.
  DestroyWindow(w);
  platform::Platform_Stop();
}

}  // namespace
