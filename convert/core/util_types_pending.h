// The value types of the utility library that the image record embeds
// (person names, dates and times), declared here only
// until the utility library's own headers are in place. Layouts as the
// utility library defines them.
#pragma once

#include <cstdint>

#include "util/vect.h"

struct Person_Name {
  uint8_t nb_part;
  char* family;
  char* given;
  char* middle;
  char* prefix;
  char* suffix;
};

struct Date_Record {
  uint8_t state;
  uint16_t year;
  uint8_t month;
  uint8_t day;
  char* date_str;
  char* date_template;
};

struct Time_Record {
  uint8_t state;
  uint8_t hour;
  uint8_t minute;
  float second;
  char* time_str;
  char* time_template;
};

int Vald_Name_Copy(Person_Name* target, const Person_Name* source);
void Vald_Name_Free(Person_Name* name);
int Vald_Date_Copy(Date_Record* target, const Date_Record* source);
int Vald_Time_Copy(Time_Record* target, const Time_Record* source);
void Vald_Date_Free(Date_Record* date);
void Vald_Time_Free(Time_Record* time);
