/*
 * Checks Vald_Image_Header_Read, which reads one or more records from a file or a caller's memory
 * buffer for a given format, post-processes them and returns a null-terminated list. It also
 * checks the list-resizing helpers and Image_Header_Identifier. The Header_Read fixture writes a
 * 600-byte scan.raw and sets globals: Fake_Record_Script fills each record (8 x 4, 16-bit unless a
 * test swaps it), Fake_Data_Sets sets how many data sets a read yields, and Fake_Failing_Data_Set
 * picks one to fail (-1 for none). TearDown clears the script so no later test reads through it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/core/header_copy.h"
#include "convert/core/header_postproc.h"
#include "convert/core/header_read.h"
#include "fixtures/capture.h"
#include "seam_fakes.h"
#include "fixtures/temp_dir.h"

namespace {

class Header_Read : public Message_Capture {
 protected:
  Seam_Fakes fakes_;
  Temp_Dir dir_;
  std::string file_;
  void SetUp() override {
    Message_Capture::SetUp();
    file_ = dir_ / "scan.raw";
    Temp_Dir::Write(file_, std::string(600, '\0'));
    Fake_Record_Script = [](Image_Header* ima) {
      ima->x = 8;
      ima->y = 4;
      ima->g2.pix_store = 16;
      return 1;
    };
    Fake_Data_Sets = 1;
    Fake_Failing_Data_Set = -1;
  }
  void TearDown() override {
    Fake_Record_Script = nullptr;
    Message_Capture::TearDown();
  }
  // Counts entries up to the null terminator; a null list counts as 0.
  static size_t Size(Image_Header_List list) {
    size_t n = 0;
    while (list && list[n]) ++n;
    return n;
  }
};

}  // namespace

// Forced formats 1 and 2 are refused with an error naming the format and the file's base name, and
// the read returns null.
TEST_F(Header_Read, UnsupportedFormats) {
  for (int format : {1, 2}) {
    Log().clear();
    EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, file_.c_str(), format), nullptr);
    std::string name = format == 1 ? "Unknown Format" : "Not an image";
    EXPECT_EQ(Count("    ERROR: Unsupported image type ! (format=" + name + ")"), 1);
    EXPECT_EQ(Count("\t\t file: scan"), 1);
  }
  // Recognised as unknown when not forced.
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, file_.c_str(), 0), nullptr);
}

// Forcing format 4 reads one record: the path is split into a directory with its trailing slash,
// the name and the extension, file_size is the 600 bytes written, and pix_type is set from the
// 16-bit storage.
TEST_F(Header_Read, ForcedRecordReaderFile) {
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, file_.c_str(), 4);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Size(list), 1u);
  Image_Header* ima = list[0];
  EXPECT_EQ(ima->format, 4);
  EXPECT_EQ(ima->input_type, INPUT_FILE);
  EXPECT_EQ(ima->file_size, 600);
  EXPECT_EQ(std::string(ima->path), dir_.path() + "/");
  EXPECT_STREQ(ima->name, "scan");
  EXPECT_STREQ(ima->ext, ".raw");
  EXPECT_STREQ(ima->input, file_.c_str());
  EXPECT_STREQ(ima->file_data, file_.c_str());
  EXPECT_EQ(ima->g2.pix_type, PIX_UINT16);  // post-processed
  EXPECT_EQ(ima->image_index, 0);           // a single record keeps its own
  EXPECT_EQ(ima->image_id, (4 << 24) + 0);  // nothing else to add: the raw id of the format
  EXPECT_EQ(Header_First_Done, 1);
  Vald_Image_Header_Free_List(nullptr, list);
}

// A nonzero size makes the input a memory buffer: the record keeps the caller's pointer, labels
// file_data "from stream", has no path or name, and takes the given 600 as file_size.
TEST_F(Header_Read, MemoryStreamStaysTheCallers) {
  static char buffer[600] = {};
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 600, buffer, 4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->input_type, INPUT_STREAM);
  EXPECT_EQ(list[0]->input, buffer);
  EXPECT_STREQ(list[0]->file_data, "from stream");
  EXPECT_EQ(list[0]->path, nullptr);
  EXPECT_EQ(list[0]->name, nullptr);
  EXPECT_EQ(list[0]->file_size, 600);
  Vald_Image_Header_Free_List(nullptr, list);
}

// A reader that returns 0 gives null, as does a record with a zero count (t = 0 here); the
// resolution error lists all four counts.
TEST_F(Header_Read, FailuresFreeTheList) {
  Fake_Record_Script = [](Image_Header*) { return 0; };
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, file_.c_str(), 4), nullptr);

  Fake_Record_Script = [](Image_Header* ima) {
    ima->x = 8;
    ima->y = 4;
    ima->t = 0;
    ima->z = 3;
    return 1;
  };
  Log().clear();
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, file_.c_str(), 4), nullptr);
  EXPECT_EQ(Count("    ERROR: Invalid image resolution (x:8,y:4,z:3,t:0)"), 1);

  // A record without pixel data is returned as it stands.
  Fake_Record_Script = [](Image_Header* ima) {
    ima->format = 0x1106;
    return 1;
  };
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, file_.c_str(), 4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->x, 0);
  EXPECT_EQ(list[0]->image_id, 0);
  Vald_Image_Header_Free_List(nullptr, list);
}

// Three data sets with format 23 give three records numbered 1 to 3 by both image_index and
// image_num, at data-set offsets 0, 100 and 200, all sharing the file name and each
// post-processed.
TEST_F(Header_Read, FurtherDicomDataSets) {
  Fake_Data_Sets = 3;
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, file_.c_str(), 23);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Size(list), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]->image_index, i + 1);
    EXPECT_EQ(list[i]->g1.image_num, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(list[i]->data_set_offset, static_cast<uint32_t>(100 * i));
    EXPECT_STREQ(list[i]->file_data, file_.c_str());
    EXPECT_STREQ(list[i]->g2.pix_photometric, "MONOCHROME2");
  }
  EXPECT_EQ(list[1]->NEMA_transfert, 8);
  EXPECT_EQ(list[2]->g1.spacing.x, 1e21f);
  // Identifiers differ by the image numbers.
  EXPECT_EQ(list[2]->image_id - list[0]->image_id, 2);
  Vald_Image_Header_Free_List(nullptr, list);

  // A data set that fails keeps the records read before it.
  Fake_Failing_Data_Set = 2;
  list = Vald_Image_Header_Read(nullptr, 0, file_.c_str(), 23);
  ASSERT_NE(list, nullptr);
  // The two records read before the failing set are kept, and the list is still returned.
  EXPECT_EQ(Size(list), 2u);
  Vald_Image_Header_Free_List(nullptr, list);
}

// Resizing copies the first record to fill new slots, duplicating its strings rather than sharing
// them, or frees trailing records, and returns the count. A first record whose z already equals
// the count keeps the list at one entry.
TEST_F(Header_Read, AdjustNumberOfRecords) {
  auto make = [](uint16_t z) {
    auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = Vald_Image_New_Header(nullptr);
    list[0]->z = z;
    list[0]->g1.image_comment = strdup("first");
    return list;
  };
  Image_Header_List list = make(1);
  EXPECT_EQ(Vald_Image_Header_Adjust_NbSlices(&list, 5), 5);
  ASSERT_EQ(Size(list), 5u);
  EXPECT_STREQ(list[4]->g1.image_comment, "first");
  EXPECT_NE(list[4]->g1.image_comment, list[0]->g1.image_comment);
  EXPECT_EQ(Vald_Image_Header_Adjust_NbSlices(&list, 2), 2);
  EXPECT_EQ(Size(list), 2u);
  Vald_Image_Header_Free_List(nullptr, list);

  list = make(5);
  EXPECT_EQ(Vald_Image_Header_Adjust_NbSlices(&list, 5), 5);
  EXPECT_EQ(Size(list), 1u);
  EXPECT_EQ(Vald_Image_Header_Adjust_NbSlices(&list, 1), 1);
  EXPECT_EQ(Size(list), 1u);
  Vald_Image_Header_Free_List(nullptr, list);
}

// Records added one at a time with the images summed by the caller: the
// list is not walked for each; its kept count follows every change made
// through the list functions and is never believed for a list changed
// behind its back (a stale count would reach freed records).
TEST_F(Header_Read, KeptCountFollowsTheList) {
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = Vald_Image_New_Header(nullptr);
  // Sampled before the loop, so only this loop's walks are counted.
  const uint64_t walked = Image_List_Walked();
  constexpr int kRecords = 3000;
  for (int n = 2; n <= kRecords; ++n) {
    // The caller passes the current count, n - 1, so growing by one needs no walk over the list.
    ASSERT_EQ(Vald_Image_Header_Adjust_NbSlices_Known(&list, n, n - 1), n);
    ASSERT_EQ(Image_List_Count(list), static_cast<size_t>(n));
  }
  // The 2999 growths must walk fewer than 12000 entries in all; a full walk per growth would add
  // up to about 4.5 million.
  EXPECT_LT(Image_List_Walked() - walked, 4u * kRecords);
  ASSERT_EQ(Size(list), static_cast<size_t>(kRecords));

  // Shrunk through the list functions, then in place by its owner.
  EXPECT_EQ(Vald_Image_Header_Adjust_NbSlices(&list, 10), 10);
  EXPECT_EQ(Image_List_Count(list), 10u);
  // Freed and nulled without the list functions, so a kept count of 10 is stale and must not be
  // believed.
  Vald_Image_Free_Header(nullptr, list[9]);
  list[9] = nullptr;
  EXPECT_EQ(Image_List_Count(list), 9u);
  // Grown in place by its owner.
  list[9] = Vald_Image_New_Header(nullptr);
  EXPECT_EQ(Image_List_Count(list), 10u);
  // Freed, and a shorter list made where it was.
  Vald_Image_Header_Free_List(nullptr, list);
  // A new allocation may land at the freed list's address, so a count kept for that address must
  // not carry over.
  list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = Vald_Image_New_Header(nullptr);
  EXPECT_EQ(Image_List_Count(list), 1u);
  EXPECT_EQ(Vald_Image_Header_Adjust_NbSlices(&list, 3), 3);
  EXPECT_EQ(Size(list), 3u);
  Vald_Image_Header_Free_List(nullptr, list);
}

// The identifier adds the format, each patient-ID character weighted by its position, the image
// number, the temporal position and the origin, while the acquisition number contributes nothing
// here.
TEST(Header_Identifier, PatientNumbersAndOrigin) {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->format = 23;
  ima->g3.patient_ID = strdup("AB");
  ima->g1.image_num = 3;
  ima->g1.acquisition_num = 2;
  ima->g1.temporal_pos = 5;
  ima->g1.org.x = 1.5f;
  ima->g1.org.t = 1e21f;  // beyond 64 bits: adds nothing
  // 23 shifted left by 24, plus 'A' plus 'B' shifted left by 1, plus image 3, plus temporal
  // position 5, plus 150 from an origin x of 1.5.
  const uint32_t expected = (23u << 24) + 'A' + ('B' << 1) + 3 + 5 + 150;
  EXPECT_EQ(static_cast<uint32_t>(Image_Header_Identifier(ima)), expected);
  Vald_Image_Free_Header(nullptr, ima);
}
