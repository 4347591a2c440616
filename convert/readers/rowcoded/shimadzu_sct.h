// Shimadzu SCT-5000 CT files: a 512-byte header and one image whose rows are
// stored from the bottom up, each as runs of byte deltas between row marks.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

constexpr int kShimadzu_Header_Size = 512;

int Shimadzu_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
// Decodes the `n` words of row `row` (big-endian values) into the row's
// `columns` pixels: 1, or 0 when a column falls outside the row (traced).
int SCT_Uncompress(HWND owner, int16_t* row_pixels, const uint16_t* words, int n, int row, int columns);
