// The checksum stage of the TAR reader, for its tests.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// The checksum of a 512-byte ustar header block: its bytes summed as
// unsigned values, the 8 checksum bytes counted as blanks.
uint32_t TAR_Block_Sum(const uint8_t* block);
// Traces the block's checksum against the stored field; 1.
int TAR_Checksum(HWND owner, const uint8_t* block);
