// Folders and files: existence tests, folder creation, listings, copy, move
// and delete, and making a relative path absolute.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when the path names something that opens for reading and is not a folder.
int File_Exists(const char* path);
// 1 when the path names an existing folder (a final separator is allowed).
int Directory_Exists(const char* path);
