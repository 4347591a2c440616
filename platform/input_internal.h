// Raw input entry points for the display backends. Private to platform/.
#pragma once

#include <bitset>

#include "platform/keys.h"
#include "platform/win_user.h"

namespace platform::detail {

// The pointer moved to a screen point (confinement applies).
void Input_Pointer_Move(POINT screen);
// Button 1 left, 2 right, 4 middle went down or up at the pointer.
void Input_Button(int button, bool down);
// The wheel turned by delta (120 per notch, positive away from the user).
void Input_Wheel(int delta);
// A physical key went down (again, when held) or up.
void Input_Key(Key key, bool down);

// Whether a pointer button is down (as the devices last said).
bool Buttons_Held();
bool Num_Lock_On();
void Set_Num_Lock(bool on);
void Set_Caps_Lock(bool on);
// Sets the pointer position without messages (a backend's own report).
void Pointer_Set(POINT screen);
void Forget_Input_Window(HWND window);
// 0 for a handle that is no system cursor, else 1 arrow, 2 I-beam, 3 wait,
// 4 cross, 5 size-all.
int Cursor_Kind(HCURSOR cursor);

// The down state of the 256 virtual keys (buttons included).
using Key_State = std::bitset<256>;
// The key state as the devices give it now.
Key_State Key_Snapshot();
// GetAsyncKeyState and GetKeyState report the state that stood when the
// input message being handled was made, so that a quick click reads as a
// press while its press is handled: Keys_Pending starts that (with the state
// before the first queued input), Keys_Handled moves it on as each input
// message is taken (after the last one the devices' state is read again).
void Keys_Pending(const Key_State& before);
void Keys_Handled(const Key_State& keys, bool last);

// Queue side. Input messages carry the key state before and after their event.
void Post_Input(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const Key_State& before,
                const Key_State& after);
// Posts a message that is retrieved before everything already queued.
void Post_Next(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void Forget_Window(HWND window);
int Time_To_Next_Timer();
// Waits up to timeout_ms (-1: no limit) for a posted message; true when one is there.
bool Wait_For_Post(int timeout_ms);
// The headless idle rule's wait: for as long as a Post_Coming is held, until
// something is posted; then up to idle_ms for a post. True when one is there.
bool Wait_For_Post_Or_Idle(int idle_ms);

}  // namespace platform::detail
