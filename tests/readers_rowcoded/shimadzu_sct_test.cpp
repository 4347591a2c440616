// Shimadzu SCT-5000 CT files: the header fields, the row decoder's runs and
// column bounds, and the image read from the bottom row up for matrices of
// any size, from files and from memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/rowcoded/shimadzu_sct.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/shimadzu_sct_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/date_time.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

// Every test here gets a fresh Temp_Dir for its files. Through Message_Capture it also gets the
// reader's captured messages, which Log(), Count and Count_Kind search.
class Shimadzu_SCT_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Header and image read of a file; the record stays in *out.
  int Read(const std::string& bytes, std::unique_ptr<Reader_Record>* out, bool image = true) {
    *out = std::make_unique<Reader_Record>(dir_.Add("image.sct", bytes), static_cast<int64_t>(bytes.size()));
    (*out)->get()->format = FORMAT_SHIMADZU_SCT;
    // A header failure returns -1, so it is never confused with the 0 of a failed image read. When
    // image is false, only the header is read, and 1 stands for its success.
    if (!Shimadzu_Read_Header(nullptr, (*out)->get())) return -1;
    return image ? Shimadzu_Read_Image(nullptr, (*out)->get()) : 1;
  }
  // Pixels are read as signed 16-bit values in row-major order, with rows ima->x wide. Row 0 is
  // the first row in memory, not the first row of the stream.
  static int16_t Pixel(const Image_Header* ima, int row, int column) {
    return reinterpret_cast<const int16_t*>(ima->data)[row * ima->x + column];
  }
};

// Row one starts at column 0 with 100. Word 0x0102 adds 1 (101) and then 2 (103). Row two starts
// at column 1 with 200. The -2000 fill in the other columns stays out of min/max.
TEST_F(Shimadzu_SCT_Test, FileOpensThroughTheProbeWithItsPixels) {
  const std::string bytes =
      ShimadzuSCTHeader(4).bytes() + ShimadzuSCTStream({{0x0000, 0x0064, 0x0102}, {0x0001, 0x00C8}});
  const std::string path = dir_.Add("probe.sct", bytes);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=75 x=4 y=4 z=1 t=1 pix_type=5 pix_store=16"), std::string::npos) << lines[0];
  // The fill value is left out of the range.
  EXPECT_NE(lines[0].find("min=100 max=200"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
}

TEST_F(Shimadzu_SCT_Test, RowsFillFromTheBottomOfASmallMatrix) {
  // A 256 matrix: the first row is image row 255, columns stop at 255.
  const std::string bytes = ShimadzuSCTHeader(256).bytes() + std::string("\x80\x80", 2) +
                            ShimadzuSCTStream({{0x00FE, 0x0010, 0x0180}, {0xFFFF}, {0x0000, 0x0007}});
  // The same bytes go in once as a file and once as a record built from the bytes alone, and both
  // must give the same pixels.
  for (bool stream : {false, true}) {
    std::unique_ptr<Reader_Record> r;
    if (stream) {
      r = std::make_unique<Reader_Record>(bytes);
      r->get()->format = FORMAT_SHIMADZU_SCT;
      ASSERT_EQ(Shimadzu_Read_Header(nullptr, r->get()), 1);
      ASSERT_EQ(Shimadzu_Read_Image(nullptr, r->get()), 1);
    } else {
      ASSERT_EQ(Read(bytes, &r), 1);
    }
    const Image_Header* i = r->get();
    ASSERT_EQ(i->x, 256);
    // The first stream row starts at column 254 with 16. High byte 0x01 gives 17 at column 255,
    // and low byte 0x80 ends the run, so column 253 keeps the fill.
    EXPECT_EQ(Pixel(i, 255, 254), 16);
    EXPECT_EQ(Pixel(i, 255, 255), 17);
    EXPECT_EQ(Pixel(i, 255, 253), -2000);
    EXPECT_EQ(Pixel(i, 254, 0), -2000);  // a row without pixels
    // The third stream row lands in image row 253, so each stream row moves one image row up from
    // the bottom.
    EXPECT_EQ(Pixel(i, 253, 0), 7);
    EXPECT_EQ(Pixel(i, 0, 0), -2000);  // unreached
  }
}

// In each word list, the first word is the start column and the next is an absolute value. Later
// words give a signed delta from the high byte, then one from the low byte, and a 0x80 byte ends
// the run. In the first case, 0x02FE gives 102 then 100, and 0x8000 stops, so 0x0010 is a new
// value, 16, at column 8.
TEST_F(Shimadzu_SCT_Test, RowDecoderRunsAndBounds) {
  struct Case {
    const char* name;
    int columns;
    std::vector<uint16_t> words;
    int result;
    std::vector<std::pair<int, int16_t>> pixels;  // column, value
    const char* trace;
  } cases[] = {
      {"a high 0x80 ends the run", 512, {0x0005, 0x0064, 0x02FE, 0x8000, 0x0010}, 1,
       {{4, -2000}, {5, 100}, {6, 102}, {7, 100}, {8, 16}, {9, -2000}}, nullptr},
      {"a low 0x80 ends the run", 512, {0x0000, 0x03E8, 0x0180}, 1, {{0, 1000}, {1, 1001}, {2, -2000}}, nullptr},
      {"the running value wraps", 512, {0x0000, 0x7FFF, 0x0100}, 1, {{0, 32767}, {1, -32768}}, nullptr},
      {"no pixels", 512, {0xFFFF, 0x0001}, 1, {{0, -2000}, {1, -2000}}, nullptr},
      {"a value at column 512", 512, {0x0200, 0x0001}, 0, {{511, -2000}}, "2 ERROR pos(=513) > 512 (line 7)"},
      {"a start beyond the row", 512, {0x0201}, 0, {}, "1 ERROR pos(=513) > 512 (line 7)"},
      {"a difference past a 256 row", 256, {0x00FF, 0x0001, 0x0101}, 0, {{255, 1}},
       "3 ERROR pos(=257) > 256 (line 7)"},
      {"a second difference past the row", 4, {0x0002, 0x0001, 0x0101}, 0, {{2, 1}, {3, 2}},
       "4 ERROR pos(=5) > 4 (line 7)"},
      {"a negative start", 512, {0xFFFE, 0x0001}, 0, {{0, -2000}}, "1 ERROR pos(=-2) < 0 (line 7)"},
  };
  // At this trace level the decoder's ERROR lines reach the captured log, where each one is
  // counted.
  Trace_Mode = 4;
  for (const Case& c : cases) {
    Log().clear();
    // Four guard slots past the row, all set to the -2000 fill, show any write beyond c.columns.
    // Columns the decoder skips also keep that fill.
    std::vector<int16_t> row(static_cast<size_t>(c.columns) + 4, -2000);
    EXPECT_EQ(SCT_Uncompress(nullptr, row.data(), c.words.data(), static_cast<int>(c.words.size()), 7, c.columns),
              c.result)
        << c.name;
    for (const auto& [column, value] : c.pixels) EXPECT_EQ(row[static_cast<size_t>(column)], value) << c.name;
    // Nothing is written past the row.
    for (size_t k = static_cast<size_t>(c.columns); k < row.size(); ++k) EXPECT_EQ(row[k], -2000) << c.name;
    if (c.trace) {
      EXPECT_EQ(Count(c.trace), 1) << c.name;
    }
  }
}

TEST_F(Shimadzu_SCT_Test, StreamEndsAndFailures) {
  struct Case {
    const char* name;
    std::string stream;
    int result;
    const char* message;
  } cases[] = {
      {"a stream without its closing marks", ShimadzuSCTStream({{0x0000, 0x0001}}, false), 0,
       "End of File while reading: (0 /vs/ 2)"},
      {"a stream cut inside a word", ShimadzuSCTStream({{0x0000, 0x0001}}, false) + "\x01", 0,
       "End of File while reading: (1 /vs/ 2)"},
      {"a row of 2 x words", ShimadzuSCTStream({{0, 1, 2, 3, 4, 5, 6, 7}}, false), 1,
       "--> WARNING (line 3) too long !"},
      {"more rows than the image holds", ShimadzuSCTStream({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}), 0,
       "more rows than the image holds"},
      {"a row that fails", ShimadzuSCTStream({{0x0004, 0x0001}}), 0, "--> ERROR in SCT_Uncompress() (line 3)"},
  };
  // This level captures the reader's warnings and errors for the cases below.
  Trace_Mode = 3;
  for (const Case& c : cases) {
    Log().clear();
    std::unique_ptr<Reader_Record> r;
    EXPECT_EQ(Read(ShimadzuSCTHeader(4).bytes() + c.stream, &r), c.result) << c.name;
    EXPECT_EQ(Count(c.message), 1) << c.name;
    // An image buffer is left only on success, so each failing case ends with data null.
    EXPECT_EQ(r->get()->data != nullptr, c.result == 1) << c.name;
  }
}

TEST_F(Shimadzu_SCT_Test, HeaderFillsTheRecord) {
  Layout_Writer h = ShimadzuSCTHeader(512);
  // The contrast flag and delay, and the saved window level and width, are set over the fixture's
  // defaults. The other expected values come from ShimadzuSCTHeader itself.
  h.I16(kSCT_Contrast, 1).I16(kSCT_ContrastMin, 7).I16(kSCT_ContrastSec, 30);
  h.I16(kSCT_WindowSaved, 1).I16(kSCT_WindowLevel, 40).I16(kSCT_WindowWidth, 350);
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(h.bytes(), &r, false), 1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->x, 512);
  EXPECT_EQ(i->y, 512);
  EXPECT_EQ(i->g2.compression, 1);
  EXPECT_EQ(i->g2.pix_sign, 1);
  EXPECT_EQ(i->g2.pix_fill, -2000);
  EXPECT_EQ(i->modality, MODALITY_CT);
  EXPECT_STREQ(i->g4.manufacturer, "Shimadzu");
  EXPECT_STREQ(i->g4.model, "Shimadzu SCT-5000");
  EXPECT_STREQ(i->g3.patient_ID, "ID-77");
  EXPECT_STREQ(i->g3.hospital_name, "GENERAL");
  EXPECT_GT(i->g3.patient_name.nb_part, 0);
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_EQ(i->g3.age_years, 61);
  EXPECT_EQ(i->g3.patient_entry, 0x10);
  EXPECT_EQ(i->g3.patient_position, 1);
  EXPECT_EQ(i->g1.axis_x_dir, AXIS_RIGHT);
  EXPECT_EQ(i->g1.axis_y_dir, AXIS_POSTERIOR);
  EXPECT_EQ(i->g1.org.x, 3.0f);
  EXPECT_EQ(i->g1.org.y, -4.0f);
  EXPECT_EQ(i->g1.org.z, -120.0f);
  EXPECT_EQ(i->g1.dim.x, 240.0f);
  EXPECT_EQ(i->g1.size.z, 5.0f);
  EXPECT_EQ(i->g1.study_num, 12u);
  EXPECT_EQ(i->g1.image_num, 4u);
  EXPECT_EQ(i->g4.scan_time, 2.0f);
  EXPECT_EQ(i->g4.kvp, 120.0f);
  EXPECT_EQ(i->g4.tube_current, 200.0f);
  EXPECT_EQ(i->g4.gantry_tilt, 7.0f);
  EXPECT_EQ(i->g4.exposure, 150.0f);
  EXPECT_EQ(i->g2.window_center, 40);
  EXPECT_EQ(i->g2.window_width, 350);
  EXPECT_EQ(i->ima_offset, 512);
  EXPECT_EQ(i->scan_type, SCAN_AXIAL);
  int year = 0, month = 0, day = 0;
  ASSERT_TRUE(Vald_Date_Get(&i->g1.image_date, &year, &month, &day));
  EXPECT_EQ(year * 10000 + month * 100 + day, 19940314);
  // 10:05:20 less 7 min 30 s, each part on its own.
  EXPECT_EQ(i->g4.contrast_flag, 1);
  EXPECT_EQ(i->g4.contrast_start.hour, 10);
  // The minutes give 5 - 7 = -2, seen as 254, and the seconds give 20 - 30 = -10. Nothing borrows
  // from the hour, which stays 10.
  EXPECT_EQ(i->g4.contrast_start.minute, 254);
  EXPECT_EQ(i->g4.contrast_start.second, -10.0f);
}

// Sex and age parse from "M/45" and from "45/F". "M45", without a slash, sets neither. The tube
// rating keeps its leading number, and "mAs" alone gives 0.
TEST_F(Shimadzu_SCT_Test, TextFieldCases) {
  struct Case {
    const char* sex_age;
    char sex;
    int age;
    const char* rating;
    float exposure;
  } cases[] = {
      {"M/45", 'M', 45, "150mAs", 150.0f},
      {"45/F", 'F', 45, "150", 150.0f},
      {"M45", 0, 0, "12.5mA", 12.5f},
      {"", 0, 0, "mAs", 0.0f},
  };
  for (const Case& c : cases) {
    Layout_Writer h = ShimadzuSCTHeader(4);
    h.Text(kSCT_SexAge, c.sex_age, 8).Text(kSCT_TubeRating, c.rating, 10);
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(h.bytes(), &r, false), 1);
    EXPECT_EQ(r->get()->g3.patient_sex, c.sex) << c.sex_age;
    EXPECT_EQ(r->get()->g3.age_years, c.age) << c.sex_age;
    EXPECT_EQ(r->get()->g4.exposure, c.exposure) << c.rating;
  }
}

// The cases pair an image-type code and a CR posture with the expected image offset, scan type and
// z. Only type -1 moves the image to 1536. Type -32768 leaves scan type 0 and z 0.
TEST_F(Shimadzu_SCT_Test, ImageTypesAndBadCodes) {
  struct Case {
    int16_t type, cr_posture;
    int offset, scan_type, z;
  } cases[] = {
      {-1, 0, 1536, 16, 1}, {0, 0, 512, 1, 1}, {-2, 1, 512, 18, 1}, {-1, 2, 1536, 20, 1},
      {2, 1, 512, 8, 1},    {4, 0, 512, 32, 1}, {-32768, 0, 512, 0, 0},
  };
  for (const Case& c : cases) {
    Layout_Writer h = ShimadzuSCTHeader(4);
    h.I16(kSCT_ImageType, c.type).I16(kSCT_CrPosture, c.cr_posture);
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(h.bytes(), &r, false), 1);
    EXPECT_EQ(r->get()->ima_offset, c.offset) << c.type;
    EXPECT_EQ(r->get()->scan_type, c.scan_type) << c.type;
    EXPECT_EQ(r->get()->z, c.z) << c.type;
  }
  // No code in the table above is out of range, so none draws a warning.
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);

  Layout_Writer h = ShimadzuSCTHeader(4);
  // Each out-of-range code draws one warning that names its field and value. The first is matched
  // in its raw form, with the bare warning prefix.
  h.I16(kSCT_ImageType, 9).I16(kSCT_Posture1, 3).I16(kSCT_Posture2, 0).I16(kSCT_Speed, 6);
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(h.bytes(), &r, false), 1);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Bad \"patient posture 1\": (val=3)"), 1);
  EXPECT_EQ(Count("Bad \"patient posture 2\": (val=0)"), 1);
  EXPECT_EQ(Count("Bad \"scan speed\": (val=6)"), 1);
  EXPECT_EQ(Count("Bad \"type of image\": (val=9)"), 1);
  // The bad posture codes leave patient_entry at 0, not the fixture's 0x10. The bad type leaves
  // the offset at 512.
  EXPECT_EQ(r->get()->g3.patient_entry, 0);
  EXPECT_EQ(r->get()->ima_offset, 512);
}

}  // namespace
