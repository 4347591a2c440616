// The program's own lossless JPEG decoder (Huffman-coded predictive process,
// SOF3). It walks a stream's markers with the segment readers of
// convert/codecs/jpeg_markers.h, decodes each scan into one 16-bit plane per
// component and builds the pixel buffer from the planes. Streams of encoders
// that code a category-16 difference with 16 extra bits, or that predict from
// signed samples, are recognised by the dynamic range of the result and
// decoded again. Program-wide state: one decode at a time.
#pragma once

#include <cstdint>

// Decodes `length` bytes of a lossless JPEG stream: a new buffer (free with
// free()) of (precision + 7) / 8 bytes per sample, samples in host order and
// shifted left by their scan's point transform (the source's scale); one
// or two components give plane 0 in a buffer of width x height x bytes x Nf,
// three or four (8-bit only) give the components interleaved per pixel.
// Null on failure. Messages go to Error_Window.
uint8_t* JPEG_Lossless_Image(const uint8_t* data, int32_t length);

// Decodes the entropy-coded data of the current scan (`size` bytes from
// `data`) into the planes: the bytes consumed, 1 when the data or the image
// ended early, 0 on failure.
int32_t JPEG_Lossless_Decode(const uint8_t* data, int32_t width, int32_t height, int32_t size);

// T.81 EXTEND: the difference of `category` coded by `value`.
int32_t JPEG_Lossless_Extend(int32_t value, int32_t category);

// The smaller of the unsigned and signed dynamic ranges of plane 0.
int32_t JPEG_Lossless_Min_Max(int32_t width, int32_t height);

// The output buffer built from the planes (which are freed), or null.
uint8_t* JPEG_Lossless_Build_Image(int32_t width, int32_t height, int32_t components, int32_t precision);

// Frees every decoded plane.
void JPEG_Lossless_Free_Planes();
