// Lempel-Ziv-coded SPI pixels: words to residuals through the growing
// dictionary, the fixed prediction, bad and short data, and the looser group
// walk of this coding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers_spi/spi_record.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Spi_Lempel_Ziv_Test : public Spi_Test {
 protected:
  // Decodes words on an x by y record; the pixels, or none when it fails
  // (with its one error line).
  static std::vector<uint16_t> Decode(const std::vector<uint16_t>& words, int x, int y) {
    Spi_Stream_Record r(Spi_Single_Group(Spi_Word_Bytes(words)), x, y, FORMAT_SPI_LEMPEL_ZIV);
    if (SPI_Read_Image_Lempel_Ziv(nullptr, r.get()) != 1) {
      EXPECT_EQ(r->data, nullptr);
      EXPECT_EQ(Count_Raw(MK_ERROR "reading compressed data"), 1) << Messages();
      return {};
    }
    return r.Pixels();
  }
};

TEST_F(Spi_Lempel_Ziv_Test, WordsDecodeThroughTheDictionaryAndThePrediction) {
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    int x, y;
    std::vector<uint16_t> pixels;  // empty: the image fails
  } cases[] = {
      // Residuals 5, 5, 5: the literal, then code 0 defined on the spot as (5, 5).
      {"code of the entry being defined", {0x0005, 0x8000}, 3, 1, {5, 10, 15}},
      // Left, above, then above + left - upper-left.
      {"prediction", {10, 1, 2, 3}, 2, 2, {10, 11, 12, 16}},
      {"literal -1", {0x7FFF}, 1, 1, {0xFFFF}},
      {"literal 16383", {0x3FFF}, 1, 1, {16383}},
      {"literal -16384", {0x4000}, 1, 1, {0xC000}},
      // Entry 0 is (5, 6) and entry 1 (6, 7); code 1 gives 6, 7.
      {"defined entry", {5, 6, 7, 0x8001}, 5, 1, {5, 11, 18, 24, 31}},
      // A reset first changes nothing; after a reset the literal 7 defines
      // nothing, so code 0 is (7, 7), not the earlier (5, 6).
      {"reset", {0xFFFF, 5, 6, 0xFFFF, 7, 0x8000}, 5, 1, {5, 11, 18, 25, 32}},
      {"words after the image", {5, 0x8123, 0x9999}, 1, 1, {5}},
      {"sequence cut at the image's end", {5, 0x8000}, 2, 1, {5, 10}},
      {"too few words", {5}, 2, 1, {}},
      {"no words at all", {}, 1, 1, {}},
      {"code with no previous sequence", {0x8000}, 1, 1, {}},
      {"code after a reset", {5, 6, 0xFFFF, 0x8000}, 4, 1, {}},
      {"code of no entry", {5, 6, 0x8005}, 4, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    EXPECT_EQ(Decode(c.words, c.x, c.y), c.pixels);
  }
}

TEST_F(Spi_Lempel_Ziv_Test, FullDictionaryStopsDefiningUntilAReset) {
  // 0x8000 literals define entries 0..0x7FFE; entry k is (literal k, literal k + 1).
  std::vector<uint16_t> words;
  for (int i = 0; i < 0x8000; ++i) words.push_back(static_cast<uint16_t>(i % 100));
  words.push_back(9);       // defines nothing
  words.push_back(0xFFFE);  // entry 0x7FFE: 66, 67
  words.push_back(0xFFFF);  // reset
  words.push_back(1);
  words.push_back(0x8000);  // (1, 1) defined afresh
  const int x = 0x8000 + 6;
  const std::vector<uint16_t> px = Decode(words, x, 1);
  ASSERT_EQ(px.size(), static_cast<size_t>(x));
  std::vector<int> tail;
  for (int n = x - 6; n < x; ++n) tail.push_back(static_cast<int16_t>(px[n] - px[n - 1]));
  EXPECT_EQ(tail, (std::vector<int>{9, 66, 67, 1, 1, 1}));
}

TEST_F(Spi_Lempel_Ziv_Test, EncodedImagesComeBackWhole) {
  // A smooth image with repeats, so that long dictionary entries are used.
  const int x = 61, y = 37;
  std::vector<uint16_t> pixels;
  for (int r = 0; r < y; ++r)
    for (int c = 0; c < x; ++c) pixels.push_back(static_cast<uint16_t>(1000 + 3 * r + (c / 4) * 2 + (r * c) % 5));
  EXPECT_EQ(Decode(Spi_Lempel_Ziv_Encode(pixels, x, y), x, y), pixels);
}

TEST_F(Spi_Lempel_Ziv_Test, WalkTakesAnyGroup7FxxAndEndsQuietly) {
  Trace_Mode = 1;
  const std::vector<uint8_t> head = Spi_Word_Bytes({10, 1}), tail = Spi_Word_Bytes({2, 3});
  const std::vector<uint16_t> pixels = {10, 11, 12, 16};
  auto with_other_group = [&] {
    Dicom_Writer w;
    w.explicit_vr = false;
    Spi_Write_Chain(&w, {{0x7F00, head, 0x7F10}, {0x7F10, tail, 0x7F20}});
    w.US(0x0009, 0x0010, 1);
    return std::string(w.bytes.begin(), w.bytes.end());
  };
  struct Case {
    const char* name;
    std::string stream;
    const char* trace;  // expected trace, or none
  } cases[] = {
      // The number in (gggg,0011) is not compared with the group that follows.
      {"any 7Fxx group follows", Spi_Chain_Stream({{0x7F00, head, 0x7F05}, {0x7F10, tail, 0}}), nullptr},
      {"cut short by the end", Spi_Chain_Stream({{0x7F00, head, 0x7F01}, {0x7F01, tail, 0x7F02}}), nullptr},
      {"broken by another group", with_other_group(), "Expecting group 0x7Fxx got 0x0009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    Spi_Stream_Record r(c.stream, 2, 2, FORMAT_SPI_LEMPEL_ZIV);
    ASSERT_EQ(SPI_Read_Image_Lempel_Ziv(nullptr, r.get()), 1) << Messages();
    EXPECT_EQ(r.Pixels(), pixels);
    if (c.trace) {
      EXPECT_EQ(Count(c.trace), 1) << Messages();
    }
  }

  Log().clear();
  Dicom_Writer w;
  w.explicit_vr = false;
  Spi_Write_Chain(&w, {{0x7F00, head, 0x7F01}});
  w.US(0x7F01, 0x0012, 1);
  Spi_Stream_Record odd(std::string(w.bytes.begin(), w.bytes.end()), 2, 1, FORMAT_SPI_LEMPEL_ZIV);
  EXPECT_EQ(SPI_Read_Image_Lempel_Ziv(nullptr, odd.get()), 0);
  EXPECT_EQ(Count_Raw(MK_ERROR "reading compressed data"), 1) << Messages();
}

}  // namespace
