// Fonar studies: the record walk and its series grouping, pixel offsets with
// pilots, orientation from angles and edge labels, numbers from the file
// name, the patient and scan parsers, and broken or missing files.
#include "convert/readers/fonar/fonar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/fonar_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/date_time.h"
#include "util/md5.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

// The list a header read returns, freed with its owner.
struct List_Free {
  // Deleter for List_Guard: frees the null-terminated header list through the library instead of
  // delete[].
  void operator()(Image_Header** list) const { Vald_Image_Header_Free_List(nullptr, list); }
};
using List_Guard = std::unique_ptr<Image_Header*[], List_Free>;

// Counts headers up to the null terminator and gives 0 for an empty guard, so a test can assert a
// count even when the read failed.
size_t Records(const List_Guard& list) {
  size_t n = 0;
  while (list && list[n]) ++n;
  return n;
}

// Builds an image description with the given angles, 4 columns by 2 rows and tag "!IMG03" by
// default; other fields keep their Fonar_Image defaults. Images are grouped into series by their
// angles, so the tests choose angles to control the grouping.
Fonar_Image Image(int16_t a1, int16_t a2, uint16_t columns = 4, uint16_t rows = 2, const char* tag = "!IMG03") {
  Fonar_Image im;
  im.tag = tag;
  im.angle_1 = a1;
  im.angle_2 = a2;
  im.columns = columns;
  im.rows = rows;
  return im;
}

// Fixture: each test writes a header and its pixel file into a temporary folder and counts the
// captured messages.
class Fonar_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  void SetUp() override {
    Message_Capture::SetUp();
    // Clears the one-time multipart flag so each test sees the stream warning afresh.
    Fonar_Multipart_Done = 0;
  }

  // Writes the header "<name>.SI" and, unless `pixel_bytes` < 0, the pixel
  // file "<name>" beside it; reads the header through the pipeline.
  void Read(const std::string& header, List_Guard* out, const std::string& name = "812.7", int pixel_bytes = 4096) {
    // Add returns the written path; the pixel file is named like the header without ".SI" and
    // filled with zeros.
    const std::string path = dir_.Add(name + ".SI", header);
    // The default of 4096 bytes is the file_size the first test checks.
    if (pixel_bytes >= 0) dir_.Add(name, std::string(static_cast<size_t>(pixel_bytes), '\0'));
    // reset takes ownership, so the list is freed when *out is reset again or goes away.
    out->reset(Vald_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_FONAR));
  }
};

// A 60-byte "!IND01" record with the software version at offset 16 and an image tag at 50; on its
// own it still yields one default record.
std::string Identification() { return FonarTextRecord("!IND01", 60, {{16, "V4.2A"}, {50, "!IMG03"}}); }

TEST_F(Fonar_Test, ImagesGroupIntoSeriesByTheirAngles) {
  // The first two images share the angles (10,20) and form series 0 with z 2; the third differs in
  // its second angle, and a width of 8 starts series 1.
  Fonar_Image first = Image(10, 20), second = Image(10, 20), third = Image(10, 21, 8, 2);
  // Per-image positions fill org_vect; y is stored negated (7 gives -7, -8 gives 8), while x and z
  // are kept.
  first.pos[0] = 5, first.pos[1] = 7, first.pos[2] = 9;
  second.pos[0] = 6, second.pos[1] = -8, second.pos[2] = 10;
  first.fov_cm = 24, first.thickness = 4, first.te = 15, first.tr = 450;
  // If the second image's 99s reached s0, the fov and te checks below would fail.
  second.fov_cm = 99, second.te = 99;  // only the first image of a series counts
  List_Guard l;
  Read(Identification() + FonarImageRecord(first) + FonarImageRecord(second) + FonarImageRecord(third), &l);
  ASSERT_EQ(Records(l), 2u);
  const Image_Header& s0 = *l[0];
  const Image_Header& s1 = *l[1];
  EXPECT_EQ(s0.z, 2);
  EXPECT_EQ(s0.x, 4);
  EXPECT_EQ(s0.y, 2);
  EXPECT_EQ(s0.ima_offset, 0);
  // fov_cm 24 becomes a width of 240.
  EXPECT_FLOAT_EQ(s0.g1.dim.x, 240.0f);
  EXPECT_FLOAT_EQ(s0.g1.size.z, 4.0f);
  EXPECT_FLOAT_EQ(s0.g4.mr.te, 15.0f);
  EXPECT_FLOAT_EQ(s0.g4.mr.tr, 450.0f);
  ASSERT_NE(s0.g1.org_vect, nullptr);
  EXPECT_FLOAT_EQ(s0.g1.org_vect[0].x, 5.0f);
  EXPECT_FLOAT_EQ(s0.g1.org_vect[0].y, -7.0f);
  EXPECT_FLOAT_EQ(s0.g1.org_vect[1].y, 8.0f);
  EXPECT_FLOAT_EQ(s0.g1.org_vect[1].z, 10.0f);
  // Study and series numbers from the name "812.7"; the second series 100
  // above.
  EXPECT_EQ(s0.g1.study_num, 812u);
  EXPECT_EQ(s0.g1.series_num, 7u);
  // Series numbers rise by 100 per series after the first: 7, then 107.
  EXPECT_EQ(s1.g1.series_num, 107u);
  EXPECT_EQ(s1.z, 1);
  EXPECT_EQ(s1.x, 8);
  // Series 1 starts after series 0's pixels: 2 images × 4 × 2 pixels × 2 bytes = 32.
  EXPECT_EQ(s1.ima_offset, 2 * (2 * 4 * 2));
  EXPECT_EQ(s0.modality, MODALITY_MR);
  EXPECT_STREQ(s0.g4.manufacturer, "Fonar");
  EXPECT_STREQ(s0.g4.software_version, "V4.2A");
  // Every record points at the pixel file, the header's name without ".SI".
  EXPECT_EQ(std::string(s1.file_data), dir_ / "812.7");
  EXPECT_EQ(s0.file_size, 4096);
}

TEST_F(Fonar_Test, EverySeriesAfterTheFirstAddsARecord) {
  // One image, then two, then one: the image count never decides the growth.
  List_Guard l;
  // The angles give series 0, 1 and 2 with one, two and one images.
  Read(FonarImageRecord(Image(0, 0)) + FonarImageRecord(Image(0, 5)) + FonarImageRecord(Image(0, 5)) +
           FonarImageRecord(Image(0, 9)),
       &l);
  ASSERT_EQ(Records(l), 3u);
  EXPECT_EQ(l[0]->z, 1);
  EXPECT_EQ(l[1]->z, 2);
  EXPECT_EQ(l[2]->z, 1);
  // Offsets add up: series 0 holds one 16-byte image, so series 1 starts at 16, and its two images
  // end at 48.
  EXPECT_EQ(l[1]->ima_offset, 16);
  EXPECT_EQ(l[2]->ima_offset, 48);
  // The third series is 7 + 200.
  EXPECT_EQ(l[2]->g1.series_num, 207u);
}

TEST_F(Fonar_Test, APilotMovesTheEarlierSeriesBehindItsPixels) {
  Fonar_Image pilot = Image(45, 0, 8, 2, "!SCT03");
  pilot.pos[0] = 11;
  List_Guard l;
  // Series (0,0) has two images and (0,9) one, then comes an 8x2 "!SCT03" pilot, then a series at
  // (0,1).
  Read(FonarImageRecord(Image(0, 0)) + FonarImageRecord(Image(0, 0)) + FonarImageRecord(Image(0, 9)) +
           FonarImageRecord(pilot) + FonarImageRecord(Image(0, 1)),
       &l);
  ASSERT_EQ(Records(l), 4u);
  // One 8x2 pilot image of 2-byte samples is 32 bytes.
  const int pilot_bytes = 2 * 8 * 2;
  // The pilot's record is third but its pixels come first at offset 0, and both earlier series
  // shift by its size: series 0 moves to 32, series 1 from 32 to 64.
  EXPECT_EQ(l[2]->ima_offset, 0);
  EXPECT_EQ(l[0]->ima_offset, pilot_bytes);
  EXPECT_EQ(l[1]->ima_offset, 32 + pilot_bytes);
  EXPECT_TRUE(l[2]->scan_type & SCAN_SCOUT);
  EXPECT_FALSE(l[1]->scan_type & SCAN_SCOUT);
  // The pilot's first position value becomes its record's org.x.
  EXPECT_FLOAT_EQ(l[2]->g1.org.x, 11.0f);
  // The running offset restarts behind the pilot.
  EXPECT_EQ(l[3]->ima_offset, pilot_bytes);
}

TEST_F(Fonar_Test, ColumnsFollowTheRecordsByteOrder) {
  // The same bytes 00 01 at offset 50: little-endian in version 03, big in 02.
  for (const auto& [tag, columns, expected] : {std::tuple{"!IMG03", 256, 256}, std::tuple{"!IMG02", 1, 1}}) {
    const std::string record = FonarImageRecord(Image(0, 0, static_cast<uint16_t>(columns), 2, tag));
    // The two leading bytes come before the record body; the orientation test skips the same two
    // when it builds a Fonar_Record.
    ASSERT_EQ(record.substr(2 + 50, 2), std::string("\x00\x01", 2)) << tag;
    List_Guard l;
    // The name "345_00003" checks that '_' splits study and series like '.'.
    Read(record, &l, "345_00003");
    ASSERT_EQ(Records(l), 1u) << tag;
    EXPECT_EQ(l[0]->x, expected) << tag;
    EXPECT_EQ(l[0]->g1.study_num, 345u);
    EXPECT_EQ(l[0]->g1.series_num, 3u);
  }
}

TEST_F(Fonar_Test, SeriesNumberFromTheName) {
  const struct {
    const char* name;
    uint32_t study, series;
  } cases[] = {{"812.7", 812, 7}, {"345_00003", 345, 3}, {"12.0", 12, 1}, {"77", 77, 1}, {"9.-4", 9, 0xFFFFFFFCu}};
  for (const auto& c : cases) {
    List_Guard l;
    Read(Identification(), &l, c.name);
    ASSERT_EQ(Records(l), 1u) << c.name;
    EXPECT_EQ(l[0]->g1.study_num, c.study) << c.name;
    EXPECT_EQ(l[0]->g1.series_num, c.series) << c.name;
  }
}

TEST_F(Fonar_Test, OrientationFromAnglesAndLabels) {
  // 0.017453292 is π/180; M5, m5, M3 and m3 are the cosine and sine of 5° and 3°.
  const float M5 = std::cos(5 * 0.017453292f), m5 = std::sin(5 * 0.017453292f);
  const float M3 = std::cos(3 * 0.017453292f), m3 = std::sin(3 * 0.017453292f);
  // Each case gives the two angles, the top and left edge labels, and the expected vertical and
  // horizontal vectors; a1 = 95 yields terms in 5° and a1 = -93 terms in 3°.
  const struct {
    int16_t a1, a2;
    const char* top;
    const char* left;
    Vect v, h;
  } cases[] = {
      {95, -3, "AS", "RA", {0, M5, -m5, 0}, {M5, m5, 0, 0}},
      {0, 0, "AS", "RA", {0, 1, 0, 0}, {1, 0, 0, 0}},
      {-93, 0, "IP", "PL", {0, -m3, M3, 0}, {-m3, -M3, 0, 0}},
      {10, 30, "SA", "AL", {0, 0.5f, -0.8660254f, 0}, {-0.5f, 0.8660254f, 0, 0}},
      {0, 0, "AR", "LP", {0, 1, 0, 0}, {-1, 0, 0, 0}},  // "AR" on top: its first
                                                        // letter
      {0, 0, "SX", "AX", {0, 0, -1, 0}, {0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    Fonar_Image im = Image(c.a1, c.a2);
    im.top = c.top;
    im.left = c.left;
    const std::string bytes = FonarImageRecord(im);
    // The record body starts after the two leading bytes, so its length is 2 less.
    const Fonar_Record rec{reinterpret_cast<const uint8_t*>(bytes.data()) + 2, static_cast<int>(bytes.size()) - 2};
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    // The call returns 1 when both labels match a known row.
    EXPECT_EQ(Fonar_Orientation(nullptr, rec, ima, 0), 1) << c.top << c.left;
    for (const auto& [got, want] : {std::pair{ima->g1.orient_v, c.v}, std::pair{ima->g1.orient_h, c.h}}) {
      EXPECT_NEAR(got.x, want.x, 1e-6) << c.top << c.left;
      EXPECT_NEAR(got.y, want.y, 1e-6) << c.top << c.left;
      EXPECT_NEAR(got.z, want.z, 1e-6) << c.top << c.left;
    }
    // Success sets both low orientation flag bits.
    EXPECT_EQ(ima->flags & 3u, 3u);
    Vald_Image_Free_Header(nullptr, ima);
  }
  // A left label "SA" matches no row: the top vector is set, the flags are not.
  Fonar_Image im = Image(0, 0);
  // "SA" is a valid top label but no valid left label.
  im.left = "SA";
  const std::string bytes = FonarImageRecord(im);
  const Fonar_Record rec{reinterpret_cast<const uint8_t*>(bytes.data()) + 2, static_cast<int>(bytes.size()) - 2};
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  // The call returns 0: orient_v, already written from the top label, keeps its value, the flags
  // stay clear, and one warning names the label.
  EXPECT_EQ(Fonar_Orientation(nullptr, rec, ima, 0), 0);
  EXPECT_FLOAT_EQ(ima->g1.orient_v.y, 1.0f);
  EXPECT_EQ(ima->flags & 3u, 0u);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Unrecognized orientation (SA)"), 1);
  Vald_Image_Free_Header(nullptr, ima);
}

TEST_F(Fonar_Test, UnknownTagsAreSkippedWithAWarning) {
  List_Guard l;
  // The 20-byte "!XYZ05" record is skipped by its length, and the image after it is still read.
  Read(FonarTextRecord("!XYZ05", 20, {}) + FonarImageRecord(Image(0, 0, 6, 3)), &l);
  ASSERT_EQ(Records(l), 1u);
  EXPECT_EQ(l[0]->x, 6);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Unrecognized code: !XYZ05"), 1);
  EXPECT_EQ(Count_Raw("\t\tPlease contact Brantholme"), 1);
}

TEST_F(Fonar_Test, BadRecordLengthsEndTheWalk) {
  // Each bad record is placed between two good images; since the walk stops there, only the first
  // image is counted.
  const std::string image = FonarImageRecord(Image(0, 0, 6, 3));
  const struct {
    const char* what;
    std::string tail;
  } cases[] = {
      {"zero", FonarRawRecord(0, "!IMG03" + std::string(20, '\0'))},
      {"negative", FonarRawRecord(-40, "!IMG03" + std::string(20, '\0'))},
      {"shorter than a tag", FonarRawRecord(5, "!IMG03")},
      {"past the end", FonarRawRecord(400, "!IMG03" + std::string(100, '\0'))},
      {"one byte left", std::string(1, '\x01')},
  };
  for (const auto& c : cases) {
    // Clearing the log lets each case's single warning be counted alone.
    Log().clear();
    List_Guard l;
    Read(image + c.tail + image, &l);
    ASSERT_EQ(Records(l), 1u) << c.what;
    EXPECT_EQ(l[0]->z, 1) << c.what;  // the walk stopped at the bad record
    EXPECT_EQ(Count("WARNING: Invalid record length"), 1) << c.what;
  }
}

TEST_F(Fonar_Test, ShortRecordsKeepTheirFieldsInside) {
  // A patient record that ends inside the name, an image record that ends
  // before its resolution: nothing is read beyond either.
  Fonar_Image cut = Image(0, 0, 6, 3);
  // The columns field sits at offset 50 (see ColumnsFollowTheRecordsByteOrder), so a size of 50
  // ends the record before its resolution.
  cut.size = 50;
  List_Guard l;
  // A 60-byte patient record with the name at 14, and a 40-byte scan record with the date at 24.
  Read(FonarTextRecord("!PAT03", 60, {{14, "DOE JOHN"}}) + FonarTextRecord("!SCN02", 40, {{24, "12-JAN-98"}}) +
           FonarImageRecord(cut),
       &l);
  // The whole read fails once an image gives a 0x0 resolution.
  ASSERT_EQ(l, nullptr);  // the record gives no resolution
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:0"), 1);
  List_Guard ok;
  // The same patient record alone reads its name and leaves the ID unset.
  Read(FonarTextRecord("!PAT03", 60, {{14, "DOE JOHN"}}), &ok);
  ASSERT_EQ(Records(ok), 1u);
  EXPECT_STREQ(ok[0]->g3.patient_name.family, "DOE");
  EXPECT_EQ(ok[0]->g3.patient_ID, nullptr);
}

TEST_F(Fonar_Test, MissingPixelFileAndStreamInput) {
  List_Guard l;
  // -1 writes no pixel file, so the read must fail.
  Read(Identification(), &l, "812.7", -1);
  EXPECT_EQ(l, nullptr);
  const std::string pixels = dir_ / "812.7";
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " missing associated pixel data files \"" + pixels + "\""), 1);
  EXPECT_EQ(Count_Raw("\t\t" MK_BOLD "All files must be in the same directory"), 1);

  // A memory stream has no companion: refused, the warning written once.
  const std::string bytes = Identification();
  // Two reads from memory, to show the warning is written only once.
  for (int i = 0; i < 2; ++i) {
    List_Guard s;
    // A non-zero size tells the pipeline that the pointer is a buffer, not a path.
    s.reset(Vald_Image_Header_Read(nullptr, static_cast<int32_t>(bytes.size()), bytes.data(), FORMAT_FONAR));
    EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Multi-part file format!"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "in \"Native\" format, then converted"), 1);
}

TEST_F(Fonar_Test, HeaderWithoutExtensionIsItsOwnPixelFile) {
  const std::string header = Identification() + FonarImageRecord(Image(0, 0, 4, 2));
  // Without an extension the header file also serves as the pixel file, and the whole name 81207
  // is the study number.
  const std::string path = dir_.Add("81207", header);
  List_Guard l(Vald_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_FONAR));
  ASSERT_EQ(Records(l), 1u);
  EXPECT_EQ(std::string(l[0]->file_data), path);
  // The file size is the header's own length, since it is also the pixel file.
  EXPECT_EQ(l[0]->file_size, static_cast<int32_t>(header.size()));
  EXPECT_EQ(l[0]->g1.study_num, 81207u);
}

TEST_F(Fonar_Test, HeaderWithoutImagesGivesTheDefaults) {
  List_Guard l;
  // With no image records the single record has the default 256x256 resolution, z 1 and offset 0.
  Read(Identification() + FonarTextRecord("!PAT00", 240, {{14, "SMITH^ANNA"}, {54, "  A123"}}), &l);
  ASSERT_EQ(Records(l), 1u);
  EXPECT_EQ(l[0]->x, 256);
  EXPECT_EQ(l[0]->y, 256);
  EXPECT_EQ(l[0]->z, 1);
  EXPECT_EQ(l[0]->ima_offset, 0);
  // The leading blanks of "  A123" are trimmed.
  EXPECT_STREQ(l[0]->g3.patient_ID, "A123");
}

TEST_F(Fonar_Test, PatientRecordsFillEveryRecordWhileEmpty) {
  // Field offsets of a "!PAT00" record: name 14, ID 54, birth date 74, sex 86, comment 88,
  // physician 118, hospital 178, model 218.
  const std::string pat00 = FonarTextRecord("!PAT00", 240,
                                            {{14, "SMITH^ANNA"},
                                             {54, std::string(20, ' ')},
                                             {74, "12-JAN-98"},
                                             {86, "F"},
                                             {88, "  knee  "},
                                             {118, "JONES^BOB"},
                                             {178, "General"},
                                             {218, "Quad 12"}});
  // Read after two series exist: both records, and a later copy, carry it.
  List_Guard l;
  // The first patient record arrives after two series and a second patient record follows; the
  // first one's values reach all three records, the third series included, while the sex byte is
  // always taken and ends as the later "M".
  Read(FonarImageRecord(Image(0, 0)) + FonarImageRecord(Image(0, 1)) + pat00 +
           FonarTextRecord("!PAT00", 240, {{14, "OTHER^NAME"}, {86, "M"}, {178, "Other"}}) +
           FonarImageRecord(Image(0, 2)),
       &l);
  ASSERT_EQ(Records(l), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Image_Header& r = *l[i];
    EXPECT_STREQ(r.g3.patient_name.family, "SMITH") << i;
    EXPECT_STREQ(r.g3.physician_name.family, "JONES") << i;
    EXPECT_EQ(r.g3.patient_ID, nullptr) << i;  // twenty blanks
    EXPECT_EQ(r.g3.patient_sex, 'M') << i;     // the sex byte is always copied
    EXPECT_STREQ(r.g1.study_comment, "knee") << i;
    EXPECT_STREQ(r.g3.hospital_name, "General") << i;
    EXPECT_STREQ(r.g4.model, "Quad 12") << i;
    int y = 0, m = 0, d = 0;
    // "12-JAN-98" reads as 1998-01-12.
    ASSERT_TRUE(Vald_Date_Get(&r.g3.birth_date, &y, &m, &d)) << i;
    EXPECT_EQ(y * 10000 + m * 100 + d, 19980112) << i;
  }
}

TEST_F(Fonar_Test, ScanRecordsSetDatesTimesAndTheSeriesProtocol) {
  // Offsets in "!SCN02": date 24, time 34, pulse sequence 54, protocol 104, series comment 194,
  // coil 256.
  const auto scn02 = [](const char* protocol, const char* time) {
    return FonarTextRecord("!SCN02", 280,
                           {{24, "12-FEV-98"}, {34, time}, {54, "SE"}, {104, protocol}, {194, "axial"}, {256, "HEAD"}});
  };
  // One record only: no protocol is stored.
  List_Guard one;
  Read(FonarImageRecord(Image(0, 0)) + scn02("SE 500/20 TE 20", "02:30 PM"), &one);
  ASSERT_EQ(Records(one), 1u);
  // With a single series no protocol is stored in sequence_variant.
  EXPECT_EQ(one[0]->g4.mr.sequence_variant, nullptr);
  EXPECT_STREQ(one[0]->g4.mr.pulse_seq, "SE");
  EXPECT_STREQ(one[0]->g4.mr.receiving_coil, "HEAD");
  EXPECT_STREQ(one[0]->g1.series_comment, "axial");
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  float sec = 0;
  ASSERT_TRUE(Vald_Date_Get(&one[0]->g1.series_date, &y, &mo, &d));
  // "12-FEV-98" reads as 1998-02-12.
  EXPECT_EQ(y * 10000 + mo * 100 + d, 19980212);
  ASSERT_TRUE(Vald_Time_Get(&one[0]->g1.series_time, &h, &mi, &sec));
  // "02:30 PM" becomes 14:30.
  EXPECT_EQ(h * 100 + mi, 1430);

  // Three series: the protocol goes to the series being read, the third.
  List_Guard three;
  Read(FonarImageRecord(Image(0, 0)) + FonarImageRecord(Image(0, 1)) + FonarImageRecord(Image(0, 2)) +
           scn02("SE 500/20 TE 20", "12:10 AM"),
       &three);
  ASSERT_EQ(Records(three), 3u);
  EXPECT_EQ(three[1]->g4.mr.sequence_variant, nullptr);
  // Only the series being read, the third, gets the protocol, and it keeps "SE 500/20" without the
  // trailing " TE 20".
  EXPECT_STREQ(three[2]->g4.mr.sequence_variant, "SE 500/20");
  ASSERT_TRUE(Vald_Time_Get(&three[0]->g1.series_time, &h, &mi, &sec));
  // The first record also gets the time: "12:10 AM" becomes 00:10, so h * 100 + mi is 10.
  EXPECT_EQ(h * 100 + mi, 10);

  List_Guard v3;
  // "!SCN03" places its fields elsewhere: the date at 26 in month-day-year form, the time at 38,
  // the pulse sequence at 58.
  Read(FonarTextRecord("!SCN03", 290, {{26, "JAN-12-1998"}, {38, "12:10 PM"}, {58, "FSE"}}), &v3);
  ASSERT_EQ(Records(v3), 1u);
  ASSERT_TRUE(Vald_Date_Get(&v3[0]->g1.series_date, &y, &mo, &d));
  EXPECT_EQ(y * 10000 + mo * 100 + d, 19980112);
  ASSERT_TRUE(Vald_Time_Get(&v3[0]->g1.series_time, &h, &mi, &sec));
  EXPECT_EQ(h * 100 + mi, 1210);
  EXPECT_STREQ(v3[0]->g4.mr.pulse_seq, "FSE");
}

TEST_F(Fonar_Test, TwelveHourTimes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"02:30 PM", "14:30"}, {"12:10 PM", "12:10"},    {"12:10 AM", "00:10"},     {"02:30 AM", "02:30"},
               {"11:59 PM", "23:59"}, {"10:11:12", "10:11:12"}, {"02:30 PMX", "02:30 PMX"}};
  for (const auto& c : cases) {
    // A writable copy, since Fonar_Time_Text edits the text in place.
    char text[80];
    snprintf(text, sizeof text, "%s", c.in);
    Fonar_Time_Text(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
}

TEST_F(Fonar_Test, SecondPilotReplacesPulseAndCoilButKeepsTheProtocol) {
  const auto pilot = [](const char* pulse, const char* protocol, const char* coil) {
    Fonar_Image im = Image(30, 0, 4, 2, "!SCT02");
    // A size of 360 makes room for texts up to the coil at offset 332.
    im.size = 360;
    // Pilot text offsets: pulse sequence at 154 after a blank, protocol at 204, coil at 332.
    im.texts = {{154, std::string(" ") + pulse}, {204, protocol}, {332, coil}};
    return FonarImageRecord(im);
  };
  List_Guard l;
  // Both pilots share their angles and so form one series with z 2.
  Read(pilot("SE", "SCOUT 1", "BODY") + pilot("GRE", "SCOUT 2", "NECK"), &l);
  ASSERT_EQ(Records(l), 1u);
  EXPECT_EQ(l[0]->z, 2);
  EXPECT_TRUE(l[0]->scan_type & SCAN_SCOUT);
  // The pulse sequence and coil come from the second pilot, the protocol from the first.
  EXPECT_STREQ(l[0]->g4.mr.pulse_seq, "GRE");
  EXPECT_STREQ(l[0]->g4.mr.receiving_coil, "NECK");
  EXPECT_STREQ(l[0]->g4.mr.sequence_variant, "SCOUT 1");
}

TEST_F(Fonar_Test, StudyOpensThroughTheImageProbe) {
  // Two images of 4x2 in series 0, one of 4x2 in series 1: three images.
  const std::string header =
      Identification() + FonarImageRecord(Image(0, 0)) + FonarImageRecord(Image(0, 0)) + FonarImageRecord(Image(0, 7));
  // The name "00812_00007" gives study 812 and series 7, so the second series is 107.
  const std::string path = dir_.Add("00812_00007.SI", header);
  // 24 samples for three 4x2 images; the checksums below expect the values 1 through 24 in order.
  dir_.Add("00812_00007", FonarPixels(3 * 8));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, true));
  ASSERT_EQ(lines.size(), 3u);
  // One line per image, three in all.
  EXPECT_NE(lines[0].find("format=84 x=4 y=2 z=1"), std::string::npos) << lines[0];
  // The range is the series record's; each image has its own samples.
  EXPECT_NE(lines[0].find("min=1 max=16"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("min=17 max=24"), std::string::npos) << lines[2];
  // Each image's checksum covers its own eight samples, 8k + 1 through 8k + 8.
  for (int k = 0; k < 3; ++k) {
    uint16_t samples[8];
    for (int i = 0; i < 8; ++i) samples[i] = static_cast<uint16_t>(8 * k + i + 1);
    EXPECT_NE(lines[static_cast<size_t>(k)].find("pixel_md5=" +
                                                 Md5_Hex(reinterpret_cast<const uint8_t*>(samples), sizeof samples)),
              std::string::npos)
        << k << ": " << lines[static_cast<size_t>(k)];
  }
  EXPECT_NE(lines[2].find("series_num=107"), std::string::npos) << lines[2];
  EXPECT_NE(lines[0].find("modality=MR"), std::string::npos) << lines[0];
}

}  // namespace

namespace {

TEST_F(Fonar_Test, HeaderDumpWhenTheDumpKindIsRaised) {
  // Raising Dump_Kind makes the reader print a header dump; the saved value is restored for the
  // other tests.
  const uint32_t saved = Dump_Kind;
  Dump_Kind = KIND_WARNING;
  Fonar_Image pilot = Image(30, 0, 4, 2, "!SCT02");
  pilot.size = 360;
  pilot.texts = {{116, "ABCD"}, {130, "PILOT TEXT"}, {154, " SE"}, {204, "SCOUT"}, {310, "none"}, {332, "BODY"}};
  List_Guard l;
  Read(Identification() + FonarTextRecord("!PAT00", 240, {{14, "SMITH^ANNA"}}) +
           FonarTextRecord("!SCN03", 290, {{26, "JAN-12-1998"}}) + FonarImageRecord(pilot) +
           FonarImageRecord(Image(0, 0)),
       &l);
  // Restored before the assertions, so a failing ASSERT cannot leave it raised.
  Dump_Kind = saved;
  ASSERT_EQ(Records(l), 2u);
  EXPECT_EQ(Count_Raw(MK_BOLD "----- ----- Fonar \".SI\" Header ----- -----"), 1);
  // Each line must appear exactly once: the two series markers, the pilot and image headings, the
  // coil with its offset, the pilot texts, the patient name and the pixel file path.
  const std::string lines[] = {"---- New series! (#0) ----",
                               "---- New series! (#1) ----",
                               "------------ pilot: ---------------",
                               "------------ image: 1 -------------",
                               " --> !IMG03:",
                               "Receiving Coil : [014C] BODY",
                               "String  : [0074] ABCD",
                               "String  : PILOT TEXT",
                               "Patient name: SMITH^ANNA",
                               "Fonar: Matching Image is in " + (dir_ / "812.7")};
  for (const std::string& line : lines) EXPECT_EQ(Count(line), 1) << line;
  // Of the pilot's four texts only the first shows its offset.
  EXPECT_EQ(Count("String  : ["), 1);
}

}  // namespace
