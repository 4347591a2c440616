// DICOM RLE: frames of a 64-byte header and one PackBits segment per byte of
// a pixel. NEMA_Decompress_RLE (convert/codecs/nema_decoders.h) decodes
// every frame of a record; this is the one-frame step.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Decodes the frame at `frame` (`size` bytes, header included) into `out`,
// columns x rows x bytes_per_pixel bytes with the bytes of each pixel side
// by side; `mode` gives the header's byte order (big-endian with bit 0).
// The segments give each sample's bytes most significant first; samples of
// `sample_bytes` bytes (a divisor of bytes_per_pixel) are written in the
// machine's byte order, one-byte samples in segment order.
// The number of segment bytes consumed, 0 when the frame cannot be decoded.
int32_t NEMA_Decompress_RLE_2(HWND owner, uint8_t mode, uint8_t* out, const uint8_t* frame, int32_t columns,
                              int32_t rows, int32_t bytes_per_pixel, int32_t size, int32_t sample_bytes = 1);
