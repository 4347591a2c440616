// Completion of a record after its header was read: defaults, vendor fixes,
// companion files, orientation, conversion rules, geometry, pixel description,
// date checks and nuclear-medicine frame vectors.
#pragma once

#include "convert/core/image_header.h"

// 1 when the record is complete, 0 when it must be refused (the hook's result
// when Post_Header_Hook is set).
int Image_Header_PostProc(HWND owner, Image_Header* ima);
// Stores an age text ("045Y", "3M", "12D", "45") in years, months or days;
// the text is lower-cased and loses its unit letter.
void Image_Set_Patient_Age(Image_Header* ima, char* text);
