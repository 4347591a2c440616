/*
 * Tests building and querying the attribute tree through Find_Or_Insert, Insert, Get, Item_Get,
 * Delete and pattern matching, all guided by the sequence cursor in root. A level is a list linked
 * by next, and its first element holds last, the tail; the tests check both the order and that
 * tail. Enter moves the cursor into a sequence item so that calls act at that depth, and pseudo
 * sequences are made where the level lacks one. The fixture frees the top-level tree in TearDown.
 */
#include "fixtures/capture.h"
#include "dicom/dicom_attribute.h"
#include "tree_fixture.h"

class Tag_Tree : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
  }
  void TearDown() override {
    Free_Level(tree);
    Message_Capture::TearDown();
  }
  // Puts the cursor inside item `item` of sequence (group, element) at the current depth.
  void Enter(uint16_t group, uint16_t element, int item = 1) {
    DICOM_Attribute_Sequence_Start(nullptr, &root, group, element, 0, 0);
    // Item_Start runs item times, so item = 3 leaves the counter at 3, inside the third item.
    for (int k = 0; k < item; ++k) DICOM_Attribute_Item_Start(nullptr, &root, 0);
  }
  DICOM_Sequence_Root root;
  DICOM_Attribute* tree = nullptr;
};

TEST_F(Tag_Tree, FindOrInsertKeepsOrderAndTheTailReference) {
  for (auto [g, e] : Tag_List{{0x0008, 0x0016}, {0x0010, 0x0010}, {0x0020, 0x000D}})
    ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, g, e), nullptr);
  // Find_Or_Insert keeps (group, element) order, so (0010,0020) lands between (0010,0010) and
  // (0020,000D). Asking for it again returns the same element and adds nothing.
  DICOM_Attribute* added = DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0010, 0x0020);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x0016}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0020, 0x000D}}));
  EXPECT_EQ(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0010, 0x0020), added);
  EXPECT_EQ(Tags_Of(tree).size(), 4u);

  // (0002,0010) becomes the new head, so the head changes and last must move onto it, still
  // pointing at the (0020,000D) tail.
  DICOM_Attribute* first = DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0002, 0x0010);
  EXPECT_EQ(tree, first);
  ASSERT_NE(tree->last, nullptr);
  EXPECT_EQ(tree->last->group, 0x0020);
  // An element past the tail is appended, and last is updated to it.
  DICOM_Attribute* tail = DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x7FE0, 0x0010);
  EXPECT_EQ(tree->last, tail);
}

TEST_F(Tag_Tree, FindOrInsertAfterTheTailWasDeleted) {
  for (auto [g, e] : Tag_List{{0x0008, 0x0016}, {0x0010, 0x0010}, {0x0020, 0x000D}})
    ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, g, e), nullptr);
  ASSERT_EQ(DICOM_Attribute_Delete(nullptr, &root, &tree, 0x0020, 0x000D), 1);
  // The deleted tail is never reached through the level's tail reference.
  DICOM_Attribute* kept = DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0010, 0x0010);
  // The lookup still finds the surviving element, second in the list.
  EXPECT_EQ(kept, tree->next);
  ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0018, 0x0050), nullptr);
  ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0009, 0x0010), nullptr);
  // Elements go into the middle, just after the head, and past the current tail; after the last
  // one, (0028,0010) is the tail.
  ASSERT_NE(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0028, 0x0010), nullptr);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x0016}, {0x0009, 0x0010}, {0x0010, 0x0010}, {0x0018, 0x0050},
                                     {0x0028, 0x0010}}));
  EXPECT_EQ(DICOM_Attribute_Find_Or_Insert(nullptr, &root, &tree, 0x0028, 0x0010), tree->last);
  EXPECT_EQ(Tags_Of(tree).size(), 5u);
}

TEST_F(Tag_Tree, InsertKeepsFileOrderAndBuildsMissingSequences) {
  DICOM_Attribute* a = Make_Element(0x0020, 0x000D, VR_UI, "1.2");
  DICOM_Attribute* b = Make_Element(0x0010, 0x0010, VR_PN, "X^Y ");
  DICOM_Attribute_Insert(nullptr, &root, &tree, a, 0);
  DICOM_Attribute_Insert(nullptr, &root, &tree, b, 0);
  // Insert at depth 0 appends in call order instead of sorting, so (0020,000D) stays before
  // (0010,0010).
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0020, 0x000D}, {0x0010, 0x0010}}));
  EXPECT_EQ(Value_Of(tree->next), "X^Y ");
  // Insert stores a copy, so a and b stay owned by the test and are freed at its end.
  EXPECT_NE(tree->next->data, b->data) << "the value is copied";
  EXPECT_EQ(tree->last, tree->next);

  // Depth 2 in an empty tree: pseudo sequences A and B are made on the way.
  DICOM_Attribute* deep_tree = nullptr;
  Enter(0x0008, 0x1140);
  Enter(0x0008, 0x1150);
  // With the cursor at depth 2, the copy goes into item 1 of (0008,1150), which itself lies in
  // item 1 of (0008,1140); depths come out 0, 1 and 2.
  DICOM_Attribute* copy = DICOM_Attribute_Insert(nullptr, &root, &deep_tree, a, 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(deep_tree, nullptr);
  EXPECT_EQ(deep_tree->group, 0x0008);
  EXPECT_EQ(deep_tree->element, 0x1140);
  EXPECT_EQ(deep_tree->VR, VR_SQ);
  ASSERT_EQ(deep_tree->nb_item, 1);
  DICOM_Attribute* inner = deep_tree->item[0];
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->element, 0x1150);
  EXPECT_EQ(inner->depth, 1);
  ASSERT_EQ(inner->nb_item, 1);
  EXPECT_EQ(inner->item[0], copy);
  EXPECT_EQ(copy->depth, 2);
  EXPECT_EQ(Value_Of(copy), "1.2");
  // deep_tree is not the fixture's tree, so TearDown would not free it.
  Free_Level(deep_tree);
  DICOM_Attribute_Free(nullptr, a);
  DICOM_Attribute_Free(nullptr, b);
}

TEST_F(Tag_Tree, ItemSlotGrowsTheItemArray) {
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140);
  Set_Items(seq, {Make_Element(0x0008, 0x1150)});
  tree = Make_Level({seq});
  Enter(0x0008, 0x1140, 3);
  // Item_Get grows the item array from 1 to 3 entries to reach item 3, fills the new entries with
  // nullptr and returns the address of the slot for the caller to fill.
  DICOM_Attribute** slot = DICOM_Attribute_Item_Get(nullptr, &root, tree, 0);
  ASSERT_EQ(seq->nb_item, 3);
  EXPECT_EQ(slot, &seq->item[2]);
  EXPECT_EQ(seq->item[1], nullptr);
  EXPECT_EQ(seq->item[2], nullptr);
}

TEST_F(Tag_Tree, GetSearchesTheCursorLevel) {
  tree = Make_Level({Make_Element(0x0008, 0x0016), Make_Element(0x0010, 0x0010)});
  // 0xFFFF matches any value: (FFFF,FFFF) gives the first element, and (0010,FFFF) gives the first
  // element of group 0010.
  EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, tree, 0xFFFF, 0xFFFF, 0), tree);
  EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, tree, 0x0010, 0xFFFF, 0), tree->next);
  EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, nullptr, 0x0010, 0x0010, 0), nullptr);

  // A cursor inside a sequence the level lacks: a pseudo sequence is appended.
  Enter(0x0040, 0x0275);
  // The level has no (0040,0275), so Get appends an empty pseudo sequence as the new tail and
  // finds nothing inside it.
  EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, tree, 0x0010, 0x0010, 0), nullptr);
  ASSERT_NE(tree->next->next, nullptr);
  EXPECT_EQ(tree->next->next->element, 0x0275);
  EXPECT_EQ(tree->next->next->VR, VR_SQ);
  EXPECT_EQ(tree->last, tree->next->next);
}

TEST_F(Tag_Tree, ElementsBeforeAnyItemFindNoItem) {
  // A defined-length sequence whose content starts with a non-item element:
  // the cursor is inside the sequence but no item was entered.
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140);
  seq->VR = VR_SQ;
  tree = Make_Level({seq});
  DICOM_Attribute_Sequence_Start(nullptr, &root, 0x0008, 0x1140, 0, 0);
  // No item was entered, so the item counter is 0 and there is no slot.
  EXPECT_EQ(DICOM_Attribute_Item_Get(nullptr, &root, tree, 0), nullptr);
  EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, tree, 0x0008, 0x1150, 0), nullptr);
  DICOM_Attribute* loose = Make_Element(0x0008, 0x1150, VR_UI, "1.2");
  // Insert fails with a logged message and leaves the sequence without items or a neighbour.
  EXPECT_EQ(DICOM_Attribute_Insert(nullptr, &root, &tree, loose, 0), nullptr);
  EXPECT_EQ(Count("Failed to insert tag(0008,1150)"), 1);
  EXPECT_EQ(seq->nb_item, 0);
  EXPECT_EQ(seq->next, nullptr);
  DICOM_Attribute_Free(nullptr, loose);
}

TEST_F(Tag_Tree, PatternsMatchTheHexadecimalNumbers) {
  // Patterns are tested against four upper-case hex digits: ? matches one digit and * matches any
  // run.
  EXPECT_EQ(DICOM_Attribute_Match("00?8", "*", 0x0008, 0x1140), 1);
  // [0-3] must match the third digit of "1140", which is '4', so the pattern does not match.
  EXPECT_EQ(DICOM_Attribute_Match("0008", "11[0-3]0", 0x0008, 0x1140), 0);
  EXPECT_EQ(DICOM_Attribute_Match("7FE0", "0010", 0x7FE0, 0x0010), 1) << "upper-case digits";
  tree = Make_Level({Make_Element(0x0008, 0x0016), Make_Element(0x0029, 0x1010), Make_Element(0x0029, 0x1020)});
  // Both (0029,1010) and (0029,1020) fit "10?0"; Get returns the first one in list order.
  DICOM_Attribute* found = DICOM_Attribute_Get(nullptr, &root, tree, "0029", "10?0", 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->element, 0x1010);
  // "00*9" matches group 0029 but not 0008, so both 0029 elements go and only (0008,0016) remains;
  // the call returns 1.
  EXPECT_EQ(DICOM_Attribute_Delete(nullptr, &root, &tree, "00*9", "*"), 1);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x0016}}));
}
