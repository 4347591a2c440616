// The SDL backend on a real display. Runs only when a display is present
// (for example under xvfb-run); the screenshot is read from the X server.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win_shell.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

// Last: Xlib's macros (None, Bool, ...) must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// How long a wait for the display may last before the test gives up: only a
// hang reaches it (on an idle machine each wait ends within a fraction of a
// second, and it ends as soon as what it waits for is there).
constexpr std::chrono::seconds kPatience{60};

// Takes every message there is, and what SDL has queued, until none is left.
// Nothing here waits for time: PeekMessage hands over what SDL has queued
// before it says that nothing is left.
void Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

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
  ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));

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
  auto until = std::chrono::steady_clock::now() + kPatience;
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
  until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until && (seen = screen.Pixel(centre.x, centre.y)) != 0x00FF8000u) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, 0x00FF8000u);

  DestroyWindow(w);
  platform::Platform_Stop();
}

struct Event_Seen {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<Event_Seen> events;

LRESULT Event_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_KEYDOWN || message == WM_CHAR ||
      message == WM_MOUSEWHEEL || message == WM_CLOSE) {
    events.push_back(Event_Seen{message, wparam, lparam});
    return 0;
  }
  if (message == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(wparam);
    events.push_back(Event_Seen{message, DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 0});
    DragFinish(drop);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The desktop's events, as SDL reports them, become the layer's messages.
TEST(Display, DesktopEventsBecomeMessages) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
  ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Event_Proc;
  wc.lpszClassName = "Events";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND w = CreateWindowExA(WS_EX_ACCEPTFILES, "Events", "Events", WS_POPUP | WS_VISIBLE, 30, 30, 100, 80, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  SetFocus(w);
  events.clear();

  SDL_Window* sdl_window = nullptr;
  for (Uint32 id = 1; id < 16 && !sdl_window; ++id) {
    SDL_Window* candidate = SDL_GetWindowFromID(id);
    if (candidate && SDL_GetWindowData(candidate, "brantholme-hwnd") == w) sdl_window = candidate;
  }
  ASSERT_NE(sdl_window, nullptr);
  Uint32 id = SDL_GetWindowID(sdl_window);

  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = 10;
  e.motion.y = 20;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = id;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.x = 11;
  e.button.y = 21;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = id;
  e.key.keysym.scancode = SDL_SCANCODE_HOME;
  SDL_PushEvent(&e);
  e.key.keysym.scancode = SDL_SCANCODE_KP_7;
  e.key.keysym.mod = KMOD_NUM;
  SDL_PushEvent(&e);
  e = SDL_Event{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = id;
  e.wheel.y = -1;
  SDL_PushEvent(&e);
  auto push_drop = [&](Uint32 type, const char* file) {
    SDL_Event d{};
    d.type = type;
    d.drop.windowID = id;
    d.drop.file = file ? SDL_strdup(file) : nullptr;
    SDL_PushEvent(&d);
  };
  push_drop(SDL_DROPBEGIN, nullptr);
  push_drop(SDL_DROPFILE, "/tmp/a.dcm");
  push_drop(SDL_DROPFILE, "/tmp/b.dcm");
  push_drop(SDL_DROPCOMPLETE, nullptr);
  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = id;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);

  // SDL's queue holds them all: one drain delivers them.
  Drain();
  // Motions the desktop itself reported (the pointer of the X server) may
  // come first; from the pushed move on the order is the pushed one.
  auto first = std::find_if(events.begin(), events.end(), [](const Event_Seen& s) {
    return s.message == WM_MOUSEMOVE && s.lparam == MAKELPARAM(10, 20);
  });
  ASSERT_NE(first, events.end());
  std::vector<Event_Seen> got(first, events.end());
  got.erase(std::remove_if(got.begin() + 1, got.end(),
                           [](const Event_Seen& s) { return s.message == WM_MOUSEMOVE && s.lparam != MAKELPARAM(11, 21); }),
            got.end());
  std::vector<UINT> messages;
  for (const Event_Seen& s : got) messages.push_back(s.message);
  EXPECT_EQ(messages, (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_KEYDOWN, WM_KEYDOWN,
                                          WM_CHAR, WM_MOUSEWHEEL, WM_DROPFILES, WM_CLOSE}));
  if (messages.size() == 9) {
    EXPECT_EQ(got[2].lparam, MAKELPARAM(11, 21));
    EXPECT_EQ(got[3].wparam, static_cast<WPARAM>(VK_HOME));
    EXPECT_NE(got[3].lparam & (1 << 24), 0);     // the dedicated key is extended
    EXPECT_EQ(got[4].wparam, static_cast<WPARAM>(VK_NUMPAD7));  // NumLock from the desktop's state
    EXPECT_EQ(got[5].wparam, static_cast<WPARAM>('7'));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[6].wparam), -120);
    EXPECT_EQ(got[7].wparam, 2u);  // both dropped names
  }
  DestroyWindow(w);
  platform::Platform_Stop();
}

// A press whose window closes before the release (a dialog's button that
// ends the dialog): the release still ends the press, so the next press on
// another window is a press.
TEST(Display, ReleaseOverAClosedWindowEndsThePress) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
  ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Event_Proc;
  wc.lpszClassName = "Presses";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND first = CreateWindowExA(0, "Presses", "first", WS_POPUP | WS_VISIBLE, 30, 30, 100, 80, nullptr, nullptr,
                               nullptr, nullptr);
  HWND second = CreateWindowExA(0, "Presses", "second", WS_POPUP | WS_VISIBLE, 200, 30, 100, 80, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  auto id_of = [](HWND w) {
    for (Uint32 id = 1; id < 32; ++id) {
      SDL_Window* s = SDL_GetWindowFromID(id);
      if (s && SDL_GetWindowData(s, "brantholme-hwnd") == w) return id;
    }
    return Uint32{0};
  };
  const Uint32 first_id = id_of(first), second_id = id_of(second);
  ASSERT_NE(first_id, 0u);
  ASSERT_NE(second_id, 0u);
  auto push_button = [](Uint32 id, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = 10;
    e.button.y = 10;
    SDL_PushEvent(&e);
  };
  push_button(first_id, true);
  Drain();
  DestroyWindow(first);
  push_button(first_id, false);  // the release names the window that is gone
  Drain();
  events.clear();
  push_button(second_id, true);
  push_button(second_id, false);
  Drain();
  const auto presses = std::count_if(events.begin(), events.end(),
                                     [](const Event_Seen& s) { return s.message == WM_LBUTTONDOWN; });
  EXPECT_EQ(presses, 1);
  DestroyWindow(second);
  platform::Platform_Stop();
}

// Windows come and go on the user-interface thread while the display reports
// their events and another thread posts (as a close box or a loader does):
// waking the waiting thread never sends anything to a window of the display,
// so none can be gone when it arrives (an X error would end the test program
// here with status 1).
TEST(Display, WindowsComeAndGoWhileTheirEventsArrive) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
  ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Plain_Proc;
  wc.hbrBackground = GetSysColorBrush(COLOR_HIGHLIGHT);
  wc.lpszClassName = "Comings";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> posts{0};
  std::thread poster([&] {
    while (!stop) {
      PostMessageA(nullptr, WM_USER + 7, 0, 0);
      ++posts;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // As many windows on every machine (an idle one makes them in about 3 s);
  // the time bound only stops a hang.
  constexpr int kWindows = 1000;
  int made = 0, handled = 0;
  const auto until = std::chrono::steady_clock::now() + 2 * kPatience;
  while (made < kWindows && std::chrono::steady_clock::now() < until) {
    HWND w = CreateWindowExA(0, "Comings", "Comings", WS_POPUP | WS_VISIBLE, 20 + made % 50, 20, 60, 40, nullptr,
                             nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    if (!w) break;
    ++made;
    // A few messages, with waits in which the display reports the new
    // window's events; then the window goes at once.
    SetTimer(w, 1, 10, nullptr);
    MSG msg;
    for (int k = 0; k < 3 && GetMessageA(&msg, nullptr, 0, 0); ++k) {
      handled += msg.message == WM_USER + 7;
      DispatchMessageA(&msg);
    }
    DestroyWindow(w);
  }
  stop = true;
  poster.join();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(made, kWindows);
  EXPECT_GT(handled, 0);
  platform::Platform_Stop();
}

}  // namespace
