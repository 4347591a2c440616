/*
 * Tests how DICOM elements are made: the per-VR value encoders behind DICOM_Attribute_Add, keeping
 * values already read, making empty elements, and the module attribute writers. The fixture loads
 * the NEMA dictionary and resets the sequence root before each test. It frees the tree and the
 * module writer registries afterwards.
 */
#include <cstring>

#include "fixtures/capture.h"
#include "dicom/dicom_add.h"
#include "dicom/dicom_write.h"
#include "dicom/nema_db.h"
#include "tree_fixture.h"
#include "util/date_time.h"

namespace {

// Calls an encoder directly with a va_list and frees its buffer. A null result becomes an empty
// string.
std::string Encode(DICOM_Tag_Encoder encoder, int count, ...) {
  va_list args;
  va_start(args, count);
  int32_t length = 0;
  uint8_t* data = encoder(nullptr, &length, count, args);
  va_end(args);
  std::string bytes(data ? (const char*)data : "", data ? (size_t)length : 0);
  free(data);
  return bytes;
}

}  // namespace

class Element_Creation : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    NEMA_db_Init();
    // The log is cleared after the dictionary load so that later counts see only the test's own
    // messages.
    Log().clear();
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
  }
  void TearDown() override {
    Free_Level(tree);
    DICOM_Write_Module_Free();
    Message_Capture::TearDown();
  }
  // The value bytes of (0009,1000 + n) after an add.
  template <typename... Args>
  std::string Add(uint16_t vr, int count, Args... args) {
    // Each call takes a fresh private element, (0009,1000), (0009,1001) and so on, so values never
    // land on an earlier tag.
    uint16_t element = (uint16_t)(0x1000 + next_++);
    DICOM_Attribute_Add(nullptr, &root, &tree, 0x0009, element, vr, count, args...);
    return Value_Of(DICOM_Attribute_Get(nullptr, &root, tree, 0x0009, element, 0));
  }
  DICOM_Sequence_Root root;
  DICOM_Attribute* tree = nullptr;
  int next_ = 0;
};

TEST_F(Element_Creation, EncodersByVR) {
  int32_t ints[] = {1, 1};
  // Text values are padded to an even length, with a space for IS and with NUL for UI.
  EXPECT_EQ(Add(VR_IS, 2, 1, 1), std::string("1\\1 "));
  // A negative count passes an array of that many ints instead of separate arguments.
  EXPECT_EQ(Add(VR_IS, -2, ints), std::string("1\\1 "));
  float half = 0.5f, negative_zero = -0.0f, below_one = 0.99999994f;
  EXPECT_EQ(Add(VR_DS, 1, &half), "0.5 ");
  EXPECT_EQ(Add(VR_DS, 1, &negative_zero), "0 ");
  // 0.99999994 rounds to 1, and 59.9995 seconds below gives "60" with no carry into the minutes.
  EXPECT_EQ(Add(VR_DS, 1, &below_one), "1 ");
  EXPECT_EQ(Add(VR_UI, 1, "1.2.3"), std::string("1.2.3\0", 6));
  EXPECT_EQ(Add(VR_UI, 2, "1.2", "3.4"), std::string("1.2\\3.4\0", 8));
  EXPECT_EQ(Add(VR_CS, 2, "A", "BC"), "A\\BC");
  EXPECT_EQ(Add(VR_LT, 1, "odd"), "odd ");
  Date_Record d1{}, d2{};
  Vald_Date_Set(&d1, 2024, 3, 15);
  Vald_Date_Set(&d2, 1999, 12, 31);
  EXPECT_EQ(Add(VR_DA, 1, &d1), "20240315");
  // Two dates encode to 17 characters (the clean-up of an added element then refuses them).
  EXPECT_EQ(Encode(DICOM_Tag_Add_DA, 2, &d1, &d2), "20240315\\19991231");
  Time_Record t1{}, t2{};
  Vald_Time_Set_Float(&t1, 10, 20, 30.5f);
  Vald_Time_Set_Float(&t2, 10, 20, 59.9995f);
  EXPECT_EQ(Add(VR_TM, 1, &t1), "102030.500");
  EXPECT_EQ(Add(VR_TM, 1, &t2), "102060");
  EXPECT_EQ(Add(VR_DT, 1, &d1, &t1), "20240315102030.500");
  // Binary values are little endian, and OB's three bytes get one zero byte to reach an even
  // length.
  EXPECT_EQ(Add(VR_US, 2, 0x0200, 0xFFFF), std::string("\x00\x02\xFF\xFF", 4));
  EXPECT_EQ(Add(VR_FD, 1, 1.0), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));
  EXPECT_EQ(Add(VR_OB, 3, 1, 2, 3), std::string("\x01\x02\x03\x00", 4));
  EXPECT_EQ(Add(VR_AT, 2, 0x0028, 0x0010), std::string("\x28\x00\x10\x00", 4));
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
}

TEST_F(Element_Creation, AttributeTagsComeInPairs) {
  // Three numbers keep only the first pair and warn. A single number gives an empty value, and the
  // count of 2 below includes the first warning.
  EXPECT_EQ(Add(VR_AT, 3, 0x0028, 0x0010, 0x0030), std::string("\x28\x00\x10\x00", 4));
  EXPECT_EQ(Count("VR=AT: only multiple of 2 accepted (nb_arg=3 != 2*n)"), 1);
  EXPECT_EQ(Add(VR_AT, 1, 0x0028), "") << "a lone number gives no value";
  EXPECT_EQ(Count("only multiple of 2 accepted"), 2);
}

TEST_F(Element_Creation, ExistingValuesStayAndEmptyElementsAreMade) {
  DICOM_Attribute* read = Make_Element(0x0010, 0x0010, VR_PN, "X^Y ");
  tree = Make_Level({read});
  // A count of 0 leaves the value read from the file and its TAG_FROM_DICOM flag in place.
  DICOM_Attribute_Add(nullptr, &root, &tree, 0x0010, 0x0010, VR_PN, 0);
  EXPECT_EQ(Value_Of(tree), "X^Y ");
  EXPECT_EQ(tree->flags, TAG_FROM_DICOM);

  DICOM_Attribute_Add(nullptr, &root, &tree, 0x0008, 0x0020, VR_DA, 0);
  DICOM_Attribute* empty = DICOM_Attribute_Get(nullptr, &root, tree, 0x0008, 0x0020, 0);
  ASSERT_NE(empty, nullptr);
  // (0008,0020) sorts before (0010,0010), so the new empty element becomes the head of the level.
  EXPECT_EQ(tree, empty) << "inserted in order";
  EXPECT_EQ(empty->length, 0);
  EXPECT_EQ(empty->mode, 8);
  EXPECT_EQ(empty->flags, TAG_FROM_VALD);
  EXPECT_NE(empty->entry, nullptr);

  // The UN VR has no encoder: an error is logged and the element is left with length 0.
  DICOM_Attribute_Add(nullptr, &root, &tree, 0x0009, 0x1001, VR_UN, 1, 5);
  EXPECT_EQ(Count("tag (0009,1001) VR=UN not implemented"), 1);
  EXPECT_EQ(Count("Error: file:NEMA_Tag_Add line:"), 1);
  EXPECT_EQ(DICOM_Attribute_Get(nullptr, &root, tree, 0x0009, 0x1001, 0)->length, 0);
}

namespace {
// Writer returns 1 only on its second call.
int writes = 0;
int Writer(HWND, DICOM_Sequence_Root*, DICOM_Attribute**, DICOM_Attribute*, void*) { return ++writes == 2; }
}  // namespace

TEST_F(Element_Creation, ModuleWritersAndTheTypeTwoDefault) {
  DICOM_Attribute* type2 = Make_Element(0x0010, 0x0030, 0, "", TAG_FROM_MODULE);
  type2->type = ('2' << 8) | ' ';
  type2->VR_dict = VR_DA;
  DICOM_Attribute* type3 = Make_Element(0x0010, 0x1010, 0, "", TAG_FROM_MODULE);
  type3->type = ('3' << 8) | ' ';
  DICOM_Attribute* untyped = Make_Element(0x0010, 0x1020, 0, "", TAG_FROM_MODULE);
  // A type 2 element is written empty with its dictionary VR, while type 3 is not written, and
  // both calls return 1.
  EXPECT_EQ(DICOM_Write_Module_Attribute(nullptr, &root, &tree, type2, nullptr), 1);
  EXPECT_EQ(DICOM_Write_Module_Attribute(nullptr, &root, &tree, type3, nullptr), 1);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0010, 0x0030}}));
  EXPECT_EQ(tree->VR, VR_DA);
  Trace_Mode = 1;
  EXPECT_EQ(DICOM_Write_Module_Attribute(nullptr, &root, &tree, untyped, nullptr), 0);
  EXPECT_EQ(Count("ERROR: Unknown tag type (0010,1020)"), 1);

  // A writer in both registries is called twice; the second result decides.
  DICOM_Write_Module_Add_Group(0x0010, Writer);
  DICOM_Write_Module_Add_Private(0x0010, Writer);
  EXPECT_EQ(DICOM_Write_Module_Attribute(nullptr, &root, &tree, type3, nullptr), 0);
  // Each registry's writer ran once.
  EXPECT_EQ(writes, 2);
  // The three module elements were made outside the tree, so each is freed here.
  for (DICOM_Attribute* a : {type2, type3, untyped}) DICOM_Attribute_Free(nullptr, a);
}
