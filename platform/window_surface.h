// How drawing reaches a window.
//
// Every window owns one 32-bit client framebuffer: width x height pixels,
// 0x00RRGGBB, rows from the top, stride = width. It is resized with the
// client area (contents kept where they fit, new pixels black) and lives until
// the window is destroyed. The drawing side (device contexts) writes into it and
// calls Window_Present when a drawing pass ends; the display backend then shows
// it (headless: nothing to do).
//
// Brushes, pens and device contexts belong to the drawing side. The window side
// needs three things of it, which the drawing side installs through
// Set_Drawing_Hooks when its device-context code is linked in:
//   - a device context on a window's client area (GetDC / ReleaseDC), which
//     BeginPaint / EndPaint hand out;
//   - the colour of a solid brush, to erase with a window class's background.
// System-colour brushes are the handle values 1..COLOR_MAX_BRUSH (the value
// is the colour index plus one, as a window class background may be given);
// GetSysColorBrush returns them, GetSysColor gives their colour, and the
// drawing side must accept them wherever a brush is taken (DeleteObject
// ignores them).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

struct Surface {
  int width;
  int height;
  uint32_t* pixels;  // 0x00RRGGBB, top-down rows, width pixels per row
};

// The client framebuffer of a window, or null for a handle that is not a live
// window. The pointer stays valid until the window is resized or destroyed.
Surface* Window_Surface(HWND window);

// Says that a drawing pass on the window's framebuffer has ended; the display
// backend shows the framebuffer (headless: it only counts presents).
void Window_Present(HWND window);
// Number of Window_Present calls seen for a window (for tests).
int Window_Present_Count(HWND window);

// Colour index of a system-colour brush handle, or -1 for any other handle.
int System_Brush_Index(HBRUSH brush);

struct Drawing_Hooks {
  HDC (*get_dc)(HWND window) = nullptr;               // as GetDC
  int (*release_dc)(HWND window, HDC dc) = nullptr;   // as ReleaseDC
  // Colour (0x00BBGGRR) of a solid brush created by the drawing side.
  bool (*brush_color)(HBRUSH brush, COLORREF* color) = nullptr;
};
void Set_Drawing_Hooks(const Drawing_Hooks& hooks);
const Drawing_Hooks& Get_Drawing_Hooks();

// The colour a brush paints with: system-colour brushes through GetSysColor,
// others through the drawing side's hook. False when unknown (null brush,
// hollow brush, or no hook installed).
bool Brush_Color(HBRUSH brush, COLORREF* color);

}  // namespace platform
