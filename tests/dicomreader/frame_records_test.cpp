// The records of real multi-frame files: each record's element tree, digested
// element by element (tag, VRs, flags, length, value bytes or the value's
// place in the file, item structure), against the digests of the same trees
// as the header read made them before its element-tree copy and searches were
// reworked (written here from that read); and the records' trees stay apart
// (a change to one record's tree, inside a sequence item too, leaves every
// other record as it was, and the records free in any order).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "dicom/dicom_attribute.h"
#include "fixtures/capture.h"

namespace {

struct Frame_Tree_Digest {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<const uint8_t*>(p)[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void Value(T v) {
    Bytes(&v, sizeof v);
  }
};

void Digest_Level(Frame_Tree_Digest& d, const DICOM_Attribute* e) {
  for (; e; e = e->next) {
    d.Value(e->group);
    d.Value(e->element);
    d.Value(e->VR);
    d.Value(e->VR_dict);
    d.Value(e->flags);
    d.Value(e->length);
    if (e->data && e->length > 0) {
      d.Bytes(e->data, static_cast<size_t>(e->length));
    } else {
      d.Value(e->offset);
    }
    d.Value(e->nb_item);
    for (int32_t i = 0; i < e->nb_item && e->item; ++i) {
      d.Value(uint32_t{0xFFFEE000u});
      Digest_Level(d, e->item[i]);
    }
  }
}

uint64_t Frame_Tree_Of(const Image_Header* ima) {
  Frame_Tree_Digest d;
  Digest_Level(d, ima->attribute_list);
  return d.h;
}

std::string Frame_Hex(uint64_t v) {
  char text[20];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

bool Frame_File_Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string Frame_Vendor_File(const char* name) {
  return std::string(BRANTHOLME_CORPUS_DIR) + "/dicom-vendor/" + name;
}

class Frame_Records : public Message_Capture {};

// Digests of some records, and of all records' digests in order.
struct Frame_Tree_Row {
  const char* file;
  int records;
  std::vector<std::pair<int, const char*>> some;
  const char* all;
};

TEST_F(Frame_Records, ElementTreesOfEveryFrameMatchTheEarlierRead) {
  const Frame_Tree_Row rows[] = {
      {"philips_achieva_enhanced_fmap.dcm",
       64,
       {{0, "434120a76b313e23"}, {1, "2342f8dc30c2a449"}, {63, "c6473d7223a91759"}},
       "b40b9bedc829551d"},
      {"enhanced_ct_2frame_jpegll16_fragmented.dcm", 2, {{0, "431f70f62644deda"}, {1, "4a9161a74a3fdd98"}}, "c4662aed12e80c28"},
  };
  for (const Frame_Tree_Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string path = Frame_Vendor_File(r.file);
    if (!Frame_File_Exists(path)) GTEST_SKIP() << "corpus not present";
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    ASSERT_NE(list, nullptr);
    std::vector<uint64_t> digests;
    for (int k = 0; list[k]; ++k) digests.push_back(Frame_Tree_Of(list[k]));
    Vald_Image_Header_Free_List(nullptr, list);
    ASSERT_EQ(digests.size(), static_cast<size_t>(r.records));
    for (const auto& [k, want] : r.some) EXPECT_EQ(Frame_Hex(digests[static_cast<size_t>(k)]), want) << "record " << k;
    Frame_Tree_Digest all;
    for (uint64_t v : digests) all.Value(v);
    EXPECT_EQ(Frame_Hex(all.h), r.all) << "all records";
  }
}

// The first element of the first item of the first sequence at the top
// level, and that sequence.
DICOM_Attribute* Frame_First_Sequence(DICOM_Attribute* e) {
  for (; e; e = e->next)
    if (e->nb_item > 0 && e->item && e->item[0]) return e;
  return nullptr;
}

TEST_F(Frame_Records, ChangingOneRecordsTreeLeavesTheOthers) {
  const std::string path = Frame_Vendor_File("philips_achieva_enhanced_fmap.dcm");
  if (!Frame_File_Exists(path)) GTEST_SKIP() << "corpus not present";
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list[0] && list[1] && list[2]);
  const uint64_t first = Frame_Tree_Of(list[0]), third = Frame_Tree_Of(list[2]);
  // Record 1 loses the first element of an item and its top level's first
  // element; the others keep theirs.
  DICOM_Attribute* sequence = Frame_First_Sequence(list[1]->attribute_list);
  ASSERT_NE(sequence, nullptr);
  DICOM_Attribute* inner = sequence->item[0];
  sequence->item[0] = inner->next;
  if (inner->next) inner->next->last = inner->last;
  inner->next = nullptr;
  DICOM_Attribute_Free(nullptr, inner);
  DICOM_Attribute* top = list[1]->attribute_list;
  list[1]->attribute_list = top->next;
  if (top->next) top->next->last = top->last;
  top->next = nullptr;
  DICOM_Attribute_Free(nullptr, top);
  EXPECT_EQ(Frame_Tree_Of(list[0]), first);
  EXPECT_EQ(Frame_Tree_Of(list[2]), third);
  // Freed in an order other than the list's: no record frees another's elements.
  Image_Header* second = list[1];
  for (int k = 1; list[k]; ++k) list[k] = list[k + 1];
  Vald_Image_Free_Header(nullptr, second);
  Vald_Image_Header_Free_List(nullptr, list);
}

}  // namespace
