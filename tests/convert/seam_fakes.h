// Scripted readers for the pipeline's tests, put in the reader table's place
// for the life of a Seam_Fakes object:
// - the TIFF format probe: a TIFF is a file with a TIFF head and 'T' at
//   byte 8 (120);
// - a record header reader for the Raw format (4) that runs the test's
//   script;
// - the DICOM list reader: data set k of the input (at offset 100 k) gives
//   one 4 x 4 record and announces the next while there are more.
// Fake_Storage_New makes a DICOM frame table of n entries for the DICOM
// reader's storage copy and free.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "convert/core/reader_table.h"
#include "convert/core/readers.h"
#include "platform/win_types.h"

Storage_NEMA* Fake_Storage_New(int32_t frames);

struct Image_Header;
extern std::function<int(Image_Header*)> Fake_Record_Script;
extern int Fake_Data_Sets;         // data sets the DICOM fake finds
extern int Fake_Failing_Data_Set;  // data set whose reading fails; -1 none

class Seam_Fakes {
 public:
  Seam_Fakes();
  ~Seam_Fakes();

 private:
  Reader_Probes_Swap probes_;
  std::vector<std::unique_ptr<Reader_Row_Swap>> rows_;
};
