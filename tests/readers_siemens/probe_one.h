// The probe line of a file that loads as one image through the whole road,
// or "" when it does not load or gives another number of images.
#pragma once

#include <string>
#include <vector>

#include "convert/core/image_probe.h"

inline std::string Probe_One(const std::string& path, int forced_format) {
  std::vector<std::string> lines;
  if (!Probe_File(path.c_str(), forced_format, &lines) || lines.size() != 1) return "";
  return lines[0];
}
