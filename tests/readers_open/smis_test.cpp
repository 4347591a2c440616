// SMIS MR files: the binary header's pixel description, the parameters text
// found behind the pixels, its keys, and files too short for their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/smis.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/smis_fixtures.h"
#include "fixtures/temp_dir.h"

namespace {

using fixtures::Smis_File;
using fixtures::WriteSmis;

// Fixture over Message_Capture, whose Log, Count and Count_Raw let each test check the messages
// the reader emitted; every test gets its own temporary directory.
class Smis_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Reads the header of the file through the reader itself.
  int Read(const Smis_File& f, Reader_Record** out) {
    // WriteSmis lays out the header, pixels, sample name and parameters text, and the reader is
    // given the byte count so it can tell when the file ends too early.
    const std::string bytes = WriteSmis(f);
    const std::string path = dir_.Add("image.smis", bytes);
    *out = new Reader_Record(path, static_cast<int64_t>(bytes.size()));
    // Returns 1 when the header reads and 0 when it fails; the caller owns the new record in *out
    // and wraps it in a unique_ptr.
    return SMIS_Read_Header(nullptr, (*out)->get());
  }
  // Parses a parameters text into a fresh record with a 12-bit description.
  static void Parse(const std::string& text, Image_Header* ima) {
    // SMIS_Read_Header_2b takes a non-const char*, so the text is copied into a writable buffer
    // rather than passed from the caller's string.
    std::string copy = text;
    // Preset to 12 so a test can see when a key changes it, as AcquisitionKeys sees it become 16
    // with high bit 15.
    ima->g2.pix_size = 12;
    ASSERT_EQ(SMIS_Read_Header_2b(nullptr, copy.data(), ima), 1);
  }
};

TEST_F(Smis_Test, TheParametersLieBehindThePixelsAndTheSampleName) {
  Smis_File f;
  f.comment = "knee, sagittal";
  f.sample_name = "/usr/data/sample.001";
  f.parameters = ":SC_NUM 7\r:EX_BODY \"KNEE\"\r";
  Reader_Record* r = nullptr;
  ASSERT_EQ(Read(f, &r), 1);
  std::unique_ptr<Reader_Record> guard(r);
  // Fixture defaults: 16 × 8 × 2 pixels of 2 bytes each make the 512 pixel bytes behind which the
  // sample name and parameters are sought.
  EXPECT_EQ((*r)->x, 16);
  EXPECT_EQ((*r)->y, 8);
  EXPECT_EQ((*r)->z, 2);
  EXPECT_EQ((*r)->modality, MODALITY_MR);
  EXPECT_EQ((*r)->g2.pix_store, 16);
  EXPECT_EQ((*r)->g2.pix_size, 12);
  EXPECT_EQ((*r)->g2.pix_high_bit, 11);
  // Pixels start right after the 512-byte binary header.
  EXPECT_EQ((*r)->ima_offset, 512);
  EXPECT_EQ((*r)->flags & 0x34u, 0x34u);
  EXPECT_STREQ((*r)->g1.image_comment, "knee, sagittal");
  // Found 512 pixel bytes and 120 name bytes after byte 512.
  EXPECT_EQ((*r)->g1.series_num, 7u);
  // The quotes around EX_BODY's value are dropped.
  EXPECT_STREQ((*r)->g1.study_comment, "KNEE");
  // With no NO_VIEWS_2 key the acquisition type stays "2D".
  EXPECT_STREQ((*r)->g4.mr.acquisition_type, "2D");
}

TEST_F(Smis_Test, TheWholeRoadSplitsTheSlices) {
  Smis_File f;
  // Probe_File runs recognition, reading and loading together, so this checks the path a real file
  // takes.
  f.x = f.y = 20;  // recognised from 17 columns and rows on
  f.parameters = ":PA_NAME \"Doe John\"\r";
  const std::string path = dir_.Add("road.smis", WriteSmis(f));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  // Probe_File yields two lines for this file; only the first one's fields are checked.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=82 x=20 y=20 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("pix_store=16"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=MR"), std::string::npos) << lines[0];
  // The blank in PA_NAME's value is reported as '^' in the patient name.
  EXPECT_NE(lines[0].find("patient=Doe^John"), std::string::npos) << lines[0];
}

TEST_F(Smis_Test, ImageCodesDescribeThePixels) {
  struct Row {
    int16_t code;
    int store, size, sign, high_bit, type, config;
  };
  // Defaults of the record: store 0, size 0, high bit 0, type 0, config 0.
  const Row rows[] = {
      {0, 8, 8, 0, 7, 0, 0},   {1, 8, 8, 1, 7, 0, 0},          {3, 16, 12, 0, 11, 0, 0},
      {4, 32, 32, 1, 31, 0, 0}, {5, 32, 32, 0, 0, PIX_FLOAT_IEEE, 1}, {6, 64, 64, 0, 0, PIX_DOUBLE, 1},
      {7, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    Smis_File f;
    f.image_code = row.code;
    // Scale and offset are copied for every code, including code 7, whose pixel description stays
    // empty.
    f.scale = 2.5f;
    f.offset = -3.0f;
    Reader_Record* r = nullptr;
    ASSERT_EQ(Read(f, &r), 1);
    std::unique_ptr<Reader_Record> guard(r);
    EXPECT_EQ((*r)->g2.pix_store, row.store);
    EXPECT_EQ((*r)->g2.pix_size, row.size);
    EXPECT_EQ((*r)->g2.pix_sign, row.sign);
    EXPECT_EQ((*r)->g2.pix_high_bit, row.high_bit);
    EXPECT_EQ((*r)->g2.pix_type, row.type);
    EXPECT_EQ((*r)->g2.pix_config, row.config);
    EXPECT_EQ((*r)->g2.pix_scale, 2.5f);
    EXPECT_EQ((*r)->g2.pix_offset, -3.0f);
  }
}

TEST_F(Smis_Test, AcquisitionKeys) {
  Reader_Record r;
  Parse(":NO_SAMPLES 256\r:SAMPLE_PERIOD 20\r:NO_VIEWS 192\r:NO_VIEWS_2 32\r:IM_PPROC MIP\r"
        ":SC_DURN 0:05:30\r:EX_POSN Hd/Sup\r:VAR TE 30\r:VAR tr 500\r:VAR ALPHA 90\r:VAR TI 7\r"
        ":OBSERVE_FREQUENCY \"1H abc\", 638700000\r:NO_AVERAGES 1 4\r:CA Contrast\r:PPL /ppl/sys/se2d.ppl\r",
        r.get());
  const Image_MR& mr = r->g4.mr;
  // Bandwidth is 1e8 / (NO_SAMPLES × SAMPLE_PERIOD) = 1e8 / (256 × 20), about 19531.25.
  EXPECT_FLOAT_EQ(mr.pixel_bandwidth, 1e8f / (256 * 20));
  // Entries 0 and 1 take NO_SAMPLES (256), entries 2 and 3 take NO_VIEWS (192).
  EXPECT_EQ(mr.acq_matrix[0], 256);
  EXPECT_EQ(mr.acq_matrix[1], 256);
  EXPECT_EQ(mr.acq_matrix[2], 192);
  EXPECT_EQ(mr.acq_matrix[3], 192);
  // NO_VIEWS_2 of 32 makes the acquisition 3D; a value of 1 keeps it 2D.
  EXPECT_STREQ(mr.acquisition_type, "3D");
  EXPECT_EQ(r->g2.pix_size, 16);
  EXPECT_EQ(r->g2.pix_high_bit, 15);
  // IM_PPROC MIP marks the scan derived and sets post_processing to 3.
  EXPECT_EQ(r->scan_type, SCAN_DERIVED);
  EXPECT_EQ(mr.post_processing, 3);
  // SC_DURN 0:05:30 reads as 5 × 60 + 30 = 330 seconds.
  EXPECT_FLOAT_EQ(r->g4.scan_time, 330.0f);
  // EX_POSN Hd/Sup gives entry 16 and position 1; Ft/LDc gives 32 and 3.
  EXPECT_EQ(r->g3.patient_entry, 16);
  EXPECT_EQ(r->g3.patient_position, 1);
  EXPECT_EQ(mr.te, 30.0f);
  // VAR names match without regard to case: "tr" still sets tr.
  EXPECT_EQ(mr.tr, 500.0f);
  EXPECT_EQ(mr.flip_angle, 90.0f);
  // The nucleus is the first word of the quoted value, and the number 638700000 reads as 63.87, a
  // division by 1e7.
  EXPECT_STREQ(mr.imaging_nucleus, "1H");
  EXPECT_FLOAT_EQ(mr.frequency, 63.87f);
  EXPECT_EQ(mr.nb_averages, 4.0f);  // the line's last word
  // Any CA line sets the contrast flag.
  EXPECT_EQ(r->g4.contrast_flag, 1);
  // The pulse sequence is the PPL path's last component without its ".ppl" extension.
  EXPECT_STREQ(mr.pulse_seq, "se2d");
}

TEST_F(Smis_Test, SmallerCasesOfTheKeys) {
  struct Row {
    const char* text;
    std::function<void(const Image_Header*)> check;
  };
  // Rows cover repeated keys, where the later line wins: EX_COIL Hd becomes "Head" while Kn stays
  // as given, an empty quoted coil clears it, and PHASE_ORIENTATION 2 gives "ROW". SAMPLE_PERIOD
  // takes its last word, 25, giving 1e8 / (100 × 25).
  const Row rows[] = {
      {":NO_VIEWS_2 1\r", [](const Image_Header* i) { EXPECT_STREQ(i->g4.mr.acquisition_type, "2D"); }},
      {":EX_COIL Kn\r", [](const Image_Header* i) { EXPECT_STREQ(i->g4.mr.receiving_coil, "Kn"); }},
      {":EX_COIL Kn\r:EX_COIL Hd\r", [](const Image_Header* i) { EXPECT_STREQ(i->g4.mr.receiving_coil, "Head"); }},
      {":EX_COIL CS\r:EX_COIL \"\"\r", [](const Image_Header* i) { EXPECT_EQ(i->g4.mr.receiving_coil, nullptr); }},
      {":EX_POSN Ft/LDc\r",
       [](const Image_Header* i) {
         EXPECT_EQ(i->g3.patient_entry, 32);
         EXPECT_EQ(i->g3.patient_position, 3);
       }},
      {":IM_PPROC Reg-2\r", [](const Image_Header* i) { EXPECT_EQ(i->g4.mr.post_processing, 10); }},
      {":IM_PPROC \"\"\r", [](const Image_Header* i) { EXPECT_EQ(i->scan_type, 0); }},
      {":SAMPLE_PERIOD x 25\r:NO_SAMPLES 100\r",
       [](const Image_Header* i) { EXPECT_FLOAT_EQ(i->g4.mr.pixel_bandwidth, 1e8f / 2500); }},
      {":PHASE_ORIENTATION 1\r:PHASE_ORIENTATION 2\r",
       [](const Image_Header* i) { EXPECT_STREQ(i->g4.mr.phase_encoding_dir, "ROW"); }},
      {":SY_NAME \"General Hospital\"\r:SY_ID MR1\r:PA_ID \"123\"\r",
       [](const Image_Header* i) {
         EXPECT_STREQ(i->g3.hospital_name, "General Hospital");
         EXPECT_STREQ(i->g4.station, "MR1");
         EXPECT_STREQ(i->g3.patient_ID, "123");
       }},
      {":IM_ORIENTATION 0 0 900\r",
       [](const Image_Header* i) {
         // A quarter turn about z: x becomes y, y becomes -x (negated: +x).
         EXPECT_NEAR(i->g1.orient_h.y, 1.0f, 1e-5);
         // Besides the rotation, both low flag bits are set and orient_mode becomes 2.
         EXPECT_NEAR(i->g1.orient_v.x, 1.0f, 1e-5);
         EXPECT_NEAR(i->g1.orient_n.z, 1.0f, 1e-5);
         EXPECT_EQ(i->flags & 3u, 3u);
         EXPECT_EQ(i->g1.orient_mode, 2);
       }},
      // A key that reads a word its line does not reach sees an empty word,
      // not the word an earlier line left in that place.
      {":IM_FOV 10 20 30\r:IM_OFFSETS 5\r",
       [](const Image_Header* i) {
         // IM_FOV supplies dim.y = 20 from its second word; IM_OFFSETS has only one word, so org.y
         // reads as 0.
         EXPECT_EQ(i->g1.org.x, 5.0f);
         EXPECT_EQ(i->g1.org.y, 0.0f);
         EXPECT_EQ(i->g1.dim.y, 20.0f);
       }},
      // Text that does not start with ':' is not read.
      {"SC_NUM 4\r:SC_NUM 5\r", [](const Image_Header* i) { EXPECT_EQ(i->g1.series_num, 0u); }},
      // Line feeds alone do not end lines.
      {":SC_NUM 4\n:SC_NUM 5\n", [](const Image_Header* i) { EXPECT_EQ(i->g1.series_num, 4u); }},
  };
  // Every row parses into a fresh record, so no row sees another's values.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Reader_Record r;
    Parse(row.text, r.get());
    row.check(r.get());
  }
}

TEST_F(Smis_Test, CrLfEndsReadAsCrEnds) {
  // ":END" does not stop the parse: IM_ECHO and IM_EXPERIMENT after it still set echo_number 2 and
  // temporal_pos 3.
  const std::string cr = ":SC_NUM 12\r:EX_BODY \"HEAD, NECK\"\r:END\r:IM_ECHO 2\r:IM_EXPERIMENT 3\r";
  std::string crlf;
  // Every '\r' becomes "\r\n", so the second parse checks that a trailing '\n' does not shift the
  // next key.
  for (char c : cr) crlf += c == '\r' ? std::string("\r\n") : std::string(1, c);
  Reader_Record a, b;
  Parse(cr, a.get());
  Parse(crlf, b.get());
  for (const Reader_Record* r : {&a, &b}) {
    EXPECT_EQ((*r)->g1.series_num, 12u);
    EXPECT_STREQ((*r)->g1.study_comment, "HEAD, NECK");
    EXPECT_EQ((*r)->g4.mr.echo_number, 2);
    EXPECT_EQ((*r)->g1.temporal_pos, 3);
  }
}

TEST_F(Smis_Test, PatientAgeIsReportedAndReadAsTheBirthDate) {
  Reader_Record r;
  Error_Kind = KIND_WARNING;
  Parse(":PA_AGE \"03/04/55\"\r", r.get());
  // The key and its value are reported exactly once with the warning kind set before parsing.
  EXPECT_EQ(Count_Raw("PA_AGE -> (\"03/04/55\")"), 1);
  EXPECT_STREQ(r->g3.birth_date.date_str, "03/04/55");
  // The age text is stored as a birth date with the template mm/dd/yy.
  EXPECT_STREQ(r->g3.birth_date.date_template, "mm/dd/yy");
}

TEST_F(Smis_Test, WordsSplitAtCommasAndBlanksOutsideQuotes) {
  struct Row {
    const char* line;
    std::vector<std::string> words;
  };
  const std::string long_word(60, 'w');
  // Commas and blanks separate words and runs of them count once; leading separators are skipped;
  // a quoted part stays one word with its quotes; an empty line gives no words; the split stops
  // after ten words.
  const Row rows[] = {
      {":KEY a,b  c", {":KEY", "a", "b", "c"}},
      {" ,:KEY \"x, y\" z", {":KEY", "\"x, y\"", "z"}},
      {"", {}},
      {"1 2 3 4 5 6 7 8 9 10 11 12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::string line = row.line;
    // Zeroed so unused slots hold empty strings.
    char words[SMIS_MAX_WORDS][SMIS_WORD_SIZE] = {};
    const int n = SMIS_Split_Values(line.data(), words);
    ASSERT_EQ(n, static_cast<int>(row.words.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(words[i], row.words[static_cast<size_t>(i)]);
  }
  std::string line = ":K " + long_word;
  char words[SMIS_MAX_WORDS][SMIS_WORD_SIZE] = {};
  ASSERT_EQ(SMIS_Split_Values(line.data(), words), 2);
  // A 60-character word is kept as its first 49 characters, and the line still counts two words.
  EXPECT_EQ(std::string(words[1]), std::string(49, 'w'));
}

TEST_F(Smis_Test, FilesTooShortForTheirPixelsFail) {
  struct Row {
    const char* what;
    int64_t pixel_bytes;
    int32_t x, y, z;
    int16_t code;
  };
  // Code 2 stores 16 × 8 × 2 pixels in 512 bytes, so 511 bytes is one short; the second row's size
  // is 40000³ × 8 = 5.12e14 bytes.
  const Row rows[] = {
      {"pixels one byte short", 511, 16, 8, 2, 2},
      // 40000^2 * 40000 * 8 bytes: far beyond 32 bits and beyond the file.
      {"dimensions past 32 bits", 0, 40000, 40000, 40000, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Counts accumulate over the log, so it is emptied for every row.
    Log().clear();
    Smis_File f;
    f.x = row.x;
    f.y = row.y;
    f.z = row.z;
    f.image_code = row.code;
    f.pixel_bytes = row.pixel_bytes;
    Reader_Record* r = nullptr;
    EXPECT_EQ(Read(f, &r), 0);
    std::unique_ptr<Reader_Record> guard(r);
    // Whichever of reading or seeking fails first, exactly one of the two messages appears.
    EXPECT_EQ(Count("End of File while reading") + Count("while seeking pos"), 1);
  }
}

TEST_F(Smis_Test, StreamAndFileReadAlike) {
  Smis_File f;
  f.comment = "stream";
  f.parameters = ":IM_SLICE 9\r:SLICE_THICKNESS mm 4.5\r";
  const std::string bytes = WriteSmis(f);
  // Built from the bytes themselves, the record is read as a stream rather than from a file path.
  Reader_Record r(bytes);
  ASSERT_EQ(SMIS_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->g1.image_num, 9u);
  // SLICE_THICKNESS takes its last word, 4.5, after the unit word.
  EXPECT_EQ(r->g1.size.z, 4.5f);
  EXPECT_STREQ(r->g1.image_comment, "stream");
  // One byte fewer: the sample name no longer fits.
  const std::string cut = WriteSmis(f).substr(0, 512 + 512 + 119);
  Reader_Record s(cut);
  EXPECT_EQ(SMIS_Read_Header(nullptr, s.get()), 0);
  EXPECT_EQ(Count_Raw("End of File while reading: (119 /vs/ 120) ()"), 1);
}

}  // namespace
