// Device contexts, the object table, stock objects, mapping, regions and
// palettes.
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "platform/gdi_internal.h"

namespace platform::gdi {

namespace {

// Maps each handle, which is the object's own address, to the shared pointer that owns the object.
// Register inserts, Lookup finds and Forget erases. The function-local static builds the map on
// first use.
std::unordered_map<const void*, std::shared_ptr<Object>>& Table() {
  static std::unordered_map<const void*, std::shared_ptr<Object>> table;
  return table;
}

// Builds a new object for a stock index. Indexes with no stock object give null, so Stock leaves
// that slot empty and tries again on a later call.
std::shared_ptr<Object> Make_Stock(int index) {
  auto solid = [](COLORREF c) {
    auto b = std::make_shared<Brush>();
    b->color = c;
    return std::static_pointer_cast<Object>(b);
  };
  auto pen = [](int style, COLORREF c) {
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->color = c;
    return std::static_pointer_cast<Object>(p);
  };
  switch (index) {
    case WHITE_BRUSH: return solid(RGB(255, 255, 255));
    case LTGRAY_BRUSH: return solid(RGB(192, 192, 192));
    case GRAY_BRUSH: return solid(RGB(128, 128, 128));
    case DKGRAY_BRUSH: return solid(RGB(64, 64, 64));
    case BLACK_BRUSH: return solid(RGB(0, 0, 0));
    // A hollow brush needs no colour; only the flag marks it as drawing nothing.
    case NULL_BRUSH: {
      auto b = std::make_shared<Brush>();
      b->hollow = true;
      return b;
    }
    case WHITE_PEN: return pen(PS_SOLID, RGB(255, 255, 255));
    case BLACK_PEN: return pen(PS_SOLID, RGB(0, 0, 0));
    case NULL_PEN: return pen(PS_NULL, 0);
    case SYSTEM_FONT:
    case SYSTEM_FIXED_FONT:
    case ANSI_FIXED_FONT: return Make_Stock_Font(index);
    case DEFAULT_PALETTE: {
      // The twenty static colours of a palette display.
      static const BYTE rgb[20][3] = {
          {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
          {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
          {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
          {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      auto p = std::make_shared<Palette>();
      for (const auto& c : rgb) p->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
      return p;
    }
    // A one-pixel black bitmap that a memory context holds until a real bitmap is selected.
    // GetStockObject refuses to hand it out.
    case DEFAULT_BITMAP: {
      auto b = std::make_shared<Bitmap>();
      b->width = b->height = 1;
      b->pixels.assign(1, 0);
      return b;
    }
    default: return nullptr;
  }
}

// Rounds half away from zero after making the divisor positive. Examples: 7/2 gives (7+1)/2 = 4,
// -7/2 gives -4, and 5/3 gives (5+1)/3 = 2.
long long Round_Div(long long num, long long den) {
  if (den < 0) num = -num, den = -den;
  return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// Only the viewport extent is adjusted; the window extent keeps what was set, and each extent
// keeps its sign. Example: window 100x100 and viewport 400x200 give 400*100 > 200*100, so cx
// becomes Round_Div(200*100, 100) = 200, making the viewport 200x200. Any zero extent leaves
// everything unchanged.
void Fix_Isotropic(Dc& dc) {
  if (dc.map_mode != MM_ISOTROPIC) return;
  long long wx = std::llabs(dc.window_ext.cx), wy = std::llabs(dc.window_ext.cy);
  long long vx = std::llabs(dc.viewport_ext.cx), vy = std::llabs(dc.viewport_ext.cy);
  if (!wx || !wy || !vx || !vy) return;
  // Keep one unit the same length in both directions: shrink the viewport
  // extent of the direction that would be stretched more.
  if (vx * wy > vy * wx) {
    long long nx = Round_Div(vy * wx, wy);
    dc.viewport_ext.cx = static_cast<LONG>(dc.viewport_ext.cx < 0 ? -nx : nx);
  } else if (vx * wy < vy * wx) {
    long long ny = Round_Div(vx * wy, wx);
    dc.viewport_ext.cy = static_cast<LONG>(dc.viewport_ext.cy < 0 ? -ny : ny);
  }
}

// Every context starts with the stock pen, brush, font and palette. Each handle is stored beside
// its object so SelectObject can return the previous handle. Only memory contexts get a bitmap.
void Reset_State(Dc& dc) {
  dc.pen = Stock(BLACK_PEN);
  dc.pen_handle = Stock_Handle(BLACK_PEN);
  dc.brush = Stock(WHITE_BRUSH);
  dc.brush_handle = Stock_Handle(WHITE_BRUSH);
  dc.font = Stock(SYSTEM_FONT);
  dc.font_handle = Stock_Handle(SYSTEM_FONT);
  dc.palette = Stock(DEFAULT_PALETTE);
  dc.palette_handle = static_cast<HPALETTE>(Stock_Handle(DEFAULT_PALETTE));
  if (dc.memory) {
    dc.bitmap = Stock(DEFAULT_BITMAP);
    dc.bitmap_handle = Stock_Handle(DEFAULT_BITMAP);
  }
}

}  // namespace

// The table takes ownership, so the object lives until Forget. Registering the same object again
// overwrites its own entry.
void* Register(std::shared_ptr<Object> object) {
  void* handle = object.get();
  Table()[handle] = std::move(object);
  return handle;
}

// Gives null for a null or unknown handle, otherwise a shared copy of the table's pointer.
std::shared_ptr<Object> Lookup(const void* handle) {
  if (!handle) return nullptr;
  auto& table = Table();
  auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second;
}

// The returned pointer is owned by the table and stays valid only until the handle is forgotten.
Dc* Dc_Of(HDC dc) {
  auto object = Lookup(dc);
  return object && object->kind == Kind::Dc ? static_cast<Dc*>(object.get()) : nullptr;
}

// Creates each stock object lazily and caches it in a static array by index. It is registered
// once, so its handle resolves through Lookup. The stock flag makes DeleteObject leave it and
// SetPaletteEntries refuse it.
std::shared_ptr<Object> Stock(int index) {
  static std::shared_ptr<Object> stock[DEFAULT_BITMAP + 1];
  if (index < 0 || index > DEFAULT_BITMAP) return nullptr;
  if (!stock[index]) {
    stock[index] = Make_Stock(index);
    if (!stock[index]) return nullptr;
    stock[index]->stock = true;
    Register(stock[index]);
  }
  return stock[index];
}

// The handle is the object's address, the same value Register returns for it.
void* Stock_Handle(int index) {
  auto object = Stock(index);
  return object ? object.get() : nullptr;
}

namespace {

// Mapped coordinates are kept within +-2^29 so that sums and differences of
// two of them still fit an int; nothing drawable lies that far out.
LONG Clamp(long long v) {
  constexpr long long kLimit = 1LL << 29;
  return static_cast<LONG>(std::clamp(v, -kLimit, kLimit));
}

// Maps one coordinate from one space into another; the 64-bit product avoids int overflow.
// Example: v = 10, from_org 0, from_ext 2, to_ext 3, to_org 5 gives Round_Div(30, 2) + 5 = 20. A
// negative extent reverses the direction.
long long Map(long long v, long long from_org, long long from_ext, long long to_ext, long long to_org) {
  return Round_Div((v - from_org) * to_ext, from_ext) + to_org;
}

}  // namespace

// Converts window (logical) coordinates to viewport (device) coordinates, clamped to the range the
// Clamp comment gives.
POINT To_Device(const Dc& dc, int x, int y) {
  return POINT{Clamp(Map(x, dc.window_org.x, dc.window_ext.cx, dc.viewport_ext.cx, dc.viewport_org.x)),
               Clamp(Map(y, dc.window_org.y, dc.window_ext.cy, dc.viewport_ext.cy, dc.viewport_org.y))};
}

// The inverse of To_Device. Because each direction rounds, a round trip can land one unit off.
POINT To_Logical(const Dc& dc, int x, int y) {
  return POINT{Clamp(Map(x, dc.viewport_org.x, dc.viewport_ext.cx, dc.window_ext.cx, dc.window_org.x)),
               Clamp(Map(y, dc.viewport_org.y, dc.viewport_ext.cy, dc.window_ext.cy, dc.window_org.y))};
}

// A memory context draws only into a selected 32-bit bitmap with pixels; anything else gives an
// empty target. The context's clip rectangle is used as is, in target pixels with no mapping. It
// is intersected with the whole target, so it can end up empty.
Target Target_Of(const Dc& dc) {
  Target t;
  if (dc.memory) {
    auto* bitmap = static_cast<Bitmap*>(dc.bitmap.get());
    if (!bitmap || bitmap->bits_per_pixel != 32 || bitmap->pixels.empty()) return t;
    t.pixels = bitmap->pixels.data();
    t.width = t.stride = bitmap->width;
    t.height = bitmap->height;
  } else if (!dc.window || !Window_Target(dc.window, &t)) {
    return Target{};
  }
  t.clip = RECT{0, 0, t.width, t.height};
  if (dc.has_clip) {
    t.clip.left = std::max(t.clip.left, dc.clip.left);
    t.clip.top = std::max(t.clip.top, dc.clip.top);
    t.clip.right = std::min(t.clip.right, dc.clip.right);
    t.clip.bottom = std::min(t.clip.bottom, dc.clip.bottom);
  }
  return t;
}

// Shared by GetDC (gdi_window.cpp) and CreateCompatibleDC.
HDC New_Dc(HWND window, bool memory) {
  auto dc = std::make_shared<Dc>();
  dc->window = window;
  dc->memory = memory;
  // A new context starts from the stock selections, whether it draws to a window or a memory
  // bitmap.
  Reset_State(*dc);
  return static_cast<HDC>(Register(dc));
}

// Drops only the table's reference. An object still selected into a context stays alive through
// that context's shared pointer, but its handle no longer resolves.
void Forget(const void* handle) { Table().erase(handle); }

}  // namespace platform::gdi

using namespace platform::gdi;

// The given context is ignored; the result is always a memory context with no window.
HDC CreateCompatibleDC(HDC) { return New_Dc(nullptr, true); }

// Only memory contexts are deleted here; window contexts give FALSE.
BOOL DeleteDC(HDC handle) {
  Dc* dc = Dc_Of(handle);
  if (!dc || !dc->memory) return FALSE;
  Forget(handle);
  return TRUE;
}

// Only the three modes are accepted; failure returns 0. MM_TEXT resets both extents to 1:1, so
// mapping is just the two origins. Switching to isotropic corrects the viewport at once.
int SetMapMode(HDC handle, int mode) {
  Dc* dc = Dc_Of(handle);
  if (!dc || (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)) return 0;
  int previous = dc->map_mode;
  dc->map_mode = mode;
  if (mode == MM_TEXT) {
    dc->window_ext = SIZE{1, 1};
    dc->viewport_ext = SIZE{1, 1};
  }
  Fix_Isotropic(*dc);
  return previous;
}

int GetMapMode(HDC handle) {
  Dc* dc = Dc_Of(handle);
  return dc ? dc->map_mode : 0;
}

namespace {

// The previous extent is reported even in MM_TEXT, where the call succeeds but changes nothing.
// Zero is refused because Map divides by these extents. Every change reruns the isotropic
// correction.
BOOL Set_Extent(HDC handle, SIZE Dc::*field, int x, int y, SIZE* previous) {
  Dc* dc = Dc_Of(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->*field;
  if (dc->map_mode == MM_TEXT) return TRUE;  // fixed extents: ignored
  if (x == 0 || y == 0) return FALSE;
  dc->*field = SIZE{x, y};
  Fix_Isotropic(*dc);
  return TRUE;
}

}  // namespace

BOOL SetWindowExtEx(HDC handle, int x, int y, SIZE* previous) {
  return Set_Extent(handle, &Dc::window_ext, x, y, previous);
}

BOOL SetViewportExtEx(HDC handle, int x, int y, SIZE* previous) {
  return Set_Extent(handle, &Dc::viewport_ext, x, y, previous);
}

namespace {

// Exchange runs before the context check. For a handle that is no context, its result is discarded
// and the call fails.
BOOL Set_Origin(HDC handle, POINT Dc::*field, int x, int y, POINT* previous) {
  POINT old = Exchange(handle, field, POINT{x, y}, POINT{0, 0});
  if (!Dc_Of(handle)) return FALSE;
  if (previous) *previous = old;
  return TRUE;
}

}  // namespace

BOOL SetWindowOrgEx(HDC handle, int x, int y, POINT* previous) {
  return Set_Origin(handle, &Dc::window_org, x, y, previous);
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, POINT* previous) {
  return Set_Origin(handle, &Dc::viewport_org, x, y, previous);
}

// Converts in place. Null points with a zero count succeed, and a negative count converts nothing
// and returns TRUE.
BOOL LPtoDP(HDC handle, POINT* points, int count) {
  Dc* dc = Dc_Of(handle);
  if (!dc || (!points && count > 0)) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = To_Device(*dc, points[i].x, points[i].y);
  return TRUE;
}

BOOL DPtoLP(HDC handle, POINT* points, int count) {
  Dc* dc = Dc_Of(handle);
  if (!dc || (!points && count > 0)) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = To_Logical(*dc, points[i].x, points[i].y);
  return TRUE;
}

int SetGraphicsMode(HDC handle, int mode) {
  return mode == GM_COMPATIBLE || mode == GM_ADVANCED ? Exchange(handle, &Dc::graphics_mode, mode, 0) : 0;
}

// No transform is ever stored. Only an identity reset in advanced mode reports success, since
// mapping uses no world transform.
BOOL ModifyWorldTransform(HDC handle, const XFORM*, DWORD mode) {
  Dc* dc = Dc_Of(handle);
  return dc && dc->graphics_mode == GM_ADVANCED && mode == MWT_IDENTITY ? TRUE : FALSE;
}

// Reports a fixed 96 dpi, 32-bit display without a palette. The resolution comes from the current
// target, so it is 0 for a memory context without a 32-bit bitmap. Unknown indexes give 0.
int GetDeviceCaps(HDC handle, int index) {
  Dc* dc = Dc_Of(handle);
  if (!dc) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case SIZEPALETTE: return 0;
    case HORZRES:
    case VERTRES: {
      Target t = Target_Of(*dc);
      return index == HORZRES ? t.width : t.height;
    }
    default: return 0;
  }
}

// Only solid and null styles are made, and a width below 1 becomes 1. The top byte of the colour
// is masked off.
HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_NULL) return nullptr;
  auto pen = std::make_shared<Pen>();
  pen->style = style;
  pen->width = width < 1 ? 1 : width;
  pen->color = color & 0xFFFFFFu;
  return static_cast<HPEN>(Register(pen));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto brush = std::make_shared<Brush>();
  brush->color = color & 0xFFFFFFu;
  return static_cast<HBRUSH>(Register(brush));
}

HGDIOBJ GetStockObject(int index) {
  if (index == DEFAULT_BITMAP) return nullptr;  // internal only
  return Stock_Handle(index);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  Dc* dc = Dc_Of(handle);
  if (!dc || !object) return nullptr;
  COLORREF system_color;
  // System-colour brush handles are not table entries. The colour is captured now, so a later
  // change of that system colour reaches this context only when the brush is selected again.
  if (!Lookup(object) && Brush_Handle_Color(static_cast<HBRUSH>(object), &system_color)) {
    // A system-colour brush: a solid brush of the colour it has now.
    auto brush = std::make_shared<Brush>();
    brush->color = system_color;
    HGDIOBJ previous = dc->brush_handle;
    dc->brush = brush;
    dc->brush_handle = object;
    return previous;
  }
  auto found = Lookup(object);
  if (!found) return nullptr;
  HGDIOBJ previous = nullptr;
  switch (found->kind) {
    case Kind::Pen:
      previous = dc->pen_handle, dc->pen = found, dc->pen_handle = object;
      break;
    case Kind::Brush:
      previous = dc->brush_handle, dc->brush = found, dc->brush_handle = object;
      break;
    case Kind::Font:
      previous = dc->font_handle, dc->font = found, dc->font_handle = object;
      break;
    case Kind::Bitmap:
      if (!dc->memory) return nullptr;
      previous = dc->bitmap_handle, dc->bitmap = found, dc->bitmap_handle = object;
      break;
    case Kind::Region:
      // A region becomes the clip, and its type from SelectClipRgn is returned as the handle
      // value.
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(handle, static_cast<HRGN>(object))));
    default: return nullptr;
  }
  return previous;
}

// System-colour brushes report success with nothing to free. Contexts must go through DeleteDC.
// Stock objects report success but stay registered.
BOOL DeleteObject(HGDIOBJ object) {
  auto found = Lookup(object);
  if (!found) {
    COLORREF ignored;
    return Brush_Handle_Color(static_cast<HBRUSH>(object), &ignored) ? TRUE : FALSE;
  }
  if (found->kind == Kind::Dc) return FALSE;
  if (found->stock) return TRUE;
  Forget(object);
  return TRUE;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto region = std::make_shared<Region>();
  // The corners are normalised, e.g. (10, 20, 0, 5) becomes {0, 5, 10, 20}.
  region->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return static_cast<HRGN>(Register(region));
}

// The rectangle is copied, so later deleting the region leaves the clip unchanged. A null region
// removes clipping.
int SelectClipRgn(HDC handle, HRGN region) {
  Dc* dc = Dc_Of(handle);
  if (!dc) return RGN_ERROR;
  if (!region) {
    dc->has_clip = false;
    return SIMPLEREGION;
  }
  auto found = Lookup_As<Region>(region, Kind::Region);
  if (!found) return RGN_ERROR;
  dc->has_clip = true;
  dc->clip = found->rect;
  const RECT& r = dc->clip;
  return r.left >= r.right || r.top >= r.bottom ? NULLREGION : SIMPLEREGION;
}

HPALETTE CreatePalette(const LOGPALETTE* log) {
  if (!log || log->palNumEntries == 0) return nullptr;
  auto palette = std::make_shared<Palette>();
  // Copies palNumEntries entries from the caller's array.
  palette->entries.assign(log->palPalEntry, log->palPalEntry + log->palNumEntries);
  return static_cast<HPALETTE>(Register(palette));
}

// The count is cut at the palette's end: with 20 entries, start 18 and count 5, two are copied.
// Stock palettes are refused. Every context that selected the palette shares the object and sees
// the change.
UINT SetPaletteEntries(HPALETTE handle, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto palette = Lookup_As<Palette>(handle, Kind::Palette);
  if (!palette || palette->stock || !entries || start >= palette->entries.size()) return 0;
  count = std::min<UINT>(count, static_cast<UINT>(palette->entries.size()) - start);
  std::copy(entries, entries + count, palette->entries.begin() + start);
  return count;
}

UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
  auto palette = Lookup_As<Palette>(handle, Kind::Palette);
  if (!palette) return 0;
  // A null buffer asks for the entry count.
  if (!entries) return static_cast<UINT>(palette->entries.size());
  if (start >= palette->entries.size()) return 0;
  count = std::min<UINT>(count, static_cast<UINT>(palette->entries.size()) - start);
  std::copy(palette->entries.begin() + start, palette->entries.begin() + start + count, entries);
  return count;
}

// The third argument is ignored. If either handle is bad, nothing changes and null is returned.
HPALETTE SelectPalette(HDC handle, HPALETTE palette, BOOL) {
  Dc* dc = Dc_Of(handle);
  auto found = Lookup_As<Palette>(palette, Kind::Palette);
  if (!dc || !found) return nullptr;
  HPALETTE previous = dc->palette_handle;
  dc->palette = found;
  dc->palette_handle = palette;
  return previous;
}

// A true-colour target has nothing to realise, so it returns 0 entries, or GDI_ERROR for a handle
// that is no context.
UINT RealizePalette(HDC handle) { return Dc_Of(handle) ? 0 : GDI_ERROR; }
