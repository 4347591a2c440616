/*
 * Splits a path by one scan for its last separator and one search for the last point after it; the
 * folder keeps everything up to that separator with '\' turned into '/', and the buffer overload
 * copies the three parts through Str_Copy_Bounded.
 */
#include "util/path.h"

#include <cctype>
#include <cstring>

#include "util/text.h"

namespace {

bool Is_Separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Path_Parts Path_Split(const char* path) {
  Path_Parts parts;
  if (!path) return parts;
  std::string s = path;
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ";1") == 0) s.resize(s.size() - 2);

  // A ":\" pair from the seventh character on does not separate folders.
  size_t marked = std::string::npos;
  if (s.size() > 6) {
    // Only the first such pair counts, and only its backslash is spared: in "abcdef:\x.txt" the
    // folder is empty and the name is "abcdef:\x".
    size_t pair = s.find(":\\", 6);
    if (pair != std::string::npos) marked = pair + 1;
  }

  size_t name_start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (Is_Separator(s[i]) && i != marked) name_start = i + 1;
  }
  parts.folder = s.substr(0, name_start);
  for (size_t i = 0; i < parts.folder.size(); ++i) {
    if (parts.folder[i] == '\\' && i != marked) parts.folder[i] = '/';
  }

  const std::string last = s.substr(name_start);
  const size_t point = last.rfind('.');
  if (point == std::string::npos) {
    parts.name = last;
    return parts;
  }
  const std::string extension = last.substr(point);
  // The count leaves out the point: ".jpeg" is an extension, while ".dicom" and ".001" stay in the
  // name.
  const bool not_extension =
      extension.size() - 1 >= 5 || (extension.size() > 1 && std::isdigit(static_cast<unsigned char>(extension[1])));
  if (not_extension) {
    parts.name = last;
  } else {
    parts.name = last.substr(0, point);
    parts.extension = extension;
  }
  return parts;
}

void Path_Split(const char* path, char* folder, size_t folder_size, char* name, size_t name_size,
                char* extension, size_t extension_size) {
  const Path_Parts parts = Path_Split(path);
  Str_Copy_Bounded(folder, folder_size, parts.folder.c_str());
  Str_Copy_Bounded(name, name_size, parts.name.c_str());
  Str_Copy_Bounded(extension, extension_size, parts.extension.c_str());
}
