// Box: a framed panel whose name is its caption (at the top by default) or
// its content, with a face that shows a hover highlight.
#pragma once

#include "tools/tools.h"

constexpr Tools_Flags BOX_NAME_CENTRED = 0x100;
constexpr Tools_Flags BOX_INNER_FRAME = 0x10000;
constexpr Tools_Flags BOX_RAISED = 0x80000;

class Box : public Tools {
 public:
  int16_t hover = 0;  // 0 after Init or Draw, 1 while the pointer is on it, 2 after it left
  uint32_t* own_normal_face = nullptr;
  uint32_t* own_select_face = nullptr;

  Box() = default;
  ~Box();

  void Init(HWND new_window);
  void Draw();
  int Select(int mode);

 private:
  void Name();
  void Face(int highlight, const uint32_t* picture);
};
