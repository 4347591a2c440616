// MRH1 files: the chunk walk with its length checks, the image chunk's key,
// the difference codes with their limits, and the whole road.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/philips/mrh1.h"
#include "fixtures/capture.h"
#include "fixtures/philips_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

class Mrh1_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // A file of a first chunk, some skipped chunks, the image chunk with the
  // given codes after its 2048 unused bytes, and the end chunk.
  static std::string File(const std::string& codes) {
    return Mrh1_Chunk("MRH1", "header") + Mrh1_Chunk("PNAM", "DOE^JANE") + Mrh1_Chunk("SDAT", "") +
           Mrh1_Chunk("IMG1", std::string(2048, '\x55') + codes) + Mrh1_Chunk("EOF1", "");
  }
  static int16_t Pixel(const Image_Header* ima, int i) { return reinterpret_cast<const int16_t*>(ima->data)[i]; }
};

TEST_F(Mrh1_Test, HeaderWalksToTheEndChunk) {
  const std::string bytes = File("\x01");
  Reader_Record r(bytes);
  ASSERT_EQ(Philips_MRH1_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->ima_offset, 14 + 16 + 8);  // the IMG1 key
  EXPECT_EQ(r->x, 256);
  EXPECT_EQ(r->y, 256);
  EXPECT_EQ(r->g2.compression, 1);
  EXPECT_EQ(r->g2.pix_size, 12);
  EXPECT_EQ(r->g2.pix_sign, 1);
  EXPECT_EQ(r->flags & 0x44u, 0x44u);
  EXPECT_STREQ(r->g4.manufacturer, "Philips");
}

TEST_F(Mrh1_Test, ChunkLengthsOutsideTheFileFail) {
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"negative", Mrh1_Chunk("MRH1", "abcd") + Mrh1_Chunk("PNAM", "xy", -5) + Mrh1_Chunk("EOF1", ""),
       "End of File while reading: (10 /vs/ -5) ()"},
      {"past the end", Mrh1_Chunk("MRH1", "abcd") + Mrh1_Chunk("IMG1", "xy", 1000000),
       "End of File while reading: (2 /vs/ 1000000) ()"},
      {"no end chunk", Mrh1_Chunk("MRH1", "abcd") + Mrh1_Chunk("IMG1", "xy"), "End of File while reading: (0 /vs/ 4) ()"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Log().clear();
    Reader_Record r(row.bytes);
    EXPECT_EQ(Philips_MRH1_Read_Header(nullptr, r.get()), 0);
    EXPECT_EQ(Count(row.message), 1);
  }
}

TEST_F(Mrh1_Test, DifferenceCodes) {
  const struct {
    const char* what;
    std::string codes;
    std::vector<std::pair<int, int16_t>> samples;  // index, value
  } rows[] = {
      {"codes", "\x3F\x40\x80\xC0\x7F", {{0, 63}, {1, -1}, {2, -129}, {3, -193}, {4, -194}}},
      // The running value passes 4096 and comes back under it: only the
      // samples are held at the limit.
      {"high", std::string(79, '\x3F') + std::string(7, '\x80'), {{64, 4095}, {65, 4096}, {84, 4096}, {85, 4081}}},
      {"low", std::string(9, '\x80') + "\x3F\x3F\x3F", {{7, -1024}, {8, -1024}, {10, -1024}, {11, -963}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Reader_Record r;
    r->x = r->y = 256;
    r->data = static_cast<uint8_t*>(calloc(256 * 256, 2));
    const std::string data = std::string(2048, '\0') + row.codes;
    ASSERT_EQ(Philips_MRH1_Unpack(nullptr, r.get(), reinterpret_cast<const uint8_t*>(data.data()),
                                  static_cast<int64_t>(data.size())),
              1);
    for (const auto& [index, value] : row.samples) EXPECT_EQ(Pixel(r.get(), index), value) << index;
    EXPECT_EQ(Pixel(r.get(), static_cast<int>(row.codes.size())), 0);
  }
}

TEST_F(Mrh1_Test, ImageRowsAndMissingImageChunk) {
  for (const size_t codes : {size_t{300}, size_t{65536}}) {
    SCOPED_TRACE(codes);
    const std::string bytes = File(std::string(codes, '\x01'));
    Reader_Record r(bytes);
    ASSERT_EQ(Philips_MRH1_Read_Header(nullptr, r.get()), 1);
    ASSERT_EQ(Philips_MRH1_Read_Image(nullptr, r.get()), 1);
    EXPECT_EQ(Pixel(r.get(), 255), 256);  // each row starts again from 0
    EXPECT_EQ(Pixel(r.get(), 256), 1);
    EXPECT_EQ(Pixel(r.get(), 256 + 43), 44);
    EXPECT_EQ(Pixel(r.get(), 256 + 44), codes == 300 ? 0 : 45);
    EXPECT_EQ(Pixel(r.get(), 65535), codes == 300 ? 0 : 256);
  }

  // Without an image chunk the header passes and the image read finds the
  // first chunk's key.
  const std::string bytes = Mrh1_Chunk("MRH1", "abcd") + Mrh1_Chunk("EOF1", "");
  Reader_Record r(bytes);
  ASSERT_EQ(Philips_MRH1_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->ima_offset, 0);
  EXPECT_EQ(Philips_MRH1_Read_Image(nullptr, r.get()), 0);
  EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 Invalid key:\"MRH1\" (should be \"IMG1\")"), 1);
}

TEST_F(Mrh1_Test, WholeRoad) {
  const std::string path = dir_.Add("image.mrh", File(std::string(256, '\x02') + "\x7F"));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=71 x=256 y=256 z=1 t=1 pix_type=5 pix_store=16"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=-1 max=512"), std::string::npos) << lines[0];
}

}  // namespace
