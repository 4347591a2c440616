// One JPEG-2000 frame of DICOM pixel data, decoded by OpenJPEG (libopenjp2)
// from a memory stream: a JP2 file or a raw code stream, chosen by its
// signature. A stream that OpenJPEG cannot decode to its end (a cut or
// damaged code stream) gives no frame: no partial picture is shown as a
// whole one.
#include <openjpeg.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/codecs/jpeg2000_codec.h"
#include "convert/codecs/jpeg_markers.h"
#include "convert/codecs/nema_decoders.h"
#include "convert/core/image_size.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "NEMA_Compression_JPG";

void Library_Failed(HWND owner, const char* function) {
  Error_Fct(owner, Warning_Kind,
            MK_WARNING "JasPer Library: failed in \x22" MK_BLUE "%s()" MK_BLACK "\x22", function);
}

// A decoded image of another shape than the record's.
void Shape_Refused(HWND owner, const JPEG2000_Shape& found, const JPEG2000_Shape& record) {
  Error_Fct(owner, Error_Kind,
            MK_ERROR "JPEG-2000 image of " MK_BLUE "%u" MK_BLACK " components of " MK_BLUE "%ux%u" MK_BLACK
                     " is not the record's " MK_BLUE "%u" MK_BLACK " of " MK_BLUE "%ux%u",
            found.components, found.width, found.height, record.components, record.width, record.height);
}

bool Is_JP2(const uint8_t* data, int32_t length) {
  return length >= 8 && data[0] == 0 && memcmp(data + 4, "jP  ", 4) == 0;
}

bool Is_Code_Stream(const uint8_t* data, int32_t length) {
  return length >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
}

// What a grey sample becomes: unsigned samples read as signed ones take
// their sign from bit `half` (subtracting `full`); all are held to lo..hi.
struct Sample_Range {
  int64_t half, full, lo, hi;
};

// One row of samples stored as T (low bytes first); four at a time where
// no sign is taken (the bounds then lie within the samples' 32 bits).
template <typename T, bool ToSigned>
void Store_Row(const int32_t* row, uint32_t w, const Sample_Range& r, uint8_t* line) {
  uint32_t x = 0;
  if (!ToSigned && r.lo >= INT32_MIN && r.hi <= INT32_MAX) {
    typedef int32_t Lanes __attribute__((vector_size(16)));
    typedef T Stored __attribute__((vector_size(4 * sizeof(T))));
    const Lanes zero = {};
    const Lanes lo = zero + static_cast<int32_t>(r.lo), hi = zero + static_cast<int32_t>(r.hi);
    for (; x + 4 <= w; x += 4) {
      Lanes v;
      memcpy(&v, row + x, sizeof v);
      v = v < lo ? lo : v;
      v = v > hi ? hi : v;
      const Stored s = __builtin_convertvector(v, Stored);
      memcpy(line + sizeof(T) * x, &s, sizeof s);
    }
  }
  for (; x < w; ++x) {
    int64_t v = row[x];
    if (ToSigned && (v & r.half)) v -= r.full;
    const T s = static_cast<T>(std::clamp(v, r.lo, r.hi));
    memcpy(line + sizeof(T) * x, &s, sizeof(T));
  }
}

}  // namespace

int64_t NEMA_JasPer_Pixel_Bytes(const Image_Header* ima) {
  if (ima->g2.pix_plane <= 1) return 2;
  return ima->g2.pix_size > 8 ? 6 : 4;
}

uint8_t* NEMA_Decompress_JasPer(HWND owner, Image_Header* ima, uint8_t* data, int32_t length) {
  Error_Fct(owner, KIND_TRACE3, "in NEMA_Decompress_JasPer()");
  if (!data || length <= 0) return nullptr;
  if (!NEMA_Decoded_Ybr_Is_Rgb(owner, ima)) return nullptr;
  int32_t p = 0;
  if (Is_JP2(data, length)) {
    p = JPG2K_Box(data, length, ima);
    Error_Fct(owner, Warning_Kind, MK_WARNING "Unexpected JP2 header in image!  Skipping " MK_BLUE "%d" MK_BLACK " bytes",
              p);
    if (p < 0 || p >= length) return nullptr;
  }
  if ((JPEG_Analyse_Header(data + p, length - p, ima) & 0xFF) == 0) return nullptr;
  // The record now has the stream's own size: the stream's bytes must be able
  // to hold it before the library allocates it.
  Image_Claim claim = Image_Record_Claim(ima);
  claim.images = 1;
  if (!Image_Claim_Allowed(owner, claim, length - p, Image_Data::CODED)) return nullptr;

  // The decoder by the stream's signature; the whole buffer, JP2 boxes included.
  OPJ_CODEC_FORMAT format = OPJ_CODEC_UNKNOWN;
  if (Is_JP2(data, length)) {
    format = OPJ_CODEC_JP2;
  } else if (Is_Code_Stream(data, length)) {
    format = OPJ_CODEC_J2K;
  } else {
    Library_Failed(owner, "jas_image_getfmt");
    Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t\tUnknown image format");
    return nullptr;
  }
  const JPEG2000_Shape record{ima->x, ima->y, ima->g2.pix_plane ? ima->g2.pix_plane : 1u};
  JPEG2000_Shape found;
  opj_image_t* image = JPEG2000_Decode(data, length, format, record, &found);
  if (!image && found.components && !(found == record)) {
    // A stream wider than a record can be (the record keeps 16 bits).
    Shape_Refused(owner, found, record);
    return nullptr;
  }
  if (!image) {
    Library_Failed(owner, "jas_image_decode");
    Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t\tCannot load image");
    return nullptr;
  }

  const uint32_t n = image->numcomps;
  if (n >= 3 && ima->g2.pix_plane <= 1) {
    // The palette of a JP2 frame made colour of a grey record's stream: the
    // frame the callers take holds grey samples only.
    Shape_Refused(owner, JPEG2000_Grid(image), record);
    opj_image_destroy(image);
    return nullptr;
  }
  // Of grey and alpha the grey is kept.
  if (n == 2) ima->g2.pix_plane = 1;
  const JPEG2000_Shape grid = JPEG2000_Grid(image);
  const uint32_t w = grid.width, h = grid.height;
  const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
  // Colour whose chroma is subsampled is YCbCr whatever the colour space says.
  const bool chroma = JPEG2000_Chroma_Subsampled(image);
  Error_Fct(owner, KIND_TRACE1, "JasPer: %s cmpts:%d x:%d y:%d bitd:%d image_size:%ld color_space:%04x\n",
            format == OPJ_CODEC_JP2 ? "jp2" : "jpc", static_cast<int>(n), static_cast<int>(w), static_cast<int>(h),
            static_cast<int>(image->comps[0].prec),
            static_cast<long>(static_cast<int64_t>(w) * h * n * ((image->comps[0].prec + 7) / 8)), ycc ? 5 : (n >= 3 ? 4 : 3));

  // The callers take the frame at the record's size, which the stream's
  // header set (the grid of its least subsampled component): a frame that
  // decodes to fewer pixels leaves the rest of the frame zero.
  const int64_t pixels = static_cast<int64_t>(w) * h;
  const int64_t bytes = std::max<int64_t>(pixels, static_cast<int64_t>(ima->x) * ima->y) * NEMA_JasPer_Pixel_Bytes(ima);
  auto* out = static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes > 0 ? bytes : 1), 1));
  if (!out) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "data", bytes, 1);
    opj_image_destroy(image);
    return nullptr;
  }
  // Row by row: the samples of a row taken at once, then stored.
  std::vector<int32_t> rows(static_cast<size_t>(w) * std::min<uint32_t>(n, 4));
  if (n <= 2) {
    const uint32_t prec = std::clamp<uint32_t>(image->comps[0].prec, 1, 31);
    const bool wide = ima->g2.pix_size > 8;
    // Unsigned samples read as signed ones take their sign from the top bit
    // of their precision; every sample is then held to the record's range.
    const bool to_signed = ima->g2.pix_sign && !image->comps[0].sgnd;
    const int64_t half = int64_t(1) << (prec - 1), full = int64_t(1) << prec;
    int64_t lo = 0, hi = 0;
    if (ima->g2.pix_sign) {
      const int hb = std::clamp<int>(ima->g2.pix_high_bit, 0, 30);
      lo = -(int64_t(1) << hb);
      hi = (int64_t(1) << hb) - 1;
    } else {
      hi = (int64_t(1) << std::clamp<int>(ima->g2.pix_size, 1, 31)) - 1;
    }
    int32_t* row = rows.data();
    const Sample_Range range{half, full, lo, hi};
    for (uint32_t y = 0; y < h; ++y) {
      JPEG2000_Row(image, 0, y, w, row);
      uint8_t* line = out + static_cast<int64_t>(y) * w * (wide ? 2 : 1);
      if (wide && to_signed) Store_Row<uint16_t, true>(row, w, range, line);
      else if (wide) Store_Row<uint16_t, false>(row, w, range, line);
      else if (to_signed) Store_Row<uint8_t, true>(row, w, range, line);
      else Store_Row<uint8_t, false>(row, w, range, line);
    }
  } else if (ima->g2.pix_size > 8) {
    // Colour of more than 8 bits: two bytes a sample, low byte first.
    const uint32_t kept = std::min<uint32_t>(n, 3);
    const int prec = std::clamp<int>(static_cast<int>(image->comps[0].prec), 1, 16);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t c = 0; c < kept; ++c) JPEG2000_Row(image, static_cast<int>(c), y, w, rows.data() + c * w);
      uint8_t* px = out + static_cast<int64_t>(y) * w * kept * 2;
      for (uint32_t x = 0; x < w; ++x, px += kept * 2) {
        int32_t v[3] = {0, 0, 0};
        for (uint32_t c = 0; c < kept; ++c) v[c] = rows[c * w + x];
        if ((ycc || chroma) && kept == 3) JPEG2000_Ycc_To_Rgb(v, prec);
        for (uint32_t c = 0; c < kept; ++c) {
          const auto s = static_cast<uint16_t>(v[c]);
          memcpy(px + 2 * c, &s, 2);
        }
      }
    }
  } else {
    const uint32_t kept = std::min<uint32_t>(n, 4);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t c = 0; c < kept; ++c) JPEG2000_Row(image, static_cast<int>(c), y, w, rows.data() + c * w);
      uint8_t* px = out + static_cast<int64_t>(y) * w * kept;
      for (uint32_t x = 0; x < w; ++x, px += kept) {
        for (uint32_t c = 0; c < kept; ++c) px[c] = static_cast<uint8_t>(rows[c * w + x]);
        if ((ycc || chroma) && kept >= 3) {
          int32_t v[3] = {rows[x], rows[w + x], rows[2 * w + x]};
          JPEG2000_Ycc_To_Rgb(v, 8);
          for (uint32_t c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(v[c]);
        }
      }
    }
  }
  opj_image_destroy(image);
  // Components come side by side, whatever the header said.
  ima->g2.pix_config = 0;
  return out;
}
