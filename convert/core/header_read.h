// Header read: one input turned into a list of records without pixels.
#pragma once

#include "convert/core/image_header.h"

// Path of an optional input-trace file; empty unless a host sets it.
extern char Input_Trace_Path[256];

// Reads the headers of a file (stream length 0, `input` its path) or of a
// memory stream of that many bytes at `input` (the caller's buffer, which
// must outlive the records). A forced format other than 0 skips recognition.
// A new list owned by the caller, or none after a reported failure.
Image_Header_List Vald_Image_Header_Read(HWND owner, int32_t stream_length, const char* input, int forced_format);
// Gives the list `count` images: copies of its first record are added, or its
// last records freed, unless the records' z x t already sum to `count`.
// `count`, or 0 after an allocation failure.
int Vald_Image_Header_Adjust_NbSlices(Image_Header_List* list, int count);
// The identifier of a record from its format, patient, numbers and origin.
int32_t Image_Header_Identifier(const Image_Header* ima);
