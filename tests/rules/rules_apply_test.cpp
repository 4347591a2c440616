// Variables, conditions and actions of the rules, applied to image records.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_postproc.h"
#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "dicom/dicom.h"
#include "rules_test_util.h"
#include "util/message.h"
#include "util/util.h"

namespace {

// Each lookup starts with the type set to RULE_VAR_NONE. It returns the address of the named
// value, or null.
void* Locate(const char* word, Image_Header* h, int32_t* type) {
  *type = RULE_VAR_NONE;
  return Rules_Locate_Variable(nullptr, word, h, type);
}

TEST(RulesVariables, NamesGiveTheRecordFields) {
  Rules_Test_Env env;
  Sample_Record r;
  // Slot words use their number as the index: FLOAT_7 gives slot 7 and STRING_3 gives slot 3.
  // COMMENT_9 is comments[8], INT_X is slot 0, and USER_A is slot 10. RESCALE_SLOPE and
  // PIXEL_SCALE share one field.
  struct Case {
    const char* word;
    int32_t type;
    void* place;
  } cases[] = {
      {"FORMAT", RULE_VAR_FORMAT, &r.h->format},
      {"SCAN_TYPE", RULE_VAR_SCAN, &r.h->scan_type},
      {"MODALITY", RULE_VAR_MODALITY, &r.h->modality},
      {"RESCALE_SLOPE", RULE_VAR_FLOAT, &r.h->g2.pix_scale},
      {"PIXEL_SCALE", RULE_VAR_FLOAT, &r.h->g2.pix_scale},
      {"RESCALE_INTERCEPT", RULE_VAR_FLOAT, &r.h->g2.pix_offset},
      {"PATIENT_COMMENTS", RULE_VAR_TEXT, &r.h->g1.patient_comment},
      {"IMAGE_COMMENTS", RULE_VAR_TEXT, &r.h->g1.image_comment},
      {"FLOAT_MIN", RULE_VAR_FLOAT, &r.h->g2.float_min},
      {"FLOAT_7", RULE_VAR_FLOAT, &Local_Var_Float[7]},
      {"IMAGE_ROWS", RULE_VAR_USHORT, &r.h->x},
      {"IMAGE_COLUMN", RULE_VAR_USHORT, &r.h->y},
      {"PATIENT_NAME_GIVEN", RULE_VAR_TEXT, &r.h->g3.patient_name.given},
      {"COMMENT_9", RULE_VAR_TEXT, &r.h->g3.comments[8]},
      {"IMAGE_FLAG", RULE_VAR_HEX, &r.h->flags},
      {"TRACE_MODE", RULE_VAR_CHAR, &Trace_Mode},
      {"INT_X", RULE_VAR_INT, &Local_Var_Int[0]},
      {"STRING_3", RULE_VAR_TEXT, &Local_Var_Str[3]},
  };
  for (const auto& c : cases) {
    int32_t type;
    EXPECT_EQ(Locate(c.word, r.h, &type), c.place) << c.word;
    EXPECT_EQ(type, c.type) << c.word;
  }
  int32_t type;
  // The sample record has 512 rows. STRING_3 starts as null, while USER_3 and PATH_3 start as
  // empty texts.
  EXPECT_EQ(*static_cast<uint16_t*>(Locate("IMAGE_ROWS", r.h, &type)), 512);
  EXPECT_EQ(*static_cast<char**>(Locate("STRING_3", r.h, &type)), nullptr);
  EXPECT_STREQ(*static_cast<char**>(Locate("USER_3", r.h, &type)), "");
  EXPECT_STREQ(*static_cast<char**>(Locate("PATH_3", r.h, &type)), "");
  EXPECT_EQ(Locate("USER_A", r.h, &type), &Local_Var_User[10]);
}

TEST(RulesVariables, WordsThatNameNothing) {
  Rules_Test_Env env;
  Sample_Record r;
  // Slot numbers outside the slots name nothing, as do bad literals.
  for (const char* word : {"MODELS", "INT_10", "INT_-1", "FLOAT_12", "STRING_99", "USER_10", "USER_",
                           "USER_G", "PATH_10", "0X", "+", "-", ".", "abc", "(0009,0010)", "DICOM"}) {
    int32_t type;
    // Besides out-of-range slots and bad literals, the element (0009,0010) and the unquoted word
    // DICOM also give null, so only some element references yield an address.
    EXPECT_EQ(Locate(word, r.h, &type), nullptr) << word;
  }
}

TEST(RulesVariables, Literals) {
  Rules_Test_Env env;
  // A literal is read from its leading number: "5-3" gives 5, "--" gives 0, and "1.2.3" gives the
  // float 1.2. A leading 0x marks hex, an exponent or a dot makes a float, and "99999999999" is
  // clamped to 2147483647.
  struct Case {
    const char* word;
    int32_t type;
    double value;
  } cases[] = {
      {"7", RULE_VAR_INT, 7},         {"-7", RULE_VAR_INT, -7},       {"5-3", RULE_VAR_INT, 5},
      {"--", RULE_VAR_INT, 0},        {"0x1F", RULE_VAR_HEX, 31},     {"1e3", RULE_VAR_FLOAT, 1000},
      {"1.5e3", RULE_VAR_FLOAT, 1500}, {".5", RULE_VAR_FLOAT, 0.5},   {"1.2.3", RULE_VAR_FLOAT, 1.2f},
      {"99999999999", RULE_VAR_INT, 2147483647.0},
  };
  for (const auto& c : cases) {
    int32_t type;
    // Literals need no record, so the record pointer is null.
    void* place = Locate(c.word, nullptr, &type);
    ASSERT_NE(place, nullptr) << c.word;
    EXPECT_EQ(type, c.type) << c.word;
    EXPECT_DOUBLE_EQ(Rules_Var_To_Double(type, place, 0), c.value) << c.word;
  }
  int32_t type;
  EXPECT_STREQ(*static_cast<char**>(Locate("\"abc def\"", nullptr, &type)), "abc def");
  EXPECT_EQ(type, RULE_VAR_TEXT);
  // An unclosed quote still yields the text after it.
  EXPECT_STREQ(*static_cast<char**>(Locate("\"abc", nullptr, &type)), "abc");
}

TEST(RulesVariables, TemporaryTextsTurnInARing) {
  Rules_Test_Env env;
  int32_t type;
  // Each text result takes the next slot in a ring of 256. The first and second lookups differ,
  // and after 254 more, the 257th lookup lands on the first slot again.
  void* first = Locate("PROG_NAME", nullptr, &type);
  void* second = Locate("PROG_NAME", nullptr, &type);
  EXPECT_NE(first, second);
  for (int i = 0; i < 254; ++i) Locate("\"x\"", nullptr, &type);
  EXPECT_EQ(Locate("PROG_NAME", nullptr, &type), first);
  EXPECT_STREQ(*static_cast<char**>(first), Prog_Name);
}

TEST(RulesVariables, UserAndStation) {
  Rules_Test_Env env;
  int32_t type;
  const struct passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(*static_cast<char**>(Locate("CURRENT_USER", nullptr, &type)), pw->pw_name);
  char domain[256] = "";
  // Passing one byte less than the buffer keeps the domain name terminated.
  ASSERT_EQ(getdomainname(domain, sizeof domain - 1), 0);
  // A domain reported as "(none)" is expected to give an empty station name.
  const std::string expected = std::strcmp(domain, "(none)") == 0 ? "" : domain;
  EXPECT_EQ(std::string(*static_cast<char**>(Locate("CURRENT_STATION", nullptr, &type))), expected);
  EXPECT_EQ(type, RULE_VAR_TEXT);
}

TEST(RulesVariables, DateTimeNumbers) {
  Rules_Test_Env env;
  Sample_Record r;
  int32_t type;
  void* place = Locate("STUDY_DATE_TIME", r.h, &type);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(type, RULE_VAR_UINT);
  // The study date and time come back as one unsigned number, and an unset series date gives 0.
  EXPECT_EQ(*static_cast<uint32_t*>(place), 587902830u);
  EXPECT_EQ(*static_cast<uint32_t*>(Locate("SERIES_DATE_TIME", r.h, &type)), 0u);
}

TEST(RulesVariables, ElementReferenceInsertsAKnownElement) {
  Rules_Test_Env env;
  Sample_Record r;
  int32_t type;
  auto* element = static_cast<DICOM_Attribute*>(Locate("(0010,0010)", r.h, &type));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(type, RULE_VAR_ELEMENT);
  // A missing known element is created on reference, with flags 8, no value and its dictionary VR,
  // and placed at the head of the record's list.
  EXPECT_EQ(element->flags, 8);
  EXPECT_EQ(element->length, 0);
  EXPECT_EQ(element->VR_dict, VR_PN);
  EXPECT_EQ(r.h->attribute_list, element);
  // A second reference finds the same element.
  EXPECT_EQ(Locate("(0010,0010)", r.h, &type), element);
}

struct Condition_Case {
  const char* condition;
  int expected;
  const char* warning;  // expected warning, or none
};

// Each case wraps its condition as "if <condition>" with one action and reads it into a fresh
// environment. The single rule's condition is then evaluated against h. The expected warning must
// appear, or no warning at all.
void Check_Conditions(Image_Header* h, const std::vector<Condition_Case>& cases) {
  for (const auto& c : cases) {
    Rules_Test_Env env;
    env.Read(std::string("if ") + c.condition + "\nINT_9 = 1\n");
    ASSERT_EQ(Nb_Rules, 1) << c.condition;
    env.Clear();
    EXPECT_EQ(Rules_Test_Condition(nullptr, Rules[0]->cond, h) != 0, c.expected != 0) << c.condition;
    if (c.warning) {
      EXPECT_TRUE(env.Has(KIND_WARNING, c.warning)) << c.condition;
    } else {
      EXPECT_TRUE(env.Texts(KIND_WARNING).empty()) << c.condition << ": " << env.Texts(KIND_WARNING)[0];
    }
  }
}

TEST(RulesConditions, TextsCodesAndNumbers) {
  Sample_Record r;
  // Flag 0x2004 has bit 4 set. 16777216 is 2^24, and single precision rounds 16777217 to it, so
  // the two compare equal.
  r.h->flags = 0x2004;
  r.h->g1.study_num = 16777216;
  r.h->g1.org.z = -3.0f;
  // == on texts holds when the left text contains the right one, as both orders of the
  // manufacturer show. So "" matches, and a missing model read as "0" matches 0 but not GE. < and
  // > are refused for MANUFACTURER and FORMAT. IMAGE_POS_Z is -3, so it is above 0 - 5 but not
  // above 0 - 2.
  Check_Conditions(r.h, {
      {"MANUFACTURER == \"GE\"", 1, nullptr},
      {"MANUFACTURER != \"GE\"", 0, nullptr},
      {"MANUFACTURER == \"\"", 1, nullptr},
      {"\"GE MEDICAL SYSTEMS MR\" == MANUFACTURER", 1, nullptr},
      {"MODEL == \"GE\"", 0, nullptr},  // no model: "0" does not contain GE
      {"MODEL != \"GE\"", 1, nullptr},
      {"MODEL == 0", 1, nullptr},
      {"MANUFACTURER < \"GE\"", 0, "    WARNING: Syntax error in rule file, line:1"},
      {"FORMAT == \"DICOM\"", 1, nullptr},
      {"FORMAT == 23", 1, nullptr},
      {"FORMAT != \"DICOM\"", 0, nullptr},
      {"FORMAT == DICOM", 0, "    WARNING: Rules file line 1: Unable to locate variable:DICOM"},
      {"FORMAT > 20", 0, "    WARNING: Syntax error in rule file, line:1"},
      {"MODALITY == \"CT\"", 1, nullptr},
      {"PATIENT_SEX == 77", 1, nullptr},
      {"PATIENT_SEX", 0, "    WARNING: Rules file line 1: type=3 is unsuported!"},
      {"PIXEL_SPACING_H", 1, nullptr},
      {"PIXEL_SPACING_V", 0, nullptr},  // 1e21: not given
      {"IMAGE_FLAG & 4", 1, nullptr},
      {"STUDY_NUM == 16777217", 1, nullptr},  // single precision
      {"IMAGE_POS_Z > 0 - 5", 1, nullptr},
      {"IMAGE_POS_Z > 0 - 2", 0, nullptr},
      {"(INT_1 == 0) || (INT_2 == 2)", 1, nullptr},
      {"(INT_1 == 1) || (INT_2 == 2)", 0, nullptr},
      {"(INT_1 == 0) && (INT_2 == 2)", 0, nullptr},
      {"(INT_1 == 1) || INT_2", 0, "    WARNING: Syntax error in rule file, line:1"},
      {"STRING_1", 0, nullptr},
      {"7 % 0", 0, "    WARNING: Syntax error in rule file, line:1"},
  });
  // 0x6000004 has bit 4 set, yet the test fails. As with STUDY_NUM, single precision rounds
  // 100663300 to 100663296 (0x6000000), which loses the low bits.
  r.h->flags = 0x6000004;
  Check_Conditions(r.h, {{"IMAGE_FLAG & 4", 0, nullptr}});
}

TEST(RulesConditions, DatesAndNames) {
  Sample_Record r;
  // The name is built from text so that the name conditions have a value to compare.
  ASSERT_EQ(Make_Vald_Name_From_Str(&r.h->g3.patient_name, "SMITH^JOHN", 0), 1);
  // Dates compare with quoted texts by < as well as ==, but a bare number against a date is a
  // syntax error. An unset series date equals 0 and stays below the current date. Name equality
  // ignores case.
  Check_Conditions(r.h, {
      {"STUDY_DATE == \"20180315\"", 1, nullptr},
      {"STUDY_DATE < \"20180316\"", 1, nullptr},
      {"\"20180316\" < STUDY_DATE", 1, nullptr},  // the date stays on the left
      {"STUDY_DATE < CURRENT_DATE", 1, nullptr},
      {"STUDY_DATE != 0", 1, nullptr},
      {"SERIES_DATE == 0", 1, nullptr},
      {"SERIES_DATE < CURRENT_DATE", 1, nullptr},
      {"STUDY_DATE > 20180101", 0, "    WARNING: Syntax error in rule file, line:1"},
      {"STUDY_TIME == \"102030\"", 1, nullptr},
      {"STUDY_TIME > \"102029\"", 1, nullptr},
      {"PATIENT_NAME == \"smith^john\"", 1, nullptr},
      {"PATIENT_NAME != 0", 1, nullptr},
      {"OPERATOR_NAME == 0", 1, nullptr},
      {"PATIENT_NAME", 1, nullptr},
  });
}

TEST(RulesActions, Messages) {
  Rules_Test_Env env;
  Sample_Record r;
  // A value of 0 marks the first record of a header read, the only record for which the message
  // actions print.
  Header_First_Done = 0;
  // The one rule prints three reports, an audit line and a warning. The call returns 1, the count
  // of rules that held, just as the site test counts three rules as 3.
  EXPECT_EQ(Apply_Rules(env,
                  "if MODALITY == \"CT\" {\n"
                  "REPORT \"Weight: \" PATIENT_WEIGHT\n"
                  "REPORT \"Weight: \" + PATIENT_WEIGHT\n"
                  "REPORT \"100% \" (2 * INT_5) \" \" (FLOAT_1 + 1.5) \" \" IMAGE_FLAG\n"
                  "AUDIT \"audit \" PATIENT_ID\n"
                  "WARNING \"No study date\"\n"
                  "}\n",
                  r.h),
            1);
  // Writing a text and a number side by side prints the weight with four decimals. Putting +
  // between them inserts "(undefined)" first. INT_5 is 0, so 2 * INT_5 prints 0, FLOAT_1 + 1.5
  // prints 1.5000, and the flag prints as 0x0000.
  EXPECT_EQ(env.Texts(KIND_REPORT),
            (std::vector<std::string>{"Weight: 70.0000", "Weight: (undefined)70.0000", "100% 0 1.5000 0x0000"}));
  EXPECT_EQ(env.Texts(KIND_AUDIT), (std::vector<std::string>{"audit P123"}));
  EXPECT_EQ(env.Texts(KIND_WARNING), (std::vector<std::string>{"    WARNING: No study date"}));

  // On a later record of the same header read, the message actions are quiet.
  env.Clear();
  Header_First_Done = 1;
  EXPECT_EQ(Vald_Rules_Apply(nullptr, r.h), 1);
  EXPECT_TRUE(env.Messages().empty());
  Header_First_Done = 0;
}

TEST(RulesActions, LongTextsAreNotCut) {
  Rules_Test_Env env;
  Sample_Record r;
  Header_First_Done = 0;
  // 2^8 copies of "0123456789": beyond a message of 1023 characters.
  std::string rules = "if 1 {\nSTRING_1 = \"0123456789\"\n";
  for (int i = 0; i < 8; ++i) rules += "STRING_1 = STRING_1 STRING_1\n";
  rules += "REPORT \"<\" STRING_1 \">\"\n}\n";
  Apply_Rules(env, rules, r.h);
  ASSERT_NE(Local_Var_Str[1], nullptr);
  // Eight doublings of 10 characters give 10 × 2^8 = 2560, and the report keeps all of them
  // between its brackets.
  EXPECT_EQ(std::strlen(Local_Var_Str[1]), 2560u);
  ASSERT_EQ(env.Texts(KIND_REPORT).size(), 1u);
  EXPECT_TRUE(env.Texts(KIND_REPORT)[0] == "<" + std::string(Local_Var_Str[1]) + ">");
}

TEST(RulesActions, ErrorRejectsTheRecord) {
  Rules_Test_Env env;
  Sample_Record r;
  Header_First_Done = 0;
  // The first rule names a missing variable and sets nothing. The ERROR sits two blocks deep, yet
  // it stops the rest of its block and every later rule, and the result is -1.
  EXPECT_EQ(Apply_Rules(env,
                  "if A_MISSING_NAME == 1\nINT_1 = 5\n"
                  "if 1 {\nINT_2 = 1\nif 1 {\nif MODALITY == \"CT\"\nERROR \"Wrong modality\"\n}\nINT_2 = 2\n}\n"
                  "if 1\nINT_3 = 3\n",
                  r.h),
            -1);
  EXPECT_TRUE(env.Has(KIND_WARNING, "    ERROR: Wrong modality"));
  EXPECT_EQ(Local_Var_Int[2], 1);  // the action after the ERROR did not run
  EXPECT_EQ(Local_Var_Int[3], 0);  // nor did the later rules
  EXPECT_EQ(Local_Var_Int[1], 0);
}

TEST(RulesActions, Arithmetic) {
  // Operators group from the right: 2 * 3 + 4 is 2 * 7 = 14 and 10 - 3 - 2 is 10 - 1 = 9. Integer
  // targets truncate 7 / 2 to 3 and clamp 1e21 and the unset spacing to the int range. IMAGE_ROWS
  // wraps 70000 to 4464. A quoted FORMAT gives 0, and a missing operand or unknown name warns.
  struct Case {
    const char* assignment;
    double expected;
    bool warns;
  } cases[] = {
      {"INT_1 = 2 * 3 + 4", 14, false},   {"INT_1 = 10 - 3 - 2", 9, false},
      {"INT_1 = - 2 + 3", 1, false},      {"INT_1 = 7 / 2", 3, false},
      {"FLOAT_1 = 7 / 2", 3.5, false},    {"INT_1 = (2 * 3) + 4", 10, false},
      {"INT_1 = 7 %", 0, true},           {"INT_1 = 7 % 0", 0, true},
      {"INT_1 = 7 % 3", 1, false},        {"INT_1 = (- 1e10) % (- 1)", 0, false},
      {"INT_1 = 1e21", 2147483647, false}, {"INT_1 = - 1e21", -2147483648.0, false},
      {"INT_1 = PIXEL_SPACING_V", 2147483647, false},
      {"FORMAT = 25", 25, false},         {"FORMAT = \"DICOM\"", 0, false},
      {"IMAGE_ROWS = 70000", 70000 - 65536, false},
      {"INT_1 = 3 + NOTHING_HERE", 3, true},
      {"INT_1 = 5 -", 0, true},
  };
  for (const auto& c : cases) {
    Rules_Test_Env env;
    Sample_Record r;
    // Both targets start at -99, so an assignment that never ran is not mistaken for a 0 result.
    Local_Var_Int[1] = -99;
    Local_Var_Float[1] = -99;
    Apply_Rules(env, std::string("if 1\n") + c.assignment + "\n", r.h);
    double got = Local_Var_Int[1];
    // The target read back is chosen by the assignment's first word.
    if (std::strncmp(c.assignment, "FLOAT_1", 7) == 0) got = Local_Var_Float[1];
    if (std::strncmp(c.assignment, "FORMAT", 6) == 0) got = r.h->format;
    if (std::strncmp(c.assignment, "IMAGE_ROWS", 10) == 0) got = r.h->x;
    EXPECT_DOUBLE_EQ(got, c.expected) << c.assignment;
    EXPECT_EQ(!env.Texts(KIND_WARNING).empty(), c.warns) << c.assignment;
  }
}

TEST(RulesActions, TextNameDateAndCodeTargets) {
  Rules_Test_Env env;
  Sample_Record r;
  Apply_Rules(env,
        "if 1 {\n"
        "STRING_1 = \"ab\" \"cd\"\n"
        "STRING_2 = PATIENT_WEIGHT\n"
        "STRING_3 = \"x\"\n"
        "STRING_3 = \"\"\n"
        "PATIENT_NAME = \"SMITH^JOHN\"\n"
        "OPERATOR_NAME = 5\n"
        "PATIENT_SEX = \"F\"\n"
        "TRACE_MODE = 2\n"
        "STUDY_DATE = \"20190102\"\n"
        "MODALITY = \"MR\"\n"
        "SCAN_TYPE = 5\n"
        "PHYSICIAN_NAME_FAMILY = \"DOE\"\n"
        "SWAP PATIENT_ID STUDY_ID\n"
        "SWAP INT_1 FLOAT_1\n"
        "DELETE MANUFACTURER\n"
        "UNKNOWN_THING = 1\n"
        "}\n",
        r.h);
  // Trace mode is saved and reset at once, so the checks below run with tracing off.
  const int8_t trace = Trace_Mode;
  Trace_Mode = 0;
  EXPECT_STREQ(Local_Var_Str[1], "abcd");
  EXPECT_STREQ(Local_Var_Str[2], "70.0000");
  // Assigning "" leaves STRING_3 null rather than holding an empty text.
  EXPECT_EQ(Local_Var_Str[3], nullptr);
  EXPECT_STREQ(r.h->g3.patient_name.family, "SMITH");
  EXPECT_STREQ(r.h->g3.patient_name.given, "JOHN");
  EXPECT_EQ(r.h->g3.patient_sex, 'F');
  // TRACE_MODE is a char variable, so the 2 is stored as the character '2', code 50.
  EXPECT_EQ(trace, 50);
  EXPECT_EQ(r.h->g1.study_date.state, 1);
  EXPECT_EQ(r.h->g1.study_date.year, 2019);
  EXPECT_EQ(r.h->g1.study_date.day, 2);
  EXPECT_EQ(r.h->modality, Image_Modality_Code("MR"));
  EXPECT_EQ(r.h->scan_type, 0);
  // Only the family text is set: the name stays undefined.
  EXPECT_STREQ(r.h->g3.physician_name.family, "DOE");
  EXPECT_EQ(r.h->g3.physician_name.nb_part, 0);
  // SWAP exchanged the patient and study IDs, and DELETE left no manufacturer text.
  EXPECT_STREQ(r.h->g3.patient_ID, "S9");
  EXPECT_STREQ(r.h->g1.study_ID, "P123");
  EXPECT_EQ(r.h->g4.manufacturer, nullptr);
  // OPERATOR_NAME = 5, SCAN_TYPE = 5 and the SWAP of two types mismatch.
  int mismatches = 0;
  for (const auto& t : env.Texts(KIND_WARNING)) mismatches += t == "    WARNING: Argument mismatch, line:7" ||
                                                                t == "    WARNING: Argument mismatch, line:12" ||
                                                                t == "    WARNING: Argument mismatch, line:15";
  EXPECT_EQ(mismatches, 3);
  EXPECT_TRUE(env.Has(KIND_WARNING, "    WARNING: Unrecognized variable (UNKNOWN_THING), line:17"));
}

TEST(RulesActions, DeleteElements) {
  Rules_Test_Env env;
  Sample_Record r;
  // A reference to a missing known element creates it; DELETE then removes it.
  Apply_Rules(env, "if 1 {\nDELETE (0010,0010)\nDELETE (0008,0070)\nINT_1 = 1\n}\n", r.h);
  EXPECT_EQ(Local_Var_Int[1], 1);
  // Both deletions leave the list empty, and the action after them still ran.
  EXPECT_EQ(r.h->attribute_list, nullptr);
  int32_t type;
  // Referencing (0010,0020) and then (0010,0010) creates both. Deleting (0010,0010) again leaves
  // (0010,0020) alone at the head.
  ASSERT_NE(Locate("(0010,0020)", r.h, &type), nullptr);
  ASSERT_NE(Locate("(0010,0010)", r.h, &type), nullptr);
  Apply_Rules(env, "if 1\nDELETE (0010,0010)\n", r.h);
  ASSERT_NE(r.h->attribute_list, nullptr);
  EXPECT_EQ(r.h->attribute_list->element, 0x0020);
  EXPECT_EQ(r.h->attribute_list->next, nullptr);
}

}  // namespace

namespace {

// The site rule file is read from the source tree.
std::string Site_Rules_Path() { return std::string(BRANTHOLME_SOURCE_DIR) + "/tests/rules/site_rules.txt"; }

TEST(RulesSite, RealisticFileOnACtRecord) {
  Rules_Test_Env env;
  Sample_Record r;
  r.h->flags = 4;
  r.h->g1.patient_comment = strdup("to be removed");
  Header_First_Done = 0;
  Rules_Set_Path(nullptr, Site_Rules_Path().c_str());
  // Reading this file returns 2.1, finds four rules and records no error line.
  EXPECT_FLOAT_EQ(Vald_Rules_Read(nullptr), 2.1f);
  ASSERT_EQ(Nb_Rules, 4);
  EXPECT_EQ(Rule_Error_Line, RULES_NO_ERROR_LINE);
  env.Clear();

  // The CT rule and its GE rule, and the flag rule held.
  EXPECT_EQ(Vald_Rules_Apply(nullptr, r.h), 3);
  EXPECT_EQ(env.Texts(KIND_REPORT), (std::vector<std::string>{"CT from GE MEDICAL SYSTEMS weight 70.0000"}));
  EXPECT_EQ(env.Texts(KIND_AUDIT), (std::vector<std::string>{"renamed P123 to P123-S9"}));
  EXPECT_TRUE(env.Texts(KIND_WARNING).empty());
  EXPECT_STREQ(r.h->g3.hospital_name, "Brantholme General");
  EXPECT_STREQ(Local_Var_Str[1], "P123-S9");
  EXPECT_EQ(Local_Var_Int[1], 1536);
  EXPECT_FLOAT_EQ(r.h->g2.pix_offset, -1024.0f);
  // The rules removed the patient comment, while the study comment stays unset.
  EXPECT_EQ(r.h->g1.patient_comment, nullptr);
  EXPECT_EQ(r.h->g1.study_comment, nullptr);
}

TEST(RulesSite, RealisticFileRefusesAScout) {
  Rules_Test_Env env;
  Sample_Record r;
  r.h->modality = Image_Modality_Code("MR");
  r.h->scan_type = 16;
  // An MR record of scan type 16 named scout01 meets the scout rule, whose ERROR quotes the
  // record's name.
  r.h->name = strdup("scout01");
  r.h->g3.patient_sex = 0;
  Header_First_Done = 0;
  Rules_Set_Path(nullptr, Site_Rules_Path().c_str());
  Vald_Rules_Read(nullptr);
  env.Clear();
  EXPECT_EQ(Vald_Rules_Apply(nullptr, r.h), -1);
  EXPECT_EQ(env.Texts(KIND_WARNING), (std::vector<std::string>{"    ERROR: Scout image refused: scout01"}));
  // The rules after the ERROR did not run.
  EXPECT_EQ(r.h->g1.study_comment, nullptr);

  // Without the scout bit the incomplete-header rule runs instead.
  r.h->scan_type = 1;
  env.Clear();
  EXPECT_EQ(Vald_Rules_Apply(nullptr, r.h), 1);
  EXPECT_STREQ(r.h->g1.study_comment, "incomplete header");
  // The first comment joins "checked by " with the program name.
  EXPECT_EQ(std::string(r.h->g3.comments[0]), std::string("checked by ") + Prog_Name);
}

}  // namespace


namespace {

TEST(RulesApplication, HeaderPostProcessingRefusesARecordOnError) {
  Rules_Test_Env env;
  // The first rule refuses CT records, and the second counts each record that reaches it.
  env.Read("if MODALITY == \"CT\"\nERROR \"no CT here\"\nif 1\nINT_4 = INT_4 + 1\n");
  Sample_Record first, later;
  first.h->g2.pix_store = later.h->g2.pix_store = 16;
  Header_First_Done = 0;
  env.Clear();
  // For the first record of a read, post-processing returns 0 when a rule gives ERROR, and the
  // counting rule never runs.
  EXPECT_EQ(Image_Header_PostProc(nullptr, first.h), 0);
  EXPECT_TRUE(env.Has(KIND_WARNING, "    ERROR: no CT here"));
  EXPECT_EQ(Local_Var_Int[4], 0);
  // ERROR acts on the first record of a header read only.
  Header_First_Done = 1;
  env.Clear();
  // On a later record the same rules return nonzero, print nothing, and reach the counting rule.
  EXPECT_NE(Image_Header_PostProc(nullptr, later.h), 0);
  EXPECT_TRUE(env.Texts(KIND_WARNING).empty());
  EXPECT_EQ(Local_Var_Int[4], 1);
  Header_First_Done = 0;
}

}  // namespace
