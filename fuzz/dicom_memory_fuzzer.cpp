// DICOM and ACR-NEMA data sets read from memory: format recognition, the
// header read and the image read of every record, as the pipeline runs them
// on a memory stream.
#include <cstddef>
#include <cstdint>

#include "convert/core/header_read.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A stream length of 0 would name a file.
  if (size == 0 || size > INT32_MAX) return 0;
  fuzz::Quiet_Pipeline();
  const auto* input = reinterpret_cast<const char*>(data);
  fuzz::Read_Images(Vald_Image_Header_Read(nullptr, static_cast<int32_t>(size), input, 0));
  return 0;
}
