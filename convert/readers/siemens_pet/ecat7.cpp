// PET matrix files ("MATRIX7..."): the main header fills the first record, the
// matrix directory gives one record per matrix, and each matrix's image
// subheader gives its size, origin, spacing and pixel layout. The pixels are
// read by the generic reader at the block after the subheader.
#include "convert/readers/siemens_pet/ecat7.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Siemens_ECAT";
// kBig makes I16, I32 and F32 read every integer and float big-endian.
constexpr Swab_Mode kBig = 1;

// State of the last main header decoded.
int File_Type = 0;
// Each Siemens_ECAT_Read_Main_Header call rewrites File_Type and these counts.
// Siemens_ECAT_File_Type and Siemens_ECAT_Read_Header read them afterwards, so they describe only
// the most recently decoded main header.
int Num_Planes = 0;
int Num_Frames = 1;
int Num_Gates = 1;
int Num_Bed_Pos = 1;

// Main header offsets.
enum Main_Offset : int {
  // Byte offsets into the main header block. Each field is read with the width its use shows:
  // 2-byte shorts, 4-byte ints and floats, and fixed-width texts.
  MH_MAGIC = 0,
  MH_ORIGINAL_FILENAME = 14,
  MH_SW_VERSION = 46,
  MH_SYSTEM_TYPE = 48,
  MH_FILE_TYPE = 50,
  MH_SERIAL_NUMBER = 52,
  MH_SCAN_START_TIME = 62,
  MH_ISOTOPE_NAME = 66,
  MH_ISOTOPE_HALFLIFE = 74,
  MH_RADIOPHARMACEUTICAL = 78,
  MH_GANTRY_TILT = 110,
  MH_GANTRY_ROTATION = 114,
  MH_BED_ELEVATION = 118,
  MH_INTRINSIC_TILT = 122,
  MH_WOBBLE_SPEED = 126,
  MH_TRANSM_SOURCE_TYPE = 128,
  MH_DISTANCE_SCANNED = 130,
  MH_TRANSAXIAL_FOV = 134,
  MH_ANGULAR_COMPRESSION = 138,
  MH_COIN_SAMP_MODE = 140,
  MH_AXIAL_SAMP_MODE = 142,
  MH_CALIBRATION_FACTOR = 144,
  MH_CALIBRATION_UNITS = 148,
  MH_CALIBRATION_UNITS_LABEL = 150,
  MH_COMPRESSION_CODE = 152,
  MH_STUDY_NAME = 154,
  MH_PATIENT_ID = 166,
  MH_PATIENT_NAME = 182,
  MH_PATIENT_SEX = 214,
  MH_PATIENT_DEXTERITY = 215,
  MH_PATIENT_AGE = 216,
  MH_PATIENT_HEIGHT = 220,
  MH_PATIENT_WEIGHT = 224,
  MH_PATIENT_BIRTH_DATE = 228,
  MH_PHYSICIAN_NAME = 232,
  MH_OPERATOR_NAME = 264,
  MH_STUDY_DESCRIPTION = 296,
  MH_ACQUISITION_TYPE = 328,
  MH_PATIENT_ORIENTATION = 330,
  MH_FACILITY_NAME = 332,
  MH_NUM_PLANES = 352,
  MH_NUM_FRAMES = 354,
  MH_NUM_GATES = 356,
  MH_NUM_BED_POS = 358,
  MH_INIT_BED_POSITION = 360,
  MH_BED_POSITION = 364,
  MH_PLANE_SEPARATION = 424,
  MH_LWR_SCTR_THRES = 428,
  MH_LWR_TRUE_THRES = 430,
  MH_UPR_TRUE_THRES = 432,
  MH_USER_PROCESS_CODE = 434,
  MH_ACQUISITION_MODE = 444,
  MH_BIN_SIZE = 446,
  MH_BRANCHING_FRACTION = 450,
  MH_DOSE_START_TIME = 454,
  MH_DOSAGE = 458,
  MH_WELL_COUNTER_FACT = 462,
  MH_DATA_UNITS = 466,
};

// Image subheader offsets.
enum Sub_Offset : int {
  // Byte offsets into an image subheader block. The floats that follow some of them are reached by
  // Dump_Float_Run stepping 4 bytes.
  SH_DATA_TYPE = 0,
  SH_NUM_DIMENSIONS = 2,
  SH_X_DIMENSION = 4,
  SH_Y_DIMENSION = 6,
  SH_Z_DIMENSION = 8,
  SH_Z_OFFSET = 10,
  SH_X_OFFSET = 14,
  SH_Y_OFFSET = 18,
  SH_RECON_ZOOM = 22,
  SH_SCALE_FACTOR = 26,
  SH_IMAGE_MIN = 30,
  SH_IMAGE_MAX = 32,
  SH_X_PIXEL_SIZE = 34,
  SH_Y_PIXEL_SIZE = 38,
  SH_Z_PIXEL_SIZE = 42,
  SH_FRAME_DURATION = 46,
  SH_FRAME_START_TIME = 50,
  SH_FILTER_CODE = 54,
  SH_RESOLUTIONS = 56,
  SH_DECAY_CORR_FCTR = 80,
  SH_CORRECTIONS_APPLIED = 84,
  SH_FILTER_VALUES = 100,
  SH_FILTER_ORDER = 112,
  SH_FILTER_SCATTER_FRACTION = 114,
  SH_FILTER_SCATTER_SLOPE = 118,
  SH_ANNOTATION = 122,
  SH_DA_VALUES = 162,
  SH_RFILTER_CODE = 206,
  SH_RFILTER_ORDER = 208,
  SH_ZFILTER_CUTOFF = 210,
  SH_ZFILTER_RESOLUTION = 214,
  SH_ZFILTER_CODE = 218,
  SH_ZFILTER_ORDER = 220,
};

// Directory block: entry n's block number and the used count of entry 0.
constexpr int kDirNextBlock = 4;
// Entries are 16 bytes long. Entry 0 holds the link to the next directory block at byte 4 and the
// used count at byte 12. Entry n, counted from 1, holds its matrix's first block number at 16 * n
// + 4.
constexpr int kDirUsed = 12;

// Names indexed by the file type, transmission source and acquisition codes. Only dumps and the
// refusal message use them, through Name_Of.
const char* const kFileTypes[] = {"Unknown",  "Sinogram", "Image16",     "AttnCorr",     "Norm",
                                  "PolarMap", "Volume8",  "Volume16",    "Projection8",  "Projection16",
                                  "Image8",   "3DSino16", "3DSino8",     "3DNorm",       "3DSinoFlt"};
const char* const kSourceTypes[] = {"None", "RRing", "Ring", "Rod", "RRod"};
const char* const kAcquisitionTypes[] = {"Unknown",          "Blank",          "Transmission",
                                         "Static Emission",  "Dynamic Emission", "Gated Emission",
                                         "Trans Rectilinear", "Emission Rectilinear"};

template <size_t N>
const char* Name_Of(const char* const (&names)[N], int code) {
  // Codes outside the table, negative ones included, give "?" instead of reading past it.
  return code >= 0 && code < static_cast<int>(N) ? names[code] : "?";
}

int16_t I16(const uint8_t* b, int at) { return Swab_Get_Short(kBig, b + at); }
int32_t I32(const uint8_t* b, int at) { return Swab_Get_Int(kBig, b + at); }
float F32(const uint8_t* b, int at) { return Swab_Get_Float(kBig, b + at); }

// A fixed-width text field: at most `width` bytes, ended earlier by a NUL.
std::string Field(const uint8_t* b, int at, int width) {
  const char* p = reinterpret_cast<const char*>(b + at);
  // strnlen stops at the first NUL or at width, so a full field with no NUL yields exactly width
  // bytes.
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

// A field as the record keeps it: leading and trailing blanks removed.
std::string Trimmed(const uint8_t* b, int at, int width) {
  const std::string s = Field(b, at, width);
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // Example: "  AB  " gives "AB"; an empty field or one of blanks only gives an empty text.
  return s.substr(first, s.find_last_not_of(' ') + 1 - first);
}

// Header dump lines: the label in black, the value in blue.
#define DUMP(owner, label, fmt, ...) \
  Error_Fct(owner, Dump_Kind, MK_BLACK "%-28s: " MK_BLUE fmt, label, __VA_ARGS__)

// Each helper prints labelled fields of one kind at their own offsets: Dump_Shorts 2-byte values,
// Dump_Ints 4-byte integers and Dump_Floats 4-byte floats.
void Dump_Shorts(HWND owner, const uint8_t* b, std::initializer_list<std::pair<const char*, int>> fields) {
  for (const auto& f : fields) DUMP(owner, f.first, "%d", I16(b, f.second));
}
void Dump_Ints(HWND owner, const uint8_t* b, std::initializer_list<std::pair<const char*, int>> fields) {
  for (const auto& f : fields) DUMP(owner, f.first, "%d", I32(b, f.second));
}
void Dump_Floats(HWND owner, const uint8_t* b, std::initializer_list<std::pair<const char*, int>> fields) {
  for (const auto& f : fields) DUMP(owner, f.first, "%g", F32(b, f.second));
}
// Consecutive floats from `at` on, one label each.
void Dump_Float_Run(HWND owner, const uint8_t* b, int at, std::initializer_list<const char*> labels) {
  for (const char* label : labels) {
    DUMP(owner, label, "%g", F32(b, at));
    at += 4;
  }
}
void Dump_Text(HWND owner, const uint8_t* b, const char* label, int at, int width) {
  DUMP(owner, label, "%s", Field(b, at, width).c_str());
}
// Reads seconds as a Unix time. With a date it prints the raw value in hex and then the date and
// time under the same label; without one it prints only the time.
void Dump_Seconds(HWND owner, const char* label, int32_t seconds, bool with_date) {
  Date_Record d{};
  Time_Record t{};
  Vald_Date_Set_Unix(&d, seconds);
  Vald_Time_Set_Unix32(&t, seconds);
  const char* text = Vald_Date_Time_To_Text(with_date ? &d : nullptr, &t);
  if (with_date) DUMP(owner, label, "%08X", static_cast<uint32_t>(seconds));
  DUMP(owner, label, "%s", text ? text : "");
}

// Stores a std::string in a record text field and names the field by its own expression in
// reports; every caller tests the result and fails on false.
#define FILL(field, text) Record_Text_Fill(owner, &(field), (text).c_str(), #field, __LINE__, kSource)

// A new array of one float; false after a memory error.
bool One_Float(HWND owner, float** array, float value, const char* var) {
  *array = static_cast<float*>(malloc(sizeof(float)));
  // The new array passes to the record that receives it. On failure *array stays null and the
  // report names one element of sizeof(float) bytes.
  if (!*array) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, var, 1, static_cast<int>(sizeof(float)));
    return false;
  }
  **array = value;
  return true;
}

void Set_Orientation(Image_Header* ima, int code) {
  // Codes 0..7: feet or head first, prone, supine, decubitus right, left.
  static constexpr uint8_t kPosition[] = {2, 2, 1, 1, 4, 4, 3, 3};
  // Codes outside 0..7 leave position and entry unchanged.
  if (code < 0 || code > 7) return;
  ima->g3.patient_position = kPosition[code];
  // Odd and even codes give the two entry values.
  ima->g3.patient_entry = (code & 1) ? 0x10 : 0x20;
}

void Set_Scan_Type(Image_Header* ima, int file_type) {
  // File types outside the listed codes leave scan_type unchanged.
  switch (file_type) {
    case 2: case 6: case 7: case 10: ima->scan_type = SCAN_AXIAL; break;
    case 8: case 9: ima->scan_type = SCAN_DERIVED; break;
    case 1: case 11: case 12: case 14: ima->scan_type = 128; break;
    case 0: case 3: case 4: case 5: case 13: ima->scan_type = 0; break;
    default: break;
  }
}

// Image types are code 2 and codes 6 to 10. Refused_File_Type refuses only the other codes in
// 0..14, so a code outside that range is still read, but its subheaders are not decoded.
bool Image_File_Type(int code) { return code == 2 || (code >= 6 && code <= 10); }
bool Refused_File_Type(int code) { return code >= 0 && code <= 14 && !Image_File_Type(code); }

// Only prints and changes no state; each line pairs a label with the value read at its offset.
void Dump_Main_Header(HWND owner, const uint8_t* b) {
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ SIEMENS ECAT ------");
  Dump_Text(owner, b, "Magic_Number", MH_MAGIC, 14);
  Dump_Text(owner, b, "Original_Filename", MH_ORIGINAL_FILENAME, 32);
  Dump_Shorts(owner, b, {{"Sw_Version", MH_SW_VERSION}, {"System_Type", MH_SYSTEM_TYPE}});
  DUMP(owner, "File_Type", "%d (%s)", I16(b, MH_FILE_TYPE), Name_Of(kFileTypes, I16(b, MH_FILE_TYPE)));
  Dump_Text(owner, b, "Serial_Number", MH_SERIAL_NUMBER, 10);
  Dump_Seconds(owner, "Scan_Start_Time", I32(b, MH_SCAN_START_TIME), true);
  Dump_Text(owner, b, "Isotope_Name", MH_ISOTOPE_NAME, 8);
  Dump_Floats(owner, b, {{"Isotope_Halflife", MH_ISOTOPE_HALFLIFE}});
  Dump_Text(owner, b, "Radiopharmaceutical", MH_RADIOPHARMACEUTICAL, 32);
  Dump_Float_Run(owner, b, MH_GANTRY_TILT, {"Gantry_Tilt", "Gantry_Rotation", "Bed_Elevation", "Intrinsic_Tilt"});
  Dump_Shorts(owner, b, {{"Wobble_Speed", MH_WOBBLE_SPEED}});
  DUMP(owner, "Transm_Source_Type", "%d (%s)", I16(b, MH_TRANSM_SOURCE_TYPE),
       Name_Of(kSourceTypes, I16(b, MH_TRANSM_SOURCE_TYPE)));
  Dump_Float_Run(owner, b, MH_DISTANCE_SCANNED, {"Distance_Scanned", "Transaxial_Fov"});
  Dump_Shorts(owner, b,
              {{"Angular_Compression", MH_ANGULAR_COMPRESSION}, {"Coin_Samp_Mode", MH_COIN_SAMP_MODE},
               {"Axial_Samp_Mode", MH_AXIAL_SAMP_MODE}});
  Dump_Floats(owner, b, {{"Calibration_Factor", MH_CALIBRATION_FACTOR}});
  Dump_Shorts(owner, b,
              {{"Calibration_Units", MH_CALIBRATION_UNITS}, {"Calibration_Units_Label", MH_CALIBRATION_UNITS_LABEL},
               {"Compression_Code", MH_COMPRESSION_CODE}});
  Dump_Text(owner, b, "Study_Name", MH_STUDY_NAME, 12);
  Dump_Text(owner, b, "Patient_Id", MH_PATIENT_ID, 16);
  Dump_Text(owner, b, "Patient_Name", MH_PATIENT_NAME, 32);
  DUMP(owner, "Patient_Sex", "%d", b[MH_PATIENT_SEX]);
  DUMP(owner, "Patient_Dexterity", "%d", b[MH_PATIENT_DEXTERITY]);
  Dump_Float_Run(owner, b, MH_PATIENT_AGE, {"Patient_Age", "Patient_Height", "Patient_Weight"});
  Dump_Seconds(owner, "Patient_Birth_Date", I32(b, MH_PATIENT_BIRTH_DATE), true);
  Dump_Text(owner, b, "Physician_Name", MH_PHYSICIAN_NAME, 32);
  Dump_Text(owner, b, "Operator_Name", MH_OPERATOR_NAME, 32);
  Dump_Text(owner, b, "Study_Description", MH_STUDY_DESCRIPTION, 32);
  DUMP(owner, "Acquision_Type", "%d (%s)", I16(b, MH_ACQUISITION_TYPE),
       Name_Of(kAcquisitionTypes, I16(b, MH_ACQUISITION_TYPE)));
  Dump_Shorts(owner, b, {{"Patient_Orientation", MH_PATIENT_ORIENTATION}});
  Dump_Text(owner, b, "Facility_Name", MH_FACILITY_NAME, 20);
  Dump_Shorts(owner, b,
              {{"Num_Planes", MH_NUM_PLANES}, {"Num_Frames", MH_NUM_FRAMES}, {"Num_Gates", MH_NUM_GATES},
               {"Num_Bed_Pos", MH_NUM_BED_POS}});
  Dump_Floats(owner, b, {{"Init_Bed_Position", MH_INIT_BED_POSITION}});
  // Fifteen bed positions follow Init_Bed_Position, 4 bytes apart.
  for (int i = 0; i < 15; ++i) {
    char label[32];
    snprintf(label, sizeof label, "Bed_Position[%2d]", i);
    DUMP(owner, label, "%g", F32(b, MH_BED_POSITION + 4 * i));
  }
  Dump_Floats(owner, b, {{"Plane_Separation", MH_PLANE_SEPARATION}});
  Dump_Shorts(owner, b,
              {{"Lwr_Sctr_Thres", MH_LWR_SCTR_THRES}, {"Lwr_True_Thres", MH_LWR_TRUE_THRES},
               {"Upr_True_Thres", MH_UPR_TRUE_THRES}});
  Dump_Text(owner, b, "User_Process_Code", MH_USER_PROCESS_CODE, 10);
  Dump_Shorts(owner, b, {{"Acquisition_Mode", MH_ACQUISITION_MODE}});
  Dump_Float_Run(owner, b, MH_BIN_SIZE, {"Bin_Size", "Branching_Fraction"});
  Dump_Seconds(owner, "Dose_Start_Time", I32(b, MH_DOSE_START_TIME), false);
  Dump_Float_Run(owner, b, MH_DOSAGE, {"Dosage", "Well_Counter_Fact"});
  Dump_Text(owner, b, "Data_Units", MH_DATA_UNITS, 32);
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ ------ ------ ------");
}

void Dump_Subheader(HWND owner, const uint8_t* b) {
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ Ima Sub Header ------");
  Dump_Shorts(owner, b,
              {{"Data_Type", SH_DATA_TYPE}, {"Num_Dimensions", SH_NUM_DIMENSIONS}, {"X_Dimension", SH_X_DIMENSION},
               {"Y_Dimension", SH_Y_DIMENSION}, {"Z_Dimension", SH_Z_DIMENSION}});
  Dump_Float_Run(owner, b, SH_Z_OFFSET, {"Z_Offset", "X_Offset", "Y_Offset", "Recon_Zoom", "Scale_Factor"});
  Dump_Shorts(owner, b, {{"Image_Min", SH_IMAGE_MIN}, {"Image_Max", SH_IMAGE_MAX}});
  Dump_Float_Run(owner, b, SH_X_PIXEL_SIZE, {"X_Pixel_Size", "Y_Pixel_Size", "Z_Pixel_Size"});
  Dump_Ints(owner, b, {{"Frame_Duration", SH_FRAME_DURATION}, {"Frame_Start_Time", SH_FRAME_START_TIME}});
  Dump_Shorts(owner, b, {{"Filter_Code", SH_FILTER_CODE}});
  Dump_Float_Run(owner, b, SH_RESOLUTIONS,
                 {"X_Resolution", "Y_Resolution", "Z_Resolution", "X_Rotation_Angle", "Y_Rotation_Angle",
                  "Z_Rotation_Angle", "Decay_Corr_Fctr"});
  // The three counts after Corrections_Applied are dumped at 4-byte steps from it.
  Dump_Ints(owner, b,
            {{"Corrections_Applied", SH_CORRECTIONS_APPLIED}, {"Gate_Duration", SH_CORRECTIONS_APPLIED + 4},
             {"R_Wave_Offset", SH_CORRECTIONS_APPLIED + 8}, {"Num_Accepted_Beats", SH_CORRECTIONS_APPLIED + 12}});
  Dump_Float_Run(owner, b, SH_FILTER_VALUES,
                 {"Filter_Cutoff_Frequency", "Filter_Dc_Component", "Filter_Ramp_Slope"});
  Dump_Shorts(owner, b, {{"Filter_Order", SH_FILTER_ORDER}});
  Dump_Float_Run(owner, b, SH_FILTER_SCATTER_FRACTION, {"Filter_Scatter_Fraction", "Filter_Scatter_Slope"});
  Dump_Text(owner, b, "Annotation", SH_ANNOTATION, 40);
  Dump_Float_Run(owner, b, SH_DA_VALUES,
                 {"Da_X_Rotation_Angle", "Da_Y_Rotation_Angle", "Da_Z_Rotation_Angle", "Da_X_Translation",
                  "Da_Y_Translation", "Da_Z_Translation", "Da_X_Scale_Factor", "Da_Y_Scale_Factor",
                  "Da_Z_Scale_Factor", "Rfilter_Cutoff", "Rfilter_Resolution"});
  Dump_Shorts(owner, b, {{"Rfilter_Code", SH_RFILTER_CODE}, {"Rfilter_Order", SH_RFILTER_ORDER}});
  Dump_Float_Run(owner, b, SH_ZFILTER_CUTOFF, {"Zfilter_Cutoff", "Zfilter_Resolution"});
  Dump_Shorts(owner, b, {{"Zfilter_Code", SH_ZFILTER_CODE}, {"Zfilter_Order", SH_ZFILTER_ORDER}});
}

// The series number a name of exactly three underscores carries: the
// hexadecimal number after the second one. False when there is none.
bool Series_From_Name(const char* name, uint32_t* series) {
  // Example: "a_b_1F_c" has three underscores, the number starts at "1F_c", strtoul stops at the
  // '_', and the series is 0x1F, that is 31. "a_b_c" has only two underscores and gives false.
  if (!name || !name[0]) return false;
  int underscores = 0;
  const char* second = nullptr;
  for (const char* c = name; *c; ++c)
    if (*c == '_' && ++underscores == 2) second = c + 1;
  if (underscores != 3) return false;
  char* end = nullptr;
  const unsigned long value = strtoul(second, &end, 16);
  // With no hex digit right after the second underscore, the result is false and *series is left
  // unchanged.
  if (end == second) return false;
  *series = static_cast<uint32_t>(value);
  return true;
}

// Every failure of Siemens_ECAT_Read_Header ends here: the whole list is freed and nullptr
// returned, so the caller must not use its list afterwards.
Image_Header_List Fail(HWND owner, Image_Header_List list) {
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

}  // namespace

// The type from the last main header decoded, or 0 before any.
int Siemens_ECAT_File_Type() { return File_Type; }

// Reports the format as unsupported and returns 0, so a caller can return its result as failure.
int Siemens_ECAT_Old_Format(HWND owner) {
  Error_Fct(owner, Error_Kind, MK_BOLD MK_RED "ERROR:" MK_NORMAL MK_BLACK " old ECAT format");
  Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "Please contact Brantholme for assistance");
  return 0;
}

// Decodes main header b into the first record and the file-wide counts above. Returns 0 only after
// a text or allocation failure. Otherwise it returns frames x gates, each raised to at least 1, so
// success is never 0: for example, 4 frames and 0 gates give 4.
int Siemens_ECAT_Read_Main_Header(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Siemens_ECAT_Read_Main_Header()");
  Dump_Main_Header(owner, b);
  Image_Group_1& g1 = ima->g1;
  Image_Group_3& g3 = ima->g3;
  Image_NM& nm = ima->g4.nm;

  File_Type = I16(b, MH_FILE_TYPE);
  g1.acquisition_num = static_cast<uint32_t>(File_Type);
  Set_Scan_Type(ima, File_Type);

  const int32_t start = I32(b, MH_SCAN_START_TIME);
  // The scan start, in Unix seconds, becomes the series, acquisition and image date and time
  // alike.
  for (Date_Record* d : {&g1.series_date, &g1.acquisition_date, &g1.image_date}) Vald_Date_Set_Unix(d, start);
  for (Time_Record* t : {&g1.series_time, &g1.acquisition_time, &g1.image_time}) Vald_Time_Set_Unix32(t, start);

  if (!FILL(ima->g4.nm.radionuclide.original_name, Trimmed(b, MH_ISOTOPE_NAME, 8)) ||
      !FILL(ima->g4.nm.radiopharmaceutical.original_name, Trimmed(b, MH_RADIOPHARMACEUTICAL, 32)) ||
      !FILL(ima->g1.study_ID, Trimmed(b, MH_STUDY_NAME, 12)) ||
      !FILL(ima->g3.patient_ID, Trimmed(b, MH_PATIENT_ID, 16)) ||
      !FILL(ima->g1.study_comment, Trimmed(b, MH_STUDY_DESCRIPTION, 32)) ||
      !FILL(ima->g3.hospital_name, Trimmed(b, MH_FACILITY_NAME, 20)))
    return 0;
  nm.half_life = F32(b, MH_ISOTOPE_HALFLIFE);
  ima->g4.gantry_tilt = F32(b, MH_GANTRY_TILT);
  // Bed elevation, distance scanned and field of view here, and bed position and plane separation
  // below, are stored multiplied by 10.
  ima->g4.table_height = F32(b, MH_BED_ELEVATION) * 10;
  g1.dim.z = F32(b, MH_DISTANCE_SCANNED) * 10;
  g1.dim.x = g1.dim.y = ima->g4.recon_diameter = F32(b, MH_TRANSAXIAL_FOV) * 10;

  if (!Make_Vald_Name_From_Fmt(&g3.patient_name, "%32.32s", Field(b, MH_PATIENT_NAME, 32).c_str(), 0) ||
      !Make_Vald_Name_From_Fmt(&g3.physician_name, "%32.32s", Field(b, MH_PHYSICIAN_NAME, 32).c_str(), 0) ||
      !Make_Vald_Name_From_Fmt(&g3.operator_name, "%32.32s", Field(b, MH_OPERATOR_NAME, 32).c_str(), 0))
    return 0;
  // Sex codes other than 0 and 1 leave patient_sex unchanged.
  if (b[MH_PATIENT_SEX] == 0) g3.patient_sex = 'M';
  if (b[MH_PATIENT_SEX] == 1) g3.patient_sex = 'F';
  g3.patient_height = F32(b, MH_PATIENT_HEIGHT);
  g3.patient_weight = F32(b, MH_PATIENT_WEIGHT);
  Vald_Date_Set_Unix(&g3.birth_date, I32(b, MH_PATIENT_BIRTH_DATE));

  const int acquisition = I16(b, MH_ACQUISITION_TYPE);
  // Acquisition codes 2 and 6 give TRANSMISSION, and 3 to 5 and 7 give EMISSION; any other code
  // sets no image type.
  const char* kind = acquisition == 2 || acquisition == 6                      ? "TRANSMISSION"
                     : (acquisition >= 3 && acquisition <= 5) || acquisition == 7 ? "EMISSION"
                                                                                  : nullptr;
  // The types are written only when at least one is empty, and then both are replaced.
  if (kind && (Record_Text_Empty(nm.image_type_3) || Record_Text_Empty(nm.image_type_4)) &&
      (!Record_Text_Replace(owner, &nm.image_type_3, "RECON TOMO", "ima->g4.nm.image_type_3", __LINE__, kSource) ||
       !Record_Text_Replace(owner, &nm.image_type_4, kind, "ima->g4.nm.image_type_4", __LINE__, kSource)))
    return 0;
  Set_Orientation(ima, I16(b, MH_PATIENT_ORIENTATION));

  Num_Planes = I16(b, MH_NUM_PLANES);
  Num_Frames = I16(b, MH_NUM_FRAMES);
  Num_Gates = I16(b, MH_NUM_GATES);
  Num_Bed_Pos = I16(b, MH_NUM_BED_POS);
  // The z origin starts at the initial bed position times -10; each subheader then subtracts its
  // own z offset from it.
  g1.org.z = F32(b, MH_INIT_BED_POSITION) * -10;
  g1.spacing.z = F32(b, MH_PLANE_SEPARATION) * 10;

  // Energy windows are created only when the record has none. Each is a one-value array taken from
  // a true threshold.
  if (!nm.energy_window_lower_limit) {
    nm.nb_energy_windows = 1;
    if (!One_Float(owner, &nm.energy_window_lower_limit, I16(b, MH_LWR_TRUE_THRES),
                   "ima->g4.nm.energy_window_lower_limit"))
      return 0;
  }
  if (!nm.energy_window_upper_limit) {
    nm.nb_energy_windows = 1;
    if (!One_Float(owner, &nm.energy_window_upper_limit, I16(b, MH_UPR_TRUE_THRES),
                   "ima->g4.nm.energy_window_upper_limit"))
      return 0;
  }
  Vald_Time_Set_Unix32(&nm.radiopharmaceutical_start_time, I32(b, MH_DOSE_START_TIME));
  nm.total_dose = F32(b, MH_DOSAGE) * 37;

  // Counts below 1 become 1, so the product is never 0. The bed, window and detector counts always
  // end as 1, whatever the file holds.
  if (Num_Frames < 1) Num_Frames = 1;
  if (Num_Gates < 1) Num_Gates = 1;
  Num_Bed_Pos = 1;
  nm.nb_energy_windows = 1;
  nm.nb_detectors = 1;
  return Num_Frames * Num_Gates;
}

// Reads directory block b. For each used entry it stores the first block less one at table,
// advances table and counts *expected down. Returns the next directory block number, or 0 to stop.
// A used count above *expected copies nothing. A count above ECAT_DIRECTORY_ENTRIES is cut to that
// many entries before this check, and the call still returns 0.
int Siemens_ECAT_Read_Directory(HWND owner, const uint8_t* b, int* expected, int32_t* table) {
  Error_Fct(owner, KIND_TRACE4, "in Siemens_ECAT_Read_Directory(%d)", *expected);
  const int next = I32(b, kDirNextBlock);
  int used = I32(b, kDirUsed);
  // A block holds 31 entries: a larger count is damage, and its entries
  // beyond the block would be read from the next one.
  const bool overflow = used > ECAT_DIRECTORY_ENTRIES;
  if (overflow) used = ECAT_DIRECTORY_ENTRIES;
  if (used > *expected || overflow) {
    Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_NORMAL MK_BLACK " Error creating header list");
    if (used > *expected) return 0;
  }
  for (int n = 1; n <= used; ++n) {
    // Block numbers count from 1; the lowest has no block before it and
    // stays a position outside the file.
    const int32_t first = I32(b, 16 * n + 4);
    *table++ = first > INT32_MIN ? first - 1 : INT32_MIN;
    --*expected;
  }
  return overflow ? 0 : next;
}

// Decodes subheader b into its own record: size, origin offsets, value range, spacing, frame
// duration, corrections, annotation and pixel layout. Returns 1, or 0 for more than three
// dimensions, an unknown data type or a failed store. On 0, the fields set before the failure stay
// in the record.
int Siemens_ECAT_Read_Subheader(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Siemens_ECAT_Read_Subheader()");
  Dump_Subheader(owner, b);
  if (I16(b, SH_NUM_DIMENSIONS) > 3) {
    Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_NORMAL MK_BLACK " Not an image data set");
    return 0;
  }
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  Image_NM& nm = ima->g4.nm;
  ima->x = static_cast<uint16_t>(I16(b, SH_X_DIMENSION));
  ima->y = static_cast<uint16_t>(I16(b, SH_Y_DIMENSION));
  ima->z = static_cast<uint16_t>(I16(b, SH_Z_DIMENSION));
  // The offsets add to whatever origin the record already holds; z is subtracted, matching the
  // negated start from the main header.
  g1.org.z -= F32(b, SH_Z_OFFSET) * 10;
  g1.org.x += F32(b, SH_X_OFFSET) * 10;
  g1.org.y += F32(b, SH_Y_OFFSET) * 10;
  g2.smallest_value = I16(b, SH_IMAGE_MIN);
  g2.largest_value = I16(b, SH_IMAGE_MAX);
  g1.spacing.x = F32(b, SH_X_PIXEL_SIZE) * 10;
  g1.spacing.y = F32(b, SH_Y_PIXEL_SIZE) * 10;
  // Replaces the plane separation set from the main header, with the opposite sign.
  g1.spacing.z = F32(b, SH_Z_PIXEL_SIZE) * -10;
  // Frame duration over 1000: 60000 gives 60.
  ima->g4.scan_time = static_cast<float>(I32(b, SH_FRAME_DURATION)) / 1000.0f;

  // A decay factor above 1 replaces any correction list with the single entry "DECY". The new
  // array is allocated before the old list is freed, so an allocation failure leaves the old list
  // in place.
  if (F32(b, SH_DECAY_CORR_FCTR) > 1.0f) {
    char** corrections = static_cast<char**>(malloc(sizeof(char*)));
    if (!corrections) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima->g4.nm.image_correction", 1,
                           static_cast<int>(sizeof(char*)));
      return 0;
    }
    for (int32_t i = 0; i < nm.nb_image_corrections && nm.image_correction; ++i) free(nm.image_correction[i]);
    free(nm.image_correction);
    nm.image_correction = corrections;
    nm.nb_image_corrections = 1;
    corrections[0] = strdup("DECY");
    // If the copy fails, the count returns to 0 so the null entry is not counted.
    if (!corrections[0]) {
      nm.nb_image_corrections = 0;
      Report_Strdup_Failure(owner, __LINE__, kSource, "ima->g4.nm.image_correction[0]");
      return 0;
    }
  }
  if (!FILL(ima->g1.series_comment, Trimmed(b, SH_ANNOTATION, 40))) return 0;

  // Defaults set before the data type is checked; an invalid type returns 0 and leaves these
  // values in the record.
  g2.pix_plane = 1;
  g2.pix_config = 0;
  g2.pix_sign = 1;
  g2.pix_swap = 1;
  struct Layout {
    uint16_t store;
    uint8_t sign, swap, config;
  };
  // Indexed by data type minus 1: type 1 gives 8 bits unsigned and swapped, type 2 gives 16 bits
  // signed, and type 6 gives 16 bits signed and swapped.
  static constexpr Layout kLayouts[] = {
      {8, 0, 1, 0}, {16, 1, 0, 0}, {32, 1, 0, 0}, {32, 1, 1, 3}, {32, 1, 1, 1}, {16, 1, 1, 0}, {32, 1, 1, 0},
  };
  const int type = I16(b, SH_DATA_TYPE);
  if (type < 1 || type > 7) {
    Error_Fct(owner, Warning_Kind, MK_BOLD MK_YELLOW "WARNING:" MK_NORMAL MK_BLACK " Invalid data type (=%d)", type);
    return 0;
  }
  const Layout& l = kLayouts[type - 1];
  g2.pix_store = l.store;
  g2.pix_sign = l.sign;
  g2.pix_swap = l.swap;
  g2.pix_config = l.config;
  return 1;
}

#undef FILL

// Reads a whole matrix file into list. Record 0 takes the main header; the list is then resized to
// one record per directory entry, and each record takes its matrix's subheader and pixel offset.
// Returns the resized list, or frees it and returns nullptr on any failure.
Image_Header_List Siemens_ECAT_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_ECAT_Read_Header()");
  Image_Header* ima = list[0];
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->modality = MODALITY_NM;
  ima->z = ima->t = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &ima->g4.model, "ECAT", "ima->g4.model", __LINE__, kSource))
    return Fail(owner, list);
  uint32_t series = 0;
  // Only a name with exactly three underscores and a hex number sets the series; other names keep
  // the record's value.
  if (Series_From_Name(ima->name, &series)) {
    ima->g1.series_num = series;
    Error_Fct(owner, KIND_TRACE3, "series = %d", static_cast<int>(series));
  }

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return Fail(owner, list);
  uint8_t block[ECAT_BLOCK_SIZE];
  if (!in.Read(block, ECAT_BLOCK_SIZE, __LINE__)) return Fail(owner, list);
  // Only files starting with "MATRIX" are read; any other start is reported as the old format and
  // fails.
  if (memcmp(block, "MATRIX", 6) != 0) {
    Siemens_ECAT_Old_Format(owner);
    return Fail(owner, list);
  }
  const int count = Siemens_ECAT_Read_Main_Header(owner, block, ima);
  if (!count) return Fail(owner, list);
  if (Refused_File_Type(File_Type)) {
    Error_Fct(owner, Error_Kind, MK_BOLD MK_RED "ERROR:" MK_NORMAL MK_BLACK " ECAT image type = %s",
              Name_Of(kFileTypes, File_Type));
    Error_Fct(owner, Error_Kind, "\t\t\tPlease contact Brantholme for assistance");
    return Fail(owner, list);
  }

  // The matrix count comes from the file (up to 32767 x 32767): no more
  // slots than the pipeline takes images, and records only for the entries
  // the directory gives.
  const int slots = count < ECAT_MAX_MATRICES ? count : ECAT_MAX_MATRICES;
  // Example: 4 frames and 1 gate give count 4, four slots and expected 4. A directory listing four
  // entries brings expected to 0 and found to 4.
  std::vector<int32_t> table(static_cast<size_t>(slots), 0);
  int expected = slots;
  // Directory blocks are read one after another, starting with the block right after the main
  // header. The loop ends when a block's link does not point past the current block number or the
  // directory call returns 0; a failed read fails the whole call. Each call writes at the next
  // free slot, slots - expected.
  for (int current = 2;; ++current) {
    if (!in.Read(block, ECAT_BLOCK_SIZE, __LINE__)) return Fail(owner, list);
    const int next = Siemens_ECAT_Read_Directory(owner, block, &expected, table.data() + (slots - expected));
    if (next <= current) break;
  }
  // Slots left unfilled stay 0 and are never used: only the first found entries are read.
  const int found = slots - expected;
  Error_Fct(owner, KIND_TRACE3, "-> %d matrices of %d", found, count);

  // Without any entry the one record stays without a size, and the pipeline
  // refuses it.
  if (!Vald_Image_Header_Adjust_NbSlices(&list, found > 0 ? found : 1)) return Fail(owner, list);
  // Seeks to each matrix's first block, which holds its subheader; its pixels start one block
  // later.
  for (int l = 0; l < found; ++l) {
    const int64_t at = static_cast<int64_t>(table[static_cast<size_t>(l)]) * ECAT_BLOCK_SIZE;
    if (!in.Seek(at, __LINE__) || !in.Read(block, ECAT_BLOCK_SIZE, __LINE__)) return Fail(owner, list);
    list[l]->ima_offset = static_cast<int32_t>(at + ECAT_BLOCK_SIZE);
    // Subheaders are decoded only for image file types; records of other types keep only their
    // offset.
    if (Image_File_Type(File_Type)) Siemens_ECAT_Read_Subheader(owner, block, list[l]);
  }
  in.Close();
  return list;
}
