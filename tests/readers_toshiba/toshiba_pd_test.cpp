// Toshiba PD examinations: series records from the directory, pilot records
// after them, the series text headers, and the directories that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/toshiba/toshiba.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"
#include "fixtures/toshiba_fixtures.h"
#include "readers_toshiba/lists.h"
#include "util/date_time.h"
#include "util/md5.h"
#include "util/text_markup.h"

namespace {

using fixtures::Toshiba_PD_File;
using fixtures::Toshiba_PD_Image;
using fixtures::Toshiba_PD_Series;
using fixtures::WriteToshibaPd;

// An S file text that, per the expectations below, gives model MRT50, entry 0x10 and position 1.
const std::string kSupine = "TOSHIBA MRT50 VERSION 4\nHead First\nSupine\n";

class Toshiba_PD_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Writes the examination: the PD file and the named companions (".S00",
  // ".P01", ...) of the base name "exam".
  void Write(const Toshiba_PD_File& f, const std::map<std::string, std::string>& companions) {
    Write_In(dir_, f, companions);
  }
  // Static so the case loops can write into a fresh Temp_Dir each time.
  static void Write_In(const Temp_Dir& d, const Toshiba_PD_File& f,
                       const std::map<std::string, std::string>& companions) {
    d.Add("exam.PD", WriteToshibaPd(f));
    // Each companion is named "exam" plus its ending, next to exam.PD.
    for (const auto& [ending, bytes] : companions) d.Add("exam" + ending, bytes);
  }
  // The reader itself, on a record prepared as the pipeline prepares it.
  Image_Header_List Read() { return Read_In(dir_); }
  static Image_Header_List Read_In(const Temp_Dir& d) {
    // The trailing slash and the base name "exam" go into the record, with which the reader finds
    // the companions.
    const std::string folder = d.path() + "/";
    return Toshiba_PD_Read_Header(nullptr, File_List(d / "exam.PD", FORMAT_TOSHIBA_PD, folder.c_str(), "exam"));
  }
  // The number of records before the terminating null.
  static int Size(Image_Header_List list) {
    int n = 0;
    while (list[n]) ++n;
    return n;
  }
  // Works on a local copy, which is checked (this parses a stored text), read and freed. It gives
  // "-" when no time is set, and the seconds are truncated to whole numbers.
  static std::string Time(const Time_Record& record) {
    Time_Record t{};
    Vald_Time_Copy(&t, &record);
    Vald_Time_Check(&t);  // parses a stored text
    int h = 0, m = 0;
    float s = 0;
    const bool got = Vald_Time_Get(&t, &h, &m, &s);
    Vald_Time_Free(&t);
    if (!got) return "-";
    char b[32];
    snprintf(b, sizeof b, "%02d:%02d:%02d", h, m, static_cast<int>(s));
    return b;
  }
};

TEST_F(Toshiba_PD_Test, SeriesThenPilotsWithTheirNumbersAndFields) {
  Toshiba_PD_File f;
  Toshiba_PD_Image later;
  later.time = "11:22:33";
  later.size[0] = 0.9375f;
  later.position = -40.0f;
  // Three directory entries; the middle one is marked absent and so has no record or .P02.
  f.series.assign(3, Toshiba_PD_Series{});
  f.series[0].number = 7;
  f.series[0].images = {Toshiba_PD_Image{}, later};  // the last valid block prevails
  f.series[1].present = false;
  f.series[2].number = 7;  // same series number: the image number goes on
  f.series[2].orientation = "ZYX";
  // .P01 and .P03 are the pixel files of series 0 and 2, and .G00 and .G02 are pilot files. No
  // .P02 or .G01 is written.
  Write(f, {{".S00", kSupine}, {".P01", ""}, {".P03", ""}, {".G00", ""}, {".G02", ""}});
  Image_Header_List list = Read();
  ASSERT_NE(list, nullptr);
  // Two series records and two pilots.
  ASSERT_EQ(Size(list), 4);
  const Image_Header* a = list[0];
  const Image_Header* b = list[1];
  EXPECT_STREQ(a->file_data, (dir_ / "exam.P01").c_str());
  EXPECT_STREQ(b->file_data, (dir_ / "exam.P03").c_str());
  EXPECT_EQ(a->g1.series_num, 7u);
  EXPECT_EQ(a->g1.image_num, 1u);
  EXPECT_EQ(b->g1.image_num, 2u);
  EXPECT_EQ(a->modality, MODALITY_MR);
  EXPECT_EQ(a->x, 4);
  EXPECT_EQ(a->y, 2);
  // z counts the image blocks of series 0.
  EXPECT_EQ(a->z, 2);
  EXPECT_EQ(a->ima_offset, 0);
  EXPECT_EQ(a->g2.pix_store, 16);
  EXPECT_EQ(a->flags, 0x31u);
  EXPECT_EQ(a->scan_type, 1);
  EXPECT_EQ(a->g1.axis_x_dir, 2);
  EXPECT_EQ(a->g1.axis_y_dir, 4);
  EXPECT_EQ(Time(a->g1.image_time), "11:22:33");
  EXPECT_FLOAT_EQ(a->g1.size.x, 0.9375f);
  EXPECT_FLOAT_EQ(a->g1.size.z, 5.0f);
  // The later block's position of -40 becomes an origin z of 40.
  EXPECT_FLOAT_EQ(a->g1.org.z, 40.0f);
  // "ZYX" on series 2 gives the scan type the orientation table below lists for it.
  EXPECT_EQ(b->scan_type, 2);
  EXPECT_FLOAT_EQ(b->g1.org.x, -12.5f);
  // What the directory and the S file gave the first record, every record has.
  for (int k = 0; k < 4; ++k) {
    char pn[128] = "";
    EXPECT_STREQ(Vald_Name_To_PN(&list[k]->g3.patient_name, pn, sizeof pn), "DOE^JANE") << k;
    EXPECT_STREQ(list[k]->g1.study_ID, "ST42") << k;
    EXPECT_STREQ(list[k]->g1.study_comment, "HEAD ROUTINE") << k;
    EXPECT_STREQ(list[k]->g3.hospital_name, "GENERAL") << k;
    EXPECT_STREQ(list[k]->g4.manufacturer, "Toshiba") << k;
    EXPECT_STREQ(list[k]->g4.model, "MRT50") << k;
    EXPECT_EQ(list[k]->g3.patient_sex, 'F') << k;
    EXPECT_EQ(list[k]->g3.patient_entry, 0x10) << k;
    EXPECT_EQ(list[k]->g3.patient_position, 1) << k;
  }
  // Pilots: nb = 3 announced, so series 4 and 5; one 512 x 512 image each.
  for (int k = 2; k < 4; ++k) {
    const Image_Header* p = list[k];
    // Record 2 is series 4 and record 3 is series 5.
    EXPECT_EQ(p->g1.series_num, static_cast<uint32_t>(k + 2));
    EXPECT_EQ(p->modality, Modality_Letters('S', 'C'));
    EXPECT_EQ(p->x, 512);
    EXPECT_EQ(p->y, 512);
    EXPECT_EQ(p->z, 1);
    EXPECT_EQ(p->t, 1);
    // Pilot pixels start after a 512-byte header, as in the whole-road test's pilot file.
    EXPECT_EQ(p->ima_offset, 512);
    EXPECT_EQ(p->flags, 0u);
  }
  // The second pilot is read from .G02, the next pilot file written after .G00.
  EXPECT_STREQ(list[3]->file_data, (dir_ / "exam.G02").c_str());
  // Every pixel file exists and .S00 gives an orientation, so nothing is warned.
  EXPECT_EQ(Count("WARINIG"), 0);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_PD_Test, MissingPixelFilesAndBadImageBlocksAreSkipped) {
  Toshiba_PD_File f;
  Toshiba_PD_Image bad;
  bad.time = "10-20-30";  // no ':' at byte 4: the block is ignored
  bad.size[0] = 9.0f;
  bad.position = 99.0f;
  f.series.assign(2, Toshiba_PD_Series{});
  f.series[0].number = 1;
  f.series[1].number = 2;
  // The bad block's size and position must not reach the record.
  f.series[1].images = {Toshiba_PD_Image{}, bad};
  // Only .P02 is written, so series 1's record is dropped with a warning naming .P01.
  Write(f, {{".P02", ""}});
  Image_Header_List list = Read();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Size(list), 1);
  EXPECT_EQ(list[0]->g1.series_num, 2u);
  EXPECT_EQ(list[0]->g1.image_num, 1u);
  // These are the first, valid block's values, not the bad one's 9.0 and 99.0.
  EXPECT_FLOAT_EQ(list[0]->g1.size.x, 0.5f);
  EXPECT_FLOAT_EQ(list[0]->g1.org.z, -12.5f);
  EXPECT_EQ(Time(list[0]->g1.series_time), "10:20:30");
  const std::string p01 = dir_ / "exam.P01";
  EXPECT_EQ(Count_Raw(MK_BOLD MK_YELLOW "WARINIG:" MK_BLACK " Unable to locate pixel file " MK_BLUE + p01), 1);
  // No S file: no model, no orientation, no orientation warning.
  EXPECT_EQ(list[0]->g4.model, nullptr);
  EXPECT_EQ(list[0]->g3.patient_entry, 0);
  EXPECT_EQ(Count("Undefine patinet orientation"), 0);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_PD_Test, AnImageBlockPastTheEndEndsItsSeriesOnly) {
  Toshiba_PD_File f;
  f.series.assign(2, Toshiba_PD_Series{});
  f.series[0].last_image_block = 999;
  f.series[1].number = 2;
  f.series[1].images[0].time = "08:09:10";
  Write(f, {{".P01", ""}, {".P02", ""}});
  Image_Header_List list = Read();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Size(list), 2);
  // 999 * 512 = 511488: the seek to the series' last image block fails.
  EXPECT_EQ(Count("while seeking pos 511488"), 1);
  // The first series keeps its series block and its readable image block.
  EXPECT_EQ(list[0]->z, 2);
  EXPECT_EQ(Time(list[0]->g1.image_time), "10:20:30");
  EXPECT_EQ(list[1]->g1.series_num, 2u);
  // The failure ends series 0's reading only; series 2 is still read in full.
  EXPECT_EQ(Time(list[1]->g1.image_time), "08:09:10");
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_PD_Test, SeriesTextHeadersSetModelAndPatientOrientation) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> s_files;
    uint8_t entry;
    uint8_t position;
    const char* warned_file;  // ending of the file named in the warning, or none
  };
  const std::vector<Case> cases = {
      {"head first supine", {{".S00", kSupine}}, 0x10, 1, nullptr},
      {"prone", {{".S00", "TOSHIBA MRT50\nFeet First Prone\n"}}, 0x20, 2, ".S00"},
      {"supine without entry", {{".S01", "x\nSupine\n"}}, 0, 1, ".S01"},
      {"version ending used", {{".S00;2", "Head First\r\nProne\r\n"}}, 0x10, 2, ".S00;2"},
      {"form feed ends the file", {{".S00", "Prone\n\fHead First\nSupine\n"}}, 0, 2, ".S00"},
      {"later file keeps earlier values", {{".S00", kSupine}, {".S01", "nothing here\n"}}, 0x10, 1, nullptr},
      {"overlong line ends the file", {{".S00", std::string(300, 'x') + "\nHead First\nSupine\n"}}, 0, 0, ".S00"},
  };
  // A fresh folder and a cleared log per case; .P01 is added so the default series is kept.
  for (const Case& c : cases) {
    Temp_Dir fresh;
    Log().clear();
    std::map<std::string, std::string> files = c.s_files;
    files[".P01"] = "";
    Write_In(fresh, Toshiba_PD_File{}, files);
    Image_Header_List list = Read_In(fresh);
    ASSERT_NE(list, nullptr) << c.what;
    EXPECT_EQ(list[0]->g3.patient_entry, c.entry) << c.what;
    EXPECT_EQ(list[0]->g3.patient_position, c.position) << c.what;
    // A warned case must name that exact S file, with its version ending, and add the contact
    // line, each once.
    if (c.warned_file) {
      const std::string named = fresh / (std::string("exam") + c.warned_file);
      EXPECT_EQ(Count_Raw(MK_BOLD MK_YELLOW "WARINIG:" MK_BLACK " Undefine patinet orientation in " MK_BLUE +
                          named),
                1)
          << c.what;
      EXPECT_EQ(Count_Raw(MK_BOLD "Please contact Brantholme for assistance"), 1) << c.what;
    } else {
      EXPECT_EQ(Count("WARINIG"), 0) << c.what;
    }
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

TEST_F(Toshiba_PD_Test, ASeriesWithoutImagesDoesNotAdvanceTheImageNumber) {
  Toshiba_PD_File f;
  f.series.assign(3, Toshiba_PD_Series{});
  // Series 0 has no image blocks, yet its record is kept with z 0.
  f.series[0].images.clear();
  f.series[2].number = 2;
  Write(f, {{".P01", ""}, {".P02", ""}, {".P03", ""}});
  Image_Header_List list = Read();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Size(list), 3);
  EXPECT_EQ(list[0]->z, 0);
  EXPECT_EQ(list[0]->g1.image_num, 1u);
  // Series 1 has the same series number as series 0, and the empty series did not use up image
  // number 1.
  EXPECT_EQ(list[1]->g1.image_num, 1u);
  EXPECT_EQ(list[2]->g1.image_num, 1u);  // a new series number starts over
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Toshiba_PD_Test, OrientationTexts) {
  struct Case {
    const char* text;
    uint16_t scan_type;
    uint8_t x_dir, y_dir;
  };
  const Case cases[] = {
      {"XYZ", 1, 2, 4}, {"YXZ", 1, 4, 2}, {"XZY", 4, 2, 5}, {"ZXY", 4, 2, 5}, {"YZX", 2, 4, 5}, {"ZYX", 2, 4, 5},
      // No match: the earlier values stay and no direction flag is set.
      {"xyz", 9, 7, 7}, {"XY", 9, 7, 7},
  };
  for (const Case& c : cases) {
    // Each case starts from 9 and 7 so an unmatched text shows as unchanged values.
    Image_Header ima{};
    ima.scan_type = 9;
    ima.g1.axis_x_dir = ima.g1.axis_y_dir = 7;
    // Zero-filled, so "XY" leaves the third byte 0 and matches nothing. Every text fits in three
    // bytes.
    uint8_t text[4] = {};
    memcpy(text, c.text, strlen(c.text));
    Toshiba_PD_Orientation(text, &ima);
    EXPECT_EQ(ima.scan_type, c.scan_type) << c.text;
    EXPECT_EQ(ima.g1.axis_x_dir, c.x_dir) << c.text;
    EXPECT_EQ(ima.g1.axis_y_dir, c.y_dir) << c.text;
    // Bit 0 of flags is set exactly when a text matched.
    EXPECT_EQ(ima.flags & 0x1u, c.scan_type != 9 ? 1u : 0u) << c.text;
  }
}

TEST_F(Toshiba_PD_Test, BadDirectoriesAreRefused) {
  struct Case {
    const char* what;
    int nb;
    int image_count;
    bool pixels;
    const char* message;
  };
  const Case cases[] = {
      {"no series", 0, -1, true, "ERROR: Invalid number of series (0, at most 100)"},
      {"too many series", 101, -1, true, "ERROR: Invalid number of series (101, at most 100)"},
      {"too many images", -1, 99, true, "ERROR: Too many images in a series (99, at most 98)"},
      {"no series kept", -1, -1, false, "ERROR: No series found for:"},
  };
  for (const Case& c : cases) {
    Temp_Dir fresh;
    Log().clear();
    Toshiba_PD_File f;
    // nb is the announced series count, and image_count is the first series' count. Without .P01
    // no series survives, which gives the last refusal.
    f.nb = c.nb;
    f.series[0].image_count = c.image_count;
    std::map<std::string, std::string> files;
    if (c.pixels) files[".P01"] = "";
    Write_In(fresh, f, files);
    // Each refusal returns null and logs its message once.
    EXPECT_EQ(Read_In(fresh), nullptr) << c.what;
    EXPECT_EQ(Count(c.message), 1) << c.what;
  }
}

TEST_F(Toshiba_PD_Test, MemoryInputIsRefusedWithOneWarningPerRun) {
  const std::string bytes = WriteToshibaPd(Toshiba_PD_File{});
  // Two refused calls, one warning and one line of advice.
  for (int k = 0; k < 2; ++k) EXPECT_EQ(Toshiba_PD_Read_Header(nullptr, Stream_List(bytes, FORMAT_TOSHIBA_PD)), nullptr);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Multi-part file format!"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD "in \"Native\" format, then converted"), 1);
}

TEST_F(Toshiba_PD_Test, TheWholeRoadReadsSeriesAndPilotPixels) {
  Toshiba_PD_File f;
  f.series[0].images.assign(2, Toshiba_PD_Image{});
  std::string pixels;
  // Each value k + 1 is written low byte first, so 16 values make two 4 x 2 images of 1..16.
  for (int k = 0; k < 16; ++k) pixels += std::string{static_cast<char>(k + 1), 0};  // 2 images of 4 x 2, LE
  // A 512-byte header and then 512 x 512 zero 16-bit pixels. Setting byte 512, the first pixel's
  // low byte, to 5 makes min 0 and max 5.
  std::string pilot(512 + 512 * 512 * 2, '\0');
  pilot[512] = 5;
  Write(f, {{".S00", kSupine}, {".P01", pixels}, {".G00", pilot}});
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File((dir_ / "exam.PD").c_str(), 0, &lines));
  // One line per series image and one for the pilot.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("format=68 x=4 y=2 z=1 t=1"), std::string::npos) << lines[0];
  // Both images of the series, read in turn from the pixel file.
  EXPECT_NE(lines[0].find("min=1 max=16"), std::string::npos) << lines[0];
  for (int k = 0; k < 2; ++k) {
    // Image k is the 16 bytes starting at 16 * k of the pixel file.
    const std::string md5 = Md5_Hex(reinterpret_cast<const uint8_t*>(pixels.data()) + 16 * k, 16);
    EXPECT_NE(lines[k].find("pixel_md5=" + md5), std::string::npos) << lines[k];
  }
  EXPECT_NE(lines[0].find("patient=DOE^JANE modality=MR"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("x=512 y=512 z=1"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("min=0 max=5"), std::string::npos) << lines[2];
  // Secondary capture has no letters of its own in the probe line.
  EXPECT_NE(lines[2].find("modality=OT"), std::string::npos) << lines[2];
}

}  // namespace
