#include "dicom/dicom_local.h"

#include <cstring>

namespace dicom_local {

void Alloc_Error(int line, const char* file, const char* what, const char* var, long count, long size) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  Error_Fct(Error_Window, KIND_ERROR, "line %-4d of %s \nmemory error in %s (var=%s, dim=%ldx%ld)", line, base, what,
            var, count, size);
}

}  // namespace dicom_local
