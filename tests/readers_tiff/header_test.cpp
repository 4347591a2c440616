// The TIFF header reader on the TIFF library (resolution units, texts, file
// name numbers, the library's messages, the memory-stream spool file) and
// the picture kind's tags read by our own walk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "convert/readers/tiff/tiff.h"
#include "dicom/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"
#include "util/date_time.h"
#include "util/text_markup.h"

namespace {

class Tiff_Header : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    saved_error_kind_ = Error_Kind;
    Error_Kind = KIND_ERROR;  // errors and warnings told apart by kind
    memcpy(saved_scratch_, Scratch_Dir, sizeof saved_scratch_);
    snprintf(Scratch_Dir, sizeof Scratch_Dir, "%s/", scratch_.path().c_str());
  }
  void TearDown() override {
    memcpy(Scratch_Dir, saved_scratch_, sizeof saved_scratch_);
    Error_Kind = saved_error_kind_;
    Message_Capture::TearDown();
  }
  // Files left in the scratch folder.
  int Scratch_Files() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(scratch_.path())) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  std::string Write(const Libtiff_Spec& spec, const std::string& name = "lib.tif") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(Libtiff_Write(path, spec));
    return path;
  }
  Temp_Dir dir_, scratch_;
  char saved_scratch_[256];
  uint32_t saved_error_kind_ = 0;
};

TEST_F(Tiff_Header, ResolutionUnitsOnTheLibrary) {
  const struct {
    float x_resolution;
    int unit;
    float spacing;
  } cases[] = {
      {72, -1, 25.3998f / 72},  // no unit: inches
      {72, 2, 25.3998f / 72},
      {20, 3, 0.5f},            // centimetres
      {20, 1, 1.0f / 20},       // no absolute unit: no factor
      {-1, 3, UNDEFINED_VALUE}, // no resolution: the pipeline's mark stays
  };
  for (const auto& c : cases) {
    Libtiff_Spec spec;
    spec.x_resolution = c.x_resolution;
    spec.resolution_unit = c.unit;
    const std::string path = Write(spec);
    Reader_Record ima(path, static_cast<int64_t>(std::filesystem::file_size(path)));
    ima->format = FORMAT_TIFF;
    ASSERT_EQ(TIFF_Read_Header(nullptr, ima.get()), 1);
    EXPECT_FLOAT_EQ(ima->g1.spacing.x, c.spacing) << c.x_resolution << " unit " << c.unit;
    EXPECT_EQ(ima->g1.spacing.y, UNDEFINED_VALUE);
    EXPECT_EQ(ima->x, 16);
    EXPECT_EQ(ima->y, 8);
    EXPECT_EQ(ima->g2.pix_size, 8);
    EXPECT_EQ(ima->g2.pix_store, 8);
    EXPECT_EQ(ima->g2.pix_high_bit, 7);
    EXPECT_EQ(ima->g2.compression, 1);
    EXPECT_NE(ima->g2.storage, nullptr);
  }
}

TEST_F(Tiff_Header, TextsAndDatesOnTheLibrary) {
  Libtiff_Spec spec;
  spec.make = "Maker";
  spec.model = "Model 2";
  spec.description = "a description";
  spec.document_name = "DOE^JANE";
  spec.date_time = "2019:03:04 05:06:07";
  const std::string path = Write(spec);
  Reader_Record ima(path, static_cast<int64_t>(std::filesystem::file_size(path)));
  // A picture kind that the picture reader does not describe is read as a
  // one-sample TIFF.
  Reader_Row_Swap picture(FORMAT_PNG);
  picture.row().record_header = [](HWND, Image_Header*) { return 0; };
  ima->format = FORMAT_TIFF_PICTURE;
  ASSERT_EQ(TIFF_Read_Header(nullptr, ima.get()), 1);
  EXPECT_EQ(ima->format, FORMAT_TIFF);
  EXPECT_STREQ(ima->g4.manufacturer, "Maker");
  EXPECT_STREQ(ima->g4.model, "Model 2");
  EXPECT_STREQ(ima->g3.comments[0], "a description");
  EXPECT_STREQ(ima->g3.patient_name.family, "DOE");
  Vald_Date_Check(&ima->g1.image_date, 0);
  Vald_Time_Check(&ima->g1.image_time);
  EXPECT_EQ(ima->g1.image_date.year, 2019);
  EXPECT_EQ(ima->g1.image_date.month, 3);
  EXPECT_EQ(ima->g1.image_date.day, 4);
  EXPECT_EQ(ima->g1.image_time.hour, 5);
  EXPECT_EQ(ima->g1.image_time.minute, 6);
  EXPECT_FLOAT_EQ(ima->g1.image_time.second, 7);
  EXPECT_EQ(ima->modality, Image_Modality_Code("SC"));
}

TEST_F(Tiff_Header, NumbersFromTheFileName) {
  const struct {
    const char* name;
    uint32_t image, series;
  } cases[] = {{"US0012_003", 3, 12}, {"a123", 123, 123}, {"5", 0, 0}, {"IMG12", 12, 0}, {"s7-i8x", 8, 7},
               {"none", 0, 0}};
  for (const auto& c : cases) {
    uint32_t image = 99, series = 99;
    TIFF_Numbers_From_Name(c.name, &image, &series);
    EXPECT_EQ(image, c.image) << c.name;
    EXPECT_EQ(series, c.series) << c.name;
  }
  // Through the pipeline, on a file of that name.
  const std::string path = Write(Libtiff_Spec{}, "US0012_003.tif");
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->format, FORMAT_TIFF);
  EXPECT_EQ(list[0]->g1.image_num, 3u);
  EXPECT_EQ(list[0]->g1.series_num, 12u);
  Vald_Image_Header_Free_List(nullptr, list);
}

// The tags of the directory read, one line each at the header dump kind:
// number, name and value, coded values by name, long strip tables cut to
// their first 16 entries and the last.
TEST_F(Tiff_Header, DirectoryTagsAreDumpedAtTheDumpKind) {
  Libtiff_Spec spec;  // LZW: the library's reader
  spec.height = 20;
  spec.rows_per_strip = 1;
  const std::string path = Write(spec);
  Dump_Kind = KIND_WARNING;  // not 4, which adds the raw listing
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  Dump_Kind = 0;
  ASSERT_NE(list, nullptr);
  Vald_Image_Header_Free_List(nullptr, list);
  EXPECT_EQ(Count("------ ------ TIFF header ------ ------"), 1);
  EXPECT_EQ(Count("------ ------ ------ ------ ------"), 1);
  auto head = [](uint16_t tag, const char* name) {
    char text[64];
    snprintf(text, sizeof text, "%5u %-28s ", tag, name);
    return std::string(text);
  };
  EXPECT_EQ(Count(head(256, "ImageWidth") + " 16"), 1);
  EXPECT_EQ(Count(head(259, "Compression") + " 5 (LZW)"), 1);
  EXPECT_EQ(Count(head(262, "PhotometricInterpretation") + " 1 (min-is-black)"), 1);
  // 20 strips: 16 sizes, "...", the last.
  int tables = 0;
  for (const Captured_Message& m : Log()) {
    const std::string line = Plain_Text(m.text);
    if (line.rfind(head(279, "StripByteCounts"), 0) != 0) continue;
    ++tables;
    std::stringstream values(line.substr(head(279, "StripByteCounts").size()));
    std::vector<std::string> words;
    for (std::string w; values >> w;) words.push_back(w);
    ASSERT_EQ(words.size(), 18u) << line;
    EXPECT_EQ(words[16], "...");
    EXPECT_EQ(words[0].find_first_not_of("0123456789"), std::string::npos) << line;
  }
  EXPECT_EQ(tables, 1);
}

TEST_F(Tiff_Header, TheLibrarysMessagesAndRefusals) {
  // A tag the library does not know: a warning through our handler.
  Tiff_Builder b = Tiff_Plain(SWAB_LITTLE, 4, 2, 8, 1, Tiff_Ramp(8));
  b.Short(65000, {1});
  const std::string bytes = b.Bytes();
  const std::string warned = dir_.Add("warned.tif", bytes);
  {
    Reader_Record ima(warned, static_cast<int64_t>(bytes.size()));
    ima->format = FORMAT_TIFF;
    EXPECT_EQ(TIFF_Read_Header(nullptr, ima.get()), 1);
  }
  int warnings = 0;
  for (const auto& m : Log())
    if (m.kind == KIND_WARNING && m.text.rfind(MK_WARNING, 0) == 0 && m.text.find("65000") != std::string::npos &&
        m.text.back() == '.')
      ++warnings;
  EXPECT_GE(warnings, 1);

  // A directory the library cannot read: its errors, then ours.
  Log().clear();
  const std::string broken = Tiff_Builder(SWAB_LITTLE).First_Ifd(4000).Bytes() + std::string(64, '\0');
  const std::string path = dir_.Add("broken.tif", broken);
  Reader_Record ima(path, static_cast<int64_t>(broken.size()));
  ima->format = FORMAT_TIFF;
  EXPECT_EQ(TIFF_Read_Header(nullptr, ima.get()), 0);
  EXPECT_EQ(Count_Raw(MK_ERROR "analysing TIFF header"), 1);
  int errors = 0, audits = 0;
  for (const auto& m : Log()) {
    if (m.kind == KIND_ERROR && m.text.rfind(MK_ERROR, 0) == 0 && m.text.back() == '.') ++errors;
    if (m.kind == KIND_AUDIT && m.text.rfind("ERROR: ", 0) == 0) ++audits;
  }
  EXPECT_GE(errors, 1);
  EXPECT_EQ(audits, errors);
}

TEST_F(Tiff_Header, AStreamIsSpooledToAPrivateFileUntilTheRecordGoes) {
  Libtiff_Spec spec;
  spec.make = "Spooled";
  const std::string bytes = Temp_Dir::Read(Write(spec));
  {
    Reader_Record ima(bytes);
    ima->format = FORMAT_TIFF;
    ASSERT_EQ(TIFF_Read_Header(nullptr, ima.get()), 1);
    EXPECT_EQ(ima->input_type, INPUT_FILE);
    const std::string spool = ima->input;
    EXPECT_EQ(spool, TIFF_Spool_Path(ima.get()));
    EXPECT_EQ(spool.rfind(std::string(Scratch_Dir) + "_mom_tiff_", 0), 0u) << spool;
    EXPECT_EQ(Temp_Dir::Read(spool), bytes);
    EXPECT_EQ(std::filesystem::status(spool).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_STREQ(ima->g4.manufacturer, "Spooled");
    TIFF_Free_Header(nullptr, ima.get());
    EXPECT_FALSE(std::filesystem::exists(spool));
    EXPECT_EQ(ima->input_type, INPUT_STREAM);
    EXPECT_EQ(ima->input, bytes.data());
    EXPECT_EQ(ima->g2.storage, nullptr);
  }
  // Released with the record by the pipeline's storage release.
  {
    Reader_Record ima(bytes);
    ima->format = FORMAT_TIFF;
    ASSERT_EQ(TIFF_Read_Header(nullptr, ima.get()), 1);
    EXPECT_EQ(Scratch_Files(), 1);
  }
  EXPECT_EQ(Scratch_Files(), 0);
  // A stream the library refuses: the spool file goes at once.
  {
    const std::string broken = Tiff_Builder(SWAB_LITTLE).First_Ifd(4000).Bytes();
    Reader_Record ima(broken);
    ima->format = FORMAT_TIFF;
    EXPECT_EQ(TIFF_Read_Header(nullptr, ima.get()), 0);
    EXPECT_EQ(ima->input_type, INPUT_STREAM);
    EXPECT_EQ(Scratch_Files(), 0);
  }
  // The picture kind keeps its spool file until its release too.
  {
    Reader_Row_Swap picture(FORMAT_PNG);
    picture.row().record_header = [](HWND, Image_Header* ima) {
      ima->x = 16;
      ima->y = 8;
      return 1;
    };
    Reader_Record ima(bytes);
    ima->format = FORMAT_TIFF_PICTURE;
    ASSERT_EQ(TIFF_Read_Header(nullptr, ima.get()), 1);
    EXPECT_EQ(ima->format, FORMAT_TIFF_PICTURE);
    EXPECT_STREQ(ima->g4.manufacturer, "Spooled");  // from our own directory walk
    EXPECT_EQ(Scratch_Files(), 1);
  }
  EXPECT_EQ(Scratch_Files(), 0);
}

// The picture kind's tags through our walk, on files built byte by byte.
class Tiff_Picture_Tags : public Message_Capture {
 protected:
  // Reads the tags of the bytes into a fresh record.
  void Read(const std::string& bytes, Reader_Record* ima, int result = 1) {
    const std::string path = dir_.Add("picture.tif", bytes);
    (*ima)->input_type = INPUT_FILE;
    free((*ima)->input);
    (*ima)->input = strdup(path.c_str());
    (*ima)->file_size = static_cast<int32_t>(bytes.size());
    EXPECT_EQ(TIFF_Read_IFD(nullptr, ima->get()), result);
  }
  Temp_Dir dir_;
};

TEST_F(Tiff_Picture_Tags, ResolutionsAndPositions) {
  const struct {
    uint32_t x_num, x_den;  // 0: no XResolution
    int unit;               // -1: none
    float spacing;
  } cases[] = {
      {300, 1, -1, 25.3998f / 300},
      {600, 2, 2, 25.3998f / 300},
      {100, 1, 3, 25.3998f / 100 * 0.3937039f},
      {0, 0, 3, UNDEFINED_VALUE},
  };
  for (Swab_Mode mode : {SWAB_LITTLE, SWAB_BIG}) {
    for (const auto& c : cases) {
      Tiff_Builder b(mode);
      b.Dir().Short(256, {4});
      if (c.x_num) b.Rational(282, {{c.x_num, c.x_den}}).Rational(283, {{c.x_num, c.x_den}});
      if (c.unit >= 0) b.Short(296, {static_cast<uint16_t>(c.unit)});
      Reader_Record ima;
      Read(b.Bytes(), &ima);
      EXPECT_FLOAT_EQ(ima->g1.spacing.x, c.spacing) << c.x_num << " unit " << c.unit;
      EXPECT_FLOAT_EQ(ima->g1.spacing.y, c.spacing);
    }
    Tiff_Builder pos(mode);
    pos.Dir().Rational(286, {{1, 1}}).Rational(287, {{4, 2}});
    Reader_Record ima;
    Read(pos.Bytes(), &ima);
    EXPECT_FLOAT_EQ(ima->g1.org.x, 25.3998f);
    EXPECT_FLOAT_EQ(ima->g1.org.y, 50.7996f);
  }
  EXPECT_EQ(Count("TIFF: dir end"), 10);
}

TEST_F(Tiff_Picture_Tags, TextsComeFromTheFirstDirectoryOnly) {
  Tiff_Builder b(SWAB_BIG);
  b.Dir().Ascii(269, "DOE^JOHN").Ascii(270, "").Ascii(271, "Main").Ascii(272, "Big").Ascii(305, "soft 1")
      .Ascii(306, "2020:12:31 23:59:58").Rational(282, {{200, 1}});
  // A thumbnail after the main picture.
  b.Dir().Ascii(271, "Thumb").Ascii(272, "Small").Rational(282, {{10, 1}});
  Reader_Record ima;
  ima->g3.comments[0] = strdup("old comment");
  Read(b.Bytes(), &ima);
  EXPECT_STREQ(ima->g3.patient_name.family, "DOE");
  EXPECT_STREQ(ima->g3.patient_name.given, "JOHN");
  EXPECT_EQ(ima->g3.comments[0], nullptr);
  EXPECT_STREQ(ima->g4.manufacturer, "Main");
  EXPECT_STREQ(ima->g4.model, "Big");
  EXPECT_STREQ(ima->g4.software_version, "soft 1");
  EXPECT_FLOAT_EQ(ima->g1.spacing.x, 25.3998f / 200);
  Vald_Date_Check(&ima->g1.image_date, 0);
  Vald_Time_Check(&ima->g1.image_time);
  EXPECT_EQ(ima->g1.image_date.year, 2020);
  EXPECT_EQ(ima->g1.image_time.minute, 59);

  // A patient name already set stays.
  Tiff_Builder other(SWAB_LITTLE);
  other.Dir().Ascii(269, "ROE^RICHARD");
  Read(other.Bytes(), &ima);
  EXPECT_STREQ(ima->g3.patient_name.family, "DOE");
  // A type that does not fit leaves the field.
  Tiff_Builder wrong(SWAB_LITTLE);
  wrong.Dir().Short(271, {7}).Short(282, {9});
  Read(wrong.Bytes(), &ima);
  EXPECT_STREQ(ima->g4.manufacturer, "Main");
  EXPECT_FLOAT_EQ(ima->g1.spacing.x, 25.3998f / 200);
}

// The walk's ends: a first directory outside the file, or bytes that are
// not a TIFF header, fail it; a directory whose entries run past the end
// ends it with what the directories before gave.
TEST_F(Tiff_Picture_Tags, TheWalkFailsOutsideTheFileAndEndsAtCutDirectories) {
  Reader_Record ima;
  Read(Tiff_Builder(SWAB_BIG).First_Ifd(4000).Bytes() + std::string(64, '\0'), &ima, 0);
  Read(std::string("IX*\0\x08\0\0\0", 8) + std::string(64, '\0'), &ima, 0);
  Tiff_Builder b(SWAB_LITTLE);
  b.Dir().Ascii(271, "First").Short(256, {2});
  b.Dir().Ascii(272, "Second").Short(256, {2}).Short(257, {2});
  const std::string whole = b.Bytes();
  Read(whole.substr(0, whole.size() - 20), &ima, 1);  // the second directory's entries are cut
  EXPECT_STREQ(ima->g4.manufacturer, "First");
  EXPECT_EQ(ima->g4.model, nullptr);
  EXPECT_EQ(Count("TIFF: dir end"), 1);
}

}  // namespace
