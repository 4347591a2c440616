// Large TIFF pages read as the viewer reads them: a grey picture stored in
// one strip, decoded once into the record's pixels.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "fixtures/address_limit.h"
#include "fixtures/temp_dir.h"

namespace {

// The side of the one-strip picture (64 MiB of pixels), and the grey level
// of its pixel (x, y).
constexpr uint32_t kSide = 8192;
uint8_t Strip_Level(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x >> 6) + 3 * (y >> 6)); }

// An 8-bit grey picture of side x side pixels in one deflate strip.
bool Write_One_Strip(const std::string& path, uint32_t side) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
  std::vector<uint8_t> row(side);
  bool ok = true;
  for (uint32_t y = 0; y < side && ok; ++y) {
    for (uint32_t x = 0; x < side; ++x) row[x] = Strip_Level(x, y);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// The strip was decoded whole into a buffer of the picture's size, then
// copied into the record's pixels: twice the picture at once. Read in a
// process whose address space has room for 1.2 times the picture, the
// picture loads with its levels.
TEST(Tiff_Large_Pages, OneStripPictureIsHeldOnce) {
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#else
  Temp_Dir dir;
  const std::string path = dir / "one_strip.tif";
  ASSERT_TRUE(Write_One_Strip(path, kSide));
  auto limited_load = [&] {
    constexpr rlim_t kPixels = rlim_t{kSide} * kSide;
    if (!fixtures::Limit_Address_Space(kPixels + kPixels / 5)) _exit(2);
    bool levels = false;
    Probe_Visit visit = [](void* context, const Image_Header* ima, int index) {
      if (index != 0 || !ima->data || ima->x != kSide || ima->y != kSide || ima->g2.pix_store != 8) return;
      for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
          if (ima->data[static_cast<size_t>(y) * kSide + x] != Strip_Level(x, y)) return;
      *static_cast<bool*>(context) = true;
    };
    const bool loaded = Probe_File(path.c_str(), 0, nullptr, nullptr, false, visit, &levels);
    _exit(loaded && levels ? 0 : loaded ? 3 : 1);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(limited_load(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
