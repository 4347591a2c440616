// Siemens ultrasound TIFF: the key = value companions of the image (its name
// with ".cal" beside it, "study.dat" in the parent folder) fill the patient
// and study identity, dates, probe, protocol and the ultrasound regions.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/tiff/tiff_private.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"

namespace {

constexpr const char* kSource = "local_TIFF_Siemens";
constexpr int kLineBuffer = 260;  // a line holds at most 259 characters
constexpr size_t kNamePart = 255;

// What the lines of one companion gather on the way.
struct Cal_State {
  // The name parts from pa_name, pa_first_name and pa_middle_name are gathered across lines. They
  // are joined into patient_name only after the last line, and only if nothing had set that name.
  std::string family, given, middle;
  // The region that the latest "[b" line started; the ic_*_location lines write into this entry.
  // It starts at 0, so location lines before any "[b" go to region 0 if it exists.
  int region = 0;
};

// Passes kSource to Record_Text_Fill; Apply hands its false on as the allocation failure that
// stops the read.
bool Fill(HWND owner, char** slot, const std::string& text, const char* var, int line) {
  return Record_Text_Fill(owner, slot, text.c_str(), var, line, kSource);
}

// Starts region n (a digit of the value; 0 otherwise): the array holds n + 1
// entries, entry n cleared.
bool New_Region(HWND owner, Image_Header* ima, const std::string& value, Cal_State* s) {
  // value is never empty here, because the caller skips empty values. Only the first character
  // counts: "3" gives 3, "12" gives 1, and " 3" or "x" give 0.
  const int n = isdigit(static_cast<unsigned char>(value[0])) ? value[0] - '0' : 0;
  Image_US& us = ima->g4.us;
  // A null array counts as 0 entries whatever nb_us_region says, so a stale count is not trusted.
  const size_t old_n = us.region && us.nb_us_region > 0 ? static_cast<size_t>(us.nb_us_region) : 0;
  void* regions = us.region;
  // The resize works on a local pointer, so us.region is written only after it succeeds.
  if (!Image_Resize_Array(owner, &regions, old_n, static_cast<size_t>(n) + 1, sizeof(US_Region), kSource,
                          "ima->g4.us.region"))
    return false;
  us.region = static_cast<US_Region*>(regions);
  // The count becomes n + 1 whatever it was. For example, regions 0 to 3 followed by "[b" with
  // digit 1 leave nb_us_region at 2.
  us.nb_us_region = n + 1;
  // The entry is cleared even if it existed, so a repeated "[b" with the same digit restarts that
  // region.
  us.region[n] = US_Region{};
  s->region = n;
  return true;
}

// A region location value of the current region.
void Region_Value(Image_Header* ima, const std::string& key, const std::string& value, const Cal_State& s) {
  Image_US& us = ima->g4.us;
  // A location before any region, or for an index past the current count, is dropped.
  if (us.nb_us_region == 0 || !us.region || s.region >= us.nb_us_region) return;
  US_Region& r = us.region[s.region];
  // A value atoi cannot read gives 0.
  const int32_t v = atoi(value.c_str());
  // The final else takes ic_ye_location, since Apply calls this only with the four location keys.
  if (key == "ic_xs_location") r.x0 = v;
  else if (key == "ic_ys_location") r.y0 = v;
  else if (key == "ic_xe_location") r.x1 = v;
  else r.y1 = v;
}

// One key = value line. False after an allocation failure.
bool Apply(HWND owner, Image_Header* ima, std::string key, const std::string& value, Cal_State* s) {
  // Keys are lowered before every comparison, so "PA_ID" and "pa_id" match alike. "[b" also
  // matches "[B".
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  auto& g1 = ima->g1;
  auto& g3 = ima->g3;
  if (key == "ex_exam") return Fill(owner, &g1.study_ID, value, "ima->g1.study_ID", __LINE__);
  if (key == "ex_date") {
    // The date is set only while it is still undefined. The .cal companion is read before
    // study.dat, so its date wins over a later one.
    if (g1.study_date.state == DT_UNDEFINED) Vald_Date_Set_Str(&g1.study_date, value.c_str(), "yyyymmdd");
    return true;
  }
  if (key == "ex_starttime") {
    if (g1.study_time.state == DT_UNDEFINED) Vald_Time_Set_Str(&g1.study_time, value.c_str(), "hhmmss");
    return true;
  }
  if (key == "ex_probe") return Fill(owner, &g1.series_comment, "probe: " + value, "ima->g1.series_comment", __LINE__);
  if (key == "secondary_capture") {
    // A nonzero integer gives SC; 0 or a value atoi cannot read gives US.
    ima->modality = Image_Modality_Code(atoi(value.c_str()) ? "SC" : "US");
    return true;
  }
  if (key == "ex_type")
    return Fill(owner, &g1.study_comment, value, "ima->g1.study_comment", __LINE__) &&
           Fill(owner, &ima->g4.scan_protocol, value, "ima->g4.scan_protocol", __LINE__);
  if (key == "sys_version") return Fill(owner, &ima->g4.software_version, value, "ima->g4.software_version", __LINE__);
  if (key == "[b") return New_Region(owner, ima, value, s);
  if (key == "ic_xs_location" || key == "ic_ys_location" || key == "ic_xe_location" || key == "ic_ye_location") {
    Region_Value(ima, key, value, *s);
    return true;
  }
  if (key == "pa_height") {
    g3.patient_height = static_cast<float>(atof(value.c_str()));
    return true;
  }
  if (key == "pa_weight") {
    g3.patient_weight = static_cast<float>(atof(value.c_str()));
    return true;
  }
  if (key == "pa_hospital") return Fill(owner, &g3.hospital_name, value, "ima->g3.hospital_name", __LINE__);
  if (key == "pa_id") return Fill(owner, &g3.patient_ID, value, "ima->g3.patient_ID", __LINE__);
  // Each part is cut to kNamePart characters. pa_name_64 fills patient_name at once, which stops
  // the join of the parts at the end.
  if (key == "pa_first_name") s->given = value.substr(0, kNamePart);
  else if (key == "pa_middle_name") s->middle = value.substr(0, kNamePart);
  else if (key == "pa_name") s->family = value.substr(0, kNamePart);
  else if (key == "pa_name_64") return Make_Vald_Name_From_Str(&g3.patient_name, value.c_str(), NAME_ORDER_DEFAULT);
  else if (key == "pa_operator") return Make_Vald_Name_From_Str(&g3.operator_name, value.c_str(), NAME_ORDER_DEFAULT);
  else if (key == "pa_physician")
    return Make_Vald_Name_From_Str(&g3.physician_name, value.c_str(), NAME_ORDER_DEFAULT);
  else if (key == "pa_sex") g3.patient_sex = value[0];
  // Unknown keys fall through to here and are ignored without failing.
  return true;
}

// Reads one companion that exists; false when it does not open.
bool Read_Companion(HWND owner, Image_Header* ima, const std::string& path, const char* banner) {
  // The banner is dumped before the open, so it shows even when the file fails to open.
  Error_Fct(owner, Dump_Kind, "------ ------ %s header ------ ------", banner);
  Reader_Input in(owner, kSource);
  // The result of the header read is not checked; only a failed open makes this return false.
  if (!in.Open_File(path.c_str(), __LINE__)) return false;
  TIFF_Siemens_Read_Header_Cal(owner, in, ima);
  in.Close();
  return true;
}

}  // namespace

// Reads key = value lines until a blank line, a line not ended by a line feed, or a failure. It
// returns 0 when reading or any allocation fails, and 1 otherwise, even when no key matched.
int TIFF_Siemens_Read_Header_Cal(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in TIFF_Siemens_Read_Header_Cal()");
  // SIEMENS is written only when no manufacturer is set yet.
  if (Record_Text_Empty(ima->g4.manufacturer) &&
      !Record_Text_Replace(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource))
    return 0;
  Cal_State s;
  std::string line;
  for (;;) {
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, kLineBuffer, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) return 0;
    if (line.empty()) break;  // a blank line ends the companion
    const size_t equals = line.find('=');
    // Nothing is trimmed, so "pa_id = 7" gives the key "pa_id " and the value " 7". That key
    // matches nothing. A line without '=' gives an empty value, which is dumped but never applied.
    const std::string key = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    Error_Fct(owner, Dump_Kind, "%-15s = %s", key.c_str(), value.c_str());
    // Empty values never reach Apply, which relies on value[0].
    if (!value.empty() && !Apply(owner, ima, key, value, &s)) return 0;
    if (end != Reader_Input::LINE_FEED) break;
  }
  if (ima->g3.patient_name.nb_part == 0) {
    // Empty parts go as null. The strings in s outlive the call, so the c_str pointers stay valid.
    auto part = [](const std::string& p) { return p.empty() ? nullptr : p.c_str(); };
    if (!Make_Vald_Name_From_Parts(&ima->g3.patient_name, part(s.family), part(s.given), part(s.middle), nullptr,
                                   nullptr))
      return 0;
  }
  return 1;
}

int TIFF_Siemens_Read_Companions(HWND owner, Image_Header* ima) {
  // Stream inputs and unnamed records read no companion and still succeed.
  if (ima->input_type != INPUT_FILE || !ima->name) return 1;
  const std::string folder = ima->path ? ima->path : "";
  const std::string cal = Conv_Find_Companion(folder, ima->name, ".cal");
  // An empty path means no companion was found, which is not an error; only a failed open ends
  // with 0.
  if (!cal.empty() && !Read_Companion(owner, ima, cal, "cal")) return 0;
  // The parent folder is folder + "../", so an empty folder gives the relative "../".
  const std::string study = Conv_Find_Companion(folder + "../", "", "study.dat");
  if (!study.empty() && !Read_Companion(owner, ima, study, "study.dat")) return 0;
  return 1;
}
