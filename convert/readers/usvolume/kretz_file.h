// Kretz 3D ultrasound data: the item walk shared by the Kretz file reader and
// the DICOM reader's parser of Kretz data held in a private element, and the
// single calibration region that the ultrasound volume readers set up.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

class Reader_Input;

// The 16-byte magic that opens Kretz data.
constexpr char KRETZ_MAGIC[] = "KRETZFILE 1.0   ";
constexpr int KRETZ_MAGIC_SIZE = 16;

// Checks the magic at the input's position, which is `base` within the
// whole file or buffer, then walks the items behind it into the record. Every
// position the walk seeks to, and the data offset it sets, counts from the
// start of the whole input. 1 when the walk ended at the end marker or at an
// unsupported compression item; 0 after a report (wrong magic, a read, seek
// or allocation failure, an item length that is negative or runs past the
// input). The input is neither opened nor closed here.
int KretzFile_Read_Header_2(HWND owner, Image_Header* ima, Reader_Input& in, int64_t base);

// Dumps one item that the walk does not interpret at the dump kind: `bytes`
// holds the first min(length, 8192) bytes of its value.
void KretzFile_Dump(uint16_t group, uint16_t element, int32_t length, const uint8_t* bytes);

// Gives the record one calibration region in centimetres over its x and y
// extent, from its spacing and origin (an existing region array is resized to
// that one entry). false after an allocation failure, reported with `source`.
bool KretzFile_Set_Region(HWND owner, Image_Header* ima, const char* source);
