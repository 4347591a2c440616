// The numbers of the size rule: how many bytes of image an input of a given
// size may make the program allocate. The pipeline's image read and the
// decoders it calls hold a whole file to it (convert/core/image_size.h); the
// picture service holds each picture to it.
#pragma once

#include <cstdint>

namespace size_rule {

// Bytes of image any input may make, however short it is.
constexpr int64_t kFreeBytes = int64_t{1} << 24;
// Samples stored as they are: one byte of data for every 16 of image (a
// truncated image is padded when at least a sixteenth of it is there).
constexpr int64_t kPlainShortfall = 16;
// Coded samples: at most 2048 bytes of image for each byte of data.
constexpr int64_t kCodedExpansion = 2048;

// Bytes of image that `data_bytes` bytes of data hold, kFreeBytes apart.
constexpr int64_t Held(int64_t data_bytes, bool coded) {
  const int64_t factor = coded ? kCodedExpansion : kPlainShortfall;
  if (data_bytes <= 0) return 0;
  return data_bytes > INT64_MAX / factor ? INT64_MAX : data_bytes * factor;
}

// Whether one image of `bytes` bytes may come from `data_bytes` bytes of
// data of its own.
constexpr bool Allows(int64_t bytes, int64_t data_bytes, bool coded) {
  return bytes >= 0 && (bytes <= kFreeBytes || bytes - kFreeBytes <= Held(data_bytes, coded));
}

}  // namespace size_rule
