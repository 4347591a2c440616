/*
 * Turns Windows keyboard messages into Tools_Key codes and reads pointer buttons and modifiers.
 * Key-downs and system key-downs go to helpers that add the held modifier bits. A key-down whose
 * character message would repeat the key sets Tools_Key_Swallow; the next WM_CHAR clears it and
 * yields 0, so one press gives one code.
 */
#include "tools/input.h"

uint8_t Tools_Key_Swallow = 0;

int Tools_Get_Mouse_Button(int button) {
  int vk;
  switch (button) {
    case 1: vk = VK_LBUTTON; break;
    case 2: vk = VK_RBUTTON; break;
    case 4: vk = VK_MBUTTON; break;
    default: return 0;
  }
  // The high bit of GetAsyncKeyState is set while the button is down.
  return (GetAsyncKeyState(vk) & 0x8000) ? 1 : 0;
}

int Tools_Get_Modifier(int key) {
  switch (key) {
    // The result is the masked bit, 0x8000, not 1.
    case 16: case 64: case 160: case 161: return GetKeyState(VK_SHIFT) & 0x8000;
    case 17: case 32: case 162: case 163: return GetKeyState(VK_CONTROL) & 0x8000;
    case 18: case 164: case 165: return GetKeyState(VK_MENU) & 0x8000;
    default: return 0;
  }
}

namespace {

Tools_Key Modifiers() {
  Tools_Key m = 0;
  if (Tools_Get_Modifier(VK_MENU)) m |= TOOLS_KEY_ALT;
  if (Tools_Get_Modifier(VK_CONTROL)) m |= TOOLS_KEY_CTRL;
  if (Tools_Get_Modifier(VK_SHIFT)) m |= TOOLS_KEY_SHIFT;
  return m;
}

Tools_Key Swallowed(Tools_Key code) {
  Tools_Key_Swallow = 1;
  return code;
}

bool Is_Keypad_Operator(int key) { return key == 106 || key == 107 || key == 109 || key == 110 || key == 111; }

Tools_Key Key_Down(int key, uint32_t high, Tools_Key m) {
  if (high == 0x004C) return m | 0x1065;  // keypad 5 with NumLock off, first press
  if (high & KF_EXTENDED) {
    if (key == 13 || Is_Keypad_Operator(key)) return Swallowed(m | TOOLS_KEY_KEYPAD | key);
    // Extended navigation keys become dedicated keys; other extended keys give only the modifiers.
    if ((key >= 33 && key <= 40) || key == 45 || key == 46) return m | TOOLS_KEY_DEDICATED | key;
    return m;
  }
  switch (key) {
    case 8: case 9: case 13: return Swallowed(m | key);
    case 16: case 17: return key;
    // Non-extended navigation keys are keypad keys with NumLock off: they give TOOLS_KEY_KEYPAD
    // plus a code in 0x60-0x69, the same range keypad digits use below.
    case 33: return m | 0x1069;
    case 34: return m | 0x1063;
    case 35: return m | 0x1061;
    case 36: return m | 0x1067;
    case 37: return m | 0x1064;
    case 38: return m | 0x1068;
    case 39: return m | 0x1066;
    case 40: return m | 0x1062;
    case 45: return m | 0x1060;
    case 145: return m | 0x891;
    default: break;
  }
  if (key == 46 || Is_Keypad_Operator(key)) return Swallowed(m | TOOLS_KEY_KEYPAD | key);
  if (key >= 96 && key <= 105) return m | TOOLS_KEY_NUMLOCK | key;
  if (key >= 112 && key <= 123) return m | TOOLS_KEY_DEDICATED | key;
  // Plain digits return here, and WM_CHAR drops their character; with Ctrl held, digits and
  // letters also swallow their character.
  if (key >= 48 && key <= 57) return (m & TOOLS_KEY_CTRL) ? Swallowed(m | key) : (m | key);
  if (key >= 65 && key <= 90 && (m & TOOLS_KEY_CTRL)) return Swallowed(m | key);
  // Other keys give only the modifiers, so a plain letter yields 0 here and arrives as a
  // character.
  return m;
}

Tools_Key System_Key_Down(int key, uint32_t high, Tools_Key m) {
  // With Alt down, keypad keys picked by scan code return TOOLS_KEY_KEYPAD | TOOLS_KEY_ALT plus
  // 0x60-0x6F, dropping Shift and Ctrl.
  if (high >= 0x2037 && high <= 0x2135) {
    switch (high & 0x1FF) {
      case 0x52: return 0x1460;
      case 0x4F: return 0x1461;
      case 0x50: return 0x1462;
      case 0x51: return 0x1463;
      case 0x4B: return 0x1464;
      case 0x4C: return 0x1465;
      case 0x4D: return 0x1466;
      case 0x47: return 0x1467;
      case 0x48: return 0x1468;
      case 0x49: return 0x1469;
      case 0x37: return 0x146A;
      case 0x4E: return 0x146B;
      case 0x4A: return 0x146D;
      case 0x53: return 0x146E;
      case 0x135: return 0x146F;
      default: break;
    }
  }
  if (key == 13 || key == 108) return (high & KF_EXTENDED) ? (m | 0x100D) : (m | 13);
  if (key == 18) return 18;
  if ((key >= 33 && key <= 40) || key == 45 || key == 46 || (key >= 112 && key <= 123))
    return m | TOOLS_KEY_DEDICATED | key;
  return m | key;
}

}  // namespace

Tools_Key Tools_Get_Key(HWND window, UINT message, WPARAM wparam, LPARAM key_data) {
  const int key = static_cast<int>(wparam & 0xFFFF);
  const uint32_t high = static_cast<uint32_t>((static_cast<uint64_t>(key_data) >> 16) & 0xFFFF);
  switch (message) {
    case WM_KEYDOWN: return Key_Down(key, high, Modifiers());
    // Keys 42 and 44 both come back as TOOLS_KEY_DEDICATED | 42.
    case WM_KEYUP: return (key == 42 || key == 44) ? (Modifiers() | 0x82A) : 0;
    case WM_CHAR: {
      if (key == 27) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
      }
      if (Tools_Key_Swallow) {
        Tools_Key_Swallow = 0;
        return 0;
      }
      if (key >= 48 && key <= 57) return 0;
      // Shift is not added; the character already carries its effect.
      return (Modifiers() & (TOOLS_KEY_ALT | TOOLS_KEY_CTRL)) | key;
    }
    case WM_SYSKEYDOWN: return System_Key_Down(key, high, Modifiers());
    default: return 0;
  }
}
