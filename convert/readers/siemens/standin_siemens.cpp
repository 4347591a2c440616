// Stand-ins for the siemens, toshiba and shimadzu readers until they are built: probes answer
// "not mine", readers report that they are missing and fail, storage free
// clears the storage and copy gives none. Weak, so tests can script their own.
// This file goes when the real readers arrive.
#include "convert/core/readers.h"
#include "convert/core/header_copy.h"

// Each weak definition here gives way to any strong definition of the same name in the link, so a
// test or a real reader replaces it without changing this file. Each int-form header reader
// reports through Seam_Reader_Missing under its own name and returns 0, which callers take as
// failure. The record it is given is left as it was.
__attribute__((weak)) int Siemens_NUMARIS_1_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_NUMARIS_1_Read_Header");
  (void)ima;
  return 0;
}

// Same contract as above: a report under this function's name, the record untouched, and 0.
__attribute__((weak)) int Siemens_NUMARIS_2_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_NUMARIS_2_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Siemens_SomatomPlus_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_SomatomPlus_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Siemens_SomatomPlus4_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_SomatomPlus4_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Siemens_Vision_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_Vision_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Siemens_Somatom_DR_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_Somatom_DR_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Shimadzu_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Shimadzu_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Siemens_SPF_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_SPF_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Siemens_RDA_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_RDA_Read_Header");
  (void)ima;
  return 0;
}

// The list-form readers free the whole list they were handed and then return nullptr. The caller
// must drop its own pointer to that list and must not free it again.
__attribute__((weak)) Image_Header_List Toshiba_NM_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Toshiba_NM_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Toshiba_VF_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Toshiba_VF_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Toshiba_PD_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Toshiba_PD_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Shimadzu_MR_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Shimadzu_MR_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Siemens_ECAT_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Siemens_ECAT_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// The image readers follow the header readers' rule: a report under the function's name, the
// record untouched, and 0.
__attribute__((weak)) int Siemens_Somatom_DR_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Siemens_Somatom_DR_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int SPI_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "SPI_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int SPI_Read_Image_Lempel_Ziv(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "SPI_Read_Image_Lempel_Ziv");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Shimadzu_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Shimadzu_Read_Image");
  (void)ima;
  return 0;
}

// Only clears g2.storage on a non-null record; a null record is ignored.
__attribute__((weak)) void SPI_Free_Header(HWND owner, Image_Header* ima) {
  (void)owner;
  if (ima) ima->g2.storage = nullptr;
}

// Always answers nullptr whatever the source holds, so a copy made through it ends with no
// compressed storage in the target.
__attribute__((weak)) void* SPI_Copy_Compression(HWND owner, Image_Header* source) {
  (void)owner;
  (void)source;
  return nullptr;
}
