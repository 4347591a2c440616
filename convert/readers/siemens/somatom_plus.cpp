// SOMATOM PLUS raw CT files: a 4096-byte little-endian header (integers,
// VAX floats and fixed-width texts in blocks at 0x200, 0x400, 0x600 and a
// text block at 0xC00), then 16-bit pixels with 12 bits stored.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/orientation.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"

namespace {

using namespace siemens;

// Decodes a SOMATOM PLUS raw CT header into an Image_Header and writes a dump of its fields.
// Siemens_SomatomPlus_Read_Header reads the 4096 header bytes and guesses the matrix size from the
// file size. It then calls Siemens_SomatomPlus_Read_Header_2, which dumps the header and fills
// dates, exposure values and texts. When both axis directions are known from the side labels, it
// chooses an axial or scout scan and derives diameters, pixel spacing, orientation and origin from
// them. It always ends by setting the patient position and the CT pixel layout;
// Siemens_SomatomPlus_Decode_Value runs the same decoding on a header held in a DICOM value.
constexpr const char* kSource = "local_Siemens_Raw_C";

// Header offsets.
constexpr int kVersion = 0x204, kDate = 0x208, kTime = 0x214;
// Scale factor applied to the image diameter of axial scans.
constexpr int kPixScale = 0x270;
// Study date and time, birth date and sex in the block at 0x200.
constexpr int kStudyDate = 0x354, kStudyTime = 0x360, kBirthDate = 0x36B, kSex = 0x376;
constexpr int kFov = 0x414, kKv = 0x430, kExposure = 0x438, kExpTime = 0x43C, kThickness = 0x440;
constexpr int kScoutRes = 0x458, kTubeCurrent = 0x4AC;
constexpr int kXDir = 0x500, kYDir = 0x504, kZDir = 0x508, kDiameter = 0x530, kZoom = 0x534;
constexpr int kTablePos = 0x608, kTableStart = 0x610, kNumber = 0x618, kImageDate = 0x61C, kImageTime = 0x628;
constexpr int kTableStop = 0x654, kImageComment = 0x680;
// Text fields of the block at 0xC00, read as fixed-width characters.
constexpr int kModel = 0xC00, kHospital = 0xC1E, kPatientName = 0xC60, kPatientId = 0xC78;
// The centre fields are parsed as decimal text, 10 characters wide, by Field_Int.
constexpr int kTilt = 0xCC3, kCentreH = 0xCDB, kCentreV = 0xCE5;
constexpr int kLeftSide = 0xCFD, kTopSide = 0xD07, kStudyComment = 0xD11;

// Byte-order mode 0 throughout; `at` is an offset from the header's start.
int32_t Int(const uint8_t* h, int at) { return Swab_Get_Int(0, h + at); }
float Vax(const uint8_t* h, int at) { return Swab_Get_Float_VAX(0, h + at); }

// The side of the patient a text names, as the direction of the axis that
// starts at that side.
uint8_t Axis_From_Side(const uint8_t* text) {
  // Only the first three characters are compared. A side names where the axis starts, so the axis
  // runs to the opposite side: "RIG" gives AXIS_LEFT.
  static constexpr struct {
    const char* side;
    uint8_t axis;
  } kSides[] = {{"RIG", AXIS_LEFT}, {"LEF", AXIS_RIGHT}, {"HEA", AXIS_FEET},
                {"FEE", AXIS_HEAD}, {"ANT", AXIS_POSTERIOR}, {"POS", AXIS_ANTERIOR}};
  for (const auto& s : kSides)
    if (memcmp(text, s.side, 3) == 0) return s.axis;
  // A text that names no side gives 0, and the caller keeps its axis.
  return 0;
}

// The dump of the blocks at 0x200, 0x400 and 0x600, in offset order.
constexpr Dump_Field kBlockDump[] = {
    {0x200, AS_BANNER, "------- SOMATOM PLUS Block at 0x0200 ---------", "", 0},
    {0x200, AS_INT, nullptr, "", 0},
    {kVersion, AS_TEXT, "Version:", "", 4},
    {kDate, AS_TEXT, "Date:", "", 12},
    {kTime, AS_TEXT, "Time:", "", 16},
    {0x240, AS_TEXT, nullptr, "", 12},
    {0x250, AS_INT, nullptr, "", 0}, {0x254, AS_INT, nullptr, "", 0}, {0x264, AS_INT, nullptr, "", 0},
    {0x268, AS_INT, nullptr, "", 0}, {0x26C, AS_INT, nullptr, "", 0},
    {kPixScale, AS_VAX, "? pix scale fact:", "", 0},
    {0x274, AS_VAX, nullptr, "", 0}, {0x278, AS_VAX, nullptr, "", 0}, {0x27C, AS_INT, nullptr, "", 0},
    {kStudyDate, AS_TEXT, "Study Date:", "", 12},
    {kStudyTime, AS_TEXT, "Study Time:", "", 8},
    {kBirthDate, AS_TEXT, "Patient Birth:", "", 11},
    {kSex, AS_TEXT, "Patient Sex:", "", 1},
    {0x400, AS_BANNER, "-------  Block at 0x0400 ---------", "", 0},
    {0x400, AS_INT_HEX, nullptr, "", 0}, {0x410, AS_INT_HEX, nullptr, "", 0},
    {kFov, AS_INT, "FOV: (int): (0x414)", "", 0},
    {0x418, AS_TEXT, "text:", "", 20},
    {0x42C, AS_INT_HEX, nullptr, "", 0},
    {kKv, AS_INT, "Tube Voltage:", " kV", 0},
    {0x434, AS_INT_HEX, nullptr, "", 0},
    {kExposure, AS_INT, "Exposure:", " mAs", 0},
    {kExpTime, AS_VAX, "Exp Time:", " sec", 0},
    {kThickness, AS_INT, "Thickness (int):", "", 0},
    {0x444, AS_INT_HEX, nullptr, "", 0}, {0x448, AS_INT_HEX, nullptr, "", 0}, {0x44C, AS_INT_HEX, nullptr, "", 0},
    {0x450, AS_INT_HEX, nullptr, "", 0}, {0x454, AS_INT_HEX, nullptr, "", 0},
    {kScoutRes, AS_INT, "pilot res ? (int): (0x458)", "", 0},
    {0x45C, AS_INT_HEX, nullptr, "", 0}, {0x460, AS_INT_HEX, nullptr, "", 0}, {0x464, AS_INT_HEX, nullptr, "", 0},
    {0x468, AS_INT_HEX, nullptr, "", 0}, {0x46C, AS_INT_HEX, nullptr, "", 0}, {0x470, AS_INT_HEX, nullptr, "", 0},
    {0x474, AS_VAX, nullptr, "", 0},
    {0x478, AS_INT_HEX, nullptr, "", 0}, {0x47C, AS_INT_HEX, nullptr, "", 0}, {0x480, AS_INT_HEX, nullptr, "", 0},
    {0x484, AS_VAX, nullptr, "", 0},
    {0x488, AS_INT_HEX, nullptr, "", 0}, {0x48C, AS_INT_HEX, nullptr, "", 0}, {0x490, AS_INT_HEX, nullptr, "", 0},
    {0x494, AS_INT_HEX, nullptr, "", 0}, {0x498, AS_INT_HEX, nullptr, "", 0}, {0x49C, AS_INT_HEX, nullptr, "", 0},
    {0x4A0, AS_VAX, nullptr, "", 0}, {0x4A4, AS_INT, nullptr, "", 0}, {0x4A8, AS_INT, nullptr, "", 0},
    {kTubeCurrent, AS_INT, "Tube Current:", " mA", 0},
    {0x4B0, AS_INT_HEX, nullptr, "", 0}, {0x4B4, AS_INT_HEX, nullptr, "", 0}, {0x4B8, AS_INT_HEX, nullptr, "", 0},
    {0x4BC, AS_INT_HEX, nullptr, "", 0},
    {kXDir, AS_INT, "x dir? (int): (0x500)", "", 0},
    {kYDir, AS_INT, "y dir? (int): (0x504)", "", 0},
    {kZDir, AS_INT, "z dir? (int): (0x508)", "", 0},
    {0x50C, AS_INT, nullptr, "", 0}, {0x510, AS_INT_HEX, nullptr, "", 0},
    {0x514, AS_SHORT_HEX, nullptr, "", 0}, {0x516, AS_SHORT_HEX, nullptr, "", 0}, {0x518, AS_SHORT_HEX, nullptr, "", 0},
    {0x518, AS_VAX, nullptr, "", 0}, {0x51A, AS_SHORT_HEX, nullptr, "", 0},
    {0x51C, AS_INT_HEX, nullptr, "", 0}, {0x520, AS_INT_HEX, nullptr, "", 0}, {0x524, AS_INT_HEX, nullptr, "", 0},
    {0x528, AS_VAX, nullptr, "", 0}, {0x52C, AS_VAX, nullptr, "", 0},
    {kDiameter, AS_INT, "Image diam.:", " mm", 0},
    {kZoom, AS_VAX, "Zoom:", "", 0},
    {0x538, AS_VAX, nullptr, "", 0}, {0x53C, AS_VAX, nullptr, "", 0},
    {0x540, AS_INT, nullptr, "", 0}, {0x544, AS_INT, nullptr, "", 0}, {0x548, AS_INT, nullptr, "", 0},
    {0x54C, AS_INT, nullptr, "", 0}, {0x550, AS_INT, nullptr, "", 0}, {0x554, AS_INT, nullptr, "", 0},
    {0x558, AS_VAX, nullptr, "", 0}, {0x55C, AS_VAX, nullptr, "", 0}, {0x560, AS_INT, nullptr, "", 0},
    {0x564, AS_HEX, nullptr, "", 0}, {0x568, AS_VAX, nullptr, "", 0},
    {0x56C, AS_INT, nullptr, "", 0}, {0x570, AS_INT, nullptr, "", 0}, {0x574, AS_INT, nullptr, "", 0},
    {0x578, AS_INT, nullptr, "", 0}, {0x57C, AS_VAX, nullptr, "", 0}, {0x58C, AS_VAX, nullptr, "", 0},
    {0x590, AS_VAX, nullptr, "", 0},
    {0x600, AS_BANNER, "-------  Block at 0x0600 ---------", "", 0},
    {0x600, AS_INT_HEX, nullptr, "", 0}, {0x604, AS_INT_HEX, nullptr, "", 0},
    {kTablePos, AS_INT, "table pos (int):", "", 0},
    {0x60C, AS_INT_HEX, nullptr, "", 0},
    {kTableStart, AS_INT, "table start (int):", "", 0},
    {0x614, AS_INT_HEX, nullptr, "", 0},
    {kNumber, AS_NUMBER, nullptr, "", 0},
    {kImageDate, AS_TEXT, "Image Date:", "", 12},
    {kImageTime, AS_TEXT, "Image Time:", "", 12},
    {kTableStop, AS_INT, "table stop (int):", "", 0},
    {kImageComment, AS_TEXT, "Image Comment:", "", 40},
};

// `series` only chooses the label of the number field (AS_NUMBER); every other line is the same
// for both kinds.
void Dump_Header(HWND owner, const uint8_t* h, bool series) {
  Dump_Banner(owner, "------ SIEMENS SOMATOM PLUS Raw ------");
  Dump_Fields(owner, h, 0, kBlockDump, series ? "Series Number:" : "Image Number:");
  Dump_Banner(owner, "------- SOMATOM PLUS Text Block at 0x0C00 ---------");
  static constexpr struct {
    const char* label;
    int at, width;
  } kTexts[] = {{"Model:", kModel, 24},           {"Version:", 0xC19, 5},         {"Hospital:", kHospital, 30},
                {"Time:", 0xC3C, 12},             {"Scan Num:", 0xC48, 12},       {"Table Pos:", 0xC54, 12},
                {"Patient Name:", kPatientName, 24}, {"Patient ID:", kPatientId, 12}, {"Date:", 0xC85, 10},
                {"TI=Exp Time", 0xC91, 12},       {"mAs=Dose", 0xC9D, 12},        {"kV=Tube voltage", 0xCA9, 12},
                {"SL=Slice Thickness", 0xCB5, 12}, {"GT=Gantry Tilt", 0xCC1, 12},  {"ZO=Zoom", 0xCCD, 12},
                {"CE=", 0xCD9, 12},               {"", kCentreV, 10},             {"mA=Tube Current", 0xCF1, 12},
                {"left side", kLeftSide, 10},     {"top side", kTopSide, 10},     {"Study Comment", kStudyComment, 10}};
  // Each text is dumped raw, up to its width or a NUL byte.
  for (const auto& t : kTexts) Dump(owner, t.label, "%s", Field_Raw(h + t.at, static_cast<size_t>(t.width)).c_str());
}

// Like its twin in the other readers, but reads from `h`, the header's start.
#define FILL(field, at, width) \
  Fill(owner, &(field), Field_Text(h + (at), (width)), #field, __LINE__, kSource)

// Patient entry and position from the scan type just set.
void Set_Patient_Position(Image_Header* ima, int16_t y_sign, int16_t z_sign) {
  // Both tables are indexed by axis_x_dir - 1, so only x directions 1 to 4 set a position.
  static constexpr uint8_t kAxialCoronal[] = {2, 1, 3, 4};
  static constexpr uint8_t kSagittal[] = {4, 3, 2, 1};
  const uint8_t* position = nullptr;
  // Needs scan_type already set. Axial scans take the entry from z_sign, coronal and sagittal
  // scans from y_sign; a positive sign gives 0x10, and zero or negative gives 0x20.
  if (ima->scan_type & SCAN_AXIAL) {
    ima->g3.patient_entry = z_sign > 0 ? 0x10 : 0x20;
    position = kAxialCoronal;
  } else if (ima->scan_type & SCAN_CORONAL) {
    ima->g3.patient_entry = y_sign > 0 ? 0x10 : 0x20;
    position = kAxialCoronal;
  } else if (ima->scan_type & SCAN_SAGITTAL) {
    ima->g3.patient_entry = y_sign > 0 ? 0x10 : 0x20;
    position = kSagittal;
  }
  const uint8_t x_dir = ima->g1.axis_x_dir;
  // For example, an axial scan with x direction 1 gets position 2; with no matching scan type the
  // position is left unchanged.
  if (position && x_dir >= 1 && x_dir <= 4) ima->g3.patient_position = position[x_dir - 1];
}

}  // namespace

int Siemens_SomatomPlus_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  const std::string model = Field_Raw(h + kModel, 24);
  // The number field is a series number when the model contains "SOMATOM PLUS S", else an image
  // number.
  const bool series = model.find("SOMATOM PLUS S") != std::string::npos;
  Dump_Header(owner, h, series);

  Image_Group_1& g1 = ima->g1;
  Image_Group_4& g4 = ima->g4;
  // The dates are dd-mmm-yyyy texts and the times hh:mm:ss.ff.
  Vald_Date_Set_Str(&ima->g3.birth_date, Field_Raw(h + kBirthDate, 11).c_str(), "dd-mmm-yyyy");
  Vald_Date_Set_Str(&g1.study_date, Field_Raw(h + kStudyDate, 12).c_str(), "dd-mmm-yyyy");
  Vald_Time_Set_Str(&g1.study_time, Field_Raw(h + kStudyTime, 11).c_str(), "hh:mm:ss.ff");

  ima->g3.patient_sex = static_cast<char>(h[kSex]);
  // These are integer fields stored as floats.
  g4.kvp = static_cast<float>(Int(h, kKv));
  g4.tube_current = static_cast<float>(Int(h, kTubeCurrent));
  g4.exposure = static_cast<float>(Int(h, kExposure));
  g4.scan_time = Vax(h, kExpTime);
  g4.table_position = static_cast<float>(Int(h, kTablePos));
  g1.size.z = static_cast<float>(Int(h, kThickness));

  const float zoom = Vax(h, kZoom);
  const float pix_scale = Vax(h, kPixScale);
  // Only the low 16 bits of the 32-bit direction words are kept as signs.
  const int16_t y_sign = static_cast<int16_t>(Int(h, kYDir));
  const int16_t z_sign = static_cast<int16_t>(Int(h, kZDir));
  const int16_t centre_h = static_cast<int16_t>(Field_Int(h + kCentreH, 10));
  const int16_t centre_v = static_cast<int16_t>(Field_Int(h + kCentreV, 10));
  const int16_t scout_res = static_cast<int16_t>(Int(h, kScoutRes));

  const int32_t number = Int(h, kNumber);
  // The series number is replaced only while it is 0 or 1, the image number only while it is 0.
  if (series) {
    if (g1.series_num <= 1) g1.series_num = static_cast<uint32_t>(number);
  } else if (g1.image_num == 0) {
    g1.image_num = static_cast<uint32_t>(number);
  }
  Vald_Date_Set_Str(&g1.image_date, Field_Raw(h + kImageDate, 12).c_str(), "dd-mmm-yyyy");
  Vald_Time_Set_Str(&g1.image_time, Field_Raw(h + kImageTime, 12).c_str(), "hh:mm:ss.ff");

  // The fills run in order, and the first failure returns 0 with the later fields left unfilled.
  if (!FILL(ima->g1.image_comment, kImageComment, 40) || !FILL(ima->g4.model, kModel, 24) ||
      !FILL(ima->g3.hospital_name, kHospital, 30))
    return 0;
  Make_Vald_Name_From_Fmt(&ima->g3.patient_name, "%24.24s", Field_Raw(h + kPatientName, 24).c_str(), 0);
  if (!FILL(ima->g3.patient_ID, kPatientId, 12)) return 0;
  // Only the integer part of the tilt text is kept.
  g4.gantry_tilt = static_cast<float>(Field_Int(h + kTilt, 10));
  if (!FILL(ima->g1.study_comment, kStudyComment, 10)) return 0;

  // An unrecognised label keeps the axis already set.
  if (const uint8_t a = Axis_From_Side(h + kLeftSide)) g1.axis_x_dir = a;
  if (const uint8_t a = Axis_From_Side(h + kTopSide)) g1.axis_y_dir = a;

  const uint8_t ax = g1.axis_x_dir, ay = g1.axis_y_dir;
  // Without both axes the scan is taken as axial, with no diameter, spacing or origin derived.
  if (ax && ay) {
    ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
    // An axis running head to feet means a scout; otherwise the image is an axial slice.
    const bool scout = ax == AXIS_FEET || ax == AXIS_HEAD || ay == AXIS_FEET || ay == AXIS_HEAD;
    const float diameter = static_cast<float>(Int(h, kDiameter));
    if (!scout) {
      ima->scan_type = SCAN_AXIAL;
      ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
      // Axial diameters are scaled by the pixel scale factor; scout diameters are taken as they
      // stand.
      g4.scan_diameter = diameter * pix_scale;
    } else {
      g4.scan_diameter = diameter;
      const bool sagittal = ax == AXIS_ANTERIOR || ax == AXIS_POSTERIOR || ay == AXIS_ANTERIOR || ay == AXIS_POSTERIOR;
      ima->scan_type = SCAN_SCOUT | (sagittal ? SCAN_SAGITTAL : SCAN_CORONAL);
      // Clears flag bits 0xF0, which removes the centred-vertical origin set by
      // Siemens_SomatomPlus_Read_Header, before setting the scout's bottom origin.
      ima->flags = (ima->flags & ~0xF0u) | SLICE_ORG_CENTER_HORIZ | SLICE_ORG_BOT;
    }
    // For example, a diameter of 500 with zoom 2 gives 250, and with x = 512 the spacing is 250 /
    // 512 ≈ 0.488.
    g4.recon_diameter = g4.scan_diameter / zoom;
    g1.spacing.x = g1.spacing.y = g4.recon_diameter / static_cast<float>(ima->x);
    // Axial table positions take the sign of the z direction; the scout uses the y direction
    // instead, below.
    if (!scout) g4.table_position *= static_cast<float>(z_sign);
    Vect row = g1.orient_h, col = g1.orient_v, normal = g1.orient_n;
    // Copies of the three orientation vectors are passed; the shifts below use these copies.
    Image_Orientation(owner, ima, row, col, normal);
    auto add = [&](const Vect& v, float k) {
      g1.org.x += v.x * k;
      g1.org.y += v.y * k;
      g1.org.z += v.z * k;
      g1.org.t += v.t * k;
    };
    // Axial origin: z is the table position, then shifted along the row by the horizontal centre
    // and along the column by the vertical centre.
    if (!scout) {
      g1.org.z = g4.table_position;
      add(row, centre_h);
      add(col, centre_v);
    } else {
      // Scout origin: z is the y-signed table position. When scout_res equals half the rows, the
      // origin moves a quarter of the image height along the column: y = 512 with spacing 0.5
      // gives 64.
      g1.org.z = static_cast<float>(y_sign) * g4.table_position;
      if (scout_res == ima->y / 2) add(col, static_cast<float>(ima->y) * g1.spacing.y * 0.25f);
    }
  } else {
    ima->scan_type = SCAN_AXIAL;
  }
  // Runs after the scan type is settled, because the position tables depend on it.
  Set_Patient_Position(ima, y_sign, z_sign);

  // Sets the 12-bit unsigned CT layout with an intercept of -1024, overriding the pixel defaults
  // set earlier.
  Set_CT_Pixels(ima->g2);
  return 1;
}

#undef FILL

int Siemens_SomatomPlus_Decode_Value(HWND owner, const uint8_t* value, size_t length, Image_Header* ima) {
  // A value shorter than the bytes the decoder reads is only traced; a null value is also refused.
  if (!value || length < static_cast<size_t>(SOMATOM_PLUS_HEADER_USED)) {
    Error_Fct(owner, KIND_TRACE1, "SOMATOM PLUS raw header of %zu bytes: not decoded", length);
    return 0;
  }
  // The decoder reads below SOMATOM_PLUS_HEADER_USED only; a value that
  // holds those bytes is decoded where it stands.
  Siemens_SomatomPlus_Read_Header_2(owner, value, ima);
  // 1 even when a fill inside the decoder failed, since its result is not checked.
  return 1;
}

int Siemens_SomatomPlus_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_SomatomPlus_Read_Header()");
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  if (!Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  // Axial centre origin by default; the scout case clears it.
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->modality = MODALITY_CT;

  std::vector<uint8_t> header(SOMATOM_PLUS_HEADER_BYTES);
  if (!Read_Header_Block(owner, ima, kSource, header.data(), SOMATOM_PLUS_HEADER_BYTES, __LINE__)) return 0;
  // 512 × 512 pixels of 16 bits take exactly 0x80000 bytes and 256 × 256 take 0x20000. Smaller
  // files leave x and y as they are.
  const uint32_t size = static_cast<uint32_t>(ima->file_size);
  if (size >= 0x80000)
    ima->x = ima->y = 512;
  else if (size >= 0x20000)
    ima->x = ima->y = 256;
  return Siemens_SomatomPlus_Read_Header_2(owner, header.data(), ima) ? 1 : 0;
}
