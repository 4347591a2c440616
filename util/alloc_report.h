// The allocation-failure reports of every library, written once: kind 1,
// "line %-4d of %s \nmemory error in <function> (var=%s, dim=%dx%d)" with
// the source line, the source name, the expression allocated and the count
// and size of its elements; the strdup and new forms likewise.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

enum Alloc_Function : uint8_t { ALLOC_MALLOC, ALLOC_CALLOC, ALLOC_REALLOC };

void Report_Alloc_Failure(HWND owner, int line, const char* source, Alloc_Function function, const char* var,
                          int64_t count, int64_t size);
void Report_Strdup_Failure(HWND owner, int line, const char* source, const char* var);
void Report_New_Failure(HWND owner, int line, const char* source);
