// CT 9800 files: a 512-byte lead block ("9800" and the block table), the
// global, exam and image headers, an optional image map (the coded span of
// each row) and the pixels as a stream of value and difference codes.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_blocks.h"
#include "convert/readers/ge/ge_older.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"
#include "util/text_markup.h"

using ge_blocks::S16;

// Shared between the image-header decoder and GE_CT9800_Read_Header: cleared at the start of each
// header read, set from the image header, then read right after the three decoders to decide
// whether the map block is read.
uint8_t GE_CT9800_Map_Used = 0;

namespace {

constexpr const char* kSource = "local_Ge_CT9800";
// The lead block is read whole: its first four bytes hold the "9800" key, and its words at bytes
// 66 to 89 hold the block table.
constexpr int kLeadBytes = 512;

// Reads the float stored at byte `at` of a block through Swab_Get_Float_DG with first argument 1;
// every float field of the three headers goes through it.
inline float DG(const uint8_t* b, int at) { return Swab_Get_Float_DG(1, b + at); }

using Buffer = std::unique_ptr<uint8_t, decltype(&free)>;

// Needs `owner` in scope; passes the slot's address, block, offset and width to Text_Fill with
// this file's source name and line, and callers return 0 when it fails.
#define FILL(slot, b, at, width) \
  ge_blocks::Text_Fill(owner, &(slot), b, at, width, "ima->" #slot, kSource, __LINE__)

// Only the low byte of Dump_Kind decides whether dumps are on; every dump block below is gated by
// it.
bool Dumping() { return (Dump_Kind & 0xFF) != 0; }

void Dump_Line(HWND owner, const char* label, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The value is formatted into 256 bytes, so vsnprintf cuts longer text; the label is left-aligned
// in 22 columns.
void Dump_Line(HWND owner, const char* label, const char* format, ...) {
  char value[256];
  va_list args;
  va_start(args, format);
  vsnprintf(value, sizeof value, format, args);
  va_end(args);
  Error_Fct(owner, Dump_Kind, MK_BLACK "%-22s" MK_BLUE "%s", label, value);
}

// A code's name, or "" when the table has none for it.
const char* Name_Of(const char* const* names, int count, int code) {
  // Codes come straight from the file, so negative or too large codes give "" rather than reading
  // past the table; `count` must equal the table's length at each call.
  return code >= 0 && code < count ? names[code] : "";
}

void Trace_Words(HWND owner, const uint8_t* b, int at) {
  // Traces the six words in the order the date fields use: month, day, year, hour, minute, second.
  Error_Fct(owner, KIND_TRACE3, "month:%d day:%d year:%d H:%d M:%d S:%d", S16(b, at), S16(b, at + 2),
            S16(b, at + 4), S16(b, at + 6), S16(b, at + 8), S16(b, at + 10));
}

// The local date and time of six words (month, day, year, hour, minute,
// second) as the exam header's dump shows them; "" when there is none.
std::string Exam_Time_Text(const uint8_t* b, int at) {
  const int month = S16(b, at), day = S16(b, at + 2), year = S16(b, at + 4);
  // Hours, minutes and seconds are folded into one fraction and split back below, e.g. 14, 30, 15
  // gives 14.504166 hours.
  const float hours = static_cast<float>(S16(b, at + 6)) + static_cast<float>(S16(b, at + 8)) / 60.0f +
                      static_cast<float>(S16(b, at + 10)) / 3600.0f;
  std::tm tm{};
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  // A year above 1000 is taken as a full year (1987 becomes 87); a smaller one is taken as years
  // since 1900 already.
  tm.tm_year = year > 1000 ? year - 1900 : year;
  // -1 lets mktime decide whether daylight saving applies.
  tm.tm_isdst = -1;
  tm.tm_hour = static_cast<int>(hours);
  const float minutes = (hours - static_cast<float>(tm.tm_hour)) * 60.0f;
  tm.tm_min = static_cast<int>(minutes);
  // Worked through from 14.504166: hour 14, minutes 30.25, minute 30, seconds 0.25 * 60 + 0.5
  // rounds to 15; the 0.5 absorbs float error in the round trip.
  tm.tm_sec = static_cast<int>((minutes - static_cast<float>(tm.tm_min)) * 60.0f + 0.5f);
  std::time_t count = mktime(&tm);
  // A mktime failure and an all-zero date both become 0, which yields "".
  if (count == static_cast<std::time_t>(-1) || (day == 0 && month == 0 && year == 0)) count = 0;
  if (count == 0) return "";
  std::tm local{};
  // Converting back through localtime_r gives normalised fields, so for example day 32 of a month
  // shows as the next month's first day.
  if (!localtime_r(&count, &local)) return "";
  char text[61];
  // The result looks like "05 Mar 1988  14:30:15"; 61 bytes hold it with room to spare.
  strftime(text, sizeof text, "%d %b %Y  %H:%M:%S", &local);
  return text;
}

std::string Date_Time_Text(Date_Record* date, Time_Record* time) {
  const char* text = Vald_Date_Time_To_Text(date, time);
  // A null text becomes "" so the result can always go to a %s field.
  return text ? text : "";
}

// One header block of at least the decoders' size, read whole at its place.
Buffer Read_Block(HWND owner, Reader_Input& in, const char* name, int64_t pos, int64_t size, int line) {
  Buffer none(nullptr, &free);
  // The decoders read fixed offsets and rely on a block at least GE_CT9800_BLOCK_SIZE long; a
  // block table size is (word + 1) * 512, so it is at least 512.
  if (size < GE_CT9800_BLOCK_SIZE) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "Invalid Image: the %s block holds " MK_BLUE "%lld" MK_BLACK " bytes, not the %d it needs",
              name, static_cast<long long>(size), GE_CT9800_BLOCK_SIZE);
    return none;
  }
  if (!in.Seek(pos, line)) return none;
  // Read_New's buffer is wrapped at once so it is released with free on every return path; a
  // failed seek yields an empty buffer.
  return Buffer(in.Read_New(size, "buf", line), &free);
}

void Set_Patient_Orientation(HWND owner, const uint8_t* b, Image_Header* ima) {
  // Entry code 1 is stored as 0x10 and 2 as 0x20; any other code only warns and leaves the field
  // as it was.
  const int entry = S16(b, 98);
  if (entry == 1 || entry == 2)
    ima->g3.patient_entry = entry == 1 ? 0x10 : 0x20;
  else
    Error_Fct(owner, Dump_Kind, MK_WARNING_NORMAL "Invalid value for Patient orient. (val=%d)", entry);
  // Maps AP codes 1 to 4 (prone, supine, left and right lateral in the dump table) to 2, 1, 3 and
  // 4; index 0 is never used.
  static constexpr uint8_t kPositions[] = {0, 2, 1, 3, 4};
  const int ap = S16(b, 100);
  if (ap >= 1 && ap <= 4)
    ima->g3.patient_position = kPositions[ap];
  else
    Error_Fct(owner, Dump_Kind, MK_WARNING_NORMAL "Invalid value for AP orient. (val=%d)", ap);
}

// When the diameter over the matrix and the pixel size disagree by more
// than 0.01 mm, the pixel size is the voxel size and the extent is unknown.
void Check_Pixel_Size(float pixel, float* dim, float* size, uint16_t matrix) {
  // Example: a 250 mm diameter over 512 pixels gives 0.488; a pixel size of 0.49 agrees and
  // nothing changes, while 0.7 sets the size to 0.7 and the diameter to 0. A 0/0 ratio is NaN and
  // keeps both.
  const float r = *dim / static_cast<float>(matrix);
  if (std::isnan(r)) return;
  if (pixel - 0.01f > r || r > pixel + 0.01f) {
    *size = pixel;
    *dim = 0.0f;
  }
}

void Set_File_Type(HWND owner, const uint8_t* b, Image_Header* ima) {
  // Codes 1 and 2 set axial or scout (axial also marks the orientation known), 3, 4 and 6 clear
  // the scan type, 5 is a screen save; any other code warns and keeps the earlier scan type.
  const int type = S16(b, 434);
  switch (type) {
    case 1:
      ima->scan_type = SCAN_AXIAL;
      ima->flags |= IMA_ORIENTATION_KNOWN;
      break;
    case 2: ima->scan_type = SCAN_SCOUT; break;
    case 3:
    case 4:
    case 6: ima->scan_type = 0; break;
    case 5: ima->scan_type = SCAN_SCRN_SAVE; break;
    default:
      Error_Fct(owner, Dump_Kind, MK_WARNING_NORMAL "Invalid value for File Type (val=%d)", type);
      return;
  }
  // Only scouts carry an orientation: 1 adds sagittal, any other value adds coronal, with a
  // warning unless it is 2.
  if (!(ima->scan_type & SCAN_SCOUT)) return;
  const int scout = S16(b, 470);
  if (scout == 1) {
    ima->scan_type |= SCAN_SAGITTAL;
    return;
  }
  ima->scan_type |= SCAN_CORONAL;
  if (scout != 2) Error_Fct(owner, Dump_Kind, MK_WARNING_NORMAL "Invalid value for Scout Orient. (val=%d)", scout);
}

void Dump_Image(HWND owner, const uint8_t* b, Image_Header* ima) {
  if (!Dumping()) return;
  // Each table is indexed by the raw code, so index 0 (and 1 for group types) shows as "".
  static const char* const kGroups[] = {"", "", "scout", "standard", "dynamic"};
  static const char* const kFovs[] = {"", "head", "small", "med", "large"};
  static const char* const kBowties[] = {"", "body", "head"};
  static const char* const kDasDirs[] = {"", "CW", "CCW"};
  static const char* const kEntries[] = {"", "head first", "feet first"};
  static const char* const kAps[] = {"", "prone", "supine", "left lateral", "right lateral"};
  static const char* const kTypes[] = {"", "prospective", "scout", "retrospective", "segmented", "screen save",
                                       "plot"};
  static const char* const kScouts[] = {"", "AP", "Lateral"};
  Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ GE Ct 9800 Image header ------ ------");
  Dump_Line(owner, "Revision Code:", "%2.2s", ge_older::Field(b, 0, 2).c_str());
  Dump_Line(owner, "Scan station ID:", "%-d", S16(b, 2));
  Dump_Line(owner, "Exam Number:", "%-d", S16(b, 4));
  Dump_Line(owner, "Position number:", "%-d", S16(b, 20));
  Dump_Line(owner, "Group type:", "%s", Name_Of(kGroups, 5, S16(b, 24)));
  Dump_Line(owner, "Group number:", "%-d", S16(b, 26));
  Dump_Line(owner, "Group Description:", "%30.30s", ge_older::Field(b, 28, 30).c_str());
  Dump_Line(owner, "Scan number:", "%-d", S16(b, 92));
  Dump_Line(owner, "Image number:", "%-d", S16(b, 94));
  Dump_Line(owner, "Recon fiel of View:", "%s", Name_Of(kFovs, 5, S16(b, 96)));
  Dump_Line(owner, "Patient orient.:", "%s", Name_Of(kEntries, 3, S16(b, 98)));
  Dump_Line(owner, "AP orient.:", "%s", Name_Of(kAps, 5, S16(b, 100)));
  Dump_Line(owner, "Position Reference:", "%6.6s", ge_older::Field(b, 102, 6).c_str());
  Dump_Line(owner, "Contrast:", "%s", S16(b, 108) == 1 ? "yes" : "no");
  Dump_Line(owner, "Contrast Description:", "%s", ge_older::Field(b, 110, 64).c_str());
  Dump_Line(owner, "Bowtie Filter:", "%s", Name_Of(kBowties, 3, S16(b, 174)));
  Dump_Line(owner, "Aperture:", "%-.2f " MK_BLACK "mm", DG(b, 176));
  Dump_Line(owner, "Generator Voltage:", "%-d " MK_BLACK "KVP", S16(b, 180));
  Dump_Line(owner, "Tube current:", "%-d " MK_BLACK "mA", S16(b, 182));
  Dump_Line(owner, "Gantry Tilt:", "%-.2f", DG(b, 184));
  Dump_Line(owner, "Table height:", "%-.2f " MK_BLACK "mm", DG(b, 188));
  Dump_Line(owner, "Table pos:", "%-.2f mm", DG(b, 192));
  Dump_Line(owner, "Scan Time:", "%-.2f", DG(b, 196));
  Dump_Line(owner, "DAS read dir. :", "%s", Name_Of(kDasDirs, 3, S16(b, 242)));
  Dump_Line(owner, "Image size:", "%-d", S16(b, 246));
  Dump_Line(owner, "Detectors/view:", "%-d", S16(b, 262));
  Dump_Line(owner, "Views/scan:", "%-d", S16(b, 272));
  Dump_Line(owner, "X recon. diam.:", "%-.0f", DG(b, 286));
  Dump_Line(owner, "Y recon. diam.:", "%-.0f", DG(b, 290));
  Dump_Line(owner, "magnification fact.:", "%-.2f", DG(b, 308));
  Dump_Line(owner, "Image X Center:", "%-.2f", DG(b, 312));
  Dump_Line(owner, "Image Y Center:", "%-.2f", DG(b, 316));
  Dump_Line(owner, "Window setting:", "%-d", S16(b, 320));
  Dump_Line(owner, "Level setting:", "%-d", S16(b, 322));
  // Shows the image date and time that GE_CT9800_Read_Image_Header set before calling this, not
  // words read here.
  Dump_Line(owner, "Image Creation date:", "%s", Date_Time_Text(&ima->g1.image_date, &ima->g1.image_time).c_str());
  Dump_Line(owner, "Image map used:", "%s", S16(b, 348) == 1 ? "yes" : "no");
  Dump_Line(owner, "Image Pixel Size:", "%-.2f " MK_BLACK "mm", DG(b, 430));
  Dump_Line(owner, "File Type:", "%s", Name_Of(kTypes, 7, S16(b, 434)));
  Dump_Line(owner, "Data Range:", "%-d", S16(b, 436));
  Dump_Line(owner, "Recon. X Diameter:", "%-.2f", DG(b, 444));
  Dump_Line(owner, "Recon. Y Diameter:", "%-.2f", DG(b, 448));
  Dump_Line(owner, "Recon. X Center:", "%-.2f", DG(b, 452));
  Dump_Line(owner, "Recon. Y Center:", "%-.2f", DG(b, 456));
  Dump_Line(owner, "Target Mag. Factor:", "%-.2f", DG(b, 460));
  Dump_Line(owner, "Compression Type:", "%-d", S16(b, 468));
  Dump_Line(owner, "Scout Orient:", "%s", Name_Of(kScouts, 3, S16(b, 470)));
}

// A copy of a row table of `rows` entries; none after an allocation failure.
Storage_GE_CT9800* Copy_Storage(HWND owner, const Storage_GE_CT9800* source, int rows, const char* var) {
  // Makes a deep copy, so the copy and the source can each be freed on their own.
  auto* copy = static_cast<Storage_GE_CT9800*>(malloc(sizeof(Storage_GE_CT9800)));
  if (!copy) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, var, 1, sizeof(Storage_GE_CT9800));
    return nullptr;
  }
  copy->line_size = nullptr;
  if (source->line_size) {
    // max(rows, 1) keeps the request nonzero when there are no rows; the copy still moves rows * 2
    // bytes.
    copy->line_size = static_cast<int16_t*>(malloc(static_cast<size_t>(std::max(rows, 1)) * 2));
    if (!copy->line_size) {
      Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "t_comp->line_size", rows, 2);
      // The outer block is released too, so a failure never hands back a copy without its row
      // table.
      free(copy);
      return nullptr;
    }
    memcpy(copy->line_size, source->line_size, static_cast<size_t>(rows) * 2);
  }
  return copy;
}

}  // namespace

int GE_CT9800_Read_Global_Header(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_CT9800_Read_Global_Header()");
  if (Dumping()) {
    Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ GE CT 9800 Global header ------ ------");
    Dump_Line(owner, "Revision Code:", "%2.2s", ge_older::Field(b, 6, 2).c_str());
    Dump_Line(owner, "File Name:", "%s", ge_older::Field(b, 32, 14).c_str());
  }
  Trace_Words(owner, b, 12);
  // The words at 12, 14 and 16 are month, day and year, handed to Vald_Date_Set as year, month,
  // day; the time words at 18 to 22 are hour, minute, second.
  Vald_Date_Set(&ima->g1.study_date, S16(b, 16), S16(b, 12), S16(b, 14));
  Vald_Time_Set(&ima->g1.study_time, S16(b, 18), S16(b, 20), S16(b, 22));
  if (Dumping())
    Dump_Line(owner, "Exam Creation date:", "%s", Date_Time_Text(&ima->g1.study_date, &ima->g1.study_time).c_str());
  return 1;
}

int GE_CT9800_Read_Exam_Header(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_CT9800_Read_Exam_Header()");
  // The 16-bit word is sign-extended before it becomes unsigned, so -1 is stored as 0xFFFFFFFF.
  ima->g1.study_num = static_cast<uint32_t>(static_cast<int32_t>(S16(b, 6)));
  // A failed text fill ends decoding with 0; the two name fills below have no result to check.
  if (!FILL(ima->g3.patient_ID, b, 22, 12)) return 0;
  ge_blocks::Name_Fill(&ima->g3.patient_name, "%30.30s", b, 34);
  ge_blocks::Name_Fill(&ima->g3.physician_name, "%30.30s", b, 64);
  if (!FILL(ima->g3.hospital_name, b, 94, 24) || !FILL(ima->g1.study_comment, b, 152, 80)) return 0;
  Trace_Words(owner, b, 244);
  const std::string start = Exam_Time_Text(b, 244);
  Trace_Words(owner, b, 256);
  const std::string end = Exam_Time_Text(b, 256);
  // The two distances are stored whether or not dumping is on.
  ima->g4.dist_source_detector = DG(b, 284);
  ima->g4.dist_source_patient = DG(b, 288);
  if (Dumping()) {
    // Here code 0 is CW and 1 is CCW, while the image header's table uses 1 and 2.
    static const char* const kDasDirs[] = {"CW", "CCW"};
    Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ GE CT 9800 Exam header ------ ------");
    Dump_Line(owner, "Revision Code:", "%2.2s", ge_older::Field(b, 0, 2).c_str());
    Dump_Line(owner, "CT System Number:", "%-d", S16(b, 2));
    Dump_Line(owner, "CT Station ID:", "%-d", S16(b, 4));
    Dump_Line(owner, "Exam Number:", "%-d", S16(b, 6));
    Dump_Line(owner, "Patient ID:", "%12.12s", ge_older::Field(b, 22, 12).c_str());
    Dump_Line(owner, "Patient Name:", "%30.30s", ge_older::Field(b, 34, 30).c_str());
    Dump_Line(owner, "Refering Physician:", "%30.30s", ge_older::Field(b, 64, 30).c_str());
    Dump_Line(owner, "Hospital:", "%24.24s", ge_older::Field(b, 94, 24).c_str());
    Dump_Line(owner, "Operator Initials:", "%4.4s", ge_older::Field(b, 148, 4).c_str());
    Dump_Line(owner, "Exam Description:", "%80.80s", ge_older::Field(b, 152, 80).c_str());
    Dump_Line(owner, "Number of scouts:", "%d", S16(b, 232));
    Dump_Line(owner, "Exam Start:", "%s", start.c_str());
    Dump_Line(owner, "Exam End:", "%s", end.c_str());
    Dump_Line(owner, "Detector Type:", "%-d", S16(b, 272));
    Dump_Line(owner, "Number of Detectors:", "%-d", S16(b, 274));
    Dump_Line(owner, "Detector Spacing:", "%.3f mm", DG(b, 280));
    Dump_Line(owner, "Dist Source-Detector", "%.3f", DG(b, 284));
    Dump_Line(owner, "Dist Source-Center:", "%.3f", DG(b, 288));
    Dump_Line(owner, "DAS Type:", "%4.4s", ge_older::Field(b, 294, 4).c_str());
    Dump_Line(owner, "DAS read dir. :", "%s", Name_Of(kDasDirs, 2, S16(b, 298)));
  }
  return 1;
}

int GE_CT9800_Read_Image_Header(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_CT9800_Read_Image_Header()");
  Image_Group_1& g1 = ima->g1;
  Image_Group_4& g4 = ima->g4;
  // The series number comes from the group number word; the acquisition and image numbers are
  // sign-extended the same way.
  g1.series_num = static_cast<uint32_t>(static_cast<int32_t>(S16(b, 26)));
  if (!FILL(g1.series_comment, b, 28, 30)) return 0;
  g1.acquisition_num = static_cast<uint32_t>(static_cast<int32_t>(S16(b, 92)));
  g1.image_num = static_cast<uint32_t>(static_cast<int32_t>(S16(b, 94)));
  Set_Patient_Orientation(owner, b, ima);
  g4.contrast_flag = S16(b, 108) != 0 ? 1 : 0;
  std::string contrast = ge_older::Field(b, 110, 64);
  // The field is copied and trimmed in place before it is stored, so the header bytes stay
  // unchanged.
  Str_Trim(contrast.data());
  if (!Record_Text_Fill(owner, &g4.contrast_str, contrast.c_str(), "ima->g4.contrast_str", __LINE__, kSource))
    return 0;
  // The aperture becomes the slice thickness and the table position the slice origin along z.
  g1.size.z = DG(b, 176);
  g4.kvp = static_cast<float>(S16(b, 180));
  g4.tube_current = static_cast<float>(S16(b, 182));
  g4.gantry_tilt = DG(b, 184);
  g4.table_height = DG(b, 188);
  g1.org.z = DG(b, 192);
  g4.scan_time = DG(b, 196);
  // A scout (file type 2) is detectors per view wide and views per scan high; any other type is a
  // square of the image size word.
  if (S16(b, 434) == 2) {
    ima->x = static_cast<uint16_t>(S16(b, 262));
    ima->y = static_cast<uint16_t>(S16(b, 272));
  } else {
    ima->x = ima->y = static_cast<uint16_t>(S16(b, 246));
  }
  // The reconstruction diameters give the extent; Check_Pixel_Size may then replace them with the
  // pixel size.
  g4.recon_diameter = g1.dim.x = DG(b, 286);
  g1.dim.y = DG(b, 290);
  g1.org.x = DG(b, 312);
  g1.org.y = DG(b, 316);
  ima->g2.window_width = S16(b, 320);
  ima->g2.window_center = S16(b, 322);
  Trace_Words(owner, b, 330);
  Vald_Date_Set(&g1.image_date, S16(b, 334), S16(b, 330), S16(b, 332));
  Vald_Time_Set(&g1.image_time, S16(b, 336), S16(b, 338), S16(b, 340));
  // Any odd value means an image map follows; GE_CT9800_Read_Header reads this right after the
  // decoders.
  GE_CT9800_Map_Used = S16(b, 348) % 2 != 0 ? 1 : 0;
  const float pixel = DG(b, 430);
  // Has to come after ima->x and ima->y are set, since they are the matrix the diameters are
  // divided by.
  Check_Pixel_Size(pixel, &g1.dim.x, &g1.size.x, ima->x);
  Check_Pixel_Size(pixel, &g1.dim.y, &g1.size.y, ima->y);
  Set_File_Type(owner, b, ima);
  Dump_Image(owner, b, ima);

  // Pixels are stored in 16 bits with 12 significant unsigned bits; the fill's low 16 bits are 0,
  // which GE_CT9800_Read_Image writes outside each mapped row.
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  g1.orient_mode = 0;
  Image_Group_2& g2 = ima->g2;
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_size = 12;
  g2.pix_high_bit = 11;
  g2.pix_sign = 0;
  g2.pix_fill = INT32_MIN;
  g2.pix_offset = -1000.0f;
  g2.compression = 1;
  Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ ------ ------ ------");
  return 1;
}

int GE_CT9800_Read_Image_Map(HWND owner, const uint8_t* b, Image_Header* ima) {
  auto* storage = static_cast<Storage_GE_CT9800*>(malloc(sizeof(Storage_GE_CT9800)));
  if (!storage) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima->g2.storage", 1, sizeof(Storage_GE_CT9800));
    return 0;
  }
  storage->line_size = nullptr;
  // The table is attached before its row array is allocated, so GE_CT9800_Free_Header releases it
  // even when a later allocation or row check fails.
  ima->g2.storage = storage;
  // The map holds one 16-bit half-width per row, in row order from byte 0.
  const int rows = ima->y;
  storage->line_size = static_cast<int16_t*>(malloc(static_cast<size_t>(std::max(rows, 1)) * 2));
  if (!storage->line_size) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ct9800->line_size", rows, 2);
    return 0;
  }
  // A row codes 2 * line_size pixels centred in the row: the half-width
  // must lie in 0..x/2.
  for (int r = 0; r < rows; ++r) {
    const int16_t half = S16(b, 2 * r);
    // Example for x = 512: a half-width of 200 codes columns 56 to 455, since start is 256 - 200
    // and the count is 400.
    if (half < 0 || half > ima->x / 2) {
      Error_Fct(owner, Error_Kind,
                MK_ERROR "Invalid Image: row " MK_BLUE "%d" MK_BLACK " of the image map codes " MK_BLUE "%d" MK_BLACK
                         " pixels in a row of %d",
                r, 2 * half, ima->x);
      return 0;
    }
    storage->line_size[r] = half;
  }
  return 1;
}

#undef FILL

int GE_CT9800_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_CT9800_Read_Header()");
  // The file's data is flagged for swapping, and a CT 9800 file is one slice of one frame.
  ima->g2.pix_swap = 1;
  GE_CT9800_Map_Used = 0;
  ima->z = ima->t = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "GE", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &ima->g4.model, "9800", "ima->g4.model", __LINE__, kSource))
    return 0;
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT | IMA_AXIAL_HEAD_FIRST;
  ima->modality = MODALITY_CT;

  Reader_Input in(owner, kSource);
  uint8_t lead[kLeadBytes] = {};
  if (!in.Open(ima, __LINE__) || !in.Read(lead, kLeadBytes, __LINE__)) return 0;
  // The lead must begin with the four key bytes; any other start ends the read with 0.
  if (memcmp(lead, "9800", 4) != 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Invalid Image: Misplaced key work \"9800\"");
    return 0;
  }
  // The enumerators follow the block table order, so BLOCKS is 6, the number of entries read.
  enum { GLOBAL, EXAM, IMAGE, IMAGE_2, MAP, DATA, BLOCKS };
  static const char* const kTraces[BLOCKS] = {"global:    %06x (%d)", "exam:      %06x (%d)",
                                              "ima head:  %06x (%d)", "ima head2: %06x (%d)",
                                              "ima map:   %06x (%d)", "ima data:  %06x (%d)"};
  int64_t pos[BLOCKS], size[BLOCKS];
  for (int i = 0; i < BLOCKS; ++i) {
    // Position words are halved with integer division, then times 4: word 5 gives 8, word 7 gives
    // 12. Size words give (word + 1) * 512, so word 0 means 512 bytes.
    pos[i] = static_cast<int64_t>(S16(lead, 66 + 2 * i) / 2) * 4;
    size[i] = (static_cast<int64_t>(S16(lead, 78 + 2 * i)) + 1) * 512;
    Error_Fct(owner, KIND_TRACE1, kTraces[i], static_cast<int>(pos[i]), static_cast<int>(size[i]));
  }
  static const char* const kNames[] = {"global header", "exam header", "image header"};
  typedef int (*Decoder)(HWND, const uint8_t*, Image_Header*);
  static const Decoder kDecoders[] = {GE_CT9800_Read_Global_Header, GE_CT9800_Read_Exam_Header,
                                      GE_CT9800_Read_Image_Header};
  // The image header is decoded last because it sets GE_CT9800_Map_Used and ima->y, which the map
  // read below needs.
  for (int i = GLOBAL; i <= IMAGE; ++i) {
    Buffer block = Read_Block(owner, in, kNames[i], pos[i], size[i], __LINE__);
    if (!block || !kDecoders[i](owner, block.get(), ima)) return 0;
  }
  if (GE_CT9800_Map_Used) {
    // At least two bytes per row are read, even when the table's size is smaller, so every row's
    // half-width lies in the buffer.
    const int64_t n = std::max<int64_t>(size[MAP], 2 * static_cast<int64_t>(ima->y));
    if (!in.Seek(pos[MAP], __LINE__)) return 0;
    Buffer map(in.Read_New(n, "buf", __LINE__), &free);
    if (!map || !GE_CT9800_Read_Image_Map(owner, map.get(), ima)) return 0;
  }
  in.Close();
  // The pixel data's place is kept in the header for GE_CT9800_Read_Image, once the input is
  // closed.
  ima->ima_offset = static_cast<int32_t>(pos[DATA]);
  return 1;
}

int GE_CT9800_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_CT9800_Read_Image()");
  int64_t n = 0;
  // `n` gets the count of coded bytes, which bounds every read of `code` below.
  Buffer buffer(ge_older::Read_Coded_Pixels(owner, ima, kSource, &n), &free);
  if (!buffer) return 0;
  const int x = ima->x, y = ima->y;
  auto* data = reinterpret_cast<uint16_t*>(ima->data);

  const auto* storage = static_cast<const Storage_GE_CT9800*>(ima->g2.storage);
  const int16_t* line_size = storage ? storage->line_size : nullptr;
  // With pix_fill INT32_MIN, the low 16 bits are 0, so unmapped margins read as 0.
  const uint16_t fill = static_cast<uint16_t>(ima->g2.pix_fill & 0xFFFF);
  const uint8_t* code = buffer.get();
  int64_t at = 0;
  // The running value lives outside the row loop, so the first difference of a row adds to the
  // last value of the row before.
  uint16_t v = 0;
  for (int r = 0; r < y; ++r) {
    uint16_t* row = data + static_cast<size_t>(r) * x;
    int start = 0, count = x;
    // With a map, only the centred span is coded and the margins on both sides get the fill;
    // without a map, all x pixels are coded.
    if (line_size) {
      const int half = line_size[r];
      if (half < 0 || half > x / 2) {
        Error_Fct(owner, Error_Kind, MK_ERROR "Invalid CT 9800 image map: row %d codes %d pixels", r, 2 * half);
        return 0;
      }
      start = x / 2 - half;
      count = 2 * half;
      std::fill(row, row + start, fill);
      std::fill(row + x - start, row + x, fill);
    }
    for (int c = start; c < start + count; ++c) {
      // A code needs one byte, and a value code needs a second; a stream that ends early is an
      // error naming the row and column.
      if (at >= n || (code[at] < 0x80 && at + 1 >= n)) {
        Error_Fct(owner, Error_Kind,
                  MK_ERROR "CT 9800 image data end at row " MK_BLUE "%d" MK_BLACK ", column " MK_BLUE "%d" MK_BLACK,
                  r, c);
        return 0;
      }
      const uint8_t b = code[at++];
      // Below 0x80 is a value, its high 7 bits plus the next byte (0x03 0xE8 is 1000). 0x80 to
      // 0xBF adds its low 6 bits (0x85 adds 5). 0xC0 and up adds the byte as signed, -64 to -1
      // (0xF6 adds -10).
      if (b < 0x80)
        v = static_cast<uint16_t>(b << 8 | code[at++]);
      else if (b < 0xC0)
        v = static_cast<uint16_t>(v + (b & 0x3F));
      else
        v = static_cast<uint16_t>(v + static_cast<int8_t>(b));
      row[c] = v;
    }
  }
  return 1;
}

void GE_CT9800_Free_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_CT9800_Free_Header()");
  auto* storage = static_cast<Storage_GE_CT9800*>(ima->g2.storage);
  if (!storage) return;
  // The pointers are cleared after freeing, so a second call finds no table and returns at once.
  free(storage->line_size);
  storage->line_size = nullptr;
  free(storage);
  ima->g2.storage = nullptr;
}

void* GE_CT9800_Copy_Compression(HWND owner, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in GE_CT9800_Copy_Compression()");
  const auto* storage = static_cast<const Storage_GE_CT9800*>(source->g2.storage);
  // Returns the new table as an untyped pointer, or null when the source has no map.
  return storage ? Copy_Storage(owner, storage, source->y, "data") : nullptr;
}

int GE_CT9800_Copy_Header(HWND owner, Image_Header* target, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE3, "in GE_CT9800_Copy_Header()");
  const auto* storage = static_cast<const Storage_GE_CT9800*>(source->g2.storage);
  // A header without a map copies nothing and succeeds; otherwise the target gets its own table,
  // so both headers can be freed on their own.
  if (!storage) return 1;
  Storage_GE_CT9800* copy = Copy_Storage(owner, storage, source->y, "target->g2.storage");
  if (!copy) return 0;
  target->g2.storage = copy;
  return 1;
}
