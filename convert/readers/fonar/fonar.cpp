// Fonar MR studies: the record walk, the series grouping of image and pilot
// records, and the parsers of the identification, patient and scan records.
//
// Each record starts with its length (big-endian int16, the two length bytes
// included) and a six-character tag; field offsets count from the tag.
#include "convert/readers/fonar/fonar.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/files.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

// Reads a Fonar MR header file into a list of image records, one per series. Fonar_Read_Header
// sets fixed defaults on the first record, takes study and series numbers from the file name, and
// reads the whole file into a buffer. Fonar_Read_Header_2 walks the buffer's length-prefixed
// records and dispatches each by tag through kTags. Identification, patient and scan handlers
// write into the list's records. Image and pilot handlers group slices into series by their two
// angles, appending a copy of the first record for each new pair; their byte counts move the pixel
// offsets kept in the shared Fonar_Walk. Last, the pixel file at the record's path plus name must
// exist, and every record is pointed at it.
uint8_t Fonar_Multipart_Done = 0;

namespace {

constexpr const char* kSource = "local_Fonar";
constexpr int kWorkText = 79;  // protocol and time texts
// Handlers for tags ending in 02 read big-endian and those ending in 03 little-endian; record
// lengths and the image link fields are always read big-endian.
constexpr Swab_Mode kLittle = 0;
constexpr Swab_Mode kBig = 1;

// ---- Fields of a record ----------------------------------------------------

int16_t Field_I16(const Fonar_Record& r, int offset, Swab_Mode mode) {
  // A field that would run past the record reads as zero, so a short record yields zeros instead
  // of bytes from the next record.
  return r.Has(offset, 2) ? Swab_Get_Short(mode, r.bytes + offset) : 0;
}
uint16_t Field_U16(const Fonar_Record& r, int offset, Swab_Mode mode) {
  return r.Has(offset, 2) ? Swab_Get_UShort(mode, r.bytes + offset) : 0;
}
int32_t Field_I32(const Fonar_Record& r, int offset, Swab_Mode mode) {
  return r.Has(offset, 4) ? Swab_Get_Int(mode, r.bytes + offset) : 0;
}
float Field_F32(const Fonar_Record& r, int offset, Swab_Mode mode) {
  return r.Has(offset, 4) ? Swab_Get_Float(mode, r.bytes + offset) : 0.0f;
}

// The characters of a fixed-width field up to its first zero byte; "" when
// the field lies beyond the record.
std::string Field_Raw(const Fonar_Record& r, int offset, int width) {
  if (!r.Has(offset, width)) return std::string();
  const char* p = reinterpret_cast<const char*>(r.bytes + offset);
  // strnlen stops at the width, so a field that fills its width with no zero byte is taken whole.
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

// A fixed-width vendor text without its leading and trailing blanks.
std::string Field_Text(const Fonar_Record& r, int offset, int width) {
  std::string s = Field_Raw(r, offset, width);
  // An empty or all-blank field gives ""; "  0.9 " gives "0.9".
  const size_t end = s.find_last_not_of(' ');
  if (end == std::string::npos) return std::string();
  s.resize(end + 1);
  return s.substr(s.find_first_not_of(' '));
}

// A text that ends at its zero byte, the record's end, or the working size.
std::string Field_Open_Text(const Fonar_Record& r, int offset) {
  if (offset >= r.length) return std::string();
  // The width is the smaller of 79 and the bytes left in the record; an offset at or past the end
  // gives "".
  return Field_Raw(r, offset, std::min(kWorkText, r.length - offset));
}

// The protocol: cut before its first "TE", trimmed.
std::string Protocol_Text(const Fonar_Record& r, int offset) {
  std::string s = Field_Open_Text(r, offset);
  // "SE 500 TE 20" becomes "SE 500" after the cut and trim.
  const size_t te = s.find("TE");
  if (te != std::string::npos) s.resize(te);
  // Str_Trim works in place; the resize makes the length follow the zero byte it leaves.
  Str_Trim(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// ---- Dump lines (written at the dump kind) ---------------------------------

template <class... Values>
void Dump(HWND owner, const char* label, const char* fmt, Values... values) {
  // Nothing is formatted when the dump kind is zero; the formatted value is cut at 511 characters.
  if (!Dump_Kind) return;
  char value[512];
  snprintf(value, sizeof value, fmt, values...);
  Error_Fct(owner, Dump_Kind, MK_BLACK "%s " MK_BLUE "%s" MK_BLACK, label, value);
}

// A line of its own (banners and markers of the walk).
template <class... Values>
void Dump_Line(HWND owner, const char* fmt, Values... values) {
  if (Dump_Kind) Error_Fct(owner, Dump_Kind, fmt, values...);
}

// A label written with the field's offset in brackets.
void Dump_At(HWND owner, const char* label, int offset, const std::string& value) {
  if (!Dump_Kind) return;
  Error_Fct(owner, Dump_Kind, MK_BLACK "%s [%04X] " MK_BLUE "%s" MK_BLACK, label, offset, value.c_str());
}

// ---- Writing into the records ----------------------------------------------

Image_Header* Current(Image_Header_List list, const Fonar_Walk* walk) {
  // A negative series index means no image or pilot record has been met yet, so the first record
  // stands for the study.
  return list[walk->series < 0 ? 0 : walk->series];
}

// Each record of the list in turn; false as soon as one fails.
template <class F>
bool Each(Image_Header_List list, F f) {
  // The list ends with a null pointer.
  for (size_t i = 0; list[i]; ++i)
    if (!f(list[i])) return false;
  return true;
}

// A text field of every record, filled where empty.
template <class Slot>
bool Fill_All(HWND owner, Image_Header_List list, Slot slot, const std::string& text, const char* var) {
  return Each(list, [&](Image_Header* ima) {
    return Record_Text_Fill(owner, slot(ima), text.c_str(), var, __LINE__, kSource);
  });
}

// A text field dumped, then filled into every record where empty.
template <class Slot>
bool Text_To_All(HWND owner, const Fonar_Record& rec, Image_Header_List list, const char* label, int offset, int width,
                 Slot slot, const char* var) {
  const std::string text = Field_Text(rec, offset, width);
  Dump(owner, label, "%s", text.c_str());
  return Fill_All(owner, list, slot, text, var);
}

bool Fill_Name(Image_Header_List list, Person_Name Image_Group_3::*slot, const std::string& text) {
  return Each(list, [&](Image_Header* ima) {
    Person_Name* name = &(ima->g3.*slot);
    // A name that already has parts is kept, so the first non-empty field met wins; an empty field
    // changes nothing.
    if (name->nb_part || text.empty()) return true;
    return Make_Vald_Name_From_Fmt(name, "%40.40s", text.c_str(), NAME_ORDER_DEFAULT) != 0;
  });
}

void Set_Series_Date(Image_Header_List list, const std::string& text, const char* tmplt) {
  Each(list, [&](Image_Header* ima) {
    // Only records whose study date is still undefined get a series date; the others keep theirs
    // as it is.
    if (ima->g1.study_date.state == DT_UNDEFINED && !text.empty())
      Vald_Date_Set_Str(&ima->g1.series_date, text.c_str(), tmplt);
    return true;
  });
}

void Set_Series_Time(Image_Header_List list, const std::string& raw) {
  char text[kWorkText + 1];
  // Copied into a 79-character buffer because Fonar_Time_Text changes its text in place.
  snprintf(text, sizeof text, "%s", raw.c_str());
  Fonar_Time_Text(text);
  Each(list, [&](Image_Header* ima) {
    if (ima->g1.study_time.state == DT_UNDEFINED && text[0]) Vald_Time_Set_Str(&ima->g1.series_time, text, "hh:mm:ss");
    return true;
  });
}

// ---- Series grouping
// ----------------------------------------------------------

// A new series record at the end of the list: a copy of the first record,
// without the origins of the first series.
Image_Header* Add_Series_Record(HWND owner, Image_Header_List* list) {
  size_t n = 0;
  while ((*list)[n]) ++n;
  // Grows the null-terminated list by one slot. The realloc can move the list, so every later read
  // must go through *list, as the walk and Fonar_Read_Header do.
  auto grown = static_cast<Image_Header_List>(realloc(*list, (n + 2) * sizeof(Image_Header*)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "(*ima_list)", static_cast<int64_t>(n + 2),
                         static_cast<int64_t>(sizeof(Image_Header*)));
    return nullptr;
  }
  *list = grown;
  // Both slots are zeroed first, so the list stays terminated even when the calloc fails.
  grown[n] = grown[n + 1] = nullptr;
  auto* record = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  if (!record) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "(*ima_list)[k]", 1,
                         static_cast<int64_t>(sizeof(Image_Header)));
    return nullptr;
  }
  grown[n] = record;
  if (!Vald_Image_Copy_Header(owner, record, grown[0])) return nullptr;
  // The copy brings the first series' slice origins along; dropping them lets Fonar_Add_Image grow
  // the array again from slot 0 for the new series.
  free(record->g1.org_vect);
  record->g1.org_vect = nullptr;
  record->g1.nb_org_vect = 0;
  return record;
}

// ima_offset is a 32-bit field; larger offsets are clamped to INT32_MAX.
int32_t Offset_Field(int64_t offset) { return offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(offset); }

struct Label_Row {
  const char* code;
  int sign_1;  // signs of the two components the label sets
  int sign_2;
  bool big_first;  // M in the first of them, m in the second
};

// Top-edge labels give (0, a, b), left-edge labels (a, b, 0); a and b are
// M and m in the order the row says, with the row's signs.
constexpr Label_Row kTopPairs[] = {
    {"AS", 1, -1, true},  {"AI", 1, 1, true},    {"PS", -1, -1, true}, {"PI", -1, 1, true},
    {"SA", 1, -1, false}, {"SP", -1, -1, false}, {"IA", 1, 1, false},  {"IP", -1, 1, false},
};
constexpr Label_Row kLeftPairs[] = {
    {"RA", 1, 1, true},  {"RP", 1, -1, true},  {"LA", -1, 1, true},  {"LP", -1, -1, true},
    {"AR", 1, 1, false}, {"AL", -1, 1, false}, {"PR", 1, -1, false}, {"PL", -1, -1, false},
};

// One label into (first, second) components; false when not known.
bool Label_Pair(const char* label, const Label_Row (&rows)[8], float big, float small, float* first, float* second) {
  // At 30 degrees, big is 0.866 and small is 0.5. Top "AS" (1, -1, true) gives a = 0.866 and b =
  // -0.5, so orient_v = (0, 0.866, -0.5); "SA" gives (0, 0.5, -0.866).
  for (const Label_Row& row : rows) {
    // Comparing two characters means a one-letter label never matches a row; it falls through to
    // the single-letter cases of the caller.
    if (strncmp(label, row.code, 2) != 0) continue;
    *first = static_cast<float>(row.sign_1) * (row.big_first ? big : small);
    *second = static_cast<float>(row.sign_2) * (row.big_first ? small : big);
    return true;
  }
  return false;
}

bool Top_Vector(const char* label, float big, float small, Vect* v) {
  float a = 0, b = 0;
  if (Label_Pair(label, kTopPairs, big, small, &a, &b)) {
    Vect_Make(*v, 0, a, b, 0);
    return true;
  }
  // A single letter gives a unit vector on one axis, with no angle applied; a two-letter label the
  // table lacks is read by its first letter here.
  switch (label[0]) {
    case 'A': Vect_Make(*v, 0, 1, 0, 0); return true;
    case 'P': Vect_Make(*v, 0, -1, 0, 0); return true;
    case 'S': Vect_Make(*v, 0, 0, -1, 0); return true;
    case 'I': Vect_Make(*v, 0, 0, 1, 0); return true;
    default: return false;
  }
}

bool Left_Vector(const char* label, float big, float small, Vect* v) {
  float a = 0, b = 0;
  if (Label_Pair(label, kLeftPairs, big, small, &a, &b)) {
    Vect_Make(*v, a, b, 0, 0);
    return true;
  }
  switch (label[0]) {
    case 'R': Vect_Make(*v, 1, 0, 0, 0); return true;
    case 'L': Vect_Make(*v, -1, 0, 0, 0); return true;
    case 'A': Vect_Make(*v, 0, 1, 0, 0); return true;
    case 'P': Vect_Make(*v, 0, -1, 0, 0); return true;
    default: return false;
  }
}

// The first number of a text as the name rule reads it.
uint32_t Name_Number(const std::string& text) { return static_cast<uint32_t>(strtol(text.c_str(), nullptr, 10)); }

// Study and series numbers from the file name.
void Numbers_From_Name(Image_Header* ima) {
  const std::string name = ima->name ? ima->name : "";
  std::string first, second;
  // "12345.007" gives study 12345 and series 7. Without a dot, "12345_00007" takes characters 0–4
  // and 6–10, giving 12345 and 7. Text that does not start with digits reads as 0.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    first = name.substr(0, dot);
    second = name.substr(dot + 1);
  } else {
    first = name.substr(0, 5);
    if (name.size() > 6) second = name.substr(6, 5);
  }
  if (first.size() > 39) first.resize(39);
  if (second.size() > 39) second.resize(39);
  if (!first.empty()) ima->g1.study_num = Name_Number(first);
  if (!second.empty()) ima->g1.series_num = Name_Number(second);
  // A series number of 0 or 1 becomes 1; Fonar_Add_Image adds 100 to it for each later series.
  if (ima->g1.series_num <= 1) ima->g1.series_num = 1;
}

struct Tag_Row {
  const char* tag;
  Fonar_Handler handler;
  int kind;  // 0 other, 1 image, 2 pilot
};

// IND00 and IND01 share one handler; the kind tells the walk how to use each handler's result.
constexpr Tag_Row kTags[] = {
    {"!IND00", Fonar_Read_IND, 0},   {"!IND01", Fonar_Read_IND, 0},   {"!PAT00", Fonar_Read_PAT00, 0},
    {"!PAT03", Fonar_Read_PAT03, 0}, {"!SCN02", Fonar_Read_SCN02, 0}, {"!SCN03", Fonar_Read_SCN03, 0},
    {"!SCT02", Fonar_Read_SCT02, 2}, {"!SCT03", Fonar_Read_SCT03, 2}, {"!IMG02", Fonar_Read_IMG02, 1},
    {"!IMG03", Fonar_Read_IMG03, 1},
};

// Frees the whole list and returns null, which Fonar_Read_Header passes back as its failure.
Image_Header_List Fail(HWND owner, Image_Header_List list) {
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

}  // namespace

// Only 8-character texts ending in "AM" or "PM" change: "01:30 PM" becomes "13:30", "12:15 AM"
// becomes "00:15", and "12:15 PM" becomes "12:15". The text is cut after the minutes; any other
// text is left as it is.
void Fonar_Time_Text(char* text) {
  const size_t n = strlen(text);
  if (n != 8 || (strcmp(text + 6, "PM") != 0 && strcmp(text + 6, "AM") != 0)) return;
  int hour = atoi(text);
  const bool pm = text[6] == 'P';
  if (hour == 12) hour = 0;
  if (pm) hour += 12;
  char two[8];
  snprintf(two, sizeof two, "%02d", hour % 100);
  text[0] = two[0];
  text[1] = two[1];
  text[5] = '\0';
}

int Fonar_Orientation(HWND owner, const Fonar_Record& rec, Image_Header* series, Swab_Mode mode) {
  // Each angle is reduced modulo 90 to 0–89, and the larger is kept: 120 and -10 give 30 and 10,
  // so 30.
  auto reduced = [](int16_t v) { return std::abs(v % 90); };
  const int a = std::max(reduced(Field_I16(rec, 46, mode)), reduced(Field_I16(rec, 48, mode)));
  const float rad = static_cast<float>(a) * 0.017453292f;
  const float s = std::sin(rad), c = std::cos(rad);
  // big and small are the larger and smaller of sine and cosine, so they trade places past 45
  // degrees; at 0 degrees they are 1 and 0.
  const float big = std::max(s, c), small = std::min(s, c);
  Error_Fct(owner, KIND_TRACE1, "angle: %d, -> %.4f %.4f", a, static_cast<double>(big), static_cast<double>(small));
  const std::string top = Field_Raw(rec, 76, 2), left = Field_Raw(rec, 80, 2);
  // The top label sets the column direction and the left label the row direction. When the left
  // label fails, orient_v is already written and no flag is set.
  if (!Top_Vector(top.c_str(), big, small, &series->g1.orient_v)) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Unrecognized orientation (%s)", top.c_str());
    return 0;
  }
  if (!Left_Vector(left.c_str(), big, small, &series->g1.orient_h)) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Unrecognized orientation (%s)", left.c_str());
    return 0;
  }
  series->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  return 1;
}

int64_t Fonar_Add_Image(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk, int image_flag,
                        Swab_Mode mode) {
  const int s = walk->series;
  // n counts the slices already in the current series, which is also the slot this record's origin
  // takes.
  int n = walk->counts[static_cast<size_t>(s < 0 ? 0 : s)];
  if (image_flag)
    Dump_Line(owner, "------------ image: %d -------------", Field_I16(rec, 14, mode));
  else
    Dump_Line(owner, "------------ pilot: ---------------");
  Dump_Line(owner, "ser:%d ima:%d", s, n);
  Dump(owner, "Link to Images:", "prev:%d next:%d", Field_I32(rec, 6, kBig), Field_I32(rec, 10, kBig));
  Dump(owner, "Image Number:", "%d", Field_I16(rec, 14, mode));
  const int16_t angle_1 = Field_I16(rec, 46, mode), angle_2 = Field_I16(rec, 48, mode);
  Dump(owner, "Angles:", "%d %d", angle_1, angle_2);

  // Any change in either raw angle starts a new series, even one that reduces to the same
  // orientation; the first image or pilot always starts one.
  if (!walk->angles_set || angle_1 != walk->angle_1 || angle_2 != walk->angle_2) {
    Dump_Line(owner, "---- New series! (#%d) ----", s + 1);
    walk->angles_set = true;
    walk->angle_1 = angle_1;
    walk->angle_2 = angle_2;
    // The first series reuses the first record; later series are appended copies of it.
    Image_Header* record = s < 0 ? (*list)[0] : Add_Series_Record(owner, list);
    if (!record) return 0;
    walk->series = s + 1;
    if (walk->counts.size() < static_cast<size_t>(s + 2)) walk->counts.resize(static_cast<size_t>(s + 2), 0);
    walk->counts[static_cast<size_t>(s + 1)] = 0;
    n = 0;
    // With the name's series number 3, the first series (s = -1) keeps 3, the second gets 103 and
    // the third 203.
    record->g1.series_num = static_cast<uint32_t>(100 * (s + 1)) + (*list)[0]->g1.series_num;
    // A series' pixels start where the walk's running offset stands when its first slice is met.
    record->ima_offset = Offset_Field(walk->data_offset);
  }
  // Read through *list because the append may have moved the list.
  Image_Header* ima = (*list)[walk->series];

  Vect origin;
  // The second coordinate is negated as it is read.
  Vect_Make(origin, Field_F32(rec, 26, mode), -Field_F32(rec, 30, mode), Field_F32(rec, 34, mode), 0);
  Dump(owner, "Pos:", "%.2f %.2f %.2f", static_cast<double>(origin.x), static_cast<double>(origin.y),
       static_cast<double>(origin.z));
  // Pilots keep their origin in the slot of their own image too, so that
  // every image of the series has one.
  void* vect = ima->g1.org_vect;
  if (!Image_Resize_Array(owner, &vect, ima->g1.nb_org_vect, static_cast<size_t>(n + 1), sizeof(Vect), kSource,
                          "ima->g1.org_vect"))
    return 0;
  ima->g1.org_vect = static_cast<Vect*>(vect);
  ima->g1.nb_org_vect = static_cast<uint32_t>(n + 1);
  ima->g1.org_vect[n].x = origin.x;
  ima->g1.org_vect[n].y = origin.y;
  ima->g1.org_vect[n].z = origin.z;
  // Only pilots set the record's single origin; for images it keeps its earlier value.
  if (!image_flag) {
    ima->g1.org.x = origin.x;
    ima->g1.org.y = origin.y;
    ima->g1.org.z = origin.z;
  }
  Dump(owner, "Labels:", "Top: %s Left: %s", Field_Raw(rec, 76, 2).c_str(), Field_Raw(rec, 80, 2).c_str());
  walk->counts[static_cast<size_t>(walk->series)] = n + 1;
  ima->z = static_cast<uint16_t>(n + 1);

  // The matrix, field of view, thickness, spacing, TE, TR and orientation come from the series'
  // first slice; later slices do not change them.
  const uint16_t columns = Field_U16(rec, 50, mode), rows = Field_U16(rec, 52, mode);
  if (n == 0) {
    const float fov = Field_F32(rec, 22, mode);
    ima->x = columns;
    ima->y = rows;
    // The field of view times ten: 25 gives 250.
    ima->g1.dim.x = ima->g1.dim.y = fov * 10.0f;
    ima->g1.size.z = Field_F32(rec, 38, mode);
    ima->g1.spacing.z = Field_F32(rec, 42, mode);
    ima->g4.mr.te = static_cast<float>(Field_I16(rec, 54, mode));
    ima->g4.mr.tr = static_cast<float>(Field_I16(rec, 56, mode));
    Dump(owner, "Resolution:", "%d x %d", columns, rows);
    Dump(owner, "Pix Dim (1/x)", "%08X %g", static_cast<uint32_t>(Field_I32(rec, 18, mode)),
         static_cast<double>(Field_F32(rec, 18, mode)));
    Dump(owner, "FoV: (in cm)", "%g", static_cast<double>(fov));
    Dump(owner, "Slice Thickness:", "%g", static_cast<double>(ima->g1.size.z));
    Dump(owner, "Slice Spacing:", "%g", static_cast<double>(ima->g1.spacing.z));
    Dump(owner, "Angles:", "%d %d", angle_1, angle_2);
    Dump(owner, "TE:", "%g", static_cast<double>(ima->g4.mr.te));
    Dump(owner, "TR:", "%g", static_cast<double>(ima->g4.mr.tr));
    Dump(owner, "Labels:", "Top: %s Left: %s", Field_Raw(rec, 76, 2).c_str(), Field_Raw(rec, 80, 2).c_str());
    for (int at : {84, 88})
      Dump(owner, "?:", "%08X %g", static_cast<uint32_t>(Field_I32(rec, at, mode)),
           static_cast<double>(Field_F32(rec, at, mode)));
    for (int at : {92, 96})
      Dump(owner, "?:", "%08X %d %d", static_cast<uint32_t>(Field_I32(rec, at, mode)), Field_I16(rec, at, mode),
           Field_I16(rec, at + 2, mode));
    // An unknown label warns and leaves the orientation flags unset; the slice is added either
    // way.
    Fonar_Orientation(owner, rec, ima, mode);
  }
  // The slice's pixel bytes at two bytes per pixel: 256 × 256 gives 131072. The walk adds this to
  // its running offset for images and uses it to shift offsets for pilots.
  return 2 * static_cast<int64_t>(columns) * rows;
}

int64_t Fonar_Read_IMG02(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk) {
  return Fonar_Add_Image(owner, rec, list, walk, 1, kBig);
}
int64_t Fonar_Read_IMG03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk) {
  return Fonar_Add_Image(owner, rec, list, walk, 1, kLittle);
}
int64_t Fonar_Read_SCT03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk) {
  const int64_t size = Fonar_Add_Image(owner, rec, list, walk, 0, kLittle);
  // Read after the add, so the scout flag lands on the series the pilot joined or began.
  Current(*list, walk)->scan_type |= SCAN_SCOUT;
  return size;
}

int64_t Fonar_Read_SCT02(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk) {
  const int64_t size = Fonar_Add_Image(owner, rec, list, walk, 0, kBig);
  Image_Header* ima = Current(*list, walk);
  ima->scan_type |= SCAN_SCOUT;
  // Only the first of the four texts shows its offset.
  Dump_At(owner, "String  :", 116, Field_Raw(rec, 116, 4));
  for (const auto& [at, width] : {std::pair{130, 14}, {154, 20}, {174, 30}})
    Dump(owner, "String  :", "%s", Field_Raw(rec, at, width).c_str());
  // The pulse sequence and coil replace earlier values; the protocol goes through the fill helper.
  const std::string pulse = Field_Text(rec, 155, 16);
  Dump(owner, "Pulse sequence:", "%s", pulse.c_str());
  if (!Record_Text_Replace(owner, &ima->g4.mr.pulse_seq, pulse.c_str(), "ima->g4.mr.pulse_seq", __LINE__, kSource))
    return 0;
  const std::string protocol = Protocol_Text(rec, 204);
  Dump_At(owner, "Protocol:", 204, Field_Open_Text(rec, 204).substr(0, 40));
  if (!Record_Text_Fill(owner, &ima->g4.mr.sequence_variant, protocol.c_str(), "ima->g4.mr.sequence_variant", __LINE__,
                        kSource))
    return 0;
  Dump_At(owner, "Smoothing :", 310, Field_Raw(rec, 310, 22));
  const std::string coil = Field_Text(rec, 332, 20);
  Dump_At(owner, "Receiving Coil :", 332, coil);
  if (!Record_Text_Replace(owner, &ima->g4.mr.receiving_coil, coil.c_str(), "ima->g4.mr.receiving_coil", __LINE__,
                           kSource))
    return 0;
  return size;
}

// The software version goes to the first record only. Past offset 50, 20-byte directory entries
// are dumped while each starts with '!'. The walk ignores the 0 returned.
int64_t Fonar_Read_IND(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk*) {
  const std::string version = Field_Text(rec, 16, 5);
  Dump(owner, "Software Version:", "%s", version.c_str());
  if (!Record_Text_Fill(owner, &(*list)[0]->g4.software_version, version.c_str(), "ima->g4.software_version", __LINE__,
                        kSource))
    return 0;
  if (rec.length > 50) {
    Dump(owner, "Available headers are:", "%s", "");
    for (int at = 50; at < rec.length && rec.bytes[at] == '!'; at += 20)
      Dump(owner, " -->", "%s:  nb:%d  first:%04X last:%04X size:%04X", Field_Raw(rec, at, 6).c_str(),
           Field_I16(rec, at + 6, kBig), static_cast<uint16_t>(Field_I16(rec, at + 10, kBig)),
           static_cast<uint16_t>(Field_I16(rec, at + 14, kBig)), static_cast<uint16_t>(Field_I16(rec, at + 16, kBig)));
  }
  return 0;
}

namespace {

// The fields of a patient record at their version's offsets.
struct Patient_Layout {
  int name, id, birth, sex, comment, physician, radiologist, hospital,
      model;  // -1: absent
  const char* birth_template;
};

// Text and name fields go to every record through the fill helpers, while sex is written on every
// record.
int Read_Patient(HWND owner, const Fonar_Record& rec, Image_Header_List list, const Patient_Layout& l) {
  const std::string name = Field_Raw(rec, l.name, 40);
  Dump(owner, "Patient name:", "%s", name.c_str());
  if (!Fill_Name(list, &Image_Group_3::patient_name, name)) return 0;
  if (!Text_To_All(
          owner, rec, list, "Patient ID:", l.id, 20, [](Image_Header* i) { return &i->g3.patient_ID; },
          "ima_list[i]->g3.patient_ID"))
    return 0;
  const std::string birth = Field_Raw(rec, l.birth, 12);
  Dump(owner, "Patient DoB:", "%s", birth.c_str());
  Each(list, [&](Image_Header* ima) {
    if (ima->g3.birth_date.state == DT_UNDEFINED && !birth.empty())
      Vald_Date_Set_Str(&ima->g3.birth_date, birth.c_str(), l.birth_template);
    return true;
  });
  if (rec.Has(l.sex, 1)) {
    const char sex = static_cast<char>(rec.bytes[l.sex]);
    Dump(owner, "Patient sex:", "%c", sex);
    Each(list, [&](Image_Header* ima) { return ima->g3.patient_sex = sex, true; });
  }
  auto comment = [&] {
    return Text_To_All(
        owner, rec, list, "Study comment:", l.comment, 30, [](Image_Header* i) { return &i->g1.study_comment; },
        "ima_list[i]->g1.study_comment");
  };
  // The comment is read before or after the physician, as its offset lies, so the dump follows the
  // record's order: before for PAT00 (88 < 118), after for PAT03 (484 > 263).
  if (l.comment < l.physician && !comment()) return 0;
  const std::string physician = Field_Raw(rec, l.physician, 40);
  Dump(owner, "Referring Physician:", "%s", physician.c_str());
  if (!Fill_Name(list, &Image_Group_3::physician_name, physician)) return 0;
  // The PAT03 layout has no radiologist field (-1).
  if (l.radiologist >= 0) {
    const std::string radiologist = Field_Raw(rec, l.radiologist, 40);
    Dump(owner, "Examining Physician:", "%s", radiologist.c_str());
    if (!Fill_Name(list, &Image_Group_3::radiologist_name, radiologist)) return 0;
  }
  if (!Text_To_All(
          owner, rec, list, "Hospital:", l.hospital, 40, [](Image_Header* i) { return &i->g3.hospital_name; },
          "ima_list[i]->g3.hospital_name"))
    return 0;
  if (!Text_To_All(
          owner, rec, list, "Scanner Model:", l.model, 16, [](Image_Header* i) { return &i->g4.model; },
          "ima_list[i]->g4.model"))
    return 0;
  if (l.comment > l.physician && !comment()) return 0;
  return 1;
}

// The fields of a scan record at their version's offsets.
struct Scan_Layout {
  int date, time, duration, pulse, protocol, comment, coil;
  const char* date_template;
  bool protocol_stored;
};

int Read_Scan(HWND owner, const Fonar_Record& rec, Image_Header_List list, Fonar_Walk* walk, const Scan_Layout& l) {
  const std::string date = Field_Raw(rec, l.date, 12);
  Dump(owner, "Series Date:", "%s", date.c_str());
  Set_Series_Date(list, date, l.date_template);
  const std::string time = Field_Open_Text(rec, l.time);
  Dump(owner, "Series Time:", "%.10s", time.c_str());
  Set_Series_Time(list, time);
  Dump(owner, "Series Duration:", "%s", Field_Raw(rec, l.duration, 6).c_str());
  if (!Text_To_All(
          owner, rec, list, "Pulse sequence:", l.pulse, 16, [](Image_Header* i) { return &i->g4.mr.pulse_seq; },
          "ima_list[i]->g4.mr.pulse_seq"))
    return 0;
  Dump(owner, "Protocol:", "%s", Field_Open_Text(rec, l.protocol).substr(0, 40).c_str());
  // The protocol belongs to the series being read, once one has begun.
  if (l.protocol_stored && walk->series >= 1) {
    // This holds from the second series on (index 1 and up), so the first series' record gets no
    // protocol from a scan record.
    const std::string protocol = Protocol_Text(rec, l.protocol);
    if (!Record_Text_Fill(owner, &Current(list, walk)->g4.mr.sequence_variant, protocol.c_str(),
                          "ima_list[1]->g4.mr.sequence_variant", __LINE__, kSource))
      return 0;
  }
  if (!Text_To_All(
          owner, rec, list, "Series comment:", l.comment, 28, [](Image_Header* i) { return &i->g1.series_comment; },
          "ima_list[i]->g1.series_comment"))
    return 0;
  const std::string coil = Field_Text(rec, l.coil, 20);
  // Only the SCN02 layout dumps the coil with its offset.
  if (l.protocol_stored)
    Dump_At(owner, "Receiving Coil :", l.coil, coil);
  else
    Dump(owner, "Receiving Coil :", "%s", coil.c_str());
  if (!Fill_All(
          owner, list, [](Image_Header* i) { return &i->g4.mr.receiving_coil; }, coil,
          "ima_list[i]->g4.mr.receiving_coil"))
    return 0;
  return 1;
}

}  // namespace

int64_t Fonar_Read_PAT00(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk*) {
  // Offsets in order: name, ID, birth date, sex, comment, referring physician, radiologist,
  // hospital, model.
  return Read_Patient(owner, rec, *list, {14, 54, 74, 86, 88, 118, 148, 178, 218, "dd-ccc-yy"});
}
int64_t Fonar_Read_PAT03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk*) {
  return Read_Patient(owner, rec, *list, {14, 84, 149, 161, 484, 263, -1, 178, 373, "dd-ccc-yyyy"});
}
int64_t Fonar_Read_SCN02(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk) {
  // Offsets in order: date, time, duration, pulse sequence, protocol, comment, coil; only SCN02
  // stores the protocol.
  return Read_Scan(owner, rec, *list, walk, {24, 34, 44, 54, 104, 194, 256, "dd-ccc-yy", true});
}
int64_t Fonar_Read_SCN03(HWND owner, const Fonar_Record& rec, Image_Header_List* list, Fonar_Walk* walk) {
  return Read_Scan(owner, rec, *list, walk, {26, 38, 48, 58, 108, 198, 260, "ccc-dd-yyyy", false});
}

// Bytes 00 5A followed by "!PAT00" make a 90-byte record; its handler sees the 88 bytes from the
// tag on, and the walk then moves 90 bytes ahead.
int Fonar_Read_Header_2(HWND owner, const uint8_t* buffer, int64_t size, Image_Header_List* list, Fonar_Walk* walk) {
  int64_t pos = 0;
  while (pos < size) {
    const int64_t left = size - pos;
    const int length = left >= 2 ? Swab_Get_Short(kBig, buffer + pos) : 0;
    // A record holds at least its length and its tag, and ends inside the file.
    if (length < 8 || length > left) {
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Invalid record length %d at offset %lld", length,
                static_cast<long long>(pos));
      // A bad length ends the walk; the records read so far are kept, and 1 is still returned.
      break;
    }
    const Fonar_Record rec{buffer + pos + 2, length - 2};
    const char* tag = reinterpret_cast<const char*>(rec.bytes);
    const Tag_Row* row = nullptr;
    for (const Tag_Row& r : kTags)
      if (memcmp(tag, r.tag, 6) == 0) row = &r;
    if (!row) {
      Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Unrecognized code: %s",
                Field_Raw(rec, 0, std::min(7, rec.length)).c_str());
      Error_Fct(owner, Warning_Kind, "\t\tPlease contact Brantholme");
    } else {
      const int64_t result = row->handler(owner, rec, list, walk);
      // Only image and pilot results are used; the results of the other handlers are dropped.
      if (row->kind == 1) {
        walk->data_offset += result;
      } else if (row->kind == 2) {
        // The pilot's pixels lie at the start of the pixel file, ahead of the
        // series read before it.
        const int c = walk->series;
        // Say series 0 holds ten 256 × 256 slices (offset 1310720) and a pilot then begins series
        // 1, returning 131072. The offset becomes 131072, series 1 starts at 0, and series 0 moves
        // to 131072.
        walk->data_offset = result;
        // Read through *list because the handler may have grown the list.
        if (c >= 0) (*list)[c]->ima_offset = 0;
        for (int k = 0; k < c; ++k) (*list)[k]->ima_offset = Offset_Field((*list)[k]->ima_offset + result);
      }
    }
    pos += length;
  }
  return 1;
}

// Returns the list, possibly moved and grown, or null after freeing it on any failure.
Image_Header_List Fonar_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Fonar_Read_Header()");
  Image_Header* ima = list[0];
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 1;
  ima->modality = MODALITY_MR;
  ima->scan_type = SCAN_AXIAL;
  ima->ima_offset = 0;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Fonar", "ima->g4.manufacturer", __LINE__, kSource))
    return Fail(owner, list);
  ima->g2.pix_size = 16;
  ima->g2.pix_sign = 0;
  // Defaults used until an image record gives the matrix.
  ima->x = ima->y = 256;
  if (ima->input_trace && Input_Trace_Path[0]) ima->input_trace = freopen(Input_Trace_Path, "w", ima->input_trace);

  // Only a named file opened directly can be read; other inputs get the multi-part warning once.
  if (!ima->name || !ima->name[0] || ima->input_type != INPUT_FILE) {
    Reader_Multipart_Warning(owner, &Fonar_Multipart_Done);
    return Fail(owner, list);
  }
  Numbers_From_Name(ima);
  Dump_Line(owner, MK_BOLD "----- ----- Fonar \".SI\" Header ----- -----");

  uint8_t* buffer = nullptr;
  const int64_t size = ima->file_size;
  {
    // The scope ends the reader before the walk; the buffer it returned stays owned here and is
    // freed with free.
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__)) return Fail(owner, list);
    buffer = in.Read_New(size, "buf", __LINE__, 1);
    if (!buffer) return Fail(owner, list);
  }
  Fonar_Walk walk;
  Fonar_Read_Header_2(owner, buffer, size, &list, &walk);
  free(buffer);
  // The walk may have reallocated the list.
  ima = list[0];
  if (ima->input_trace) fprintf(ima->input_trace, "%s\n", ima->input);

  const std::string pixels = std::string(ima->path ? ima->path : "") + ima->name;
  struct stat st;
  if (!File_Exists(pixels.c_str()) || stat(pixels.c_str(), &st) != 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " missing associated pixel data files \"%s\"", pixels.c_str());
    Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "All files must be in the same directory");
    return Fail(owner, list);
  }
  // The pixel file's size, clamped to 32 bits, replaces the header file's size.
  ima->file_size = st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  Dump_Line(owner, "Fonar: Matching Image is in " MK_BLUE "%s", pixels.c_str());
  // Every series record names the same pixel file; their ima_offset values tell them apart.
  for (size_t i = 0; list[i]; ++i)
    if (!Record_Text_Replace(owner, &list[i]->file_data, pixels.c_str(), "ima_list[i]->file_data", __LINE__, kSource))
      return Fail(owner, list);
  if (ima->input_trace) fprintf(ima->input_trace, "%s\n", pixels.c_str());
  return list;
}
