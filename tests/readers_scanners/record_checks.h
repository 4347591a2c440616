// Dates and times of a record as numbers, parsed from their stored texts as
// the pipeline's completion does: yyyymmdd and hhmmss.ff, 0 when invalid.
#pragma once

#include "util/date_time.h"

// Birth dates may lie before 1980.
inline int Date_Of(Date_Record& d, int birth_date = 0) {
  Vald_Date_Check(&d, birth_date);
  int y = 0, m = 0, day = 0;
  return Vald_Date_Get(&d, &y, &m, &day) ? y * 10000 + m * 100 + day : 0;
}

inline double Time_Of(Time_Record& t) {
  Vald_Time_Check(&t);
  int h = 0, m = 0;
  float s = 0;
  return Vald_Time_Get(&t, &h, &m, &s) ? h * 10000 + m * 100 + static_cast<double>(s) : 0;
}
