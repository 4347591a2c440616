// The viewer's list of loaded images, one image record per slot, with the
// display data of each slot beside it, and the sort that orders the list by
// patient, study, series and image.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "platform/win_gdi.h"

constexpr int IMAGE_LIST_MAX = 8000;  // images the viewer holds
constexpr int IMAGE_LIST_SLOTS = 8010;  // spare slots take the records of a refused file

extern Image_Header* Image_List[IMAGE_LIST_SLOTS];
extern int16_t Image_Last;     // -1 when empty
extern int16_t Image_Current;  // slot shown in the image window
extern float Image_Zoom;       // screen pixels per image column

// Display data of each slot (made by the display builders).
extern HBITMAP Image_Bitmap[IMAGE_LIST_MAX];
extern HPALETTE Image_Palette[IMAGE_LIST_MAX];
extern BITMAPINFO* bmiBitmap[IMAGE_LIST_MAX];
extern uint8_t* Image_Bitmap_Bits[IMAGE_LIST_MAX];
// Which pixels of a slot's grey rows are filled, where the rows were made
// for the pixels the image window shows (null: every pixel, or no rows).
struct Grey_Shown;
extern Grey_Shown* Image_Grey_Shown[IMAGE_LIST_MAX];

// Drops the slot's device bitmap and bitmap info; rows and palette stay.
int Image_Delete(int slot);
// Drops every slot's device bitmap, bitmap info and rows.
int Image_Delete_Window();
void Image_Swap(Image_Header** list, int a, int b);
// Sorts slots 0..last and lists them in the message area.
int Image_Sort(Image_Header** list, int last);
// Orders histogram entries (a 16-bit count first) by count, largest first.
int Color_Count_Compare(const void* a, const void* b);
