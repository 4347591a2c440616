// The stages of the Esteen MR set reader, for its tests.
#pragma once

#include <cstdint>
#include <string>

#include "convert/core/image_header.h"

// Limits of a parameter line: words, characters of a word and of a value,
// values.
constexpr int ESTEEN_MAX_WORDS = 10;
constexpr int ESTEEN_WORD_SIZE = 79;
constexpr int ESTEEN_VALUE_SIZE = 39;
constexpr int ESTEEN_MAX_VALUES = 4;

// The parts of one "key (units) = [dimensions] values (note)" line.
struct Esteen_Line {
  bool key_found = false;
  std::string key;
  bool units_found = false;
  std::string units;
  bool dims_found = false;
  std::string dims;
  int nb_values = 0;
  std::string values[ESTEEN_MAX_VALUES];
  bool note_found = false;
  std::string note;
};

// Program-wide switches of the reader: the parse and unknown-key warnings
// (off while the first file of a set is applied), and whether the
// multi-part warning was written in this run.
extern uint8_t Esteen_Warnings_On;
extern uint8_t Esteen_Multipart_Done;

// Cuts a text into lines at ';' and line feeds (changing it) and applies
// each to the record; 1.
int Elscint_Esteen_Read_Text(HWND owner, char* text, Image_Header* ima);
// Parses one trimmed line; the number of values (1 to 4) when it yields a
// key, else 0.
int Elscint_Esteen_Parse_Line(HWND owner, const char* line, Esteen_Line* out);
// Applies a parsed line; 1 for a known key, 0 for an unknown key or a memory
// error.
int Elscint_Esteen_Set_Key(HWND owner, Image_Header* ima, const Esteen_Line& line);
