// Display of the image list: the grey display map set by the Color Map
// valuators, the colour bar, the display palette of palette displays, the
// per-slot display bitmaps, the common value range of a series, the zoom
// that fits an image, the pan valuators and the drawing of the current image.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "tools/box.h"
#include "tools/valuator.h"

constexpr int DISPLAY_MARKER_INDEX = 10;  // pixels holding `pix_fill`
constexpr int DISPLAY_GREY_FIRST = 11;    // black
constexpr int DISPLAY_GREY_LAST = 245;    // white
constexpr size_t DISPLAY_INFO_SIZE = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);  // 1064

struct Color_Count {
  uint16_t count;
  uint16_t code;  // red bits 10..14, green 5..9, blue 0..4
};

extern int Display_Caps;
// Raster capability bits added to what the display reports (RC_PALETTE
// drives the palette path on a true-colour display; tests set it).
extern int Display_Caps_Forced;
extern HPALETTE Display_Palette;
extern PALETTEENTRY Display_Palette_Entries[256];
extern uint8_t Color_Bar_Bits[256];
extern HBITMAP Color_Bar_Bitmap;
extern BITMAPINFO* Color_Bar_Info;
extern Color_Count Color_Histogram[32768];

extern HWND Image_Window;
extern Valuator Valuator_Pan_X;
extern Valuator Valuator_Pan_Y;

inline bool Display_Is_Palette() { return (Display_Caps & RC_PALETTE) != 0; }

int Color_Bar_Make(HWND window);
int Color_Palette_Set(HWND window);
int Color_Bar_Draw(HWND window, Box* box);
void Color_Bar_Free();
int Color_Series_Range(Image_Header** list, int last);

int Image_Read_Window(Image_Header* ima, int slot);
int Image_Read_Window_Monochrome(Image_Header* ima, int slot);
int Image_Read_Window_Palette(Image_Header* ima, int slot);
int Image_Read_Window_Color(Image_Header* ima, int slot);
int Image_Draw_Window(HDC dc, const RECT* client, Image_Header* ima, int slot);
float Image_Scale_Window(HWND window, Image_Header* ima);
int Image_Scale_Image(HWND window, Image_Header* ima);
int Image_Use_Palette(HWND window, Image_Header* ima, int slot);

// Frees the slot's record of which pixels of its grey rows are filled (the
// rows then count as complete, or as gone).
void Display_Forget_Shown(int slot);

// True for grey pixels whose lowest value is white (MONOCHROME1): the grey
// display map runs from white to black for them.
bool Display_Is_Negative(const Image_Header* ima);
// The three-line report of a failed system call (source unit, line, step).
void Display_Report_Failure(const char* source, int line, const char* step);
// A palette of the 256 entries (null when it cannot be made).
HPALETTE Display_Make_Palette(const PALETTEENTRY* entries);
// The popularity palette of 24-bit rows (blue, green, red): entries 10..15
// red, green, blue, yellow, magenta and cyan, 16..245 the 230 most frequent
// colours at 5 bits a channel, counted (at most 65535 each) in `histogram`.
void Display_Popularity_Table(const uint8_t* rows, int width, int height, size_t row_length,
                              Color_Count histogram[32768], PALETTEENTRY* table);

// Screen rows per image row: |spacing y / spacing x| when both spacings are
// known and not 0, else the aspect ratio (vertical / horizontal) when that is
// above 0, else 1.
float Image_Pixel_Aspect(const Image_Header* ima);
// The image pixel (column, row) that `Image_Draw_Window` shows at client
// point (x, y) (y downwards) of a window with that client rectangle, for the
// current zoom, pan and pixel aspect; clamped to the image.
POINT Image_Source_Pixel(const RECT* client, const Image_Header* ima, int x, int y);
// Bytes of one display row of `width` pixels of `bytes_per_pixel` bytes,
// padded to a multiple of 4.
inline int Display_Row_Length(int bytes_per_pixel, int width) { return ((bytes_per_pixel * width - 1) / 4) * 4 + 4; }
// Grey display index of value v for the window low..high of values and the
// Color Map bounds min..max.
struct Grey_Map {
  float lower = 0;
  float factor = 0;
  bool flat = false;  // equal Color Map bounds: everything black
  Grey_Map(float low, float high, float min, float max);
  uint8_t Index(int32_t v) const;
};
