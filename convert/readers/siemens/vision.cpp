// VISION and SOMATOM AR files: a 6144-byte big-endian header (integers,
// doubles, fixed-width texts and a block of NUL-ended annotation texts), the
// pixels as the file's last 2 x columns x rows bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// Tag passed to Fill and Record_Text_Replace with each field's name and line, so their reports
// name this reader.
constexpr const char* kSource = "local_Siemens_Raw_A";

// Header offsets.
constexpr int kStudyDate = 0x000, kAcqDate = 0x00C, kImageDate = 0x018;
// Each date and time offset starts three 4-byte big-endian integers read at +0, +4 and +8. The
// dump shows a date as +8/+4/+0 under a %02d/%02d/%04d pattern.
constexpr int kStudyTime = 0x024, kAcqTime = 0x034, kImageTime = 0x044;
constexpr int kManufacturer = 0x060, kHospital = 0x069, kAnnotation = 0x0BA, kModel = 0x119;
constexpr int kPatientName = 0x300, kPatientId = 0x31B, kBirthDate = 0x328, kAge = 0x353, kAgeUnit = 0x356;
constexpr int kThickness = 0x608, kTr = 0x618, kTe = 0x620, kFrequency = 0x638, kStation = 0x667;
constexpr int kCoil = 0x6E7, kNucleus = 0x724, kFlipAngle = 0x840, kFieldStrength = 0xA00, kMatrix = 0xB30;
constexpr int kSeqProgram = 0xB80, kSeqWorkstation = 0xBC1, kSeqAuthor = 0xC02, kSeqType = 0xC0B;
constexpr int kFov = 0xEA0, kOrigin = 0xEB8, kNormal = 0xED0, kRow = 0xEF8, kColumn = 0xF10;
constexpr int kOrientSet1 = 0xF28, kOrientSet2 = 0xF34, kSequenceName = 0xF40;
constexpr int kPixelSize = 0x1388, kSex = 0x158D, kSliceNum = 0x15AA;
// kTextStart and kTextEnd bound the block that Annotations scans. The echo number, text angle and
// series number lie inside that block and are also read directly at their offsets.
constexpr int kTextStart = 0x1600, kTextEnd = 0x17FF, kEchoNumber = 0x1678, kTextAngle = 0x16B6, kSeriesNum = 0x1738;

// Big-endian (mode 1) reads at an offset into the header. Dbl narrows each double to float, and
// Dbl3 takes three doubles 8 bytes apart with a fourth component of 0.
int32_t Int(const uint8_t* h, int at) { return Swab_Get_Int(1, h + at); }
float Dbl(const uint8_t* h, int at) { return static_cast<float>(Swab_Get_Double(1, h + at)); }
Vect Dbl3(const uint8_t* h, int at) { return Vect{Dbl(h, at), Dbl(h, at + 8), Dbl(h, at + 16), 0}; }

// Columns or rows from a field of view and a pixel size: the single
// precision quotient cut toward zero, kept in 16 bits; 0 when it is not a
// number (a pixel size of 0).
uint16_t Matrix_Size(float dim, float spacing) {
  // Example: a field of view of 250 over a pixel size of 0.977 gives 255.88, kept as 255; 256 over
  // 0.5 gives 512.
  const float q = dim / spacing;
  // The infinity from a nonzero field over a pixel size of 0 also gives 0. The bound keeps the
  // conversion to int64_t defined, since a larger float would not fit.
  if (!std::isfinite(q) || std::fabs(q) >= 9.2e18f) return 0;
  // The narrowing to 16 bits keeps the low bits: 70000 becomes 4464 and -3 becomes 65533.
  return static_cast<uint16_t>(static_cast<int64_t>(q));
}

// The study number of a file name: its characters up to the first '-' when
// all are digits; at most kStudyDigitsMax of them are kept.
std::string Study_Number(const char* name) {
  if (!name) return "";
  std::string text;
  // Stops at the first '-' or at the end, so a name with no '-' is checked whole. Example:
  // "123-4.ima" gives "123", and "12a-4" gives an empty text.
  for (const char* c = name; *c && *c != '-'; ++c) {
    if (*c < '0' || *c > '9') return "";
    // Digits past the limit are still checked but not kept.
    if (text.size() < kStudyDigitsMax) text += *c;
  }
  return text;
}

// The annotation texts: runs of bytes ended by a NUL byte, with their
// offsets; a run that reaches the end without a NUL is left out.
std::vector<std::pair<int, std::string>> Annotations(const uint8_t* h) {
  std::vector<std::pair<int, std::string>> texts;
  int start = kTextStart;
  // The byte at kTextEnd itself is never examined. Consecutive NULs add no empty entry, because a
  // text is stored only when i > start.
  for (int i = kTextStart; i < kTextEnd; ++i) {
    if (h[i]) continue;
    // Example: "mA 200", NUL, NUL, "kV 120", NUL from the block start give (0x1600, "mA 200") and
    // (0x1608, "kV 120").
    if (i > start) texts.emplace_back(start, std::string(reinterpret_cast<const char*>(h) + start, i - start));
    start = i + 1;
  }
  return texts;
}

// The decimal value at the start of a text: leading blanks, an optional
// sign, digits with an optional decimal point and exponent; 0 when none.
float Decimal_Value(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  const size_t start = i;
  auto digits = [&] {
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  };
  // i is inside the text here, because find_first_not_of found a character at it.
  if (text[i] == '+' || text[i] == '-') ++i;
  digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is taken only when a digit follows the 'e' and its sign, so " 120.5e" parses as
    // 120.5.
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && text[e] >= '0' && text[e] <= '9') {
      i = e;
      digits();
    }
  }
  // Only the scanned prefix reaches strtod, so a text with no digits gives an empty prefix and 0.
  // Example: " 200 mA" gives 200.
  return static_cast<float>(strtod(text.substr(start, i - start).c_str(), nullptr));
}

void Dump_Vect(HWND owner, const char* label, const Vect& v) {
  Dump(owner, label, "%-10.5f / %-10.5f / %-10.5f", v.x, v.y, v.z);
}

#define FILL(field, at, width) \
  Fill(owner, &(field), Field_Text(h + (at), (width)), #field, __LINE__, kSource)

}  // namespace

// Dumps the header, then fills the record from h, which must hold VISION_HEADER_BYTES bytes.
// Returns 1, or 0 as soon as a text field cannot be stored, keeping the fields set so far. A model
// text containing "SOMATOM" makes the image CT: the MR fields are then skipped, and tube current,
// kvp and gantry tilt come from the annotation texts. Any other model is treated as MR.
int Siemens_Vision_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Image_Group_4& g4 = ima->g4;
  Dump_Banner(owner, "------ SIEMENS VISION Raw ------");
  Dump(owner, "Image Date:", "%02d/%02d/%04d", Int(h, kImageDate + 8), Int(h, kImageDate + 4), Int(h, kImageDate));
  Dump(owner, "Image Time:", "%02dh%02d:%02d", Int(h, kImageTime), Int(h, kImageTime + 4), Int(h, kImageTime + 8));
  Dump(owner, "Manufacturer:", "%s", Field_Raw(h + kManufacturer, 7).c_str());
  Dump(owner, "Hospital Name:", "%s", Field_Raw(h + kHospital, 25).c_str());
  Dump(owner, "Annotation:", "%s", Field_Raw(h + kAnnotation, 4).c_str());
  Dump(owner, "Scanner Model:", "%s", Field_Raw(h + kModel, 18).c_str());
  Dump(owner, "Patient Name:", "%s", Field_Raw(h + kPatientName, 25).c_str());
  Dump(owner, "Patient ID:", "%s", Field_Raw(h + kPatientId, 12).c_str());
  Dump(owner, "Patient Sex:", "%c", h[kSex]);
  Dump(owner, "Patient Birth:", "%02d/%02d/%04d", Int(h, kBirthDate + 8), Int(h, kBirthDate + 4), Int(h, kBirthDate));
  Dump(owner, "Patient Age:", "%s %c", Field_Raw(h + kAge, 3).c_str(), h[kAgeUnit]);

  // The model must be stored here, because the CT test below reads g4.model.
  if (!FILL(ima->g4.model, kModel, 18) || !FILL(ima->g3.hospital_name, kHospital, 25)) return 0;
  Make_Vald_Name_From_Fmt(&g3.patient_name, "%25.25s", Field_Raw(h + kPatientName, 25).c_str(), 0);
  if (!FILL(ima->g3.patient_ID, kPatientId, 12)) return 0;
  // Computed once for both the dump and study_ID; an empty text means the name is not a digit run
  // ending at a '-'.
  const std::string study = ima->name ? Study_Number(ima->name) : std::string();
  const bool ct = g4.model && strstr(g4.model, "SOMATOM");
  ima->modality = ct ? MODALITY_CT : MODALITY_MR;

  Dump(owner, "Image matrix size:", "%d", Int(h, kMatrix));
  if (!study.empty()) Dump(owner, "Study num:", "%s", study.c_str());
  Dump(owner, "Serie num:", "%.1s", Field_Raw(h + kSeriesNum, 6).c_str());
  Dump(owner, "Slice num:", "%.3s", Field_Raw(h + kSliceNum, 6).c_str());
  Dump_Vect(owner, "Slice Origin x/y/z:", Dbl3(h, kOrigin));
  Dump(owner, "Field Of View x:", "%-10.5f", Dbl(h, kFov));
  Dump(owner, "Field Of View y:", "%-10.5f", Dbl(h, kFov + 8));
  Dump(owner, "Pixel Dimention x:", "%-10.5f", Dbl(h, kPixelSize));
  Dump(owner, "Pixel Dimention y:", "%-10.5f", Dbl(h, kPixelSize + 8));
  Dump(owner, "Slice Thicknes:", "%-10.5f", Dbl(h, kThickness));
  Dump_Vect(owner, "Image Orient. horiz.:", Dbl3(h, kRow));
  Dump_Vect(owner, "Image Orient. vert.:", Dbl3(h, kColumn));
  Dump_Vect(owner, "Image Normal:", Dbl3(h, kNormal));
  static constexpr const char* kLetterLabels[] = {"Orientation Set1 Top:",  "Orientation Set1 Left:",
                                                  "Orientation Set1 Back:", "Orientation Set2 Down:",
                                                  "Orientation Set2 Right:", "Orientation Set2 Front:"};
  for (int k = 0; k < 6; ++k)
    Dump(owner, kLetterLabels[k], "%s", Field_Raw(h + (k < 3 ? kOrientSet1 : kOrientSet2) + 4 * (k % 3), 3).c_str());
  Dump(owner, "Text Angle Flag 1:", "%s", Field_Raw(h + kTextAngle, 3).c_str());

  if (!ct) {
    Dump(owner, "TR:", "%-10.5f", Dbl(h, kTr));
    Dump(owner, "TE:", "%-10.5f", Dbl(h, kTe));
    Dump(owner, "Echo Number:", "%c", h[kEchoNumber]);
    Dump(owner, "Imagin Freq:", "%-10.5f Mhz", Dbl(h, kFrequency));
    Dump(owner, "Coil Type:", "%s", Field_Raw(h + kCoil, 16).c_str());
    Dump(owner, "Imaging Nucleus:", "%s", Field_Raw(h + kNucleus, 4).c_str());
    Dump(owner, "Field Strength:", "%-10.5f", Dbl(h, kFieldStrength));
    Dump(owner, "Station:", "%s", Field_Raw(h + kStation, 5).c_str());
    Dump(owner, "Receiving Coil:", "%s", Field_Raw(h + kCoil, 16).c_str());
    Dump(owner, "Flip Angle:", "%-10.5f", Dbl(h, kFlipAngle));
    Dump(owner, "Sequence Prg Name:", "%s", Field_Raw(h + kSeqProgram, 65).c_str());
    Dump(owner, "Sequence Wkc Name:", "%s", Field_Raw(h + kSeqWorkstation, 65).c_str());
    Dump(owner, "Sequence Author:", "%s", Field_Raw(h + kSeqAuthor, 9).c_str());
    Dump(owner, "Sequence Type:", "%s", Field_Raw(h + kSeqType, 8).c_str());
    Dump(owner, "Sequence Name:", "%s", Field_Raw(h + kSequenceName, 32).c_str());

    Image_MR& mr = g4.mr;
    mr.tr = Dbl(h, kTr);
    mr.te = Dbl(h, kTe);
    mr.frequency = Dbl(h, kFrequency);
    if (!FILL(ima->g4.mr.receiving_coil, kCoil, 16) || !FILL(ima->g4.mr.imaging_nucleus, kNucleus, 4)) return 0;
    mr.field_strength = Dbl(h, kFieldStrength);
    // The echo number is one ASCII character; its code minus '0' gives the value, so '2' gives 2.
    mr.echo_number = static_cast<uint16_t>(h[kEchoNumber] - '0');
  }

  Dump_Banner(owner, "---- VISION  text ----");
  for (const auto& [at, text] : Annotations(h)) {
    Error_Fct(owner, Dump_Kind, "%04x  \"%s\"", at, text.c_str());
    if (!ct) continue;
    // CT annotations are matched by their first two letters, and the number after them becomes the
    // field: "kV 120" sets kvp to 120. Other texts are only dumped.
    float* field = text.starts_with("mA")   ? &g4.tube_current
                   : text.starts_with("kV") ? &g4.kvp
                   : text.starts_with("GT") ? &g4.gantry_tilt
                                            : nullptr;
    if (field) *field = Decimal_Value(text.substr(2));
  }
  Error_Fct(owner, Dump_Kind, "-----------------------------------------");

  Set_12_Bit_Pixels(ima->g2);

  Vald_Date_Set(&g3.birth_date, Int(h, kBirthDate), Int(h, kBirthDate + 4), Int(h, kBirthDate + 8));
  Vald_Date_Set(&g1.study_date, Int(h, kStudyDate), Int(h, kStudyDate + 4), Int(h, kStudyDate + 8));
  Vald_Time_Set(&g1.study_time, Int(h, kStudyTime), Int(h, kStudyTime + 4), Int(h, kStudyTime + 8));
  Vald_Date_Set(&g1.acquisition_date, Int(h, kAcqDate), Int(h, kAcqDate + 4), Int(h, kAcqDate + 8));
  Vald_Time_Set(&g1.acquisition_time, Int(h, kAcqTime), Int(h, kAcqTime + 4), Int(h, kAcqTime + 8));
  Vald_Date_Set(&g1.image_date, Int(h, kImageDate), Int(h, kImageDate + 4), Int(h, kImageDate + 8));
  Vald_Time_Set(&g1.image_time, Int(h, kImageTime), Int(h, kImageTime + 4), Int(h, kImageTime + 8));

  const uint16_t age = static_cast<uint16_t>(Field_Int(h + kAge, 3));
  // An unknown unit letter leaves all three age fields unchanged.
  switch (h[kAgeUnit]) {
    case 'Y': case 'y': g3.age_years = age; break;
    case 'M': case 'm': g3.age_months = age; break;
    case 'D': case 'd': g3.age_days = age; break;
    default: break;
  }
  g3.patient_sex = static_cast<char>(h[kSex]);
  if (!FILL(ima->g3.comments[0], kSequenceName, 32)) return 0;
  // study_ID is replaced whenever the record has a name, even with an empty study text.
  if (ima->name && !Record_Text_Replace(owner, &g1.study_ID, study.c_str(), "ima->g1.study_ID", __LINE__, kSource))
    return 0;
  g1.image_num = static_cast<uint32_t>(Field_Int(h + kSliceNum, 6));
  g1.series_num = static_cast<uint32_t>(Field_Int(h + kSeriesNum, 6));

  g1.org = Dbl3(h, kOrigin);
  g1.dim.x = Dbl(h, kFov);
  g1.dim.y = Dbl(h, kFov + 8);
  g1.spacing.x = Dbl(h, kPixelSize);
  g1.spacing.y = Dbl(h, kPixelSize + 8);
  // Columns and rows come from field of view over pixel size; the matrix field is only dumped.
  ima->x = Matrix_Size(g1.dim.x, g1.spacing.x);
  ima->y = Matrix_Size(g1.dim.y, g1.spacing.y);

  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  g1.orient_mode = 2;
  g1.size.z = Dbl(h, kThickness);
  g1.orient_h = Dbl3(h, kRow);
  g1.orient_v = Dbl3(h, kColumn);
  g1.orient_n = Dbl3(h, kNormal);
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ ------ ------ ------");
  return 1;
}

#undef FILL

// Presets the record (one slice, one frame, swapped pixels, SIEMENS as maker), reads the
// fixed-size header block and decodes it, then places the pixels at the end of the file. Returns
// 1, or 0 on any failure.
int Siemens_Vision_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_Vision_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 1;
  if (!Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  std::vector<uint8_t> header(VISION_HEADER_BYTES);
  if (!Read_Header_Block(owner, ima, kSource, header.data(), VISION_HEADER_BYTES, __LINE__)) return 0;
  if (!Siemens_Vision_Read_Header_2(owner, header.data(), ima)) return 0;
  // The pixels end the file; a file too short for them gets an offset the
  // pipeline's reader refuses.
  const int64_t offset =
      static_cast<int64_t>(ima->file_size) - static_cast<int64_t>(ima->g2.pix_store / 8) * ima->y * ima->x;
  // Example: 16 bits stored per pixel and 256 x 256 pixels take 131072 bytes, so a 137216-byte
  // file gives offset 6144. The product is formed in int64_t before the subtraction.
  ima->ima_offset = offset < 0 ? -1 : static_cast<int32_t>(offset);
  return 1;
}
