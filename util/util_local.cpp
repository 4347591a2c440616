/*
 * Dup copies a text, treating null as empty, and reports a failed strdup under the calling file's
 * base name; Replace frees the old slot only once the copy exists, and Release frees the slot and
 * nulls it.
 */
#include "util/util_local.h"

#include <cstdlib>
#include <cstring>

#include "util/alloc_report.h"
#include "util/message.h"

namespace util_local {

char* Dup(const char* text, const char* var, int line, const char* file) {
  char* copy = strdup(text ? text : "");
  if (!copy) {
    // A path with no '/' is reported whole.
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    Report_Strdup_Failure(Error_Window, line, base, var);
  }
  return copy;
}

int Replace(char** slot, const char* text, const char* var, int line, const char* file) {
  char* copy = Dup(text, var, line, file);
  if (!copy) return 0;
  std::free(*slot);
  *slot = copy;
  return 1;
}

void Release(char** slot) {
  std::free(*slot);
  *slot = nullptr;
}

}  // namespace util_local
