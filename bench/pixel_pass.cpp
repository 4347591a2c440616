// Times the one pass over loaded pixels that gives the value range and the
// checksum, for the common sample kinds, on a frame that stays in the cache
// (256 x 256) and on one that does not (2048 x 2048). Beside it: summing the
// same bytes as 64-bit words, the least any pass that reads them can take.
//
//   pixel_pass [-r R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/pixel.h"
#include "convert/core/pixel_pass.h"

namespace {

struct Kind {
  const char* name;
  uint8_t type;
  uint16_t store;
  uint8_t high_bit;
  uint16_t size;
  int32_t fill;
};

const Kind kKinds[] = {
    {"16-bit, 12 bits stored", PIX_UINT16, 16, 11, 12, NO_FILL_VALUE},
    {"16-bit unsigned, whole", PIX_UINT16, 16, 15, 16, NO_FILL_VALUE},
    {"16-bit signed, whole", PIX_INT16, 16, 15, 16, NO_FILL_VALUE},
    {"16-bit, 12 bits, fill -2000", PIX_INT16, 16, 11, 12, -2000},
    {"8-bit", PIX_UINT8, 8, 7, 8, NO_FILL_VALUE},
    {"RGB, 8 bits a sample (sum only)", PIX_RGB8, 24, 7, 8, NO_FILL_VALUE},
};

Image_Header* Record(const Kind& k, int side) {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = ima->y = static_cast<uint16_t>(side);
  ima->z = ima->t = 1;
  ima->g2.pix_type = k.type;
  ima->g2.pix_store = k.store;
  ima->g2.pix_plane = 1;
  ima->g2.pix_high_bit = k.high_bit;
  ima->g2.pix_size = k.size;
  ima->g2.pix_sign = k.type == PIX_INT16;
  ima->g2.pix_fill = k.fill;
  const size_t bytes = static_cast<size_t>(side) * side * (k.store / 8);
  ima->data = static_cast<uint8_t*>(malloc(bytes));
  uint32_t state = 7;
  for (size_t i = 0; i < bytes; ++i) {
    state = state * 1103515245u + 12345u;
    ima->data[i] = static_cast<uint8_t>(state >> 17);
  }
  return ima;
}

template <typename F>
double Least_Seconds(int repeats, int rounds, F f) {
  double least = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k) f();
    least = std::min(least, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds);
  }
  return least;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 7;
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-r") == 0 && i + 1 < argc) repeats = std::max(1, atoi(argv[++i]));
  printf("pass over the pixels (range and checksum), least of %d repeats: GB/s, and its time over a plain read\n",
         repeats);
  for (int side : {256, 2048}) {
    for (const Kind& k : kKinds) {
      Image_Header* ima = Record(k, side);
      const size_t bytes = static_cast<size_t>(side) * side * (k.store / 8);
      const int rounds = std::max(3, static_cast<int>((64u << 20) / bytes));
      volatile uint32_t sink = 0;
      // Colour pixels have a fixed range: their pass takes the sum alone.
      const bool range = k.type != PIX_RGB8;
      const double pass =
          Least_Seconds(repeats, rounds, [&] { sink = sink + Image_Pixel_Summarise(ima, range).sum; });
      const double read = Least_Seconds(repeats, rounds, [&] {
        uint64_t s = 0, w;
        for (size_t i = 0; i + 8 <= bytes; i += 8) {
          memcpy(&w, ima->data + i, 8);
          s += w;
        }
        sink = sink + static_cast<uint32_t>(s);
      });
      printf("  %4d x %-4d %-32s %7.1f GB/s  %5.2f x the read\n", side, side, k.name, bytes / pass / 1e9, pass / read);
      Vald_Image_Free_Header(nullptr, ima);
    }
  }
  return 0;
}
