// The stages of the SMIS reader, for its tests.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// A parameters line holds at most ten words of at most 49 characters.
constexpr int SMIS_MAX_WORDS = 10;
constexpr int SMIS_WORD_SIZE = 50;

// Decodes the 256 bytes of the binary header into the record; 1.
int SMIS_Read_Header_2a(HWND owner, const uint8_t* header, Image_Header* ima);
// Parses the parameters text (ended by a NUL, changed in place) into the
// record; 1, or 0 after a memory error.
int SMIS_Read_Header_2b(HWND owner, char* text, Image_Header* ima);
// Splits a line (changed in place) into words at commas and blanks outside
// double quotes; the number of words stored.
int SMIS_Split_Values(char* line, char (*words)[SMIS_WORD_SIZE]);
