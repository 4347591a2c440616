// Photometric conversion: colour pixel data brought into display form.
// Photometric_Convert itself is declared with the DICOM reader
// (convert/dicom/nema_reader.h); these are its steps.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Not 0: PALETTE COLOR records keep their indices (the viewer sets 0).
extern uint8_t Keep_Palette_Index;

// Index data expanded through the three lookup tables into RGBA pixels.
int Photometric_PALETTE_COLOR(HWND owner, Image_Header* ima);
// Full-range YCbCr samples turned into RGBA pixels.
int Photometric_YBR_FULL(HWND owner, Image_Header* ima);
// 4:2:2 YCbCr data, their samples spread to Y, Cb, Cr per pixel by the read
// (Photometric_Spread_422) or by their decoder, turned into RGBA pixels: full
// range as YBR_FULL is, partial range by the studio-range equations.
int Photometric_YBR_FULL_422(HWND owner, Image_Header* ima);
int Photometric_YBR_PART_422(HWND owner, Image_Header* ima);
// Colour models that are only reported: each warns and returns 0.
int Photometric_HSV(HWND owner);
int Photometric_CMYK(HWND owner);
int Photometric_YBR_PART_420(HWND owner);
int Photometric_YBR_ICT(HWND owner);
int Photometric_YBR_RCT(HWND owner);

// A new table of `entries` 16-bit entries (65536 when 0) expanded from
// segmented palette words; none only when it cannot be allocated.
uint16_t* Photometric_Segmented_Palette(HWND owner, uint16_t entries, int32_t word_count, const uint16_t* words);
// The table entry of a pixel value: entry 0 at or below the first mapped
// value, the last entry beyond the table; the value itself without a table.
uint16_t Photometric_Palette_Lookup(HWND owner, const Image_Header* ima, int32_t index, uint16_t entries,
                                    uint16_t first, const uint16_t* table);

// Uncompressed 4:2:2 data (YBR_FULL_422, YBR_PARTIAL_422 with three 8-bit
// samples) are stored as two bytes a pixel: for each pair of pixels two Y,
// then Cb and Cr.
bool Photometric_Stored_422(const Image_Header* ima);
// The bytes one image of such data takes as stored.
int64_t Photometric_Stored_422_Size(const Image_Header* ima);
// A new buffer of the record's x * y * z * t pixels of Y, Cb, Cr spread from
// the `size` stored bytes (each pair's Cb and Cr given to both its pixels;
// pixels past the stored bytes zero); `*spread` gets the bytes filled from
// them. None after an allocation failure (reported).
uint8_t* Photometric_Spread_422(HWND owner, const Image_Header* ima, const uint8_t* data, int64_t size,
                                int64_t* spread);
