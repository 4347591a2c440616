// A compressed grey TIFF written by another program, read frame by frame
// through the TIFF library: its samples match the corpus manifest.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"

namespace {

class Tiff_Frames_Corpus : public Message_Capture {};

TEST_F(Tiff_Frames_Corpus, LzwGreyMatchesTheManifest) {
  const std::string dir = std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/";
  std::ifstream manifest(dir + "MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "no corpus pictures in " << dir;
  std::string line, md5;
  while (std::getline(manifest, line)) {
    std::istringstream cells(line);
    std::vector<std::string> c;
    for (std::string cell; std::getline(cells, cell, '\t');) c.push_back(cell);
    if (c.size() >= 9 && c[0] == "tiff_grey8_lzw.tiff") md5 = c[8];
  }
  ASSERT_FALSE(md5.empty());
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File((dir + "tiff_grey8_lzw.tiff").c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=120 x=128 y=128 z=1 t=1 pix_type=2 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("pixel_md5=" + md5), std::string::npos) << lines[0];
}

}  // namespace
