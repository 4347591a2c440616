// Contexts on windows: GetDC / ReleaseDC over the windows' client
// framebuffers, and the hooks through which BeginPaint and the background
// erase reach the drawing side.
#include "platform/gdi_internal.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

namespace platform::gdi {

bool Window_Target(HWND window, Target* target) {
  Surface* surface = Window_Surface(window);
  if (!surface || !surface->pixels) return false;
  target->pixels = surface->pixels;
  target->width = target->stride = surface->width;
  target->height = surface->height;
  return true;
}

bool Brush_Handle_Color(HBRUSH handle, COLORREF* color) {
  int index = System_Brush_Index(handle);
  if (index >= 0) {
    *color = GetSysColor(index);
    return true;
  }
  auto brush = Lookup_As<Brush>(handle, Kind::Brush);
  if (!brush || brush->hollow) return false;
  *color = brush->color;
  return true;
}

namespace {

// Releases a window context without presenting (EndPaint presents itself).
int Release_Window_Dc(HWND window, HDC handle) {
  Dc* dc = Dc_Of(handle);
  if (!dc || dc->memory || dc->window != window) return 0;
  Forget(handle);
  return 1;
}

const bool kHooksInstalled = [] {
  Drawing_Hooks hooks;
  hooks.get_dc = GetDC;
  hooks.release_dc = Release_Window_Dc;
  hooks.brush_color = Brush_Handle_Color;
  Set_Drawing_Hooks(hooks);
  return true;
}();

}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;

HDC GetDC(HWND window) {
  if (window && !platform::Window_Surface(window)) return nullptr;
  return New_Dc(window, false);
}

int ReleaseDC(HWND window, HDC dc) {
  if (!Release_Window_Dc(window, dc)) return 0;
  if (window) platform::Window_Present(window);
  return 1;
}
