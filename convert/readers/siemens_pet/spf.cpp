// Ultrasound volume files: the header's keys give the patient, the volume's
// size and voxel spacing and the pixels' offset; the generic reader then
// reads the volume.
#include "convert/readers/siemens_pet/spf.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Siemens_SPF";

// The three part slots that the name keys, the birth-date keys and the
// single-value keys share; values are cut to fit a slot.
struct Parts {
  std::string slot[3];
  void Set(int i, const std::string& value) { slot[i] = value.substr(0, SPF_PART_SIZE - 1); }
  bool Any() const { return !slot[0].empty() || !slot[1].empty() || !slot[2].empty(); }
};

std::string Stripped(const std::string& value) {
  std::string s = value;
  Str_Strip_Quotes(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

// Trims the line, folds runs of blanks into one and cuts it at its first
// blank. False when the line has no blank (no key).
bool Split_Line(std::string line, std::string* key, std::string* value) {
  Str_Trim(line.data());
  line.resize(strlen(line.c_str()));
  std::string folded;
  for (char c : line)
    if (c != ' ' || folded.empty() || folded.back() != ' ') folded += c;
  const size_t blank = folded.find(' ');
  if (blank == std::string::npos) return false;
  *key = folded.substr(0, blank);
  *value = folded.substr(blank + 1);
  return true;
}

// Applies one key; false after a memory error.
bool Apply_Key(HWND owner, Image_Header* ima, Parts& parts, const std::string& key, const std::string& value) {
  Image_Group_3& g3 = ima->g3;
  static constexpr const char* kNameKeys[] = {"lastName", "firstName", "middleName"};
  static constexpr const char* kBirthKeys[] = {"birthMonth", "birthDay", "birthYear"};
  for (int i = 0; i < 3; ++i) {
    if (key == kNameKeys[i] || key == kBirthKeys[i]) parts.Set(i, Stripped(value));
  }
  if (key == "middleName" && parts.Any())
    return Make_Vald_Name_From_Parts(&g3.patient_name, parts.slot[0].c_str(), parts.slot[1].c_str(),
                                     parts.slot[2].c_str(), nullptr, nullptr) != 0;
  if (key == "birthYear" && parts.Any())
    Vald_Date_Set(&g3.birth_date, atoi(parts.slot[2].c_str()), atoi(parts.slot[0].c_str()),
                  atoi(parts.slot[1].c_str()));
  if (key == "ID") {
    const std::string id = Stripped(value);
    return id.empty() ||
           Record_Text_Replace(owner, &g3.patient_ID, id.c_str(), "ima->g3.patient_ID", __LINE__, kSource);
  }
  static constexpr const char* kFirstSlotKeys[] = {"referringPhysician", "admittingDiagnosis", "operatorName",
                                                   "imageNumber", "weight"};
  for (const char* k : kFirstSlotKeys) {
    if (key != k) continue;
    parts.Set(0, Stripped(value));
    const char* first = parts.slot[0].c_str();
    if (!first[0]) return true;
    if (key == "referringPhysician")
      return Make_Vald_Name_From_Parts(&g3.referring_name, first, nullptr, nullptr, nullptr, nullptr) != 0;
    if (key == "admittingDiagnosis")
      return Record_Text_Replace(owner, &g3.diagnostic, first, "ima->g3.diagnostic", __LINE__, kSource);
    if (key == "operatorName")
      return Make_Vald_Name_From_Parts(&g3.operator_name, first, nullptr, nullptr, nullptr, nullptr) != 0;
    if (key == "imageNumber") ima->g1.series_num = static_cast<uint32_t>(atoi(first));
    if (key == "weight") g3.patient_weight = static_cast<float>(atof(first));
    return true;
  }
  const char* v = value.c_str();
  if (key == "voxelWidth") ima->g1.spacing.x = static_cast<float>(atof(v));
  if (key == "voxelHeight") ima->g1.spacing.y = static_cast<float>(atof(v));
  if (key == "voxelDepth") ima->g1.spacing.z = static_cast<float>(atof(v));
  if (key == "volumeWidth") ima->x = static_cast<uint16_t>(atoi(v));
  if (key == "volumeHeight") ima->y = static_cast<uint16_t>(atoi(v));
  if (key == "volumeDepth") ima->z = static_cast<uint16_t>(atoi(v));
  if (key == "data") ima->ima_offset = static_cast<int32_t>(strtoul(v, nullptr, 16));
  return true;
}

}  // namespace

int Siemens_SPF_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Parts parts;
  Error_Fct(owner, KIND_TRACE4, "in Siemens_SPF_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ Siemens SPF Header ------ ------");
  std::string line;
  for (;;) {
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, SPF_LINE_SIZE, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) return 0;
    const std::string text(line.c_str());  // the text ends at a NUL byte
    if (text.compare(0, 5, "3DVol") != 0) {
      if (text.empty()) return 1;
      std::string key, value;
      if (Split_Line(text, &key, &value)) {
        Error_Fct(owner, Dump_Kind, MK_BLACK "%25s : " MK_BLUE "%s", key.c_str(), value.c_str());
        if (!Apply_Key(owner, ima, parts, key, value)) return 0;
      }
    }
    if (end != Reader_Input::LINE_FEED) return 1;
  }
}

int Siemens_SPF_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_SPF_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->modality = MODALITY_US;
  ima->z = ima->t = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  // A header cut by a read error or an overlong line fails the read, so
  // that no offset or size of a header half read is taken for the pixels.
  const int ok = Siemens_SPF_Read_Header_2(owner, in, ima);
  in.Close();
  return ok;
}
