// Times the DICOM RLE decoder on the RLE files of the corpus: each file's
// pixel data, as the pixel-data reader hands it over (all fragments in
// memory), is decoded again and again; prints MB/s of decoded pixels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/readers.h"
#include "util/message.h"

namespace {

int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

int g_rounds = 50;
double g_seconds = 0;
int64_t g_decoded_bytes = 0, g_frames = 0;
NEMA_Decoder_Fct g_real_rle = nullptr;

// Stands in the decoder table for the reader's one call: decodes copies of
// the data it is given g_rounds times (timed), then once for the reader.
uint8_t* Timed_RLE(HWND owner, Image_Header* ima, uint8_t* buffer, int32_t size) {
  const int64_t frame_bytes = (int64_t)ima->x * ima->y * ima->g2.pix_plane * (ima->g2.pix_store / 8);
  for (int r = 0; r < g_rounds; ++r) {
    auto* copy = static_cast<uint8_t*>(malloc((size_t)size));
    if (!copy) break;
    memcpy(copy, buffer, (size_t)size);
    const auto start = std::chrono::steady_clock::now();
    uint8_t* out = g_real_rle(owner, ima, copy, size);
    g_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out) {
      g_decoded_bytes += frame_bytes * ima->z * ima->t;
      g_frames += (int64_t)ima->z * ima->t;
    }
    free(out);
  }
  return g_real_rle(owner, ima, buffer, size);
}

}  // namespace

int main(int argc, char** argv) {
  g_rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  std::vector<std::string> files;
  for (const char* folder : {"/dicom/", "/dicom-vendor/"}) {
    const std::string dir = std::string(BRANTHOLME_CORPUS_DIR) + folder;
    std::ifstream manifest(dir + "MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
      const size_t a = line.find('\t');
      const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b != std::string::npos && line.substr(a + 1, b - a - 1) == "1.2.840.10008.1.2.5")
        files.push_back(dir + line.substr(0, a));
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no RLE files in the corpus at %s\n", BRANTHOLME_CORPUS_DIR);
    return 1;
  }
  Error_Callback = &Quiet;
  Trace_Mode = 0;

  NEMA_Decoders_Swap swap;
  g_real_rle = swap.decoders().rle;
  swap.decoders().rle = &Timed_RLE;
  int failed = 0;
  for (const std::string& path : files) {
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    if (!list) {
      ++failed;
      continue;
    }
    for (int k = 0; list[k]; ++k)
      if (!NEMA_Read_Image(nullptr, list[k])) ++failed;
    Vald_Image_Header_Free_List(nullptr, list);
  }
  std::printf("DICOM RLE decoder: %zu files x %d rounds, %lld frames: %.1f MB/s of decoded pixels (%.3f s)%s\n",
              files.size(), g_rounds, (long long)g_frames, g_decoded_bytes / g_seconds / 1e6, g_seconds,
              failed ? " (some files failed)" : "");
  return failed ? 1 : 0;
}
