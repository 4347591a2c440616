// JPEG-family frames of DICOM pixel data: each frame found in the pixel data
// and handed to the decoder its coding names (the program's JPEG codec, its
// lossless decoder, the picture service for colour frames), and the glue that
// turns each decoder's result into the record's samples.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/codecs/jpeg_codec.h"
#include "convert/codecs/jpeg_lossless.h"
#include "convert/codecs/jpeg_markers.h"
#include "convert/codecs/nema_decoders.h"
#include "convert/codecs/nema_frames.h"
#include "convert/dicom/nema_reader.h"
#include "convert/readers/open/jpeg_handlers.h"
#include "platform/gdiplus.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "NEMA_Compression_JPG";

// Replaces the record's photometric text; false after an allocation failure.
bool Set_Photometric(HWND owner, Image_Header* ima, const char* text) {
  char* copy = strdup(text);
  if (!copy) {
    Report_Strdup_Failure(owner, __LINE__, kSource, "ima->g2.pix_photometric");
    return false;
  }
  free(ima->g2.pix_photometric);
  ima->g2.pix_photometric = copy;
  return true;
}


// True when the stream's first frame is an 8-bit Huffman DCT frame (SOF0, 1
// or 2), the only frames the picture service is given.
bool Picture_Service_Frame(const uint8_t* data, int32_t length) {
  int32_t at = 0;
  while (int marker = JPEG_Next_Marker(data, length, &at)) {
    if (marker == 0xFFD8 || (marker >= 0xFFD0 && marker <= 0xFFD7)) continue;
    if (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFCC)
      return marker <= 0xFFC2 && at + 2 < length && data[at + 2] == 8;
    if (marker == 0xFFD9 || marker == 0xFFDA) return false;
    at = JPEG_Skip_Segment(data, length, at);
  }
  return false;
}

// A decoded frame (`width` x `height` pixels of `components` samples of
// `sample_bytes` bytes, rows packed) made a frame of the record: the record
// takes the sample width and, when the stream has fewer, the components; a
// stream of another width or height is laid into the record's, its rows and
// columns beyond the record's cut, those it lacks left zero, the same way in
// both directions, so that every frame of a record has the record's size.
// Frees `out` and gives none after an allocation failure; `*bytes` receives
// the size of the result.
uint8_t* Fit_Frame(HWND owner, Image_Header* ima, uint8_t* out, int32_t width, int32_t height, int32_t components,
                   int32_t sample_bytes, int64_t* bytes) {
  *bytes = 0;
  if (width != ima->x || height != ima->y)
    Error_Fct(owner, Warning_Kind,
              MK_WARNING "JPEG image has a different resolution (" MK_BLUE "%d" MK_BLACK "x" MK_BLUE "%d" MK_BLACK
                         ") than the DICOM header (" MK_BLUE "%d" MK_BLACK "x" MK_BLUE "%d" MK_BLACK ") !",
              width, height, ima->x, ima->y);
  if (components != ima->g2.pix_plane) {
    Error_Fct(owner, Warning_Kind,
              MK_WARNING "JPEG image has a different num. of image planes (" MK_BLUE "%d" MK_BLACK
                         ") than the DICOM header (" MK_BLUE "%d" MK_BLACK ") !",
              components, ima->g2.pix_plane);
    if (components > 0 && components < ima->g2.pix_plane) ima->g2.pix_plane = (uint8_t)components;
  }
  ima->g2.pix_store = (uint16_t)(sample_bytes * 8);
  const int64_t pixel = (int64_t)components * sample_bytes;
  const int64_t size = (int64_t)ima->x * ima->y * pixel;
  if (width == ima->x && height == ima->y) {
    *bytes = size;
    return out;
  }
  auto* fitted = static_cast<uint8_t*>(calloc((size_t)std::max<int64_t>(size, 1), 1));
  if (!fitted) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima_out", size, 1);
    free(out);
    return nullptr;
  }
  const int64_t row = (int64_t)std::min<int32_t>(width, ima->x) * pixel;
  const int32_t rows = std::min<int32_t>(height, ima->y);
  for (int32_t y = 0; y < rows && row > 0; ++y)
    memcpy(fitted + (int64_t)y * ima->x * pixel, out + (int64_t)y * width * pixel, (size_t)row);
  free(out);
  *bytes = size;
  return fitted;
}

// Whether a stream says itself how its three components are coded: a JFIF
// marker (YCbCr) or an Adobe marker (its transform flag), read as libjpeg
// reads them (a segment too short for the marker's fields is not one).
// `components` receives the frame's component count.
bool Stream_Names_Its_Colours(const uint8_t* data, int32_t length, int* components) {
  *components = 0;
  bool named = false;
  int32_t at = 0;
  while (int marker = JPEG_Next_Marker(data, length, &at)) {
    if (marker == 0xFFD8 || (marker >= 0xFFD0 && marker <= 0xFFD7)) continue;
    if (marker == 0xFFD9 || marker == 0xFFDA) break;
    const int32_t avail = length - at;
    const int32_t value = avail >= 2 ? ((data[at] << 8) | data[at + 1]) - 2 : 0;
    const uint8_t* v = data + at + 2;
    if (marker == 0xFFE0 && value >= 14 && value <= avail - 2 && memcmp(v, "JFIF\0", 5) == 0) named = true;
    if (marker == 0xFFEE && value >= 12 && value <= avail - 2 && memcmp(v, "Adobe", 5) == 0) named = true;
    if (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFCC && marker != 0xFFC8 &&
        value >= 6 && value <= avail - 2)
      *components = v[5];
    at = JPEG_Skip_Segment(data, length, at);
  }
  return named;
}

// A stream of three components that does not say how they are coded is
// decoded as the record's photometric interpretation says: RGB untransformed,
// the YBR models from YCbCr. It is handed over with an Adobe marker that says
// so (transform 0 or 1) in front of its segments; other streams go as they
// are (empty result).
std::vector<uint8_t> With_Record_Colours(const Image_Header* ima, const uint8_t* data, int32_t length) {
  const char* model = ima->g2.pix_photometric ? ima->g2.pix_photometric : "";
  const bool rgb = strcmp(model, "RGB") == 0, ybr = strncmp(model, "YBR_", 4) == 0;
  int components = 0;
  if ((!rgb && !ybr) || length < 2 || Stream_Names_Its_Colours(data, length, &components) || components != 3)
    return {};
  const uint8_t adobe[16] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64,
                             0x00, 0x00, 0x00, 0x00, (uint8_t)(ybr ? 1 : 0)};
  std::vector<uint8_t> out(data, data + 2);
  out.insert(out.end(), adobe, adobe + sizeof adobe);
  out.insert(out.end(), data + 2, data + length);
  return out;
}

// The glue operations, each giving its buffer and the bytes it holds.
uint8_t* Gdi_Frame(HWND owner, Image_Header* ima, const uint8_t* data, int32_t length, int64_t* bytes) {
  *bytes = 0;
  if (!data || length <= 0 || !Picture_Service_Frame(data, length)) return nullptr;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return nullptr;
  const std::vector<uint8_t> marked = With_Record_Colours(ima, data, length);
  if (!marked.empty()) {
    data = marked.data();
    length = (int32_t)marked.size();
  }
  IStream* stream = SHCreateMemStream(data, (UINT)length);
  GpBitmap* bitmap = nullptr;
  if (stream) {
    GdipCreateBitmapFromStreamICM(stream, &bitmap);
    stream->Release();
  }
  UINT width = 0, height = 0;
  if (bitmap) {
    GdipGetImageWidth(bitmap, &width);
    GdipGetImageHeight(bitmap, &height);
  }
  uint8_t* out = nullptr;
  if (width && height) {
    const int64_t size = (int64_t)width * height * 3;
    out = static_cast<uint8_t*>(calloc((size_t)size, 1));
    if (!out) Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima_out", size, 1);
  }
  Gdiplus::BitmapData locked{};
  const GpRect rect{0, 0, (INT)width, (INT)height};
  if (out && GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &locked) ==
                 Gdiplus::Ok) {
    const int64_t stride = std::abs(locked.Stride);
    for (UINT y = 0; y < locked.Height && y < height; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(locked.Scan0) + y * stride;
      uint8_t* o = out + (int64_t)y * width * 3;
      for (UINT x = 0; x < locked.Width && x < width; ++x) {
        o[3 * x] = row[4 * x + 2];
        o[3 * x + 1] = row[4 * x + 1];
        o[3 * x + 2] = row[4 * x];
      }
    }
    GdipBitmapUnlockBits(bitmap, &locked);
  } else {
    free(out);
    out = nullptr;
  }
  if (bitmap) GdipDisposeImage(bitmap);
  Gdiplus::GdiplusShutdown(token);
  if (out && !Set_Photometric(owner, ima, "RGB")) {
    free(out);
    return nullptr;
  }
  // The samples of a pixel come side by side, whatever the header said.
  if (out) ima->g2.pix_config = 0;
  return out ? Fit_Frame(owner, ima, out, (int32_t)width, (int32_t)height, 3, 1, bytes) : nullptr;
}

// One pass over two-byte samples: the bytes of each exchanged (when `swap`),
// then the first `clamped` samples held to lo..hi (signed) or to hi
// (unsigned), eight at a time.
struct Word_Pass {
  bool swap = false;
  int64_t clamped = 0;
  bool is_signed = false;
  int lo = 0, hi = 0xFFFF;

  uint16_t One(uint16_t v) const { return swap ? (uint16_t)(v << 8 | v >> 8) : v; }

  uint16_t Clamp(uint16_t v) const {
    if (is_signed) return (uint16_t)std::clamp<int>((int16_t)v, lo, hi);
    return (uint16_t)std::min<int>(v, hi);
  }

  void Run(uint8_t* bytes, int64_t n) const {
    int64_t i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16((short)lo), high = _mm_set1_epi16((short)hi);
    for (; i + 8 <= n; i += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
      if (swap) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      if (i + 8 <= clamped) {
        if (is_signed) v = _mm_min_epi16(_mm_max_epi16(v, low), high);
        else v = _mm_sub_epi16(v, _mm_subs_epu16(v, high));  // unsigned min
      } else if (i < clamped) {
        break;  // the last clamped samples one by one
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 2 * i), v);
    }
#endif
    for (; i < n; ++i) {
      uint16_t v;
      memcpy(&v, bytes + 2 * i, 2);
      v = One(v);
      if (i < clamped) v = Clamp(v);
      memcpy(bytes + 2 * i, &v, 2);
    }
  }
};

uint8_t* Pvrg_Frame(HWND owner, Image_Header* ima, const uint8_t* data, int32_t length, int64_t* bytes) {
  *bytes = 0;
  JpegSetWarningHandler(JPEG_Warning_Handler);
  JpegSetErrorHandler(JPEG_Error_Handler);
  JpegSetTraceHandler(nullptr);
  NEMA_Decoded_Ybr_Is_Rgb(owner, ima);
  int32_t width = 0, height = 0, components = 0, b = 0;
  uint8_t* out = JpegDecodeMemory(data, length, &width, &height, &components, &b, Trace_Mode);
  if (!out) {
    Error_Fct(owner, Warning_Kind, MK_WARNING "Failed to uncompress JPEG stream !");
    return nullptr;
  }
  const bool swap = ima->g2.pix_swap == 0 && b > 1;
  Error_Fct(owner, KIND_TRACE2, "--> header x:%d  jpeg x:%d", ima->x, width);
  Error_Fct(owner, KIND_TRACE2, "--> header y:%d  jpeg y:%d", ima->y, height);
  Error_Fct(owner, KIND_TRACE2, "--> plane d:%d  jpeg d:%d", ima->g2.pix_plane, components);
  Error_Fct(owner, KIND_TRACE2, "--> store d:%d  jpeg d:%d", ima->g2.pix_store, b * 8);
  // The codec gives the samples of a pixel side by side.
  ima->g2.pix_config = 0;
  out = Fit_Frame(owner, ima, out, width, height, components, b, bytes);
  if (!out) return nullptr;
  // Two-byte samples come high byte first: in the record's order, and
  // those beyond the stored bits clamped.
  if (b > 1) {
    Word_Pass pass;
    pass.swap = swap;
    if (ima->g2.pix_plane == 1 && ima->g2.pix_store == 16) {
      pass.clamped = (int64_t)ima->x * ima->y;
      pass.is_signed = ima->g2.pix_sign != 0;
      if (pass.is_signed) {
        const int h = std::min<int>(ima->g2.pix_high_bit, 15);
        pass.lo = -(1 << h);
        pass.hi = (1 << h) - 1;
      } else {
        pass.hi = ima->g2.pix_size >= 16 ? 0xFFFF : (1 << ima->g2.pix_size) - 1;
      }
    }
    pass.Run(out, *bytes / 2);
  }
  return out;
}

uint8_t* Lossless_Frame(HWND owner, Image_Header* ima, const uint8_t* data, int32_t length, int64_t* bytes) {
  *bytes = 0;
  ima->g2.pix_config = 0;
  JPEG_Lossless_State ll;
  uint8_t* out = JPEG_Lossless_Image(data, length, &ll);
  if (!out) return nullptr;
  return Fit_Frame(owner, ima, out, ll.width, ll.height, ll.Nf, (ll.precision + 7) / 8, bytes);
}

// One frame of `code` through the decoders of its coding, in their order.
uint8_t* Decode_Frame(HWND owner, Image_Header* ima, int code, const uint8_t* data, int32_t length, int64_t* bytes) {
  *bytes = 0;
  if ((code >= 2 && code <= 8) || (code >= 11 && code <= 16)) {
    uint8_t* out = ima->g2.pix_plane > 1 ? Gdi_Frame(owner, ima, data, length, bytes) : nullptr;
    return out ? out : Pvrg_Frame(owner, ima, data, length, bytes);
  }
  if (code == 9 || code == 10 || (code >= 17 && code <= 19) || code == 27) {
    uint8_t* out = ima->g2.pix_plane == 1 ? Lossless_Frame(owner, ima, data, length, bytes)
                                          : Gdi_Frame(owner, ima, data, length, bytes);
    return out ? out : Pvrg_Frame(owner, ima, data, length, bytes);
  }
  if (code == 24 || code == 25) return Gdi_Frame(owner, ima, data, length, bytes);
  if (code == 26) {
    const uint16_t size = ima->g2.pix_size;
    uint8_t* out = NEMA_Decompress_JasPer(owner, ima, const_cast<uint8_t*>(data), length);
    if (out) *bytes = (int64_t)ima->x * ima->y * NEMA_JasPer_Pixel_Bytes(ima);
    ima->g2.pix_size = size;
    return out;
  }
  return nullptr;
}

inline int64_t Le32(const uint8_t* p) { return (int64_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }

// Where frame i lies in the buffer: false when the frame table or the offset
// table does not place it inside.
bool Locate_Frame(const Image_Header* ima, const uint8_t* buffer, int32_t size, int64_t i, int64_t frames,
                  int64_t* start, int64_t* length) {
  *start = 0;
  *length = 0;
  const bool jp2 = size >= 8 && buffer[0] == 0 && memcmp(buffer + 4, "jP  ", 4) == 0;
  if (jp2 && frames == 1) {
    // A JP2 file is decoded whole.
    *length = size;
    return true;
  }
  if (jp2 || buffer[0] == 0xFF) {
    // Frame i starts at entry i of the frame table and runs to the next
    // entry's start (an entry holds a frame's fragments, or is one fragment of
    // a table that has as many as frames); the last one, and a single frame,
    // to the end of the data.
    const auto* table = static_cast<const Storage_NEMA*>(ima->g2.storage);
    if (!table || i >= table->count) return frames == 1 && i == 0;
    *start = table->image_offset[i];
    if (frames >= 2 && i + 1 < table->count)
      *length = table->image_offset[i + 1] > *start ? table->image_offset[i + 1] - *start : table->image_size[i];
    Error_Fct(Error_Window, KIND_TRACE5, "--> size:%d start:%d", (int)*length, (int)*start);
  } else {
    // A basic offset table: one offset per frame from the first fragment's
    // item header; the table and the item headers are gone from the buffer.
    if ((int64_t)size < 4 * frames) return false;
    const int64_t offset = Le32(buffer + 4 * i);
    *start = offset + 4 * frames - 8 * i;
    if (i + 1 < frames) *length = std::max<int64_t>(Le32(buffer + 4 * (i + 1)) - offset - 8, 0);
  }
  if (*start < 0 || *start >= size || *length < 0) return false;
  if (*length == 0 || *length > size - *start) *length = size - *start;
  return true;
}

// Whether frames of `code` may be decoded side by side: those of every JPEG
// process and of JPEG-2000, whose decoders keep their state per call.
bool Frames_Side_By_Side(int code) { return (code >= 2 && code <= 19) || (code >= 24 && code <= 27); }

}  // namespace

bool NEMA_Decoded_Ybr_Is_Rgb(HWND owner, Image_Header* ima) {
  const char* p = ima->g2.pix_photometric;
  if (p && (!strcmp(p, "YBR_FULL") || !strcmp(p, "YBR_FULL_422") || !strcmp(p, "YBR_PART_422") ||
            !strcmp(p, "YBR_PARTIAL_422") || !strcmp(p, "YBR_PARTIAL_420")))
    return Set_Photometric(owner, ima, "RGB");
  return true;
}

NEMA_Frame_Photometric::NEMA_Frame_Photometric(const Image_Header* ima)
    : had_(ima->g2.pix_photometric != nullptr), text_(had_ ? ima->g2.pix_photometric : "") {}

void NEMA_Frame_Photometric::Before(Image_Header* ima, int64_t frame) const {
  const char* now = ima->g2.pix_photometric;
  if (frame == 0 || (had_ && now && text_ == now) || (!had_ && !now)) return;
  NEMA_Set_Text(&ima->g2.pix_photometric, had_ ? text_.c_str() : nullptr);
}

void NEMA_Frame_Photometric::Decoded(const Image_Header* ima) {
  decoded_ = true;
  made_had_ = ima->g2.pix_photometric != nullptr;
  made_ = made_had_ ? ima->g2.pix_photometric : "";
}

void NEMA_Frame_Photometric::End(Image_Header* ima) const {
  const char* now = ima->g2.pix_photometric;
  if (!decoded_ || (made_had_ && now && made_ == now) || (!made_had_ && !now)) return;
  NEMA_Set_Text(&ima->g2.pix_photometric, made_had_ ? made_.c_str() : nullptr);
}

uint8_t* NEMA_Decompress_JPG(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size) {
  Error_Fct(owner, KIND_TRACE4, "in NEMA_Decompress_JPG()");
  // The decoders give at least a byte a sample: samples of fewer bits (a
  // one-bit segmentation) come out one a byte.
  if (ima->g2.pix_store < 8) ima->g2.pix_store = 8;
  const int64_t frame_size = (int64_t)ima->g2.pix_store / 8 * ima->y * ima->x * ima->g2.pix_plane;
  const int64_t frames = (int64_t)ima->t * ima->z;
  const int64_t total = frame_size * frames;
  if (frame_size <= 0 || frames <= 0 || total > INT32_MAX) {
    NEMA_Report_Resolution(owner, ima);
    free(buffer);
    return nullptr;
  }
  // A single frame is laid out when the decoder's buffer cannot serve as
  // the result itself.
  uint8_t* out = frames > 1 ? static_cast<uint8_t*>(calloc((size_t)total, 1)) : nullptr;
  if (frames > 1 && !out) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima_out", total, 1);
    free(buffer);
    return nullptr;
  }
  const int code = ima->g2.compression & 0x7F;
  int64_t out_frame_size = frame_size;
  const NEMA_Frame_Photometric model(ima);
  // The frames after the first, decoded side by side when they may be.
  std::unique_ptr<NEMA_Frame_Pool> pool;
  for (int64_t i = 0; i < frames; ++i) {
    int64_t start = 0, length = 0, bytes = 0;
    uint8_t* frame = nullptr;
    model.Before(ima, i);
    // A frame of the pool is taken while the record is the one it was
    // decoded from: in its place already, or failed. From the first that is
    // not, the frames are decoded again here.
    bool taken = false;
    if (pool && pool->Takes(i - 1, ima)) {
      pool->Take(i - 1, ima);
      if ((*pool)[i - 1].decoded) continue;
      taken = true;
    } else if (pool) {
      for (int64_t j = i; j < frames; ++j) memset(out + j * out_frame_size, 0, (size_t)out_frame_size);
      pool.reset();
    }
    if (!taken && buffer && size > 0 && Locate_Frame(ima, buffer, size, i, frames, &start, &length))
      frame = Decode_Frame(owner, ima, code, buffer + start, (int32_t)length, &bytes);
    // The stream's own header may have given the record another size. The
    // frames are laid out at the size the record now has: a single frame
    // larger than the header said gets a buffer of its size; frames of a
    // multi-frame record cannot outgrow the buffer laid out for them.
    const int64_t now_size = (int64_t)ima->g2.pix_store / 8 * ima->y * ima->x * ima->g2.pix_plane;
    if (frames == 1 && frame && bytes >= std::max(frame_size, now_size)) {
      // The decoded frame fills the whole result.
      free(buffer);
      return frame;
    }
    if (frames == 1 && frame && !out && now_size <= out_frame_size) {
      out = static_cast<uint8_t*>(calloc((size_t)total, 1));
      if (!out) {
        Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, "ima_out", total, 1);
        free(frame);
        free(buffer);
        return nullptr;
      }
    }
    if (frame && now_size > out_frame_size) {
      uint8_t* grown = frames == 1 && now_size <= INT32_MAX ? static_cast<uint8_t*>(calloc((size_t)now_size, 1)) : nullptr;
      if (grown) {
        free(out);
        out = grown;
        out_frame_size = now_size;
      } else {
        free(frame);
        frame = nullptr;
      }
    }
    if (!frame) {
      free(buffer);
      free(out);
      // Said where the user looks: some decoders fail without a word.
      Error_Fct(owner, Warning_Kind, "JPEG decompression failed !");
      Error_Fct(owner, KIND_TRACE1, "File:%s, line:%d", kSource, __LINE__);
      return nullptr;
    }
    // Frames are laid out at the size the first one gave the record.
    if (i == 0 && frames > 1 && now_size > 0 && now_size < out_frame_size) out_frame_size = now_size;
    // A result smaller than a frame fills what it holds; the rest stays zero.
    memcpy(out + i * out_frame_size, frame, (size_t)std::min(bytes, out_frame_size));
    free(frame);
    const int threads = NEMA_Frame_Threads();
    if (i == 0 && frames > 2 && threads > 1 && Frames_Side_By_Side(code)) {
      NEMA_Record_Copy first(ima);
      model.Before(first.get(), 1);
      pool = std::make_unique<NEMA_Frame_Pool>(frames - 1, first.get());
      NEMA_Frame_Pool& frames_pool = *pool;
      frames_pool.Run(threads, [&](int64_t j, NEMA_Frame_Pool::Frame& f, Image_Header* record) {
        const int64_t k = j + 1;
        int64_t at = 0, span = 0, got = 0;
        uint8_t* decoded = nullptr;
        if (buffer && size > 0 && Locate_Frame(record, buffer, size, k, frames, &at, &span))
          decoded = Decode_Frame(owner, record, code, buffer + at, (int32_t)span, &got);
        const int64_t now = (int64_t)record->g2.pix_store / 8 * record->y * record->x * record->g2.pix_plane;
        if (decoded && now > out_frame_size) {
          free(decoded);
          decoded = nullptr;
        }
        f.decoded = decoded != nullptr;
        if (!decoded) {
          // The frames after a failed one are not needed.
          frames_pool.Stop_After(j);
          return;
        }
        memcpy(out + k * out_frame_size, decoded, (size_t)std::min(got, out_frame_size));
        free(decoded);
      });
    }
  }
  free(buffer);
  return out;
}

uint8_t* NEMA_Decompress_GDI(HWND owner, Image_Header* ima, uint8_t* data, int32_t length) {
  int64_t bytes = 0;
  return Gdi_Frame(owner, ima, data, length, &bytes);
}

uint8_t* NEMA_Decompress_PVRG(HWND owner, Image_Header* ima, uint8_t* data, int32_t length) {
  int64_t bytes = 0;
  return Pvrg_Frame(owner, ima, data, length, &bytes);
}

// The lossless decoder reports to Error_Window; the glue to the owner.
uint8_t* NEMA_Decompress_Lossless(HWND owner, Image_Header* ima, uint8_t* data, int32_t length) {
  int64_t bytes = 0;
  return Lossless_Frame(owner, ima, data, length, &bytes);
}
