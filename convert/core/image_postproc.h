// Finishing loaded pixels: value range, vendor fixes, flips.
#pragma once

#include "convert/core/image_header.h"

// Bytes per pixel of a Pixel_Type (0 for an unknown type).
int Image_Pixel_Bytes(uint8_t type);
// Sets `pix_min` and `pix_max` (and the real range of grey integer data)
// unless already known; always 1.
int Image_Image_Min_Max(HWND owner, Image_Header* ima);
// Float kinds: the real range mapped onto raw values 0 to 32767; always 1.
int Image_Image_Float_Range(HWND owner, Image_Header* ima, const uint8_t* buffer);
// Fill repairs, vendor fixes of 16-bit samples, the row-length check of
// JPEG-2000 companion images and the flips of the record's flags. Pixels held
// with other records are copied first (Image_Pixels_Own). 1; 0 when that copy
// or a flip could not be made (the pixels stay as they were).
int Image_Image_PostProc(HWND owner, Image_Header* ima);
// Share of large jumps between rows read at x x factor pixels a row; -1 when
// no pair could be compared.
float Image_Image_Line_Variation(HWND owner, Image_Header* ima, float factor);
// Mirrors and turns the pixels as the flags say; the new buffer (the given
// one released), or none after an allocation failure (the given one kept).
uint8_t* Image_Flip_Pixels(Image_Header* ima, uint8_t* buffer, uint32_t flags);
