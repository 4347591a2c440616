// The DEFF private record of an ultrasound TIFF into the image record, and
// the study archive database "ARCHIVEQ.DB" of the image folder's parent,
// which gives the series number, a series comment and a study ID.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/tiff/tiff_private.h"
#include "convert/readers/tiff/tiff_private_text.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"

namespace {

// The source tag that this file's allocation and text reports carry.
constexpr const char* kSource = "local_TIFF_DEFF";


// Name tables for the trace, each indexed by the code it names; Dump indexes kVersion directly
// only for versions 0 to 12, its thirteen entries, and the last entry covers a range of versions.
const char* const kSubclass[] = {"None", "Image", "Research", "Analysis", "Audio", "Experimental"};
const char* const kVersion[] = {"0", "A1", "A2", "A3", "A4", "A5", "A6", "B1", "B2", "B3", "2.0", "2.1", "2.2 to 2.6"};
const char* const kImageSubclass[] = {"Archive", "Camera ready", "Import/Export", "Pictorial", "None"};
const char* const kSpatialFormat[] = {"None", "2D", "M-mode", "Spectral", "Waveform", "Graphics", "Steered 2D"};
const char* const kRegionDataType[] = {"None",        "Echo",         "Velocity",    "Variance", "Flow Intensity",
                                       "Computed Border", "Doppler Mean", "Doppler Mode", "Doppler Max", "ECG",
                                       "Pulse",       "Phono",        "Gray bar",    "Color bar"};
// Indexed by a region axis's unit code in Dump, which gives Us_Name_Of an empty text as its third
// argument.
const char* const kPhysicalUnits[] = {"None",    "Percent",   "dB",   "cm",         "seconds", "hertz",  "dB/second",
                                      "cm/second", "cm2", "cm2/second", "cm3",     "cm3/second", "degrees"};

// A vendor-specific code beyond a name table.
std::string Coded_Name(const char* name, uint32_t code) {
  // An unnamed code is printed as at least four hex digits, so code 0x8001 gives "0x8001 Vendor
  // Specific". The result is a std::string, so the text outlives this buffer. Dump uses its c_str
  // only within the same statement, while the temporary still lives.
  if (name) return name;
  char text[32];
  snprintf(text, sizeof text, "0x%04x Vendor Specific", code);
  return text;
}

// Record_Text_Replace with this file's source tag, so failures name this reader.
bool Replace(HWND owner, char** slot, const char* text, const char* var, int line) {
  return Record_Text_Replace(owner, slot, text, var, line, kSource);
}

// Only writes to the trace; neither the record nor the DEFF header changes.
void Dump(HWND owner, const DEFF_Header* deff) {
  const uint32_t k = Dump_Kind;
  Error_Fct(owner, k, "------ ------ DEFF header ------ ------");
  Error_Fct(owner, k, "Subclass            : %d (%s)", deff->subclass, Us_Name_Of(kSubclass, deff->subclass));
  // Versions outside the thirteen table entries are printed as a number instead of being looked
  // up.
  if (deff->version >= 0 && deff->version <= 12)
    Error_Fct(owner, k, "Version             : %s", kVersion[deff->version]);
  else
    Error_Fct(owner, k, "Version             : %d greater than 2.6", deff->version);
  Error_Fct(owner, k, "Patient age         : %d", deff->patient_age);
  Error_Fct(owner, k, "Patient weight      : %d", deff->patient_weight);
  Error_Fct(owner, k, "Patient height      : %d", deff->patient_height);
  // The seven exam_info slots in order. TIFF_Read_DEFF reads slot 0 as the patient ID, slots 1 to
  // 3 as the name and slots 4 and 5 as the protocol.
  static const char* const kExam[] = {"Patient ID", "Last name", "First name", "Middle name",
                                      "Acq. protocol", "Stage protocol", "View name"};
  for (int i = 0; i < 7; ++i) Error_Fct(owner, k, "%-20s: %s", kExam[i], deff->exam_info[i]);
  Error_Fct(owner, k, "Original machine    : %s / %s / %s", deff->original_machine[0], deff->original_machine[1],
            deff->original_machine[2]);
  Error_Fct(owner, k, "Source machine      : %s / %s / %s", deff->source_machine[0], deff->source_machine[1],
            deff->source_machine[2]);
  if (deff->interlaced) Error_Fct(owner, k, "Image is interlaced");
  Error_Fct(owner, k, "Image subclass      : %d (%s)", deff->image_subclass,
            Us_Name_Of(kImageSubclass, deff->image_subclass));
  Error_Fct(owner, k, "Number of regions   : %d", deff->nb_region);
  // A null region array with a positive count lists no regions.
  for (int r = 0; deff->region && r < deff->nb_region; ++r) {
    const DEFF_Region& g = deff->region[r];
    Error_Fct(owner, k, "Region[%d]", r);
    Error_Fct(owner, k, "  spatial format    : %s",
              Coded_Name(Us_Name_Of(kSpatialFormat, g.spatial_format, nullptr), g.spatial_format).c_str());
    Error_Fct(owner, k, "  data type         : %s",
              Coded_Name(Us_Name_Of(kRegionDataType, g.data_type, nullptr), g.data_type).c_str());
    Error_Fct(owner, k, "  flags             : 0x%08x", g.flags);
    Error_Fct(owner, k, "  location min      : %u %u %u", g.region_min_x, g.region_min_y, g.region_min_z);
    Error_Fct(owner, k, "  location max      : %u %u %u", g.region_max_x, g.region_max_y, g.region_max_z);
    Error_Fct(owner, k, "  reference pixel   : %u %u %u", g.ref_pixel_x, g.ref_pixel_y, g.ref_pixel_z);
    Error_Fct(owner, k, "  physical units    : %s %s %s", Us_Name_Of(kPhysicalUnits, g.physical_units_x, ""),
              Us_Name_Of(kPhysicalUnits, g.physical_units_y, ""), Us_Name_Of(kPhysicalUnits, g.physical_units_z, ""));
    Error_Fct(owner, k, "  reference values  : %f %f %f", g.ref_value_x, g.ref_value_y, g.ref_value_z);
    Error_Fct(owner, k, "  physical deltas   : %f %f %f", g.physical_delta_x, g.physical_delta_y,
              g.physical_delta_z);
    Error_Fct(owner, k, "  transducer freq.  : %u kHz", g.transducer_frequency);
    Error_Fct(owner, k, "  pulse rep. freq.  : %u Hz", g.pulse_repetition_frequency);
    Error_Fct(owner, k, "  region specific   : %f", g.region_specific_data);
  }
}

// Origin and spacing come from the first region alone. Every region is then copied into a new
// array on the record, and the old array is released only once the new one exists, so a failed
// allocation leaves the record's regions as they were.
bool Regions(HWND owner, Image_Header* ima, const DEFF_Header* deff) {
  // Without regions the record keeps its geometry and regions, and this counts as success.
  if (deff->nb_region <= 0 || !deff->region) return true;
  const DEFF_Region& first = deff->region[0];
  ima->g1.org.x = first.ref_value_x;
  ima->g1.org.y = first.ref_value_y;
  ima->g1.org.z = first.ref_value_z;
  ima->g1.spacing.x = first.physical_delta_x;
  ima->g1.spacing.y = first.physical_delta_y;
  ima->g1.spacing.z = first.physical_delta_z;
  // calloc zeroes the US_Region fields that the loop does not set; the z bounds, z reference pixel
  // and z unit of each DEFF region are not carried over.
  auto* regions = static_cast<US_Region*>(calloc(static_cast<size_t>(deff->nb_region), sizeof(US_Region)));
  if (!regions) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g4.us.region", deff->nb_region,
                         sizeof(US_Region));
    return false;
  }
  free(ima->g4.us.region);
  ima->g4.us.region = regions;
  ima->g4.us.nb_us_region = deff->nb_region;
  for (int k = 0; k < deff->nb_region; ++k) {
    const DEFF_Region& g = deff->region[k];
    US_Region& r = regions[k];
    r.x0 = static_cast<int32_t>(g.region_min_x);
    r.y0 = static_cast<int32_t>(g.region_min_y);
    r.x1 = static_cast<int32_t>(g.region_max_x);
    r.y1 = static_cast<int32_t>(g.region_max_y);
    r.units_x = static_cast<uint16_t>(g.physical_units_x);
    r.units_y = static_cast<uint16_t>(g.physical_units_y);
    r.delta_x = g.physical_delta_x;
    r.delta_y = g.physical_delta_y;
    r.ref_x0 = static_cast<int32_t>(g.ref_pixel_x);
    r.ref_y0 = static_cast<int32_t>(g.ref_pixel_y);
    r.ref_value_x = g.ref_value_x;
    r.ref_value_y = g.ref_value_y;
    r.spatial_format = static_cast<uint16_t>(g.spatial_format);
    r.region_flags = g.flags;
    r.transducer_frequency = g.transducer_frequency;
    r.pulse_repetition_frequency = g.pulse_repetition_frequency;
    // The DEFF data type code is translated through TIFF_DEFF_Data_Type, not copied.
    r.data_type = TIFF_DEFF_Data_Type(g.data_type);
  }
  return true;
}

// --- the archive database ---------------------------------------------------

// A line part: `width` bytes ending in CR LF. False (with its warning) when
// they do not; a short read is reported by the input.
bool Db_Part(HWND owner, Reader_Input& db, size_t width, const char* what, std::string* text) {
  // width counts the closing CR LF, so a width of 10 leaves 8 bytes of text. The string is sized
  // first so that Read fills it directly; every caller passes a width of at least 6.
  text->assign(width, '\0');
  if (!db.Read(text->data(), static_cast<int64_t>(width), __LINE__)) return false;
  if ((*text)[width - 2] != '\r' || (*text)[width - 1] != '\n') {
    Error_Fct(owner, Warning_Kind, "Reading DB file (%s)", what);
    return false;
  }
  // A CR sits at width - 2, so find always succeeds; a CR earlier in the part shortens the text
  // further.
  text->resize(text->find('\r'));  // the text ends at its first CR
  return true;
}

// The fields of a text split at '|'.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}


// The application information items of the image's record.
bool Application_Items(HWND owner, Image_Header* ima, const std::string& info) {
  // Each item is its three-character key followed by its text, and width counts both. Only L2 and
  // EX items are stored; the others are passed over by their width.
  static const struct {
    const char* key;
    size_t width;
  } kItems[] = {{"La|", 23}, {"L2|", 34}, {"AP|", 6}, {"Vi|", 6}, {"NV|", 6}, {"AE|", 6}, {"CE|", 6},
                {"PE|", 6},  {"RE|", 6},  {"UE|", 6}, {"AC|", 6}, {"PN|", 24}, {"EX|", 24}, {"VF|", 10}};
  size_t at = 0;
  // The walk stops when fewer than three bytes remain or at the first key not in the table, so
  // nothing after an unknown key is read.
  while (at + 3 <= info.size()) {
    const std::string key = info.substr(at, 3);
    size_t width = 0;
    for (const auto& item : kItems)
      if (key == item.key) width = item.width;
    if (!width) break;
    if (key == "L2|") {
      // The 29 bytes after the key, cut short by substr at the end of the text, are trimmed and
      // become the series comment.
      const std::string comment = Us_Trimmed(info.substr(at + 3, 29).c_str());
      if (!Record_Text_Fill(owner, &ima->g1.series_comment, comment.c_str(), "ima->g1.series_comment", __LINE__,
                            kSource))
        return false;
    } else if (key == "EX|") {
      // The 19 bytes after the key, trimmed, become the study ID.
      const std::string id = Us_Trimmed(info.substr(at + 3, 19).c_str());
      if (!Record_Text_Fill(owner, &ima->g1.study_ID, id.c_str(), "ima->g1.study_ID", __LINE__, kSource))
        return false;
    }
    // For example, an "La|" item at 0 moves the walk to 23, where an "L2|" item would run to 57.
    at += width;
  }
  return true;
}

}  // namespace

// The DEFF region data type is an index into a fixed table: code 3 gives 9, code 13 gives 14, and
// any code from 14 up gives 0.
uint16_t TIFF_DEFF_Data_Type(uint32_t deff_code) {
  static const uint16_t kDicom[] = {0, 1, 2, 9, 8, 16, 5, 6, 7, 10, 11, 12, 13, 14};
  return deff_code < sizeof kDicom / sizeof kDicom[0] ? kDicom[deff_code] : 0;
}

// Database layout: four header parts, the bytes 0x0C 0x00, then records of eleven CR LF parts,
// each record followed by 0x0C. A part that breaks this returns 0, and fields already filled from
// an earlier matching record stay filled. Returns 1 after all records.
int TIFF_Read_DEFF_DB(HWND owner, Reader_Input& db, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE1, "In TIFF_Read_DEFF_DB()");
  std::string text;
  if (!Db_Part(owner, db, 10, "header size", &text)) return 0;
  // The header-size part must hold exactly these eight characters.
  if (text != "00000022") {
    Error_Fct(owner, Warning_Kind, "Reading DB file: Expecting \"00000022\" but got: %8.8s", text.c_str());
    return 0;
  }
  if (!Db_Part(owner, db, 10, "free area size", &text)) return 0;
  if (!Db_Part(owner, db, 6, "in user count", &text)) return 0;
  // The record count is the first four characters of the user-count part. Text that atoi cannot
  // read gives 0, and then no records are read.
  const int records = atoi(text.substr(0, 4).c_str());
  if (!Db_Part(owner, db, 6, "deleted count", &text)) return 0;
  uint8_t ff_nul[2];
  if (!db.Read(ff_nul, 2, __LINE__)) return 0;
  if (ff_nul[0] != 0x0C || ff_nul[1] != 0) {
    Error_Fct(owner, Warning_Kind, "Reading DB file (FF/NULL)");
    return 0;
  }

  static const struct {
    size_t width;
    const char* what;
  } kParts[] = {{6, "record lenght"}, {10, "sw version"},  {13, "filename"},   {63, "patient info"},
                {21, "datetime"},     {122, "application info"}, {6, "vendor 1"}, {6, "vendor 2"},
                {6, "vendor 3"},      {6, "Grau color flag"},  {6, "number of frames"}};
  constexpr int kLength = 0, kVersion = 1, kFile = 2, kPatient = 3, kDate = 4, kApplication = 5, kFrames = 10;
  // The patient name as TIFF_Read_DEFF left it on the record; a missing part matches an empty
  // field.
  const std::string family = ima->g3.patient_name.family ? ima->g3.patient_name.family : "";
  const std::string given = ima->g3.patient_name.given ? ima->g3.patient_name.given : "";
  // count numbers this patient's records in file order, so the series number is the position of
  // the matching record among them. A match found as the patient's third record gives series 3.
  uint32_t count = 0;
  for (int r = 0; r < records; ++r) {
    std::string part[11];
    for (int k = 0; k < 11; ++k)
      if (!Db_Part(owner, db, kParts[k].width, kParts[k].what, &part[k])) return 0;
    uint8_t ff = 0;
    if (!db.Read(&ff, 1, __LINE__)) return 0;
    if (ff != 0x0C) {
      Error_Fct(owner, Warning_Kind, "Reading DB file (FF)");
      return 0;
    }
    // Only the first eight characters of the file name are compared.
    part[kFile].resize(std::min<size_t>(part[kFile].size(), 8));

    const std::vector<std::string> patient = Fields(part[kPatient]);
    if (patient.size() < 3 || patient[1] != family || patient[2] != given) continue;
    ++count;
    // The base name of an 8.3 name, without the blanks that pad it.
    std::string key = part[kFile];
    // When the name holds a bar, the second field is taken as the name; once a bar is present,
    // Fields gives at least two fields.
    if (key.find('|') != std::string::npos) {
      const std::vector<std::string> f = Fields(key);
      key = f[1];
    }
    // Trailing blanks are removed; an all-blank name becomes empty, since npos + 1 wraps to 0.
    key.erase(key.find_last_not_of(' ') + 1);
    // The match is an exact, case-sensitive comparison with ima->name. The loop goes on after a
    // match, so a later matching record overrides the series number and the items.
    if (!ima->name || key != ima->name) continue;
    if (!Application_Items(owner, ima, part[kApplication])) return 0;
    ima->g1.series_num = count;
    const uint32_t d = Dump_Kind;
    Error_Fct(owner, d, "DB record %d (series %u)", r, count);
    Error_Fct(owner, d, "  record length     : %s", part[kLength].c_str());
    Error_Fct(owner, d, "  software version  : %s", part[kVersion].c_str());
    Error_Fct(owner, d, "  file name         : %s", part[kFile].c_str());
    Error_Fct(owner, d, "  patient info      : %s", part[kPatient].c_str());
    Error_Fct(owner, d, "  date time         : %s", part[kDate].c_str());
    Error_Fct(owner, d, "  application info  : %s", part[kApplication].c_str());
    Error_Fct(owner, d, "  number of frames  : %s", part[kFrames].c_str());
  }
  return 1;
}

// Sets format and modality even without a DEFF header. It then copies the patient, protocol,
// machine and region fields, and last looks for the archive database, where only a failure to open
// the file can fail this call.
int TIFF_Read_DEFF(HWND owner, Image_Header* ima, DEFF_Header* deff) {
  Error_Fct(owner, KIND_TRACE4, "in TIFF_Read_DEFF()");
  ima->format = FORMAT_DEFF;
  ima->modality = Image_Modality_Code("US");
  if (!deff) return 1;
  // Weight is stored only when nonzero, as the DEFF number with no unit conversion.
  if (deff->patient_weight) ima->g3.patient_weight = static_cast<float>(deff->patient_weight);
  if (deff->exam_info[0][0] &&
      !Replace(owner, &ima->g3.patient_ID, deff->exam_info[0], "ima->g3.patient_ID", __LINE__))
    return 0;
  // The name is rebuilt from slots 1 to 3 every time, empty parts included.
  if (!Make_Vald_Name_From_Parts(&ima->g3.patient_name, deff->exam_info[1], deff->exam_info[2], deff->exam_info[3],
                                 nullptr, nullptr))
    return 0;
  // Acquisition and stage protocol are joined by one blank; with only one of them present, the
  // result begins or ends in that blank.
  if (deff->exam_info[4][0] || deff->exam_info[5][0]) {
    const std::string protocol = std::string(deff->exam_info[4]) + " " + deff->exam_info[5];
    if (!Replace(owner, &ima->g4.scan_protocol, protocol.c_str(), "ima->g4.scan_protocol", __LINE__)) return 0;
  }
  if (deff->original_machine[0][0] &&
      !Replace(owner, &ima->g4.manufacturer, deff->original_machine[0], "ima->g4.manufacturer", __LINE__))
    return 0;
  if (deff->original_machine[1][0] &&
      !Replace(owner, &ima->g4.model, deff->original_machine[1], "ima->g4.model", __LINE__))
    return 0;
  // Regions are set before the trace, and a failed region allocation fails the whole call.
  if (!Regions(owner, ima, deff)) return 0;
  Dump(owner, deff);

  // The database is looked for only beside file inputs that have a path.
  if (!ima->path || ima->input_type != INPUT_FILE) return 1;
  // The companion is searched for under the path with "../" appended.
  const std::string db_path = Conv_Find_Companion(std::string(ima->path) + "../", "", "ARCHIVEQ.DB");
  if (db_path.empty()) return 1;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(db_path, ec);
  // The size only feeds the trace; an error reading it prints 0.
  Error_Fct(owner, KIND_TRACE1, "found: %s (%d bytes)", db_path.c_str(), ec ? 0 : static_cast<int>(size));
  Reader_Input db(owner, kSource);
  if (!db.Open_File(db_path.c_str(), __LINE__)) return 0;
  // Its result is not used, so a malformed database, or one with no matching record, still gives
  // 1.
  TIFF_Read_DEFF_DB(owner, db, ima);
  db.Close();
  return 1;
}
