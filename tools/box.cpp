/*
 * Sets up, draws and hover-tracks a framed panel. Init measures the region and font, builds its
 * own normal and select faces when Plan_Faces asks for them, and points the current images at the
 * caller's images or, failing those, at its own. Draw paints the frame, optional inner frame and
 * caption, then resets hover and calls Select(0) to paint the face. Select compares the pointer
 * with hover so the face is repainted only when the pointer crosses the edge.
 */
#include "tools/box.h"

Box::~Box() {
  delete[] own_normal_face;
  delete[] own_select_face;
}

void Box::Init(HWND new_window) {
  // When Init_Begin reports failure, nothing else is set up.
  if (!Init_Begin(new_window, "Boxs::Init")) return;
  Init_Region();
  Init_Font();
  hover = 0;
  const Face_Plan plan = Plan_Faces(new_window != nullptr);
  if (plan.make_normal) {
    delete[] own_normal_face;
    own_normal_face = Make_Face(color);
  }
  if (plan.make_select) {
    delete[] own_select_face;
    // The select face has a fixed grey-rose colour and keeps only the widget's alpha.
    own_select_face = Make_Face(Tools_Color{102, 100, 100, color.A});
  }
  // A caller image wins. The own face is used only when the caller gave none; otherwise the
  // current image is left as it was.
  if (plan.take_caller_normal) current_normal_image = normal_image;
  else if (!normal_image) current_normal_image = own_normal_face;
  if (plan.take_caller_select) current_select_image = select_image;
  else if (!select_image) current_select_image = own_select_face;
}

void Box::Name() {
  // The caption goes to the top unless the flags already ask for it centred or at the bottom.
  const Tools_Flags placed = (flags & (BOX_NAME_CENTRED | TOOLS_LABEL_BOTTOM)) ? flags : flags | TOOLS_LABEL_TOP;
  Text(font, name, placed, x, y, width, height, border);
}

void Box::Face(int highlight, const uint32_t* picture) {
  if (flags & BOX_INNER_FRAME) {
    Fill_Select(highlight, picture, flags, Tools_Border + 1, x + 5, x + width - 5, y + 6, y + height - 5);
  } else {
    // A border of 0 counts as 3, and the face is inset one pixel past the frame.
    Fill_Select(highlight, picture, flags, (border == 0 ? 3 : border) + 1, x, x + width, y, y + height);
  }
}

void Box::Draw() {
  Check_State("Box::Draw");
  if (No_Size()) return;
  if (flags & TOOLS_OUTLINE) {
    Cadre_Outline(x, x + width, y, y + height);
    Name();
  }
  if (flags & TOOLS_HIDDEN) return;
  const int frame = border == 0 ? 3 : border;
  const bool raised = flags & BOX_RAISED;
  Cadre(flags, raised ? 0 : 1, frame, x, x + width, y, y + height);
  if (flags & BOX_INNER_FRAME) {
    Cadre(1, 0, frame, x + 5 + (raised ? 1 : 0), x + width - 6, y + 5 + (raised ? 0 : 1), y + height - 6);
  }
  Name();
  if (!(flags & TOOLS_NO_FACE)) {
    // Clearing hover makes the following Select(0) paint whichever face matches the pointer, even
    // if hover already held that state.
    hover = 0;
    Select(0);
  }
}

int Box::Select(int mode) {
  Check_State("Box::Select");
  if (No_Size()) return 0;
  const bool on = Hit(Pointer("Boxs::Select"));
  // A mode whose low four bits are 4 is a hit test only: nothing is drawn.
  if ((mode & 0xF) == 4) return on ? 1 : 0;
  const bool quiet = flags & (TOOLS_HIDDEN | TOOLS_NO_FACE);
  if (!(flags & TOOLS_INACTIVE)) {
    if (on) {
      // The face is repainted only on a change. A pointer that stays on the box finds hover
      // already 1 and returns 1 without drawing.
      if (quiet || hover == 1) return 1;
      hover = 1;
      Face(1, current_select_image);
      Name();
      return 1;
    }
    if (quiet || hover == 2) return 0;
    hover = 2;
  } else if (quiet) {
    return 0;
  }
  Face(0, current_normal_image);
  Name();
  return 0;
}
