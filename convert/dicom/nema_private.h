// Parsers of the SPI groups and of the MR, CT and NM vendors' private
// elements (Siemens with its CSA headers, Philips MR, Toshiba MEC, SCANCO,
// SIENET and PAPYRUS). Each is a DICOM_Parse_Fct: it works on the list's
// first record (or the record of the per-frame item it sits in) and returns
// the list to pass on, or none to end the parse walk.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"
#include "dicom/dicom_parse.h"

// SPI groups: the Huffman code table of group 1000 and the data offset of
// the first pixel group.
Image_Header_List SIEMENS_Group_1000(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                     Image_Header_List list);
Image_Header_List SPI_Group_7F00(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag, Image_Header_List list);
// Registers the two SPI parsers when the tree holds no (7FE0,0010) at its
// top level.
void NEMA_Register_SPI(HWND owner, DICOM_Attribute* tree);

// Sets one of the nuclear-medicine counts, keyed by the (0054,xxxx) element
// that gives it (0x0011 energy windows, 0x0021 detectors, 0x0031 phases,
// 0x0051 rotations, 0x0061 R-R intervals, 0x0071 time slots, 0x0101 time
// slices), resizing the per-item arrays it counts; false after an
// allocation failure (reported).
bool NEMA_NM_Set_Count(HWND owner, Image_NM& nm, uint16_t element, uint16_t n);

// Siemens.
Image_Header_List Private_Parse_SIEMENS_MED_SMS_USG(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                                    Image_Header_List list);
Image_Header_List Private_Parse_SIEMENS_MED(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                            Image_Header_List list);
Image_Header_List Private_Parse_SIEMENS_CM_VA0(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                               Image_Header_List list);
Image_Header_List Private_Parse_SIEMENS_CSA_N_IMA(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                                  Image_Header_List list);
Image_Header_List Private_Parse_SIEMENS_SMS_AX(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                               Image_Header_List list);
Image_Header_List Private_Parse_SIEMENS_CSA_HEADER(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                                   Image_Header_List list);
// Reads one "SV10" parameter list into the record's spectroscopy fields
// (dumping it to CSA_<element>.txt in the scratch folder while tracing).
// 1 when read; 0 when the value lacks the magic or an allocation failed.
int Read_CSA_Header(Image_Header* ima, DICOM_Attribute* tag, int32_t length, const uint8_t* value);

// Toshiba MEC.
Image_Header_List Private_Parse_TOSHIBA_MEC_CT(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                               Image_Header_List list);
Image_Header_List Private_Parse_TOSHIBA_MEC_1(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                              Image_Header_List list);

// Philips MR.
Image_Header_List Private_Parse_PHILIPS_MR(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                           Image_Header_List list);
Image_Header_List Private_Parse_Philips_MR_Imaging_DD_001(HWND owner, DICOM_Sequence_Root* root,
                                                          DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List Private_Parse_Philips_MR_Imaging_DD_005(HWND owner, DICOM_Sequence_Root* root,
                                                          DICOM_Attribute* tag, Image_Header_List list);
Image_Header_List Private_Parse_Philips3D(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                          Image_Header_List list);

// SCANCO.
Image_Header_List Private_Parse_SCANCO_calibration(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                                   Image_Header_List list);
Image_Header_List Private_Parse_SCANCO_statistic(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                                 Image_Header_List list);

// SIENET and PAPYRUS.
Image_Header_List Private_Parse_SIENET(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                       Image_Header_List list);
Image_Header_List Private_Parse_PAPYRUS_3(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* tag,
                                          Image_Header_List list);
