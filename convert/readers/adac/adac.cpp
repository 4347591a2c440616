// ADAC nuclear-medicine files: a chain of big-endian header blocks, each a
// directory of typed entries (texts, 16- and 32-bit integers, floats) known
// by their id, and the pixels of every image behind the last block. The one
// record describes all images as z views or slices by t time slots.
#include "convert/readers/adac/adac.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

// Reads the header of a nuclear-medicine file made of big-endian blocks. Each block opens with a
// ten-byte head (magic text and entry count), followed by six-byte directory entries of id, type
// and value address within the block. ADAC_Read_Header resets the file-wide state. Read_Blocks
// then sets defaults, reads the first block, which also gives the count of further blocks, and
// reads those. Apply writes each entry straight into the record or gathers it in State, and
// Set_Acquisition and Complete then build image types and per-image NM vectors from that state.
// Any failure frees the list and returns none.
constexpr const char* kSource = "local_ADAC";
constexpr Swab_Mode kOrder = 1;  // big-endian
constexpr int kHalfWidth = 14;   // energy-window half-width, keV
constexpr int kCentre = 140;     // energy-window centre without entry 28, keV
// Default x/y pixel size; it is also the z size and spacing of reconstructed slices.
constexpr float kPixelSize = 6.4f;

enum Value_Type : uint8_t { VALUE_TEXT = 0, VALUE_SHORT = 1, VALUE_INT = 2, VALUE_FLOAT = 3 };

// What the reader gathers over the blocks of one file.
struct Adac_State {
  // Index of the block being read, for the dump banner; the first block is 0.
  int block = 0;
  // Counts of entries 112, 23, 57 and 70 seen. Any low R-R entry makes the file gated, and any
  // kernel makes it reconstructed.
  int low_rr = 0, radionuclide = 0, start_angles = 0, kernels = 0;
  // The first block supplies first_counts, frame_duration, start_angle and scan_angle.
  int32_t first_counts = 0, frame_duration = 0, start_angle = 0, scan_angle = 0;
  // Counts from the further blocks, summed.
  int64_t counts_sum = 0;
  int32_t intervals_acquired = 0;
  // Energy-window centre, replaced by entry 28.
  int32_t centre = kCentre;
};

// Shared by every function here and reset at the start of each header read.
Adac_State State;

// Dump label of an entry id; id 41 is z in the first block and t in later ones.
const char* Label(int id, bool first) {
  switch (id) {
    case 1: return "patient name";
    case 2: return "patient ID";
    case 3: return "patient sex";
    case 4: return "patient age";
    case 6: return "patient weight";
    case 7: return "series date";
    case 8: return "series time";
    case 9: return "study name";
    case 10: return "study/series desc";
    case 11: return "ref. physician name";
    case 12: return "physician of record";
    case 13: return "modality ?";
    case 14: return "hosp. name";
    case 16: return "study time";
    case 17: return "image type";
    case 18: return "image ID";
    case 19: return "model name";
    case 21: return "colimator grid name";
    case 22: return "software version";
    case 23: return "radionuclide";
    case 28: return "energy window cent ?";
    case 36: return "patient pos";
    case 39: return "x resolution";
    case 40: return "y resolution";
    case 41: return first ? "z resolution" : "t resolution";
    case 45: return "counts accumulated";
    case 46: return "frame duration";
    case 50: return "nominal interval *";
    case 52: return "interval acquired *";
    case 57: return "start angle";
    case 58: return "scan angle";
    case 70: return "convolution kernel";
    case 83: return "series num";
    case 86: return "more headers";
    case 109: return "patient DoB";
    case 110: return "patient pos";
    case 112: return "Low  R-R Value";
    case 113: return "High  R-R Value";
    default: return "?";
  }
}

// Block length in bytes by entry count. Only 10, 65 and 88 entries are known; any other count
// gives 0 and the block is rejected.
int Block_Length(int entries) {
  switch (entries) {
    case 10: return ADAC_BLOCK_SHORT;
    case 65: return ADAC_BLOCK_MEDIUM;
    case 88: return ADAC_BLOCK_LONG;
    default: return 0;
  }
}

// A new zeroed array of n elements in place of the old one; n of 0 leaves
// the slot empty. False after a memory error (reported).
template <class T>
bool New_Vector(HWND owner, T** slot, int64_t n, const char* var, int line) {
  free(*slot);
  *slot = nullptr;
  if (n <= 0) return true;
  *slot = static_cast<T*>(calloc(static_cast<size_t>(n), sizeof(T)));
  if (*slot) return true;
  Report_Alloc_Failure(owner, line, kSource, ALLOC_CALLOC, var, n, static_cast<int64_t>(sizeof(T)));
  return false;
}

#define VECTOR(field, n) New_Vector(owner, &(field), (n), #field, __LINE__)
#define FILL(field, text) Record_Text_Fill(owner, &(field), (text), #field, __LINE__, kSource)
#define REPLACE(field, text) Record_Text_Replace(owner, &(field), (text), #field, __LINE__, kSource)

// One element per R-R interval, the first set to `value`.
bool RR_Value(HWND owner, Image_NM& nm, int32_t** slot, int32_t value, const char* var) {
  // An unset interval count becomes 1, so the new array always has room for its first element.
  if (!nm.nb_RR_intervals) nm.nb_RR_intervals = 1;
  if (!New_Vector(owner, slot, nm.nb_RR_intervals, var, __LINE__)) return false;
  (*slot)[0] = value;
  return true;
}

// 34 x v(c1) + v(c2) + 1, a digit counting its value and any other
// character c - 87 (so 'a' is 10).
uint32_t Series_Number(const std::string& text) {
  // Worked values: "12" gives 34 x 1 + 2 + 1 = 37, and "a0" gives 34 x 10 + 0 + 1 = 341. An absent
  // second character is '\0', worth -87, so "5" gives 170 - 87 + 1 = 84.
  auto v = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c - 87; };
  const char c1 = text.size() > 0 ? text[0] : '\0';
  const char c2 = text.size() > 1 ? text[1] : '\0';
  return static_cast<uint32_t>(34 * v(c1) + v(c2) + 1);
}

// Applies one entry; false when the read must end (reported).
bool Apply(HWND owner, Image_Header* ima, int id, const std::string& text, int32_t integer, float real, bool first,
           int* more_headers) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Image_Group_4& g4 = ima->g4;
  Image_NM& nm = g4.nm;
  const char* t = text.c_str();
  // Numbers arrive as 0 for text entries and the text arrives empty for numeric ones; `first` is
  // true only in the first block.
  switch (id) {
    case 1: Make_Vald_Name_From_Str(&g3.patient_name, t, NAME_ORDER_DEFAULT); return true;
    case 2: return FILL(ima->g3.patient_ID, t);
    case 3: g3.patient_sex = text.empty() ? '\0' : text[0]; return true;
    case 4: g3.age_years = static_cast<uint16_t>(integer); return true;
    case 6: g3.patient_weight = static_cast<float>(integer); return true;
    case 7: Vald_Date_Set_Str(&g1.series_date, t, "yyyymmdd"); return true;
    case 8: Vald_Time_Set_Str(&g1.series_time, t, "hh:mm:ss"); return true;
    // Entry 10 fills the study ID and both comments with the same text.
    case 10: return FILL(ima->g1.study_ID, t) && FILL(ima->g1.study_comment, t) && FILL(ima->g1.series_comment, t);
    case 11: Make_Vald_Name_From_Str(&g3.referring_name, t, NAME_ORDER_DEFAULT); return true;
    case 13:
      if (text == "NM") ima->modality = MODALITY_NM;
      return true;
    case 14: return FILL(ima->g3.hospital_name, t);
    case 16: Vald_Time_Set_Str(&g1.study_time, t, "hh:mm:ss"); return true;
    case 17:
      if (text == "SP") ima->modality = Modality_Letters('S', 'C');
      return true;
    case 18:
      if (!FILL(ima->g1.image_comment, t) || !FILL(ima->g4.scan_protocol, t)) return false;
      // A result file is refused only after its texts are stored; false ends the read.
      if (text == "AutoQUANT Result") {
        Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Not an image file (%s)", t);
        return false;
      }
      return true;
    case 19: return FILL(ima->g4.model, t);
    case 21: return FILL(ima->g4.collimator_name, t);
    case 22: return FILL(ima->g4.software_version, t);
    // Counted so that Complete builds the energy window.
    case 23: ++State.radionuclide; return FILL(ima->g4.nm.radionuclide.original_name, t);
    case 28: State.centre = integer; return true;
    case 36: {
      if (text.empty()) return true;
      // Any non-empty text other than SUPINE counts as prone (position 2).
      const bool supine = text == "SUPINE";
      g3.patient_position = supine ? 1 : 2;
      return FILL(ima->g4.nm.patient_orientation.original_name, "recumbent") &&
             FILL(ima->g4.nm.patient_orientation_modif.original_name, supine ? "supine" : "prone");
    }
    case 39: ima->x = static_cast<uint16_t>(integer); return true;
    case 40: ima->y = static_cast<uint16_t>(integer); return true;
    case 41:
      if (first) ima->z = static_cast<uint16_t>(integer);
      else ima->t = static_cast<uint16_t>(integer);
      return true;
    // The first block's count is kept apart from the sum of the later ones; Complete takes the
    // larger.
    case 45:
      if (first) State.first_counts = static_cast<int32_t>(real);
      else State.counts_sum += static_cast<int64_t>(real);
      return true;
    case 46:
      if (first) State.frame_duration = integer;
      return true;
    case 50: return RR_Value(owner, nm, &nm.nominal_interval, integer, "ima->g4.nm.nominal_interval");
    case 52: State.intervals_acquired = integer; return true;
    case 57:
      ++State.start_angles;
      if (first) State.start_angle = integer;
      return true;
    case 58:
      if (first) State.scan_angle = integer;
      return true;
    case 70: ++State.kernels; return FILL(ima->g4.convolution_kernel, t);
    case 83: g1.series_num = Series_Number(text); return true;
    case 86:
      // Only the first block's caller passes a place for the further-block count.
      if (more_headers) *more_headers = integer;
      return true;
    case 109: Vald_Date_Set_Str(&g3.birth_date, t, "yyyymmdd"); return true;
    case 110:
      if (text == "H") {
        // Entry codes are 16 for head-first and 32 for feet-first; Complete uses 16 to choose the
        // vertical direction and the rotation direction.
        g3.patient_entry = 16;
        return FILL(ima->g4.nm.patient_gantry_relationship.original_name, "head-first");
      }
      if (text == "F") {
        g3.patient_entry = 32;
        return FILL(ima->g4.nm.patient_gantry_relationship.original_name, "feet-first");
      }
      return true;
    case 112: ++State.low_rr; return RR_Value(owner, nm, &nm.low_RR_value, integer, "ima->g4.nm.low_RR_value");
    case 113: return RR_Value(owner, nm, &nm.high_RR_value, integer, "ima->g4.nm.high_RR_value");
    default: return true;
  }
}

void Dump_Entry(HWND owner, int id, int type, const char* label, const std::string& text, int32_t integer, float real) {
  if (!Dump_Kind) return;
  static const char* const kWords[] = {"(string)", "(short) ", "(int)   ", "(float) "};
  const char* head = MK_BLUE "%20s" MK_BLACK " %04X " MK_GREEN "%s" MK_BLACK " = ";
  const std::string f = head;
  if (type == VALUE_TEXT)
    Error_Fct(owner, Dump_Kind, (f + "\"%s\"").c_str(), label, id, kWords[type], text.c_str());
  else if (type == VALUE_FLOAT)
    Error_Fct(owner, Dump_Kind, (f + "%.4f").c_str(), label, id, kWords[type], static_cast<double>(real));
  else
    Error_Fct(owner, Dump_Kind, (f + "%d").c_str(), label, id, kWords[type], integer);
}

// The acquisition kind: image types, NM vectors of one element per image
// and, for gated files, z and t rearranged.
bool Set_Acquisition(HWND owner, Image_Header* ima, int more_headers) {
  Image_NM& nm = ima->g4.nm;
  // Gated when any low R-R entry was seen, reconstructed when any kernel was.
  const bool gated = State.low_rr > 0, recon = State.kernels > 0;
  if (!REPLACE(ima->g4.nm.image_type_4, "EMISSION")) return false;
  // A gated file with z 1 moves t into z and the further-block count into t, so z 1, t 16 with 8
  // further blocks becomes z 16, t 8. Gated projections with two or more further blocks take z
  // from that count instead.
  if (gated) {
    if (ima->z == 1) {
      ima->z = ima->t;
      ima->t = static_cast<uint16_t>(more_headers);
    } else if (!recon && more_headers >= 2) {
      ima->z = static_cast<uint16_t>(more_headers);
    }
  }
  const int z = ima->z, t = ima->t;
  const int64_t n = static_cast<int64_t>(z) * t;
  // The vectors hold one element per image: the images, at one byte per
  // pixel at least, must lie in the file behind the header.
  const int64_t behind = static_cast<int64_t>(ima->file_size) - ima->ima_offset;
  if (n * ima->x * ima->y > behind) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE
              " %lld images of %dx%d do not fit the file (%lld bytes behind the header)",
              static_cast<long long>(n), ima->x, ima->y, static_cast<long long>(behind));
    return false;
  }
  if (gated) {
    if (!REPLACE(ima->g4.nm.image_type_3, recon ? "RECON GATED TOMO" : "GATED TOMO") ||
        !VECTOR(ima->g4.nm.RR_interval_vector, n) || !VECTOR(ima->g4.nm.time_slot_vector, n))
      return false;
    if (recon) {
      if (!VECTOR(ima->g4.nm.slice_vector, n)) return false;
      // Reconstructed gated images run slice-fastest within each time slot: i = (s-1) x z + (k-1).
      int64_t i = 0;
      for (int s = 1; s <= t; ++s)
        for (int k = 1; k <= z; ++k, ++i) {
          nm.RR_interval_vector[i] = 1;
          nm.time_slot_vector[i] = static_cast<uint16_t>(s);
          nm.slice_vector[i] = static_cast<uint16_t>(k);
        }
      nm.nb_slices = static_cast<uint16_t>(z);
      ima->g1.size.z = ima->g1.spacing.z = kPixelSize;
    } else {
      if (!VECTOR(ima->g4.nm.energy_window_vector, n) || !VECTOR(ima->g4.nm.detector_vector, n) ||
          !VECTOR(ima->g4.nm.rotation_vector, n) || !VECTOR(ima->g4.nm.angular_view_vector, n))
        return false;
      // Gated projections run time-slot-fastest within each view: i = (v-1) x t + (s-1).
      int64_t i = 0;
      for (int v = 1; v <= z; ++v)
        for (int s = 1; s <= t; ++s, ++i) {
          nm.energy_window_vector[i] = nm.detector_vector[i] = nm.rotation_vector[i] = 1;
          nm.RR_interval_vector[i] = 1;
          nm.time_slot_vector[i] = static_cast<uint16_t>(s);
          nm.angular_view_vector[i] = static_cast<uint16_t>(v);
        }
      nm.nb_energy_windows = nm.nb_detectors = nm.nb_rotations = 1;
    }
    nm.nb_time_slots = static_cast<uint16_t>(t);
    nm.nb_RR_intervals = 1;
    if (!VECTOR(ima->g4.nm.interval_acquired, 1) || !VECTOR(ima->g4.nm.time_slot_time, t)) return false;
    nm.interval_acquired[0] = State.intervals_acquired;
    // Every time slot gets the same time, intervals acquired times frame duration; 100 x 50 gives
    // 5000.
    for (int s = 0; s < t; ++s)
      nm.time_slot_time[s] = static_cast<float>(State.intervals_acquired * State.frame_duration);
    return true;
  }
  if (recon) {
    if (!REPLACE(ima->g4.nm.image_type_3, "RECON TOMO") || !VECTOR(ima->g4.nm.slice_vector, n)) return false;
    // Slices are numbered 1..n in file order.
    for (int64_t i = 0; i < n; ++i) nm.slice_vector[i] = static_cast<uint16_t>(i + 1);
    ima->g1.size.z = ima->g1.spacing.z = kPixelSize;
    nm.nb_slices = static_cast<uint16_t>(n);
    return true;
  }
  // Views of one time slot each; a file whose further blocks give t more
  // slots repeats the views, so that every image has its element.
  if (!REPLACE(ima->g4.nm.image_type_3, "TOMO") || !VECTOR(ima->g4.nm.energy_window_vector, n) ||
      !VECTOR(ima->g4.nm.detector_vector, n) || !VECTOR(ima->g4.nm.rotation_vector, n) ||
      !VECTOR(ima->g4.nm.angular_view_vector, n))
    return false;
  for (int64_t i = 0; i < n; ++i) {
    nm.energy_window_vector[i] = nm.detector_vector[i] = nm.rotation_vector[i] = 1;
    // Views cycle through 1..z, so with z 60 and t 2 the 61st image is view 1 again.
    nm.angular_view_vector[i] = static_cast<uint16_t>(i % z + 1);
  }
  return true;
}

bool Complete(HWND owner, Image_Header* ima) {
  Image_Group_4& g4 = ima->g4;
  Image_NM& nm = g4.nm;
  g4.scan_time = static_cast<float>(State.frame_duration);
  // For supine patients the start angle is turned by -90 degrees before it is used or stored.
  if (ima->g3.patient_position == 1) State.start_angle -= 90;
  if (State.start_angles) {
    // Degrees to radians; the horizontal direction is (-sin a, cos a, 0), so a start angle of 0
    // gives (0, 1, 0).
    const float a = static_cast<float>(State.start_angle) * 0.017453292f;
    ima->g1.orient_h.x = -sinf(a);
    ima->g1.orient_h.y = cosf(a);
    ima->g1.orient_h.z = 0;
    ima->g1.orient_v.x = ima->g1.orient_v.y = 0;
    // The vertical direction points up for head-first entry and down otherwise.
    ima->g1.orient_v.z = ima->g3.patient_entry == 16 ? 1.0f : -1.0f;
    nm.nb_rotations = 1;
    if (!VECTOR(ima->g4.nm.start_angle, 1) || !VECTOR(ima->g4.nm.scan_arc, 1) ||
        !VECTOR(ima->g4.nm.frame_duration, 1) || !VECTOR(ima->g4.nm.angular_step, 1) ||
        !VECTOR(ima->g4.nm.nb_frame_in_rotation, 1))
      return false;
    nm.start_angle[0] = static_cast<float>(State.start_angle);
    nm.scan_arc[0] = static_cast<float>(State.scan_angle);
    nm.frame_duration[0] = static_cast<int32_t>(g4.scan_time);
    // The angular step spreads the scan arc over the z views: 360 over 64 gives 5.625.
    nm.angular_step[0] = static_cast<float>(State.scan_angle) / static_cast<float>(ima->z);
    nm.nb_frame_in_rotation[0] = ima->z;
  }
  if (State.radionuclide) {
    nm.nb_energy_windows = 1;
    if (nm.radionuclide.original_name) {
      if (!VECTOR(ima->g4.nm.energy_window_name, 1)) return false;
      // The window name copies the radionuclide text only when that text is non-empty.
      if (nm.radionuclide.original_name[0] &&
          !Record_Text_Replace(owner, &nm.energy_window_name[0], nm.radionuclide.original_name,
                               "ima->g4.nm.energy_window_name[0]", __LINE__, kSource))
        return false;
    }
    if (!VECTOR(ima->g4.nm.energy_window_lower_limit, 1) || !VECTOR(ima->g4.nm.energy_window_upper_limit, 1))
      return false;
    // The window is the centre plus or minus 14 keV, so 126..154 by default.
    nm.energy_window_lower_limit[0] = static_cast<float>(State.centre - kHalfWidth);
    nm.energy_window_upper_limit[0] = static_cast<float>(State.centre + kHalfWidth);
  }
  if (nm.nb_RR_intervals) {
    if (!VECTOR(ima->g4.nm.frame_time, nm.nb_RR_intervals)) return false;
    nm.frame_time[0] = static_cast<float>(State.frame_duration);
  }
  // Whichever is larger is kept: the first block's count or the sum of the further blocks.
  nm.counts_accumulated = static_cast<int32_t>(
      State.first_counts > State.counts_sum ? State.first_counts : State.counts_sum);
  ima->g1.nb_images_acq = static_cast<uint16_t>(ima->z * ima->t);
  g4.rotation_direction = ima->g3.patient_entry == 16 ? 1 : 2;
  return true;
}

bool Defaults(HWND owner, Image_Header* ima) {
  ima->g2.pix_size = 16;
  ima->modality = MODALITY_OT;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 1;
  if (!REPLACE(ima->g4.manufacturer, "ADAC") || !REPLACE(ima->g4.detector_motion, "STEP AND SHOOT")) return false;
  ima->g1.size.x = ima->g1.size.y = kPixelSize;
  ima->g4.nm.nb_energy_windows = 1;
  ima->g4.nm.nb_detectors = 1;
  // Offset before any block is read; Read_Blocks replaces it with the real block lengths.
  ima->ima_offset = ADAC_BLOCK_LONG;
  return true;
}

// Reads the blocks of the file into the record; false on failure.
bool Read_Blocks(HWND owner, Image_Header* ima) {
  if (!Defaults(owner, ima)) return false;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return false;
  int more_headers = 0;
  // The first block supplies x, y, z and the further-block count, and returns its own length.
  const int first = ADAC_Read_Header_2(owner, in, ima, &more_headers);
  if (!first) return false;
  int64_t total = first;
  ima->ima_offset = static_cast<int32_t>(total);
  const int64_t p = static_cast<int64_t>(ima->x) * ima->y * ima->z;
  // Without all three dimensions there is no pixel count to size the samples from, so the read
  // fails.
  if (!p) return false;
  // One byte per pixel when the pixels behind the first block fill one
  // byte each.
  if ((static_cast<int64_t>(ima->file_size) - first) / p == 1) {
    ima->g2.pix_swap = 0;
    ima->g2.pix_size = 8;
  }
  // A count of one further block reads none; only two or more are walked, each seek landing on the
  // next block.
  if (more_headers >= 2) {
    for (int b = 0; b < more_headers; ++b) {
      ++State.block;
      const int length = ADAC_Read_Header_2(owner, in, ima, nullptr);
      if (!length) return false;
      total += length;
      if (!in.Seek(total, __LINE__)) return false;
    }
    ima->ima_offset = static_cast<int32_t>(total);
  }
  in.Close();
  if (!Set_Acquisition(owner, ima, more_headers) || !Complete(owner, ima)) return false;
  // A file whose first block names no further blocks is refused.
  return more_headers != 0;
}

}  // namespace

int ADAC_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima, int* more_headers) {
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ ADAC header[%d] ------ ------", State.block);
  uint8_t head[10];
  // The ten-byte head holds six bytes of magic text and a big-endian entry count at byte 6.
  if (!in.Read(head, sizeof head, __LINE__)) return 0;
  if (memcmp(head, "adac01", 6) != 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Reading header (str=%6.6s)", reinterpret_cast<const char*>(head));
    return 0;
  }
  const int entries = Swab_Get_UShort(kOrder, head + 6);
  const int length = Block_Length(entries);
  if (!length) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Unkown header type (0x%02X)", entries);
    return 0;
  }
  // The whole block is kept, head included, so value addresses count from the block's start.
  std::vector<uint8_t> block(static_cast<size_t>(length));
  memcpy(block.data(), head, sizeof head);
  if (!in.Read(block.data() + sizeof head, length - static_cast<int>(sizeof head), __LINE__)) return 0;

  // Only the first block's caller asks for the further-block count, which is how the first block
  // is told apart.
  const bool first = more_headers != nullptr;
  for (int i = 0; i < entries; ++i) {
    // Entries follow the head at six bytes each: id at offset 0, type at 2 and address at 4.
    const uint8_t* e = block.data() + 10 + 6 * i;
    const int id = Swab_Get_UShort(kOrder, e);
    const int type = e[2];
    const int address = Swab_Get_UShort(kOrder, e + 4);
    Error_Fct(owner, KIND_TRACE2, "[%2d] id:%04X type:%d add:%04X", i, id, type, address);
    // A value must lie inside its block; one that does not counts as empty.
    const uint8_t* at = block.data() + address;
    const int room = address < length ? length - address : 0;
    std::string text;
    int32_t integer = 0;
    float real = 0.0f;
    switch (type) {
      case VALUE_TEXT: {
        // A text runs to its first NUL, at most ADAC_TEXT_MAX bytes and never past the block.
        const int n = room < ADAC_TEXT_MAX ? room : ADAC_TEXT_MAX;
        const void* nul = n ? memchr(at, 0, static_cast<size_t>(n)) : nullptr;
        if (n) text.assign(reinterpret_cast<const char*>(at), nul ? static_cast<const uint8_t*>(nul) - at : n);
        // Empty texts and zero numbers are skipped: they are neither applied nor dumped.
        if (text.empty()) continue;
        break;
      }
      case VALUE_SHORT:
        if (room >= 2) integer = Swab_Get_Short(kOrder, at);
        if (!integer) continue;
        break;
      case VALUE_INT:
        if (room >= 4) integer = Swab_Get_Int(kOrder, at);
        if (!integer) continue;
        break;
      case VALUE_FLOAT:
        if (room >= 4) real = Swab_Get_Float(kOrder, at);
        if (real == 0.0f) continue;
        break;
      // An unknown type reaches Apply with no value and is not dumped.
      default: break;
    }
    // A text entry gives no number and a number no text.
    const int32_t as_integer = (type == VALUE_SHORT || type == VALUE_INT) ? integer : 0;
    const float as_real = type == VALUE_FLOAT ? real : 0.0f;
    if (!Apply(owner, ima, id, text, as_integer, as_real, first, more_headers)) return 0;
    if (type <= VALUE_FLOAT) Dump_Entry(owner, id, type, Label(id, first), text, integer, real);
  }
  // The caller adds this length to the running offset of the pixel data.
  return length;
}

Image_Header_List ADAC_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in ADAC_Read_Header()");
  // State is reset for every read, so nothing carries over from a previous file.
  State = Adac_State{};
  if (Read_Blocks(owner, list[0])) return list;
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

#undef VECTOR
#undef FILL
#undef REPLACE
