// The parameter handlers of MR parameter-file data sets: subject, method,
// acquisition, reconstruction and processed-image keys.
#include "convert/readers/bruker/bruker_params.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "convert/core/header_read.h"
#include "convert/readers/open/record_text.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"
#include "util/vect.h"

// Shared between handlers: set from imnd_slice_angle_eq and read when imnd_read_vector is handled,
// so it only takes effect when the angle comes before the read vector in the file.
// Bruker_Read_Header resets it to 0 before each data set.
float Bruker_Slice_Angle = 0;

namespace {

// Source tags passed to Record_Text_Fill with each text field, naming the parameter file a value
// came from.
constexpr const char* kSourceSubject = "local_Bruker_subject";
constexpr const char* kSourceImnd = "local_Bruker_imnd";
constexpr const char* kSourceAcqp = "local_Bruker_acqp";

// Counts entries up to the terminating null pointer; 0 for a null list.
int Records(Image_Header_List list) {
  int n = 0;
  while (list && list[n]) ++n;
  return n;
}

// The leading decimal integer (blanks and a sign allowed), 0 without one;
// clamped to the int range.
int Int_Of(const char* text) {
  // strtol returns long, which may be wider than int, so the clamp keeps out-of-range text from
  // wrapping; for example "  -12abc" gives -12.
  const long v = strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}
// Text without a leading number gives 0.
float Number_Of(const char* text) { return static_cast<float>(strtod(text, nullptr)); }
// A number truncated toward zero into a 16-bit field.
uint16_t Whole16(float v) {
  // The negated test also sends NaN to 0, alongside zero and negatives; for example 3.9 gives 3
  // and 70000 gives 65535.
  if (!(v > 0)) return 0;
  return v >= 65535.0f ? 65535 : static_cast<uint16_t>(v);
}

// The list given n images; refused (false, the list unchanged) for a count
// that would lose record 0 or make more records than a data set may hold.
bool Adjust(Image_Header_List* list, int n) {
  // Vald_Image_Header_Adjust_NbSlices returns the count it reached, so any result other than n
  // counts as a refusal.
  if (n < 1 || n > kBrukerMaxRecords) return false;
  return Vald_Image_Header_Adjust_NbSlices(list, n) == n;
}

// A slice spacing not given yet: 0, or the record's undefined default.
bool Spacing_Unset(const Image_Header* ima) { return ima->g1.spacing.z == 0 || ima->g1.spacing.z == UNDEFINED_VALUE; }

// The upper bound matches the size of the static buffer in Bruker_Parse_Floats, so every index
// taken modulo count stays within the filled numbers.
bool Count_Ok(int count) { return count >= 1 && count <= kBrukerMaxNumbers; }

// Grown: the list adjusted to the larger of count and its records, then
// record i takes number i modulo count.
void Grown(Image_Header_List* list, int count, const char* value, const std::function<void(Image_Header*, float)>& set) {
  // Adjust may replace the list, so the loop below reads through *list. For example, count 2 with
  // 3 records gives v0, v1, v0; count 5 with 3 records first grows the list to 5.
  if (!Count_Ok(count)) return;
  if (!Adjust(list, std::max(count, Records(*list)))) return;
  const float* v = Bruker_Parse_Floats(count, value);
  for (int i = 0; (*list)[i]; ++i) set((*list)[i], v[i % count]);
}

// Matched: applied only when the list holds exactly count records.
void Matched(Image_Header_List* list, int count, const char* value, const std::function<void(Image_Header*, float)>& set) {
  // A parameter whose value count differs from the record count is dropped without a message.
  if (!Count_Ok(count) || Records(*list) != count) return;
  const float* v = Bruker_Parse_Floats(count, value);
  for (int i = 0; (*list)[i]; ++i) set((*list)[i], v[i]);
}

void Every(Image_Header_List list, const std::function<void(Image_Header*)>& set) {
  for (int i = 0; list[i]; ++i) set(list[i]);
}

// Str_Strip_Brackets edits the buffer in place and may end it early with a NUL, so the size is cut
// back to the first NUL.
std::string Stripped(const char* value) {
  std::string s = value;
  Str_Strip_Brackets(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// A text stored into every record whose field is empty; false after a
// memory error (the later records keep their fields).
bool Fill_Every(Image_Header_List list, const char* value, char** (*slot)(Image_Header*), const char* var, int line,
                const char* source) {
  // The text is stripped once for all records, and the loop stops at the first record that fails.
  const std::string text = Stripped(value);
  for (int i = 0; list[i]; ++i)
    if (!Record_Text_Fill(Error_Window, slot(list[i]), text.c_str(), var, line, source)) return false;
  return true;
}

// The lambda captures nothing, so it converts to the slot function pointer; #field turns the field
// path into text for messages, and __LINE__ gives the caller's line.
#define FILL(list, value, field, source)                                                                        \
  Fill_Every(list, value, [](Image_Header* ima) { return &ima->field; }, "ima->" #field, __LINE__, source)

// One count of Unix seconds supplies both the date and the time.
void Set_Unix(Date_Record* date, Time_Record* time, int seconds) {
  Vald_Date_Set_Unix(date, seconds);
  Vald_Time_Set_Unix32(time, seconds);
}

// The slice offset along the record's normal, (0, 0, 1) when it has none.
void Set_Offset(Image_Header* ima, float offset) {
  // A normal shorter than 0.1 counts as unset. The origin is replaced, not moved, so for example
  // offset 2.5 with no normal gives (0, 0, 2.5). A normal given earlier in the file is used
  // instead.
  Vect n = ima->g1.orient_n;
  if (Vect_Length(n) < 0.1f) n = Vect{0, 0, 1, 0};
  ima->g1.org = Vect_Mult_Scalar(n, offset);
}

// "0h2m8s" in seconds.
float Time_Text_Seconds(const char* value) {
  // Each part is the text before its unit letter. For example "0h2m8s" splits into "0", "2" and
  // "8", giving 0*3600 + 2*60 + 8 = 128.
  std::string parts[3];
  std::string rest = value;
  const char cuts[3] = {'h', 'm', 's'};
  for (int k = 0; k < 3; ++k) {
    const size_t at = rest.find(cuts[k]);
    parts[k] = rest.substr(0, at);
    rest = at == std::string::npos ? std::string() : rest.substr(at + 1);
  }
  return static_cast<float>(Int_Of(parts[0].c_str())) * 60.0f * 60.0f + static_cast<float>(Int_Of(parts[1].c_str())) * 60.0f +
         static_cast<float>(Int_Of(parts[2].c_str()));
}

// One image's normal (slice-normal rule) or read vector, three numbers per
// image; the list first given count / 3 images when that is more.
bool Vector_Rule(Image_Header_List* list, int count, const char* value, const std::function<void(Image_Header*, Vect)>& set) {
  // For example, count 6 asks for 2 records. With count 3 and 4 records, every record takes the
  // same three numbers, because the index wraps modulo count.
  if (!Count_Ok(count)) return false;
  if (!Adjust(list, std::max(count / 3, Records(*list)))) return false;
  const float* v = Bruker_Parse_Floats(count, value);
  for (int m = 0; (*list)[m]; ++m) {
    // Computed in 64 bits so that 3*m cannot overflow before the modulo.
    const int64_t b = 3LL * m;
    set((*list)[m], Vect{v[b % count], v[(b + 1) % count], v[(b + 2) % count], 0});
  }
  return true;
}

// The plane word comes before the first underscore and the direction word between the first and
// second underscores. For example "Coronal_Head_Foot" gives scan type 4 with axis 5.
void Slice_Orient(Image_Header_List list, const char* value) {
  const std::string text = value;
  const size_t u1 = text.find('_');
  const std::string plane = text.substr(0, u1);
  if (plane == "Arbitrary") {
    Every(list, [](Image_Header* ima) { ima->scan_type = 8; });
    return;
  }
  int scan = 0;
  if (plane == "Transverse") scan = 1;
  else if (plane == "Coronal") scan = 4;
  else if (plane == "Sagital") scan = 2;
  // An unknown plane, or a value without an underscore, leaves every record unchanged.
  if (!scan || u1 == std::string::npos) return;
  const size_t u2 = text.find('_', u1 + 1);
  const std::string dir = text.substr(u1 + 1, u2 == std::string::npos ? std::string::npos : u2 - u1 - 1);
  static constexpr struct {
    const char* word;
    uint8_t axis;
    bool sagittal;
  } kDirections[] = {{"Posterior", 3, false}, {"Anterior", 4, false}, {"Head", 5, false},
                     {"Foot", 6, false},      {"Left", 1, true},      {"Right", 2, true}};
  for (const auto& d : kDirections) {
    if (dir != d.word) continue;
    // Left and Right force scan type 2 whatever the plane word was.
    const uint16_t type = d.sagittal ? 2 : static_cast<uint16_t>(scan);
    Every(list, [&](Image_Header* ima) {
      ima->scan_type = type;
      ima->g1.axis_y_dir = d.axis;
    });
    return;
  }
}

// Stored and used bit counts are set equal, with one plane.
void Set_Pixels(Image_Header* ima, uint16_t bits, uint8_t sign) {
  ima->g2.pix_store = bits;
  ima->g2.pix_size = bits;
  ima->g2.pix_sign = sign;
  ima->g2.pix_plane = 1;
}

}  // namespace

// Returns one static buffer, so each call overwrites the last; callers must use the numbers before
// parsing again. Entries past the text's end stay 0; for example count 3 with "1.5 2 abc" gives
// 1.5, 2 and 0.
const float* Bruker_Parse_Floats(int count, const char* text) {
  static float numbers[kBrukerMaxNumbers];
  // A count below 0 fills nothing; a count above the buffer size is cut to that size.
  const int n = std::clamp(count, 0, kBrukerMaxNumbers);
  std::fill(numbers, numbers + n, 0.0f);
  const char* p = text ? text : "";
  for (int i = 0; i < n; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    numbers[i] = Number_Of(std::string(p, end).c_str());
    p = end;
  }
  return numbers;
}

// Returns 0 only when a text or name could not be stored; all other keys give 1.
int Bruker_Parse_Subject(Image_Header_List* list, int count, const char* name, const char* value) {
  (void)count;
  const std::string key = name;
  Image_Header_List l = *list;
  if (key == "subject_id") return FILL(l, value, g3.patient_ID, kSourceSubject) ? 1 : 0;
  if (key == "subject_study_name") return FILL(l, value, g1.study_comment, kSourceSubject) ? 1 : 0;
  if (key == "subject_name_string") {
    const std::string text = Stripped(value);
    for (int i = 0; l[i]; ++i)
      if (!l[i]->g3.patient_name.nb_part &&
          !Make_Vald_Name_From_Parts(&l[i]->g3.patient_name, text.c_str(), nullptr, nullptr, nullptr, nullptr))
        return 0;
  } else if (key == "subject_dbirth") {
    const std::string text = Stripped(value);
    // Values shorter than ten characters cannot hold the dd/mm/yyyy form and are skipped.
    if (text.size() >= 10) Every(l, [&](Image_Header* ima) { Vald_Date_Set_Str(&ima->g3.birth_date, text.c_str(), "dd/mm/yyyy"); });
  } else if (key == "subject_sex") {
    const std::string text = Stripped(value);
    Every(l, [&](Image_Header* ima) { ima->g3.patient_sex = text.empty() ? 0 : text[0]; });
  } else if (key == "subject_entry") {
    uint8_t entry = 0;
    // Only the first 18 characters are compared, so any value with either prefix matches.
    if (strncmp(value, "SUBJ_ENTRY_FeetFirst", 18) == 0) entry = 0x20;
    else if (strncmp(value, "SUBJ_ENTRY_HeadFirst", 18) == 0) entry = 0x10;
    if (entry) Every(l, [&](Image_Header* ima) { ima->g3.patient_entry = entry; });
  } else if (key == "subject_position") {
    uint8_t position = 0;
    // The 12-character compare separates "SUBJ_POS_Pro" from "SUBJ_POS_Sup".
    if (strncmp(value, "SUBJ_POS_Prone", 12) == 0) position = 2;
    else if (strncmp(value, "SUBJ_POS_Supine", 12) == 0) position = 1;
    if (position) Every(l, [&](Image_Header* ima) { ima->g3.patient_position = position; });
  } else if (key == "subject_abs_date") {
    const int seconds = Int_Of(value);
    Every(l, [&](Image_Header* ima) { Set_Unix(&ima->g1.study_date, &ima->g1.study_time, seconds); });
  }
  return 1;
}

int Bruker_Parse_Imnd(Image_Header_List* list, int count, const char* name, const char* value) {
  const std::string key = name;
  Image_Header_List l = *list;
  if (key == "owner") {
    const std::string text = Stripped(value);
    for (int i = 0; l[i]; ++i)
      if (!Make_Vald_Name_From_Str(&l[i]->g3.physician_name, text.c_str(), NAME_ORDER_DEFAULT)) return 0;
  } else if (key == "imnd_method_display_name") {
    return FILL(l, value, g1.study_comment, kSourceImnd) ? 1 : 0;
  } else if (key == "imnd_matrix_eq") {
    const uint16_t n = Whole16(static_cast<float>(Int_Of(value)));
    Every(l, [&](Image_Header* ima) {
      // A square matrix is set only on records whose width is still 0.
      if (!ima->x) ima->x = ima->y = n;
    });
  } else if (key == "imnd_matrix") {
    if (!Count_Ok(count)) return 1;
    const float* v = Bruker_Parse_Floats(count, value);
    // Missing second and third values default to 0 and are then not applied.
    const float a = v[0], b = count > 1 ? v[1] : 0, c = count > 2 ? v[2] : 0;
    for (int i = 0; (*list)[i]; ++i) {
      Image_Header* ima = (*list)[i];
      if (!ima->x) ima->x = Whole16(a);
      if (count > 1 && !ima->y) ima->y = Whole16(b);
      // A third value grows the list to that many records when a record has no z yet; a refused
      // adjustment ends the loop.
      if (count > 2 && !ima->z && !Adjust(list, std::max<int>(Whole16(c), Records(*list)))) break;
    }
  } else if (key == "imnd_total_time") {
    // For example "0h2m8s" stores 128 seconds.
    const float seconds = Time_Text_Seconds(value);
    Every(l, [&](Image_Header* ima) { ima->g4.scan_time = seconds; });
  } else if (key == "imnd_echo_time") {
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.te = v; });
  } else if (key == "imnd_pulse_length") {
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.echo_train = Whole16(v); });
  } else if (key == "imndq_recov_time") {
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.tr = v; });
  } else if (key == "acq_inversion_time") {
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.ti = v; });
  } else if (key == "imnd_n_averages") {
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.nb_averages = v; });
  } else if (key == "imnd_n_echo_images") {
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.nb_phase_steps = Whole16(v); });
  } else if (key == "imnd_n_echoes") {
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.echo_number = Whole16(v); });
  } else if (key == "imnd_contrast_agent") {
    if (strncmp(value, "No", 2) != 0) Every(l, [](Image_Header* ima) { ima->g4.contrast_flag = 1; });
  } else if (key == "imnd_nucleus" || key == "imnd_nuc1") {
    return FILL(l, value, g4.mr.imaging_nucleus, kSourceImnd) ? 1 : 0;
  } else if (key == "imnd_bf1") {
    const float f = Number_Of(value);
    Every(l, [&](Image_Header* ima) { ima->g4.mr.frequency = f; });
  } else if (key == "imnd_slice_sepn" || key == "imnd_slicepack_gap") {
    // Sets no field; only the list is grown to the value count.
    Grown(list, count, value, [](Image_Header*, float) {});
  } else if (key == "imnd_slice_thick") {
    // The thickness is split over the record's planes; for example 2 with z 4 gives 0.5.
    Grown(list, count, value, [](Image_Header* ima, float v) { ima->g1.size.z = v / static_cast<float>(ima->z); });
  } else if (key == "imnd_slice_gap") {
    Grown(list, count, value, [](Image_Header* ima, float v) {
      // A spacing already set by another parameter is kept.
      if (Spacing_Unset(ima)) ima->g1.spacing.z = v / static_cast<float>(ima->z);
    });
  } else if (key == "imnd_slice_offset") {
    Grown(list, count, value, Set_Offset);
  } else if (key == "imnd_fov_eq") {
    // Only the first number is used, scaled by ten like every field of view here.
    const float fov = Bruker_Parse_Floats(1, value)[0] * 10.0f;
    Every(l, [&](Image_Header* ima) {
      if (ima->g1.dim.x == 0) ima->g1.dim.x = ima->g1.dim.y = fov;
    });
  } else if (key == "imnd_fov") {
    if (!Count_Ok(count)) return 1;
    const float* v = Bruker_Parse_Floats(count, value);
    const float fov[3] = {v[0], count > 1 ? v[1] : 0, count > 2 ? v[2] : 0};
    Every(l, [&](Image_Header* ima) {
      float* dim[3] = {&ima->g1.dim.x, &ima->g1.dim.y, &ima->g1.dim.z};
      // Only as many axes as there are values, at most three, and each only when still 0.
      for (int k = 0; k < std::min(count, 3); ++k)
        if (*dim[k] == 0) *dim[k] = fov[k] * 10.0f;
    });
  } else if (key == "imnd_slice_angle_eq") {
    Bruker_Slice_Angle = static_cast<float>(Int_Of(value));
  } else if (key == "imnd_slicepack_vector") {
    Vector_Rule(list, count, value, [](Image_Header* ima, Vect n) { ima->g1.orient_n = n; });
  } else if (key == "imnd_read_vector") {
    Vector_Rule(list, count, value, [](Image_Header* ima, Vect r) {
      Matrix m;
      Matrix_Identity(m);
      // The factor is -pi/180: it turns the integer degrees into radians with the sign reversed.
      // It rotates about a normal that must already be set, so the slice-pack vector must come
      // first.
      Matrix_Rotate_Axis(m, Bruker_Slice_Angle * -0.017453292f, ima->g1.orient_n, 0);
      ima->g1.orient_h = Vect_Matrix_Mult(Vect{-r.x, -r.y, -r.z, 0}, m);
      // The vertical direction is normal x horizontal, so it depends on both vectors set above.
      ima->g1.orient_v = Vect_Cross(ima->g1.orient_n, ima->g1.orient_h);
    });
  } else if (key == "imnd_slice_orient") {
    Slice_Orient(l, value);
  }
  return 1;
}

// These handlers mostly use Matched, so a per-image value is applied only when it has exactly one
// number per record.
int Bruker_Parse_Acqp(Image_Header_List* list, int count, const char* name, const char* value) {
  const std::string key = name;
  Image_Header_List l = *list;
  if (key == "acq_scan_name") return FILL(l, value, g1.series_comment, kSourceAcqp) ? 1 : 0;
  if (key == "acq_transmitter_coil") return FILL(l, value, g4.mr.transmitting_coil, kSourceAcqp) ? 1 : 0;
  if (key == "acq_receiver_coil") return FILL(l, value, g4.mr.receiving_coil, kSourceAcqp) ? 1 : 0;
  if (key == "acq_institution") return FILL(l, value, g3.hospital_name, kSourceAcqp) ? 1 : 0;
  if (key == "acq_station") return FILL(l, value, g4.station, kSourceAcqp) ? 1 : 0;
  if (key == "nucleus") return FILL(l, value, g4.mr.imaging_nucleus, kSourceAcqp) ? 1 : 0;
  if (key == "gs_image_type") return FILL(l, value, g1.image_comment, kSourceAcqp) ? 1 : 0;
  if (key == "acq_inter_echo_time" || key == "acq_echo_time") {
    Matched(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.te = v; });
  } else if (key == "acq_repetition_time") {
    Matched(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.tr = v; });
  } else if (key == "acq_inversion_time") {
    Matched(list, count, value, [](Image_Header* ima, float v) { ima->g4.mr.ti = v; });
  } else if (key == "acq_scan_time") {
    Matched(list, count, value, [](Image_Header* ima, float v) { ima->g4.scan_time = v; });
  } else if (key == "acq_contrast_agent") {
    // Values starting with "No" or "no" mean no contrast; any other value sets the flag and also
    // stores the text.
    if (strncmp(value, "No", 2) == 0 || strncmp(value, "no", 2) == 0) return 1;
    Every(l, [](Image_Header* ima) { ima->g4.contrast_flag = 1; });
    return FILL(l, value, g4.contrast_str, kSourceAcqp) ? 1 : 0;
  } else if (key == "acq_abs_time") {
    const int seconds = Int_Of(value);
    Every(l, [&](Image_Header* ima) { Set_Unix(&ima->g1.series_date, &ima->g1.series_time, seconds); });
  } else if (key == "acq_operator") {
    const std::string text = Stripped(value);
    for (int i = 0; l[i]; ++i)
      if (!Make_Vald_Name_From_Str(&l[i]->g3.radiologist_name, text.c_str(), NAME_ORDER_DEFAULT)) return 0;
  } else if (key == "acq_slice_thick") {
    Matched(list, count, value, [](Image_Header* ima, float v) { ima->g1.size.z = v / static_cast<float>(ima->z); });
  } else if (key == "acq_slice_gap" || key == "acq_slice_sepn") {
    Matched(list, count, value, [](Image_Header* ima, float v) {
      if (Spacing_Unset(ima)) ima->g1.spacing.z = v / static_cast<float>(ima->z);
    });
  } else if (key == "acq_slice_offset") {
    Matched(list, count, value, Set_Offset);
  } else if (key == "blip_epi") {
    // The value itself is not read: the key alone sets the swap.
    Every(l, [](Image_Header* ima) { ima->g2.pix_swap = 1; });
  }
  return 1;
}

int Bruker_Parse_Reco(Image_Header_List* list, int count, const char* name, const char* value) {
  const std::string key = name;
  Image_Header_List l = *list;
  if (key == "reco_wordtype") {
    const std::string word = value;
    // Only these two exact words are recognised; any other word type leaves the pixel fields as
    // they were.
    if (word == "_32BIT_SGN_INT") Every(l, [](Image_Header* ima) { Set_Pixels(ima, 32, 1); });
    else if (word == "16BIT_SGN_INT") Every(l, [](Image_Header* ima) { Set_Pixels(ima, 16, 1); });
  } else if (key == "reco_size" || key == "reco_fov") {
    if (!Count_Ok(count)) return 1;
    const float* v = Bruker_Parse_Floats(count, value);
    const float a = v[0], b = count > 1 ? v[1] : 0, c = count > 2 ? v[2] : 0;
    // Unlike the imnd keys, these overwrite fields that are already set; for example reco_size
    // "128 64" sets x 128 and y 64 and leaves z.
    const bool size = key == "reco_size";
    Every(l, [&](Image_Header* ima) {
      if (size) {
        ima->x = Whole16(a);
        if (count > 1) ima->y = Whole16(b);
        if (count > 2) ima->z = Whole16(c);
      } else {
        ima->g1.dim.x = a * 10.0f;
        if (count > 1) ima->g1.dim.y = b * 10.0f;
        if (count > 2) ima->g1.dim.z = c * 10.0f;
      }
    });
  } else if (key == "reco_byte_order") {
    // Only the exact word "bigEndian" gives 1; any other value clears the swap that
    // Bruker_Read_Header set to 1.
    const uint8_t swap = strcmp(value, "bigEndian") == 0;
    Every(l, [&](Image_Header* ima) { ima->g2.pix_swap = swap; });
  } else if (key == "reco_abs_time") {
    // The same count of seconds fills both the series and the image date and time.
    const int seconds = Int_Of(value);
    Every(l, [&](Image_Header* ima) {
      Set_Unix(&ima->g1.series_date, &ima->g1.series_time, seconds);
      Set_Unix(&ima->g1.image_date, &ima->g1.image_time, seconds);
    });
  }
  return 1;
}

int Bruker_Parse_D3proc(Image_Header_List* list, int count, const char* name, const char* value) {
  (void)count;
  const std::string key = name;
  Image_Header_List l = *list;
  if (key == "im_six") {
    const uint16_t n = Whole16(static_cast<float>(Int_Of(value)));
    Every(l, [&](Image_Header* ima) { ima->x = n; });
  } else if (key == "im_siy") {
    const uint16_t n = Whole16(static_cast<float>(Int_Of(value)));
    Every(l, [&](Image_Header* ima) { ima->y = n; });
  } else if (key == "im_sit") {
    const uint16_t n = Whole16(static_cast<float>(Int_Of(value)));
    Every(l, [&](Image_Header* ima) { ima->t = n; });
  } else if (key == "im_siz") {
    const int n = Int_Of(value);
    // The acquired image count is kept on record 0 only, where pr_sta reads it later. The
    // adjustment's result is ignored, so a count out of range leaves the list as it was.
    l[0]->g1.nb_images_acq = Whole16(static_cast<float>(n));
    Adjust(list, n);
  } else if (key == "dattype") {
    uint16_t bits = 0;
    uint8_t sign = 0;
    bool byte_word = false;
    // The compares cover six characters, that is the prefixes "ip_byt", "ip_cha", "ip_sho" and
    // "ip_int".
    if (strncmp(value, "ip_byte", 6) == 0 || strncmp(value, "ip_char", 6) == 0) {
      bits = 8;
      byte_word = true;
    } else if (strncmp(value, "ip_short", 6) == 0) {
      bits = 16, sign = 1;
    } else if (strncmp(value, "ip_int", 6) == 0) {
      bits = 32, sign = 1;
    } else {
      // Numeric codes 2, 3 and 5 are accepted; any other code warns and returns 0 with the pixel
      // fields untouched.
      const int n = Int_Of(value);
      if (n == 2) bits = 8;
      else if (n == 3) bits = 16, sign = 1;
      else if (n == 5) bits = 32, sign = 1;
      else {
        Error_Fct(Error_Window, Warning_Kind,
                  MK_WARNING_BARE " Unrecognized value for DATTYPE (=" MK_BLUE "%d" MK_BLACK ") !", n);
        return 0;
      }
    }
    Every(l, [&](Image_Header* ima) {
      Set_Pixels(ima, bits, sign);
      // Byte data has no byte order, so the swap is cleared.
      if (byte_word) ima->g2.pix_swap = 0;
    });
  } else if (key == "pr_sta") {
    float a = 0, b = 0, c = 0, d = 0;
    int f = 0;
    // Reads four numbers, skips the next eleven and takes the sixteenth as the flag; fields
    // missing from the text stay 0.
    sscanf(value, "%f %f %f %f %*d %*d%*d%*d%*d%*d %*d%*d%*d%*d%*d %d", &a, &b, &c, &d, &f);
    const int planes = l[0]->g1.nb_images_acq;
    Every(l, [&](Image_Header* ima) {
      // Swapping depends on pix_size, so it follows whatever pixel width dattype set before this
      // key.
      ima->g2.pix_swap = f != 0 && ima->g2.pix_size > 8;
      ima->g1.dim.x = a * 10.0f;
      ima->g1.dim.y = b * 10.0f;
      // Without an image count the slab gives no spacing.
      if (c != 0 && planes > 0) ima->g1.spacing.z = c * 10.0f / static_cast<float>(planes);
    });
  } else if (key == "nc_proc") {
    const int n = Int_Of(value);
    // Powers of two a float holds; others leave the scale.
    if (n >= -126 && n <= 127) {
      const float scale = std::ldexp(1.0f, n);
      Every(l, [&](Image_Header* ima) { ima->g2.pix_scale = scale; });
    }
  }
  return 1;
}
