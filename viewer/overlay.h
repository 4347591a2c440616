// The text overlay of the image window: file name, general block with the
// orientation words, patient block and technical block of the current
// image, each drawn outlined over the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "platform/win_gdi.h"

// One text of the overlay at its device position (top-left corner).
struct Overlay_Item {
  std::string text;
  int x, y;
  COLORREF colour;  // 0x00BBGGRR
};

// The font of the last size and its metrics.
struct Overlay_Font_State {
  HFONT font = nullptr;
  float size = 0;
  int line_height = 0;
  int average_width = 0;
  LONG height = 0;  // the height the font was asked for
};
extern Overlay_Font_State Overlay_Font;

// Lays out the overlay texts for the client rectangle on the context (the
// overlay font is made or kept and left selected; the previous font is
// returned in `previous`). Empty when every switch is off.
std::vector<Overlay_Item> Overlay_Layout(HDC dc, const RECT* client, Image_Header* ima, uint8_t file_name,
                                         uint8_t general, uint8_t patient, uint8_t technical, HGDIOBJ* previous);
int Overlay_Draw_Window(HDC dc, const RECT* client, Image_Header* ima, uint8_t file_name, uint8_t general,
                        uint8_t patient, uint8_t technical);
int Overlay_Text_Width(HDC dc, HFONT font, const char* text);
