// The stages of the pQCT bone-densitometry reader and its slice table, for
// the pipeline's storage operations and the tests.
#pragma once

#include <cstdint>
#include <string>

#include "convert/core/image_header.h"

// The detector record's size word in a single-image file.
constexpr int32_t PQCT_SINGLE_IMAGE = 1069;
// The image of a multi-slice file: 416 x 416 pixels in bands of 25 rows of
// pixels and one separator row of PQCT_SEPARATOR.
constexpr int PQCT_SLICE_SIZE = 416;
constexpr int PQCT_BAND_ROWS = 25;
constexpr uint16_t PQCT_SEPARATOR = 0x0404;

// The slice table of a multi-slice file, hung on `g2.storage`.
struct Storage_Dichte_pQCT {
  int32_t count;    // slices
  int32_t* offset;  // file position of each slice's data
};

// Set once the multi-part warning of the reader was written.
extern uint8_t Dichte_pQCT_Multipart_Done;

// Decoders of one size-prefixed record of `size` bytes (size word included);
// they return the record's size, the patient record 0 after a memory error.
int Dichte_pQCT_Read_DetRec(HWND owner, Image_Header* ima, const uint8_t* rec, int32_t size);
int Dichte_pQCT_Read_PatInfoRec(HWND owner, Image_Header* ima, const uint8_t* rec, int32_t size);
int Dichte_pQCT_Read_PicInfoRec(HWND owner, Image_Header* ima, const uint8_t* rec, int32_t size);
// A slice record of a multi-slice file, whose content is not decoded: its size.
int Dichte_pQCT_Read_D(HWND owner, Image_Header* ima, const uint8_t* rec, int32_t size, int slice);
// The text companions; 1, or 0 after a memory error.
int Dichte_pQCT_Read_Pat_File(HWND owner, Image_Header* ima, const std::string& text);
int Dichte_pQCT_Read_Mea_File(HWND owner, Image_Header* ima, const std::string& text);
// A day number (day 1 is 1 January of the year 1) as a calendar date; 0 for
// numbers up to 693596 (1 January 1900), which the files do not use.
int Dichte_pQCT_Day_To_Date(int32_t day_number, int* year, int* month, int* day);
// Hangs a copy of the source's slice table on the target; 1 also when the
// source has none, 0 after a memory error (reported).
int Dichte_pQCT_Copy_Header(HWND owner, Image_Header* target, Image_Header* source);
