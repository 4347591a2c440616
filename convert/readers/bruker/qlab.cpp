// AVS field files of ultrasound volumes: "dimN", "data" and "scaleN" entries
// of the text header describe the samples behind its form feed.
#include "convert/readers/bruker/qlab.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/readers.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

// Source tag that each Reader_Input of this reader is opened with.
constexpr const char* kSource = "local_Philips_QLAB";
// Line length limit handed to Read_Header_Line for each header line.
constexpr int kLineBuffer = 260;

// Reads a decimal count and clamps it to 0..65535, so "70000" gives 65535, "-3" gives 0, and text
// without leading digits gives 0.
uint16_t Dim_Of(const char* text) {
  const long v = strtol(text, nullptr, 10);
  return static_cast<uint16_t>(std::clamp<long>(v, 0, 65535));
}

// Stored and significant bits are the same and the high bit is one below them, so 16 gives high
// bit 15; pix_config is written only when config is nonzero, so byte and short leave it as it was.
void Set_Type(Image_Header* ima, uint16_t bits, uint8_t sign, uint8_t config) {
  ima->g2.pix_store = bits;
  ima->g2.pix_size = bits;
  ima->g2.pix_sign = sign;
  ima->g2.pix_high_bit = static_cast<uint8_t>(bits - 1);
  if (config) ima->g2.pix_config = config;
}

// The key arrives lower-cased from Interpret. Data types compare only their first three letters,
// case-insensitively, so "sho" or "SHORTS" select 16-bit signed; an unknown type leaves pix_size
// 0, which the header check later rejects.
void Apply(HWND owner, Image_Header* ima, const std::string& key, const char* value) {
  if (key == "dim1") ima->x = Dim_Of(value);
  else if (key == "dim2") ima->y = Dim_Of(value);
  else if (key == "dim3") ima->z = Dim_Of(value);
  else if (key == "dim4") ima->t = Dim_Of(value);
  else if (key == "data") {
    if (strncasecmp(value, "byte", 3) == 0) Set_Type(ima, 8, 0, 0);
    else if (strncasecmp(value, "short", 3) == 0) Set_Type(ima, 16, 1, 0);
    else if (strncasecmp(value, "float", 3) == 0) Set_Type(ima, 32, 0, 1);
  } else if (key.size() == 6 && key.compare(0, 5, "scale") == 0 && key[5] >= '1' && key[5] <= '4') {
    // Maps '1'..'4' to x, y, z and t, so "scale3=0.5" sets spacing.z to 0.5; "scale5" fails the
    // range test and gets the unknown-key warning.
    float* spacing[4] = {&ima->g1.spacing.x, &ima->g1.spacing.y, &ima->g1.spacing.z, &ima->g1.spacing.t};
    *spacing[key[5] - '1'] = static_cast<float>(strtod(value, nullptr));
  } else {
    Error_Fct(owner, Warning_Kind, MK_WARNING_BARE " unknown key word (" MK_BLUE "%s" MK_BLACK ") in  QLAB header",
              key.c_str());
  }
}

// Interprets one header line: its comment, then key=value tokens up to the
// first token without "=".
void Interpret(HWND owner, Image_Header* ima, std::string line) {
  // Cuts the line at its first NUL so later searches see only the text before it.
  line.resize(strlen(line.c_str()));
  // Text from the first '#' or '*' is dumped only when a character follows the mark, then cut off,
  // so key=value tokens after it are never applied.
  const size_t mark = line.find_first_of("#*");
  if (mark != std::string::npos) {
    if (mark + 1 < line.size()) Error_Fct(owner, Dump_Kind, MK_BLUE "%s", line.c_str() + mark);
    line.resize(mark);
  }
  // Keys must be lower-case to match Apply's literals; values are lowered too, which does not
  // change numbers.
  for (char& c : line) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  size_t pos = 0;
  for (;;) {
    // Blanks, commas, semicolons and tabs all separate tokens, so "dim1=64, dim2=64" yields two
    // entries, while "dim1 = 64" yields the token "dim1" without '=' and ends the line.
    const size_t start = line.find_first_not_of(" ,;\t", pos);
    if (start == std::string::npos) return;
    const size_t end = std::min(line.find_first_of(" ,;\t", start), line.size());
    const std::string token = line.substr(start, end - start);
    const size_t eq = token.find('=');
    if (eq == std::string::npos) return;
    const std::string key = token.substr(0, eq);
    const std::string value = token.substr(eq + 1);
    Error_Fct(owner, Dump_Kind, MK_BLACK "%15s = " MK_BLUE "%s", key.c_str(), value.c_str());
    Apply(owner, ima, key, value.c_str());
    pos = end;
  }
}

}  // namespace

// Every line is interpreted, including the last one. Only a line ended by a line feed leads to
// another read, so the form feed or the end of input closes the header.
int QLAB_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE4, "in QLAB_Read_Header_2()");
  ima->g2.pix_plane = 1;
  Error_Fct(owner, Dump_Kind, MK_BOLD MK_BLACK "------ ------ QLAB Header ------ ------");
  std::string line;
  for (;;) {
    const Reader_Input::Line_End end = in.Read_Header_Line(&line, kLineBuffer, true, __LINE__);
    if (end == Reader_Input::LINE_FAILED) return 0;
    Interpret(owner, ima, line);
    if (end != Reader_Input::LINE_FEED) break;
  }
  // x, y and a recognised data type are required; z and t may stay as the caller set them.
  if (!ima->x || !ima->y || !ima->g2.pix_size) {
    Error_Fct(owner, Error_Kind, MK_ERROR_BARE " missing X, Y or TYPE in QLAB header");
    return 0;
  }
  // With t left at 1 by the caller, "dim3=100" gives 100.
  return ima->t * ima->z;
}

// Fixes the orientation as horizontal +x and vertical -y with one time point, then parses the
// header. The input position after the header, taken before closing, becomes the sample offset;
// the slice count z is returned.
int Philips_QLAB_Read_Header(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Philips_QLAB_Read_Header()");
  ima->flags |= IMA_ORIENTATION_KNOWN | IMA_ORIENTATION_KNOWN_2 | IMA_BYTE_ORDER_KNOWN;
  ima->modality = MODALITY_US;
  ima->scan_type = 1;
  ima->t = 1;
  ima->g2.pix_swap = 0;
  ima->g1.orient_h.x = 1, ima->g1.orient_h.y = 0, ima->g1.orient_h.z = 0;
  ima->g1.orient_v.x = 0, ima->g1.orient_v.y = -1, ima->g1.orient_v.z = 0;
  Reader_Input in(owner, kSource);
  if (!in.Open(ima, __LINE__)) return 0;
  const int result = QLAB_Read_Header_2(owner, in, ima);
  const int64_t position = in.Tell();
  in.Close();
  if (!result) return 0;
  // Offsets beyond the 32-bit range are clamped to INT32_MAX.
  ima->ima_offset = static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX));
  return ima->z;
}
