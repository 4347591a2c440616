// Elscint CT files: the header block into the record (scan type and axes,
// dates, window, texts, origin), the row table and the row decoder with its
// bad rows, the row table's copies, and whole files through the pipeline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/elscint/elscint.h"
#include "fixtures/capture.h"
#include "fixtures/elscint_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;
using namespace fixtures::elscint;

class Elscint_Test : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    // UTC makes a scan time in seconds give the same date and hour on every machine. For example,
    // 86400 + 3661 is 1970-01-02 at 01:01.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  Temp_Dir dir_;

  // Reads the header of the given file bytes into a fresh record.
  std::unique_ptr<Reader_Record> Header(const std::string& bytes, int* result) {
    auto r = std::make_unique<Reader_Record>(dir_.Add("ct.img", bytes), static_cast<int64_t>(bytes.size()));
    // The format is set before the read, which is where the release path looks for it.
    r->get()->format = FORMAT_ELSCINT;
    *result = Elscint_Read_Header(nullptr, r->get());
    return r;
  }
  // Header, row table and decoder on a row-coded file; the decoder's result.
  int Decode(const std::string& bytes, std::unique_ptr<Reader_Record>* out) {
    // -1 means the header was refused, -2 means the row table was refused, and otherwise the value
    // is the decoder's result.
    int ok = 0;
    *out = Header(bytes, &ok);
    if (!ok) return -1;
    if (!Elscint_PreProc(nullptr, (*out)->get())) return -2;
    return Elscint_Read_Image(nullptr, (*out)->get());
  }
  static std::vector<uint16_t> Row(const Image_Header* ima, int r) {
    // The pixels are viewed as rows of x 16-bit words; row r begins r*x words in.
    const auto* p = reinterpret_cast<const uint16_t*>(ima->data) + static_cast<size_t>(r) * ima->x;
    return std::vector<uint16_t>(p, p + ima->x);
  }
};

TEST_F(Elscint_Test, ScanTypeAxesAndOrientationFlags) {
  struct Case {
    const char* what;
    int32_t image_flag;
    int16_t angle;
    uint8_t view;
    uint16_t left_right;
    int scan_type, axis_x, axis_y;
    uint32_t orientation_flags;
  };
  const Case cases[] = {
      {"axial, right", 1, 0, 0x03, 0x02, 1, 1, 4, 0x3},
      {"axial, left", 1, 0, 0x03, 0x00, 1, 2, 4, 0x3},
      {"axial with left/right bit 4: no orientation flags", 1, 0, 0x03, 0x12, 1, 1, 4, 0x0},
      {"axial made coronal by the view byte", 1, 0, 0x07, 0x02, 4, 1, 5, 0x3},
      {"scout at 90 degrees: sagittal", 0, 90, 0x03, 0x00, 18, 4, 5, 0x3},
      {"scout at 180 degrees: coronal", 0, 180, 0x03, 0x00, 20, 2, 5, 0x3},
      {"scout at 45 degrees: no axes", 0, 45, 0x03, 0x02, 16, 0, 0, 0x3},
      {"scout stays scout when the view byte says coronal", 0, 45, 0x07, 0x00, 16, 0, 0, 0x3},
  };
  // Each case changes four fields of a 4×2 header with plain pixels. Only the scan type, the two
  // axis directions and the low two flag bits are compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout_Writer h = ElscintHeader(4, 2);
    h.I32(kImageFlag, c.image_flag).I16(kScanAngle, c.angle).U8(kViewDirection, c.view).U16(kLeftRight, c.left_right);
    int ok = 0;
    auto r = Header(WriteElscintPlain(h, std::vector<uint16_t>(8, 1)), &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ((*r)->scan_type, c.scan_type);
    EXPECT_EQ((*r)->g1.axis_x_dir, c.axis_x);
    EXPECT_EQ((*r)->g1.axis_y_dir, c.axis_y);
    EXPECT_EQ((*r)->flags & 0x3u, c.orientation_flags);
  }
}

TEST_F(Elscint_Test, HeaderFieldsFillTheRecord) {
  Layout_Writer h = ElscintHeader(4, 2);
  h.Text(kPatientName, "DOE JOHN", 20, ' ').Text(kPatientId, "  ID-42      ", 13).U16(kStudyNumber, 7);
  h.U16(kImageNumber, 12).Text(kComments, "", 40, ' ').U8(kBirthDate, 0x5C).U8(kBirthDate + 1, 0x5C);
  // The scan date is a count of seconds, which UTC turns into 1970-01-02 01:01 below.
  h.U8(kPatientSex, 'F').I32(kScanDate, 86400 + 3661).I16(kPixelSize, 128).I16(kThickness, 25);
  h.I16(kBedIncrement, 50).I16(kTablePosition, -1234).I16(kTableHeight, 1500).I16(kGantryTilt, 150);
  h.I16(kGantrySwivel, -200).I16(kExposure, 300).I16(kWindowCenter, 1040).I16(kWindowWidth, 400);
  h.Text(kFilter, "  ", 2).Text(kHospitalName, "  General   ", 20, ' ').U8(kPixelCoding, 0);
  h.Bytes(kPixelCoding + 1, "\x01", 1);  // only the low byte is the coding
  int ok = 0;
  auto r = Header(WriteElscintPlain(h, std::vector<uint16_t>(8, 1)), &ok);
  ASSERT_EQ(ok, 1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->x, 4);
  EXPECT_EQ(i->y, 2);
  EXPECT_EQ(i->modality, MODALITY_CT);
  EXPECT_EQ(i->g2.compression, 0);
  // Pixels are stored in 16 bits with 12 used and the high bit at 11, and a -1000 offset is
  // applied to them.
  EXPECT_EQ(i->g2.pix_store, 16);
  EXPECT_EQ(i->g2.pix_size, 12);
  EXPECT_EQ(i->g2.pix_high_bit, 11);
  EXPECT_EQ(i->g2.pix_offset, -1000.0f);
  // The pixels start after the 3072-byte header block.
  EXPECT_EQ(i->ima_offset, 3072);
  EXPECT_EQ(i->flags & 0x34u, 0x34u);
  EXPECT_STREQ(i->g4.manufacturer, "Elscint");
  // Blanks are trimmed from both ends, and a field of only blanks is left null.
  EXPECT_STREQ(i->g3.patient_ID, "ID-42");
  EXPECT_STREQ(i->g3.hospital_name, "General");
  EXPECT_EQ(i->g1.image_comment, nullptr);  // all blanks
  EXPECT_EQ(i->g4.filter, nullptr);
  EXPECT_STREQ(i->g3.patient_name.family, "DOE");
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_EQ(i->g1.study_num, 7u);
  EXPECT_EQ(i->g1.image_num, 12u);
  int y = 0, m = 0, d = 0;
  ASSERT_TRUE(Vald_Date_Get(&i->g3.birth_date, &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 19460228);
  ASSERT_TRUE(Vald_Date_Get(&i->g1.image_date, &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 19700102);
  int hh = 0, mm = 0;
  float ss = 0;
  ASSERT_TRUE(Vald_Time_Get(&i->g1.image_time, &hh, &mm, &ss));
  EXPECT_EQ(hh * 100 + mm, 101);
  // Traced scalings: pixel size 128 gives 0.5, thickness 25 gives 2.5 and bed increment 50 gives
  // 5.0. Table position -1234 gives -123.4 and height 1500 gives 150.0, both in tenths. Tilt 150
  // gives 1.5 and swivel -200 gives -2.0, both in hundredths.
  EXPECT_FLOAT_EQ(i->g1.spacing.x, 0.5f);
  EXPECT_FLOAT_EQ(i->g1.size.y, 0.5f);
  EXPECT_FLOAT_EQ(i->g1.size.z, 2.5f);
  EXPECT_FLOAT_EQ(i->g1.spacing.z, 5.0f);
  EXPECT_FLOAT_EQ(i->g4.table_position, -123.4f);
  EXPECT_FLOAT_EQ(i->g4.table_height, 150.0f);
  EXPECT_FLOAT_EQ(i->g4.gantry_tilt, 1.5f);  // head first: as stored
  EXPECT_FLOAT_EQ(i->g4.gantry_slew, -2.0f);
  EXPECT_FLOAT_EQ(i->g4.exposure, 300.0f);  // not a scout
  // The stored 1040 comes back as 40, which is 1040 minus 1000, the same shift as the pixel
  // offset.
  EXPECT_EQ(i->g2.window_center, 40);
  EXPECT_EQ(i->g2.window_width, 400);
  EXPECT_EQ(i->g3.patient_entry, 0x10);
  EXPECT_EQ(i->g3.patient_position, 1);
  EXPECT_EQ(i->g4.rotation_direction, 2);
  // Supine: y up by the table height; head first: z along the table.
  EXPECT_FLOAT_EQ(i->g1.org.y, 150.0f);
  EXPECT_FLOAT_EQ(i->g1.org.z, -123.4f);
}

TEST_F(Elscint_Test, FeetFirstNegatesTiltAndOriginAndKeptFieldsStay) {
  Layout_Writer h = ElscintHeader(4, 2);
  // View byte 0x82 is what gives the feet-first entry 0x20 and rotation direction 1 checked below.
  h.U8(kViewDirection, 0x82).I16(kTablePosition, 100).I16(kGantryTilt, 150).I16(kGantrySwivel, 20);
  h.U8(kBirthDate, 0x5C).Text(kHospitalName, "Other", 20).Text(kFilter, "B2", 2);
  const std::string bytes = WriteElscintPlain(h, std::vector<uint16_t>(8, 1));
  Reader_Record r(dir_.Add("ct.img", bytes), static_cast<int64_t>(bytes.size()));
  // Text fields already set on the record are kept by the reader, while the empty filter field is
  // still filled from the file.
  r->g4.manufacturer = strdup("Elscint Ltd");
  r->g3.hospital_name = strdup("Mine");
  ASSERT_EQ(Elscint_Read_Header(nullptr, r.get()), 1);
  EXPECT_STREQ(r->g4.manufacturer, "Elscint Ltd");
  EXPECT_STREQ(r->g3.hospital_name, "Mine");
  EXPECT_STREQ(r->g4.filter, "B2");
  EXPECT_EQ(r->g3.birth_date.state, DT_UNDEFINED);  // one byte of the birth date is 0
  EXPECT_EQ(r->g3.patient_entry, 0x20);
  EXPECT_EQ(r->g3.patient_position, 1);  // supine
  EXPECT_EQ(r->g4.rotation_direction, 1);
  EXPECT_FLOAT_EQ(r->g4.gantry_tilt, -1.5f);
  // Feet first negates the scaled values: swivel 20 becomes -0.2, and table position 100 becomes
  // -10.0 for the origin.
  EXPECT_FLOAT_EQ(r->g4.gantry_slew, -0.2f);
  EXPECT_FLOAT_EQ(r->g1.org.z, -10.0f);
}

TEST_F(Elscint_Test, ScoutExposureAndHalfBedOrigin) {
  Layout_Writer h = ElscintHeader(4, 2);
  h.I32(kImageFlag, 0).I16(kScanAngle, 90).I16(kExposure, 300).I16(kBedIncrement, 40).I16(kTablePosition, 0);
  int ok = 0;
  auto r = Header(WriteElscintPlain(h, std::vector<uint16_t>(8, 1)), &ok);
  ASSERT_EQ(ok, 1);
  // In a scout, the exposure is taken as a tenth of the stored 300, giving 30.
  EXPECT_FLOAT_EQ((*r)->g4.exposure, 30.0f);
  // The bed increment 40 scales to 4.0, and with the table at 0 half of it gives 2.0.
  EXPECT_FLOAT_EQ((*r)->g1.org.z, 2.0f);  // half the bed increment
}

TEST_F(Elscint_Test, ShortFileAndStreamInput) {
  int ok = 1;
  // Only 600 of the 1024 bytes the header block needs are present.
  auto r = Header(ElscintHeader(4, 2).bytes().substr(0, 600), &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(Count("End of File while reading: (600 /vs/ 1024)"), 1);

  const std::string bytes = WriteElscintPlain(ElscintHeader(6, 3), std::vector<uint16_t>(18, 1));
  // This record wraps the bytes alone, with no file behind them; the reader must still fill the
  // sizes.
  Reader_Record s(bytes);
  ASSERT_EQ(Elscint_Read_Header(nullptr, s.get()), 1);
  EXPECT_EQ(s->x, 6);
  EXPECT_EQ(s->y, 3);
}

TEST_F(Elscint_Test, RowsDecode) {
  constexpr int W = 16;
  struct Case {
    const char* what;
    std::vector<uint16_t> row;
    std::vector<std::pair<int, uint16_t>> expected;  // column, value; every other column 0
  };
  // ElscintRow(start, first, count, difference bytes, last) lays out a row's words. The first
  // value goes at the start column, each difference steps one column, and the last value lands at
  // start + count.
  const Case cases[] = {
      {"one-byte differences", ElscintRow(10, 1000, 3, {0x05, 0x7F}, 1500),
       {{10, 1000}, {11, 1005}, {12, 1004}, {13, 1500}}},
      {"two-byte difference +16", ElscintRow(0, 100, 2, {0x80, 0x10}, 7), {{0, 100}, {1, 116}, {2, 7}}},
      {"two-byte difference -1", ElscintRow(0, 100, 2, {0xFF, 0xFF}, 7), {{0, 100}, {1, 99}, {2, 7}}},
      {"two-byte difference -16384", ElscintRow(0, 16400, 2, {0xC0, 0x00}, 7), {{0, 16400}, {1, 16}, {2, 7}}},
      {"4096 is accepted, above it the pixel repeats", ElscintRow(0, 4033, 3, {0x3F, 0x3F}, 1),
       {{0, 4033}, {1, 4096}, {2, 4096}, {3, 1}}},
      {"below 0 the pixel repeats", ElscintRow(0, 10, 3, {0x40, 0x01}, 1), {{0, 10}, {1, 10}, {2, 11}, {3, 1}}},
      {"count 1: first and last value", ElscintRow(2, 5, 1, {}, 9), {{2, 5}, {3, 9}}},
      {"count 0: the first value alone", ElscintRow(2, 5, 0, {}, 9), {{2, 5}}},
      {"differences running into the last word", ElscintRow(0, 10, 3, {}, 0x0201),
       {{0, 10}, {1, 11}, {2, 13}, {3, 0x0201}}},
      {"a row ending at the last column", ElscintRow(13, 7, 2, {0x01}, 3), {{13, 7}, {14, 8}, {15, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 1 holds the case between an empty row 0 and a plain row 2.
    const std::vector<std::vector<uint16_t>> rows = {{}, c.row, ElscintRow(0, 50, 0, {}, 0)};
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Decode(WriteElscintRows(ElscintHeader(W, 3).U8(kPixelCoding, 1), rows), &r), 1);
    std::vector<uint16_t> want(W, 0);
    for (const auto& [col, v] : c.expected) want[static_cast<size_t>(col)] = v;
    EXPECT_EQ(Row(r->get(), 0), std::vector<uint16_t>(W, 0));
    EXPECT_EQ(Row(r->get(), 1), want);
    EXPECT_EQ(Row(r->get(), 2)[0], 50);
    // The row table: offsets, starts, stops, lengths and the tail.
    const auto* s = static_cast<const Storage_Elscint*>((*r)->g2.storage);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->line_length[1], static_cast<int16_t>(c.row.size()));
    // Row 0 has no words, so row 2 begins after row 1's words at 2 bytes each, counted from 3072.
    EXPECT_EQ(s->line_offset[2], 3072 + 2 * static_cast<int>(c.row.size()));
    EXPECT_EQ(s->line_start[1], static_cast<int16_t>(c.row[0]));
    // Each row's stop is its start plus its count; an empty row keeps 0.
    EXPECT_EQ(s->line_stop[1], static_cast<int16_t>(c.row[0] + c.row[2]));
    EXPECT_EQ(s->line_stop[0], 0);
    EXPECT_EQ(s->table_tail, static_cast<int32_t>(0xA5A5A5A5u));
  }
}

TEST_F(Elscint_Test, EmptyRowsReadNothingPastTheTable) {
  // The file ends with the row table.
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Decode(WriteElscintRows(ElscintHeader(8, 4).U8(kPixelCoding, 1), {{}, {}, {}, {}}), &r), 1);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(r->get(), y), std::vector<uint16_t>(8, 0));
  // No End of File message appears, so empty rows make the decoder read nothing beyond the table.
  EXPECT_EQ(Count("End of File"), 0);
}

TEST_F(Elscint_Test, BadRowsAreRefused) {
  constexpr int W = 16;
  const std::vector<uint16_t> good = ElscintRow(0, 100, 1, {}, 200);
  struct Case {
    const char* what;
    std::vector<uint16_t> row;
    int16_t length;  // 0: the row's own
    int stage;       // -2 refused by the row table, 0 by the decoder
  };
  const Case cases[] = {
      {"differences need more bytes than the row", ElscintRow(0, 10, 6, {0x01}, 1), 0, 0},
      // The stream runs on into the last word: its high byte starts a two-byte
      // difference whose second byte lies past the row.
      {"a two-byte difference cut by the row's end", ElscintRow(0, 10, 7, {0x01, 0x02, 0x03, 0x04}, 0x8000), 0, 0},
      {"start plus count beyond the row", ElscintRow(14, 10, 2, {0x01}, 1), 0, 0},
      {"negative start column", ElscintRow(-1, 10, 2, {0x01}, 1), 0, 0},
      {"negative count", ElscintRow(0, 10, -2, {0x01}, 1), 0, 0},
      {"fewer than 4 words", ElscintRow(0, 10, 0, {}, 1), 3, -2},
      {"negative length", ElscintRow(0, 10, 0, {}, 1), -4, -2},
      {"longer than the row buffer", ElscintRow(0, 10, 0, {}, 1), 5121, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log().clear();
    // Row 0 is a good row at its own length, and row 1 takes the case's length or its own size.
    const std::vector<int16_t> lengths = {static_cast<int16_t>(good.size()),
                                          c.length ? c.length : static_cast<int16_t>(c.row.size())};
    std::unique_ptr<Reader_Record> r;
    EXPECT_EQ(Decode(WriteElscintRows(ElscintHeader(W, 2).U8(kPixelCoding, 1), {good, c.row}, lengths), &r),
              c.stage);
    // The same two messages appear once whichever stage refuses the row.
    EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 in Elscint Compression !"), 1);
    EXPECT_EQ(Count_Raw("\t\t\xF1" "Bad line length, line \x01" "1"), 1);
    if (c.stage == 0) {
      // The good row starts at column 0 with 100 and has count 1, so column 1 holds its last
      // value, 200.
      EXPECT_EQ(Row(r->get(), 0)[1], 200);  // the rows before stay decoded
    }
  }
}

TEST_F(Elscint_Test, TooManyRowsForTheTable) {
  std::unique_ptr<Reader_Record> r;
  // 1023 rows is one more than the table allows, so the table is refused before any row is read.
  EXPECT_EQ(Decode(WriteElscintRows(ElscintHeader(4, 1023).U8(kPixelCoding, 1), {}), &r), -2);
  EXPECT_EQ(Count("in Elscint Compression !"), 1);
  EXPECT_EQ(Count("Too many lines: 1023 (max 1022)"), 1);
  // A refused table leaves no storage on the record.
  EXPECT_EQ((*r)->g2.storage, nullptr);
}

TEST_F(Elscint_Test, CopiesOwnTheirRowTables) {
  std::unique_ptr<Reader_Record> r;
  const std::vector<std::vector<uint16_t>> rows = {ElscintRow(1, 5, 1, {}, 6), {}};
  ASSERT_EQ(Decode(WriteElscintRows(ElscintHeader(4, 2).U8(kPixelCoding, 1), rows), &r), 1);
  // The destination starts zeroed, with no storage of its own.
  Image_Header* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, r->get()), 1);
  const auto* a = static_cast<const Storage_Elscint*>((*r)->g2.storage);
  const auto* b = static_cast<const Storage_Elscint*>(copy->g2.storage);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // The arrays themselves differ, not only the storage block, so each record can free its own.
  EXPECT_NE(a->line_offset, b->line_offset);
  EXPECT_NE(a->line_length, b->line_length);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a->line_offset[i], b->line_offset[i]);
    EXPECT_EQ(a->line_length[i], b->line_length[i]);
    EXPECT_EQ(a->line_start[i], b->line_start[i]);
    EXPECT_EQ(a->line_stop[i], b->line_stop[i]);
  }
  EXPECT_EQ(b->table_tail, a->table_tail);
  // Freeing the original leaves the copy's tables whole (the sanitizer run
  // catches a shared table).
  r.reset();
  // This is read after the original was freed: stop = start 1 + count 1 = 2.
  EXPECT_EQ(b->line_stop[0], 2);
  Image_Header* second = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  second->format = FORMAT_ELSCINT;  // so that its release frees the table
  ASSERT_EQ(Elscint_Copy_Header(nullptr, second, copy), 1);
  Vald_Image_Free_Header(nullptr, copy);
  // Row 0 holds four words (start, first, count and last), with no difference bytes.
  EXPECT_EQ(static_cast<const Storage_Elscint*>(second->g2.storage)->line_length[0], 4);
  Vald_Image_Free_Header(nullptr, second);
}

TEST_F(Elscint_Test, FilesThroughTheImageProbe) {
  // Plain pixels: the generic reader; row-coded: the row decoder.
  std::vector<uint16_t> plain = {10, 20, 30, 40, 50, 60, 70, 80};
  // The eight plain values run from 10 to 80, which sets the min and max.
  const std::string plain_path = dir_.Add("plain.img", WriteElscintPlain(ElscintHeader(4, 2), plain));
  const std::vector<std::vector<uint16_t>> rows = {ElscintRow(0, 100, 3, {0x01, 0x02}, 400), {}};
  const std::string coded_path =
      dir_.Add("coded.img", WriteElscintRows(ElscintHeader(4, 2).U8(kPixelCoding, 0x10), rows));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(plain_path.c_str(), 0, &lines));
  ASSERT_TRUE(Probe_File(coded_path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=62 x=4 y=2 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=10 max=80"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("format=62 x=4 y=2"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("min=0 max=400"), std::string::npos) << lines[1];
}

}  // namespace
