/*
 * Lays out, draws and tracks a list of check items inside a Box frame. Init counts the texts in
 * List and, for each item, creates a hidden faceless label Button that serves as its hit area and
 * a small check box Button placed in rows and columns; the arrays exist only after Init. Draw
 * paints the frame, the texts, the boxes and the yellow marks. Adjust repaints the boxes only when
 * selection differs from applied_selection. Read returns the selection a click at the pointer
 * would produce, and Select highlights the item under the pointer, with item_states remembering
 * each item's last state.
 */
#include "tools/checklist.h"

#include <algorithm>
#include <cstdlib>

#include "tools/context.h"
#include "util/message.h"

namespace {
constexpr COLORREF kOutline = RGB(64, 64, 230);
constexpr COLORREF kHighlight = RGB(230, 100, 100);
constexpr COLORREF kBlack = RGB(0, 0, 0);
}  // namespace

CheckList::~CheckList() { Free_Items(); }

void CheckList::Free_Items() {
  delete[] item_states;
  item_states = nullptr;
  delete[] check_boxes;
  check_boxes = nullptr;
  delete[] labels;
  labels = nullptr;
}

// In mask mode, item j reads bit j mod 64. A selection of 5 (binary 101) marks items 0 and 2, and
// item 64 shares item 0's bit.
bool CheckList::Marked(int item) const {
  if (flags & CHECKLIST_INDEX) return selection == item;
  return (static_cast<uint64_t>(selection) >> (item % 64)) & 1;
}

void CheckList::Init(HWND new_window) {
  state |= TOOLS_STATE_INIT;
  if (!Init_Begin(new_window, "CheckLists::Init")) return;
  // The boxes and labels are freed at once; item_states is freed only after List is known to
  // exist.
  delete[] check_boxes;
  check_boxes = nullptr;
  delete[] labels;
  labels = nullptr;
  Init_Region();
  face_width = width;
  face_height = height;
  Init_Font();

  Y_setup(window, region, "CheckLists::Init");
  line_height = Tools_Text_Height(font);
  H_width = Tools_Text_Width(font, "H");
  Y_release();

  frame.name = name;
  frame.x = x;
  frame.y = y;
  frame.width = width;
  frame.height = height;
  frame.color = color;
  frame.size = size;
  frame.weight = weight;
  frame.slant = slant;
  frame.face = face;
  frame.border = border;
  frame.clip = clip;
  // Only the flag bits in this mask reach the frame, and the frame is always inactive.
  frame.flags = (flags & 0x47771) | TOOLS_INACTIVE;
  frame.Init(new_window);

  if (!List) {
    Error_Fct(Error_Window, KIND_TRACE1, "Problems in CheckLists::Init()");
    Error_Fct(Error_Window, KIND_TRACE1, "device->List is empty");
    Error_Fct(Error_Window, KIND_TRACE1, "type: %s\n  name: %s", "CheckLists", name ? name : "");
    // A missing list leaves the widget hidden and inactive.
    flags = TOOLS_HIDDEN | TOOLS_INACTIVE;
    return;
  }
  delete[] item_states;
  item_states = nullptr;
  int n = 0;
  while (n < 32767 && List[n] && List[n][0]) ++n;
  count = static_cast<int16_t>(n);
  // With no items, no arrays are made, and every loop below runs zero times.
  if (count == 0) {
    applied_selection = selection;
    return;
  }
  item_states = new int16_t[count]();
  check_boxes = new Button[count];
  labels = new Button[count];

  // Layout example: height 100 and border 0 give d = 3 and t = 90. A caption row with line_height
  // 16 takes 22, leaving 68. With f = 18, 3 rows fit; 7 items then make 3 columns, each o / 3
  // wide.
  const int d = border == 0 ? 3 : std::abs(border);
  const int f = item_height == 0 ? line_height + 2 : std::abs(item_height);
  const int o = width - 2 * d - 4;
  int t = height - 2 * d - 4;
  if (name && !(flags & CHECKLIST_NO_CAPTION_ROW)) t -= line_height + 2 * d;
  // At least two rows must fit before more than one row is used, and rows never exceed count.
  int rows = f > 0 && t / f > 1 ? std::min<int>(t / f, count) : 1;
  int columns = (count - 1) / rows + 1;
  if (flags & CHECKLIST_SINGLE_COLUMN) {
    rows = count;
    columns = 1;
  }
  const int A = o / columns;
  int X = x + d + 2;
  if (name && (flags & CHECKLIST_CAPTION_LEFT)) {
    Y_setup(window, region, "CheckLists::Init");
    X += Tools_Text_Width(font, name) + Tools_Gap;
    Y_release();
  }
  // s is the spare height. Half of it goes above the rows unless CHECKLIST_ROWS_AT_BOTTOM is set;
  // in the example, s = 68 - 54 = 14.
  const int s = (flags & CHECKLIST_ROWS_AT_BOTTOM) ? 0 : t - f * rows;
  // Y is the top row, since y grows upwards. Items fill each column from the top, and row j % rows
  // sits f lower per step.
  const int Y = y + d + 2 + (rows - 1) * f + s / 2;

  for (int j = 0; j < count; ++j) {
    const int column = j / rows, row = j % rows;
    Button& label = labels[j];
    // A label is never drawn with a face; its rectangle is the item's hit area for Read and
    // Select.
    label.flags = TOOLS_HIDDEN | TOOLS_NO_FACE;
    label.Set_Name("%s", List[j]);
    label.x = static_cast<int16_t>(X + A * column);
    label.y = static_cast<int16_t>(Y - f * row);
    label.width = static_cast<int16_t>(A);
    label.height = static_cast<int16_t>(f);
    label.size = size;
    label.face = face;
    label.weight = weight;
    label.clip = clip;
    label.Init(new_window);

    Button& box = check_boxes[j];
    // A disabled item's box is hidden, inactive and outlined, so Button::Draw shows only its
    // outline.
    box.flags = enable && enable[j] == 0 ? (TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINE) : 0;
    box.border = 2;
    box.x = static_cast<int16_t>(label.x + 1);
    box.y = static_cast<int16_t>(label.y + 1);
    // The box is a square two pixels smaller than a text line.
    box.width = box.height = static_cast<int16_t>(line_height - 2);
    box.size = size;
    box.face = face;
    box.weight = weight;
    box.clip = clip;
    if (colours) box.Set_Color(colours[j]);
    box.value = Marked(j) ? 1 : 0;
    box.Init(window);
  }
  // applied_selection records the selection the boxes now show, which is what Adjust compares
  // against.
  applied_selection = selection;
}

void CheckList::Item_Text(int item, COLORREF colour) {
  const Button& box = check_boxes[item];
  Y_setup(window, region, "CheckLists::Draw");
  if (clip.width != 0) Tools_Clip_Set(clip.x, clip.y, clip.width, clip.height);
  SetBkMode(Y_DC, TRANSPARENT);
  SetTextColor(Y_DC, colour);
  // The text starts Tools_Gap to the right of the box, one pixel below its bottom.
  Tools_Text_Out(font, box.x + box.width + Tools_Gap, box.y - 1, List[item]);
  if (clip.width != 0) Tools_Clip_Reset();
  Y_release();
}

void CheckList::Check_Mark(int item) {
  Button& box = check_boxes[item];
  const int b = box.border == 0 ? 3 : box.border;
  // The mark fills the inside of the box, one pixel past its frame.
  box.Fill_Yellow(box.x + b + 1, box.x + box.width - b, box.y + b, box.y + box.height - b - 1);
}

int CheckList::Draw() {
  Check_State("CheckList::Draw");
  if (No_Size()) return 0;
  // An inactive list keeps the box values it last had.
  if (!(flags & TOOLS_INACTIVE))
    for (int j = 0; j < count; ++j) check_boxes[j].value = Marked(j) ? 1 : 0;
  if (flags & TOOLS_OUTLINE) {
    if (!(flags & TOOLS_NO_FACE)) frame.Draw();
    for (int j = 0; j < count; ++j) {
      Item_Text(j, kOutline);
      // The box's flags are swapped for TOOLS_OUTLINE only for this draw and then restored.
      const Tools_Flags kept = check_boxes[j].flags;
      check_boxes[j].flags = TOOLS_OUTLINE;
      check_boxes[j].Draw();
      check_boxes[j].flags = kept;
    }
    return count;
  }
  if (flags & TOOLS_HIDDEN) return 0;
  if (!(flags & TOOLS_NO_FACE)) frame.Draw();
  for (int j = 0; j < count; ++j) {
    Button& box = check_boxes[j];
    Item_Text(j, (box.flags & TOOLS_OUTLINE) ? kOutline : kBlack);
    box.Draw();
    // Marks are drawn only on boxes with flags 0, so disabled items never show one.
    if (box.value && box.flags == 0) Check_Mark(j);
  }
  return count;
}

void CheckList::Adjust() {
  Check_State("CheckList::Adjust");
  // Nothing is done when the selection is unchanged, so repeated calls cost little.
  if (width < 1 || height < 1 || selection == applied_selection || (flags & TOOLS_INACTIVE)) return;
  // An index outside the list is ignored, and applied_selection is not updated, so a later call
  // tries again.
  if ((flags & CHECKLIST_INDEX) && (selection < 0 || selection >= count)) return;
  for (int j = 0; j < count; ++j) check_boxes[j].value = Marked(j) ? 1 : 0;
  applied_selection = selection;
  if (flags & TOOLS_HIDDEN) return;
  for (int j = 0; j < count; ++j) {
    check_boxes[j].Draw();
    if (check_boxes[j].value && check_boxes[j].flags == 0) Check_Mark(j);
  }
}

int64_t CheckList::Read() {
  if (No_Size() || (flags & TOOLS_INACTIVE)) return -1;
  const POINT p = Pointer("CheckLists::Read");
  if (!Hit(p)) return -1;
  for (int j = 0; j < count; ++j) {
    if (!labels[j].Hit(p)) continue;
    if (flags & CHECKLIST_INDEX) return j;
    // Toggles the clicked item's bit. Selection 5 becomes 7 for item 1 and 4 for item 0. The
    // return value is -1 when the pointer is outside the widget or on no label.
    return static_cast<int64_t>(static_cast<uint64_t>(selection) ^ (uint64_t{1} << (j % 64)));
  }
  return -1;
}

void CheckList::Plain(int item) {
  Button& box = check_boxes[item];
  Item_Text(item, kBlack);
  if (box.value) {
    Check_Mark(item);
  } else {
    // Without a mark, the box gets its normal face back.
    box.Fill_Select(0, box.current_normal_image, box.flags, box.Border_Width() + 1, box.x, box.x + box.width, box.y,
                    box.y + box.height);
  }
}

int CheckList::Select(int mode) {
  Check_State("CheckList::Select");
  if (No_Size()) return 0;
  const POINT p = Pointer("CheckLists::Select");
  const bool on = Hit(p);
  if ((mode & 0xF) == 4) return on ? 1 : 0;
  if (flags & TOOLS_INACTIVE) return 0;
  int result = 0;
  for (int j = 0; j < count; ++j) {
    Button& box = check_boxes[j];
    // Hidden lists and disabled boxes are not highlighted.
    const bool quiet = (flags & TOOLS_HIDDEN) || (box.flags & TOOLS_OUTLINE);
    if (on && labels[j].Hit(p)) {
      result = 1;
      // The highlight is drawn only on entry, not on every call while the pointer stays on the
      // item.
      if (item_states[j] != 1) {
        item_states[j] = 1;
        if (!quiet) {
          Item_Text(j, kHighlight);
          box.Fill_Select(1, box.current_select_image, box.flags, box.Border_Width() + 1, box.x, box.x + box.width,
                          box.y, box.y + box.height);
        }
      }
    } else if (item_states[j] == 1) {
      item_states[j] = 2;
      // When the pointer left the whole widget, the item is restored even in a hidden list, unless
      // its box is disabled.
      if (on ? !quiet : !(box.flags & TOOLS_OUTLINE)) Plain(j);
    }
  }
  return result;
}
