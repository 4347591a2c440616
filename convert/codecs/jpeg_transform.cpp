// Block reconstruction of the JPEG codec: zig-zag reordering, dequantisation,
// the integer inverse DCT, level shift and clamping.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/codecs/jpeg_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
const char kJpegModule[] = "jpeg_transform.cpp";
}

const int ZigzagIndex[64] = {
    0,  1,  5,  6,  14, 15, 27, 28,  //
    2,  4,  7,  13, 16, 26, 29, 42,  //
    3,  8,  12, 17, 25, 30, 41, 43,  //
    9,  11, 18, 24, 31, 40, 44, 53,  //
    10, 19, 23, 32, 39, 45, 52, 54,  //
    20, 22, 33, 38, 46, 51, 55, 60,  //
    21, 34, 37, 47, 50, 56, 59, 61,  //
    35, 36, 48, 49, 57, 58, 62, 63};

const int NaturalIndex[64] = {
    0,  1,  8,  16, 9,  2,  3,  10,  //
    17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34,  //
    27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36,  //
    29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46,  //
    53, 60, 61, 54, 47, 55, 62, 63};

const int LuminanceQuantization[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99};

const int ChrominanceQuantization[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99};

void ZigzagToNatural(const int* zigzag, int* natural) {
  for (int k = 0; k < 64; ++k) natural[k] = zigzag[ZigzagIndex[k]];
}

void IQuantize(int* block, const int* table) {
  if (!table) {
    JpegErrorMessage("F>%s:R>%s:L>%d: ", kJpegModule, "IQuantize", __LINE__);
    JpegErrorMessage("No quantization matrix specified!");
    CodecError = 1;
    return;
  }
  for (int k = 0; k < 64; ++k) {
    int64_t v = static_cast<int64_t>(block[k]) * table[k];
    if (v > kCoefficientLimit) v = kCoefficientLimit;
    if (v < -kCoefficientLimit) v = -kCoefficientLimit;
    block[k] = static_cast<int>(v);
  }
}

namespace {

// The 8-point butterfly of x[0], x[s], ... x[7s] into y[0..7]. Every product is
// shifted right by 9. T is int for blocks whose coefficients all lie within
// +-2^15 (no intermediate value can then overflow it), else int64_t; or a
// vector of such int lanes, eight columns or rows at once.
template <typename T>
__attribute__((always_inline)) inline void Butterfly(const T* x, int s, T* y) {
  const T x0 = x[0], x1 = x[s], x2 = x[2 * s], x3 = x[3 * s];
  const T x4 = x[4 * s], x5 = x[5 * s], x6 = x[6 * s], x7 = x[7 * s];
  const T e0 = ((x0 + x4) * 362) >> 9;
  const T e1 = ((x0 - x4) * 362) >> 9;
  const T e2 = (x2 * 473 + x6 * 196) >> 9;
  const T e3 = (x2 * 196 - x6 * 473) >> 9;
  const T o0 = (x1 * 502 + x7 * 100) >> 9;
  const T o1 = (x1 * 100 - x7 * 502) >> 9;
  const T o2 = (x3 * 426 + x5 * 284) >> 9;
  const T o3 = (x5 * 426 - x3 * 284) >> 9;
  const T t = ((o0 + o1 - o2 - o3) * 362) >> 9;
  const T u = ((o0 + o3 - o2 - o1) * 362) >> 9;
  y[0] = e0 + e2 + o0 + o2;
  y[1] = e1 + e3 + t;
  y[2] = e1 + u - e3;
  y[3] = e0 - e2 + o1 + o3;
  y[4] = e0 - e2 - o1 - o3;
  y[5] = e1 - e3 - u;
  y[6] = e1 + e3 - t;
  y[7] = e0 + e2 - o0 - o2;
}

// v / 16 to the nearest integer, halves away from zero: (v + 8) / 16 for
// v >= 0, (v - 8) / 16 below, without a branch.
template <typename T>
inline int RoundSixteenth(T v) {
  const T sign = v < 0 ? -1 : 0;
  const T magnitude = (v ^ sign) - sign;
  return static_cast<int>((((magnitude + 8) >> 4) ^ sign) - sign);
}

template <typename T>
void Transform(const int* input, int* output) {
  T w[64];
  // Columns, inputs scaled by 4. A column with no AC value comes out flat,
  // which is what the butterfly gives for it.
  for (int c = 0; c < 8; ++c) {
    const int* in = input + c;
    T y[8];
    if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
      const T v = (static_cast<T>(in[0]) * 4 * 362) >> 9;
      for (int r = 0; r < 8; ++r) y[r] = v;
    } else {
      T x[8];
      for (int r = 0; r < 8; ++r) x[r] = static_cast<T>(in[r * 8]) * 4;
      Butterfly<T>(x, 1, y);
    }
    for (int r = 0; r < 8; ++r) w[r * 8 + c] = y[r];
  }
  // Rows.
  for (int r = 0; r < 8; ++r) {
    const T* row = w + r * 8;
    int* out = output + r * 8;
    if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
      const int v = RoundSixteenth<T>((row[0] * 362) >> 9);
      for (int c = 0; c < 8; ++c) out[c] = v;
      continue;
    }
    T y[8];
    Butterfly<T>(row, 1, y);
    for (int c = 0; c < 8; ++c) out[c] = RoundSixteenth<T>(y[c]);
  }
}

}  // namespace

void IntegerInverseDct(const int* input, int* output) {
  // Blocks within +-2^15 are transformed in int, others in 64 bits.
  unsigned outside = 0;
  for (int k = 0; k < 64; ++k) outside |= (static_cast<unsigned>(input[k]) + 32768u) >> 16;
  if (outside == 0) Transform<int>(input, output);
  else Transform<int64_t>(input, output);
}

namespace {

// ---- the same transform on vectors of 32-bit lanes -------------------------
//
// The columns of a block go through the butterfly side by side, one lane per
// column; the block is transposed and its rows go through it the same way.
// Every lane does the integer transform's own operations (products that
// cannot overflow for coefficients within +-2^15, arithmetic shifts), so the
// results are the integer transform's, bit for bit. The code is written once
// on the compiler's generic vectors: eight lanes where the machine has AVX2
// (chosen at run time), four with SSE2 elsewhere.

typedef int32_t V8 __attribute__((vector_size(32)));
typedef int32_t V4 __attribute__((vector_size(16)));

// Lanes of a and b (b's numbered after a's) picked by constant indices, with
// either compiler's built-in; M is the vector type of the result.
#ifdef __clang__
#define SHUFFLE(M, a, b, ...) static_cast<M>(__builtin_shufflevector(a, b, __VA_ARGS__))
#else
#define SHUFFLE(M, a, b, ...) __builtin_shuffle(a, b, M{__VA_ARGS__})
#endif


// RoundSixteenth, level shift and clamp of every lane, in place.
template <typename V>
__attribute__((always_inline)) inline void Round_Shift_Clamp(V* lanes, int shift, int maximum) {
  const V v = *lanes;
  const V sign = v >> 31;
  const V magnitude = (v ^ sign) - sign;
  V r = ((((magnitude + 8) >> 4) ^ sign) - sign) + shift;
  const V zero = {};
  r = r < 0 ? zero : r;
  *lanes = r > maximum ? zero + maximum : r;
}

// True when every coefficient lies within +-2^15.
template <typename V>
__attribute__((always_inline)) inline bool Within_Int(const V* v, int n) {
  V outside = (v[0] < -32768) | (v[0] > 32767);
  for (int i = 1; i < n; ++i) outside |= (v[i] < -32768) | (v[i] > 32767);
  int32_t any = 0;
  for (size_t i = 0; i < sizeof(V) / 4; ++i) any |= outside[i];
  return any == 0;
}

// Eight rows of eight lanes transposed.
__attribute__((always_inline)) inline void Transpose8(V8* r) {
  typedef V8 M;
  const V8 t0 = SHUFFLE(M, r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const V8 t1 = SHUFFLE(M, r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const V8 t2 = SHUFFLE(M, r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const V8 t3 = SHUFFLE(M, r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
  const V8 t4 = SHUFFLE(M, r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
  const V8 t5 = SHUFFLE(M, r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
  const V8 t6 = SHUFFLE(M, r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
  const V8 t7 = SHUFFLE(M, r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
  const V8 u0 = SHUFFLE(M, t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  const V8 u1 = SHUFFLE(M, t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  const V8 u2 = SHUFFLE(M, t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  const V8 u3 = SHUFFLE(M, t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
  const V8 u4 = SHUFFLE(M, t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
  const V8 u5 = SHUFFLE(M, t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
  const V8 u6 = SHUFFLE(M, t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
  const V8 u7 = SHUFFLE(M, t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
  r[0] = SHUFFLE(M, u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
  r[1] = SHUFFLE(M, u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
  r[2] = SHUFFLE(M, u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
  r[3] = SHUFFLE(M, u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
  r[4] = SHUFFLE(M, u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
  r[5] = SHUFFLE(M, u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
  r[6] = SHUFFLE(M, u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
  r[7] = SHUFFLE(M, u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Four rows of four lanes transposed, from a, b, c, d into r[0..3].
__attribute__((always_inline)) inline void Transpose4(V4 a, V4 b, V4 c, V4 d, V4* r) {
  typedef V4 M;
  const V4 t0 = SHUFFLE(M, a, b, 0, 4, 1, 5);
  const V4 t1 = SHUFFLE(M, a, b, 2, 6, 3, 7);
  const V4 t2 = SHUFFLE(M, c, d, 0, 4, 1, 5);
  const V4 t3 = SHUFFLE(M, c, d, 2, 6, 3, 7);
  r[0] = SHUFFLE(M, t0, t2, 0, 1, 4, 5);
  r[1] = SHUFFLE(M, t0, t2, 2, 3, 6, 7);
  r[2] = SHUFFLE(M, t1, t3, 0, 1, 4, 5);
  r[3] = SHUFFLE(M, t1, t3, 2, 3, 6, 7);
}

#undef SHUFFLE

// An 8 x 8 block held as halves: h[r] columns 0..3 of row r, h[8 + r]
// columns 4..7; transposed in place.
__attribute__((always_inline)) inline void Transpose8_Halves(V4* h) {
  V4 t[16];
  Transpose4(h[0], h[1], h[2], h[3], t + 0);       // rows 0..3, columns 0..3
  Transpose4(h[8], h[9], h[10], h[11], t + 4);     // rows 0..3, columns 4..7
  Transpose4(h[4], h[5], h[6], h[7], t + 8);       // rows 4..7, columns 0..3
  Transpose4(h[12], h[13], h[14], h[15], t + 12);  // rows 4..7, columns 4..7
  for (int c = 0; c < 4; ++c) {
    h[c] = t[c];           // new row c, columns 0..3: old column c, rows 0..3
    h[8 + c] = t[8 + c];   // new row c, columns 4..7: old column c, rows 4..7
    h[4 + c] = t[4 + c];   // new row 4 + c, columns 0..3
    h[12 + c] = t[12 + c];
  }
}

void Scalar_Clamped(const int* input, int* output, int shift, int maximum) {
  IntegerInverseDct(input, output);
  for (int k = 0; k < 64; ++k) output[k] = std::clamp(output[k] + shift, 0, maximum);
}

__attribute__((always_inline)) inline void Four_Lanes(const int* input, int* output, int shift, int maximum) {
  V4 h[16], y[16];
  for (int r = 0; r < 8; ++r) {
    std::memcpy(&h[r], input + 8 * r, 16);
    std::memcpy(&h[8 + r], input + 8 * r + 4, 16);
  }
  if (!Within_Int(h, 16)) return Scalar_Clamped(input, output, shift, maximum);
  for (V4& v : h) v *= 4;
  Butterfly(h, 1, y);
  Butterfly(h + 8, 1, y + 8);
  Transpose8_Halves(y);
  Butterfly(y, 1, h);
  Butterfly(y + 8, 1, h + 8);
  Transpose8_Halves(h);
  for (V4& v : h) Round_Shift_Clamp(&v, shift, maximum);
  for (int r = 0; r < 8; ++r) {
    std::memcpy(output + 8 * r, &h[r], 16);
    std::memcpy(output + 8 * r + 4, &h[8 + r], 16);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Two rows of coefficients (within +-2^15) as 16-bit pairs, column by column:
// a0 b0 a1 b1 ... a7 b7.
__attribute__((target("avx2"), always_inline)) inline __m256i Pairs(const V8& a, const V8& b) {
  const __m256i packed = _mm256_packs_epi32((__m256i)a, (__m256i)b);  // a0..3 b0..3 | a4..7 b4..7
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                         0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  return _mm256_shuffle_epi8(packed, order);
}

// p.first * c1 + p.second * c2 of every pair, shifted right by 9.
__attribute__((target("avx2"), always_inline)) inline V8 Products(__m256i pairs, int16_t c1, int16_t c2) {
  const __m256i c = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(c1) | static_cast<uint32_t>(static_cast<uint16_t>(c2)) << 16));
  return (V8)_mm256_srai_epi32(_mm256_madd_epi16(pairs, c), 9);
}

// Eight lanes. The columns' inputs are the coefficients times 4, and every
// column product is a coefficient (16 bits) times a constant times 4 (16
// bits): the column pass takes its products two at a time from 16-bit pairs.
__attribute__((target("avx2"))) void Avx2_Clamped(const int* input, int* output, int shift, int maximum) {
  V8 r[8];
  std::memcpy(r, input, sizeof r);
  // Every coefficient within +-2^15.
  const __m256i high = _mm256_set1_epi32(32767), low = _mm256_set1_epi32(-32768);
  __m256i outside = _mm256_setzero_si256();
  for (const V8& v : r)
    outside = _mm256_or_si256(outside, _mm256_or_si256(_mm256_cmpgt_epi32((__m256i)v, high), _mm256_cmpgt_epi32(low, (__m256i)v)));
  if (!_mm256_testz_si256(outside, outside)) return Scalar_Clamped(input, output, shift, maximum);
  const __m256i p04 = Pairs(r[0], r[4]), p26 = Pairs(r[2], r[6]), p17 = Pairs(r[1], r[7]), p35 = Pairs(r[3], r[5]);
  const V8 e0 = Products(p04, 4 * 362, 4 * 362);
  const V8 e1 = Products(p04, 4 * 362, -4 * 362);
  const V8 e2 = Products(p26, 4 * 473, 4 * 196);
  const V8 e3 = Products(p26, 4 * 196, -4 * 473);
  const V8 o0 = Products(p17, 4 * 502, 4 * 100);
  const V8 o1 = Products(p17, 4 * 100, -4 * 502);
  const V8 o2 = Products(p35, 4 * 426, 4 * 284);
  const V8 o3 = Products(p35, -4 * 284, 4 * 426);
  const V8 t = ((o0 + o1 - o2 - o3) * 362) >> 9;
  const V8 u = ((o0 + o3 - o2 - o1) * 362) >> 9;
  V8 y[8] = {e0 + e2 + o0 + o2, e1 + e3 + t, e1 + u - e3, e0 - e2 + o1 + o3,
             e0 - e2 - o1 - o3, e1 - e3 - u, e1 + e3 - t, e0 + e2 - o0 - o2};
  Transpose8(y);
  Butterfly(y, 1, r);
  Transpose8(r);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(maximum);
  for (int i = 0; i < 8; ++i) {
    const V8 v = r[i];
    const V8 sign = v >> 31;
    const V8 magnitude = (v ^ sign) - sign;
    const V8 rounded = ((((magnitude + 8) >> 4) ^ sign) - sign) + shift;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 8 * i),
                        _mm256_min_epi32(_mm256_max_epi32((__m256i)rounded, zero), top));
  }
}

bool Has_Avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

void Sse2_Clamped(const int* input, int* output, int shift, int maximum) {
  Four_Lanes(input, output, shift, maximum);
}

}  // namespace

void InverseDctClampedFour(const int* input, int* output, int shift, int maximum) {
  Sse2_Clamped(input, output, shift, maximum);
}

bool InverseDctClampedEight(const int* input, int* output, int shift, int maximum) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = Has_Avx2();
  if (!avx2) return false;
  Avx2_Clamped(input, output, shift, maximum);
  return true;
#else
  (void)input, (void)output, (void)shift, (void)maximum;
  return false;
#endif
}

namespace {

void (*Pick_Clamped())(const int*, int*, int, int) {
#if defined(__x86_64__) || defined(__i386__)
  if (Has_Avx2()) return Avx2_Clamped;
#endif
  return Sse2_Clamped;
}

}  // namespace

void (*const InverseDctClamped)(const int* input, int* output, int shift, int maximum) = Pick_Clamped();

namespace {

// ---- YCbCr to RGB ------------------------------------------------------------
//
// Each pixel's three values in double precision, in the scalar formula's
// order of operations, truncated toward zero and clamped to 0..255: four
// pixels at a time with AVX2, two with SSE2.

typedef double D4 __attribute__((vector_size(32)));
typedef double D2 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef int32_t I2 __attribute__((vector_size(8)));

inline uint8_t ClampTruncated(double v) {
  const int i = static_cast<int>(v);
  return static_cast<uint8_t>(i <= 0 ? 0 : (i >= 255 ? 255 : i));
}

template <typename D, typename I>
__attribute__((always_inline)) inline void YCbCrLanes(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n,
                                                      uint8_t* rgb) {
  constexpr int kLanes = sizeof(D) / sizeof(double);
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    I iy, icb, icr;
    for (int i = 0; i < kLanes; ++i) {
      iy[i] = y[x + i];
      icb[i] = cb[x + i];
      icr[i] = cr[x + i];
    }
    const D dy = __builtin_convertvector(iy, D);
    const D dcb = __builtin_convertvector(icb, D) - 128.0;
    const D dcr = __builtin_convertvector(icr, D) - 128.0;
    const I channel[3] = {__builtin_convertvector(dy + 1.402 * dcr, I),
                          __builtin_convertvector(dy - 0.34414 * dcb - 0.71414 * dcr, I),
                          __builtin_convertvector(dy + 1.772 * dcb, I)};
    for (int c = 0; c < 3; ++c) {
      I v = channel[c];
      const I zero = {};
      v = v < 0 ? zero : v;
      v = v > 255 ? zero + 255 : v;
      for (int i = 0; i < kLanes; ++i) rgb[3 * (x + i) + c] = static_cast<uint8_t>(v[i]);
    }
  }
  for (; x < n; ++x) YCbCrPixel(y[x], cb[x], cr[x], rgb + 3 * x);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void YCbCrAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n,
                                               uint8_t* rgb) {
  YCbCrLanes<D4, I4>(y, cb, cr, n, rgb);
}
#endif

void YCbCrSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* rgb) {
  YCbCrLanes<D2, I2>(y, cb, cr, n, rgb);
}

}  // namespace

void YCbCrPixel(int y, int cb, int cr, uint8_t* rgb) {
  const double b = cb - 128.0, r = cr - 128.0;
  rgb[0] = ClampTruncated(y + 1.402 * r);
  rgb[1] = ClampTruncated(y - 0.34414 * b - 0.71414 * r);
  rgb[2] = ClampTruncated(y + 1.772 * b);
}

void YCbCrRowTwo(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* rgb) {
  YCbCrSse2(y, cb, cr, n, rgb);
}

bool YCbCrRowFour(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* rgb) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = Has_Avx2();
  if (!avx2) return false;
  YCbCrAvx2(y, cb, cr, n, rgb);
  return true;
#else
  (void)y, (void)cb, (void)cr, (void)n, (void)rgb;
  return false;
#endif
}

namespace {

void (*Pick_YCbCr())(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*) {
#if defined(__x86_64__) || defined(__i386__)
  if (Has_Avx2()) return YCbCrAvx2;
#endif
  return YCbCrSse2;
}

}  // namespace

void (*const YCbCrRow)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* rgb) = Pick_YCbCr();

int InverseDctFlat(int dc) {
  // The columns, then the rows, of a block with nothing but its DC value.
  const int64_t column = (static_cast<int64_t>(dc) * 4 * 362) >> 9;
  return RoundSixteenth<int64_t>((column * 362) >> 9);
}

void AddLevelShift(int* block, int shift) {
  for (int k = 0; k < 64; ++k) block[k] += shift;
}

void ClampBlock(int* block, int maximum) {
  for (int k = 0; k < 64; ++k) {
    if (block[k] < 0) block[k] = 0;
    else if (block[k] > maximum) block[k] = maximum;
  }
}

void ZeroBlock(int* block) {
  for (int k = 0; k < 64; ++k) block[k] = 0;
}

void PrintBlock(const int* block) {
  if (!block) {
    JpegTraceMessage("Null\n");
    return;
  }
  for (int r = 0; r < 8; ++r) {
    std::string line;
    for (int c = 0; c < 8; ++c) {
      char text[16];
      std::snprintf(text, sizeof text, "%6d ", block[r * 8 + c]);
      line += text;
    }
    JpegTraceMessage("%s", line.c_str());
  }
}
