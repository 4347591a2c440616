// The steps of the Samsung kind of MVL volume files (a compound file of
// 512-byte sectors), for their tests.
#pragma once

#include <cstdint>
#include <string>

#include "convert/core/image_header.h"

// The name of a directory entry (64 bytes, 32 UTF-16 units): it must start
// with a letter and hold only letters, digits, blanks and NULs, each in the
// low byte of its unit; the low bytes up to the first NUL. Empty when the
// entry fails the check.
std::string MVL_Samsung_Entry_Name(const uint8_t* entry);

// The number that ends a file name (its folder and extension dropped, and
// what follows its last digit); 0 when it has no digit.
uint32_t MVL_Samsung_Name_Number(const char* path);
