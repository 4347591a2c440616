// Inputs that once lost memory on an ordinary open: the byte-swapped SIENET
// copy made by the header read, and the DICOM frame table of a PAPYRUS file;
// and a data set that once made the header read use a freed element. The
// sanitizer build fails the program if any of them comes back.
#include <gtest/gtest.h>

#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/image_read.h"
#include "convert/core/image_split.h"
#include "convert/core/orientation.h"
#include "convert/core/readers.h"
#include "dicom/dicom_attribute.h"
#include "fixtures/hostile_fixtures.h"
#include "fixtures/temp_dir.h"
#include "reader_helpers.h"

namespace {

class Regress : public Message_Capture {
 protected:
  Temp_Dir dir_;
};

// One sample per pixel, side x side; no bits allocated when `allocated` is 0.
void Grey_Module(Dicom_Writer& w, uint16_t side, uint16_t allocated, uint16_t stored) {
  w.US(0x0028, 0x0002, 1);
  w.US(0x0028, 0x0010, side);
  w.US(0x0028, 0x0011, side);
  if (allocated) w.US(0x0028, 0x0100, allocated);
  w.US(0x0028, 0x0101, stored);
}

TEST_F(Regress, SwappedSienetCopyGoesWithItsRecords) {
  // "ISNETE" at an even offset between 96 and 254 makes any input the
  // byte-swapped SIENET kind; its swapped copy is made whether or not a data
  // set is found in it.
  std::string bytes(512, '\0');
  bytes.replace(96, 6, "ISNETE");
  const std::string path = dir_.Add("image.bin", bytes);
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, path.c_str()), 46);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (list) Vald_Image_Header_Free_List(nullptr, list);
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), 0, &lines));
}

TEST_F(Regress, PapyrusFrameTableIsFreedAndCopied) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0020, 0x4000, "LT", std::string(300, 'c'));  // recognition wants 512 bytes at least
  Grey_Module(w, 2, 16, 16);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 3));
  std::string bytes(w.bytes.begin(), w.bytes.end());
  bytes.replace(0, 7, "PAPYRUS");
  const std::string path = dir_.Add("image.pap", bytes);
  ASSERT_EQ(Vald_Image_Format_Get(nullptr, 0, path.c_str()), 101);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0]->g2.storage, nullptr);
  auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // a blank target
  ASSERT_TRUE(Vald_Image_Copy_Header(nullptr, copy, list[0]));
  EXPECT_NE(copy->g2.storage, nullptr);
  EXPECT_NE(copy->g2.storage, list[0]->g2.storage);
  Vald_Image_Free_Header(nullptr, copy);
  Vald_Image_Header_Free_List(nullptr, list);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=101 x=2 y=2"), std::string::npos) << lines[0];
}

// Per-frame values rewrite the first frame's (0020,0012) and (0020,0013),
// which this data set (found by fuzzing) holds after its per-frame sequence,
// out of order. The rewrite unlinked and freed them while the walk of the top
// level held (0020,0012) as its next element.
TEST_F(Regress, PerFrameRewriteOfAnElementAfterTheSequence) {
  const std::string hex =
      "0000f6ffffff000000ffffff7f00000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000"
      "4449434d02000000554c0400cc000000020001004f4200000200000000010200"
      "020055491c00312e322e3834300020104c4f02004e2001202210464c0400dd7f"
      "0f3e012023104453020000000052309253510000fffffffffeff00e0ffffffff"
      "1800149153510000fffffffffeff00e0ffffffff180082904644080052b81e85"
      "eb51f83ffeff0de000000000feffdde0000000001800529153510000ffffffff"
      "feff00e0ffffffff1800809000000000feffdde000000000180026925351b9ff"
      "fffffffffeff00e0ffffffff08000790435316004f524947494e414c5c202000"
      "5790554c04000100000020002891554c04000100000020005791554c10000100"
      "0000010000000100555e6d4d86dc05200d10464c04000000000005200e10464c"
      "0200000005206e1043530400464645200520a010464c0400000000000520a110"
      "4453020031321800649043530600524945535a20960047914353000020001200"
      "4953020038202000130032392e2e3737363630343635323401ff2d33382e3335";
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
  ASSERT_EQ(bytes.size(), 512u);
  // From a file and from memory; the data set has no image, so both reads
  // end refused, after the walk.
  const std::string path = dir_.Add("frames.dcm", bytes);
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0), nullptr);
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, (int32_t)bytes.size(), bytes.data(), 0), nullptr);
  EXPECT_EQ(Count("ERROR: Invalid image resolution (x:0,y:0,z:1,t:1)"), 2);
}

// A sample wider than any pixel type (found by fuzzing: bits allocated
// 63248) once sized a 4 x 65534 image at two gigabytes and padded a file of
// a few hundred bytes up to it. The header read refuses it now, whether the
// width is given or follows from the bits stored.
TEST_F(Regress, SampleWiderThanADoubleIsRefused) {
  struct Case {
    uint16_t allocated, stored;
    bool loads;
  } cases[] = {{16, 12, true}, {64, 64, true}, {63248, 12, false}, {0, 4000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allocated);
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    Grey_Module(w, 4, c.allocated, c.stored);
    w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(16 * 8, 1));
    const std::string path = dir_.Add("wide.dcm", std::string(w.bytes.begin(), w.bytes.end()));
    Log().clear();
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    EXPECT_EQ(list != nullptr, c.loads);
    if (list) Vald_Image_Header_Free_List(nullptr, list);
    EXPECT_EQ(Count("ERROR: unsupported \"pixel store\" value"), c.loads ? 0 : 1);
  }
}

// A per-image vector read before the image count grew (found by fuzzing: a
// rotation vector ahead of the number of frames) was left shorter than the
// count, and copying the record read past it. The vectors now follow every
// change of the count: one from the number of frames, one from a pixel
// element holding more frames than declared.
TEST_F(Regress, VectorsReadBeforeTheImageCountFollowIt) {
  for (const bool declared : {true, false}) {
    SCOPED_TRACE(declared);
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    w.Bytes(0x0054, 0x0050, "US", {1, 0, 2, 0});  // rotation vector 1\2, out of order
    if (declared) w.Text(0x0028, 0x0008, "IS", "3");
    Grey_Module(w, 2, 8, 8);
    w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(12, 5));  // three frames
    const std::string path = dir_.Add("vectors.dcm", std::string(w.bytes.begin(), w.bytes.end()));
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ((int)list[0]->z * list[0]->t, 3);
    ASSERT_NE(list[0]->g4.nm.rotation_vector, nullptr);
    auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
    ASSERT_TRUE(Vald_Image_Copy_Header(nullptr, copy, list[0]));
    EXPECT_EQ(copy->g4.nm.rotation_vector[0], 1);
    EXPECT_EQ(copy->g4.nm.rotation_vector[2], 0);
    Vald_Image_Free_Header(nullptr, copy);
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

// A private comment inside a sequence item rewrites the record's (0020,4000)
// (found by fuzzing). It deleted the top-level one, which in this ordinary
// order is the element after the sequence, the one the top-level walk holds
// as its next; the walk then went on from freed memory.
TEST_F(Regress, PrivateCommentInAnItemRewritesTheNextTopLevelElement) {
  // Of defined length, no delimiter follows the sequence in the tree; of
  // undefined length, one does and the top level no longer sorts.
  for (const bool defined : {true, false}) {
    SCOPED_TRACE(defined);
    Dicom_Writer item;
    item.Text(0x2005, 0x0010, "LO", "Philips MR Imaging DD 001");
    item.Text(0x2005, 0x1011, "LO", "from the item");
    Dicom_Writer w;
    w.Preamble();
    w.Meta("1.2.840.10008.1.2.1");
    w.Header(0x0018, 0x9112, "SQ", defined ? (uint32_t)item.bytes.size() + 8 : 0xFFFFFFFFu);
    w.Item(defined ? (uint32_t)item.bytes.size() : 0xFFFFFFFFu);
    w.bytes.insert(w.bytes.end(), item.bytes.begin(), item.bytes.end());
    if (!defined) {
      w.Item_End();
      w.Sequence_End();
    }
    w.Text(0x0020, 0x4000, "LT", "top level");
    Grey_Module(w, 2, 8, 8);
    w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(4, 5));
    const std::string path = dir_.Add("comment.dcm", std::string(w.bytes.begin(), w.bytes.end()));
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0]->g1.image_comment, nullptr);
    EXPECT_STREQ(list[0]->g1.image_comment, "from the item");
    int comments = 0;
    for (DICOM_Attribute* pt = list[0]->attribute_list; pt; pt = pt->next)
      if (pt->group == 0x0020 && pt->element == 0x4000) {
        ++comments;
        ASSERT_NE(pt->data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pt->data), 13), "from the item");
      }
    EXPECT_EQ(comments, 1);
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

// A frame count inside the first per-frame item (found by fuzzing) made the
// records' images add up to the next item's count, so the list was not grown
// and the next item had no record. Such a file is refused.
TEST_F(Regress, FrameCountInsideAPerFrameItem) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  Grey_Module(w, 2, 8, 8);
  w.Undefined(0x5200, 0x9230, "SQ");
  w.Item(0xFFFFFFFFu);
  w.Text(0x0028, 0x0008, "IS", "2");
  w.Item_End();
  w.Item(0xFFFFFFFFu);
  w.Item_End();
  w.Sequence_End();
  w.Bytes(0x7FE0, 0x0010, "OB", std::vector<uint8_t>(8, 5));
  const std::string path = dir_.Add("frames.dcm", std::string(w.bytes.begin(), w.bytes.end()));
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0), nullptr);
  EXPECT_EQ(Count("ERROR: Per-frame item 2 has no frame record."), 1);
}

// Each per-frame item adds its frame's record, and each of its values goes
// to that record, without a walk of the records before it (20,000 frames
// took seconds, most of them in such walks).
TEST_F(Regress, PerFrameItemsMakeTheirRecordsWithoutWalkingTheList) {
  constexpr int kFrames = 3000;
  const std::vector<uint8_t> bytes = fixtures::Hostile_Per_Frame_Items(kFrames);
  const std::string path = dir_.Add("frames.dcm", std::string(bytes.begin(), bytes.end()));
  const uint64_t walked = Image_List_Walked();
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  size_t n = 0;
  while (list[n]) ++n;
  EXPECT_EQ(n, static_cast<size_t>(kFrames));
  EXPECT_LT(Image_List_Walked() - walked, 8u * kFrames);
  for (size_t k : {size_t{0}, size_t{1}, n - 1}) {
    EXPECT_EQ(list[k]->g1.image_num, k + 1);
    EXPECT_FLOAT_EQ(list[k]->g1.spacing.x, 1.0f);
  }
  Vald_Image_Header_Free_List(nullptr, list);
}

// The header and image read of a file of one record of `frames` frames, as
// the pipeline takes them before a split.
void Read_Frames(const std::string& path, int frames, Image_Header_List* list) {
  *list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(*list, nullptr);
  Image_Header* ima = (*list)[0];
  ASSERT_EQ(ima->z * ima->t, frames);
  Image_Header_Orient(nullptr, ima);
  ASSERT_GT(Vald_Image_Get_Image(nullptr, ima), 0);
}

// The parts of a split record each hold the frame-table entry of their own
// image, not a copy of the whole table (7,999 frames of one pixel made
// 64 million entries), and their own image where it lies in the record's
// pixels.
TEST_F(Regress, SplitPartsHoldTheirOwnFrameEntry) {
  constexpr int kFrames = 2000;
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  Grey_Module(w, 1, 8, 8);
  w.Text(0x0028, 0x0008, "IS", std::to_string(kFrames));
  std::vector<uint8_t> pixels(kFrames);
  for (int k = 0; k < kFrames; ++k) pixels[(size_t)k] = (uint8_t)(k * 7);
  w.Bytes(0x7FE0, 0x0010, "OB", pixels);
  const std::string path = dir_.Add("frames.dcm", std::string(w.bytes.begin(), w.bytes.end()));
  Image_Header_List list = nullptr;
  ASSERT_NO_FATAL_FAILURE(Read_Frames(path, kFrames, &list));
  Image_Header* ima = list[0];
  const auto* table = static_cast<const Storage_NEMA*>(ima->g2.storage);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, kFrames);
  std::vector<Image_Header*> parts(kFrames, nullptr);
  ASSERT_EQ(Vald_Image_Image_Split(nullptr, ima, parts.data()), kFrames);
  for (int k : {0, 1, kFrames / 2, kFrames - 1}) {
    const auto* own = static_cast<const Storage_NEMA*>(parts[(size_t)k]->g2.storage);
    ASSERT_NE(own, nullptr) << k;
    EXPECT_EQ(own->count, 1) << k;
    EXPECT_EQ(own->file_offset[0], table->file_offset[k]) << k;
    EXPECT_EQ(own->image_size[0], table->image_size[k]) << k;
    EXPECT_EQ(parts[(size_t)k]->data, ima->data + k) << k;
    EXPECT_EQ(parts[(size_t)k]->data[0], pixels[(size_t)k]) << k;
  }
  for (Image_Header* part : parts) Vald_Image_Free_Header(nullptr, part);
  Vald_Image_Header_Free_List(nullptr, list);
}

// The split of a record whose frame table has not one entry per image: plain
// data two bytes short of their frames, and RLE frames after an empty offset
// table, each shorter than four bytes a frame (the first of them was taken
// for an offset table, so that every frame came one place early and the last
// was blank). Each part holds its own image's entry, none past the table's,
// and the parts together hold about 7 MB, not a copy of the table each as
// well (48 MB more for these 2,000 frames).
TEST_F(Regress, SplitPartsHoldAtMostTheirOwnFrameEntry) {
  constexpr int kFrames = 2000;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int entries;
    bool samples;  // frame k holds the sample k & 0xFF
  };
  const Case cases[] = {
      {"plain, two bytes short", fixtures::Hostile_Frames(kFrames, kFrames - 2), kFrames - 2, false},
      {"RLE, empty offset table", fixtures::Hostile_RLE_Tiny_Frames(kFrames), kFrames, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Add("frames_" + std::to_string(&c - cases) + ".dcm",
                                      std::string(c.bytes.begin(), c.bytes.end()));
    Image_Header_List list = nullptr;
    ASSERT_NO_FATAL_FAILURE(Read_Frames(path, kFrames, &list));
    Image_Header* ima = list[0];
    const auto* table = static_cast<const Storage_NEMA*>(ima->g2.storage);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, c.entries);
    std::vector<Image_Header*> parts(kFrames, nullptr);
    const size_t before = mallinfo2().uordblks;
    EXPECT_EQ(Vald_Image_Image_Split(nullptr, ima, parts.data()), kFrames);
    const size_t held = mallinfo2().uordblks - before;
    EXPECT_LT(held, size_t{20} << 20) << held;
    // The parts whose entry or sample is wrong: how many, and the first.
    int wrong_entries = 0, wrong_samples = 0, first_entry = -1, first_sample = -1;
    for (int k = 0; k < kFrames && parts[(size_t)k]; ++k) {
      const Image_Header* part = parts[(size_t)k];
      const auto* own = static_cast<const Storage_NEMA*>(part->g2.storage);
      const int want = k < table->count ? 1 : 0;
      if (!own || own->count != want || (want && own->file_offset[0] != table->file_offset[k])) {
        if (!wrong_entries++) first_entry = k;
      }
      if (c.samples && (!part->data || part->data[0] != (uint8_t)k)) {
        if (!wrong_samples++) first_sample = k;
      }
    }
    EXPECT_EQ(wrong_entries, 0) << "the first at part " << first_entry;
    EXPECT_EQ(wrong_samples, 0) << "the first at part " << first_sample;
    for (Image_Header* part : parts) Vald_Image_Free_Header(nullptr, part);
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

// A segmentation of many one-bit frames of 10 x 10 (no per-frame items) and
// a header of some hundred elements, as such files come: its split must
// grow with the pixels, not with frames x header.
std::string One_Bit_Segmentation(Temp_Dir& dir, int frames, std::vector<uint8_t>* packed) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.66.4", '\0');
  w.Text(0x0008, 0x0060, "CS", "SEG");
  w.Text(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1143.7", '\0');
  w.Undefined(0x0008, 0x1115, "SQ");  // the series the segments were drawn on
  for (int i = 0; i < 120; ++i) {
    w.Item(0xFFFFFFFFu);
    w.Text(0x0008, 0x1150, "UI", "1.2.840.10008.5.1.4.1.1.2", '\0');
    w.Text(0x0008, 0x1155, "UI", "1.2.826.0.1.3680043.2.1143.8." + std::to_string(i), '\0');
    w.Item_End();
  }
  w.Sequence_End();
  Grey_Module(w, 10, 1, 1);
  w.US(0x0028, 0x0102, 0);
  w.US(0x0028, 0x0103, 0);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  packed->assign(((size_t)frames * 100 + 7) / 8, 0);
  for (size_t b = 0; b < (size_t)frames * 100; ++b)
    if ((b * 2654435761u >> 7) % 3 == 0) (*packed)[b / 8] |= (uint8_t)(1u << (b % 8));
  w.Bytes(0x7FE0, 0x0010, "OB", *packed);
  return dir.Add("segmentation.dcm", std::string(w.bytes.begin(), w.bytes.end()));
}

// The split of a 1,250-frame one-bit segmentation: each part holds its own
// frame's pixels, one frame-table entry (not room for every frame), and the
// header's elements; the parts together take a few MB, not a copy of the
// header and of the frame table per part (about 60 MB here).
TEST_F(Regress, SegmentationSplitGrowsWithPixels) {
  constexpr int kFrames = 1250;
  std::vector<uint8_t> packed;
  const std::string path = One_Bit_Segmentation(dir_, kFrames, &packed);
  Image_Header_List list = nullptr;
  ASSERT_NO_FATAL_FAILURE(Read_Frames(path, kFrames, &list));
  Image_Header* ima = list[0];
  std::vector<Image_Header*> parts(kFrames, nullptr);
  const size_t before = mallinfo2().uordblks;
  ASSERT_EQ(Vald_Image_Image_Split(nullptr, ima, parts.data()), kFrames);
  const size_t held = mallinfo2().uordblks - before;
  EXPECT_LT(held, size_t{12} << 20) << held;
  DICOM_Sequence_Root root;
  for (int k : {0, 1, 7, kFrames - 1}) {
    const Image_Header* part = parts[(size_t)k];
    const auto* own = static_cast<const Storage_NEMA*>(part->g2.storage);
    ASSERT_NE(own, nullptr) << k;
    EXPECT_LE(malloc_usable_size(own->file_offset), 64u) << k;
    for (int p = 0; p < 100; ++p) {
      const size_t b = (size_t)k * 100 + (size_t)p;
      ASSERT_EQ(part->data[p], (packed[b / 8] >> (b % 8)) & 1) << k << " " << p;
    }
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    EXPECT_NE(DICOM_Attribute_Get(nullptr, &root, part->attribute_list, 0x0008, 0x1115, 0), nullptr) << k;
  }
  // The parts hold one tree: a part that changes its own copies it first.
  EXPECT_EQ(parts[1]->attribute_list, parts[2]->attribute_list);
  ASSERT_TRUE(Image_Attributes_Own(nullptr, parts[1]));
  EXPECT_NE(parts[1]->attribute_list, parts[2]->attribute_list);
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Delete(nullptr, &root, &parts[1]->attribute_list, 0x0020, 0x000D);
  for (int k : {0, 1, 2}) {
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, parts[(size_t)k]->attribute_list, 0x0020, 0x000D, 0) != nullptr,
              k != 1)
        << k;
  }
  // Parts go in any order, and the record before or after them.
  for (size_t k = 0; k < parts.size(); k += 2) Vald_Image_Free_Header(nullptr, parts[k]);
  Vald_Image_Header_Free_List(nullptr, list);
  for (size_t k = 1; k < parts.size(); k += 2) Vald_Image_Free_Header(nullptr, parts[k]);
}

TEST_F(Regress, CorpusRegressionFilesOpenOrAreRefused) {
  const std::string folder = std::string(BRANTHOLME_CORPUS_DIR) + "/regress/";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  struct Case {
    const char* name;
    bool loads;
  } cases[] = {
      {"sienet_swapped_512.bin", false},
      {"papyrus_frame_table_512.bin", false},
      {"papyrus_mr_small.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    EXPECT_EQ(Probe_File((folder + c.name).c_str(), 0, &lines), c.loads);
  }
}

}  // namespace
