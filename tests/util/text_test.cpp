/*
 * Checks the path and text helpers: Path_Split into folder, name and extension; Str_Token, which
 * keeps one scan position per thread; wildcard matching; in-place edits; number formatting; and
 * bounded copying. Most tests are tables of inputs and expected outputs run in a loop. Edits work
 * on a writable copy held in a std::vector, so each function may change the text in place and must
 * return the same pointer it was given.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "util/path.h"
#include "util/text.h"

namespace {

struct Split_Case {
  const char* path;
  const char* folder;
  const char* name;
  const char* extension;
};

TEST(PathSplit, SplitsFolderNameAndExtension) {
  // Backslashes become '/', the folder keeps its trailing '/', and ";1" after the name is dropped.
  // Extensions such as ".jpeg", ".dcm" and ".DCM" are split off. ".abcde" and the numeric endings
  // ".001" and ".12" stay in the name.
  const Split_Case cases[] = {
      {"c:/data/ct.001", "c:/data/", "ct.001", ""},
      {"c:\\data\\ct.001", "c:/data/", "ct.001", ""},
      {"/images/photo.jpeg", "/images/", "photo", ".jpeg"},
      {"/cd/DICOM.DCM;1", "/cd/", "DICOM", ".DCM"},
      {"scan.12", "", "scan.12", ""},
      {"a.dcm", "", "a", ".dcm"},
      {"dir/file.abcde", "dir/", "file.abcde", ""},
      {"archive.tar.gz", "", "archive.tar", ".gz"},
      {"noext", "", "noext", ""},
      {"/a/b/", "/a/b/", "", ""},
      {"mixed\\sep/x.txt", "mixed/sep/", "x", ".txt"},
      // A ":\" pair from the seventh character on is part of the name.
      {"/data/x:\\y.txt", "/data/", "x:\\y", ".txt"},
      {";1", "", "", ""},
  };
  for (const Split_Case& c : cases) {
    SCOPED_TRACE(c.path);
    // This overload returns the three parts as a struct instead of filling buffers.
    const Path_Parts parts = Path_Split(c.path);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(PathSplit, BuffersAreBoundedAndOptional) {
  char folder[8] = "junk", name[4] = "abc", extension[8] = "junk";
  // Each buffer takes at most its size minus one characters: the 8-byte folder buffer gives
  // "/very/l" and the 4-byte name buffer gives "ct.". The extension buffer is emptied because
  // ".001" stays in the name.
  Path_Split("/very/long/folder/ct.001", folder, sizeof folder, name, sizeof name, extension, sizeof extension);
  EXPECT_STREQ(folder, "/very/l");
  EXPECT_STREQ(name, "ct.");
  EXPECT_STREQ(extension, "");

  // Only the extension asked for; a six-character extension is none.
  std::strcpy(extension, "junk");
  // Null buffers with zero size are skipped, so only the extension is written.
  Path_Split("file.abcdef", nullptr, 0, nullptr, 0, extension, sizeof extension);
  EXPECT_STREQ(extension, "");

  std::strcpy(folder, "x");
  std::strcpy(name, "x");
  std::strcpy(extension, "x");
  // A null path empties every buffer given.
  Path_Split(nullptr, folder, sizeof folder, name, sizeof name, extension, sizeof extension);
  EXPECT_STREQ(folder, "");
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(extension, "");
}

// Runs Str_Token over a writable, terminated copy of text: the first call passes the buffer, later
// calls pass nullptr to continue, until it returns null.
std::vector<std::string> Tokens(std::string text, const char* separators) {
  std::vector<std::string> out;
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  for (char* t = Str_Token(buffer.data(), separators); t; t = Str_Token(nullptr, separators)) out.push_back(t);
  return out;
}

TEST(StrToken, QuotesBracketsAndSeparatorRuns) {
  using V = std::vector<std::string>;
  // A leading separator yields an empty first token, while a run of separators between tokens
  // counts as one.
  EXPECT_EQ(Tokens(" a b", " "), (V{"", "a", "b"}));
  EXPECT_EQ(Tokens("a  \tb\t", " \t"), (V{"a", "b"}));
  // Quoted and bracketed groups are single tokens that keep their delimiters; separators inside
  // them don't split.
  EXPECT_EQ(Tokens("one two \"three four\" [five six]", " "),
            (V{"one", "two", "\"three four\"", "[five six]"}));
  // Brackets nest: the inner ']' does not close the outer group, so the '=' inside stays in the
  // token.
  EXPECT_EQ(Tokens("x=[a=[b]]=y", "="), (V{"x", "[a=[b]]", "y"}));
  EXPECT_EQ(Tokens("", " "), V{});
  // After the last token: none, and none again.
  char text[] = "last";
  EXPECT_STREQ(Str_Token(text, " "), "last");
  // Calls after the end keep returning null instead of reading past the text.
  EXPECT_EQ(Str_Token(nullptr, " "), nullptr);
  EXPECT_EQ(Str_Token(nullptr, " "), nullptr);
}

TEST(StrToken, EachThreadKeepsItsOwnPosition) {
  char mine[] = "a b c";
  ASSERT_STREQ(Str_Token(mine, " "), "a");
  std::vector<std::string> other;
  // Another thread scans its own text to completion; this thread's position, left after "a", must
  // be unaffected.
  std::thread t([&other] {
    char theirs[] = "x y";
    for (char* tok = Str_Token(theirs, " "); tok; tok = Str_Token(nullptr, " ")) other.push_back(tok);
  });
  t.join();
  EXPECT_EQ(other, (std::vector<std::string>{"x", "y"}));
  EXPECT_STREQ(Str_Token(nullptr, " "), "b");
  EXPECT_STREQ(Str_Token(nullptr, " "), "c");
  // A thread that never started a scan gets none, even when it has the id
  // of the ended thread above.
  const char* fresh = "not null";
  // The lambda writes through a reference and is joined before the check, so fresh holds the new
  // thread's result.
  std::thread([&fresh] { fresh = Str_Token(nullptr, " "); }).join();
  EXPECT_EQ(fresh, nullptr);
}

TEST(StrMatchPattern, WildcardsSetsAndExtensions) {
  struct Case {
    const char* text;
    const char* pattern;
    int expected;
  };
  // Matching is case-sensitive and covers the whole text. '[' ']' and '(' ')' hold a set or range,
  // and '!' first negates it. A '-' at the end of a set is literal. An empty or unclosed set
  // matches nothing. A lone '*' doesn't match a name with a dot, while "*.*" also matches one
  // without.
  const Case cases[] = {
      {"0029", "00[!0-1]9", 1}, {"0029", "00[0-1]9", 0}, {"0019", "00[0-2]?", 1}, {"0039", "00[0-2]?", 0},
      {"0011", "00(0-2)1", 1},  {"abc", "a*", 1},        {"a", "a*b", 0},         {"abc", "a?c", 1},
      {"abc.txt", "*", 0},      {"abc.txt", "*.txt", 1}, {"abc", "*", 1},         {"abc", "*.*", 1},
      {"abc", "ab", 0},         {"ab", "abc", 0},        {"ABC", "abc", 0},       {"a-b", "a[x-]b", 1},
      {"abc", "a[]c", 0},       {"abc", "a[b", 0},       {"a.b.txt", "*.b.txt", 1}, {"axxb.dcm", "a*b.d?m", 1},
      {"a!c", "a[!b]c", 0},     {"a", "*", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str_Match_Pattern(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
  }
}

using Text_Fn = char* (*)(char*);
struct Edit_Case {
  Text_Fn fn;
  const char* name;
  std::string in;
  std::string out;
};

TEST(StrEdits, InPlaceEdits) {
  const std::string long_quoted = "\"" + std::string(1024, 'x');
  // Trim drops blanks and the final newline but keeps the '\r' before it. Strip_Quotes needs a
  // leading quote, removes a trailing one if present, and leaves a 1025-character text as it is.
  // Strip_Brackets trims blanks and removes one outer pair. Lower and Upper leave quoted parts
  // alone. Capitalize upper-cases the first letter after a start, blank, '-', apostrophe or '.',
  // lowers the rest, and skips quoted parts.
  const Edit_Case cases[] = {
      {Str_Trim, "trim", "  \tabc \t\n", "abc"},
      {Str_Trim, "trim", " \t \t", ""},
      {Str_Trim, "trim", "abc\r\n", "abc\r"},
      {Str_Strip_Quotes, "quotes", "\"abc\"", "abc"},
      {Str_Strip_Quotes, "quotes", "\"", ""},
      {Str_Strip_Quotes, "quotes", "\"abc", "abc"},
      {Str_Strip_Quotes, "quotes", "abc\"", "abc\""},
      {Str_Strip_Quotes, "quotes", long_quoted, long_quoted},
      {Str_Strip_Brackets, "brackets", ")", ")"},
      {Str_Strip_Brackets, "brackets", "(abc)", "abc"},
      {Str_Strip_Brackets, "brackets", " \t<abc> \t\n", "abc"},
      {Str_Strip_Brackets, "brackets", "((x))", "(x)"},
      {Str_Strip_Brackets, "brackets", "", ""},
      {Str_Strip_CRLF, "crlf", "a\r\n\r\n", "a"},
      {Str_Strip_CRLF, "crlf", "a\r\n\r\n\n", "a\r\n"},
      {Str_Strip_CRLF, "crlf", "\n", ""},
      {Str_Lower, "lower", "AB \"CD\" EF", "ab \"CD\" ef"},
      {Str_Upper, "upper", "ab \"cd\" ef", "AB \"cd\" EF"},
      {Str_Capitalize, "capitalize", "jean-PAUL o'neil \"dr x\" mc.donald", "Jean-Paul O'Neil \"dr x\" Mc.Donald"},
      {Str_Make_Identifier, "identifier", "a-b c_1!", "ABC_1"},
      {Str_Encode_Symbol, "symbol", "a:b;c x:", "a62_c_x_"},
      {Str_Encode_Symbol, "symbol", "a:;", "a__"},
      {Str_Make_File_Name, "file name", "C:\\\\dir\\a?b", "C:\\dir\\a_b"},
      {Str_Make_File_Name, "file name", "a/b:c\x01\"|*<>", "a_b_c______"},
  };
  for (const Edit_Case& c : cases) {
    std::vector<char> buffer(c.in.begin(), c.in.end());
    buffer.push_back(0);
    // Each edit returns the pointer it was given, so calls can be nested.
    EXPECT_EQ(c.fn(buffer.data()), buffer.data());
    EXPECT_EQ(std::string(buffer.data()), c.out) << c.name << " of \"" << c.in << "\"";
  }
  // These five return nullptr when given nullptr instead of touching memory.
  for (Text_Fn fn : {Str_Trim, Str_Strip_Quotes, Str_Strip_Brackets, Str_Lower, Str_Upper}) {
    EXPECT_EQ(fn(nullptr), nullptr);
  }
}

TEST(StrNumbers, ByteSizesAndThousands) {
  // Sizes go up by 1024 per unit with two decimals: 3<<29 is 1.5 × 2^30, shown as "1.50 Gb". Below
  // 1024 the count is printed as whole bytes, negatives included.
  const std::pair<int64_t, const char*> sizes[] = {
      {1023, "1023 bytes"}, {1536, "1.50 Kb"},           {-5, "-5 bytes"},
      {3 << 20, "3.00 Mb"}, {3LL << 29, "1.50 Gb"},     {int64_t{1} << 41, "2.00 Tb"},
  };
  char buffer[32];
  for (const auto& [count, text] : sizes) {
    EXPECT_STREQ(Str_Byte_Size(count, buffer), text);
    // With a null buffer the function writes to storage of its own and returns the same text.
    EXPECT_STREQ(Str_Byte_Size(count, nullptr), text);
  }
  // Commas go between groups of three, but 10^15 gets only four of them, leaving "1000" in front;
  // negative numbers get none.
  const std::pair<int64_t, const char*> numbers[] = {
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {1000000000, "1,000,000,000"},
      {1000000000000000LL, "1000,000,000,000,000"},
      {-1500, "-1500"},
  };
  for (const auto& [number, text] : numbers) {
    EXPECT_STREQ(Str_Thousands(number, buffer), text);
    EXPECT_STREQ(Str_Thousands(number, nullptr), text);
  }
}

TEST(StrCopyBounded, CutsToTheBuffer) {
  char small[4] = "xyz";
  // Four bytes hold three characters and the terminator; a null source then empties the buffer.
  Str_Copy_Bounded(small, sizeof small, "abcdef");
  EXPECT_STREQ(small, "abc");
  Str_Copy_Bounded(small, sizeof small, nullptr);
  EXPECT_STREQ(small, "");
}

}  // namespace
