// The DSR record into the image record: frame timing, patient, statistics,
// protocol, calibration regions; and the whole header read of a DSR file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/readers/tiff/tiff_private.h"
#include "convert/core/readers.h"
#include "dicom/capture.h"
#include "fixtures/layout_writer.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"
#include "util/date_time.h"
#include "util/person_name.h"

namespace {

// A DSR record made by hand, released with everything it owns.
struct Dsr_Record {
  // calloc leaves every pointer null and every count zero, so a test sets only what it needs. The
  // destructor hands the whole record to TIFF_DSR_Free, so what a test stores in it is taken from
  // strdup, malloc or calloc and released there.
  Dsr_Record() : dsr(static_cast<DSR_Header*>(calloc(1, sizeof(DSR_Header)))) {}
  ~Dsr_Record() { TIFF_DSR_Free(dsr); }
  // Only the durations are set, and nb_frame matches the list length so the reader stays within
  // frame_info.
  void Frames(std::initializer_list<int16_t> durations) {
    dsr->nb_frame = static_cast<int16_t>(durations.size());
    dsr->frame_info = static_cast<DSR_Frame_Info*>(calloc(durations.size(), sizeof(DSR_Frame_Info)));
    int k = 0;
    for (int16_t d : durations) dsr->frame_info[k++].duration = d;
  }
  void Line(int k, const char* text) { dsr->patient_info[k] = strdup(text); }
  DSR_Header* dsr;
};

class Dsr_Header : public Message_Capture {};

TEST_F(Dsr_Header, FrameTiming) {
  {
    Dsr_Record r;
    r.Frames({40, 42, 44});
    Reader_Record ima;
    ASSERT_EQ(TIFF_Read_DSR(nullptr, ima.get(), r.dsr), 1);
    ASSERT_NE(ima->g1.frame_time_vector, nullptr);
    // Entry k of the vector holds the duration of frame k-1 after a leading 0, so durations 40,
    // 42, 44 give 0, 40, 42 and the last duration is not used.
    EXPECT_EQ(ima->g1.frame_time_vector[0], 0);
    EXPECT_EQ(ima->g1.frame_time_vector[1], 40);
    EXPECT_EQ(ima->g1.frame_time_vector[2], 42);
    // This is the mean of the two used durations: (40 + 42) / 2 = 41.
    EXPECT_FLOAT_EQ(ima->g1.frame_time, 41);
    EXPECT_EQ(ima->format, FORMAT_DSR);
    EXPECT_EQ(ima->modality, Image_Modality_Code("US"));
  }
  Dsr_Record r;
  r.Frames({33});
  Reader_Record ima;
  ima->g1.frame_time = 5;
  ASSERT_EQ(TIFF_Read_DSR(nullptr, ima.get(), r.dsr), 1);
  ASSERT_NE(ima->g1.frame_time_vector, nullptr);
  EXPECT_EQ(ima->g1.frame_time_vector[0], 0);
  // A single frame has no interval, so a frame time set beforehand is reset to 0.
  EXPECT_EQ(ima->g1.frame_time, 0);
}

TEST_F(Dsr_Header, PatientStatistics) {
  // Unit 0 scales height by 0.0254 (70 → 1.778) and weight by about 0.45359 (154 → 69.853224).
  // Unit 2 divides height by 1000 (1650 → 1.65) and weight by 10 (700 → 70), and age unit 1 puts
  // the age in months. Gender 3 gives 'O' and 7 gives '?'.
  const struct {
    int16_t stats[8];
    float height, weight;
    char sex;
    uint16_t years, months;
  } cases[] = {
      // age, unit, height, unit, weight, unit, heart rate, gender
      {{30, 0, 70, 0, 154, 0, 60, 3}, 1.778f, 69.853224f, 'O', 30, 0},
      {{8, 1, 1650, 2, 700, 2, 0, 7}, 1.65f, 70.0f, '?', 0, 8},
      {{0, 0, 0, 0, 80, 5, 0, 0}, 0.0f, 0.0f, 'X', 0, 0},  // weight unit 5: 0; gender 0: as it was
  };
  for (const auto& c : cases) {
    Dsr_Record r;
    memcpy(r.dsr->patient_stats, c.stats, sizeof c.stats);
    Reader_Record ima;
    // Non-default starting values show which statistics overwrite and which keep: weight unit 5
    // still replaces the 12 with 0, while gender 0 keeps the 'X'.
    ima->g3.patient_sex = 'X';
    ima->g3.patient_weight = 12;
    ASSERT_EQ(TIFF_Read_DSR(nullptr, ima.get(), r.dsr), 1);
    EXPECT_NEAR(ima->g3.patient_height, c.height, 1e-5) << c.stats[2];
    EXPECT_NEAR(ima->g3.patient_weight, c.weight, 1e-4) << c.stats[4];
    EXPECT_EQ(ima->g3.patient_sex, c.sex);
    EXPECT_EQ(ima->g3.age_years, c.years);
    EXPECT_EQ(ima->g3.age_months, c.months);
  }
}

TEST_F(Dsr_Header, PatientLinesAndProtocol) {
  Dsr_Record r;
  r.Line(0, "");  // an empty line 0 clears the ID
  r.Line(1, "Doe");
  r.Line(2, "Jane");
  r.Line(4, "Smith John");
  r.Line(6, "Ward 3");
  r.Line(9, "03/04/1950");
  r.dsr->protocol[1] = strdup("  Stage 2 ");
  r.dsr->app_description = strdup("  Echo 12 ");
  Reader_Record ima;
  ima->g3.patient_ID = strdup("OLD");
  ASSERT_EQ(TIFF_Read_DSR(nullptr, ima.get(), r.dsr), 1);
  EXPECT_EQ(ima->g3.patient_ID, nullptr);
  EXPECT_STREQ(ima->g3.patient_name.family, "Doe");
  EXPECT_STREQ(ima->g3.patient_name.given, "Jane");
  EXPECT_STREQ(ima->g3.comments[3], "Smith John");
  EXPECT_STREQ(ima->g3.physician_name.family, "Smith");
  EXPECT_STREQ(ima->g3.hospital_name, "Ward 3");
  EXPECT_STREQ(ima->g3.comments[7], "Ward 3");
  // The date is read month first, so "03/04/1950" gives month 3.
  Vald_Date_Check(&ima->g3.birth_date, 1);
  EXPECT_EQ(ima->g3.birth_date.year, 1950);
  EXPECT_EQ(ima->g3.birth_date.month, 3);
  // A stage without a study name.
  EXPECT_STREQ(ima->g4.scan_protocol, "   Stage 2 ");
  // The series comment is the stage trimmed, while the scan protocol keeps the stage untrimmed
  // behind one extra leading space.
  EXPECT_STREQ(ima->g1.series_comment, "Stage 2");
  // The application description, trimmed, becomes the study ID.
  EXPECT_STREQ(ima->g1.study_ID, "Echo 12");

  // A description holding a tab sets nothing; a record without line 0
  // keeps the ID.
  Dsr_Record tab;
  tab.dsr->app_description = strdup("Echo\t12");
  Reader_Record other;
  other->g3.patient_ID = strdup("KEEP");
  ASSERT_EQ(TIFF_Read_DSR(nullptr, other.get(), tab.dsr), 1);
  EXPECT_EQ(other->g1.study_ID, nullptr);
  EXPECT_STREQ(other->g3.patient_ID, "KEEP");
}

// A calibration table: regions of attributes (id, type, values).
struct Attribute {
  int16_t id, type;
  std::string values;  // raw value bytes, padded here to 4
  // This is the value count written into the table; it need not match the bytes in values, so a
  // test can declare more than it supplies.
  uint32_t count;
};
// Lays out an int32 region count, then for each region an int32 attribute count. Each attribute
// follows as an int16 id, an int16 type, an int32 value count and its value bytes padded to a
// multiple of four. A declared count of 0 or more replaces the real region count.
std::string Calibration(const std::vector<std::vector<Attribute>>& regions, int32_t declared = -1) {
  Layout_Writer w;
  w.I32(0, declared >= 0 ? declared : static_cast<int32_t>(regions.size()));
  for (const auto& region : regions) {
    w.I32(w.size(), static_cast<int32_t>(region.size()));
    for (const Attribute& a : region) {
      const size_t at = w.size();
      w.I16(at, a.id).I16(at + 2, a.type).I32(at + 4, static_cast<int32_t>(a.count));
      std::string v = a.values;
      // Rounds up to four bytes, so 3 becomes 4 and 8 stays 8.
      v.resize((v.size() + 3) / 4 * 4, '\0');
      w.Append(v);
    }
  }
  return w.bytes();
}
// Returns four bytes holding v as Layout_Writer writes a U32.
std::string Le32(uint32_t v) { return Layout_Writer(4).U32(0, v).bytes(); }

TEST_F(Dsr_Header, CalibrationRegions) {
  const std::string table = Calibration({
      {{0, 3, Le32(5), 1},                      // region_min_x
       {3, 9, Le32(0xFFFFFFEC), 1},             // region_max_y, a signed long: -20
       {6, 5, Le32(3) + Le32(4), 1},            // physical_delta_x 3/4
       {99, 7, "abc", 3},                       // 3 bytes take 4: the walk goes on
       {4, 3, Le32(3), 1}},                     // units_x
      {{2, 4, Le32(640) + Le32(1), 2},          // two values: a warning, the first used
       {7, 11, std::string("\x00\x00\x80\x3F", 4), 1},  // physical_delta_y 1.0f
       {13, 8, "\xFE\xFF", 1}},                 // data_type (signed -2, kept in 16 bits)
  });
  Dsr_Record r;
  r.dsr->calibration = static_cast<uint8_t*>(malloc(table.size()));
  memcpy(r.dsr->calibration, table.data(), table.size());
  r.dsr->calibration_size = static_cast<uint32_t>(table.size());
  Reader_Record ima;
  ASSERT_EQ(TIFF_Read_DSR(nullptr, ima.get(), r.dsr), 1);
  ASSERT_EQ(ima->g4.us.nb_us_region, 2);
  const US_Region& a = ima->g4.us.region[0];
  EXPECT_EQ(a.x0, 5);
  EXPECT_EQ(static_cast<int64_t>(a.y1), -20);  // was kept as 4294967276
  EXPECT_FLOAT_EQ(a.delta_x, 0.75f);
  EXPECT_EQ(a.units_x, 3);
  const US_Region& b = ima->g4.us.region[1];
  EXPECT_EQ(b.x1, 640);
  EXPECT_FLOAT_EQ(b.delta_y, 1.0f);
  EXPECT_EQ(b.data_type, 0xFFFE);
  // The warning is given once, for the attribute whose count is 2.
  EXPECT_EQ(Count_Raw("unexpected value in DSR region calibration! (nb data = 2)"), 1);
}

TEST_F(Dsr_Header, TablesWhoseCountsRunPastTheirEnd) {
  // Counts far beyond the bytes there are: the walks stop at the end.
  std::string calibration = Calibration({{{0, 3, Le32(7), 1}, {1, 3, Le32(9), 0x7FFFFFF}}}, 1000000);
  // The table declares 1000000 regions, and its one region's second attribute claims 0x7FFFFFF
  // values yet carries four bytes. An int32 of 0x7FFFFFFF trails the table.
  calibration += Layout_Writer(8).I32(0, 0x7FFFFFFF).bytes();
  Layout_Writer m;
  // The measurements table likewise opens with values far larger than its 16 bytes could hold, and
  // the read must still return 1.
  m.I32(0, 1000).I32(4, 100).I16(8, 0x7FFF).I16(10, 0).I16(12, 2).I16(14, 0x7FFF);
  const std::string measurements = m.bytes();
  Dsr_Record r;
  r.dsr->calibration = static_cast<uint8_t*>(malloc(calibration.size()));
  memcpy(r.dsr->calibration, calibration.data(), calibration.size());
  r.dsr->calibration_size = static_cast<uint32_t>(calibration.size());
  r.dsr->measurements = static_cast<uint8_t*>(malloc(measurements.size()));
  memcpy(r.dsr->measurements, measurements.data(), measurements.size());
  r.dsr->measurements_size = static_cast<uint32_t>(measurements.size());
  Reader_Record ima;
  ASSERT_EQ(TIFF_Read_DSR(nullptr, ima.get(), r.dsr), 1);
  // No more regions than the table's length can hold.
  EXPECT_LE(ima->g4.us.nb_us_region, static_cast<int32_t>(calibration.size() / 4));
  ASSERT_GE(ima->g4.us.nb_us_region, 1);
  EXPECT_EQ(ima->g4.us.region[0].x0, 7);
  // Only the first attribute, with its single value, is applied: x0 is 7 and y0 stays 0.
  EXPECT_EQ(ima->g4.us.region[0].y0, 0);
}

TEST_F(Dsr_Header, UnitNames) {
  // The table is tested at its edges: 12 and 0x800B have names, while 13 and 0x800C give null.
  EXPECT_STREQ(TIFF_DSR_Unit_Name(0x8003), "m");
  EXPECT_STREQ(TIFF_DSR_Unit_Name(12), "Degrees (angle)");
  EXPECT_STREQ(TIFF_DSR_Unit_Name(0x800B), "dB/s2");
  EXPECT_EQ(TIFF_DSR_Unit_Name(13), nullptr);
  EXPECT_EQ(TIFF_DSR_Unit_Name(0x800C), nullptr);
}

// --- the header read of a DSR file ---

class Dsr_File : public Message_Capture {
 protected:
  Temp_Dir dir_;
};

TEST_F(Dsr_File, HeaderReadOfFramesAndFields) {
  // Folder STUDY7, name IMG2B: series 700 + 20 + 11.
  std::filesystem::create_directory(dir_ / "STUDY7");
  // Each frame table holds two frames of six values: duration, start, then the first and second
  // field offsets as low and high halves, with 0xFFFF 0xFFFF marking a field absent. With either
  // field of frame 0 present the height 2 reads as 4, and with both absent it stays 2. The map
  // type and the fields present pick the compression and plane count listed.
  const struct {
    std::vector<uint16_t> frames;  // six values per frame
    int16_t map_type;
    uint8_t compression;
    uint16_t y, planes;
  } cases[] = {
      {{40, 0, 0x100, 0, 0x200, 0, 44, 40, 0x300, 0, 0x400, 0}, 1, 2, 4, 4},
      {{40, 0, 0xFFFF, 0xFFFF, 0x200, 0, 44, 40, 0x300, 0, 0x400, 0}, 3, 4, 4, 1},
      {{40, 0, 0x100, 0, 0xFFFF, 0xFFFF, 44, 40, 0x300, 0, 0x400, 0}, 0, 5, 4, 4},
      {{40, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 44, 40, 0x300, 0, 0x400, 0}, 0, 1, 2, 4},
  };
  for (const auto& c : cases) {
    Tiff_Builder b = Tiff_Plain(SWAB_LITTLE, 4, 2, 8, 1, Tiff_Ramp(8));
    std::string info = "P-1\nDoe\nJane\n";
    const uint32_t sub = b.Private_Dir({{256, 2, static_cast<uint32_t>(info.size() + 1), info + '\0'}});
    // Tag 33782 gives the two frames (t is 2), 33783 the frame table and 33786 the map type. The
    // long at 33799 points to the sub-directory whose entry 256 holds newline-separated patient
    // lines.
    b.Short(33781, {0}).Short(33782, {2}).Short(33783, c.frames).Short(33786, {static_cast<uint16_t>(c.map_type)});
    b.Field(33799, 4, 1, sub);
    const std::string path = dir_.Add("STUDY7/IMG2B.tif", b.Bytes());
    Reader_Record ima(path, static_cast<int64_t>(std::filesystem::file_size(path)));
    ima->path = strdup((dir_.path() + "/STUDY7/").c_str());
    ima->name = strdup("IMG2B");
    ima->format = FORMAT_DSR;
    ASSERT_EQ(TIFF_Read_Header(nullptr, ima.get()), 1);
    EXPECT_EQ(ima->format, FORMAT_DSR);
    EXPECT_EQ(ima->modality, Image_Modality_Code("US"));
    EXPECT_EQ(ima->t, 2);
    EXPECT_EQ(ima->g1.series_num, 731u);
    EXPECT_EQ(ima->g2.compression, c.compression) << c.map_type;
    EXPECT_EQ(ima->y, c.y) << c.map_type;
    EXPECT_EQ(ima->g2.pix_plane, c.planes) << c.map_type;
    EXPECT_STREQ(ima->g3.patient_ID, "P-1");
    EXPECT_STREQ(ima->g3.patient_name.family, "Doe");
    ASSERT_NE(ima->g1.dim_vect, nullptr);
    // Frame 1's duration 44 and start 40 are kept in seconds, as 0.044 and 0.040. frame_time, the
    // mean of the one interval, stays 40.
    EXPECT_FLOAT_EQ(ima->g1.dim_vect[1].t, 0.044f);
    EXPECT_FLOAT_EQ(ima->g1.org_vect[1].t, 0.040f);
    EXPECT_FLOAT_EQ(ima->g1.frame_time, 40);
  }
}

}  // namespace
