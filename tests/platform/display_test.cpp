// The SDL backend on a real display. Runs only when a display is present
// (for example under xvfb-run); the screenshot is read from the X server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

// Last: Xlib's macros (None, Bool, ...) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

LRESULT Plain_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// One pixel of the X screen as 0x00RRGGBB, read through Xlib loaded at run
// time (the tests do not link it).
class X_Screen {
 public:
  X_Screen() {
    lib_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    open_ = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(Display*)>(dlsym(lib_, "XCloseDisplay"));
    root_ = reinterpret_cast<Window (*)(Display*)>(dlsym(lib_, "XDefaultRootWindow"));
    get_image_ = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
        dlsym(lib_, "XGetImage"));
    if (open_ && close_ && root_ && get_image_) display_ = open_(nullptr);
  }
  ~X_Screen() {
    if (display_) close_(display_);
    if (lib_) dlclose(lib_);
  }
  bool Ready() const { return display_ != nullptr; }

  uint32_t Pixel(int x, int y) {
    XImage* image = get_image_(display_, root_(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<uint32_t>(p & 0xFFFFFF);
  }

 private:
  void* lib_ = nullptr;
  Display* display_ = nullptr;
  Display* (*open_)(const char*) = nullptr;
  int (*close_)(Display*) = nullptr;
  Window (*root_)(Display*) = nullptr;
  XImage* (*get_image_)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
};

TEST(Display, StartWithoutDisplayFailsClearly) {
  std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no graphical display"), std::string::npos) << said;
  EXPECT_EQ(platform::Platform_Backend(), platform::Backend_Kind::Headless);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

TEST(Display, WindowShowsItsFramebufferOnTheScreen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
  X_Screen screen;
  if (!screen.Ready()) GTEST_SKIP() << "the X screen cannot be read";
  {
#ifdef __SANITIZE_ADDRESS__
    // The desktop-bus library that the video start opens keeps its buffers
    // until the process ends; they are not ours to free.
    __lsan::ScopedDisabler not_ours;
#endif
    ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  }

  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Plain_Proc;
  wc.hbrBackground = GetSysColorBrush(COLOR_HIGHLIGHT);
  wc.lpszClassName = "Demo";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND w = CreateWindowExA(0, "Demo", "Demo", WS_POPUP | WS_VISIBLE, 40, 50, 160, 120, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);

  // The window paints with its class brush; wait until the screen shows it.
  COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
  uint32_t expected = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  POINT centre{80, 60};
  ClientToScreen(w, &centre);
  uint32_t seen = 0;
  SetTimer(w, 1, 20, nullptr);  // wakes the loop below while waiting
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    seen = screen.Pixel(centre.x, centre.y);
    if (seen == expected) break;
    GetMessageA(&msg, nullptr, 0, 0);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(seen, expected);

  // A framebuffer changed by hand shows once presented.
  platform::Surface* s = platform::Window_Surface(w);
  ASSERT_NE(s, nullptr);
  std::fill(s->pixels, s->pixels + s->width * s->height, 0x00FF8000u);
  platform::Window_Present(w);
  until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until && (seen = screen.Pixel(centre.x, centre.y)) != 0x00FF8000u) {
  }
  EXPECT_EQ(seen, 0x00FF8000u);

  DestroyWindow(w);
  platform::Platform_Stop();
}

}  // namespace
