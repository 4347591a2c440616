/*
 * Gives the library's version text, built in one static buffer that each call overwrites, and
 * frees a caller's buffer through its reference.
 */
#include "convert/core/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr const char* kVersion = "21.7";
constexpr const char* kRevision = "b";
}  // namespace

const char* Convert_Library_Version(const char* version) {
  static char text[128];
  if (version && strcmp(version, kVersion) != 0) return nullptr;
  snprintf(text, sizeof text, "Brantholme_Convert (Static) %s (rev-%s)", kVersion, kRevision);
  return text;
}

void Convert_Library_Free(void** buffer) {
  // A null reference is ignored.
  if (!buffer) return;
  free(*buffer);
  *buffer = nullptr;
}
