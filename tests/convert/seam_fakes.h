// Scripted readers for the pipeline's tests, in place of the reader
// subsystems:
// - the DICOM and TIFF format probes: a DICOM file is one with "DICM" at 128
//   (25), a TIFF one with a TIFF head and 'T' at byte 8 (120);
// - the DICOM storage: a frame table copied and freed as the DICOM reader
//   does, counting its live tables.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

extern int Probe_Calls_NEMA;
extern int Probe_Calls_TIFF;

// The DICOM frame table of the fake: one offset and size per frame.
struct Fake_Storage_NEMA {
  int32_t frames;
  int32_t* file_offset;
  int32_t* image_offset;
  int32_t* image_size;
};
Fake_Storage_NEMA* Fake_Storage_New(int32_t frames);
extern int Fake_Storage_Live;
