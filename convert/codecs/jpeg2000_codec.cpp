#include "convert/codecs/jpeg2000_codec.h"

#include <algorithm>
#include <cstring>

#include "util/message.h"

namespace {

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

}  // namespace

opj_image_t* JPEG2000_Decode(const uint8_t* data, int64_t length, OPJ_CODEC_FORMAT format,
                             const JPEG2000_Shape& expected, JPEG2000_Shape* found) {
  if (found) *found = JPEG2000_Shape{};
  if (!data || length <= 0) return nullptr;
  Memory_Stream memory{data, static_cast<OPJ_SIZE_T>(length), 0};
  opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  if (!stream) return nullptr;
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
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image) && image) {
      const JPEG2000_Shape shape{image->x1 - image->x0, image->y1 - image->y0, image->numcomps};
      if (found) *found = shape;
      decoded = shape == expected && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    }
  }
  opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  if (!decoded || image->numcomps == 0 || !image->comps[0].data || image->comps[0].w == 0 ||
      image->comps[0].h == 0) {
    if (image) opj_image_destroy(image);
    return nullptr;
  }
  return image;
}

int32_t JPEG2000_Sample_At(const opj_image_t* image, int c, uint32_t x, uint32_t y) {
  const opj_image_comp_t& base = image->comps[0];
  const opj_image_comp_t& comp = image->comps[c];
  if (!comp.data || comp.w == 0 || comp.h == 0) return 0;
  const uint64_t cx = std::min<uint64_t>(static_cast<uint64_t>(x) * base.dx / std::max<uint32_t>(comp.dx, 1), comp.w - 1);
  const uint64_t cy = std::min<uint64_t>(static_cast<uint64_t>(y) * base.dy / std::max<uint32_t>(comp.dy, 1), comp.h - 1);
  return comp.data[cy * comp.w + cx];
}

void JPEG2000_Row(const opj_image_t* image, int c, uint32_t y, uint32_t w, int32_t* out) {
  const opj_image_comp_t& base = image->comps[0];
  const opj_image_comp_t& comp = image->comps[c];
  if (!comp.data || comp.w == 0 || comp.h == 0) {
    std::fill(out, out + w, 0);
    return;
  }
  const uint64_t cy = std::min<uint64_t>(static_cast<uint64_t>(y) * base.dy / std::max<uint32_t>(comp.dy, 1), comp.h - 1);
  const OPJ_INT32* row = comp.data + cy * comp.w;
  if (comp.dx == base.dx && comp.dx != 0) {
    // Same grid: the row as it is, its last sample repeated where it is shorter.
    const uint32_t n = std::min(w, comp.w);
    std::memcpy(out, row, n * sizeof(int32_t));
    std::fill(out + n, out + w, row[comp.w - 1]);
    return;
  }
  const uint32_t step = std::max<uint32_t>(comp.dx, 1);
  for (uint32_t x = 0; x < w; ++x) out[x] = row[std::min<uint64_t>(static_cast<uint64_t>(x) * base.dx / step, comp.w - 1)];
}
