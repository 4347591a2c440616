// NUMARIS 2 raw MR headers: 5632 little-endian bytes that open with a
// directory of blocks (installation, patient, image, measurement, image
// text) and give the offset of a single 16-bit image.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"

namespace {

using namespace siemens;

// Decodes a NUMARIS 2 raw MR header into an Image_Header and writes a dump of its fields.
// Siemens_NUMARIS_2_Read_Header reads the header bytes from the record's input and passes them to
// Siemens_NUMARIS_2_Read_Header_2. That function reads the block directory, derives each block's
// byte start and the pixel offset, and hands the blocks to Decode_Blocks in kBlocks order. Each
// block decoder dumps its fields first and then fills the header, several fields only while they
// are still zero or undefined, so values set before are kept. Siemens_NUMARIS_2_Decode_Value runs
// the same decoding on a header held in a DICOM value and then sets the pixel offset itself.
constexpr const char* kSource = "local_Siemens_Raw_D";
// Size of the whole header; every block start and every directory read is checked against it.
constexpr int kHeader = NUMARIS_2_HEADER_BYTES;
// The record unit is halved only while it is above this, so the halving stops once the unit is 512
// or less.
constexpr int kMinUnit = 512;

// All reads use byte-order mode 0, the header's little-endian order; `at` is relative to the
// pointer given, which is a block start inside the block decoders.
int16_t I16(const uint8_t* b, int at) { return Swab_Get_Short(0, b + at); }
int32_t I32(const uint8_t* b, int at) { return Swab_Get_Int(0, b + at); }
float Vax(const uint8_t* b, int at) { return Swab_Get_Float_VAX(0, b + at); }

// Trims the fixed-width text and fills a field only if it is empty, passing the field's spelled
// name and this line for traces; it needs `owner` and `b` in scope and yields false when Fill
// fails.
#define FILL(field, at, width) \
  Fill(owner, &(field), Field_Text(b + (at), (width)), #field, __LINE__, kSource)

// The blocks in their decoding order.
constexpr Header_Block kBlocks[] = {
    {"Instalation", 0, 64, NUMARIS_2_Installation}, {"Patient", 9, 124, NUMARIS_2_Patient},
    {"Image", 10, 210, NUMARIS_2_Image},            {"Measurement", 1, 1804, NUMARIS_2_Measurement},
    {"Image Text", 2, 451, NUMARIS_2_Image_Text},
};

// Maps the measurement mode to the short name stored as the scanning sequence and a longer dump
// text; for example, 600 gives "SEM". An unknown mode gives nullptr and an empty dump text, and
// the caller then leaves the scanning sequence alone.
const char* Sequence(int32_t mode, const char** dump) {
  static constexpr struct {
    int32_t mode;
    const char* stored;
    const char* dump;
  } kSequences[] = {{100, "SE", "SE (Spin Echo)"},
                    {200, "IR", "IR (Inversion Recovery)"},
                    {500, "FID", "FID (Free Induction Decay)"},
                    {600, "SEM", "SEM (Spin Echo; Multi Echo; CPMG)"},
                    {800, "FW", "FW (Lipid Separation)"},
                    {850, "MRA", "MRA (Angio Measurement)"}};
  for (const auto& s : kSequences)
    if (s.mode == mode) {
      *dump = s.dump;
      return s.stored;
    }
  *dump = "";
  return nullptr;
}

// The axis direction of an orientation letter: the right label names the
// side the axis runs to, the top label the side it starts from.
uint8_t Axis_From_Letter(uint8_t letter, bool top) {
  // For 'R' the right label gives AXIS_RIGHT and the top label AXIS_LEFT; each letter's two
  // directions are opposite.
  static constexpr struct {
    char letter;
    uint8_t right, top;
  } kLetters[] = {{'R', AXIS_RIGHT, AXIS_LEFT},     {'L', AXIS_LEFT, AXIS_RIGHT},
                  {'H', AXIS_HEAD, AXIS_FEET},      {'F', AXIS_FEET, AXIS_HEAD},
                  {'A', AXIS_ANTERIOR, AXIS_POSTERIOR}, {'P', AXIS_POSTERIOR, AXIS_ANTERIOR}};
  for (const auto& l : kLetters)
    if (l.letter == letter) return top ? l.top : l.right;
  // Any other letter gives 0, which the caller treats as unknown and keeps the axis it already
  // has.
  return 0;
}

// The kind of a measurement by its id, for the dump.
const char* Measurement_Kind(int32_t id) {
  // The exact ids below are tested before the ranges, so 41 is not caught by the "< 50" range and
  // 20 to 27 are not caught by "< 40".
  if (id < 20) return "Test (service)";
  switch (id) {
    case 20: case 21: return "Adjustments";
    case 22: return "Adjustments: Standard ref. measurement";
    case 23: return "Adjustments: Phase ref. measurement";
    case 24: return "Adjustments: ADJ/FREquency";
    case 25: return "Adjustments: ADJ/TRAnsmitter n.sel.";
    case 26: return "Adjustments: ADJ/TRAnsmitter sel.";
    case 27: return "Adjustments: ADJ/RECeiver";
    case 41: return "Spectroscopy: CSI sequence";
    default: break;
  }
  // What is left: 28 to 39 are imaging, 40 and 42 to 49 are spectroscopy, and 50 and above give an
  // empty text.
  if (id < 40) return "Imaging";
  return id < 50 ? "Spectroscopy" : "";
}

// The measurement block's dump: the fields before the kind and the mode,
// those between them and the gating bits, and the rest.
constexpr Dump_Field kMeasurementDump1[] = {
    {0, AS_BANNER, "Administration Parameters", "", 0},
    {12, AS_VAX, "measur. time:", " sec", 0},
    {16, AS_VAX, "patient weight:", "", 0},
};
// Ends on the physiological banner, under which the caller prints the gating lines before
// kMeasurementDump3.
constexpr Dump_Field kMeasurementDump2[] = {
    {64, AS_INT, "# fourier lines:", "", 0},
    {0, AS_BANNER, "Sequence File Parameters", "", 0},
    {100, AS_TEXT, "seq. name:", "", 64},
    {164, AS_TEXT, "seq. orig:", "", 8},
    {172, AS_TEXT, "seq. mode:", "", 8},
    {188, AS_INT_HEX, "seq. code 1:", "", 0},
    {192, AS_INT_HEX, "seq. code 2:", "", 0},
    {0, AS_BANNER, "Sequence/Change Physical Parameters", "", 0},
    {264, AS_VAX, "Inversion Time:", " ms", 0},
    {268, AS_VAX, "Repetition Time:", " ms", 0},
    {272, AS_VAX, "Second Echo TR:", " ms", 0},
    {276, AS_INT, "Num. Acquisition:", "", 0},
    {284, AS_INT, "Flip Angle:", " deg", 0},
    {0, AS_BANNER, "Phase Correction Measur. & Calc.", "", 0},
    {328, AS_INT, "Num. of Echos:", "", 0},
    {0, AS_BANNER, "Slice Parameters", "", 0},
    {360, AS_INT, "tot num of slices:", "", 0},
    {364, AS_INT, "actual slice num:", "", 0},
    {368, AS_VAX, "slice pos sagittal:", " mm", 0},
    {372, AS_VAX, "slice pos coronal:", " mm", 0},
    {376, AS_VAX, "slice pos transvers:", " mm", 0},
    {380, AS_VAX, "slice normal sag.:", "", 0},
    {384, AS_VAX, "slice normal cor.:", "", 0},
    {388, AS_VAX, "slice normal tran.:", "", 0},
    {392, AS_VAX, "slice thickness:", " mm", 0},
    {400, AS_VAX, "Fiel Of View:", " mm", 0},
    {404, AS_VAX, "slice posit:", " mm", 0},
    {408, AS_VAX, "slice gap:", " mm", 0},
    {424, AS_INT, "num satur. pulses:", "", 0},
    {428, AS_VAX, "FOV Horiz:", " mm", 0},
    {432, AS_VAX, "FOV Vertical:", " mm", 0},
    {440, AS_VAX, "slice delay time:", " ms", 0},
    {0, AS_BANNER, "Echo Parameters", "", 0},
    {512, AS_INT, "tot num. of echoes:", "", 0},
    {520, AS_VAX, "echo time:", " ms", 0},
    {0, AS_BANNER, "Physiological Measurement", "", 0},
};
// Continues the dump after the gating lines, up to the image filter text.
constexpr Dump_Field kMeasurementDump3[] = {
    {764, AS_INT, "ECG delay time:", "", 0},
    {768, AS_VAX, "Num. ECG trigger pulse:", "", 0},
    {772, AS_INT, "Breath Gate Thresh.:", "", 0},
    {776, AS_INT, "Num of Measur. Phases:", "", 0},
    {0, AS_BANNER, "Hardware Parameters", "", 0},
    {884, AS_VAX, "Magnetic Field Strenght:", " T", 0},
    {888, AS_VAX, "Max. Voltage of ADC:", " V", 0},
    {0, AS_BANNER, "Nucleus and Coil Parameters", "", 0},
    {980, AS_TEXT, "Nucleus String:", "", 8},
    {988, AS_TEXT, "Coil String:", "", 32},
    {1020, AS_VAX, "Coil FOV:", " mm", 0},
    {0, AS_BANNER, "Adjust Parameters: Receiver Channel", "", 0},
    {1080, AS_VAX, "Demodulator Gain:", " dB", 0},
    {1084, AS_VAX, "Preamplifier Gain:", " dB", 0},
    {1088, AS_VAX, "Intermediate Gain:", " dB", 0},
    {1092, AS_VAX, "Cable Attenuation:", " dB", 0},
    {1096, AS_VAX, "Reciever Total Gain:", " dB", 0},
    {1100, AS_INT, "Low pass Filter Freq.:", " Hz", 0},
    {1104, AS_VAX, "Actual image scale fact:", "", 0},
    {0, AS_BANNER, "Segmented K-Space Parameters", "", 0},
    {1264, AS_TEXT, "image filter:", "", 16},
};

}  // namespace

// Only dumps; it sets no header field and always returns 1.
int NUMARIS_2_Installation(HWND owner, const uint8_t* b, Image_Header*) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_2_Installation()");
  Dump_Banner(owner, "---- NUMARIS-2 Installation ----");
  Dump(owner, "installation:", "%s %s", Field_Raw(b, 4).c_str(), Field_Raw(b + 4, 20).c_str());
  Dump(owner, "Soft version:", "%s", Field_Raw(b + 16, 8).c_str());
  Dump(owner, "Soft Level:", "%s", Field_Raw(b + 24, 8).c_str());
  Dump(owner, "Serial num:", "%s", Field_Raw(b + 32, 32).c_str());
  return 1;
}

// Dumps the patient block, then fills group 3 and the study fields of group 1.
int NUMARIS_2_Patient(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_2_Patient()");
  Dump_Banner(owner, "---- NUMARIS-2 Patient ----");
  Dump(owner, "Name:", "%s", Field_Raw(b, 26).c_str());
  Dump(owner, "ID:", "%s", Field_Raw(b + 28, 12).c_str());
  Dump(owner, "Birthday:", "%s", Field_Raw(b + 40, 10).c_str());
  Dump(owner, "Sex:", "%s", Field_Raw(b + 52, 2).c_str());
  Dump(owner, "Maiden name:", "%s", Field_Raw(b + 56, 26).c_str());
  Dump(owner, "Physician:", "%s", Field_Raw(b + 84, 26).c_str());
  Dump(owner, "Study Num:", "%x", static_cast<unsigned>(I32(b, 112)));
  Dump(owner, "Study Name:", "%s", Field_Raw(b + 116, 8).c_str());

  Image_Group_3& g3 = ima->g3;
  // The name is built from the raw 26 characters, without the trimming that FILL applies.
  Make_Vald_Name_From_Fmt(&g3.patient_name, "%26.26s", Field_Raw(b, 26).c_str(), 0);
  // A failed fill returns 0, which makes Decode_Blocks stop and skip the blocks that follow.
  if (!FILL(ima->g3.patient_ID, 28, 12)) return 0;
  // Parsed as a yyyy-mm-dd date from 10 bytes.
  Vald_Date_Set_Str(&g3.birth_date, Field_Raw(b + 40, 10).c_str(), "yyyy-mm-dd");
  // The sex is the single byte at offset 52, stored as it stands.
  g3.patient_sex = static_cast<char>(b[52]);
  Make_Vald_Name_From_Fmt(&g3.physician_name, "%26.26s", Field_Raw(b + 84, 26).c_str(), 0);
  // The same 32-bit word that the dump above shows in hex.
  ima->g1.study_num = static_cast<uint32_t>(I32(b, 112));
  // The 8-character study name becomes the study comment.
  return FILL(ima->g1.study_comment, 116, 8) ? 1 : 0;
}

int NUMARIS_2_Image(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_2_Image()");
  static constexpr Dump_Field kWords[] = {
      {0, AS_BANNER, "---- NUMARIS-2 Image ----", "", 0},
      {8, AS_INT_HEX, "image mask:", "", 0},
      {128, AS_SHORT, "image code:", "", 0},
      {138, AS_SHORT, "matrix X:", "", 0},
      {140, AS_SHORT, "matrix Y:", "", 0},
      {148, AS_SHORT, "nb bits/pix:", "", 0},
      {154, AS_SHORT, "Window upper value:", "", 0},
      {156, AS_SHORT, "Window lower value:", "", 0},
      {158, AS_SHORT, "Window width:", "", 0},
      {160, AS_SHORT, "Window center:", "", 0},
      {172, AS_SHORT, "Magnified Area X pos:", "", 0},
      {174, AS_SHORT, "Magnified Area Y pos:", "", 0},
      {176, AS_SHORT, "Magnified Area X dim:", "", 0},
      {178, AS_SHORT, "Magnified Area Y dim:", "", 0},
      {184, AS_SHORT, "Min Pixel Value:", "", 0},
      {186, AS_SHORT, "Max Pixel Value:", "", 0},
  };
  // All of these are 16-bit words except the image mask, which is 32-bit.
  Dump_Fields(owner, b, 0, kWords);
  // These three 16-bit codes drive both the dump lines and the patient entry and position set
  // below.
  const int16_t view = I16(b, 194), entry = I16(b, 196), position = I16(b, 198);
  Dump(owner, "View Direction:", "%s", view == -1 ? "Caudal" : view == 1 ? "Cranial" : "Invalid");
  Dump(owner, "Patient Position 1:", "%s", entry == -1 ? "Head First" : entry == 1 ? "Feet First" : "Invalid");
  static constexpr const char* kPositionNames[] = {"Supine", "Prone", "Right Lateral", "Left Lateral"};
  // Only codes 1 to 4 index the name table; any other code prints "Invalid".
  Dump(owner, "Patient Position 2:", "%s", position >= 1 && position <= 4 ? kPositionNames[position - 1] : "Invalid");
  Dump(owner, "Image Flip left/right:", "%s", I16(b, 204) ? "Yes" : "No");
  Dump(owner, "Image Flip up/down:", "%s", I16(b, 206) ? "Yes" : "No");
  Dump(owner, "Image Rotation :", "%d", I16(b, 208));

  Image_Group_2& g2 = ima->g2;
  // The matrix size is taken from the header only while x or y is still 0, so a size already set
  // wins.
  if (ima->x == 0) ima->x = static_cast<uint16_t>(I16(b, 138));
  if (ima->y == 0) ima->y = static_cast<uint16_t>(I16(b, 140));
  // Bits_Stored treats the word as the largest pixel value: 4095 gives floor(log2(4097) + 0.0001)
  // = 12.
  g2.pix_size = Bits_Stored(I16(b, 148));
  // The window is kept when already set; the smallest and largest values below are always
  // overwritten.
  if (g2.window_width == 0) g2.window_width = I16(b, 158);
  if (g2.window_center == 0) g2.window_center = I16(b, 160);
  g2.smallest_value = I16(b, 184);
  g2.largest_value = I16(b, 186);
  // Head first (-1) is stored as 16 and feet first (1) as 32; any other code leaves the entry
  // unchanged.
  switch (entry) {
    case -1: ima->g3.patient_entry = 16; break;
    case 1: ima->g3.patient_entry = 32; break;
    default: break;
  }
  // Reorders the position codes: supine 1 to 1, prone 2 to 2, right lateral 3 to 4, left lateral 4
  // to 3. Codes outside 1 to 4 leave the position unchanged.
  static constexpr uint8_t kPositions[] = {1, 2, 4, 3};
  if (position >= 1 && position <= 4) ima->g3.patient_position = kPositions[position - 1];
  return 1;
}

int NUMARIS_2_Measurement(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_2_Measurement()");
  const char* sequence_dump = "";
  // Looked up before the dump because the "measur mode" line needs the long text.
  const char* sequence = Sequence(I32(b, 44), &sequence_dump);
  Dump_Banner(owner, "---- NUMARIS-2 Measurement ----");
  Dump_Fields(owner, b, 0, kMeasurementDump1);
  Dump(owner, "measur Id:", "%d %s", I32(b, 40), Measurement_Kind(I32(b, 40)));
  Dump(owner, "measur mode:", "%d %s", I32(b, 44), sequence_dump);
  Dump_Fields(owner, b, 0, kMeasurementDump2);
  static constexpr const char* kGating[] = {"Breath Gated", "ECG Gated", "Breath Gate High",
                                            "Breath Gate Threshold Remote"};
  // Bits 0 to 3 of the word at 760 each print their own gating line; a word with no such bit set
  // prints none.
  for (int bit = 0; bit < 4; ++bit)
    if (I32(b, 760) & (1 << bit)) Dump(owner, "Gating Mode:", "%s", kGating[bit]);
  Dump_Fields(owner, b, 0, kMeasurementDump3);
  static constexpr const char* kFilters[] = {"No Filter", "Symmetric", "Asymmetric"};
  const int32_t filter = I32(b, 1800);
  // Only filter codes 0 to 2 are named.
  Dump(owner, "Amplitude filter:", "%s", filter >= 0 && filter <= 2 ? kFilters[filter] : "Invalid");

  Image_Group_1& g1 = ima->g1;
  Image_Group_4& g4 = ima->g4;
  g4.scan_time = Vax(b, 12);
  ima->g3.patient_weight = Vax(b, 16);
  // The scanning sequence is filled only for a known mode; an unknown mode is not a failure.
  if (sequence && !Fill(owner, &g4.scanning_sequence, sequence, "ima->g4.scanning_sequence", __LINE__, kSource))
    return 0;
  g4.mr.ti = Vax(b, 264);
  g4.mr.tr = Vax(b, 268);
  // The image number comes from the actual slice number, and only while it is still 0.
  if (g1.image_num == 0) g1.image_num = static_cast<uint32_t>(I32(b, 364));
  // The sagittal position goes to org.z, coronal to org.y and transverse to org.x.
  g1.org.z = Vax(b, 368);
  g1.org.y = Vax(b, 372);
  g1.org.x = Vax(b, 376);
  g1.size.z = Vax(b, 392);
  // A single field of view sets both dimensions, each only while it is still UNDEFINED_VALUE.
  const float fov = Vax(b, 400);
  if (g1.dim.x == UNDEFINED_VALUE) g1.dim.x = fov;
  if (g1.dim.y == UNDEFINED_VALUE) g1.dim.y = fov;
  g4.table_position = Vax(b, 404);
  g4.mr.echo_train = static_cast<uint16_t>(I32(b, 512));
  g4.mr.te = Vax(b, 520);
  g4.mr.field_strength = Vax(b, 884);
  // The second fill is tried only if the first succeeds; either failure returns 0.
  if (!FILL(ima->g4.mr.imaging_nucleus, 980, 8) || !FILL(ima->g4.mr.receiving_coil, 988, 32)) return 0;
  g4.recon_diameter = Vax(b, 1020);
  return 1;
}

int NUMARIS_2_Image_Text(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_2_Image_Text()");
  Dump_Banner(owner, "---- NUMARIS-2 ----");
  // The title is 33 characters from byte 2 and may carry "[" colour markers.
  std::string title = Field_Raw(b + 2, 33);
  // Markup of the title: "[7x" shows white, any other "[xx" black.
  for (size_t at = title.find('['); at != std::string::npos && at + 2 < title.size(); at = title.find('[', at + 1))
    title.replace(at, 3, 1, title[at + 1] == '7' ? '\x03' : '\x02');
  // After the loop above, each "[" marker and the two characters that follow it are one colour
  // byte. The search resumes one past that byte, and a "[" within the last two characters stays as
  // it is. For example, "[7mAB" becomes "\x03AB".
  Dump(owner, "", "%s", title.c_str());
  // Six more 33-byte text lines at fixed offsets.
  for (int at : {35, 68, 101, 135, 168, 192}) Dump(owner, "", "%s", Field_Raw(b + at, 33).c_str());
  // Five rows of two 11-character columns: row k takes bytes 233 + 11k and 288 + 11k, so row 4
  // reads 277 and 332.
  for (int k = 0; k < 5; ++k)
    Dump(owner, "", "%-11s %-11s", Field_Raw(b + 233 + 11 * k, 11).c_str(), Field_Raw(b + 288 + 11 * k, 11).c_str());
  Dump(owner, "label top:", "%s", Field_Raw(b + 391, 4).c_str());
  Dump(owner, "label right:", "%s", Field_Raw(b + 403, 4).c_str());
  Dump(owner, "", "%s %s", Field_Raw(b + 411, 9).c_str(), Field_Raw(b + 420, 6).c_str());
  Dump(owner, "", "%s", Field_Raw(b + 426, 25).c_str());

  static constexpr struct {
    const char* name;
    uint16_t modality;
  } kModels[] = {{"MAGNETOM", MODALITY_MR}, {"SOMATOM", MODALITY_CT}};
  // Only the first 6 bytes at 411 are compared, so "MAGNET" and "SOMATO" are enough to match. The
  // modality is then set, and the model is filled with the full name of the first match.
  for (const auto& m : kModels) {
    if (memcmp(b + 411, m.name, 6) != 0) continue;
    ima->modality = m.modality;
    if (!Fill(owner, &ima->g4.model, m.name, "ima->g4.model", __LINE__, kSource)) return 0;
    break;
  }
  Image_Group_1& g1 = ima->g1;
  // The direction letters are the second characters of the right label (403) and the top label
  // (391); an unknown letter keeps the axis already set.
  if (const uint8_t a = Axis_From_Letter(b[404], false)) g1.axis_x_dir = a;
  if (const uint8_t a = Axis_From_Letter(b[392], true)) g1.axis_y_dir = a;
  // The orientation flag needs both axes, counting ones set before this decoder ran.
  if (g1.axis_x_dir && g1.axis_y_dir) ima->flags |= IMA_ORIENTATION_KNOWN;
  return 1;
}

#undef FILL

int Siemens_NUMARIS_2_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  Error_Fct(owner, Report_Kind, "in Siemens_NUMARIS_2_Read_Header_2(SWAB=%04x)", ima->NEMA_transfert);
  Error_Fct(owner, KIND_TRACE4, "in Siemens_NUMARIS_2_Read_Header_2()");
  // The directory's three leading words: entry count, entry size in 16-bit words, and record size.
  const int16_t nb_entry = I16(h, 0), sz_entry = I16(h, 2), sz_record = I16(h, 4);
  // More than 10 entries rejects the header with 0 before anything is dumped or set.
  if (nb_entry > 10) return 0;
  Dump_Banner(owner, "------ SIEMENS NUMARIS-2 Raw ------");
  Dump(owner, "nb_entry:", "%d", nb_entry);
  Dump(owner, "sz_entry:", "%d", sz_entry);
  Dump(owner, "sz_record:", "%d", sz_record);

  // Entry i at byte 8 + 2 x sz_entry x i; one that lies outside the header
  // reads as record 0, which puts its part before the header's start.
  auto record = [&](int i) -> int32_t {
    // For example, with sz_entry 2, entry 9 sits at byte 8 + 36 = 44, and a word of 15 there means
    // record 10.
    const int64_t at = 8 + 2 * static_cast<int64_t>(sz_entry) * i;
    return at >= 0 && at + 2 <= kHeader ? I16(h, static_cast<int>(at)) - 5 : -5;
  };
  // Starts from the record size and halves it while any block's start lies past the header. For
  // example, 1024 with a block at record 6 gives 6144 > 5632, so the unit becomes 512 and the loop
  // ends. Only the starts are tested here; Decode_Blocks checks each block's span.
  int32_t unit = sz_record;
  while (unit > kMinUnit) {
    bool fits = true;
    for (const Header_Block& block : kBlocks)
      if (static_cast<int64_t>(record(block.entry)) * unit > kHeader) fits = false;
    if (fits) break;
    unit /= 2;
  }
  // Indexed by directory entry, covering entries 0 to 10; entries not in kBlocks stay 0.
  int64_t start[11] = {};
  for (const Header_Block& block : kBlocks) start[block.entry] = static_cast<int64_t>(record(block.entry)) * unit;
  // Entry 3 gives the pixel offset. It replaces the offset that Read_Header_Block set to the end
  // of the header.
  ima->ima_offset = record(3) * unit;

  Dump(owner, "offset_installation:", "%lld", static_cast<long long>(start[0]));
  Dump(owner, "offset_measurement:", "%lld", static_cast<long long>(start[1]));
  Dump(owner, "offset_image_text:", "%lld", static_cast<long long>(start[2]));
  Dump(owner, "ima->ima_offset:", "%d", ima->ima_offset);
  Dump(owner, "offset_patient:", "%lld", static_cast<long long>(start[9]));
  Dump(owner, "offset_image:", "%lld", static_cast<long long>(start[10]));
  Dump_Entries(owner, h, kHeader, 8, sz_entry, nb_entry, 0);
  Dump_Banner(owner, "---- Original NUMARIS-2 Header ----");

  // Decode_Blocks reports and skips a block that lies out of range; its result is this function's
  // result.
  return Decode_Blocks(owner, h, kHeader, kBlocks, start, ima);
}

int Siemens_NUMARIS_2_Decode_Value(HWND owner, const uint8_t* value, size_t length, Image_Header* ima) {
  // A null value, or one beginning 08 00, returns 0 without touching the header.
  if (!value || (length >= 2 && value[0] == 0x08 && value[1] == 0x00)) return 0;
  if (length < static_cast<size_t>(kHeader)) {
    // A value shorter than the whole header is only traced, never decoded.
    Error_Fct(owner, KIND_TRACE1, "NUMARIS-2 raw header of %zu bytes: not decoded", length);
    return 0;
  }
  // The decode result is not checked: 1 is returned even when a block fails. The offset derived
  // from the directory is then replaced by 8192.
  Siemens_NUMARIS_2_Read_Header_2(owner, value, ima);
  ima->ima_offset = 8192;
  ima->g2.compression = 0;
  return 1;
}

int Siemens_NUMARIS_2_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_NUMARIS_2_Read_Header()");
  // Pixel defaults set before decoding: 16-bit storage, one slice and one frame, unsigned, not
  // swapped.
  ima->g2.pix_store = 16;
  ima->z = ima->t = 1;
  ima->g2.pix_sign = ima->g2.pix_swap = 0;
  if (!Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource)) return 0;
  std::vector<uint8_t> header(kHeader);
  // On success Read_Header_Block leaves `ima_offset` at the end of the header; Read_Header_2
  // replaces it once the directory passes the entry-count check.
  if (!Read_Header_Block(owner, ima, kSource, header.data(), kHeader, __LINE__)) return 0;
  return Siemens_NUMARIS_2_Read_Header_2(owner, header.data(), ima) ? 1 : 0;
}
