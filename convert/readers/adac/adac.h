// The stages of the ADAC nuclear-medicine reader, for the tests.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

// Block lengths by their number of directory entries.
constexpr int ADAC_BLOCK_SHORT = 128;   // 10 entries
constexpr int ADAC_BLOCK_MEDIUM = 1664;  // 65 entries
constexpr int ADAC_BLOCK_LONG = 2048;    // 88 entries
// The longest text value taken from a block.
constexpr int ADAC_TEXT_MAX = 79;

// Reads the next header block from `in` and applies its entries to the
// record. `more_headers` is given for the first block only and receives the
// value of its "more headers" entry; none marks a further block. Returns the
// block's length, or 0 on failure (reported).
int ADAC_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima, int* more_headers);
