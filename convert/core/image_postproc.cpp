/*
 * Finishes the pixels of a loaded record: value range, vendor repairs of 16-bit samples, a check
 * for wrongly guessed dimensions, then mirroring and rotation. Image_Image_PostProc runs these in
 * order after making the pixels the record's own, since several steps write into them. Each
 * writing step calls Image_Pixels_Changed, and steps that change values or the fill call
 * Reset_Range, because Image_Image_Min_Max keeps any range whose maximum is above its minimum. A
 * set post-image hook runs last and gives the result.
 */
#include "convert/core/header_copy.h"
#include "convert/core/image_postproc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

#include "convert/core/hooks.h"
#include "convert/core/pixel.h"
#include "convert/core/pixel_pass.h"
#include "dicom/dicom_attribute.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"

namespace {

constexpr const char* kSource = "conv_image_postproc";

// Float kinds sit below 128 with bit 0x10 or 0x20: PIX_FLOAT_IEEE (25, 0x19) and PIX_DOUBLE (32)
// pass, PIX_RGB8 (130) and PIX_UINT16 (4) do not.
bool Is_Float_Type(uint8_t type) { return type < 128 && (type & 0x30); }
bool Is_16_Bit(uint8_t type) { return type == PIX_UINT16 || type == PIX_INT16; }

void Reset_Range(HWND owner, Image_Header* ima) {
  ima->g2.pix_min = 0;
  ima->g2.pix_max = 0;
  Image_Image_Min_Max(owner, ima);
}

// Read with memcpy, so no alignment is assumed; the word is compared unswapped, as stored.
uint16_t First_Word(const Image_Header* ima) {
  uint16_t w;
  memcpy(&w, ima->data, 2);
  return w;
}

// The 16-bit words of the first image.
uint16_t* Words(Image_Header* ima) { return reinterpret_cast<uint16_t*>(ima->data); }

// First image only. When the four corners differ, 0x4000 is taken from every word, wrapping; when
// they agree, their value is taken instead, the Pixel Padding Value element (0028,0120) is
// dropped, the fill becomes -1024 and zero words outside the inscribed circle get 0xFC00. Example:
// x 512 gives c 255.5, and corner (0,0), at squared distance 130560.5 against 65280.25, is
// painted.
void GE_Offset(HWND owner, Image_Header* ima) {
  Image_Pixels_Changed();
  const int16_t x1 = static_cast<int16_t>(ima->x - 1), y1 = static_cast<int16_t>(ima->y - 1);
  const int32_t a = Image_Get_Pixel(owner, ima, 0, 0, 0, 0);
  const bool same = Image_Get_Pixel(owner, ima, 0, y1, 0, 0) == a && Image_Get_Pixel(owner, ima, x1, 0, 0, 0) == a &&
                    Image_Get_Pixel(owner, ima, x1, y1, 0, 0) == a;
  const size_t n = static_cast<size_t>(ima->x) * ima->y;
  uint16_t* w = Words(ima);
  if (!same) {
    for (size_t k = 0; k < n; ++k) w[k] = static_cast<uint16_t>(w[k] - 0x4000);
    return;
  }
  for (size_t k = 0; k < n; ++k) w[k] = static_cast<uint16_t>(w[k] - a);
  if (ima->attribute_list && Image_Attributes_Own(owner, ima)) {
    DICOM_Sequence_Root root;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    DICOM_Attribute_Delete(owner, &root, &ima->attribute_list, 0x0028, 0x0120);
  }
  ima->g2.pix_fill = -1024;
  const double c = (ima->x / 2) - 0.5;
  for (int j = 0; j < ima->y; ++j)
    for (int i = 0; i < ima->x; ++i) {
      uint16_t& v = w[static_cast<size_t>(j) * ima->x + i];
      if (v == 0 && (i - c) * (i - c) + (j - c) * (j - c) > c * c) v = 0xFC00;
    }
}

// In the first image, each pixel within 1 of the circle of radius c about (c, c) whose signed
// value is below the fill or at least 3000 takes the fill; with x 512, pixel (0, 255) lies about
// 255.5005 from the centre and is in the ring.
void Toshiba_Ring(Image_Header* ima) {
  Image_Pixels_Changed();
  const double c = (ima->x / 2) - 0.5;
  uint16_t* w = Words(ima);
  const int32_t fill = ima->g2.pix_fill;
  for (int j = 0; j < ima->y; ++j)
    for (int i = 0; i < ima->x; ++i) {
      uint16_t& v = w[static_cast<size_t>(j) * ima->x + i];
      const int16_t s = static_cast<int16_t>(v);
      if ((s < fill || s >= 3000) && std::fabs(std::sqrt((i - c) * (i - c) + (j - c) * (j - c)) - c) < 1)
        v = static_cast<uint16_t>(fill);
    }
}

// The vendor fixes of CT pixel values; only 16-bit samples are touched.
void CT_Fixes(HWND owner, Image_Header* ima) {
  const char* maker = ima->g4.manufacturer;
  Image_Group_2& g2 = ima->g2;
  const size_t n = static_cast<size_t>(ima->x) * ima->y;
  // A GE record with fill 0 takes its fill from the first word, or none when that word is not one
  // of the three listed.
  if (strncmp(maker, "GE", 2) == 0 && g2.pix_fill == 0) {
    switch (First_Word(ima)) {
      case 0xF830: g2.pix_fill = -2000; break;
      case 0xFC00: g2.pix_fill = -1024; break;
      case 0: g2.pix_fill = 0; break;
      default: g2.pix_fill = NO_FILL_VALUE; break;
    }
    Error_Fct(owner, KIND_TRACE3, "--> change pix_fill to %d", g2.pix_fill);
    Reset_Range(owner, ima);
  }
  if (strncmp(maker, "GE", 2) == 0 && (ima->NEMA_transfert & 0xF0) == 0x30) {
    GE_Offset(owner, ima);
    Reset_Range(owner, ima);
  }
  // A known, non-negative Toshiba fill is replaced only when the first word matches; the range is
  // reset either way.
  if (strncmp(maker, "TOSHIB", 6) == 0 && g2.pix_fill >= 0 && g2.pix_fill < NO_FILL_VALUE) {
    if (First_Word(ima) == 0xFC00) g2.pix_fill = -1024;
    else if (First_Word(ima) == 0xF800) g2.pix_fill = -2048;
    Reset_Range(owner, ima);
  }
  // The ring paints the circle with the fill value: without one known (from
  // the file or from the first word above) it would paint it with -1.
  if (strncmp(maker, "TOSHIB", 6) == 0 && (ima->format == 23 || ima->format == 25) && g2.pix_fill != NO_FILL_VALUE) {
    Toshiba_Ring(ima);
    Reset_Range(owner, ima);
  }
  // An absent model is read as empty, so it matches none of the names below.
  const char* model = ima->g4.model ? ima->g4.model : "";
  if (strncmp(maker, "YOKOGAWA", 8) == 0 &&
      (strncmp(model, "PROSPEED", 8) == 0 || strncmp(model, "ProSpeed", 8) == 0 || strncmp(model, "Sytec SR", 8) == 0)) {
    uint16_t* w = Words(ima);
    Image_Pixels_Changed();
    for (size_t k = 0; k < n; ++k) {
      const int16_t s = static_cast<int16_t>(w[k]);
      if (s >= -1600 && s <= -1300) w[k] = static_cast<uint16_t>(-1500);
    }
    Reset_Range(owner, ima);
  }
  if (strncmp(maker, "Elscin", 6) == 0) {
    // A first word of 0xFC18 leaves the pixels and changes how they are read: window centre up by
    // 1000, offset 0, signed samples; otherwise negative words become 0.
    if (First_Word(ima) == 0xFC18) {
      g2.window_center += 1000;
      g2.pix_offset = 0;
      g2.pix_sign = 1;
    } else {
      uint16_t* w = Words(ima);
      Image_Pixels_Changed();
      for (size_t k = 0; k < n; ++k)
        if (static_cast<int16_t>(w[k]) < 0) w[k] = 0;
    }
  }
}

}  // namespace

int Image_Pixel_Bytes(uint8_t type) { return Image_Pixel_Type_Bytes(type); }

// Tries in order: more than two planes give 0..255; a range already set is kept; up to 8 stored
// bits give the range of the high bit, capped at 7; float types get their own range and then
// 0..32767; other types take one pass over the samples.
int Image_Image_Min_Max(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Image_Min_Max()");
  Image_Group_2& g2 = ima->g2;
  if (g2.pix_plane > 2) {
    g2.pix_min = 0;
    g2.pix_max = 255;
    return 1;
  }
  if (g2.pix_max > g2.pix_min) return 1;
  if (g2.pix_store <= 8) {
    // A high bit of 0 with a known size counts as unset. Example: pix_size 8 gives high bit 7, so
    // -128..127 signed or 0..255 unsigned; high bit 3 unsigned gives 0..15.
    if (g2.pix_high_bit == 0 && g2.pix_size > 0) g2.pix_high_bit = static_cast<uint8_t>(g2.pix_size - 1);
    const int h = g2.pix_high_bit > 7 ? 7 : g2.pix_high_bit;
    if (g2.pix_sign) {
      g2.pix_min = -(1 << h);
      g2.pix_max = (1 << h) - 1;
    } else {
      g2.pix_min = 0;
      g2.pix_max = (1 << (h + 1)) - 1;
    }
    return 1;
  }
  // Float samples are mapped onto 0..32767 by the scale Image_Image_Float_Range sets, so the
  // integer range is fixed.
  if (Is_Float_Type(g2.pix_type)) {
    Image_Image_Float_Range(owner, ima, ima->data);
    g2.pix_min = 0;
    g2.pix_max = 32767;
    return 1;
  }
  // One pass gives the range and, for the checksum taken later in the load,
  // the sum of the values.
  const Image_Pixel_Summary pass = Image_Pixel_Summarise(ima, true);
  const int32_t lo = pass.lo, hi = pass.hi;
  const int64_t taken = pass.taken;
  g2.pix_min = lo;
  g2.pix_max = hi;
  g2.float_min = Image_Pixel_Real_Value(lo, g2.pix_type, g2.pix_offset, g2.pix_scale);
  g2.float_max = Image_Pixel_Real_Value(hi, g2.pix_type, g2.pix_offset, g2.pix_scale);
  Error_Fct(owner, KIND_TRACE3, "--> min:%d max:%d with %lld valid pixels", lo, hi, static_cast<long long>(taken));
  return 1;
}

// Non-float types are left alone. A float_scale of 0 means not yet worked out: without a stated
// minimum and maximum every sample of all z x t images is scanned (8 bytes each for doubles, 4
// otherwise, swapped as the record says), then the offset becomes the minimum and the scale maps
// the range onto 0..32767.
int Image_Image_Float_Range(HWND owner, Image_Header* ima, const uint8_t* buffer) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Image_Float_Range()");
  Image_Group_2& g2 = ima->g2;
  if (!(g2.pix_type & 0x30)) return 1;
  if (g2.float_scale == 0) {
    if (g2.float_min == 0 && g2.float_max == 0 && buffer) {
      float lo = 1e10f, hi = -1e10f;
      const int64_t n = static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t;
      const int step = g2.pix_type == PIX_DOUBLE ? 8 : 4;
      for (int64_t k = 0; k < n; ++k) {
        const uint8_t* p = buffer + k * step;
        float v;
        switch (g2.pix_type) {
          case PIX_FLOAT_DG: v = Swab_Get_Float_DG(g2.pix_swap, p); break;
          case PIX_FLOAT_VAX: v = Swab_Get_Float_VAX(g2.pix_swap, p); break;
          case PIX_DOUBLE: v = static_cast<float>(Swab_Get_Double(g2.pix_swap, p)); break;
          default: v = Swab_Get_Float(g2.pix_swap, p); break;
        }
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      g2.float_min = lo;
      g2.float_max = hi;
    }
    g2.float_offset = g2.float_min;
    // An image of one value has no range to spread: scale 1, offset the minimum.
    const float range = g2.float_max - g2.float_min;
    // Example: minimum -1 and maximum 3 give range 4 and scale 8191.75; a range so small that the
    // quotient is not finite also falls back to 1.
    g2.float_scale = range > 0 && std::isfinite(32767 / range) ? 32767 / range : 1.0f;
  }
  g2.pix_offset = g2.float_offset * g2.pix_scale;
  g2.pix_sign = 0;
  g2.pix_scale = 1 / g2.float_scale;
  Error_Fct(owner, KIND_TRACE1, "min: %f  max: %f", g2.float_min, g2.float_max);
  Error_Fct(owner, KIND_TRACE1, "scale: %g  offset: %g", g2.float_scale, g2.float_offset);
  return 1;
}

// Tests a guessed row length w = x times factor: runs of w samples from the first image are
// compared, from position 2w on, with the run kept before them, and the share of samples differing
// by more than 10 is returned. A length matching the true width makes neighbouring runs alike and
// so gives the smallest share; -1 when nothing can be compared. Example: x 512 and factor 0.5 give
// w 256.
float Image_Image_Line_Variation(HWND owner, Image_Header* ima, float factor) {
  const int64_t w = static_cast<int64_t>(ima->x * factor);
  const int64_t total_pixels = static_cast<int64_t>(ima->x) * ima->y;
  if (w < 1 || !ima->data) return -1;  // no row length to compare
  std::vector<int32_t> row(static_cast<size_t>(w)), next(static_cast<size_t>(w));
  auto at = [&](int64_t p) {
    return Image_Get_Pixel(owner, ima, static_cast<int16_t>(p % ima->x), static_cast<int16_t>(p / ima->x), 0, 0);
  };
  for (int64_t i = 0; i < w; ++i) row[i] = at(i);
  int64_t jumps = 0, total = 0;
  for (int64_t pos = 2 * w; pos < total_pixels; pos += w) {
    for (int64_t i = 0; i < w; ++i) {
      next[i] = at(pos + i);
      if (std::abs(static_cast<int64_t>(next[i]) - row[i]) > 10) ++jumps;
      ++total;
    }
    row.swap(next);
  }
  if (total == 0) return -1;
  return static_cast<float>(jumps) / static_cast<float>(total);
}

// Applies horizontal mirror, vertical mirror and 90-degree rotation, in that order, to every
// image, each step into a new buffer. On success the caller's buffer is freed when a new one was
// made and x and y are swapped after a rotation; with no flag set the same buffer comes back. Null
// when the type has no byte size or an allocation fails.
uint8_t* Image_Flip_Pixels(Image_Header* ima, uint8_t* buffer, uint32_t flags) {
  const int64_t bytes = Image_Pixel_Bytes(ima->g2.pix_type);
  // At least one image, so a record with z or t of 0 still has its first image flipped.
  const int64_t images = std::max(1, ima->z * ima->t);
  int64_t x = ima->x, y = ima->y;
  const int64_t image = x * y * bytes;
  if (bytes == 0 || !buffer) return nullptr;
  auto fresh = [&]() {
    auto* b = static_cast<uint8_t*>(malloc(static_cast<size_t>((images * image) != 0 ? images * image : 1)));
    if (!b)
      Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_MALLOC, "target", static_cast<long long>(images), static_cast<long long>(image));
    return b;
  };
  // Each step reads `in` and returns a new buffer; `in` is released only once
  // the whole flip succeeded, so a failure leaves the caller's buffer intact.
  uint8_t* in = buffer;
  auto done = [&](uint8_t* out) {
    if (in != buffer) free(in);
    in = out;
  };
  if (flags & IMA_MIRROR_H) {
    uint8_t* out = fresh();
    if (!out) return done(nullptr), nullptr;
    for (int64_t r = 0; r < images * y; ++r)
      for (int64_t i = 0; i < x; ++i)
        memcpy(out + (r * x + i) * bytes, in + (r * x + x - 1 - i) * bytes, static_cast<size_t>(bytes));
    done(out);
  }
  if (flags & IMA_MIRROR_V) {
    uint8_t* out = fresh();
    if (!out) return done(nullptr), nullptr;
    for (int64_t k = 0; k < images; ++k)
      for (int64_t j = 0; j < y; ++j)
        memcpy(out + k * image + j * x * bytes, in + k * image + (y - 1 - j) * x * bytes, static_cast<size_t>(x * bytes));
    done(out);
  }
  if (flags & IMA_ROTATE_90) {
    uint8_t* out = fresh();
    if (!out) return done(nullptr), nullptr;
    // New image: y columns, x rows; old (row j, column i) -> new (row i, column y-1-j).
    for (int64_t k = 0; k < images; ++k)
      for (int64_t j = 0; j < y; ++j)
        for (int64_t i = 0; i < x; ++i)
          memcpy(out + k * image + (i * y + (y - 1 - j)) * bytes, in + k * image + (j * x + i) * bytes,
                 static_cast<size_t>(bytes));
    done(out);
    // Example: a 512 x 256 image comes back 256 x 512.
    ima->x = static_cast<uint16_t>(y);
    ima->y = static_cast<uint16_t>(x);
  }
  if (in != buffer) free(buffer);
  return in;
}

int Image_Image_PostProc(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Image_PostProc()");
  // The repairs write into the pixels: pixels held with other records are
  // copied first.
  if (!Image_Pixels_Own(owner, ima)) return 0;
  Image_Group_2& g2 = ima->g2;
  // The word repairs read and write 16-bit samples: other types are left alone.
  const bool words = ima->data && Is_16_Bit(g2.pix_type) && ima->x > 0 && ima->y > 0;
  // Unsigned samples with a negative fill: when the first word equals the fill's magnitude the
  // fill turns positive, so -2000 with a first word of 2000 gives 2000.
  if (words && g2.pix_fill < 0 && g2.pix_sign == 0) {
    if (First_Word(ima) == -static_cast<int64_t>(g2.pix_fill)) g2.pix_fill = -g2.pix_fill;
    Error_Fct(owner, KIND_TRACE3, "--> change pix_fill to %d", g2.pix_fill);
    Reset_Range(owner, ima);
  }
  // Signed samples whose first word equals a positive fill get the fill as a signed value: 64536
  // becomes -1000.
  if (words && g2.pix_fill > 0 && g2.pix_fill != NO_FILL_VALUE && g2.pix_sign) {
    if (First_Word(ima) == g2.pix_fill) g2.pix_fill -= 65536;
    Error_Fct(owner, KIND_TRACE3, "--> change pix_fill to %d", g2.pix_fill);
    Reset_Range(owner, ima);
  }
  if (words && ima->modality == MODALITY_CT && ima->g4.manufacturer) CT_Fixes(owner, ima);
  if (ima->modality == MODALITY_MR && ima->g4.manufacturer && strncmp(ima->g4.manufacturer, "GE", 2) == 0 &&
      g2.pix_fill == 0) {
    g2.pix_fill = NO_FILL_VALUE;
    Reset_Range(owner, ima);
  }
  // For transfer kind 0x20, row lengths x, x/2 and 2x are measured; when half rows vary least the
  // image is taken as twice as tall, so 512 x 256 becomes 256 x 512, and the doubled case goes the
  // other way. All three measures must be valid.
  if ((ima->NEMA_transfert & 0xF0) == 0x20 && ima->data) {
    const float a = Image_Image_Line_Variation(owner, ima, 1.0f);
    const float b = Image_Image_Line_Variation(owner, ima, 0.5f);
    const float c = Image_Image_Line_Variation(owner, ima, 2.0f);
    bool changed = false;
    if (b >= 0 && a >= 0 && c >= 0 && b < a && b < c) {
      ima->x = static_cast<uint16_t>(ima->x / 2);
      ima->y = static_cast<uint16_t>(ima->y * 2);
      changed = true;
    } else if (c >= 0 && a >= 0 && b >= 0 && c < a && c < b) {
      ima->y = static_cast<uint16_t>(ima->y / 2);
      ima->x = static_cast<uint16_t>(ima->x * 2);
      changed = true;
    }
    if (changed)
      Error_Fct(owner, Warning_Kind, "%c    %cWARNING:%c Correcting dimensions for better coherence!", TEXT_BOLD,
                TEXT_YELLOW, TEXT_BLACK);
  }
  // On success Image_Flip_Pixels has already freed the old pixels, so only the new pointer is
  // stored.
  if (ima->data && (ima->flags & (IMA_MIRROR_H | IMA_MIRROR_V | IMA_ROTATE_90))) {
    uint8_t* flipped = Image_Flip_Pixels(ima, ima->data, ima->flags);
    if (!flipped) return 0;  // the record keeps its pixels as they were
    ima->data = flipped;
    Image_Pixels_Changed();
  }
  if (Post_Image_Hook) {
    Image_Pixels_Changed();  // the hook may write into the pixels
    return Post_Image_Hook(owner, ima);
  }
  return 1;
}
