// Frame decoders of DICOM pixel data whose codecs are not built yet: each
// reports that it is missing and decodes nothing. NEMA_Decompress_JPG,
// which takes over its buffer, releases it. A decoder leaves this file when it is built.
#include <cstdlib>

#include "convert/codecs/nema_decoders.h"
#include "convert/core/reader_table.h"

namespace {
uint8_t* Missing(HWND owner, const char* name) {
  Reader_Report_Missing(owner, name);
  return nullptr;
}
}  // namespace

uint8_t* NEMA_Decompress_JPG(HWND owner, Image_Header*, uint8_t* buffer, int32_t) {
  free(buffer);
  return Missing(owner, "NEMA_Decompress_JPG");
}

uint8_t* NEMA_Decompress_GDI(HWND owner, Image_Header*, uint8_t*, int32_t) {
  return Missing(owner, "NEMA_Decompress_GDI");
}

uint8_t* NEMA_Decompress_PVRG(HWND owner, Image_Header*, uint8_t*, int32_t) {
  return Missing(owner, "NEMA_Decompress_PVRG");
}

uint8_t* NEMA_Decompress_JasPer(HWND owner, Image_Header*, uint8_t*, int32_t) {
  return Missing(owner, "NEMA_Decompress_JasPer");
}
