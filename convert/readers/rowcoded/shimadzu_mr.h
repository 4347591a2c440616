// Shimadzu MR files: a main header, a directory of one record per image and
// the images' plain pixels, read into one record of z images.
#pragma once

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

constexpr int kShimadzuMR_Header_Size = 1544;
constexpr int kShimadzuMR_Record_Size = 256;
constexpr int kShimadzuMR_Directory = 2048;

// The offset of the first image: the directory's end raised to the next
// multiple of 4096.
int Shimadzu_MR_Head_Size(int z);
// Reads and decodes the main header and the directory into the list's first
// record from the open input: 1, or 0 after a reported failure.
int Shimadzu_MR_Read_Header_2(HWND owner, Reader_Input& in, Image_Header_List list);
// No reader calls it: the pixels are plain and read by the pipeline.
int Shimadzu_MR_Read_Image(HWND owner, Image_Header* ima);
