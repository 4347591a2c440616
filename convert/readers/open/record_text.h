// Texts of the image record as the scanner readers store them: a record text
// is owned (malloc) and "empty" means no text or a text of no characters.
#pragma once

#include <cstdlib>
#include <cstring>

#include "platform/win_types.h"
#include "util/alloc_report.h"

inline bool Record_Text_Empty(const char* slot) { return !slot || !slot[0]; }

// Replaces the text by a copy of `text`; an empty `text` leaves the field
// without text. False after an allocation failure (reported; the old text
// stays).
inline bool Record_Text_Replace(HWND owner, char** slot, const char* text, const char* var, int line,
                                const char* source) {
  if (!text || !text[0]) {
    free(*slot);
    *slot = nullptr;
    return true;
  }
  char* copy = strdup(text);
  if (!copy) {
    Report_Strdup_Failure(owner, line, source, var);
    return false;
  }
  free(*slot);
  *slot = copy;
  return true;
}

// Stores a copy of `text` only when the field is empty and `text` is not.
inline bool Record_Text_Fill(HWND owner, char** slot, const char* text, const char* var, int line,
                             const char* source) {
  if (!Record_Text_Empty(*slot) || !text || !text[0]) return true;
  return Record_Text_Replace(owner, slot, text, var, line, source);
}
