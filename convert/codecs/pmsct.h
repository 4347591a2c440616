// Philips CT images in the Elscint compressed element: "PMSCT_RLE1" grey
// samples and "PMSCT_RGB1" colour pixels. The image reader
// PMSCT_RLE1_Read_Image is declared with the pipeline's readers
// (convert/core/readers.h).
#pragma once

#include <cstdint>

// x * y 16-bit samples (malloc) from an RLE1 stream of `count` bytes, or none.
// Takes over the stream: a stream of exactly 2 * x * y bytes holds the
// samples as they are and is returned; any other is released. Samples past
// the end of the stream stay 0.
uint16_t* PMSCT_RLE1_Decode(uint8_t* stream, int64_t count, int x, int y);

// 3 * x * y bytes of interleaved pixels (malloc) from an RGB1 stream of
// `count` bytes, or none; releases the stream. Bytes no code wrote stay 0.
uint8_t* PMSCT_RGB1_Decode(uint8_t* stream, int64_t count, int x, int y);
