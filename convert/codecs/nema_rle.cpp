// DICOM RLE decoding: each frame found through the record's frame table, its
// segments unpacked straight into the output with the bytes of a pixel side
// by side.
#include "convert/codecs/nema_rle.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "convert/codecs/nema_decoders.h"
#include "convert/codecs/nema_frames.h"
#include "convert/core/reformat.h"
#include "convert/dicom/nema_reader.h"
#include "convert/dicom/nema_text.h"
#include "dicom/nema_input.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "NEMA_Compression_RLE";
constexpr int32_t kHeaderSize = 64;
constexpr int32_t kMaxSegments = 15;

void Past_End(HWND owner) {
  Error_Fct(owner, Error_Kind, MK_ERROR "Attempting to read past end of buffer!  in NEMA_Decompress_RLE_2()");
}

void Failed(HWND owner) { Error_Fct(owner, Error_Kind, MK_ERROR "RLE decompression failed! "); }

// Unpacks one PackBits segment of `avail` bytes into n bytes of `out`, one
// every `stride` bytes. A run passing n is cut there. Returns the bytes
// consumed; `short_input` is set when the segment ended before n bytes.
int64_t Unpack_Segment(const uint8_t* src, int64_t avail, uint8_t* out, int stride, int64_t n, bool* short_input) {
  int64_t q = 0, p = 0;
  *short_input = false;
  while (p < n) {
    if (q >= avail) {
      *short_input = true;
      break;
    }
    const int h = (int8_t)src[q++];
    if (h >= 0) {
      const int64_t count = h + 1;
      if (q + count > avail) {
        q = avail;
        *short_input = true;
        break;
      }
      const int64_t keep = std::min(count, n - p);
      if (stride == 1) {
        memcpy(out + p, src + q, (size_t)keep);
      } else {
        for (int64_t k = 0; k < keep; ++k) out[(p + k) * stride] = src[q + k];
      }
      q += count;
      p += count;
    } else if (h != -128) {
      if (q >= avail) {
        *short_input = true;
        break;
      }
      const uint8_t value = src[q++];
      const int64_t keep = std::min<int64_t>(1 - h, n - p);
      if (stride == 1) {
        memset(out + p, value, (size_t)keep);
      } else {
        for (int64_t k = 0; k < keep; ++k) out[(p + k) * stride] = value;
      }
      p += 1 - h;
    }
  }
  return q;
}

// Where segment s goes within a pixel: its sample's bytes come most
// significant first and are put in the machine's order.
int32_t Sample_Byte(int32_t s, int32_t sample_bytes) {
  const int32_t k = s % sample_bytes;
  if constexpr (std::endian::native == std::endian::little) return s - k + (sample_bytes - 1 - k);
  return s;
}

// The bytes of frame i from its start. A single frame takes all the data
// (all its fragments); a frame of several runs to the next entry's start (an
// entry holds a frame's fragments, or is one fragment of a table that has as
// many as frames), the last one as far as its entry says.
int64_t Frame_Length(const Storage_NEMA* table, int64_t i, int64_t frames, int32_t start) {
  if (frames == 1) return INT32_MAX;
  if (i + 1 < table->count && table->image_offset[i + 1] > start) return (int64_t)table->image_offset[i + 1] - start;
  return table->image_size[i];
}

}  // namespace

int32_t NEMA_Decompress_RLE_2(HWND owner, uint8_t mode, uint8_t* out, const uint8_t* frame, int32_t columns,
                              int32_t rows, int32_t bytes_per_pixel, int32_t size, int32_t sample_bytes) {
  if (!frame || size < kHeaderSize) {
    Past_End(owner);
    return 0;
  }
  const int32_t segments = NEMA_Get_Int(mode, frame);
  if (segments != bytes_per_pixel) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "number of segment (%d) != image depth (%d) in NEMA_Decompress_RLE_2()", segments,
              bytes_per_pixel);
    return 0;
  }
  Error_Fct(owner, KIND_TRACE5, "--> nb_segment = %d", segments);
  if (segments < 1 || segments > kMaxSegments) {
    Error_Fct(owner, Error_Kind, MK_ERROR "number of segment (%d) outside 1 to %d in NEMA_Decompress_RLE_2()",
              segments, kMaxSegments);
    return 0;
  }
  int32_t offset[kMaxSegments];
  for (int s = 0; s < kMaxSegments; ++s) offset[s] = NEMA_Get_Int(mode, frame + 4 + 4 * s);
  const int64_t n = (int64_t)columns * rows;
  if (sample_bytes < 1 || segments % sample_bytes != 0) sample_bytes = 1;
  int64_t consumed = 0;
  for (int s = 0; s < segments; ++s) {
    const int32_t start = offset[s];
    if (start < kHeaderSize || start >= size) {
      // A frame whose first segment cannot start has nothing to decode.
      Past_End(owner);
      if (s == 0) return 0;
      continue;
    }
    // A segment ends where the next one starts, or at the frame's end.
    int32_t end = size;
    if (s + 1 < segments && offset[s + 1] > start && offset[s + 1] < size) end = offset[s + 1];
    bool short_input = false;
    consumed += Unpack_Segment(frame + start, end - start, out + Sample_Byte(s, sample_bytes), segments, n,
                               &short_input);
    if (short_input) Past_End(owner);
  }
  return (int32_t)std::min<int64_t>(consumed, INT32_MAX);
}

uint8_t* NEMA_Decompress_RLE(HWND owner, Image_Header* ima, uint8_t* data, int32_t size) {
  Error_Fct(owner, KIND_TRACE4, "in NEMA_Decompress_RLE(size=%d)", size);
  Error_Fct(owner, KIND_TRACE4, "-->plane=%d,store=%d", ima->g2.pix_plane, ima->g2.pix_store / 8);
  // One-bit data (segmentations): a frame is one segment of its pixels packed
  // eight a byte, the first pixel in the lowest bit, as plain one-bit data
  // are; the frames follow one another bit by bit.
  const bool one_bit = ima->g2.pix_store == 1 && ima->g2.pix_plane == 1;
  if (ima->g2.pix_store % 8 != 0 && !one_bit) {
    Error_Fct(owner, Error_Kind,
              MK_ERROR "RLE data of " MK_BLUE "%d" MK_BLACK " bits allocated and " MK_BLUE "%d" MK_BLACK
                       " samples per pixel are not supported",
              ima->g2.pix_store, ima->g2.pix_plane);
    free(data);
    return nullptr;
  }
  const int64_t pixels = (int64_t)ima->x * ima->y;
  const int32_t sample_bytes = one_bit ? 1 : ima->g2.pix_store / 8;
  const int64_t bytes_per_pixel = (int64_t)sample_bytes * (one_bit ? 1 : ima->g2.pix_plane);
  const int64_t a = one_bit ? (pixels + 7) / 8 : Image_Size_Product({bytes_per_pixel, ima->x, ima->y});
  const int64_t frames = (int64_t)ima->z * ima->t;
  const int64_t total = one_bit ? (pixels * frames + 7) / 8 : Image_Size_Product({a, frames});
  // One-bit frames of a pixel count that is not a multiple of 8 are decoded
  // apart, then moved to their bits.
  const bool bitwise = one_bit && pixels % 8 != 0;
  if (a <= 0 || total <= 0 || total > INT32_MAX) {
    NEMA_Report_Resolution(owner, ima);
    free(data);
    return nullptr;
  }
  auto* out = static_cast<uint8_t*>(calloc((size_t)total, 1));
  auto* frame_bits = bitwise ? static_cast<uint8_t*>(calloc((size_t)a, 1)) : nullptr;
  if (!out || (bitwise && !frame_bits)) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_CALLOC, out ? "ima_ret" : "ima_out", (int)(out ? a : total), 1);
    free(out);
    free(data);
    return nullptr;
  }
  Error_Fct(owner, KIND_TRACE3, "NEMA_Decompress_RLE: nb_frame = %d", (int)frames);
  const auto* table = static_cast<const Storage_NEMA*>(ima->g2.storage);
  const int64_t decoded = table && data && size > 0 ? std::min<int64_t>(table->count, frames) : 0;
  // Frame i decoded into its place of the output; false when it cannot be.
  auto one = [&](int64_t i) {
    const int32_t start = table->image_offset[i];
    Error_Fct(owner, KIND_TRACE3, "NEMA_Decompress_RLE: image offset -> start[%d] = %d", (int)i, start);
    // A frame must start inside the data; a length past its end is cut.
    if (start < 0 || start >= size) {
      Error_Fct(owner, KIND_TRACE3, "NEMA_Decompress_RLE: frame %d starts outside the %d bytes of data", (int)i, size);
      return false;
    }
    const int32_t length = (int32_t)std::min<int64_t>(Frame_Length(table, i, frames, start), (int64_t)size - start);
    Error_Fct(owner, KIND_TRACE3, "NEMA_Decompress_RLE: start=%d, size=%d", start, length);
    if (size >= 8)
      Error_Fct(owner, KIND_TRACE3, "NEMA_Decompress_RLE: data = 0x%02x 0x%02x 0x%02x 0x%02x ",
                NEMA_Get_UShort(0, data), NEMA_Get_UShort(0, data + 2), NEMA_Get_UShort(0, data + 4),
                NEMA_Get_UShort(0, data + 6));
    // A one-bit frame is decoded as one row of its packed bytes.
    uint8_t* to = bitwise ? frame_bits : out + i * a;
    const int32_t columns = one_bit ? (int32_t)a : ima->x, rows = one_bit ? 1 : ima->y;
    const bool done = length > 0 && NEMA_Decompress_RLE_2(owner, ima->NEMA_transfert, to, data + start, columns, rows,
                                                           (int32_t)bytes_per_pixel, length, sample_bytes) != 0;
    for (int64_t j = 0; done && bitwise && j < pixels; ++j) {
      const int64_t at = i * pixels + j;
      if ((frame_bits[j >> 3] >> (j & 7)) & 1) out[at >> 3] |= (uint8_t)(1u << (at & 7));
    }
    return done;
  };
  bool ok = decoded > 0;
  const int threads = NEMA_Frame_Threads();
  if (ok && !bitwise && decoded > 2 && threads > 1 && total >= (int64_t{1} << 20)) {
    // Side by side, each frame into its own place; taken in order up to the
    // first that fails, as one after the other.
    NEMA_Frame_Pool pool(decoded, nullptr);
    pool.Run(threads, [&](int64_t i, NEMA_Frame_Pool::Frame& f, Image_Header*) {
      f.decoded = one(i);
      if (!f.decoded) pool.Stop_After(i);
    });
    for (int64_t i = 0; i < decoded && ok; ++i) {
      pool.Take(i, nullptr);
      ok = pool[i].decoded;
    }
  } else {
    for (int64_t i = 0; i < decoded && ok; ++i) ok = one(i);
  }
  free(frame_bits);
  free(data);
  if (!ok) {
    free(out);
    Failed(owner);
    return nullptr;
  }
  // The segments of a frame are spread into pixels: its samples lie side by
  // side, whatever the header said, each in the machine's byte order.
  ima->g2.pix_config = 0;
  ima->g2.pix_swap = 0;
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  return out;
}
