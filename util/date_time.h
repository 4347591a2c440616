// Dates and times: set from numbers, from seconds since 1970 or from a text
// with a template describing its layout ("yyyymmdd", "dd-ccc-yy",
// "hh:mm:ss.ff", ...), parsed and checked later, printed as DICOM or display
// text, copied, exchanged, compared and freed.
//
// Records lie inside their owner and start zeroed (undefined). Texts are
// owned (malloc) and exist only in state DT_TEXT.
#pragma once

#include <cstdint>

enum Date_Time_State : uint8_t {
  DT_UNDEFINED = 0,
  DT_VALID = 1,  // the numeric fields hold the value
  DT_TEXT = 2,   // a text and its template wait for the check to parse them
};

struct Date_Record {
  uint8_t state;
  uint16_t year;  // full year (two digits until checked)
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

// Program-wide templates (owned texts, set by the conversion rules); when set
// and not empty they replace every record's template in the parse.
extern char* Template_Date;
extern char* Template_Time;

int Vald_Date_Set(Date_Record* date, int year, int month, int day);
// Keeps the first 12 characters of text; 2, or 0 for an absent or empty text
// or template, or after an allocation failure.
int Vald_Date_Set_Str(Date_Record* date, const char* text, const char* tmplt);
int Vald_Date_Set_Unix(Date_Record* date, int64_t seconds);  // local time
int Vald_Time_Set(Time_Record* time, int hour, int minute, int seconds);
int Vald_Time_Set_Float(Time_Record* time, int hour, int minute, float seconds);
int Vald_Time_Set_Hours(Time_Record* time, float hours);
// Keeps as many characters of text as the template has.
int Vald_Time_Set_Str(Time_Record* time, const char* text, const char* tmplt);
int Vald_Time_Set_Unix(Time_Record* time, int64_t seconds);
int Vald_Time_Set_Unix32(Time_Record* time, int32_t seconds);

// Parse a stored text when there is one, then check and repair the value.
// Return a message (in a result ring or static text) or null.
char* Vald_Date_Check(Date_Record* date, int birth_date);
char* Vald_Time_Check(Time_Record* time);

int Vald_Date_Get(const Date_Record* date, int* year, int* month, int* day);
int Vald_Time_Get(const Time_Record* time, int* hour, int* minute, float* seconds);
int Vald_Date_Day_Number(const Date_Record* date);  // 372 y + 31 m + d - 736592
int Vald_Time_Seconds(const Time_Record* time);
int Vald_Time_Hours(const Time_Record* time, float* hours);

// "yyyymmddhhmmss[.ffffff]" in a static text; either record may be null.
char* Vald_Date_Time_To_DT(Date_Record* date, Time_Record* time);
// "dd Mon yyyy  hh:mm:ss" in a static text; null when both are null.
char* Vald_Date_Time_To_Text(Date_Record* date, Time_Record* time);

const char* Vald_Month_Name(int month);  // "Jan".."Dec", "???"
int Vald_Month_Number(char* text);       // lower-cases text in place; 1..12, 0

int Vald_Date_Copy(Date_Record* target, const Date_Record* source);
int Vald_Time_Copy(Time_Record* target, const Time_Record* source);
void Vald_Date_Free(Date_Record* date);
void Vald_Time_Free(Time_Record* time);
int Vald_Date_Swap(Date_Record* a, Date_Record* b);
int Vald_Time_Swap(Time_Record* a, Time_Record* b);
// -1000/1000 against an absent or invalid record; then -100/100 by year (or
// hour), -10/10 by month (minute), -1/1 by day (seconds); 0 when equal.
int Vald_Date_Compare(const Date_Record* a, const Date_Record* b);
int Vald_Time_Compare(const Time_Record* a, const Time_Record* b);
