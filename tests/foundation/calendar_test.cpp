// The period calendar: dates to periods and back, period counts, next
// periods and end dates, checked against calendars built and walked here with
// std::chrono; the caches; the ledger's current period from the calendar or
// the framework; the browse; and the year and period-key helpers.
#include "foundation/calendar.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "scripted_keys.h"
#include "table/handles.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;
using tptest::AbortText;
using tptest::Msg;

// One period of a calendar as the test builds it.
struct Period {
  int year;  // four digits
  int period;
  // No end is stored: a period runs to the day before the next element's start, so the last period
  // in a list has no known end.
  sys_days start;
};

// Going through sys_days gives a count of days, so callers can add days{n} or subtract two dates
// directly. The date isn't checked, so callers must pass a real one.
sys_days Ymd(int y, unsigned m, unsigned d) {
  return sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

// "dd/mm/yy" of a day.
std::string DateText(sys_days day) {
  const year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%02d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()) % 100);
  return text;
}

// The framework's day number of a day: 01/01/0001 is day 1.
int DayNumber(sys_days day) { return static_cast<int>((day - Ymd(1, 1, 1)).count()) + 1; }

// The remainder lets one helper serve both fields: year 2024 gives "24" and period 5 gives "05".
std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// Calendar months: period p of year y starts on the first of month p.
std::vector<Period> Monthly(const std::vector<int>& years) {
  std::vector<Period> out;
  for (int y : years) {
    for (unsigned p = 1; p <= 12; ++p) out.push_back({y, static_cast<int>(p), Ymd(y, p, 1)});
  }
  return out;
}

// A financial year from 6 April: period p of year y starts on the 6th of the
// p-th month from April, running on into the next calendar year.
std::vector<Period> FromApril(const std::vector<int>& years) {
  std::vector<Period> out;
  for (int y : years) {
    for (int p = 1; p <= 12; ++p) {
      // Periods 10 to 12 pass December. Period 10 gives month 13, so the year becomes y + 1 and
      // (13 - 1) % 12 + 1 = 1, the 6th of January. Period 9 gives month 12 and stays in year y.
      const int month = 3 + p;
      out.push_back(
          {y, p, Ymd(month > 12 ? y + 1 : y, static_cast<unsigned>((month - 1) % 12 + 1), 6)});
    }
  }
  return out;
}

// Thirteen periods of four weeks a year, the first year from `first`.
std::vector<Period> FourWeekly(int from_year, int years, sys_days first) {
  std::vector<Period> out;
  sys_days start = first;
  for (int y = from_year; y < from_year + years; ++y) {
    // The start carries over from one year to the next, so there are no gaps and the year's first
    // day drifts. A year is 13 * 28 = 364 days: from 2 January 2023, the next years start on 1
    // January 2024 and 30 December 2024.
    for (int p = 1; p <= 13; ++p, start += days{28}) out.push_back({y, p, start});
  }
  return out;
}

// The periods must be in ascending order of start, because Holding and the successor test both
// take the next element as the next period in time.
struct Calendar {
  const char* name;
  std::vector<Period> periods;
};

const std::vector<Calendar>& Calendars() {
  // The missing years are deliberate test data. In MONTHLY the element after 2001/12 is 2009/01,
  // so the successor test expects 2001/12 to end on 31/12/08. Adding years also changes the cases
  // that expect "none", such as 2002 in MONTHLY and 2001 in APRIL.
  static const std::vector<Calendar> calendars = {
      {"MONTHLY", Monthly({1998, 1999, 2000, 2001, 2009, 2010, 2011, 2023, 2024, 2025})},
      {"APRIL", FromApril({1998, 1999, 2000, 2023, 2024})},
      {"FOURWEEK", FourWeekly(2023, 3, Ymd(2023, 1, 2))},
  };
  return calendars;
}

// The period holding `day` found by walking the calendar: the latest start
// not after it, none before the first start or after the last start.
std::optional<Period> Holding(const Calendar& calendar, sys_days day) {
  std::optional<Period> found;
  for (const Period& p : calendar.periods) {
    // Later matches overwrite earlier ones, which gives the latest start only because the list is
    // ascending.
    if (p.start <= day) found = p;
  }
  // The comparison is strict, so the last start itself is still found. In MONTHLY 01/12/25 belongs
  // to 25/12, but 02/12/25 belongs to nothing, as no later start bounds that period.
  if (day > calendar.periods.back().start) return std::nullopt;
  return found;
}

// Each test gets all three calendars written to the table, MONTHLY as the default calendar and
// INTPHASE unset. Tests that need other settings change them after SetUp.
class CalendarTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip in the base SetUp only leaves that function, so without this check the set-up would
    // go on without a usable engine.
    if (IsSkipped()) return;
    // The caches live as long as the process, so settings or lookups from an earlier test would
    // otherwise answer in this one.
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("INTPHASE");
    Set("FINPERCAL", "MONTHLY");
    const int handle = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    // All the rows go in as one transaction, which has to be committed before the handle is
    // closed.
    fw::dbi_beginx();
    for (const Calendar& calendar : Calendars()) {
      for (const Period& p : calendar.periods) Write(handle, calendar.name, p);
    }
    fw::dbi_commitx();
    fw::dbi_close(handle);
  }
  void TearDown() override {
    unsetenv("INTPHASE");
    TableEngineTest::TearDown();
  }

  // The assertion returns only from this helper. A failed write marks the test as failed, but the
  // caller carries on with its next line.
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  static void Write(int handle, const char* calendar, const Period& p) {
    // The row is fixed-width with no terminators: the calendar name blank-padded in bytes 0 to 9,
    // the year in 10 to 13, the period in 14 and 15, and the start as yyyymmdd from byte 27.
    // MONTHLY 1998/01 puts "MONTHLY   199801" at 0 and "19980101" at 27. The bytes between and
    // after stay zero.
    char row[kCalendarRowLength] = {};
    const year_month_day ymd{p.start};
    char text[kCalendarRowLength + 1];
    std::snprintf(text, sizeof text, "%-10s%04d%02d", calendar, p.year, p.period);
    std::memcpy(row, text, 16);
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    std::memcpy(row + 27, text, 8);
    ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
  }
  static void DeleteAllPeriods() {
    // The rows go straight from the table and no cache is reset here, which is what lets a test
    // tell a remembered answer from a fresh read.
    const int handle = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(fw::DBDelete(handle, ""), 0);
    fw::dbi_close(handle);
  }
  // The period of `date` in `calendar` as "yy/pp", or "none".
  static std::string PeriodOf(const std::string& date, const char* calendar) {
    char period[kPeriodSize] = "";
    char yy[kPeriodSize] = "";
    // The calendar calls return -1 when they find something and 0 when they don't, so any non-zero
    // result counts as found here. The tests that care about the exact -1 call the functions
    // directly.
    if (!date_to_period_cal(date.c_str(), period, yy, calendar)) return "none";
    return std::string(yy) + "/" + period;
  }
  static std::string StartOf(const std::string& period, const std::string& yy,
                             const char* calendar) {
    char start[kDateSize] = "";
    if (!period_dates_cal(period.c_str(), yy.c_str(), start, calendar)) return "none";
    return start;
  }
};

// Every day of the periods around year ends and leap days, in each calendar.
TEST_P(CalendarTest, DatesFallInThePeriodThatHoldsThem) {
  // Both ends of a range are included. The same ranges run against every calendar, so the expected
  // answer differs: the whole first range lies before APRIL's first start of 6 April 1998, and
  // before FOURWEEK's of 2 January 2023.
  const std::pair<sys_days, sys_days> ranges[] = {
      {Ymd(1998, 1, 1) - days{3}, Ymd(1998, 1, 10)},  // before the first start
      {Ymd(1999, 11, 25), Ymd(2000, 4, 10)},          // 99 to 00, leap day 2000
      {Ymd(2023, 12, 1), Ymd(2024, 3, 10)},           // leap day 2024
      {Ymd(2025, 11, 25), Ymd(2026, 1, 10)},          // after the last start
  };
  int checked = 0;
  for (const Calendar& calendar : Calendars()) {
    for (const auto& [from, to] : ranges) {
      for (sys_days day = from; day <= to; day += days{1}) {
        const std::optional<Period> want = Holding(calendar, day);
        const std::string expected =
            want ? TwoDigits(want->year) + "/" + TwoDigits(want->period) : "none";
        // An assertion rather than an expectation, so that one wrong rule stops at the first bad
        // day instead of reporting hundreds.
        ASSERT_EQ(PeriodOf(DateText(day), calendar.name), expected)
            << calendar.name << " " << DateText(day);
        ++checked;
      }
    }
  }
  // Guards against the loops silently covering nothing. The ranges hold 13, 138, 101 and 47 days,
  // 299 in all, and three calendars make 897.
  EXPECT_GT(checked, 800);
}

// Each period's start, end, successor and its year's count, in each calendar.
TEST_P(CalendarTest, PeriodStartsEndsAndSuccessors) {
  for (const Calendar& calendar : Calendars()) {
    const auto& periods = calendar.periods;
    for (size_t i = 0; i < periods.size(); ++i) {
      const Period& p = periods[i];
      SCOPED_TRACE(std::string(calendar.name) + " " + std::to_string(p.year) + "/" +
                   std::to_string(p.period));
      const std::string yy = TwoDigits(p.year);
      const std::string pp = TwoDigits(p.period);
      EXPECT_EQ(StartOf(pp, yy, calendar.name), DateText(p.start));
      EXPECT_EQ(PeriodOf(DateText(p.start), calendar.name), yy + "/" + pp)
          << "a start date is in its own period";

      char count[kPeriodSize] = "";
      ASSERT_EQ(year_period_count_cal(yy.c_str(), count, calendar.name), -1);
      // The expected count is taken from the built list rather than fixed at 12, as FOURWEEK has
      // 13 periods a year.
      int expected_count = 0;
      for (const Period& q : periods) {
        if (q.year == p.year) ++expected_count;
      }
      EXPECT_EQ(std::string(count), TwoDigits(expected_count));

      const int handle = file_handle(kCalendarTable, 1);
      char end[kDateSize] = "";
      char next_yy[kPeriodSize] = "";
      char next_period[kPeriodSize] = "";
      if (i + 1 < periods.size()) {
        const Period& next = periods[i + 1];
        EXPECT_EQ(period_end_date(pp.c_str(), yy.c_str(), end, calendar.name, handle), -1);
        // The end is derived from the next start. For APRIL 99/09 the next period starts on
        // 06/01/00, so the end is 05/01/00.
        EXPECT_EQ(std::string(end), DateText(next.start - days{1}));
        EXPECT_EQ(period_next(pp.c_str(), yy.c_str(), next_yy, next_period, calendar.name), -1);
        EXPECT_EQ(std::string(next_yy) + "/" + next_period,
                  TwoDigits(next.year) + "/" + TwoDigits(next.period));
      } else {
        EXPECT_EQ(period_end_date(pp.c_str(), yy.c_str(), end, calendar.name, handle), 0)
            << "the last period has no end";
        EXPECT_EQ(period_next(pp.c_str(), yy.c_str(), next_yy, next_period, calendar.name), 0);
      }
    }
  }
}

TEST_P(CalendarTest, PeriodsBeyondTheYearRunIntoTheNextYears) {
  struct Case {
    const char* calendar;
    const char* period;
    const char* yy;
    const char* start;
  };
  // A period number above the year's count carries into later years. For MONTHLY 25 of 98, taking
  // off 12 leaves 13 in 99, and taking off 12 more leaves 1 in 00. The carry uses the calendar's
  // own count, so period 13 of 23 stays in its year in FOURWEEK.
  const Case cases[] = {
      {"MONTHLY", "13", "99", "01/01/00"},   // 99 rolls to 00
      {"MONTHLY", "14", "98", "01/02/99"},   //
      {"MONTHLY", "25", "98", "01/01/00"},   // two years on
      {"MONTHLY", "13", "01", "none"},       // 2002 is not in the calendar
      {"MONTHLY", "00", "99", "none"},       // period 00 is never found
      {"MONTHLY", "01", "97", "none"},       // a year before the calendar
      {"FOURWEEK", "14", "23", "01/01/24"},  // 13 periods: 14 is the next year's first
      {"FOURWEEK", "13", "23", "04/12/23"}, {"APRIL", "10", "99", "06/01/00"},
      {"APRIL", "13", "00", "none"},  // 2001 is not in the calendar
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartOf(c.period, c.yy, c.calendar), c.start)
        << c.calendar << " " << c.yy << "/" << c.period;
  }
  EXPECT_EQ(yy_add(99, 1), 0);
}

TEST_P(CalendarTest, TheDefaultCalendarIsFinpercal) {
  char start[kDateSize];
  // Period 4 of 2000 tells the calendars apart: it starts on 1 April in MONTHLY and on 6 July in
  // APRIL, so the start date shows which FINPERCAL was used.
  ASSERT_EQ(period_dates("04", "00", start), -1);
  EXPECT_STREQ(start, "01/04/00");
  char period[kPeriodSize];
  char yy[kPeriodSize];
  ASSERT_EQ(date_to_period("15/03/24", period, yy), -1);
  EXPECT_STREQ(period, "03");
  EXPECT_STREQ(yy, "24");
  char count[kPeriodSize];
  ASSERT_EQ(year_period_count("23", count), -1);
  EXPECT_STREQ(count, "12");
  char next_yy[kPeriodSize];
  char next_period[kPeriodSize];
  ASSERT_EQ(period_next_default("12", "99", next_yy, next_period), -1);
  EXPECT_STREQ(next_yy, "00");
  EXPECT_STREQ(next_period, "01");

  // The settings are read once per run: another FINPERCAL is not seen ...
  Set("FINPERCAL", "APRIL");
  ASSERT_EQ(period_dates("04", "00", start), -1);
  EXPECT_STREQ(start, "01/04/00");
  // ... until the next run.
  tptest::EndRun();
  ASSERT_EQ(period_dates("04", "00", start), -1);
  EXPECT_STREQ(start, "06/07/00");
}

TEST_P(CalendarTest, AFailedSettingsReadIsTriedAgain) {
  ASSERT_EQ(fw::syskey_write("FINPERCAL", ""), 0);
  const int handle = fw::dbi_open("sysdir.m", fw::kOpenUpdate);
  char key[16] = "FINPERCAL";
  char row[kSysdirRowLength];
  // The erase takes no key and works on the row just read, so this read has to come first and
  // succeed.
  ASSERT_EQ(fw::dbi_read(handle, fw::kReadDirect, key, 1, 1, row, sizeof row), 1);
  ASSERT_EQ(fw::dbi_erase(handle), 1);
  fw::dbi_close(handle);
  char count[kPeriodSize];
  EXPECT_EQ(year_period_count("23", count), 0);
  Set("FINPERCAL", "FOURWEEK");
  // The new setting is seen without ending the run, unlike a changed FINPERCAL after a successful
  // read. Only a successful read is remembered.
  ASSERT_EQ(year_period_count("23", count), -1);
  EXPECT_STREQ(count, "13");
}

TEST_P(CalendarTest, ARepeatedLookupReadsTheTableOnce) {
  // This lookup fills the cache while the rows still exist. After the delete, the same question
  // has to be asked before the two that differ from it, because those go to the table.
  EXPECT_EQ(PeriodOf("17/02/24", "FOURWEEK"), "24/02");
  DeleteAllPeriods();
  EXPECT_EQ(PeriodOf("17/02/24", "FOURWEEK"), "24/02") << "answered from the last lookup";
  EXPECT_EQ(PeriodOf("17/02/24", "MONTHLY"), "none") << "another calendar reads the table";
  EXPECT_EQ(PeriodOf("18/02/24", "FOURWEEK"), "none") << "another date reads the table";
}

TEST_P(CalendarTest, LookupOnTheCallersHandle) {
  const int handle = AOpen("cefiles/cecaldr.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
  ASSERT_GE(handle, 0);
  char period[kPeriodSize];
  char yy[kPeriodSize];
  // The day before the new financial year: 5 April 2000 is the last day of period 12, which began
  // on 6 March, so the year is 99 although the date says 00.
  EXPECT_EQ(cal_date_lookup("05/04/00", period, yy, "APRIL", handle), -1);
  EXPECT_STREQ(period, "12");
  EXPECT_STREQ(yy, "99");
  char count[kPeriodSize];
  EXPECT_EQ(cal_period_count("24", count, "FOURWEEK", handle), -1);
  EXPECT_STREQ(count, "13");
  EXPECT_EQ(cal_period_count("26", count, "FOURWEEK", handle), 0) << "a year without periods";
  EXPECT_EQ(cal_period_count("23", count, "NOSUCH", handle), 0);
  char start[kDateSize];
  EXPECT_EQ(cal_period_start("02", "24", start, "FOURWEEK", handle), -1);
  EXPECT_STREQ(start, "29/01/24");
  fw::dbi_close(handle);
}

TEST_P(CalendarTest, LedgerPeriodStartInTheLedgersYear) {
  // The two ledgers have different years, so the year in the start date shows which key was read.
  // APRIL's period 3 is month 3 + 3 = 6, hence 06/06/99 for PL.
  Set("NLYEAR", "10");
  Set("PLYEAR", "99");
  char start[kDateSize];
  EXPECT_EQ(ledger_period_dates("03", start, "NL"), -1);
  EXPECT_STREQ(start, "01/03/10");
  EXPECT_EQ(ledger_period_dates_cal("03", start, "APRIL", "PL"), -1);
  EXPECT_STREQ(start, "06/06/99");
  EXPECT_EQ(ledger_period_dates("03", start, "SL"), 0) << "no SLYEAR";
}

// The ledger's current period: from the calendar unless INTPHASE is 4.
TEST_P(CalendarTest, LedgerCurrentPeriodFromTheCalendar) {
  Set("FINPERCAL", "APRIL");
  Set("NLPERIOD", "09");
  Set("NLYEAR", "99");
  struct Case {
    const char* intphase;  // null: unset
    sys_days start;
    sys_days end;
  };
  // Period 9 is chosen because the two sources disagree on it: APRIL puts it at 6 December, the
  // framework at September. The text "04" selects the framework just as "4" does, so the value is
  // compared as a number.
  const Case cases[] = {
      {nullptr, Ymd(1999, 12, 6), Ymd(2000, 1, 5)},  // the calendar's period 9 of 1999
      {"3", Ymd(1999, 12, 6), Ymd(2000, 1, 5)},
      {"04", Ymd(1999, 9, 1), Ymd(1999, 9, 30)},  // the framework's: month 9 of 1999
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intphase ? c.intphase : "unset");
    if (c.intphase) {
      setenv("INTPHASE", c.intphase, 1);
    } else {
      unsetenv("INTPHASE");
    }
    // The switch is remembered after its first use, so without this reset the later cases would
    // run with the first case's setting.
    calendar_reset_caches();
    const int sysdir = fw::dbi_open("sysdir.m", fw::kOpenRead);
    char period[6];
    char start[kDateSize];
    char end[kDateSize];
    int start_day = 0;
    int end_day = 0;
    // Success is 0 here, unlike the calendar lookups, where 0 means not found.
    EXPECT_EQ(ledger_getper(sysdir, "NL", period, start, end, &start_day, &end_day), 0);
    fw::dbi_close(sysdir);
    EXPECT_STREQ(period, "09");
    EXPECT_EQ(start, DateText(c.start));
    EXPECT_EQ(end, DateText(c.end));
    EXPECT_EQ(start_day, DayNumber(c.start));
    EXPECT_EQ(end_day, DayNumber(c.end));
  }
  // The switch is read once per run.
  setenv("INTPHASE", "1", 1);
  // The loop ended with "04" remembered, so the new value has no effect until the reset. The
  // result is 0 when the framework supplies the period and -1 when the calendar does.
  EXPECT_EQ(intphase_check(), 0);
  calendar_reset_caches();
  EXPECT_EQ(intphase_check(), -1);
}

TEST_P(CalendarTest, LedgerYearFallbacks) {
  Set("PLYEAR", "99");
  Set("SLYEAR", "00");
  Set("NLYEAR", "10");
  Set("CBYEAR", "24");
  // Only CB has a year key of its own. PO is expected to use PLYEAR, OP to use SLYEAR and the
  // unknown XX to use NLYEAR. The four years differ, so each start date identifies the key used.
  for (const char* ledger : {"PO", "OP", "CB", "XX"}) {
    char key[16];
    std::snprintf(key, sizeof key, "%sPERIOD", ledger);
    Set(key, "05");
  }
  const std::pair<const char*, const char*> cases[] = {
      {"PO", "01/05/99"},
      {"OP", "01/05/00"},
      {"CB", "01/05/24"},
      {"XX", "01/05/10"},
  };
  const int sysdir = fw::dbi_open("sysdir.m", fw::kOpenRead);
  for (const auto& [ledger, start_text] : cases) {
    char period[6];
    char start[kDateSize];
    char end[kDateSize];
    int start_day = 0;
    int end_day = 0;
    EXPECT_EQ(ledger_getper(sysdir, ledger, period, start, end, &start_day, &end_day), 0);
    EXPECT_STREQ(start, start_text) << ledger;
  }
  fw::dbi_close(sysdir);
}

TEST_P(CalendarTest, LedgerCurrentPeriodFailuresEndTheProgram) {
  const int sysdir = fw::dbi_open("sysdir.m", fw::kOpenRead);
  // AbortText hands back the message the program would have ended with, so several failures can be
  // checked one after another in the same test.
  auto getper = [&](const char* ledger) {
    return AbortText([&] {
      char period[6];
      char start[kDateSize];
      char end[kDateSize];
      int start_day = 0;
      int end_day = 0;
      ledger_getper(sysdir, ledger, period, start, end, &start_day, &end_day);
    });
  };
  Set("NLPERIOD", "05");
  EXPECT_EQ(getper("NL"), Msg("no_year"));
  // Each step cures the failure before it so that the next one is reached. Year 97 lies before the
  // calendar's first year, so the period has no start. Period 12 of 25 then has a start but no
  // successor to give its end.
  Set("NLYEAR", "97");
  EXPECT_EQ(getper("NL"), Msg("per_start_error"));
  Set("NLYEAR", "25");
  Set("NLPERIOD", "12");
  EXPECT_EQ(getper("NL"), Msg("next_per_year_error")) << "the calendar's last period";
  // Puts back a period that the calendar does hold, leaving the calendar file as the only thing
  // that can fail.
  Set("NLPERIOD", "05");
  Set("CEFILESDD", "/nonexistent/");  // outside every company
  EXPECT_EQ(getper("NL"), Msg("calendar_file_error"));
  fw::dbi_close(sysdir);

  // The framework's period routine reports its failure in the period text.
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  Set("NLPERIOD", "13");
  const int handle = fw::dbi_open("sysdir.m", fw::kOpenRead);
  char period[6];
  char start[kDateSize];
  char end[kDateSize];
  int start_day = 0;
  int end_day = 0;
  // On this path the program goes on and the caller must check the result. The six-byte period
  // buffer is just large enough for "ERROR" and its terminator.
  EXPECT_NE(ledger_getper(handle, "NL", period, start, end, &start_day, &end_day), 0);
  EXPECT_STREQ(period, "ERROR");
  fw::dbi_close(handle);
}

TEST_P(CalendarTest, BrowsePicksAPeriod) {
  fw::use_db_browse_source();
  // The text is both input and output: the browse starts at this period and writes the chosen one
  // back, four digits and a terminator.
  char yypp[5] = "2305";
  {
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    EXPECT_EQ(calendar_browse("FOURWEEK", yypp), 1);
    EXPECT_STREQ(yypp, "2306");
    EXPECT_TRUE(keys.Shows("202305")) << keys.Transcript();
    // Period 5 starts four periods after 2 January, and 4 * 28 = 112 days later is 24 April.
    EXPECT_TRUE(keys.Shows("24/04/2023")) << "the start of period 05 as dd/mm/yyyy";
    EXPECT_FALSE(keys.Shows("199801")) << "only the calendar asked";
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    // Leaving with F1 returns 0 and must not touch the caller's text, which still holds the period
    // picked before.
    EXPECT_EQ(calendar_browse("FOURWEEK", yypp), 0);
    EXPECT_STREQ(yypp, "2306");
  }
  {
    tptest::ScriptedKeys keys({"<F9>"});
    yypp[0] = '\0';
    EXPECT_EQ(calendar_browse("", yypp), 1) << "the default calendar from its start";
    EXPECT_STREQ(yypp, "9801");
  }
  EXPECT_EQ(fw::Get_module(), std::string("")) << "the caller's application is kept";
}

TEST(CalendarHelpers, YearsAndPeriodKeys) {
  // Two-digit years split at 50: 0 to 49 fall in the 2000s and 50 to 99 in the 1900s.
  EXPECT_EQ(year4(99), 1999);
  EXPECT_EQ(year4(0), 2000);
  EXPECT_EQ(year4(49), 2049);
  EXPECT_EQ(year4(50), 1950);
  // Sums wrap modulo 100 and stay in 0 to 99 even for large negative steps: 5 - 250 = -245, and
  // adding 300 gives 55.
  const std::tuple<int, int, int> adds[] = {
      {99, 1, 0}, {0, -1, 99}, {10, 5, 15}, {95, 10, 5}, {5, -250, 55}, {0, 0, 0},
  };
  for (const auto& [yy, n, sum] : adds) EXPECT_EQ(yy_add(yy, n), sum) << yy << " + " << n;

  struct Compare {
    const char* a;
    const char* b;
    int sign;
  };
  // The arguments aren't interchangeable when empty: the first is a lower bound and the second an
  // upper one. Two empty keys therefore give -1, not 0.
  const Compare compares[] = {
      {"9912", "0001", -1},  // 1999 before 2000
      {"0001", "9912", 1},  {"1005", "1005", 0}, {"1005", "1006", -1},
      {"1012", "1101", -1}, {"", "0001", -1},  // an empty lower key is below every period
      {"4912", "", -1},                        // an empty upper key is above every period
      {"", "", -1},
  };
  for (const Compare& c : compares) {
    const int r = yearper_cmp(c.a, c.b);
    // Only the sign of the result is checked, since a comparison may return any positive or
    // negative number.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "\"" << c.a << "\" vs \"" << c.b << "\"";
  }
  EXPECT_STREQ(yypp_to_yyyypp("9912"), "199912");
  EXPECT_STREQ(yypp_to_yyyypp("0401"), "200401");

  char out[9];
  date_to_yyyymmdd("29/02/00", out);
  EXPECT_STREQ(out, "20000229");
  date_to_yyyymmdd("31/12/99", out);
  EXPECT_STREQ(out, "19991231");
  yyyymmdd_to_date(out, "20240229");
  EXPECT_STREQ(out, "29/02/24");
}

// The keys are built by direct copies: each matches the printf conversion
// it stands for, blanks and short fields included.
TEST(CalendarHelpers, KeyTextsMatchTheirPrintfConversions) {
  // The malformed dates matter because fields are cut by position, not at the slashes. From
  // "1/2/03" the day is "1/" and the month "/0", and both go into the key as they are.
  const char* dates[] = {"29/02/00", "31/12/99", "01/01/49", "1/2/03", "05/01/", "", "ab/cd/ef",
                         "07/11/50x"};
  for (const char* date : dates) {
    char day[3], month[3], year[3];
    fw::s_cpsubstr(day, date, 1, 2, sizeof day);
    fw::s_cpsubstr(month, date, 4, 2, sizeof month);
    fw::s_cpsubstr(year, date, 7, 2, sizeof year);
    char expected[9];
    // The format pads and cuts day and month to exactly two characters, so the text is eight
    // characters and fits in nine bytes. "ab/cd/ef" gives "2000cdab", because a year that isn't a
    // number reads as 0.
    std::snprintf(expected, sizeof expected, "%04d%-2.2s%-2.2s", year4(std::atoi(year)), month,
                  day);
    char out[9];
    date_to_yyyymmdd(date, out);
    EXPECT_STREQ(out, expected) << "\"" << date << "\"";
  }
  // Short periods and years sort as their "%4.4d%2s" texts do.
  const char* keys[] = {"9912", "0001", "00 1", "001", "00", "0", "99", "4912", "5001", "1 12"};
  // Every key meets every other in both orders, and itself, so a comparison that isn't symmetric
  // shows up as well.
  for (const char* a : keys) {
    for (const char* b : keys) {
      auto widened = [](const char* key) {
        char year_text[3], period_text[3];
        fw::s_cpsubstr(year_text, key, 1, 2, sizeof year_text);
        fw::s_cpsubstr(period_text, key, 3, 2, sizeof period_text);
        char text[16];
        std::snprintf(text, sizeof text, "%4.4d%2s", year4(std::atoi(year_text)), period_text);
        return std::string(text);
      };
      const int expected = widened(a).compare(widened(b));
      const int r = yearper_cmp(a, b);
      EXPECT_EQ((r > 0) - (r < 0), (expected > 0) - (expected < 0))
          << "\"" << a << "\" vs \"" << b << "\"";
    }
  }
}

// Runs each TEST_P above once per engine. The CalendarHelpers tests use no table and run just
// once.
INSTANTIATE_TEST_SUITE_P(Engines, CalendarTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
