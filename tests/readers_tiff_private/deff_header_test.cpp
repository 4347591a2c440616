// The DEFF record into the image record and the study archive database of
// the image folder's parent.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "convert/readers/tiff/tiff_private.h"
#include "dicom/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"
#include "util/person_name.h"

namespace {

// Fixture that writes DEFF files into an EXAM folder inside a temporary directory, so an
// ARCHIVEQ.DB added to the temporary directory itself sits in the image folder's parent. Reader
// warnings are counted through the Message_Capture base.
class Deff_Header : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    // Runs after the base SetUp, because Image and Read both write or name files inside EXAM.
    std::filesystem::create_directory(dir_ / "EXAM");
  }
  // A DEFF image EXAM/<name>.TIF of patient Doe^Jane with one region of
  // region data type 5, three frames of strips.
  std::string Image(const std::string& name) {
    Tiff_Builder b = Tiff_Plain(SWAB_LITTLE, 4, 2, 8, 1, Tiff_Ramp(8));
    // The exam block is 448 bytes of 64-byte slots filled by offset: 0 holds the patient ID, 64
    // the family name and 128 the given name. The slots at 256 and 320 come back joined by a space
    // as the scan protocol "Cardi Rest1".
    std::string exam(448, '\0');
    exam.replace(0, 3, "P-9");
    exam.replace(64, 3, "Doe");
    exam.replace(128, 4, "Jane");
    exam.replace(256, 5, "Cardi");
    exam.replace(320, 5, "Rest1");
    // The machine block is 96 bytes; offset 0 becomes the manufacturer and offset 32 the model.
    std::string machine(96, '\0');
    machine.replace(0, 5, "Maker");
    machine.replace(32, 4, "M-20");
    // One region is laid out in 32 values and cut to 31 at the end, so the 0x9002 count of 31
    // covers exactly one region. Value 0 gives spatial format 1, value 1 the data type 5 that maps
    // to 16, value 6 the x1 of 640, and value 27 the transducer frequency, with 5000000 reading
    // back as 5000.
    std::vector<uint32_t> region(32, 0);
    region[0] = 1, region[1] = 5, region[6] = 640;
    region[15] = 1, region[16] = 2;   // reference value x 0.5
    region[21] = 1, region[22] = 10;  // physical delta x 0.1
    region[23] = 1, region[24] = 5;   // physical delta y 0.2
    region[27] = 5000000;
    region.resize(31);
    // Private_Dir lays out the entries as a separate directory and returns its offset. 0x401F
    // carries three values, and the second of them, 72, becomes the patient weight.
    const uint32_t at = b.Private_Dir({{0x400A, 1, 448, exam},
                                       {0x400E, 1, 96, machine},
                                       {0x401F, 4, 3, b.Longs({40, 72, 170})},
                                       {0x9000, 4, 6, b.Longs({100, 8, 100, 8, 100, 8})},
                                       {0x9002, 4, 31, b.Longs(region)}});
    // The long at tag 33858 points at that directory, which is what gives the reader a DEFF record
    // for the file.
    b.Field(33858, 4, 1, at);
    return dir_.Add("EXAM/" + name + ".TIF", b.Bytes());
  }
  // Reads the header of EXAM/<name>.TIF as the pipeline would.
  int Read(const std::string& name, Reader_Record** out) {
    const std::string path = Image(name);
    // The record is heap-allocated and handed back through out before the header read, so the
    // caller owns it whatever the read returns. The path ends in a slash and the name has no
    // extension; the series number below is derived from the name.
    auto* ima = new Reader_Record(path, static_cast<int64_t>(std::filesystem::file_size(path)));
    (*ima)->path = strdup((dir_.path() + "/EXAM/").c_str());
    (*ima)->name = strdup(name.c_str());
    (*ima)->format = FORMAT_DEFF;
    *out = ima;
    return TIFF_Read_Header(nullptr, ima->get());
  }
  // Builds a database row: the file name in the padded form "IMG0    TIF", a patient field such as
  // "1|Doe|Jane|", and an optional application text of key-prefixed items.
  static Deff_Db_Record Row(const std::string& file, const std::string& patient, const std::string& app = "") {
    return {file, patient, app};
  }
  Temp_Dir dir_;
};

TEST_F(Deff_Header, RecordFieldsAndRegions) {
  Reader_Record* raw = nullptr;
  ASSERT_EQ(Read("IMG1", &raw), 1);
  // Read hands over a raw pointer, and wrapping it here frees the record even when a later
  // expectation fails.
  std::unique_ptr<Reader_Record> ima(raw);
  EXPECT_EQ((*ima)->format, FORMAT_DEFF);
  EXPECT_EQ((*ima)->modality, Image_Modality_Code("US"));
  // The three frames follow from the six values of 0x9000.
  EXPECT_EQ((*ima)->t, 3);
  EXPECT_STREQ((*ima)->g3.patient_ID, "P-9");
  EXPECT_STREQ((*ima)->g3.patient_name.family, "Doe");
  EXPECT_STREQ((*ima)->g3.patient_name.given, "Jane");
  EXPECT_FLOAT_EQ((*ima)->g3.patient_weight, 72);
  EXPECT_STREQ((*ima)->g4.scan_protocol, "Cardi Rest1");
  EXPECT_STREQ((*ima)->g4.manufacturer, "Maker");
  EXPECT_STREQ((*ima)->g4.model, "M-20");
  // The region's ratios land in the image origin and spacing as well as in the US region.
  EXPECT_FLOAT_EQ((*ima)->g1.org.x, 0.5f);
  EXPECT_FLOAT_EQ((*ima)->g1.spacing.x, 0.1f);
  EXPECT_FLOAT_EQ((*ima)->g1.spacing.y, 0.2f);
  // One region in the DEFF record gives exactly one US region.
  ASSERT_EQ((*ima)->g4.us.nb_us_region, 1);
  const US_Region& r = (*ima)->g4.us.region[0];
  EXPECT_EQ(r.spatial_format, 1);
  EXPECT_EQ(r.data_type, 16);  // DEFF data type 5
  EXPECT_EQ(r.x1, 640);
  EXPECT_EQ(r.transducer_frequency, 5000u);
  // Without a database the series comes from the name read in base 26.
  EXPECT_EQ((*ima)->g1.series_num, ((8u * 26 + 12) * 26 + 6) * 26 + 0 + 1);  // I M G 1
}

TEST_F(Deff_Header, DataTypeTranslation) {
  // The two tables pair by position: 3, 4, 5 and 13 translate to 9, 8, 16 and 14, while 0 and the
  // unmapped 14 and 20 all give 0.
  const uint32_t deff[] = {0, 3, 4, 5, 13, 14, 20};
  const uint16_t dicom[] = {0, 9, 8, 16, 14, 0, 0};
  for (size_t k = 0; k < sizeof deff / sizeof deff[0]; ++k) EXPECT_EQ(TIFF_DEFF_Data_Type(deff[k]), dicom[k]) << deff[k];
}

TEST_F(Deff_Header, SeriesFromTheArchiveDatabase) {
  // Three records of the patient, the image's the second; another patient's
  // record between them does not count.
  const std::string app = std::string("La|") + std::string(20, 'x') + "L2|" + "  Stress echo" + std::string(18, ' ') +
                          "EX|" + "E-77" + std::string(17, ' ');
  // Rows are matched on the patient, so the series number counts this patient's rows up to the
  // image's own. IMG0 counts as 1 and IMG2 as 2, and OTHERX, which belongs to Roe^Ann, is skipped.
  dir_.Add("ARCHIVEQ.DB", Deff_Archive_Db({Row("IMG0    TIF", "1|Doe|Jane|"), Row("OTHERX  TIF", "2|Roe|Ann|"),
                                           Row("IMG2    TIF", "1|Doe|Jane|", app), Row("IMG3    TIF", "1|Doe|Jane|")}));
  Reader_Record* raw = nullptr;
  ASSERT_EQ(Read("IMG2", &raw), 1);
  std::unique_ptr<Reader_Record> ima(raw);
  EXPECT_EQ((*ima)->g1.series_num, 2u);
  // The application text is walked as items, each a two-letter key, a bar and a fixed-width value.
  // Here La takes 20 characters and L2 takes 31, which trim to "Stress echo", and the EX value
  // trims to "E-77".
  EXPECT_STREQ((*ima)->g1.series_comment, "Stress echo");
  EXPECT_STREQ((*ima)->g1.study_ID, "E-77");
  // A well-formed database raises no "Reading DB" message.
  EXPECT_EQ(Count("Reading DB"), 0);
}

// TIFF_Read_DEFF_DB is fed the database from memory. In each case it returns 1 and gives series 1
// from the lone matching row, even when the application text yields nothing.
TEST_F(Deff_Header, ApplicationItems) {
  const struct {
    std::string app;
    const char* comment;
    const char* study;
  } cases[] = {
      {"ZZ|abc" + std::string("EX|E-1") + std::string(18, ' '), nullptr, nullptr},  // an unknown key stops
      {"L2|" + std::string(31, ' ') + "EX|E-2", nullptr, "E-2"},                     // a blank comment
      {"AP|123VF|1234567EX|E-3", nullptr, "E-3"},
  };
  // In the last case AP takes three characters and VF seven, so EX follows directly and is still
  // found.
  for (const auto& c : cases) {
    const std::string db = Deff_Archive_Db({Row("IMG5    TIF", "1|Doe|Jane|", c.app)});
    Reader_Record ima;
    ima->name = strdup("IMG5");
    // Rows are matched against the record's patient name, so the name is set before the read.
    Make_Vald_Name_From_Parts(&ima->g3.patient_name, "Doe", "Jane", nullptr, nullptr, nullptr);
    Reader_Input in(nullptr, "test");
    ASSERT_TRUE(in.Open_Stream(db.data(), static_cast<int64_t>(db.size()), __LINE__));
    EXPECT_EQ(TIFF_Read_DEFF_DB(nullptr, in, ima.get()), 1);
    EXPECT_STREQ(ima->g1.series_comment, c.comment) << c.app;
    EXPECT_STREQ(ima->g1.study_ID, c.study) << c.app;
    EXPECT_EQ(ima->g1.series_num, 1u);
  }
}

TEST_F(Deff_Header, MalformedDatabase) {
  const std::string good = Deff_Archive_Db({Row("IMG5    TIF", "1|Doe|Jane|"), Row("IMG5    TIF", "1|Doe|Jane|")});
  // The file header takes 34 bytes and each record 266, so the second record starts at byte 300.
  // Offset 265 of a record is its last byte, where the FF check applies.
  const size_t record = 34 + 266;  // the second record
  const struct {
    size_t at;
    char byte;
    const char* warning;
  } cases[] = {
      {18, 'x', "Reading DB file (free area size)"},
      {33, 'x', "Reading DB file (FF/NULL)"},
      {record + 16 + 12, ' ', "Reading DB file (filename)"},
      {record + 265, ' ', "Reading DB file (FF)"},
  };
  for (const auto& c : cases) {
    Log().clear();
    std::string db = good;
    // Each case corrupts one byte of a copy of the good database.
    db[c.at] = c.byte;
    Reader_Record ima;
    ima->name = strdup("IMG5");
    Make_Vald_Name_From_Parts(&ima->g3.patient_name, "Doe", "Jane", nullptr, nullptr, nullptr);
    Reader_Input in(nullptr, "test");
    ASSERT_TRUE(in.Open_Stream(db.data(), static_cast<int64_t>(db.size()), __LINE__));
    // Each of these faults makes the read return 0 and gives its warning once.
    EXPECT_EQ(TIFF_Read_DEFF_DB(nullptr, in, ima.get()), 0) << c.warning;
    // Faults at bytes 18 and 33 lie in the file header, before any row is counted, so the series
    // stays 0. Faults in the second record leave the 1 from the first.
    EXPECT_EQ(Count_Raw(c.warning), 1) << c.warning;
    // What the records before the fault gave stays.
    EXPECT_EQ(ima->g1.series_num, c.at > record ? 1u : 0u) << c.warning;
  }
}

TEST_F(Deff_Header, WrongDatabaseVersionStillReadsTheHeader) {
  // The version "00000021" is refused, and the warning names the expected "00000022". The database
  // is then ignored, but the TIFF header still reads.
  dir_.Add("ARCHIVEQ.DB", Deff_Archive_Db({Row("IMG2    TIF", "1|Doe|Jane|")}, "00000021"));
  Reader_Record* raw = nullptr;
  ASSERT_EQ(Read("IMG2", &raw), 1);
  std::unique_ptr<Reader_Record> ima(raw);
  EXPECT_EQ(Count_Raw("Reading DB file: Expecting \"00000022\" but got: 00000021"), 1);
  // The series comes from the image name instead, as in RecordFieldsAndRegions.
  EXPECT_NE((*ima)->g1.series_num, 1u);  // not from the database
  EXPECT_STREQ((*ima)->g3.patient_ID, "P-9");
}

}  // namespace
