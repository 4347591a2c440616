/*
 * Tests the person-name record. Input can be free text, caret-separated fields, a formatted field
 * or separate parts, and it is parsed into family, given, middle, prefix and suffix. The record
 * can be rendered as a caret string or as display text, and compared, copied, swapped and freed.
 * Each record is wrapped so its parts are freed at scope end, and a collector catches warnings and
 * traces while restoring the globals it changes. A random test checks that any text leaves the
 * record sound: no part present is empty, and nb_part counts family, given and middle.
 */
#include "util/person_name.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <string>
#include <vector>

#include "util/message.h"

namespace {

std::string Name_S(const char* p) { return p ? std::string(p) : std::string("-"); }

// Captures the messages of one test through the sink.
// Collects the messages of one test; the message globals it changes are
// restored when it ends.
struct Name_Messages {
  // Static inline so the captureless lambda, which must convert to the sink's plain function
  // pointer, can reach it.
  static inline std::vector<std::pair<uint32_t, std::string>> seen;
  // Saved at construction, before the test changes it.
  uint32_t saved_warning_kind = Warning_Kind;
  Name_Messages() {
    seen.clear();
    Error_Callback = [](HWND, uint32_t kind, const char* text) -> int32_t {
      seen.emplace_back(kind, text);
      return 1;
    };
  }
  ~Name_Messages() {
    Error_Callback = nullptr;
    Warning_Kind = saved_warning_kind;
  }
};

struct Name {
  Person_Name n{};
  // Vald_Name_Free also resets the record, as a later test shows.
  ~Name() { Vald_Name_Free(&n); }
};

TEST(PersonName, ParsesEveryForm) {
  // With order 0 the words of a spaced text fill family, then given; order 3 swaps them, and caret
  // texts ignore the order. A comma ends the family, and periods split initials into given and
  // middle. A leading title becomes the prefix, shown in the caret string after an empty middle
  // field. nb_part counts only family, given and middle.
  struct Case {
    const char* text;
    int order;
    const char *family, *given, *middle, *prefix, *suffix;
    int nb_part;
    const char* pn;
  } cases[] = {
      {"SMITH^JOHN^A^DR^JR", 0, "SMITH", "JOHN", "A", "DR", "JR", 3, "SMITH^JOHN^A^DR^JR"},
      {"Smith^John A", 0, "Smith", "John", "A", "-", "-", 3, "Smith^John^A"},
      {"^John", 0, "-", "John", "-", "-", "-", 1, "^John"},
      {"Smith, J.P.", 0, "Smith", "J.", "P.", "-", "-", 3, "Smith^J.^P."},
      {"John Smith", 0, "John", "Smith", "-", "-", "-", 2, "John^Smith"},
      {"John Smith", 3, "Smith", "John", "-", "-", "-", 2, "Smith^John"},
      {"SMITH^JOHN", 3, "SMITH", "JOHN", "-", "-", "-", 2, "SMITH^JOHN"},
      {"Dr John Smith", 0, "John", "Smith", "-", "Dr", "-", 2, "John^Smith^^Dr"},
      {"Dr.Smith^John", 0, "Smith", "John", "-", "Dr", "-", 2, "Smith^John^^Dr"},
      {"Smith A John", 0, "Smith", "John", "A", "-", "-", 3, "Smith^John^A"},
      {"Smith John A", 0, "Smith", "John", "A", "-", "-", 3, "Smith^John^A"},
      {"A. Smith John", 0, "Smith", "A. John", "-", "-", "-", 2, "Smith^A. John"},  // a leading initial moves behind
      {"van   der Berg^John", 0, "van der Berg", "John", "-", "-", "-", 2, "van der Berg^John"},
      {"  Smith^^A  ", 0, "Smith", "-", "A", "-", "-", 2, "Smith^^A"},
      {"Smith", 0, "Smith", "-", "-", "-", "-", 1, "Smith"},
      {"Dr.", 0, "-", "-", "-", "Dr", "-", 0, ""},  // only the title: undefined
      {"Smith J.", 0, "Smith", "J.", "-", "-", "-", 2, "Smith^J."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Name name;
    EXPECT_EQ(Make_Vald_Name_From_Str(&name.n, c.text, c.order), 1);
    EXPECT_EQ(Name_S(name.n.family), c.family);
    EXPECT_EQ(Name_S(name.n.given), c.given);
    EXPECT_EQ(Name_S(name.n.middle), c.middle);
    EXPECT_EQ(Name_S(name.n.prefix), c.prefix);
    EXPECT_EQ(Name_S(name.n.suffix), c.suffix);
    EXPECT_EQ(name.n.nb_part, c.nb_part);
    // Prefilled so the check shows the buffer was written, even with "" for a name that is only a
    // title.
    char pn[400] = "junk";
    Vald_Name_To_PN(&name.n, pn, sizeof pn);
    EXPECT_EQ(std::string(pn), c.pn);
  }
}

TEST(PersonName, SixComponentsWarnAndKeepFive) {
  Name_Messages messages;
  Warning_Kind = KIND_WARNING;
  Name name;
  // Of six caret fields, the fifth becomes the suffix and the sixth is dropped with one warning of
  // Warning_Kind.
  Make_Vald_Name_From_Str(&name.n, "a^b^c^d^e^f", 0);
  EXPECT_EQ(Name_S(name.n.suffix), "e");
  EXPECT_EQ(Name_S(name.n.family), "a");
  ASSERT_EQ(messages.seen.size(), 1u);
  EXPECT_EQ(messages.seen[0].first, Warning_Kind);
  EXPECT_EQ(messages.seen[0].second, "\xF1\x05WARING:\x02 Invalid name string (\x01" "a^b^c^d^e^f\x02)");
}

TEST(PersonName, LeavesDefinedNamesAndEmptyTextsAlone) {
  Name_Messages messages;
  // With Trace_Mode at 1, each refusal below sends one message.
  Trace_Mode = 1;
  Name name;
  ASSERT_EQ(Make_Vald_Name_From_Str(&name.n, "SMITH^JOHN", 0), 1);
  // A defined record is left unchanged by both the text and the format calls, which still return
  // 1.
  EXPECT_EQ(Make_Vald_Name_From_Str(&name.n, "OTHER^ONE", 0), 1);
  EXPECT_EQ(Make_Vald_Name_From_Fmt(&name.n, "%5.5s", "OTHER^ONE", 0), 1);
  EXPECT_EQ(Name_S(name.n.family), "SMITH");
  Name empty;
  EXPECT_EQ(Make_Vald_Name_From_Str(&empty.n, "", 0), 1);
  // Empty and blank texts also return 1 and leave no parts.
  EXPECT_EQ(Make_Vald_Name_From_Str(&empty.n, " \t ", 0), 1);
  EXPECT_EQ(empty.n.nb_part, 0);
  Trace_Mode = 0;
  std::vector<std::string> texts;
  for (auto& m : messages.seen) texts.push_back(m.second);
  EXPECT_EQ(texts, (std::vector<std::string>{"in Make_Vald_Name_From_Str() Name already defined",
                                             "in Make_Vald_Name_From_Str() input string is empty",
                                             "in Make_Vald_Name_From_Str() input string is only spaces"}));
}

TEST(PersonName, FormatTakesAFixedWidthField) {
  Name name;
  // The format keeps only the first 10 characters, "DOE^JANE^X", so the middle is the lone X.
  EXPECT_EQ(Make_Vald_Name_From_Fmt(&name.n, "%10.10s", "DOE^JANE^XXXXXXXXXXXX", 0), 1);
  EXPECT_EQ(Name_S(name.n.family), "DOE");
  EXPECT_EQ(Name_S(name.n.given), "JANE");
  EXPECT_EQ(Name_S(name.n.middle), "X");
}

TEST(PersonName, LongInputsAreBounded) {
  // A text much longer than the parser's 1023 characters, full of periods
  // that each grow the working text by one character.
  std::string dotted;
  for (int i = 0; i < 2000; ++i) dotted += "a.";
  Name name;
  // The leading "X," sets the family, and the long dotted rest is bounded by the parser's limit.
  EXPECT_EQ(Make_Vald_Name_From_Str(&name.n, ("X," + dotted).c_str(), 0), 1);
  EXPECT_EQ(Name_S(name.n.family), "X");

  Name parts;
  std::string family(100, 'f');
  // The family is cut to 64 characters and runs of spaces in the given part collapse to one. Empty
  // and blank parts stay absent, so nb_part is 2.
  EXPECT_EQ(Make_Vald_Name_From_Parts(&parts.n, family.c_str(), "  Jo    Ann ", "", "   ", nullptr), 1);
  EXPECT_EQ(Name_S(parts.n.family), std::string(64, 'f'));
  EXPECT_EQ(Name_S(parts.n.given), "Jo Ann");
  EXPECT_EQ(Name_S(parts.n.prefix), "-");
  EXPECT_EQ(parts.n.nb_part, 2);

  // Display texts longer than a ring slot are cut at 323 characters.
  Name big;
  std::string long_family(300, 'F'), long_given(200, 'G');
  big.n.family = strdup(long_family.c_str());
  big.n.given = strdup(long_given.c_str());
  big.n.nb_part = 2;
  EXPECT_EQ(std::string(Vald_Name_To_Text(&big.n)), (long_family + ", " + long_given).substr(0, 323));
  char small[8];
  // The 8-byte buffer holds 7 characters and the terminator.
  EXPECT_EQ(std::string(Vald_Name_To_PN(&big.n, small, sizeof small)), "FFFFFFF");
}

TEST(PersonName, DisplayTexts) {
  Name full, caret_only, undefined;
  Make_Vald_Name_From_Str(&full.n, "SMITH^JOHN^A^DR^JR", 0);
  Make_Vald_Name_From_Str(&caret_only.n, "^John", 0);
  // The comma form puts the prefix before the family and the rest after the comma; the given-first
  // form puts the family just before the suffix.
  EXPECT_EQ(Name_S(Vald_Name_To_Text(&full.n)), "DR SMITH, JOHN A JR");
  EXPECT_EQ(Name_S(Vald_Name_To_Text_Comma(&full.n)), "DR SMITH, JOHN A JR");
  EXPECT_EQ(Name_S(Vald_Name_To_Text_Given_First(&full.n)), "DR JOHN A SMITH JR");
  EXPECT_EQ(Name_S(Vald_Name_To_Text(&caret_only.n)), ", John");
  Name family_only;
  Make_Vald_Name_From_Str(&family_only.n, "Smith", 0);
  EXPECT_EQ(Name_S(Vald_Name_To_Text(&family_only.n)), "Smith");
  // The comma form keeps the comma even with nothing after it.
  EXPECT_EQ(Name_S(Vald_Name_To_Text_Comma(&family_only.n)), "Smith,");

  // An undefined name gives none but still uses up a slot of the ring.
  char* first = Vald_Name_To_Text(&full.n);
  EXPECT_EQ(Vald_Name_To_Text(&undefined.n), nullptr);
  EXPECT_EQ(Vald_Name_To_Text(nullptr), nullptr);
  for (int i = 0; i < 125; ++i) Vald_Name_To_Text(&full.n);
  // After the calls made here, the ring comes round to the first call's buffer.
  EXPECT_EQ(Vald_Name_To_Text(&full.n), first);
  char pn[8] = "junk";
  EXPECT_EQ(Vald_Name_To_PN(&undefined.n, pn, sizeof pn), nullptr);
  // An undefined name also empties the caller's buffer.
  EXPECT_EQ(pn[0], '\0');
}

TEST(PersonName, CopyFreeSwapCompare) {
  Name a, b, c, undefined;
  Make_Vald_Name_From_Str(&a.n, "smith^john", 0);
  Make_Vald_Name_From_Str(&b.n, "SMITH^JOHN^X", 0);
  Make_Vald_Name_From_Parts(&c.n, "B", nullptr, nullptr, nullptr, nullptr);
  Name no_family;
  Make_Vald_Name_From_Parts(&no_family.n, nullptr, "Ann", nullptr, nullptr, nullptr);

  // An undefined or null record sorts 1000 below a defined one; two null records are equal.
  EXPECT_EQ(Vald_Name_Compare(&undefined.n, &a.n), -1000);
  EXPECT_EQ(Vald_Name_Compare(&a.n, &undefined.n), 1000);
  EXPECT_EQ(Vald_Name_Compare(nullptr, &a.n), -1000);
  EXPECT_EQ(Vald_Name_Compare(nullptr, nullptr), 0);
  // A missing family counts 100 against the side that lacks it, and a missing given part counts
  // 10, as the -10 below shows.
  EXPECT_EQ(Vald_Name_Compare(&c.n, &no_family.n), 100);
  EXPECT_EQ(Vald_Name_Compare(&no_family.n, &c.n), -100);
  // Letter case and a middle part make no difference here.
  EXPECT_EQ(Vald_Name_Compare(&a.n, &b.n), 0);
  EXPECT_LT(Vald_Name_Compare(&c.n, &a.n), 0);  // "b" before "smith"
  EXPECT_EQ(Vald_Name_Compare(&c.n, &c.n), 0);
  Name c_with_given;
  Make_Vald_Name_From_Parts(&c_with_given.n, "b", "x", nullptr, nullptr, nullptr);
  EXPECT_EQ(Vald_Name_Compare(&c.n, &c_with_given.n), -10);

  // Copy replaces the parts the source has and keeps the others.
  Name target;
  Make_Vald_Name_From_Parts(&target.n, "Old", nullptr, nullptr, "Prof", nullptr);
  // Copy duplicates the source's strings, as the differing pointer shows, and recomputes nb_part.
  EXPECT_EQ(Vald_Name_Copy(&target.n, &b.n), 1);
  EXPECT_EQ(Name_S(target.n.family), "SMITH");
  EXPECT_NE(target.n.family, b.n.family);
  EXPECT_EQ(Name_S(target.n.middle), "X");
  EXPECT_EQ(Name_S(target.n.prefix), "Prof");
  EXPECT_EQ(target.n.nb_part, 3);

  // Swap exchanges every part, the prefix included.
  Vald_Name_Swap(&target.n, &c.n);
  EXPECT_EQ(Name_S(target.n.family), "B");
  EXPECT_EQ(Name_S(c.n.prefix), "Prof");

  Vald_Name_Free(&c.n);
  EXPECT_EQ(c.n.nb_part, 0);
  EXPECT_EQ(c.n.family, nullptr);
  EXPECT_EQ(c.n.prefix, nullptr);
  // A null record is accepted.
  Vald_Name_Free(nullptr);
}

TEST(PersonName, RandomTextsKeepTheRecordSound) {
  // Parts present are never empty and nb_part counts family, given and
  // middle, whatever the text (long ones included).
  const char alphabet[] = "ab D.r^, \t";
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // One round in 50 draws up to 3000 characters to reach the length limits.
    size_t n = 1 + random() % (round % 50 == 0 ? 3000 : 24);
    for (size_t i = 0; i < n; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    Name name;
    // Rounds alternate between order 3 and order 0.
    ASSERT_EQ(Make_Vald_Name_From_Str(&name.n, text.c_str(), round % 2 ? 0 : 3), 1) << text;
    const char* parts[5] = {name.n.family, name.n.given, name.n.middle, name.n.prefix, name.n.suffix};
    for (const char* part : parts) EXPECT_TRUE(!part || *part) << "[" << text << "]";
    EXPECT_EQ(name.n.nb_part, (parts[0] != nullptr) + (parts[1] != nullptr) + (parts[2] != nullptr)) << text;
    char pn[8192];
    // A caret string is produced exactly when family, given or middle is present.
    EXPECT_EQ(Vald_Name_To_PN(&name.n, pn, sizeof pn) != nullptr, name.n.nb_part != 0);
  }
}

}  // namespace
