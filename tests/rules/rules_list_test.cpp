// The coloured listing of the rules held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/rules/rules.h"
#include "rules_test_util.h"
#include "util/message.h"

namespace {

// Listing lines are sent under this kind and collected back under the same kind.
constexpr uint32_t kListKind = KIND_REPORT;

// Earlier messages are cleared first so the result holds only this listing's lines.
std::vector<std::string> Listing(Rules_Test_Env& env) {
  env.Clear();
  Rules_List(nullptr, kListKind);
  return env.Texts(kListKind);
}

// A chain without parentheses groups to the right, so "A == 1 || B" lists as A compared with (1 ||
// B); parentheses keep the grouping as written.
TEST(RulesList, ConditionsShowTheirGrouping) {
  Rules_Test_Env env;
  env.Read("if A == 1 || B\nINT_1 = 1\nif A\nINT_1 = 2\nif (A == 1)\nINT_1 = 3\n"
           "if (A == 1) || (B < 2)\nINT_1 = 4\n");
  ASSERT_EQ(Nb_Rules, 4);
  const char* expected[] = {"(A == (1 || B))", "(A)", "(A == 1)", "((A == 1) || (B < 2))"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Strip_Markup(Rules_Cond_Text(nullptr, Rules[i]->cond)), expected[i]);
}

TEST(RulesList, WholeListing) {
  Rules_Test_Env env;
  env.Read("# header\n"
           "\n"
           "if MODALITY == \"CT\" {\n"
           "  REPORT \"ct \" PATIENT_ID\n"
           "}\n"
           "if A {\n"
           "  SWAP INT_1 INT_2\n"
           "  if B\n"
           "    DELETE PATIENT_ID\n"
           "  STRING_1 = \"x\" \"y\" ; trailing\n"
           "  ERROR \"stop\"\n"
           "}\n"
           "# tail\n");
  std::vector<std::string> expected = {
      "1  \t# header",
      "2  \t ",
      "3  \tif (MODALITY == \"CT\")",
      "4  \t\tREPORT \"ct \" PATIENT_ID",
      "6  \tif (A)",
      "   \t{",
      "7  \t\tSWAP INT_1 INT_2",
      "8  \t\tif (B)",
      "9  \t\t\tDELETE PATIENT_ID",
      "10 \t\tSTRING_1 = \"x\" \"y\"",
      // A comment lists before the first item of a later line.
      "10 \t  STRING_1 = \"x\" \"y\" ; trailing",
      "11 \t\tERROR \"stop\"",
      "   \t}",
      "13 \t# tail",
  };
  EXPECT_EQ(Listing(env), expected);
}

TEST(RulesList, StopsAtTheParsingError) {
  Rules_Test_Env env;
  env.Read("# 1\nif A\nINT_1 = 1\n# 4\n\n# 6\nREPORT \"x\"\n# 8\nif B\nINT_1 = 2\n");
  ASSERT_EQ(Rule_Error_Line, 7);
  std::vector<std::string> expected = {
      "1  \t# 1", "2  \tif (A)", "3  \t\tINT_1 = 1", "4  \t# 4", "5  \t ", "6  \t# 6",
      "\t\t" + std::string(41, '*'), "\t\tERROR: Parsing rule file at line 7", "\t\t" + std::string(41, '*'),
  };
  EXPECT_EQ(Listing(env), expected);
}

}  // namespace
