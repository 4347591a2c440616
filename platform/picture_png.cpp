// PNG pictures through libpng's row reader. Samples keep the values the file
// stores: no gamma or colour-space change is made (a file's gAMA, cHRM, sRGB
// or iCCP chunk is not applied), 16-bit samples are brought to 8 bits by
// rounding (v * 255 / 65535), palette, grey and transparent-colour pictures
// are expanded to red, green, blue and alpha.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/picture_codecs.h"
#include "platform/size_rule.h"

namespace platform::picture {
namespace {

struct Source {
  const BYTE* data;
  size_t size;
  size_t position;
};

void ReadSource(png_structp png, png_bytep to, png_size_t wanted) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (wanted > source->size - source->position) png_error(png, "read past the end of the data");
  std::memcpy(to, source->data + source->position, wanted);
  source->position += wanted;
}

// Chunk layout: length (u32, big-endian, at most 2^31 - 1), type, data, CRC.
constexpr size_t kSignatureSize = 8;
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kChunkCrcSize = 4;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

uint32_t U32Big(const BYTE* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// A chunk type as the file spells it: four letters, else its hex value.
std::string ChunkName(const BYTE* type) {
  if (std::all_of(type, type + 4, [](BYTE c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
    return std::string(reinterpret_cast<const char*>(type), 4);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", U32Big(type));
  return hex;
}

// Walks the chunks from the signature to IEND over the whole data: every
// chunk's data and CRC must lie within it. libpng's own limit on a chunk's
// length is a benign error, which reading turns into a warning, and it then
// allocates (and for most ancillary chunks clears) the declared length, so a
// length beyond the data is refused here, before libpng sees it. A file that
// ends without IEND, or inside a chunk's header, is left to libpng.
bool ChunksWithinData(const BYTE* data, size_t size, std::string* reason) {
  size_t at = kSignatureSize;
  while (size - at >= kChunkHeaderSize) {
    const uint32_t length = U32Big(data + at);
    const BYTE* type = data + at + 4;
    const size_t left = size - at - kChunkHeaderSize;
    if (length > kMaxChunkLength || left < kChunkCrcSize || length > left - kChunkCrcSize) {
      *reason = "chunk " + ChunkName(type) + " at byte " + std::to_string(at) + " declares " +
                std::to_string(length) + " bytes, more than the " + std::to_string(left) + " left in the file";
      return false;
    }
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += kChunkHeaderSize + length + kChunkCrcSize;
  }
  return true;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// The two steps below keep no object with a destructor in the frame that
// png_longjmp returns to; each sets its own return point.

// Reads the header and sets the transformations to 8-bit RGBA rows. False when
// the picture is refused.
bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == 4 &&
         png_get_rowbytes(png, info) == static_cast<png_size_t>(*width) * 4;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

GpStatus Decode(png_structp png, png_infop info, const BYTE* data, size_t size, Output* out) {
  Source source{data, size, 0};
  png_set_read_fn(png, &source, ReadSource);
  // libpng's own limits under the size rule: no side longer than the file's
  // bytes can hold pixels for, and no decompressed text or profile beyond
  // what they can hold as coded data. Chunks themselves are held to the
  // file's bytes by ChunksWithinData.
  const int64_t coded = size_rule::Held(static_cast<int64_t>(size), true);
  const int64_t side = (size_rule::kFreeBytes + coded) / static_cast<int64_t>(sizeof(Gdiplus::ARGB));
  png_set_user_limits(png, static_cast<png_uint_32>(std::min<int64_t>(side, PNG_USER_WIDTH_MAX)),
                      static_cast<png_uint_32>(std::min<int64_t>(side, PNG_USER_HEIGHT_MAX)));
  png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(std::clamp<int64_t>(coded, 1, PNG_USER_CHUNK_MALLOC_MAX)));
  png_uint_32 width = 0, height = 0;
  if (!ReadHeader(png, info, &width, &height)) return Gdiplus::InvalidParameter;
  GpStatus status = CheckClaim(width, height, size, out);
  if (status == Gdiplus::Ok) status = Allocate(width, height, out);
  if (status != Gdiplus::Ok) return status;
  // The RGBA rows are read into the picture's own pixels, then each pixel is
  // turned to ARGB where it lies.
  std::vector<png_bytep> rows;
  try {
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    return Gdiplus::OutOfMemory;
  }
  BYTE* rgba = reinterpret_cast<BYTE*>(out->pixels.data());
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba + static_cast<size_t>(y) * width * 4;
  if (!ReadRows(png, info, rows.data())) return Gdiplus::InvalidParameter;
  for (Gdiplus::ARGB& pixel : out->pixels) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&pixel);
    pixel = MakeArgb(p[3], p[0], p[1], p[2]);
  }
  return Gdiplus::Ok;
}

}  // namespace

bool IsPng(const BYTE* data, size_t size) {
  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

GpStatus DecodePng(const BYTE* data, size_t size, Output* out) {
  if (!ChunksWithinData(data, size, &out->refusal.reason)) return Gdiplus::InvalidParameter;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return Gdiplus::OutOfMemory;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Gdiplus::OutOfMemory;
  }
  GpStatus status = Decode(png, info, data, size, out);
  png_destroy_read_struct(&png, &info, nullptr);
  return status;
}

}  // namespace platform::picture
