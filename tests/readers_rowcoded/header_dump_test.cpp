// The header dumps of the row-coded CT and Shimadzu MR readers: written at
// the dump kind with their bold banners and black labels with blue values,
// and nothing at kind 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/shimadzu_mr_fixtures.h"
#include "fixtures/shimadzu_sct_fixtures.h"
#include "fixtures/somatom_dr_fixtures.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Header_Dump_Test : public Message_Capture {
 protected:
  // Dump_Kind is reset here, so a dump kind set by one test does not make later tests dump.
  void TearDown() override {
    Dump_Kind = KIND_NONE;
    Message_Capture::TearDown();
  }
  // Reads every kind of header once from memory.
  static void Read_All() {
    Somatom_DR_File dr;
    // tape is set on the Somatom DR fixture file.
    dr.tape = true;
    const std::string dr_bytes = WriteSomatomDR(dr);
    Reader_Record a(dr_bytes);
    // The format is set before the header call, as this reader is called directly rather than
    // through the probe.
    a->format = FORMAT_SOMATOM_DR_2;
    EXPECT_EQ(Siemens_Somatom_DR_Read_Header(nullptr, a.get()), 1);

    const std::string sct_bytes = ShimadzuSCTHeader(4).bytes();
    Reader_Record b(sct_bytes);
    b->format = FORMAT_SHIMADZU_SCT;
    EXPECT_EQ(Shimadzu_Read_Header(nullptr, b.get()), 1);

    const std::string mr_bytes = WriteShimadzuMR(Shimadzu_MR_File{});
    // Two zeroed slots: the record, then a null that ends the list.
    Image_Header_List list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = Vald_Image_New_Header(nullptr);
    list[0]->input_type = INPUT_STREAM;
    list[0]->input = const_cast<char*>(mr_bytes.data());
    list[0]->file_size = static_cast<int32_t>(mr_bytes.size());
    // The reader returns the list to free from here on, and it is checked before use.
    list = Shimadzu_MR_Read_Header(nullptr, list);
    ASSERT_NE(list, nullptr);
    // input points into mr_bytes, not at memory the list owns, so it is cleared before the list is
    // freed.
    list[0]->input = nullptr;
    Vald_Image_Header_Free_List(nullptr, list);
  }
};

TEST_F(Header_Dump_Test, DumpsAtTheDumpKindOnly) {
  // First pass at the default kind: neither reader may dump.
  Read_All();
  EXPECT_EQ(Count("SOMATOM DR"), 0);
  EXPECT_EQ(Count("Shimadzu header"), 0);

  Log().clear();
  // Second pass with trace level 1 and dump kind 1: every banner and line must appear.
  Trace_Mode = 1;
  Dump_Kind = KIND_TRACE1;
  Read_All();
  EXPECT_EQ(Count_Raw(MK_BOLD "------ SIEMENS SOMATOM DR Raw ------" MK_NORMAL), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "------ SOMATOM DR Binary Information ------" MK_NORMAL), 1);
  EXPECT_EQ(Count_Raw(MK_BLACK " Model:                 " MK_BLUE " 310 (SOMATOM DR1)" MK_BLACK), 1);
  // This labelled line is expected twice in one Somatom DR dump.
  EXPECT_EQ(Count_Raw(MK_BLACK " Archive mode:          " MK_BLUE " C0 (512x512 uncompressed, 12 bits)" MK_BLACK),
            2);
  EXPECT_EQ(Count_Raw("| " MK_BLUE "SOMATOM DR     CITY HOSPITAL            " MK_BLACK " |"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "------ ------ Shimadzu header ------ ------" MK_NORMAL), 1);
  EXPECT_EQ(Count_Raw(MK_BLACK " Scan date:             " MK_BLUE " 03/14/1994" MK_BLACK), 1);
  EXPECT_EQ(Count(" image_type:" + std::string(13, ' ') + "CT image"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD MK_BLACK "------ ------ Shimadzu MR header ------ ------" MK_NORMAL), 1);
  EXPECT_EQ(Count_Raw(MK_BLACK " Study ID:              " MK_BLUE " ST123   " MK_BLACK), 1);
  EXPECT_EQ(Count("Label Left:             RIGHT"), 1);
}

}  // namespace
