// Optional hooks of the conversion library: a host program may take over file
// access, watch progress and see every record. This program sets none of them.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct Image_Header;

typedef char* (*Get_File_Hook_Type)(HWND owner, const char* path, int64_t* size);
typedef void (*Free_File_Hook_Type)(char* buffer);
typedef void (*Progress_Callback_Type)(double fraction);
// Work estimate of a read (a few units per image) and records added while reading.
typedef void (*Image_Count_Hook_Type)(int work);
typedef void (*Image_Added_Hook_Type)(int count);
typedef int (*Pre_Image_Hook_Type)(HWND owner, Image_Header* ima);
typedef int (*Copy_Header_Hook_Type)(HWND owner, Image_Header* target, Image_Header* source);
typedef void (*Free_Header_Hook_Type)(HWND owner, Image_Header* ima);
typedef int (*Post_Header_Hook_Type)(HWND owner, Image_Header* ima);
typedef int (*Post_Image_Hook_Type)(HWND owner, Image_Header* ima);

extern Get_File_Hook_Type Get_File_Hook;
extern Free_File_Hook_Type Free_File_Hook;
extern Progress_Callback_Type Progress_Callback;
extern Image_Count_Hook_Type Image_Count_Hook;
extern Image_Added_Hook_Type Image_Added_Hook;
extern Pre_Image_Hook_Type Pre_Image_Hook;
extern Copy_Header_Hook_Type Copy_Header_Hook;
extern Free_Header_Hook_Type Free_Header_Hook;
extern Post_Header_Hook_Type Post_Header_Hook;
extern Post_Image_Hook_Type Post_Image_Hook;
