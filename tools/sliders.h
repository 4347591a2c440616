// Sliders: the toolkit's scroll bar. A framed track with an arrow at each
// end and a bevelled thumb, holding a position between a minimum and a
// maximum; a table maps every pixel of the thumb's travel to a value.
#pragma once

#include "tools/tools.h"

class Sliders : public Tools {
 public:
  float position = 0;
  float minimum = 0;  // value at the left or bottom end (upper bound with TOOLS_REVERSED)
  float maximum = 0;
  int16_t thumb = 0;       // half-length of the thumb
  int16_t arrow_size = 0;  // 0 = the track's thickness, at most half its length less 16
  float step = 0;          // one arrow click or scroll step; 0 becomes 1 at Init
  float positions[4096] = {};
  int16_t hover = 0;  // 1 while the pointer is on the slider, 2 after it left
  int16_t drag = 0;   // 1 while a drag started by a click goes on
  int16_t count = 0;  // valid entries of positions

  void Init(HWND new_window);
  void Draw();
  // As Draw, keeping the hover look.
  void Adjust();
  // Mode 4 pure hit test, 0 pointer moved, 1 moved with the button down,
  // 2 click.
  int Select(int mode);
  // The value under the pointer.
  float Read();
  // One wheel step of n notches; returns the new position.
  float Scroll(int n);
  void Deselect();
  // Thumb length from the visible part of a total.
  void Set_Thumb(float visible, float total);

  int Along() const { return (flags & TOOLS_VERTICAL) ? height : width; }
  int Across() const { return (flags & TOOLS_VERTICAL) ? width : height; }
  void Clamp();

 private:
  void Paint(const char* label, bool keep_hover);
  void Face(int highlight, const uint32_t* picture);
  void Track();
  int Track_Arrow_Size() const;
  int Inset() const { return (border == 0 ? 3 : border) + 2; }
};
