// Field helpers shared by the row-coded CT and Shimadzu readers: fixed-width
// header texts, decimal numbers in text fields, and the labelled lines of
// the header dumps.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/message.h"
#include "util/text_markup.h"

namespace rowcoded {

// The field of `width` bytes cut at its first zero byte.
inline std::string Field(const void* at, size_t width) {
  const char* s = static_cast<const char*>(at);
  return std::string(s, strnlen(s, width));
}

// The field without trailing blanks, then without leading blanks.
inline std::string Field_Trimmed(const void* at, size_t width) {
  std::string s = Field(at, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  const size_t lead = s.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : s.substr(lead);
}

// A decimal integer at the start of the field: leading blanks skipped, an
// optional sign, the digits up to the first other character; 0 without any.
inline int Field_Decimal(const void* at, size_t width) {
  return atoi(Field(at, width).c_str());
}

// One dump line: the label in black padded to 24 characters with its leading
// blank, then the value in blue. Written at the dump kind, so nothing shows
// while that kind is 0.
inline void Dump_Value(HWND owner, const char* label, const char* format, ...) {
  if (!Dump_Kind) return;
  char value[512];
  va_list args;
  va_start(args, format);
  vsnprintf(value, sizeof value, format, args);
  va_end(args);
  Error_Fct(owner, Dump_Kind, MK_BLACK " %-23s" MK_BLUE " %s" MK_BLACK, label, value);
}

inline void Dump_Banner(HWND owner, const char* banner) {
  Error_Fct(owner, Dump_Kind, MK_BOLD "%s" MK_NORMAL, banner);
}

}  // namespace rowcoded
