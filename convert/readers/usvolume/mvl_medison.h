// The section parser of the Medison kind of MVL volume files, for its tests.
#pragma once

#include "convert/core/image_header.h"

class Reader_Input;

// Section offsets in the file; the numbers of a section start 4 x n + 4
// bytes after it (n the file's first byte), one double every 8 bytes.
constexpr int MVL_SECTION_0000 = 0;
constexpr int MVL_SECTION_2B60 = 11104;
constexpr int MVL_SECTION_4000 = 16384;
constexpr int MVL_SECTION_4408 = 17420;  // + 4 x n: the eight texts
constexpr int MVL_SECTION_6000 = 24576;

// Reads the sections of the open input into the record; 1, or 0 after a
// reported failure. The input is left open.
int MVL_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);
