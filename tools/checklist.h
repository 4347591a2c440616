// CheckList: items, each a small check box and its text, in rows and
// columns inside a framed box with an optional caption. The selection is a
// bit mask (item j uses bit j mod 64) or, with CHECKLIST_INDEX, the index of
// the one marked item. Read gives the selection a click would make; the
// application stores it and redraws.
#pragma once

#include "tools/box.h"
#include "tools/button.h"

constexpr Tools_Flags CHECKLIST_SINGLE_COLUMN = 0x4;
constexpr Tools_Flags CHECKLIST_NO_CAPTION_ROW = 0x100;
constexpr Tools_Flags CHECKLIST_CAPTION_LEFT = 0x2000;
constexpr Tools_Flags CHECKLIST_ROWS_AT_BOTTOM = 0x2000000;
constexpr Tools_Flags CHECKLIST_INDEX = 0x40000000;

class CheckList : public Tools {
 public:
  const char* const* List = nullptr;  // item texts, ended by null or an empty text; not owned
  const uint8_t* enable = nullptr;    // per item, 0 = disabled; null = all enabled
  const uint32_t* colours = nullptr;  // per item 0xBBGGRR check box colour; null = default
  int16_t item_height = 0;            // 0 = line height + 2, negative = its magnitude
  int64_t selection = 0;
  int16_t* item_states = nullptr;     // per item 0, 1 pointer on it, 2 after it left
  int16_t count = 0;
  int64_t applied_selection = 0;
  int32_t H_width = 0;
  int32_t line_height = 0;
  Button* check_boxes = nullptr;
  Button* labels = nullptr;
  Box frame;

  CheckList() = default;
  ~CheckList();

  void Init(HWND new_window);
  int Draw();
  void Adjust();
  int64_t Read();
  int Select(int mode);

  bool Marked(int item) const;

 private:
  void Free_Items();
  void Item_Text(int item, COLORREF colour);
  void Check_Mark(int item);
  void Plain(int item);
};
