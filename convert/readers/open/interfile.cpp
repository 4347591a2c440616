// Interfile 3.3 headers: "key := value" text lines describing nuclear-medicine
// images whose pixels lie in a data file. General keys go to the first record
// of the list, frame-group keys to the current frame group's record; each
// record's pixels start where the previous record's end. The generic reader
// loads them from `file_data` at `ima_offset`.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_size.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

// Reads "key := value" lines from `in` into `list`, returning the list, which may have been
// reallocated. On a read failure or a refused value it frees the list and returns null, so the
// caller must not touch the list it passed after a null result.
Image_Header_List Interfile_Read_Header_2(HWND owner, Reader_Input& in, Image_Header_List list);

namespace {

// Names this reader in the allocation and error reports.
constexpr const char* kSource = "local_Interfile";
// Passed to Read_Header_Line as the line length limit.
constexpr int kLineBuffer = 256;  // 255 characters a line
// Upper bound for "number of frame groups", checked before the record list is grown to that many
// records.
constexpr int64_t kMaxFrameGroups = 8000;

// Str_Trim works only on the C string inside `s`. Resizing to strlen afterwards keeps the
// std::string's length in step with the terminator it leaves.
std::string Trimmed(std::string s) {
  Str_Trim(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// There is no error check: text without leading digits gives 0, and strtoll saturates on overflow.
// Callers range-check the results.
int64_t Int_Of(const std::string& v) { return strtoll(v.c_str(), nullptr, 10); }
double Real_Of(const std::string& v) { return strtod(v.c_str(), nullptr); }
// Clamps to the 16-bit range of record sizes: -3 becomes 0, and 70000 becomes 65535.
uint16_t U16_Of(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }
// Non-finite values give 0, and the rest are clamped to the int32 range before conversion. For
// example, 3e9 becomes 2147483647.
int32_t I32_Of(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(v > 2147483647.0 ? 2147483647.0 : v < -2147483648.0 ? -2147483648.0 : v);
}

template <typename T>
T* New_Array(HWND owner, size_t n, const char* var, int line) {
  // Allocates at least one element, so a count of 0 still yields a zeroed non-null block. On
  // failure it reports and returns null. The caller owns the block and releases it with free.
  T* a = static_cast<T*>(calloc(n ? n : 1, sizeof(T)));
  if (!a) Report_Alloc_Failure(owner, line, kSource, ALLOC_CALLOC, var, static_cast<int>(n), static_cast<int>(sizeof(T)));
  return a;
}

// Keys acted on also when their value is empty (as on 0).
bool Acts_On_Empty(const std::string& key) {
  // The keys are spelled as they look after Split_Line and lower-casing, with the bracket digits
  // removed. For example, "!Matrix Size [1]" is matched as "matrix size []".
  static const char* const kKeys[] = {"total number of images",
                                      "imagedata byte order",
                                      "study duration (sec)",
                                      "slice thickness (pixels)",
                                      "centre-centre slice separation (pixels)",
                                      "center-center slice separation (pixels)",
                                      "energy window lower level []",
                                      "energy window upper level []",
                                      "frame group number",
                                      "matrix size []",
                                      "number of bytes per pixel",
                                      "scaling factor (mm/pixel) []",
                                      "number of images this frame group",
                                      "image duration (sec)"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

// Parse state shared by every header line. `list` points at the caller's null-terminated record
// list, so a list reallocated by Vald_Image_Header_Adjust_NbSlices is seen here and by the reading
// loop.
struct Interfile_Parse {
  HWND owner;
  Image_Header_List* list;
  size_t current = 0;  // the current frame group's record
  int index = 0;       // the last bracketed index
  bool ended = false;  // "end of interfile" met
  bool ordered = false;  // "imagedata byte order" named the samples' order
  bool signs = false;    // "number format" named their sign
  // A running total over all groups, compared against header_bytes.
  int64_t windows = 0;  // energy windows of every group so far
  // The size of the header input, set before the first line is parsed.
  int64_t header_bytes = 0;

  // The list always holds at least the first record, which receives the general keys.
  Image_Header* First() const { return (*list)[0]; }
  Image_Header* Current() const { return (*list)[current]; }
  // Counts records up to the null terminator.
  size_t Records() const {
    size_t n = 0;
    while ((*list)[n]) ++n;
    return n;
  }

  // Reports and returns false, so a key handler can `return Refuse(...)` and stop the whole parse.
  bool Refuse(const char* what, const std::string& value) {
    Error_Fct(owner, KIND_TRACE4, "File:%s line:%d", kSource, __LINE__);
    Error_Fct(owner, Error_Kind, "Error: unsupported %s (%s) in Interfile header", what, value.c_str());
    if (First()->name) Error_Fct(owner, Error_Kind, "file %s", First()->name);
    return false;
  }
  bool Fail(const char* format, int64_t value) {
    Error_Fct(owner, Error_Kind, format, static_cast<long long>(value));
    return false;
  }
  bool Fill(char** slot, const std::string& v, const char* var) {
    return Record_Text_Fill(owner, slot, v.c_str(), var, __LINE__, kSource);
  }
  // The images the records hold, `ima`'s taken as `images`.
  int64_t Images_With(const Image_Header* ima, int64_t images) const {
    int64_t n = 0;
    for (size_t i = 0; (*list)[i]; ++i)
      n += (*list)[i] == ima ? images : static_cast<int64_t>((*list)[i]->z) * (*list)[i]->t;
    return n;
  }
  // Counts from the header size the per-image vectors: the file's images in
  // all stay within what the pipeline takes from one file, checked before
  // anything is sized by them.
  bool Images_Allowed(int64_t images) {
    if (images <= kFileMaxImages) return true;
    return Fail(MK_ERROR "number of images (" MK_BLUE "%lld" MK_BLACK ") out of range in Interfile header", images);
  }
  // The file-wide image total is checked before the vectors are resized, so an oversized z*t fails
  // without allocating.
  bool Resize(Image_Header* ima, uint16_t z, uint16_t t) {
    return Images_Allowed(Images_With(ima, static_cast<int64_t>(z) * t)) &&
           Image_Resize_Image_Vectors(owner, ima, z, t) != 0;
  }
  // Only 0..INT32_MAX is accepted. The value goes to the first record, and Interfile_Read_Header
  // derives every later record's offset from it.
  bool Data_Offset(int64_t offset) {
    if (offset < 0 || offset > INT32_MAX)
      return Fail(MK_ERROR "data offset (" MK_BLUE "%lld" MK_BLACK ") out of range in Interfile header", offset);
    First()->ima_offset = static_cast<int32_t>(offset);
    return true;
  }
  bool Append_Correction(Image_NM& nm, const char* code);
  bool Energy_Windows(Image_NM& nm, int64_t n);
  bool Energy_Window_Index(const Image_NM& nm) const { return index >= 1 && index <= nm.nb_energy_windows; }
  bool Dynamic(Image_Header* ima, int64_t n);
  bool Pause_Between_Images(Image_Header* ima, double seconds);
  bool General(const std::string& key, const std::string& v, bool* known);
  bool Frame_Group(const std::string& key, const std::string& v);
};

// Grows the correction list by one code. A negative count is taken as 0.
bool Interfile_Parse::Append_Correction(Image_NM& nm, const char* code) {
  const size_t n = nm.nb_image_corrections > 0 ? static_cast<size_t>(nm.nb_image_corrections) : 0;
  // realloc keeps the existing codes, and the old array stays valid if it fails.
  auto* grown = static_cast<char**>(realloc(nm.image_correction, (n + 1) * sizeof(char*)));
  if (!grown) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "ima_list[cur_ima]->g4.nm.image_correction",
                         static_cast<int>(n + 1), static_cast<int>(sizeof(char*)));
    return false;
  }
  nm.image_correction = grown;
  grown[n] = strdup(code);
  if (!grown[n]) {
    Report_Strdup_Failure(owner, __LINE__, kSource, "ima_list[cur_ima]->g4.nm.image_correction[n]");
    return false;
  }
  // The count grows only after the copy succeeds, so a failed strdup leaves the count at the old
  // length.
  nm.nb_image_corrections = static_cast<int32_t>(n + 1);
  return true;
}

// The count is clamped to 16 bits before being added to the running total. For example, 70000
// counts as 65535.
bool Interfile_Parse::Energy_Windows(Image_NM& nm, int64_t count) {
  const uint16_t n = U16_Of(count);
  // The windows' tables of every group together stay within the header's
  // bytes, so that a count cannot size them beyond what the file holds.
  windows += n;
  if (windows > header_bytes)
    return Fail(MK_ERROR "number of energy windows (" MK_BLUE "%lld" MK_BLACK ") out of range in Interfile header",
                count);
  // All three new tables are allocated before the old ones are freed, so on failure the record
  // keeps its previous tables. calloc leaves the names null and the limits at 0.
  auto** names = New_Array<char*>(owner, n, "ima_list[cur_ima]->g4.nm.energy_window_name", __LINE__);
  auto* lower = New_Array<float>(owner, n, "ima_list[cur_ima]->g4.nm.energy_window_lower_limit", __LINE__);
  auto* upper = New_Array<float>(owner, n, "ima_list[cur_ima]->g4.nm.energy_window_upper_limit", __LINE__);
  if (!names || !lower || !upper) {
    free(names);
    free(lower);
    free(upper);
    return false;
  }
  // The old names are freed up to the old count before the tables are replaced.
  if (nm.energy_window_name)
    for (uint16_t i = 0; i < nm.nb_energy_windows; ++i) free(nm.energy_window_name[i]);
  free(nm.energy_window_name);
  free(nm.energy_window_lower_limit);
  free(nm.energy_window_upper_limit);
  nm.energy_window_name = names;
  nm.energy_window_lower_limit = lower;
  nm.energy_window_upper_limit = upper;
  nm.nb_energy_windows = n;
  return true;
}

// A dynamic frame group of n frames of one slice each.
bool Interfile_Parse::Dynamic(Image_Header* ima, int64_t count) {
  const uint16_t n = U16_Of(count);
  Image_NM& nm = ima->g4.nm;
  if (!Record_Text_Replace(owner, &nm.image_type_3, "DYNAMIC", "ima_list[cur_ima]->g4.nm.image_type_3", __LINE__,
                           kSource) ||
      !Resize(ima, 1, n))
    return false;
  ima->g1.nb_temporal_pos = n;
  struct Vector {
    uint16_t** v;
    uint16_t* count;
    const char* var;
  };
  const Vector ones[] = {
      {&nm.energy_window_vector, &nm.nb_energy_windows, "ima_list[cur_ima]->g4.nm.energy_window_vector"},
      {&nm.detector_vector, &nm.nb_detectors, "ima_list[cur_ima]->g4.nm.detector_vector"},
      {&nm.phase_vector, &nm.nb_phases, "ima_list[cur_ima]->g4.nm.phase_vector"},
  };
  // Vectors that already exist are kept. For a missing one, its count is raised to at least 1 and
  // each of the n frames is set to entry 1. With n of 0, only the counts change.
  for (const Vector& o : ones) {
    if (*o.v) continue;
    if (*o.count < 1) *o.count = 1;
    if (n == 0) continue;
    if (!(*o.v = New_Array<uint16_t>(owner, n, o.var, __LINE__))) return false;
    for (uint16_t k = 0; k < n; ++k) (*o.v)[k] = 1;
  }
  // Frames are numbered from 1. For example, n=3 gives 1, 2, 3.
  if (!nm.time_slice_vector && n > 0) {
    nm.time_slice_vector = New_Array<uint16_t>(owner, n, "ima_list[cur_ima]->g4.nm.time_slice_vector", __LINE__);
    if (!nm.time_slice_vector) return false;
    for (uint16_t k = 0; k < n; ++k) nm.time_slice_vector[k] = static_cast<uint16_t>(k + 1);
  }
  return true;
}

// The pause in seconds is taken to milliseconds before it is added to the
// frame time; the frame-time vector holds one start per frame (t values).
bool Interfile_Parse::Pause_Between_Images(Image_Header* ima, double seconds) {
  const double step = seconds * 1000.0 + ima->g1.frame_time;
  // The start vector is rebuilt only for a nonzero pause and at least one frame. scan_time is set
  // in either case.
  if (seconds != 0 && ima->t != 0) {
    auto* v = New_Array<float>(owner, ima->t, "ima_list[cur_ima]->g1.frame_time_vector", __LINE__);
    if (!v) return false;
    for (uint16_t k = 0; k < ima->t; ++k) v[k] = static_cast<float>(step * k);
    free(ima->g1.frame_time_vector);
    ima->g1.frame_time_vector = v;
  }
  ima->g4.scan_time = static_cast<float>(step * ima->t / 1000.0);
  return true;
}

// The general keys, on the first record; `known` tells whether the key is one.
bool Interfile_Parse::General(const std::string& key, const std::string& v, bool* known) {
  Image_Header* ima = First();
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  *known = true;
  if (key == "imaging modality") {
    if (v == "nucmed") ima->modality = MODALITY_NM;
  } else if (key == "originating system") {
    return Fill(&ima->g4.model, v, "ima->g4.model");
  } else if (key == "original institution") {
    return Fill(&g3.hospital_name, v, "ima->g3.hospital_name");
  } else if (key == "contact person") {
    if (!Make_Vald_Name_From_Str(&g3.radiologist_name, v.c_str(), 0)) return false;
  } else if (key == "data description") {
    return Fill(&g3.comments[0], v, "ima->g3.comments[0]");
  } else if (key == "data starting block") {
    const int64_t block = Int_Of(v);
    // Blocks are 2048 bytes, so block 3 gives 6144. Values beyond int32 are passed unscaled, so
    // Data_Offset refuses them; negative blocks are refused as well.
    return Data_Offset(block > INT32_MAX || block < INT32_MIN ? block : block * 2048);
  } else if (key == "data offset in bytes") {
    return Data_Offset(Int_Of(v));
  } else if (key == "name of data file") {
    std::string path;
    // On failure the name is reported and the parse stops.
    if (!Reader_Named_Path(ima, v, &path)) {
      Error_Fct(owner, Error_Kind, MK_ERROR "bad file name (" MK_BLUE "%s" MK_BLACK ") in Interfile header", v.c_str());
      return false;
    }
    if (!Record_Text_Replace(owner, &ima->file_data, path.c_str(), "ima->file_data", __LINE__, kSource)) return false;
    if (ima->input_trace) fprintf(ima->input_trace, "%s\n", ima->file_data);
  } else if (key == "patient name") {
    if (!Make_Vald_Name_From_Str(&g3.patient_name, v.c_str(), 0)) return false;
  } else if (key == "patient id") {
    return Fill(&g3.patient_ID, v, "ima->g3.patient_ID");
  } else if (key == "patient dob") {
    Vald_Date_Set_Str(&g3.birth_date, v.c_str(), "yyyy-mm-dd");
  } else if (key == "patient sex") {
    // `v` is not empty here, because empty values of keys outside Acts_On_Empty are skipped before
    // dispatch. "Unknown" becomes 'O'; any other value keeps its first character.
    g3.patient_sex = v == "Unknown" ? 'O' : v[0];
  } else if (key == "study id") {
    return Fill(&g1.study_ID, v, "ima->g1.study_ID");
  } else if (key == "exam type") {
    return Fill(&g1.study_comment, v, "ima->g1.study_comment");
  } else if (key == "data compression") {
    if (v != "none") return Refuse("compression", v);
  } else if (key == "data encode") {
    if (v != "none") return Refuse("encoding", v);
  } else if (key == "total number of images") {
    // Sets the slice count and keeps the frame count.
    return Resize(ima, U16_Of(Int_Of(v)), ima->t);
  } else if (key == "study date") {
    Vald_Date_Set_Str(&g1.study_date, v.c_str(), "yyyy-mm-dd");
  } else if (key == "study time") {
    // h:mm:ss or hh:mm:ss
    const bool two = v.size() > 5 && v[5] == ':';
    // "9:05:30" reads hours from 1 character, with minutes at 2 and seconds at 5. "09:05:30" has
    // ':' at 5, so hours take 2 characters, minutes start at 3 and seconds at 6. Parts past the
    // end read as 0.
    const size_t minutes = two ? 3 : 2, seconds = two ? 6 : 5;
    auto part = [&](size_t at, size_t n) { return at < v.size() ? atoi(v.substr(at, n).c_str()) : 0; };
    Vald_Time_Set(&g1.study_time, part(0, two ? 2 : 1), part(minutes, 2), part(seconds, std::string::npos));
  } else if (key == "imagedata byte order") {
    // Any value other than LITTLEENDIAN, including an empty one, sets swapping. Only the two named
    // orders count as stated.
    ima->g2.pix_swap = v == "LITTLEENDIAN" ? 0 : 1;
    ordered = v == "LITTLEENDIAN" || v == "BIGENDIAN";
  } else if (key == "study duration (sec)") {
    ima->g4.scan_time = static_cast<float>(Real_Of(v));
  } else if (key == "patient orientation") {
    // Only the named values set a code; any other value leaves the field as it was.
    if (v == "head_in") g3.patient_entry = 16;
    if (v == "feet_in") g3.patient_entry = 32;
  } else if (key == "patient rotation") {
    if (v == "prone") g3.patient_position = 2;
    if (v == "supine") g3.patient_position = 1;
  } else if (key == "filter name") {
    return Fill(&ima->g4.filter, v, "ima->g4.filter");
  } else if (key == "slice orientation") {
    if (v == "Transverse") ima->scan_type = 1;
    if (v == "Coronal") ima->scan_type = 4;
    if (v == "Sagittal") ima->scan_type = 2;
  } else if (key == "slice thickness (pixels)") {
    // Int_Of drops the fraction, so "2.5" gives 2.
    g1.size.z = static_cast<float>(Int_Of(v));
  } else if (key == "centre-centre slice separation (pixels)" || key == "center-center slice separation (pixels)") {
    g1.spacing.z = static_cast<float>(Int_Of(v));
  } else {
    *known = false;
  }
  return true;
}

// The frame-group keys, on the current record.
bool Interfile_Parse::Frame_Group(const std::string& key, const std::string& v) {
  Image_Header* ima = Current();
  Image_NM& nm = ima->g4.nm;
  Image_Group_2& g2 = ima->g2;
  if (key == "number of energy windows") {
    return Energy_Windows(nm, Int_Of(v));
  } else if (key == "energy window []") {
    // `index` is the 1-based number from the last bracketed key. Indices outside the record's
    // windows are skipped.
    if (!Energy_Window_Index(nm)) return true;
    return Record_Text_Replace(owner, &nm.energy_window_name[index - 1], v.c_str(),
                               "ima_list[cur_ima]->g4.nm.energy_window_name", __LINE__, kSource);
  } else if (key == "energy window lower level []") {
    if (Energy_Window_Index(nm)) nm.energy_window_lower_limit[index - 1] = static_cast<float>(Int_Of(v));
  } else if (key == "energy window upper level []") {
    if (Energy_Window_Index(nm)) nm.energy_window_upper_limit[index - 1] = static_cast<float>(Int_Of(v));
  } else if (key == "flood corrected") {
    // `v` is not empty here, because this key is skipped when its value is empty.
    if (v[0] == 'Y') return Append_Correction(nm, "UNIF");
  } else if (key == "decay corrected") {
    if (v[0] == 'Y') return Append_Correction(nm, "DECY");
  } else if (key == "number of frame groups") {
    // Only 1..kMaxFrameGroups is accepted.
    const int64_t n = Int_Of(v);
    if (n < 1 || n > kMaxFrameGroups)
      return Fail(MK_ERROR "number of frame groups (" MK_BLUE "%lld" MK_BLACK ") out of range in Interfile header", n);
    // New groups start as copies of the first: at most n of its images each.
    const int64_t first = static_cast<int64_t>(First()->z) * First()->t;
    // Counts the first group n times, in addition to the other records.
    if (!Images_Allowed(Images_With(First(), first * n))) return false;
    if (!Vald_Image_Header_Adjust_NbSlices(list, static_cast<int>(n))) return false;
    // When the list shrank below the current group, the parse goes back to the first record.
    if (current >= Records()) current = 0;
  } else if (key == "frame group number") {
    // The number is 1-based. It selects the record later frame-group keys go to and becomes that
    // record's series number.
    const int64_t g = Int_Of(v);
    if (g < 1 || g > static_cast<int64_t>(Records()))
      return Fail(MK_ERROR "frame group number (" MK_BLUE "%lld" MK_BLACK ") out of range in Interfile header", g);
    current = static_cast<size_t>(g - 1);
    Current()->g1.series_num = static_cast<uint32_t>(g);
  } else if (key == "matrix size []") {
    // Index 1 sets x and 2 sets y. Index 3 resizes z through the image-total check.
    const uint16_t n = U16_Of(Int_Of(v));
    if (index == 1) ima->x = n;
    if (index == 2) ima->y = n;
    if (index == 3) return Resize(ima, n, ima->t);
  } else if (key == "number format") {
    if (v == "unsigned integer")
      g2.pix_sign = 0;
    else if (v == "signed integer")
      g2.pix_sign = 1;
    else
      return Refuse("pixel size", v);
    signs = true;
  } else if (key == "number of bytes per pixel") {
    const int64_t b = Int_Of(v);
    if (b < 0 || b > 8)
      return Fail(MK_ERROR "number of bytes per pixel (" MK_BLUE "%lld" MK_BLACK ") out of range in Interfile header",
                  b);
    // Bytes become bits, so 2 bytes gives a size of 16 and a high bit of 15.
    g2.pix_store = g2.pix_size = static_cast<uint16_t>(8 * b);
    g2.pix_high_bit = static_cast<uint8_t>(8 * b - 1);
  } else if (key == "scaling factor (mm/pixel) []") {
    const float r = static_cast<float>(Real_Of(v));
    if (index == 1) ima->g1.spacing.x = r;
    if (index == 2) ima->g1.spacing.y = r;
    if (index == 3) ima->g1.spacing.z = r;
  } else if (key == "number of images this frame group") {
    return Dynamic(ima, Int_Of(v));
  } else if (key == "image duration (sec)") {
    // Seconds become milliseconds, so 0.25 gives a frame_time of 250 and rounded durations of 250.
    const double ms = Real_Of(v) * 1000.0;
    ima->g1.frame_time = static_cast<float>(ms);
    if (!nm.frame_duration) {
      // New_Array gives at least one entry, matching the loop's minimum of one.
      nm.frame_duration = New_Array<int32_t>(owner, nm.nb_phases, "ima_list[cur_ima]->g4.nm.frame_duration", __LINE__);
      if (!nm.frame_duration) return false;
    }
    // One duration, in every phase entry the record holds.
    for (size_t i = 0; i < (nm.nb_phases ? nm.nb_phases : 1u); ++i) nm.frame_duration[i] = I32_Of(std::round(ms));
  } else if (key == "pause between images (sec)") {
    return Pause_Between_Images(ima, Real_Of(v));
  } else if (key == "pause between frame groups (sec)") {
    // Adds seconds to scan_time, as "study duration (sec)" stored it.
    ima->g4.scan_time += static_cast<float>(Real_Of(v));
  } else if (key == "end of interfile") {
    // Stops the reading loop after this line.
    ended = true;
  }
  return true;
}

// Splits a line into its key (without the '!' mark, the bracketed digits
// taken out into `index`) and its value; false for a line without ':'.
bool Split_Line(std::string line, std::string* raw_key, std::string* value, int* index) {
  // Text from the first ';' on is dropped.
  line = line.substr(0, line.find(';'));
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string key = Trimmed(line.substr(0, colon));
  if (!key.empty() && key[0] == '!') key = Trimmed(key.substr(1));
  *value = colon + 2 < line.size() ? Trimmed(line.substr(colon + 2)) : "";
  const size_t bracket = key.find('[');
  if (bracket != std::string::npos) {
    size_t end = bracket + 1;
    while (end < key.size() && isdigit(static_cast<unsigned char>(key[end]))) ++end;
    if (end > bracket + 1) {
      // The index is clamped to INT32_MAX. Brackets without digits leave `index` unchanged, so it
      // carries over from an earlier line. For example, "matrix size [2] := 128" gives key "matrix
      // size []", index 2 and value "128".
      const int64_t n = strtoll(key.substr(bracket + 1, end - bracket - 1).c_str(), nullptr, 10);
      *index = static_cast<int>(n > INT32_MAX ? INT32_MAX : n);
      key.erase(bracket + 1, end - bracket - 1);
    }
  }
  *raw_key = key;
  return true;
}

}  // namespace

Image_Header_List Interfile_Read_Header_2(HWND owner, Reader_Input& in, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE4, "in Interfile_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ Interfile Header ------ ------");
  Interfile_Parse parse{owner, &list};
  // Bounds the running energy-window total before any line is read.
  parse.header_bytes = in.Size();
  std::string line;
  // Reading stops after a line that does not end in a line feed (that last line is still parsed)
  // or once "end of interfile" is met.
  for (Reader_Input::Line_End end = Reader_Input::LINE_FEED; end == Reader_Input::LINE_FEED && !parse.ended;) {
    end = in.Read_Header_Line(&line, kLineBuffer, true, __LINE__);
    // A failed read frees the list, so the caller gets null and no list.
    if (end == Reader_Input::LINE_FAILED) {
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
    std::string raw_key, value;
    // Lines without ':' are skipped.
    if (!Split_Line(line, &raw_key, &value, &parse.index)) continue;
    Error_Fct(owner, Dump_Kind, "%35s := %s", raw_key.c_str(), value.c_str());
    std::string key = raw_key;
    // Lower-casing makes keys match regardless of case; the dump shows the key as written.
    Str_Lower(key.data());
    if (value.empty() && !Acts_On_Empty(key) && key != "end of interfile") continue;
    bool known = false;
    // Frame_Group sees only keys General does not know. A false from either handler fails the
    // whole header.
    const bool ok = parse.General(key, value, &known) && (known || parse.Frame_Group(key, value));
    if (!ok) {
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
  }
  Error_Fct(owner, Dump_Kind, "------ ------ ------ ------ ------");
  // The header states the samples: the image read takes them as they are.
  if (parse.ordered && parse.signs)
    for (size_t i = 0; list[i]; ++i) list[i]->flags |= IMA_BYTE_ORDER_KNOWN | IMA_SAMPLES_STATED;
  return list;
}

Image_Header_List Interfile_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Interfile_Read_Header()");
  Image_Header* first = list[0];
  // One slice and one frame are assumed until the header says otherwise.
  first->z = first->t = 1;
  Reader_Input in(owner, kSource);
  // An open failure frees the list.
  if (!in.Open(first, __LINE__)) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  list = Interfile_Read_Header_2(owner, in, list);
  // The input is closed whether or not the parse succeeded. A null result has already freed the
  // list.
  in.Close();
  if (!list) return nullptr;
  // Each record's data follow the previous record's.
  int64_t offset = list[0]->ima_offset;
  for (size_t i = 0; list[i]; ++i) {
    Image_Header* ima = list[i];
    if (offset > INT32_MAX) {
      Error_Fct(owner, Error_Kind, MK_ERROR "data offset (" MK_BLUE "%lld" MK_BLACK ") out of range in Interfile header",
                static_cast<long long>(offset));
      Vald_Image_Header_Free_List(owner, list);
      return nullptr;
    }
    ima->ima_offset = static_cast<int32_t>(offset);
    // The size is computed in double so the product cannot overflow. For example, 16 bits with
    // t=1, z=64 and 128x128 gives 2,097,152 bytes past this record's start.
    const double bytes = static_cast<double>(ima->g2.pix_store / 8) * ima->t * ima->z * ima->y * ima->x;
    // A size beyond INT32_MAX pushes the next offset past the limit, so any following record is
    // refused.
    offset = bytes > INT32_MAX ? static_cast<int64_t>(INT32_MAX) + 1 : offset + static_cast<int64_t>(bytes);
  }
  return list;
}
