// The image window: the current image at the zoom with its overlay, the
// pointer read-out into the tools window, panning by dragging, the pan
// valuators and the arrow keys, the right button stepping to the next
// image, and drops.
#pragma once

#include "platform/win_user.h"

extern RECT Image_Rect;
extern HINSTANCE Image_Instance;
extern uint8_t Pan_Dragging;
extern POINT Pan_Last_Point;
extern const char* Title_Key;

// Writes the read-out of the pixel under the system pointer into the
// tools window's read-out box.
void Image_Read_Out(HWND window);
LRESULT Proc_Image(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
