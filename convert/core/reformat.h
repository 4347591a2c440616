// Raw pixel reformatting: the pixel bytes a reader loaded, brought into the
// one layout the rest of the system reads.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "convert/core/image_header.h"

// Product of non-negative factors, or -1 when it does not fit 63 bits.
int64_t Image_Size_Product(std::initializer_list<int64_t> factors);

// Bytes of raw pixel data Image_Read_Process expects for the record: the
// per-image heads and ceil(bits per sample x samples / 8) bytes of samples.
// -1 when the record's dimensions overflow.
int64_t Image_Raw_Size(const Image_Header* ima);

// Takes over a raw buffer of Image_Raw_Size bytes and returns the record's
// pixels: heads removed, sub-byte and 12-bit samples unpacked, bytes swapped,
// planes merged and colour samples put in red, green, blue (alpha) order.
// `pix_store` and `pix_config` change accordingly. None after a failure,
// the buffer then staying the caller's.
uint8_t* Image_Read_Process(HWND owner, Image_Header* ima, uint8_t* buffer);
