// The raw native headers of the Siemens scanners: the decoders that take a
// header already in memory (the file readers and the DICOM reader's private
// element call them), the block decoders, and the field rules the readers
// share.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"
#include "convert/readers/open/record_text.h"
#include "util/message.h"
#include "util/swab.h"
#include "util/text_markup.h"

constexpr int SOMATOM_PLUS_HEADER_BYTES = 4096;
// The decoder of a SOMATOM PLUS header reads no byte at or past this offset.
constexpr int SOMATOM_PLUS_HEADER_USED = 0xD1B;
constexpr int NUMARIS_2_HEADER_BYTES = 5632;
constexpr int NUMARIS_1_HEADER_BYTES = 4096;
constexpr int VISION_HEADER_BYTES = 6144;
constexpr int SOMATOM_PLUS_4_HEADER_BYTES = 8192;

// SOMATOM PLUS: `header` holds SOMATOM_PLUS_HEADER_BYTES bytes.
int Siemens_SomatomPlus_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
// NUMARIS 2: `header` holds NUMARIS_2_HEADER_BYTES bytes; each block
// decoder is given the first byte of a block that lies wholly in the header.
int Siemens_NUMARIS_2_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
int NUMARIS_2_Installation(HWND owner, const uint8_t* block, Image_Header* ima);
int NUMARIS_2_Patient(HWND owner, const uint8_t* block, Image_Header* ima);
int NUMARIS_2_Image(HWND owner, const uint8_t* block, Image_Header* ima);
int NUMARIS_2_Measurement(HWND owner, const uint8_t* block, Image_Header* ima);
int NUMARIS_2_Image_Text(HWND owner, const uint8_t* block, Image_Header* ima);
// NUMARIS 1: `header` holds NUMARIS_1_HEADER_BYTES bytes.
int Siemens_NUMARIS_1_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
int NUMARIS_1_Installation(HWND owner, const uint8_t* block, Image_Header* ima);
int NUMARIS_1_Measurement(HWND owner, const uint8_t* block, Image_Header* ima);
int NUMARIS_1_Image_Text(HWND owner, const uint8_t* block, Image_Header* ima);
// VISION and SOMATOM AR: `header` holds VISION_HEADER_BYTES bytes.
int Siemens_Vision_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
// SOMATOM PLUS 4: `header` holds SOMATOM_PLUS_4_HEADER_BYTES bytes.
int Siemens_SomatomPlus4_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);

// The raw header kept in the value of a DICOM private element, for the DICOM
// reader. A value shorter than the bytes its decoder reads is not decoded.
// SOMATOM PLUS: 1 when decoded, 0 when not.
int Siemens_SomatomPlus_Decode_Value(HWND owner, const uint8_t* value, size_t length, Image_Header* ima);
// NUMARIS 2: a value that begins with the bytes 08 00 holds no raw header
// and is left alone; any other value is decoded and the pixels are then
// taken plain from byte 8192 of the DICOM file (`ima_offset` 8192,
// compression 0). 1 when decoded, 0 when not.
int Siemens_NUMARIS_2_Decode_Value(HWND owner, const uint8_t* value, size_t length, Image_Header* ima);

namespace siemens {

// A fixed-width text field: its characters up to the width or a NUL byte,
// trailing blanks removed and leading blanks skipped.
inline std::string Field_Text(const uint8_t* field, size_t width) {
  const size_t n = strnlen(reinterpret_cast<const char*>(field), width);
  size_t end = n;
  while (end > 0 && field[end - 1] == ' ') --end;
  size_t start = 0;
  while (start < end && field[start] == ' ') ++start;
  return std::string(reinterpret_cast<const char*>(field) + start, end - start);
}

// The field's characters up to the width or a NUL byte, as they stand.
inline std::string Field_Raw(const uint8_t* field, size_t width) {
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), width));
}

// The integer value of a fixed-width text: leading blanks skipped, an
// optional sign, then decimal digits up to the first other character; 0 when
// there are none. Never reads past the field.
inline int Field_Int(const uint8_t* field, size_t width) {
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool negative = false;
  if (i < width && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i)
    if (value < INT32_MAX) value = value * 10 + (field[i] - '0');
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int>(negative ? -value : value);
}

// Bits stored from the largest value a pixel may hold: the whole part of
// log2(v + 2) + 0.0001, the logarithm in single precision. A value whose
// v + 2 is not positive (after v + 1 wraps in 16 bits) gives 0.
inline uint16_t Bits_Stored(int16_t v) {
  const int16_t v1 = static_cast<int16_t>(v + 1);
  const int arg = v1 + 1;
  if (arg < 1) return 0;
  const float ln = logf(static_cast<float>(arg));
  return static_cast<uint16_t>(static_cast<int>(static_cast<double>(ln) / log(2.0) + 0.0001));
}

// Stores a copy of a text only when the field is empty and the text is not.
inline bool Fill(HWND owner, char** slot, const std::string& text, const char* var, int line, const char* source) {
  return Record_Text_Fill(owner, slot, text.c_str(), var, line, source);
}

// One line of a header dump: the label in black, the value in blue.
template <class... Args>
void Dump(HWND owner, const char* label, const char* format, Args... args) {
  const std::string f = std::string(MK_BLACK " %-21s" MK_BLUE) + format;
  Error_Fct(owner, Dump_Kind, f.c_str(), label, args...);
}
inline void Dump_Banner(HWND owner, const char* banner) { Error_Fct(owner, Dump_Kind, MK_BOLD "%s", banner); }

// How a dump line shows its field.
enum Dump_As : uint8_t {
  AS_INT,       // 32 bits, "%d" and the label's unit
  AS_INT_HEX,   // 32 bits, "%04x = %d"
  AS_HEX,       // 32 bits, "%04x"
  AS_SHORT,     // 16 bits, "%d" and the label's unit
  AS_SHORT_HEX, // 16 bits, "%02x = %d"
  AS_VAX,       // VAX float, "%f" and the label's unit
  AS_TEXT,      // `width` characters
  AS_NUMBER,    // 32 bits under the label the caller gives
  AS_BANNER,    // a bold heading
};
struct Dump_Field {
  int at;
  Dump_As as;
  const char* label;  // null: "?" with the offset
  const char* unit;
  int width;
};

// Dumps fields of a block in the given byte order.
template <size_t N>
void Dump_Fields(HWND owner, const uint8_t* b, Swab_Mode mode, const Dump_Field (&fields)[N],
                 const char* number_label = "") {
  for (const Dump_Field& f : fields) {
    char unknown[16];
    snprintf(unknown, sizeof unknown, "? (0x%03x):", f.at);
    const char* label = f.label ? f.label : unknown;
    const int32_t i32 = f.as <= AS_HEX || f.as == AS_NUMBER ? Swab_Get_Int(mode, b + f.at) : 0;
    const int16_t i16 = f.as == AS_SHORT || f.as == AS_SHORT_HEX ? Swab_Get_Short(mode, b + f.at) : 0;
    switch (f.as) {
      case AS_INT: Dump(owner, label, "%d%s", i32, f.unit); break;
      case AS_INT_HEX: Dump(owner, label, "%04x = %d", static_cast<unsigned>(i32), i32); break;
      case AS_HEX: Dump(owner, label, "%04x", static_cast<unsigned>(i32)); break;
      case AS_SHORT: Dump(owner, label, "%d%s", i16, f.unit); break;
      case AS_SHORT_HEX: Dump(owner, label, "%02x = %d", static_cast<uint16_t>(i16), i16); break;
      case AS_VAX: Dump(owner, label, "%f%s", Swab_Get_Float_VAX(mode, b + f.at), f.unit); break;
      case AS_TEXT: Dump(owner, label, "%s", Field_Raw(b + f.at, static_cast<size_t>(f.width)).c_str()); break;
      case AS_NUMBER: Dump(owner, number_label, "%d", i32); break;
      case AS_BANNER: Dump_Banner(owner, f.label); break;
    }
  }
}

// Reads the first n bytes of the record's input into `header` and sets
// `ima_offset` to the position after them; false after a reported failure.
// `line` is the caller's, for the failure traces.
inline bool Read_Header_Block(HWND owner, Image_Header* ima, const char* source, uint8_t* header, int n, int line) {
  Reader_Input in(owner, source);
  if (!in.Open(ima, line) || !in.Read(header, n, line)) return false;
  ima->ima_offset = static_cast<int32_t>(in.Tell());
  return true;
}

// 16-bit pixels with 12 bits stored; CT pixels are also unsigned with an
// intercept of -1024 (Hounsfield units).
inline void Set_12_Bit_Pixels(Image_Group_2& g2) {
  g2.pix_plane = 1;
  g2.pix_store = 16;
  g2.pix_size = 12;
  g2.pix_high_bit = 11;
}
inline void Set_CT_Pixels(Image_Group_2& g2) {
  Set_12_Bit_Pixels(g2);
  g2.pix_sign = 0;
  g2.pix_offset = -1024.0f;
  g2.pix_scale = 1.0f;
}

// A block of a header with a block directory: its name in the messages, its
// directory entry, the bytes its fields span from its start and its decoder.
struct Header_Block {
  const char* name;
  int entry;
  int span;
  int (*decode)(HWND, const uint8_t*, Image_Header*);
};

// Calls each block's decoder, in order, at its start (start[entry]); a block
// that does not lie wholly within the header's `size` bytes is reported and
// skipped. 0 when a decoder fails, else 1.
template <size_t N>
int Decode_Blocks(HWND owner, const uint8_t* header, int64_t size, const Header_Block (&blocks)[N],
                  const int64_t* start, Image_Header* ima) {
  for (const Header_Block& block : blocks) {
    const int64_t at = start[block.entry];
    if (at < 0 || at + block.span > size) {
      Error_Fct(owner, Error_Kind, MK_ERROR_BARE " Part of the header (=%s) is out of bounds!", block.name);
      continue;
    }
    if (!block.decode(owner, header + at, ima)) return 0;
  }
  return 1;
}

// Dumps the first `count` entries of a block directory (entry i at `first` +
// 2 x `words` x i), each with its two 16-bit words, as far as they lie in
// the header.
inline void Dump_Entries(HWND owner, const uint8_t* header, int64_t size, int first, int16_t words, int16_t count,
                         Swab_Mode mode) {
  for (int i = 0; i < count; ++i) {
    const int64_t at = first + 2 * static_cast<int64_t>(words) * i;
    if (at < 0 || at + 4 > size) break;
    Dump(owner, "entry:", "%2d %04x %04x", i, Swab_Get_UShort(mode, header + at), Swab_Get_UShort(mode, header + at + 2));
  }
}

// The study number of a file name: the characters from its start up to its
// first '-' (or its end), at most 79 of them.
constexpr size_t kStudyDigitsMax = 79;

}  // namespace siemens
