// SOMATOM DR CT files: both layouts through the whole road, the header
// blocks' settings, and the expansion of compressed images with its row
// margins, escapes and bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/rowcoded/somatom_dr.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/somatom_dr_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

// Each 16-bit value is written low byte first, two bytes per pixel.
std::string Somatom_Words(const std::vector<uint16_t>& values) {
  std::string s;
  for (uint16_t v : values) s += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  return s;
}

// The fixture holds a temp folder for written files, plus the captured message log.
class Somatom_DR_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The captured messages are joined as plain text, one per line, to explain a failed probe.
  static std::string Dump_Log() {
    std::string all;
    for (const Captured_Message& m : Log()) all += "\n" + Plain_Text(m.text);
    return all;
  }

  // Reads the header of a file written from `f`; the record stays in *out.
  int Read(const Somatom_DR_File& f, std::unique_ptr<Reader_Record>* out) {
    const std::string bytes = WriteSomatomDR(f);
    *out = std::make_unique<Reader_Record>(dir_.Add("image.dr", bytes), static_cast<int64_t>(bytes.size()));
    (*out)->get()->format = f.tape ? FORMAT_SOMATOM_DR_2 : FORMAT_SOMATOM_DR;
    return Siemens_Somatom_DR_Read_Header(nullptr, (*out)->get());
  }
};

TEST_F(Somatom_DR_Test, BothLayoutsOpenThroughTheProbeWithTheirPixels) {
  Somatom_DR_File plain;
  plain.pixels = Somatom_Words({1024, 1030, 1100, 2048, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  Somatom_DR_File packed;
  packed.tape = true;
  packed.archive = "C2";
  packed.matrix = 2;
  // Two margin pairs describe a 2 x 2 image. Row one stores 5, then skips escape E3 with 7F, and
  // FE gives 3. Row two has left margin 1, so column 0 is 0 and 0x64 gives 3 + 100 = 103. That is
  // where min 0 and max 103 come from.
  packed.pixels = SomatomDRCompressed({{0, 0}, {1, 0}}, std::string("\x05\xE3\x7F\xFE\x64\x00", 6));
  struct Case {
    const Somatom_DR_File* file;
    const char* expect;
  } cases[] = {
      {&plain, "format=55 x=4 y=4 z=1 t=1 pix_type=4 pix_store=16 photometric=MONOCHROME2 min=0 max=2048"},
      {&packed, "format=56 x=2 y=2 z=1 t=1 pix_type=4 pix_store=16 photometric=MONOCHROME2 min=0 max=103"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.Add("probe.dr", WriteSomatomDR(*c.file));
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, true)) << c.expect << Dump_Log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.expect), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
  }
}

// The header describes a 12-bit image with intercept -1024. Expanding the image rewrites this to
// plain 16-bit unsigned pixels with no offset.
TEST_F(Somatom_DR_Test, CompressedImageReplacesTheHeaderBitsAndIntercept) {
  Somatom_DR_File f;
  f.archive = "C2";
  f.matrix = 2;
  f.pixels = SomatomDRCompressed({{0, 0}, {0, 1}}, std::string("\x05\xE3\x7F\xFE\x0A\x01", 6));
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  Image_Header* ima = r->get();
  EXPECT_EQ(ima->g2.compression, 1);
  EXPECT_EQ(ima->g2.pix_size, 12);
  EXPECT_EQ(ima->g2.pix_high_bit, 11);
  EXPECT_EQ(ima->g2.pix_offset, -1024.0f);
  EXPECT_EQ(ima->ima_offset, 2048);
  ASSERT_EQ(Siemens_Somatom_DR_Read_Image(nullptr, ima), 1);
  EXPECT_EQ(ima->g2.pix_size, 16);
  EXPECT_EQ(ima->g2.pix_high_bit, 15);
  EXPECT_EQ(ima->g2.pix_offset, 0.0f);
  EXPECT_EQ(ima->g2.pix_sign, 0);
  EXPECT_TRUE(ima->flags & IMA_BYTE_ORDER_KNOWN);
  const auto* px = reinterpret_cast<const uint16_t*>(ima->data);
  // 5, then E3 7F skipped and FE adds -2; the next row goes on from 3.
  EXPECT_EQ(px[0], 5);
  EXPECT_EQ(px[1], 3);
  // Row two's right margin of 1 leaves one stored column, giving 3 + 0x0A = 13. The final 0x01 is
  // never read.
  EXPECT_EQ(px[2], 13);
  EXPECT_EQ(px[3], 0);  // right margin 1
}

// The A0 archive code leaves compression off and keeps the header's 11-bit, 16-bit-stored, -1024
// description.
TEST_F(Somatom_DR_Test, PlainArchiveKeepsTheHeaderDescription) {
  Somatom_DR_File f;
  f.archive = "A0";
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  EXPECT_EQ(r->get()->g2.compression, 0);
  EXPECT_EQ(r->get()->g2.pix_size, 11);
  EXPECT_EQ(r->get()->g2.pix_high_bit, 10);
  EXPECT_EQ(r->get()->g2.pix_store, 16);
  EXPECT_EQ(r->get()->g2.pix_offset, -1024.0f);
}

// Expansion cases: the row table and the stream in, the pixels out (or a
// failure).
TEST_F(Somatom_DR_Test, ExpansionOfRowsAndStream) {
  struct Case {
    const char* name;
    int x, y;
    std::vector<std::pair<int16_t, int16_t>> margins;
    std::string stream;
    std::vector<uint16_t> pixels;  // empty: the expansion fails
  } cases[] = {
      {"escape skips two bytes", 2, 1, {{0, 0}}, std::string("\x05\xE3\x7F\xFE", 4), {5, 3}},
      {"a byte after an escape is a delta", 1, 1, {{0, 0}}, std::string("\xE0\x00\xE5\x00", 4), {0xFFE5}},
      {"the running value goes on across rows", 1, 2, {{0, 0}, {0, 0}}, "\x05\x03", {5, 8}},
      {"margins of x or more take no byte", 2, 2, {{1, 1}, {0, 0}}, "\x05\x01", {0, 0, 5, 6}},
      {"margins beyond x take no byte", 2, 2, {{3, 4}, {1, 0}}, std::string("\x07\x00", 2), {0, 0, 0, 7}},
      {"an odd last byte is no part of the stream", 2, 1, {{0, 0}}, "\x01\x01\x01", {1, 2}},
      {"a negative left margin fails", 2, 1, {{-1, 0}}, "\x01\x01\x01\x01", {}},
      {"a negative right margin fails", 2, 1, {{1, -2}}, "\x01\x01\x01\x01", {}},
      {"a stream ending before the last pixel fails", 2, 2, {{0, 0}, {0, 0}}, "\x01\x01\x01", {}},
      {"an escape at the stream's end fails", 2, 1, {{0, 0}}, std::string("\x01\xE0", 2), {}},
  };
  // Margins are left and right counts of zero columns that take no stream byte. Each stored column
  // adds the next signed byte to a running value. In the second case, E0 and its following 00 are
  // passed over, and E5 adds -27 to 0, giving 0xFFE5. A pair summing to x or more leaves a whole
  // row of zeros.
  for (const Case& c : cases) {
    Reader_Record r;
    // Expansion needs only x and y, and it allocates data itself.
    r->x = static_cast<uint16_t>(c.x);
    r->y = static_cast<uint16_t>(c.y);
    const std::string bytes = SomatomDRCompressed(c.margins, c.stream);
    const int ok = Siemens_Somatom_DR_Uncompress(nullptr, r.get(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<int64_t>(bytes.size()));
    // A case with no expected pixels must fail with no buffer left behind.
    if (c.pixels.empty()) {
      EXPECT_EQ(ok, 0) << c.name;
      EXPECT_EQ(r->data, nullptr) << c.name;
      continue;
    }
    ASSERT_EQ(ok, 1) << c.name;
    const auto* px = reinterpret_cast<const uint16_t*>(r->data);
    EXPECT_EQ(std::vector<uint16_t>(px, px + c.pixels.size()), c.pixels) << c.name;
  }
}

TEST_F(Somatom_DR_Test, MarginsBoundTheStoredColumns) {
  Reader_Record r;
  r->x = 256;
  r->y = 1;
  // With margins of 10 and 20, only columns 10 to 235 are stored, which is 226 columns for 226
  // bytes of +1 each.
  const std::string bytes = SomatomDRCompressed({{10, 20}}, std::string(226, '\x01'));
  ASSERT_EQ(Siemens_Somatom_DR_Uncompress(nullptr, r.get(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int64_t>(bytes.size())),
            1);
  const auto* px = reinterpret_cast<const uint16_t*>(r->data);
  for (int c = 0; c < 256; ++c) {
    // Column c in that range holds c - 9, so column 10 is 1 and column 235 is 226.
    const int expect = c < 10 || c > 235 ? 0 : c - 9;
    ASSERT_EQ(px[c], expect) << "column " << c;
  }
}

TEST_F(Somatom_DR_Test, ShortRowTableFailsWithItsReport) {
  Reader_Record r;
  r->x = 4;
  r->y = 4;
  // A 4 x 4 image needs four row entries of 4 bytes, 16 in all, but only two entries (8 bytes) are
  // given.
  const std::string bytes = SomatomDRCompressed({{0, 0}, {0, 0}}, "");
  EXPECT_EQ(Siemens_Somatom_DR_Uncompress(nullptr, r.get(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int64_t>(bytes.size())),
            0);
  EXPECT_EQ(Count_Raw(MK_ERROR "row table cut short (8 of 16 bytes) in SOMATOM DR image"), 1);
}

TEST_F(Somatom_DR_Test, BinaryInformationAndAnnotationFillTheRecord) {
  Somatom_DR_File f;
  f.model = 311;
  f.scan_mode = "ST";
  f.rotation = 0;
  f.position1 = 1;
  f.position2 = 2;
  // The hospital line is left blank, so hospital_name stays null. The other lines are placed at a
  // row and column of the annotation text.
  f.annotation = {"SOMATOM DR"};  // hospital all blank
  SomatomDRAnnotate(&f, 1, 0, "DOE, JOHN");
  SomatomDRAnnotate(&f, 2, 17, "HE");
  SomatomDRAnnotate(&f, 5, 4, " 27");
  SomatomDRAnnotate(&f, 5, 36, "R");
  SomatomDRAnnotate(&f, 6, 36, "I");
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  const Image_Header* i = r->get();
  EXPECT_STREQ(i->g4.manufacturer, "SIEMENS");
  EXPECT_STREQ(i->g4.model, "invalid value");
  EXPECT_EQ(i->x, 4);
  EXPECT_EQ(i->y, 4);
  // The scan mode "ST" makes a scout. The remaining values come from the fixture's default binary
  // block.
  EXPECT_EQ(i->scan_type, SCAN_SCOUT);
  EXPECT_EQ(i->g1.dim.x, 250.0f);
  EXPECT_EQ(i->g1.size.z, 8.0f);
  EXPECT_EQ(i->g4.gantry_tilt, -12.0f);
  EXPECT_EQ(i->g4.table_position, 40.0f);
  // The table position carries into org.z as is, and the table height carries into org.y negated.
  EXPECT_EQ(i->g1.org.z, 40.0f);
  EXPECT_EQ(i->g4.table_height, 150.0f);
  EXPECT_EQ(i->g1.org.y, -150.0f);
  EXPECT_EQ(i->g4.kvp, 125.0f);
  EXPECT_EQ(i->g4.exposure, 230.0f);
  EXPECT_EQ(i->g4.rotation_direction, 2);
  EXPECT_EQ(i->g3.patient_entry, 0x20);
  EXPECT_EQ(i->g3.patient_position, 4);
  EXPECT_EQ(i->g2.window_width, 400);
  EXPECT_EQ(i->g2.window_center, 40);
  EXPECT_EQ(i->g3.hospital_name, nullptr);
  EXPECT_GT(i->g3.patient_name.nb_part, 0);
  EXPECT_EQ(i->g1.image_num, 27u);
  EXPECT_EQ(i->g1.axis_x_dir, AXIS_RIGHT);
  EXPECT_EQ(i->g1.axis_y_dir, AXIS_FEET);
  EXPECT_TRUE(i->flags & IMA_ORIENTATION_KNOWN);
}

TEST_F(Somatom_DR_Test, ModelTableAndAnEarlierModel) {
  struct Case {
    int16_t code;
    const char* model;
  } cases[] = {{0, "foreing unit"}, {311, "invalid value"}, {322, "SOMATOM DR2-G"}, {-1, "invalid value"}};
  // Code 0 and code 322 name models from the table. Codes 311 and -1 give "invalid value".
  for (const Case& c : cases) {
    Somatom_DR_File f;
    f.model = c.code;
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, &r), 1);
    EXPECT_STREQ(r->get()->g4.model, c.model) << c.code;
    EXPECT_STREQ(r->get()->g3.hospital_name, "CITY HOSPITAL");
  }
  Somatom_DR_File f;
  const std::string bytes = WriteSomatomDR(f);
  Reader_Record r(dir_.Add("kept.dr", bytes), static_cast<int64_t>(bytes.size()));
  r->format = FORMAT_SOMATOM_DR;
  // The model is set on the record before reading, and the header read leaves it in place.
  r->g4.model = strdup("OWN MODEL");
  ASSERT_EQ(Siemens_Somatom_DR_Read_Header(nullptr, r.get()), 1);
  EXPECT_STREQ(r->g4.model, "OWN MODEL");
}

TEST_F(Somatom_DR_Test, TapeLayoutTakesTheAnnotationImageNumber) {
  Somatom_DR_File f;
  f.tape = true;
  f.archive = "X0";  // the binary block sets no bits: the tape header's stay
  f.tape_archive = "A2";
  SomatomDRAnnotate(&f, 5, 4, "013");
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  const Image_Header* i = r->get();
  // On the tape layout, the annotation's "013" gives image number 13. The tape header's A2 gives
  // the 4096 offset, the 12-bit high bit and no compression.
  EXPECT_EQ(i->g1.image_num, 13u);
  EXPECT_EQ(i->ima_offset, 4096);
  EXPECT_EQ(i->g2.pix_high_bit, 11);
  EXPECT_EQ(i->g2.compression, 0);
  // The date keeps its text and a template rather than being parsed.
  EXPECT_STREQ(i->g1.image_date.date_str, "05-JAN-19");
  EXPECT_STREQ(i->g1.image_date.date_template, "dd-mmm-yyyy");
  EXPECT_STREQ(i->g1.image_time.time_str, "10:11:12");
}

TEST_F(Somatom_DR_Test, ShortFilesFailWithTheReadReport) {
  Somatom_DR_File f;
  // Cutting the file at 700 bytes leaves 188 of the 1024 bytes read from offset 512.
  std::string bytes = WriteSomatomDR(f).substr(0, 700);
  Reader_Record r(dir_.Add("short.dr", bytes), static_cast<int64_t>(bytes.size()));
  r->format = FORMAT_SOMATOM_DR;
  EXPECT_EQ(Siemens_Somatom_DR_Read_Header(nullptr, r.get()), 0);
  EXPECT_EQ(Count("End of File while reading: (188 /vs/ 1024)"), 1);

  // A compressed image from a stream whose data part holds no full row table.
  Somatom_DR_File packed;
  packed.archive = "C2";
  // The packed image has a one-entry row table of 4 bytes, where 16 are needed. The header still
  // reads, but the image read fails and frees its buffer.
  packed.pixels = SomatomDRCompressed({{0, 0}}, "");
  const std::string stream = WriteSomatomDR(packed);
  Reader_Record s(stream);
  s->format = FORMAT_SOMATOM_DR;
  ASSERT_EQ(Siemens_Somatom_DR_Read_Header(nullptr, s.get()), 1);
  EXPECT_EQ(Siemens_Somatom_DR_Read_Image(nullptr, s.get()), 0);
  EXPECT_EQ(s->data, nullptr);
  EXPECT_EQ(Count("row table cut short (4 of 16 bytes)"), 1);
}

}  // namespace
