#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi_canvas.h"
#include "platform/win_gdi.h"

namespace {

using gdi_test::Canvas;
using gdi_test::kWhite;

HFONT Make(const char* face, int height, int weight = 0, bool italic = false) {
  LOGFONTA log{};
  log.lfHeight = height;
  log.lfWeight = weight;
  log.lfItalic = italic ? 1 : 0;
  if (face) std::strncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&log);
}

// A canvas with a font selected, black text, transparent background.
struct Text_Canvas : Canvas {
  HFONT font;
  Text_Canvas(int w, int h, HFONT f) : Canvas(w, h), font(f) {
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
  }
  int Width(const char* s) {
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, s, static_cast<int>(std::strlen(s)), &size));
    return size.cx;
  }
  TEXTMETRICA Metrics() {
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    return tm;
  }
};

TEST(GdiFonts, FacesMapOntoTheLiberationFamilies) {
  struct Case {
    const char* face;
    int height, weight;
    bool italic;
    const char* file;
    int em;
  } cases[] = {
      {"Arial", -16, 700, true, "LiberationSans-BoldItalic.ttf", 16},
      {"Arial", -12, 400, false, "LiberationSans-Regular.ttf", 12},
      {"Arial", -12, 0, true, "LiberationSans-Italic.ttf", 12},
      {"Arial", -12, 600, false, "LiberationSans-Bold.ttf", 12},
      {"Courier New", -13, 0, false, "LiberationMono-Regular.ttf", 13},
      {"courier new", -13, 700, true, "LiberationMono-BoldItalic.ttf", 13},
      {"Arial Bold", -11, 0, false, "LiberationSans-Bold.ttf", 11},
      {"Nonesuch", -10, 0, false, "LiberationSans-Regular.ttf", 10},
      {"", -10, 0, false, "LiberationSans-Regular.ttf", 10},
      {"Arial", 19, 0, false, "LiberationSans-Regular.ttf", 16},  // a cell of 19 pixels is a 16-pixel em
  };
  for (const auto& k : cases) {
    HFONT f = Make(k.face, k.height, k.weight, k.italic);
    ASSERT_NE(f, nullptr) << k.face;
    platform::Font_Description d{};
    ASSERT_TRUE(platform::Describe_Font(f, &d));
    EXPECT_STREQ(d.file, k.file) << k.face << " " << k.weight;
    EXPECT_EQ(d.em_pixels, k.em) << k.face << " " << k.height;
    EXPECT_FALSE(d.stock);
    DeleteObject(f);
  }
  platform::Font_Description d{};
  ASSERT_TRUE(platform::Describe_Font(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &d));
  EXPECT_STREQ(d.file, "LiberationSans-Bold.ttf");
  EXPECT_TRUE(d.stock);
  ASSERT_TRUE(platform::Describe_Font(static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT)), &d));
  EXPECT_STREQ(d.file, "LiberationMono-Regular.ttf");
  EXPECT_FALSE(platform::Describe_Font(nullptr, &d));
}

TEST(GdiFonts, MetricsComeFromTheFaceAndExtentsAddUp) {
  Text_Canvas c(10, 10, Make("Arial", -16, 700, true));
  TEXTMETRICA tm = c.Metrics();
  // Liberation Sans Bold Italic's Windows ascent and descent (1854 and 434 of 2048) at a 16-pixel em.
  EXPECT_EQ(tm.tmAscent, 15);
  EXPECT_EQ(tm.tmDescent, 4);
  EXPECT_EQ(tm.tmHeight, 19);
  EXPECT_EQ(tm.tmInternalLeading, 3);
  EXPECT_EQ(tm.tmWeight, 700);
  EXPECT_EQ(tm.tmItalic, 1);
  EXPECT_GT(tm.tmAveCharWidth, 5);
  EXPECT_LT(tm.tmAveCharWidth, 16);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);

  SIZE ab{};
  ASSERT_TRUE(GetTextExtentPoint32A(c.dc, "AB", 2, &ab));
  EXPECT_EQ(ab.cx, c.Width("A") + c.Width("B"));
  EXPECT_EQ(ab.cy, 19);
  EXPECT_EQ(c.Width(""), 0);
  EXPECT_LT(c.Width("iiii"), c.Width("WWWW"));

  // Positive heights ask for a cell: the largest that fits.
  for (int cell : {16, 19, 40}) {
    HFONT f = Make("Arial", cell);
    HGDIOBJ old = SelectObject(c.dc, f);
    TEXTMETRICA m = c.Metrics();
    EXPECT_LE(m.tmHeight, cell);
    EXPECT_GT(m.tmHeight, cell - 3);
    SelectObject(c.dc, old);
    DeleteObject(f);
  }
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  EXPECT_LE(c.Metrics().tmHeight, 16);
  EXPECT_EQ(c.Metrics().tmWeight, 700);

  Text_Canvas mono(10, 10, Make("Courier New", -13));
  EXPECT_EQ(mono.Width("iiii"), mono.Width("WWWW"));
  EXPECT_EQ(mono.Width("W"), mono.Metrics().tmAveCharWidth);
  DeleteObject(c.font);
  DeleteObject(mono.font);
}

// The faces have the advance widths the layouts were made for: at an em of
// 2048 pixels an advance is the face's design width in units of 2048 (those
// of "Arial" and "Courier New"), and every printable Windows-1252 character
// has a glyph.
TEST(GdiFonts, AdvanceWidthsAreThoseOfTheFacesTheLayoutsWereMadeFor) {
  struct Row {
    const char* face;
    const char* text;
    int width;
  };
  const Row rows[] = {
      {"Arial", "H", 1479},     {"Arial", "e", 1139}, {"Arial", "i", 455},  {"Arial", "g", 1139},
      {"Arial", "W", 1933},     {"Arial", "0", 1139}, {"Arial", " ", 569},  {"Arial", "Height", 1479 + 1139 + 455 + 1139 + 1139 + 569},
      {"Courier New", "W", 1229}, {"Courier New", "i", 1229}, {"Courier New", "unswapped", 9 * 1229},
  };
  for (const Row& r : rows) {
    Text_Canvas c(4, 4, Make(r.face, -2048));
    EXPECT_EQ(c.Width(r.text), r.width) << r.face << " \"" << r.text << "\"";
    DeleteObject(c.font);
  }
  for (const char* face : {"Arial", "Courier New"}) {
    Text_Canvas c(4, 4, Make(face, -16));
    for (int b = 0x20; b <= 0xFF; ++b) {
      if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;  // no character
      const char text[2] = {static_cast<char>(b), 0};
      EXPECT_GT(c.Width(text), 0) << face << " 0x" << std::hex << b;
    }
    DeleteObject(c.font);
  }
}

TEST(GdiText, TextOutPlacesTheCellAndRendersTheSameEachTime) {
  HFONT font = Make("Arial", -16);
  Text_Canvas a(120, 40, font), b(120, 40, font);
  TEXTMETRICA tm = a.Metrics();
  ASSERT_TRUE(TextOutA(a.dc, 10, 5, "Hg", 2));
  RECT ink = a.Ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 10 + a.Width("Hg") + 1);
  EXPECT_GE(ink.top, 5);
  EXPECT_LE(ink.bottom, 5 + tm.tmHeight);
  EXPECT_GT(ink.bottom, 5 + tm.tmAscent);  // the g goes below the baseline
  TextOutA(b.dc, 10, 5, "Hg", 2);
  EXPECT_EQ(a.Pixels(), b.Pixels());

  // Grey anti-aliasing: the edges hold levels between black and white.
  bool grey = false;
  for (uint32_t p : a.Pixels()) grey |= p != 0 && p != kWhite;
  EXPECT_TRUE(grey);

  // TA_RIGHT puts the end of the text at x; TA_BOTTOM the cell's bottom at y.
  b.Fill(kWhite);
  SetTextAlign(b.dc, TA_RIGHT | TA_BOTTOM);
  TextOutA(b.dc, 10 + b.Width("Hg"), 5 + tm.tmHeight, "Hg", 2);
  EXPECT_EQ(a.Pixels(), b.Pixels());

  // In the y-up mapping the logical point is the cell's top-left all the same.
  Text_Canvas up(120, 40, font);
  up.Bottom_Up();
  TextOutA(up.dc, 10, 39 - 5, "Hg", 2);
  EXPECT_EQ(a.Pixels(), up.Pixels());
  DeleteObject(font);
}

TEST(GdiText, OpaqueBackgroundFillsTheCellBehindTheText) {
  HFONT font = Make("Arial", -16);
  Text_Canvas c(100, 40, font);
  TEXTMETRICA tm = c.Metrics();
  int w = c.Width("Ok");
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, RGB(170, 170, 170));
  TextOutA(c.dc, 20, 10, "Ok", 2);
  for (int y = 10; y < 10 + tm.tmHeight; ++y)
    for (int x = 20; x < 20 + w; ++x) ASSERT_NE(c.At(x, y), kWhite) << x << "," << y;
  EXPECT_EQ(c.At(19, 15), kWhite);
  EXPECT_EQ(c.At(20 + w / 2, 9), kWhite);
  EXPECT_EQ(c.At(20 + w / 2, 10 + tm.tmHeight), kWhite);
  EXPECT_EQ(c.At(20, 10), 0xAAAAAAu);
  EXPECT_EQ(c.At(20 + w - 1, 10 + tm.tmHeight - 1), 0xAAAAAAu);
  // Transparent: the corners stay as they were.
  c.Fill(kWhite);
  SetBkMode(c.dc, TRANSPARENT);
  TextOutA(c.dc, 20, 10, "Ok", 2);
  EXPECT_EQ(c.At(20, 10), kWhite);
  EXPECT_EQ(c.At(20 + w - 1, 10 + tm.tmHeight - 1), kWhite);
  DeleteObject(font);
}

TEST(GdiText, ControlCodesDrawTheMissingGlyphBox) {
  HFONT font = Make("Arial", -16);
  Text_Canvas backspace(40, 30, font), other(40, 30, font), space(40, 30, font);
  TextOutA(backspace.dc, 5, 5, "\x08", 1);
  TextOutA(other.dc, 5, 5, "\x01", 1);
  TextOutA(space.dc, 5, 5, " ", 1);
  RECT box = backspace.Ink();
  EXPECT_GT(box.right - box.left, 3);
  EXPECT_GT(box.bottom - box.top, 5);
  EXPECT_EQ(backspace.Pixels(), other.Pixels());
  EXPECT_EQ(space.Ink(), (RECT{40, 30, 0, 0}));  // nothing drawn
  DeleteObject(font);
}

TEST(GdiText, TabbedTextOutStopsFromTheOrigin) {
  HFONT font = Make("Arial", -12);
  struct Case {
    int stop_count, stop, origin;
    int b_at;  // where the b must start
  } cases[] = {
      {1, 40, 0, 40},  // one stop: every 40 units from the origin
      {1, 40, 3, 43},
      {1, 5, 0, 10},   // "a" is wider than 5: the next stop after it
      {0, 0, 0, -1},   // default: every eight average widths
  };
  for (const auto& k : cases) {
    Text_Canvas tabbed(200, 30, font), plain(200, 30, font);
    int avg = plain.Metrics().tmAveCharWidth;
    int b_at = k.b_at < 0 ? 8 * avg : k.b_at;
    if (k.stop == 5) {
      ASSERT_TRUE(plain.Width("a") > 5 && plain.Width("a") < 10);
    }
    int stops[1] = {k.stop};
    LONG r = TabbedTextOutA(tabbed.dc, 0, 2, "a\tb", 3, k.stop_count, k.stop_count ? stops : nullptr, k.origin);
    EXPECT_EQ(LOWORD(r), b_at + plain.Width("b"));
    EXPECT_EQ(HIWORD(r), plain.Metrics().tmHeight);
    TextOutA(plain.dc, 0, 2, "a", 1);
    TextOutA(plain.dc, b_at, 2, "b", 1);
    EXPECT_EQ(tabbed.Pixels(), plain.Pixels()) << k.stop << " " << k.origin;
  }
  DeleteObject(font);
}

TEST(GdiText, DrawTextPrefixesAlignmentAndLines) {
  HFONT font = Make("Arial", -14);
  RECT box{0, 0, 160, 60};
  {
    // "&&" shows one '&'.
    Text_Canvas drawn(160, 60, font), plain(160, 60, font);
    DrawTextA(drawn.dc, "A&&B", -1, &box, DT_SINGLELINE | DT_LEFT | DT_TOP);
    TextOutA(plain.dc, 0, 0, "A&B", 3);
    EXPECT_EQ(drawn.Pixels(), plain.Pixels());
    // DT_NOPREFIX shows both.
    drawn.Fill(kWhite);
    plain.Fill(kWhite);
    DrawTextA(drawn.dc, "A&&B", -1, &box, DT_SINGLELINE | DT_NOPREFIX);
    TextOutA(plain.dc, 0, 0, "A&&B", 4);
    EXPECT_EQ(drawn.Pixels(), plain.Pixels());
  }
  {
    // A single '&' is dropped and underlines the next character.
    Text_Canvas drawn(160, 60, font), plain(160, 60, font);
    TEXTMETRICA tm = plain.Metrics();
    DrawTextA(drawn.dc, "A&B", -1, &box, DT_SINGLELINE);
    TextOutA(plain.dc, 0, 0, "AB", 2);
    int a = plain.Width("A"), b = plain.Width("B");
    int line = tm.tmAscent + 1;
    for (int x = 0; x < 160; ++x)
      for (int y = 0; y < 60; ++y) {
        bool underline = y == line && x >= a && x < a + b;
        if (underline) {
          EXPECT_EQ(drawn.At(x, y), 0u) << x;
        } else {
          EXPECT_EQ(drawn.At(x, y), plain.At(x, y)) << x << "," << y;
        }
      }
  }
  {
    // Centred both ways on one line.
    Text_Canvas drawn(160, 60, font), plain(160, 60, font);
    TEXTMETRICA tm = plain.Metrics();
    int w = plain.Width("Mid");
    DrawTextA(drawn.dc, "Mid", 3, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    TextOutA(plain.dc, (160 - w) / 2, (60 - tm.tmHeight) / 2, "Mid", 3);
    EXPECT_EQ(drawn.Pixels(), plain.Pixels());
    // Right and bottom.
    drawn.Fill(kWhite);
    plain.Fill(kWhite);
    DrawTextA(drawn.dc, "Mid", 3, &box, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
    TextOutA(plain.dc, 160 - w, 60 - tm.tmHeight, "Mid", 3);
    EXPECT_EQ(drawn.Pixels(), plain.Pixels());
  }
  {
    // One character per line, centred: the vertical label of the toolkit.
    Text_Canvas drawn(160, 60, font), plain(160, 60, font);
    TEXTMETRICA tm = plain.Metrics();
    int h = DrawTextA(drawn.dc, "W\ni\n", -1, &box, DT_CENTER);
    EXPECT_EQ(h, 3 * tm.tmHeight);
    TextOutA(plain.dc, (160 - plain.Width("W")) / 2, 0, "W", 1);
    TextOutA(plain.dc, (160 - plain.Width("i")) / 2, tm.tmHeight, "i", 1);
    EXPECT_EQ(drawn.Pixels(), plain.Pixels());
  }
  {
    // Tabs expand to every eight average widths from the rectangle's left,
    // and the text is clipped to the rectangle.
    Text_Canvas drawn(160, 60, font), plain(160, 60, font);
    int avg = plain.Metrics().tmAveCharWidth;
    RECT inner{10, 0, 10 + 8 * avg + 3, 60};
    DrawTextA(drawn.dc, "x\tWWWW", -1, &inner, DT_SINGLELINE | DT_EXPANDTABS);
    TextOutA(plain.dc, 10, 0, "x", 1);
    TextOutA(plain.dc, 10 + 8 * avg, 0, "WWWW", 4);
    RECT ink = drawn.Ink();
    EXPECT_EQ(ink.right, inner.right);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < inner.right; ++x) ASSERT_EQ(drawn.At(x, y), plain.At(x, y)) << x << "," << y;
  }
  DeleteObject(font);
}

}  // namespace
