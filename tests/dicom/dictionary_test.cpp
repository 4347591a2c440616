/*
 * Tests the built-in tag dictionary. NEMA_db_Init parses the shipped tables into entries once.
 * NEMA_db_Get finds the entry for a group and element, building the dictionary first when it is
 * empty. NEMA_db_Read_Table adds lines in the same text form, and NEMA_db_Cleanup empties the
 * dictionary. The fixture runs the library clean-up before each test, and Message_Capture collects
 * the parser's warnings so tests can count them by text or kind.
 */
#include <cstring>

#include "fixtures/capture.h"
#include "dicom/dicom_attribute.h"
#include "dicom/dicom_complete.h"
#include "dicom/nema_db.h"

// Every test starts from an unbuilt dictionary, whatever ran before it (the
// library's clean-up also drops cached trees that point into the dictionary).
class Dictionary : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    // Without this, a dictionary built or extended by an earlier test would make NEMA_db_Init
    // return 0 here. Entries read by earlier tests would also still answer look-ups.
    DICOM_Library_Cleanup();
  }
};

TEST_F(Dictionary, EveryBuiltInLineParses) {
  // Pins the number of built-in tables. Adding or removing one means this count and the table
  // index checked at the end must both be revisited.
  ASSERT_EQ(NEMA_db_Table_Count, 53);
  int32_t lines = 0;
  for (int32_t t = 0; t < NEMA_db_Table_Count; ++t) lines += NEMA_db_Tables[t].count;
  // Every shipped line parses into an entry of its own, with no warning.
  EXPECT_EQ(NEMA_db_Init(), lines);
  EXPECT_EQ(Count("Syntax error"), 0);
  EXPECT_EQ(Count("duplicate tag"), 0);
  EXPECT_EQ(Count_Kind(KIND_WARNING), 0);
  EXPECT_STREQ(NEMA_db_Get(0x0028, 0x0400)->name, "Transform Label");
  // A second call on a built dictionary builds nothing and returns 0.
  EXPECT_EQ(NEMA_db_Init(), 0) << "built once";
  EXPECT_STREQ(NEMA_db_Tables[46].name, "DICOM_Group_50xx");
}

TEST_F(Dictionary, EntriesCarryAlternativesMultiplicityAndRetirement) {
  struct Case {
    uint16_t group, element;
    const char* name;
    int count;
    std::vector<std::tuple<uint16_t, int, int>> vr_vm;
  };
  // Each case lists the expected VR alternatives, each with its minimum and maximum VM; -1 as a VM
  // bound is printed as "n", as the last check shows. Only as many alternatives as a case lists
  // are compared, so cases whose count is -1 or 0 still check their first pair.
  const Case cases[] = {
      {0x0028, 0x0106, "Smallest Image Pixel Value", 2, {{VR_US, 1, 1}, {VR_SS, 1, 1}}},
      {0x0028, 0x3006, "LUT Data", 3, {{VR_US, 1, -1}, {VR_SS, 1, -1}, {VR_OW, 1, 1}}},
      {0x0028, 0x1101, "Red Palette Color Lookup Table Descriptor", 2, {{VR_US, 3, 3}, {VR_SS, 3, 3}}},
      {0x0018, 0x0032, "Energy Window Centerline", -1, {{VR_DS, 1, 1}}},
      {0x0018, 0x1240, "Upper/Lower Pixel Values", 0, {{VR_RT, -1, -1}}},
      {0x0008, 0x0001, "Length to End", -1, {{VR_UL, 1, 1}}},
      {0x0002, 0x0000, "Group Length", 1, {{VR_UL, 1, 1}}},
      {0x6000, 0x3000, "Overlay Data", 2, {{VR_OB, 1, 1}, {VR_OW, 1, 1}}},
      {0x60FE, 0x3000, "Overlay Data", 2, {{VR_OB, 1, 1}, {VR_OW, 1, 1}}},
      {0x0028, 0x0800, "Code Label", -1, {{VR_CS, 1, -1}}},
      {0xFFFE, 0xE000, "Item", 1, {{VR_ITEM, 1, 1}}},
      {0xFFFE, 0xE0DD, "Sequence Delimitation Item", 1, {{VR_DELIMITER, 1, 1}}},
  };
  for (const Case& c : cases) {
    // std::hex makes a failing case show its tag in hex, as the dictionary writes it.
    SCOPED_TRACE(::testing::Message() << std::hex << c.group << "," << c.element);
    NEMA_db_Entry* e = NEMA_db_Get(c.group, c.element);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, c.name);
    EXPECT_EQ(e->count, c.count);
    for (size_t k = 0; k < c.vr_vm.size(); ++k) {
      EXPECT_EQ(e->VR[k], std::get<0>(c.vr_vm[k]));
      EXPECT_EQ(e->VM[k][0], std::get<1>(c.vr_vm[k]));
      EXPECT_EQ(e->VM[k][1], std::get<2>(c.vr_vm[k]));
    }
  }
  // Only even groups in the overlay range resolve; the odd group 6001 gets no entry.
  EXPECT_EQ(NEMA_db_Get(0x6001, 0x3000), nullptr) << "odd group";
  EXPECT_EQ(NEMA_db_Get(0x0028, 0x0810), nullptr) << "'x' element digits are found only as 0";
  EXPECT_EQ(NEMA_db_Get(0x0028, 0x9999), nullptr);
  // Two even overlay groups give back the same entry pointer, so every such group shares one entry
  // object.
  EXPECT_EQ(NEMA_db_Get(0x6002, 0x0010), NEMA_db_Get(0x6000, 0x0010));
  EXPECT_STREQ(NEMA_db_VM_Str(NEMA_db_Get(0x0028, 0x3006)->VM[0]), "1-n");
}

TEST_F(Dictionary, SyntaxErrorsAndDuplicatesAreWarned) {
  // Empties the dictionary so each return value below counts only the lines of that table.
  NEMA_db_Cleanup();
  const char* four[] = {"(0011,0001) Zero  UL 1", "(0011,0010) Too Many  (US 1) or (SS 1) or (OW 1) or (OB 1)",
                        "(0011,0011) Never Read  UL 1"};
  // The second line offers four VR alternatives. The reader stops at that line, logs one syntax
  // error naming its tag, and the call returns 0 even though a valid line comes before it.
  EXPECT_EQ(NEMA_db_Read_Table(four, 3), 0);
  EXPECT_EQ(Count("Syntax error in definition file for (0011,0010)"), 1);
  EXPECT_EQ(Count("Syntax error"), 1) << "the rest of the table is not read";

  // A closing parenthesis with no opening one is also a syntax error for that line.
  const char* unclosed[] = {"(0013,0010) Unclosed  US 1)"};
  EXPECT_EQ(NEMA_db_Read_Table(unclosed, 1), 0);
  EXPECT_EQ(Count("Syntax error in definition file for (0013,0010)"), 1);

  const char* twice[] = {"(0015,0010) First  US 1", "(0015,0010) Second  US 1", "(0015,0012) Third  1-3 RET"};
  // The repeated (0015,0010) is warned about and not counted, so two entries result. The third
  // line, with a VM range and RET but no VR, still parses.
  EXPECT_EQ(NEMA_db_Read_Table(twice, 3), 2);
  EXPECT_EQ(Count("duplicate tag (0015,0010) in definition file"), 1);
  // Count_Raw matches the message with its formatting bytes, which pins the indentation and the
  // highlighted prefix as they are emitted.
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 duplicate tag (0015,0010) in definition file"), 1);
  NEMA_db_Cleanup();
}

// A look-up made before an entry was added, or before the dictionary was
// emptied, does not stand for the one after.
TEST_F(Dictionary, LookUpsFollowAddedEntries) {
  // The miss comes first, so any result remembered from it would show in the look-up after the
  // table is read.
  ASSERT_EQ(NEMA_db_Get(0x0028, 0x9999), nullptr);
  const char* added[] = {"(0028,9999) Added Later  US 1"};
  ASSERT_EQ(NEMA_db_Read_Table(added, 1), 1);
  ASSERT_NE(NEMA_db_Get(0x0028, 0x9999), nullptr);
  EXPECT_STREQ(NEMA_db_Get(0x0028, 0x9999)->name, "Added Later");
  NEMA_db_Cleanup();
  EXPECT_EQ(NEMA_db_Get(0x0028, 0x9999), nullptr);
  // The look-up above rebuilt the dictionary from the built-in tables only; this empties it again.
  NEMA_db_Cleanup();
}

TEST_F(Dictionary, CleanupEmptiesAndTheNextLookUpRebuilds) {
  NEMA_db_Entry* before = NEMA_db_Get(0x0010, 0x0010);
  ASSERT_NE(before, nullptr);
  // Cleanup drops the entries, so `before` is not used after it; only the fresh look-up result is
  // checked.
  NEMA_db_Cleanup();
  NEMA_db_Entry* after = NEMA_db_Get(0x0010, 0x0010);
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(after->name, "Patient's Name");
  EXPECT_EQ(NEMA_db_Init(), 0) << "the look-up already rebuilt it";
}
