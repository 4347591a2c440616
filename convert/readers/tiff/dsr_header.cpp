// The DSR private record of an ultrasound TIFF into the image record: frame
// timing, patient identity and statistics, protocol texts and the
// calibration regions; the measurement table is listed in the trace.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/tiff/tiff_private.h"
#include "convert/readers/tiff/tiff_private_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"

namespace {

// The source tag that this file's allocation and text reports carry.
constexpr const char* kSource = "local_TIFF_DSR";
constexpr Swab_Mode kLittle = 0;  // the DSR tables are little-endian


// Trace name tables, each indexed by the header or table code it names.
const char* const kApplication[] = {"DSR", "Stress", "Acoustic Densitometry", "3D"};
const char* const kScreenFormat[] = {"Quad Screen", "Quarter Screen", "Vertical Split", "Horizontal Split",
                                     "Full Screen"};
const char* const kImageMapType[] = {"System B&W",
                                     "System Color Flow (5-bit velocity)",
                                     "System Color Flow (6-bit velocity)",
                                     "VCR Playback, B&W",
                                     "VCR Playback, Color (YBR)",
                                     "AQ Conventional Image",
                                     "AQ IBS Image",
                                     "Color Kinesis",
                                     "Color Velocity Imaging (Radiology color flow)",
                                     "Angio",
                                     "System Color Flow (8-bit velocity)"};
const char* const kDataType[] = {"Still frame",      "CLR (loop) memory", "Analysis report (still frame)",
                                 "DSR Study",        "3D rotate loop",    "3D summary loop"};
// kThreshold names color_map[3]. The next three tables name the collection, sub type and
// calculation codes that TIFF_DSR_Stool_Measures lists.
const char* const kThreshold[] = {"Radiology", "Cardiology", "Angio Write Priority", "Doppler Tissue Color"};
const char* const kCollection[] = {"None",
                                   "One Point",
                                   "Two point",
                                   "Multi points",
                                   "Trace snapped to baseline (single)",
                                   "Volume trace",
                                   "Trace snapped to baseline (multiple)",
                                   "Triple point (DopQ)"};
const char* const kSubType[] = {"No components", "Two point",    "2D closed polygon",
                                "Open polygon",  "Single point", "Two point line"};
const char* const kCalculation[] = {"None",
                                    "M-Mode height",
                                    "Minimum frequency",
                                    "Minimum velocity",
                                    "Maximum frequency",
                                    "Velocity",
                                    "Frequency",
                                    "Acceleration/deceleration slope",
                                    "Time interval",
                                    "Slope",
                                    "Length",
                                    "Mean frequency",
                                    "Maximum velocity",
                                    "Mean velocity",
                                    "Velocity-time integral",
                                    "Mean pressure gradient",
                                    "Onset-to-peak time",
                                    "Onset-to-cessation time",
                                    "Peak-to-cessation time",
                                    "Circumference",
                                    "Area",
                                    "Time interval AQ waveform",
                                    "Volume (single-plane ellipse)",
                                    "Volume (method-of-disc)",
                                    "Systolic/Diastolic ratio",
                                    "Heart rate calculation",
                                    "Pressure half-time",
                                    "Maximum pressure gradient",
                                    "Minimum pressure gradient",
                                    "Pressure gradient",
                                    "Resistivity index",
                                    "Pulsatility index",
                                    "Max velocity/Min velocity ratio",
                                    "Acceleration slope",
                                    "Volume (AQ waveform, one-point)",
                                    "Height (AQ volume waveform)",
                                    "Slope (AQ volume waveform)",
                                    "Area (AQ waveform, one-point)",
                                    "Height (AQ area waveform)",
                                    "Slope (AQ area waveform)",
                                    "dArea/dt waveform (two-point)",
                                    "Height(dArea/dt waveform)",
                                    "Slope (dArea/dt waveform)",
                                    "dVolume/dt waveform (two-point)",
                                    "Height(dVolume/dt waveform)",
                                    "Slope (dVolume/dt waveform)",
                                    "Minimum velocity (DopQ)",
                                    "Maximum velocity (DopQ)",
                                    "Mean velocity (DopQ)",
                                    "Peak-to-peak time",
                                    "Acceleration time",
                                    "Area calculated from length",
                                    "Minimum frequency (DopQ)",
                                    "Maximum frequency (DopQ)",
                                    "D/S ration",
                                    "DopQ (Time-average velocity from the means)",
                                    "FAC waveform (one-point)",
                                    "Height (AQ FAC waveform)",
                                    "Slope (AQ FAC waveform)"};
// kUnits is indexed by unit codes 0 to 12 and kUnits8000 by the code minus 0x8000, both through
// TIFF_DSR_Unit_Name.
const char* const kUnits[] = {"None", "Percent", "dB",   "cm",    "Seconds", "Hz",
                              "dB/s", "cm/s",    "cm2",  "cm2/s", "cm3",     "cm3/s",
                              "Degrees (angle)"};
const char* const kUnits8000[] = {"cm2/s2",       "cm3/s2",       "m/Second",     "m",
                                  "mm of Mercury", "Beats/Minute", "KHz",          "Milliseconds",
                                  "m/s2",          "cm/s2",        "Percent/s",    "dB/s2"};
// Units of the patient statistics' unit words, in the order of the conversion factors in
// Patient_Stats, so unit 0 is inches for height and pounds for weight.
const char* const kStatUnitAge[] = {"years", "months", "days", "hours"};
const char* const kStatUnitHeight[] = {"inches", "cm", "mm", "0.1 mm"};
const char* const kStatUnitWeight[] = {"pounds", "kg", "0.1 kg", "10 g"};

// The name of a colour-map code (byte 0 of the colour map).
std::string Map_Code_Name(int code) {
  // Codes 0 to 25 name Color Flow A to Z. Codes 100 to 125 name the inverted maps, where code - 35
  // is the letter, so 100 gives 'A' and 103 gives 'D'. Several listed codes share a name in pairs,
  // such as 26 and 84.
  char text[48];
  if (code >= 0 && code <= 25) {
    snprintf(text, sizeof text, "Color Flow %c", 'A' + code);
    return text;
  }
  if (code >= 100 && code <= 125) {
    snprintf(text, sizeof text, "Inverted Clor Flow %c", code - 35);
    return text;
  }
  switch (code) {
    case 26: case 84: return "AQ Blood";
    case 27: case 85: return "AQ Border";
    case 28: case 86: return "CK Systole Dyskinesis";
    case 29: return "CK Systole Map";
    case 30: case 88: return "CK Expand Dyskinesis";
    case 31: return "Cineloop Color VCR";
    case 32: return "NULL System Color";
    case 33: case 89: return "CK Expand";
    case 34: case 90: return "CK Contract";
    case 35: case 91: return "CK Contract Dyskinesis";
    case 36: return "Color Flow Q-map";
    case 37: return "NULL B&W";
    case 87: return "CK Systole";
    case 92: return "AQ/CK Graphics without border";
    case 95: return "Angio Contrast Y-map";
    case 96: return "Angio Contrast Z-map";
    default: return "Invalid";
  }
}

// The name of color_map[1]; a code not listed, such as 0xCD, is "Invalid".
const char* Colorization_Name(int code) {
  switch (code) {
    case 0: return "None";
    case 0xCA: return "Sepia";
    case 0xCB: return "Rainbow";
    case 0xCC: return "Thallium";
    case 0xCE: return "Harvest Wheat";
    default: return "Invalid";
  }
}

// Gives true for an empty text. The cast to unsigned char keeps bytes above 127 from reaching
// isprint as negative values; a control character makes the result false.
bool Printable(const char* text) {
  for (const char* c = text; *c; ++c)
    if (!isprint(static_cast<unsigned char>(*c))) return false;
  return true;
}

bool Replace(HWND owner, char** slot, const char* text, const char* var, int line) {
  return Record_Text_Replace(owner, slot, text, var, line, kSource);
}

// Only writes to the trace; neither the record nor the DSR header changes.
void Dump(HWND owner, const DSR_Header* dsr) {
  const uint32_t k = Dump_Kind;
  Error_Fct(owner, k, "------ ------ DSR header ------ ------");
  Error_Fct(owner, k, "Application ID      : %d (%s)", dsr->application_id,
            Us_Name_Of(kApplication, dsr->application_id));
  Error_Fct(owner, k, "Number of frames    : %d", dsr->nb_frame);
  for (int f = 0; dsr->frame_info && f < dsr->nb_frame; ++f) {
    const DSR_Frame_Info& i = dsr->frame_info[f];
    // The field offsets are printed in hex.
    Error_Fct(owner, k, "  frame[%d] start:%d ms duration:%d ms fields:%08x %08x", f, i.start, i.duration,
              i.first_field_offset, i.second_field_offset);
  }
  Error_Fct(owner, k, "Screen format       : %d (%s)", dsr->screen_format,
            Us_Name_Of(kScreenFormat, dsr->screen_format));
  Error_Fct(owner, k, "Image map type      : %d (%s)", dsr->image_map_type,
            Us_Name_Of(kImageMapType, dsr->image_map_type));
  Error_Fct(owner, k, "App. description    : %s", dsr->app_description ? dsr->app_description : "");
  Error_Fct(owner, k, "Color map           : %d (%s)", dsr->color_map[0], Map_Code_Name(dsr->color_map[0]).c_str());
  Error_Fct(owner, k, "Colorization        : 0x%02x (%s)", dsr->color_map[1], Colorization_Name(dsr->color_map[1]));
  Error_Fct(owner, k, "Green tag           : %d", dsr->color_map[2]);
  Error_Fct(owner, k, "Threshold           : %d (%s)", dsr->color_map[3], Us_Name_Of(kThreshold, dsr->color_map[3]));
  Error_Fct(owner, k, "Second green tag    : %d", dsr->color_map[4]);
  Error_Fct(owner, k, "Angio background    : %d", dsr->color_map[5]);
  Error_Fct(owner, k, "Angio threshold     : %d", dsr->color_map[6]);
  Error_Fct(owner, k, "CK start frame      : %d", dsr->color_map[7]);
  Error_Fct(owner, k, "CK duration         : %d", dsr->color_map[8]);
  Error_Fct(owner, k, "Color baseline      : %d", dsr->color_baseline);
  Error_Fct(owner, k, "Data type           : %d (%s)", dsr->data_type, Us_Name_Of(kDataType, dsr->data_type));
  // Only the non-null lines among the fifteen are listed.
  for (int l = 0; l < 15; ++l)
    if (dsr->patient_info[l]) Error_Fct(owner, k, "Patient info[%2d]    : %s", l, dsr->patient_info[l]);
  // patient_stats holds value and unit pairs for age, height and weight, then heart rate and
  // gender.
  const int16_t* s = dsr->patient_stats;
  Error_Fct(owner, k, "Patient age         : %d %s", s[0], Us_Name_Of(kStatUnitAge, s[1], "?"));
  Error_Fct(owner, k, "Patient height      : %d %s", s[2], Us_Name_Of(kStatUnitHeight, s[3], "?"));
  Error_Fct(owner, k, "Patient weight      : %d %s", s[4], Us_Name_Of(kStatUnitWeight, s[5], "?"));
  Error_Fct(owner, k, "Heart rate          : %d", s[6]);
  Error_Fct(owner, k, "Gender              : %d", s[7]);
  // Identical timers are listed once.
  for (int32_t t = 0; dsr->timers && t < dsr->nb_timer; ++t) {
    // A null timer compares as an empty text. Only neighbours are compared, so the timers A, B, A
    // print all three.
    const char* text = dsr->timers[t] ? dsr->timers[t] : "";
    if (t > 0 && strcmp(text, dsr->timers[t - 1] ? dsr->timers[t - 1] : "") == 0) continue;
    Error_Fct(owner, k, "Timer[%d]            : %s", t, text);
  }
  for (int p = 0; p < 3; ++p)
    if (dsr->protocol[p]) Error_Fct(owner, k, "Protocol[%d]         : %s", p, dsr->protocol[p]);
  Error_Fct(owner, k, "Protocol numbers    : %d %d %d %d", dsr->protocol_numbers[0], dsr->protocol_numbers[1],
            dsr->protocol_numbers[2], dsr->protocol_numbers[3]);
  Error_Fct(owner, k, "Study ID            : %s", dsr->study_id ? dsr->study_id : "");
  // Angles are kept in sixteenths of a degree, so 720 prints 45.0000 deg. An angle equal to the
  // one before it is skipped, as with the timers.
  for (int f = 0; dsr->frame_angle && f < dsr->nb_frame; ++f) {
    if (f > 0 && dsr->frame_angle[f] == dsr->frame_angle[f - 1]) continue;
    Error_Fct(owner, k, "Frame angle[%d]      : %.4f deg", f, dsr->frame_angle[f] * 0.0625);
  }
}

// Frame timing: the vector holds 0 and then the durations of all frames but
// the last; the frame time is their mean.
bool Frame_Timing(HWND owner, Image_Header* ima, const DSR_Header* dsr) {
  if (!dsr->frame_info || dsr->nb_frame <= 0) return true;
  // The frame time is reset before allocating, so it stays 0 after a failure.
  ima->g1.frame_time = 0;
  // Example: three frames lasting 40, 42 and 50 give the vector 0, 40, 42 and a frame time of 41,
  // and the last duration is never read. One frame gives the vector 0 and leaves the frame time 0.
  auto* vector = static_cast<float*>(calloc(static_cast<size_t>(dsr->nb_frame), sizeof(float)));
  if (!vector) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g1.frame_time_vector", dsr->nb_frame,
                         sizeof(float));
    return false;
  }
  // The old vector is released only after the new one exists.
  free(ima->g1.frame_time_vector);
  ima->g1.frame_time_vector = vector;
  double sum = 0;
  for (int k = 1; k < dsr->nb_frame; ++k) {
    vector[k] = dsr->frame_info[k - 1].duration;
    sum += vector[k];
  }
  if (dsr->nb_frame > 1) ima->g1.frame_time = static_cast<float>(sum / (dsr->nb_frame - 1));
  return true;
}

// Reads patient info slots 0 to 9: 0 is the ID, 1 to 3 the name parts, and 4 to 9 each go to a
// comment slot. Slots 4, 6, 8 and 9 also fill the physician, hospital, radiologist and birth date.
// A null slot leaves its fields as they were, except the name, which is rebuilt from slots 1 to 3
// every time.
bool Patient_Info(HWND owner, Image_Header* ima, char* const* line) {
  auto& g3 = ima->g3;
  if (line[0] && !Replace(owner, &g3.patient_ID, line[0], "ima->g3.patient_ID", __LINE__)) return false;
  if (!Make_Vald_Name_From_Parts(&g3.patient_name, line[1], line[2], line[3], nullptr, nullptr)) return false;
  if (line[4] && (!Replace(owner, &g3.comments[3], line[4], "ima->g3.comments[3]", __LINE__) ||
                  !Make_Vald_Name_From_Str(&g3.physician_name, line[4], NAME_ORDER_DEFAULT)))
    return false;
  if (line[5] && !Replace(owner, &g3.comments[4], line[5], "ima->g3.comments[4]", __LINE__)) return false;
  if (line[6] && (!Replace(owner, &g3.comments[7], line[6], "ima->g3.comments[7]", __LINE__) ||
                  !Replace(owner, &g3.hospital_name, line[6], "ima->g3.hospital_name", __LINE__)))
    return false;
  if (line[7] && !Replace(owner, &g3.comments[5], line[7], "ima->g3.comments[5]", __LINE__)) return false;
  if (line[8] && (!Replace(owner, &g3.comments[8], line[8], "ima->g3.comments[8]", __LINE__) ||
                  !Make_Vald_Name_From_Str(&g3.radiologist_name, line[8], NAME_ORDER_DEFAULT)))
    return false;
  if (line[9]) {
    if (!Replace(owner, &g3.comments[6], line[9], "ima->g3.comments[6]", __LINE__)) return false;
    // The same text is parsed as month/day/year.
    Vald_Date_Set_Str(&g3.birth_date, line[9], "mm/dd/yyyy");
  }
  return true;
}

// A value of zero means absent and leaves its field as it was.
void Patient_Stats(Image_Header* ima, const int16_t* s) {
  auto& g3 = ima->g3;
  if (s[0]) {
    const uint16_t age = static_cast<uint16_t>(s[0]);
    // Unit 3, hours, stores no age.
    if (s[1] == 0) g3.age_years = age;
    else if (s[1] == 1) g3.age_months = age;
    else if (s[1] == 2) g3.age_days = age;
  }
  if (s[2]) {
    static const float kMetres[] = {0.0254f, 0.01f, 0.001f, 0.0001f};
    // Height in metres: 170 with unit 1 (cm) gives 1.70. An unknown unit leaves the height as it
    // was.
    if (s[3] >= 0 && s[3] <= 3) g3.patient_height = s[2] * kMetres[s[3]];
  }
  if (s[4]) {
    static const float kKilograms[] = {0.45359236f, 1.0f, 0.1f, 0.01f};
    // Weight is cleared first, so an unknown unit leaves 0 rather than an earlier value. 150 with
    // unit 0 (pounds) gives about 68.04 kg.
    g3.patient_weight = 0;
    if (s[5] >= 0 && s[5] <= 3) g3.patient_weight = s[4] * kKilograms[s[5]];
  }
  if (s[6]) g3.heart_rate = static_cast<uint16_t>(s[6]);
  // 1 gives 'M', 2 'F', 3 'O', and any other nonzero code '?'.
  if (s[7]) g3.patient_sex = s[7] == 1 ? 'M' : s[7] == 2 ? 'F' : s[7] == 3 ? 'O' : '?';
}

// Slots 0, 1 and 2 are the study, stage and image protocol. The scan protocol joins the untrimmed
// study and stage with a blank, and the trimmed texts become the study, series and image comments.
bool Protocol(HWND owner, Image_Header* ima, char* const* protocol) {
  const char* study = protocol[0];
  const char* stage = protocol[1];
  if (study || stage) {
    const std::string both = std::string(study ? study : "") + " " + (stage ? stage : "");
    if (!Replace(owner, &ima->g4.scan_protocol, both.c_str(), "ima->g4.scan_protocol", __LINE__)) return false;
  }
  if (study) {
    const std::string trimmed = Us_Trimmed(study);
    if (!Replace(owner, &ima->g1.study_comment, trimmed.c_str(), "ima->g1.study_comment", __LINE__)) return false;
    // The trimmed study protocol becomes the study ID only when the record has none yet and the
    // untrimmed text is printable. TIFF_Read_DSR may already have set the ID from the application
    // description, and then it is kept.
    if (Record_Text_Empty(ima->g1.study_ID) && Printable(study) &&
        !Replace(owner, &ima->g1.study_ID, trimmed.c_str(), "ima->g1.study_ID", __LINE__))
      return false;
  }
  if (stage && !Replace(owner, &ima->g1.series_comment, Us_Trimmed(stage).c_str(), "ima->g1.series_comment", __LINE__))
    return false;
  if (protocol[2] &&
      !Replace(owner, &ima->g1.image_comment, Us_Trimmed(protocol[2]).c_str(), "ima->g1.image_comment", __LINE__))
    return false;
  return true;
}

// A bounded little-endian cursor over a table.
struct Table_Cursor {
  const uint8_t* data;
  uint32_t size;
  uint64_t at = 0;
  bool Has(uint64_t n) const { return at + n <= size; }
  int16_t I16() { return static_cast<int16_t>(Swab_Get_UShort(kLittle, data + (at += 2) - 2)); }
  uint16_t U16() { return Swab_Get_UShort(kLittle, data + (at += 2) - 2); }
  int32_t I32() { return Swab_Get_Int(kLittle, data + (at += 4) - 4); }
};

// Bytes of N values of a calibration attribute's type.
uint64_t Values_Size(int16_t type, uint32_t n) {
  switch (type) {
    case 1: case 2: case 6: case 7: return n;
    case 3: case 8: return 2ull * n;
    case 4: case 9: case 11: return 4ull * n;
    case 5: case 10: case 12: return 8ull * n;
    default: return 0;
  }
}

// The first value of an attribute as an integer and as a real number.
void First_Value(int16_t type, const uint8_t* v, int32_t* integer, double* real) {
  *integer = 0;
  *real = 0;
  switch (type) {
    case 3: *integer = Swab_Get_UShort(kLittle, v); break;
    case 8: *integer = static_cast<int16_t>(Swab_Get_UShort(kLittle, v)); break;
    case 4: case 9: *integer = Swab_Get_Int(kLittle, v); break;
    case 5: {
      const uint32_t d = Swab_Get_UInt(kLittle, v + 4);
      *real = d ? static_cast<double>(Swab_Get_UInt(kLittle, v)) / d : 0;
      break;
    }
    case 10: {
      const int32_t d = Swab_Get_Int(kLittle, v + 4);
      *real = d ? static_cast<double>(Swab_Get_Int(kLittle, v)) / d : 0;
      break;
    }
    case 11: *real = Swab_Get_Float(kLittle, v); break;
    case 12: *real = Swab_Get_Double(kLittle, v); break;
    default: break;
  }
}

// Ids 0 to 13 each fill one region field, and other ids are ignored. Bounds, units, reference
// pixels, format and data type take the integer; deltas and reference values take the real. So a
// delta sent as a type 4 integer stores 0.
void Store_Attribute(US_Region* r, int16_t id, int32_t i, double real) {
  const float f = static_cast<float>(real);
  switch (id) {
    case 0: r->x0 = i; break;
    case 1: r->y0 = i; break;
    case 2: r->x1 = i; break;
    case 3: r->y1 = i; break;
    case 4: r->units_x = static_cast<uint16_t>(i); break;
    case 5: r->units_y = static_cast<uint16_t>(i); break;
    case 6: r->delta_x = f; break;
    case 7: r->delta_y = f; break;
    case 8: r->ref_x0 = i; break;
    case 9: r->ref_y0 = i; break;
    case 10: r->ref_value_x = f; break;
    case 11: r->ref_value_y = f; break;
    case 12: r->spatial_format = static_cast<uint16_t>(i); break;
    case 13: r->data_type = static_cast<uint16_t>(i); break;
    default: break;
  }
}

}  // namespace

// 7 gives "cm/s" and 0x8004 gives "mm of Mercury". 13, 0x800C and other unlisted codes give null,
// which the measurement listing prints as empty.
const char* TIFF_DSR_Unit_Name(uint16_t code) {
  if (code < sizeof kUnits / sizeof kUnits[0]) return kUnits[code];
  if (code >= 0x8000 && code - 0x8000u < sizeof kUnits8000 / sizeof kUnits8000[0]) return kUnits8000[code - 0x8000];
  return nullptr;
}

// Table layout: a 32-bit region count, then for each region a 32-bit attribute count and its
// attributes. Each attribute is a 16-bit id, a 16-bit type, a 32-bit value count and the values,
// padded to four bytes. Returns 0 only when the region array cannot be allocated.
int TIFF_DSR_Read_Regions(Image_Header* ima, const uint8_t* calibration, uint32_t size) {
  Table_Cursor c{calibration, calibration ? size : 0};
  int32_t regions = c.Has(4) ? c.I32() : 0;
  // Every region takes at least its attribute count: no more regions than
  // the table can hold.
  const int64_t room = (static_cast<int64_t>(c.size) - 4) / 4;
  if (regions < 0) regions = 0;
  // For example, a 20-byte table allows at most 4 regions, and a table under 4 bytes allows none.
  if (regions > room) regions = static_cast<int32_t>(room > 0 ? room : 0);
  // The record's previous regions are dropped even when the table holds none.
  ima->g4.us.nb_us_region = regions;
  free(ima->g4.us.region);
  ima->g4.us.region = nullptr;
  if (regions == 0) return 1;
  ima->g4.us.region = static_cast<US_Region*>(calloc(static_cast<size_t>(regions), sizeof(US_Region)));
  if (!ima->g4.us.region) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "ima->g4.us.region", regions,
                         sizeof(US_Region));
    return 0;
  }
  // The walk ends where the table does.
  for (int32_t r = 0; r < regions && c.Has(4); ++r) {
    // Regions the table ends before keep the zeroed fields that calloc gave them.
    const int32_t attributes = c.I32();
    for (int32_t a = 0; a < attributes && c.Has(8); ++a) {
      const int16_t id = c.I16();
      const int16_t type = c.I16();
      const uint32_t n = static_cast<uint32_t>(c.I32());
      const uint64_t bytes = Values_Size(type, n);
      // For example, type 3 with 3 values is 6 bytes, padded to 8.
      const uint64_t padded = (bytes + 3) / 4 * 4;
      if (!c.Has(padded)) {
        // Values that overrun the table end the whole walk, since a cursor at the end also stops
        // the region loop.
        c.at = c.size;
        break;
      }
      // Only the first value is used; further values are warned about and skipped along with the
      // padding.
      if (n > 1)
        Error_Fct(Error_Window, Warning_Kind, "unexpected value in DSR region calibration! (nb data = %d)",
                  static_cast<int>(n));
      int32_t integer = 0;
      double real = 0;
      // With no values, the attribute stores zero into its field.
      if (n >= 1) First_Value(type, c.data + c.at, &integer, &real);
      Error_Fct(Error_Window, KIND_TRACE2, "attrib[%d] id=%d type=%d, nb=%d, index=%d, value=%f", a, id, type,
                static_cast<int>(n), integer, real);
      Store_Attribute(&ima->g4.us.region[r], id, integer, real);
      c.at += padded;
    }
  }
  return 1;
}

// Walks the measurement table only to list it in the trace; the record is not changed. Each block
// has a 12-byte header, then sub types of a 16-bit type and point count, each followed by points
// of two 16-bit coordinates. Then come values, each a 12-byte header followed by pairs of 32-bit
// numerator and denominator. The byte counts in the headers are printed but do not move the
// cursor.
int TIFF_DSR_Stool_Measures(Image_Header* /*ima*/, const uint8_t* measurements, uint32_t size) {
  const HWND owner = Error_Window;
  Table_Cursor c{measurements, measurements ? size : 0};
  // A null table, or one under four bytes, gives no blocks.
  const int32_t blocks = c.Has(4) ? c.I32() : 0;
  // Each loop stops once the rest of the table cannot hold its next item.
  for (int32_t b = 0; b < blocks && c.Has(12); ++b) {
    const int32_t bytes = c.I32();
    const int16_t values = c.I16();
    const int16_t frame = c.I16();
    const int16_t collection = c.I16();
    const int16_t sub_types = c.I16();
    Error_Fct(owner, KIND_TRACE2, "block[%d] bytes:%d values:%d frame:%d collection:%d (%s) sub types:%d", b, bytes,
              values, frame, collection, Us_Name_Of(kCollection, collection), sub_types);
    for (int16_t s = 0; s < sub_types && c.Has(4); ++s) {
      const int16_t sub = c.I16();
      const int16_t points = c.I16();
      Error_Fct(owner, KIND_TRACE2, "  sub type[%d] %d (%s) points:%d", s, sub, Us_Name_Of(kSubType, sub), points);
      for (int16_t p = 0; p < points && c.Has(4); ++p) {
        const int16_t x = c.I16();
        const int16_t y = c.I16();
        Error_Fct(owner, KIND_TRACE2, "    point[%d] (%d,%d)", p, x, y);
        Error_Fct(owner, Dump_Kind, "Measure frame %d point (%d,%d)", frame, x, y);
      }
    }
    for (int16_t v = 0; v < values && c.Has(12); ++v) {
      const int32_t value_bytes = c.I32();
      const int16_t uid = c.I16();
      const int16_t calculation = c.I16();
      const uint16_t unit = c.U16();
      const int16_t count = c.I16();
      const char* unit_name = TIFF_DSR_Unit_Name(unit);
      Error_Fct(owner, KIND_TRACE2, "  value[%d] bytes:%d uid:%d calculation:%d (%s) unit:0x%04x (%s) count:%d", v,
                value_bytes, uid, calculation, Us_Name_Of(kCalculation, calculation), unit, unit_name ? unit_name : "",
                count);
      for (int16_t q = 0; q < count && c.Has(8); ++q) {
        const int32_t numerator = c.I32();
        const int32_t denominator = c.I32();
        // A zero denominator gives 0.
        const double quotient = denominator ? static_cast<double>(numerator) / denominator : 0;
        Error_Fct(owner, KIND_TRACE2, "    [%d] %d / %d = %f", q, numerator, denominator, quotient);
        Error_Fct(owner, Dump_Kind, "Measure %s = %f %s", Us_Name_Of(kCalculation, calculation), quotient,
                  unit_name ? unit_name : "");
      }
    }
  }
  return 1;
}

// Sets format and modality even without a DSR header. The application description is offered as
// study ID before Protocol runs, and Protocol then keeps it. Returns 0 on a failed allocation or
// text copy up to Protocol. Measurements and regions come last and leave the result 1.
int TIFF_Read_DSR(HWND owner, Image_Header* ima, DSR_Header* dsr) {
  Error_Fct(owner, KIND_TRACE3, "in TIFF_Read_DSR()");
  ima->format = FORMAT_DSR;
  ima->modality = Image_Modality_Code("US");
  if (!dsr) return 1;
  Dump(owner, dsr);
  if (!Frame_Timing(owner, ima, dsr)) return 0;

  if (dsr->app_description && Record_Text_Empty(ima->g1.study_ID) && Printable(dsr->app_description)) {
    // The description is trimmed in the DSR header itself, after Printable checked it untrimmed.
    Str_Trim(dsr->app_description);
    if (!Record_Text_Fill(owner, &ima->g1.study_ID, dsr->app_description, "ima->g1.study_ID", __LINE__, kSource))
      return 0;
  }
  if (!Patient_Info(owner, ima, dsr->patient_info)) return 0;
  Patient_Stats(ima, dsr->patient_stats);
  if (!Protocol(owner, ima, dsr->protocol)) return 0;

  if (dsr->measurements) {
    Error_Fct(owner, KIND_TRACE2, "Measurements data present!");
    // The listing's result is not used; only the trace changes.
    TIFF_DSR_Stool_Measures(ima, dsr->measurements, dsr->measurements_size);
  }
  if (dsr->calibration) {
    Error_Fct(owner, KIND_TRACE2, "Calibration data present!");
    TIFF_DSR_Read_Regions(ima, dsr->calibration, dsr->calibration_size);
  }
  return 1;
}
