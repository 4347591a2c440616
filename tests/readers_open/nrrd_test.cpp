// The NRRD reader: header texts in, record fields and the data offset out,
// over a file and over a memory stream of the same bytes; the refusals; the
// byte order of samples through the pipeline; the real files of a NRRD
// library's test data.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "fixtures/text_header_fixtures.h"
#include "util/md5.h"

namespace {

using NRRD_Reader = Text_Header_Test<NRRD_Read_Header>;

// Text_Lines ends each entry with a newline, so the final empty entry is the blank line that ends
// the header, and the data start at the text's length.
const std::string kNrrdExample = Text_Lines({"NRRD0004", "type: short", "dimension: 3", "sizes: 256 256 40",
                                         "spacings: 0.9 0.9 2.5", "encoding: raw", "endian: little", ""});

TEST_F(NRRD_Reader, TheExampleHeader) {
  // Both reads the text once as a file and once as a memory stream and runs the check on each; the
  // reader's return value is the slice count, 40 here.
  Both(kNrrdExample + "samples", [](int result, Image_Header* ima, bool) {
    EXPECT_EQ(result, 40);
    EXPECT_EQ(ima->x, 256);
    EXPECT_EQ(ima->y, 256);
    EXPECT_EQ(ima->z, 40);
    EXPECT_EQ(ima->t, 1);
    EXPECT_EQ(ima->g2.pix_store, 16);
    EXPECT_EQ(ima->g2.pix_sign, 1);
    EXPECT_EQ(ima->g2.pix_high_bit, 15);
    EXPECT_EQ(ima->g2.pix_swap, 0);
    EXPECT_EQ(ima->ima_offset, static_cast<int32_t>(kNrrdExample.size()));
    EXPECT_FLOAT_EQ(ima->g1.spacing.x, 0.9f);
    EXPECT_FLOAT_EQ(ima->g1.spacing.z, 2.5f);
    EXPECT_EQ(ima->modality, MODALITY_OT);
  });
}

// One header plus the checks run on both of its reads; the bool tells the check whether the read
// was from a file.
struct NRRD_Case {
  const char* what;
  std::string header;
  std::function<void(int result, Image_Header* ima, bool file)> check;
};

TEST_F(NRRD_Reader, HeaderFields) {
  const std::vector<NRRD_Case> cases = {
      {"big-endian samples are swapped; the origin loses its brackets",
       Text_Lines({"NRRD0005", "type: UINT16", "dimension: 3", "sizes: 4 5 6", "endian: big",
                   "space origin: (10.5,-3,7)", "space units: \"mm\" \"mm\" \"mm\"", "min: -3.7", "max: 812.9"}),
       [](int result, Image_Header* ima, bool) {
         // With no dimension line, the three sizes make a third axis and the result is 6 slices;
         // endian big sets the swap, and UINT16 leaves the samples unsigned.
         EXPECT_EQ(result, 6);
         EXPECT_EQ(ima->g2.pix_swap, 1);
         EXPECT_EQ(ima->g2.pix_sign, 0);
         EXPECT_FLOAT_EQ(ima->g1.org.x, 10.5f);
         EXPECT_FLOAT_EQ(ima->g1.org.y, -3.0f);
         EXPECT_FLOAT_EQ(ima->g1.org.z, 7.0f);
         // The min and max lose their fractions toward zero: -3.7 gives -3 and 812.9 gives 812.
         EXPECT_EQ(ima->g2.smallest_value, -3);
         EXPECT_EQ(ima->g2.largest_value, 812);
       }},
      {"four dimensions; a value is cut at its second colon",
       Text_Lines({"NRRD0004", "type: float", "dimension: 4", "sizes: 2 3 4 5", "spacings: 1 2 3 4",
                   "content: a:b", "centers: cell cell cell cell", ""}) + "x: 1\n",
       [](int result, Image_Header* ima, bool) {
         EXPECT_EQ(result, 4);  // the header reader gives z
         // With dimension 4, the fourth size, 5, is t, and the fourth spacing, 4, is its spacing.
         EXPECT_EQ(ima->t, 5);
         EXPECT_FLOAT_EQ(ima->g1.spacing.t, 4.0f);
         EXPECT_EQ(ima->g2.pix_config, 1);
         // The warning names content, the text before the first colon of that line.
         EXPECT_EQ(Count_Raw("    \xF1\x05" "WARNING:\x02 unknown key word (\x01" "content\x02) in  NRRD header"), 1);
         EXPECT_EQ(Count("unknown key word"), 1);  // nothing after the empty line is read
       }},
      {"comment lines count in the line numbers of the warnings",
       Text_Lines({"NRRD0004", "# a comment", "type: uchar", "kinds:", "sizes: 3 3"}),
       [](int result, Image_Header* ima, bool) {
         // Two sizes give a single slice. The empty kinds line is the fourth, counting NRRD0004 as
         // the first and the comment as the second, so the warning says line[4].
         EXPECT_EQ(result, 1);
         EXPECT_EQ(ima->x, 3);
         EXPECT_EQ(Count_Raw("\xF1\x05" "WARNING:\x02 Problem with line[4] \"kinds\""), 1);
       }},
      {"a header written with CR LF line ends",
       "NRRD0004\r\ntype: short\r\ndimension: 2\r\nsizes: 7 8\r\nencoding: raw\r\nendian: little\r\n\r\nxx",
       [](int result, Image_Header* ima, bool) {
         EXPECT_EQ(result, 1);
         EXPECT_EQ(ima->y, 8);
         EXPECT_EQ(ima->g2.pix_swap, 0);
         // 82 is the byte count of the CR LF lines up to and including the blank one: 10 + 13 + 14
         // + 12 + 15 + 16 + 2.
         EXPECT_EQ(ima->ima_offset, 82);
       }},
      {"without a dimension, the sizes line tells it", Text_Lines({"NRRD0004", "type: int", "sizes: 5 6 7", ""}),
       [](int result, Image_Header* ima, bool) {
         // The three sizes make it 3-D with 7 slices, and int gives 32-bit storage.
         EXPECT_EQ(result, 7);
         EXPECT_EQ(ima->g2.pix_store, 32);
       }},
  };
  for (const NRRD_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Both(c.header, c.check);
  }
}

TEST_F(NRRD_Reader, RefusedHeaders) {
  const struct {
    std::string header, message;
  } cases[] = {
      {"NRRD0004\ntype: short\ndimension: 3\nsizes: 2 2 2\nencoding: gzip\n\n",
       "    \xF1\x04" "ERROR:\x02 We only support \"raw\" encoding in NRRD header"},
      {"NRRD0004\ndimension: 5\n", "    \xF1\x04" "ERROR:\x02 Dimension (=5) must be between 2 and 4  in NRRD header"},
      {"NRRD0004\nsizes: 27\n", "    \xF1\x04" "ERROR:\x02 Dimension (=1) must be between 2 and 4  in NRRD header"},
      {"NRRD0004\ntype: double\n", "    \xF1\x04" "ERROR:\x02 unsupported pixel size (Double) in NRRD header"},
      {"NRRD0004\ntype: block\n", "    \xF1\x04" "ERROR:\x02 unsupported pixel size (block) in NRRD header"},
      {"NRRD0004\ntype: short\nsizes: 2 2\nspace units: \"cm\" \"cm\"\n",
       "    \xF1\x04" "ERROR:\x02 We only support \"mm\" as spacing units in NRRD header"},
      {"NRRD0004\ntype: int64\nsizes: 2 2\n\n", "    \xF1\x04" "ERROR:\x02 missing X, Y or TYPE in NRRD header"},
      {"NRRD0004\ntype: short\n# " + std::string(270, 'c') + "\n", "[max= 272 char] -> \"# " + std::string(269, 'c') + "\""},
  };
  // Each header must fail with exactly one message: gzip encoding, a dimension of 5, a one-value
  // sizes line read as dimension 1, the double and block types, cm units, an int64 type that
  // leaves the type unset, and a 272-character line, whose message quotes its first 271
  // characters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Both(c.header, [&](int result, Image_Header*, bool) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Count_Raw(c.message), 1);
    });
  }
  // sizes that give no slices read as no image.
  Both("NRRD0004\ntype: short\ndimension: 3\nsizes: 2 2 0\n\n", [](int result, Image_Header*, bool) { EXPECT_EQ(result, 0); });
}

TEST_F(NRRD_Reader, EachHeaderHasItsOwnDimension) {
  Both(Text_Lines({"NRRD0004", "type: short", "dimension: 4", "sizes: 2 2 2 3", ""}),
       [](int result, Image_Header* ima, bool) {
         EXPECT_EQ(result, 2);
         // The first read declares dimension 4, so the fourth size, 3, becomes t.
         EXPECT_EQ(ima->t, 3);
       });
  // No dimension here: the earlier header's 4 must not read a t from the sizes.
  Both(Text_Lines({"NRRD0004", "type: short", "sizes: 2 2 5", "spacings: 1 1 3 9", ""}),
       [](int result, Image_Header* ima, bool) {
         // Without a dimension the three sizes make it 3-D: z is 5, only three spacings are taken,
         // and the fourth, 9, is not read as a t spacing.
         EXPECT_EQ(result, 5);
         EXPECT_EQ(ima->t, 1);
         EXPECT_FLOAT_EQ(ima->g1.spacing.z, 3.0f);
         EXPECT_FLOAT_EQ(ima->g1.spacing.t, UNDEFINED_VALUE);
       });
}

TEST_F(NRRD_Reader, BothByteOrdersLoadTheSameSamples) {
  // Samples_16 writes 12 samples counting up by 250, low byte first when its flag is false and
  // high byte first when it is true; the two files differ only in the endian line and the sample
  // bytes.
  const std::string header = "NRRD0004\n# samples 0, 250, 500, ... in the byte order the header gives\ntype: ushort\n"
                             "dimension: 2\nsizes: 4 3\nencoding: raw\n";
  std::vector<std::string> little, big;
  ASSERT_TRUE(Probe_File(dir_.Add("le.nrrd", header + "endian: little\n\n" + Samples_16(12, false, 250)).c_str(), 0,
                         &little));
  ASSERT_TRUE(Probe_File(dir_.Add("be.nrrd", header + "endian: big\n\n" + Samples_16(12, true, 250)).c_str(), 0, &big));
  ASSERT_EQ(little.size(), 1u);
  ASSERT_EQ(big.size(), 1u);
  // The digest of the little-endian samples must match both probes, so the big-endian file is
  // swapped on load.
  const std::string samples = Samples_16(12, false, 250);
  const std::string md5 = "pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(samples.data()), samples.size());
  EXPECT_NE(little[0].find(md5), std::string::npos) << little[0];
  EXPECT_NE(big[0].find(md5), std::string::npos) << big[0];
  EXPECT_NE(big[0].find(" format=83 x=4 y=3 z=1 t=1 "), std::string::npos) << big[0];
}

// The NRRD files of a NRRD library's test data.
class NRRD_Corpus : public Message_Capture {
 protected:
  // BRANTHOLME_CORPUS_DIR names the corpus root.
  static std::string Dir() { return std::string(BRANTHOLME_CORPUS_DIR) + "/research/nrrd/"; }
  void SetUp() override {
    Message_Capture::SetUp();
    // The base SetUp runs first so message capture is in place; where the corpus folder is absent
    // the tests are skipped, not failed.
    if (!std::filesystem::exists(Dir())) GTEST_SKIP() << "no corpus folder " << Dir();
  }
};

TEST_F(NRRD_Corpus, RawDataLoadsWithThePublishedDigest) {
  const std::string path = Dir() + "BallBinary30x30x30.nrrd";
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  Image_Header* ima = list[0];
  EXPECT_EQ(ima->format, FORMAT_NRRD);
  EXPECT_EQ(ima->x, 30);
  EXPECT_EQ(ima->y, 30);
  EXPECT_EQ(ima->z, 30);
  EXPECT_EQ(ima->g2.pix_type, PIX_INT16);
  // The pixel data after the header are 30 x 30 x 30 16-bit samples, 54000 bytes, and fill the
  // file to its end.
  EXPECT_EQ(ima->file_size - ima->ima_offset, 30 * 30 * 30 * 2);
  // Vald_Image_Get_Image loads the pixels into ima->data, whose digest is compared with the
  // published one; the list is freed before probing.
  ASSERT_EQ(Vald_Image_Get_Image(nullptr, ima), 1);
  EXPECT_EQ(Md5_Hex(ima->data, 30 * 30 * 30 * 2), "01cced0bba7c5d96c75ea7215624d1c3");
  Vald_Image_Header_Free_List(nullptr, list);

  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  // The probe gives one line per slice, 30 here.
  EXPECT_EQ(lines.size(), 30u);
}

TEST_F(NRRD_Corpus, OtherEncodingsAreRefusedByName) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"BallBinary30x30x30_gz.nrrd", "We only support \"raw\" encoding in NRRD header"},
      {"BallBinary30x30x30_gz_lineskip.nrrd", "We only support \"raw\" encoding in NRRD header"},
      {"BallBinary30x30x30_bz2.nrrd", "We only support \"raw\" encoding in NRRD header"},
      {"test2d_ascii.nrrd", "We only support \"raw\" encoding in NRRD header"},
      {"test_customFields.nrrd", "Dimension (=1) must be between 2 and 4  in NRRD header"},
      {"test_simple4d_raw.nrrd", "unsupported pixel size (Double) in NRRD header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Cleared on each pass so every file's message is counted once.
    Log().clear();
    const std::string path = Dir() + c.file;
    // Every file is refused: four for their gzip, bz2 or ASCII encodings, one for a single
    // dimension and one for double samples.
    EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0), nullptr);
    EXPECT_EQ(Count(c.message), 1);
  }
  // A detached header: its data lie in another file, which this reader does
  // not follow, so the pixels are missing behind the header.
  Log().clear();
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File((Dir() + "BallBinary30x30x30.nhdr").c_str(), 0, &lines));
  // The data file key is warned about once, and the read then reaches the end of the file.
  EXPECT_EQ(Count("unknown key word (data file)"), 1);
  EXPECT_EQ(Count("End of File while reading"), 1);
}

}  // namespace
