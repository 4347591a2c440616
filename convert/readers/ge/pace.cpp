// PACE CT and MR files: a 512-byte study block ("!STD"), a 1024-byte image
// block ("!IMG") and the pixels at 1536, plain big-endian or in the PACE
// difference-and-run code.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_blocks.h"
#include "convert/readers/ge/ge_dump.h"
#include "convert/readers/ge/ge_older.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"
#include "util/text_markup.h"
#include "util/vect.h"

using ge_blocks::F32;
using ge_blocks::S16;
using ge_older::Field;
using ge_older::Field_Int;
using ge_older::Field_Number;

namespace {

constexpr const char* kSource = "local_Ge_Pace";
// The whole header is read in one go; with the study block starting at most 512 bytes in, its 512
// bytes and the 1024-byte image block behind it end at or before byte 2048.
constexpr int kHeaderBytes = 2048;
constexpr int kStudyBytes = 512;
// The pixels start this many bytes after the study block's start, that is behind the 512-byte
// study block and the 1024-byte image block.
constexpr int kDataOffset = 1536;
constexpr int kMarkerBuffer = 80;  // the marker text holds at most 79 characters

// Indexed by the study block's system byte; Dump_Study only looks up codes 0 to 28 and prints an
// empty name for any other code.
constexpr const char* GE_System_Names[32] = {
    "",         "CT8600",         "CT8800",          "CT9000",           "EMI",    "Image Max",
    "Resona (MRMAX)", "Quantec (CTPace)", "DC-X",    "HPS-1440",         "DELTASCAN-2000", "CT9800",
    "CTVertex (Vj)", "Magniscan (CGR)", "Rj-D",      "Signa",            "DRS",    "Lj",
    "Zj",       "Sj",             "SLj",             "Genesis IC",       "Cytec 4000", "Rj-X",
    "High Speed Advantage", "Qj", "Sj-Mini",         "SYj",              "UGW",    "",
    "",         ""};

// Needs `owner` in the caller's scope; the slot expression is also spelled out as the variable
// name that reports carry.
#define FILL(slot, b, at, width) \
  ge_blocks::Text_Fill(owner, &(slot), b, at, width, "ima->" #slot, kSource, __LINE__)

// A text trimmed with Str_Trim into an empty record text.
bool Trimmed_Fill(HWND owner, char** slot, std::string text, const char* var, int line) {
  // Str_Trim works on the characters in place, and the text is passed on through c_str(), so it
  // ends at the first zero byte.
  Str_Trim(text.data());
  return Record_Text_Fill(owner, slot, text.c_str(), var, line, kSource);
}

// Compares only the text's own characters, without its terminator, so the block may go on with any
// byte after them.
bool Same(const uint8_t* b, int at, const char* text) { return memcmp(b + at, text, strlen(text)) == 0; }

// A two-character number whose first character may be a letter: A5 reads
// as 105 (A counts 10, B 11 and so on, in front of the second character).
int Letter_Number(const uint8_t* b, int at) {
  // For a letter, `first - 55` gives A=10 up to Z=35, printed in front of the second character; a
  // zero second byte becomes a blank, so "A" alone reads as 10.
  const char first = static_cast<char>(b[at]);
  if (first >= 'A' && first <= 'Z') {
    char text[16];
    snprintf(text, sizeof text, "%2d%c", first - 55, b[at + 1] ? static_cast<char>(b[at + 1]) : ' ');
    return atoi(text);
  }
  // Any other first character is read as a plain two-digit decimal field.
  return Field_Int(b, at, 2);
}

void Dump_Study(HWND owner, const uint8_t* s) {
  // Nothing is dumped unless the low byte of Dump_Kind is set; Dump_Image uses the same test.
  if ((Dump_Kind & 0xFF) == 0) return;
  using namespace ge_dump;
  static const ge_dump::Field kFields[] = {
      {10, TEXT, "Study number", "%6.6s"},   {16, TEXT, "Study date", "%10.10s"},
      {26, TEXT, "Study time", "%12.12s"},   {38, TEXT, "Patient ID", "%16.16s"},
      {54, TEXT, "Patient name", "%26.26s"}, {80, TEXT, "Patient age", "%6.6s"},
      {86, TEXT, "Patient weight", "%6.6s"}, {92, TEXT, "Patient sex", "%1.1s"},
      {96, TEXT, "Manufacturer", "%24.24s"}, {120, TEXT, "Model", "%14.14s"},
      {134, TEXT, "Birth date", "%10.10s"},  {144, TEXT, "Hospital", "%32.32s"},
      {188, TEXT, "Contrast", "%4.4s"},
  };
  Dump(owner, s, "------ ------ GE PACE Study header ------ ------", kFields, 25);
  // The system byte is read as signed, so a byte of 0x80 or more gives a negative code and an
  // empty name. The modality word is "CT " only for modality code 1.
  const int system = static_cast<int8_t>(s[7]);
  Error_Fct(owner, Dump_Kind, MK_BLACK "%-25s" MK_BLUE " %s%s", "Modality:", s[6] == 1 ? "CT " : "MR ",
            system >= 0 && system <= 28 ? GE_System_Names[system] : "");
}

void Dump_Image(HWND owner, const uint8_t* m, const char* marker) {
  if ((Dump_Kind & 0xFF) == 0) return;
  using namespace ge_dump;
  static const ge_dump::Field kFields[] = {
      {10, TEXT, "Study number", "%6.6s"},      {16, TEXT, "Series number", "%2.2s"},
      {18, TEXT, "Acquisition number", "%2.2s"}, {20, TEXT, "Image number", "%2.2s"},
      {32, TEXT, "Date of scan", "%10.10s"},    {42, TEXT, "Time of scan", "%12.12s"},
      {64, TEXT, "Head/Feet first", "%2.2s"},   {66, TEXT, "Patient attitude", "%2.2s"},
      {68, TEXT, "Anatomical location", "%6.6s"}, {80, TEXT, "Basic plane", "%4.4s"},
      {84, FLOAT, "Slice pos. H-F", "%8.2f"},   {88, FLOAT, "Slice pos. A-P", "%8.2f"},
      {92, FLOAT, "Slice pos. L-R", "%8.2f"},   {108, TEXT, "Scan FOV (cm)", "%4.4s"},
      {112, TEXT, "Slice thickness", "%4.4s"},  {144, TEXT, "Scan time", "%5.5s"},
      {150, TEXT, "Image type", "%4.4s"},       {160, TEXT, "Contrast", "%4.4s"},
      {336, TEXT, "-x", "%3.3s"},               {339, TEXT, "y", "%3.3s"},
      {342, TEXT, "x", "%3.3s"},                {345, TEXT, "-y", "%3.3s"},
      {386, TEXT, "Recon mode", "%6.6s"},       {400, TEXT, "Recon FOV (cm)", "%4.4s"},
      {408, FLOAT, "Gain", "%8.2f"},            {412, FLOAT, "Offset", "%8.2f"},
      {416, INT16, "Pixels per row", "%-d"},    {418, INT16, "Pixels per column", "%-d"},
      {420, FLOAT, "Pixel size", "%-.2f"},      {424, INT16, "Window level", "%-d"},
      {426, INT16, "Window width", "%-d"},      {428, INT16, "Flags", "%-d"},
      {440, FLOAT, "Magnification", "%8.2f"},   {576, TEXT, "Series description", "%16.16s"},
      {618, TEXT, "Image description", "%10.10s"},
  };
  Dump(owner, m, "------ ------ GE PACE Image header ------ ------", kFields, 25);
  // The marker line is printed only when Marker_Text found at least one marker.
  if (marker[0]) Error_Fct(owner, Dump_Kind, "                          " MK_BLUE "%s", marker);
  Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ ------ ------ ------");
}

// The image description's marker text, cut at the 79 characters its buffer
// holds.
std::string Marker_Text(const uint8_t* m) {
  // Each marker is tested on its own, so several texts can follow one another; the MIP markers
  // take their angle from the four characters at 621.
  std::string t;
  if (Same(m, 618, "@DS")) t += "Dynamic Scan ";
  if (Same(m, 628, "@HS")) t += "Helical Scan ";
  if (Same(m, 625, "@MC")) t += "Motion Correction ON ";
  if (Same(m, 631, "@HC")) t += "Helical Scan & Correction ON ";
  if (Same(m, 631, "@CC")) t += "Cine Scan & Correction ON ";
  if (Same(m, 621, "@IBO")) t += "IBO Correction ON ";
  // Six bytes are enough to tell the two functional-image markers apart, because they already
  // differ in their fifth character.
  if (memcmp(m + 618, "@FI(Gamma)", 6) == 0) t += "Functional Image (Gamma) ";
  if (memcmp(m + 618, "@FI(Expnt)", 6) == 0) t += "Functional Image (Expnt) ";
  char angle[32];
  snprintf(angle, sizeof angle, "(angle = %4.4s)", Field(m, 621, 4).c_str());
  if (Same(m, 618, "@RM")) t += std::string("RM MIP Image ") + angle;
  if (Same(m, 618, "@RT")) t += std::string("RT MIP Image ") + angle;
  if (Same(m, 618, "@PJ")) t += "PJ MIP Image ";
  // The marker text is cut to 79 characters.
  if (t.size() > kMarkerBuffer - 1) t.resize(kMarkerBuffer - 1);
  return t;
}

// The position transform of a patient entry and position: a direction in
// the file's frame to the record's.
Matrix Position_Transform(uint8_t entry, uint8_t position) {
  // The identity stays for any entry other than 16 or 32, and for an unknown position under entry
  // 16.
  double p[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  auto set = [&](double a00, double a01, double a10, double a11, double a22) {
    p[0][0] = a00, p[0][1] = a01, p[1][0] = a10, p[1][1] = a11, p[2][2] = a22;
  };
  // Feet first (entry 32) reverses the third axis. For example, position 1 gives diag(-1, -1, -1),
  // and an unknown position gives diag(1, 1, -1).
  const double z = entry == 32 ? -1 : 1;
  if (entry == 16) {
    switch (position) {
      case 1: set(1, 0, 0, -1, 1); break;
      case 2: set(-1, 0, 0, 1, 1); break;
      case 3: set(0, -1, -1, 0, 1); break;
      case 4: set(0, 1, 1, 0, 1); break;
      default: break;
    }
  } else if (entry == 32) {
    switch (position) {
      case 1: set(-1, 0, 0, -1, z); break;
      case 2: set(1, 0, 0, 1, z); break;
      case 3: set(0, -1, 1, 0, z); break;
      case 4: set(0, 1, -1, 0, z); break;
      default: set(1, 0, 0, 1, z); break;
    }
  }
  // p is written column by column into the first three rows and columns of the four-wide matrix.
  // Its other elements are left as Matrix gives them.
  Matrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.v[4 * c + r] = p[r][c];
  return m;
}

// Geometry of the image block (the record's entry and position are set).
void Set_Geometry(const uint8_t* m, Image_Header* ima) {
  Image_Group_1& g1 = ima->g1;
  // The caller must set entry and position before this call. The direction cosines are rotated
  // into the record's frame, and the vertical one is negated first.
  const Matrix p = Position_Transform(ima->g3.patient_entry, ima->g3.patient_position);
  const Vect h{F32(m, 360), F32(m, 364), F32(m, 368), 0.0f};
  const Vect v{-F32(m, 372), -F32(m, 376), -F32(m, 380), 0.0f};
  g1.orient_h = Vect_Rotate(h, p);
  g1.orient_v = Vect_Rotate(v, p);
  const Vect centre = Vect_Rotate(Vect{F32(m, 392), F32(m, 396), 0.0f, 0.0f}, p);
  // Moves the origin from the image centre back by half the extent along each direction, then adds
  // the rotated centre offset at 392 and 396. For example, dim.x = 250 moves it 125 back along
  // orient_h. The caller must set dim and org before this call.
  g1.org = Vect_Sub(g1.org, Vect_Mult_Scalar(g1.orient_h, g1.dim.x * 0.5f));
  g1.org = Vect_Sub(g1.org, Vect_Mult_Scalar(g1.orient_v, g1.dim.y * 0.5f));
  g1.org = Vect_Add(g1.org, centre);
}

bool Set_Anatomy(HWND owner, const uint8_t* m, Image_Header* ima) {
  std::string location = ge_older::Cut(m, 68, 6);
  if (!Trimmed_Fill(owner, &ima->g4.anatomical_location, location, "ima->g4.anatomical_location", __LINE__))
    return false;
  std::string part[3];
  for (int i = 0; i < 3; ++i) {
    // The three two-character parts at 74, 76 and 78 are trimmed and then cut at their first zero,
    // so a blank part tests empty and is left out of the reference.
    part[i] = ge_older::Cut(m, 74 + 2 * i, 2);
    Str_Trim(part[i].data());
    part[i].resize(strlen(part[i].c_str()));
  }
  std::string reference;
  // For example, only "S5" in the first part gives "(H-F):S5  ", and Trimmed_Fill then works on
  // the trailing blanks.
  if (!part[0].empty()) reference += "(H-F):" + part[0] + "  ";
  if (!part[1].empty()) reference += "(A-P):" + part[1] + "  ";
  if (!part[2].empty()) reference += "(L-R):" + part[2];
  return Trimmed_Fill(owner, &ima->g4.anatomical_reference, reference, "ima->g4.anatomical_reference", __LINE__);
}

// Returns 0 for a four-character plane code that is not in the table. The caller ORs the result
// into the scan type it already chose.
uint16_t Plane_Bits(const uint8_t* b, int at) {
  static constexpr struct {
    const char* text;
    uint16_t bits;
  } kPlanes[] = {{"AX  ", SCAN_AXIAL}, {"SAG ", SCAN_SAGITTAL}, {"COR ", SCAN_CORONAL}, {"OBK ", SCAN_OBLIQUE}};
  for (const auto& p : kPlanes)
    if (memcmp(b + at, p.text, 4) == 0) return p.bits;
  return 0;
}

void Set_CT(const uint8_t* m, Image_Header* ima) {
  Image_Group_4& g4 = ima->g4;
  // The five-character scan time is divided by 1000 here.
  g4.scan_time = static_cast<float>(Field_Number(m, 224, 5) / 1000.0);
  // The smallest and largest values are overwritten only when the block gives a non-zero value;
  // otherwise the record keeps what it had.
  if (S16(m, 404)) ima->g2.smallest_value = S16(m, 404);
  if (S16(m, 406)) ima->g2.largest_value = S16(m, 406);
  const float gain = F32(m, 408);
  // A gain of zero would make every pixel zero, so it is taken as a scale of 1.
  ima->g2.pix_scale = gain == 0.0f ? 1.0f : gain;
  ima->g2.pix_offset = F32(m, 412);
  g4.gantry_tilt = static_cast<float>(Field_Number(m, 200, 5));
  g4.exposure = static_cast<float>(Field_Number(m, 234, 5));
  g4.kvp = static_cast<float>(Field_Number(m, 240, 3));
  g4.tube_current = static_cast<float>(Field_Number(m, 230, 3));
  // Any text other than "CW" counts as direction 2.
  g4.rotation_direction = Same(m, 244, "CW") ? 1 : 2;
  // The file gives both fields of view in centimetres; the record holds mm.
  g4.recon_diameter = static_cast<float>(Field_Number(m, 400, 4)) * 10.0f;
  g4.scan_diameter = static_cast<float>(Field_Number(m, 108, 4)) * 10.0f;
  g4.table_height = F32(m, 192);
  ima->g2.pix_fill = -1500;
}

bool Set_MR(HWND owner, const uint8_t* m, Image_Header* ima) {
  Image_MR& mr = ima->g4.mr;
  // A colon at 146 marks "mm:ss", so "02:30" gives 150. Otherwise the five characters are read as
  // one number.
  if (m[146] == ':')
    ima->g4.scan_time = static_cast<float>(Field_Int(m, 144, 2) * 60 + Field_Int(m, 147, 2));
  else
    ima->g4.scan_time = static_cast<float>(Field_Number(m, 144, 5));
  mr.echo_number = static_cast<uint16_t>(Field_Int(m, 256, 2));
  mr.echo_train = static_cast<uint16_t>(Field_Int(m, 258, 2));
  // Three codes are special: ".5" gives 0.5, ".8" gives 0.75 and "1H" gives 1.5. Any other two
  // characters are read as a number.
  if (Same(m, 264, ".5"))
    mr.nb_averages = 0.5f;
  else if (Same(m, 264, ".8"))
    mr.nb_averages = 0.75f;
  else if (Same(m, 264, "1H"))
    mr.nb_averages = 1.5f;
  else
    mr.nb_averages = static_cast<float>(Field_Number(m, 264, 2));
  mr.tr = static_cast<float>(Field_Number(m, 266, 5));
  mr.ti = static_cast<float>(Field_Number(m, 272, 5));
  mr.te = static_cast<float>(Field_Number(m, 277, 5));
  mr.field_strength = static_cast<float>(Field_Number(m, 304, 4));
  // The second fill runs only when the first one succeeds.
  return FILL(mr.receiving_coil, m, 296, 3) && FILL(mr.transmitting_coil, m, 300, 3);
}

}  // namespace

int GE_PACE_Read_Header_Study(HWND owner, const uint8_t* s, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_PACE_Read_Header_Study()");
  Dump_Study(owner, s);
  // Only codes 1 (CT) and 2 (MR) are taken; code 16 gets its own refusal message, and every other
  // code is refused with its value in hex.
  const int8_t code = static_cast<int8_t>(s[6]);
  if (code == 16) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Unsupported Modality \"DC\" in PACE header");
    return 0;
  }
  if (code != 1 && code != 2) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Unsupported Modality (" MK_BLUE "%02x" MK_BLACK ") in PACE header",
              static_cast<int>(code));
    return 0;
  }
  ima->modality = code == 1 ? MODALITY_CT : MODALITY_MR;
  if (!FILL(ima->g3.hospital_name, s, 144, 32)) return 0;
  Make_Vald_Name_From_Fmt(&ima->g3.patient_name, "%26.26s", reinterpret_cast<const char*>(s + 54), 0);
  if (!FILL(ima->g3.patient_ID, s, 38, 16)) return 0;
  ima->g3.patient_sex = static_cast<char>(s[92]);
  // Age: "years;days", empty pieces skipped.
  const std::string age = Field(s, 80, 6);
  int piece = 0;
  // Only the first two non-empty pieces count. "45;12" gives 45 years and 12 days, while ";12"
  // puts 12 into the years, because the empty first piece does not count.
  for (size_t start = 0; start <= age.size() && piece < 2;) {
    size_t end = age.find(';', start);
    if (end == std::string::npos) end = age.size();
    if (end > start) {
      const auto value = static_cast<uint16_t>(atoi(age.substr(start, end - start).c_str()));
      (piece++ == 0 ? ima->g3.age_years : ima->g3.age_days) = value;
    }
    start = end + 1;
  }
  ima->g3.patient_weight = static_cast<float>(Field_Int(s, 86, 6));
  Vald_Date_Set_Str(&ima->g3.birth_date, Field(s, 134, 10).c_str(), "yyyy/mm/dd");
  Vald_Date_Set_Str(&ima->g1.study_date, Field(s, 16, 10).c_str(), "yyyy/mm/dd");
  Vald_Time_Set_Str(&ima->g1.study_time, Field(s, 26, 12).c_str(), "hh:mm:ss.fff");
  std::string description;
  // The description is built from five 50-character lines starting at 256 and placed one after
  // another without separators.
  for (int i = 0; i < 5; ++i) description += ge_older::Cut(s, 256 + 50 * i, 50);
  if (!Trimmed_Fill(owner, &ima->g1.study_comment, description, "ima->g1.study_comment", __LINE__)) return 0;
  // The model is filled only when the manufacturer fill succeeds.
  return FILL(ima->g4.manufacturer, s, 96, 24) && FILL(ima->g4.model, s, 120, 14) ? 1 : 0;
}

int GE_PACE_Read_Header_Image(HWND owner, const uint8_t* m, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_PACE_Read_Header_Image()");
  Image_Group_1& g1 = ima->g1;
  // The sizes are stored as signed 16-bit values and kept as unsigned.
  ima->x = static_cast<uint16_t>(S16(m, 416));
  ima->y = static_cast<uint16_t>(S16(m, 418));
  Vald_Date_Set_Str(&g1.image_date, Field(m, 32, 10).c_str(), "yyyy/mm/dd");
  Vald_Time_Set_Str(&g1.image_time, Field(m, 42, 12).c_str(), "hh:mm:ss.fff");
  if (!FILL(g1.study_ID, m, 10, 6)) return 0;
  g1.series_num = static_cast<uint32_t>(Field_Int(m, 16, 2));
  // Letter_Number lets acquisition and image numbers above 99 fit in two characters, so "B3" gives
  // 113.
  g1.acquisition_num = static_cast<uint32_t>(Letter_Number(m, 18));
  g1.image_num = static_cast<uint32_t>(Letter_Number(m, 20));
  const std::string parts = ge_older::Cut(m, 576, 16) + " " + ge_older::Cut(m, 592, 14) + " " +
                            ge_older::Cut(m, 606, 12);
  if (!Trimmed_Fill(owner, &g1.series_comment, parts, "ima->g1.series_comment", __LINE__)) return 0;
  // The marker is built before the dump so that the dump can print it, and it is then appended to
  // the image comment.
  const std::string marker = Marker_Text(m);
  Dump_Image(owner, m, marker.c_str());
  const std::string image = ge_older::Cut(m, 618, 10) + " " + ge_older::Cut(m, 628, 8) + " " +
                            ge_older::Cut(m, 636, 7) + " " + marker;
  if (!Trimmed_Fill(owner, &g1.image_comment, image, "ima->g1.image_comment", __LINE__)) return 0;

  // Extent and spacing from the reconstruction field of view, in cm.
  const float fov = static_cast<float>(Field_Number(m, 400, 4)) * 10.0f;
  g1.dim.x = g1.dim.y = fov;
  g1.spacing.x = g1.size.x = fov / static_cast<float>(ima->x);
  g1.spacing.y = g1.size.y = fov / static_cast<float>(ima->y);
  g1.size.z = static_cast<float>(Field_Number(m, 112, 4));

  static constexpr struct {
    const char* text;
    uint16_t type;
  } kImageTypes[] = {{"SC  ", SCAN_SCOUT}, {"AX  ", SCAN_AXIAL}, {"SAG ", SCAN_SAGITTAL}, {"COR ", SCAN_CORONAL},
                     {"OBK ", SCAN_OBLIQUE}};
  // The scan type is 0 when no image type matches; Plane_Bits adds the basic plane's bits further
  // on.
  ima->scan_type = 0;
  for (const auto& t : kImageTypes)
    if (memcmp(m + 150, t.text, 4) == 0) ima->scan_type = t.type;

  // The slice position fields are taken as L-R, A-P with its sign reversed, and H-F. Set_Geometry
  // then moves this centre-based origin to the corner.
  g1.org.x = F32(m, 92);
  g1.org.y = -F32(m, 88);
  g1.org.z = F32(m, 84);

  Image_Group_2& g2 = ima->g2;
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_size = 16;
  g2.pix_high_bit = 15;
  g2.pix_sign = 1;
  // Flag bit 0x20 marks plain pixels; without it the pixels use the difference-and-run code that
  // GE_PACE_Read_Image decodes.
  g2.compression = (S16(m, 428) & 0x20) ? 0 : 1;
  g2.window_width = S16(m, 426);
  g2.window_center = S16(m, 424);
  // Any byte other than 'F' counts as head first (16).
  ima->g3.patient_entry = m[64] == 'F' ? 32 : 16;
  static constexpr char kAttitudes[] = "SPLR";
  // A zero byte is excluded before strchr, because strchr would otherwise find the terminator of
  // "SPLR". S, P, L and R give positions 1 to 4, and any other byte leaves the position as it was.
  if (const char* a = m[66] ? strchr(kAttitudes, m[66]) : nullptr)
    ima->g3.patient_position = static_cast<uint8_t>(a - kAttitudes + 1);
  // Runs after entry, position, dim and org have been set above, because Set_Geometry uses all of
  // them.
  Set_Geometry(m, ima);
  if (!Set_Anatomy(owner, m, ima)) return 0;
  // The last non-zero coordinate wins: L-R over A-P over H-F. When all three are zero, the slice
  // location is left as it was.
  for (int at : {84, 88, 92})
    if (F32(m, at) != 0.0f) ima->g4.slice_location = F32(m, at);
  ima->scan_type |= Plane_Bits(m, 80);
  // "+C  " takes the contrast start from hours at 164, minutes at 167 and six characters of
  // seconds at 170. "NO_C" clears the flag, and any other text leaves it unchanged.
  if (Same(m, 160, "+C  ")) {
    ima->g4.contrast_flag = 1;
    Vald_Time_Set_Float(&ima->g4.contrast_start, Field_Int(m, 164, 2), Field_Int(m, 167, 2),
                        static_cast<float>(Field_Number(m, 170, 6)));
  } else if (Same(m, 160, "NO_C")) {
    ima->g4.contrast_flag = 0;
  }
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  g1.orient_mode = 0;
  // The modality comes from the study block, so GE_PACE_Read_Header_Study must run before this
  // function.
  if (ima->modality == MODALITY_CT)
    Set_CT(m, ima);
  else if (!Set_MR(owner, m, ima))
    return 0;

  if (g2.compression == 1) {
    // The stream runs from the data offset for the length the block gives;
    // it must hold the first value and lie inside the input.
    const int32_t length = ge_blocks::I32(m, 538);
    const int64_t room = static_cast<int64_t>(ima->file_size) - ima->ima_offset;
    // For example, with a file size of 100000 and an offset of 1536, 98464 bytes remain, so a
    // length of 120000 is refused.
    if (length < 2 || length > room) {
      Error_Fct(owner, Error_Kind,
                MK_ERROR "Invalid compressed length (" MK_BLUE "%d" MK_BLACK ") in PACE header: %lld bytes follow "
                         "the header",
                length, static_cast<long long>(room < 0 ? 0 : room));
      return 0;
    }
    // Cutting the file size here makes Read_Coded_Pixels, which reads file_size - ima_offset
    // bytes, load exactly the stream.
    ima->file_size = ima->ima_offset + length;
  }
  return 1;
}

#undef FILL

int GE_PACE_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_PACE_Read_Header()");
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 1;
  // Bytes past what the read fills stay zero.
  uint8_t header[kHeaderBytes] = {};
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Read(header, kHeaderBytes, __LINE__)) return 0;
  }
  // The study block is the first "!STD" before any zero byte; both blocks
  // must lie inside the buffer, so it may start at most 512 bytes in.
  const uint8_t* end = static_cast<const uint8_t*>(memchr(header, 0, kHeaderBytes));
  // The search stops at the first zero byte and at 516 bytes, so "!STD" can start at most at 512.
  // For example, a zero at byte 100 limits the start to 96.
  const int searched = std::min<int>(end ? static_cast<int>(end - header) : kHeaderBytes, kStudyBytes + 4);
  int start = -1;
  for (int k = 0; k + 4 <= searched; ++k)
    if (memcmp(header + k, "!STD", 4) == 0) {
      start = k;
      break;
    }
  // The image block must begin with "!IMG" exactly 512 bytes after "!STD"; the same message covers
  // a missing "!STD".
  if (start < 0 || memcmp(header + start + kStudyBytes, "!IMG", 4) != 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Invalid Image: Misplaced key work \"!IMG\"");
    return 0;
  }
  // The pixel offset counts from the file start, so bytes before "!STD" shift it.
  ima->ima_offset = start + kDataOffset;
  Error_Fct(owner, KIND_TRACE3, "--> header:%4.4s", reinterpret_cast<const char*>(header));
  if (!GE_PACE_Read_Header_Study(owner, header + start, ima)) return 0;
  return GE_PACE_Read_Header_Image(owner, header + start + kStudyBytes, ima) ? 1 : 0;
}

int GE_PACE_Uncompress(HWND, const uint8_t* source, int16_t* values, int length, int wanted) {
  if (length < 2 || wanted < 1) return 0;
  // The first value is the stream's two leading bytes, read big-endian.
  int16_t last = Swab_Get_Short(1, source);
  values[0] = last;
  int count = 1;
  bool delta = false;
  // Byte 0x80 toggles delta mode. Byte 0x81 repeats the last value as many times as the next byte
  // gives, so a count of 0 writes nothing. In delta mode any other byte is a signed step.
  // Otherwise that byte is the high byte of an absolute value, and a high byte of 0x80 or 0x81 is
  // always read as a control.
  for (int pos = 2; pos < length && count < wanted;) {
    const uint8_t b = source[pos++];
    if (b == 0x80) {
      delta = !delta;
    } else if (b == 0x81) {
      if (pos >= length) break;  // the run's count is missing
      // A run is cut to the room left, so it never writes past `wanted`.
      const int n = std::min<int>(source[pos++], wanted - count);
      std::fill(values + count, values + count + n, last);
      count += n;
    } else if (delta) {
      // The addition is done on unsigned 16 bits, so it wraps instead of overflowing. For example,
      // 01 00 80 05 FE 81 03 decodes to 256, 261, 259, 259, 259, 259.
      last = static_cast<int16_t>(static_cast<uint16_t>(last) + static_cast<int8_t>(b));
      values[count++] = last;
    } else {
      if (pos >= length) break;  // the value's low byte is missing
      last = static_cast<int16_t>(static_cast<uint16_t>(b << 8 | source[pos++]));
      values[count++] = last;
    }
  }
  // The count falls short of `wanted` when the stream ends early. Bytes left over after `wanted`
  // values are never read.
  return count;
}

int GE_PACE_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_PACE_Read_Image()");
  int64_t length = 0;
  // The record now owns its cleared data buffer. The coded bytes belong to this function and are
  // freed when it returns.
  std::unique_ptr<uint8_t, decltype(&free)> buffer(ge_older::Read_Coded_Pixels(owner, ima, kSource, &length), &free);
  if (!buffer) return 0;
  // 65535 by 65535 values do not fit an int: no stream of an int's length
  // could give them, and the count then falls short.
  const int64_t wanted = static_cast<int64_t>(ima->x) * ima->y;
  auto* values = reinterpret_cast<int16_t*>(ima->data);
  const int count = GE_PACE_Uncompress(owner, buffer.get(), values, static_cast<int>(length),
                                       static_cast<int>(std::min<int64_t>(wanted, INT32_MAX)));
  // A stream that decodes to fewer values than x * y is refused rather than leaving the rest of
  // the image cleared.
  if (count != wanted) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "Invalid PACE image data: " MK_BLUE "%d" MK_BLACK " values of " MK_BLUE "%d" MK_BLACK
                       " decoded",
              count, static_cast<int>(std::min<int64_t>(wanted, INT32_MAX)));
    return 0;
  }
  return 1;
}
