// Picker IIF files: locating the tail, one record per block, the series and
// image numbering, the orientation corrections of the top label, and the
// codes whose values are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
#include "fixtures/picker_iif_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using fixtures::Iif_Line;
using fixtures::Iif_Writer;
using Blocks = std::vector<std::vector<Iif_Line>>;

constexpr int32_t kOne = 2147483647;  // direction cosine 1

class Picker_Iif_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  Iif_Writer w_;

  // A frame block of a 4 x 4 slice: resolution, pixels and `extra` lines.
  std::vector<Iif_Line> Frame(std::vector<Iif_Line> extra, bool first = false) {
    std::vector<Iif_Line> lines;
    if (first) lines.push_back(w_.Exam());
    lines.push_back(w_.Int(0x3100, 4));
    lines.push_back(w_.Int(0x3120, 4));
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back(w_.Pixels(std::string(16, '\x20')));
    return lines;
  }
  struct List {
    Image_Header_List list = nullptr;
    ~List() { Vald_Image_Header_Free_List(nullptr, list); }
    int Count() const {
      int n = 0;
      while (list && list[n]) ++n;
      return n;
    }
  };
  void Read(const std::string& name, const std::string& bytes, List* out) {
    const std::string path = dir_.Add(name, bytes);
    out->list = Vald_Image_Header_Read(Error_Window, 0, path.c_str(), FORMAT_PICKER_IIF);
  }
};

TEST_F(Picker_Iif_Test, GoodTailGivesOneRecordPerBlockThroughTheWholeRoad) {
  const Blocks blocks = {Frame({w_.Text(0x301C, "OBL TRA")}, true), Frame({})};
  const std::string path = dir_.Add("IMG12.IIF", w_.Finish(blocks));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, true));
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(lines[i].find("format=81 x=4 y=4 z=1 t=1"), std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].find("pixel_md5=-"), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("series_num=12 "), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("image_num=" + std::to_string(i + 1) + " "), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("manufacturer=Picker"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(Count("WARNING"), 0);
}

TEST_F(Picker_Iif_Test, FrameCodesFillTheRecord) {
  Dump_Kind = KIND_REPORT;
  const Blocks blocks = {
      Frame({w_.Int(0x300C, 1250), w_.Int(0x300D, 200), w_.Int(0x300E, -300), w_.Text(0x301C, "OBL TRA"),
             w_.Text(0x0010, "PID"), w_.Int(0x0012, 550), w_.Int(0x3012, 400), w_.Int(0x3013, 40)},
            true),
      // The second frame of the series cannot be numbered 7.
      Frame({w_.Int(0x3010, 7)})};
  List l;
  Read("scan.iif", w_.Finish(blocks), &l);
  ASSERT_EQ(l.Count(), 2);
  const Image_Header& a = *l.list[0];
  EXPECT_EQ(a.scan_type, 9);
  EXPECT_FLOAT_EQ(a.g1.org.x, 12.5f);
  EXPECT_FLOAT_EQ(a.g1.org.y, -2.0f);
  EXPECT_FLOAT_EQ(a.g1.org.z, 3.0f);
  EXPECT_STREQ(a.g3.patient_ID, "PID");
  EXPECT_FLOAT_EQ(a.g1.size.z, 5.5f);
  EXPECT_EQ(a.g2.window_width, 400);
  EXPECT_EQ(a.g2.window_center, 40);
  EXPECT_STREQ(a.g1.study_ID, "24-00017");
  EXPECT_EQ(a.modality, MODALITY_MR);
  EXPECT_EQ(l.list[1]->g1.image_num, 2u);
  EXPECT_EQ(Count("WARNING: Image number forced to 2 for series 1 !"), 1);
  EXPECT_EQ(l.list[1]->g1.org.x, 0.0f);  // reset for each frame
  EXPECT_STREQ(l.list[1]->file_data, a.file_data);
}

TEST_F(Picker_Iif_Test, WrongTailOffsetIsRecoveredOrFails) {
  const Blocks blocks = {Frame({}, true)};
  List good;
  Read("moved.iif", w_.Finish(blocks, 12), &good);
  ASSERT_EQ(good.Count(), 1);
  EXPECT_EQ(good.list[0]->x, 4);
  EXPECT_EQ(Count("WARNING: There is a problem with this file!"), 1);
  EXPECT_EQ(Count("We will attempt to read it, but it may not work..."), 1);
  EXPECT_EQ(Count("Failed to locate"), 0);

  // Without a first line of value 8 nothing can be found.
  Log().clear();
  Iif_Writer other;
  Iif_Line exam = other.Exam();
  exam.value = 9;
  List bad;
  Read("lost.iif", other.Finish({{exam, other.Int(0x3100, 4)}}, 3), &bad);
  EXPECT_EQ(bad.list, nullptr);
  EXPECT_EQ(Count("WARNING: There is a problem with this file!"), 1);
  EXPECT_EQ(Count_Raw(MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Failed to locate IIF tail tables"), 1);
}

TEST_F(Picker_Iif_Test, TopLabelAgainstTheColumnDirectionFlipsEveryRecord) {
  const int32_t z9 = static_cast<int32_t>(0.9 * 2147483648.0);
  const Iif_Line dirs = w_.Ints(0x300B, {0, kOne, 0, 0, 0, 0, z9, 0});
  const Blocks blocks = {Frame({dirs, w_.Int(0x300C, 1000), w_.Int(0x300E, -500)}, true),
                         Frame({dirs, w_.Text(0x301A, "Head Left")})};
  List l;
  Read("flip.iif", w_.Finish(blocks), &l);
  ASSERT_EQ(l.Count(), 2);
  // The first record was read before the label: it turns as well.
  const Image_Header& a = *l.list[0];
  EXPECT_FLOAT_EQ(a.g1.org.x, -10.0f);
  EXPECT_FLOAT_EQ(a.g1.org.z, -5.0f);
  EXPECT_NEAR(a.g1.orient_v.z, -0.9f, 1e-6);
  EXPECT_NEAR(a.g1.orient_h.x, -1.0f, 1e-6);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(l.list[i]->g3.patient_entry, 0x20);
  EXPECT_EQ(a.flags & 3u, 3u);

  // A column direction of z 0.5 leaves the records as they are.
  Log().clear();
  Iif_Writer w2;
  const Iif_Line half = w2.Ints(0x300B, {0, kOne, 0, 0, 0, 0, kOne / 2, 0});
  List l2;
  Read("keep.iif",
       w2.Finish({{w2.Exam(), w2.Int(0x3100, 4), w2.Int(0x3120, 4), half, w2.Text(0x301A, "Heading Left")}}), &l2);
  ASSERT_EQ(l2.Count(), 1);
  EXPECT_EQ(l2.list[0]->g3.patient_entry, 0x10);
}

TEST_F(Picker_Iif_Test, RefusedValuesEndTheWalk) {
  struct Row {
    const char* name;
    std::vector<Iif_Line> lines;
    const char* warning;
  };
  const Row rows[] = {
      {"birth year without month", {w_.Int(0x018B, 1960)}, "WARNING: No data defined for [018C]!"},
      {"four direction values", {w_.Ints(0x300B, {1, 2, 3, 4})}, "WARNING: Invalid data size (=16) for [300B]!"},
      {"text of 1024 characters", {w_.Text(0x0010, std::string(1024, 'a'))}, "Invalid data size (=1024) for [0010]!"},
      {"value outside the file", {Iif_Line{0x0009, 2, 40, 1 << 30}}, "WARNING: Invalid data index for [0009]!"},
      {"resolution given as text", {w_.Text(0x3100, "64")}, "WARNING: Invalid data type (=2) for [3100]!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Log().clear();
    std::vector<Iif_Line> second = row.lines;
    second.push_back(w_.Int(0x3120, 99));
    List l;
    Read("refused.iif", w_.Finish({Frame({}, true), second, Frame({})}), &l);
    EXPECT_EQ(Count(row.warning), 1);
    // The second record stays as far as it was filled; the third block is never read.
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.list[1]->y, 4);
  }
}

TEST_F(Picker_Iif_Test, TailCutInsideATrailerOrLine) {
  const Blocks blocks = {Frame({}, true), Frame({})};
  // Inside the last trailer both records are read; inside the last line only the first.
  for (size_t cut : {size_t{3}, size_t{20}}) {
    SCOPED_TRACE(cut);
    Log().clear();
    List l;
    Read("cut.iif", w_.Finish(blocks, -1, cut), &l);
    EXPECT_EQ(Count("WARNING: End of file encountered while reading IIF data!"), 1);
    EXPECT_EQ(l.Count(), cut == 3 ? 2 : 1);
  }
}

TEST_F(Picker_Iif_Test, SeriesNumbersComeFromThisFileAlone) {
  const Blocks pilot = {Frame({w_.Int(0x304B, 0)}, true)};
  List named, plain;
  Read("IMG12.IIF", w_.Finish(pilot), &named);
  Read("scan.iif", w_.Finish(pilot), &plain);
  ASSERT_EQ(named.Count(), 1);
  ASSERT_EQ(plain.Count(), 1);
  // (0 + 1) x step + the file's series: step 50 only for a numbered name.
  EXPECT_EQ(named.list[0]->g1.series_num, 62u);
  EXPECT_EQ(plain.list[0]->g1.series_num, 2u);

  // The series number is the value of the name's last digit run; only 1 to 49 count.
  struct Case {
    const char* name;
    uint32_t series;
  };
  const Case cases[] = {
      {"IMG0000000012.IIF", 12},
      {"IMG00000000000000000007.IIF", 7},
      {"IMG7_49x.IIF", 49},
      {"IMG50.IIF", 1},
      {"IMG0.IIF", 1},
      {"IMG4294967308.IIF", 1},  // 2^32 + 12: too long for an int
      {"IMG18446744073709551628.IIF", 1},  // 2^64 + 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List l;
    Read(c.name, w_.Finish({Frame({}, true)}), &l);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.list[0]->g1.series_num, c.series);
  }

  // A pilot series beyond 100 has no image counter: its frames are numbered
  // by 0x3010 alone, bounded to 1.
  const Blocks high = {Frame({w_.Int(0x304B, 1)}, true), Frame({w_.Int(0x304B, 1), w_.Int(0x3010, 5)})};
  List far;
  Read("IMG12.IIF", w_.Finish(high), &far);
  ASSERT_EQ(far.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(far.list[i]->g1.series_num, 112u);
    EXPECT_EQ(far.list[i]->g1.image_num, 1u);
  }
}

}  // namespace

namespace {

TEST_F(Picker_Iif_Test, TailEntriesAreDumpedAtRaisedTraceLevels) {
  const Blocks blocks = {{w_.Exam(), w_.Int(0x3100, 4), w_.Int(0x3120, 4), w_.Text(0x0024, std::string(1024, 'a'))}};
  const std::string bytes = w_.Finish(blocks);
  List quiet;
  Read("quiet.iif", bytes, &quiet);
  EXPECT_EQ(Count("-code- --1--  --2--  ---val--"), 0);
  EXPECT_EQ(Count("invalid value"), 0);

  Log().clear();
  Trace_Mode = 3;
  List loud;
  Read("loud.iif", bytes, &loud);
  Trace_Mode = 0;
  ASSERT_EQ(loud.Count(), 1);
  // Header and lines while reading (kind 13), then again in code order (kind 12).
  EXPECT_EQ(Count("-code- --1--  --2--  ---val--"), 2);
  EXPECT_EQ(Count_Raw("3100   0004   0004   00000004 ->" MK_BLUE " 4"), 2);
  EXPECT_EQ(Count("008F   0002   000F   00000008 -> EXAM-2024-00017"), 2);
  EXPECT_EQ(Count("0024   0002   0400   "), 2);
  EXPECT_EQ(Count("Invalid data size (=1024) for [0024]!"), 2);
}

}  // namespace
