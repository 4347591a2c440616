// Pictures read through the picture service: the record's RGBA description,
// the pixels in red, green, blue, alpha order from the top row, unreadable
// files, memory streams, long paths, and the corpus pictures by the probe.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/corpus_manifest.h"
#include "fixtures/peer_tools.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "platform/gdiplus.h"
#include "util/md5.h"

namespace {

using namespace fixtures;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class Gdi_Picture : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Header then image over a file record; the RGBA bytes read, or none.
  static Bytes Read(Reader_Record& r) {
    if (PNG_Read_Header(nullptr, r.get()) != 1 || GDI_Read_Image(nullptr, r.get()) != 1 || !r->data) return {};
    return Bytes(r->data, r->data + static_cast<size_t>(r->x) * r->y * 4);
  }
  Bytes Read_File(const std::string& name, const Bytes& bytes) {
    Reader_Record r(dir_.Add(name, Str(bytes)), static_cast<int64_t>(bytes.size()));
    return Read(r);
  }
};

TEST_F(Gdi_Picture, TransparentPngIsDescribedAndReadTopRowFirst) {
  const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,  //
                      10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 255};
  const Bytes png = WritePng(3, 2, rgba);
  Reader_Record r(dir_.Add("a.png", Str(png)), static_cast<int64_t>(png.size()));
  ASSERT_EQ(PNG_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->x, 3);
  EXPECT_EQ(r->y, 2);
  EXPECT_EQ(r->z, 1);
  EXPECT_EQ(r->t, 1);
  EXPECT_EQ(r->g2.pix_plane, 4);
  EXPECT_EQ(r->g2.pix_store, 8);
  EXPECT_EQ(r->g2.pix_size, 8);
  EXPECT_EQ(r->g2.pix_high_bit, 7);
  EXPECT_EQ(r->g2.pix_config, 0);
  EXPECT_EQ(r->g2.compression, 1);
  EXPECT_EQ(r->modality, Modality_Letters('S', 'C'));
  EXPECT_EQ(r->flags & SLICE_ORG_BOT, static_cast<uint32_t>(SLICE_ORG_BOT));
  ASSERT_EQ(GDI_Read_Image(nullptr, r.get()), 1);
  ASSERT_NE(r->data, nullptr);
  EXPECT_EQ(Bytes(r->data, r->data + rgba.size()), rgba);
}

TEST_F(Gdi_Picture, OpaqueGifAndBmpGetFullAlpha) {
  // GIF: 2x1, palette red, green.
  const Bytes gif = WriteGif(2, 1, {255, 0, 0, 0, 255, 0}, {0, 1}, -1, false);
  EXPECT_EQ(Read_File("a.gif", gif), (Bytes{255, 0, 0, 255, 0, 255, 0, 255}));
  // BMP 24-bit, 2x2 stored bottom row first (BGR).
  BmpSpec bmp;
  bmp.width = 2;
  bmp.height = 2;
  bmp.rows = PadRows({1, 2, 3, 4, 5, 6, /*top:*/ 7, 8, 9, 10, 11, 12}, 6, 2);
  EXPECT_EQ(Read_File("a.bmp", WriteBmp(bmp)),
            (Bytes{9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST_F(Gdi_Picture, PaletteBmpsComeOutAsRgba) {
  struct Case {
    uint16_t bits;
    Bytes packed;  // one row of 3 pixels
  };
  const std::vector<uint32_t> palette = {0x000000, 0xFF8000, 0x0000FF};
  for (const Case& c : {Case{1, {0xA0}}, Case{8, {1, 0, 1}}}) {
    BmpSpec bmp;
    bmp.width = 3;
    bmp.height = 1;
    bmp.bits = c.bits;
    bmp.palette = palette;
    bmp.rows = PadRows(c.packed, static_cast<int>(c.packed.size()), 1);
    const Bytes rgba = Read_File("p" + std::to_string(c.bits) + ".bmp", WriteBmp(bmp));
    EXPECT_EQ(rgba, (Bytes{255, 128, 0, 255, 0, 0, 0, 255, 255, 128, 0, 255})) << "bits " << c.bits;
  }
}

// 16-bit samples keep the values the file stores, brought to 8 bits by
// rounding, with no gamma step for a file without gAMA or sRGB: mid-grey
// 32768 reads 128 (taken as linear light it read 186).
TEST_F(Gdi_Picture, SixteenBitPngsAreRoundedToEightBitsWithoutGamma) {
  struct Case {
    const char* name;
    int colour_type;
    std::vector<uint16_t> samples;  // one row
    int transparent;
    Bytes rgba;
  };
  const std::vector<uint16_t> greys = {0, 128, 129, 32768, 65535};
  for (const Case& c : {
           Case{"grey", 0, greys, -1, {0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
           Case{"grey, tRNS 129", 0, greys, 129, {0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1, 0, 128, 128, 128, 255, 255, 255, 255, 255}},
           Case{"grey and alpha", 4, {1000, 65535, 32768, 32768}, -1, {4, 4, 4, 255, 128, 128, 128, 128}},
           Case{"RGB, tRNS", 2, {32768, 0, 65535, 771, 771, 771}, 771, {128, 0, 255, 255, 3, 3, 3, 0}},
           Case{"RGBA", 6, {32768, 0, 65535, 32768, 257, 514, 771, 0}, -1, {128, 0, 255, 128, 1, 2, 3, 0}},
       }) {
    const int channels = c.colour_type == 2 ? 3 : c.colour_type == 4 ? 2 : c.colour_type == 6 ? 4 : 1;
    const int width = static_cast<int>(c.samples.size()) / channels;
    const Bytes png = WritePngSamples(width, 1, 16, c.colour_type, c.samples, c.transparent);
    EXPECT_EQ(Read_File("s16.png", png), c.rgba) << c.name;
  }
}

// The corpus's 16-bit grey PNG with a transparent grey, against ImageMagick's
// 16-bit reading of it (whose grey samples are the manifest's) rounded to 8 bits.
TEST_F(Gdi_Picture, CorpusSixteenBitPngMatchesImageMagick) {
  const std::string folder = std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/";
  const std::string path = folder + "png_grey16_trns.png";
  const std::string bytes = Temp_Dir::Read(path);
  if (bytes.empty()) GTEST_SKIP() << "corpus picture absent";
  if (!Peer_Found("convert")) GTEST_SKIP() << "ImageMagick's convert not installed";
  const std::string peer = dir_ / "graya16.raw";
  ASSERT_TRUE(Run_Peer({"convert", path, "-depth", "16", "-endian", "LSB", "graya:" + peer}));
  const std::string graya = Temp_Dir::Read(peer);
  ASSERT_EQ(graya.size(), 64u * 64 * 4);
  Bytes grey16, expected;
  for (size_t i = 0; i < graya.size(); i += 4) {
    grey16.insert(grey16.end(), {static_cast<uint8_t>(graya[i]), static_cast<uint8_t>(graya[i + 1])});
    const auto round = [&](size_t at) {
      const uint32_t v = static_cast<uint8_t>(graya[at]) | static_cast<uint32_t>(static_cast<uint8_t>(graya[at + 1])) << 8;
      return static_cast<uint8_t>((v * 255 + 32895) >> 16);
    };
    expected.insert(expected.end(), {round(i), round(i), round(i), round(i + 2)});
  }
  EXPECT_EQ(Md5_Hex(grey16.data(), grey16.size()), Manifest_Cell(folder, "png_grey16_trns.png", 8));
  Reader_Record r(path, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(Read(r), expected);
  EXPECT_EQ(r->x, 64);
  EXPECT_EQ(r->y, 64);
}


// The 16-bit samples of a grey PNG without interlace, decoded here from the
// file's chunks (zlib, then the row filters), and its tRNS grey value (-1
// when none).
struct Grey16 {
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> samples;
  int trns = -1;
};
bool Decode_Grey16(const std::string& file, Grey16* out) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) << 24 | static_cast<uint8_t>(file[at + 1]) << 16 |
                                 static_cast<uint8_t>(file[at + 2]) << 8 | static_cast<uint8_t>(file[at + 3]));
  };
  std::string idat;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = u32(at);
    const std::string type = file.substr(at + 4, 4);
    if (at + 12 + n > file.size()) return false;
    if (type == "IHDR") {
      out->width = u32(at + 8);
      out->height = u32(at + 12);
      if (file[at + 16] != 16 || file[at + 17] != 0 || file[at + 20] != 0) return false;
    } else if (type == "tRNS" && n == 2) {
      out->trns = static_cast<uint8_t>(file[at + 8]) << 8 | static_cast<uint8_t>(file[at + 9]);
    } else if (type == "IDAT") {
      idat += file.substr(at + 8, n);
    }
    at += 12 + n;
  }
  const size_t stride = static_cast<size_t>(out->width) * 2;
  std::vector<uint8_t> raw((stride + 1) * out->height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      raw_size != raw.size())
    return false;
  std::vector<uint8_t> prev(stride, 0), line(stride);
  for (uint32_t y = 0; y < out->height; ++y) {
    const uint8_t* in = raw.data() + y * (stride + 1);
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= 2 ? line[x - 2] : 0, b = prev[x], c = x >= 2 ? prev[x - 2] : 0;
      int predicted = 0;
      switch (in[0]) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      line[x] = static_cast<uint8_t>(in[1 + x] + predicted);
    }
    for (size_t x = 0; x < stride; x += 2) out->samples.push_back(static_cast<uint16_t>(line[x] << 8 | line[x + 1]));
    prev = line;
  }
  return true;
}


// A 16-bit grey PNG with a transparent grey value, against its own samples:
// those decoded here match the samples' md5 of the MANIFEST, and the reader
// gives each pixel as grey (R = G = B) in the order of the samples, fully
// transparent exactly where the sample is the tRNS value and opaque elsewhere.
TEST_F(Gdi_Picture, SixteenBitGreyPngFollowsItsSamples) {
  const std::string folder = std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/";
  const std::string bytes = Temp_Dir::Read(folder + "png_grey16_trns.png");
  if (bytes.empty()) GTEST_SKIP() << "corpus picture absent";
  Grey16 g;
  ASSERT_TRUE(Decode_Grey16(bytes, &g));
  ASSERT_EQ(g.samples.size(), 64u * 64u);
  ASSERT_GE(g.trns, 0);
  std::string little;
  for (uint16_t v : g.samples) little += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  ASSERT_EQ(Md5_Hex(reinterpret_cast<const uint8_t*>(little.data()), little.size()),
            Manifest_Cell(folder, "png_grey16_trns.png", 8));

  Reader_Record r(folder + "png_grey16_trns.png", static_cast<int64_t>(bytes.size()));
  const Bytes rgba = Read(r);
  ASSERT_EQ(rgba.size(), g.samples.size() * 4);
  EXPECT_EQ(r->x, 64);
  EXPECT_EQ(r->y, 64);
  std::map<uint16_t, uint8_t> grey_of;  // sample -> grey read
  int transparent = 0;
  for (size_t k = 0; k < g.samples.size(); ++k) {
    const uint8_t* p = &rgba[4 * k];
    const uint16_t v = g.samples[k];
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << k;
    const bool clear = v == g.trns;
    EXPECT_EQ(p[3], clear ? 0 : 255) << "pixel " << k;
    transparent += clear;
    if (clear) continue;
    const auto [at, fresh] = grey_of.emplace(v, p[0]);
    EXPECT_EQ(at->second, p[0]) << "sample " << v << " read two ways";
  }
  EXPECT_EQ(transparent, 559);  // counted by hand from the decoded samples
  uint8_t last = 0;
  for (const auto& [v, grey] : grey_of) {
    EXPECT_GE(grey, last) << "sample " << v;
    last = grey;
  }
}

TEST_F(Gdi_Picture, UndecodableFilePassesTheHeaderWithoutSizeAndFailsTheImage) {
  const std::string bad = "\x89PNG\r\n\x1a\n broken";
  Reader_Record r(dir_.Add("bad.png", bad), static_cast<int64_t>(bad.size()));
  EXPECT_EQ(PNG_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->x, 0);
  EXPECT_EQ(r->y, 0);
  EXPECT_EQ(Log().size(), 0u);
  EXPECT_EQ(GDI_Read_Image(nullptr, r.get()), 0);
  EXPECT_EQ(r->data, nullptr);
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 Unable to read image with GDI+"), 1);

  // The pipeline refuses the record for its size.
  Log().clear();
  const std::string path = dir_.Add("bad2.png", bad);
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), FORMAT_PNG, &lines));
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);
}

// A picture the service refuses for what its file declares says why at the
// header: a chunk longer than the file, or a size its bytes cannot hold (in
// the size rule's words). The record keeps no size, and the pipeline refuses
// it after the header as before.
TEST_F(Gdi_Picture, RefusedPicturesSayWhyAtTheHeader) {
  const Bytes text = {'k', 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'};
  const Bytes chunk_png = PngWithChunk(WritePng(1, 1, {1, 2, 3, 255}), "tEXt", text, false, 0x3FFFFFFF);
  const std::string at = std::to_string(chunk_png.size() - text.size() - 8);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"chunk.png", chunk_png,
       "ERROR: PNG picture not read: chunk tEXt at byte " + at +
           " declares 1073741823 bytes, more than the 16 left in the file"},
      {"rle.bmp", WriteBmp({16384, 16384, 8, 1, 40, {0, 0xFFFFFF}, {}, {0, 1}}),
       "ERROR: Image of 16384x16384 pixels x 1 (1.00 Gb) is more than 64 bytes of data can hold!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    Reader_Record r(dir_.Add(c.name, Str(c.bytes)), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(PNG_Read_Header(nullptr, r.get()), 1);
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(r->y, 0);
    EXPECT_EQ(Count(c.message), 1);
    EXPECT_EQ(Log().size(), 1u);

    Log().clear();
    std::vector<std::string> lines;
    EXPECT_FALSE(Probe_File(dir_.Add(std::string("probe-") + c.name, Str(c.bytes)).c_str(), 0, &lines));
    EXPECT_EQ(Count(c.message), 1);
    EXPECT_EQ(Count("Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);
  }
}

TEST_F(Gdi_Picture, MemoryStreamsAreDeclinedSilently) {
  const std::string png = Str(WritePng(1, 1, {1, 2, 3, 4}));
  Reader_Record r(png);
  EXPECT_EQ(PNG_Read_Header(nullptr, r.get()), 0);
  EXPECT_EQ(GDI_Read_Image(nullptr, r.get()), 0);
  EXPECT_EQ(r->data, nullptr);
  EXPECT_EQ(Log().size(), 0u);
}

TEST_F(Gdi_Picture, APathLongerThan255CharactersOpensItsOwnFile) {
  // A folder chain making the path well past 255 characters; a file beside it
  // named as the path cut at 255 must not be the one read.
  std::string folder = dir_.path();
  while (folder.size() < 300) {
    folder += "/" + std::string(60, 'd');
    std::filesystem::create_directory(folder);
  }
  const std::string path = folder + "/long.png";
  const Bytes png = WritePng(1, 1, {9, 8, 7, 6});
  Temp_Dir::Write(path, Str(png));
  ASSERT_GT(path.size(), 255u);
  Reader_Record r(path, static_cast<int64_t>(png.size()));
  EXPECT_EQ(Read(r), (Bytes{9, 8, 7, 6}));
}

// The corpus pictures the service decodes, through the whole probe, against
// the RGBA md5 of their MANIFEST.
TEST_F(Gdi_Picture, CorpusPicturesMatchTheirManifest) {
  const std::string folder = std::string(BRANTHOLME_CORPUS_DIR) + "/pictures/";
  std::ifstream in(folder + "MANIFEST.tsv");
  if (!in) GTEST_SKIP() << "corpus absent";
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    if (f.size() < 9 || (f[1] != "BMP" && f[1] != "GIF" && f[1] != "PNG" && f[1] != "JPEG")) continue;
    const std::string path = folder + f[0];
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines)) << f[0];
    ASSERT_EQ(lines.size(), 1u) << f[0];
    EXPECT_NE(lines[0].find(" x=" + f[2] + " y=" + f[3] + " z=1 t=1"), std::string::npos) << lines[0];
    std::string md5 = f[7];
    if (md5 == "lossy" || md5 == "-") {
      // The service's own reading, kept as the decoded reference or decoded here.
      const std::string ref = Temp_Dir::Read(folder + "decoded/" + f[0] + ".rgba");
      if (ref.empty()) continue;
      md5 = Md5_Hex(reinterpret_cast<const uint8_t*>(ref.data()), ref.size());
    }
    EXPECT_NE(lines[0].find("pixel_md5=" + md5), std::string::npos) << lines[0];
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

}  // namespace
