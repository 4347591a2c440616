// Philips MR, SCANCO, SIENET and PAPYRUS private elements.
#include <gtest/gtest.h>

#include "convert/core/header_read.h"
#include "private_helpers.h"

namespace {

class Vendor_Parse : public One_Element_Parse<> {};

TEST_F(Vendor_Parse, PhilipsMrOriginAndExtent) {
  ima_->flags = SLICE_ORG_BOT | SLICE_ORG_RIGHT;
  EXPECT_TRUE(Parse_With(Private_Parse_PHILIPS_MR, 0x0019, 0x100B, VR_DS, "120") & TAG_USED);
  EXPECT_FLOAT_EQ(ima_->g1.org.x, -120.0f);
  EXPECT_EQ(ima_->flags, (uint32_t)(SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT));
  ima_->flags = SLICE_ORG_BOT;
  Parse_With(Private_Parse_PHILIPS_MR, 0x0019, 0x110D, VR_DS, "-7.5");
  EXPECT_FLOAT_EQ(ima_->g1.org.y, 7.5f);
  EXPECT_EQ(ima_->flags, (uint32_t)SLICE_ORG_BOT);
  // A slice extent already known stays.
  Parse_With(Private_Parse_PHILIPS_MR, 0x0019, 0x100E, VR_DS, "40");
  EXPECT_FLOAT_EQ(ima_->g1.size.z, 40.0f);
  Parse_With(Private_Parse_PHILIPS_MR, 0x0019, 0x100E, VR_DS, "80");
  EXPECT_FLOAT_EQ(ima_->g1.size.z, 40.0f);
  // Whole element numbers: the same low byte in another block is no origin.
  ima_->g1.org.x = 0;
  EXPECT_FALSE(Parse_With(Private_Parse_PHILIPS_MR, 0x0019, 0x120B, VR_DS, "120") & TAG_USED);
  EXPECT_EQ(ima_->g1.org.x, 0.0f);
}

// (0019,1008) patient entry: 1 head first, 2 feet first; (0019,1009) patient
// position 1 to 4 as they are; other values leave the field.
TEST_F(Vendor_Parse, PhilipsMrPatientEntryAndPosition) {
  struct Row {
    uint16_t element;
    const char* value;
    uint8_t entry, position;
  };
  const Row rows[] = {
      {0x1008, "1", 0x10, 0}, {0x1008, "2", 0x20, 0}, {0x1008, "3", 0x20, 0}, {0x1008, "0", 0x20, 0},
      {0x1009, "1", 0x20, 1}, {0x1009, "4", 0x20, 4}, {0x1009, "5", 0x20, 4}, {0x1009, "0", 0x20, 4},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(Parse_With(Private_Parse_PHILIPS_MR, 0x0019, r.element, VR_IS, r.value) & TAG_USED);
    EXPECT_EQ(ima_->g3.patient_entry, r.entry) << std::hex << r.element << " " << r.value;
    EXPECT_EQ(ima_->g3.patient_position, r.position) << std::hex << r.element << " " << r.value;
  }
}

TEST_F(Vendor_Parse, Philips3dSliceCountAndSpacing) {
  Parse_With(Private_Parse_Philips3D, 0x3001, 0x1003, VR_DS, "0.25");
  EXPECT_FLOAT_EQ(ima_->g1.spacing.z, 2.5f);
  Parse_With(Private_Parse_Philips3D, 0x3001, 0x1001, VR_IS, "12");
  EXPECT_EQ(ima_->z, 12);
  Parse_With(Private_Parse_Philips3D, 0x3001, 0x1001, VR_IS, "20");
  EXPECT_EQ(ima_->z, 12);
}

TEST_F(Vendor_Parse, ScancoRescaleAndUnits) {
  Parse_With(Private_Parse_SCANCO_calibration, 0x0029, 0x1004, VR_DS, "0.5");
  Parse_With(Private_Parse_SCANCO_calibration, 0x0029, 0x1005, VR_DS, "-1000");
  EXPECT_FLOAT_EQ(ima_->g2.pix_scale, 0.5f);
  EXPECT_FLOAT_EQ(ima_->g2.pix_offset, -1000.0f);
  EXPECT_TRUE(Parse_With(Private_Parse_SCANCO_calibration, 0x0029, 0x1003, VR_LO, "mg HA/ccm") & TAG_USED);
  EXPECT_STREQ(ima_->g2.pix_units, "mg HA/ccm");
  Parse_With(Private_Parse_SCANCO_calibration, 0x0029, 0x1003, VR_LO, " ");
  EXPECT_EQ(ima_->g2.pix_units, nullptr);
  EXPECT_FALSE(Parse_With(Private_Parse_SCANCO_calibration, 0x0029, 0x1007, VR_DS, "3") & TAG_USED);
}

TEST_F(Vendor_Parse, SienetMarksTheCompressedFormat) {
  // The format is set even when the text cannot be read.
  Parse_With(Private_Parse_SIENET, 0x0099, 0x1001, VR_ST, "");
  EXPECT_EQ(ima_->format, 45);
  EXPECT_EQ(ima_->g2.pix_size, 16);
  EXPECT_EQ(ima_->g2.compression, 1);
  const int32_t v = 17;
  EXPECT_TRUE(Parse_With(Private_Parse_SIENET, 0x0099, 0x1005, 0, std::string((const char*)&v, 4)) & TAG_USED);
  EXPECT_EQ(Count_Raw("(0099,1005): 17 "), 1);
}

// One (5200,9230) item per frame, each holding the vendor's per-frame
// sequence with a comment for its frame.
TEST_F(Private_Read, PhilipsFrameCommentGoesToItsFrame) {
  Dicom_Writer w = Part10();
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0008, "IS", "2");
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 16);
  w.Undefined(0x5200, 0x9230, "SQ");
  for (int f = 0; f < 2; ++f) {
    w.Item(0xFFFFFFFFu);
    w.Text(0x2005, 0x0014, "LO", "Philips MR Imaging DD 005");
    w.Undefined(0x2005, 0x140F, "SQ");
    w.Item(0xFFFFFFFFu);
    w.Text(0x2005, 0x0010, "LO", "Philips MR Imaging DD 001");
    w.Text(0x2005, 0x1011, "LT", "frame " + std::to_string(f) + " ");
    w.Item_End();
    w.Sequence_End();
    w.Item_End();
  }
  w.Sequence_End();
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(16, 1));
  ASSERT_NE(Read(w), nullptr);
  ASSERT_EQ(List_Size(list_), 2);
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    const std::string want = "frame " + std::to_string(f);
    ASSERT_NE(list_[f]->g1.image_comment, nullptr);
    EXPECT_EQ(list_[f]->g1.image_comment, want);
    DICOM_Attribute* comment = Find(list_[f], 0x0020, 0x4000);
    ASSERT_NE(comment, nullptr);
    char** s = NEMA_Read_Value_Str(nullptr, comment, 0);
    ASSERT_NE(s, nullptr);
    std::string value = s[0];
    while (!value.empty() && value.back() == ' ') value.pop_back();  // padded to an even length
    EXPECT_EQ(value, want);
  }
}

// A PAPYRUS data set: the image count (none when negative), then one item
// per image.
void Papyrus(Dicom_Writer& w, int count, int items) {
  w.Text(0x0008, 0x0060, "CS", "MR");
  w.Text(0x0041, 0x0010, "LO", "PAPYRUS 3.0");
  if (count >= 0) w.US(0x0041, 0x1015, (uint16_t)count);
  w.Undefined(0x0041, 0x1050, "SQ");
  for (int k = 0; k < items; ++k) {
    w.Item(0xFFFFFFFFu);
    w.Text(0x0020, 0x0013, "IS", std::to_string(k + 1));
    w.Text(0x0020, 0x4000, "LT", "image " + std::to_string(k + 1));
    w.Item_End();
  }
  w.Sequence_End();
}

TEST_F(Private_Read, PapyrusItemsBecomeRecords) {
  Dicom_Writer w = Part10();
  Papyrus(w, 3, 3);
  ASSERT_NE(Read(w), nullptr);
  ASSERT_EQ(List_Size(list_), 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(list_[k]->g1.image_num, (uint32_t)k + 1);
    ASSERT_NE(list_[k]->g1.image_comment, nullptr);
    EXPECT_EQ(std::string(list_[k]->g1.image_comment), "image " + std::to_string(k + 1));
    EXPECT_EQ(Find(list_[k], 0x0041, 0x1050), nullptr);
    EXPECT_EQ(Find(list_[k], 0x0041, 0x1015), nullptr);
  }
  EXPECT_EQ(Count("Papyrus["), 0);  // no listing while tracing is off

  // A count of no image leaves the one record, which takes the first item.
  Dicom_Writer zero = Part10();
  Papyrus(zero, 0, 2);
  ASSERT_NE(Read(zero), nullptr);
  ASSERT_EQ(List_Size(list_), 1);
  EXPECT_EQ(list_[0]->g1.image_num, 1u);

  Dicom_Writer empty = Part10();
  Papyrus(empty, 1, 0);
  EXPECT_EQ(Read(empty), nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\x04""ERROR:\x02 Unable to find image in Papyrus stream"), 1);
}

// A parser that adds a record for an item whose image number is 7.
Image_Header_List Growing_Parser(HWND, DICOM_Sequence_Root*, DICOM_Attribute* tag, Image_Header_List list) {
  if (tag->element != 0x0013) return list;
  int32_t* v = NEMA_Read_Value_Int(nullptr, tag, VR_IS);
  list[0]->g1.image_num = v ? (uint32_t)v[0] : 0;
  if (!v || v[0] != 7) return list;
  if (!Vald_Image_Header_Adjust_NbSlices(&list, List_Size(list) + 1)) return nullptr;
  NEMA_Parse_List = list;
  return list;
}

TEST_F(Private_Read, PapyrusRecordWalkThatAddsRecords) {
  // The data set is read without its creator, so that the sequence is
  // parsed here with a parser of the test's own in the registry.
  Dicom_Writer w = Part10();
  Papyrus(w, -1, 3);
  for (size_t at = 0; (at = std::string(w.bytes.begin(), w.bytes.end()).find("PAPYRUS 3.0", at)) != std::string::npos;)
    w.bytes[at++] = 'X';
  ASSERT_NE(Read(w), nullptr);
  ASSERT_EQ(Vald_Image_Header_Adjust_NbSlices(&list_, 3), 3);
  DICOM_Attribute* sequence = Find(list_[0], 0x0041, 0x1050);
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(sequence->nb_item, 3);
  // The first item's image number asks for one record more.
  DICOM_Attribute* number = sequence->item[0];
  while (number && !(number->group == 0x0020 && number->element == 0x0013)) number = number->next;
  ASSERT_NE(number, nullptr);
  free(number->data);
  number->data = (uint8_t*)strdup("7 ");
  number->length = 2;

  DICOM_Attribute_Parse_Add_Group(0x0020, Growing_Parser);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  Image_Header* records[3] = {list_[0], list_[1], list_[2]};
  NEMA_Parse_List = list_;
  Image_Header_List result = Private_Parse_PAPYRUS_3(nullptr, &root, sequence, list_);
  DICOM_Attribute_Parse_Free();
  NEMA_Parse_List = nullptr;
  ASSERT_NE(result, nullptr);
  list_ = result;
  // The record added by the first record's walk follows it.
  ASSERT_EQ(List_Size(list_), 4);
  EXPECT_EQ(list_[0], records[0]);
  EXPECT_EQ(list_[2], records[1]);
  EXPECT_EQ(list_[3], records[2]);
  EXPECT_EQ(list_[0]->g1.image_num, 7u);
  EXPECT_EQ(list_[2]->g1.image_num, 2u);
  EXPECT_EQ(list_[3]->g1.image_num, 3u);
}

}  // namespace
