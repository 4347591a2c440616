// The inflate decoder: the first byte chooses a gzip member (header, deflate
// data and trailer) or raw deflate data; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/codecs/gzip_inflate.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > INT32_MAX) return 0;
  fuzz::Quiet_Pipeline();
  // An exact copy, so that a read past the input's end is caught.
  const std::vector<uint8_t> input(data + 1, data + size);
  const int32_t length = static_cast<int32_t>(input.size());
  int32_t out_length = 0;
  uint8_t* out = data[0] & 1 ? GZIP_Inflate(input.data(), length, &out_length)
                             : GZIP_Decompress(input.data(), length, &out_length);
  if (out && out_length > 0) {
    // Every byte the decoder says it wrote is read once.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < out_length; ++i) sum = static_cast<uint8_t>(sum + out[i]);
  }
  free(out);
  return 0;
}
