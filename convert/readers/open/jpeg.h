// Steps of the JPEG and JPEG-2000 file reader that its tests and the ATL
// reader reach directly (the reader's entry points are in
// convert/core/readers.h).
#pragma once

#include "convert/core/image_header.h"

// The image and series numbers from a file name's last two runs of digits
// ("S12_I034.jpg": series 12, image 34; "0815.jpg": image 815 alone).
void JPEG_Name_Numbers(const char* path, Image_Header* ima);

// Offset of the code stream within `length` bytes: behind the JP2 boxes
// when the bytes start with the JP2 signature box, else 0.
int32_t JPEG_Stream_Offset(const uint8_t* data, int32_t length, Image_Header* ima);

// Describes the record by the storage code of the marker analysis; false for
// a code outside 0x81..0x86.
bool JPEG_Apply_Storage_Code(Image_Header* ima, int code);

// The signed test of single-plane pixels: a range above 10000 is tried as
// signed samples, and the unsigned reading is kept unless the signed range
// is smaller.
void JPEG_Signed_Test(HWND owner, Image_Header* ima);

// The image step of readers whose picture is a JPEG or JPEG-2000 file of its
// own, named by file_data (the input when none) and read from its first
// byte; in stream mode the stream is the picture. The record is described by
// the storage code its header step stored (as the JPEG reader's header step
// does); colour pictures are read by the picture service. 0 after the error
// text `failure` when the picture does not decode.
int JPEG_Read_Picture_File(HWND owner, Image_Header* ima, const char* failure);
