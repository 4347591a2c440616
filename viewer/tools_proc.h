// The tools window's procedure: start of the viewer's work, the widgets
// driven by pointer, wheel and keys, the frame player and the viewer's
// private messages.
#pragma once

#include <cstdint>

#include "platform/win_user.h"

constexpr UINT WM_CREATE_IMAGE_WINDOW = WM_USER;
constexpr UINT WM_IMAGES_LOADED = WM_USER + 8;
constexpr UINT_PTR TIMER_PLAY = 1;

extern HWND Tools_Window;
extern HINSTANCE Tools_Instance;
extern int16_t Image_Playing;
extern int32_t Wheel_Delta_Sum;

// Confines the pointer to a valuator's rectangle (bottom-up client
// coordinates of `window`) until the next release.
class Valuator;
void Confine_Pointer(HWND window, const Valuator& v);
// The player's period in milliseconds for a speed in images a second.
uint16_t Player_Period(float speed);
// Reads dropped files into the list (messages owned by the tools window)
// and tells the tools window that images were loaded.
void Images_Dropped(HDROP drop, HINSTANCE instance);
LRESULT Proc_Tools(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
