/*
 * Helpers for the older Signa layouts. Cut right-aligns a fixed-width text field.
 * Read_Coded_Pixels allocates the record's pixel buffer and returns the compressed bytes that
 * follow the header.
 */
#include <algorithm>
#include <cstdio>

#include "convert/core/reader_input.h"
#include "convert/readers/ge/ge_older.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace ge_older {

std::string Cut(const uint8_t* b, int at, int width) {
  const std::string field = Field(b, at, width);
  char text[256];
  // "%*s" pads on the left to width, so "AB" at width 6 becomes "    AB". The result is capped at
  // 255 characters.
  snprintf(text, sizeof text, "%*s", width, field.c_str());
  return text;
}

uint8_t* Read_Coded_Pixels(HWND owner, Image_Header* ima, const char* source, int64_t* length) {
  Reader_Input in(owner, source);
  if (!in.Open(ima, __LINE__)) return nullptr;
  *length = static_cast<int64_t>(ima->file_size) - ima->ima_offset;
  Error_Fct(owner, KIND_TRACE3, "--> compressed: %d bytes image:%dx%d", static_cast<int>(*length), ima->x, ima->y);
  if (!in.Seek(ima->ima_offset, __LINE__)) return nullptr;
  const size_t count = static_cast<size_t>(ima->x) * ima->y;
  // The zero-filled buffer holds x times y 16-bit pixels, at least one, so a 0 by 0 matrix still
  // allocates.
  void* data = calloc(std::max<size_t>(count, 1), 2);
  if (!data) {
    Report_Alloc_Failure(owner, __LINE__, source, ALLOC_CALLOC, "ima->data", static_cast<int64_t>(count), 2);
    return nullptr;
  }
  ima->data = static_cast<uint8_t*>(data);
  // The coded bytes come back as a separate buffer, apart from ima->data.
  return in.Read_New(*length, "buffer", __LINE__);
}

}  // namespace ge_older
