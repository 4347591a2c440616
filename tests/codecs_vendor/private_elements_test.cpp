// The ALOKA, AMICAS, ELSCINT and Fischer private elements, one element at a
// time through their parsers, and ALOKA's region origin inside a whole data
// set's ultrasound region sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/dicom/nema_private_vendors.h"
#include "dicomreader/reader_helpers.h"
#include "fixtures/temp_dir.h"

namespace {

class Vendor_Private : public One_Element_Parse<> {};

TEST_F(Vendor_Private, AlokaSweepCountsAndSliceRange) {
  // Any private block: low bytes only.
  EXPECT_TRUE(Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0009, 0x1126, VR_IS, "12") & TAG_USED);
  EXPECT_EQ(ima_->t, 12);
  EXPECT_EQ(ima_->g1.nb_series, 12);
  Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0009, 0x1028, VR_IS, "31");
  EXPECT_EQ(ima_->z, 31);
  EXPECT_EQ(ima_->g1.orient_mode, 0x6004);
  Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0009, 0x103C, VR_DS, "120.0");
  Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0009, 0x103E, VR_DS, "210.0");
  EXPECT_FLOAT_EQ(ima_->g1.org.z, 30.0f);
  EXPECT_FLOAT_EQ(ima_->g1.spacing.z, 3.0f);
  // Other elements pass unmarked.
  EXPECT_FALSE(Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0009, 0x1040, VR_IS, "5") & TAG_USED);
  EXPECT_FALSE(Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0011, 0x1026, VR_IS, "5") & TAG_USED);
  EXPECT_EQ(ima_->t, 12);

  // One slice: no spacing to spread, a warning, the spacing kept.
  Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0009, 0x1028, VR_IS, "1");
  Parse_With(Private_Parse_ALOKA_1_2_392_200039_105_2, 0x0009, 0x103E, VR_DS, "500.0");
  EXPECT_FLOAT_EQ(ima_->g1.spacing.z, 3.0f);
  EXPECT_EQ(Count("slice spacing left unchanged"), 1);
}

TEST_F(Vendor_Private, AmicasAndFischerMarkCompanionDataSets) {
  ima_->NEMA_transfert = 0x09;  // big-endian, explicit
  Parse_With(Private_Parse_AMICAS0, 0x0023, 0x1401, VR_LO, "x");
  EXPECT_EQ(ima_->NEMA_transfert, 0x09);
  EXPECT_TRUE(Parse_With(Private_Parse_AMICAS0, 0x0023, 0x1201, VR_LO, "x") & TAG_USED);
  EXPECT_EQ(ima_->NEMA_transfert, 0x29);
  ima_->NEMA_transfert = 0x58;  // another high nibble is replaced
  Parse_With(Private_Parse_AMICAS0, 0x0023, 0x1001, VR_LO, "x");
  EXPECT_EQ(ima_->NEMA_transfert, 0x28);

  ima_->NEMA_transfert = 0x08;
  Parse_With(Private_Parse_FISCHER, 0x0021, 0x1004, VR_LO, "x");
  Parse_With(Private_Parse_FISCHER, 0x0011, 0x1140, VR_LO, "x");  // whole element numbers
  EXPECT_EQ(ima_->NEMA_transfert, 0x08);
  EXPECT_TRUE(Parse_With(Private_Parse_FISCHER, 0x0011, 0x1040, VR_LO, "x") & TAG_USED);
  EXPECT_EQ(ima_->NEMA_transfert, 0x68);
  Parse_With(Private_Parse_FISCHER, 0x0021, 0x1107, VR_LO, "x");
  EXPECT_EQ(ima_->NEMA_transfert, 0x68);
}

TEST_F(Vendor_Private, ElscintCompressedElementChoosesTheReader) {
  DICOM_Attribute* tag = Make_Tag(0x07A1, 0x100A, VR_OB, std::string(300000, '\0'));
  tag->pos = 4242;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  Private_Parse_ELSCINT1(nullptr, &root, tag, list_);
  DICOM_Attribute_Free(nullptr, tag);
  EXPECT_EQ(ima_->format, FORMAT_ELSCINT_RICE);
  EXPECT_EQ(ima_->ima_offset, 4242);
  EXPECT_EQ(ima_->g2.compression, 1);
  EXPECT_EQ(Elscint_Compressed_Length, 300000);

  struct {
    const char* code;
    int32_t length;  // of the compressed element met before
    uint16_t x0;     // the record's width before
    int format;
    uint16_t side;
  } const cases[] = {
      {"PMSCT_RLE1", 300000, 0, FORMAT_PHILIPS_PMSCT, 512},
      {"PMSCT_RLE1", 1100000, 0, FORMAT_PHILIPS_PMSCT, 1024},
      {"PMSCT_RLE1", 204800, 0, FORMAT_PHILIPS_PMSCT, 256},
      {"PMSCT_RLE1", 300000, 100, FORMAT_PHILIPS_PMSCT, 100},  // a known size stays
      {"PMSCT_RGB1", 300000, 0, FORMAT_PHILIPS_PMSCT, 0},
      {"PMSCT", 300000, 0, FORMAT_PHILIPS_PMSCT, 512},  // short: compared over its own length
      {"PMSCT_RLE9", 300000, 0, FORMAT_PHILIPS_PMSCT, 512},  // nine bytes compared
      {"LOSSLESS_RICE", 300000, 0, FORMAT_ELSCINT_RICE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ima_->format = FORMAT_ELSCINT_RICE;
    ima_->x = ima_->y = c.x0;
    Elscint_Compressed_Length = c.length;
    Log().clear();
    EXPECT_TRUE(Parse_With(Private_Parse_ELSCINT1, 0x07A1, 0x1011, VR_CS, c.code) & TAG_USED);
    EXPECT_EQ(ima_->format, c.format);
    EXPECT_EQ(ima_->x, c.side);
    EXPECT_EQ(ima_->y, c.side);
    EXPECT_EQ(Count(std::string("Format: ") + c.code), 1);
  }
  // Whole element numbers: another block changes nothing.
  ima_->format = FORMAT_DICOM;
  EXPECT_FALSE(Parse_With(Private_Parse_ELSCINT1, 0x07A1, 0x110A, VR_OB, "ab") & TAG_USED);
  EXPECT_EQ(ima_->format, FORMAT_DICOM);
}

// An ultrasound region whose reference pixel is (ref_x0, ref_y0) and whose
// pixels are 0.1 cm wide, with the ALOKA creator and its origin elements in
// the item.
TEST(Vendor_Private_Data_Set, AlokaOriginFromTheRegionItem) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0060, "CS", "US");
  w.Undefined(0x0018, 0x6011, "SQ");
  w.Item(0xFFFFFFFFu);
  w.US(0x0018, 0x6012, 1);
  w.US(0x0018, 0x6014, 1);
  w.Bytes(0x0018, 0x6020, "SL", {10, 0, 0, 0});
  w.Bytes(0x0018, 0x6022, "SL", {20, 0, 0, 0});
  w.US(0x0018, 0x6024, 3);
  w.US(0x0018, 0x6026, 3);
  w.Bytes(0x0018, 0x602C, "FD", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F});  // 0.1
  w.Bytes(0x0018, 0x602E, "FD", {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F});
  w.Text(0x0019, 0x0010, "LO", "ALOKA:1.2.392.200039.105.2");
  w.Text(0x0019, 0x1018, "IS", "14");
  w.Text(0x0019, 0x101A, "IS", "25");
  w.Item_End();
  w.Sequence_End();
  w.US(0x0028, 0x0010, 4);
  w.US(0x0028, 0x0011, 4);
  w.US(0x0028, 0x0100, 8);
  w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(16, 1));
  Temp_Dir dir;
  Image_Header_List list = NEMA_Read_Header(nullptr, Record_List(dir.Add("aloka.dcm", std::string(w.bytes.begin(), w.bytes.end())), 25));
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(list[0]->g1.size.x, 1.0f);
  EXPECT_FLOAT_EQ(list[0]->g1.org.x, -(14 - 10) * 1.0f);
  EXPECT_FLOAT_EQ(list[0]->g1.org.y, -(25 - 20) * 1.0f);
  Vald_Image_Header_Free_List(nullptr, list);
}

}  // namespace
