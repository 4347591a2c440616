// SPI data sets through the whole road: ACR-NEMA files whose group 0028
// describes the image, whose group 1000 carries the Huffman code table (or
// whose (0028,0800) names the Lempel-Ziv coding), and whose pixels follow
// compressed in groups 7F00.. load with their pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/temp_dir.h"
#include "readers_spi/spi_record.h"
#include "util/md5.h"

namespace {

using namespace fixtures;

class Spi_Probe_Test : public Spi_Test {
 protected:
  Temp_Dir dir_;

  // An implicit little-endian ACR-NEMA 2.0 data set from SIEMENS of an x by
  // y image, ended by the chain of compressed groups.
  static Dicom_Writer Data_Set(int x, int y, bool lempel_ziv, const std::vector<Spi_Code>& table) {
    Dicom_Writer w;
    w.explicit_vr = false;
    w.Text(0x0008, 0x0010, "LO", "ACR-NEMA 2.0");
    w.Text(0x0008, 0x0060, "CS", "CT");
    w.Text(0x0008, 0x0070, "LO", "SIEMENS");
    w.Text(0x0010, 0x0010, "PN", "DOE^JOHN");
    w.Text(0x0020, 0x4000, "LT", std::string(500, 'c'));  // files below 512 bytes are not probed
    w.US(0x0028, 0x0010, static_cast<uint16_t>(y));
    w.US(0x0028, 0x0011, static_cast<uint16_t>(x));
    w.US(0x0028, 0x0100, 16);
    w.US(0x0028, 0x0101, 16);
    w.US(0x0028, 0x0102, 15);
    w.US(0x0028, 0x0103, 0);
    if (lempel_ziv) {
      w.Text(0x0028, 0x0800, "CS", "LEMPEL_ZIV");
    } else {
      w.Bytes(0x1000, 0x0000, "UL", {8, 0, 0, 0});
      w.Bytes(0x1000, 0x0010, "US", Spi_Word_Bytes({1, 2, 3}));
      w.Bytes(0x1000, 0x0012, "US", Spi_Word_Bytes({static_cast<uint16_t>(table.size())}));
      w.Bytes(0x1000, 0x0013, "SS", Spi_Word_Bytes(Spi_Table_Values(table)));
    }
    return w;
  }
};

TEST_F(Spi_Probe_Test, BothCodingsLoadWithTheirPixels) {
  const int x = 24, y = 9;
  std::vector<uint16_t> pixels;
  for (int r = 0; r < y; ++r)
    for (int c = 0; c < x; ++c) pixels.push_back(static_cast<uint16_t>(500 + 4 * r + (c % 7) + (r == 4 ? 900 : 0)));
  const std::string md5 = Md5_Hex(reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 2);
  const std::vector<Spi_Code> table = Spi_Small_Table();

  for (const bool lempel_ziv : {false, true}) {
    SCOPED_TRACE(lempel_ziv ? "Lempel-Ziv" : "Huffman");
    Log().clear();
    Dicom_Writer w = Data_Set(x, y, lempel_ziv, table);
    std::vector<uint8_t> bytes = lempel_ziv ? Spi_Word_Bytes(Spi_Lempel_Ziv_Encode(pixels, x, y))
                                            : Spi_Stored_Bytes(Spi_Huffman_Encode(table, pixels));
    // Two groups: 7F00 names 7F01, which ends the chain.
    const size_t half = bytes.size() / 4 * 2;
    Spi_Write_Chain(&w, {{0x7F00, std::vector<uint8_t>(bytes.begin(), bytes.begin() + half), 0x7F01},
                         {0x7F01, std::vector<uint8_t>(bytes.begin() + half, bytes.end()), 0}});
    const std::string path = dir_.Add("image.spi", std::string(w.bytes.begin(), w.bytes.end()));

    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines)) << Messages();
    ASSERT_EQ(lines.size(), 1u);
    const std::string expect = std::string("format=") + (lempel_ziv ? "61" : "60") +
                               " x=24 y=9 z=1 t=1 pix_type=4 pix_store=16 photometric=MONOCHROME2 min=500 max=1422 "
                               "pixel_md5=" + md5;
    EXPECT_NE(lines[0].find(expect), std::string::npos) << lines[0] << "\n" << expect;
  }
}

// A pixel-data group met by an SPI record (a group length, or pixel data
// after a Lempel-Ziv mark) leaves its code table alone: the record is
// read, or refused, without freeing a table it does not own (a crash
// before) or hanging a frame table its format's storage release would
// misread (a leak before).
TEST_F(Spi_Probe_Test, PixelDataElementsLeaveTheCodeTableAlone) {
  const int x = 4, y = 2;
  const std::vector<Spi_Code> table = Spi_Small_Table();
  for (const bool lempel_ziv : {false, true}) {
    SCOPED_TRACE(lempel_ziv ? "Lempel-Ziv mark and pixel data" : "code table and a pixel group length");
    Dicom_Writer w = Data_Set(x, y, lempel_ziv, table);
    if (lempel_ziv) {
      w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(x * y * 2, 7));
    } else {
      const std::vector<uint16_t> pixels(x * y, 600);
      Spi_Write_Chain(&w, {{0x7F00, Spi_Stored_Bytes(Spi_Huffman_Encode(table, pixels)), 0}});
      w.Bytes(0x7FE0, 0x0000, "UL", {0, 0, 0, 0});
    }
    const std::string path = dir_.Add("pixels.spi", std::string(w.bytes.begin(), w.bytes.end()));
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    ASSERT_NE(list, nullptr) << Messages();
    EXPECT_EQ(list[0]->format, lempel_ziv ? 61 : 60);
    if (lempel_ziv) {
      EXPECT_EQ(list[0]->g2.storage, nullptr);
    } else {
      const auto* spi = static_cast<const Storage_SPI*>(list[0]->g2.storage);
      ASSERT_NE(spi, nullptr);
      EXPECT_EQ(spi->nb_Huffman, table.size());
    }
    auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // the copy fills every field
    ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, list[0]), 1);
    Vald_Image_Free_Header(nullptr, copy);
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

}  // namespace
