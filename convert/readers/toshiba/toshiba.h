// Toshiba NM containers and PD examinations: what the two readers share and
// what their tests reach.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Counted blocks of an NM container.
constexpr int TOSHIBA_NM_MAX_BLOCKS = 128;
// Series of a PD directory and images of a PD series: their block-number
// tables stay within the 512-byte block.
constexpr int TOSHIBA_PD_MAX_SERIES = 100;
constexpr int TOSHIBA_PD_MAX_IMAGES = 98;

// Set at the first refusal of memory-stream input, never cleared but by the
// program state reset.
extern uint8_t Toshiba_NM_Multipart_Done;
extern uint8_t Toshiba_PD_Multipart_Done;

// A PD image block (512 bytes) into the record: 1, or 0 when its time has no
// ':' at byte 4 and the block is ignored.
int Toshiba_PD_Read_Image_Block(HWND owner, const uint8_t* block, Image_Header* ima);
// The orientation text of a series block (3 characters) into the record.
void Toshiba_PD_Orientation(const uint8_t* text, Image_Header* ima);
