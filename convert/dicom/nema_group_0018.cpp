// Acquisition elements: exposure, MR sequence, nuclear-medicine dose and
// rotation data, plate and capture data, patient position, frame timing and
// the ultrasound regions. Also the sequence walk and array helpers that the
// group parsers share.
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_parse.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text.h"

namespace {

// Source name handed to every allocation and strdup failure report raised in this file, including
// those from the shared helpers called with it.
constexpr const char* kSource0018 = "NEMA_Parse_Group_0018";

}  // namespace

// Parses each item of a sequence attribute through DICOM_Attribute_Parse, bracketed by sequence
// start/stop and item start/stop calls on root, so that depth and item index queries made during
// the parse reflect the current position. Returns the list unchanged when there are no items and
// null as soon as one item's parse returns null; the sequence is closed in both cases.
Image_Header_List NEMA_Walk_Sequence(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                     Image_Header_List list) {
  // A missing or empty item array returns before the sequence is opened, so no unmatched
  // start/stop pair is emitted.
  if (!tag->item || tag->nb_item <= 0) return list;
  DICOM_Attribute_Sequence_Start(owner, root, tag->group, tag->element, 0, 0);
  // The walk also ends at the first null item pointer, even when nb_item counts more.
  for (int32_t i = 0; i < tag->nb_item && tag->item[i]; ++i) {
    DICOM_Attribute_Item_Start(owner, root, 0);
    Image_Header_List walked = DICOM_Attribute_Parse(owner, root, tag->item[i], list);
    // The item is closed before its result is checked, so start and stop stay paired when the
    // parse fails.
    DICOM_Attribute_Item_Stop(owner, root, 0);
    if (!walked) {
      // A failed item makes the whole walk fail; the break still reaches the sequence stop below.
      list = nullptr;
      break;
    }
    list = walked;
    // The shared NEMA_Parse_List is kept in step with the list each item returns, which may differ
    // from the one passed in.
    NEMA_Parse_List = list;
  }
  DICOM_Attribute_Sequence_Stop(owner, root, 0);
  return list;
}

// Replaces *field with a heap copy of text trimmed by Str_Trim, or with null when text is null or
// trims to nothing. Returns false only when strdup fails, after reporting it under source and var;
// the field is then null.
bool NEMA_Take_Text(HWND owner, const char* source, char** field, const char* text, const char* var) {
  // The old value is released first, so the field never keeps stale text, whichever way the call
  // ends.
  free(*field);
  *field = nullptr;
  if (!text) return true;
  char* copy = strdup(text);
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, source, var);
    return false;
  }
  Str_Trim(copy);
  if (*copy)
    *field = copy;
  else
    free(copy);
  return true;
}

// Entry count of org_vect: 0 without an array, the explicit nb_org_vect when set, otherwise z × t
// (z = 10, t = 3 gives 30). The cast makes the product 32-bit.
uint32_t NEMA_Org_Vect_Length(const Image_Header* ima) {
  if (!ima->g1.org_vect) return 0;
  return ima->g1.nb_org_vect ? ima->g1.nb_org_vect : (uint32_t)ima->z * ima->t;
}

// Ensures org_vect holds at least n entries, never shrinking it. Returns false only when
// Image_Resize_Array fails. After a resize, nb_org_vect records n, so later length queries use the
// explicit count rather than z × t.
bool NEMA_Org_Vect_Grow(HWND owner, Image_Header* ima, uint32_t n, const char* source) {
  const uint32_t have = NEMA_Org_Vect_Length(ima);
  // An existing array that is already long enough is left untouched, with nb_org_vect unchanged.
  if (ima->g1.org_vect && have >= n) return true;
  void* v = ima->g1.org_vect;
  if (!Image_Resize_Array(owner, &v, have, n, sizeof(Vect), source, "ima->g1.org_vect")) return false;
  ima->g1.org_vect = static_cast<Vect*>(v);
  ima->g1.nb_org_vect = n;
  return true;
}

// Walks the null-terminated list and grows each existing position vector to z × t entries; images
// with no vector are skipped. Stops with false at the first failed resize.
bool NEMA_Org_Vect_Complete(HWND owner, Image_Header_List list) {
  for (size_t k = 0; list[k]; ++k) {
    Image_Header* ima = list[k];
    if (ima->g1.org_vect && !NEMA_Org_Vect_Grow(owner, ima, (uint32_t)ima->z * ima->t, kSource0018)) return false;
  }
  return true;
}

// The sequence open around the current level.
bool NEMA_Enclosed_By(HWND owner, DICOM_Sequence_Root* root, int depth, uint16_t group, uint16_t element) {
  // Level 0 is the top of the record, with no sequence around it, so it never matches. g and e
  // start at zero so an unfilled query cannot match a real tag.
  if (depth < 1) return false;
  uint16_t g = 0, e = 0;
  DICOM_Attribute_Sequence_Get(owner, root, depth - 1, &g, &e, nullptr);
  return g == group && e == element;
}

// Stores the tag's first value in slot k of a per-item array, where k is the index of the current
// item of the directly enclosing (0054,a.sequence). Returns 0 only when allocating the array
// fails. Skips and warnings return 1, so the caller keeps parsing.
int NEMA_Store_Item(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, const NEMA_Item_Array& a,
                    const char* source) {
  const int depth = DICOM_Attribute_Sequence_Depth(owner, root);
  // A top-level tag is not inside any item, so nothing is stored and the tag is not marked.
  if (depth < 1) return 1;
  if (!NEMA_Enclosed_By(owner, root, depth, 0x0054, a.sequence)) {
    // Outside the expected sequence the value is dropped. mark_elsewhere decides whether the tag
    // is still counted as used.
    if (a.mark_elsewhere) tag->flags |= TAG_USED;
    return 1;
  }
  const int32_t k = DICOM_Attribute_Sequence_End(owner, root, depth);
  // The index must fit the declared count. With count 3, a fourth item (k = 3) only raises the
  // mismatch warning.
  if (k < 0 || k >= a.count) {
    Error_Fct(owner, Warning_Kind, a.mismatch, tag->group, tag->element);
    return 1;
  }
  const size_t size = a.kind == NEMA_ITEM_U16 ? sizeof(uint16_t) : sizeof(int32_t);
  // The array is allocated once with count entries: 2 bytes each for U16, 4 otherwise. An array
  // already present is reused as it is, so its length must still cover count.
  if (!*a.array && !Image_Resize_Array(owner, a.array, 0, a.count, size, source, a.var)) return 0;
  if (a.kind == NEMA_ITEM_FLOAT) {
    float* f = NEMA_Read_Value_Float(owner, tag, 0);
    if (!f) return 1;
    static_cast<float*>(*a.array)[k] = f[0];
  } else {
    int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
    if (!v) return 1;
    if (a.kind == NEMA_ITEM_U16)
      static_cast<uint16_t*>(*a.array)[k] = (uint16_t)v[0];
    else
      static_cast<int32_t*>(*a.array)[k] = v[0];
  }
  // With mark false the value is stored but the tag is left unmarked.
  if (a.mark) tag->flags |= TAG_USED;
  return 1;
}

namespace {

const char kMismatch0031[] = MK_WARNING MK_TAG " Mismatch with (0054,0031)";
const char kMismatch0051[] = MK_WARNING MK_TAG " Mismatch with (0054,0051)";
const char kMismatch0061[] = MK_WARNING MK_TAG " Mismatch with (0054,0061)";

// Adds the running sum of frame times (milliseconds) to the t of each
// position the vector holds; surplus values are left unused.
void Running_Times(Image_Header* ima, const float* values, uint32_t n) {
  const uint32_t have = NEMA_Org_Vect_Length(ima);
  float s = 0;
  // The loop stops at whichever is shorter, n or the vector. For frame times 100, 100 and 50 ms,
  // entries 0, 1 and 2 gain 0.1, 0.2 and 0.25 s.
  for (uint32_t i = 0; i < n && i < have; ++i) {
    s += values[i];
    ima->g1.org_vect[i].t += s / 1000.0f;
  }
}

// A new position vector of n copies of the origin, frame i later by i x step.
bool Org_Vect_From_Origin(HWND owner, Image_Header* ima, uint32_t n, float step) {
  // calloc is asked for at least one entry so that a zero count still yields an allocation.
  auto* v = static_cast<Vect*>(calloc(n ? n : 1, sizeof(Vect)));
  if (!v) {
    Report_Alloc_Failure(owner, __LINE__, kSource0018, ALLOC_CALLOC, "ima->g1.org_vect", n, sizeof(Vect));
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    v[i] = ima->g1.org;
    // With step 0.04, entry 3 gets the origin's t plus 0.12.
    v[i].t += (float)i * step;
  }
  // The previous vector is released only after the new one is filled, so a failed calloc leaves it
  // in place.
  free(ima->g1.org_vect);
  ima->g1.org_vect = v;
  ima->g1.nb_org_vect = n;
  return true;
}

// A code value without the blanks that pad it to an even length.
std::string Unpadded(const char* value) {
  std::string s = value;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One recognised position code with the patient_position and patient_entry values it sets.
struct Position_Code {
  const char* code;
  uint8_t position;
  uint8_t entry;
};

// Head-first codes share entry 0x10 and feet-first codes share 0x20. The suffixes S, P, DL and DR
// map to positions 1 to 4 in both halves.
const Position_Code kPositions[] = {
    {"HFS", 1, 0x10}, {"HFP", 2, 0x10}, {"HFDL", 3, 0x10}, {"HFDR", 4, 0x10},
    {"FFS", 1, 0x20}, {"FFP", 2, 0x20}, {"FFDL", 3, 0x20}, {"FFDR", 4, 0x20},
};

// Pixel size and origin from an ultrasound region in centimetres.
void Region_Pixel_Size(Image_Header* ima, const US_Region& r) {
  // The pixel size is derived only once, while size.x is still undefined, and only for spatial
  // format ≤ 1, data type ≤ 2 and unit code 3 on both axes. Any other region leaves the header as
  // it is.
  if (ima->g1.size.x != UNDEFINED_VALUE || r.spatial_format > 1 || r.data_type > 2 || r.units_x != 3 ||
      r.units_y != 3)
    return;
  // A region delta of 0.02 gives a size of 0.2.
  ima->g1.size.x = r.delta_x * 10;
  ima->g1.size.y = r.delta_y * 10;
  // The origin is the reference value less the pixel offset ref_x0 + x0 times the pixel size. With
  // ref_value_x 0, ref_x0 100, x0 20 and size 0.2, org.x is −24. The sum is taken in 64 bits, so
  // mixing the signed and unsigned offsets cannot overflow.
  ima->g1.org.x = r.ref_value_x * 10 - (float)((int64_t)r.ref_x0 + r.x0) * ima->g1.size.x;
  ima->g1.org.y = r.ref_value_y * 10 - (float)((int64_t)r.ref_y0 + r.y0) * ima->g1.size.y;
  ima->flags |= IMA_ORIENTATION_KNOWN;
}

// (0018,6012) to (0018,6032) into the region of the current item. 0 after an
// allocation failure.
int Region_Element(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header* ima, int depth) {
  const uint16_t el = tag->element;
  // These four elements are read as floats; every other region element is read as an integer.
  const bool is_float = el == 0x6028 || el == 0x602A || el == 0x602C || el == 0x602E;
  switch (el) {
    case 0x6012: case 0x6014: case 0x6016: case 0x6018: case 0x601A: case 0x601C: case 0x601E:
    case 0x6020: case 0x6022: case 0x6024: case 0x6026: case 0x6028: case 0x602A: case 0x602C:
    case 0x602E: case 0x6030: case 0x6032: break;
    default: return 1;
  }
  // k is the current item of the sequence at this depth. Without an item, only (0018,602E) still
  // proceeds, falling back to region 0.
  int32_t k = DICOM_Attribute_Sequence_End(owner, root, depth);
  if (k < 0) {
    if (el != 0x602E) return 1;
    k = 0;
  }
  int32_t* v = nullptr;
  float* f = nullptr;
  // An unreadable value is skipped with success, and the region array is not grown.
  if (is_float ? !(f = NEMA_Read_Value_Float(owner, tag, 0)) : !(v = NEMA_Read_Value_Int(owner, tag, 0))) return 1;
  Image_US& us = ima->g4.us;
  // The region array grows to k + 1 entries. A non-positive count is treated as an empty array.
  if (k >= us.nb_us_region) {
    void* a = us.region;
    if (!Image_Resize_Array(owner, &a, us.nb_us_region > 0 ? (size_t)us.nb_us_region : 0, (size_t)k + 1,
                           sizeof(US_Region), kSource0018, "ima->g4.us.region"))
      return 0;
    us.region = static_cast<US_Region*>(a);
    us.nb_us_region = k + 1;
  }
  US_Region& r = us.region[k];
  switch (el) {
    case 0x6012: r.spatial_format = (uint16_t)v[0]; break;
    case 0x6014: r.data_type = (uint16_t)v[0]; break;
    case 0x6016: r.region_flags = (uint32_t)v[0]; break;
    case 0x6018: r.x0 = (uint32_t)v[0]; break;
    case 0x601A: r.y0 = (uint32_t)v[0]; break;
    case 0x601C: r.x1 = (uint32_t)v[0]; break;
    case 0x601E: r.y1 = (uint32_t)v[0]; break;
    case 0x6020: r.ref_x0 = v[0]; break;
    case 0x6022: r.ref_y0 = v[0]; break;
    case 0x6024: r.units_x = (uint16_t)v[0]; break;
    case 0x6026: r.units_y = (uint16_t)v[0]; break;
    case 0x6028: r.ref_value_x = f[0]; break;
    case 0x602A: r.ref_value_y = f[0]; break;
    case 0x602C: r.delta_x = f[0]; break;
    case 0x602E:
      r.delta_y = f[0];
      // (0018,602E) triggers the pixel-size derivation, so only region fields parsed before it
      // count. Units or deltas arriving later do not change the result.
      Region_Pixel_Size(ima, r);
      break;
    case 0x6030: r.transducer_frequency = (uint32_t)v[0]; break;
    case 0x6032: r.pulse_repetition_frequency = (uint32_t)v[0]; break;
    default: break;
  }
  return 1;
}

// Sequence elements whose items are parsed recursively through NEMA_Walk_Sequence instead of being
// read as values.
bool Walked_Sequence(uint16_t el) {
  switch (el) {
    case 0x6011: case 0x9042: case 0x9049: case 0x9112: case 0x9114: case 0x9115: case 0x9119:
    case 0x9125: case 0x9226: case 0x9806: case 0x9807: return true;
    default: return false;
  }
}

}  // namespace

Image_Header_List NEMA_Parse_0018(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_0018(%04x,%04x)", tag->group, tag->element);
  // The target image is chosen before dispatch, for sequences as well as values.
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, nullptr);
  const uint16_t el = tag->element;
  if (Walked_Sequence(el)) return NEMA_Walk_Sequence(owner, root, tag, list);
  // A zero-length value is skipped, leaving the list as it is.
  if (tag->length <= 0) return list;
  const int depth = DICOM_Attribute_Sequence_Depth(owner, root);
  Image_NM& nm = ima->g4.nm;

  // Cleared only by failed text copies, item or region allocations and position vector creation;
  // any of these makes the call return null.
  bool ok = true;
  // Returns false when the value cannot be read or copied. It returns true even when the trimmed
  // text is empty, so callers also test the field for null.
  auto text = [&](char** field, const char* var) {
    char** s = NEMA_Read_Value_Str(owner, tag, 0);
    if (!s) return false;
    ok = NEMA_Take_Text(owner, kSource0018, field, s[0], var);
    tag->flags |= TAG_USED;
    return ok;
  };
  // scale converts at the point of storage: scan time 1500 with scale 1/1000 stores 1.5.
  auto number = [&](float* field, float scale = 1) {
    float* f = NEMA_Read_Value_Float(owner, tag, 0);
    if (!f) return;
    *field = f[0] * scale;
    tag->flags |= TAG_USED;
  };
  // The first integer is converted to whatever type the field has.
  auto integer = [&](auto* field) {
    int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
    if (!v) return;
    *field = static_cast<std::remove_reference_t<decltype(*field)>>(v[0]);
    tag->flags |= TAG_USED;
  };
  auto date = [&](Date_Record* field) {
    Date_Record* d = NEMA_Read_Value_Date(owner, tag, 0);
    if (!d) return;
    Vald_Date_Copy(field, d);
    tag->flags |= TAG_USED;
  };
  auto time = [&](Time_Record* field) {
    Time_Record* t = NEMA_Read_Value_Time(owner, tag, 0);
    if (!t) return;
    Vald_Time_Copy(field, t);
    tag->flags |= TAG_USED;
  };
  // Fills a two-slot spacing. When there is only one value, or the second is zero, the first is
  // copied into both slots and the tag is marked deleted rather than used. "0.1\0" gives 0.1 and
  // 0.1.
  auto pair = [&](float* slots) {
    float* f = NEMA_Read_Value_Float(owner, tag, 0);
    if (!f) return;
    slots[0] = f[0];
    if (tag->vm > 1 && f[1] != 0.0f) {
      slots[1] = f[1];
      tag->flags |= TAG_USED;
    } else {
      slots[1] = f[0];
      tag->flags |= TAG_DELETED;
    }
  };
  auto item = [&](void** array, bool is_float, uint16_t count, uint16_t sequence, const char* mismatch,
                  const char* var, bool mark = true) {
    const NEMA_Item_Array a{array, is_float ? NEMA_ITEM_FLOAT : NEMA_ITEM_I32, count, sequence, mismatch, var, mark, true};
    ok = NEMA_Store_Item(owner, root, tag, a, kSource0018) != 0;
  };
  // Per-rotation arrays are indexed by the item of (0054,0052), counted by nb_rotations, and warn
  // with the (0054,0051) mismatch.
  auto rotation_item = [&](float** array, const char* var) {
    item(reinterpret_cast<void**>(array), true, nm.nb_rotations, 0x0052, kMismatch0051, var);
  };

  switch (el) {
    case 0x0010:
      // Bit 1 of contrast_flag is set when the agent text is present and does not begin with
      // "NONE".
      if (text(&ima->g4.contrast_str, "ima->g4.contrast_str") && ima->g4.contrast_str &&
          strncmp(ima->g4.contrast_str, "NONE", 4) != 0)
        ima->g4.contrast_flag = 1;
      break;
    case 0x0015: text(&ima->g4.anatomical_location, "ima->g4.anatomical_location"); break;
    case 0x0020:
      if (text(&ima->g4.scanning_sequence, "ima->g4.scanning_sequence") && ima->g4.scanning_sequence) {
        const char* s = ima->g4.scanning_sequence;
        // SCANOSCOPE must be tested before SCAN, which is its prefix. Otherwise it would set bit 1
        // instead of 16.
        if (strncmp(s, "SCANOSCOPE", 10) == 0) ima->scan_type |= 16;
        else if (strncmp(s, "SCAN", 4) == 0) ima->scan_type |= 1;
        else if (strncmp(s, "TOPO", 4) == 0) ima->scan_type |= 16;
        else if (strncmp(s, "TSE", 3) == 0) ima->scan_type |= 1;
        // This test is separate from the scan_type chain: both SPECT values mark the image type as
        // EMISSION.
        if (strncmp(s, "SPECT STEP", 10) == 0 || strncmp(s, "SPECT ECG", 9) == 0)
          ok = NEMA_Take_Text(owner, kSource0018, &nm.image_type_4, "EMISSION", "ima->g4.nm.image_type_4");
      }
      break;
    case 0x0021: text(&ima->g4.mr.sequence_variant, "ima->g4.mr.sequence_variant"); break;
    case 0x0022: text(&ima->g4.scan_options, "ima->g4.scan_options"); break;
    case 0x0023: text(&ima->g4.mr.acquisition_type, "ima->g4.mr.acquisition_type"); break;
    case 0x0024: text(&ima->g4.mr.pulse_seq, "ima->g4.mr.pulse_seq"); break;
    case 0x0025: text(&ima->g4.mr.angio_flag, "ima->g4.mr.angio_flag"); break;
    case 0x0030:
      // The radionuclide name is also copied as the radiopharmaceutical name; a later (0018,0031)
      // overwrites that copy.
      if (text(&nm.radionuclide.original_name, "ima->g4.nm.radionuclide.original_name"))
        ok = NEMA_Take_Text(owner, kSource0018, &nm.radiopharmaceutical.original_name, nm.radionuclide.original_name,
                       "ima->g4.nm.radiopharmaceutical.original_name");
      break;
    case 0x0031: text(&nm.radiopharmaceutical.original_name, "ima->g4.nm.radiopharmaceutical.original_name"); break;
    case 0x0050: number(&ima->g1.size.z); break;
    case 0x0060: number(&ima->g4.kvp); break;
    case 0x0070: integer(&nm.counts_accumulated); break;
    case 0x0080: number(&ima->g4.mr.tr); break;
    case 0x0081: number(&ima->g4.mr.te); break;
    case 0x0082: number(&ima->g4.mr.ti); break;
    case 0x0083: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) break;
      // The integer count is stored as a float.
      ima->g4.mr.nb_averages = (float)v[0];
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0084: number(&ima->g4.mr.frequency); break;
    case 0x0085: text(&ima->g4.mr.imaging_nucleus, "ima->g4.mr.imaging_nucleus"); break;
    case 0x0086: integer(&ima->g4.mr.echo_number); break;
    case 0x0087:
      number(&ima->g4.mr.field_strength);
      // Values above 100 are rescaled: 15000 becomes 1.5.
      if (ima->g4.mr.field_strength > 100.0f) ima->g4.mr.field_strength /= 10000.0f;
      break;
    case 0x0088: number(&ima->g1.spacing.z); break;
    case 0x0089: integer(&ima->g4.mr.nb_phase_steps); break;
    case 0x0090: number(&ima->g4.scan_diameter); break;
    case 0x0091: integer(&ima->g4.mr.echo_train); break;
    case 0x0093: number(&ima->g4.mr.percent_sampling); break;
    case 0x1000: text(&ima->g4.serial_number, "ima->g4.serial_number"); break;
    case 0x1004: text(&ima->g4.cr.plate_ID, "ima->g4.cr.plate_ID"); break;
    case 0x1012: date(&ima->g4.sc.capture_date); break;
    case 0x1014: time(&ima->g4.sc.capture_time); break;
    case 0x1016: text(&ima->g4.sc.manufacturer, "ima->g4.sc.manufacturer"); break;
    case 0x1018: text(&ima->g4.sc.model, "ima->g4.sc.model"); break;
    case 0x1019: text(&ima->g4.sc.software_version, "ima->g4.sc.software_version"); break;
    case 0x1020: text(&ima->g4.software_version, "ima->g4.software_version"); break;
    case 0x1023: text(&ima->g4.sc.image_format_acquired, "ima->g4.sc.image_format_acquired"); break;
    case 0x1030: text(&ima->g4.scan_protocol, "ima->g4.scan_protocol"); break;
    case 0x1040: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // The two substring tests are independent and case-sensitive, so a value containing both
      // sets bits 2 and 4.
      if (strstr(s[0], "IV")) ima->g4.contrast_flag |= 2;
      if (strstr(s[0], "oral")) ima->g4.contrast_flag |= 4;
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1041: number(&ima->g4.contrast_volume); break;
    case 0x1042: time(&ima->g4.contrast_start); break;
    case 0x1043: time(&ima->g4.contrast_stop); break;
    case 0x1044: number(&ima->g4.contrast_dose); break;
    case 0x1063: {
      float* f = NEMA_Read_Value_Float(owner, tag, 0);
      if (!f) break;
      ima->g1.frame_time = f[0];
      // The frame time is kept as read, and also as a t spacing divided by 1000: 40 gives 0.04.
      ima->g1.spacing.t = f[0] / 1000.0f;
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1065: {
      float* f = NEMA_Read_Value_Float(owner, tag, 0);
      if (!f) break;
      const uint32_t n = tag->vm;
      // Without a position vector, one of vm copies of the origin is created with zero step before
      // the running times are added.
      if (!ima->g1.org_vect && !(ok = Org_Vect_From_Origin(owner, ima, n, 0))) break;
      Running_Times(ima, f, n);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1066: {
      float* f = NEMA_Read_Value_Float(owner, tag, 0);
      if (!f) break;
      const uint32_t n = tag->vm;
      // Several values are accumulated into per-frame positions stepped by spacing.t. A single
      // value is added to spacing.t after division by 1000.
      if (n > 1) {
        if (!ima->g1.org_vect && !(ok = Org_Vect_From_Origin(owner, ima, n, ima->g1.spacing.t))) break;
        Running_Times(ima, f, n);
      } else {
        ima->g1.spacing.t += f[0] / 1000.0f;
      }
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1071: number(&nm.radiopharmaceutical_volume); break;
    case 0x1072: time(&nm.radiopharmaceutical_start_time); break;
    case 0x1073: time(&nm.radiopharmaceutical_stop_time); break;
    case 0x1074: number(&nm.total_dose); break;
    case 0x1075: number(&nm.half_life); break;
    case 0x1076: number(&nm.positron_fraction); break;
    case 0x1077: number(&nm.specific_activity); break;
    case 0x1081:
      item(reinterpret_cast<void**>(&nm.low_RR_value), false, nm.nb_RR_intervals, 0x0062, kMismatch0061,
           "ima->g4.nm.low_RR_value");
      break;
    case 0x1082:
      item(reinterpret_cast<void**>(&nm.high_RR_value), false, nm.nb_RR_intervals, 0x0062, kMismatch0061,
           "ima->g4.nm.high_RR_value");
      break;
    case 0x1100: number(&ima->g4.recon_diameter); break;
    case 0x1110: number(&ima->g4.dist_source_detector); break;
    case 0x1111: number(&ima->g4.dist_source_patient); break;
    case 0x1120: number(&ima->g4.gantry_tilt); break;
    case 0x1121: number(&ima->g4.gantry_slew); break;
    case 0x1130:
      // At the top level this is the image's table value; inside a sequence it is stored per
      // rotation item.
      if (depth == 0) number(&ima->g4.table_height);
      else rotation_item(&nm.table_height, "ima->g4.nm.table_height");
      break;
    case 0x1131:
      if (depth == 0) number(&ima->g4.table_position);
      else rotation_item(&nm.table_pos, "ima->g4.nm.table_pos");
      break;
    case 0x1140: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      const std::string v = Unpadded(s[0]);
      // Only CC and CW set the direction. Any other value leaves it unchanged, though the tag is
      // still marked used.
      if (v == "CC") ima->g4.rotation_direction = 2;
      else if (v == "CW") ima->g4.rotation_direction = 1;
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1143: rotation_item(&nm.scan_arc, "ima->g4.nm.scan_arc"); break;
    case 0x1144: rotation_item(&nm.angular_step, "ima->g4.nm.angular_step"); break;
    case 0x1150: number(&ima->g4.scan_time, 1.0f / 1000.0f); break;
    case 0x1151: number(&ima->g4.tube_current); break;
    case 0x1152: number(&ima->g4.exposure); break;
    case 0x1155: text(&ima->g4.cr.radiation_setting, "ima->g4.cr.radiation_setting"); break;
    case 0x1160: text(&ima->g4.filter, "ima->g4.filter"); break;
    case 0x1164: pair(ima->g4.cr.imager_pixel_spacing); break;
    case 0x1170: number(&ima->g4.generator_power); break;
    case 0x1180: text(&ima->g4.collimator_name, "ima->g4.collimator_name"); break;
    case 0x1190: number(&ima->g4.focal_spot); break;
    case 0x1242:
      if (depth == 0) {
        // At the top level the frame duration becomes size.t divided by 1000: 50 gives 0.05.
        number(&ima->g1.size.t, 1.0f / 1000.0f);
      } else if (NEMA_Enclosed_By(owner, root, depth, 0x0054, 0x0032)) {
        item(reinterpret_cast<void**>(&nm.frame_duration), false, nm.nb_phases, 0x0032, kMismatch0031,
             "ima->g4.nm.frame_duration", false);
      } else if (NEMA_Enclosed_By(owner, root, depth, 0x0054, 0x0052)) {
        // The array is counted by the phases (as the record's copy takes
        // it): an index it cannot hold is a phase-count mismatch too.
        const int32_t k = DICOM_Attribute_Sequence_End(owner, root, depth);
        // The item index is bounded by nb_rotations here, while the store itself bounds it by
        // nb_phases.
        if (k >= 0 && k < nm.nb_rotations)
          item(reinterpret_cast<void**>(&nm.frame_duration), false, nm.nb_phases, 0x0052, kMismatch0031,
               "ima->g4.nm.frame_duration", false);
        else
          Error_Fct(owner, Warning_Kind, kMismatch0051, tag->group, tag->element);
      }
      break;
    case 0x1260: text(&ima->g4.cr.plate_type, "ima->g4.cr.plate_type"); break;
    case 0x1261: text(&ima->g4.cr.phosphor_type, "ima->g4.cr.phosphor_type"); break;
    case 0x1310: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) break;
      // At most four values are copied, and never more than the tag holds.
      for (uint32_t k = 0; k < 4 && k < tag->vm; ++k) ima->g4.mr.acq_matrix[k] = v[k];
      tag->flags |= TAG_USED;
      break;
    }
    case 0x1312: text(&ima->g4.mr.phase_encoding_dir, "ima->g4.mr.phase_encoding_dir"); break;
    case 0x1314: number(&ima->g4.mr.flip_angle); break;
    case 0x1400: text(&ima->g4.cr.processing_desc, "ima->g4.cr.processing_desc"); break;
    case 0x1401: text(&ima->g4.cr.processing_code, "ima->g4.cr.processing_code"); break;
    case 0x1402: text(&ima->g4.cr.cassette_orient, "ima->g4.cr.cassette_orient"); break;
    case 0x1403: text(&ima->g4.cr.cassette_size, "ima->g4.cr.cassette_size"); break;
    case 0x1404: number(&ima->g4.cr.exposures_on_plate); break;
    case 0x1405: number(&ima->g4.cr.relative_exposure); break;
    case 0x4000:
      if (text(&ima->g1.image_comment, "ima->g1.image_comment"))
        ok = NEMA_Take_Text(owner, kSource0018, &ima->g3.comments[2], ima->g1.image_comment, "ima->g3.comments[2]");
      break;
    case 0x5100: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      const std::string v = Unpadded(s[0]);
      // Codes are matched exactly once the padding is removed, and the first match sets both
      // position and entry.
      for (const Position_Code& c : kPositions) {
        if (v != c.code) continue;
        ima->g3.patient_position = c.position;
        ima->g3.patient_entry = c.entry;
        break;
      }
      // PRONE and SUPINE set only the position, leaving the entry as it was.
      if (v == "PRONE") ima->g3.patient_position = 2;
      else if (v == "SUPINE") ima->g3.patient_position = 1;
      tag->flags |= TAG_USED;
      break;
    }
    case 0x6000: number(&ima->g4.cr.sensitivity); break;
    case 0x9073: number(&ima->g4.scan_time); break;
    case 0x9074: {
      Date_Record* d = NEMA_Read_Value_Date(owner, tag, 0);
      // The time is read only after the date succeeds, and nothing is stored unless both are read.
      Time_Record* t = d ? NEMA_Read_Value_Time(owner, tag, 0) : nullptr;
      if (!d || !t) break;
      Vald_Date_Copy(&ima->g1.image_date, d);
      Vald_Time_Copy(&ima->g1.image_time, t);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x9220: number(&ima->g1.frame_time); break;
    case 0x9403: number(&ima->g4.cr.dist_object_table); break;
    case 0x9404: pair(ima->g4.cr.object_pixel_spacing); break;
    case 0x9449: number(&ima->g4.cr.beam_angle); break;
    default:
      // Region elements of the ultrasound range fall through to here; those outside
      // Region_Element's list are ignored.
      if (el >= 0x6012 && el <= 0x6032) ok = Region_Element(owner, root, tag, ima, depth) != 0;
      break;
  }
  return ok ? list : nullptr;
}
