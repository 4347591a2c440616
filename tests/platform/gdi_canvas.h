// A memory context over a 32-bit bitmap, for the drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/win_gdi.h"

inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace gdi_test {

inline constexpr uint32_t kWhite = 0xFFFFFF;

// A memory context drawing into a width x height bitmap filled with `fill`.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width, height;

  Canvas(int w, int h, uint32_t fill = kWhite) : width(w), height(h) {
    std::vector<uint32_t> bits(static_cast<size_t>(w) * h, fill);
    bitmap = CreateBitmap(w, h, 1, 32, bits.data());
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // Device pixel as 0x00RRGGBB.
  uint32_t At(int x, int y) const {
    int w, h;
    const uint32_t* p;
    EXPECT_TRUE(platform::Bitmap_Pixels(bitmap, &w, &h, &p));
    return p[static_cast<size_t>(y) * w + x];
  }
  std::vector<uint32_t> Pixels() const {
    int w, h;
    const uint32_t* p;
    EXPECT_TRUE(platform::Bitmap_Pixels(bitmap, &w, &h, &p));
    return std::vector<uint32_t>(p, p + static_cast<size_t>(w) * h);
  }
  // The toolkit's mapping: isotropic, y upwards, logical (0, 0) on the bottom row.
  void Bottom_Up() {
    SetMapMode(dc, MM_ISOTROPIC);
    SetWindowExtEx(dc, width, height, nullptr);
    SetViewportExtEx(dc, width, -height, nullptr);
    SetViewportOrgEx(dc, 0, height - 1, nullptr);
  }
  void Fill(uint32_t pixel) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Set(x, y, pixel);
  }
  void Set(int x, int y, uint32_t pixel) {
    int w, h;
    const uint32_t* p;
    ASSERT_TRUE(platform::Bitmap_Pixels(bitmap, &w, &h, &p));
    const_cast<uint32_t*>(p)[static_cast<size_t>(y) * w + x] = pixel;
  }
  // Bounding box of the pixels that differ from `background` (right/bottom exclusive).
  RECT Ink(uint32_t background = kWhite) const {
    RECT r{width, height, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) != background) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
};

}  // namespace gdi_test
