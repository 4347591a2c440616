// PET station text export files. The whole file is read into one buffer and
// parsed in place: a preamble of eight lines, a dictionary of group
// definitions up to the first empty line, then data lines. The patient,
// exam, scan and imageset groups fill the first record; frames and images
// are collected, images placed into their frame by slice number, and each
// placed image gets its own record, a copy of the first one with the image's
// geometry, pixel description and the offset of its blob.
#include "convert/readers/ge_pet/gems_pet.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "dicom/dicom_add.h"
#include "dicom/dicom_attribute.h"
#include "dicom/dicom_cleanup.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Ge_GEMS_PET";
// Lines skipped at the start of the file before the dictionary begins.
constexpr int kPreambleLines = 8;

// Leading blanks and a sign, then digits up to the first other character;
// 0 without digits. Saturates at the 32-bit range.
int32_t Decimal(const char* s) {
  if (!s) return 0;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// The longest leading decimal number (sign, fraction, exponent), 0 without.
float Real(const char* s) {
  // Parsing follows strtod, so leading white space, hexadecimal forms and "inf" or "nan" are
  // accepted as well.
  if (!s) return 0.0f;
  const double d = strtod(s, nullptr);
  return static_cast<float>(d);
}

// A float truncated toward zero into the 32-bit range (NaN gives 0).
int32_t Truncate(float f) {
  // Bounds are checked before the cast because converting an out-of-range float to an integer is
  // undefined. 2147483647.0f rounds to 2^31, so every value at or above it gives INT32_MAX.
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

bool Is_Empty(const char* v) { return !v || !*v; }

bool Key_Is(const char* key, const char* name) { return key && strcmp(key, name) == 0; }

// An owned copy into an empty field; a value that is empty changes nothing.
bool Set_Text(char** field, const char* value, const char* var) {
  // The first non-empty value wins: a field that already holds text keeps it. False is returned
  // only when the copy cannot be allocated, reported against Error_Window.
  if (Is_Empty(value) || *field) return true;
  *field = strdup(value);
  if (!*field) {
    Report_Strdup_Failure(Error_Window, __LINE__, kSource, var);
    return false;
  }
  return true;
}

void Set_Name(Person_Name* name, const char* value) {
  // An empty value leaves the name as it was.
  if (!Is_Empty(value)) Make_Vald_Name_From_Str(name, value, 0);
}

// An id into its fixed room: longer values keep their first 255 characters.
void Set_Id(char (&field)[kGemsPetIdRoom], const char* value) {
  // snprintf always terminates the field, and a null value gives an empty id.
  snprintf(field, sizeof field, "%s", value ? value : "");
}

// Adds the value as a UI attribute of group 0x0020 with the given element, using a freshly reset
// sequence root each time. Nothing is added when Image_Attributes_Own fails.
void Add_UID(Image_Header* ima, uint16_t element, const char* value) {
  if (!Image_Attributes_Own(Error_Window, ima)) return;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(Error_Window, &root);
  DICOM_Attribute_Add(Error_Window, &root, &ima->attribute_list, 0x0020, element, VR_UI, 1, value);
}

// Only the date and time texts of a slot are owned; its other fields are plain values.
void Release_Slot(GE_GEMS_PET_Image* slot) {
  Vald_Date_Free(&slot->date);
  Vald_Time_Free(&slot->time);
}

// Everything of one read that is not a record of the list.
struct Group_Def {
  // The definition's tokens as owned strings: the group name first, then the key of each column of
  // that group's data lines.
  std::vector<std::string> text;
  std::vector<char*> keys;  // into `text`; none for an empty token
};

// The destructor frees the date and time texts of every slot of every frame and of the image being
// read, so every return path of GE_GEMS_PET_Read_Groups releases them. Place_Image clears the
// image's texts once a slot has taken them, so nothing is freed twice.
struct Working {
  std::vector<Group_Def> groups;
  std::vector<GE_GEMS_PET_Frame> frames;
  GE_GEMS_PET_Image image{};  // the image group line being read
  ~Working() {
    for (GE_GEMS_PET_Frame& f : frames) {
      for (GE_GEMS_PET_Image& s : f.slots) Release_Slot(&s);
      Vald_Date_Free(&f.date);
      Vald_Time_Free(&f.time);
    }
    Release_Slot(&image);
  }
};

// The next line from `*pos`: its line feed becomes a NUL byte.
char* Next_Line(char* data, int64_t size, int64_t* pos) {
  // Requires *pos < size. The returned line stops before the line feed; a carriage return before
  // it stays in the line. A last line without a line feed runs to `size`.
  char* line = data + *pos;
  char* lf = static_cast<char*>(memchr(line, '\n', static_cast<size_t>(size - *pos)));
  if (lf) {
    *lf = 0;
    *pos = lf - data + 1;
  } else {
    *pos = size;
  }
  return line;
}

void Trace_Tokens(HWND owner, const std::vector<char*>& tokens) {
  for (size_t i = 0; i < tokens.size(); ++i) Error_Fct(owner, KIND_TRACE4, "=> [%d] %s", static_cast<int>(i), tokens[i]);
}

// The dictionary: one definition per line up to the first empty line.
bool Read_Dictionary(HWND owner, char* data, int64_t size, int64_t* pos, Working* w) {
  // Each line with tokens defines one group, named by its first token. A line with no tokens ends
  // the dictionary successfully, and so does reaching the end of the data; a duplicate group name
  // or more than kGemsPetMaxGroups groups fails.
  std::vector<char*> tokens;
  while (*pos < size) {
    char* line = Next_Line(data, size, pos);
    Error_Fct(owner, KIND_TRACE4, "-> %s", line);
    tokens.clear();
    if (GE_GEMS_PET_Split_Tokens(line, &tokens) == 0) return true;
    Trace_Tokens(owner, tokens);
    for (const Group_Def& g : w->groups) {
      if (g.keys[0] && strcmp(g.keys[0], tokens[0]) == 0) {
        Error_Fct(owner, Error_Kind, MK_ERROR "reading dictionary");
        return false;
      }
    }
    if (static_cast<int>(w->groups.size()) == kGemsPetMaxGroups) {
      Error_Fct(owner, Error_Kind, MK_ERROR "more than %d groups in dictionary (%s)", kGemsPetMaxGroups, tokens[0]);
      return false;
    }
    Error_Fct(owner, KIND_TRACE2, "New group: %s", tokens[0]);
    Group_Def& g = w->groups.emplace_back();
    g.text.assign(tokens.begin(), tokens.end());
    // An empty token gets a null key, so that column never matches any key name in the group
    // readers.
    for (std::string& t : g.text) g.keys.push_back(t.empty() ? nullptr : t.data());
  }
  return true;
}

// The first group whose name equals `name`, or null; groups with an empty name never match.
const Group_Def* Find_Group(const Working& w, const char* name) {
  for (const Group_Def& g : w.groups)
    if (g.keys[0] && strcmp(g.keys[0], name) == 0) return &g;
  return nullptr;
}

// Places the image group just read into its frame; the frame and slot of
// the placed image, or false.
bool Place_Image(HWND owner, Working* w, int* placed, size_t* frame_at, size_t* slot_at) {
  // The frame is looked up by frame_id among the frames read so far, so an image line must come
  // after its frame's line. Slice numbers run from 1 to kGemsPetMaxSlice and pick slot slice - 1;
  // for example slice 5 in a frame with 3 slots grows the slots to 5, uses slot 4 and, with a
  // slice count of 3, raises the count to 5 with a warning.
  GE_GEMS_PET_Image& im = w->image;
  size_t k = 0;
  while (k < w->frames.size() && strcmp(w->frames[k].frame_id, im.frame_id) != 0) ++k;
  if (k == w->frames.size()) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Unable to locate frame/image relationship!");
    return false;
  }
  GE_GEMS_PET_Frame& f = w->frames[k];
  if (im.slice_number < 1 || im.slice_number > kGemsPetMaxSlice) {
    Error_Fct(owner, Error_Kind, MK_ERROR "slice number %d out of range (1..%d) in frame %d!", im.slice_number,
              kGemsPetMaxSlice, static_cast<int>(k + 1));
    return false;
  }
  // Keeps the index of the most recently placed image of the frame, for the trace in Summarize.
  f.last_index = im.index;
  const size_t j = static_cast<size_t>(im.slice_number - 1);
  if (f.slots.size() <= j) f.slots.resize(j + 1);
  if (im.slice_number > f.slice_count) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "To many images in frame %d!", static_cast<int>(k + 1));
    f.slice_count = im.slice_number;
  }
  Release_Slot(&f.slots[j]);  // an earlier image of the same slice
  GE_GEMS_PET_Image_Copy(&f.slots[j], &im);  // takes over the date and time texts
  // The slot now owns the texts; clearing them here keeps a later Release_Slot of the working
  // image from freeing them too.
  im.date = Date_Record{};
  im.time = Time_Record{};
  Error_Fct(owner, KIND_TRACE2, "image[%d], index=%d blob=%d", *placed, f.slots[j].index, f.slots[j].blob_id);
  ++*placed;
  *frame_at = k;
  *slot_at = j;
  return true;
}

// Counts the present slots of every frame; the number of records to make.
int Summarize(HWND owner, Working* w, int placed) {
  Error_Fct(owner, KIND_TRACE1, "read %d images in %d frames", placed, static_cast<int>(w->frames.size()));
  int filled = 0;
  for (size_t k = 0; k < w->frames.size(); ++k) {
    GE_GEMS_PET_Frame& f = w->frames[k];
    Error_Fct(owner, KIND_TRACE1, "frame[%d] (%d) -> %d images", static_cast<int>(k), f.last_index, f.slice_count);
    f.first_present = -1;
    f.nb_present = 0;
    bool mismatch = false;
    for (size_t j = 0; j < f.slots.size(); ++j) {
      const GE_GEMS_PET_Image& s = f.slots[j];
      if (s.index == 0) {
        Error_Fct(owner, KIND_TRACE1, "    ima[%d] -> empty", static_cast<int>(j));
        continue;
      }
      ++f.nb_present;
      f.last_present = static_cast<int32_t>(j);
      if (f.first_present == -1) {
        f.first_present = static_cast<int32_t>(j);
      } else {
        const GE_GEMS_PET_Image& first = f.slots[static_cast<size_t>(f.first_present)];
        if (s.width != first.width || s.height != first.height || s.depth != first.depth) mismatch = true;
      }
      Error_Fct(owner, KIND_TRACE1,
                "    ima[%d] -> z:%8.2f (offset:%8d)  min/max: %g %g scale: %g duration:%8.2f tot count:%d",
                static_cast<int>(j), s.position.z, s.blob_offset, s.min_pixel_value, s.max_pixel_value,
                s.scale_factor, s.image_duration, s.total_counts);
    }
    if (mismatch) Error_Fct(owner, Warning_Kind, MK_WARNING "Mismatch images in frame %d!", static_cast<int>(k + 1));
    filled += f.nb_present;
  }
  return filled;
}

// `r` already holds a copy of the first record; the frame's and slot's values are written over it.
// The series number is offset by the frame's position, so frame 0 keeps the imageset's number and
// frame 2 gets it plus 2, while acquisition and image numbers are 1-based.
void Fill_Record(Image_Header* r, const GE_GEMS_PET_Frame& f, size_t k, size_t j) {
  const GE_GEMS_PET_Image& s = f.slots[j];
  Vald_Date_Copy(&r->g1.acquisition_date, &f.date);
  Vald_Time_Copy(&r->g1.acquisition_time, &f.time);
  r->g4.table_height = f.table_height;
  r->g4.nm.frame_slice_count = f.slice_count;
  r->g4.nm.nb_slices = static_cast<uint16_t>(f.nb_present);
  r->g1.series_num += static_cast<uint32_t>(k);
  r->g1.acquisition_num = static_cast<uint32_t>(k + 1);
  r->g1.image_num = static_cast<uint32_t>(j + 1);
  Vald_Date_Copy(&r->g1.image_date, &s.date);
  Vald_Time_Copy(&r->g1.image_time, &s.time);
  r->x = s.width;
  r->y = s.height;
  r->z = 1;
  r->g2.pix_store = s.depth;
  r->g1.size.z = s.thickness;
  r->g1.spacing.x = s.pixel_width;
  r->g1.spacing.y = s.pixel_height;
  Vect_Assign(r->g1.org, s.position);
  r->g2.smallest_value = Truncate(s.min_pixel_value);
  r->g2.largest_value = Truncate(s.max_pixel_value);
  r->g4.scan_time = s.image_duration;
  r->g4.nm.counts_accumulated = s.total_counts;
  // Compression and scale come from the image line; the offset is reset to 0 for every record.
  r->g2.compression = static_cast<uint8_t>(s.compression);
  r->g2.pix_scale = s.scale_factor;
  r->g2.pix_offset = 0.0f;
  // The position of the image's binary data in the file, 0 when no matching binary section
  // followed its line.
  r->ima_offset = s.blob_offset;
}

// One record per present slot, ordered by frame and slice.
bool Make_Records(HWND owner, Working* w, int filled, Image_Header_List* list) {
  // The first record's image type is replaced, and the frame and image totals are set on it before
  // the copies are made, so every record carries them.
  Image_Header* first = (*list)[0];
  free(first->g4.nm.image_type_3);
  first->g4.nm.image_type_3 = strdup(w->frames.empty() ? "STATIC" : "WHOLE BODY");
  if (!first->g4.nm.image_type_3) {
    Report_Strdup_Failure(owner, __LINE__, kSource, "(*ima_list)[0]->g4.nm.image_type_3");
    return false;
  }
  first->g4.nm.nb_detectors = static_cast<uint16_t>(w->frames.size());
  first->g1.nb_acquisitions = static_cast<uint16_t>(w->frames.size());
  first->g1.nb_images_acq = static_cast<uint16_t>(filled);

  // The list grows to filled + 1 entries, and entries 1 to filled are set to null first, so on a
  // failure part-way each entry is either a complete record or null; the entry after the last
  // record stays null.
  auto grown = static_cast<Image_Header_List>(realloc(*list, static_cast<size_t>(filled + 1) * sizeof(Image_Header*)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "(*ima_list)", filled + 1, sizeof(Image_Header*));
    return false;
  }
  *list = grown;
  for (int i = 1; i <= filled; ++i) grown[i] = nullptr;
  // Every copy is made from the first record before any record is filled, so each starts from the
  // shared header values; record 0 is the first record itself.
  for (int i = 1; i < filled; ++i) {
    auto* rec = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
    if (!rec) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "(*ima_list)[i]", 1, sizeof(Image_Header));
      return false;
    }
    grown[i] = rec;
    Vald_Image_Copy_Header(owner, rec, first);
  }
  // `r` walks the records in frame, then slice order; it reaches exactly `filled` because
  // Summarize counted slots by the same non-zero index test.
  int r = 0;
  for (size_t k = 0; k < w->frames.size(); ++k)
    for (size_t j = 0; j < w->frames[k].slots.size(); ++j)
      if (w->frames[k].slots[j].index != 0) Fill_Record(grown[r++], w->frames[k], k, j);
  return true;
}

}  // namespace

// Tokens are separated by '|', and each separator is overwritten with a NUL byte. A token starts
// at position 0 and after every separator, so "a||b" gives "a", "" and "b", a trailing '|' adds no
// token, and an empty line gives 0. If a token cannot be stored, the tokens are cleared and 0 is
// returned.
int GE_GEMS_PET_Split_Tokens(char* line, std::vector<char*>* tokens) {
  const size_t n = strlen(line);
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i == 0 || line[i - 1] == 0) {
      try {
        tokens->push_back(line + i);
      } catch (const std::bad_alloc&) {
        Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_REALLOC, "(*token)", count + 1,
                             static_cast<int64_t>(sizeof(char*)));
        tokens->clear();
        return 0;
      }
      ++count;
    }
    if (line[i] == '|') line[i] = 0;
  }
  return count;
}

// Afterwards dest and src share the date and time texts, so only one of them may release those.
GE_GEMS_PET_Image* GE_GEMS_PET_Image_Copy(GE_GEMS_PET_Image* dest, const GE_GEMS_PET_Image* src) {
  // Every field, the date and time records' texts by their pointers.
  *dest = *src;
  return dest;
}

void GE_GEMS_PET_Set_Date(Date_Record* date, const char* value) {
  // Only the leading date part of a date-and-time value is read, in the form yyyy-mm-dd.
  if (!Is_Empty(value)) Vald_Date_Set_Str(date, value, "yyyy-mm-dd");
}

void GE_GEMS_PET_Set_Time(Time_Record* time, const char* value) {
  // The time is taken after the first space within the first 11 characters; a value of ten date
  // characters, a space, then hh:mm:ss yields its hh:mm:ss part. Without such a space the time is
  // left unchanged.
  if (!value) return;
  for (int i = 0; i < 11 && value[i]; ++i) {
    if (value[i] == ' ') {
      Vald_Time_Set_Str(time, value + i + 1, "hh:mm:ss");
      return;
    }
  }
}

int GE_GEMS_PET_Group_Patient(Image_Header* ima, int count, char** keys, char** values) {
  // Index 0 is the group name, so keys and values start at 1.
  for (int i = 1; i < count; ++i) {
    const char* k = keys[i];
    const char* v = values[i];
    if (Key_Is(k, "patient_name")) {
      Set_Name(&ima->g3.patient_name, v);
    } else if (Key_Is(k, "patient_identifier")) {
      if (!Set_Text(&ima->g3.patient_ID, v, "ima->g3.patient_ID")) return 0;
    } else if (Key_Is(k, "birthdate")) {
      if (!Is_Empty(v)) Vald_Date_Set_Str(&ima->g3.birth_date, v, "yyyy-mm-dd");
    } else if (Key_Is(k, "sex")) {
      // Codes 1 and 0 (or the letters) are female and male; other codes say
      // nothing about the sex and leave it unset.
      if (v[0] == '1' || v[0] == 'F' || v[0] == 'f') ima->g3.patient_sex = 'F';
      else if (v[0] == '0' || v[0] == 'M' || v[0] == 'm') ima->g3.patient_sex = 'M';
    }
  }
  return 1;
}

int GE_GEMS_PET_Group_Exam(Image_Header* ima, int count, char** keys, char** values) {
  struct Text_Key {
    const char* key;
    char** field;
    const char* var;
  };
  // Each entry maps a key to a text field; a matching key fills its field only while that field is
  // still empty.
  const Text_Key texts[] = {
      {"exam_desc", &ima->g1.study_comment, "ima->g1.study_comment"},
      {"scanner_desc", &ima->g4.model, "ima->g4.model"},
      {"manufacturer", &ima->g4.manufacturer, "ima->g4.manufacturer"},
      {"software_version", &ima->g4.software_version, "ima->g4.software_version"},
      {"hospital_name", &ima->g3.hospital_name, "ima->g3.hospital_name"},
      {"patient_id", &ima->g1.study_ID, "ima->g1.study_ID"},
      {"patient_history", &ima->g3.patient_history, "ima->g3.patient_history"},
  };
  for (int i = 1; i < count; ++i) {
    const char* k = keys[i];
    const char* v = values[i];
    if (!k) continue;
    bool text_key = false;
    for (const Text_Key& t : texts) {
      if (strcmp(k, t.key) != 0) continue;
      text_key = true;
      if (!Set_Text(t.field, v, t.var)) return 0;
    }
    if (text_key) continue;
    if (Key_Is(k, "exam_id")) {
      // Stored as attribute (0020,000D), the DICOM study instance UID.
      if (!Is_Empty(v)) Add_UID(ima, 0x000D, v);
    } else if (Key_Is(k, "exam_datetime")) {
      GE_GEMS_PET_Set_Date(&ima->g1.study_date, v);
      GE_GEMS_PET_Set_Time(&ima->g1.study_time, v);
    } else if (Key_Is(k, "operator")) {
      Set_Name(&ima->g3.operator_name, v);
    } else if (Key_Is(k, "ref_physician")) {
      Set_Name(&ima->g3.referring_name, v);
    } else if (Key_Is(k, "diagnostician")) {
      Set_Name(&ima->g3.radiologist_name, v);
    } else if (Key_Is(k, "patient_ht")) {
      // The value is divided by 100, so "175" gives 1.75.
      if (!Is_Empty(v)) ima->g3.patient_height = Real(v) / 100.0f;
    } else if (Key_Is(k, "patient_wt")) {
      if (!Is_Empty(v)) ima->g3.patient_weight = Real(v);
    }
  }
  return 1;
}

int GE_GEMS_PET_Group_Scan(Image_Header* ima, int count, char** keys, char** values) {
  for (int i = 1; i < count; ++i) {
    const char* k = keys[i];
    char* v = values[i];
    if (Key_Is(k, "scan_datetime")) {
      GE_GEMS_PET_Set_Date(&ima->g1.series_date, v);
      GE_GEMS_PET_Set_Time(&ima->g1.series_time, v);
    } else if (Key_Is(k, "gantry_tilt_angle")) {
      ima->g4.gantry_tilt = Real(v);
    } else if (Key_Is(k, "scan_fov")) {
      // The value is multiplied by 10, so "50" gives 500.
      ima->g4.scan_diameter = Real(v) * 10.0f;
    } else if (Key_Is(k, "landmark_name")) {
      // Only the first landmark is kept; the token is cleaned in place to the valid CS characters
      // before it is copied.
      if (!ima->g4.anatomical_location && !Is_Empty(v)) {
        DICOM_Tag_Cleanup_Valid_CS(v);
        if (!Set_Text(&ima->g4.anatomical_location, v, "ima->g4.anatomical_location")) return 0;
      }
    } else if (Key_Is(k, "tracer_name")) {
      if (!Set_Text(&ima->g4.nm.radiopharmaceutical.original_name, v, "ima->g4.nm.radiopharmaceutical.original_name"))
        return 0;
    } else if (Key_Is(k, "radionuclide_name")) {
      if (!Set_Text(&ima->g4.nm.radionuclide.original_name, v, "ima->g4.nm.radionuclide.original_name")) return 0;
    } else if (Key_Is(k, "tracer_activity") || Key_Is(k, "post_inj_activity")) {
      ima->g4.nm.specific_activity = Real(v);
    } else if (Key_Is(k, "pre_inj_volume")) {
      ima->g4.nm.radiopharmaceutical_volume = Real(v);
    } else if (Key_Is(k, "half_life")) {
      ima->g4.nm.half_life = Real(v);
    } else if (Key_Is(k, "positron_fraction")) {
      ima->g4.nm.positron_fraction = Real(v);
    }
  }
  return 1;
}

int GE_GEMS_PET_Group_Imageset(Image_Header* ima, int count, char** keys, char** values) {
  struct Direction_Key {
    const char* key;
    float* field;
    int mark;
  };
  // Each component sets its own bit, 0x01 to 0x04 for the row direction and 0x10 to 0x40 for the
  // column direction; the orientation is marked known only when all six were seen, giving 0x77.
  const Direction_Key directions[] = {
      {"patient_row_cos_l", &ima->g1.orient_h.x, 0x01}, {"patient_row_cos_p", &ima->g1.orient_h.y, 0x02},
      {"patient_row_cos_s", &ima->g1.orient_h.z, 0x04}, {"patient_col_cos_l", &ima->g1.orient_v.x, 0x10},
      {"patient_col_cos_p", &ima->g1.orient_v.y, 0x20}, {"patient_col_cos_s", &ima->g1.orient_v.z, 0x40},
  };
  int marks = 0;
  for (int i = 1; i < count; ++i) {
    const char* k = keys[i];
    const char* v = values[i];
    if (!k) continue;
    for (const Direction_Key& d : directions) {
      if (strcmp(k, d.key) != 0) continue;
      *d.field = Real(v);
      marks |= d.mark;
    }
    if (Key_Is(k, "image_set_id")) {
      if (Is_Empty(v)) continue;
      // The image set id becomes both (0020,000E), the series instance UID, and (0020,0052), the
      // frame of reference UID.
      Add_UID(ima, 0x000E, v);
      Add_UID(ima, 0x0052, v);
      // The series number follows the last '.'; without one, the text after
      // the first character.
      const size_t n = strlen(v);
      // For "1.2.34" (n = 6) the scan stops at the '.' at index 4 and the series number is 34;
      // without a '.', as in "X12", it parses from the second character and gives 12, and a
      // one-character id gives 0.
      size_t dot = n - 1;
      while (dot >= 1 && v[dot] != '.') --dot;
      ima->g1.series_num = static_cast<uint32_t>(Decimal(dot >= 1 ? v + dot + 1 : v + 1));
    } else if (Key_Is(k, "is_description")) {
      if (!Set_Text(&ima->g1.series_comment, v, "ima->g1.series_comment")) return 0;
    } else if (Key_Is(k, "ir_recon_fov")) {
      ima->g4.recon_diameter = Real(v) * 10.0f;
    }
  }
  if (marks == 0x77) ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  return 1;
}

int GE_GEMS_PET_Group_Frame(GE_GEMS_PET_Frame* frame, int count, char** keys, char** values) {
  for (int i = 1; i < count; ++i) {
    const char* k = keys[i];
    const char* v = values[i];
    if (Key_Is(k, "frame_id")) Set_Id(frame->frame_id, v);
    else if (Key_Is(k, "table_height")) frame->table_height = Real(v);
    else if (Key_Is(k, "slice_count")) frame->slice_count = Decimal(v);
    else if (Key_Is(k, "start_location")) frame->start_location = Real(v);
    else if (Key_Is(k, "acq_start")) {
      GE_GEMS_PET_Set_Date(&frame->date, v);
      GE_GEMS_PET_Set_Time(&frame->time, v);
    }
  }
  // The frame's date and time text is used only in the trace line below.
  const char* when = Vald_Date_Time_To_Text(nullptr, &frame->time);
  Error_Fct(Error_Window, KIND_TRACE1, "slices:%2d  pos:%8.3f  date:%s", frame->slice_count, frame->start_location,
            when ? when : "");
  return 1;
}

GE_GEMS_PET_Image* GE_GEMS_PET_Group_Image(GE_GEMS_PET_Image* image, int count, char** keys, char** values) {
  *image = GE_GEMS_PET_Image{};
  GE_GEMS_PET_Image& im = *image;
  for (int i = 1; i < count; ++i) {
    const char* k = keys[i];
    const char* v = values[i];
    if (!k) continue;
    if (Key_Is(k, "image_id")) Set_Id(im.image_id, v);
    else if (Key_Is(k, "image_set_id")) Set_Id(im.image_set_id, v);
    else if (Key_Is(k, "frame_id")) Set_Id(im.frame_id, v);
    else if (Key_Is(k, "slice_number")) im.slice_number = Decimal(v);
    else if (Key_Is(k, "image_array_width")) im.width = static_cast<uint16_t>(Decimal(v));
    else if (Key_Is(k, "image_array_height")) im.height = static_cast<uint16_t>(Decimal(v));
    else if (Key_Is(k, "image_depth")) im.depth = static_cast<uint16_t>(Decimal(v));
    else if (Key_Is(k, "image_thickness")) im.thickness = Real(v);
    else if (Key_Is(k, "pixel_width")) im.pixel_width = Real(v);
    else if (Key_Is(k, "pixel_height")) im.pixel_height = Real(v);
    else if (Key_Is(k, "image_time")) im.index = static_cast<int32_t>(static_cast<uint32_t>(Decimal(v)) + 1u);
    else if (Key_Is(k, "image_datetime")) {
      GE_GEMS_PET_Set_Date(&im.date, v);
      GE_GEMS_PET_Set_Time(&im.time, v);
    } else if (Key_Is(k, "image_pixels")) {
      // "blob" and the number; a shorter value names no blob.
      im.blob_id = strlen(v) >= 4 ? Decimal(v + 4) : -1;
    } else if (Key_Is(k, "patient_l")) im.position.x = Real(v);
    else if (Key_Is(k, "patient_p")) im.position.y = Real(v);
    else if (Key_Is(k, "patient_s")) im.position.z = Real(v);
    else if (Key_Is(k, "scale_factor")) im.scale_factor = Real(v);
    else if (Key_Is(k, "max_pixel_value")) im.max_pixel_value = Real(v);
    else if (Key_Is(k, "min_pixel_value")) im.min_pixel_value = Real(v);
    else if (Key_Is(k, "total_counts")) im.total_counts = Truncate(Real(v));
    else if (Key_Is(k, "image_duration")) im.image_duration = Real(v);
    else if (Key_Is(k, "compression")) im.compression = Decimal(v);
  }
  const char* when = Vald_Date_Time_To_Text(nullptr, &im.time);
  Error_Fct(Error_Window, KIND_TRACE1, "user_0:%d slice:%2d  pos:%8.3f  date:%s (id_frame:%s id_image:%s)", im.index,
            im.slice_number, im.position.z, when ? when : "", im.frame_id, im.image_id);
  return image;
}

// Returns the frame count + 1 on success and 0 on failure. After the preamble and the dictionary,
// each line is either a one-token control line (a byte count, a "blob" id or "binary") or a data
// line of a known group; lines of unknown groups are skipped.
int GE_GEMS_PET_Read_Groups(HWND owner, char* data, int64_t size, Image_Header_List* list) {
  Working w;
  int64_t pos = 0;
  for (int i = 0; i < kPreambleLines && pos < size; ++i) Next_Line(data, size, &pos);
  if (!Read_Dictionary(owner, data, size, &pos, &w)) return 0;

  int32_t byte_count = 0, blob_id = 0;
  bool image_flag = false, have_slot = false;
  size_t slot_frame = 0, slot_index = 0;
  int placed = 0;
  std::vector<char*> tokens;
  Image_Header* first = (*list)[0];
  while (pos < size) {
    char* line = Next_Line(data, size, &pos);
    Error_Fct(owner, KIND_TRACE4, "-> %s", line);
    tokens.clear();
    const int count = GE_GEMS_PET_Split_Tokens(line, &tokens);
    if (count == 0) continue;
    Trace_Tokens(owner, tokens);
    char* t0 = tokens[0];
    if (count == 1) {
      const unsigned char c = static_cast<unsigned char>(t0[0]);
      // A single token that does not start with a letter is a byte count, such as "16384", for the
      // next binary section.
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        byte_count = Decimal(t0);
        continue;
      }
      if (strncmp(t0, "blob", 4) == 0) {
        blob_id = Decimal(t0 + 4);
        continue;
      }
      if (strcmp(t0, "binary") == 0) {
        // The binary section must fit in the rest of the buffer; a negative or oversized count
        // fails the whole read.
        if (byte_count < 0 || byte_count > size - pos) {
          Error_Fct(owner, Error_Kind, MK_ERROR "blob of %d bytes at %lld outside the file (%lld bytes)", byte_count,
                    static_cast<long long>(pos), static_cast<long long>(size));
          return 0;
        }
        // The image line must come right before its binary section, since every other group line
        // clears image_flag, and the blob id given on the image line must equal the current blob
        // id for the offset to be recorded.
        if (image_flag && have_slot) {
          GE_GEMS_PET_Image& s = w.frames[slot_frame].slots[slot_index];
          if (s.blob_id == blob_id) s.blob_offset = static_cast<int32_t>(pos);
        }
        // The binary bytes and one byte after them are skipped, so the next line starts after the
        // section.
        pos += static_cast<int64_t>(byte_count) + 1;
        continue;
      }
    }
    const Group_Def* g = Find_Group(w, t0);
    if (!g) continue;
    Error_Fct(owner, KIND_TRACE2, "data for group: %s", t0);
    // Values beyond the definition's keys are left out.
    const int pairs = count < static_cast<int>(g->keys.size()) ? count : static_cast<int>(g->keys.size());
    char** keys = const_cast<char**>(g->keys.data());
    char** values = tokens.data();
    // Any group line other than "image" clears the flag, so a later binary section is not attached
    // to an earlier image.
    image_flag = false;
    if (strcmp(t0, "patient") == 0) {
      GE_GEMS_PET_Group_Patient(first, pairs, keys, values);
    } else if (strcmp(t0, "exam") == 0) {
      GE_GEMS_PET_Group_Exam(first, pairs, keys, values);
    } else if (strcmp(t0, "scan") == 0) {
      GE_GEMS_PET_Group_Scan(first, pairs, keys, values);
    } else if (strcmp(t0, "imageset") == 0) {
      Error_Fct(owner, KIND_TRACE1, "---------------imageset ---------------");
      GE_GEMS_PET_Group_Imageset(first, pairs, keys, values);
    } else if (strcmp(t0, "frame") == 0) {
      // At most kGemsPetMaxFrames frames are accepted; one more fails the read.
      if (static_cast<int>(w.frames.size()) == kGemsPetMaxFrames) {
        Error_Fct(owner, Error_Kind, MK_ERROR "more than %d frames in file", kGemsPetMaxFrames);
        return 0;
      }
      GE_GEMS_PET_Group_Frame(&w.frames.emplace_back(), pairs, keys, values);
    } else if (strcmp(t0, "image") == 0) {
      image_flag = true;
      Error_Fct(owner, KIND_TRACE1, "---------------imageset ---------------");
      GE_GEMS_PET_Group_Image(&w.image, pairs, keys, values);
      have_slot = Place_Image(owner, &w, &placed, &slot_frame, &slot_index);
      // A rejected image's date and time texts are released here, since no slot took them.
      if (!have_slot) Release_Slot(&w.image);
    } else if (strcmp(t0, "roi") == 0) {
      Error_Fct(owner, KIND_TRACE1, "--------------- roi ---------------");
    } else {
      Error_Fct(owner, Error_Kind, MK_ERROR "Unnown group! (=%s)", t0);
    }
  }

  const int filled = Summarize(owner, &w, placed);
  // A file with no present image gives no records and fails.
  if (filled == 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "no image in file");
    return 0;
  }
  if (!Make_Records(owner, &w, filled, list)) return 0;
  return static_cast<int>(w.frames.size()) + 1;
}

// Sets the PET defaults on the first record, reads the whole file into memory and closes the input
// before parsing. The returned list can differ from the one passed in, because it is grown while
// the records are made; on failure the list is freed and null returned, so the caller must use
// only the returned value.
Image_Header_List GE_GEMS_PET_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in GE_GEMS_PET_Read_Header()");
  Image_Header* ima = list[0];
  ima->flags |= SLICE_ORG_BOT;
  ima->z = 1;
  ima->t = 1;
  ima->modality = MODALITY_PT;
  ima->g2.pix_sign = 1;
  ima->g2.pix_swap = 1;

  Reader_Input in(owner, kSource);
  uint8_t* data = nullptr;
  if (in.Open(ima, __LINE__)) data = in.Read_New(ima->file_size, "data", __LINE__, 1);
  in.Close();
  const bool ok = data && GE_GEMS_PET_Read_Groups(owner, reinterpret_cast<char*>(data), ima->file_size, &list) > 0;
  free(data);
  if (ok) return list;
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}
