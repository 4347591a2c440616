// Display bitmaps and palettes: the grey ramp and colour bar, the grey map,
// series ranges, the fit, the pan valuators and the drawing with zoom and
// pan, on a true-colour display and through the palette path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/core/pixel.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/tools_window.h"
#include "viewer_fixture.h"

namespace {

using viewer_test::Grey_Record;
using viewer_test::Open_Window;
using viewer_test::Pixel;
using viewer_test::Record_Deleter;
using viewer_test::Rgb;
using Owned_Record = std::unique_ptr<Image_Header, Record_Deleter>;

uint32_t Button_Face() {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  return Rgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

class Display : public viewer_test::Tools_Window_Test {
 protected:
  void SetUp() override {
    Tools_Window_Test::SetUp();
    Valuator_Min.value = 0;
    Valuator_Max.value = 1;
    Display_Caps_Forced = 0;
    ASSERT_EQ(Color_Bar_Make(tools), 1);
    ASSERT_EQ(Color_Palette_Set(tools), 1);
  }
  void TearDown() override {
    Image_Delete_Window();
    for (HPALETTE& p : Image_Palette) {
      if (p) DeleteObject(p);
      p = nullptr;
    }
    Color_Bar_Free();
    Display_Caps_Forced = 0;
    Display_Caps = 0;  // as before any tools window set it
    Valuator_Min.value = 0;
    Valuator_Max.value = 1;
    if (image_window) DestroyWindow(image_window);
    Image_Window = nullptr;
    Tools_Window_Test::TearDown();
  }
  HWND image_window = nullptr;
  HWND Image_Window_Of(int w, int h) {
    image_window = Open_Window(w, h, "image");
    Image_Window = image_window;
    return image_window;
  }
  // Draws slot 0 into the image window's client area.
  int Draw(Image_Header* ima) {
    RECT rc{};
    GetClientRect(image_window, &rc);
    HDC dc = GetDC(image_window);
    const int result = Image_Draw_Window(dc, &rc, ima, 0);
    ReleaseDC(image_window, dc);
    return result;
  }
};

TEST_F(Display, GreyRampMarkerAndColourBar) {
  const PALETTEENTRY& marker = Display_Palette_Entries[10];
  EXPECT_EQ((std::vector<int>{marker.peRed, marker.peGreen, marker.peBlue, marker.peFlags}),
            (std::vector<int>{180, 128, 128, PC_NOCOLLAPSE}));
  EXPECT_EQ(Display_Palette_Entries[11].peRed, 0);
  EXPECT_EQ(Display_Palette_Entries[245].peGreen, 255);
  EXPECT_EQ(Display_Palette_Entries[128].peBlue, 127);  // floor(117 * 255 / 234)
  EXPECT_EQ(Display_Palette_Entries[9].peRed, 0);
  EXPECT_EQ(Display_Palette_Entries[246].peRed, 0);

  struct Row {
    float min, max;
    int first, middle, last;
  };
  const Row rows[] = {
      {0, 1, 11, 139, 245},    // 128 * 256 / 255 + 11
      {1, 0, 245, 138, 11},    // reversed: (128 - 255) * -256 / 255 + 11
      {0.5f, 0.5f, 11, 11, 11},  // equal bounds: everything black
      {0.25f, 0.75f, 11, 140, 245},  // (128 - 63.75) * 256 / 127.5 + 11
  };
  for (const Row& r : rows) {
    Valuator_Min.value = r.min;
    Valuator_Max.value = r.max;
    ASSERT_EQ(Color_Bar_Make(tools), 1);
    EXPECT_EQ(Color_Bar_Bits[0], r.first) << r.min << " " << r.max;
    EXPECT_EQ(Color_Bar_Bits[128], r.middle) << r.min << " " << r.max;
    EXPECT_EQ(Color_Bar_Bits[255], r.last) << r.min << " " << r.max;
  }
}

TEST_F(Display, GreyMapSpreadsTheWindowOverTheRamp) {
  struct Row {
    float low, high, min, max;
    int32_t value;
    int index;
  };
  const Row rows[] = {
      {0, 1000, 0, 1, 0, 11},       {0, 1000, 0, 1, 1000, 245},   {0, 1000, 0, 1, 500, 128},
      {0, 1000, 0, 1, 996, 245},    {0, 1000, 0, 1, 995, 244},    {0, 1000, 0, 1, -5000, 11},
      {0, 1000, 1, 0, 0, 245},      {0, 1000, 1, 0, 1000, 11},    {0, 1000, 0.5f, 0.5f, 900, 11},
      {0, 1000, 0.5f, 0.5f, -9, 11}, {7, 7, 0, 1, 7 + 255, 245},   {-2147483648.0f, 2147483648.0f, 0, 1, 2147483647, 245},
  };
  for (const Row& r : rows) {
    const Grey_Map map(r.low, r.high, r.min, r.max);
    EXPECT_EQ(map.Index(r.value), r.index) << r.low << ".." << r.high << " [" << r.min << "," << r.max << "] "
                                           << r.value;
  }
}

TEST_F(Display, SeriesShareOneRangeOnlyWhileConsecutive) {
  auto make = [](uint32_t series, int32_t lo, int32_t hi) {
    Image_Header* ima = Grey_Record(2, 2, {0, 0, 0, 0});
    ima->g1.series_num = series;
    ima->g2.series_min = lo;
    ima->g2.series_max = hi;
    return ima;
  };
  // A colour image forms a run of its own, so the last image is a run of one.
  Image_Header* list[5] = {make(1, 0, 100), make(1, 50, 400), make(2, 5, 6), make(1, 70, 80), make(1, 0, 100)};
  list[3]->g2.pix_plane = 3;
  bmiBitmap[0] = static_cast<BITMAPINFO*>(std::calloc(1, DISPLAY_INFO_SIZE));
  bmiBitmap[1] = static_cast<BITMAPINFO*>(std::calloc(1, DISPLAY_INFO_SIZE));
  bmiBitmap[4] = static_cast<BITMAPINFO*>(std::calloc(1, DISPLAY_INFO_SIZE));
  Color_Series_Range(list, 4);
  EXPECT_EQ(list[0]->g2.series_min, 0);
  EXPECT_EQ(list[0]->g2.series_max, 400);
  EXPECT_EQ(list[1]->g2.series_min, 0);
  EXPECT_EQ(list[1]->g2.series_max, 400);
  EXPECT_EQ(bmiBitmap[0], nullptr);
  EXPECT_EQ(bmiBitmap[1], nullptr);
  EXPECT_EQ(list[2]->g2.series_min, 5);
  EXPECT_EQ(list[3]->g2.series_min, 0);
  EXPECT_EQ(list[3]->g2.series_max, 255);
  EXPECT_EQ(list[4]->g2.series_max, 100);  // a run of one keeps its range
  EXPECT_NE(bmiBitmap[4], nullptr);
  for (Image_Header* ima : list) Vald_Image_Free_Header(nullptr, ima);
}

TEST_F(Display, FitUsesThePixelAspectAndNeverStoresZero) {
  Image_Window_Of(400, 300);
  Owned_Record ima(Grey_Record(512, 512, std::vector<int16_t>(512 * 512)));
  struct Row {
    float sx, sy, aspect;
    float zoom;
  };
  const Row rows[] = {
      {0.5f, 0.5f, 1, 300.0f / 512},  {0.5f, 1.0f, 1, 300.0f / 1024}, {0.5f, -1.0f, 1, 300.0f / 1024},
      // Without both spacings the aspect ratio (vertical / horizontal) sets the row height.
      {UNDEFINED_VALUE, 1, 0.5f, 400.0f / 512}, {UNDEFINED_VALUE, 1, 2, 300.0f / 1024},
      {0, 0.5f, 1, 300.0f / 512},   {UNDEFINED_VALUE, 1, 0, 300.0f / 512},
      {UNDEFINED_VALUE, 1, -3, 300.0f / 512},
  };
  for (const Row& r : rows) {
    ima->g1.spacing.x = r.sx;
    ima->g1.spacing.y = r.sy;
    ima->g4.aspect_ratio = r.aspect;
    EXPECT_FLOAT_EQ(Image_Scale_Window(image_window, ima.get()), r.zoom) << r.sx << " " << r.sy << " " << r.aspect;
    EXPECT_FLOAT_EQ(Image_Zoom, r.zoom);
  }
  HWND empty = Open_Window(0, 0, "empty");
  Image_Zoom = 1.5f;
  EXPECT_FLOAT_EQ(Image_Scale_Window(empty, ima.get()), 1.5f);
  DestroyWindow(empty);
}

TEST_F(Display, PanValuatorsShowOnlyWhenTheImageOverflows) {
  Image_Window_Of(400, 300);
  Owned_Record ima(Grey_Record(512, 512, std::vector<int16_t>(512 * 512)));
  Image_Zoom = 2;
  ASSERT_EQ(Image_Scale_Image(image_window, ima.get()), 1);
  EXPECT_EQ(Valuator_Pan_X.flags, 0u);
  EXPECT_FLOAT_EQ(Valuator_Pan_X.maximum, (1024 - 400) / 2.0f);
  EXPECT_EQ(Valuator_Pan_X.width, 400 - 17);
  EXPECT_EQ(Valuator_Pan_Y.flags, TOOLS_VERTICAL | TOOLS_REVERSED);
  EXPECT_FLOAT_EQ(Valuator_Pan_Y.minimum, (1024 - 300) / 2.0f);
  EXPECT_EQ(Valuator_Pan_Y.height, 300 - 17);
  // The corner between them takes the button face.
  EXPECT_EQ(Pixel(image_window, 399, 299), Button_Face());

  DestroyWindow(image_window);
  Image_Window_Of(400, 400);
  Image_Zoom = 400.0f / 512;  // exactly as wide and as high as the window
  Image_Scale_Image(image_window, ima.get());
  EXPECT_EQ(Valuator_Pan_X.flags, TOOLS_HIDDEN | TOOLS_INACTIVE);
  EXPECT_EQ(Valuator_Pan_Y.flags, TOOLS_VERTICAL | TOOLS_REVERSED | TOOLS_HIDDEN | TOOLS_INACTIVE);
  EXPECT_FLOAT_EQ(Valuator_Pan_Y.minimum, 512);
}

// A 4 x 4 grey image: column 1 and row 1 white, the rest black, the
// bottom-right pixel holding the fill value.
Image_Header* Cross_Image() {
  std::vector<int16_t> v(16, 0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) v[r * 4 + c] = (c == 1 || r == 1) ? 15 : 0;
  v[15] = -1000;
  Image_Header* ima = Grey_Record(4, 4, v);
  ima->g2.pix_fill = -1000;
  ima->g2.pix_min = ima->g2.series_min = 0;
  ima->g2.pix_max = ima->g2.series_max = 15;
  return ima;
}

constexpr uint32_t kWhite = Rgb(255, 255, 255);
constexpr uint32_t kBlack = Rgb(0, 0, 0);

TEST_F(Display, ZoomAndPanPlaceImagePixelsOnDevicePixels) {
  Owned_Record ima(Cross_Image());
  Image_Zoom = 2;
  Valuator_Pan_X.height = 16;
  Valuator_Pan_Y.width = 16;

  // Panned one column: columns 1..3 fill 6 device columns, the area below
  // the image (above the pan valuator's room) takes the button face.
  Image_Window_Of(5, 40);
  Valuator_Pan_X.value = 1;
  Valuator_Pan_Y.value = 0;
  ASSERT_EQ(Draw(ima.get()), 1);
  EXPECT_EQ(Pixel(image_window, 0, 0), kWhite);   // column 1
  EXPECT_EQ(Pixel(image_window, 1, 1), kWhite);
  EXPECT_EQ(Pixel(image_window, 2, 0), kBlack);   // column 2
  EXPECT_EQ(Pixel(image_window, 4, 3), kWhite);   // row 1
  EXPECT_EQ(Pixel(image_window, 4, 6), Rgb(128, 128, 180));  // the fill pixel, as the DIB reads the marker
  EXPECT_EQ(Pixel(image_window, 2, 8), Button_Face());
  EXPECT_EQ(Pixel(image_window, 4, 22), Button_Face());
  DestroyWindow(image_window);

  // Panned one row: rows 1..3 fill 6 device rows; right of the image the face.
  Image_Window_Of(30, 5);
  Valuator_Pan_X.value = 0;
  Valuator_Pan_Y.value = 1;
  Image_Delete(0);
  ASSERT_EQ(Draw(ima.get()), 1);
  EXPECT_EQ(Pixel(image_window, 0, 0), kWhite);  // row 1
  EXPECT_EQ(Pixel(image_window, 0, 2), kBlack);  // row 2, column 0
  EXPECT_EQ(Pixel(image_window, 3, 4), kWhite);  // column 1
  EXPECT_EQ(Pixel(image_window, 10, 2), Button_Face());
  EXPECT_EQ(Pixel(image_window, 12, 4), Button_Face());
}

// The same pixels shown as MONOCHROME2 and as MONOCHROME1: every grey index
// mirrored on the ramp, the fill marker kept, the pixels left as stored.
TEST_F(Display, Monochrome1ShowsTheInverseOfTheSamePixels) {
  std::vector<int16_t> ramp(16);
  for (int i = 0; i < 16; ++i) ramp[i] = static_cast<int16_t>(100 * i - 300);
  ramp[5] = -1000;
  Owned_Record ima(Grey_Record(16, 1, ramp));
  ima->g2.pix_fill = -1000;
  ima->g2.pix_min = ima->g2.series_min = -300;
  ima->g2.pix_max = ima->g2.series_max = 1200;
  Valuator_Min.value = 0.1f;  // the Color Map bounds apply before the mirror
  Valuator_Max.value = 0.8f;

  auto indices = [&](const char* photometric) {
    Image_Delete(0);
    std::free(ima->g2.pix_photometric);
    ima->g2.pix_photometric = strdup(photometric);
    EXPECT_EQ(Image_Read_Window(ima.get(), 0), 1);
    return std::vector<int>(Image_Bitmap_Bits[0], Image_Bitmap_Bits[0] + 16);
  };
  const std::vector<int> positive = indices("MONOCHROME2");
  const std::vector<int> negative = indices("MONOCHROME1");
  EXPECT_EQ(positive[0], DISPLAY_GREY_FIRST);
  EXPECT_EQ(positive[15], DISPLAY_GREY_LAST);
  for (int i = 0; i < 16; ++i) {
    if (i == 5) {
      EXPECT_EQ(negative[i], DISPLAY_MARKER_INDEX);
      EXPECT_EQ(positive[i], DISPLAY_MARKER_INDEX);
    } else {
      EXPECT_EQ(negative[i], DISPLAY_GREY_FIRST + DISPLAY_GREY_LAST - positive[i]) << i;
    }
  }
  EXPECT_EQ(std::memcmp(ima->data, ramp.data(), ramp.size() * 2), 0);

  // On screen: the lowest value white, the highest black; the read-out
  // value stays the stored one.
  Valuator_Min.value = 0;
  Valuator_Max.value = 1;
  Image_Delete(0);
  Image_Window_Of(16, 4);
  Image_Zoom = 1;
  Valuator_Pan_X.value = Valuator_Pan_Y.value = 0;
  ASSERT_EQ(Draw(ima.get()), 1);
  EXPECT_EQ(Pixel(image_window, 0, 0), kWhite);
  EXPECT_EQ(Pixel(image_window, 15, 0), kBlack);
  EXPECT_EQ(Image_Get_Pixel(nullptr, ima.get(), 0, 0, 0, 0), -300);
}

TEST_F(Display, ColourPixelsMapByChannelAndAnEmptyTopByteShowsTheMarker) {
  Image_Window_Of(8, 8);
  Owned_Record ima(viewer_test::New_Record(2, 1, PIX_RGBA8, 4));
  const uint8_t pixels[8] = {10, 20, 200, 255, 9, 9, 9, 0};
  std::memcpy(ima->data, pixels, sizeof pixels);
  ASSERT_EQ(Image_Read_Window(ima.get(), 0), 1);
  const uint8_t* row = Image_Bitmap_Bits[0];
  EXPECT_EQ((std::vector<int>{row[0], row[1], row[2]}), (std::vector<int>{200, 20, 10}));  // blue, green, red
  EXPECT_EQ((std::vector<int>{row[3], row[4], row[5]}), (std::vector<int>{128, 128, 180}));
  Image_Zoom = 4;
  ASSERT_EQ(Draw(ima.get()), 1);
  EXPECT_EQ(Pixel(image_window, 1, 1), Rgb(10, 20, 200));
  EXPECT_EQ(Pixel(image_window, 5, 2), Rgb(180, 128, 128));

  // Equal Color Map bounds show every channel at 0.
  Image_Delete(0);
  Valuator_Min.value = Valuator_Max.value = 0.3f;
  ASSERT_EQ(Image_Read_Window(ima.get(), 0), 1);
  EXPECT_EQ((std::vector<int>{row[0], row[1], row[2]}), (std::vector<int>{0, 0, 0}));
}

TEST_F(Display, PalettePathDrawsThroughDeviceBitmapsAndPalettes) {
  Display_Caps_Forced = RC_PALETTE;
  ASSERT_EQ(Color_Bar_Make(tools), 1);
  ASSERT_EQ(Color_Palette_Set(tools), 1);
  ASSERT_TRUE(Display_Is_Palette());
  ASSERT_NE(Display_Palette, nullptr);
  ASSERT_NE(Color_Bar_Bitmap, nullptr);
  PALETTEENTRY e[1];
  ASSERT_EQ(GetPaletteEntries(Display_Palette, 245, 1, e), 1u);
  EXPECT_EQ(e[0].peRed, 255);

  Image_Window_Of(8, 8);
  Owned_Record grey(Cross_Image());
  Image_Zoom = 2;
  Valuator_Pan_X.value = Valuator_Pan_Y.value = 0;
  ASSERT_EQ(Image_Read_Window(grey.get(), 0), 1);
  EXPECT_NE(Image_Bitmap[0], nullptr);
  EXPECT_EQ(Image_Bitmap_Bits[0], nullptr);  // only the device bitmap stays
  EXPECT_EQ(bmiBitmap[0], nullptr);
  ASSERT_EQ(Draw(grey.get()), 1);
  EXPECT_EQ(Pixel(image_window, 2, 0), kWhite);
  EXPECT_EQ(Pixel(image_window, 0, 0), kBlack);
  EXPECT_EQ(Pixel(image_window, 7, 7), Rgb(180, 128, 128));  // the palette entry's own order

  // A colour image gets its own popularity palette and a true-colour bitmap.
  Image_Delete(0);
  Owned_Record colour(viewer_test::New_Record(2, 2, PIX_RGB8, 3));
  const uint8_t rgb[12] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 248};
  std::memcpy(colour->data, rgb, sizeof rgb);
  ASSERT_EQ(Image_Read_Window(colour.get(), 0), 1);
  ASSERT_NE(Image_Palette[0], nullptr);
  PALETTEENTRY table[256];
  ASSERT_EQ(GetPaletteEntries(Image_Palette[0], 0, 256, table), 256u);
  EXPECT_EQ((std::vector<int>{table[10].peRed, table[10].peGreen, table[10].peBlue}), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ((std::vector<int>{table[16].peRed, table[16].peGreen, table[16].peBlue}), (std::vector<int>{248, 0, 0}));
  EXPECT_EQ((std::vector<int>{table[17].peRed, table[17].peGreen, table[17].peBlue}), (std::vector<int>{0, 0, 248}));
  EXPECT_EQ(table[16].peFlags, PC_NOCOLLAPSE);
  ASSERT_EQ(Draw(colour.get()), 1);
  EXPECT_EQ(Pixel(image_window, 0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(Pixel(image_window, 3, 3), Rgb(0, 0, 248));
  EXPECT_EQ(Image_Use_Palette(image_window, colour.get(), 0), 1);
}

}  // namespace
