// Siemens SPI compressed pixel data: the storage copy straight into a target
// record (the pipeline's copy switch uses SPI_Copy_Compression instead).
#pragma once

#include "convert/core/image_header.h"

// Copies the source's code-table record into the target's `g2.storage`; 1 on
// success and when the source has none (the target is left unchanged), 0
// after an allocation failure.
int SPI_Copy_Header(HWND owner, Image_Header* target, Image_Header* source);
