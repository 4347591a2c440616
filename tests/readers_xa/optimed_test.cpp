// Angiography studies with a patient file: the injection's run entry, the
// compressed and uncompressed runs, their frame offsets and counts, the
// decoded frames and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/xa/xa.h"
#include "fixtures/camtronics_fixtures.h"
#include "fixtures/capture.h"
#include "fixtures/optimed_fixtures.h"
#include "fixtures/temp_dir.h"
#include "readers_xa/xa_test_support.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;
using namespace xatest;

class Optimed_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Builds a patient file with a single run entry, keyed by its injection number, and the given
  // frame size.
  static Optimed_Archive Archive(int injection, Optimed_Run run, int width = 16, int height = 8) {
    Optimed_Archive a;
    a.width = static_cast<uint16_t>(width);
    a.height = static_cast<uint16_t>(height);
    a.runs = {{injection, run}};
    return a;
  }
  // n lossless 16 x 8 frames; their checksums through `md5`.
  static std::vector<std::string> Frames(int n, std::vector<std::string>* md5 = nullptr) {
    std::vector<std::string> f;
    for (int i = 0; i < n; ++i) {
      // Seeds 1 to n give each frame distinct samples, so the checksums tell the frames apart.
      const Jpeg_Frame j = Lossless_Frame(16, 8, static_cast<unsigned>(i + 1));
      f.push_back(j.bytes);
      if (md5) md5->push_back(j.md5);
    }
    return f;
  }
};

TEST_F(Optimed_Test, InjectionPicksItsRunEntry) {
  Optimed_Archive a = Archive(7, Optimed_Run{'F', 25, 2});
  a.runs.push_back({6, Optimed_Run{'L', 10, 9}});
  dir_.Add("ARCHIVE.PAT", OptimedArchive(a));
  // The run file's name gives the injection: XA07 selects entry 7, not entry 6 added just before.
  List_Guard l = Read_Header(dir_.Add("XA07", OptimedCompressedRun(Frames(3))), FORMAT_OPTIMED_XA);
  ASSERT_TRUE(l);
  ASSERT_EQ(l.size(), 2u);  // the entry's 2 images of the 3 frames
  const Image_Header* ima = l[0];
  // The series number is the injection plus one: 7 gives 8, and injection 1 gives 2 in the next
  // test. A speed of 25 gives a frame time of 1000 / 25 = 40.
  EXPECT_EQ(ima->g1.series_num, 8u);
  EXPECT_EQ(ima->g1.nb_series, 9);
  EXPECT_FLOAT_EQ(ima->g1.frame_time, 40.0f);
  // Entry letter 'F' gives a coronal scan, and 'L' gives sagittal in the next test.
  EXPECT_EQ(ima->scan_type, SCAN_CORONAL);
  EXPECT_EQ(ima->g3.patient_sex, 'M');
  EXPECT_STREQ(ima->g3.patient_ID, "ID42");
  EXPECT_STREQ(ima->g3.hospital_name, "ABC");
  EXPECT_STREQ(ima->g4.manufacturer, "Optimed");
  EXPECT_EQ(ima->modality, Modality_Letters('X', 'A'));
}

TEST_F(Optimed_Test, RecordWithoutVersionAndZeroSpeed) {
  Optimed_Archive a = Archive(1, Optimed_Run{'L', 0, 1});
  // Clearing the version text does not stop the patient fields from being read.
  a.version.clear();
  dir_.Add("ARCHIVE.PAT", OptimedArchive(a));
  List_Guard l = Read_Header(dir_.Add("XA1", OptimedCompressedRun(Frames(1))), FORMAT_OPTIMED_XA);
  ASSERT_TRUE(l);
  EXPECT_EQ(l[0]->g1.series_num, 2u);
  EXPECT_EQ(l[0]->scan_type, SCAN_SAGITTAL);
  // A speed of 0 gives a frame time of 0 rather than a division by zero.
  EXPECT_FLOAT_EQ(l[0]->g1.frame_time, 0.0f);
  EXPECT_STREQ(l[0]->g3.patient_ID, "ID42");
}

TEST_F(Optimed_Test, InjectionOutOfRange) {
  struct Row {
    const char* name;
    int injections;
    const char* error;
  };
  // An injection must lie from 1 to the file's count, so both 0 and 10 fail against a count of 9.
  const Row rows[] = {
      {"XA0", 9, "Injection number out of range (0 /vs/ 1 to 9)"},
      {"XA10", 9, "Injection number out of range (10 /vs/ 1 to 9)"},
      // The run table ends at entry 100 whatever the count says.
      {"XA101", 255, "Injection number out of range (101 /vs/ 1 to 100)"},
  };
  for (const Row& r : rows) {
    Log().clear();
    Optimed_Archive a = Archive(1, Optimed_Run{});
    a.injections = static_cast<uint8_t>(r.injections);
    dir_.Add("ARCHIVE.PAT", OptimedArchive(a));
    List_Guard l = Read_Header(dir_.Add(r.name, OptimedCompressedRun(Frames(1))), FORMAT_OPTIMED_XA);
    // Each refusal reports both the range error and the failed patient file read.
    EXPECT_FALSE(l) << r.name;
    EXPECT_EQ(Count_Raw(std::string(MK_ERROR_BARE " ") + r.error), 1) << r.name;
    EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Error reading ARCHIVE.PAT"), 1) << r.name;
  }
}

TEST_F(Optimed_Test, ShortPatientFileIsNotRead) {
  const std::string full = OptimedArchive(Archive(1, Optimed_Run{}));
  // With the patient file one byte short, the read fails and no record is made.
  dir_.Add("ARCHIVE.PAT", full.substr(0, full.size() - 1));
  List_Guard l = Read_Header(dir_.Add("XA1", OptimedCompressedRun(Frames(1))), FORMAT_OPTIMED_XA);
  EXPECT_FALSE(l);
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Error reading ARCHIVE.PAT"), 1);
}

TEST_F(Optimed_Test, CompressedRunDecodesEveryFrame) {
  std::vector<std::string> md5;
  const std::vector<std::string> frames = Frames(3, &md5);
  dir_.Add("ARCHIVE.PAT", OptimedArchive(Archive(2, Optimed_Run{'F', 25, 20})));
  const std::string path = dir_.Add("XA2", OptimedCompressedRun(frames));
  {
    List_Guard l = Read_Header(path, FORMAT_OPTIMED_XA);
    ASSERT_TRUE(l);
    ASSERT_EQ(l.size(), 3u);
    // The first frame starts at byte 8, and each frame moves the offset on by its size plus 4. So
    // with sizes s0 and s1, the third record lies at 8 + (4 + s0) + (4 + s1).
    int64_t at = 8;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(l[i]->ima_offset, at) << i;
      EXPECT_EQ(l[i]->g2.compression, 0x81);
      EXPECT_EQ(l[i]->g1.image_num, i + 1);
      EXPECT_EQ(l[i]->g1.temporal_pos, i + 1);
      at += 4 + static_cast<int64_t>(frames[i].size());
    }
  }
  // Recognised by its name and the patient file beside it.
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Probing recognises the run as format 119 at 16 x 8 and decodes each frame to its encoder
    // checksum.
    EXPECT_NE(lines[i].find("format=119 x=16 y=8"), std::string::npos) << lines[i];
    EXPECT_EQ(Line_Md5(lines[i]), md5[i]) << i;
  }
}

TEST_F(Optimed_Test, FrameCountFromTheEntryOrTheFile) {
  const std::string run = OptimedCompressedRun(Frames(25));
  {
    Temp_Dir d;
    d.Add("ARCHIVE.PAT", OptimedArchive(Archive(3, Optimed_Run{'F', 25, 20})));
    // An entry of 20 images stops the 25-frame run at 20 records.
    EXPECT_EQ(Read_Header(d.Add("XA3", run), FORMAT_OPTIMED_XA).size(), 20u);
  }
  {
    Temp_Dir d;  // no patient file: every frame, at 512 x 512 until a frame says otherwise
    List_Guard l = Read_Header(d.Add("XA3", run), FORMAT_OPTIMED_XA);
    EXPECT_EQ(l.size(), 25u);
    // The second record's width of 16 shows that the frame's own size replaced the 512 default.
    EXPECT_EQ(l[1]->x, 16);
  }
}

TEST_F(Optimed_Test, BadFramesEndTheRun) {
  const std::vector<std::string> f = Frames(3);
  const int32_t past = static_cast<int32_t>(f[2].size()) + 1;
  struct Row {
    std::vector<std::string> frames;
    std::vector<int32_t> lengths;
    size_t records;
    const char* error;
  };
  // Row 1 claims one byte more for the last frame than the file holds and keeps two records. Row 2
  // states -1 for frame 1 and keeps one. Row 3 puts plain text where frame 2's stream should be
  // and keeps one.
  const Row rows[] = {
      {f, {static_cast<int32_t>(f[0].size()), static_cast<int32_t>(f[1].size()), past}, 2,
       "Bad frame size for frame #3"},
      {f, {-1}, 1, "Bad frame size for frame #1"},
      {{f[0], "not a jpeg stream"}, {}, 1, "Bad JPEG image for frame #2"},
  };
  dir_.Add("ARCHIVE.PAT", OptimedArchive(Archive(4, Optimed_Run{'F', 25, 20})));
  for (const Row& r : rows) {
    Log().clear();
    List_Guard l = Read_Header(dir_.Add("XA4", OptimedCompressedRun(r.frames, r.lengths)), FORMAT_OPTIMED_XA);
    ASSERT_TRUE(l) << r.error;
    EXPECT_EQ(l.size(), r.records) << r.error;
    EXPECT_EQ(Count(r.error), 1) << r.error;
  }
  // A first frame that fails keeps the first record as prepared.
  List_Guard l = Read_Header(dir_.Add("XA4", OptimedCompressedRun({f[0]}, {-1})), FORMAT_OPTIMED_XA);
  ASSERT_TRUE(l);
  EXPECT_EQ(l[0]->ima_offset, 8);
  // The failed frame leaves compression at 0, not the 0x81 of a decoded frame, and the offset at
  // 8.
  EXPECT_EQ(l[0]->g2.compression, 0);
}

TEST_F(Optimed_Test, UncompressedRunSplitsIntoWholeFrames) {
  dir_.Add("ARCHIVE.PAT", OptimedArchive(Archive(1, Optimed_Run{'F', 25, 20}, 512, 512)));
  // A 512 x 512 frame takes 262144 bytes, so 786433 bytes hold three frames and one byte over,
  // which gives no record.
  std::string run(786433, '\0');
  // Every byte of frame k holds k + 1, so the read of the third frame can be checked at both its
  // ends.
  for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<char>(i / 262144 + 1);
  List_Guard l = Read_Header(dir_.Add("XA1", run), FORMAT_OPTIMED_XA);
  ASSERT_TRUE(l);
  ASSERT_EQ(l.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    // Uncompressed frames start at byte 0 and follow each other with no gaps.
    EXPECT_EQ(l[k]->ima_offset, static_cast<int32_t>(k * 262144));
    EXPECT_EQ(l[k]->g1.image_num, k + 1);
    EXPECT_EQ(l[k]->g2.compression, 0);
  }
  // Reading the third record loads its 262144 bytes, and both the first and the last hold 3.
  ASSERT_EQ(Vald_Image_Get_Image(nullptr, l[2]), 1);
  EXPECT_EQ(l[2]->data[0], 3);
  EXPECT_EQ(l[2]->data[262143], 3);
}

TEST_F(Optimed_Test, TinyFramesStopOneRecordPastWhatTheProgramOpens) {
  dir_.Add("ARCHIVE.PAT", OptimedArchive(Archive(1, Optimed_Run{}, 1, 1)));
  // With 1 x 1 frames, each of the 20000 bytes would be a frame, yet the read stops at 8001
  // records, the last at byte 8000.
  List_Guard l = Read_Header(dir_.Add("XA1", std::string(20000, '\x01')), FORMAT_OPTIMED_XA);
  ASSERT_TRUE(l);
  EXPECT_EQ(l.size(), 8001u);
  EXPECT_EQ(l[8000]->ima_offset, 8000);
}

TEST_F(Optimed_Test, UncompressedRunWithoutAWholeFrameIsRefused) {
  struct Row {
    int width, height, bytes;
  };
  // A zero width, a zero height, and 4095 bytes against a 64 x 64 = 4096-byte frame each leave no
  // whole frame, so the read is refused with an error for frame 1.
  for (const Row& r : {Row{0, 512, 4096}, Row{16, 0, 4096}, Row{64, 64, 4095}}) {
    Log().clear();
    Temp_Dir d;
    d.Add("ARCHIVE.PAT", OptimedArchive(Archive(1, Optimed_Run{}, r.width, r.height)));
    List_Guard l = Read_Header(d.Add("XA1", std::string(static_cast<size_t>(r.bytes), '\x01')), FORMAT_OPTIMED_XA);
    EXPECT_FALSE(l) << r.width << "x" << r.height;
    EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Bad frame size for frame #1"), 1);
  }
}

TEST_F(Optimed_Test, MemoryStreamIsRefusedWithOneWarning) {
  // Clearing the flag lets the first pass print the warning, and the second pass shows it is not
  // repeated while the flag is set.
  Optimed_Multipart_Done = 0;
  const std::string bytes = OptimedCompressedRun(Frames(1));
  for (int pass = 0; pass < 2; ++pass) {
    Log().clear();
    List_Guard l(
        Vald_Image_Header_Read(nullptr, static_cast<int32_t>(bytes.size()), bytes.data(), FORMAT_OPTIMED_XA));
    EXPECT_FALSE(l);
    EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Multi-part file format!"), pass == 0 ? 1 : 0);
    EXPECT_EQ(Count_Raw(MK_BOLD "in \"Native\" format, then converted"), pass == 0 ? 1 : 0);
  }
}

}  // namespace

namespace {

class Xa_Dump_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  void TearDown() override {
    // Resetting the dump switch keeps the dump output out of the tests that follow.
    Dump_Kind = 0;
    Message_Capture::TearDown();
  }
};

// With the header dump switched on, both readers print each field once with
// its value.
TEST_F(Xa_Dump_Test, HeadersDumpTheirFields) {
  Dump_Kind = KIND_REPORT;
  Optimed_Archive a;
  a.width = 16;
  a.height = 8;
  a.runs = {{1, Optimed_Run{'F', 25, 20}}};
  dir_.Add("ARCHIVE.PAT", OptimedArchive(a));
  List_Guard o = Read_Header(dir_.Add("XA1", OptimedCompressedRun({Lossless_Frame(16, 8, 1).bytes})),
                             FORMAT_OPTIMED_XA);
  ASSERT_TRUE(o);
  // Each Optimed line must appear exactly once. The compression type reads 3 for the compressed
  // run.
  for (const char* line : {"Optimed \"ARCHIVE.PAT\" Header 1.0", "Patient ID:", "ID42", "images width:",
                           "UUID:", "Run[01] speed:  25", "Run[01] nb ima: 20", "Compression type:     3"})
    EXPECT_EQ(Count(line), 1) << line;

  Log().clear();
  Temp_Dir d;
  d.Add("header", CamtronicsExam(Camtronics_Exam{}));
  Camtronics_Series s;
  List_Guard c = Read_Header(d.Add("E0012S0002", CamtronicsSeriesHeader(s)), FORMAT_CAMTRONICS_XA);
  ASSERT_TRUE(c);
  // A series header with no frames is enough for the Camtronics dump. Its labels are only required
  // to appear, not to appear exactly once.
  for (const char* line : {"------ Series Header ------", "Series number:", "Series Date:", "20240131",
                           "Patient last name:", "DOE", "Manufacturer:", "CINE-5", "Number of org. series:"})
    EXPECT_GE(Count(line), 1) << line;
}

}  // namespace
