// Small 4-channel pictures for the toolkit's icons: IGB files (raw pixels
// behind a short text header) and uncompressed 24- and 32-bit TARGA files;
// with RGB / HLS colour conversions.
#pragma once

#include <cstdint>

struct IGB_Image {
  unsigned char* data;  // rows top first, pixels of `type` bytes; malloc, released by IGB_Free_Image
  int16_t x;            // width in pixels
  int16_t y;            // height in pixels
  int16_t type;         // bytes per pixel
};

// 1 with the image filled, 0 on failure. A path ending in ".tga" goes to
// TGA_Read_Image. 4-byte pixels stored A R G B come out R G B A.
int IGB_Read_Image(const char* path, IGB_Image* image);
// 1 with the image filled (4 bytes a pixel), 0 on failure.
int TGA_Read_Image(const char* path, IGB_Image* image);
// Size of the header in bytes with x, y and type set; 0 on failure.
int IGB_Read_Image_Header(const char* path, IGB_Image* image);
void IGB_Free_Image(IGB_Image* image);

// Components from 0 to 1.
void Color_RGB_To_HLS(float r, float g, float b, float* h, float* l, float* s);
void Color_HLS_To_RGB(float h, float l, float s, float* r, float* g, float* b);
// One channel of Color_HLS_To_RGB; hue in degrees.
float Color_HLS_Value(float m1, float m2, float hue);
