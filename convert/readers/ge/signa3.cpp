// Signa MR files of software generation 3: a 14336-byte header whose study,
// series and image blocks (at 3072, 4096 and 5120) are decoded here, then
// plain 12-bit pixels in big-endian 16-bit words.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/core/header_postproc.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_blocks.h"
#include "convert/readers/ge/ge_older.h"
#include "convert/readers/open/record_text.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

using ge_blocks::S16;
using ge_older::Field;
using ge_older::Field_Int;

namespace {

constexpr const char* kSource = "local_Ge_Signa_3";
// The eight blocks add up to 14336 bytes, the full header. Blocks 2, 3 and 4 therefore start at
// 3072, 4096 and 5120.
constexpr int kBlockSizes[8] = {2048, 1024, 1024, 1024, 1024, 2048, 5120, 1024};
constexpr int kStudyBlock = 2, kSerieBlock = 3, kImageBlock = 4;

// Every real-valued field of these blocks is read through this function, both for the dump and for
// the record.
inline float DG(const uint8_t* b, int at) { return Swab_Get_Float_DG(1, b + at); }

#define FILL(slot, b, at, width) \
  ge_blocks::Text_Fill(owner, &(slot), b, at, width, "ima->" #slot, kSource, __LINE__)

bool Dumping() { return (Dump_Kind & 0xFF) != 0; }

// Field stops at a zero byte, and the format pads the text back out to the field width.
void Dump_Text(HWND owner, const char* label, const uint8_t* b, int at, int width) {
  Error_Fct(owner, Dump_Kind, MK_BLACK "%s:" MK_BLUE "%-*.*s", label, width, width, Field(b, at, width).c_str());
}
void Dump_Int(HWND owner, const char* label, int value) {
  Error_Fct(owner, Dump_Kind, MK_BLACK "%s:" MK_BLUE "%d", label, value);
}
void Dump_Real(HWND owner, const char* label, double value) {
  Error_Fct(owner, Dump_Kind, MK_BLACK "%s:" MK_BLUE "%f", label, value);
}
// A coded field: its word, or no line for a code without one.
void Dump_Word(HWND owner, const char* label, const char* const* words, int count, int code) {
  // A code outside 0 to count-1 prints nothing. `count` must equal the length of `words`.
  if (code >= 0 && code < count) Error_Fct(owner, Dump_Kind, MK_BLACK "%s:" MK_BLUE "%s", label, words[code]);
}

}  // namespace

int GE_SIGNA_3_Read_Header_Study(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_SIGNA_3_Read_Header_Study()");
  if (Dumping()) {
    Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "----- GE Signa_3 Study header -----" MK_NORMAL MK_BLUE);
    Dump_Text(owner, "Study number", b, 64, 5);
    Dump_Text(owner, "Date of study", b, 78, 9);
    Dump_Text(owner, "Time of study", b, 94, 8);
    Dump_Text(owner, "Patient Name", b, 108, 32);
    Dump_Text(owner, "Patient ID", b, 140, 12);
    Dump_Text(owner, "Patient age", b, 156, 3);
    Dump_Text(owner, "Patient sex", b, 160, 1);
  }
  ima->g1.study_num = static_cast<uint32_t>(Field_Int(b, 64, 5));
  // The year is stored as an offset from 1900, so 89 gives 1989. Month and day use only the low
  // byte of their words. These values go into the record's image date and time.
  Vald_Date_Set(&ima->g1.image_date, S16(b, 92) + 1900, S16(b, 90) & 0xFF, S16(b, 88) & 0xFF);
  Vald_Time_Set_Float(&ima->g1.image_time, S16(b, 102) & 0xFF, S16(b, 104) & 0xFF, static_cast<float>(S16(b, 106)));
  ge_blocks::Name_Fill(&ima->g3.patient_name, "%32.32s", b, 108);
  if (!FILL(ima->g3.patient_ID, b, 140, 12)) return 0;
  std::string age = Field(b, 156, 3);
  // Image_Set_Patient_Age receives a writable copy of the three age characters.
  Image_Set_Patient_Age(ima, age.data());
  ima->g3.patient_sex = static_cast<char>(toupper(b[160]));
  // The second comment is filled only when the study comment fill succeeds.
  return FILL(ima->g1.study_comment, b, 262, 60) && FILL(ima->g3.comments[0], b, 322, 120) ? 1 : 0;
}

int GE_SIGNA_3_Read_Header_Serie(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_SIGNA_3_Read_Header_Serie()");
  // These codes are read once because both the dump and the record use them.
  const int coil = S16(b, 226), plane = S16(b, 276), orientation = S16(b, 318), position = S16(b, 320);
  if (Dumping()) {
    static const char* const kSerieTypes[] = {"normal", "screen save", "composite"};
    static const char* const kCoils[] = {"head", "body", "surface"};
    static const char* const kPlanes[] = {"axial", "sagittal", "coronal", "oblique", "screen save"};
    static const char* const kModes[] = {"2D single", "2D multiple", "3D volume", "cine", "spectroscopy"};
    static const char* const kOrientations[] = {"supine", "prone", "Lt", "Rt"};
    static const char* const kPositions[] = {"head first", "feet first"};
    Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "----- GE Signa_3 Serie header -----" MK_NORMAL MK_BLUE);
    Dump_Text(owner, "Serie number", b, 62, 3);
    Dump_Text(owner, "Serie desc.", b, 104, 60);
    Error_Fct(owner, Dump_Kind, MK_BLUE "%-60.60s", Field(b, 164, 60).c_str());
    Dump_Word(owner, "Serie type", kSerieTypes, 3, S16(b, 224));
    Dump_Word(owner, "Coil type", kCoils, 3, coil);
    Dump_Text(owner, "Coil name", b, 228, 16);
    Dump_Int(owner, "Contrast desc.", S16(b, 244));
    Dump_Word(owner, "Plane type", kPlanes, 5, plane);
    Dump_Word(owner, "Image mode", kModes, 5, S16(b, 294));
    Dump_Int(owner, "Field strength", S16(b, 296));
    Dump_Int(owner, "Pulse sequence", S16(b, 298));
    Dump_Real(owner, "Field Of View", DG(b, 302));
    Dump_Real(owner, "Center R+L-", DG(b, 306));
    Dump_Real(owner, "Center A+P-", DG(b, 310));
    Dump_Real(owner, "Center S+I-", DG(b, 314));
    Dump_Word(owner, "Orientation", kOrientations, 4, orientation);
    Dump_Word(owner, "Position", kPositions, 2, position);
    Dump_Int(owner, "Scan matrix X", S16(b, 398));
    Dump_Int(owner, "Scan matrix Y", S16(b, 400));
    Dump_Int(owner, "Image matrix", S16(b, 402));
  }
  ima->g1.series_num = static_cast<uint32_t>(Field_Int(b, 62, 3));
  if (!FILL(ima->g1.series_comment, b, 104, 60) || !FILL(ima->g3.comments[1], b, 164, 60)) return 0;
  // The receiving coil: the coil type's word, a blank and the coil name in
  // 16 columns; the name alone for another type.
  static const char* const kCoilWords[] = {"head", "body", "surface"};
  char coil_text[64];
  // For example, type 0 with the name "HEAD COIL" gives "head HEAD COIL" padded to 16 columns. The
  // longest text is 24 characters, well within the buffer.
  if (coil >= 0 && coil <= 2)
    snprintf(coil_text, sizeof coil_text, "%s %-16.16s", kCoilWords[coil], Field(b, 228, 16).c_str());
  else
    snprintf(coil_text, sizeof coil_text, "%-16.16s", Field(b, 228, 16).c_str());
  if (!Record_Text_Fill(owner, &ima->g4.mr.receiving_coil, coil_text, "ima->g4.mr.receiving_coil", __LINE__,
                        kSource))
    return 0;
  static constexpr uint16_t kPlaneTypes[] = {SCAN_AXIAL, SCAN_SAGITTAL, SCAN_CORONAL, SCAN_OBLIQUE};
  // A plane code of 4 (screen save) or any other value leaves the axial type that
  // GE_SIGNA_3_Read_Header set.
  if (plane >= 0 && plane <= 3) ima->scan_type = kPlaneTypes[plane];
  // For example, a stored 15000 gives 1.5.
  ima->g4.mr.field_strength = static_cast<float>(S16(b, 296)) / 10000.0f;
  const float fov = DG(b, 302);
  // The field of view sets the extent only; no pixel spacing is derived from it here.
  ima->g1.dim.x = ima->g1.dim.y = ima->g4.recon_diameter = fov;
  ima->g1.org.x = DG(b, 306);
  ima->g1.org.y = DG(b, 310);
  // The S-I centre is added rather than assigned, and the image block adds the image location on
  // top. So org.z becomes the sum of both, plus whatever it held before.
  ima->g1.org.z += DG(b, 314);
  // Orientations 0 to 3 (supine, prone, Lt, Rt) become positions 1 to 4, the same numbers the PACE
  // decoder gives S, P, L and R.
  if (orientation >= 0 && orientation <= 3) ima->g3.patient_position = static_cast<uint8_t>(orientation + 1);
  // Head first (0) becomes entry 16 and feet first (1) becomes entry 32, as in the PACE decoder;
  // other codes leave the entry unchanged.
  if (position == 0 || position == 1) ima->g3.patient_entry = position == 0 ? 16 : 32;
  if (!FILL(ima->g4.anatomical_reference, b, 322, 32)) return 0;
  // Images are square: both sizes come from the one image-matrix word.
  ima->x = ima->y = static_cast<uint16_t>(S16(b, 402));
  return 1;
}

int GE_SIGNA_3_Read_Header_Image(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_SIGNA_3_Read_Header_Image()");
  if (Dumping()) {
    Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "----- GE Signa_3 Image header -----" MK_NORMAL MK_BLUE);
    Dump_Text(owner, "Image number", b, 88, 3);
    Dump_Real(owner, "Image location", DG(b, 146));
    Dump_Real(owner, "Table position", DG(b, 150));
    Dump_Real(owner, "Image thickness", DG(b, 154));
    Dump_Real(owner, "Image spacing", DG(b, 158));
    Dump_Real(owner, "TR", DG(b, 164) / 1000.0);
    Dump_Real(owner, "TE", DG(b, 172) / 1000.0);
    Dump_Real(owner, "TI", DG(b, 176) / 1000.0);
    Dump_Int(owner, "number of echos", S16(b, 196));
    Dump_Int(owner, "Echo number", S16(b, 198));
  }
  Image_Group_1& g1 = ima->g1;
  Image_MR& mr = ima->g4.mr;
  g1.image_num = static_cast<uint32_t>(Field_Int(b, 88, 3));
  g1.org.z += DG(b, 146);
  ima->g4.table_position = DG(b, 150);
  g1.size.z = DG(b, 154);
  // The slice spacing is the gap plus the thickness; for example, a thickness of 5 and a gap of
  // 2.5 give 7.5.
  g1.spacing.z = DG(b, 158) + g1.size.z;
  // TR, TE and TI are divided by 1000, while the scan time at 168 is stored as read.
  mr.tr = DG(b, 164) / 1000.0f;
  ima->g4.scan_time = DG(b, 168);
  mr.te = DG(b, 172) / 1000.0f;
  mr.ti = DG(b, 176) / 1000.0f;
  mr.echo_train = static_cast<uint16_t>(S16(b, 196));
  mr.echo_number = static_cast<uint16_t>(S16(b, 198));
  mr.nb_averages = static_cast<float>(S16(b, 202));
  // The compression code is the raw byte at 283.
  ima->g2.compression = b[283];
  ima->g2.pix_store = 16;
  // Each pixel holds 12 unsigned bits in a 16-bit word.
  ima->g2.pix_size = 12;
  ima->g2.pix_high_bit = 11;
  ima->g2.pix_sign = 0;
  return 1;
}

#undef FILL

int GE_SIGNA_3_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_SIGNA_3_Read_Header()");
  ima->g2.pix_swap = 1;
  ima->scan_type = SCAN_AXIAL;
  ima->z = ima->t = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "GE", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  ima->modality = MODALITY_MR;
  std::string blocks[8];
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__)) return 0;
    // The eight blocks are read one after another from the file start, and any failed read ends
    // the decoding.
    for (int i = 0; i < 8; ++i) {
      blocks[i].assign(static_cast<size_t>(kBlockSizes[i]), '\0');
      if (!in.Read(blocks[i].data(), kBlockSizes[i], __LINE__)) return 0;
    }
  }
  // The pixels follow right behind the eight blocks.
  ima->ima_offset = GE_SIGNA_3_HEADER_SIZE;
  auto bytes = [&](int i) { return reinterpret_cast<const uint8_t*>(blocks[i].data()); };
  // The serie block sets the image size and scan type that the image block leaves alone. Each
  // decoder runs only if the one before it succeeded.
  if (!GE_SIGNA_3_Read_Header_Study(owner, bytes(kStudyBlock), ima) ||
      !GE_SIGNA_3_Read_Header_Serie(owner, bytes(kSerieBlock), ima) ||
      !GE_SIGNA_3_Read_Header_Image(owner, bytes(kImageBlock), ima))
    return 0;
  Error_Fct(owner, Dump_Kind, "------ ------ ------ ------ ------");
  return 1;
}
