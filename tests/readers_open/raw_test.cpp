// The Raw reader: header texts in, record fields out, over a file and over a
// memory stream of the same bytes; the header's refusals; pixels read from
// the same file or from the data file the header names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/text_header_fixtures.h"
#include "util/md5.h"

namespace {

using Raw_Reader = Text_Header_Test<Raw_Read_Header>;

// A header and the checks run on each of its reads; the check also gets the temporary folder, so
// file names resolved next to a header file can be compared.
struct Raw_Case {
  const char* what;
  std::string header;
  std::function<void(Image_Header* ima, bool file, const std::string& folder)> check;
};

TEST_F(Raw_Reader, HeaderFields) {
  const std::vector<Raw_Case> cases = {
      {"pairs on one line; the form feed ends the header",
       "magic:RAW_DATA\nx:256 y:256 pixel_size:16\f" "x:1 \x80\x81 y:9\n",
       [](Image_Header* ima, bool, const std::string&) {
         // The form feed ends the header, so the x:1 after it and the two high bytes are never
         // read, and x stays 256.
         EXPECT_EQ(ima->x, 256);
         EXPECT_EQ(ima->y, 256);
         EXPECT_EQ(ima->g2.pix_store, 16);
         // Sixteen stored bits give high bit 15, and the byte order counts as known.
         EXPECT_EQ(ima->g2.pix_high_bit, 15);
         EXPECT_EQ(ima->flags & IMA_BYTE_ORDER_KNOWN, IMA_BYTE_ORDER_KNOWN);
         EXPECT_EQ(ima->modality, MODALITY_OT);
         EXPECT_EQ(Count("bad. charact."), 0);  // the bytes after the form feed are never read
       }},
      {"a word without colon ends its line; keys ignore case; blanks around the colon split",
       "RAW_DATA\nX:300 Y:200 Pixel_Size:8\nz : 7\nnote z:9\nz:3 word z:5",
       [](Image_Header* ima, bool, const std::string&) {
         // RAW_DATA alone on the first line has no colon and ends that line; keys ignore case.
         EXPECT_EQ(ima->x, 300);
         EXPECT_EQ(ima->y, 200);
         // z is 3: on the note line and after word, a word without a colon stops its line before
         // z:9 and z:5 are reached.
         EXPECT_EQ(ima->z, 3);
       }},
      {"pixel_size alone", "x:4 y:4 pixel_size:12",
       [](Image_Header* ima, bool, const std::string&) {
         EXPECT_EQ(ima->g2.pix_store, 12);
         EXPECT_EQ(ima->g2.pix_size, 12);
         // With only pixel_size given, stored and used bits are both 12 and the high bit is 11.
         EXPECT_EQ(ima->g2.pix_high_bit, 11);
       }},
      {"pixel_store then pixel_size; commas and semicolons separate", "x:4,y:4;pixel_store:16\npixel_size:12",
       [](Image_Header* ima, bool, const std::string&) {
         EXPECT_EQ(ima->g2.pix_store, 16);
         EXPECT_EQ(ima->g2.pix_size, 12);
         // An earlier pixel_store of 16 is kept when pixel_size follows, and the high bit follows
         // the storage, 15.
         EXPECT_EQ(ima->g2.pix_high_bit, 15);
       }},
      {"float scale folded into the rescale",
       "x:4 y:4 pixel_size:8 float_scale:2 pixel_scale:1 pixel_offset:0 float_offset:10",
       [](Image_Header* ima, bool, const std::string&) {
         // float_scale 2 divides the scale of 1 into 0.5, and the offset comes out as
         // float_offset, 10.
         EXPECT_FLOAT_EQ(ima->g2.pix_scale, 0.5f);
         EXPECT_FLOAT_EQ(ima->g2.pix_offset, 10.0f);
       }},
      {"float_scale 0 changes nothing", "x:4 y:4 pixel_size:8 pixel_scale:3 pixel_offset:4 float_scale:0 float_offset:9",
       [](Image_Header* ima, bool, const std::string&) {
         // A float_scale of 0 leaves pixel_scale and pixel_offset as given, with no division, and
         // float_offset is not applied.
         EXPECT_FLOAT_EQ(ima->g2.pix_scale, 3.0f);
         EXPECT_FLOAT_EQ(ima->g2.pix_offset, 4.0f);
       }},
      {"patient, geometry and words",
       Text_Lines({"x:4 y:4 pixel_size:8 pixel_sign:1 file_offset:128 image_offset:6 image_type:ct",
                   "patient_sex:Unknown patient_name:\"Doe^John\" patient_id:\"ID 7\" patient_id:other",
                   "hospital:\"St Anne\" patient_age:045Y patient_weight:71.5 serie_num:12 study_num:3 image_num:9",
                   "patient_rotation:Prone patient_orientation:FEET_IN slice_orientation:Coronal",
                   "inc_h:0.5 inc_v:0.6 inc_d:2 thickness:2.5 org_z:-40 dir_h_x:1 dir_v_y:-1 pixel_pading:-2000"}),
       [](Image_Header* ima, bool, const std::string&) {
         // image_type ct gives the CT modality, Unknown sex gives O, the quoted name and ID keep
         // their blanks, and 045Y gives an age of 45.
         EXPECT_EQ(ima->modality, MODALITY_CT);
         EXPECT_EQ(ima->g2.pix_sign, 1);
         EXPECT_EQ(ima->ima_offset, 128);
         EXPECT_EQ(ima->image_head, 6);
         EXPECT_EQ(ima->g3.patient_sex, 'O');
         EXPECT_STREQ(ima->g3.patient_name.family, "Doe");
         EXPECT_STREQ(ima->g3.patient_ID, "ID 7");  // filled only while empty
         EXPECT_STREQ(ima->g3.hospital_name, "St Anne");
         EXPECT_EQ(ima->g3.age_years, 45);
         EXPECT_FLOAT_EQ(ima->g3.patient_weight, 71.5f);
         EXPECT_EQ(ima->g1.series_num, 12u);
         EXPECT_EQ(ima->g1.study_num, 3u);
         EXPECT_EQ(ima->g1.image_num, 9u);
         EXPECT_EQ(ima->g3.patient_position, 2);
         EXPECT_EQ(ima->g3.patient_entry, 0x20);
         EXPECT_EQ(ima->scan_type, 4);
         EXPECT_FLOAT_EQ(ima->g1.spacing.x, 0.5f);
         EXPECT_FLOAT_EQ(ima->g1.spacing.y, 0.6f);
         EXPECT_FLOAT_EQ(ima->g1.spacing.z, 2.0f);
         EXPECT_FLOAT_EQ(ima->g1.size.z, 2.5f);
         EXPECT_FLOAT_EQ(ima->g1.org.z, -40.0f);
         EXPECT_EQ(ima->g2.pix_fill, -2000);
         EXPECT_EQ(ima->flags & 3u, 3u);  // both direction vectors given
       }},
      {"patient_sex keeps the first character", "x:4 y:4 pixel_size:8 patient_sex:female",
       [](Image_Header* ima, bool, const std::string&) {
         // The first letter is kept as written, lower case included; with no dir_ keys, no
         // direction flag is set.
         EXPECT_EQ(ima->g3.patient_sex, 'f');
         EXPECT_EQ(ima->flags & 3u, 0u);
       }},
      {"comments: ten slots, 80 characters, empty ones keep their slot, bytes kept",
       [] {
         std::string h = "x:4 y:4 pixel_size:8 #\n#   \n* " + std::string(100, 'c') + "  \n# caf\xE9\n";
         for (int i = 3; i < 12; ++i) h += "# note " + std::to_string(i) + "\n";
         return h;
       }(),
       [](Image_Header* ima, bool, const std::string&) {
         // An empty comment leaves slot 0 null; the starred line fills slot 1, and the line with
         // byte 0xE9 fills slot 2, the byte kept but reported once. The notes numbered 3 to 9 land
         // in slots 3 to 9, and notes 10 and 11 find no slot.
         EXPECT_EQ(ima->g3.comments[0], nullptr);
         EXPECT_EQ(std::string(ima->g3.comments[1]), std::string(79, 'c'));  // cut to 80, then trimmed
         EXPECT_STREQ(ima->g3.comments[2], "caf\xE9");
         EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 bad. charact. 0xffffffe9 in header"), 1);
         EXPECT_STREQ(ima->g3.comments[9], "note 9");
       }},
      {"a quoted data file name keeps its blank", "x:4 y:4 pixel_size:8 file_name:\"my data.raw\"",
       [](Image_Header* ima, bool file, const std::string& folder) {
         // Over a file the name is joined to the header's folder; over a stream it stays bare.
         EXPECT_EQ(std::string(ima->file_data), (file ? folder + "/" : "") + "my data.raw");
       }},
      {"an unknown key is reported and passed over", "x:4 y:4 foo:1 pixel_size:8",
       [](Image_Header* ima, bool, const std::string&) {
         EXPECT_EQ(ima->g2.pix_size, 8);
         // The unknown key is warned about, and the pairs after it are still read.
         EXPECT_EQ(Count_Raw("    \xF1\x05" "WARNING:\x02 unknown key word (foo) in RAW header"), 1);
       }},
  };
  for (const Raw_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Both(c.header, [&](int result, Image_Header* ima, bool file) {
      // Every case here must read successfully before its own checks run.
      ASSERT_EQ(result, 1);
      c.check(ima, file, dir_.path());
    });
  }
}

TEST_F(Raw_Reader, RefusedHeaders) {
  const struct {
    std::string header, message;
  } cases[] = {
      {"x:4 pixel_size:8\ny:0", "    \xF1\x04" "ERROR:\x02 missing X, Y or TYPE in RAW header"},
      {"magic:RAW_DATA_2 x:4 y:4 pixel_size:8", "    \xF1\x04" "ERROR:\x02 bad magic (RAW_DATA_2) in RAW header"},
      {"x:4 y:4 pixel_size:8 file_name:\"a b", "    \xF1\x04" "ERROR:\x02 bad number of quotes (file_name:\"a b) in RAW header!"},
      {"x:4 y:4 pixel_size:8\n#" + std::string(511, 'c') + "\n", "[max= 512 char] -> \"#" + std::string(510, 'c') + "\""},
      {"x:4 y:4 pixel_size:8 file_name:/etc/passwd", "    \xF1\x04" "ERROR:\x02 bad file name (/etc/passwd) in RAW header"},
      {"x:4 y:4 pixel_size:8 file_name:sub\\..\\..\\up.raw",
       "    \xF1\x04" "ERROR:\x02 bad file name (sub\\..\\..\\up.raw) in RAW header"},
  };
  // Each header fails with exactly one message: a y of 0, a magic other than RAW_DATA, an unclosed
  // quote, a 512-character line quoted to its first 511 characters, an absolute data file name,
  // and a name that climbs out through .. with backslashes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Both(c.header, [&](int result, Image_Header*, bool) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Count_Raw(c.message), 1);
    });
  }
  // The 511 characters of a line pass.
  Both("x:4 y:4 pixel_size:8\n#" + std::string(510, 'c'), [](int result, Image_Header*, bool) { EXPECT_EQ(result, 1); });
}

TEST_F(Raw_Reader, BadCharactersOfABinaryAreReportedAFewTimes) {
  std::string bytes = "x:4 y:4 pixel_size:8\n";
  // There are 200 comment lines of control bytes, three on each; the header still reads, but only
  // the first 10 bad characters are reported.
  for (int i = 0; i < 200; ++i) bytes += "#\x01\x02\x03\n";
  Both(bytes, [](int result, Image_Header*, bool) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Count("bad. charact."), 10);
  });
}

TEST_F(Raw_Reader, PixelsBehindTheHeader) {
  std::string header = "magic:RAW_DATA\nx:4 y:3 pixel_size:16 file_offset:64\n# patient data\f";
  // Newlines pad the header to 64 bytes, where file_offset says the samples begin; the form feed
  // ends the header before the padding.
  header.resize(64, '\n');
  // Twelve samples fill the 4 x 3 image.
  const std::string samples = Samples_16(12, false, 1000);
  const std::string path = dir_.Add("scan.raw", header + samples);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" format=4 x=4 y=3 z=1 t=1 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" modality=OT"), std::string::npos) << lines[0];
  // A matching digest shows the pixels were read from offset 64.
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(samples.data()), samples.size())),
            std::string::npos)
      << lines[0];
}

TEST_F(Raw_Reader, DataFileNamedInAnotherCaseAndWithBackslashes) {
  const std::string samples = Samples_16(6, false, 7);
  // The folder and file names differ in case from the names the header gives, and the header
  // separates them with a backslash.
  std::filesystem::create_directory(dir_ / "Series 1");
  Temp_Dir::Write(dir_ / "Series 1/Image Data.RAW", samples);
  const std::string header =
      "magic:RAW_DATA\n# written on another system, names in any case\n"
      "x:3 y:2 z:1 pixel_size:16 file_name:\"series 1\\image data.raw\"\n";
  const std::string path = dir_.Add("head.txt", header);
  {
    // The block releases this record before the probe reads the same files.
    Prepared_Record ima(path);
    ASSERT_EQ(Raw_Read_Header(nullptr, ima.get()), 1);
    // The reader resolves the name to the file as it exists on disk, in its real case and with a
    // slash.
    EXPECT_EQ(std::string(ima->file_data), dir_ / "Series 1/Image Data.RAW");
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  // The probe loads the samples from the named data file.
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(samples.data()), samples.size())),
            std::string::npos)
      << lines[0];
}

// A header that cannot be read (a folder where the header file should be):
// each line reader reports the place, the error text naming the file and the
// system's text, in that order, and nothing more; the header fails.
class Header_Line_Read_Error : public Message_Capture {};

TEST_F(Header_Line_Read_Error, RawIgbAndVarianSayItInTheSameThreeLines) {
  struct Row {
    const char* what;
    int (*reader)(HWND, Image_Header*);
    const char* source;
  };
  // Each reader is called on a folder in place of its header file.
  const Row rows[] = {
      {"Raw", Raw_Read_Header, "file:local_Raw line:"},
      {"IGB", IGB_Read_Header, "file:local_IGB line:"},
      {"Varian", Varian_Read_Header, "file:local_Varian line:"},
  };
  Temp_Dir dir;
  const std::string folder = dir / "header.fdf";
  std::filesystem::create_directories(folder);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // Where a folder reports size 0, the line readers have nothing to fail on, so the test is
  // skipped.
  if (st.st_size == 0) GTEST_SKIP() << "folders of size 0 here: nothing to read";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Log().clear();
    // Trace mode is on only during the call and is reset before the messages are checked.
    Trace_Mode = 1;
    Prepared_Record ima(folder);
    EXPECT_EQ(row.reader(nullptr, ima.get()), 0);
    Trace_Mode = 0;
    std::vector<std::string> said;
    // Only warnings and messages opening with file: are kept, and exactly three must remain.
    for (const Captured_Message& m : Log())
      if (m.kind == KIND_WARNING || Plain_Text(m.text).starts_with("file:")) said.push_back(Plain_Text(m.text));
    ASSERT_EQ(said.size(), 3u) << ::testing::PrintToString(said);
    EXPECT_TRUE(said[0].starts_with(row.source)) << said[0];
    EXPECT_EQ(said[1], "ERROR: reading file " + folder);
    EXPECT_EQ(said[2], std::strerror(EISDIR));
  }
}

}  // namespace
