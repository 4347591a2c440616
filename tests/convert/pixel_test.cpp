/*
 * Checks single-pixel reads, pixel type derivation, real values and whole-row reads against
 * hand-computed values. Each test builds a record through Pixels, which allocates a header and a
 * malloc'd copy of the sample bytes. Tests set the sample description fields (high bit, size,
 * fill, float scale) on the header before reading, because reads take them from it. The last test
 * uses the single-pixel read as the reference for the row read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/pixel.h"

namespace {

// A record of w x h pixels of the given type holding `bytes`.
struct Pixels {
  Image_Header* ima;
  // Width, height and type are set here. The sample description fields are left to each test,
  // which sets them on ima before the first read.
  Pixels(uint8_t type, uint16_t w, uint16_t h, const std::vector<uint8_t>& bytes) {
    ima = Vald_Image_New_Header(nullptr);
    ima->x = w;
    ima->y = h;
    ima->g2.pix_type = type;
    // The copy is malloc'd, so a test may free data itself and set it to null, as the fill test
    // does.
    ima->data = static_cast<uint8_t*>(malloc(bytes.size()));
    memcpy(ima->data, bytes.data(), bytes.size());
  }
  ~Pixels() { Vald_Image_Free_Header(nullptr, ima); }
  // y defaults to 0 because most records here are one row high. The two trailing zeros are passed
  // unchanged to every read.
  int32_t At(int16_t x, int16_t y = 0) { return Image_Get_Pixel(nullptr, ima, x, y, 0, 0); }
};

// Splits each value low byte first, so 0xFC18 becomes 0x18, 0xFC, the order in which the 16-bit
// samples are read.
std::vector<uint8_t> Le16(std::initializer_list<uint16_t> v) {
  std::vector<uint8_t> b;
  for (uint16_t s : v) b.push_back(s & 0xFF), b.push_back(s >> 8);
  return b;
}

}  // namespace

TEST(Pixel_Access, SixteenBitFields) {
  struct Case {
    uint8_t type, high_bit;
    uint16_t size, sample;
    int32_t expected;
  } cases[] = {
      {PIX_INT16, 11, 12, 0x0FFF, -1},    {PIX_INT16, 11, 12, 0x07FF, 2047}, {PIX_INT16, 15, 12, 0x7FF0, 2047},
      {PIX_UINT16, 11, 12, 0xFFFF, 4095}, {PIX_UINT16, 15, 16, 0xFFFF, 65535},
      // Descriptions that do not fit a 16-bit sample are clamped.
      {PIX_INT16, 11, 16, 0x0FFF, -1},    {PIX_UINT16, 40, 12, 0xFFF0, 4095}, {PIX_UINT16, 3, 0, 0x000F, 15},
  };
  // With high bit 15 and size 12 the field is bits 4 to 15, so 0x7FF0 gives 0x7FF = 2047. With
  // size 16 and high bit 11 the expected -1 matches the 12-bit case, so the width is taken as at
  // most high bit + 1. High bit 40 on 0xFFF0 gives 4095, as if it were 15. Size 0 with high bit 3
  // reads the low four bits, giving 15.
  for (const Case& c : cases) {
    Pixels p(c.type, 1, 1, Le16({c.sample}));
    p.ima->g2.pix_high_bit = c.high_bit;
    p.ima->g2.pix_size = c.size;
    EXPECT_EQ(p.At(0), c.expected) << std::hex << c.sample << " high bit " << std::dec << int(c.high_bit);
  }
}

TEST(Pixel_Access, FillOutsideAndMissingPixels) {
  // 0xFC18 is -1000 as a signed 16-bit sample, the same as the fill value set below.
  Pixels p(PIX_INT16, 2, 1, Le16({0xFC18, 5}));
  p.ima->g2.pix_fill = -1000;
  p.ima->g2.pix_size = 12;
  p.ima->g2.pix_high_bit = 11;
  EXPECT_EQ(p.At(0), -1000);  // equal to the fill value: no bit extraction
  EXPECT_EQ(p.At(1), 5);
  // Coordinates off the record, on either side and in a row past h, read as the fill value.
  EXPECT_EQ(p.At(-1), -1000);
  EXPECT_EQ(p.At(2), -1000);
  EXPECT_EQ(p.At(0, 1), -1000);
  free(p.ima->data);
  p.ima->data = nullptr;
  // With no data the read gives 0, not the fill value.
  EXPECT_EQ(p.At(1), 0);
}

TEST(Pixel_Access, ColourFloatAndWideKinds) {
  Pixels rgb(PIX_RGB8, 1, 1, {10, 20, 30});
  // Bytes 10, 20 and 30 pack low byte first as 0x0A, 0x14, 0x1E, with 0xFF above them.
  EXPECT_EQ(static_cast<uint32_t>(rgb.At(0)), 0xFF1E140Au);
  // The result is 18, not the plain mean of 20, so the grey value weights the channels unequally.
  EXPECT_EQ(Image_Pixel_Grey_Value(rgb.At(0), PIX_RGB8), 18);

  Pixels rgba16(PIX_RGBA16, 1, 1, {0, 1, 0, 2, 0, 3, 0, 4});
  // Each channel is the high byte of its little-endian 16-bit sample (bytes 1, 3, 5, 7), packed
  // with the first channel lowest.
  EXPECT_EQ(static_cast<uint32_t>(rgba16.At(0)), 0x04030201u);

  float values[2] = {12.5f, -12.5f};
  std::vector<uint8_t> bytes(8);
  memcpy(bytes.data(), values, 8);
  Pixels f(PIX_FLOAT_IEEE, 2, 1, bytes);
  // Floats read as the value times float_scale: 12.5 x 10 = 125.
  f.ima->g2.float_scale = 10;
  EXPECT_EQ(f.At(0), 125);
  EXPECT_EQ(f.At(1), -125);

  // Unsigned 32-bit samples read as stored; from the no-fill mark on, as the
  // value below it.
  const uint32_t stored[5] = {1138000u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 4000000000u};
  std::vector<uint8_t> b32(sizeof stored);
  memcpy(b32.data(), stored, sizeof stored);
  Pixels u32(PIX_UINT32, 5, 1, b32);
  // 0x7FFFFFFE is the largest value returned, and anything at or above 0x7FFFFFFF reads as it.
  const int32_t expected[5] = {1138000, 0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFE, 0x7FFFFFFE};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(u32.At(static_cast<int16_t>(i)), expected[i]) << stored[i];
}

TEST(Pixel_Access, RealValue) {
  // A zero value gives 0.000001, not 0, so a small amount is added to the result.
  EXPECT_FLOAT_EQ(Image_Pixel_Real_Value(0, PIX_INT16, 0, 1), 0.000001f);
  // 100 x 2 - 1024 = -824: the value is multiplied by the last argument and the third is added.
  EXPECT_EQ(Image_Pixel_Real_Value(100, PIX_INT16, -1024, 2), -824.0f);
  EXPECT_FLOAT_EQ(Image_Pixel_Real_Value(static_cast<int32_t>(0xFF1E140A), PIX_RGB8, 0, 1), 18.000001f);
}

TEST(Pixel_Type, FromTheSampleDescription) {
  struct Case {
    uint8_t planes;
    uint16_t store;
    uint8_t sign, config, expected;
  } cases[] = {
      {1, 8, 0, 0, 2},  {2, 4, 1, 0, 3},  {1, 12, 1, 0, 5},  {1, 16, 0, 0, 4},  {1, 32, 1, 0, 9},
      {1, 32, 0, 2, 26}, {3, 8, 0, 0, 130}, {4, 16, 0, 0, 196}, {3, 24, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Image_Header ima{};
    ima.g2.pix_plane = c.planes;
    ima.g2.pix_store = c.store;
    ima.g2.pix_sign = c.sign;
    ima.g2.pix_config = c.config;
    ima.g2.pix_fill = 7;
    // The call returns 1 for every case, including 3 planes of 24 bits, where no type is found and
    // pix_type is 0.
    EXPECT_EQ(Image_Pixel_Type_Set(nullptr, &ima), 1);
    EXPECT_EQ(ima.g2.pix_type, c.expected) << int(c.planes) << "x" << c.store;
    // The fill resets to 0 only when a colour type is found; otherwise the 7 remains.
    EXPECT_EQ(ima.g2.pix_fill, c.planes >= 3 && c.expected ? 0 : 7);
  }
  Image_Header kept{};
  kept.g2.pix_type = PIX_DOUBLE;
  kept.g2.pix_plane = 1;
  kept.g2.pix_store = 8;
  // A type already set is kept, even though the plane and store fields would derive another.
  Image_Pixel_Type_Set(nullptr, &kept);
  EXPECT_EQ(kept.g2.pix_type, PIX_DOUBLE);
}

// Whole rows read the values single pixels do, for every kind the row read
// has a fast path for and for the descriptions that change its arithmetic.
TEST(Pixel_Access, RowsReadWhatPixelsRead) {
  struct Case {
    uint8_t type, high_bit;
    uint16_t size;
    int32_t fill;
  } cases[] = {
      {PIX_UINT8, 7, 8, NO_FILL_VALUE},      {PIX_INT8, 7, 8, NO_FILL_VALUE},
      {PIX_UINT16, 15, 16, NO_FILL_VALUE},   {PIX_INT16, 15, 16, NO_FILL_VALUE},
      {PIX_UINT16, 11, 12, NO_FILL_VALUE},   {PIX_INT16, 11, 12, NO_FILL_VALUE},
      {PIX_INT16, 15, 12, NO_FILL_VALUE},    {PIX_UINT16, 11, 12, 0xF0F0},
      {PIX_INT16, 11, 12, -30000},           {PIX_INT16, 15, 16, -2000},
      {PIX_UINT16, 40, 12, NO_FILL_VALUE},   {PIX_PALETTE16, 15, 16, NO_FILL_VALUE},
      {PIX_RGB8, 7, 8, 0},                   {PIX_RGBA8, 7, 8, 0},
      {PIX_INT32, 31, 32, NO_FILL_VALUE},
  };
  const uint16_t w = 37, h = 3;
  for (const Case& c : cases) {
    // The buffer is sized from the type's byte width, so every kind fills w x h samples.
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * Image_Pixel_Type_Bytes(c.type));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + (i >> 3) * 7);
    // Samples equal to the fill value in both byte positions.
    if (c.fill == 0xF0F0 || c.fill == -30000 || c.fill == -2000) {
      const uint16_t f = static_cast<uint16_t>(c.fill);
      // Steps of 22 from 4 stay even, so each injected pair is one whole little-endian 16-bit
      // sample equal to the fill.
      for (size_t i = 4; i + 1 < bytes.size(); i += 22) bytes[i] = f & 0xFF, bytes[i + 1] = f >> 8;
    }
    Pixels p(c.type, w, h, bytes);
    p.ima->g2.pix_high_bit = c.high_bit;
    p.ima->g2.pix_size = c.size;
    p.ima->g2.pix_fill = c.fill;
    std::vector<int32_t> row(w);
    for (int16_t y = 0; y < h; ++y) {
      // The two zeros match the ones At passes, so the row and the pixels are read under the same
      // settings.
      Image_Get_Row(nullptr, p.ima, y, 0, 0, row.data());
      for (int16_t x = 0; x < w; ++x)
        ASSERT_EQ(row[x], p.At(x, y)) << "type " << int(c.type) << " size " << c.size << " high bit "
                                      << int(c.high_bit) << " fill " << c.fill << " at " << x << "," << y;
    }
  }
}
