#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "util/program.h"

namespace {

[[maybe_unused]] long Minor_Faults() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

}  // namespace

// Loading the largest kept image (8192 x 8192 16-bit samples) again after
// freeing it reuses the pages of the first buffer: no page is mapped anew.
TEST(Program, FreedImageBuffersAreReused) {
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator ignores the allocator settings";
#else
  Program_Keep_Freed_Memory();
  constexpr size_t kImage = size_t{8192} * 8192 * 2;
  long second = 0;
  for (int load = 0; load < 2; ++load) {
    const long before = Minor_Faults();
    auto* pixels = static_cast<volatile uint8_t*>(malloc(kImage));
    ASSERT_NE(pixels, nullptr);
    for (size_t i = 0; i < kImage; i += 4096) pixels[i] = static_cast<uint8_t>(i >> 12);
    void* header = malloc(64);  // what a load allocates after its pixels
    second = Minor_Faults() - before;
    free(const_cast<uint8_t*>(pixels));
    free(header);
  }
  // 32768 pages for a fresh buffer; a few for the allocator's own pages.
  EXPECT_LT(second, 100);
#endif
}
