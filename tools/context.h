// The toolkit's drawing context: the one drawing lock of the program, the
// shared window context in bottom-up logical units, the plain context used
// for font creation, the recorded pointer position and font creation.
//
// Coordinates of Y_setup: with the client area w x h pixels, logical (x, y)
// lands on the client pixel (x, h - 1 - y): one unit per pixel, y upwards
// from the bottom row.
#pragma once

#include <cstdint>

#include "platform/win_gdi.h"
#include "platform/win_user.h"

// The drawing lock: recursive, entered by Y_setup and Y_GetDC, left by
// Y_release and Y_ReleaseDC. A leave by a thread that does not hold it does
// nothing.
void Y_Lock_Enter();
void Y_Lock_Leave();
// Number of enters the current thread holds (for tests).
int Y_Lock_Depth();

extern uint8_t Y_Lock_Ready;  // 1 once the lock is in use
extern HDC Y_DC;              // the context taken by Y_setup, or null
extern HWND Y_Window;         // its window, or null
extern HDC Y_Font_DC;         // the context taken by Y_GetDC, or null
extern const char* Y_Font_DC_Label;
extern POINT Cursor_Point;    // last pointer position, screen coordinates
extern uint8_t Y_Font_Warned;

// Takes the window's context under the lock with the bottom-up mapping. The
// region is not used; the label names the caller in the failure message.
HDC Y_setup(HWND window, HRGN region, const char* label);
void Y_release();
// Gives `dc` the bottom-up mapping of Y_setup for the window's client area.
void Y_Set_Mapping(HWND window, HDC dc);
// Records the pointer: (0, 0) asks the system for its position, anything
// else is taken as client coordinates of Y_Window.
void Y_cursor(int x, int y);
// Cursor_Point in logical units of Y_DC (call between Y_setup and Y_release).
POINT Y_Cursor_Logical();

HDC Y_GetDC(HWND window, const char* label);
void Y_ReleaseDC(HWND window, HDC dc);

// The font description Y_Create_Font asks for, measured on the given plain
// context: character height from the size in points (0 or less = 12) at
// 96 pixels per inch, weight 700 for exactly "bold", italic for exactly "i"
// or "o", face "Arial" when none is given.
LOGFONTA Y_Font_Description(HDC dc, const char* face, const char* weight, const char* slant, int16_t size);
// Null at once when face, weight and slant are null and size is 0; null when
// the font cannot be made (reported once per run at the error-log kind).
HFONT Y_Create_Font(HWND window, const char* face, const char* weight, const char* slant, int16_t size);
void Y_Delete_Font(HWND window, HFONT font);
