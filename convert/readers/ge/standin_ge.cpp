// Stand-ins for the GE readers until they are built: probes answer
// "not mine", readers report that they are missing and fail, storage free
// clears the storage and copy gives none. Weak, so tests can script their own.
// This file goes when the real readers arrive.
#include "convert/core/readers.h"
#include "convert/core/header_copy.h"

// Weak definition: a strong definition of the same name linked into the program replaces it. This
// one only reports the reader's name through Seam_Reader_Missing and returns 0, so the caller
// treats the header as not read.
__attribute__((weak)) int GE_SIGNA_3_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_SIGNA_3_Read_Header");
  (void)ima;
  return 0;
}

// Same as the other weak header readers: any strong definition wins at link time, and this one
// reports its name and returns 0.
__attribute__((weak)) int GE_SIGNA_5_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_SIGNA_5_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int GE_PACE_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_PACE_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int GE_Sytec_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_Sytec_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int GE_CT9800_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_CT9800_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int GE_Lunar_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_Lunar_Read_Header");
  (void)ima;
  return 0;
}

// On this failure path the list passed in is freed whole and null is returned, so the caller must
// neither use nor free `list` afterwards, just as after a failed real read.
__attribute__((weak)) Image_Header_List GE_GEMS_PET_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "GE_GEMS_PET_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// Returning 0 tells the caller that no pixel data were read into the record.
__attribute__((weak)) int GE_SIGNA_5_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_SIGNA_5_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int GE_PACE_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_PACE_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int GE_CT9800_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GE_CT9800_Read_Image");
  (void)ima;
  return 0;
}

// Only the record's storage pointer is cleared; nothing it pointed to is released here.
__attribute__((weak)) void GE_SIGNA_5_Free(HWND owner, Image_Header* ima) {
  (void)owner;
  if (ima) ima->g2.storage = nullptr;
}

// No copy of the compression storage is made, so a copied record ends up with null storage.
__attribute__((weak)) void* GE_SIGNA_5_Copy_Compression(HWND owner, Image_Header* source) {
  (void)owner;
  (void)source;
  return nullptr;
}

// Like GE_SIGNA_5_Free: the storage pointer is cleared and nothing is released.
__attribute__((weak)) void GE_CT9800_Free_Header(HWND owner, Image_Header* ima) {
  (void)owner;
  if (ima) ima->g2.storage = nullptr;
}

// Gives no copy, so a copied record has null storage.
__attribute__((weak)) void* GE_CT9800_Copy_Compression(HWND owner, Image_Header* source) {
  (void)owner;
  (void)source;
  return nullptr;
}
