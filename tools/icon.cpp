/*
 * Holds the global icon cache and builds the version text, which is returned only for a null or
 * matching request; clean-up frees each entry's name and pixel buffers and zeroes the entry,
 * marking it free.
 */
#include "tools/icon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Icon_Cache_Entry Icon_Cache[ICON_CACHE_SIZE] = {};

namespace {
constexpr const char* kVersion = "21.7";
constexpr const char* kRevision = "c";
char version_text[256];
}  // namespace

const char* Tools_Library_Version(const char* version) {
  if (version && std::strcmp(version, kVersion) != 0) return nullptr;
  std::snprintf(version_text, sizeof version_text, "Brantholme_Tools (Static) %s (rev-%s)", kVersion, kRevision);
  return version_text;
}

void Tools_Library_Cleanup() {
  for (Icon_Cache_Entry& entry : Icon_Cache) {
    std::free(entry.name);
    std::free(entry.pixels);
    std::free(entry.rgba);
    entry = Icon_Cache_Entry{};
  }
}
