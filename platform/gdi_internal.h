// Shared inside the drawing side: the object records behind the handles, the
// device context, and the framebuffer a context draws into.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win_gdi.h"

namespace platform::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Palette, Region, Dc };

// Every handle is the address of one of these, kept alive by the object table
// while the handle is valid and by the contexts that have it selected.
struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  bool hollow = false;
  COLORREF color = 0;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  int width = 0;
  int height = 0;
  int bits_per_pixel = 32;       // 32 (0x00RRGGBB) or 8 (palette indices)
  std::vector<uint32_t> pixels;  // width * height, rows from the top
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct Region : Object {
  Region() : Object(Kind::Region) {}
  RECT rect{0, 0, 0, 0};
};

struct Font;  // gdi_text.cpp

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  HWND window = nullptr;  // window contexts (GetDC)
  bool memory = false;    // memory contexts (CreateCompatibleDC)
  std::shared_ptr<Object> pen, brush, font, bitmap, palette;
  bool has_clip = false;
  RECT clip{0, 0, 0, 0};  // device pixels, half-open
  int map_mode = MM_TEXT;
  POINT window_org{0, 0}, viewport_org{0, 0};
  SIZE window_ext{1, 1}, viewport_ext{1, 1};
  int graphics_mode = GM_COMPATIBLE;
  COLORREF text_color = 0;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  UINT text_align = TA_LEFT | TA_TOP;
  POINT current{0, 0};
  int stretch_mode = BLACKONWHITE;
  // The handles that were selected, returned by the next SelectObject of the
  // same kind (system-colour brushes have no object of their own).
  HGDIOBJ pen_handle = nullptr, brush_handle = nullptr, font_handle = nullptr,
          bitmap_handle = nullptr;
  HPALETTE palette_handle = nullptr;
};

// Object table.
void* Register(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(const void* handle);
template <class T>
std::shared_ptr<T> Lookup_As(const void* handle, Kind kind) {
  auto object = Lookup(handle);
  if (!object || object->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(object);
}
Dc* Dc_Of(HDC dc);
// A new context in its default state: a window context (GetDC) or a memory one.
HDC New_Dc(HWND window, bool memory);
// Drops a handle from the object table.
void Forget(const void* handle);
// Sets one field of a context and gives back the value it had; `fail` for an
// unknown context.
template <class T, class V>
T Exchange(HDC handle, T Dc::*field, V value, T fail) {
  Dc* dc = Dc_Of(handle);
  if (!dc) return fail;
  T previous = dc->*field;
  dc->*field = static_cast<T>(value);
  return previous;
}

// Stock objects by GetStockObject index; DEFAULT_BITMAP is the 1 x 1 bitmap
// of a new memory context.
constexpr int DEFAULT_BITMAP = 21;
std::shared_ptr<Object> Stock(int index);
void* Stock_Handle(int index);
// Stock fonts (gdi_text.cpp): SYSTEM_FONT, SYSTEM_FIXED_FONT, ANSI_FIXED_FONT.
std::shared_ptr<Object> Make_Stock_Font(int index);
// The colour of a brush handle: solid brushes and the system-colour brushes.
// False for hollow or unknown brushes.
bool Brush_Handle_Color(HBRUSH brush, COLORREF* color);

// The framebuffer a context draws into, with the drawable rectangle (the
// framebuffer's bounds intersected with the context's clip).
struct Target {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  RECT clip{0, 0, 0, 0};
  bool Empty() const { return !pixels || clip.left >= clip.right || clip.top >= clip.bottom; }
};
Target Target_Of(const Dc& dc);
// The client framebuffer of a window (gdi_window.cpp); false when there is none.
bool Window_Target(HWND window, Target* target);

// Mapping.
POINT To_Device(const Dc& dc, int x, int y);
POINT To_Logical(const Dc& dc, int x, int y);

// Colours.
inline uint32_t Pixel_Of(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF Colorref_Of(uint32_t p) {
  return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}

// Rasteriser pieces shared with text drawing.
void Fill_Device_Rect(const Target& target, RECT rect, uint32_t pixel);

}  // namespace platform::gdi
