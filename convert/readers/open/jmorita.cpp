// J.Morita dental cone-beam volumes: a 19-byte mark, a block of tagged text
// that describes the volume and ends in the array header "CArray3D" with the
// six bounds of the volume, then the 16-bit voxels. "comment.dat" and
// "ver_ctrl.txt" in the parent folder add the acquisition and patient data.
// The voxels are plain: the pipeline's generic reader loads them.
#include "convert/readers/open/jmorita.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/dental_ct.h"
#include "convert/readers/open/record_text.h"
#include "util/date_time.h"
#include "util/markup.h"
#include "util/message.h"
#include "util/numbers.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_JMorita";
constexpr int kCommentFirst = 256;
constexpr int kCommentSecond = 768;
constexpr char kArrayMark[] = "CArray3D";

// The value of the first tag starting with `key`, one pair of quotes
// removed; false when no tag has the key.
bool Assignment(const char* text, const char* key, std::string* value) {
  const char* v = Markup_Get_Assignment(text, key);
  if (!v) return false;
  *value = v;
  *value = Str_Strip_Quotes(value->data());
  return true;
}

bool Int_Key(const char* text, const char* key, int* out) {
  std::string v;
  if (!Assignment(text, key, &v)) return false;
  *out = Int32_Cut(static_cast<double>(strtoll(v.c_str(), nullptr, 10)));
  return true;
}

// The count of a pair of bounds, first to last; 0 (no image, which the
// pipeline refuses) when a record's 16-bit side cannot hold it.
uint16_t Extent(int32_t first, int32_t last) {
  const int64_t n = static_cast<int64_t>(last) - first + 1;
  return n >= 1 && n <= 65535 ? static_cast<uint16_t>(n) : 0;
}

bool Real_Key(const char* text, const char* key, float* out) {
  std::string v;
  if (!Assignment(text, key, &v)) return false;
  *out = static_cast<float>(strtod(v.c_str(), nullptr));
  return true;
}

// The parts of a text between any of the separators (empty parts dropped).
std::vector<std::string> Parts(const char* text, const char* separators) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = text; *c; ++c) {
    if (strchr(separators, *c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool Starts(const std::string& part, const char* key) { return part.compare(0, strlen(key), key) == 0; }

// The number after a key at the part's start.
float Number_After(const std::string& part, const char* key) {
  return static_cast<float>(strtod(part.c_str() + strlen(key), nullptr));
}

// The quoted value after a key: from one character behind the key (the
// opening quote) to the next double quote or the part's end.
std::string Quoted_After(const std::string& part, const char* key) {
  const size_t start = strlen(key) + 1;
  if (start >= part.size()) return "";
  const size_t end = part.find('"', start);
  return part.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

enum Tube_Field { KV, MA, FOD, FDD, EXPOSURE };

float* Tube_Field_Of(Image_Header* ima, Tube_Field f) {
  switch (f) {
    case KV: return &ima->g4.kvp;
    case MA: return &ima->g4.tube_current;
    case FOD: return &ima->g4.dist_source_patient;
    case FDD: return &ima->g4.dist_source_detector;
    default: return &ima->g1.spacing.t;  // the exposure time
  }
}

// The numeric keys that the companions share; true when the part held one.
// The distances are taken only where `distances` is set.
bool Apply_Tube_Value(const std::string& part, Image_Header* ima, bool distances) {
  struct Key {
    const char* key;
    const char* trace;
    Tube_Field field;
  };
  static const Key kKeys[] = {{"kV:", "--> kV = %.2f", KV},
                              {"mA:", "--> mA = %.2f", MA},
                              {"FOD:", "--> FOD = %.2f", FOD},
                              {"FDD:", "--> FDD = %.2f", FDD},
                              {"EXPTIME:", "--> Exp time = %.2f", EXPOSURE}};
  for (const Key& k : kKeys) {
    if (!Starts(part, k.key) || (!distances && (k.field == FOD || k.field == FDD))) continue;
    const float v = Number_After(part, k.key);
    *Tube_Field_Of(ima, k.field) = v;
    Error_Fct(Error_Window, KIND_TRACE1, k.trace, v);
    return true;
  }
  return false;
}

}  // namespace

int JMorita_Read_Volume_Text(const uint8_t* block, Image_Header* ima) {
  HWND owner = Error_Window;
  char text[JMORITA_TEXT_BYTES + 1];
  memcpy(text, block, JMORITA_TEXT_BYTES);
  text[JMORITA_TEXT_BYTES] = '\0';

  static const char* const kBounds[] = {"XMin", "XMax", "YMin", "YMax", "ZMin", "ZMax"};
  static const char* const kBoundLabels[] = {"X Min = %d", "X Max = %d", "Y Min = %d",
                                             "Y Max = %d", "Z Min = %d", "Z Max = %d"};
  for (int i = 0; i < 6; ++i) {
    int v = 0;
    if (Int_Key(text, kBounds[i], &v)) Error_Fct(owner, Dump_Kind, kBoundLabels[i], v);
  }
  // A key that the block does not hold leaves its field as it was.
  float v = 0;
  if (Real_Key(text, "tfXLen", &v)) {
    ima->g1.org.x = -0.5f * v;
    Error_Fct(owner, Dump_Kind, "X org = %.3f", ima->g1.org.x);
  }
  if (Real_Key(text, "tfYLen", &v)) {
    ima->g1.org.y = -0.5f * v;
    Error_Fct(owner, Dump_Kind, "Y org = %.3f", ima->g1.org.y);
  }
  if (Real_Key(text, "tfZLen", &v)) {
    ima->g1.org.z = -0.5f * v;
    Error_Fct(owner, Dump_Kind, "Z org = %.3f", ima->g1.org.z);
  }
  // Columns run along the volume's z axis and slices along its x axis.
  if (Real_Key(text, "tfXGridSize", &v)) {
    ima->g1.spacing.z = v;
    Error_Fct(owner, Dump_Kind, "X inc = %.3f", v);
  }
  if (Real_Key(text, "tfYGridSize", &v)) {
    ima->g1.spacing.y = v;
    Error_Fct(owner, Dump_Kind, "Y inc = %.3f", v);
  }
  if (Real_Key(text, "tfZGridSize", &v)) {
    ima->g1.spacing.x = v;
    Error_Fct(owner, Dump_Kind, "Z inc = %.3f", v);
  }
  int n = 0;
  if (Int_Key(text, "tfSystemV2HuSlope", &n)) {
    ima->g2.window_width = n;
    Error_Fct(owner, Dump_Kind, "Slope = %d", n);
  }
  if (Int_Key(text, "tfSystemV2HuIntercept", &n)) {
    ima->g2.window_center = n;
    Error_Fct(owner, Dump_Kind, "Intercept = %d", n);
  }
  if (Int_Key(text, "tfmaTubeCurrent", &n)) {
    ima->g4.tube_current = static_cast<float>(n);
    Error_Fct(owner, Dump_Kind, "Tube Current = %d (ma)", n);
  }
  if (Int_Key(text, "tfkvTubeVoltage", &n)) {
    ima->g4.kvp = static_cast<float>(n);
    Error_Fct(owner, Dump_Kind, "Tube Voltage = %d (Kv)", n);
  }
  if (const char* filter = Markup_Get_Assignment(text, "strReconstructionFilterId")) {
    if (!Record_Text_Replace(owner, &ima->g4.filter, filter, "ima->g4.filter", __LINE__, kSource)) return 0;
  }

  // The array header and its six bounds lie wholly inside the block.
  for (int at = 0; at <= JMORITA_TEXT_BYTES - JMORITA_ARRAY_BYTES; ++at) {
    if (memcmp(block + at, kArrayMark, 8) != 0) continue;
    int32_t b[6];
    for (int i = 0; i < 6; ++i) b[i] = Swab_Get_Int(0, block + at + 8 + 4 * i);
    ima->z = Extent(b[0], b[1]);
    ima->y = Extent(b[2], b[3]);
    ima->x = Extent(b[4], b[5]);
    if (!ima->x || !ima->y || !ima->z)
      Error_Fct(owner, Error_Kind,
                MK_ERROR "array bounds (" MK_BLUE "%d..%d, %d..%d, %d..%d" MK_BLACK ") out of range in J.Morita header",
                b[0], b[1], b[2], b[3], b[4], b[5]);
    Error_Fct(owner, KIND_TRACE1, "x/y/z = %d, %d %d", ima->x, ima->y, ima->z);
    return at + JMORITA_ARRAY_BYTES;
  }
  return 0;
}

void JMorita_Read_Comment(const char* first, const char* second, Image_Header* ima) {
  for (const std::string& part : Parts(first, "@")) {
    Error_Fct(Error_Window, Dump_Kind, "comment 1: %s", part.c_str());
    Apply_Tube_Value(part, ima, true);
  }
  for (const std::string& part : Parts(second, "\n")) {
    Error_Fct(Error_Window, Dump_Kind, "comment 2: %s", part.c_str());
    if (Apply_Tube_Value(part, ima, false)) continue;
    if (Starts(part, "VOLUME_RADIUS:")) {
      const float r = Number_After(part, "VOLUME_RADIUS:");
      Vect_Fill(ima->g1.dim, r);
      Error_Fct(Error_Window, KIND_TRACE1, "--> Vol radius = %.2f", r);
    }
  }
}

void JMorita_Read_Ver_Ctrl(const char* text, Image_Header* ima) {
  HWND owner = Error_Window;
  for (const std::string& part : Parts(text, "@\n")) {
    Error_Fct(owner, Dump_Kind, "ver_ctrl: %s", part.c_str());
    if (Starts(part, "Ver = ")) {
      const std::string v = Quoted_After(part, "Ver = ");
      Error_Fct(owner, KIND_TRACE1, "--> Version = %s", v.c_str());
      if (!Record_Text_Fill(owner, &ima->g4.software_version, v.c_str(), "ima->g4.software_version", __LINE__,
                            kSource))
        return;
    } else if (Starts(part, "PatientID = ")) {
      const std::string v = Quoted_After(part, "PatientID = ");
      Error_Fct(owner, KIND_TRACE1, "--> Patient ID = %s", v.c_str());
      if (!Record_Text_Fill(owner, &ima->g3.patient_ID, v.c_str(), "ima->g3.patient_ID", __LINE__, kSource)) return;
    } else if (Starts(part, "PatientStdFamilyName = ")) {
      const std::string v = Quoted_After(part, "PatientStdFamilyName = ");
      Error_Fct(owner, KIND_TRACE1, "--> Family name = %s", v.c_str());
      if (!Make_Vald_Name_From_Parts(&ima->g3.patient_name, v.c_str(), nullptr, nullptr, nullptr, nullptr)) return;
    } else if (Starts(part, "PatientStdGivenName = ")) {
      const std::string v = Quoted_After(part, "PatientStdGivenName = ");
      Error_Fct(owner, KIND_TRACE1, "--> Given name = %s", v.c_str());
      if (!Make_Vald_Name_From_Parts(&ima->g3.patient_name, nullptr, v.c_str(), nullptr, nullptr, nullptr)) return;
    } else if (Starts(part, "PhotoDate = ")) {
      // yyyymmddhhmmssff: the date from the first eight characters, the
      // time from at most fifteen after them.
      const std::string v = Quoted_After(part, "PhotoDate = ");
      Error_Fct(owner, KIND_TRACE1, "--> date = %s = (%s)", v.c_str(),
                Vald_Date_Time_To_Text(&ima->g1.series_date, &ima->g1.series_time));
      if (v.size() < 8) continue;
      const std::string date = v.substr(0, 8), time = v.substr(8, 15);
      Vald_Date_Set_Str(&ima->g1.series_date, date.c_str(), "yyyymmdd");
      Vald_Date_Set_Str(&ima->g1.image_date, date.c_str(), "yyyymmdd");
      if (time.empty()) continue;
      Vald_Time_Set_Str(&ima->g1.series_time, time.c_str(), "hhmmssff");
      Vald_Time_Set_Str(&ima->g1.image_time, time.c_str(), "hhmmssff");
    } else if (Starts(part, "RECON_FILTER:")) {
      const std::string v = part.substr(strlen("RECON_FILTER:"));
      Error_Fct(owner, KIND_TRACE1, "--> filter = %s", v.c_str());
      if (!Record_Text_Fill(owner, &ima->g4.filter, v.c_str(), "ima->g4.filter", __LINE__, kSource)) return;
    } else {
      Apply_Tube_Value(part, ima, true);
    }
  }
}

int JMorita_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in JMorita_Read_Header()");
  if (!Dental_CT_Defaults(owner, ima, "J.Morita", 2, 0, kSource)) return 0;
  ima->g2.pix_fill = 0x8000;
  ima->g2.pix_offset = 0.0f;
  ima->g1.orient_h = {0, 0, 1, 0};

  uint8_t block[JMORITA_TEXT_BYTES];
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Seek(JMORITA_TEXT_AT, __LINE__) ||
        !in.Read(block, JMORITA_TEXT_BYTES, __LINE__))
      return 0;
  }
  ima->ima_offset = JMorita_Read_Volume_Text(block, ima) + JMORITA_TEXT_AT;

  const std::string comment = Reader_Companion(ima, "../comment.dat");
  if (!comment.empty()) {
    Error_Fct(owner, Dump_Kind, "----- ----- J.Morita \"comment.dat\" Header ----- -----");
    char first[kCommentFirst + 1] = {}, second[kCommentSecond + 1] = {};
    Reader_Input in(owner, kSource);
    if (!in.Open_File(comment.c_str(), __LINE__) || !in.Read(first, kCommentFirst, __LINE__) ||
        !in.Read(second, kCommentSecond, __LINE__))
      return 0;
    in.Close();
    JMorita_Read_Comment(first, second, ima);
  }

  const std::string ver_ctrl = Reader_Companion(ima, "../ver_ctrl.txt");
  if (!ver_ctrl.empty()) {
    Error_Fct(owner, Dump_Kind, "----- ----- J.Morita \"ver_ctrl.txt\" Header ----- -----");
    Reader_Input in(owner, kSource);
    if (!in.Open_File(ver_ctrl.c_str(), __LINE__)) return 0;
    char* text = reinterpret_cast<char*>(in.Read_New(in.Size(), "data2", __LINE__, 1));
    if (!text) return 0;
    in.Close();
    JMorita_Read_Ver_Ctrl(text, ima);
    free(text);
  }
  return ima->z;
}
