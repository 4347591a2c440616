// Valuator: a labelled slider for a float value between a minimum and a
// maximum on a linear, base-10 or natural logarithmic scale, with a cursor
// the user drags or clicks, an optional value text at its right end, a
// scroll step, and a locked mode in which the value cannot change.
#pragma once

#include "tools/tools.h"

constexpr Tools_Flags VALUATOR_LOCKED = 0x100000;
constexpr Tools_Flags VALUATOR_LOG10 = 0x1000000;
constexpr Tools_Flags VALUATOR_LN = 0x2000000;

// The padlock pictures shown on a locked cursor: 16 x 16, 10 x 10 and 8 x 8,
// made at the first Init.
extern uint32_t* Padlock_Picture[3];

class Valuator : public Tools {
 public:
  float value = 0;
  float minimum = 0;  // at the left or bottom (upper bound with TOOLS_REVERSED)
  float maximum = 0;
  const char* format = nullptr;  // printf format of the value text (a double); null = none
  int16_t text_width = 0;        // room for the value text at the right end
  int16_t cursor = 0;            // half-length of the cursor; at least 16 after Init
  float step = 0;                // scroll step in scale units; 0 = a fiftieth of the range
  float positions[4096] = {};
  int16_t hover = 0;
  int16_t drag = 0;
  int16_t count = 0;

  void Init(HWND new_window);
  void Draw();
  void Adjust();
  float Read();
  float Scroll(int n);
  int Select(int mode);

  // The scale in use: a logarithmic flag counts only while both bounds are
  // above 0; otherwise the scale is linear.
  bool Log10_Scale() const;
  bool Ln_Scale() const;
  float To_Scale(float v) const;
  float From_Scale(float s) const;
  void Clamp();
  // Offset of the cursor along the travel for the current value.
  int Offset() const;

 private:
  int B() const { return border == 0 ? Tools_Border : border; }
  void Label();
  void Value_Text();
  void Cursor();
  void Face(int highlight, const uint32_t* picture, int inset);
  int Select_Inset() const;
};
