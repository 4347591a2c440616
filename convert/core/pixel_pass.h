// One pass over a record's loaded pixels for what the value range and the
// checksum take from them, on wide vectors where the processor has them.
#pragma once

#include <climits>
#include <cstdint>

#include "convert/core/image_header.h"

// The values of every pixel as Image_Get_Row reads them: their sum modulo
// 2^32 and, when asked for, the least and greatest of those that are not the
// fill value (the no-fill mark meets no value of samples of two bytes or
// less) with their count.
struct Image_Pixel_Summary {
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  int64_t taken = 0;
  uint32_t sum = 0;
};

// A pass over the x * y * z * t pixels of `ima->data`. With `range` the
// progress callback is called once per image.
Image_Pixel_Summary Image_Pixel_Summarise(const Image_Header* ima, bool range);

// The checksum of a record's pixels: the sum of Image_Pixel_Summarise.
uint32_t Image_Pixel_Sum(const Image_Header* ima);

// While one of these lives (a load's passes over its new pixels), the last
// pass's tally is kept: a later pass over the same pixels, read as the same
// fields (a range taken again after a fix that changed nothing, the
// checksum), takes it instead of walking them again. Every code that writes
// into the pixels or replaces them during that time calls
// Image_Pixels_Changed.
class Image_Pixel_Load_Scope {
 public:
  Image_Pixel_Load_Scope();
  ~Image_Pixel_Load_Scope();
  Image_Pixel_Load_Scope(const Image_Pixel_Load_Scope&) = delete;
  Image_Pixel_Load_Scope& operator=(const Image_Pixel_Load_Scope&) = delete;
};
void Image_Pixels_Changed();

// Whether the passes may use the processor's wide vectors (the default);
// false runs the portable loops everywhere.
void Image_Pixel_Pass_Allow_Wide(bool allow);
