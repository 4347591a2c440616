// Image read: the pixels of a record whose header has been read.
#pragma once

#include "convert/core/image_header.h"

// Loads, reformats and finishes the record's pixels. The reader's result
// (above 0) on success; 1 at once when the pixels are there; 0 for a record
// without pixel data and on every failure.
int Vald_Image_Get_Image(HWND owner, Image_Header* ima);
// The format's preparation of compressed images; 0 refuses the record.
int Image_Image_PreProc(HWND owner, Image_Header* ima);
// The pipeline's own preparations of compressed records, named in the reader
// table: the DICOM family (ALOKA and ROGAN repairs), a Fuji data set (its
// pixels in the ".std" companion) and a Kretz file (refused with its text).
int Image_PreProc_NEMA(HWND owner, Image_Header* ima);
int Image_PreProc_Fuji(HWND owner, Image_Header* ima);
int Image_PreProc_Kretz(HWND owner, Image_Header* ima);
// Reads plain pixels at the record's data offsets, in one buffer, in pieces of
// at most 1 MiB; 1 when `data` is filled.
int Image_Read_Generic(HWND owner, Image_Header* ima);
// Wrapping 32-bit sum of every pixel value.
int32_t Image_Pixel_Checksum(Image_Header* ima);
