// The grey display rows: every stored value of every grey kind takes the
// float map's index (mirrored for MONOCHROME1, the marker for the fill
// value), and rows made for what the image window shows draw, through any
// zoom and pan after, exactly as rows made whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "convert/core/pixel.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/tools_window.h"
#include "viewer_fixture.h"

namespace {

using viewer_test::New_Record;
using viewer_test::Open_Window;
using viewer_test::Pixel;
using viewer_test::Record_Deleter;
using Record = std::unique_ptr<Image_Header, Record_Deleter>;

class Display_Map : public viewer_test::Tools_Window_Test {
 protected:
  void SetUp() override {
    Tools_Window_Test::SetUp();
    Display_Caps_Forced = 0;
    Valuator_Min.value = 0;
    Valuator_Max.value = 1;
    ASSERT_EQ(Color_Bar_Make(tools), 1);
    ASSERT_EQ(Color_Palette_Set(tools), 1);
  }
  void TearDown() override {
    Image_Delete_Window();
    Color_Bar_Free();
    Valuator_Min.value = 0;
    Valuator_Max.value = 1;
    Valuator_Pan_X.value = Valuator_Pan_Y.value = 0;
    Image_Zoom = 1;
    if (Image_Window) DestroyWindow(Image_Window);
    Image_Window = nullptr;
    Tools_Window_Test::TearDown();
  }
};

// A record of one pixel per stored value of its kind (value k at pixel k),
// 256 pixels a row.
Image_Header* Every_Value(uint8_t type, int size, int high_bit, int32_t fill) {
  const int bytes = (type == PIX_UINT16 || type == PIX_INT16) ? 2 : 1;
  const int n = 1 << (8 * bytes);
  Image_Header* ima = New_Record(256, n / 256, type, bytes);
  ima->g2.pix_plane = 1;  // palette indices shown as grey too
  ima->g2.pix_size = static_cast<uint16_t>(size);
  ima->g2.pix_high_bit = static_cast<uint8_t>(high_bit);
  ima->g2.pix_sign = type == PIX_INT8 || type == PIX_INT16;
  ima->g2.pix_fill = fill;
  for (int v = 0; v < n; ++v) std::memcpy(ima->data + static_cast<size_t>(v) * bytes, &v, bytes);
  return ima;
}

TEST_F(Display_Map, EveryStoredValueTakesTheFloatMapsIndex) {
  struct Kind {
    uint8_t type;
    int size, high_bit;
    int32_t fill;
  } kinds[] = {
      {PIX_UINT8, 8, 7, 1 << 20},    {PIX_UINT8, 8, 7, 200},      {PIX_INT8, 8, 7, -5},
      {PIX_PALETTE8, 8, 7, 3},       {PIX_UINT16, 16, 15, 1 << 20}, {PIX_UINT16, 12, 11, 4095},
      {PIX_UINT16, 12, 15, 70},      {PIX_INT16, 16, 15, -2000},  {PIX_INT16, 12, 11, -1},
      {PIX_INT16, 10, 13, 40000},
  };
  struct Map {
    int32_t series_min, series_max, pix_min, pix_max;
    float min, max;
  } maps[] = {
      {-1024, 3071, 0, 0, 0, 1}, {0, 255, 0, 0, 0.2f, 0.7f}, {5, 5, -300, 1200, 1, 0},  // equal series bounds: pixel range
      {-40, 900, 0, 0, 0.5f, 0.5f},                                                      // equal Color Map bounds
  };
  for (const Kind& k : kinds)
    for (const Map& m : maps)
      for (const char* photometric : {"MONOCHROME2", "MONOCHROME1"}) {
        SCOPED_TRACE(testing::Message() << "type " << int(k.type) << ", bits " << k.size << "/" << k.high_bit
                                        << ", fill " << k.fill << ", window " << m.series_min << ".."
                                        << m.series_max << ", bounds " << m.min << ".." << m.max << ", "
                                        << photometric);
        Record ima(Every_Value(k.type, k.size, k.high_bit, k.fill));
        free(ima->g2.pix_photometric);
        ima->g2.pix_photometric = strdup(photometric);
        ima->g2.series_min = m.series_min;
        ima->g2.series_max = m.series_max;
        ima->g2.pix_min = m.pix_min;
        ima->g2.pix_max = m.pix_max;
        Valuator_Min.value = m.min;
        Valuator_Max.value = m.max;
        Image_Delete_Window();  // the rows of another size go too
        ASSERT_EQ(Image_Read_Window(ima.get(), 0), 1);
        const bool equal = m.series_min == m.series_max;
        const Grey_Map map(static_cast<float>(equal ? m.pix_min : m.series_min),
                           static_cast<float>(equal ? m.pix_max : m.series_max), m.min, m.max);
        const bool negative = std::strcmp(photometric, "MONOCHROME1") == 0;
        const int row_length = Display_Row_Length(1, ima->x);
        int bad = 0;
        for (int y = 0; y < ima->y; ++y)
          for (int x = 0; x < ima->x; ++x) {
            const int32_t v = Image_Get_Pixel(nullptr, ima.get(), static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0);
            const int index = map.Index(v);
            const int expected = v == k.fill ? DISPLAY_MARKER_INDEX
                                 : negative  ? DISPLAY_GREY_FIRST + DISPLAY_GREY_LAST - index
                                             : index;
            bad += Image_Bitmap_Bits[0][static_cast<size_t>(y) * row_length + x] != expected;
          }
        EXPECT_EQ(bad, 0);
      }
}

// The client pixels of the image window.
std::vector<uint32_t> Screen(HWND window, int w, int h) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.push_back(Pixel(window, x, y));
  return pixels;
}

TEST_F(Display_Map, RowsMadeForTheWindowDrawAsRowsMadeWhole) {
  // A 16-bit record larger than the window; no pixel holds the fill value,
  // so the marker colour shows only where a pixel was never filled.
  const int w = 300, h = 200;
  Record ima(New_Record(w, h, PIX_INT16, 2));
  ima->g2.pix_sign = 1;
  ima->g2.pix_fill = -32768;
  for (int i = 0; i < w * h; ++i) {
    const int16_t v = static_cast<int16_t>((i % w) * 11 + (i / w) * 7 + (i * 2654435761u >> 27) - 1000);
    std::memcpy(ima->data + 2 * i, &v, 2);
  }
  ima->g2.series_min = ima->g2.pix_min = -1000;
  ima->g2.series_max = ima->g2.pix_max = 3500;
  const int cw = 128, ch = 96;
  Image_Window = Open_Window(cw, ch, "image");
  ASSERT_NE(Image_Window, nullptr);
  RECT client{};
  GetClientRect(Image_Window, &client);

  // Slot 0: rows made for the window at a zoom that fits, into rows holding
  // the marker; slot 1: the same rows made whole (no window to follow).
  Image_Zoom = 0.4f;
  Image_Bitmap_Bits[0] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(Display_Row_Length(1, w)) * h));
  std::memset(Image_Bitmap_Bits[0], DISPLAY_MARKER_INDEX, static_cast<size_t>(Display_Row_Length(1, w)) * h);
  ASSERT_EQ(Image_Read_Window(ima.get(), 0), 1);
  size_t unfilled = 0;
  for (size_t i = 0; i < static_cast<size_t>(Display_Row_Length(1, w)) * h; ++i)
    unfilled += Image_Bitmap_Bits[0][i] == DISPLAY_MARKER_INDEX;
  EXPECT_GT(unfilled, static_cast<size_t>(w * h / 2));  // only what the window shows was made
  HWND window = Image_Window;
  Image_Window = nullptr;
  ASSERT_EQ(Image_Read_Window(ima.get(), 1), 1);
  Image_Window = window;

  struct View {
    float zoom;
    float pan_x, pan_y;
  } views[] = {{0.4f, 0, 0}, {0.37f, 0, 0}, {1, 40, 25}, {1, 150, 90}, {3.3f, 7, 60}, {0.55f, 0, 10}, {0.4f, 0, 0}};
  for (const View& v : views) {
    SCOPED_TRACE(testing::Message() << "zoom " << v.zoom << ", pan " << v.pan_x << "," << v.pan_y);
    Image_Zoom = v.zoom;
    Valuator_Pan_X.value = v.pan_x;
    Valuator_Pan_Y.value = v.pan_y;
    HDC dc = GetDC(window);
    ASSERT_EQ(Image_Draw_Window(dc, &client, ima.get(), 1), 1);
    const std::vector<uint32_t> whole = Screen(window, cw, ch);
    ASSERT_EQ(Image_Draw_Window(dc, &client, ima.get(), 0), 1);
    ReleaseDC(window, dc);
    EXPECT_EQ(Screen(window, cw, ch), whole);
  }
}

}  // namespace
