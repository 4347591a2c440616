// The program's command line: options -t <level> and -v set the trace
// level, any other option prints the usage text; other words are files.
#pragma once

#include <cstdio>
#include <vector>

// Splits a command text into words at blanks, tabs and line feeds, except
// inside double quotes or square brackets; the words point into `text`.
std::vector<char*> Command_Line_Words(char* text);
// Reads the words (file words lose their enclosing double quotes, in place)
// into `files`, setting Trace_Mode. 0, or 2 after an unknown option, whose
// message and usage text went to `err` and `out`.
int Command_Line_Read(const std::vector<char*>& words, std::vector<char*>* files, FILE* err, FILE* out);
