// SOMATOM PLUS 4 raw CT files: an 8192-byte header of big-endian integers
// and doubles and NUL-ended texts, then big-endian 16-bit pixels with 12
// bits stored.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"

namespace {

using namespace siemens;

constexpr const char* kSource = "local_Siemens_Raw_E";
constexpr int kHeader = SOMATOM_PLUS_4_HEADER_BYTES;
// Texts are taken into work buffers of these sizes (the NUL included).
constexpr int kTextBuffer = 2048;
constexpr int kNameBuffer = 1024;

// Header offsets.
constexpr int kHospital = 157, kContrast = 238, kStudyComment = 292, kModel = 333, kDate = 426, kTime = 434;
constexpr int kPatientName = 1024, kPatientId = 1051, kSeriesComment = 1280;
constexpr int kThickness = 1800, kTilt = 1864;
constexpr int kSeriesNum = 4100, kImageNum = 4108, kPosX = 4112, kPosY = 4120, kPosZ = 4128, kInc = 4136;
constexpr int kVertDir = 4160, kTablePos = 4184, kFovH = 4992, kFovV = 5000;
constexpr int kOrientation = 5152, kColumns = 5340, kRows = 5344, kAnatomy = 5424;

int32_t Int(const uint8_t* h, int at) { return Swab_Get_Int(1, h + at); }
double Dbl(const uint8_t* h, int at) { return Swab_Get_Double(1, h + at); }

// A text that runs from its offset to its NUL byte, bounded by the header
// and by the work buffer.
std::string Text_At(const uint8_t* h, int at, int buffer = kTextBuffer) {
  // The limit is the smaller of buffer − 1 bytes and the bytes left in the header after `at`. So a
  // text that starts late, such as kAnatomy, stops at the header's end even when it has no NUL
  // byte.
  return Field_Raw(h + at, static_cast<size_t>(std::min(buffer - 1, kHeader - at)));
}

// Each letter maps to the axis of the opposite letter ('R' gives AXIS_LEFT, 'H' gives AXIS_FEET).
// Any other byte gives 0, which the reader takes to mean the orientation is unknown.
uint8_t Axis_From_Letter(uint8_t letter) {
  switch (letter) {
    case 'R': return AXIS_LEFT;
    case 'L': return AXIS_RIGHT;
    case 'H': return AXIS_FEET;
    case 'F': return AXIS_HEAD;
    case 'A': return AXIS_POSTERIOR;
    case 'P': return AXIS_ANTERIOR;
    default: return 0;
  }
}

// The study identifier of a file name: its digits up to the first '-', at
// most kStudyDigitsMax of them.
std::string Study_Digits(const char* name) {
  // Characters that are not digits are skipped rather than ending the scan, and digits past
  // kStudyDigitsMax are dropped. For example, "12a34-56" yields "1234".
  std::string digits;
  for (const char* c = name; *c && *c != '-'; ++c)
    if (*c >= '0' && *c <= '9' && digits.size() < kStudyDigitsMax) digits += *c;
  return digits;
}

// Writes each decoded field to the message output before any field is stored, so the raw values
// can be seen even when parsing fails later.
void Dump_Header(HWND owner, const uint8_t* h) {
  Dump_Banner(owner, "------ SIEMENS SOMATOM PLUS 4 raw ------");
  Dump(owner, "Hosital:", "%s", Text_At(h, kHospital).c_str());
  Dump(owner, "Contrast ?:", "%s", Text_At(h, kContrast).c_str());
  Dump(owner, "Study Comment:", "%s", Text_At(h, kStudyComment).c_str());
  Dump(owner, "Date (YYYYMMDD):", "%.8s", Field_Raw(h + kDate, 8).c_str());
  Dump(owner, "Time (HHMMSS):", "%.6s", Field_Raw(h + kTime, 6).c_str());
  Dump(owner, "Patient Name:", "%s", Text_At(h, kPatientName, kNameBuffer).c_str());
  Dump(owner, "Patient ID:", "%s", Text_At(h, kPatientId).c_str());
  Dump(owner, "Series Comment:", "%s", Text_At(h, kSeriesComment).c_str());
  Dump(owner, "Slice Thickness:", "%f", Dbl(h, kThickness));
  Dump(owner, "Gantry Tilt:", "%f", Dbl(h, kTilt));
  Dump(owner, "series number:", "%d", Int(h, kSeriesNum));
  Dump(owner, "image number:", "%d", Int(h, kImageNum));
  Dump(owner, "x pos:", "%f", Dbl(h, kPosX));
  Dump(owner, "y pos:", "%f", Dbl(h, kPosY));
  Dump(owner, "z pos:", "%f", Dbl(h, kPosZ));
  Dump(owner, "inc?:", "%f", Dbl(h, kInc));
  Dump(owner, "vert. dir x:", "%f", Dbl(h, kVertDir));
  Dump(owner, "vert. dir y:", "%f", Dbl(h, kVertDir + 8));
  Dump(owner, "vert. dir z:", "%f", Dbl(h, kVertDir + 16));
  Dump(owner, "Table pos:", "%f", Dbl(h, kTablePos));
  Dump(owner, "FOV Horiz:", "%f", Dbl(h, kFovH));
  Dump(owner, "FOV Vert:", "%f", Dbl(h, kFovV));
  Dump(owner, "Nb colums:", "%d", Int(h, kColumns));
  Dump(owner, "Nb rows:", "%d", Int(h, kRows));
  std::string slot[6];
  // Each orientation slot is 4 bytes wide and is shown raw. The header reader uses only the first
  // byte of slot 0 and of slot 1.
  for (int k = 0; k < 6; ++k) slot[k] = Field_Raw(h + kOrientation + 4 * k, 4);
  Dump(owner, "Orientation:", "%s %s %s %s %s %s", slot[0].c_str(), slot[1].c_str(), slot[2].c_str(), slot[3].c_str(),
       slot[4].c_str(), slot[5].c_str());
  Dump(owner, "Anatomical ref:", "%s", Text_At(h, kAnatomy).c_str());
}

// The text rule over a text that runs to its NUL byte.
#define FILL(field, at) \
  Fill(owner, &(field), Field_Text(h + (at), Text_At(h, at).size()), #field, __LINE__, kSource)

}  // namespace

// Fills the image record from a header block that is already in memory. It returns 0 at the first
// failed text rule, and the fields set before that point keep their new values.
int Siemens_SomatomPlus4_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  Dump_Header(owner, h);
  Image_Group_1& g1 = ima->g1;
  // Date and time are fixed-width fields of 8 and 6 bytes with no NUL byte, so they are read with
  // Field_Raw at an exact width rather than through Text_At.
  Vald_Date_Set_Str(&g1.image_date, Field_Raw(h + kDate, 8).c_str(), "yyyymmdd");
  Vald_Time_Set_Str(&g1.image_time, Field_Raw(h + kTime, 6).c_str(), "hhmmss");

  g1.size.z = static_cast<float>(Dbl(h, kThickness));
  g1.org.z = static_cast<float>(Dbl(h, kPosZ));
  g1.org.y = static_cast<float>(Dbl(h, kPosY));
  g1.org.x = static_cast<float>(Dbl(h, kPosX));
  g1.dim.x = static_cast<float>(Dbl(h, kFovH));
  g1.dim.y = static_cast<float>(Dbl(h, kFovV));
  ima->g4.table_position = static_cast<float>(Dbl(h, kTablePos));

  // The study ID comes from the digits of the record's name, not from the header, and is set only
  // when a name is present.
  if (ima->name &&
      !Record_Text_Replace(owner, &g1.study_ID, Study_Digits(ima->name).c_str(), "ima->g1.study_ID", __LINE__, kSource))
    return 0;
  g1.series_num = static_cast<uint32_t>(Int(h, kSeriesNum));
  g1.image_num = static_cast<uint32_t>(Int(h, kImageNum));

  Image_Group_3& g3 = ima->g3;
  if (!FILL(ima->g4.model, kModel) || !FILL(ima->g3.hospital_name, kHospital)) return 0;
  // The patient name goes through the smaller name buffer, so at most 1023 bytes are taken. Its
  // result is not checked, unlike the FILL calls around it.
  Make_Vald_Name_From_Fmt(&g3.patient_name, "%-s", Text_At(h, kPatientName, kNameBuffer).c_str(), 0);
  if (!FILL(ima->g3.patient_ID, kPatientId)) return 0;
  ima->g4.gantry_tilt = static_cast<float>(Dbl(h, kTilt));
  if (!FILL(ima->g1.study_comment, kStudyComment) || !FILL(ima->g1.series_comment, kSeriesComment)) return 0;

  // Column and row counts are read as 32-bit values and cut to 16 bits.
  ima->x = static_cast<uint16_t>(Int(h, kColumns));
  ima->y = static_cast<uint16_t>(Int(h, kRows));
  if (!FILL(ima->g4.anatomical_location, kAnatomy)) return 0;

  // The x axis comes from the first letter of the second orientation slot, and the y axis from the
  // first letter of the first slot.
  g1.axis_x_dir = Axis_From_Letter(h[kOrientation + 4]);
  g1.axis_y_dir = Axis_From_Letter(h[kOrientation]);
  const uint8_t ax = g1.axis_x_dir, ay = g1.axis_y_dir;
  // The scan stays axial unless both letters are known and one of them is head or feet. In that
  // case it is a scout view: sagittal if either axis is anterior or posterior, coronal otherwise.
  // For example, 'A' then 'H' gives posterior and feet, which is a sagittal scout.
  ima->scan_type = SCAN_AXIAL;
  if (ax && ay) {
    ima->flags |= IMA_ORIENTATION_KNOWN;
    const bool scout = ax == AXIS_FEET || ax == AXIS_HEAD || ay == AXIS_FEET || ay == AXIS_HEAD;
    const bool sagittal = ax == AXIS_ANTERIOR || ax == AXIS_POSTERIOR || ay == AXIS_ANTERIOR || ay == AXIS_POSTERIOR;
    if (scout) ima->scan_type = SCAN_SCOUT | (sagittal ? SCAN_SAGITTAL : SCAN_CORONAL);
  }

  Set_CT_Pixels(ima->g2);
  return 1;
}

#undef FILL

// Fixed facts are set first: byte-swapped pixels, one slice and one frame, manufacturer and
// modality. Then kHeader bytes are read and handed to the parser. A failed fill or read returns 0
// before the header is parsed.
int Siemens_SomatomPlus4_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_SomatomPlus4_Read_Header()");
  ima->g2.pix_swap = 1;
  ima->z = ima->t = 1;
  if (!Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  ima->modality = MODALITY_CT;
  std::vector<uint8_t> header(kHeader);
  if (!Read_Header_Block(owner, ima, kSource, header.data(), kHeader, __LINE__)) return 0;
  return Siemens_SomatomPlus4_Read_Header_2(owner, header.data(), ima) ? 1 : 0;
}
