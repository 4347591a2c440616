// Nuclear-medicine frame organisation: the frame index vectors with their
// counts and the per-item values of the energy-window, phase, rotation and
// time-slot sequences.
//
// Every per-item array holds exactly its count's entries once made: a count
// element met again resizes the arrays of its count (new entries zero), so
// that no later store or copy by the count passes an array's end.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/dicom_parse.h"
#include "dicom/nema_value.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text.h"

namespace {

// Reads the nuclear-medicine frame organisation of group 0054 into the nm block of the record that
// NEMA_Frame_Target picks. Frame index vectors are copied into 16-bit arrays of at least z x t
// entries. Count elements go through Set_Count, which resizes the per-item arrays that count
// already made. Item values inside their sequences are stored by NEMA_Store_Item against the count
// of their sequence. Energy-window ranges and names are stored at the index of their enclosing
// item and raise the window count when needed. Any false result from a helper makes
// NEMA_Parse_0054 return a null list, which ends the parse.
constexpr const char* kSource0054 = "NEMA_Parse_Group_0054";

const char kMismatch0031[] = MK_WARNING MK_TAG " Mismatch with (0054,0031)";
const char kMismatch0051[] = MK_WARNING MK_TAG " Mismatch with (0054,0051)";
const char kMismatch0071[] = MK_WARNING MK_TAG " Mismatch with (0054,0071)";

// One per-item array for Resize_All: the address of its field, the size of one entry, and the name
// given in failure reports.
struct Sized_Array {
  void** array;
  size_t size;
  const char* var;
};

// Arrays not yet made are skipped and stay unmade. The first failed resize stops the loop and
// returns false.
bool Resize_All(HWND owner, std::initializer_list<Sized_Array> arrays, size_t old_n, size_t new_n) {
  for (const Sized_Array& a : arrays)
    if (*a.array && !Image_Resize_Array(owner, a.array, old_n, new_n, a.size, kSource0054, a.var)) return false;
  return true;
}

template <typename T>
Sized_Array Of(T** array, const char* var) {
  return {reinterpret_cast<void**>(array), sizeof(T), var};
}

// The energy-window names past a smaller count are released before the
// array shrinks.
bool Resize_Energy_Windows(HWND owner, Image_NM& nm, uint16_t n) {
  if (nm.energy_window_name)
    for (size_t i = n; i < nm.nb_energy_windows; ++i) {
      free(nm.energy_window_name[i]);
      nm.energy_window_name[i] = nullptr;
    }
  // Resizes from the current count. Callers set nb_energy_windows only after this succeeds.
  return Resize_All(owner,
                    {Of(&nm.energy_window_lower_limit, "ima->g4.nm.energy_window_lower_limit"),
                     Of(&nm.energy_window_upper_limit, "ima->g4.nm.energy_window_upper_limit"),
                     Of(&nm.energy_window_name, "ima->g4.nm.energy_window_name")},
                    nm.nb_energy_windows, n);
}

// Sets a count and resizes the per-item arrays that it counts. false after
// an allocation failure.
bool Set_Count(HWND owner, Image_NM& nm, uint16_t element, uint16_t n) {
  switch (element) {
    case 0x0011:
      if (!Resize_Energy_Windows(owner, nm, n)) return false;
      nm.nb_energy_windows = n;
      return true;
    case 0x0031:
      if (!Resize_All(owner,
                      {Of(&nm.nb_frame_in_phases, "ima->g4.nm.nb_frame_in_phases"),
                       Of(&nm.phase_delay, "ima->g4.nm.phase_delay"),
                       Of(&nm.frame_duration, "ima->g4.nm.frame_duration"),
                       Of(&nm.phase_pause, "ima->g4.nm.phase_pause")},
                      nm.nb_phases, n))
        return false;
      nm.nb_phases = n;
      return true;
    case 0x0051:
      if (!Resize_All(owner,
                      {Of(&nm.nb_frame_in_rotation, "ima->g4.nm.nb_frame_in_rotation"),
                       Of(&nm.start_angle, "ima->g4.nm.start_angle"), Of(&nm.scan_arc, "ima->g4.nm.scan_arc"),
                       Of(&nm.angular_step, "ima->g4.nm.angular_step"), Of(&nm.table_pos, "ima->g4.nm.table_pos"),
                       Of(&nm.table_height, "ima->g4.nm.table_height")},
                      nm.nb_rotations, n))
        return false;
      nm.nb_rotations = n;
      return true;
    case 0x0061:
      if (!Resize_All(owner,
                      {Of(&nm.nominal_interval, "ima->g4.nm.nominal_interval"),
                       Of(&nm.frame_time, "ima->g4.nm.frame_time"), Of(&nm.low_RR_value, "ima->g4.nm.low_RR_value"),
                       Of(&nm.high_RR_value, "ima->g4.nm.high_RR_value"),
                       Of(&nm.interval_acquired, "ima->g4.nm.interval_acquired"),
                       Of(&nm.interval_rejected, "ima->g4.nm.interval_rejected")},
                      nm.nb_RR_intervals, n))
        return false;
      nm.nb_RR_intervals = n;
      return true;
    case 0x0071:
      if (!Resize_All(owner, {Of(&nm.time_slot_time, "ima->g4.nm.time_slot_time")}, nm.nb_time_slots, n))
        return false;
      nm.nb_time_slots = n;
      return true;
    // These counts have no arrays in this block, so only the number is stored.
    case 0x0021: nm.nb_detectors = n; return true;
    case 0x0081: nm.nb_slices = n; return true;
    case 0x0101: nm.nb_time_slices = n; return true;
    default: return true;
  }
}

// A frame index vector of the element's values. The vector holds at least
// z x t entries (zero past the values), as every per-image vector does.
bool Vector(HWND owner, DICOM_Attribute* tag, Image_Header* ima, uint16_t** vector, const char* var) {
  int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
  // An unreadable value is not a failure, and the old vector is kept.
  if (!v) return true;
  const size_t n = tag->vm;
  // The old vector is released before the new one is made. An element with no values leaves the
  // vector null.
  free(*vector);
  *vector = nullptr;
  tag->flags |= TAG_USED;
  if (n == 0) return true;
  const size_t images = (size_t)ima->z * ima->t;
  // For example, 4 values with z = 10 and t = 1 give 10 entries, the last 6 being zero.
  const size_t len = std::max(n, images);
  auto* out = static_cast<uint16_t*>(calloc(len, sizeof(uint16_t)));
  if (!out) {
    Report_Alloc_Failure(owner, __LINE__, kSource0054, ALLOC_CALLOC, var, (int64_t)len, sizeof(uint16_t));
    return false;
  }
  // Values are cut to 16 bits.
  for (size_t i = 0; i < n; ++i) out[i] = (uint16_t)v[i];
  *vector = out;
  return true;
}

// (0054,0014), (0054,0015) and (0054,0018) inside (0054,0013) items, indexed
// by the energy window whose item holds the range sequence.
bool Energy_Window(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_NM& nm) {
  const int depth = DICOM_Attribute_Sequence_Depth(owner, root);
  // Outside an energy-window item, the element is only marked as used.
  if (!NEMA_Enclosed_By(owner, root, depth, 0x0054, 0x0013)) {
    tag->flags |= TAG_USED;
    return true;
  }
  // The item index one level up is taken as the energy-window index. An index that is negative or
  // too large for the 16-bit count is ignored.
  const int32_t k = DICOM_Attribute_Sequence_End(owner, root, depth - 1);
  if (k < 0 || k >= 0xFFFF) return true;
  // An item past the count grows every energy-window array. For example, k = 2 with a count of 1
  // gives a count of 3, the new entries empty.
  if (k >= nm.nb_energy_windows) {
    if (!Resize_Energy_Windows(owner, nm, (uint16_t)(k + 1))) return false;
    nm.nb_energy_windows = (uint16_t)(k + 1);
  }
  const size_t n = nm.nb_energy_windows;
  if (tag->element == 0x0018) {
    char** s = NEMA_Read_Value_Str(owner, tag, 0);
    if (!s) return true;
    void* names = nm.energy_window_name;
    // The name array is made at the full count the first time a name arrives.
    if (!names && !Image_Resize_Array(owner, &names, 0, n, sizeof(char*), kSource0054, "ima->g4.nm.energy_window_name"))
      return false;
    nm.energy_window_name = static_cast<char**>(names);
    free(nm.energy_window_name[k]);
    nm.energy_window_name[k] = nullptr;
    // An empty name leaves the entry null.
    if (*s[0]) {
      nm.energy_window_name[k] = strdup(s[0]);
      if (!nm.energy_window_name[k]) {
        Report_Strdup_Failure(owner, __LINE__, kSource0054, "ima->g4.nm.energy_window_name[i]");
        return false;
      }
    }
  } else {
    float* f = NEMA_Read_Value_Float(owner, tag, 0);
    if (!f) return true;
    float** limits = tag->element == 0x0014 ? &nm.energy_window_lower_limit : &nm.energy_window_upper_limit;
    void* a = *limits;
    // The limit array is made at the full count the first time a limit arrives, so index k is
    // within it.
    if (!a && !Image_Resize_Array(owner, &a, 0, n, sizeof(float), kSource0054,
                                 tag->element == 0x0014 ? "ima->g4.nm.energy_window_lower_limit"
                                                        : "ima->g4.nm.energy_window_upper_limit"))
      return false;
    *limits = static_cast<float*>(a);
    (*limits)[k] = f[0];
  }
  tag->flags |= TAG_USED;
  return true;
}

// Elements whose items are walked by NEMA_Walk_Sequence, so their contents reach the group
// parsers.
bool Walked_Sequence(uint16_t el) {
  switch (el) {
    // Also the energy-window, radiopharmaceutical and gated information
    // sequences, whose items hold the range sequences and the dose and
    // R-R elements of group 0018.
    case 0x0012: case 0x0013: case 0x0016: case 0x0022: case 0x0032: case 0x0052: case 0x0062: case 0x0072:
    case 0x0300: case 0x0304: return true;
    default: return false;
  }
}

}  // namespace

// Gives other groups the same count setting and array resizing used here.
bool NEMA_NM_Set_Count(HWND owner, Image_NM& nm, uint16_t element, uint16_t n) {
  return Set_Count(owner, nm, element, n);
}

Image_Header_List NEMA_Parse_0054(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                  Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE5, "in NEMA_Parse_0054(%04x,%04x)", tag->group, tag->element);
  Image_Header* ima = NEMA_Frame_Target(owner, root, list, nullptr);
  const uint16_t el = tag->element;
  // Sequences are walked before the length test, whatever their length.
  if (Walked_Sequence(el)) return NEMA_Walk_Sequence(owner, root, tag, list);
  if (tag->length <= 0) return list;
  Image_NM& nm = ima->g4.nm;

  bool ok = true;
  // Stores one item value into the per-item array of the given count and sequence. The mismatch
  // text is what reports a disagreement with that count element. A false result from the store
  // makes the whole call return null.
  auto item = [&](void** array, NEMA_Item_Kind kind, uint16_t count, uint16_t sequence, const char* mismatch,
                  const char* var, bool mark = true) {
    const NEMA_Item_Array a{array, kind, count, sequence, mismatch, var, mark, false};
    ok = NEMA_Store_Item(owner, root, tag, a, kSource0054) != 0;
  };
  auto vector = [&](uint16_t** field, const char* var) { ok = Vector(owner, tag, ima, field, var); };

  switch (el) {
    case 0x0010: vector(&nm.energy_window_vector, "ima->g4.nm.energy_window_vector"); break;
    case 0x0020: vector(&nm.detector_vector, "ima->g4.nm.detector_vector"); break;
    case 0x0030: vector(&nm.phase_vector, "ima->g4.nm.phase_vector"); break;
    case 0x0050: vector(&nm.rotation_vector, "ima->g4.nm.rotation_vector"); break;
    case 0x0060: vector(&nm.RR_interval_vector, "ima->g4.nm.RR_interval_vector"); break;
    case 0x0070: vector(&nm.time_slot_vector, "ima->g4.nm.time_slot_vector"); break;
    case 0x0080: vector(&nm.slice_vector, "ima->g4.nm.slice_vector"); break;
    case 0x0090: vector(&nm.angular_view_vector, "ima->g4.nm.angular_view_vector"); break;
    case 0x0100: vector(&nm.time_slice_vector, "ima->g4.nm.time_slice_vector"); break;
    case 0x0011: case 0x0021: case 0x0031: case 0x0051: case 0x0061: case 0x0071: case 0x0081: case 0x0101: {
      int32_t* v = NEMA_Read_Value_Int(owner, tag, 0);
      if (!v) break;
      // The count is cut to 16 bits before the arrays are resized to it.
      ok = Set_Count(owner, nm, el, (uint16_t)v[0]);
      tag->flags |= TAG_USED;
      break;
    }
    case 0x0014: case 0x0015: case 0x0018: ok = Energy_Window(owner, root, tag, nm); break;
    case 0x0033:
      item(reinterpret_cast<void**>(&nm.nb_frame_in_phases), NEMA_ITEM_U16, nm.nb_phases, 0x0032, kMismatch0031,
           "ima->g4.nm.nb_frame_in_phases", false);
      break;
    case 0x0036:
      item(reinterpret_cast<void**>(&nm.phase_delay), NEMA_ITEM_I32, nm.nb_phases, 0x0032, kMismatch0031,
           "ima->g4.nm.phase_delay");
      break;
    case 0x0038:
      item(reinterpret_cast<void**>(&nm.phase_pause), NEMA_ITEM_I32, nm.nb_phases, 0x0032, kMismatch0031,
           "ima->g4.nm.phase_pause");
      break;
    case 0x0053:
      item(reinterpret_cast<void**>(&nm.nb_frame_in_rotation), NEMA_ITEM_U16, nm.nb_rotations, 0x0052, kMismatch0051,
           "ima->g4.nm.nb_frame_in_rotation");
      break;
    case 0x0073:
      item(reinterpret_cast<void**>(&nm.time_slot_time), NEMA_ITEM_FLOAT, nm.nb_time_slots, 0x0072, kMismatch0071,
           "ima->g4.nm.time_slot_time");
      break;
    case 0x0200:
      item(reinterpret_cast<void**>(&nm.start_angle), NEMA_ITEM_FLOAT, nm.nb_rotations, 0x0052, kMismatch0051,
           "ima->g4.nm.start_angle");
      break;
    case 0x0202: {
      char** s = NEMA_Read_Value_Str(owner, tag, 0);
      if (!s) break;
      // Stores the detector motion text in place of any earlier value. A false result ends the
      // parse.
      ok = NEMA_Take_Text(owner, kSource0054, &ima->g4.detector_motion, s[0], "ima->g4.detector_motion");
      tag->flags |= TAG_USED;
      break;
    }
    default: break;
  }
  // A null list tells the caller to stop the parse.
  return ok ? list : nullptr;
}
