// Helpers shared by the files of the rules engine (not part of its interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win_types.h"

#include "util/text_markup.h"

// Stored lines of the file being read (only while Vald_Rules_Read runs).
extern char** Rule_Line_Data;
extern int32_t* Rule_Line_Num;
extern int32_t Nb_Rule_Line;
extern int32_t Rule_Line_Pos;

// Appends a copy of the text and its number to two parallel owned arrays.
bool rules_append_numbered(HWND owner, char*** texts, int32_t** numbers, int32_t* count, const char* text,
                           int32_t number, const char* var_texts, const char* var_numbers, const char* var_text);

// Releases such arrays and sets the count to 0.
void rules_free_numbered(char*** texts, int32_t** numbers, int32_t* count);

// '(gggg,eeee)': an element reference rather than a parenthesised group.
bool rules_is_element_ref(const char* word);

// Allocation failure reports, with the source file and line.
void rules_alloc_error(HWND owner, const char* file, int line, const char* var, size_t count,
                       size_t size);
char* rules_strdup(HWND owner, const char* text, const char* file, int line, const char* var);
#define RULES_ALLOC_ERROR(owner, var, count, size) \
  rules_alloc_error(owner, __FILE__, __LINE__, var, count, size)
#define RULES_STRDUP(owner, text, var) rules_strdup(owner, text, __FILE__, __LINE__, var)

// The whole content of a file; false when it does not open.
bool rules_read_file(const char* path, std::string* content);

// The "    WARNING: Syntax error in rule file, line:%d" warning.
void rules_syntax_error(HWND owner, int line);

// ---- per-thread temporary places (rules_vars.cpp) --------------------------
int rules_thread_slot();
// A fresh zeroed text place of 256 characters; none after an allocation failure.
char** rules_take_text_place(HWND owner);
// A fresh text place holding a copy of the text (grown when it is longer).
char** rules_take_text_copy(HWND owner, const char* text);
int32_t* rules_take_int_place();
float* rules_take_float_place();
// Releases the calling thread's temporary texts (the counters stay).
void rules_release_texts();
// The USER_n and PATH_n slots, holding an empty text when nothing was stored.
char** rules_user_slot(int index);
char** rules_path_slot(int index);
int32_t rules_cut_int(double value);  // cut toward zero, clamped to 32 bits (rules_condition.cpp)

// ---- DICOM element values (rules_element.cpp) ------------------------------
struct DICOM_Attribute;
// The element's display text; false when it has none.
bool rules_element_text(HWND owner, DICOM_Attribute* element, std::string* text);
// Sets the element's value from a text; 1 on success.
int rules_element_set(DICOM_Attribute* element, const char* text);
