// Driving the platform layer without a display (tests).
//
// Headless is the backend in use until Platform_Start picks a display. Its
// clock is virtual: it stands still until advanced, and a message loop with
// nothing to do but wait for a timer moves it to the timer's due time. Input
// is injected as a user would give it; the messages it causes are posted to
// the window that would get them on a real display.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/keys.h"
#include "platform/win_user.h"

namespace platform {

// Virtual milliseconds since start (what GetTickCount and message times give).
uint32_t Headless_Clock();
void Headless_Advance_Clock(uint32_t milliseconds);

// Pointer input: a move to a screen point, a button (1 left, 2 right,
// 4 middle) press or release at the pointer, wheel notches (+1 away from the
// user = +120).
void Headless_Pointer_Move(int x, int y);
void Headless_Button(int button, bool down);
void Headless_Wheel(int notches);
// Keys: press (down) or release; Headless_Tap presses and releases.
void Headless_Key(Key key, bool down);
void Headless_Tap(Key key);
void Headless_Set_Num_Lock(bool on);
void Headless_Set_Caps_Lock(bool on);

// Called by a waiting message loop when nothing is queued and no window needs
// painting, before the clock moves on to the next timer; it may inject input
// or post messages and returns false when it has nothing more to give. Without one (or once it
// returns false) a waiting GetMessageA waits for the posts that threads hold a
// platform::Post_Coming for, however long they take; with none announced, it
// waits a short real time for other threads' posts and then returns as if
// WM_QUIT had been posted, so that a test never hangs.
void Headless_Set_Idle(std::function<bool()> idle);

// Number of MessageBeep calls so far.
int Headless_Beep_Count();
// The cursor last set (0 none, 1 arrow, 2 I-beam, 3 wait, 4 cross,
// 5 size-all).
int Headless_Cursor_Kind();

}  // namespace platform
