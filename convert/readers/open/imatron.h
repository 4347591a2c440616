// The stages of the Imatron reader, for its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/core/image_header.h"

// A descriptor table and the data area its entries point into, each with
// its size in bytes: no entry or value is read outside them.
struct Imatron_Area {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// Decodes the file header: `entries` descriptors of `words` 16-bit words each
// from the table FH over the data area FHD. 1, or 0 on a bad entry type or a
// memory error (reported).
int Imatron_Read_Header_2(HWND owner, Image_Header* ima, Imatron_Area fh, Imatron_Area fhd, int entries, int words);
// Decodes the header of slice `slice` (from 0) from the table SH over that
// slice's data area SHD. 1, or 0 on a bad entry type in the first slice.
int Imatron_Read_Slice_Header(HWND owner, Image_Header* ima, int slice, Imatron_Area sh, Imatron_Area shd,
                              int entries, int words);
// Stores an Imatron date text with the template its layout asks for.
void Imatron_Date_Set_Str(Date_Record* date, const char* text);
