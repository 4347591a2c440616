// Turning a flat, file-ordered list of elements into a tag tree, and the
// checks and guesses of element VRs on the way.
#pragma once

#include <cstdint>

#include "dicom/dicom_attribute.h"

// Builds the sequence and item tree of a flat list (items and delimiters in
// place). The flat list keeps its elements (only VR fields and flags change);
// the caller frees it. With `take_values` (a list bound to no input, freed
// right after) the tree's elements take the list's value bytes and
// descriptions over instead of copying them. Returns the new tree, none for
// an empty list.
DICOM_Attribute* DICOM_Attribute_Format(HWND owner, DICOM_Attribute* flat, bool take_values = false);
// The same for a list bound to no input that is not needed after: each flat
// element becomes the tree's own (DICOM_Attribute_Insert_Moving), or, where a
// copy would differ from it, gives its value over and is freed as soon as the
// tree holds the copy; `*flat` is none on return.
DICOM_Attribute* DICOM_Attribute_Format_Consuming(HWND owner, DICOM_Attribute** flat);
// Keeps a known explicit VR, checks it against the dictionary, and guesses
// `VR_dict` from the value when neither gives one.
int DICOM_Attribute_Guess_VR(HWND owner, DICOM_Attribute* element);
// 1 when `vr` is one of the element's dictionary VRs (or it has no entry).
int DICOM_Attribute_Check_VR(DICOM_Attribute* element, uint16_t vr);
int DICOM_Char_In_Set(char c, const char* set);
int DICOM_Count_Not_In_Set(const char* text, int length, const char* set);
