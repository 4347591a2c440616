// AVS field files of ultrasound volumes: a text header of key=value entries
// ended by a form feed, then raw little-endian samples.
#pragma once

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

// Parses the header from the input's position up to the form feed (or the
// input's end); t x z when x, y and the sample type were given, else 0.
int QLAB_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);
