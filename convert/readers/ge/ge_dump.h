// Header dumps of the Signa decoders: one line per field, the label in
// black padded to the block's label width, then the value in blue, written
// at the readers' dump kind (Dump_Kind; 0 sends nothing). Each block lists
// its fields as a table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

namespace ge_dump {

enum Kind : uint8_t {
  TEXT,        // characters; `format` cuts them ("%-13.13s")
  TEXT_BLOCK,  // characters shown on a line of their own under the label
  INT8,        // signed byte
  INT16,       // signed 16-bit
  INT32,       // signed 32-bit
  FLOAT,       // single-precision float
  FLOAT_HEX,   // float and its four bytes as a 32-bit integer
  TENTH16,     // signed 16-bit times 0.1
  TENTH32,     // signed 32-bit times 0.1
  TIMES10,     // signed 32-bit times 10
  MAGNET,      // signed 32-bit in 1/10000 tesla, shown in tesla
  DATE,        // seconds since 1970 as local time, empty for 0
  CODE16,      // unsigned 16-bit code named by `names`
  CODE32_LOW,  // the low 16 bits of a 32-bit code named by `names`
  AGE,         // signed 16-bit age with the unit code behind it, named by `names`
  PLANE,       // signed 16-bit image plane code by its name
  SCAN_MODE,   // 32-bit CT scan mode by its name
  SFOV,        // signed 16-bit scan-field-of-view type by its name
  RECON,       // signed 16-bit reconstruction algorithm by its name
};

struct Names {
  const char* const* texts;  // a null entry is shown as its number
  int count;
};

struct Field {
  int at;
  Kind kind;
  const char* label;
  const char* format;  // for numbers and texts; none for the named kinds
  Names names = {nullptr, 0};
};

template <size_t N>
constexpr Names Table(const char* const (&texts)[N]) {
  return {texts, static_cast<int>(N)};
}

// The banner (none when null) and one line per field of the table.
void Dump(HWND owner, const uint8_t* block, const char* banner, const Field* fields, size_t count, int label_width);

template <size_t N>
void Dump(HWND owner, const uint8_t* block, const char* banner, const Field (&fields)[N], int label_width) {
  Dump(owner, block, banner, fields, N, label_width);
}

// Name tables shared by the Signa layouts.
extern const Names kDetector, kTubeType, kDasType, kAgeUnit, kSex, kOffOn, kNoYes, kExamFormat, kPatientStatus,
    kSerieType, kScanType, kPosition, kEntry, kContrastMode, kScoutType;

}  // namespace ge_dump
