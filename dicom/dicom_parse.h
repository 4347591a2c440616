// Parser registries and the element walk that dispatches to them.
//
// The DICOM file reader registers its parsers (by standard group, by
// private-creator text, and for the SPI groups) before it walks a data set,
// and empties the registries afterwards.
#pragma once

#include <cstdint>

#include "dicom/dicom_attribute.h"

struct Image_Header;
typedef Image_Header** Image_Header_List;

// A parser returns the image list to use from then on, or none to stop the walk.
typedef Image_Header_List (*DICOM_Parse_Fct)(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* element,
                                             Image_Header_List list);

struct Parse_Group_Entry {
  uint16_t group;
  DICOM_Parse_Fct parser;
};

struct Parse_Private_Entry {
  char creator[72];
  DICOM_Parse_Fct parser;
};

int DICOM_Attribute_Parse_Add_Group(uint16_t group, DICOM_Parse_Fct parser);
int DICOM_Attribute_Parse_Add_Private(const char* creator, DICOM_Parse_Fct parser);
int DICOM_Attribute_Parse_Add_SPI(uint16_t group, DICOM_Parse_Fct parser);
void DICOM_Attribute_Parse_Free();

// Dispatches every element of a level in order.
Image_Header_List DICOM_Attribute_Parse(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                        Image_Header_List list);
Image_Header_List DICOM_Attribute_Parse_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                            DICOM_Attribute* element, Image_Header_List list);
Image_Header_List DICOM_Attribute_Parse_Private(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first,
                                                DICOM_Attribute* element, Image_Header_List list);
