// The item walk of the Lumisys reader, for its tests.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

constexpr int LUMISYS_HEADER_BYTES = 2048;

// Walks the 15 items of the header (LUMISYS_HEADER_BYTES bytes), tracing and
// dumping each and applying the known ones; 1, or 0 after a memory error.
int Lumisys_Read_Items(HWND owner, Image_Header* ima, const uint8_t* header);
