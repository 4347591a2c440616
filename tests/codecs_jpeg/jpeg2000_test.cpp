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
#include "fixtures/capture.h"

namespace {

class Jpeg2000_Glue : public Message_Capture {};

TEST_F(Jpeg2000_Glue, WholeCutAndForeignStreams) {
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/CT_small_j2k.dcm", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (file.empty()) GTEST_SKIP() << "no corpus";
  const uint8_t sign[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto at = std::search(file.begin(), file.end(), sign, sign + 4);
  ASSERT_NE(at, file.end());
  std::vector<uint8_t> stream(at, file.end());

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
  EXPECT_EQ(Count("Cannot load image"), 1);

  Log().clear();
  std::vector<uint8_t> foreign = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
  EXPECT_EQ(NEMA_Decompress_JasPer(nullptr, ima, foreign.data(), (int32_t)foreign.size()), nullptr);
  Vald_Image_Free_Header(nullptr, ima);
}

}  // namespace
