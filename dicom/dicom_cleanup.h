// Repair of element values: big-endian numbers turned little-endian, texts
// checked against their VR (trimmed, filtered, cut, old forms rewritten) and
// the number of values checked against the dictionary.
#pragma once

#include "dicom/dicom_attribute.h"

// Swab and check every element of a tree.
int DICOM_Attribute_Cleanup(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute* first);
int DICOM_Attribute_Cleanup_Swab(HWND owner, DICOM_Attribute* element);
// 1 when the value passed (repaired or not) and its count matches; 0 when it
// was rejected (and removed), its VR has no rule, or the count is wrong.
int DICOM_Attribute_Cleanup_Tag(HWND owner, DICOM_Attribute* element);
// Makes a text (buffer of at least 17 bytes) a valid CS value in place.
int DICOM_Tag_Cleanup_Valid_CS(char* text);
