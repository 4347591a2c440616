/*
 * Parses person-name texts into the five owned parts of a Person_Name, and prints, copies,
 * exchanges and compares them. Make_Vald_Name_From_Str picks a split by the separator present,
 * splits at most five components and places free-form words with place_words. It then pulls a
 * title and a final initial out and stores each non-empty part through UTIL_REPLACE, with recount
 * setting nb_part. The printers format into their own static rings.
 */
#include "util/person_name.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "util/message.h"
#include "util/text.h"
#include "util/util_local.h"

namespace {

constexpr size_t kWorkSize = 1024;  // parser input: 1023 characters
constexpr size_t kPartSize = 64;    // characters kept of a part given apart
constexpr int kRingCount = 128;
constexpr size_t kRingText = 324;   // 323 characters

using Name_Ring = util_local::Text_Ring<kRingCount, kRingText>;
// Each printer has its own ring, so calling one printer never overwrites the texts another
// returned.
Name_Ring text_ring, comma_ring, given_first_ring;

std::string trimmed(std::string s) {
  Str_Trim(s.data());
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::string single_blanks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

// Puts `insert` after every '.' that is not already followed by it.
std::string mark_periods(const std::string& s, char insert) {
  // With ',' the text "Smith, J.Paul" becomes "Smith, J.,Paul", so a period also ends a component;
  // a final period gets one too, which adds an empty last component.
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '.' && (i + 1 >= s.size() || s[i + 1] != insert)) out += insert;
  }
  return out;
}

// Splits at most five components; a fifth separator ends the fifth component
// and drops the rest, with a warning.
std::vector<std::string> split_five(const std::string& s, char separator, const char* original) {
  // "A^B^C^D^E^F" keeps A to E; with four separators or fewer, the tail after the last one is the
  // final component, so the result is never empty.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != separator) continue;
    parts.push_back(s.substr(start, i - start));
    start = i + 1;
    if (parts.size() == 5) {
      Error_Fct(Error_Window, Warning_Kind,
                MK_BOLD MK_YELLOW "WARING:" MK_BLACK " Invalid name string (" MK_BLUE "%s" MK_BLACK ")", original);
      return parts;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

bool is_initial(const std::string& w) { return w.size() == 1 || (w.size() == 2 && w[1] == '.'); }

struct Parsed {
  std::string family, given, middle, prefix, suffix;
};

// Words of a free-form name: an optional title, then family name first.
Parsed place_words(std::vector<std::string> words) {
  Parsed p;
  while (words.size() < 5) words.emplace_back();
  size_t first = 0;
  const std::string& w0 = words[0];
  // A first word of at most three characters starting with Dr or DR ("Dr", "Dr.", "DRS") becomes
  // the prefix, and the words shift by one.
  if (w0.size() <= 3 && (w0.rfind("Dr", 0) == 0 || w0.rfind("DR", 0) == 0)) {
    p.prefix = w0;
    first = 1;
  }
  std::string w[6];  // w[1] .. w[5]
  for (size_t k = 1; k <= 5; ++k)
    if (first + k - 1 < words.size()) w[k] = words[first + k - 1];

  // Long means over two characters and short means one or two, among the first three words; only
  // two long and one short trigger the moves below. "Smith J. John" gives middle "J." and given
  // John, and "J. Smith Ann" gives family Smith and given "J. Ann".
  int longs = 0, shorts = 0;
  for (int k = 1; k <= 3; ++k) {
    if (w[k].size() > 2) ++longs;
    else if (!w[k].empty()) ++shorts;
  }
  if (longs == 2 && shorts == 1) {
    if (is_initial(w[2])) {
      p.middle = w[2];
      w[2] = w[3];
      w[3] = w[4];
      w[4] = w[5];
      w[5].clear();
    }
    if (is_initial(w[1])) std::swap(w[1], w[2]);
  }
  p.family = w[1];
  for (int k = 2; k <= 5; ++k) {
    if (w[k].empty()) continue;
    if (!p.given.empty()) p.given += ' ';
    p.given += w[k];
  }
  return p;
}

void recount(Person_Name* name) {
  // Prefix and suffix are not counted, so a name holding only those stays undefined for the
  // printers and Vald_Name_Compare.
  name->nb_part = static_cast<uint8_t>((name->family != nullptr) + (name->given != nullptr) +
                                       (name->middle != nullptr));
}

// Stores a non-empty part as a new copy replacing the record's one.
bool store(char** slot, const std::string& value, const char* var) {
  // An empty value leaves the slot as it was and counts as success; only a zero UTIL_REPLACE
  // result fails.
  if (value.empty()) return true;
  return UTIL_REPLACE(slot, value.c_str(), var) != 0;
}

int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int compare_folded(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    int d = fold(*p) - fold(*q);
    // A shorter a yields a nonzero difference at its terminator, so "smith" sorts before "smithe".
    if (d != 0 || *p == 0) return d;
  }
}

// Compares one optional part: `missing` when only a's is absent.
int compare_part(const char* a, const char* b, int missing, bool* decided) {
  *decided = true;
  // When both are absent, or equal ignoring case, decided stays false, so the caller moves on to
  // the next part.
  if (!a && !b) {
    *decided = false;
    return 0;
  }
  if (!a) return -missing;
  if (!b) return missing;
  int d = compare_folded(a, b);
  *decided = d != 0;
  return d;
}

// A null part adds nothing, not even its separators, so a name without a given name prints
// "Smith", or "Smith," with comma_always.
void append(std::string& out, const char* before, const char* part, const char* after = "") {
  if (!part) return;
  out += before;
  out += part;
  out += after;
}

char* to_slot(char* slot, const std::string& text) {
  Str_Copy_Bounded(slot, kRingText, text.c_str());
  return slot;
}

bool defined(const Person_Name* name) { return name && name->nb_part != 0; }

// "prefix family, given middle suffix" into a ring slot; with comma_always
// the comma follows the family name also when there is no given name.
char* family_first(char* slot, const Person_Name* name, bool comma_always) {
  if (!defined(name)) return nullptr;
  std::string out;
  append(out, "", name->prefix, " ");
  append(out, "", name->family);
  if (comma_always) {
    out += ',';
    append(out, " ", name->given);
  } else {
    append(out, ", ", name->given);
  }
  append(out, " ", name->middle);
  append(out, " ", name->suffix);
  return to_slot(slot, out);
}

}  // namespace

int Make_Vald_Name_From_Str(Person_Name* name, const char* text, int order) {
  if (!name || name->nb_part != 0) {
    Error_Fct(Error_Window, KIND_TRACE1, "in Make_Vald_Name_From_Str() Name already defined");
    return 1;
  }
  if (!text || !*text) {
    Error_Fct(Error_Window, KIND_TRACE1, "in Make_Vald_Name_From_Str() input string is empty");
    return 1;
  }
  // The cut to 1023 characters comes before trimming, so leading blanks count towards it.
  std::string work = trimmed(std::string(text, strnlen(text, kWorkSize - 1)));
  if (work.empty()) {
    Error_Fct(Error_Window, KIND_TRACE1, "in Make_Vald_Name_From_Str() input string is only spaces");
    return 1;
  }
  work = single_blanks(work);

  Parsed p;
  std::vector<std::string> parts;
  bool blank_form = false;
  // A '^' anywhere wins over commas, and commas over blanks, so in "Smith, John A" the blank stays
  // inside the given part.
  if (work.find('^') != std::string::npos) {
    order = NAME_ORDER_DICOM;
    parts = split_five(work, '^', text);
  } else if (work.find(',') != std::string::npos) {
    parts = split_five(mark_periods(work, ','), ',', text);
  } else if (work.find(' ') != std::string::npos) {
    parts = split_five(mark_periods(work, ' '), ' ', text);
    blank_form = true;
  } else {
    parts.push_back(work);
  }
  for (std::string& part : parts) part = trimmed(part);

  if (blank_form) {
    p = place_words(parts);
  } else {
    // Missing components become empty, and position alone sets the role in DICOM order: a single
    // word is the family name.
    parts.resize(5);
    p = {parts[0], parts[1], parts[2], parts[3], parts[4]};
  }

  // In "Dr.Smith^John" this takes prefix "Dr" without its point and family "Smith", replacing any
  // prefix component already found.
  if (p.family.rfind("DR.", 0) == 0 || p.family.rfind("Dr.", 0) == 0 || p.family.rfind("dr.", 0) == 0) {
    p.prefix = p.family.substr(0, 2);
    p.family = p.family.substr(3);
  }
  // A final one-letter word of the given name becomes the middle name: "Smith, John A" gives given
  // "John" and middle "A".
  if (p.given.size() >= 3 && p.given[p.given.size() - 2] == ' ') {
    p.middle = p.given.substr(p.given.size() - 1);
    p.given.resize(p.given.size() - 2);
  }
  // The exchange comes after the adjustments above, so middle, prefix and suffix keep their
  // places.
  if (order == NAME_ORDER_GIVEN_FIRST) std::swap(p.family, p.given);

  // Storing stops at the first failure; parts stored before it stay, and nb_part is left
  // unchanged.
  if (!store(&name->family, p.family, "name->family") || !store(&name->given, p.given, "name->given") ||
      !store(&name->middle, p.middle, "name->middle") || !store(&name->prefix, p.prefix, "name->prefix") ||
      !store(&name->suffix, p.suffix, "name->suffix"))
    return 0;
  recount(name);
  return 1;
}

int Make_Vald_Name_From_Fmt(Person_Name* name, const char* format, const char* text, int order) {
  if (!name || name->nb_part != 0 || !text || !*text || !format) return 1;
  char work[kWorkSize];
  // A precision such as "%40.40s" limits how many characters are read; the result is cut to 1023
  // characters.
  std::snprintf(work, sizeof work, format, text);
  return Make_Vald_Name_From_Str(name, work, order);
}

int Make_Vald_Name_From_Parts(Person_Name* name, const char* family, const char* given, const char* middle,
                              const char* prefix, const char* suffix) {
  // No nb_part check here: present parts overwrite the name's, absent or blank ones keep what it
  // had, and recount then updates nb_part.
  const struct {
    const char* value;
    char** slot;
    const char* var;
  } parts[] = {{family, &name->family, "name->family"},
               {given, &name->given, "name->given"},
               {middle, &name->middle, "name->middle"},
               {prefix, &name->prefix, "name->prefix"},
               {suffix, &name->suffix, "name->suffix"}};
  for (const auto& part : parts) {
    if (!part.value || !*part.value) continue;
    std::string value = trimmed(std::string(part.value, strnlen(part.value, kPartSize)));
    if (value.empty()) continue;
    if (!store(part.slot, single_blanks(value), part.var)) return 0;
  }
  recount(name);
  return 1;
}

char* Vald_Name_To_PN(const Person_Name* name, char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  if (!defined(name)) return nullptr;
  const char* parts[5] = {name->family, name->given, name->middle, name->prefix, name->suffix};
  // Trailing absent parts are dropped, but inner ones stay as empty components: family and suffix
  // alone give "SMITH^^^^JR".
  int last = 4;
  while (last > 0 && !parts[last]) --last;
  std::string pn;
  for (int k = 0; k <= last; ++k) {
    if (k > 0) pn += '^';
    if (parts[k]) pn += parts[k];
  }
  Str_Copy_Bounded(buffer, size, pn.c_str());
  return buffer;
}

char* Vald_Name_To_Text(const Person_Name* name) { return family_first(text_ring.next(), name, false); }

char* Vald_Name_To_Text_Comma(const Person_Name* name) { return family_first(comma_ring.next(), name, true); }

char* Vald_Name_To_Text_Given_First(const Person_Name* name) {
  char* slot = given_first_ring.next();
  if (!defined(name)) return nullptr;
  std::string out;
  append(out, "", name->prefix, " ");
  append(out, "", name->given, " ");
  append(out, "", name->middle, " ");
  append(out, "", name->family);
  append(out, " ", name->suffix);
  return to_slot(slot, out);
}

int Vald_Name_Copy(Person_Name* target, const Person_Name* source) {
  // Only present, non-empty source parts replace the target's; target parts absent from the source
  // are kept, and nb_part is copied from the source.
  if (target == source) return 1;
  const struct {
    const char* value;
    char** slot;
    const char* var;
  } parts[] = {{source->family, &target->family, "target->family"},
               {source->given, &target->given, "target->given"},
               {source->middle, &target->middle, "target->middle"},
               {source->prefix, &target->prefix, "target->prefix"},
               {source->suffix, &target->suffix, "target->suffix"}};
  for (const auto& part : parts)
    if (part.value && *part.value && !UTIL_REPLACE(part.slot, part.value, part.var)) return 0;
  target->nb_part = source->nb_part;
  return 1;
}

void Vald_Name_Free(Person_Name* name) {
  if (!name) return;
  util_local::Release(&name->family);
  util_local::Release(&name->given);
  util_local::Release(&name->middle);
  util_local::Release(&name->prefix);
  util_local::Release(&name->suffix);
  name->nb_part = 0;
}

int Vald_Name_Swap(Person_Name* a, Person_Name* b) {
  std::swap(*a, *b);
  return 1;
}

int Vald_Name_Compare(const Person_Name* a, const Person_Name* b) {
  if (!a) return b ? -1000 : 0;
  if (!b) return 1000;
  if (a->nb_part == 0) return b->nb_part == 0 ? 0 : -1000;
  if (b->nb_part == 0) return 1000;
  bool decided = false;
  // Family names decide when they differ ignoring case; otherwise the given names do. For example,
  // families "smith" and "SMITH" with given names "Ann" and "Bob" give -1.
  int d = compare_part(a->family, b->family, 100, &decided);
  if (decided) return d;
  return compare_part(a->given, b->given, 10, &decided);
}
