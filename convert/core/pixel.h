// Single-pixel access to a record's loaded pixels and its pixel type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/core/image_header.h"

// Bytes of one pixel of a Pixel_Type; 0 for an unknown type.
int Image_Pixel_Type_Bytes(uint8_t type);
// Sets `g2.pix_type` from the sample description when it is 0; always 1.
int Image_Pixel_Type_Set(HWND owner, Image_Header* ima);
// The pixel at (x, y, z, t) as an integer: grey values as numbers (unsigned
// 32-bit values halved), colour packed red | green << 8 | blue << 16 |
// alpha << 24, floats scaled; `pix_fill` outside the image; 0 without pixels.
int32_t Image_Get_Pixel(HWND owner, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t);
// The value of pixel i (0-based, x fastest) of the loaded pixels, as
// Image_Get_Pixel reads it; i must lie inside the image.
int32_t Image_Pixel_Value_At(const Image_Header* ima, int64_t i);
// Grey value of a packed colour or palette value.
uint16_t Image_Pixel_Grey_Value(int32_t value, uint8_t type);
// (value + 0.000001) x scale + offset, colour values first made grey.
float Image_Pixel_Real_Value(int32_t value, uint8_t type, float offset, float scale);
// Address of a pixel in a buffer laid out as the record's pixels; none
// outside the image.
uint8_t* Image_Pixel_Address(HWND owner, Image_Header* ima, uint8_t* buffer, int bytes, int16_t x, int16_t y,
                             int16_t z, int16_t t);
// The byte of `data` at the pixel's index; 0 outside or without pixels.
uint8_t Image_Get_Pixel_Byte(HWND owner, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t);
// Stores a pixel value; 1, or 0 outside or without pixels. A record that
// holds its pixels with others takes its own copy first (Image_Pixels_Own).
int Image_Set_Pixel(HWND owner, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t, int32_t value);
// Stores a byte at the pixel's index; 1, or 0 outside or without pixels; a
// shared buffer is copied first, as for Image_Set_Pixel.
int Image_Set_Pixel_Byte(HWND owner, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t, uint8_t byte);

// Where the stored value lies in a 16-bit sample: a left shift by `up` drops
// the bits above high_bit, a right shift by `up` + `low` those below
// high_bit - size + 1. A description that does not fit 16 bits is clamped.
struct Image_Word_Bits {
  int up = 0, low = 0;
  bool whole() const { return up == 0 && low == 0; }
};
inline Image_Word_Bits Image_Word_Bits_Of(uint8_t high_bit, uint16_t size) {
  const int hb = high_bit > 15 ? 15 : high_bit;
  Image_Word_Bits b;
  b.low = (size == 0 || size > hb + 1) ? 0 : hb + 1 - size;
  b.up = 15 - hb;
  return b;
}

// Sample k of 16-bit samples in their own type T (int16_t or uint16_t), as
// stored (`raw`) and with only its stored value's bits (the result; the
// same when `Whole`).
template <typename T, bool Whole>
inline T Image_Word_At(const uint8_t* data, int64_t k, const Image_Word_Bits& b, T* raw) {
  uint16_t s;
  memcpy(&s, data + 2 * k, 2);
  *raw = static_cast<T>(s);
  if (Whole) return *raw;
  return static_cast<T>(static_cast<T>(static_cast<uint16_t>(s << b.up)) >> (b.up + b.low));
}

// Extracts the stored value from a 16-bit sample: bits high_bit - size + 1
// to high_bit, sign-extended when `is_signed`. A description that does not
// fit 16 bits is clamped, never shifted out of range.
inline int32_t Image_Extract_Bits16(uint16_t sample, uint8_t high_bit, uint16_t size, bool is_signed) {
  const Image_Word_Bits b = Image_Word_Bits_Of(high_bit, size);
  const int up = b.up, low = b.low;
  const uint16_t v = static_cast<uint16_t>(sample << up);
  if (is_signed) return (static_cast<int16_t>(v) >> up) >> low;
  return (v >> up) >> low;
}

// The x values of one row (y, z, t) of the loaded pixels, as Image_Get_Pixel
// reads them, into `out`; a whole row at a time.
void Image_Get_Row(HWND owner, Image_Header* ima, int y, int z, int t, int32_t* out);
