/*
 * Format probes for DICOM and TIFF that decide from a few fixed bytes. Each call bumps its own
 * counter, so a test can see how often recognition asked each probe.
 */
#include "seam_probes.h"

#include <cstring>

#include "convert/core/readers.h"
#include "convert/core/stream_input.h"

// These counters are never reset here, so tests zero them themselves.
int Probe_Calls_NEMA = 0;
int Probe_Calls_TIFF = 0;

namespace {
bool Bytes_At(uint8_t kind, int handle, const char* input, int64_t size, int64_t offset, const char* text,
              int64_t n) {
  Conv_Input in;
  in.kind = kind;
  in.handle = handle;
  in.input = input;
  in.size = size;
  char buf[16] = {};
  if (Conv_Input_Seek(in, offset) != 0 || Conv_Input_Read(in, buf, n) != n) return false;
  return memcmp(buf, text, static_cast<size_t>(n)) == 0;
}
}  // namespace

int NEMA_Get_Format(HWND, uint8_t kind, int handle, const char* input, int64_t size) {
  ++Probe_Calls_NEMA;
  // A file shorter than 132 bytes fails the read and gives 0.
  return Bytes_At(kind, handle, input, size, 128, "DICM", 4) ? 25 : 0;
}

int TIFF_Get_Format(HWND, uint8_t kind, int handle, const char* input, int64_t size) {
  ++Probe_Calls_TIFF;
  return Bytes_At(kind, handle, input, size, 8, "T", 1) ? 120 : 0;
}
