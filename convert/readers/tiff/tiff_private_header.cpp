// What the TIFF header reader takes from the private ultrasound records of
// its handle: the DEFF and DSR frame counts, frame vectors, field storage
// and series numbers, and the Siemens companions.
#include <tiffio.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "convert/core/format_codes.h"
#include "convert/readers/tiff/tiff_private.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "local_TIFF";

// The DEFF series number: 1 + the name read as a number in base 26 (A..Z in
// either case 0..25, '[' 26, any other character 0), modulo 2^32.
uint32_t Deff_Series(const char* name) {
  uint32_t v = 0;
  for (const char* c = name; *c; ++c) {
    const int u = toupper(static_cast<unsigned char>(*c));
    const uint32_t digit = u >= 'A' && u <= 'Z' ? static_cast<uint32_t>(u - 'A') : u == '[' ? 26u : 0u;
    v = v * 26 + digit;
  }
  return v + 1;
}

// The DSR series number: the last two characters of the name (tens digit,
// then a digit or a letter A..Z as 10..35) and the last character of the
// folder's name as hundreds.
uint32_t Dsr_Series(const char* name, const char* path) {
  uint32_t v = 0;
  const size_t n = strlen(name);
  if (n >= 2 && isdigit(static_cast<unsigned char>(name[n - 2]))) {
    v += 10u * static_cast<uint32_t>(name[n - 2] - '0');
    const unsigned char last = static_cast<unsigned char>(name[n - 1]);
    if (isdigit(last)) v += last - '0';
    else if (last >= 'A' && last <= 'Z') v += last - 'A' + 10u;
  }
  const size_t p = path ? strlen(path) : 0;
  if (p >= 2 && isdigit(static_cast<unsigned char>(path[p - 2]))) v += 100u * static_cast<uint32_t>(path[p - 2] - '0');
  return v;
}

// The storage code of a frame's fields: 2 both, 4 only the second, 5 only
// the first, 0 neither.
uint8_t Field_Code(const DSR_Frame_Info& f) {
  const bool first = f.first_field_offset != kDsrNoField;
  const bool second = f.second_field_offset != kDsrNoField;
  return first && second ? 2 : second ? 4 : first ? 5 : 0;
}

// One vector a frame, each a copy of `base` whose fourth component is the
// frame's start (or duration) in seconds; an existing vector array stays.
bool Frame_Vector(HWND owner, Vect** slot, const Vect& base, const DSR_Header* dsr, bool start, const char* var) {
  if (*slot) return true;
  const size_t n = static_cast<size_t>(dsr->nb_frame);
  auto* v = static_cast<Vect*>(calloc(n, sizeof(Vect)));
  if (!v) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, var, static_cast<int64_t>(n), sizeof(Vect));
    return false;
  }
  for (size_t k = 0; k < n; ++k) {
    v[k] = base;
    v[k].t = (start ? dsr->frame_info[k].start : dsr->frame_info[k].duration) / 1000.0f;
  }
  *slot = v;
  return true;
}

}  // namespace

int TIFF_Private_Header(HWND owner, Image_Header* ima) {
  TIFF* tif = static_cast<TIFF*>(ima->g2.storage);
  const bool named = ima->name && ima->name[0];
  if (const DEFF_Header* deff = TIFF_DEFF(tif)) {
    if (named && ima->g1.series_num == 0) ima->g1.series_num = Deff_Series(ima->name);
    uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint32_t planes = planar == PLANARCONFIG_CONTIG || samples == 0 ? 1 : samples;
    const uint32_t per_frame = (deff->interlaced ? 4u : 2u) * planes;
    ima->t = static_cast<uint16_t>(deff->nb_strip_value / per_frame);
    if (deff->interlaced) ima->g2.compression = 2;
  }
  if (const DSR_Header* dsr = TIFF_DSR(tif)) {
    if (named && ima->g1.series_num == 0) ima->g1.series_num = Dsr_Series(ima->name, ima->path);
    ima->t = static_cast<uint16_t>(dsr->nb_frame > 0 ? dsr->nb_frame : 0);
    if (dsr->frame_info && dsr->nb_frame > 0) {
      if (!Frame_Vector(owner, &ima->g1.org_vect, ima->g1.org, dsr, true, "ima->g1.org_vect") ||
          !Frame_Vector(owner, &ima->g1.dim_vect, ima->g1.size, dsr, false, "ima->g1.dim_vect"))
        return 0;
      if (const uint8_t code = Field_Code(dsr->frame_info[0])) ima->g2.compression = code;
    }
  }
  if (ima->format == FORMAT_SIEMENS_US && !TIFF_Siemens_Read_Companions(owner, ima)) return 0;
  return 1;
}

void TIFF_Private_Fields(Image_Header* ima) {
  if (ima->g2.compression > 1) {
    ima->y = static_cast<uint16_t>(ima->y * 2);
    if (ima->g1.spacing.y != UNDEFINED_VALUE) ima->g1.spacing.y /= 2;
  }
  const DSR_Header* dsr = TIFF_DSR(static_cast<TIFF*>(ima->g2.storage));
  if (dsr && dsr->image_map_type != 3) {
    ima->g2.pix_plane = 4;
    ima->g2.pix_store = 8;
  }
}
