// Rules variables: turns a word of a rule into the place of a value and the
// value's type, for the current image record.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/rules/rules.h"
#include "convert/rules/rules_internal.h"
#include "dicom/dicom.h"
#include "util/message.h"
#include "util/text.h"
#include "util/util.h"

namespace {

using Place_Fct = void* (*)(Image_Header*);

// One entry of the name table. An entry with in_record set cannot be resolved without an image
// record.
struct Variable_Name {
  const char* name;
  int32_t type;
  Place_Fct place;    // none for the program values computed on each use
  bool in_record;     // the place is a field of the record
};

// Each macro yields two initializers: a captureless lambda, which converts to Place_Fct, and the
// in_record flag. FIELD points into the record; GLOBAL ignores the record and points at a
// program-wide value.
#define FIELD(expr) [](Image_Header* h) -> void* { return &(h->expr); }, true
#define GLOBAL(expr) [](Image_Header*) -> void* { return &(expr); }, false

// Names are matched exactly and case-sensitively, in table order, and the first match wins.
// PIXEL_OFFSET and RESCALE_INTERCEPT share one field, as do PIXEL_SCALE and RESCALE_SLOPE, so
// assigning one changes the other. The *_NAME_FAMILY and similar entries expose each part of a
// name as a text of its own.
const Variable_Name kNames[] = {
    {"CURRENT_DATE", RULE_VAR_DATE, nullptr, false},
    {"CURRENT_TIME", RULE_VAR_TIME, nullptr, false},
    {"PROG_NAME", RULE_VAR_TEXT, nullptr, false},
    {"PROG_VERSION", RULE_VAR_TEXT, nullptr, false},
    {"PROG_SERIAL", RULE_VAR_TEXT, nullptr, false},
    {"PROG_DATE", RULE_VAR_TEXT, nullptr, false},
    {"CURRENT_USER", RULE_VAR_TEXT, nullptr, false},
    {"CURRENT_STATION", RULE_VAR_TEXT, nullptr, false},
    {"TEMPLATE_TIME", RULE_VAR_TEXT, GLOBAL(Template_Time)},
    {"TEMPLATE_DATE", RULE_VAR_TEXT, GLOBAL(Template_Date)},
    {"TRACE_MODE", RULE_VAR_CHAR, GLOBAL(Trace_Mode)},
    {"AUDIT_MODE", RULE_VAR_CHAR, GLOBAL(Audit_Mode)},
    {"FILE_PATH", RULE_VAR_TEXT, FIELD(path)},
    {"FILE_NAME", RULE_VAR_TEXT, FIELD(name)},
    {"FILE_EXT", RULE_VAR_TEXT, FIELD(ext)},
    {"FORMAT", RULE_VAR_FORMAT, FIELD(format)},
    {"SCAN_TYPE", RULE_VAR_SCAN, FIELD(scan_type)},
    {"MODALITY", RULE_VAR_MODALITY, FIELD(modality)},
    {"MANUFACTURER", RULE_VAR_TEXT, FIELD(g4.manufacturer)},
    {"MODEL", RULE_VAR_TEXT, FIELD(g4.model)},
    {"PATIENT_NAME", RULE_VAR_NAME, FIELD(g3.patient_name)},
    {"OPERATOR_NAME", RULE_VAR_NAME, FIELD(g3.operator_name)},
    {"PHYSICIAN_NAME", RULE_VAR_NAME, FIELD(g3.physician_name)},
    {"RADIOLOGIST_NAME", RULE_VAR_NAME, FIELD(g3.radiologist_name)},
    {"PATIENT_NAME_FAMILY", RULE_VAR_TEXT, FIELD(g3.patient_name.family)},
    {"PATIENT_NAME_GIVEN", RULE_VAR_TEXT, FIELD(g3.patient_name.given)},
    {"PATIENT_NAME_MIDDLE", RULE_VAR_TEXT, FIELD(g3.patient_name.middle)},
    {"PATIENT_NAME_PREFIX", RULE_VAR_TEXT, FIELD(g3.patient_name.prefix)},
    {"PATIENT_NAME_SUFFIX", RULE_VAR_TEXT, FIELD(g3.patient_name.suffix)},
    {"OPERATOR_NAME_FAMILY", RULE_VAR_TEXT, FIELD(g3.operator_name.family)},
    {"OPERATOR_NAME_GIVEN", RULE_VAR_TEXT, FIELD(g3.operator_name.given)},
    {"OPERATOR_NAME_MIDDLE", RULE_VAR_TEXT, FIELD(g3.operator_name.middle)},
    {"OPERATOR_NAME_PREFIX", RULE_VAR_TEXT, FIELD(g3.operator_name.prefix)},
    {"OPERATOR_NAME_SUFFIX", RULE_VAR_TEXT, FIELD(g3.operator_name.suffix)},
    {"PHYSICIAN_NAME_FAMILY", RULE_VAR_TEXT, FIELD(g3.physician_name.family)},
    {"PHYSICIAN_NAME_GIVEN", RULE_VAR_TEXT, FIELD(g3.physician_name.given)},
    {"PHYSICIAN_NAME_MIDDLE", RULE_VAR_TEXT, FIELD(g3.physician_name.middle)},
    {"PHYSICIAN_NAME_PREFIX", RULE_VAR_TEXT, FIELD(g3.physician_name.prefix)},
    {"PHYSICIAN_NAME_SUFFIX", RULE_VAR_TEXT, FIELD(g3.physician_name.suffix)},
    {"RADIOLOGIST_NAME_FAMILY", RULE_VAR_TEXT, FIELD(g3.radiologist_name.family)},
    {"RADIOLOGIST_NAME_GIVEN", RULE_VAR_TEXT, FIELD(g3.radiologist_name.given)},
    {"RADIOLOGIST_NAME_MIDDLE", RULE_VAR_TEXT, FIELD(g3.radiologist_name.middle)},
    {"RADIOLOGIST_NAME_PREFIX", RULE_VAR_TEXT, FIELD(g3.radiologist_name.prefix)},
    {"RADIOLOGIST_NAME_SUFFIX", RULE_VAR_TEXT, FIELD(g3.radiologist_name.suffix)},
    {"PATIENT_ID", RULE_VAR_TEXT, FIELD(g3.patient_ID)},
    {"PATIENT_SEX", RULE_VAR_CHAR, FIELD(g3.patient_sex)},
    {"PATIENT_WEIGHT", RULE_VAR_FLOAT, FIELD(g3.patient_weight)},
    {"PATIENT_DOB", RULE_VAR_DATE, FIELD(g3.birth_date)},
    {"HOSPITAL", RULE_VAR_TEXT, FIELD(g3.hospital_name)},
    {"STUDY_DATE", RULE_VAR_DATE, FIELD(g1.study_date)},
    {"SERIES_DATE", RULE_VAR_DATE, FIELD(g1.series_date)},
    {"ACQUISITION_DATE", RULE_VAR_DATE, FIELD(g1.acquisition_date)},
    {"IMAGE_DATE", RULE_VAR_DATE, FIELD(g1.image_date)},
    {"STUDY_TIME", RULE_VAR_TIME, FIELD(g1.study_time)},
    {"SERIES_TIME", RULE_VAR_TIME, FIELD(g1.series_time)},
    {"ACQUISITION_TIME", RULE_VAR_TIME, FIELD(g1.acquisition_time)},
    {"IMAGE_TIME", RULE_VAR_TIME, FIELD(g1.image_time)},
    {"STUDY_NUM", RULE_VAR_UINT, FIELD(g1.study_num)},
    {"SERIES_NUM", RULE_VAR_UINT, FIELD(g1.series_num)},
    {"ACQUISITION_NUM", RULE_VAR_UINT, FIELD(g1.acquisition_num)},
    {"IMAGE_NUM", RULE_VAR_UINT, FIELD(g1.image_num)},
    {"STUDY_ID", RULE_VAR_TEXT, FIELD(g1.study_ID)},
    {"ACCESSION", RULE_VAR_TEXT, FIELD(g1.accession_num)},
    {"STUDY_DESCRIPTION", RULE_VAR_TEXT, FIELD(g1.study_comment)},
    {"SERIES_DESCRIPTION", RULE_VAR_TEXT, FIELD(g1.series_comment)},
    {"IMAGE_COMMENTS", RULE_VAR_TEXT, FIELD(g1.image_comment)},
    {"PATIENT_COMMENTS", RULE_VAR_TEXT, FIELD(g1.patient_comment)},
    {"PATIENT_HISTORY", RULE_VAR_TEXT, FIELD(g3.patient_history)},
    {"PATIENT_DIAGNOSTIC", RULE_VAR_TEXT, FIELD(g3.diagnostic)},
    {"COMMENT_1", RULE_VAR_TEXT, FIELD(g3.comments[0])},
    {"COMMENT_2", RULE_VAR_TEXT, FIELD(g3.comments[1])},
    {"COMMENT_3", RULE_VAR_TEXT, FIELD(g3.comments[2])},
    {"COMMENT_4", RULE_VAR_TEXT, FIELD(g3.comments[3])},
    {"COMMENT_5", RULE_VAR_TEXT, FIELD(g3.comments[4])},
    {"COMMENT_6", RULE_VAR_TEXT, FIELD(g3.comments[5])},
    {"COMMENT_7", RULE_VAR_TEXT, FIELD(g3.comments[6])},
    {"COMMENT_8", RULE_VAR_TEXT, FIELD(g3.comments[7])},
    {"COMMENT_9", RULE_VAR_TEXT, FIELD(g3.comments[8])},
    {"PIXEL_FILL", RULE_VAR_INT, FIELD(g2.pix_fill)},
    {"PIXEL_OFFSET", RULE_VAR_FLOAT, FIELD(g2.pix_offset)},
    {"RESCALE_INTERCEPT", RULE_VAR_FLOAT, FIELD(g2.pix_offset)},
    {"PIXEL_SCALE", RULE_VAR_FLOAT, FIELD(g2.pix_scale)},
    {"RESCALE_SLOPE", RULE_VAR_FLOAT, FIELD(g2.pix_scale)},
    {"WINDOW_CENTER", RULE_VAR_INT, FIELD(g2.window_center)},
    {"WINDOW_WIDTH", RULE_VAR_INT, FIELD(g2.window_width)},
    {"PHOTOMETRIC", RULE_VAR_TEXT, FIELD(g2.pix_photometric)},
    {"FLOAT_MIN", RULE_VAR_FLOAT, FIELD(g2.float_min)},
    {"FLOAT_MAX", RULE_VAR_FLOAT, FIELD(g2.float_max)},
    {"FLOAT_OFFSET", RULE_VAR_FLOAT, FIELD(g2.float_offset)},
    {"FLOAT_SCALE", RULE_VAR_FLOAT, FIELD(g2.float_scale)},
    {"IMAGE_FLAG", RULE_VAR_HEX, FIELD(flags)},
    {"IMAGE_POS_X", RULE_VAR_FLOAT, FIELD(g1.org.x)},
    {"IMAGE_POS_Y", RULE_VAR_FLOAT, FIELD(g1.org.y)},
    {"IMAGE_POS_Z", RULE_VAR_FLOAT, FIELD(g1.org.z)},
    {"IMAGE_ORIENTATION_H_X", RULE_VAR_FLOAT, FIELD(g1.orient_h.x)},
    {"IMAGE_ORIENTATION_H_Y", RULE_VAR_FLOAT, FIELD(g1.orient_h.y)},
    {"IMAGE_ORIENTATION_H_Z", RULE_VAR_FLOAT, FIELD(g1.orient_h.z)},
    {"IMAGE_ORIENTATION_V_X", RULE_VAR_FLOAT, FIELD(g1.orient_v.x)},
    {"IMAGE_ORIENTATION_V_Y", RULE_VAR_FLOAT, FIELD(g1.orient_v.y)},
    {"IMAGE_ORIENTATION_V_Z", RULE_VAR_FLOAT, FIELD(g1.orient_v.z)},
    {"PIXEL_SPACING_H", RULE_VAR_FLOAT, FIELD(g1.spacing.x)},
    {"PIXEL_SPACING_V", RULE_VAR_FLOAT, FIELD(g1.spacing.y)},
    {"PIXEL_SPACING_D", RULE_VAR_FLOAT, FIELD(g1.spacing.z)},
    // IMAGE_ROWS is the length of a row (x), IMAGE_COLUMN that of a column (y).
    {"IMAGE_ROWS", RULE_VAR_USHORT, FIELD(x)},
    {"IMAGE_COLUMN", RULE_VAR_USHORT, FIELD(y)},
    {"BACKGROUND_R", RULE_VAR_BYTE, GLOBAL(Background_Color[0])},
    {"BACKGROUND_G", RULE_VAR_BYTE, GLOBAL(Background_Color[1])},
    {"BACKGROUND_B", RULE_VAR_BYTE, GLOBAL(Background_Color[2])},
    {"GANTRY_TILT", RULE_VAR_FLOAT, FIELD(g4.gantry_tilt)},
    {"TABLE_POSITION", RULE_VAR_FLOAT, FIELD(g4.table_position)},
    {"IMAGE_POS_D", RULE_VAR_FLOAT, FIELD(g1.slice_pos)},
    {"SCAN_SEQUENCE", RULE_VAR_TEXT, FIELD(g4.scanning_sequence)},
    {"SCAN_DIAMETER", RULE_VAR_FLOAT, FIELD(g4.scan_diameter)},
    {"SCAN_TIME", RULE_VAR_FLOAT, FIELD(g4.scan_time)},
    {"CT_TUBE_VOLTAGE", RULE_VAR_FLOAT, FIELD(g4.kvp)},
    {"CT_TUBE_CURRENT", RULE_VAR_FLOAT, FIELD(g4.tube_current)},
    {"CT_EXPOSURE", RULE_VAR_FLOAT, FIELD(g4.exposure)},
    {"MR_FIELD_STRENGTH", RULE_VAR_FLOAT, FIELD(g4.mr.field_strength)},
    {"MR_TR", RULE_VAR_FLOAT, FIELD(g4.mr.tr)},
    {"MR_TE", RULE_VAR_FLOAT, FIELD(g4.mr.te)},
    {"MR_TI", RULE_VAR_FLOAT, FIELD(g4.mr.ti)},
};

#undef FIELD
#undef GLOBAL

// Names whose value is the date-time number of a date and a time of the record.
struct Date_Time_Name {
  // The name matched exactly, and the functions that reach the date and the time of the record
  // combined into one number.
  const char* name;
  Date_Record* (*date)(Image_Header*);
  Time_Record* (*time)(Image_Header*);
};

// DATE_TIME builds an entry from the names of the g1 date and time fields.
#define DATE_TIME(n, d, t) \
  {n, [](Image_Header* h) { return &h->g1.d; }, [](Image_Header* h) { return &h->g1.t; }}
const Date_Time_Name kDateTimeNames[] = {
    DATE_TIME("STUDY_DATE_TIME", study_date, study_time),
    DATE_TIME("SERIES_DATE_TIME", series_date, series_time),
    DATE_TIME("ACQUISITION_DATE_TIME", acquisition_date, acquisition_time),
    DATE_TIME("IMAGE_DATE_TIME", image_date, image_time),
};
#undef DATE_TIME

// Per-thread rings of dates and times (CURRENT_DATE, CURRENT_TIME).
constexpr int kThreadSlots = 128;
// 256 places match the wrap of the uint8_t counters, so a ring index never leaves the array.
constexpr int kRingPlaces = 256;
// A place returned for CURRENT_DATE or CURRENT_TIME stays untouched until 256 further lookups of
// the same kind on the same thread slot.
struct Date_Time_Rings {
  Date_Record date_var[kRingPlaces];
  // Counts up and wraps from 255 to 0 to pick the next place in the ring.
  uint8_t nb_date_var;
  Time_Record time_var[kRingPlaces];
  uint8_t nb_time_var;
};
// One ring per thread slot, indexed by rules_thread_slot.
Date_Time_Rings date_time_rings[kThreadSlots];

// A copy of a program or environment text in a fresh temporary place.
void* text_copy(HWND owner, const char* text, int32_t* type) {
  // No place is returned when the copy fails, and the type is then left unset.
  char** place = rules_take_text_copy(owner, text);
  if (!place) return nullptr;
  // Quotes are stripped from the copy; the program's own text stays as it is.
  Str_Strip_Quotes(*place);
  *type = RULE_VAR_TEXT;
  return place;
}

// The user and station values: the login name and the host's domain
// (empty when the host has none).
std::string login_name() {
  // The login name belongs to the effective user id. The caller turns an empty name into
  // "Unknown".
  const struct passwd* pw = getpwuid(geteuid());
  return (pw && pw->pw_name) ? pw->pw_name : "";
}

std::string host_domain() {
  char domain[256] = "";
  // Passing one byte less than the buffer keeps its last zero byte as a terminator even when the
  // name is cut. A failure, or the text "(none)", is treated as no domain.
  if (getdomainname(domain, sizeof domain - 1) != 0 || std::strcmp(domain, "(none)") == 0) return "";
  return domain;
}

void* program_value(HWND owner, const char* name, int32_t* type) {
  // Both rings are chosen by the calling thread's slot.
  const int slot = rules_thread_slot();
  const time_t now = std::time(nullptr);
  if (std::strcmp(name, "CURRENT_DATE") == 0) {
    Date_Time_Rings& r = date_time_rings[slot];
    Date_Record* date = &r.date_var[r.nb_date_var++];
    // The old content of the reused place is released before the current time is stored.
    Vald_Date_Free(date);
    Vald_Date_Set_Unix(date, static_cast<int64_t>(now));
    *type = RULE_VAR_DATE;
    return date;
  }
  if (std::strcmp(name, "CURRENT_TIME") == 0) {
    Date_Time_Rings& r = date_time_rings[slot];
    Time_Record* time = &r.time_var[r.nb_time_var++];
    Vald_Time_Free(time);
    Vald_Time_Set_Unix(time, static_cast<int64_t>(now));
    *type = RULE_VAR_TIME;
    return time;
  }
  if (std::strcmp(name, "PROG_NAME") == 0) return text_copy(owner, Prog_Name, type);
  if (std::strcmp(name, "PROG_VERSION") == 0) return text_copy(owner, Prog_Version, type);
  if (std::strcmp(name, "PROG_SERIAL") == 0) return text_copy(owner, Prog_Serial, type);
  if (std::strcmp(name, "PROG_DATE") == 0) return text_copy(owner, Prog_Date, type);
  if (std::strcmp(name, "CURRENT_USER") == 0) {
    std::string user = login_name();
    return text_copy(owner, user.empty() ? "Unknown" : user.c_str(), type);
  }
  // Of the table's entries without a place, only CURRENT_STATION gets this far.
  return text_copy(owner, host_domain().c_str(), type);
}

// A decimal slot number read like atoi; -1 outside [0, count).
int decimal_slot(const char* digits, int count) {
  // errno is cleared so that an overflow reported by strtol rejects the slot. For example, INT_3
  // gives 3 and INT_10 gives -1; an empty or non-numeric suffix reads as 0, so INT_ names slot 0.
  errno = 0;
  long n = std::strtol(digits, nullptr, 10);
  return (errno == 0 && n >= 0 && n < count) ? static_cast<int>(n) : -1;
}

void* slot_family(const char* word, int32_t* type) {
  // USER_ slots are numbered in hexadecimal, 0 to F, so there are 16 of them.
  if (std::strncmp(word, "USER_", 5) == 0) {
    // Hexadecimal: USER_A is slot 10. A name without a digit names nothing.
    char* end = nullptr;
    unsigned long n = std::strtoul(word + 5, &end, 16);
    // A sign is rejected because strtoul would accept it and wrap -1 into a huge value.
    if (end == word + 5 || n >= 16 || word[5] == '-' || word[5] == '+') return nullptr;
    *type = RULE_VAR_TEXT;
    return rules_user_slot(static_cast<int>(n));
  }
  int slot;
  if (std::strncmp(word, "INT_", 4) == 0) {
    if ((slot = decimal_slot(word + 4, 10)) < 0) return nullptr;
    *type = RULE_VAR_INT;
    // INT_, FLOAT_, STRING_ and PATH_ each have 10 decimal slots, 0 to 9.
    return &Local_Var_Int[slot];
  }
  if (std::strncmp(word, "FLOAT_", 6) == 0) {
    if ((slot = decimal_slot(word + 6, 10)) < 0) return nullptr;
    *type = RULE_VAR_FLOAT;
    return &Local_Var_Float[slot];
  }
  if (std::strncmp(word, "STRING_", 7) == 0) {
    if ((slot = decimal_slot(word + 7, 10)) < 0) return nullptr;
    *type = RULE_VAR_TEXT;
    return &Local_Var_Str[slot];
  }
  if (std::strncmp(word, "PATH_", 5) == 0) {
    if ((slot = decimal_slot(word + 5, 10)) < 0) return nullptr;
    *type = RULE_VAR_TEXT;
    return rules_path_slot(slot);
  }
  return nullptr;
}

void* element_reference(HWND owner, const char* word, Image_Header* image, int32_t* type) {
  unsigned group = 0, element = 0;
  // Up to four hexadecimal digits are read for the group and the element; a missing record or a
  // word that does not match names nothing.
  if (!image || std::sscanf(word, "(%04x,%04x)", &group, &element) != 2) return nullptr;
  // The element found may be changed or removed by the rule.
  if (!Image_Attributes_Own(owner, image)) return nullptr;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  // The element is first searched for in the record's own attribute list.
  DICOM_Attribute* found = DICOM_Attribute_Get(owner, &root, image->attribute_list,
                                               static_cast<uint16_t>(group), static_cast<uint16_t>(element), 0);
  if (!found) {
    // An element missing from the record is added only when the NEMA dictionary knows its tag;
    // otherwise the word names nothing.
    NEMA_db_Entry* entry = NEMA_db_Get(static_cast<uint16_t>(group), static_cast<uint16_t>(element));
    if (!entry) return nullptr;
    DICOM_Attribute_Sequence_Reset(owner, &root);
    found = DICOM_Attribute_Find_Or_Insert(owner, &root, &image->attribute_list, static_cast<uint16_t>(group),
                                           static_cast<uint16_t>(element));
    if (!found) return nullptr;
    // The inserted element is marked as made by the rules, and its VR comes from the first VR of
    // its dictionary entry.
    found->mode = 8;
    found->flags = TAG_FROM_RULES;
    found->entry = entry;
    found->VR_dict = entry->VR[0];
  }
  *type = RULE_VAR_ELEMENT;
  return found;
}

void* number_literal(const char* word, int32_t* type) {
  const size_t length = std::strlen(word);
  bool is_float = false;
  bool hex = false;
  // A single character counts as a number only when it is a digit; "+" or "-" alone names nothing.
  if (length == 1) {
    if (!std::isdigit(static_cast<unsigned char>(word[0]))) return nullptr;
  } else if (length >= 3 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    hex = true;
  } else {
    // Otherwise the word may hold only digits, signs, '.', 'e' or 'E'. Any of the last three makes
    // it a float; for example, "1.5e3" gives 1500.0.
    for (const char* p = word; *p; ++p) {
      if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-') continue;
      if (*p == '.' || *p == 'e' || *p == 'E') {
        is_float = true;
        continue;
      }
      return nullptr;
    }
  }
  if (is_float) {
    float* place = rules_take_float_place();
    *place = static_cast<float>(std::strtod(word, nullptr));
    *type = RULE_VAR_FLOAT;
    return place;
  }
  // The value goes into a fresh temporary place, so each literal in a condition has a place of its
  // own.
  int32_t* place = rules_take_int_place();
  if (hex) {
    *place = static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(word + 2, nullptr, 16)));
    *type = RULE_VAR_HEX;
  } else {
    long long n = std::strtoll(word, nullptr, 10);
    // Decimal values are clamped to 32 bits: "99999999999" gives INT32_MAX.
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    *place = static_cast<int32_t>(n);
    *type = RULE_VAR_INT;
  }
  return place;
}

}  // namespace

// The two-digit year, month, day, hour, minute and whole seconds are packed into one number. For
// example, year 2023, month 5, day 17 at 10:30:45.9 gives ((((23*12+5)*31+17)*24+10)*60+30)*60+45
// = 754137045.
int32_t Rules_Date_Time_Number(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                               double seconds) {
  int64_t n = ((((static_cast<int64_t>(year % 100) * 12 + month) * 31 + day) * 24 + hour) * 60 + minute) * 60 +
              static_cast<int64_t>(seconds);
  // The result is cut to 32 bits through uint32_t, which is why the caller reports it as
  // RULE_VAR_UINT. Year 99, month 12, day 31 at 23:59:59 gives 3216844799, which reads back
  // correctly as unsigned.
  return static_cast<int32_t>(static_cast<uint32_t>(n));
}

// The word is tried in turn as a table name, a date-time name, a numbered slot, an element
// reference, a quoted text and finally a number literal. The first form that matches decides the
// result.
void* Rules_Locate_Variable(HWND owner, const char* word, Image_Header* image, int32_t* type) {
  rules_thread_slot();
  if (!word) {
    // A null word is the call that releases the calling thread's temporary texts; nothing is
    // located.
    rules_release_texts();
    return nullptr;
  }
  int32_t local_type = RULE_VAR_NONE;
  // The type is optional: a null pointer is replaced by a local one.
  if (!type) type = &local_type;

  for (const Variable_Name& v : kNames) {
    if (std::strcmp(word, v.name) != 0) continue;
    if (!v.place) return program_value(owner, v.name, type);
    // A record field cannot be reached without a record, while program-wide values can.
    if (v.in_record && !image) return nullptr;
    *type = v.type;
    return v.place(image);
  }
  for (const Date_Time_Name& v : kDateTimeNames) {
    if (std::strcmp(word, v.name) != 0) continue;
    if (!image) return nullptr;
    const Date_Record* date = v.date(image);
    const Time_Record* time = v.time(image);
    // The packed number is stored in a fresh temporary integer place.
    int32_t* place = rules_take_int_place();
    *place = Rules_Date_Time_Number(date->year, date->month, date->day, time->hour, time->minute, time->second);
    *type = RULE_VAR_UINT;
    return place;
  }
  if (void* place = slot_family(word, type)) return place;
  // A word with one of these prefixes that named no valid slot stops here, so INT_99 is never read
  // as a literal.
  if (std::strncmp(word, "USER_", 5) == 0 || std::strncmp(word, "INT_", 4) == 0 ||
      std::strncmp(word, "FLOAT_", 6) == 0 || std::strncmp(word, "STRING_", 7) == 0 ||
      std::strncmp(word, "PATH_", 5) == 0)
    return nullptr;
  if (rules_is_element_ref(word)) return element_reference(owner, word, image, type);
  // A word that starts with a quote is a text literal; the copy is stored with its quotes
  // stripped.
  if (word[0] == '"') {
    char** place = rules_take_text_copy(owner, word);
    if (!place) return nullptr;
    Str_Strip_Quotes(*place);
    *type = RULE_VAR_TEXT;
    return place;
  }
  return number_literal(word, type);
}
