// X properties that SDL does not set: the window manager's hints for modal
// dialogs and for windows that open without taking the focus.
#include "platform/backend_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace platform::x11 {
namespace {

struct X_Window {
  Display* display = nullptr;
  Window window = 0;
};

X_Window Of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return X_Window{info.info.x11.display, info.info.x11.window};
}

Atom Atom_Of(Display* display, const char* name) { return XInternAtom(display, name, False); }

void Set_Atoms(const X_Window& x, const char* property, const char* value) {
  Atom atom = Atom_Of(x.display, value);
  XChangeProperty(x.display, x.window, Atom_Of(x.display, property), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atom), 1);
}

}  // namespace

int Connection(SDL_Window* window) {
  X_Window x = Of(window);
  return x.display ? ConnectionNumber(x.display) : -1;
}

void Mark_Modal(SDL_Window* window) {
  X_Window x = Of(window);
  if (!x.display) return;
  // Transient for the root window: for the whole window group, which holds
  // every window of the program (SDL gives them one group).
  XSetTransientForHint(x.display, x.window, DefaultRootWindow(x.display));
  Set_Atoms(x, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
  Set_Atoms(x, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
  XFlush(x.display);
}

void Map_Without_Focus(SDL_Window* window) {
  X_Window x = Of(window);
  if (!x.display) return;
  long never = 0;
  XChangeProperty(x.display, x.window, Atom_Of(x.display, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&never), 1);
  XFlush(x.display);
}

}  // namespace platform::x11
