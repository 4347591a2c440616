/*
 * Decodes fields of big-endian Signa header blocks into the image record: trimmed texts, names,
 * dates, age, sex, contrast agents, scan-type bits, orientation and extent. Each helper reads at a
 * byte offset the caller gives and writes only the record fields it names. Set_Extent needs the
 * matrix size and spacing already set, and Add_Scout_Bits acts only after scan_type holds the
 * scout bit. The text helpers pass on the result of Record_Text_Fill, so a decoder can stop at the
 * first failure.
 */
#include "convert/readers/ge/ge_blocks.h"

#include <cstring>
#include <string>

#include "convert/readers/open/record_text.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/vect.h"

namespace ge_blocks {

void Trace(HWND owner, const char* name) { Error_Fct(owner, KIND_TRACE4, "in %s()", name); }

bool Text_Fill(HWND owner, char** slot, const uint8_t* b, int at, int width, const char* var, const char* source,
               int line) {
  // A slot that already holds text is kept and true is returned, so the first block to fill a text
  // wins.
  if (!Record_Text_Empty(*slot)) return true;
  const char* field = Chars(b, at);
  // strnlen limits the scan to width, so a field with no zero byte stops at width characters; "
  // HEAD  " then a zero byte gives end 8, then 6 after the trailing blanks, start 2, text "HEAD".
  size_t end = strnlen(field, static_cast<size_t>(width));
  while (end > 0 && field[end - 1] == ' ') --end;
  size_t start = 0;
  while (start < end && field[start] == ' ') ++start;
  // The trimmed span is not zero-terminated inside the block, so it is copied before being handed
  // on as a C string.
  const std::string text(field + start, end - start);
  return Record_Text_Fill(owner, slot, text.c_str(), var, line, source);
}

void Name_Fill(Person_Name* name, const char* format, const uint8_t* b, int at) {
  Make_Vald_Name_From_Fmt(name, format, Chars(b, at), 0);
}

// Only the first two bytes are compared, so "CT" followed by any text matches.
bool Exam_Is_CT(const uint8_t* b, int at) { return b[at] == 'C' && b[at + 1] == 'T'; }

void Set_Unix(Date_Record* date, Time_Record* time, int32_t seconds) {
  // Zero is accepted; only a negative count leaves both date and time unchanged together.
  if (seconds < 0) return;
  Vald_Date_Set_Unix(date, seconds);
  Vald_Time_Set_Unix32(time, seconds);
}

void Set_Age(Image_Header* ima, int16_t age, int32_t unit) {
  // The signed age is reinterpreted as 16 bits, so -1 is stored as 65535.
  const uint16_t value = static_cast<uint16_t>(age);
  switch (unit) {
    case 0: ima->g3.age_years = value; break;
    case 1: ima->g3.age_months = value; break;
    case 2: ima->g3.age_days = value; break;
    // Weeks become days, truncated to 16 bits: 10 weeks gives 70, while 10000 weeks gives 70000,
    // which wraps to 4464.
    case 3: ima->g3.age_days = static_cast<uint16_t>(7 * value); break;
    default: break;
  }
}

void Set_Sex(Image_Header* ima, int32_t code) {
  if (code == 1) ima->g3.patient_sex = 'M';
  if (code == 2) ima->g3.patient_sex = 'F';
}

bool Set_Contrast(HWND owner, Image_Header* ima, int16_t mode, const uint8_t* b, int iv_at, int oral_at,
                  const char* source) {
  // The intravenous field is given 17 characters, but the oral field begins
  // 15 bytes after it: the text stops there.
  if (mode == 2 || mode == 3) {
    // The width is the gap between the two offsets, e.g. iv_at 100 and oral_at 115 give 15. In
    // mode 3 a failure here returns before the oral text is tried.
    if (!Text_Fill(owner, &ima->g4.contrast_IV, b, iv_at, oral_at - iv_at, "ima->g4.contrast_IV", source, __LINE__)) return false;
  }
  if (mode == 1 || mode == 3) {
    if (!Text_Fill(owner, &ima->g4.contrast_oral, b, oral_at, 17, "ima->g4.contrast_oral", source, __LINE__))
      return false;
  }
  return true;
}

void Add_Scout_Bits(Image_Header* ima, int32_t scout_type) {
  // Only a record already marked scout gains a direction, so scan_type must be set from the plane
  // first.
  if (!(ima->scan_type & SCAN_SCOUT)) return;
  if (scout_type == 1) ima->scan_type |= SCAN_SAGITTAL;
  if (scout_type == 2) ima->scan_type |= SCAN_CORONAL;
}

uint16_t Plane_Bits(int32_t plane) {
  switch (plane) {
    case 1: return SCAN_SCOUT;
    case 2: return SCAN_AXIAL;
    case 4: return SCAN_SAGITTAL;
    case 8: return SCAN_CORONAL;
    case 16:
    case 18:
    case 20:
    // Every oblique code maps to the one oblique bit, and its axial, sagittal or coronal part is
    // dropped; 32 and above give 0.
    case 24: return SCAN_OBLIQUE;
    default: return 0;
  }
}

void Set_Corners(Image_Header* ima, const uint8_t* b, int tl) {
  Vect corner[3];
  for (int i = 0; i < 3; ++i) {
    // Each corner is three 4-byte floats, so the corners sit 12 bytes apart.
    const int at = tl + 12 * i;
    Vect_Make(corner[i], F32(b, at), F32(b, at + 4), F32(b, at + 8), 0.0f);
  }
  Vect_Set(ima->g1.org, corner[0].x, corner[0].y, corner[0].z, 0.0f);
  // With TL (0,0,0), TR (250,0,0) and BR (250,-250,0), orient_h is (1,0,0) and orient_v is
  // (0,-1,0).
  ima->g1.orient_h = Vect_Normalize(Vect_Sub(corner[1], corner[0]));
  ima->g1.orient_v = Vect_Normalize(Vect_Sub(corner[2], corner[1]));
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  ima->g1.orient_mode = 1;
}

void Set_Extent(Image_Header* ima) {
  // For example, 512 columns at a spacing of 0.5 give an extent of 256.
  ima->g1.dim.x = static_cast<float>(ima->x) * ima->g1.spacing.x;
  ima->g1.dim.y = static_cast<float>(ima->y) * ima->g1.spacing.y;
}

}  // namespace ge_blocks
