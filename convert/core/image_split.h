// Split of a record of several images into one record per image.
#pragma once

#include "convert/core/image_header.h"

// Makes z x t single-image records in out[0 .. z x t - 1], each a deep copy
// of the source with its own place, numbers and dates. The pixels are not
// copied: each part points at its image in the source's buffer, which the
// source and its parts hold together (Image_Pixels_Share) and which goes
// with the last of them, in any order. The count made, or 0 when the source
// holds one image or on failure; the source and the records already made
// stay the caller's.
int Vald_Image_Image_Split(HWND owner, Image_Header* source, Image_Header** out);
