// Header blocks of the Signa generation-4 layout: packed blocks whose numbers
// stand at odd offsets and whose texts are a little shorter than in the
// later layouts.
#include <cstdint>

#include "convert/core/format_codes.h"
#include "convert/readers/ge/ge_blocks.h"
#include "convert/readers/ge/ge_signa.h"
#include "convert/readers/ge/signa4_dump.h"
#include "util/message.h"
#include "util/text_markup.h"

using namespace ge_blocks;

namespace {

// Source name handed to Text_Fill and Set_Contrast, so a failed fill or contrast read is reported
// against this reader.
constexpr const char* kSource = "local_Ge_Signa_4_header";

// Only warns, with the raw 32-bit value. The caller has already set the field to 0 and goes on, so
// a bad code never fails the block.
void Bad_Position(HWND owner, int32_t value) {
  Error_Fct(owner, Warning_Kind, MK_WARNING "Bad patient position (%d)", value);
}

}  // namespace

// Only dumps the suite block. Nothing is taken into the header, so this step always succeeds.
int GE_SIGNA_4_Header_Suite(HWND owner, const uint8_t* block, Image_Header*) {
  Trace(owner, "GE_SIGNA_4_Header_Suite");
  ge_dump::Dump(owner, block, "------ GE Signa_4 Suite header ------", ge_dump::kSuite4, ge_dump::kSuite4Count, 24);
  return 1;
}

// Sets the modality that the series and image decoders later read, so it must run before them. A
// failed text fill returns 0, and any fields set before it keep their values.
int GE_SIGNA_4_Header_Exam(HWND owner, const uint8_t* b, Image_Header* ima) {
  Trace(owner, "GE_SIGNA_4_Header_Exam");
  ge_dump::Dump(owner, b, "------ GE Signa_4 Exam header ------", ge_dump::kExam4, ge_dump::kExam4Count, 24);
  // The two-character exam type at 294 chooses which extra table is dumped. kExamMR4 has a single
  // entry and exports no count, so the 1 is written out here.
  if (Exam_Is_CT(b, 294)) ge_dump::Dump(owner, b, nullptr, ge_dump::kExamCT4, ge_dump::kExamCT4Count, 24);
  else ge_dump::Dump(owner, b, nullptr, ge_dump::kExamMR4, 1, 24);
  // Numbers are unsigned 16-bit values, as in the later layouts.
  ima->g1.study_num = U16(b, 7);
  // Offsets and lengths follow kExam4: the hospital is 32 characters at 9.
  if (!Text_Fill(owner, &ima->g3.hospital_name, b, 9, 32, "ima->g3.hospital_name", kSource, __LINE__)) return 0;
  // The 25-character width matches the Patient Name entry of the dump table.
  Name_Fill(&ima->g3.patient_name, "%25.25s", b, 93);
  if (!Text_Fill(owner, &ima->g3.patient_ID, b, 81, 12, "ima->g3.patient_ID", kSource, __LINE__)) return 0;
  Name_Fill(&ima->g3.physician_name, "%32.32s", b, 205);
  Name_Fill(&ima->g3.radiologist_name, "%32.32s", b, 237);
  // The two 16-bit values at 117 and 119 are the pair that the dump shows as one AGE field.
  Set_Age(ima, S16(b, 117), S16(b, 119));
  if (!Text_Fill(owner, &ima->g1.study_comment, b, 272, 22, "ima->g1.study_comment", kSource, __LINE__)) return 0;
  Set_Sex(ima, S16(b, 121));
  // The same exam-type test as the dump above, so the dumped extras and the chosen modality always
  // agree.
  if (Exam_Is_CT(b, 294)) {
    ima->modality = MODALITY_CT;
  } else {
    ima->modality = MODALITY_MR;
    // Only MR keeps a field strength: a stored 15000 gives 1.5.
    ima->g4.mr.field_strength = static_cast<float>(I32(b, 77)) / 10000.0f;
  }
  return 1;
}

int GE_SIGNA_4_Header_Serie(HWND owner, const uint8_t* b, Image_Header* ima) {
  Trace(owner, "GE_SIGNA_4_Header_Serie");
  ge_dump::Dump(owner, b, "------ GE Signa_4 Serie header ------", ge_dump::kSerie4, ge_dump::kSerie4Count, 23);
  // The series number is the 16-bit value that kSerie4 dumps at 9.
  ima->g1.series_num = U16(b, 9);
  if (!Text_Fill(owner, &ima->g1.series_comment, b, 19, 29, "ima->g1.series_comment", kSource, __LINE__)) return 0;
  if (!Text_Fill(owner, &ima->g3.comments[0], b, 86, 25, "ima->g3.comments[0]", kSource, __LINE__)) return 0;
  if (!Text_Fill(owner, &ima->g4.anatomical_reference, b, 80, 3, "ima->g4.anatomical_reference", kSource, __LINE__))
    return 0;
  // The 32-bit value at 15 is the dump's Serie date.
  Set_Unix(&ima->g1.series_date, &ima->g1.series_time, I32(b, 15));
  const int16_t scan = S16(b, 70);
  // For CT, any code other than 1 or 2 leaves scan_type as it was; Read_Header sets it to 0 first.
  // The image decoder later overwrites it.
  if (ima->modality != MODALITY_CT) ima->scan_type = 0;
  else if (scan == 1) ima->scan_type = SCAN_SCOUT;
  else if (scan == 2) ima->scan_type = SCAN_AXIAL;
  // Position and entry: the whole 32-bit value counts.
  const int32_t position = I32(b, 72);
  // The single-bit codes map to 1 to 4: 4 becomes 3, 8 becomes 4. Any other value, such as 3,
  // gives 0 and a warning.
  switch (position) {
    case 1: ima->g3.patient_position = 1; break;
    case 2: ima->g3.patient_position = 2; break;
    case 4: ima->g3.patient_position = 3; break;
    case 8: ima->g3.patient_position = 4; break;
    default:
      ima->g3.patient_position = 0;
      Bad_Position(owner, position);
  }
  // A bad entry is reported with the position text: the format has no
  // wording of its own for it.
  const int32_t entry = I32(b, 76);
  // Entry codes become 16 or 32; any other value gives 0.
  if (entry == 1) {
    ima->g3.patient_entry = 16;
  } else if (entry == 2) {
    ima->g3.patient_entry = 32;
  } else {
    ima->g3.patient_entry = 0;
    Bad_Position(owner, entry);
  }
  return 1;
}

// Branches on the modality set by the exam decoder.
int GE_SIGNA_4_Header_Image(HWND owner, const uint8_t* b, Image_Header* ima) {
  Trace(owner, "GE_SIGNA_4_Header_Image");
  const bool ct = ima->modality == MODALITY_CT;
  ge_dump::Dump(owner, b, "------ GE Signa_4 Image header ------", ge_dump::kImage4, ge_dump::kImage4Count, 29);
  if (ct) ge_dump::Dump(owner, b, nullptr, ge_dump::kImageCT4, ge_dump::kImageCT4Count, 29);
  else ge_dump::Dump(owner, b, nullptr, ge_dump::kImageMR4, ge_dump::kImageMR4Count, 29);
  ima->g1.image_num = U16(b, 11);
  // The thickness is read first because the MR slice spacing below is built from it.
  ima->g1.size.z = F32(b, 25);
  // These replace the matrix size that the file header gave.
  ima->x = static_cast<uint16_t>(S16(b, 29));
  ima->y = static_cast<uint16_t>(S16(b, 31));
  ima->g1.spacing.x = F32(b, 49);
  ima->g1.spacing.y = F32(b, 53);
  const float spacing = F32(b, 113);
  // CT takes the scan spacing as it stands. MR adds the thickness: spacing 1.0 and thickness 5.0
  // give 6.0.
  ima->g1.spacing.z = ct ? spacing : spacing + ima->g1.size.z;
  // Placed after the matrix size and all three spacings are set.
  Set_Extent(ima);
  if (ct) ima->g4.table_height = F32(b, 201);
  Set_Unix(&ima->g1.image_date, &ima->g1.image_time, I32(b, 17));
  ima->g4.scan_time = F32(b, 21);
  // A plain assignment, so this replaces whatever the series decoder set. Add_Scout_Bits then
  // works from the scout type at 119.
  ima->scan_type = Plane_Bits(S16(b, 111));
  Add_Scout_Bits(ima, S16(b, 119));
  Set_Corners(ima, b, 150);
  if (ct) {
    ima->g4.gantry_tilt = F32(b, 219);
    ima->g4.kvp = static_cast<float>(I32(b, 211));
    ima->g4.tube_current = static_cast<float>(I32(b, 215));
    // CT ends here, and scan_time stays as read. The contrast mode at 103 and the IV and oral
    // contrast texts at 69 and 84 decide the result.
    return Set_Contrast(owner, ima, S16(b, 103), b, 69, 84, kSource) ? 1 : 0;
  }
  // The MR duration is divided by 10^6 in double precision: 2000000 gives 2.0.
  ima->g4.scan_time = static_cast<float>(ima->g4.scan_time / 1000000.0);
  ima->g4.mr.echo_number = static_cast<uint16_t>(S16(b, 207));
  // TR, TI and TE are stored in microseconds in the dump table and become milliseconds here:
  // 500000 gives 500.0.
  ima->g4.mr.tr = static_cast<float>(I32(b, 189)) / 1000.0f;
  ima->g4.mr.ti = static_cast<float>(I32(b, 193)) / 1000.0f;
  ima->g4.mr.te = static_cast<float>(I32(b, 197)) / 1000.0f;
  return 1;
}
