// SOMATOM PLUS 4 raw CT files: the whole road, the short-file failure, the
// header fields, the orientation letters and scan type, the study
// identifier from the file name, and texts without an end in the header.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/siemens_fixtures.h"
#include "fixtures/temp_dir.h"
#include "readers_siemens/probe_one.h"

namespace {

using namespace fixtures;

class Somatom_Plus_4_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Gives the record a file name, because the study ID is taken from it, and runs the second-stage
  // decoder on an exactly sized 8192-byte copy. The default name "100-1" yields study "100".
  static void Decode(const std::string& header, Reader_Record& r, const char* name = "100-1") {
    r->name = strdup(name);
    // Exactly the header's bytes, so that a read past them shows.
    const std::vector<uint8_t> bytes(header.begin(), header.end());
    ASSERT_EQ(bytes.size(), 8192u);
    ASSERT_EQ(Siemens_SomatomPlus4_Read_Header_2(nullptr, bytes.data(), r.get()), 1);
  }
};

// Not forced: format 0 must still recognise the file as format 53. Each pixel is bytes 04 00,
// which read big-endian as 1024, and the pixels start right after the 8192-byte header.
TEST_F(Somatom_Plus_4_Test, AFileReadsThroughTheWholeRoad) {
  Somatom_Plus_4_Header f;
  f.columns = 64;
  f.rows = 32;
  std::string bytes = WriteSomatomPlus4(f).bytes();
  for (int i = 0; i < 64 * 32; ++i) bytes += std::string("\x04\x00", 2);
  const std::string path = dir_.Add("12A34-007.ct", bytes);
  const std::string line = Probe_One(path, 0);
  EXPECT_NE(line.find("format=53 x=64 y=32 z=1 t=1 pix_type=4 pix_store=16"), std::string::npos) << line;
  EXPECT_NE(line.find("min=1024 max=1024"), std::string::npos) << line;  // big-endian 04 00
  EXPECT_NE(line.find("modality=CT"), std::string::npos) << line;

  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->ima_offset, 8192);
  // The name "12A34-007" gives "1234": the digits before the dash are kept and the letter is
  // dropped.
  EXPECT_STREQ(list[0]->g1.study_ID, "1234");
  Vald_Image_Header_Free_List(nullptr, list);
}

// A 5000-byte file cannot hold the 8192-byte header. The read fails and logs both sizes and the
// path.
TEST_F(Somatom_Plus_4_Test, AShortFileFailsWithTheEndOfFileText) {
  std::string bytes = WriteSomatomPlus4(Somatom_Plus_4_Header{}).bytes();
  bytes.resize(5000);
  const std::string path = dir_.Add("short.ct", bytes);
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0), nullptr);
  EXPECT_EQ(Count("End of File while reading: (5000 /vs/ 8192) (" + path + ")"), 1);
}

TEST_F(Somatom_Plus_4_Test, HeaderFieldsFillTheRecord) {
  Reader_Record r;
  Decode(WriteSomatomPlus4(Somatom_Plus_4_Header{}).bytes(), r);
  const Image_Header* i = r.get();
  EXPECT_STREQ(i->g3.hospital_name, "CITY HOSPITAL");
  EXPECT_STREQ(i->g1.study_comment, "ABDOMEN");
  EXPECT_STREQ(i->g4.model, "SOMATOM PLUS 4");
  EXPECT_STREQ(i->g1.image_date.date_str, "19980704");
  EXPECT_STREQ(i->g1.image_date.date_template, "yyyymmdd");
  EXPECT_STREQ(i->g1.image_time.time_str, "123456");
  EXPECT_EQ(i->g3.patient_name.nb_part, 2);
  EXPECT_STREQ(i->g3.patient_ID, "ABC");
  // The series comment stays null because it holds only blanks. The origin z and the table
  // position both take 1200.5.
  EXPECT_EQ(i->g1.series_comment, nullptr);  // blanks only
  EXPECT_STREQ(i->g4.anatomical_location, "LIVER");
  EXPECT_EQ(i->g1.size.z, 8.0f);
  EXPECT_EQ(i->g4.gantry_tilt, -15.0f);
  EXPECT_EQ(i->g1.series_num, 4u);
  EXPECT_EQ(i->g1.image_num, 17u);
  EXPECT_EQ(i->g1.org.x, -250.0f);
  EXPECT_EQ(i->g1.org.y, -240.0f);
  EXPECT_EQ(i->g1.org.z, 1200.5f);
  EXPECT_EQ(i->g4.table_position, 1200.5f);
  EXPECT_EQ(i->g1.dim.x, 500.0f);
  EXPECT_EQ(i->g1.dim.y, 480.0f);
  EXPECT_EQ(i->x, 512);
  EXPECT_EQ(i->g2.pix_size, 12);
  EXPECT_EQ(i->g2.pix_offset, -1024.0f);
  EXPECT_STREQ(i->g1.study_ID, "100");
}

// Top letter: P gives a y axis of 1, A gives 5 and R gives 6. Left letter: L gives an x axis of 3,
// H gives 4 and F gives 2. L/P stays axial, H/A is a sagittal scout and F/R is a coronal scout. An
// unknown top letter (Z) leaves the y axis at 0, keeps the scan axial and leaves the orientation
// flag clear.
TEST_F(Somatom_Plus_4_Test, OrientationLettersGiveAxesAndScanType) {
  const struct {
    const char* top;   // at 5152: y axis
    const char* left;  // at 5156: x axis
    uint8_t axis_x, axis_y;
    uint16_t scan_type;
  } rows[] = {
      {"L", "P", 3, 1, SCAN_AXIAL},
      {"H", "A", 4, 5, SCAN_SCOUT | SCAN_SAGITTAL},
      {"F", "R", 2, 6, SCAN_SCOUT | SCAN_CORONAL},
      {"Z", "R", 2, 0, SCAN_AXIAL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.top) + row.left);
    Somatom_Plus_4_Header f;
    f.top = row.top;
    f.left = row.left;
    Reader_Record r;
    Decode(WriteSomatomPlus4(f).bytes(), r);
    EXPECT_EQ(r->g1.axis_x_dir, row.axis_x);
    EXPECT_EQ(r->g1.axis_y_dir, row.axis_y);
    EXPECT_EQ(r->scan_type, row.scan_type);
    EXPECT_EQ(r->flags & IMA_ORIENTATION_KNOWN, row.axis_x && row.axis_y ? IMA_ORIENTATION_KNOWN : 0u);
  }
}

// A name with no digits before the dash ("X-12") clears a preset study ID to null instead of
// keeping it. A 100-digit name is cut to 79 characters.
TEST_F(Somatom_Plus_4_Test, StudyIdentifierColumnsAndUnendedTexts) {
  const std::string digits(100, '3');
  const struct {
    const char* name;
    const char* study;  // null: none
  } names[] = {{"12A34-007", "1234"}, {"X-12", nullptr}, {"5", "5"}};
  for (const auto& row : names) {
    Reader_Record r;
    r->g1.study_ID = strdup("OLD");
    Decode(WriteSomatomPlus4(Somatom_Plus_4_Header{}).bytes(), r, row.name);
    if (row.study)
      EXPECT_STREQ(r->g1.study_ID, row.study) << row.name;
    else
      EXPECT_EQ(r->g1.study_ID, nullptr) << row.name;
  }
  Reader_Record long_name;
  Decode(WriteSomatomPlus4(Somatom_Plus_4_Header{}).bytes(), long_name, digits.c_str());
  EXPECT_EQ(std::string(long_name->g1.study_ID), digits.substr(0, 79));

  Somatom_Plus_4_Header f;
  // A column count of 70000 comes back as x = 4464, which is 70000 - 65536, the low 16 bits.
  f.columns = 70000;
  Layout_Writer w = WriteSomatomPlus4(f);
  // The anatomy text runs to the end of the header without a NUL byte.
  w.Text(5424, std::string(8192 - 5424, 'A'));
  ASSERT_EQ(w.size(), 8192u);
  Reader_Record r;
  Decode(w.bytes(), r);
  EXPECT_EQ(r->x, 4464);
  ASSERT_NE(r->g4.anatomical_location, nullptr);
  // An anatomy text that fills the rest of the header without a NUL byte is kept as 2047
  // characters.
  EXPECT_EQ(strlen(r->g4.anatomical_location), 2047u);
}

}  // namespace
