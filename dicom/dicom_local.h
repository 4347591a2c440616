// Helpers shared by the DICOM library's own sources (not a public header).
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/message.h"

// Display codes as separate literals, so that a following letter is never
// taken as a further hexadecimal digit of the escape.
#define DM_BLUE "\x01"
#define DM_BLACK "\x02"
#define DM_RED "\x04"
#define DM_YELLOW "\x05"
#define DM_GREEN "\x06"
#define DM_NORMAL "\xF0"
#define DM_BOLD "\xF1"

// "    WARNING:" in bold yellow, the rest in normal black.
#define DM_WARNING "    " DM_BOLD DM_YELLOW "WARNING:" DM_NORMAL DM_BLACK " "

namespace dicom_local {

// The conventional allocation failure message at kind 1:
// "line %-4d of %s \nmemory error in <what> (var=%s, dim=%dx%d)".
void Alloc_Error(int line, const char* file, const char* what, const char* var, long count, long size);

}  // namespace dicom_local

#define DICOM_ALLOC_ERROR(what, var, count, size) \
  dicom_local::Alloc_Error(__LINE__, __FILE__, what, var, (long)(count), (long)(size))
