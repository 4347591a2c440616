// Value repair: byte order, VR rules, old date and time forms, value counts.
#include "dicom/dicom_cleanup.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/dicom_format.h"
#include "dicom/dicom_local.h"
#include "dicom/nema_db.h"
#include "util/text.h"

namespace {

// Trace kind passed to the sequence and item bracketing calls in DICOM_Attribute_Cleanup.
constexpr uint32_t kFrame = KIND_TRACE5;

// One element being checked: its value as bytes.
struct Cleaner {
  // Window handed to Error_Fct with every report.
  HWND owner;
  // The element under repair: Say reads its tag numbers, and the rules set its flags.
  DICOM_Attribute* tag;
  // The element's own VR, or the dictionary VR when it has none; 0 prints as "--" in reports.
  uint16_t vr;
  // Working copy of the value; DICOM_Attribute_Cleanup_Tag writes it back only if it differs from
  // the element's bytes.
  std::string v;
  // Set only through Reject; the caller then frees the element's value.
  bool rejected = false;
};

// A report or warning on the element, with the element's tag and VR at its
// head; nothing is formatted for a kind that shows nothing.
void Say(Cleaner& c, bool warning, const char* format, ...) {
  // Warnings and reports are separate kinds, so each can be hidden on its own.
  const uint32_t kind = warning ? Warning_Kind : Report_Kind;
  if (!Error_Kind_Shown(kind)) return;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The two VR letters come from the high and low bytes of vr.
  const char a = c.vr ? (char)(c.vr >> 8) : '-', b = c.vr ? (char)(c.vr & 0xFF) : '-';
  char head[128];
  if (warning)
    std::snprintf(head, sizeof head,
                  "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " (" MK_BLUE "%04x,%04x" MK_BLACK ") VR=" MK_BLUE
                  "%c%c" MK_BLACK,
                  c.tag->group, c.tag->element, a, b);
  else
    std::snprintf(head, sizeof head,
                  "    " MK_BLACK "(" MK_BLUE "%04x,%04x" MK_BLACK ") VR=" MK_BLUE "%c%c" MK_BLACK, c.tag->group,
                  c.tag->element, a, b);
  // Each message is the coloured tag and VR head, then the formatted text, which is cut at 2047
  // characters.
  Error_Fct(c.owner, kind, "%s %s", head, text);
}

// Text steps work on the value up to its first NUL.
void As_Text(Cleaner& c) { c.v.resize(std::strlen(c.v.c_str())); }

// lead or trail below 0 skips that end. Trailing characters equal to trail are removed first.
// Example: "AB\0" with trail ' ' strips no space, then finds the NUL, drops it to give "AB" and
// reports the wrong padding.
void Trim(Cleaner& c, int lead, int trail) {
  if (trail >= 0) {
    while (!c.v.empty() && c.v.back() == (char)trail) c.v.pop_back();
    // A NUL where SPACE padding is expected is dropped with a report instead of failing the value.
    if (trail == ' ' && !c.v.empty() && c.v.back() == '\0') {
      c.v.pop_back();
      As_Text(c);
      Say(c, false, "invalid padding char used in \"" MK_BLUE "%s" MK_BLACK "\" (NULL instead of SPACE)", c.v.c_str());
      return;
    }
    // The mirror case for NUL-padded VRs such as UI: a trailing space is dropped and reported.
    if (trail == '\0' && !c.v.empty() && c.v.back() == ' ') {
      c.v.pop_back();
      As_Text(c);
      Say(c, false, "invalid padding char used in \"" MK_BLUE "%s" MK_BLACK "\" (SPACE instead of NULL)", c.v.c_str());
      return;
    }
  }
  if (lead >= 0) {
    // Counts leading characters equal to lead so that they can be erased in one call.
    size_t n = 0;
    while (n < c.v.size() && c.v[n] == (char)lead) ++n;
    c.v.erase(0, n);
  }
}

// Characters outside the set are reported once, then removed, and the element is flagged as a
// syntax error; a value already inside the set is left untouched and unflagged.
void Char_Set(Cleaner& c, const char* set) {
  As_Text(c);
  int bad = DICOM_Count_Not_In_Set(c.v.c_str(), (int)c.v.size(), set);
  if (bad == 0) return;
  Say(c, false,
      MK_BLUE "%d" MK_BLACK " char in \"" MK_BLUE "%s" MK_BLACK "\" not from set \"" MK_BLUE "%s" MK_BLACK "\"", bad,
      c.v.c_str(), set);
  // The value is rebuilt from kept characters only, so its length can shrink, and even become
  // empty.
  std::string kept;
  for (char ch : c.v) {
    if (DICOM_Char_In_Set(ch, set)) kept += ch;
  }
  c.v = kept;
  c.tag->flags |= TAG_SYNTAX_ERROR;
}

// Splits on every backslash and keeps empty parts: "A\\B\\" gives "A", "B", "" and an empty text
// gives one empty part, so the part count is always the backslash count plus one.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\\', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Inverse of Split: parts joined with single backslashes.
std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) text += '\\';
    text += parts[k];
  }
  return text;
}

// Str_Trim edits a NUL-terminated buffer in place, so the part is copied with a terminator and the
// result ends at the first NUL.
std::string Trimmed(const std::string& s) {
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back(0);
  Str_Trim(buf.data());
  return buf.data();
}

// Returns the number of backslash-separated values. Each part longer than limit is cut with a
// warning, and every part is passed through Str_Trim.
int Text_Multiple(Cleaner& c, size_t limit) {
  Error_Fct(c.owner, KIND_TRACE5, "in DICOM_Tag_Cleanup_Text_Multiple(%04x,%04x)", c.tag->group, c.tag->element);
  As_Text(c);
  // A trailing backslash is removed only in even (non-private) groups; odd groups keep it.
  if (!(c.tag->group & 1) && !c.v.empty() && c.v.back() == '\\') {
    c.v.pop_back();
    Say(c, false, "Removed last char (=\\) from string!");
    c.tag->flags |= TAG_SYNTAX_ERROR;
  }
  // Most values need nothing: every part within the limit and already
  // trimmed. They are counted where they stand.
  {
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    int count = 1;
    bool plain = true;
    size_t start = 0;
    // One pass finds the value count and checks that each part fits the limit and has no blank at
    // either end and no trailing newline. Example with limit 16: "A\\B" counts 2 and returns
    // unchanged, while "A\\B " goes to the slow path.
    for (size_t k = 0; plain && k <= c.v.size(); ++k) {
      if (k < c.v.size() && c.v[k] != '\\') continue;
      const size_t n = k - start;
      plain = n <= limit && (n == 0 || (!blank(c.v[start]) && !blank(c.v[k - 1]) && c.v[k - 1] != '\n'));
      if (k < c.v.size()) ++count;
      start = k + 1;
    }
    // Nothing is rewritten and the element is not flagged on this path.
    if (plain) return count;
  }
  std::vector<std::string> parts = Split(c.v);
  for (std::string& p : parts) {
    if (p.size() > limit) {
      Say(c, true,
          "String too long! (" MK_BLUE "%d" MK_BLACK "/vs/" MK_BLUE "%d" MK_BLACK " max) Truncated to \"" MK_BLUE
          "%s" MK_BLACK "\"(" MK_RED "%s" MK_BLACK ")",
          (int)p.size(), (int)limit, p.substr(0, limit).c_str(), p.substr(limit).c_str());
      c.tag->flags |= TAG_SYNTAX_ERROR;
      // The cut comes before the trim, so a part may end shorter than limit when blanks sit at the
      // cut point.
      p.resize(limit);
    }
    p = Trimmed(p);
  }
  c.v = Join(parts);
  return (int)parts.size();
}

// For one-value text VRs (LT, ST): no splitting on backslashes and no trimming, only the cut to
// limit. It always returns 1.
int Text_Single(Cleaner& c, size_t limit) {
  As_Text(c);
  if (c.v.size() > limit) {
    // The message shows at most 32 of the dropped characters.
    std::string dropped = c.v.substr(limit, 32);
    // Long limits show only the first 20 characters and the 20 before the cut, so the message
    // stays readable.
    if (limit <= 64) {
      Say(c, true,
          "String too long! (" MK_BLUE "%d" MK_BLACK "/vs/" MK_BLUE "%d" MK_BLACK " max) Truncated to \"" MK_BLUE
          "%s" MK_BLACK "\"(" MK_RED "%s" MK_BLACK ") ",
          (int)c.v.size(), (int)limit, c.v.substr(0, limit).c_str(), dropped.c_str());
    } else {
      Say(c, true,
          "String too long! (" MK_BLUE "%d" MK_BLACK "/vs/" MK_BLUE "%d" MK_BLACK " max) Truncated to \"" MK_BLUE
          "%20.20s" MK_BLACK " ... " MK_BLUE "%20.20s" MK_BLACK "\"(" MK_RED "%s" MK_BLACK ") ",
          (int)c.v.size(), (int)limit, c.v.c_str(), c.v.c_str() + limit - 20, dropped.c_str());
    }
    c.tag->flags |= TAG_SYNTAX_ERROR;
    c.v.resize(limit);
  }
  return 1;
}

// Text values are padded to an even length with pad, a space for most VRs and a NUL for UI.
void Even(Cleaner& c, char pad) {
  if (c.v.size() & 1) c.v += pad;
}

// Marks the value for removal; 0 is the count that the rule returns.
int Reject(Cleaner& c) {
  c.rejected = true;
  return 0;
}

// Binary VRs: the length must be a multiple of the unit. Pixel data that the
// element reader cut at the end of a cut file (flagged as a syntax error) end
// where the file ends, inside a sample as it may be: their value stays, and
// the pixel read keeps its whole samples.
int Binary(Cleaner& c, int unit, const char* what, int count) {
  // The same pixel element codes also bypass the length check only when the reader has already set
  // TAG_SYNTAX_ERROR.
  const bool cut_pixels = c.tag->group == 0x7FE0 && (c.tag->flags & TAG_SYNTAX_ERROR) &&
                          (c.tag->element == 0x0010 || c.tag->element == 0x0008 || c.tag->element == 0x0009);
  // Example: an FD value of 20 bytes is not a multiple of 8, so it is flagged invalid and
  // rejected.
  if (c.v.size() % (size_t)unit && !cut_pixels) {
    Say(c, true, "Invalid data! Expecting %s but got " MK_BLUE "%d" MK_BLACK " bytes", what, (int)c.v.size());
    c.tag->flags |= TAG_INVALID;
    return Reject(c);
  }
  // count is computed by the caller: the unit count for FD, FL, SL, UL, SS and US, and a fixed 1
  // for AT, OF and OW.
  return count;
}

// The length warning uses the length before filtering, while the switch uses the length after
// Char_Set, which also cuts the value at its first NUL.
int Date_Repair(Cleaner& c) {
  size_t n = c.v.size();
  if (n != 6 && n != 8 && n != 10)
    Say(c, true, "Invalid data! Expecting 6, 8 or 10 bytes but got " MK_BLUE "%d" MK_BLACK " bytes", (int)n);
  // Dots and backslashes survive the filter, so the old dotted forms reach the switch intact.
  Char_Set(c, "0123456789.\\");
  const std::string old = c.v;
  char date[32];
  auto num = [&](size_t at, size_t len) { return std::atoi(old.substr(at, len).c_str()); };
  // Only 8-character values pass unchanged; any other length after filtering, including an empty
  // value, is rejected.
  switch (old.size()) {
    case 8:
      return 1;
    case 6: {
      int yy = num(0, 2);
      // Two-digit years pivot at 1960: "870315" becomes "19870315", and "450315" becomes
      // "20450315".
      int year = 1900 + yy >= 1960 ? 1900 + yy : 2000 + yy;
      std::snprintf(date, sizeof date, "%04d%02d%02d", year, num(2, 2), num(4, 2));
      c.v = date;
      Say(c, false, "Old syntax! " MK_BLUE "%s" MK_BLACK " changed to " MK_BLUE "%s" MK_BLACK, old.c_str(), date);
      return 1;
    }
    case 10:
      // A "19" prefix with a dot at index 5 is read as a three-digit year offset. Example:
      // "19087.03.1" gives year 1987, month 03 and day 1*10; the day's second digit is lost, so
      // the value is rejected.
      if (old.compare(0, 2, "19") == 0 && old[5] == '.') {
        std::snprintf(date, sizeof date, "%04d%02d%02d", 1900 + num(2, 3), num(6, 2), (old[9] - '0') * 10);
        Say(c, true,
            "Y2K bug! " MK_BLUE "%s" MK_BLACK " = " MK_BLUE "%7.7s" MK_BLACK
            "? (Rejected since last digit of day is lost!)",
            old.c_str(), date);
        return Reject(c);
      }
      // Dotted form: "1987.03.15" reads digits at 0, 5 and 8 and becomes "19870315".
      std::snprintf(date, sizeof date, "%04d%02d%02d", num(0, 4), num(5, 2), num(8, 2));
      c.v = date;
      Say(c, false, "Old syntax! " MK_BLUE "%s" MK_BLACK " changed to " MK_BLUE "%s" MK_BLACK, old.c_str(), date);
      return 1;
    default:
      return Reject(c);
  }
}

void Time_Repair(Cleaner& c) {
  As_Text(c);
  // Only values with ':' or '.' at index 2 are treated as the old form; anything else is left for
  // the TM text rule.
  if (c.v.size() < 3 || (c.v[2] != ':' && c.v[2] != '.')) return;
  const std::string old = c.v;
  std::string repaired;
  for (size_t k = 0; k < old.size(); ++k) {
    // Only the separators at index 2 and 5 are removed, so "12:30:45.5" becomes "123045.5" and
    // keeps the fraction dot.
    bool separator = (k == 2 || k == 5) && (old[k] == ':' || old[k] == '.');
    if (!separator) repaired += old[k];
  }
  c.v = repaired;
  Say(c, false, "Old syntax! " MK_BLUE "%s" MK_BLACK " changed to " MK_BLUE "%s" MK_BLACK, old.c_str(),
      repaired.c_str());
  // Even a successful rewrite flags the element as a syntax error.
  c.tag->flags |= TAG_SYNTAX_ERROR;
}

// The common text rule: trim, character set (none: no filter), multi-value
// limit, even length with `pad`.
int Text_Rule(Cleaner& c, int lead, int trail, const char* set, size_t limit, char pad = ' ') {
  // The order matters: padding is trimmed before filtering, and the filter runs before counting,
  // so removed characters never count towards the limit.
  if (lead >= 0 || trail >= 0) Trim(c, lead, trail);
  if (set) Char_Set(c, set);
  int count = Text_Multiple(c, limit);
  Even(c, pad);
  return count;
}

// A value's characters other than '-' and blanks, as the range message shows them.
std::string Counted(const std::string& value) {
  // Shorten_Integers uses the length of this result as its out-of-range test.
  std::string kept;
  for (char ch : value) {
    if (ch != '-' && ch != ' ') kept += ch;
  }
  return kept;
}

void Out_Of_Range(Cleaner& c, const std::string& value) {
  // The value is shown without '-' and blanks.
  Say(c, true, "Value out of range (" MK_BLUE "%s" MK_BLACK " \\vs\\ -2**31 to 2**31 - 1)", Counted(value).c_str());
  c.tag->flags |= TAG_INVALID;
}

// Empty parts are skipped. The first part outside the 32-bit signed range is reported and stops
// the check; strtoll overflow sets ERANGE, which is caught as well.
bool Valid_Int(Cleaner& c) {
  Error_Fct(c.owner, KIND_TRACE5, "in DICOM_Tag_Cleanup_Valid_Int(%04x,%04x)", c.tag->group, c.tag->element);
  for (const std::string& value : Split(c.v)) {
    std::string text = Trimmed(value);
    if (text.empty()) continue;
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) {
      Out_Of_Range(c, value);
      return false;
    }
  }
  return true;
}

// The warning of an IS value rewritten from `old`.
void Converted(Cleaner& c, const std::string& old) {
  // Shows the value before and after the rewrite.
  Say(c, true, "Invalid data! Converted from \"" MK_BLUE "%s" MK_BLACK "\" to \"" MK_BLUE "%s" MK_BLACK "\"",
      old.c_str(), c.v.c_str());
}

// The 12-character cut must never change a number. A longer value that is one
// integer loses its blanks, its '+' and its leading zeros instead (a value in
// the 32-bit range then fits); a longer value of more than 10 counted
// characters is out of range as the count reads it; the rest are no single
// number and are cut as every text is.
bool Shorten_Integers(Cleaner& c) {
  const std::string old = c.v;
  std::vector<std::string> parts = Split(c.v);
  bool changed = false;
  for (std::string& p : parts) {
    // Parts of 12 characters or fewer already fit the IS limit and are left alone.
    if (p.size() <= 12) continue;
    const std::string text = Trimmed(p);
    // A leading sign is skipped for the digit scan; only '-' is kept in the result.
    size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const bool negative = start == 1 && text[0] == '-';
    size_t end = start;
    while (end < text.size() && std::isdigit((unsigned char)text[end])) ++end;
    // A part that is not one signed integer is left alone if it has 10 or fewer counted
    // characters; otherwise it is out of range.
    if (end == start || end != text.size()) {
      if (Counted(p).size() <= 10) continue;
      Out_Of_Range(c, p);
      return false;
    }
    while (start + 1 < end && text[start] == '0') ++start;
    const std::string digits = text.substr(start);
    p = (negative && digits != "0") ? "-" + digits : digits;
    changed = true;
  }
  if (!changed) return true;
  c.v = Join(parts);
  Converted(c, old);
  // A shortened value counts as a syntax error even when it was valid.
  c.tag->flags |= TAG_SYNTAX_ERROR;
  return true;
}

// IS values are cleaned in this order: decimals truncated, blanks trimmed, filtered,
// range-checked, overlong integers shortened, and finally counted and cut at 12.
int Integer_Repair(Cleaner& c) {
  As_Text(c);
  if (c.v.find('.') != std::string::npos) {
    const std::string old = c.v;
    std::vector<std::string> parts = Split(c.v);
    for (std::string& p : parts) {
      // Decimals are truncated toward zero: "3.7\\-2.9" becomes "3\\-2". Parts without a dot also
      // go through strtod here.
      double d = std::trunc(std::strtod(p.c_str(), nullptr));
      // A decimal outside the 32-bit range has no integer to become.
      if (!std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0) {
        Out_Of_Range(c, p);
        return Reject(c);
      }
      char printed[32];
      std::snprintf(printed, sizeof printed, "%-d", (int)d);
      p = printed;
    }
    c.v = Join(parts);
    Converted(c, old);
  }
  Trim(c, ' ', ' ');
  Char_Set(c, "0123456789+- \\");
  // Valid_Int runs before Shorten_Integers, so each part that is shortened already fits the 32-bit
  // range.
  if (!Valid_Int(c) || !Shorten_Integers(c)) return Reject(c);
  // No trim or filter is needed here, because both ran above.
  return Text_Rule(c, -1, -1, nullptr, 12);
}

// Runs the VR's rule on the value; the number of values, 0 when rejected,
// -1 when the VR has no rule.
int Apply_Rule(Cleaner& c) {
  // Used only by the text VRs that count in more than one step.
  int count = 0;
  switch (c.vr) {
    case VR_AE: {
      As_Text(c);
      int bad = 0;
      for (char& ch : c.v) {
        // Control and non-ASCII bytes become '_' in place, so the length never changes.
        if ((unsigned char)ch < 0x20 || (unsigned char)ch >= 0x7F) {
          ch = '_';
          bad++;
        }
      }
      if (bad) Say(c, false, MK_BLUE "%d" MK_BLACK " Invalid character in data", bad);
      return Text_Rule(c, -1, -1, nullptr, 16);
    }
    case VR_AS:
      Char_Set(c, "0123456789DWMY");
      // Short ages are left-padded with zeros to 4 characters: "5Y" becomes "005Y". Shorter values
      // are only warned about, and longer ones are cut to 4.
      if (c.v.size() == 2 || c.v.size() == 3) {
        c.v.insert(0, 4 - c.v.size(), '0');
      } else if (c.v.size() < 2) {
        Say(c, true, "Invalid data! Expecting 4 bytes but got " MK_BLUE "%d" MK_BLACK " bytes", (int)c.v.size());
      } else if (c.v.size() > 4) {
        c.v.resize(4);
      }
      return 1;
    case VR_AT:
      return Binary(c, 4, "multiple 2*\"Unigned Short\"", 1);
    case VR_CS:
      // Lower-case letters are not in the set, so the filter removes them;
      // DICOM_Tag_Cleanup_Valid_CS upper-cases them instead.
      return Text_Rule(c, ' ', ' ', "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ \\", 16);
    case VR_DA:
      return Date_Repair(c);
    case VR_DS:
      return Text_Rule(c, ' ', ' ', "0123456789+-Ee. \\", 16);
    case VR_DT:
      // Only trailing spaces are trimmed, because leading characters of a date-time carry meaning.
      return Text_Rule(c, -1, ' ', "0123456789+-. \\", 26);
    case VR_FD:
      // The count is the number of whole 8-byte values; Binary decides whether a remainder is
      // allowed.
      return Binary(c, 8, "\"Floation Point Double\"", (int)(c.v.size() / 8));
    case VR_FL:
      return Binary(c, 4, "\"Floation Point\"", (int)(c.v.size() / 4));
    case VR_IS:
      return Integer_Repair(c);
    case VR_LO:
      return Text_Rule(c, ' ', ' ', nullptr, 64);
    case VR_LT:
      // LT is trimmed at the end only and is not split on backslashes.
      Trim(c, -1, ' ');
      count = Text_Single(c, 10240);
      Even(c, ' ');
      return count;
    case VR_OB: case VR_SQ: case VR_UN:
      // These VRs are accepted as they are, with one value.
      return 1;
    case VR_OF:
      return Binary(c, 4, "\"Other Float\"", 1);
    case VR_OW:
      return Binary(c, 2, "\"Other Word\"", 1);
    case VR_PN:
      // PN gets no trim and no filter, only the 320-character limit for each value.
      return Text_Rule(c, -1, -1, nullptr, 320);
    case VR_SH:
      return Text_Rule(c, ' ', ' ', nullptr, 16);
    case VR_SL: case VR_UL:
      return Binary(c, 4, "\"Signed Long\"", (int)(c.v.size() / 4));
    case VR_SS:
      return Binary(c, 2, "\"Signed Short\"", (int)(c.v.size() / 2));
    case VR_ST:
      Trim(c, -1, ' ');
      count = Text_Single(c, 1024);
      Even(c, ' ');
      return count;
    case VR_TM:
      // The old colon form is rewritten before the filter, which would otherwise remove the
      // colons.
      Time_Repair(c);
      return Text_Rule(c, -1, ' ', "0123456789. \\", 16);
    case VR_UI:
      // UI is trimmed and padded with NUL instead of space.
      return Text_Rule(c, -1, '\0', "0123456789. \\", 64, '\0');
    case VR_US:
      return Binary(c, 2, "\"Unsigned Short\"", (int)(c.v.size() / 2));
    case VR_UT:
      // UT has no length limit: only trailing spaces are trimmed, then it is padded.
      Trim(c, -1, ' ');
      Even(c, ' ');
      return 1;
    default:
      // Unknown VRs are left for the caller to keep unchanged.
      return -1;
  }
}

// Checks the value count against the dictionary's first VM range; with no entry, or an entry with
// count 0 or less, any count passes.
int Check_Count(Cleaner& c, int count) {
  const NEMA_db_Entry* entry = c.tag->entry;
  // entry->VM[0][1] of 0 or below stands for an open range such as 1-n.
  if (!entry || entry->count <= 0) return 1;
  int min = entry->VM[0][0], max = entry->VM[0][1];
  bool bad = false;
  // A fixed VM, such as 3, needs exactly that count.
  if (min == max) {
    if (count != min) {
      Say(c, true,
          "Invalid number of values in data!, Expecting VN=" MK_BLUE "%d" MK_BLACK " but got " MK_BLUE "%d" MK_BLACK
          " values",
          min, count);
      bad = true;
    }
  } else if (count < min) {
    if (max <= 0) {
      Say(c, true,
          "Not enough values in data! Expecting VN=" MK_BLUE "%d" MK_BLACK "-n but got " MK_BLUE "%d" MK_BLACK
          " values",
          min, count);
    } else {
      Say(c, true,
          "Not enough values in data! Expecting VN=" MK_BLUE "%d" MK_BLACK "-" MK_BLUE "%d" MK_BLACK " but got " MK_BLUE
          "%d" MK_BLACK " values",
          min, max, count);
    }
    bad = true;
  } else if (max > 0 && count > max) {
    Say(c, true,
        "To many values in data! Expecting VN=" MK_BLUE "%d" MK_BLACK "-" MK_BLUE "%d" MK_BLACK " but got " MK_BLUE
        "%d" MK_BLACK " values",
        min, max, count);
    bad = true;
  }
  if (!bad) return 1;
  // A wrong count only flags the element; its value stays in place.
  c.tag->flags |= TAG_INVALID;
  return 0;
}

// Reverses each whole unit in place; a trailing partial unit stays as it is. Example: unit 2 turns
// bytes 12 34 into 34 12.
void Reverse_Units(uint8_t* p, int32_t length, int unit) {
  for (int32_t k = 0; k + unit <= length; k += unit) {
    for (int a = 0, b = unit - 1; a < b; ++a, --b) std::swap(p[k + a], p[k + b]);
  }
}

}  // namespace

int DICOM_Attribute_Cleanup_Swab(HWND owner, DICOM_Attribute* tag) {
  Error_Fct(owner, KIND_TRACE5, "in DICOM_Attribute_Cleanup_Swab(%04x,%04x)", tag->group, tag->element);
  // Only big-endian elements with a value are swapped; the mode bit is cleared before the VR is
  // checked, so a value is never swapped twice.
  if (!tag->data || !(tag->mode & NEMA_BIG_ENDIAN) || tag->length <= 0) return 1;
  tag->mode &= (uint8_t)~NEMA_BIG_ENDIAN;
  // The element's own VR is used when present, otherwise the dictionary VR.
  switch (tag->VR ? tag->VR : tag->VR_dict) {
    case VR_FD:
      // An FD length that is not a multiple of 8 returns 0 with the bytes left as they were.
      if (tag->length % 8) return 0;
      Reverse_Units(tag->data, tag->length, 8);
      break;
    case VR_FL: case VR_OF: case VR_SL: case VR_UL:
      if (tag->length % 4) return 0;
      Reverse_Units(tag->data, tag->length, 4);
      break;
    case VR_OW: case VR_SS: case VR_US:
    case VR_AT:  // a group and an element number, each 16 bits
      // The 2-byte VRs have no length check; an odd last byte is left as it is.
      Reverse_Units(tag->data, tag->length, 2);
      break;
    default:
      break;
  }
  return 1;
}

int DICOM_Attribute_Cleanup_Tag(HWND owner, DICOM_Attribute* tag) {
  Error_Fct(owner, KIND_TRACE5, "in DICOM_Attribute_Cleanup_Tag(%04x,%04x)", tag->group, tag->element);
  if (!tag->data || tag->length <= 0) return 1;
  // The value is copied as raw bytes, including any NULs, so binary rules see the full length.
  Cleaner c{owner, tag, (uint16_t)(tag->VR ? tag->VR : tag->VR_dict),
            std::string((const char*)tag->data, (size_t)tag->length)};
  int count = Apply_Rule(c);
  // A VR without a rule returns 0 even though the value is left untouched.
  if (count < 0) return 0;  // no rule for this VR: the value stays
  // A rejected value is freed and the element is left empty.
  if (c.rejected) {
    free(tag->data);
    tag->data = nullptr;
    tag->length = 0;
    return 0;
  }
  // The element is rewritten only when the cleaned bytes differ in length or content.
  if (c.v.size() != (size_t)tag->length || std::memcmp(c.v.data(), tag->data, c.v.size()) != 0) {
    // A value cleaned down to nothing is freed and returns 1 without a count check.
    if (c.v.empty()) {
      free(tag->data);
      tag->data = nullptr;
      tag->length = 0;
      return 1;
    }
    // realloc keeps the old block if it fails, so on failure the element keeps its original value.
    uint8_t* data = (uint8_t*)realloc(tag->data, c.v.size());
    if (!data) {
      DICOM_ALLOC_ERROR("realloc", "tag->data", c.v.size(), 1);
      return 0;
    }
    std::memcpy(data, c.v.data(), c.v.size());
    tag->data = data;
    tag->length = (int32_t)c.v.size();
  }
  // The count check runs on the cleaned value's count.
  return Check_Count(c, count);
}

// Works in place: the text is trimmed, cut to 16 characters, lower-case letters are upper-cased,
// and any other character outside A-Z, 0-9, space, backslash and '_' becomes '_'.
int DICOM_Tag_Cleanup_Valid_CS(char* text) {
  Str_Trim(text);
  if (std::strlen(text) > 16) text[16] = 0;
  for (char* p = text; *p; ++p) {
    unsigned char ch = (unsigned char)*p;
    if (ch >= 'a' && ch <= 'z') {
      *p = (char)(ch - 'a' + 'A');
    } else if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ' || ch == '\\' || ch == '_')) {
      *p = '_';
    }
  }
  // Always returns 1.
  return 1;
}

int DICOM_Attribute_Cleanup(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first) {
  // Each element is swapped before its value is checked, so both steps see it with NEMA_BIG_ENDIAN
  // already cleared.
  for (DICOM_Attribute* pt = first; pt; pt = pt->next) {
    DICOM_Attribute_Cleanup_Swab(owner, pt);
    DICOM_Attribute_Cleanup_Tag(owner, pt);
    if (!pt->item || pt->nb_item <= 0) continue;
    // Each item is bracketed by Item_Start and Item_Stop inside Sequence_Start and Sequence_Stop
    // on root, in the same order as the sequence nesting.
    DICOM_Attribute_Sequence_Start(owner, root, pt->group, pt->element, pt->flags, kFrame);
    // The item loop stops at the first null item even if nb_item is larger.
    for (int j = 0; j < pt->nb_item && pt->item[j]; ++j) {
      DICOM_Attribute_Item_Start(owner, root, kFrame);
      DICOM_Attribute_Cleanup(owner, root, pt->item[j]);
      DICOM_Attribute_Item_Stop(owner, root, kFrame);
    }
    DICOM_Attribute_Sequence_Stop(owner, root, kFrame);
  }
  return 1;
}
