// Every corpus file cut short and with bytes flipped: each read ends with a
// message or a partial result, never a crash (the sanitizer build runs this
// too).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/core/header_read.h"
#include "reader_helpers.h"

namespace {

class Robustness : public Message_Capture {};

std::vector<std::string> Corpus_Files() {
  std::vector<std::string> files;
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0) files.push_back(line.substr(0, tab));
  }
  return files;
}

// Reads headers and pixels of a memory stream; true when any record came out.
bool Load(std::vector<uint8_t>& bytes) {
  Image_Header_List list = Vald_Image_Header_Read(nullptr, (int32_t)bytes.size(), (const char*)bytes.data(), 0);
  if (!list) return false;
  for (int k = 0; list[k]; ++k) NEMA_Read_Image(nullptr, list[k]);
  Vald_Image_Header_Free_List(nullptr, list);
  return true;
}

TEST_F(Robustness, TruncatedAndFlippedCorpusFiles) {
  const std::string dir = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/";
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) GTEST_SKIP() << "corpus folder missing: " << dir;
  const std::vector<std::string> files = Corpus_Files();
  ASSERT_FALSE(files.empty());
  int cases = 0;
  for (const std::string& name : files) {
    std::ifstream in(dir + name, std::ios::binary);
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 200u) << name;
    for (int k = 1; k <= 12; ++k) {
      // Cuts through the meta group, the header and the pixels.
      const size_t cut = k <= 4 ? 100 + 40 * k : whole.size() * (k - 4) / 9;
      std::vector<uint8_t> part(whole.begin(), whole.begin() + (long)std::min(cut, whole.size() - 1));
      Log().clear();
      const bool loaded = Load(part);
      EXPECT_TRUE(loaded || !Log().empty()) << name << " cut at " << cut;
      ++cases;
    }
    for (int k = 0; k < 12; ++k) {
      std::vector<uint8_t> flipped = whole;
      const size_t at = k < 6 ? 128 + 23 * k : whole.size() * (size_t)k / 13;
      flipped[at] ^= 0xFF;
      flipped[at + 1] ^= 0x5A;
      Log().clear();
      const bool loaded = Load(flipped);
      EXPECT_TRUE(loaded || !Log().empty()) << name << " flipped at " << at;
      ++cases;
    }
  }
  EXPECT_EQ(cases, 24 * (int)files.size());
}

}  // namespace
