// The decoding stage of the Medison volume reader, for its tests.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

constexpr int MEDISON_HEADER_SIZE = 16384;

// Decodes the MEDISON_HEADER_SIZE bytes of a header into the record; 1, or 0
// after a memory error (reported).
int Medison_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
