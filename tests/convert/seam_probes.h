// Scripted stand-ins for the DICOM and TIFF format probes, for tests that run
// recognition without those readers: a DICOM file is one with "DICM" at 128
// (25), a TIFF one with a TIFF head and 'T' at byte 8 (120).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

extern int Probe_Calls_NEMA;
extern int Probe_Calls_TIFF;
