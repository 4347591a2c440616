// Typed value readers: every value of an element in a native form.
//
// Each reader takes (owner window, element, VR) and returns the element's
// values, or none. The VR argument, when not 0, is used in place of the
// element's own (`VR`, else `VR_dict`). Every reader sets the element's `vm`
// to the number of values. Results live in rings of 128 slots per reader: a
// result stays valid until its reader has been called 127 more times; the
// caller copies what it keeps and never frees a result.
//
// A value longer than 1024 bytes that is still in the input (`data` none) is
// loaded once, on first use, through NEMA_Input_Type/NEMA_Input (strings,
// ints, floats and buffers).
#pragma once

#include <cstdint>

#include "dicom/dicom_attribute.h"
#include "util/date_time.h"
#include "util/person_name.h"

char** NEMA_Read_Value_Str(HWND owner, DICOM_Attribute* tag, uint16_t vr);
int32_t* NEMA_Read_Value_Int(HWND owner, DICOM_Attribute* tag, uint16_t vr);
float* NEMA_Read_Value_Float(HWND owner, DICOM_Attribute* tag, uint16_t vr);
uint8_t* NEMA_Read_Value_Buffer(HWND owner, DICOM_Attribute* tag, uint16_t vr);
Person_Name* NEMA_Read_Value_Name(HWND owner, DICOM_Attribute* tag, uint16_t vr);
Date_Record* NEMA_Read_Value_Date(HWND owner, DICOM_Attribute* tag, uint16_t vr);
Time_Record* NEMA_Read_Value_Time(HWND owner, DICOM_Attribute* tag, uint16_t vr);
// Frees every slot of every ring.
void NEMA_Read_Value_Free();

// The element's values as texts, one after the other in a static buffer that
// the next call overwrites; `texts` receives the address of each, at most
// `max_texts` of them. Returns `vm`; 0 for a value longer than 1024 bytes.
int DICOM_Attribute_Value_Strings(DICOM_Attribute* tag, char** texts, int max_texts);
