// VISION and SOMATOM AR files: pixels at the end of the file, the matrix
// from the field of view, CT or MR by the model, the annotation texts of CT
// images, age, study number from the file name and the header fields.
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

class Vision_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // A 140,288-byte file: the header, a gap, then 256 x 256 big-endian
  // pixels of 0x0102.
  std::string File(const Vision_Header& f, const char* name = "1234-5-6.ima") {
    // The 6144-byte header is zero-padded to 9216 = 140288 - 131072. The 131072 bytes of 256 x 256
    // two-byte pixels then end the file exactly.
    std::string bytes = WriteVision(f).bytes();
    bytes.resize(140288 - 131072, '\0');
    for (int i = 0; i < 256 * 256; ++i) bytes += std::string("\x01\x02", 2);
    return dir_.Add(name, bytes);
  }
  // The decoder on a record that has a file name.
  static void Decode(const Vision_Header& f, Reader_Record& r, const char* name = "4711-2") {
    r->name = strdup(name);
    const std::string header = WriteVision(f).bytes();
    const std::vector<uint8_t> bytes(header.begin(), header.end());
    // A VISION header is 6144 bytes.
    ASSERT_EQ(bytes.size(), 6144u);
    ASSERT_EQ(Siemens_Vision_Read_Header_2(nullptr, bytes.data(), r.get()), 1);
  }
};

// The model picks the format and modality: "MAGNETOM VISION" gives 57 and MR, while "SOMATOM AR.T"
// gives 54 and CT. Pixels 01 02 read big-endian as 258 with pix_swap 1, starting at 9216.
TEST_F(Vision_Test, PixelsEndTheFileAndTheModelDecidesTheModality) {
  const struct {
    const char* model;
    int format;
    const char* modality;
  } rows[] = {{"MAGNETOM VISION", 57, "modality=MR"}, {"SOMATOM AR.T", 54, "modality=CT"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.model);
    Vision_Header f;
    f.model = row.model;
    const std::string path = File(f);
    const std::string line = Probe_One(path, 0);
    EXPECT_NE(line.find("format=" + std::to_string(row.format) + " x=256 y=256 z=1 t=1 pix_type=4 pix_store=16"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("min=258 max=258"), std::string::npos) << line;  // big-endian 01 02
    EXPECT_NE(line.find(row.modality), std::string::npos) << line;
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0]->ima_offset, 9216);
    EXPECT_EQ(list[0]->g2.pix_swap, 1);
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

// In an MR image the kV annotation is ignored and kvp stays 0. The name "4711-2" gives study
// "4711". The dates and time are checked through the library's own getters, not through their
// stored strings.
TEST_F(Vision_Test, AnMrHeaderFillsTheRecord) {
  Vision_Header f;
  f.annotations = {"kV 120", "TR 600"};
  Reader_Record r;
  Decode(f, r);
  const Image_Header* i = r.get();
  EXPECT_EQ(i->modality, MODALITY_MR);
  EXPECT_STREQ(i->g4.model, "MAGNETOM VISION");
  EXPECT_STREQ(i->g3.hospital_name, "CITY HOSPITAL");
  EXPECT_EQ(i->g3.patient_name.nb_part, 2);
  EXPECT_STREQ(i->g3.patient_ID, "V-9");
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_EQ(i->g3.age_years, 45);
  EXPECT_STREQ(i->g3.comments[0], "tse5_99");
  EXPECT_STREQ(i->g1.study_ID, "4711");
  EXPECT_EQ(i->g1.image_num, 12u);
  EXPECT_EQ(i->g1.series_num, 3u);
  EXPECT_EQ(i->g4.mr.tr, 600.0f);
  EXPECT_EQ(i->g4.mr.te, 20.0f);
  EXPECT_FLOAT_EQ(i->g4.mr.frequency, 63.6f);
  EXPECT_EQ(i->g4.mr.field_strength, 1.5f);
  EXPECT_EQ(i->g4.mr.echo_number, 2);
  EXPECT_STREQ(i->g4.mr.receiving_coil, "CP_HEAD");
  EXPECT_STREQ(i->g4.mr.imaging_nucleus, "1H");
  EXPECT_EQ(i->g4.kvp, 0.0f);  // annotations count for CT only
  int y = 0, m = 0, d = 0, h = 0, min = 0;
  float s = 0;
  ASSERT_TRUE(Vald_Date_Get(&i->g1.study_date, &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 19960401);
  ASSERT_TRUE(Vald_Date_Get(&i->g1.acquisition_date, &y, &m, &d));
  EXPECT_EQ(d, 2);
  ASSERT_TRUE(Vald_Date_Get(&i->g3.birth_date, &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 19510506);
  ASSERT_TRUE(Vald_Time_Get(&i->g1.image_time, &h, &min, &s));
  EXPECT_EQ(h * 100 + min, 1516);
  EXPECT_EQ(s, 17.0f);
  EXPECT_EQ(i->g1.org.x, -120.0f);
  EXPECT_EQ(i->g1.org.y, 110.0f);
  EXPECT_EQ(i->g1.orient_v.y, -1.0f);
  EXPECT_EQ(i->g1.orient_n.z, 1.0f);
  EXPECT_EQ(i->g1.orient_mode, 2);
  EXPECT_EQ(i->g1.size.z, 4.0f);
  // The low three flag bits all become set once the header is decoded.
  EXPECT_EQ(i->flags & 0x7u, 0x7u);
  EXPECT_EQ(i->g2.pix_size, 12);
  EXPECT_EQ(i->g2.pix_high_bit, 11);
}

// CT annotations are scanned in order. A later "kV137" replaces "kV 120", while "", "k" and "W
// 400" change nothing. The unended last run starting "kV 99" is not taken, so kvp stays 137. MR
// fields stay empty.
TEST_F(Vision_Test, CtAnnotationsGiveCurrentVoltageAndTilt) {
  Vision_Header f;
  f.model = "SOMATOM PLUS";
  f.annotations = {"kV 120", "mA 150", "GT -7.5", "", "kV137", "k", "W 400"};
  std::string bytes = WriteVision(f).bytes();
  // A last run that reaches the end of the text area without a NUL byte.
  std::string run = "kV 99";
  run.resize(0x17FF - 0x1740, 'x');
  bytes.replace(0x1740, run.size(), run);
  Reader_Record r;
  r->name = strdup("CT-1");
  ASSERT_EQ(Siemens_Vision_Read_Header_2(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), r.get()), 1);
  EXPECT_EQ(r->modality, MODALITY_CT);
  EXPECT_EQ(r->g4.kvp, 137.0f);
  EXPECT_EQ(r->g4.tube_current, 150.0f);
  EXPECT_EQ(r->g4.gantry_tilt, -7.5f);
  EXPECT_EQ(r->g4.mr.tr, 0.0f);
  EXPECT_EQ(r->g4.mr.receiving_coil, nullptr);
  // "CT-1" has a letter before the dash, so no study ID is set.
  EXPECT_EQ(r->g1.study_ID, nullptr);  // a letter before the dash
}

// The study is the part before the dash, or the whole name without one. Any non-digit in it, or an
// empty part as in "-12", gives null, unlike SOMATOM PLUS 4, which drops letters. A 100-digit name
// is cut to 79 characters.
TEST_F(Vision_Test, StudyNumberAgeAndMatrixRules) {
  const std::string digits(100, '7');
  const struct {
    const char* name;
    const char* study;  // null: none
  } names[] = {{"12345-1", "12345"}, {"777", "777"}, {"12A45-1", nullptr}, {"-12", nullptr}};
  for (const auto& row : names) {
    Reader_Record r;
    Decode(Vision_Header{}, r, row.name);
    if (row.study)
      EXPECT_STREQ(r->g1.study_ID, row.study) << row.name;
    else
      EXPECT_EQ(r->g1.study_ID, nullptr) << row.name;
  }
  Reader_Record long_name;
  Decode(Vision_Header{}, long_name, digits.c_str());
  EXPECT_EQ(std::string(long_name->g1.study_ID), digits.substr(0, 79));

  const struct {
    const char* age;
    uint16_t years, months, days;
  } ages[] = {{"045Y", 45, 0, 0}, {" 3m", 0, 0, 0}, {"003m", 0, 3, 0}, {"010D", 0, 0, 10}, {"045X", 0, 0, 0}};
  for (const auto& row : ages) {
    Vision_Header f;
    f.age = row.age;
    Reader_Record r;
    Decode(f, r);
    EXPECT_EQ(r->g3.age_years, row.years) << row.age;
    EXPECT_EQ(r->g3.age_months, row.months) << row.age;
    EXPECT_EQ(r->g3.age_days, row.days) << row.age;
  }

  const struct {
    double fov, pixel;
    uint16_t x;
  } sizes[] = {{250.0, 0.9765625, 256}, {250.0, 0.0, 0}, {70000.0, 1.0, 4464}, {-256.0, 1.0, 65280}};
  for (const auto& row : sizes) {
    Vision_Header f;
    f.fov = row.fov;
    f.pixel = row.pixel;
    Reader_Record r;
    Decode(f, r);
    EXPECT_EQ(r->x, row.x) << row.fov << " / " << row.pixel;
  }
}

// A zero matrix is refused outright. A 512 matrix (250 / 0.48828125) still yields a header, but
// its 524288 pixel bytes exceed the 140288-byte file. So the offset is -1, the probe gives "", and
// an end-of-file message is logged.
TEST_F(Vision_Test, MatricesTheFileCannotHoldAreRefused) {
  Vision_Header f;
  f.pixel = 0.0;
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, File(f).c_str(), 0), nullptr);
  EXPECT_EQ(Count("ERROR: Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);

  // 512 x 512 pixels do not fit in the 140,288 bytes: the data offset
  // cannot be placed and the pixels are not read.
  f.pixel = 0.48828125;
  const std::string path = File(f);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->x, 512);
  EXPECT_EQ(list[0]->ima_offset, -1);
  Vald_Image_Header_Free_List(nullptr, list);
  EXPECT_EQ(Probe_One(path, 0), "");
  EXPECT_GE(Count("End of File while reading"), 1);
}

}  // namespace
