// Steps of the LEAD optical-scanner reader that its tests reach directly
// (the header and image readers are in convert/core/readers.h).
#pragma once

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

// Reads the three tables from the open text; 1 when the last patient, exam
// and image rows read had 12, 11 and 7 separators.
int Lead_Read_Header_2(HWND owner, Reader_Input& in, Image_Header* ima);

// Apply one row's '^'-separated fields to the record; the row's count of
// separators, or 0 after a failure (reported).
int Lead_Read_Patient_Row(HWND owner, const char* row, Image_Header* ima);
int Lead_Read_Exam_Row(HWND owner, const char* row, Image_Header* ima);
int Lead_Read_Image_Row(HWND owner, const char* row, Image_Header* ima);
