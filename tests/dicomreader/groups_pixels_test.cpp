// Groups 0008 and 0010 on single elements, and the pixel-data element read.
#include <gtest/gtest.h>

#include "convert/core/stream_input.h"
#include "reader_helpers.h"

namespace {

class Groups : public One_Element_Parse<> {
 protected:
  uint16_t Parse(uint16_t group, uint16_t element, uint16_t vr, const std::string& value) {
    // Any group other than 0008 goes to the group-0010 parser, and the value returned is the flag
    // word from Parse_With, which PatientAges checks for TAG_DELETED.
    return Parse_With(group == 0x0008 ? NEMA_Parse_0008 : NEMA_Parse_0010, group, element, vr, value);
  }
};

TEST_F(Groups, ImageTypeManufacturerAndSubtype) {
  // The trailing space is dropped from the stored type, and the third backslash-separated value is
  // kept on its own in image_type_3; this AXIAL value is expected to set bit 0 of scan_type.
  Parse(0x0008, 0x0008, VR_CS, "DERIVED\\PRIMARY\\AXIAL ");
  EXPECT_STREQ(ima_->DICOM_type, "DERIVED\\PRIMARY\\AXIAL");
  EXPECT_STREQ(ima_->g4.nm.image_type_3, "AXIAL");
  EXPECT_EQ(ima_->scan_type & 1, 1);

  // Manufacturer text adds bit 0x10 to the transfer state: 8 becomes 0x18, while 0x38, which
  // already has the bit, stays 0x38.
  ima_->NEMA_transfert = 8;
  Parse(0x0008, 0x0070, VR_LO, "GE MEDICAL SYSTEMS");
  EXPECT_EQ(ima_->NEMA_transfert, 0x18);
  EXPECT_STREQ(ima_->g4.manufacturer, "GE MEDICAL SYSTEMS");
  ima_->NEMA_transfert = 0x38;
  Parse(0x0008, 0x0070, VR_LO, "GE MEDICAL SYSTEMS");
  EXPECT_EQ(ima_->NEMA_transfert, 0x38);

  // With a DYNAMIC subtype the 10 slices are expected to be read as 10 time points: z and t trade
  // values to 1 and 10, and a time-slice vector numbered 1 to 10 is made.
  ima_->z = 10;
  ima_->t = 1;
  Parse(0x0008, 0x0041, VR_LO, "DYNAMIC ");
  EXPECT_EQ(ima_->z, 1);
  EXPECT_EQ(ima_->t, 10);
  ASSERT_NE(ima_->g4.nm.time_slice_vector, nullptr);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(ima_->g4.nm.time_slice_vector[k], k + 1);
  EXPECT_EQ(ima_->g4.nm.nb_time_slices, 10);
}

TEST_F(Groups, SopClassWinsOverModalityText) {
  // The UID is passed as 26 bytes with its trailing NUL pad; the modality this SOP class sets is
  // expected to survive the later MR modality text unchanged.
  Parse(0x0008, 0x0016, VR_UI, std::string("1.2.840.10008.5.1.4.1.1.2\0", 26));
  Parse(0x0008, 0x0060, VR_CS, "MR");
  EXPECT_EQ(ima_->modality, 0x4354);
}

TEST_F(Groups, PatientAges) {
  struct Age_Case {
    const char* text;
    uint16_t years, days;
    bool refused;
  };
  // Weeks turn into days at 7 per week, so 012W gives 84 days and no years; an age of zero years
  // is refused, and the flags show it with TAG_DELETED.
  const Age_Case cases[] = {{"045Y", 45, 0, false}, {"012W", 0, 84, false}, {"000Y", 0, 0, true}};
  for (const Age_Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both ages are reset before each case so that a refused value is seen to leave them at 0.
    ima_->g3.age_years = ima_->g3.age_days = 0;
    const uint16_t flags = Parse(0x0010, 0x1010, VR_AS, c.text);
    EXPECT_EQ(ima_->g3.age_years, c.years);
    EXPECT_EQ(ima_->g3.age_days, c.days);
    EXPECT_EQ((flags & TAG_DELETED) != 0, c.refused);
  }
}

TEST_F(Groups, AcrNemaPatientNameReadsOnlyTheValueBytes) {
  // The value holds exactly its 8 bytes, no terminator after them.
  ima_->format = 22;
  Parse(0x0010, 0x0010, VR_PN, "DOE^JOHN");
  ASSERT_GE(ima_->g3.patient_name.nb_part, 2);
  EXPECT_STREQ(ima_->g3.patient_name.family, "DOE");
  EXPECT_STREQ(ima_->g3.patient_name.given, "JOHN");
}

class Pixels : public Message_Capture {};

// A record over a memory block with one frame-table entry.
struct Memory_Record {
  // The block owns the bytes that ima->input points into, so it must outlive the record and never
  // be resized.
  std::vector<uint8_t> block;
  Image_Header* ima = nullptr;
  explicit Memory_Record(std::vector<uint8_t> bytes, int32_t entry_size) : block(std::move(bytes)) {
    ima = Vald_Image_New_Header(nullptr);
    ima->format = 25;
    ima->input_type = INPUT_STREAM;
    ima->input = (char*)block.data();
    ima->file_size = (int32_t)block.size();
    ima->x = 4;
    ima->y = 4;
    ima->z = ima->t = 1;
    ima->g2.pix_plane = 1;
    ima->g2.pix_store = ima->g2.pix_size = 16;
    ima->g2.compression = 0x80;
    // One frame-table entry at file offset 0, whose size is the caller's entry_size and may differ
    // from the element length passed to Read.
    Storage_NEMA* s = NEMA_Storage_New(nullptr, 1);
    s->count = 1;
    s->file_offset[0] = 0;
    s->image_size[0] = entry_size;
    ima->g2.storage = s;
  }
  // The reader gets a memory handle over the whole block, starting from position 0, together with
  // the pixel element's tag, its OW VR and the given length; its result is returned unchanged.
  int Read(int32_t length) {
    int32_t pos = 0;
    return NEMA_Read_7FE0(nullptr, INPUT_STREAM, NEMA_Memory_Handle(&pos, (int64_t)block.size()), ima->input, 8,
                          0x7FE0, 0x0010, VR_OW, length, ima);
  }
  ~Memory_Record() {
    // input points into block, which the vector frees itself, so it is cleared before the header
    // is freed.
    ima->input = nullptr;
    Vald_Image_Free_Header(nullptr, ima);
  }
};

TEST_F(Pixels, ShortElementLimitsTheReadAndIsPadded) {
  // Bytes 1 to 32 fill the 4 x 4 16-bit image; the element says 20 while the entry says 32, so
  // bytes 21 to 32 are expected to be zero.
  std::vector<uint8_t> bytes(32);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = (uint8_t)(k + 1);
  Memory_Record r(bytes, 32);
  ASSERT_EQ(r.Read(20), 1);
  ASSERT_NE(r.ima->data, nullptr);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(r.ima->data[k], k + 1);
  for (int k = 20; k < 32; ++k) EXPECT_EQ(r.ima->data[k], 0);
  EXPECT_EQ(Count("ERROR: Image appears to be compressed!"), 1);
}

TEST_F(Pixels, PlainDataThatLooksLikeJpegIsHandedToTheDecoder) {
  // A JPEG start marker at offset 0 makes the reader treat data marked uncompressed as compressed,
  // with the low seven compression bits set to 2.
  std::vector<uint8_t> bytes(32, 0);
  bytes[0] = 0xFF;
  bytes[1] = 0xD8;
  bytes[2] = 0xFF;
  bytes[3] = 0xE0;
  Memory_Record r(bytes, 32);
  r.Read(32);
  EXPECT_EQ(Count("Despite what the header says, the image look compressed"), 1);
  EXPECT_EQ(r.ima->g2.compression & 0x7F, 2);
}

TEST_F(Pixels, EntriesOutsideTheInputAreSkipped) {
  // A negative file offset puts the only entry outside the input, so nothing is read and Read
  // returns 0.
  Memory_Record r(std::vector<uint8_t>(32, 1), 32);
  auto* s = static_cast<Storage_NEMA*>(r.ima->g2.storage);
  s->file_offset[0] = -4;
  EXPECT_EQ(r.Read(32), 0);
  EXPECT_EQ(Count("Invalid image offset (offset=-4)"), 1);
}

// Two samples per pixel of an old vendor's ACR-NEMA files: each pixel takes
// the word two bytes on and adds 4096 times the word after it; parts past the
// samples count as 0. Big-endian data merge to the same pixels.
TEST_F(Pixels, TwoSamplesPerPixelMergeIntoOne) {
  // With swap 0 each word is written low byte first, with swap 1 high byte first; pix_swap tells
  // the reader which.
  for (uint8_t swap : {0, 1}) {
    SCOPED_TRACE(swap);
    std::vector<uint8_t> bytes;
    // There are 16 pixels of two words each, i and 100 + i, making 64 bytes. Pixel 0 reads word
    // 100 plus 4096 times word 1, giving 4196. Pixel 15 reads word 115, and nothing follows it, so
    // it stays 115.
    for (int i = 0; i < 16; ++i)
      for (int w : {i, 100 + i}) {
        bytes.push_back(swap ? 0 : (uint8_t)w);
        bytes.push_back(swap ? (uint8_t)w : 0);
      }
    Memory_Record r(bytes, 64);
    r.ima->format = 21;
    r.ima->g2.pix_plane = 2;
    r.ima->g2.pix_swap = swap;
    r.ima->g4.manufacturer = strdup("Philips Medical Systems");
    ASSERT_EQ(r.Read(64), 1);
    ASSERT_NE(r.ima->data, nullptr);
    // After merging, the record reports one sample per pixel.
    EXPECT_EQ(r.ima->g2.pix_plane, 1);
    const auto* px = reinterpret_cast<const uint16_t*>(r.ima->data);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(px[i], (uint16_t)(100 + i + 4096 * (i + 1))) << i;
    EXPECT_EQ(px[15], 115);
  }
}

TEST_F(Pixels, FrameTableCopyHoldsEveryEntryOfTheSource) {
  struct Case {
    uint16_t z;
    int32_t count;
  } cases[] = {{10, 10}, {1, 5}, {10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->z = c.z;
    ima->t = 1;
    Storage_NEMA* s = NEMA_Storage_New(nullptr, c.count);
    s->count = c.count;
    for (int32_t k = 0; k < c.count; ++k) {
      s->file_offset[k] = 1000 + k;
      s->image_offset[k] = 100 * k;
      s->image_size[k] = 100;
    }
    ima->g2.storage = s;
    auto* copy = static_cast<Storage_NEMA*>(NEMA_Copy_Compression(nullptr, ima));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count, c.count);
    for (int32_t k = 0; k < c.count; ++k) {
      EXPECT_EQ(copy->file_offset[k], 1000 + k);
      EXPECT_EQ(copy->image_offset[k], 100 * k);
    }
    NEMA_Storage_Free(copy);
    NEMA_Free_Header(nullptr, ima);
    // Freeing the header clears its storage pointer, so the second NEMA_Free_Header runs with
    // storage already null.
    EXPECT_EQ(ima->g2.storage, nullptr);
    NEMA_Free_Header(nullptr, ima);
    Vald_Image_Free_Header(nullptr, ima);
  }
}

TEST_F(Pixels, ImageReadNeedsThePixelElementAtTheDataOffset) {
  Dicom_Writer w;
  w.US(0x0028, 0x0010, 2);
  // The offset of the (7FE0,0000) group length is taken before that element is written, so it can
  // later serve as the data offset.
  const int32_t group_length_at = (int32_t)w.bytes.size();
  w.Header(0x7FE0, 0x0000, "UL", 4);
  w.U32(16);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 4));
  Memory_Record r(w.bytes, 8);
  r.ima->NEMA_transfert = 8;
  r.ima->x = r.ima->y = 2;
  r.ima->ima_offset = 0;  // (0028,0010): not pixel data
  Trace_Mode = 1;         // the refusal is traced
  EXPECT_EQ(NEMA_Read_Image(nullptr, r.ima), 0);
  Trace_Mode = 0;
  EXPECT_EQ(Count("Expecting Pixel data (group 0x7FE0) !"), 1);
  r.ima->ima_offset = group_length_at;  // the group length is stepped over
  EXPECT_EQ(NEMA_Read_Image(nullptr, r.ima), 1);
  EXPECT_EQ(r.ima->data, nullptr);
}

TEST_F(Pixels, DirectReadOfOneImageInARecordOfSeveral) {
  // The image starts 8 bytes into the element; the record says two images.
  std::vector<uint8_t> bytes(8, 0xEE);
  for (int k = 0; k < 32; ++k) bytes.push_back((uint8_t)(k + 1));
  Memory_Record r(bytes, 40);
  auto* s = static_cast<Storage_NEMA*>(r.ima->g2.storage);
  s->image_offset[0] = 8;
  r.ima->z = 2;
  ASSERT_EQ(r.Read(40), 1);
  ASSERT_NE(r.ima->data, nullptr);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(r.ima->data[k], k + 1);
  for (int k = 32; k < 64; ++k) EXPECT_EQ(r.ima->data[k], 0);
}

}  // namespace
