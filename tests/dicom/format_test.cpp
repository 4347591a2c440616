/*
 * Tests DICOM_Attribute_Format, which turns a flat list of elements, as a reader leaves them, into
 * a tree. Sequences get items through nb_item and item[], items hold their own elements, and
 * nesting closes either at item and sequence delimiters or where a defined-length value ends by
 * position. Tests also cover DICOM_Attribute_Guess_VR, which sets VR_dict for elements without a
 * usable explicit VR from their value bytes alone. The At helper fills the position fields a
 * reader would set. Tree_Format frees both the input list and the formatted tree after each test.
 */
#include "fixtures/capture.h"
#include "dicom/dicom_format.h"
#include "tree_fixture.h"

namespace {

// A flat-list element at a data-set position: header at `pos`, value 8 bytes on.
DICOM_Attribute* At(int32_t pos, uint16_t group, uint16_t element, uint16_t vr, int32_t length,
                    const std::string& value = "") {
  DICOM_Attribute* a = Make_Element(group, element, vr, value);
  // pos is where the element header starts. offset is always pos + 8 here, even where the
  // positions below leave 12 bytes for an SQ or OB header; length -1 marks an undefined length.
  a->pos = pos;
  a->offset = pos + 8;
  a->length = length;
  return a;
}

class Tree_Format : public Message_Capture {
 protected:
  void TearDown() override {
    // The input list and the tree are freed separately, because the tests treat the result of
    // formatting as its own allocation.
    Free_Level(flat);
    Free_Level(tree);
    Message_Capture::TearDown();
  }
  DICOM_Attribute* flat = nullptr;
  DICOM_Attribute* tree = nullptr;
};

}  // namespace

TEST_F(Tree_Format, DelimitersOpenAndCloseSequencesAndItems) {
  flat = Make_Level({At(0, 0x0008, 0x1140, VR_SQ, -1), At(12, 0xFFFE, 0xE000, 0, -1),
                     At(20, 0x0008, 0x1150, VR_UI, 4, "1.2 "), At(32, 0x0008, 0x1155, VR_UI, 4, "3.4 "),
                     At(44, 0xFFFE, 0xE00D, 0, 0), At(52, 0xFFFE, 0xE0DD, 0, 0),
                     At(60, 0x0010, 0x0010, VR_PN, 4, "X^Y ")});
  // Trace: the undefined-length SQ opens, and the item at 12 becomes its item. The two UI elements
  // join that item, E00D closes it and stays its last element, and E0DD closes the sequence and
  // stays at the top level after it.
  tree = DICOM_Attribute_Format(nullptr, flat);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x1140}, {0xFFFE, 0xE0DD}, {0x0010, 0x0010}}));
  ASSERT_EQ(tree->nb_item, 1);
  EXPECT_EQ(Tags_Of(tree->item[0]),
            (Tag_List{{0xFFFE, 0xE000}, {0x0008, 0x1150}, {0x0008, 0x1155}, {0xFFFE, 0xE00D}}));
  // Elements inside an item are given depth 1.
  EXPECT_EQ(tree->item[0]->next->depth, 1);
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
}

TEST_F(Tree_Format, DefinedLengthsCloseByPosition) {
  // Sequence value 12..52 (two items of 12 bytes with their headers), then a top-level element.
  flat = Make_Level({At(0, 0x0008, 0x1140, VR_SQ, 40), At(8, 0xFFFE, 0xE000, 0, 12),
                     At(16, 0x0008, 0x1150, VR_UI, 4, "1.2 "), At(28, 0xFFFE, 0xE000, 0, 12),
                     At(36, 0x0008, 0x1150, VR_UI, 4, "5.6 "), At(48, 0x0010, 0x0010, VR_PN, 4, "X^Y ")});
  // Using the offsets set here, the SQ value covers bytes 8 to 48. Each item spans its 8-byte
  // header plus 12 bytes (8 to 28, then 28 to 48). So the PN at 48 is the first element past the
  // sequence and goes to the top level without any delimiter.
  tree = DICOM_Attribute_Format(nullptr, flat);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x1140}, {0x0010, 0x0010}}));
  ASSERT_EQ(tree->nb_item, 2);
  EXPECT_EQ(Value_Of(tree->item[1]->next), "5.6 ");
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
}

TEST_F(Tree_Format, MalformedNestingIsReportedAndRepaired) {
  // Missing sequence delimiter: a lower tag leaves the sequence, a higher one stays in it.
  flat = Make_Level({At(0, 0x0008, 0x1140, VR_SQ, -1), At(12, 0xFFFE, 0xE000, 0, -1),
                     At(20, 0x0008, 0x1155, VR_UI, 4, "1.2 "), At(32, 0x0008, 0x1160, VR_IS, 2, "1 "),
                     At(42, 0x0008, 0x0016, VR_UI, 4, "1.2 ")});
  tree = DICOM_Attribute_Format(nullptr, flat);
  // The warning names the element at which the open sequence was closed, not the sequence itself.
  EXPECT_EQ(Count("(0008,0016) missing end of sequence tag!"), 1);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x1140}, {0x0008, 0x0016}}));
  EXPECT_EQ(Tags_Of(tree->item[0]), (Tag_List{{0xFFFE, 0xE000}, {0x0008, 0x1155}, {0x0008, 0x1160}}));
  Free_Level(flat);
  Free_Level(tree);

  // An undefined-length SQ not followed by an item is closed at once and marked deleted.
  Log().clear();
  flat = Make_Level({At(0, 0x0008, 0x1140, VR_SQ, -1), At(12, 0x0010, 0x0010, VR_PN, 4, "X^Y ")});
  tree = DICOM_Attribute_Format(nullptr, flat);
  EXPECT_EQ(Count("(0008,1140) Syntax Error! VR=SQ should be followed by an \"item\" tag"), 1);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0008, 0x1140}, {0x0010, 0x0010}}));
  // The SQ stays in the tree with TAG_DELETED set rather than being removed, so the element after
  // it still follows it at the top level.
  EXPECT_TRUE(tree->flags & TAG_DELETED);
  Free_Level(flat);
  Free_Level(tree);

  // Encapsulated pixel data becomes a sequence of fragments; an implicit
  // private element followed by an item becomes a sequence.
  Log().clear();
  // The private element has VR 0 and undefined length; the item after it makes it a sequence
  // flagged TAG_PRIVATE. The pixel data's fragments, an empty one and a 4-byte one, become its two
  // items. Each E0DD stays at the top level right after the element it closes.
  flat = Make_Level({At(0, 0x0029, 0x1010, 0, -1), At(8, 0xFFFE, 0xE000, 0, -1), At(16, 0x0029, 0x1011, VR_LO, 2, "AB"),
                     At(26, 0xFFFE, 0xE00D, 0, 0), At(34, 0xFFFE, 0xE0DD, 0, 0),
                     At(42, 0x7FE0, 0x0010, VR_OB, -1), At(54, 0xFFFE, 0xE000, 0, 0),
                     At(62, 0xFFFE, 0xE000, 0, 4, "\xFF\xD8\xFF\xD9"), At(74, 0xFFFE, 0xE0DD, 0, 0)});
  tree = DICOM_Attribute_Format(nullptr, flat);
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
  EXPECT_EQ(Tags_Of(tree), (Tag_List{{0x0029, 0x1010}, {0xFFFE, 0xE0DD}, {0x7FE0, 0x0010}, {0xFFFE, 0xE0DD}}));
  EXPECT_EQ(tree->nb_item, 1);
  EXPECT_TRUE(tree->flags & TAG_PRIVATE);
  // tree->next is the first sequence delimiter, so the element after it is the pixel data.
  DICOM_Attribute* pixels = tree->next->next;
  ASSERT_EQ(pixels->nb_item, 2);
  EXPECT_EQ(Value_Of(pixels->item[1]), "\xFF\xD8\xFF\xD9");
}

TEST_F(Tree_Format, VrGuessesFromTheValue) {
  struct Case {
    uint16_t group, element;
    std::string value;
    uint16_t vr;
  };
  // Each case is a private element with VR 0. The guess depends on the value alone: a dotted
  // number, digits, a backslash-separated value, a float, short upper-case text and longer text
  // give different text VRs. Four binary bytes are told apart as FL or SL, two give SS, and three
  // give nothing. Element 0000 gives UL and 0010 gives LO whatever the value.
  const Case cases[] = {
      {0x0009, 0x1001, "1.2.840.10008.5.1.4.1.1.20", VR_UI},
      {0x0009, 0x1001, "12345 ", VR_IS},
      {0x0009, 0x1001, "123\\45", VR_SH},
      {0x0009, 0x1001, "-1.5e3", VR_DS},
      {0x0009, 0x1001, "HEAD FIRST", VR_CS},
      {0x0009, 0x1001, "A free text of more than sixteen characters", VR_ST},
      {0x0009, 0x1001, std::string("\x00\x00\x80\x3F", 4), VR_FL},
      {0x0009, 0x1001, std::string("\x10\x00\x00\x00", 4), VR_SL},
      {0x0009, 0x1001, std::string("\x01\x02", 2), VR_SS},
      {0x0009, 0x1001, std::string("\x00\x01\x02", 3), 0},
      {0x0009, 0x0000, std::string("\x10\x00\x00\x00", 4), VR_UL},
      {0x0009, 0x0010, "ACME", VR_LO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DICOM_Attribute* e = Make_Element(c.group, c.element, 0, c.value);
    DICOM_Attribute_Guess_VR(nullptr, e);
    EXPECT_EQ(e->VR_dict, c.vr);
    // Every guess, including the one that finds nothing, marks the element as having had no VR.
    EXPECT_TRUE(e->flags & TAG_NO_VR);
    DICOM_Attribute_Free(nullptr, e);
  }
  struct Explicit {
    uint16_t in, out;
    bool syntax;
  };
  // Explicit VRs: an unknown code and UT end as 0, UH is kept, and OX becomes OW with
  // TAG_SYNTAX_ERROR set and a warning naming the element.
  const Explicit explicit_vrs[] = {{DICOM_VR_Code('X', 'Y'), 0, false}, {VR_UT, 0, false}, {VR_UH, VR_UH, false},
                                   {VR_OX, VR_OW, true}};
  for (const Explicit& x : explicit_vrs) {
    DICOM_Attribute* e = Make_Element(0x0009, 0x1001, x.in, "AB");
    e->VR_dict = VR_LO;
    DICOM_Attribute_Guess_VR(nullptr, e);
    EXPECT_EQ(e->VR, x.out);
    EXPECT_EQ((e->flags & TAG_SYNTAX_ERROR) != 0, x.syntax);
    DICOM_Attribute_Free(nullptr, e);
  }
  EXPECT_EQ(Count("(0009,1001) Explicit VR=OX is invalid!"), 1);
}

namespace {

// Every element of a tree, items included, with every field a copy sets:
// where it was read, its types, value, description and whether it is the
// level's tail.
std::string Dump(const DICOM_Attribute* first) {
  std::string out;
  for (const DICOM_Attribute* e = first; e; e = e->next) {
    char line[192];
    // last is printed as 0 (none), 1 (the element itself) or 2 (another element), so the dumps of
    // two separate trees can be compared without their pointers.
    std::snprintf(line, sizeof line,
                  "(%04x,%04x) d%d f%04x vr%04x/%04x m%d t%04x vm%u pos%d/%d/%d len%d data%d e%d last%d desc%d:", e->group,
                  e->element, e->depth, e->flags, e->VR, e->VR_dict, e->mode, e->type, e->vm, e->line_pos, e->pos,
                  e->offset, e->length, e->data != nullptr, e->entry != nullptr,
                  e->last == nullptr ? 0 : e->last == e ? 1 : 2, e->description_kept);
    out += line + std::string(e->description ? e->description : "(none)") + " [" + Value_Of(e) + "]";
    // Recurses into each item, so two dumps match only if their nesting matches too.
    for (int j = 0; j < e->nb_item; ++j) out += "{" + Dump(e->item[j]) + "}";
    out += "\n";
  }
  return out;
}

}  // namespace

TEST_F(Tree_Format, AConsumedListGivesTheTreeAndMessagesOfAKeptOne) {
  // Nesting by delimiters, by lengths, a missing delimiter, an implicit
  // sequence and encapsulated fragments.
  const auto make = [] {
    // The lambda builds a new, identical list on each call, because the consuming form takes its
    // input away.
    DICOM_Attribute* list = Make_Level({At(0, 0x0008, 0x1140, VR_SQ, -1), At(12, 0xFFFE, 0xE000, 0, -1),
                       At(20, 0x0008, 0x1150, VR_UI, 4, "1.2 "), At(32, 0xFFFE, 0xE00D, 0, 0),
                       At(40, 0xFFFE, 0xE0DD, 0, 0), At(48, 0x0008, 0x1155, VR_SQ, 20),
                       At(56, 0xFFFE, 0xE000, 0, 12), At(64, 0x0008, 0x1150, VR_UI, 4, "5.6 "),
                       At(76, 0x0008, 0x2112, VR_SQ, -1), At(88, 0xFFFE, 0xE000, 0, -1),
                       At(96, 0x0008, 0x1155, VR_UI, 4, "7.8 "), At(108, 0x0008, 0x0016, VR_UI, 4, "1.2 "),
                       At(120, 0x0029, 0x1010, 0, -1), At(128, 0xFFFE, 0xE000, 0, -1),
                       At(136, 0x0029, 0x1011, VR_LO, 2, "AB"), At(146, 0xFFFE, 0xE00D, 0, 0),
                       At(154, 0xFFFE, 0xE0DD, 0, 0), At(162, 0x7FE0, 0x0010, VR_OB, -1),
                       At(174, 0xFFFE, 0xE000, 0, 0), At(182, 0xFFFE, 0xE000, 0, 4, "\xFF\xD8\xFF\xD9"),
                       At(194, 0xFFFE, 0xE0DD, 0, 0), At(202, 0x0010, 0x0010, VR_PN, 0, "X")});
    // What a read leaves on its elements besides their values.
    DICOM_Attribute* e = list;
    for (int k = 0; e; e = e->next, ++k) {
      // Varies vm, mode and line_pos per element. Descriptions are empty at k = 1, 9 and 17 and
      // "Read" at k = 5, 13 and 21. A field the consuming path fails to carry over therefore
      // changes the dump.
      e->vm = static_cast<uint32_t>(k % 3);
      e->mode = static_cast<uint8_t>(k % 2);
      e->line_pos = k;
      if (k % 4 == 1) e->description = strdup(k % 8 == 1 ? "" : "Read");
    }
    return list;
  };
  flat = make();
  // The third argument asks for the kept form, leaving `flat` intact. Its dump and log serve as
  // the reference for the consuming call.
  tree = DICOM_Attribute_Format(nullptr, flat, true);
  const std::string kept = Dump(tree);
  const auto texts = [] {
    std::vector<std::string> out;
    for (const auto& m : Log()) out.push_back(std::to_string(m.kind) + " " + m.text);
    return out;
  };
  const std::vector<std::string> kept_log = texts();
  Free_Level(flat);
  Free_Level(tree);
  Log().clear();

  flat = make();
  // The consuming form takes the list through its address and leaves `flat` null. It must give the
  // same dump and the same messages in the same order.
  tree = DICOM_Attribute_Format_Consuming(nullptr, &flat);
  EXPECT_EQ(flat, nullptr);
  EXPECT_EQ(Dump(tree), kept);
  EXPECT_EQ(texts(), kept_log);
  EXPECT_EQ(Count("(0008,0016) missing end of sequence tag!"), 1);
}
