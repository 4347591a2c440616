// Field readers and record updates shared by the Signa header-block decoders.
// Numbers are big-endian at any byte offset of the block.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "util/swab.h"

namespace ge_blocks {

inline int16_t S16(const uint8_t* b, int at) { return Swab_Get_Short(1, b + at); }
inline uint16_t U16(const uint8_t* b, int at) { return Swab_Get_UShort(1, b + at); }
inline int32_t I32(const uint8_t* b, int at) { return Swab_Get_Int(1, b + at); }
inline float F32(const uint8_t* b, int at) { return Swab_Get_Float(1, b + at); }
inline const char* Chars(const uint8_t* b, int at) { return reinterpret_cast<const char*>(b + at); }

// The entry trace of a decoder at kind 14.
void Trace(HWND owner, const char* name);

// A fixed-width text field into an empty record text: at most `width`
// characters up to a zero byte, blanks (0x20 only) removed at the end and
// skipped at the start; nothing for an empty result or a field that already
// holds a text. False after an allocation failure (reported).
bool Text_Fill(HWND owner, char** slot, const uint8_t* b, int at, int width, const char* var, const char* source,
               int line);

// A person name through the name parser, cut by `format`, only while the
// name is undefined.
void Name_Fill(Person_Name* name, const char* format, const uint8_t* b, int at);

// True when the exam type field begins with "CT".
bool Exam_Is_CT(const uint8_t* b, int at);

// Date and time from seconds since 1970, local time; a negative count
// leaves both as they were.
void Set_Unix(Date_Record* date, Time_Record* time, int32_t seconds);

// Age by unit: 0 years, 1 months, 2 days, 3 weeks (stored as days, kept to
// 16 bits); any other unit stores nothing.
void Set_Age(Image_Header* ima, int16_t age, int32_t unit);

// Sex: 1 male, 2 female; any other code (0 is "unknown") leaves the record's
// sex as it was.
void Set_Sex(Image_Header* ima, int32_t code);

// Contrast agents by mode: 1 oral, 2 intravenous, 3 intravenous then oral,
// by the text rule: the oral field of 17 characters, the intravenous one up
// to the oral field's start. False after an allocation failure.
bool Set_Contrast(HWND owner, Image_Header* ima, int16_t mode, const uint8_t* b, int iv_at, int oral_at,
                  const char* source);

// Scout bits: when scan_type holds SCOUT, scout type 1 adds SAGITTAL and 2
// adds CORONAL.
void Add_Scout_Bits(Image_Header* ima, int32_t scout_type);

// Scan_Type bits of an image plane code: 1 scout, 2 axial, 4 sagittal,
// 8 coronal, 16/18/20/24 oblique, 0 for every other code.
uint16_t Plane_Bits(int32_t plane);

// Position and row and column directions from three corners (R, A, S
// floats) at tl, tl + 12 and tl + 24: the origin is the top left-hand corner,
// the row direction TR - TL, the column direction BR - TR, both normalised.
// Sets the orientation flags and orientation mode 1.
void Set_Corners(Image_Header* ima, const uint8_t* b, int tl);

// Extent x and y from the matrix and the pixel spacing.
void Set_Extent(Image_Header* ima);

}  // namespace ge_blocks
