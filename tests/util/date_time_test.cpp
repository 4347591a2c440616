/*
 * Tests the date and time records. Set_Str stores a text and its template. Check then parses and
 * validates it, returning a message or null and setting the record's state, and the case tables
 * compare both. The small wrappers value-initialise a record and free its owned texts at scope
 * end, so every case starts from a zeroed record. Further tests cover carrying and borrowing of
 * out-of-range time fields, the DT and text printers, month-name lookup, copy, swap and compare,
 * and conversion from seconds since 1970 with the zone forced to UTC.
 */
#include "util/date_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Maps a null message to "-", so the tables can hold "no message" as an ordinary string and
// EXPECT_EQ compares std::string contents rather than pointers.
std::string S(const char* p) { return p ? std::string(p) : std::string("-"); }

// Owns one Date_Record for a scope; the destructor frees whatever texts Set_Str attached, also
// when an ASSERT leaves the case early.
struct Date {
  Date_Record d{};
  ~Date() { Vald_Date_Free(&d); }
};
// Same ownership wrapper for a Time_Record.
struct Time {
  Time_Record t{};
  ~Time() { Vald_Time_Free(&t); }
};

TEST(DateTime, DatesParseAndCheck) {
  struct Case {
    const char* text;
    const char* tmplt;
    int birth;
    const char* message;  // "-" for none
    // state is the value expected after Check; only rows whose state equals DT_VALID also have
    // year, month and day checked.
    int state, year, month, day;
  } cases[] = {
      {"20181002", "yyyymmdd", 0, "-", 1, 2018, 10, 2},
      {"181002", "yymmdd", 0, "-", 1, 2018, 10, 2},
      {"850102", "yymmdd", 0, "-", 1, 1985, 1, 2},
      {"050102", "yymmdd", 0, "-", 1, 2005, 1, 2},
      {"050102", "yymmdd", 1, "-", 1, 2005, 1, 2},
      {"150102", "yymmdd", 0, "-", 1, 2015, 1, 2},
      {"150102", "yymmdd", 1, "-", 1, 1915, 1, 2},
      {"02-Oct-2018", "dd-mmm-yyyy", 0, "-", 1, 2018, 10, 2},
      {"02-OCT-18", "dd-ccc-yy", 0, "-", 1, 2018, 10, 2},
      {"02-fev-2018", "dd-ccc-yyyy", 0, "-", 1, 2018, 2, 2},
      {"Jul-14-2019", "ccc-dd-yyyy", 0, "-", 1, 2019, 7, 14},
      {"2018:10:02", "yyyy:mm:dd", 0, "-", 1, 2018, 10, 2},
      {"10/25/2018", "dd/mm/yyyy", 0, "-", 1, 2018, 10, 25},  // day and month exchanged by the check
      {"01/02/2018 10:00", "mm/dd/yyyy", 0, "-", 1, 2018, 1, 2},
      {"2018.10.02", "yyyymmdd", 0, "Missmatch between date string (2018.10.02) and template (yyyymmdd)", 0, 0, 0, 0},
      {"20181002", "yyyy.mm.dd", 0, "Missmatch between date string (20181002) and template (yyyy.mm.dd)", 0, 0, 0, 0},
      {"20851002", "yyyymmdd", 0, "fixed a probable Y2K bug. Year in date changed from (2085) to (1985)", 1, 1985, 10, 2},
      {"20851002", "yyyymmdd", 1, "invalid year in date (=2085)", 0, 0, 0, 0},
      {"19801002", "yyyymmdd", 0, "invalid year in date (=1980)", 0, 0, 0, 0},
      {"19001002", "yyyymmdd", 1, "-", 1, 1900, 10, 2},
      {"20181332", "yyyymmdd", 0, "invalid day in date (=32)", 0, 0, 0, 0},
      {"20181313", "yyyymmdd", 0, "invalid month in date (=13)", 0, 0, 0, 0},
      {"00000000", "yyyymmdd", 0, "-", 0, 0, 0, 0},
      {"  ", "yyyymmdd", 0, "-", 0, 0, 0, 0},
      {"2018", "yyyymmdd", 0, "Unable to extract date from string", 0, 0, 0, 0},
      {"2018-10", "yyyy-mm-dd", 0, "Unable to extract date from string", 0, 0, 0, 0},
      {"181002", "yymm", 0, "Unable to extract date from string", 0, 0, 0, 0},
  };
  // The birth flag changes the century picked for two-digit years: "150102" gives 2015 without it
  // and 1915 with it, while "050102" stays 2005 either way. For four digits, 2085 is moved to 1985
  // with a message when the flag is off and refused when it is on; 1980 is refused without the
  // flag, and 1900 is accepted with it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.tmplt + (c.birth ? " birth" : ""));
    Date date;
    // Set_Str only stores the text: it returns 2 and leaves the record in DT_TEXT even for texts
    // Check will reject, such as "  " or "2018".
    ASSERT_EQ(Vald_Date_Set_Str(&date.d, c.text, c.tmplt), 2);
    EXPECT_EQ(date.d.state, DT_TEXT);
    // Check does the parsing; its null result becomes "-" through S.
    EXPECT_EQ(S(Vald_Date_Check(&date.d, c.birth)), c.message);
    EXPECT_EQ(date.d.state, c.state);
    if (c.state == DT_VALID) {
      int y = 0, m = 0, d = 0;
      EXPECT_EQ(Vald_Date_Get(&date.d, &y, &m, &d), 1);
      EXPECT_EQ(y, c.year);
      EXPECT_EQ(m, c.month);
      EXPECT_EQ(d, c.day);
    } else {
      // Every failed check leaves no date text behind, including the silent failures for
      // "00000000" and blank text.
      EXPECT_EQ(date.d.date_str, nullptr);
    }
  }
}

TEST(DateTime, DateTextIsCutAndTemplateMayBeOverridden) {
  Date date;
  // An empty text and a null template are each refused with 0.
  EXPECT_EQ(Vald_Date_Set_Str(&date.d, "", "yyyymmdd"), 0);
  EXPECT_EQ(Vald_Date_Set_Str(&date.d, "20181002", nullptr), 0);
  // The stored text is cut to 12 characters, so the 16-character input keeps only "201810029999".
  EXPECT_EQ(Vald_Date_Set_Str(&date.d, "2018100299999999", "yyyymmdd"), 2);
  EXPECT_STREQ(date.d.date_str, "201810029999");

  char global[] = "ddmmyyyy";
  // A non-null Template_Date replaces the template passed to Set_Str: "02102018" read as ddmmyyyy
  // gives 2 October 2018, which yyyymmdd could not produce. The global is cleared again before the
  // field checks, so an assertion failure cannot leave it set for later tests.
  Template_Date = global;
  Vald_Date_Set_Str(&date.d, "02102018", "yyyymmdd");
  EXPECT_EQ(S(Vald_Date_Check(&date.d, 0)), "-");
  Template_Date = nullptr;
  EXPECT_EQ(date.d.year, 2018);
  EXPECT_EQ(date.d.month, 10);

  // A long template is quoted within the 80-byte message.
  std::string long_template = "yyyy." + std::string(200, 'm');
  Vald_Date_Set_Str(&date.d, "20181002", long_template.c_str());
  std::string message = S(Vald_Date_Check(&date.d, 0));
  // 79 characters plus the terminator fill the buffer; the fixed prefix survives and only the
  // quoted template is cut.
  EXPECT_EQ(message.size(), 79u);
  EXPECT_EQ(message.rfind("Missmatch between date string (20181002) and template (yyyy.mmm", 0), 0u);
}

TEST(DateTime, TimesParseAndCheck) {
  struct Case {
    const char* text;
    const char* tmplt;
    const char* message;
    int state, hour, minute;
    float second;
  } cases[] = {
      {"123456.789", "hhmmss.ffffff", "-", 1, 12, 34, 56.789f},
      {"12:34:56.5", "hh:mm:ss.ff", "-", 1, 12, 34, 56.5f},
      {"123456", "hhmmss.ffffff", "-", 1, 12, 34, 56.0f},
      {"12345607", "hhmmssff", "-", 1, 12, 34, 56.07f},
      {"1234", "hhmmss", "-", 1, 12, 34, 7.0f},  // the seconds stay as they were
      {"12345", "mm:ss", "invalid time template (mm:ss)", 2, 0, 0, 0},
      {"1", "hhmmss", "Unable to extract time from string (=1)", 0, 0, 0, 0},
      {"127560", "hhmmss", "-", 1, 13, 16, 0.0f},  // 75 minutes 60 seconds carried
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.tmplt);
    Time time;
    // The seconds are preset to 7 so the "1234" row can show that a text without seconds leaves
    // the earlier seconds untouched.
    Vald_Time_Set(&time.t, 0, 0, 7);
    ASSERT_EQ(Vald_Time_Set_Str(&time.t, c.text, c.tmplt), 2);
    // Trace for "127560": 60 seconds carry into 76 minutes, which become 1 hour 16 minutes, so
    // 12:75:60 gives 13:16:00. The "ff" digits are a fraction of a second, so "07" adds 0.07. The
    // template "mm:ss" has no hours and is refused; that row expects the state to be 2.
    EXPECT_EQ(S(Vald_Time_Check(&time.t)), c.message);
    EXPECT_EQ(time.t.state, c.state);
    if (c.state == DT_VALID) {
      EXPECT_EQ(time.t.hour, c.hour);
      EXPECT_EQ(time.t.minute, c.minute);
      EXPECT_FLOAT_EQ(time.t.second, c.second);
    }
  }
}

TEST(DateTime, TimeCheckCarriesAndBorrows) {
  struct Case {
    int hour, minute;
    float second;
    int want_hour, want_minute;
    float want_second;
  } cases[] = {
      {10, 0, -5, 9, 59, 55},   {23, 59, 75, 0, 0, 15},  {0, 0, -61, 23, 58, 59},
      {5, 130, 0, 7, 10, 0},    {30, 0, 0, 6, 0, 0},     {12, 0, 3600.5f, 13, 0, 0.5f},
  };
  for (const Case& c : cases) {
    Time time;
    // Set_Float stores the fields as given, so Check has to normalise them. Negative seconds
    // borrow from minutes and hours, overflow carries upwards, and hours wrap past 24. For example
    // 00:00:-61 becomes 23:58:59 and 30:00:00 becomes 06:00:00.
    Vald_Time_Set_Float(&time.t, c.hour, c.minute, c.second);
    // Normalising out-of-range fields never produces a message.
    EXPECT_EQ(Vald_Time_Check(&time.t), nullptr);
    EXPECT_EQ(time.t.hour, c.want_hour) << c.hour << ":" << c.minute << ":" << c.second;
    EXPECT_EQ(time.t.minute, c.want_minute) << c.hour << ":" << c.minute << ":" << c.second;
    EXPECT_FLOAT_EQ(time.t.second, c.want_second);
  }
}

TEST(DateTime, Printers) {
  Date date;
  Time time;
  Vald_Date_Set(&date.d, 2018, 10, 2);
  struct Case {
    float second;
    const char* dt;
    const char* text;
  } cases[] = {
      {3.0004f, "20181002090503", "02 Oct 2018  09:05:03"},
      {3.5f, "20181002090503.500000", "02 Oct 2018  09:05:03.500"},
      {3.9995f, "20181002090504", "02 Oct 2018  09:05:04"},
  };
  // The DT form drops a fraction of 0.0004 and rounds 3.9995 up to 04, but prints 3.5 with six
  // fraction digits. The text form shows milliseconds only when a fraction remains.
  for (const Case& c : cases) {
    Vald_Time_Set_Float(&time.t, 9, 5, c.second);
    EXPECT_EQ(S(Vald_Date_Time_To_DT(&date.d, &time.t)), c.dt);
    EXPECT_EQ(S(Vald_Date_Time_To_Text(&date.d, &time.t)), c.text);
  }
  // Either record may be null. The date alone prints eight digits, and the time alone still holds
  // 3.9995 s from the last loop case, hence "09:05:04". With both null, the text printer returns
  // null while the DT printer returns an empty string.
  EXPECT_EQ(S(Vald_Date_Time_To_DT(&date.d, nullptr)), "20181002");
  EXPECT_EQ(S(Vald_Date_Time_To_Text(nullptr, &time.t)), "09:05:04");
  EXPECT_EQ(Vald_Date_Time_To_Text(nullptr, nullptr), nullptr);
  EXPECT_EQ(S(Vald_Date_Time_To_DT(nullptr, nullptr)), "");

  // Texts are parsed on the way.
  Date text_date;
  Time text_time;
  // The printers accept records still in the text state, parse them themselves, and leave the date
  // record DT_VALID.
  Vald_Date_Set_Str(&text_date.d, "02-OCT-18", "dd-ccc-yy");
  Vald_Time_Set_Str(&text_time.t, "09:05:03", "hh:mm:ss");
  EXPECT_EQ(S(Vald_Date_Time_To_DT(&text_date.d, &text_time.t)), "20181002090503");
  EXPECT_EQ(text_date.d.state, DT_VALID);
}

TEST(DateTime, MonthNames) {
  struct Case {
    const char* text;
    int month;
  } cases[] = {{"JAN", 1}, {"fev", 2}, {"Feb", 2}, {"avr", 4}, {"juin", 6}, {"Jun", 6}, {"juil", 7},
               {"aou", 8}, {"AUG", 8}, {"dec", 12}, {"xyz", 0}, {"ju", 0}};
  // The lookup accepts English and French abbreviations in any letter case, including the
  // four-letter "juin" and "juil"; an unknown word or two letters give 0.
  for (const Case& c : cases) {
    char text[8];
    // The function is handed a writable copy of each name in an 8-byte array rather than the
    // literal itself.
    std::strcpy(text, c.text);
    EXPECT_EQ(Vald_Month_Number(text), c.month) << c.text;
  }
  EXPECT_STREQ(Vald_Month_Name(1), "Jan");
  EXPECT_STREQ(Vald_Month_Name(12), "Dec");
  EXPECT_STREQ(Vald_Month_Name(0), "???");
  EXPECT_STREQ(Vald_Month_Name(13), "???");
}

TEST(DateTime, CopyFreeSwapCompareAndNumbers) {
  Date a, b, undefined, text;
  Vald_Date_Set(&a.d, 2018, 10, 2);
  Vald_Date_Set(&b.d, 2018, 11, 1);
  // An undefined record ranks below a defined one with -1000 or 1000, and a null second argument
  // ranks below even an undefined record. For these two defined dates the earlier one gives -10.
  EXPECT_EQ(Vald_Date_Compare(&undefined.d, &a.d), -1000);
  EXPECT_EQ(Vald_Date_Compare(&a.d, &undefined.d), 1000);
  EXPECT_EQ(Vald_Date_Compare(&undefined.d, nullptr), 1000);
  EXPECT_EQ(Vald_Date_Compare(&a.d, &b.d), -10);
  EXPECT_EQ(Vald_Date_Compare(&b.d, &a.d), 10);
  EXPECT_EQ(Vald_Date_Compare(&a.d, &a.d), 0);
  // The expected day number counts 372 days per year and 31 per month, less a fixed offset.
  EXPECT_EQ(Vald_Date_Day_Number(&a.d), 372 * 2018 + 31 * 10 + 2 - 736592);

  // A copy of a text record owns its own texts; copying a valid record over
  // a text record leaves no texts behind.
  Vald_Date_Set_Str(&text.d, "181002", "yymmdd");
  Date copy;
  // The copy gets its own duplicate of the text: the contents match but the pointer differs, so
  // freeing one record cannot invalidate the other.
  EXPECT_EQ(Vald_Date_Copy(&copy.d, &text.d), 1);
  EXPECT_EQ(copy.d.state, DT_TEXT);
  EXPECT_NE(copy.d.date_str, text.d.date_str);
  EXPECT_STREQ(copy.d.date_str, "181002");
  // Copying a valid record over a text record frees the old text and clears its pointer.
  EXPECT_EQ(Vald_Date_Copy(&copy.d, &a.d), 1);
  EXPECT_EQ(copy.d.date_str, nullptr);
  EXPECT_EQ(copy.d.year, 2018);

  // Swap exchanges whole records, state and owned text included: b now holds the text record and
  // text holds the 1 November date.
  Vald_Date_Swap(&text.d, &b.d);
  EXPECT_EQ(b.d.state, DT_TEXT);
  EXPECT_EQ(text.d.month, 11);

  Time t1, t2;
  Vald_Time_Set(&t1.t, 10, 0, 0);
  // Set_Hours splits 10.5 hours into 10:30.
  Vald_Time_Set_Hours(&t2.t, 10.5f);
  EXPECT_EQ(t2.t.minute, 30);
  // Times compare like dates, with the earlier one giving -10.
  EXPECT_EQ(Vald_Time_Compare(&t1.t, &t2.t), -10);
  EXPECT_EQ(Vald_Time_Seconds(&t2.t), 10 * 3600 + 30 * 60);
  float hours = 0;
  EXPECT_EQ(Vald_Time_Hours(&t2.t, &hours), 1);
  EXPECT_FLOAT_EQ(hours, 10.5f);
  Time tt;
  Vald_Time_Set_Str(&tt.t, "101010", "hhmmss");
  Time tcopy;
  EXPECT_EQ(Vald_Time_Copy(&tcopy.t, &tt.t), 1);
  // A time copy duplicates the template text as well as the time text.
  EXPECT_STREQ(tcopy.t.time_template, "hhmmss");
  // Free returns the record to DT_UNDEFINED with null texts; the wrapper's destructor frees it a
  // second time, so a repeated Free must be tolerated.
  Vald_Time_Free(&tcopy.t);
  EXPECT_EQ(tcopy.t.state, DT_UNDEFINED);
  EXPECT_EQ(tcopy.t.time_str, nullptr);

  int y = -1, m = -1, d = -1;
  // Get on an undefined record returns 0 and leaves the outputs untouched.
  EXPECT_EQ(Vald_Date_Get(&undefined.d, &y, &m, &d), 0);
  EXPECT_EQ(y, -1);
}

TEST(DateTime, FromSecondsSince1970) {
  // With TZ forced to UTC, the local-time conversion gives the same values as the UTC time named
  // in the comment below.
  setenv("TZ", "UTC", 1);
  tzset();
  Date date;
  Time time;
  EXPECT_EQ(Vald_Date_Set_Unix(&date.d, 1538471103), 1);  // 2018-10-02 09:05:03 UTC
  EXPECT_EQ(Vald_Time_Set_Unix32(&time.t, 1538471103), 1);
  EXPECT_EQ(S(Vald_Date_Time_To_DT(&date.d, &time.t)), "20181002090503");
  // -1 is one second before 1970 began, the last second of the previous day, so the hour is 23.
  EXPECT_EQ(Vald_Time_Set_Unix32(&time.t, -1), 1);
  EXPECT_EQ(time.t.hour, 23);
}

}  // namespace
