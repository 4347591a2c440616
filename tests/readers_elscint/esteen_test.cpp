// Esteen MR sets: the parameter-line syntax, the keys, the set's files read
// in order with the first one quiet, the ".vff" header end, the set's name
// and numbers, and sets that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/elscint/elscint_esteen.h"
#include "fixtures/capture.h"
#include "fixtures/elscint_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

// Fixture base for every Esteen test; through Message_Capture each test can count the warnings and
// errors the reader writes.
class Esteen_Test : public Message_Capture {
 protected:
  // Resets the reader's two globals before each test: warnings are switched on, and the multipart
  // flag is cleared so the one-time stream warning can show again in the test that counts it.
  void SetUp() override {
    Message_Capture::SetUp();
    Esteen_Warnings_On = 1;
    Esteen_Multipart_Done = 0;
  }
  // Temporary folder that holds the files of a set for one test.
  Temp_Dir dir_;

  // A folder of the temporary folder, with its final '/'.
  std::string Folder(const std::string& name) const {
    // create_directories does nothing when the folder exists, so asking twice for one name is
    // harmless, and Temp_Dir::Write can then put files straight into it.
    std::filesystem::create_directories(dir_ / name);
    return dir_ / name + "/";
  }
  // Applies a text to a fresh record.
  static void Apply(Reader_Record& r, std::string text) { Elscint_Esteen_Read_Text(nullptr, text.data(), r.get()); }
  // Reads a set through the header read of the pipeline.
  static Image_Header_List Read(const std::string& path) {
    // A size of 0 with a path makes the pipeline open a file rather than a memory stream; the
    // result is nullptr when the set cannot be read.
    return Vald_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_ELSCINT_ESTEEN);
  }
};

// Table test of Elscint_Esteen_Parse_Line: each case gives the line, the count it must return and
// the expected key, units, dims, note and values. A count of 0 marks a rejected line, whose other
// fields go unchecked.
TEST_F(Esteen_Test, LineSyntax) {
  struct Case {
    std::string line;
    int count;
    const char* key;
    const char* units;  // none: not given
    const char* dims;
    const char* note;
    std::vector<std::string> values;
  };
  // These lengths probe the limits: an 80-character key is rejected and a 79-character one kept, a
  // 40-character value rejected and a 39-character one kept.
  const std::string long_word(80, 'k'), word_79(79, 'k'), value_40(40, '1'), value_39(39, '1');
  // Spacing matters: "t11= 0.5" gives two values, an empty one then "0.5", while "t11 =0.5" gives
  // one. Four values pass and five fail. Lines starting with '#' or '$', lines without "=" after
  // the key and units, and lines with two bracketed words before "=" are rejected.
  const std::vector<Case> cases = {
      {"t11=0.5", 1, "t11", nullptr, nullptr, nullptr, {"0.5"}},
      {"t11= 0.5", 2, "t11", nullptr, nullptr, nullptr, {"", "0.5"}},
      {"t11 =0.5", 1, "t11", nullptr, nullptr, nullptr, {"0.5"}},
      {"te (ms) = 20", 1, "te", "ms", nullptr, nullptr, {"20"}},
      {"size = [2] 256 256 (pixels)", 2, "size", nullptr, "2", "pixels", {"256", "256"}},
      {"origin = 1 2 3 4", 4, "origin", nullptr, nullptr, nullptr, {"1", "2", "3", "4"}},
      {"origin = 1 2 3 4 5", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"key =", 1, "key", nullptr, nullptr, nullptr, {""}},  // an empty third word
      {"# t11 = 1", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"$ t11 = 1", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"just words here", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"key (ms) 20", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"extra key (ms) = 20", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"a (b) (ms) = 20", 0, nullptr, nullptr, nullptr, nullptr, {}},
      {"a          b", 0, nullptr, nullptr, nullptr, nullptr, {}},  // eleven words when split by characters
      {(long_word + " = 1"), 0, nullptr, nullptr, nullptr, nullptr, {}},
      {(word_79 + " = 1"), 1, word_79.c_str(), nullptr, nullptr, nullptr, {"1"}},
      {("v = " + value_40), 0, nullptr, nullptr, nullptr, nullptr, {}},
      {("v = " + value_39), 1, "v", nullptr, nullptr, nullptr, {value_39}},
  };
  for (const Case& c : cases) {
    // Adds the line under test to any failure message inside the loop.
    SCOPED_TRACE(c.line);
    Esteen_Line l;
    EXPECT_EQ(Elscint_Esteen_Parse_Line(nullptr, c.line.c_str(), &l), c.count);
    // A rejected line leaves l unchecked, so only the returned count is compared.
    if (!c.count) continue;
    EXPECT_EQ(l.key, c.key);
    // Units, dims and note each carry a found flag; when one is absent its text must be empty.
    EXPECT_EQ(l.units_found, c.units != nullptr);
    EXPECT_EQ(l.units, c.units ? c.units : "");
    EXPECT_EQ(l.dims_found, c.dims != nullptr);
    EXPECT_EQ(l.dims, c.dims ? c.dims : "");
    EXPECT_EQ(l.note_found, c.note != nullptr);
    EXPECT_EQ(l.note, c.note ? c.note : "");
    // ASSERT stops the case before values[i] is read past the parsed count when the sizes differ.
    ASSERT_EQ(l.nb_values, static_cast<int>(c.values.size()));
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(l.values[i], c.values[i]);
  }
}

// Checks the text of the parse warnings, and that setting Esteen_Warnings_On to 0 silences them.
TEST_F(Esteen_Test, ParseWarnings) {
  Esteen_Line l;
  Elscint_Esteen_Parse_Line(nullptr, "a = 1 2 3 4 5", &l);
  // Count_Raw matches the message with its markup bytes, Count matches the plain text; the warning
  // quotes the bad line in full.
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 Error parsing line: \x01" "a = 1 2 3 4 5\x02 "), 1);
  Elscint_Esteen_Parse_Line(nullptr, "key (ms) 20", &l);
  // The bracketed tail of the message depends on which check failed: (key!="=") here, (1!=0) for
  // the line with two bracketed words.
  EXPECT_EQ(Count("Error parsing line: key (ms) 20 (key!=\"=\")"), 1);
  Elscint_Esteen_Parse_Line(nullptr, "a (b) (ms) = 20", &l);
  EXPECT_EQ(Count("Error parsing line: a (b) (ms) = 20 (1!=0)"), 1);
  // Clearing the log first lets the size check see only what the silenced parser writes.
  Log().clear();
  Esteen_Warnings_On = 0;
  Elscint_Esteen_Parse_Line(nullptr, "a = 1 2 3 4 5", &l);
  EXPECT_EQ(Log().size(), 0u);
}

// Applies one long parameter text to a record whose window_width (7) and image_num (9) are preset,
// then checks where each key lands in the header.
TEST_F(Esteen_Test, KeysFillTheRecord) {
  Reader_Record r;
  // The preset values reveal keys that leave a field alone: def_window = 0 and slice_number = -3
  // must not overwrite them.
  r->g2.window_width = 7;
  r->g1.image_num = 9;
  // Keys are split by ';' or by newlines; coil_name and o34 each appear twice, to show that the
  // first coil name stays while every o34 adds again.
  Apply(r,
        "weight = 72.5;sex = \"F\"\nbdate = \"03/04/1950\"\npatient_id = \"DOE JANE\"\nsize = [2] 256 128 (pixels)\n"
        "bits = 16\nscale_factor = 0.5\nt11 = 0;t12 = -1;t13 = 0\nt21 = 1;t22 = 0;t23 = 0\nt31 = 0;t32 = 0;t33 = -1\n"
        "read_fov = 240\no14 = 10\no24 = 20\no34 = 5\no34 = 5\nslice_number = -3\nslices_per_stack = 12\n"
        "def_window = 0\ndef_level = 300\ncoil_name = head\ncoil_name = body\nslice_thickness = 4\n"
        "repetition_time = 500\necho_time1 = 15\npatient_position = supine\npatient_orientation = feet_first\n"
        "ncaarank = 3\n");
  const Image_Header* i = r.get();
  EXPECT_FLOAT_EQ(i->g3.patient_weight, 72.5f);
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_STREQ(i->g3.birth_date.date_str, "03/04/1950");
  // The date text is stored together with the template it was read by.
  EXPECT_STREQ(i->g3.birth_date.date_template, "dd/mm/yyyy");
  // "DOE JANE" puts DOE in the family name.
  EXPECT_STREQ(i->g3.patient_name.family, "DOE");
  EXPECT_EQ(i->x, 256);
  EXPECT_EQ(i->y, 128);
  // bits = 16 sets both the storage and the pixel size.
  EXPECT_EQ(i->g2.pix_store, 16);
  EXPECT_EQ(i->g2.pix_size, 16);
  EXPECT_EQ(i->flags & 0x5u, 0x5u);  // byte order known; t11 sets bit 0x1
  // scale_factor 0.5 gives pix_scale 2.0, its reciprocal.
  EXPECT_FLOAT_EQ(i->g2.pix_scale, 2.0f);
  EXPECT_FLOAT_EQ(i->g1.orient_v.y, 1.0f);   // t1k negated
  EXPECT_FLOAT_EQ(i->g1.orient_h.x, 1.0f);
  EXPECT_FLOAT_EQ(i->g1.orient_n.z, 1.0f);   // t3k negated
  // read_fov 240 sets both the x and y extents.
  EXPECT_FLOAT_EQ(i->g1.dim.x, 240.0f);
  EXPECT_FLOAT_EQ(i->g1.dim.y, 240.0f);
  // o14 along v, o24 against h, o34 along n each time it comes.
  EXPECT_FLOAT_EQ(i->g1.org.x, -20.0f);
  // Worked: v is (0,1,0), so o14 = 10 gives y 10; h is (1,0,0), so o24 = 20 gives x -20; n is
  // (0,0,1) and o34 = 5 comes twice, giving z 10.
  EXPECT_FLOAT_EQ(i->g1.org.y, 10.0f);
  EXPECT_FLOAT_EQ(i->g1.org.z, 10.0f);
  EXPECT_EQ(i->g1.image_num, 9u);  // -3 changes nothing
  // slices_per_stack fills the count of acquired images.
  EXPECT_EQ(i->g1.nb_images_acq, 12);
  EXPECT_EQ(i->g2.window_width, 7);  // 0 changes nothing
  EXPECT_EQ(i->g2.window_center, 300);
  EXPECT_STREQ(i->g4.mr.receiving_coil, "head");  // the first one stays
  EXPECT_FLOAT_EQ(i->g1.size.z, 4.0f);
  EXPECT_FLOAT_EQ(i->g4.mr.tr, 500.0f);
  EXPECT_FLOAT_EQ(i->g4.mr.te, 15.0f);
  // supine gives patient_position 1 (prone gives 2 below); feet_first gives patient_entry 0x20.
  EXPECT_EQ(i->g3.patient_position, 1);
  EXPECT_EQ(i->g3.patient_entry, 0x20);
  // Count covers every message since SetUp, so no key of the first text may be unknown.
  EXPECT_EQ(Count("Unknown argument"), 0);  // ncaarank is known

  // A second text on the same record: "te (ms)" is an unknown key and warns, "sideways" leaves the
  // position from prone at 2, and "t11= 0.5" parses with an empty first value.
  Apply(r, "te (ms) = 20;patient_position = prone\npatient_position = sideways;t11= 0.5");
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 Unknown argument: \x01te"), 1);
  EXPECT_EQ(r->g3.patient_position, 2);
  // The empty first value reads as zero, and t11 stores it negated in orient_v.x.
  EXPECT_FLOAT_EQ(r->g1.orient_v.x, -0.0f);  // the empty first value
}

// A set in folder scan_4711: the opened "_disp" file, the ".rot" file, the
// shared parameter files and the ".vff" with 2x2 big-endian pixels.
class Esteen_Set_Test : public Esteen_Test {
 protected:
  // Path of the set folder, ending in '/', so file names can be appended.
  std::string folder_;
  // Writes the five files of the set; each adds one value to the header, and each of the two
  // shared files also adds one unknown key.
  void SetUp() override {
    Esteen_Test::SetUp();
    folder_ = Folder("scan_4711");
    // The "_disp" file is the one the tests open; its def_window 400 becomes window_width.
    Temp_Dir::Write(folder_ + "ec2sl15_disp", EsteenDisp("def_window = 400\n"));
    // The ".rot" file holds empty entries (";;") and a blank line that the parser must pass over;
    // def_level 50 becomes window_center.
    Temp_Dir::Write(folder_ + "ec2sl15.rot", "def_level = 50;;\n\n");
    Temp_Dir::Write(folder_ + "m1log.txt", "repetition_time = 800\nmystery_key = 1\n");
    Temp_Dir::Write(folder_ + "scan.pv", "echo_time = 30\nother_key = 2\n");
    // The four samples 1, 2, 300 and 4 give the probe its min 1 and max 300.
    Temp_Dir::Write(folder_ + "ec2sl15.vff", EsteenVff("size = 2 2\nbits = 16\n", {1, 2, 300, 4}));
  }
};

// One probe line must carry a value from each file: the window from _disp, the level from .rot, tr
// from m1log.txt, te from scan.pv and the pixel range from .vff.
TEST_F(Esteen_Set_Test, ASetOpensWithItsPixels) {
  std::vector<std::string> lines;
  // A single 2x2 image gives exactly one line.
  ASSERT_TRUE(Probe_File((folder_ + "ec2sl15_disp").c_str(), 0, &lines, nullptr, true));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=64 x=2 y=2 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=1 max=300"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=MR"), std::string::npos) << lines[0];
  // The trailing space keeps "series_num=2" from matching a longer number; the same holds for
  // image_num.
  EXPECT_NE(lines[0].find("series_num=2 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("image_num=15 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("tr=800 te=30"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("window_center=50 window_width=400"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("manufacturer=Elscint model=Esteen"), std::string::npos) << lines[0];
}

TEST_F(Esteen_Set_Test, NameNumbersStudyAndTheQuietFirstFile) {
  Image_Header_List list = Read(folder_ + "ec2sl15_disp");
  ASSERT_NE(list, nullptr);
  const Image_Header* i = list[0];
  // The set's name is the opened file name without "_disp".
  EXPECT_STREQ(i->name, "ec2sl15");
  // 15 matches the trailing digits of "ec2sl15", and the study ID "4711" matches the digits of the
  // folder name "scan_4711".
  EXPECT_EQ(i->g1.image_num, 15u);
  EXPECT_EQ(i->g1.series_num, 2u);  // "2sl1" reads as 2
  EXPECT_STREQ(i->g1.study_ID, "4711");
  // Pixels are read from the ".vff" file beside the opened one.
  EXPECT_EQ(std::string(i->file_data), folder_ + "ec2sl15.vff");
  // The pixel offset is the header text length plus 2, for the two bytes that EsteenVff writes
  // after the header.
  EXPECT_EQ(i->ima_offset, static_cast<int32_t>(std::string("size = 2 2\nbits = 16\n").size() + 2));
  // The ".vff" samples are big-endian, so the header asks for byte swapping.
  EXPECT_EQ(i->g2.pix_swap, 1);
  // The unknown key of m1log.txt is passed over quietly, that of scan.pv is not.
  EXPECT_EQ(Count("Unknown argument: mystery_key"), 0);
  EXPECT_EQ(Count("Unknown argument: other_key"), 1);
  // The list owns its headers and must be freed through the library call.
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Esteen_Set_Test, TheVffHeaderEnd) {
  // Form feed and blank at bytes 500 and 501.
  const std::string header = "size = 2 2\n" + std::string(500 - 11, '\n');
  // Exactly 500 header bytes: 11 for "size = 2 2\n" and 489 newlines, so the form feed and blank
  // fall on bytes 500 and 501 and the pixels start at 502.
  Temp_Dir::Write(folder_ + "ec2sl15.vff", EsteenVff(header, {1, 2, 3, 4}));
  Image_Header_List list = Read(folder_ + "ec2sl15_disp");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->ima_offset, 502);
  Vald_Image_Header_Free_List(nullptr, list);

  // A line feed after the form feed.
  Temp_Dir::Write(folder_ + "ec2sl15.vff", EsteenVff(header, {1, 2, 3, 4}, '\n'));
  // Clearing the log lets the error below be counted for this read alone.
  Log().clear();
  // The read fails and the error gives the byte it found in hex.
  EXPECT_EQ(Read(folder_ + "ec2sl15_disp"), nullptr);
  EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 reading \x01" + folder_ + "ec2sl15.vff\x02.  Expecting 0x20 but got \x01" "0x0A"),
            1);

  // No form feed: the whole file is header but its last two bytes.
  Temp_Dir::Write(folder_ + "ec2sl15.vff", "size = 2 2\ndef_window = 123\n");
  list = Read(folder_ + "ec2sl15_disp");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->ima_offset, 28);
  EXPECT_EQ(list[0]->g2.window_width, 12);  // "123\n" lost its last two bytes
  Vald_Image_Header_Free_List(nullptr, list);
}

// Removing only the ".vff" makes the set incomplete: the read returns nullptr, with an error
// naming the three file kinds and a hint line.
TEST_F(Esteen_Set_Test, ASetWithoutItsPixelFileFails) {
  std::filesystem::remove(folder_ + "ec2sl15.vff");
  EXPECT_EQ(Read(folder_ + "ec2sl15_disp"), nullptr);
  EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 missing files \".rot\", \".vff\", or \"_disp\""), 1);
  EXPECT_EQ(Count_Raw("\t\t\xF1" "All files must be in the same directory"), 1);
}

TEST_F(Esteen_Test, StreamInputIsRefusedWithOneWarning) {
  // Bytes in memory have no companion files, so a stream can never hold a whole set.
  const std::string bytes = EsteenDisp("");
  for (int pass = 0; pass < 2; ++pass) {
    // A Reader_Record built from bytes presents the input as a memory stream.
    Reader_Record r(bytes);
    EXPECT_EQ(Elscint_Esteen_Read_Header(nullptr, r.get()), 0);
  }
  // Each part of the warning appears once after two passes; the one-time flag behind this is the
  // one SetUp clears.
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 Multi-part file format!"), 1);
  EXPECT_EQ(Count_Raw("\xF1" "All the files should first be saved"), 1);
  EXPECT_EQ(Count_Raw("\xF1" "in \"Native\" format, then converted"), 1);
  EXPECT_EQ(Count_Raw("\xF1" "to DICOM."), 1);
}

}  // namespace
