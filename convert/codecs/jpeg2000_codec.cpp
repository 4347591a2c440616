/*
 * Decodes JPEG-2000 data held in memory through OpenJPEG. The library reads the bytes through
 * read, skip and seek callbacks over a memory stream, and its messages are gathered under a mutex
 * until the decode ends. JPEG2000_Decode reads the header first and decodes only when the grid it
 * describes matches the caller's. The thread count comes from a thread-local limit that
 * JPEG2000_Threads_Scope sets and restores. The sampling helpers map each pixel of the finest
 * component grid to the sample that covers it in any subsampled component.
 */
#include "convert/codecs/jpeg2000_codec.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "util/message.h"
#include "util/program.h"
#include "util/text_markup.h"

namespace {

// The caller's bytes and the read position; the callbacks keep pos within 0..size.
struct Memory_Stream {
  const uint8_t* data;
  OPJ_SIZE_T size;
  OPJ_SIZE_T pos;
};

OPJ_SIZE_T Stream_Read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory_Stream*>(user);
  // At the end it returns (OPJ_SIZE_T)-1, which OpenJPEG takes as end of stream; a read near the
  // end returns fewer bytes than asked.
  if (m->pos >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T take = std::min(n, m->size - m->pos);
  memcpy(buffer, m->data + m->pos, take);
  m->pos += take;
  return take;
}

// Moves within the buffer, clipped to its start or end, and returns the distance actually moved:
// from pos 10, a skip of -50 moves back 10 and returns -10.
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
  // A seek to exactly `size` is accepted and leaves nothing to read.
  if (to < 0 || static_cast<OPJ_SIZE_T>(to) > m->size) return OPJ_FALSE;
  m->pos = static_cast<OPJ_SIZE_T>(to);
  return OPJ_TRUE;
}

// The library's messages, kept while it decodes (its threads give them too)
// and given to the trace on the decoding thread afterwards; its errors are
// kept apart too, so that a stream it does not decode is refused with its
// reason.
struct Library_Messages {
  std::mutex lock;
  std::vector<std::string> lines;
  std::string last_error;
};

void Keep_Message(const char* text, void* user) {
  auto* kept = static_cast<Library_Messages*>(user);
  const std::lock_guard<std::mutex> hold(kept->lock);
  kept->lines.emplace_back(text ? text : "");
}

// Adds the error to the lines and also keeps it as last_error, with trailing newlines and spaces
// trimmed so it fits inside the warning.
void Keep_Error(const char* text, void* user) {
  auto* kept = static_cast<Library_Messages*>(user);
  const std::lock_guard<std::mutex> hold(kept->lock);
  kept->lines.emplace_back(text ? text : "");
  std::string& last = kept->last_error;
  last = text ? text : "";
  while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
}

// The most threads a decode on this thread may use; 0: no limit.
thread_local int most_threads = 0;

}  // namespace

opj_image_t* JPEG2000_Decode(const uint8_t* data, int64_t length, OPJ_CODEC_FORMAT format,
                             const JPEG2000_Shape& expected, JPEG2000_Shape* found) {
  // Cleared first so every early return leaves zeros in `found`.
  if (found) *found = JPEG2000_Shape{};
  if (!data || length <= 0) return nullptr;
  Memory_Stream memory{data, static_cast<OPJ_SIZE_T>(length), 0};
  opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  if (!stream) return nullptr;
  // No free function is given: `memory` lives in this frame and outlives the stream, which is
  // destroyed below.
  opj_stream_set_user_data(stream, &memory, nullptr);
  opj_stream_set_user_data_length(stream, memory.size);
  opj_stream_set_read_function(stream, Stream_Read);
  opj_stream_set_skip_function(stream, Stream_Skip);
  opj_stream_set_seek_function(stream, Stream_Seek);

  opj_codec_t* codec = opj_create_decompress(format);
  opj_image_t* image = nullptr;
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  bool decoded = false, read = false;
  Library_Messages kept;
  if (codec) {
    opj_set_info_handler(codec, Keep_Message, &kept);
    opj_set_warning_handler(codec, Keep_Message, &kept);
    opj_set_error_handler(codec, Keep_Error, &kept);
    // Threads are set only when more than one is wanted; if opj_codec_set_threads fails, the whole
    // decode fails.
    const int threads = JPEG2000_Threads();
    if (opj_setup_decoder(codec, &parameters) && (threads <= 1 || opj_codec_set_threads(codec, threads)) &&
        opj_read_header(stream, codec, &image) && image) {
      const JPEG2000_Shape shape = JPEG2000_Grid(image);
      if (found) *found = shape;
      // A header of another shape leaves `read` false, so no samples are decoded, and no library
      // warning is given because the caller names the mismatch.
      read = shape == expected;
      decoded = read && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    }
  }
  // The library's threads are done with the codec once it is destroyed.
  opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  // The lines are replayed only after the codec is destroyed, so no library thread adds to `kept`
  // while it is read.
  for (const std::string& line : kept.lines) Error_Fct(Error_Window, KIND_TRACE1, "OpenJPEG: %s", line.c_str());
  // A stream refused by the library (not one of another shape, which the
  // caller names) is refused with the library's reason.
  if (!decoded && (read || !image))
    Error_Fct(Error_Window, Warning_Kind, MK_WARNING "OpenJPEG: %s",
              kept.last_error.empty() ? "the code stream does not decode to its end" : kept.last_error.c_str());
  // A decode without first-component samples, or with an empty first component, counts as no
  // image.
  if (!decoded || image->numcomps == 0 || !image->comps[0].data || image->comps[0].w == 0 ||
      image->comps[0].h == 0) {
    if (image) opj_image_destroy(image);
    return nullptr;
  }
  return image;
}

// For example, on 8 cores with a scope of 2 it gives 2, with no scope 8, and 1 when the library
// has no thread support.
int JPEG2000_Threads() {
  if (!opj_has_thread_support()) return 1;
  const int cores = Program_Cores();
  return most_threads > 0 ? std::min(most_threads, cores) : cores;
}

// The previous limit is saved and restored on destruction, so nested scopes unwind in order; a
// `most` below 1 becomes 1.
JPEG2000_Threads_Scope::JPEG2000_Threads_Scope(int most) : saved_(most_threads) { most_threads = std::max(most, 1); }
JPEG2000_Threads_Scope::~JPEG2000_Threads_Scope() { most_threads = saved_; }

namespace {

// The finest subsampling of the image's components across and down.
void Finest(const opj_image_t* image, uint32_t* dx, uint32_t* dy) {
  *dx = *dy = 0;
  // Keeps the smallest dx and dy over the components, with 0 taken as 1; with no components both
  // come out as 1.
  for (uint32_t c = 0; c < image->numcomps; ++c) {
    const uint32_t cx = std::max<uint32_t>(image->comps[c].dx, 1), cy = std::max<uint32_t>(image->comps[c].dy, 1);
    *dx = c == 0 ? cx : std::min(*dx, cx);
    *dy = c == 0 ? cy : std::min(*dy, cy);
  }
  *dx = std::max<uint32_t>(*dx, 1);
  *dy = std::max<uint32_t>(*dy, 1);
}

// Rounds up: Ceil_Div(7, 2) = 4. A component's first cell lies at ceil(origin / d).
uint64_t Ceil_Div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Index into a component of `n` samples, subsampled by `d` and starting at
// reference coordinate `origin`, of the sample under grid position `i` of the
// grid subsampled by `g` (first cell at ceil(origin / g)).
uint64_t Under(uint64_t i, uint32_t g, uint32_t d, uint32_t origin, uint32_t n) {
  // With origin 1, g 1, d 2 and i 4, the pixel lies at reference 5 and the component starts at
  // cell 1; 5 / 2 = 2 gives index 1. Positions before the start clamp to 0, and positions past the
  // end clamp to n - 1.
  const uint64_t reference = (Ceil_Div(origin, g) + i) * g;
  const uint64_t first = Ceil_Div(origin, d);
  const uint64_t k = reference / d;
  return std::min<uint64_t>(k > first ? k - first : 0, n - 1);
}

}  // namespace

// The width is the count of finest-grid cells between x0 and x1: x0 = 1, x1 = 10 and dx = 2 give 5
// - 1 = 4.
JPEG2000_Shape JPEG2000_Grid(const opj_image_t* image) {
  uint32_t dx = 1, dy = 1;
  Finest(image, &dx, &dy);
  return JPEG2000_Shape{static_cast<uint32_t>(Ceil_Div(image->x1, dx) - Ceil_Div(image->x0, dx)),
                        static_cast<uint32_t>(Ceil_Div(image->y1, dy) - Ceil_Div(image->y0, dy)), image->numcomps};
}

int32_t JPEG2000_Sample_At(const opj_image_t* image, int c, uint32_t x, uint32_t y) {
  const opj_image_comp_t& comp = image->comps[c];
  // A component without samples reads as 0; otherwise each axis maps through Under.
  if (!comp.data || comp.w == 0 || comp.h == 0) return 0;
  uint32_t gx = 1, gy = 1;
  Finest(image, &gx, &gy);
  const uint64_t cx = Under(x, gx, std::max<uint32_t>(comp.dx, 1), image->x0, comp.w);
  const uint64_t cy = Under(y, gy, std::max<uint32_t>(comp.dy, 1), image->y0, comp.h);
  return comp.data[cy * comp.w + cx];
}

void JPEG2000_Row(const opj_image_t* image, int c, uint32_t y, uint32_t w, int32_t* out) {
  const opj_image_comp_t& comp = image->comps[c];
  if (!comp.data || comp.w == 0 || comp.h == 0) {
    std::fill(out, out + w, 0);
    return;
  }
  uint32_t gx = 1, gy = 1;
  Finest(image, &gx, &gy);
  const uint32_t dx = std::max<uint32_t>(comp.dx, 1);
  const OPJ_INT32* row = comp.data + Under(y, gy, std::max<uint32_t>(comp.dy, 1), image->y0, comp.h) * comp.w;
  // A component with the grid's subsampling across lines up one to one with the pixels, so its row
  // is copied instead of mapped pixel by pixel.
  if (dx == gx) {
    // On the grid: the row as it is, its last sample repeated where it is shorter.
    const uint32_t n = std::min(w, comp.w);
    std::memcpy(out, row, n * sizeof(int32_t));
    std::fill(out + n, out + w, row[comp.w - 1]);
    return;
  }
  // With x0 = 0, a component at half the grid's width gives each of its samples twice: pixels 0
  // and 1 both read sample 0.
  for (uint32_t x = 0; x < w; ++x) out[x] = row[Under(x, gx, dx, image->x0, comp.w)];
}

// Compares only the second component with the first.
bool JPEG2000_Chroma_Subsampled(const opj_image_t* image) {
  return image->numcomps == 3 &&
         (image->comps[1].dx != image->comps[0].dx || image->comps[1].dy != image->comps[0].dy);
}

void JPEG2000_Ycc_To_Rgb(int32_t v[3], int prec) {
  // With prec 8, half is 128 and top is 255; Y 100, Cb 128 and Cr 228 give R = 100 + 140 = 240, G
  // = 100 - 71 = 29 and B = 100. Clamping prec to 1..31 keeps the shifts in range.
  prec = std::clamp(prec, 1, 31);
  const int32_t half = static_cast<int32_t>(int64_t(1) << (prec - 1));
  const int32_t top = static_cast<int32_t>((int64_t(1) << prec) - 1);
  const int32_t l = v[0], cb = v[1] - half, cr = v[2] - half;
  v[0] = std::clamp(l + static_cast<int32_t>(1.402 * static_cast<float>(cr)), 0, top);
  v[1] = std::clamp(l - static_cast<int32_t>(0.344 * static_cast<float>(cb) + 0.714 * static_cast<float>(cr)), 0, top);
  v[2] = std::clamp(l + static_cast<int32_t>(1.772 * static_cast<float>(cb)), 0, top);
}
