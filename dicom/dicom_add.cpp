// Element creation and the VR encoders.
#include "util/alloc_report.h"
#include "dicom/dicom_add.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dicom/dicom_cleanup.h"
#include "dicom/dicom_local.h"
#include "dicom/nema_db.h"
#include "util/date_time.h"
#include "util/person_name.h"
#include "util/swab.h"

namespace {

// Writes a KIND_TRACE5 message naming the encoder and its raw count, so a negative count shows
// which calls passed an array.
void Entry_Trace(HWND owner, const char* name, int count) {
  Error_Fct(owner, KIND_TRACE5, "in %s(nb_arg=%d)", name, count);
}

// The value bytes as a new buffer; none (length 0) for an empty value.
uint8_t* Finish(const std::string& bytes, int32_t* length) {
  *length = 0;
  // An empty value gets no buffer, and the length stays 0. Every encoder's "no value" path comes
  // through here with "".
  if (bytes.empty()) return nullptr;
  uint8_t* data = (uint8_t*)malloc(bytes.size());
  // On allocation failure the report is made and the caller gets no bytes with length 0; Fill then
  // stores length 0.
  if (!data) {
    Report_Alloc_Failure(Error_Window, __LINE__, "NEMA_Tag_Add", ALLOC_REALLOC, "data", (int)bytes.size(), 1);
    return nullptr;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  *length = (int32_t)bytes.size();
  return data;
}

// Texts joined by backslashes, padded to even length with `pad`.
// `next(k)` gives value k's text, or none to give up (no value).
template <typename Next>
uint8_t* Join_Texts(int32_t* length, int n, char pad, bool padded, Next next) {
  // Value k is fetched by `next` in order k = 0..n-1. This order matters when `next` consumes
  // variadic arguments.
  std::string out;
  for (int k = 0; k < n; ++k) {
    std::string text;
    // A missing value discards the whole element, including texts already joined. The result is
    // length 0 with no bytes, not a shortened list.
    if (!next(k, text)) {
      *length = 0;
      return nullptr;
    }
    // The separator goes before every value but the first. Example: "A", "BC", "D" become "A\BC\D"
    // (6 bytes).
    if (k) out += '\\';
    out += text;
  }
  // Only the joined text is padded, once. Example: "A", "B" give "A\B" (3 bytes), padded to 4 with
  // `pad`.
  if (padded && (out.size() & 1)) out += pad;
  return Finish(out, length);
}

// Little-endian binary values of `size` bytes each.
template <typename Next>
uint8_t* Binary(int32_t* length, int n, Next next) {
  std::string out;
  // Each call appends one encoded value to `out`, so the value length is n times the size each
  // call appends.
  for (int k = 0; k < n; ++k) next(k, out);
  return Finish(out, length);
}

// Appends the 2 bytes Swab_Put_UShort gives for v. Values wider than 16 bits keep only what that
// conversion keeps.
void Put16(std::string& out, int v) { out.append((const char*)Swab_Put_UShort(0, v), 2); }
void Put32(std::string& out, int32_t v) { out.append((const char*)Swab_Put_Int(0, v), 4); }

// Seconds as TM text: whole seconds print as two digits, anything else with three decimals.
std::string Seconds(float s) {
  char text[32];
  int i = (int)s;
  // Fractions under a millisecond are dropped. Example: 5.0004 gives "05".
  if (s - i < 0.001f) {
    std::snprintf(text, sizeof text, "%02d", i);
  } else if (s - i > 0.999f) {
    std::snprintf(text, sizeof text, "%02d", i + 1);
  } else {
    // Zero-padded to width 6 with 3 decimals. Example: 5.5 gives "05.500".
    std::snprintf(text, sizeof text, "%06.3f", s);
  }
  return text;
}

std::string Date_Text(const Date_Record* d) {
  int y, m, day;
  // An invalid or missing date yields "", so it contributes an empty text (still separated by
  // backslashes) rather than aborting the join.
  if (!d || !Vald_Date_Get(d, &y, &m, &day)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, day);
  return text;
}

std::string Time_Text(const Time_Record* t) {
  int h, m;
  float s;
  if (!t || !Vald_Time_Get(t, &h, &m, &s)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d", h, m);
  // Example: 14 h, 5 min, 7.25 s gives "1405" + "07.250" = "140507.250". An invalid time gives "".
  return text + Seconds(s);
}

// Seven significant digits, enough for a float. Example: 0.1f prints as "0.1" and 1234567.0 as
// "1234567".
std::string DS_Text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", v);
  // Negative zero is written as plain "0".
  if (std::strcmp(text, "-0") == 0) return "0";
  // A value that prints as 0.9999999 at seven digits is written as "1".
  if (std::strcmp(text, "0.9999999") == 0) return "1";
  return text;
}

// A count given as an array where the VR takes individual values: reported,
// and its magnitude used.
int Individual_Count(HWND owner, const char* vr, int count) {
  // Used by PN and UI, whose values are always read one argument at a time. A count of -3 is
  // reported and then 3 separate arguments are read.
  if (count < 0) {
    Error_Fct(owner, Warning_Kind, "VR=%s: vector fct not implemented (nb_arg=%d)", vr, count);
    return -count;
  }
  return count;
}

}  // namespace

// Used for AE, CS, LO and SH. Values are C strings joined by backslashes and padded to even length
// with a space.
uint8_t* DICOM_Tag_Add_VR_SH(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_VR_SH", count);
  // With a negative count, the single argument is the array. A null array yields an empty value,
  // as does a null string among the values.
  const char** array = count < 0 ? va_arg(args, const char**) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Join_Texts(length, count < 0 ? -count : count, ' ', true, [&](int k, std::string& t) {
    const char* s = array ? array[k] : va_arg(args, const char*);
    if (!s) return false;
    t = s;
    return true;
  });
}

// Used for AS, LT, ST and UT. Exactly one string is read whatever the count; any count other than
// 1 is only reported.
uint8_t* DICOM_Tag_Add_UT(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_UT", count);
  if (count < 0) {
    Error_Fct(owner, Warning_Kind, "VR=Text: vector fct not implemented (nb_arg=%d)", count);
    count = -count;
  }
  if (count != 1) Error_Fct(owner, Warning_Kind, "VR=Text: only 1 value accepted (nb_arg=%d != 1)", count);
  const char* s = va_arg(args, const char*);
  if (!s) return Finish("", length);
  std::string text = s;
  // Odd-length text gets one trailing space. Example: "ABC" (3) becomes "ABC " (4). An empty
  // string gives no value.
  if (text.size() & 1) text += ' ';
  return Finish(text, length);
}

uint8_t* DICOM_Tag_Add_AT(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_AT", count);
  if (count < 0) {
    Error_Fct(owner, Warning_Kind, "VR=AT: vector fct not implemented (nb_arg=%d)", count);
    count = -count;
  }
  // An odd count keeps only the first pair. Example: 3 numbers give 2 values of 2 bytes each, 4
  // bytes in all. A single number gives no value.
  if (count & 1) {
    Error_Fct(owner, Warning_Kind, "VR=AT: only multiple of 2 accepted (nb_arg=%d != 2*n)", count);
    // Only the first pair is taken, and only when both numbers were given.
    if (count < 2) return Finish("", length);
    count = 2;
  }
  // Each number, group or element, is read as int (16-bit values are promoted) and stored in 2
  // bytes.
  return Binary(length, count, [&](int, std::string& out) { Put16(out, va_arg(args, int)); });
}

// DA values are not padded, and an invalid date record becomes an empty text.
uint8_t* DICOM_Tag_Add_DA(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_DA", count);
  const Date_Record* array = count < 0 ? va_arg(args, const Date_Record*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Join_Texts(length, count < 0 ? -count : count, ' ', false, [&](int k, std::string& t) {
    const Date_Record* d = array ? &array[k] : va_arg(args, const Date_Record*);
    if (!d) return false;
    t = Date_Text(d);
    return true;
  });
}

// DS values arrive as float pointers, one per value, or as one float array. Each is written by
// DS_Text.
uint8_t* DICOM_Tag_Add_DS(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_DS", count);
  const float* array = count < 0 ? va_arg(args, const float*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Join_Texts(length, count < 0 ? -count : count, ' ', true, [&](int k, std::string& t) {
    const float* f = array ? &array[k] : va_arg(args, const float*);
    if (!f) return false;
    t = DS_Text(*f);
    return true;
  });
}

uint8_t* DICOM_Tag_Add_DT(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_DT", count);
  const Date_Record* dates = count < 0 ? va_arg(args, const Date_Record*) : nullptr;
  const Time_Record* times = count < 0 ? va_arg(args, const Time_Record*) : nullptr;
  // Both the date array and the time array must be present. Otherwise the element gets no value.
  if (count < 0 && (!dates || !times)) return Finish("", length);
  return Join_Texts(length, count < 0 ? -count : count, ' ', false, [&](int k, std::string& t) {
    const Date_Record* d = dates ? &dates[k] : va_arg(args, const Date_Record*);
    const Time_Record* tm = times ? &times[k] : va_arg(args, const Time_Record*);
    if (!d || !tm) return false;
    // Each value is the date text immediately followed by the time text, with no separator between
    // them.
    t = Date_Text(d) + Time_Text(tm);
    return true;
  });
}

// Doubles are read as double arguments, or taken from a double array. Each value takes 8 bytes.
uint8_t* DICOM_Tag_Add_FD(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_FD", count);
  const double* array = count < 0 ? va_arg(args, const double*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Binary(length, count < 0 ? -count : count, [&](int k, std::string& out) {
    out.append((const char*)Swab_Put_Double(0, array ? array[k] : va_arg(args, double)), 8);
  });
}

uint8_t* DICOM_Tag_Add_FL(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_FL", count);
  const float* array = count < 0 ? va_arg(args, const float*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Binary(length, count < 0 ? -count : count, [&](int k, std::string& out) {
    // A float passed through "..." arrives promoted to double, so it is read as double and
    // narrowed back to 4 bytes.
    out.append((const char*)Swab_Put_Float(0, array ? array[k] : (float)va_arg(args, double)), 4);
  });
}

// Each value is printed as a decimal integer. An int needs at most 11 characters, which fits in
// `text`.
uint8_t* DICOM_Tag_Add_IS(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_IS", count);
  const int32_t* array = count < 0 ? va_arg(args, const int32_t*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Join_Texts(length, count < 0 ? -count : count, ' ', true, [&](int k, std::string& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%-d", array ? array[k] : va_arg(args, int));
    t = text;
    return true;
  });
}

uint8_t* DICOM_Tag_Add_OB(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_OB", count);
  const uint8_t* array = count < 0 ? va_arg(args, const uint8_t*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  int n = count < 0 ? -count : count;
  std::string out;
  out.reserve((size_t)n + 1);
  // Bytes passed as arguments arrive as int and are truncated to their low 8 bits.
  for (int k = 0; k < n; ++k) out += (char)(array ? array[k] : (uint8_t)va_arg(args, int));
  // OB keeps an even length by appending a zero byte. Example: 3 bytes become 4.
  if (out.size() & 1) out += '\0';
  return Finish(out, length);
}

// Unlike the other encoders, OW and SL write no trace.
uint8_t* DICOM_Tag_Add_OW(HWND, int32_t* length, int count, va_list args) {
  const uint16_t* array = count < 0 ? va_arg(args, const uint16_t*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Binary(length, count < 0 ? -count : count,
                [&](int k, std::string& out) { Put16(out, array ? array[k] : va_arg(args, int)); });
}

uint8_t* DICOM_Tag_Add_PN(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_PN", count);
  int n = Individual_Count(owner, "PN", count);
  // Each name is turned into PN text by Vald_Name_To_PN in a 400-byte buffer. A null name discards
  // the whole value.
  return Join_Texts(length, n, ' ', true, [&](int, std::string& t) {
    const Person_Name* name = va_arg(args, const Person_Name*);
    if (!name) return false;
    char pn[400];
    Vald_Name_To_PN(name, pn, sizeof pn);
    t = pn;
    return true;
  });
}

uint8_t* DICOM_Tag_Add_VR_SL(HWND, int32_t* length, int count, va_list args) {
  const int32_t* array = count < 0 ? va_arg(args, const int32_t*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Binary(length, count < 0 ? -count : count,
                [&](int k, std::string& out) { Put32(out, array ? array[k] : va_arg(args, int32_t)); });
}

uint8_t* DICOM_Tag_Add_VR_SS(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_VR_SS", count);
  const int16_t* array = count < 0 ? va_arg(args, const int16_t*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Binary(length, count < 0 ? -count : count,
                [&](int k, std::string& out) { Put16(out, array ? array[k] : va_arg(args, int)); });
}

uint8_t* DICOM_Tag_Add_TM(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_TM", count);
  const Time_Record* array = count < 0 ? va_arg(args, const Time_Record*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Join_Texts(length, count < 0 ? -count : count, ' ', false, [&](int k, std::string& t) {
    const Time_Record* tm = array ? &array[k] : va_arg(args, const Time_Record*);
    if (!tm) return false;
    t = Time_Text(tm);
    return true;
  });
}

uint8_t* DICOM_Tag_Add_VR_UI(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_VR_UI", count);
  int n = Individual_Count(owner, "UI", count);
  // UI is padded with a zero byte rather than a space. Example: "1.2.3" (5) becomes 6 bytes ending
  // in '\0'.
  return Join_Texts(length, n, '\0', true, [&](int, std::string& t) {
    const char* s = va_arg(args, const char*);
    if (!s) return false;
    t = s;
    return true;
  });
}

// UL values are written with Put32, the same 4-byte path as SL, after a cast to int32_t.
uint8_t* DICOM_Tag_Add_VR_UL(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_VR_UL", count);
  const uint32_t* array = count < 0 ? va_arg(args, const uint32_t*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Binary(length, count < 0 ? -count : count,
                [&](int k, std::string& out) { Put32(out, (int32_t)(array ? array[k] : va_arg(args, uint32_t))); });
}

uint8_t* DICOM_Tag_Add_US(HWND owner, int32_t* length, int count, va_list args) {
  Entry_Trace(owner, "DICOM_Tag_Add_US", count);
  const uint16_t* array = count < 0 ? va_arg(args, const uint16_t*) : nullptr;
  if (count < 0 && !array) return Finish("", length);
  return Binary(length, count < 0 ? -count : count,
                [&](int k, std::string& out) { Put16(out, array ? array[k] : va_arg(args, int)); });
}

namespace {

// Picks the encoder for a VR. SQ is handled by Fill; any other VR not listed here gets none, and
// Fill reports it as not implemented.
DICOM_Tag_Encoder Encoder_Of(uint16_t vr) {
  switch (vr) {
    // These four share the joined-text encoder with space padding.
    case VR_AE: case VR_CS: case VR_LO: case VR_SH: return DICOM_Tag_Add_VR_SH;
    // These four take a single text each.
    case VR_AS: case VR_LT: case VR_ST: case VR_UT: return DICOM_Tag_Add_UT;
    case VR_AT: return DICOM_Tag_Add_AT;
    case VR_DA: return DICOM_Tag_Add_DA;
    case VR_DS: return DICOM_Tag_Add_DS;
    case VR_DT: return DICOM_Tag_Add_DT;
    case VR_FD: return DICOM_Tag_Add_FD;
    case VR_FL: return DICOM_Tag_Add_FL;
    case VR_IS: return DICOM_Tag_Add_IS;
    case VR_OB: return DICOM_Tag_Add_OB;
    case VR_OW: return DICOM_Tag_Add_OW;
    case VR_PN: return DICOM_Tag_Add_PN;
    case VR_SL: return DICOM_Tag_Add_VR_SL;
    case VR_SS: return DICOM_Tag_Add_VR_SS;
    case VR_TM: return DICOM_Tag_Add_TM;
    case VR_UI: return DICOM_Tag_Add_VR_UI;
    case VR_UL: return DICOM_Tag_Add_VR_UL;
    case VR_US: return DICOM_Tag_Add_US;
    default: return nullptr;
  }
}

}  // namespace

namespace {

// Gives `tag` a value of `count` arguments unless it holds one already.
void Fill(HWND owner, DICOM_Attribute* tag, uint16_t VR, int count, va_list args) {
  const uint16_t group = tag->group, element = tag->element;
  // An element that has marks and a nonzero length keeps its value; this includes length -1,
  // undefined. A new record (flags 0) or an emptied one (length 0) is filled.
  if (tag->flags && tag->length != 0) return;  // already holds a value
  tag->mode = NEMA_EXPLICIT_VR;
  tag->flags = TAG_FROM_VALD;
  tag->VR = VR;
  // The dictionary entry is looked up anew from the numbers, whatever the element held before.
  tag->entry = NEMA_db_Get(group, element);
  // The old value bytes are owned by the element and released before being replaced, so refilling
  // does not leak them.
  free(tag->data);
  tag->data = nullptr;
  tag->length = 0;
  if (count != 0) {
    if (VR == VR_SQ) {
      // A sequence gets no value bytes. Its one argument is a set of DICOM_Tag_Flags bits added to
      // TAG_FROM_VALD.
      tag->flags |= (uint16_t)va_arg(args, int);
    } else if (DICOM_Tag_Encoder encode = Encoder_Of(VR)) {
      int32_t length = 0;
      tag->data = encode(owner, &length, count, args);
      // A failed or empty encoding leaves length 0 whatever the encoder wrote to `length`.
      tag->length = tag->data ? length : 0;
    } else {
      // The element stays, marked and with no value, after this report.
      Error_Fct(owner, KIND_ERROR, "Error: file:%s line:%d", "NEMA_Tag_Add", __LINE__);
      Error_Fct(owner, KIND_ERROR, "tag (%04x,%04x) VR=%c%c not implemented", group, element,
                VR ? (char)(VR >> 8) : '-', VR ? (char)(VR & 0xFF) : '-');
    }
  }
  // Cleanup runs on every path, including the unimplemented-VR one. A failure there is only warned
  // about.
  if (!DICOM_Attribute_Cleanup_Tag(owner, tag)) {
    Error_Fct(owner, Warning_Kind,
              "    " MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " problem creating tag (" MK_BLUE "%04x" MK_BLACK "," MK_BLUE
              "%04x" MK_BLACK ")",
              group, element);
  }
}

}  // namespace

// Inserts or finds the element at the cursor's level of *tree, then fills it from the arguments
// after `count`.
DICOM_Attribute* DICOM_Attribute_Add(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** tree, uint16_t group,
                                     uint16_t element, uint16_t VR, int count, ...) {
  Error_Fct(owner, KIND_TRACE5, "in DICOM_Attribute_Add(%04x,%04x) nb_arg=%d", group, element, count);
  DICOM_Attribute* tag = DICOM_Attribute_Find_Or_Insert(owner, root, tree, group, element);
  // If the element cannot be found or made, no argument is read and the element is not filled.
  if (!tag) return *tree;
  va_list args;
  va_start(args, count);
  Fill(owner, tag, VR, count, args);
  va_end(args);
  // The head of the level is returned, which the insertion may have changed.
  return *tree;
}

void DICOM_Attribute_Replace_In_Place(HWND owner, DICOM_Attribute** tree, uint16_t group, uint16_t element,
                                      bool nested, uint16_t VR, int count, ...) {
  Error_Fct(owner, KIND_TRACE5, "in DICOM_Attribute_Replace_In_Place(%04x,%04x)", group, element);
  // Emptying first clears the length, so Fill below does not skip the element as one already
  // holding a value.
  DICOM_Attribute* tag = DICOM_Attribute_Empty_In_Place(*tree, group, element, nested);
  if (!tag) {
    // A freshly reset cursor places the insertion at the top level, whatever the caller's cursor
    // is.
    DICOM_Sequence_Root top;
    DICOM_Attribute_Sequence_Reset(owner, &top);
    tag = DICOM_Attribute_Find_Or_Insert(owner, &top, tree, group, element);
    if (!tag) return;
  }
  va_list args;
  va_start(args, count);
  Fill(owner, tag, VR, count, args);
  va_end(args);
}
