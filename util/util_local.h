// Helpers shared by the utility library's own sources (not a public header).
#pragma once

#include <cstddef>

#include "util/mutex.h"

#include "util/text_markup.h"

namespace util_local {

// A new copy of text (malloc), or null after reporting the conventional
// "memory error in strdup (var=%s)" message at kind 1.
char* Dup(const char* text, const char* var, int line, const char* file);

// Replaces *slot (released with free) by a copy of text; 0 after reporting an
// allocation failure, the old text then stays.
int Replace(char** slot, const char* text, const char* var, int line, const char* file);

// Releases *slot and sets it to null.
void Release(char** slot);

// A ring of result texts: each call of next() moves to the following slot
// (the move is guarded by the named mutex), empties it and returns it, so a
// text stays valid for Count - 1 further calls.
template <int Count, size_t Size>
struct Text_Ring {
  static constexpr size_t size = Size;
  char text[Count][Size];
  int index = Count - 1;

  char* next() {
    Mutex_Access_Start();
    index = (index + 1) % Count;
    char* slot = text[index];
    Mutex_Access_Stop();
    slot[0] = '\0';
    return slot;
  }
};

}  // namespace util_local

#define UTIL_DUP(text, var) util_local::Dup(text, var, __LINE__, __FILE__)
#define UTIL_REPLACE(slot, text, var) util_local::Replace(slot, text, var, __LINE__, __FILE__)
