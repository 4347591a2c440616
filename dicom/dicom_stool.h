// Listing of tag trees through the message function, one coloured line per
// element, and the short value text of an element.
#pragma once

#include <cstdint>

#include "dicom/dicom_attribute.h"

// Lists the level and everything below it at message kind `kind` (with the
// legend first when the cursor is at the top level).
void DICOM_Attribute_Stool(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first, uint32_t kind);
void DICOM_Attribute_Stool_Tag(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* element, uint32_t kind);
// The size of the value text's buffer: a text is cut to fit it.
constexpr int kDICOM_Value_Str_Size = 1024;
// The value as a short text, in `buffer` (of kDICOM_Value_Str_Size bytes at
// least) or, when none, in a static buffer that the next such call
// overwrites. None for a missing element or one with neither a value nor a
// value left in the input.
char* DICOM_Attribute_Value_Str(HWND owner, DICOM_Attribute* element, char* buffer);
