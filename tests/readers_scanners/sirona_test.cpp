// Sirona volumes: numbers from the slice file's name, the projection and
// volume descriptions beside it and which of them wins, the IMAGE tag's
// quoted values, and the slices inflated by the image step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/sirona.h"
#include "fixtures/capture.h"
#include "fixtures/dental_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "readers_scanners/record_checks.h"
#include "util/path.h"

namespace {

using namespace fixtures;

// Values come out scaled and cut: kv 850 becomes a kvp of 8, ma 720 becomes a tube current of 7,
// and xrayduration 12500 becomes a scan time of 12.5. The takedate and taketime values fill both
// the study and the series date and time.
const char kImage[] = "takedate=\"2020-01-02\" taketime=\"10:11:12\" kv=\"850\" ma=\"720\" xrayduration=\"12500\"";

// The VolSize elements give x and y, and VolSizeZ gives the acquisition count of 11. The VoxelSize
// elements override the projection's 0.3. The Center elements give the origin, and CenterZ is
// shifted per slice.
const std::vector<std::pair<std::string, std::string>> kVolume = {
    {"Name", "Doe^John"},      {"VolSizeX", "4"},     {"VolSizeY", "3"},     {"VolSizeZ", "11"},
    {"VoxelSizeX", "0.25"},    {"VoxelSizeY", "0.2"}, {"VoxelSizeZ", "0.5"}, {"CenterX", "1.5"},
    {"CenterY", "-2.5"},       {"CenterZ", "100"}};

// Message_Capture collects the reader's messages so the tests can check them through Log, Count
// and Count_Raw.
class Sirona_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // 16-bit pixels 0, 1, 2 ... of an x by y slice.
  static std::string Pixels(int n) {
    std::string p;
    for (int i = 0; i < n; ++i) {
      const int16_t v = static_cast<int16_t>(i);
      // Appends the two bytes in the host's order, so the inflated pixels can be compared later
      // directly as int16_t.
      p.append(reinterpret_cast<const char*>(&v), 2);
    }
    return p;
  }
  // Runs the header reader over a file of the folder as the pipeline hands
  // it over (folder and name set).
  static int Header(Reader_Record& r, const std::string& path) {
    // The reader takes folder and name from the record rather than the full path, so both are
    // split out and copied into it here. The result is the reader's own: 1 for accepted and 0 for
    // refused.
    const Path_Parts parts = Path_Split(path.c_str());
    r->path = strdup(parts.folder.c_str());
    r->name = strdup(parts.name.c_str());
    return Sirona_Read_Header(nullptr, r.get());
  }
};

TEST_F(Sirona_Test, TheSliceTakesItsNumbersAndTheDescriptions) {
  // The name's numbers are counted from 0 and stored plus one: _0 gives series_num 1 and _5 gives
  // image_num 6. The projection P1_proj_0 and the volume P1_vol_0 share the P1 prefix and series
  // 0.
  const std::string slice = dir_.Add("P1_vol_0_5", Gzip(Pixels(12)));
  dir_.Add("P1_proj_0", SironaProjection({{"VoxelSizeZ", "0.3"}, {"VoxelSizeX", "0.3"}, {"ScanID", "scan 17"},
                                          {"TimeStamp", "20200102101112"}}));
  dir_.Add("P1_vol_0", Gzip(SironaVolumeText(kImage, kVolume, true)));
  // A file size of 0 is enough here, because only the header step runs.
  Reader_Record r(slice, 0);
  ASSERT_EQ(Header(r, slice), 1);
  EXPECT_EQ(r->g1.series_num, 1u);
  EXPECT_EQ(r->g1.image_num, 6u);
  EXPECT_EQ(r->x, 4);
  EXPECT_EQ(r->y, 3);
  EXPECT_EQ(r->g1.nb_images_acq, 11);
  // The volume's voxel sizes replace the projection's.
  EXPECT_FLOAT_EQ(r->g1.size.x, 0.25f);
  EXPECT_FLOAT_EQ(r->g1.size.y, 0.2f);
  EXPECT_FLOAT_EQ(r->g1.size.z, 0.5f);
  EXPECT_FLOAT_EQ(r->g1.org.x, 1.5f);
  EXPECT_FLOAT_EQ(r->g1.org.y, -2.5f);
  // Worked: org.z = CenterZ - (VolSizeZ / 2, integer) * VoxelSizeZ + image_num * VoxelSizeZ. Here
  // that is 100 - 5 * 0.5 + 6 * 0.5 = 100.5.
  EXPECT_FLOAT_EQ(r->g1.org.z, 100.0f - 5 * 0.5f + 6 * 0.5f);
  EXPECT_FLOAT_EQ(r->g4.kvp, 8.0f);  // hundredths, cut to an integer
  EXPECT_FLOAT_EQ(r->g4.tube_current, 7.0f);
  EXPECT_FLOAT_EQ(r->g4.scan_time, 12.5f);
  EXPECT_STREQ(r->g1.study_ID, "scan 17");
  char pn[64];
  EXPECT_STREQ(Vald_Name_To_PN(&r->g3.patient_name, pn, sizeof pn), "Doe^John");
  EXPECT_EQ(Date_Of(r->g1.study_date), 20200102);
  EXPECT_EQ(Time_Of(r->g1.study_time), 101112.0);
  EXPECT_EQ(Date_Of(r->g1.series_date), 20200102);
  EXPECT_EQ(Time_Of(r->g1.series_time), 101112.0);
  EXPECT_EQ(r->flags & 0x37u, 0x37u);
  EXPECT_FLOAT_EQ(r->g2.pix_offset, -1024.0f);
  EXPECT_STREQ(r->g4.manufacturer, "Sirona");
}

// A volume description without CenterZ places its slices from a centre of 0:
// with four slices of 0.5 the first two lie at -0.5 and 0.
TEST_F(Sirona_Test, SlicesOfAVolumeWithoutCenterZLieApart) {
  // No projection file lies beside this volume, so every value comes from the volume description
  // alone.
  dir_.Add("P1_vol_0", Gzip(SironaVolumeText(kImage, {{"VolSizeX", "2"}, {"VolSizeY", "2"}, {"VolSizeZ", "4"},
                                                      {"VoxelSizeZ", "0.5"}})));
  // From the same formula with a centre of 0: slice 0 gives 0 - 2 * 0.5 + 1 * 0.5 = -0.5, and
  // slice 1 gives 0.
  const float want[] = {-0.5f, 0.0f};
  for (int n = 0; n < 2; ++n) {
    const std::string slice = dir_.Add("P1_vol_0_" + std::to_string(n), Gzip(Pixels(4)));
    Reader_Record r(slice, 0);
    ASSERT_EQ(Header(r, slice), 1);
    EXPECT_EQ(r->g1.image_num, static_cast<uint32_t>(n + 1));
    EXPECT_FLOAT_EQ(r->g1.org.z, want[n]) << slice;
  }
}

// Each row builds its own folder, so the files of one row cannot leak into the next. The series
// and image numbers come only from the name A_vol_2_0, giving 3 and 1.
TEST_F(Sirona_Test, DescriptionsThatAreNotApplied) {
  struct Row {
    const char* what;
    std::string proj;
    std::string image;
    std::vector<std::pair<std::string, std::string>> elements;
    float size_x, kvp;
    const char* study_ID;
  };
  // In the first row kv is not found, so kvp stays 0. In the second row no projection value
  // applies: the x size stays UNDEFINED_VALUE and the study ID stays null. In the third row the
  // volume has no VoxelSizeX, so the projection's 0.3 and ScanID survive.
  const Row rows[] = {
      {"a '/' inside an attribute hides the attributes after it",
       SironaProjection({{"VoxelSizeX", "0.3"}}), "path=\"C:/data\" kv=\"850\"", {{"VolSizeX", "4"}}, 0.3f, 0, nullptr},
      {"a projection without the byte-order mark is not applied",
       SironaProjection({{"VoxelSizeX", "0.3"}, {"ScanID", "s"}}, false), kImage, {{"VolSizeX", "4"}}, UNDEFINED_VALUE, 8,
       nullptr},
      {"an element the volume lacks keeps the projection's value",
       SironaProjection({{"VoxelSizeX", "0.3"}, {"ScanID", "s"}}), kImage, {{"VoxelSizeY", "0.2"}}, 0.3f, 8, "s"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Temp_Dir dir;
    const std::string slice = dir.Add("A_vol_2_0", Gzip(Pixels(4)));
    dir.Add("A_proj_2", row.proj);
    dir.Add("A_vol_2", Gzip(SironaVolumeText(row.image, row.elements)));
    Reader_Record r(slice, 0);
    ASSERT_EQ(Header(r, slice), 1);
    EXPECT_EQ(r->g1.series_num, 3u);
    EXPECT_EQ(r->g1.image_num, 1u);
    EXPECT_FLOAT_EQ(r->g1.size.x, row.size_x);
    EXPECT_FLOAT_EQ(r->g4.kvp, row.kvp);
    if (row.study_ID)
      EXPECT_STREQ(r->g1.study_ID, row.study_ID);
    else
      EXPECT_EQ(r->g1.study_ID, nullptr);
  }
}

// P1_vol_0 lacks the slice number, and P1_volume_0_5 lacks the _vol_ part. Both return 0 and log
// no message.
TEST_F(Sirona_Test, NamesWithoutTheSlicePatternAreRefusedSilently) {
  for (const char* name : {"P1_vol_0", "P1_volume_0_5"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_.Add(name, Gzip("x"));
    Reader_Record r(path, 0);
    EXPECT_EQ(Header(r, path), 0);
  }
  EXPECT_TRUE(Log().empty());
}

// Sirona_XML_Value takes the text between the first two quotes that follow the key. An unclosed
// quote runs to the end of the text. A missing quote, an empty tail after the quote, or an absent
// key each give null.
TEST_F(Sirona_Test, QuotedValues) {
  const std::string long_value = "k=\"" + std::string(1100, 'v') + "\"";
  struct Row {
    const char* text;
    const char* key;
    const char* value;  // none: no value
  } const rows[] = {
      {"a kv=\"70\" b=\"1\"", "kv=", "70"},
      {"a kv=70 b=\"1\"", "kv=", "1"},  // the first quote after the key
      {"kv=\"open", "kv=", "open"},
      {"kv=\"", "kv=", nullptr},
      {"kv=70", "kv=", nullptr},
      {"ma=\"1\"", "kv=", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const char* v = Sirona_XML_Value(row.text, row.key);
    if (row.value)
      EXPECT_STREQ(v, row.value);
    else
      EXPECT_EQ(v, nullptr);
  }
  // A longer value is cut to 1023 characters.
  EXPECT_EQ(strlen(Sirona_XML_Value(long_value.c_str(), "k=")), 1023u);
}

// The volume makes each slice 4 x 3, so the reader expects 12 pixels. A short slice is filled out
// with zeros, and a stream that does not inflate yields no data and one message.
TEST_F(Sirona_Test, SlicesInflateIntoThePixels) {
  dir_.Add("S_vol_1", Gzip(SironaVolumeText(kImage, kVolume)));
  struct Row {
    const char* name;
    std::string bytes;
    int result;
    size_t nonzero;  // leading pixels holding their values
  } const rows[] = {
      {"S_vol_1_0", Gzip(Pixels(12)), 1, 12},
      {"S_vol_1_1", Gzip(Pixels(5)), 1, 5},  // padded with zeros
      {"S_vol_1_2", std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03\xFF", 11), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The log is cleared per row, so Count only sees this row's message.
    Log().clear();
    const std::string path = dir_.Add(row.name, row.bytes);
    Reader_Record r(path, static_cast<int64_t>(row.bytes.size()));
    ASSERT_EQ(Header(r, path), 1);
    ASSERT_EQ(Sirona_Read_Image(nullptr, r.get()), row.result);
    if (!row.result) {
      EXPECT_EQ(r->data, nullptr);
      EXPECT_EQ(Count("Sirona slice does not inflate"), 1);
      continue;
    }
    ASSERT_NE(r->data, nullptr);
    const auto* p = reinterpret_cast<const int16_t*>(r->data);
    // All 12 pixels of the 4 x 3 slice are checked, including the zero padding.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(p[i], i < row.nonzero ? static_cast<int16_t>(i) : 0) << i;
  }
}

// Format 0 leaves the format to recognition, which chooses format 78. The 256 pixels run from 0 to
// 255 across the 16 x 16 slice, giving min 0 and max 255. The patient name comes from the volume
// description.
TEST_F(Sirona_Test, TheWholeRoad) {
  // Recognition needs 80 bytes of slice file at least.
  dir_.Add("P1_vol_0", Gzip(SironaVolumeText(kImage, {{"Name", "Doe^John"}, {"VolSizeX", "16"}, {"VolSizeY", "16"}})));
  const std::string slice = dir_.Add("P1_vol_0_5", Gzip(Pixels(256)));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(slice.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=78 x=16 y=16 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=0 max=255"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("patient=Doe^John modality=CT"), std::string::npos) << lines[0];
}

}  // namespace
