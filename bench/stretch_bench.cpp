// Times the display path of the image window: an 8-bit grey image of
// 512 x 512 pixels with a 256-entry colour table stretched onto a 1024 x 1024
// client, as a zoom of 2 or a frame of the player draws it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/win_gdi.h"

int main(int argc, char** argv) {
  const int src = 512, dst = 1024;
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header = BITMAPINFOHEADER{40, src, -src, 1, 8, BI_RGB, 0, 10000, 10000, 0, 0};
  for (int k = 0; k < 256; ++k) info.colors[k] = RGBQUAD{BYTE(k), BYTE(k), BYTE(k), 0};
  std::vector<uint8_t> rows(static_cast<size_t>(src) * src);
  for (int y = 0; y < src; ++y)
    for (int x = 0; x < src; ++x) rows[static_cast<size_t>(y) * src + x] = static_cast<uint8_t>((x + y) & 0xFF);

  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(dst, dst, 1, 32, nullptr);
  if (!dc || !bitmap) {
    std::fprintf(stderr, "could not make the %d x %d target\n", dst, dst);
    return 1;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  SetStretchBltMode(dc, COLORONCOLOR);
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&info);

  // One untimed round warms the caches.
  StretchDIBits(dc, 0, 0, dst, dst, 0, 0, src, src, rows.data(), bmi, DIB_RGB_COLORS, SRCCOPY);
  double best = 1e9, total = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!StretchDIBits(dc, 0, 0, dst, dst, 0, 0, src, src, rows.data(), bmi, DIB_RGB_COLORS, SRCCOPY)) {
      std::fprintf(stderr, "StretchDIBits failed\n");
      return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms);
    total += ms;
  }
  double mean = total / rounds;
  std::printf("stretch %dx%d 8-bit -> %dx%d: mean %.3f ms, best %.3f ms, %.1f frames/s, %.1f Mpixel/s written\n",
              src, src, dst, dst, mean, best, 1000.0 / mean, dst * double(dst) / (mean * 1000.0));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
