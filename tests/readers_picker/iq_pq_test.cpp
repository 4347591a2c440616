// Picker IQ/PQ slices: the table descriptions of the text head, the records
// of the directory, the geometry they give, and the plain and
// difference-coded pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/picker/picker.h"
#include "fixtures/capture.h"
#include "fixtures/picker_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using fixtures::Picker_Iq_File;
using fixtures::Picker_Iq_Head;
using fixtures::Picker_Iq_Stream;
using fixtures::WritePickerIq;
using Records = std::vector<std::pair<std::string, std::string>>;

// Fixture for the IQ/PQ reader tests; through Message_Capture each test checks logged messages
// with Count, Count_Raw and Count_Kind, and clears them with Log().clear() between rows.
class Picker_Iq_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Writes the built file under one fixed name and opens a Reader_Record on that path, passing the
  // written length as the file size, so size checks in the reader see the true length.
  std::unique_ptr<Reader_Record> Record(const Picker_Iq_File& f) {
    const std::string bytes = WritePickerIq(f);
    const std::string path = dir_.Add("slice.iq", bytes);
    return std::make_unique<Reader_Record>(path, static_cast<int64_t>(bytes.size()));
  }
  // Reads the header of a file holding `records`; the record when it loaded.
  std::unique_ptr<Reader_Record> Read(const Records& records, const std::string& pixels = "") {
    Picker_Iq_File f;
    f.records = records;
    f.pixels = pixels;
    auto r = Record(f);
    // Any result other than 1 gives nullptr, so callers must ASSERT_TRUE on the pointer before
    // using it.
    if (Picker_Read_Header(nullptr, r->get()) != 1) return nullptr;
    return r;
  }
  // The pixels that a difference-coded stream gives on an n x n slice.
  std::vector<int16_t> Decode(const std::vector<uint8_t>& words, int n, int word_count = -1) {
    // RCNMTRX sets the n x n matrix and F_CMPRS 1 selects the coded stream, which the reader is
    // expected to record as compression 2.
    auto r = Read({{"RCNMTRX", std::to_string(n)}, {"MODAL", "CT"}, {"F_CMPRS", "1"}},
                  Picker_Iq_Stream(words, word_count));
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ((*r)->g2.compression, 2);
    EXPECT_EQ(Picker_Read_Image(nullptr, r->get()), 1);
    // A failed image step leaves no data; returning an empty vector makes the comparison fail
    // instead of reading a null buffer.
    if (!(*r)->data) return {};
    const int16_t* p = reinterpret_cast<const int16_t*>((*r)->data);
    return std::vector<int16_t>(p, p + n * n);
  }
};

// Each row gives a head text and the one error it must log: no dbrec, no rdb, a misspelt recsz:, a
// non-numeric nrecs, and a description cut off by the end of the head.
TEST_F(Picker_Iq_Test, MalformedTableDescriptionsFailTheHeader) {
  struct Row {
    std::string head, message;
  };
  const Row rows[] = {
      {"IQ image\nno tables here\n", "ERROR: Unable to find \"dbrec\" in IQ/PQ header of image"},
      {"dbrec recsz:  16 nrecs:   1\nrdb recsz:  16 nrecs:   1\n",
       "ERROR: Unable to find \"rdb\" in IQ/PQ header of image"},
      {"dbrec recsx:  16 nrecs:   1\nrdb   recsz:  16 nrecs:   1\n",
       "ERROR: Unable to match \"recsz:\" in IQ/PQ header of image"},
      {"dbrec recsz:  16 nrecs:   1\nrdb   recsz:  16 nrecs: abc\n",
       "ERROR: Unable to match \"nrecs:\" in IQ/PQ header of image"},
      // A description cut by the end of the head text.
      {std::string(270, 'x') + "dbrec recsz:", "ERROR: Unable to match \"recsz:\" in IQ/PQ header of image"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.head);
    Log().clear();
    Picker_Iq_File f;
    f.records = {{"RCNMTRX", "4"}};
    f.head = row.head;
    auto r = Record(f);
    EXPECT_EQ(Picker_Read_Header(nullptr, r->get()), 0);
    EXPECT_EQ(Count(row.message), 1);
  }
  // Log is cleared at the start of each row, so this raw check with its indent and colour markup
  // only sees the last row's message.
  EXPECT_EQ(Count_Raw("    " MK_BOLD MK_RED "ERROR:" MK_BLACK " Unable to match \"recsz:\" in IQ/PQ header of image"), 1);
}

TEST_F(Picker_Iq_Test, RecordsFillTheSlice) {
  auto r = Read({{"COUCHIM", "5"},        {"COUCHIX", "50"},       {"SCNTHKN", "30"},     {"F_CMPRS", "0"},
                 {"POSHF", "HEAD "},      {"POSPRN", "SUPINE"},    {"MODAL", "CTX"},      {"COMNT_1", "   "},
                 {"COMNT_1", " first  "}, {"COMNT_1", "second"},   {"CONTR", "  "},       {"SCNMAS", "100"},
                 {"SCNMA", "200"},        {"SCNMAS", "300"},       {"RCNMTRX", "256"},    {"RCNFSIZ", "480"},
                 {"IMTYPE", "IMAGE"},     {"LABTOP", "POSTERIOR"}, {"LABLEFT", "RIGHT"},  {"PATNAM", "DOE^JOHN"},
                 {"PATSEX", "M"},         {"PATAGYR", "42"},       {"IMNUM", "17"},       {"LEVEL", "40"},
                 {"WINDOW", "400"},       {"UNKNOWN", "7"},        {"S_N_GNT", "1"},      {"IMFIOFS", "0"}});
  ASSERT_TRUE(r);
  const Image_Header& ima = *r->get();
  EXPECT_FLOAT_EQ(ima.g1.spacing.z, 10.0f);
  EXPECT_FLOAT_EQ(ima.g1.size.z, 6.0f);
  EXPECT_EQ(ima.g2.compression, 1);
  EXPECT_EQ(ima.g3.patient_entry, 0x20);
  EXPECT_EQ(ima.g3.patient_position, 2);
  EXPECT_EQ(ima.modality, MODALITY_CT);
  EXPECT_EQ(ima.g2.pix_store, 16);
  EXPECT_EQ(ima.g2.pix_size, 16);
  EXPECT_EQ(ima.g2.pix_sign, 1);
  EXPECT_STREQ(ima.g3.comments[0], "first");
  EXPECT_EQ(ima.g4.contrast_flag, 1);
  EXPECT_EQ(ima.g4.contrast_str, nullptr);
  EXPECT_FLOAT_EQ(ima.g4.exposure, 300.0f);
  EXPECT_FLOAT_EQ(ima.g4.scan_time, 1.5f);
  EXPECT_EQ(ima.x, 256);
  EXPECT_EQ(ima.y, 256);
  // Pixel spacing is the field size over the matrix: 480 / 256 = 1.875 mm.
  EXPECT_FLOAT_EQ(ima.g1.spacing.x, 480.0f / 256);
  EXPECT_FLOAT_EQ(ima.g1.size.y, 480.0f / 256);
  EXPECT_EQ(ima.scan_type, SCAN_AXIAL);
  EXPECT_EQ(ima.g1.axis_y_dir, 3);
  EXPECT_EQ(ima.g1.axis_x_dir, 2);
  EXPECT_EQ(ima.g3.patient_sex, 'M');
  EXPECT_EQ(ima.g3.age_years, 42);
  EXPECT_EQ(ima.g1.image_num, 17u);
  EXPECT_EQ(ima.g2.window_center, 40);
  EXPECT_EQ(ima.g2.window_width, 400);
  // With IMFIOFS 0 the pixels are expected right after the 8192-byte head.
  EXPECT_EQ(ima.ima_offset, 8192);
  EXPECT_EQ(ima.z, 1);
  EXPECT_EQ(ima.g2.pix_swap, 1);
  EXPECT_STREQ(ima.g4.manufacturer, "Picker");
  EXPECT_EQ(ima.flags & 0x37u, 0x37u);
  EXPECT_GT(ima.g3.patient_name.nb_part, 0);
}

// COUCH 250 gives a table position of 2.5, so the value is read in hundredths, and GTILT 150 gives
// a tilt of 15. A head-first entry makes org.z -2.5 and a feet-first entry makes it +2.5. The
// tilt's sign flips for a prone patient and again for feet first.
TEST_F(Picker_Iq_Test, PatientEntryAndPositionTurnTableAndTilt) {
  struct Row {
    const char* entry;
    const char* position;
    float org_z, tilt;
  };
  const Row rows[] = {{"HEAD", "SUPI", -2.5f, -15.0f}, {"HEAD", "PRON", -2.5f, 15.0f}, {"FEET", "SUPI", 2.5f, 15.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.entry) + row.position);
    auto r = Read({{"RCNMTRX", "64"}, {"RCNFSIZ", "256"}, {"COUCH", "250"}, {"GTILT", "150"}, {"POSHF", row.entry},
                   {"POSPRN", row.position}});
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ((*r)->g4.table_position, 2.5f);
    EXPECT_FLOAT_EQ((*r)->g1.org.z, row.org_z);
    EXPECT_FLOAT_EQ((*r)->g4.gantry_tilt, row.tilt);
  }
}

// With PILTFSZ 480 on a 512 matrix the expected spacing is 480 / 512 = 0.9375.
TEST_F(Picker_Iq_Test, PilotSlicesTakeTheirExtentAndOrigin) {
  // The extent before the pilot type is ignored; after it, a later RCNFSIZ changes nothing.
  auto r = Read({{"RCNMTRX", "512"}, {"PILTFSZ", "300"}, {"IMTYPE", "PILOT"}, {"PILTFSZ", "480"}, {"RCNFSIZ", "999"},
                 {"COUCH", "0"}, {"PILTORG", "100"}, {"POSHF", "FEET"}, {"RCNCX", "50"}});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->scan_type, SCAN_SCOUT);
  EXPECT_FLOAT_EQ((*r)->g1.dim.x, 480.0f);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 0.9375f);
  EXPECT_FLOAT_EQ((*r)->g1.org.z, 146.25f);
}

// The table size is recsz times nrecs: 999 x 999 = 998001, which is far past the 8192 limit, so
// the header fails before any record is read.
TEST_F(Picker_Iq_Test, OversizedTablesAndValuesAreRefused) {
  // Directory of 999 entries of 999 bytes: far beyond the 8192-byte table.
  Picker_Iq_File f;
  f.records = {{"RCNMTRX", "4"}};
  f.head = Picker_Iq_Head(999, 999, 16, 1);
  auto r = Record(f);
  EXPECT_EQ(Picker_Read_Header(nullptr, r->get()), 0);
  EXPECT_EQ(Count("IQ/PQ table of 998001 bytes exceeds 8192 bytes"), 1);

  // A value longer than 179 bytes is skipped; the records around it are read.
  Log().clear();
  // The 200-byte PATID is over the limit, so the patient ID stays null, while IMNUM placed after
  // it is still read.
  auto ok = Read({{"RCNMTRX", "4"}, {"PATID", std::string(200, 'A')}, {"IMNUM", "3"}, {"IMFISIZ", "99999999"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)->g3.patient_ID, nullptr);
  EXPECT_EQ((*ok)->g1.image_num, 3u);
  // The file's size claim never exceeds the real input.
  EXPECT_EQ((*ok)->file_size, 8192);
}

// Cutting the file at 290 bytes leaves only 10 of the one 16-byte directory record, which is the
// "10 /vs/ 16" in the message.
TEST_F(Picker_Iq_Test, ShortDirectoryIsAReadFailure) {
  Picker_Iq_File f;
  f.records = {{"RCNMTRX", "4"}};
  f.head = Picker_Iq_Head(16, 1, 16, 1);
  f.pixel_offset = 0;
  std::string bytes = WritePickerIq(f).substr(0, 290);
  const std::string path = dir_.Add("short.iq", bytes);
  Reader_Record r(path, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(Picker_Read_Header(nullptr, r.get()), 0);
  EXPECT_EQ(Count("End of File while reading: (10 /vs/ 16)"), 1);
}

// Every row decodes onto a 3 x 3 slice. Pixels that no word reaches are expected as 0, and a run
// or group that would go past the ninth pixel is cut, not reported.
TEST_F(Picker_Iq_Test, DifferenceCodingDecodes) {
  struct Row {
    const char* name;
    std::vector<uint8_t> words;
    std::vector<int16_t> pixels;  // of a 3 x 3 slice
  };
  const Row rows[] = {
      {"groups, runs and absolutes",
       {0x80, 0x64, 0x30, 0x12, 0xC0, 0x03, 0x10, 0x0F},
       {100, 100, 101, 103, -1000, -1000, -1000, 102, 0}},
      {"absolute -1, six-bit differences", {0xBF, 0xFF, 0x80, 0x64, 0x50, 0x20, 0x60, 0x41}, {-1, 100, 68, 69, 70, 0, 0, 0, 0}},
      {"empty run and three four-bit differences", {0xC0, 0x00, 0x37, 0x9F}, {7, 0, -1, 0, 0, 0, 0, 0, 0}},
      {"a run past the end is cut", {0x80, 0x05, 0xC0, 0x40}, {5, -1000, -1000, -1000, -1000, -1000, -1000, -1000, -1000}},
      {"a group past the end is cut", {0xC0, 0x07, 0x32, 0x22}, {-1000, -1000, -1000, -1000, -1000, -1000, -1000, 2, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Log().clear();
    EXPECT_EQ(Decode(row.words, 3), row.pixels);
    EXPECT_EQ(Count("in data stream!"), 0);
  }
}

TEST_F(Picker_Iq_Test, StreamFaultsAreReportedAndDecodingGoesOn) {
  // Invalid words write nothing; only the first is reported.
  EXPECT_EQ(Decode({0x00, 0x05, 0x80, 0x02, 0x70, 0x00, 0x10, 0x01}, 2), (std::vector<int16_t>{2, 3, 0, 0}));
  EXPECT_EQ(Count("ERROR: in data stream!"), 1);
  EXPECT_EQ(Count_Kind(KIND_REPORT), 0);

  // One word more than the slice holds.
  Log().clear();
  // A word left over once the slice is full is logged at the report level, and the pixels already
  // written stay as they are.
  EXPECT_EQ(Decode({0xC0, 0x04, 0x80, 0x01}, 2), (std::vector<int16_t>{-1000, -1000, -1000, -1000}));
  EXPECT_EQ(Count_Kind(KIND_REPORT), 1);
  EXPECT_EQ(Count_Raw("    " MK_BOLD MK_RED "ERROR:" MK_BLACK " in data stream!"), 1);

  // A word count beyond the file: the words that are there are decoded.
  Log().clear();
  // The stream claims 100000 words, but only the four present are decoded, and the shortfall is
  // logged as a truncation.
  EXPECT_EQ(Decode({0x80, 0x09, 0x10, 0x01}, 2, 100000), (std::vector<int16_t>{9, 10, 0, 0}));
  EXPECT_EQ(Count("ERROR: Data stream is truncated!"), 1);

  Log().clear();
  // An empty stream with a word count of 0 leaves an all-zero slice and logs no error at all.
  EXPECT_EQ(Decode({}, 2, 0), (std::vector<int16_t>{0, 0, 0, 0}));
  EXPECT_EQ(Count("ERROR"), 0);
}

TEST_F(Picker_Iq_Test, PlainPixelsAreBigEndian) {
  // From a memory stream as well as a file.
  Picker_Iq_File f;
  // The Reader_Record is built over the bytes in memory, not a path. MR with F_CMPRS 0 is expected
  // to give 12-bit pixels, read from IMFIOFS 600.
  f.records = {{"RCNMTRX", "2"}, {"MODAL", "MR"}, {"F_CMPRS", "0"}, {"IMFIOFS", "600"}};
  f.pixel_offset = 600;
  f.pixels = std::string("\x01\x02\x00\x10\xFF\xFF\x00\x00", 8);
  const std::string bytes = WritePickerIq(f);
  Reader_Record r(bytes);
  ASSERT_EQ(Picker_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->modality, MODALITY_MR);
  EXPECT_EQ(r->g2.pix_size, 12);
  EXPECT_EQ(r->ima_offset, 600);
  ASSERT_EQ(Picker_Read_Image(nullptr, r.get()), 1);
  const uint16_t* p = reinterpret_cast<const uint16_t*>(r->data);
  // Bytes 01 02 are read high byte first and give 0x0102, so the reader handles big-endian
  // samples.
  EXPECT_EQ(p[0], 0x0102);
  EXPECT_EQ(p[1], 0x0010);
  EXPECT_EQ(p[2], 0xFFFF);
}

// Runs the file through Probe_File as a whole. Format 80, a 32 x 32 slice, CT modality, and min
// -1000 / max 100 must match the coded stream, and pixel_md5 must not be reported as "-".
TEST_F(Picker_Iq_Test, TheWholeRoadLoadsTheSlice) {
  Picker_Iq_File f;
  f.records = {{"RCNMTRX", "32"}, {"RCNFSIZ", "320"}, {"MODAL", "CT"}, {"F_CMPRS", "1"}, {"PATNAM", "DOE^JANE"}};
  // 1024 pixels: an absolute 100, then 1023 pixels of -1000.
  f.pixels = Picker_Iq_Stream({0x80, 0x64, 0xC3, 0xFF});
  const std::string path = dir_.Add("road.iq", WritePickerIq(f));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=80 x=32 y=32 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=-1000 max=100"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("pixel_md5=-"), std::string::npos) << lines[0];
}

}  // namespace
