// Stand-ins for the open, research and other format readers until they are built: probes answer
// "not mine", readers report that they are missing and fail, storage free
// clears the storage and copy gives none. Weak, so tests can script their own.
// This file goes when the real readers arrive.
#include "convert/core/readers.h"
#include "convert/core/header_copy.h"

// Declared weak, so a strong definition of the same name linked into the program, such as a test's
// own, replaces this one. Each int-returning reader here reports its own name through
// Seam_Reader_Missing, does not touch the record and returns 0, the failing result.
__attribute__((weak)) int Raw_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Raw_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int IGB_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "IGB_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Lead_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Lead_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Lumisys_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Lumisys_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Sirona_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Sirona_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int JMorita_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "JMorita_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int SMIS_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "SMIS_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int NRRD_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "NRRD_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Imatron_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Imatron_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Analyze_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Analyze_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Materialise_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Materialise_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Varian_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Varian_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int PNG_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "PNG_Read_Header");
  (void)ima;
  return 0;
}

__attribute__((weak)) int JPEG_Read_Header(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "JPEG_Read_Header");
  (void)ima;
  return 0;
}

// The list-taking readers pass the whole list to Vald_Image_Header_Free_List and return nullptr,
// so after this call the caller holds no list. tar.cpp defines TAR_Read_Header without the weak
// attribute, so that definition wins when both are linked in.
__attribute__((weak)) Image_Header_List TAR_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "TAR_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// Same contract as TAR_Read_Header above: report, release the list, return nullptr; a caller that
// keeps the old pointer must not use it.
__attribute__((weak)) Image_Header_List Interfile_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Interfile_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

__attribute__((weak)) Image_Header_List Pegasus_Read_Header(HWND owner, Image_Header_List list) {
  Seam_Reader_Missing(owner, "Pegasus_Read_Header");
  Vald_Image_Header_Free_List(owner, list);
  return nullptr;
}

// The image readers follow the header readers' pattern: the name is reported, this function leaves
// the record as it was, and 0 tells the caller that the read failed.
__attribute__((weak)) int Lead_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Lead_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Sirona_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Sirona_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Pegasus_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Pegasus_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int Varian_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "Varian_Read_Image");
  (void)ima;
  return 0;
}

// GDI_Read_Image has no header counterpart here; it answers 0 like the others, after the same
// report.
__attribute__((weak)) int GDI_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "GDI_Read_Image");
  (void)ima;
  return 0;
}

__attribute__((weak)) int JPEG_Read_Image(HWND owner, Image_Header* ima) {
  Seam_Reader_Missing(owner, "JPEG_Read_Image");
  (void)ima;
  return 0;
}
