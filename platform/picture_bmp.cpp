// BMP pictures: the core (12-byte) and the 40- to 124-byte info headers;
// 1-, 4- and 8-bit palette pictures, plain or run-length coded (8 and 4 bits);
// 16- and 32-bit pictures with default or given channel masks; 24-bit
// pictures. 32-bit pictures are opaque unless an alpha mask is given.
// Every offset and size is checked against the buffer before use.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/picture_codecs.h"

namespace platform::picture {
namespace {

// File header
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kOffPixelOffset = 10;  // u32
// Info header, from its start
constexpr size_t kOffHeaderSize = 0;    // u32
constexpr size_t kOffCoreWidth = 4;     // u16 (core header)
constexpr size_t kOffCoreHeight = 6;    // u16
constexpr size_t kOffCoreBitCount = 10; // u16
constexpr size_t kOffWidth = 4;         // s32
constexpr size_t kOffHeight = 8;        // s32, negative: rows top first
constexpr size_t kOffBitCount = 14;     // u16
constexpr size_t kOffCompression = 16;  // u32
constexpr size_t kOffColorsUsed = 32;   // u32
constexpr size_t kOffMasks = 40;        // u32 red, green, blue (52+ bytes), alpha (56+ bytes)

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

uint32_t U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    max = mask >> shift;
  }
  unsigned Value(uint32_t pixel, unsigned absent) const {
    if (!mask) return absent;
    return static_cast<unsigned>((static_cast<uint64_t>((pixel & mask) >> shift) * 255 + max / 2) / max);
  }
};

struct Picture {
  const BYTE* data;
  size_t size;
  uint64_t width, height;
  bool top_down;
  unsigned bits;
  uint32_t compression;
  std::vector<Gdiplus::ARGB> palette;
  Channel red{}, green{}, blue{}, alpha{};
  size_t pixel_offset;
};

size_t RowOf(const Picture& p, uint64_t stored_row) {
  return static_cast<size_t>(p.top_down ? stored_row : p.height - 1 - stored_row);
}

Gdiplus::ARGB PaletteColour(const Picture& p, unsigned index) {
  return index < p.palette.size() ? p.palette[index] : MakeArgb(255, 0, 0, 0);
}

GpStatus DecodeRows(const Picture& p, Output* out) {
  uint64_t stride = (p.width * p.bits + 31) / 32 * 4;  // rows checked against the file by DecodeBmp
  for (uint64_t row = 0; row < p.height; ++row) {
    const BYTE* src = p.data + p.pixel_offset + row * stride;
    Gdiplus::ARGB* dst = out->pixels.data() + RowOf(p, row) * out->width;
    for (uint64_t x = 0; x < p.width; ++x) {
      switch (p.bits) {
        case 1:
          dst[x] = PaletteColour(p, (src[x / 8] >> (7 - x % 8)) & 1);
          break;
        case 4:
          dst[x] = PaletteColour(p, (src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
          break;
        case 8:
          dst[x] = PaletteColour(p, src[x]);
          break;
        case 24:
          dst[x] = MakeArgb(255, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
          break;
        default: {  // 16 and 32 bits through the channel masks
          uint32_t v = p.bits == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
          dst[x] = MakeArgb(p.alpha.Value(v, 255), p.red.Value(v, 0), p.green.Value(v, 0), p.blue.Value(v, 0));
        }
      }
    }
  }
  return Gdiplus::Ok;
}

// Run-length coded rows (bottom row first); pixels the code skips keep
// palette entry 0.
GpStatus DecodeRle(const Picture& p, Output* out) {
  if (p.top_down || p.pixel_offset > p.size) return Gdiplus::InvalidParameter;
  std::fill(out->pixels.begin(), out->pixels.end(), PaletteColour(p, 0));
  const BYTE* s = p.data + p.pixel_offset;
  const BYTE* end = p.data + p.size;
  uint64_t x = 0, row = 0;
  auto put = [&](unsigned index) {
    if (x < p.width && row < p.height) out->pixels[RowOf(p, row) * out->width + x] = PaletteColour(p, index);
    ++x;
  };
  while (end - s >= 2 && row < p.height) {
    unsigned count = s[0], value = s[1];
    s += 2;
    if (count) {  // a run of one index (8 bits) or of two alternating indices (4 bits)
      for (unsigned i = 0; i < count; ++i) put(p.bits == 8 ? value : (i % 2 ? value & 0xF : value >> 4));
    } else if (value == 0) {  // end of line
      x = 0, ++row;
    } else if (value == 1) {  // end of picture
      return Gdiplus::Ok;
    } else if (value == 2) {  // move right and up
      if (end - s < 2) return Gdiplus::InvalidParameter;
      x += s[0], row += s[1];
      s += 2;
    } else {  // `value` literal indices, padded to a 16-bit boundary
      size_t bytes = p.bits == 8 ? value : (value + 1) / 2;
      size_t padded = (bytes + 1) & ~size_t{1};
      if (static_cast<size_t>(end - s) < padded) return Gdiplus::InvalidParameter;
      for (unsigned i = 0; i < value; ++i) put(p.bits == 8 ? s[i] : (i % 2 ? s[i / 2] & 0xF : s[i / 2] >> 4));
      s += padded;
    }
  }
  return Gdiplus::Ok;  // a code that ends without its end mark keeps what it drew
}

}  // namespace

bool IsBmp(const BYTE* data, size_t size) { return size >= kFileHeaderSize + 4 && data[0] == 'B' && data[1] == 'M'; }

GpStatus DecodeBmp(const BYTE* data, size_t size, Output* out) {
  Picture p{};
  p.data = data;
  p.size = size;
  const BYTE* info = data + kFileHeaderSize;
  uint32_t header_size = U32(info + kOffHeaderSize);
  if (header_size != 12 && (header_size < 40 || header_size > 124)) return Gdiplus::InvalidParameter;
  if (header_size > size - kFileHeaderSize) return Gdiplus::InvalidParameter;
  p.pixel_offset = U32(data + kOffPixelOffset);
  uint32_t colours_used = 0;
  size_t palette_entry = 4;
  if (header_size == 12) {
    p.width = U16(info + kOffCoreWidth);
    p.height = U16(info + kOffCoreHeight);
    p.bits = U16(info + kOffCoreBitCount);
    p.compression = kRgb;
    palette_entry = 3;
  } else {
    int32_t width = static_cast<int32_t>(U32(info + kOffWidth));
    int32_t height = static_cast<int32_t>(U32(info + kOffHeight));
    if (width <= 0 || height == 0 || height == INT32_MIN) return Gdiplus::InvalidParameter;
    p.width = static_cast<uint64_t>(width);
    p.top_down = height < 0;
    p.height = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    p.bits = U16(info + kOffBitCount);
    p.compression = U32(info + kOffCompression);
    colours_used = U32(info + kOffColorsUsed);
  }

  size_t palette_start = kFileHeaderSize + header_size;
  if (p.compression == kBitFields || p.compression == kAlphaBitFields) {
    if (p.bits != 16 && p.bits != 32) return Gdiplus::InvalidParameter;
    size_t masks = p.compression == kAlphaBitFields ? 4 : 3;
    size_t mask_start = kFileHeaderSize + kOffMasks;
    if (header_size == 40) palette_start += 4 * masks;  // the masks follow the short header
    else if (header_size >= 56) masks = 4;
    if (mask_start + 4 * masks > size) return Gdiplus::InvalidParameter;
    p.red = Channel(U32(data + mask_start));
    p.green = Channel(U32(data + mask_start + 4));
    p.blue = Channel(U32(data + mask_start + 8));
    if (masks == 4) p.alpha = Channel(U32(data + mask_start + 12));
  } else if (p.compression == kRgb && p.bits == 16) {
    p.red = Channel(0x7C00), p.green = Channel(0x03E0), p.blue = Channel(0x001F);
  } else if (p.compression == kRgb && p.bits == 32) {
    p.red = Channel(0x00FF0000), p.green = Channel(0x0000FF00), p.blue = Channel(0x000000FF);
  } else if (p.compression == kRle8) {
    if (p.bits != 8) return Gdiplus::InvalidParameter;
  } else if (p.compression == kRle4) {
    if (p.bits != 4) return Gdiplus::InvalidParameter;
  } else if (p.compression != kRgb) {
    return Gdiplus::InvalidParameter;
  }
  if (p.bits != 1 && p.bits != 4 && p.bits != 8 && p.bits != 16 && p.bits != 24 && p.bits != 32)
    return Gdiplus::InvalidParameter;

  if (p.bits <= 8) {
    size_t entries = colours_used && colours_used < (1u << p.bits) ? colours_used : (1u << p.bits);
    size_t palette_end = std::min(size, p.pixel_offset >= palette_start ? p.pixel_offset : size);
    if (palette_start >= palette_end) return Gdiplus::InvalidParameter;
    entries = std::min(entries, (palette_end - palette_start) / palette_entry);
    if (entries == 0) return Gdiplus::InvalidParameter;
    p.palette.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
      const BYTE* e = data + palette_start + i * palette_entry;
      p.palette[i] = MakeArgb(255, e[2], e[1], e[0]);
    }
  }

  // Nothing is allocated for the picture before the file is known to hold
  // it: plain rows must all be in the file, run-length codes must be able to
  // make the picture under the size rule.
  bool coded = p.compression == kRle8 || p.compression == kRle4;
  GpStatus status = coded ? CheckClaim(p.width, p.height, size, out) : CheckSize(p.width, p.height);
  if (status != Gdiplus::Ok) return status;
  if (!coded) {
    uint64_t stride = (p.width * p.bits + 31) / 32 * 4;
    if (p.pixel_offset > size || stride * p.height > size - p.pixel_offset) return Gdiplus::InvalidParameter;
  }
  status = Allocate(p.width, p.height, out);
  if (status != Gdiplus::Ok) return status;
  return coded ? DecodeRle(p, out) : DecodeRows(p, out);
}

}  // namespace platform::picture
