// Where a value that was left in its input is loaded from. The DICOM file
// reader binds every such element of a data set to that data set's input (a
// file by its path, or the caller's memory block) once the data set is read;
// the element's value is then loaded from its own input, whatever was read
// since. Copies of an element share its input; freeing an element drops it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct DICOM_Attribute;

struct NEMA_Value_Source {
  int kind = 0;                 // NEMA_INPUT_FILE or NEMA_INPUT_MEMORY
  std::string path;             // a file's path
  const void* block = nullptr;  // a memory block (the caller's; it outlives its records)
  int64_t size = 0;
};

// Binds every element of the tree (items included) whose value is not held to
// the input. A bound element is marked (`sourced`): the look-ups of elements
// never bound are skipped.
void NEMA_Value_Source_Bind(DICOM_Attribute* tree, int kind, const void* input, int64_t size);
// The input bound to an element, or none.
std::shared_ptr<const NEMA_Value_Source> NEMA_Value_Source_Of(const DICOM_Attribute* tag);
// `to` takes the input bound to `from`, if any (and is marked bound).
void NEMA_Value_Source_Share(const DICOM_Attribute* from, DICOM_Attribute* to);
void NEMA_Value_Source_Forget(const DICOM_Attribute* tag);
