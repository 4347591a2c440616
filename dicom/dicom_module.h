// Definition text files ("DICOM Tables") and the module and private-creator
// trees built from them.
//
// A definition line: optional marks '!' (forced), '=' (default), '-' (delete
// request), '+' (append) in that order, one '>' per sequence depth, then
// "(gggg,eeee)" and fields: a "quoted value", type=1|1C|2|2C|3, desc="...",
// VR=xx, VN=... . A line "include name" inserts the elements of
// "DICOM_Include_<name>.txt". ';' starts a comment.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dicom/dicom_attribute.h"

// The definition folder: a prefix ending in '/', or none.
extern char* DICOM_Module_Dir;
// An attribute file read first into every new module tree (empty: none).
extern char Module_Override_Path[1024];
// When not 0, replaces the modality code given to DICOM_Module_Get_Name.
extern uint16_t Module_Modality_Override;

const char* DICOM_Module_Set_Dir(HWND owner, const char* folder);
void DICOM_Module_Free_Dir();

// Reads one line ended by a line feed into `buffer` (2048 bytes); 0 at the
// end of the file, at a form feed or on an error.
int DICOM_Module_Read_Line(HWND owner, FILE* file, int line_number, char* buffer, const char* file_name,
                           char** comment);
// Appends the file's elements, in file order with item and delimiter
// elements for the nesting, to the flat list `list`.
int DICOM_Module_Read_Attributes(HWND owner, FILE* file, const char* file_name, DICOM_Attribute** list);
// The elements of "DICOM_Include_<name>.txt" (cached while a module tree is
// built); blanks of `name` become '_' in place.
DICOM_Attribute* DICOM_Module_Include_Get(HWND owner, char* name, const char* file_name, int line_number);
// Sets the value bytes from a text by the element's VR_dict.
int DICOM_Attribute_Set_Value(DICOM_Attribute* element, const char* text);

// Module name for a modality code (first letter in the high byte) and an image count.
const char* DICOM_Module_Get_Name(HWND owner, uint16_t modality, int images);
const char* DICOM_Module_Get_Name_From_UID(HWND owner, DICOM_Attribute* tree);
// The cached module tree of a module name (built on first request), or none.
DICOM_Attribute* DICOM_Module_Read(HWND owner, const char* name);
// Applies the creator's definition of `element` (VR, description, delete
// request); 1 when one was found.
int DICOM_Module_Read_Private(HWND owner, const char* creator, DICOM_Attribute* element);
void DICOM_Module_Free_Modules();
void DICOM_Module_Free_Private();
