// SPI data sets: the Huffman code table of group 1000 and the data offset of
// the first compressed pixel group.
#include <gtest/gtest.h>

#include <vector>

#include "convert/core/readers.h"
#include "private_helpers.h"

namespace {

// 16-bit words as little-endian bytes.
std::vector<uint8_t> Words(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) {
    out.push_back((uint8_t)(w & 0xFF));
    out.push_back((uint8_t)(w >> 8));
  }
  return out;
}

struct Spi_Case {
  const char* name;
  bool lempel_ziv;        // (0028,0800) "LEMPEL_ZIV"
  bool group_1000;
  int table_values;       // values of (1000,0013)
  bool pixel_data;        // a (7FE0,0010) element in the data set
};

// An implicit little-endian SPI data set (read from 132) with a table of 12
// codes announced, `table_values` values given, and one compressed pixel
// group. Returns the position of the (7F00,0000) header.
size_t Spi_Data_Set(Dicom_Writer& w, const Spi_Case& c) {
  w.explicit_vr = false;
  w.Preamble();
  w.Text(0x0008, 0x0060, "CS", "CT");
  w.US(0x0028, 0x0010, 4);
  w.US(0x0028, 0x0011, 4);
  w.US(0x0028, 0x0100, 16);
  if (c.lempel_ziv) w.Text(0x0028, 0x0800, "CS", "LEMPEL_ZIV");
  if (c.group_1000) {
    w.Bytes(0x1000, 0x0000, "UL", {8, 0, 0, 0});
    w.Bytes(0x1000, 0x0010, "US", Words({7, 8, 9}));
    w.Bytes(0x1000, 0x0012, "US", Words({12}));
    std::vector<uint16_t> table;
    for (int k = 0; k < c.table_values; ++k) table.push_back((uint16_t)(100 + k));
    w.Bytes(0x1000, 0x0013, "SS", Words(table));
  }
  if (c.pixel_data) w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(32, 1));
  const size_t at = w.bytes.size();
  w.Bytes(0x7F00, 0x0000, "UL", {12, 0, 0, 0});
  w.Bytes(0x7F00, 0x0010, "OW", std::vector<uint8_t>(16, 5));
  return at;
}

class Spi_Test : public Private_Read {};

TEST_F(Spi_Test, CodeTableFormatAndDataOffset) {
  const Spi_Case cases[] = {
      {"table of 12 codes", false, true, 36, false},
      {"Lempel-Ziv record with a table", true, true, 36, false},
      {"Lempel-Ziv record without a table", true, false, 0, false},
      {"pixel data present: parsers not called", false, true, 36, true},
  };
  for (const Spi_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dicom_Writer w;
    const size_t group_7f00 = Spi_Data_Set(w, c);
    Image_Header* ima = Read(w, 58, 132, 0);
    ASSERT_NE(ima, nullptr);
    if (c.pixel_data) {
      EXPECT_EQ(ima->format, 58);
      EXPECT_NE(ima->ima_offset, (int32_t)group_7f00);
      ASSERT_NE(Find(ima, 0x1000, 0x0013), nullptr);
      continue;
    }
    EXPECT_EQ(ima->format, c.group_1000 ? 60 : 61);
    EXPECT_EQ(ima->g2.compression, 1);
    EXPECT_EQ(ima->ima_offset, (int32_t)group_7f00);
    if (!c.group_1000) continue;
    auto* comp = static_cast<Storage_SPI*>(ima->g2.storage);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->Huffman_param[0], 7);
    EXPECT_EQ(comp->Huffman_param[2], 9);
    ASSERT_EQ(comp->nb_Huffman, 12);
    ASSERT_NE(comp->Huffman, nullptr);
    EXPECT_EQ(comp->Huffman[0], 100);
    EXPECT_EQ(comp->Huffman[35], 135);
    // The group's elements stay unmarked.
    EXPECT_EQ(Find(ima, 0x1000, 0x0013)->flags & TAG_USED, 0);
  }
}

TEST_F(Spi_Test, TableOfTheWrongSizeFailsTheRead) {
  Dicom_Writer w;
  Spi_Data_Set(w, {"35 values", false, true, 35, false});
  EXPECT_EQ(Read(w, 58, 132, 0), nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 (\x01"
                      "1000\x02,\x01"
                      "0013\x02) Expecting 36 values but got \x01"
                      "35"),
            1);
}

}  // namespace
