// The whole-image pass over loaded pixels (value range and checksum) against
// the row-by-row reading it replaces, for every pixel kind, fill values met
// and not met, and sizes that leave vector tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_read.h"
#include "convert/core/pixel.h"
#include "convert/core/pixel_pass.h"

namespace {

// The range and checksum as they were taken before the fused pass: through
// Image_Get_Row, one row at a time.
struct Reference {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  int64_t taken = 0;
  uint32_t sum = 0;
};

Reference By_Rows(Image_Header* ima) {
  Reference r;
  std::vector<int32_t> row(ima->x);
  const int32_t fill = ima->g2.pix_fill;
  const bool fill_possible = !(fill == NO_FILL_VALUE && Image_Pixel_Type_Bytes(ima->g2.pix_type) <= 2);
  for (int t = 0; t < ima->t; ++t)
    for (int z = 0; z < ima->z; ++z)
      for (int y = 0; y < ima->y; ++y) {
        Image_Get_Row(nullptr, ima, y, z, t, row.data());
        for (int32_t v : row) {
          r.sum += static_cast<uint32_t>(v);
          if (fill_possible && v == fill) continue;
          r.lo = std::min(r.lo, v);
          r.hi = std::max(r.hi, v);
          ++r.taken;
        }
      }
  if (r.taken == 0) r.lo = 0, r.hi = 255;
  return r;
}

struct Kind {
  const char* name;
  uint8_t type;
  uint16_t store;
  uint8_t planes;
  uint8_t high_bit;
  uint16_t size;
};

const Kind kKinds[] = {
    {"u8", PIX_UINT8, 16, 1, 7, 8},  // a byte kind the range pass reads
    {"s8", PIX_INT8, 16, 1, 7, 8},
    {"p8", PIX_PALETTE8, 16, 1, 7, 8},
    {"u16", PIX_UINT16, 16, 1, 15, 16},
    {"s16", PIX_INT16, 16, 1, 15, 16},
    {"u16 12/11", PIX_UINT16, 16, 1, 11, 12},
    {"s16 12/11", PIX_INT16, 16, 1, 11, 12},
    {"u16 10/11", PIX_UINT16, 16, 1, 11, 10},
    {"s16 14/13", PIX_INT16, 16, 1, 13, 14},
    {"s16 8/7", PIX_INT16, 16, 1, 7, 8},
    {"p16", PIX_PALETTE16, 16, 1, 15, 16},
    {"u32", PIX_UINT32, 32, 1, 31, 32},
    {"s32", PIX_INT32, 32, 1, 31, 32},
    {"rgb8 packed", PIX_RGB8, 24, 1, 7, 8},  // one plane: the packed values have a range
    {"rgba8 packed", PIX_RGBA8, 32, 1, 7, 8},
    {"rgb16 packed", PIX_RGB16, 48, 1, 15, 16},
    {"rgba16 packed", PIX_RGBA16, 64, 1, 15, 16},
    {"rgb32 packed", PIX_RGB32, 96, 1, 31, 32},
    {"unknown", 77, 16, 1, 15, 16},
};

// Bytes where some samples are the fill value, as stored and (for masked
// 16-bit samples) as read.
std::vector<uint8_t> Samples(size_t bytes, int32_t fill, int bytes_per_sample, uint32_t seed) {
  std::vector<uint8_t> b(bytes);
  uint32_t state = seed;
  for (uint8_t& v : b) {
    state = state * 1103515245u + 12345u;
    v = static_cast<uint8_t>(state >> 17);
  }
  const size_t n = bytes / bytes_per_sample;
  for (size_t i = 5; i < n; i += 23) memcpy(&b[i * bytes_per_sample], &fill, std::min(bytes_per_sample, 4));
  if (bytes_per_sample == 2)
    for (size_t i = 11; i < n; i += 31) {
      const uint16_t w = static_cast<uint16_t>(0xF000 | (fill & 0x0FFF));
      memcpy(&b[i * 2], &w, 2);
    }
  return b;
}

Image_Header* Record(const Kind& k, uint16_t x, uint16_t y, uint16_t z, int32_t fill, uint32_t seed) {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = x;
  ima->y = y;
  ima->z = z;
  ima->t = 1;
  ima->g2.pix_type = k.type;
  ima->g2.pix_store = k.store;
  ima->g2.pix_plane = k.planes;
  ima->g2.pix_high_bit = k.high_bit;
  ima->g2.pix_size = k.size;
  ima->g2.pix_sign = k.type == PIX_INT8 || k.type == PIX_INT16 || k.type == PIX_INT32;
  ima->g2.pix_fill = fill;
  const int width = std::max(1, Image_Pixel_Type_Bytes(k.type));
  const size_t bytes = static_cast<size_t>(x) * y * z * width;
  const std::vector<uint8_t> samples = Samples(bytes, fill, width <= 4 ? width : 2, seed);
  ima->data = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
  memcpy(ima->data, samples.data(), bytes);
  return ima;
}

struct Size {
  uint16_t x, y, z;
};

// Odd widths leave every vector width's tail; the larger ones run the wide
// loops, several images one after another, and the largest empties the
// colour loop's 16-bit lanes on the way.
const Size kSizes[] = {{1, 1, 1}, {3, 1, 1}, {37, 5, 3}, {67, 3, 1}, {129, 17, 2}, {255, 9, 1}, {700, 13, 1}};
const int32_t kFills[] = {NO_FILL_VALUE, 0, -1024, 40000, 0x0F00, 1200, -3, 0x7FFFFFFE, 200};

void Check_All_Kinds(bool wide) {
  Image_Pixel_Pass_Allow_Wide(wide);
  uint32_t seed = 1;
  for (const Kind& k : kKinds)
    for (const Size s : kSizes)
      for (int32_t fill : kFills) {
        SCOPED_TRACE(testing::Message() << k.name << " " << s.x << "x" << s.y << "x" << s.z << " fill " << fill
                                        << (wide ? " wide" : " portable"));
        Image_Header* ima = Record(k, s.x, s.y, s.z, fill, ++seed);
        const Reference want = By_Rows(ima);
        EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(ima)), want.sum);
        Image_Image_Min_Max(nullptr, ima);
        EXPECT_EQ(ima->g2.pix_min, want.lo);
        EXPECT_EQ(ima->g2.pix_max, want.hi);
        const Image_Pixel_Summary got = Image_Pixel_Summarise(ima, true);
        EXPECT_EQ(got.taken, want.taken);
        EXPECT_EQ(got.sum, want.sum);
        Vald_Image_Free_Header(nullptr, ima);
      }
  Image_Pixel_Pass_Allow_Wide(true);
}

}  // namespace

TEST(Pixel_Pass, RangeAndChecksumAsTheRowsReadThem) { Check_All_Kinds(true); }

TEST(Pixel_Pass, PortableLoopsAgreeWithTheRows) { Check_All_Kinds(false); }

// Floats: the checksum reads the values scaled by the range the float pass
// found; colour planes and byte samples have a fixed range, only the sum.
TEST(Pixel_Pass, FixedRangesAndFloats) {
  for (bool wide : {true, false}) {
    Image_Pixel_Pass_Allow_Wide(wide);
    const Kind rgb{"rgb8", PIX_RGB8, 8, 3, 7, 8}, rgba{"rgba8", PIX_RGBA8, 8, 4, 7, 8};
    const Kind u8{"u8", PIX_UINT8, 8, 1, 7, 8}, s8{"s8", PIX_INT8, 8, 1, 7, 8};
    for (const Kind& k : {rgb, rgba, u8, s8})
      for (const Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << k.name << " " << s.x << "x" << s.y << "x" << s.z << (wide ? " wide" : ""));
        Image_Header* ima = Record(k, s.x, s.y, s.z, 0, 99);
        EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(ima)), By_Rows(ima).sum);
        Vald_Image_Free_Header(nullptr, ima);
      }
    // Every byte at its largest over many blocks: the colour loop's lanes
    // are emptied before they overflow. Each pixel adds 0xFFFFFFFF.
    const Kind packed{"rgb8 packed", PIX_RGB8, 24, 1, 7, 8};
    Image_Header* white = Record(packed, 1024, 17, 1, 0, 5);
    memset(white->data, 0xFF, size_t{1024} * 17 * 3);
    EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(white)), 0u - 1024u * 17u);
    Vald_Image_Free_Header(nullptr, white);
    for (uint8_t type : {PIX_FLOAT_IEEE, PIX_DOUBLE}) {
      const Kind f{"float", type, static_cast<uint16_t>(type == PIX_DOUBLE ? 64 : 32), 1, 31, 32};
      Image_Header* ima = Record(f, 37, 5, 1, 0, 7);
      const int step = type == PIX_DOUBLE ? 8 : 4;
      for (int i = 0; i < 37 * 5; ++i) {  // finite values
        const double v = (i * 37 % 101) - 50.25;
        if (type == PIX_DOUBLE) memcpy(ima->data + i * step, &v, 8);
        else {
          const float fv = static_cast<float>(v);
          memcpy(ima->data + i * step, &fv, 4);
        }
      }
      Image_Image_Min_Max(nullptr, ima);
      EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(ima)), By_Rows(ima).sum);
      Vald_Image_Free_Header(nullptr, ima);
    }
  }
  Image_Pixel_Pass_Allow_Wide(true);
}

// Within a load, a range taken again over the same pixels read as the same
// fields (a fix that changed nothing) comes from the last pass: a write the
// load did not announce is not seen, one announced with Image_Pixels_Changed
// is, and so are a new fill value and the end of the load.
TEST(Pixel_Pass, ALoadTakesTheRangeAgainFromItsLastPass) {
  const Kind k{"u16 12/11", PIX_UINT16, 16, 1, 11, 12};
  Image_Header* ima = Record(k, 129, 17, 2, NO_FILL_VALUE, 3);
  auto range_again = [&] {
    ima->g2.pix_min = ima->g2.pix_max = 0;
    Image_Image_Min_Max(nullptr, ima);
    return std::make_pair(ima->g2.pix_min, ima->g2.pix_max);
  };
  auto put = [&](size_t k_pixel, uint16_t v) { memcpy(ima->data + 2 * k_pixel, &v, 2); };
  for (size_t i = 0; i < size_t{129} * 17 * 2; ++i) put(i, static_cast<uint16_t>(100 + i * 37 % 1900));
  {
    const Image_Pixel_Load_Scope load;
    const auto first = range_again();
    ASSERT_EQ(first, std::make_pair(100, 1999));
    put(100, 0x0FFF);  // not announced: the kept tally stands
    EXPECT_EQ(range_again(), first);
    EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(ima)), Image_Pixel_Summarise(ima, false).sum);
    Image_Pixels_Changed();
    const auto announced = range_again();
    EXPECT_EQ(announced.second, 0x0FFF);
    EXPECT_EQ(announced, std::make_pair(By_Rows(ima).lo, By_Rows(ima).hi));
    // Another fill value reads the pixels otherwise: a new walk.
    ima->g2.pix_fill = 0x0FFF;
    const Reference filled = By_Rows(ima);
    const auto refilled = range_again();
    EXPECT_EQ(refilled, std::make_pair(filled.lo, filled.hi));
    EXPECT_EQ(Image_Pixel_Summarise(ima, true).taken, filled.taken);
  }
  // After the load nothing is kept.
  ima->g2.pix_fill = NO_FILL_VALUE;
  put(7, 0);
  const Reference after = By_Rows(ima);
  EXPECT_EQ(range_again(), std::make_pair(after.lo, after.hi));
  Vald_Image_Free_Header(nullptr, ima);
}
