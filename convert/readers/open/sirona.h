// Steps of the Sirona cone-beam volume reader that its tests reach directly
// (the header and image readers are in convert/core/readers.h).
#pragma once

#include "convert/core/image_header.h"

// The text between the first pair of double quotes after the first `key` in
// `text`, in one static buffer of 1024 bytes (longer values are cut to 1023
// characters) that the next call overwrites; none when the key, or a quote
// with a character behind it, is missing.
const char* Sirona_XML_Value(const char* text, const char* key);

// The projection description (the text behind its byte-order mark) and the
// inflated volume description, applied to the record.
void Sirona_Read_Proj(HWND owner, const char* text, Image_Header* ima);
void Sirona_Read_Vol(HWND owner, const char* text, Image_Header* ima);
