// The vector forms of the block transform against the integer transform they
// stand for: every output of every random block the same, bit for bit, with
// the level shift and clamp of 8-bit and 12-bit samples, and with a shift
// large enough that no output is clamped (the transform's own values).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "convert/codecs/jpeg_internal.h"

namespace {

struct Clamp {
  int shift;
  int maximum;
};

// Blocks of every kind the decoder meets: coefficients falling off from a
// large DC, flat ones, every coefficient anywhere within +-2^15, blocks with
// one coefficient past it (the 64-bit path), and ones at the dequantisation
// bound.
std::vector<std::vector<int>> Blocks() {
  std::mt19937 random(2024);
  std::vector<std::vector<int>> blocks;
  const auto uniform = [&](int limit) { return static_cast<int>(random() % (2u * limit + 1)) - limit; };
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<int> b(64, 0);
    switch (trial % 6) {
      case 0:  // dequantised 8-bit and 12-bit data
      case 1: {
        const int range = trial % 2 ? 2047 * 16 : 300;
        for (int k = 0; k < 64; ++k) b[k] = uniform(k == 0 ? range : range / (1 + k / 4));
        break;
      }
      case 2:  // DC only, or one AC value
        b[0] = uniform(32768);
        if (trial % 12 == 2) b[random() % 64] = uniform(32768);
        break;
      case 3:  // everything at the edge of the 32-bit path
        for (int& v : b) v = uniform(32768);
        break;
      case 4:  // one coefficient beyond it
        for (int& v : b) v = uniform(2000);
        b[random() % 64] = (random() % 2 ? 1 : -1) * (32769 + static_cast<int>(random() % 100000));
        break;
      default:  // up to the dequantisation bound
        for (int& v : b) v = uniform(kCoefficientLimit);
        break;
    }
    blocks.push_back(b);
  }
  // The boundary values themselves.
  for (int v : {32767, -32768, 32768, -32769, kCoefficientLimit, -kCoefficientLimit}) {
    blocks.push_back(std::vector<int>(64, v));
    std::vector<int> one(64, 0);
    one[63] = v;
    blocks.push_back(one);
  }
  return blocks;
}

typedef void (*Clamped)(const int*, int*, int, int);

// Mismatching outputs of `transform` against the integer transform.
int Mismatches(Clamped transform, const std::vector<std::vector<int>>& blocks, const Clamp& c) {
  int bad = 0;
  for (const std::vector<int>& b : blocks) {
    int expected[64], got[64];
    IntegerInverseDct(b.data(), expected);
    for (int& v : expected) v = std::clamp(v + c.shift, 0, c.maximum);
    std::fill(got, got + 64, -1);
    transform(b.data(), got, c.shift, c.maximum);
    for (int k = 0; k < 64; ++k) bad += got[k] != expected[k];
  }
  return bad;
}

TEST(JpegVectorTransform, EveryOutputIsTheIntegerTransforms) {
  const std::vector<std::vector<int>> blocks = Blocks();
  const Clamp clamps[] = {{128, 255}, {2048, 4095}, {1 << 28, INT_MAX}};
  const bool eight = InverseDctClampedEight(blocks[0].data(), std::vector<int>(64).data(), 0, 255);
  for (const Clamp& c : clamps) {
    SCOPED_TRACE(testing::Message() << "shift " << c.shift << ", maximum " << c.maximum);
    EXPECT_EQ(Mismatches(InverseDctClampedFour, blocks, c), 0);
    EXPECT_EQ(Mismatches(InverseDctClamped, blocks, c), 0);
    if (eight) {
      EXPECT_EQ(Mismatches([](const int* in, int* out, int s, int m) { InverseDctClampedEight(in, out, s, m); },
                           blocks, c),
                0);
    }
  }
  if (!eight) GTEST_LOG_(INFO) << "no AVX2 on this machine: the eight-lane form was not run";
}

}  // namespace

namespace {

TEST(JpegVectorTransform, FlatBlocksTakeTheIntegerTransformsValue) {
  // Every DC value around the 32-bit path's bound, and a spread up to the
  // dequantisation bound.
  std::vector<int> values;
  for (int dc = -70000; dc <= 70000; ++dc) values.push_back(dc);
  for (int dc = -kCoefficientLimit; dc <= kCoefficientLimit; dc += 997) values.push_back(dc);
  int bad = 0;
  for (int dc : values) {
    int in[64] = {}, out[64];
    in[0] = dc;
    IntegerInverseDct(in, out);
    const int flat = InverseDctFlat(dc);
    for (int v : out) bad += v != flat;
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

typedef void (*ColourRow)(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*);

// Mismatching bytes of `row` against the one-pixel conversion over every
// Y, Cb, Cr triple (rows of every Y, each Cb and Cr), and over rows of odd
// lengths that leave pixels to the one-pixel tail.
int ColourMismatches(ColourRow row) {
  std::vector<uint8_t> y(256), cb(256), cr(256), got(3 * 256), expected(3 * 256);
  for (int i = 0; i < 256; ++i) y[i] = static_cast<uint8_t>(i);
  int bad = 0;
  for (int b = 0; b < 256; ++b)
    for (int r = 0; r < 256; ++r) {
      std::fill(cb.begin(), cb.end(), static_cast<uint8_t>(b));
      std::fill(cr.begin(), cr.end(), static_cast<uint8_t>(r));
      const int n = (b + r) % 7 == 0 ? 256 - (b + r) % 5 : 256;
      row(y.data(), cb.data(), cr.data(), n, got.data());
      for (int i = 0; i < n; ++i) YCbCrPixel(y[i], b, r, expected.data() + 3 * i);
      for (int i = 0; i < 3 * n; ++i) bad += got[i] != expected[i];
    }
  return bad;
}

TEST(JpegVectorColour, EveryTripleConvertsAsOnePixelDoes) {
  // The one-pixel conversion itself at a few points worked by hand.
  uint8_t rgb[3];
  YCbCrPixel(128, 128, 128, rgb);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{128, 128, 128}));
  YCbCrPixel(100, 255, 0, rgb);  // 100 - 179.456 -> 0; 100 - 43.7 + 91.4 = 147.7; 100 + 225.044 -> 255
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{0, 147, 255}));

  EXPECT_EQ(ColourMismatches(YCbCrRowTwo), 0);
  EXPECT_EQ(ColourMismatches(YCbCrRow), 0);
  uint8_t probe[3];
  const uint8_t one = 0;
  if (YCbCrRowFour(&one, &one, &one, 1, probe))
    EXPECT_EQ(ColourMismatches([](const uint8_t* y, const uint8_t* b, const uint8_t* r, int n, uint8_t* out) {
                YCbCrRowFour(y, b, r, n, out);
              }),
              0);
  else
    GTEST_LOG_(INFO) << "no AVX2 on this machine: the four-lane form was not run";
}

}  // namespace
