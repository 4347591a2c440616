// Pieces shared by the readers of key:value text headers (Raw, IGB, NRRD):
// the dump line of a pair, the comment cut, the token walk, number readers,
// owned-text stores and the series number taken from a file name.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"
#include "convert/readers/open/record_text.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/path.h"
#include "util/text.h"

// One decoded pair of a header dump: the key right-aligned in 15 columns.
inline void Text_Header_Dump(HWND owner, const char* key, const char* value) {
  Error_Fct(owner, Dump_Kind, "%15s : %s", key, value);
}

// Cuts the line at its first '*' or '#' and gives what follows the marker
// (none when the line has no marker).
inline bool Text_Header_Cut_Comment(std::string* line, std::string* comment) {
  const size_t at = line->find_first_of("*#");
  if (at == std::string::npos) return false;
  *comment = line->substr(at + 1);
  line->resize(at);
  return true;
}

// The tokens of a line split at any of `separators`; with `quotes`,
// separators inside double quotes do not split.
inline std::vector<std::string> Text_Header_Tokens(const std::string& line, const char* separators, bool quotes) {
  std::vector<std::string> tokens;
  std::string token;
  bool in_quotes = false, any = false;
  for (char c : line) {
    if (quotes && c == '"') in_quotes = !in_quotes;
    if (!in_quotes && strchr(separators, c)) {
      if (any) tokens.push_back(token);
      token.clear();
      any = false;
      continue;
    }
    token += c;
    any = true;
  }
  if (any) tokens.push_back(token);
  return tokens;
}

// Decimal integer: leading blanks, a sign, digits; 0 when there are none.
// Values beyond 64 bits stop at the nearest limit; callers cut to their field.
inline int64_t Text_Header_Int(const char* value) { return strtoll(value, nullptr, 10); }
inline uint32_t Text_Header_Hex(const char* value) { return static_cast<uint32_t>(strtoull(value, nullptr, 16)); }
inline float Text_Header_Real(const char* value) { return static_cast<float>(strtod(value, nullptr)); }

// Replaces an owned text of the record by a copy of `text` (at most `width`
// characters, trimmed); an empty result leaves the field empty. False after
// an allocation failure (reported with `var`).
inline bool Text_Header_Store(HWND owner, char** field, const std::string& text, size_t width, const char* source,
                              int line, const char* var) {
  std::string cut = text.substr(0, width);
  return Record_Text_Replace(owner, field, Str_Trim(cut.data()), var, line, source);
}

// The series number that a file name carries: the run of digits that ends
// the name (without folder and extension), characters behind the last digit
// ignored; 0 when the name has no digit.
inline uint32_t Text_Header_Series_From_Name(const char* input) {
  const std::string name = Path_Split(input).name;
  size_t end = name.find_last_of("0123456789");
  if (end == std::string::npos) return 0;
  size_t start = end;
  while (start > 0 && isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  return static_cast<uint32_t>(strtoull(name.substr(start, end + 1 - start).c_str(), nullptr, 10));
}

// The header operation of the readers whose pixels follow their header in the
// same input (IGB, NRRD): the defaults of a bottom-up axial volume, the series
// number of a file's name, the parse, and the position where the parse left
// the input as the data offset. z when the header was read, else 0.
inline int Text_Header_Read_Volume(HWND owner, Image_Header* ima, const char* source, uint16_t modality,
                                   int (*parse)(HWND owner, Reader_Input& in, Image_Header* ima)) {
  ima->flags |= SLICE_ORG_BOT;
  ima->modality = modality;
  ima->scan_type = 1;
  ima->z = ima->t = 1;
  ima->g2.pix_swap = 0;
  ima->g1.orient_h = {1, 0, 0, 0};
  ima->g1.orient_v = {0, -1, 0, 0};
  Reader_Input in(owner, source);
  if (!in.Open(ima, __LINE__)) return 0;
  if (in.Is_File()) ima->g1.series_num = Text_Header_Series_From_Name(ima->input);
  const int ok = parse(owner, in, ima);
  const int64_t end = in.Tell();
  in.Close();
  if (!ok) return 0;
  ima->ima_offset = static_cast<int32_t>(end);
  return ima->z;
}
