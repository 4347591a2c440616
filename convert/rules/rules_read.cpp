// Reader and parser of the conversion-rules file.
//
// The file is read into stored lines (comments cut off, operator runs spaced
// out into words of their own), then parsed into Rule records. Words are
// split by Rules_Strtok, which keeps double-quoted texts and parenthesised
// groups in one word.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/rules/rules.h"
#include "convert/rules/rules_internal.h"
#include "util/message.h"
#include "util/text.h"

// Each entry is a heap copy made by rules_append_numbered. Entry i pairs with Rule_Line_Num[i],
// the number of the piece it came from, and both arrays hold Nb_Rule_Line entries.
char** Rule_Line_Data = nullptr;
int32_t* Rule_Line_Num = nullptr;
int32_t Nb_Rule_Line = 0;
// Index of the next stored line to parse. Rules_Read_Recurs moves it forward as it consumes lines,
// and free_lines puts it back to 0.
int32_t Rule_Line_Pos = 0;

namespace {

// space_line sets each run of these characters apart as one word, so "x>=5" becomes "x >= 5" and
// "a+-b" becomes "a +- b".
constexpr const char* kOperators = "!%&*+-/<=>@^|";
constexpr const char* kSeparators = " \t";
// Physical lines are read in pieces of at most this many characters.
constexpr size_t kLinePiece = 255;

// An operator word must equal one of these whole, so a run such as "=<" or "+-" makes the
// condition fail to parse.
const char* const kConditionOps[] = {"||", "&&", "==", "!=", "<=", "<", ">=", ">", "&",
                                     "@",  "|",  "^",  "%",  "+",  "-", "*", "/"};

// The c != 0 test is needed because strchr also finds the terminating NUL of kOperators.
bool is_operator_char(char c) { return c != 0 && std::strchr(kOperators, c) != nullptr; }

// Entries already handed over are null here, and freeing null does nothing. The array can
// therefore be freed after some of its words were taken.
void free_words(int argc, char** argv) {
  if (!argv) return;
  for (int i = 0; i < argc; ++i) std::free(argv[i]);
  std::free(argv);
}

// Puts a blank between every run of operator characters and its neighbours,
// outside double quotes.
std::string space_line(const std::string& line) {
  // A blank is added even next to an existing blank, so "a = b" becomes "a  =  b"; Rules_Strtok
  // skips runs of separators, so doubled blanks do no harm. The quote state is toggled after the
  // test, so an opening quote next to an operator is still set apart from it.
  std::string out;
  out.reserve(line.size() * 2);
  bool quote = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (!quote && i > 0) {
      bool op = is_operator_char(c);
      bool prev_op = is_operator_char(line[i - 1]);
      if (op != prev_op) out.push_back(' ');
    }
    if (c == '"') quote = !quote;
    out.push_back(c);
  }
  return out;
}

bool store_line(HWND owner, const std::string& text, int32_t num) {
  return rules_append_numbered(owner, &Rule_Line_Data, &Rule_Line_Num, &Nb_Rule_Line, text.c_str(), num,
                               "Rule_Line_Data", "Rule_Line_Num", "Rule_Line_Data[Nb_Rule_Line]");
}

void free_lines() {
  rules_free_numbered(&Rule_Line_Data, &Rule_Line_Num, &Nb_Rule_Line);
  Rule_Line_Pos = 0;
}

void warn_parsing_error(HWND owner, int32_t line) {
  Error_Fct(owner, Warning_Kind, MK_WARNING "Rules file line \x01%d\x02: Parsing error", line);
}

// Parses one operand word into either a text or a sub-condition; takes the word.
int read_operand(HWND owner, char* word, int32_t line, char** text, Rule_Cond** sub,
                 const char* var) {
  // A word like "(a == 1)" is a nested condition, while "(0010,0020)" passes rules_is_element_ref
  // and stays a text. The word is owned either way: it is freed here after its inner words are
  // copied, or it is stored in *text. Empty brackets give no words, an even count, so the parse
  // fails.
  if (word[0] == '(' && !rules_is_element_ref(word)) {
    Str_Strip_Brackets(word);
    char** words = nullptr;
    int count = Rules_Read_Tokens(word, &words);
    std::free(word);
    auto* node = static_cast<Rule_Cond*>(std::calloc(1, sizeof(Rule_Cond)));
    if (!node) {
      RULES_ALLOC_ERROR(owner, var, 1, sizeof(Rule_Cond));
      free_words(count, words);
      return 0;
    }
    // The node is linked into the parent before parsing. A failed parse then leaves a partial tree
    // that freeing the parent also frees.
    node->line = line;
    *sub = node;
    return Rules_Read_Condition(owner, node, count, words);
  }
  *text = word;
  return 1;
}

// Appends a zeroed element to an owned pointer array counted in 16 bits.
template <typename T>
T* append_item(HWND owner, T*** array, uint16_t* count, const char* var_array, const char* var_item) {
  // At 65535 items no more can be counted, so null is returned as for a failed allocation. If
  // calloc fails, the grown array is kept but the count is unchanged.
  if (*count == UINT16_MAX) return nullptr;
  auto** grown = static_cast<T**>(std::realloc(*array, sizeof(T*) * (*count + 1)));
  if (!grown) {
    RULES_ALLOC_ERROR(owner, var_array, *count + 1, sizeof(T*));
    return nullptr;
  }
  *array = grown;
  auto* item = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (!item) {
    RULES_ALLOC_ERROR(owner, var_item, 1, sizeof(T));
    return nullptr;
  }
  (*array)[(*count)++] = item;
  return item;
}

}  // namespace

// Copies text, then grows both arrays by one slot. On any failure the copy is freed and *count is
// unchanged, so the count still covers only the earlier entries.
bool rules_append_numbered(HWND owner, char*** texts, int32_t** numbers, int32_t* count, const char* text,
                           int32_t number, const char* var_texts, const char* var_numbers, const char* var_text) {
  char* copy = rules_strdup(owner, text, __FILE__, __LINE__, var_text);
  if (!copy) return false;
  auto** grown = static_cast<char**>(std::realloc(*texts, sizeof(char*) * (*count + 1)));
  if (!grown) {
    RULES_ALLOC_ERROR(owner, var_texts, *count + 1, sizeof(char*));
    std::free(copy);
    return false;
  }
  *texts = grown;
  auto* nums = static_cast<int32_t*>(std::realloc(*numbers, sizeof(int32_t) * (*count + 1)));
  if (!nums) {
    RULES_ALLOC_ERROR(owner, var_numbers, *count + 1, sizeof(int32_t));
    std::free(copy);
    return false;
  }
  *numbers = nums;
  (*texts)[*count] = copy;
  (*numbers)[*count] = number;
  ++*count;
  return true;
}

// Leaves both pointers null and the count 0, so the arrays can be filled again from the start.
void rules_free_numbered(char*** texts, int32_t** numbers, int32_t* count) {
  for (int32_t i = 0; i < *count; ++i) std::free((*texts)[i]);
  std::free(*texts);
  std::free(*numbers);
  *texts = nullptr;
  *numbers = nullptr;
  *count = 0;
}

// Only the shape "(gggg,eeee)" is checked: a length of at least 11, with '(' at 0, ',' at 5 and
// ')' at 10, as in "(0010,0020)". The characters between them are not checked.
bool rules_is_element_ref(const char* word) {
  return word && std::strlen(word) >= 11 && word[0] == '(' && word[5] == ',' && word[10] == ')';
}

// The scan position lives in statics, so only one scan runs at a time; Rules_Read_Tokens collects
// every word before any nested parse starts another scan. A word ends at a separator found outside
// quotes and brackets, and that separator is overwritten by NUL. For `a == "x y" (b < 2)` the
// words are a, ==, "x y" and (b < 2).
char* Rules_Strtok(char* text, const char* separators) {
  static char* scan_text = nullptr;
  static size_t scan_pos = 0;
  if (text) {
    scan_text = text;
    scan_pos = 0;
  }
  if (!scan_text) return nullptr;
  char* start = scan_text + scan_pos;
  // Once the end is reached, every further call returns null until a new text is given.
  if (*start == 0) return nullptr;
  bool quote = false;
  uint8_t depth = 0;  // 8 bits: an unmatched ')' keeps the rest in one word
  char* p = start;
  for (; *p; ++p) {
    if (*p == '"') {
      quote = !quote;
    } else if (!quote) {
      if (*p == '(') ++depth;
      else if (*p == ')') --depth;
      else if (depth == 0 && std::strchr(separators, *p)) {
        *p++ = 0;
        while (*p && std::strchr(separators, *p)) ++p;
        scan_pos = static_cast<size_t>(p - scan_text);
        return start;
      }
    }
  }
  scan_pos = static_cast<size_t>(p - scan_text);
  return start;
}

// The text is trimmed and split in place, and each returned word is a separate heap copy owned by
// the caller. *argv is null when the count is 0. If one copy fails, the words read so far are
// returned.
int Rules_Read_Tokens(char* text, char*** argv) {
  *argv = nullptr;
  if (!text) return 0;
  Str_Trim(text);
  std::vector<char*> words;
  for (char* w = Rules_Strtok(text, kSeparators); w; w = Rules_Strtok(nullptr, kSeparators)) {
    char* copy = RULES_STRDUP(Error_Window, w, "(*argv)[argc]");
    if (!copy) break;
    words.push_back(copy);
  }
  if (words.empty()) return 0;
  auto** array = static_cast<char**>(std::malloc(sizeof(char*) * words.size()));
  if (!array) {
    RULES_ALLOC_ERROR(Error_Window, "(*argv)", words.size(), sizeof(char*));
    for (char* w : words) std::free(w);
    return 0;
  }
  std::memcpy(array, words.data(), sizeof(char*) * words.size());
  *argv = array;
  return static_cast<int>(words.size());
}

// Expects operand, operator, operand, and so on, and takes ownership of argv and all its words on
// every path. Chains group to the right with no precedence: "a == 1 && b" gives a on the left,
// "==" as op and a right node for "1 && b". Returns nonzero on success and 0 on a parse or
// allocation failure.
int Rules_Read_Condition(HWND owner, Rule_Cond* node, int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    Error_Fct(owner, KIND_TRACE3, "Rules_Read_Condition --> arg[%d]: %s", i, argv[i]);
  // Only an odd count can alternate operands and operators; zero words also fail here.
  if (argc % 2 == 0) {
    free_words(argc, argv);
    return 0;
  }
  // Word by word, each one handed over (argv[i] = null) once it is owned.
  int ok = read_operand(owner, argv[0], node->line, &node->text_a, &node->a, "cond->a");
  argv[0] = nullptr;
  // A single operand makes a valid condition with no operator.
  if (!ok || argc == 1) {
    free_words(argc, argv);
    return ok;
  }
  bool known = false;
  for (const char* op : kConditionOps)
    if (std::strcmp(argv[1], op) == 0) known = true;
  if (!known) {
    free_words(argc, argv);
    return 0;
  }
  node->op = argv[1];
  argv[1] = nullptr;
  if (argc == 3) {
    ok = read_operand(owner, argv[2], node->line, &node->text_b, &node->b, "cond->b");
    argv[2] = nullptr;
    free_words(argc, argv);
    return ok;
  }
  // A chain: the rest of the words form the right node.
  auto* rest = static_cast<Rule_Cond*>(std::calloc(1, sizeof(Rule_Cond)));
  auto** rest_words = static_cast<char**>(std::malloc(sizeof(char*) * (argc - 2)));
  if (!rest || !rest_words) {
    RULES_ALLOC_ERROR(owner, rest ? "pt_arg_2" : "cond->b", argc - 2, sizeof(char*));
    std::free(rest);
    std::free(rest_words);
    free_words(argc, argv);
    return 0;
  }
  // The remaining words move to an array of their own, so only argv is freed here. Its first two
  // entries were already taken.
  std::memcpy(rest_words, argv + 2, sizeof(char*) * (argc - 2));
  std::free(argv);
  rest->line = node->line;
  node->b = rest;
  // The recursion grows one level deeper for each operator in the chain.
  return Rules_Read_Condition(owner, rest, argc - 2, rest_words);
}

// The action kind comes from the first three characters of the first word, matched
// case-sensitively, so "DELETE" and "DELx" both give a delete. Otherwise "var = ..." is an
// assignment. Returns the kind on success and 0 otherwise; argv and every word not kept are freed
// on every path.
int Rules_Read_Action(HWND owner, Rule_Action* action, int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    Error_Fct(owner, KIND_TRACE3, "Rules_Read_Action --> arg[%d]: %s", i, argv[i]);
  if (argc < 1) {
    free_words(argc, argv);
    return 0;
  }
  static const struct {
    const char* prefix;
    uint8_t kind;
  } kKeywords[] = {{"DEL", RULE_ACTION_DELETE},  {"SWA", RULE_ACTION_SWAP},
                   {"REP", RULE_ACTION_REPORT},  {"AUD", RULE_ACTION_AUDIT},
                   {"WAR", RULE_ACTION_WARNING}, {"ERR", RULE_ACTION_ERROR}};
  // kind 0 stands for a word that matched no keyword.
  uint8_t kind = 0;
  int first = 0, count = 0;
  for (const auto& k : kKeywords) {
    if (std::strncmp(argv[0], k.prefix, 3) == 0) {
      kind = k.kind;
      break;
    }
  }
  if (kind == RULE_ACTION_DELETE) {
    if (argc < 2) kind = 0;  // DELETE needs its variable
    // DELETE keeps one variable and SWAP keeps two; any further words are freed with argv.
    first = 1, count = 1;
  } else if (kind == RULE_ACTION_SWAP) {
    if (argc < 3) kind = 0;  // SWAP needs its two variables
    first = 1, count = 2;
  } else if (kind != 0) {
    // Other keywords keep every word after the keyword. A bare keyword gives count 0, no array and
    // nb_arg 0.
    first = 1, count = argc - 1;
  } else if (argc >= 2 && argv[1][0] == '=') {
    // An assignment keeps the variable and the words after the '=' word. For "X = a + b", argc is
    // 5, count is 4 and args are X, a, + and b.
    kind = RULE_ACTION_ASSIGN;
    count = argc - 1;
  }
  if (kind == 0) {
    free_words(argc, argv);
    return 0;
  }
  char** args = nullptr;
  if (count > 0) {
    args = static_cast<char**>(std::malloc(sizeof(char*) * count));
    if (!args) {
      RULES_ALLOC_ERROR(owner, "action->arg", count, sizeof(char*));
      free_words(argc, argv);
      return 0;
    }
  }
  if (kind == RULE_ACTION_ASSIGN) {
    args[0] = argv[0];
    argv[0] = nullptr;
    for (int i = 2; i < argc; ++i) {
      args[i - 1] = argv[i];
      argv[i] = nullptr;
    }
  } else {
    for (int i = 0; i < count; ++i) {
      args[i] = argv[first + i];
      argv[first + i] = nullptr;
    }
  }
  // What remains in argv here is the keyword, the '=' word or surplus words.
  free_words(argc, argv);
  action->kind = kind;
  action->nb_arg = count;
  action->arg = args;
  return kind;
}

// Parses the "if" line at Rule_Line_Pos, then the lines it governs: either one line, or every line
// between '{' and '}'. A nested "if" becomes a sub-rule parsed by a recursive call, and any other
// line becomes an action. Returns the new Rule_Line_Pos, which is at least 1 after success, or 0
// on failure with the error line set.
int32_t Rules_Read_Recurs(HWND owner, Rule* rule) {
  const int32_t if_num = Rule_Line_Num[Rule_Line_Pos];
  const char* if_line = Rule_Line_Data[Rule_Line_Pos];
  Error_Fct(owner, KIND_TRACE3, "Rules_Read_Recurs: line[%d]: %s", if_num, if_line);
  Error_Fct(owner, KIND_TRACE3, "Rules_Read_Recurs --> Parse the condition");

  // The condition starts at the line's fourth character ("if" and a blank).
  std::string cond_text = std::strlen(if_line) > 3 ? if_line + 3 : "";
  char** words = nullptr;
  int count = Rules_Read_Tokens(cond_text.data(), &words);
  rule->cond = static_cast<Rule_Cond*>(std::calloc(1, sizeof(Rule_Cond)));
  if (!rule->cond) {
    RULES_ALLOC_ERROR(owner, "rule->cond", 1, sizeof(Rule_Cond));
    free_words(count, words);
    Rules_Set_Error_Line(owner, if_num);
    return 0;
  }
  rule->cond->line = if_num;
  // On failure the partial condition tree is freed.
  if (!Rules_Read_Condition(owner, rule->cond, count, words)) {
    warn_parsing_error(owner, if_num);
    Rules_Free_Condition(rule->cond);
    rule->cond = nullptr;
    Rules_Set_Error_Line(owner, if_num);
    return 0;
  }
  ++Rule_Line_Pos;
  Error_Fct(owner, KIND_TRACE3, "Rules_Read_Recurs --> Condition: O.K.");

  // Without a '{', the loop returns after the first governed item.
  bool block = false;
  for (;;) {
    if (Rule_Line_Pos >= Nb_Rule_Line) {
      // The file ended inside the rule: no governed line, or no closing '}'.
      warn_parsing_error(owner, if_num);
      Rules_Set_Error_Line(owner, if_num);
      return 0;
    }
    const char* line = Rule_Line_Data[Rule_Line_Pos];
    const int32_t num = Rule_Line_Num[Rule_Line_Pos];
    Error_Fct(owner, KIND_TRACE3, "Rules_Read_Recurs --> Parse %s", line);
    if (line[0] == '{') {
      ++Rule_Line_Pos;
      block = true;
      continue;
    }
    // A '}' ends the rule whether or not a '{' was seen, and the '}' line is consumed.
    if (line[0] == '}') {
      ++Rule_Line_Pos;
      return Rule_Line_Pos;
    }
    if (std::strncmp(line, "if", 2) == 0) {
      Rule* sub = append_item(owner, &rule->rules, &rule->nb_rules, "rule->rules",
                              "rule->rules[rule->nb_rules]");
      if (!sub) {
        Rules_Set_Error_Line(owner, num);
        return 0;
      }
      // pos is this item's place among the rule's actions and sub-rules: an action, then a
      // sub-rule, then an action get 0, 1 and 2.
      sub->pos = rule->nb_items;
      // The recursive call moves Rule_Line_Pos past the whole sub-rule.
      if (!Rules_Read_Recurs(owner, sub)) return 0;
    } else {
      std::string text = line;
      char** args = nullptr;
      int nb = Rules_Read_Tokens(text.data(), &args);
      Rule_Action* action = append_item(owner, &rule->actions, &rule->nb_actions, "rule->actions",
                                        "rule->actions[rule->nb_actions]");
      if (!action) {
        free_words(nb, args);
        Rules_Set_Error_Line(owner, num);
        return 0;
      }
      action->line = num;
      // The action is already in rule->actions, so on failure it is freed with the rule.
      if (!Rules_Read_Action(owner, action, nb, args)) {
        warn_parsing_error(owner, num);
        Rules_Set_Error_Line(owner, num);
        return 0;
      }
      action->pos = rule->nb_items;
      ++Rule_Line_Pos;
    }
    ++rule->nb_items;
    if (!block) return Rule_Line_Pos;
  }
}

// Reads Rules_Path in two passes: pieces are cleaned and stored, then the stored lines are parsed
// into Rules. Earlier rules are freed first. Returns the number from a "version" line, or 0.0 when
// none is found or reading fails.
float Vald_Rules_Read(HWND owner) {
  Error_Fct(owner, KIND_TRACE3, "in Vald_Rules_Read()");
  std::string content;
  if (!rules_read_file(Rules_Path, &content)) {
    Error_Fct(owner, KIND_REPORT, "Unable to open rules file: \x01%s", Rules_Path ? Rules_Path : "");
    return 0.0f;
  }
  Error_Fct(owner, KIND_REPORT, "Reading rules file: \x01%s", Rules_Path);
  Vald_Rules_Free(owner, 1);

  float version = 0.0f;
  bool failed = false;
  size_t at = 0;
  int32_t n = 0;
  while (at < content.size() && !failed) {
    // A piece ends after its line feed or after kLinePiece characters.
    size_t end = at;
    // A 600-character line plus its line feed gives pieces of 255, 255 and 91 characters, numbered
    // n, n+1 and n+2.
    while (end < content.size() && end - at < kLinePiece) {
      if (content[end++] == '\n') break;
    }
    std::string line = content.substr(at, end - at);
    at = end;
    ++n;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

    // A '#' or ';' anywhere in the piece, inside quotes too, starts a comment. The whole piece,
    // code included, is recorded before the cut.
    size_t cut = line.find_first_of("#;");
    if (cut != std::string::npos) {
      if (!Rules_Add_Comment(owner, line.c_str(), n)) failed = true;
      line.resize(cut);
    }
    Str_Trim(line.data());
    // Str_Trim works on the C string, so the std::string length is set again from the NUL it
    // leaves.
    line.resize(std::strlen(line.c_str()));
    if (line.empty()) {
      // Blank pieces are recorded as empty comments, so a comment-only piece is recorded twice:
      // once whole and once empty.
      if (!Rules_Add_Comment(owner, "", n)) failed = true;
      continue;
    }
    std::string spaced = space_line(line);
    Error_Fct(owner, KIND_TRACE3, "--> line[%d]   \"%s\"", n, spaced.c_str());

    size_t w_end = spaced.find_first_of(kSeparators);
    std::string first = spaced.substr(0, w_end);
    // For "version = 1.5", the two %*s skip "version" and "=", and 1.5 is read. "version 1.5"
    // leaves the version unchanged, because the second %*s takes the number.
    if (strcasecmp(first.c_str(), "version") == 0) {
      float v;
      if (std::sscanf(spaced.c_str(), "%*s %*s %f", &v) == 1) version = v;
      if (!Rules_Add_Comment(owner, line.c_str(), n)) failed = true;
      continue;
    }
    // "if a == 1 {" is stored as "if a == 1" and "{", both with number n. A line holding only "{"
    // is stored as it is.
    if (spaced[0] != '{' && spaced.back() == '{') {
      spaced.pop_back();
      Str_Trim(spaced.data());
      spaced.resize(std::strlen(spaced.c_str()));
      if (!store_line(owner, spaced, n) || !store_line(owner, "{", n)) failed = true;
    } else if (!store_line(owner, spaced, n)) {
      failed = true;
    }
  }
  // On a storage failure, everything read so far is freed and 0.0 is returned.
  if (failed) {
    free_lines();
    Vald_Rules_Free(owner, 1);
    return 0.0f;
  }
  Error_Fct(owner, KIND_TRACE2, "--------- %d lines ----------", Nb_Rule_Line);
  for (int32_t i = 0; i < Nb_Rule_Line; ++i)
    Error_Fct(owner, KIND_TRACE2, "[%d] %s", Rule_Line_Num[i], Rule_Line_Data[i]);

  Rule_Error_Line = RULES_NO_ERROR_LINE;
  Rule_Line_Pos = 0;
  while (Rule_Line_Pos < Nb_Rule_Line) {
    const char* line = Rule_Line_Data[Rule_Line_Pos];
    const int32_t num = Rule_Line_Num[Rule_Line_Pos];
    // Each top-level line must start with "if". Parsing stops at the first that does not, but the
    // rules already read are kept and the version is still returned.
    if (std::strncmp(line, "if", 2) != 0) {
      Error_Fct(owner, Warning_Kind,
                MK_WARNING "Rules file line \x01%d\x02: Expecting \"if\" line but got \x01%s", num,
                line);
      Rules_Set_Error_Line(owner, num);
      break;
    }
    auto** grown = static_cast<Rule**>(std::realloc(Rules, sizeof(Rule*) * (Nb_Rules + 1)));
    if (!grown) {
      RULES_ALLOC_ERROR(owner, "Rules", Nb_Rules + 1, sizeof(Rule*));
      Rules_Set_Error_Line(owner, num);
      break;
    }
    Rules = grown;
    Rule* rule = static_cast<Rule*>(std::calloc(1, sizeof(Rule)));
    if (!rule) {
      RULES_ALLOC_ERROR(owner, "Rules[Nb_Rules]", 1, sizeof(Rule));
      Rules_Set_Error_Line(owner, num);
      break;
    }
    // A failed rule is freed, and the rules before it stay in Rules.
    if (!Rules_Read_Recurs(owner, rule)) {
      Rules_Free_Rule(rule);
      break;
    }
    Rules[Nb_Rules++] = rule;
  }
  // The rules hold their own copies of their words, so the stored lines can be freed.
  free_lines();
  return version;
}

// Accepts null and partial trees, so it is also used on conditions that failed to parse.
void Rules_Free_Condition(Rule_Cond* cond) {
  if (!cond) return;
  Rules_Free_Condition(cond->a);
  Rules_Free_Condition(cond->b);
  std::free(cond->text_a);
  std::free(cond->text_b);
  std::free(cond->op);
  std::free(cond);
}

void Rules_Free_Action(Rule_Action* action) {
  if (!action) return;
  free_words(action->nb_arg, action->arg);
  std::free(action);
}

void Rules_Free_Rule(Rule* rule) {
  if (!rule) return;
  Rules_Free_Condition(rule->cond);
  for (uint16_t i = 0; i < rule->nb_rules; ++i) Rules_Free_Rule(rule->rules[i]);
  std::free(rule->rules);
  for (uint16_t i = 0; i < rule->nb_actions; ++i) Rules_Free_Action(rule->actions[i]);
  std::free(rule->actions);
  std::free(rule);
}
