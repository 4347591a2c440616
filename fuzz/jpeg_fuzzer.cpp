// The program's own JPEG codec and lossless JPEG decoder: one stream decoded
// from memory by each, with their messages swallowed and the codec's frames
// of more than 4 MiB refused (a damaged stream is decoded until its frame is
// filled, so large frames make slow runs; the lossless decoder takes no frame
// of more samples than its scan has bits).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/codecs/jpeg_codec.h"
#include "convert/codecs/jpeg_lossless.h"
#include "util/message.h"

namespace {

int Swallow(const char*, va_list) { return 0; }
int32_t Quiet(HWND, uint32_t, const char*) { return 1; }

// Every byte of the announced size is read once.
void Touch(const uint8_t* pixels, int64_t bytes) {
  volatile uint8_t sum = 0;
  for (int64_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + pixels[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  static const bool quiet = [] {
    JpegSetErrorHandler(&Swallow);
    JpegSetTraceHandler(&Swallow);
    JpegSetWarningHandler(&Swallow);
    JpegSetFrameLimit(int64_t{4} << 20);
    Error_Callback = Quiet;
    return true;
  }();
  (void)quiet;
  // An exact copy, so that a read past the stream's end is caught.
  const std::vector<uint8_t> input(data, data + size);
  int32_t width = 0, height = 0, components = 0, bytes_per_sample = 0;
  uint8_t* pixels = JpegDecodeMemory(input.data(), static_cast<int32_t>(input.size()), &width, &height, &components,
                                     &bytes_per_sample, 0);
  if (pixels) Touch(pixels, int64_t{width} * height * components * bytes_per_sample);
  free(pixels);
  JPEG_Lossless_State state;
  uint8_t* samples = JPEG_Lossless_Image(input.data(), static_cast<int32_t>(input.size()), &state);
  if (samples) Touch(samples, int64_t{state.width} * state.height * state.Nf * ((state.precision + 7) / 8));
  free(samples);
  return 0;
}
