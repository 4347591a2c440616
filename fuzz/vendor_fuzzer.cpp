// The vendor pixel decoders, each on one compressed stream from memory:
// IS&C, SIENET, lossless-RICE, PMSCT RLE1 and RGB1, the SPI Huffman and
// Lempel-Ziv codings, and the GE PACE and CT 9800 codings.
//
// Input: byte 0 chooses the decoder (kDecoders), bytes 1-2 and 3-4 the width
// and height (little-endian, 0..64, or 0..512 with kLargeFlag), byte 5 the
// flags below; then the decoder's side data, then the stream:
//   SPI Huffman: a code count byte and six bytes a code (value, length, code,
//                little-endian words) before the chain of 7Fxx groups;
//   CT 9800:     with kMapFlag, the image map (2 * height bytes, big-endian
//                half-widths), taken only when the input holds all of it.
// The SPI and CT 9800 decoders live inside their image readers, which read
// the record's input: here a memory stream over the exact-size stream. The
// others take the bytes themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/codecs/isac.h"
#include "convert/codecs/pmsct.h"
#include "convert/codecs/rice.h"
#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_older.h"
#include "dicom/dicom_attribute.h"
#include "fuzz_support.h"

namespace {

enum Decoder : uint8_t { ISAC, SIENET, RICE, RLE1, RGB1, SPI_HUFFMAN, SPI_LEMPEL_ZIV, PACE, CT9800, kDecoders };

// A side of at most 512 samples: 512 x 512 is a real image size of these
// codings and costs a few milliseconds under the sanitizers. Without
// kLargeFlag a side is at most 64, so that most runs are short while odd,
// one-sample and empty shapes are all reached.
constexpr int kMaxSide = 512;
constexpr int kSmallSide = 64;
constexpr size_t kHeaderBytes = 6;

// Flags of byte 5.
constexpr uint8_t kExplicitVrFlag = 0x01;  // SPI: the chain's element headers
constexpr uint8_t kBigEndianFlag = 0x02;   // SPI: the chain's byte order
constexpr uint8_t kMapFlag = 0x04;         // CT 9800: rows of an image map
constexpr uint8_t kLargeFlag = 0x08;       // sides up to kMaxSide

// The linear code search of the SPI Huffman decoder runs once per pixel:
// tables beyond this many codes only slow the run down.
constexpr size_t kMaxCodes = 32;

// Reads every byte once, so that an output shorter than it claims is caught.
void Touch(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
}

// Runs a decoder that takes over its stream (malloc) and returns an image of
// `bytes` bytes (malloc) or none: the stream an exact-size copy, the image
// read and freed.
template <class Decode>
void Decode_Owned(const uint8_t* data, size_t size, size_t bytes, Decode decode) {
  auto* stream = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (!stream) abort();
  if (size) memcpy(stream, data, size);
  void* out = decode(stream, static_cast<int64_t>(size));
  if (out) Touch(out, bytes);
  free(out);
}

// A record reading the caller's bytes as its memory stream, as the pipeline
// hands a record to an image reader: dimensions, format, data at offset 0.
class Stream_Record {
 public:
  Stream_Record(const std::vector<uint8_t>& stream, int x, int y, uint16_t format, uint8_t mode)
      : ima_(Vald_Image_New_Header(nullptr)) {
    if (!ima_) abort();
    ima_->input_type = INPUT_STREAM;
    ima_->input = reinterpret_cast<char*>(const_cast<uint8_t*>(stream.data()));
    ima_->file_data = strdup("fuzz input");
    ima_->file_size = static_cast<int32_t>(stream.size());
    ima_->ima_offset = 0;
    ima_->x = static_cast<uint16_t>(x);
    ima_->y = static_cast<uint16_t>(y);
    ima_->format = format;
    ima_->NEMA_transfert = mode;
  }
  ~Stream_Record() {
    ima_->input = nullptr;  // the caller's
    Vald_Image_Free_Header(nullptr, ima_);
  }
  Stream_Record(const Stream_Record&) = delete;
  Stream_Record& operator=(const Stream_Record&) = delete;
  Image_Header* get() const { return ima_; }

  // The decoded pixels, x * y 16-bit samples, when the reader left any.
  void Touch_Pixels() const {
    if (ima_->data) Touch(ima_->data, static_cast<size_t>(ima_->x) * ima_->y * 2);
  }

 private:
  Image_Header* ima_;
};

// The number of codes of the SPI Huffman table at the start of the side
// data: the count byte, cut to the codes the input holds.
size_t Spi_Codes(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  return std::min<size_t>(data[0] % (kMaxCodes + 1), (size - 1) / 6);
}

// Hangs that table on the record, whose free releases it.
void Set_Spi_Table(Image_Header* ima, const uint8_t* data, size_t codes) {
  auto* s = static_cast<Storage_SPI*>(calloc(1, sizeof(Storage_SPI)));
  auto* values = static_cast<uint16_t*>(malloc(codes ? 6 * codes : 1));
  if (!s || !values) abort();
  for (size_t k = 0; k < 3 * codes; ++k) values[k] = static_cast<uint16_t>(data[1 + 2 * k] | data[2 + 2 * k] << 8);
  s->nb_Huffman = static_cast<uint16_t>(codes);
  s->Huffman = values;
  ima->g2.storage = s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes || size > INT32_MAX) return 0;
  fuzz::Quiet_Pipeline();
  const auto decoder = static_cast<Decoder>(data[0] % kDecoders);
  const uint8_t flags = data[5];
  const int side = (flags & kLargeFlag) ? kMaxSide : kSmallSide;
  const int x = (data[1] | data[2] << 8) % (side + 1);
  const int y = (data[3] | data[4] << 8) % (side + 1);
  const size_t n = static_cast<size_t>(x) * y;
  const uint8_t* rest = data + kHeaderBytes;
  size_t rest_size = size - kHeaderBytes;

  switch (decoder) {
    case ISAC: {
      // Exact sizes, so that a read past the stream or a write past the
      // image is caught.
      const std::vector<uint8_t> stream(rest, rest + rest_size);
      std::vector<int16_t> out(n);
      ISAC_Decode(nullptr, stream.data(), out.data(), static_cast<int64_t>(stream.size()), x, y);
      Touch(out.data(), out.size() * 2);
      break;
    }
    case SIENET: {
      const std::vector<uint8_t> stream(rest, rest + rest_size);
      std::vector<uint16_t> out(n);
      SIENET_Decode(stream.data(), static_cast<int64_t>(stream.size()), out.data(), static_cast<int64_t>(n));
      Touch(out.data(), out.size() * 2);
      break;
    }
    case RICE: {
      const std::vector<uint8_t> stream(rest, rest + rest_size);
      uint16_t* out = RICE_Decode_Level(stream.data(), static_cast<int64_t>(stream.size()), x, y);
      if (out) Touch(out, n * 2);
      free(out);
      break;
    }
    case RLE1:
      Decode_Owned(rest, rest_size, n * 2, [&](uint8_t* s, int64_t c) { return PMSCT_RLE1_Decode(s, c, x, y); });
      break;
    case RGB1:
      Decode_Owned(rest, rest_size, n * 3, [&](uint8_t* s, int64_t c) { return PMSCT_RGB1_Decode(s, c, x, y); });
      break;
    case SPI_HUFFMAN:
    case SPI_LEMPEL_ZIV: {
      const uint8_t mode = static_cast<uint8_t>(((flags & kExplicitVrFlag) ? NEMA_EXPLICIT_VR : 0) |
                                                ((flags & kBigEndianFlag) ? NEMA_BIG_ENDIAN : 0));
      const size_t codes = decoder == SPI_HUFFMAN ? Spi_Codes(rest, rest_size) : 0;
      const size_t table = decoder == SPI_HUFFMAN && rest_size > 0 ? 1 + 6 * codes : 0;
      const std::vector<uint8_t> stream(rest + table, rest + rest_size);
      Stream_Record r(stream, x, y, decoder == SPI_HUFFMAN ? FORMAT_SPI_COMPRESSED : FORMAT_SPI_LEMPEL_ZIV, mode);
      if (decoder == SPI_HUFFMAN) {
        Set_Spi_Table(r.get(), rest, codes);
        SPI_Read_Image(nullptr, r.get());
      } else {
        SPI_Read_Image_Lempel_Ziv(nullptr, r.get());
      }
      r.Touch_Pixels();
      break;
    }
    case PACE: {
      const std::vector<uint8_t> stream(rest, rest + rest_size);
      std::vector<int16_t> out(n);
      const int count = GE_PACE_Uncompress(nullptr, stream.data(), out.data(), static_cast<int>(stream.size()),
                                           static_cast<int>(n));
      if (count < 0 || static_cast<size_t>(count) > n) abort();
      Touch(out.data(), out.size() * 2);
      break;
    }
    case CT9800: {
      std::vector<uint8_t> map;
      const size_t map_bytes = 2 * static_cast<size_t>(y);
      if ((flags & kMapFlag) && rest_size >= map_bytes) {
        map.assign(rest, rest + map_bytes);
        rest += map_bytes;
        rest_size -= map_bytes;
      }
      const std::vector<uint8_t> stream(rest, rest + rest_size);
      Stream_Record r(stream, x, y, FORMAT_GE_CT9800, 0);
      // A refused map leaves the record without a usable row table, as the
      // header reader then fails the file.
      if (!map.empty() && !GE_CT9800_Read_Image_Map(nullptr, map.data(), r.get())) break;
      GE_CT9800_Read_Image(nullptr, r.get());
      r.Touch_Pixels();
      break;
    }
    case kDecoders:
      break;
  }
  return 0;
}
