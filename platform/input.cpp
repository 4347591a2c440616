// Pointer, capture, confinement, cursors, key state and key messages.
//
// The backends report raw input through the Input_* functions; they keep the
// key and button state, apply the confinement and post the messages to the
// window that should get them (the capturing window, else the window under
// the pointer for pointer input; the focus window for keys).
#include <algorithm>
#include <array>
#include <atomic>

#include "platform/input_internal.h"
#include "platform/keys.h"
#include "platform/window_internal.h"

namespace platform {

// Maps a key to its virtual key, scan code and extended flag. Letters, digits and F keys are found
// by their offset from the first key of each range. Unknown keys give virtual key 0, which
// Input_Key drops.
Key_Code Translate_Key(Key key, bool num_lock) {
  auto code = [](int vk, int scan, bool ext = false) { return Key_Code{vk, scan, ext}; };
  int k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) {
    static const uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    int i = k - static_cast<int>(Key::A);
    return code('A' + i, scans[i]);
  }
  if (key >= Key::Digit1 && key <= Key::Digit0) {
    int i = k - static_cast<int>(Key::Digit1);  // 0 for '1' ... 9 for '0'
    // Digit1 gives '1' with scan 0x02, and so on up to Digit0 (i = 9), which gives '0' with scan
    // 0x0B.
    return code(i == 9 ? '0' : '1' + i, 0x02 + i);
  }
  if (key >= Key::F1 && key <= Key::F12) {
    int i = k - static_cast<int>(Key::F1);
    // F1 to F10 give scans 0x3B to 0x44. F11 and F12 start again at 0x57 and 0x58.
    return code(VK_F1 + i, i < 10 ? 0x3B + i : 0x57 + (i - 10));
  }
  switch (key) {
    case Key::Escape: return code(VK_ESCAPE, 0x01);
    case Key::Backspace: return code(VK_BACK, 0x0E);
    case Key::Tab: return code(VK_TAB, 0x0F);
    case Key::Enter: return code(VK_RETURN, 0x1C);
    case Key::Space: return code(VK_SPACE, 0x39);
    case Key::Minus: return code(VK_OEM_MINUS, 0x0C);
    case Key::Equals: return code(VK_OEM_PLUS, 0x0D);
    case Key::LeftBracket: return code(VK_OEM_4, 0x1A);
    case Key::RightBracket: return code(VK_OEM_6, 0x1B);
    case Key::Backslash: return code(VK_OEM_5, 0x2B);
    case Key::Semicolon: return code(VK_OEM_1, 0x27);
    case Key::Apostrophe: return code(VK_OEM_7, 0x28);
    case Key::Grave: return code(VK_OEM_3, 0x29);
    case Key::Comma: return code(VK_OEM_COMMA, 0x33);
    case Key::Period: return code(VK_OEM_PERIOD, 0x34);
    case Key::Slash: return code(VK_OEM_2, 0x35);
    case Key::CapsLock: return code(VK_CAPITAL, 0x3A);
    case Key::NumLock: return code(VK_NUMLOCK, 0x45, true);
    case Key::ScrollLock: return code(VK_SCROLL, 0x46);
    case Key::PrintScreen: return code(VK_SNAPSHOT, 0x37, true);
    case Key::Pause: return code(VK_PAUSE, 0x45);
    case Key::Insert: return code(VK_INSERT, 0x52, true);
    case Key::Delete: return code(VK_DELETE, 0x53, true);
    case Key::Home: return code(VK_HOME, 0x47, true);
    case Key::End: return code(VK_END, 0x4F, true);
    case Key::PageUp: return code(VK_PRIOR, 0x49, true);
    case Key::PageDown: return code(VK_NEXT, 0x51, true);
    case Key::Left: return code(VK_LEFT, 0x4B, true);
    case Key::Right: return code(VK_RIGHT, 0x4D, true);
    case Key::Up: return code(VK_UP, 0x48, true);
    case Key::Down: return code(VK_DOWN, 0x50, true);
    // With Num Lock off, keypad keys give the navigation virtual keys, with the same scan codes as
    // the dedicated keys but no extended flag, which is what tells the two apart.
    case Key::Keypad0: return code(num_lock ? VK_NUMPAD0 : VK_INSERT, 0x52);
    case Key::Keypad1: return code(num_lock ? VK_NUMPAD1 : VK_END, 0x4F);
    case Key::Keypad2: return code(num_lock ? VK_NUMPAD2 : VK_DOWN, 0x50);
    case Key::Keypad3: return code(num_lock ? VK_NUMPAD3 : VK_NEXT, 0x51);
    case Key::Keypad4: return code(num_lock ? VK_NUMPAD4 : VK_LEFT, 0x4B);
    case Key::Keypad5: return code(num_lock ? VK_NUMPAD5 : VK_CLEAR, 0x4C);
    case Key::Keypad6: return code(num_lock ? VK_NUMPAD6 : VK_RIGHT, 0x4D);
    case Key::Keypad7: return code(num_lock ? VK_NUMPAD7 : VK_HOME, 0x47);
    case Key::Keypad8: return code(num_lock ? VK_NUMPAD8 : VK_UP, 0x48);
    case Key::Keypad9: return code(num_lock ? VK_NUMPAD9 : VK_PRIOR, 0x49);
    case Key::KeypadPeriod: return code(num_lock ? VK_DECIMAL : VK_DELETE, 0x53);
    case Key::KeypadPlus: return code(VK_ADD, 0x4E);
    case Key::KeypadMinus: return code(VK_SUBTRACT, 0x4A);
    case Key::KeypadMultiply: return code(VK_MULTIPLY, 0x37);
    case Key::KeypadDivide: return code(VK_DIVIDE, 0x35, true);
    case Key::KeypadEnter: return code(VK_RETURN, 0x1C, true);
    // Left and right modifiers share the generic virtual key. The right Ctrl and Alt differ only
    // by the extended flag, and the shifts only by scan code; Input_Key sets the sided keys
    // itself.
    case Key::LeftShift: return code(VK_SHIFT, 0x2A);
    case Key::RightShift: return code(VK_SHIFT, 0x36);
    case Key::LeftCtrl: return code(VK_CONTROL, 0x1D);
    case Key::RightCtrl: return code(VK_CONTROL, 0x1D, true);
    case Key::LeftAlt: return code(VK_MENU, 0x38);
    case Key::RightAlt: return code(VK_MENU, 0x38, true);
    default: return code(0, 0);
  }
}

namespace detail {
namespace {

// Down state per virtual key (the generic and the left/right modifier keys
// both), and the toggles of the lock keys.
std::array<std::atomic<bool>, 256> key_down{};
// The state reported while input messages are queued (see Keys_Pending).
std::array<std::atomic<bool>, 256> key_handled{};
// When set, Reported_Down answers from key_handled instead of the live key_down.
std::atomic<bool> following_queue{false};
// Num Lock starts on, so keypad keys give digits until it is toggled.
bool num_lock = true;
bool caps_lock = false;
bool scroll_lock = false;

// The pointer position in screen coordinates. Every setter passes it through Clamp, so it stays
// inside an active clip.
POINT pointer{0, 0};
bool clip_active = false;
RECT clip{};
HWND capture = nullptr;
HCURSOR current_cursor = nullptr;
// The cursor shows while this is 0 or more; it starts at 0, shown.
int cursor_count = 0;

// Cursor handles are these ids added to kCursorBase, so no cursor is allocated and Cursor_Kind can
// map a handle back.
enum Cursor_Id : uintptr_t { kArrow = 1, kIbeam, kWait, kCross, kSizeAll };
constexpr uintptr_t kCursorBase = 0xC0500;

POINT Clamp(POINT p) {
  if (!clip_active) return p;
  // Right and bottom are exclusive, hence the -1. The max keeps the upper bound no lower than the
  // lower one, as std::clamp needs: for left = right = 10, x is forced to 10.
  p.x = std::clamp<LONG>(p.x, clip.left, std::max(clip.left, clip.right - 1));
  p.y = std::clamp<LONG>(p.y, clip.top, std::max(clip.top, clip.bottom - 1));
  return p;
}

bool Contains(const Window& w, POINT p) {
  return p.x >= w.client_origin.x && p.y >= w.client_origin.y && p.x < w.client_origin.x + w.client_width &&
         p.y < w.client_origin.y + w.client_height;
}

// The deepest visible child of a window under a screen point.
HWND Child_At(HWND parent, POINT p) {
  // Only visible WS_CHILD windows of `parent` are searched. The first hit in All_Windows order is
  // descended into, until no child contains the point.
  for (HWND h : All_Windows()) {
    Window* c = Find_Window(h);
    if (c && c->parent == parent && (c->style & WS_CHILD) && c->visible && Contains(*c, p)) return Child_At(h, p);
  }
  return parent;
}

HWND Window_At(POINT p) {
  for (HWND h : Windows_Top_Down()) {
    Window* w = Find_Window(h);
    if (!w) continue;
    // A hit in the client area goes to the deepest child. A hit on the frame outside it gives no
    // window, so the pointer there reaches nothing.
    if (Contains(*w, p)) return Child_At(h, p);
    // The frame of a top-level window hides what is below it.
    if (p.x >= w->frame.left && p.x < w->frame.right && p.y >= w->frame.top && p.y < w->frame.bottom) return nullptr;
  }
  return nullptr;
}

HWND Top_Level(HWND h) {
  // Walks up through WS_CHILD parents, with at most 64 steps so a parent cycle cannot loop
  // forever.
  for (int depth = 0; depth < 64; ++depth) {
    Window* w = Find_Window(h);
    if (!w || !(w->style & WS_CHILD)) return h;
    h = w->parent;
  }
  return h;
}

// True only when the window and each WS_CHILD ancestor up to its top-level window are enabled, so
// a disabled parent blocks its children's input. A missing window gives false.
bool Enabled_Tree(HWND h) {
  for (int depth = 0; h && depth < 64; ++depth) {
    Window* w = Find_Window(h);
    if (!w || !w->enabled) return false;
    if (!(w->style & WS_CHILD)) return true;
    h = w->parent;
  }
  return true;
}

// Built from the live button and modifier state, not the reported one.
WPARAM Mouse_Keys() {
  WPARAM k = 0;
  if (key_down[VK_LBUTTON]) k |= MK_LBUTTON;
  if (key_down[VK_RBUTTON]) k |= MK_RBUTTON;
  if (key_down[VK_MBUTTON]) k |= MK_MBUTTON;
  if (key_down[VK_SHIFT]) k |= MK_SHIFT;
  if (key_down[VK_CONTROL]) k |= MK_CONTROL;
  return k;
}

LPARAM Client_Point(HWND h, POINT screen) {
  Window* w = Find_Window(h);
  LONG x = w ? screen.x - w->client_origin.x : screen.x;
  LONG y = w ? screen.y - w->client_origin.y : screen.y;
  // Each coordinate is cut to a signed 16-bit value, so a point left of or above the client
  // survives. Example: x = -5 becomes 0xFFFB. For an unknown window the screen point is used
  // unchanged.
  return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)), static_cast<WORD>(static_cast<int16_t>(y)));
}

HWND Pointer_Target() {
  // A capturing window that still exists gets all pointer input, wherever the pointer is and
  // whether or not it is enabled.
  if (capture && Find_Window(capture)) return capture;
  HWND h = Window_At(pointer);
  return h && Enabled_Tree(h) ? h : nullptr;
}

// The mask keeps any vk inside the 256-entry arrays.
void Set_Key(int vk, bool down) { key_down[static_cast<size_t>(vk) & 0xFF] = down; }

bool Reported_Down(int vk) {
  const size_t k = static_cast<size_t>(vk) & 0xFF;
  return following_queue ? key_handled[k].load() : key_down[k].load();
}

}  // namespace

Key_State Key_Snapshot() {
  Key_State state;
  for (size_t k = 0; k < key_down.size(); ++k) state[k] = key_down[k];
  return state;
}

// Makes readers see `before` until the queued input catches up.
void Keys_Pending(const Key_State& before) {
  for (size_t k = 0; k < key_handled.size(); ++k) key_handled[k] = before[k];
  following_queue = true;
}

// Sets the reported state to `keys`. The last call returns readers to the live state.
void Keys_Handled(const Key_State& keys, bool last) {
  for (size_t k = 0; k < key_handled.size(); ++k) key_handled[k] = keys[k];
  if (last) following_queue = false;
}

void Input_Pointer_Move(POINT screen) {
  POINT p = Clamp(screen);
  // An unchanged point posts nothing, so a move that the clip pins in place gives no duplicate
  // WM_MOUSEMOVE.
  if (p.x == pointer.x && p.y == pointer.y) return;
  pointer = p;
  HWND target = Pointer_Target();
  const Key_State keys = Key_Snapshot();
  if (target) Post_Input(target, WM_MOUSEMOVE, Mouse_Keys(), Client_Point(target, pointer), keys, keys);
}

void Input_Button(int button, bool down) {
  // 2 means right, 4 means middle, and any other value is taken as left.
  int vk = button == 2 ? VK_RBUTTON : button == 4 ? VK_MBUTTON : VK_LBUTTON;
  // A repeated press or release of a button already in that state is dropped before any message.
  if (key_down[vk] == down) return;
  const Key_State before = Key_Snapshot();
  // The button state changes even when no window will get the message.
  Set_Key(vk, down);
  HWND target = Pointer_Target();
  if (!target) return;
  // A press without capture activates the target's top-level window before the button message is
  // posted.
  if (down && !capture) {
    HWND top = Top_Level(target);
    if (top != GetActiveWindow()) SetActiveWindow(top);
  }
  UINT message;
  if (vk == VK_LBUTTON) {
    message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  } else if (vk == VK_RBUTTON) {
    message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  } else {
    message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  }
  // Passes the state before and after the press, so the reported state flips only once this
  // message is handled.
  Post_Input(target, message, Mouse_Keys(), Client_Point(target, pointer), before, Key_Snapshot());
}

void Input_Wheel(int delta) {
  HWND target = Pointer_Target();
  if (!target) target = GetFocus();
  // The target is found first, so a zero delta is dropped only after the focus fallback.
  if (!target || delta == 0) return;
  WPARAM w = MAKELONG(Mouse_Keys(), static_cast<WORD>(static_cast<int16_t>(delta)));
  // Unlike the button messages, the wheel point is sent in screen coordinates. The high word of
  // wParam holds the delta: -120 becomes 0xFF88.
  LPARAM l = MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(pointer.x)), static_cast<WORD>(static_cast<int16_t>(pointer.y)));
  const Key_State keys = Key_Snapshot();
  Post_Input(target, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<DWORD>(w)), l, keys, keys);
}

void Input_Key(Key key, bool down) {
  Key_Code code = Translate_Key(key, num_lock);
  if (code.virtual_key == 0) return;
  int vk = code.virtual_key;
  // Read from the generic key before any update. Pressing right Shift while left Shift is held
  // therefore counts as already down and sets the previous-state bit.
  bool was_down = key_down[vk];
  const Key_State before = Key_Snapshot();
  // Left and right modifiers are tracked apart; the generic key is down
  // while either is.
  switch (key) {
    case Key::LeftShift: Set_Key(VK_LSHIFT, down); break;
    case Key::RightShift: Set_Key(VK_RSHIFT, down); break;
    case Key::LeftCtrl: Set_Key(VK_LCONTROL, down); break;
    case Key::RightCtrl: Set_Key(VK_RCONTROL, down); break;
    case Key::LeftAlt: Set_Key(VK_LMENU, down); break;
    case Key::RightAlt: Set_Key(VK_RMENU, down); break;
    default: break;
  }
  if (vk == VK_SHIFT) {
    Set_Key(VK_SHIFT, key_down[VK_LSHIFT] || key_down[VK_RSHIFT]);
  } else if (vk == VK_CONTROL) {
    Set_Key(VK_CONTROL, key_down[VK_LCONTROL] || key_down[VK_RCONTROL]);
  } else if (vk == VK_MENU) {
    Set_Key(VK_MENU, key_down[VK_LMENU] || key_down[VK_RMENU]);
  } else {
    Set_Key(vk, down);
  }
  // Lock keys toggle only on a fresh press, not on autorepeat.
  if (down && !was_down) {
    if (vk == VK_NUMLOCK) num_lock = !num_lock;
    if (vk == VK_CAPITAL) caps_lock = !caps_lock;
    if (vk == VK_SCROLL) scroll_lock = !scroll_lock;
  }

  // Read after the update, so pressing Alt itself gives WM_SYSKEYDOWN. On release Alt already
  // reads up, which is why the line below forces WM_SYSKEYUP.
  bool alt = key_down[VK_MENU];
  bool ctrl = key_down[VK_CONTROL];
  // Alt without Ctrl, and F10, make system keys.
  bool system = (alt && !ctrl) || vk == VK_F10;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // A released Alt still reports as a system key.
  if (!down && vk == VK_MENU && !ctrl) message = WM_SYSKEYUP;
  // Repeat count 1, scan code in bits 16-23, extended in bit 24, Alt in 29, previous state in 30,
  // release in 31. Example: releasing A (scan 0x1E) without Alt gives 0xC01E0001.
  DWORD data = 1;
  data |= static_cast<DWORD>(code.scan_code & 0xFF) << 16;
  if (code.extended) data |= 1u << 24;
  if (alt) data |= 1u << 29;
  if (!down || was_down) data |= 1u << 30;
  if (!down) data |= 1u << 31;
  HWND target = GetFocus();
  if (!target) target = GetActiveWindow();
  // A disabled target drops the message, but the key state above is already updated.
  if (!target || !Enabled_Tree(target)) return;
  Post_Input(target, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(data), before, Key_Snapshot());
}

bool Buttons_Held() { return key_down[VK_LBUTTON] || key_down[VK_RBUTTON] || key_down[VK_MBUTTON]; }

bool Num_Lock_On() { return num_lock; }
void Set_Num_Lock(bool on) { num_lock = on; }
void Set_Caps_Lock(bool on) { caps_lock = on; }

// Clears capture for a window going away, without sending WM_CAPTURECHANGED.
void Forget_Input_Window(HWND window) {
  if (capture == window) capture = nullptr;
}

// Moves the pointer silently: no message is posted, even for a changed point.
void Pointer_Set(POINT screen) { pointer = Clamp(screen); }

HCURSOR Cursor_Handle(int id) { return reinterpret_cast<HCURSOR>(kCursorBase + static_cast<uintptr_t>(id)); }

int Cursor_Kind(HCURSOR cursor) {
  uintptr_t v = reinterpret_cast<uintptr_t>(cursor);
  // The base itself, null and anything past size-all give 0. Example: kCursorBase + 2 gives 2, the
  // I-beam.
  if (v <= kCursorBase || v > kCursorBase + kSizeAll) return 0;
  return static_cast<int>(v - kCursorBase);
}

}  // namespace detail
}  // namespace platform

using namespace platform::detail;

// The character a key gives on a US keyboard, 0 for none.
static int Key_Character(int vk, bool shift, bool ctrl, bool caps) {
  // Ctrl with a letter gives control codes, with Ctrl+A as 1. Case follows Shift xor Caps Lock, so
  // Shift with Caps Lock on gives lower case.
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return vk - 'A' + 1;
    bool upper = shift != caps;
    return upper ? vk : vk - 'A' + 'a';
  }
  if (vk >= '0' && vk <= '9') {
    if (ctrl) return 0;
    static const char shifted[] = ")!@#$%^&*(";
    // Indexed by the digit, so Shift+0 gives ')' and Shift+1 gives '!'.
    return shift ? shifted[vk - '0'] : vk;
  }
  // Keypad digits ignore Shift. With Num Lock off, keypad keys arrive as navigation keys, which
  // give no character.
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return ctrl ? 0 : '0' + (vk - VK_NUMPAD0);
  switch (vk) {
    case VK_ESCAPE: return 27;
    case VK_BACK: return ctrl ? 127 : 8;
    case VK_TAB: return ctrl ? 0 : 9;
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_SPACE: return ' ';
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    default: break;
  }
  struct Oem { int vk; char plain, shifted, control; };
  static const Oem oem[] = {
      {VK_OEM_MINUS, '-', '_', 31}, {VK_OEM_PLUS, '=', '+', 0},  {VK_OEM_4, '[', '{', 27},
      {VK_OEM_6, ']', '}', 29},     {VK_OEM_5, '\\', '|', 28},  {VK_OEM_1, ';', ':', 0},
      {VK_OEM_7, '\'', '"', 0},     {VK_OEM_3, '`', '~', 0},    {VK_OEM_COMMA, ',', '<', 0},
      {VK_OEM_PERIOD, '.', '>', 0}, {VK_OEM_2, '/', '?', 0},
  };
  for (const Oem& o : oem) {
    // Ctrl takes precedence over Shift. A control column of 0 means Ctrl with that key types
    // nothing.
    if (o.vk == vk) return ctrl ? o.control : shift ? o.shifted : o.plain;
  }
  return 0;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  int vk = static_cast<int>(msg->wParam);
  // The modifiers as they stood when the key went down.
  bool shift = Reported_Down(VK_SHIFT);
  bool ctrl = Reported_Down(VK_CONTROL);
  bool alt = Reported_Down(VK_MENU);
  if (ctrl && alt) return FALSE;  // no AltGr characters on a US keyboard
  // Caps Lock is read live, not as queued.
  int ch = Key_Character(vk, shift, ctrl, caps_lock);
  if (ch == 0) return FALSE;
  // The character message keeps the key message's lParam.
  Post_Next(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), msg->lParam);
  return TRUE;
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  // Only bit 15 is set. The state comes from Reported_Down, the same as GetKeyState, not a
  // separate live reading.
  return Reported_Down(vk) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  SHORT state = Reported_Down(vk) ? static_cast<SHORT>(0x8000) : 0;
  // Only the three lock keys carry the toggle bit.
  bool toggled = (vk == VK_NUMLOCK && num_lock) || (vk == VK_CAPITAL && caps_lock) || (vk == VK_SCROLL && scroll_lock);
  return static_cast<SHORT>(state | (toggled ? 1 : 0));
}

HWND SetCapture(HWND window) {
  // An unknown window leaves capture as it was and returns null.
  if (!Find_Window(window)) return nullptr;
  HWND previous = capture;
  capture = window;
  // Capture is switched before the old window is told, so GetCapture in its handler already
  // returns the new one. Capturing the same window again sends nothing, but the backend is still
  // told.
  if (previous && previous != window) SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  Current_Backend().Capture_Changed(true);
  return previous;
}

BOOL ReleaseCapture() {
  HWND previous = capture;
  capture = nullptr;
  // Nothing is sent when no window held capture. Otherwise the backend learns of the release
  // before the old window does.
  if (previous) {
    Current_Backend().Capture_Changed(false);
    SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

HWND GetCapture() { return capture; }

BOOL ClipCursor(const RECT* rect) {
  if (rect) {
    clip = *rect;
    clip_active = true;
    // The pointer is pulled inside the new clip at once, but no move message is posted for it.
    pointer = Clamp(pointer);
  } else {
    clip_active = false;
  }
  Current_Backend().Clip_Changed(clip_active ? &clip : nullptr);
  return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
  if (!rect) return FALSE;
  *rect = clip_active ? clip : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = pointer;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  POINT target = Clamp(POINT{x, y});
  // The backend moves its pointer first; then the point goes through the same path as user input,
  // posting WM_MOUSEMOVE if it changed.
  Current_Backend().Cursor_Moved(target);
  Input_Pointer_Move(target);
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  Window* w = Find_Window(window);
  if (!w || !point) return FALSE;
  point->x += w->client_origin.x;
  point->y += w->client_origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  Window* w = Find_Window(window);
  if (!w || !point) return FALSE;
  point->x -= w->client_origin.x;
  point->y -= w->client_origin.y;
  return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // Only system cursors are loaded, with a null instance and an integer id; each id known here
  // maps to one of the five cursor kinds, and anything else gives null.
  if (instance || !IS_INTRESOURCE(name)) return nullptr;
  switch (reinterpret_cast<uintptr_t>(name)) {
    case 32512: return Cursor_Handle(kArrow);
    case 32513: return Cursor_Handle(kIbeam);
    case 32514: return Cursor_Handle(kWait);
    case 32515: return Cursor_Handle(kCross);
    case 32646: return Cursor_Handle(kSizeAll);
    default: return nullptr;
  }
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = current_cursor;
  // The backend hears only of a real change, and is given the current visibility with it.
  if (cursor != previous) {
    current_cursor = cursor;
    Current_Backend().Cursor_Changed(cursor, cursor_count >= 0);
  }
  return previous;
}

HCURSOR GetCursor() { return current_cursor; }

int ShowCursor(BOOL show) {
  bool was = cursor_count >= 0;
  cursor_count += show ? 1 : -1;
  // The backend is told only when the count crosses between -1 and 0. From 0: hide gives -1
  // (told), hide gives -2, show gives -1, and show gives 0 (told).
  if (was != (cursor_count >= 0)) Current_Backend().Cursor_Changed(current_cursor, cursor_count >= 0);
  return cursor_count;
}
