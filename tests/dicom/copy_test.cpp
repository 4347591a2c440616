/*
 * Exercises copy, merge, delete and sort on levels of DICOM_Attribute linked by next, where the
 * items of a sequence are levels one depth down. The fixture resets a sequence cursor before each
 * test and frees source and target afterwards, so a test either parks its trees there or frees
 * them itself. Results are checked through the (group, element) lists from Tags_Of, the values and
 * the item depths. After a whole-tree call the cursor's depth is expected to be back at 0.
 */
#include "fixtures/capture.h"
#include "dicom/dicom_attribute.h"
#include "dicom/dicom_complete.h"
#include "tree_fixture.h"

class Tree_Copy : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    // Copy, delete and sort all move the cursor through sequences, so every test starts from its
    // reset state.
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
  }
  void TearDown() override {
    // Freeing in TearDown means a test that an ASSERT ends early still releases its trees.
    Free_Level(source);
    Free_Level(target);
    Message_Capture::TearDown();
  }
  // The sequence cursor shared by the calls made in one test.
  DICOM_Sequence_Root root;
  DICOM_Attribute* source = nullptr;
  DICOM_Attribute* target = nullptr;
};

TEST_F(Tree_Copy, StopsAtThePerFrameGroupAndCopiesItemsDeeply) {
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140);
  Set_Items(seq, {Make_Level({Make_Element(0x0008, 0x1150, VR_UI, "1.1")}, 1),
                  Make_Level({Make_Element(0x0008, 0x1150, VR_UI, "2.2"), Make_Element(0x0008, 0x1155, VR_UI, "9")}, 1)});
  source = Make_Level({Make_Element(0x0008, 0x0016, VR_UI, "1.2.3"), seq, Make_Element(0x0028, 0x0010, VR_US, std::string("\x00\x02", 2)),
                       Make_Element(0x5200, 0x9229, VR_SQ), Make_Element(0x7FE0, 0x0010, VR_OB, "xx")});
  // The copy stops at (5200,9229), so neither that element nor the pixel data after it is copied,
  // and the call still returns 1.
  ASSERT_EQ(DICOM_Attribute_Copy(nullptr, &root, &target, source), 1);
  EXPECT_EQ(Tags_Of(target), (Tag_List{{0x0008, 0x0016}, {0x0008, 0x1140}, {0x0028, 0x0010}}));
  EXPECT_EQ(root.Sequence_Depth, 0);
  DICOM_Attribute* copied = target->next;
  ASSERT_EQ(copied->nb_item, 2);
  EXPECT_EQ(Value_Of(copied->item[0]), "1.1");
  // Items copied into the sequence sit one depth below the top level.
  EXPECT_EQ(copied->item[0]->depth, 1);
  EXPECT_EQ(Tags_Of(copied->item[1]), (Tag_List{{0x0008, 0x1150}, {0x0008, 0x1155}}));
  EXPECT_EQ(Value_Of(copied->item[1]), "2.2");
  // The item pointers differ, which shows the items were copied rather than shared.
  EXPECT_NE(copied->item[1], seq->item[1]);
  EXPECT_EQ(Value_Of(target->next->next).size(), 2u);
}

// A source out of order (an element written ahead of its place, elements in
// falling order) comes out in (group, element) order, a repeated element
// merged into the first, the level's last element known to the level, the
// items of a sequence placed out of order copied too.
TEST_F(Tree_Copy, OutOfOrderSourceComesOutSorted) {
  DICOM_Attribute* seq = Make_Element(0x0008, 0x9092);
  Set_Items(seq, {Make_Level({Make_Element(0x0008, 0x1150, VR_UI, "1.1")}, 1)});
  std::vector<DICOM_Attribute*> elements = {
      Make_Element(0x0008, 0x0016, VR_UI, "first"), Make_Element(0x0020, 0x4000, VR_LT, "ahead"), seq,
      Make_Element(0x0010, 0x0010, VR_PN, "name"),  Make_Element(0x0008, 0x0016, VR_UI, "again"),
      Make_Element(0x0020, 0x000D, VR_UI, "1.2")};
  // Elements 0x0300 down to 0x0201, 256 of them in falling order, so the copy must reverse a long
  // run.
  for (uint16_t e = 0x0300; e > 0x0200; --e) elements.push_back(Make_Element(0x0018, e, VR_DS, "1"));
  source = Make_Level(elements);
  ASSERT_EQ(DICOM_Attribute_Copy(nullptr, &root, &target, source), 1);
  Tag_List want = {{0x0008, 0x0016}, {0x0008, 0x9092}, {0x0010, 0x0010}};
  for (uint16_t e = 0x0201; e <= 0x0300; ++e) want.push_back({0x0018, e});
  want.push_back({0x0020, 0x000D});
  want.push_back({0x0020, 0x4000});
  EXPECT_EQ(Tags_Of(target), want);
  // The two (0008,0016) elements merge into one, and the first value, "first", is the one that
  // stays.
  EXPECT_EQ(Value_Of(target), "first");
  const DICOM_Attribute* tail = target;
  while (tail->next) tail = tail->next;
  // After the copy, the head's last link must point at the real tail of the level.
  EXPECT_EQ(target->last, tail);
  ASSERT_EQ(target->next->nb_item, 1);
  EXPECT_EQ(Value_Of(target->next->item[0]), "1.1");
  EXPECT_EQ(target->next->item[0]->depth, 1);
  EXPECT_EQ(root.Sequence_Depth, 0);
}

TEST_F(Tree_Copy, MergeHonoursMarksAndAppendsByValueKind) {
  struct Case {
    const char* name;
    uint16_t vr;
    uint16_t target_flags;
    std::string target_value;
    uint16_t source_flags;
    std::string source_value;
    std::string expected;
    int append_warnings;
  };
  // Worked example: CS "A" with "B" appended gives "A\B", three bytes padded to four with a space.
  // LT joins with a line feed instead, and two US values of two bytes each give four bytes. UI
  // refuses an append and warns once. A set or forced target keeps its value, while an empty
  // target or one with no flags takes the source's value.
  const Case cases[] = {
      {"text joins with backslash and pad", VR_CS, TAG_FROM_DICOM, "A", TAG_FROM_MODULE | TAG_APPEND, "B",
       std::string("A\\B "), 0},
      {"line text joins with a line feed", VR_LT, TAG_FROM_DICOM, "one", TAG_APPEND, "two", "one\ntwo ", 0},
      {"binary values are concatenated", VR_US, TAG_FROM_DICOM, std::string("\x01\x00", 2), TAG_APPEND,
       std::string("\x02\x00", 2), std::string("\x01\x00\x02\x00", 4), 0},
      {"UI cannot be appended", VR_UI, TAG_FROM_DICOM, "1.2", TAG_APPEND, "3.4", "1.2", 1},
      {"a set target keeps its value", VR_LO, TAG_FROM_DICOM, "target", TAG_FROM_MODULE, "source!!", "target", 0},
      {"a forced target keeps its value", VR_LO, TAG_FORCED, "target", TAG_APPEND, "more", "target", 0},
      {"an empty target takes the value", VR_LO, TAG_FROM_DICOM, "", TAG_FROM_MODULE, "source", "source", 0},
      {"a fresh target takes the value", VR_LO, 0, "old", TAG_FROM_MODULE, "new", "new", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    DICOM_Attribute* t = Make_Element(0x0008, 0x0008, c.vr, c.target_value, c.target_flags);
    DICOM_Attribute* s = Make_Element(0x0008, 0x0008, c.vr, c.source_value, c.source_flags);
    // The level starts as the target alone, which gives Copy_Tag a list head it can update.
    DICOM_Attribute* level = t;
    ASSERT_EQ(DICOM_Attribute_Copy_Tag(nullptr, &root, &level, t, s), 1);
    EXPECT_EQ(Value_Of(t), c.expected);
    EXPECT_EQ(t->length, (int32_t)c.expected.size());
    EXPECT_EQ(Count("Unable to append to tag (0008,0008)"), c.append_warnings);
    // No leading blanks; "WARNING:" in bold yellow, the rest in bold black.
    EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 Unable to append to tag (0008,0008)"), c.append_warnings);
    DICOM_Attribute_Free(nullptr, t);
    DICOM_Attribute_Free(nullptr, s);
  }
}

TEST_F(Tree_Copy, MergeNeverLeavesALengthBeyondTheBytesHeld) {
  // An appended value still in the file cannot be joined to one in memory.
  DICOM_Attribute* t = Make_Element(0x0010, 0x1000, VR_LO, "ABC");
  DICOM_Attribute* s = Make_Element(0x0010, 0x1000, VR_LO, "", TAG_APPEND);
  // A length of 2000 at offset 4096 with no bytes in memory describes a value that is still in the
  // file.
  s->length = 2000;
  s->offset = 4096;
  DICOM_Attribute* level = t;
  ASSERT_EQ(DICOM_Attribute_Copy_Tag(nullptr, &root, &level, t, s), 1);
  // The append is refused, so the target keeps its three bytes and its length never exceeds what
  // it holds.
  EXPECT_EQ(t->length, 3);
  EXPECT_EQ(Value_Of(t), "ABC");

  // A replaced value that is only in the file drops the old bytes.
  DICOM_Attribute* fresh = Make_Element(0x0010, 0x1000, VR_LO, "ABC", 0);
  // Once the source's flags are TAG_FROM_DICOM instead of TAG_APPEND, it replaces the flagless
  // target, which takes its length and offset and drops its own data.
  s->flags = TAG_FROM_DICOM;
  level = fresh;
  ASSERT_EQ(DICOM_Attribute_Copy_Tag(nullptr, &root, &level, fresh, s), 1);
  EXPECT_EQ(fresh->length, 2000);
  EXPECT_EQ(fresh->data, nullptr);
  EXPECT_EQ(fresh->offset, 4096);
  DICOM_Attribute_Free(nullptr, fresh);
  DICOM_Attribute_Free(nullptr, t);
  DICOM_Attribute_Free(nullptr, s);
}

TEST_F(Tree_Copy, DeleteAppliesAtEveryDepth) {
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140);
  Set_Items(seq, {Make_Level({Make_Element(0x0008, 0x1150), Make_Element(0x0009, 0x0010), Make_Element(0x0009, 0x1001)}, 1),
                  Make_Level({Make_Element(0x0029, 0x0010), Make_Element(0x0029, 0x1010)}, 1)});
  target = Make_Level({Make_Element(0x0009, 0x0010), seq, Make_Element(0x0010, 0x0010), Make_Element(0x0011, 0x0001)});
  // Here this pair removes groups 0009, 0011 and 0029 at every depth and keeps 0008 and 0010.
  ASSERT_EQ(DICOM_Attribute_Delete(nullptr, &root, &target, 0xFFF1, 0xFFFF), 1);
  EXPECT_EQ(Tags_Of(target), (Tag_List{{0x0008, 0x1140}, {0x0010, 0x0010}}));
  // After a delete, the head's last link is null.
  EXPECT_EQ(target->last, nullptr);
  EXPECT_EQ(Tags_Of(seq->item[0]), (Tag_List{{0x0008, 0x1150}}));
  EXPECT_EQ(seq->item[1], nullptr) << "an item whose elements all go is left empty";

  // (0xFFFF, 0xFFFF) removes every element, leaving the level null, and a second call on that
  // empty level returns 0.
  ASSERT_EQ(DICOM_Attribute_Delete(nullptr, &root, &target, 0xFFFF, 0xFFFF), 1);
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(DICOM_Attribute_Delete(nullptr, &root, &target, 0xFFFF, 0xFFFF), 0) << "empty level";
}

TEST_F(Tree_Copy, SortPutsThePreferredDuplicateFirst) {
  DICOM_Attribute* forced = Make_Element(0x0008, 0x0016, 0, "", TAG_FROM_MODULE | TAG_FORCED);
  forced->type = ('3' << 8) | ' ';
  DICOM_Attribute* plain = Make_Element(0x0008, 0x0016, VR_UI, "1.2", TAG_FROM_DICOM);
  plain->type = ('1' << 8) | ' ';
  plain->flags |= TAG_DELETED;
  target = Make_Level({Make_Element(0x0010, 0x0010), plain, forced});
  // The forced module duplicate comes first even though it was listed last. The two duplicates
  // then share the lower type code, '1' rather than '3', as well as the deletion mark.
  ASSERT_EQ(DICOM_Attribute_Sort(nullptr, &root, &target), 1);
  EXPECT_EQ(target, forced);
  EXPECT_EQ(forced->next, plain);
  EXPECT_EQ(plain->next->group, 0x0010);
  EXPECT_EQ(target->last, nullptr);
  // Duplicates share the lower type, the deletion mark and the dictionary VR.
  EXPECT_EQ(forced->type, plain->type);
  EXPECT_EQ(forced->type, ('1' << 8) | ' ');
  EXPECT_TRUE(forced->flags & TAG_DELETED);
  EXPECT_EQ(Count("OVERRIDE twice"), 0);

  // A second forced duplicate is spliced in straight after the first, which gives the sort two
  // OVERRIDE entries for one tag.
  DICOM_Attribute* second = Make_Element(0x0008, 0x0016, 0, "", TAG_FORCED);
  second->next = forced->next;
  forced->next = second;
  ASSERT_EQ(DICOM_Attribute_Sort(nullptr, &root, &target), 1);
  EXPECT_EQ(target, forced);
  EXPECT_EQ(forced->next, second) << "two forced duplicates keep their order";
  EXPECT_GE(Count("(0008,0016) Tag is defined as OVERRIDE twice!"), 1);
}

TEST_F(Tree_Copy, SortOrdersItemLevels) {
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140);
  Set_Items(seq, {Make_Level({Make_Element(0x0008, 0x1155), Make_Element(0x0008, 0x1150)}, 1)});
  target = Make_Level({Make_Element(0x0020, 0x000D), seq});
  ASSERT_EQ(DICOM_Attribute_Sort(nullptr, &root, &target), 1);
  EXPECT_EQ(Tags_Of(target), (Tag_List{{0x0008, 0x1140}, {0x0020, 0x000D}}));
  // The sort also orders the levels held in items.
  EXPECT_EQ(Tags_Of(seq->item[0]), (Tag_List{{0x0008, 0x1150}, {0x0008, 0x1155}}));
}

// The copies of a multi-frame read's records: item marks are left out at
// every depth, descriptions become one kept text shared by the source and its
// copies; a copy made outside that scope owns its own. Letting a kept
// description go on one element (a new description, emptied in place,
// freed) leaves every other element that carries it as it was.
TEST_F(Tree_Copy, FrameRecordCopiesLeaveOutItemMarksAndShareDescriptions) {
  auto described = [](DICOM_Attribute* e, const char* text) {
    // strdup gives each element a description text of its own.
    e->description = strdup(text);
    return e;
  };
  // Builds an item mark (group 0xFFFE) carrying the dictionary VR that the copy tests for.
  auto mark = [](uint16_t element, uint16_t vr_dict) {
    DICOM_Attribute* e = Make_Element(0xFFFE, element);
    e->VR_dict = vr_dict;
    return e;
  };
  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140);
  Set_Items(seq, {Make_Level({mark(0xE000, VR_ITEM), described(Make_Element(0x0008, 0x1150, VR_UI, "1.1"), "Ref"),
                              mark(0xE00D, VR_DELIMITER)},
                             1)});
  source = Make_Level({described(Make_Element(0x0008, 0x0016, VR_UI, "1.2"), "Class"), seq,
                       described(Make_Element(0x0008, 0x0060, VR_CS, "MR"), ""), mark(0xFFFE, VR_DELIMITER),
                       Make_Element(0x0010, 0x0010, VR_PN, "name")});

  // Outside the scope: marks and descriptions copied, each owned.
  ASSERT_EQ(DICOM_Attribute_Copy(nullptr, &root, &target, source), 1);
  // Outside the scope the marks are kept and sorted among the elements: (FFFE,FFFE) goes last at
  // the top level, and inside the item the marks follow (0008,1150).
  EXPECT_EQ(Tags_Of(target), (Tag_List{{0x0008, 0x0016}, {0x0008, 0x0060}, {0x0008, 0x1140}, {0x0010, 0x0010}, {0xFFFE, 0xFFFE}}));
  ASSERT_EQ(target->next->next->nb_item, 1);
  EXPECT_EQ(Tags_Of(target->next->next->item[0]), (Tag_List{{0x0008, 0x1150}, {0xFFFE, 0xE000}, {0xFFFE, 0xE00D}}));
  EXPECT_STREQ(target->description, "Class");
  // The pointers differ because the copy owns its own text, and neither element is marked as kept.
  EXPECT_NE(target->description, source->description);
  EXPECT_EQ(target->description_kept, 0);
  EXPECT_EQ(source->description_kept, 0);

  DICOM_Attribute* frames[2] = {nullptr, nullptr};
  {
    // While this object exists, copies leave out marks and share descriptions. It ends at the
    // closing brace, before the checks run.
    DICOM_Frame_Record_Copies copies;
    for (DICOM_Attribute*& frame : frames) {
      // Each frame is copied with a cursor of its own, reset first.
      DICOM_Sequence_Root cursor;
      DICOM_Attribute_Sequence_Reset(nullptr, &cursor);
      ASSERT_EQ(DICOM_Attribute_Copy(nullptr, &cursor, &frame, source), 1);
    }
  }
  for (DICOM_Attribute* frame : frames) {
    EXPECT_EQ(Tags_Of(frame), (Tag_List{{0x0008, 0x0016}, {0x0008, 0x0060}, {0x0008, 0x1140}, {0x0010, 0x0010}}));
    const DICOM_Attribute* copied_seq = frame->next->next;
    ASSERT_EQ(copied_seq->nb_item, 1);
    EXPECT_EQ(Tags_Of(copied_seq->item[0]), (Tag_List{{0x0008, 0x1150}}));
    EXPECT_STREQ(copied_seq->item[0]->description, "Ref");
    EXPECT_EQ(Value_Of(copied_seq->item[0]), "1.1");
    EXPECT_STREQ(frame->description, "Class");
    // Frame and source hold the same pointer, and both now carry description_kept 1.
    EXPECT_EQ(frame->description, source->description);
    EXPECT_EQ(frame->description_kept, 1);
    EXPECT_EQ(frame->next->description, nullptr);  // an empty description is not carried
  }
  EXPECT_EQ(source->description_kept, 1);
  EXPECT_STREQ(source->description, "Class");
  EXPECT_EQ(frames[1]->description, frames[0]->description);

  // A kept description let go on one element only.
  ASSERT_EQ(DICOM_Attribute_Set_Description(nullptr, frames[0], 0, "%s", "Other"), 1);
  EXPECT_STREQ(frames[0]->description, "Other");
  EXPECT_EQ(frames[0]->description_kept, 0);
  // Emptying (0008,0016) in place on the source returns that element and drops its description,
  // yet frames[1] still reads "Class".
  EXPECT_EQ(DICOM_Attribute_Empty_In_Place(source, 0x0008, 0x0016, false), source);
  EXPECT_EQ(source->description, nullptr);
  EXPECT_EQ(source->description_kept, 0);
  EXPECT_STREQ(frames[1]->description, "Class");
  // Freeing one holder of the shared text leaves it readable through the rest.
  Free_Level(frames[0]);
  EXPECT_STREQ(frames[1]->description, "Class");
  // A copy of a kept description shares it wherever it is made.
  DICOM_Attribute* again = nullptr;
  // Copying a kept description shares it even outside the scope, unlike the owned copy made at the
  // top of the test.
  ASSERT_EQ(DICOM_Attribute_Copy(nullptr, &root, &again, frames[1]), 1);
  EXPECT_EQ(again->description, frames[1]->description);
  Free_Level(frames[1]);
  // The shared text outlives frames[1] because "again" still holds it.
  EXPECT_STREQ(again->description, "Class");
  Free_Level(again);
}
