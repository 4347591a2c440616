// The program's own lossless JPEG decoder (Huffman-coded predictive process,
// SOF3). It walks a stream's markers with the segment readers of
// convert/codecs/jpeg_markers.h, decodes each scan into one 16-bit plane per
// component and builds the pixel buffer from the planes. Streams of encoders
// that code a category-16 difference with 16 extra bits, or that predict from
// signed samples, are recognised by the dynamic range of the result and
// decoded again.
#pragma once

#include <cstdint>

#include "convert/codecs/jpeg_markers.h"

// Decodes `length` bytes of a lossless JPEG stream: a new buffer (free with
// free()) of (precision + 7) / 8 bytes per sample, samples in host order and
// shifted left by their scan's point transform (the source's scale); one
// or two components give plane 0 in a buffer of width x height x bytes x Nf,
// three or four (8-bit only) give the components interleaved per pixel.
// Null on failure. Messages go to Error_Window. `state`, when given, receives
// the tables and the frame and scan headers the stream gave (its width,
// height, Nf and precision); each call has its own state otherwise, so that
// streams decode side by side on several threads.
uint8_t* JPEG_Lossless_Image(const uint8_t* data, int32_t length, JPEG_Lossless_State* state = nullptr);

// T.81 EXTEND: the difference of `category` coded by `value`.
int32_t JPEG_Lossless_Extend(int32_t value, int32_t category);
