/*
 * Lays out, reads, marks and highlights a CheckList of labelled check boxes. Make sets the list's
 * size, item height, flags, selection, enable table and item names before Init, which builds
 * labels and check_boxes. Read turns the pointer position into the selection a click would make.
 * Adjust redraws the marks only when selection differs from applied_selection, and Select tracks
 * the item under the pointer in item_states. Without CHECKLIST_INDEX the selection is a bit mask
 * of items; with it, an item index.
 */
#include <gtest/gtest.h>

#include "tools/checklist.h"
#include "toolkit_fixture.h"

namespace {

using namespace toolkit_test;

// Null-terminated: the null ends the list.
const char* const kFive[] = {"one", "two", "three", "four", "five", nullptr};

class CheckLists : public Window_Test {
 protected:
  CheckList list;
  // Five items of 20 units in a 300 x 80 box (border 3): three rows of
  // room, so two columns; rows at y 50, 30 and 10, columns at x 5 and 150.
  void Make(Tools_Flags flags, int64_t selection, const uint8_t* enable = nullptr) {
    Open(320, 100);
    list.width = 300;
    list.height = 80;
    list.item_height = 20;
    list.flags = flags;
    list.selection = selection;
    list.enable = enable;
    list.List = kFive;
    list.Init(window);
  }
  // A point on item j's row.
  void Point_At_Item(int j) { Point_At(j < 3 ? 60 : 200, 60 - 20 * (j % 3)); }
  // Scans the button's rectangle, both far edges included, for the yellow of a check mark.
  bool Yellow_In(const Button& b) const {
    for (int y = b.y; y <= b.y + b.height; ++y)
      for (int x = b.x; x <= b.x + b.width; ++x)
        if (At(x, y) == Rgb(255, 255, 0)) return true;
    return false;
  }
};

TEST_F(CheckLists, FiveItemsInThreeRowsFillTwoColumns) {
  Make(0, 0);
  ASSERT_EQ(list.count, 5);
  const int xs[5] = {5, 5, 5, 150, 150};
  const int ys[5] = {50, 30, 10, 50, 30};
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(list.labels[j].x, xs[j]) << j;
    EXPECT_EQ(list.labels[j].y, ys[j]) << j;
    EXPECT_EQ(list.labels[j].width, 145) << j;
    EXPECT_STREQ(list.labels[j].name, kFive[j]);
    // EXPECT_NE compares the pointers: the label holds its own copy of the text.
    EXPECT_NE(list.labels[j].name, kFive[j]);  // an owned copy
    EXPECT_EQ(list.check_boxes[j].x, xs[j] + 1);
    EXPECT_EQ(list.check_boxes[j].y, ys[j] + 1);
    // Each check box sits one unit inside its row and is two units smaller than line_height.
    EXPECT_EQ(list.check_boxes[j].width, list.line_height - 2);
  }
}

TEST_F(CheckLists, ReadGivesTheSelectionAClickWouldMake) {
  Make(CHECKLIST_INDEX, 2);
  // With CHECKLIST_INDEX, selection 2 checks only the third box.
  for (int j = 0; j < 5; ++j) EXPECT_EQ(list.check_boxes[j].value, j == 2 ? 1 : 0) << j;
  // Item 4 is in the second column, at (200, 40); in index mode Read returns the index of the item
  // there.
  Point_At_Item(4);
  EXPECT_EQ(list.Read(), 4);
  Point_At_Item(0);
  EXPECT_EQ(list.Read(), 0);

  list.flags = 0;
  list.selection = 5;  // items 0 and 2
  Point_At_Item(0);
  // Clicking item 0 toggles bit 0 of 5 (binary 101) off, giving 4; clicking item 1 sets bit 1,
  // giving 7.
  EXPECT_EQ(list.Read(), 4);
  Point_At_Item(1);
  EXPECT_EQ(list.Read(), 7);
  Point_At(60, 7);  // under the last row, inside the box
  // A point inside the box but on no item gives -1, as do points left of the items or outside the
  // box.
  EXPECT_EQ(list.Read(), -1);
  Point_At(2, 40);  // left of the items
  EXPECT_EQ(list.Read(), -1);
  Point_At(60, 90);  // outside the box
  EXPECT_EQ(list.Read(), -1);
  list.flags = TOOLS_INACTIVE;
  Point_At_Item(1);
  // An inactive list reads -1 even over an item.
  EXPECT_EQ(list.Read(), -1);
}

TEST_F(CheckLists, MarksFollowTheSelectionAndAdjustRedrawsOnlyOnChange) {
  Make(0, 5);
  list.Draw();
  EXPECT_TRUE(Yellow_In(list.check_boxes[0]));
  EXPECT_FALSE(Yellow_In(list.check_boxes[1]));
  EXPECT_TRUE(Yellow_In(list.check_boxes[2]));

  Clear_To(0xFFFFFF);
  list.Adjust();  // nothing changed
  // 320 x 100 = 32000 white pixels: Adjust with an unchanged selection draws nothing.
  EXPECT_EQ(Count(0xFFFFFF), 320 * 100);
  list.selection = 2;
  list.Adjust();
  // Mask 2 is bit 1, so the mark moves from item 0 to item 1.
  EXPECT_EQ(list.applied_selection, 2);
  EXPECT_FALSE(Yellow_In(list.check_boxes[0]));
  EXPECT_TRUE(Yellow_In(list.check_boxes[1]));

  // An index selection that names no item is not applied.
  list.flags = CHECKLIST_INDEX;
  list.selection = 9;
  list.Adjust();
  EXPECT_EQ(list.applied_selection, 2);
}

TEST_F(CheckLists, DisabledItemIsAnOutlineWithoutAMark) {
  const uint8_t enable[5] = {1, 0, 1, 1, 1};
  Make(0, 3, enable);
  // An item whose enable byte is 0 gets a hidden, inactive, outlined check box.
  EXPECT_EQ(list.check_boxes[1].flags, TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINE);
  list.Draw();
  const Button& b = list.check_boxes[1];
  EXPECT_FALSE(Yellow_In(b));
  EXPECT_TRUE(Yellow_In(list.check_boxes[0]));
  // A disabled item draws its outline and its label in blue 64, 64, 230.
  EXPECT_EQ(At(b.x + 1, b.y + 3), Rgb(64, 64, 230));
  int blue_text = 0;
  for (int y = b.y - 2; y < b.y + 18; ++y)
    for (int x = b.x + b.width + 6; x < b.x + 60; ++x) blue_text += At(x, y) == Rgb(64, 64, 230);
  EXPECT_GT(blue_text, 5);

  // The list switched off and on again keeps the item disabled.
  list.flags = TOOLS_OUTLINE;
  list.Draw();
  list.flags = 0;
  EXPECT_EQ(list.check_boxes[1].flags, TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINE);
}

TEST_F(CheckLists, SelectHighlightsTheItemUnderThePointer) {
  Make(0, 0);
  list.Draw();
  Point_At_Item(3);
  Clear_To(0xFFFFFF);
  EXPECT_EQ(list.Select(0), 1);
  // State 1 marks the hovered item; leaving it sets 2, as the next steps show.
  EXPECT_EQ(list.item_states[3], 1);
  int highlighted = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 320; ++x) highlighted += At(x, y) == Rgb(230, 100, 100);
  EXPECT_GT(highlighted, 5);
  Point_At_Item(4);
  EXPECT_EQ(list.Select(0), 1);
  EXPECT_EQ(list.item_states[3], 2);
  EXPECT_EQ(list.item_states[4], 1);
  Point_At(60, 95);
  EXPECT_EQ(list.Select(0), 0);
  EXPECT_EQ(list.item_states[4], 2);
  // Mode 4 is the bare hit test; outside the box it answers 0.
  EXPECT_EQ(list.Select(4), 0);
}

TEST_F(CheckLists, MissingOrEmptyListsDrawOnlyTheFrame) {
  Open(320, 100);
  CheckList none;
  none.width = 200;
  none.height = 60;
  none.name = "Pixels";
  none.Init(window);
  // Without List, Init hides and disables the list and reports three messages naming the type and
  // the name.
  EXPECT_EQ(none.flags, TOOLS_HIDDEN | TOOLS_INACTIVE);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Problems in CheckLists::Init()", "device->List is empty",
                                               "type: CheckLists\n  name: Pixels"}));

  const char* const empty[] = {"", "after the end", nullptr};
  CheckList nothing;
  nothing.width = 200;
  nothing.height = 60;
  nothing.List = empty;
  nothing.Init(window);
  // An empty first name ends the list, so the names after it are not counted.
  EXPECT_EQ(nothing.count, 0);
  Clear_To(0xFFFFFF);
  EXPECT_EQ(nothing.Draw(), 0);
  // The frame outline is drawn even with no items.
  EXPECT_EQ(At(0, 30), 0u);  // the frame
  Point_At(100, 30);
  EXPECT_EQ(nothing.Read(), -1);
}

}  // namespace
