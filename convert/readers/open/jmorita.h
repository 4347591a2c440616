// Steps of the J.Morita cone-beam volume reader that its tests reach
// directly (the header reader itself is in convert/core/readers.h).
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

// The tagged-text block that follows the file's mark: read as this many
// bytes from byte 25 of the file.
constexpr int JMORITA_TEXT_AT = 25;
constexpr int JMORITA_TEXT_BYTES = 4096;
// "CArray3D" and its six 32-bit bounds.
constexpr int JMORITA_ARRAY_BYTES = 32;

// Applies the keys of the block's text (up to its first NUL) and the array
// header found in the block; the voxels' offset within the block, or 0 when
// the block holds no array header (or after an allocation failure).
int JMorita_Read_Volume_Text(const uint8_t* block, Image_Header* ima);
// "comment.dat": its first text (256 bytes) split at '@', its second (768
// bytes) at line feeds; both zero-ended.
void JMorita_Read_Comment(const char* first, const char* second, Image_Header* ima);
// "ver_ctrl.txt", zero-ended, split at '@' and line feeds.
void JMorita_Read_Ver_Ctrl(const char* text, Image_Header* ima);
