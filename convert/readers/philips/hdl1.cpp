// HDL1 files: one CT or MR image behind a 1024-byte header whose texts are
// fixed-width blank-padded fields and whose numbers are big-endian. Byte 112
// tells CT from MR. Plain images are read by the generic reader at the data
// offset; compressed ones are unpacked here (pilot, PACK and COMPACK).
#include "convert/readers/philips/hdl1.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/orientation.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/core/stream_input.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text.h"
#include "util/text_markup.h"
#include "util/vect.h"

namespace {

constexpr const char* kSource = "local_Philips_HDL1";

// Header offsets.
enum : int {
  kMatrixX = 66,
  kMatrixY = 68,
  kCtScano = 109,
  kPulseSequence = 110,
  kImageCode = 112,
  kCompression = 120,
  kSystemType = 122,
  kHospital = 128,
  kPatientName = 148,
  kPatientId = 174,
  kSliceNumber = 184,
  kSex = 189,
  kBirthDate = 190,
  kExamDate = 196,
  kExamTime = 202,
  kThickness = 214,
  kScanTime = 218,  // MR: TR
  kTubeVoltage = 224,  // MR: TE
  kTubeCurrent = 228,  // MR: TI
  kSlicePosition = 232,
  kTableHeight = 238,
  kGantryTilt = 244,
  kFov = 252,
  kScanogramMode = 256,  // MR: number of slices
  kEchoTrain = 259,
  kEchoNumber = 263,
  kSlicePlane = 268,
  kAngulations = 269,
  kLeftRight = 270,
  kEntry = 272,
  kPosition = 274,
  kComment1 = 276,
  kProtocol = 406,
  kPixelX = 416,
  kPixelY = 418,
  kMagnification = 420,
  kCenterX = 422,
  kCenterY = 424,
  kDisplayFov = 428,
  kStartSlice = 434,
  kAverages = 827,
  kFrequency = 828,
  kFieldStrength = 850,
  kMrScanTime = 978,
  kCoil = 982,
  kWindowLevel = 1020,
  kWindowWidth = 1022,
};

constexpr float kDegree = 0.017453292f;

// A fixed-width field up to its width or its first NUL.
std::string Cut(const uint8_t* h, int at, int width) {
  // Cut keeps the field's blanks and reads at most width bytes, so a field that fills its whole
  // width needs no NUL; for example, "AB  " at width 4 stays "AB  ".
  const char* p = reinterpret_cast<const char*>(h + at);
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

// Without its leading and trailing blanks (blanks only).
std::string Trimmed(const std::string& s) {
  // An all-blank or empty string gives an empty result; for example, "  AB " gives "AB". Tabs and
  // other white space are kept.
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A decimal number written as text: leading blanks and a sign, digits and,
// for a real, a fraction; no digits give 0.
double Decimal(const std::string& s, bool real) {
  // Parsing stops at the first character that does not fit, and there is no exponent. For example,
  // " -12.5x" gives -12.5 as a real and -12 as an integer, and "12s" gives 12.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  double sign = 1;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
  double v = 0;
  while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
  if (real && i < s.size() && s[i] == '.') {
    // Each digit after the point adds its weight, which starts at 0.1 and is divided by ten per
    // digit: ".25" gives 0.2 + 0.05.
    double scale = 0.1;
    for (++i; i < s.size() && isdigit(static_cast<unsigned char>(s[i])); ++i, scale /= 10) v += (s[i] - '0') * scale;
  }
  return sign * v;
}

// With real false the fraction is never parsed, so the cast only drops nothing; a field such as "
// -7" gives -7.
int Int_Field(const uint8_t* h, int at, int width) { return static_cast<int>(Decimal(Cut(h, at, width), false)); }
float Real_Field(const uint8_t* h, int at, int width) {
  return static_cast<float>(Decimal(Cut(h, at, width), true));
}
// A single character taken as a digit, where any non-digit, a blank or NUL included, counts as 0.
int Digit(uint8_t c) { return isdigit(c) ? c - '0' : 0; }

// FILL needs a variable named owner in scope and returns the fill's success. It uses the field
// expression's own text as the label, with the current line and kSource.
#define FILL(field, text) Record_Text_Fill(owner, &(field), (text), #field, __LINE__, kSource)

// The axis directions by the first plane bit of the scan type.
void Set_Axes(Image_Header* ima, uint8_t left_right, bool mr) {
  Image_Group_1& g1 = ima->g1;
  const uint8_t lr = left_right == 'R' ? AXIS_RIGHT : left_right == 'L' ? AXIS_LEFT : 0;
  if (ima->scan_type & SCAN_AXIAL) {
    g1.axis_y_dir = AXIS_POSTERIOR;
    if (lr) g1.axis_x_dir = lr;
  } else if (ima->scan_type & SCAN_SAGITTAL) {
    g1.axis_x_dir = mr ? AXIS_POSTERIOR : AXIS_FEET;
    g1.axis_y_dir = mr ? AXIS_FEET : AXIS_POSTERIOR;
  } else if (ima->scan_type & SCAN_CORONAL) {
    g1.axis_y_dir = AXIS_FEET;
    if (lr) g1.axis_x_dir = lr;
  }
}

// CT settings. scan_type is assigned here, not OR-ed, so any earlier bits are replaced. The model
// is only written when none is recorded yet.
bool Read_CT(HWND owner, const uint8_t* h, Image_Header* ima) {
  Image_Group_4& g4 = ima->g4;
  if (!FILL(ima->g4.manufacturer, "Philips")) return false;
  if (Record_Text_Empty(g4.model)) {
    // The model is the fixed prefix plus the two-character system type, then trimmed in place
    // before it is stored.
    std::string model = "TOMOSCAN " + Cut(h, kSystemType, 2);
    Str_Trim(model.data());
    if (!FILL(ima->g4.model, model.c_str())) return false;
  }
  // Byte 109 'C' marks a CT slice. Any other value makes a scout, which is lateral (sagittal) when
  // the scanogram mode reads "LAT" and frontal (coronal) otherwise.
  if (h[kCtScano] == 'C')
    ima->scan_type = SCAN_AXIAL;
  else if (Cut(h, kScanogramMode, 3) == "LAT")
    ima->scan_type = SCAN_SAGITTAL | SCAN_SCOUT;
  else
    ima->scan_type = SCAN_CORONAL | SCAN_SCOUT;
  Set_Axes(ima, h[kLeftRight], false);
  // The table height is in tenths of a mm, so "  1234" becomes 123.4 mm along y.
  ima->g1.org.y = static_cast<float>(Int_Field(h, kTableHeight, 6) / 10.0);
  g4.kvp = Real_Field(h, kTubeVoltage, 3);
  g4.tube_current = Real_Field(h, kTubeCurrent, 3);
  std::string scan_time = Cut(h, kScanTime, 4);
  // The scan time field may end in a unit letter; "1.5s" is cut to "1.5" and gives 1.5.
  if (scan_time.size() == 4 && scan_time[3] == 's') scan_time.resize(3);
  g4.scan_time = static_cast<float>(Decimal(scan_time, true));
  return true;
}

// The four-character system type is mapped to a model name. Any "ARS" prefix counts, and an
// unknown type gives nullptr.
const char* MR_Model(const std::string& type) {
  if (type == "MP70") return "MRP7000";
  if (type == "MP20") return "MRP20";
  if (type == "MP50") return "MRP5000";
  if (type.compare(0, 3, "ARS") == 0) return "AIRIS";
  return nullptr;
}

// "Protocol:" with the sequence kind of byte 406 and the coil of byte 407.
std::string MR_Protocol(uint8_t kind, uint8_t coil) {
  static const char* const kKinds[] = {" 1=Scout,", " 2=SR,", " 3=SE,", " 4=IR,", " 5=GE,",
                                       " 6=GR,",    " 7=Resp Gated (SE),", " 8=ECG Gated (SE),"};
  static const char* const kCoils[] = {" 1=Head", " 2=Head2", " 3=Neck (C-Spine)", " 4=Spine (L-Spine)"};
  std::string s = "Protocol:";
  if (kind >= '1' && kind <= '8')
    s += kKinds[kind - '1'];
  else
    s += std::string(" ") + static_cast<char>(kind) + "=Invalid,";
  if (coil >= '1' && coil <= '4')
    s += kCoils[coil - '1'];
  else
    s += std::string(" ") + static_cast<char>(coil) + "=Other";
  return s;
}

// MR settings. The CT-shaped header fields at 218, 224, 228 and 256 are read here as TR, TE, TI
// and the slice count. Scan-type bits are OR-ed in, so a missing slice-plane letter adds no plane
// bit and Set_Axes sets no axis.
bool Read_MR(HWND owner, const uint8_t* h, Image_Header* ima) {
  Image_Group_4& g4 = ima->g4;
  if (!FILL(ima->g4.manufacturer, "Hitachi")) return false;
  if (!FILL(ima->g4.model, MR_Model(Cut(h, kSystemType, 4)))) return false;
  if (h[kCtScano] != 'C') ima->scan_type |= SCAN_SCOUT;
  switch (h[kSlicePlane]) {
    case 'S': ima->scan_type |= SCAN_SAGITTAL; break;
    case 'C': ima->scan_type |= SCAN_CORONAL; break;
    case 'T': ima->scan_type |= SCAN_AXIAL; break;
    default: break;
  }
  Set_Axes(ima, h[kLeftRight], true);
  std::string sequence = Cut(h, kPulseSequence, 2);
  // "SR" is stored as "SE".
  if (sequence == "SR") sequence = "SE";
  if (!FILL(ima->g4.scanning_sequence, Trimmed(sequence).c_str())) return false;
  // The protocol is only built when byte 406 is not NUL and no series comment exists yet.
  if (h[kProtocol] && Record_Text_Empty(ima->g1.series_comment)) {
    // A coil byte of NUL ends the text there.
    const std::string protocol = MR_Protocol(h[kProtocol], h[kProtocol + 1]);
    if (!FILL(ima->g1.series_comment, protocol.c_str())) return false;
  }
  ima->g1.nb_images_acq = static_cast<uint16_t>(Int_Field(h, kScanogramMode, 3));
  g4.mr.tr = static_cast<float>(Int_Field(h, kScanTime, 4));
  g4.mr.te = static_cast<float>(Int_Field(h, kTubeVoltage, 3));
  g4.mr.ti = static_cast<float>(Int_Field(h, kTubeCurrent, 3));
  // The echo number and echo train are single characters; a non-digit gives 0.
  g4.mr.echo_number = static_cast<uint16_t>(Digit(h[kEchoNumber]));
  g4.mr.echo_train = static_cast<uint16_t>(Digit(h[kEchoTrain]));
  // The average count is the raw byte at 827 taken as signed, so bytes of 128 and above become
  // negative.
  g4.mr.nb_averages = static_cast<int8_t>(h[kAverages]);
  // The field strength is a big-endian 16-bit value in hundredths of a tesla; for example, 150
  // gives 1.5.
  g4.mr.field_strength = static_cast<float>(Swab_Get_Short(1, h + kFieldStrength) / 100.0);
  g4.scan_time = static_cast<float>(Swab_Get_Int(1, h + kMrScanTime));
  g4.mr.frequency = static_cast<float>(Swab_Get_Int(1, h + kFrequency));
  return FILL(ima->g4.mr.receiving_coil, Trimmed(Cut(h, kCoil, 16)).c_str());
}

// The header dump: one line per field, label in black, value in blue, then
// the unit or legend.
struct Dump_Field {
  char headers;  // B both, C CT, M MR
  int offset;
  char kind;  // T text, C char, Q quoted char, U u16, S s16, B byte, I s32,
              // Y system type, W stopwatch, A angulation, F field strength
  int width;  // text width; for A the offset of the angle text
  const char* label;
  const char* legend;
};

// Both headers (B), CT only (C) or MR only (M), in the order of each dump.
constexpr Dump_Field kDump[] = {
    {'B', 0, 'T', 4, "Controler label:", ""},
    {'B', 50, 'U', 0, "Unit num.:", ""},
    {'B', 66, 'U', 0, "X-dir matrix size:", ""},
    {'B', 68, 'U', 0, "Y-dir matrix size:", ""},
    {'B', 100, 'T', 4, "System ID:", ""},
    {'B', 104, 'T', 4, "version num.:", ""},
    {'B', 108, 'Q', 0, "Data kind:", "(I=Image, R=raw)"},
    {'C', 109, 'Q', 0, "CT/Scano:", "(C=CT, S=Scano)"},
    {'C', 110, 'Q', 0, "Dynamic scan:", "(_=Normal, D=Dynamic)"},
    {'C', 111, 'Q', 0, "Online zoom:", "(_=Normal, Z=Zoom)"},
    {'C', 112, 'Q', 0, "Offline zoom:", "(_=Normal, Z=Zoom)"},
    {'C', 113, 'Q', 0, "MPR image:", "(_=Normal, S,C,O)"},
    {'M', 109, 'Q', 0, "CT/Scano:", "(C=Normal, S=Scano)"},
    {'M', 110, 'T', 2, "Pulse sequence:", ""},
    {'M', 112, 'Q', 0, "Image Type:", "(A=Abs, R=Real, I=Imaginary, P=Phase)"},
    {'M', 113, 'Q', 0, "Calculation image:", "(0=Proton density, 1=T1 value, 2=T2 value)"},
    {'B', 114, 'Q', 0, "Subtraction image:", "(_=Normal, S=Subtraction)"},
    {'B', 120, 'Q', 0, "Compression code:", "(_=Normal, 1 to 6)"},
    {'B', 121, 'Q', 0, "MPR marker:", "(R,L,P,A)"},
    {'B', 122, 'Y', 0, "System type", ""},
    {'B', 128, 'T', 20, "Hospital name", ""},
    {'B', 148, 'T', 26, "Patient name", ""},
    {'B', 174, 'T', 9, "Patient ID", ""},
    {'B', 184, 'T', 4, "Slice number", ""},
    {'B', 188, 'C', 0, "Slice kind:", ""},
    {'B', 189, 'C', 0, "Patient sex:", ""},
    {'B', 190, 'T', 6, "Patient birth:", "(yymmdd)"},
    {'B', 196, 'T', 6, "Examination date:", "(yymmdd)"},
    {'B', 202, 'T', 6, "Examination time:", "(hhmmss)"},
    {'B', 208, 'W', 0, "Stopwatch:", "(HH:MM:SS)"},
    {'B', 214, 'T', 4, "Slice thickness", ""},
    {'C', 218, 'T', 4, "Scan time", ""},
    {'B', 222, 'Q', 0, "Stopwatch designation:", "(_=No, S=Yes)"},
    {'B', 223, 'Q', 0, "Use of contrast media:", "(_=No, C=Yes)"},
    {'C', 224, 'T', 3, "Tube voltage", "Kv"},
    {'C', 227, 'C', 0, "Scanogram filter num.:", ""},
    {'C', 228, 'T', 3, "Tube current:", "mA"},
    {'C', 232, 'T', 6, "Slice position:", "x0.1mm"},
    {'C', 238, 'T', 6, "Table height:", "x0.1mm"},
    {'C', 244, 'T', 4, "Gantry tilt:", "x0.1deg"},
    {'C', 248, 'T', 4, "Scanographic angle:", "deg"},
    {'M', 218, 'T', 4, "TR:", "(ms)"},
    {'M', 224, 'T', 3, "TE:", "(ms)"},
    {'M', 228, 'T', 3, "TI:", "(ms)"},
    {'M', 232, 'T', 6, "Slice position:", "x0.1 mm"},
    {'M', 269, 'C', 0, "Slice angulation code:", ""},
    {'M', 242, 'A', 244, "Slice angulation 1:", ""},
    {'M', 243, 'A', 248, "Slice angulation 2:", ""},
    {'B', 252, 'T', 3, "Effective FOV:", "mm"},
    {'B', 255, 'Q', 0, "Region to be measured:", "(H=head, B=body)"},
    {'C', 256, 'T', 3, "Scanogram mode:", ""},
    {'C', 259, 'C', 0, "Scanogram direction:", ""},
    {'C', 260, 'T', 3, "Scanogram length:", ""},
    {'C', 263, 'C', 0, "Scan rotation dir:", ""},
    {'M', 256, 'T', 3, "Number of sclices:", ""},
    {'M', 259, 'C', 0, "Number of echo:", ""},
    {'M', 260, 'T', 3, "Sclice number:", ""},
    {'M', 263, 'C', 0, "Echo number:", ""},
    {'B', 264, 'T', 4, "Reconstruction matrix:", ""},
    {'M', 268, 'C', 0, "Slice plane:", ""},
    {'B', 270, 'Q', 0, "Left/Right indication:", ""},
    {'B', 271, 'Q', 0, "View direction:", ""},
    {'B', 272, 'T', 2, "Patient insretion dir:", ""},
    {'B', 274, 'T', 2, "Patient position:", ""},
    {'B', 276, 'T', 26, "Comment 1:", ""},
    {'B', 302, 'T', 26, "Comment 2:", ""},
    {'B', 328, 'T', 26, "Comment 3:", ""},
    {'B', 354, 'T', 26, "Comment 4:", ""},
    {'B', 380, 'T', 26, "Comment 5:", ""},
    {'B', 406, 'T', 2, "Protocol:", ""},
    {'B', 416, 'U', 0, "Org. pix. size (X):", "micro-m"},
    {'B', 418, 'U', 0, "Org. pix. size (Y):", "micro-m"},
    {'B', 420, 'U', 0, "Magnification factor:", "x1000"},
    {'B', 422, 'S', 0, "X mag. center:", "org. image x16"},
    {'B', 424, 'S', 0, "Y mag. center:", "org. image x16"},
    {'B', 426, 'T', 2, "Edge enhancement:", "(+=enhance, -=smoothing)"},
    {'B', 428, 'T', 4, "Effective display FOV:", ""},
    {'C', 432, 'B', 0, "num of scanning lines:", ""},
    {'C', 434, 'T', 6, "Start slice position:", "x0.1mm"},
    {'C', 824, 'T', 2, "Scanograph slice #:", ""},
    {'C', 826, 'C', 0, "Scanograph measur.:", ""},
    {'C', 827, 'B', 0, "# of images using MPR", ""},
    {'C', 828, 'T', 6, "MPR Starting table pos", "x0.1mm"},
    {'C', 834, 'T', 6, "MPR Ending table pos", "x0.1mm"},
    {'C', 840, 'T', 2, "MPR Starting slice #", "x0.1mm"},
    {'C', 842, 'T', 2, "MPR Ending slice #", "x0.1mm"},
    {'C', 844, 'U', 0, "Slice line starting X", "x0.1mm"},
    {'C', 846, 'U', 0, "Slice line starting Y", "x0.1mm"},
    {'C', 848, 'U', 0, "Slice line ending X", "x0.1mm"},
    {'C', 850, 'U', 0, "Slice line ending Y", "x0.1mm"},
    {'M', 434, 'T', 6, "Start slice position:", "x0.1 mm"},
    {'M', 850, 'F', 0, "Field strenght:", "(Tesla)"},
    {'M', 828, 'I', 0, "Center freq.:", "(Hz)"},
    {'M', 448, 'T', 20, "Contrast agent name:", ""},
    {'M', 468, 'T', 3, "Contrast agent volume:", "(cc)"},
    {'B', 1020, 'U', 0, "Window level:", ""},
    {'B', 1022, 'U', 0, "Window width:", ""},
};

// Each kDump row that applies to this header kind gets one line, in table order. Values are
// formatted into a 64-byte buffer that snprintf truncates.
void Dump_Header(HWND owner, const uint8_t* h, bool mr) {
  if (!Dump_Kind) return;  // kind 0 writes nothing
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "------ ------ HDL1 header ------ ------");
  for (const Dump_Field* f = std::begin(kDump); f != std::end(kDump); ++f) {
    // Rows marked 'B' always print. 'C' rows print only for CT and 'M' rows only for MR, since the
    // two kinds reuse the same offsets.
    if (f->headers != 'B' && f->headers != (mr ? 'M' : 'C')) continue;
    const uint8_t* p = h + f->offset;
    char value[64];
    switch (f->kind) {
      // A text field is padded with blanks to its full width so the legend column lines up.
      case 'T': snprintf(value, sizeof value, "%-*.*s", f->width, f->width, Cut(h, f->offset, f->width).c_str()); break;
      case 'C': snprintf(value, sizeof value, "%c", p[0]); break;
      case 'Q': snprintf(value, sizeof value, "\"%c\"", p[0]); break;
      case 'U': snprintf(value, sizeof value, "%u", Swab_Get_UShort(1, p)); break;
      case 'S': snprintf(value, sizeof value, "%d", Swab_Get_Short(1, p)); break;
      case 'B': snprintf(value, sizeof value, "%u", p[0]); break;
      case 'I': snprintf(value, sizeof value, "%d", Swab_Get_Int(1, p)); break;
      case 'Y':
        // The system type is shown as its two two-character halves.
        snprintf(value, sizeof value, "%s %s", Cut(h, f->offset, 2).c_str(), Cut(h, f->offset + 2, 2).c_str());
        break;
      case 'W':
        snprintf(value, sizeof value, "%s:%s:%s", Cut(h, f->offset, 2).c_str(), Cut(h, f->offset + 2, 2).c_str(),
                 Cut(h, f->offset + 4, 2).c_str());
        break;
      // Angulation rows print the axis letter at the row's offset and the four-character angle
      // text stored at the offset held in width.
      case 'A': snprintf(value, sizeof value, "\"%c\" %s", p[0], Cut(h, f->width, 4).c_str()); break;
      case 'F': snprintf(value, sizeof value, "%.f", Swab_Get_Short(1, p) / 100.0); break;
      default: value[0] = '\0'; break;
    }
    Error_Fct(owner, Dump_Kind, " " MK_BLACK "%-24s" MK_BLUE "%s " MK_BLACK "%s", f->label, value, f->legend);
  }
}

// o += s * a, all four components.
void Add_Scaled(Vect& o, float s, const Vect& a) { Vect_Add_Self(o, Vect_Scalar_Mult(s, a)); }

// This needs table_position and the first pass of orientation vectors set by the caller. It also
// needs ima->x/y to hold the size used for centring, which is the pilot size for compression 5 and
// 6.
void CT_Origin(HWND owner, const uint8_t* h, Image_Header* ima, float px, float py) {
  Image_Group_1& g1 = ima->g1;
  Vect& o = g1.org;
  // Feet-first entry (0x20) reverses the sign of the table shift along z.
  const float s = ima->g3.patient_entry == 0x20 ? -1.0f : 1.0f;
  // This uses the normal's z from before the vectors are rebuilt below.
  o.z += s * ima->g4.table_position * g1.orient_n.z;
  // The tilt field is in tenths of a degree and is stored negated, so "  75" becomes -7.5. It is
  // stored before the orientation is rebuilt from zeroed vectors.
  ima->g4.gantry_tilt = static_cast<float>(-Int_Field(h, kGantryTilt, 4) / 10.0);
  Vect_Zero(g1.orient_h);
  Vect_Zero(g1.orient_v);
  Vect_Zero(g1.orient_n);
  Image_Orientation(owner, ima, g1.orient_h, g1.orient_v, g1.orient_n);
  // The magnification centre is in sixteenths of an acquired pixel. For example, 160 with px 0.5
  // mm moves the origin by 5 mm along orient_h.
  Add_Scaled(o, Swab_Get_Short(1, h + kCenterX) / 16.0f * px, g1.orient_h);
  Add_Scaled(o, Swab_Get_Short(1, h + kCenterY) / 16.0f * py, g1.orient_v);
  // These move the origin from the image centre to the first pixel's centre. For x = 512 that is
  // 255.5 pixels times the displayed pixel size.
  const float half_x = static_cast<float>(ima->x / 2) - 0.5f;
  const float half_y = static_cast<float>(ima->y / 2) - 0.5f;
  const bool axial = ima->scan_type & SCAN_AXIAL;
  // Axial slices are always shifted. Other slices are shifted only along an axis whose z part is
  // below 0.9, so an axis running head-to-foot keeps its position.
  if (axial || std::fabs(g1.orient_h.z) < 0.9f) Add_Scaled(o, -half_x * g1.size.x, g1.orient_h);
  if (axial || std::fabs(g1.orient_v.z) < 0.9f) Add_Scaled(o, -half_y * g1.size.y, g1.orient_v);
  // For scouts, the start slice position, in tenths of a mm, is added to z for feet-first entry
  // and subtracted otherwise.
  if (!axial && (ima->scan_type & SCAN_SCOUT)) {
    const float start = static_cast<float>(Int_Field(h, kStartSlice, 6) / 10.0);
    o.z += ima->g3.patient_entry == 0x20 ? start : -start;
  }
}

// This builds a rotation from up to two slice angulations and turns orient_h and orient_v with it.
// The normal is recomputed as their cross product so it stays perpendicular. The origin is then
// shifted by the table position and the centre offsets.
void MR_Origin(const uint8_t* h, Image_Header* ima, float px, float py) {
  Image_Group_1& g1 = ima->g1;
  Matrix m;
  Matrix_Identity(m);
  // The header holds two angulations; a larger count is taken as two.
  const int count = std::min(Digit(h[kAngulations]), 2);
  for (int i = 1; i <= count; ++i) {
    // For i = 1 and 2 this reads the angles at 244 and 248 and the axis letters at 242 and 243,
    // the same bytes the dump's angulation rows show. For example, "150" is 15.0 degrees, about
    // 0.262 radians.
    const float a = static_cast<float>(Int_Field(h, 240 + 4 * i, 4) / 10.0) * kDegree;
    switch (h[241 + i]) {
      case 'C': Matrix_Rotate_Y(m, -a, 2); break;
      case 'S': Matrix_Rotate_X(m, a, 2); break;
      case 'T': Matrix_Rotate_Z(m, -a, 2); break;
      default: break;
    }
  }
  Vect_Transform_Self(g1.orient_h, m);
  Vect_Transform_Self(g1.orient_v, m);
  g1.orient_n = Vect_Cross(g1.orient_h, g1.orient_v);
  Vect& o = g1.org;
  // Sagittal and transverse planes shift against the normal; coronal shifts along it.
  const float s = h[kSlicePlane] == 'S' || h[kSlicePlane] == 'T' ? -1.0f : 1.0f;
  Add_Scaled(o, s * ima->g4.table_position, g1.orient_n);
  // The centre offsets are scaled by matrix size over 512. For example, a 256 matrix halves them.
  const float mx = Swab_Get_UShort(1, h + kMatrixX) / 512.0f;
  const float my = Swab_Get_UShort(1, h + kMatrixY) / 512.0f;
  Add_Scaled(o, mx * px * Swab_Get_Short(1, h + kCenterX) / 16.0f, g1.orient_h);
  Add_Scaled(o, my * py * Swab_Get_Short(1, h + kCenterY) / 16.0f, g1.orient_v);
  // Unlike CT_Origin, MR always shifts along both axes to reach the first pixel's centre.
  Add_Scaled(o, -(static_cast<float>(ima->x / 2) - 0.5f) * g1.size.x, g1.orient_h);
  Add_Scaled(o, -(static_cast<float>(ima->y / 2) - 0.5f) * g1.size.y, g1.orient_v);
}

}  // namespace

// Compression codes 5 and 6 are pilots with fixed matrices: 5 gives 478 by 431 and 6 gives 432 by
// 477. For any other code, x and y are left alone and false is returned, so callers can call this
// for every image.
bool Philips_HDL1_Pilot_Size(int compression, uint16_t* x, uint16_t* y) {
  if (compression == 5) {
    *x = 478;
    *y = 431;
  } else if (compression == 6) {
    *x = 432;
    *y = 477;
  } else {
    return false;
  }
  return true;
}

// The 1024-byte header is parsed into ima. Common fields come first, then CT or MR fields, then
// the origin. Samples are 16-bit signed. The result is 1 on success and 0 when a text field cannot
// be stored.
int Philips_HDL1_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Philips_HDL1_Read_Header_2()");
  Image_Group_1& g1 = ima->g1;
  Image_Group_2& g2 = ima->g2;
  Image_Group_3& g3 = ima->g3;
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_size = 16;
  g2.pix_sign = 1;
  g2.pix_high_bit = 15;

  const uint8_t code = h[kImageCode];
  bool mr = false;
  // The code is tested first because strchr also finds the string's terminating NUL, which would
  // make a NUL byte count as MR.
  if (code && strchr("AIPR", code)) {
    mr = true;
  } else if (code != ' ' && code != 'Z') {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Unrecognize image code: " MK_BLUE "%c", code);
  }
  ima->modality = mr ? MODALITY_MR : MODALITY_CT;
  Dump_Header(owner, h, mr);

  // The header matrix is kept in locals, because the pilot size replaces ima->x/y below for the
  // origin and this value must be put back afterwards.
  const uint16_t matrix_x = Swab_Get_UShort(1, h + kMatrixX);
  const uint16_t matrix_y = Swab_Get_UShort(1, h + kMatrixY);
  ima->x = matrix_x;
  ima->y = matrix_y;
  // A blank compression byte leaves the code unchanged. A digit becomes its value, so '5' gives 5.
  if (h[kCompression] != ' ') ima->g2.compression = static_cast<uint8_t>(h[kCompression] - '0');
  g1.image_num = static_cast<uint32_t>(Int_Field(h, kSliceNumber, 4));
  const std::string entry = Cut(h, kEntry, 2);
  // Entry strings other than "HF" and "FF" leave patient_entry unchanged, and the same holds for
  // unknown position strings below.
  if (entry == "HF") g3.patient_entry = 0x10;
  else if (entry == "FF") g3.patient_entry = 0x20;
  const std::string position = Cut(h, kPosition, 2);
  if (position == "S ") g3.patient_position = 1;
  else if (position == "P ") g3.patient_position = 2;
  else if (position == "LD") g3.patient_position = 3;
  else if (position == "RD") g3.patient_position = 4;
  if (!FILL(ima->g3.hospital_name, Trimmed(Cut(h, kHospital, 20)).c_str())) return 0;
  // The name goes in at its full 26-character width, blanks included, through a "%26.26s" format
  // rather than a trim.
  if (!Make_Vald_Name_From_Fmt(&g3.patient_name, "%26.26s", Cut(h, kPatientName, 26).c_str(), 0)) return 0;
  if (!FILL(ima->g3.patient_ID, Trimmed(Cut(h, kPatientId, 9)).c_str())) return 0;
  // Only 'F' or 'M' is stored as the sex; other bytes leave it unchanged.
  if (h[kSex] == 'F' || h[kSex] == 'M') g3.patient_sex = static_cast<char>(h[kSex]);
  if (!mr) ima->g4.scan_diameter = static_cast<float>(Int_Field(h, kFov, 3));
  g1.dim.x = g1.dim.y = static_cast<float>(Int_Field(h, kDisplayFov, 4));

  // Acquired pixel sizes in mm over the magnification; a factor of 0 is
  // taken as no magnification.
  const float px = Swab_Get_UShort(1, h + kPixelX) / 1000.0f;
  // For example, 781 micrometres with a factor of 2000 gives 0.781 / 2 = 0.3905 mm per displayed
  // pixel.
  const float py = Swab_Get_UShort(1, h + kPixelY) / 1000.0f;
  const uint16_t magnification = Swab_Get_UShort(1, h + kMagnification);
  const float m = (magnification ? magnification : 1000) / 1000.0f;
  g1.spacing.x = g1.size.x = px / m;
  g1.spacing.y = g1.size.y = py / m;
  g1.size.z = Real_Field(h, kThickness, 4);

  Vald_Date_Set_Str(&g1.image_date, Cut(h, kExamDate, 6).c_str(), "yymmdd");
  Vald_Time_Set_Str(&g1.image_time, Cut(h, kExamTime, 6).c_str(), "hhmmss");
  Vald_Date_Set_Str(&g3.birth_date, Cut(h, kBirthDate, 6).c_str(), "yymmdd");
  g2.window_center = Swab_Get_UShort(1, h + kWindowLevel);
  g2.window_width = Swab_Get_UShort(1, h + kWindowWidth);
  // There are five 26-byte comment fields, at 276, 302, 328, 354 and 380. A field whose first byte
  // is NUL is skipped.
  for (int i = 0; i < 5; ++i) {
    const int at = kComment1 + 26 * i;
    if (h[at] && !Record_Text_Fill(owner, &g3.comments[i], Trimmed(Cut(h, at, 26)).c_str(), "ima->g3.comments[i]",
                                   __LINE__, kSource))
      return 0;
  }
  // The modality settings must run before the next line, since Set_Axes inside them decides
  // whether both axis directions are known.
  if (!(mr ? Read_MR(owner, h, ima) : Read_CT(owner, h, ima))) return 0;
  if (g1.axis_x_dir && g1.axis_y_dir) ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;

  // Pilots are centred on their fixed matrix.
  Philips_HDL1_Pilot_Size(ima->g2.compression, &ima->x, &ima->y);
  // Orientation is computed while ima->x/y may still hold a pilot size.
  Image_Orientation(owner, ima, g1.orient_h, g1.orient_v, g1.orient_n);
  // The slice position is in tenths of a mm. It is set before CT_Origin or MR_Origin, which both
  // use it.
  ima->g4.table_position = static_cast<float>(Int_Field(h, kSlicePosition, 6) / 10.0);
  if (mr)
    MR_Origin(h, ima, px, py);
  else
    CT_Origin(owner, h, ima, px, py);
  // The header's matrix is restored. Philips_HDL1_Read_Image swaps in the pilot size again before
  // it sizes its buffer.
  ima->x = matrix_x;
  ima->y = matrix_y;
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "------ ------ ------ ------ ------");
  return 1;
}

#undef FILL

// The header bytes are read, then parsed, and then the image data offset is chosen from the file
// size. The input object's scope ends before parsing, and the buffer is zeroed so that a short
// header reads as NULs.
int Philips_HDL1_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Philips_HDL1_Read_Header()");
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 1;
  ima->g1.orient_mode = 0;
  uint8_t header[HDL1_HEADER_BYTES] = {};
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Read(header, HDL1_HEADER_BYTES, __LINE__)) return 0;
  }
  if (!Philips_HDL1_Read_Header_2(owner, header, ima)) return 0;
  const int64_t size = ima->file_size;
  const int64_t x = ima->x, y = ima->y;
  bool far = false;
  // An MR file larger than the header plus two bytes per pixel has its data at 8192. For example,
  // a 256 by 256 image has its data at 8192 when the file is over the header size plus 131072
  // bytes.
  if (ima->modality == MODALITY_MR)
    far = size > HDL1_HEADER_BYTES + 2 * x * y;
  else
    far = (x == 512 && size >= 424960) || (x == 320 && size >= 171008);
  ima->ima_offset = far ? 8192 : HDL1_HEADER_BYTES;
  return 1;
}

// Image reading.

namespace {

// Samples outside -5000..15000 become 15000.
int16_t In_Range(int16_t v) { return static_cast<uint16_t>(v + 5000) > 20000 ? 15000 : v; }

int16_t* Pixels(Image_Header* ima) { return reinterpret_cast<int16_t*>(ima->data); }

}  // namespace

// Pilot samples are copied as big-endian 16-bit values with no range check, stopping at the pilot
// matrix or at the data's end, whichever comes first. Pixels that are not written keep the fill
// set by Philips_HDL1_Read_Image. This always returns 1.
int Philips_HDL1_Unpack_Pilot(HWND owner, Image_Header* ima, const uint8_t* data, int64_t length) {
  if (ima->g2.compression == 5)
    Error_Fct(owner, KIND_TRACE1, "******** pilot: A-P **********");
  else
    Error_Fct(owner, KIND_TRACE1, "******** pilot: LAT **********");
  Philips_HDL1_Pilot_Size(ima->g2.compression, &ima->x, &ima->y);
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(ima->x) * ima->y, length / 2);
  int16_t* px = Pixels(ima);
  for (int64_t i = 0; i < n; ++i) px[i] = Swab_Get_Short(1, data + 2 * i);
  return 1;
}

// Only pixels inside the circle inscribed in the image are stored, as a centred run of 2*w samples
// per row, for rows 0 to y-2. The last row is never written. Running out of data returns 1 with
// the rest left as fill.
int Philips_HDL1_Unpack_Pack(HWND owner, Image_Header* ima, const uint8_t* data, int64_t length) {
  Error_Fct(owner, KIND_TRACE1, "******** image: PACK **********");
  const int x = ima->x, y = ima->y;
  const float h = static_cast<float>(x) / 2.0f;
  int16_t* px = Pixels(ima);
  int64_t pos = 0;
  for (int i = 0; i <= y - 2; ++i) {
    // k is the row's distance from the nearer edge, counting from 1. For example, with x = 512 (h
    // = 256) and i = 0, k = 1, d = 511, and w = 23, so 46 samples fill columns 233 to 278.
    const int k = i < y / 2 ? i + 1 : y - i;
    const float d = h * h - (h - static_cast<float>(k)) * (h - static_cast<float>(k));
    // Rows beyond the circle (more rows than columns) hold nothing.
    int w = d > 0 ? static_cast<int>(std::sqrt(d) + 0.5f) : 0;
    // For a 320 matrix, rows 131 and 188 hold one sample fewer on each side.
    if (y == 320 && (i == 131 || i == 188)) --w;
    if (w <= 0) continue;
    const int start = x / 2 - w;
    for (int j = 0; j < 2 * w; ++j, pos += 2) {
      if (pos + 2 > length) return 1;
      const int col = start + j;
      // Samples for columns outside the row are still consumed, so the data position stays in
      // step.
      if (col >= 0 && col < x) px[static_cast<int64_t>(i) * x + col] = In_Range(Swab_Get_Short(1, data + pos));
    }
  }
  return 1;
}

// Each row starts with four big-endian shorts: row index, start column, count n and start value.
// Then come n-1 differences that are subtracted in turn. A row index other than the expected row
// is an error and gives 0; truncated data gives 1.
int Philips_HDL1_Unpack_Compack(HWND owner, Image_Header* ima, const uint8_t* data, int64_t length) {
  Error_Fct(owner, KIND_TRACE1, "******** image: COMPACK **********");
  const int x = ima->x, y = ima->y;
  int16_t* px = Pixels(ima);
  int64_t pos = 0;
  for (int row = 0; pos < length && row < y; ++row) {
    if (pos + 8 > length) break;
    const int r = Swab_Get_Short(1, data + pos);
    const int c = Swab_Get_Short(1, data + pos + 2);
    const int n = Swab_Get_Short(1, data + pos + 4);
    int16_t v = Swab_Get_Short(1, data + pos + 6);
    pos += 8;
    if (r != row) {
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " uncompressing HDL1 image (line:%d)", row);
      return 0;
    }
    // Samples of the row's run that fall outside the row are not stored.
    const int64_t row_start = static_cast<int64_t>(r) * x;
    auto in_row = [&](int64_t col) { return col >= 0 && col < x; };
    // The decoded samples land at columns c to c+n-2, and the start value itself is never stored.
    // For example, start 100 with bytes 05 then 80 00 C8 gives 95 at c and 95-200 = -105 at c+1.
    for (int j = 0; j <= n - 2; ++j) {
      if (pos >= length) return 1;
      int16_t difference;
      // A 0x80 byte escapes a two-byte big-endian difference. Any other byte is a signed one-byte
      // difference.
      if (data[pos] == 0x80) {
        if (pos + 3 > length) return 1;
        difference = Swab_Get_Short(1, data + pos + 1);
        pos += 3;
      } else {
        difference = static_cast<int8_t>(data[pos]);
        pos += 1;
      }
      v = In_Range(static_cast<int16_t>(v - difference));
      if (in_row(static_cast<int64_t>(c) + j)) px[row_start + c + j] = v;
    }
    // A run ending in -1000 ends in fill.
    const int64_t end = static_cast<int64_t>(c) + (n > 1 ? n - 1 : 0);
    if (in_row(end - 1) && px[row_start + end - 1] == -1000) {
      px[row_start + end - 1] = HDL1_FILL;
      if (in_row(end - 2) && px[row_start + end - 2] == -1000) px[row_start + end - 2] = HDL1_FILL;
    }
  }
  return 1;
}

// The pixel buffer is allocated, filled with HDL1_FILL and installed in ima. The rest of the file
// from ima_offset is then read and decoded as pilot, PACK or COMPACK. For pilots, ima->x/y keep
// the pilot size after this returns.
int Philips_HDL1_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Philips_HDL1_Read_Image()");
  // A pilot's buffer is sized for the pilot's matrix, not the header's.
  Philips_HDL1_Pilot_Size(ima->g2.compression, &ima->x, &ima->y);
  ima->g2.pix_fill = HDL1_FILL;
  const int64_t n = static_cast<int64_t>(ima->x) * ima->y;
  // At least two bytes are allocated, so a zero-pixel image still gets a buffer.
  auto* pixels = static_cast<int16_t*>(malloc(static_cast<size_t>(n ? n : 1) * 2));
  if (!pixels) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima->data", n, 2);
    return 0;
  }
  // Every pixel starts as fill, so decoders that stop early or skip pixels leave fill behind.
  for (int64_t i = 0; i < n; ++i) pixels[i] = HDL1_FILL;
  // The old buffer is only freed once the new one exists, so a failed allocation leaves ima->data
  // in place.
  free(ima->data);
  ima->data = reinterpret_cast<uint8_t*>(pixels);

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__)) return 0;
  const int64_t length = static_cast<int64_t>(ima->file_size) - ima->ima_offset;
  uint8_t* work = in.Read_New(length, "buf", __LINE__);
  if (!work) return 0;
  // The input is closed before decoding because the whole data block is already in work.
  in.Close();

  const int x = ima->x;
  // Compression codes 5 and 6 choose the pilot decoder. Otherwise a 512 matrix with at least
  // 400001 bytes, or a 320 matrix with at least 160001, chooses PACK, and anything else is
  // COMPACK. The decoders' return values are not checked.
  if (ima->g2.compression == 5 || ima->g2.compression == 6)
    Philips_HDL1_Unpack_Pilot(owner, ima, work, length);
  else if ((x == 512 && length >= 400001) || (x == 320 && length >= 160001))
    Philips_HDL1_Unpack_Pack(owner, ima, work, length);
  else
    Philips_HDL1_Unpack_Compack(owner, ima, work, length);
  free(work);
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  return 1;
}
