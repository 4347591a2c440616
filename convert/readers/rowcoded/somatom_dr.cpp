// SOMATOM DR CT files. A binary information block and an image annotation
// block (the 12 x 40 characters printed on the image) describe the image;
// the pixels are plain 16-bit values or, for the archive modes ending in
// '2', row margins followed by a stream of byte deltas.
#include "convert/readers/rowcoded/somatom_dr.h"

#include <cstdlib>
#include <cstring>
#include <string>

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

using rowcoded::Dump_Banner;
using rowcoded::Dump_Value;

namespace {

constexpr const char* kSource = "local_Siemens_Raw_F";

// Binary information block.
constexpr int kModel = 2, kDetectors = 26, kSerial = 34, kArchive = 66, kBlocks = 68, kFirstBlock = 70;
// Byte offsets into the 512-byte binary information block. Most are 16-bit fields read through
// Short; kSerial and kScanMode start text fields, and kPosition1 and kPosition2 are single signed
// bytes.
constexpr int kMatrix = 72, kScanMode = 130, kScanField = 132, kScanTime = 134, kKv = 136, kMas = 138;
constexpr int kThickness = 140, kGantry = 142, kTablePos = 144, kTableHeight = 146, kProjections = 162;
constexpr int kPower = 170, kRotation = 190, kPosition1 = 238, kPosition2 = 239, kWidth = 310, kCenter = 312;
// Tape header.
constexpr int kTapeCode = 0, kTapeMeasure = 1, kTapeArchive = 2, kTapeFile = 4, kTapePatient = 7, kTapeScan = 44;
// The date is read as 9 characters, the time as 8, and the scan number at kTapeScan as 3 decimal
// digits.
constexpr int kTapeDate = 47, kTapeTime = 56;
// Annotation block.
constexpr int kHospital = 15, kPatient = 40, kTopLabel = 97, kImageNum = 204, kRightLabel1 = 236, kRightLabel2 = 276;

// Reads the 16-bit field at byte offset `at` with swap flag 0, the same flag the row table in
// Siemens_Somatom_DR_Uncompress is read with.
int Short(const uint8_t* b, int at) { return Swab_Get_Short(0, b + at); }

// Gives the text for a two-character archive mode and is used only in dumps. A second character of
// '0' means unpacked and '2' means packed, and the first character picks matrix and depth, so "C2"
// gives "512x512 compressed, 12 bits". Any other pair falls through: it gives "raw data" when the
// first character is '0', and "invalid code!" otherwise, as for "A1".
const char* Archive_Text(char a, char b) {
  if (b == '0' || b == '2') {
    const bool packed = b == '2';
    if (a == 'A') return packed ? "256x256 compressed, 11 bits" : "256x256 uncompressed, 11 bits";
    if (a == 'B') return packed ? "256x256 compressed, 12 bits" : "256x256 uncompressed, 12 bits";
    if (a == 'C') return packed ? "512x512 compressed, 12 bits" : "512x512 uncompressed, 12 bits";
  }
  return a == '0' ? "raw data" : "invalid code!";
}

// The directions of the orientation labels: {right-edge label, top label}.
struct Label_Direction {
  // Only the first two characters are compared by Label_Of.
  const char* letters;
  uint8_t right_edge;
  // This is the opposite of right_edge, so "HE" at the right edge gives AXIS_HEAD but at the top
  // gives AXIS_FEET.
  uint8_t top;
};
constexpr Label_Direction kLabels[] = {
    {"HE", AXIS_HEAD, AXIS_FEET},      {"FE", AXIS_FEET, AXIS_HEAD}, {"BA", AXIS_POSTERIOR, AXIS_ANTERIOR},
    {"FR", AXIS_ANTERIOR, AXIS_POSTERIOR}, {"LE", AXIS_LEFT, AXIS_RIGHT}, {"RI", AXIS_RIGHT, AXIS_LEFT},
};

// Linear search on both characters. It returns nullptr when no entry matches, and the caller then
// leaves that axis as it was.
const Label_Direction* Label_Of(char a, char b) {
  for (const Label_Direction& l : kLabels)
    if (l.letters[0] == a && l.letters[1] == b) return &l;
  return nullptr;
}

}  // namespace

// Codes not listed give "invalid value". The returned literal is both dumped and stored as
// g4.model.
const char* Siemens_Somatom_DR_Model(int code) {
  switch (code) {
    case 0: return "foreing unit";
    case 1: return "EVALUSKOP A";
    case 2: return "EVALUSKOP B";
    case 9: return "SIRETOM 1";
    case 10: return "SIRETOM 2000";
    case 20: return "SIRETOM 2000 E";
    case 100: return "SOMATOM 1";
    case 110: return "SOMATOM SD";
    case 120: return "SOMATOM SF";
    case 200: return "SOMATOM 2";
    case 210: return "SOMATOM 2N";
    case 310: return "SOMATOM DR1";
    case 312: return "SOMATOM DR1-25";
    case 314: return "SOMATOM DR1-SG";
    case 320: return "SOMATOM DR2";
    case 322: return "SOMATOM DR2-G";
    case 330: return "SOMATOM DR3";
    case 332: return "SOMATOM DR3-G";
    case 500: return "SOMATOM DR3-H";
    case 600: return "PROJECT 036";
    case 700: return "PROJECT 023";
    default: return "invalid value";
  }
}

// Printing happens only when Dump_Kind is set. The header fields are filled either way, and the
// function always returns 1.
int Siemens_Somatom_DR_Read_Tape_Header(HWND owner, const uint8_t* tape, Image_Header* ima) {
  const char a = static_cast<char>(tape[kTapeArchive]), b = static_cast<char>(tape[kTapeArchive + 1]);
  if (Dump_Kind) {
    Dump_Banner(owner, "------ SIEMENS SOMATOM DR Raw ------");
    Dump_Banner(owner, "------ SOMATOM DR Tape Header ------");
    Dump_Value(owner, "File code:", "%c (%s)", tape[kTapeCode], tape[kTapeCode] == 'P' ? "image" : "raw data");
    Dump_Value(owner, "Measurement mode:", "%c", tape[kTapeMeasure]);
    Dump_Value(owner, "Archive mode:", "%c%c (%s)", a, b, Archive_Text(a, b));
    Dump_Value(owner, "File number:", "%.3s", rowcoded::Field(tape + kTapeFile, 3).c_str());
    Dump_Value(owner, "Patient ID:", "%s", rowcoded::Field(tape + kTapePatient, 37).c_str());
    Dump_Value(owner, "Scan number:", "%s", rowcoded::Field(tape + kTapeScan, 3).c_str());
    Dump_Value(owner, "Exposure date:", "%s", rowcoded::Field(tape + kTapeDate, 9).c_str());
    Dump_Value(owner, "Exposure time:", "%s", rowcoded::Field(tape + kTapeTime, 8).c_str());
  }
  // Only modes A0, A2, B0, B2, C0 and C2 set the depth; other codes leave it untouched.
  // Siemens_Somatom_DR_Read_Header runs this before Siemens_Somatom_DR_Read_Binary_Info, which
  // sets pix_high_bit again from its own archive letter. The value set here therefore lasts only
  // when that letter is not A, B or C.
  if ((a == 'A' && (b == '0' || b == '2'))) {
    ima->g2.pix_store = 16;
    ima->g2.pix_high_bit = 11;
  } else if ((a == 'B' || a == 'C') && (b == '0' || b == '2')) {
    ima->g2.pix_store = 16;
    ima->g2.pix_high_bit = 12;
  }
  // Siemens_Somatom_DR_Read_Annotation later overwrites this with the annotation's image number.
  ima->g1.image_num = static_cast<uint32_t>(rowcoded::Field_Decimal(tape + kTapeScan, 3));
  // The fixed-width fields are copied into strings so the date and time parsers get terminated
  // text.
  const std::string date(reinterpret_cast<const char*>(tape + kTapeDate), 9);
  const std::string time(reinterpret_cast<const char*>(tape + kTapeTime), 8);
  Vald_Date_Set_Str(&ima->g1.image_date, date.c_str(), "dd-mmm-yyyy");
  Vald_Time_Set_Str(&ima->g1.image_time, time.c_str(), "hh:mm:ss.ff");
  return 1;
}

// Returns 0 only when the model text cannot be stored.
int Siemens_Somatom_DR_Read_Binary_Info(HWND owner, const uint8_t* info, Image_Header* ima) {
  const int model = Short(info, kModel);
  const char a = static_cast<char>(info[kArchive]), b = static_cast<char>(info[kArchive + 1]);
  const int rotation = Short(info, kRotation);
  // The cast through int8_t makes a byte above 127 read negative, so it matches neither position
  // table and is ignored.
  const int position1 = static_cast<int8_t>(info[kPosition1]);
  const int position2 = static_cast<int8_t>(info[kPosition2]);
  if (Dump_Kind) {
    static const char* const kPosition2Words[] = {"supine", "prone", "right lateral", "left lateral"};
    Dump_Banner(owner, "------ SOMATOM DR Binary Information ------");
    Dump_Value(owner, "Model:", "%d (%s)", model, Siemens_Somatom_DR_Model(model));
    Dump_Value(owner, "Detector elements:", "%d", Short(info, kDetectors));
    Dump_Value(owner, "Serial number:", "%s", rowcoded::Field(info + kSerial, 32).c_str());
    Dump_Value(owner, "Archive mode:", "%c%c (%s)", a, b, Archive_Text(a, b));
    Dump_Value(owner, "Data blocks:", "%d", Short(info, kBlocks));
    Dump_Value(owner, "First data block:", "%d", Short(info, kFirstBlock));
    Dump_Value(owner, "Matrix:", "%d", Short(info, kMatrix));
    Dump_Value(owner, "Scan mode:", "%s", rowcoded::Field(info + kScanMode, 2).c_str());
    Dump_Value(owner, "Scan field (mm):", "%d", Short(info, kScanField));
    Dump_Value(owner, "Scan time (s):", "%d", Short(info, kScanTime));
    Dump_Value(owner, "Voltage (kV):", "%d", Short(info, kKv));
    Dump_Value(owner, "Dose (mAs):", "%d", Short(info, kMas));
    Dump_Value(owner, "Slice thickness (mm):", "%d", Short(info, kThickness));
    Dump_Value(owner, "Gantry angle:", "%d", Short(info, kGantry));
    Dump_Value(owner, "Table position (mm):", "%d", Short(info, kTablePos));
    Dump_Value(owner, "Table height (mm):", "%d", Short(info, kTableHeight));
    Dump_Value(owner, "Projections:", "%d", Short(info, kProjections));
    Dump_Value(owner, "Generator power (kW):", "%d", Short(info, kPower));
    // Any positive value counts as clockwise, and zero and negatives as counterclockwise.
    // rotation_direction uses the same split, storing 1 or 2.
    Dump_Value(owner, "Rotation:", "%d (%s)", rotation, rotation > 0 ? "clockwise" : "counterclockwise");
    Dump_Value(owner, "Patient position 1:", "%d (%s)", position1,
               position1 == 0 ? "head first" : position1 == 1 ? "feet first" : "?");
    Dump_Value(owner, "Patient position 2:", "%d (%s)", position2,
               position2 >= 0 && position2 <= 3 ? kPosition2Words[position2] : "?");
    Dump_Value(owner, "Window width:", "%d", Short(info, kWidth));
    Dump_Value(owner, "Window center:", "%d", Short(info, kCenter));
  }
  Image_Group_2& g2 = ima->g2;
  Image_Group_4& g4 = ima->g4;
  if (!Record_Text_Fill(owner, &g4.model, Siemens_Somatom_DR_Model(model), "ima->g4.model", __LINE__, kSource))
    return 0;
  // A gives 11 bits with high bit 10, and B or C gives 12 bits with high bit 11. Any other letter
  // leaves both values as they were.
  if (a == 'A') {
    g2.pix_size = 11;
    g2.pix_high_bit = 10;
  } else if (a == 'B' || a == 'C') {
    g2.pix_size = 12;
    g2.pix_high_bit = 11;
  }
  // Only '2' marks the image compressed; any other second character leaves compression unchanged.
  if (b == '2') g2.compression = 1;
  // The matrix is square: one field gives both x and y, kept to its low 16 bits.
  ima->x = ima->y = static_cast<uint16_t>(Short(info, kMatrix));
  // A second scan-mode character of 'T' marks a scout view; every other value is taken as axial.
  ima->scan_type = info[kScanMode + 1] == 'T' ? SCAN_SCOUT : SCAN_AXIAL;
  ima->g1.dim.x = ima->g1.dim.y = static_cast<float>(Short(info, kScanField));
  g4.scan_time = static_cast<float>(Short(info, kScanTime));
  g4.kvp = static_cast<float>(Short(info, kKv));
  g4.exposure = static_cast<float>(Short(info, kMas));
  ima->g1.size.z = static_cast<float>(Short(info, kThickness));
  g4.gantry_tilt = static_cast<float>(Short(info, kGantry));
  g4.table_position = static_cast<float>(Short(info, kTablePos));
  // The origin follows the table: z is the table position and y is the negated table height, so a
  // height of 150 gives org.y of -150.
  ima->g1.org.z = g4.table_position;
  g4.table_height = static_cast<float>(Short(info, kTableHeight));
  ima->g1.org.y = -g4.table_height;
  g4.generator_power = static_cast<float>(Short(info, kPower));
  g4.rotation_direction = rotation > 0 ? 1 : 2;
  // 0x10 means head first and 0x20 feet first; other values leave patient_entry as it was.
  if (position1 == 0) ima->g3.patient_entry = 0x10;
  else if (position1 == 1) ima->g3.patient_entry = 0x20;
  // Maps position2 values 0..3 (supine, prone, right lateral, left lateral in the dump) to 1, 2,
  // 4, 3, so right lateral (2) is stored as 4.
  static constexpr uint8_t kPositions[] = {1, 2, 4, 3};
  if (position2 >= 0 && position2 <= 3) ima->g3.patient_position = kPositions[position2];
  g2.window_width = Short(info, kWidth);
  g2.window_center = Short(info, kCenter);
  g2.pix_store = 16;
  return 1;
}

int Siemens_Somatom_DR_Read_Annotation(HWND owner, const uint8_t* note, Image_Header* ima) {
  if (Dump_Kind) {
    Error_Fct(owner, Dump_Kind, "+------------ " MK_BOLD "Image Annotation" MK_NORMAL " ------------+");
    for (int line = 0; line < 12; ++line)
      Error_Fct(owner, Dump_Kind, "| " MK_BLUE "%40.40s" MK_BLACK " |",
                rowcoded::Field(note + 40 * line, 40).c_str());
    Error_Fct(owner, Dump_Kind, "+------------------------------------------+");
  }
  if (Record_Text_Empty(ima->g3.hospital_name) &&
      !Record_Text_Fill(owner, &ima->g3.hospital_name, rowcoded::Field_Trimmed(note + kHospital, 25).c_str(),
                        "ima->g3.hospital_name", __LINE__, kSource))
    return 0;
  Make_Vald_Name_From_Fmt(&ima->g3.patient_name, "%37.37s", rowcoded::Field(note + kPatient, 37).c_str(), 0);
  ima->g1.image_num = static_cast<uint32_t>(rowcoded::Field_Decimal(note + kImageNum, 3));
  if (const Label_Direction* top = Label_Of(static_cast<char>(note[kTopLabel]), static_cast<char>(note[kTopLabel + 1])))
    ima->g1.axis_y_dir = top->top;
  if (const Label_Direction* right =
          Label_Of(static_cast<char>(note[kRightLabel1]), static_cast<char>(note[kRightLabel2])))
    ima->g1.axis_x_dir = right->right_edge;
  // This flag is set whether or not either label was recognised.
  ima->flags |= IMA_ORIENTATION_KNOWN;
  return 1;
}

// Decodes in the order tape header (for FORMAT_SOMATOM_DR_2 only), binary information, then
// annotation. Later blocks therefore overwrite the image_num and pix_high_bit set by earlier ones.
int Siemens_Somatom_DR_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_Somatom_DR_Read_Header()");
  ima->modality = MODALITY_CT;
  ima->z = ima->t = 1;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  ima->g2.pix_plane = 1;
  // Siemens_Somatom_DR_Uncompress replaces this offset with 0 once it has expanded the image.
  ima->g2.pix_offset = -1024.0f;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource)) return 0;

  const bool tape = ima->format == FORMAT_SOMATOM_DR_2;
  uint8_t tape_header[kSomatomDR_Tape_Size];
  uint8_t info[kSomatomDR_Binary_Size];
  uint8_t note[kSomatomDR_Annotation_Size];
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  // For the tape copy, the 64-byte tape header is read first and the file then jumps to byte 2048,
  // where the information block starts. A plain file has the information block at byte 0.
  if (tape && (!in.Read(tape_header, sizeof tape_header, __LINE__) || !in.Seek(2048, __LINE__))) return 0;
  if (!in.Read(info, sizeof info, __LINE__) || !in.Read(note, sizeof note, __LINE__)) return 0;
  // The image lies 2048 bytes past the start of the information block.
  ima->ima_offset = tape ? 4096 : 2048;
  // The file is closed before decoding; the decoders work only on the local copies.
  in.Close();

  if (tape && !Siemens_Somatom_DR_Read_Tape_Header(owner, tape_header, ima)) return 0;
  if (!Siemens_Somatom_DR_Read_Binary_Info(owner, info, ima)) return 0;
  return Siemens_Somatom_DR_Read_Annotation(owner, note, ima);
}

// Expands the image into a new zeroed buffer of x*y 16-bit samples. On success that buffer becomes
// ima->data and the pixel description becomes plain 16-bit values. On failure the buffer is freed
// and ima->data is left alone.
int Siemens_Somatom_DR_Uncompress(HWND owner, Image_Header* ima, const uint8_t* bytes, int64_t n) {
  const int64_t x = ima->x, y = ima->y;
  // The row table holds 4 bytes per row, left margin then right margin, so 512 rows need 2048
  // bytes before the stream begins.
  const int64_t table = 4 * y;
  if (n < table) {
    Error_Fct(owner, Error_Kind, MK_ERROR "row table cut short (%lld of %lld bytes) in SOMATOM DR image",
              static_cast<long long>(n), static_cast<long long>(table));
    return 0;
  }
  const int64_t pixels = x * y;
  // At least one sample is allocated, so an empty matrix still yields a buffer. calloc zeroes it,
  // so margins and skipped rows read as 0.
  auto* data = static_cast<uint16_t*>(calloc(static_cast<size_t>(pixels > 0 ? pixels : 1), 2));
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->data", x * y, 2);
    return 0;
  }
  // The stream's bytes are exchanged in pairs; an odd last byte is not part
  // of it. Stream byte p is file byte p ^ 1.
  const uint8_t* stream = bytes + table;
  // The length is rounded down to even, so 1001 bytes past the table give 1000.
  const int64_t length = (n - table) & ~int64_t(1);
  auto fail = [&](const char* why, int64_t row) {
    Error_Fct(owner, Error_Kind, MK_ERROR "%s in row %lld of SOMATOM DR image", why, static_cast<long long>(row));
    free(data);
    return 0;
  };
  // The running value starts at 0 and carries over from row to row; it is never reset.
  uint16_t v = 0;
  int64_t p = 0;
  for (int64_t r = 0; r < y; ++r) {
    const int64_t left = Swab_Get_Short(0, bytes + 4 * r), right = Swab_Get_Short(0, bytes + 4 * r + 2);
    if (left < 0 || right < 0) return fail("negative row margin", r);
    // Pixels fill columns left up to x - right. For example, x 512 with margins 100 and 90 gives
    // 322 pixels starting at column 100. Since both margins are non-negative, a row cannot
    // overrun.
    const int64_t count = x - left - right;
    if (count <= 0) continue;  // the row stays 0 and takes no stream byte
    uint16_t* out = data + r * x + left;
    for (int64_t c = 0; c < count; ++c) {
      // A byte whose high nibble is 0xE is a mark: it and the byte after it are skipped, and the
      // next byte is the delta. At most one mark is skipped per pixel.
      if (p < length && (stream[p ^ 1] & 0xF0) == 0xE0) p += 2;
      if (p >= length) return fail("compressed data end before the last pixel", r);
      // The delta is a signed byte added with 16-bit wraparound: 3 plus 0xFE gives 1, and 0 plus
      // 0xFF gives 65535.
      v = static_cast<uint16_t>(v + static_cast<int8_t>(stream[p ^ 1]));
      ++p;
      out[c] = v;
    }
  }
  ima->data = reinterpret_cast<uint8_t*>(data);
  ima->g2.pix_offset = 0.0f;
  ima->g2.pix_size = 16;
  ima->g2.pix_high_bit = 15;
  return 1;
}

int Siemens_Somatom_DR_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_Somatom_DR_Read_Image()");
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__)) return 0;
  const int64_t n = static_cast<int64_t>(ima->file_size) - ima->ima_offset;
  // A file shorter than ima_offset gives a negative count and no buffer, so the call returns 0.
  uint8_t* buf = n >= 0 ? in.Read_New(n, "buf", __LINE__) : nullptr;
  if (!buf) return 0;
  in.Close();
  const int result = Siemens_Somatom_DR_Uncompress(owner, ima, buf, n);
  // The read buffer is freed whatever the expansion returned, and the byte-order flag below is set
  // in either case.
  free(buf);
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  return result;
}
