#include "convert/core/pixel_pass.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "convert/core/hooks.h"
#include "convert/core/pixel.h"

// The loops are written once (always inlined) and compiled twice: for the
// base instruction set and, called only where the processor has them, for
// 256-bit vectors. 16-bit samples and packed RGB have hand-written wide
// loops; the other kinds leave the vectors to the compiler.
#define PASS_INLINE inline __attribute__((always_inline))
#define PASS_WIDE __attribute__((target("avx2")))
#define PASS_INLINE_LAMBDA __attribute__((always_inline, target("avx2")))

namespace {

bool allow_wide = true;

bool Wide() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && allow_wide;
}

// What a loop adds up; `skipped` counts the fill values left out.
struct Tally {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  int64_t skipped = 0;
  uint32_t sum = 0;
  void Take(int32_t l, int32_t h, int64_t s, uint32_t add) {
    lo = std::min(lo, l);
    hi = std::max(hi, h);
    skipped += s;
    sum += add;
  }
};

// Counters of one stretch stay 32 bits wide, so that the loops keep every
// lane the width of the samples or of their sums.
constexpr int64_t kStretch = int64_t{1} << 30;

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// ---- 16-bit samples ----------------------------------------------------------
// Sample k in its own type: the kept bits (`up` drops those above the high
// bit, `down` = up + low those below the stored value), and with `Fill` a
// sample stored as the fill value read as the fill value; a value equal to
// the fill value is left out of the range.

template <typename T, bool Whole, bool Fill, bool Range>
PASS_INLINE void Words_Loop(const uint8_t* data, int64_t n, int up, int down, T fill, Tally& tally) {
  constexpr T kLeast = std::numeric_limits<T>::min(), kMost = std::numeric_limits<T>::max();
  for (int64_t start = 0; start < n; start += kStretch) {
    const int64_t m = std::min(kStretch, n - start);
    const uint8_t* p = data + 2 * start;
    uint32_t sum = 0, skipped = 0;
    T lo = kMost, hi = kLeast;
    for (int64_t k = 0; k < m; ++k) {
      const uint16_t s = Load16(p + 2 * k);
      const T raw = static_cast<T>(s);
      T v = Whole ? raw : static_cast<T>(static_cast<T>(static_cast<uint16_t>(s << up)) >> down);
      if (Fill && !Whole) v = raw == fill ? fill : v;
      sum += static_cast<uint32_t>(static_cast<int32_t>(v));
      if (Range) {
        if (Fill) {
          const bool is_fill = v == fill;
          skipped += is_fill;
          lo = std::min(lo, is_fill ? kMost : v);
          hi = std::max(hi, is_fill ? kLeast : v);
        } else {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
    }
    if (Range) tally.Take(lo, hi, skipped, sum);
    else tally.sum += sum;
  }
}

template <typename T, bool Whole, bool Fill, bool Range>
void Words_Portable(const uint8_t* data, int64_t n, int up, int down, T fill, Tally& tally) {
  Words_Loop<T, Whole, Fill, Range>(data, n, up, down, fill, tally);
}

// Thirty-two samples at a time, in two independent halves. The sum goes
// through pairs of 32-bit lanes; unsigned samples that can reach bit 15
// (kept whole, or with a fill value put back) are biased into the signed
// range and the bias added back. `Mask`: unsigned samples whose kept bits
// end at bit 0 are cut to them with one AND instead of two shifts.
template <typename T, bool Whole, bool Fill, bool Range, bool Mask>
PASS_WIDE void Words_Wide(const uint8_t* data, int64_t n, int up, int down, T fill, Tally& tally) {
  constexpr bool kSigned = std::numeric_limits<T>::is_signed;
  constexpr bool kBiased = !kSigned && (Whole || Fill);
  constexpr T kLeast = std::numeric_limits<T>::min(), kMost = std::numeric_limits<T>::max();
  const __m128i shift_up = _mm_cvtsi32_si128(up), shift_down = _mm_cvtsi32_si128(down);
  const __m256i kept_bits = _mm256_set1_epi16(static_cast<int16_t>(0xFFFFu >> up));
  const __m256i fills = _mm256_set1_epi16(static_cast<int16_t>(fill));
  const __m256i most = _mm256_set1_epi16(static_cast<int16_t>(kMost));
  const __m256i least = _mm256_set1_epi16(static_cast<int16_t>(kLeast));
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i bias = _mm256_set1_epi16(kSigned ? 0 : static_cast<int16_t>(0x8000));
  __m256i lo[2] = {most, most}, hi[2] = {least, least};
  __m256i sums[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  uint64_t fill_bytes = 0;  // two per sample left out
  auto take = [&](const uint8_t* at, int h) PASS_INLINE_LAMBDA {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i v = raw;
    if (!Whole) {
      if (Mask) {
        v = _mm256_and_si256(raw, kept_bits);
      } else {
        v = _mm256_sll_epi16(raw, shift_up);
        v = kSigned ? _mm256_sra_epi16(v, shift_down) : _mm256_srl_epi16(v, shift_down);
      }
      if (Fill) v = _mm256_blendv_epi8(v, fills, _mm256_cmpeq_epi16(raw, fills));
    }
    sums[h] = _mm256_add_epi32(sums[h], _mm256_madd_epi16(kBiased ? _mm256_xor_si256(v, bias) : v, ones));
    if (Range) {
      __m256i low_side = v, high_side = v;
      if (Fill) {
        const __m256i is_fill = _mm256_cmpeq_epi16(v, fills);
        fill_bytes += static_cast<uint64_t>(__builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(is_fill))));
        low_side = _mm256_blendv_epi8(v, most, is_fill);
        high_side = _mm256_blendv_epi8(v, least, is_fill);
      }
      if (kSigned) {
        lo[h] = _mm256_min_epi16(lo[h], low_side);
        hi[h] = _mm256_max_epi16(hi[h], high_side);
      } else {
        lo[h] = _mm256_min_epu16(lo[h], low_side);
        hi[h] = _mm256_max_epu16(hi[h], high_side);
      }
    }
  };
  const int64_t pairs = n & ~int64_t{31};
  for (int64_t k = 0; k < pairs; k += 32) {
    take(data + 2 * k, 0);
    take(data + 2 * k + 32, 1);
  }
  const int64_t body = n & ~int64_t{15};
  if (body > pairs) take(data + 2 * pairs, 0);
  alignas(32) int32_t lane_sums[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lane_sums), _mm256_add_epi32(sums[0], sums[1]));
  uint32_t sum = kBiased ? static_cast<uint32_t>(static_cast<uint64_t>(body) * 0x8000u) : 0;
  for (int32_t s : lane_sums) sum += static_cast<uint32_t>(s);
  if (Range) {
    alignas(32) T lows[16], highs[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows),
                       kSigned ? _mm256_min_epi16(lo[0], lo[1]) : _mm256_min_epu16(lo[0], lo[1]));
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs),
                       kSigned ? _mm256_max_epi16(hi[0], hi[1]) : _mm256_max_epu16(hi[0], hi[1]));
    T l = kMost, h = kLeast;
    for (int i = 0; i < 16; ++i) {
      l = std::min(l, lows[i]);
      h = std::max(h, highs[i]);
    }
    tally.Take(l, h, static_cast<int64_t>(fill_bytes / 2), sum);
  } else {
    tally.sum += sum;
  }
  Words_Loop<T, Whole, Fill, Range>(data + 2 * body, n - body, up, down, fill, tally);
}

template <typename T, bool Range>
void Words(const uint8_t* data, int64_t n, const Image_Word_Bits& bits, int32_t fill, Tally& tally) {
  // A fill value the samples' type cannot hold meets none of them.
  const bool met = fill >= std::numeric_limits<T>::min() && fill <= std::numeric_limits<T>::max();
  const T lane_fill = met ? static_cast<T>(fill) : T(0);
  const int up = bits.up, down = bits.up + bits.low;
  const bool wide = Wide();
  // Unsigned samples whose stored value ends at bit 0 are cut with a mask.
  const bool mask = !std::numeric_limits<T>::is_signed && bits.low == 0;
#define WORDS_CASE(whole, with_fill)                                                                 \
  (!wide   ? Words_Portable<T, whole, with_fill, Range>(data, n, up, down, lane_fill, tally)         \
   : mask  ? Words_Wide<T, whole, with_fill, Range, true>(data, n, up, down, lane_fill, tally)       \
           : Words_Wide<T, whole, with_fill, Range, false>(data, n, up, down, lane_fill, tally))
  if (bits.whole() && met) WORDS_CASE(true, true);
  else if (bits.whole()) WORDS_CASE(true, false);
  else if (met) WORDS_CASE(false, true);
  else WORDS_CASE(false, false);
#undef WORDS_CASE
}

// ---- packed RGB, 8 bits a sample -------------------------------------------
// Each value is 0xFF000000 | red | green << 8 | blue << 16; the fields do not
// overlap, so the sum is n * 0xFF000000 plus the channel sums, shifted.

PASS_INLINE uint32_t RGB_Sum(uint32_t n, uint32_t red, uint32_t green, uint32_t blue) {
  return n * 0xFF000000u + red + (green << 8) + (blue << 16);
}

PASS_INLINE void RGB_Channels(const uint8_t* p, int64_t n, uint32_t* red, uint32_t* green, uint32_t* blue) {
  uint32_t r = 0, g = 0, b = 0;
  for (int64_t i = 0; i < n; ++i) {
    r += p[3 * i];
    g += p[3 * i + 1];
    b += p[3 * i + 2];
  }
  *red += r;
  *green += g;
  *blue += b;
}

uint32_t RGB_Portable(const uint8_t* p, int64_t n) {
  uint32_t r = 0, g = 0, b = 0;
  RGB_Channels(p, n, &r, &g, &b);
  return RGB_Sum(static_cast<uint32_t>(n), r, g, b);
}

// 32 pixels (96 bytes, three vectors) at a time. Byte j of such a block is
// channel j % 3 in every block, so the even and the odd bytes of each of the
// three vectors are summed apart in 16-bit lanes, and each lane's sum goes
// to its channel when the lanes are emptied (every 256 blocks, before a lane
// can overflow).
PASS_WIDE uint32_t RGB_Wide(const uint8_t* p, int64_t n) {
  constexpr int64_t kBlocksPerFlush = 256;  // 256 * 255 fits in 16 bits
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  uint32_t sums[3] = {0, 0, 0};
  const int64_t blocks = n / 32;
  for (int64_t k = 0; k < blocks;) {
    const int64_t end = std::min(blocks, k + kBlocksPerFlush);
    __m256i even[3], odd[3];
    for (int v = 0; v < 3; ++v) even[v] = odd[v] = _mm256_setzero_si256();
    for (; k < end; ++k) {
      const uint8_t* q = p + 96 * k;
      for (int v = 0; v < 3; ++v) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * v));
        even[v] = _mm256_add_epi16(even[v], _mm256_and_si256(x, low_bytes));
        odd[v] = _mm256_add_epi16(odd[v], _mm256_srli_epi16(x, 8));
      }
    }
    for (int v = 0; v < 3; ++v) {
      alignas(32) uint16_t evens[16], odds[16];
      _mm256_store_si256(reinterpret_cast<__m256i*>(evens), even[v]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(odds), odd[v]);
      for (int i = 0; i < 16; ++i) {
        sums[(32 * v + 2 * i) % 3] += evens[i];
        sums[(32 * v + 2 * i + 1) % 3] += odds[i];
      }
    }
  }
  RGB_Channels(p + 96 * blocks, n - 32 * blocks, &sums[0], &sums[1], &sums[2]);
  return RGB_Sum(static_cast<uint32_t>(n), sums[0], sums[1], sums[2]);
}

// ---- every other kind ----------------------------------------------------------
// The value of each pixel from a small reader; the range leaves out the fill
// value where a value can be it.

template <bool Range, bool Fill, typename Value>
PASS_INLINE void Values_Loop(const uint8_t* data, int64_t first, int64_t n, Value value, int32_t fill, Tally& tally) {
  for (int64_t start = first; start < first + n; start += kStretch) {
    const int64_t end = std::min(first + n, start + kStretch);
    uint32_t sum = 0, skipped = 0;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int64_t i = start; i < end; ++i) {
      const int32_t v = value(data, i);
      sum += static_cast<uint32_t>(v);
      if (Range) {
        const bool is_fill = Fill && v == fill;
        skipped += is_fill;
        lo = std::min(lo, is_fill ? INT32_MAX : v);
        hi = std::max(hi, is_fill ? INT32_MIN : v);
      }
    }
    if (Range) tally.Take(lo, hi, skipped, sum);
    else tally.sum += sum;
  }
}

struct Byte_Value {
  int32_t operator()(const uint8_t* d, int64_t i) const { return d[i]; }
};
struct Signed_Byte_Value {
  int32_t operator()(const uint8_t* d, int64_t i) const { return static_cast<int8_t>(d[i]); }
};
struct Word_Value {
  int32_t operator()(const uint8_t* d, int64_t i) const { return Load16(d + 2 * i); }
};
struct Long_Value {
  int32_t operator()(const uint8_t* d, int64_t i) const { return static_cast<int32_t>(Load32(d + 4 * i)); }
};
// Unsigned 32-bit samples as stored, those the signed result cannot hold
// read as the largest value below the no-fill mark.
struct Unsigned_Long_Value {
  int32_t operator()(const uint8_t* d, int64_t i) const {
    constexpr uint32_t kTop = static_cast<uint32_t>(NO_FILL_VALUE) - 1;
    const uint32_t v = Load32(d + 4 * i);
    return static_cast<int32_t>(v < kTop ? v : kTop);
  }
};
struct RGB_Value {
  int32_t operator()(const uint8_t* d, int64_t i) const {
    const uint8_t* p = d + 3 * i;
    return static_cast<int32_t>(0xFF000000u | p[0] | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16));
  }
};
// Any kind, one pixel at a time.
struct Pixel_Value {
  const Image_Header* ima;
  int32_t operator()(const uint8_t*, int64_t i) const { return Image_Pixel_Value_At(ima, i); }
};

template <bool Range, bool Fill, typename Value>
void Values_Portable(const uint8_t* data, int64_t first, int64_t n, Value value, int32_t fill, Tally& tally) {
  Values_Loop<Range, Fill>(data, first, n, value, fill, tally);
}

template <bool Range, bool Fill, typename Value>
PASS_WIDE void Values_Wide(const uint8_t* data, int64_t first, int64_t n, Value value, int32_t fill, Tally& tally) {
  Values_Loop<Range, Fill>(data, first, n, value, fill, tally);
}

template <bool Range, typename Value>
void Values(const uint8_t* data, int64_t first, int64_t n, Value value, int32_t fill, bool fill_possible,
            Tally& tally) {
  const bool wide = Wide();
  if (fill_possible) {
    if (wide) Values_Wide<Range, true>(data, first, n, value, fill, tally);
    else Values_Portable<Range, true>(data, first, n, value, fill, tally);
  } else {
    if (wide) Values_Wide<Range, false>(data, first, n, value, fill, tally);
    else Values_Portable<Range, false>(data, first, n, value, fill, tally);
  }
}

// `n` pixels from pixel `first` on.
template <bool Range>
void Pass(const Image_Header* ima, int64_t first, int64_t n, Tally& tally) {
  const Image_Group_2& g2 = ima->g2;
  const uint8_t* d = ima->data;
  const int32_t fill = g2.pix_fill;
  // The no-fill mark lies outside what samples of two bytes or less hold.
  const bool fill_possible = !(fill == NO_FILL_VALUE && Image_Pixel_Type_Bytes(g2.pix_type) <= 2);
  switch (g2.pix_type) {
    case PIX_UINT16:
    case PIX_INT16: {
      const Image_Word_Bits bits = Image_Word_Bits_Of(g2.pix_high_bit, g2.pix_size);
      if (g2.pix_type == PIX_INT16) Words<int16_t, Range>(d + 2 * first, n, bits, fill, tally);
      else Words<uint16_t, Range>(d + 2 * first, n, bits, fill, tally);
      return;
    }
    case PIX_UINT8:
    case PIX_PALETTE8: Values<Range>(d, first, n, Byte_Value{}, fill, fill_possible, tally); return;
    case PIX_INT8: Values<Range>(d, first, n, Signed_Byte_Value{}, fill, fill_possible, tally); return;
    case PIX_PALETTE16: Values<Range>(d, first, n, Word_Value{}, fill, fill_possible, tally); return;
    case PIX_INT32:
    case PIX_RGBA8: Values<Range>(d, first, n, Long_Value{}, fill, fill_possible, tally); return;
    case PIX_UINT32: Values<Range>(d, first, n, Unsigned_Long_Value{}, fill, fill_possible, tally); return;
    case PIX_RGB8:
      if (!Range) {
        tally.sum += Wide() ? RGB_Wide(d + 3 * first, n) : RGB_Portable(d + 3 * first, n);
        return;
      }
      Values<Range>(d, first, n, RGB_Value{}, fill, fill_possible, tally);
      return;
    default: Values<Range>(d, first, n, Pixel_Value{ima}, fill, fill_possible, tally); return;
  }
}

// What a pass reads: the record, its buffer and the fields Pass reads.
struct Pass_Fields {
  const Image_Header* ima = nullptr;
  const uint8_t* data = nullptr;
  uint8_t type = 0, high_bit = 0;
  uint16_t size = 0;
  int32_t fill = 0;
  uint16_t x = 0, y = 0, z = 0, t = 0;

  static Pass_Fields Of(const Image_Header* r, const uint8_t* data) {
    const Image_Group_2& g = r->g2;
    return {r, data, g.pix_type, g.pix_high_bit, g.pix_size, g.pix_fill, r->x, r->y, r->z, r->t};
  }
  bool operator==(const Pass_Fields&) const = default;
};

// A pass's tally of every pixel, the range in it or only the sum, good while
// no pixel has changed since `changes_at`.
struct Kept_Tally {
  bool valid = false, range = false;
  Pass_Fields fields;
  uint64_t changes_at = 0;
  Tally tally;
};

// The last pass of the current load.
struct Kept_Passes {
  int scopes = 0;
  uint64_t changes = 0;
  Kept_Tally last;

  bool Holds(const Kept_Tally& k, const Image_Header* r, bool range) const {
    return scopes > 0 && k.valid && k.changes_at == changes && (k.range || !range) &&
           k.fields == Pass_Fields::Of(r, r->data);
  }
};

thread_local Kept_Passes kept;

bool Float_Kind(uint8_t type) { return type < 128 && (type & 0x30); }

}  // namespace

Image_Pixel_Summary Image_Pixel_Summarise(const Image_Header* ima, bool range) {
  Image_Pixel_Summary summary;
  if (!ima->data || ima->x == 0 || ima->y == 0) {
    if (range) summary.lo = 0, summary.hi = 255;
    return summary;
  }
  const int64_t frame = static_cast<int64_t>(ima->x) * ima->y;
  const int64_t images = static_cast<int64_t>(ima->z) * ima->t;
  // A tally of these very pixels, taken since the load began, stands for
  // the walk.
  const Kept_Tally* known = kept.Holds(kept.last, ima, range) ? &kept.last : nullptr;
  Tally tally;
  if (known) {
    tally = known->tally;
    if (range && Progress_Callback)
      for (int64_t f = 0; f < images; ++f) Progress_Callback(1.0);
  } else if (range) {
    for (int64_t f = 0; f < images; ++f) {
      if (Progress_Callback) Progress_Callback(1.0);
      Pass<true>(ima, f * frame, frame, tally);
    }
  } else {
    Pass<false>(ima, 0, frame * images, tally);
  }
  summary.sum = tally.sum;
  if (range) {
    summary.taken = frame * images - tally.skipped;
    if (summary.taken == 0) {
      summary.lo = 0;
      summary.hi = 255;
    } else {
      summary.lo = tally.lo;
      summary.hi = tally.hi;
    }
  }
  if (kept.scopes > 0 && !Float_Kind(ima->g2.pix_type) && !known) {
    kept.last.valid = true;
    kept.last.range = range;
    kept.last.fields = Pass_Fields::Of(ima, ima->data);
    kept.last.changes_at = kept.changes;
    kept.last.tally = tally;
  }
  return summary;
}

uint32_t Image_Pixel_Sum(const Image_Header* ima) { return Image_Pixel_Summarise(ima, false).sum; }

Image_Pixel_Load_Scope::Image_Pixel_Load_Scope() {
  if (kept.scopes++ == 0) kept.last.valid = false;
}

Image_Pixel_Load_Scope::~Image_Pixel_Load_Scope() {
  if (--kept.scopes == 0) kept.last.valid = false;
}

void Image_Pixels_Changed() { ++kept.changes; }

void Image_Pixel_Pass_Allow_Wide(bool allow) { allow_wide = allow; }
