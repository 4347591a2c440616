// One-record lists as the header dispatch hands them to the list readers.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"

// A file of the given format; the folder and base name are set when given.
inline Image_Header_List File_List(const std::string& path, uint16_t format, const char* folder = nullptr,
                                   const char* name = nullptr) {
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = Vald_Image_New_Header(nullptr);
  list[0]->input_type = INPUT_FILE;
  list[0]->format = format;
  list[0]->input = strdup(path.c_str());
  list[0]->file_data = strdup(path.c_str());
  if (folder) list[0]->path = strdup(folder);
  if (name) list[0]->name = strdup(name);
  return list;
}

// The caller's buffer, which must outlive the list; no folder and no name.
inline Image_Header_List Stream_List(const std::string& bytes, uint16_t format) {
  auto list = static_cast<Image_Header_List>(calloc(2, sizeof(Image_Header*)));
  list[0] = Vald_Image_New_Header(nullptr);
  list[0]->input_type = INPUT_STREAM;
  list[0]->format = format;
  list[0]->input = const_cast<char*>(bytes.data());
  list[0]->file_size = static_cast<int32_t>(bytes.size());
  return list;
}
