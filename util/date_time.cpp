/*
 * Keeps dates and times in records that are undefined, hold a text with a template waiting to be
 * parsed (DT_TEXT, state 2), or hold valid numeric fields. Set functions either store fields
 * directly or store copies of a text and template. Check functions parse text records by the
 * template, normalize and range-check the fields, and return null or a message. Getters, day
 * numbers and comparisons use only valid records, and both printers check text records first. The
 * time message and both printed texts are single static buffers that each call overwrites.
 */
#include "util/date_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "util/text.h"
#include "util/util_local.h"

// When set and non-empty, these templates replace the template stored with a record for every
// parse.
char* Template_Date = nullptr;
char* Template_Time = nullptr;

namespace {

// Size of every message and printed text; snprintf truncates longer output to 79 characters plus
// the terminator.
constexpr size_t kMessageSize = 80;
constexpr size_t kDateTextKept = 12;

// Parse messages and check messages are drawn from separate rings.
util_local::Text_Ring<128, kMessageSize> parse_ring, check_ring;
char time_message[kMessageSize];
char dt_text[kMessageSize];
char display_text[kMessageSize];

// With no arguments the text is printed through "%s", so a '%' in a fixed message is copied as it
// is. The slot is returned so callers can return the message directly.
template <typename... Args>
char* say(char* slot, const char* format, Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    std::snprintf(slot, kMessageSize, "%s", format);
  } else {
    std::snprintf(slot, kMessageSize, format, args...);
  }
  return slot;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal value of a short text, as the runtime's text-to-integer
// conversion reads it (leading blanks, a sign, digits).
int decimal(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

// Prefers the global template when it is set and non-empty, otherwise uses the record's own
// template.
const char* usable(const char* global, const char* own) { return (global && *global) ? global : own; }

void release_texts(Date_Record* d) {
  util_local::Release(&d->date_str);
  util_local::Release(&d->date_template);
}
void release_texts(Time_Record* t) {
  util_local::Release(&t->time_str);
  util_local::Release(&t->time_template);
}

// Frees both texts before marking the record undefined, so a failed parse leaves no text behind.
void undefine(Date_Record* d) {
  release_texts(d);
  d->state = DT_UNDEFINED;
}

// Fields of s between runs of the separator.
std::vector<std::string> fields(const std::string& s, char separator) {
  // Leading, trailing and repeated separators produce no empty fields: "12--03-1999" split on '-'
  // gives "12", "03" and "1999".
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == separator) ++i;
    if (i >= s.size()) break;
    size_t end = s.find(separator, i);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(i, end - i));
    i = end;
  }
  return out;
}

// Looks only at characters 1 to 5; the first one that is not an ASCII letter or digit is the
// separator, e.g. '/' in "12/03/1999". Returns 0 for "19990312" or for a shorter text.
char text_separator(const char* text) {
  for (int i = 1; i <= 5; ++i) {
    if (text[i] == '\0') return 0;
    if (!is_alnum(text[i])) return text[i];
  }
  return 0;
}

char template_separator(const char* tmplt) {
  // The separator is the character after a run of up to six of c, d, m and y: "dd.mm.yyyy" gives
  // '.', while "yyyymmdd" gives 0 because the run reaches six.
  size_t run = 0;
  while (run < 6 && tmplt[run] && std::strchr("cdmy", tmplt[run])) ++run;
  return run == 6 ? 0 : tmplt[run];
}

// Day, month and year texts of the date text as the template lays them out.
bool split_date(const std::string& text, const std::string& tmplt, char text_sep, char tmplt_sep, std::string& day,
                std::string& month, std::string& year) {
  if (text_sep) {
    std::vector<std::string> t = fields(text, text_sep), m = fields(tmplt, tmplt_sep);
    if (t.size() < 3 || m.size() < 3) return false;
    // Cuts the third field at its first non-digit from index 2 on, so "12/03/1999 10:20" keeps
    // "1999".
    for (size_t i = 2; i < t[2].size(); ++i)
      if (!is_digit(t[2][i])) {
        t[2].resize(i);
        break;
      }
    int matched = 0;
    for (int k = 0; k < 3; ++k) {
      // Each field's role comes from the first letter of its template field. Day keeps two
      // characters, month three so a name like "Mar" stays whole, and year four. A field with any
      // other letter is not counted, so the split fails.
      switch (m[k][0]) {
        case 'd': day = t[k].substr(0, 2); break;
        case 'm':
        case 'c': month = t[k].substr(0, 3); break;
        case 'y': year = t[k].substr(0, 4); break;
        default: continue;
      }
      ++matched;
    }
    return matched == 3;
  }
  // Without separators the template gives fixed positions. In "ddmmyyyy" the day is at 0, the
  // month is two characters at 2 because no third 'm' follows, and the year is four characters at
  // 4 because an 'y' sits three places on. A text shorter than the template is refused.
  if (text.size() < tmplt.size()) return false;
  size_t d = tmplt.find('d'), m = tmplt.find('m'), y = tmplt.find('y');
  if (d == std::string::npos || m == std::string::npos || y == std::string::npos) return false;
  day = text.substr(d, 2);
  month = text.substr(m, (m + 2 < tmplt.size() && tmplt[m + 2] == 'm') ? 3 : 2);
  year = text.substr(y, (y + 3 < tmplt.size() && tmplt[y + 3] == 'y') ? 4 : 2);
  return true;
}

// Parses the stored text of a date in state 2.
char* parse_date(Date_Record* date) {
  char* slot = parse_ring.next();
  if (!date->date_str) {
    undefine(date);
    return say(slot, "Unable to extract date from empty string");
  }
  // A text starting with two blanks counts as no date: the record becomes undefined and no message
  // is returned.
  if (date->date_str[0] == ' ' && date->date_str[1] == ' ') {
    undefine(date);
    return nullptr;
  }
  const char* tmplt = usable(Template_Date, date->date_template);
  if (!tmplt || !*tmplt) {
    undefine(date);
    return say(slot, "Unable to extract date with empty template");
  }
  char text_sep = text_separator(date->date_str), tmplt_sep = template_separator(tmplt);
  // A separated text cannot be matched to an unseparated template, or the reverse.
  if ((text_sep != 0) != (tmplt_sep != 0)) {
    say(slot, "Missmatch between date string (%s) and template (%s)", date->date_str, tmplt);
    undefine(date);
    return slot;
  }
  std::string day, month, year;
  if (!split_date(date->date_str, tmplt, text_sep, tmplt_sep, day, month, year)) {
    undefine(date);
    return say(slot, "Unable to extract date from string");
  }
  date->day = static_cast<uint8_t>(decimal(day));
  // A three-character month is read as a name ("Mar" gives 3, and an unknown name gives 0). A
  // shorter month is read as a number.
  date->month = static_cast<uint8_t>(month.size() == 3 ? Vald_Month_Number(month.data()) : decimal(month));
  date->year = static_cast<uint16_t>(decimal(year));
  // After a successful parse the texts are freed and the numeric fields are all that remain.
  release_texts(date);
  date->state = DT_VALID;
  return nullptr;
}

// Parses the stored text of a time in state 2; messages go to the one static
// text of the time parse.
char* parse_time(Time_Record* time) {
  char* msg = time_message;
  if (!time->time_str) {
    release_texts(time);
    time->state = DT_UNDEFINED;
    return say(msg, "Unable to extract date from empty string");
  }
  const char* tmplt = usable(Template_Time, time->time_template);
  if (!tmplt || !*tmplt) {
    release_texts(time);
    time->state = DT_UNDEFINED;
    return say(msg, "Unable to extract time with empty template");
  }
  const std::string text = time->time_str, t = tmplt;
  const size_t h = t.find('h');
  // A template without 'h', 'm' or 's' returns a message but leaves the record in the text state
  // with its texts.
  if (h == std::string::npos) return say(msg, "invalid time template (%s)", tmplt);
  // The text must reach past the two hour digits. Minutes and seconds are read only when the text
  // is long enough, otherwise their earlier values stay.
  if (text.size() < h + 2) {
    say(msg, "Unable to extract time from string (=%s)", time->time_str);
    release_texts(time);
    time->state = DT_UNDEFINED;
    return msg;
  }
  time->hour = static_cast<uint8_t>(decimal(text.substr(h, 2)));
  const size_t m = t.find('m');
  if (m == std::string::npos) return say(msg, "invalid time template (%s)", tmplt);
  if (text.size() >= m + 2) time->minute = static_cast<uint8_t>(decimal(text.substr(m, 2)));
  const size_t s = t.find('s');
  if (s == std::string::npos) return say(msg, "invalid time template (%s)", tmplt);
  if (text.size() >= s + 2) time->second = static_cast<float>(decimal(text.substr(s, 2)));

  // Fraction digits lie under the run of 'f's. With template "hh:mm:ss.fff" and text
  // "10:20:30.25", count is 3, digits are "25" and the second becomes 30.25. If the template has
  // '.' before the f's but the text does not, count is 0 and nothing is added.
  const size_t f = t.find('f');
  if (f != std::string::npos && f < text.size()) {
    size_t count = 0;
    while (f + count < t.size() && t[f + count] == 'f') ++count;
    if (f > 0 && t[f - 1] == '.' && text[f - 1] != '.') count = 0;
    std::string digits;
    for (size_t i = f; i < text.size() && i < f + count && digits.size() < 17 && is_digit(text[i]); ++i)
      digits += text[i];
    if (!digits.empty())
      time->second = static_cast<float>(time->second + std::strtod(("0." + digits).c_str(), nullptr));
  }
  release_texts(time);
  time->state = DT_VALID;
  return nullptr;
}

// Seconds as DICOM or display text: whole when the fraction is below 0.001,
// rounded up when it is above 0.999, else with the given fraction format.
void append_seconds(std::string& out, float seconds, const char* whole_format, const char* fraction_format) {
  // A value of 30.9995 prints as the whole number 31; 30.25 with "%09.6f" gives "30.250000".
  char buffer[64];
  int whole = static_cast<int>(seconds);
  double fraction = seconds - whole;
  if (fraction < 0.001) {
    std::snprintf(buffer, sizeof buffer, whole_format, whole);
  } else if (fraction > 0.999) {
    std::snprintf(buffer, sizeof buffer, whole_format, whole + 1);
  } else {
    std::snprintf(buffer, sizeof buffer, fraction_format, static_cast<double>(seconds));
  }
  out += buffer;
}

// c defaults to 0 so two-field formats can share this helper; snprintf ignores the extra argument.
std::string formatted(const char* format, int a, int b, int c = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// Checks records still holding a text, as both printers do.
void check_texts(Date_Record* date, Time_Record* time) {
  if (date && date->state == DT_TEXT) Vald_Date_Check(date, 0);
  if (time && time->state == DT_TEXT) Vald_Time_Check(time);
}

bool valid(const Date_Record* d) { return d && d->state == DT_VALID; }
bool valid(const Time_Record* t) { return t && t->state == DT_VALID; }

template <typename T>
int order(T a, T b, int step) {
  // Returns -step, step or 0 so that comparisons can weight fields by 100, 10 and 1.
  return a < b ? -step : (a > b ? step : 0);
}

// The ordering of absent and invalid records: -1000, 1000 or 0 with
// *decided set; *decided stays false when both are valid.
template <typename Record>
int validity_order(const Record* a, const Record* b, bool* decided) {
  *decided = true;
  // A missing record sorts before a present one and an invalid before a valid one; two missing or
  // two invalid records compare equal.
  if (!a) return b ? -1000 : 0;
  if (!b) return 1000;
  if (!valid(a)) return valid(b) ? -1000 : 0;
  if (!valid(b)) return 1000;
  *decided = false;
  return 0;
}

// The first nonzero result wins, so the year decides before the month and the month before the
// day.
int first_of(int first, int second, int third) { return first ? first : (second ? second : third); }

bool local_time(int64_t seconds, std::tm* out) {
  std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}

}  // namespace

// Stores the fields as given with no range check; only Vald_Date_Check checks ranges. Returns 1
// for a valid record.
int Vald_Date_Set(Date_Record* date, int year, int month, int day) {
  release_texts(date);
  date->year = static_cast<uint16_t>(year);
  date->month = static_cast<uint8_t>(month);
  date->day = static_cast<uint8_t>(day);
  date->state = DT_VALID;
  return 1;
}

// Returns 0 when an input is empty or a copy fails. Otherwise it returns 2, and the record waits
// for Vald_Date_Check to parse it.
int Vald_Date_Set_Str(Date_Record* date, const char* text, const char* tmplt) {
  if (!text || !*text || !tmplt || !*tmplt) return 0;
  std::string kept(text, strnlen(text, kDateTextKept));
  if (!UTIL_REPLACE(&date->date_str, kept.c_str(), "date->date_str") ||
      !UTIL_REPLACE(&date->date_template, tmplt, "date->date_template"))
    return 0;
  date->state = DT_TEXT;
  return 2;
}

int Vald_Date_Set_Unix(Date_Record* date, int64_t seconds) {
  std::tm tm{};
  if (!local_time(seconds, &tm)) return 0;
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return Vald_Date_Set(date, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int Vald_Time_Set(Time_Record* time, int hour, int minute, int seconds) {
  return Vald_Time_Set_Float(time, hour, minute, static_cast<float>(seconds));
}

int Vald_Time_Set_Float(Time_Record* time, int hour, int minute, float seconds) {
  release_texts(time);
  time->hour = static_cast<uint8_t>(hour);
  time->minute = static_cast<uint8_t>(minute);
  time->second = seconds;
  time->state = DT_VALID;
  return 1;
}

// Splits fractional hours: 1.5 gives hour 1, minute 30 and 0 seconds.
int Vald_Time_Set_Hours(Time_Record* time, float hours) {
  int hour = static_cast<int>(hours);
  float minutes = (hours - static_cast<float>(hour)) * 60.0f;
  int minute = static_cast<int>(minutes);
  return Vald_Time_Set_Float(time, hour, minute, (minutes - static_cast<float>(minute)) * 60.0f);
}

int Vald_Time_Set_Str(Time_Record* time, const char* text, const char* tmplt) {
  if (!text || !*text || !tmplt || !*tmplt) return 0;
  // The time text is cut to the template's length because parse_time reads it by template
  // positions.
  std::string kept(text, strnlen(text, std::strlen(tmplt)));
  if (!UTIL_REPLACE(&time->time_str, kept.c_str(), "time->time_str") ||
      !UTIL_REPLACE(&time->time_template, tmplt, "time->time_template"))
    return 0;
  time->state = DT_TEXT;
  return 2;
}

int Vald_Time_Set_Unix(Time_Record* time, int64_t seconds) {
  std::tm tm{};
  if (!local_time(seconds, &tm)) return 0;
  return Vald_Time_Set_Float(time, tm.tm_hour, tm.tm_min, static_cast<float>(tm.tm_sec));
}

int Vald_Time_Set_Unix32(Time_Record* time, int32_t seconds) { return Vald_Time_Set_Unix(time, seconds); }

// Returns null when the date is fine, undefined or a blank text, and a message otherwise. The Y2K
// case returns a message while the date stays valid.
char* Vald_Date_Check(Date_Record* date, int birth_date) {
  char* slot = check_ring.next();
  if (!date || date->state == DT_UNDEFINED) return nullptr;
  if (date->state == DT_TEXT) {
    if (char* message = parse_date(date)) return message;
    if (date->state == DT_UNDEFINED) return nullptr;
  }
  // All-zero fields mean no date and undefine the record silently.
  if (date->year == 0 && date->month == 0 && date->day == 0) {
    undefine(date);
    return nullptr;
  }
  // Two-digit years below 60 (below 10 for birth dates) go to the 2000s and the rest to the 1900s.
  // For example, 45 becomes 2045, or 1945 for a birth date.
  if (date->year < 100) date->year += (date->year < (birth_date ? 10 : 60)) ? 2000 : 1900;
  // A month above 12 with a day that could be a month is read as swapped: month 25 and day 3
  // become day 25 and month 3.
  if (date->month > 12 && date->day <= 12) std::swap(date->month, date->day);
  if (date->day < 1 || date->day > 31) {
    date->state = DT_UNDEFINED;
    return say(slot, "invalid day in date (=%d)", date->day);
  }
  if (date->month < 1 || date->month > 12) {
    date->state = DT_UNDEFINED;
    return say(slot, "invalid month in date (=%d)", date->month);
  }
  // Accepted years are 1981 to 2050, or 1801 to 2050 for birth dates. For other dates, years 2081
  // to 2099 are moved back one century.
  if (date->year > (birth_date ? 1800 : 1980) && date->year <= 2050) return nullptr;
  if (!birth_date && date->year >= 2081 && date->year <= 2099) {
    int old = date->year;
    date->year = static_cast<uint16_t>(old - 100);
    return say(slot, "fixed a probable Y2K bug. Year in date changed from (%d) to (%d)", old, old - 100);
  }
  date->state = DT_UNDEFINED;
  return say(slot, "invalid year in date (=%d)", date->year);
}

// Returns null except for parse messages; valid times are always normalized.
char* Vald_Time_Check(Time_Record* time) {
  if (!time || time->state == DT_UNDEFINED) return nullptr;
  if (time->state == DT_TEXT) {
    if (char* message = parse_time(time)) return message;
    if (time->state == DT_UNDEFINED) return nullptr;
  }
  // Carry whole minutes out of the seconds and whole hours out of the
  // minutes (negative values borrow); the hour wraps at 24.
  double seconds = std::isfinite(time->second) ? time->second : 0.0;
  // Example: 125.5 s at 23:59 gives carry 2 and rest 5.5. Minutes become 61, which makes the hour
  // (23+1) mod 24 = 0 and the minute 1.
  double carry = std::floor(seconds / 60.0);
  float rest = static_cast<float>(seconds - carry * 60.0);
  // If float rounding leaves rest outside [0, 60), its floor in minutes is added to the carry and
  // the seconds are set to 0.
  if (rest >= 60.0f || rest < 0.0f) {
    carry += std::floor(rest / 60.0f);
    rest = 0.0f;
  }
  double minutes = time->minute + carry;
  double hours = std::fmod(time->hour + std::floor(minutes / 60.0), 24.0);
  minutes = std::fmod(minutes, 60.0);
  // fmod keeps the sign, so -5 minutes becomes 55, while the hour has already lost one.
  if (minutes < 0) minutes += 60.0;
  if (hours < 0) hours += 24.0;
  time->second = rest;
  time->minute = static_cast<uint8_t>(minutes);
  time->hour = static_cast<uint8_t>(hours);
  return nullptr;
}

int Vald_Date_Get(const Date_Record* date, int* year, int* month, int* day) {
  if (!valid(date)) return 0;
  *year = date->year;
  *month = date->month;
  *day = date->day;
  return 1;
}

int Vald_Time_Get(const Time_Record* time, int* hour, int* minute, float* seconds) {
  if (!valid(time)) return 0;
  *hour = time->hour;
  *minute = time->minute;
  *seconds = time->second;
  return 1;
}

int Vald_Date_Day_Number(const Date_Record* date) {
  if (!valid(date)) return 0;
  // Every month counts as 31 days (372 = 12 × 31), so numbers keep date order but their
  // differences are not day counts. The offset makes 1 January 1980 day 0.
  return 372 * date->year + 31 * date->month + date->day - 736592;
}

int Vald_Time_Seconds(const Time_Record* time) {
  if (!valid(time)) return 0;
  // The fraction of the second is dropped.
  return time->hour * 3600 + time->minute * 60 + static_cast<int>(time->second);
}

int Vald_Time_Hours(const Time_Record* time, float* hours) {
  if (!valid(time)) return 0;
  *hours = time->hour + time->minute / 60.0f + time->second / 3600.0f;
  return 1;
}

// Example: 12 March 1999 at 10:20:30.25 gives "199903121020" followed by "30.250000". The text is
// empty when neither record is valid.
char* Vald_Date_Time_To_DT(Date_Record* date, Time_Record* time) {
  check_texts(date, time);
  std::string out;
  if (valid(date)) out += formatted("%4d%02d%02d", date->year, date->month, date->day);
  if (valid(time)) {
    out += formatted("%02d%02d", time->hour, time->minute);
    append_seconds(out, time->second, "%02d", "%09.6f");
  }
  Str_Copy_Bounded(dt_text, sizeof dt_text, out.c_str());
  return dt_text;
}

char* Vald_Date_Time_To_Text(Date_Record* date, Time_Record* time) {
  // Returns null only when both pointers are null. An invalid record just leaves its part out, as
  // in "12 Mar 1999  10:20:30.250".
  if (!date && !time) return nullptr;
  check_texts(date, time);
  std::string out;
  if (valid(date)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d %s %4d", date->day, Vald_Month_Name(date->month), date->year);
    out += buffer;
  }
  if (valid(time)) {
    if (!out.empty()) out += "  ";
    out += formatted("%02d:%02d", time->hour, time->minute);
    append_seconds(out, time->second, ":%02d", ":%06.3f");
  }
  Str_Copy_Bounded(display_text, sizeof display_text, out.c_str());
  return display_text;
}

const char* Vald_Month_Name(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 1 && month <= 12) ? names[month - 1] : "???";
}

// Lowercases the text in place and matches it by prefix against two spellings of several months;
// unknown text gives 0.
int Vald_Month_Number(char* text) {
  if (!text) return 0;
  Str_Lower(text);
  static const struct {
    const char* name;
    int month;
  } names[] = {{"jan", 1},  {"fev", 2}, {"feb", 2},  {"mar", 3}, {"avr", 4}, {"apr", 4},  {"may", 5},
               {"juin", 6}, {"jun", 6}, {"juil", 7}, {"jul", 7}, {"aou", 8}, {"aug", 8},  {"sep", 9},
               {"oct", 10}, {"nov", 11}, {"dec", 12}};
  for (const auto& n : names)
    if (std::strncmp(text, n.name, std::strlen(n.name)) == 0) return n.month;
  return 0;
}

int Vald_Date_Copy(Date_Record* target, const Date_Record* source) {
  if (target == source) return 1;
  release_texts(target);
  // Texts are copied only for a source in the text state. If a copy fails, 0 is returned after the
  // target's old texts were freed and while its state is unchanged.
  if (source->state == DT_TEXT) {
    if (source->date_str && *source->date_str &&
        !(target->date_str = UTIL_DUP(source->date_str, "dest->date_str")))
      return 0;
    if (source->date_template && *source->date_template &&
        !(target->date_template = UTIL_DUP(source->date_template, "dest->date_template")))
      return 0;
  }
  target->state = source->state;
  target->year = source->year;
  target->month = source->month;
  target->day = source->day;
  return 1;
}

int Vald_Time_Copy(Time_Record* target, const Time_Record* source) {
  if (target == source) return 1;
  release_texts(target);
  if (source->state == DT_TEXT) {
    if (source->time_str && *source->time_str &&
        !(target->time_str = UTIL_DUP(source->time_str, "dest->time_str")))
      return 0;
    if (source->time_template && *source->time_template &&
        !(target->time_template = UTIL_DUP(source->time_template, "dest->time_template")))
      return 0;
  }
  target->state = source->state;
  target->hour = source->hour;
  target->minute = source->minute;
  target->second = source->second;
  return 1;
}

void Vald_Date_Free(Date_Record* date) {
  if (!date) return;
  release_texts(date);
  date->state = DT_UNDEFINED;
  date->year = 0;
  date->month = 0;
  date->day = 0;
}

void Vald_Time_Free(Time_Record* time) {
  if (!time) return;
  release_texts(time);
  time->state = DT_UNDEFINED;
  time->hour = 0;
  time->minute = 0;
  time->second = 0;
}

int Vald_Date_Swap(Date_Record* a, Date_Record* b) {
  // Swaps whole records, text pointers included, so no text is copied or freed.
  std::swap(*a, *b);
  return 1;
}

int Vald_Time_Swap(Time_Record* a, Time_Record* b) {
  std::swap(*a, *b);
  return 1;
}

int Vald_Date_Compare(const Date_Record* a, const Date_Record* b) {
  bool decided = false;
  int result = validity_order(a, b, &decided);
  if (decided) return result;
  // Example: an earlier year gives -100, the same year with a later month gives 10, and equal
  // dates give 0.
  return first_of(order(a->year, b->year, 100), order(a->month, b->month, 10), order(a->day, b->day, 1));
}

int Vald_Time_Compare(const Time_Record* a, const Time_Record* b) {
  bool decided = false;
  int result = validity_order(a, b, &decided);
  if (decided) return result;
  return first_of(order(a->hour, b->hour, 100), order(a->minute, b->minute, 10), order(a->second, b->second, 1));
}
