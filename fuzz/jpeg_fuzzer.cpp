// The program's own JPEG codec: one stream decoded from memory, with its
// messages swallowed and frames of more than 4 MiB refused (a damaged stream
// is decoded until its frame is filled, so large frames make slow runs).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/codecs/jpeg_codec.h"

namespace {

int Swallow(const char*, va_list) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  static const bool quiet = [] {
    JpegSetErrorHandler(&Swallow);
    JpegSetTraceHandler(&Swallow);
    JpegSetWarningHandler(&Swallow);
    JpegSetFrameLimit(int64_t{4} << 20);
    return true;
  }();
  (void)quiet;
  // An exact copy, so that a read past the stream's end is caught.
  const std::vector<uint8_t> input(data, data + size);
  int32_t width = 0, height = 0, components = 0, bytes_per_sample = 0;
  uint8_t* pixels = JpegDecodeMemory(input.data(), static_cast<int32_t>(input.size()), &width, &height, &components,
                                     &bytes_per_sample, 0);
  if (pixels) {
    // Every byte of the announced size is read once.
    const int64_t bytes = int64_t{width} * height * components * bytes_per_sample;
    volatile uint8_t sum = 0;
    for (int64_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + pixels[i]);
  }
  free(pixels);
  return 0;
}
