// What the SDL backend asks of the X server directly, where SDL has no call
// for it. Private to platform/. Every function does nothing (or returns -1)
// when the window is not on an X display.
#pragma once

struct SDL_Window;

namespace platform::x11 {

// The file descriptor of the display connection the window lives on, -1
// when the window is not an X window.
int Connection(SDL_Window* window);

// Before the window is first shown: a modal dialog of the program, kept by
// the window manager above every other window of the program (transient for
// the program's window group, of the dialog type, in the modal state).
void Mark_Modal(SDL_Window* window);

// Before the window is first shown: the window manager maps it without
// giving it the focus (a user time of 0).
void Map_Without_Focus(SDL_Window* window);

}  // namespace platform::x11
