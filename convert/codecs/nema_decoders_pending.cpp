// Frame decoders of DICOM pixel data whose codecs are not built yet: each
// reports that it is missing and decodes nothing. A decoder leaves this file
// when it is built.
#include <cstdlib>

#include "convert/codecs/nema_decoders.h"
#include "convert/core/reader_table.h"

namespace {
uint8_t* Missing(HWND owner, const char* name) {
  Reader_Report_Missing(owner, name);
  return nullptr;
}
}  // namespace

uint8_t* NEMA_Decompress_JasPer(HWND owner, Image_Header*, uint8_t*, int32_t) {
  return Missing(owner, "NEMA_Decompress_JasPer");
}
