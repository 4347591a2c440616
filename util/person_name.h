// Person names: up to five owned texts in the order of a DICOM PN value,
// parsed from DICOM ('SMITH^JOHN'), comma ('Smith, John') and free forms
// ('Dr John Smith'), printed, copied, exchanged and compared.
//
// A Person_Name lies inside its owner and starts zeroed (undefined). Parts are
// owned texts (malloc), never empty when present, released by Vald_Name_Free.
#pragma once

#include <cstddef>
#include <cstdint>

struct Person_Name {
  uint8_t nb_part;  // how many of family, given, middle are present; 0: undefined
  char* family;
  char* given;
  char* middle;
  char* prefix;
  char* suffix;
};

// Order hint of the parser. A text holding a '^' is always read in DICOM order.
enum Name_Order : int {
  NAME_ORDER_DEFAULT = 0,      // the first word is the family name
  NAME_ORDER_DICOM = 1,        // stores as the default order
  NAME_ORDER_GIVEN_FIRST = 3,  // the first two parts are exchanged when stored
};

// Parses text into an undefined name (a defined one is left alone). 1, also
// when nothing was done; 0 after an allocation failure.
int Make_Vald_Name_From_Str(Person_Name* name, const char* text, int order);
// Formats text through a printf format with one %s (fixed-width header
// fields: "%40.40s") and parses the result.
int Make_Vald_Name_From_Fmt(Person_Name* name, const char* format, const char* text, int order);
// Sets each present, non-blank part (first 64 characters, trimmed, runs of
// blanks reduced) on any name; 1, or 0 after an allocation failure.
int Make_Vald_Name_From_Parts(Person_Name* name, const char* family, const char* given, const char* middle,
                              const char* prefix, const char* suffix);

// DICOM PN text "family^given^middle^prefix^suffix" without trailing empty
// components, cut to fit the buffer of the given size. Null (the buffer
// emptied) for an absent or undefined name.
char* Vald_Name_To_PN(const Person_Name* name, char* buffer, size_t size);

// Display texts, each in its own ring of 128 texts of 323 characters; a text
// stays valid for 128 further calls of the same printer. Null for an absent
// or undefined name (a ring slot is used all the same).
char* Vald_Name_To_Text(const Person_Name* name);              // "prefix family, given middle suffix"
char* Vald_Name_To_Text_Comma(const Person_Name* name);        // "prefix family, given middle suffix", comma always
char* Vald_Name_To_Text_Given_First(const Person_Name* name);  // "prefix given middle family suffix"

int Vald_Name_Copy(Person_Name* target, const Person_Name* source);
void Vald_Name_Free(Person_Name* name);
int Vald_Name_Swap(Person_Name* a, Person_Name* b);
// -1000/1000 for an absent or undefined name against a defined one, -100/100
// for a missing family name, -10/10 for a missing given name, else the
// case-insensitive comparison of family and then given names.
int Vald_Name_Compare(const Person_Name* a, const Person_Name* b);
