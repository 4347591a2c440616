// DICOM element values read and written by the rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "dicom/dicom.h"
#include "dicom/dicom_stool.h"
#include "rules_test_util.h"
#include "util/message.h"

namespace {

// Gives the record an element with its value bytes, as a file would.
void Put_Element(Image_Header* h, const char* reference, uint16_t vr, const std::string& value) {
  // Finds the element named by the reference through the same look-up the rules use; on failure
  // ASSERT_NE returns from this helper only, not from the calling test.
  int32_t type = RULE_VAR_NONE;
  auto* element = static_cast<DICOM_Attribute*>(Rules_Locate_Variable(nullptr, reference, h, &type));
  ASSERT_NE(element, nullptr) << reference;
  element->VR = vr;
  // The length is the exact byte count of value with no terminator added, so a text keeps its
  // trailing blank as stored.
  element->length = static_cast<int32_t>(value.size());
  element->data = static_cast<uint8_t*>(std::malloc(value.size()));
  std::memcpy(element->data, value.data(), value.size());
}

// The first condition holds although the value is longer than "ACME", and the bracketed text shows
// the stored trailing blank removed.
TEST(RulesElements, ValuesInConditionsTextsAndArithmetic) {
  Rules_Test_Env env;
  Sample_Record r;
  Put_Element(r.h, "(0008,0070)", VR_LO, "ACME SCANNERS ");
  Put_Element(r.h, "(0028,0010)", VR_US, std::string("\x00\x01", 2));  // 256, little-endian
  Apply_Rules(env,
              "if (0008,0070) == \"ACME\" {\n"
              "STRING_1 = \"[\" (0008,0070) \"]\"\n"
              "INT_1 = (0028,0010) + 1\n"
              "REPORT \"rows \" (0028,0010)\n"
              "}\n"
              "if (0008,0080) == 0\n"  // a known element without value holds no text
              "INT_2 = 1\n"
              "if (0008,0070) != \"OTHER\"\n"
              "INT_3 = 1\n",
              r.h);
  EXPECT_STREQ(Local_Var_Str[1], "[ACME SCANNERS]");
  // 256 read from the two US bytes, plus 1.
  EXPECT_EQ(Local_Var_Int[1], 257);
  EXPECT_EQ(Local_Var_Int[2], 1);
  EXPECT_EQ(Local_Var_Int[3], 1);
  // REPORT joins its pieces with no separator: "rows " followed by the element's number as text.
  EXPECT_EQ(env.Texts(KIND_REPORT), (std::vector<std::string>{"rows 256"}));
}

// Resets a fresh sequence root so the search starts at the top of the record's list, and returns
// distinct markers for a missing element and for a null value text so the expectations can tell
// them apart.
std::string Value(Image_Header* h, uint16_t group, uint16_t element) {
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* found = DICOM_Attribute_Get(nullptr, &root, h->attribute_list, group, element, 0);
  if (!found) return "(missing)";
  const char* text = DICOM_Attribute_Value_Str(nullptr, found, nullptr);
  return text ? text : "(none)";
}

// Elements are set from a constant, a number and a joined text, then SWAP exchanges two element
// values, so the later condition finds "ACME" in (0008,1090).
TEST(RulesElements, AssignAndSwap) {
  Rules_Test_Env env;
  Sample_Record r;
  Apply_Rules(env,
              "if 1 {\n"
              "(0028,0030) = \"0.5\\0.5\"\n"
              "(0028,0010) = 256\n"
              "(0010,0020) = PATIENT_ID \"-X\"\n"
              "(0008,0070) = \"ACME\"\n"
              "(0008,1090) = \"Model 9\"\n"
              "SWAP (0008,0070) (0008,1090)\n"
              "INT_1 = (0028,0010) + 1\n"
              "}\n"
              "if (0008,1090) == \"ACME\"\n"
              "INT_2 = 1\n",
              r.h);
  // Only the element the program computes again warns, in three lines.
  std::vector<std::string> warnings = env.Texts(KIND_WARNING);
  ASSERT_EQ(warnings.size(), 3u);
  // Line numbers count within the rules text: the assignment to (0028,0010) is its third line.
  EXPECT_EQ(warnings[0], "    WARNING: You are assigning a value to tag (0028,0010) at line:3");
  EXPECT_EQ(warnings[1], "\t\t\t This tag will be recomputed by the program.  Your value will be lost.");
  EXPECT_EQ(warnings[2], "\t\t\t Use one of the other variables instead of the DICOM tag.");
  EXPECT_EQ(Value(r.h, 0x0028, 0x0010), "256");
  // PATIENT_ID reads the patient ID set by Sample_Record, "P123", and "-X" is appended to it.
  EXPECT_EQ(Value(r.h, 0x0010, 0x0020), "P123-X");
  // Texts of odd length are stored padded to an even length.
  EXPECT_EQ(Value(r.h, 0x0008, 0x0070), "Model 9 ");
  // "ACME" already has an even length, so no pad is added.
  EXPECT_EQ(Value(r.h, 0x0008, 0x1090), "ACME");
  EXPECT_EQ(Local_Var_Int[1], 257);
  EXPECT_EQ(Local_Var_Int[2], 1);
}

TEST(RulesElements, RealisticFileSetsAnElement) {
  Rules_Test_Env env;
  Sample_Record r;
  Header_First_Done = 0;
  Rules_Set_Path(nullptr, (std::string(BRANTHOLME_SOURCE_DIR) + "/tests/rules/site_rules.txt").c_str());
  // Reads the file at the path just set; its reading messages are then cleared so only the apply's
  // warnings are checked.
  Vald_Rules_Read(nullptr);
  env.Clear();
  EXPECT_EQ(Vald_Rules_Apply(nullptr, r.h), 2);
  EXPECT_TRUE(env.Texts(KIND_WARNING).empty());
  // Seven characters, stored padded to eight like every odd-length text.
  EXPECT_EQ(Value(r.h, 0x0010, 0x1000), "P123-S9 ");
}

}  // namespace
