/*
 * Sets up, draws and hover-tracks a push or toggle button with up and down faces for the normal
 * and select states. Init takes the caller's images or makes its own faces, then picks the current
 * pair from value. Draw paints the frame (sunken while value is non-zero), lamp and label,
 * re-picks the pair and repaints through Select(0). Select repaints the face only when the pointer
 * crosses the edge and redraws the lamp and label over it. drawn_value keeps the value in force at
 * the last Init or Draw.
 */
#include "tools/button.h"

#include <algorithm>

Button::~Button() {
  delete[] own_up_face;
  delete[] own_down_face;
  delete[] own_up_select_face;
  delete[] own_down_select_face;
}

namespace {

// Frees the previous array before storing the new face so that re-running Init does not leak.
void Remake(Tools& widget, uint32_t** face, const Tools_Color& colour) {
  delete[] *face;
  *face = widget.Make_Face(colour);
}

}  // namespace

void Button::Init(HWND new_window) {
  if (!Init_Begin(new_window, "Buttons::Init")) return;
  Init_Region();
  Init_Font();
  hover = 0;
  drawn_value = value;
  const Face_Plan plan = Plan_Faces(new_window != nullptr);
  // A caller image serves both the up and the down state.
  if (plan.take_caller_normal) current_normal_image = up_face = down_face = normal_image;
  if (plan.take_caller_select) current_select_image = up_select_face = down_select_face = select_image;
  // With TOOLS_KEEP_FACES or TOOLS_NO_FACE, no own faces are made and the face pointers keep
  // whatever they held.
  if (!(flags & (TOOLS_KEEP_FACES | TOOLS_NO_FACE))) {
    if (plan.make_normal) {
      Remake(*this, &own_up_face, color);
      // The down face is each component 40 lower. For example, R 200 becomes 160.
      Remake(*this, &own_down_face,
             Tools_Color{static_cast<int16_t>(color.R - 40), static_cast<int16_t>(color.G - 40),
                         static_cast<int16_t>(color.B - 40), color.A});
    }
    if (!normal_image) {
      up_face = own_up_face;
      down_face = own_down_face;
    }
    if (plan.make_select) {
      Remake(*this, &own_up_select_face, Tools_Color{102, 100, 100, color.A});
      Remake(*this, &own_down_select_face, Tools_Color{190, 60, 60, color.A});
    }
    if (!select_image) {
      up_select_face = own_up_select_face;
      down_select_face = own_down_select_face;
    }
  }
  // value picks the pair: 0 gives the up faces, anything else gives the down faces.
  current_normal_image = value ? down_face : up_face;
  current_select_image = value ? down_select_face : up_select_face;
}

void Button::Label() {
  const Tools_Flags label_flags = value ? (flags | TOOLS_WHITE_LABEL) : (flags & ~TOOLS_WHITE_LABEL);
  // With a lamp, the label starts 8 pixels to the right, clear of the lamp.
  if (flags & BUTTON_LAMP) Text(font, name, label_flags, x + 8, y, width - 8, height, border);
  else Text(font, name, label_flags, x, y, width, height, border);
}

void Button::Lamp() {
  if (!(flags & BUTTON_LAMP)) return;
  // The lamp is centred vertically with height H - u. With border 3, t is 2 and u is 10; when
  // height and H are both 20, bottom is y + 5 and top is y + 15.
  const int c = Border_Width();
  const int t = std::max(c - 1, 1);
  const int u = 2 * c + 4;
  const int H = std::min<int>(height, Tools_Button_Height);
  const int bottom = y + (height + u - H) / 2;
  const int top = y + (H + height - u) / 2;
  Cadre(flags, 1, t, x + 6, x + 14, bottom, top);
  const int x0 = x + 6 + t, x1 = x + 14 - t, y0 = bottom + t, y1 = top - t;
  int code = lamp;
  // Without BUTTON_LAMP_COLOURS, every non-zero code shows yellow. With it, 1 is green, 2 is blue,
  // 3 is yellow, and any other non-zero code, negative ones included, is red.
  if (!(flags & BUTTON_LAMP_COLOURS) && code != 0) code = 3;
  switch (code) {
    case 0: Fill_Grey(x0, x1, y0, y1); break;
    case 1: Fill_Green(x0, x1, y0, y1); break;
    case 2: Fill_Blue(x0, x1, y0, y1); break;
    case 3: Fill_Yellow(x0, x1, y0, y1); break;
    default: Fill_Red(x0, x1, y0, y1); break;
  }
}

void Button::Face(int highlight, const uint32_t* picture) {
  Fill_Select(highlight, picture, flags, Border_Width() + 1, x, x + width, y, y + height);
}

void Button::Draw() {
  Check_State("Button::Draw");
  if (No_Size()) return;
  drawn_value = value;
  if (flags & TOOLS_OUTLINE) {
    Cadre_Outline(x, x + width, y, y + height);
    Label();
    return;
  }
  if (flags & TOOLS_HIDDEN) return;
  // value is passed as the Cadre mode: 0 gives the raised shading, anything else the sunken
  // shading.
  Cadre(flags, value, Border_Width(), x, x + width, y, y + height);
  Lamp();
  Label();
  if (!(flags & TOOLS_NO_FACE)) {
    // The pair is chosen again because value may have changed since Init.
    current_normal_image = value ? down_face : up_face;
    current_select_image = value ? down_select_face : up_select_face;
    hover = 0;
    Select(0);
  }
}

int Button::Select(int mode) {
  Check_State("Button::Select");
  if (No_Size()) return 0;
  const bool on = Hit(Pointer("Buttons::Select"));
  if ((mode & 0xF) == 4) return on ? 1 : 0;
  const bool quiet = flags & (TOOLS_HIDDEN | TOOLS_NO_FACE);
  // An inactive, non-quiet button repaints its normal face on every call.
  if (flags & TOOLS_INACTIVE) {
    if (quiet) return 0;
    Face(0, current_normal_image);
    Label();
    return 0;
  }
  if (on) {
    if (quiet || hover == 1) return 1;
    hover = 1;
    Face(1, current_select_image);
  } else {
    if (quiet || hover == 2) return 0;
    hover = 2;
    Face(0, current_normal_image);
  }
  // The face fill covers the lamp and label area, so both are drawn again on top of it.
  Lamp();
  Label();
  return on ? 1 : 0;
}
