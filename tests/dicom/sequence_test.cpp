/*
 * Tests the sequence cursor kept in DICOM_Sequence_Root. Sequence_Start pushes a (group, element)
 * and returns the new depth, Item_Start counts items at that depth, Sequence_End gives the
 * zero-based index of the current item, and Sequence_Stop pops a level. Message_Capture records
 * the warnings and report lines, so the tests can count them.
 */
#include "fixtures/capture.h"
#include "dicom/dicom_attribute.h"

using Sequence_State = Message_Capture;

TEST_F(Sequence_State, ItemsCountFromOneAndEndGivesZeroBasedIndex) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  // The item counter at depth 1 is still 0, so the zero-based index comes out as 0 − 1 = −1.
  EXPECT_EQ(DICOM_Attribute_Sequence_End(nullptr, &root, 1), -1) << "no item entered yet";
  EXPECT_EQ(DICOM_Attribute_Sequence_Start(nullptr, &root, 0x0008, 0x1140, 0, 0), 1);
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  EXPECT_EQ(root.Item_Number[1], 1);
  EXPECT_EQ(DICOM_Attribute_Sequence_End(nullptr, &root, 1), 0);
  // Item_Stop leaves the counter alone, which is why the next Item_Start numbers the second item
  // 2.
  DICOM_Attribute_Item_Stop(nullptr, &root, 0);
  EXPECT_EQ(root.Item_Number[1], 1) << "item stop changes nothing";
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  EXPECT_EQ(root.Item_Number[1], 2);
  EXPECT_EQ(DICOM_Attribute_Sequence_End(nullptr, &root, 1), 1);
  uint16_t g = 0, e = 0;
  DICOM_Attribute_Sequence_Get(nullptr, &root, 0, &g, &e, nullptr);
  EXPECT_EQ(g, 0x0008);
  EXPECT_EQ(e, 0x1140);
  // Popping to depth 0 also clears the item counter of depth 1, so re-entering a sequence counts
  // from 1 again.
  EXPECT_EQ(DICOM_Attribute_Sequence_Stop(nullptr, &root, 0), 0);
  EXPECT_EQ(root.Item_Number[1], 0);
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
}

TEST_F(Sequence_State, NestingIsClampedAtNineWithOneWarningPerExcess) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  int depth = 0;
  // Starts 1 to 9 return depths 1 to 9. The tenth is clamped at 9, and only it warns.
  for (int i = 0; i < 10; ++i) depth = DICOM_Attribute_Sequence_Start(nullptr, &root, 0x0040, (uint16_t)(0x100 + i), 0, 0);
  EXPECT_EQ(depth, 9);
  EXPECT_EQ(Count("To many \"sequences\" in DICOM stream"), 1);
  EXPECT_EQ(root.Sequence_Element[9], 0x109) << "the tenth sequence is recorded at depth 9";
  // Each start records its element at the index of the depth it began from, so 0x108 sits at 8.
  // Once clamped, every further start overwrites index 9 and warns once more.
  EXPECT_EQ(DICOM_Attribute_Sequence_Start(nullptr, &root, 0x0040, 0x200, 0, 0), 9);
  EXPECT_EQ(Count("To many \"sequences\" in DICOM stream"), 2);
  EXPECT_EQ(root.Sequence_Element[9], 0x200);
  EXPECT_EQ(root.Sequence_Element[8], 0x108);
}

TEST_F(Sequence_State, StopAtTopLevelWarnsAndChangesNothing) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Sequence_Set(nullptr, &root, 0, 0x0008, 0x1115, 0);
  // A stop at depth 0 is expected to warn, naming the tag that was set with Sequence_Set, and to
  // leave the depth at 0.
  EXPECT_EQ(DICOM_Attribute_Sequence_Stop(nullptr, &root, 0), 0);
  EXPECT_EQ(Count("To many \"out of sequences\" in DICOM stream (0008,1115)"), 1);
  EXPECT_EQ(root.Sequence_Depth, 0);
}

TEST_F(Sequence_State, BannersAreIndentedFourBlanksPerLevel) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Sequence_Start(nullptr, &root, 0x0008, 0x1140, 0, 0);
  DICOM_Attribute_Item_Start(nullptr, &root, 0);
  DICOM_Attribute_Sequence_Start(nullptr, &root, 0x0008, 0x1150, 0, 0);
  // The log is cleared so that only the inner item's banner is checked; at that point the depth is
  // 2.
  Log().clear();
  DICOM_Attribute_Item_Start(nullptr, &root, KIND_REPORT);
  ASSERT_EQ(Log().size(), 1u);
  // Depth 2 gives 2 × 4 = 8 leading blanks.
  EXPECT_EQ(Log()[0].text, "        ------------------------ ---- Item[1] in ---------------");
  DICOM_Attribute_Sequence_Stop(nullptr, &root, KIND_REPORT);
  // The stop pops to depth 1, so its banner carries 4 blanks.
  EXPECT_EQ(Log()[1].text, "    ------------------------ ---- Sequence out --------------");
}
