// Data sets of parameter files and "2dseq": which files must be there, how
// lines and continuation lines become parameters, where each record's
// samples start, the series range, and a real scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/readers/bruker/bruker_params.h"
#include "fixtures/bruker_fixtures.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using fixtures::Bruker_Param_File;
using fixtures::Bruker_Samples_BE16;
using fixtures::Bruker_Tree;

// Fixture that builds a data set's folder tree inside a temporary folder and captures the messages
// the reader prints. The list from the last read is freed when each test ends.
class Bruker_Test : public Message_Capture {
 protected:
  // Declared before tree_ because members are built in declaration order, and tree_ is built from
  // dir_.
  Temp_Dir dir_;
  Bruker_Tree tree_{dir_};

  // list_ starts null, so a test that never reads passes null here.
  ~Bruker_Test() override { Vald_Image_Header_Free_List(nullptr, list_); }

  // Reads the data set through the pipeline from the named file of the
  // reconstruction folder; the number of records (0 without a list).
  int Read(const std::string& opened) {
    // The file named by opened is the one the read starts from, inside the reconstruction folder;
    // the format code is given instead of 0, the value other tests pass to let the pipeline find
    // the format itself.
    list_ = Vald_Image_Header_Read(nullptr, 0, (tree_.reco + opened).c_str(), FORMAT_BRUKER);
    int n = 0;
    while (list_ && list_[n]) ++n;
    return n;
  }
  void Add_Reco(const std::vector<std::string>& lines) { tree_.Add(tree_.reco, "reco", Bruker_Param_File(lines)); }
  // Writes count two-byte samples, all zero, as the sample file: 16 samples make 32 bytes.
  void Add_Samples(int count) { tree_.Add(tree_.reco, "2dseq", std::string(static_cast<size_t>(count) * 2, '\0')); }

  Image_Header_List list_ = nullptr;
};

TEST_F(Bruker_Test, ThreePlanesStepThroughTheSampleFile) {
  // The size's values sit on the continuation line after it: 128 by 128.
  Add_Reco({"##$RECO_size=( 2 )", "128 128"});
  // IM_SIZ=3 makes three planes, so three records.
  tree_.Add(tree_.reco, "d3proc", Bruker_Param_File({"##$DATTYPE=ip_short", "##$IM_SIZ=3"}));
  std::vector<int16_t> samples(3 * 128 * 128, 7);
  // Extremes planted in plane 0 (-5) and plane 1 (4000); every other sample is 7, so plane 2 holds
  // only 7s.
  samples[5] = -5;
  samples[128 * 128 + 9] = 4000;
  tree_.Add(tree_.reco, "2dseq", Bruker_Samples_BE16(samples));
  // Trace level 1 makes the reader print the pixel range message counted at the end.
  Trace_Mode = 1;
  ASSERT_EQ(Read("reco"), 3);
  for (int i = 0; i < 3; ++i) {
    const Image_Header* r = list_[i];
    EXPECT_EQ(r->x, 128);
    EXPECT_EQ(r->y, 128);
    // Each plane is 128*128 two-byte samples, 32768 bytes, so record i starts at i*32768.
    EXPECT_EQ(r->ima_offset, i * 32768);
    EXPECT_EQ(r->g1.image_num, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(r->modality, MODALITY_MR);
    EXPECT_STREQ(r->g4.manufacturer, "Bruker");
    EXPECT_NE(r->data, nullptr);
    // The series range covers all planes, so each record carries -5 and 4000, even one whose plane
    // holds neither.
    EXPECT_EQ(r->g2.series_min, -5) << i;
    EXPECT_EQ(r->g2.series_max, 4000) << i;
  }
  // pix_max belongs to one plane, and plane 2 holds only 7s.
  EXPECT_EQ(list_[2]->g2.pix_max, 7);
  EXPECT_EQ(Count("Bruker pixel values: max=4000 min=-5"), 1);
}

TEST_F(Bruker_Test, RecordsOfSeveralPlanesAdvanceByTheirWholeSize) {
  // Three sizes make 4 by 4 planes stacked two deep; the four echo times give four records.
  Add_Reco({"##$RECO_size=( 3 )", "4 4 2", "##$RECO_byte_order=littleEndian", "##$IMND_echo_time=( 4 )", "10 20 30 40"});
  tree_.Add(tree_.reco, "d3proc", Bruker_Param_File({"##$DATTYPE=ip_short"}));
  // Four records of 4*4*2 samples each.
  Add_Samples(4 * 4 * 4 * 2);
  // Four records of two planes each: each starts after both planes of the one before.
  ASSERT_EQ(Read("reco"), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list_[i]->z, 2);
    // Record i begins after i records of 4*4*2 samples of two bytes, so at 64*i bytes.
    EXPECT_EQ(list_[i]->ima_offset, i * 4 * 4 * 2 * 2);
    EXPECT_NE(list_[i]->data, nullptr);
  }
}

// Only procs is in the reconstruction folder; acqp and imnd are in the scan folder, and subject is
// in the study folder.
TEST_F(Bruker_Test, ProcsAloneIsEnoughAndTheFilesAboveAreRead) {
  tree_.Add(tree_.reco, "procs", Bruker_Param_File({"##$IM_SIX=4", "##$IM_SIY=2", "##$DATTYPE=3"}));
  // The single echo time is on the next line: 12.5.
  tree_.Add(tree_.scan, "acqp", Bruker_Param_File({"##$ACQ_station=<BIO 47>", "##$ACQ_echo_time=( 1 )", "12.5"}));
  tree_.Add(tree_.scan, "imnd",
            Bruker_Param_File({"##$IMND_total_time=0h2m8s", "##$IMND_slice_orient=Transverse_Posterior"}));
  // The last line has no line feed: it is still a parameter.
  tree_.Add(tree_.study, "subject", "##TITLE=x\n##$SUBJECT_id=( 64 )\n<M1>\n##$SUBJECT_sex=F");
  // Four by two samples.
  Add_Samples(8);
  ASSERT_EQ(Read("procs"), 1);
  const Image_Header* r = list_[0];
  EXPECT_EQ(r->x, 4);
  EXPECT_EQ(r->y, 2);
  // The test expects DATTYPE=3 to give 16-bit storage.
  EXPECT_EQ(r->g2.pix_store, 16);
  EXPECT_STREQ(r->g4.station, "BIO 47");
  EXPECT_FLOAT_EQ(r->g4.mr.te, 12.5f);
  EXPECT_FLOAT_EQ(r->g4.scan_time, 128);
  EXPECT_EQ(r->scan_type, 1);
  EXPECT_EQ(r->g1.axis_y_dir, 3);
  // The ID is the line after SUBJECT_id, with its angle brackets removed.
  EXPECT_STREQ(r->g3.patient_ID, "M1");
  EXPECT_EQ(r->g3.patient_sex, 'F');
}

TEST_F(Bruker_Test, ContinuationLinesAndLinesThatAreNoParameters) {
  // The "$$" line is not taken as a parameter, even though it contains RECO_size. "16" and "8"
  // continue RECO_size. "##$IM_SIY=" has no value, and the line without "=" is no parameter.
  Add_Reco({"$$ a comment with ##$RECO_size=9", "##$RECO_size=( 2 )", "16", "8", "##$IM_SIY=", "no equals sign here",
            "##$RECO_fov=( 2, 1 )", "(1, 2) (3,", "4)", "##$IM_SIX=2"});
  // Two by eight samples, matching the x and y the test expects.
  Add_Samples(2 * 8);
  ASSERT_EQ(Read("reco"), 1);
  // The size's two values came from two lines; the fov's values counted
  // across the open parenthesis, so IM_SIX stayed a parameter of its own.
  EXPECT_EQ(list_[0]->x, 2);
  // The empty IM_SIY leaves y at the size's second value, 8.
  EXPECT_EQ(list_[0]->y, 8);
}

TEST_F(Bruker_Test, SliceOriginsStackAlongTheNormal) {
  // Planes of 2 by 2; IM_SIZ makes three of them.
  Add_Reco({"##$RECO_size=( 2 )", "2 2"});
  tree_.Add(tree_.reco, "d3proc", Bruker_Param_File({"##$DATTYPE=ip_short", "##$IM_SIZ=3"}));
  tree_.Add(tree_.scan, "imnd",
            Bruker_Param_File({"##$IMND_slicepack_vector=( 1, 3 )", "0 0 1", "##$IMND_slice_gap=( 1 )", "2"}));
  Add_Samples(3 * 4);
  ASSERT_EQ(Read("reco"), 3);
  EXPECT_FLOAT_EQ(list_[1]->g1.org.z, 2);
  EXPECT_FLOAT_EQ(list_[2]->g1.org.z, 4);
}

TEST_F(Bruker_Test, SliceAngleOfAnEarlierDataSetIsNotKept) {
  // The reader keeps this value in a global between reads; the expected orientation shows it is
  // not used here.
  Bruker_Slice_Angle = 90;  // left by a data set read before
  Add_Reco({"##$RECO_size=( 2 )", "2 2"});
  tree_.Add(tree_.scan, "imnd",
            Bruker_Param_File({"##$IMND_slicepack_vector=( 1, 3 )", "0 0 1", "##$IMND_read_vector=( 1, 3 )", "1 0 0"}));
  Add_Samples(4);
  ASSERT_EQ(Read("reco"), 1);
  EXPECT_NEAR(list_[0]->g1.orient_h.x, -1, 1e-5);
  EXPECT_NEAR(list_[0]->g1.orient_h.y, 0, 1e-5);
}

TEST_F(Bruker_Test, MissingFiles) {
  // Only a method file is present: none of the parameter files the reader needs, so nothing is
  // read.
  tree_.Add(tree_.reco, "method", Bruker_Param_File({"##$IM_SIX=4"}));
  EXPECT_EQ(Read("method"), 0);
  // The error and the hint printed under it are counted separately.
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " missing files \"d3proc\", \"procs\", \"reco\" or \"acq\""), 1);
  EXPECT_EQ(Count_Raw("\t\t" MK_BOLD "All files must be in the same directory"), 1);
  // Once reco exists, the next failure is the sample file.
  Add_Reco({"##$RECO_size=( 2 )", "2 2"});
  EXPECT_EQ(Read("reco"), 0);
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " missing file \"2dseq\""), 1);
  // The hint is printed after each of the two errors.
  EXPECT_EQ(Count("All files must be in the same directory"), 2);
}

TEST_F(Bruker_Test, EmptyParameterFileCountsAsRead) {
  // A zero-byte procs still counts as found, so there is no "missing files" error; the read stops
  // at the sample file.
  tree_.Add(tree_.reco, "procs", "");
  tree_.Add(tree_.reco, "method", Bruker_Param_File({}));
  EXPECT_EQ(Read("method"), 0);
  EXPECT_EQ(Count("missing files"), 0);
  EXPECT_EQ(Count("missing file \"2dseq\""), 1);
}

TEST_F(Bruker_Test, OverlongLineEndsTheFile) {
  // The 300-character line exceeds the 256 limit and ends the read, so IM_SIX=9 is never applied
  // and x keeps RECO_size's 2.
  Add_Reco({"##$RECO_size=( 2 )", "2 2", "##$X=" + std::string(300, 'a'), "##$IM_SIX=9"});
  Add_Samples(4);
  ASSERT_EQ(Read("reco"), 1);
  EXPECT_EQ(Count("line too long (>256) in Bruker header"), 1);
  EXPECT_EQ(list_[0]->x, 2);
}

TEST_F(Bruker_Test, RealScanLoadsEveryPlaneWithOneSeriesRange) {
  // The corpus folder is fixed when the build runs; the test is skipped unless the file exists.
  const std::string reco = std::string(BRANTHOLME_CORPUS_DIR) + "/research/bruker_pv_banana/1/pdata/1/reco";
  if (!std::filesystem::exists(reco)) GTEST_SKIP() << "corpus absent";
  std::vector<std::string> lines;
  // The probe gives one line per plane.
  ASSERT_TRUE(Probe_File(reco.c_str(), 0, &lines));
  // reco: 80 x 64; d3proc: 5 planes; 2dseq: 51200 bytes of 16-bit samples.
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& l : lines) EXPECT_NE(l.find("format=9 x=80 y=64 z=1 t=1"), std::string::npos) << l;
  list_ = Vald_Image_Header_Read(nullptr, 0, reco.c_str(), 0);
  ASSERT_NE(list_, nullptr);
  // Starts from record 0 and widens over all records to the lowest minimum and highest maximum.
  int32_t low = list_[0]->g2.pix_min, high = list_[0]->g2.pix_max;
  for (int i = 0; list_[i]; ++i) {
    low = std::min(low, list_[i]->g2.pix_min);
    high = std::max(high, list_[i]->g2.pix_max);
  }
  // A scan holding a single value would make the series check below prove nothing.
  EXPECT_LT(low, high);
  for (int i = 0; list_[i]; ++i) {
    EXPECT_EQ(list_[i]->g2.series_min, low);
    EXPECT_EQ(list_[i]->g2.series_max, high);
    // 80*64 two-byte samples make 10240 bytes per plane; five planes make the 51200 bytes.
    EXPECT_EQ(list_[i]->ima_offset, i * 80 * 64 * 2);
  }
}

}  // namespace
