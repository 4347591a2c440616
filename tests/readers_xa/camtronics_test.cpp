// Angiography runs with a series header: the frame scan (raw and lossless
// frames, skipped and foreign frames, the announced count), the exam file,
// the next run's DICOM attributes, the aspect ratio and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/xa/xa.h"
#include "dicom/dicom_attribute.h"
#include "dicom/nema_value.h"
#include "fixtures/camtronics_fixtures.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/temp_dir.h"
#include "readers_xa/xa_test_support.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;
using namespace xatest;

// Pixel Aspect Ratio of the record's tag tree as "a\b", "-" when absent.
std::string Aspect(Image_Header* ima) {
  // The sequence root is reset before each lookup, and tag (0028,0034) is searched in the record's
  // own attribute list.
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* a = DICOM_Attribute_Get(nullptr, &root, ima->attribute_list, 0x0028, 0x0034, 0);
  if (!a) return "-";
  const int32_t* v = NEMA_Read_Value_Int(nullptr, a, VR_IS);
  // "?" marks a tag that is present but unreadable as IS or that holds fewer than two values, so a
  // caller can tell it apart from a missing one ("-").
  if (!v || a->vm < 2) return "?";
  return std::to_string(v[0]) + "\\" + std::to_string(v[1]);
}

// Builds n bytes counting up from first, so Raw(8, 20) gives 20 through 27 and each frame of a
// test carries distinct pixels for its checksum.
std::string Raw(int n, char first) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>(first + i);
  return s;
}

// Messages are counted through the captured log, and each test's files go into one temporary
// folder.
class Camtronics_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // A run file of the frames behind the series header, with the exam file
  // beside it unless told otherwise.
  std::string Run(const Camtronics_Series& s, const std::vector<std::string>& frames,
                  const std::string& name = "E0012S0002", bool exam = true) {
    // The run file is the series header followed directly by the frames. The exam file is written
    // as "header" in the same folder, so the reader can find it beside the run.
    std::string bytes = CamtronicsSeriesHeader(s);
    for (const std::string& f : frames) bytes += f;
    if (exam) dir_.Add("header", CamtronicsExam(Camtronics_Exam{}));
    return dir_.Add(name, bytes);
  }
};

TEST_F(Camtronics_Test, RawFramesLoadFromTheirPixels) {
  Camtronics_Series s;
  s.images = 3;
  const std::vector<std::string> pixels{Raw(8, 1), Raw(8, 20), Raw(8, 40)};
  std::vector<std::string> frames;
  // Each frame is wrapped with the series' own study number, which the scan requires (see
  // FrameScanEnds).
  for (const std::string& p : pixels) frames.push_back(CamtronicsFrame(s.study, p));
  const std::string path = Run(s, frames);

  List_Guard l = Read_Header(path, FORMAT_CAMTRONICS_XA);
  ASSERT_TRUE(l);
  ASSERT_EQ(l.size(), 3u);
  // Each raw frame has 24 + 1000 bytes ahead of its 8 pixel bytes, 1032 in all. The series header
  // fills the first 472 bytes of the file.
  const int frame = 24 + 1000 + 8;
  for (int i = 0; i < 3; ++i) {
    // A raw record points past the 1024 bytes ahead of its pixels. For example, frame 1 sits at
    // 472 + 1032 + 1024 = 2528.
    EXPECT_EQ(l[i]->ima_offset, 472 + i * frame + 1024) << i;
    EXPECT_EQ(l[i]->g2.compression, 0) << i;
    // When no frame is skipped, image numbers and temporal positions both count from 1.
    EXPECT_EQ(l[i]->g1.image_num, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(l[i]->g1.temporal_pos, i + 1);
    EXPECT_EQ(l[i]->scan_type, SCAN_SCRN_SAVE);
  }
  EXPECT_EQ(l[0]->ima_offset, 1496);
  // A wide multi-frame run: 2000\1000 and a y spacing of 2.
  EXPECT_EQ(Aspect(l[0]), "2000\\1000");
  EXPECT_FLOAT_EQ(l[0]->g1.spacing.y, 2.0f);
  // The default series gives a frame time of 1000 / 15, about 66.67.
  EXPECT_FLOAT_EQ(l[0]->g1.frame_time, 1000.0f / 15.0f);

  std::vector<std::string> lines;
  // Probing runs the whole pipeline. Each line reports format 118 at 4 x 2, which is the 8 raw
  // bytes, and carries the checksum of exactly the bytes written.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(lines[i].find("format=118 x=4 y=2"), std::string::npos) << lines[i];
    EXPECT_EQ(Line_Md5(lines[i]), Md5_Of(pixels[i])) << i;
  }
}

TEST_F(Camtronics_Test, AspectRatioFollowsTheRunShape) {
  struct Row {
    int images, width, height;
    const char* aspect;
  };
  // Only the two-frame 4 x 2 run gets 2000\1000. The single frame gets 1000\1000, while the taller
  // 2 x 4 run and the square 4 x 4 run get no aspect tag at all.
  for (const Row& r : {Row{1, 4, 2, "1000\\1000"}, Row{2, 4, 2, "2000\\1000"}, Row{2, 2, 4, "-"}, Row{2, 4, 4, "-"}}) {
    Camtronics_Series s;
    s.images = r.images;
    s.width = r.width;
    s.height = r.height;
    // Both frames are written even for the one-image row, because the announced count, not the
    // file, caps the records.
    const std::string raw(static_cast<size_t>(r.width * r.height), '\x07');
    List_Guard l = Read_Header(Run(s, {CamtronicsFrame(s.study, raw), CamtronicsFrame(s.study, raw)}),
                               FORMAT_CAMTRONICS_XA);
    ASSERT_TRUE(l) << r.images;
    EXPECT_EQ(Aspect(l[0]), r.aspect) << r.images << " " << r.width << "x" << r.height;
  }
}

TEST_F(Camtronics_Test, FrameScanEnds) {
  // frames written, images announced, the frame (0-based) given a foreign
  // study number or a length too short for its preamble, records, error.
  struct Row {
    int written, announced, foreign, short_frame;
    size_t records;
    const char* error;
  };
  // Five frames behind three announced stop at three. Three behind ten stop at the file's end with
  // no error. A foreign study number on frame 2 keeps frames 0 and 1 and reports image 3, the
  // 1-based number. A short frame 1 keeps only frame 0 and reports image 2.
  const Row rows[] = {
      {5, 3, -1, -1, 3, nullptr},
      {3, 10, -1, -1, 3, nullptr},
      {4, 4, 2, -1, 2, "I got lost during scan of file at image \x01" "3\x02"},
      {3, 3, -1, 1, 1, "I got lost during scan of file at image \x01" "2\x02"},
  };
  for (const Row& r : rows) {
    Log().clear();
    Camtronics_Series s;
    s.images = r.announced;
    std::vector<std::string> frames;
    for (int i = 0; i < r.written; ++i)
      frames.push_back(CamtronicsFrame(i == r.foreign ? 99 : s.study, Raw(8, 1), i == r.short_frame ? -100 : 0));
    List_Guard l = Read_Header(Run(s, frames), FORMAT_CAMTRONICS_XA);
    ASSERT_TRUE(l) << r.written;
    EXPECT_EQ(l.size(), r.records) << r.written << "/" << r.announced;
    if (r.error)
      EXPECT_EQ(Count_Raw(std::string(MK_ERROR_BARE " ") + r.error), 1) << r.error;
    else
      EXPECT_EQ(Count("ERROR"), 0);
  }
}

TEST_F(Camtronics_Test, LosslessFramesDecodeAndBadOnesAreSkipped) {
  Camtronics_Series s;
  s.images = 3;
  s.width = 16;
  s.height = 8;
  // All three frames match the series' 16 x 8 size, and seeds 1 and 3 give the two delivered
  // frames distinct samples.
  const Jpeg_Frame one = Lossless_Frame(16, 8, 1), three = Lossless_Frame(16, 8, 3);
  const Jpeg_Frame baseline = Lossless_Frame(16, 8, 2, 0xC1);  // not a lossless process
  const std::string path = Run(s, {CamtronicsFrame(s.study, one.bytes), CamtronicsFrame(s.study, baseline.bytes),
                                   CamtronicsFrame(s.study, three.bytes)});
  {
    List_Guard l = Read_Header(path, FORMAT_CAMTRONICS_XA);
    ASSERT_TRUE(l);
    // The middle frame is refused during the header read, so two records remain.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]->g1.image_num, 1u);
    // The image number keeps the frame's place in the file (3), while the temporal position counts
    // only delivered frames (2).
    EXPECT_EQ(l[1]->g1.image_num, 3u);
    EXPECT_EQ(l[0]->g1.temporal_pos, 1);
    EXPECT_EQ(l[1]->g1.temporal_pos, 2);
    EXPECT_EQ(l[0]->g2.compression, 0x81);
    // A lossless record points at its frame's start, 472, not past the 1024 leading bytes as a raw
    // record does.
    EXPECT_EQ(l[0]->ima_offset, 472);
    const int first = 24 + 1000 + static_cast<int>(one.bytes.size());
    const int second = 24 + 1000 + static_cast<int>(baseline.bytes.size());
    // The refused frame still occupies its bytes, so the third frame lies past both earlier
    // frames, each with its 1024-byte lead.
    EXPECT_EQ(l[1]->ima_offset, 472 + first + second);
    EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Bad JPEG header for frame #2"), 1);
  }
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  // The probe decodes each lossless frame, and its checksum is that of the encoder's samples.
  EXPECT_EQ(Line_Md5(lines[0]), one.md5);
  EXPECT_EQ(Line_Md5(lines[1]), three.md5);
}

TEST_F(Camtronics_Test, FrameThatDoesNotDecodeIsSkipped) {
  Camtronics_Series s;
  s.images = 2;
  s.width = 16;
  s.height = 8;
  std::string broken = Lossless_Frame(16, 8, 1).bytes;
  // The scan selects a Huffman table the stream never defines.
  const size_t sos = broken.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  // By the JPEG layout (marker, 2-byte length, component count, component id), byte 6 after the
  // scan marker is the first component's table selector. 0x30 picks DC table 3.
  broken[sos + 6] = '\x30';
  const Jpeg_Frame good = Lossless_Frame(16, 8, 2);
  List_Guard l = Read_Header(Run(s, {CamtronicsFrame(s.study, broken), CamtronicsFrame(s.study, good.bytes)}),
                             FORMAT_CAMTRONICS_XA);
  ASSERT_TRUE(l);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]->g1.image_num, 2u);
  // The undecodable frame is dropped during the header read. The second frame becomes the first
  // record, with temporal position 1 but image number 2.
  EXPECT_EQ(l[0]->g1.temporal_pos, 1);
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Bad JPEG data for frame #1"), 1);
}

TEST_F(Camtronics_Test, FrameOfAnotherSizeIsNotDelivered) {
  Camtronics_Series s;
  s.width = 16;
  s.height = 8;
  const std::string path = Run(s, {CamtronicsFrame(s.study, Lossless_Frame(16, 8, 1).bytes)});
  List_Guard l = Read_Header(path, FORMAT_CAMTRONICS_XA);
  ASSERT_TRUE(l);
  l[0]->x = 8;  // the record no longer matches the frame
  // Reading pixels returns 0, leaves no data buffer and reports one error once the record's size
  // no longer matches the frame.
  EXPECT_EQ(Camtronics_XA_Read_Image(nullptr, l[0]), 0);
  EXPECT_EQ(l[0]->data, nullptr);
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Unable to read JPEG image"), 1);
}

TEST_F(Camtronics_Test, ExamFileFillsThePatientFromAnyOfItsPlaces) {
  // The exam file is looked for beside the run, one folder up, and as "header.dat". Each place on
  // its own must supply every patient and study field listed below.
  for (const char* place : {"header", "../header", "header.dat"}) {
    // A fresh root per place ensures only one of the three exam files exists at a time.
    Temp_Dir root;
    const std::string run = root / "run";
    std::filesystem::create_directory(run);
    Temp_Dir::Write(run + "/" + place, CamtronicsExam(Camtronics_Exam{}));
    std::string bytes = CamtronicsSeriesHeader(Camtronics_Series{}) + CamtronicsFrame(12, Raw(8, 1));
    Temp_Dir::Write(run + "/E0012S0002", bytes);
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File((run + "/E0012S0002").c_str(), 0, &lines, nullptr, true)) << place;
    ASSERT_EQ(lines.size(), 1u);
    for (const char* field : {"patient=DOE^JANE", "patient_id=PID7", "patient_sex=F", "model=CINE-5",
                              "study_date=20240130", "series_num=3", "study_num=12"})
      EXPECT_NE(lines[0].find(field), std::string::npos) << place << " " << field << "\n" << lines[0];
  }
  Log().clear();
  // Without any exam file the run still yields its one record, plus one warning naming the folder
  // that was searched.
  const std::string path = Run(Camtronics_Series{}, {CamtronicsFrame(12, Raw(8, 1))}, "E0012S0002", false);
  List_Guard l = Read_Header(path, FORMAT_CAMTRONICS_XA);
  ASSERT_TRUE(l);
  EXPECT_EQ(l.size(), 1u);
  EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Unable to locate file \"header\" in " MK_BLUE + dir_.path() + "/" MK_BLACK), 1);
}

TEST_F(Camtronics_Test, NextRunCarriesTheAttributes) {
  Dicom_Writer d;
  d.big_endian = true;
  // The attribute data set is written big-endian with implicit VR.
  d.explicit_vr = false;
  // A data set as the run-attribute record holds it: group 0008 first, and
  // enough elements for its byte order to be recognised.
  d.Text(0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY");
  d.Text(0x0008, 0x0020, "DA", "20240130");
  d.Text(0x0008, 0x0030, "TM", "090807");
  d.Text(0x0008, 0x0060, "CS", "XA");
  d.Text(0x0008, 0x0070, "LO", "CINE");
  d.Text(0x0010, 0x0010, "PN", "ATTR^NAME");
  d.Text(0x0010, 0x0020, "LO", "ATTR7");
  d.Text(0x0018, 0x0040, "IS", "30");
  d.Text(0x0020, 0x0011, "IS", "3");
  d.US(0x0028, 0x0002, 1);
  // A run drawing on these attributes reports this 4\3 instead of its own aspect.
  d.Text(0x0028, 0x0034, "IS", "4\\3");
  Camtronics_Series next;
  next.group = 4;
  next.series = 3;
  // The same attribute frame serves both attribute files. File E0012S0004 is the run numbered
  // after E0012S0003.
  const std::string attr_frame = CamtronicsFrame(12, CamtronicsRunAttributes(d.bytes));
  dir_.Add("E0012S0004", CamtronicsSeriesHeader(next) + attr_frame);
  Camtronics_Series s;
  s.images = 1;
  s.series = 2;
  // The run-attribute file's frame length is not trusted beyond the file.
  Camtronics_Series after;
  after.group = 7;
  after.series = 6;
  std::string lying = CamtronicsSeriesHeader(after) + attr_frame;
  // Byte 488 lies 16 bytes into the frame that follows the 472-byte series header. 0x7F there
  // makes the stated frame length reach far past the file's end.
  lying[488] = '\x7F';
  dir_.Add("E0012S0007", lying);

  struct Row {
    const char* name;
    const char* patient;
    const char* aspect;
  };
  // A run takes its attributes from the file numbered one higher in its folder: S0003 finds S0004
  // and S0006 finds S0007. S0000, S0008 and X0012S0003 get none, even though E0012S0004 exists, so
  // they fall back to the exam file's name and the single-frame 1000\1000.
  for (const Row& r : {Row{"E0012S0003", "ATTR^NAME", "4\\3"}, Row{"E0012S0000", "DOE^JANE", "1000\\1000"},
                       Row{"X0012S0003", "DOE^JANE", "1000\\1000"}, Row{"E0012S0006", "ATTR^NAME", "4\\3"},
                       Row{"E0012S0008", "DOE^JANE", "1000\\1000"}}) {
    const std::string path = Run(s, {CamtronicsFrame(12, Raw(8, 1))}, r.name);
    List_Guard l = Read_Header(path, FORMAT_CAMTRONICS_XA);
    ASSERT_TRUE(l) << r.name;
    char pn[200] = "";
    Vald_Name_To_PN(&l[0]->g3.patient_name, pn, sizeof pn);
    EXPECT_STREQ(pn, r.patient) << r.name;
    EXPECT_EQ(Aspect(l[0]), r.aspect) << r.name;
    // The run file stays the record's input, with its folder and name.
    EXPECT_EQ(l[0]->input_type, INPUT_FILE);
    EXPECT_STREQ(l[0]->input, path.c_str());
    EXPECT_STREQ(l[0]->name, r.name);
    EXPECT_EQ(l[0]->format, FORMAT_CAMTRONICS_XA);
    // The offset stays 1496 (472 + 1024) whichever file supplied the attributes.
    EXPECT_EQ(l[0]->ima_offset, 1496);
  }
}

TEST_F(Camtronics_Test, Refusals) {
  struct Row {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const std::string series = CamtronicsSeriesHeader(Camtronics_Series{});
  // Each row is refused with one warning: a run named HEADER, a run padded with zeros to 1050072
  // bytes, and runs whose only frame holds run attributes or exam attributes instead of pixels.
  const Row rows[] = {
      {"HEADER", series + CamtronicsFrame(12, Raw(8, 1)), MK_WARNING_BARE " We do not need to process the header file"},
      {"E0012S0002", series + std::string(1050072 - series.size(), '\0'),
       MK_WARNING_BARE " We do not need to process the companion files"},
      {"E0012S0003", series + CamtronicsFrame(12, CamtronicsRunAttributes({})), MK_WARNING_BARE " This is not an image!"},
      {"E0012S0005", series + CamtronicsFrame(12, CamtronicsExamAttributes()), MK_WARNING_BARE " This is not an image!"},
  };
  for (const Row& r : rows) {
    Log().clear();
    List_Guard l = Read_Header(dir_.Add(r.name, r.bytes), FORMAT_CAMTRONICS_XA);
    EXPECT_FALSE(l) << r.name;
    EXPECT_EQ(Count_Raw(r.message), 1) << r.name;
  }
}

TEST_F(Camtronics_Test, SeriesHeaderAloneGivesOneUnreadRecord) {
  // A header with no frames still gives one record, with compression 1 and the offset right after
  // the header, 472.
  List_Guard l = Read_Header(Run(Camtronics_Series{}, {}), FORMAT_CAMTRONICS_XA);
  ASSERT_TRUE(l);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]->g2.compression, 1);
  EXPECT_EQ(l[0]->ima_offset, 472);
}

TEST_F(Camtronics_Test, MemoryStreamIsRefusedWithOneWarning) {
  // Clearing the flag lets the first pass print the warning. The second pass then shows it stays
  // silent while the flag is set.
  Camtronics_Multipart_Done = 0;
  const std::string bytes = CamtronicsSeriesHeader(Camtronics_Series{}) + CamtronicsFrame(12, Raw(8, 1));
  for (int pass = 0; pass < 2; ++pass) {
    Log().clear();
    // A nonzero length makes the read take bytes from memory instead of a path, and this reader
    // refuses that.
    List_Guard l(Vald_Image_Header_Read(nullptr, static_cast<int32_t>(bytes.size()), bytes.data(),
                                        FORMAT_CAMTRONICS_XA));
    EXPECT_FALSE(l);
    EXPECT_EQ(Count_Raw(MK_WARNING_BARE " Multi-part file format!"), pass == 0 ? 1 : 0);
    EXPECT_EQ(Count_Raw(MK_BOLD "to DICOM."), pass == 0 ? 1 : 0);
  }
}

}  // namespace
