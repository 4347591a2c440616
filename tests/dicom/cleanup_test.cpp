/*
 * Checks the cleanup of single elements and of whole trees: byte swapping of big-endian values,
 * value repair chosen by VR, the coded text of the messages, value counts against the dictionary,
 * and a walk that enters sequence items. Each case builds an element with Make_Element and runs
 * one cleanup call with a null first argument. It then compares the value, length, flags and
 * captured messages from the Message_Capture fixture, and frees the element. Log() is cleared
 * before counting, so a count covers only the current case.
 */
#include "fixtures/capture.h"
#include "dicom/dicom_cleanup.h"
#include "dicom/nema_db.h"
#include "tree_fixture.h"

using Tag_Cleanup = Message_Capture;

// Each expected value reverses its bytes within units whose width follows the VR. US is one
// two-byte unit, AT two two-byte units, UL one four-byte unit and FD one eight-byte unit, while OB
// is left as it is.
TEST_F(Tag_Cleanup, BigEndianNumbersBecomeLittleEndian) {
  struct Case {
    uint16_t vr;
    std::string in, out;
    int result;
  };
  // An FD value of four bytes cannot fill an eight-byte unit, so it comes back unchanged and the
  // call returns 0. OB returns 1 with its bytes untouched.
  const Case cases[] = {
      {VR_US, std::string("\x01\x02", 2), std::string("\x02\x01", 2), 1},
      {VR_AT, std::string("\x00\x28\x00\x10", 4), std::string("\x28\x00\x10\x00", 4), 1},
      {VR_UL, std::string("\x01\x02\x03\x04", 4), std::string("\x04\x03\x02\x01", 4), 1},
      {VR_FD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8), 1},
      {VR_FD, std::string("\x01\x02\x03\x04", 4), std::string("\x01\x02\x03\x04", 4), 0},
      {VR_OB, std::string("\x01\x02", 2), std::string("\x01\x02", 2), 1},
  };
  for (const Case& c : cases) {
    DICOM_Attribute* e = Make_Element(0x0028, 0x0010, c.vr, c.in);
    // The mode is set after Make_Element so that the swap sees a big-endian explicit-VR element,
    // and the check below can show that only the big-endian bit was dropped.
    e->mode = NEMA_BIG_ENDIAN | NEMA_EXPLICIT_VR;
    EXPECT_EQ(DICOM_Attribute_Cleanup_Swab(nullptr, e), c.result);
    EXPECT_EQ(Value_Of(e), c.out);
    EXPECT_EQ(e->mode, NEMA_EXPLICIT_VR) << "the big-endian bit is cleared whatever the VR";
    DICOM_Attribute_Free(nullptr, e);
  }
}

// The group is part of each case because a trailing backslash is removed in an even group and kept
// in an odd one. The flags are the ones expected after the repair, and a null message skips the
// log check.
TEST_F(Tag_Cleanup, ValuesAreRepairedByTheirVR) {
  struct Case {
    const char* name;
    uint16_t group, vr;
    std::string in, out;
    int result;
    uint16_t flags;
    const char* message;
  };
  // Seventy characters is six more than the 64 allowed for LO, so both the cut and the "70/vs/64"
  // message can be checked.
  const std::string seventy(70, 'L');
  // Worked examples: 920315 gains the century 19 and 300315 gains 20. An IS of 12.7 keeps 12.
  // 2147483647 and -2147483648 are the ends of the 32-bit range and pass, while 2147483648 is one
  // beyond it and leaves an empty value with TAG_INVALID. Text of odd length is padded to even
  // length with a space, or with a NUL for UI.
  const Case cases[] = {
      {"CS trimmed and padded", 0x0008, VR_CS, " DERIVED\\PRIMARY ", "DERIVED\\PRIMARY ", 1, 0, nullptr},
      {"CS stray characters", 0x0008, VR_CS, "%$AXIAL", "AXIAL ", 1, TAG_SYNTAX_ERROR,
       "2 char in \"%$AXIAL\" not from set"},
      {"LO cut at 64", 0x0008, VR_LO, seventy, std::string(64, 'L'), 1, TAG_SYNTAX_ERROR, "String too long! (70/vs/64 max)"},
      {"even group loses a trailing backslash", 0x0008, VR_LO, "AB\\", "AB", 1, TAG_SYNTAX_ERROR,
       "Removed last char (=\\) from string!"},
      {"odd group keeps it", 0x0009, VR_LO, "AB\\", "AB\\ ", 1, 0, nullptr},
      {"old six-digit date", 0x0008, VR_DA, "920315", "19920315", 1, 0, "Old syntax! 920315 changed to 19920315"},
      {"six-digit date after 2000", 0x0008, VR_DA, "300315", "20300315", 1, 0, nullptr},
      {"dotted date", 0x0008, VR_DA, "1998.07.14", "19980714", 1, 0, "Old syntax! 1998.07.14 changed to 19980714"},
      {"dashed date", 0x0008, VR_DA, "2018-01-01", "20180101", 1, TAG_SYNTAX_ERROR, nullptr},
      {"date with the day's last digit lost", 0x0008, VR_DA, "19100.12.3", "", 0, 0, "Y2K bug! 19100.12.3 = 2000123?"},
      {"multi-valued date", 0x0008, VR_DA, "20010101\\20020202 ", "", 0, TAG_SYNTAX_ERROR,
       "Expecting 6, 8 or 10 bytes but got 18 bytes"},
      {"decimal IS", 0x0020, VR_IS, "12.7\\-3.2", "12\\-3 ", 1, 0, "Converted from \"12.7\\-3.2\" to \"12\\-3\""},
      {"IS above 2**31-1", 0x0020, VR_IS, "2147483648", "", 0, TAG_INVALID, "Value out of range (2147483648"},
      {"IS ten digits", 0x0020, VR_IS, "2999999999", "", 0, TAG_INVALID, "Value out of range"},
      {"IS at the limits", 0x0020, VR_IS, "2147483647\\-2147483648", "2147483647\\-2147483648", 1, 0, nullptr},
      {"IS nine digits", 0x0020, VR_IS, "1\\123456789", "1\\123456789 ", 1, 0, nullptr},
      // Over-long IS values keep their number: no cut turns 1 into 0.
      {"IS of leading zeros", 0x0020, VR_IS, "00000000000001", "1 ", 1, TAG_SYNTAX_ERROR,
       "Converted from \"00000000000001\" to \"1\""},
      {"IS signs and zeros", 0x0020, VR_IS, "+000000000000042\\-0000000000007\\-00000000000000", "42\\-7\\0 ", 1,
       TAG_SYNTAX_ERROR, nullptr},
      {"IS blanks before ten digits", 0x0020, VR_IS, "1\\     1234567890", "1\\1234567890", 1, TAG_SYNTAX_ERROR, nullptr},
      {"IS zeros before a number beyond 32 bits", 0x0020, VR_IS, "0000000000003000000000", "", 0, TAG_INVALID,
       "Value out of range"},
      {"IS long text of many digits", 0x0020, VR_IS, "+0000000000012 3", "", 0, TAG_INVALID, "Value out of range"},
      {"IS decimal beyond 32 bits", 0x0020, VR_IS, "12345678901.5", "", 0, TAG_INVALID,
       "Value out of range (12345678901.5"},
      {"UI blank pad", 0x0008, VR_UI, "1.2.3 ", std::string("1.2.3\0", 6), 1, 0, "(SPACE instead of NULL)"},
      {"CS NUL pad", 0x0008, VR_CS, std::string("ABC\0", 4), "ABC ", 1, 0, "(NULL instead of SPACE)"},
      {"old time", 0x0008, VR_TM, "10:30:00.50", "103000.50 ", 1, TAG_SYNTAX_ERROR,
       "Old syntax! 10:30:00.50 changed to 103000.50"},
      {"AS right-aligned", 0x0010, VR_AS, "5Y", "005Y", 1, 0, nullptr},
      {"US of odd length", 0x0028, VR_US, "abc", "", 0, TAG_INVALID, "Expecting \"Unsigned Short\" but got 3 bytes"},
      {"AE unprintable", 0x0008, VR_AE, "AB\x01" "C", "AB_C", 1, 0, "1 Invalid character in data"},
      {"blank CS empties", 0x0008, VR_CS, "  ", "", 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    // The last argument gives the element no starting flags, so the flags compared afterwards are
    // only those the cleanup set.
    DICOM_Attribute* e = Make_Element(c.group, 0x1000, c.vr, c.in, 0);
    EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, e), c.result);
    EXPECT_EQ(Value_Of(e), c.out);
    // The stored length must equal the size of the repaired value, pad byte included.
    EXPECT_EQ(e->length, (int32_t)c.out.size());
    EXPECT_EQ(e->flags, c.flags);
    if (c.message) {
      // Count finds a message by part of its plain text, so a case may give only a prefix such as
      // "Value out of range (2147483648".
      EXPECT_EQ(Count(c.message), 1);
    }
    DICOM_Attribute_Free(nullptr, e);
  }
}

// The heads and texts with their display codes: reports black, "WARNING:" in
// bold yellow, numbers, letters and inserted values in blue, a dropped tail red.
TEST_F(Tag_Cleanup, MessagesCarryTheirDisplayCodes) {
// B and K are the display codes laid out in the comment above: B for an inserted value and K to go
// back. They are undefined after the table.
#define B "\x01"
#define K "\x02"
  // The head of a report, with the group fixed at 0008 and one %s for the VR.
  const std::string report = "    " K "(" B "0008,1000" K ") VR=" B "%s" K " ";
  // A warning head takes the group as well, because the warning cases use groups 0020 and 0008.
  const std::string warning = "    \xF1\x05WARNING:" K " (" B "%s,1000" K ") VR=" B "%s" K " ";
  // Replaces the first %s with a, then the next %s with b if b is given. For example,
  // head(warning, "0020", "IS") fills in both the group and the VR.
  auto head = [](std::string form, const char* a, const char* b = nullptr) {
    form.replace(form.find("%s"), 2, a);
    if (b) form.replace(form.find("%s"), 2, b);
    return form;
  };
  struct Case {
    uint16_t group, vr;
    std::string in, message;
  };
  // The LO case keeps 64 of its 66 characters, and the two that were cut off follow the truncated
  // text under their own code.
  const Case cases[] = {
      {0x0008, VR_CS, "%$AXIAL",
       head(report, "CS") + B "2" K " char in \"" B "%$AXIAL" K "\" not from set \"" B
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ \\" K "\""},
      {0x0020, VR_IS, "2147483648",
       head(warning, "0020", "IS") + "Value out of range (" B "2147483648" K " \\vs\\ -2**31 to 2**31 - 1)"},
      {0x0008, VR_LO, std::string(66, 'L'),
       head(warning, "0008", "LO") + "String too long! (" B "66" K "/vs/" B "64" K " max) Truncated to \"" B +
           std::string(64, 'L') + K "\"(\x04" "LL" K ")"},
      {0x0008, VR_DA, "920315", head(report, "DA") + "Old syntax! " B "920315" K " changed to " B "19920315" K},
  };
#undef B
#undef K
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Log().clear();
    DICOM_Attribute* e = Make_Element(c.group, 0x1000, c.vr, c.in, 0);
    DICOM_Attribute_Cleanup_Tag(nullptr, e);
    // Each input must give exactly one message, so that the whole coded text can be compared.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].text, c.message);
    DICOM_Attribute_Free(nullptr, e);
  }
}

TEST_F(Tag_Cleanup, ValueCountsAreCheckedAgainstTheDictionary) {
  DICOM_Attribute* modality = Make_Element(0x0008, 0x0060, VR_CS, "CT\\MR", 0);
  // The dictionary entry supplies the value multiplicity: the messages show that (0008,0060)
  // expects one value and (0008,0008) two or more.
  modality->entry = NEMA_db_Get(0x0008, 0x0060);
  ASSERT_NE(modality->entry, nullptr);
  Log().clear();
  // A wrong count returns 0 and sets TAG_INVALID. The values are kept, and the five bytes of
  // "CT\MR" are padded to six.
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, modality), 0);
  EXPECT_TRUE(modality->flags & TAG_INVALID);
  EXPECT_EQ(Value_Of(modality), "CT\\MR ") << "the values stay";
  EXPECT_EQ(Count("Invalid number of values in data!, Expecting VN=1 but got 2 values"), 1);

  DICOM_Attribute* type = Make_Element(0x0008, 0x0008, VR_CS, "ORIGINAL", 0);
  type->entry = NEMA_db_Get(0x0008, 0x0008);
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, type), 0);
  EXPECT_EQ(Count("Not enough values in data! Expecting VN=2-n but got 1 values"), 1);
  DICOM_Attribute_Free(nullptr, modality);
  DICOM_Attribute_Free(nullptr, type);
  // An empty PN element with no entry set returns 1.
  DICOM_Attribute* empty = Make_Element(0x0008, 0x0060, VR_PN, "");
  EXPECT_EQ(DICOM_Attribute_Cleanup_Tag(nullptr, empty), 1) << "no value";
  DICOM_Attribute_Free(nullptr, empty);
}

TEST_F(Tag_Cleanup, ValidCsAndTheTreeWalk) {
  // Worked example: the end blanks go, letters are raised, the dash becomes an underscore, and the
  // text stops at sixteen characters, "AB_C D\E_F_GHIJK".
  char text[32] = "  ab-c d\\e_f_ghijklmnopq ";
  DICOM_Tag_Cleanup_Valid_CS(text);
  EXPECT_STREQ(text, "AB_C D\\E_F_GHIJK");

  DICOM_Attribute* seq = Make_Element(0x0008, 0x1140, VR_SQ);
  Set_Items(seq, {Make_Level({Make_Element(0x0008, 0x1150, VR_UI, "1.2 ")}, 1)});
  DICOM_Attribute* tree = Make_Level({Make_Element(0x0008, 0x0060, VR_CS, " CT "), seq});
  DICOM_Sequence_Root root;
  // The cursor must be reset before the walk, and a depth of 0 afterwards shows that each sequence
  // entered was also left.
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  EXPECT_EQ(DICOM_Attribute_Cleanup(nullptr, &root, tree), 1);
  EXPECT_EQ(Value_Of(tree), "CT");
  // The UI value inside the item was repaired as well, its blank pad turned into a NUL, which
  // shows that the walk enters items.
  EXPECT_EQ(Value_Of(seq->item[0]), std::string("1.2\0", 4));
  EXPECT_EQ(root.Sequence_Depth, 0);
  Free_Level(tree);
}
