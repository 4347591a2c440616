// The image list: sort order, the listing in the message area and the
// display data that follows each image through exchanges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/person_name.h"
#include "viewer/image_list.h"
#include "viewer_fixture.h"

namespace {

struct Key {
  const char* family;  // null: no name
  const char* id;      // null: no patient ID
  uint32_t study, series, image;
  uint16_t split;
  const char* label;  // kept in the image comment to follow the record
};

class Image_List_Test : public viewer_test::Tools_Window_Test {
 protected:
  int count = 0;
  void TearDown() override {
    for (int i = 0; i < count; ++i) {
      Vald_Image_Free_Header(nullptr, Image_List[i]);
      Image_List[i] = nullptr;
    }
    Image_Delete_Window();
    Tools_Window_Test::TearDown();
  }
  void Fill(std::initializer_list<Key> keys) { Fill(std::vector<Key>(keys)); }
  void Fill(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      Image_Header* ima = viewer_test::New_Record(2 + count, 3, PIX_UINT8, 1);
      if (k.family) Make_Vald_Name_From_Parts(&ima->g3.patient_name, k.family, "Jo", nullptr, nullptr, nullptr);
      if (k.id) ima->g3.patient_ID = strdup(k.id);
      ima->g1.study_num = k.study;
      ima->g1.series_num = k.series;
      ima->g1.image_num = k.image;
      ima->g1.split_index = k.split;
      ima->g1.image_comment = strdup(k.label);
      Image_List[count++] = ima;
    }
  }
  std::string Order() const {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(i ? " " : "") + Image_List[i]->g1.image_comment;
    return s;
  }
};

TEST_F(Image_List_Test, SortsByFamilyNameThenIdThenNumbers) {
  struct Row {
    std::initializer_list<Key> keys;
    const char* order;
  };
  const Row rows[] = {
      // family names decide whatever the study numbers
      {{{"B", nullptr, 1, 1, 1, 0, "b"}, {"A", nullptr, 9, 1, 1, 0, "a"}}, "a b"},
      // named before unnamed; unnamed compare by ID
      {{{nullptr, "P2", 1, 1, 1, 0, "p2"}, {nullptr, "P1", 1, 1, 1, 0, "p1"}, {"Z", nullptr, 5, 1, 1, 0, "z"}},
       "z p1 p2"},
      // image numbers as numbers, split frames by index
      {{{"A", "1", 1, 2, 10, 0, "i10"}, {"A", "1", 1, 2, 9, 0, "i9"}, {"A", "1", 1, 1, 50, 0, "s1"}},
       "s1 i9 i10"},
      {{{"A", "1", 1, 1, 4, 3, "f3"}, {"A", "1", 1, 1, 4, 1, "f1"}, {"A", "1", 1, 1, 4, 2, "f2"}}, "f1 f2 f3"},
      // bytes compare unsigned: 0xC9 after 'Z'
      {{{"\xC9mile", nullptr, 1, 1, 1, 0, "e"}, {"Zed", nullptr, 1, 1, 1, 0, "z"}}, "z e"},
      // images equal in every key keep the order they were loaded in
      {{{"B", nullptr, 1, 1, 1, 0, "b1"}, {"B", nullptr, 1, 1, 1, 0, "b2"}, {"A", nullptr, 1, 1, 1, 0, "a"}},
       "a b1 b2"},
  };
  for (const Row& r : rows) {
    Fill(r.keys);
    Image_Sort(Image_List, count - 1);
    EXPECT_EQ(Order(), r.order);
    TearDown();
    count = 0;
    SetUp();
  }
}

// A long list in a scrambled load order: every key decides in its turn,
// images equal in every key keep their load order, and each image's display
// data goes with it.
TEST_F(Image_List_Test, SortsALongScrambledListAndCarriesTheDisplayData) {
  const char* const families[] = {"Adams", "Baker", "\xC9mile", nullptr};
  const char* const ids[] = {"P1", "P2", nullptr};
  const uint32_t series[] = {1, 3000000000u};
  // The keys in their sorted order; every fifth key twice.
  std::vector<Key> sorted;
  std::vector<int> rank;
  for (const char* family : families)
    for (const char* id : ids)
      for (uint32_t study = 1; study <= 2; ++study)
        for (uint32_t s : series)
          for (uint32_t image = 1; image <= 12; ++image)
            for (uint16_t split = 0; split <= 2; ++split) {
              const int r = static_cast<int>(rank.empty() ? 0 : rank.back() + 1);
              for (int copy = 0; copy < (r % 5 == 0 ? 2 : 1); ++copy) {
                sorted.push_back(Key{family, id, study, s, image, split, nullptr});
                rank.push_back(r);
              }
            }
  const int n = static_cast<int>(sorted.size());
  ASSERT_GT(n, 1000);
  ASSERT_LE(n, IMAGE_LIST_MAX);
  // Load order: entry (k * 7919) % n comes k-th (7919 is prime, n is not a multiple of it).
  std::vector<Key> loaded;
  std::vector<std::string> labels(static_cast<size_t>(n));
  std::vector<int> loaded_at(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const int e = static_cast<int>((static_cast<int64_t>(k) * 7919) % n);
    labels[static_cast<size_t>(k)] = std::to_string(k);
    Key key = sorted[static_cast<size_t>(e)];
    key.label = labels[static_cast<size_t>(k)].c_str();
    loaded.push_back(key);
    loaded_at[static_cast<size_t>(e)] = k;
  }
  // Expected: by rank, then by load position among equal keys.
  std::vector<std::string> expected;
  for (int e = 0; e < n;) {
    int end = e;
    while (end < n && rank[static_cast<size_t>(end)] == rank[static_cast<size_t>(e)]) ++end;
    std::vector<int> at(loaded_at.begin() + e, loaded_at.begin() + end);
    std::sort(at.begin(), at.end());
    for (int k : at) expected.push_back(std::to_string(k));
    e = end;
  }
  Fill(loaded);
  for (int k = 0; k < n; ++k) Image_Palette[k] = reinterpret_cast<HPALETTE>(static_cast<uintptr_t>(k + 1));
  Image_Sort(Image_List, n - 1);
  int wrong = 0, palettes_lost = 0;
  for (int i = 0; i < n; ++i) {
    const std::string label = Image_List[i]->g1.image_comment;
    wrong += label != expected[static_cast<size_t>(i)];
    palettes_lost += Image_Palette[i] != reinterpret_cast<HPALETTE>(static_cast<uintptr_t>(std::stoi(label) + 1));
    Image_Palette[i] = nullptr;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(palettes_lost, 0);
  EXPECT_STREQ(Image_List[0]->g1.image_comment, expected.front().c_str());
  EXPECT_STREQ(Image_List[n - 1]->g1.image_comment, expected.back().c_str());
}

TEST_F(Image_List_Test, ListsTheSortedFramesInTheMessageArea) {
  Fill({{"Smith", nullptr, 7, 3, 12, 2, "x"}, {nullptr, nullptr, 7, 3, 1, 0, "y"}, {"Smith", nullptr, 7, 3, 12, 0, "w"}});
  Image_Sort(Image_List, count - 1);
  EXPECT_EQ(Message_Line(3), "\x02 ------- 3 frames --------");
  EXPECT_EQ(Message_Line(2),
            "\x02" "frame [\x01  1\x02] study:\x01" "7  \x02 serie:\x01" "3  \x02 image:\x01" "12 \x02 "
            "(\x01" "4\x02x\x01" "3\x02)(\x01Smith, Jo\x02)");
  EXPECT_EQ(Message_Line(1),
            "\x02" "frame [\x01  2\x02] study:\x01" "7  \x02 serie:\x01" "3  \x02 image:\x01 12:2  \x02 "
            "(\x01" "2\x02x\x01" "3\x02)(\x01Smith, Jo\x02)");
  EXPECT_EQ(Message_Line(0),
            "\x02" "frame [\x01  3\x02] study:\x01" "7  \x02 serie:\x01" "3  \x02 image:\x01" "1  \x02 "
            "(\x01" "3\x02x\x01" "3\x02)(\x01*** no name ***\x02)");
}

TEST_F(Image_List_Test, DisplayDataFollowsItsImageThroughAnExchangeAndDeleteKeepsTheRows) {
  Fill({{"B", nullptr, 1, 1, 1, 0, "b"}, {"A", nullptr, 1, 1, 1, 0, "a"}});
  bmiBitmap[0] = static_cast<BITMAPINFO*>(std::calloc(1, 1064));
  Image_Bitmap_Bits[0] = static_cast<uint8_t*>(std::malloc(16));
  Image_Bitmap[0] = CreateBitmap(4, 4, 1, 8, nullptr);
  BITMAPINFO* info = bmiBitmap[0];
  uint8_t* rows = Image_Bitmap_Bits[0];
  Image_Sort(Image_List, 1);
  EXPECT_STREQ(Image_List[1]->g1.image_comment, "b");
  EXPECT_EQ(bmiBitmap[1], info);
  EXPECT_EQ(Image_Bitmap_Bits[1], rows);
  EXPECT_NE(Image_Bitmap[1], nullptr);
  EXPECT_EQ(bmiBitmap[0], nullptr);
  Image_Delete(1);
  EXPECT_EQ(bmiBitmap[1], nullptr);
  EXPECT_EQ(Image_Bitmap[1], nullptr);
  EXPECT_EQ(Image_Bitmap_Bits[1], rows);
}

TEST(Color_Count_Compare_Test, OrdersLargerCountsFirst) {
  struct Entry {
    uint16_t count, code;
  } entries[] = {{3, 0}, {65535, 1}, {0, 2}, {7, 3}};
  std::qsort(entries, 4, sizeof(Entry), Color_Count_Compare);
  EXPECT_EQ(entries[0].code, 1);
  EXPECT_EQ(entries[1].code, 3);
  EXPECT_EQ(entries[2].code, 0);
  EXPECT_EQ(entries[3].code, 2);
}

}  // namespace
