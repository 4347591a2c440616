// Kretz data held in a GE file (7FE1,xx01): a second record with the volume's
// geometry and calibration region, whatever records the list held before,
// read from a file or from memory; and ISI files marked unreadable.
#include <gtest/gtest.h>

#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "fixtures/kretz_fixtures.h"
#include "us_sets.h"

namespace {

// The voxel value's offset inside the Kretz data that Kretz_Volume writes:
// the magic, three sizes and a voxel size with their item heads, the voxel
// item's own head.
constexpr size_t kVoxelsInKretz = 16 + 3 * 10 + 16 + 8;
constexpr int kX = 4, kY = 3, kZ = 2;

std::string Voxels() {
  std::string v(kX * kY * kZ, '\0');
  for (size_t i = 0; i < v.size(); ++i) v[i] = (char)(0x40 + i % 64);
  return v;
}

enum First_Record { SINGLE, TWO_FRAMES, THREE_PER_FRAME_RECORDS };

// The data set, the file position of the Kretz value in *kretz_at.
US_Set Kretz_Set(First_Record first, const std::string& kretz, size_t* kretz_at) {
  US_Set w;
  const int frames = first == SINGLE ? 1 : first == TWO_FRAMES ? 2 : 3;
  w.US(0x0028, 0x0002, 1);
  if (frames > 1) w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 8);
  w.US(0x0028, 0x0101, 8);
  if (first == THREE_PER_FRAME_RECORDS) Per_Frame_Spacings(w, 3);
  w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(4 * (size_t)frames, 9));
  w.Text(0x7FE1, 0x0010, "LO", "KRETZ_US");
  w.OB(0x7FE1, 0x1002, "ab");  // another element of the block changes nothing
  *kretz_at = w.Size() + kLongHeader;
  w.OB(0x7FE1, 0x1001, kretz);
  return w;
}

std::string Kretz_Data() { return fixtures::WriteKretz(fixtures::Kretz_Volume(kX, kY, kZ, kX * kY * kZ)); }

class Kretz_In_DICOM : public US_Read {};

TEST_F(Kretz_In_DICOM, VolumeIsTheSecondRecordWhateverTheListHeld) {
  for (First_Record first : {SINGLE, TWO_FRAMES, THREE_PER_FRAME_RECORDS}) {
    SCOPED_TRACE(first);
    size_t at = 0;
    ASSERT_TRUE(Read(Kretz_Set(first, Kretz_Data(), &at)));
    ASSERT_EQ(Size(), 2);
    const Image_Header* v = list_[1];
    EXPECT_EQ(v->format, FORMAT_KRETZ);
    EXPECT_EQ(v->modality, MODALITY_US);
    EXPECT_EQ(v->x, kX);
    EXPECT_EQ(v->y, kY);
    EXPECT_EQ(v->z, kZ);
    EXPECT_EQ(v->t, 1);
    EXPECT_EQ(v->g2.compression, 255);
    EXPECT_STREQ(v->g2.pix_photometric, "MONOCHROME1");
    EXPECT_EQ(v->g1.series_num, list_[0]->g1.series_num + 1);
    EXPECT_EQ(v->ima_offset, (int32_t)(at + kVoxelsInKretz));
    ASSERT_EQ(v->g4.us.nb_us_region, 1);
    EXPECT_FLOAT_EQ(v->g1.spacing.x, 0.5f);
    EXPECT_FLOAT_EQ(v->g4.us.region[0].delta_x, 0.05f);  // centimetres
    EXPECT_EQ(v->g4.us.region[0].x1, (uint32_t)kX - 1);
  }
  EXPECT_EQ(Count_Raw("    Kretz 3D dataset in Private GE tags"), 3);
}

// The whole road, from a file and from the same bytes in memory: the voxels
// are read from where the Kretz data put them.
TEST_F(Kretz_In_DICOM, VoxelsReadFromFileAndFromMemory) {
  size_t at = 0;
  const US_Set w = Kretz_Set(SINGLE, Kretz_Data(), &at);
  const std::string path = dir_.Add("kretz.dcm", w.Str());
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "file");
    Image_Header_List list = memory ? Vald_Image_Header_Read(nullptr, (int32_t)w.Size(), (const char*)w.bytes.data(), 25)
                                    : Vald_Image_Header_Read(nullptr, 0, path.c_str(), 25);
    ASSERT_TRUE(list);
    ASSERT_EQ(List_Size(list), 2);
    Image_Header* v = list[1];
    EXPECT_EQ(v->ima_offset, (int32_t)(at + kVoxelsInKretz));
    ASSERT_GT(Vald_Image_Get_Image(nullptr, v), 0);
    ASSERT_TRUE(v->data);
    EXPECT_EQ(std::string((const char*)v->data, (size_t)(kX * kY * kZ)), Voxels());
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

TEST_F(Kretz_In_DICOM, BadKretzDataIsAWarning) {
  size_t at = 0;
  ASSERT_TRUE(Read(Kretz_Set(SINGLE, std::string("NOT KRETZ AT ALL") + std::string(40, '\0'), &at)));
  ASSERT_EQ(Size(), 2);
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 Problem reading Kretz data"), 1);
  EXPECT_EQ(list_[1]->format, FORMAT_KRETZ);
  EXPECT_EQ(list_[1]->z, 1);
}

TEST_F(Kretz_In_DICOM, IsiFilesAreMarkedUnreadable) {
  US_Set w;
  w.Text(0x0009, 0x0010, "LO", "ISI");
  w.Text(0x0009, 0x1001, "LO", "x");
  ASSERT_TRUE(Read(w));
  EXPECT_EQ(list_[0]->g2.compression, 1);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 At this time, the SIENET images can not be read!"), 1);
}

}  // namespace
