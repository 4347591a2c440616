// The SDL backend: real windows on the desktop.
//
// Every top-level window is one SDL window the size of its client area (the
// desktop draws the frame); child windows are drawn into their top-level
// window when it is shown. Pointer and key events become the layer's input,
// the desktop's focus its activation, file drops WM_DROPFILES. Message boxes
// and dialogs are the layer's own windows.
//
// Waiting: on an X display the backend waits on the display connection and on
// its own wake-up pipe, never in SDL's wait, whose wake-up from another
// thread sends an X event to a window that the user-interface thread may be
// destroying at that moment (an X error that ends the program).
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#ifdef BRANTHOLME_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend_x11.h"
#include "platform/input_internal.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/win_shell.h"
#include "platform/window_internal.h"

namespace platform {
namespace detail {
namespace {

// Key under which each SDL window stores the handle of the layer window it belongs to; Handle_Of
// reads it back.
constexpr const char* kHandleKey = "brantholme-hwnd";

// Relies on runs of consecutive scancodes matching runs of consecutive Key values: SDL_SCANCODE_C
// is A plus 2 and becomes Key::A plus 2. Any scancode not covered gives Key::None, which Handle
// drops.
Key Key_Of(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
  }
  // SDL orders the digit row 1 to 9 and then 0, so SDL_SCANCODE_0 lands nine past Key::Digit1.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) {
    return static_cast<Key>(static_cast<int>(Key::Digit1) + (sc - SDL_SCANCODE_1));
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
    return static_cast<Key>(static_cast<int>(Key::F1) + (sc - SDL_SCANCODE_F1));
  }
  // Keypad 0 comes after keypad 9 in SDL's order, so it is mapped on its own in the switch below.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
    return static_cast<Key>(static_cast<int>(Key::Keypad1) + (sc - SDL_SCANCODE_KP_1));
  }
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return Key::Escape;
    case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
    case SDL_SCANCODE_TAB: return Key::Tab;
    case SDL_SCANCODE_RETURN: return Key::Enter;
    case SDL_SCANCODE_SPACE: return Key::Space;
    case SDL_SCANCODE_MINUS: return Key::Minus;
    case SDL_SCANCODE_EQUALS: return Key::Equals;
    case SDL_SCANCODE_LEFTBRACKET: return Key::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return Key::RightBracket;
    case SDL_SCANCODE_BACKSLASH: return Key::Backslash;
    case SDL_SCANCODE_SEMICOLON: return Key::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return Key::Apostrophe;
    case SDL_SCANCODE_GRAVE: return Key::Grave;
    case SDL_SCANCODE_COMMA: return Key::Comma;
    case SDL_SCANCODE_PERIOD: return Key::Period;
    case SDL_SCANCODE_SLASH: return Key::Slash;
    case SDL_SCANCODE_CAPSLOCK: return Key::CapsLock;
    case SDL_SCANCODE_NUMLOCKCLEAR: return Key::NumLock;
    case SDL_SCANCODE_SCROLLLOCK: return Key::ScrollLock;
    case SDL_SCANCODE_PRINTSCREEN: return Key::PrintScreen;
    case SDL_SCANCODE_PAUSE: return Key::Pause;
    case SDL_SCANCODE_INSERT: return Key::Insert;
    case SDL_SCANCODE_DELETE: return Key::Delete;
    case SDL_SCANCODE_HOME: return Key::Home;
    case SDL_SCANCODE_END: return Key::End;
    case SDL_SCANCODE_PAGEUP: return Key::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
    case SDL_SCANCODE_LEFT: return Key::Left;
    case SDL_SCANCODE_RIGHT: return Key::Right;
    case SDL_SCANCODE_UP: return Key::Up;
    case SDL_SCANCODE_DOWN: return Key::Down;
    case SDL_SCANCODE_KP_0: return Key::Keypad0;
    case SDL_SCANCODE_KP_PERIOD: return Key::KeypadPeriod;
    case SDL_SCANCODE_KP_PLUS: return Key::KeypadPlus;
    case SDL_SCANCODE_KP_MINUS: return Key::KeypadMinus;
    case SDL_SCANCODE_KP_MULTIPLY: return Key::KeypadMultiply;
    case SDL_SCANCODE_KP_DIVIDE: return Key::KeypadDivide;
    case SDL_SCANCODE_KP_ENTER: return Key::KeypadEnter;
    case SDL_SCANCODE_LSHIFT: return Key::LeftShift;
    case SDL_SCANCODE_RSHIFT: return Key::RightShift;
    case SDL_SCANCODE_LCTRL: return Key::LeftCtrl;
    case SDL_SCANCODE_RCTRL: return Key::RightCtrl;
    case SDL_SCANCODE_LALT: return Key::LeftAlt;
    case SDL_SCANCODE_RALT: return Key::RightAlt;
    default: return Key::None;
  }
}

// Left, right and middle become 1, 2 and 4; any other button gives 0, and Handle ignores the
// event.
int Button_Of(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

// Null for child windows and for top-level windows whose SDL window could not be created.
SDL_Window* Sdl_Of(const Window& w) { return static_cast<SDL_Window*>(w.backend_data); }

// Follows parents while the window is a child; the depth limit of 64 ends the walk on a parent
// cycle. Gives null when a parent handle no longer resolves.
Window* Top_Of(Window* w) {
  for (int depth = 0; w && (w->style & WS_CHILD) && depth < 64; ++depth) w = Find_Window(w->parent);
  return w;
}

class Sdl_Backend : public Backend {
 public:
  bool Start(std::string* why) {
    // SDL posts no quit event when the last window closes; closing is handled per window through
    // WM_CLOSE in Handle_Window.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Framebuffers go to the display as they are, without a GL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The layer handles the desktop's signals itself (signals.cpp).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Declared outside the block so that the leak-check disabler covers only the subsystem start.
    int started;
    {
#ifdef BRANTHOLME_ADDRESS_SANITIZER
      // The desktop-bus library that the video start opens keeps its
      // buffers until the process ends; the leak checker is told so.
      __lsan::ScopedDisabler not_ours;
#endif
      started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    if (started != 0) {
      *why = SDL_GetError();
      return false;
    }
    // File drops are turned on here; Handle turns them into Drop_Files calls.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // Now() counts milliseconds from this point.
    start_ = SDL_GetTicks64();
    // Without a pipe both ends stay -1: Wake does nothing and Wait_Events uses short SDL waits
    // instead of poll.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // Indexed by the value Cursor_Kind returns, so this order must match it; kinds 0 and 1 both
    // show the arrow.
    static const SDL_SystemCursor kinds[] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_ARROW,
                                             SDL_SYSTEM_CURSOR_IBEAM, SDL_SYSTEM_CURSOR_WAIT,
                                             SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZEALL};
    // A cursor that cannot be created stays null and Cursor_Changed leaves the current cursor in
    // place.
    for (int i = 0; i < 6; ++i) cursors_[i] = SDL_CreateSystemCursor(kinds[i]);
    return true;
  }

  void Stop() {
    // SDL windows are destroyed while SDL is still running; each window's backend_data is cleared
    // so Sdl_Of gives null afterwards.
    for (HWND h : All_Windows()) {
      if (Window* w = Find_Window(h)) Window_Destroyed(*w);
    }
    for (SDL_Cursor*& c : cursors_) {
      if (c) SDL_FreeCursor(c);
      c = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    // Also closes what SDL opened besides video (its desktop bus connection).
    SDL_Quit();
    for (int& fd : wake_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    // The display connection ended with SDL; -1 lets the first window after a later Start set it
    // again.
    display_fd_ = -1;
  }

  // The 64-bit tick difference is cut to 32 bits, so the value wraps after 2^32 ms, about 49.7
  // days.
  uint32_t Now() override { return static_cast<uint32_t>(SDL_GetTicks64() - start_); }

  bool Wait_Events(int timeout_ms) override {
    // Events already queued, or a zero timeout, mean no waiting; the pipe is still drained so the
    // next Wake writes again.
    if (Handle_Queued() || timeout_ms == 0) {
      Take_Wakes();
      return true;
    }
    if (display_fd_ >= 0 && wake_[0] >= 0) {
      // SDL delays the desktop's focus changes a little and reports them
      // with later events: the wait never lasts long enough to hold them.
      constexpr int kFocusDelayMs = 250;
      // The poll result is not checked: readiness and timeout both lead to the drain and handling
      // below.
      pollfd fds[2] = {{display_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // A timeout of 1000 ms or of -1 both wait at most 250 ms; the caller's loop calls again if
      // it needs more.
      poll(fds, 2, timeout_ms < 0 ? kFocusDelayMs : std::min(timeout_ms, kFocusDelayMs));
    } else {
      // No display connection to wait on yet (no window): short waits in SDL,
      // with the wake-up pipe looked at between them.
      SDL_WaitEventTimeout(nullptr, timeout_ms < 0 ? 10 : std::min(timeout_ms, 10));
    }
    // Drained before handling, so a Wake that arrives while events are being handled writes a
    // fresh byte for the next wait.
    Take_Wakes();
    Handle_Queued();
    return true;
  }

  void Wake() override {
    // Only one byte is written between drains: the exchange turns later calls into no-ops until
    // Take_Wakes clears the flag. The pipe is non-blocking, so the write cannot block.
    if (wake_[1] < 0 || wake_pending_.exchange(true)) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wake_[1], &byte, 1);
  }

  void Window_Created(Window& w) override {
    // Child windows get no SDL window; they are drawn into their top-level window by Blit.
    if (w.style & WS_CHILD) return;
    // Created hidden; Window_Shown maps it. Only windows with a thick frame can be resized from
    // the desktop.
    Uint32 flags = SDL_WINDOW_HIDDEN | ((w.style & WS_THICKFRAME) ? SDL_WINDOW_RESIZABLE : 0);
    // Sizes are kept at least 1 so a client area of zero still gets a window.
    SDL_Window* s = SDL_CreateWindow(w.text.c_str(), w.client_origin.x, w.client_origin.y,
                                     std::max(w.client_width, 1), std::max(w.client_height, 1), flags);
    if (!s) {
      std::fprintf(stderr, "brantholme: cannot create a window: %s\n", SDL_GetError());
      return;
    }
    // Lets events that carry an SDL window ID find the layer window through Handle_Of.
    SDL_SetWindowData(s, kHandleKey, w.handle);
    w.backend_data = s;
    // The first window that yields a descriptor sets it; later windows leave it unchanged.
    if (display_fd_ < 0) display_fd_ = x11::Connection(s);
  }

  void Window_Destroyed(Window& w) override {
    if (SDL_Window* s = Sdl_Of(w)) SDL_DestroyWindow(s);
    w.backend_data = nullptr;
  }

  void Window_Shown(Window& w, bool visible, bool activate) override {
    SDL_Window* s = Sdl_Of(w);
    // A child has no SDL window: showing or hiding it redraws its top-level window, where Blit
    // draws only visible children.
    if (!s) {
      Window* top = Top_Of(&w);
      if (top && top != &w) Window_Present(*top);
      return;
    }
    if (visible) {
      // Both markings are applied before SDL_ShowWindow, while the window is still unmapped.
      if (Top_Modal() == w.handle) x11::Mark_Modal(s);
      if (!activate) x11::Map_Without_Focus(s);
      SDL_ShowWindow(s);
      // The framebuffer is drawn right after the window is mapped.
      Window_Present(w);
    } else {
      SDL_HideWindow(s);
    }
  }

  void Window_Text_Changed(Window& w) override {
    if (SDL_Window* s = Sdl_Of(w)) SDL_SetWindowTitle(s, w.text.c_str());
  }

  void Window_Resized(Window& w) override {
    SDL_Window* s = Sdl_Of(w);
    if (!s) return;
    // Position and size both follow the client area, since the desktop draws the frame.
    SDL_SetWindowPosition(s, w.client_origin.x, w.client_origin.y);
    SDL_SetWindowSize(s, std::max(w.client_width, 1), std::max(w.client_height, 1));
  }

  // Shows the framebuffer of the window's top-level window, with its visible
  // children drawn over it.
  void Window_Present(Window& target) override {
    Window* top = Top_Of(&target);
    // Hidden top-level windows are not drawn; their children are drawn next time the top-level
    // window is presented.
    if (!top || !top->visible) return;
    SDL_Window* s = Sdl_Of(*top);
    if (!s) return;
    SDL_Surface* screen = SDL_GetWindowSurface(s);
    if (!screen) return;
    Blit(*top, *top, screen);
    SDL_UpdateWindowSurface(s);
  }

  void Raise(Window& w) override {
    // Set while the desktop's own focus change runs SetActiveWindow, so raises asked for during
    // that call do not reach SDL.
    if (from_desktop_) return;
    if (SDL_Window* s = Sdl_Of(w)) SDL_RaiseWindow(s);
  }

  void Cursor_Changed(HCURSOR cursor, bool shown) override {
    int kind = Cursor_Kind(cursor);
    // A kind whose cursor is null keeps the current cursor; visibility is still applied.
    if (cursors_[kind]) SDL_SetCursor(cursors_[kind]);
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
  }

  void Cursor_Moved(POINT screen) override { SDL_WarpMouseGlobal(screen.x, screen.y); }

  void Clip_Changed(const RECT* clip) override {
    for (HWND h : All_Windows()) {
      Window* w = Find_Window(h);
      SDL_Window* s = w ? Sdl_Of(*w) : nullptr;
      if (!s) continue;
      // The clip is in screen coordinates and confines the pointer only to a window whose client
      // area holds it whole. With an origin of (100,50), the clip (110,60)-(210,160) becomes
      // {10,10,100,100}.
      if (clip && clip->left >= w->client_origin.x && clip->top >= w->client_origin.y &&
          clip->right <= w->client_origin.x + w->client_width &&
          clip->bottom <= w->client_origin.y + w->client_height) {
        SDL_Rect r{clip->left - w->client_origin.x, clip->top - w->client_origin.y, clip->right - clip->left,
                   clip->bottom - clip->top};
        SDL_SetWindowMouseRect(s, &r);
      } else {
        // Every other window, and every window when the clip is null, has its confinement removed.
        SDL_SetWindowMouseRect(s, nullptr);
      }
    }
  }

  void Capture_Changed(bool captured) override { SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE); }

  int Screen_Width() override { return Display_Bounds().w; }
  int Screen_Height() override { return Display_Bounds().h; }

 private:
  SDL_Rect Display_Bounds() {
    // Only display 0 is asked; when SDL fails the size is 1920 by 1080.
    SDL_Rect r{0, 0, 1920, 1080};
    if (SDL_GetDisplayBounds(0, &r) != 0) r = SDL_Rect{0, 0, 1920, 1080};
    return r;
  }

  void Blit(const Window& top, const Window& w, SDL_Surface* screen) {
    if (w.surface.pixels && w.client_width > 0 && w.client_height > 0) {
      // Wraps the layer's pixels in place as 32-bit RGB888 rows of width*4 bytes; the surface is
      // freed right after the blit.
      SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(w.surface.pixels, w.client_width, w.client_height, 32,
                                                            w.client_width * 4, SDL_PIXELFORMAT_RGB888);
      if (src) {
        // Offsets are relative to the top-level window's client origin, the origin of the SDL
        // surface.
        SDL_Rect at{w.client_origin.x - top.client_origin.x, w.client_origin.y - top.client_origin.y,
                    w.client_width, w.client_height};
        SDL_BlitSurface(src, nullptr, screen, &at);
        SDL_FreeSurface(src);
      }
    }
    // Each visible child is drawn after its parent, so children cover it; recursion reaches
    // grandchildren, scanning all windows at each level.
    for (HWND h : All_Windows()) {
      Window* c = Find_Window(h);
      if (c && c->parent == w.handle && (c->style & WS_CHILD) && c->visible) Blit(top, *c, screen);
    }
  }

  static HWND Handle_Of(Uint32 window_id) {
    SDL_Window* s = SDL_GetWindowFromID(window_id);
    // IDs of windows without stored data, or of windows already gone, give null.
    return s ? static_cast<HWND>(SDL_GetWindowData(s, kHandleKey)) : nullptr;
  }

  static POINT Screen_Point(HWND h, int x, int y) {
    Window* w = Find_Window(h);
    // An unknown window leaves the point as it is.
    return w ? POINT{w->client_origin.x + x, w->client_origin.y + y} : POINT{x, y};
  }

  // Handles every event SDL has queued; whether there was one.
  bool Handle_Queued() {
    SDL_Event e;
    bool any = false;
    while (SDL_PollEvent(&e)) {
      Handle(e);
      any = true;
    }
    return any;
  }

  void Take_Wakes() {
    if (wake_[0] < 0) return;
    // Cleared before the drain, so a Wake after this point writes a new byte instead of finding
    // the flag still set. The read loop ends on EAGAIN, since the read end is non-blocking.
    wake_pending_ = false;
    char bytes[64];
    while (read(wake_[0], bytes, sizeof bytes) > 0) {
    }
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_WINDOWEVENT: Handle_Window(e.window); break;
      case SDL_MOUSEMOTION: {
        HWND h = Handle_Of(e.motion.windowID);
        // SDL reports client coordinates; the layer takes screen ones.
        if (h) Input_Pointer_Move(Screen_Point(h, e.motion.x, e.motion.y));
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        HWND h = Handle_Of(e.button.windowID);
        int button = Button_Of(e.button.button);
        if (!button) break;
        // A release over a window that has closed since the press (a
        // dialog's button that ends it) still ends the press.
        if (!h && e.type == SDL_MOUSEBUTTONDOWN) break;
        if (h) Input_Pointer_Move(Screen_Point(h, e.button.x, e.button.y));
        Input_Button(button, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: {
        // A flipped wheel direction is undone: one notch up gives WHEEL_DELTA, and -WHEEL_DELTA
        // when flipped.
        int notches = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        Input_Wheel(notches * WHEEL_DELTA);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        Key key = Key_Of(e.key.keysym.scancode);
        if (key == Key::None) break;
        // Every key event except the lock key itself sets the lock states from SDL's modifier
        // flags.
        if (key != Key::NumLock) Set_Num_Lock((e.key.keysym.mod & KMOD_NUM) != 0);
        if (key != Key::CapsLock) Set_Caps_Lock((e.key.keysym.mod & KMOD_CAPS) != 0);
        Input_Key(key, e.type == SDL_KEYDOWN);
        break;
      }
      case SDL_DROPBEGIN:
        // Paths are collected from drop begin until drop complete.
        dropped_.clear();
        break;
      case SDL_DROPFILE:
        if (e.drop.file) {
          // SDL hands the path string to the receiver, so it is copied and then freed.
          dropped_.emplace_back(e.drop.file);
          SDL_free(e.drop.file);
        }
        if (e.drop.windowID == 0) Deliver_Drop(0);  // no begin/complete pairs
        break;
      case SDL_DROPCOMPLETE:
        // The collected paths go out together, to the window the drop ended on.
        Deliver_Drop(e.drop.windowID);
        break;
      default:
        break;
    }
  }

  void Deliver_Drop(Uint32 window_id) {
    if (dropped_.empty()) return;
    POINT pointer;
    // The drop point is the pointer position at delivery; with a known window it is made relative
    // to its client area, otherwise Drop_Files_At gets the screen point.
    GetCursorPos(&pointer);
    HWND h = Handle_Of(window_id);
    Window* w = Find_Window(h);
    if (w) {
      Drop_Files(h, POINT{pointer.x - w->client_origin.x, pointer.y - w->client_origin.y}, dropped_);
    } else {
      Drop_Files_At(pointer, dropped_);
    }
    // Emptied so a later drop starts from nothing.
    dropped_.clear();
  }

  void Handle_Window(const SDL_WindowEvent& e) {
    HWND h = Handle_Of(e.windowID);
    Window* w = Find_Window(h);
    if (!w) return;
    switch (e.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // data1 and data2 carry the new client width and height here, and the new position under
        // MOVED.
        Resize_Client(*w, e.data1, e.data2);
        break;
      case SDL_WINDOWEVENT_MOVED:
        Move_Client(*w, e.data1, e.data2);
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        Window_Present(*w);
        break;
      case SDL_WINDOWEVENT_CLOSE:
        // The close request goes through the message queue as WM_CLOSE; the window is not
        // destroyed here.
        PostMessageA(h, WM_CLOSE, 0, 0);
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: {
        from_desktop_ = true;
        SetActiveWindow(h);
        from_desktop_ = false;
        // The desktop gave the focus to a window under a modal window: the
        // modal window comes back on top with the focus.
        Window* active = Find_Window(GetActiveWindow());
        SDL_Window* s = active ? Sdl_Of(*active) : nullptr;
        // Activation ended on a window other than the one the desktop focused, such as a modal
        // one; that window is raised and given the input focus.
        if (active && active->handle != h && s) {
          SDL_RaiseWindow(s);
          SDL_SetWindowInputFocus(s);
        }
        break;
      }
      case SDL_WINDOWEVENT_FOCUS_LOST:
        // Loss of the desktop's focus deactivates the layer window.
        Deactivate(h);
        break;
      default:
        break;
    }
  }

  // Tick count at Start, the zero of Now().
  Uint64 start_ = 0;
  int wake_[2] = {-1, -1};  // the wake-up pipe: read end, write end
  // True from a written byte until Take_Wakes drains it.
  std::atomic<bool> wake_pending_{false};
  // Descriptor of the display connection, -1 until a window supplies one; with it Wait_Events
  // polls instead of waiting in SDL.
  int display_fd_ = -1;
  bool from_desktop_ = false;
  // One per cursor kind, in the order built by Start.
  SDL_Cursor* cursors_[6] = {};
  // Paths from the drop in progress.
  std::vector<std::string> dropped_;
};

// The running SDL backend; null while headless.
Sdl_Backend* sdl = nullptr;
Backend_Kind current_kind = Backend_Kind::Headless;

}  // namespace
}  // namespace detail

bool Platform_Start(Backend_Kind kind) {
  using namespace detail;
  // Asking for the running kind does nothing; any other request first stops the SDL backend if one
  // runs.
  if (kind == current_kind) return true;
  Platform_Stop();
  // Headless needs nothing more: with no backend installed, Current_Backend falls back to the
  // headless one.
  if (kind == Backend_Kind::Headless) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string why;
  auto backend = new Sdl_Backend();
  // With neither display variable set, SDL is not started at all.
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  } else if (!backend->Start(&why)) {
    if (why.empty()) why = "the video system did not start";
  }
  // On failure the backend is deleted and the program stays headless, since Platform_Stop has
  // already run.
  if (!why.empty()) {
    delete backend;
    std::fprintf(stderr, "brantholme: no graphical display could be opened (%s); this program needs one.\n",
                 why.c_str());
    return false;
  }
  sdl = backend;
  // Installed before windows are replayed, so calls made while they are created reach the SDL
  // backend.
  Install_Backend(sdl);
  current_kind = Backend_Kind::Sdl;
  Clear_Close_Request();
  Signals_Start();
  // Windows made before the start get their desktop windows now.
  for (HWND h : All_Windows()) {
    Window* w = Find_Window(h);
    if (!w) continue;
    sdl->Window_Created(*w);
    // Visible windows are shown again without taking the focus.
    if (w->visible) sdl->Window_Shown(*w, true, false);
  }
  return true;
}

void Platform_Stop() {
  using namespace detail;
  // Runs even when headless, so each call leaves no close request.
  Clear_Close_Request();
  if (!sdl) return;
  Signals_Stop();
  // Uninstalled before Stop, so layer calls made during the teardown go to the headless backend.
  Install_Backend(nullptr);
  sdl->Stop();
  delete sdl;
  sdl = nullptr;
  current_kind = Backend_Kind::Headless;
}

// Headless until a Platform_Start with Sdl succeeds, and again after Platform_Stop.
Backend_Kind Platform_Backend() { return detail::current_kind; }

}  // namespace platform
