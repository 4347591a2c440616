// Small text helpers of the ultrasound TIFF header readers: names of coded
// values and trimmed copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "util/text.h"

// The name of a code in a table, or `other` for a code outside it.
template <size_t N>
const char* Us_Name_Of(const char* const (&names)[N], int64_t code, const char* other = "INVALID VALUE") {
  return code >= 0 && static_cast<uint64_t>(code) < N ? names[code] : other;
}

// A copy of a text without its outer blanks.
inline std::string Us_Trimmed(const char* text) {
  std::string s = text ? text : "";
  Str_Trim(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}
