/*
 * Checks the byte-order readers and writers. Each Swab_Get_* reads a value from a byte pointer,
 * which need not be aligned, and the low two bits of mode choose the order. Mode 0 is
 * little-endian and mode 1 big-endian; modes 2 and 3 mix 16-bit units as the expected values below
 * spell out. Swab_Put_* return a pointer to an encoded copy held by the function: Swab_Put_Int
 * returns the same buffer on every call, so its result must be used before the next call. The
 * writers checked here each have a distinct buffer. Readers also decode Data General and VAX
 * single-precision layouts.
 */
#include "util/swab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Eight bytes 01 to 08 in order, so the digit order of each expected value shows where every byte
// landed.
const unsigned char k1234[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(Swab, ShortInEveryMode) {
  const unsigned char fffe[2] = {0xFF, 0xFE};
  // Mode 1 reads FF FE as 0xFFFE, which is -2 signed. Mode 0 reads it as 0xFEFF, which is 65279
  // unsigned and -257 signed.
  EXPECT_EQ(Swab_Get_Short(1, fffe), -2);
  EXPECT_EQ(Swab_Get_UShort(1, fffe), 65534);
  EXPECT_EQ(Swab_Get_Short(0, fffe), -257);
  EXPECT_EQ(Swab_Get_UShort(0, fffe), 65279);

  const unsigned char b[2] = {0x12, 0x34};
  // A two-byte value is one 16-bit unit, so mode 2 matches mode 1 and mode 3 matches mode 0.
  const uint16_t expect[4] = {0x3412, 0x1234, 0x1234, 0x3412};
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(Swab_Get_UShort(mode, b), expect[mode]) << "mode " << mode;
    // Bits above 1 are ignored.
    EXPECT_EQ(Swab_Get_UShort(mode | 0x7C, b), expect[mode]) << "mode " << mode;
  }
}

TEST(Swab, FourAndEightBytesInEveryMode) {
  // Mode 2 keeps each 16-bit unit big-endian but puts the low unit first: 0x0102 and 0x0304 give
  // 0x03040102. Mode 3 keeps each unit little-endian with the high unit first: 0x0201 and 0x0403
  // give 0x02010403.
  const uint32_t expect32[4] = {0x04030201u, 0x01020304u, 0x03040102u, 0x02010403u};
  const uint64_t expect64[4] = {0x0807060504030201ull, 0x0102030405060708ull, 0x0708050603040102ull,
                                0x0201040306050807ull};
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(Swab_Get_UInt(mode, k1234), expect32[mode]) << "mode " << mode;
    EXPECT_EQ(Swab_Get_Int(mode, k1234), static_cast<int32_t>(expect32[mode])) << "mode " << mode;
    EXPECT_EQ(static_cast<uint64_t>(Swab_Get_Int64(mode, k1234)), expect64[mode]) << "mode " << mode;
  }
  // Big-endian FF FF FF FE is 0xFFFFFFFE, which the signed reader returns as -2.
  const unsigned char neg[4] = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(Swab_Get_Int(1, neg), -2);
}

TEST(Swab, UnalignedSourceIsReadAndLeftUnchanged) {
  // Copying to offset 3 leaves the value misaligned for both 4-byte and 8-byte loads.
  unsigned char buf[16] = {};
  std::memcpy(buf + 3, k1234, 8);
  EXPECT_EQ(Swab_Get_UInt(1, buf + 3), 0x01020304u);
  EXPECT_EQ(Swab_Get_Double(0, buf + 3), Swab_Get_Double(0, k1234));
  // Reading must not swap the source bytes in place.
  EXPECT_EQ(std::memcmp(buf + 3, k1234, 8), 0);
}

TEST(Swab, IeeeFloats) {
  const unsigned char one_be[4] = {0x3F, 0x80, 0x00, 0x00};
  EXPECT_EQ(Swab_Get_Float(1, one_be), 1.0f);
  const unsigned char one_le[4] = {0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(Swab_Get_Float(0, one_le), 1.0f);
  const unsigned char one_units[4] = {0x80, 0x3F, 0x00, 0x00};  // units MS first, each LE
  EXPECT_EQ(Swab_Get_Float(3, one_units), 1.0f);
  const unsigned char d_be[8] = {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
  EXPECT_EQ(Swab_Get_Double(1, d_be), -3.141592653589793);
}

TEST(Swab, DataGeneralFloat) {
  struct Case {
    unsigned char b[4];
    float value;
  };
  const Case cases[] = {
      {{0x41, 0x10, 0x00, 0x00}, 1.0f},   {{0xC1, 0x10, 0x00, 0x00}, -1.0f},
      {{0x42, 0x64, 0x00, 0x00}, 100.0f}, {{0x40, 0x80, 0x00, 0x00}, 0.5f},
      {{0x41, 0x01, 0x00, 0x00}, 0.0625f},  // unnormalised fraction taken as it stands
      {{0x7F, 0x00, 0x00, 0x00}, 0.0f},
  };
  // All read big-endian. The last two cases cover an unnormalised fraction, which is scaled as
  // stored rather than shifted, and a zero fraction with a non-zero exponent, which gives zero.
  for (const Case& c : cases) EXPECT_EQ(Swab_Get_Float_DG(1, c.b), c.value) << c.value;
  const unsigned char negzero[4] = {0xC5, 0x00, 0x00, 0x00};
  // A set sign bit with a zero fraction gives negative zero, which compares equal to 0.0f but
  // keeps its sign bit.
  EXPECT_TRUE(std::signbit(Swab_Get_Float_DG(1, negzero)));
  EXPECT_EQ(Swab_Get_Float_DG(1, negzero), 0.0f);
  const unsigned char huge[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  // The largest magnitude in this format lies beyond float range and comes out as infinity.
  EXPECT_TRUE(std::isinf(Swab_Get_Float_DG(1, huge)));
  // Same word stored little-endian.
  const unsigned char le[4] = {0x00, 0x00, 0x64, 0x42};
  // Mode 0 reads the 100.0f word from the same bytes in reverse order.
  EXPECT_EQ(Swab_Get_Float_DG(0, le), 100.0f);
}

TEST(Swab, VaxFloat) {
  struct Case {
    unsigned char b[4];
    float value;
  };
  const Case cases[] = {
      {{0x80, 0x40, 0x00, 0x00}, 1.0f},
      {{0x80, 0xC0, 0x00, 0x00}, -1.0f},
      {{0xC8, 0x43, 0x00, 0x00}, 100.0f},  // 0.78125 * 2^7
      {{0x00, 0x00, 0x00, 0x00}, 0.0f},
      {{0x40, 0x41, 0x00, 0x00}, 3.0f},
  };
  // All read with mode 0; an all-zero word gives exactly 0.0.
  for (const Case& c : cases) EXPECT_EQ(Swab_Get_Float_VAX(0, c.b), c.value) << c.value;
  // Exponents 1 and 2 lie below the normal single range and come out as denormals.
  const unsigned char e2[4] = {0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(Swab_Get_Float_VAX(0, e2), std::ldexp(1.0f, -127));
  const unsigned char e1[4] = {0x80, 0x00, 0x00, 0x00};
  EXPECT_EQ(Swab_Get_Float_VAX(0, e1), std::ldexp(1.0f, -128));
}

TEST(Swab, WritersRoundTripEveryReader) {
  const std::vector<int> shorts = {0, 1, -1, -2, 32767, -32768, 0x1234};
  const std::vector<int32_t> ints = {0, 1, -1, 0x12345678, INT32_MIN, INT32_MAX};
  // Only modes 0 and 1 are used here. -0.0 and the denormal 5e-324 test that bit patterns, not
  // just values, survive. The float step first narrows each double, where 1e300 becomes infinity
  // and 5e-324 becomes zero.
  const std::vector<double> doubles = {0.0, -0.0, 1.0, -3.25, 1e300, 5e-324};
  for (int mode = 0; mode < 2; ++mode) {
    for (int v : shorts) {
      EXPECT_EQ(Swab_Get_Short(mode, Swab_Put_Short(mode, v)), v);
      EXPECT_EQ(Swab_Get_UShort(mode, Swab_Put_UShort(mode, v)), static_cast<uint16_t>(v));
    }
    for (int32_t v : ints) {
      EXPECT_EQ(Swab_Get_Int(mode, Swab_Put_Int(mode, v)), v);
      EXPECT_EQ(Swab_Get_UInt(mode, Swab_Put_Int(mode, v)), static_cast<uint32_t>(v));
    }
    for (double v : doubles) {
      double back = Swab_Get_Double(mode, Swab_Put_Double(mode, v));
      // Bit patterns are compared, so 0.0 and -0.0 count as different here.
      EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v));
      float f = static_cast<float>(v);
      float fback = Swab_Get_Float(mode, Swab_Put_Float(mode, f));
      EXPECT_EQ(std::bit_cast<uint32_t>(fback), std::bit_cast<uint32_t>(f));
    }
  }
  // Big-endian layout, most significant byte first.
  const unsigned char* p = Swab_Put_Int(1, 0x01020304);
  EXPECT_EQ(std::memcmp(p, k1234, 4), 0);
  // Of 0x10102 only the low 16 bits, 0x0102, are written, most significant byte first.
  p = Swab_Put_Short(1, 0x10102);  // only the low 16 bits
  EXPECT_EQ(p[0], 0x01);
  EXPECT_EQ(p[1], 0x02);
}

TEST(Swab, WritersIgnoreBitOneAndOwnSeparateBuffers) {
  // Writers ignore bit 1 of mode. Mode 2 writes little-endian like mode 0, so mode 0 reads the
  // value back, while mode 2's unit swapping does not.
  const unsigned char* a = Swab_Put_Int(2, 0x01020304);
  EXPECT_EQ(Swab_Get_UInt(0, a), 0x01020304u);
  EXPECT_NE(Swab_Get_UInt(2, a), 0x01020304u);
  // Mode 3 likewise writes like mode 1, most significant byte first.
  EXPECT_EQ(Swab_Put_Int(3, 0x01020304)[0], 0x01);

  // This pointer is kept; a later Swab_Put_Int call overwrites what it points at.
  const unsigned char* first = Swab_Put_Int(0, 7);
  const unsigned char* s = Swab_Put_Short(0, 0x5555);
  const unsigned char* us = Swab_Put_UShort(0, 0x6666);
  const unsigned char* f = Swab_Put_Float(0, 2.0f);
  EXPECT_EQ(Swab_Get_Int(0, first), 7);
  EXPECT_NE(s, us);
  EXPECT_NE(static_cast<const void*>(first), static_cast<const void*>(f));
  EXPECT_EQ(Swab_Get_UShort(0, s), 0x5555);
  const unsigned char* second = Swab_Put_Int(0, 9);
  // The same pointer again, so the earlier result now reads 9.
  EXPECT_EQ(first, second);
  EXPECT_EQ(Swab_Get_Int(0, first), 9);
}

}  // namespace
