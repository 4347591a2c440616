// Reading and parsing of the rules file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "convert/rules/rules.h"
#include "rules_test_util.h"
#include "util/message.h"
#include "util/program.h"

namespace {

// Copies an action's argument words in order.
std::vector<std::string> Args(const Rule_Action* action) {
  std::vector<std::string> out;
  for (int i = 0; i < action->nb_arg; ++i) out.emplace_back(action->arg[i]);
  return out;
}

// Pairs each kept comment with its source line number.
std::vector<std::pair<int, std::string>> Comments() {
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; i < Nb_Rule_Comment; ++i) out.emplace_back(Rule_Comment_Num[i], Rule_Comment_Data[i]);
  return out;
}

// No rule and no error line, and every line is kept as a comment, the version line included; the
// blank line is stored as a single space.
TEST(RulesRead, CommentsAndVersionOnly) {
  Rules_Test_Env env;
  float version = env.Read("# site rules\n\n  ; other comment\nversion = 2.5\n");
  EXPECT_FLOAT_EQ(version, 2.5f);
  EXPECT_EQ(Nb_Rules, 0);
  EXPECT_EQ(Rule_Error_Line, RULES_NO_ERROR_LINE);
  std::vector<std::pair<int, std::string>> expected = {
      {1, "# site rules"}, {2, " "}, {3, "  ; other comment"}, {4, "version = 2.5"}};
  EXPECT_EQ(Comments(), expected);
}

// The brace opens on the if line; both governed lines become actions, and pos numbers them in
// order among the rule's items.
TEST(RulesRead, BlockOnTheIfLine) {
  Rules_Test_Env env;
  env.Read("if MODALITY == \"CT\" {\n  REPORT \"ct\"\n  INT_1 = 2\n}\n");
  ASSERT_EQ(Nb_Rules, 1);
  const Rule* rule = Rules[0];
  EXPECT_EQ(rule->cond->line, 1);
  EXPECT_STREQ(rule->cond->text_a, "MODALITY");
  EXPECT_STREQ(rule->cond->op, "==");
  EXPECT_STREQ(rule->cond->text_b, "\"CT\"");
  ASSERT_EQ(rule->nb_actions, 2);
  EXPECT_EQ(rule->nb_items, 2);
  EXPECT_EQ(rule->actions[0]->kind, RULE_ACTION_REPORT);
  EXPECT_EQ(rule->actions[0]->pos, 0);
  EXPECT_EQ(rule->actions[0]->line, 2);
  EXPECT_EQ(rule->actions[1]->kind, RULE_ACTION_ASSIGN);
  EXPECT_EQ(rule->actions[1]->pos, 1);
  // The assignment keeps the variable and the value but not the '='.
  EXPECT_EQ(Args(rule->actions[1]), (std::vector<std::string>{"INT_1", "2"}));
}

// Without braces a rule governs exactly one line.
TEST(RulesRead, RuleGovernsOneLineWithoutBlock) {
  Rules_Test_Env env;
  env.Read("if A == 1\nREPORT \"x\"\nREPORT \"y\"\nif B\nREPORT \"z\"\n");
  // The second REPORT stands at top level: parsing stops there.
  ASSERT_EQ(Nb_Rules, 1);
  EXPECT_EQ(Rules[0]->nb_actions, 1);
  // The error line is the first line that could not be placed; the rule read before it is kept.
  EXPECT_EQ(Rule_Error_Line, 3);
  EXPECT_TRUE(env.Has(KIND_WARNING,
                      "    WARNING: Rules file line 3: Expecting \"if\" line but got REPORT \"y\""));
}

// A nested rule counts as an item between actions, so pos gives one order across both: action 0,
// rule 1, action 2.
TEST(RulesRead, NestedRulesInterleaveWithActions) {
  Rules_Test_Env env;
  env.Read("if A\n{\nREPORT \"a\"\nif B\n{\nREPORT \"b1\"\nREPORT \"b2\"\n}\nREPORT \"c\"\n}\nif C\nDELETE X\n");
  ASSERT_EQ(Nb_Rules, 2);
  const Rule* rule = Rules[0];
  EXPECT_EQ(rule->nb_items, 3);
  ASSERT_EQ(rule->nb_rules, 1);
  ASSERT_EQ(rule->nb_actions, 2);
  EXPECT_EQ(rule->actions[0]->pos, 0);
  EXPECT_EQ(rule->rules[0]->pos, 1);
  EXPECT_EQ(rule->rules[0]->nb_actions, 2);
  EXPECT_EQ(rule->actions[1]->pos, 2);
  EXPECT_EQ(Rules[1]->actions[0]->kind, RULE_ACTION_DELETE);
  EXPECT_EQ(Rule_Error_Line, RULES_NO_ERROR_LINE);
}

TEST(RulesRead, ChainsGroupToTheRight) {
  Rules_Test_Env env;
  env.Read("if INT_1 == 1 || INT_2 == 2\nINT_3 = 1\nif (INT_1 == 1) || (INT_2 == 2)\nINT_3 = 2\n"
           "if (INT_1 == 1) || (0010,0010)\nINT_3 = 3\n");
  ASSERT_EQ(Nb_Rules, 3);
  // Without parentheses the chain nests to the right, as INT_1 == (1 || (INT_2 == 2)); text_b
  // stays null wherever b holds the subtree.
  const Rule_Cond* c = Rules[0]->cond;
  EXPECT_STREQ(c->text_a, "INT_1");
  EXPECT_STREQ(c->op, "==");
  ASSERT_NE(c->b, nullptr);
  EXPECT_EQ(c->text_b, nullptr);
  EXPECT_STREQ(c->b->text_a, "1");
  EXPECT_STREQ(c->b->op, "||");
  ASSERT_NE(c->b->b, nullptr);
  EXPECT_STREQ(c->b->b->text_a, "INT_2");
  EXPECT_STREQ(c->b->b->op, "==");
  EXPECT_STREQ(c->b->b->text_b, "2");

  // With parentheses on both sides, each side becomes its own node, in a and b.
  c = Rules[1]->cond;
  ASSERT_NE(c->a, nullptr);
  ASSERT_NE(c->b, nullptr);
  EXPECT_STREQ(c->op, "||");
  EXPECT_STREQ(c->a->text_a, "INT_1");
  EXPECT_STREQ(c->b->text_b, "2");

  // An unparenthesised element reference after the operator stays a plain text in text_b.
  c = Rules[2]->cond;
  ASSERT_NE(c->a, nullptr);
  EXPECT_STREQ(c->op, "||");
  EXPECT_STREQ(c->text_b, "(0010,0010)");
}

// Runs of operator characters are split from the words beside them, so "A==B" gives three words.
TEST(RulesRead, OperatorRunsAreWordsOfTheirOwn) {
  Rules_Test_Env env;
  env.Read("if A==B\n{\nINT_1=-1\nINT_2 = -1\nAUDIT_MODE = 1\nREPORT \"a;b\"\nSTRING_1=\"x==y\"\n}\n");
  ASSERT_EQ(Nb_Rules, 1);
  const Rule* rule = Rules[0];
  EXPECT_STREQ(rule->cond->op, "==");
  EXPECT_STREQ(rule->cond->text_b, "B");
  ASSERT_EQ(rule->nb_actions, 5);
  // Written without blanks, "=-" is one run that takes the place of '=', so the minus is lost;
  // with a blank before it, the '-' is a word of its own and stays among the arguments.
  EXPECT_EQ(Args(rule->actions[0]), (std::vector<std::string>{"INT_1", "1"}));
  EXPECT_EQ(Args(rule->actions[1]), (std::vector<std::string>{"INT_2", "-", "1"}));
  EXPECT_EQ(rule->actions[2]->kind, RULE_ACTION_AUDIT);
  // AUDIT_MODE is the action's keyword, so its '=' stays among the arguments.
  EXPECT_EQ(Args(rule->actions[2]), (std::vector<std::string>{"=", "1"}));
  // ';' starts a comment even inside quotes; the whole line is kept as comment.
  EXPECT_EQ(Args(rule->actions[3]), (std::vector<std::string>{"\"a"}));
  EXPECT_EQ(Comments(), (std::vector<std::pair<int, std::string>>{{6, "REPORT \"a;b\""}}));
  // Inside quotes operator characters are not spaced out.
  EXPECT_EQ(Args(rule->actions[4]), (std::vector<std::string>{"STRING_1", "\"x==y\""}));
}

// Each case gives the expected error line and the number of rules kept, and every case must also
// log the plain "Parsing error" warning for that line.
TEST(RulesRead, ParsingErrorsStopAtTheirLine) {
  struct Case {
    const char* text;
    int error_line;
    int rules_kept;
  } cases[] = {
      {"if A ==\nINT_1 = 1\n", 1, 0},                   // even word count
      {"if A = B\nINT_1 = 1\n", 1, 0},                  // not an operator
      {"if\nINT_1 = 1\n", 1, 0},                        // nothing after "if"
      {"if PIXEL_OFFSET == -1\nINT_1 = 1\n", 1, 0},     // '-' is a word: four words
      {"if A\nINT_1 = 1\nif B\nDELETE\n", 4, 1},        // DELETE without its variable
      {"if A\nSWAP INT_1\n", 2, 0},                     // SWAP with one variable
      {"if A\nJUNK words here\n", 2, 0},                // neither keyword nor assignment
      {"if A\nINT_1 = 1\nif B {\nINT_2 = 2\n", 3, 1},   // block not closed at the end
      {"if A\nINT_1 = 1\nif B\n", 3, 1},                // rule with no governed line
      {"if A {\nif B {\nINT_2 = 2\n}\n", 1, 0},         // outer block not closed
  };
  // Each case gets its own environment, so rules and messages do not carry over between cases.
  for (const auto& c : cases) {
    Rules_Test_Env env;
    env.Read(c.text);
    EXPECT_EQ(Rule_Error_Line, c.error_line) << c.text;
    EXPECT_EQ(Nb_Rules, c.rules_kept) << c.text;
    bool warned = false;
    for (const auto& t : env.Texts(KIND_WARNING))
      warned |= t == "    WARNING: Rules file line " + std::to_string(c.error_line) + ": Parsing error";
    EXPECT_TRUE(warned) << c.text;
  }
}

TEST(RulesRead, LongLinesAreReadInPieces) {
  Rules_Test_Env env;
  // 300 characters: the first 255 are a comment, the rest a line of its own.
  std::string line = "#" + std::string(254, 'c') + std::string(45, 'x');
  env.Read(line + "\nif A\nINT_1 = 1\n");
  EXPECT_EQ(Rule_Error_Line, 2);
  EXPECT_TRUE(env.Has(KIND_WARNING, "    WARNING: Rules file line 2: Expecting \"if\" line but got " +
                                        std::string(45, 'x')));
  ASSERT_GE(Nb_Rule_Comment, 1);
  EXPECT_EQ(Rule_Comment_Num[0], 1);
}

TEST(RulesRead, SpacedLineMayOutgrowTheReadPiece) {
  Rules_Test_Env env;
  // Comparisons written without blanks: spacing doubles the line's length.
  std::string cond = "INT_1==1";
  for (int i = 0; i < 24; ++i) cond += "||INT_1==1";
  // The +3 counts "if ": the source line stays under 255 characters, so only its spaced form can
  // outgrow a read piece.
  ASSERT_LT(cond.size() + 3, 255u);
  env.Read("if " + cond + "\nINT_2 = 1\n");
  ASSERT_EQ(Nb_Rules, 1);
  // 25 comparisons and 24 "||": 99 words, a chain of 49 nodes ending in "1".
  int nodes = 0;
  const Rule_Cond* last = nullptr;
  // Walks the right-hand chain through b. Every node but the last takes one word and an operator,
  // and the last takes three: 48×2+3 = 99.
  for (const Rule_Cond* c = Rules[0]->cond; c; c = c->b) ++nodes, last = c;
  EXPECT_EQ(nodes, 49);
  EXPECT_STREQ(last->text_b, "1");
}

// A failed open returns 0 and reports the path, and the rules read earlier stay in place.
TEST(RulesRead, MissingFileKeepsTheRules) {
  Rules_Test_Env env;
  env.Read("version = 3\nif A\nINT_1 = 1\n");
  ASSERT_EQ(Nb_Rules, 1);
  Rules_Set_Path(nullptr, (env.Dir() + "missing.txt").c_str());
  EXPECT_EQ(Vald_Rules_Read(nullptr), 0.0f);
  EXPECT_EQ(Nb_Rules, 1);
  EXPECT_TRUE(env.Has(KIND_REPORT, "Unable to open rules file: " + env.Dir() + "missing.txt"));
}

TEST(RulesRead, SetPath) {
  Rules_Test_Env env;
  EXPECT_STREQ(Rules_Set_Path(nullptr, "/a/rules.txt"), "/a/rules.txt");
  // A null path returns the current path unchanged, while an empty text clears it to null.
  EXPECT_STREQ(Rules_Set_Path(nullptr, nullptr), "/a/rules.txt");
  EXPECT_EQ(Rules_Set_Path(nullptr, ""), nullptr);
  EXPECT_EQ(Rules_Path, nullptr);
}

// With both files present, the per-user file's version and rules are the result, and Rules_Path
// names that file.
TEST(RulesRead, StartUpPrefersThePerUserFile) {
  Rules_Test_Env env;
  std::string install = env.Dir() + "inst/", user = env.Dir() + "user/", none = env.Dir() + "none/";
  ASSERT_EQ(system(("mkdir -p '" + install + "' '" + user + "'").c_str()), 0);
  env.Write_Rules("version = 1\nif A\nINT_1 = 1\n", "inst/Conversion_rules.txt");
  env.Write_Rules("version = 2\nif B\nINT_1 = 2\nif C\nINT_1 = 3\n", "user/Conversion_rules.txt");

  EXPECT_FLOAT_EQ(Rules_Read_At_Start(nullptr, install.c_str(), user.c_str()), 2.0f);
  EXPECT_EQ(Nb_Rules, 2);
  EXPECT_EQ(std::string(Rules_Path), user + "Conversion_rules.txt");

  // Without a per-user file the install folder's file is read twice.
  env.Clear();
  EXPECT_FLOAT_EQ(Rules_Read_At_Start(nullptr, install.c_str(), none.c_str()), 1.0f);
  EXPECT_EQ(Nb_Rules, 1);
  // Two reports, one for each read of the install file.
  EXPECT_EQ(env.Texts(KIND_REPORT).size(), 2u);

  // With no folders given, the program's install and per-user folders.
  Inst_Path = strdup(install.c_str());
  Application_Path = strdup(user.c_str());
  EXPECT_FLOAT_EQ(Rules_Read_At_Start(nullptr, nullptr, nullptr), 2.0f);
  EXPECT_EQ(Nb_Rules, 2);
  free(Inst_Path);
  free(Application_Path);
  Inst_Path = Application_Path = nullptr;
}

// The rules file shipped in the data folder (the build tree's copy here)
// holds comments only: a start reads it twice without a rule, a warning or an
// "Unable to open" report, and keeps every line as a comment.
TEST(RulesRead, TheShippedFileHoldsOnlyComments) {
  Rules_Test_Env env;
  const std::string install = BRANTHOLME_BUILD_DATA_DIR, none = env.Dir() + "none/";
  EXPECT_FLOAT_EQ(Rules_Read_At_Start(nullptr, install.c_str(), none.c_str()), 0.0f);
  EXPECT_EQ(Nb_Rules, 0);
  EXPECT_EQ(Rule_Error_Line, 100000);
  const std::string path = install + "Conversion_rules.txt";
  // Each read reports its path once.
  EXPECT_EQ(env.Texts(KIND_REPORT), (std::vector<std::string>{"Reading rules file: " + path, "Reading rules file: " + path}));
  EXPECT_TRUE(env.Texts(KIND_WARNING).empty());
  std::ifstream file(path);
  int lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  EXPECT_GT(lines, 0);
  // Each line of the shipped file, as counted by getline, must be kept as exactly one comment.
  EXPECT_EQ(Nb_Rule_Comment, lines);
}

TEST(RulesRead, TokensKeepQuotesAndParentheses) {
  char text[] = "  A \"b c\"\t(d e) (0010,0010) x)y z  ";
  char** words = nullptr;
  // Splits on blanks and tabs but keeps quoted texts and parenthesised groups whole, quotes and
  // parentheses included; the caller frees the array and each word.
  int n = Rules_Read_Tokens(text, &words);
  std::vector<std::string> got(words, words + n);
  // An unmatched ')' keeps the rest of the text in one word.
  EXPECT_EQ(got, (std::vector<std::string>{"A", "\"b c\"", "(d e)", "(0010,0010)", "x)y z"}));
  for (int i = 0; i < n; ++i) free(words[i]);
  free(words);
}

}  // namespace
