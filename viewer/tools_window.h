// The tools window's widgets (program-wide, living for the whole run) and
// their layout for a client size.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "tools/box.h"
#include "tools/button.h"
#include "tools/text.h"
#include "tools/valuator.h"

extern const int16_t Tools_Valuator_Height;       // 26
extern const int16_t Tools_Thin_Valuator_Height;  // 18

extern Box Box_Value;
extern Box Box_Value_Text;  // its name is the pointer read-out buffer
extern Box Box_Color_Map;
extern Box Box_Color_Bar;
extern Valuator Valuator_Max;
extern Valuator Valuator_Min;
extern Box Box_Image;
extern Valuator Valuator_Scale;
extern Valuator Valuator_Speed;
extern Valuator Valuator_Frame;
extern Button Button_Previous;
extern Button Button_Stop;
extern Button Button_Play;
extern Button Button_Next;
extern Box Box_Overlay;
extern Button Button_Overlay[4];
extern Box Box_File;
extern Button Button_Open_File;
extern Text Text_Message;

constexpr int VALUE_TEXT_SIZE = 100;
// The read-out buffer named by Box_Value_Text (null until the first layout).
extern char* Box_Value_Buffer;

// The vertical positions of the last layout: the tops of the value box + gap
// (Y1), the colour-map box (Y2), the image box (Y3), the overlay box (Y4)
// and the file box (Y5).
struct Tools_Layout_Marks {
  int y1, y2, y3, y4, y5;
};
extern Tools_Layout_Marks Tools_Marks;

// Places and initialises the tools window's widgets for a W x H client
// area; the first call also sets their names, ranges, values and flags.
void Layout_Tools(HWND window, int width, int height);
