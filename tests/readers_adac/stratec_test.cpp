// pQCT bone-densitometry files: the single-image and multi-slice layouts,
// the density calibration, the slice origin, the patient record, the text
// companions, day numbers, the slice table's copies and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/adac/stratec.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/stratec_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Pqct_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  void SetUp() override {
    Message_Capture::SetUp();
    // The refusal test shows the multi-part warning only once across two reads; clearing this flag
    // lets each test start as if no warning had been given.
    Dichte_pQCT_Multipart_Done = 0;
  }
  // The header read of a file written to the folder under `name`.
  int Read(const Pqct_File& f, std::unique_ptr<Reader_Record>* out, const std::string& name = "I0000001.M01") {
    const std::string bytes = WritePqct(f);
    const std::string path = dir_.Add(name, bytes);
    *out = std::make_unique<Reader_Record>(path, static_cast<int64_t>(bytes.size()));
    Image_Header* ima = (*out)->get();
    const std::filesystem::path p(path);
    // The folder, with a trailing slash, and the stem without its extension are what the reader
    // uses to find the companion files beside the data file, as the companions test shows for
    // I0000001 and D0000001.
    ima->path = strdup((p.parent_path().string() + "/").c_str());
    ima->name = strdup(p.stem().c_str());
    ima->format = FORMAT_PQCT;
    // Returns 1 when the header is read and 0 on refusal.
    return Dichte_pQCT_Read_Header(nullptr, ima);
  }
};

TEST_F(Pqct_Test, SingleImageThroughTheWholeRoad) {
  Pqct_File f;
  // Eight samples counting up from 100, hence min 100 and max 107.
  f.pixels = PqctPixels(8, 100);
  const std::string path = dir_.Add("I0000002.M01", WritePqct(f));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=86"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("pix_type=5 pix_store=16"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=100 max=107"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
}

TEST_F(Pqct_Test, SingleImageRecord) {
  Pqct_File f;
  f.pixels = PqctPixels(8);
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->x, 4);
  EXPECT_EQ(i->y, 2);
  EXPECT_EQ(i->ima_offset, 1609);
  EXPECT_EQ(i->g2.compression, 0);
  EXPECT_EQ(i->g2.storage, nullptr);
  EXPECT_EQ(i->flags, 0x6024u);
  EXPECT_EQ(i->scan_type, SCAN_AXIAL);
  // Signed samples whose values are in mg/cc.
  EXPECT_EQ(i->g2.pix_sign, 1);
  EXPECT_STREQ(i->g2.pix_units, "mg/cc");
  EXPECT_STREQ(i->g4.manufacturer, "Stratec");
  EXPECT_EQ(i->g1.spacing.x, 0.5f);
  EXPECT_EQ(i->g4.kvp, 58.0f);
}

TEST_F(Pqct_Test, CalibrationFromTheRecordOrTheDeviceTable) {
  struct Row {
    double slope, intercept;
    const char* device;
    float scale, offset;
    bool warned;
  };
  // The rows show the choice. A record with both slope and intercept set is taken as slope / 1000
  // and intercept, with no warning. Otherwise the device name is looked up in the table. A name
  // the table lacks, such as the shortened XCT3000.TY or an empty one, warns and keeps slope /
  // 1000 (or 1 without a slope) and the record's intercept.
  const Row rows[] = {
      {1500, -300, "NOSUCH.TYP", 1.5f, -300.0f, false},
      {0, 0, "XCT3000.TYP", 1.495f, -341.0f, false},
      {1500, 0, "2003I00.TYP", 1.724f, -322.0f, false},
      {0, 0, "XCT3000.TY", 1.0f, 0.0f, true},
      {1500, 0, "", 1.5f, 0.0f, true},
  };
  for (const Row& row : rows) {
    Log().clear();
    Pqct_File f;
    f.pixels = PqctPixels(8);
    f.slope = row.slope;
    f.intercept = row.intercept;
    f.device = row.device;
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, &r), 1) << row.device;
    EXPECT_FLOAT_EQ((*r)->g2.pix_scale, row.scale) << row.device;
    EXPECT_FLOAT_EQ((*r)->g2.pix_offset, row.offset) << row.device;
    // All three warning lines are counted: once each when the table has no entry, never otherwise.
    EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Your Device Type is: " MK_BLUE + std::string(row.device)), row.warned ? 1 : 0);
    EXPECT_EQ(Count_Raw("\t" MK_BOLD "We do not have the calibration information for"), row.warned ? 1 : 0);
    EXPECT_EQ(Count_Raw("\t" MK_BOLD "this device.  Please contact Brantholme"), row.warned ? 1 : 0);
  }
}

TEST_F(Pqct_Test, RecordFieldsSliceOriginAndPatient) {
  struct Row {
    uint8_t slice;
    int32_t birth;
    float z;
    const char* birth_text;  // none: no birth date
  };
  // Slice 3 lies 2 x 2.5 mm past the 10 mm start, at 15; slice 1 sits at the start. A seven-digit
  // or negative birth value leaves no birth date.
  const Row rows[] = {{3, 19610415, 15.0f, "19610415"}, {1, 1961041, 10.0f, nullptr}, {1, -1961041, 10.0f, nullptr}};
  for (const Row& row : rows) {
    Pqct_File f;
    f.pixels = PqctPixels(8);
    f.slice_number = row.slice;
    f.slice_start = 10.0;
    f.slice_spacing = 2.5;
    f.group = 7;
    f.patient_number = 4711;
    f.birth = row.birth;
    f.gender = 2;
    f.patient_name = "DOE JANE";
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, &r, "X0000001.M01"), 1);
    const Image_Header* i = r->get();
    EXPECT_EQ(i->g1.org.z, row.z);
    EXPECT_EQ(i->g1.spacing.z, 2.5f);
    EXPECT_EQ(i->g1.image_num, row.slice);
    EXPECT_EQ(i->g1.series_num, 7u);
    // The patient number comes back as text.
    EXPECT_STREQ(i->g3.patient_ID, "4711");
    // The record's gender code 2 gives 'M'.
    EXPECT_EQ(i->g3.patient_sex, 'M');
    EXPECT_GT(i->g3.patient_name.nb_part, 0);
    if (row.birth_text) {
      EXPECT_STREQ(i->g3.birth_date.date_str, row.birth_text);
    } else {
      EXPECT_EQ(i->g3.birth_date.state, DT_UNDEFINED);
    }
  }
}

TEST_F(Pqct_Test, CompanionsBesideTheDataFile) {
  // Day numbers: 725000 is 25 December 1985 and 730486 is 1 January 2001.
  dir_.Add("D0000001.PAT", "P-42\r\nDOE\nJOHN\nx\n725000\n1\n");
  // The last line has no newline and is still read as the image date.
  dir_.Add("D0000001.MEA", "P-43\nx\nLeft radius\nSTUDY-9\n730486");
  Pqct_File f;
  f.pixels = PqctPixels(8);
  f.patient_number = 4711;
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r, "I0000001.M01"), 1);
  const Image_Header* i = r->get();
  EXPECT_STREQ(i->g3.patient_ID, "P-42");  // the patient file comes first
  EXPECT_STREQ(i->g3.patient_name.family, "DOE");
  EXPECT_STREQ(i->g3.patient_name.given, "JOHN");
  EXPECT_EQ(i->g3.patient_sex, 'F');
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(Vald_Date_Get(&i->g3.birth_date, &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 19851225);
  ASSERT_TRUE(Vald_Date_Get(&i->g1.image_date, &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20010101);
  EXPECT_EQ(i->g1.axis_x_dir, AXIS_RIGHT);
  EXPECT_STREQ(i->g1.study_ID, "STUDY-9");
}

TEST_F(Pqct_Test, DayNumbersAreCalendarDays) {
  struct Row {
    int32_t n;
    int date;  // yyyymmdd; 0 refused
  };
  // 693596 is refused, so the first day read is 693597, 2 January 1900. 58 days later is 1 March,
  // because 1900 has no 29 February. 2000 does have one: 730121 + 58 = 730179 is 29 February 2000.
  const Row rows[] = {{693596, 0},        {-5, 0},           {693597, 19000102}, {693655, 19000301},
                      {730121, 20000102}, {730122, 20000103}, {730179, 20000229}, {730485, 20001231},
                      {738886, 20240101}};
  for (const Row& row : rows) {
    int y = 0, m = 0, d = 0;
    const int ok = Dichte_pQCT_Day_To_Date(row.n, &y, &m, &d);
    EXPECT_EQ(ok, row.date ? 1 : 0) << row.n;
    if (ok) {
      EXPECT_EQ(y * 10000 + m * 100 + d, row.date) << row.n;
    }
  }
}

// The image of a multi-slice file as the image reader lays it out, before
// the post-processing turns it.
std::vector<uint16_t> Bands(Image_Header* ima) {
  EXPECT_EQ(Dichte_pQCT_Read_Image(nullptr, ima), 1);
  std::vector<uint16_t> pixels(static_cast<size_t>(ima->x) * ima->y);
  // A null data pointer leaves the samples at zero.
  if (ima->data) memcpy(pixels.data(), ima->data, pixels.size() * 2);
  return pixels;
}

TEST_F(Pqct_Test, MultiSliceFileMakesBands) {
  Pqct_File f;
  for (int i = 0; i < 5; ++i)
    f.slices.push_back(PqctPixels(416 * 25, static_cast<int16_t>(1 + 100 * i)));
  const std::string bytes = WritePqct(f);
  const std::string path = dir_.Add("I0000003.M01", bytes);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  Image_Header* ima = list[0];
  EXPECT_EQ(ima->x, 416);
  EXPECT_EQ(ima->y, 416);
  EXPECT_EQ(ima->g2.compression, 1);
  ASSERT_NE(ima->g2.storage, nullptr);
  // The storage is the slice table: a count and each slice's offset in the file.
  EXPECT_EQ(static_cast<Storage_Dichte_pQCT*>(ima->g2.storage)->count, 5);
  const std::vector<uint16_t> p = Bands(ima);
  auto at = [&](int row, int col) { return p[static_cast<size_t>(row) * 416 + col]; };
  for (int band = 0; band < 4; ++band) {
    // Each band takes 26 rows: 25 rows of one slice, then one separator row of 1028.
    const int top = 26 * band;
    EXPECT_EQ(at(top, 0), 1 + 100 * band) << band;
    // The last sample of band b is 1 + 100b + 10399.
    EXPECT_EQ(at(top + 24, 415), static_cast<uint16_t>(1 + 100 * band + 416 * 25 - 1)) << band;
    EXPECT_EQ(at(top + 25, 0), 1028) << band;
    EXPECT_EQ(at(top + 25, 415), 1028) << band;
  }
  EXPECT_EQ(at(104, 0), 0);  // the fifth slice is not shown
  EXPECT_EQ(at(415, 415), 0);
  // The whole road gives the same image: the four bands' values and the empty rest.
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=86 x=416 y=416 z=1 t=1"), std::string::npos) << lines[0];
  // The highest value comes from the fourth slice, 301 + 10399 = 10700; the empty rows give the 0.
  EXPECT_NE(lines[0].find("min=0 max=10700"), std::string::npos) << lines[0];

  // A copy has a slice table of its own, which outlives the original.
  auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));  // a zeroed target, as the copy wants
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, ima), 1);
  ASSERT_NE(copy->g2.storage, nullptr);
  // The copy owns a separate table, so freeing the original list below leaves the copy readable.
  EXPECT_NE(copy->g2.storage, ima->g2.storage);
  Vald_Image_Header_Free_List(nullptr, list);
  const auto* s = static_cast<Storage_Dichte_pQCT*>(copy->g2.storage);
  EXPECT_EQ(s->count, 5);
  // The fifth slice is the file's last 416 x 25 x 2 = 20800 bytes.
  EXPECT_EQ(s->offset[4], static_cast<int32_t>(bytes.size()) - 416 * 25 * 2);
  // Reading through the copy's table gives the first sample of slice 1.
  EXPECT_EQ(Bands(copy)[0], 1);
  Vald_Image_Free_Header(nullptr, copy);
}

TEST_F(Pqct_Test, MoreSlicesThanBandsStopAtTheImageEnd) {
  Pqct_File f;
  for (int i = 0; i < 20; ++i) f.slices.push_back(PqctPixels(416 * 25, static_cast<int16_t>(i + 1)));
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  (*r)->g2.pix_store = 16;
  const std::vector<uint16_t> p = Bands(r->get());
  // Sixteen bands fill rows 0 to 415; the last band's separator is row 415.
  EXPECT_EQ(p[static_cast<size_t>(26 * 15) * 416], 16);
  EXPECT_EQ(p[static_cast<size_t>(415) * 416], 1028);
}

TEST_F(Pqct_Test, RefusalsAndTheirMessages) {
  Pqct_File good;
  good.pixels = PqctPixels(8);
  const std::string bytes = WritePqct(good);
  // The 600-byte cut ends inside the header.
  std::string small = bytes, huge = bytes, short_file = bytes.substr(0, 600);
  // Read as little-endian words these are 3 and 0x70000000, which is 1879048192.
  const uint8_t three[4] = {3, 0, 0, 0}, big[4] = {0, 0, 0, 0x70};
  memcpy(&small[8 + 1069], three, 4);  // the patient record's size word
  memcpy(&huge[8 + 1069], big, 4);
  struct Row {
    std::string bytes;
    std::string text;  // plain text of the one report
  };
  const Row rows[] = {
      {small, "Invalid record size 3 in file"},
      {huge, "End of File while reading: (544 /vs/ 1879048188)"},
      {short_file, "End of File while reading: (588 /vs/ 1065)"},
  };
  for (const Row& row : rows) {
    Log().clear();
    const std::string path = dir_.Add("I0000009.M01", row.bytes);
    Reader_Record r(path, static_cast<int64_t>(row.bytes.size()));
    // Only the name is set here, not the folder.
    r->name = strdup("I0000009");
    EXPECT_EQ(Dichte_pQCT_Read_Header(nullptr, r.get()), 0) << row.text;
    EXPECT_EQ(Count(row.text), 1) << row.text;
  }
  // A memory stream has no companions: refused, with the warning once.
  Log().clear();
  // Two reads of the same bytes: the flag set by the first keeps the second from warning.
  for (int k = 0; k < 2; ++k) {
    // Built from bytes alone, the record has no file path.
    Reader_Record s(bytes);
    EXPECT_EQ(Dichte_pQCT_Read_Header(nullptr, s.get()), 0);
  }
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Multi-part file format!"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "to DICOM."), 1);
}

TEST_F(Pqct_Test, DumpShowsTheRecordsFields) {
  Dump_Kind = KIND_REPORT;
  Pqct_File f;
  f.pixels = PqctPixels(8);
  f.slice_spacing = 2.5;
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "------ ------ XCT pQCT DetRec File Header ------ ------"), 1);
  EXPECT_EQ(Count_Raw(MK_BLACK "           Device Type: " MK_BLUE "XCT3000.TYP"), 1);
  // The spacing prints with two decimals and its unit.
  EXPECT_EQ(Count_Raw(MK_BLACK "         Slice Spacing: " MK_BLUE "2.50 (mm)"), 1);
  EXPECT_EQ(Count_Raw(MK_BLACK "          x resolution: " MK_BLUE "4"), 1);
  EXPECT_EQ(Count_Raw(MK_BLACK "-          Header Size: " MK_BLUE "1069" MK_BLACK "----------------"), 1);
  EXPECT_EQ(Count_Raw(MK_BLACK "-----------------------------------------"), 1);
}

}  // namespace

