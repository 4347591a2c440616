// Format recognition: which format an input holds, before anything is read.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// The format code of an input: a file named by `input` when the stream length
// is 0, else a memory stream of that many bytes at `input`. 0 when the input
// cannot be opened or read (reported), 1 unknown, 2 not an image, otherwise a
// format code. Every file opened is closed again.
int Vald_Image_Format_Get(HWND owner, int32_t stream_length, const char* input);

// The same for a file whose size the caller has just measured.
int Vald_Image_Format_Get_Measured(HWND owner, const char* input, int64_t size);
