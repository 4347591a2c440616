// The rasteriser: rectangles, lines and polygons in device pixels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gdi_internal.h"

namespace platform::gdi {

// Clamps the rectangle to the target's drawable rectangle first, so callers may pass rectangles
// that reach past the framebuffer or have negative corners. An empty or inverted result, or a
// target without pixels, writes nothing. Rows are addressed by stride, not width. Example: clip
// {0,0,100,50} and r {-10,40,20,60} fill x 0..19 on rows 40..49.
void Fill_Device_Rect(const Target& t, RECT r, uint32_t pixel) {
  r.left = std::max(r.left, t.clip.left);
  r.top = std::max(r.top, t.clip.top);
  r.right = std::min(r.right, t.clip.right);
  r.bottom = std::min(r.bottom, t.clip.bottom);
  if (!t.pixels || r.left >= r.right || r.top >= r.bottom) return;
  for (LONG y = r.top; y < r.bottom; ++y) {
    uint32_t* row = t.pixels + static_cast<size_t>(y) * t.stride;
    std::fill(row + r.left, row + r.right, pixel);
  }
}

namespace {

// Checks only the drawable rectangle, not the pixel pointer, so callers test Target::Empty before
// drawing, as LineTo and Polygon do.
inline void Plot(const Target& t, int x, int y, uint32_t pixel) {
  if (x >= t.clip.left && x < t.clip.right && y >= t.clip.top && y < t.clip.bottom)
    t.pixels[static_cast<size_t>(y) * t.stride + x] = pixel;
}

// A pen of width w covers the w x w square around each point of the line.
void Stamp(const Target& t, int x, int y, int width, uint32_t pixel) {
  // Widths of 1 or less, including 0, plot a single pixel.
  if (width <= 1) return Plot(t, x, y, pixel);
  // Even widths lean right and down. Width 4 gives before 1, so the square spans x-1..x+2. Width 3
  // also gives before 1, spanning x-1..x+1, centred on the point.
  int before = (width - 1) / 2;
  Fill_Device_Rect(t, RECT{x - before, y - before, x - before + width, y - before + width}, pixel);
}

// Bresenham from p0 towards p1, leaving out p1. A segment much longer than
// the framebuffer is first cut to a margin around the drawable rectangle, so
// that wild coordinates cost no more than the pixels that can show.
void Device_Line(const Target& t, POINT p0, POINT p1, int width, uint32_t pixel) {
  // The length is the larger axis difference, computed in 64 bits so that differences between
  // extreme LONG coordinates cannot overflow.
  long long len = std::max(std::llabs(static_cast<long long>(p1.x) - p0.x),
                           std::llabs(static_cast<long long>(p1.y) - p0.y));
  long long margin = width + 2;
  // Only very long segments are cut; shorter ones rely on per-pixel clipping in Plot and
  // Fill_Device_Rect. For a 640 x 480 framebuffer the threshold is 4544 pixels.
  if (len > 4LL * (t.width + t.height) + 64) {
    double x0 = p0.x, y0 = p0.y, dx = static_cast<double>(p1.x) - p0.x, dy = static_cast<double>(p1.y) - p0.y;
    double lo = 0, hi = 1;
    // Narrows the parameter range [lo, hi] of p0 + s*(dx, dy) against one side of the clip
    // rectangle grown by the margin. A p of 0 means the segment runs parallel to that side, so it
    // is kept only if it lies inside it. Returns false once the range is empty.
    auto cut = [&](double p, double q) {  // Liang-Barsky: p * s <= q
      if (p == 0) return q >= 0;
      double r = q / p;
      if (p < 0) lo = std::max(lo, r);
      else hi = std::min(hi, r);
      return lo <= hi;
    };
    // The four tests are left, right, top and bottom. Each side is pushed out by width + 2 so that
    // squares stamped by a wide pen just outside the clip still reach into it.
    if (!cut(-dx, x0 - (t.clip.left - margin)) || !cut(dx, (t.clip.right + margin) - x0) ||
        !cut(-dy, y0 - (t.clip.top - margin)) || !cut(dy, (t.clip.bottom + margin) - y0))
      return;
    POINT a{static_cast<LONG>(std::lround(x0 + lo * dx)), static_cast<LONG>(std::lround(y0 + lo * dy))};
    POINT b{static_cast<LONG>(std::lround(x0 + hi * dx)), static_cast<LONG>(std::lround(y0 + hi * dy))};
    // When hi is 1 the real end is kept exactly, so it stays excluded as in the uncut case; only
    // the start moves. A cut that rounds both ends to one pixel draws nothing.
    if (hi < 1) {
      // The end lies outside the margin: draw through the cut point.
      if (a.x == b.x && a.y == b.y) return;
      p0 = a;
      p1 = b;
    } else {
      p0 = a;
    }
  }
  // Integer Bresenham with dy negative and err = dx + dy. A step moves x when 2*err >= dy and y
  // when 2*err <= dx, so diagonal steps move both. Example (0,0)->(3,1): stamps (0,0), (1,0),
  // (2,1), then stops at (3,1) without stamping it.
  long long dx = std::llabs(static_cast<long long>(p1.x) - p0.x);
  long long dy = -std::llabs(static_cast<long long>(p1.y) - p0.y);
  int sx = p0.x < p1.x ? 1 : -1, sy = p0.y < p1.y ? 1 : -1;
  long long err = dx + dy;
  long long x = p0.x, y = p0.y;
  while (x != p1.x || y != p1.y) {
    Stamp(t, static_cast<int>(x), static_cast<int>(y), width, pixel);
    long long e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Treats the selected pen slot as a Pen; no pen selected, or PS_NULL, means no outline is drawn.
const Pen* Drawing_Pen(const Dc& dc) {
  auto* pen = static_cast<const Pen*>(dc.pen.get());
  return pen && pen->style != PS_NULL ? pen : nullptr;
}

}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;

// Only records the new logical position, after handing back the old one when asked.
BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
  Dc* dc = Dc_Of(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->current;
  dc->current = POINT{x, y};
  return TRUE;
}

// Both ends are mapped to device pixels with the context's current mapping. The current position
// moves even when nothing is drawn (no pen, or an empty target), so a chain of LineTo calls
// continues from here.
BOOL LineTo(HDC handle, int x, int y) {
  Dc* dc = Dc_Of(handle);
  if (!dc) return FALSE;
  const Pen* pen = Drawing_Pen(*dc);
  Target t = Target_Of(*dc);
  if (pen && !t.Empty())
    Device_Line(t, To_Device(*dc, dc->current.x, dc->current.y), To_Device(*dc, x, y), pen->width,
                Pixel_Of(pen->color));
  dc->current = POINT{x, y};
  return TRUE;
}

// Takes its brush as a handle, independent of the context's selection. Solid and system-colour
// brushes paint. Any other known brush returns 1 without painting, and an unknown handle returns
// 0.
int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  Dc* dc = Dc_Of(handle);
  COLORREF color;
  if (!dc || !rect) return 0;
  if (!Brush_Handle_Color(brush, &color)) {
    auto found = Lookup_As<Brush>(brush, Kind::Brush);
    return found ? 1 : 0;  // a hollow brush paints nothing
  }
  POINT a = To_Device(*dc, rect->left, rect->top), b = To_Device(*dc, rect->right, rect->bottom);
  // Corners are normalised after mapping because the mapping may flip an axis; the right and
  // bottom edges stay unfilled (half-open).
  RECT device{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  Target t = Target_Of(*dc);
  if (!t.Empty()) Fill_Device_Rect(t, device, Pixel_Of(color));
  return 1;
}

BOOL Polygon(HDC handle, const POINT* points, int count) {
  Dc* dc = Dc_Of(handle);
  // Two points draw only the outline, a line there and back; an empty target succeeds without
  // drawing.
  if (!dc || !points || count < 2) return FALSE;
  Target t = Target_Of(*dc);
  if (t.Empty()) return TRUE;
  std::vector<POINT> device(count);
  for (int i = 0; i < count; ++i) device[i] = To_Device(*dc, points[i].x, points[i].y);

  auto* brush = static_cast<const Brush*>(dc->brush.get());
  if (brush && !brush->hollow && count >= 3) {
    // Alternate fill, sampled at pixel centres.
    LONG top = device[0].y, bottom = device[0].y;
    for (const POINT& p : device) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    // The scan range is clamped to drawable rows; bottom is inclusive here, hence clip.bottom - 1.
    top = std::max(top, t.clip.top);
    bottom = std::min(bottom, t.clip.bottom - 1);
    uint32_t pixel = Pixel_Of(brush->color);
    std::vector<double> xs;
    for (LONG y = top; y <= bottom; ++y) {
      double yc = y + 0.5;
      xs.clear();
      for (int i = 0; i < count; ++i) {
        const POINT& p = device[i];
        const POINT& q = device[(i + 1) % count];
        // An edge counts on a scanline when the row centre lies in [lower y, upper y). Horizontal
        // edges therefore never count, and a shared vertex counts once, keeping crossings in
        // pairs. Example: edge (0,0)-(10,10) at row 4 crosses at yc 4.5, x 4.5.
        if ((p.y <= yc && yc < q.y) || (q.y <= yc && yc < p.y))
          xs.push_back(p.x + (yc - p.y) * (q.x - p.x) / static_cast<double>(q.y - p.y));
      }
      // Sorted crossings are paired in order, inside then outside, which gives the alternate fill
      // rule.
      std::sort(xs.begin(), xs.end());
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        // A pair fills the pixels whose centres x + 0.5 lie in [xs[k], xs[k+1]), and ceil(x - 0.5)
        // finds the first such pixel. Example: crossings 2.3 and 7.5 give from 2 and to 7, filling
        // pixels 2..6.
        double from = std::ceil(xs[k] - 0.5), to = std::ceil(xs[k + 1] - 0.5);
        from = std::max<double>(from, t.clip.left);
        to = std::min<double>(to, t.clip.right);
        if (from < to)
          Fill_Device_Rect(t, RECT{static_cast<LONG>(from), y, static_cast<LONG>(to), y + 1}, pixel);
      }
    }
  }
  // The outline is drawn after the fill so the pen covers the fill's edge. The last edge closes
  // back to the first point.
  if (const Pen* pen = Drawing_Pen(*dc)) {
    for (int i = 0; i < count; ++i)
      Device_Line(t, device[i], device[(i + 1) % count], pen->width, Pixel_Of(pen->color));
  }
  return TRUE;
}

// Returns CLR_INVALID for an unknown context or a point outside the drawable rectangle, which
// includes the clip. The stored 0x00RRGGBB value is turned back into COLORREF byte order.
COLORREF GetPixel(HDC handle, int x, int y) {
  Dc* dc = Dc_Of(handle);
  if (!dc) return CLR_INVALID;
  Target t = Target_Of(*dc);
  POINT p = To_Device(*dc, x, y);
  if (t.Empty() || p.x < t.clip.left || p.x >= t.clip.right || p.y < t.clip.top || p.y >= t.clip.bottom)
    return CLR_INVALID;
  return Colorref_Of(t.pixels[static_cast<size_t>(p.y) * t.stride + p.x]);
}
