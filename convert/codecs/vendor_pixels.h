// The pixel buffer a vendor decoder hands to the pipeline: the pipeline reads
// as many bytes as the record describes (x, y, z, t, planes, bytes per
// sample), which may be more than the decoder makes (one frame of 16-bit
// samples); the buffer is grown to that size, the bytes past the decoded ones
// zero.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Bytes of the record's pixels as the pipeline reads them; -1 when they
// overflow.
int64_t Vendor_Record_Bytes(const Image_Header* ima);

// Makes a decoded buffer of `have` bytes the record's pixels, grown to at
// least the record's size. 1, or 0 after an allocation failure (reported with
// `source`), the buffer then being released.
int Vendor_Take_Pixels(HWND owner, Image_Header* ima, uint8_t* buffer, int64_t have, const char* source);

// The same for a size the reader gives: the buffer grown to at least `need`
// bytes, the bytes past `have` zero.
int Vendor_Take_Pixels_Of_Size(HWND owner, Image_Header* ima, uint8_t* buffer, int64_t have, int64_t need,
                               const char* source);
