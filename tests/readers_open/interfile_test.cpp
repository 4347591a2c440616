// The Interfile reader: header lines in, records out (general keys on the
// first record, frame-group keys on the current group's), the data offsets
// of frame groups, the refusals, pixels through the pipeline, and the real
// file of a PET reconstruction toolkit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/text_header_fixtures.h"
#include "util/md5.h"

namespace {

class Interfile_Reader : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The header reader over `text` as the file "scan.hv" (the list as the
  // pipeline hands it: one record with the defaults); the list or none.
  Image_Header_List Read(const std::string& text) {
    // Frees the list of an earlier call, so Read can run several times in one test; freeing a null
    // list on the first call is part of the contract.
    Vald_Image_Header_Free_List(nullptr, list_);
    const std::string path = dir_.Add("scan.hv", text);
    const Path_Parts parts = Path_Split(path.c_str());
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->input_type = INPUT_FILE;
    ima->input = strdup(path.c_str());
    ima->path = strdup(parts.folder.c_str());
    ima->name = strdup(parts.name.c_str());
    ima->file_data = strdup(path.c_str());
    // Two slots: the default record and the null that ends the list.
    auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
    list[0] = ima;
    // The reader returns the list it was given, a longer one, or null on refusal. list_ keeps it
    // for the next Read or for TearDown to free.
    list_ = Interfile_Read_Header(nullptr, list);
    return list_;
  }
  void TearDown() override {
    // Frees the last list before the base fixture's own teardown.
    Vald_Image_Header_Free_List(nullptr, list_);
    Message_Capture::TearDown();
  }
  Image_Header_List list_ = nullptr;
};

TEST_F(Interfile_Reader, GeneralKeys) {
  // Keys match whatever their case and a leading !. "; a remark" is cut from the value. The
  // unknown key and the line without a colon are skipped, not refused.
  Image_Header_List list = Read(Text_Lines({
      "!INTERFILE :=",
      "!imaging modality := nucmed",
      "!Patient ID := Ab12",
      "STUDY ID := St9 ; a remark",
      "patient name := Doe^Jane",
      "patient sex := Unknown",
      "patient dob := 1950-03-04",
      "study date := 2001-02-03",
      "study time := 9:05:30",
      "imagedata byte order := BIGENDIAN",
      "slice orientation := Coronal",
      "patient orientation := feet_in",
      "patient rotation := prone",
      "originating system := Camera 7",
      "study duration (sec) := 12.5",
      "centre-centre slice separation (pixels) := 3",
      "a key nobody knows := 1",
      "a line without colon",
  }));
  ASSERT_NE(list, nullptr);
  Image_Header* ima = list[0];
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(ima->modality, MODALITY_NM);
  EXPECT_STREQ(ima->g3.patient_ID, "Ab12");
  EXPECT_STREQ(ima->g1.study_ID, "St9");
  EXPECT_GT(ima->g3.patient_name.nb_part, 0);
  // An "Unknown" sex becomes 'O'.
  EXPECT_EQ(ima->g3.patient_sex, 'O');
  // These calls fill the numeric date fields that the checks below read.
  Vald_Date_Check(&ima->g3.birth_date, 1);
  Vald_Date_Check(&ima->g1.study_date, 0);
  EXPECT_EQ(ima->g3.birth_date.year, 1950);
  EXPECT_EQ(ima->g3.birth_date.day, 4);
  EXPECT_EQ(ima->g1.study_date.month, 2);
  EXPECT_EQ(ima->g1.study_time.hour, 9);
  EXPECT_EQ(ima->g1.study_time.minute, 5);
  EXPECT_FLOAT_EQ(ima->g1.study_time.second, 30);
  // BIGENDIAN sets swapping; the little-endian case below sets it to 0.
  EXPECT_EQ(ima->g2.pix_swap, 1);
  EXPECT_EQ(ima->scan_type, 4);
  // feet_in gives entry 32 and prone gives position 2.
  EXPECT_EQ(ima->g3.patient_entry, 32);
  EXPECT_EQ(ima->g3.patient_position, 2);
  EXPECT_STREQ(ima->g4.model, "Camera 7");
  EXPECT_FLOAT_EQ(ima->g4.scan_time, 12.5f);
  EXPECT_FLOAT_EQ(ima->g1.spacing.z, 3);
  // With no offset key the pixels start at byte 0 of the data file.
  EXPECT_EQ(ima->ima_offset, 0);
}

struct Key_Case {
  const char* what;
  std::vector<std::string> lines;
  std::function<void(Image_Header* ima)> check;
};

TEST_F(Interfile_Reader, KeyCases) {
  const std::vector<Key_Case> cases = {
      {"values are compared case counting", {"imaging modality := NUCMED"},
       [](Image_Header* ima) { EXPECT_NE(ima->modality, MODALITY_NM); }},
      {"matrix sizes by their index; bytes per pixel",
       {"matrix size [1] := 128", "matrix size [2] := 64", "number of bytes per pixel := 2",
        "number format := signed integer"},
       [](Image_Header* ima) {
         EXPECT_EQ(ima->x, 128);
         EXPECT_EQ(ima->y, 64);
         EXPECT_EQ(ima->g2.pix_store, 16);
         EXPECT_EQ(ima->g2.pix_size, 16);
         EXPECT_EQ(ima->g2.pix_high_bit, 15);
         EXPECT_EQ(ima->g2.pix_sign, 1);
       }},
      {"the index starts at 0 and stays in force; a key without brackets is unknown",
       {"scaling factor (mm/pixel) [] := 7", "scaling factor (mm/pixel) := 5", "scaling factor (mm/pixel) [3] := 2.5",
        "scaling factor (mm/pixel) [] := 4.5"},
       [](Image_Header* ima) {
         // Traced: the first [] uses index 0, which is no axis, so 7 lands nowhere and x stays
         // undefined. The bare key with 5 is unknown. [3] sets z to 2.5, and the last [] reuses
         // index 3, so z becomes 4.5.
         EXPECT_FLOAT_EQ(ima->g1.spacing.x, UNDEFINED_VALUE);
         EXPECT_FLOAT_EQ(ima->g1.spacing.z, 4.5f);
       }},
      {"little-endian data", {"imagedata byte order := LITTLEENDIAN"},
       [](Image_Header* ima) { EXPECT_EQ(ima->g2.pix_swap, 0); }},
      {"an empty byte order swaps", {"imagedata byte order :="},
       [](Image_Header* ima) { EXPECT_EQ(ima->g2.pix_swap, 1); }},
      {"a two-digit hour", {"study time := 09:05:30"},
       [](Image_Header* ima) {
         EXPECT_EQ(ima->g1.study_time.hour, 9);
         EXPECT_EQ(ima->g1.study_time.minute, 5);
         EXPECT_FLOAT_EQ(ima->g1.study_time.second, 30);
       }},
      {"frame times in milliseconds, rounded", {"image duration (sec) := 1.5"},
       [](Image_Header* ima) {
         // 1.5 s becomes 1500 ms.
         EXPECT_FLOAT_EQ(ima->g1.frame_time, 1500);
         ASSERT_NE(ima->g4.nm.frame_duration, nullptr);
         EXPECT_EQ(ima->g4.nm.frame_duration[0], 1500);
       }},
      {"the pause between images is taken to milliseconds",
       {"number of images this frame group := 3", "image duration (sec) := 1.5", "pause between images (sec) := 2"},
       [](Image_Header* ima) {
         EXPECT_EQ(ima->z, 1);
         EXPECT_EQ(ima->t, 3);
         EXPECT_STREQ(ima->g4.nm.image_type_3, "DYNAMIC");
         ASSERT_NE(ima->g1.frame_time_vector, nullptr);
         // Each image starts after the duration and pause of those before it: 1500 + 2000 = 3500
         // ms for the second, 7000 ms for the third. The scan time is 3 × 3.5 s = 10.5 s.
         EXPECT_FLOAT_EQ(ima->g1.frame_time_vector[1], 3500);
         EXPECT_FLOAT_EQ(ima->g1.frame_time_vector[2], 7000);
         EXPECT_FLOAT_EQ(ima->g4.scan_time, 10.5f);
         ASSERT_NE(ima->g4.nm.time_slice_vector, nullptr);
         EXPECT_EQ(ima->g4.nm.time_slice_vector[2], 3);
         EXPECT_EQ(ima->g4.nm.nb_phases, 1);
         EXPECT_EQ(ima->g4.nm.frame_duration[0], 1500);
       }},
      {"energy windows inside their count; corrections",
       {"number of energy windows := 2", "energy window [1] := Tc99m", "energy window lower level [1] := 126",
        "energy window upper level [2] := 154", "energy window [5] := outside", "energy window lower level [0] := 9",
        "flood corrected := Y", "decay corrected := YES", "decay corrected := N"},
       [](Image_Header* ima) {
         const Image_NM& nm = ima->g4.nm;
         // Window indices count from 1, so [1] fills slot 0. [5] is beyond the count of 2 and [0]
         // is below it, so both are dropped and the lower limit stays 126.
         ASSERT_EQ(nm.nb_energy_windows, 2);
         EXPECT_STREQ(nm.energy_window_name[0], "Tc99m");
         EXPECT_EQ(nm.energy_window_name[1], nullptr);
         EXPECT_FLOAT_EQ(nm.energy_window_lower_limit[0], 126);
         EXPECT_FLOAT_EQ(nm.energy_window_upper_limit[1], 154);
         // Y and YES both add a correction. The later N removes nothing, so the count stays at 2.
         ASSERT_EQ(nm.nb_image_corrections, 2);
         EXPECT_STREQ(nm.image_correction[0], "UNIF");
         EXPECT_STREQ(nm.image_correction[1], "DECY");
       }},
      {"the data file beside the header, and the header ends at its end key",
       {"name of data file := sub/scan.v", "end of interfile :=", "patient id := after the end"},
       [this](Image_Header* ima) {
         // The data file name is resolved against the header's folder, and keys after the end key
         // are never read.
         EXPECT_EQ(std::string(ima->file_data), dir_ / "sub/scan.v");
         EXPECT_EQ(ima->g3.patient_ID, nullptr);
       }},
      {"a data offset in bytes", {"data offset in bytes := 512"},
       [](Image_Header* ima) { EXPECT_EQ(ima->ima_offset, 512); }},
  };
  for (const Key_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets the opening !INTERFILE line so that the reader accepts the text.
    std::string text = "!INTERFILE :=\n";
    for (const std::string& line : c.lines) text += line + "\n";
    Image_Header_List list = Read(text);
    ASSERT_NE(list, nullptr);
    c.check(list[0]);
  }
}

TEST_F(Interfile_Reader, FrameGroupsFollowOneAnother) {
  std::string text = "!INTERFILE :=\ndata starting block := 1\nnumber of frame groups := 2\n";
  for (int g : {1, 2})
    text += "frame group number := " + std::to_string(g) +
            "\nmatrix size [1] := 64\nmatrix size [2] := 64\nnumber of bytes per pixel := 2\n"
            "number of images this frame group := 10\n";
  Image_Header_List list = Read(text + "\f" + "patient id := not read\n");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[1], nullptr);
  EXPECT_EQ(list[2], nullptr);
  // Starting block 1 at 2048 bytes a block gives 2048. The second group starts after the first
  // group's 64 × 64 × 2 × 10 = 81920 bytes. The form feed keeps the patient ID line from being
  // read.
  EXPECT_EQ(list[0]->ima_offset, 2048);
  EXPECT_EQ(list[1]->ima_offset, 2048 + 81920);
  EXPECT_EQ(list[1]->g1.series_num, 2u);
  EXPECT_EQ(list[1]->t, 10);
  EXPECT_EQ(list[0]->g3.patient_ID, nullptr);
}

TEST_F(Interfile_Reader, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"data compression := huffman", "Error: unsupported compression (huffman) in Interfile header"},
      {"data encode := uuencode", "Error: unsupported encoding (uuencode) in Interfile header"},
      {"number format := short float", "Error: unsupported pixel size (short float) in Interfile header"},
      {"number of frame groups := 2\nframe group number := 3",
       "    \xF1\x04" "ERROR:\x02 frame group number (\x01" "3\x02) out of range in Interfile header"},
      {"name of data file := ../elsewhere.v",
       "    \xF1\x04" "ERROR:\x02 bad file name (\x01" "../elsewhere.v\x02) in Interfile header"},
      {"data starting block := -1",
       "    \xF1\x04" "ERROR:\x02 data offset (\x01" "-2048\x02) out of range in Interfile header"},
      {"patient name := " + std::string(250, 'x'), "line too long in header"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line.substr(0, 40));
    Log().clear();
    EXPECT_EQ(Read("!INTERFILE :=\n" + line + "\n"), nullptr);
    // For the long-line row the text is looked for both raw and through Count, and the two counts
    // together must come to one.
    EXPECT_EQ(Count_Raw(message) + (message[0] == 'l' ? Count(message) : 0), 1);
  }
  // The quote keeps 255 characters of the line: the 16 of "patient name := " and 239 x's.
  EXPECT_EQ(Count_Raw("[max= 256 char] -> \"patient name := " + std::string(239, 'x') + "\""), 1);
}

// A header in a memory stream ends with the stream (no end key, no form
// feed, bytes after the stream's length never read).
TEST_F(Interfile_Reader, StreamEndsWithItsLength) {
  const std::string bytes = "!INTERFILE :=\nmatrix size [1] := 7\nmatrix size [2] := 9";
  const std::string buffer = bytes + "\npatient id := beyond\n";
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->input_type = INPUT_STREAM;
  ima->input = const_cast<char*>(buffer.data());
  // file_size bounds the read, so the line after the first bytes.size() bytes of the buffer is
  // never parsed.
  ima->file_size = static_cast<int32_t>(bytes.size());
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = ima;
  // The reader's return value replaces the list, because it may hand back a different list.
  list = Interfile_Read_Header(nullptr, list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->x, 7);
  EXPECT_EQ(list[0]->y, 9);
  EXPECT_EQ(list[0]->g3.patient_ID, nullptr);
  list[0]->input = nullptr;  // the caller's buffer
  Vald_Image_Header_Free_List(nullptr, list);
}

// The same samples in both byte orders load alike through the pipeline.
TEST_F(Interfile_Reader, PixelsThroughThePipeline) {
  const std::string header = Text_Lines({"!INTERFILE :=", "!imaging modality := nucmed", "!number format := unsigned integer",
                                         "!number of bytes per pixel := 2", "!matrix size [1] := 4",
                                         "!matrix size [2] := 3", "data offset in bytes := 6"});
  const std::string samples = Samples_16(12, false, 300);
  // The digest is taken over the little-endian samples, so the big-endian file must be swapped on
  // load to produce the same digest.
  const std::string md5 = "pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(samples.data()), samples.size());
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    // The six filler bytes before the samples match "data offset in bytes := 6".
    dir_.Add(big ? "be.v" : "le.v", "sixby" + std::string(1, 'e') + Samples_16(12, big, 300));
    const std::string hv = header + "name of data file := " + (big ? "be.v" : "le.v") +
                           "\nimagedata byte order := " + (big ? "BIGENDIAN" : "LITTLEENDIAN") + "\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(dir_.Add(big ? "be.hv" : "le.hv", hv).c_str(), 0, &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" format=91 x=4 y=3 z=1 t=1 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(md5), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("modality=NM"), std::string::npos) << lines[0];
  }
}

// An Interfile 3.3 PET image of a reconstruction toolkit: its header reads up
// to its float number format, which this reader does not take.
TEST_F(Interfile_Reader, CorpusFloatImageIsRefused) {
  const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/research/interfile_stir/RPTsens_seg3_PM.hv";
  // The test is skipped, not failed, when the corpus file is absent.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus file " << path;
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), 0, &lines));
  // The header alone decides the refusal; no pixel of the corpus file is needed.
  EXPECT_EQ(Count_Raw("Error: unsupported pixel size (float) in Interfile header"), 1);
}

}  // namespace
