// Photometric conversion of pixel data: grey and RGB data stay as they are,
// palette indices and full-range YCbCr samples become RGBA pixels, and the
// other colour models are reported and left as read.
#include "convert/codecs/nema_photometric.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/reformat.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "util/alloc_report.h"
#include "util/message.h"

// When nonzero, Photometric_Convert returns 1 for PALETTE COLOR data without expanding it, so the
// pixels stay as palette indices.
uint8_t Keep_Palette_Index = 0;

namespace {

constexpr const char* kSource = "NEMA_Image_photometric";

#define PH_WARNING MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " "

void Contact(HWND owner) { Error_Fct(owner, Warning_Kind, MK_BOLD "\t\t Please contact Brantholme"); }

void Alloc_Failed(HWND owner, int line, const char* var, int64_t count, int size) {
  Report_Alloc_Failure(owner, line, kSource, ALLOC_CALLOC, var, (int)count, size);
}

// Reports a colour model this file does not convert and returns 0; the record and its pixel data
// are left untouched.
int Not_Converted(HWND owner, const char* model) {
  Error_Fct(owner, Warning_Kind, PH_WARNING "We encountered a problem in Photometric_%s conversion!", model);
  Contact(owner);
  return 0;
}

// Puts a zeroed RGBA buffer for every pixel of the record in place of its
// data, whose old buffer comes back in `old`. False after a failed
// allocation (reported): the data are then gone.
bool Swap_In_RGBA(HWND owner, Image_Header* ima, int64_t* pixels, uint8_t** old) {
  *pixels = Image_Size_Product({ima->x, ima->y, ima->z, ima->t});
  const int64_t bytes = *pixels >= 0 ? Image_Size_Product({*pixels, 4}) : -1;
  auto* out = bytes >= 0 ? static_cast<uint8_t*>(calloc((size_t)(bytes > 0 ? bytes : 1), 1)) : nullptr;
  *old = ima->data;
  ima->data = out;
  // On success the caller owns `old` and must free it after reading the samples from it; `old` is
  // null when the record had no data.
  if (out) return true;
  Alloc_Failed(owner, __LINE__, "ima->data", *pixels, 4);
  free(*old);
  *old = nullptr;
  return false;
}

// The record now holds one RGBA pixel of 8-bit samples per pixel.
void Set_RGBA(Image_Header* ima) {
  ima->g2.pix_store = 8;
  ima->g2.pix_plane = 4;
  ima->g2.pix_config = 0;
  ima->g2.pix_type = PIX_RGBA8;
}

uint8_t Clamp_Sample(double v) {
  // Truncation, not rounding: 254.9 gives 254, and any negative value gives 0.
  const int64_t t = (int64_t)v;  // toward zero
  return t <= 0 ? 0 : t >= 255 ? 255 : (uint8_t)t;
}

// Ends an expansion that would pass the words or the table.
uint16_t* Overflowed(HWND owner, uint16_t* table) {
  Error_Fct(owner, Warning_Kind, PH_WARNING "Image Photometric: segment palette overflow!");
  return table;
}

}  // namespace

// Each of these three reports the model and returns 0 without touching the data.
int Photometric_HSV(HWND owner) { return Not_Converted(owner, "HSV"); }
int Photometric_CMYK(HWND owner) { return Not_Converted(owner, "CMYK"); }
int Photometric_YBR_PART_420(HWND owner) { return Not_Converted(owner, "YBR_PART_420"); }

// Only uncompressed data qualify (low seven bits of the compression code zero), with three 8-bit
// samples per pixel stored as 4:2:2 pairs.
bool Photometric_Stored_422(const Image_Header* ima) {
  const char* p = ima->g2.pix_photometric;
  return p && (strcmp(p, "YBR_FULL_422") == 0 || strcmp(p, "YBR_PARTIAL_422") == 0) && ima->g2.pix_plane == 3 &&
         ima->g2.pix_store == 8 && (ima->g2.compression & 0x7F) == 0;
}

int64_t Photometric_Stored_422_Size(const Image_Header* ima) {
  const int64_t pixels = Image_Size_Product({ima->x, ima->y});
  // Each pair of pixels takes four bytes, Y0 Y1 Cb Cr, and an odd last pixel still takes a whole
  // pair: 5 pixels give 3 pairs, so 12 bytes per frame.
  return pixels < 0 ? -1 : (pixels + 1) / 2 * 4;
}

uint8_t* Photometric_Spread_422(HWND owner, const Image_Header* ima, const uint8_t* data, int64_t size,
                                int64_t* spread) {
  *spread = 0;
  const int64_t pixels = Image_Size_Product({ima->x, ima->y});
  const int64_t images = (int64_t)ima->z * ima->t;
  const int64_t stored = Photometric_Stored_422_Size(ima);
  // Three bytes per pixel for every frame; `size` bounds the reads, so short input leaves the rest
  // of the buffer zero.
  const int64_t bytes = Image_Size_Product({pixels, images, 3});
  auto* out = bytes >= 0 ? static_cast<uint8_t*>(calloc((size_t)(bytes > 0 ? bytes : 1), 1)) : nullptr;
  if (!out) {
    Alloc_Failed(owner, __LINE__, "ima->data", bytes, 1);
    return nullptr;
  }
  for (int64_t i = 0; i < images; ++i) {
    for (int64_t p = 0; p < pixels; p += 2) {
      const int64_t at = i * stored + p * 2;
      // A truncated frame stops the spreading at once; `*spread` then holds the bytes written so
      // far. For example, 3 pixels in one frame give 6 bytes after the first pair and 9 after the
      // lone third pixel.
      if (at + 4 > size) return out;
      const uint8_t* q = data + at;
      uint8_t* px = out + (i * pixels + p) * 3;
      px[0] = q[0];
      px[1] = q[2];
      px[2] = q[3];
      // Both pixels of a pair share the pair's Cb and Cr; the second pixel is skipped when the
      // width leaves the last pair half used.
      if (p + 1 < pixels) {
        px[3] = q[1];
        px[4] = q[2];
        px[5] = q[3];
      }
      *spread = (i * pixels + std::min(p + 2, pixels)) * 3;
    }
  }
  return out;
}
int Photometric_YBR_ICT(HWND owner) { return Not_Converted(owner, "YBR_ICT"); }
int Photometric_YBR_RCT(HWND owner) { return Not_Converted(owner, "YBR_RCT"); }

uint16_t Photometric_Palette_Lookup(HWND owner, const Image_Header* ima, int32_t index, uint16_t entries,
                                    uint16_t first, const uint16_t* table) {
  (void)owner;
  // With no table for this channel the index itself is returned, so one missing channel does not
  // stop the conversion.
  if (!table) return (uint16_t)index;
  int32_t d;
  // The index and the first mapped value are compared as signed values only for signed pixels, at
  // the stored width. For 8-bit data, index 0xFF with first 0xF0 gives -1 - (-16) = 15.
  if (ima->g2.pix_sign == 0)
    d = (int32_t)(uint16_t)index - (int32_t)first;
  else if (ima->g2.pix_store == 8)
    d = (int32_t)(int8_t)index - (int32_t)(int8_t)first;
  else
    d = (int32_t)(int16_t)index - (int32_t)(int16_t)first;
  // Indices below the first mapped value take the first entry and those past the end take the
  // last. With first 100 and 256 entries, index 99 gives table[0] and index 400 gives table[255].
  if (d < 1) return table[0];
  const int32_t last = entries ? entries - 1 : 65535;
  return table[d < last ? d : last];
}

uint16_t* Photometric_Segmented_Palette(HWND owner, uint16_t entries, int32_t word_count, const uint16_t* words) {
  const int64_t n = entries ? entries : 65536;
  // The table is zeroed, so entries that no segment reaches, including those left after an early
  // stop, read as 0.
  auto* table = static_cast<uint16_t*>(calloc((size_t)n, sizeof(uint16_t)));
  if (!table) {
    Alloc_Failed(owner, __LINE__, "palette", n, 2);
    return nullptr;
  }
  if (!words) word_count = 0;
  int64_t i = 0, o = 0;
  while (i < word_count) {
    const uint16_t type = words[i];
    if (type == 0) {
      // Discrete: a length, then that many entries.
      if (i + 1 >= word_count) return Overflowed(owner, table);
      // The segment length counts the entry words that follow it, so both the words read and the
      // table must have room for all of them.
      const int64_t length = words[i + 1];
      i += 2;
      if (i + length > word_count || o + length > n) return Overflowed(owner, table);
      memcpy(table + o, words + i, (size_t)length * sizeof(uint16_t));
      i += length;
      o += length;
    } else if (type == 1) {
      // Linear: from the last entry to y1 in `length` steps.
      if (o == 0) {
        Error_Fct(owner, Warning_Kind, PH_WARNING "Image Photometric: first segment can not be linear!");
        Contact(owner);
        return table;
      }
      if (i + 2 >= word_count) return Overflowed(owner, table);
      // A linear segment starts from the last entry already made. With y0 0, y1 100 and length 4,
      // the step is 25 and the new entries are 0, 25, 50 and 75.
      const uint16_t y0 = table[o - 1];
      const int64_t length = words[i + 1];
      const uint16_t y1 = words[i + 2];
      i += 3;
      if (o + length > n) return Overflowed(owner, table);
      if (length > 0) {
        const float step = (float)((int32_t)y1 - (int32_t)y0) / (float)length;
        for (int64_t k = 0; k < length; ++k) table[o++] = (uint16_t)(y0 + (int32_t)((float)k * step));
      }
    } else if (type == 2) {
      // Indirect: `length` entries copied from entry `start` of those made.
      if (i + 3 >= word_count) return Overflowed(owner, table);
      const int64_t length = words[i + 1];
      // The start offset spans two words, low word first, and may point only at entries already
      // made.
      const int64_t start = (int64_t)words[i + 3] * 65536 + words[i + 2];
      i += 4;
      if (o + length > n || start + length > o) return Overflowed(owner, table);
      memcpy(table + o, table + start, (size_t)length * sizeof(uint16_t));
      o += length;
    } else {
      Error_Fct(owner, Warning_Kind, PH_WARNING "Image Photometric: error reading segmented palette!");
      Contact(owner);
      return table;
    }
  }
  return table;
}

int Photometric_PALETTE_COLOR(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Photometric_PALETTE_COLOR()");
  Image_Group_2& g2 = ima->g2;
  if (g2.pix_plane != 1) {
    Error_Fct(owner, Warning_Kind, PH_WARNING "Image Photometric is PALETTE COLOR, but image has more than 1 plane!");
    Contact(owner);
    return 0;
  }
  // Segmented descriptions are expanded only when none of the three plain tables is present.
  if (!g2.palette_red && !g2.palette_grn && !g2.palette_blu) {
    if (!g2.palette_seg_red && !g2.palette_seg_grn && !g2.palette_seg_blu) {
      Error_Fct(owner, Warning_Kind, PH_WARNING "Image Photometric is PALETTE COLOR, but no palette is present!");
      Contact(owner);
      return 0;
    }
    g2.palette_red = Photometric_Segmented_Palette(owner, g2.palette_desc[0][0], g2.palette_seg_red_size,
                                                   g2.palette_seg_red);
    g2.palette_grn = Photometric_Segmented_Palette(owner, g2.palette_desc[1][0], g2.palette_seg_grn_size,
                                                   g2.palette_seg_grn);
    g2.palette_blu = Photometric_Segmented_Palette(owner, g2.palette_desc[2][0], g2.palette_seg_blu_size,
                                                   g2.palette_seg_blu);
    // Only the failure of all three channels stops the conversion; a single missing channel falls
    // back to the raw index in the lookup.
    if (!g2.palette_red && !g2.palette_grn && !g2.palette_blu) return 0;
  }
  int64_t pixels = 0;
  uint8_t* old = nullptr;
  if (!Swap_In_RGBA(owner, ima, &pixels, &old)) return 0;
  uint8_t* out = ima->data;
  // Keeps the top eight bits of each entry: 16-bit entries shift by 8, so 0xABCD becomes 0xAB,
  // while 8-bit entries do not shift. The mask keeps odd descriptor values from giving an
  // out-of-range shift.
  const unsigned shift = (unsigned)(g2.palette_desc[0][2] - 8) & 31u;
  // Store sizes other than 8 and 16 bits set no pixels, so the new RGBA buffer stays all zero.
  const int bytes = g2.pix_store == 8 ? 1 : g2.pix_store == 16 ? 2 : 0;
  // The reformatting leaves palette indices as the file holds them: 16-bit
  // ones of the other byte order are put in this machine's order first.
  if (bytes == 2 && g2.pix_swap && old)
    for (int64_t p = 0; p < pixels; ++p) std::swap(old[2 * p], old[2 * p + 1]);
  if (bytes && old) {
    // One RGBA pixel per index value, made once: of all 256 values of 8-bit
    // indices, of the values up to the largest present of 16-bit ones.
    int32_t top = 255;
    // For 16-bit indices the lookup table covers only 0 up to the largest index present, so every
    // index in the data has an entry: a largest index of 1000 gives 1001 entries.
    if (bytes == 2) {
      uint16_t largest = 0;
      for (int64_t p = 0; p < pixels; ++p) {
        uint16_t v;
        memcpy(&v, old + 2 * p, 2);
        largest = std::max(largest, v);
      }
      top = largest;
    }
    std::vector<uint32_t> rgba((size_t)top + 1);
    const uint16_t* tables[3] = {g2.palette_red, g2.palette_grn, g2.palette_blu};
    for (int32_t index = 0; index <= top; ++index) {
      uint8_t px[4];
      for (int c = 0; c < 3; ++c) {
        const uint16_t e =
            Photometric_Palette_Lookup(owner, ima, index, g2.palette_desc[c][0], g2.palette_desc[c][1], tables[c]);
        // The red, green and blue entries are looked up separately, each with its own descriptor
        // count and first mapped value.
        px[c] = (uint8_t)(e >> shift);
      }
      px[3] = 0xFF;
      // In memory each pixel is red, green, blue, then an alpha of 255.
      memcpy(&rgba[(size_t)index], px, 4);
    }
    if (bytes == 1) {
      for (int64_t p = 0; p < pixels; ++p) memcpy(out + 4 * p, &rgba[old[p]], 4);
    } else {
      for (int64_t p = 0; p < pixels; ++p) {
        uint16_t v;
        memcpy(&v, old + 2 * p, 2);
        memcpy(out + 4 * p, &rgba[v], 4);
      }
    }
  }
  free(old);
  Set_RGBA(ima);
  // The header now describes opaque 8-bit samples, matching the expanded buffer.
  g2.pix_size = 8;
  g2.pix_high_bit = 7;
  g2.pix_sign = 0;
  char* text = strdup("ARGB");
  if (!text) {
    Report_Strdup_Failure(owner, __LINE__, kSource, "ima->g2.pix_photometric");
    return 0;
  }
  free(g2.pix_photometric);
  g2.pix_photometric = text;
  return 1;
}

namespace {

// YCbCr samples, side by side in each pixel, turned into RGBA pixels: full
// range (Y 0..255) or partial, studio range (Y 16..235, Cb and Cr 16..240).
int Ybr_To_Rgba(HWND owner, Image_Header* ima, const char* model, bool partial) {
  Image_Group_2& g2 = ima->g2;
  if (g2.pix_plane != 3) {
    Error_Fct(owner, Warning_Kind, PH_WARNING "We encountered a problem in Photometric_%s conversion (pix_plane=%d)!",
              model, g2.pix_plane);
    Contact(owner);
    return 0;
  }
  if (g2.pix_store != 8) {
    Error_Fct(owner, Warning_Kind, PH_WARNING "We encountered a problem in Photometric_%s conversion (pix_store=%d)!",
              model, g2.pix_store);
    Contact(owner);
    return 0;
  }
  int64_t pixels = 0;
  uint8_t* old = nullptr;
  if (!Swap_In_RGBA(owner, ima, &pixels, &old)) return 0;
  uint8_t* out = ima->data;
  // This value is the chroma offset: Cb and Cr are centred on it before the matrix is applied.
  const double c = 128.0;  // 2^(bits allocated - 1)
  if (old) {
    // The samples of each pixel lie side by side: Y, Cb, Cr.
    for (int64_t p = 0; p < pixels; ++p) {
      double y = old[3 * p];
      const double cb = old[3 * p + 1] - c, cr = old[3 * p + 2] - c;
      uint8_t* px = out + 4 * p;
      // For partial range, Y is first stretched from 16..235 by 255/219, and the chroma factors
      // are scaled in the same way.
      if (partial) {
        y = 1.164383 * (y - 16.0);
        px[0] = Clamp_Sample(y + 1.596027 * cr);
        px[1] = Clamp_Sample(y - 0.391762 * cb - 0.812968 * cr);
        px[2] = Clamp_Sample(y + 2.017232 * cb);
      } else {
        // Full-range matrix. With Y 100, Cb 128 and Cr 228, cr is 100, which gives R 240, G 28 and
        // B 100 after truncation.
        px[0] = Clamp_Sample(y + 1.402 * cr);
        px[1] = Clamp_Sample(y - 0.34414 * cb - 0.71414 * cr);
        px[2] = Clamp_Sample(y + 1.772 * cb);
      }
      px[3] = 0xFF;
    }
  }
  free(old);
  Set_RGBA(ima);
  // Set_RGBA has already switched the record's format, so only the model text remains to update.
  strcpy(g2.pix_photometric, "ARGB");  // every YBR text is longer
  return 1;
}

}  // namespace

int Photometric_YBR_FULL(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Photometric_YBR_FULL()");
  return Ybr_To_Rgba(owner, ima, "YBR_FULL", false);
}

int Photometric_YBR_FULL_422(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Photometric_YBR_FULL_422()");
  return Ybr_To_Rgba(owner, ima, "YBR_FULL_422", false);
}

int Photometric_YBR_PART_422(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Photometric_YBR_PART_422()");
  return Ybr_To_Rgba(owner, ima, "YBR_PART_422", true);
}

int Photometric_Convert(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Photometric_Convert()");
  // A missing record or model text counts as a failure.
  if (!ima || !ima->g2.pix_photometric) return 0;
  const char* p = ima->g2.pix_photometric;
  auto is = [p](const char* text) { return strcmp(p, text) == 0; };
  // Grey, RGB and ARGB data are accepted unchanged and return 1.
  if (is("MONOCHROME1") || is("MONOCHROME2")) return 1;
  if (is("PALETTE COLOR")) return Keep_Palette_Index == 0 ? Photometric_PALETTE_COLOR(owner, ima) : 1;
  if (is("ARGB") || is("RGB")) return 1;
  if (is("HSV")) return Photometric_HSV(owner);
  if (is("CMYK")) return Photometric_CMYK(owner);
  if (is("YBR_FULL_422")) return Photometric_YBR_FULL_422(owner, ima);
  if (is("YBR_FULL")) return Photometric_YBR_FULL(owner, ima);
  if (is("YBR_PARTIAL_422")) return Photometric_YBR_PART_422(owner, ima);
  if (is("YBR_PARTIAL_420")) return Photometric_YBR_PART_420(owner);
  if (is("YBR_ICT")) return Photometric_YBR_ICT(owner);
  if (is("YBR_RCT")) return Photometric_YBR_RCT(owner);
  // Any model not named above returns 0 and leaves the data as read.
  return 0;
}
