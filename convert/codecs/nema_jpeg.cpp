// JPEG-family frames of DICOM pixel data handed to the program's decoders.
#include "convert/codecs/jpeg_lossless.h"
#include "convert/codecs/nema_decoders.h"

// One lossless frame through the program's own decoder; its samples come out
// interleaved.
uint8_t* NEMA_Decompress_Lossless(HWND, Image_Header* ima, uint8_t* data, int32_t length) {
  ima->g2.pix_config = 0;
  return JPEG_Lossless_Image(data, length);
}
