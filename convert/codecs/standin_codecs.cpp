// Stand-ins for the pixel-data decoders until they are built: probes answer
// "not mine", readers report that they are missing and fail, storage free
// clears the storage and copy gives none. Weak, so tests can script their own.
// This file goes when the real readers arrive.
#include "convert/core/readers.h"

__attribute__((weak)) int ISAC_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "ISAC_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int SIENET_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "SIENET_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int RICE_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "RICE_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int PMSCT_RLE1_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "PMSCT_RLE1_Read_Image");
  (void)ima;
  return 0;
}

// Frame decoders of DICOM pixel data: report and decode nothing. The two
// that take over their buffer release it.
#include "convert/codecs/nema_decoders.h"
#include <cstdlib>

__attribute__((weak)) uint8_t* NEMA_Decompress_RLE(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size) {
  Seam_Reader_Missing(owner, "NEMA_Decompress_RLE");
  (void)ima;
  (void)size;
  free(buffer);
  return nullptr;
}

__attribute__((weak)) uint8_t* NEMA_Decompress_JPG(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size) {
  Seam_Reader_Missing(owner, "NEMA_Decompress_JPG");
  (void)ima;
  (void)size;
  free(buffer);
  return nullptr;
}

#define NEMA_FRAME_STANDIN(name)                                                                  \
  __attribute__((weak)) uint8_t* name(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size) { \
    Seam_Reader_Missing(owner, #name);                                                            \
    (void)ima;                                                                                    \
    (void)buffer;                                                                                 \
    (void)size;                                                                                   \
    return nullptr;                                                                               \
  }
NEMA_FRAME_STANDIN(NEMA_Decompress_GDI)
NEMA_FRAME_STANDIN(NEMA_Decompress_PVRG)
NEMA_FRAME_STANDIN(NEMA_Decompress_Lossless)
NEMA_FRAME_STANDIN(NEMA_Decompress_JasPer)
