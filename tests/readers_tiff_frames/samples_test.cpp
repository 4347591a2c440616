// Compressed single-sample TIFF files written by the TIFF library, through
// the pipeline: grey samples deeper than 8 bits keep their full values
// (strips or tiles, either byte order, packed depths, signed samples, the
// orientation), palette images show their ColorMap's colours, and grey
// samples of fewer than 8 bits come out as 8-bit levels.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"

namespace {

class Tiff_Samples : public Message_Capture {
 protected:
  // The probe line and the pixel bytes of the one image of a file.
  struct Read_Result {
    std::string line;
    std::string pixels;
  };
  Read_Result Probe(const Libtiff_Spec& spec, size_t bytes_per_pixel) {
    const std::string path = dir_.Add("s.tif", "");
    EXPECT_TRUE(Libtiff_Write(path, spec));
    struct Sink {
      size_t bytes;
      std::string pixels;
    } sink{bytes_per_pixel, {}};
    Probe_Visit visit = [](void* c, const Image_Header* ima, int) {
      auto* s = static_cast<Sink*>(c);
      if (ima->data) s->pixels.assign(reinterpret_cast<const char*>(ima->data), static_cast<size_t>(ima->x) * ima->y * s->bytes);
    };
    std::vector<std::string> lines;
    EXPECT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &sink));
    return {lines.empty() ? std::string() : lines[0], sink.pixels};
  }
  Temp_Dir dir_;
};

template <typename T>
std::string Native(const std::vector<uint32_t>& values) {
  std::string out;
  for (uint32_t v : values) {
    const auto t = static_cast<T>(v);
    out.append(reinterpret_cast<const char*>(&t), sizeof t);
  }
  return out;
}

std::vector<uint32_t> Ramp(uint32_t width, uint32_t height, uint32_t mask) {
  std::vector<uint32_t> v;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) v.push_back((x * 1237 + y * 4099 + 480) & mask);
  return v;
}

// Before: the RGBA raster's red and green bytes, both the high byte of the
// sample, so that 480 ... 694 read as 257 or 514.
TEST_F(Tiff_Samples, CompressedGreyDeeperThanEightBitsKeepsItsValues) {
  struct Case {
    const char* what;
    Libtiff_Spec spec;
    int bytes;              // per sample in the record
    const char* described;  // in the probe line
  };
  auto spec = [](uint16_t compression, uint16_t bits) {
    Libtiff_Spec s;
    s.width = 20;
    s.height = 18;
    s.compression = compression;
    s.bits = bits;
    s.values = Ramp(s.width, s.height, bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
    return s;
  };
  std::vector<Case> cases;
  cases.push_back({"LZW, predictor, strips of 3 rows", spec(COMPRESSION_LZW, 16), 2, "pix_type=4 "});
  cases.back().spec.predictor = PREDICTOR_HORIZONTAL;
  cases.back().spec.rows_per_strip = 3;
  cases.push_back({"deflate, big-endian", spec(COMPRESSION_ADOBE_DEFLATE, 16), 2, "photometric=MONOCHROME2 "});
  cases.back().spec.big_endian = true;
  cases.push_back({"PackBits, tiles of 16", spec(COMPRESSION_PACKBITS, 16), 2, "pix_type=4 "});
  cases.back().spec.tile = 16;
  cases.push_back({"12 bits packed, LZW, big-endian", spec(COMPRESSION_LZW, 12), 2, "pix_type=4 "});
  cases.back().spec.big_endian = true;
  cases.push_back({"signed, deflate", spec(COMPRESSION_ADOBE_DEFLATE, 16), 2, "pix_type=5 "});
  cases.back().spec.sample_format = SAMPLEFORMAT_INT;
  cases.push_back({"min-is-white", spec(COMPRESSION_LZW, 16), 2, "photometric=MONOCHROME1 "});
  cases.back().spec.photometric = PHOTOMETRIC_MINISWHITE;
  cases.push_back({"32 bits, deflate", spec(COMPRESSION_ADOBE_DEFLATE, 32), 4, "pix_type=8 "});

  for (const Case& c : cases) {
    const Read_Result r = Probe(c.spec, static_cast<size_t>(c.bytes));
    EXPECT_NE(r.line.find("format=120 x=20 y=18 z=1 t=1 "), std::string::npos) << c.what << ": " << r.line;
    EXPECT_NE(r.line.find(c.described), std::string::npos) << c.what << ": " << r.line;
    EXPECT_EQ(r.pixels, c.bytes == 2 ? Native<uint16_t>(c.spec.values) : Native<uint32_t>(c.spec.values)) << c.what;
  }
  EXPECT_EQ(Count_Kind(KIND_ERROR), 0);
}

// The bottom-left orientation shows the last stored row first, as the raster
// read of 8-bit files does.
TEST_F(Tiff_Samples, OrientationMirrorsTheRowsAsTheRasterDoes) {
  Libtiff_Spec s;
  s.width = 5;
  s.height = 4;
  s.bits = 16;
  s.orientation = ORIENTATION_BOTLEFT;
  s.values = Ramp(5, 4, 0xFFFF);
  std::vector<uint32_t> flipped;
  for (int y = 3; y >= 0; --y) flipped.insert(flipped.end(), s.values.begin() + 5 * y, s.values.begin() + 5 * y + 5);
  EXPECT_EQ(Probe(s, 2).pixels, Native<uint16_t>(flipped));

  Libtiff_Spec eight = s;
  eight.bits = 8;
  for (uint32_t& v : eight.values) v &= 0xFF;
  flipped.clear();
  for (int y = 3; y >= 0; --y) flipped.insert(flipped.end(), eight.values.begin() + 5 * y, eight.values.begin() + 5 * y + 5);
  EXPECT_EQ(Probe(eight, 1).pixels, Native<uint8_t>(flipped));
}

// Before: one byte a pixel, the green of the ColorMap's colour.
TEST_F(Tiff_Samples, CompressedPaletteImagesShowTheirColours) {
  struct Case {
    const char* what;
    uint16_t bits, compression;
    uint32_t tile;
  };
  for (const Case& c : {Case{"8 bits, LZW", 8, COMPRESSION_LZW, 0}, Case{"4 bits, PackBits, tiled", 4, COMPRESSION_PACKBITS, 16},
                        Case{"2 bits, deflate", 2, COMPRESSION_ADOBE_DEFLATE, 0}}) {
    Libtiff_Spec s;
    s.width = 18;
    s.height = 5;
    s.bits = c.bits;
    s.compression = c.compression;
    s.tile = c.tile;
    s.photometric = PHOTOMETRIC_PALETTE;
    const uint32_t n = 1u << c.bits;
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) s.values.push_back((x + 3 * y) % n);
    s.colour_map.resize(3 * n);
    for (uint32_t k = 0; k < n; ++k) {
      s.colour_map[k] = static_cast<uint16_t>(((k * 53 + 9) % 256) * 257);
      s.colour_map[n + k] = static_cast<uint16_t>(((k * 101 + 7) % 256) * 257);
      s.colour_map[2 * n + k] = static_cast<uint16_t>((255 - k % 256) * 257);
    }
    std::string expected;
    for (uint32_t v : s.values)
      expected += {static_cast<char>(s.colour_map[v] >> 8), static_cast<char>(s.colour_map[n + v] >> 8),
                   static_cast<char>(s.colour_map[2 * n + v] >> 8), '\xFF'};
    const Read_Result r = Probe(s, 4);
    EXPECT_NE(r.line.find("photometric=ARGB"), std::string::npos) << c.what << ": " << r.line;
    EXPECT_EQ(r.pixels, expected) << c.what;
  }
}

// Before: nothing (a buffer of no bytes a pixel). The raster's 8-bit levels.
TEST_F(Tiff_Samples, GreyOfFewerThanEightBitsComesOutAsEightBitLevels) {
  Libtiff_Spec fax;  // min-is-white: 1 is black
  fax.width = 9;
  fax.height = 3;
  fax.bits = 1;
  fax.compression = COMPRESSION_CCITTFAX4;
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  Libtiff_Spec nibbles;
  nibbles.width = 7;
  nibbles.height = 3;
  nibbles.bits = 4;
  std::string fax_levels, nibble_levels;
  for (uint32_t k = 0; k < 27; ++k) {
    fax.values.push_back(k % 3 == 0 ? 1 : 0);
    fax_levels += static_cast<char>(k % 3 == 0 ? 0 : 255);
  }
  for (uint32_t k = 0; k < 21; ++k) {
    nibbles.values.push_back(k % 16);
    nibble_levels += static_cast<char>(k % 16 * 17);
  }
  EXPECT_EQ(Probe(fax, 1).pixels, fax_levels);
  EXPECT_EQ(Probe(nibbles, 1).pixels, nibble_levels);
}

}  // namespace
