// Signa pixel decoders over memory input: plain and packed values with and
// without byte exchange, the difference code, the length word, row tables
// that do not fit the image, and code data that run out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/readers.h"
#include "convert/readers/ge/ge_signa.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"

namespace {

std::string BE16(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  return s;
}

// One row-table entry per pair.
std::string Rows(std::initializer_list<std::pair<int, int>> rows) {
  std::string s;
  for (auto [pad, count] : rows) s += BE16({pad & 0xFFFF, count & 0xFFFF});
  return s;
}

class GE_Pixels_Test : public Message_Capture {
 protected:
  // A memory input of `lead` zero bytes and then `bytes`, holding an x by y
  // image of the given storage; `rows` becomes the unpack table.
  struct Image {
    std::string input;
    std::unique_ptr<Reader_Record> ima;
    Image(int x, int y, int storage, const std::string& bytes, const std::string& rows = "", int fill = 0x7777,
          int lead = 6) {
      input = std::string(static_cast<size_t>(lead), '\0') + bytes;
      ima = std::make_unique<Reader_Record>(input);
      (*ima)->x = static_cast<uint16_t>(x);
      (*ima)->y = static_cast<uint16_t>(y);
      (*ima)->ima_offset = lead;
      (*ima)->g2.pix_swap = 1;
      (*ima)->g2.pix_fill = fill;
      (*ima)->g2.compression = static_cast<uint8_t>(storage);
      if (!rows.empty()) {
        auto* comp = static_cast<Storage_GE_SIGNA_5*>(calloc(1, sizeof(Storage_GE_SIGNA_5)));
        comp->unpack_size = static_cast<int32_t>(rows.size());
        comp->unpack = static_cast<uint8_t*>(malloc(rows.size()));
        memcpy(comp->unpack, rows.data(), rows.size());
        (*ima)->g2.storage = comp;
      }
    }
    ~Image() {
      // The record is no format-12 record, so its storage is freed here.
      GE_SIGNA_5_Free(nullptr, ima->get());
    }
    int Read() { return GE_SIGNA_5_Read_Image(nullptr, ima->get()); }
    std::vector<int> Pixels() const {
      const auto* d = reinterpret_cast<const uint16_t*>((*ima)->data);
      return std::vector<int>(d, d + static_cast<size_t>((*ima)->x) * (*ima)->y);
    }
  };
};

TEST_F(GE_Pixels_Test, RectangleWithAndWithoutExchange) {
  Image swapped(3, 2, 1, BE16({1, 2, 0x1234, 4, 5, 0xFFFF}));
  ASSERT_EQ(swapped.Read(), 1);
  EXPECT_EQ(swapped.Pixels(), (std::vector<int>{1, 2, 0x1234, 4, 5, 0xFFFF}));

  // Without the exchange the file's bytes stand as they are.
  Image plain(2, 1, 1, std::string("\x12\x34\x00\x01", 4));
  (*plain.ima)->g2.pix_swap = 0;
  ASSERT_EQ(plain.Read(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>((*plain.ima)->data), 4), std::string("\x12\x34\x00\x01", 4));

  // Short: the end-of-file report with 2 * x * y asked, the buffer kept.
  Image short_image(3, 2, 1, BE16({1, 2, 3}));
  EXPECT_EQ(short_image.Read(), 0);
  EXPECT_EQ(Count("End of File while reading: (6 /vs/ 12)"), 1);
  EXPECT_NE((*short_image.ima)->data, nullptr);
}

TEST_F(GE_Pixels_Test, PackedRows) {
  const int F = 0x7777;
  struct Case {
    const char* name;
    std::string rows, values;
    std::vector<int> want;  // 3 x 3
  } cases[] = {
      {"pad 0, count x; pad p, count 0; negative pad", Rows({{0, 3}, {2, 0}, {-4, 2}}), BE16({1, 2, 3, 4, 5}),
       {1, 2, 3, F, F, F, 4, 5, F}},
      {"pad and count inside", Rows({{1, 1}, {0, 0}, {2, 1}}), BE16({8, 9}), {F, 8, F, F, F, F, F, F, 9}},
      // Values past the row's end are read past, so the next row starts right.
      {"span longer than the row", Rows({{2, 3}, {0, 1}, {5, 1}}), BE16({1, 2, 3, 4, 5}), {F, F, 1, 4, F, F, F, F, F}},
      {"negative count", Rows({{0, -2}, {0, 1}, {0, 1}}), BE16({6, 7}), {F, F, F, 6, F, F, 7, F, F}},
      // Rows the table does not reach are fill.
      {"table of one row", Rows({{0, 2}}), BE16({1, 2}), {1, 2, F, F, F, F, F, F, F}},
      {"table with more rows than the image", Rows({{0, 3}, {0, 3}, {0, 3}, {0, 3}}), BE16({1, 2, 3, 4, 5, 6, 7, 8, 9}),
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    Image image(3, 3, 2, c.values, c.rows);
    ASSERT_EQ(image.Read(), 1) << c.name;
    EXPECT_EQ(image.Pixels(), c.want) << c.name;
  }
  // Data that end inside row 1's span: the report asks 2 * count(1).
  Image cut(3, 3, 2, BE16({1, 2, 3, 4}), Rows({{0, 3}, {0, 3}, {0, 3}}));
  EXPECT_EQ(cut.Read(), 0);
  EXPECT_EQ(Count("End of File while reading: (2 /vs/ 6)"), 1);
}

TEST_F(GE_Pixels_Test, DifferenceCodes) {
  struct Case {
    std::string codes;
    std::vector<int> want;  // the first values decoded
  } cases[] = {
      {"\x3F", {63}},
      {"\x40", {0x10000 - 64}},
      {"\x7F", {0xFFFF}},
      {"\x7F\x01", {0xFFFF, 0}},
      {std::string("\x9F\xFF", 2), {8191}},
      {std::string("\xA0\x00\x01", 3), {0x10000 - 8192, 0x10000 - 8191}},
      {std::string("\x80\x00", 2), {0}},
      {std::string("\xC5\x12\x34\x01", 4), {0x1234, 0x1235}},
      {std::string("\xC0\x12\x34\x7F", 4), {0x1234, 0x1233}},
      {std::string("\xC0\x00\x00\x7F", 4), {0, 0xFFFF}},
  };
  for (const Case& c : cases) {
    // Zero codes (adding 0) behind, so that the data hold the four bytes a
    // length word would take; codes left over are ignored.
    Image image(static_cast<int>(c.want.size()), 1, 3, c.codes + std::string(3, '\0'));
    ASSERT_EQ(image.Read(), 1);
    EXPECT_EQ(image.Pixels(), c.want) << testing::PrintToString(c.codes);
    EXPECT_EQ(Count("Decoding"), 0);
  }
}

TEST_F(GE_Pixels_Test, LengthWordRules) {
  const std::string codes("\x01\x01\x01\x01\x01\x01", 6);
  auto word = [](int32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  };
  // n + 4 equal to the rest, and one byte less: the n bytes after the word.
  for (const std::string& data : {word(6) + codes, word(6) + codes + "\x55"}) {
    Image image(6, 1, 3, data);
    ASSERT_EQ(image.Read(), 1);
    EXPECT_EQ(image.Pixels(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  }
  // One byte more: the code data come short.
  Image over(6, 1, 3, word(7) + codes);
  EXPECT_EQ(over.Read(), 0);
  EXPECT_EQ(Count("End of File while reading: (6 /vs/ 7)"), 1);
  // Far off: no length word; its four bytes are codes (0, 0, 0, +2).
  Image far(4, 1, 3, word(2));
  ASSERT_EQ(far.Read(), 1);
  EXPECT_EQ(far.Pixels(), (std::vector<int>{0, 0, 0, 2}));
  // Fewer than four bytes: the word itself comes short.
  Log().clear();
  Image tiny(1, 1, 3, "\x01\x01");
  EXPECT_EQ(tiny.Read(), 0);
  EXPECT_EQ(Count("End of File while reading: (2 /vs/ 4)"), 1);
}

TEST_F(GE_Pixels_Test, CodeDataRunningOut) {
  const int F = 0x7777;
  // Compress: the report with blanks before it, result 1, unreached pixels fill.
  Image compress(3, 2, 3, "\x05\x01\x01\x01");
  ASSERT_EQ(compress.Read(), 1);
  EXPECT_EQ(compress.Pixels(), (std::vector<int>{5, 6, 7, 8, F, F}));
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 Decoding \"Compress\" pixel data!"), 1);
  // A two- or three-byte code cut by the end counts as running out.
  for (const std::string& cut : {std::string("\x01\x01\x01\x01\x9F", 5), std::string("\x01\x01\x01\x01\xC0\x12", 6)}) {
    Log().clear();
    Image image(6, 1, 3, cut);
    ASSERT_EQ(image.Read(), 1);
    EXPECT_EQ(image.Pixels(), (std::vector<int>{1, 2, 3, 4, F, F}));
    EXPECT_EQ(Count("Decoding \"Compress\" pixel data!"), 1);
  }
  // Compack: the report without blanks.
  Log().clear();
  Image compack(3, 2, 4, "\x05\x01\x01\x01\x01", Rows({{0, 3}, {1, 5}}));
  ASSERT_EQ(compack.Read(), 1);
  EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 Decoding \"Compress\" pixel data!"), 1);
  EXPECT_EQ(compack.Pixels(), (std::vector<int>{5, 6, 7, F, 8, 9}));
}

TEST_F(GE_Pixels_Test, CompackCarriesTheValueAcrossRows) {
  const int F = 0x0001;
  // Row 1 stores nothing and uses no codes; row 2 goes on from row 0's last value.
  Image image(3, 3, 4, "\x0A\x01\x02\x03", Rows({{1, 2}, {0, 0}, {-1, 2}}), F);
  ASSERT_EQ(image.Read(), 1);
  EXPECT_EQ(image.Pixels(), (std::vector<int>{F, 10, 11, F, F, F, 13, 16, F}));
}

TEST_F(GE_Pixels_Test, StorageCodesOutsideOneToFourReadNothing) {
  for (int code : {5, 6, 254}) {
    Image image(2, 1, code, BE16({1, 2}));
    EXPECT_EQ(image.Read(), 0) << code;
    EXPECT_EQ((*image.ima)->data, nullptr);
  }
  EXPECT_EQ(Log().size(), 0u);
}

}  // namespace
