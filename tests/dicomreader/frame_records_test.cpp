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
#include "dicom/value_source.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "util/message.h"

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
  // The frame records share the elements they took from the first record:
  // a record makes its tree its own before it changes it.
  ASSERT_TRUE(Image_Attributes_Frame_Shared(list[1]));
  ASSERT_TRUE(Image_Attributes_Own(nullptr, list[1]));
  EXPECT_FALSE(Image_Attributes_Frame_Shared(list[1]));
  EXPECT_EQ(Frame_Tree_Of(list[2]), third);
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

// Every field of every element of a level, as text: the elements' places
// stand in for their addresses (the top level's tail as the index it points
// at; in items the traced read, whose copies hold item marks until they are
// removed, leaves no tail where the untraced one keeps it).
void Write_Level(std::string* out, const DICOM_Attribute* first, int depth) {
  std::vector<const DICOM_Attribute*> level;
  for (const DICOM_Attribute* e = first; e; e = e->next) level.push_back(e);
  auto index_of = [&](const DICOM_Attribute* p) -> long {
    if (!p) return -1;
    for (size_t i = 0; i < level.size(); ++i)
      if (level[i] == p) return static_cast<long>(i);
    return -2;
  };
  for (const DICOM_Attribute* e : level) {
    char line[256];
    const auto source = NEMA_Value_Source_Of(e);
    snprintf(line, sizeof line, "%*s(%04x,%04x) m%u d%u f%04x vr%04x/%04x t%04x vm%u lp%d p%d o%d l%d e%p last%ld src%d%s ",
             depth * 2, "", e->group, e->element, e->mode, e->depth, e->flags, e->VR, e->VR_dict, e->type, e->vm,
             e->line_pos, e->pos, e->offset, e->length, static_cast<const void*>(e->entry),
             depth == 0 ? index_of(e->last) : 0, source ? source->kind : -1, source ? source->path.c_str() : "");
    *out += line;
    *out += e->description ? e->description : "-";
    *out += e->data ? " =" : " no value";
    for (int32_t i = 0; e->data && i < e->length; ++i) {
      snprintf(line, sizeof line, " %02x", e->data[i]);
      *out += line;
    }
    *out += "\n";
    for (int32_t i = 0; i < e->nb_item && e->item; ++i) {
      *out += std::string(static_cast<size_t>(depth) * 2, ' ') + "item\n";
      Write_Level(out, e->item[i], depth + 1);
    }
  }
}

std::vector<std::string> Trees_Of(Image_Header_List list) {
  std::vector<std::string> trees;
  for (int k = 0; list[k]; ++k) {
    trees.emplace_back();
    Write_Level(&trees.back(), list[k]->attribute_list, 0);
  }
  return trees;
}

// An enhanced MR of three frames whose first record's tree holds what the
// frames' own values meet: a group length, a sequence with an item, the
// frame's image number twice at the top level (the second stays empty). Its
// second frame's slice location is not in the top level (it is added there),
// and with `deep` its in-stack position sits one sequence
// deeper, so that it changes the first record's image number mid-walk.
std::vector<uint8_t> Three_Frames(bool deep) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.4.1", '\0');
  w.Text(0x0008, 0x0060, "CS", "MR");
  w.Undefined(0x0008, 0x1140, "SQ");
  w.Item(0xFFFFFFFFu);
  w.Text(0x0008, 0x1150, "UI", "1.2.3", '\0');
  w.Text(0x0020, 0x4000, "LT", "referenced");
  w.Item_End();
  w.Sequence_End();
  w.Text(0x0010, 0x0010, "PN", "Frames^Three");
  w.Bytes(0x0018, 0x0000, "UL", {4, 0, 0, 0});
  w.Text(0x0018, 0x0050, "DS", "2");
  w.Text(0x0020, 0x0012, "IS", "1");
  w.Text(0x0020, 0x0013, "IS", "1");
  w.Text(0x0020, 0x0013, "IS", "7");
  w.Text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Text(0x0028, 0x0008, "IS", "3");
  w.US(0x0028, 0x0010, 4);
  w.US(0x0028, 0x0011, 4);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  w.US(0x0028, 0x0103, 0);
  w.Undefined(0x5200, 0x9230, "SQ");
  for (int f = 0; f < 3; ++f) {
    w.Item(0xFFFFFFFFu);
    w.Undefined(0x0020, 0x9111, "SQ");
    w.Item(0xFFFFFFFFu);
    if (deep && f == 1) {
      w.Undefined(0x0020, 0x9111, "SQ");
      w.Item(0xFFFFFFFFu);
    }
    w.US(0x0020, 0x9057, static_cast<uint16_t>(10 + f));
    if (deep && f == 1) {
      w.Item_End();
      w.Sequence_End();
    }
    w.Item_End();
    w.Sequence_End();
    w.Undefined(0x0020, 0x9113, "SQ");
    w.Item(0xFFFFFFFFu);
    w.Text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(f));
    if (f == 1) w.Text(0x0020, 0x1041, "DS", "5");
    w.Item_End();
    w.Sequence_End();
    w.Item_End();
  }
  w.Sequence_End();
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(3 * 4 * 4 * 2, 9));
  return w.bytes;
}

// The frame records share the elements they take from the first record; what
// every record's tree holds, field by field, is what it holds when each
// frame record copies the first record's tree whole (as a traced read does).
TEST_F(Frame_Records, SharedTreesHoldWhatWholeCopiesHold) {
  struct Row {
    const char* name;
    std::string path;
    bool synthetic;
  };
  std::vector<Row> rows = {{"three frames", Dicom_Write_Temp(Three_Frames(false)), true},
                           {"changed mid-walk", Dicom_Write_Temp(Three_Frames(true)), true}};
  for (const char* name : {"philips_achieva_enhanced_fmap.dcm", "enhanced_ct_2frame_jpegll16_fragmented.dcm"})
    if (Frame_File_Exists(Frame_Vendor_File(name))) rows.push_back({name, Frame_Vendor_File(name), false});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const int8_t saved = Trace_Mode;
    Trace_Mode = 1;
    Image_Header_List whole = Vald_Image_Header_Read(nullptr, 0, r.path.c_str(), 0);
    Trace_Mode = saved;
    Image_Header_List shared = Vald_Image_Header_Read(nullptr, 0, r.path.c_str(), 0);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(shared, nullptr);
    const std::vector<std::string> want = Trees_Of(whole), got = Trees_Of(shared);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GE(got.size(), 2u);
    int sharing = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k], want[k]) << "record " << k;
      sharing += Image_Attributes_Frame_Shared(shared[k]);
    }
    EXPECT_GT(sharing, 0);
    // A record copied, or made its own, holds the same again; the records go
    // in any order.
    auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
    auto* copy_whole = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
    ASSERT_TRUE(Vald_Image_Copy_Header(nullptr, copy, shared[1]));
    ASSERT_TRUE(Vald_Image_Copy_Header(nullptr, copy_whole, whole[1]));
    ASSERT_TRUE(Image_Attributes_Own(nullptr, shared[got.size() - 1]));
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(Trees_Of(shared)[k], want[k]) << "record " << k;
    Vald_Image_Free_Header(nullptr, shared[0]);
    shared[0] = shared[got.size() - 1];
    shared[got.size() - 1] = nullptr;
    Vald_Image_Header_Free_List(nullptr, shared);
    std::string held, held_whole;
    Write_Level(&held, copy->attribute_list, 0);
    Write_Level(&held_whole, copy_whole->attribute_list, 0);
    EXPECT_EQ(held, held_whole);
    Vald_Image_Free_Header(nullptr, copy);
    Vald_Image_Free_Header(nullptr, copy_whole);
    Vald_Image_Header_Free_List(nullptr, whole);
    if (r.synthetic) Dicom_Remove_Temp(r.path);
  }
}

}  // namespace
