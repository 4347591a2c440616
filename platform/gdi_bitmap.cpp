// Bitmaps: device bitmaps, DIB output with and without stretching, and
// stretching between contexts. Every copy goes through one nearest-neighbour
// engine that works a row at a time: a source row is converted once and
// repeated rows are copied, so enlarging costs little more than the writes.
#include <algorithm>
#include <cstring>

#include "platform/gdi_internal.h"

namespace platform::gdi {

namespace {

// Largest bitmap the layer makes: 64 Mpixels, each side below 32768.
constexpr int kMaxSide = 32767;
constexpr long long kMaxPixels = 1LL << 26;

enum class Format { Index8, Rgb24, Rgb32, Index32 };

// A picture to copy from. Rows are addressed by their position from the top
// of the picture; `first`/`count` say which stored rows the buffer holds.
struct Source {
  int width = 0;
  int height = 0;
  Format format = Format::Rgb32;
  const uint8_t* base = nullptr;
  size_t stride = 0;
  bool top_down = true;
  int first = 0;  // first stored row present in the buffer
  int count = 0;  // stored rows present
  uint32_t lut[256] = {};

  // Stored row of picture row r (from the top), or null when not present.
  const uint8_t* Row(int r) const {
    if (r < 0 || r >= height) return nullptr;
    int stored = top_down ? r : height - 1 - r;
    if (stored < first || stored >= first + count) return nullptr;
    return base + static_cast<size_t>(stored - first) * stride;
  }
};

// Converts the source columns `cols` of one row into `out`.
template <Format F>
void Convert_Row(const Source& s, const uint8_t* row, const int* cols, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    int x = cols[i];
    if constexpr (F == Format::Index8) {
      out[i] = s.lut[row[x]];
    } else if constexpr (F == Format::Rgb24) {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      out[i] = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    } else if constexpr (F == Format::Rgb32) {
      uint32_t v;
      std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
      out[i] = v & 0xFFFFFFu;
    } else {
      uint32_t v;
      std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
      out[i] = s.lut[v & 0xFFu];
    }
  }
}

void Convert(const Source& s, const uint8_t* row, const int* cols, int n, uint32_t* out) {
  switch (s.format) {
    case Format::Index8: return Convert_Row<Format::Index8>(s, row, cols, n, out);
    case Format::Rgb24: return Convert_Row<Format::Rgb24>(s, row, cols, n, out);
    case Format::Rgb32: return Convert_Row<Format::Rgb32>(s, row, cols, n, out);
    case Format::Index32: return Convert_Row<Format::Index32>(s, row, cols, n, out);
  }
}

// One axis of a copy: destination pixel i (0 .. n-1, counted from the corner
// that receives the source's first column or row) lies at device coordinate
// at(i) and takes source coordinate src_of(i).
struct Axis {
  int origin = 0;   // device coordinate of i = 0
  int step = 1;     // +1 or -1
  int n = 0;        // destination pixels
  int src = 0;      // first source coordinate
  int src_n = 0;    // source pixels
  int Src_Of(int i) const { return platform::Stretch_Source(i, n, src, src_n); }
  // Device range [lo, hi) covered, intersected with [clip_lo, clip_hi).
  void Range(int clip_lo, int clip_hi, int* lo, int* hi) const {
    int a = step > 0 ? origin : origin - n + 1;
    int b = a + n;
    *lo = std::max(a, clip_lo);
    *hi = std::min(b, clip_hi);
  }
  int Index_Of(int device) const { return step > 0 ? device - origin : origin - device; }
};

// Device corners p1 (gets the source's top-left) and p2 (the opposite corner).
Axis Make_Axis(int p1, int p2, int src, int src_n) {
  Axis a;
  a.src = src;
  a.src_n = src_n;
  if (p2 >= p1) {
    a.origin = p1, a.step = 1, a.n = p2 - p1;
  } else {
    a.origin = p1, a.step = -1, a.n = p1 - p2;
  }
  return a;
}

// Copies the source rectangle (columns ax.src .., rows ay.src .. from the
// picture's top) onto the target. Returns false when nothing could be set up.
bool Copy(const Target& t, const Source& s, const Axis& ax, const Axis& ay) {
  if (t.Empty() || ax.n <= 0 || ay.n <= 0 || ax.src_n <= 0 || ay.src_n <= 0) return true;
  int x0, x1, y0, y1;
  ax.Range(t.clip.left, t.clip.right, &x0, &x1);
  ay.Range(t.clip.top, t.clip.bottom, &y0, &y1);
  if (x0 >= x1 || y0 >= y1) return true;

  // Visible destination columns whose source column lies inside the picture.
  std::vector<int> dest_cols, src_cols;
  dest_cols.reserve(x1 - x0);
  src_cols.reserve(x1 - x0);
  for (int x = x0; x < x1; ++x) {
    int sx = ax.Src_Of(ax.Index_Of(x));
    if (sx < 0 || sx >= s.width) continue;
    dest_cols.push_back(x);
    src_cols.push_back(sx);
  }
  if (dest_cols.empty()) return true;
  const int n = static_cast<int>(dest_cols.size());
  const bool contiguous = dest_cols.back() - dest_cols.front() + 1 == n;
  const bool mirrored = ax.step < 0;
  std::vector<uint32_t> converted(n);

  const uint8_t* last_row = nullptr;
  uint32_t* last_out = nullptr;
  // Rows are visited in device order; a mirrored copy walks its source upwards.
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = s.Row(ay.Src_Of(ay.Index_Of(y)));
    if (!row) continue;
    uint32_t* out = t.pixels + static_cast<size_t>(y) * t.stride;
    if (row == last_row && contiguous) {
      std::memcpy(out + dest_cols.front(), last_out + dest_cols.front(), sizeof(uint32_t) * n);
      continue;
    }
    if (contiguous && !mirrored) {
      Convert(s, row, src_cols.data(), n, out + dest_cols.front());
    } else {
      Convert(s, row, src_cols.data(), n, converted.data());
      for (int i = 0; i < n; ++i) out[dest_cols[i]] = converted[i];
    }
    last_row = row;
    last_out = out;
  }
  return true;
}

uint32_t Palette_Pixel(const Palette* palette, unsigned index) {
  if (!palette || index >= palette->entries.size()) return 0;
  const PALETTEENTRY& e = palette->entries[index];
  return (static_cast<uint32_t>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue;
}

// Describes a DIB; false for a header this layer does not draw.
bool Dib_Source(const BITMAPINFO* info, const void* bits, UINT usage, const Dc* dc, Source* s) {
  if (!info || !bits) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biPlanes != 1) return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > kMaxSide || h.biHeight < -kMaxSide ||
      h.biHeight > kMaxSide)
    return false;
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return false;
  s->width = h.biWidth;
  s->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  s->top_down = h.biHeight < 0;
  s->base = static_cast<const uint8_t*>(bits);
  s->stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  s->first = 0;
  s->count = s->height;
  switch (h.biBitCount) {
    case 8: {
      s->format = Format::Index8;
      unsigned colours = h.biClrUsed == 0 || h.biClrUsed > 256 ? 256 : h.biClrUsed;
      const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + h.biSize;
      const Palette* palette = dc ? static_cast<const Palette*>(dc->palette.get()) : nullptr;
      for (unsigned k = 0; k < colours; ++k) {
        if (usage == DIB_RGB_COLORS) {
          const uint8_t* q = table + 4 * k;  // blue, green, red, reserved
          s->lut[k] = q[0] | (q[1] << 8) | (static_cast<uint32_t>(q[2]) << 16);
        } else {
          uint16_t index;
          std::memcpy(&index, table + 2 * k, 2);
          s->lut[k] = Palette_Pixel(palette, index);
        }
      }
      return true;
    }
    case 24: s->format = Format::Rgb24; return true;
    case 32: s->format = Format::Rgb32; return true;
    default: return false;
  }
}

// Source over a device bitmap; 8-bit bitmaps resolve their indices through
// the palette of the destination context.
Source Bitmap_Source(const Bitmap& b, const Dc& dest) {
  Source s;
  s.width = b.width;
  s.height = b.height;
  s.base = reinterpret_cast<const uint8_t*>(b.pixels.data());
  s.stride = static_cast<size_t>(b.width) * 4;
  s.count = b.height;
  if (b.bits_per_pixel == 8) {
    s.format = Format::Index32;
    const auto* palette = static_cast<const Palette*>(dest.palette.get());
    for (unsigned k = 0; k < 256; ++k) s.lut[k] = Palette_Pixel(palette, k);
  }
  return s;
}

std::shared_ptr<Bitmap> New_Bitmap(int width, int height, int bits_per_pixel) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxPixels)
    return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->bits_per_pixel = bits_per_pixel;
  b->pixels.assign(static_cast<size_t>(width) * height, 0);
  return b;
}

Target Bitmap_Target(Bitmap& b) {
  Target t;
  t.pixels = b.pixels.data();
  t.width = t.stride = b.width;
  t.height = b.height;
  t.clip = RECT{0, 0, b.width, b.height};
  return t;
}

}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 8 && bits_per_pixel != 32)) return nullptr;
  auto b = New_Bitmap(width, height, static_cast<int>(bits_per_pixel));
  if (!b) return nullptr;
  if (bits) {
    const auto* src = static_cast<const uint8_t*>(bits);
    size_t stride = bits_per_pixel == 32 ? static_cast<size_t>(width) * 4 : (static_cast<size_t>(width) + 1) & ~size_t{1};
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = src + y * stride;
      uint32_t* out = b->pixels.data() + static_cast<size_t>(y) * width;
      if (bits_per_pixel == 32) {
        for (int x = 0; x < width; ++x) {
          uint32_t v;
          std::memcpy(&v, row + 4 * static_cast<size_t>(x), 4);
          out[x] = v & 0xFFFFFFu;
        }
      } else {
        for (int x = 0; x < width; ++x) out[x] = row[x];
      }
    }
  }
  return static_cast<HBITMAP>(Register(b));
}

HBITMAP CreateDIBitmap(HDC handle, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (!header) return nullptr;
  int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  auto b = New_Bitmap(header->biWidth, height, 32);
  if (!b) return nullptr;
  if (init & CBM_INIT) {
    Source s;
    if (!Dib_Source(info, bits, usage, Dc_Of(handle), &s)) return nullptr;
    Copy(Bitmap_Target(*b), s, Make_Axis(0, b->width, 0, b->width), Make_Axis(0, b->height, 0, b->height));
  }
  return static_cast<HBITMAP>(Register(b));
}

int SetDIBitsToDevice(HDC handle, int x_dest, int y_dest, DWORD width, DWORD height, int x_src, int y_src,
                      UINT start_scan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Dc* dc = Dc_Of(handle);
  Source s;
  if (!dc || !Dib_Source(info, bits, usage, dc, &s)) return 0;
  if (width > static_cast<DWORD>(kMaxSide) || height > static_cast<DWORD>(kMaxSide)) return 0;
  if (start_scan >= static_cast<UINT>(s.height)) return 0;
  s.first = static_cast<int>(start_scan);
  s.count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(s.height) - start_scan));
  // Source rectangle top, counted from the picture's top.
  int top = s.top_down ? y_src : s.height - y_src - static_cast<int>(height);
  POINT p = To_Device(*dc, x_dest, y_dest);
  Copy(Target_Of(*dc), s, Make_Axis(p.x, p.x + static_cast<int>(width), x_src, static_cast<int>(width)),
       Make_Axis(p.y, p.y + static_cast<int>(height), top, static_cast<int>(height)));
  return s.count;
}

int StretchDIBits(HDC handle, int x_dest, int y_dest, int width_dest, int height_dest, int x_src, int y_src,
                  int width_src, int height_src, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
  Dc* dc = Dc_Of(handle);
  Source s;
  if (!dc || rop != SRCCOPY || width_src < 0 || height_src < 0 || !Dib_Source(info, bits, usage, dc, &s))
    return 0;
  int top = s.top_down ? y_src : s.height - y_src - height_src;
  POINT a = To_Device(*dc, x_dest, y_dest);
  POINT b = To_Device(*dc, x_dest + width_dest, y_dest + height_dest);
  Copy(Target_Of(*dc), s, Make_Axis(a.x, b.x, x_src, width_src), Make_Axis(a.y, b.y, top, height_src));
  return height_src;
}

BOOL StretchBlt(HDC handle, int x_dest, int y_dest, int width_dest, int height_dest, HDC src_handle, int x_src,
                int y_src, int width_src, int height_src, DWORD rop) {
  Dc* dc = Dc_Of(handle);
  Dc* src = Dc_Of(src_handle);
  if (!dc || !src || rop != SRCCOPY || width_src < 0 || height_src < 0) return FALSE;
  Source s;
  if (src->memory) {
    auto* bitmap = static_cast<Bitmap*>(src->bitmap.get());
    if (!bitmap) return FALSE;
    s = Bitmap_Source(*bitmap, *dc);
  } else {
    Target from = Target_Of(*src);
    if (!from.pixels) return FALSE;
    s.width = from.width;
    s.height = s.count = from.height;
    s.base = reinterpret_cast<const uint8_t*>(from.pixels);
    s.stride = static_cast<size_t>(from.stride) * 4;
  }
  POINT sp = To_Device(*src, x_src, y_src);
  POINT a = To_Device(*dc, x_dest, y_dest);
  POINT b = To_Device(*dc, x_dest + width_dest, y_dest + height_dest);
  Copy(Target_Of(*dc), s, Make_Axis(a.x, b.x, sp.x, width_src), Make_Axis(a.y, b.y, sp.y, height_src));
  return TRUE;
}

int SetStretchBltMode(HDC handle, int mode) {
  return mode >= BLACKONWHITE && mode <= HALFTONE ? Exchange(handle, &Dc::stretch_mode, mode, 0) : 0;
}

namespace platform {

bool Bitmap_Pixels(HBITMAP handle, int* width, int* height, const uint32_t** pixels) {
  auto b = gdi::Lookup_As<gdi::Bitmap>(handle, gdi::Kind::Bitmap);
  if (!b) return false;
  *width = b->width;
  *height = b->height;
  *pixels = b->pixels.data();
  return true;
}

}  // namespace platform
