// NUMARIS 1 raw MR files: a 4096-byte big-endian header that opens with a
// directory of blocks (data info, measurement, image text) and gives the
// offset of a single 16-bit image.
#include <cstdint>
#include <cstdio>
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

// Source tag given with every text fill and read in this reader.
constexpr const char* kSource = "local_Siemens_Raw_B";
// The header size both sets how much is read and bounds the directory entries.
constexpr int kHeader = NUMARIS_1_HEADER_BYTES;
// Length of the measurement block, and also the limit the echo-time lookup must stay within.
constexpr int kMeasurementSpan = 1024;
// Start of the echo-time table, with one 4-byte VAX float per echo index.
constexpr int kTeBase = 776;

// Reads a 16-bit value with swap flag 1, matching the header's big-endian order.
int16_t I16(const uint8_t* b, int at) { return Swab_Get_Short(1, b + at); }
float Vax(const uint8_t* b, int at) { return Swab_Get_Float_VAX(1, b + at); }

// Copies `width` characters at offset `at` of the current block `b` into `field`, naming the field
// in messages. It needs `owner` and `b` in scope and yields 0 on failure.
#define FILL(field, at, width) \
  Fill(owner, &(field), Field_Text(b + (at), (width)), #field, __LINE__, kSource)

// The blocks in their decoding order.
constexpr Header_Block kBlocks[] = {
    {"Data Info", 0, 390, NUMARIS_1_Installation},
    {"Measurement", 1, kMeasurementSpan, NUMARIS_1_Measurement},
    {"Image Text", 2, 960, NUMARIS_1_Image_Text},
};

// For a top label the opposite direction is returned, so 'R' gives AXIS_RIGHT at the side but
// AXIS_LEFT at the top. Unknown letters give 0, which callers treat as no change.
uint8_t Axis_From_Letter(uint8_t letter, bool top) {
  static constexpr struct {
    char letter;
    uint8_t x, y;
  } kLetters[] = {{'R', AXIS_RIGHT, AXIS_LEFT},     {'L', AXIS_LEFT, AXIS_RIGHT},
                  {'U', AXIS_HEAD, AXIS_FEET},      {'F', AXIS_FEET, AXIS_HEAD},
                  {'B', AXIS_ANTERIOR, AXIS_POSTERIOR}, {'D', AXIS_POSTERIOR, AXIS_ANTERIOR}};
  for (const auto& l : kLetters)
    if (l.letter == letter) return top ? l.y : l.x;
  return 0;
}

// The measurement block's dump up to the slice distances.
constexpr Dump_Field kMeasurementDump[] = {
    {0, AS_BANNER, "---- NUMARIS-1 measurement info ----", "", 0},
    {0, AS_SHORT, "id of measurement:", "", 0},
    {2, AS_SHORT, "gating mode:", "", 0},
    {48, AS_TEXT, "sequence filename:", "", 60},
    {108, AS_TEXT, "sequence originator:", "", 8},
    {120, AS_TEXT, "sequence mode:", "", 8},
    {128, AS_INT_HEX, "sequence availability:", "", 0},
    {132, AS_SHORT, "measurement type:", "", 0},
    {138, AS_SHORT, "no. of echos per slices:", "", 0},
    {140, AS_SHORT, "no. of averages:", "", 0},
    {144, AS_SHORT, "no. of offset vectors:", "", 0},
    {150, AS_SHORT, "no. of lines:", "", 0},
    {152, AS_SHORT, "no. of columns:", "", 0},
    {158, AS_SHORT, "calculation mode:", "", 0},
    {160, AS_SHORT, "no. of freq samples:", "", 0},
    {164, AS_SHORT, "no. of samples x:", "", 0},
    {168, AS_INT, "no. of samples y:", "", 0},
    {172, AS_INT, "no. of samples z:", "", 0},
    {180, AS_TEXT, "measured coil:", "", 16},
    {196, AS_TEXT, "filter:", "", 10},
    {222, AS_SHORT, "no. of echos times:", "", 0},
    {224, AS_SHORT, "no. of actual slice:", "", 0},
    {226, AS_SHORT, "total no. of slices:", "", 0},
    {228, AS_SHORT, "slices orienattion (1, 2 ou 3):", "", 0},
    {236, AS_SHORT, "3D resol factor:", "", 0},
    {378, AS_VAX, "Phase encoding grad. ampl.(mT/m):", "", 0},
    {382, AS_VAX, "readout grad. ampl.(mT/m):", "", 0},
    {386, AS_VAX, "selection grad. ampl.(mT/m):", "", 0},
    {402, AS_VAX, "3D partition thickness:", "", 0},
    {440, AS_VAX, "NMR freq (Hz):", "", 0},
    {444, AS_VAX, "freq range (Hz):", "", 0},
    {448, AS_INT_HEX, "measurement data (binary):", "", 0},
    {452, AS_INT_HEX, "measurement time (binary):", "", 0},
    {456, AS_INT, "sample interval (u sec):", "", 0},
    {472, AS_VAX, "total meas. time (min):", "", 0},
    {476, AS_VAX, "repetition time (s):", "", 0},
    {480, AS_VAX, "inversion time (s):", "", 0},
    {744, AS_VAX, "gradient step (phasecoding) (mm):", "", 0},
    {748, AS_VAX, "gradient step (selection) (mm):", "", 0},
    {752, AS_VAX, "gradient step (readout) (mm):", "", 0},
    {756, AS_VAX, "magnetic strenght (Tesla):", "", 0},
    {772, AS_VAX, "slice thickness:", "", 0},
    {776, AS_VAX, "slice gap:", "", 0},
};

}  // namespace

// Dumps the data-info block, then fills the image. Matrix and window are filled only where they
// still hold 0; depth, value range and patient placement are always set. Always returns 1.
int NUMARIS_1_Installation(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_1_Installation()");
  Dump_Banner(owner, "---- NUMARIS-1 data info ----");
  Dump(owner, "Code for data:", "%d", I16(b, 128));
  Dump(owner, "Version of image header:", "%d", I16(b, 130));
  Dump(owner, "Number of CRT text (lines/col):", "%d %d", I16(b, 132), I16(b, 134));
  Dump(owner, "image matrix:", "%d %d", I16(b, 138), I16(b, 140));
  Dump(owner, "bit depth of image:", "%d", I16(b, 152));
  Dump(owner, "Window upper value:", "%d", I16(b, 162));
  Dump(owner, "Window lower value:", "%d", I16(b, 164));
  Dump(owner, "Window width:", "%d", I16(b, 166));
  Dump(owner, "Window center:", "%d", I16(b, 168));
  Dump(owner, "Pixels per 10cm:", "%d", I16(b, 182));
  Dump(owner, "coordinate mag:", "%d %d", I16(b, 188), I16(b, 190));
  Dump(owner, "size mag:", "%d %d", I16(b, 192), I16(b, 194));
  Dump(owner, "scrolling:", "%d %d", I16(b, 196), I16(b, 198));
  Dump(owner, "norm fact:", "%f", Vax(b, 200));
  // Printed as min, mean, max from offsets 204, 208 and 206. The maximum therefore lies before the
  // mean, and the value range below uses 204 and 206.
  Dump(owner, "pix: min mean max:", "%d %d %d", I16(b, 204), I16(b, 208), I16(b, 206));
  Dump(owner, "archiving info:", "%d", I16(b, 254));

  Image_Group_2& g2 = ima->g2;
  if (ima->x == 0) ima->x = static_cast<uint16_t>(I16(b, 138));
  if (ima->y == 0) ima->y = static_cast<uint16_t>(I16(b, 140));
  g2.pix_size = Bits_Stored(I16(b, 152));
  if (g2.window_width == 0) g2.window_width = I16(b, 166);
  if (g2.window_center == 0) g2.window_center = I16(b, 168);
  g2.smallest_value = I16(b, 204);
  g2.largest_value = I16(b, 206);
  // 32 when the field is 1; every other value, 0 included, gives 16.
  ima->g3.patient_entry = I16(b, 386) == 1 ? 32 : 16;
  static constexpr uint8_t kPositions[] = {1, 2, 4, 3};
  const int16_t position = I16(b, 388);
  // Positions 1..4 map to 1, 2, 4, 3, so 3 is stored as 4; other values are ignored.
  if (position >= 1 && position <= 4) ima->g3.patient_position = kPositions[position - 1];
  return 1;
}

int NUMARIS_1_Measurement(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_1_Measurement()");
  const int16_t echo = I16(b, 222);
  // The echo time of echo e stands at 776 + 4e; an index that puts it outside
  // the block leaves the echo time as it is.
  const int te_at = kTeBase + 4 * echo;
  // Echo 2 reads at 784. Echo 61 reads bytes 1020..1023, the last slot inside the block, while
  // echo 62 would need byte 1024 and is skipped.
  const bool te_known = te_at >= 0 && te_at + 4 <= kMeasurementSpan;
  Dump_Fields(owner, b, 1, kMeasurementDump);
  // Seven slice distances, stored as VAX floats at 780, 784, ... 804.
  for (int k = 0; k < 7; ++k) {
    char label[24];
    snprintf(label, sizeof label, "slice dist. %d:", k + 1);
    Dump(owner, label, "%f", Vax(b, 780 + 4 * k));
  }
  Dump(owner, "actual number of meas.:", "%d", I16(b, 944));
  Dump(owner, "nucleus string:", "%s", Field_Raw(b + 952, 8).c_str());
  Dump(owner, "table pos:", "%f", Vax(b, 1020));

  Image_Group_1& g1 = ima->g1;
  Image_MR& mr = ima->g4.mr;
  mr.nb_phase_steps = static_cast<uint16_t>(I16(b, 138));
  mr.nb_averages = static_cast<float>(I16(b, 140));
  if (!FILL(ima->g4.mr.receiving_coil, 180, 16)) return 0;
  // Orientations 1, 2 and 3 set coronal, sagittal and axial; other values keep the current
  // scan_type.
  switch (I16(b, 228)) {
    case 1: ima->scan_type = SCAN_CORONAL; break;
    case 2: ima->scan_type = SCAN_SAGITTAL; break;
    case 3: ima->scan_type = SCAN_AXIAL; break;
    default: break;
  }
  mr.echo_number = static_cast<uint16_t>(echo);
  g1.image_num = static_cast<uint32_t>(I16(b, 224));
  mr.tr = Vax(b, 476);
  mr.ti = Vax(b, 480);
  if (te_known) mr.te = Vax(b, te_at);
  mr.field_strength = Vax(b, 756);
  g1.size.z = Vax(b, 772);
  // Spacing is gap plus thickness: thickness 5 and gap 1 give 6.
  g1.spacing.z = Vax(b, 776) + g1.size.z;
  g1.org.z = Vax(b, 1020);
  if (!FILL(ima->g4.mr.imaging_nucleus, 952, 8)) return 0;
  // The total measurement time is stored in minutes; multiplying by 60 gives seconds.
  ima->g4.scan_time = Vax(b, 472) * 60;
  return 1;
}

// The image text is 24 lines of 40 characters, 960 bytes in all, with lines and columns counted
// from 0 below.
int NUMARIS_1_Image_Text(HWND owner, const uint8_t* b, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in NUMARIS_1_Image_Text()");
  Dump(owner, "", "+---------------- NUMARIS-1 ----------------+");
  for (int line = 0; line < 24; ++line) Dump(owner, "", "|%-40s|", Field_Raw(b + 40 * line, 40).c_str());
  Dump(owner, "", "+------------------------------------------+");

  Image_Group_3& g3 = ima->g3;
  if (!FILL(ima->g3.hospital_name, 15, 25)) return 0;
  Make_Vald_Name_From_Fmt(&g3.patient_name, "%25.25s", Field_Raw(b + 40, 25).c_str(), 0);
  if (!FILL(ima->g3.patient_ID, 80, 12)) return 0;
  Image_Group_1& g1 = ima->g1;
  Vald_Date_Set_Str(&g1.image_date, Field_Raw(b + 120, 40).c_str(), "dd-mmm-yyyy");
  Vald_Time_Set_Str(&g1.image_time, Field_Raw(b + 160, 40).c_str(), "hh:mm:ss.ff");
  if (const uint8_t a = Axis_From_Letter(b[236], false)) g1.axis_x_dir = a;
  if (const uint8_t a = Axis_From_Letter(b[99], true)) g1.axis_y_dir = a;
  // Orientation counts as known only when both axes are set, whether by these labels or earlier.
  if (g1.axis_x_dir && g1.axis_y_dir) ima->flags |= IMA_ORIENTATION_KNOWN;
  return 1;
}

#undef FILL

// Reads the directory at the header's start (entry count, entry size, record size) and turns
// entries 0..3 into byte offsets. Entries 0..2 locate the three blocks and entry 3 the image. The
// result of Decode_Blocks is the result of this call.
int Siemens_NUMARIS_1_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in Siemens_NUMARIS_1_Read_Header_2()");
  const int16_t nb_entry = I16(h, 0), sz_entry = I16(h, 2), sz_record = I16(h, 4);
  // Entry i at byte 20 + 2 x sz_entry x i; a part starts at its record
  // number x sz_record. An entry outside the header reads as none (-1).
  int64_t start[4];
  for (int i = 0; i < 4; ++i) {
    // With sz_entry 5, entry 1 sits at byte 30. With sz_record 512, a record number of 3 found
    // there puts the block at byte 1536.
    const int64_t at = 20 + 2 * static_cast<int64_t>(sz_entry) * i;
    start[i] = at < 0 || at + 2 > kHeader ? -1 : static_cast<int64_t>(I16(h, static_cast<int>(at))) * sz_record;
  }
  // An entry outside the header leaves the image offset at -1.
  ima->ima_offset = static_cast<int32_t>(start[3]);

  Dump_Banner(owner, "------ SIEMENS NUMARIS-1 Raw ------");
  Dump(owner, "nb_entry:", "%d", nb_entry);
  Dump(owner, "sz_entry:", "%d", sz_entry);
  Dump(owner, "sz_record:", "%d", sz_record);
  Dump(owner, "offset_installation:", "%lld", static_cast<long long>(start[0]));
  Dump(owner, "offset_measurement:", "%lld", static_cast<long long>(start[1]));
  Dump(owner, "offset_image_text:", "%lld", static_cast<long long>(start[2]));
  Dump(owner, "ima->ima_offset:", "%d", ima->ima_offset);
  Dump_Entries(owner, h, kHeader, 20, sz_entry, nb_entry, 1);

  return Decode_Blocks(owner, h, kHeader, kBlocks, start, ima);
}

// Sets fixed MR defaults and the manufacturer and model texts, then reads and decodes the header.
// Returns 0 on any failure.
int Siemens_NUMARIS_1_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Siemens_NUMARIS_1_Read_Header()");
  ima->modality = MODALITY_MR;
  ima->z = ima->t = 1;
  ima->g2.pix_sign = ima->g2.pix_swap = 0;
  ima->g2.pix_store = 16;
  if (!Fill(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Fill(owner, &ima->g4.model, "MAGNETOM", "ima->g4.model", __LINE__, kSource))
    return 0;
  std::vector<uint8_t> header(kHeader);
  if (!Read_Header_Block(owner, ima, kSource, header.data(), kHeader, __LINE__)) return 0;
  if (!Siemens_NUMARIS_1_Read_Header_2(owner, header.data(), ima)) return 0;
  // The high bit is one below the stored depth, so 12 bits give 11. A depth of 0 leaves the high
  // bit alone.
  if (ima->g2.pix_size) ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_size - 1);
  return 1;
}
