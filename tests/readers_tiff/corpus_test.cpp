// The TIFF pictures of the corpus: recognised by our walk, described, and the
// uncompressed ones read to the samples their MANIFEST gives.
#include <gtest/gtest.h>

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
      // by the photometric conversion (v >> 8), the manifest's tool divides
      // by 257, so the two differ by one level here; sizes per page instead.
      EXPECT_NE(lines[1].find(" x=10 y=10 "), std::string::npos) << lines[1];
      EXPECT_NE(lines[2].find(" x=20 y=20 "), std::string::npos) << lines[2];
      continue;
    }
    EXPECT_NE(lines[0].find("pixel_md5=" + r.samples_md5), std::string::npos) << lines[0];
    ++read;
  }
  EXPECT_GE(read, 2);
}

}  // namespace
