// MVL files of the Medison kind: Cartesian and angle-sampled volumes, the
// section values that change the record, the texts, codes that shift the
// sections far, and sizes too small to divide by.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/mvl_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using fixtures::Mvl_Medison_File;
using fixtures::Mvl_Medison_Sizes;
using fixtures::Mvl_Medison_Voxel_Offset;
using fixtures::WriteMvlMedison;

constexpr double kDegrees = 57.2957763671875;

class Mvl_Medison_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  int Read(const Mvl_Medison_File& f, std::unique_ptr<Reader_Record>* out) {
    const std::string bytes = WriteMvlMedison(f);
    const std::string path = dir_.Add("volume.mvl", bytes);
    out->reset(new Reader_Record(path, static_cast<int64_t>(bytes.size())));
    return MVL_Medison_Read_Header(nullptr, (*out)->get());
  }
  static Mvl_Medison_File Cartesian(int x, int y, int z) {
    Mvl_Medison_File f;
    Mvl_Medison_Sizes(f, x, y, z);
    f.voxels.resize(static_cast<size_t>(x * y * z));
    for (size_t i = 0; i < f.voxels.size(); ++i) f.voxels[i] = static_cast<char>(i);
    return f;
  }
  static Mvl_Medison_File Angles(int x, int y, int z) {
    Mvl_Medison_File f;
    f.code = 1;
    Mvl_Medison_Sizes(f, x, y, z);
    for (int i = 0; i < y; ++i) f.y_samples.push_back(-0.2 + 0.4 * i / (y - 1));
    for (int i = 0; i < z; ++i) f.z_samples.push_back(-0.5 + 1.0 * i / (z - 1));
    f.voxels.assign(static_cast<size_t>(x * y * z), 'v');
    return f;
  }
};

TEST_F(Mvl_Medison_Test, ACartesianVolume) {
  Mvl_Medison_File f = Cartesian(6, 5, 4);
  f.s0000[16] = 0.25;   // inc
  f.s2b60[2] = 40;      // abdominal constant
  f.s2b60[4] = -7.5;    // z offset
  f.texts[0] = "ST-1";
  f.texts[1] = "DOE^JOHN";
  f.texts[2] = "Fetal";
  f.texts[6] = "20240115 134501";
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 4);
  EXPECT_EQ((*r)->x, 6);  // value 59
  EXPECT_EQ((*r)->y, 5);  // value 60
  EXPECT_EQ((*r)->z, 4);
  EXPECT_EQ((*r)->g1.orient_h.y, 1.0f);
  EXPECT_EQ((*r)->g1.orient_v.z, -1.0f);
  EXPECT_EQ((*r)->g1.orient_mode, 0);
  EXPECT_EQ((*r)->flags & 0x33u, 0x33u);
  EXPECT_EQ((*r)->ima_offset, 24576 + 24);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.y, 0.25f);
  EXPECT_FLOAT_EQ((*r)->g1.us_radius, -40.0f);
  EXPECT_FLOAT_EQ((*r)->g1.org.x, -7.5f);
  EXPECT_STREQ((*r)->g1.study_ID, "ST-1");
  EXPECT_STREQ((*r)->g1.study_comment, "Fetal");
  EXPECT_STREQ((*r)->g3.patient_name.family, "DOE");
  // The date keeps the text for the check to parse by its template.
  EXPECT_EQ(std::string((*r)->g1.study_date.date_str).substr(0, 8), "20240115");
  EXPECT_STREQ((*r)->g1.study_date.date_template, "yyyymmdd");
  EXPECT_STREQ((*r)->g1.study_time.time_str, "134501");
  ASSERT_EQ((*r)->g4.us.nb_us_region, 1);
  EXPECT_EQ((*r)->g4.us.region[0].x1, 5);
  EXPECT_FLOAT_EQ((*r)->g4.us.region[0].delta_x, 0.025f);
}

TEST_F(Mvl_Medison_Test, AVolumeSampledInAngles) {
  Mvl_Medison_File f = Angles(6, 5, 4);
  f.s2b60[6] = 10;  // thickness over x - 1 = 5 steps
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 4);
  EXPECT_EQ((*r)->x, 6);  // value 60
  EXPECT_EQ((*r)->y, 5);  // value 59
  EXPECT_EQ((*r)->g1.orient_mode & 0x5648, 0x5648);
  EXPECT_EQ((*r)->flags & 0x30u, 0u);
  EXPECT_EQ((*r)->g1.orient_h.x, 1.0f);
  EXPECT_EQ((*r)->g1.orient_v.y, 1.0f);
  EXPECT_NEAR((*r)->g1.org.y, -0.2 * kDegrees, 1e-4);
  EXPECT_NEAR((*r)->g1.spacing.y, 0.1 * kDegrees, 1e-4);
  EXPECT_NEAR((*r)->g1.org.z, -0.5 * kDegrees, 1e-4);
  EXPECT_NEAR((*r)->g1.spacing.z, 1.0 / 3 * kDegrees, 1e-4);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 2.0f);
  EXPECT_EQ((*r)->ima_offset, Mvl_Medison_Voxel_Offset(f));
  EXPECT_EQ((*r)->ima_offset, 24576 + 8 + 8 * (5 + 4 + 3));
}

TEST_F(Mvl_Medison_Test, DefaultsAndClearedTexts) {
  // No "inc" and no thickness: the spacing stays 0.3977; an empty study ID
  // and description clear what the record held.
  Mvl_Medison_File f = Cartesian(4, 4, 2);
  std::unique_ptr<Reader_Record> r;
  const std::string bytes = WriteMvlMedison(f);
  r.reset(new Reader_Record(dir_.Add("v.mvl", bytes), static_cast<int64_t>(bytes.size())));
  (*r)->g1.study_ID = strdup("old");
  (*r)->g1.study_comment = strdup("old");
  ASSERT_EQ(MVL_Medison_Read_Header(nullptr, r->get()), 2);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 0.3977f);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.z, 0.3977f);
  EXPECT_EQ((*r)->g1.study_ID, nullptr);
  EXPECT_EQ((*r)->g1.study_comment, nullptr);
}

TEST_F(Mvl_Medison_Test, TheWholeRoad) {
  const Mvl_Medison_File f = Cartesian(8, 4, 3);
  const std::string path = dir_.Add("scan.vol", WriteMvlMedison(f));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("format=116 x=8 y=4 z=1 t=1"), std::string::npos) << lines[0];
  const std::string slice = f.voxels.substr(32, 32);
  EXPECT_NE(lines[1].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(slice.data()), slice.size())),
            std::string::npos)
      << lines[1];
}

TEST_F(Mvl_Medison_Test, LargeCodesShiftTheSectionsAndKeepTheirValues) {
  // Codes past 69 (and past 127, negative as a signed byte) put section
  // values beyond the fixed section sizes; they are still read where the
  // code puts them, and the texts lie where the recognition finds them.
  for (int code : {70, 130, 255}) {
    SCOPED_TRACE(code);
    Mvl_Medison_File f = Angles(4, 3, 3);
    f.code = static_cast<uint8_t>(code);
    Mvl_Medison_Sizes(f, 4, 3, 3);
    f.s0000[16] = 0.5;
    f.s2b60[4] = 3;
    f.texts[0] = "FAR";
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, &r), 3);
    EXPECT_EQ((*r)->x, 4);
    EXPECT_EQ((*r)->y, 3);
    EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 0.5f);
    EXPECT_FLOAT_EQ((*r)->g1.org.x, 3.0f);
    EXPECT_STREQ((*r)->g1.study_ID, "FAR");
    EXPECT_EQ((*r)->ima_offset, Mvl_Medison_Voxel_Offset(f));
    const std::string path = dir_.Add("far.vol", WriteMvlMedison(f));
    EXPECT_TRUE(Probe_File(path.c_str(), 0, nullptr));
  }
}

TEST_F(Mvl_Medison_Test, SizesTooSmallToDivideBy) {
  // One column: the thickness has no steps; one row and one slice: the
  // angles give origins only. Sizes a 16-bit field cannot hold count 0.
  Mvl_Medison_File f = Angles(1, 1, 1);
  f.y_samples = {0.1};
  f.z_samples = {0.2};
  f.s2b60[6] = 10;
  f.s0000[16] = 0.5;
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 0.5f);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.y, 0.5f);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.z, 0.5f);
  EXPECT_NEAR((*r)->g1.org.y, 0.1 * kDegrees, 1e-4);
  EXPECT_NEAR((*r)->g1.org.z, 0.2 * kDegrees, 1e-4);

  Mvl_Medison_File g = Cartesian(4, 4, 2);
  g.s0000[59] = 1e12;
  g.s0000[60] = -3;
  ASSERT_EQ(Read(g, &r), 2);
  EXPECT_EQ((*r)->x, 0);
  EXPECT_EQ((*r)->y, 0);
}

TEST_F(Mvl_Medison_Test, ShortFilesFail) {
  // Cut inside the texts: the section read reports the short read.
  const std::string bytes = WriteMvlMedison(Cartesian(4, 4, 2)).substr(0, 17500);
  Reader_Record r(bytes);
  EXPECT_EQ(MVL_Medison_Read_Header(nullptr, r.get()), 0);
  EXPECT_EQ(Count("End of File while reading: (68 /vs/ 447)"), 1);
  // Angles whose runs the file does not hold.
  Mvl_Medison_File f = Angles(4, 3, 3);
  Mvl_Medison_Sizes(f, 4, 30000, 30000);
  f.voxels.clear();
  std::unique_ptr<Reader_Record> s;
  EXPECT_EQ(Read(f, &s), 0);
  EXPECT_EQ(Count("End of File while reading"), 2);
}

}  // namespace
