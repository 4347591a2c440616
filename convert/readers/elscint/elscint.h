// The stages of the Elscint CT reader and its row-table storage, for the
// pipeline's storage operations and the tests.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// The header block at the start of the file, and the row table behind it.
constexpr int ELSCINT_HEADER_BYTES = 1024;
constexpr int ELSCINT_TABLE_OFFSET = 1024;
constexpr int ELSCINT_TABLE_BYTES = 2048;
constexpr int ELSCINT_IMAGE_OFFSET = 3072;
// The row table holds this many row lengths before its last four bytes.
constexpr int ELSCINT_MAX_ROWS = 1022;
// The longest row the decoder takes, in 16-bit words; a row holds at least
// its start column, first value, count and last value.
constexpr int ELSCINT_MAX_ROW_WORDS = 5120;
constexpr int ELSCINT_MIN_ROW_WORDS = 4;

// The row table of one row-coded image, hung on `g2.storage`; each table
// holds `rows` entries and is owned by the record.
struct Storage_Elscint {
  int32_t* line_offset;   // file offset of each row
  int16_t* line_start;    // first column (0 for an empty row)
  int16_t* line_stop;     // first column plus count (0 for an empty row)
  int16_t* line_length;   // row length in 16-bit words (0: empty row)
  int32_t table_tail;     // last four bytes of the row table, kept as they are
  int32_t rows;           // entries of each table
};

// Decodes the 1024-byte header block into the record; 1, or 0 when a text
// copy fails (reported).
int Elscint_Read_Header_2(HWND owner, const uint8_t* header, Image_Header* ima);
// Hangs a copy of the source's row table on the target; 1 also when the
// source has none, 0 after a memory error (reported).
int Elscint_Copy_Header(HWND owner, Image_Header* target, Image_Header* source);
