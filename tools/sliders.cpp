/*
 * Implements the scroll bar. Init bounds the thumb and fills positions with one value per pixel of
 * thumb travel; Track draws both arrows and the bevelled thumb at the current position; Select,
 * Read and Scroll change the position from clicks, pointer and wheel, each followed by Clamp. Init
 * must run before Read or Track, since count, thumb and the default border and step come from it.
 */
#include "tools/sliders.h"

#include <algorithm>
#include <cmath>

#include "tools/context.h"

namespace {

constexpr COLORREF kThumbBody = RGB(110, 110, 110);
constexpr COLORREF kBevelLight = RGB(216, 216, 216);
constexpr COLORREF kBlack = RGB(0, 0, 0);

void Line(int x0, int y0, int x1, int y1) {
  Tools_Move(x0, y0);
  Tools_Line(x1, y1, 1);
}

void Polyline(int x0, int y0, int x1, int y1, int x2, int y2) {
  Tools_Move(x0, y0);
  Tools_Line(x1, y1, 1);
  Tools_Line(x2, y2, 1);
}

}  // namespace

void Sliders::Clamp() {
  const float low = (flags & TOOLS_REVERSED) ? maximum : minimum;
  const float high = (flags & TOOLS_REVERSED) ? minimum : maximum;
  if (position < low) position = low;
  if (position > high) position = high;
}

void Sliders::Init(HWND new_window) {
  if (!Init_Begin(new_window, "Sliders::Init")) return;
  drag = 0;
  thumb = std::max<int16_t>(thumb, 8);
  thumb = static_cast<int16_t>(std::min<int>(thumb, Along() / 2 - Across()));
  if (border <= 0) border = 1;
  if (step == 0) step = 1;
  Init_Region();

  const int b = border == 0 ? 3 : border;
  // n is the thumb's travel: the length less both arrows, both borders and the thumb. Example: 200
  // by 16, border 1, thumb 20 gives 200 - 32 - 2 - 40 = 126.
  const int n = Along() - 2 * Across() - 2 * b - 2 * thumb;
  if (n >= 0 && n < 32766) {
    // Travel pixels plus both ends, at most 4096; n is never negative here, so count - 1 is at
    // least 1. For n = 126, count is 128 and delta is the range over 127.
    count = static_cast<int16_t>(n > 4093 ? 4096 : n + 2);
    const float delta = (maximum - minimum) / static_cast<float>(count - 1);
    float value = minimum;
    for (int i = 0; i < count; ++i) {
      positions[i] = value;
      value += delta;
    }
  } else {
    count = 0;  // no room for a thumb to travel
  }
  Clamp();
  face_width = width;
  face_height = height;
}

void Sliders::Face(int highlight, const uint32_t* picture) {
  Fill_Select(highlight, picture, flags, Inset(), x, x + width, y, y + height);
}

int Sliders::Track_Arrow_Size() const {
  if (arrow_size != 0) return arrow_size;
  // This is shorter than the thickness only on tracks under 2 * (thickness + 16) long.
  return std::min(Across(), Along() / 2 - 16);
}

void Sliders::Track() {
  if (flags & TOOLS_HIDDEN) return;
  const bool vertical = flags & TOOLS_VERTICAL;
  const int a = Track_Arrow_Size();
  Arrow(vertical ? 2 : 0, Inset(), a, x, width, y, height);
  Arrow(vertical ? 3 : 1, Inset(), a, x, width, y, height);
  // No thumb on a track shorter than its two arrows.
  if (Along() < 2 * Across()) return;

  Begin_Draw(nullptr);
  const int b = border == 0 ? 3 : border;
  // A range of one value keeps the thumb at the low end.
  const float span = maximum - minimum;
  const float ratio = span != 0 ? (position - minimum) / span : 0.0f;
  const int travel = Along() - 2 * thumb - 2 * b - 2 * Across();
  // l is the thumb's start: the range fraction times the travel, plus one arrow, rounded to
  // nearest.
  const int l = static_cast<int>(std::trunc(ratio * static_cast<float>(travel) + static_cast<float>(Across()) + 0.5f));
  if (!vertical) {
    const int X = x + b + l, X1 = X + 2 * thumb - 1, Y0 = y + b + 2, Y1 = y + height - b - 2;
    Y_Color = kThumbBody;
    Tools_Box_Fill(X + 1, Y1 - 1, X1, Y0);
    Y_Color = kBevelLight;
    // Light lines on the left and Y1 edges and at the grip line; black on the Y0 and right edges,
    // doubled inside, and beside the grip.
    Polyline(X, Y0, X, Y1, X1 - 1, Y1);
    Line(X + thumb, Y0 + 1, X + thumb, Y1);
    Y_Color = kBlack;
    Polyline(X + 1, Y0, X1, Y0, X1, Y1);
    Polyline(X + 2, Y0 + 1, X1 - 1, Y0 + 1, X1 - 1, Y1 - 1);
    Line(X + thumb - 1, Y0 + 1, X + thumb - 1, Y1 - 1);
  } else {
    const int Y = y + b + l + 1, Y1 = Y + 2 * thumb - 1, X0 = x + b + 2, X1 = x + width - b - 2;
    Y_Color = kThumbBody;
    Tools_Box_Fill(X0 + 1, Y1 - 1, X1, Y);
    Y_Color = kBevelLight;
    Polyline(X0, Y, X0, Y1, X1, Y1);
    Line(X0 + 1, Y + thumb - 1, X1, Y + thumb - 1);
    Y_Color = kBlack;
    Polyline(X0 + 1, Y, X1, Y, X1, Y1);
    Polyline(X0 + 2, Y + 1, X1 - 1, Y + 1, X1 - 1, Y1 - 1);
    Line(X0 + 1, Y + thumb, X1 - 1, Y + thumb);
  }
  End_Draw();
}

void Sliders::Paint(const char* label, bool keep_hover) {
  Check_State(label);
  if (No_Size()) return;
  Clamp();
  if (flags & TOOLS_OUTLINE) Cadre_Outline(x, x + width, y, y + height);
  if (flags & TOOLS_HIDDEN) return;
  if (keep_hover) Face(hover == 1, current_select_image);
  else Fill(flags, x, x + width, y, y + height);
  Cadre(1, 1, border > 1 ? 2 : 1, x, x + width, y, y + height);
  if (!select_image && !normal_image) {
    Track();
  } else {
    // With hover 0, Select repaints the face whichever side the pointer is on, unless the face is
    // hidden; drag, 0 or 1, picks mode 0 or 1.
    hover = 0;
    Select(drag);
  }
}

void Sliders::Draw() { Paint("Sliders::Draw", false); }

void Sliders::Adjust() { Paint("Sliders::Adjust", true); }

int Sliders::Select(int mode) {
  Check_State("Sliders::Select");
  if (No_Size()) return 0;
  const POINT p = Pointer(nullptr);
  const int m = mode & 0xF;
  const bool on = Hit(p);
  if (m == 4) return on ? 1 : 0;
  if (m == 0) drag = 0;
  const bool quiet = flags & (TOOLS_HIDDEN | TOOLS_NO_FACE);

  if (flags & TOOLS_INACTIVE) {
    if (quiet) return 0;
    Face(0, current_normal_image);
    Track();
    return 0;
  }
  // A TOOLS_DRAG slider keeps acting while drag is 1, even with the pointer off the slider.
  if (on || ((flags & TOOLS_DRAG) && drag == 1)) {
    if (m == 2) {
      const int f = (flags & TOOLS_VERTICAL) ? p.y - y : p.x - x;
      const int d = Track_Arrow_Size();
      // One step towards the minimum field at the left (bottom) end and
      // towards the maximum field at the other, which with a reversed range
      // are the upper and the lower bound.
      const float towards_maximum = (flags & TOOLS_REVERSED) ? -step : step;
      // Only clicks within an arrow's length of an end step. Example: step 5, not reversed, a
      // click at the low end lowers position by 5.
      if (f < d) position -= towards_maximum;
      else if (f > Along() - d) position += towards_maximum;
      Clamp();
      if (flags & TOOLS_DRAG) drag = 1;
    }
    // With TOOLS_DRAG the result is the drag state, so mere hovering returns 0.
    const int result = (flags & TOOLS_DRAG) ? drag : (m == 1 || m == 2) ? 1 : 0;
    // Repaints only when hover changes, not on every move.
    if (!quiet && hover != 1) {
      hover = 1;
      Face(1, current_select_image);
      Track();
    }
    return result;
  }
  if (quiet || hover == 2) return 0;
  hover = 2;
  Face(0, current_normal_image);
  Track();
  return 0;
}

float Sliders::Read() {
  if (No_Size() || (flags & TOOLS_INACTIVE)) return 0;
  const POINT p = Pointer(nullptr);
  const int g = (flags & TOOLS_VERTICAL) ? p.y - y : p.x - x;
  // Over the arrows, or without a table, the value stays as it is.
  if (g <= Across() || g >= Along() - Across() || count <= 0) return position;
  const int b = border == 0 ? 3 : border;
  // Puts the pointer at the thumb's middle. Example: border 1, thumb 20, thickness 16, pointer 40
  // pixels in gives k = 40 + 1 - 1 - 20 - 16 = 4.
  const int k = g + 1 - b - thumb - Across();
  if (k <= 0) return positions[0];
  return positions[std::min<int>(k, count - 1)];
}

float Sliders::Scroll(int n) {
  Check_State("Sliders::Scroll");
  if (width < 1 || height < 1) return 0;
  if (flags & TOOLS_INACTIVE) return position;
  const float change = static_cast<float>(n) * step;
  // Without TOOLS_REVERSED a positive n moves towards the minimum.
  position = (flags & TOOLS_REVERSED) ? position + change : position - change;
  Clamp();
  Adjust();
  return position;
}

void Sliders::Deselect() {
  Check_State("Sliders::Deselect");
  if (No_Size()) return;
  drag = 0;
  if (!(flags & (TOOLS_HIDDEN | TOOLS_NO_FACE)) && (hover == 1 || hover == 3)) {
    Face(0, current_normal_image);
    Track();
  }
}

void Sliders::Set_Thumb(float visible, float total) {
  float e;
  if (flags & TOOLS_VERTICAL) {
    // No room: thumb keeps its value.
    if (!(12 + 2 * width < height)) return;
    e = static_cast<float>(height - 2 * (width + border));
  } else {
    if (width - 12 - 2 * height <= 0) return;
    e = static_cast<float>(width - 12 - 2 * height);
  }
  const float a = std::fabs(visible), b = std::fabs(total);
  // thumb is a half-length: a wholly visible total gives half of e, else half the visible share of
  // e, at least 8. Example: e 200, with 100 of 400 visible, gives 25.
  if (a >= b) thumb = static_cast<int16_t>(e / 2);
  else thumb = static_cast<int16_t>(std::max(static_cast<int>(std::trunc(a / b * e * 0.5f)), 8));
}
