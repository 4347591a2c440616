// HDL1 files (CT and MR images behind a 1024-byte header): the header
// decoder and the unpackers of the three storage kinds of the image reader.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

constexpr int HDL1_HEADER_BYTES = 1024;
constexpr int32_t HDL1_FILL = -2048;

// Decodes the header bytes into the record; 1, or 0 after a memory error.
int Philips_HDL1_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);

// The fixed matrix of a pilot image (compression codes 5 and 6); false for
// the other codes.
bool Philips_HDL1_Pilot_Size(int compression, uint16_t* x, uint16_t* y);

// Each fills the record's pixel buffer (x * y samples, already set to fill)
// from the `length` bytes that follow the data offset; no read leaves those
// bytes and no write leaves the pixel buffer. COMPACK gives 0 after a row
// number out of sequence (reported), the others 1.
int Philips_HDL1_Unpack_Pilot(HWND owner, Image_Header* ima, const uint8_t* data, int64_t length);
int Philips_HDL1_Unpack_Pack(HWND owner, Image_Header* ima, const uint8_t* data, int64_t length);
int Philips_HDL1_Unpack_Compack(HWND owner, Image_Header* ima, const uint8_t* data, int64_t length);
