/*
 * Checks the markup scanner on short texts and edge cases: stepping from tag to tag, measuring an
 * element up to its closing tag, joining element texts and reading attributes and assignments.
 * Results are compared as strings through a helper that turns a null pointer into a marker, so a
 * null result and an empty one stay apart. Two tests guard limits: texts are cut at 10239
 * characters while the scan still steps over the whole tag, and deep nesting is measured in
 * bounded time. A plain recursive measure serves as the oracle for random texts.
 */
#include "util/markup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "fixtures/cpu_time.h"

namespace {

// Maps null to "<NULL>" so EXPECT_EQ can tell a null result from "".
std::string Markup_S(const char* p) { return p ? std::string(p) : std::string("<NULL>"); }

TEST(Markup, NextTag) {
  // The count is the number of characters consumed through the closing '>': "ab<cd>ef" gives 2 + 4
  // = 6. Without a '<' it is the whole length, an unclosed tag runs to the end, and "<>" gives an
  // empty tag after 3 characters.
  struct Case {
    const char* text;
    const char* tag;
    int count;
  } cases[] = {
      {"ab<cd>ef", "cd", 6}, {"abc", "", 3}, {"<abc", "abc", 4}, {"", "", 0}, {"x<>y", "", 3},
  };
  for (const Case& c : cases) {
    // Starts at -1 so a call that never writes the count fails the check.
    int count = -1;
    EXPECT_EQ(Markup_S(Markup_Next_Tag(c.text, &count)), c.tag) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  int count = 0;
  // A null text gives null, not an empty tag.
  EXPECT_EQ(Markup_Next_Tag(nullptr, &count), nullptr);
}

TEST(Markup, LongTagIsCutButSteppedOverWhole) {
  std::string text = "<" + std::string(20000, 'q') + ">tail<t>";
  int count = 0;
  const char* tag = Markup_Next_Tag(text.c_str(), &count);
  // The tag text is cut to 10239 characters, yet the count covers the '<', all 20000 letters and
  // the '>', so the next call starts right at "tail".
  EXPECT_EQ(std::string(tag).size(), 10239u);
  EXPECT_EQ(count, 20002);
  // From there the next tag found is "t", and "tail" is stepped over.
  EXPECT_EQ(Markup_S(Markup_Next_Tag(text.c_str() + count, &count)), "t");
  EXPECT_EQ(Markup_Has_Tag(text.c_str(), "t"), 1);
  // The cut tag still matches "qqq" by prefix and, having no '=', gives an empty value rather than
  // null.
  EXPECT_EQ(Markup_S(Markup_Get_Assignment(text.c_str(), "qqq")), "");
}

TEST(Markup, ElementLength) {
  // The length runs from the start of the text through the matching closing tag, so "x<b/>y</a>"
  // counts 10. Self-closing tags are skipped, and a text with no matching close gives 0.
  struct Case {
    const char* text;
    const char* open;
    int length;
  } cases[] = {
      {"x<b/>y</a>z", "a", 10},
      {"<c>1</c></a>", "a", 12},
      {"<c k=1>1</c></a>", "a", 0},  // a nested element with attributes never closes
      {"1</b>", "a", 0},
      {"no closing", "a", 0},
      {"<c>1</a>", "a", 8},   // a nested element that does not close is stepped over as one tag
      {"<>x</a>", "a", 0},    // "<>" ends the walk
  };
  for (const Case& c : cases) EXPECT_EQ(Markup_Element_Length(c.text, c.open), c.length) << c.text;
  // A null text measures 0.
  EXPECT_EQ(Markup_Element_Length(nullptr, "a"), 0);
}

TEST(Markup, GetText) {
  // The result joins the inner text of every element with the name and keeps nested markup. An
  // unclosed element adds nothing, and an element whose nested element never closes gives an empty
  // result.
  struct Case {
    const char* text;
    const char* name;
    const char* result;
  } cases[] = {
      {"<a>1</a><b>x</b><a>2</a>", "a", "12"},
      {"<a>1</a><b>x</b><a>2</a>", "c", ""},
      {"<a><c>1</c></a>", "a", "<c>1</c>"},
      {"<a><c>1</c></a>", "c", "1"},
      {"<a k=1>1</a>", "a", ""},
      {"<a><c k=1>1</c></a>", "a", ""},
      {"<a>unclosed<a>2</a>", "a", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Markup_S(Markup_Get_Text(c.text, c.name)), c.result) << c.text << " " << c.name;
  EXPECT_EQ(Markup_Get_Text(nullptr, "a"), nullptr);
}

TEST(Markup, GetTextRingKeepsNineEarlierResults) {
  // Results live in a ring of buffers, so nine further calls leave the first result intact.
  char* first = Markup_Get_Text("<a>0</a>", "a");
  for (int i = 1; i < 10; ++i) Markup_Get_Text("<a>x</a>", "a");
  EXPECT_EQ(Markup_S(first), "0");
  EXPECT_EQ(Markup_Get_Text("<a>y</a>", "a"), first);  // the eleventh call reuses the slot
}

TEST(Markup, JoinedTextIsCutAtTheSlotSize) {
  std::string element = "<v>" + std::string(4000, 'z') + "</v>";
  // Three elements of 4000 letters join to 12000, more than the 10239 the result can hold.
  std::string text = element + element + element;
  EXPECT_EQ(std::string(Markup_Get_Text(text.c_str(), "v")), std::string(10239, 'z'));
}

TEST(Markup, FindTagAndAssignment) {
  // Find_Tag gives the text after the tag name with a trailing "/" dropped. A name that only
  // begins the tag, as in "IMAGES", is no match.
  EXPECT_EQ(Markup_S(Markup_Find_Tag("<IMAGE kv=70 ma=5/>", "IMAGE")), "kv=70 ma=5");
  EXPECT_EQ(Markup_S(Markup_Find_Tag("<IMAGE/>", "IMAGE")), "");
  EXPECT_EQ(Markup_S(Markup_Find_Tag("<IMAGES x=1>", "IMAGE")), "<NULL>");
  EXPECT_EQ(Markup_S(Markup_Find_Tag("<A x=1><IMAGE a=\"b\" c=d>", "IMAGE")), "a=\"b\" c=d");

  EXPECT_EQ(Markup_S(Markup_Get_Assignment("<XMin=10/>", "XMin")), "10");
  // Assignment names match by prefix, so "XM" finds the value of "XMin"; quotes are kept in the
  // value.
  EXPECT_EQ(Markup_S(Markup_Get_Assignment("<XMin=10/>", "XM")), "10");
  EXPECT_EQ(Markup_S(Markup_Get_Assignment("<XMin=10/>", "YMin")), "<NULL>");
  EXPECT_EQ(Markup_S(Markup_Get_Assignment("<YMin=1><XMin=\"a b\">", "XMin")), "\"a b\"");
  EXPECT_EQ(Markup_S(Markup_Get_Assignment("<XMin/>", "XMin")), "");
  // "<>" ends every walk.
  EXPECT_EQ(Markup_S(Markup_Get_Assignment("<><XMin=1>", "XMin")), "<NULL>");
  EXPECT_EQ(Markup_Has_Tag("<a><>< b>", " b"), 0);
  // Tag names with a leading space are looked up as given; an earlier "<>" hides them, as the line
  // above shows.
  EXPECT_EQ(Markup_Has_Tag("<a>< b>", " b"), 1);
  EXPECT_EQ(Markup_Find_Tag(nullptr, "a"), nullptr);
}

TEST(Markup, DeepNestingNeedsNoCallStackNorExponentialTime) {
  std::string closed, unclosed;
  for (int i = 0; i < 1000; ++i) closed += "<e>";
  closed += "v";
  for (int i = 0; i < 1000; ++i) closed += "</e>";
  for (int i = 0; i < 5000; ++i) unclosed += "<e>";
  unclosed += "v";

  // Starting past the first "<e>", the measure covers the rest: the 999 nested pairs, "v" and the
  // last closing tag.
  EXPECT_EQ(Markup_Element_Length(closed.c_str() + 3, "e"), static_cast<int>(closed.size()) - 3);
  // The expected text drops the outer "<e>" (3 characters) and "</e>" (4 characters).
  EXPECT_EQ(Markup_S(Markup_Get_Text(closed.c_str(), "e")), closed.substr(3, closed.size() - 7));

  // A few milliseconds; an exponential search would not end.
  const double start = Thread_Cpu_Seconds();
  EXPECT_EQ(Markup_Element_Length(unclosed.c_str() + 3, "e"), 0);
  EXPECT_EQ(Markup_S(Markup_Get_Text(unclosed.c_str(), "e")), "");
  EXPECT_LT(Thread_Cpu_Seconds() - start, 5.0);
}

// The element measure written the plain recursive way, for small texts.
int Reference_Length(const std::string& text, size_t start, const std::string& open) {
  // Walks tags from start. A missing '<' or an empty tag gives 0, and a self-closing tag is
  // skipped. A closing tag ends the measure with its length only if it names open. An opening tag
  // is stepped over together with its own measured element.
  size_t offset = start;
  for (;;) {
    size_t lt = text.find('<', offset);
    if (lt == std::string::npos) return 0;
    size_t gt = text.find('>', lt + 1);
    // An unclosed tag runs to the end of the text, as in the scanner.
    std::string tag = text.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
    size_t next = gt == std::string::npos ? text.size() : gt + 1;
    if (tag.empty()) return 0;
    if (tag.back() == '/') {
      offset = next;
    } else if (tag[0] == '/') {
      return tag.substr(1) == open ? static_cast<int>(next - start) : 0;
    } else {
      // When the nested element never closes, its measure is 0 and only the tag itself is stepped
      // over, which is how "<c>1</a>" gets 8.
      offset = next + static_cast<size_t>(Reference_Length(text, next, tag));
    }
  }
}

TEST(Markup, ElementLengthAgreesWithThePlainRecursiveMeasure) {
  // The last two pieces, "<>" and the unclosed "<b", are drawn only in rounds that are multiples
  // of seven; otherwise the index stays below 8.
  const char* pieces[] = {"<a>", "</a>", "<b>", "</b>", "<a/>", "x", "<a k>", "</a k>", "<>", "<b"};
  // A fixed seed keeps the rounds repeatable.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int n = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < n; ++i) text += pieces[random() % (round % 7 == 0 ? 10 : 8)];
    // "a k" checks a name that holds a space.
    for (const char* open : {"a", "b", "a k"}) {
      ASSERT_EQ(Markup_Element_Length(text.c_str(), open), Reference_Length(text, 0, open)) << text << " " << open;
    }
  }
}

}  // namespace
