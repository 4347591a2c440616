// Kretz 3D ultrasound files: the 16-byte magic, then tagged items (group,
// element, signed length, value; little-endian) up to the end marker
// (FFFF,FFFF). One item holds the voxels, which the generic reader reads at
// its offset; compressed voxels are only described.
#include "convert/readers/usvolume/kretz_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/swab.h"
#include "util/text_markup.h"
#include "util/vect.h"

namespace {

constexpr const char* kSource = "local_KretzFile";
// Values longer than this are read into the walk's buffer only up to its size. The seek to the
// next item skips the rest, so for example a 10000-byte value yields its first 8192 bytes.
constexpr int kBuffer = 8192;            // the walk's value buffer
// Multiplies the radian sample positions of Apply_Axis_Samples into degrees.
constexpr double kDegrees = 57.2957763671875;
// Apply_Axis_Samples uses this as the span that tells a run of angles from a run of distances.
constexpr double kPiSingle = 3.1415927410125732;  // pi as a float holds it

// Volume groups: bits 8..11 of the element give the volume, bits 0..3 the
// axis (1 x, 2 y, 3 z).
int Volume_Of(uint16_t element) { return (element >> 8) & 0xF; }
// For example, element 0x0103 gives volume 1 and axis 3, and element 0x0002 gives volume 0 and
// axis 2.
int Axis_Of(uint16_t element) { return element & 0xF; }

// The state of one walk.
struct Walk {
  HWND owner;
  Image_Header* ima;
  Reader_Input& in;
  // Allocated once per walk and reused by every Read_Buffer, so its bytes hold only the latest
  // item's value.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBuffer);
  // Counts every D000 item. Only the first sets the data offset and sample width, and a count
  // above 1 brings a warning when the walk ends.
  int datasets = 0;
  // Set by the end marker or by an unsupported compression item. It is the only way the item loop
  // stops without a failure.
  bool end = false;
  // Element 4 of group C200 uses this only when it is nonzero, so element 4 has no effect unless
  // element 3 came first.
  double offset_a = 0;  // element C200/3, in millimetres
};

// A text value: the value's bytes up to the first NUL.
std::string Text_Of(const std::vector<uint8_t>& value) {
  const char* p = reinterpret_cast<const char*>(value.data());
  // strnlen bounds the scan by the value's size, so a value with no NUL gives all of its bytes as
  // text.
  return std::string(p, strnlen(p, value.size()));
}

// Reads a whole value of its own; false after a reported failure.
bool Read_Value(Walk& w, int32_t length, std::vector<uint8_t>* value) {
  // The value is copied out of the allocated bytes, which are released at once, so the vector owns
  // its own copy.
  uint8_t* bytes = w.in.Read_New(length, "str", __LINE__);
  if (!bytes) return false;
  value->assign(bytes, bytes + length);
  free(bytes);
  return true;
}

// Reads a value into the walk's buffer (at most the buffer's size).
bool Read_Buffer(Walk& w, int32_t length) {
  // Only the first kBuffer bytes are read. Handlers that need a whole longer value use Read_Value
  // instead.
  const int32_t n = length < kBuffer ? length : kBuffer;
  return w.in.Read(w.buffer.data(), n, __LINE__);
}

// Swap mode 0 is used for every number of the walk, whose items are little-endian.
double Double_At(const uint8_t* p) { return Swab_Get_Double(0, p); }

// Dumps an item the walk does not interpret; the value is read only when
// dumps are printed.
bool Dump_Item(Walk& w, uint16_t group, uint16_t element, int32_t length) {
  // Without dumps the value is not read at all. The seek to the next item skips it, so no read
  // failure can come from it.
  if (!Dump_Kind) return true;
  if (!Read_Buffer(w, length)) return false;
  KretzFile_Dump(group, element, length, w.buffer.data());
  return true;
}

// The macro uses the enclosing `w` and kSource and passes the field expression's own text as its
// name in reports, so it works only where a Walk named w is in scope.
#define FILL(field, text) Record_Text_Fill(w.owner, &(field), (text), #field, __LINE__, kSource)

// Items of the identification groups that hold texts; false after a failure.
bool Apply_Text(Walk& w, uint16_t group, uint16_t element, int32_t length, bool* used) {
  Image_Header* ima = w.ima;
  // The group goes in the high 16 bits: group 0x0110 with element 0x0002 gives 0x01100002.
  const uint32_t tag = static_cast<uint32_t>(group) << 16 | element;
  // This first switch only filters. Tags not listed are marked unused so that Apply_Item dumps
  // them.
  switch (tag) {
    case 0x01100001: case 0x01100002: case 0x01100003: case 0x01200001: case 0x01300001:
    case 0x01400002: case 0x01400003: case 0x01400004:
      break;
    default:
      *used = false;
      return true;
  }
  *used = true;
  // The text is read whole, not into the buffer, so a long text is not cut to kBuffer bytes.
  std::vector<uint8_t> value;
  if (!Read_Value(w, length, &value)) return false;
  const std::string text = Text_Of(value);
  Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) str=%s", group, element, text.c_str());
  switch (tag) {
    case 0x01100001: return FILL(ima->g3.patient_ID, text.c_str());
    case 0x01100002: return Make_Vald_Name_From_Str(&ima->g3.patient_name, text.c_str(), 0) != 0;
    case 0x01100003:
      // A birth date that is already set is kept, and only an undefined one is filled.
      if (ima->g3.birth_date.state == DT_UNDEFINED) Vald_Date_Set_Str(&ima->g3.birth_date, text.c_str(), "yyyymmdd");
      return true;
    case 0x01200001: return FILL(ima->g3.hospital_name, text.c_str());
    case 0x01300001: return FILL(ima->g1.series_comment, text.c_str());
    case 0x01400002: return FILL(ima->g4.model, text.c_str());
    case 0x01400003:
      if (ima->g1.image_date.state == DT_UNDEFINED) Vald_Date_Set_Str(&ima->g1.image_date, text.c_str(), "yyyymmdd");
      return true;
    default:
      // Only 0x01400004 reaches this branch, because the first switch returned for every tag not
      // listed.
      if (ima->g1.image_time.state == DT_UNDEFINED) Vald_Time_Set_Str(&ima->g1.image_time, text.c_str(), "hhmmss");
      return true;
  }
}

#undef FILL

const char* File_Type_Name(uint16_t code) {
  switch (code) {
    case 1: return "CARTESIAN GRAY";
    case 2: return "CARTESIAN CFM";
    case 4: return "CARTESIAN ANGIO";
    case 15: return "CARTESIAN";
    case 17: return "GRAY";
    case 34: return "CFM";
    case 68: return "ANGIO";
    case 0xFF00: return "No Of Volume Types";
    // Unknown codes give nullptr, which Apply_File_Type reports without setting the technique.
    default: return nullptr;
  }
}

bool Apply_File_Type(Walk& w, uint16_t element, int32_t length) {
  // A value shorter than 2 bytes cannot hold the code, so it is only dumped.
  if (length < 2) return Dump_Item(w, 0x0001, element, length);
  if (!Read_Buffer(w, length)) return false;
  const uint16_t code = Swab_Get_UShort(0, w.buffer.data());
  const char* name = File_Type_Name(code);
  if (!name) {
    Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) File type: Unknown (elem=%04x)", 0x0001, element, code);
    return true;
  }
  Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) File type: %s", 0x0001, element, name);
  return Record_Text_Replace(w.owner, &w.ima->g4.us.technique, name, "ima->g4.us.technique", __LINE__, kSource);
}

// Group C200: offsets in voxels along the volume, taken to millimetres by
// the spacing that earlier items set.
bool Apply_Volume_Offset(Walk& w, uint16_t element, int32_t length) {
  // A value shorter than one double is only dumped.
  if (length < 8) return Dump_Item(w, 0xC200, element, length);
  // The position before the read is kept for the dump line.
  const int64_t at = w.in.Tell();
  if (!Read_Buffer(w, length)) return false;
  Image_Group_1& g1 = w.ima->g1;
  const double v = Double_At(w.buffer.data());
  // Element 2 scales by the y spacing and the other elements by x, both set earlier by C100. For
  // example, 12.5 voxels times 0.4 mm gives 5 mm.
  const double by = element == 2 ? g1.spacing.y : g1.spacing.x;
  const double mm = v * by;
  Error_Fct(w.owner, Dump_Kind, "[%06llX] volume[%d]: offset = %-f * %-f = %-f", static_cast<long long>(at),
            Volume_Of(element), v, by, mm);
  switch (element) {
    case 1:
      g1.org.x = static_cast<float>(mm);
      break;
    case 2:
      g1.us_radius = static_cast<float>(mm);
      break;
    case 3:
      w.offset_a = mm;
      break;
    case 4:
      // Element 4 shifts the origin and widens the radius by its difference from element 3. For
      // example, with offset_a 10 and mm 14, org.x drops by 4 and us_radius grows by 4. Either
      // value being 0 skips the shift.
      if (w.offset_a != 0 && mm != 0) {
        g1.org.x = static_cast<float>(g1.org.x - (mm - w.offset_a));
        g1.us_radius = static_cast<float>(g1.us_radius + (mm - w.offset_a));
      }
      break;
    // Element 5, which Apply_Item admits, sets nothing here; only its dump line is printed.
    default:
      break;
  }
  return true;
}

// Group C300: the sample positions of the z (axis 1) or y (axis 2) axis, a
// run of doubles; angles in radians when their span is below pi, else
// distances. Only the first and last count, and a spacing needs two samples,
// so a run of fewer than two is dumped only. A run longer than the walk's
// buffer is read whole, so that its last samples are the file's.
bool Apply_Axis_Samples(Walk& w, uint16_t element, int32_t length) {
  const int axis = Axis_Of(element);
  const int64_t n = length / 8;
  // Axis 3, other axes and runs under two samples are only reported, and the value is left for the
  // seek to skip.
  if ((axis != 1 && axis != 2) || n < 2) {
    Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) axis samples: length %d", 0xC300, element, length);
    return true;
  }
  std::vector<uint8_t> whole;
  const uint8_t* values = w.buffer.data();
  if (length > kBuffer) {
    if (!Read_Value(w, length, &whole)) return false;
    values = whole.data();
  } else if (!Read_Buffer(w, length)) {
    return false;
  }
  // The second and next-to-last samples serve only the dump line.
  double first = Double_At(values);
  const double second = Double_At(values + 8);
  const double before_last = Double_At(values + 8 * (n - 2));
  double last = Double_At(values + 8 * (n - 1));
  Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) %lld samples: %f %f ... %f %f", 0xC300, element,
            static_cast<long long>(n), first, second, before_last, last);
  // For example, a run from -0.5 to 0.5 spans 1, below pi, so it is taken as angles: -28.65 to
  // 28.65 degrees, and over 101 samples that gives a spacing of about 0.573.
  const bool angles = std::fabs(last - first) < kPiSingle;
  Image_Group_1& g1 = w.ima->g1;
  if (angles) {
    first *= kDegrees;
    last *= kDegrees;
  } else {
    first /= 10;
    last /= 10;
  }
  if (axis == 1) {
    // Axis 1 always sets the mode by the kind of run. Axis 2 sets it only for distances, otherwise
    // leaving whatever axis 1 set.
    g1.orient_mode = angles ? 0x6548 : 0x0544;
    g1.org.z = static_cast<float>(first);
    g1.spacing.z = static_cast<float>((last - first) / static_cast<double>(n - 1));
  } else {
    if (!angles) g1.orient_mode = 0x6144;
    // The y axis runs from first down to last. For example, 200 down to 0 over 11 samples becomes
    // 20 and 0 after the division by 10, giving a spacing of 2 and an origin of 0, while an
    // increasing run gives a negative spacing.
    g1.spacing.y = static_cast<float>((first - last) / static_cast<double>(n - 1));
    g1.org.y = static_cast<float>(last);
  }
  return true;
}

// Group D000: the voxels. The first item gives the data offset, and its
// length against the volume's size the sample width.
void Apply_Voxels(Walk& w, int64_t value_pos, int32_t length) {
  ++w.datasets;
  Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) voxel data [%d]: %d bytes", 0xD000, 0, w.datasets, length);
  if (w.datasets > 1) return;
  Image_Header* ima = w.ima;
  // value_pos counts from the start of the whole input, because the walk's position started at
  // base.
  ima->ima_offset = static_cast<int32_t>(value_pos);
  // The sizes come from the C000 items met earlier, or from the caller's defaults when there were
  // none.
  const int64_t voxels = static_cast<int64_t>(ima->x) * ima->y * ima->z;
  int bits = 8;
  // For example, 256x256x200 voxels make 13107200, so a length of 26214400 means 16 bits. Any
  // length that is neither twice nor four times the count keeps 8 bits.
  if (length == 2 * voxels) bits = 16;
  else if (length == 4 * voxels) bits = 32;
  ima->g2.pix_store = ima->g2.pix_size = static_cast<uint16_t>(bits);
  Error_Fct(w.owner, KIND_TRACE2, "length:%d /vs/ %dx%dx%dx%d = %lld", length, ima->x, ima->y, ima->z, bits,
            static_cast<long long>(voxels * bits / 8));
}

// Values of the record's own groups that must hold a given number of bytes.
constexpr int32_t kMaxSmall = 16;   // groups 0001, 0002, C000, C100
constexpr int32_t kMaxOffset = 8;   // group C200

// Applies one item; false after a reported failure.
bool Apply_Item(Walk& w, uint16_t group, uint16_t element, int32_t length, int64_t value_pos) {
  Image_Header* ima = w.ima;
  // Group 0000 items are skipped without any dump.
  if (group == 0x0000) return true;
  // Element FFFF is a marker in every group, but only FFFF,FFFF ends the walk; the others are
  // skipped.
  if (element == 0xFFFF) {
    if (group == 0xFFFF) {
      w.end = true;
      Error_Fct(w.owner, Dump_Kind, " ------- End of Data ---------");
    }
    return true;
  }
  const bool small_group = group == 0x0001 || group == 0x0002 || group == 0xC000 || group == 0xC100;
  // An overlong value is reported, yet the walk goes on, because the caller's seek skips the
  // value.
  if ((small_group && length > kMaxSmall) || (group == 0xC200 && length > kMaxOffset)) {
    Error_Fct(w.owner, Error_Kind, MK_ERROR "(" MK_BLUE "%04x,%04x" MK_BLACK ") length too long", group, element);
    return true;
  }
  switch (group) {
    case 0x0001:
      if (element == 0x0100) return Apply_File_Type(w, element, length);
      return Dump_Item(w, group, element, length);
    case 0x0002:
      // These elements end the walk as a success, with the voxels left unread. Other elements of
      // the group are only logged.
      if (element == 0x1000 || element == 0x1100 || element == 0x1200) {
        Error_Fct(w.owner, Error_Kind, MK_ERROR "Compression not supported");
        Error_Fct(w.owner, Error_Kind, MK_ERROR "Please contact Brantholme for assistance");
        w.end = true;
        return true;
      }
      Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) compression type %04x", group, element, element);
      return true;
    case 0x0150:
      // Other elements of group 0150 fall through to the dump at the end.
      if (element != 0x0012) break;
      if (length < 8) return Dump_Item(w, group, element, length);
      if (!Read_Buffer(w, length)) return false;
      {
        // For example, 20 Hz gives a frame spacing of 0.05.
        const double frequency = Double_At(w.buffer.data());
        Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) Rep Freq = %f Hz", group, element, frequency);
        // A frequency of 0 gives no frame spacing (it would be infinite).
        if (frequency != 0) ima->g1.spacing.t = static_cast<float>(1 / frequency);
      }
      return true;
    case 0xC000: {
      const int axis = Axis_Of(element);
      // For example, element 0xC001 sets x. Other volumes, axis 0 or axes above 3, and values
      // under 2 bytes are only dumped.
      if (Volume_Of(element) != 0 || axis < 1 || axis > 3 || length < 2) return Dump_Item(w, group, element, length);
      if (!Read_Buffer(w, length)) return false;
      const uint16_t v = Swab_Get_UShort(0, w.buffer.data());
      Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) volume[0]: size %c = %d", group, element, "xyz"[axis - 1], v);
      (axis == 1 ? ima->x : axis == 2 ? ima->y : ima->z) = v;
      return true;
    }
    case 0xC100: {
      if (Volume_Of(element) != 0 || length < 8) return Dump_Item(w, group, element, length);
      if (!Read_Buffer(w, length)) return false;
      const double metres = Double_At(w.buffer.data());
      Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) volume[0]: voxel size = %f m", group, element, metres);
      // For example, 0.0005 m becomes 0.5 mm on all three axes. Later C200 and C300 items read x
      // and y from this spacing, and C300 may replace y and z, so C100 must come before them.
      const float mm = static_cast<float>(metres * 1000);
      ima->g1.spacing.x = ima->g1.spacing.y = ima->g1.spacing.z = mm;
      ima->g1.orient_h.x = 1;
      ima->g1.orient_h.y = ima->g1.orient_h.z = 0;
      ima->g1.orient_v.y = 1;
      ima->g1.orient_v.x = ima->g1.orient_v.z = 0;
      ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2;
      return true;
    }
    case 0xC200:
      // Only elements 1 to 5 are offsets; the others are dumped.
      if (element < 1 || element > 5) return Dump_Item(w, group, element, length);
      return Apply_Volume_Offset(w, element, length);
    case 0xC300:
      if (Volume_Of(element) != 0) return Dump_Item(w, group, element, length);
      return Apply_Axis_Samples(w, element, length);
    case 0xD000:
      // The voxel value itself is never read here; the seek to the next item passes over it.
      Apply_Voxels(w, value_pos, length);
      return true;
    case 0xD100:
      if (element == 1) {
        std::vector<uint8_t> value;
        if (!Read_Value(w, length, &value)) return false;
        // The compression name is cut to 20 bytes before it is shown.
        value.resize(value.size() < 20 ? value.size() : 20);
        Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) Compression: %s", group, element, Text_Of(value).c_str());
        ima->g2.compression = 1;
        return true;
      }
      Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) compressed voxel data: %d bytes", group, element, length);
      return true;
    case 0xD200:
      Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) compressed voxel data: %d bytes", group, element, length);
      ima->g2.compression = 2;
      return true;
    case 0xEF00:
      if (element >= 250 && element <= 264) {
        if (!Dump_Kind) return true;
        std::vector<uint8_t> value;
        if (!Read_Value(w, length, &value)) return false;
        std::string text = Text_Of(value);
        // The text ends at its first carriage return. With none, find gives npos and std::min
        // keeps the whole text.
        text.resize(std::min(text.size(), text.find('\r')));
        Error_Fct(w.owner, Dump_Kind, "(%04x,%04x) text? %s", group, element, text.c_str());
        return true;
      }
      break;
    default: {
      bool used = false;
      // Any group not handled above is tried as an identification text.
      if (!Apply_Text(w, group, element, length, &used)) return false;
      if (used) return true;
      break;
    }
  }
  // Every item not consumed above ends here, including the breaks of the cases.
  return Dump_Item(w, group, element, length);
}

}  // namespace

void KretzFile_Dump(uint16_t group, uint16_t element, int32_t length, const uint8_t* bytes) {
  if (!Dump_Kind) return;
  char head[32];
  snprintf(head, sizeof head, "(%04x,%04x) ", group, element);
  auto hex = [&](int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
      snprintf(b, sizeof b, "%02x ", bytes[i]);
      s += b;
    }
    return s;
  };
  // A double is printed as a number only when it is zero or its magnitude lies between 1e-6 and
  // 1e6; other values appear as raw hexadecimal.
  auto number = [](double v) { return v == 0 || (std::fabs(v) >= 1e-6 && std::fabs(v) <= 1e6); };
  if (length > 1 && length < kBuffer) {
    // A value counts as text only when its last byte is NUL and every byte before it is a letter,
    // a digit or '.'. An inner NUL makes it non-text, so "ABC\0" prints as str=ABC while "A B\0"
    // prints as an int.
    bool text = bytes[length - 1] == 0;
    for (int i = 0; i < length - 1 && text; ++i) {
      const unsigned char c = bytes[i];
      text = c == 0 ? false : (isalnum(c) || c == '.');
      if (c == 0) break;
    }
    if (text) {
      Error_Fct(Error_Window, Dump_Kind, "%sstr=%s", head, reinterpret_cast<const char*>(bytes));
      return;
    }
  }
  // Non-text values are shown by their length: one signed byte, a short, an int, one double or two
  // doubles.
  switch (length) {
    case 1:
      Error_Fct(Error_Window, Dump_Kind, "%s%d", head, static_cast<int8_t>(bytes[0]));
      return;
    case 2:
      Error_Fct(Error_Window, Dump_Kind, "%s%d", head, Swab_Get_Short(0, bytes));
      return;
    case 4:
      Error_Fct(Error_Window, Dump_Kind, "%s%d", head, Swab_Get_Int(0, bytes));
      return;
    case 8: {
      const double v = Double_At(bytes);
      if (number(v)) Error_Fct(Error_Window, Dump_Kind, "%s%f", head, v);
      else Error_Fct(Error_Window, Dump_Kind, "%s%s", head, hex(8).c_str());
      return;
    }
    case 16: {
      const double a = Double_At(bytes), b = Double_At(bytes + 8);
      if (number(a) && number(b)) Error_Fct(Error_Window, Dump_Kind, "%s%f %f", head, a, b);
      else Error_Fct(Error_Window, Dump_Kind, "%s%s", head, hex(16).c_str());
      return;
    }
    default:
      // Other lengths print only the length, or the first 16 bytes in hexadecimal when the value
      // fills the buffer.
      if (length < kBuffer) Error_Fct(Error_Window, Dump_Kind, "%slength=%d", head, length);
      else Error_Fct(Error_Window, Dump_Kind, "%s%s...", head, hex(16).c_str());
      return;
  }
}

bool KretzFile_Set_Region(HWND owner, Image_Header* ima, const char* source) {
  Image_US& us = ima->g4.us;
  // If realloc fails, the old array stays in us.region with its count unchanged. A null region
  // makes realloc allocate a new one.
  void* region = realloc(us.region, sizeof(US_Region));
  if (!region) {
    Report_Alloc_Failure(owner, __LINE__, source, ALLOC_REALLOC, "ima->g4.us.region", 1, sizeof(US_Region));
    return false;
  }
  us.region = static_cast<US_Region*>(region);
  us.nb_us_region = 1;
  US_Region& r = us.region[0];
  // The whole entry is zeroed, so fields not set below are 0.
  memset(&r, 0, sizeof r);
  const Image_Group_1& g1 = ima->g1;
  // x1 and y1 are the last indexes, and 0 for an empty axis.
  r.x1 = ima->x ? ima->x - 1u : 0u;
  r.y1 = ima->y ? ima->y - 1u : 0u;
  r.units_x = r.units_y = 3;
  // Spacing in millimetres divided by 10 gives centimetres: 0.5 mm gives 0.05.
  r.delta_x = g1.spacing.x / 10;
  r.delta_y = g1.spacing.y / 10;
  // The reference value is the origin plus half a voxel, in centimetres. For example, org.x 10 mm
  // with a 0.5 mm spacing gives 1.0 + 0.025 = 1.025.
  r.ref_value_x = g1.org.x / 10 + g1.spacing.x / 20;
  r.ref_value_y = g1.org.y / 10 + g1.spacing.y / 20;
  r.spatial_format = 1;
  r.data_type = 1;
  return true;
}

int KretzFile_Read_Header_2(HWND owner, Image_Header* ima, Reader_Input& in, int64_t base) {
  Error_Fct(owner, KIND_TRACE4, "in KretzFile_Read_Header_2()");
  char magic[KRETZ_MAGIC_SIZE];
  // The magic is read at the input's current position, which must be `base`.
  if (!in.Read(magic, KRETZ_MAGIC_SIZE, __LINE__)) return 0;
  if (memcmp(magic, KRETZ_MAGIC, KRETZ_MAGIC_SIZE) != 0) {
    Error_Fct(owner, Error_Kind, MK_ERROR "Expecting \"Kretz File\" data!");
    return 0;
  }
  Error_Fct(owner, Dump_Kind, " ------- Kretz File 1.0 ---------");
  Walk w{owner, ima, in};
  // pos follows the absolute position of each item's head, starting just past the magic.
  int64_t pos = base + KRETZ_MAGIC_SIZE;
  // Without an end marker the loop stops only when a head read, a seek or a handler fails, so the
  // result is 0.
  while (!w.end) {
    uint8_t head[8];
    if (!in.Read(head, 8, __LINE__)) return 0;
    const uint16_t group = Swab_Get_UShort(0, head);
    const uint16_t element = Swab_Get_UShort(0, head + 2);
    const int32_t length = Swab_Get_Int(0, head + 4);
    Error_Fct(owner, KIND_TRACE4, "[%04llx]--> group:%04x elem:%04x length:%d", static_cast<long long>(pos), group,
              element, length);
    // A negative length would walk backwards, one past the input beyond it:
    // both are the short read they amount to.
    if (length < 0 || length > in.Remaining()) {
      in.Read(nullptr, length, __LINE__);
      return 0;
    }
    const int64_t value_pos = pos + 8;
    const int64_t next = value_pos + length;
    if (!Apply_Item(w, group, element, length, value_pos)) return 0;
    // Seeking to the computed next item, rather than trusting the handler's reads, lets a handler
    // read all, part or none of a value.
    if (!in.Seek(next, __LINE__)) return 0;
    pos = next;
  }
  ima->g1.nb_series = 1;
  // Only the first D000 item set the offset and width.
  if (w.datasets > 1) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "This file contain " MK_BLUE "%d" MK_BLACK " datasets", w.datasets);
    Error_Fct(owner, Warning_Kind, MK_WARNING "We only used the first one.");
  }
  return 1;
}

int KretzFile_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in KretzFile_Read_Header()");
  // These defaults stand until the walk's C000, D000 and C300 items replace them, so a file
  // without them keeps one slice of 8-bit samples at offset 0.
  ima->z = ima->t = 1;
  ima->g2.pix_plane = 1;
  ima->modality = MODALITY_US;
  ima->g2.pix_sign = 0;
  ima->g2.pix_swap = 0;
  ima->g2.pix_store = ima->g2.pix_size = 8;
  ima->ima_offset = 0;

  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  // Base 0, because the input is read from the start of the file.
  const int ok = KretzFile_Read_Header_2(owner, ima, in, 0);
  // The input is closed whether or not the walk succeeded.
  in.Close();
  if (!ok) return 0;
  // The region is built after the walk, so it uses the final spacing and origin.
  return KretzFile_Set_Region(owner, ima, kSource) ? 1 : 0;
}
