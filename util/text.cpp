/*
 * Provides in-place helpers for C strings: tokenising, file-name pattern matching, trimming and
 * stripping, case changes, name cleaning and number formatting. Most helpers change the caller's
 * text and return it, and pass null through. Str_Token keeps where each thread stopped in a shared
 * ring of 128 slots, found and claimed under Mutex_Access_Start and Mutex_Access_Stop. A scan
 * therefore needs one call with the text, then calls with null from the same thread. Str_Byte_Size
 * and Str_Thousands write into the caller's buffer or, when it is null, into a static one of their
 * own.
 */
#include "util/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "util/mutex.h"

namespace {

// Scan state of Str_Token: one slot per thread, 128 slots taken in turn.
struct Token_Slot {
  std::thread::id thread;  // a default id names no thread
  char* text;
  int32_t position;
};
constexpr int kTokenSlots = 128;
Token_Slot token_slots[kTokenSlots];
// The next slot to hand out; it wraps from 127 back to 0.
int token_ring = 0;

// Finds the calling thread's slot by its id. A thread without a slot takes the next slot of the
// ring, replacing whatever thread held it before.
Token_Slot& Token_Slot_Of_Thread() {
  const std::thread::id me = std::this_thread::get_id();
  Mutex_Access_Start();
  int slot = -1;
  for (int i = 0; i < kTokenSlots; ++i) {
    if (token_slots[i].thread == me) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    slot = token_ring;
    token_slots[slot] = Token_Slot{me, nullptr, 0};
    token_ring = (token_ring + 1) % kTokenSlots;
  }
  // Thread ids are reused once a thread ends: a thread's first call never
  // goes on with the text of an ended thread that had the same id.
  static thread_local bool seen = false;
  if (!seen) {
    token_slots[slot].text = nullptr;
    token_slots[slot].position = 0;
    seen = true;
  }
  Mutex_Access_Stop();
  return token_slots[slot];
}

// The terminator is never a separator, since strchr would find it in every separator list.
bool Is_Separator(char c, const char* separators) { return c != 0 && std::strchr(separators, c) != nullptr; }

bool Is_Blank_Tab(char c) { return c == ' ' || c == '\t'; }

// Applies fn to every character outside double quotes.
template <typename Fn>
char* Outside_Quotes(char* text, Fn fn) {
  if (!text) return text;
  unsigned quotes = 0;
  for (char* p = text; *p; ++p) {
    if (*p == '"') ++quotes;
    if (quotes % 2 == 0) *p = fn(*p);
  }
  return text;
}

// One part (base name or extension) of a text against one part of a pattern.
bool Match_Part(const std::string& text, const std::string& pattern) {
  size_t t = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    const char c = pattern[p];
    if (c == '*') {
      if (p + 1 == pattern.size()) return true;
      if (t >= text.size()) return false;
      const std::string rest = pattern.substr(p + 1);
      for (size_t from = t; from < text.size(); ++from) {
        if (Str_Match_Pattern(text.c_str() + from, rest.c_str())) return true;
      }
      return false;
    }
    if (t >= text.size()) return false;
    const char ch = text[t];
    if (c == '?') {
      ++t;
      continue;
    }
    if (c == '[' || c == '(') {
      size_t close = pattern.find_first_of("])", p + 1);
      if (close == std::string::npos) return false;  // a set that is not closed matches nothing
      const bool negated = pattern[p + 1] == '!';
      bool member = false;
      for (size_t k = p + 1; k < close;) {
        if (k + 2 < close && pattern[k + 1] == '-') {
          const signed char lo = static_cast<signed char>(pattern[k]);
          const signed char hi = static_cast<signed char>(pattern[k + 2]);
          const signed char v = static_cast<signed char>(ch);
          if (v >= lo && v <= hi) member = true;
          k += 3;
        } else {
          if (pattern[k] == ch) member = true;
          ++k;
        }
      }
      if (close == p + 1) return false;  // an empty set matches nothing
      // A member of a plain set, or a non-member of a negated set, matches one character.
      if (member == negated) return false;
      ++t;
      p = close;
      continue;
    }
    if (c != ch) return false;
    ++t;
  }
  // The whole part must be used up: "ab" against "a" fails.
  return t == text.size();
}

// Splits at the last point: "a.b.c" gives "a.b" and "c". With no point, the extension is empty.
void Split_At_Last_Point(const char* s, std::string& base, std::string& extension) {
  const char* point = std::strrchr(s, '.');
  if (!point) {
    base = s;
    extension.clear();
  } else {
    base.assign(s, point);
    extension = point + 1;
  }
}

}  // namespace

// Copies at most size-1 bytes and always terminates. A null text copies as empty; a null buffer or
// zero size does nothing.
void Str_Copy_Bounded(char* buffer, size_t size, const char* text) {
  if (!buffer || size == 0) return;
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// A text restarts the scan, and null goes on from where this thread's last call stopped.
// Separators inside double quotes or [ ] brackets do not split, and a run of separators ends a
// token as one. So "a, [b,c] d" with ", " gives "a", "[b,c]" and "d". Leading separators are not
// skipped: ",a" first gives an empty token.
char* Str_Token(char* text, const char* separators) {
  Token_Slot& slot = Token_Slot_Of_Thread();
  if (text) {
    slot.text = text;
    slot.position = 0;
  }
  if (!slot.text) return nullptr;
  if (!separators) separators = "";
  char* start = slot.text + slot.position;
  if (*start == 0) return nullptr;
  bool quoted = false;
  uint8_t depth = 0;
  for (char* p = start; *p; ++p) {
    const char c = *p;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '[') ++depth;
      if (c == ']') --depth;
    }
    if (!quoted && depth == 0 && Is_Separator(c, separators)) {
      *p++ = 0;
      while (Is_Separator(*p, separators)) ++p;
      slot.position = static_cast<int32_t>(p - slot.text);
      return start;
    }
  }
  // The last token runs to the end. The position is left on the terminator, so the next call
  // returns null.
  slot.position = static_cast<int32_t>(std::strlen(slot.text));
  return start;
}

// Base names and extensions are matched separately. "*" therefore matches only texts with no
// point, because its empty extension matches only an empty one; "a.txt" needs "*.*".
int Str_Match_Pattern(const char* text, const char* pattern) {
  if (!text || !pattern) return 0;
  std::string text_base, text_ext, pattern_base, pattern_ext;
  Split_At_Last_Point(text, text_base, text_ext);
  Split_At_Last_Point(pattern, pattern_base, pattern_ext);
  return Match_Part(text_base, pattern_base) && Match_Part(text_ext, pattern_ext) ? 1 : 0;
}

// Trailing blanks, tabs and newlines are removed, but only blanks and tabs at the front; the text
// is moved down in place.
char* Str_Trim(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  while (n > 0 && (Is_Blank_Tab(text[n - 1]) || text[n - 1] == '\n')) --n;
  text[n] = 0;
  size_t lead = 0;
  while (Is_Blank_Tab(text[lead])) ++lead;
  if (lead) std::memmove(text, text + lead, n - lead + 1);
  return text;
}

// Acts only on texts of 1 to 1024 characters that start with '"'. The first quote is dropped, then
// a last quote if there is one, so a text with no closing quote loses only the opening one.
char* Str_Strip_Quotes(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  if (n == 0 || n > 1024 || text[0] != '"') return text;
  std::memmove(text, text + 1, n);
  --n;
  if (n > 0 && text[n - 1] == '"') text[n - 1] = 0;
  return text;
}

// Texts of 4096 characters or more are left alone. Trailing blanks, tabs and newlines are removed,
// down to the second character, then one ')' or '>'. At the front, blanks, tabs and one '(' or '<'
// are removed. The two ends are not paired: " (abc> " gives "abc".
char* Str_Strip_Brackets(char* text) {
  if (!text) return text;
  const size_t n = std::strlen(text);
  if (n == 0 || n >= 4096) return text;
  for (size_t i = n - 1; i >= 1; --i) {
    const char c = text[i];
    if (Is_Blank_Tab(c) || c == '\n') {
      text[i] = 0;
      continue;
    }
    if (c == ')' || c == '>') text[i] = 0;
    break;
  }
  size_t lead = 0;
  while (Is_Blank_Tab(text[lead])) ++lead;
  if (text[lead] == '(' || text[lead] == '<') ++lead;
  if (lead) std::memmove(text, text + lead, std::strlen(text + lead) + 1);
  return text;
}

// Drops at most an ending of \r\n\r\n, taking \n, \r, \n, \r from the end in that order and
// skipping any that is not there. Both "a\r\n" and "a\n\n" give "a".
char* Str_Strip_CRLF(char* text) {
  if (!text) return text;
  size_t n = std::strlen(text);
  const char order[] = {'\n', '\r', '\n', '\r'};
  for (char c : order) {
    if (n == 0) break;
    if (text[n - 1] == c) text[--n] = 0;
  }
  return text;
}

char* Str_Lower(char* text) {
  return Outside_Quotes(text, [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
}

char* Str_Upper(char* text) {
  return Outside_Quotes(text, [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
}

// A word starts after a blank, apostrophe, comma, hyphen or point, so "o'NEIL-smith" gives
// "O'Neil-Smith".
char* Str_Capitalize(char* text) {
  bool word_start = true;
  return Outside_Quotes(text, [&word_start](char c) {
    if (std::strchr(" ',-.", c)) {
      word_start = true;
      return c;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    const char out = static_cast<char>(word_start ? std::toupper(u) : std::tolower(u));
    word_start = false;
    return out;
  });
}

// Keeps digits, upper-case letters and '_', upper-cases lower-case letters and drops everything
// else, which shortens the text: "my-var 2" gives "MYVAR2".
char* Str_Make_Identifier(char* text) {
  if (!text) return text;
  char* w = text;
  for (const char* r = text; *r; ++r) {
    const unsigned char c = static_cast<unsigned char>(*r);
    if (std::isdigit(c) || std::isupper(c) || c == '_') {
      *w++ = static_cast<char>(c);
    } else if (std::islower(c)) {
      *w++ = static_cast<char>(std::toupper(c));
    }
  }
  *w = 0;
  return text;
}

// Keeps the length. Letters, digits and '_' stay. A ':' followed by a character other than ';' is
// replaced, together with that character, by the character's two lower-case hex digits, so ":."
// gives "2e". Anything else becomes '_'.
char* Str_Encode_Symbol(char* text) {
  if (!text) return text;
  static const char hex[] = "0123456789abcdef";
  for (char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || c == '_') continue;
    if (c == ':' && p[1] != 0 && p[1] != ';') {
      const unsigned char v = static_cast<unsigned char>(p[1]);
      p[0] = hex[v >> 4];
      p[1] = hex[v & 0xF];
      ++p;
      continue;
    }
    *p = '_';
  }
  return text;
}

// A double backslash after the first character collapses to one, and a ':' is kept only as the
// second character, as in "C:". Control characters, bytes above '~', and " * / : < > ? | become
// '_'. A single backslash is kept, so "C:a/b" gives "C:a_b".
char* Str_Make_File_Name(char* text) {
  if (!text) return text;
  size_t w = 0;
  for (size_t r = 0; text[r]; ++r) {
    const unsigned char c = static_cast<unsigned char>(text[r]);
    if (r > 0 && c == '\\' && text[r + 1] == '\\') {
      text[w++] = '\\';
      ++r;
      continue;
    }
    if (c == ':' && r == 1) {
      text[w++] = ':';
      continue;
    }
    const bool bad = c < 0x20 || c > 0x7E || std::strchr("\"*/:<>?|", c) != nullptr;
    text[w++] = bad ? '_' : static_cast<char>(c);
  }
  text[w] = 0;
  return text;
}

// A caller's buffer needs 32 bytes; null uses a static buffer that the next such call overwrites.
// Units are powers of 1024, shown with two decimals computed in float: 1536 gives "1.50 Kb" and
// 1023 gives "1023 bytes".
char* Str_Byte_Size(int64_t count, char* buffer) {
  static char own[32];
  char* out = buffer ? buffer : own;
  const float value = static_cast<float>(count);
  if (count >= (int64_t{1} << 40)) {
    std::snprintf(out, 32, "%.2f Tb", static_cast<double>(value / 1099511627776.0f));
  } else if (count >= (int64_t{1} << 30)) {
    std::snprintf(out, 32, "%.2f Gb", static_cast<double>(value / 1073741824.0f));
  } else if (count >= (int64_t{1} << 20)) {
    std::snprintf(out, 32, "%.2f Mb", static_cast<double>(value / 1048576.0f));
  } else if (count >= 1024) {
    std::snprintf(out, 32, "%.2f Kb", static_cast<double>(value / 1024.0f));
  } else {
    std::snprintf(out, 32, "%lld bytes", static_cast<long long>(count));
  }
  return out;
}

// Cuts out groups of three digits by division and joins them with commas, so 1234567 gives
// "1,234,567" and the inner groups keep their leading zeros. A caller's buffer needs 32 bytes;
// null uses a static buffer that the next call overwrites.
char* Str_Thousands(int64_t number, char* buffer) {
  static char own[32];
  char* out = buffer ? buffer : own;
  const long long n = number;
  const int g0 = static_cast<int>(n % 1000);
  const int g1 = static_cast<int>(n / 1000 % 1000);
  const int g2 = static_cast<int>(n / 1000000 % 1000);
  const int g3 = static_cast<int>(n / 1000000000 % 1000);
  if (n >= 1000000000000LL) {
    std::snprintf(out, 32, "%lld,%03d,%03d,%03d,%03d", n / 1000000000000LL, g3, g2, g1, g0);
  } else if (n >= 1000000000LL) {
    std::snprintf(out, 32, "%lld,%03d,%03d,%03d", n / 1000000000LL, g2, g1, g0);
  } else if (n >= 1000000) {
    std::snprintf(out, 32, "%lld,%03d,%03d", n / 1000000, g1, g0);
  } else if (n >= 1000) {
    std::snprintf(out, 32, "%lld,%03d", n / 1000, g0);
  } else {
    std::snprintf(out, 32, "%lld", n);
  }
  return out;
}
