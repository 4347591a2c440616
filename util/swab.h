// Byte-order readers and writers.
//
// A Swab_Mode says how the source bytes of a number are ordered:
//   bit 0  the whole value is reversed (big-endian);
//   bit 1  the two bytes of every 16-bit unit are exchanged, on top of bit 0.
// Other bits are ignored. So mode 0 is little-endian, 1 big-endian, 2 is
// 16-bit units least significant first with each unit big-endian, and 3 is
// 16-bit units most significant first with each unit little-endian.
//
// The readers are header-defined: they are called once per value, also in
// per-pixel loops. They read exactly the value's size from an address of any
// alignment, allocate nothing and keep no state. The caller guarantees that
// the bytes are there.
//
// The writers honour bit 0 only and return their own static buffer (one per
// writer, no terminator), overwritten by the next call of the same writer.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

typedef int Swab_Mode;

namespace swab_detail {

inline uint16_t load16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  return v;
}
inline uint32_t load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline uint64_t load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Exchanges the two bytes of every 16-bit unit.
inline uint32_t unit_swap32(uint32_t v) { return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu); }
inline uint64_t unit_swap64(uint64_t v) {
  return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
}

// The value of 2, 4 or 8 source bytes in the given mode.
inline uint16_t get16(Swab_Mode mode, const void* p) {
  uint16_t v = load16(p);
  // Exchanged when exactly one of the two bits is set.
  return (((mode ^ (mode >> 1)) & 1) != 0) ? __builtin_bswap16(v) : v;
}
inline uint32_t get32(Swab_Mode mode, const void* p) {
  uint32_t v = load32(p);
  switch (mode & 3) {
    case 1: return __builtin_bswap32(v);
    case 2: return unit_swap32(v);
    case 3: return (v >> 16) | (v << 16);
    default: return v;
  }
}
inline uint64_t get64(Swab_Mode mode, const void* p) {
  uint64_t v = load64(p);
  switch (mode & 3) {
    case 1: return __builtin_bswap64(v);
    case 2: return unit_swap64(v);
    case 3: return unit_swap64(__builtin_bswap64(v));
    default: return v;
  }
}

}  // namespace swab_detail

inline int16_t Swab_Get_Short(Swab_Mode mode, const void* src) {
  return static_cast<int16_t>(swab_detail::get16(mode, src));
}
inline uint16_t Swab_Get_UShort(Swab_Mode mode, const void* src) { return swab_detail::get16(mode, src); }
inline int32_t Swab_Get_Int(Swab_Mode mode, const void* src) {
  return static_cast<int32_t>(swab_detail::get32(mode, src));
}
inline uint32_t Swab_Get_UInt(Swab_Mode mode, const void* src) { return swab_detail::get32(mode, src); }
inline int64_t Swab_Get_Int64(Swab_Mode mode, const void* src) {
  return static_cast<int64_t>(swab_detail::get64(mode, src));
}
inline float Swab_Get_Float(Swab_Mode mode, const void* src) {
  return std::bit_cast<float>(swab_detail::get32(mode, src));
}
inline double Swab_Get_Double(Swab_Mode mode, const void* src) {
  return std::bit_cast<double>(swab_detail::get64(mode, src));
}

// Data General / IBM hexadecimal float: sign, 7-bit excess-64 exponent of 16,
// 24-bit fraction. Unnormalised fractions are taken as they stand.
inline float Swab_Get_Float_DG(Swab_Mode mode, const void* src) {
  uint32_t w = swab_detail::get32(mode, src);
  int e = static_cast<int>((w >> 24) & 0x7F);
  double f = static_cast<double>(w & 0xFFFFFFu);
  // 16^(e-64) * f / 2^24, exact in double.
  double v = std::ldexp(f, 4 * (e - 64) - 24);
  if (w & 0x80000000u) v = -v;
  return static_cast<float>(v);
}

// VAX F float: the two 16-bit units exchanged against IEEE and the exponent
// biased by 2 more.
inline float Swab_Get_Float_VAX(Swab_Mode mode, const void* src) {
  uint32_t w = swab_detail::get32(mode, src);
  uint32_t c0 = w & 0xFF, c1 = (w >> 8) & 0xFF, c2 = (w >> 16) & 0xFF, c3 = w >> 24;
  uint32_t sign = c1 >> 7;
  uint32_t e = ((c1 & 0x7F) << 1) | (c0 >> 7);
  uint32_t f = ((c0 & 0x7F) << 16) | (c3 << 8) | c2;
  if (e == 1 || e == 2) {
    // Below the smallest normal single: give the nearest denormal value of
    // 0.1f * 2^(e-128).
    double v = std::ldexp(static_cast<double>(f | 0x800000u), static_cast<int>(e) - 128 - 24);
    return static_cast<float>(sign ? -v : v);
  }
  uint32_t ieee = (sign << 31) | ((e == 0 ? 0 : e - 2) << 23) | f;
  return std::bit_cast<float>(ieee);
}

// Writers: bit 0 of the mode set writes the most significant byte first.
unsigned char* Swab_Put_Short(Swab_Mode mode, int value);
unsigned char* Swab_Put_UShort(Swab_Mode mode, int value);
unsigned char* Swab_Put_Int(Swab_Mode mode, int32_t value);
unsigned char* Swab_Put_Float(Swab_Mode mode, float value);
unsigned char* Swab_Put_Double(Swab_Mode mode, double value);
