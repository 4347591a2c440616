// Writer registries of the module mechanism: writers by group that produce
// a module element in an output list, and the empty type-2 default.
#pragma once

#include <cstdint>

#include "dicom/dicom_attribute.h"

// Returns non-zero when it has written the element.
typedef int (*DICOM_Write_Fct)(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** output,
                               DICOM_Attribute* module_element, void* pass);

int DICOM_Write_Module_Add_Group(uint16_t group, DICOM_Write_Fct writer);
int DICOM_Write_Module_Add_Private(uint16_t group, DICOM_Write_Fct writer);
void DICOM_Write_Module_Free();
// 1 when the element was added empty or needed nothing; 0 when a writer wrote
// it or its type is missing.
int DICOM_Write_Module_Attribute(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** output,
                                 DICOM_Attribute* module_element, void* pass);
