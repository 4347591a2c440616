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
