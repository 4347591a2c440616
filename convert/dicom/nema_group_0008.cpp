// General study, series, equipment and patient elements.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "convert/core/format_codes.h"
#include "convert/core/image_header.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/dicom_parse.h"
#include "dicom/nema_value.h"
#include "util/message.h"
#include "util/text.h"

namespace {

}  // namespace

// Replaces a field with a trimmed copy: the old text is always freed, and null text, a failed copy
// or text trimming to nothing leave it null.
void NEMA_Set_Text(char** field, const char* text) {
  free(*field);
  *field = nullptr;
  if (!text) return;
  char* copy = strdup(text);
  if (!copy) return;
  Str_Trim(copy);
  if (*copy)
    *field = copy;
  else
    free(copy);
}

namespace {

void Set_Text(char** field, const char* text) { NEMA_Set_Text(field, text); }

// All values joined with '\', at most 255 characters.
void Join(char* out, size_t size, char** values, uint32_t count) {
  // Starts empty so a count of 0 or a null first value yields an empty text; joining stops at the
  // first null value.
  out[0] = 0;
  size_t used = 0;
  for (uint32_t k = 0; k < count && values[k]; ++k) {
    // E.g. values ORIGINAL and PRIMARY give ORIGINAL\PRIMARY; snprintf cuts the last piece short
    // when the buffer fills.
    int n = snprintf(out + used, size - used, "%s%s", k ? "\\" : "", values[k]);
    if (n < 0) break;
    used += (size_t)n;
    // snprintf returns the length it wanted, not what it wrote, so used is clamped to the last
    // byte to keep the next offset inside the buffer.
    if (used >= size - 1) {
      used = size - 1;
      break;
    }
  }
}

// Rebuilds a vector of n entries, numbered 1..n with counting, else all 1 (n = 3 gives 1,2,3 or
// 1,1,1); n of 0 or less leaves it null and succeeds.
bool Fill_Vector(uint16_t** vector, int n, bool counting) {
  free(*vector);
  *vector = nullptr;
  if (n <= 0) return true;
  *vector = static_cast<uint16_t*>(malloc((size_t)n * 2));
  if (!*vector) return false;
  for (int k = 0; k < n; ++k) (*vector)[k] = counting ? (uint16_t)(k + 1) : 1;
  return true;
}

// A static set holds its images along z, a dynamic one along t; vectors
// indexed by the time follow the move.
void Data_Set_Subtype(HWND owner, Image_Header* ima, const char* text) {
  Image_NM& nm = ima->g4.nm;
  if (strcasecmp(text, "static") == 0) {
    // With z at 1 the image vectors are first resized with the counts (t, 1); a failed resize
    // returns before anything else is set.
    if (ima->z == 1 && !Image_Resize_Image_Vectors(owner, ima, ima->t, 1)) return;
    Set_Text(&nm.image_type_3, "STATIC");
    const int n = ima->z * ima->t;
    // Every image gets energy window 1 and its own detector number, e.g. z*t = 4 gives detectors
    // 1..4 and nb_detectors 4.
    Fill_Vector(&nm.energy_window_vector, n, false);
    Fill_Vector(&nm.detector_vector, n, true);
    nm.nb_energy_windows = 1;
    nm.nb_detectors = (uint16_t)n;
  } else if (strcasecmp(text, "dynamic ") == 0) {
    // Mirrors the static case: with t at 1 the vectors are first resized with the counts (1, z).
    if (ima->t == 1 && !Image_Resize_Image_Vectors(owner, ima, 1, ima->z)) return;
    Set_Text(&nm.image_type_3, "DYNAMIC");
    const int n = ima->z * ima->t;
    Fill_Vector(&nm.energy_window_vector, n, false);
    Fill_Vector(&nm.detector_vector, n, false);
    Fill_Vector(&nm.phase_vector, n, false);
    // Only the time slices are numbered; energy window, detector and phase entries are all 1.
    Fill_Vector(&nm.time_slice_vector, n, true);
    nm.nb_phases = ima->z;
    nm.nb_time_slices = ima->t;
    nm.nb_energy_windows = 1;
    nm.nb_detectors = 1;
  }
}

// The first n characters of the value are compared; a zero position or entry leaves that record
// field alone, and each row sets just one of them.
struct Code_Position {
  const char* code;
  size_t n;
  uint8_t position;  // into patient_position
  uint8_t entry;     // into patient_entry
};

const Code_Position kCodes[] = {
    {"F-10310", 7, 2, 0}, {"F-10340", 7, 2, 0},   {"F-10317", 7, 4, 0},   {"F-10319", 7, 3, 0},
    {"F-10470", 7, 0, 0x10}, {"G-5190", 6, 0, 0x10}, {"F-10480", 7, 0, 0x20}, {"G-5191", 6, 0, 0x20},
};

}  // namespace

// Maps a SOP class UID to a modality code by exact match; several UIDs share a code, and a null or
// unlisted UID gives 0.
uint16_t NEMA_SOP_Class_Modality(const char* uid) {
  struct Row {
    const char* uid;
    uint16_t code;
  };
  static const Row kRows[] = {
      {"1.2.840.10008.5.1.4.1.1.1", 0x4352},   {"1.2.840.10008.5.1.4.1.1.2", 0x4354},
      {"1.2.840.10008.5.1.4.1.1.2.1", 0x4354}, {"1.2.840.10008.5.1.4.1.1.3.1", 0x5553},
      {"1.2.840.10008.5.1.4.1.1.6.1", 0x5553}, {"1.2.840.10008.5.1.4.1.1.6.2", 0x5553},
      {"1.2.840.10008.5.1.4.1.1.4", 0x4D52},   {"1.2.840.10008.5.1.4.1.1.4.1", 0x4D52},
      {"1.2.840.10008.5.1.4.1.1.7", 0x5343},   {"1.2.840.10008.5.1.4.1.1.7.1", 0x5343},
      {"1.2.840.10008.5.1.4.1.1.7.2", 0x5343}, {"1.2.840.10008.5.1.4.1.1.7.3", 0x5343},
      {"1.2.840.10008.5.1.4.1.1.7.4", 0x5343}, {"1.2.840.10008.5.1.4.1.1.77.1.5.1", 0x4F50},
      {"1.2.840.10008.5.1.4.1.1.20", 0x4E4D},  {"1.2.840.10008.5.1.4.1.1.128", 0x5054},
  };
  if (!uid) return 0;
  for (const Row& r : kRows)
    if (strcmp(uid, r.uid) == 0) return r.code;
  return 0;
}

Image_Header_List NEMA_Parse_0008(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_0008(%04x,%04x)", tag->group, tag->element);
  // Every element of the group writes into the record NEMA_Frame_Target returns for this root.
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, nullptr);
  const uint16_t el = tag->element;
  // Each item of this sequence is parsed against the same list between item start and stop; the
  // walk also ends at a null item, and a failed item still closes the sequence before returning
  // null.
  if (el == 0x2228) {
    DICOM_Attribute_Sequence_Start(owner, root, tag->group, tag->element, tag->flags, 0);
    for (int32_t i = 0; i < tag->nb_item && tag->item && tag->item[i]; ++i) {
      DICOM_Attribute_Item_Start(owner, root, 0);
      Image_Header_List walked = DICOM_Attribute_Parse(owner, root, tag->item[i], list);
      DICOM_Attribute_Item_Stop(owner, root, 0);
      if (!walked) {
        DICOM_Attribute_Sequence_Stop(owner, root, 0);
        return nullptr;
      }
      list = walked;
    }
    DICOM_Attribute_Sequence_Stop(owner, root, 0);
    return list;
  }
  if (tag->length <= 0) return list;

  // Each helper reads the first value, copies it into the field and marks the tag used only when
  // the read succeeded.
  auto text_field = [&](char** field) {
    char** s = NEMA_Read_Value_Str(owner, tag, 0);
    if (!s) return;
    Set_Text(field, s[0]);
    tag->flags |= TAG_USED;
  };
  auto name_field = [&](Person_Name* field) {
    Person_Name* n = NEMA_Read_Value_Name(owner, tag, 0);
    if (!n) return;
    Vald_Name_Copy(field, n);
    tag->flags |= TAG_USED;
  };
  auto date_field = [&](Date_Record* field) {
    Date_Record* d = NEMA_Read_Value_Date(owner, tag, 0);
    if (!d) return;
    Vald_Date_Copy(field, d);
    tag->flags |= TAG_USED;
  };
  auto time_field = [&](Time_Record* field) {
    Time_Record* t = NEMA_Read_Value_Time(owner, tag, 0);
    if (!t) return;
    Vald_Time_Copy(field, t);
    tag->flags |= TAG_USED;
  };

  switch (el) {
    case 0x0008:
    case 0x9007: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      char joined[256];
      // All values go into DICOM_type, joined with backslashes and cut at 255 characters.
      Join(joined, sizeof joined, s, tag->vm);
      Set_Text(&ima->DICOM_type, joined);
      if (el == 0x0008) {
        if (tag->vm >= 3) Set_Text(&ima->g4.nm.image_type_3, s[2]);
        if (tag->vm >= 4) Set_Text(&ima->g4.nm.image_type_4, s[3]);
        // AXIAL is checked first, so a type naming both sets bit 0x1 only.
        if (ima->DICOM_type && strstr(ima->DICOM_type, "AXIAL"))
          ima->scan_type |= 1;
        else if (ima->DICOM_type && strstr(ima->DICOM_type, "LOCALIZER"))
          ima->scan_type |= 0x10;
      }
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0010: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // Only this exact text sets the transfer bits and marks the tag used; once the value is
      // read, the tag is marked retired either way.
      if (strcmp(s[0], "ACRNEMA_LIBIDO_1") == 0) {
        ima->NEMA_transfert |= 0x50;
        tag->flags |= TAG_USED;
      }
      tag->flags |= TAG_RETIRED;
      break;
    }
    case 0x0016: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // An unlisted SOP class sets modality back to 0, so a later modality text can still fill it.
      ima->modality = NEMA_SOP_Class_Modality(s[0]);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0020: date_field(&ima->g1.study_date); break;
    case 0x0021: date_field(&ima->g1.series_date); break;
    case 0x0022: date_field(&ima->g1.acquisition_date); break;
    case 0x0023: date_field(&ima->g1.image_date); break;
    case 0x0030: time_field(&ima->g1.study_time); break;
    case 0x0031: time_field(&ima->g1.series_time); break;
    case 0x0032: time_field(&ima->g1.acquisition_time); break;
    case 0x0033: time_field(&ima->g1.image_time); break;
    case 0x0041: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // With no images (z or t at 0) the four vectors are freed and left null instead of rebuilt.
      if (ima->z * ima->t == 0) {
        free(ima->g4.nm.energy_window_vector);
        free(ima->g4.nm.detector_vector);
        free(ima->g4.nm.phase_vector);
        free(ima->g4.nm.time_slice_vector);
        ima->g4.nm.energy_window_vector = ima->g4.nm.detector_vector = nullptr;
        ima->g4.nm.phase_vector = ima->g4.nm.time_slice_vector = nullptr;
      } else {
        Data_Set_Subtype(owner, ima, s[0]);
      }
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0050: text_field(&ima->g1.accession_num); break;
    case 0x0060: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // A code already set, e.g. from the SOP class, is kept; the text only fills an empty one.
      if (ima->modality == 0) ima->modality = Image_Modality_Code(s[0]);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0064: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // The code is the text's position plus one, e.g. WSD gives 4; an unlisted text leaves
      // conversion_type unchanged.
      static const char* const kTypes[] = {"DV", "DI", "DF", "WSD", "SD", "SI", "DRW", "SYN"};
      for (int k = 0; k < 8; ++k)
        if (strcmp(s[0], kTypes[k]) == 0) ima->g4.sc.conversion_type = (uint16_t)(k + 1);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0070:
      text_field(&ima->g4.manufacturer);
      // The flag is added only when the high nibble is still 0, so bits such as 0x50 from element
      // 0x0010 are kept as they are.
      if (ima->g4.manufacturer && strncmp(ima->g4.manufacturer, "GE MEDI", 7) == 0 &&
          (ima->NEMA_transfert & 0xF0) == 0)
        ima->NEMA_transfert |= 0x10;
      break;
    case 0x0080: text_field(&ima->g3.hospital_name); break;
    case 0x0090: name_field(&ima->g3.referring_name); break;
    case 0x0094: text_field(&ima->g3.referring_physician_phone); break;
    case 0x0100:
      // Used only inside a sequence; at the top level the value is not read and the tag not
      // marked. The first row whose prefix matches wins.
      if (DICOM_Attribute_Sequence_Depth(owner, root) > 0) {
        char** s = NEMA_Read_Value_Str(owner, tag, 0);
        if (!s) break;
        for (const Code_Position& c : kCodes) {
          if (strncmp(s[0], c.code, c.n) != 0) continue;
          if (c.position) ima->g3.patient_position = c.position;
          if (c.entry) ima->g3.patient_entry = c.entry;
          break;
        }
      }
      break;
    case 0x1010: text_field(&ima->g4.station); break;
    case 0x1030:
      text_field(&ima->g1.study_comment);
      text_field(&ima->g3.comments[0]);
      break;
    case 0x103E:
      text_field(&ima->g1.series_comment);
      text_field(&ima->g3.comments[1]);
      break;
    case 0x1050: name_field(&ima->g3.physician_name); break;
    case 0x1060: name_field(&ima->g3.radiologist_name); break;
    case 0x1070: name_field(&ima->g3.operator_name); break;
    case 0x1080: text_field(&ima->g3.diagnostic); break;
    case 0x1090: text_field(&ima->g4.model); break;
    case 0x9205:
      if (NEMA_Read_Value_Str(owner, tag, 0)) tag->flags |= TAG_USED;
      break;
    default: break;
  }
  return list;
}

Image_Header_List NEMA_Parse_0010(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_0010(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, nullptr);
  if (tag->length <= 0) return list;
  switch (tag->element) {
    case 0x0010:
      // For these three formats the name comes from the value's raw bytes through
      // Make_Vald_Name_From_Str; other formats use the decoded name value.
      if (ima->format == 21 || ima->format == 22 || ima->format == 58) {
        // The value's own bytes, bounded by its length (they carry no NUL and
        // may still be in the file).
        const uint8_t* bytes = tag->data ? tag->data : NEMA_Read_Value_Buffer(owner, tag, VR_OB);
        if (!bytes) break;
        char* text = static_cast<char*>(malloc((size_t)tag->length + 1));
        if (!text) break;
        memcpy(text, bytes, (size_t)tag->length);
        text[tag->length] = 0;
        Make_Vald_Name_From_Str(&ima->g3.patient_name, text, 0);
        free(text);
        // Name and ID are marked deleted rather than used once stored.
        tag->flags |= TAG_DELETED;
      } else {
        Person_Name* n = NEMA_Read_Value_Name(owner, tag, 0);
        if (!n) break;
        Vald_Name_Copy(&ima->g3.patient_name, n);
        tag->flags |= TAG_DELETED;
      }
      break;
    case 0x0020: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      Set_Text(&ima->g3.patient_ID, s[0]);
      tag->flags |= TAG_DELETED;
      break;
    }
    case 0x0030: {
      Date_Record* d = NEMA_Read_Value_Date(owner, tag, 0);
      if (!d) break;
      Vald_Date_Copy(&ima->g3.birth_date, d);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0040: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      ima->g3.patient_sex = s[0][0];
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1010: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      char age[64];
      // Copied into 64 bytes, so a longer value is cut; trailing spaces are trimmed, the last
      // character is the unit and the rest the number.
      snprintf(age, sizeof age, "%s", s[0]);
      size_t n = strlen(age);
      while (n > 0 && age[n - 1] == ' ') age[--n] = 0;
      if (n == 0) break;
      const char unit = age[n - 1];
      age[n - 1] = 0;
      const long value = strtol(age, nullptr, 10);
      // A number of 0, or text strtol cannot read, marks the tag deleted and stores nothing.
      if (value == 0) {
        tag->flags |= TAG_DELETED;
        break;
      }
      const uint16_t v = (uint16_t)value;
      // E.g. 045Y sets age_years to 45 and 003W sets age_days to 21; an unknown unit stores
      // nothing but still marks the tag used.
      if (unit == 'D') ima->g3.age_days = v;
      else if (unit == 'M') ima->g3.age_months = v;
      else if (unit == 'W') ima->g3.age_days = (uint16_t)(7 * v);
      else if (unit == 'Y') ima->g3.age_years = v;
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1030: {
      float* f = NEMA_Read_Value_Float(owner, tag, 0);
      if (!f) break;
      ima->g3.patient_weight = f[0];
      tag->flags |= TAG_USED;
      break;
    }
    case 0x4000: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // Overwrites comments[0], which the study comment of group 0008 also writes; whichever is
      // parsed later wins.
      Set_Text(&ima->g3.comments[0], s[0]);
      tag->flags |= TAG_USED;
      break;
    }
    default: break;
  }
  return list;
}
