// Stand-ins for the TIFF-family and ultrasound readers until they are built: probes answer
// "not mine", readers report that they are missing and fail, storage free
// clears the storage and copy gives none. Weak, so tests can script their own.
// This file goes when the real readers arrive.
#include "convert/core/readers.h"
#include "convert/core/header_copy.h"

// Weak: any strong definition of the same name in the link replaces this one. Returning 0
// recognises no input.
__attribute__((weak)) int TIFF_Get_Format(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size) {
  (void)owner;
  (void)input_kind;
  (void)handle;
  (void)input;
  (void)size;
  return 0;
}

// Reports the missing reader and returns 0, so the caller sees a failed header read.
__attribute__((weak)) int TIFF_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "TIFF_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Medison_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Medison_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int KretzFile_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "KretzFile_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int MVL_Medison_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "MVL_Medison_Read_Header");
  (void)ima;
  return 0;
}

// Frees the list it was given and returns nullptr, so the caller must not use that list
// afterwards.
__attribute__((weak)) Image_Header_List ATL_Image_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "ATL_Image_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List MVL_Samsung_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "MVL_Samsung_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List TIFF_Read_Header_Uncompressed(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "TIFF_Read_Header_Uncompressed");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) int ATL_Image_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "ATL_Image_Read_Image");
  (void)ima;
  return 0;
}

// The image read fails with 0 after the missing reader is reported.
__attribute__((weak)) int TIFF_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "TIFF_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int TIFF_Read_Image_Uncompressed(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "TIFF_Read_Image_Uncompressed");
  (void)ima;
  return 0;
}

__attribute__((weak)) int TIFF_PreProc(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "TIFF_PreProc");
  (void)ima;
  return 0;
}

// Only clears the storage pointer; nothing it pointed to is freed.
__attribute__((weak)) void TIFF_Free_Header(HWND owner, Image_Header* ima) {
  (void)owner;
  if (ima) ima->g2.storage = nullptr;
}

// nullptr: the copied record gets no storage.
__attribute__((weak)) void* TIFF_Copy_Compression(HWND owner, Image_Header* source) {
  (void)owner;
  (void)source;
  return nullptr;
}
