/*
 * Checks the conversions between date text, day numbers and formatted dates and times, and then
 * the system date cells of a run. Day numbers count from 1 for 01/01/0001, and most tests go
 * through datchk, which turns text into such a number or -1. The other functions are checked
 * against it or against fixed text. The last tests set the date and time through environment
 * variables held by ScopedEnv, and show that the cells keep their values until gettime or
 * reset_run_state is called.
 */
#include "framework/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "framework/run_state.h"

namespace fw {
namespace {

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may not survive the setenv below. An
    // unset variable leaves old_ empty, so the destructor removes it again instead of setting it
    // to empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value means the variable is to be absent during the object's life.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

struct DateCase {
  const char* text;
  int day, month, year;  // day 0: the text is no valid date
};

class DatchkTest : public ::testing::TestWithParam<DateCase> {};

// A valid text is turned into a day number and back into day, month and year, so a wrong century
// shows up as well as a wrong day.
TEST_P(DatchkTest, DayNumberOrMinusOne) {
  const DateCase& c = GetParam();
  int n = datchk(c.text);
  if (c.day == 0) {
    EXPECT_EQ(n, -1) << '"' << c.text << '"';
    return;
  }
  ASSERT_GT(n, 0) << '"' << c.text << '"';
  int d = 0, m = 0, y = 0;
  ASSERT_TRUE(datetodmy(n, &d, &m, &y));
  EXPECT_EQ(d, c.day) << c.text;
  EXPECT_EQ(m, c.month) << c.text;
  EXPECT_EQ(y, c.year) << c.text;
}

// Two-digit years from 50 to 99 belong to the 1900s and 00 to 49 to the 2000s, so 31/01/49 is in
// 2049 and 01/01/50 in 1950. Slash, dot and dash all separate, blanks around the date are ignored,
// and 2000 is a leap year.
INSTANTIATE_TEST_SUITE_P(
    Valid, DatchkTest,
    ::testing::Values(DateCase{"29/02/2000", 29, 2, 2000}, DateCase{"29/02/24", 29, 2, 2024},
                      DateCase{"28/02/23", 28, 2, 2023}, DateCase{"1/3/0", 1, 3, 2000},
                      DateCase{"31.12.99", 31, 12, 1999}, DateCase{"31-12-1999", 31, 12, 1999},
                      DateCase{"  12/05/24  ", 12, 5, 2024}, DateCase{"01/01/0001", 1, 1, 1},
                      DateCase{"31/12/9999", 31, 12, 9999}, DateCase{"01/01/1800", 1, 1, 1800},
                      DateCase{"31/01/49", 31, 1, 2049}, DateCase{"01/01/50", 1, 1, 1950}));

// Among the refusals: 1900 is no leap year, two different separators do not mix, a year has one,
// two or four digits but not three or five, and text after the date is not ignored.
INSTANTIATE_TEST_SUITE_P(
    Invalid, DatchkTest,
    ::testing::Values(DateCase{"29/02/1900", 0, 0, 0}, DateCase{"29/02/23", 0, 0, 0},
                      DateCase{"31/04/24", 0, 0, 0}, DateCase{"00/01/24", 0, 0, 0},
                      DateCase{"01/00/24", 0, 0, 0}, DateCase{"01/13/24", 0, 0, 0},
                      DateCase{"32/01/24", 0, 0, 0}, DateCase{"", 0, 0, 0},
                      DateCase{"        ", 0, 0, 0}, DateCase{"garbage", 0, 0, 0},
                      DateCase{"12/05", 0, 0, 0}, DateCase{"12/05/24x", 0, 0, 0},
                      DateCase{"12/05-24", 0, 0, 0}, DateCase{"123/05/24", 0, 0, 0},
                      DateCase{"12/05/024", 0, 0, 0}, DateCase{"12/05/20245", 0, 0, 0},
                      DateCase{"29/02/0000", 0, 0, 0}, DateCase{"12 05 24", 0, 0, 0},
                      DateCase{"-1/05/24", 0, 0, 0}));

TEST(Datchk, NullIsInvalid) { EXPECT_EQ(datchk(nullptr), -1); }

// datconv writes two-digit years, so text and number can only match both ways within these hundred
// years. The buffer holds eight characters and a NUL.
TEST(DayNumbers, RoundTripEveryDayOfTheTwoDigitYearWindow) {
  int first = datchk("01/01/50"), last = datchk("31/12/49");
  ASSERT_EQ(first, dmytodate(1, 1, 1950));
  ASSERT_EQ(last, dmytodate(31, 12, 2049));
  char text[9];
  for (int n = first; n <= last; ++n) {
    ASSERT_EQ(datchk(datconv(text, n)), n) << text;
  }
  EXPECT_EQ(last - first + 1, 36525);  // 100 years, 25 of them leap years
}

TEST(DayNumbers, YearRollsForwardFrom99To00) {
  EXPECT_EQ(datchk("01/01/00"), datchk("31/12/99") + 1);
  EXPECT_EQ(fixyear(0), 2000);
  EXPECT_EQ(fixyear(49), 2049);
  EXPECT_EQ(fixyear(50), 1950);
  EXPECT_EQ(fixyear(99), 1999);
  EXPECT_EQ(fixyear(2024), 2024);
  // Only years below 100 are moved into the window.
  EXPECT_EQ(fixyear(100), 100);
}

TEST(DayNumbers, WeekdayFromTheOffset) {
  // Gives 0 for Sunday to 6 for Saturday. Day 1 and day 738886 leave the same remainder when
  // divided by 7, so both come out as Monday.
  auto weekday = [](const char* date) { return (datchk(date) + getdyoffset() + 2) % 7; };
  EXPECT_EQ(weekday("01/01/24"), 1);    // Monday
  EXPECT_EQ(weekday("14/12/25"), 0);    // Sunday
  EXPECT_EQ(weekday("29/02/00"), 2);    // Tuesday
  EXPECT_EQ(weekday("31/12/1999"), 5);  // Friday
  EXPECT_EQ(weekday("01/01/0001"), 1);  // Monday
  EXPECT_EQ(datchk("01/01/2024"), 738886);
}

// Numbers below 1 or beyond 31/12/9999 give empty text, which also replaces the "x" already in the
// buffer.
TEST(DayNumbers, OutsideTheCalendar) {
  char text[9] = "x";
  EXPECT_STREQ(datconv(text, 0), "");
  EXPECT_STREQ(datconv(text, -1), "");
  EXPECT_STREQ(datconv(text, dmytodate(31, 12, 9999) + 1), "");
  EXPECT_STREQ(datconv(text, 1), "01/01/01");
  int d = 9;
  // Null outputs are accepted, and a failed call leaves d at its old value.
  EXPECT_FALSE(datetodmy(0, &d, nullptr, nullptr));
  EXPECT_EQ(d, 9);
  EXPECT_EQ(dmytodate(1, 1, 0), -1);
  EXPECT_EQ(dmytodate(1, 1, 10000), -1);
}

// In a format the first character is the separator, a blank meaning none. The three digits are the
// widths of day, month and year, and the letter sets the order: E day first, A month first, J year
// first. So "/114E" gives 5/3/2024, without leading zeros.
TEST(DateFormats, NumdatFmtdatValdat) {
  char out[16];
  int day = dmytodate(5, 3, 2024);
  EXPECT_STREQ(numdat(out, day, "/224E   "), "05/03/2024");
  EXPECT_STREQ(numdat(out, day, "/222E"), "05/03/24");
  EXPECT_STREQ(numdat(out, day, "/224A"), "03/05/2024");
  EXPECT_STREQ(numdat(out, day, "-224J"), "2024-03-05");
  EXPECT_STREQ(numdat(out, day, " 224E"), "05032024");
  EXPECT_STREQ(numdat(out, day, "/114E"), "5/3/2024");
  EXPECT_STREQ(numdat(out, day, nullptr), "05/03/24");
  EXPECT_STREQ(numdat(out, 0, "/224E"), "");

  // Both fmtdat and valdat return the day number and write the date in its standard short form;
  // bad input gives -1 and empties the output.
  EXPECT_EQ(fmtdat(out, "5/3/24"), day);
  EXPECT_STREQ(out, "05/03/24");
  EXPECT_EQ(fmtdat(out, "bad"), -1);
  EXPECT_STREQ(out, "");

  EXPECT_EQ(valdat(out, "5.3.2024"), day);
  EXPECT_STREQ(out, "05/03/24");
  EXPECT_EQ(valdat(out, "31/02/24"), -1);
  EXPECT_STREQ(out, "");
}

TEST(DateFormats, PeriodDates) {
  char out[20];
  EXPECT_STREQ(FormatPerDates(out, "01/01/24", "31/01/24"), "01/01/24 - 31/01/24");
  // Each date takes exactly eight characters: a longer one is cut, an empty one becomes blanks.
  // With the separator and the NUL that fills the 20 bytes.
  EXPECT_STREQ(FormatPerDates(out, "01/01/2024", ""), "01/01/20 -         ");
}

TEST(Times, Numtim) {
  char out[9];
  EXPECT_STREQ(numtim(out, 12 * 3600 + 34 * 60 + 56, ":9y"), "12:34:56");
  EXPECT_STREQ(numtim(out, 12 * 3600 + 34 * 60 + 56, ":9n"), "12:34");
  EXPECT_STREQ(numtim(out, 0, nullptr), "00:00:00");
  // Seconds wrap at a full day, so 86401 shows as one second past midnight, while a negative time
  // gives empty text. The final y or n of the format switches the seconds on or off.
  EXPECT_STREQ(numtim(out, 86400 + 1, ":9y"), "00:00:01");
  EXPECT_STREQ(numtim(out, 7 * 3600 + 5 * 60, ".9n"), "07.05");
  EXPECT_STREQ(numtim(out, -1, ":9y"), "");
  EXPECT_STREQ(Get_timfmt(), ":9y");
}

TEST(SystemDate, CellsFollowTheFixedDateAndTimeOnlyThroughGettime) {
  ScopedEnv today("TALLYPORT_TODAY", "13/12/2026");
  ScopedEnv now("TALLYPORT_TIME", "08:05:09");
  gettime(Getsyspdate(), Getsystime(), Getsysdate());
  EXPECT_STREQ(Getsysdate(), "13/12/26");
  EXPECT_STREQ(Getsyspdate(), "13/12/2026");
  EXPECT_STREQ(Getsystime(), "08:05:09");

  {
    ScopedEnv later_day("TALLYPORT_TODAY", "2027-01-02");
    ScopedEnv later_time("TALLYPORT_TIME", "23:59");
    EXPECT_STREQ(Getsysdate(), "13/12/26") << "cells change only through gettime";
    char pdate[11], time[9], date[9];
    // Fills the caller's buffers and the cells alike, as the next lines show. The date is also
    // accepted year first, and a time without seconds gets ":00".
    gettime(pdate, time, date);
    EXPECT_STREQ(date, "02/01/27");
    EXPECT_STREQ(pdate, "02/01/2027");
    EXPECT_STREQ(time, "23:59:00");
    EXPECT_STREQ(Getsysdate(), "02/01/27");
    // Null outputs are allowed; the cells are still kept up to date.
    gettime(nullptr, nullptr, nullptr);
    EXPECT_STREQ(Getsystime(), "23:59:00");
  }
  // The inner objects have restored the outer date and time by now, so this call brings the cells
  // back to 13/12/2026.
  gettime(Getsyspdate(), Getsystime(), Getsysdate());
  EXPECT_EQ(datchk(Getsysdate()), dmytodate(13, 12, 2026));
}

// The next run of a process reads the date and time afresh: a run on another
// day does not keep the date of the run before.
TEST(SystemDate, TheNextRunReadsTheDateAgain) {
  ScopedEnv today("TALLYPORT_TODAY", "13/12/2026");
  ScopedEnv now("TALLYPORT_TIME", "08:05:09");
  gettime(Getsyspdate(), Getsystime(), Getsysdate());
  ASSERT_STREQ(Getsysdate(), "13/12/26");
  // Objects are destroyed in reverse order, so this one puts back the first date before today
  // restores the value from outside the test.
  ScopedEnv next_day("TALLYPORT_TODAY", "14/12/2026");
  ScopedEnv later("TALLYPORT_TIME", "00:00:30");
  EXPECT_STREQ(Getsysdate(), "13/12/26") << "the run keeps its date";
  // Drops the cells, so the next read takes the date from the environment without a call to
  // gettime.
  reset_run_state();
  EXPECT_STREQ(Getsysdate(), "14/12/26");
  EXPECT_STREQ(Getsyspdate(), "14/12/2026");
  EXPECT_STREQ(Getsystime(), "00:00:30");
}

}  // namespace
}  // namespace fw
