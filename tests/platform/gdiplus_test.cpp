#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <jpeglib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/picture_fixtures.h"
#include "platform/gdiplus.h"
#include "platform/win_text.h"

namespace {

using fixtures::Bytes;
using Gdiplus::ARGB;

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/brantholme-picture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    Gdiplus::GdiplusShutdown(token_);
    std::filesystem::remove_all(folder_);
  }

  std::string Save(const std::string& name, const Bytes& bytes) {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  // Opens `path` through the UTF-16 name, as the picture reader does.
  static GpStatus Open(const std::string& path, GpBitmap** bitmap) {
    std::u16string wide = platform::Utf8ToUtf16(path);
    return GdipCreateBitmapFromFile(reinterpret_cast<const WCHAR*>(wide.c_str()), bitmap);
  }

  // Every pixel through GdipBitmapGetPixel, rows top first.
  static std::vector<ARGB> Pixels(GpBitmap* bitmap) {
    UINT width = 0, height = 0;
    GdipGetImageWidth(bitmap, &width);
    GdipGetImageHeight(bitmap, &height);
    std::vector<ARGB> out;
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x) {
        ARGB c = 0xDEADBEEF;
        EXPECT_EQ(GdipBitmapGetPixel(bitmap, static_cast<INT>(x), static_cast<INT>(y), &c), Gdiplus::Ok);
        out.push_back(c);
      }
    return out;
  }

  std::vector<ARGB> Decode(const std::string& name, const Bytes& bytes, UINT width, UINT height) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Open(Save(name, bytes), &bitmap), Gdiplus::Ok) << name;
    if (!bitmap) return {};
    UINT w = 0, h = 0;
    EXPECT_EQ(GdipGetImageWidth(bitmap, &w), Gdiplus::Ok);
    EXPECT_EQ(GdipGetImageHeight(bitmap, &h), Gdiplus::Ok);
    EXPECT_EQ(w, width) << name;
    EXPECT_EQ(h, height) << name;
    std::vector<ARGB> pixels = Pixels(bitmap);
    GdipDisposeImage(bitmap);
    return pixels;
  }

  std::string folder_;
  ULONG_PTR token_ = 0;
};

TEST_F(PictureTest, PngKeepsItsAlpha) {
  // 3 x 2: opaque red, half-transparent green, fully transparent blue; grey ramp.
  Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  std::vector<ARGB> want = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0x280A141E, 0x50323C46, 0x785A646E};
  EXPECT_EQ(Decode("alpha.png", fixtures::WritePng(3, 2, rgba), 3, 2), want);
}

TEST_F(PictureTest, GifTransparentIndexGivesAlphaZero) {
  const int width = 3, height = 11;  // enough rows for every interlace pass
  Bytes palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  Bytes indices(width * height);
  std::vector<ARGB> want;
  const ARGB colours[4] = {0x00000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};  // index 0 transparent (black)
  for (int i = 0; i < width * height; ++i) {
    indices[i] = static_cast<uint8_t>((i + i / width) % 4);
    want.push_back(colours[indices[i]]);
  }
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace ? "interlaced" : "progressive");
    Bytes gif = fixtures::WriteGif(width, height, palette, indices, 0, interlace);
    EXPECT_EQ(Decode("t.gif", gif, width, height), want);
  }
  // Without a transparent index every pixel is opaque.
  std::vector<ARGB> opaque = want;
  for (ARGB& c : opaque) c |= 0xFF000000;
  EXPECT_EQ(Decode("o.gif", fixtures::WriteGif(width, height, palette, indices, -1, false), width, height), opaque);
}

// Packs 1/4/8-bit indices of one row into bytes, most significant first.
Bytes PackIndices(const std::vector<int>& indices, int bits) {
  Bytes out((indices.size() * bits + 7) / 8, 0);
  for (size_t i = 0; i < indices.size(); ++i)
    out[i * bits / 8] |= static_cast<uint8_t>(indices[i] << (8 - bits - (i * bits) % 8));
  return out;
}

TEST_F(PictureTest, BmpKindsGiveArgb) {
  // 5 x 2 pictures, stored bottom row first unless the height is negative.
  const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
  const std::vector<int> top = {1, 2, 3, 4, 0}, bottom = {0, 0, 1, 1, 0};
  auto from_palette = [&](const std::vector<int>& row) {
    std::vector<ARGB> out;
    for (int i : row) out.push_back(0xFF000000 | palette[i]);
    return out;
  };
  std::vector<ARGB> want_palette = from_palette(top);
  for (ARGB c : from_palette(bottom)) want_palette.push_back(c);

  struct Case {
    const char* name;
    fixtures::BmpSpec spec;
    std::vector<ARGB> want;
  };
  std::vector<Case> cases;

  {  // 1 bit: two colours
    fixtures::BmpSpec s{5, 2, 1, 0, 40, {0x102030, 0xF0E0D0}, {}, {}};
    Bytes rows = PackIndices({0, 1, 0, 1, 1}, 1);
    Bytes top_row = PackIndices({1, 1, 0, 0, 1}, 1);
    rows.insert(rows.end(), top_row.begin(), top_row.end());
    s.rows = fixtures::PadRows(rows, 1, 2);
    cases.push_back({"1-bit", s,
                     {0xFFF0E0D0, 0xFFF0E0D0, 0xFF102030, 0xFF102030, 0xFFF0E0D0, 0xFF102030, 0xFFF0E0D0,
                      0xFF102030, 0xFFF0E0D0, 0xFFF0E0D0}});
  }
  {  // 4 and 8 bits through the same palette
    for (int bits : {4, 8}) {
      fixtures::BmpSpec s{5, 2, static_cast<uint16_t>(bits), 0, 40, palette, {}, {}};
      Bytes rows = PackIndices(bottom, bits), t = PackIndices(top, bits);
      rows.insert(rows.end(), t.begin(), t.end());
      s.rows = fixtures::PadRows(rows, static_cast<int>(t.size()), 2);
      cases.push_back({bits == 4 ? "4-bit" : "8-bit", s, want_palette});
    }
  }
  {  // 8 bits, rows top first
    fixtures::BmpSpec s{5, -2, 8, 0, 40, palette, {}, {}};
    Bytes rows = PackIndices(top, 8), b = PackIndices(bottom, 8);
    rows.insert(rows.end(), b.begin(), b.end());
    s.rows = fixtures::PadRows(rows, 5, 2);
    cases.push_back({"8-bit top-down", s, want_palette});
  }
  {  // 8 bits run-length coded
    fixtures::BmpSpec s{5, 2, 8, 1, 40, palette, {}, {}};
    // Bottom row: run of 2 x index 0, literal (1, 1, 0); end of line.
    // Top row: literal (1, 2, 3), run of 1 x 4, run of 1 x 0; end of picture.
    s.rows = {2, 0, 0, 3, 1, 1, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0, 1, 4, 1, 0, 0, 1};
    cases.push_back({"8-bit RLE", s, want_palette});
  }
  {  // 4 bits run-length coded
    fixtures::BmpSpec s{5, 2, 4, 2, 40, palette, {}, {}};
    // Bottom row: run of 2 x (0, 0), run of 2 x (1, 1), run of 1 x 0; end of
    // line. Top row: literal (1, 2, 3, 4), run of 1 x 0; end of picture.
    s.rows = {2, 0x00, 2, 0x11, 1, 0x00, 0, 0, 0, 4, 0x12, 0x34, 1, 0x00, 0, 1};
    cases.push_back({"4-bit RLE", s, want_palette});
  }
  {  // 24 bits, blue-green-red
    fixtures::BmpSpec s{2, 2, 24, 0, 40, {}, {}, {}};
    s.rows = fixtures::PadRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 2);
    cases.push_back({"24-bit", s, {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}});
  }
  {  // 32 bits plain: the fourth byte is not alpha
    fixtures::BmpSpec s{2, 1, 32, 0, 40, {}, {}, {10, 20, 30, 0, 40, 50, 60, 7}};
    cases.push_back({"32-bit", s, {0xFF1E140A, 0xFF3C3228}});
  }
  {  // 32 bits with an alpha mask in a 124-byte header
    fixtures::BmpSpec s{2, 1, 32, 3, 124, {}, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                        {10, 20, 30, 0, 40, 50, 60, 128}};
    cases.push_back({"32-bit alpha", s, {0x001E140A, 0x803C3228}});
  }
  {  // 16 bits 5-6-5 through masks after a 40-byte header
    fixtures::BmpSpec s{2, 1, 16, 3, 40, {}, {0xF800, 0x07E0, 0x001F}, {}};
    s.rows = {0x00, 0xF8, 0x1F, 0x00};  // pure red, pure blue
    cases.push_back({"16-bit 565", s, {0xFFFF0000, 0xFF0000FF}});
  }
  {  // 16 bits default 5-5-5
    fixtures::BmpSpec s{2, 1, 16, 0, 40, {}, {}, {0xE0, 0x03, 0x00, 0x7C}};
    cases.push_back({"16-bit 555", s, {0xFF00FF00, 0xFFFF0000}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UINT width = static_cast<UINT>(c.spec.width), height = static_cast<UINT>(std::abs(c.spec.height));
    EXPECT_EQ(Decode("p.bmp", fixtures::WriteBmp(c.spec), width, height), c.want);
  }
}

// Bit-field pictures of any channel widths: each channel taken from its mask
// and scaled to the full 8 bits (v x 255 / (2^width - 1), rounded), so that
// a channel's largest value is 255 whatever its width. ImageMagick shifts a
// channel narrower than 8 bits instead (a 1-bit channel's 1 reads 128, a
// 4-bit alpha of 15 reads 240, not opaque): these values are not its.
TEST_F(PictureTest, BmpBitFieldsOfAnyWidths) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t compression, header_size;
    std::vector<uint32_t> masks;  // red, green, blue[, alpha]
  };
  const Case cases[] = {
      {"16-bit 2-3-1", 16, 3, 40, {0x0030, 0x000E, 0x0001}},
      {"16-bit 4-4-4-4 in a 124-byte header", 16, 3, 124, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"16-bit 3-10-3", 16, 3, 56, {0xE000, 0x1FF8, 0x0007, 0}},
      {"16-bit 1-9-2-4 after a 40-byte header", 16, 6, 40, {0x8000, 0x7FC0, 0x0030, 0x000F}},
      {"32-bit 10-10-10-2", 32, 3, 108, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
      {"32-bit 7-18-7", 32, 3, 40, {0xFE000000, 0x01FFFF80, 0x0000007F}},
  };
  auto level = [](uint32_t pixel, uint32_t mask, unsigned absent) -> uint32_t {
    if (!mask) return absent;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint64_t max = mask >> shift, v = (pixel & mask) >> shift;
    return static_cast<uint32_t>((v * 255 + max / 2) / max);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::BmpSpec s{7, 1, c.bits, c.compression, c.header_size, {}, c.masks, {}};
    std::vector<ARGB> want;
    for (uint32_t k = 0; k < 7; ++k) {
      // Every bit set, then none, then mixtures.
      const uint32_t pixel = k == 0 ? 0xFFFFFFFF : k == 1 ? 0 : (k * 2654435761u) >> (c.bits == 16 ? 16 : 0);
      for (int b = 0; b < c.bits / 8; ++b) s.rows.push_back(static_cast<uint8_t>(pixel >> (8 * b)));
      const uint32_t stored = c.bits == 16 ? pixel & 0xFFFF : pixel;
      want.push_back(level(stored, c.masks.size() > 3 ? c.masks[3] : 0, 255) << 24 | level(stored, c.masks[0], 0) << 16 |
                     level(stored, c.masks[1], 0) << 8 | level(stored, c.masks[2], 0));
    }
    s.rows = fixtures::PadRows(s.rows, 7 * c.bits / 8, 1);
    EXPECT_EQ(want[0], 0xFFFFFFFFu);  // every channel at its largest: opaque white
    EXPECT_EQ(Decode("f.bmp", fixtures::WriteBmp(s), 7, 1), want);
  }
}

TEST_F(PictureTest, CompressedColourTiffReads) {
  const int width = 7, height = 5;
  Bytes rgb(width * height * 3);
  std::vector<ARGB> want;
  for (int i = 0; i < width * height; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(i * 7), rgb[3 * i + 1] = static_cast<uint8_t>(255 - i), rgb[3 * i + 2] = 42;
    want.push_back(0xFF000000 | (rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | 42);
  }
  for (int compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
    SCOPED_TRACE(compression);
    EXPECT_EQ(Decode("c.tif", fixtures::WriteTiff(folder_, width, height, rgb, compression), width, height), want);
  }
}

// Reference decode of a JPEG with libjpeg-turbo itself: RGB rows.
Bytes ReferenceJpeg(const Bytes& jpeg, JDIMENSION* width, JDIMENSION* height) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = info.output_width, *height = info.output_height;
  Bytes out(static_cast<size_t>(info.output_width) * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

TEST_F(PictureTest, JpegFromMemoryStreamLocksAsArgbRows) {
  const int width = 19, height = 13;  // not multiples of the block size
  for (int components : {3, 1}) {
    SCOPED_TRACE(components);
    Bytes samples(width * height * components);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    Bytes jpeg = fixtures::WriteJpeg(width, height, components, samples, 75);
    JDIMENSION rw = 0, rh = 0;
    Bytes reference = ReferenceJpeg(jpeg, &rw, &rh);

    IStream* stream = SHCreateMemStream(jpeg.data(), static_cast<UINT>(jpeg.size()));
    ASSERT_NE(stream, nullptr);
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromStreamICM(stream, &bitmap), Gdiplus::Ok);
    stream->Release();  // the bitmap does not need the stream any more

    Gdiplus::BitmapData locked{};
    ASSERT_EQ(GdipBitmapLockBits(bitmap, nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &locked),
              Gdiplus::Ok);
    ASSERT_EQ(locked.Width, rw);
    ASSERT_EQ(locked.Height, rh);
    EXPECT_EQ(locked.PixelFormat, Gdiplus::PixelFormat32bppARGB);
    size_t mismatches = 0;
    for (UINT y = 0; y < locked.Height; ++y) {
      const BYTE* row = static_cast<const BYTE*>(locked.Scan0) + static_cast<ptrdiff_t>(y) * std::abs(locked.Stride);
      for (UINT x = 0; x < locked.Width; ++x) {
        const BYTE* want = reference.data() + (static_cast<size_t>(y) * rw + x) * 3;
        // Memory order of 32bpp ARGB: blue, green, red, alpha.
        if (row[4 * x + 2] != want[0] || row[4 * x + 1] != want[1] || row[4 * x] != want[2] || row[4 * x + 3] != 255)
          ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0u);
    // One lock at a time; unlocking twice is refused.
    Gdiplus::BitmapData again{};
    EXPECT_EQ(GdipBitmapLockBits(bitmap, nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &again),
              Gdiplus::WrongState);
    EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &locked), Gdiplus::Ok);
    EXPECT_EQ(GdipBitmapUnlockBits(bitmap, &locked), Gdiplus::WrongState);
    EXPECT_EQ(GdipDisposeImage(bitmap), Gdiplus::Ok);
  }
}

TEST_F(PictureTest, LockedRectangleStartsAtItsCorner) {
  Bytes rgba(4 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i);
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(Open(Save("r.png", fixtures::WritePng(4, 3, rgba)), &bitmap), Gdiplus::Ok);
  GpRect area{1, 1, 2, 2};
  Gdiplus::BitmapData locked{};
  ASSERT_EQ(GdipBitmapLockBits(bitmap, &area, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &locked),
            Gdiplus::Ok);
  auto at = [&](int x, int y) {
    return static_cast<const ARGB*>(locked.Scan0)[y * locked.Stride / 4 + x];
  };
  const BYTE* p = &rgba[(1 * 4 + 1) * 4];  // pixel (1, 1)
  EXPECT_EQ(at(0, 0), (ARGB(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
  p = &rgba[(2 * 4 + 2) * 4];  // pixel (2, 2)
  EXPECT_EQ(at(1, 1), (ARGB(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
  GdipBitmapUnlockBits(bitmap, &locked);
  GpRect outside{3, 0, 2, 1};
  EXPECT_EQ(GdipBitmapLockBits(bitmap, &outside, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &locked),
            Gdiplus::InvalidParameter);
  ARGB c;
  EXPECT_EQ(GdipBitmapGetPixel(bitmap, 4, 0, &c), Gdiplus::InvalidParameter);
  EXPECT_EQ(GdipBitmapGetPixel(bitmap, 0, -1, &c), Gdiplus::InvalidParameter);
  GdipDisposeImage(bitmap);
}

TEST_F(PictureTest, UndecodableFilesGiveNoBitmapAndSizeZero) {
  Bytes png = fixtures::WritePng(4, 4, Bytes(64, 200));
  Bytes truncated_png(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
  fixtures::BmpSpec short_rows{4, 4, 24, 0, 40, {}, {}, Bytes(20, 0)};  // needs 48 bytes of rows
  fixtures::BmpSpec bad_bits{4, 4, 7, 0, 40, {}, {}, Bytes(64, 0)};
  Bytes gif_without_image = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
      {"empty", Bytes{}},
      {"truncated png", truncated_png},
      {"bmp rows missing", fixtures::WriteBmp(short_rows)},
      {"bmp 7 bits", fixtures::WriteBmp(bad_bits)},
      {"gif without image", gif_without_image},
      {"jpeg header only", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(1);
    EXPECT_NE(Open(Save("bad", c.bytes), &bitmap), Gdiplus::Ok);
    EXPECT_EQ(bitmap, nullptr);
    UINT width = 99, height = 99;
    EXPECT_NE(GdipGetImageWidth(bitmap, &width), Gdiplus::Ok);
    EXPECT_NE(GdipGetImageHeight(bitmap, &height), Gdiplus::Ok);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
  }
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(Open(folder_ + "/missing.png", &bitmap), Gdiplus::FileNotFound);
  EXPECT_EQ(Open(folder_, &bitmap), Gdiplus::AccessDenied);  // a folder is no picture
}

TEST_F(PictureTest, OversizedClaimsAreRefusedBeforeAllocation) {
  for (const char* format : {"png", "gif", "jpeg", "tiff", "bmp"}) {
    SCOPED_TRACE(format);
    Bytes bytes = fixtures::WriteOversizedClaim(format, 60000, 60000);
    ASSERT_FALSE(bytes.empty());
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Open(Save("huge", bytes), &bitmap), Gdiplus::ValueOverflow);
    EXPECT_EQ(bitmap, nullptr);
  }
}

// Within the pixel limit, but more than the picture's few bytes can hold
// under the size rule: refused before the canvas (1 GB) is made. A picture of
// more than 16 MiB of pixels whose bytes hold it still decodes.
TEST_F(PictureTest, ClaimsBeyondWhatTheBytesHoldAreRefused) {
  for (const char* format : {"png", "gif", "tiff"}) {
    SCOPED_TRACE(format);
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(Open(Save("claim", fixtures::WriteOversizedClaim(format, 16384, 16384)), &bitmap),
              Gdiplus::ValueOverflow);
    EXPECT_EQ(bitmap, nullptr);
  }
  const int side = 2100;  // 17.6 MB of pixels
  Bytes rgba(static_cast<size_t>(side) * side * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 4) % 251);
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(Open(Save("large.png", fixtures::WritePng(side, side, rgba)), &bitmap), Gdiplus::Ok);
  ARGB last = 0;
  EXPECT_EQ(GdipBitmapGetPixel(bitmap, side - 1, side - 1, &last), Gdiplus::Ok);
  const size_t at = (static_cast<size_t>(side) * side - 1) * 4;
  EXPECT_EQ(last, 0xFF000000u | (uint32_t{rgba[at]} << 16) | (uint32_t{rgba[at + 1]} << 8) | rgba[at + 2]);
  GdipDisposeImage(bitmap);
}

// A value of this process's /proc/self/status, in KiB; -1 when absent.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// One picture file opened in a child process: the status, the refusal, and
// how far the child's address space grew past what it held when it started.
struct ChildOpen {
  int ended = -1;  // the child's wait status
  int status = -1;
  uint64_t width = 0, height = 0;
  long growth_kb = -1;
  std::string reason;
};

ChildOpen OpenInChild(const std::string& path) {
  ChildOpen result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Only a hang reaches it: a child opens its picture within milliseconds.
    alarm(60);
    const long start = StatusKb("VmSize:");
    std::u16string wide = platform::Utf8ToUtf16(path);
    GpBitmap* bitmap = nullptr;
    const GpStatus status = GdipCreateBitmapFromFile(reinterpret_cast<const WCHAR*>(wide.c_str()), &bitmap);
    if (bitmap) GdipDisposeImage(bitmap);
    const platform::PictureRefusal& refusal = platform::LastPictureRefusal();
    const std::string line = std::to_string(status) + " " + std::to_string(refusal.width) + " " +
                             std::to_string(refusal.height) + " " + std::to_string(StatusKb("VmPeak:") - start) +
                             " " + refusal.reason;
    if (write(fds[1], line.data(), line.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  if (pid > 0) waitpid(pid, &result.ended, 0);
  std::istringstream in(text);
  in >> result.status >> result.width >> result.height >> result.growth_kb;
  in.get();
  std::getline(in, result.reason);
  return result;
}

// Pictures whose declared sizes their files cannot back: a chunk of 1 GiB in
// a PNG of a few dozen bytes (each kind libpng holds whole, in front of IDAT
// and behind it), run-length BMPs, and the claimed sides of every format. Each
// is refused, saying why, before anything is allocated for what it declares.
TEST_F(PictureTest, RefusedPicturesAllocateNothingForWhatTheyDeclare) {
  struct Case {
    std::string name;
    Bytes bytes;
    GpStatus status;
    uint64_t width, height;  // the claim the size rule refused, or 0
    std::string reason;
  };
  std::vector<Case> cases;
  const Bytes png = fixtures::WritePng(1, 1, {1, 2, 3, 255});
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "sCAL", "pCAL", "eXIf"}) {
    for (bool after_idat : {false, true}) {
      // eXIf is read only behind a byte-order mark.
      const Bytes data = std::string(type) == "eXIf" ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}
                                                     : Bytes{'k', 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i',
                                                             'j', 'k', 'l', 'm', 'n'};
      const Bytes bytes = fixtures::PngWithChunk(png, type, data, after_idat, 0x3FFFFFFF);
      const size_t at = bytes.size() - data.size() - 8;
      cases.push_back({std::string(type) + (after_idat ? " after IDAT" : " before IDAT"), bytes,
                       Gdiplus::InvalidParameter, 0, 0,
                       std::string("chunk ") + type + " at byte " + std::to_string(at) +
                           " declares 1073741823 bytes, more than the 16 left in the file"});
    }
  }
  // One end-of-picture code for 16384 x 16384 pixels (1 GiB of ARGB).
  cases.push_back({"RLE8 bmp", fixtures::WriteBmp({16384, 16384, 8, 1, 40, {0, 0xFFFFFF}, {}, {0, 1}}),
                   Gdiplus::ValueOverflow, 16384, 16384, ""});
  cases.push_back({"RLE4 bmp", fixtures::WriteBmp({16384, 16384, 4, 2, 40, {0, 0xFFFFFF}, {}, {0, 1}}),
                   Gdiplus::ValueOverflow, 16384, 16384, ""});
  for (const char* format : {"png", "gif", "jpeg", "tiff"})
    cases.push_back({format, fixtures::WriteOversizedClaim(format, 16384, 16384), Gdiplus::ValueOverflow, 16384, 16384,
                     ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOpen open = OpenInChild(Save("declared", c.bytes));
    ASSERT_TRUE(WIFEXITED(open.ended) && WEXITSTATUS(open.ended) == 0)
        << (WIFSIGNALED(open.ended) && WTERMSIG(open.ended) == SIGALRM ? "the child hung: its alarm ended it"
                                                                       : "the child failed")
        << " (wait status " << open.ended << ")";
    EXPECT_EQ(open.status, c.status);
    EXPECT_EQ(open.width, c.width);
    EXPECT_EQ(open.height, c.height);
    EXPECT_EQ(open.reason, c.reason);
    EXPECT_GE(open.growth_kb, 0);
    EXPECT_LT(open.growth_kb, 64 * 1024);
  }
}

// Chunks larger than libpng's own limit on a chunk (8 MB), which the file
// holds whole, still load, in front of IDAT and behind it.
TEST_F(PictureTest, LargeChunksHeldByTheFileStillLoad) {
  const Bytes png = fixtures::WritePng(2, 1, {1, 2, 3, 255, 4, 5, 6, 128});
  const size_t large = 8'100'000;  // past libpng's limit of 8,000,000
  Bytes text(large, 'a');
  std::memcpy(text.data(), "Comment", 8);
  Bytes international(large, 'b');
  std::memcpy(international.data(), "Comment\0\0\0en\0", 14);
  Bytes exif(large, 0);
  std::memcpy(exif.data(), "MM\0*", 4);
  struct Case {
    const char* type;
    const Bytes& data;
    bool after_idat;
  } cases[] = {{"tEXt", text, false}, {"iTXt", international, true}, {"eXIf", exif, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Decode("large.png", fixtures::PngWithChunk(png, c.type, c.data, c.after_idat), 2, 1),
              (std::vector<ARGB>{0xFF010203, 0x80040506}));
  }
}

TEST_F(PictureTest, LongAndNonUtf8PathsOpen) {
  // A path of more than 255 characters, and a name holding a byte that is not
  // UTF-8 (Latin-1 e-acute).
  std::string deep = folder_ + "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
  std::filesystem::create_directories(deep);
  Bytes png = fixtures::WritePng(2, 1, {1, 2, 3, 255, 4, 5, 6, 255});
  for (const std::string& path : {deep + "/picture.png", folder_ + "/caf\xE9.png"}) {
    ASSERT_GT(path.size(), 0u);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    GpBitmap* bitmap = nullptr;
    ASSERT_EQ(Open(path, &bitmap), Gdiplus::Ok) << path;
    EXPECT_EQ(Pixels(bitmap), (std::vector<ARGB>{0xFF010203, 0xFF040506}));
    GdipDisposeImage(bitmap);
  }
  EXPECT_GT(deep.size() + 12, 255u);
  // The runtime's wide characters (code points) open the same file.
  std::wstring wide(deep.begin(), deep.end());
  wide += L"/picture.png";
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromFile(wide.c_str(), &bitmap), Gdiplus::Ok);
  GdipDisposeImage(bitmap);
}

TEST(PictureService, StartupVersionAndNesting) {
  Bytes png = fixtures::WritePng(1, 1, {9, 9, 9, 255});
  IStream* stream = SHCreateMemStream(png.data(), static_cast<UINT>(png.size()));
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromStreamICM(stream, &bitmap), Gdiplus::GdiplusNotInitialized);

  Gdiplus::GdiplusStartupInput wrong;
  wrong.GdiplusVersion = 2;
  ULONG_PTR token = 0, inner = 0;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &wrong, nullptr), Gdiplus::UnsupportedGdiplusVersion);

  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  ASSERT_EQ(Gdiplus::GdiplusStartup(&inner, &input, nullptr), Gdiplus::Ok);
  Gdiplus::GdiplusShutdown(inner);  // the outer start-up still holds the service
  EXPECT_EQ(GdipCreateBitmapFromStreamICM(stream, &bitmap), Gdiplus::Ok);
  GdipDisposeImage(bitmap);
  Gdiplus::GdiplusShutdown(token);
  EXPECT_EQ(GdipCreateBitmapFromStreamICM(stream, &bitmap), Gdiplus::GdiplusNotInitialized);
  stream->Release();

  void* holder = GdipAlloc(24);
  EXPECT_NE(holder, nullptr);
  GdipFree(holder);
}

TEST(WideText, MultiByteToWideChar) {
  // Size query, then conversion, of a text with its NUL.
  const char* text = "Conf\xC3\xA9rm";  // e-acute in UTF-8
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 8);
  WCHAR wide[8];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 8), 8);
  EXPECT_EQ(std::u16string(wide), u"Conf\u00E9rm");
  // A buffer one short fails; a counted text carries no NUL.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 7), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 2, wide, 8), 2);
  // Bytes that are not UTF-8 survive the round trip, unless refused.
  const char* latin = "caf\xE9";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, latin, -1, wide, 8), 0);
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, latin, -1, wide, 8), 5);
  EXPECT_EQ(platform::Utf16ToUtf8(wide), latin);
  // Characters beyond the basic plane take two UTF-16 units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 8), 2);
  EXPECT_EQ(platform::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, wide, 8), 0);
}

}  // namespace
