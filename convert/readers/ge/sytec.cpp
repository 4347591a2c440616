// Sytec CT files: a 5820-byte big-endian header, then the pixels, signed,
// big-endian, of the header's bits per sample.
#include <cstring>
#include <ctime>
#include <string>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_blocks.h"
#include "convert/readers/ge/ge_dump.h"
#include "convert/readers/ge/ge_older.h"
#include "convert/readers/open/record_text.h"
#include "util/message.h"
#include "util/text_markup.h"
#include "util/vect.h"

using ge_blocks::F32;
using ge_blocks::I32;
using ge_blocks::S16;

namespace {

constexpr const char* kSource = "local_Ge_Sytec";

// Copies the fixed-width text at byte offset `at` of the header `h` into the record slot and names
// the slot in error reports. It uses the `owner` and `h` in scope where it is expanded, and its
// value is the fill's success.
#define FILL(slot, at, width) \
  ge_blocks::Text_Fill(owner, &(slot), h, at, width, "ima->" #slot, kSource, __LINE__)

// Prints nothing unless the low byte of Dump_Kind is non-zero. Scan type is shown only for codes 1
// (axial) and 3 (scout), and orientation only for a scout with code 1 (ap) or 2 (lateral).
void Dump_Header(HWND owner, const uint8_t* h) {
  if ((Dump_Kind & 0xFF) == 0) return;
  using namespace ge_dump;
  static const Field kStudy[] = {
      {328, DATE, "Date of study", nullptr}, {402, TEXT, "study desc", "%-40.40s"},
      {425, TEXT, "modality", "%-4.4s"},     {1172, DATE, "Date of serie", nullptr},
      {1176, TEXT, "serie desc", "%-40.40s"}, {2204, DATE, "Date of image", nullptr},
      {217, TEXT, "Patient Name", "%-24.24s"}, {204, TEXT, "Patient ID", "%-12.12s"},
      {2192, INT16, "Exam  number", "%d"},    {2194, INT16, "Serie number", "%d"},
      {2196, INT16, "Image number", "%d"},
  };
  Dump(owner, h, "------ ------ Header Sytec------ ------", kStudy, 20);
  const int scan = S16(h, 1124), orientation = S16(h, 2310);
  if (scan == 1 || scan == 3)
    Error_Fct(owner, Dump_Kind, MK_BLACK "%-20s" MK_BLUE " %s", "San type:", scan == 1 ? "Axial" : "Scout");
  if (scan == 3 && (orientation == 1 || orientation == 2))
    Error_Fct(owner, Dump_Kind, MK_BLACK "%-20s" MK_BLUE " %s", "Orientation:", orientation == 1 ? "ap" : "lateral");
  static const Field kImage[] = {
      {1280, FLOAT, "Serie start", "%.2f mm"},     {1288, FLOAT, "Serie end", "%.2f mm"},
      {2316, FLOAT, "Table position", "%.2f mm"},  {2212, FLOAT, "Image thickness", "%.2f mm"},
      {2220, FLOAT, "Field of view", "%.2f mm"},   {2208, FLOAT, "scan duration", "%.2f sec"},
      {2228, FLOAT, "Image dim x", "%.2f mm"},     {2232, FLOAT, "Image dim y", "%.2f mm"},
      {2236, FLOAT, "Image x pix size", "%.4f mm"}, {2240, FLOAT, "Image y pix size", "%.4f mm"},
      {3264, INT32, "window width", "%d"},         {3268, INT32, "window level", "%d"},
      {2320, FLOAT, "Slice center X", "%.2f mm"},  {2324, FLOAT, "Slice center Y", "%.2f mm"},
      {2328, FLOAT, "Slice center Z", "%.2f mm"},  {2416, FLOAT, "Gantry Tilt", "%.2f deg"},
  };
  Dump(owner, h, nullptr, kImage, 20);
  Error_Fct(owner, Dump_Kind, MK_BLACK MK_BOLD "------ ------ ------ ------ ------");
}

// Three consecutive big-endian floats at `at`, `at` + 4 and `at` + 8 become x, y and z; t is 0.
Vect Point(const uint8_t* h, int at) { return Vect{F32(h, at), F32(h, at + 4), F32(h, at + 8), 0.0f}; }

// A direction normalised over its x, y, z part, then with y negated.
Vect Direction(const Vect& to, const Vect& from) {
  Vect d = Vect_Normalize(Vect_Sub(to, from));
  d.y = -d.y;
  return d;
}

}  // namespace

// Fills the record from header bytes already in memory; `h` must hold the whole header, since
// offsets up to 3268 are read. It returns 0 as soon as a text field cannot be stored, leaving the
// fields set so far in place.
int GE_Sytec_Read_Header_2(HWND owner, const uint8_t* h, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in GE_Sytec_Read_Header_2()");
  Dump_Header(owner, h);
  ima->modality = MODALITY_CT;
  ima->x = static_cast<uint16_t>(S16(h, 2216));
  ima->y = static_cast<uint16_t>(S16(h, 2218));
  Image_Group_2& g2 = ima->g2;
  const int32_t bits = I32(h, 3256);
  g2.pix_plane = 1;
  // Stored and significant bits both come from the header's bits per sample, and the high bit is
  // one less: 16 bits give high bit 15. The value is narrowed to 16 bits for the sizes and to 8
  // bits for the high bit.
  g2.pix_store = g2.pix_size = static_cast<uint16_t>(bits);
  g2.pix_sign = 1;
  g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
  // Fill and offset are fixed for every file rather than read from the header.
  g2.pix_fill = -1500;
  g2.pix_offset = -1024.0f;

  if (!FILL(ima->g3.hospital_name, 126, 32)) return 0;
  ge_blocks::Name_Fill(&ima->g3.patient_name, "%24.24s", h, 217);
  if (!FILL(ima->g3.patient_ID, 204, 12) || !FILL(ima->g1.study_comment, 402, 40) ||
      !FILL(ima->g1.series_comment, 1176, 40) || !FILL(ima->g4.anatomical_reference, 1240, 40))
    return 0;

  Image_Group_1& g1 = ima->g1;
  ge_blocks::Set_Unix(&g1.study_date, &g1.study_time, I32(h, 328));
  ge_blocks::Set_Unix(&g1.series_date, &g1.series_time, I32(h, 1172));
  ge_blocks::Set_Unix(&g1.image_date, &g1.image_time, I32(h, 2204));
  // Each 16-bit number is sign-extended before it goes into the unsigned field, so a stored -1
  // becomes 0xFFFFFFFF.
  g1.study_num = static_cast<uint32_t>(static_cast<int32_t>(S16(h, 2192)));
  g1.series_num = static_cast<uint32_t>(static_cast<int32_t>(S16(h, 2194)));
  g1.image_num = static_cast<uint32_t>(static_cast<int32_t>(S16(h, 2196)));
  // The origin is the slice centre; the record's existing t component is kept.
  g1.org = Vect{F32(h, 2320), F32(h, 2324), F32(h, 2328), g1.org.t};
  g1.dim.x = F32(h, 2228);
  g1.dim.y = F32(h, 2232);
  g1.spacing.x = F32(h, 2236);
  g1.spacing.y = F32(h, 2240);
  g1.size.z = F32(h, 2212);
  ima->g3.patient_position = 1;
  ima->g3.patient_entry = 16;
  // Three corner points: the horizontal direction runs from the second point to the first, the
  // vertical one from the second to the third. Both directions are marked known whatever values
  // were read.
  const Vect first = Point(h, 2344), second = Point(h, 2356), third = Point(h, 2368);
  g1.orient_h = Direction(first, second);
  g1.orient_v = Direction(third, second);
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  // Scan codes other than 1 and 3 leave scan_type as it was.
  const int scan = S16(h, 1124);
  if (scan == 1) ima->scan_type = SCAN_AXIAL;
  if (scan == 3) ima->scan_type = SCAN_SCOUT;
  ima->g4.table_position = F32(h, 2316);
  ima->g4.scan_time = F32(h, 2208);
  ima->g4.gantry_tilt = F32(h, 2416);
  ima->g4.recon_diameter = F32(h, 2220);
  ima->g4.kvp = static_cast<float>(I32(h, 2408));
  ima->g4.tube_current = static_cast<float>(I32(h, 2412));
  return 1;
}

#undef FILL

// The swap flag and the dimensions z and t are set before anything is read, and manufacturer and
// model are fixed texts. The header is the first GE_SYTEC_HEADER_SIZE bytes of the file; a short
// file fails the read.
int GE_Sytec_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in GE_Sytec_Read_Header()");
  ima->g2.pix_swap = 1;
  ima->z = ima->t = 1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "GE", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &ima->g4.model, "Sytec", "ima->g4.model", __LINE__, kSource))
    return 0;
  std::string header(GE_SYTEC_HEADER_SIZE, '\0');
  {
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Read(header.data(), GE_SYTEC_HEADER_SIZE, __LINE__)) return 0;
    // The pixels start right after the header, so the position after reading it becomes the data
    // offset; the input is closed at the end of this block, before the header is parsed.
    ima->ima_offset = static_cast<int32_t>(in.Tell());
  }
  return GE_Sytec_Read_Header_2(owner, reinterpret_cast<const uint8_t*>(header.data()), ima) ? 1 : 0;
}
