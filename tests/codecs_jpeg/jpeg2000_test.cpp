// The JPEG-2000 frame glue over a real code stream: whole, it decodes to the
// record's size; cut short, it gives no frame ("Cannot load image"), never a
// partial picture; a stream of another kind is refused as unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"

namespace {

class Jpeg2000_Glue : public Message_Capture {};

// The code stream of the corpus's small JPEG-2000 CT (128 x 128, 16 bits);
// empty without the corpus.
std::vector<uint8_t> Corpus_Stream() {
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/CT_small_j2k.dcm", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const uint8_t sign[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto at = std::search(file.begin(), file.end(), sign, sign + 4);
  return std::vector<uint8_t>(at, file.end());
}

TEST_F(Jpeg2000_Glue, WholeCutAndForeignStreams) {
  std::vector<uint8_t> stream = Corpus_Stream();
  if (stream.empty()) GTEST_SKIP() << "no corpus";

  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = ima->y = 128;
  ima->g2.pix_size = ima->g2.pix_store = 16;
  uint8_t* out = NEMA_Decompress_JasPer(nullptr, ima, stream.data(), (int32_t)stream.size());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ima->x, 128);
  EXPECT_EQ(ima->y, 128);
  free(out);

  Log().clear();
  EXPECT_EQ(NEMA_Decompress_JasPer(nullptr, ima, stream.data(), (int32_t)stream.size() / 2), nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\t\tCannot load image"), 1);

  Log().clear();
  std::vector<uint8_t> foreign = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
  EXPECT_EQ(NEMA_Decompress_JasPer(nullptr, ima, foreign.data(), (int32_t)foreign.size()), nullptr);
  // A whole JPEG picture passes the marker analysis and is refused as unknown.
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/jpeg_hopper_rgb.jpg", std::ios::binary);
  std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), {});
  Log().clear();
  EXPECT_EQ(NEMA_Decompress_JasPer(nullptr, ima, jpeg.data(), (int32_t)jpeg.size()), nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\t\tUnknown image format"), 1);
  Vald_Image_Free_Header(nullptr, ima);
}

// A first component subsampled in the stream's header (found by fuzzing:
// one row in three) decodes to fewer pixels than the header's size, at which
// the callers take the frame: the buffer holds the whole frame, zero past the
// decoded pixels. The sanitizer build fails the read if it does not.
TEST_F(Jpeg2000_Glue, SubsampledFirstComponentStillFillsTheFrame) {
  std::vector<uint8_t> stream = Corpus_Stream();
  if (stream.empty()) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(stream[44], 1);  // the first component's vertical sampling
  stream[44] = 3;

  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->g2.pix_size = ima->g2.pix_store = 16;
  uint8_t* out = NEMA_Decompress_JasPer(nullptr, ima, stream.data(), (int32_t)stream.size());
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(ima->x, 128);
  ASSERT_EQ(ima->y, 128);
  const std::vector<uint8_t> frame(out, out + 128 * 128 * 2);
  EXPECT_TRUE(std::all_of(frame.begin() + 128 * 43 * 2, frame.end(), [](uint8_t v) { return v == 0; }));
  free(out);
  Vald_Image_Free_Header(nullptr, ima);
}

// A header that gives fewer rows and columns than the code stream holds: the
// single frame is laid out at the stream's size, never written past a buffer
// sized by the header.
TEST_F(Jpeg2000_Glue, StreamLargerThanItsHeaderSays) {
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/CT_small_j2k.dcm", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (file.empty()) GTEST_SKIP() << "no corpus";
  // Rows and Columns, US 128, become 64.
  for (const uint8_t element : {0x10, 0x11}) {
    const uint8_t tag[10] = {0x28, 0x00, element, 0x00, 'U', 'S', 0x02, 0x00, 0x80, 0x00};
    const auto at = std::search(file.begin(), file.end(), tag, tag + 10);
    ASSERT_NE(at, file.end());
    at[8] = 0x40;
  }
  Temp_Dir dir;
  const std::string path = dir.Add("small_header.dcm", std::string(file.begin(), file.end()));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" x=128 y=128 "), std::string::npos) << lines[0];
}

}  // namespace
