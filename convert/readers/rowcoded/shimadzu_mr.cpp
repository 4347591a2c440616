// Shimadzu MR files. The main header's texts are fixed-width fields without
// terminator, its numbers big-endian 16-bit; each directory record gives
// its image's block length and slice position. The pixels are little-endian
// 16-bit words that the pipeline reads at the offsets set here.
#include "convert/readers/rowcoded/shimadzu_mr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/orientation.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/rowcoded/rowcoded_fields.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

using rowcoded::Dump_Value;
using rowcoded::Field;

namespace {

// Names this reader in allocation-failure reports and in every Record_Text_Fill call.
constexpr const char* kSource = "local_Shimadzu_MR";

// Byte offsets into the main header. kX, kY and kZ hold big-endian 16-bit numbers; the others
// start text fields whose widths are given in kDump.
enum : int {
  kSex = 36, kHospital = 62, kDate = 80, kTime = 88, kLeft = 152, kBottom = 158, kAcquisition = 164, kZ = 260,
  kX = 266, kY = 268,
};

// The dump, in its order: a text field (width > 0) or a number (width 0).
struct Dump_Field {
  // Byte offset into the main header.
  int at;
  // The field's width in bytes; 0 marks a 16-bit number, read with Short.
  int width;
  const char* label;
};
// Each "str NNN" label carries its field's offset in hexadecimal; for example, "str 02A" sits at
// byte 42.
constexpr Dump_Field kDump[] = {
    {0, 8, "Study ID:"},     {8, 28, "Study descr:"}, {kSex, 1, "Patient sex:"}, {38, 2, "Patient age:"},
    {42, 20, "str 02A:"},    {kHospital, 18, "Hospital:"}, {kDate, 8, "Scan date:"}, {kTime, 8, "Scan time:"},
    {112, 8, "TR:"},         {120, 8, "TE:"},         {128, 8, "TI:"},           {kX, 0, "x:"},
    {kY, 0, "y:"},           {kZ, 0, "z:"},           {134, 4, "str 086:"},      {140, 4, "str 08C:"},
    {144, 8, "str 090:"},    {kLeft, 6, "Label Left:"}, {kBottom, 6, "Label Bot:"}, {kAcquisition, 6, "Acquis:"},
    {170, 6, "str 0AA:"},    {176, 6, "str 0B0:"},    {182, 6, "str 0B6:"},      {190, 6, "str 0BE:"},
    {196, 8, "str 0C4:"},    {204, 8, "str 0CC:"},    {212, 16, "str 0D4:"},     {228, 8, "str 0E4:"},
    {236, 16, "str 0EC:"},   {340, 8, "str 154:"},    {352, 8, "str 160:"},      {464, 8, "str 1D0:"},
};

// The big-endian 16-bit number at byte `at` of `b`.
int Short(const uint8_t* b, int at) { return Swab_Get_Short(1, b + at); }

// The directions of a label: {x from the left label, y from the bottom label}.
struct Label_Direction {
  const char* start;
  // Stored into axis_x_dir when the left label starts with `start`.
  uint8_t from_left;
  // Stored into axis_y_dir when the bottom label starts with `start`.
  uint8_t from_bottom;
};
// For example, a left label starting "RIG" sets axis_x_dir to AXIS_LEFT, and a bottom label
// starting "FEE" sets axis_y_dir to AXIS_FEET.
constexpr Label_Direction kLabels[] = {
    {"RIG", AXIS_LEFT, AXIS_RIGHT},     {"LEF", AXIS_RIGHT, AXIS_LEFT},         {"HEA", AXIS_FEET, AXIS_HEAD},
    {"FEE", AXIS_HEAD, AXIS_FEET},      {"ANT", AXIS_POSTERIOR, AXIS_ANTERIOR}, {"POS", AXIS_ANTERIOR, AXIS_POSTERIOR},
};

// Only the first three bytes are compared, so "RIGHT" and "RIG   " both match. A label that
// matches no entry gives nullptr, and the caller then leaves the direction as it was.
const Label_Direction* Label_Of(const uint8_t* at) {
  for (const Label_Direction& l : kLabels)
    if (memcmp(at, l.start, 3) == 0) return &l;
  return nullptr;
}

// Text fields are printed through "%-*.*s", so each is padded or cut to exactly its width. Numbers
// are printed as signed values.
void Dump_Header(HWND owner, const uint8_t* h) {
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "------ ------ Shimadzu MR header ------ ------" MK_NORMAL);
  for (const Dump_Field& f : kDump) {
    if (f.width)
      Dump_Value(owner, f.label, "%-*.*s", f.width, f.width, Field(h + f.at, static_cast<size_t>(f.width)).c_str());
    else
      Dump_Value(owner, f.label, "%-d", Short(h, f.at));
  }
}

}  // namespace

// Worked values: z = 1 gives 4096 * (1 + 8 / 16) = 4096; z = 9 gives 4096 * (1 + 16 / 16) = 8192;
// z = 25 gives 4096 * (1 + 32 / 16) = 12288.
int Shimadzu_MR_Head_Size(int z) { return 4096 * (1 + (z + 7) / 16); }

// Reads the fixed header from the input's current position. Failure of any read, text fill,
// allocation or offset check returns 0 at once, leaving the record partly filled.
int Shimadzu_MR_Read_Header_2(HWND owner, Reader_Input& in, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE4, "in Shimadzu_MR_Read_Header_2()");
  Image_Header* ima = list[0];
  // Zeroed so that fields the file leaves short still read as zeros.
  uint8_t h[kShimadzuMR_Header_Size] = {};
  if (!in.Read(h, sizeof h, __LINE__)) return 0;
  if (Dump_Kind) Dump_Header(owner, h);

  Image_Group_1& g1 = ima->g1;
  if (!Record_Text_Fill(owner, &ima->g4.manufacturer, "Shimadzu", "ima->g4.manufacturer", __LINE__, kSource) ||
      !Record_Text_Fill(owner, &ima->g4.model, "Shimadzu MR", "ima->g4.model", __LINE__, kSource))
    return 0;
  ima->modality = MODALITY_MR;
  // The numbers are cast to 16-bit unsigned, so a negative count in the file becomes a large one.
  ima->x = static_cast<uint16_t>(Short(h, kX));
  ima->y = static_cast<uint16_t>(Short(h, kY));
  ima->z = static_cast<uint16_t>(Short(h, kZ));

  // An unrecognised label leaves that axis direction unchanged. The orientation flags below are
  // set only when both directions end up nonzero.
  if (const Label_Direction* left = Label_Of(h + kLeft)) g1.axis_x_dir = left->from_left;
  if (const Label_Direction* bottom = Label_Of(h + kBottom)) g1.axis_y_dir = bottom->from_bottom;
  // Only the first three bytes decide the scan type. Any other acquisition text leaves scan_type
  // as it was.
  if (memcmp(h + kAcquisition, "TRN", 3) == 0) ima->scan_type = SCAN_AXIAL;
  else if (memcmp(h + kAcquisition, "COR", 3) == 0) ima->scan_type = 4;
  else if (memcmp(h + kAcquisition, "SAG", 3) == 0) ima->scan_type = 2;

  // The vectors are zeroed before Image_Orientation receives them. This runs after the axis
  // directions and scan type are set, and the directory loop later builds each slice origin from
  // orient_n.
  g1.orient_h = g1.orient_v = g1.orient_n = Vect{};
  Image_Orientation(owner, ima, g1.orient_h, g1.orient_v, g1.orient_n);
  if (g1.axis_x_dir && g1.axis_y_dir) ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;

  // Pixels are 16-bit signed words with the high bit at 15.
  ima->g2.pix_store = ima->g2.pix_size = 16;
  ima->g2.pix_sign = 1;
  ima->g2.pix_swap = 0;
  ima->g2.pix_high_bit = 15;

  if (!Record_Text_Fill(owner, &ima->g3.hospital_name, rowcoded::Field_Trimmed(h + kHospital, 18).c_str(),
                        "ima->g3.hospital_name", __LINE__, kSource))
    return 0;
  ima->g3.patient_sex = static_cast<char>(h[kSex]);
  // The 8-byte fields have no terminator, so each is copied into a std::string to give the parser
  // a terminated text.
  Vald_Date_Set_Str(&g1.image_date, std::string(reinterpret_cast<const char*>(h + kDate), 8).c_str(), "yy-mm-dd");
  Vald_Time_Set_Str(&g1.image_time, std::string(reinterpret_cast<const char*>(h + kTime), 8).c_str(), "hh:mm:ss");

  const int z = ima->z;
  // At least one slot, so calloc never gets a count of 0 when z is 0. ima->z is unsigned, so z is
  // never negative here.
  const size_t slots = static_cast<size_t>(z > 0 ? z : 1);
  // Any earlier arrays are released before new, zeroed ones replace them.
  free(ima->ima_offset_vect);
  ima->ima_offset_vect = static_cast<int32_t*>(calloc(slots, sizeof(int32_t)));
  if (!ima->ima_offset_vect) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->ima_offset_vect", z, sizeof(int32_t));
    return 0;
  }
  free(g1.org_vect);
  g1.org_vect = static_cast<Vect*>(calloc(slots, sizeof(Vect)));
  if (!g1.org_vect) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima->g1.org_vect", z, sizeof(Vect));
    return 0;
  }
  const int head = Shimadzu_MR_Head_Size(z);
  Error_Fct(owner, KIND_REPORT, "head_size = %04X", head);
  // A single image starts right after the head. The directory is not read, and its origin stays
  // zero.
  if (z == 1) {
    ima->ima_offset_vect[0] = head;
    return 1;
  }
  if (!in.Seek(kShimadzuMR_Directory, __LINE__)) return 0;
  int64_t offset = head;
  // Records are read in order, one per image. Each one is logged with its numbers and the 28-byte
  // text at byte 52.
  for (int k = 0; k < z; ++k) {
    uint8_t r[kShimadzuMR_Record_Size];
    if (!in.Read(r, sizeof r, __LINE__)) return 0;
    Error_Fct(owner, KIND_REPORT, "[%-2d] %5d %5d %5d %5d %5d   %5d %5d %5d %5d   %5d %5d   %5d %5d  %s", k,
              Short(r, 2), Short(r, 8), Short(r, 10), Short(r, 12), Short(r, 14), Short(r, 16), Short(r, 18),
              Short(r, 22), Short(r, 24), Short(r, 40), Short(r, 42), Short(r, 128), Short(r, 130),
              Field(r + 52, 28).c_str());
    // Block lengths below -8 would move an image before the one in front of
    // it, and long directories could run past what 32 bits hold.
    if (offset < 0 || offset > INT32_MAX) {
      Error_Fct(owner, Error_Kind, MK_ERROR "image %d lies outside the file (offset %lld)", k,
                static_cast<long long>(offset));
      return 0;
    }
    // The offset is checked before it is stored, so every stored offset fits in int32_t.
    ima->ima_offset_vect[k] = static_cast<int32_t>(offset);
    // Word 0 plus 8, counted in 512-byte blocks. For example, an image at 4096 with word 0 equal
    // to 120 puts the next image at 4096 + 128 * 512 = 69632.
    offset += (static_cast<int64_t>(Short(r, 0)) + 8) * 512;
    // Word 8 divided by 10 (255 gives 25.5). The origin lies that far along the normal vector.
    const float position = static_cast<float>(Short(r, 8)) / 10.0f;
    const Vect& n = g1.orient_n;
    g1.org_vect[k] = Vect{position * n.x, position * n.y, position * n.z, position * n.t};
  }
  return 1;
}

// Sets the defaults and reads through Shimadzu_MR_Read_Header_2. On failure the whole list is
// freed and nullptr is returned, so the caller must not touch the list afterwards.
Image_Header_List Shimadzu_MR_Read_Header(HWND owner, Image_Header_List list) {
  Error_Fct(owner, KIND_TRACE3, "in Shimadzu_MR_Read_Header()");
  Image_Header* ima = list[0];
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  // These defaults apply until the header is decoded; Shimadzu_MR_Read_Header_2 replaces z with
  // the file's count.
  ima->z = ima->t = 1;
  Reader_Input in(owner, kSource);
  const bool ok = in.Open(ima, __LINE__) && Shimadzu_MR_Read_Header_2(owner, in, list);
  // Closed whether or not reading succeeded.
  in.Close();
  if (!ok) {
    Vald_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  ima->g1.image_num = 1;
  return list;
}

int Shimadzu_MR_Read_Image(HWND owner, Image_Header* ima) {
  (void)ima;
  Error_Fct(owner, KIND_TRACE3, "in Shimadzu_MR_Read_Image()");
  return 0;
}
