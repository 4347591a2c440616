// Block reconstruction of the JPEG codec: zig-zag reordering, dequantisation,
// the integer inverse DCT, level shift and clamping.
#include <cstdio>
#include <string>

#include "convert/codecs/jpeg_internal.h"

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

void (*InverseDct)(const int* input, int* output) = IntegerInverseDct;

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
// +-2^15 (no intermediate value can then overflow it), else int64_t.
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
