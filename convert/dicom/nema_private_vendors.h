// Small private-creator parsers: ALOKA 3-D sweeps, AMICAS and Fischer
// companion-file data sets, and the Elscint compressed element that selects
// the lossless-RICE or PMSCT image reader. Each is a DICOM_Parse_Fct that
// acts on the list's first record and returns the list unchanged.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "dicom/dicom_parse.h"

Image_Header_List Private_Parse_ALOKA_1_2_392_200039_105_2(HWND owner, DICOM_Sequence_Root* root,
                                                           DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List Private_Parse_AMICAS0(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                        Image_Header_List list);
Image_Header_List Private_Parse_ELSCINT1(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                         Image_Header_List list);
Image_Header_List Private_Parse_FISCHER(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                        Image_Header_List list);

// The value length of the last (07A1,100A) element met; kept from file to
// file (0 at program start).
extern int32_t Elscint_Compressed_Length;
