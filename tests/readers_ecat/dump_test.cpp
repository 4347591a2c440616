// Header dumps of the three readers, with the dump kind set to trace level 1:
// banners, labelled lines with their colours, values printed literally.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/ecat7_fixtures.h"
#include "fixtures/rda_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/spf_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

// Fixture that sets the dump kind to trace level 1 for each test and puts the old kind back
// afterwards; Trace_Mode is set and left as it is.
class Dump_Test : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    // Saved before the change so TearDown can restore it.
    saved_dump_ = Dump_Kind;
    Dump_Kind = KIND_TRACE1;
    Trace_Mode = 1;
  }
  void TearDown() override {
    Dump_Kind = saved_dump_;
    Message_Capture::TearDown();
  }
  // A key line of the text headers: the key right-aligned in 25 columns.
  static std::string Key_Line(const std::string& key, const std::string& value) {
    // Keys shorter than 25 characters are padded on the left: "ModelName" (9) gets 16 spaces.
    // Longer keys, like the 29-character one below, get no padding.
    return MK_BLACK + std::string(key.size() < 25 ? 25 - key.size() : 0, ' ') + key + " : " MK_BLUE + value;
  }
  Temp_Dir dir_;

 private:
  uint32_t saved_dump_ = 0;
};

TEST_F(Dump_Test, MatrixFileHeaders) {
  // One default matrix with file type 7.
  const std::string bytes = WriteEcat7(Ecat7_Main_Header(7), {Ecat7_Matrix{}});
  // Two slots: the record and the null that ends the list.
  Image_Header_List list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = Vald_Image_New_Header(nullptr);
  list[0]->input_type = INPUT_FILE;
  list[0]->input = strdup(dir_.Add("d.v", bytes).c_str());
  list[0]->file_size = static_cast<int32_t>(bytes.size());
  // The reader returns the list to use from now on, and that list is the one freed at the end.
  list = Siemens_ECAT_Read_Header(nullptr, list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Count_Raw(MK_BOLD "------ SIEMENS ECAT ------"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "------ ------ ------ ------ ------"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "------ Ima Sub Header ------"), 1);
  // File type 7 is printed with its name in parentheses.
  EXPECT_EQ(Count_Raw(MK_BLACK "File_Type                   : " MK_BLUE "7 (Volume16)"), 1);
  EXPECT_EQ(Count("Scan_Start_Time"), 2);  // as hexadecimal, then as date and time
  // The test expects fifteen bed position lines.
  EXPECT_EQ(Count("Bed_Position["), 15);
  EXPECT_EQ(Count("Zfilter_Order"), 1);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Dump_Test, TextHeaderLines) {
  // Values holding "%s" and "%d" must be printed as they stand, not taken as format codes.
  const std::string rda = WriteRda({"ModelName:Skyra", "InstanceComments:100%s sure"}, {});
  Reader_Record r(rda);
  ASSERT_EQ(Siemens_RDA_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD MK_BLACK "------ ------ Siemens RDA Header ------ ------"), 1);
  EXPECT_EQ(Count_Raw(Key_Line("ModelName", "Skyra")), 1);
  EXPECT_EQ(Count_Raw(Key_Line("InstanceComments", "100%s sure")), 1);

  const std::string spf = WriteSpf({"volumeWidth 8", "admittingDiagnosis 50%d off", "aVeryLongKeyOfMoreThan25Chars x"});
  Reader_Record s(spf);
  ASSERT_EQ(Siemens_SPF_Read_Header(nullptr, s.get()), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "------ ------ Siemens SPF Header ------ ------"), 1);
  EXPECT_EQ(Count_Raw(Key_Line("volumeWidth", "8")), 1);
  EXPECT_EQ(Count_Raw(Key_Line("admittingDiagnosis", "50%d off")), 1);
  EXPECT_EQ(Count_Raw(Key_Line("aVeryLongKeyOfMoreThan25Chars", "x")), 1);
}

}  // namespace
