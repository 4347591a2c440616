// TIFF pictures written by the TIFF library, uncompressed and compressed,
// read to the samples the library wrote: every packed depth, both byte
// orders, colour of 16 bits, grey with alpha, raw tiles with edge tiles,
// FillOrder 2, unsigned 16-bit samples, floating-point samples, CIE L*a*b*
// and ink (CMYK) pictures converted as the library converts them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "dicom/capture.h"
#include "fixtures/peer_tools.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"

namespace {

class Tiff_Written : public Message_Capture {
 protected:
  struct Loaded {
    bool ok = false;
    std::string line;    // the probe line of the first record
    std::string pixels;  // its pixel bytes
  };
  std::string Write(const Libtiff_Spec& spec, const std::string& name = "w.tif") {
    const std::string path = dir_ / name;
    EXPECT_TRUE(Libtiff_Write(path, spec));
    return path;
  }
  // The first record of a file as the pipeline leaves it.
  static Loaded Load(const std::string& path) {
    Loaded out;
    Probe_Visit visit = [](void* c, const Image_Header* ima, int index) {
      auto* l = static_cast<Loaded*>(c);
      if (index != 0 || !ima->data) return;
      const int64_t planes = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;
      const size_t bytes = static_cast<size_t>(ima->x) * ima->y * planes * (ima->g2.pix_store / 8);
      l->pixels.assign(reinterpret_cast<const char*>(ima->data), bytes);
    };
    std::vector<std::string> lines;
    out.ok = Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &out);
    if (!lines.empty()) out.line = lines[0];
    return out;
  }
  // The messages so far, one a line.
  static std::string Messages() {
    std::string all;
    for (const Captured_Message& m : Log()) all += Plain_Text(m.text) + "\n";
    return all;
  }
  Temp_Dir dir_;
};

// The samples in this machine's order, `bytes` bytes each.
std::string Native(const std::vector<uint32_t>& values, int bytes) {
  std::string out;
  for (uint32_t v : values) {
    const uint64_t w = v;
    out.append(reinterpret_cast<const char*>(&w), static_cast<size_t>(bytes));
  }
  return out;
}

std::vector<uint32_t> Ramp(size_t n, uint32_t mask) {
  std::vector<uint32_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint32_t>(k * 1237 + 480) & mask;
  return v;
}

// A picture of width x height x samples ramp values of `bits`.
Libtiff_Spec Ramp_Spec(uint32_t width, uint32_t height, uint16_t bits, uint16_t compression, uint16_t samples = 1) {
  Libtiff_Spec s;
  s.width = width;
  s.height = height;
  s.samples = samples;
  s.bits = bits;
  s.compression = compression;
  s.values = Ramp(size_t{width} * height * samples, bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
  return s;
}

// Before: refused ("strips hold N, needs M") for every depth that is not a
// whole number of bytes, the strips having been sized by the widened sample.
TEST_F(Tiff_Written, EveryPackedDepthIsUnpackedRowByRow) {
  for (uint16_t bits = 1; bits <= 16; ++bits) {
    SCOPED_TRACE(bits);
    Libtiff_Spec s = Ramp_Spec(13, 7, bits, COMPRESSION_NONE);  // rows end inside a byte but at 8 and 16 bits
    s.rows_per_strip = 3;
    s.big_endian = bits % 2 == 1;
    const Loaded r = Load(Write(s));
    ASSERT_TRUE(r.ok) << Messages();
    EXPECT_NE(r.line.find("format=130 x=13 y=7 "), std::string::npos) << r.line;
    EXPECT_NE(r.line.find(bits <= 8 ? "pix_type=2 " : "pix_type=4 "), std::string::npos) << r.line;
    EXPECT_EQ(r.pixels, Native(s.values, bits <= 8 ? 1 : 2));
  }
  // Compressed grey of the depths the library's RGBA raster does not take
  // was refused ("Sorry, can not handle images with 3-bit samples").
  for (uint16_t bits : {3, 5, 6, 7}) {
    SCOPED_TRACE("LZW " + std::to_string(bits));
    Libtiff_Spec s = Ramp_Spec(13, 7, bits, COMPRESSION_LZW);
    s.rows_per_strip = 4;
    s.photometric = bits == 5 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    const Loaded r = Load(Write(s));
    ASSERT_TRUE(r.ok) << Messages();
    EXPECT_NE(r.line.find(bits == 5 ? "photometric=MONOCHROME1 " : "photometric=MONOCHROME2 "), std::string::npos)
        << r.line;
    EXPECT_EQ(r.pixels, Native(s.values, 1));
  }
  // A bilevel min-is-white picture keeps its samples, described as such;
  // 1- and 4-bit palette pictures show their colours (entries >> 8).
  Libtiff_Spec fax = Ramp_Spec(11, 3, 1, COMPRESSION_NONE);
  fax.photometric = PHOTOMETRIC_MINISWHITE;
  const Loaded f = Load(Write(fax));
  EXPECT_NE(f.line.find("photometric=MONOCHROME1 "), std::string::npos) << f.line;
  EXPECT_EQ(f.pixels, Native(fax.values, 1));
  for (uint16_t bits : {1, 4}) {
    Libtiff_Spec p = Ramp_Spec(9, 2, bits, COMPRESSION_NONE);
    p.photometric = PHOTOMETRIC_PALETTE;
    const uint32_t n = 1u << bits;
    for (int c = 0; c < 3; ++c)
      for (uint32_t k = 0; k < n; ++k) p.colour_map.push_back(static_cast<uint16_t>(((k * 37 + 90 * c) % 256) << 8));
    std::string rgba;
    for (uint32_t v : p.values)
      rgba += {static_cast<char>(p.colour_map[v] >> 8), static_cast<char>(p.colour_map[n + v] >> 8),
               static_cast<char>(p.colour_map[2 * n + v] >> 8), '\xFF'};
    EXPECT_EQ(Load(Write(p)).pixels, rgba) << bits << " bits";
  }
}

// Before: the bytes of 16-bit colour samples of an "MM" file were not
// swapped; grey with alpha was read as two pixels a pixel; tiles at the
// right and bottom edges were taken as whole tiles of the image.
TEST_F(Tiff_Written, ColourAlphaAndTilesAsTheLibraryWroteThem) {
  struct Case {
    const char* what;
    Libtiff_Spec spec;
    std::vector<uint32_t> expected;  // empty: the values written
    int bytes;
  };
  auto spec = [](uint16_t samples, uint16_t bits, uint32_t width, uint32_t height) {
    return Ramp_Spec(width, height, bits, COMPRESSION_NONE, samples);
  };
  std::vector<Case> cases;
  cases.push_back({"16-bit RGB, big-endian", spec(3, 16, 5, 3), {}, 2});
  cases.back().spec.big_endian = true;
  cases.push_back({"16-bit RGBA, big-endian", spec(4, 16, 5, 3), {}, 2});
  cases.back().spec.big_endian = true;
  cases.back().spec.photometric = PHOTOMETRIC_RGB;
  cases.back().spec.extra_samples = {EXTRASAMPLE_UNASSALPHA};
  cases.push_back({"16-bit RGB, planes apart, big-endian", spec(3, 16, 5, 3), {}, 2});
  cases.back().spec.big_endian = true;
  cases.back().spec.planes_apart = true;
  cases.push_back({"RGB in tiles of 16, 37 x 45", spec(3, 8, 37, 45), {}, 1});
  cases.back().spec.tile = 16;
  cases.push_back({"RGB in tiles of 16, planes apart", spec(3, 8, 37, 45), {}, 1});
  cases.back().spec.tile = 16;
  cases.back().spec.planes_apart = true;
  Case grey_alpha{"grey and alpha", spec(2, 8, 6, 5), {}, 1};
  grey_alpha.spec.photometric = PHOTOMETRIC_MINISBLACK;
  grey_alpha.spec.extra_samples = {EXTRASAMPLE_UNASSALPHA};
  for (size_t k = 0; k < grey_alpha.spec.values.size(); k += 2) grey_alpha.expected.push_back(grey_alpha.spec.values[k]);
  cases.push_back(grey_alpha);
  cases.push_back(grey_alpha);
  cases.back().what = "grey and alpha, planes apart, big-endian 16 bits";
  cases.back().spec = spec(2, 16, 6, 5);
  cases.back().spec.photometric = PHOTOMETRIC_MINISBLACK;
  cases.back().spec.extra_samples = {EXTRASAMPLE_ASSOCALPHA};
  cases.back().spec.planes_apart = true;
  cases.back().spec.big_endian = true;
  cases.back().expected.clear();
  for (size_t k = 0; k < cases.back().spec.values.size(); k += 2) cases.back().expected.push_back(cases.back().spec.values[k]);
  cases.back().bytes = 2;

  for (const Case& c : cases) {
    const Loaded r = Load(Write(c.spec));
    ASSERT_TRUE(r.ok) << c.what << ": " << Messages();
    EXPECT_NE(r.line.find("format=130 "), std::string::npos) << c.what << ": " << r.line;
    EXPECT_EQ(r.pixels, Native(c.expected.empty() ? c.spec.values : c.expected, c.bytes)) << c.what;
  }
}

// Before: FillOrder 2 was read and not applied (a 16-bit sample 480 read as
// 32775); a 16-bit grey picture without SampleFormat holding 0 and 65535
// became a signed record holding -1. Both readings, uncompressed and LZW.
TEST_F(Tiff_Written, FillOrderAndTheSignAsTheFileStatesThem) {
  for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
    SCOPED_TRACE(compression);
    Libtiff_Spec fill = Ramp_Spec(6, 4, 16, compression);
    fill.fill_order = FILLORDER_LSB2MSB;
    EXPECT_EQ(Load(Write(fill)).pixels, Native(fill.values, 2));
    Libtiff_Spec bilevel = Ramp_Spec(13, 4, 1, compression);
    bilevel.fill_order = FILLORDER_LSB2MSB;
    if (compression == COMPRESSION_NONE) {
      EXPECT_EQ(Load(Write(bilevel)).pixels, Native(bilevel.values, 1));
    }

    Libtiff_Spec line;  // a white line on black, full range
    line.width = 8;
    line.height = 4;
    line.bits = 16;
    line.compression = compression;
    for (uint32_t k = 0; k < 32; ++k) line.values.push_back(k / 8 == 1 ? 65535 : 0);
    const Loaded r = Load(Write(line));
    EXPECT_NE(r.line.find("pix_type=4 "), std::string::npos) << r.line;
    EXPECT_NE(r.line.find("min=0 max=65535 "), std::string::npos) << r.line;
    EXPECT_EQ(r.pixels, Native(line.values, 2));
  }
}

// Before: "Sorry, can not handle images with 64-bit samples" and yet a
// record of pixel type 0 that loaded; uncompressed, an empty image.
TEST_F(Tiff_Written, FloatingPointSamplesMakeFloatRecords) {
  for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE})
    for (uint16_t bits : {32, 64})
      for (bool big : {false, true}) {
        SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(bits) + (big ? " MM" : " II"));
        Libtiff_Spec s;
        s.width = 5;
        s.height = 3;
        s.bits = bits;
        s.compression = compression;
        s.sample_format = SAMPLEFORMAT_IEEEFP;
        s.big_endian = big;
        for (int k = 0; k < 15; ++k) s.reals.push_back((k - 7) * 12.375 + (bits == 64 ? 1e-9 : 0));
        const Loaded r = Load(Write(s));
        ASSERT_TRUE(r.ok) << Messages();
        EXPECT_NE(r.line.find(bits == 32 ? "pix_type=25 " : "pix_type=32 "), std::string::npos) << r.line;
        std::string expected;
        for (double v : s.reals) {
          const float f = static_cast<float>(v);
          expected.append(bits == 32 ? reinterpret_cast<const char*>(&f) : reinterpret_cast<const char*>(&v), bits / 8);
        }
        EXPECT_EQ(r.pixels, expected);
      }
  // Floating-point colour is refused with a message, and no pixels.
  Libtiff_Spec colour;
  colour.width = 2;
  colour.height = 2;
  colour.samples = 3;
  colour.bits = 32;
  colour.compression = COMPRESSION_NONE;
  colour.sample_format = SAMPLEFORMAT_IEEEFP;
  colour.reals.assign(12, 0.5);
  EXPECT_FALSE(Load(Write(colour)).ok);
  EXPECT_EQ(Count("TIFF samples of 32 bits (sample format 3) are not read"), 1);
}

// Before: a colour picture the TIFF library's RGBA interface cannot convert
// was refused with "Invalid image resolution (x:0,y:0,...)" only.
TEST_F(Tiff_Written, ColourPicturesTheLibraryCannotConvertSayWhy) {
  struct Case {
    const char* what;
    uint16_t bits, format;
    int photometric;
    const char* why;
  } cases[] = {
      {"float colour", 32, SAMPLEFORMAT_IEEEFP, -1, "Sorry, can not handle images with 32-bit samples"},
      {"12-bit colour", 12, SAMPLEFORMAT_UINT, -1, "Sorry, can not handle images with 12-bit samples"},
      {"ICC L*a*b*", 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_ICCLAB,
       "Sorry, can not handle image with PhotometricInterpretation=9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log().clear();
    Libtiff_Spec s = Ramp_Spec(6, 4, c.bits, COMPRESSION_LZW, 3);
    s.photometric = c.photometric;
    if (c.format == SAMPLEFORMAT_IEEEFP) {
      s.sample_format = c.format;
      s.values.clear();
      s.reals.assign(6 * 4 * 3, 0.25);
    }
    EXPECT_FALSE(Load(Write(s)).ok);
    EXPECT_EQ(Count(std::string("ERROR: TIFF picture not read: ") + c.why), 1) << Messages();
    EXPECT_EQ(Count("Invalid image resolution"), 0) << Messages();
  }
}

// The RGBA image of a file as libtiff's RGBA interface reads it, rows top
// first, red in the lowest byte.
std::string Libtiff_Rgba(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return "";
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint32_t> raster(size_t{width} * height);
  const bool ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
  TIFFClose(tif);
  return ok ? std::string(reinterpret_cast<const char*>(raster.data()), raster.size() * 4) : "";
}

// Before: uncompressed L*a*b* shown as RGB (a red patch off by up to 127)
// and 16-bit inks as RGBA holding C, M, Y and K.
TEST_F(Tiff_Written, LabAndInksAreConvertedToRgb) {
  struct Case {
    const char* what;
    int photometric;
    uint16_t samples, bits, compression;
  };
  const Case cases[] = {{"L*a*b* 8 bits", PHOTOMETRIC_CIELAB, 3, 8, COMPRESSION_NONE},
                        {"L*a*b* 16 bits, LZW", PHOTOMETRIC_CIELAB, 3, 16, COMPRESSION_LZW},
                        {"CMYK 8 bits", PHOTOMETRIC_SEPARATED, 4, 8, COMPRESSION_NONE},
                        {"CMYK 8 bits, deflate", PHOTOMETRIC_SEPARATED, 4, 8, COMPRESSION_ADOBE_DEFLATE}};
  for (const Case& c : cases) {
    Libtiff_Spec s = Ramp_Spec(7, 5, c.bits, c.compression, c.samples);
    s.photometric = c.photometric;
    const std::string path = Write(s);
    const std::string peer = Libtiff_Rgba(path);
    ASSERT_FALSE(peer.empty()) << c.what;
    const Loaded r = Load(path);
    EXPECT_NE(r.line.find("pix_type=194 "), std::string::npos) << c.what << ": " << r.line;
    EXPECT_EQ(r.pixels, peer) << c.what;
  }
  // 16-bit inks, which the library's RGBA interface refuses, as it converts
  // 8-bit ones: red = (1 - C)(1 - K) at 16 bits, then rounded to 8.
  for (bool tiled : {false, true}) {
    Libtiff_Spec s = Ramp_Spec(19, 17, 16, tiled ? COMPRESSION_PACKBITS : COMPRESSION_NONE, 4);
    s.photometric = PHOTOMETRIC_SEPARATED;
    s.tile = tiled ? 16 : 0;
    std::string expected;
    for (size_t k = 0; k < s.values.size(); k += 4) {
      auto level = [&](uint32_t ink) {
        const auto v16 = static_cast<uint32_t>(std::lround((65535.0 - ink) * (65535.0 - s.values[k + 3]) / 65535.0));
        return static_cast<char>((v16 * 255 + 32767) / 65535);
      };
      expected += {level(s.values[k]), level(s.values[k + 1]), level(s.values[k + 2]), '\xFF'};
    }
    const std::string path = Write(s);
    EXPECT_EQ(Load(path).pixels, expected) << (tiled ? "tiled" : "strips");
    // ImageMagick converts the same way (at 16 bits).
    if (!tiled && fixtures::Peer_Found("convert")) {
      const std::string rgb = dir_ / "im.rgb";
      ASSERT_TRUE(fixtures::Run_Peer({"convert", path, "-depth", "16", "rgb:" + rgb}));
      std::string im;
      if (FILE* f = fopen(rgb.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) im.append(buffer, n);
        fclose(f);
      }
      ASSERT_EQ(im.size(), size_t{19} * 17 * 6);
      for (size_t p = 0; p < size_t{19} * 17; ++p)
        for (int c = 0; c < 3; ++c) {
          uint16_t v;
          memcpy(&v, im.data() + 6 * p + 2 * c, 2);
          ASSERT_EQ(static_cast<uint8_t>(expected[4 * p + c]), (v * 255u + 32767) / 65535) << p << " " << c;
        }
    }
  }
}

// A compressed file of two pages written by the library: a 2 x 2 reduced
// copy (NewSubfileType 1) before the 4 x 4 picture, `samples` a pixel.
std::string Thumbnail_First(const std::string& path, uint16_t samples) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return "";
  std::string main_pixels;
  for (uint32_t side : {2u, 4u}) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, side == 2 ? FILETYPE_REDUCEDIMAGE : 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    for (uint32_t y = 0; y < side; ++y) {
      std::string row;
      for (uint32_t k = 0; k < side * samples; ++k) row += static_cast<char>(side * 50 + y * 16 + k);
      if (side == 4) main_pixels += row;
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return main_pixels;
}

// Before: the library-read kinds showed the first directory, the copy.
TEST_F(Tiff_Written, CompressedFilesShowTheirMainPageBeforeAReducedCopy) {
  for (uint16_t samples : {1, 3}) {
    const std::string path = dir_ / ("thumb" + std::to_string(samples) + ".tif");
    const std::string main_pixels = Thumbnail_First(path, samples);
    const Loaded r = Load(path);
    ASSERT_TRUE(r.ok) << Messages();
    EXPECT_NE(r.line.find(" x=4 y=4 "), std::string::npos) << r.line;
    if (samples == 1) {
      EXPECT_EQ(r.pixels, main_pixels);
    } else {
      std::string rgba;  // the picture kind gives red, green, blue and alpha
      for (size_t k = 0; k < main_pixels.size(); k += 3) rgba += main_pixels.substr(k, 3) + '\xFF';
      EXPECT_EQ(r.pixels, rgba);
    }
  }
}

// A PackBits picture declaring 8192 x 8192 whose 8192 strips hold two bytes
// each (128 of the 8192 pixels of a row), in a file padded with other
// bytes: before, the raster read took 15 s and 330 MB making the image of
// them, and the colour one, read by the picture reader, 8 s and 272 MB. The
// strips' bytes, not the file's, are held to the size rule.
TEST_F(Tiff_Written, CompressedStripsAreHeldToTheImageTheyDeclare) {
  for (uint16_t samples : {1, 3}) {
    SCOPED_TRACE(samples);
    Log().clear();
    const std::string path = dir_ / ("packbits" + std::to_string(samples) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8192);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8192);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, std::string(40000, 'x').c_str());
    char run[2] = {static_cast<char>(0x81), 0};
    for (uint32_t s = 0; s < 8192; ++s) ASSERT_EQ(TIFFWriteRawStrip(tif, s, run, 2), 2);
    TIFFClose(tif);
    EXPECT_FALSE(Load(path).ok);
    // The picture reader makes four bytes a pixel.
    EXPECT_EQ(Count(samples == 1 ? "ERROR: Image of 8192x8192 pixels x 1 (64.00 Mb) is more than 16.00 Kb of data can hold!"
                                 : "ERROR: Image of 8192x8192 pixels x 1 (256.00 Mb) is more than 16.00 Kb of data can hold!"),
              1)
        << Messages();
  }
}

}  // namespace
