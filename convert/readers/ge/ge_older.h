// The older GE files: PACE, CT 9800, Signa 3, Sytec and Lunar. Their
// pipeline entry points are in convert/core/readers.h; here are the block
// decoders and pixel decoders behind them, the CT 9800 row table and the
// fixed-width text helpers the decoders share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert/core/image_header.h"

// PACE: the study block (512 bytes) and the image block (1024 bytes) as they
// stand in the reader's 2048-byte buffer; each 1, or 0 after its message.
int GE_PACE_Read_Header_Study(HWND owner, const uint8_t* study, Image_Header* ima);
int GE_PACE_Read_Header_Image(HWND owner, const uint8_t* image, Image_Header* ima);
// Decodes a PACE pixel stream of `length` bytes into at most `wanted`
// values; the number of values written. Never reads past `length` bytes nor
// writes past `wanted` values.
int GE_PACE_Uncompress(HWND owner, const uint8_t* source, int16_t* values, int length, int wanted);

// CT 9800 row table of an image with an image map, on `g2.storage`: one
// half-width per row, `y` entries. Owned by the record; malloc'ed.
struct Storage_GE_CT9800 {
  int16_t* line_size;
};
// Set by the latest CT 9800 image header when it says an image map is used.
// The pixel decoder does not look at it: a record has its map when its own
// storage holds a row table.
extern uint8_t GE_CT9800_Map_Used;

// The least size of a CT 9800 header block: its decoders read up to byte 471.
constexpr int GE_CT9800_BLOCK_SIZE = 512;

int GE_CT9800_Read_Global_Header(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_CT9800_Read_Exam_Header(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_CT9800_Read_Image_Header(HWND owner, const uint8_t* block, Image_Header* ima);
// The row table from the image map (2 * y bytes); 0 after an allocation
// failure or an entry outside 0..x/2 (reported).
int GE_CT9800_Read_Image_Map(HWND owner, const uint8_t* block, Image_Header* ima);
// Hangs a copy of the source's row table on the target; 1 (also without
// one), 0 after an allocation failure.
int GE_CT9800_Copy_Header(HWND owner, Image_Header* target, Image_Header* source);

// Signa 3 blocks of 1024 bytes.
int GE_SIGNA_3_Read_Header_Study(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_3_Read_Header_Serie(HWND owner, const uint8_t* block, Image_Header* ima);
int GE_SIGNA_3_Read_Header_Image(HWND owner, const uint8_t* block, Image_Header* ima);
constexpr int GE_SIGNA_3_HEADER_SIZE = 14336;

// Sytec: the 5820-byte header.
int GE_Sytec_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
constexpr int GE_SYTEC_HEADER_SIZE = 5820;

namespace ge_older {

// The characters of a fixed-width field, up to its width or a zero byte.
inline std::string Field(const uint8_t* b, int at, int width) {
  const char* p = reinterpret_cast<const char*>(b + at);
  size_t n = 0;
  while (n < static_cast<size_t>(width) && p[n]) ++n;
  return std::string(p, n);
}
// The decimal value of a field's leading digits (after blanks and a sign).
inline int Field_Int(const uint8_t* b, int at, int width) { return atoi(Field(b, at, width).c_str()); }
// A field read as a decimal number with fraction and exponent.
inline double Field_Number(const uint8_t* b, int at, int width) { return atof(Field(b, at, width).c_str()); }
// A field formatted with a precision-limited conversion ("%16.16s").
std::string Cut(const uint8_t* b, int at, int width);

// The coded pixels of a record: opens its input, takes its `data` (x * y
// cleared 16-bit values, owned by the record from then on) and reads the
// `*length` = file_size - ima_offset bytes behind the header into a new
// buffer (malloc). None after a failure (reported).
uint8_t* Read_Coded_Pixels(HWND owner, Image_Header* ima, const char* source, int64_t* length);

}  // namespace ge_older
