// MVL 3D ultrasound files of the Medison kind: sections at fixed offsets whose
// numbers are shifted by a table of n integers at the start of the file (n its
// first byte), little-endian doubles, then the voxels, one byte each, which
// the generic reader reads.
#include "convert/readers/usvolume/mvl_medison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "convert/readers/usvolume/kretz_file.h"
#include "convert/readers/usvolume/us_volume.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/vect.h"

namespace {

constexpr const char* kSource = "local_MVL_Medison";
constexpr double kDegrees = 57.2957763671875;
constexpr float kDefaultSpacing = 0.3977f;

// The bytes of one section as read, its numbers from 4 x n + 4 on.
struct Section {
  std::vector<uint8_t> bytes;
  int64_t first = 0;  // offset of value 0 in bytes

  double Value(int64_t k) const { return Swab_Get_Double(0, bytes.data() + first + 8 * k); }
};

// Reads a section of at least `size` bytes, and always enough to hold its
// `count` numbers behind the n integers, so that no code n puts a number
// outside the bytes read.
bool Read_Section(Reader_Input& in, int64_t offset, int64_t size, int n, int64_t count, Section* s) {
  s->first = 4 * static_cast<int64_t>(n) + 4;
  const int64_t need = std::max(size, s->first + 8 * count);
  s->bytes.assign(static_cast<size_t>(need), 0);
  return in.Seek(offset, __LINE__) && in.Read(s->bytes.data(), need, __LINE__);
}

// A size taken from a double: cut to an integer; values a 16-bit size cannot
// hold give 0, which the pipeline refuses.
uint16_t Size_Of(double v) {
  if (!(v >= 0 && v < 65536)) return 0;
  return static_cast<uint16_t>(v);
}

void Dump_Value(HWND owner, const char* section, int k, double v) {
  if (v != 0) Error_Fct(owner, Dump_Kind, "%s [%03d]: %10.5f", section, k, v);
}

void Apply_Section_0000(HWND owner, const Section& s, bool cartesian, Image_Header* ima) {
  for (int k = 0; k <= 60; ++k) {
    const uint8_t* b = s.bytes.data() + s.first + 8 * k;
    Error_Fct(owner, KIND_TRACE3, "[%08llx] %02x %02x %02x %02x  %02x %02x %02x %02x",
              static_cast<long long>(s.first + 8 * k), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    const double v = s.Value(k);
    switch (k) {
      case 16:
        Error_Fct(owner, Dump_Kind, "%-20s: %f", "inc", v);
        if (v != 0) Vect_Set(ima->g1.spacing, static_cast<float>(v), static_cast<float>(v), static_cast<float>(v),
                             ima->g1.spacing.t);
        break;
      case 31:
      case 32:
      case 33: {
        static constexpr const char* kReal[] = {"Real Width", "Real Height", "Real Depth"};
        Error_Fct(owner, Dump_Kind, "%-20s: %f", kReal[k - 31], v);
        break;
      }
      case 58:
        Error_Fct(owner, Dump_Kind, "%-20s: %f", "z", v);
        ima->z = Size_Of(v);
        break;
      case 59:
        Error_Fct(owner, Dump_Kind, "%-20s: %f", cartesian ? "x" : "y", v);
        (cartesian ? ima->x : ima->y) = Size_Of(v);
        break;
      case 60:
        Error_Fct(owner, Dump_Kind, "%-20s: %f", cartesian ? "y" : "x", v);
        (cartesian ? ima->y : ima->x) = Size_Of(v);
        break;
      default:
        Dump_Value(owner, "0000", k, v);
        break;
    }
  }
}

void Apply_Section_2B60(HWND owner, const Section& s, Image_Header* ima) {
  for (int k = 0; k <= 30; ++k) {
    const double v = s.Value(k);
    switch (k) {
      case 0:
        Error_Fct(owner, Dump_Kind, "%-24s: %d", "frame size", static_cast<int>(std::clamp(v, -2e9, 2e9)));
        break;
      case 2:
        Error_Fct(owner, Dump_Kind, "%-24s: %f", "Abdominal Constant? (mm)", v);
        if (v != 0) ima->g1.us_radius = static_cast<float>(-v);
        break;
      case 3:
        if (v != 0) Error_Fct(owner, Dump_Kind, "%-24s: %f", "Image Offset? (mm)", v);
        break;
      case 4:
        Error_Fct(owner, Dump_Kind, "%-24s: %f", "Z Offset? (mm)", v);
        if (v != 0) ima->g1.org.x = static_cast<float>(v);
        break;
      case 5:
        Error_Fct(owner, Dump_Kind, "%-24s: %d", "dataset size", static_cast<int>(std::clamp(v, -2e9, 2e9)));
        break;
      case 6:
        Error_Fct(owner, Dump_Kind, "%-24s: %f", "Thickness? (mm)", v);
        // A thickness spreads over x - 1 steps: none without two columns.
        if (v != 0 && ima->x >= 2) ima->g1.spacing.x = static_cast<float>(v / (ima->x - 1));
        break;
      case 8:
        if (v != 0) Error_Fct(owner, Dump_Kind, "%-24s: %f", "? (mm)", v);
        break;
      default:
        Dump_Value(owner, "2B60", k, v);
        break;
    }
  }
}

// The eight texts of section 4408, one after the other.
bool Apply_Texts(HWND owner, Reader_Input& in, int n, Image_Header* ima) {
  static constexpr int kLength[8] = {65, 65, 65, 65, 65, 33, 57, 32};
  uint8_t bytes[447];
  if (!in.Seek(MVL_SECTION_4408 + 4 * static_cast<int64_t>(n), __LINE__) || !in.Read(bytes, sizeof bytes, __LINE__))
    return false;
  const uint8_t* field = bytes;
  for (int i = 0; i < 8; field += kLength[i], ++i) {
    const char* p = reinterpret_cast<const char*>(field);
    const std::string text(p, strnlen(p, static_cast<size_t>(kLength[i])));
    switch (i) {
      case 0:
        Error_Fct(owner, Dump_Kind, "%-20s: %s", "Study ID", text.c_str());
        if (!Record_Text_Replace(owner, &ima->g1.study_ID, text.c_str(), "ima->g1.study_ID", __LINE__, kSource))
          return false;
        break;
      case 1:
        Error_Fct(owner, Dump_Kind, "%-20s: %s", "Patient name", text.c_str());
        if (!Make_Vald_Name_From_Str(&ima->g3.patient_name, text.c_str(), 0)) return false;
        break;
      case 2:
        Error_Fct(owner, Dump_Kind, "%-20s: %s", "Study Description", text.c_str());
        if (!Record_Text_Replace(owner, &ima->g1.study_comment, text.c_str(), "ima->g1.study_comment", __LINE__,
                                 kSource))
          return false;
        break;
      case 5:
        Error_Fct(owner, Dump_Kind, "%-20s: %s", "Medison string", text.c_str());
        break;
      case 6: {
        Error_Fct(owner, Dump_Kind, "%-20s: %s", "Scan Date", text.c_str());
        const char* t = p + 9;
        const std::string time(t, strnlen(t, static_cast<size_t>(kLength[i] - 9)));
        Vald_Date_Set_Str(&ima->g1.study_date, text.c_str(), "yyyymmdd");
        Vald_Time_Set_Str(&ima->g1.study_time, time.c_str(), "hhmmss");
        break;
      }
      default:
        Error_Fct(owner, Dump_Kind, "4408 [%03d] %s", i, text.c_str());
        break;
    }
  }
  return true;
}

// Section 6000: for a volume sampled in angles the y and z sample angles,
// each run after its resolution, then the size; for a Cartesian volume the
// size alone. The voxels follow the size.
bool Apply_Section_6000(HWND owner, Reader_Input& in, int n, bool cartesian, Image_Header* ima) {
  const int64_t y = ima->y, z = ima->z;
  const int64_t values = cartesian ? 1 : y + z + 3;
  Section s;
  if (!Read_Section(in, MVL_SECTION_6000, 0, n, values, &s)) return false;
  int64_t size_k = 0;
  if (!cartesian) {
    Image_Group_1& g1 = ima->g1;
    Error_Fct(owner, Dump_Kind, "%-20s: %f", "Y: rez", s.Value(0));
    Error_Fct(owner, Dump_Kind, "%-20s: %f", "Z: rez", s.Value(y + 1));
    // The first and last samples of each run; a spacing needs two of them.
    if (y >= 1) {
      const double y0 = s.Value(1), yl = s.Value(y);
      g1.org.y = static_cast<float>(y0 * kDegrees);
      if (y >= 2) g1.spacing.y = static_cast<float>((yl - y0) / static_cast<double>(y - 1) * kDegrees);
    }
    if (z >= 1) {
      const double z0 = s.Value(y + 2), zl = s.Value(y + 1 + z);
      g1.org.z = static_cast<float>(z0 * kDegrees);
      if (z >= 2) g1.spacing.z = static_cast<float>((zl - z0) / static_cast<double>(z - 1) * kDegrees);
      Error_Fct(owner, Dump_Kind, "Z: org = %.5f", g1.org.z + 180);
    }
    size_k = y + z + 2;
  }
  Error_Fct(owner, Dump_Kind, "%-20s: %d", "Size", static_cast<int>(std::clamp(s.Value(size_k), -2e9, 2e9)));
  ima->ima_offset = static_cast<int32_t>(MVL_SECTION_6000 + s.first + 8 * size_k + 8);
  return true;
}

}  // namespace

int MVL_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in MVL_Read_Header_2()");
  Error_Fct(owner, Dump_Kind, "------ ------ MVL Medison Header ------ ------");
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
  US_Volume_Set_8Bit(ima);
  ima->g1.spacing.x = ima->g1.spacing.y = ima->g1.spacing.z = kDefaultSpacing;

  // The code is read as the recognition reads it, unsigned, so that the
  // sections lie where the recognition found the "Medison" text.
  Section s0;
  uint8_t code = 0;
  if (!in.Seek(0, __LINE__) || !in.Read_U8(&code, __LINE__)) return 0;
  const int n = code;
  if (!Read_Section(in, MVL_SECTION_0000, 768, n, 61, &s0)) return 0;
  const bool cartesian = n == 3;
  if (cartesian) {
    Vect_Set(ima->g1.orient_h, 0, 1, 0, 0);
    Vect_Set(ima->g1.orient_v, 0, 0, -1, 0);
  } else {
    ima->g1.orient_mode |= 0x5648;
  }
  Error_Fct(owner, Dump_Kind, "Code: %d (3=Cartesian)", n);
  for (int i = 0; i < n; ++i) Error_Fct(owner, Dump_Kind, "[%d]: %d", i, Swab_Get_Int(0, s0.bytes.data() + 4 + 4 * i));
  Apply_Section_0000(owner, s0, cartesian, ima);

  Section s;
  if (!Read_Section(in, MVL_SECTION_2B60, 512, n, 31, &s)) return 0;
  Apply_Section_2B60(owner, s, ima);

  if (!Read_Section(in, MVL_SECTION_4000, 1056, n, 128, &s)) return 0;
  for (int k = 0; k < 128; ++k) Dump_Value(owner, "4000", k, s.Value(k));

  if (!Apply_Texts(owner, in, n, ima)) return 0;
  if (!Apply_Section_6000(owner, in, n, cartesian, ima)) return 0;
  Error_Fct(owner, Dump_Kind, "--- ------ ---- ---");
  return 1;
}

int MVL_Medison_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in MVL_Medison_Read_Header()");
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  const int ok = MVL_Read_Header_2(owner, in, ima);
  in.Close();
  if (!ok) return 0;
  if (!(ima->g1.orient_mode & 0x8)) ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  if (!KretzFile_Set_Region(owner, ima, kSource)) return 0;
  return ima->z;
}
