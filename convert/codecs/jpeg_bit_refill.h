// Fast refill of a JPEG entropy decoder's 64-bit bit buffer.
#pragma once

#include <cstdint>
#include <cstring>

// Takes whole bytes of `data` (at least 8 readable there) into the buffer
// `*acc` holding `*bits` bits, as many as fit, all at once when none of them
// is 0xFF (a stuffed byte or a marker, which the byte-by-byte refill handles).
// Returns the number of bytes taken: 0 when the buffer has no room for one or
// a 0xFF byte is among them.
inline int JPEG_Refill_Bytes_Without_FF(const uint8_t* data, uint64_t* acc, int* bits) {
  if (*bits > 56) return 0;
  uint64_t word;
  std::memcpy(&word, data, 8);
  const int n = (64 - *bits) / 8;
  const uint64_t ones = ~word;  // a 0xFF byte is a zero byte here
  const uint64_t zero = (ones - 0x0101010101010101ull) & ~ones & 0x8080808080808080ull;
  const uint64_t taken = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
  if ((zero & taken) != 0) return 0;
  const uint64_t bytes = __builtin_bswap64(word);
  *acc = n == 8 ? bytes : (*acc << (8 * n)) | (bytes >> (64 - 8 * n));
  *bits += 8 * n;
  return n;
}
