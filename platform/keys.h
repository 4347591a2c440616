// Physical keys of a PC keyboard (US layout), as the display backends and the
// headless test driver report them, and their translation into the virtual
// key, scan code and extended bit that key messages carry.
#pragma once

#include <cstdint>

namespace platform {

enum class Key : uint16_t {
  None = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Escape, Backspace, Tab, Enter, Space,
  Minus, Equals, LeftBracket, RightBracket, Backslash, Semicolon, Apostrophe, Grave, Comma, Period, Slash,
  CapsLock, NumLock, ScrollLock, PrintScreen, Pause,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  // The dedicated navigation block.
  Insert, Delete, Home, End, PageUp, PageDown, Left, Right, Up, Down,
  // The numeric keypad.
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadPeriod, KeypadPlus, KeypadMinus, KeypadMultiply, KeypadDivide, KeypadEnter,
  LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,
};

// What a key message says about a key.
struct Key_Code {
  int virtual_key;  // 0 when the key has none
  int scan_code;    // set-1 make code
  bool extended;    // the E0-prefixed keys
};

// The virtual key, scan code and extended bit of a key; the keypad's digit
// and period keys give digits with NumLock on and the navigation keys with it
// off (keypad 5 then gives VK_CLEAR).
Key_Code Translate_Key(Key key, bool num_lock);

}  // namespace platform
