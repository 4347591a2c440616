// Entry points of the format readers and decoders that the reader table
// (convert/core/reader_table.h) names for each format code. Each takes the
// owner window of its messages first. A reader that is not built yet is
// declared here but has no definition; its table slot stays empty.
//
//   record header readers: fill the list's first record; non-zero on success.
//   list header readers: take the list and return the list to go on with, or
//     none after a failure, having released the list they were given.
//   image readers and preparations: above 0 on success.
//   storage free: releases g2.storage and sets it to none.
//   storage copy: a new storage record for a copy of the source, or none.
//   format probes: read the open input through the handle (a file
//     descriptor, or a stream read position) and give a format code or 0.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// DICOM file reader.

// The frame table of DICOM pixel data, hung on `g2.storage` of the DICOM and
// ACR-NEMA formats; the DICOM reader builds, copies and frees it.
struct Storage_NEMA {
  int32_t count;
  int32_t* file_offset;
  int32_t* image_offset;
  int32_t* image_size;
  // The bit of the first entry's first byte where the record's image starts
  // (0 to 7): images whose bits do not fill whole bytes (one-bit frames)
  // follow one another bit by bit.
  int32_t first_bit;
  // Nonzero when the header read already said that the file is cut inside
  // these pixel data (the record's own frame not being whole in it).
  int32_t cut_reported;
};
int NEMA_Read_Image(HWND owner, Image_Header* ima);
Image_Header_List NEMA_Read_Header(HWND owner, Image_Header_List list);
void NEMA_Free_Header(HWND owner, Image_Header* ima);
void* NEMA_Copy_Compression(HWND owner, Image_Header* source);
int NEMA_Get_Format(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size);

// Pixel-data decoders.
int ISAC_Read_Image(HWND owner, Image_Header* ima);
int SIENET_Read_Image(HWND owner, Image_Header* ima);
int RICE_Read_Image(HWND owner, Image_Header* ima);
int PMSCT_RLE1_Read_Image(HWND owner, Image_Header* ima);

// Open, research and other format readers.
int Raw_Read_Header(HWND owner, Image_Header* ima);
int IGB_Read_Header(HWND owner, Image_Header* ima);
int Lead_Read_Header(HWND owner, Image_Header* ima);
int Lumisys_Read_Header(HWND owner, Image_Header* ima);
int Sirona_Read_Header(HWND owner, Image_Header* ima);
int JMorita_Read_Header(HWND owner, Image_Header* ima);
int SMIS_Read_Header(HWND owner, Image_Header* ima);
int NRRD_Read_Header(HWND owner, Image_Header* ima);
int Imatron_Read_Header(HWND owner, Image_Header* ima);
int Analyze_Read_Header(HWND owner, Image_Header* ima);
int Materialise_Read_Header(HWND owner, Image_Header* ima);
int Varian_Read_Header(HWND owner, Image_Header* ima);
int PNG_Read_Header(HWND owner, Image_Header* ima);
int JPEG_Read_Header(HWND owner, Image_Header* ima);
Image_Header_List TAR_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Interfile_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Pegasus_Read_Header(HWND owner, Image_Header_List list);
int Lead_Read_Image(HWND owner, Image_Header* ima);
int Sirona_Read_Image(HWND owner, Image_Header* ima);
int Pegasus_Read_Image(HWND owner, Image_Header* ima);
int Varian_Read_Image(HWND owner, Image_Header* ima);
int GDI_Read_Image(HWND owner, Image_Header* ima);
int JPEG_Read_Image(HWND owner, Image_Header* ima);

// TIFF-family and ultrasound readers.
int TIFF_Get_Format(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size);
int TIFF_Read_Header(HWND owner, Image_Header* ima);
int Medison_Read_Header(HWND owner, Image_Header* ima);
int KretzFile_Read_Header(HWND owner, Image_Header* ima);
int MVL_Medison_Read_Header(HWND owner, Image_Header* ima);
Image_Header_List ATL_Image_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List MVL_Samsung_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List TIFF_Read_Header_Uncompressed(HWND owner, Image_Header_List list);
int ATL_Image_Read_Image(HWND owner, Image_Header* ima);
int TIFF_Read_Image(HWND owner, Image_Header* ima);
int TIFF_Read_Image_Uncompressed(HWND owner, Image_Header* ima);
int TIFF_PreProc(HWND owner, Image_Header* ima);
void TIFF_Free_Header(HWND owner, Image_Header* ima);
void* TIFF_Copy_Compression(HWND owner, Image_Header* source);

// GE readers.
int GE_SIGNA_3_Read_Header(HWND owner, Image_Header* ima);
int GE_SIGNA_5_Read_Header(HWND owner, Image_Header* ima);
int GE_PACE_Read_Header(HWND owner, Image_Header* ima);
int GE_Sytec_Read_Header(HWND owner, Image_Header* ima);
int GE_CT9800_Read_Header(HWND owner, Image_Header* ima);
int GE_Lunar_Read_Header(HWND owner, Image_Header* ima);
Image_Header_List GE_GEMS_PET_Read_Header(HWND owner, Image_Header_List list);
int GE_SIGNA_5_Read_Image(HWND owner, Image_Header* ima);
int GE_PACE_Read_Image(HWND owner, Image_Header* ima);
int GE_CT9800_Read_Image(HWND owner, Image_Header* ima);
void GE_SIGNA_5_Free(HWND owner, Image_Header* ima);
void* GE_SIGNA_5_Copy_Compression(HWND owner, Image_Header* source);
void GE_CT9800_Free_Header(HWND owner, Image_Header* ima);
void* GE_CT9800_Copy_Compression(HWND owner, Image_Header* source);

// Siemens, Toshiba and Shimadzu readers.
int Siemens_NUMARIS_1_Read_Header(HWND owner, Image_Header* ima);
int Siemens_NUMARIS_2_Read_Header(HWND owner, Image_Header* ima);
int Siemens_SomatomPlus_Read_Header(HWND owner, Image_Header* ima);
int Siemens_SomatomPlus4_Read_Header(HWND owner, Image_Header* ima);
int Siemens_Vision_Read_Header(HWND owner, Image_Header* ima);
int Siemens_Somatom_DR_Read_Header(HWND owner, Image_Header* ima);
int Shimadzu_Read_Header(HWND owner, Image_Header* ima);
int Siemens_SPF_Read_Header(HWND owner, Image_Header* ima);
int Siemens_RDA_Read_Header(HWND owner, Image_Header* ima);
Image_Header_List Toshiba_NM_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Toshiba_VF_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Toshiba_PD_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Shimadzu_MR_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Siemens_ECAT_Read_Header(HWND owner, Image_Header_List list);
int Siemens_Somatom_DR_Read_Image(HWND owner, Image_Header* ima);
// The code table of Siemens SPI compressed pixels (formats 60 and 61), hung
// on g2.storage and owned by the record: the three values of (1000,0010), and
// `nb_Huffman` codes of three 16-bit values each (decoded value, code length
// in bits, right-aligned code) from (1000,0013).
struct Storage_SPI {
  uint16_t Huffman_param[3];
  uint16_t nb_Huffman;
  uint16_t* Huffman;
};
int SPI_Read_Image(HWND owner, Image_Header* ima);
int SPI_Read_Image_Lempel_Ziv(HWND owner, Image_Header* ima);
int Shimadzu_Read_Image(HWND owner, Image_Header* ima);
void SPI_Free_Header(HWND owner, Image_Header* ima);
void* SPI_Copy_Compression(HWND owner, Image_Header* source);

// Philips, Picker, Elscint and other scanner readers.
int Elscint_Read_Header(HWND owner, Image_Header* ima);
int Elscint_Esteen_Read_Header(HWND owner, Image_Header* ima);
int Philips_HDL1_Read_Header(HWND owner, Image_Header* ima);
int Philips_MRH1_Read_Header(HWND owner, Image_Header* ima);
int Philips_JUSTFF_Read_Header(HWND owner, Image_Header* ima);
int Picker_Read_Header(HWND owner, Image_Header* ima);
int Dichte_pQCT_Read_Header(HWND owner, Image_Header* ima);
int Philips_QLAB_Read_Header(HWND owner, Image_Header* ima);
Image_Header_List Bruker_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Picker_IIF_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Fonar_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Camtronics_XA_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List Optimed_XA_Compressed_Read_Header(HWND owner, Image_Header_List list);
Image_Header_List ADAC_Read_Header(HWND owner, Image_Header_List list);
int Bruker_Read_Image(HWND owner, Image_Header* ima);
int Elscint_Read_Image(HWND owner, Image_Header* ima);
int Philips_HDL1_Read_Image(HWND owner, Image_Header* ima);
int Philips_MRH1_Read_Image(HWND owner, Image_Header* ima);
int Picker_Read_Image(HWND owner, Image_Header* ima);
int Dichte_pQCT_Read_Image(HWND owner, Image_Header* ima);
int Camtronics_XA_Read_Image(HWND owner, Image_Header* ima);
int Optimed_XA_Compressed_Read_Image(HWND owner, Image_Header* ima);
int Elscint_PreProc(HWND owner, Image_Header* ima);
void Elscint_Free(HWND owner, Image_Header* ima);
void* Elscint_Copy_Compression(HWND owner, Image_Header* source);
void Dichte_pQCT_Free_Header(HWND owner, Image_Header* ima);
void* Dichte_pQCT_Copy_Compression(HWND owner, Image_Header* source);
