// Window classes, windows, their framebuffers and painting.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/input_internal.h"
#include "platform/win_gdi.h"
#include "platform/window_internal.h"

namespace platform {
namespace detail {
namespace {

// A registered window class, copied by value into every window created from it, so later changes
// to the class do not reach existing windows.
struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

// Handles are numbers that are never reused, so a stale handle is detected.
constexpr uintptr_t kFirstHandle = 0x10010;
// Each new handle is the previous one plus this step, so the first windows get 0x10010, 0x10020,
// 0x10030 and so on.
constexpr uintptr_t kHandleStep = 0x10;

// Guards `windows`, `z_order` and `next_handle`. It is not recursive, so no code may call
// Find_Window or All_Windows while holding it.
std::mutex table_mutex;
// Keyed by handle value. Handles only grow, so iterating the map visits windows in creation order.
std::map<uintptr_t, std::unique_ptr<Window>> windows;
std::vector<HWND> z_order;  // top-level windows, topmost first
std::vector<WindowClass> classes;
uintptr_t next_handle = kFirstHandle;
POINT next_default_position{40, 40};
Drawing_Hooks drawing_hooks;

// Class names match without regard to case, so "Button" finds a class registered as "BUTTON". A
// null name finds nothing.
WindowClass* Find_Class(const char* name) {
  if (!name) return nullptr;
  for (auto& c : classes) {
    if (strcasecmp(c.name.c_str(), name) == 0) return &c;
  }
  return nullptr;
}

bool Is_Top_Level(const Window& w) { return (w.style & WS_CHILD) == 0; }

// WS_CAPTION has more than one bit, and a popup or child has a caption only when all of them are
// set.
bool Has_Caption(DWORD style) {
  // Overlapped top-level windows always have a caption.
  if ((style & (WS_POPUP | WS_CHILD)) == 0) return true;
  return (style & WS_CAPTION) == WS_CAPTION;
}

// Size of the frame around the client area on each side, and the caption.
void Non_Client(DWORD style, DWORD ex_style, int* side, int* caption) {
  *caption = 0;
  *side = 0;
  // A child's frame is at most a one-pixel border, with no caption; only top-level windows get a
  // caption and a frame.
  if (style & WS_CHILD) {
    if (style & WS_BORDER) *side += GetSystemMetrics(SM_CXBORDER);
  } else {
    if (Has_Caption(style)) *caption = GetSystemMetrics(SM_CYCAPTION);
    // The first matching kind wins. For an overlapped window with WS_THICKFRAME, side is 4 and
    // caption is 23, so a 640x480 frame leaves a 632x449 client area.
    if (style & WS_THICKFRAME) {
      *side = GetSystemMetrics(SM_CXFRAME);
    } else if (Has_Caption(style) || (style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME)) {
      *side = GetSystemMetrics(SM_CXDLGFRAME);
    } else if (style & WS_BORDER) {
      *side = GetSystemMetrics(SM_CXBORDER);
    }
  }
  // The client edge adds to whatever frame was chosen above, for both children and top-level
  // windows.
  if (ex_style & WS_EX_CLIENTEDGE) *side += 2;
}

// Keeps the overlapping top-left part of the old pixels and zeroes the rest. Going from 100x50 to
// 80x60 copies 80 pixels from each of rows 0..49 and leaves rows 50..59 black. Negative sizes
// become 0.
void Set_Framebuffer(Window& w, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  int keep_w = std::min(width, w.client_width);
  int keep_h = std::min(height, w.client_height);
  for (int y = 0; y < keep_h; ++y) {
    // The source stride is still the old client_width, which is why the width fields are updated
    // only after the copy.
    std::memcpy(&pixels[static_cast<size_t>(y) * width], &w.pixels[static_cast<size_t>(y) * w.client_width],
                static_cast<size_t>(keep_w) * sizeof(uint32_t));
  }
  w.pixels.swap(pixels);
  w.client_width = width;
  w.client_height = height;
  // The surface must be rebuilt after the swap because the pixel buffer moved. An empty
  // framebuffer gets a null pointer.
  w.surface = Surface{width, height, w.pixels.empty() ? nullptr : w.pixels.data()};
}

// Derives client_origin from the frame. A child's frame is in its parent's client coordinates, so
// the parent's client origin, already in screen coordinates, is added. This holds only when the
// parent was placed first.
void Place_Client(Window& w) {
  int side = 0, caption = 0;
  Non_Client(w.style, w.ex_style, &side, &caption);
  w.client_origin = POINT{w.frame.left + side, w.frame.top + side + caption};
  if (w.parent && !Is_Top_Level(w)) {
    Window* p = Find_Window(w.parent);
    if (p) {
      w.client_origin.x += p->client_origin.x;
      w.client_origin.y += p->client_origin.y;
    }
  }
}

// Children keep their place in the parent's client area when it moves.
void Place_Descendants(HWND parent) {
  // Walks the tree top-down, so each child is placed after its parent's client origin has been
  // updated.
  for (HWND h : All_Windows()) {
    Window* c = Find_Window(h);
    if (c && c->parent == parent && (c->style & WS_CHILD)) {
      Place_Client(*c);
      Place_Descendants(h);
    }
  }
}

// WM_MOVE's point: the client origin, in the parent's client coordinates for
// a child window and in screen coordinates otherwise.
POINT Move_Point(const Window& w) {
  // Example: a child whose client origin is at screen (120, 90), inside a parent whose client
  // origin is (100, 60), reports (20, 30).
  POINT at = w.client_origin;
  if (!Is_Top_Level(w)) {
    if (Window* p = Find_Window(w.parent)) {
      at.x -= p->client_origin.x;
      at.y -= p->client_origin.y;
    }
  }
  return at;
}

// Zero-width, zero-height and inverted rectangles all count as empty. Rect_Intersect yields
// inverted rectangles when its inputs are disjoint.
bool Rect_Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// This is a bounding rectangle, not a true union: {0,0,10,10} and {50,50,60,60} give {0,0,60,60}.
RECT Rect_Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT Rect_Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

void Destroy_Tree(HWND handle);

// Edges are exclusive, so rectangles that only touch do not overlap.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Where a top-level window without a place of its own opens: beside the
// program's other top-level windows (those without an owner), to the right of
// one of them or else below one, wholly on the screen and covering none of
// them; when no such place is left, cascaded from the top-left corner.
POINT Free_Place(int width, int height) {
  constexpr int kGap = 16;
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  std::vector<RECT> taken;
  for (HWND h : All_Windows()) {
    Window* w = Find_Window(h);
    // Only live, unowned top-level windows count; a window being destroyed no longer takes space.
    if (w && Is_Top_Level(*w) && !w->parent && !w->destroying) taken.push_back(w->frame);
  }
  std::vector<POINT> candidates{POINT{40, 40}};
  for (const RECT& r : taken) {
    candidates.push_back(POINT{r.right + kGap, r.top});
    candidates.push_back(POINT{r.left, r.bottom + kGap});
  }
  // Candidates are tried top row first, then left to right. The stable sort keeps insertion order
  // for equal points.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const POINT& a, const POINT& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  for (const POINT& p : candidates) {
    const RECT place{p.x, p.y, p.x + width, p.y + height};
    if (place.left < screen.left || place.top < screen.top || place.right > screen.right ||
        place.bottom > screen.bottom)
      continue;
    // The candidate is grown by kGap-1 on each side, so it is rejected when it comes within the
    // gap of a taken frame. A spot exactly kGap to the right of a frame, as the candidates are,
    // still passes.
    const RECT spaced{place.left - kGap + 1, place.top - kGap + 1, place.right + kGap - 1, place.bottom + kGap - 1};
    // Example: on a 1920x1080 screen with one 640x480 window at {40,40,680,520}, (40,40) is
    // rejected, and (696,40) fits and is returned.
    if (std::none_of(taken.begin(), taken.end(), [&](const RECT& r) { return Overlap(spaced, r); })) return p;
  }
  const POINT cascade = next_default_position;
  // The cascade steps by 26 and wraps back: 40, 66, 92 … 274, then 40 again.
  next_default_position.x = 40 + (next_default_position.x + 26 - 40) % 260;
  next_default_position.y = 40 + (next_default_position.y + 26 - 40) % 260;
  return cascade;
}

}  // namespace

Window* Find_Window(HWND handle) {
  // The lock covers only the lookup. The returned pointer stays usable until the window is
  // destroyed, which callers detect by looking the handle up again.
  std::lock_guard<std::mutex> lock(table_mutex);
  auto it = windows.find(reinterpret_cast<uintptr_t>(handle));
  if (it == windows.end()) return nullptr;
  return it->second.get();
}

std::vector<HWND> All_Windows() {
  std::lock_guard<std::mutex> lock(table_mutex);
  std::vector<HWND> out;
  for (auto& [key, w] : windows) out.push_back(w->handle);
  return out;
}

// z_order may hold handles whose windows are gone or hidden; both are filtered out here.
std::vector<HWND> Windows_Top_Down() {
  std::lock_guard<std::mutex> lock(table_mutex);
  std::vector<HWND> out;
  for (HWND h : z_order) {
    auto it = windows.find(reinterpret_cast<uintptr_t>(h));
    if (it != windows.end() && it->second->visible) out.push_back(h);
  }
  return out;
}

void Raise_Window(HWND handle) {
  {
    // The lock is released before Find_Window below, because Find_Window takes the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> lock(table_mutex);
    auto it = std::find(z_order.begin(), z_order.end(), handle);
    if (it == z_order.end()) return;
    z_order.erase(it);
    z_order.insert(z_order.begin(), handle);
  }
  if (Window* w = Find_Window(handle)) Current_Backend().Raise(*w);
}

// Unchanged sizes return early, so no WM_SIZE is sent and nothing is invalidated. Otherwise the
// frame's top-left corner stays put and its right and bottom edges follow the new client size plus
// the non-client parts.
void Resize_Client(Window& w, int width, int height) {
  if (width == w.client_width && height == w.client_height) return;
  int side = 0, caption = 0;
  Non_Client(w.style, w.ex_style, &side, &caption);
  Set_Framebuffer(w, width, height);
  w.frame.right = w.frame.left + width + 2 * side;
  w.frame.bottom = w.frame.top + height + 2 * side + caption;
  Place_Client(w);
  InvalidateRect(w.handle, nullptr, TRUE);
  // WM_SIZE is sent after the framebuffer, frame and client origin are all updated, so the
  // procedure sees consistent values.
  SendMessageA(w.handle, WM_SIZE, 0, MAKELPARAM(width, height));
}

// (x, y) is the target client origin in screen coordinates; the whole frame shifts by the same
// delta. Nothing is sent when the origin is already there.
void Move_Client(Window& w, int x, int y) {
  int dx = x - w.client_origin.x, dy = y - w.client_origin.y;
  if (dx == 0 && dy == 0) return;
  w.frame.left += dx;
  w.frame.right += dx;
  w.frame.top += dy;
  w.frame.bottom += dy;
  Place_Client(w);
  Place_Descendants(w.handle);
  POINT at = Move_Point(w);
  SendMessageA(w.handle, WM_MOVE, 0, MAKELPARAM(at.x, at.y));
}

namespace {

// The `destroying` flag makes re-entry a no-op, for example a DestroyWindow call from a WM_DESTROY
// handler or a child whose parent is already being torn down.
void Destroy_Tree(HWND handle) {
  Window* w = Find_Window(handle);
  if (!w || w->destroying) return;
  w->destroying = true;
  // Children go first (after the parent has seen WM_DESTROY, as the
  // parent's procedure may still use them).
  SendMessageA(handle, WM_DESTROY, 0, 0);
  // A snapshot of the handles is taken, because destroying a child removes entries from the table
  // while the loop runs.
  for (HWND child : All_Windows()) {
    Window* c = Find_Window(child);
    if (c && c->parent == handle) Destroy_Tree(child);
  }
  SendMessageA(handle, WM_NCDESTROY, 0, 0);
  // The handle is looked up again because the procedure ran and may have removed the window from
  // the table.
  w = Find_Window(handle);
  if (!w) return;
  Current_Backend().Window_Destroyed(*w);
  Forget_Window(handle);
  Forget_Input_Window(handle);
  // Holds the erased entry so the Window is freed when this function returns, after the lock is
  // released, rather than inside the locked block.
  std::unique_ptr<Window> gone;
  {
    std::lock_guard<std::mutex> lock(table_mutex);
    auto it = windows.find(reinterpret_cast<uintptr_t>(handle));
    gone = std::move(it->second);
    windows.erase(it);
    z_order.erase(std::remove(z_order.begin(), z_order.end(), handle), z_order.end());
  }
}

}  // namespace
}  // namespace detail

Surface* Window_Surface(HWND window) {
  detail::Window* w = detail::Find_Window(window);
  return w ? &w->surface : nullptr;
}

// The count is raised before the backend is told, so Window_Present_Count includes the present in
// progress.
void Window_Present(HWND window) {
  detail::Window* w = detail::Find_Window(window);
  if (!w) return;
  ++w->present_count;
  detail::Current_Backend().Window_Present(*w);
}

int Window_Present_Count(HWND window) {
  detail::Window* w = detail::Find_Window(window);
  return w ? w->present_count : 0;
}

int System_Brush_Index(HBRUSH brush) {
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  // System-color brushes are the color index plus one, as GetSysColorBrush makes them.
  // COLOR_WINDOW+1 maps back to COLOR_WINDOW; other values give -1.
  return v >= 1 && v <= COLOR_MAX_BRUSH + 1 ? static_cast<int>(v - 1) : -1;
}

void Set_Drawing_Hooks(const Drawing_Hooks& hooks) { detail::drawing_hooks = hooks; }
const Drawing_Hooks& Get_Drawing_Hooks() { return detail::drawing_hooks; }

bool Brush_Color(HBRUSH brush, COLORREF* color) {
  int index = System_Brush_Index(brush);
  if (index >= 0) {
    *color = GetSysColor(index);
    return true;
  }
  // Brushes that are not system colors are resolved only through the drawing side's hook; without
  // it they have no color.
  if (!brush || !detail::drawing_hooks.brush_color) return false;
  return detail::drawing_hooks.brush_color(brush, color);
}

}  // namespace platform

using platform::detail::Find_Window;
using platform::detail::Window;

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  using namespace platform::detail;
  // A missing name or procedure, or a name already registered in any case, fails with 0.
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || Find_Class(wc->lpszClassName)) return 0;
  WindowClass c;
  c.name = wc->lpszClassName;
  c.style = wc->style;
  c.proc = wc->lpfnWndProc;
  c.instance = wc->hInstance;
  c.cursor = wc->hCursor;
  c.background = wc->hbrBackground;
  classes.push_back(c);
  // The returned atom only grows with the number of classes registered, and nothing in this code
  // looks a class up by it.
  return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  using namespace platform::detail;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    // A null name compares as the empty string.
    if (strcasecmp(it->name.c_str(), name ? name : "") == 0) {
      classes.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  using namespace platform::detail;
  WindowClass* c = Find_Class(class_name);
  if (!c) return nullptr;
  // A child needs a live parent. Any given parent, even for a top-level window, must also be live.
  if ((style & WS_CHILD) && !Find_Window(parent)) return nullptr;
  if (parent && !Find_Window(parent)) return nullptr;

  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.class_name = c->name;
  w.proc = c->proc;
  w.class_style = c->style;
  w.background = c->background;
  w.cursor = c->cursor;
  // WS_VISIBLE is stripped so the window starts hidden. ShowWindow at the end then sees a real
  // change and sends WM_SHOWWINDOW.
  w.style = style & ~WS_VISIBLE;
  w.ex_style = ex_style;
  w.parent = parent;
  w.menu = menu;
  w.instance = instance;
  w.text = window_name ? window_name : "";

  bool top = (style & WS_CHILD) == 0;
  // A default width also replaces the given height.
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  if (x == CW_USEDEFAULT) {
    if (top) {
      const POINT place = Free_Place(std::max(width, 0), std::max(height, 0));
      x = place.x;
      y = place.y;
    } else {
      x = y = 0;
    }
  }
  // For a child, x and y are in the parent's client coordinates; Place_Client converts them.
  // Negative sizes give an empty frame.
  w.frame = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  int side = 0, caption = 0;
  Non_Client(w.style, ex_style, &side, &caption);
  int client_w = std::max(0, width - 2 * side);
  int client_h = std::max(0, height - 2 * side - caption);

  HWND handle;
  {
    std::lock_guard<std::mutex> lock(table_mutex);
    handle = reinterpret_cast<HWND>(next_handle);
    next_handle += kHandleStep;
    w.handle = handle;
    windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(owned));
    // Only top-level windows enter the z-order, and a new one goes on top.
    if (top) z_order.insert(z_order.begin(), handle);
  }
  // The window is in the table before any message is sent, so the procedure can already use the
  // handle during WM_NCCREATE and WM_CREATE.
  Window* wp = Find_Window(handle);
  Set_Framebuffer(*wp, client_w, client_h);
  Place_Client(*wp);
  Current_Backend().Window_Created(*wp);

  // The positional fields follow CREATESTRUCTA's declared order, with height before width and y
  // before x.
  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                   window_name, class_name, ex_style};
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  // WM_CREATE is not sent when WM_NCCREATE returns 0. Either refusal destroys the half-made
  // window.
  if (!SendMessageA(handle, WM_NCCREATE, 0, lp) || SendMessageA(handle, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  wp = Find_Window(handle);
  if (!wp) return nullptr;  // destroyed during creation
  // Each send can run code that destroys the window, so the pointer is fetched again before every
  // use.
  SendMessageA(handle, WM_SIZE, 0, MAKELPARAM(wp->client_width, wp->client_height));
  wp = Find_Window(handle);
  if (!wp) return nullptr;
  POINT at = Move_Point(*wp);
  SendMessageA(handle, WM_MOVE, 0, MAKELPARAM(at.x, at.y));
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return Find_Window(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND handle) {
  if (!Find_Window(handle)) return FALSE;
  platform::detail::Destroy_Tree(handle);
  return TRUE;
}

BOOL IsWindow(HWND handle) { return Find_Window(handle) != nullptr; }

BOOL IsWindowVisible(HWND handle) {
  Window* w = Find_Window(handle);
  return w && w->visible;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  int side = 0, caption = 0;
  platform::detail::Non_Client(w->style, w->ex_style, &side, &caption);
  // The new client origin, then the move from the old one to it.
  RECT old_frame = w->frame;
  POINT old_origin = w->client_origin;
  w->frame = RECT{x, y, x + width, y + height};
  platform::detail::Place_Client(*w);
  POINT new_origin = w->client_origin;
  w->frame = old_frame;
  w->client_origin = old_origin;
  platform::detail::Move_Client(*w, new_origin.x, new_origin.y);
  // The same non-client sizes computed before the move turn the requested outer size into the
  // client size.
  platform::detail::Resize_Client(*w, std::max(0, width - 2 * side), std::max(0, height - 2 * side - caption));
  platform::detail::Current_Backend().Window_Resized(*w);
  if (repaint) InvalidateRect(handle, nullptr, TRUE);
  return TRUE;
}

BOOL ShowWindow(HWND handle, int command) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  bool was = w->visible;
  bool show = command != SW_HIDE;
  // Returns the previous visibility. Any command other than SW_HIDE shows the window, and
  // repeating the current state sends nothing.
  if (was == show) return was;
  // WM_SHOWWINDOW is sent before the state flips, so the procedure still sees the old visibility.
  SendMessageA(handle, WM_SHOWWINDOW, show, 0);
  w = Find_Window(handle);
  if (!w) return was;
  w->visible = show;
  if (show) w->style |= WS_VISIBLE; else w->style &= ~WS_VISIBLE;
  // A top-level window shown while a modal window runs opens under it,
  // without the activation.
  const bool top = (w->style & WS_CHILD) == 0;
  const bool under_modal = show && top && platform::detail::Under_Modal(handle);
  const bool activate = show && top && !under_modal && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
  platform::detail::Current_Backend().Window_Shown(*w, show, activate);
  if (show) {
    InvalidateRect(handle, nullptr, TRUE);
    if (activate) SetActiveWindow(handle);
    // The modal window is raised back over the newly shown window, keeping it on top.
    if (under_modal) platform::detail::Raise_Window(platform::detail::Top_Modal());
  }
  return was;
}

BOOL UpdateWindow(HWND handle) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  // Paints at once, past the queue, when something is invalid.
  if (w->visible && w->invalid) SendMessageA(handle, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  return static_cast<BOOL>(SendMessageA(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextA(HWND handle, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // The buffer is emptied first, so callers get an empty string even for a dead handle.
  buffer[0] = '\0';
  if (!Find_Window(handle)) return 0;
  return static_cast<int>(SendMessageA(handle, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND handle) {
  if (!Find_Window(handle)) return 0;
  return static_cast<int>(SendMessageA(handle, WM_GETTEXTLENGTH, 0, 0));
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  Window* w = Find_Window(handle);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->client_width, w->client_height};
  return TRUE;
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  Window* w = Find_Window(handle);
  if (!w || !rect) return FALSE;
  *rect = w->frame;
  // A child's frame is stored relative to its parent's client area. Adding the parent's client
  // origin, itself in screen coordinates, gives the screen rectangle.
  if (w->parent && (w->style & WS_CHILD)) {
    if (Window* p = Find_Window(w->parent)) {
      rect->left += p->client_origin.x;
      rect->right += p->client_origin.x;
      rect->top += p->client_origin.y;
      rect->bottom += p->client_origin.y;
    }
  }
  return TRUE;
}

HWND GetParent(HWND handle) {
  Window* w = Find_Window(handle);
  return w ? w->parent : nullptr;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  // Returns whether the window was disabled before. The style bit is rewritten every time, but
  // WM_ENABLE is sent only on a real change.
  bool was_disabled = !w->enabled;
  w->enabled = enable != 0;
  if (enable) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
  if (was_disabled == !enable) return was_disabled;
  SendMessageA(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND handle) {
  Window* w = Find_Window(handle);
  return w && w->enabled;
}

HWND GetDlgItem(HWND dialog, int id) {
  // The first match in creation order wins when several children share an id.
  for (HWND h : platform::detail::All_Windows()) {
    Window* w = Find_Window(h);
    if (w && w->parent == dialog && (w->style & WS_CHILD) &&
        static_cast<int>(reinterpret_cast<intptr_t>(w->menu)) == id) {
      return h;
    }
  }
  return nullptr;
}

int GetDlgCtrlID(HWND handle) {
  Window* w = Find_Window(handle);
  if (!w || !(w->style & WS_CHILD)) return 0;
  return static_cast<int>(reinterpret_cast<intptr_t>(w->menu));
}

HINSTANCE GetModuleHandleA(LPCSTR) {
  // The address of a static gives one fixed, non-null instance for every module name.
  static char program_instance;
  return reinterpret_cast<HINSTANCE>(&program_instance);
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* w = Find_Window(handle);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      if (cs && cs->lpszName) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_SETTEXT:
      w->text = lparam ? reinterpret_cast<LPCSTR>(lparam) : "";
      platform::detail::Current_Backend().Window_Text_Changed(*w);
      return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(lparam);
      size_t room = static_cast<size_t>(wparam);
      if (!out || room == 0) return 0;
      // Copies at most room-1 characters and always terminates. "Hello" with room 4 gives "Hel"
      // and returns 3.
      size_t n = std::min(w->text.size(), room - 1);
      std::memcpy(out, w->text.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_ERASEBKGND: {
      COLORREF color;
      // Returning 0 when the brush has no color leaves fErase set in BeginPaint, so the procedure
      // knows the background was not erased.
      if (!platform::Brush_Color(w->background, &color)) return 0;
      // BeginPaint sends this before clearing the invalid state, so invalid_rect still names the
      // area to fill. Clipping to the client keeps every row and column inside the framebuffer.
      RECT area = w->invalid ? w->invalid_rect : RECT{0, 0, w->client_width, w->client_height};
      area = platform::detail::Rect_Intersect(area, RECT{0, 0, w->client_width, w->client_height});
      // The pixel layout is 0x00RRGGBB.
      uint32_t pixel = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
      for (LONG y = area.top; y < area.bottom; ++y) {
        uint32_t* row = w->surface.pixels + static_cast<size_t>(y) * w->client_width;
        std::fill(row + area.left, row + area.right, pixel);
      }
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(handle, &ps);
      EndPaint(handle, &ps);
      return 0;
    }
    case WM_SETCURSOR: {
      // The class cursor is set only over the client area (hit-test HTCLIENT); elsewhere FALSE
      // lets other code decide.
      if (LOWORD(lparam) == HTCLIENT && w->cursor) {
        SetCursor(w->cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      return 1;
    default:
      return 0;
  }
}

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  RECT client{0, 0, w->client_width, w->client_height};
  RECT area = rect ? platform::detail::Rect_Intersect(*rect, client) : client;
  // A rectangle wholly outside the client changes nothing but still reports success.
  if (platform::detail::Rect_Empty(area)) return TRUE;
  // Repeated calls grow one bounding rectangle. The erase request stays set until the window is
  // validated or painted.
  w->invalid_rect = w->invalid ? platform::detail::Rect_Union(w->invalid_rect, area) : area;
  w->invalid = true;
  if (erase) w->erase = true;
  // A thread waiting for messages is woken so it can produce WM_PAINT for the new invalid area.
  platform::detail::Wake_Queue();
  return TRUE;
}

BOOL ValidateRect(HWND handle, const RECT* rect) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  // The update region is kept as one rectangle: validating a part that does
  // not cover it leaves it whole.
  if (!rect || (rect->left <= w->invalid_rect.left && rect->top <= w->invalid_rect.top &&
                rect->right >= w->invalid_rect.right && rect->bottom >= w->invalid_rect.bottom)) {
    w->invalid = false;
    w->erase = false;
    w->invalid_rect = RECT{};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND handle, RECT* rect, BOOL) {
  Window* w = Find_Window(handle);
  if (!w) return FALSE;
  if (rect) *rect = w->invalid ? w->invalid_rect : RECT{};
  return w->invalid;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* ps) {
  Window* w = Find_Window(handle);
  if (!w || !ps) return nullptr;
  std::memset(ps, 0, sizeof(*ps));
  // rcPaint is captured before the state is cleared. A window with nothing invalid gets an empty
  // rectangle.
  ps->rcPaint = w->invalid ? w->invalid_rect : RECT{};
  bool erase = w->erase;
  if (erase && w->invalid) {
    // fErase is set when the erase handler returned 0, telling the procedure it must erase the
    // background itself.
    ps->fErase = !SendMessageA(handle, WM_ERASEBKGND, 0, 0);
  }
  // WM_ERASEBKGND ran the procedure, which may have destroyed the window.
  w = Find_Window(handle);
  if (!w) return nullptr;
  w->invalid = false;
  w->erase = false;
  w->invalid_rect = RECT{};
  // Naming GetDC here also links the drawing side's window contexts, which
  // install the hooks.
  const platform::Drawing_Hooks& hooks = platform::Get_Drawing_Hooks();
  ps->hdc = hooks.get_dc ? hooks.get_dc(handle) : GetDC(handle);
  return ps->hdc;
}

BOOL EndPaint(HWND handle, const PAINTSTRUCT* ps) {
  if (!Find_Window(handle)) return FALSE;
  const platform::Drawing_Hooks& hooks = platform::Get_Drawing_Hooks();
  if (ps && ps->hdc && hooks.release_dc) hooks.release_dc(handle, ps->hdc);
  // Every completed paint presents the framebuffer, even when nothing was drawn.
  platform::Window_Present(handle);
  return TRUE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    // Screen size comes from the backend; every other metric below is a fixed value.
    case SM_CXFULLSCREEN: return platform::detail::Current_Backend().Screen_Width();
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN: return platform::detail::Current_Backend().Screen_Height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 20;
    default: return 0;
  }
}

DWORD GetSysColor(int index) {
  // One fixed light scheme.
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER: return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    default: return 0;
  }
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > COLOR_MAX_BRUSH) return nullptr;
  // Indexes are stored plus one so that color index 0 does not become a null brush;
  // System_Brush_Index undoes the shift.
  return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(index + 1));
}

BOOL MessageBeep(UINT) {
  platform::detail::Current_Backend().Beep();
  return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) {
  // Icons are not drawn; any name gives one shared handle.
  static char icon;
  return name ? reinterpret_cast<HICON>(&icon) : nullptr;
}
