// Conditions of the rules: evaluation of a condition tree on one record.
// The operand types choose the comparison; '==' on texts means "contains",
// numbers are compared in single precision.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "convert/rules/rules_internal.h"
#include "dicom/dicom.h"
#include "util/message.h"
#include "util/util.h"

namespace {

// Display texts of a DICOM-element operand on the left and on the right.
char* mom_str_a = nullptr;
char* mom_str_b = nullptr;

// One side of a condition after lookup: type says how place is read. For a sub-condition, place
// points at the operand's own truth field, so the value stays reachable through the same
// place-based readers as any variable.
struct Operand {
  int32_t type = RULE_VAR_NONE;
  void* place = nullptr;
  // The text of an element operand on the right side, kept between calls so it outlives the
  // condition that made it; it is freed only when the next element operand on that side replaces
  // it.
  int32_t truth = 0;      // the value of a sub-condition (type 1)
  char* text = nullptr;   // the text of an element operand (type 18 made 2)
};

// Only the integer types count as numbers for the "compare with 0" tests below, so a float 0 on
// the right of a date or text is a syntax error.
bool is_number(int32_t type) {
  return type == RULE_VAR_INT || type == RULE_VAR_UINT || type == RULE_VAR_HEX;
}

// All three integer types are read as a signed 32-bit value; UINT and HEX keep their bit pattern.
int32_t number_value(const Operand& o) { return *static_cast<int32_t*>(o.place); }

const char* text_of(const Operand& o) { return *static_cast<char**>(o.place); }

void warn_unlocated(HWND owner, int32_t line, const char* word) {
  Error_Fct(owner, Warning_Kind, MK_WARNING "Rules file line \x01%d\x02: Unable to locate variable:\x01%s",
            line, word);
}

// Locates one side; false when it names nothing (reported).
bool locate_side(HWND owner, const Rule_Cond* node, const char* text, const Rule_Cond* sub,
                 Image_Header* image, Operand* out) {
  // A side given as a word is looked up as a variable; otherwise it is a nested condition
  // evaluated recursively.
  if (text) {
    out->place = Rules_Locate_Variable(owner, text, image, &out->type);
    if (!out->place) {
      warn_unlocated(owner, node->line, text);
      return false;
    }
    return true;
  }
  // A side with neither a word nor a sub-condition counts as false rather than as an error.
  out->truth = sub ? Rules_Test_Condition(owner, sub, image) : 0;
  out->type = RULE_VAR_BOOL;
  out->place = &out->truth;
  return true;
}

// A DICOM-element operand becomes a text operand holding its display text.
void element_to_text(HWND owner, Operand* o, char** keep, const char* var) {
  // Only element operands change; every other operand passes through untouched.
  if (o->type != RULE_VAR_ELEMENT) return;
  std::string value;
  rules_element_text(owner, static_cast<DICOM_Attribute*>(o->place), &value);
  // The previous text of this side is freed first. An empty display text leaves a null text, which
  // the text tests treat as undefined.
  std::free(*keep);
  *keep = nullptr;
  if (!value.empty()) *keep = RULES_STRDUP(owner, value.c_str(), var);
  o->type = RULE_VAR_TEXT;
  o->place = keep;
}

// A name is defined when it has at least one part, and a date or time when its state is nonzero;
// any other type is never defined.
bool is_defined(int32_t type, void* place) {
  switch (type) {
    case RULE_VAR_NAME: return static_cast<Person_Name*>(place)->nb_part != 0;
    case RULE_VAR_DATE: return static_cast<Date_Record*>(place)->state != 0;
    case RULE_VAR_TIME: return static_cast<Time_Record*>(place)->state != 0;
    default: return false;
  }
}

// "==" and "!=" of a date, time or name against the number 0.
int32_t definition_test(const Rule_Cond* node, HWND owner, int32_t type, void* place) {
  // The sense is inverted against the number 0: "== 0" is true when the record is undefined. For
  // example, PATIENT_DOB == 0 yields 1 when the birth date's state is 0.
  if (std::strcmp(node->op, "==") == 0) return is_defined(type, place) ? 0 : 1;
  if (std::strcmp(node->op, "!=") == 0) return is_defined(type, place) ? 1 : 0;
  rules_syntax_error(owner, node->line);
  return 0;
}

// Every numeric type is widened to float, so integers above 2^24 lose precision: 16777217 and
// 16777216 compare equal. Types not listed read as 0.
float as_float(const Operand& o) {
  switch (o.type) {
    case RULE_VAR_BOOL: return static_cast<float>(o.truth);
    case RULE_VAR_CHAR: return *static_cast<int8_t*>(o.place);
    case RULE_VAR_BYTE: return *static_cast<uint8_t*>(o.place);
    case RULE_VAR_SHORT: return *static_cast<int16_t*>(o.place);
    case RULE_VAR_USHORT:
    case RULE_VAR_FORMAT:
    case RULE_VAR_SCAN:
    case RULE_VAR_MODALITY: return *static_cast<uint16_t*>(o.place);
    case RULE_VAR_INT: return static_cast<float>(*static_cast<int32_t*>(o.place));
    case RULE_VAR_UINT:
    case RULE_VAR_HEX: return static_cast<float>(*static_cast<uint32_t*>(o.place));
    case RULE_VAR_FLOAT: return *static_cast<float*>(o.place);
    default: return 0.0f;
  }
}

// Dates, times and names: the record is the left operand (exchanged when it
// stands on the right; the operator is not reversed). A text is made into a
// temporary record; the number 0 asks whether the record is defined.
template <typename Record>
int32_t compare_records(HWND owner, const Rule_Cond* node, int32_t type, Operand a, Operand b,
                        int (*compare)(const Record*, const Record*), void (*from_text)(Record*, const char*),
                        void (*release)(Record*)) {
  // After this swap the record operand is always on the left.
  if (b.type == type && a.type != type) std::swap(a, b);
  auto* left = static_cast<Record*>(a.place);
  // compare's result is tested against 0 with the rule's operator, so "<" holds when compare
  // returns a negative value and "==" when it returns 0.
  if (b.type == type)
    return Rules_Compare_Float(node, static_cast<float>(compare(left, static_cast<Record*>(b.place))), 0.0f);
  if (b.type == RULE_VAR_TEXT) {
    Record other{};
    const char* text = text_of(b);
    // A null or empty text leaves the zeroed record, so the record is compared with an undefined
    // one.
    if (text && *text) from_text(&other, text);
    int32_t result = Rules_Compare_Float(node, static_cast<float>(compare(left, &other)), 0.0f);
    release(&other);
    return result;
  }
  // Only the integer 0 is accepted here; any other number, or another type, gives a syntax error
  // and false.
  if (is_number(b.type) && number_value(b) == 0) return definition_test(node, owner, a.type, a.place);
  rules_syntax_error(owner, node->line);
  return 0;
}

void date_from_text(Date_Record* date, const char* text) {
  // The text is read as yyyymmdd and the result is then checked.
  Vald_Date_Set_Str(date, text, "yyyymmdd");
  Vald_Date_Check(date, 0);
}

void time_from_text(Time_Record* time, const char* text) {
  Vald_Time_Set_Str(time, text, "hhmmss");
  Vald_Time_Check(time);
}

void name_from_text(Person_Name* name, const char* text) { Make_Vald_Name_From_Str(name, text, 0); }

int32_t compare_texts(HWND owner, const Rule_Cond* node, Operand a, Operand b) {
  // After this swap the text operand is always on the left.
  if (b.type == RULE_VAR_TEXT && a.type != RULE_VAR_TEXT) std::swap(a, b);
  const bool eq = std::strcmp(node->op, "==") == 0;
  const bool ne = std::strcmp(node->op, "!=") == 0;
  // A null text counts as undefined: TEXT == 0 is true only when the text is null.
  if (is_number(b.type) && number_value(b) == 0) {
    if (eq) return text_of(a) ? 0 : 1;
    if (ne) return text_of(a) ? 1 : 0;
  } else if (b.type == RULE_VAR_TEXT) {
    // Null texts read as "0". "==" means the right text occurs inside the left one; for example,
    // "ABDOMEN CT" == "CT" gives 1. An empty right text occurs in every text, so it always
    // matches.
    const char* left = text_of(a) ? text_of(a) : "0";
    const char* right = text_of(b) ? text_of(b) : "0";
    const bool contains = std::strstr(left, right) != nullptr;
    if (eq) return contains ? 1 : 0;
    if (ne) return contains ? 0 : 1;
  }
  // Any other operator, or a right operand that is neither text nor integer 0, gives a syntax
  // error and false.
  rules_syntax_error(owner, node->line);
  return 0;
}

// A float cut toward zero to a 64-bit integer, without overflow.
int64_t cut64(float v) {
  // NaN becomes 0. Out-of-range values are clamped before the cast, because a cast of such a float
  // to int64 is undefined.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18f) return INT64_MAX;
  if (v <= -9.2e18f) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

// Results are cut toward zero and clamped: 7.9 gives 7, -7.9 gives -7, 3e9 gives INT32_MAX and NaN
// gives 0.
int32_t rules_cut_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Comparisons test the difference a - b and return 1 or 0. The arithmetic operators return the cut
// value itself, which a rule then treats as true when nonzero. For example, 7 / 2 gives 3; 1 / 0
// gives infinity, clamped to INT32_MAX; 0 / 0 gives NaN, which becomes 0.
int32_t Rules_Compare_Float(const Rule_Cond* node, float a, float b) {
  // A null operator becomes an empty text, so it matches none of the operators and ends in the
  // syntax error below.
  const char* op = node->op ? node->op : "";
  const float d = a - b;
  if (std::strcmp(op, "==") == 0) return d == 0.0f ? 1 : 0;
  if (std::strcmp(op, "!=") == 0) return d != 0.0f ? 1 : 0;
  if (std::strcmp(op, "<") == 0) return d < 0.0f ? 1 : 0;
  if (std::strcmp(op, "<=") == 0) return d <= 0.0f ? 1 : 0;
  if (std::strcmp(op, ">") == 0) return d > 0.0f ? 1 : 0;
  if (std::strcmp(op, ">=") == 0) return d >= 0.0f ? 1 : 0;
  if (std::strcmp(op, "+") == 0) return rules_cut_int(static_cast<float>(a + b));
  if (std::strcmp(op, "-") == 0) return rules_cut_int(static_cast<float>(a - b));
  if (std::strcmp(op, "*") == 0) return rules_cut_int(static_cast<float>(a * b));
  if (std::strcmp(op, "/") == 0) return rules_cut_int(static_cast<float>(a / b));
  // The remainder and bit operators work on the low 32 bits of each value cut to 64 bits. For
  // example, -1.0 becomes 0xFFFFFFFF, so -1 % 3 computes 4294967295 % 3 = 0.
  const uint32_t ia = static_cast<uint32_t>(cut64(a));
  const uint32_t ib = static_cast<uint32_t>(cut64(b));
  if (std::strcmp(op, "%") == 0) {
    // A zero divisor is reported as a syntax error and gives 0 instead of dividing.
    if (ib == 0) {
      // The reports of this function go to Error_Window, not to a caller's window.
      rules_syntax_error(Error_Window, node->line);
      return 0;
    }
    return static_cast<int32_t>(ia % ib);
  }
  if (std::strcmp(op, "&") == 0) return static_cast<int32_t>(ia & ib);
  if (std::strcmp(op, "|") == 0) return static_cast<int32_t>(ia | ib);
  if (std::strcmp(op, "^") == 0) return static_cast<int32_t>(ia ^ ib);
  rules_syntax_error(Error_Window, node->line);
  return 0;
}

// Any type value from RULE_VAR_FORMAT to RULE_VAR_MODALITY counts as a code. The left side is
// taken as the code when it is one; otherwise the right side is read as the code.
int32_t Rules_Compare_Code(const Rule_Cond* node, int32_t type_a, void* a, int32_t type_b, void* b,
                           Rules_Keyword_Fct keyword) {
  const bool left_code = type_a >= RULE_VAR_FORMAT && type_a <= RULE_VAR_MODALITY;
  const uint16_t code = *static_cast<uint16_t*>(left_code ? a : b);
  const int32_t other_type = left_code ? type_b : type_a;
  void* other = left_code ? b : a;
  uint16_t value;
  switch (other_type) {
    case RULE_VAR_TEXT: {
      const char* text = *static_cast<char**>(other);
      // A text is turned into a code by the keyword function for this kind of code, and a null
      // text gives 0. Numbers keep only their low 16 bits, so 0x10005 matches code 5.
      value = text ? static_cast<uint16_t>(keyword(text)) : 0;
      break;
    }
    case RULE_VAR_INT:
    case RULE_VAR_UINT:
    case RULE_VAR_HEX: value = static_cast<uint16_t>(*static_cast<uint32_t*>(other)); break;
    case RULE_VAR_FORMAT:
    case RULE_VAR_SCAN:
    case RULE_VAR_MODALITY: value = *static_cast<uint16_t*>(other); break;
    default: rules_syntax_error(Error_Window, node->line); return 0;
  }
  // Only equality and inequality are defined for codes.
  if (std::strcmp(node->op, "==") == 0) return code == value ? 1 : 0;
  if (std::strcmp(node->op, "!=") == 0) return code != value ? 1 : 0;
  rules_syntax_error(Error_Window, node->line);
  return 0;
}

// A null node, or a side that cannot be located, makes the condition false. Both sides are located
// before anything is compared.
int32_t Rules_Test_Condition(HWND owner, const Rule_Cond* node, Image_Header* image) {
  if (!node) return 0;
  Operand a;
  if (!locate_side(owner, node, node->text_a, node->a, image, &a)) return 0;
  // Without an operator, the single operand gives the truth: an integer is returned as it stands
  // (any nonzero value, negative included, is true); a text is true when non-null; a float is true
  // below 1e21 (NaN is false); a name, date or time is true when defined; an element is always
  // true.
  if (!node->op) {
    switch (a.type) {
      case RULE_VAR_BOOL: return a.truth;
      case RULE_VAR_INT:
      case RULE_VAR_UINT:
      case RULE_VAR_HEX: return number_value(a);
      case RULE_VAR_TEXT: return text_of(a) ? 1 : 0;
      case RULE_VAR_FLOAT: return *static_cast<float*>(a.place) < 1e21f ? 1 : 0;
      case RULE_VAR_NAME:
      case RULE_VAR_DATE:
      case RULE_VAR_TIME: return is_defined(a.type, a.place) ? 1 : 0;
      case RULE_VAR_ELEMENT: return 1;
      default:
        Error_Fct(owner, Warning_Kind, MK_WARNING "Rules file line \x01%d\x02: type=%d is unsuported!",
                  node->line, a.type);
        rules_syntax_error(owner, node->line);
        return 0;
    }
  }
  Operand b;
  if (!locate_side(owner, node, node->text_b, node->b, image, &b)) return 0;
  // Element operands are turned into text only after both sides were located, so a condition such
  // as (0010,0010) == "X" is compared as text.
  element_to_text(owner, &a, &mom_str_a, "mom_str_a");
  element_to_text(owner, &b, &mom_str_b, "mom_str_b");

  // The order of the tests below sets the precedence: codes first, then dates, times, names and
  // texts. For example, a date against a text uses the date comparison. Everything left over is
  // compared as floats.
  auto either = [&](int32_t type) { return a.type == type || b.type == type; };
  if (either(RULE_VAR_FORMAT)) return Rules_Compare_Code(node, a.type, a.place, b.type, b.place, Image_Format_Code);
  if (either(RULE_VAR_SCAN)) return Rules_Compare_Code(node, a.type, a.place, b.type, b.place, Image_Scan_Type_Code);
  if (either(RULE_VAR_MODALITY)) return Rules_Compare_Code(node, a.type, a.place, b.type, b.place, Image_Modality_Code);
  if (either(RULE_VAR_DATE))
    return compare_records<Date_Record>(owner, node, RULE_VAR_DATE, a, b, Vald_Date_Compare, date_from_text,
                                        Vald_Date_Free);
  if (either(RULE_VAR_TIME))
    return compare_records<Time_Record>(owner, node, RULE_VAR_TIME, a, b, Vald_Time_Compare, time_from_text,
                                        Vald_Time_Free);
  if (either(RULE_VAR_NAME))
    return compare_records<Person_Name>(owner, node, RULE_VAR_NAME, a, b, Vald_Name_Compare, name_from_text,
                                        Vald_Name_Free);
  if (either(RULE_VAR_TEXT)) return compare_texts(owner, node, a, b);
  // "||" and "&&" apply only when both sides are sub-conditions. With any other operand the
  // operator reaches Rules_Compare_Float, which does not know it and reports a syntax error.
  if (a.type == RULE_VAR_BOOL && b.type == RULE_VAR_BOOL) {
    if (std::strcmp(node->op, "||") == 0) return (a.truth || b.truth) ? 1 : 0;
    if (std::strcmp(node->op, "&&") == 0) return (a.truth && b.truth) ? 1 : 0;
  }
  return Rules_Compare_Float(node, as_float(a), as_float(b));
}
