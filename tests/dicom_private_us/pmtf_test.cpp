// Toshiba PMTF information data: an embedded data set whose typed records
// make the template, whose item lists place the slices of each volume and
// whose angles tell the sweep direction.
#include <gtest/gtest.h>

#include "us_sets.h"

namespace {

// The value's 4 bytes in host order, as the reader takes them; U16 and SL below do the same for
// 2-byte and signed values.
std::string U32(uint32_t v) { return std::string((const char*)&v, 4); }
std::string U16(uint16_t v) { return std::string((const char*)&v, 2); }
std::string Typed(const char* name, const char* type, const std::string& value, int64_t length = -1) {
  return fixtures::Pmtf_Typed(name, type, value, length);
}
std::string SL(int32_t v) { return U32((uint32_t)v); }
std::string Item(const std::string& body) { return fixtures::Pmtf_Item(body); }

constexpr int kPmtfX = 6, kPmtfY = 8, kSlices = 50, kVolumes = 6;
// 8 + 6 * 50 * 4 = 1208 bytes, so the first slice item starts 1208 bytes into the image-data
// value.
constexpr size_t kItem0 = 8 + kVolumes * kSlices * 4;  // item 0: one pair per slice
// 8 + 6 * 8 = 56 bytes a slice item, header included.
constexpr size_t kSliceItem = 8 + kPmtfX * kPmtfY;

// Item lists of image data (slices of x * y bytes) or angles (the 12-bit
// angle at bytes 20-21 of each item; volume 1 sweeps backwards).
std::string Item_List(bool angles) {
  // The body is kItem0 - 8 bytes, so with its 8-byte header item 0 is exactly kItem0 long and the
  // slice items fall where the test computes them.
  std::string v = Item(std::string(kItem0 - 8, '\0'));
  for (int k = 1; k <= kVolumes * kSlices; ++k) {
    const int volume = (k - 1) / kSlices, slice = (k - 1) % kSlices;
    if (!angles) {
      // Each slice is filled with its item number k (modulo 256 through the char cast), so its
      // pixels show which item an offset reached.
      v += Item(std::string(kPmtfX * kPmtfY, (char)k));
      continue;
    }
    // Only a volume's first and last slices carry an angle (-100, +100); their sign gives the
    // sweep direction.
    const int up = slice == 0 ? -100 : slice == kSlices - 1 ? 100 : 0;
    const int a = volume == 1 ? -up : up;
    // 12 zero bytes after the 8-byte item header put the angle at item bytes 20-21; -100 & 0xFFF =
    // 3996.
    v += Item(std::string(12, '\0') + U16((uint16_t)(a & 0xFFF)) + std::string(6, '\0'));
  }
  // Sequence delimitation item (FFFE,E0DD) of length 0 closes the list.
  return v + U16(0xFFFE) + U16(0xE0DD) + U32(0);
}

struct PMTF_File {
  US_Set w;
  size_t base = 0;        // file position of the embedded data set
  size_t image_list = 0;  // position of the image-data value inside it
  // The typed-records value, kept to compare with the file dumped while tracing.
  std::string records;
};

PMTF_File Write_PMTF(bool time_data, int32_t slices) {
  PMTF_File f;
  Dicom_Writer e;
  const char* creator = "PMTF INFORMATION DATA";
  e.Text(0x2101, 0x0010, "LO", creator);
  // Records 00020002 and 00020001 give the volumes' x and y, 00020003 the slices per volume, and
  // 00020100 the bytes per sample.
  f.records = Typed("00010131", "SL  ", SL(10)) + Typed("00020001", "SL  ", SL(kPmtfY)) +
              Typed("00020002", "SL  ", SL(kPmtfX)) + Typed("00020003", "SL  ", SL(slices)) +
              Typed("00020100", "SL  ", SL(1));
  e.Bytes(0x2101, 0x1001, "OB", std::vector<uint8_t>(f.records.begin(), f.records.end()));
  e.Text(0x4101, 0x0010, "LO", creator);
  if (time_data) {
    const std::string t = Item(U16(1) + U16(2)) + Item(std::string(16, '\x07'));
    e.Bytes(0x4101, 0x1001, "OB", std::vector<uint8_t>(t.begin(), t.end()));
  }
  // Taken before the element is written: its current size plus the 12-byte header is where the
  // image-data value will start.
  f.image_list = e.bytes.size() + kLongHeader;
  const std::string images = Item_List(false), angles = Item_List(true);
  e.Bytes(0x4101, 0x1003, "OB", std::vector<uint8_t>(images.begin(), images.end()));
  e.Bytes(0x4101, 0x1004, "OB", std::vector<uint8_t>(angles.begin(), angles.end()));

  f.w.US(0x0028, 0x0002, 1);
  f.w.US(0x0028, 0x0010, 2);
  f.w.US(0x0028, 0x0011, 2);
  f.w.US(0x0028, 0x0100, 8);
  f.w.Text(0x0029, 0x0010, "LO", creator);
  // Likewise taken before the embedded set is written, so base plus image_list plus an item's
  // place gives a file position.
  f.base = f.w.Size() + kLongHeader;
  f.w.Bytes(0x0029, 0x1090, "OB", e.bytes);
  f.w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(4, 9));
  return f;
}

class PMTF : public US_Read {};

TEST_F(PMTF, OneRecordPerVolumeWithItsSliceOffsets) {
  const float spacing_z = 5.0f * 2 / (kSlices - 1);  // origin -5 over 49 steps, to +5
  for (bool time_data : {false, true}) {
    SCOPED_TRACE(time_data ? "time data" : "no time data");
    PMTF_File f = Write_PMTF(time_data, kSlices);
    ASSERT_TRUE(Read(f.w));
    // The file's own 2 x 2 record plus one record per volume; the volumes are list_[1] to
    // list_[6].
    ASSERT_EQ(Size(), kVolumes + 1);
    for (int p = 1; p <= kVolumes; ++p) {
      SCOPED_TRACE(p);
      const Image_Header* v = list_[p];
      EXPECT_EQ(v->x, kPmtfX);
      EXPECT_EQ(v->y, kPmtfY);
      EXPECT_EQ(v->z, kSlices);
      EXPECT_EQ(v->t, 1);
      EXPECT_EQ(v->modality, MODALITY_US);
      EXPECT_EQ(v->g1.acquisition_num, (uint32_t)p);
      EXPECT_EQ(v->g1.orient_mode, time_data ? 0x544 : 0x6548);
      // Record 2 is volume index 1, whose angles Item_List negated: its origin and spacing run
      // from +5 downwards.
      const bool backwards = p == 2;
      EXPECT_FLOAT_EQ(v->g1.org.z, backwards ? 5.0f : -5.0f);
      EXPECT_NEAR(v->g1.spacing.z, backwards ? -spacing_z : spacing_z, 1e-5);
      ASSERT_TRUE(v->ima_offset_vect);
      for (int s : {0, 1, kSlices - 1}) {
        // For example p = 2, s = 1: k = 52, item = 1208 + 51 * 56 = 4064.
        const size_t k = (size_t)(p - 1) * kSlices + (size_t)s + 1;
        const size_t item = kItem0 + (k - 1) * kSliceItem;
        // The +8 steps past the item header to the slice's first pixel.
        EXPECT_EQ(v->ima_offset_vect[s], (int32_t)(item + f.image_list + f.base + 8)) << s;
      }
    }
    // The slice pixels lie where the offsets say.
    const Image_Header* v = list_[3];
    // Record 3, slice 7 is item k = 2 * 50 + 7 + 1 = 108, whose bytes all hold 108.
    EXPECT_EQ((uint8_t)f.w.bytes[(size_t)v->ima_offset_vect[7]], (uint8_t)(2 * kSlices + 8));
  }
}

TEST_F(PMTF, NoSlicesPerVolumeIsRefused) {
  PMTF_File f = Write_PMTF(false, 0);
  ASSERT_TRUE(Read(f.w));
  // Only the file's own record remains.
  EXPECT_EQ(Size(), 1);
  EXPECT_EQ(Count("(4101,1003) No slices per volume: the volumes are not read"), 1);
}

TEST_F(PMTF, DumpFilesOnlyWhileTracing) {
  for (int trace : {0, 1}) {
    PMTF_File f = Write_PMTF(false, kSlices);
    Trace_Mode = (int8_t)trace;
    ASSERT_TRUE(Read(f.w));
    // Reset at once so later reads in this and other tests run untraced.
    Trace_Mode = 0;
    EXPECT_EQ(Scratch_Has("2101_1001.dat"), trace == 1);
    EXPECT_EQ(Scratch_Has("4101_1003.dat"), trace == 1);
  }
  // Every call writes the same records, so a fresh call gives the expected dump.
  EXPECT_EQ(Temp_Dir::Read(scratch_ / "2101_1001.dat"), Write_PMTF(false, kSlices).records);
}

class PMTF_Records : public US_Read {};

TEST_F(PMTF_Records, DumpAndBounds) {
  Dump_Kind = KIND_REPORT;
  Image_Header* t = Vald_Image_New_Header(nullptr);
  t->x = 3;
  t->g2.pix_store = 8;
  std::string text;
  // 1000 bytes: 500 letters, each followed by a NUL.
  for (int i = 0; i < 500; ++i) text += (char)('a' + i % 26), text += '\0';
  // The last record claims 5000 bytes, more than the value holds; x ends at 12, so its 99 is not
  // taken.
  const std::string value = Typed("00020020", "ST  ", text) + Typed("00020100", "SL  ", SL(0)) +
                            Typed("0002010B", "SL  ", SL(12)) + Typed("00020002", "SL  ", SL(99), 5000);
  DICOM_Attribute* tag = Make_Tag(0x2101, 0x1001, VR_OB, value);
  PMTF_Read_Typed_Records(nullptr, t, tag);
  std::string shown;
  for (int i = 0; i < 200; ++i) shown += (char)('a' + i % 26);
  // The NULs are not shown in the dump line.
  EXPECT_EQ(Count_Raw("00020020 = " + shown), 1);  // 200 of the 500 characters
  EXPECT_EQ(t->g2.pix_store, 8);                   // 0 bytes per sample refused
  EXPECT_EQ(Count("Invalid bytes per sample (0) ignored"), 1);
  EXPECT_EQ(t->x, 12);                             // a row of 12 bytes of 1 byte
  DICOM_Attribute_Free(nullptr, tag);
  Vald_Image_Free_Header(nullptr, t);
}

}  // namespace
