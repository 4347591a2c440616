// Byte-order writers: each lays its value out in its own static buffer.
#include "util/swab.h"

namespace {

// Stores the n bytes of bits least significant first, or most significant first when bit 0 of the
// mode is set; bit 1 is never read. For example, Swab_Put_Int(1, 0x01020304) gives 01 02 03 04.
template <typename U>
void put_bytes(unsigned char* out, Swab_Mode mode, U bits) {
  constexpr int n = sizeof(U);
  for (int k = 0; k < n; ++k) {
    unsigned char b = static_cast<unsigned char>(bits >> (8 * k));
    out[(mode & 1) ? n - 1 - k : k] = b;
  }
}

unsigned char short_buffer[2];
unsigned char ushort_buffer[2];
unsigned char int_buffer[4];
unsigned char float_buffer[4];
unsigned char double_buffer[8];

}  // namespace

unsigned char* Swab_Put_Short(Swab_Mode mode, int value) {
  put_bytes(short_buffer, mode, static_cast<uint16_t>(value));
  return short_buffer;
}

unsigned char* Swab_Put_UShort(Swab_Mode mode, int value) {
  put_bytes(ushort_buffer, mode, static_cast<uint16_t>(value));
  return ushort_buffer;
}

unsigned char* Swab_Put_Int(Swab_Mode mode, int32_t value) {
  put_bytes(int_buffer, mode, static_cast<uint32_t>(value));
  return int_buffer;
}

unsigned char* Swab_Put_Float(Swab_Mode mode, float value) {
  // The float's bit pattern is written unchanged, only in the chosen byte order.
  put_bytes(float_buffer, mode, std::bit_cast<uint32_t>(value));
  return float_buffer;
}

unsigned char* Swab_Put_Double(Swab_Mode mode, double value) {
  put_bytes(double_buffer, mode, std::bit_cast<uint64_t>(value));
  return double_buffer;
}
