// Varian parameter files ("procpar" beside an FDF image, "studypar" in the
// folder above) and "Varian_rules.txt", which binds parameter names to the
// rules variables INT_n, FLOAT_n and STRING_n.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/readers/open/record_text.h"
#include "convert/readers/open/text_header.h"
#include "convert/readers/open/varian.h"
#include "convert/rules/rules.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

// Each table has ten slots, indexed by the last digit of the rules variable (INT_3 uses
// user_int[3]). A slot holds a strdup'd parameter name or nullptr and is freed by
// Varian_Clear_Bindings.
char* user_int[10] = {};
char* user_float[10] = {};
char* user_char[10] = {};

namespace {

constexpr const char* kSource = "local_Varian";
constexpr int kLineBuffer = 2048;  // 2047 characters a line
// fgets with this buffer reads at most 254 characters, so a longer rules line continues as the
// next numbered line.
constexpr int kRulesPiece = 255;   // a rules line is read in pieces of 254 characters

std::string Trimmed(std::string s) {
  // Str_Trim and Str_Strip_Quotes edit the characters in place; the resize brings the string's
  // length back to the new NUL.
  Str_Trim(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

std::string Unquoted(std::string s) {
  Str_Strip_Quotes(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// Puts blanks on both sides of the assignment sign (the first ':' or '='
// after the first character, a ':' read as '='); tabs beside it become blanks.
std::string Normalise_Sign(const std::string& line) {
  // The search starts at index 1, so a sign in the first column is left alone. "INT_1:te" becomes
  // "INT_1 = te", and "FLOAT_2\t=\tTR" becomes "FLOAT_2 = TR". Only the first sign is touched, and
  // a line without one comes back unchanged.
  const size_t at = line.find_first_of(":=", 1);
  if (at == std::string::npos) return line;
  std::string before = line.substr(0, at), after = line.substr(at + 1);
  if (!before.empty() && before.back() == '\t') before.back() = ' ';
  if (!after.empty() && after.front() == '\t') after.front() = ' ';
  if (before.empty() || before.back() != ' ') before += ' ';
  if (after.empty() || after.front() != ' ') after.insert(0, " ");
  return before + "=" + after;
}

}  // namespace

void Varian_Clear_Bindings() {
  // Every slot is freed and nulled, so the next header starts with no bindings and a second call
  // frees nothing twice.
  for (char** table : {user_int, user_float, user_char})
    for (int i = 0; i < 10; ++i) {
      free(table[i]);
      table[i] = nullptr;
    }
}

bool Varian_Apply_Bindings(HWND owner, const std::string& name, const std::string& label, const char* value,
                           const char* string_value, bool float_value_dump) {
  // A name may be bound to several slots and kinds, and every match receives the value; matching
  // is exact and case-sensitive.
  for (int i = 0; i < 10; ++i) {
    if (user_int[i] && name == user_int[i]) {
      Local_Var_Int[i] = atoi(value);
      Error_Fct(owner, Dump_Kind, "!    %s = INT_%d", label.c_str(), i);
    }
    if (user_float[i] && name == user_float[i]) {
      Local_Var_Float[i] = static_cast<float>(atof(value));
      if (float_value_dump)
        Error_Fct(owner, Dump_Kind, "!    %s = FLOAT_%d = %f", label.c_str(), i, Local_Var_Float[i]);
      else
        Error_Fct(owner, Dump_Kind, "!    %s = FLOAT_%d", label.c_str(), i);
    }
    if (user_char[i] && name == user_char[i]) {
      // The new copy is made before the old string is freed, so a failed strdup leaves STRING_i as
      // it was; INT and FLOAT slots with the same index may already have been set.
      char* copy = strdup(string_value);
      if (!copy) {
        Report_Strdup_Failure(owner, __LINE__, kSource, "Local_Var_Str[i]");
        return false;
      }
      free(Local_Var_Str[i]);
      Local_Var_Str[i] = copy;
      Error_Fct(owner, Dump_Kind, "!    %s = STRING_%d", label.c_str(), i);
    }
  }
  return true;
}

int Varian_Read_Rules(HWND owner, const char* path) {
  FILE* file = fopen(path, "r");
  // Varian_Read_Header ignores this result, so an absent file only means no bindings come from it.
  if (!file) return 0;
  Error_Fct(owner, Report_Kind, "Reading file %s", path);
  char piece[kRulesPiece];
  for (int number = 1; fgets(piece, sizeof piece, file); ++number) {
    Error_Fct(owner, KIND_TRACE5, "--> line[%d]   \"%s\"", number, piece);
    std::string line = piece;
    // Everything from the first '#' or ';' is dropped and the blanks are trimmed; a line left
    // empty is skipped but still counted.
    line = Trimmed(line.substr(0, line.find_first_of("#;")));
    if (line.empty()) continue;
    Error_Fct(owner, KIND_TRACE1, "%s", line.c_str());
    line = Normalise_Sign(line);
    Error_Fct(owner, KIND_TRACE1, "==> line[%d]   \"%s\"", number, line.c_str());
    // Quoted tokens stay whole, so a quoted parameter holding blanks is still the third word.
    // Fewer than three words means that nothing followed the sign or that the line had none.
    const std::vector<std::string> words = Text_Header_Tokens(line, " \t", true);
    if (words.size() < 3) {
      Error_Fct(owner, Warning_Kind,
                MK_WARNING "line[" MK_BLUE "%d" MK_BLACK "]: Error getting info from line \"" MK_BLUE "%s" MK_BLACK "\"",
                number, line.c_str());
      continue;
    }
    const std::string& variable = words[0];
    const std::string parameter = Unquoted(words[2]);
    const char last = variable.back();
    Error_Fct(owner, KIND_TRACE1, "==> line[%d]  \"%s\" = %s", number, variable.c_str(), parameter.c_str());
    Error_Fct(owner, KIND_TRACE1, "==> line[%d]  \"%s\" = %c", number, variable.c_str(), last);
    // The slot is the variable's last character when that is a digit, else 0: INT_7 uses 7, INT_12
    // uses 2, and INT uses 0.
    const int slot = last >= '0' && last <= '9' ? last - '0' : 0;
    struct Kind {
      const char* prefix;
      char** table;
      const char* report;
      const char* var;
    };
    static const Kind kKinds[] = {
        {"int", user_int, "    ==> line[%d]  INT_%d = %s", "user_int[id]"},
        {"flo", user_float, "    ==> line[%d]  FLOAT_%d = %s", "user_float[id]"},
        {"str", user_char, "    ==> line[%d]  STRING_%d = %s", "user_char[id]"},
    };
    const Kind* kind = nullptr;
    // The kind comes from the first three letters with case ignored, so "Float_2" and "FLOAT_2"
    // both bind a FLOAT slot. The three prefixes differ, so at most one matches.
    for (const Kind& k : kKinds)
      if (strncasecmp(variable.c_str(), k.prefix, 3) == 0) kind = &k;
    if (!kind) {
      Error_Fct(owner, Warning_Kind,
                MK_WARNING "line[" MK_BLUE "%d" MK_BLACK "]: invalid variable in line \"" MK_BLUE "%s" MK_BLACK "\"",
                number, line.c_str());
      continue;
    }
    // The slot is released first, so an empty parameter such as "" leaves it unbound. On a strdup
    // failure the file is closed, and the bindings read so far stay.
    free(kind->table[slot]);
    kind->table[slot] = nullptr;
    if (!parameter.empty() && !(kind->table[slot] = strdup(parameter.c_str()))) {
      Report_Strdup_Failure(owner, __LINE__, kSource, kind->var);
      fclose(file);
      return 0;
    }
    Error_Fct(owner, Report_Kind, kind->report, number, slot, parameter.c_str());
  }
  fclose(file);
  return 1;
}

std::vector<std::string> Varian_Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  // Example: 1 "a b" [x y] gives the words 1, "a b" and [x y]. Inside a group only its own closing
  // character ends it, so a quote inside brackets is kept as text, and an unclosed group runs to
  // the end of the line.
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    char closing = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (!closing && (c == ' ' || c == '\t')) break;
      if (!closing && (c == '"' || c == '[')) closing = c == '"' ? '"' : ']';
      else if (closing && c == closing) closing = 0;
      word += c;
      ++i;
    }
    words.push_back(word);
  }
  return words;
}

namespace {

// One line of a parameter file; the flag is set at a form feed or the end of
// the file. False after a reported failure.
bool Read_Line(Reader_Input& in, std::string* line, int* eof) {
  // Any ending other than a line feed (a form feed or the end of input) sets eof, and the line
  // itself is still returned.
  const Reader_Input::Line_End end = in.Read_Header_Line(line, kLineBuffer, true, __LINE__);
  if (end == Reader_Input::LINE_FAILED) return false;
  if (end != Reader_Input::LINE_FEED) *eof = 1;
  line->resize(strlen(line->c_str()));  // a NUL ends the line's text
  return true;
}

void Take(const std::vector<std::string>& words, size_t from, size_t* taken, std::vector<std::string>* values) {
  // taken counts every word, including those past kVarianMaxValues that are not stored, so the
  // caller stops reading once the declared count is met; the stored values are cut to 79
  // characters.
  for (size_t w = from; w < words.size(); ++w, ++*taken)
    if (values->size() < kVarianMaxValues) values->push_back(words[w].substr(0, kVarianValueWidth));
}

}  // namespace

int Varian_Read_Procpar_Line(Reader_Input& in, const char* path, int* eof, std::vector<std::string>* values,
                             bool* failed) {
  (void)path;  // the reader input names its file in its own reports
  // values is cleared even when the part turns out empty, so the caller never sees the previous
  // entry's values.
  values->clear();
  std::string line;
  if (!Read_Line(in, &line, eof)) {
    *failed = true;
    return 0;
  }
  std::vector<std::string> words = Varian_Words(line);
  // A blank count line gives 0 without setting failed; a count of 0 or less returns at once with
  // no values.
  if (words.empty()) return 0;
  const int count = atoi(words[0].c_str());
  Error_Fct(Error_Window, KIND_TRACE1, "%d -> %s", count, line.c_str());
  if (count < 1) return count;
  size_t taken = 0;
  Take(words, 1, &taken, values);
  // Further lines while values are missing; the end of the file ends the part.
  while (taken < static_cast<size_t>(count) && !*eof) {
    if (!Read_Line(in, &line, eof)) {
      *failed = true;
      return 0;
    }
    Take(Varian_Words(line), 0, &taken, values);
  }
  return count;
}

namespace {

struct Procpar_Parse {
  HWND owner;
  Image_Header* ima;

  // Record_Text_Fill with this file's source tag; a false result, from an allocation failure, is
  // passed up by Apply and stops the read.
  bool Fill(char** slot, const std::string& v, const char* var) {
    return Record_Text_Fill(owner, slot, v.c_str(), var, __LINE__, kSource);
  }
  // Acts on a known parameter; false after an allocation failure. `acted`
  // tells whether the name was acted on.
  bool Apply(const std::string& name, const std::string& v, bool* acted);
};

bool Procpar_Parse::Apply(const std::string& name, const std::string& v, bool* acted) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Image_Group_4& g4 = ima->g4;
  const char* s = v.c_str();
  auto empty = [](const char* text) { return Record_Text_Empty(text); };
  *acted = true;
  // Text fields are filled only while empty, so the first parameter file read (studypar) keeps its
  // texts against procpar.
  if (name == "anatomy" && empty(g4.anatomical_location)) return Fill(&g4.anatomical_location, v, "ima->g4.anatomical_location");
  if (name == "comment" && empty(g3.comments[0])) return Fill(&g3.comments[0], v, "ima->g3.comments[0]");
  if (name == "console" && empty(g4.model)) return Fill(&g4.model, v, "ima->g4.model");
  if (name == "serialnumber" && empty(g4.serial_number)) return Fill(&g4.serial_number, v, "ima->g4.serial_number");
  if (name == "software" && empty(g4.software_version))
    return Fill(&g4.software_version, v, "ima->g4.software_version");
  if (name == "orient") {
    // Only three letters are compared, so "tra", "sag", "cor" and "obl" pick scan types 1, 2, 4
    // and 8; any other value leaves scan_type alone.
    if (strncmp(s, "trans", 3) == 0) ima->scan_type = 1;
    if (strncmp(s, "sag", 3) == 0) ima->scan_type = 2;
    if (strncmp(s, "cor", 3) == 0) ima->scan_type = 4;
    if (strncmp(s, "oblique", 3) == 0) ima->scan_type = 8;
    return true;
  }
  if (name == "time_run") {
    // The date is read from the start of the value. The time is read from the tenth character,
    // past eight date digits and one separator, and only when the value is long enough.
    Vald_Date_Set_Str(&g1.image_date, s, "yyyymmdd");
    if (v.size() >= 10) Vald_Time_Set_Str(&g1.image_time, s + 9, "hhmmss");
    return true;
  }
  if (name == "scantime" && g4.scan_time == 0) {
    float seconds = 0;
    // The value is split at ':' into parts that each end in a unit letter: "1m:30s" gives 60 + 30
    // = 90 seconds, and a part without h, m or s adds 0.
    for (const std::string& part : Text_Header_Tokens(v, ":", false)) {
      const char unit = part.empty() ? 0 : part.back();
      const float factor = unit == 'h' ? 3600 : unit == 'm' ? 60 : unit == 's' ? 1 : 0;
      seconds += factor * static_cast<float>(atof(part.c_str()));
    }
    g4.scan_time = seconds;
    return true;
  }
  if (name == "name" && g3.patient_name.nb_part == 0) return Make_Vald_Name_From_Str(&g3.patient_name, s, 0) != 0;
  if (name == "ident" && empty(g3.patient_ID)) return Fill(&g3.patient_ID, v, "ima->g3.patient_ID");
  if (name == "weight" && g3.patient_weight == 0) {
    // Weight is divided by 1000 and height, below, by 100: a weight of 70000 gives 70 and a height
    // of 180 gives 1.8, each set only while still 0.
    g3.patient_weight = static_cast<float>(atof(s) / 1000);
    return true;
  }
  if (name == "height" && g3.patient_height == 0) {
    g3.patient_height = static_cast<float>(atof(s) / 100);
    return true;
  }
  if (name == "studyid_" && empty(g1.study_ID)) return Fill(&g1.study_ID, v, "ima->g1.study_ID");
  if (name == "operator_" && g3.operator_name.nb_part == 0)
    return Make_Vald_Name_From_Str(&g3.operator_name, s, 0) != 0;
  if (name == "investigator" && g3.referring_name.nb_part == 0)
    return Make_Vald_Name_From_Str(&g3.referring_name, s, 0) != 0;
  if (name == "rfcoil" && empty(g4.mr.transmitting_coil))
    return Fill(&g4.mr.transmitting_coil, v, "ima->g4.mr.transmitting_coil");
  if (name == "rcvcoil" && empty(g4.mr.receiving_coil))
    return Fill(&g4.mr.receiving_coil, v, "ima->g4.mr.receiving_coil");
  if (name == "position1") {
    if (strncmp(s, "head", 4) == 0) g3.patient_entry = 16;
    if (strncmp(s, "feet", 4) == 0) g3.patient_entry = 32;
    return true;
  }
  if (name == "position2") {
    // Four letters are compared, so "righ" is enough for right. These codes and those of position1
    // are the ones FDF_Parse::Orientation reads.
    if (strncmp(s, "supine", 4) == 0) g3.patient_position = 1;
    if (strncmp(s, "prone", 4) == 0) g3.patient_position = 2;
    if (strncmp(s, "left", 4) == 0) g3.patient_position = 3;
    if (strncmp(s, "right", 4) == 0) g3.patient_position = 4;
    return true;
  }
  // Set, but dumped as names the table does not hold.
  *acted = false;
  // These three are set whatever the record holds, yet acted is false, so their lines are dumped
  // without the '*' mark. gender gives 'O' for any value that does not start with a lowercase 'm'
  // or 'f'.
  if (name == "birthday") Vald_Date_Set_Str(&g3.birth_date, s, "yyyymmdd");
  if (name == "age") g3.age_years = static_cast<uint16_t>(atoi(s));
  if (name == "gender") g3.patient_sex = s[0] == 'm' ? 'M' : s[0] == 'f' ? 'F' : 'O';
  return true;
}

}  // namespace

int Varian_Read_Procpar(HWND owner, const char* name, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Varian_Read_Procpar()");
  Error_Fct(owner, Dump_Kind, "------ ------ Varian \"%s\" Header ------ ------", name);
  Procpar_Parse parse{owner, ima};
  // enumeration is read only to move past the second part of each entry; its values are not used.
  std::vector<std::string> values, enumeration;
  int eof = 0;
  while (!eof) {
    std::string line;
    if (!Read_Line(in, &line, &eof)) return 0;
    // Each entry is a name line (the name first, its basic type as the third word), then a value
    // part and an enumeration part.
    const std::vector<std::string> head = Varian_Words(line);
    // An empty name line is passed over; one that the file's end cuts has no values.
    if (head.empty() || eof) continue;
    const std::string& parameter = head[0];
    const int basic_type = head.size() > 2 ? atoi(head[2].c_str()) : 0;
    bool failed = false;
    const int count = Varian_Read_Procpar_Line(in, ima->input, &eof, &values, &failed);
    // The enumeration part is skipped when the value part reached the end.
    if (!failed && !eof) Varian_Read_Procpar_Line(in, ima->input, &eof, &enumeration, &failed);
    if (failed) return 0;

    char title[64];
    // The name is right-aligned and cut to 20 characters, followed by the declared count.
    snprintf(title, sizeof title, "%20.20s (%2d):", parameter.c_str(), count);
    std::string text = title;
    // Basic type 2 marks text values: each is unquoted, and one longer than 22 characters before
    // unquoting is shown as its first 20 characters and "...". Other types show up to ten values,
    // then "...".
    if (basic_type == 2) {
      for (std::string& v : values) {
        const bool long_value = v.size() > 22;
        v = Unquoted(v);
        text += " " + (long_value ? v.substr(0, 20) + "..." : v);
      }
    } else {
      for (size_t i = 0; i < values.size() && i < 10; ++i) text += " " + values[i];
      if (values.size() > 10) text += " ...";
    }
    bool acted = false;
    // Only the first value is applied, through the bindings and the known-parameter table; an
    // entry with no value, or with an empty first value, is only dumped.
    if (!values.empty() && !values[0].empty()) {
      const char* v = values[0].c_str();
      if (!Varian_Apply_Bindings(owner, parameter, text, v, v, false) || !parse.Apply(parameter, values[0], &acted))
        return 0;
    }
    Error_Fct(owner, Dump_Kind, acted ? "*    %s" : "     %s", text.c_str());
  }
  return 1;
}
