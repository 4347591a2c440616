// Elscint CT image files: a 1024-byte little-endian header block, a row table
// of 2048 bytes and the pixels at byte 3072, plain 16-bit words or rows in a
// difference coding that the row table describes.
#include "convert/readers/elscint/elscint.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/orientation.h"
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

constexpr const char* kSource = "local_Elscint";

// Header block offsets.
constexpr int kPatientName = 4;
constexpr int kPatientId = 24;
constexpr int kStudyNumber = 38;
constexpr int kImageNumber = 40;
constexpr int kSliceType = 43;
constexpr int kDoctor = 100;
constexpr int kComments = 120;
constexpr int kBirthDate = 160;
constexpr int kPatientSex = 162;
constexpr int kScanDate = 180;
constexpr int kScanCircle = 184;
constexpr int kScanAngle = 188;
constexpr int kTablePosition = 192;
constexpr int kTableHeight = 194;
constexpr int kGantryTilt = 196;
constexpr int kGantrySwivel = 198;
constexpr int kThickness = 200;
constexpr int kBedIncrement = 216;
constexpr int kTubeVoltage = 218;
constexpr int kTubeCurrent = 220;
constexpr int kExposure = 222;
constexpr int kScanTime = 226;
constexpr int kImageFlag = 300;
constexpr int kFilter = 332;
constexpr int kTraverseAngle = 340;
constexpr int kViewDirection = 348;
constexpr int kColumns = 370;
constexpr int kRows = 372;
constexpr int kPixelSize = 374;
constexpr int kPixelCoding = 376;
constexpr int kLeftRight = 378;
constexpr int kOriginalZoom = 382;
constexpr int kOriginalCenterX = 384;
constexpr int kOriginalCenterY = 386;
constexpr int kOriginalAngle = 388;
constexpr int kCurrentZoom = 390;
constexpr int kCurrentCenterX = 392;
constexpr int kCurrentCenterY = 394;
constexpr int kCurrentAngle = 396;
constexpr int kWindowCenter = 398;
constexpr int kWindowWidth = 400;
constexpr int kHospitalName = 570;

// Row table: the last four bytes.
constexpr int kTableTail = 2044;

// Gives null for codes not listed, in which case the slice type dump line is left out.
const char* Slice_Type_Word(int value) {
  switch (value) {
    case 0: return "rotational";
    case 1: return "surview";
    case 2: return "surview planned";
    case 3: return "surview executed";
    case 4: return "oblique";
    case 5: return "combine";
    case 6: return "tlct";
    case 7: return "rtp";
    case 8: return "multiformat";
    case 9: return "3D";
    case 10: return "3D case";
    case 11: return "stereotaxis";
    case 51: return "minisurview invisible";
    case 52: return "3D case tissue invisible";
    case 100: return "raw rot";
    case 101: return "prep data rot";
    case 102: return "filter data rot";
    case 103: return "back project. data rot";
    case 104: return "raw surv.";
    case 105: return "surview prep data";
    default: return nullptr;
  }
}

// The header block with its little-endian fields.
struct Block {
  // Must point to the whole header block; each accessor reads a little-endian field at a byte
  // offset.
  const uint8_t* b;
  int I16(int at) const { return Swab_Get_Short(0, b + at); }
  int U16(int at) const { return Swab_Get_UShort(0, b + at); }
  int32_t I32(int at) const { return Swab_Get_Int(0, b + at); }
  // A fixed-width text: up to its first NUL, trailing blanks dropped and
  // leading blanks skipped.
  std::string Text(int at, int width) const {
    // Copies exactly `width` bytes, NULs included, then cuts at the first NUL; for example, "
    // SMITH  " followed by NUL gives "SMITH".
    std::string s(reinterpret_cast<const char*>(b + at), static_cast<size_t>(width));
    s.resize(strlen(s.c_str()));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // For an all-blank text find_first_not_of gives npos, and the min with size turns that into an
    // empty string.
    return s.substr(std::min(s.find_first_not_of(' '), s.size()));
  }
};

// One dump line: the label in black, padded, and the value in blue.
void Dump(HWND owner, const char* label, const char* format, ...) {
  // A zero Dump_Kind means dumping is off, so formatting is skipped.
  if (!Dump_Kind) return;
  char value[128];
  va_list args;
  va_start(args, format);
  // Values longer than 127 characters are truncated by vsnprintf.
  vsnprintf(value, sizeof value, format, args);
  va_end(args);
  Error_Fct(owner, Dump_Kind, MK_BLACK "%-22s" MK_BLUE "%s", label, value);
}

// Adds f times the direction to x, y and z; t is left alone.
void Add_Scaled(Vect& to, const Vect& dir, float f) {
  to.x += dir.x * f;
  to.y += dir.y * f;
  to.z += dir.z * f;
}

// Passes the field expression's own text as its name for reports; callers return 0 when the fill
// fails.
#define FILL(field, text) Record_Text_Fill(owner, &(field), (text), #field, __LINE__, kSource)

// Bit 0 of the image flag marks an axial scan. Otherwise the scan is a scout whose plane follows
// the scan angle: 0 or 180 gives coronal, 90 gives sagittal, and any other angle gives a plain
// scout.
void Set_Scan_Type(Image_Header* ima, const Block& h) {
  if (h.I32(kImageFlag) & 1) {
    ima->scan_type = SCAN_AXIAL;
    return;
  }
  const int angle = h.I16(kScanAngle);
  if (angle == 0 || angle == 180)
    ima->scan_type = SCAN_SCOUT | SCAN_CORONAL;
  else if (angle == 90)
    ima->scan_type = SCAN_SCOUT | SCAN_SAGITTAL;
  else
    ima->scan_type = SCAN_SCOUT;
}

// The two bytes form a packed word with years since 1900 in bits 9–15, the month in bits 5–8 and
// the day in bits 0–4. For example, lo 0x6A and hi 0x9A give w = 39530, which is 1977, month 3,
// day 10; a zero in either byte means no date.
void Set_Birth_Date(HWND owner, Image_Header* ima, const Block& h) {
  const int lo = h.b[kBirthDate], hi = h.b[kBirthDate + 1];
  if (lo && hi) {
    const int w = lo + 256 * hi;
    Vald_Date_Set(&ima->g3.birth_date, 1900 + (w >> 9), (w >> 5) & 15, w & 31);
    const char* text = Vald_Date_Time_To_Text(&ima->g3.birth_date, nullptr);
    Dump(owner, "Date of Birth:", "%s (from %02X %02X)", text ? text : "", lo, hi);
  } else {
    Dump(owner, "Date of Birth:", "not present (from %02X %02X)", lo, hi);
  }
}

void Set_View_Direction(HWND owner, Image_Header* ima, int view) {
  // Bit 0 of the view byte means head first, bit 1 supine and bit 2 coronal.
  const bool head_first = view & 1, supine = view & 2, coronal = view & 4;
  Dump(owner, "Patient Position:", head_first ? "Head First" : "Feet First");
  ima->g3.patient_entry = head_first ? 0x10 : 0x20;
  Dump(owner, "Patient Position:", supine ? "Supine" : "Prone");
  ima->g3.patient_position = supine ? 1 : 2;
  Dump(owner, "", coronal ? "Scan is coronal" : "Scan is not coronal");
  // Coronal replaces only a plain axial type, so this must run after Set_Scan_Type; scout types
  // keep their plane.
  if (coronal && ima->scan_type == SCAN_AXIAL) ima->scan_type = SCAN_CORONAL;
}

// The word is Unix seconds. The dump uses local time, and zero leaves the dump text empty while
// image date and time are still set from it.
void Set_Scan_Date(HWND owner, Image_Header* ima, int32_t seconds) {
  static char text[60];
  text[0] = '\0';
  const time_t t = seconds;
  struct tm local;
  if (seconds && localtime_r(&t, &local)) strftime(text, sizeof text, "%d %b %Y  %H:%M:%S", &local);
  Dump(owner, "Date of scan:", "%s", text);
  Vald_Date_Set_Unix(&ima->g1.image_date, static_cast<int64_t>(seconds));
  Vald_Time_Set_Unix32(&ima->g1.image_time, seconds);
}

// The orientation flags are set unless the scan is axial with bit 0x10 of the left/right word set.
// Bit 0x2 picks right over left for x in axial and coronal scans; a plain scout leaves both axes
// unchanged.
void Set_Axes(Image_Header* ima, int left_right) {
  const bool axial = ima->scan_type & SCAN_AXIAL;
  if (!(axial && (left_right & 0x10))) ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  const uint8_t side = (left_right & 0x2) ? AXIS_RIGHT : AXIS_LEFT;
  uint8_t& ax = ima->g1.axis_x_dir;
  uint8_t& ay = ima->g1.axis_y_dir;
  if (axial) {
    ax = side;
    ay = AXIS_POSTERIOR;
  } else if (ima->scan_type & SCAN_CORONAL) {
    ax = side;
    ay = AXIS_FEET;
  } else if (ima->scan_type & SCAN_SAGITTAL) {
    ax = AXIS_POSTERIOR;
    ay = AXIS_FEET;
  }
}

// Builds the origin in mm from fields stored in tenths of mm. Table height raises y for supine (1)
// and lowers it for prone (2), and table position adds to z. This needs scan type, patient entry,
// position and ima->y already set.
void Set_Origin(HWND owner, Image_Header* ima, const Block& h) {
  Vect& org = ima->g1.org;
  org = Vect{0, 0, 0, 0};
  const float height = static_cast<float>(h.I16(kTableHeight) * 0.1);
  if (ima->g3.patient_position == 1) org.y += height;
  else if (ima->g3.patient_position == 2) org.y -= height;
  org.z += static_cast<float>(h.I16(kTablePosition) * 0.1);
  if (ima->scan_type != SCAN_AXIAL) {
    const float r = static_cast<float>(ima->y) * static_cast<float>(h.I16(kPixelSize)) / 256.0f;
    const float b = static_cast<float>(h.I16(kBedIncrement) * 0.1);
    // r cancels here, so z grows by half the bed increment; for example, 2000 tenths gives +100
    // mm.
    org.z += 0.5f * r - 0.5f * (r - b);
  }
  // Feet-first entry (0x20) mirrors the z offset.
  if (ima->g3.patient_entry == 0x20) org.z = -org.z;
  Vect hv = ima->g1.orient_h, vv = ima->g1.orient_v, nv = ima->g1.orient_n;
  Image_Orientation(owner, ima, hv, vv, nv);
  // Centers are in hundredths of mm: center X is negated along hv and center Y is added along vv,
  // so X = -1250 moves 12.5 mm along hv.
  Add_Scaled(org, hv, static_cast<float>(h.I16(kOriginalCenterX) * -0.01));
  Add_Scaled(org, vv, static_cast<float>(h.I16(kOriginalCenterY) * 0.01));
}

void Dump_View(HWND owner, const Block& h) {
  Dump(owner, "Original Zoom:", "%-.4f", h.I16(kOriginalZoom) * 0.01);
  Dump(owner, "Original X center:", "%-.4f mm", h.I16(kOriginalCenterX) * 0.01);
  Dump(owner, "Original y center:", "%-.4f mm", h.I16(kOriginalCenterY) * 0.01);
  Dump(owner, "Original rot. angle:", "%-d deg", h.I16(kOriginalAngle));
  Dump(owner, "Current Zoom:", "%-.4f", h.I16(kCurrentZoom) * 0.01);
  Dump(owner, "Current X center:", "%-.4f mm", h.I16(kCurrentCenterX) * 0.01);
  Dump(owner, "Current y center:", "%-.4f mm", h.I16(kCurrentCenterY) * 0.01);
  Dump(owner, "Current rot. angle:", "%-d deg", h.I16(kCurrentAngle));
  Dump(owner, "Table position:", "%-.2f mm", h.I16(kTablePosition) * 0.1);
  Dump(owner, "Table height:", "%-.2f mm", h.I16(kTableHeight) * 0.1);
  Dump(owner, "image flag:", "0x%08x", static_cast<unsigned>(h.I32(kImageFlag)));
  Dump(owner, "Slice type flag:", "0x%02x", h.b[kSliceType]);
  Dump(owner, "view dir flag:", "0x%02x", h.b[kViewDirection]);
  Dump(owner, "left/right flag:", "0x%04x", h.U16(kLeftRight));
  Dump(owner, "start traverse angle:", "%-d deg", h.I16(kTraverseAngle));
  Dump(owner, "Scan angle:", "%-d deg", h.I16(kScanAngle));
}

// The report of a row the decoder cannot take.
void Report_Bad_Row(HWND owner, int row) {
  Error_Fct(owner, Error_Kind, MK_ERROR_BARE " in Elscint Compression !");
  Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "Bad line length, line " MK_BLUE "%d", row);
}

// Zero marks an empty row; any other length must lie within the row word limits.
bool Row_Length_Ok(int n) { return n == 0 || (n >= ELSCINT_MIN_ROW_WORDS && n <= ELSCINT_MAX_ROW_WORDS); }

// Asks for at least one element even when rows is zero or negative. `zeroed` selects calloc, and a
// failure is reported with the requested row count.
template <class T>
bool Alloc_Table(HWND owner, T** table, int rows, bool zeroed, const char* var, int line) {
  const size_t n = static_cast<size_t>(rows > 0 ? rows : 1);
  *table = static_cast<T*>(zeroed ? calloc(n, sizeof(T)) : malloc(n * sizeof(T)));
  if (*table) return true;
  Report_Alloc_Failure(owner, line, kSource, zeroed ? ALLOC_CALLOC : ALLOC_MALLOC, var, rows,
                       static_cast<int64_t>(sizeof(T)));
  return false;
}

// Accepts null, and the tables may be null, so partly built records can be released here.
void Free_Storage(Storage_Elscint* s) {
  if (!s) return;
  free(s->line_offset);
  free(s->line_length);
  free(s->line_start);
  free(s->line_stop);
  free(s);
}

// A copy of a row table; none after a memory error (reported, `var` naming
// the record).
Storage_Elscint* Copy_Storage(HWND owner, const Storage_Elscint* src, const char* var) {
  // calloc leaves the table pointers null, so Free_Storage can release a copy that failed halfway.
  auto* t = static_cast<Storage_Elscint*>(calloc(1, sizeof(Storage_Elscint)));
  if (!t) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, var, 1, static_cast<int64_t>(sizeof(Storage_Elscint)));
    return nullptr;
  }
  t->table_tail = src->table_tail;
  t->rows = src->rows;
  const int n = src->rows;
  // A negative row count copies no rows.
  const size_t rows = static_cast<size_t>(n > 0 ? n : 0);
  if (!Alloc_Table(owner, &t->line_offset, n, false, "el_target->line_offset", __LINE__) ||
      !Alloc_Table(owner, &t->line_length, n, false, "el_target->line_length", __LINE__) ||
      !Alloc_Table(owner, &t->line_start, n, false, "el_target->line_start", __LINE__) ||
      !Alloc_Table(owner, &t->line_stop, n, false, "el_target->line_stop", __LINE__)) {
    Free_Storage(t);
    return nullptr;
  }
  if (rows) {
    memcpy(t->line_offset, src->line_offset, rows * sizeof(int32_t));
    memcpy(t->line_length, src->line_length, rows * sizeof(int16_t));
    memcpy(t->line_start, src->line_start, rows * sizeof(int16_t));
    memcpy(t->line_stop, src->line_stop, rows * sizeof(int16_t));
  }
  return t;
}

// The next difference of a row's byte stream; false when it would run past
// the row's `end`.
bool Next_Difference(const uint8_t* bytes, int end, int* pos, int* d) {
  // A byte with bit 7 clear is a 7-bit difference signed by bit 6, so 0x05 gives 5 and 0x7E gives
  // -2. With bit 7 set, its low 7 bits and the next byte form a 15-bit value signed by bit 14, so
  // 0x80 0x10 gives 16 and 0xFF 0xFE gives -2.
  if (*pos >= end) return false;
  const int b = bytes[(*pos)++];
  if (!(b & 0x80)) {
    *d = (b & 0x40) ? (b & 0x7F) - 0x80 : (b & 0x7F);
    return true;
  }
  if (*pos >= end) return false;
  const int v = ((b & 0x7F) << 8) | bytes[(*pos)++];
  *d = (v & 0x4000) ? v - 0x8000 : v;
  return true;
}

// Decodes one row of n words into the image row `pixels` of `width`
// columns; false for a bad row, the row kept as far as it was decoded.
bool Decode_Row(uint8_t* bytes, int n, uint16_t* pixels, int width) {
  // Word 0 is the start column s, word 1 the first pixel, word 2 the difference count c, and the
  // last word the pixel at s + c. All four are read before the swap below, so they stay
  // little-endian.
  const int s = Swab_Get_Short(0, bytes);
  const uint16_t first = Swab_Get_UShort(0, bytes + 2);
  const int c = Swab_Get_Short(0, bytes + 4);
  const uint16_t last = Swab_Get_UShort(0, bytes + 2 * n - 2);
  // The row's last pixel must fall inside the image row; with width 512, s = 10 and c = 501 just
  // fits at column 511.
  if (s < 0 || c < 0 || s + c >= width) return false;
  // Words 3 to n - 2 carry their difference bytes high byte first.
  for (int w = 3; w <= n - 2; ++w) std::swap(bytes[2 * w], bytes[2 * w + 1]);
  pixels[s] = first;
  // Difference bytes begin after the three head words.
  int pos = 6;
  for (int k = 1; k < c; ++k) {
    int d = 0;
    if (!Next_Difference(bytes, 2 * n, &pos, &d)) return false;
    const uint16_t prev = pixels[s + k - 1];
    uint16_t v = static_cast<uint16_t>(prev + d);
    // A sum above 4096, which includes negative results wrapped by uint16_t, keeps the previous
    // value; prev 3 with d = -5 gives 65534 and so stays 3.
    if (v > 4096) v = prev;
    pixels[s + k] = v;
  }
  // With c = 0 the row holds only the first pixel, at column s.
  if (c) pixels[s + c] = last;
  return true;
}

}  // namespace

// Fills the header from the block in an order the helpers depend on: scan type, then view
// direction, which may change it, then axes, and origin last, since that reads y, patient entry,
// position and scan type.
int Elscint_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Elscint_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ Elscint header ------ ------");
  const Block h{header};
  if (!FILL(ima->g4.manufacturer, "Elscint")) return 0;

  ima->modality = MODALITY_CT;
  ima->x = static_cast<uint16_t>(h.I16(kColumns));
  ima->y = static_cast<uint16_t>(h.I16(kRows));
  Image_Group_2& g2 = ima->g2;
  g2.pix_plane = 1;
  g2.pix_sign = 0;
  g2.pix_store = 16;
  // 12 significant bits in 16-bit words, with the -1000 offset applied to the stored values.
  g2.pix_size = 12;
  g2.pix_high_bit = 11;
  g2.pix_offset = -1000.0f;
  // The coding byte is taken as given; Elscint_PreProc and Elscint_Read_Image do the row decoding.
  g2.compression = header[kPixelCoding];

  const int slice_type = header[kSliceType];
  if (const char* word = Slice_Type_Word(slice_type)) Dump(owner, "Slice type:", "%s", word);
  Set_Scan_Type(ima, h);

  const std::string hospital = h.Text(kHospitalName, 20);
  const std::string patient_id = h.Text(kPatientId, 13);
  Dump(owner, "Hospital Name:", "%s", hospital.c_str());
  Dump(owner, "Patient Name:", "%s", h.Text(kPatientName, 20).c_str());
  Dump(owner, "Patient ID:", "%s", patient_id.c_str());
  Set_Birth_Date(owner, ima, h);
  Dump(owner, "Patient Sex:", "%1.1s", reinterpret_cast<const char*>(header + kPatientSex));
  if (!FILL(ima->g3.hospital_name, hospital.c_str())) return 0;
  // Names are formatted from at most 20 raw header bytes.
  Make_Vald_Name_From_Fmt(&ima->g3.patient_name, "%20.20s", reinterpret_cast<const char*>(header + kPatientName),
                          NAME_ORDER_DEFAULT);
  if (!FILL(ima->g3.patient_ID, patient_id.c_str())) return 0;
  ima->g3.patient_sex = static_cast<char>(header[kPatientSex]);

  const std::string comment = h.Text(kComments, 40);
  Dump(owner, "Doctor:", "%s", h.Text(kDoctor, 20).c_str());
  Dump(owner, "Comments:", "%s", comment.c_str());
  Make_Vald_Name_From_Fmt(&ima->g3.physician_name, "%20.20s", reinterpret_cast<const char*>(header + kDoctor),
                          NAME_ORDER_DEFAULT);
  if (!FILL(ima->g1.image_comment, comment.c_str())) return 0;

  const int view = header[kViewDirection];
  Set_View_Direction(owner, ima, view);

  Dump(owner, "Study number:", "%-d", h.U16(kStudyNumber));
  Dump(owner, "Image number:", "%-d", h.U16(kImageNumber));
  ima->g1.study_num = static_cast<uint32_t>(h.U16(kStudyNumber));
  ima->g1.series_num = 0;
  ima->g1.image_num = static_cast<uint32_t>(h.U16(kImageNumber));

  Set_Scan_Date(owner, ima, h.I32(kScanDate));

  const int pixel_size = h.I16(kPixelSize);
  Dump(owner, "Image resol x:", "%-d", ima->x);
  Dump(owner, "Image resol y:", "%-d", ima->y);
  Dump(owner, "Image x pix size:", "%-.4g mm", pixel_size / 256.0);
  Dump(owner, "Image y pix size:", "%-.4g mm", pixel_size / 256.0);
  Dump(owner, "Image thickness:", "%-.2g mm", h.I16(kThickness) * 0.1);
  Dump(owner, (ima->scan_type & SCAN_AXIAL) ? "Bed Increment:" : "Pilot Lenght:", "%-.2f mm",
       h.I16(kBedIncrement) * 0.1);
  Image_Group_1& g1 = ima->g1;
  // Pixel size is in 1/256 mm, so 128 gives 0.5 mm for both axes.
  g1.spacing.x = g1.spacing.y = static_cast<float>(pixel_size / 256.0);
  g1.size.x = g1.spacing.x;
  g1.size.y = g1.spacing.y;
  // Slice spacing comes from the bed increment and slice thickness from the thickness field, both
  // in tenths of mm.
  g1.spacing.z = static_cast<float>(h.I16(kBedIncrement) * 0.1);
  g1.size.z = static_cast<float>(h.I16(kThickness) * 0.1);

  Dump_View(owner, h);
  Set_Axes(ima, h.U16(kLeftRight));

  Image_Group_4& g4 = ima->g4;
  g4.gantry_tilt = static_cast<float>(h.I16(kGantryTilt) * 0.01);
  g4.gantry_slew = static_cast<float>(h.I16(kGantrySwivel) * 0.01);
  // Feet-first entry negates tilt and swivel, as it negates the origin's z.
  if (ima->g3.patient_entry == 0x20) {
    g4.gantry_tilt = -g4.gantry_tilt;
    g4.gantry_slew = -g4.gantry_slew;
  }

  Dump(owner, "window Center:", "%-d", h.I16(kWindowCenter));
  Dump(owner, "window Width:", "%-d", h.I16(kWindowWidth));
  // Shifted by the same 1000 as pix_offset, so a stored center of 1040 gives 40.
  g2.window_center = h.I16(kWindowCenter) - 1000;
  g2.window_width = h.I16(kWindowWidth);

  g4.table_position = static_cast<float>(h.I16(kTablePosition) * 0.1);
  g4.table_height = static_cast<float>(h.I16(kTableHeight) * 0.1);
  g4.scan_time = static_cast<float>(h.I16(kScanTime) * 0.1);

  Dump(owner, "Gantry Tilt:", "%-.2f deg", h.I16(kGantryTilt) * 0.01);
  Dump(owner, "Gantry Swivel:", "%-.2f deg", h.I16(kGantrySwivel) * 0.01);
  Dump(owner, "Scan Circle:", "%-d mm", h.I16(kScanCircle));
  Dump(owner, "Tube Voltage:", "%-d kv", h.I16(kTubeVoltage));
  Dump(owner, "Tube Amp:", "%-d mA", h.I16(kTubeCurrent));
  Dump(owner, "Exposure:", "%-d mAs", h.I16(kExposure));
  const std::string filter = h.Text(kFilter, 2);
  Dump(owner, "Filter:", "%s", filter.c_str());

  g4.kvp = static_cast<float>(h.I16(kTubeVoltage));
  g4.tube_current = static_cast<float>(h.I16(kTubeCurrent));
  g4.exposure = static_cast<float>(h.I16(kExposure));
  // Scout exposures are stored ten times larger than axial ones.
  if (ima->scan_type & SCAN_SCOUT) g4.exposure = static_cast<float>(g4.exposure * 0.1);
  g4.scan_diameter = static_cast<float>(h.I16(kScanCircle));
  if (!FILL(ima->g4.filter, filter.c_str())) return 0;
  // Bit 7 of the view byte selects rotation direction 1, otherwise 2.
  g4.rotation_direction = (view & 0x80) ? 1 : 2;

  Set_Origin(owner, ima, h);

  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  Error_Fct(owner, Dump_Kind, MK_BOLD "------ ------ ------ ------ ------");
  return 1;
}

#undef FILL

// Reads the fixed header block, closing the input before parsing it. It records one slice whose
// pixels start at ELSCINT_IMAGE_OFFSET and returns 1 on success, else 0.
int Elscint_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Elscint_Read_Header()");
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  uint8_t header[ELSCINT_HEADER_BYTES] = {};
  if (!in.Read(header, ELSCINT_HEADER_BYTES, __LINE__)) return 0;
  ima->ima_offset = ELSCINT_IMAGE_OFFSET;
  in.Close();
  return Elscint_Read_Header_2(owner, header, ima) ? 1 : 0;
}

// Builds the row table that Elscint_Read_Image needs. Each row's word count comes from the table
// block, and its offset is ima_offset plus twice the earlier counts: with pixels at byte 3072,
// counts 0, 5, 7 give offsets 3072, 3072, 3082. The first six bytes of each non-empty row then
// give its start and stop columns.
int Elscint_PreProc(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE5, "in Elscint_PreProc()");
  // A table left by an earlier read is replaced, not lost.
  Elscint_Free(owner, ima);
  const int rows = ima->y;
  // The table block holds one 16-bit count per row, so rows beyond ELSCINT_MAX_ROWS are refused.
  if (rows > ELSCINT_MAX_ROWS) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " in Elscint Compression !");
    Error_Fct(owner, Error_Kind, "\t\t" MK_BOLD "Too many lines: " MK_BLUE "%d" MK_BLACK " (max %d)", rows,
              ELSCINT_MAX_ROWS);
    return 0;
  }
  auto* s = static_cast<Storage_Elscint*>(calloc(1, sizeof(Storage_Elscint)));
  if (!s) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g2.storage", 1, 40);
    return 0;
  }
  // Attached before the tables are allocated, so a failure below leaves it for Elscint_Free to
  // release.
  ima->g2.storage = s;
  s->rows = rows;
  if (!Alloc_Table(owner, &s->line_offset, rows, false, "elscint->line_offset", __LINE__) ||
      !Alloc_Table(owner, &s->line_length, rows, false, "elscint->line_length", __LINE__) ||
      !Alloc_Table(owner, &s->line_start, rows, true, "elscint->line_start", __LINE__) ||
      !Alloc_Table(owner, &s->line_stop, rows, true, "elscint->line_stop", __LINE__))
    return 0;

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Seek(ELSCINT_TABLE_OFFSET, __LINE__)) return 0;
  uint8_t table[ELSCINT_TABLE_BYTES];
  if (!in.Read(table, ELSCINT_TABLE_BYTES, __LINE__)) return 0;
  int64_t offset = ima->ima_offset;
  for (int r = 0; r < rows; ++r) {
    const int n = Swab_Get_Short(0, table + 2 * r);
    s->line_length[r] = static_cast<int16_t>(n);
    s->line_offset[r] = static_cast<int32_t>(offset);
    offset += 2 * n;
  }
  s->table_tail = Swab_Get_Int(0, table + kTableTail);
  // Every length is checked before its offset is used for a seek, so a bad row stops the pass.
  for (int r = 0; r < rows; ++r) {
    const int n = s->line_length[r];
    if (!Row_Length_Ok(n)) {
      Report_Bad_Row(owner, r);
      return 0;
    }
    if (!n) continue;
    uint8_t head[6];
    if (!in.Seek(s->line_offset[r], __LINE__) || !in.Read(head, sizeof head, __LINE__)) return 0;
    s->line_start[r] = Swab_Get_Short(0, head);
    // The stop column is s + c, the column of the row's last word.
    s->line_stop[r] = static_cast<int16_t>(Swab_Get_Short(0, head) + Swab_Get_Short(0, head + 4));
  }
  in.Close();
  return 1;
}

// Needs the table from Elscint_PreProc. Rows are read back to back from ima_offset, which matches
// the offsets PreProc derived, and empty rows read nothing. The buffer starts zeroed, so columns
// outside each row's s..s+c stay 0.
int Elscint_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Elscint_Read_Image()");
  const auto* s = static_cast<const Storage_Elscint*>(ima->g2.storage);
  const int width = ima->x, rows = ima->y;
  if (!s || s->rows < rows) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " in Elscint Compression !");
    return 0;
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(rows);
  auto* data = static_cast<uint16_t*>(calloc(pixels ? pixels : 1, sizeof(uint16_t)));
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->data", static_cast<int64_t>(pixels), 2);
    return 0;
  }
  // The old pixels are released only after the new buffer exists.
  free(ima->data);
  ima->data = reinterpret_cast<uint8_t*>(data);

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__)) return 0;
  // Sized for the longest row that Row_Length_Ok lets through.
  std::vector<uint8_t> row_bytes(2 * ELSCINT_MAX_ROW_WORDS);
  for (int r = 0; r < rows; ++r) {
    const int n = s->line_length[r];
    if (!n) continue;
    if (!Row_Length_Ok(n)) {
      Report_Bad_Row(owner, r);
      return 0;
    }
    if (!in.Read(row_bytes.data(), 2 * n, __LINE__)) return 0;
    if (!Decode_Row(row_bytes.data(), n, data + static_cast<size_t>(r) * width, width)) {
      Report_Bad_Row(owner, r);
      return 0;
    }
  }
  in.Close();
  return 1;
}

// Returns a new copy of the row table owned by the caller, or null when there is no table or
// memory runs out.
void* Elscint_Copy_Compression(HWND owner, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE5, "in Elscint_Copy_Compression()");
  const auto* s = static_cast<const Storage_Elscint*>(source->g2.storage);
  return s ? Copy_Storage(owner, s, "data") : nullptr;
}

// A source without a table needs no copy and succeeds; 0 means the copy failed and the target was
// left untouched.
int Elscint_Copy_Header(HWND owner, Image_Header* target, Image_Header* source) {
  Error_Fct(owner, KIND_TRACE5, "in Elscint_Copy_Header()");
  const auto* s = static_cast<const Storage_Elscint*>(source->g2.storage);
  if (!s) return 1;
  Storage_Elscint* copy = Copy_Storage(owner, s, "target->g2.storage");
  if (!copy) return 0;
  target->g2.storage = copy;
  return 1;
}

void Elscint_Free(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE5, "in Elscint_Free()");
  // Clearing the pointer lets a second call, or a later Elscint_PreProc, run without a double
  // free.
  Free_Storage(static_cast<Storage_Elscint*>(ima->g2.storage));
  ima->g2.storage = nullptr;
}
