// Frame reading of the TIFF codes read through the TIFF library: the
// per-frame strip tables of the DEFF and DSR ultrasound kinds, the frame
// raster and its fields, and the DSR painting stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/core/image_header.h"

typedef struct tiff TIFF;
struct DEFF_Header;
struct DSR_Header;

// Builds the per-frame strip tables of the handle in g2.storage, once per
// handle, for `frames` frames. 1, or 0 when a table cannot be allocated or
// (DSR) the field offsets are not ascending inside the strip.
int TIFF_DEFF_New_Strip_Setup(int frames, Image_Header* ima);
int TIFF_DSR_New_Strip_Setup(int frames, Image_Header* ima);

// A frame read as an RGBA raster of `rows` rows and `width` columns from
// the handle's current image and converted to the record's pixel layout,
// its fields joined by the low four bits of g2.compression. A new buffer
// of width x rows 32-bit cells, twice that for the DEFF and DSR kinds and
// for frames of fields (malloc), or none.
uint32_t* TIFF_Read_Image_TIFF(Image_Header* ima, TIFF* tif, uint32_t width, uint32_t rows);

// The DEFF stage: the frame as it is.
uint8_t* TIFF_Read_Image_DEFF(uint8_t* frame, Image_Header* ima, const DEFF_Header* deff);

// The DSR stage: `frame` holds `size` bytes, the tissue byte of pixel k at
// k and its colour byte at x * y + k (missing bytes count as 0). Returns
// `frame` itself for B&W playback images, otherwise a new buffer of x * y
// 32-bit cells (the input is released), or none. `pixel_code` becomes 194
// (RGBA), 178 or 180 (8- or 16-bit palette indices).
uint8_t* TIFF_Read_Image_DSR(uint8_t* frame, size_t size, Image_Header* ima, const DSR_Header* dsr,
                             int* pixel_code);

// The directory's own image (its full width and length, which the record
// keeps 16 bits of; the record's bytes a pixel) claimed under the size rule
// against the bytes its strips or tiles hold in the input, before anything
// is made for it: a few short blocks of a large input declaring a large
// image are refused instead of decoded into it. False after the refusal's
// message.
bool TIFF_Claim_Directory(HWND owner, const Image_Header* ima, TIFF* tif);
