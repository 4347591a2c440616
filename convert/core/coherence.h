// Byte-order and sign coherence of loaded grey integer pixels.
#pragma once

#include "convert/core/image_header.h"

// Repairs samples stored in the other byte order or with the other sign,
// into a new buffer: pixels held with other records stay as they were.
// 1 when done (repaired or not), 0 after an allocation failure.
int Image_Image_Coherence(HWND owner, Image_Header* ima);
// Mean absolute difference between horizontal neighbours (fill pixels
// skipped); 0 for colour, 8-bit and float records.
float Image_Image_Variation(HWND owner, Image_Header* ima);
