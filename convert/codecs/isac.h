// IS&C and SIENET compressed images: byte-oriented difference codes of 16-bit
// grey samples. The image readers ISAC_Read_Image and SIENET_Read_Image are
// declared with the pipeline's readers (convert/core/readers.h).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Decodes up to x * y samples of an IS&C stream of `count` bytes into `out`
// (room for x * y samples). The number of samples written; an input that ends
// first is reported ("Reach end of data ...") with the column and row reached.
int ISAC_Decode(HWND owner, const uint8_t* in, int16_t* out, int64_t count, int x, int y);

// Decodes up to n samples of a SIENET stream of `count` bytes into `out`; the
// decode stops at the end of the input (a two-byte code whose second byte is
// missing ends it). The number of samples written.
int64_t SIENET_Decode(const uint8_t* in, int64_t count, uint16_t* out, int64_t n);
