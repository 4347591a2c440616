// Scripted readers for the pipeline's tests, in place of the reader
// subsystems:
// - the TIFF format probe: a TIFF is a file with a TIFF head and 'T' at
//   byte 8 (120);
// - a DICOM frame table of n entries for the DICOM reader's storage copy and
//   free;
// - a record header reader (Raw_Read_Header, format 4) that runs the test's
//   script;
// - the DICOM list reader: data set k of the input (at offset 100 k) gives
//   one 4 x 4 record and announces the next while there are more.
#pragma once

#include <cstdint>
#include <functional>

#include "convert/core/readers.h"
#include "platform/win_types.h"


Storage_NEMA* Fake_Storage_New(int32_t frames);

struct Image_Header;
extern std::function<int(Image_Header*)> Fake_Record_Script;
extern int Fake_Data_Sets;       // data sets the DICOM fake finds
extern int Fake_Failing_Data_Set;  // data set whose reading fails; -1 none
