#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi_canvas.h"
#include "platform/win_gdi.h"

namespace {

using gdi_test::Canvas;
using gdi_test::kWhite;

// A bitmap info with room for a 256-entry colour table.
struct Info {
  BITMAPINFOHEADER header;
  RGBQUAD colors[256];
  const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

Info Header(int width, int height, int bits) {
  Info info{};
  info.header = BITMAPINFOHEADER{40, width, height, 1, static_cast<WORD>(bits), BI_RGB, 0, 10000, 10000, 0, 0};
  return info;
}

Info Grey_Table(int width, int height) {
  Info info = Header(width, height, 8);
  for (int k = 0; k < 256; ++k) info.colors[k] = RGBQUAD{static_cast<BYTE>(k), static_cast<BYTE>(k), static_cast<BYTE>(k), 0};
  return info;
}

uint32_t Grey(int k) { return static_cast<uint32_t>(k) * 0x010101u; }

TEST(GdiDib, StretchDIBitsOf8BitGreyDoublesEveryPixel) {
  // 3 x 2 image, rows padded to 4 bytes, stored top-down.
  const uint8_t bits[] = {10, 20, 30, 0xEE, 40, 50, 60, 0xEE};
  Info info = Grey_Table(3, -2);
  Canvas c(8, 6);
  SetStretchBltMode(c.dc, COLORONCOLOR);
  EXPECT_EQ(StretchDIBits(c.dc, 1, 1, 6, 4, 0, 0, 3, 2, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 2);
  const int expect[2][3] = {{10, 20, 30}, {40, 50, 60}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(c.At(1 + x, 1 + y), Grey(expect[y / 2][x / 2])) << x << "," << y;
  EXPECT_EQ(c.Ink(), (RECT{1, 1, 7, 5}));
}

TEST(GdiDib, TwentyFourBitRowsArePaddedAndBottomUpRowsComeLast) {
  // 3 x 2 pixels: 9 bytes a row plus 3 bytes of padding; stored bottom row first.
  const uint8_t bits[] = {
      // bottom row: blue, green, red per pixel
      0, 0, 255, 0, 255, 0, 255, 0, 0, 0xAA, 0xAA, 0xAA,
      // top row
      1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0xAA, 0xAA};
  Info info = Header(3, 2, 24);
  Canvas c(3, 2);
  ASSERT_EQ(StretchDIBits(c.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.At(0, 0), 0x030201u);
  EXPECT_EQ(c.At(2, 0), 0x090807u);
  EXPECT_EQ(c.At(0, 1), 0xFF0000u);
  EXPECT_EQ(c.At(1, 1), 0x00FF00u);
  EXPECT_EQ(c.At(2, 1), 0x0000FFu);

  // The same picture top-down gives the rows in stored order.
  info.header.biHeight = -2;
  StretchDIBits(c.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits, info.get(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(c.At(0, 0), 0xFF0000u);
  EXPECT_EQ(c.At(0, 1), 0x030201u);
}

TEST(GdiDib, SourceRectangleRowsCountFromTheTopOrTheBottom) {
  // 1 x 4 grey column with the values 0, 1, 2, 3 in stored order.
  const uint8_t bits[] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  struct Case {
    int height;        // sign chooses the row order
    int y_src;         // source rectangle of 2 rows starting at y_src
    int top, bottom;   // stored values shown on the destination's two rows
  } cases[] = {
      {-4, 0, 0, 1},  // top-down: y_src counts stored rows from the top
      {-4, 2, 2, 3},
      {4, 0, 1, 0},   // bottom-up: y_src counts from the bottom row (stored 0)
      {4, 2, 3, 2},
  };
  for (const auto& k : cases) {
    Info info = Grey_Table(1, k.height);
    Canvas c(1, 2);
    StretchDIBits(c.dc, 0, 0, 1, 2, 0, k.y_src, 1, 2, bits, info.get(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(c.At(0, 0), Grey(k.top)) << k.height << " " << k.y_src;
    EXPECT_EQ(c.At(0, 1), Grey(k.bottom)) << k.height << " " << k.y_src;
  }
}

TEST(GdiDib, BottomUpMappingMirrorsTheStretchOntoTheSameLogicalRectangle) {
  // A bottom-up DIB stretched onto a rectangle of the toolkit's y-up mapping:
  // its stored row 0 (the picture's bottom) lands on the screen's top row of
  // the rectangle, the picture's top row on its bottom row.
  const uint8_t bits[] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};  // 1 x 3, stored 0, 1, 2
  Info info = Grey_Table(1, 3);
  Canvas c(4, 10);
  c.Bottom_Up();
  StretchDIBits(c.dc, 1, 2, 1, 6, 0, 0, 1, 3, bits, info.get(), DIB_RGB_COLORS, SRCCOPY);
  // Logical rows 2..7 are device rows 7..2.
  EXPECT_EQ(c.Ink(), (RECT{1, 2, 2, 8}));
  EXPECT_EQ(c.At(1, 2), Grey(0));
  EXPECT_EQ(c.At(1, 3), Grey(0));
  EXPECT_EQ(c.At(1, 7), Grey(2));
  // A negative destination width mirrors across.
  const uint8_t row[] = {5, 6, 7, 0};
  Info across = Grey_Table(3, 1);
  Canvas m(6, 1);
  StretchDIBits(m.dc, 4, 0, -3, 1, 0, 0, 3, 1, row, across.get(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(m.At(4, 0), Grey(5));
  EXPECT_EQ(m.At(2, 0), Grey(7));
  EXPECT_EQ(m.Ink(), (RECT{2, 0, 5, 1}));
}

TEST(GdiDib, SetDIBitsToDeviceCopiesUnscaledFromTheGivenScanLines) {
  // 4 x 4 top-down 32-bit picture; pixel (x, y) holds y * 16 + x in blue.
  std::vector<uint32_t> pixels(16);
  for (int i = 0; i < 16; ++i) pixels[i] = static_cast<uint32_t>(i / 4 * 16 + i % 4);
  Info info = Header(4, -4, 32);
  Canvas c(10, 10);
  c.Bottom_Up();
  // Destination top-left at logical (2, 7) = device (2, 2); source (1, 1) 2 x 3.
  EXPECT_EQ(SetDIBitsToDevice(c.dc, 2, 7, 2, 3, 1, 1, 0, 4, pixels.data(), info.get(), DIB_RGB_COLORS), 4);
  EXPECT_EQ(c.Ink(), (RECT{2, 2, 4, 5}));
  EXPECT_EQ(c.At(2, 2), 0x11u);
  EXPECT_EQ(c.At(3, 4), 0x32u);

  // Only scan lines 2 and 3 in the buffer: rows 0 and 1 of the source are skipped.
  c.Fill(kWhite);
  EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 9, 4, 4, 0, 0, 2, 2, pixels.data() + 8, info.get(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(c.At(0, 0), kWhite);
  EXPECT_EQ(c.At(0, 2), 0x20u);
  EXPECT_EQ(c.At(3, 3), 0x33u);

  // Bottom-up: y_src counts from the bottom, and scan line 0 is the bottom row.
  Info up = Header(4, 4, 32);
  Canvas d(4, 4);
  SetDIBitsToDevice(d.dc, 0, 0, 4, 1, 0, 0, 0, 4, pixels.data(), up.get(), DIB_RGB_COLORS);
  EXPECT_EQ(d.At(1, 0), 0x01u);  // stored row 0
  EXPECT_EQ(d.At(1, 1), kWhite);
}

TEST(GdiDib, MalformedHeadersDrawNothing) {
  uint8_t bits[64] = {};
  struct Case {
    BITMAPINFOHEADER header;
  } cases[] = {
      {{40, 0, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0}},       // no width
      {{40, 2, 0, 1, 8, BI_RGB, 0, 0, 0, 0, 0}},       // no height
      {{40, 2, 2, 1, 16, BI_RGB, 0, 0, 0, 0, 0}},      // depth not drawn
      {{40, 2, 2, 1, 8, 1, 0, 0, 0, 0, 0}},            // compressed
      {{12, 2, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0}},       // short header
      {{40, 40000, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0}},   // too wide
  };
  Canvas c(4, 4);
  for (const auto& k : cases) {
    Info info = Grey_Table(2, 2);
    info.header = k.header;
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, info.get(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 2, 0, 0, 0, 2, bits, info.get(), DIB_RGB_COLORS), 0);
  }
  Info ok = Grey_Table(2, 2);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, ok.get(), DIB_RGB_COLORS, 0x00EE0086u), 0);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, -2, 2, bits, ok.get(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(c.Ink(), (RECT{4, 4, 0, 0}));  // untouched
  EXPECT_EQ(CreateBitmap(40000, 1, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(20000, 20000, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(2, 2, 1, 16, nullptr), nullptr);
}

TEST(GdiDib, DeviceBitmapsStretchThroughMemoryContexts) {
  // A true-colour device bitmap made from an 8-bit DIB.
  const uint8_t bits[] = {1, 2, 0, 0};  // 2 x 1
  Info info = Grey_Table(2, -1);
  Canvas target(4, 2);
  HBITMAP made = CreateDIBitmap(target.dc, &info.header, CBM_INIT, bits, info.get(), DIB_RGB_COLORS);
  ASSERT_NE(made, nullptr);
  HDC memory = CreateCompatibleDC(target.dc);
  HGDIOBJ old = SelectObject(memory, made);
  ASSERT_TRUE(StretchBlt(target.dc, 0, 0, 4, 2, memory, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(target.At(0, 0), Grey(1));
  EXPECT_EQ(target.At(3, 1), Grey(2));

  // An 8-bit device bitmap holds indices that the destination's palette
  // resolves; its rows are padded to two bytes.
  const uint8_t indices[] = {0, 1, 2, 0xEE, 3, 0, 0xEE, 0xEE};
  HBITMAP bar = CreateBitmap(3, 2, 1, 8, indices);
  ASSERT_NE(bar, nullptr);
  SelectObject(memory, bar);
  struct {
    WORD version, count;
    PALETTEENTRY entries[4];
  } log = {0x300, 4, {{0, 0, 0, PC_NOCOLLAPSE}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}};
  HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&log));
  ASSERT_NE(palette, nullptr);
  PALETTEENTRY white{255, 255, 255, 0};
  EXPECT_EQ(SetPaletteEntries(palette, 0, 1, &white), 1u);
  EXPECT_EQ(SetPaletteEntries(palette, 3, 5, &white), 1u);  // cut to the palette's size
  EXPECT_EQ(SetPaletteEntries(palette, 4, 1, &white), 0u);
  HPALETTE previous = SelectPalette(target.dc, palette, FALSE);
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(RealizePalette(target.dc), 0u);
  Canvas out(3, 2);
  SelectPalette(out.dc, palette, FALSE);
  ASSERT_TRUE(StretchBlt(out.dc, 0, 0, 3, 2, memory, 0, 0, 3, 2, SRCCOPY));
  EXPECT_EQ(out.At(0, 0), 0xFFFFFFu);  // entry 0, replaced by white
  EXPECT_EQ(out.At(1, 0), 0xFF0000u);
  EXPECT_EQ(out.At(2, 0), 0x00FF00u);
  EXPECT_EQ(out.At(0, 1), 0xFFFFFFu);  // entry 3, replaced by white
  EXPECT_EQ(out.At(1, 1), 0xFFFFFFu);  // entry 0

  // DIB_PAL_COLORS: the colour table holds indices into the selected palette.
  struct {
    BITMAPINFOHEADER header;
    WORD indices[2];
  } pal_info = {{40, 2, -1, 1, 8, BI_RGB, 0, 0, 0, 2, 0}, {2, 1}};
  const uint8_t two[] = {0, 1, 0, 0};
  StretchDIBits(out.dc, 0, 0, 2, 1, 0, 0, 2, 1, two, reinterpret_cast<const BITMAPINFO*>(&pal_info),
                DIB_PAL_COLORS, SRCCOPY);
  EXPECT_EQ(out.At(0, 0), 0x00FF00u);
  EXPECT_EQ(out.At(1, 0), 0xFF0000u);

  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(made);
  DeleteObject(bar);
  SelectPalette(target.dc, previous, FALSE);
  SelectPalette(out.dc, previous, FALSE);
  DeleteObject(palette);
}

}  // namespace
