// DICOM element values read by the rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "dicom/dicom.h"
#include "rules_test_util.h"
#include "util/message.h"

namespace {

// Gives the record an element with its value bytes, as a file would.
void Put_Element(Image_Header* h, const char* reference, uint16_t vr, const std::string& value) {
  int32_t type = RULE_VAR_NONE;
  auto* element = static_cast<DICOM_Attribute*>(Rules_Locate_Variable(nullptr, reference, h, &type));
  ASSERT_NE(element, nullptr) << reference;
  element->VR = vr;
  element->length = static_cast<int32_t>(value.size());
  element->data = static_cast<uint8_t*>(std::malloc(value.size()));
  std::memcpy(element->data, value.data(), value.size());
}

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
  EXPECT_EQ(Local_Var_Int[1], 257);
  EXPECT_EQ(Local_Var_Int[2], 1);
  EXPECT_EQ(Local_Var_Int[3], 1);
  EXPECT_EQ(env.Texts(KIND_REPORT), (std::vector<std::string>{"rows 256"}));
}

TEST(RulesElements, WritingAnElementIsRefusedWithAWarning) {
  Rules_Test_Env env;
  Sample_Record r;
  Apply_Rules(env, "if 1\n(0010,0020) = PATIENT_ID \"-X\"\n", r.h);
  EXPECT_EQ(env.Texts(KIND_WARNING),
            (std::vector<std::string>{"    WARNING: Value of tag (0010,0020) not available to the rules"}));
}

TEST(RulesElements, RecomputedElementsWarnBeforeTheAssignment) {
  Rules_Test_Env env;
  Sample_Record r;
  Apply_Rules(env, "if 1 {\n(0028,0030) = \"0.5\\0.5\"\n(0028,0010) = 256\n}\n", r.h);
  std::vector<std::string> warnings = env.Texts(KIND_WARNING);
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_EQ(warnings[0], "    WARNING: Value of tag (0028,0030) not available to the rules");
  EXPECT_EQ(warnings[1], "    WARNING: You are assigning a value to tag (0028,0010) at line:3");
  EXPECT_EQ(warnings[2], "\t\t\t This tag will be recomputed by the program.  Your value will be lost.");
  EXPECT_EQ(warnings[3], "\t\t\t Use one of the other variables instead of the DICOM tag.");
}

}  // namespace
