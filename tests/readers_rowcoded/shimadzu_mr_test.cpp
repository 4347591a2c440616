// Shimadzu MR files: one record of z images with their offsets from the
// directory's block lengths and their origins along the normal, through the
// whole road and through the reader, from files and from memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/rowcoded/shimadzu_mr.h"
#include "fixtures/capture.h"
#include "fixtures/shimadzu_mr_fixtures.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

std::string Words(std::initializer_list<uint16_t> values) {
  std::string s;
  // Little-endian 16-bit words: 0xFFFF gives FF FF, which the reader takes as -1.
  for (uint16_t v : values) s += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  return s;
}

// list_ keeps the last list read so TearDown can free it. stream_ says whether its input points
// into the caller's bytes.
class Shimadzu_MR_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  Image_Header_List list_ = nullptr;
  bool stream_ = false;

  void TearDown() override {
    if (list_) {
      // The caller's buffer is not to be freed with the list, so the pointer is cleared first.
      if (stream_) list_[0]->input = nullptr;  // the caller's buffer
      Vald_Image_Header_Free_List(nullptr, list_);
    }
    Message_Capture::TearDown();
  }
  // The reader's record for the bytes, from a file or, with `stream`, from
  // memory (the bytes must outlive the test); none on failure.
  Image_Header* Read(const std::string& bytes, bool stream = false) {
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    stream_ = stream;
    if (stream) {
      ima->input_type = INPUT_STREAM;
      ima->input = const_cast<char*>(bytes.data());
      ima->file_data = strdup("from stream");
    } else {
      const std::string path = dir_.Add("series.smr", bytes);
      ima->input_type = INPUT_FILE;
      ima->input = strdup(path.c_str());
      ima->file_data = strdup(path.c_str());
    }
    ima->file_size = static_cast<int32_t>(bytes.size());
    ima->format = FORMAT_SHIMADZU_MR;
    // Two zeroed slots; the second stays null and ends the list.
    Image_Header_List list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = ima;
    // Kept in list_ even when null, so TearDown frees only what the reader returned.
    list_ = Shimadzu_MR_Read_Header(nullptr, list);
    return list_ ? list_[0] : nullptr;
  }
};

TEST_F(Shimadzu_MR_Test, SeriesOpensThroughTheProbeAsOneRecordPerImage) {
  Shimadzu_MR_File f;
  // Each image follows the last by (block+8)*512 bytes: -7 gives 512, 0 gives 4096, 248 gives
  // 131072.
  f.blocks = {-7, -7, -7};  // images 512 bytes apart
  f.positions = {-125, 0, 125};
  f.images = {Words({1, 2, 3, 4}), Words({10, 20, 30, 40}), Words({0xFFFF, 5, 6, 7})};
  const std::string path = dir_.Add("probe.smr", WriteShimadzuMR(f));
  std::vector<std::string> lines;
  std::vector<std::vector<int16_t>> pixels;
  // The first four int16 samples of each 2x2 record.
  auto visit = [](void* context, const Image_Header* ima, int) {
    const auto* px = reinterpret_cast<const int16_t*>(ima->data);
    static_cast<std::vector<std::vector<int16_t>>*>(context)->emplace_back(px, px + 4);
  };
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &pixels));
  // Three images give three records, each of z=1.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("format=77 x=2 y=2 z=1 t=1 pix_type=5 pix_store=16"), std::string::npos) << line;
    EXPECT_NE(line.find("modality=MR"), std::string::npos) << line;
  }
  // The 0xFFFF word comes back as -1, since the samples are signed.
  const std::vector<std::vector<int16_t>> expect = {{1, 2, 3, 4}, {10, 20, 30, 40}, {-1, 5, 6, 7}};
  EXPECT_EQ(pixels, expect);
}

TEST_F(Shimadzu_MR_Test, DirectoryGivesOffsetsAndOrigins) {
  Shimadzu_MR_File f;
  f.left = "RIGHT";
  // LEFT and POSTERIOR are expected as the axis directions.
  f.bottom = "POSTR";  // an axial image: the normal is (0, 0, 1)
  f.blocks = {248, 248, 248};
  // Positions are in tenths: -125 becomes -12.5 and 30 becomes 3.0.
  f.positions = {-125, 0, 30};
  // Static, so the bytes outlive the memory read as Read requires.
  static const std::string bytes = WriteShimadzuMR(f);
  for (bool stream : {false, true}) {
    // The previous pass's list is freed, and its input cleared if it was a stream, before reading
    // again.
    if (list_) {
      if (stream_) list_[0]->input = nullptr;
      Vald_Image_Header_Free_List(nullptr, list_);
    }
    const Image_Header* i = Read(bytes, stream);
    ASSERT_NE(i, nullptr) << stream;
    EXPECT_EQ(i->z, 3);
    // The first image sits at the 4096-byte head. The others are 131072 bytes apart.
    EXPECT_EQ(i->ima_offset_vect[0], 4096);
    EXPECT_EQ(i->ima_offset_vect[1], 135168);
    EXPECT_EQ(i->ima_offset_vect[2], 266240);
    EXPECT_EQ(i->g1.orient_n.z, 1.0f);
    EXPECT_EQ(i->g1.org_vect[0].z, -12.5f);
    EXPECT_EQ(i->g1.org_vect[1].z, 0.0f);
    EXPECT_EQ(i->g1.org_vect[2].z, 3.0f);
    EXPECT_EQ(i->g1.axis_x_dir, AXIS_LEFT);
    EXPECT_EQ(i->g1.axis_y_dir, AXIS_POSTERIOR);
    EXPECT_EQ(i->flags & 0x33u, 0x33u);
    EXPECT_EQ(i->x, 2);
    EXPECT_EQ(i->y, 2);
    EXPECT_EQ(i->t, 1);
    EXPECT_EQ(i->g2.pix_sign, 1);
    EXPECT_EQ(i->g2.pix_swap, 0);
    EXPECT_EQ(i->g2.pix_high_bit, 15);
    EXPECT_EQ(i->g2.compression, 0);
    EXPECT_EQ(i->modality, MODALITY_MR);
    EXPECT_EQ(i->scan_type, SCAN_AXIAL);
    EXPECT_STREQ(i->g4.manufacturer, "Shimadzu");
    EXPECT_STREQ(i->g4.model, "Shimadzu MR");
    EXPECT_STREQ(i->g3.hospital_name, "CITY CLINIC");
    EXPECT_EQ(i->g3.patient_sex, 'F');
    EXPECT_STREQ(i->g1.image_date.date_str, "94-03-14");
    EXPECT_STREQ(i->g1.image_time.time_str, "10:05:20");
    EXPECT_EQ(i->g1.image_num, 1u);
  }
  // Logged once per read, so twice for the file and the stream pass.
  EXPECT_EQ(Count("head_size = 1000"), 2);
}

TEST_F(Shimadzu_MR_Test, HeadSizeFollowsTheDirectory) {
  struct Case {
    int z, head;
  } cases[] = {{1, 4096}, {8, 4096}, {9, 8192}, {24, 8192}, {25, 12288}};
  for (const Case& c : cases) EXPECT_EQ(Shimadzu_MR_Head_Size(c.z), c.head) << c.z;

  Shimadzu_MR_File f;
  // 25 images with block 0 are 4096 bytes apart after a 12288-byte head.
  f.blocks = std::vector<int16_t>(25, 0);
  const Image_Header* i = Read(WriteShimadzuMR(f));
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->ima_offset_vect[0], 12288);
  EXPECT_EQ(i->ima_offset_vect[24], 12288 + 24 * 4096);
}

TEST_F(Shimadzu_MR_Test, OneImageReadsNoDirectory) {
  Shimadzu_MR_File f;
  // 1544 bytes is just the main header. With one image no directory is read, and the image still
  // sits at 4096 with origin 0.
  const std::string bytes = WriteShimadzuMR(f).substr(0, 1544);
  const Image_Header* i = Read(bytes);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->z, 1);
  EXPECT_EQ(i->ima_offset_vect[0], 4096);
  EXPECT_EQ(i->g1.org_vect[0].z, 0.0f);
}

TEST_F(Shimadzu_MR_Test, LabelsAndAcquisition) {
  struct Case {
    const char* left;
    const char* bottom;
    const char* acquisition;
    int x_dir, y_dir, scan_type;
    bool known;
  } cases[] = {
      {"RIGHT", "FEET", "COR", AXIS_LEFT, AXIS_FEET, 4, true},
      {"HEAD", "ANTR", "SAG", AXIS_FEET, AXIS_ANTERIOR, 2, true},
      {"LEFT", "RIGHT", "TRN", AXIS_RIGHT, AXIS_RIGHT, 1, true},
      {"OBLQ", "FEET", "OBL", 0, AXIS_FEET, 0, false},
  };
  for (const Case& c : cases) {
    Shimadzu_MR_File f;
    f.left = c.left;
    f.bottom = c.bottom;
    f.acquisition = c.acquisition;
    // Every read in this test is from a file, so the list can be freed without clearing input.
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    const Image_Header* i = Read(WriteShimadzuMR(f));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->g1.axis_x_dir, c.x_dir) << c.left;
    EXPECT_EQ(i->g1.axis_y_dir, c.y_dir) << c.bottom;
    EXPECT_EQ(i->scan_type, c.scan_type) << c.acquisition;
    EXPECT_EQ((i->flags & 0x3u) == 0x3u, c.known) << c.left;
  }
}

TEST_F(Shimadzu_MR_Test, ShortFilesAndBadBlocksFail) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"a short main header", WriteShimadzuMR(Shimadzu_MR_File{}).substr(0, 1000),
       "End of File while reading: (1000 /vs/ 1544)"},
      {"a short directory", WriteShimadzuMR([] {
         Shimadzu_MR_File f;
         // Cut at 2348 bytes, 44 of the directory's 256 are present, so the directory read starts
         // at 2304.
         f.blocks = {0, 0};
         return f;
       }()).substr(0, 2048 + 300),
       "End of File while reading: (44 /vs/ 256)"},
      {"an image before the file", WriteShimadzuMR([] {
         Shimadzu_MR_File f;
         // A block of -30000 puts image 1 before the start of the file.
         f.blocks = {-30000, 0};
         return f;
       }()),
       "image 1 lies outside the file"},
  };
  for (const Case& c : cases) {
    Log().clear();
    EXPECT_EQ(Read(c.bytes), nullptr) << c.name;
    EXPECT_EQ(Count(c.message), 1) << c.name;
  }
}

TEST_F(Shimadzu_MR_Test, ImageReaderOnlyTraces) {
  Trace_Mode = 3;
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  // On a blank record the image step returns 0 and only logs its entry at trace level 3.
  EXPECT_EQ(Shimadzu_MR_Read_Image(nullptr, ima), 0);
  EXPECT_EQ(Count("in Shimadzu_MR_Read_Image()"), 1);
  Vald_Image_Free_Header(nullptr, ima);
}

}  // namespace
