/*
 * Draws and reads a valuator, a cursor sliding along a framed track beside an optional value
 * column, over a linear, log10 or ln scale. Init turns the track length into `count` positions
 * holding the value at each step. Read picks from that table by pointer position, and Offset maps
 * a value back to a pixel offset for Cursor. Draw paints everything, Adjust only what a value
 * change touches, and Select repaints on hover changes and tracks dragging.
 */
#include "tools/valuator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/context.h"

// Built at the first Init and shared by every valuator: 16, 10 and 8 pixels square.
uint32_t* Padlock_Picture[3] = {nullptr, nullptr, nullptr};

namespace {

// Grey levels of the padlocks, rows from the top: ' ' white ground, '#'
// dark shackle and body, 'o' the white keyhole.
const char* const kPadlock16[16] = {
    "                ", "     ######     ", "    ##    ##    ", "   ##      ##   ",
    "   ##      ##   ", "   ##      ##   ", "   ##      ##   ", "  ############  ",
    "  ############  ", "  #####oo#####  ", "  #####oo#####  ", "  ######o#####  ",
    "  ######o#####  ", "  ############  ", "  ############  ", "                ",
};
const char* const kPadlock10[10] = {
    "          ", "   ####   ", "  #    #  ", "  #    #  ", " ######## ",
    " ###oo### ", " ####o### ", " ####o### ", " ######## ", "          ",
};
const char* const kPadlock8[8] = {
    "        ", "  ####  ", "  #  #  ", " ###### ", " ##oo## ", " ###o## ", " ###### ", "        ",
};

uint32_t* Make_Padlock(const char* const* rows, int side) {
  uint32_t* pixels = new uint32_t[static_cast<size_t>(side) * side];
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      // Only '#' differs: it gives level 48, every other character 216, and the level fills all
      // four bytes, alpha included.
      const uint32_t level = std::min<uint32_t>(rows[i][j] == '#' ? 48 : 255, 216);
      pixels[i * side + j] = level << 24 | level << 16 | level << 8 | level;
    }
  }
  return pixels;
}

constexpr COLORREF kLight = RGB(216, 216, 216);
constexpr COLORREF kBody = RGB(110, 110, 110);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kOutline = RGB(64, 64, 230);

void Polyline(int x0, int y0, int x1, int y1, int x2, int y2) {
  Tools_Move(x0, y0);
  Tools_Line(x1, y1, 1);
  Tools_Line(x2, y2, 1);
}

}  // namespace

// Log scales need both ends above zero; with both flags set, log10 wins.
bool Valuator::Log10_Scale() const { return (flags & VALUATOR_LOG10) && minimum > 0 && maximum > 0; }
bool Valuator::Ln_Scale() const {
  return !(flags & VALUATOR_LOG10) && (flags & VALUATOR_LN) && minimum > 0 && maximum > 0;
}

float Valuator::To_Scale(float v) const {
  if (Log10_Scale()) return std::log10(v);
  if (Ln_Scale()) return std::log(v);
  return v;
}

float Valuator::From_Scale(float s) const {
  if (Log10_Scale()) return std::pow(10.0f, s);
  if (Ln_Scale()) return std::exp(s);
  return s;
}

void Valuator::Clamp() {
  // TOOLS_REVERSED swaps the bounds; NaN fails both comparisons and is then set to low.
  const float low = (flags & TOOLS_REVERSED) ? maximum : minimum;
  const float high = (flags & TOOLS_REVERSED) ? minimum : maximum;
  if (value < low) value = low;
  if (value > high) value = high;
  if (std::isnan(value)) value = low;
}

void Valuator::Init(HWND new_window) {
  state |= TOOLS_STATE_INIT;
  if (width < 1 || height < 1 || text_width < 0) return;
  if (!Init_Begin(new_window, "Valuators::Init")) return;
  if (!Padlock_Picture[0]) {
    Padlock_Picture[0] = Make_Padlock(kPadlock16, 16);
    Padlock_Picture[1] = Make_Padlock(kPadlock10, 10);
    Padlock_Picture[2] = Make_Padlock(kPadlock8, 8);
  }
  // The cursor half-length is at least 16; Cursor draws it 2 * cursor - 1 long.
  cursor = std::max<int16_t>(cursor, 16);
  Init_Region();
  Init_Font();
  if (flags & TOOLS_VERTICAL) format = nullptr;
  if (!format) text_width = 0;

  const int b = B();
  // Length less both borders and the cursor, plus 2: horizontal width 200, border 3, cursor 16,
  // text_width 40 gives 124, then kept within 1..4096.
  int n = (flags & TOOLS_VERTICAL) ? height - 2 * b - 2 * cursor + 2 : width - 2 * b - 2 * cursor - text_width + 2;
  if (n < 2) n = 1;
  if (n > 4095) n = 4096;
  count = static_cast<int16_t>(n);
  const float a = To_Scale(minimum), z = To_Scale(maximum);
  // A single position holds the minimum.
  const float d = count > 1 ? (z - a) / static_cast<float>(count - 1) : 0.0f;
  // Log scales space positions evenly in scaled units: log10 over 1..1000 with count 4 gives 1,
  // 10, 100, 1000; the linear table adds d step by step.
  if (Log10_Scale() || Ln_Scale()) {
    for (int i = 0; i < count; ++i) positions[i] = From_Scale(a + static_cast<float>(i) * d);
  } else {
    float v = minimum;
    for (int i = 0; i < count; ++i) {
      positions[i] = v;
      v += d;
    }
  }
  face_width = width;
  face_height = height;
  // Caller pictures become current, and the value is clamped, only for a visible, faced valuator.
  if (!(flags & (TOOLS_HIDDEN | TOOLS_NO_FACE))) {
    if (select_image) current_select_image = select_image;
    if (normal_image) current_normal_image = normal_image;
    Clamp();
  }
}

int Valuator::Offset() const {
  const int b = B();
  const int T = (flags & TOOLS_VERTICAL) ? height - 2 * cursor - 2 * b : width - 2 * cursor - 2 * b - text_width;
  const float a = To_Scale(minimum), z = To_Scale(maximum);
  // A one-value range keeps the cursor at the start.
  if (z == a) return 0;
  const float ratio = (To_Scale(value) - a) / (z - a);
  if (!std::isfinite(ratio)) return 0;
  // Rounded to nearest: value 5 on 0..10 with T = 122 gives offset 61; a non-finite ratio falls
  // back to 0.
  return static_cast<int>(std::trunc(ratio * static_cast<float>(T) + 0.5f));
}

void Valuator::Label() { Text(font, name, flags, x, y, width - text_width, height, border); }

void Valuator::Value_Text() {
  if (!format) return;
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  Text(font, text, 0, x + width - text_width - B() - 1, y, text_width, height, border);
}

void Valuator::Face(int highlight, const uint32_t* picture, int inset) {
  Fill_Select(highlight, picture, flags, inset, x, x + width - text_width, y, y + height);
}

void Valuator::Cursor() {
  Begin_Draw("Valuators::Cursor");
  const int c = format ? B() + 2 : B();
  const int e = 2 * cursor - 1;
  const int offset = Offset();
  const bool locked = flags & VALUATOR_LOCKED;
  if (!(flags & TOOLS_VERTICAL)) {
    const int L = x + c + offset, R = L + e, Y0 = y + c, Y1 = y + height - c;
    Y_Color = locked ? kLight : kBody;
    Tools_Box_Fill(L + 1, Y1 - 1, R, Y0);
    if (locked) {
      const int across = Y1 - Y0;
      // The padlock follows the cross size: over 16 takes the 16-pixel one, 11 to 16 the 10, 9 or
      // 10 the 8, less none; the vertical thresholds below are one lower.
      const int p = across > 16 ? 16 : across >= 11 ? 10 : across >= 9 ? 8 : 0;
      if (p) {
        const uint32_t* picture = Padlock_Picture[p == 16 ? 0 : p == 10 ? 1 : 2];
        // top is the picture's top row and draw_image takes the bottom one: Y0 = 10, Y1 = 40 gives
        // p 16, top 32, bottom 17.
        const int top = (Y0 + Y1) / 2 + p / 2 - 1;
        draw_image(picture, L + cursor - p / 2, top - p + 1, 0, 0, p, p, p, p, 0);
      }
      Y_Color = kOutline;
      Tools_Rect_Line(L + 1, Y1 - 1, R - 1, Y0 + 1);
    } else {
      // An unlocked cursor gets light and black grip lines at its middle and an inner shadow on
      // its lower and right edges.
      Y_Color = kLight;
      Tools_Move(L + cursor, Y0 + 1);
      Tools_Line(L + cursor, Y1, 1);
      Y_Color = kBlack;
      Tools_Move(L + cursor - 1, Y0 + 1);
      Tools_Line(L + cursor - 1, Y1, 1);
      Polyline(L + 2, Y0 + 1, R - 1, Y0 + 1, R - 1, Y1 - 1);
    }
    // Light outer edges on the left and top, black on the bottom and right, give the raised bevel.
    Y_Color = kLight;
    Polyline(L, Y0, L, Y1, R, Y1);
    Y_Color = kBlack;
    Polyline(L + 1, Y0, R, Y0, R, Y1);
  } else {
    const int D = y + c + offset, U = D + e, X0 = x + c, X1 = x + width - c;
    Y_Color = locked ? kLight : kBody;
    Tools_Box_Fill(X0 + 1, U - 1, X1, D);
    if (locked) {
      const int across = X1 - X0;
      const int p = across >= 16 ? 16 : across >= 10 ? 10 : across >= 8 ? 8 : 0;
      if (p) {
        const uint32_t* picture = Padlock_Picture[p == 16 ? 0 : p == 10 ? 1 : 2];
        const int top = D + cursor + p / 2 - 1;
        draw_image(picture, (X0 + X1) / 2 - p / 2, top - p + 1, 0, 0, p, p, p, p, 0);
      }
      Y_Color = kOutline;
      Tools_Rect_Line(X0 + 1, U - 1, X1 - 1, D + 1);
    } else {
      Y_Color = kLight;
      Tools_Move(X0 + 1, D + cursor);
      Tools_Line(X1, D + cursor, 1);
      Y_Color = kBlack;
      Tools_Move(X0 + 1, D + cursor - 1);
      Tools_Line(X1, D + cursor - 1, 1);
      Polyline(X0 + 2, D + 1, X1 - 1, D + 1, X1 - 1, U - 1);
    }
    Y_Color = kLight;
    Polyline(X0, D, X0, U, X1, U);
    Y_Color = kBlack;
    Polyline(X0 + 1, D, X1, D, X1, U);
  }
  End_Draw();
}

void Valuator::Draw() {
  Check_State("Valuator::Draw");
  if (No_Size()) return;
  Clamp();
  if (flags & TOOLS_OUTLINE) {
    Cadre_Outline(x, x + width, y, y + height);
    // Outline and label are drawn even for a hidden valuator, which then stops.
    Label();
  }
  if (flags & TOOLS_HIDDEN) return;
  const int b = B();
  Fill(flags, x, x + width, y, y + height);
  Cadre(1, 1, b, x, x + width, y, y + height);
  if (format) {
    // The value box gets its own frame only with an explicit border.
    if (border != 0) Cadre(0, 1, 1, x + b + 1, x + width - text_width - b - 1, y + b + 1, y + height - b - 1);
    Value_Text();
  }
  Label();
  if (normal_image || select_image || drag == 1) {
    // Clearing hover makes Select repaint face, label and cursor whichever side of the pointer it
    // finds.
    hover = 0;
    Select(drag);
  } else {
    Cursor();
  }
}

void Valuator::Adjust() {
  Check_State("Valuator::Adjust");
  if (No_Size()) return;
  if (flags & TOOLS_OUTLINE) {
    Cadre_Outline(x, x + width, y, y + height);
    Label();
  }
  if (flags & TOOLS_HIDDEN) return;
  Clamp();
  int g = B();
  // Only the value column, frames, face, label and cursor are repainted; g grows by 2 past a
  // framed value box.
  if (format) {
    Fill(0, x + width - text_width - g - 1, x + width - g - 1, y + g + 1, y + height - g - 1);
    Value_Text();
    if (border != 0) {
      Cadre(0, 1, 1, x + g + 1, x + width - text_width - g - 1, y + g + 1, y + height - g - 1);
      g += 2;
    } else {
      Cadre(0, 1, g, x, x + width, y, y + height);
    }
  } else {
    Cadre(1, 1, border, x, x + width, y, y + height);
  }
  Face(hover == 1, current_select_image, g + 1);
  Label();
  if (normal_image || select_image) {
    hover = 0;
    Select(drag);
  } else {
    Cursor();
  }
}

float Valuator::Read() {
  if (No_Size() || (flags & TOOLS_INACTIVE)) return 0;
  // A locked valuator returns its value without reading the pointer.
  if (flags & VALUATOR_LOCKED) return value;
  const POINT p = Pointer("Valuators::Read");
  const int along = (flags & TOOLS_VERTICAL) ? p.y - y : p.x - x;
  // x = 100, border 3, cursor 16, pointer at 130 gives g = 11 and positions[12]; before the track
  // the first position is returned, past it the last.
  const int g = along - cursor - B();
  if (g < 0 || count <= 0) return positions[0];
  return positions[std::min<int>(g + 1, count - 1)];
}

float Valuator::Scroll(int n) {
  Check_State("Valuators::Scroll");
  if (No_Size()) return 0;
  if (flags & (TOOLS_INACTIVE | VALUATOR_LOCKED)) return value;
  Clamp();
  // Without a step, one fiftieth of the scaled range: 0..100 gives 2, so Scroll(3) lowers the
  // value by 6, or raises it under TOOLS_REVERSED.
  const float s = step != 0 ? step : std::fabs(To_Scale(maximum) - To_Scale(minimum)) / 50.0f;
  const float change = static_cast<float>(n) * s;
  const float v = To_Scale(value);
  value = From_Scale((flags & TOOLS_REVERSED) ? v + change : v - change);
  Clamp();
  Adjust();
  return value;
}

int Valuator::Select_Inset() const { return B() + 1 + (format && border != 0 ? 2 : 0); }

int Valuator::Select(int mode) {
  if (state == 0) return 0;
  Check_State("Valuator::Select");
  if (No_Size()) return 0;
  const bool on = Hit(Pointer("Valuators::Select"));
  const int m = mode & 0xF;
  // Mode 4 is a pure hit test with no drawing.
  if (m == 4) return on ? 1 : 0;
  if (m == 0) drag = 0;
  const int f = Select_Inset();
  const bool quiet = flags & (TOOLS_HIDDEN | TOOLS_NO_FACE);
  // An inactive valuator repaints its normal face on every call.
  if (flags & TOOLS_INACTIVE) {
    if (quiet) return 0;
    Face(0, current_normal_image, f);
    Label();
    Cursor();
    return 0;
  }
  if (on || ((flags & TOOLS_DRAG) && drag == 1)) {
    // Under TOOLS_DRAG mode 2 starts a drag, during which the valuator counts as under the pointer
    // and the result is drag; otherwise modes 1 and 2 give 1.
    if ((flags & TOOLS_DRAG) && m == 2) drag = 1;
    const int result = (flags & TOOLS_DRAG) ? drag : (m == 1 || m == 2) ? 1 : 0;
    // hover remembers what is painted, 1 the selected face and 2 the normal one, so each is
    // repainted only on a change.
    if (quiet || hover == 1) return result;
    hover = 1;
    Face(1, current_select_image, f);
    Label();
    Cursor();
    return result;
  }
  if (quiet || hover == 2) return 0;
  hover = 2;
  Face(0, current_normal_image, f);
  Label();
  Cursor();
  return 0;
}
