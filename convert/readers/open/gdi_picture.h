// The picture service reader's image step over a file of the caller's
// choice (the reader's own entry points are in convert/core/readers.h).
#pragma once

#include "convert/core/image_header.h"

// GDI_Read_Image over the picture file `path` instead of the record's input
// (a picture that a reader's header names beside its own file). The record
// must be a file input described as 8-bit RGBA.
int GDI_Read_Image_File(HWND owner, Image_Header* ima, const char* path);
