// The toolkit library's version text and clean-up, with the icon cache that
// the clean-up empties.
#pragma once

#include <cstdint>

struct Icon_Cache_Entry {
  char* name;        // owned; the entry is free while null
  int16_t width, height;
  uint32_t* pixels;  // blue, green, red, alpha per pixel (owned)
  uint32_t* rgba;    // the same pixels in red, green, blue, alpha order (owned)
};
constexpr int ICON_CACHE_SIZE = 255;
extern Icon_Cache_Entry Icon_Cache[ICON_CACHE_SIZE];

// "Brantholme_Tools (Static) 21.7 (rev-c)" for null or "21.7"; else null.
// The text stays valid until the next call.
const char* Tools_Library_Version(const char* version = nullptr);
// Frees every cache entry's name and pixels.
void Tools_Library_Cleanup();
