// The Varian reader's pieces shared by its FDF header and image reading
// (varian.cpp) and its parameter files and rules bindings (varian_procpar.cpp).
#pragma once

#include <string>
#include <vector>

#include "convert/core/image_header.h"
#include "convert/core/reader_input.h"

// Parameter names bound to the rules variables INT_i, FLOAT_i and STRING_i
// by "Varian_rules.txt" (owned texts, or none).
extern char* user_int[10];
extern char* user_float[10];
extern char* user_char[10];
// Frees and clears the thirty bindings.
void Varian_Clear_Bindings();

// Stores `value` into every rules variable bound to `name`, with a dump line
// per binding led by `label`; `string_value` is what a STRING_i takes. False
// after an allocation failure (reported).
bool Varian_Apply_Bindings(HWND owner, const std::string& name, const std::string& label, const char* value,
                           const char* string_value, bool float_value_dump);

// Reads a rules file into the bindings: 1 at its end, 0 when it does not open
// (silently) or after an allocation failure.
int Varian_Read_Rules(HWND owner, const char* path);

// Reads every entry of an opened parameter file ("procpar", "studypar"),
// applying the bindings and the known parameters to the record; 1 at the end
// of the file, 0 after a reported failure.
int Varian_Read_Procpar(HWND owner, const char* name, Reader_Input& in, Image_Header* ima);

// At most this many values of one part are kept, each of at most 79 characters.
constexpr size_t kVarianMaxValues = 1000;
constexpr size_t kVarianValueWidth = 79;

// One value part of a parameter entry: the count line and as many further
// lines as the count needs. The count, or 0 on a read failure (`failed` set).
// `eof` is set at a form feed or the end of the file.
int Varian_Read_Procpar_Line(Reader_Input& in, const char* path, int* eof, std::vector<std::string>* values,
                             bool* failed);

// The words of a parameter-file line: blanks and tabs separate them; a
// double-quoted text or a text in square brackets is one word, quotes
// included.
std::vector<std::string> Varian_Words(const std::string& line);
