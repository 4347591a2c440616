// Spectroscopy exports: a text header of "key:value" lines between
// ">>> Begin of header <<<" and ">>> End of header <<<", then the complex
// points of one spectrum as little-endian double pairs.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

// The record's format word: the no-pixel bit over the spectrum's own code.
constexpr uint16_t RDA_FORMAT_WORD = 0x1106;
// A header line holds at most RDA_LINE_SIZE - 1 characters.
constexpr int RDA_LINE_SIZE = 260;

// Creates the spectrum entry and parses the header lines; 1 when the header
// ended normally, 0 on failure.
int Siemens_RDA_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);
// Reads the points of entry 0 from the input's position; 1 or 0.
int Siemens_RDA_Read_Data(HWND owner, Reader_Input& in, Image_Header* ima);
