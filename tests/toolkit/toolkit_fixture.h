// Headless windows, pixel reads in the toolkit's bottom-up units and a
// message recorder, shared by the toolkit tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"
#include "tools/context.h"
#include "util/message.h"

namespace toolkit_test {

// Every message sent through Error_Fct, with its kind.
struct Recorded {
  uint32_t kind;
  std::string text;
};

inline std::vector<Recorded>& Messages() {
  static std::vector<Recorded> messages;
  return messages;
}

inline int32_t Record(HWND, uint32_t kind, const char* text) {
  Messages().push_back(Recorded{kind, text});
  return 1;
}

inline std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (const Recorded& m : Messages()) texts.push_back(m.text);
  return texts;
}

inline LRESULT Plain_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Dispatches every queued message.
inline void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Places a widget: position, size, name and flags.
template <typename Widget>
void Place(Widget& t, int x, int y, int width, int height, const char* name = nullptr, uint32_t flags = 0) {
  t.x = static_cast<int16_t>(x);
  t.y = static_cast<int16_t>(y);
  t.width = static_cast<int16_t>(width);
  t.height = static_cast<int16_t>(height);
  t.name = name;
  t.flags = flags;
}

// A logical bounding box, corners inclusive.
struct Ink_Box {
  int x0, y0, x1, y1;
  bool operator==(const Ink_Box&) const = default;
};
inline void PrintTo(const Ink_Box& b, std::ostream* os) {
  *os << "{" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << "}";
}

// A headless window whose client area is w x h, filled white, with the
// message recorder installed at trace level 1.
class Window_Test : public ::testing::Test {
 protected:
  HWND window = nullptr;
  int w = 0, h = 0;

  void SetUp() override {
    Messages().clear();
    Error_Callback = Record;
    Trace_Mode = 1;
    Cursor_Point = POINT{0, 0};  // the pointer a test left must not hover over the next one's widgets
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
    Error_Callback = nullptr;
    Trace_Mode = 0;
  }
  HWND Open(int width, int height, int left = 0, int top = 0) {
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXA wc{};
      wc.lpfnWndProc = Plain_Proc;
      wc.lpszClassName = "ToolkitTest";
      registered = RegisterClassExA(&wc) != 0;
    }
    w = width;
    h = height;
    window = CreateWindowExA(0, "ToolkitTest", "", WS_POPUP | WS_VISIBLE, left, top, width, height, nullptr, nullptr,
                             nullptr, nullptr);
    Clear_To(0xFFFFFF);
    return window;
  }
  // Puts the pointer on a logical point of the window (which stands at the
  // screen's origin).
  void Point_At(int x, int y) { Cursor_Point = POINT{x, h - 1 - y}; }
  // Sets up a ranged widget (slider or valuator) in the window.
  template <typename Ranged>
  void Set_Up(Ranged& widget, int width, int height, float minimum, float maximum, uint32_t flags = 0) {
    widget.width = static_cast<int16_t>(width);
    widget.height = static_cast<int16_t>(height);
    widget.minimum = minimum;
    widget.maximum = maximum;
    widget.flags = flags;
    widget.Init(window);
  }
  void Clear_To(uint32_t pixel) {
    platform::Surface* s = platform::Window_Surface(window);
    ASSERT_NE(s, nullptr);
    std::fill(s->pixels, s->pixels + static_cast<size_t>(s->width) * s->height, pixel);
  }
  // The pixel (0x00RRGGBB) at a logical point: x right, y up from the bottom row.
  uint32_t At(int x, int y) const {
    platform::Surface* s = platform::Window_Surface(window);
    if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0xFF000000u;
    return s->pixels[static_cast<size_t>(s->height - 1 - y) * s->width + x];
  }
  // Logical bounding box of the pixels differing from background.
  Ink_Box Ink(uint32_t background = 0xFFFFFF) const {
    Ink_Box b{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (At(x, y) != background) {
          b.x0 = std::min(b.x0, x);
          b.y0 = std::min(b.y0, y);
          b.x1 = std::max(b.x1, x);
          b.y1 = std::max(b.y1, y);
        }
    return b;
  }
  int Count(uint32_t pixel) const {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (At(x, y) == pixel) ++n;
    return n;
  }
};

constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

}  // namespace toolkit_test
