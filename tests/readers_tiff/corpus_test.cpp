// The TIFF pictures of the corpus: recognised by our walk, described, and the
// uncompressed ones read to the samples their MANIFEST gives.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/format_get.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/reader_table.h"
#include "dicom/capture.h"
#include "fixtures/corpus_manifest.h"
#include "fixtures/peer_tools.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"

namespace {

struct Manifest_Row {
  std::string name;
  int width = 0, height = 0, pages = 0;
  std::string rgba_md5, samples_md5;
};

std::string Pictures() { return std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/"; }

std::vector<Manifest_Row> Tiff_Rows() {
  std::vector<Manifest_Row> rows;
  std::ifstream in(Pictures() + "MANIFEST.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    if (f.size() < 9 || f[1] != "TIFF") continue;
    rows.push_back({f[0], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), f[7], f[8]});
  }
  return rows;
}

class Tiff_Corpus : public Message_Capture {};

TEST_F(Tiff_Corpus, PicturesAreRecognisedDescribedAndTheUncompressedRead) {
  const std::vector<Manifest_Row> rows = Tiff_Rows();
  if (rows.empty()) GTEST_SKIP() << "no corpus pictures in " << Pictures();
  int read = 0;
  for (const Manifest_Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = Pictures() + r.name;
    const int format = Vald_Image_Format_Get(nullptr, 0, path.c_str());
    const bool uncompressed = r.name.find("uncompressed") != std::string::npos;
    int expected = FORMAT_TIFF_UNCOMPRESSED;
    if (!uncompressed) expected = r.name.find("grey") != std::string::npos ? FORMAT_TIFF : FORMAT_TIFF_PICTURE;
    if (r.name.find("multipage") == std::string::npos) {
      EXPECT_EQ(format, expected);
    }

    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0]->x, r.width);
    EXPECT_EQ(list[0]->y, r.height);
    size_t records = 0;
    while (list[records]) ++records;
    if (format == FORMAT_TIFF_UNCOMPRESSED) {
      EXPECT_EQ(records, static_cast<size_t>(r.pages));
    }
    Vald_Image_Header_Free_List(nullptr, list);

    // Colour compressed pictures are decoded by the picture reader, once it
    // is built, to 8-bit RGBA.
    if (format == FORMAT_TIFF_PICTURE && Reader_Row_Of(FORMAT_PNG).record_header &&
        Reader_Row_Of(FORMAT_TIFF_PICTURE).image) {
      std::vector<std::string> lines;
      ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("pixel_md5=" + r.rgba_md5), std::string::npos) << lines[0];
      ++read;
    }
    if (format != FORMAT_TIFF_UNCOMPRESSED) continue;
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
    ASSERT_EQ(lines.size(), static_cast<size_t>(r.pages));
    if (r.name.find("multipage") != std::string::npos) {
      // Palette pages: the colour map's 16-bit entries are brought to 8 bits
      // by the photometric conversion (v >> 8), as libtiff does; the
      // manifest's tool divides by 257, one level less on this map's
      // entries (k x 256). Sizes per page here, the pixels against libtiff's
      // own conversion below.
      EXPECT_NE(lines[1].find(" x=10 y=10 "), std::string::npos) << lines[1];
      EXPECT_NE(lines[2].find(" x=20 y=20 "), std::string::npos) << lines[2];
      continue;
    }
    EXPECT_NE(lines[0].find("pixel_md5=" + r.samples_md5), std::string::npos) << lines[0];
    ++read;
  }
  EXPECT_GE(read, 2);
}

// Every page of the palette file against libtiff's tiff2rgba, which writes
// each page as 8-bit RGBA rows.
TEST_F(Tiff_Corpus, PalettePagesMatchLibtiffsRgba) {
  const std::string path = Pictures() + "tiff_multipage_3pages.tiff";
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus pictures in " << Pictures();
  if (!fixtures::Peer_Found("tiff2rgba")) GTEST_SKIP() << "libtiff's tiff2rgba not installed";
  Temp_Dir dir;
  const std::string peer = dir / "rgba.tif";
  ASSERT_TRUE(fixtures::Run_Peer({"tiff2rgba", "-c", "none", path, peer}));
  std::vector<std::string> pages;
  TIFF* tif = TIFFOpen(peer.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  do {
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::string rgba(static_cast<size_t>(width) * height * 4, '\0');
    for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFReadScanline(tif, rgba.data() + y * width * 4, y, 0), 1);
    pages.push_back(Md5_Hex(reinterpret_cast<const uint8_t*>(rgba.data()), rgba.size()));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);

  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_NE(lines[k].find("pixel_md5=" + pages[k]), std::string::npos) << lines[k];
}

// The 16-bit grey picture compressed by libtiff's tiffcp (LZW with the
// predictor, deflate big-endian, PackBits in tiles): each copy is read to the
// samples the manifest gives for the uncompressed file.
TEST_F(Tiff_Corpus, CompressedCopiesOfTheSixteenBitPictureKeepItsSamples) {
  const std::string path = Pictures() + "tiff_grey16_uncompressed.tiff";
  const std::string md5 = fixtures::Manifest_Cell(Pictures(), "tiff_grey16_uncompressed.tiff", 8);
  if (md5.empty()) GTEST_SKIP() << "no corpus pictures in " << Pictures();
  if (!fixtures::Peer_Found("tiffcp")) GTEST_SKIP() << "libtiff's tiffcp not installed";
  Temp_Dir dir;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-c", "lzw:2"}, {"-c", "zip", "-B"}, {"-c", "packbits", "-t", "-w", "32", "-l", "32"}}) {
    const std::string copy = dir / "copy.tif";
    std::vector<std::string> argv = {"tiffcp"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {path, copy});
    std::remove(copy.c_str());
    ASSERT_TRUE(fixtures::Run_Peer(argv)) << options[1];
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(copy.c_str(), 0, &lines)) << options[1];
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("format=120 x=128 y=128 z=1 t=1 pix_type=4 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("pixel_md5=" + md5), std::string::npos) << options[1] << ": " << lines[0];
  }
}

}  // namespace
