/*
 * Delivers file drops to windows as WM_DROPFILES. Drop_Files keeps the names and the drop point in
 * a heap Drop, uses its address as the HDROP handle and posts it to the nearest enabled window
 * that accepts files. DragQueryFileA and DragQueryPoint read that Drop under `drops_mutex`, and
 * DragFinish frees it. Drop_Files_At picks the window from a screen point. Open_Drop_Count reports
 * how many drops are not yet finished.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/win_shell.h"
#include "platform/win_user.h"
#include "platform/window_internal.h"

namespace {

struct Drop {
  std::vector<std::string> names;
  POINT point;
};

std::mutex drops_mutex;
// Owns each drop until DragFinish. The handle is the Drop's own address, so it is unique while the
// drop is alive.
std::unordered_map<HDROP, std::unique_ptr<Drop>> drops;

// Runs `use` on the live drop of a handle; false for an unknown handle.
template <typename Use>
bool With_Drop(HDROP handle, Use use) {
  std::lock_guard<std::mutex> lock(drops_mutex);
  auto it = drops.find(handle);
  if (it == drops.end()) return false;
  use(*it->second);
  return true;
}

bool Contains(const platform::detail::Window& w, POINT screen) {
  return screen.x >= w.client_origin.x && screen.y >= w.client_origin.y &&
         screen.x < w.client_origin.x + w.client_width && screen.y < w.client_origin.y + w.client_height;
}

}  // namespace

UINT DragQueryFileA(HDROP handle, UINT index, LPSTR buffer, UINT size) {
  UINT result = 0;
  With_Drop(handle, [&](const Drop& drop) {
    // Index 0xFFFFFFFF asks for the number of names. A null buffer asks for one name's length
    // without its NUL. An unknown handle or an index that is out of range gives 0.
    if (index == 0xFFFFFFFFu) {
      result = static_cast<UINT>(drop.names.size());
      return;
    }
    if (index >= drop.names.size()) return;
    const std::string& name = drop.names[index];
    if (!buffer) {
      result = static_cast<UINT>(name.size());
      return;
    }
    if (size == 0) return;
    // Copies at most size - 1 bytes and always ends with a NUL. For example, a 10-byte name copied
    // into a size of 5 writes 4 bytes and returns 4.
    size_t n = std::min<size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    result = static_cast<UINT>(n);
  });
  return result;
}

BOOL DragQueryPoint(HDROP handle, POINT* point) {
  if (!point) return FALSE;
  return With_Drop(handle, [&](const Drop& drop) { *point = drop.point; }) ? TRUE : FALSE;
}

void DragFinish(HDROP handle) {
  std::lock_guard<std::mutex> lock(drops_mutex);
  drops.erase(handle);
}

namespace platform {

bool Drop_Files(HWND window, POINT client, const std::vector<std::string>& names) {
  using detail::Find_Window;
  if (names.empty()) return false;
  detail::Window* w = Find_Window(window);
  if (!w) return false;
  POINT screen{client.x + w->client_origin.x, client.y + w->client_origin.y};
  while (w && !(w->ex_style & WS_EX_ACCEPTFILES)) w = (w->style & WS_CHILD) ? Find_Window(w->parent) : nullptr;
  if (!w) return false;
  HWND target = w->handle;
  // The drop is refused when the target or any window above it, up to its top-level window, is
  // disabled.
  for (detail::Window* up = w; up; up = (up->style & WS_CHILD) ? Find_Window(up->parent) : nullptr) {
    if (!up->enabled) return false;
  }
  // Moves the point from the dropped-on window's client area to the target's through screen
  // coordinates. For example, client (5,5) in a child whose client starts at screen (100,50), with
  // a target client at (80,40), gives (25,15).
  auto drop = std::make_unique<Drop>(Drop{names, POINT{screen.x - w->client_origin.x, screen.y - w->client_origin.y}});
  HDROP handle = reinterpret_cast<HDROP>(drop.get());
  {
    std::lock_guard<std::mutex> lock(drops_mutex);
    drops.emplace(handle, std::move(drop));
  }
  // If the post fails, no receiver will call DragFinish, so the drop is freed here.
  if (!PostMessageA(target, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0)) {
    DragFinish(handle);
    return false;
  }
  return true;
}

bool Drop_Files_At(POINT screen, const std::vector<std::string>& names) {
  // Takes the top-level windows from the topmost down. The first visible one holding the point
  // gets the drop, and no lower window is tried even if that one refuses it.
  for (HWND top : detail::Windows_Top_Down()) {
    detail::Window* w = detail::Find_Window(top);
    if (!w || !w->visible || !Contains(*w, screen)) continue;
    // Descend into the visible children that hold the point.
    HWND deepest = top;
    // Repeats until no visible child of the current deepest window holds the point, so children
    // are followed to any depth.
    for (bool found = true; found;) {
      found = false;
      for (HWND h : detail::All_Windows()) {
        detail::Window* c = detail::Find_Window(h);
        if (c && c->parent == deepest && (c->style & WS_CHILD) && c->visible && Contains(*c, screen)) {
          deepest = h;
          found = true;
          break;
        }
      }
    }
    detail::Window* d = detail::Find_Window(deepest);
    return Drop_Files(deepest, POINT{screen.x - d->client_origin.x, screen.y - d->client_origin.y}, names);
  }
  return false;
}

size_t Open_Drop_Count() {
  std::lock_guard<std::mutex> lock(drops_mutex);
  return drops.size();
}

}  // namespace platform
