/*
 * Exercises the GDI layer one feature at a time: coordinate mapping, lines, fills, polygons and
 * clipping, object handles, window contexts, and PNG capture of a window. Most tests draw into a
 * gdi_test::Canvas memory context and read its 32-bit pixels back as 0x00RRGGBB. The window tests
 * go through Make_Window and Paint_Proc instead and read the pixels of platform::Window_Surface
 * directly. Several tests call Bottom_Up, the toolkit's mapping, under which logical y maps to
 * device row height - 1 - y.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/cpu_time.h"
#include "platform/gdi_canvas.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

namespace {

using gdi_test::Canvas;
using gdi_test::kWhite;

// ---- Mapping ---------------------------------------------------------------

TEST(GdiMapping, BottomUpIsotropicPutsOriginOnTheBottomRow) {
  Canvas c(200, 100);
  c.Bottom_Up();
  // On a 100-row canvas device y = 99 - logical y, so (10, 20) gives (10, 79); (-1, 100) shows
  // that points outside the bitmap still map and are not clamped.
  struct Case {
    POINT logical, device;
  } cases[] = {{{0, 0}, {0, 99}}, {{199, 99}, {199, 0}}, {{10, 20}, {10, 79}}, {{-1, 100}, {-1, -1}}};
  for (const auto& k : cases) {
    POINT p = k.logical;
    ASSERT_TRUE(LPtoDP(c.dc, &p, 1));
    EXPECT_EQ(p.x, k.device.x);
    EXPECT_EQ(p.y, k.device.y);
    // Mapping back with DPtoLP must return exactly the logical point.
    ASSERT_TRUE(DPtoLP(c.dc, &p, 1));
    EXPECT_EQ(p.x, k.logical.x);
    EXPECT_EQ(p.y, k.logical.y);
  }
}

TEST(GdiMapping, IsotropicKeepsUnitsSquareAndTextModeIgnoresExtents) {
  HDC dc = CreateCompatibleDC(nullptr);
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, 100, 100, nullptr);
  // Isotropic mode keeps the smaller scale: x would be 400/100 = 4 and y 200/100 = 2, so x drops
  // to 2 and (50, 50) becomes (100, -100), with y's sign kept.
  SetViewportExtEx(dc, 400, -200, nullptr);  // x would stretch more: shrunk to 200
  POINT p{50, 50};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, -100);

  // Back in MM_TEXT the extents are fixed at 1:1; origins still apply.
  EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_ISOTROPIC);
  // In MM_TEXT these extents leave the scale at 1:1, so only the viewport origin (5, 7) moves (2,
  // 3) to (7, 10).
  SetWindowExtEx(dc, 10, 10, nullptr);
  SetViewportExtEx(dc, 30, 30, nullptr);
  SetViewportOrgEx(dc, 5, 7, nullptr);
  p = POINT{2, 3};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 10);
  // The font code's reset: advanced mode and only the identity world transform.
  EXPECT_EQ(SetGraphicsMode(dc, GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_TRUE(ModifyWorldTransform(dc, nullptr, MWT_IDENTITY));
  XFORM turn{0, 1, -1, 0, 0, 0};
  // A rotation is refused; only the identity reset succeeds.
  EXPECT_FALSE(ModifyWorldTransform(dc, &turn, MWT_LEFTMULTIPLY));
  // A memory context reports 96 dots per inch, no palette, and support for stretched DIBs.
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB, 0);
  DeleteDC(dc);
}

// ---- Shapes ----------------------------------------------------------------

TEST(GdiShapes, FillRectIsHalfOpenAfterTheFlip) {
  Canvas c(200, 100);
  c.Bottom_Up();
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{10, 10, 20, 20};  // logical rows 10 and 20 land on device rows 89 and 79
  EXPECT_NE(FillRect(c.dc, &r, red), 0);
  EXPECT_EQ(c.At(10, 79), 0xFF0000u);
  EXPECT_EQ(c.At(19, 88), 0xFF0000u);
  EXPECT_EQ(c.At(20, 85), kWhite);  // right edge left out
  EXPECT_EQ(c.At(15, 89), kWhite);  // the larger device row left out
  EXPECT_EQ(c.At(15, 78), kWhite);
  EXPECT_EQ(c.At(9, 85), kWhite);
  // The red fill is exactly 10 x 10: device columns 10..19 and rows 79..88.
  RECT ink = c.Ink();
  EXPECT_EQ(ink.right - ink.left, 10);
  EXPECT_EQ(ink.bottom - ink.top, 10);
  // A system-colour brush handle paints its colour. Logical (0, 0)-(1, 1)
  // maps to device rows 99 and 98, so it covers row 98 alone.
  RECT corner{0, 0, 1, 1};
  FillRect(c.dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  DWORD face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(c.At(0, 99), kWhite);
  // GetSysColor returns a COLORREF (red in the low byte), so the channels are regrouped into the
  // canvas order 0x00RRGGBB.
  EXPECT_EQ(c.At(0, 98), (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face));
  DeleteObject(red);
}

TEST(GdiShapes, LineToLeavesOutItsEndPixel) {
  Canvas c(50, 50);
  c.Bottom_Up();
  HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(c.dc, blue);
  // Each case gives the expected count of blue pixels: the end point is left out, so 10-step
  // horizontal, vertical and diagonal lines each light 10 pixels and a zero-length line lights
  // none.
  struct Case {
    POINT from, to;
    int pixels;
  } cases[] = {{{5, 5}, {15, 5}, 10}, {{5, 10}, {5, 20}, 10}, {{20, 20}, {30, 30}, 10}, {{40, 40}, {40, 40}, 0}};
  for (const auto& k : cases) {
    c.Fill(kWhite);
    MoveToEx(c.dc, k.from.x, k.from.y, nullptr);
    ASSERT_TRUE(LineTo(c.dc, k.to.x, k.to.y));
    int count = 0;
    for (uint32_t p : c.Pixels()) count += p == 0x0000FFu;
    EXPECT_EQ(count, k.pixels);
    // On this 50-row canvas device row = 49 - logical y.
    EXPECT_EQ(c.At(k.from.x, 49 - k.from.y), k.pixels ? 0x0000FFu : kWhite);
    EXPECT_EQ(c.At(k.to.x, 49 - k.to.y), kWhite);
  }
  // The current position moved to the end: the next line starts there.
  c.Fill(kWhite);
  MoveToEx(c.dc, 1, 1, nullptr);
  LineTo(c.dc, 4, 1);
  LineTo(c.dc, 4, 4);
  // The second line starts at (4, 1), device (4, 48), which the first line left out, so this pixel
  // comes from the second line; its own end (4, 4), device row 45, stays white.
  EXPECT_EQ(c.At(4, 48), 0x0000FFu);
  EXPECT_EQ(c.At(4, 45), kWhite);
  SelectObject(c.dc, old);
  DeleteObject(blue);
}

TEST(GdiShapes, LinesFarOutsideTheBitmapStayCheap) {
  Canvas c(20, 20);
  // Well under a millisecond; stepping along the lines' 6 billion points
  // outside the bitmap takes seconds.
  const double start = Thread_Cpu_Seconds();
  // The default black pen on an unmapped context should cover all of row 10 and the diagonal
  // through (5, 5), quickly.
  MoveToEx(c.dc, -1000000000, 10, nullptr);
  LineTo(c.dc, 1000000000, 10);
  MoveToEx(c.dc, -2000000000, -2000000000, nullptr);
  LineTo(c.dc, 2000000000, 2000000000);
  EXPECT_LT(Thread_Cpu_Seconds() - start, 1.0);
  EXPECT_EQ(c.At(0, 10), 0u);
  EXPECT_EQ(c.At(19, 10), 0u);
  EXPECT_EQ(c.At(5, 5), 0u);
  // The extreme ints through a flipping mapping still cover the bitmap.
  c.Fill(kWhite);
  c.Bottom_Up();
  // Flipping and offsetting these extremes goes past the int range, yet the fill must still cover
  // all 20 x 20 pixels.
  RECT everything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  FillRect(c.dc, &everything, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Ink(), (RECT{0, 0, 20, 20}));
}

TEST(GdiShapes, PolygonIsFilledAndOutlined) {
  Canvas c(40, 40);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HPEN black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  SelectObject(c.dc, green);
  SelectObject(c.dc, black);
  POINT square[] = {{5, 5}, {30, 5}, {30, 30}, {5, 30}};
  ASSERT_TRUE(Polygon(c.dc, square, 4));
  EXPECT_EQ(c.At(17, 17), 0x00FF00u);        // inside
  EXPECT_EQ(c.At(5, 5), 0u);                 // every vertex is outlined
  EXPECT_EQ(c.At(30, 30), 0u);
  EXPECT_EQ(c.At(17, 30), 0u);               // closing edges included
  EXPECT_EQ(c.At(31, 17), kWhite);
  EXPECT_EQ(c.At(17, 31), kWhite);

  // Without a pen only the fill shows; with the hollow brush only the outline.
  c.Fill(kWhite);
  // NULL_PEN leaves only the green fill.
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  POINT tri[] = {{10, 10}, {30, 10}, {10, 30}};
  Polygon(c.dc, tri, 3);
  EXPECT_EQ(c.At(12, 12), 0x00FF00u);
  EXPECT_EQ(c.At(28, 28), kWhite);
  // Pixels are filled when their centres lie inside: the far edges stay out.
  EXPECT_EQ(c.Ink(), (RECT{10, 10, 29, 29}));
  c.Fill(kWhite);
  SelectObject(c.dc, black);
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  Polygon(c.dc, tri, 3);
  EXPECT_EQ(c.At(12, 12), kWhite);
  // (10, 20) lies on the triangle's left edge, so the pen draws it.
  EXPECT_EQ(c.At(10, 20), 0u);
  DeleteObject(green);
}

TEST(GdiShapes, RectangularClipHoldsForEveryKindOfDrawing) {
  Canvas c(40, 40);
  HRGN clip = CreateRectRgn(10, 10, 20, 20);
  EXPECT_EQ(SelectClipRgn(c.dc, clip), SIMPLEREGION);
  DeleteObject(clip);  // the context keeps its own copy
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 40, 40};
  FillRect(c.dc, &all, red);
  EXPECT_EQ(c.Ink(), (RECT{10, 10, 20, 20}));

  c.Fill(kWhite);
  MoveToEx(c.dc, 0, 15, nullptr);
  LineTo(c.dc, 40, 15);
  POINT tri[] = {{0, 0}, {39, 0}, {0, 39}};
  SelectObject(c.dc, red);
  Polygon(c.dc, tri, 3);
  SetBkMode(c.dc, OPAQUE);
  // An opaque text cell at the origin would spill well beyond the clip if the clip were ignored.
  TextOutA(c.dc, 0, 0, "WWWW", 4);
  std::vector<uint32_t> grey(40 * 40, 0x808080);
  BITMAPINFO bmi{};
  bmi.bmiHeader = BITMAPINFOHEADER{40, 40, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // The stretched DIB lands on rows 30..39, wholly outside the clip, so it must leave no pixels.
  StretchDIBits(c.dc, 0, 30, 40, 10, 0, 0, 40, 40, grey.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
  RECT ink = c.Ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 10);
  EXPECT_LE(ink.right, 20);
  EXPECT_LE(ink.bottom, 20);

  // Removing the clip gives the whole bitmap back.
  EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
  FillRect(c.dc, &all, red);
  EXPECT_EQ(c.At(0, 0), 0xFF0000u);
  EXPECT_EQ(c.At(39, 39), 0xFF0000u);
  DeleteObject(red);
}

// ---- Objects ---------------------------------------------------------------

TEST(GdiObjects, HandlesAreCheckedAndSelectedObjectsOutliveDeletion) {
  // Null and foreign pointers are rejected rather than dereferenced as objects.
  EXPECT_FALSE(DeleteObject(nullptr));
  int not_a_handle = 0;
  EXPECT_FALSE(DeleteObject(&not_a_handle));
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(&not_a_handle), GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock: nothing happens
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);

  Canvas c(10, 10);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ previous = SelectObject(c.dc, blue);
  // A fresh context starts with the stock white brush selected.
  EXPECT_EQ(previous, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(blue));
  EXPECT_FALSE(DeleteObject(blue));  // the handle is gone at once
  POINT square[] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  Polygon(c.dc, square, 4);  // the selected brush still paints
  EXPECT_EQ(c.At(4, 4), 0x0000FFu);
  // Selecting the old brush back returns the deleted blue handle's value.
  EXPECT_EQ(SelectObject(c.dc, previous), blue);
}

// ---- Window contexts -------------------------------------------------------

LRESULT Paint_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Paints a 5 x 5 red square at the client's top-left in device units, which the BeginPaint part
  // of the window test checks.
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r{0, 0, 5, 5};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    DeleteObject(red);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND Make_Window(int width, int height) {
  // The class is registered once per process; if registration fails the flag stays false and the
  // next call tries again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Paint_Proc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "GdiTest";
    registered = RegisterClassExA(&wc) != 0;
  }
  return CreateWindowExA(0, "GdiTest", "gdi", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

TEST(GdiWindow, GetDcDrawsOnTheClientAndStartsFreshEachTime) {
  HWND w = Make_Window(200, 100);
  ASSERT_NE(w, nullptr);
  platform::Surface* s = platform::Window_Surface(w);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->width, 200);
  ASSERT_EQ(s->height, 100);

  HDC dc = GetDC(w);
  ASSERT_NE(dc, nullptr);
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, 200, 100, nullptr);
  SetViewportExtEx(dc, 200, -100, nullptr);
  SetViewportOrgEx(dc, 0, 99, nullptr);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT r{0, -1, 1, 0};  // logical (0, 0) only
  FillRect(dc, &r, blue);
  // Device row 99 is logical y 0; surface pixels are indexed as row * width + column.
  EXPECT_EQ(s->pixels[99 * 200 + 0], 0x0000FFu);
  // Releasing a window context presents the surface exactly once.
  int presents = platform::Window_Present_Count(w);
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  EXPECT_EQ(platform::Window_Present_Count(w), presents + 1);
  EXPECT_EQ(ReleaseDC(w, dc), 0);  // already released

  dc = GetDC(w);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);  // the mapping did not survive
  FillRect(dc, &r, blue);              // now device row 0 is y = -1 .. 0: nothing
  HWND other = Make_Window(10, 10);
  EXPECT_EQ(ReleaseDC(other, dc), 0);  // not that window's context
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  DeleteObject(blue);

  // BeginPaint hands out a context through the same path.
  InvalidateRect(w, nullptr, TRUE);
  // Draining the queue dispatches the WM_PAINT that InvalidateRect caused, so the erase and
  // Paint_Proc have run before the pixels are read.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(s->pixels[0], 0xFF0000u);
  EXPECT_EQ(s->pixels[5], kWhite);  // erased with the class brush
  DestroyWindow(other);
  DestroyWindow(w);
  // A destroyed window's handle no longer yields a context.
  EXPECT_EQ(GetDC(w), nullptr);
}

// Creates a fresh directory under BRANTHOLME_TEST_TMP, or /tmp if that is unset or empty: mkdir -p
// makes the root, then mkdtemp fills in the XXXXXX for a unique name. Failures are only
// expectations, so the caller still receives a path.
std::string Temp_Dir() {
  const char* base = std::getenv("BRANTHOLME_TEST_TMP");
  std::string root = base && *base ? base : "/tmp";
  std::string cmd = "mkdir -p '" + root + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::string templ = root + "/gdi-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  EXPECT_NE(mkdtemp(buf.data()), nullptr);
  return buf.data();
}

TEST(GdiCapture, WindowPixelsRoundTripThroughPng) {
  HWND w = Make_Window(30, 20);
  platform::Surface* s = platform::Window_Surface(w);
  ASSERT_NE(s, nullptr);
  // A multiplicative hash spreads distinct colours over the pixels; masking to 24 bits drops the
  // byte that an RGB PNG cannot store.
  for (int i = 0; i < 30 * 20; ++i) s->pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFFu;
  std::string dir = Temp_Dir();
  std::string path = dir + "/shot.png";
  ASSERT_TRUE(platform::Capture_Window_Png(w, path.c_str()));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  ASSERT_EQ(image.width, 30u);
  ASSERT_EQ(image.height, 20u);
  // Asking for 8-bit RGB returns three bytes per pixel, R then G then B, matching the 0x00RRGGBB
  // comparison below.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  for (int i = 0; i < 30 * 20; ++i) {
    uint32_t p = (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
    ASSERT_EQ(p, s->pixels[i]) << "pixel " << i;
  }
  // Capture fails for a null window and for a path whose directory does not exist.
  EXPECT_FALSE(platform::Capture_Window_Png(nullptr, path.c_str()));
  EXPECT_FALSE(platform::Capture_Window_Png(w, (dir + "/missing/shot.png").c_str()));
  std::remove(path.c_str());
  // rmdir succeeds only on an empty directory, so this also checks that capture left no other
  // files behind.
  std::string rm = "rmdir '" + dir + "'";
  EXPECT_EQ(std::system(rm.c_str()), 0);
  DestroyWindow(w);
}

}  // namespace
