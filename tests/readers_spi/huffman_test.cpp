// Huffman-coded SPI pixels: the difference decoding with its code table and
// escapes, the bit stream's byte order, the end of the data, and the group
// walk that gathers the compressed bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "readers_spi/spi_record.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Spi_Huffman_Test : public Spi_Test {};

// Bits of codes and escapes, as the encoder wrote them.
struct Bits {
  Bit_Writer w;
  Bits& Code(uint32_t code, int length) {
    w.Put(code, length);
    return *this;
  }
  Bits& Escape(int difference, uint32_t top = 0) {
    w.Escape(difference, top);
    return *this;
  }
  Bits& Window(uint32_t window) { return Code(window, 17); }
};

TEST_F(Spi_Huffman_Test, DecodesDifferencesWithTheTableAndEscapes) {
  const std::vector<Spi_Code> none;
  const std::vector<Spi_Code> small = Spi_Small_Table();
  // Two codes whose windows overlap: "01" and "010".
  const std::vector<Spi_Code> overlapping = {{7, 2, 0b01}, {9, 3, 0b010}};
  std::vector<uint8_t> short_stream = Bits().Escape(1).Escape(2).w.Words();
  short_stream.resize(4);  // 32 bits hold the first escape, not the second

  struct Case {
    const char* name;
    const std::vector<Spi_Code>* table;
    std::vector<uint8_t> bits;  // the bit stream, stored pair-exchanged
    int x, y;
    std::vector<uint16_t> pixels;  // empty: the image fails
  } cases[] = {
      // Without codes every window is an escape; 0x02005 lowers S by 5, and
      // S = -1 stores its low 15 bits.
      {"no codes", &none, Bits().Escape(5).Window(0x02005).Window(0x02001).w.Words(), 3, 1, {5, 0, 32767}},
      // S runs on from the end of one row to the next; the last code is
      // shorter than a window and decodes from the zero padding.
      {"codes and escapes", &small, Bits().Code(0b1010, 4).Escape(100, 7).Code(0b011, 3).Code(0b00, 2).w.Words(), 2,
       2, {3, 103, 102, 102}},
      {"first matching code wins", &overlapping, Bits().Code(0b01, 2).Code(0b01, 2).w.Words(), 2, 1, {7, 14}},
      {"bits run out", &none, short_stream, 2, 1, {}},
      {"no bytes at all", &none, {}, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    Spi_Stream_Record r(Spi_Single_Group(Spi_Stored_Bytes(c.bits)), c.x, c.y, FORMAT_SPI_COMPRESSED);
    Spi_Set_Table(r.get(), *c.table);
    const int result = SPI_Read_Image(nullptr, r.get());
    if (c.pixels.empty()) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(r->data, nullptr);
      EXPECT_EQ(Count_Raw(MK_ERROR "reading compressed data"), 1) << Messages();
    } else {
      ASSERT_EQ(result, 1) << Messages();
      EXPECT_EQ(r.Pixels(), c.pixels);
    }
  }
}

TEST_F(Spi_Huffman_Test, BitStreamIsTheStoredBytesPairExchanged) {
  // Stored 00 08: the stream reads 08 00, the escape window 0x01000.
  Spi_Stream_Record r(Spi_Single_Group({0x00, 0x08, 0x00, 0x00}), 1, 1, FORMAT_SPI_COMPRESSED);
  Spi_Set_Table(r.get(), std::vector<Spi_Code>{});
  ASSERT_EQ(SPI_Read_Image(nullptr, r.get()), 1);
  EXPECT_EQ(r.Pixels(), std::vector<uint16_t>{4096});

  // A data set whose 16-bit words are all stored byte-exchanged (mode 0x02)
  // gives the same pixels as its plain form.
  const std::vector<uint8_t> bits = Bits().Code(0b1010, 4).Escape(-20, 7).Code(0b11010, 5).w.Words();
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    Spi_Stream_Record s(Spi_Chain_Stream({{0x7F00, Spi_Stored_Bytes(bits), 0}}, swapped), 3, 1,
                        FORMAT_SPI_COMPRESSED, swapped ? 0x02 : 0x00);
    Spi_Set_Table(s.get(), Spi_Small_Table());
    ASSERT_EQ(SPI_Read_Image(nullptr, s.get()), 1) << Messages();
    EXPECT_EQ(s.Pixels(), (std::vector<uint16_t>{3, 32751, 32756}));
  }
}

TEST_F(Spi_Huffman_Test, CodeTablesThatCannotDecodeAreRefused) {
  // Only the low byte of a length counts, read as a signed byte.
  struct Case {
    uint16_t length;
    bool accepted;
  } cases[] = {{1, true}, {17, true}, {0x0105, true}, {0, false}, {18, false}, {0x00FF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Log().clear();
    Spi_Stream_Record r(Spi_Single_Group(Spi_Stored_Bytes(Bits().Escape(1).w.Words())), 1, 1,
                        FORMAT_SPI_COMPRESSED);
    Spi_Set_Table(r.get(), {5, c.length, 0}, 1);
    EXPECT_EQ(SPI_Read_Image(nullptr, r.get()), c.accepted ? 1 : 0) << Messages();
    if (!c.accepted) {
      EXPECT_EQ(Count("ERROR: Huffman code 0 has a length of"), 1) << Messages();
    }
  }
  Log().clear();
  Spi_Stream_Record bare(Spi_Single_Group({0, 0, 0, 0}), 1, 1, FORMAT_SPI_COMPRESSED);
  EXPECT_EQ(SPI_Read_Image(nullptr, bare.get()), 0);
  EXPECT_EQ(Count("ERROR: no Huffman code table"), 1) << Messages();
}

TEST_F(Spi_Huffman_Test, GroupWalkFollowsTheNamedGroups) {
  Trace_Mode = 1;
  const std::vector<uint8_t> bits = Spi_Stored_Bytes(Bits().Escape(300).Escape(-7).Escape(12).w.Words());
  const std::vector<uint8_t> head(bits.begin(), bits.begin() + 4), tail(bits.begin() + 4, bits.end());
  const std::vector<uint16_t> pixels = {300, 293, 305};

  struct Case {
    const char* name;
    std::vector<Spi_Group> chain;
    const char* trace;  // none: the chain decodes
  } cases[] = {
      {"one group", {{0x7F00, bits, 0}}, nullptr},
      // The bytes of the groups are joined in chain order; a group may come
      // without its length element.
      {"two groups", {{0x7F00, head, 0x7F01}, {0x7F01, tail, 0, false}}, nullptr},
      {"another group follows", {{0x7F00, head, 0x7F02}, {0x7F01, tail, 0}}, "Expecting group 0x7f02 got 0x7f01"},
      {"chain ends early", {{0x7F00, head, 0x7F01}}, "Expecting group 0x7f01 got nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    Spi_Stream_Record r(Spi_Chain_Stream(c.chain), 3, 1, FORMAT_SPI_COMPRESSED);
    Spi_Set_Table(r.get(), std::vector<Spi_Code>{});
    const int result = SPI_Read_Image(nullptr, r.get());
    if (!c.trace) {
      ASSERT_EQ(result, 1) << Messages();
      EXPECT_EQ(r.Pixels(), pixels);
      EXPECT_EQ(Count_Raw(MK_BOLD "---- ---- Group 7f00: ---- ----"), 1) << Messages();
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Count(c.trace), 1) << Messages();
    }
  }

  // An element other than the length, the bytes and the next group.
  Log().clear();
  Dicom_Writer w;
  w.explicit_vr = false;
  w.US(0x7F00, 0x0020, 1);
  Spi_Stream_Record odd(std::string(w.bytes.begin(), w.bytes.end()), 1, 1, FORMAT_SPI_COMPRESSED);
  Spi_Set_Table(odd.get(), std::vector<Spi_Code>{});
  EXPECT_EQ(SPI_Read_Image(nullptr, odd.get()), 0);
  EXPECT_EQ(Count_Raw(MK_ERROR "reading compressed data"), 1) << Messages();
}

TEST_F(Spi_Huffman_Test, FileInputStartsAtTheDataOffset) {
  Temp_Dir dir;
  Dicom_Writer w;
  w.explicit_vr = false;
  w.US(0x0028, 0x0010, 1);
  w.US(0x0028, 0x0011, 2);
  const int32_t offset = static_cast<int32_t>(w.bytes.size());
  Spi_Write_Chain(&w, {{0x7F00, Spi_Stored_Bytes(Bits().Escape(40, 7).Code(0b1001, 4).w.Words()), 0}});
  const std::string bytes(w.bytes.begin(), w.bytes.end());
  const std::string path = dir.Add("image.spi", bytes);

  for (const int32_t at : {offset, static_cast<int32_t>(bytes.size()) + 10}) {
    Log().clear();
    Reader_Record r(path, static_cast<int64_t>(bytes.size()));
    r->x = 2;
    r->y = 1;
    r->format = FORMAT_SPI_COMPRESSED;
    r->ima_offset = at;
    Spi_Set_Table(r.get(), Spi_Small_Table());
    if (at == offset) {
      ASSERT_EQ(SPI_Read_Image(nullptr, r.get()), 1) << Messages();
      const auto* px = reinterpret_cast<const uint16_t*>(r->data);
      EXPECT_EQ(px[0], 40);
      EXPECT_EQ(px[1], 38);
    } else {
      EXPECT_EQ(SPI_Read_Image(nullptr, r.get()), 0);
      EXPECT_EQ(Count("ERROR: while seeking pos"), 1) << Messages();
    }
  }
}

}  // namespace
