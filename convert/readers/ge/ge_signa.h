// Signa image files of software generations 5, 5B and 4 ("IMGF" files): the
// header-block decoders, the code names of the image headers, the pixel
// storage record and the pixel decoders.
//
// Every block decoder takes (owner window, block, record) and returns 1, or
// 0 after an allocation failure (reported). A block is the reader's buffer of
// at least the size named below for its kind, zero-padded behind the bytes
// the file gave, so the decoders read their fixed offsets without a check.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// Storage record of an image whose pixels are packed or compressed (storage
// codes 2 to 4), hung on `g2.storage`: the file's unpack table (one entry of
// pad and count per row, read by the packed decoders) and its compression
// table (kept, used by no decoder). Each table is malloc'ed and owned.
struct Storage_GE_SIGNA_5 {
  int32_t unpack_size;
  uint8_t* unpack;
  int32_t compress_size;
  uint8_t* compress;
};

// Deep copy of the source's storage record straight into the target; 1, also
// when the source has none, or 0 after an allocation failure (reported).
int GE_SIGNA_5_Copy_Header(HWND owner, Image_Header* target, Image_Header* source);

// The pixel decoders of the four storage codes: 1 plain rectangle, 2 packed
// rows, 3 compressed, 4 compressed packed rows. Each takes the record's
// `data` (x * y 16-bit values) and returns 1, or 0 on failure (reported).
int GE_SIGNA_5_Read_Image_Rect(HWND owner, Image_Header* ima);
int GE_SIGNA_5_Read_Image_Packed(HWND owner, Image_Header* ima);
int GE_SIGNA_5_Read_Image_Compress(HWND owner, Image_Header* ima);
int GE_SIGNA_5_Read_Image_Compack(HWND owner, Image_Header* ima);

// Least sizes of the block buffers handed to the decoders.
constexpr int GE_SUITE_BLOCK_SIZE = 114;
constexpr int GE_EXAM_BLOCK_SIZE = 1024;
constexpr int GE_SERIE_BLOCK_SIZE = 1020;
constexpr int GE_IMAGE_BLOCK_SIZE = 1024;

// Code names of the image headers; "Unknow" for a code the table lacks.
const char* GE_SIGNA_5_SFOV_Type_Name(int32_t code);
const char* GE_SIGNA_5_Plane_Name(int32_t code);
const char* GE_SIGNA_5_Recon_Algo_Name(int32_t code);
const char* GE_SIGNA_5_Scan_Mode_Name(int32_t code);

// Generation 5.
int GE_SIGNA_5_Header_Suite(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5_Header_Exam(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5_Header_Serie(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5_Header_Image(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5_Header_Image_CT(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5_Header_Image_MR(HWND owner, const uint8_t* block, Image_Header* ima);

// Generation 5B (its suite block is decoded by GE_SIGNA_5_Header_Suite).
int GE_SIGNA_5B_Header_Exam(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5B_Header_Serie(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5B_Header_Image(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5B_Header_Image_CT(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_5B_Header_Image_MR(HWND owner, const uint8_t* block, Image_Header* ima);

// Generation 4.
int GE_SIGNA_4_Header_Suite(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_4_Header_Exam(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_4_Header_Serie(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_4_Header_Image(HWND owner, const uint8_t* block, Image_Header* ima);
