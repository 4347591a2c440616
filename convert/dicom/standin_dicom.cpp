// Stand-ins for the DICOM file reader until they are built: probes answer
// "not mine", readers report that they are missing and fail, storage free
// clears the storage and copy gives none. Weak, so tests can script their own.
// This file goes when the real readers arrive.
#include "convert/core/readers.h"
#include "convert/core/header_copy.h"

__attribute__((weak)) int NEMA_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "NEMA_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) Image_Header_List NEMA_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "NEMA_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) void NEMA_Free_Header(HWND owner, Image_Header* ima) {
  (void)owner;
  if (ima) ima->g2.storage = nullptr;
}

__attribute__((weak)) void* NEMA_Copy_Compression(HWND owner, Image_Header* source) {
  (void)owner;
  (void)source;
  return nullptr;
}

__attribute__((weak)) int NEMA_Get_Format(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size) {
  (void)owner;
  (void)input_kind;
  (void)handle;
  (void)input;
  (void)size;
  return 0;
}
