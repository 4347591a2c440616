// Shared state of the window layer: the window table, the message queue's
// hooks into it and the backend interface. Private to platform/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_user.h"
#include "platform/window_surface.h"

namespace platform::detail {

struct Window {
  HWND handle = nullptr;
  std::string class_name;
  WNDPROC proc = nullptr;
  UINT class_style = 0;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  HMENU menu = nullptr;  // a child's control id
  HINSTANCE instance = nullptr;
  // Outer frame in screen coordinates, and the client area inside it.
  RECT frame{};
  POINT client_origin{};  // screen position of client pixel (0, 0)
  int client_width = 0;
  int client_height = 0;
  std::string text;
  std::vector<uint32_t> pixels;
  Surface surface{};
  bool visible = false;
  bool enabled = true;
  bool invalid = false;  // some part of the client needs painting
  RECT invalid_rect{};
  bool erase = false;    // the invalid part must be erased before painting
  bool destroying = false;
  int present_count = 0;
  void* backend_data = nullptr;
};

// The live window of a handle, or null. Only the user-interface thread may
// keep the pointer.
Window* Find_Window(HWND handle);
// Every live window, in creation order (handles).
std::vector<HWND> All_Windows();
// Visible top-level windows from the topmost down.
std::vector<HWND> Windows_Top_Down();
void Raise_Window(HWND handle);

// Resizes a window's client area (keeps the frame's top-left corner), its
// framebuffer, invalidates it and sends WM_SIZE.
void Resize_Client(Window& window, int width, int height);
// Moves a top-level window so that its client origin is at (x, y) screen.
void Move_Client(Window& window, int x, int y);

// The backend behind windows: headless (in memory) or a real display.
class Backend {
 public:
  virtual ~Backend() = default;
  // Milliseconds since the layer started (virtual time for headless).
  virtual uint32_t Now() = 0;
  // Waits until an event may be queued or timeout_ms passed (-1: no limit),
  // queueing what arrived. Headless: returns false when nothing can come.
  virtual bool Wait_Events(int timeout_ms) = 0;
  virtual void Window_Created(Window&) {}
  virtual void Window_Destroyed(Window&) {}
  // A window shows or hides; a shown top-level window takes the focus on the
  // display only when `activate`.
  virtual void Window_Shown(Window&, bool /*visible*/, bool /*activate*/) {}
  virtual void Window_Text_Changed(Window&) {}
  virtual void Window_Resized(Window&) {}
  virtual void Window_Present(Window&) {}
  virtual void Raise(Window&) {}
  virtual void Cursor_Changed(HCURSOR /*cursor*/, bool /*shown*/) {}
  virtual void Cursor_Moved(POINT /*screen*/) {}
  virtual void Clip_Changed(const RECT* /*clip*/) {}
  virtual void Capture_Changed(bool /*captured*/) {}
  virtual void Beep() {}
  // Another thread posted: a backend blocked waiting for its own events
  // must return.
  virtual void Wake() {}
  virtual int Screen_Width() { return 1920; }
  virtual int Screen_Height() { return 1080; }
};

Backend& Current_Backend();
// Installs a backend (null: back to headless).
void Install_Backend(Backend* backend);

// The window of the innermost running modal loop, or null.
HWND Top_Modal();
// Whether `window` is `owner`, or a child or owned window of it, however deep.
bool Owned_By(HWND window, HWND owner);
// Whether a modal window runs that `window` has to stay under.
bool Under_Modal(HWND window);
// The desktop asks the program to close (any thread; see message_queue.cpp).
void Request_Close();
bool Close_Requested();
// Whether a request is still waiting for the program's loop to take it (the
// loop has not read its queue since, nor has the program stopped).
bool Close_Request_Waiting();
void Clear_Close_Request();

// Wakes a thread waiting in GetMessageA (after a post from another thread).
void Wake_Queue();
// The display took the activation away from a top-level window.
void Deactivate(HWND window);

}  // namespace platform::detail
