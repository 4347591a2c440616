// Button: a push or toggle button. Its face looks pressed while its value
// is not 0 (the application sets the value), the label turns white when
// pressed, the face is highlighted under the pointer, and an optional lamp
// stands at its left.
#pragma once

#include "tools/tools.h"

constexpr Tools_Flags BUTTON_LAMP = 0x100000;
constexpr Tools_Flags BUTTON_LAMP_COLOURS = 0x200000;

class Button : public Tools {
 public:
  int16_t value = 0;  // 0 up, anything else pressed
  int16_t lamp = 0;   // lamp colour code
  int16_t hover = 0;
  const uint32_t* up_face = nullptr;
  const uint32_t* down_face = nullptr;
  const uint32_t* up_select_face = nullptr;
  const uint32_t* down_select_face = nullptr;
  uint32_t* own_up_face = nullptr;
  uint32_t* own_down_face = nullptr;
  uint32_t* own_up_select_face = nullptr;
  uint32_t* own_down_select_face = nullptr;
  int16_t drawn_value = 0;

  Button() = default;
  ~Button();

  void Init(HWND new_window);
  void Draw();
  int Select(int mode);

  int Border_Width() const { return Border_Or_Default(); }

 private:
  void Label();
  void Lamp();
  void Face(int highlight, const uint32_t* picture);
};
