// Types and dictionary VRs taken from a module tree into a data set's tree:
// the walk gives what a look-up of each element at the cursor gives, leaves
// the same module tree behind, and passes a number of elements that grows
// with the trees, not with their product.
#include <string>
#include <vector>

#include "dicom/dicom_complete.h"
#include "fixtures/capture.h"
#include "tree_fixture.h"

namespace {

constexpr uint16_t Type_Code(char a, char b) { return (uint16_t)((uint8_t)a << 8 | (uint8_t)b); }

DICOM_Attribute* Module_Entry(uint16_t group, uint16_t element, uint16_t type, uint16_t vr = 0) {
  DICOM_Attribute* a = Make_Element(group, element, 0, "", TAG_FROM_MODULE);
  a->type = type;
  a->VR_dict = vr;
  return a;
}

DICOM_Attribute* Sequence_Of(uint16_t group, uint16_t element, const std::vector<DICOM_Attribute*>& items,
                          uint16_t type = 0) {
  DICOM_Attribute* s = Make_Element(group, element, VR_SQ);
  s->type = type;
  Set_Items(s, items);
  return s;
}

// The look-up of every element at the cursor, one after the other: what the
// walk must give.
void Complement_By_Lookups(DICOM_Sequence_Root* root, DICOM_Attribute* module, DICOM_Attribute* first) {
  for (DICOM_Attribute* e = first; e; e = e->next) {
    if (DICOM_Attribute* m = DICOM_Attribute_Get(nullptr, root, module, e->group, e->element, 0)) {
      e->type = m->type;
      if (!e->VR_dict) e->VR_dict = m->VR_dict;
    }
    if (!e->item || e->nb_item <= 0) continue;
    DICOM_Attribute_Sequence_Start(nullptr, root, e->group, e->element, e->flags, KIND_TRACE5);
    DICOM_Attribute_Item_Start(nullptr, root, KIND_TRACE5);
    for (int j = 0; j < e->nb_item && e->item[j]; ++j) Complement_By_Lookups(root, module, e->item[j]);
    DICOM_Attribute_Item_Stop(nullptr, root, KIND_TRACE5);
    DICOM_Attribute_Sequence_Stop(nullptr, root, KIND_TRACE5);
  }
}

// A tree as text: every element's numbers, depth, type, dictionary VR and
// items, in list order.
std::string Tree_Text(const DICOM_Attribute* first, int indent = 0) {
  std::string s;
  char line[96];
  for (const DICOM_Attribute* e = first; e; e = e->next) {
    snprintf(line, sizeof line, "%*s(%04X,%04X) d%d t%04X v%04X items %d\n", indent, "", e->group, e->element, e->depth,
             e->type, e->VR_dict, e->nb_item);
    s += line;
    for (int j = 0; j < e->nb_item && e->item; ++j) {
      s += std::string((size_t)indent + 2, ' ') + "item " + std::to_string(j) + "\n";
      s += Tree_Text(e->item[j], indent + 4);
    }
  }
  return s;
}

struct Module_Trees {
  DICOM_Attribute* data = nullptr;
  DICOM_Attribute* module = nullptr;
};

// A module whose levels hold duplicated numbers (the first answers a look-up;
// an item slot takes the level's last element when it has the numbers), a
// sequence without items, and a data set that meets each of them, misses
// sequences at two depths (each becomes an empty sequence of the module),
// meets such a sequence again, asks with group or element 0xFFFF (any), has
// an empty item slot and nests beyond the depth the cursor keeps.
Module_Trees Make_Module_Trees() {
  Module_Trees t;
  t.module = Make_Level({
      Module_Entry(0x0008, 0x0016, Type_Code('1', ' '), VR_UI),
      Sequence_Of(0x0008, 0x1140,
               {Make_Level({Module_Entry(0x0008, 0x1150, Type_Code('1', 'C'), VR_UI), Module_Entry(0x0008, 0x1155, Type_Code('1', ' '), VR_UI)},
                           1)},
               Type_Code('3', ' ')),
      Module_Entry(0x0010, 0x0010, Type_Code('2', ' '), VR_PN),
      Module_Entry(0x0010, 0x0010, Type_Code('3', ' '), VR_LO),
      Sequence_Of(0x0018, 0x9346, {}, Type_Code('3', ' ')),
      Sequence_Of(0x0040, 0x0275, {Make_Level({Module_Entry(0x0040, 0x0009, Type_Code('1', 'C'), VR_SH)}, 1)}, Type_Code('3', ' ')),
      Sequence_Of(0x0040, 0x0275, {Make_Level({Module_Entry(0x0040, 0x0009, Type_Code('2', ' '), VR_LO)}, 1)}, Type_Code('1', ' ')),
  });
  // Eleven sequences inside one another.
  DICOM_Attribute* deep = Make_Level({Make_Element(0x0021, 0x1001)}, 11);
  for (int d = 10; d >= 0; --d) deep = Make_Level({Sequence_Of(0x0021, 0x1010, {deep})}, d);
  DICOM_Attribute* preset = Make_Element(0x0008, 0x1150);
  preset->VR_dict = VR_LO;
  DICOM_Attribute* empty_slot = Sequence_Of(0x0008, 0x1115, {nullptr});
  t.data = Make_Level({
      Make_Element(0x0008, 0x0016),
      Sequence_Of(0x0008, 0x1140, {Make_Level({Make_Element(0x0008, 0x1150), Make_Element(0x0008, 0x1155),
                                            Make_Element(0x0009, 0x1001)},
                                           1),
                                Make_Level({preset}, 1)}),
      Sequence_Of(0x0008, 0x1140, {Make_Level({Sequence_Of(0x0009, 0x1020, {Make_Level({Make_Element(0x0009, 0x1021)}, 2)}),
                                            Make_Element(0x0008, 0x1155)},
                                           1)}),
      empty_slot,
      Make_Element(0x0010, 0x0010),
      Sequence_Of(0x0018, 0x9346, {Make_Level({Make_Element(0x0018, 0x9347)}, 1)}),
      Sequence_Of(0x0040, 0x0275, {Make_Level({Make_Element(0x0040, 0x0009)}, 1)}),
      Sequence_Of(0x0019, 0x1010, {Make_Level({Make_Element(0x0019, 0x1011)}, 1)}),
      Sequence_Of(0x0019, 0x1010, {Make_Level({Make_Element(0x0019, 0x1011)}, 1)}),
      Sequence_Of(0x0041, 0x1010, {Make_Level({Make_Element(0x0041, 0x1011)}, 1)}),
      Sequence_Of(0x0040, 0x0275, {Make_Level({Make_Element(0x0040, 0x0009)}, 1)}),
      Make_Element(0xFFFF, 0x0010),
      Make_Element(0x0008, 0xFFFF),
      Make_Element(0xFFFF, 0xFFFF),
      deep,
  });
  return t;
}

class Complement_Module : public Message_Capture {
 protected:
  void TearDown() override {
    for (Module_Trees& t : trees_) {
      Free_Level(t.data);
      Free_Level(t.module);
    }
    Message_Capture::TearDown();
  }
  static std::string Messages() {
    std::string all;
    for (const Captured_Message& m : Log()) all += std::to_string(m.kind) + " " + Plain_Text(m.text) + "\n";
    return all;
  }
  std::vector<Module_Trees> trees_;
};

TEST_F(Complement_Module, GivesWhatALookUpOfEachElementGives) {
  for (int trace : {0, 5}) {
    SCOPED_TRACE("trace mode " + std::to_string(trace));
    Module_Trees expected = trees_.emplace_back(Make_Module_Trees());
    Module_Trees walked = trees_.emplace_back(Make_Module_Trees());
    DICOM_Sequence_Root root;
    Trace_Mode = trace;
    Log().clear();
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    Complement_By_Lookups(&root, expected.module, expected.data);
    const std::string expected_messages = Messages();
    Log().clear();
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    DICOM_Attribute_Complement_Module(nullptr, &root, walked.module, walked.data);
    Trace_Mode = 0;
    EXPECT_EQ(Tree_Text(walked.data), Tree_Text(expected.data));
    EXPECT_EQ(Tree_Text(walked.module), Tree_Text(expected.module));
    EXPECT_EQ(Messages(), expected_messages);
    if (trace == 0) {
      // What the cases are there for, seen on the expected trees.
      EXPECT_EQ(expected.data->type, Type_Code('1', ' '));
      EXPECT_EQ(expected.data->VR_dict, VR_UI);
      EXPECT_EQ(expected.data->next->item[1]->VR_dict, VR_LO) << "a dictionary VR already there stays";
      EXPECT_EQ(expected.data->next->item[1]->type, Type_Code('1', 'C'));
      // The item of a sequence given twice in the module is the one of the
      // level's last element while that is the last, else the first's.
      std::vector<uint16_t> item_types;
      for (DICOM_Attribute* e = expected.data; e; e = e->next)
        if (e->group == 0x0040 && e->element == 0x0275) item_types.push_back(e->item[0]->type);
      EXPECT_EQ(item_types, (std::vector<uint16_t>{Type_Code('2', ' '), Type_Code('1', 'C')}));
      EXPECT_EQ(Count("To many \"sequences\""), 2);
      int pseudo = 0;
      for (DICOM_Attribute* m = expected.module; m; m = m->next) pseudo += (m->group & 1) ? 1 : 0;
      EXPECT_EQ(pseudo, 3) << Tree_Text(expected.module);
    }
  }
}

// 20,000 private sequences of one item each: each is missing from the
// module, which gains an empty sequence for each; a look-up that walked the
// module's level passed 400 million elements.
TEST_F(Complement_Module, PassesElementsInProportionToTheTrees) {
  constexpr int kSequences = 20000;
  Module_Trees& t = trees_.emplace_back();
  t.module = Make_Level({Module_Entry(0x0008, 0x0016, Type_Code('1', ' '), VR_UI), Module_Entry(0x0008, 0x0060, Type_Code('1', ' '), VR_CS),
                         Module_Entry(0x0010, 0x0010, Type_Code('2', ' '), VR_PN)});
  std::vector<DICOM_Attribute*> top = {Make_Element(0x0008, 0x0016), Make_Element(0x0008, 0x0060)};
  for (int k = 0; k < kSequences; ++k) {
    const uint16_t group = (uint16_t)(0x0009 + 2 * (k / 0xF000)), element = (uint16_t)(0x1000 + k % 0xF000);
    top.push_back(Sequence_Of(group, element, {Make_Level({Make_Element(0xFFFE, 0xE000), Make_Element(0xFFFE, 0xE00D)}, 1)}));
  }
  top.push_back(Make_Element(0x0010, 0x0010));
  t.data = Make_Level(top);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  const uint64_t before = DICOM_Attribute_Walked();
  DICOM_Attribute_Complement_Module(nullptr, &root, t.module, t.data);
  EXPECT_LT(DICOM_Attribute_Walked() - before, 16u * kSequences);
  EXPECT_EQ(t.data->type, Type_Code('1', ' '));
  EXPECT_EQ(t.data->last->type, Type_Code('2', ' '));
  EXPECT_EQ(Tags_Of(t.module).size(), 3u + kSequences);
  ASSERT_NE(t.module->last, nullptr);
  EXPECT_EQ(t.module->last->group, 0x0009);
  EXPECT_EQ(t.module->last->element, 0x1000 + kSequences - 1);
  EXPECT_EQ(t.module->last->VR_dict, VR_SQ);
}

}  // namespace
