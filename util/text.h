// Text helpers of the utility library.
//
// All work on 8-bit texts ended by a zero byte; most change the caller's text
// in place and return it ("none stays none" where a null pointer is allowed).
// "Outside double quotes" means that the count of double quotes met so far,
// the current character included, is even.
#pragma once

#include <cstddef>
#include <cstdint>

// Next token of a scan, one scan position per thread. A text starts a new
// scan, null goes on. Separators inside double quotes or square brackets do
// not split; the separator ending a token becomes a zero and the following
// separators are skipped. Returns null at the end of the text. The scanned
// text must stay alive while it is scanned.
char* Str_Token(char* text, const char* separators);

// 1 when the text matches the wildcard pattern ('?', '*', sets "[a-z]",
// "(!0-1)"), base name and extension matched apart; else 0.
int Str_Match_Pattern(const char* text, const char* pattern);

char* Str_Trim(char* text);
char* Str_Strip_Quotes(char* text);
char* Str_Strip_Brackets(char* text);
char* Str_Strip_CRLF(char* text);
char* Str_Lower(char* text);
char* Str_Upper(char* text);
char* Str_Capitalize(char* text);
char* Str_Make_Identifier(char* text);
char* Str_Encode_Symbol(char* text);
char* Str_Make_File_Name(char* text);

// Both write into the buffer (at least 32 bytes) or, when none is given,
// into a static text that the next such call overwrites.
char* Str_Byte_Size(int64_t count, char* buffer);
char* Str_Thousands(int64_t number, char* buffer);

// Copies text (none counts as empty) into a buffer of the given size, cutting
// it to fit; a null buffer or a size of 0 is left alone.
void Str_Copy_Bounded(char* buffer, size_t size, const char* text);
