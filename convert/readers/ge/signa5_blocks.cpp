// Header blocks of the Signa generation-5 and 5B layouts. The 5B blocks hold
// the same fields a few bytes further on and decode fewer of them; one
// decoder per block kind walks either layout through its table of offsets.
#include <cstdint>

#include "convert/core/format_codes.h"
#include "convert/readers/ge/ge_blocks.h"
#include "convert/readers/ge/ge_signa.h"
#include "convert/readers/ge/signa5_dump.h"

using namespace ge_blocks;

namespace {

// Each layout's source string goes to Text_Fill and Set_Contrast together with the field name and
// __LINE__, so a failing field is reported against the generation whose block was being read.
constexpr const char* kSource5 = "local_Ge_Signa_5_header";
constexpr const char* kSource5B = "local_Ge_Signa_5B_header";

// Byte offsets of the exam fields in one layout, plus the dump tables for it. `dump` is printed
// for every exam, then either `dump_ct` or `dump_mr` depending on the exam type. Only Decode_Exam
// reads these offsets. The dump tables in signa5_dump.cpp hold their own copies, so a moved field
// has to be changed in both places.
struct Exam_Layout {
  const char* name;
  const char* source;
  const ge_dump::Field *dump, *dump_ct, *dump_mr;
  // Entry count of `dump` alone. The CT table always uses the shared kExamCTCount, and the MR
  // table is always printed as one entry.
  size_t dump_count;
  int number, hospital, magnet, patient_id, patient_name, age, age_unit, sex, weight, date, referring, radiologist,
      operator_name, description, exam_type;
};

// From the magnet field on, 5B stands 2 bytes later, and from the patient ID on, 4 bytes later.
// For example, patient_id is 84 here against 88 in kExam5B, and exam_type is 305 against 309.
const Exam_Layout kExam5 = {"GE_SIGNA_5_Header_Exam", kSource5, ge_dump::kExam5, ge_dump::kExamCT5, ge_dump::kExamMR5, ge_dump::kExam5Count, 8, 10, 80, 84, 97, 122, 124, 126, 128, 208,
                                212, 245, 278, 282, 305};
const Exam_Layout kExam5B = {"GE_SIGNA_5B_Header_Exam", kSource5B, ge_dump::kExam5B, ge_dump::kExamCT5B, ge_dump::kExamMR5B, ge_dump::kExam5BCount, 8, 10, 82, 88, 101, 126, 128, 130, 132, 212,
                                 216, 249, 282, 286, 309};

// Exam, series and image numbers are taken as unsigned 16-bit values: the
// record's fields are unsigned, and a sign would turn 0xFFFF into 4294967295.
int Decode_Exam(HWND owner, const uint8_t* b, Image_Header* ima, const Exam_Layout& l) {
  Trace(owner, l.name);
  // The exam type decides three things: which extra dump table is printed, whether the magnet
  // field is read, and the modality stored at the end.
  const bool ct = Exam_Is_CT(b, l.exam_type);
  ge_dump::Dump(owner, b, "------ GE Signa_5 Exam header ------", l.dump, l.dump_count, 24);
  // An MR exam prints only the magnet strength entry. A CT exam prints all the detector entries.
  if (ct) ge_dump::Dump(owner, b, nullptr, l.dump_ct, ge_dump::kExamCTCount, 24);
  else ge_dump::Dump(owner, b, nullptr, l.dump_mr, 1, 24);
  ima->g1.study_num = U16(b, l.number);
  // A failed Text_Fill returns 0 at once. Fields already written to ima stay written, and modality
  // is left as it was.
  if (!Text_Fill(owner, &ima->g3.hospital_name, b, l.hospital, 33, "ima->g3.hospital_name", l.source, __LINE__))
    return 0;
  // The stored integer is divided by 10000, so 15000 gives 1.5. CT exams leave field_strength
  // untouched.
  if (!ct) ima->g4.mr.field_strength = static_cast<float>(I32(b, l.magnet)) / 10000.0f;
  if (!Text_Fill(owner, &ima->g3.patient_ID, b, l.patient_id, 13, "ima->g3.patient_ID", l.source, __LINE__)) return 0;
  // Name fields go through Name_Fill with a width-limited printf format. The decoder does not stop
  // on them the way it does on Text_Fill.
  Name_Fill(&ima->g3.patient_name, "%25.25s", b, l.patient_name);
  Set_Age(ima, S16(b, l.age), U16(b, l.age_unit));
  Set_Sex(ima, U16(b, l.sex));
  ima->g3.patient_weight = F32(b, l.weight);
  // One 32-bit value fills both the study date and the study time.
  Set_Unix(&ima->g1.study_date, &ima->g1.study_time, I32(b, l.date));
  Name_Fill(&ima->g3.physician_name, "%33.33s", b, l.referring);
  Name_Fill(&ima->g3.radiologist_name, "%33.33s", b, l.radiologist);
  Name_Fill(&ima->g3.operator_name, "%-4.4s", b, l.operator_name);
  if (!Text_Fill(owner, &ima->g1.study_comment, b, l.description, 23, "ima->g1.study_comment", l.source, __LINE__))
    return 0;
  // This is set only after every text field has succeeded. Decode_Serie and Decode_Image branch on
  // ima->modality, so the exam block has to be decoded before either of them.
  ima->modality = ct ? MODALITY_CT : MODALITY_MR;
  return 1;
}

// The two series layouts differ only in the anatomical reference and protocol offsets (2 bytes
// later in 5B) and in how the scan type is applied. Every other series offset is fixed inside
// Decode_Serie.
struct Serie_Layout {
  const char* name;
  const char* source;
  const ge_dump::Field* dump;
  int anatomical_ref, protocol;
  // Selects the 5B scan-type rule, which overwrites scan_type instead of adding bits to it.
  bool generation_5b;
};

const Serie_Layout kSerie5 = {"GE_SIGNA_5_Header_Serie", kSource5, ge_dump::kSerie5, 84, 92, false};
// The 5B series decoder traces under the generation-5 name.
const Serie_Layout kSerie5B = {"GE_SIGNA_5_Header_Serie", kSource5B, ge_dump::kSerie5B, 86, 94, true};

// Bits of a series type: scout, derived kinds and screen saves.
uint16_t Serie_Type_Bits(uint16_t type) {
  // Series type 3 gives SCAN_SCOUT, 5 gives SCAN_SCRN_SAVE, and 4 or 6 through 9 give
  // SCAN_DERIVED. Any other code gives 0, so OR-ing the result in never clears a bit.
  switch (type) {
    case 3: return SCAN_SCOUT;
    case 5: return SCAN_SCRN_SAVE;
    case 4:
    case 6:
    case 7:
    case 8:
    case 9: return SCAN_DERIVED;
    default: return 0;
  }
}

int Decode_Serie(HWND owner, const uint8_t* b, Image_Header* ima, const Serie_Layout& l) {
  Trace(owner, l.name);
  ge_dump::Dump(owner, b, "------ GE Signa_5 Serie header ------", l.dump, ge_dump::kSerieCount, 23);
  ima->g1.series_num = U16(b, 10);
  if (!Text_Fill(owner, &ima->g1.series_comment, b, 20, 30, "ima->g1.series_comment", l.source, __LINE__)) return 0;
  const uint16_t scan = U16(b, 74);
  // Depends on the modality stored by Decode_Exam. Without an earlier exam decode, this reads
  // whatever ima already held.
  const bool ct = ima->modality == MODALITY_CT;
  // Generation 5 only adds bits: CT scan codes 1, 2 and 3 add scout, axial and screen-save, and
  // the series type at offset 68 adds its bits for either modality. Generation 5B overwrites
  // instead, and only for scan codes up to 3. An MR series clears scan_type, and CT code 1 or 2
  // sets scout or axial alone. CT codes 0 and 3, and any code above 3, leave scan_type as it was.
  if (!l.generation_5b) {
    if (ct && scan == 1) ima->scan_type |= SCAN_SCOUT;
    if (ct && scan == 2) ima->scan_type |= SCAN_AXIAL;
    if (ct && scan == 3) ima->scan_type |= SCAN_SCRN_SAVE;
    ima->scan_type |= Serie_Type_Bits(U16(b, 68));
  } else if (scan <= 3) {
    if (!ct) ima->scan_type = 0;
    else if (scan == 1) ima->scan_type = SCAN_SCOUT;
    else if (scan == 2) ima->scan_type = SCAN_AXIAL;
  }
  // Position and entry: only the low 16 bits of each 32-bit field count.
  const uint16_t position = U16(b, 78);
  // Offset 78 lies inside the 32-bit field the dump table lists at 76. Only single-bit codes map:
  // 1, 2, 4 and 8 become 1 to 4, so 4 gives 3. Codes above 8 clear the position, and 0, 3, 5, 6 or
  // 7 keep the earlier value.
  if (position > 8) ima->g3.patient_position = 0;
  else if (position == 1) ima->g3.patient_position = 1;
  else if (position == 2) ima->g3.patient_position = 2;
  else if (position == 4) ima->g3.patient_position = 3;
  else if (position == 8) ima->g3.patient_position = 4;
  // Entry code 1 becomes 16 and 2 becomes 32. Codes above 2 clear the entry, and 0 keeps the
  // earlier value.
  const uint16_t entry = U16(b, 82);
  if (entry > 2) ima->g3.patient_entry = 0;
  else if (entry == 1) ima->g3.patient_entry = 16;
  else if (entry == 2) ima->g3.patient_entry = 32;
  if (!Text_Fill(owner, &ima->g4.anatomical_reference, b, l.anatomical_ref, 3, "ima->g4.anatomical_reference",
                 l.source, __LINE__))
    return 0;
  // The scan protocol, 25 characters long, goes into the first comment slot.
  if (!Text_Fill(owner, &ima->g3.comments[0], b, l.protocol, 25, "ima->g3.comments[0]", l.source, __LINE__)) return 0;
  return 1;
}

// Offsets of the image fields for one layout. `matrix` holds x with y 2 bytes after it,
// `pixel_size` holds x with y 4 bytes after it, and `top_left` is where Set_Corners starts
// reading.
struct Image_Layout {
  const char* name;
  const char* source;
  const ge_dump::Field* dump;
  int number, date, duration, thickness, matrix, pixel_size, iv_agent, oral_agent, contrast_mode, plane, spacing,
      scout, location, top_left;
  bool plane_replaces;  // 5B: the plane sets scan_type; 5: it adds its bits
  // Decode_Image calls `ct` for CT images and `mr` for every other modality as its last step.
  // Whatever they return becomes its own result.
  int (*ct)(HWND, const uint8_t*, Image_Header*);
  int (*mr)(HWND, const uint8_t*, Image_Header*);
};

int Decode_Image(HWND owner, const uint8_t* b, Image_Header* ima, const Image_Layout& l) {
  Trace(owner, l.name);
  // Indexed directly by the compression code, 1 to 4. Code 0 has no banner.
  static const char* const kBanners[5] = {nullptr, "------ GE Signa_5 Image header (Rectangluar) ------",
                                          "------ GE Signa_5 Image header (Packed) ------",
                                          "------ GE Signa_5 Image header (Compress) ------",
                                          "------ GE Signa_5 Image header (Compack) ------"};
  // Codes above 4 take a null banner rather than indexing past the five entries.
  const char* banner = ima->g2.compression <= 4 ? kBanners[ima->g2.compression] : nullptr;
  ge_dump::Dump(owner, b, banner, l.dump, ge_dump::kImageCount, 29);
  const bool ct = ima->modality == MODALITY_CT;
  ima->g1.image_num = U16(b, l.number);
  Set_Unix(&ima->g1.image_date, &ima->g1.image_time, I32(b, l.date));
  // For CT the stored duration is used unchanged. For MR it is divided by 1000000 in double and
  // narrowed back to float, so 2500000 becomes 2.5.
  const float duration = F32(b, l.duration);
  ima->g4.scan_time = ct ? duration : static_cast<float>(duration / 1000000.0);
  // Thickness has to be in size.z before the MR slice spacing below adds it.
  ima->g1.size.z = F32(b, l.thickness);
  // x and y are taken from the block only while they are still 0, so dimensions set before this
  // call take priority. The matrix values are read signed and then reinterpreted, so -1 would
  // become 65535.
  if (ima->x == 0) ima->x = static_cast<uint16_t>(S16(b, l.matrix));
  if (ima->y == 0) ima->y = static_cast<uint16_t>(S16(b, l.matrix + 2));
  ima->g1.spacing.x = F32(b, l.pixel_size);
  ima->g1.spacing.y = F32(b, l.pixel_size + 4);
  // A failure here returns 0 before scan type, spacing or geometry are set.
  if (!Set_Contrast(owner, ima, S16(b, l.contrast_mode), b, l.iv_agent, l.oral_agent, l.source)) return 0;
  const uint16_t plane_bits = Plane_Bits(S16(b, l.plane));
  // 5B drops whatever the series decoder put in scan_type and keeps only the plane bits, while 5
  // adds the plane bits to them. Scout bits are added afterwards in both cases.
  if (l.plane_replaces) ima->scan_type = plane_bits;
  else ima->scan_type |= plane_bits;
  const float spacing = F32(b, l.spacing);
  // CT uses the stored spacing directly. MR adds the slice thickness, so 1.0 with a 5.0 thickness
  // gives 6.0.
  ima->g1.spacing.z = ct ? spacing : spacing + ima->g1.size.z;
  Add_Scout_Bits(ima, U16(b, l.scout));
  ima->g4.table_position = F32(b, l.location);
  Set_Corners(ima, b, l.top_left);
  // Set_Extent runs only once corners, pixel spacing, matrix size and thickness are all in ima.
  Set_Extent(ima);
  // The CT or MR part reads the same block pointer, so its offsets count from the start of the
  // image block.
  return ct ? l.ct(owner, b, ima) : l.mr(owner, b, ima);
}

struct CT_Layout {
  const char* name;
  const ge_dump::Field* dump;
  size_t dump_count;
  int table_height, kv, ma, tilt;
  int scan_fov;   // -1: not in the layout
  int rotation;   // -1: not in the layout
};

// Always returns 1. No field in this part can fail.
int Decode_Image_CT(HWND owner, const uint8_t* b, Image_Header* ima, const CT_Layout& l) {
  Trace(owner, l.name);
  ge_dump::Dump(owner, b, "------ GE Signa_5 Image header (CT data) ------", l.dump, l.dump_count, 29);
  ima->g4.table_height = F32(b, l.table_height);
  // Voltage and current are stored as 32-bit integers and converted to float.
  ima->g4.kvp = static_cast<float>(I32(b, l.kv));
  ima->g4.tube_current = static_cast<float>(I32(b, l.ma));
  ima->g4.gantry_tilt = F32(b, l.tilt);
  // kCT5B sets both offsets to -1, so a 5B image keeps the earlier scan diameter and rotation
  // direction.
  if (l.scan_fov >= 0) ima->g4.scan_diameter = F32(b, l.scan_fov);
  if (l.rotation >= 0) {
    const uint16_t direction = U16(b, l.rotation);
    // Direction codes 0 to 2, the range kRotations names, are copied. Larger codes leave
    // rotation_direction unchanged.
    if (direction <= 2) ima->g4.rotation_direction = static_cast<uint8_t>(direction);
  }
  return 1;
}

struct MR_Layout {
  const char* name;
  const ge_dump::Field* dump;
  size_t dump_count;
  int tr, ti, te, echoes, echo_number;
};

int Decode_Image_MR(HWND owner, const uint8_t* b, Image_Header* ima, const MR_Layout& l) {
  Trace(owner, l.name);
  ge_dump::Dump(owner, b, "------ GE Signa_5 Image header (MR data) ------", l.dump, l.dump_count, 29);
  // TR, TI and TE are integers divided by 1000, so 30000 gives 30.0. The dump table labels the raw
  // values in microseconds.
  ima->g4.mr.tr = static_cast<float>(I32(b, l.tr)) / 1000.0f;
  ima->g4.mr.ti = static_cast<float>(I32(b, l.ti)) / 1000.0f;
  ima->g4.mr.te = static_cast<float>(I32(b, l.te)) / 1000.0f;
  // Echo count and echo number are read signed and stored unsigned.
  ima->g4.mr.echo_train = static_cast<uint16_t>(S16(b, l.echoes));
  ima->g4.mr.echo_number = static_cast<uint16_t>(S16(b, l.echo_number));
  return 1;
}

// The 5B CT part traces under the generation-5 name.
const CT_Layout kCT5 = {"GE_SIGNA_5_Header_Image_CT", ge_dump::kImageCT5, ge_dump::kImageCT5Count, 206, 216, 220, 224, 332, 498};
// 5B moves table height 6 bytes on, and the voltage, current and tilt fields 8 bytes on.
const CT_Layout kCT5B = {"GE_SIGNA_5_Header_Image_CT", ge_dump::kImageCT5B, ge_dump::kImageCT5BCount, 212, 224, 228, 232, -1, -1};
// kMR5B has every MR offset 6 bytes later. Unlike the other 5B parts, it traces under its own 5B
// name.
const MR_Layout kMR5 = {"GE_SIGNA_5_Header_Image_MR", ge_dump::kImageMR5, ge_dump::kImageMR5Count, 194, 198, 202, 210, 212};
const MR_Layout kMR5B = {"GE_SIGNA_5B_Header_Image_MR", ge_dump::kImageMR5B, ge_dump::kImageMR5BCount, 200, 204, 208, 216, 218};

// The 5B image decoder traces under the generation-5 name.
const Image_Layout kImage5 = {"GE_SIGNA_5_Header_Image", kSource5, ge_dump::kImage5, 12, 18, 22, 26, 30, 50, 72, 87, 106, 114, 116,
                                  122, 126, 154, false, GE_SIGNA_5_Header_Image_CT, GE_SIGNA_5_Header_Image_MR};
// Compared with generation 5, the image number stays at 12, date through scout type move 2 bytes,
// location 4 and corners 6. The pointers lead back through the 5B entry points to kCT5B and kMR5B.
const Image_Layout kImage5B = {"GE_SIGNA_5_Header_Image", kSource5B, ge_dump::kImage5B, 12, 20, 24, 28, 32, 52, 74, 89, 108, 116,
                                   118, 124, 130, 160, true, GE_SIGNA_5B_Header_Image_CT,
                                   GE_SIGNA_5B_Header_Image_MR};

}  // namespace

// Only prints the suite block. Nothing is written to the image header, and the result is always 1.
int GE_SIGNA_5_Header_Suite(HWND owner, const uint8_t* block, Image_Header*) {
  Trace(owner, "GE_SIGNA_5_Header_Suite");
  ge_dump::Dump(owner, block, "------ GE Signa_5 Suite header ------", ge_dump::kSuite5, ge_dump::kSuite5Count, 24);
  return 1;
}

// Each entry point binds one block kind and layout to its shared decoder and passes back its
// result: 1 on success, 0 when a text or contrast field fails.
int GE_SIGNA_5_Header_Exam(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Exam(owner, block, ima, kExam5);
}
int GE_SIGNA_5B_Header_Exam(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Exam(owner, block, ima, kExam5B);
}
int GE_SIGNA_5_Header_Serie(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Serie(owner, block, ima, kSerie5);
}
int GE_SIGNA_5B_Header_Serie(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Serie(owner, block, ima, kSerie5B);
}
// Decodes the common image part, then continues into the CT or MR part through kImage5's pointers,
// so no separate call for that part is needed.
int GE_SIGNA_5_Header_Image(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Image(owner, block, ima, kImage5);
}
int GE_SIGNA_5B_Header_Image(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Image(owner, block, ima, kImage5B);
}
// Also reached from Decode_Image through kImage5.ct.
int GE_SIGNA_5_Header_Image_CT(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Image_CT(owner, block, ima, kCT5);
}
int GE_SIGNA_5B_Header_Image_CT(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Image_CT(owner, block, ima, kCT5B);
}
int GE_SIGNA_5_Header_Image_MR(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Image_MR(owner, block, ima, kMR5);
}
// Also reached from Decode_Image through kImage5B.mr.
int GE_SIGNA_5B_Header_Image_MR(HWND owner, const uint8_t* block, Image_Header* ima) {
  return Decode_Image_MR(owner, block, ima, kMR5B);
}
