// Speed of the program's own JPEG codec: decodes a 1024 x 1024 8-bit baseline
// stream and the 12-bit extended stream of the corpus file JPGExtended.dcm
// repeatedly and prints MB/s of decoded samples, beside libjpeg-turbo on the
// same stream: with its SIMD code in the same run, interleaved (minimum and
// median of five runs), and without it in a child run with JSIMD_FORCENONE=1
// (fastest decode).
//
//   jpeg_codec_bench            the comparison
//   jpeg_codec_bench --own N    the own codec alone on the 8-bit stream, N times
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "convert/codecs/jpeg_codec.h"
#include "fixtures/picture_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> MakeBaseline(int size, int quality) {
  std::vector<uint8_t> picture(static_cast<size_t>(size) * size);
  unsigned state = 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      state = state * 1103515245u + 12345u;
      const double v = 128 + 90 * std::sin(x * 0.013) * std::cos(y * 0.021) + ((x / 64 + y / 64) % 2) * 20 +
                       ((state >> 16) % 9);
      picture[static_cast<size_t>(y) * size + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  return fixtures::WriteJpeg(size, size, 1, picture, quality);
}

// The JPEG stream inside a single-frame DICOM file: from its SOI to its last EOI.
std::vector<uint8_t> CorpusStream(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint8_t soi[3] = {0xFF, 0xD8, 0xFF}, eoi[2] = {0xFF, 0xD9};
  const auto start = std::search(file.begin(), file.end(), soi, soi + 3);
  const auto end = std::find_end(start, file.end(), eoi, eoi + 2);
  if (start == file.end() || end == file.end()) return {};
  return std::vector<uint8_t>(start, end + 2);
}

// MB/s of decoded bytes of the fastest of `runs` decodes (the fastest run is
// the one least disturbed by other work on the machine).
template <typename Decode>
double Rate(Decode decode, int runs) {
  size_t bytes = decode();  // warm up
  if (bytes == 0) return 0;
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    bytes = decode();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return static_cast<double>(bytes) / best / 1e6;
}

// Seconds per decode of `decode` over `n` decodes.
template <typename Decode>
double Seconds(Decode decode, int n) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) decode();
  return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

// Both decoders side by side: `repeats` runs of `n` decodes each, the two
// interleaved; MB/s of decoded bytes at the minimum and the median time.
template <typename A, typename B>
void Side_By_Side(const char* a_name, A a, const char* b_name, B b, int repeats, int n) {
  const size_t bytes = a();
  b();
  std::vector<double> ta, tb;
  for (int r = 0; r < repeats; ++r) {
    ta.push_back(Seconds(a, n));
    tb.push_back(Seconds(b, n));
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  const double a_min = ta.front(), a_med = ta[ta.size() / 2], b_min = tb.front(), b_med = tb[tb.size() / 2];
  std::printf("%-34s %8.1f / %8.1f MB/s (min / median time of %d runs of %d)\n", a_name, bytes / a_min / 1e6,
              bytes / a_med / 1e6, repeats, n);
  std::printf("%-34s %8.1f / %8.1f MB/s\n", b_name, bytes / b_min / 1e6, bytes / b_med / 1e6);
  std::printf("%-34s %8.2f / %8.2f\n", "  own speed / libjpeg-turbo's", b_min / a_min, b_med / a_med);
}

size_t OwnDecode(const std::vector<uint8_t>& stream) {
  int32_t w = 0, h = 0, c = 0, b = 0;
  uint8_t* out = JpegDecodeMemory(stream.data(), static_cast<int32_t>(stream.size()), &w, &h, &c, &b, 0);
  if (!out) return 0;
  std::free(out);
  return static_cast<size_t>(w) * h * c * b;
}

size_t LibjpegDecode(const std::vector<uint8_t>& stream) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  const size_t row_bytes = static_cast<size_t>(d.output_width) * d.output_components;
  std::vector<uint8_t> pixels(row_bytes * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &pixels[d.output_scanline * row_bytes];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = 40;
  const std::vector<uint8_t> baseline = MakeBaseline(1024, 90);
  if (argc > 1 && std::strcmp(argv[1], "--libjpeg-only") == 0) {
    std::printf("%-34s %8.1f MB/s\n", "  libjpeg-turbo without SIMD", Rate([&] { return LibjpegDecode(baseline); }, runs));
    return 0;
  }
  if (argc > 2 && std::strcmp(argv[1], "--own") == 0) {
    // The own codec alone, again and again (for a profiler).
    for (int i = std::max(1, std::atoi(argv[2])); i > 0; --i)
      if (!OwnDecode(baseline)) return 1;
    return 0;
  }
  std::printf("1024x1024 8-bit baseline stream (%zu bytes):\n", baseline.size());
  Side_By_Side("  own codec", [&] { return OwnDecode(baseline); }, "  libjpeg-turbo", [&] { return LibjpegDecode(baseline); },
               5, 20);
  std::fflush(stdout);
  if (const pid_t child = fork(); child == 0) {
    setenv("JSIMD_FORCENONE", "1", 1);
    execl("/proc/self/exe", argv[0], "--libjpeg-only", static_cast<char*>(nullptr));
    _exit(127);
  } else if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }

  const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/JPGExtended.dcm";
  const std::vector<uint8_t> extended = CorpusStream(path);
  if (extended.empty()) {
    std::printf("JPGExtended.dcm: not found at %s, skipped\n", path.c_str());
    return 0;
  }
  std::printf("JPGExtended.dcm 12-bit extended stream (%zu bytes):\n", extended.size());
  std::printf("%-34s %8.1f MB/s\n", "  own codec", Rate([&] { return OwnDecode(extended); }, runs));
  std::printf("  libjpeg-turbo: this build has no 12-bit decoder\n");
  return 0;
}
