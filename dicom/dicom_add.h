// Elements made by the program: find or create an element at the cursor and
// encode values into it by its VR.
//
// Values follow the count: count > 0 gives that many values as arguments,
// count < 0 one argument, the address of an array of -count values (DT: an
// array of dates and an array of times), count 0 no value. Per VR:
//   AE CS LO SH UI: const char*       AS LT ST UT: one const char*
//   DA: Date_Record*   TM: Time_Record*   DT: Date_Record*, Time_Record*
//   DS: float* (array: float*)   FD: double (array: double*)
//   FL: double (array: float*)   IS SL: int (array: int32_t*)
//   US OW: int (array: uint16_t*)   SS: int (array: int16_t*)
//   UL: uint32_t (array: uint32_t*)   OB: int (array: uint8_t*)
//   AT: ints in pairs group, element   PN: Person_Name*
//   SQ: one int of DICOM_Tag_Flags bits set in the element's flags
#pragma once

#include <cstdarg>
#include <cstdint>

#include "dicom/dicom_attribute.h"

DICOM_Attribute* DICOM_Attribute_Add(HWND owner, DICOM_Sequence_Root* root, DICOM_Attribute** tree, uint16_t group,
                                     uint16_t element, uint16_t VR, int count, ...);
// Gives the top level's element of the tag a new value where it stands
// (inserting one only if the level has none), and empties every other
// element of the tag in that level, and with `nested` in the items below,
// without unlinking any: for a parser that rewrites an element of the tree
// being walked.
void DICOM_Attribute_Replace_In_Place(HWND owner, DICOM_Attribute** tree, uint16_t group, uint16_t element,
                                      bool nested, uint16_t VR, int count, ...);

// The encoders: each returns new value bytes (malloc) or none and leaves the
// value length in *length.
typedef uint8_t* (*DICOM_Tag_Encoder)(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_VR_SH(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_UT(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_AT(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_DA(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_DS(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_DT(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_FD(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_FL(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_IS(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_OB(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_OW(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_PN(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_VR_SL(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_VR_SS(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_TM(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_VR_UI(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_VR_UL(HWND owner, int32_t* length, int count, va_list args);
uint8_t* DICOM_Tag_Add_US(HWND owner, int32_t* length, int count, va_list args);
