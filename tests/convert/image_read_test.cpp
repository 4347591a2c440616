#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/coherence.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_postproc.h"
#include "convert/core/image_read.h"
#include "convert/core/image_split.h"
#include "convert/core/pixel.h"
#include "fixtures/capture.h"
#include "dicom/dicom_attribute.h"
#include "seam_fakes.h"
#include "util/md5.h"
#include "convert/core/image_probe.h"
#include "fixtures/temp_dir.h"

namespace {

class Image_Read : public Message_Capture {
 protected:
  Seam_Fakes fakes_;
  Temp_Dir dir_;
  Image_Header* ima_ = nullptr;
  void SetUp() override {
    Message_Capture::SetUp();
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->flags = IMA_BYTE_ORDER_KNOWN;
    ima_->input_type = INPUT_FILE;
  }
  void TearDown() override {
    Vald_Image_Free_Header(nullptr, ima_);
    Fake_Record_Script = nullptr;
    Message_Capture::TearDown();
  }
  // A plain record over a file of `size` bytes.
  void Plain(uint16_t x, uint16_t y, uint16_t store, uint8_t planes, int64_t size, int32_t offset = 0) {
    std::string path = dir_ / "pixels";
    std::string bytes(static_cast<size_t>(size), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    Temp_Dir::Write(path, bytes);
    ima_->x = x;
    ima_->y = y;
    ima_->g2.pix_store = store;
    ima_->g2.pix_size = store;
    ima_->g2.pix_high_bit = static_cast<uint8_t>(store - 1);
    ima_->g2.pix_plane = planes;
    ima_->g2.pix_type = store == 8 ? (planes == 3 ? PIX_RGB8 : PIX_UINT8) : PIX_UINT16;
    ima_->ima_offset = offset;
    ima_->file_size = static_cast<int32_t>(size);
    ima_->input = strdup(path.c_str());
    ima_->file_data = strdup(path.c_str());
  }
};

}  // namespace

TEST(Md5, KnownDigests) {
  EXPECT_EQ(Md5_Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  std::string a(100, 'a');
  EXPECT_EQ(Md5_Hex(reinterpret_cast<const uint8_t*>(a.data()), a.size()), "36a92cc94a9e0fa21f625f8bfb007adf");
}

TEST_F(Image_Read, LoadedRecordIsNotReadAgain) {
  ima_->format = 999;
  ima_->data = static_cast<uint8_t*>(malloc(4));
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima_), 1);
  EXPECT_TRUE(Log().empty());
  ima_->format = 0x1106;
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima_), 0);
}

TEST_F(Image_Read, PlainDicomGoesThroughTheGenericReader) {
  Plain(4, 2, 16, 1, 16 + 100, 100);
  ima_->format = 23;
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima_), 1);
  ASSERT_NE(ima_->data, nullptr);
  EXPECT_EQ(ima_->data[0], static_cast<uint8_t>(100 * 7));
  EXPECT_EQ(ima_->mem_size, 16);
  EXPECT_NE(ima_->checksum, 0);
  EXPECT_EQ(Count("is not built yet"), 0);
}

// The checksum of a load is that of the pixels the record ends with, also
// where the vendor repairs or a flip changed them after the range was taken.
TEST_F(Image_Read, ChecksumFollowsThePixelsTheLoadLeaves) {
  struct Case {
    const char* maker;
    const char* model;
    uint8_t transfert;
    uint32_t flags;
    bool rewrites;
  } cases[] = {
      {"Elscint", nullptr, 0, 0, true},           // negative samples set to 0, no new range
      {"GE MEDICAL SYSTEMS", nullptr, 0x30, 0, true},  // offset taken off every sample
      {"YOKOGAWA", "PROSPEED", 0, 0, false},
      {"OTHER", nullptr, 0, IMA_MIRROR_H | IMA_MIRROR_V, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maker);
    Vald_Image_Free_Header(nullptr, ima_);
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->flags = IMA_BYTE_ORDER_KNOWN | c.flags;
    ima_->input_type = INPUT_FILE;
    Plain(37, 9, 16, 1, 37 * 9 * 2);
    ima_->format = 23;
    ima_->g2.pix_type = PIX_INT16;
    ima_->g2.pix_sign = 1;
    ima_->modality = MODALITY_CT;
    ima_->NEMA_transfert = c.transfert;
    ima_->g4.manufacturer = strdup(c.maker);
    if (c.model) ima_->g4.model = strdup(c.model);
    ASSERT_EQ(Vald_Image_Get_Image(nullptr, ima_), 1);
    uint32_t sum = 0;
    bool changed = false;
    std::vector<int32_t> row(ima_->x);
    for (int y = 0; y < ima_->y; ++y) {
      Image_Get_Row(nullptr, ima_, y, 0, 0, row.data());
      for (int i = 0; i < ima_->x; ++i) {
        sum += static_cast<uint32_t>(row[i]);
        const size_t k = static_cast<size_t>(y) * ima_->x + i;
        const int16_t stored = static_cast<int16_t>((k * 14 % 256) | ((k * 14 + 7) % 256) << 8);
        changed = changed || row[i] != stored;
      }
    }
    EXPECT_EQ(static_cast<uint32_t>(ima_->checksum), sum);
    if (c.rewrites) {
      EXPECT_TRUE(changed);
    }
  }
}

TEST_F(Image_Read, ExactlyTheBytesNeeded) {
  Plain(512, 512, 8, 3, 786432);
  EXPECT_EQ(Image_Read_Generic(nullptr, ima_), 1);
  EXPECT_EQ(ima_->data[786431], static_cast<uint8_t>(786431 * 7));
  free(ima_->data);
  ima_->data = nullptr;
  ima_->file_size = 786431;
  EXPECT_EQ(Image_Read_Generic(nullptr, ima_), 0);
  EXPECT_EQ(ima_->data, nullptr);
  EXPECT_EQ(Count("    ERROR: End of File while reading: (786431 /vs/ 786432)"), 1);
}

TEST_F(Image_Read, ClaimedSizesAreCheckedBeforeTheyAreAllocated) {
  // 60000 x 60000 x 3 x 2 bytes claimed over a 1000-byte file: refused by the
  // size check, not by a failed allocation of 20 GB.
  Plain(60000, 60000, 16, 3, 1000);
  ima_->g2.pix_type = PIX_UINT16;
  EXPECT_EQ(Image_Read_Generic(nullptr, ima_), 0);
  EXPECT_EQ(Count("End of File while reading: (1000 /vs/ 21600000000)"), 1);
  EXPECT_EQ(Count("memory error"), 0);
}

// A pixel kind set apart from the sample width (a palette descriptor read
// before, or without, the width) must not make the pixel reads run past the
// samples that were read.
TEST_F(Image_Read, PixelKindsFollowOrRefuseTheSampleWidth) {
  struct Case {
    uint8_t type;
    uint16_t store;
    int result;
    uint8_t type_after;
  } cases[] = {
      {PIX_PALETTE16, 8, 1, PIX_PALETTE8},
      {PIX_PALETTE8, 16, 1, PIX_PALETTE16},
      {PIX_UINT16, 8, 0, PIX_UINT16},
      {PIX_UINT8, 8, 1, PIX_UINT8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Log().clear();
    Vald_Image_Free_Header(nullptr, ima_);
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->flags = IMA_BYTE_ORDER_KNOWN;
    ima_->input_type = INPUT_FILE;
    Plain(4, 4, c.store, 1, 4 * 4 * c.store / 8);
    ima_->g2.pix_type = c.type;
    EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima_), c.result);
    EXPECT_EQ(ima_->g2.pix_type, c.type_after);
    EXPECT_EQ(ima_->data != nullptr, c.result == 1);
    EXPECT_EQ(Count("ERROR: pixel type 4 does not fit 8-bit pixels !"), c.result == 0 ? 1 : 0);
  }
}

TEST_F(Image_Read, PackedAndTwoPlaneSizes) {
  Plain(3, 1, 12, 1, 5);  // 36 bits: five bytes, not six
  EXPECT_EQ(Image_Read_Generic(nullptr, ima_), 1);
  EXPECT_EQ(ima_->g2.pix_store, 16);
  Vald_Image_Free_Header(nullptr, ima_);
  ima_ = Vald_Image_New_Header(nullptr);
  ima_->input_type = INPUT_FILE;
  Plain(4, 4, 8, 2, 16);  // two planes count as one
  EXPECT_EQ(Image_Read_Generic(nullptr, ima_), 1);
}

TEST_F(Image_Read, CompressedRecordsRefused) {
  Plain(4, 2, 16, 1, 16);
  ima_->g2.compression = 1;
  ima_->format = 32;  // Lumisys: plain pixels only
  ima_->name = strdup("nm");
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima_), 0);
  EXPECT_EQ(Count("No compression supported for this image type!"), 1);
  ima_->format = 15;  // passes the preparation, has no image reader
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima_), 0);
  EXPECT_EQ(Count("    ERROR: Unsupported image type !"), 1);
  ima_->format = 115;
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima_), 0);
  EXPECT_EQ(Count("Compression: Lossy"), 1);
}

TEST_F(Image_Read, SplitPlacesEveryImage) {
  Plain(2, 2, 8, 1, 4 * 6);
  ima_->z = 3;
  ima_->t = 2;
  ima_->g1.org.z = 10;
  ima_->g1.orient_h.x = 1;
  ima_->g1.orient_v.y = 1;
  ima_->g1.orient_n.z = 1;
  ima_->g1.spacing.z = 2.5f;
  ima_->g1.image_num = 7;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  for (uint16_t g : {0x0009, 0x0028})
    ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &ima_->attribute_list, g, 0x0008), nullptr);
  ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &ima_->attribute_list, 0x0028, 0x0010), nullptr);
  ASSERT_EQ(Vald_Image_Get_Image(nullptr, ima_), 1);

  Image_Header* out[6] = {};
  ASSERT_EQ(Vald_Image_Image_Split(nullptr, ima_, out), 6);
  const Image_Header* r4 = out[4];
  EXPECT_EQ(r4->slice_num, 2);
  EXPECT_EQ(r4->frame_num, 2);
  EXPECT_EQ(r4->image_index, 4);
  EXPECT_EQ(r4->g1.split_index, 5);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(out[k]->z, 1);
    EXPECT_FLOAT_EQ(out[k]->g1.org.z, 10 + 2.5f * (k % 3)) << k;
    EXPECT_EQ(out[k]->g1.acquisition_num, 7u);
    EXPECT_EQ(out[k]->g1.image_num, static_cast<uint32_t>(1 + k));
    EXPECT_EQ(out[k]->data[0], ima_->data[4 * k]);
    ASSERT_NE(out[k]->attribute_list, nullptr);
    EXPECT_EQ(out[k]->attribute_list->group, 0x0028);
    EXPECT_EQ(out[k]->attribute_list->element, 0x0010);
    EXPECT_EQ(out[k]->attribute_list->next, nullptr);
  }
  for (Image_Header* r : out) Vald_Image_Free_Header(nullptr, r);

  Vald_Image_Free_Header(nullptr, ima_);
  ima_ = Vald_Image_New_Header(nullptr);
  EXPECT_EQ(Vald_Image_Image_Split(nullptr, ima_, out), 0);
}

namespace {

// Three 2 x 2 images of 12-bit samples in 16-bit words, in memory, split into
// their parts: word i of image k is 0x1000 + 0x100 * (4k + i).
constexpr int kImages = 3;
uint16_t Word(int k, int i) { return static_cast<uint16_t>(0x1000 + 0x100 * (4 * k + i)); }

struct Split_Run {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  Image_Header* parts[kImages] = {};
  Split_Run() {
    ima->x = ima->y = 2;
    ima->z = kImages;
    ima->g2.pix_type = PIX_UINT16;
    ima->g2.pix_store = 16;
    ima->g2.pix_size = 12;
    ima->g2.pix_high_bit = 11;
    ima->data = static_cast<uint8_t*>(malloc(kImages * 8));
    for (int k = 0; k < kImages; ++k)
      for (int i = 0; i < 4; ++i) {
        const uint16_t w = Word(k, i);
        memcpy(ima->data + 8 * k + 2 * i, &w, 2);
      }
  }
  // Word i of what the record (-1) or part k holds.
  static uint16_t At(const Image_Header* holder, int k, int i) {
    uint16_t w;
    memcpy(&w, holder->data + (holder->z > 1 ? 8 * k : 0) + 2 * i, 2);
    return w;
  }
};

}  // namespace

// The parts of a split record point into the record's one pixel buffer, and
// the record and its parts may go in any order: each keeps reading its own
// pixels until it goes (the sanitizer build sees every read and free).
TEST(Image_Split, PartsHoldTheRecordsPixelsAndGoInAnyOrder) {
  const std::vector<std::vector<int>> orders = {{-1, 0, 1, 2}, {0, 1, 2, -1}, {2, -1, 0, 1}, {1, 2, -1, 0}};
  for (const std::vector<int>& order : orders) {
    Split_Run run;
    ASSERT_EQ(Vald_Image_Image_Split(nullptr, run.ima, run.parts), kImages);
    for (int k = 0; k < kImages; ++k) EXPECT_EQ(run.parts[k]->data, run.ima->data + 8 * k) << k;
    std::vector<int> left = {-1, 0, 1, 2};
    for (int gone : order) {
      Image_Header*& holder = gone < 0 ? run.ima : run.parts[gone];
      Vald_Image_Free_Header(nullptr, holder);
      holder = nullptr;
      std::erase(left, gone);
      for (int k : left) {
        const Image_Header* holder = k < 0 ? run.ima : run.parts[k];
        const int first = k < 0 ? 0 : k, last = k < 0 ? kImages - 1 : k;
        for (int image = first; image <= last; ++image)
          for (int i = 0; i < 4; ++i)
            ASSERT_EQ(Split_Run::At(holder, image, i), Word(image, i))
                << "after " << gone << ", holder " << k << " image " << image << " word " << i;
      }
    }
  }
}

// A part that changes its pixels takes its own copy first, whichever way it
// changes them: a pixel written, the byte order repaired into a new buffer,
// a mirror of the post-processing. The record and the other parts keep theirs.
TEST(Image_Split, PartsCopyTheirPixelsBeforeTheyChangeThem) {
  Split_Run run;
  ASSERT_EQ(Vald_Image_Image_Split(nullptr, run.ima, run.parts), kImages);
  Image_Header** parts = run.parts;

  ASSERT_EQ(Image_Set_Pixel(nullptr, parts[1], 1, 0, 0, 0, 0x0ABC), 1);
  EXPECT_NE(parts[1]->data, run.ima->data + 8);
  EXPECT_EQ(Split_Run::At(parts[1], 1, 1), 0x0ABC);
  EXPECT_EQ(Split_Run::At(parts[1], 1, 2), Word(1, 2));

  // Every word has bits above the 12 stored and none in the swapped place:
  // the coherence takes the other byte order.
  ASSERT_EQ(Image_Image_Coherence(nullptr, parts[2]), 1);
  EXPECT_EQ(Split_Run::At(parts[2], 2, 0), static_cast<uint16_t>(Word(2, 0) >> 8));

  parts[0]->flags |= IMA_MIRROR_H;
  ASSERT_EQ(Image_Image_PostProc(nullptr, parts[0]), 1);
  EXPECT_EQ(Split_Run::At(parts[0], 0, 0), Word(0, 1));
  EXPECT_EQ(Split_Run::At(parts[0], 0, 1), Word(0, 0));

  for (int k = 0; k < kImages; ++k)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Split_Run::At(run.ima, k, i), Word(k, i)) << k << " " << i;
  Vald_Image_Free_Header(nullptr, run.ima);
  for (Image_Header* part : run.parts) Vald_Image_Free_Header(nullptr, part);
}

// A forced-format reader and a raw file go the whole road of the probe.
TEST_F(Image_Read, EndToEndThroughTheProbe) {
  std::vector<uint16_t> words;
  for (int i = 0; i < 24; ++i) words.push_back(static_cast<uint16_t>(300 + 17 * i));
  std::string file(10, 'H');
  file.append(reinterpret_cast<const char*>(words.data()), words.size() * 2);
  const std::string path = dir_ / "series.raw";
  Temp_Dir::Write(path, file);
  Fake_Record_Script = [](Image_Header* ima) {
    ima->x = 4;
    ima->y = 3;
    ima->t = 2;
    ima->g2.pix_store = 16;
    ima->ima_offset = 10;
    ima->modality = MODALITY_CT;
    ima->flags |= IMA_BYTE_ORDER_KNOWN;
    return Make_Vald_Name_From_Str(&ima->g3.patient_name, "DOE^JANE", 0);
  };
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 4, &lines));
  ASSERT_EQ(lines.size(), 2u);
  const std::string first = Md5_Hex(reinterpret_cast<const uint8_t*>(words.data()), 24);
  const std::string second = Md5_Hex(reinterpret_cast<const uint8_t*>(words.data() + 12), 24);
  EXPECT_EQ(lines[0], "file=" + path + " format=4 x=4 y=3 z=1 t=1 pix_type=4 pix_store=16 photometric=MONOCHROME2 "
                       "min=300 max=691 pixel_md5=" + first + " patient=DOE^JANE modality=CT");
  EXPECT_NE(lines[1].find("pixel_md5=" + second), std::string::npos);
}
