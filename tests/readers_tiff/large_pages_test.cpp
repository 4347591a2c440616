// Large TIFF pages read as the viewer reads them: a grey picture stored in
// one strip, decoded once into the record's pixels; a fax document of
// several bilevel pages far smaller than its pixels, read whole.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/readers/tiff/tiff.h"
#include "dicom/capture.h"
#include "fixtures/address_limit.h"
#include "fixtures/temp_dir.h"

namespace {

// The side of the one-strip picture (64 MiB of pixels), and the grey level
// of its pixel (x, y).
constexpr uint32_t kSide = 8192;
uint8_t Strip_Level(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x >> 6) + 3 * (y >> 6)); }

// The tags of a page of one sample a pixel, stored in one strip.
void Set_Page(TIFF* tif, uint32_t width, uint32_t height, uint16_t bits, uint16_t photometric, uint16_t compression) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
}

// An 8-bit grey picture of side x side pixels in one deflate strip.
[[maybe_unused]] bool Write_One_Strip(const std::string& path, uint32_t side) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  Set_Page(tif, side, side, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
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

class Tiff_Fax_Pages : public Message_Capture {
 protected:
  static std::string Said() {
    std::string all;
    for (const Captured_Message& m : Log()) all += Plain_Text(m.text) + "\n";
    return all;
  }
  Temp_Dir dir_;
};

// A document page of 400 dots an inch, mostly blank: a heading bar and a
// dashed rule whose places depend on the page.
void Fax_Row(int page, uint32_t y, std::vector<uint8_t>* row) {
  std::fill(row->begin(), row->end(), 0);
  auto mark = [&](uint32_t x) { (*row)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); };
  if (y >= 300 + 40u * page && y < 340 + 40u * page)
    for (uint32_t x = 400; x < 1400 + 200u * page; ++x) mark(x);
  if (y == 2000u + page)
    for (uint32_t x = 300; x < 3000; x += 16)
      for (uint32_t k = 0; k < 4; ++k) mark(x + k);
}

constexpr uint32_t kPageWidth = 3307, kPageHeight = 4677;

// A G4 document of `pages` such pages, a few hundred bytes each.
bool Write_Document(const std::string& path, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return false;
  std::vector<uint8_t> row((kPageWidth + 7) / 8);
  bool ok = true;
  for (int p = 0; p < pages && ok; ++p) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    Set_Page(tif, kPageWidth, kPageHeight, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
    for (uint32_t y = 0; y < kPageHeight && ok; ++y) {
      Fax_Row(p, y, &row);
      ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ok;
}

// Three pages of 3307 x 4677 in a few kilobytes (about a bit a blank row).
// Before, only the main page was read, and it was refused: its record and
// then its strips each took it from the free part of the file's budget
// ("Image of 3307x4677 pixels x 1 (14.75 Mb) is more than 943 bytes of data
// can hold after the 14.75 Mb of images of the same file!"), so the file
// showed nothing. Each page loads as the TIFF library decodes it.
TEST_F(Tiff_Fax_Pages, ABlankishDocumentLoadsEveryPage) {
  constexpr uint32_t kWidth = kPageWidth, kHeight = kPageHeight;
  constexpr int kPages = 3;
  const std::string path = dir_ / "document.tif";
  ASSERT_TRUE(Write_Document(path, kPages));
  ASSERT_LT(Temp_Dir::Read(path).size(), 4096u);

  // The pages as the library decodes them, as 8-bit levels (0 or 255).
  std::vector<std::string> expected;
  {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<uint32_t> raster(size_t{kWidth} * kHeight);
    do {
      ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 1));
      std::string page(raster.size(), '\0');
      for (size_t k = 0; k < raster.size(); ++k) page[k] = static_cast<char>(TIFFGetG(raster[k]));
      expected.push_back(std::move(page));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
  }
  ASSERT_EQ(expected.size(), size_t{kPages});
  EXPECT_NE(expected[0], expected[1]);

  std::vector<std::string> pages;
  Probe_Visit visit = [](void* context, const Image_Header* ima, int) {
    auto* out = static_cast<std::vector<std::string>*>(context);
    const size_t frame = static_cast<size_t>(ima->x) * ima->y;
    const bool bytes = ima->g2.pix_store == 8 && ima->g2.pix_plane <= 1;
    for (int64_t f = 0; ima->data && bytes && f < int64_t{ima->z} * ima->t; ++f)
      out->emplace_back(reinterpret_cast<const char*>(ima->data) + f * frame, frame);
  };
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &pages)) << Said();
  ASSERT_EQ(pages.size(), expected.size());
  for (size_t p = 0; p < pages.size(); ++p) EXPECT_TRUE(pages[p] == expected[p]) << "page " << p;
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0) << Said();
}

// The fax allowance is bounded: four such pages are more than a file of a
// few kilobytes may make, and the document is refused whole.
TEST_F(Tiff_Fax_Pages, MorePagesThanTheFaxAllowanceAreRefused) {
  const std::string path = dir_ / "document.tif";
  ASSERT_TRUE(Write_Document(path, 4));
  EXPECT_FALSE(Probe_File(path.c_str(), 0, nullptr));
  EXPECT_EQ(Count("ERROR: Image of 3307x4677 pixels x 4 (59.00 Mb) is more than "), 1) << Said();
}

// A document of many small pages: each page's directory was found again from
// the file's first one (3,000 pages took a minute); the pages are read in
// one walk, in order.
TEST_F(Tiff_Fax_Pages, ManyPagesAreReadInOneWalk) {
  constexpr int kPages = 3000;
  const std::string path = dir_ / "pages.tif";
  {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (int p = 0; p < kPages; ++p) {
      Set_Page(tif, 8, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4);
      uint8_t rows[2] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8)};
      ASSERT_GE(TIFFWriteScanline(tif, &rows[0], 0, 0), 0);
      ASSERT_GE(TIFFWriteScanline(tif, &rows[1], 1, 0), 0);
      ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
  }
  // Each page's 16 pixels (0 or 255) as the two bytes it was written from.
  std::vector<int> pages;
  Probe_Visit visit = [](void* context, const Image_Header* ima, int) {
    int value = 0;
    for (int k = 0; ima->data && k < 16; ++k) value = value << 1 | (ima->data[k] ? 1 : 0);
    static_cast<std::vector<int>*>(context)->push_back(value);
  };
  const uint64_t before = Tiff_Page_Directories_Read();
  ASSERT_TRUE(Probe_File(path.c_str(), 0, nullptr, nullptr, false, visit, &pages)) << Said();
  // Each page's directory read a few times (found, its size claimed, its
  // samples read), not found again from the first for each (9 million).
  EXPECT_LE(Tiff_Page_Directories_Read() - before, 8u * kPages);
  ASSERT_EQ(pages.size(), size_t{kPages});
  for (int p = 0; p < kPages; ++p) ASSERT_EQ(pages[static_cast<size_t>(p)], (p & 0xFF) << 8 | p >> 8) << "page " << p;
}

}  // namespace
