// The DICOM RLE frame decoder: the first four bytes give the frame's
// columns, rows, bytes per pixel and header byte order; the rest is the frame
// (64-byte header and segments).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/codecs/nema_rle.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > INT32_MAX) return 0;
  fuzz::Quiet_Pipeline();
  const int32_t columns = 1 + data[0] % 64;
  const int32_t rows = 1 + data[1] % 64;
  const int32_t bytes_per_pixel = 1 + data[2] % 4;
  const uint8_t mode = data[3] & 1;
  // Exact sizes, so that a write past the frame or a read past the input is
  // caught.
  const std::vector<uint8_t> frame(data + 4, data + size);
  std::vector<uint8_t> out(static_cast<size_t>(columns) * rows * bytes_per_pixel);
  NEMA_Decompress_RLE_2(nullptr, mode, out.data(), frame.data(), columns, rows, bytes_per_pixel,
                        static_cast<int32_t>(frame.size()));
  return 0;
}
