// Sirona dental cone-beam volumes: one gzip-compressed file of 16-bit
// pixels per slice, named <prefix>_vol_<volume>_<image>, beside a
// gzip-compressed volume description (<prefix>_vol_<volume>) in an XML-like
// text and an optional projection description (<prefix>_proj_<volume>) in
// XML. Each slice file is one image record.
#include "convert/readers/open/sirona.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/gzip_inflate.h"
#include "convert/codecs/vendor_pixels.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/open/dental_ct.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/date_time.h"
#include "util/markup.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text_markup.h"

namespace {

// Source tag passed to every Reader_Input and allocation report of this reader, so messages name
// it.
constexpr const char* kSource = "local_Sirona";
constexpr size_t kValueBytes = 1024;

// The file name's parts: <prefix>_vol_<volume>_<image>.
struct Slice_Name {
  std::string prefix, volume, image;
};

// Splits at the first "_vol_"; the volume part ends at the next underscore and the image part
// keeps any later ones. For example, "ab_vol_2_15" gives prefix "ab", volume "2" and image "15",
// and "ab_vol_2_7_b" gives image "7_b". A name without "_vol_", or without an underscore after it,
// fails.
bool Split_Name(const char* name, Slice_Name* parts) {
  if (!name) return false;
  const std::string n = name;
  const size_t vol = n.find("_vol_");
  if (vol == std::string::npos) return false;
  // 5 is the length of "_vol_", so `start` is the first character of the volume number.
  const size_t start = vol + 5;
  const size_t sep = n.find('_', start);
  if (sep == std::string::npos) return false;
  parts->prefix = n.substr(0, vol);
  parts->volume = n.substr(start, sep - start);
  parts->image = n.substr(sep + 1);
  return true;
}

// A companion read whole, with a NUL behind it; false after a reported
// failure.
bool Read_Companion(HWND owner, const std::string& path, std::vector<uint8_t>* bytes) {
  Reader_Input in(owner, kSource);
  if (!in.Open_File(path.c_str(), __LINE__) || !in.Read_All(bytes, __LINE__)) return false;
  bytes->push_back(0);
  return true;
}

// An element's inner text; false when the element is absent or empty.
bool Element(const char* text, const char* name, std::string* value) {
  const char* v = Markup_Get_Text(text, name);
  *value = v ? v : "";
  Error_Fct(Error_Window, Dump_Kind, "Sirona: %s = %s", name, value->c_str());
  return !value->empty();
}

// strtod takes the leading number, so text that starts with no number yields 0.
float Real(const std::string& v) { return static_cast<float>(strtod(v.c_str(), nullptr)); }

// The text with "&gt;" and "&lt;" turned into '>' and '<'.
std::string Unescape(const char* text) {
  std::string out;
  // Other entities stay as they are; for example "a&lt;b&gt;" becomes "a<b>".
  for (const char* c = text; *c;) {
    if (strncmp(c, "&gt;", 4) == 0) {
      out += '>';
      c += 4;
    } else if (strncmp(c, "&lt;", 4) == 0) {
      out += '<';
      c += 4;
    } else {
      out += *c++;
    }
  }
  return out;
}

}  // namespace

const char* Sirona_XML_Value(const char* text, const char* key) {
  static char value[kValueBytes];
  // strstr matches the key anywhere in the text, also at the end of a longer word. For example,
  // `kv="9000" ma="700"` with key "kv=" yields "9000".
  const char* at = text && key ? strstr(text, key) : nullptr;
  if (!at) return nullptr;
  const char* quote = strchr(at, '"');
  // A quote that ends the text gives no value, while `""` gives an empty string because its second
  // quote stops the copy at once.
  if (!quote || !quote[1]) return nullptr;
  const char* start = quote + 1;
  const char* end = strchr(start, '"');
  // Without a closing quote the value runs to the end of the text.
  size_t n = end ? static_cast<size_t>(end - start) : strlen(start);
  if (n > kValueBytes - 1) n = kValueBytes - 1;
  memcpy(value, start, n);
  value[n] = '\0';
  return value;
}

void Sirona_Read_Proj(HWND owner, const char* text, Image_Header* ima) {
  Error_Fct(owner, Dump_Kind, "----- ----- Sirona \"proj\" Header ----- -----");
  std::string v;
  // The X voxel size sets Y as well; the volume description read later may overwrite all three
  // sizes.
  if (Element(text, "VoxelSizeZ", &v)) ima->g1.size.z = Real(v);
  if (Element(text, "VoxelSizeX", &v)) ima->g1.size.x = ima->g1.size.y = Real(v);
  // When ScanID is missing, `v` is empty, and the replace clears study_ID instead of keeping it.
  Element(text, "ScanID", &v);
  // An allocation failure stops here and skips the time stamp.
  if (!Record_Text_Replace(owner, &ima->g1.study_ID, v.c_str(), "ima->g1.study_ID", __LINE__, kSource)) return;
  if (Element(text, "TimeStamp", &v)) {
    Vald_Date_Set_Str(&ima->g1.study_date, v.c_str(), "yyyymmdd");
    // The date pattern reads the opening characters, and any text past the eighth character is
    // read with the time pattern.
    if (v.size() > 8) Vald_Time_Set_Str(&ima->g1.study_time, v.c_str() + 8, "hhmmss");
  }
}

void Sirona_Read_Vol(HWND owner, const char* text, Image_Header* ima) {
  Error_Fct(owner, Dump_Kind, "----- ----- Sirona \"vol\" Header ----- -----");
  // Entities are decoded first so that escaped markup becomes tags that Markup_Find_Tag and the
  // element lookups below can find.
  const std::string xml = Unescape(text);
  const char* tag = Markup_Find_Tag(xml.c_str(), "IMAGE");
  const std::string image = tag ? tag : "";
  enum { TAKE_DATE, TAKE_TIME, KV, MA, XRAY_DURATION };
  // The order of the keys must match the enum, because `k` indexes both.
  static const char* const kKeys[] = {"takedate=", "taketime=", "kv=", "ma=", "xrayduration="};
  // Each key is looked up in the text that Markup_Find_Tag returned for IMAGE; without that tag
  // every key is logged as "---" and skipped.
  for (int k = TAKE_DATE; k <= XRAY_DURATION; ++k) {
    const char* v = tag ? Sirona_XML_Value(image.c_str(), kKeys[k]) : nullptr;
    Error_Fct(owner, Dump_Kind, "Sirona: %s = %s", kKeys[k], v ? v : "---");
    if (!v) continue;
    switch (k) {
      case TAKE_DATE: Vald_Date_Set_Str(&ima->g1.series_date, v, "yyyy-mm-dd"); break;
      case TAKE_TIME: Vald_Time_Set_Str(&ima->g1.series_time, v, "hh:mm:ss"); break;
      // Hundredths, in integer arithmetic.
      case KV: ima->g4.kvp = static_cast<float>(atoi(v) / 100); break;
      // The same integer division applies here: for example, "1250" becomes 12, and the fraction
      // is dropped.
      case MA: ima->g4.tube_current = static_cast<float>(atoi(v) / 100); break;
      // The duration is in thousandths and is divided in floating point, so "14500" becomes 14.5.
      default: ima->g4.scan_time = static_cast<float>(atoi(v) / 1000.0); break;
    }
  }

  // Elements that the description does not hold leave their fields.
  const char* x = xml.c_str();
  std::string v;
  // A name that cannot be stored ends the reading, and the sizes and origin below stay unset.
  if (Element(x, "Name", &v) && !Make_Vald_Name_From_Str(&ima->g3.patient_name, v.c_str(), 0)) return;
  // Out-of-range values are truncated to 16 bits, and non-numeric text gives 0.
  if (Element(x, "VolSizeX", &v)) ima->x = static_cast<uint16_t>(atoi(v.c_str()));
  if (Element(x, "VolSizeY", &v)) ima->y = static_cast<uint16_t>(atoi(v.c_str()));
  // The slice count read here is also used below to centre the volume.
  if (Element(x, "VolSizeZ", &v)) ima->g1.nb_images_acq = static_cast<uint16_t>(atoi(v.c_str()));
  if (Element(x, "VoxelSizeX", &v)) ima->g1.size.x = Real(v);
  if (Element(x, "VoxelSizeY", &v)) ima->g1.size.y = Real(v);
  if (Element(x, "VoxelSizeZ", &v)) ima->g1.size.z = Real(v);
  if (Element(x, "CenterX", &v)) ima->g1.org.x = Real(v);
  if (Element(x, "CenterY", &v)) ima->g1.org.y = Real(v);
  // The slice's place in the volume, from a centre of 0 when none is given.
  const float center = Element(x, "CenterZ", &v) ? Real(v) : 0.0f;
  const float step = ima->g1.size.z;
  // The volume is centred on CenterZ, and the slice is placed by its 1-based number from the file
  // name. For example, CenterZ 10, 100 slices, step 0.5 and image_num 1 give 10 - 50*0.5 + 0.5 =
  // -14.5. For an odd count such as 101, the integer halving gives 50.
  ima->g1.org.z = center - static_cast<float>(ima->g1.nb_images_acq / 2) * step +
                  static_cast<float>(ima->g1.image_num) * step;
}

int Sirona_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Sirona_Read_Header()");
  // Defaults are set before any file is read, so a missing companion still leaves a usable record.
  if (!Dental_CT_Defaults(owner, ima, "Sirona", 1, 1, kSource)) return 0;
  ima->flags |= SLICE_ORG_CENTER_HORIZ | SLICE_ORG_CENTER_VERT;
  ima->g2.pix_offset = -1024.0f;
  ima->g2.window_width = 4096;
  ima->g2.window_center = 2048;
  ima->g1.orient_h = {1, 0, 0, 0};

  Slice_Name parts;
  // Without the name pattern the companions cannot be located, so the header fails.
  if (!Split_Name(ima->name, &parts)) return 0;
  // The numbers in the name count from 0 and become 1-based; for example, "_vol_0_0" gives series
  // 1 and image 1.
  if (!parts.volume.empty()) ima->g1.series_num = static_cast<uint32_t>(atoi(parts.volume.c_str()) + 1);
  if (!parts.image.empty()) ima->g1.image_num = static_cast<uint32_t>(atoi(parts.image.c_str()) + 1);

  // An empty path means no such companion, which is not an error.
  const std::string proj = Reader_Companion(ima, parts.prefix + "_proj_" + parts.volume);
  if (!proj.empty()) {
    std::vector<uint8_t> bytes;
    if (!Read_Companion(owner, proj, &bytes)) return 0;
    const char* text = reinterpret_cast<const char*>(bytes.data());
    // The projection description is used only when it starts with a UTF-8 byte-order mark followed
    // by "<?xm" and contains "<Panorama"; otherwise it is ignored. The size test counts the
    // appended NUL, so text + 3 is always inside the buffer.
    if (bytes.size() > 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 && strncmp(text + 3, "<?xm", 4) == 0 &&
        strstr(text + 3, "<Panorama"))
      Sirona_Read_Proj(owner, text + 3, ima);
  }

  // The volume description is read after the projection one, so its voxel sizes win where both
  // give them.
  const std::string vol = Reader_Companion(ima, parts.prefix + "_vol_" + parts.volume);
  if (vol.empty()) return ima->z;
  std::vector<uint8_t> packed;
  if (!Read_Companion(owner, vol, &packed)) return 0;
  int32_t n = 0;
  // The size minus one leaves out the NUL that Read_Companion appended.
  uint8_t* inflated = GZIP_Decompress(packed.data(), static_cast<int32_t>(packed.size() - 1), &n);
  // A volume description that does not inflate is skipped, and the header still succeeds.
  if (!inflated) return ima->z;
  // The block grows by one byte so that the inflated text can end with a NUL. If realloc fails,
  // the old block is still valid, which is why it is freed below.
  auto* text = static_cast<char*>(realloc(inflated, static_cast<size_t>(n) + 1));
  if (!text) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_REALLOC, "data", static_cast<int64_t>(n) + 1, 1);
    free(inflated);
    return 0;
  }
  text[n] = '\0';
  Sirona_Read_Vol(owner, text, ima);
  free(text);
  return ima->z;
}

int Sirona_Read_Image(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Sirona_Read_Image()");
  std::vector<uint8_t> packed;
  {
    // The braces close the input before the slice is inflated.
    Reader_Input in(owner, kSource);
    if (!in.Open(ima, __LINE__) || !in.Read_All(&packed, __LINE__)) return 0;
  }
  int32_t n = 0;
  uint8_t* data = GZIP_Decompress(packed.data(), static_cast<int32_t>(packed.size()), &n);
  if (!data) {
    // A zero image would pass for the slice.
    Error_Fct(owner, Error_Kind, MK_ERROR "Sirona slice does not inflate (%s)", ima->file_data);
    return 0;
  }
  // Without a size from the header, a square slice of 2-byte pixels is assumed. For example, n =
  // 524288 bytes gives 262144 pixels and a side of 512.
  if (ima->x == 0 || ima->y == 0) {
    const uint16_t side = static_cast<uint16_t>(std::sqrt(static_cast<double>(n / 2)));
    ima->x = ima->y = side;
  }
  // The expected size is computed in 64 bits, so the product of two 16-bit sides cannot overflow.
  return Vendor_Take_Pixels_Of_Size(owner, ima, data, n, static_cast<int64_t>(ima->x) * ima->y * 2, kSource);
}
