// Stand-ins for the philips, picker, elscint and other scanner readers until they are built: probes answer
// "not mine", readers report that they are missing and fail, storage free
// clears the storage and copy gives none. Weak, so tests can script their own.
// This file goes when the real readers arrive.
#include "convert/core/readers.h"
#include "convert/core/header_copy.h"

// Each header reader reports its own name through Seam_Reader_Missing and returns 0 without
// touching ima. Being weak, it gives way to any strong definition of the same name linked into the
// program.
__attribute__((weak)) int Elscint_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Elscint_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Elscint_Esteen_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Elscint_Esteen_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Philips_HDL1_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Philips_HDL1_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Philips_MRH1_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Philips_MRH1_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Philips_JUSTFF_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Philips_JUSTFF_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Picker_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Picker_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Dichte_pQCT_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Dichte_pQCT_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Philips_QLAB_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Philips_QLAB_Read_Header");
  (void)ima;
  return 0;
}

// The list readers free the list they were handed with Vald_Image_Header_Free_List and return
// nullptr. The caller must not use that list afterwards, and gets no headers back.
__attribute__((weak)) Image_Header_List Bruker_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Bruker_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Picker_IIF_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Picker_IIF_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Fonar_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Fonar_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Camtronics_XA_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Camtronics_XA_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Optimed_XA_Compressed_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Optimed_XA_Compressed_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List ADAC_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "ADAC_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// The image readers behave like the header readers: they report their name and return 0, leaving
// ima and its data untouched.
__attribute__((weak)) int Bruker_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Bruker_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Elscint_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Elscint_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Philips_HDL1_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Philips_HDL1_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Philips_MRH1_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Philips_MRH1_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Picker_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Picker_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Dichte_pQCT_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Dichte_pQCT_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Camtronics_XA_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Camtronics_XA_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Optimed_XA_Compressed_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Optimed_XA_Compressed_Read_Image");
  (void)ima;
  return 0;
}

// Reports itself and returns 0, so no preprocessing takes place.
__attribute__((weak)) int Elscint_PreProc(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Elscint_PreProc");
  (void)ima;
  return 0;
}

// Only clears the g2.storage pointer and releases nothing through it. A null ima is ignored.
__attribute__((weak)) void Elscint_Free(HWND owner, Image_Header* ima) {
  (void)owner;
  if (ima) ima->g2.storage = nullptr;
}

// Returns nullptr for every source, so a copied header carries no compression storage.
__attribute__((weak)) void* Elscint_Copy_Compression(HWND owner, Image_Header* source) {
  (void)owner;
  (void)source;
  return nullptr;
}

// Like Elscint_Free, it only clears g2.storage, and a null ima is ignored.
__attribute__((weak)) void Dichte_pQCT_Free_Header(HWND owner, Image_Header* ima) {
  (void)owner;
  if (ima) ima->g2.storage = nullptr;
}

// Returns nullptr for every source, whatever its storage holds.
__attribute__((weak)) void* Dichte_pQCT_Copy_Compression(HWND owner, Image_Header* source) {
  (void)owner;
  (void)source;
  return nullptr;
}
