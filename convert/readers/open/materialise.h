// The header-line stage of the Materialise reader, for its tests.
#pragma once

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

// Reads the header lines from the open input into the record; 1 when the
// header ended (HEADER_END or a line without key), 0 after a reported failure.
int Materialise_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);
