// The reader table: one row per format code, saying which reader reads its
// header (a record reader or a list reader), which prepares and reads its
// pixels, how compressed records of the format are met, and which operations
// free and copy the storage record its reader hangs on `g2.storage`.
//
// A slot whose function is none while its name is set belongs to a reader
// that is not built yet: the pipeline reports it by that name and fails.
// Tests swap rows (or single slots) at run time through Reader_Row_Swap,
// which restores the row when it goes out of scope.
#pragma once

#include <cstdint>

#include "convert/core/image_header.h"

typedef int (*Record_Header_Reader)(HWND owner, Image_Header* ima);
typedef Image_Header_List (*List_Header_Reader)(HWND owner, Image_Header_List list);
typedef int (*Image_Reader_Fct)(HWND owner, Image_Header* ima);
typedef void (*Storage_Free_Fct)(HWND owner, Image_Header* ima);
typedef void* (*Storage_Copy_Fct)(HWND owner, Image_Header* source);
// A format probe reads the open input (a file descriptor, or a stream read
// position) and gives a format code, or 0 when the input is not its kind.
typedef int (*Format_Probe_Fct)(HWND owner, uint8_t input_kind, int handle, const char* input, int64_t size);

enum Reader_Header_Kind : uint8_t {
  HEADER_NONE = 0,    // the format has no header reader: "Unsupported image type"
  HEADER_RECORD = 1,  // fills the list's first record
  HEADER_LIST = 2,    // takes the list and returns the list to go on with
};

// How a record of the format whose pixels are not plain (compression other
// than 0 and 255) is met before its image reader runs.
enum Reader_Compressed : uint8_t {
  COMPRESSED_REFUSED = 0,  // refused with the generic text, or the family's
  COMPRESSED_READ = 1,     // the image reader decodes it (after `preproc`)
};

struct Reader_Row {
  uint16_t code = 0;
  const char* display_name = nullptr;  // "?" is given for none

  Reader_Header_Kind header_kind = HEADER_NONE;
  const char* header_name = nullptr;
  Record_Header_Reader record_header = nullptr;
  List_Header_Reader list_header = nullptr;
  // The DICOM list readers: after the first data set, the further data sets
  // of the same input are read and appended.
  bool further_data_sets = false;

  Reader_Compressed compressed = COMPRESSED_REFUSED;
  const char* refused_family = nullptr;  // named in the refusal text; none: the generic text
  const char* preproc_name = nullptr;
  Image_Reader_Fct preproc = nullptr;  // prepares a compressed record's read

  const char* image_name = nullptr;  // none: "Unsupported image type !"
  Image_Reader_Fct image = nullptr;

  const char* storage_name = nullptr;
  Storage_Free_Fct storage_free = nullptr;
  Storage_Copy_Fct storage_copy = nullptr;
};

// The row of a format code (the no-pixel-data bit ignored). Codes outside the
// table give an empty row.
const Reader_Row& Reader_Row_Of(int code);

// Every code that has a row with a display name or a reader, in ascending order.
const uint16_t* Reader_Table_Codes(int* count);

// The format probes of the recognition: the DICOM and TIFF readers' own.
struct Reader_Probes {
  Format_Probe_Fct dicom = nullptr;
  Format_Probe_Fct tiff = nullptr;
};
const Reader_Probes& Reader_Probes_Get();

// Runs a row's slots with the "not built" report for the empty ones.
// Header: the list to go on with, or none (the list is released).
Image_Header_List Reader_Read_Header(HWND owner, const Reader_Row& row, Image_Header_List list);
// Image: the image reader's result; 0 after a report when it has none.
int Reader_Read_Image(HWND owner, const Reader_Row& row, Image_Header* ima);

// Reports that a reader is not built yet (kind 2, one line, by name).
void Reader_Report_Missing(HWND owner, const char* reader);

// Replaces a row for the life of the guard; `row()` edits the replacement in
// place. Guards restore in reverse order of their creation.
class Reader_Row_Swap {
 public:
  explicit Reader_Row_Swap(int code);
  Reader_Row_Swap(const Reader_Row_Swap&) = delete;
  Reader_Row_Swap& operator=(const Reader_Row_Swap&) = delete;
  ~Reader_Row_Swap();
  Reader_Row& row();

 private:
  int code_;
  Reader_Row saved_;
};

// Replaces the format probes for the life of the guard.
class Reader_Probes_Swap {
 public:
  Reader_Probes_Swap();
  Reader_Probes_Swap(const Reader_Probes_Swap&) = delete;
  Reader_Probes_Swap& operator=(const Reader_Probes_Swap&) = delete;
  ~Reader_Probes_Swap();
  Reader_Probes& probes();

 private:
  Reader_Probes saved_;
};
