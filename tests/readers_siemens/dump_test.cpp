// The header dumps of the Siemens raw readers: written at the dump kind when
// one is set (a bold banner, labels in black and values in blue), nothing
// while it is 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/readers.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/siemens_fixtures.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Siemens_Dump_Test : public Message_Capture {
 protected:
  void TearDown() override {
    Dump_Kind = 0;
    Message_Capture::TearDown();
  }
};

TEST_F(Siemens_Dump_Test, EachDecoderDumpsItsHeaderOnlyWhenAsked) {
  Numaris_2_Header n2;
  n2.model = "MAGNETOM";
  std::string numaris_2 = WriteNumaris2(n2).bytes();
  // A title with a markup sequence: "[7m" becomes one white code.
  const std::string title = "AB[7mCD";
  numaris_2.replace(Numaris2Start(n2.image_text, 512) + 2, title.size(), title);
  const struct {
    const char* banner;
    int (*decode)(HWND, const uint8_t*, Image_Header*);
    std::string header;
    const char* line;  // the plain text of one field's line
  } rows[] = {
      {"------ SIEMENS SOMATOM PLUS Raw ------", Siemens_SomatomPlus_Read_Header_2,
       WriteSomatomPlus(Somatom_Plus_Header{}).bytes(), "Tube Voltage:        120 kV"},
      {"------ SIEMENS NUMARIS-2 Raw ------", Siemens_NUMARIS_2_Read_Header_2, numaris_2,
       "measur mode:         100 SE (Spin Echo)"},
      {"------ SIEMENS NUMARIS-1 Raw ------", Siemens_NUMARIS_1_Read_Header_2,
       WriteNumaris1(Numaris_1_Header{}).bytes(), "image matrix:        128 128"},
      {"------ SIEMENS VISION Raw ------", Siemens_Vision_Read_Header_2, WriteVision(Vision_Header{}).bytes(),
       "Scanner Model:       MAGNETOM VISION"},
      {"------ SIEMENS SOMATOM PLUS 4 raw ------", Siemens_SomatomPlus4_Read_Header_2,
       WriteSomatomPlus4(Somatom_Plus_4_Header{}).bytes(), "Nb colums:           512"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.banner);
    const std::vector<uint8_t> header(row.header.begin(), row.header.end());
    for (uint32_t kind : {0u, static_cast<uint32_t>(KIND_REPORT)}) {
      Log().clear();
      Dump_Kind = kind;
      Reader_Record r;
      r->x = r->y = 256;
      ASSERT_EQ(row.decode(nullptr, header.data(), r.get()), 1);
      EXPECT_EQ(Count_Raw(std::string(MK_BOLD) + row.banner), kind ? 1 : 0);
      EXPECT_EQ(Count(row.line), kind ? 1 : 0);
    }
  }
  // The field lines: label in black, value in blue; unnamed words show "?" and their offset.
  EXPECT_EQ(Count_Raw(MK_BLACK " Nb colums:           " MK_BLUE "512"), 1);
  Log().clear();
  Dump_Kind = KIND_REPORT;
  Reader_Record r;
  const std::vector<uint8_t> plus(rows[0].header.begin(), rows[0].header.end());
  Siemens_SomatomPlus_Read_Header_2(nullptr, plus.data(), r.get());
  EXPECT_EQ(Count("? (0x564):"), 1);
  EXPECT_EQ(Count("Image Number:        7"), 1);
  Log().clear();
  const std::vector<uint8_t> n2_bytes(numaris_2.begin(), numaris_2.end());
  Siemens_NUMARIS_2_Read_Header_2(nullptr, n2_bytes.data(), r.get());
  int titles = 0;
  for (const auto& m : Log()) titles += m.text.find("AB\x03" "CD") != std::string::npos;
  EXPECT_EQ(titles, 1);
}

}  // namespace
