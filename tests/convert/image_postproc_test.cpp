#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/coherence.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_read.h"
#include "convert/core/pixel.h"
#include "fixtures/capture.h"

namespace {

struct Loaded {
  Image_Header* ima;
  Loaded(uint8_t type, uint16_t w, uint16_t h, const void* bytes, size_t n) {
    ima = Vald_Image_New_Header(nullptr);
    ima->x = w;
    ima->y = h;
    ima->g2.pix_type = type;
    const bool wide = type == PIX_UINT16 || type == PIX_INT16;
    ima->g2.pix_store = ima->g2.pix_size = wide ? 16 : 8;
    ima->g2.pix_high_bit = wide ? 15 : 7;
    ima->g2.pix_sign = type & 1;
    ima->data = static_cast<uint8_t*>(malloc(n));
    memcpy(ima->data, bytes, n);
  }
  ~Loaded() { Vald_Image_Free_Header(nullptr, ima); }
  uint16_t Word(size_t i) const {
    uint16_t w;
    memcpy(&w, ima->data + 2 * i, 2);
    return w;
  }
};

}  // namespace

// The range and checksum of 16-bit samples are what the rows read, with the fill value (as
// stored or as read) left out, for every layout of the bits and fill values
// inside and outside what the samples hold. The reference takes the rows.
TEST(Value_Range, SixteenBitSamplesAgreeWithTheRows) {
  struct Bits {
    uint8_t high_bit, size;
  } bits[] = {{15, 16}, {11, 12}, {11, 10}, {13, 14}, {7, 8}};
  const int32_t fills[] = {NO_FILL_VALUE, 0, -1024, 40000, 0x0F00, -3, 1200, 0xF000, -4096};
  std::vector<uint16_t> words(37 * 5 * 3);
  uint32_t state = 12345;
  for (uint16_t& w : words) {
    state = state * 1103515245u + 12345u;
    w = static_cast<uint16_t>(state >> 13) | 0x0010;  // none reads as 0
  }
  // Words that are fill values as stored, and as read after the mask.
  words[3] = 0x0F00;
  words[9] = static_cast<uint16_t>(-1024);
  words[20] = static_cast<uint16_t>(-3);
  words[31] = 0xF000 | 1200;
  words[40] = 0xF000;  // the fill value as stored, read as 0 under a mask
  for (uint8_t type : {PIX_UINT16, PIX_INT16})
    for (const Bits b : bits)
      for (int32_t fill : fills) {
        SCOPED_TRACE(testing::Message() << "type " << int(type) << " bits " << int(b.high_bit) << "/" << int(b.size)
                                        << " fill " << fill);
        Loaded l(type, 37, 5, words.data(), words.size() * 2);
        l.ima->z = 3;
        l.ima->g2.pix_high_bit = b.high_bit;
        l.ima->g2.pix_size = b.size;
        l.ima->g2.pix_fill = fill;
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        std::vector<int32_t> row(37);
        for (int z = 0; z < 3; ++z)
          for (int y = 0; y < 5; ++y) {
            Image_Get_Row(nullptr, l.ima, y, z, 0, row.data());
            for (int32_t v : row) {
              if (fill != NO_FILL_VALUE && v == fill) continue;
              lo = std::min(lo, v);
              hi = std::max(hi, v);
            }
          }
        uint32_t sum = 0;
        for (int z = 0; z < 3; ++z)
          for (int y = 0; y < 5; ++y) {
            Image_Get_Row(nullptr, l.ima, y, z, 0, row.data());
            for (int32_t v : row) sum += static_cast<uint32_t>(v);
          }
        EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(l.ima)), sum);
        Image_Image_Min_Max(nullptr, l.ima);
        EXPECT_EQ(l.ima->g2.pix_min, lo);
        EXPECT_EQ(l.ima->g2.pix_max, hi);
      }
  // Every sample the fill value: the range of an empty image.
  std::vector<uint16_t> all(16, static_cast<uint16_t>(-1024));
  Loaded filled(PIX_INT16, 4, 4, all.data(), 32);
  filled.ima->g2.pix_fill = -1024;
  Image_Image_Min_Max(nullptr, filled.ima);
  EXPECT_EQ(filled.ima->g2.pix_min, 0);
  EXPECT_EQ(filled.ima->g2.pix_max, 255);
}

TEST(Value_Range, ByKind) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  Loaded u8(PIX_UINT8, 2, 2, bytes, 4);
  u8.ima->g2.pix_high_bit = 0;
  Image_Image_Min_Max(nullptr, u8.ima);
  EXPECT_EQ(u8.ima->g2.pix_min, 0);
  EXPECT_EQ(u8.ima->g2.pix_max, 255);
  Loaded s8(PIX_INT8, 2, 2, bytes, 4);
  s8.ima->g2.pix_high_bit = 0;
  Image_Image_Min_Max(nullptr, s8.ima);
  EXPECT_EQ(s8.ima->g2.pix_min, -128);
  EXPECT_EQ(s8.ima->g2.pix_max, 127);

  uint16_t fill[4] = {7, 7, 7, 7};
  Loaded filled(PIX_UINT16, 2, 2, fill, 8);
  filled.ima->g2.pix_fill = 7;
  Image_Image_Min_Max(nullptr, filled.ima);
  EXPECT_EQ(filled.ima->g2.pix_min, 0);
  EXPECT_EQ(filled.ima->g2.pix_max, 255);

  int16_t ct[4] = {-1000, 7, 40, -2000};
  Loaded range(PIX_INT16, 2, 2, ct, 8);
  range.ima->g2.pix_fill = -2000;
  range.ima->g2.pix_scale = 2;
  Image_Image_Min_Max(nullptr, range.ima);
  EXPECT_EQ(range.ima->g2.pix_min, -1000);
  EXPECT_EQ(range.ima->g2.pix_max, 40);
  EXPECT_NEAR(range.ima->g2.float_max, 80, 1e-3);

  float flat[2] = {3.5f, 3.5f};  // one value: no division by a zero range
  Loaded f(PIX_FLOAT_IEEE, 2, 1, flat, 8);
  f.ima->g2.pix_store = 32;
  Image_Image_Min_Max(nullptr, f.ima);
  EXPECT_EQ(f.ima->g2.float_scale, 1.0f);
  EXPECT_EQ(f.ima->g2.float_offset, 3.5f);
  EXPECT_EQ(f.ima->g2.pix_max, 32767);
}

// Unsigned 32-bit samples (bits stored 32, high bit 31, as a dose grid has
// them): range, real range and checksum of the stored values; a sample past
// the signed range counts as the largest value below the no-fill mark.
TEST(Value_Range, ThirtyTwoBitUnsignedSamplesAsStored) {
  const uint32_t dose[6] = {796000u, 1251000u, 1138000u, 1139000u, 796000u, 1000000u};
  Loaded l(PIX_UINT32, 3, 2, dose, sizeof dose);
  l.ima->g2.pix_store = l.ima->g2.pix_size = 32;
  l.ima->g2.pix_high_bit = 31;
  l.ima->g2.pix_fill = NO_FILL_VALUE;
  l.ima->g2.pix_scale = 0.5f;
  Image_Image_Min_Max(nullptr, l.ima);
  EXPECT_EQ(l.ima->g2.pix_min, 796000);
  EXPECT_EQ(l.ima->g2.pix_max, 1251000);
  EXPECT_NEAR(l.ima->g2.float_max, 625500, 0.1);
  uint32_t sum = 0;
  for (uint32_t v : dose) sum += v;
  EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(l.ima)), sum);

  const uint32_t wide[2] = {5u, 0xF0000000u};
  Loaded w(PIX_UINT32, 2, 1, wide, sizeof wide);
  w.ima->g2.pix_store = w.ima->g2.pix_size = 32;
  w.ima->g2.pix_high_bit = 31;
  w.ima->g2.pix_fill = NO_FILL_VALUE;
  Image_Image_Min_Max(nullptr, w.ima);
  EXPECT_EQ(w.ima->g2.pix_min, 5);
  EXPECT_EQ(w.ima->g2.pix_max, NO_FILL_VALUE - 1);  // counted, not taken for fill
  EXPECT_EQ(static_cast<uint32_t>(Image_Pixel_Checksum(w.ima)), 5u + 0x7FFFFFFEu);
}

TEST(Image_PostProc, FillRepairsAndVendorFixes) {
  uint16_t words[4] = {0xFC00, 1, 2, 3};
  Loaded ge(PIX_INT16, 2, 2, words, 8);
  ge.ima->modality = MODALITY_CT;
  ge.ima->g4.manufacturer = strdup("GE MEDICAL SYSTEMS");
  ge.ima->g2.pix_fill = 0;
  EXPECT_EQ(Image_Image_PostProc(nullptr, ge.ima), 1);
  EXPECT_EQ(ge.ima->g2.pix_fill, -1024);

  uint16_t unsigned_words[4] = {2000, 1, 2, 3};
  Loaded neg(PIX_UINT16, 2, 2, unsigned_words, 8);
  neg.ima->g2.pix_fill = -2000;
  Image_Image_PostProc(nullptr, neg.ima);
  EXPECT_EQ(neg.ima->g2.pix_fill, 2000);

  // Word repairs never touch 8-bit images.
  uint8_t bytes[4] = {0x00, 0xFC, 0x80, 0x80};
  Loaded small(PIX_UINT8, 2, 2, bytes, 4);
  small.ima->modality = MODALITY_CT;
  small.ima->g4.manufacturer = strdup("Elscint");
  small.ima->g2.pix_fill = -5;
  Image_Image_PostProc(nullptr, small.ima);
  EXPECT_EQ(small.ima->g2.pix_fill, -5);
  EXPECT_EQ(memcmp(small.ima->data, bytes, 4), 0);
}

// The Toshiba ring: on the reconstruction circle of an 8 x 8 image (centre
// 3.5), words below the fill value or of 3000 and more take the fill value;
// without a fill value known the image is left as it is.
TEST(Image_PostProc, ToshibaRingOnlyWithAFillValue) {
  struct Row {
    const char* name;
    int32_t fill;          // as the header gave it
    uint16_t first;        // the word at (0, 0), off the circle
    uint16_t ring;         // what the two circle pixels become; 0: unchanged
  };
  const Row rows[] = {
      {"no fill value", NO_FILL_VALUE, 100, 0},
      {"fill from the header", -1000, 100, 0xFC18},
      {"fill from the first word", 0, 0xFC00, 0xFC00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint16_t> words(64, 100);
    words[0] = row.first;
    words[3 * 8 + 0] = static_cast<uint16_t>(-1500);  // (0, 3): on the circle, below every fill
    words[4 * 8 + 7] = 5000;                            // (7, 4): on the circle, 3000 or more
    words[3 * 8 + 3] = static_cast<uint16_t>(-1500);  // (3, 3): inside, never touched
    Loaded ct(PIX_INT16, 8, 8, words.data(), 128);
    ct.ima->modality = MODALITY_CT;
    ct.ima->format = 25;
    ct.ima->g4.manufacturer = strdup("TOSHIBA");
    ct.ima->g2.pix_fill = row.fill;
    EXPECT_EQ(Image_Image_PostProc(nullptr, ct.ima), 1);
    std::vector<uint16_t> expected = words;
    if (row.ring) expected[3 * 8 + 0] = expected[4 * 8 + 7] = row.ring;
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(ct.Word(i), expected[i]) << "pixel " << i % 8 << "," << i / 8;
  }
}

TEST(Image_PostProc, Flips) {
  // 3 x 2: rows (1 2 3) (4 5 6); a quarter turn gives 2 x 3 with the first
  // row the old first column read bottom-up.
  uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  Loaded turn(PIX_UINT8, 3, 2, px, 6);
  turn.ima->flags = IMA_ROTATE_90;
  EXPECT_EQ(Image_Image_PostProc(nullptr, turn.ima), 1);
  EXPECT_EQ(turn.ima->x, 2);
  EXPECT_EQ(turn.ima->y, 3);
  EXPECT_EQ(std::vector<uint8_t>(turn.ima->data, turn.ima->data + 6), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));

  uint16_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Loaded half(PIX_UINT16, 4, 2, w, 16);
  half.ima->flags = IMA_MIRROR_H | IMA_MIRROR_V;
  Image_Image_PostProc(nullptr, half.ima);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(half.Word(i), 8 - i);
}

class Coherence : public Message_Capture {};

TEST_F(Coherence, ByteOrderOfTwelveBitData) {
  std::vector<uint16_t> in_order;
  for (int i = 0; i < 16; ++i) in_order.push_back(static_cast<uint16_t>(0x0100 + 0x10 * i + i));
  std::vector<uint16_t> swapped;
  for (uint16_t v : in_order) swapped.push_back(static_cast<uint16_t>((v >> 8) | (v << 8)));
  for (bool swap : {false, true}) {
    const std::vector<uint16_t>& data = swap ? swapped : in_order;
    Loaded r(PIX_UINT16, 4, 4, data.data(), 32);
    r.ima->g2.pix_size = 12;
    r.ima->g2.pix_high_bit = 11;
    Image_Image_Min_Max(nullptr, r.ima);  // the range of the data as loaded, as the image read takes it
    Trace_Mode = 3;
    Log().clear();
    EXPECT_EQ(Image_Image_Coherence(nullptr, r.ima), 1);
    Trace_Mode = 0;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.Word(i), in_order[i]) << swap << " " << i;
    EXPECT_EQ(Count("--> Image data has been swapped"), swap ? 1 : 0);
    EXPECT_EQ(r.ima->g2.pix_swap, swap ? 1 : 0);
    // The range is that of the pixels the record holds, repaired or not.
    EXPECT_EQ(r.ima->g2.pix_min, 0x0100) << swap;
    EXPECT_EQ(r.ima->g2.pix_max, 0x01FF) << swap;
  }

  uint16_t flat[4] = {0x1234, 0x1234, 0x1234, 0x1234};
  Loaded constant(PIX_UINT16, 2, 2, flat, 8);
  EXPECT_EQ(Image_Image_Coherence(nullptr, constant.ima), 1);
  EXPECT_EQ(constant.Word(3), 0x1234);
  EXPECT_EQ(constant.ima->g2.pix_sign, 0);

  Loaded known(PIX_UINT16, 4, 4, swapped.data(), 32);
  known.ima->flags = IMA_BYTE_ORDER_KNOWN;
  known.ima->g2.pix_size = 12;
  known.ima->g2.pix_high_bit = 11;
  Image_Image_Coherence(nullptr, known.ima);
  EXPECT_EQ(known.Word(0), swapped[0]);
}

TEST_F(Coherence, RowLengthOfCompanionImages) {
  // Pixels of a 4-wide image, 16 rows, described as 8 x 8.
  std::vector<uint16_t> px;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 4; ++c) px.push_back(static_cast<uint16_t>(c * 100 + r * 3));
  Loaded r(PIX_UINT16, 8, 8, px.data(), px.size() * 2);
  r.ima->NEMA_transfert = 0x20;
  EXPECT_EQ(Image_Image_PostProc(nullptr, r.ima), 1);
  EXPECT_EQ(r.ima->x, 4);
  EXPECT_EQ(r.ima->y, 16);
  EXPECT_EQ(Count("    WARNING: Correcting dimensions for better coherence!"), 1);

  // A row too narrow to halve is left alone, without looping.
  uint16_t column[4] = {1, 50, 100, 150};
  Loaded narrow(PIX_UINT16, 1, 4, column, 8);
  narrow.ima->NEMA_transfert = 0x20;
  EXPECT_EQ(Image_Image_PostProc(nullptr, narrow.ima), 1);
  EXPECT_EQ(narrow.ima->x, 1);
  EXPECT_EQ(narrow.ima->y, 4);
}
