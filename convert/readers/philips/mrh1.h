// MRH1 files: a chain of keyed chunks holding one 256 x 256 MR image coded
// as one-byte differences.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Decodes the data of the image chunk (2048 unused bytes, then rows of
// difference codes) into the record's zeroed pixel buffer; 1.
int Philips_MRH1_Unpack(HWND owner, Image_Header* ima, const uint8_t* data, int64_t length);
