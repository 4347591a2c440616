// Ultrasound volume files: a "3DVolume {" text header of "key value" lines
// and one block of plain pixels at the offset the header gives.
#pragma once

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

// A header line holds at most SPF_LINE_SIZE - 1 characters.
constexpr int SPF_LINE_SIZE = 1024;
// The name and birth-date parts keep at most SPF_PART_SIZE - 1 characters.
constexpr int SPF_PART_SIZE = 80;

// Parses the header text into the record; 1 at the end of the header, 0
// after a read error, an overlong line or a memory error.
int Siemens_SPF_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);
