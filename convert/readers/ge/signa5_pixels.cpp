// Pixel decoders of the Signa "IMGF" files: a plain rectangle, packed rows
// (a span of stored values per row, the rest fill), a difference code, and
// the difference code over packed rows. All multi-byte values are
// big-endian. The code data are read whole and decoded in memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/reader_input.h"
#include "convert/readers/ge/ge_signa.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_Ge_Signa_5_image";

// The record's pixel buffer of x * y values, every one the fill value (the
// low 16 bits of the record's fill), so that pixels the data never reach
// hold fill rather than whatever the heap held.
uint16_t* Take_Data(HWND owner, Image_Header* ima) {
  const size_t count = static_cast<size_t>(ima->x) * ima->y;
  auto* data = static_cast<uint16_t*>(malloc(std::max<size_t>(count, 1) * 2));
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "ima->data", static_cast<int64_t>(count), 2);
    return nullptr;
  }
  std::fill(data, data + count, static_cast<uint16_t>(ima->g2.pix_fill & 0xFFFF));
  ima->data = reinterpret_cast<uint8_t*>(data);
  return data;
}

// One 16-bit value of the file's bytes: exchanged while the record says so.
inline uint16_t Stored_Value(const uint8_t* p, bool swap) {
  uint16_t v;
  memcpy(&v, p, 2);
  return swap ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

// Row r of the unpack table: the pad (fill values first, none when zero or
// less) and the count of stored values. A row the table does not reach is a
// row of fill; a negative count stores nothing.
void Row_Span(const Image_Header* ima, int r, int* pad, int* count) {
  *pad = 0;
  *count = 0;
  const auto* comp = static_cast<const Storage_GE_SIGNA_5*>(ima->g2.storage);
  if (!comp || !comp->unpack || 4 * static_cast<int64_t>(r) + 4 > comp->unpack_size) return;
  *pad = std::clamp<int>(Swab_Get_Short(1, comp->unpack + 4 * r), 0, ima->x);
  *count = std::max<int>(Swab_Get_Short(1, comp->unpack + 4 * r + 2), 0);
}

// The running value of the difference code over the code bytes.
struct Code_Reader {
  const uint8_t* bytes;
  int64_t size;
  int64_t pos = 0;
  uint16_t value = 0;

  // The next value; false when the code data are used up (also inside a
  // code whose further bytes are missing).
  bool Next(uint16_t* out) {
    if (pos >= size) return false;
    const uint8_t b = bytes[pos];
    if (b < 0x80) {
      const int delta = (b & 0x40) ? b - 0x80 : b;
      value = static_cast<uint16_t>(value + delta);
      pos += 1;
    } else if (b < 0xC0) {
      if (pos + 2 > size) return false;
      int delta = ((b & 0x3F) << 8) | bytes[pos + 1];
      if (delta & 0x2000) delta -= 0x4000;
      value = static_cast<uint16_t>(value + delta);
      pos += 2;
    } else {
      if (pos + 3 > size) return false;
      value = static_cast<uint16_t>((bytes[pos + 1] << 8) | bytes[pos + 2]);
      pos += 3;
    }
    *out = value;
    return true;
  }
};

// Opens the record's input at its data offset.
bool Open_At_Data(Reader_Input& in, const Image_Header* ima) {
  return in.Open(ima, __LINE__) && in.Seek(ima->ima_offset, __LINE__);
}

// The code data of storage codes 3 and 4: after a length word n when n + 4
// is within one byte of the bytes from the data offset to the end, else all
// those bytes, the first four included.
uint8_t* Read_Codes(Reader_Input& in, const Image_Header* ima, int64_t* n) {
  if (!Open_At_Data(in, ima)) return nullptr;
  const int64_t rem = in.Remaining();
  int32_t word = 0;
  if (!in.Read_I32(1, &word, __LINE__)) return nullptr;
  *n = word;
  if (word < 0 || std::llabs(static_cast<int64_t>(word) + 4 - rem) > 1) {
    if (!in.Seek(ima->ima_offset, __LINE__)) return nullptr;
    *n = rem;
  }
  return in.Read_New(*n, "buffer", __LINE__);
}

// The code data of a record, read whole; the input is closed once they are in.
struct Code_Data {
  uint8_t* bytes = nullptr;
  int64_t size = 0;
  ~Code_Data() { free(bytes); }
  bool Read(HWND owner, const Image_Header* ima) {
    Reader_Input in(owner, kSource);
    bytes = Read_Codes(in, ima, &size);
    return bytes != nullptr;
  }
};

void Codes_Exhausted(HWND owner, bool compack) {
  if (compack)
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Decoding \"Compress\" pixel data!");
  else
    Error_Fct(owner, Error_Kind, MK_ERROR "Decoding \"Compress\" pixel data!");
}

}  // namespace

int GE_SIGNA_5_Read_Image_Rect(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE5, "in GE_SIGNA_5_Read_Image_Rect()");
  uint16_t* data = Take_Data(owner, ima);
  if (!data) return 0;
  const size_t count = static_cast<size_t>(ima->x) * ima->y;
  Reader_Input in(owner, kSource);
  if (!Open_At_Data(in, ima) || !in.Read(data, static_cast<int64_t>(2 * count), __LINE__)) return 0;
  if (ima->g2.pix_swap)
    for (size_t i = 0; i < count; ++i) data[i] = Stored_Value(reinterpret_cast<uint8_t*>(data + i), true);
  return 1;
}

int GE_SIGNA_5_Read_Image_Packed(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE5, "in GE_SIGNA_5_Read_Image_Packed()");
  uint16_t* data = Take_Data(owner, ima);
  if (!data) return 0;
  Reader_Input in(owner, kSource);
  if (!Open_At_Data(in, ima)) return 0;
  const bool swap = ima->g2.pix_swap != 0;
  std::vector<uint8_t> span;
  for (int r = 0; r < ima->y; ++r) {
    int pad, count;
    Row_Span(ima, r, &pad, &count);
    span.resize(2 * static_cast<size_t>(count));
    if (!in.Read(span.data(), 2 * static_cast<int64_t>(count), __LINE__)) return 0;
    // Values beyond the row's end are read past, not stored.
    uint16_t* row = data + static_cast<size_t>(r) * ima->x;
    const int stored = std::min(count, ima->x - pad);
    for (int i = 0; i < stored; ++i) row[pad + i] = Stored_Value(&span[2 * static_cast<size_t>(i)], swap);
  }
  return 1;
}

namespace {

// The difference code over the whole image (Compress) or over the spans of
// the row table (Compack). Running out of code data is reported and ends the
// decoding, which still succeeds.
int Read_Coded(HWND owner, Image_Header* ima, bool packed) {
  Code_Data codes;
  uint16_t* data = Take_Data(owner, ima);
  if (!data || !codes.Read(owner, ima)) return 0;
  Code_Reader reader{codes.bytes, codes.size};
  if (!packed) {
    const size_t count = static_cast<size_t>(ima->x) * ima->y;
    for (size_t i = 0; i < count; ++i)
      if (!reader.Next(&data[i])) {
        Codes_Exhausted(owner, false);
        break;
      }
    return 1;
  }
  for (int r = 0; r < ima->y; ++r) {
    int pad, count;
    Row_Span(ima, r, &pad, &count);
    uint16_t* row = data + static_cast<size_t>(r) * ima->x;
    // Every code of the span is decoded; values beyond the row's end are
    // not stored.
    for (int i = 0; i < count; ++i) {
      uint16_t v;
      if (!reader.Next(&v)) {
        Codes_Exhausted(owner, true);
        return 1;
      }
      if (pad + i < ima->x) row[pad + i] = v;
    }
  }
  return 1;
}

}  // namespace

int GE_SIGNA_5_Read_Image_Compress(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE5, "in GE_SIGNA_5_Read_Image_Compress()");
  return Read_Coded(owner, ima, false);
}

int GE_SIGNA_5_Read_Image_Compack(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE5, "in GE_SIGNA_5_Read_Image_Compack()");
  return Read_Coded(owner, ima, true);
}
