// Key codes and pointer buttons for the widgets and window procedures.
//
// A `Tools_Key` is one integer per key press: bits 0-7 the key or character,
// 0x100 Shift, 0x200 Ctrl, 0x400 Alt, 0x800 a navigation or function key of
// the dedicated keys, 0x1000 a keypad key (or keypad-style Enter), 0x2000 a
// keypad digit with NumLock on. 0 is no key.
#pragma once

#include <cstdint>

#include "platform/win_user.h"

typedef int32_t Tools_Key;

constexpr Tools_Key TOOLS_KEY_SHIFT = 0x100;
constexpr Tools_Key TOOLS_KEY_CTRL = 0x200;
constexpr Tools_Key TOOLS_KEY_ALT = 0x400;
constexpr Tools_Key TOOLS_KEY_DEDICATED = 0x800;
constexpr Tools_Key TOOLS_KEY_KEYPAD = 0x1000;
constexpr Tools_Key TOOLS_KEY_NUMLOCK = 0x2000;

// Set when a key-down gave a code for a key that also arrives as a
// character; the next character message is then dropped.
extern uint8_t Tools_Key_Swallow;

// 1 while the button (1 left, 2 right, 4 middle) is down, else 0.
int Tools_Get_Mouse_Button(int button);
// Non-zero while the modifier is down: Shift (16, 64, 160, 161), Ctrl (17,
// 32, 162, 163), Alt (18, 164, 165).
int Tools_Get_Modifier(int key);
// The key code of a key-down, key-up, character or system key-down message;
// Escape as a character posts a close request to the window.
Tools_Key Tools_Get_Key(HWND window, UINT message, WPARAM key, LPARAM key_data);
