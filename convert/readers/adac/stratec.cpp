// Peripheral QCT bone-densitometry files: a file prefix, size-prefixed
// little-endian records (detector, patient, picture) and the pixels, which
// become densities in mg/cc through the rescale slope and intercept. A
// multi-slice file instead lists its slices, which the image read lays out
// as bands of one 416 x 416 image. Two text companions, a patient file
// ".PAT" and a measurement file ".MEA", may lie beside the data file.
#include "convert/readers/adac/stratec.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/reformat.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"

// Passed by address to Reader_Multipart_Warning whenever a header has no file name; it lives
// outside any read, so its value carries from one header read to the next.
uint8_t Dichte_pQCT_Multipart_Done = 0;

namespace {

// Source label given to every Reader_Input and allocation report in this reader.
constexpr const char* kSource = "local_Dichte_pQCT";
constexpr Swab_Mode kOrder = 0;  // little-endian

// Detector record offsets.
constexpr int kVoxelSize = 4;
// Every record offset counts from the record's first byte, which is its own 4-byte size word, so
// offset 0 always reads the record size.
constexpr int kSliceStart = 24;
constexpr int kSliceSpacing = 32;
constexpr int kDistSource = 48;
constexpr int kOffsetX = 56;
constexpr int kSlope = 386;
constexpr int kIntercept = 394;
constexpr int kComment = 735;
constexpr int kScanId = 816;
constexpr int kDeviceType = 1042;
constexpr int kTubeCurrent = 1056;
constexpr int kTubePotential = 1060;
constexpr int kGroup = 1064;
constexpr int kSliceNumber = 1065;
// Patient record offsets.
constexpr int kGender = 4;
// Patient number and birth are read as 32-bit integers; the name is a length-prefixed string.
constexpr int kPatientNumber = 10;
constexpr int kBirth = 14;
constexpr int kPatientName = 22;
// Picture record offsets.
constexpr int kColumns = 8;
constexpr int kRows = 10;

// Companion line limits and the lines read.
constexpr int kPatLine = 79;
// A measurement line may run to 1079 characters, a patient line only to 79; longer lines are cut,
// not rejected.
constexpr int kMeaLine = 1079;
// Only the first ten lines of a companion are kept; missing lines come back as empty strings.
constexpr int kCompanionLines = 10;

// Fallback rescale for a device whose detector record gives no intercept, matched by exact
// device-type text.
struct Calibration {
  const char* device;
  float offset, scale;
};
// Looked up only when the device type is non-empty and the pixel offset is still zero; the first
// exact match sets both offset and scale.
constexpr Calibration kCalibrations[] = {
    {"1010I00.TYP", -200.0f, 0.8281f},  {"1011M00.TYP", -200.0f, 0.8281f}, {"2001IR00.TYP", -242.7f, 1.024f},
    {"2001HI00.TYP", -306.0f, 1.409f},  {"2002HI00.TYP", -306.0f, 1.409f}, {"2003I00.TYP", -322.0f, 1.724f},
    {"2008I00.TYP", -306.0f, 1.409f},   {"2009I00.TYP", -306.0f, 1.409f},  {"2010I00.TYP", -200.0f, 0.8281f},
    {"2011MI00.TYP", -200.0f, 0.8281f}, {"3009M.TYP", -306.0f, 1.409f},    {"3009MC2.TYP", -306.0f, 1.409f},
    {"XCT1000.TYP", -165.0f, 0.44f},    {"XCT3000.TYP", -341.0f, 1.495f},  {"XCT3010.TYP", -337.3f, 1.484f},
};

// One record's bytes; a field that does not lie inside the record reads as
// zero, a string is cut at the record's end.
struct Record {
  // Borrowed bytes of one record, including its size word; the Record never owns or frees them.
  const uint8_t* b;
  // Byte count that bounds every field read; it is the length of the assembled record vector, not
  // the size word inside it.
  int32_t size;
  // The sum is widened to 64 bits so a large offset cannot wrap past the size check.
  bool Has(int at, int n) const { return at >= 0 && static_cast<int64_t>(at) + n <= size; }
  int U8(int at) const { return Has(at, 1) ? b[at] : 0; }
  int U16(int at) const { return Has(at, 2) ? Swab_Get_UShort(kOrder, b + at) : 0; }
  int I16(int at) const { return Has(at, 2) ? Swab_Get_Short(kOrder, b + at) : 0; }
  int32_t I32(int at) const { return Has(at, 4) ? Swab_Get_Int(kOrder, b + at) : 0; }
  float F32(int at) const { return Has(at, 4) ? Swab_Get_Float(kOrder, b + at) : 0.0f; }
  double F64(int at) const { return Has(at, 8) ? Swab_Get_Double(kOrder, b + at) : 0.0; }
  // A string is one length byte followed by that many characters; with at 10, size 15 and a length
  // byte of 20, only the 4 bytes that remain are returned.
  std::string Text(int at) const {
    if (!Has(at, 1)) return "";
    int n = b[at];
    if (static_cast<int64_t>(at) + 1 + n > size) n = size - at - 1;
    return std::string(reinterpret_cast<const char*>(b + at + 1), static_cast<size_t>(n));
  }
};

// Writes one "label: value" line to the dump channel, the label right-aligned in 22 columns; a
// value longer than 299 characters is cut.
void Dump(HWND owner, const char* label, const char* format, ...) {
  // Returns before formatting when dumping is off, so unused dump fields cost nothing.
  if (!Dump_Kind) return;
  char value[300];
  va_list args;
  va_start(args, format);
  vsnprintf(value, sizeof value, format, args);
  va_end(args);
  Error_Fct(owner, Dump_Kind, MK_BLACK "%22s: " MK_BLUE "%s", label, value);
}

// Separator line that shows a record's size word at the start of its dump.
void Dump_Size(HWND owner, const char* label, int32_t size) {
  if (!Dump_Kind) return;
  Error_Fct(owner, Dump_Kind, MK_BLACK "-%21s: " MK_BLUE "%d" MK_BLACK "----------------", label, size);
}

// Reads one size-prefixed record at the input's position. The size must
// count at least its own word and fit the bytes left; none otherwise
// (reported).
bool Get_Header(HWND owner, Reader_Input& in, std::vector<uint8_t>* rec) {
  uint8_t word[4];
  if (!in.Read(word, sizeof word, __LINE__)) return false;
  // The size counts the 4-byte size word itself, so 4 means an empty record.
  const int32_t size = Swab_Get_Int(kOrder, word);
  Error_Fct(owner, KIND_TRACE1, "Get_Header: size=%d (%08x)", size, static_cast<unsigned>(size));
  if (size < 4) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Invalid record size %d in file (%s)", size, in.Name().c_str());
    return false;
  }
  // The size word stays at the front of the record so Record offsets match the file layout.
  rec->assign(word, word + 4);
  if (size == 4) return true;
  // The content is checked against the bytes left before it is allocated.
  uint8_t* content = in.Read_New(size - 4, "buffer", __LINE__);
  if (!content) return false;
  rec->insert(rec->end(), content, content + (size - 4));
  free(content);
  return true;
}

// Companion lines: a line feed ends a line, a carriage return its text; the
// first `lines` lines, each cut at `width` characters.
std::vector<std::string> Companion_Lines(const std::string& text, int width) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size() && static_cast<int>(lines.size()) < kCompanionLines) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // A carriage return ends the text of its line; anything after it up to the line feed is
    // dropped.
    line.resize(std::min(line.find('\r'), line.size()));
    if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(width));
    lines.push_back(line);
    // Skips the line feed; at the last line end equals the size, so at passes the size and the
    // loop stops.
    at = end + 1;
  }
  // Pads a short text with empty lines, so callers may index any of the ten.
  lines.resize(kCompanionLines);
  return lines;
}

// A day-number line as a date, when the record's date is undefined.
void Set_Day_Date(Date_Record* date, const std::string& line) {
  // A date already set by an earlier source is kept; an empty line leaves it unset.
  if (date->state != DT_UNDEFINED || line.empty()) return;
  int y = 0, m = 0, d = 0;
  // The line is read as a day number; a number rejected by Dichte_pQCT_Day_To_Date leaves the date
  // unset.
  if (Dichte_pQCT_Day_To_Date(atoi(line.c_str()), &y, &m, &d)) Vald_Date_Set(date, y, m, d);
}

// Reads a companion beside the data file, when it is there.
bool Companion(HWND owner, Image_Header* ima, const std::string& prefix, const char* ext, const char* banner,
               int (*decode)(HWND, Image_Header*, const std::string&)) {
  // Reader_Companion gives an empty path when the companion is not found; its absence is not an
  // error.
  const std::string path = Reader_Companion(ima, prefix + ext);
  if (path.empty()) return true;
  Reader_Input in(owner, kSource);
  std::vector<uint8_t> bytes;
  // A companion that cannot be opened or read is skipped and the header read goes on.
  if (!in.Open_File(path.c_str(), __LINE__) || !in.Read_All(&bytes, __LINE__)) return true;
  Error_Fct(owner, Dump_Kind, MK_BOLD "%s", banner);
  // Only a decode failure, such as a text field that cannot be stored, stops the header read.
  return decode(owner, ima, std::string(bytes.begin(), bytes.end())) != 0;
}

// Releases the slice table, then the storage itself; a null storage is ignored.
void Free_Storage(Storage_Dichte_pQCT* s) {
  if (!s) return;
  free(s->offset);
  free(s);
}

// Deep copy of the slice table, so each header owns and frees its own offsets.
Storage_Dichte_pQCT* Copy_Storage(HWND owner, const Storage_Dichte_pQCT* src, const char* var) {
  auto* t = static_cast<Storage_Dichte_pQCT*>(calloc(1, sizeof(Storage_Dichte_pQCT)));
  if (!t) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, var, 1, 16);
    return nullptr;
  }
  t->count = src->count;
  const size_t n = static_cast<size_t>(src->count > 0 ? src->count : 0);
  // A negative count copies no entries, and at least one slot is allocated so malloc never
  // receives zero.
  t->offset = static_cast<int32_t*>(malloc((n ? n : 1) * sizeof(int32_t)));
  if (!t->offset) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "t_comp->offset", static_cast<int64_t>(n), 4);
    free(t);
    return nullptr;
  }
  if (n) memcpy(t->offset, src->offset, n * sizeof(int32_t));
  return t;
}

// The slice table of a multi-slice file: the slice offsets behind the
// patient record, and the data position behind each slice record.
bool Read_Slices(HWND owner, Reader_Input& in, Image_Header* ima, int32_t count) {
  // The compression flag marks the image as assembled from slice bands by Dichte_pQCT_Read_Image
  // rather than read from one offset.
  ima->g2.compression = 1;
  ima->x = ima->y = PQCT_SLICE_SIZE;
  // The offsets are checked against the bytes left before anything is
  // allocated; a negative count asks for more than any file holds.
  const int64_t table_bytes = static_cast<int64_t>(static_cast<uint32_t>(count)) * 4;
  // A zero count reads no table and allocates a one-slot offset array, so the slice loop below
  // does nothing.
  uint8_t* table = table_bytes ? in.Read_New(table_bytes, "offset", __LINE__) : nullptr;
  if (table_bytes && !table) return false;
  auto* s = static_cast<Storage_Dichte_pQCT*>(calloc(1, sizeof(Storage_Dichte_pQCT)));
  if (!s) {
    free(table);
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g2.storage", 1, 16);
    return false;
  }
  // The storage is attached before the offset array is allocated, so on failure it is still
  // released through Dichte_pQCT_Free_Header.
  ima->g2.storage = s;
  s->count = count;
  s->offset = static_cast<int32_t*>(calloc(static_cast<size_t>(count ? count : 1), sizeof(int32_t)));
  if (!s->offset) {
    free(table);
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "dichte->offset", count, 4);
    return false;
  }
  std::vector<int32_t> at(static_cast<size_t>(count));
  // The table holds one little-endian 32-bit file position per slice record.
  for (int32_t i = 0; i < count; ++i) at[static_cast<size_t>(i)] = Swab_Get_Int(kOrder, table + 4 * i);
  free(table);
  std::vector<uint8_t> rec;
  for (int32_t i = 0; i < count; ++i) {
    // Each slice record is found by seeking to its listed position, not by reading on from the
    // table.
    if (!in.Seek(at[static_cast<size_t>(i)], __LINE__) || !Get_Header(owner, in, &rec)) return false;
    const int32_t size = Dichte_pQCT_Read_D(owner, ima, rec.data(), static_cast<int32_t>(rec.size()), i);
    // Pixel data follows its slice record, so the data position is the record start plus its size;
    // for a record at 5000 of size 1100 the band is read from 6100.
    s->offset[i] = at[static_cast<size_t>(i)] + size;
  }
  return true;
}

}  // namespace

int Dichte_pQCT_Day_To_Date(int32_t day_number, int* year, int* month, int* day) {
  // The first accepted number is 693597, which the steps below turn into 2 January 1900.
  constexpr int32_t kFirst1900 = 693596;  // 1 January 1900
  if (day_number <= kFirst1900) return 0;
  // Days since 1 March of the year 0, then 400-year eras of 146097 days.
  const int64_t z = static_cast<int64_t>(day_number) + 305;
  // Continuing the example: era 4, day of era 109513.
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  // The divisions remove the leap days gathered within the era: (109513 - 75 + 2 - 0) / 365 gives
  // year 299 of the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Day 306 of the March-based year.
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index from 1 March: (5 * 306 + 2) / 153 gives 10, which is January.
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Indices 10 and 11 are January and February of the next calendar year, so the year below gains
  // one for them: 299 + 1600 + 1 = 1900.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  *month = m;
  *day = d;
  return 1;
}

// Slice records are only traced; the returned size is what Read_Slices adds to find the pixel
// data.
int Dichte_pQCT_Read_D(HWND owner, Image_Header*, const uint8_t*, int32_t size, int) {
  Error_Fct(owner, KIND_TRACE4, "in Dichte_pQCT_Read_D()");
  Error_Fct(owner, KIND_TRACE1, "--> head_d: size=%d", size);
  return size;
}

int Dichte_pQCT_Read_DetRec(HWND owner, Image_Header* ima, const uint8_t* bytes, int32_t size) {
  Error_Fct(owner, KIND_TRACE4, "in Dichte_pQCT_Read_DetRec()");
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ XCT pQCT DetRec File Header ------ ------");
  const Record r{bytes, size};
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  Dump_Size(owner, "Header Size", r.I32(0));
  const double voxel = r.F64(kVoxelSize);
  Dump(owner, "Voxel size", "%.2f (mm)", voxel);
  // The single voxel size sets both in-plane spacings, so pixels are square.
  g1.spacing.x = g1.spacing.y = static_cast<float>(voxel);
  Dump(owner, "Nb of intervals", "%d", r.U16(12));
  Dump(owner, "Nb of slices", "%d", r.U16(22));
  const double start = r.F64(kSliceStart), spacing = r.F64(kSliceSpacing);
  Dump(owner, "Slice Start", "%.2f (mm)", start);
  Dump(owner, "Slice Spacing", "%.2f (mm)", spacing);
  g1.org.z = static_cast<float>(start);
  g1.spacing.z = static_cast<float>(spacing);
  Dump(owner, "Dist Src to Cnt", "%.2f (mm)", r.F64(kDistSource));
  ima->g4.dist_source_detector = static_cast<float>(r.F64(kDistSource));
  Dump(owner, "Offset X", "%.2f (mm)", r.F64(kOffsetX));
  // Only the x origin is taken from the record; the y origin is left as it was.
  g1.org.x = static_cast<float>(r.F64(kOffsetX));
  Dump(owner, "Nb of Detectors", "%d", r.U16(156));
  Dump(owner, "Start Angle", "%.2f (deg)", r.F64(233));
  Dump(owner, "Syst. Dir", "%d", r.I16(245));
  Dump(owner, "Mirror Dir", "%d", r.I16(247));
  Dump(owner, "Step Angle", "%.2f (deg)", r.F64(261));
  Dump(owner, "Delta Angle", "%.2f (deg)", r.F64(269));
  static const char* const kZPos[] = {"ZPos_Start", "ZPos_DiffRefMeas", "ZPos_MeasCT", "ZPos_Step", "ObjLen"};
  for (int k = 0; k < 5; ++k) Dump(owner, kZPos[k], "%.2f (mm)", r.F64(278 + 8 * k));
  Dump(owner, "Percent", "%.2f (%%)", r.F64(318));
  const double slope = r.F64(kSlope), intercept = r.F64(kIntercept);
  Dump(owner, "XSlope", "%.2f", slope);
  Dump(owner, "XInter", "%.2f", intercept);
  // The slope is scaled by 0.001 before use; a zero slope or intercept leaves the current value so
  // the calibration table can fill it.
  if (slope != 0.0) g2.pix_scale = static_cast<float>(slope * 0.001);
  if (intercept != 0.0) g2.pix_offset = static_cast<float>(intercept);
  Dump(owner, "?", "%s", r.Text(654).c_str());
  Dump(owner, "Comment", "%s", r.Text(kComment).c_str());
  Dump(owner, "Scan ID", "%s", r.Text(kScanId).c_str());
  Dump(owner, "?", "%s", r.Text(897).c_str());
  const std::string device = r.Text(kDeviceType);
  Dump(owner, "Device Type", "%s", device.c_str());
  Dump(owner, "Tube Current", "%.2f (mA)", static_cast<double>(r.F32(kTubeCurrent)));
  Dump(owner, "Tube Potential", "%.2f (kV)", static_cast<double>(r.F32(kTubePotential)));
  ima->g4.tube_current = r.F32(kTubeCurrent);
  ima->g4.kvp = r.F32(kTubePotential);
  const int slice_number = r.U8(kSliceNumber);
  Dump(owner, "Group No", "%d", r.U8(kGroup));
  Dump(owner, "Slice Num", "%d", slice_number);
  Dump(owner, "Dist Flag", "%d", r.U8(1066));
  g1.series_num = static_cast<uint32_t>(r.U8(kGroup));
  g1.image_num = static_cast<uint32_t>(slice_number);

  // The table is consulted only when the record gave no intercept; an unmatched or empty device
  // type falls through to the warning.
  if (!device.empty() && g2.pix_offset == 0.0f)
    for (const Calibration& c : kCalibrations)
      if (device == c.device) {
        g2.pix_offset = c.offset;
        g2.pix_scale = c.scale;
        break;
      }
  // A zero offset after the lookup means neither the record nor the table gave a calibration; the
  // header is still accepted.
  if (g2.pix_offset == 0.0f) {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " Your Device Type is: " MK_BLUE "%s", device.c_str());
    Error_Fct(owner, Warning_Kind, "\t" MK_BOLD "We do not have the calibration information for");
    Error_Fct(owner, Warning_Kind, "\t" MK_BOLD "this device.  Please contact Brantholme");
  }
  // Slices are numbered from 1, so with start 10 mm, spacing 2 mm and slice 3 the origin becomes
  // 10 + 2 * 2 = 14 mm.
  if (slice_number > 1) g1.org.z += static_cast<float>(spacing * (slice_number - 1));
  return size;
}

int Dichte_pQCT_Read_PatInfoRec(HWND owner, Image_Header* ima, const uint8_t* bytes, int32_t size) {
  Error_Fct(owner, KIND_TRACE4, "in Dichte_pQCT_Read_PatInfoRec()");
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ XCT pQCT PatInfoRec File Header ------ ------");
  const Record r{bytes, size};
  Image_Group_3& g3 = ima->g3;
  Dump_Size(owner, "Header Size B", r.I32(0));
  const int gender = r.U16(kGender);
  Dump(owner, "Gender", "%d", gender);
  // Codes other than 1 and 2 leave the sex as it was.
  if (gender == 1) g3.patient_sex = 'F';
  else if (gender == 2) g3.patient_sex = 'M';
  char number[16];
  snprintf(number, sizeof number, "%d", r.I32(kPatientNumber));
  Dump(owner, "Patient Number", "%s", number);
  if (!Record_Text_Fill(owner, &g3.patient_ID, number, "ima->g3.patient_ID", __LINE__, kSource)) return 0;
  char birth[16];
  snprintf(birth, sizeof birth, "%d", r.I32(kBirth));
  Dump(owner, "Patient Birth", "%s", birth);
  // The birth integer is taken as yyyymmdd only when it prints as exactly 8 digits, so 19650412 is
  // used and a negative or short number is not.
  if (strlen(birth) == 8 && strspn(birth, "0123456789") == 8) Vald_Date_Set_Str(&g3.birth_date, birth, "yyyymmdd");
  const std::string name = r.Text(kPatientName);
  Dump(owner, "Patient Name", "%s", name.c_str());
  // A name already set, from the ".PAT" companion, is kept.
  if (!g3.patient_name.nb_part) Make_Vald_Name_From_Str(&g3.patient_name, name.c_str(), NAME_ORDER_DEFAULT);
  Dump(owner, "Patient Title", "%s", r.Text(64).c_str());
  Dump(owner, "Patient Comment", "%s", r.Text(106).c_str());
  Dump(owner, "User ID", "%s", r.Text(192).c_str());
  Dump(owner, "Patient ID", "%s", r.Text(205).c_str());
  Dump(owner, "?", "%s", r.Text(218).c_str());
  return size;
}

int Dichte_pQCT_Read_PicInfoRec(HWND owner, Image_Header* ima, const uint8_t* bytes, int32_t size) {
  Error_Fct(owner, KIND_TRACE4, "in Dichte_pQCT_Read_PicInfoRec()");
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ XCT pQCT PicInfoRec File Header ------ ------");
  const Record r{bytes, size};
  Dump_Size(owner, "Header Size C", r.I32(0));
  Dump(owner, "Left Edge", "%d", r.U16(4));
  Dump(owner, "Upper Edge", "%d", r.U16(6));
  Dump(owner, "x resolution", "%d", r.U16(kColumns));
  Dump(owner, "y resolution", "%d", r.U16(kRows));
  // Columns and rows of the single image; a multi-slice file instead uses PQCT_SLICE_SIZE from
  // Read_Slices.
  ima->x = static_cast<uint16_t>(r.U16(kColumns));
  ima->y = static_cast<uint16_t>(r.U16(kRows));
  return size;
}

int Dichte_pQCT_Read_Pat_File(HWND owner, Image_Header* ima, const std::string& text) {
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ Dichte pQCT Patient File ------ ------");
  const std::vector<std::string> line = Companion_Lines(text, kPatLine);
  // All ten lines are dumped, the empty padding lines included.
  for (int i = 0; i < kCompanionLines; ++i) Error_Fct(owner, Dump_Kind, "string[%d] = %s", i, line[i].c_str());
  Image_Group_3& g3 = ima->g3;
  if (!Record_Text_Fill(owner, &g3.patient_ID, line[0].c_str(), "ima->g3.patient_ID", __LINE__, kSource)) return 0;
  if (!g3.patient_name.nb_part &&
      !Make_Vald_Name_From_Parts(&g3.patient_name, line[1].c_str(), line[2].c_str(), nullptr, nullptr, nullptr))
    return 0;
  Set_Day_Date(&g3.birth_date, line[4]);
  if (line[5][0] == '1') g3.patient_sex = 'F';
  else if (line[5][0] == '2') g3.patient_sex = 'M';
  return 1;
}

int Dichte_pQCT_Read_Mea_File(HWND owner, Image_Header* ima, const std::string& text) {
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ Dichte pQCT Measurement File ------ ------");
  const std::vector<std::string> line = Companion_Lines(text, kMeaLine);
  for (int i = 0; i < kCompanionLines; ++i) Error_Fct(owner, Dump_Kind, "string[%d] = %s", i, line[i].c_str());
  if (!Record_Text_Fill(owner, &ima->g3.patient_ID, line[0].c_str(), "ima->g3.patient_ID", __LINE__, kSource))
    return 0;
  // Only an 'L' changes the x direction; any other text keeps the current one.
  if (line[2][0] == 'L') ima->g1.axis_x_dir = AXIS_RIGHT;
  if (!Record_Text_Fill(owner, &ima->g1.study_ID, line[3].c_str(), "ima->g1.study_ID", __LINE__, kSource)) return 0;
  Set_Day_Date(&ima->g1.image_date, line[4]);
  return 1;
}

int Dichte_pQCT_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Dichte_pQCT_Read_Header()");
  // One slice and one frame, including for a multi-slice file, whose slices become bands of a
  // single image.
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  ima->modality = MODALITY_CT;
  ima->scan_type = SCAN_AXIAL;
  if (!Record_Text_Replace(owner, &ima->g2.pix_units, "mg/cc", "ima->g2.pix_units", __LINE__, kSource)) return 0;
  ima->g2.pix_size = 16;
  ima->g2.pix_sign = 1;
  // Besides the byte order, the flags ask for vertical centering of the slice origin, a vertical
  // mirror and a 90-degree rotation.
  ima->flags = IMA_BYTE_ORDER_KNOWN | SLICE_ORG_CENTER_VERT | IMA_MIRROR_V | IMA_ROTATE_90;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Stratec", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  if (Record_Text_Empty(ima->name)) {
    Reader_Multipart_Warning(owner, &Dichte_pQCT_Multipart_Done);
    return 0;
  }
  // Companions only beside a data file "I...": "D..." with the same rest.
  if (ima->name[0] == 'I') {
    // For a data file "I123" the companions looked for are "D123.PAT" and "D123.MEA".
    const std::string prefix = std::string("D") + (ima->name + 1);
    // The companions are read before the data file, so their name and dates are set before the
    // binary records, which keep an existing name and date.
    if (!Companion(owner, ima, prefix, ".PAT", "----- ----- XCT pQCT \".PAT\" Header ----- -----",
                   Dichte_pQCT_Read_Pat_File) ||
        !Companion(owner, ima, prefix, ".MEA", "----- ----- XCT pQCT \".MEA\" Header ----- -----",
                   Dichte_pQCT_Read_Mea_File))
      return 0;
  }

  Reader_Input in(owner, kSource);
  uint8_t prefix[8];
  if (!in.Open(ima, __LINE__) || !in.Read(prefix, sizeof prefix, __LINE__)) return 0;
  // The prefix is two 32-bit words: the version, then the byte offset of a single image's pixels.
  const int32_t length = Swab_Get_Int(kOrder, prefix + 4);
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ XCT pQCT FilePrefix File Header ------ ------");
  Dump(owner, "Version", "%d", Swab_Get_Int(kOrder, prefix));
  Dump(owner, "Lenght", "%d", length);
  int32_t word = 0;
  if (!in.Read_I32(kOrder, &word, __LINE__)) return 0;
  // The word after the prefix either marks a single image or gives the number of slices.
  const bool single = word == PQCT_SINGLE_IMAGE;
  // For a single image the word is the detector record's size, so the input goes back to position
  // 8 for Get_Header to read it again.
  if (single && !in.Seek(8, __LINE__)) return 0;

  // The record order is fixed: detector, patient, then the picture record or the slice table.
  std::vector<uint8_t> rec;
  if (!Get_Header(owner, in, &rec) ||
      !Dichte_pQCT_Read_DetRec(owner, ima, rec.data(), static_cast<int32_t>(rec.size())))
    return 0;
  if (!Get_Header(owner, in, &rec) ||
      !Dichte_pQCT_Read_PatInfoRec(owner, ima, rec.data(), static_cast<int32_t>(rec.size())))
    return 0;
  if (single) {
    // The single image's pixels start at the offset from the prefix.
    ima->ima_offset = length;
    if (!Get_Header(owner, in, &rec) ||
        !Dichte_pQCT_Read_PicInfoRec(owner, ima, rec.data(), static_cast<int32_t>(rec.size())))
      return 0;
  } else if (!Read_Slices(owner, in, ima, word)) {
    return 0;
  }
  Error_Fct(owner, Dump_Kind, MK_BLACK "-----------------------------------------");
  in.Close();
  return 1;
}

int Dichte_pQCT_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Dichte_pQCT_Read_Image()");
  // Without slice storage, as for a single image, this read produces nothing.
  const auto* s = static_cast<const Storage_Dichte_pQCT*>(ima->g2.storage);
  if (!s) return 0;
  const int x = ima->x, y = ima->y;
  const size_t pixels = static_cast<size_t>(x) * static_cast<size_t>(y);
  // Zeroed 16-bit pixels, so rows past the last band stay at zero.
  auto* buf = static_cast<uint8_t*>(calloc(pixels ? pixels : 1, 2));
  if (!buf) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "buf", static_cast<int64_t>(pixels), 2);
    return 0;
  }
  // The last slice is not shown; the bands that fit the image are.
  int bands = s->count - 1;
  // Each band takes PQCT_BAND_ROWS rows plus one separator row, so only whole bands that fit
  // within y rows are filled.
  const int room = y / (PQCT_BAND_ROWS + 1);
  if (bands > room) bands = room;
  Reader_Input in(owner, kSource);
  bool ok = in.Open(ima, __LINE__);
  for (int i = 0; ok && i < bands; ++i) {
    // Band i starts at row i * (PQCT_BAND_ROWS + 1), two bytes per pixel.
    uint8_t* band = buf + static_cast<size_t>(x) * 2 * (PQCT_BAND_ROWS + 1) * static_cast<size_t>(i);
    const int64_t n = static_cast<int64_t>(x) * 2 * PQCT_BAND_ROWS;
    ok = in.Seek(s->offset[i], __LINE__) && in.Read(band, n, __LINE__);
    // The row after each band is filled with the low byte of PQCT_SEPARATOR in both bytes of every
    // pixel.
    if (ok) memset(band + n, PQCT_SEPARATOR & 0xFF, static_cast<size_t>(x) * 2);
  }
  in.Close();
  // A failed seek or read stops the loop and leaves no image data.
  uint8_t* data = ok ? Image_Read_Process(owner, ima, buf) : nullptr;
  if (!data) {
    // The raw buffer is freed here only when no processed data was produced.
    free(buf);
    return 0;
  }
  ima->data = data;
  return 1;
}

void* Dichte_pQCT_Copy_Compression(HWND owner, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in Dichte_pQCT_Copy_Compression()");
  const auto* s = static_cast<const Storage_Dichte_pQCT*>(source->g2.storage);
  // Returns a new deep copy of the slice table, or null when the source has none or allocation
  // fails.
  return s ? Copy_Storage(owner, s, "data") : nullptr;
}

int Dichte_pQCT_Copy_Header(HWND owner, Image_Header* target, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in Dichte_pQCT_Copy_Header()");
  // A source without slice storage copies nothing and still succeeds.
  if (const auto* s = static_cast<const Storage_Dichte_pQCT*>(source->g2.storage))
    return (target->g2.storage = Copy_Storage(owner, s, "target->g2.storage")) != nullptr;
  return 1;
}

void Dichte_pQCT_Free_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Dichte_pQCT_Free_Header()");
  Free_Storage(static_cast<Storage_Dichte_pQCT*>(ima->g2.storage));
  // Cleared after freeing, so a later free or copy of this header finds no storage.
  ima->g2.storage = nullptr;
}
