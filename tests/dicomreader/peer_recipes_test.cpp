// Files rebuilt at run time from corpus files with the peers' own tools
// (DCMTK's dcmcjpeg, dcmdrle, dcmconv and dcmodify), read through the
// pipeline and compared with the peers' decode of the same files: GDCM's
// samples (gdcmraw -P) for grey data, DCMTK's RGB (dcm2pnm) for colour data,
// and the file they were made from. Each test skips without the corpus or a
// tool it needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
#include "fixtures/peer_fixtures.h"
#include "fixtures/peer_tools.h"
#include "fixtures/temp_dir.h"

namespace peer_recipes_test {

using Bytes = std::vector<uint8_t>;

struct Record {
  int x = 0, y = 0, pix_type = 0;
  Bytes pixels;
};

void Keep_Record(void* context, const Image_Header* ima, int) {
  const size_t n = ima->data ? (size_t)ima->x * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type) : 0;
  static_cast<std::vector<Record>*>(context)->push_back({ima->x, ima->y, ima->g2.pix_type, Bytes(ima->data, ima->data + n)});
}

std::vector<Record> Load(const std::string& path) {
  std::vector<Record> records;
  EXPECT_TRUE(Probe_File(path.c_str(), 0, nullptr, nullptr, false, Keep_Record, &records)) << path;
  return records;
}

Bytes Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// GDCM's decode of a file's pixel data: samples in this machine's order.
Bytes Gdcm_Samples(const std::string& path, const Temp_Dir& scratch) {
  const std::string out = scratch / "gdcm.raw";
  std::remove(out.c_str());
  if (!Peer_Run({"gdcmraw", "-i", path, "-o", out, "-P"})) return {};
  return Read_File(out);
}

// The largest difference between the red, green and blue of colour records
// (3 or 4 bytes a pixel) and a peer's 8-bit RGB frames; -1 when the sizes
// do not agree.
int Rgb_Difference(const std::vector<Record>& records, const std::vector<Bytes>& rgb) {
  if (records.size() != rgb.size()) return -1;
  int worst = 0;
  for (size_t f = 0; f < rgb.size(); ++f) {
    const Record& r = records[f];
    const size_t pixels = (size_t)r.x * r.y, step = pixels ? r.pixels.size() / pixels : 0;
    if ((step != 3 && step != 4) || rgb[f].size() != pixels * 3) return -1;
    for (size_t p = 0; p < pixels; ++p)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(r.pixels[p * step + c] - rgb[f][p * 3 + c]));
  }
  return worst;
}

class Peer_Recipes : public Message_Capture {
 protected:
  // The corpus file, or "" (the test skips) when it or a tool is missing.
  static std::string Source(const std::string& file, std::initializer_list<const char*> tools) {
    const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/" + file;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    for (const char* tool : tools)
      if (!fixtures::Peer_Found(tool)) return "";
    return path;
  }
  Temp_Dir scratch_;
};

#define NEED(var, file, ...)                                                  \
  const std::string var = Source(file, {__VA_ARGS__});                        \
  if (var.empty()) GTEST_SKIP() << file << " or a peer tool (" #__VA_ARGS__ ") missing"

// A lossless scan with a point transform gives the samples at the source's
// scale, as GDCM's decoder and DCMTK's (dcmdjpeg) give them.
TEST_F(Peer_Recipes, LosslessJpegWithAPointTransform) {
  NEED(mr, "dicom/MR_small.dcm", "dcmcjpeg", "dcmdjpeg", "gdcmraw");
  const std::string ct = Source("dicom/CT_small.dcm", {});
  struct Row {
    std::string source;
    std::vector<std::string> options;
  };
  const Row rows[] = {{mr, {"+el", "+sv", "1", "+pt", "2"}},
                      {mr, {"+el", "+sv", "7", "+pt", "1"}},
                      {ct, {"+el", "+sv", "6", "+pt", "3"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source + " " + row.options[2] + " " + row.options[4]);
    if (row.source.empty()) continue;
    std::vector<std::string> args = {"dcmcjpeg"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const std::string coded = scratch_ / "coded.dcm", plain = scratch_ / "plain.dcm";
    args.insert(args.end(), {row.source, coded});
    ASSERT_TRUE(Peer_Run(args));
    ASSERT_TRUE(Peer_Run({"dcmdjpeg", coded, plain}));
    const std::vector<Record> mine = Load(coded);
    ASSERT_EQ(mine.size(), 1u);
    const Bytes gdcm = Gdcm_Samples(coded, scratch_), dcmtk = Gdcm_Samples(plain, scratch_);
    ASSERT_FALSE(gdcm.empty());
    EXPECT_EQ(mine[0].pixels, gdcm) << "against GDCM";
    EXPECT_EQ(mine[0].pixels, dcmtk) << "against DCMTK";
  }
}

// Big-endian twins (dcmconv +tb writes the pixel data as OW) of 8-bit colour
// and palette files, one frame and several, and of a 16-bit palette file:
// the records of the little-endian twin, and DCMTK's colours.
TEST_F(Peer_Recipes, BigEndianTwinsOfEightBitAndPaletteFiles) {
  NEED(rgb, "dicom/SC_rgb_rle.dcm", "dcmdrle", "dcmconv", "dcm2pnm");
  struct Row {
    const char* file;
    bool rle;       // decompressed first (dcmdrle)
    int tolerance;  // against DCMTK's colours: palette entries rounded by each
  };
  const Row rows[] = {{"dicom/SC_rgb_rle.dcm", true, 0},
                      {"dicom/SC_rgb_rle_2frame.dcm", true, 0},
                      {"dicom-vendor/us_palette_10frame_rle.dcm", true, 2},
                      {"dicom-vendor/aloka_ssd4000_us_palette16.dcm", false, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string source = Source(row.file, {});
    if (source.empty()) continue;
    const std::string little = row.rle ? scratch_ / "little.dcm" : source, big = scratch_ / "big.dcm";
    if (row.rle) {
      ASSERT_TRUE(Peer_Run({"dcmdrle", source, little}));
    }
    ASSERT_TRUE(Peer_Run({"dcmconv", "+tb", little, big}));
    const std::vector<Record> twin = Load(little), mine = Load(big);
    ASSERT_FALSE(mine.empty());
    ASSERT_EQ(mine.size(), twin.size());
    for (size_t f = 0; f < mine.size(); ++f) EXPECT_EQ(mine[f].pixels, twin[f].pixels) << "frame " << f;
    std::vector<Bytes> frames;
    std::string peer;
    ASSERT_TRUE(Peer_Rgb_Frames(big, scratch_.path(), &frames, &peer));
    const int worst = Rgb_Difference(mine, frames);
    EXPECT_GE(worst, 0);
    EXPECT_LE(worst, row.tolerance) << "against " << peer;
  }
}

// The Toshiba ring step with a CT file of the corpus given that maker: with
// no fill value the pixels stay GDCM's; with one, only pixels on the
// reconstruction circle change, each to the fill value.
TEST_F(Peer_Recipes, ToshibaRingNeedsAFillValue) {
  NEED(ct, "dicom/CT_small.dcm", "dcmodify", "gdcmraw");
  const Bytes gdcm = Gdcm_Samples(ct, scratch_);
  ASSERT_FALSE(gdcm.empty());
  struct Row {
    const char* padding;  // (0028,0120) written, or none
    int fill;
  };
  const Row rows[] = {{nullptr, 0}, {"1000", 1000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.padding ? row.padding : "no fill value");
    const std::string path = scratch_ / "toshiba.dcm";
    std::ifstream src(ct, std::ios::binary);
    std::ofstream(path, std::ios::binary) << src.rdbuf();
    std::vector<std::string> args = {"dcmodify", "-nb", "-m", "(0008,0070)=TOSHIBA"};
    if (row.padding)
      args.insert(args.end(), {"-m", std::string("(0028,0120)=") + row.padding});
    else
      args.insert(args.end(), {"-e", "(0028,0120)"});
    args.push_back(path);
    ASSERT_TRUE(Peer_Run(args));
    const std::vector<Record> mine = Load(path);
    ASSERT_EQ(mine.size(), 1u);
    const Record& r = mine[0];
    ASSERT_EQ(r.pixels.size(), gdcm.size());
    if (!row.padding) {
      EXPECT_EQ(r.pixels, gdcm);
      continue;
    }
    const double c = r.x / 2 - 0.5;
    int changed = 0;
    for (int j = 0; j < r.y; ++j)
      for (int i = 0; i < r.x; ++i) {
        const size_t k = 2 * ((size_t)j * r.x + i);
        const int16_t got = (int16_t)(r.pixels[k] | r.pixels[k + 1] << 8), peer = (int16_t)(gdcm[k] | gdcm[k + 1] << 8);
        if (got == peer) continue;
        ++changed;
        EXPECT_LT(std::fabs(std::hypot(i - c, j - c) - c), 1.0) << i << "," << j;
        EXPECT_EQ(got, row.fill) << i << "," << j;
      }
    EXPECT_GT(changed, 0);
  }
}

}  // namespace peer_recipes_test
