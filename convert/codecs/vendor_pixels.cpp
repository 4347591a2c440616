/*
 * Hands a decoder's pixel buffer to the image record. The buffer is grown to the size the record's
 * dimensions describe, with the added tail zeroed, and the record's old pixels are freed.
 */
#include "convert/codecs/vendor_pixels.h"

#include <cstdlib>
#include <cstring>

#include "convert/core/reformat.h"
#include "util/alloc_report.h"

int64_t Vendor_Record_Bytes(const Image_Header* ima) {
  const int64_t planes = ima->g2.pix_plane > 1 ? ima->g2.pix_plane : 1;
  // Stores under 8 bits still count as one byte per sample; e.g. 12 bits gives 12/8 = 1 byte, and
  // 16 gives 2.
  const int64_t width = ima->g2.pix_store / 8 > 0 ? ima->g2.pix_store / 8 : 1;
  return Image_Size_Product({ima->x, ima->y, ima->z, ima->t, planes, width});
}

int Vendor_Take_Pixels(HWND owner, Image_Header* ima, uint8_t* buffer, int64_t have, const char* source) {
  return Vendor_Take_Pixels_Of_Size(owner, ima, buffer, have, Vendor_Record_Bytes(ima), source);
}

int Vendor_Take_Pixels_Of_Size(HWND owner, Image_Header* ima, uint8_t* buffer, int64_t have, int64_t need,
                               const char* source) {
  if (need > have) {
    auto* grown = need > 0 ? static_cast<uint8_t*>(realloc(buffer, static_cast<size_t>(need))) : nullptr;
    if (!grown) {
      Report_Alloc_Failure(owner, __LINE__, source, ALLOC_REALLOC, "ima->data", need, 1);
      free(buffer);
      return 0;
    }
    memset(grown + have, 0, static_cast<size_t>(need - have));
    buffer = grown;
  }
  // The record's previous pixels are freed only on success.
  free(ima->data);
  ima->data = buffer;
  return 1;
}
