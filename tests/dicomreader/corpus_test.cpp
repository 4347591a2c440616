// Real DICOM files written by other toolkits: headers give the published
// matrix and frame count; uncompressed pixels hash to the published digest;
// compressed pixels fail cleanly while their decoders are missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/readers.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/capture.h"
#include "util/md5.h"

namespace {

struct Manifest_Row {
  std::string file, syntax;
  int rows = 0, columns = 0, frames = 0, samples = 0, bits = 0;
  std::string md5;
};

std::string Corpus_Dir() { return std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/"; }

std::vector<Manifest_Row> Read_Manifest() {
  std::vector<Manifest_Row> rows;
  std::ifstream in(Corpus_Dir() + "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    if (f.size() < 11) continue;
    Manifest_Row r;
    r.file = f[0];
    r.syntax = f[1];
    r.rows = atoi(f[2].c_str());
    r.columns = atoi(f[3].c_str());
    r.frames = atoi(f[4].c_str());
    r.samples = atoi(f[5].c_str());
    r.bits = atoi(f[6].c_str());
    r.md5 = f[10];
    rows.push_back(r);
  }
  return rows;
}

bool Uncompressed(const std::string& syntax) {
  return syntax.empty() || syntax == "1.2.840.10008.1.2" || syntax == "1.2.840.10008.1.2.1" ||
         syntax == "1.2.840.10008.1.2.2";
}

class Corpus : public Message_Capture {};

TEST_F(Corpus, HeadersAndPixelsMatchTheManifest) {
  struct stat st;
  if (stat(Corpus_Dir().c_str(), &st) != 0) GTEST_SKIP() << "corpus folder missing: " << Corpus_Dir();
  const std::vector<Manifest_Row> rows = Read_Manifest();
  ASSERT_FALSE(rows.empty());
  int pixels_checked = 0;
  for (const Manifest_Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string path = Corpus_Dir() + r.file;
    Log().clear();
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    if (r.syntax == "1.2.840.10008.1.2.1.99") {
      // Deflated data sets are not inflated yet: the syntax is refused by name.
      EXPECT_GE(Count("Unrecognized Transfer Syntax UID: 1.2.840.10008.1.2.1.99"), 1);
      if (list) Vald_Image_Header_Free_List(nullptr, list);
      continue;
    }
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], nullptr);
    Image_Header* ima = list[0];
    EXPECT_EQ(ima->x, r.columns);
    EXPECT_EQ(ima->y, r.rows);
    int frames = 0;
    for (int k = 0; list[k]; ++k) frames += list[k]->z * list[k]->t;
    EXPECT_EQ(frames, r.frames);
    const bool planar = ima->g2.pix_config != 0 && ima->g2.pix_plane == 3;
    const int ok = NEMA_Read_Image(nullptr, ima);
    if (Uncompressed(r.syntax)) {
      ASSERT_EQ(ok, 1);
      ASSERT_NE(ima->data, nullptr);
      const size_t n = (size_t)ima->x * ima->y * ima->z * ima->t * ima->g2.pix_plane * (ima->g2.pix_store / 8);
      if (ima->g2.pix_photometric && strcmp(ima->g2.pix_photometric, "YBR_FULL_422") == 0) {
        // 4:2:2 data hold two bytes per pixel (Y0 Y1 Cb Cr per pair); the
        // reader takes them as they are stored, pads the third with zeros and
        // says so. The published digest is of the pairs spread to Y Cb Cr.
        EXPECT_EQ(Count("Image appears to be compressed!"), 1);
        const size_t stored = n * 2 / 3;
        std::vector<uint8_t> full;
        for (size_t k = 0; k + 3 < stored; k += 4) {
          const uint8_t* q = ima->data + k;
          full.insert(full.end(), {q[0], q[2], q[3], q[1], q[2], q[3]});
        }
        EXPECT_EQ(Md5_Hex(full.data(), full.size()), r.md5);
        EXPECT_TRUE(std::all_of(ima->data + stored, ima->data + n, [](uint8_t b) { return b == 0; }));
        Vald_Image_Header_Free_List(nullptr, list);
        ++pixels_checked;
        continue;
      }
      std::vector<uint8_t> bytes(ima->data, ima->data + n);
      if (planar) {
        // The record's pixels are interleaved; the published digest is of
        // the planes as stored.
        const size_t plane = n / 3;
        for (size_t k = 0; k < plane; ++k)
          for (size_t c = 0; c < 3; ++c) bytes[c * plane + k] = ima->data[3 * k + c];
      }
      EXPECT_EQ(Md5_Hex(bytes.data(), n), r.md5);
      ++pixels_checked;
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_GE(Count_Kind(KIND_WARNING), 1);
    }
    Vald_Image_Header_Free_List(nullptr, list);
  }
  EXPECT_GE(pixels_checked, 10);
}

}  // namespace
