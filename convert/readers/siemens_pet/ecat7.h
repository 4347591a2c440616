// PET matrix files: a 512-byte main header, a chained matrix directory from
// block 2 on, and per matrix a 512-byte image subheader followed by its
// pixels. Every number is big-endian.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

constexpr int ECAT_BLOCK_SIZE = 512;
// Matrix entries of one directory block (entry 0 describes the block).
constexpr int ECAT_DIRECTORY_ENTRIES = 31;
// The most matrices a file may describe: the pipeline's image limit.
constexpr int ECAT_MAX_MATRICES = 8000;

// Decodes the main header into the record and keeps the file type and the
// counts at file scope. The matrix count (frames x gates, each at least 1),
// or 0 after a memory error.
int Siemens_ECAT_Read_Main_Header(HWND owner, const uint8_t* block, Image_Header* ima);
// Appends the block's matrix entries to `table` as 0-based block indices and
// lowers `expected` by their number. The next directory block's number, or 0
// when the block uses more entries than are expected or than it can hold.
int Siemens_ECAT_Read_Directory(HWND owner, const uint8_t* block, int* expected, int32_t* table);
// Decodes one image subheader into the matrix's record; 1, or 0 after a
// warning or a memory error.
int Siemens_ECAT_Read_Subheader(HWND owner, const uint8_t* block, Image_Header* ima);
// Reports a file whose header is not of this kind; 0.
int Siemens_ECAT_Old_Format(HWND owner);
// The file type of the last main header decoded.
int Siemens_ECAT_File_Type();
