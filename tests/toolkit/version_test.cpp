/*
 * Checks that the version text comes back for no argument and for the exact matching version, and
 * nullptr otherwise. Also checks that Tools_Library_Cleanup runs on an empty cache and clears a
 * filled icon cache entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/icon.h"

namespace {

TEST(Version, OnlyTheLibrarysOwnVersionGetsTheText) {
  ASSERT_NE(Tools_Library_Version(), nullptr);
  EXPECT_STREQ(Tools_Library_Version(), "Brantholme_Tools (Static) 21.7 (rev-c)");
  EXPECT_STREQ(Tools_Library_Version("21.7"), "Brantholme_Tools (Static) 21.7 (rev-c)");
  // Only an exact match counts: longer, shorter, empty and other versions each get nullptr.
  for (const char* other : {"21.70", "21", "", "21.6"}) EXPECT_EQ(Tools_Library_Version(other), nullptr) << other;
}

TEST(Version, CleanupEmptiesTheIconCache) {
  Tools_Library_Cleanup();  // on the empty cache
  Icon_Cache[3].name = static_cast<char*>(std::malloc(8));
  Icon_Cache[3].pixels = static_cast<uint32_t*>(std::malloc(16));
  Icon_Cache[3].width = 2;
  Tools_Library_Cleanup();
  EXPECT_EQ(Icon_Cache[3].name, nullptr);
  EXPECT_EQ(Icon_Cache[3].pixels, nullptr);
  EXPECT_EQ(Icon_Cache[3].width, 0);
}

}  // namespace
