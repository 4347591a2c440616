// Picker readers: the second stage of the IQ/PQ image reader.
#pragma once

#include <string>

#include "convert/core/image_header.h"
#include "platform/win_types.h"

// The difference-coded pixels of an IQ/PQ slice at `ima_offset`: a word count
// and 16-bit code words of differences, absolute values and runs of -1000.
int Picker_Read_Compressed(HWND owner, Image_Header* ima);

// A value without its leading and trailing blanks.
inline std::string Picker_Trimmed(const std::string& value) {
  const size_t b = value.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  return value.substr(b, value.find_last_not_of(' ') - b + 1);
}
