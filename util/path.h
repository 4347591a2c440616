// Splitting a path into folder, name and extension.
//
// Both '/' and '\' separate folders; the folder part comes back with '/'
// separators and its final '/'. A final ";1" (CD-ROM version) is ignored.
// An "extension" of five or more characters, or one starting with a digit
// (ct.001), stays part of the name.
#pragma once

#include <cstddef>
#include <string>

struct Path_Parts {
  std::string folder;     // with its final '/', or empty
  std::string name;
  std::string extension;  // with its point, or empty
};

Path_Parts Path_Split(const char* path);

// The same into caller buffers of the given sizes; a buffer that is null or of
// size 0 is skipped, a longer part is cut. A null path empties every buffer.
void Path_Split(const char* path, char* folder, size_t folder_size, char* name, size_t name_size,
                char* extension, size_t extension_size);
