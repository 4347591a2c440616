// One JPEG-2000 frame of DICOM pixel data, decoded by OpenJPEG (libopenjp2)
// from a memory stream: a JP2 file or a raw code stream, chosen by its
// signature. A stream that OpenJPEG cannot decode to its end (a cut or
// damaged code stream) gives no frame: no partial picture is shown as a
// whole one.
#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/codecs/jpeg_markers.h"
#include "convert/codecs/nema_decoders.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "NEMA_Compression_JPG";

struct Memory_Stream {
  const uint8_t* data;
  OPJ_SIZE_T size;
  OPJ_SIZE_T pos;
};

OPJ_SIZE_T Stream_Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory_Stream*>(user);
  if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T take = std::min(n, m->size - m->pos);
  memcpy(buffer, m->data + m->pos, take);
  m->pos += take;
  return take;
}

OPJ_OFF_T Stream_Skip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<Memory_Stream*>(user);
  if (n < 0) {
    const OPJ_SIZE_T back = std::min<OPJ_SIZE_T>(static_cast<OPJ_SIZE_T>(-n), m->pos);
    m->pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const OPJ_SIZE_T ahead = std::min<OPJ_SIZE_T>(static_cast<OPJ_SIZE_T>(n), m->size - m->pos);
  m->pos += ahead;
  return static_cast<OPJ_OFF_T>(ahead);
}

OPJ_BOOL Stream_Seek(OPJ_OFF_T to, void* user) {
  auto* m = static_cast<Memory_Stream*>(user);
  if (to < 0 || static_cast<OPJ_SIZE_T>(to) > m->size) return OPJ_FALSE;
  m->pos = static_cast<OPJ_SIZE_T>(to);
  return OPJ_TRUE;
}

// The library's messages go to the trace.
void Trace_Message(const char* text, void*) { Error_Fct(Error_Window, KIND_TRACE1, "OpenJPEG: %s", text); }

void Library_Failed(HWND owner, const char* function) {
  Error_Fct(owner, Warning_Kind,
            MK_WARNING "JasPer Library: failed in \x22" MK_BLUE "%s()" MK_BLACK "\x22", function);
}

bool Is_JP2(const uint8_t* data, int32_t length) {
  return length >= 8 && data[0] == 0 && memcmp(data + 4, "jP  ", 4) == 0;
}

bool Is_Code_Stream(const uint8_t* data, int32_t length) {
  return length >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
}

// Sample of component c at the output pixel (x, y) of component 0's grid.
int32_t Sample_At(const opj_image_t* image, int c, uint32_t x, uint32_t y) {
  const opj_image_comp_t& base = image->comps[0];
  const opj_image_comp_t& comp = image->comps[c];
  if (!comp.data || comp.w == 0 || comp.h == 0) return 0;
  const uint64_t cx = std::min<uint64_t>(static_cast<uint64_t>(x) * base.dx / std::max<uint32_t>(comp.dx, 1), comp.w - 1);
  const uint64_t cy = std::min<uint64_t>(static_cast<uint64_t>(y) * base.dy / std::max<uint32_t>(comp.dy, 1), comp.h - 1);
  return comp.data[cy * comp.w + cx];
}

uint8_t Clamp_Byte(double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); }

}  // namespace

uint8_t* NEMA_Decompress_JasPer(HWND owner, Image_Header* ima, uint8_t* data, int32_t length) {
  Error_Fct(owner, KIND_TRACE3, "in NEMA_Decompress_JasPer()");
  if (!data || length <= 0) return nullptr;
  if (const char* p = ima->g2.pix_photometric;
      p && (strcmp(p, "YBR_FULL") == 0 || strcmp(p, "YBR_FULL_422") == 0 || strcmp(p, "YBR_PART_422") == 0)) {
    char* rgb = strdup("RGB");
    if (!rgb) {
      Report_Strdup_Failure(owner, __LINE__, kSource, "ima->g2.pix_photometric");
      return nullptr;
    }
    free(ima->g2.pix_photometric);
    ima->g2.pix_photometric = rgb;
  }
  int32_t p = 0;
  if (Is_JP2(data, length)) {
    p = JPG2K_Box(data, length, ima);
    Error_Fct(owner, Warning_Kind, MK_WARNING "Unexpected JP2 header in image!  Skipping " MK_BLUE "%d" MK_BLACK " bytes",
              p);
    if (p < 0 || p >= length) return nullptr;
  }
  if ((JPEG_Analyse_Header(data + p, length - p, ima) & 0xFF) == 0) return nullptr;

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
  Memory_Stream memory{data, static_cast<OPJ_SIZE_T>(length), 0};
  opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  if (!stream) {
    Library_Failed(owner, "jas_stream_memopen");
    return nullptr;
  }
  opj_stream_set_user_data(stream, &memory, nullptr);
  opj_stream_set_user_data_length(stream, memory.size);
  opj_stream_set_read_function(stream, Stream_Read);
  opj_stream_set_skip_function(stream, Stream_Skip);
  opj_stream_set_seek_function(stream, Stream_Seek);

  opj_codec_t* codec = opj_create_decompress(format);
  opj_image_t* image = nullptr;
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  bool decoded = false;
  if (codec) {
    opj_set_info_handler(codec, Trace_Message, nullptr);
    opj_set_warning_handler(codec, Trace_Message, nullptr);
    opj_set_error_handler(codec, Trace_Message, nullptr);
    decoded = opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) && image &&
              opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
  }
  opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  if (!decoded || image->numcomps == 0 || !image->comps[0].data || image->comps[0].w == 0 ||
      image->comps[0].h == 0) {
    Library_Failed(owner, "jas_image_decode");
    Error_Fct(owner, Warning_Kind, "    " MK_BOLD "\t\tCannot load image");
    if (image) opj_image_destroy(image);
    return nullptr;
  }

  const uint32_t n = image->numcomps;
  const uint32_t w = image->comps[0].w, h = image->comps[0].h;
  const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
  Error_Fct(owner, KIND_TRACE1, "JasPer: %s cmpts:%d x:%d y:%d bitd:%d image_size:%ld color_space:%04x\n",
            format == OPJ_CODEC_JP2 ? "jp2" : "jpc", static_cast<int>(n), static_cast<int>(w), static_cast<int>(h),
            static_cast<int>(image->comps[0].prec),
            static_cast<long>(static_cast<int64_t>(w) * h * n * ((image->comps[0].prec + 7) / 8)), ycc ? 5 : (n >= 3 ? 4 : 3));

  // The callers take the frame at the record's size, which the stream's
  // header set: a first component subsampled there decodes to fewer pixels,
  // and the rest of the frame stays zero.
  const int64_t pixels = static_cast<int64_t>(w) * h;
  const int64_t bytes = std::max<int64_t>(pixels, static_cast<int64_t>(ima->x) * ima->y) * (n == 1 ? 2 : 4);
  auto* out = static_cast<uint8_t*>(calloc(static_cast<size_t>(bytes > 0 ? bytes : 1), 1));
  if (!out) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "data", bytes, 1);
    opj_image_destroy(image);
    return nullptr;
  }
  if (n == 1) {
    const uint32_t prec = std::clamp<uint32_t>(image->comps[0].prec, 1, 31);
    const bool wide = ima->g2.pix_size > 8;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        int64_t v = Sample_At(image, 0, x, y);
        if (ima->g2.pix_sign) {
          if (!image->comps[0].sgnd && (v & (int64_t(1) << (prec - 1)))) v -= int64_t(1) << prec;
          const int hb = std::clamp<int>(ima->g2.pix_high_bit, 0, 30);
          v = std::clamp<int64_t>(v, -(int64_t(1) << hb), (int64_t(1) << hb) - 1);
        } else {
          const int b = std::clamp<int>(ima->g2.pix_size, 1, 31);
          v = v <= 0 ? 0 : std::min<int64_t>(v, (int64_t(1) << b) - 1);
        }
        const int64_t i = static_cast<int64_t>(y) * w + x;
        if (wide) {
          const auto s = static_cast<uint16_t>(v);
          memcpy(out + 2 * i, &s, 2);
        } else {
          out[i] = static_cast<uint8_t>(v);
        }
      }
  } else {
    const uint32_t kept = std::min<uint32_t>(n, 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const int64_t i = static_cast<int64_t>(y) * w + x;
        uint8_t* px = out + kept * i;
        for (uint32_t c = 0; c < kept; ++c) px[c] = static_cast<uint8_t>(Sample_At(image, static_cast<int>(c), x, y));
        if (ycc && kept >= 3) {
          const double yy = static_cast<int8_t>(px[0]), cb = static_cast<int8_t>(px[1]), cr = static_cast<int8_t>(px[2]);
          const double k = 0.5643340857787811;
          px[0] = Clamp_Byte((yy + 1.402 * cr) * k);
          px[1] = Clamp_Byte((yy - 0.34413 * cb - 0.71414 * cr) * k);
          px[2] = Clamp_Byte((yy + 1.772 * cb) * k);
        }
      }
  }
  opj_image_destroy(image);
  return out;
}
