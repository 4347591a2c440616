/*
 * Formats the three allocation-failure reports and passes each to Error_Fct as KIND_ERROR for the
 * owner window. Counts and sizes are widened to long long to match the %lld conversions.
 */
#include "util/alloc_report.h"

#include "util/message.h"

void Report_Alloc_Failure(HWND owner, int line, const char* source, Alloc_Function function, const char* var,
                          int64_t count, int64_t size) {
  // A function value beyond ALLOC_REALLOC falls back to index 0, so the lookup stays inside the
  // three names.
  static const char* const kNames[] = {"malloc", "calloc", "realloc"};
  Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in %s (var=%s, dim=%lldx%lld)", line, source,
            kNames[function <= ALLOC_REALLOC ? function : 0], var, static_cast<long long>(count),
            static_cast<long long>(size));
}

void Report_Strdup_Failure(HWND owner, int line, const char* source, const char* var) {
  Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in strdup (var=%s)", line, source, var);
}

void Report_New_Failure(HWND owner, int line, const char* source) {
  Error_Fct(owner, KIND_ERROR, "line %-4d of %s \nmemory error in new", line, source);
}
