/*
 * Drives the headless window layer with simulated pointer moves, button presses, wheel turns, key
 * presses and virtual-clock timers, then checks the messages that reach a window procedure. Every
 * test window uses one class whose procedure records timer, key, mouse and user messages into the
 * shared got list. Tests therefore create windows and pump first, clear got, and only then inject
 * input and inspect what arrived. Injected input is queued and reaches the procedure when
 * Pump_Input dispatches the queue, and key state read in between follows what has been handled so
 * far.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/headless.h"
#include "platform/win_user.h"

namespace {

// One message as the procedure saw it, with the queue time from GetMessageTime; the defaulted
// equality lets whole records be compared.
struct Got {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  DWORD time;
  bool operator==(const Got&) const = default;
};

// Shared by all tests in this file and never cleared on its own, so each test clears it after its
// setup pumping to drop creation traffic.
std::vector<Got> got;

// Records only timers, WM_KEYDOWN through WM_SYSCHAR, mouse messages and anything from WM_USER up;
// every message still goes on to DefWindowProcA.
LRESULT Input_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Paints are validated here and not recorded, so a visible window does not keep a paint pending.
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return 0;
  }
  if (message == WM_TIMER || (message >= WM_KEYDOWN && message <= WM_SYSCHAR) ||
      (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message >= WM_USER) {
    got.push_back(Got{window, message, wparam, lparam, GetMessageTime()});
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND Make_Window(int x, int y, int w, int h) {
  // Registration runs once per process; if it fails, registered stays false and the next call
  // tries again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = Input_Proc;
    // This cross is the class cursor that the pointer test later reads back as cursor kind 4.
    wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
    wc.lpszClassName = "Input";
    registered = RegisterClassExA(&wc) != 0;
  }
  // WS_POPUP has no frame or caption, so the client origin is (x, y); the pointer tests'
  // client-coordinate arithmetic relies on this.
  return CreateWindowExA(0, "Input", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

// Drains the queue without blocking; TranslateMessage is what turns key-downs into the WM_CHAR and
// WM_SYSCHAR messages the key tests expect.
void Pump_Input() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

TEST(Timers, OnePerPeriodOfVirtualTimeAndResettingReplaces) {
  HWND w = Make_Window(0, 0, 10, 10);
  Pump_Input();
  got.clear();
  // Times are measured from the headless clock, so each WM_TIMER lands on a multiple of the 33 ms
  // period: 33, 66, 99.
  uint32_t start = platform::Headless_Clock();
  EXPECT_EQ(SetTimer(w, 1, 33, nullptr), 1u);
  MSG msg;
  std::vector<DWORD> times;
  for (int i = 0; i < 3; ++i) {
    // With nothing else queued, the wait ends at the timer's next expiry, and msg.time carries
    // that virtual instant.
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 1u);
    times.push_back(msg.time - start);
  }
  EXPECT_EQ(times, (std::vector<DWORD>{33, 66, 99}));

  // Late by several periods: one message, not a burst.
  platform::Headless_Advance_Clock(200);
  // 200 ms spans six 33 ms periods, yet exactly one WM_TIMER is expected: a late timer does not
  // catch up.
  Pump_Input();
  EXPECT_EQ(got.size(), 1u);

  // Setting it again replaces the period; killing it stops it.
  SetTimer(w, 1, 50, nullptr);
  // Read after SetTimer, so the 50 ms counts from the reset and not from the old schedule.
  uint32_t before = platform::Headless_Clock();
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.time - before, 50u);
  EXPECT_TRUE(KillTimer(w, 1));
  // A second kill of the same id fails because the timer is gone.
  EXPECT_FALSE(KillTimer(w, 1));
  platform::Headless_Advance_Clock(1000);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // A destroyed window's timers go with it.
  SetTimer(w, 2, 10, nullptr);
  // Timer 2 was never killed; destroying the window must drop it so nothing fires 100 ms later.
  DestroyWindow(w);
  platform::Headless_Advance_Clock(100);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(Pointer, MovesGoToTheWindowUnderThePointerOrTheCapture) {
  HWND a = Make_Window(100, 100, 50, 50);
  HWND b = Make_Window(300, 100, 50, 50);
  Pump_Input();
  got.clear();
  // Client coordinates are screen minus the window origin: (110,120) over a at (100,100) gives
  // (10,20).
  platform::Headless_Pointer_Move(110, 120);
  // Over no window nothing is posted, hence two recorded moves from three.
  platform::Headless_Pointer_Move(400, 400);  // over no window
  platform::Headless_Pointer_Move(310, 105);
  Pump_Input();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].window, a);
  EXPECT_EQ(got[0].lparam, MAKELPARAM(10, 20));
  EXPECT_EQ(got[1].window, b);
  EXPECT_EQ(platform::Headless_Cursor_Kind(), 4);  // the class cursor, a cross

  // Pressed in a, captured: moves outside still go to a, with client
  // coordinates outside its area (negative ones too).
  got.clear();
  // First of the five expected messages: this move, the button down, two captured moves and the
  // button up.
  platform::Headless_Pointer_Move(120, 120);
  platform::Headless_Button(1, true);
  // Capture is taken after the press is queued but before it is dispatched, so the following moves
  // are routed to a.
  SetCapture(a);
  platform::Headless_Pointer_Move(310, 105);
  platform::Headless_Pointer_Move(90, 80);
  platform::Headless_Button(1, false);
  Pump_Input();
  ASSERT_EQ(got.size(), 5u);
  for (const Got& g : got) EXPECT_EQ(g.window, a);
  EXPECT_EQ(got[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(got[1].wparam, static_cast<WPARAM>(MK_LBUTTON));
  // (310,105) relative to a's origin (100,100) is (210,5), though the point lies over b.
  EXPECT_EQ(got[2].lparam, MAKELPARAM(210, 5));
  // (90,80) minus (100,100) is (-10,-20); GET_X_LPARAM and GET_Y_LPARAM sign-extend the 16-bit
  // halves, where LOWORD and HIWORD would not.
  EXPECT_EQ(GET_X_LPARAM(got[3].lparam), -10);
  EXPECT_EQ(GET_Y_LPARAM(got[3].lparam), -20);
  EXPECT_EQ(got[4].message, static_cast<UINT>(WM_LBUTTONUP));
  // wParam is 0 because no button is still down at the release.
  EXPECT_EQ(got[4].wparam, 0u);

  // Letting the button go does not release capture; it lasts until ReleaseCapture.
  EXPECT_EQ(GetCapture(), a);
  ReleaseCapture();
  got.clear();
  // (320,110) is inside b at (300,100), so with capture gone the move goes to b.
  platform::Headless_Pointer_Move(320, 110);
  Pump_Input();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].window, b);

  POINT p{5, 6};
  // (5,6) in b maps to screen (305,106); converting that into a's client space gives (205,6).
  ClientToScreen(b, &p);
  EXPECT_EQ(p.x, 305);
  EXPECT_EQ(p.y, 106);
  ScreenToClient(a, &p);
  EXPECT_EQ(p.x, 205);
  EXPECT_EQ(p.y, 6);
}

TEST(Pointer, ClipCursorClampsMovesUntilReleased) {
  HWND w = Make_Window(0, 0, 200, 200);
  Pump_Input();
  RECT clip{50, 60, 70, 80};
  // Left and top are inclusive, right and bottom exclusive, so the pointer may range over x 50..69
  // and y 60..79.
  ClipCursor(&clip);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 50);  // pulled inside at once
  EXPECT_EQ(p.y, 60);
  got.clear();
  // Expected to clamp to (69,60): x to the last column inside, y down to the top edge.
  platform::Headless_Pointer_Move(150, 10);
  platform::Headless_Pointer_Move(65, 75);
  Pump_Input();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].lparam, MAKELPARAM(69, 60));  // right and bottom edges are outside
  EXPECT_EQ(got[1].lparam, MAKELPARAM(65, 75));
  // SetCursorPos is clamped too: (0,199) becomes (50,79).
  SetCursorPos(0, 199);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 79);
  // A null rectangle removes the clip, so the same request is no longer clamped.
  ClipCursor(nullptr);
  SetCursorPos(0, 199);
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 199);
  DestroyWindow(w);
}

TEST(Pointer, WheelGivesMultiplesOf120WithScreenPosition) {
  // Wheel lParam carries screen coordinates: with the window at (10,20), the pointer at (30,40) is
  // reported as (30,40) and not as client (20,20).
  HWND w = Make_Window(10, 20, 100, 100);
  Pump_Input();
  platform::Headless_Pointer_Move(30, 40);
  Pump_Input();
  got.clear();
  // One notch is 120, so -2 notches give -240 in the high word of wParam.
  platform::Headless_Wheel(1);
  platform::Headless_Wheel(-2);
  Pump_Input();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].wparam), 120);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[1].wparam), -240);
  EXPECT_EQ(got[1].lparam, MAKELPARAM(30, 40));
  EXPECT_EQ(got[1].window, w);
}

TEST(Pointer, ButtonStateAndCursors) {
  Make_Window(0, 0, 50, 50);
  platform::Headless_Pointer_Move(5, 5);
  Pump_Input();
  // The async state changes only when the posted press is handled, hence a pump after each button
  // change.
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
  platform::Headless_Button(2, true);
  Pump_Input();
  EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
  platform::Headless_Button(2, false);
  Pump_Input();
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
  // Outside every window a press posts nothing and reads at once.
  platform::Headless_Pointer_Move(500, 500);
  platform::Headless_Button(2, true);
  EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
  platform::Headless_Button(2, false);
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);

  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(wait, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_NE(LoadCursorA(nullptr, IDC_SIZEALL), nullptr);
  SetCursor(wait);
  EXPECT_EQ(platform::Headless_Cursor_Kind(), 3);
  // ShowCursor returns the new display counter: hiding from 0 gives -1, and showing again gives 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
}

// Key events: what a press gives after TranslateMessage, as
// (message, wParam, high word of lParam).
struct KeyCase {
  const char* name;
  // Pressed before key in this order and released after it.
  std::vector<platform::Key> held;
  // Set directly, without a key press, so it posts no messages.
  bool num_lock;
  platform::Key key;
  // Entries are message, wParam and lParam's high word; 0x0100 there is the standard extended-key
  // bit and 0x2000 the Alt context bit.
  std::vector<std::array<unsigned, 3>> expected;
};

TEST(Keys, PressesBecomeKeyAndCharacterMessages) {
  using platform::Key;
  // By NumLock, keypad keys give VK_NUMPAD codes and a character when on, and navigation codes
  // with no character when off; Alt makes WM_SYSKEYDOWN, with WM_SYSCHAR only for keys that make a
  // character.
  const std::vector<KeyCase> cases = {
      {"dedicated Home", {}, true, Key::Home, {{WM_KEYDOWN, VK_HOME, 0x0147}}},
      {"keypad 7, NumLock off", {}, false, Key::Keypad7, {{WM_KEYDOWN, VK_HOME, 0x0047}}},
      {"keypad 7, NumLock on", {}, true, Key::Keypad7, {{WM_KEYDOWN, VK_NUMPAD7, 0x0047}, {WM_CHAR, '7', 0x0047}}},
      {"keypad 5, NumLock off", {}, false, Key::Keypad5, {{WM_KEYDOWN, VK_CLEAR, 0x004C}}},
      {"Alt+keypad 3", {Key::LeftAlt}, false, Key::Keypad3, {{WM_SYSKEYDOWN, VK_NEXT, 0x2051}}},
      {"keypad /", {}, true, Key::KeypadDivide, {{WM_KEYDOWN, VK_DIVIDE, 0x0135}, {WM_CHAR, '/', 0x0135}}},
      {"Shift+5", {Key::LeftShift}, true, Key::Digit5, {{WM_KEYDOWN, 0x35, 0x0006}, {WM_CHAR, '%', 0x0006}}},
      {"Escape", {}, true, Key::Escape, {{WM_KEYDOWN, 27, 0x0001}, {WM_CHAR, 27, 0x0001}}},
      {"Ctrl+A", {Key::LeftCtrl}, true, Key::A, {{WM_KEYDOWN, 'A', 0x001E}, {WM_CHAR, 1, 0x001E}}},
      {"a", {}, true, Key::A, {{WM_KEYDOWN, 'A', 0x001E}, {WM_CHAR, 'a', 0x001E}}},
      {"Alt+F4", {Key::RightAlt}, true, Key::F4, {{WM_SYSKEYDOWN, VK_F4, 0x203E}}},
      {"Alt+x", {Key::LeftAlt}, true, Key::X, {{WM_SYSKEYDOWN, 'X', 0x202D}, {WM_SYSCHAR, 'x', 0x202D}}},
      {"F1", {}, true, Key::F1, {{WM_KEYDOWN, VK_F1, 0x003B}}},
      {"keypad Enter", {}, true, Key::KeypadEnter, {{WM_KEYDOWN, VK_RETURN, 0x011C}, {WM_CHAR, 13, 0x011C}}},
  };
  HWND w = Make_Window(0, 0, 10, 10);
  Pump_Input();
  // Key messages go to the focus window, so the new window must hold it.
  ASSERT_EQ(GetFocus(), w);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Headless_Set_Num_Lock(c.num_lock);
    for (Key k : c.held) platform::Headless_Key(k, true);
    // The modifiers' own messages are pumped and then discarded, so only the key's messages are
    // compared.
    Pump_Input();
    got.clear();
    platform::Headless_Key(c.key, true);
    Pump_Input();
    std::vector<std::array<unsigned, 3>> actual;
    for (const Got& g : got) {
      // Keeping only the high word drops the repeat count in the low word.
      actual.push_back({g.message, static_cast<unsigned>(g.wparam), static_cast<unsigned>(HIWORD(g.lparam))});
    }
    EXPECT_EQ(actual, c.expected);
    got.clear();
    platform::Headless_Key(c.key, false);
    // The key is released first, so got[0] below is its release and not a modifier's.
    for (Key k : c.held) platform::Headless_Key(k, false);
    Pump_Input();
    // Releases: bit 30 and 31 set.
    ASSERT_FALSE(got.empty());
    // Bit 31 is the transition state and bit 30 the previous key state, both set on a release.
    EXPECT_EQ(got[0].lparam & 0xC0000000, static_cast<LPARAM>(0xC0000000));
  }
}

// A click that is over before its messages are handled (both queued at once)
// reads as a press while its press is handled, and as a release after; keys
// and the characters they make read the modifiers as they stood.
TEST(Keys, StateFollowsTheMessagesAsTheyAreHandled) {
  HWND w = Make_Window(0, 0, 50, 50);
  platform::Headless_Pointer_Move(5, 5);
  Pump_Input();
  std::vector<std::pair<UINT, bool>> seen;  // message, left button down while it is handled
  MSG msg;
  auto handle_all = [&] {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Characters record the character and Shift's queue state; button messages record the live
      // left-button state, both read before translating or dispatching.
      if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP || msg.message == WM_CHAR)
        seen.emplace_back(msg.message == WM_CHAR ? static_cast<UINT>(msg.wParam) : msg.message,
                          msg.message == WM_CHAR ? GetKeyState(VK_SHIFT) < 0 : GetAsyncKeyState(VK_LBUTTON) < 0);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  };
  // Press and release are both queued before anything is handled.
  platform::Headless_Button(1, true);
  platform::Headless_Button(1, false);
  SetFocus(w);
  using platform::Key;
  platform::Headless_Key(Key::LeftShift, true);
  platform::Headless_Tap(Key::A);
  platform::Headless_Key(Key::LeftShift, false);
  platform::Headless_Tap(Key::B);
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);  // nothing handled yet
  handle_all();
  // The button reads down while its press is handled and up at its release; each character reads
  // Shift as it stood at its key press, so 'A' is shifted and 'b' is not.
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, bool>>{
                      {WM_LBUTTONDOWN, true}, {WM_LBUTTONUP, false}, {'A', true}, {'b', false}}));
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

TEST(Keys, StateFollowsPressesAndLockToggles) {
  HWND w = Make_Window(0, 0, 10, 10);
  Pump_Input();
  using platform::Key;
  platform::Headless_Key(Key::RightCtrl, true);
  Pump_Input();
  // VK_CONTROL merges both sides, while VK_RCONTROL and VK_LCONTROL stay separate.
  EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);
  EXPECT_NE(GetAsyncKeyState(VK_RCONTROL) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_LCONTROL), 0);
  platform::Headless_Key(Key::LeftCtrl, true);
  platform::Headless_Key(Key::RightCtrl, false);
  Pump_Input();
  EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);  // the left one still holds it
  platform::Headless_Key(Key::LeftCtrl, false);
  Pump_Input();
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);

  platform::Headless_Set_Num_Lock(false);
  // Bit 0 of GetKeyState is the toggle, flipped by a tap of the lock key.
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
  platform::Headless_Tap(Key::NumLock);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);

  // A held key repeats with bit 30 set.
  Pump_Input();
  got.clear();
  platform::Headless_Key(Key::B, true);
  // A second down without an up counts as a repeat.
  platform::Headless_Key(Key::B, true);
  Pump_Input();
  ASSERT_EQ(got.size(), 4u);  // two key-downs, two characters
  EXPECT_EQ(got[0].lparam & (1 << 30), 0);
  // got[2] is the second key-down, after the first key-down and its character; its bit 30 says the
  // key was already down.
  EXPECT_NE(got[2].lparam & (1 << 30), 0);
  DestroyWindow(w);
}

}  // namespace
