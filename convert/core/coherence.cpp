/*
 * Detects and repairs grey integer pixels of more than 8 stored bits that were loaded in the other
 * byte order or with the other sign. When fewer bits are used than stored, Image_Image_Coherence
 * first checks whether the spare high bits are set in the loaded order or in the byte-exchanged
 * one. Otherwise, or if that check is inconclusive, it compares the range and
 * Image_Image_Variation of four readings of the pixels and picks one. An exchange goes into a new
 * buffer that replaces the record's data, and pix_swap is inverted with it.
 */
#include "convert/core/coherence.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/hooks.h"
#include "convert/core/image_postproc.h"
#include "convert/core/pixel.h"
#include "convert/core/pixel_pass.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "conv_image_coherence";

int64_t Data_Bytes(const Image_Header* ima) {
  return static_cast<int64_t>(ima->x) * ima->y * ima->z * ima->t * (ima->g2.pix_store / 8);
}

// A copy of the pixels with the two bytes of every pair exchanged.
uint8_t* Exchanged(HWND owner, const Image_Header* ima) {
  const int64_t n = Data_Bytes(ima);
  auto* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(n ? n : 1)));
  if (!out) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "pt_swap", static_cast<long long>(n / (ima->g2.pix_store / 8)), ima->g2.pix_store / 8);
    return nullptr;
  }
  const uint8_t* in = ima->data;
  for (int64_t i = 0; i + 1 < n; i += 2) {
    out[i] = in[i + 1];
    out[i + 1] = in[i];
  }
  return out;
}

void Toggle_Sign(Image_Header* ima) {
  ima->g2.pix_sign = !ima->g2.pix_sign;
  ima->g2.pix_type ^= 1;
}

void Invert_Swap(Image_Header* ima) { ima->g2.pix_swap = ima->g2.pix_swap ? 0 : 1; }

void Reset_Range(HWND owner, Image_Header* ima) {
  ima->g2.pix_min = 0;
  ima->g2.pix_max = 0;
  Image_Image_Min_Max(owner, ima);
}

}  // namespace

float Image_Image_Variation(HWND owner, Image_Header* ima) {
  const Image_Group_2& g2 = ima->g2;
  if (g2.pix_plane > 2 || g2.pix_store <= 8 || (g2.pix_type & 0x30) || !ima->data || ima->x < 2) return 0;
  std::vector<int32_t> row(ima->x);
  int64_t sum = 0, count = 0;
  for (int t = 0; t < ima->t; ++t)
    for (int z = 0; z < ima->z; ++z) {
      if (Progress_Callback) Progress_Callback(1.0);
      for (int y = 0; y < ima->y; ++y) {
        Image_Get_Row(owner, ima, y, z, t, row.data());
        for (int i = 0; i + 1 < ima->x; ++i) {
          // A pair touching a fill value is left out of both sum and count; e.g. the row 10, 12,
          // fill, 15 adds only |12−10| = 2 over one pair, a mean of 2.
          if (row[i] == g2.pix_fill || row[i + 1] == g2.pix_fill) continue;
          sum += std::abs(static_cast<int64_t>(row[i + 1]) - row[i]);
          ++count;
        }
      }
    }
  return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

int Image_Image_Coherence(HWND owner, Image_Header* ima) {
  if (Progress_Callback) Progress_Callback(1.0);
  Error_Fct(owner, KIND_TRACE3, "in Image_Image_Coherence()");
  Image_Group_2& g2 = ima->g2;
  if ((ima->flags & IMA_BYTE_ORDER_KNOWN) || g2.pix_plane > 2 || g2.pix_store <= 8 || (g2.pix_type & 0x30) ||
      !ima->data)
    return 1;

  // With pix_size equal to pix_store there are no spare bits to test, so the range test alone
  // decides.
  if (g2.pix_size < g2.pix_store) {
    Error_Fct(owner, KIND_TRACE3, "--> compare bit emplacement in data stream");
    Error_Fct(owner, KIND_TRACE3, "--> pixel_store:%d, pixel_size:%d high_bit:%d", g2.pix_store, g2.pix_size,
              g2.pix_high_bit);
    // used covers bits high_bit down to high_bit+1−pix_size, and hb is capped at 31 to keep the
    // shifts inside 64 bits; e.g. store 16, size 12 and high bit 11 give used 0x0FFF, so mask_1
    // marks 0xF000 in the low 16 bits and mask_2, the same bytes exchanged, is 0x00F0.
    const int hb = g2.pix_high_bit > 31 ? 31 : g2.pix_high_bit;
    const int low = g2.pix_size > hb + 1 ? 0 : hb + 1 - g2.pix_size;
    const uint64_t used = ((uint64_t{1} << (hb + 1)) - 1) & ~((uint64_t{1} << low) - 1);
    const uint32_t mask_1 = ~static_cast<uint32_t>(used);
    uint32_t mask_2;
    if (g2.pix_type == PIX_UINT32 || g2.pix_type == PIX_INT32) mask_2 = __builtin_bswap32(mask_1);
    else mask_2 = static_cast<uint16_t>(((mask_1 & 0xFF) << 8) | ((mask_1 >> 8) & 0xFF));
    Error_Fct(owner, KIND_TRACE3, "--> mask for empty bits (maks_1: 0x%08x, mask_2: 0x%08x)", mask_1, mask_2);
    const uint16_t size = g2.pix_size;
    const uint8_t high = g2.pix_high_bit;
    const int32_t fill = g2.pix_fill;
    // The scan reads every stored bit so that set spare bits become visible; size, high bit and
    // fill are put back right after it.
    g2.pix_size = g2.pix_store;
    g2.pix_high_bit = static_cast<uint8_t>(g2.pix_store - 1);
    g2.pix_fill = NO_FILL_VALUE;  // every stored bit is read, fill pixels included
    uint32_t test_1 = 0, test_2 = 0;
    std::vector<int32_t> row(ima->x);
    for (int t = 0; t < ima->t; ++t)
      for (int z = 0; z < ima->z; ++z)
        for (int y = 0; y < ima->y; ++y) {
          Image_Get_Row(owner, ima, y, z, t, row.data());
          for (int32_t v : row) {
            test_1 |= static_cast<uint32_t>(v) & mask_1;
            test_2 |= static_cast<uint32_t>(v) & mask_2;
          }
        }
    g2.pix_size = size;
    g2.pix_high_bit = high;
    g2.pix_fill = fill;
    Error_Fct(owner, KIND_TRACE3, "--> \"and\" with data     (test_1: 0x%08x, test_2: 0x%08x)", test_1, test_2);
    // Spare bits are empty in the loaded order while data sits where the exchanged order's spare
    // bits would be, so the loaded order fits.
    if (test_2 != 0 && test_1 == 0) {
      Error_Fct(owner, KIND_TRACE3, "--> NO pixel Swap ");
      return 1;
    }
    // Spare bits set in the loaded order but empty in the exchanged one mean the bytes are
    // reversed; any other outcome, such as both tests zero, falls through to the range test.
    if (test_1 != 0 && test_2 == 0) {
      uint8_t* swapped = Exchanged(owner, ima);
      if (!swapped) return 0;
      Image_Pixels_Release(ima);
      ima->data = swapped;
      Image_Pixels_Changed();
      Invert_Swap(ima);
      // The range taken before the exchange is not that of these pixels.
      Reset_Range(owner, ima);
      Error_Fct(owner, KIND_TRACE3, "--> Image data has been swapped");
      return 1;
    }
    Error_Fct(owner, KIND_TRACE3, "--> Results are inconclusive, test with dynamic range...");
  }

  // The expected span is the declared value range, divided by a scale other than 0 or 1, or else
  // 2^pix_size, capped at 60000 below 32 stored bits; e.g. largest 4095 and smallest 0 give 4095,
  // while no declared range at pix_size 16 gives 65536, cut to 60000.
  int64_t range = static_cast<int64_t>(g2.largest_value) - g2.smallest_value;
  if (g2.pix_scale != 0 && g2.pix_scale != 1) range = static_cast<int64_t>(range / g2.pix_scale);
  int64_t expected = range > 0 ? range : (int64_t{1} << (g2.pix_size > 62 ? 62 : g2.pix_size));
  if (g2.pix_store < 32 && expected > 60000) expected = 60000;

  int64_t r[4];
  float d[4];
  // Reading k: its range (recomputed unless k is 0) and smoothness.
  auto measure = [&](int k) {
    if (k == 0) Image_Image_Min_Max(owner, ima);
    else Reset_Range(owner, ima);
    r[k] = static_cast<int64_t>(g2.pix_max) - g2.pix_min;
    d[k] = Image_Image_Variation(owner, ima);
    Error_Fct(owner, KIND_TRACE2, "--> %d Pixel min:%d max:%d range:%lld (var: %.2f)", k, g2.pix_min, g2.pix_max,
              static_cast<long long>(r[k]), d[k]);
  };
  Image_Image_Min_Max(owner, ima);
  if (g2.pix_max == g2.pix_min) return 1;
  // The readings are 0 as loaded, 1 sign toggled, 2 bytes exchanged with sign toggled, and 3 bytes
  // exchanged with the loaded sign; the second Toggle_Sign undoes the first.
  measure(0);
  Toggle_Sign(ima);
  measure(1);
  uint8_t* loaded = ima->data;
  uint8_t* swapped = Exchanged(owner, ima);
  if (!swapped) return 0;
  ima->data = swapped;
  measure(2);
  Toggle_Sign(ima);
  measure(3);
  ima->data = loaded;

  // Ties count as smallest, so the test order 0, 3, 1 settles them, and 2 is taken only when none
  // of those three is smallest.
  auto smallest = [&](int k) {
    for (int o = 0; o < 4; ++o)
      if (o != k && r[k] > r[o]) return false;
    return true;
  };
  int variant;
  // A loaded span below the expected one keeps the data outright; e.g. expected 4095 with r =
  // {60000, 62000, 64000, 4000} and d[3] below d[0] fails the first three tests and picks variant
  // 3, the byte exchange.
  if (r[0] < expected) {
    variant = 0;
    Error_Fct(owner, KIND_TRACE2, "--> NO pixel Swap (range %lld < max %lld)", static_cast<long long>(r[0]),
              static_cast<long long>(expected));
  } else if (d[1] >= d[0] && d[2] >= d[0] && d[3] >= d[0]) {
    variant = 0;
    Error_Fct(owner, KIND_TRACE2, "--> NO pixel Swap (smallest variation)");
  } else if (smallest(0)) {
    variant = 0;
    Error_Fct(owner, KIND_TRACE2, "--> NO pixel Swap (range %lld < max %lld)", static_cast<long long>(r[0]),
              static_cast<long long>(expected));
  } else if (smallest(3)) {
    variant = 3;
    Error_Fct(owner, KIND_TRACE3, "--> Swap bytes (range %lld < max %lld)", static_cast<long long>(r[3]),
              static_cast<long long>(expected));
  } else if (smallest(1)) {
    variant = 1;
    Error_Fct(owner, KIND_TRACE2, "--> Change pixel sign (range %lld < max %lld)", static_cast<long long>(r[1]),
              static_cast<long long>(expected));
  } else {
    variant = 2;
    Error_Fct(owner, KIND_TRACE2, "--> Swap bytes & sign (range %lld < max %lld)", static_cast<long long>(r[2]),
              static_cast<long long>(expected));
  }
  // The record now holds the loaded bytes with the sign as it came in.
  if (variant == 2 || variant == 3) {
    Image_Pixels_Release(ima);  // the loaded bytes, or the record's hold on them
    ima->data = swapped;
    Image_Pixels_Changed();
    Invert_Swap(ima);
  } else {
    free(swapped);
    Image_Pixels_Changed();  // its address may come back for other pixels
  }
  if (variant == 1 || variant == 2) Toggle_Sign(ima);
  if (variant == 3) {
    // The range of variant 3 is still the current one.
    return 1;
  }
  // The last reading measured was variant 3, so for variants 0, 1 and 2 the range is taken again
  // from the pixels now on the record.
  Reset_Range(owner, ima);
  return 1;
}
