/*
 * Completes one image record after its reader has filled it, in a fixed order. It sets defaults
 * for counts, modality and units, then finds companion pixel files for small header-only inputs
 * and applies vendor fixes chosen by format, manufacturer and the high nibble of NEMA_transfert.
 * Next it runs a first orientation pass on copies so the conversion rules see derived values,
 * applies the rules, and fills spacing, size and extent from one another. It then fixes the real
 * orientation, origin and matrices, settles the pixel description, checks dates and times, and
 * fills nuclear-medicine frame vectors before the optional hook has the last word.
 */
#include "convert/core/header_postproc.h"

#include <sys/stat.h>

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/hooks.h"
#include "convert/core/orientation.h"
#include "convert/core/pixel.h"
#include "convert/core/stream_input.h"
#include "convert/rules/rules.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text.h"

namespace {

constexpr const char* kSource = "conv_header_postproc";

// Fields holding UNDEFINED_VALUE count as unset; zero counts as given.
bool Given(float v) { return v != UNDEFINED_VALUE; }

// Printed when a record has no name, so no companion can be looked up; every caller then refuses
// the record.
void Multi_Part_Warnings(HWND owner) {
  Error_Fct(owner, Warning_Kind, "    %c%cWARNING:%c Multi-part file format", TEXT_BOLD, TEXT_YELLOW, TEXT_BLACK);
  Error_Fct(owner, Warning_Kind, "    %c All the files should first be saved in \"native\"", TEXT_BOLD);
  Error_Fct(owner, Warning_Kind, "    %c format, then converted to DICOM.", TEXT_BOLD);
}

// The copy is made before the old text is freed, so a failure leaves the field as it was and text
// may alias *field; the field must be null or heap-allocated.
bool Set_Text(HWND owner, char** field, const char* text, const char* var) {
  char* copy = strdup(text);
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, kSource, var);
    return false;
  }
  free(*field);
  *field = copy;
  return true;
}

// Size of a file, or -1 when its status cannot be taken.
int64_t File_Size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Points the record's pixels at a companion file found beside it.
bool Use_Companion(HWND owner, Image_Header* ima, const std::string& path, uint8_t compression) {
  const int64_t size = File_Size(path);
  // A companion whose size cannot be taken or does not fit in 32 bits is passed over: the record
  // keeps its own pixels and the call still succeeds.
  if (size < 0 || size > INT32_MAX) return true;
  ima->g2.compression = compression;
  // Pixels start at byte 0 of the companion, which becomes the file the record reads.
  ima->ima_offset = 0;
  ima->file_size = static_cast<int32_t>(size);
  return Set_Text(owner, &ima->file_data, path.c_str(), "ima->file_data");
}

// The first 32 bytes of an ACR-NEMA 1 input: frame count and data offset.
bool Acr_Nema_1_Head(HWND owner, Image_Header* ima) {
  // The path is only used in messages; a stream reports an empty one.
  const char* path = ima->input_type == INPUT_FILE ? ima->input : "";
  Conv_Input in = Conv_Input_Open(ima->input_type == INPUT_FILE ? INPUT_FILE : INPUT_STREAM, ima->input,
                                  ima->file_size);
  if (in.handle < 0) {
    Conv_Report_Open_Failure(owner, kSource, __LINE__, path, errno);
    return false;
  }
  unsigned char head[32];
  const int64_t got = Conv_Input_Read(in, head, 32);
  // errno is saved before the close can change it.
  const int error = errno;
  Conv_Input_Close(in);
  if (got != 32) {
    Conv_Report_Read_Failure(owner, kSource, __LINE__, path, got, 32, error);
    return false;
  }
  uint16_t word[16];
  // The low two bits of NEMA_transfert are handed to Swab_Get_UShort as the byte-swap mode for
  // every word.
  for (int i = 0; i < 16; ++i) word[i] = Swab_Get_UShort(ima->NEMA_transfert & 3, head + 2 * i);
  ima->g2.compression = 0;
  ima->g2.pix_sign = 0;
  // A frame count of 0 in the head is ignored; a new count resizes the
  // per-image vectors with it.
  if (word[8] != 0 && word[8] != static_cast<int64_t>(ima->z) * ima->t &&
      !Image_Resize_Image_Vectors(owner, ima, 1, word[8]))
    return false;
  // word[2] counts 1024-byte blocks: 3 gives an offset of 3072.
  ima->ima_offset = word[2] * 1024;
  return true;
}

// The origin rule: an origin of exactly zero is taken from the slice
// position, the table position or the slice location.
void Origin_Rule(Image_Header* ima, Vect& o, const Vect& n) {
  // Only an origin of exactly (0,0,0) is replaced; the first source that is set wins.
  if (o.x == 0 && o.y == 0 && o.z == 0) {
    if (ima->g1.slice_pos != 0) {
      // With n = (0,0,1) and slice_pos -12.5, the origin becomes (0,0,-12.5).
      o.x = n.x * ima->g1.slice_pos;
      o.y = n.y * ima->g1.slice_pos;
      o.z = n.z * ima->g1.slice_pos;
    } else if (ima->scan_type == SCAN_AXIAL && ima->g4.table_position < UNDEFINED_VALUE && Table_Position_Sign != 0) {
      o.z = Table_Position_Sign < 0 ? -ima->g4.table_position : ima->g4.table_position;
    } else if (ima->g4.slice_location < UNDEFINED_VALUE) {
      o.x = n.x * ima->g4.slice_location;
      o.y = n.y * ima->g4.slice_location;
      o.z = n.z * ima->g4.slice_location;
    }
  }
  // This writes into the record even when o is a copy, so the first orientation pass can already
  // fix slice_pos.
  if (ima->g1.slice_pos == 0) ima->g1.slice_pos = Image_Slice_Position(o, n);
}

// Vald_Date_Check gives a problem text or null; mode is 1 only for the birth date.
void Check_Date(HWND owner, Date_Record* d, int mode, const char* label) {
  if (const char* text = Vald_Date_Check(d, mode))
    Error_Fct(owner, Warning_Kind, "    %c%cWARNING:%c %s%s", TEXT_BOLD, TEXT_YELLOW, TEXT_BLACK, label, text);
}

void Check_Time(HWND owner, Time_Record* t, const char* label) {
  if (const char* text = Vald_Time_Check(t))
    Error_Fct(owner, Warning_Kind, "    %c%cWARNING:%c %s%s", TEXT_BOLD, TEXT_YELLOW, TEXT_BLACK, label, text);
}

// A vector of n values, each made by `value(k)`, in place of the old one.
template <typename T, typename F>
bool Fill_Vector(HWND owner, T** v, size_t n, F value, const char* var) {
  // At least one element is asked for, so zero images never reallocates to size 0; on failure *v
  // keeps the old vector.
  T* r = static_cast<T*>(realloc(*v, (n ? n : 1) * sizeof(T)));
  if (!r) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, var, static_cast<int>(n), static_cast<int>(sizeof(T)));
    return false;
  }
  for (size_t k = 0; k < n; ++k) r[k] = static_cast<T>(value(k));
  *v = r;
  return true;
}

// Callers use this only when *v is null; a pointer already there would be overwritten, not freed.
template <typename T>
bool New_Table(HWND owner, T** v, size_t n, const char* var) {
  *v = static_cast<T*>(calloc(n ? n : 1, sizeof(T)));
  if (!*v)
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, var, static_cast<int>(n), static_cast<int>(sizeof(T)));
  return *v != nullptr;
}

// A per-phase table grown from `old_n` to `n` entries, the new ones zero; a
// table that does not exist stays so.
template <typename T>
bool Grow_Table(HWND owner, T** v, size_t old_n, size_t n, const char* var) {
  // A missing table is left for the defaults below to create at full size.
  if (!*v || n <= old_n) return true;
  void* p = *v;
  if (!Image_Resize_Array(owner, &p, old_n, n, sizeof(T), kSource, var)) return false;
  *v = static_cast<T*>(p);
  return true;
}

// Frame vectors of a nuclear-medicine record that its reader left out. Every
// per-image vector holds one value per image (z x t), image k being slice
// k mod z of frame k div z.
bool Nuclear_Medicine_Defaults(HWND owner, Image_Header* ima) {
  Image_NM& nm = ima->g4.nm;
  const size_t z = ima->z, t = ima->t, images = z * t;
  // Dynamic case: with z = 2 and t = 3, phase_vector is 1,2,1,2,1,2 and time_slice_vector is
  // 1,1,2,2,3,3.
  if ((!nm.image_type_3 || !*nm.image_type_3) && t > 1) {
    if (!Set_Text(owner, &nm.image_type_3, "DYNAMIC", "ima->g4.nm.image_type_3") ||
        !Fill_Vector(owner, &nm.energy_window_vector, images, [](size_t) { return 1; },
                     "ima->g4.nm.energy_window_vector") ||
        !Fill_Vector(owner, &nm.detector_vector, images, [](size_t) { return 1; }, "ima->g4.nm.detector_vector") ||
        !Fill_Vector(owner, &nm.phase_vector, images, [z](size_t k) { return k % z + 1; },
                     "ima->g4.nm.phase_vector") ||
        !Fill_Vector(owner, &nm.time_slice_vector, images, [z](size_t k) { return k / z + 1; },
                     "ima->g4.nm.time_slice_vector"))
      return false;
    // The counts are raised to match the vectors just filled with 1.
    if (nm.nb_energy_windows < 1) nm.nb_energy_windows = 1;
    if (nm.nb_detectors < 1) nm.nb_detectors = 1;
    // The tables are grown before nb_phases changes, so the reader's own entries keep their
    // places.
    if (nm.nb_phases < z) {
      // Per-phase tables its reader made keep one entry per phase.
      const size_t had = nm.nb_phases;
      if (!Grow_Table(owner, &nm.nb_frame_in_phases, had, z, "ima->g4.nm.nb_frame_in_phases") ||
          !Grow_Table(owner, &nm.phase_delay, had, z, "ima->g4.nm.phase_delay") ||
          !Grow_Table(owner, &nm.frame_duration, had, z, "ima->g4.nm.frame_duration") ||
          !Grow_Table(owner, &nm.phase_pause, had, z, "ima->g4.nm.phase_pause"))
        return false;
      nm.nb_phases = static_cast<uint16_t>(z);
    }
    if (nm.nb_time_slices < t) nm.nb_time_slices = static_cast<uint16_t>(t);
  } else if ((!nm.image_type_3 || !*nm.image_type_3) && t == 1) {
    if (!Set_Text(owner, &nm.image_type_3, "RECON TOMO", "ima->g4.nm.image_type_3") ||
        !Fill_Vector(owner, &nm.slice_vector, images, [z](size_t k) { return k % z + 1; }, "ima->g4.nm.slice_vector"))
      return false;
    if (nm.nb_slices < z) nm.nb_slices = static_cast<uint16_t>(z);
  }
  // The phase count after any growth; with none, no per-phase tables are made.
  const size_t phases = nm.nb_phases;
  if (phases == 0) return true;
  if (!nm.nb_frame_in_phases) {
    if (!New_Table(owner, &nm.nb_frame_in_phases, phases, "ima->g4.nm.nb_frame_in_phases")) return false;
    for (size_t i = 0; i < phases; ++i) nm.nb_frame_in_phases[i] = static_cast<uint16_t>(t);
  }
  if (!nm.frame_duration) {
    if (!New_Table(owner, &nm.frame_duration, phases, "ima->g4.nm.frame_duration")) return false;
    // Durations are computed only when nb_temporal_pos is nonzero; otherwise they stay zero.
    if (ima->g1.nb_temporal_pos != 0) {
      const float* ftv = ima->g1.frame_time_vector;
      for (size_t i = 0; i < phases; ++i) {
        if (t == 1) {
          nm.frame_duration[i] = static_cast<int32_t>(ima->g1.temporal_resolution / ima->g1.nb_temporal_pos);
        } else if (ftv && i * t + t - 1 < t) {  // the vector holds t frame times
          nm.frame_duration[i] = static_cast<int32_t>((ftv[i * t + t - 1] - ftv[i * t]) / static_cast<float>(t - 1));
        }
      }
    }
  }
  // Delays and pauses that the reader left out become zero tables.
  if (!nm.phase_delay && !New_Table(owner, &nm.phase_delay, phases, "ima->g4.nm.phase_delay")) return false;
  if (!nm.phase_pause && !New_Table(owner, &nm.phase_pause, phases, "ima->g4.nm.phase_pause")) return false;
  return true;
}

}  // namespace

// The text is changed in place: "045Y" becomes "045y", loses the y and stores 45 years; text with
// no unit, or an empty one, goes to years.
void Image_Set_Patient_Age(Image_Header* ima, char* text) {
  if (!ima || !text) return;
  Str_Lower(text);
  size_t n = strlen(text);
  char last = n ? text[n - 1] : 0;
  if (last == 'd' || last == 'm' || last == 'y') text[n - 1] = 0;
  const uint16_t value = static_cast<uint16_t>(atoi(text));
  if (last == 'd') ima->g3.age_days = value;
  else if (last == 'm') ima->g3.age_months = value;
  else ima->g3.age_years = value;
}

// Returns 0 to refuse the record, after a message in most paths.
int Image_Header_PostProc(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Header_PostProc()");
  // Zero counts become 1, so every later product of z and t is at least 1.
  if (ima->z == 0) ima->z = 1;
  if (ima->t == 0) ima->t = 1;

  if (ima->modality == 0) ima->modality = MODALITY_OT;
  if (ima->modality == MODALITY_CT && !ima->g2.pix_units &&
      !Set_Text(owner, &ima->g2.pix_units, "HU", "ima->g2.pix_units"))
    return 0;
  Str_Trim(ima->g3.patient_ID);

  const uint8_t nibble = ima->NEMA_transfert & 0xF0;
  // An input of at most 6144 bytes is treated as a header whose pixels live in another file.
  const bool small_file = ima->input_type == INPUT_FILE && ima->file_size <= 6144;
  const std::string path = ima->path ? ima->path : "";
  if (ima->format == 25 && nibble == 0x20) {
    if (small_file) {
      // The comma expression prints the warning, then refuses.
      if (!ima->name) return Multi_Part_Warnings(owner), 0;
      std::string jp2 = Conv_Find_Companion(path, ima->name, ".jp2");
      // A companion with the record's name and .jp2 is read with compression code 132; none found
      // leaves the record as read.
      if (!jp2.empty() && !Use_Companion(owner, ima, jp2, 132)) return 0;
    } else {
      // A larger file holds its own pixels, so only the low nibble of the transfer code is kept.
      ima->NEMA_transfert &= 0x0F;
    }
  }
  if (ima->format == 25 && small_file && nibble == 0x60) {
    if (!ima->name) return Multi_Part_Warnings(owner), 0;
    // The first two characters of the name are replaced by "SD", then by "FD": "XX0001" looks for
    // SD0001.xil, then FD0001.xil.
    const char* rest = strlen(ima->name) >= 2 ? ima->name + 2 : "";
    std::string xil = Conv_Find_Companion(path, std::string("SD") + rest, ".xil");
    if (xil.empty()) xil = Conv_Find_Companion(path, std::string("FD") + rest, ".xil");
    if (!xil.empty() && !Use_Companion(owner, ima, xil, 129)) return 0;
  }
  if (ima->format == 21 && ima->data_set_offset == 64 && !Acr_Nema_1_Head(owner, ima)) return 0;

  // A two-part ISAC input is at most 4096 bytes, with .INF in any case or an extension starting
  // with a lower-case ".h".
  if ((ima->format == 21 || ima->format == 22 || ima->format == 23 || ima->format == 25) &&
      ima->input_type == INPUT_FILE && ima->file_size <= 4096 && ima->ext) {
    const bool inf = strcasecmp(ima->ext, ".INF") == 0;
    const bool h = strncmp(ima->ext, ".h", 2) == 0;
    if (inf || h) {
      Error_Fct(owner, KIND_TRACE3, "--> 2 components ISAC file ");
      if (!ima->name) return Multi_Part_Warnings(owner), 0;
      // .INF pairs with .IMG and .h* with .i.
      std::string part = Conv_Find_Companion(path, ima->name, inf ? ".IMG" : ".i");
      if (!part.empty()) {
        ima->format = 26;
        ima->flags &= ~static_cast<uint32_t>(IMA_SAMPLES_STATED);  // a vendor coding: the repair stays open
        ima->ima_offset = 0;
        if (!Set_Text(owner, &ima->file_data, part.c_str(), "ima->file_data")) return 0;
        // The expected unpacked size: pix_store 16 at 256 x 256 gives 131072 bytes. A smaller
        // .IMG, or one that cannot be measured (-1), is marked compressed.
        const int64_t plain = static_cast<int64_t>(ima->g2.pix_store / 8) * ima->x * ima->y;
        ima->g2.compression = inf && File_Size(part) < plain ? 1 : 0;
      } else if (inf) {
        // A missing part is an error for .INF and a warning otherwise, but neither refuses the
        // record here.
        Error_Fct(owner, Error_Kind, "%c    %cERROR:%c Unable to locate image part! (%c%s%c)", TEXT_BOLD, TEXT_RED,
                  TEXT_BLACK, TEXT_BLUE, path.c_str(), TEXT_BLACK);
      } else {
        Error_Fct(owner, Warning_Kind, "%c    %cWARNING:%c Unable to locate image part! (%c%s%c)", TEXT_BOLD,
                  TEXT_YELLOW, TEXT_BLACK, TEXT_BLUE, path.c_str(), TEXT_BLACK);
      }
    }
  }

  const uint8_t high = ima->NEMA_transfert & 0xF0;
  if (high == 0x40) {
    Error_Fct(owner, KIND_TRACE1, "Header_PostProc: GE do not trust image byte swap");
    ima->flags &= ~static_cast<uint32_t>(IMA_BYTE_ORDER_KNOWN);
  }
  if (high == 0x50) {
    Error_Fct(owner, KIND_TRACE1, "Header_PostProc: LIBIDO swap x and y dimensions");
    const uint16_t x = ima->x;
    ima->x = ima->y;
    ima->y = x;
  }
  // The Z axis is negated only when exactly one of X and Y is negated on an axial scan.
  if ((ima->format == 21 || ima->format == 26) && ima->g4.manufacturer &&
      strncmp(ima->g4.manufacturer, "TOSHIB", 6) == 0 &&
      ((ima->flags & IMA_NEGATE_X) != 0) != ((ima->flags & IMA_NEGATE_Y) != 0) && ima->scan_type == SCAN_AXIAL) {
    Error_Fct(owner, KIND_TRACE1, "Header_PostProc: Toshiba flip the orientation axis");
    ima->flags |= IMA_NEGATE_Z;
  }
  if (ima->format == 28 && ima->g2.pix_high_bit == 32) {
    Error_Fct(owner, KIND_REPORT, "Header_PostProc: Toshiba 32 bit IEEE float images");
    ima->g2.pix_type = PIX_FLOAT_IEEE;
    ima->g2.pix_high_bit = 31;
  }
  Image_Group_1& g1 = ima->g1;
  // With no origin, the scan type comes from the axis directions, and bits 4 to 7 of flags take
  // the matching origin code.
  if (ima->format == 58 && ima->g4.manufacturer && strncmp(ima->g4.manufacturer, "SIEMENS", 7) == 0 &&
      g1.org.x == 0 && g1.org.y == 0 && g1.org.z == 0) {
    const int ax = g1.axis_x_dir, ay = g1.axis_y_dir;
    const bool ap_x = ax == AXIS_ANTERIOR || ax == AXIS_POSTERIOR, rl_x = ax == AXIS_RIGHT || ax == AXIS_LEFT;
    const bool ap_y = ay == AXIS_ANTERIOR || ay == AXIS_POSTERIOR;
    uint32_t origin = 0;
    if (ap_x && ay == AXIS_FEET) ima->scan_type = SCAN_SCOUT | SCAN_SAGITTAL, origin = 0x50;
    else if (rl_x && ay == AXIS_FEET) ima->scan_type = SCAN_SCOUT | SCAN_CORONAL, origin = 0x50;
    else if (rl_x && ap_y) ima->scan_type = SCAN_AXIAL, origin = 0x30;
    if (origin) ima->flags = (ima->flags & ~0xF0u) | origin;
  }

  // A single-image record takes the first entry of each per-image vector and frees the vectors.
  if (static_cast<int64_t>(ima->z) * ima->t <= 1) {
    if (g1.org_vect) g1.org = g1.org_vect[0];
    if (g1.dim_vect) g1.size = g1.dim_vect[0];
    if (ima->ima_offset_vect) ima->ima_offset = ima->ima_offset_vect[0];
    free(g1.org_vect);
    free(g1.dim_vect);
    free(ima->ima_offset_vect);
    g1.org_vect = g1.dim_vect = nullptr;
    ima->ima_offset_vect = nullptr;
  }

  {  // first orientation pass, on copies, for the rules
    // Working on copies leaves the record's axes unchanged until after the rules run, but
    // Origin_Rule may still set slice_pos.
    Vect h = g1.orient_h, v = g1.orient_v, n = g1.orient_n, o = g1.org;
    Image_Orientation(owner, ima, h, v, n);
    Origin_Rule(ima, o, n);
  }

  const int32_t rules = Vald_Rules_Apply(owner, ima);
  Error_Fct(owner, KIND_TRACE1, "%d rules where applied to this file", rules);
  // -1 from the rules refuses the record.
  if (rules == -1) return 0;

  const float counts[4] = {static_cast<float>(ima->x), static_cast<float>(ima->y), static_cast<float>(ima->z),
                           static_cast<float>(ima->t)};
  float* spacing[4] = {&g1.spacing.x, &g1.spacing.y, &g1.spacing.z, &g1.spacing.t};
  float* size[4] = {&g1.size.x, &g1.size.y, &g1.size.z, &g1.size.t};
  float* dim[4] = {&g1.dim.x, &g1.dim.y, &g1.dim.z, &g1.dim.t};
  // Spacing from extent and count: a dim.x of 250 over 512 columns gives about 0.488.
  for (int c = 0; c < 4; ++c)
    if (!Given(*spacing[c]) && Given(*dim[c]) && counts[c] != 0) *spacing[c] = *dim[c] / counts[c];
  if (Given(ima->g4.recon_diameter)) {
    if (!Given(g1.spacing.x) && ima->x) g1.spacing.x = ima->g4.recon_diameter / ima->x;
    if (!Given(g1.spacing.y) && ima->y) g1.spacing.y = ima->g4.recon_diameter / ima->y;
  }
  // Size stands in for spacing on x, y and z only after the extent and the reconstruction diameter
  // have both failed.
  for (int c = 0; c < 3; ++c)
    if (!Given(*spacing[c]) && Given(*size[c])) *spacing[c] = *size[c];
  if (!Given(g1.spacing.t)) {
    // frame_time is divided by 1000 to give the t spacing.
    if (g1.frame_time != 0) g1.spacing.t = g1.frame_time / 1000;
    else if (Given(g1.size.t)) g1.spacing.t = g1.size.t;
  }
  // When the low nibble of orient_mode is zero, a negative spacing is made positive and its axis
  // is reversed instead.
  if ((g1.orient_mode & 0x0F) == 0) {
    if (Given(g1.spacing.x) && g1.spacing.x < 0) {
      g1.spacing.x = -g1.spacing.x;
      g1.orient_h.x = -g1.orient_h.x, g1.orient_h.y = -g1.orient_h.y, g1.orient_h.z = -g1.orient_h.z;
    }
    if (Given(g1.spacing.y) && g1.spacing.y < 0) {
      g1.spacing.y = -g1.spacing.y;
      g1.orient_v.x = -g1.orient_v.x, g1.orient_v.y = -g1.orient_v.y, g1.orient_v.z = -g1.orient_v.z;
    }
  }
  // Size and extent are filled last, from the spacing just settled: dim = count x size.
  for (int c = 0; c < 4; ++c)
    if (!Given(*size[c]) && Given(*spacing[c])) *size[c] = *spacing[c];
  for (int c = 0; c < 4; ++c)
    if (!Given(*dim[c]) && Given(*size[c])) *dim[c] = counts[c] * *size[c];

  // A result above 1 from the second pass clears both orientation-known flags.
  if (Image_Orientation(owner, ima, g1.orient_h, g1.orient_v, g1.orient_n) > 1)
    ima->flags &= ~static_cast<uint32_t>(IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2);
  Origin_Rule(ima, g1.org, g1.orient_n);
  Image_Build_Matrices(owner, ima);

  Image_Group_2& g2 = ima->g2;
  // 24-bit samples in 3 planes are described as 8 bits per plane.
  if (g2.pix_store == 24 && g2.pix_plane == 3) g2.pix_store = 8, g2.pix_size = 8, g2.pix_high_bit = 7;
  // With neither width given, bytes per pixel are guessed from the file: 524800 bytes, a 512-byte
  // offset and 512 x 512 pixels give 2, so 16 bits. No pixels gives 8.
  if (g2.pix_store == 0 && g2.pix_size == 0) {
    const uint64_t pixels = static_cast<uint64_t>(ima->x) * ima->y * ima->z * ima->t;
    const uint64_t bytes = static_cast<uint32_t>(ima->file_size - ima->ima_offset);
    const uint64_t n = pixels ? bytes / pixels : 0;
    g2.pix_store = n > 2 ? 32 : n == 2 ? 16 : 8;
  }
  // The store width is rounded up to whole bytes: a size of 12 gives 16.
  if (g2.pix_store < g2.pix_size) g2.pix_store = static_cast<uint16_t>((g2.pix_size + 7) / 8 * 8);
  if (g2.pix_size == 0) g2.pix_size = g2.pix_store;
  // No sample is wider than a double: a wider one is a damaged header, and
  // sizing the image from it would ask for gigabytes of a small file.
  if (g2.pix_store > 64) {
    Error_Fct(owner, Error_Kind, "%c    %cERROR:%c unsupported \"pixel store\" value (=%c%d%c) !", TEXT_BOLD, TEXT_RED,
              TEXT_BLACK, TEXT_BLUE, g2.pix_store, TEXT_BLACK);
    return 0;
  }
  const uint8_t top = g2.pix_size ? static_cast<uint8_t>(g2.pix_size - 1) : 0;
  // A high bit of 0 counts as unset and becomes pix_size - 1.
  if (g2.pix_high_bit == 0) g2.pix_high_bit = top;
  // With store 16, size 12 and high bit 16, the warning is shown and the high bit becomes 11.
  if (g2.pix_high_bit >= g2.pix_store) {
    Error_Fct(owner, Warning_Kind, "%c    %cWARNING:%c High bit value out or range! (%c%d%c /vs/ %c0%c to %c%d%c)",
              TEXT_BOLD, TEXT_YELLOW, TEXT_BLACK, TEXT_BLUE, g2.pix_high_bit, TEXT_BLACK, TEXT_BLUE, TEXT_BLACK,
              TEXT_BLUE, g2.pix_store - 1, TEXT_BLACK);
    g2.pix_high_bit = top;
  }
  // Runs only once store, size and high bit are consistent.
  Image_Pixel_Type_Set(owner, ima);

  // Date and time problems only give warnings; they never refuse the record.
  Check_Date(owner, &g1.study_date, 0, "Study Date: ");
  Check_Date(owner, &g1.series_date, 0, "Series Date: ");
  Check_Date(owner, &g1.acquisition_date, 0, "Aqu. Date: ");
  Check_Date(owner, &g1.image_date, 0, "Image Date: ");
  Check_Time(owner, &g1.study_time, "Study Time: ");
  Check_Time(owner, &g1.series_time, "Series Time: ");
  Check_Time(owner, &g1.acquisition_time, "Aqu. Time: ");
  Check_Time(owner, &g1.image_time, "Image Time: ");
  Check_Date(owner, &ima->g3.birth_date, 1, "DoB: ");
  Check_Time(owner, &ima->g4.contrast_start, "Contrast start: ");
  Check_Time(owner, &ima->g4.contrast_stop, "Contrast end: ");
  Check_Time(owner, &ima->g4.nm.radiopharmaceutical_start_time, "start: ");
  Check_Time(owner, &ima->g4.nm.radiopharmaceutical_stop_time, "stop: ");
  Check_Date(owner, &ima->g4.sc.capture_date, 0, "Capture date: ");
  Check_Time(owner, &ima->g4.sc.capture_time, "Capture time: ");

  // Nuclear-medicine vectors use the final z and t, so this runs after the rules and geometry.
  if (ima->modality == MODALITY_NM && !Nuclear_Medicine_Defaults(owner, ima)) return 0;

  // When a hook is set, its result replaces the success value 1.
  if (Post_Header_Hook) return Post_Header_Hook(owner, ima);
  return 1;
}
