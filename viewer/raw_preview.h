// The preview of a raw image info window: a 100 x 100 grid of samples of the
// described first image read straight from the file, its smallest and largest
// sample in the read-out Box, a small grey or colour bitmap of the grid, the
// OK button's state, and the size the description implies.
#pragma once

#include <cstdint>

#include "platform/win_gdi.h"
#include "tools/box.h"
#include "tools/button.h"

constexpr int RAW_WINDOW_MAX = 20;  // raw windows open at once
constexpr int RAW_GRID = 100;       // samples per grid row and column

// Pixel types of the pixel-type list, in list order.
enum Raw_Type : int {
  RAW_8_BITS = 0,
  RAW_16_BITS = 1,
  RAW_RGB = 2,
  RAW_RGBA = 3,
  RAW_32_BITS = 4,
  RAW_FLOAT_IEEE = 5,
  RAW_FLOAT_DG = 6,
  RAW_FLOAT_VAX = 7,
};
constexpr int RAW_TYPE_COUNT = 8;
extern const int Raw_Type_Size[RAW_TYPE_COUNT];  // bytes per pixel

// Indexes of the five description values.
enum Raw_Desc_Index : int { RAW_FILE_HEAD = 0, RAW_IMAGES = 1, RAW_IMAGE_HEAD = 2, RAW_WIDTH = 3, RAW_HEIGHT = 4 };
constexpr int RAW_DIMENSION_MAX = 65535;  // width and height

// The sample grid: row i of samples of one image row, column j of one image
// column; places without a sample are 0. One grid serves every window.
extern int32_t image_data[RAW_GRID][RAW_GRID];
// Scale and offset that turn float samples into grid integers (last float preview).
extern float Raw_Float_Scale;
extern float Raw_Float_Offset;

// Per-slot preview bitmap: info (header and 256 colours), rows.
extern BITMAPINFO* Raw_Preview_Info[RAW_WINDOW_MAX];
extern uint8_t* Raw_Preview_Bits[RAW_WINDOW_MAX];
// On palette displays: the slot's preview as a device bitmap, and the one
// palette of every raw preview (grey ramp at first).
extern HBITMAP Raw_Preview_Bitmap[RAW_WINDOW_MAX];
extern HPALETTE Raw_Palette;

// Bytes per pixel of a type, 0 for a type outside the list.
int Raw_Pixel_Bytes(int type);
// F + I * (p * X * Y + M) in 64 bits; -1 for a negative value or a type outside the list.
int64_t Raw_Computed_Size(const int32_t desc[5], int type);
// The grid rows (or columns) sampled for an image of `extent` rows with the
// given step: trunc(k * step) while below extent, at most 100; the count.
int Raw_Sample_Positions(int extent, float step, int positions[RAW_GRID]);

// Reads the grid of image `index` (always 0 here); null when the description
// does not fit the file (no message) or the file cannot be read (reported).
int32_t (*Raw_Read_Preview(HWND window, int index, const int32_t desc[5], int type, int byte_order, int sign,
                           int word_order, int64_t file_size, const char* path, int32_t* minimum,
                           int32_t* maximum))[RAW_GRID];

// Writes the read-out text of a grid into `text` (size bytes, always ended).
void Raw_Readout_Text(char* text, size_t size, int type, int32_t minimum, int32_t maximum);

// The preview bitmaps of a slot from the grid; 1, or 0 after a failure.
int Raw_Preview_Grey(HWND window, int slot, int32_t minimum, int32_t maximum, int32_t (*grid)[RAW_GRID]);
int Raw_Preview_Color(HWND window, int slot, int type, int32_t (*grid)[RAW_GRID]);
// Stretches the slot's preview onto a rectangle (bottom-up units: left,
// bottom, right, top in RECT's left, top, right, bottom); 1, 0 on failure.
int Raw_Draw_Preview(HWND window, const RECT* rect, int slot);
// Frees the slot's preview bitmap.
void Raw_Preview_Free(int slot);
// Makes the raw palette (256 greys, no collapse) when there is none; 0 when
// it cannot be made.
int Raw_Palette_Make();

// Writes the computed size at the value-column point (bottom-up units), red
// when the file is smaller than it.
void Raw_Draw_Size(HWND window, POINT at, const int32_t desc[5], int type, int64_t file_size);

// The whole update of a window's preview, read-out text and OK state.
void Raw_Update_Preview(HWND window, Box* preview_box, int slot, const int32_t desc[5], int type, int byte_order,
                        int sign, int word_order, int64_t file_size, const char* path, Button* ok, Box* readout,
                        char* readout_text, size_t readout_size);
