#include "dicom/dicom_local.h"

#include <cstring>

#include "util/alloc_report.h"

namespace dicom_local {

void Alloc_Error(int line, const char* file, const char* what, const char* var, long count, long size) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  const Alloc_Function function = std::strcmp(what, "calloc") == 0    ? ALLOC_CALLOC
                                  : std::strcmp(what, "realloc") == 0 ? ALLOC_REALLOC
                                                                      : ALLOC_MALLOC;
  Report_Alloc_Failure(Error_Window, line, base, function, var, count, size);
}

}  // namespace dicom_local
