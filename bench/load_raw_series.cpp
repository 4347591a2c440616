// Loads a series of 512 x 512 16-bit raw images through the pipeline's road
// (header read, orientation, image read) and prints images/s and MB/s.
//
//   load_raw_series [count [folder]]
//
// Without a folder the series is written into a private temporary folder and
// removed afterwards; with one, its files "img_NNNN.raw" are used (and made
// when missing), so the same files can be timed against a plain read.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/reader_table.h"

namespace {

constexpr int kSide = 512;
constexpr int kFormat = 4;

// The bench's own record reader for its headerless files: the layout is
// known, as a raw-image description would give it.
int Known_Layout(HWND, Image_Header* ima) {
  ima->x = kSide;
  ima->y = kSide;
  ima->g2.pix_store = 16;
  ima->g2.pix_size = 16;
  ima->modality = MODALITY_CT;
  ima->flags |= IMA_BYTE_ORDER_KNOWN;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Reader_Row_Swap raw(kFormat);
  raw.row().header_kind = HEADER_RECORD;
  raw.row().record_header = Known_Layout;
  const int count = argc > 1 ? atoi(argv[1]) : 200;
  std::string folder;
  bool remove_after = false;
  if (argc > 2) {
    folder = argv[2];
    std::filesystem::create_directories(folder);
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "brantholme-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    folder = pattern;
    remove_after = true;
  }
  std::vector<std::string> files;
  std::vector<uint16_t> pixels(kSide * kSide);
  for (int i = 0; i < count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/img_%04d.raw", i);
    files.push_back(folder + name);
    struct stat st;
    if (stat(files.back().c_str(), &st) == 0) continue;
    for (int p = 0; p < kSide * kSide; ++p) pixels[p] = static_cast<uint16_t>((p * 7 + i * 13) & 0x0FFF);
    FILE* f = fopen(files.back().c_str(), "wb");
    if (!f) return 1;
    fwrite(pixels.data(), 2, pixels.size(), f);
    fclose(f);
  }

  const auto start = std::chrono::steady_clock::now();
  int loaded = 0;
  for (const std::string& file : files) {
    int images = 0;
    if (Probe_File(file.c_str(), kFormat, nullptr, &images)) loaded += images;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double megabytes = static_cast<double>(loaded) * kSide * kSide * 2 / (1024.0 * 1024.0);
  printf("loaded %d of %d images in %.3f s: %.1f images/s, %.1f MB/s\n", loaded, count, seconds, loaded / seconds,
         megabytes / seconds);
  if (remove_after) std::filesystem::remove_all(folder);
  return loaded == count ? 0 : 1;
}
