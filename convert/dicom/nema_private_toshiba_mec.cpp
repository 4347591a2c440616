// Toshiba private elements: patient entry, position and scout flag of CT
// images, the frame organisation of nuclear-medicine files (static, whole
// body, dynamic, gated, SPECT and gated SPECT), and the refusal of CT
// raw-data files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/dicom/nema_private.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text.h"

namespace {

// Source name passed to every allocation-failure report of this file.
constexpr const char* kSourceMEC = "NEMA_Private_TOSHIBA_MEC_1";

// Reported as an error when a 7FF1 element holds raw data; Raw_Data still returns success
// afterwards, so parsing goes on.
const char kRawData[] = MK_ERROR "This is not an image!  This file contains the raw CT data.";
// Formatted with the element's group and element; Angular_Steps issues it when there are fewer
// step values than rotations.
const char kMismatch[] = MK_WARNING "tag(%04x,%04x) mismatched with the number of rotations in this file!";

// Null reads as empty. After Str_Trim works in place, the copy returned stops at the first null
// character, so the string's length matches the trimmed text.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  Str_Trim(s.data());
  return s.c_str();
}

// False for a null text; an empty prefix matches any non-null text.
bool Starts(const char* text, const char* prefix) { return text && !strncmp(text, prefix, strlen(prefix)); }

// The element's texts without an empty last one; false when unreadable.
bool Values(HWND owner, DICOM_Attribute* tag, std::vector<std::string>& out) {
  char** s = NEMA_Read_Value_Str(owner, tag, 0);
  if (!s) return false;
  for (uint32_t k = 0; k < tag->vm; ++k) out.push_back(Trimmed(s[k]));
  // Only the final value is checked, so an empty value in the middle is kept; a value of blanks
  // counts as empty once trimmed.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return true;
}

// A 1-based, inclusive frame range as read from the element, e.g. "1-32" gives {1, 32}.
struct Range {
  int first;
  int last;
};

// Frame ranges "first-last" (or "first last"), one per value.
std::vector<Range> Ranges(const std::vector<std::string>& values) {
  std::vector<Range> r;
  // Taken by copy so the dashes can be replaced without touching the input.
  for (std::string v : values) {
    for (char& c : v)
      if (c == '-') c = ' ';
    // Numbers sscanf cannot read stay 0: "5" gives {5, 0}, an empty or non-numeric text {0, 0}.
    // Every value yields one range, so range indices match value positions.
    Range range{0, 0};
    sscanf(v.c_str(), "%d %d", &range.first, &range.last);
    r.push_back(range);
  }
  return r;
}

// A per-image vector of n entries, zeroed; none when there is no image.
// False after an allocation failure (reported).
bool New_Vector(HWND owner, uint16_t** v, size_t n, const char* var) {
  // The old vector is freed first, so the field must be null or owned by the header; for n == 0
  // the field ends up null and the call still succeeds.
  free(*v);
  *v = nullptr;
  if (n == 0) return true;
  *v = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
  // The failure is reported with n and the element size; the field stays null.
  if (!*v) Report_Alloc_Failure(owner, __LINE__, kSourceMEC, ALLOC_CALLOC, var, (int64_t)n, sizeof(uint16_t));
  return *v != nullptr;
}

// Replaces the old array with a zeroed one of n elements, at least one even when n is 0, so
// success always leaves a non-null field; returns the array, or null after a reported failure.
template <class T>
T* New_Array(HWND owner, T** a, size_t n, const char* var) {
  free(*a);
  *a = static_cast<T*>(calloc(n ? n : 1, sizeof(T)));
  if (!*a) Report_Alloc_Failure(owner, __LINE__, kSourceMEC, ALLOC_CALLOC, var, (int64_t)n, sizeof(T));
  return *a;
}

// Clearing the field keeps later New_Vector calls from freeing a stale pointer.
void Free_Vector(uint16_t** v) {
  free(*v);
  *v = nullptr;
}

// The frames k = 0 .. N - 1 of the ranges, with the range index and the
// frame's 1-based position in its range; at most `limit` frames, and never
// past the last range. Returns the index of the range the walk ended in.
template <class Fn>
size_t Walk(const std::vector<Range>& ranges, size_t limit, Fn frame) {
  if (ranges.empty()) return 0;
  // The frame count is the last frame of the final range, so that range is expected to end the
  // walk; limit caps it at the number of images.
  const int n = ranges.back().last;
  size_t r = 0;
  for (int k = 0; k < n && (size_t)k < limit; ++k) {
    while (k + 1 > ranges[r].last && r + 1 < ranges.size()) ++r;
    if (k + 1 > ranges[r].last) break;
    // Frame k is frame number k + 1, so its position is k + 1 - first + 1: with ranges 1-10 and
    // 11-20, k = 10 is in range 1 at position 1.
    frame((size_t)k, r, (uint16_t)(k - ranges[r].first + 2));
  }
  // r + 1 counts the ranges the walk reached; 0 comes back both for no ranges and for a walk that
  // stayed in the first range.
  return r;
}

// Sets the third image-type text, with allocation failures reported under this file's source name.
bool Set_Texts(HWND owner, Image_NM& nm, const char* type_3) {
  return NEMA_Take_Text(owner, kSourceMEC, &nm.image_type_3, type_3, "ima->g4.nm.image_type_3");
}

// Frames per range, one per phase or rotation.
bool Frames_Per_Range(HWND owner, uint16_t** field, const std::vector<Range>& ranges, size_t count,
                      const char* var) {
  // The array gets count entries, at least one. Ranges beyond count are ignored, and entries past
  // the last range stay 0.
  if (!New_Array(owner, field, count, var)) return false;
  // E.g. ranges 1-30 and 31-60 give 30 and 30.
  for (size_t i = 0; i < count && i < ranges.size(); ++i)
    (*field)[i] = (uint16_t)(ranges[i].last - ranges[i].first + 1);
  return true;
}

// Handles element xx11 of dynamic and gated files, numbering each frame by its range and by its
// position in that range.
bool Frame_Organisation(HWND owner, Image_Header* ima, const std::vector<Range>& ranges) {
  Image_NM& nm = ima->g4.nm;
  const char* seq = ima->g4.scanning_sequence;
  // The frame count is the last frame of the final range, cut to 16 bits; it is 0 when there are
  // no ranges.
  const uint16_t n_frames = ranges.empty() ? 0 : (uint16_t)ranges.back().last;
  // One entry per slice and time point, z × t.
  const size_t images = (size_t)ima->z * ima->t;
  // A gated SPECT file only gets its 0x0071 count here; Rotations builds its per-image vectors for
  // elements xx13 and xx15.
  if (Starts(seq, "SPECT ECG")) return NEMA_NM_Set_Count(owner, nm, 0x0071, n_frames);
  const bool gated = Starts(seq, "EQULIB");
  if (!Set_Texts(owner, nm, gated ? "GATED" : "DYNAMIC")) return false;
  // Gated files number frames by R-R interval and time slot, the others by phase and time slice;
  // the two pointers let one walk fill either pair.
  uint16_t** third = gated ? &nm.RR_interval_vector : &nm.phase_vector;
  uint16_t** fourth = gated ? &nm.time_slot_vector : &nm.time_slice_vector;
  // The first failure returns at once; vectors already made stay on the header.
  if (!New_Vector(owner, &nm.energy_window_vector, images, "ima->g4.nm.energy_window_vector") ||
      !New_Vector(owner, &nm.detector_vector, images, "ima->g4.nm.detector_vector") ||
      !New_Vector(owner, third, images, gated ? "ima->g4.nm.RR_interval_vector" : "ima->g4.nm.phase_vector") ||
      !New_Vector(owner, fourth, images, gated ? "ima->g4.nm.time_slot_vector" : "ima->g4.nm.time_slice_vector"))
    return false;
  const size_t r = Walk(ranges, images, [&](size_t k, size_t range, uint16_t index) {
    // Every frame gets the single energy window and detector.
    nm.energy_window_vector[k] = 1;
    nm.detector_vector[k] = 1;
    (*third)[k] = (uint16_t)(range + 1);
    (*fourth)[k] = index;
  });
  // The number of ranges the walk reached, used as the phase or R-R interval count.
  const uint16_t walked = (uint16_t)(r + 1);
  if (!NEMA_NM_Set_Count(owner, nm, 0x0011, 1) || !NEMA_NM_Set_Count(owner, nm, 0x0021, 1)) return false;
  if (gated)
    return NEMA_NM_Set_Count(owner, nm, 0x0061, walked) && NEMA_NM_Set_Count(owner, nm, 0x0071, n_frames);
  // Frames per phase are counted over walked ranges only, so a range the images never reached gets
  // no entry.
  return NEMA_NM_Set_Count(owner, nm, 0x0031, walked) && NEMA_NM_Set_Count(owner, nm, 0x0101, n_frames) &&
         Frames_Per_Range(owner, &nm.nb_frame_in_phases, ranges, walked, "ima->g4.nm.nb_frame_in_phases");
}

// Handles elements xx13 and xx15: frame ranges per rotation in tomographic files, or per time slot
// when the sequence is gated SPECT.
bool Rotations(HWND owner, Image_Header* ima, const std::vector<Range>& ranges) {
  Image_NM& nm = ima->g4.nm;
  const bool gated = Starts(ima->g4.scanning_sequence, "SPECT ECG");
  const size_t images = (size_t)ima->z * ima->t;
  if (!Set_Texts(owner, nm, gated ? "GATED TOMO" : "TOMO")) return false;
  // Tomographic files have no phases, so phase and time-slice vectors left by Frame_Organisation
  // are dropped.
  Free_Vector(&nm.phase_vector);
  Free_Vector(&nm.time_slice_vector);
  if (!New_Vector(owner, &nm.energy_window_vector, images, "ima->g4.nm.energy_window_vector") ||
      !New_Vector(owner, &nm.detector_vector, images, "ima->g4.nm.detector_vector") ||
      !New_Vector(owner, &nm.rotation_vector, images, "ima->g4.nm.rotation_vector") ||
      !New_Vector(owner, &nm.angular_view_vector, images, "ima->g4.nm.angular_view_vector"))
    return false;
  // Only gated SPECT gets R-R interval and time slot vectors; plain tomography leaves these fields
  // untouched.
  if (gated && (!New_Vector(owner, &nm.RR_interval_vector, images, "ima->g4.nm.RR_interval_vector") ||
                !New_Vector(owner, &nm.time_slot_vector, images, "ima->g4.nm.time_slot_vector")))
    return false;
  const size_t r = Walk(ranges, images, [&](size_t k, size_t range, uint16_t index) {
    nm.energy_window_vector[k] = 1;
    nm.detector_vector[k] = 1;
    // The angular view is the frame's 1-based position in its range.
    nm.angular_view_vector[k] = index;
    if (gated) {
      nm.rotation_vector[k] = 1;
      nm.RR_interval_vector[k] = 1;
      // In gated SPECT each range is a time slot of one rotation and one R-R interval.
      nm.time_slot_vector[k] = (uint16_t)(range + 1);
    } else {
      nm.rotation_vector[k] = (uint16_t)(range + 1);
    }
  });
  const uint16_t walked = (uint16_t)(r + 1);
  bool ok = true;
  if (gated) {
    // Gated SPECT: phase counts are zeroed, with one rotation, one R-R interval and as many time
    // slots as ranges walked.
    ok = NEMA_NM_Set_Count(owner, nm, 0x0031, 0) && NEMA_NM_Set_Count(owner, nm, 0x0101, 0) &&
         NEMA_NM_Set_Count(owner, nm, 0x0051, 1) && NEMA_NM_Set_Count(owner, nm, 0x0071, walked) &&
         NEMA_NM_Set_Count(owner, nm, 0x0061, 1);
  } else {
    // Plain tomography: one rotation per range walked.
    ok = NEMA_NM_Set_Count(owner, nm, 0x0051, walked);
  }
  return ok && NEMA_NM_Set_Count(owner, nm, 0x0021, 1) && NEMA_NM_Set_Count(owner, nm, 0x0011, 1) &&
         Frames_Per_Range(owner, &nm.nb_frame_in_rotation, ranges, nm.nb_rotations,
                          "ima->g4.nm.nb_frame_in_rotation");
}

// One angular step per rotation, and the arcs and start angles they give.
bool Angular_Steps(HWND owner, DICOM_Attribute* tag, Image_Header* ima, const std::vector<std::string>& values) {
  Image_NM& nm = ima->g4.nm;
  // The step count follows the rotation count already on the header.
  const size_t n = nm.nb_rotations;
  // With too few values it warns and succeeds, setting no steps and leaving the element unmarked.
  if (values.size() < n) {
    Error_Fct(owner, Warning_Kind, kMismatch, tag->group, tag->element);
    return true;
  }
  if (!New_Array(owner, &nm.angular_step, n, "ima->g4.nm.angular_step")) return false;
  // atof gives 0 for a value it cannot read.
  for (size_t i = 0; i < n; ++i) nm.angular_step[i] = (float)atof(values[i].c_str());
  tag->flags |= TAG_USED;
  // Arcs need the frames of each rotation.
  if (!nm.nb_frame_in_rotation) return true;
  if (!New_Array(owner, &nm.scan_arc, n, "ima->g4.nm.scan_arc")) return false;
  bool whole = false;
  for (size_t i = 0; i < n; ++i) {
    nm.scan_arc[i] = nm.nb_frame_in_rotation[i] * nm.angular_step[i];
    // Adding 0.1 before truncating absorbs float error: 60 frames of 3.0 degrees can give
    // 179.99998, which then reads as 180.
    const int a = (int)(nm.scan_arc[i] + 0.1);
    whole = whole || a == 180 || a == 360;
  }
  // Start angles are made only when at least one rotation covers exactly 180 or 360 degrees.
  if (!whole) return true;
  if (!New_Array(owner, &nm.start_angle, n, "ima->g4.nm.start_angle")) return false;
  for (size_t i = 0; i < n; ++i) {
    const int a = (int)(nm.scan_arc[i] + 0.1);
    // Rotations with any other arc get 0.
    nm.start_angle[i] = a == 180 ? 225.0f : 0.0f;
    // When several arcs are whole, the last one decides the rotation direction.
    if (a == 180) ima->g4.rotation_direction = 1;
    else if (a == 360) ima->g4.rotation_direction = 2;
  }
  return true;
}

// Handles element xx12, the frame times.
bool Frame_Times(HWND owner, Image_Header* ima, const std::vector<std::string>& values) {
  Image_NM& nm = ima->g4.nm;
  const char* seq = ima->g4.scanning_sequence;
  if (!Starts(seq, "EQULIB") && !Starts(seq, "SPECT ECG")) {
    // A per-phase array: it keeps at least one entry per phase.
    const size_t n = values.size() > nm.nb_phases ? values.size() : nm.nb_phases;
    if (!New_Array(owner, &nm.frame_duration, n, "ima->g4.nm.frame_duration")) return false;
    // atoi reads the leading integer and gives 0 for text it cannot read.
    for (size_t i = 0; i < values.size(); ++i) nm.frame_duration[i] = atoi(values[i].c_str());
    return true;
  }
  // Gated files use only the first value, or 0 when there is none, both as the frame time and as
  // the time of every slot.
  const float first = values.empty() ? 0.0f : (float)atof(values[0].c_str());
  ima->g1.frame_time = first;
  // Sized by nb_time_slots, with at least one entry, so the slot count must already be set.
  if (!New_Array(owner, &nm.time_slot_time, nm.nb_time_slots, "ima->g4.nm.time_slot_time")) return false;
  for (size_t i = 0; i < nm.nb_time_slots; ++i) nm.time_slot_time[i] = first;
  return true;
}

// Handles element xx01, the number of frames per slice.
bool Frame_Count(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
  // An unreadable value is skipped without failing the parse.
  if (!v) return true;
  const int32_t n = v[0];
  Image_NM& nm = ima->g4.nm;
  // Every per-image vector follows the new frame count.
  if (!Image_Resize_Image_Vectors(owner, ima, ima->z, (uint16_t)n)) return false;
  if (!NEMA_Take_Text(owner, kSourceMEC, &nm.image_type_4, "EMISSION", "ima->g4.nm.image_type_4")) return false;
  // Only a single frame marks a static or whole-body image. Other counts leave the organisation to
  // the range elements, and the element stays unmarked.
  if (n != 1) return true;
  tag->flags |= TAG_USED;
  const bool whole_body = Starts(ima->g4.scanning_sequence, "WHOLEBODY");
  if (!Set_Texts(owner, nm, whole_body ? "WHOLE BODY" : "STATIC")) return false;
  const size_t images = (size_t)ima->z * ima->t;
  if (!New_Vector(owner, &nm.energy_window_vector, images, "ima->g4.nm.energy_window_vector") ||
      !New_Vector(owner, &nm.detector_vector, images, "ima->g4.nm.detector_vector"))
    return false;
  for (size_t k = 0; k < images; ++k) nm.energy_window_vector[k] = nm.detector_vector[k] = 1;
  return NEMA_NM_Set_Count(owner, nm, 0x0011, 1) && NEMA_NM_Set_Count(owner, nm, 0x0021, 1);
}

// Handles element xx04 of group 7FF1.
bool Raw_Data(HWND owner, DICOM_Attribute* tag, Image_Header* ima) {
  char** s = NEMA_Read_Value_Str(owner, tag, 0);
  // A value that does not start with "RAW" is left unmarked for other parsers.
  if (!s || strncmp(s[0], "RAW", 3) != 0) return true;
  tag->flags |= TAG_USED;
  Error_Fct(owner, Error_Kind, kRawData);
  // Default dimensions and format are set only while no width is known.
  if (ima->x == 0) {
    ima->x = 1024;
    ima->y = 1000;
    ima->format = FORMAT_ISAC;
    ima->g2.compression = 1;
  }
  for (auto [field, var] : {std::pair{&ima->g1.study_comment, "ima->g1.study_comment"},
                            std::pair{&ima->g1.series_comment, "ima->g1.series_comment"}}) {
    // Comments that already hold text are kept.
    if (*field && **field) continue;
    if (!NEMA_Take_Text(owner, kSourceMEC, field, "RAW DATA (not an image)", var)) return false;
  }
  return true;
}

}  // namespace

// Only group 0019 is read; other groups return the list unchanged, so the parse goes on.
Image_Header_List Private_Parse_TOSHIBA_MEC_CT(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                               Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_TOSHIBA_MEC_CT(%04x,%04x)", tag->group, tag->element);
  if (tag->group != 0x0019) return list;
  // Values go to the first record of the list only.
  Image_Header* ima = list[0];
  switch (tag->element) {
    case 0x1108:
    case 0x110A: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      const std::string v = Trimmed(s[0]);
      if (tag->element == 0x1108) {
        // Any other entry text leaves the field as it was, yet the element is still marked used.
        if (v == "HF") ima->g3.patient_entry = 0x10;
        else if (v == "FF") ima->g3.patient_entry = 0x20;
      } else {
        // A position is stored as its index + 1, so SU gives 1 and DR gives 4; unknown texts leave
        // the field.
        static const char* const kPositions[] = {"SU", "PR", "DL", "DR"};
        for (uint8_t k = 0; k < 4; ++k)
          if (v == kPositions[k]) ima->g3.patient_position = (uint8_t)(k + 1);
      }
      tag->flags |= TAG_USED;
      break;
    }
    case 0x110B:
      if (float* f = NEMA_Read_Value_Float(owner, tag, 0)) {
        ima->g4.slice_location = f[0];
        tag->flags |= TAG_USED;
      }
      break;
    // Any value sets 16 and an empty one sets 1; this element is not marked used.
    case 0x110C: ima->scan_type = tag->length > 0 ? 16 : 1; break;
    default: break;
  }
  return list;
}

// Elements are told apart by their low byte, so the element matches whatever private block number
// it carries.
Image_Header_List Private_Parse_TOSHIBA_MEC_1(HWND owner, DICOM_Sequence_Root*, DICOM_Attribute* tag,
                                              Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in Private_Parse_TOSHIBA_MEC_1(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = list[0];
  bool ok = true;
  if (tag->group == 0x7FF1 && (tag->element & 0xFF) == 0x04) {
    ok = Raw_Data(owner, tag, ima);
  } else if (tag->group == 0x6B01) {
    const int low = tag->element & 0xFF;
    // A failed frame count ends the parse with a null list.
    if (low == 0x01) return Frame_Count(owner, tag, ima) ? list : nullptr;
    // Only xx11 to xx16 carry value lists; other elements pass untouched.
    if (low < 0x11 || low > 0x16) return list;
    std::vector<std::string> values;
    // Unreadable values leave both the list and the element untouched.
    if (!Values(owner, tag, values)) return list;
    switch (low) {
      case 0x11: ok = Frame_Organisation(owner, ima, Ranges(values)); break;
      case 0x12: ok = Frame_Times(owner, ima, values); break;
      case 0x13:
      case 0x15: ok = Rotations(owner, ima, Ranges(values)); break;
      case 0x14:
      // Angular_Steps marks the element itself, and only when enough values are present.
      case 0x16: return Angular_Steps(owner, tag, ima, values) ? list : nullptr;
      default: break;
    }
    if (ok) tag->flags |= TAG_USED;
  }
  // Null tells the caller that a step failed.
  return ok ? list : nullptr;
}
