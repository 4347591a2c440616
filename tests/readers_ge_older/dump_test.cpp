// Header dumps of the older GE readers, shown when the dump kind passes:
// each block's banner and its field lines.
#include <gtest/gtest.h>

#include <string>

#include "convert/core/readers.h"
#include "fixtures/ge_older_fixtures.h"
#include "older_test.h"
#include "util/message.h"

namespace {

using namespace fixtures;

// Checks that the older GE header readers print their block banners and field lines when the dump
// kind asks for them. SetUp saves the global Dump_Kind and switches it to KIND_TRACE1 with
// Trace_Mode 1 before any reader runs. TearDown puts the saved kind back before the base teardown.
// The single test reads a PACE, a CT 9800, a Signa 3 and a Sytec header from fixture bytes, then
// counts captured messages: each banner exactly once, plus a few chosen fields.
class GE_Older_Dump_Test : public GE_Older_Test {
 protected:
  void SetUp() override {
    GE_Older_Test::SetUp();
    saved_dump_ = Dump_Kind;
    Dump_Kind = KIND_TRACE1;
    Trace_Mode = 1;
  }
  void TearDown() override {
    Dump_Kind = saved_dump_;
    GE_Older_Test::TearDown();
  }
  uint32_t saved_dump_ = 0;
};

TEST_F(GE_Older_Dump_Test, BannersAndFieldLines) {
  Layout_Writer pace = GE_Pace_File(1, 2, 2, std::string(8, '\0'), false);
  pace.U8(7, 11).Text(kPaceImage + 618, "@DS");
  auto a = File(pace.bytes(), "pace.ge");
  ASSERT_EQ(GE_PACE_Read_Header(nullptr, a->get()), 1);

  GE_CT9800_File ct;
  Layout_Writer w = GE_CT9800_Write(ct);
  // The exam fields at 244, 246 and 248 hold 5, 17 and 1990 and come back below as the Exam Start
  // line "17 May 1990"; 1234 becomes the Exam Number.
  w.I16(kCT9800Exam + 6, 1234).I16(kCT9800Exam + 244, 5).I16(kCT9800Exam + 246, 17).I16(kCT9800Exam + 248, 1990);
  // The value 9 at this image offset is reported as an invalid File Type, which is checked further
  // down.
  w.I16(kCT9800Image + 434, 9);
  auto b = File(w.bytes(), "ct.ge");
  ASSERT_EQ(GE_CT9800_Read_Header(nullptr, b->get()), 1);

  auto c = File(GE_Signa3_File(4, "").bytes(), "signa3.ge");
  ASSERT_EQ(GE_SIGNA_3_Read_Header(nullptr, c->get()), 1);

  Layout_Writer sytec = GE_Sytec_File(2, 2, 16, "");
  sytec.I16(1124, 3).I16(2310, 2).I32(328, 0);
  auto d = File(sytec.bytes(), "sytec.ge");
  ASSERT_EQ(GE_Sytec_Read_Header(nullptr, d->get()), 1);

  const char* const kBanners[] = {
      "\x02\xF1------ ------ GE PACE Study header ------ ------",
      "\x02\xF1------ ------ GE PACE Image header ------ ------",
      "\x02\xF1------ ------ GE CT 9800 Global header ------ ------",
      "\x02\xF1------ ------ GE CT 9800 Exam header ------ ------",
      "\x02\xF1------ ------ GE Ct 9800 Image header ------ ------",
      "\xF1\x02----- GE Signa_3 Study header -----\xF0\x01",
      "\xF1\x02----- GE Signa_3 Serie header -----\xF0\x01",
      "\xF1\x02----- GE Signa_3 Image header -----\xF0\x01",
      "\x02\xF1------ ------ Header Sytec------ ------",
  };
  // Banners are matched with their markup bytes; the failure note shows them as plain text.
  for (const char* banner : kBanners) EXPECT_EQ(Count_Raw(banner), 1) << Plain_Text(banner);
  EXPECT_EQ(Count("Modality:                 CT CT9800"), 1) << Messages();
  EXPECT_EQ(Count("Dynamic Scan"), 1);
  EXPECT_EQ(Count_Raw("\x02" "Exam Number:          \x01" "1234"), 1);
  EXPECT_EQ(Count("Exam Start:           17 May 1990  00:00:00"), 1) << Messages();
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\xF0\x02 Invalid value for File Type (val=9)"), 1);
  EXPECT_EQ(Count("Orientation:         lateral"), 1);
  EXPECT_EQ(Count("San type:"), 1);
}

}  // namespace
