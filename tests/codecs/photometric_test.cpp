// Photometric conversion: palette indices through their tables, segmented
// palettes expanded, YCbCr to RGB, and the models that are only reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/nema_photometric.h"
#include "convert/core/header_copy.h"
#include "convert/dicom/nema_reader.h"
#include "fixtures/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

uint16_t* Table(const Words& w) {
  // A malloc'd copy, since table memory is released with free; the no-palette case below frees the
  // tables itself.
  auto* t = static_cast<uint16_t*>(malloc(w.size() * sizeof(uint16_t)));
  memcpy(t, w.data(), w.size() * sizeof(uint16_t));
  return t;
}

class Photometric : public Message_Capture {
 protected:
  Image_Header* ima_ = nullptr;
  void TearDown() override {
    // Keep_Palette_Index is global. Resetting it keeps one test's setting from reaching the next.
    Free_Record();
    Keep_Palette_Index = 0;
    Message_Capture::TearDown();
  }
  void Free_Record() {
    if (ima_) Vald_Image_Free_Header(nullptr, ima_);
    ima_ = nullptr;
  }
  // A record of `pixels` (bytes as stored) with the given text and layout.
  Image_Header* Record(const char* photometric, int x, int y, int store, int planes, const Bytes& pixels) {
    // Any earlier record is freed and the log cleared first, so each case starts alone.
    Free_Record();
    Log().clear();
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->x = (uint16_t)x;
    ima_->y = (uint16_t)y;
    ima_->z = ima_->t = 1;
    ima_->g2.pix_store = ima_->g2.pix_size = (uint16_t)store;
    ima_->g2.pix_plane = (uint8_t)planes;
    // The pixel type follows the layout: 130 for three planes, 178 for 8-bit and 180 for other
    // single-plane data. The conversions below set 194.
    ima_->g2.pix_type = (uint8_t)(planes == 3 ? 130 : store == 8 ? 178 : 180);
    // Whatever text the new header held is freed before the strdup copy takes its place.
    free(ima_->g2.pix_photometric);
    ima_->g2.pix_photometric = strdup(photometric);
    // The record gets its own malloc'd copy of the pixel bytes.
    ima_->data = static_cast<uint8_t*>(malloc(pixels.size()));
    memcpy(ima_->data, pixels.data(), pixels.size());
    return ima_;
  }
  // A palette record: 8-bit indices, tables of `entries` entries starting
  // at `first`, entry k of red k*2, of green 255-k*2, of blue bits-wide k.
  Image_Header* Palette_Record(const Bytes& indices, uint16_t entries, uint16_t first, uint16_t bits) {
    Record("PALETTE COLOR", (int)indices.size(), 1, 8, 1, indices);
    Words r(entries), g(entries), b(entries);
    for (int k = 0; k < entries; ++k) {
      r[k] = (uint16_t)(k * 2);
      g[k] = (uint16_t)(255 - k * 2);
      // With 16-bit entries, blue's high byte is k, so the 8-bit output shows k for either entry
      // width.
      b[k] = (uint16_t)(bits == 16 ? k * 256 + 0x7F : k);
    }
    for (int c = 0; c < 3; ++c) {
      // Each channel's descriptor: entry count, first mapped index, bits per entry.
      ima_->g2.palette_desc[c][0] = entries;
      ima_->g2.palette_desc[c][1] = first;
      ima_->g2.palette_desc[c][2] = bits;
    }
    ima_->g2.palette_red = Table(r);
    ima_->g2.palette_grn = Table(g);
    ima_->g2.palette_blu = Table(b);
    return ima_;
  }
  Bytes Data(size_t n) const { return Bytes(ima_->data, ima_->data + n); }
};

TEST_F(Photometric, PaletteIndicesBecomeRgbaThroughTheirTables) {
  // First mapped value 10, 64 entries: 5 and 10 give entry 0, 11 entry 1,
  // 73 entry 63 (the last), 200 beyond it the last too.
  Palette_Record({5, 10, 11, 73, 200}, 64, 10, 8);
  ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
  // Four bytes per pixel, R G B then 0xFF. Entry 0 gives 0, 255, 0; entry 1 gives 2, 253, 1; entry
  // 63 gives 126, 129, 63.
  EXPECT_EQ(Data(20), Bytes({0, 255, 0, 0xFF, 0, 255, 0, 0xFF, 2, 253, 1, 0xFF, 126, 129, 63, 0xFF, 126, 129, 63, 0xFF}));
  EXPECT_STREQ(ima_->g2.pix_photometric, "ARGB");
  EXPECT_EQ(ima_->g2.pix_type, 194);
  EXPECT_EQ(ima_->g2.pix_plane, 4);
  EXPECT_EQ(ima_->g2.pix_store, 8);
  EXPECT_EQ(ima_->g2.pix_size, 8);
  EXPECT_EQ(ima_->g2.pix_high_bit, 7);
}

TEST_F(Photometric, SixteenBitEntriesGiveTheirHighByte) {
  // 256 entries from index 0, so indices map straight to entries, and each output byte is the
  // entry's high byte: entry 1 gives 0, 0, 1 (blue 0x017F).
  Palette_Record({0, 1, 200}, 256, 0, 16);
  ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
  // Entry 200: red 400, green 255 - 400 (wrapped to 0xFF6F), blue 0xC87F.
  EXPECT_EQ(Data(12), Bytes({0, 0, 0, 0xFF, 0, 0, 1, 0xFF, 1, 0xFF, 200, 0xFF}));
}

TEST_F(Photometric, SixteenBitIndicesAndSignedFirstValues) {
  // 16-bit indices in host order; a first value of -2 in a signed record.
  const uint16_t idx[3] = {0xFFFD, 0xFFFF, 0x0001};  // -3, -1, 1
  Bytes stored(sizeof idx);
  memcpy(stored.data(), idx, sizeof idx);
  Record("PALETTE COLOR", 3, 1, 16, 1, stored);
  // With the record signed, the stored words read as -3, -1 and 1.
  ima_->g2.pix_sign = 1;
  Words t(8);
  for (int k = 0; k < 8; ++k) t[k] = (uint16_t)(10 * k);
  for (int c = 0; c < 3; ++c) {
    ima_->g2.palette_desc[c][0] = 8;
    // Stored as 0xFFFE and read as -2 in this signed record. -3 falls below it to entry 0, -1 is
    // entry 1 and 1 is entry 3, giving red 0, 10 and 30.
    ima_->g2.palette_desc[c][1] = (uint16_t)-2;
    ima_->g2.palette_desc[c][2] = 8;
  }
  ima_->g2.palette_red = Table(t);
  ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
  // Red from its table (entries 0, 1, 3); green and blue have no table and
  // give the index's low byte.
  EXPECT_EQ(Data(12), Bytes({0, 0xFD, 0xFD, 0xFF, 10, 0xFF, 0xFF, 0xFF, 30, 1, 1, 0xFF}));
}

TEST_F(Photometric, PaletteRecordsThatStayAsRead) {
  struct Case {
    const char* name;
    int keep, planes;
    bool tables;
    int result;
    const char* message;
  } cases[] = {
      {"keep indices", 1, 1, true, 1, nullptr},
      {"two planes", 0, 2, true, 0, "Image Photometric is PALETTE COLOR, but image has more than 1 plane!"},
      {"no palette", 0, 1, false, 0, "Image Photometric is PALETTE COLOR, but no palette is present!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Palette_Record({1, 2, 3, 4}, 16, 0, 8);
    if (!c.tables) {
      free(ima_->g2.palette_red);
      free(ima_->g2.palette_grn);
      free(ima_->g2.palette_blu);
      ima_->g2.palette_red = ima_->g2.palette_grn = ima_->g2.palette_blu = nullptr;
    }
    ima_->g2.pix_plane = (uint8_t)c.planes;
    // A nonzero Keep_Palette_Index leaves the indices in place, returns 1 and logs nothing.
    Keep_Palette_Index = (uint8_t)c.keep;
    EXPECT_EQ(Photometric_Convert(nullptr, ima_), c.result);
    // In every case the data and the text stay as read.
    EXPECT_EQ(Data(4), Bytes({1, 2, 3, 4}));
    EXPECT_STREQ(ima_->g2.pix_photometric, "PALETTE COLOR");
    if (c.message) {
      EXPECT_EQ(Count(c.message), 1);
      // Each of these warnings brings one fixed follow-up line, counted once.
      EXPECT_EQ(Count("Please contact Brantholme"), 1);
    } else {
      EXPECT_EQ(Log().size(), 0u);
    }
  }
}

TEST_F(Photometric, SegmentedPalettesExpand) {
  // Word layout these cases expect. 0 n v1..vn writes n values. 1 n y writes n entries from the
  // previous value in steps of (y − previous)/n, without reaching y: 100 then 1 4 60 gives 100 90
  // 80 70. 2 n lo hi copies n entries already made, starting at entry lo + 65536·hi; in the first
  // case, 2 2 0 0 repeats 10 20.
  struct Case {
    const char* name;
    uint16_t entries;
    Words words;
    Words expected;  // the first entries; the rest zero
    const char* message;
  } cases[] = {
      {"discrete, linear, indirect", 16, {0, 3, 10, 20, 30, 1, 2, 50, 2, 2, 0, 0}, {10, 20, 30, 30, 40, 10, 20}, nullptr},
      {"falling linear", 8, {0, 1, 100, 1, 4, 60}, {100, 100, 90, 80, 70}, nullptr},
      {"linear first", 8, {1, 4, 100}, {}, "Image Photometric: first segment can not be linear!"},
      {"discrete past the words", 8, {0, 2, 7, 8, 0, 5, 1, 2}, {7, 8}, "Image Photometric: segment palette overflow!"},
      {"discrete past the table", 4, {0, 3, 7, 8, 9, 0, 2, 1, 2}, {7, 8, 9}, "Image Photometric: segment palette overflow!"},
      {"linear words missing", 8, {0, 1, 5, 1, 3}, {5}, "Image Photometric: segment palette overflow!"},
      {"indirect words missing", 8, {0, 1, 5, 2, 1, 0}, {5}, "Image Photometric: segment palette overflow!"},
      {"indirect past the entries made", 8, {0, 2, 5, 6, 2, 2, 1, 0}, {5, 6}, "Image Photometric: segment palette overflow!"},
      {"indirect far start", 8, {0, 2, 5, 6, 2, 1, 0, 1}, {5, 6}, "Image Photometric: segment palette overflow!"},
      {"unknown type", 8, {0, 1, 9, 7, 1}, {9}, "Image Photometric: error reading segmented palette!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    uint16_t* t = Photometric_Segmented_Palette(nullptr, c.entries, (int32_t)c.words.size(), c.words.data());
    // A table comes back even when expansion stops. Entries written before a fault are kept, and a
    // segment that would run past the words or the table writes none of its values: the
    // past-the-table case keeps its fourth entry 0.
    ASSERT_NE(t, nullptr);
    Words expected = c.expected;
    expected.resize(c.entries, 0);
    EXPECT_EQ(Words(t, t + c.entries), expected);
    free(t);
    if (c.message) {
      EXPECT_EQ(Count(c.message), 1);
    } else {
      EXPECT_EQ(Log().size(), 0u);
    }
  }
}

TEST_F(Photometric, SegmentedDataBuildTheTablesOfAPaletteRecord) {
  Record("PALETTE COLOR", 3, 1, 8, 1, {0, 3, 4});
  // Red: 0x1000, 0x2000, 0x3000, then a linear run of 2 toward 0x5000 adds 0x3000 and 0x4000.
  const Words red = {0, 3, 0x1000, 0x2000, 0x3000, 1, 2, 0x5000};  // 16-bit entries
  // Green: five discrete values from 0 to 0x400.
  const Words grn = {0, 5, 0, 0x100, 0x200, 0x300, 0x400};
  for (int c = 0; c < 3; ++c) {
    ima_->g2.palette_desc[c][0] = 5;
    // Five 16-bit entries per channel; the first mapped value is whatever the new header set.
    ima_->g2.palette_desc[c][2] = 16;
  }
  ima_->g2.palette_seg_red = Table(red);
  ima_->g2.palette_seg_red_size = (uint16_t)red.size();
  ima_->g2.palette_seg_grn = Table(grn);
  ima_->g2.palette_seg_grn_size = (uint16_t)grn.size();
  // Conversion expands the segmented words into the channel tables before looking up the pixels.
  ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
  ASSERT_NE(ima_->g2.palette_red, nullptr);
  // Pixels 0, 3 and 4 take the high bytes of their entries: red 0x10, 0x30, 0x40 and green 0, 3,
  // 4.
  EXPECT_EQ(Words(ima_->g2.palette_red, ima_->g2.palette_red + 5), Words({0x1000, 0x2000, 0x3000, 0x3000, 0x4000}));
  // Blue has no segmented data: its table is all zero.
  EXPECT_EQ(Data(12), Bytes({0x10, 0, 0, 0xFF, 0x30, 3, 0, 0xFF, 0x40, 4, 0, 0xFF}));
}

TEST_F(Photometric, YbrFullBecomesRgba) {
  // Pixels side by side: Y Cb Cr of each.
  Record("YBR_FULL", 4, 1, 8, 3, {128, 128, 128, 255, 128, 255, 0, 255, 128, 76, 85, 255});
  ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
  // The expected bytes fit the full-range equations with clamping. Y 255, Cr 255 gives R 255 +
  // 1.402·127 clamped to 255, G 255 − 0.714·127 ≈ 164, B 255. Y 76, Cb 85, Cr 255 gives R ≈ 254,
  // and G and B fall to 0.
  EXPECT_EQ(Data(16), Bytes({128, 128, 128, 0xFF, 255, 164, 255, 0xFF, 0, 0, 225, 0xFF, 254, 0, 0, 0xFF}));
  EXPECT_STREQ(ima_->g2.pix_photometric, "ARGB");
  EXPECT_EQ(ima_->g2.pix_type, 194);
  EXPECT_EQ(ima_->g2.pix_plane, 4);
  EXPECT_EQ(ima_->g2.pix_size, 8);
}

// 4:2:2 data whose samples lie side by side (as the read spreads them):
// full range as YBR_FULL, partial range by the studio-range equations
// (black at Y 16, white at Y 235, chroma centred on 128).
TEST_F(Photometric, YbrFourTwoTwoBecomesRgba) {
  const Bytes ybr = {128, 128, 128, 255, 128, 255, 0, 255, 128, 76, 85, 255};
  Record("YBR_FULL_422", 4, 1, 8, 3, ybr);
  ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
  EXPECT_EQ(Data(16), Bytes({128, 128, 128, 0xFF, 255, 164, 255, 0xFF, 0, 0, 225, 0xFF, 254, 0, 0, 0xFF}));
  EXPECT_STREQ(ima_->g2.pix_photometric, "ARGB");
  EXPECT_EQ(ima_->g2.pix_type, 194);

  Record("YBR_PARTIAL_422", 4, 1, 8, 3, {16, 128, 128, 236, 128, 128, 126, 128, 240, 82, 90, 240});
  ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
  // Y 16 gives black, and Y 236 passes 255 and is clamped to white. Y 126 with Cr 240 gives R
  // 1.164·110 + 1.596·112 clamped to 255, G 128 − 0.813·112 ≈ 37 and B 128.
  EXPECT_EQ(Data(16), Bytes({0, 0, 0, 0xFF, 255, 255, 255, 0xFF, 255, 37, 128, 0xFF, 255, 0, 0, 0xFF}));
  EXPECT_STREQ(ima_->g2.pix_photometric, "ARGB");

  Record("YBR_PARTIAL_422", 2, 1, 16, 3, Bytes(12, 9));
  // 16-bit partial-range data is not converted: the result is 0 and the text stays.
  EXPECT_EQ(Photometric_Convert(nullptr, ima_), 0);
  EXPECT_EQ(Count("We encountered a problem in Photometric_YBR_PART_422 conversion (pix_store=16)!"), 1);
  EXPECT_STREQ(ima_->g2.pix_photometric, "YBR_PARTIAL_422");
}

// Stored 4:2:2 pairs (Y0 Y1 Cb Cr) spread to Y, Cb, Cr per pixel, frame by
// frame; an odd pixel count leaves the last pair's second Y unused; bytes
// missing at the end leave zeros and are not counted.
TEST_F(Photometric, StoredFourTwoTwoPairsSpreadPerPixel) {
  Record("YBR_FULL_422", 3, 1, 8, 3, Bytes(9, 0));
  ima_->t = 2;
  // The stored-422 check accepts compression 0x80 here; 0x81 below is refused.
  ima_->g2.compression = 0x80;
  EXPECT_TRUE(Photometric_Stored_422(ima_));
  // Three pixels need two Y0 Y1 Cb Cr pairs, so 8 bytes per frame.
  EXPECT_EQ(Photometric_Stored_422_Size(ima_), 8);
  const Bytes stored = {10, 11, 50, 60, 12, 99, 51, 61, 20, 21, 70, 80, 22, 99, 71, 81};
  int64_t spread = 0;
  // Pair 10 11 50 60 gives (10,50,60) and (11,50,60). Pair 12 99 51 61 gives only (12,51,61),
  // since the frame has three pixels.
  uint8_t* full = Photometric_Spread_422(nullptr, ima_, stored.data(), (int64_t)stored.size(), &spread);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(Bytes(full, full + 18), Bytes({10, 50, 60, 11, 50, 60, 12, 51, 61, 20, 70, 80, 21, 70, 80, 22, 71, 81}));
  EXPECT_EQ(spread, 18);
  free(full);
  // With 14 bytes, the second frame's last pair holds only 22 and 99. That pixel stays 0, and
  // spread counts 9 + 6 = 15 bytes.
  full = Photometric_Spread_422(nullptr, ima_, stored.data(), 14, &spread);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(Bytes(full, full + 18), Bytes({10, 50, 60, 11, 50, 60, 12, 51, 61, 20, 70, 80, 21, 70, 80, 0, 0, 0}));
  EXPECT_EQ(spread, 15);
  free(full);
  // Compressed data, and other models, are left to their decoders.
  ima_->g2.compression = 0x81;
  EXPECT_FALSE(Photometric_Stored_422(ima_));
  ima_->g2.compression = 0x80;
  // "YBR_FULL" fits in the buffer that strdup made for "YBR_FULL_422".
  strcpy(ima_->g2.pix_photometric, "YBR_FULL");
  EXPECT_FALSE(Photometric_Stored_422(ima_));
}

TEST_F(Photometric, YbrFullOfAnotherLayoutStaysAsRead) {
  struct Case {
    int store, planes;
    const char* message;
  } cases[] = {
      {16, 3, "We encountered a problem in Photometric_YBR_FULL conversion (pix_store=16)!"},
      {8, 1, "We encountered a problem in Photometric_YBR_FULL conversion (pix_plane=1)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Only planes × store / 8 bytes are compared: 6 for 16-bit three-plane data and 1 for 8-bit
    // single-plane data.
    Record("YBR_FULL", 1, 1, c.store, c.planes, Bytes(6, 9));
    EXPECT_EQ(Photometric_Convert(nullptr, ima_), 0);
    EXPECT_EQ(Count(c.message), 1);
    EXPECT_EQ(Count("Please contact Brantholme"), 1);
    EXPECT_STREQ(ima_->g2.pix_photometric, "YBR_FULL");
    EXPECT_EQ(Data(c.planes * c.store / 8), Bytes((size_t)c.planes * c.store / 8, 9));
  }
}

TEST_F(Photometric, OtherModelsAreReportedOrPassed) {
  struct Case {
    const char* text;
    int result;
    const char* message;
  } cases[] = {
      {"MONOCHROME1", 1, nullptr},
      {"MONOCHROME2", 1, nullptr},
      {"RGB", 1, nullptr},
      {"ARGB", 1, nullptr},
      {"HSV", 0, "We encountered a problem in Photometric_HSV conversion!"},
      {"CMYK", 0, "We encountered a problem in Photometric_CMYK conversion!"},
      {"YBR_PARTIAL_420", 0, "We encountered a problem in Photometric_YBR_PART_420 conversion!"},
      {"YBR_ICT", 0, "We encountered a problem in Photometric_YBR_ICT conversion!"},
      {"YBR_RCT", 0, "We encountered a problem in Photometric_YBR_RCT conversion!"},
      {"RGB ", 0, nullptr},
      {"XYZ", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Record(c.text, 2, 1, 8, 3, {1, 2, 3, 4, 5, 6});
    // Only the exact texts pass. "RGB " with its trailing space and XYZ give 0 with no message,
    // while models that have a named conversion give 0 with a warning.
    EXPECT_EQ(Photometric_Convert(nullptr, ima_), c.result);
    EXPECT_EQ(Data(6), Bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_STREQ(ima_->g2.pix_photometric, c.text);
    if (c.message) {
      // A warning is two log lines: the message after its prefix bytes, then the fixed follow-up
      // line.
      ASSERT_EQ(Log().size(), 2u);
      EXPECT_EQ(Log()[0].text, std::string("\xF1\x05WARNING:\x02 ") + c.message);
      EXPECT_EQ(Log()[1].text, "\xF1\t\t Please contact Brantholme");
    } else {
      EXPECT_EQ(Log().size(), 0u);
    }
  }
}

TEST_F(Photometric, EveryIndexValueExpandsAsItsLookup) {
  // Every index value of 8 and 16 bits, signed and unsigned, with first
  // values inside and outside the tables: each pixel is what the lookup of
  // its index in each table gives, at the entries' high bits.
  struct Case {
    int store;
    int sign;
    uint16_t first;
    uint16_t entries;
    uint16_t bits;
  } cases[] = {{8, 0, 0, 256, 8}, {8, 0, 40, 100, 16}, {8, 1, (uint16_t)-20, 64, 8},
               {16, 0, 1000, 4096, 16}, {16, 1, (uint16_t)-100, 0, 16}, {16, 0, 0, 300, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.store << "-bit, sign " << c.sign << ", first " << c.first);
    const int n = 1 << c.store;
    Bytes stored((size_t)n * c.store / 8);
    for (int v = 0; v < n; ++v) {
      // 7919 is odd, so multiplying by it modulo a power of two permutes 0..n−1, and each value
      // lands at exactly one position.
      const int at = (v * 7919) % n;  // every value once, not in order
      if (c.store == 8) stored[at] = (uint8_t)v;
      else memcpy(&stored[2 * at], &v, 2);
    }
    // 256 pixels per row and n/256 rows: one pixel per index value.
    Record("PALETTE COLOR", 256, n / 256, c.store, 1, stored);
    ima_->g2.pix_sign = (uint8_t)c.sign;
    const int size = c.entries ? c.entries : 65536;
    Words t[3] = {Words(size), Words(size), Words(size)};
    for (int k = 0; k < size; ++k) {
      t[0][k] = (uint16_t)(k * 37);
      t[1][k] = (uint16_t)(65535 - k * 3);
      t[2][k] = (uint16_t)(k ^ 0x5A5A);
    }
    for (int ch = 0; ch < 3; ++ch) {
      ima_->g2.palette_desc[ch][0] = c.entries;
      ima_->g2.palette_desc[ch][1] = c.first;
      ima_->g2.palette_desc[ch][2] = c.bits;
    }
    ima_->g2.palette_red = Table(t[0]);
    ima_->g2.palette_grn = Table(t[1]);
    ima_->g2.palette_blu = Table(t[2]);
    ASSERT_EQ(Photometric_Convert(nullptr, ima_), 1);
    // The record now says 8 bits unsigned: the lookups are asked as it was
    // before the conversion.
    Image_Header before = *ima_;
    // before is only read here and is never passed to Vald_Image_Free_Header.
    before.g2.pix_store = (uint16_t)c.store;
    before.g2.pix_sign = (uint8_t)c.sign;
    int bad = 0;
    for (int p = 0; p < n; ++p) {
      int index = 0;
      // The raw stored value is passed on; the lookup interprets it through before's sign.
      if (c.store == 8) index = stored[p];
      else memcpy(&index, &stored[2 * p], 2);
      const uint16_t* tables[3] = {ima_->g2.palette_red, ima_->g2.palette_grn, ima_->g2.palette_blu};
      for (int ch = 0; ch < 3; ++ch) {
        const uint16_t e = Photometric_Palette_Lookup(nullptr, &before, index, c.entries, c.first, tables[ch]);
        // 16-bit entries are shifted down 8 to their high byte, and 8-bit entries not at all.
        bad += ima_->data[4 * p + ch] != (uint8_t)(e >> (c.bits - 8));
      }
      bad += ima_->data[4 * p + 3] != 0xFF;
    }
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace
