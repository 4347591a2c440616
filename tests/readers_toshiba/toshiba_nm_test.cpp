// Toshiba NM containers: blocks joined in order, empty blocks skipped, each
// record pointing at its pixels in the container, no scratch files, and the
// containers that are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "convert/readers/toshiba/toshiba.h"
#include "dicom/dicom_attribute.h"
#include "dicom/nema_value.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "fixtures/toshiba_fixtures.h"
#include "readers_toshiba/lists.h"
#include "util/text_markup.h"

namespace {

using fixtures::Toshiba_NM_Block;
using fixtures::WriteToshibaNm;

// Files whose names the reader would once have left behind.
int Scratch_Files(const std::filesystem::path& folder) {
  // Counts the folder's entries whose file name contains "Hitachi_". The error_code overload of
  // directory_iterator makes a missing or unreadable folder count as 0 instead of throwing.
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().find("Hitachi_") != std::string::npos) ++n;
  return n;
}

// The tests use the inherited Count and Count_Raw to check how many times a message text was
// logged.
class Toshiba_NM_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The reader itself on a container file; the list or null.
  Image_Header_List Read(const std::string& bytes) {
    // Each call rewrites nm.img in the same folder and keeps its path in path_, so the path checks
    // compare against the latest container. File_List gives the reader a one-record file list of
    // format FORMAT_TOSHIBA_NM.
    path_ = dir_.Add("nm.img", bytes);
    return Toshiba_NM_Read_Header(nullptr, File_List(path_, FORMAT_TOSHIBA_NM));
  }
  std::string path_;
};

// Three blocks: the first carries the patient name and pixels from 1, the middle one is empty and
// must yield no record, and the last is 3 x 2 with pixels from 300 in a 2 KB block.
std::vector<Toshiba_NM_Block> Two_Blocks_And_An_Empty_One() {
  Toshiba_NM_Block first;
  first.patient = "DOE^JOHN";
  first.first_pixel = 1;
  Toshiba_NM_Block empty;
  empty.empty = true;
  Toshiba_NM_Block second;
  second.rows = 3;
  second.columns = 2;
  second.first_pixel = 300;  // > 255: a byte order mistake shows in min/max
  second.length_kb = 2;
  return {first, empty, second};
}

TEST_F(Toshiba_NM_Test, BlocksJoinInOrderAndPointIntoTheContainer) {
  const std::string bytes = WriteToshibaNm(Two_Blocks_And_An_Empty_One());
  Image_Header_List list = Read(bytes);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  ASSERT_NE(list[1], nullptr);
  // Two records and then the terminating null: the empty block made no record.
  EXPECT_EQ(list[2], nullptr);
  // Blocks of 1 KB, 64 bytes and 2 KB: pixels from the 4th kilobyte on, each
  // block's at the next kilobyte.
  EXPECT_EQ(list[0]->ima_offset, 4 * 1024);
  EXPECT_EQ(list[1]->ima_offset, 5 * 1024);
  EXPECT_EQ(list[0]->x, 2);
  EXPECT_EQ(list[1]->x, 2);
  EXPECT_EQ(list[1]->y, 3);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(list[k]->format, FORMAT_TOSHIBA_NM);
    // Both records are marked for swapping; the whole-road test checks the values this gives.
    EXPECT_EQ(list[k]->g2.pix_swap, 1);
    // Each record reads straight from the container, so both input and file_data are the
    // container's path.
    EXPECT_EQ(list[k]->input_type, INPUT_FILE);
    EXPECT_STREQ(list[k]->file_data, path_.c_str());
    EXPECT_STREQ(list[k]->input, path_.c_str());
    // The second block lacks a patient name and keeps the first one's.
    char pn[128] = "";
    EXPECT_STREQ(Vald_Name_To_PN(&list[k]->g3.patient_name, pn, sizeof pn), "DOE^JOHN") << k;
  }
  EXPECT_EQ(list[0]->data_set_offset, 64u);
  // 1024 + 64 + 64 is the first 1 KB block, then the 64-byte empty block, then the same 64 bytes
  // into the second block that the first record has on the line above.
  EXPECT_EQ(list[1]->data_set_offset, 1024u + 64u + 64u);
  Vald_Image_Header_Free_List(nullptr, list);
  // Freeing the list must leave no scratch file in the system temp folder, the working folder or
  // the test's own folder.
  EXPECT_EQ(Scratch_Files(std::filesystem::temp_directory_path()), 0);
  EXPECT_EQ(Scratch_Files(std::filesystem::current_path()), 0);
  EXPECT_EQ(Scratch_Files(dir_.path()), 0);
}

TEST_F(Toshiba_NM_Test, TheWholeRoadReadsSwappedPixelsFromTheContainer) {
  const std::string path = dir_.Add("road.img", WriteToshibaNm(Two_Blocks_And_An_Empty_One()));
  std::vector<std::string> lines;
  // Probe_File runs the full read and gives one line per record, so two lines here.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=28 x=2 y=2 z=1 t=1"), std::string::npos) << lines[0];
  // 2 x 2 pixels from 1 give 1..4. The second block's 3 x 2 pixels from 300 give 300..305, which
  // only hold if the two bytes of each value are put in the right order.
  EXPECT_NE(lines[0].find("min=1 max=4"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("format=28 x=2 y=3"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("min=300 max=305"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("patient=DOE^JOHN"), std::string::npos) << lines[1];
}

// A record that carries a compression code is read by the DICOM reader's
// image reader, as the ACR-NEMA data sets of other files are, not refused.
TEST_F(Toshiba_NM_Test, CompressedRecordsGoToTheDicomImageReader) {
  Image_Header_List list = Read(WriteToshibaNm(Two_Blocks_And_An_Empty_One()));
  ASSERT_NE(list, nullptr);
  list[0]->g2.compression = 27;  // what (0028,0060) "10..." gives
  // Raised only for this call so the route is logged as "in NEMA_Read_Image()". It is put back to
  // 0 because it is global.
  Trace_Mode = 3;
  Vald_Image_Get_Image(nullptr, list[0]);
  Trace_Mode = 0;
  EXPECT_EQ(Count("No compression supported"), 0);
  EXPECT_EQ(Count("in NEMA_Read_Image()"), 1);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_NM_Test, LongValuesLeftInABlockLoadFromTheContainer) {
  std::vector<Toshiba_NM_Block> blocks = Two_Blocks_And_An_Empty_One();
  std::string comments;
  // 1500 characters cycling a to z. The block is grown to 3 KB so the comments fit.
  for (int k = 0; k < 1500; ++k) comments += static_cast<char>('a' + k % 26);
  blocks[2].comments = comments;
  blocks[2].length_kb = 3;
  Image_Header_List list = Read(WriteToshibaNm(blocks));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[1], nullptr);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  // list[1] comes from blocks[2], since the empty block makes no record.
  DICOM_Attribute* tag = DICOM_Attribute_Get(nullptr, &root, list[1]->attribute_list, 0x0032, 0x4000, 0);
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(tag->data, nullptr);  // left in the input when the block was read
  // With no data in memory, the value is read from the container. The returned strings are used
  // before NEMA_Read_Value_Free releases them.
  char** value = NEMA_Read_Value_Str(nullptr, tag, VR_LT);
  ASSERT_NE(value, nullptr);
  ASSERT_NE(value[0], nullptr);
  EXPECT_EQ(std::string(value[0]), comments);
  NEMA_Read_Value_Free();
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_NM_Test, AUsedCountOfOneReadsTheFirstBlockOnly) {
  // Three blocks are written but the container's used count says 1, so only the first becomes a
  // record.
  Image_Header_List list = Read(WriteToshibaNm(Two_Blocks_And_An_Empty_One(), 1));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(list[1], nullptr);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_NM_Test, BadContainersAreRefused) {
  struct Case {
    const char* what;
    std::vector<Toshiba_NM_Block> blocks;
    // A cut of 2048 keeps the first 1 KB block but ends inside the 3 KB one.
    size_t cut;  // bytes kept (0: all)
    const char* message;
  };
  Toshiba_NM_Block empty;
  empty.empty = true;
  Toshiba_NM_Block one;
  Toshiba_NM_Block long_block;
  long_block.length_kb = 3;
  const std::vector<Case> cases = {
      {"empty first block", {empty, one}, 0, "ERROR: Problem reading Hitachi NM header"},
      {"block past the end", {one, long_block}, 2048, "End of File while reading"},
      {"more than 128 blocks", std::vector<Toshiba_NM_Block>(TOSHIBA_NM_MAX_BLOCKS + 1, one), 0,
       "ERROR: Problem reading Hitachi NM header"},
  };
  for (const Case& c : cases) {
    // Cleared per case so each Count sees only that case's messages.
    Log().clear();
    std::string bytes = WriteToshibaNm(c.blocks);
    if (c.cut) bytes.resize(c.cut);
    EXPECT_EQ(Read(bytes), nullptr) << c.what;
    EXPECT_EQ(Count(c.message), 1) << c.what;
  }
  // The log was last cleared for the over-limit case, so this checks that case's raw error text.
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Problem reading Hitachi NM header"), 1);
}

TEST_F(Toshiba_NM_Test, ExactlyTheLargestCountOfBlocksIsRead) {
  // Exactly TOSHIBA_NM_MAX_BLOCKS default blocks are read, while one more is refused in the test
  // above.
  Image_Header_List list = Read(WriteToshibaNm(std::vector<Toshiba_NM_Block>(TOSHIBA_NM_MAX_BLOCKS)));
  ASSERT_NE(list, nullptr);
  int n = 0;
  while (list[n]) ++n;
  EXPECT_EQ(n, TOSHIBA_NM_MAX_BLOCKS);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_NM_Test, MemoryInputIsRefusedWithOneWarningPerRun) {
  const std::string bytes = WriteToshibaNm(Two_Blocks_And_An_Empty_One());
  // Both calls are refused, but the warning and its advice are logged once only.
  for (int k = 0; k < 2; ++k) EXPECT_EQ(Toshiba_NM_Read_Header(nullptr, Stream_List(bytes, FORMAT_TOSHIBA_NM)), nullptr);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Multi-part file format!"), 1);
  EXPECT_EQ(Count("to DICOM."), 1);
}

}  // namespace
