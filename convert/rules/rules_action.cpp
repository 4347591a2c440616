// Actions of the rules and their application to a record: assignments with
// their arithmetic, DELETE, SWAP, and the message actions.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "convert/rules/rules_internal.h"
#include "dicom/dicom.h"
#include "util/message.h"
#include "util/text.h"
#include "util/util.h"

namespace {

// Elements the program computes again after the rules: an assignment to
// them warns that the value will be lost.
const uint16_t kRecomputed[][2] = {
    {0x0002, 0x0001}, {0x0002, 0x0010}, {0x0002, 0x0013}, {0x0002, 0x0016}, {0xFFFF, 0x0000},
    {0x0008, 0x0020}, {0x0008, 0x0021}, {0x0008, 0x0022}, {0x0008, 0x0023}, {0x0008, 0x0030},
    {0x0008, 0x0031}, {0x0008, 0x0032}, {0x0008, 0x0033}, {0x0008, 0x0060}, {0x0020, 0x0010},
    {0x0020, 0x0011}, {0x0020, 0x0012}, {0x0020, 0x0013}, {0x0020, 0x0020}, {0x0020, 0x0032},
    {0x0020, 0x0037}, {0x0028, 0x1052}, {0x0028, 0x1053}, {0x0028, 0x1199}, {0x0028, 0x0002},
    {0x0028, 0x0004}, {0x0028, 0x0006}, {0x0028, 0x0010}, {0x0028, 0x0011}, {0x0028, 0x0034},
    {0x0028, 0x0100}, {0x0028, 0x0101}, {0x0028, 0x0102}, {0x0028, 0x0103},
};

// The ring of texts of Rules_Var_To_Str.
constexpr int kTextRing = 128;
// Each Rules_Var_To_Str call takes the next of these 128 slots, so a returned text stays valid
// until 128 further calls have reused its slot.
std::string var_text_ring[kTextRing];
int var_text_next = 0;

void warn_text(HWND owner, const char* text, int32_t line) {
  Error_Fct(owner, Warning_Kind, MK_WARNING "%s, line:\x01%d", text, line);
}

void argument_mismatch(HWND owner, int32_t line) { warn_text(owner, "Argument mismatch", line); }

void warn_unlocated(HWND owner, const char* word, int32_t line) {
  Error_Fct(owner, Warning_Kind, MK_WARNING "Unable to locate rule variable:\x01%s\x02 line:\x01%d", word,
            line);
}

// A parenthesised word is an expression unless rules_is_element_ref takes it as an element
// reference.
bool is_sub_expression(const char* word) { return word[0] == '(' && !rules_is_element_ref(word); }

struct Located {
  int32_t type;
  void* place;
};

// Every word located, in order; those naming nothing reported and left out.
std::vector<Located> locate_all(HWND owner, const Rule_Action* action, Image_Header* image, int from) {
  std::vector<Located> out;
  for (int i = from; i < action->nb_arg; ++i) {
    int32_t type = RULE_VAR_NONE;
    void* place = Rules_Locate_Variable(owner, action->arg[i], image, &type);
    // Skipped words shift the later ones down, so callers that index the result see the located
    // words, not the argument positions.
    if (!place) {
      warn_unlocated(owner, action->arg[i], action->line);
      continue;
    }
    out.push_back({type, place});
  }
  return out;
}

// The sources' texts one after the other, cut at kRuleValueMax characters
// (with a warning), so that assignments repeated on their own result cannot
// grow a value without end.
std::string concatenate(HWND owner, const std::vector<Located>& sources, size_t from, int form, int32_t line) {
  std::string out;
  bool cut = false;
  // Example: with 65530 characters gathered and a next text of 10, cut becomes true, only 4 are
  // appended (65534 in all) and the loop stops.
  for (size_t i = from; i < sources.size() && !cut; ++i) {
    const char* text = Rules_Var_To_Str(sources[i].type, sources[i].place, form);
    if (!text) continue;
    // strnlen bounds the scan, since one more character than the limit is enough to decide the
    // cut.
    const size_t n = strnlen(text, kRuleValueMax + 1);
    cut = out.size() + n > kRuleValueMax;
    out.append(text, cut ? kRuleValueMax - out.size() : n);
  }
  if (cut)
    Error_Fct(owner, Warning_Kind, MK_WARNING "Value cut to\x01 %zu\x02 characters, line:\x01%d", kRuleValueMax, line);
  return out;
}

void replace_text(HWND owner, char** place, const std::string& text) {
  // An empty result stores null rather than an empty text; the old text is freed only after the
  // new copy exists, and a failed copy also leaves null.
  char* copy = text.empty() ? nullptr : RULES_STRDUP(owner, text.c_str(), "c_mom");
  std::free(*place);
  *place = copy;
}

void store_number(int32_t type, void* place, double value) {
  // Integer targets take the value through rules_cut_int and then keep only their width, e.g. 300
  // into a byte stores 44; a float keeps the uncut value, and other types are left unchanged.
  const int32_t n = rules_cut_int(value);
  switch (type) {
    case RULE_VAR_BYTE: *static_cast<uint8_t*>(place) = static_cast<uint8_t>(n); break;
    case RULE_VAR_SHORT:
    case RULE_VAR_USHORT:
    case RULE_VAR_FORMAT: *static_cast<uint16_t*>(place) = static_cast<uint16_t>(n); break;
    case RULE_VAR_INT:
    case RULE_VAR_UINT:
    case RULE_VAR_HEX: *static_cast<int32_t*>(place) = n; break;
    case RULE_VAR_FLOAT: *static_cast<float*>(place) = static_cast<float>(value); break;
    default: break;
  }
}

// These targets take an arithmetic expression; CHAR is not among them and takes the first
// character of a text instead.
bool is_numeric_target(int32_t type) {
  switch (type) {
    case RULE_VAR_BYTE:
    case RULE_VAR_SHORT:
    case RULE_VAR_USHORT:
    case RULE_VAR_FORMAT:
    case RULE_VAR_INT:
    case RULE_VAR_UINT:
    case RULE_VAR_HEX:
    case RULE_VAR_FLOAT: return true;
    default: return false;
  }
}

void set_element(HWND owner, Image_Header* image, DICOM_Attribute* element, const std::string& text,
                 int32_t line) {
  (void)image;
  // The warning is given for a recomputed element, but the value is still set.
  for (const auto& pair : kRecomputed) {
    if (pair[0] != element->group || pair[1] != element->element) continue;
    Error_Fct(owner, Warning_Kind,
              MK_WARNING "You are assigning a value to tag (%04X,%04X) at line:\x01%d\x02", element->group,
              element->element, line);
    Error_Fct(owner, Warning_Kind, "\t\t\t\xF1\x02 This tag will be recomputed by the program.  Your value will be lost.");
    Error_Fct(owner, Warning_Kind, "\t\t\t\xF1\x02 Use one of the other variables instead of the DICOM tag.");
    break;
  }
  rules_element_set(element, text.c_str());
}

// A name, date or time target takes a record of its own type or is parsed
// from a text; any other source is a mismatch.
template <typename Record>
void assign_record(HWND owner, int32_t type, void* target, const Located* first, int32_t line,
                   int (*copy)(Record*, const Record*), void (*from_text)(Record*, const char*)) {
  if (first && first->type == type) {
    // Assigning a record to itself is skipped, since source and target are the same place.
    if (first->place != target) copy(static_cast<Record*>(target), static_cast<const Record*>(first->place));
  } else if (first && first->type == RULE_VAR_TEXT) {
    const char* text = *static_cast<char**>(first->place);
    // from_text works on this copy, not on the source's own text; a null text is parsed as an
    // empty one.
    const std::string copy_of_text = text ? text : "";
    from_text(static_cast<Record*>(target), copy_of_text.c_str());
  } else {
    argument_mismatch(owner, line);
  }
}

// The target is located first; a numeric target evaluates the remaining words as one expression,
// any other type locates every word and takes the sources after the target. Always returns 1,
// messages aside.
int32_t do_assign(HWND owner, const Rule_Action* action, Image_Header* image) {
  int32_t target_type = RULE_VAR_NONE;
  void* target = Rules_Locate_Variable(owner, action->arg[0], image, &target_type);
  if (!target) {
    std::string text = std::string("Unrecognized variable (\x01") + action->arg[0] + "\x02)";
    warn_text(owner, text.c_str(), action->line);
    return 1;
  }
  if (is_numeric_target(target_type)) {
    if (action->nb_arg < 2) {
      rules_syntax_error(owner, action->line);
      return 1;
    }
    int32_t type = RULE_VAR_NONE;
    double value = Rules_Eval_Expr(owner, action->nb_arg - 1, action->arg + 1, image, action->line, &type);
    // The value is stored truncated to the target's own width by store_number.
    store_number(target_type, target, value);
    return 1;
  }
  std::vector<Located> all = locate_all(owner, action, image, 0);
  // The target was located above; the sources follow it.
  const Located* first = all.size() > 1 ? &all[1] : nullptr;
  switch (target_type) {
    case RULE_VAR_TEXT:
      replace_text(owner, static_cast<char**>(target), concatenate(owner, all, 1, 0, action->line));
      break;
    case RULE_VAR_CHAR: {
      std::string text = concatenate(owner, all, 1, 0, action->line);
      *static_cast<int8_t*>(target) = static_cast<int8_t>(text.empty() ? 0 : text[0]);
      break;
    }
    case RULE_VAR_NAME:
      assign_record<Person_Name>(owner, RULE_VAR_NAME, target, first, action->line, Vald_Name_Copy,
                                 [](Person_Name* name, const char* text) {
                                   // The old name is released before the new one is parsed into
                                   // the same record.
                                   Vald_Name_Free(name);
                                   Make_Vald_Name_From_Str(name, text, 0);
                                 });
      break;
    case RULE_VAR_DATE:
      assign_record<Date_Record>(owner, RULE_VAR_DATE, target, first, action->line, Vald_Date_Copy,
                                 [](Date_Record* date, const char* text) {
                                   // The text is read as "yyyymmdd" and then checked with flag 1.
                                   Vald_Date_Set_Str(date, text, "yyyymmdd");
                                   Vald_Date_Check(date, 1);
                                 });
      break;
    case RULE_VAR_TIME:
      assign_record<Time_Record>(owner, RULE_VAR_TIME, target, first, action->line, Vald_Time_Copy,
                                 [](Time_Record* time, const char* text) {
                                   Vald_Time_Set_Str(time, text, "hh:mm:ss");
                                   Vald_Time_Check(time);
                                 });
      break;
    case RULE_VAR_SCAN:
    case RULE_VAR_MODALITY: {
      auto* code = static_cast<uint16_t*>(target);
      // A code of the same type is copied; a text is looked up as a scan type or modality name.
      if (first && first->type == target_type) {
        *code = *static_cast<uint16_t*>(first->place);
      } else if (first && first->type == RULE_VAR_TEXT) {
        const char* text = *static_cast<char**>(first->place);
        *code = target_type == RULE_VAR_SCAN ? Image_Scan_Type_Code(text ? text : "")
                                             : Image_Modality_Code(text ? text : "");
      } else {
        argument_mismatch(owner, action->line);
      }
      break;
    }
    case RULE_VAR_ELEMENT:
      // Form 1 asks Rules_Var_To_Str for the element forms of the sources (PN names, DT dates and
      // times).
      set_element(owner, image, static_cast<DICOM_Attribute*>(target), concatenate(owner, all, 1, 1, action->line),
                  action->line);
      break;
    default:
      rules_syntax_error(owner, action->line);
      break;
  }
  return 1;
}

// Brings a place back to its empty value; an element is removed from the record's attribute list
// rather than emptied.
void clear_value(HWND owner, Image_Header* image, int32_t type, void* place, int32_t line) {
  switch (type) {
    case RULE_VAR_TEXT: {
      auto** text = static_cast<char**>(place);
      std::free(*text);
      *text = nullptr;
      break;
    }
    case RULE_VAR_CHAR:
    case RULE_VAR_BYTE: *static_cast<uint8_t*>(place) = 0; break;
    case RULE_VAR_SHORT:
    case RULE_VAR_USHORT:
    case RULE_VAR_FORMAT:
    case RULE_VAR_SCAN:
    case RULE_VAR_MODALITY: *static_cast<uint16_t*>(place) = 0; break;
    case RULE_VAR_INT:
    case RULE_VAR_UINT:
    case RULE_VAR_HEX: *static_cast<int32_t*>(place) = 0; break;
    case RULE_VAR_FLOAT: *static_cast<float*>(place) = 0.0f; break;
    case RULE_VAR_NAME: Vald_Name_Free(static_cast<Person_Name*>(place)); break;
    case RULE_VAR_DATE: Vald_Date_Free(static_cast<Date_Record*>(place)); break;
    case RULE_VAR_TIME: Vald_Time_Free(static_cast<Time_Record*>(place)); break;
    case RULE_VAR_ELEMENT: {
      auto* element = static_cast<DICOM_Attribute*>(place);
      // Group and number are copied out first so the delete does not read them from the attribute
      // it removes.
      const uint16_t group = element->group, number = element->element;
      DICOM_Sequence_Root root;
      DICOM_Attribute_Sequence_Reset(owner, &root);
      DICOM_Attribute_Delete(owner, &root, &image->attribute_list, group, number);
      break;
    }
    default: rules_syntax_error(owner, line); break;
  }
}

int32_t do_delete(HWND owner, const Rule_Action* action, Image_Header* image) {
  int32_t type = RULE_VAR_NONE;
  void* place = Rules_Locate_Variable(owner, action->arg[0], image, &type);
  // A word naming nothing gives both the locate warning and a syntax error; the action still
  // counts as done.
  if (!place) {
    warn_unlocated(owner, action->arg[0], action->line);
    rules_syntax_error(owner, action->line);
    return 1;
  }
  clear_value(owner, image, type, place, action->line);
  return 1;
}

template <typename T>
void swap_places(void* a, void* b) {
  T t = *static_cast<T*>(a);
  *static_cast<T*>(a) = *static_cast<T*>(b);
  *static_cast<T*>(b) = t;
}

// Only the first two located words are used and any further ones are ignored. Returns 0 when fewer
// than two are located or their types differ, 1 otherwise.
int32_t do_swap(HWND owner, const Rule_Action* action, Image_Header* image) {
  std::vector<Located> all = locate_all(owner, action, image, 0);
  if (all.empty()) {
    rules_syntax_error(owner, action->line);
    return 1;
  }
  if (all.size() < 2 || all[0].type != all[1].type) {
    argument_mismatch(owner, action->line);
    return 0;
  }
  void* a = all[0].place;
  void* b = all[1].place;
  // Swapping a place with itself is a no-op.
  if (a == b) return 1;
  switch (all[0].type) {
    case RULE_VAR_TEXT: swap_places<char*>(a, b); break;
    case RULE_VAR_CHAR:
    case RULE_VAR_BYTE: swap_places<uint8_t>(a, b); break;
    case RULE_VAR_SHORT:
    case RULE_VAR_USHORT:
    case RULE_VAR_FORMAT:
    case RULE_VAR_SCAN:
    case RULE_VAR_MODALITY: swap_places<uint16_t>(a, b); break;
    case RULE_VAR_INT:
    case RULE_VAR_UINT:
    case RULE_VAR_FLOAT:
    // A float moves through uint32_t of the same size, so its bits are carried over unchanged.
    case RULE_VAR_HEX: swap_places<uint32_t>(a, b); break;
    case RULE_VAR_NAME: Vald_Name_Swap(static_cast<Person_Name*>(a), static_cast<Person_Name*>(b)); break;
    case RULE_VAR_DATE: Vald_Date_Swap(static_cast<Date_Record*>(a), static_cast<Date_Record*>(b)); break;
    case RULE_VAR_TIME: Vald_Time_Swap(static_cast<Time_Record*>(a), static_cast<Time_Record*>(b)); break;
    case RULE_VAR_ELEMENT: {
      auto* ea = static_cast<DICOM_Attribute*>(a);
      auto* eb = static_cast<DICOM_Attribute*>(b);
      std::string text_a, text_b;
      // Elements exchange their values as texts, so each keeps its own group and number.
      rules_element_text(owner, ea, &text_a);
      rules_element_text(owner, eb, &text_b);
      rules_element_set(ea, text_b.c_str());
      rules_element_set(eb, text_a.c_str());
      break;
    }
    default: rules_syntax_error(owner, action->line); break;
  }
  return 1;
}

int32_t do_message(HWND owner, const Rule_Action* action, Image_Header* image) {
  // Once Header_First_Done is set, messages are neither built nor written.
  if (Header_First_Done) return 1;
  std::string text;
  if (action->kind == RULE_ACTION_WARNING) text = MK_WARNING;
  if (action->kind == RULE_ACTION_ERROR) text = "    \xF1\x04" "ERROR:\x02 ";
  for (int i = 0; i < action->nb_arg; ++i) {
    const char* arg = Rules_Arg_Text(owner, action->arg[i], image, action->line);
    // An argument naming nothing shows as "(undefined)".
    text += arg ? arg : "(undefined)";
  }
  switch (action->kind) {
    case RULE_ACTION_AUDIT: Error_Fct(owner, KIND_AUDIT, "%s", text.c_str()); return 1;
    case RULE_ACTION_REPORT: Error_Fct(owner, Report_Kind, "%s", text.c_str()); return 1;
    case RULE_ACTION_WARNING: Error_Fct(owner, Warning_Kind, "%s", text.c_str()); return 1;
    // ERROR, and any other kind reaching here, is written as a warning-kind message and returns
    // -1.
    default: Error_Fct(owner, Warning_Kind, "%s", text.c_str()); return -1;
  }
}

}  // namespace

int32_t Rules_Do_Action(HWND owner, const Rule_Action* action, Image_Header* image) {
  // A null action does nothing. With no argument only kinds from AUDIT up (the message kinds) run,
  // so a message may be empty.
  if (!action || action->nb_arg < 1) {
    // Message actions may have no argument at all.
    if (action && action->kind >= RULE_ACTION_AUDIT) return do_message(owner, action, image);
    return 1;
  }
  switch (action->kind) {
    case RULE_ACTION_ASSIGN: return do_assign(owner, action, image);
    case RULE_ACTION_DELETE: return do_delete(owner, action, image);
    case RULE_ACTION_SWAP: return do_swap(owner, action, image);
    // The message kinds, and any unknown kind, are handled here.
    default: return do_message(owner, action, image);
  }
}

// *type is only raised, to the larger enum value of itself and the operand's type, e.g. INT (7)
// with FLOAT (9) gives FLOAT.
double Rules_Eval_Operand(HWND owner, const char* word, Image_Header* image, int32_t line, int32_t* type) {
  if (is_sub_expression(word)) {
    std::string copy = word;
    // The brackets are stripped on a copy, so the action's argument word is left as written.
    Str_Strip_Brackets(copy.data());
    char** words = nullptr;
    int count = Rules_Read_Tokens(copy.data(), &words);
    int32_t sub_type = RULE_VAR_NONE;
    double value = Rules_Eval_Expr(owner, count, words, image, line, &sub_type);
    for (int i = 0; i < count; ++i) std::free(words[i]);
    std::free(words);
    // The sub-expression's type raises the caller's type the same way as a single operand's.
    if (sub_type > *type) *type = sub_type;
    return value;
  }
  int32_t located = RULE_VAR_NONE;
  void* place = Rules_Locate_Variable(owner, word, image, &located);
  if (!place) {
    // An operand naming nothing counts as 0.
    Error_Fct(owner, Warning_Kind, MK_WARNING "Unable to locate rule variable:\x01%s\x02 line:\x01%d", word,
              line);
    return 0.0;
  }
  if (located > *type) *type = located;
  return Rules_Var_To_Double(located, place, line);
}

// Evaluates "operand op rest" with the rest evaluated first, so there is no precedence and
// operators group from the right: "10 - 4 - 3" gives 10 - (4 - 3) = 9, and "2 * 3 + 4" gives 2 *
// (3 + 4) = 14.
double Rules_Eval_Expr(HWND owner, int argc, char** argv, Image_Header* image, int32_t line, int32_t* type) {
  if (argc < 1) {
    rules_syntax_error(owner, line);
    return 0.0;
  }
  int at = 0;
  bool negate = false;
  // A leading sign applies only to the first operand, e.g. "- 2 + 3" gives -2 + 3 = 1.
  if (argv[0][0] == '-' || argv[0][0] == '+') {
    negate = argv[0][0] == '-';
    at = 1;
    if (argc < 2) {
      // A sign with no operand after it.
      rules_syntax_error(owner, line);
      return 0.0;
    }
  }
  double left = Rules_Eval_Operand(owner, argv[at], image, line, type);
  if (negate) left = -left;
  const int m = argc - at;
  if (m == 1) return left;
  // An operand followed by an operator with nothing after it.
  if (m == 2) {
    rules_syntax_error(owner, line);
    return 0.0;
  }
  int32_t rest_type = RULE_VAR_NONE;
  const double rest = Rules_Eval_Expr(owner, argc - at - 2, argv + at + 2, image, line, &rest_type);
  if (rest_type > *type) *type = rest_type;
  // Only the operator's first character is looked at.
  switch (argv[at + 1][0]) {
    case '%':
    case '@': {
      // Both sides are cut to int32_t; C++ remainder keeps the dividend's sign, e.g. -7 % 3 gives
      // -1 and 7 % 3 gives 1.
      const int32_t a = rules_cut_int(left), b = rules_cut_int(rest);
      if (b == 0) {
        rules_syntax_error(owner, line);
        return 0.0;
      }
      if (b == -1) return 0.0;  // also INT_MIN % -1
      return a % b;
    }
    case '*': return left * rest;
    case '+': return left + rest;
    case '-': return left - rest;
    case '/': return left / rest;
    default: rules_syntax_error(owner, line); return 0.0;
  }
}

double Rules_Var_To_Double(int32_t type, void* place, int32_t line) {
  switch (type) {
    case RULE_VAR_TEXT: {
      const char* text = *static_cast<char**>(place);
      return text ? std::atof(text) : 0.0;
    }
    case RULE_VAR_CHAR: return *static_cast<int8_t*>(place);
    case RULE_VAR_BYTE: return *static_cast<uint8_t*>(place);
    case RULE_VAR_SHORT: return *static_cast<int16_t*>(place);
    case RULE_VAR_USHORT:
    case RULE_VAR_FORMAT:
    case RULE_VAR_SCAN:
    case RULE_VAR_MODALITY: return *static_cast<uint16_t*>(place);
    case RULE_VAR_INT: return *static_cast<int32_t*>(place);
    case RULE_VAR_UINT:
    case RULE_VAR_HEX: return *static_cast<uint32_t*>(place);
    case RULE_VAR_FLOAT: return *static_cast<float*>(place);
    // The check runs on a copy, so the stored date is not altered by reading it; the number is
    // year*10000 + month*100 + day.
    case RULE_VAR_DATE: {
      Date_Record copy{};
      Vald_Date_Copy(&copy, static_cast<Date_Record*>(place));
      Vald_Date_Check(&copy, 0);
      double value = copy.year * 10000.0 + copy.month * 100.0 + copy.day;
      Vald_Date_Free(&copy);
      return value;
    }
    case RULE_VAR_TIME: {
      Time_Record copy{};
      Vald_Time_Copy(&copy, static_cast<Time_Record*>(place));
      Vald_Time_Check(&copy);
      // Seconds are floored, e.g. 14:05:30.7 gives 140530.
      double value = copy.hour * 10000.0 + copy.minute * 100.0 + std::floor(copy.second);
      Vald_Time_Free(&copy);
      return value;
    }
    case RULE_VAR_ELEMENT: {
      std::string text;
      // A text that atof cannot read counts as 0, as does an element whose text cannot be read.
      return rules_element_text(Error_Window, static_cast<DICOM_Attribute*>(place), &text) ? std::atof(text.c_str())
                                                                                           : 0.0;
    }
    // Names, truth values and other types are mismatches and count as 0.
    default: argument_mismatch(Error_Window, line); return 0.0;
  }
}

const char* Rules_Arg_Text(HWND owner, const char* word, Image_Header* image, int32_t line) {
  // One text shared by every call: the next sub-expression overwrites the text returned before.
  static std::string number;
  if (is_sub_expression(word)) {
    int32_t type = RULE_VAR_NONE;
    double value = Rules_Eval_Operand(owner, word, image, line, &type);
    char buffer[64];
    // The expression's type picks the form: FLOAT shows four decimals, UINT unsigned digits, any
    // other type signed digits.
    if (type == RULE_VAR_FLOAT) std::snprintf(buffer, sizeof buffer, "%.4f", value);
    else if (type == RULE_VAR_UINT) std::snprintf(buffer, sizeof buffer, "%u", static_cast<uint32_t>(rules_cut_int(value)));
    else std::snprintf(buffer, sizeof buffer, "%d", rules_cut_int(value));
    number = buffer;
    return number.c_str();
  }
  int32_t type = RULE_VAR_NONE;
  void* place = Rules_Locate_Variable(owner, word, image, &type);
  // A word naming nothing gives null, which do_message shows as "(undefined)".
  if (!place) return nullptr;
  return Rules_Var_To_Str(type, place, 0);
}

const char* Rules_Var_To_Str(int32_t type, void* place, int form) {
  std::string* slot;
  // The slot is taken under the mutex, so threads that call at once get different slots.
  Mutex_Access_Start();
  slot = &var_text_ring[var_text_next];
  var_text_next = (var_text_next + 1) % kTextRing;
  Mutex_Access_Stop();
  char buffer[64];
  auto set = [slot](const char* text) -> const char* {
    if (!text) return nullptr;
    *slot = text;
    return slot->c_str();
  };
  switch (type) {
    // A text variable gives its own pointer, possibly null, not a ring copy, so the result changes
    // with the variable; the slot taken above goes unused.
    case RULE_VAR_TEXT: return *static_cast<char**>(place);
    case RULE_VAR_CHAR: std::snprintf(buffer, sizeof buffer, "%d", *static_cast<int8_t*>(place)); return set(buffer);
    case RULE_VAR_SHORT: std::snprintf(buffer, sizeof buffer, "%d", *static_cast<int16_t*>(place)); return set(buffer);
    case RULE_VAR_INT: std::snprintf(buffer, sizeof buffer, "%d", *static_cast<int32_t*>(place)); return set(buffer);
    case RULE_VAR_BYTE: std::snprintf(buffer, sizeof buffer, "%u", *static_cast<uint8_t*>(place)); return set(buffer);
    case RULE_VAR_USHORT: std::snprintf(buffer, sizeof buffer, "%u", *static_cast<uint16_t*>(place)); return set(buffer);
    case RULE_VAR_UINT: std::snprintf(buffer, sizeof buffer, "%u", *static_cast<uint32_t*>(place)); return set(buffer);
    case RULE_VAR_FLOAT: {
      // Up to 1e38 with four decimals: a growing text, not a fixed buffer.
      const int n = std::snprintf(nullptr, 0, "%.4f", *static_cast<float*>(place));
      // The first snprintf measures the length; the slot is sized for it plus the terminator,
      // filled, then shrunk to the digits.
      slot->assign(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(slot->data(), slot->size(), "%.4f", *static_cast<float*>(place));
      slot->resize(static_cast<size_t>(n));
      return slot->c_str();
    }
    // At least four hex digits, e.g. 255 gives "0x00FF".
    case RULE_VAR_HEX: std::snprintf(buffer, sizeof buffer, "0x%04X", *static_cast<uint32_t*>(place)); return set(buffer);
    case RULE_VAR_NAME: {
      auto* name = static_cast<Person_Name*>(place);
      if (form == 1) {
        // Room for each of the five parts plus one character apiece, and 8 more, for
        // Vald_Name_To_PN to write into.
        size_t size = 8;
        for (const char* part : {name->family, name->given, name->middle, name->prefix, name->suffix})
          size += part ? std::strlen(part) + 1 : 1;
        std::string pn(size, '\0');
        return set(Vald_Name_To_PN(name, pn.data(), pn.size()));
      }
      return set(Vald_Name_To_Text(name));
    }
    case RULE_VAR_DATE:
      return set(form == 1 ? Vald_Date_Time_To_DT(static_cast<Date_Record*>(place), nullptr)
                           : Vald_Date_Time_To_Text(static_cast<Date_Record*>(place), nullptr));
    case RULE_VAR_TIME:
      return set(form == 1 ? Vald_Date_Time_To_DT(nullptr, static_cast<Time_Record*>(place))
                           : Vald_Date_Time_To_Text(nullptr, static_cast<Time_Record*>(place)));
    case RULE_VAR_FORMAT: return set(Image_Format_Name(*static_cast<uint16_t*>(place)));
    case RULE_VAR_SCAN: return set(Image_Scan_Type_Name(*static_cast<uint16_t*>(place)));
    case RULE_VAR_MODALITY: return set(Image_Modality_Name(*static_cast<uint16_t*>(place)));
    case RULE_VAR_ELEMENT: {
      std::string value;
      rules_element_text(Error_Window, static_cast<DICOM_Attribute*>(place), &value);
      // The trimmed text is handled as a C string, so the std::string is then cut to where that
      // string ends.
      Str_Trim(value.data());
      value.resize(std::strlen(value.c_str()));
      *slot = value;
      return slot->c_str();
    }
    default: return nullptr;
  }
}
