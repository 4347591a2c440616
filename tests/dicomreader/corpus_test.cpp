// Real DICOM files written by other toolkits: headers give the published
// matrix and frame count; uncompressed and RLE pixels hash to the published
// digest, also frame by frame through the whole pipeline; palette data become
// the colours of their tables; lossless JPEG pixels hash to the digest and
// lossy JPEG and JPEG-2000 pixels lie within a few levels of a peer's decode; other
// compressed pixels fail cleanly while their decoders are missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "convert/codecs/nema_photometric.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/dicom_module.h"
#include "fixtures/capture.h"
#include "util/md5.h"

namespace {

struct Manifest_Row {
  std::string file, syntax;
  int rows = 0, columns = 0, frames = 0, samples = 0, bits = 0;
  std::string md5, photometric;
};

std::string Corpus_Dir() { return std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/"; }
std::string Vendor_Dir() { return std::string(BRANTHOLME_CORPUS_DIR) + "/dicom-vendor/"; }

constexpr const char* kRleSyntax = "1.2.840.10008.1.2.5";

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string cell;
  while (std::getline(ss, cell, '\t')) f.push_back(cell);
  return f;
}

std::vector<Manifest_Row> Read_Manifest(const std::string& dir = Corpus_Dir()) {
  std::vector<Manifest_Row> rows;
  std::ifstream in(dir + "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Cells(line);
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
    r.photometric = f[9];
    rows.push_back(r);
  }
  return rows;
}

// The per-frame digests of FRAMES.tsv: file -> digests of kind "exact".
std::vector<std::pair<std::string, std::string>> Read_Exact_Frames(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> frames;
  std::ifstream in(dir + "FRAMES.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Cells(line);
    if (f.size() >= 5 && f[4] == "exact") frames.emplace_back(f[0], f[3]);
  }
  return frames;
}

bool Uncompressed(const std::string& syntax) {
  return syntax.empty() || syntax == "1.2.840.10008.1.2" || syntax == "1.2.840.10008.1.2.1" ||
         syntax == "1.2.840.10008.1.2.2";
}

bool Lossless_Jpeg(const std::string& syntax) {
  return syntax == "1.2.840.10008.1.2.4.57" || syntax == "1.2.840.10008.1.2.4.70";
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
    if (r.syntax == kRleSyntax) {
      // Segments give the bytes of a sample most significant first; the
      // decoder puts them in the machine's order and says the order is
      // known, so that no byte-order test runs after it.
      ASSERT_EQ(ok, 1);
      ASSERT_NE(ima->data, nullptr);
      EXPECT_NE(ima->flags & IMA_BYTE_ORDER_KNOWN, 0u);
      const size_t n = (size_t)ima->x * ima->y * ima->z * ima->t * ima->g2.pix_plane * (ima->g2.pix_store / 8);
      EXPECT_EQ(Md5_Hex(ima->data, n), r.md5);
      ++pixels_checked;
    } else if (Uncompressed(r.syntax)) {
      ASSERT_EQ(ok, 1);
      ASSERT_NE(ima->data, nullptr);
      const size_t n = (size_t)ima->x * ima->y * ima->z * ima->t * ima->g2.pix_plane * (ima->g2.pix_store / 8);
      if (r.photometric == "YBR_FULL_422") {
        // 4:2:2 data hold two bytes per pixel (Y0 Y1 Cb Cr per pair), which
        // the read spreads to Y, Cb, Cr per pixel (the published digest is of
        // those) and the conversion turns into RGBA; nothing is said to be
        // compressed. The stored pairs are the file's last bytes.
        EXPECT_EQ(Count("Image appears to be compressed!"), 0);
        EXPECT_STREQ(ima->g2.pix_photometric, "ARGB");
        EXPECT_EQ(ima->g2.pix_type, PIX_RGBA8);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        const size_t stored = (size_t)ima->x * ima->y * 2;
        ASSERT_GE(file.size(), stored);
        int64_t spread = 0;
        uint8_t* full = Photometric_Spread_422(nullptr, ima, file.data() + file.size() - stored, (int64_t)stored, &spread);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(spread, (int64_t)stored / 2 * 3);
        EXPECT_EQ(Md5_Hex(full, stored / 2 * 3), r.md5);
        free(full);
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
    } else if (Lossless_Jpeg(r.syntax) || (r.syntax == "1.2.840.10008.1.2.4.90" && r.md5 != "lossy")) {
      ASSERT_EQ(ok, 1);
      ASSERT_NE(ima->data, nullptr);
      EXPECT_EQ(Md5_Hex(ima->data, (size_t)ima->x * ima->y * ima->z * ima->t * (ima->g2.pix_store / 8)), r.md5);
      ++pixels_checked;
    } else if (r.syntax == "1.2.840.10008.1.2.4.50" || r.syntax == "1.2.840.10008.1.2.4.51" ||
               ((r.syntax == "1.2.840.10008.1.2.4.90" || r.syntax == "1.2.840.10008.1.2.4.91") && r.md5 == "lossy")) {
      // Lossy frames within a few levels of a peer's decode: 2 for grey
      // samples, 3 for colour.
      ASSERT_EQ(ok, 1);
      ASSERT_NE(ima->data, nullptr);
      const std::string name = r.file.substr(0, r.file.size() - 4);
      std::ifstream in(Corpus_Dir() + "decoded/" + name + ".raw", std::ios::binary);
      const std::vector<uint8_t> peer((std::istreambuf_iterator<char>(in)), {});
      const size_t n = (size_t)ima->x * ima->y * ima->z * ima->t * ima->g2.pix_plane * (ima->g2.pix_store / 8);
      ASSERT_EQ(peer.size(), n);
      int worst = 0;
      if (ima->g2.pix_store == 16) {
        for (size_t k = 0; k + 1 < n; k += 2)
          worst = std::max(worst, std::abs((ima->data[k] | ima->data[k + 1] << 8) - (peer[k] | peer[k + 1] << 8)));
      } else {
        for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(ima->data[k] - peer[k]));
      }
      EXPECT_LE(worst, ima->g2.pix_plane == 1 ? 2 : 3);
      if (ima->g2.pix_plane == 3) {
        EXPECT_STREQ(ima->g2.pix_photometric, "RGB");
      }
      ++pixels_checked;
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_GE(Count_Kind(KIND_WARNING), 1);
    }
    Vald_Image_Header_Free_List(nullptr, list);
  }
  EXPECT_GE(pixels_checked, 16);
}

// Lossless JPEG files of both folders (fragmented frames included): the
// first frame of the first record against its published digest.
TEST_F(Corpus, LosslessJpegFirstFramesMatchTheirDigests) {
  struct stat st;
  if (stat(Vendor_Dir().c_str(), &st) != 0) GTEST_SKIP() << "corpus folder missing: " << Vendor_Dir();
  int files = 0;
  for (const std::string& dir : {Corpus_Dir(), Vendor_Dir()}) {
    const auto frames = Read_Exact_Frames(dir);
    for (const Manifest_Row& r : Read_Manifest(dir)) {
      if (!Lossless_Jpeg(r.syntax)) continue;
      SCOPED_TRACE(r.file);
      Log().clear();
      Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, (dir + r.file).c_str(), 0);
      ASSERT_NE(list, nullptr);
      std::string expected;
      for (const auto& f : frames)
        if (f.first == r.file && expected.empty()) expected = f.second;
      Image_Header* ima = list[0];
      ASSERT_EQ(NEMA_Read_Image(nullptr, ima), 1);
      EXPECT_EQ(Md5_Hex(ima->data, (size_t)ima->x * ima->y * (ima->g2.pix_store / 8)), expected);
      EXPECT_EQ(Count("ERROR"), 0);
      Vald_Image_Header_Free_List(nullptr, list);
      ++files;
    }
  }
  EXPECT_GE(files, 4);
}

// Every frame of the RLE files, read as the viewer reads them (the
// pipeline's byte-order step included), against its published digest.
TEST_F(Corpus, RleFramesThroughThePipelineMatchTheirDigests) {
  struct stat st;
  if (stat(Corpus_Dir().c_str(), &st) != 0) GTEST_SKIP() << "corpus folder missing: " << Corpus_Dir();
  int files = 0;
  for (const std::string& dir : {Corpus_Dir(), Vendor_Dir()}) {
    const auto frames = Read_Exact_Frames(dir);
    for (const Manifest_Row& r : Read_Manifest(dir)) {
      if (r.syntax != kRleSyntax || r.photometric == "PALETTE COLOR") continue;
      SCOPED_TRACE(r.file);
      std::vector<std::string> expected;
      for (const auto& f : frames)
        if (f.first == r.file) expected.push_back("pixel_md5=" + f.second + " ");
      ASSERT_EQ((int)expected.size(), r.frames);
      std::vector<std::string> lines;
      ASSERT_TRUE(Probe_File((dir + r.file).c_str(), 0, &lines));
      ASSERT_EQ(lines.size(), expected.size());
      for (size_t k = 0; k < lines.size(); ++k) EXPECT_NE(lines[k].find(expected[k]), std::string::npos) << lines[k];
      ++files;
    }
  }
  EXPECT_GE(files, 5);
}

// Palette-colour files: the indices as read hash to the published digest;
// converted, every pixel is its index's entry in the record's tables (the
// high byte of 16-bit entries) with alpha 0xFF.
TEST_F(Corpus, PaletteColourDataBecomeTheColoursOfTheirTables) {
  struct stat st;
  if (stat(Vendor_Dir().c_str(), &st) != 0) GTEST_SKIP() << "corpus folder missing: " << Vendor_Dir();
  int files = 0;
  for (const Manifest_Row& r : Read_Manifest(Vendor_Dir())) {
    if (r.photometric != "PALETTE COLOR") continue;
    SCOPED_TRACE(r.file);
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, (Vendor_Dir() + r.file).c_str(), 0);
    ASSERT_NE(list, nullptr);
    Image_Header* ima = list[0];
    Keep_Palette_Index = 1;
    const int ok = NEMA_Read_Image(nullptr, ima);
    Keep_Palette_Index = 0;
    ASSERT_EQ(ok, 1);
    ASSERT_NE(ima->data, nullptr);
    const size_t pixels = (size_t)ima->x * ima->y * ima->z * ima->t;
    const size_t bytes = ima->g2.pix_store / 8;
    ASSERT_TRUE(bytes == 1 || bytes == 2);
    EXPECT_EQ(Md5_Hex(ima->data, pixels * bytes), r.md5);
    std::vector<uint32_t> index(pixels);
    for (size_t p = 0; p < pixels; ++p) {
      uint16_t v = 0;
      memcpy(&v, ima->data + p * bytes, bytes);
      index[p] = bytes == 1 ? ima->data[p] : v;
    }
    Log().clear();
    ASSERT_EQ(Photometric_Convert(nullptr, ima), 1);
    EXPECT_STREQ(ima->g2.pix_photometric, "ARGB");
    // Segmented tables (the Aloka file's) expand without a warning.
    EXPECT_EQ(Count("Image Photometric"), 0);
    const uint16_t* tables[3] = {ima->g2.palette_red, ima->g2.palette_grn, ima->g2.palette_blu};
    const int shift = ima->g2.palette_desc[0][2] == 16 ? 8 : 0;
    size_t wrong = 0;
    std::vector<int> colours(3, 0);
    for (size_t p = 0; p < pixels; ++p)
      for (int c = 0; c < 3; ++c) {
        ASSERT_NE(tables[c], nullptr);
        const int entries = ima->g2.palette_desc[c][0] ? ima->g2.palette_desc[c][0] : 65536;
        const int k = std::clamp((int)index[p] - ima->g2.palette_desc[c][1], 0, entries - 1);
        const uint8_t want = (uint8_t)(tables[c][k] >> shift);
        wrong += ima->data[4 * p + c] != want;
        colours[c] |= ima->data[4 * p + c] != ima->data[4 * p];
      }
    EXPECT_EQ(wrong, 0u);
    // Real colours: green or blue differ from red somewhere.
    EXPECT_TRUE(colours[1] || colours[2]);
    for (size_t p = 0; p < pixels; ++p) ASSERT_EQ(ima->data[4 * p + 3], 0xFF);
    Vald_Image_Header_Free_List(nullptr, list);
    ++files;
  }
  EXPECT_GE(files, 3);
}

// Files of the classes that once had no definition file of their own read
// their class's module tree without a definition-file message, and the tree
// gives the data set's elements their types.
TEST_F(Corpus, ImageClassesReadTheirOwnModuleDefinitions) {
  struct stat st;
  if (stat(Vendor_Dir().c_str(), &st) != 0) GTEST_SKIP() << "corpus folder missing: " << Vendor_Dir();
  struct Row {
    std::string path;
    const char* module;
    uint16_t group, element, type;  // a top-level element of the file that only its class defines
  };
  constexpr uint16_t k1 = ('1' << 8) | ' ', k2 = ('2' << 8) | ' ';
  const Row rows[] = {
      {Vendor_Dir() + "aloka_ssd4000_us_palette16.dcm", "US_Image", 0x0018, 0x6011, k1},
      {Vendor_Dir() + "us_palette_10frame_rle.dcm", "US_Multi-Frame_Image", 0x0028, 0x0008, k1},
      {Vendor_Dir() + "fuji_cr_acrnema_nometa.acr", "CR_Image", 0x0018, 0x5101, k2},
      {Vendor_Dir() + "enhanced_mr_10frame_rle.dcm", "Enhanced_MR_Image", 0x0018, 0x9004, k1},
      {Corpus_Dir() + "SC_rgb_rle.dcm", "SC_Image", 0x0008, 0x0064, k1},
      {Corpus_Dir() + "rtdose.dcm", "R2", 0x3004, 0x0002, k1},
  };
  const std::string tables = std::string(BRANTHOLME_BUILD_DATA_DIR) + "DICOM Tables/";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    DICOM_Module_Set_Dir(nullptr, "");  // no tree cached from an earlier read
    DICOM_Module_Set_Dir(nullptr, tables.c_str());
    Log().clear();
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, r.path.c_str(), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Count("Unable to open module IOD file"), 0);
    EXPECT_EQ(Count("reading IOD file:"), 0);
    EXPECT_EQ(Count("reading Attribute file:"), 0);
    EXPECT_EQ(Count("reading file:"), 0);
    Image_Header* ima = list[0];
    ASSERT_NE(ima->module_list, nullptr);
    EXPECT_EQ(ima->module_list, DICOM_Module_Read(nullptr, r.module)) << "the tree of the class's own name";
    const DICOM_Attribute* e = ima->attribute_list;
    while (e && !(e->group == r.group && e->element == r.element)) e = e->next;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, r.type);
    Vald_Image_Header_Free_List(nullptr, list);
  }
  DICOM_Module_Set_Dir(nullptr, "");
}

}  // namespace
