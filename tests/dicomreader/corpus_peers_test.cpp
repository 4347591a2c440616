// Every DICOM file of the corpus read as the image probe reads it, each image
// compared with what the peers make of the file: the published digest of
// each frame where the coding is lossless; within 3 levels of the peer's
// decode in decoded/ where it is lossy; within 2 levels of DCMTK's (or, for
// what DCMTK cannot read, GDCM's) colour conversion where the published
// digest is of samples before it (palette and 4:2:2 colour data; skipped
// without a peer). Deflated data sets are refused. A grey record's value
// range is that of its samples. One line per file goes to
// standard output: the comparison's result, file by file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
#include "fixtures/peer_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::vector<std::string>> Table(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

struct Image {
  int pix_type = 0;
  Bytes pixels;
  int32_t min = 0, max = 0, fill = NO_FILL_VALUE;
};

void Keep(void* context, const Image_Header* ima, int) {
  const size_t n = ima->data ? (size_t)ima->x * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type) : 0;
  static_cast<std::vector<Image>*>(context)->push_back(
      {ima->g2.pix_type, Bytes(ima->data, ima->data + n), ima->g2.pix_min, ima->g2.pix_max, ima->g2.pix_fill});
}

// The range of a grey record's samples (integers of 1, 2 or 4 bytes); false
// for other kinds.
bool Sample_Range(const Image& im, int64_t* lo, int64_t* hi) {
  const int bytes = Image_Pixel_Bytes((uint8_t)im.pix_type);
  const bool sign = im.pix_type == PIX_INT8 || im.pix_type == PIX_INT16 || im.pix_type == PIX_INT32;
  if (!(im.pix_type == PIX_UINT8 || im.pix_type == PIX_UINT16 || im.pix_type == PIX_UINT32 || sign) ||
      im.pixels.size() < (size_t)bytes)
    return false;
  *lo = INT64_MAX;
  *hi = INT64_MIN;
  for (size_t k = 0; k + bytes <= im.pixels.size(); k += bytes) {
    uint32_t u = 0;
    for (int b = 0; b < bytes; ++b) u |= (uint32_t)im.pixels[k + b] << (8 * b);
    int64_t v = u;
    if (sign) v = bytes == 1 ? (int8_t)u : bytes == 2 ? (int16_t)u : (int32_t)u;
    *lo = std::min(*lo, v);
    *hi = std::max(*hi, v);
  }
  return true;
}

// The largest difference between an image and a reference frame: 16-bit
// grey samples (signed or not by the image's kind), or the red, green and
// blue of colour pixels (3 or 4 bytes each) against 8-bit RGB; -1 when
// their sizes do not agree.
int Worst(const Image& im, const Bytes& ref) {
  const int bytes = Image_Pixel_Bytes((uint8_t)im.pix_type);
  const bool colour = im.pix_type == PIX_RGB8 || im.pix_type == PIX_RGBA8;
  const size_t pixels = im.pixels.size() / std::max(bytes, 1);
  int worst = 0;
  if (colour) {
    if (ref.size() != pixels * 3) return -1;
    for (size_t p = 0; p < pixels; ++p)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(im.pixels[p * bytes + c] - ref[p * 3 + c]));
  } else if (bytes == 2) {
    if (ref.size() != im.pixels.size()) return -1;
    const bool sign = im.pix_type == PIX_INT16;
    for (size_t k = 0; k + 1 < ref.size(); k += 2) {
      const int a = im.pixels[k] | im.pixels[k + 1] << 8, b = ref[k] | ref[k + 1] << 8;
      worst = std::max(worst, sign ? std::abs((int16_t)a - (int16_t)b) : std::abs(a - b));
    }
  } else {
    if (ref.size() != im.pixels.size()) return -1;
    for (size_t k = 0; k < ref.size(); ++k) worst = std::max(worst, std::abs(im.pixels[k] - ref[k]));
  }
  return worst;
}

Bytes Read_All(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

class Corpus_Peers : public Message_Capture {};

TEST_F(Corpus_Peers, EveryDicomFileGivesThePeersPixels) {
  const std::string corpus = BRANTHOLME_CORPUS_DIR;
  struct stat st;
  if (stat((corpus + "/dicom").c_str(), &st) != 0) GTEST_SKIP() << "corpus folder missing: " << corpus;
  int compared = 0, without_peer = 0;
  for (const std::string folder : {"dicom", "dicom-vendor"}) {
    const std::string dir = corpus + "/" + folder + "/";
    const auto frames = Table(dir + "FRAMES.tsv");
    for (const auto& row : Table(dir + "MANIFEST.tsv")) {
      ASSERT_GE(row.size(), 11u);
      const std::string& file = row[0];
      const std::string& syntax = row[1];
      const std::string& digest = row[10];
      SCOPED_TRACE(folder + "/" + file);
      std::vector<Image> images;
      Log().clear();
      const bool ok = Probe_File((dir + file).c_str(), 0, nullptr, nullptr, false, Keep, &images);
      std::string result;
      if (syntax == "1.2.840.10008.1.2.1.99" || syntax == "1.2.840.10008.1.2.4.80" ||
          syntax == "1.2.840.10008.1.2.4.81") {
        EXPECT_FALSE(ok);
        result = "refused (deflated or JPEG-LS)";
      } else if (digest == "none") {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(images.empty());
        result = "no pixel data";
      } else {
        ASSERT_TRUE(ok);
        std::vector<std::vector<std::string>> mine;
        for (const auto& f : frames)
          if (f.size() >= 5 && f[0] == file) mine.push_back(f);
        if (mine.empty()) {
          // One digest for the whole file.
          Bytes all;
          for (const Image& im : images) all.insert(all.end(), im.pixels.begin(), im.pixels.end());
          EXPECT_EQ(Md5_Hex(all.data(), all.size()), digest);
          result = "exact (file digest)";
        } else {
          ASSERT_EQ(images.size(), mine.size());
          const std::string kind = mine[0][4];
          int worst = 0;
          std::string peer;
          if (kind == "exact") {
            for (size_t f = 0; f < mine.size(); ++f)
              EXPECT_EQ(Md5_Hex(images[f].pixels.data(), images[f].pixels.size()), mine[f][3]) << "frame " << f;
            result = "exact";
          } else if (kind == "lossy") {
            Bytes ref = Read_All(dir + "decoded/" + file + ".raw");
            if (ref.empty()) ref = Read_All(dir + "decoded/" + file.substr(0, file.rfind('.')) + ".raw");
            const size_t size = std::stoul(mine[0][2]);
            ASSERT_EQ(ref.size(), size * mine.size());
            for (size_t f = 0; f < mine.size(); ++f) {
              const int w = Worst(images[f], Bytes(ref.begin() + (long)(f * size), ref.begin() + (long)((f + 1) * size)));
              EXPECT_GE(w, 0) << "frame " << f;
              EXPECT_LE(w, 3) << "frame " << f;
              worst = std::max(worst, w);
            }
            result = "lossy, worst " + std::to_string(worst) + " against decoded/";
          } else {
            Temp_Dir scratch;
            std::vector<Bytes> rgb;
            if (!Peer_Rgb_Frames(dir + file, scratch.path(), &rgb, &peer)) {
              ++without_peer;
              std::printf("%-56s no peer installed (DCMTK or GDCM): not compared\n", (folder + "/" + file).c_str());
              continue;
            }
            ASSERT_EQ(rgb.size(), images.size());
            for (size_t f = 0; f < rgb.size(); ++f) {
              const int w = Worst(images[f], rgb[f]);
              EXPECT_GE(w, 0) << "frame " << f;
              EXPECT_LE(w, 2) << "frame " << f;
              worst = std::max(worst, w);
            }
            result = "colour, worst " + std::to_string(worst) + " against " + peer;
          }
          EXPECT_EQ(Count("ERROR"), 0);
        }
        // A grey record's value range is its samples' (or, for a record of
        // several frames, the whole file's), unless a padding value is kept
        // out of it.
        std::vector<std::pair<int64_t, int64_t>> ranges;
        for (const Image& im : images) {
          int64_t lo = 0, hi = 0;
          if (im.fill == NO_FILL_VALUE && Sample_Range(im, &lo, &hi)) ranges.push_back({lo, hi});
        }
        if (!ranges.empty() && ranges.size() == images.size()) {
          std::pair<int64_t, int64_t> whole = ranges[0];
          for (const auto& [lo, hi] : ranges) whole = {std::min(whole.first, lo), std::max(whole.second, hi)};
          for (size_t f = 0; f < images.size(); ++f) {
            const std::pair<int64_t, int64_t> given{images[f].min, images[f].max};
            EXPECT_TRUE(given == ranges[f] || given == whole)
                << "frame " << f << ": min " << given.first << " max " << given.second << " for samples of "
                << ranges[f].first << " to " << ranges[f].second;
          }
        }
        ++compared;
      }
      std::printf("%-56s %2zu image(s)  %s\n", (folder + "/" + file).c_str(), images.size(), result.c_str());
    }
  }
  EXPECT_GE(compared + without_peer, 40);
}

}  // namespace
