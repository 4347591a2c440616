// Shimadzu SCT-5000 CT files. Header texts end with a zero byte inside their
// fields; header numbers are big-endian 16-bit. The pixels are a stream of
// big-endian words in which 0x8080 marks the ends of rows; the first row is
// the bottom one.
#include "convert/readers/rowcoded/shimadzu_sct.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/rowcoded/rowcoded_fields.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

using rowcoded::Dump_Value;
using rowcoded::Field;

namespace {

constexpr const char* kSource = "local_Shimadzu_SCT";
// Every pixel is set to this value before decoding, and the value is also stored as pix_fill.
// Columns that no row code reaches keep it.
constexpr int16_t kFill = -2000;
// A whole word with this value ends a row. Inside a row, a byte of 0x80 in a difference word ends
// the current run instead.
constexpr uint16_t kRowMark = 0x8080;

// Text fields: offset and width.
struct Text_Field {
  int at;
  int width;
  const char* label;
};
// Dumped in this order. Each field is cut at its first zero byte.
constexpr Text_Field kTexts[] = {
    {0, 26, "Patient name:"},    {26, 26, "Patient ID:"},     {52, 8, "Sex/age:"},        {60, 6, "Scan date 1:"},
    {66, 6, "Scan date 2:"},     {72, 6, "Scan date 3:"},     {78, 18, "Hospital:"},      {96, 10, "File number:"},
    {106, 10, "Tube voltage:"},  {116, 10, "Tube current:"},  {126, 10, "Scan speed:"},   {136, 10, "Tube rating:"},
    {146, 10, "Slice thickness:"}, {156, 6, "Image number:"}, {162, 6, "Scan time 1:"},   {168, 6, "Scan time 2:"},
    {174, 6, "Scan time 3:"},    {180, 8, "Slice number:"},   {188, 8, "Tilt angle:"},    {196, 10, "Table position:"},
    {206, 20, "Contrast:"},      {226, 36, "Recon area:"},    {262, 4, "Image direction 1:"}, {266, 8, "P-filter:"},
    {274, 6, "Image direction 2:"},
};
// Offsets of the text fields that Shimadzu_Read_Header_2 decodes into the record.
enum : int {
  kPatientName = 0, kPatientID = 26, kSexAge = 52, kHospital = 78, kTubeRating = 136, kDirection1 = 262,
  kDirection2 = 274,
};

// Number fields.
enum : int {
  // Offsets of big-endian 16-bit numbers, all read through Short.
  kPosture1 = 280, kPosture2 = 282, kMonth = 284, kDay = 286, kYear = 288, kHour = 290, kMinute = 292,
  kSecond = 294, kAreaSize = 298, kThickness = 300, kScanSpeed = 302, kTablePos = 304, kVoltage = 306,
  kCurrent = 308, kTilt = 310, kScanDir = 312, kCrPosture = 314, kContrast = 318, kContrastMin = 320,
  kContrastSec = 322, kReconArea = 324, kSliceNum = 326, kSegment = 328, kKernel = 330, kReconX = 332,
  kReconY = 334, kOrgX = 338, kOrgY = 340, kMatrix = 342, kPointFilter = 344, kMedian = 346, kFileNum = 350,
  kImageNum = 354, kImageType = 356, kMagX = 358, kMagY = 360, kMagRate = 362, kWindowSaved = 364,
  kWindowLevel = 366, kWindowWidth = 368,
};
struct Number_Field {
  int at;
  const char* label;
};
// Dumped in this order with "%d".
constexpr Number_Field kNumbers[] = {
    {kAreaSize, "Area size:"},      {kThickness, "Slice thickness:"}, {kScanSpeed, "Scan speed:"},
    {kTablePos, "Table position:"}, {kVoltage, "Tube voltage:"},      {kCurrent, "Tube current:"},
    {kTilt, "Tilt angle:"},         {kScanDir, "Scan direction:"},    {kCrPosture, "CR posture:"},
    {kContrast, "Contrast:"},       {kContrastMin, "Contrast min:"},  {kContrastSec, "Contrast sec:"},
    {kReconArea, "Recon area:"},    {kSliceNum, "Slice number:"},     {kSegment, "Segment number:"},
    {kKernel, "Kernel:"},           {kReconX, "Recon centre x:"},     {kReconY, "Recon centre y:"},
    {kOrgX, "Recon centre x (mm):"}, {kOrgY, "Recon centre y (mm):"}, {kMatrix, "Recon matrix:"},
    {kPointFilter, "Point filter:"}, {kMedian, "Median filter:"},     {kFileNum, "File number:"},
    {kImageNum, "Image number:"},   {kMagX, "Magnif. centre x:"},     {kMagY, "Magnif. centre y:"},
    {kMagRate, "Magnif. rate:"},    {kWindowSaved, "Window saved:"},  {kWindowLevel, "Window level:"},
    {kWindowWidth, "Window width:"},
};

// The big-endian 16-bit number at byte `at` of `h`.
int Short(const uint8_t* h, int at) { return Swab_Get_Short(1, h + at); }

// Used only for the dump. -32768 is the lowest 16-bit value and marks a file without pixels.
const char* Image_Type_Text(int type) {
  switch (type) {
    case -32768: return "no image data";
    case -2: return "CR image without cursor";
    case -1: return "CR image with cursor";
    case 0: return "CT image";
    case 1: return "oblique reference image";
    case 2: return "oblique image";
    case 3: return "reformated reference image";
    case 4: return "reformated image";
    case 5: return "3D image";
    case 6: return "other image";
    default: return "UNKNOWN image type";
  }
}

const char* Posture_1_Text(int v) { return v == 1 ? "head first" : v == 2 ? "feet first" : "?"; }
const char* Posture_2_Text(int v) {
  // Codes 1 to 4 index this table at v - 1; any other code shows "?".
  static const char* const kWords[] = {"supine", "prone", "right lateral", "left lateral"};
  return v >= 1 && v <= 4 ? kWords[v - 1] : "?";
}

void Dump_Header(HWND owner, const uint8_t* h) {
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ Shimadzu header ------ ------" MK_NORMAL);
  for (const Text_Field& t : kTexts) Dump_Value(owner, t.label, "%s", Field(h + t.at, static_cast<size_t>(t.width)).c_str());
  Dump_Value(owner, "Scan date:", "%02d/%02d/%d", Short(h, kMonth), Short(h, kDay), Short(h, kYear));
  Dump_Value(owner, "Scan time:", "%d:%d:%d", Short(h, kHour), Short(h, kMinute), Short(h, kSecond));
  Dump_Value(owner, "Patient posture 1:", "%s", Posture_1_Text(Short(h, kPosture1)));
  Dump_Value(owner, "Patient posture 2:", "%s", Posture_2_Text(Short(h, kPosture2)));
  Dump_Value(owner, "image_type:", "%s", Image_Type_Text(Short(h, kImageType)));
  for (const Number_Field& n : kNumbers) Dump_Value(owner, n.label, "%d", Short(h, n.at));
}

// Only warns and shows the raw value; the caller carries on decoding.
void Bad_Code(HWND owner, const char* what, int value) {
  Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Bad \"%s\": (val=%d)", what, value);
}

// The direction of an image-direction letter: {direction 1, direction 2}.
bool Direction_Of(char letter, uint8_t* first, uint8_t* second) {
  // `first` gets the letter's own axis and `second` the opposite one. Any other letter returns
  // false and leaves both outputs unchanged.
  switch (letter) {
    case 'A': *first = AXIS_ANTERIOR, *second = AXIS_POSTERIOR; return true;
    case 'P': *first = AXIS_POSTERIOR, *second = AXIS_ANTERIOR; return true;
    case 'H': *first = AXIS_HEAD, *second = AXIS_FEET; return true;
    case 'F': *first = AXIS_FEET, *second = AXIS_HEAD; return true;
    case 'L': *first = AXIS_LEFT, *second = AXIS_RIGHT; return true;
    case 'R': *first = AXIS_RIGHT, *second = AXIS_LEFT; return true;
    default: return false;
  }
}

// Sex and age: "M/45" or "45/M".
void Sex_And_Age(const std::string& text, Image_Header* ima) {
  // For example, "M/45" gives sex 'M' and age 45, while "45/M" gives age 45 and sex 'M'. "45/"
  // alone gives sex '\0'. Text matching neither form leaves both fields unchanged.
  if (text.size() > 1 && text[1] == '/') {
    ima->g3.patient_sex = text[0];
    ima->g3.age_years = static_cast<uint16_t>(atoi(text.c_str() + 2));
  } else if (text.size() > 2 && text[2] == '/') {
    ima->g3.patient_sex = text.size() > 3 ? text[3] : '\0';
    ima->g3.age_years = static_cast<uint16_t>(atoi(text.substr(0, 2).c_str()));
  }
}

// The header's settings by image type; false for a type outside the table.
bool Image_Type(Image_Header* ima, int type, int cr_posture) {
  // Set before the switch, so it applies to every type, including one outside the table. Type -1
  // gives 1536 and all others give 512.
  ima->ima_offset = type == -1 ? 1536 : 512;
  switch (type) {
    // No image data: z becomes 0.
    case -32768: ima->scan_type = 0; ima->z = 0; return true;
    case -2:
    case -1:
      ima->scan_type = SCAN_SCOUT;
      // A scout's CR posture adds bit 2 (posture 1) or bit 4 (posture 2). Any other posture keeps
      // plain SCAN_SCOUT.
      if (cr_posture == 1) ima->scan_type |= 2;
      else if (cr_posture == 2) ima->scan_type |= 4;
      return true;
    case 0: ima->scan_type = SCAN_AXIAL; return true;
    case 1: ima->scan_type = SCAN_SCOUT; return true;
    case 2: ima->scan_type = 8; return true;
    case 3: case 4: case 5: ima->scan_type = 32; return true;
    case 6: ima->scan_type = 0; return true;
    default: return false;
  }
}

}  // namespace

// Decodes a header already in memory. It returns 0 only when a text fill fails; bad codes only
// raise warnings.
int Shimadzu_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Shimadzu_Read_Header_2()");
  if (Dump_Kind) Dump_Header(owner, h);
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  Image_Group_3& g3 = ima->g3;
  Image_Group_4& g4 = ima->g4;
  if (!Record_Text_Fill(owner, &g4.manufacturer, "Shimadzu", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &g4.model, "Shimadzu SCT-5000", "ima->g4.model", __LINE__, kSource))
    return 0;

  // The pixels are row-coded, and Shimadzu_Read_Image decodes them rather than reading them plain.
  g2.compression = 1;
  ima->modality = MODALITY_CT;
  // The image is square: both sides take the reconstruction matrix size.
  ima->x = ima->y = static_cast<uint16_t>(Short(h, kMatrix));
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  g2.pix_store = 16;
  g2.pix_size = 16;
  g2.pix_sign = 1;
  g2.pix_swap = 0;
  g2.pix_high_bit = 15;
  // This matches the value Shimadzu_Read_Image writes into every pixel before decoding.
  g2.pix_fill = kFill;

  // The raw field, cut at its zero byte but not trimmed, unlike the ID and hospital.
  Make_Vald_Name_From_Str(&g3.patient_name, Field(h + kPatientName, 26).c_str(), 0);
  if (!Record_Text_Fill(owner, &g3.patient_ID, rowcoded::Field_Trimmed(h + kPatientID, 26).c_str(),
                        "ima->g3.patient_ID", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &g3.hospital_name, rowcoded::Field_Trimmed(h + kHospital, 18).c_str(),
                        "ima->g3.hospital_name", __LINE__, kSource))
    return 0;
  Sex_And_Age(Field(h + kSexAge, 8), ima);

  Vald_Date_Set(&g1.image_date, Short(h, kYear), Short(h, kMonth), Short(h, kDay));
  Vald_Time_Set(&g1.image_time, Short(h, kHour), Short(h, kMinute), Short(h, kSecond));
  g1.study_num = static_cast<uint32_t>(Short(h, kFileNum));
  g1.image_num = static_cast<uint32_t>(Short(h, kImageNum));
  // The reconstruction area gives the field size in both directions; the slice thickness gives
  // size.z.
  g1.dim.x = g1.dim.y = static_cast<float>(Short(h, kReconArea));
  g1.size.z = static_cast<float>(Short(h, kThickness));
  g4.table_position = static_cast<float>(Short(h, kTablePos));

  const int posture1 = Short(h, kPosture1), posture2 = Short(h, kPosture2);
  // Code 1 (head first) gives 0x10 and code 2 (feet first) gives 0x20. Other codes leave
  // patient_entry unchanged.
  if (posture1 == 1 || posture1 == 2) g3.patient_entry = posture1 == 1 ? 0x10 : 0x20;
  else Bad_Code(owner, "patient posture 1", posture1);
  // Posture codes 1 to 4 (supine, prone, right lateral, left lateral) map to 1, 2, 4 and 3.
  static constexpr uint8_t kPositions[] = {1, 2, 4, 3};
  if (posture2 >= 1 && posture2 <= 4) g3.patient_position = kPositions[posture2 - 1];
  else Bad_Code(owner, "patient posture 2", posture2);

  uint8_t first = 0, second = 0;
  // The x direction is the first-direction letter's own axis. The y direction is the opposite of
  // the second-direction letter, so 'A' there gives AXIS_POSTERIOR. An unknown letter keeps the
  // earlier value.
  if (Direction_Of(static_cast<char>(h[kDirection1]), &first, &second)) g1.axis_x_dir = first;
  if (Direction_Of(static_cast<char>(h[kDirection2]), &first, &second)) g1.axis_y_dir = second;

  g1.org.x = static_cast<float>(Short(h, kOrgX));
  g1.org.y = static_cast<float>(Short(h, kOrgY));
  // The slice origin's z is the table position.
  g1.org.z = g4.table_position;
  g4.gantry_tilt = static_cast<float>(Short(h, kTilt));

  if (Short(h, kContrast) != 0) {
    // Each part is taken on its own, with no borrow.
    g4.contrast_flag = 1;
    // For example, a scan at 10:05:20 with 7 minutes and 30 seconds of contrast passes minutes -2
    // and seconds -10 as they stand.
    Vald_Time_Set(&g4.contrast_start, Short(h, kHour), Short(h, kMinute) - Short(h, kContrastMin),
                  Short(h, kSecond) - Short(h, kContrastSec));
  }

  // Speed codes 1 to 5 index this table. Code 0 leaves scan_time unset without a warning.
  static constexpr float kSpeeds[] = {1.4f, 2.0f, 3.0f, 4.0f, 6.0f};
  const int speed = Short(h, kScanSpeed);
  if (speed >= 1 && speed <= 5) g4.scan_time = kSpeeds[speed - 1];
  else if (speed != 0) Bad_Code(owner, "scan speed", speed);

  g4.kvp = static_cast<float>(Short(h, kVoltage));
  g4.tube_current = static_cast<float>(Short(h, kCurrent));

  std::string rating = Field(h + kTubeRating, 8);
  // The text before the first 'm', so "250mAs" gives 250. Without an 'm' the whole field is kept.
  rating = rating.substr(0, rating.find('m'));
  g4.exposure = static_cast<float>(atof(rating.c_str()));

  const int type = Short(h, kImageType);
  // An unknown type only warns, but Image_Type has still set ima_offset by then.
  if (!Image_Type(ima, type, Short(h, kCrPosture))) Bad_Code(owner, "type of image", type);

  // The window is taken only when the saved flag is nonzero.
  if (Short(h, kWindowSaved) != 0) {
    g2.window_center = Short(h, kWindowLevel);
    g2.window_width = Short(h, kWindowWidth);
  }
  return 1;
}

int Shimadzu_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Shimadzu_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->z = ima->t = 1;
  uint8_t header[kShimadzu_Header_Size];
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Read(header, sizeof header, __LINE__)) return 0;
  // Image_Type, called from Shimadzu_Read_Header_2, later replaces this with 512 or 1536.
  ima->ima_offset = kShimadzu_Header_Size;
  in.Close();
  return Shimadzu_Read_Header_2(owner, header, ima) ? 1 : 0;
}

// Decodes one row's words into row_pixels and returns 0 on a bad column. w[0] is the start column,
// and 0xFFFF there means an empty row. Each run then starts with an absolute value, followed by
// words holding two signed byte differences. For example, {3, 100, 0x02FF} stores 100, 102 and 101
// at columns 3, 4 and 5.
int SCT_Uncompress(HWND owner, int16_t* row_pixels, const uint16_t* w, int n, int row, int columns) {
  if (n < 1 || w[0] == 0xFFFF) return 1;
  int c = static_cast<int16_t>(w[0]);
  // A start equal to `columns` passes this check, but any store from it then fails.
  if (c > columns) {
    Error_Fct(owner, KIND_TRACE4, "1 ERROR pos(=%d) > %d (line %d)", c, columns, row);
    return 0;
  }
  if (c < 0) {
    Error_Fct(owner, KIND_TRACE4, "1 ERROR pos(=%d) < 0 (line %d)", c, row);
    return 0;
  }
  // Stores v at the current column; false (traced with the check's number)
  // when the column lies beyond the row.
  auto store = [&](int check, uint16_t v) {
    if (c >= columns) {
      Error_Fct(owner, KIND_TRACE4, "%d ERROR pos(=%d) > %d (line %d)", check, c + 1, columns, row);
      return false;
    }
    row_pixels[c++] = static_cast<int16_t>(v);
    return true;
  };
  int i = 1;
  // Each pass starts a new run with an absolute value.
  while (i < n) {
    uint16_t v = w[i++];
    if (!store(2, v)) return 0;
    while (i < n) {
      const uint16_t word = w[i++];
      const uint8_t high = static_cast<uint8_t>(word >> 8), low = static_cast<uint8_t>(word);
      // A high byte of 0x80 ends the run before applying any difference; the next word is a fresh
      // absolute value.
      if (high == 0x80) break;
      // The byte is taken as signed, and the sum wraps within 16 bits.
      v = static_cast<uint16_t>(v + static_cast<int8_t>(high));
      if (!store(3, v)) return 0;
      if (low == 0x80) break;
      v = static_cast<uint16_t>(v + static_cast<int8_t>(low));
      if (!store(4, v)) return 0;
    }
  }
  return 1;
}

// Decodes the whole image into newly allocated pixels. Words are collected until a row mark, then
// decoded into the next row up, starting from the bottom row. The loop stops at an empty row after
// the first one or at an over-long row. On success the pixels pass to ima->data; on failure they
// are freed and 0 is returned.
int Shimadzu_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Shimadzu_Read_Image()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  const int columns = ima->x, rows = ima->y;
  const int64_t pixels = static_cast<int64_t>(columns) * rows;
  // At least one pixel is allocated, so a zero size still yields a valid pointer.
  auto* data = static_cast<int16_t*>(malloc(static_cast<size_t>(pixels > 0 ? pixels : 1) * 2));
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->data", pixels, 2);
    return 0;
  }
  for (int64_t k = 0; k < pixels; ++k) data[k] = kFill;
  // A failed read leaves no half image behind.
  auto fail = [&]() {
    free(data);
    return 0;
  };
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__)) return fail();
  // At most two words per column are buffered for a row.
  const int room = 2 * columns;
  std::vector<uint16_t> raw_line(static_cast<size_t>(room > 0 ? room : 1));
  // Rows come from the bottom up.
  int r = rows - 1, n = 0;
  bool first = true;
  for (;;) {
    uint16_t word = 0;
    // Reads one big-endian word at a time.
    if (!in.Read_U16(1, &word, __LINE__)) return fail();
    if (word != kRowMark) {
      raw_line[static_cast<size_t>(n++)] = word;
      // An over-long row stops reading. Its words are dropped undecoded, and the rows already
      // decoded are kept as a success.
      if (n >= room) {
        Error_Fct(owner, KIND_TRACE3, "--> WARNING (line %d) too long !", r);
        break;
      }
      continue;
    }
    if (n > 0) {
      // Data for a row above the top row is an error, not a silent drop.
      if (r < 0) {
        Error_Fct(owner, KIND_TRACE3, "--> ERROR more rows than the image holds (%d)", rows);
        return fail();
      }
      // Row r starts r * columns pixels into the buffer.
      if (!SCT_Uncompress(owner, data + static_cast<int64_t>(r) * columns, raw_line.data(), n, r, columns)) {
        Error_Fct(owner, KIND_TRACE3, "--> ERROR in SCT_Uncompress() (line %d)", r);
        return fail();
      }
      n = 0;
      --r;
      first = false;
    } else if (!first) {
      Error_Fct(owner, KIND_TRACE3, "--> EOF \n");
      break;
    }
  }
  in.Close();
  // The buffer now belongs to the record and is not freed here.
  ima->data = reinterpret_cast<uint8_t*>(data);
  return 1;
}
