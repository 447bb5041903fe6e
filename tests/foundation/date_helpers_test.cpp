/*
 * Checks the date helpers: period arithmetic, dates built from parts, comparison, weekdays, times,
 * unit codes, the unit choice list and the matching of a period to its end date. Expected dates
 * come from the standard library's calendar or from tables of worked cases. Dates travel as day
 * numbers, with 0 for no date, and datchk and datconv turn them from and to dd/mm/yy text. Tests
 * without a screen driver capture pop-ups from standard error, while scripted-screen tests queue
 * their keys before the call and read the transcript after it. Expected pop-ups are built through
 * the message lookup, so they follow its wording.
 */
#include "foundation/date_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/general_helpers.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/screen_fixture.h"

namespace tp {
namespace {

namespace chr = std::chrono;

// --- An independent calendar --------------------------------------------------

// The day number of a date counted from 01/01/0001 as day 1, computed with
// the standard library's calendar.
int day_number(const chr::year_month_day& ymd) {
  // The difference is 0 for 01/01/0001 itself, so 1 is added to make it day 1. That leaves 0 free
  // to mean no date.
  return static_cast<int>(
             (chr::sys_days(ymd) - chr::sys_days(chr::year{1} / chr::January / 1)).count()) +
         1;
}

// Builds the date without checking it: an impossible day stays in the value until ok() is asked,
// so callers pass real dates.
chr::year_month_day ymd(int y, int m, int d) {
  return chr::year{y} / chr::month{static_cast<unsigned>(m)} / chr::day{static_cast<unsigned>(d)};
}

std::string text_of(const chr::year_month_day& date) {
  char out[16];
  // The century is dropped, so 1950 and 2050 both print as 50. Compare day numbers, not this text,
  // where the century matters.
  std::snprintf(out, sizeof out, "%02u/%02u/%02d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()) % 100);
  return out;
}

// `date` moved by whole months, the day pulled back to the month's end.
chr::year_month_day plus_months(const chr::year_month_day& date, int n) {
  // Adding months to a year_month carries over year ends without touching the day: 12/1999 plus 1
  // is 01/2000.
  chr::year_month ym = chr::year_month{date.year(), date.month()} + chr::months{n};
  chr::year_month_day moved{ym / date.day()};
  // ok() is false when the month has no such day: 31/01/2010 plus 1 month gives 31/02/2010, which
  // becomes 28/02/2010.
  return moved.ok() ? moved : chr::year_month_day{ym / chr::last};
}

// Here only 29 February can need pulling back: 29/02/2000 less 1 year becomes 28/02/1999, while 4
// years on it stays 29/02/2004.
chr::year_month_day plus_years(const chr::year_month_day& date, int n) {
  chr::year_month ym{date.year() + chr::years{n}, date.month()};
  chr::year_month_day moved{ym / date.day()};
  return moved.ok() ? moved : chr::year_month_day{ym / chr::last};
}

// The expected day number of `start` plus `quantity` units.
int expected_add(const chr::year_month_day& start, double quantity, const std::string& unit) {
  // Days and weeks drop the fraction towards zero, and weeks do so before the multiplication: 1.9
  // weeks is 7 days, not 13, and -1.5 weeks is -7 days.
  if (unit == "001") return day_number(start) + static_cast<int>(std::trunc(quantity));
  if (unit == "002") return day_number(start) + 7 * static_cast<int>(std::trunc(quantity));
  // Months and years round away from zero instead: 0.2 counts as 1, 1.5 as 2 and -0.5 as -1.
  int steps = static_cast<int>(quantity > 0 ? std::ceil(quantity) : std::floor(quantity));
  // Whatever is not "003" is taken as years here, so call this only with "001" to "004".
  return day_number(unit == "003" ? plus_months(start, steps) : plus_years(start, steps));
}

// What `fn` wrote to standard error (where pop-ups go without a screen driver).
std::string shown(const std::function<void()>& fn) {
  // googletest allows one capture of standard error at a time, so `fn` must not call shown itself.
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// The pop-up line of message `id` with its arguments, as shown without a driver.
std::string popup_line(const char* id, const std::vector<std::string>& args) {
  // The newline is part of the expected text because the tests compare the whole captured output,
  // which also catches a second, unexpected pop-up.
  return fw::message_text(id, args) + "\n";
}

std::string field_text(const char* id) { return fw::fmsg(id, nullptr); }

// Runs each test without a screen driver and in an application context of its own, so that pop-ups
// land where shown can read them.
class DateHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::use_screen_driver(nullptr);
    // Saving has to come before setapp; the other way round, restapp in TearDown would bring back
    // the test's own context.
    fw::saveapp();
    fw::setapp("test", "dates");
  }
  // The application context goes back to what it was: a test after this one
  // (the calendar's period browse) reads the module it finds.
  void TearDown() override {
    fw::restapp();
    fw::reset_screen();
  }
};

// --- Adding periods -------------------------------------------------------------

TEST(PeriodUnitAdd, AgreesWithTheCalendarAcrossYearEndsAndLeapYears) {
  // The starts are mostly month ends and leap days, where a change of month or year may have to
  // pull the day back. 15/12/2049 is there for the step into 2050.
  const chr::year_month_day starts[] = {
      ymd(2010, 1, 31), ymd(1999, 11, 30), ymd(1999, 12, 31), ymd(2000, 2, 29),
      ymd(2001, 2, 28), ymd(2023, 8, 31),  ymd(2049, 12, 15), ymd(2024, 3, 31),
      ymd(2024, 2, 29), ymd(1996, 12, 31), ymd(2000, 1, 1),   ymd(1950, 1, 31),
  };
  // Fractions of both signs test the rounding of each unit. Long spans cross many leap years: 601
  // months from 31/01/1950 is 50 years and 1 month, which ends on 29/02/2000.
  struct {
    const char* unit;
    std::vector<double> quantities;
  } units[] = {
      {"001", {1, -1, 366, -365, 2.9, -2.9, 0.5, 10000}},
      {"002", {1, -1, 52, 1.9, -1.5}},
      {"003", {1, -1, 1.5, -1.5, 12, -13, 25, 0.2, 601}},
      {"004", {1, -1, 4, -4, 1.5, 51, -0.5}},
  };
  for (const auto& start : starts) {
    for (const auto& u : units) {
      for (double q : u.quantities) {
        // Both sides are day numbers, so a result in the wrong century fails even though its
        // two-digit text would look right.
        EXPECT_EQ(period_unit_add(day_number(start), q, u.unit), expected_add(start, q, u.unit))
            << text_of(start) << " + " << q << " x " << u.unit;
      }
    }
  }
}

// Goes from text to text through datchk and datconv. Only a day missing from the target month
// moves: 30/11/99 plus 1 month is 30/12/99, not the last day of December.
TEST(PeriodUnitAdd, Examples) {
  struct {
    const char* start;
    double quantity;
    const char* unit;
    const char* end;
  } cases[] = {
      {"31/01/10", 1, "003", "28/02/10"}, {"30/11/99", 1, "003", "30/12/99"},
      {"31/12/99", 1, "003", "31/01/00"}, {"29/02/00", -1, "004", "28/02/99"},
      {"01/01/10", 3, "003", "01/04/10"}, {"31/03/24", -1, "003", "29/02/24"},
      {"31/12/99", 1, "001", "01/01/00"}, {"01/03/00", -1, "001", "29/02/00"},
      {"15/12/49", 1, "003", "15/01/50"},  // into the year 2050, not back to 1950
  };
  for (const auto& c : cases) {
    char end[9];
    fw::datconv(end, period_unit_add(fw::datchk(c.start), c.quantity, c.unit));
    EXPECT_STREQ(end, c.end) << c.start << " + " << c.quantity << " x " << c.unit;
  }
}

// A quantity of 0 gives the start back whatever the unit, even an unknown one. Otherwise an
// unknown unit, a missing start or a result past the year 9999 gives 0.
TEST(PeriodUnitAdd, ZeroQuantityUnknownUnitsAndNoStart) {
  int day = fw::datchk("14/05/24");
  for (const char* unit : {"000", "001", "002", "003", "004", "999", "", "   "}) {
    EXPECT_EQ(period_unit_add(day, 0, unit), day) << unit;
  }
  // Codes must match in full, so "03" and "0033" are as unknown as "999". "000" also has no length
  // to add.
  for (const char* unit : {"000", "999", "", "03", "0033"}) {
    EXPECT_EQ(period_unit_add(day, 2, unit), 0) << unit;
  }
  // Trailing blanks in a code do not count.
  EXPECT_EQ(period_unit_add(day, 2, "003 "), period_unit_add(day, 2, "003"));
  EXPECT_EQ(period_unit_add(0, 1, "003"), 0);
  EXPECT_EQ(period_unit_add(0, 1, "004"), 0);
  EXPECT_EQ(period_unit_add(day, 1e9, "003"), 0);  // beyond the calendar
  // 1999 plus 8000 is 9999, the last year accepted, so 8001 is the first quantity that fails from
  // this start.
  EXPECT_EQ(period_unit_add(fw::datchk("31/12/99"), 8001, "004"), 0);
  EXPECT_NE(period_unit_add(fw::datchk("31/12/99"), 8000, "004"), 0);  // 31/12/9999
}

// --- Dates from parts, comparisons, weekdays, times -----------------------------

TEST(DateFromParts, PullsBackToTheMonthEnd) {
  // A day up to 31 that the month lacks is pulled back, as 30/2/24 to 29/02/24. Day 0 or 32, month
  // 13 and year 100 are refused and print as empty text. Years have two digits, so 0 is 2000.
  struct {
    int day, month, year;
    const char* date;
  } cases[] = {
      {31, 2, 10, "28/02/10"}, {29, 2, 0, "29/02/00"},  {30, 2, 24, "29/02/24"},
      {31, 4, 24, "30/04/24"}, {15, 6, 99, "15/06/99"}, {1, 1, 0, "01/01/00"},
      {32, 1, 10, ""},         {0, 1, 10, ""},          {15, 13, 10, ""},
      {28, 2, 100, ""},
  };
  for (const auto& c : cases) {
    char date[9];
    fw::datconv(date, date_from_parts(c.day, c.month, c.year));
    EXPECT_STREQ(date, c.date) << c.day << "/" << c.month << "/" << c.year;
  }
}

TEST(DateSplit, Characters) {
  int d = -1, m = -1, y = -1;
  date_split("14/05/24", &d, &m, &y);
  EXPECT_EQ(d, 14);
  EXPECT_EQ(m, 5);
  EXPECT_EQ(y, 24);
  date_split("", &d, &m, &y);
  // The parts still hold 14, 5 and 24 from the call before, so a sum of 0 shows that empty text
  // overwrites them.
  EXPECT_EQ(d + m + y, 0);
}

// The order is that of the days, not of the characters: as text "31/12/99" would sort after
// "01/01/00". Missing leading zeros make no difference.
TEST(DateCmp, ByDayNumber) {
  EXPECT_EQ(date_cmp("31/12/99", "01/01/00"), -1);  // 1999 before 2000
  EXPECT_EQ(date_cmp("01/01/00", "31/12/99"), 1);
  EXPECT_EQ(date_cmp("1/3/24", "01/03/24"), 0);
  EXPECT_EQ(date_cmp("28/02/24", "29/02/24"), -1);
}

TEST(DayOfWeek, AgreesWithTheCalendar) {
  // Steps of 11 days shift the weekday by 4, so all seven weekdays come up. The 40 dates run from
  // 20/12/1999 to 21/02/2001, past 29/02/2000.
  for (int offset = 0; offset < 40; ++offset) {
    chr::sys_days day = chr::sys_days(ymd(1999, 12, 20)) + chr::days{offset * 11};
    chr::year_month_day date{day};
    // c_encoding counts from 0 for Sunday to 6 for Saturday, and day_of_week has to use the same
    // numbers.
    EXPECT_EQ(day_of_week(text_of(date).c_str()), static_cast<int>(chr::weekday{day}.c_encoding()))
        << text_of(date);
  }
  EXPECT_EQ(day_of_week("14/05/24"), 2);  // a Tuesday
}

// Colons, a dot or no separator are accepted, and missing seconds count as 0. "12:30:15" is 12 x
// 3600 + 30 x 60 + 15 = 45015, and "09.05" is 32400 + 300 = 32700.
TEST(TimeToSeconds, Forms) {
  struct {
    const char* time;
    long seconds;
  } cases[] = {
      {"12:30", 45000}, {"12:30:15", 45015}, {"123015", 45015},
      {"1230", 45000},  {"00:00", 0},        {"23:59:59", 86399},
      {"09.05", 32700}, {"12:30:", 45000},   {"08:05:09", 29109},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(time_to_seconds(c.time), c.seconds) << c.time;
}

// --- Unit texts and checks --------------------------------------------------------

TEST_F(DateHelpersTest, UnitTexts) {
  std::vector<std::string> texts;
  for (const char* code : {"000", "001", "002", "003", "004"}) {
    std::string id = std::string("period_unit_") + code;
    EXPECT_EQ(period_unit_text(code), field_text(id.c_str()));
    texts.push_back(period_unit_text(code));
  }
  EXPECT_EQ(texts[3], "Months");
  // An unknown code gives an empty text, not null; entered relies on this to tell codes from plain
  // text.
  for (const char* code : {"005", "", "00", "0001", "abc"}) {
    EXPECT_STREQ(period_unit_text(code), "") << code;
  }
}

// One call of period_unit_code: what is typed, the flags, and the expected outcome.
struct CodeCase {
  const char* unit;  // a code ("003": its text), else the text itself
  int flags;
  // -1 when the unit is accepted, 0 when it is refused.
  int result;
  // Compared only when the unit is accepted.
  const char* code;
  const char* message;  // the pop-up, null for none
};

class PeriodUnitCodeTest : public DateHelpersTest,
                           public ::testing::WithParamInterface<CodeCase> {};

// The text a case enters: the unit text of a code, or the text as it stands.
std::string entered(const char* unit) {
  // "003" has a text and becomes "Months"; "Fortnights" and blanks have none and are passed on
  // unchanged.
  std::string t = period_unit_text(unit);
  return t.empty() ? unit : t;
}

// The allowed units joined as the "invalid_unit" pop-up lists them.
std::string allowed_units(bool unlimited) {
  std::string list;
  for (const char* code : {"000", "001", "002", "003", "004"}) {
    // "000" is listed only where an unlimited period is allowed, so the list has five entries or
    // four.
    if (!unlimited && std::strcmp(code, "000") == 0) continue;
    if (!list.empty()) list += std::string(fw::fmsg("separator", nullptr)) + " ";
    list += period_unit_text(code);
  }
  return list;
}

TEST_P(PeriodUnitCodeTest, Checks) {
  const CodeCase& c = GetParam();
  std::string text = entered(c.unit);
  // Starts with a value that no case expects, so a call that accepts the unit but leaves the code
  // unwritten fails, even where the expected code is empty.
  char code[kUnitCodeSize] = "xx";
  std::string out;
  out = shown([&] { EXPECT_EQ(period_unit_code("unit", text.c_str(), code, c.flags), c.result); });
  if (c.result) {
    EXPECT_STREQ(code, c.code);
  }
  // Stays empty when the case names no message, so an unexpected pop-up fails the test.
  std::string expected;
  if (c.message != nullptr && std::strcmp(c.message, "invalid_unit") == 0) {
    // This message takes two arguments, the field's text and the list of allowed units; the others
    // take the field's text alone.
    expected = popup_line(c.message, {field_text("unit"), allowed_units(c.flags & 4)});
  } else if (c.message != nullptr) {
    expected = popup_line(c.message, {field_text("unit")});
  }
  EXPECT_EQ(out, expected);
}

// The flags widen what is accepted, except kUnitNoPopups, which only silences the message:
// "Fortnights" is still refused with it. Trailing blanks after a unit text are ignored.
INSTANTIATE_TEST_SUITE_P(
    Units, PeriodUnitCodeTest,
    ::testing::Values(
        CodeCase{"001", 0, -1, "001", nullptr}, CodeCase{"002", 0, -1, "002", nullptr},
        CodeCase{"003", 0, -1, "003", nullptr}, CodeCase{"004", 0, -1, "004", nullptr},
        CodeCase{"Months   ", 0, -1, "003", nullptr},
        CodeCase{"", kUnitBlankAllowed, -1, "", nullptr},
        CodeCase{"   ", kUnitBlankAllowed, -1, "", nullptr}, CodeCase{"", 0, 0, "", "blank_unit"},
        CodeCase{"", kUnitNoPopups, 0, "", nullptr},
        CodeCase{"000", kUnitUnlimitedOk, -1, "000", nullptr},
        CodeCase{"000", 0, 0, "", "unlim_unit"}, CodeCase{"000", kUnitNoPopups, 0, "", nullptr},
        CodeCase{"Fortnights", 0, 0, "", "invalid_unit"},
        CodeCase{"Fortnights", kUnitUnlimitedOk, 0, "", "invalid_unit"},
        CodeCase{"Fortnights", kUnitNoPopups, 0, "", nullptr},
        CodeCase{"003", kUnitNoPopups | kUnitBlankAllowed, -1, "003", nullptr}));

// One call of period_unit_check, which checks a typed quantity and its unit together.
struct CheckCase {
  const char* quantity;
  const char* unit;  // as in CodeCase
  int flags;
  int result;  // 0, or the field number: 2 the period's field, 3 the unit's
  const char* code;
  // Compared only when the result is 0; a refused entry must leave the caller's quantity alone.
  double quantity_out;
  const char* message;  // null for none
  const char* message_field;
};

// googletest finds PrintTo through the namespace of its argument, so the function must stay in the
// same namespace as the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << "\"" << c.quantity << "\" \"" << c.unit << "\" flags " << c.flags;
}

class PeriodUnitCheckTest : public DateHelpersTest,
                            public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PeriodUnitCheckTest, Checks) {
  const CheckCase& c = GetParam();
  char buffers[3][21] = {};
  // Field 1 is neither of the two being checked. It keeps their numbers, 2 and 3, apart from the 1
  // that is returned when a field is not declared.
  fw::usefield(1, "name", 0, buffers[0], "S20");
  fw::usefield(2, "period", 0, buffers[1], "S5");
  fw::usefield(3, "unit", 0, buffers[2], "S20");
  std::string text = entered(c.unit);
  char code[kUnitCodeSize] = "xx";
  // No case expects -99, so it shows whether the call wrote the quantity.
  double quantity = -99;
  std::string out = shown([&] {
    EXPECT_EQ(
        period_unit_check("period", "unit", c.quantity, &quantity, text.c_str(), code, c.flags),
        c.result);
  });
  if (c.result == 0) {
    EXPECT_STREQ(code, c.code);
    EXPECT_EQ(quantity, c.quantity_out);
  } else {
    EXPECT_EQ(quantity, -99);
  }
  EXPECT_EQ(out, c.message ? popup_line(c.message, {field_text(c.message_field)}) : "");
}

// The result points at the field to correct. With "000" the quantity must be blank, so "1" is sent
// back to field 2, but if unlimited is not allowed the unit itself is at fault, giving 3. Zero and
// negative quantities each need their own flag.
INSTANTIATE_TEST_SUITE_P(
    Periods, PeriodUnitCheckTest,
    ::testing::Values(
        CheckCase{"3", "003", 0, 0, "003", 3, nullptr, nullptr},
        CheckCase{" 12 ", "001", 0, 0, "001", 12, nullptr, nullptr},
        CheckCase{"", "", 0, 2, "", 0, "period+unit_blank", "period"},
        CheckCase{"", "", kUnitBlankAllowed, 0, "", 0, nullptr, nullptr},
        CheckCase{"3", "", kUnitBlankAllowed, 2, "", 0, "unit_qty_not_blank", "period"},
        CheckCase{"3", "", 0, 3, "", 0, "blank_unit", "unit"},
        CheckCase{"", "000", kUnitUnlimitedOk, 0, "000", 0, nullptr, nullptr},
        CheckCase{"1", "000", kUnitUnlimitedOk, 2, "", 0, "unit_qty_not_blank", "period"},
        CheckCase{"1", "000", 0, 3, "", 0, "unlim_unit", "unit"},
        CheckCase{"", "003", 0, 2, "", 0, "unit_qty_blank", "period"},
        CheckCase{"1.5", "003", 0, 2, "", 0, "unit_qty_not_an_int", "period"},
        CheckCase{"x", "002", 0, 2, "", 0, "unit_qty_not_an_int", "period"},
        CheckCase{"0", "001", 0, 2, "", 0, "unit_qty_zero", "period"},
        CheckCase{"0", "001", kUnitZeroQtyOk, 0, "001", 0, nullptr, nullptr},
        CheckCase{"-2", "004", 0, 2, "", 0, "unit_qty_negative", "period"},
        CheckCase{"-2", "004", kUnitNegativeQtyOk, 0, "004", -2, nullptr, nullptr},
        CheckCase{"-2", "004", kUnitNoPopups, 2, "", 0, nullptr, nullptr},
        CheckCase{"2", "Fortnights", kUnitNoPopups, 3, "", 0, nullptr, nullptr}));

// The first call fails on the quantity and the second on the unit, yet both return 1 because
// neither name has a field number to look up.
TEST_F(DateHelpersTest, CheckGoesBackToFieldOneWhenTheFieldsAreNotDeclared) {
  char code[kUnitCodeSize] = "";
  double quantity = 0;
  EXPECT_EQ(period_unit_check("period", "unit", "", &quantity, "", code, kUnitNoPopups), 1);
  EXPECT_EQ(period_unit_check("period", "unit", "2", &quantity, "Eons", code, kUnitNoPopups), 1);
}

// --- The choice list and the end-date check on a scripted screen ---------------

class PeriodScreenTest : public fw::ScriptedScreenTest {};

// One run of the choice list: whether "000" is offered, the code it opens on, the keys pressed,
// and what comes back.
struct ChooseCase {
  int unlimited;
  const char* code;
  std::vector<std::string> keys;
  // -1 when a unit was chosen, 0 when the list was left without a choice.
  int result;
  const char* code_after;
};

void PrintTo(const ChooseCase& c, std::ostream* os) {
  *os << "unlimited " << c.unlimited << " from \"" << c.code << "\"";
  for (const auto& k : c.keys) *os << " " << k;
}

class PeriodUnitChooseTest : public fw::ScriptedScreenTest,
                             public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(PeriodUnitChooseTest, ChoosesFromTheList) {
  const ChooseCase& c = GetParam();
  Keys(c.keys);
  char code[kUnitCodeSize];
  // The code goes in as the line to open on and comes out as the choice, so it needs a writable
  // buffer.
  std::strcpy(code, c.code);
  EXPECT_EQ(period_unit_choose(code, c.unlimited), c.result);
  EXPECT_STREQ(code, c.code_after);
  EXPECT_STREQ(fw::Get_module(), "test");  // the caller's context is back
  EXPECT_STREQ(fw::Get_application(), "screen");
  EXPECT_STREQ(fw::Get_useform(), "");  // the list's form is closed
}

INSTANTIATE_TEST_SUITE_P(Lists, PeriodUnitChooseTest,
                         ::testing::Values(ChooseCase{1, "003", {"<F9>"}, -1, "003"},
                                           ChooseCase{1, "003", {"<DOWN>", "<F9>"}, -1, "004"},
                                           ChooseCase{0, "", {"<F9>"}, -1, "001"},
                                           ChooseCase{0, "000", {"<F9>"}, -1, "001"},
                                           ChooseCase{0, "001", {"<UP>", "<F9>"}, -1, "004"},
                                           ChooseCase{1, "002", {"1", "<F9>"}, -1, "000"},
                                           ChooseCase{0, "002", {"1", "<ENTER>"}, -1, "001"},
                                           ChooseCase{1, "002", {"<F5>", "<F9>"}, -1, "002"},
                                           ChooseCase{1, "002", {"<DOWN>", "<F1>"}, 0, "002"},
                                           ChooseCase{1, "004", {}, 0, "004"}));

TEST_F(PeriodScreenTest, ChoiceListShowsTheUnits) {
  Keys({"<DOWN>", "<F9>"});
  char code[kUnitCodeSize] = "000";
  period_unit_choose(code, 1);
  std::string t = Transcript();
  EXPECT_NE(t.find("--- menu line 1 of 5: " + std::string(period_unit_text("000"))),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("--- menu line 2 of 5: " + std::string(period_unit_text("001"))),
            std::string::npos);
  EXPECT_NE(t.find("(MENU "), std::string::npos);
  Keys({"<F9>"});
  period_unit_choose(code, 0);
  EXPECT_NE(Transcript().find("--- menu line 1 of 4: " + std::string(period_unit_text("001"))),
            std::string::npos);
}

// One call of period_end_check for a period of 3 units from 01/01/10. The end date is the last day
// inside the period: 3 months lead to 01/04/10, and the day before is 31/03/10.
struct EndCase {
  const char* unit;
  const char* end;                // "" for no end date
  std::vector<std::string> keys;  // the answers to the box, if it is shown
  // 0 when period and end date are settled, else the number of the field to enter again.
  int result;
  const char* end_after;
  double quantity_after;
  const char* unit_after;
  const char* message;  // the box's message, null when none is shown
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << "3 x \"" << c.unit << "\" from 01/01/10 to \"" << c.end << "\"";
  for (const auto& k : c.keys) *os << " " << k;
}

class PeriodEndCheckTest : public fw::ScriptedScreenTest,
                           public ::testing::WithParamInterface<EndCase> {};

TEST_P(PeriodEndCheckTest, Reconciles) {
  const EndCase& c = GetParam();
  Keys(c.keys);
  char buffers[2][9] = {};
  // Only the numbers matter here: a result of 4 means that the user is sent back to the period,
  // not to the end date in field 6.
  fw::usefield(4, "period", 0, buffers[0], "S5");
  fw::usefield(6, "end_date", 0, buffers[1], "D8");
  int start = fw::datchk("01/01/10");
  int end = *c.end ? fw::datchk(c.end) : 0;
  double quantity = 3;
  char unit[kUnitCodeSize];
  std::strcpy(unit, c.unit);
  *fw::Getfnkey() = 0;
  EXPECT_EQ(period_end_check("period", "end_date", start, &end, &quantity, unit), c.result);
  char end_text[9];
  fw::datconv(end_text, end);
  EXPECT_STREQ(end_text, c.end_after);
  EXPECT_EQ(quantity, c.quantity_after);
  EXPECT_STREQ(unit, c.unit_after);
  std::string t = Transcript();
  if (c.message == nullptr) {
    // Without a question the screen must not have been used at all, and the checks below would
    // have nothing to look at.
    EXPECT_FALSE(TranscriptExists()) << t;  // nothing was asked
    return;
  }
  // The message for a wrong date also names the right one. It can be fixed text because the cases
  // that use it all have 3 months from 01/01/10.
  std::string text = std::strcmp(c.message, "wrong_end_date") == 0
                         ? fw::message_text(c.message, {field_text("end_date"), "31/03/10"})
                         : fw::message_text(c.message, {field_text("end_date")});
  EXPECT_NE(t.find(text), std::string::npos) << t;
  EXPECT_NE(t.find(msg_join("f3_reenter", "f5_blank_period", "f7_overwrite_end", nullptr)),
            std::string::npos);
  // The key was set to 0 before the call, so the 9 was stored during it, whichever key answered
  // the box.
  EXPECT_EQ(*fw::Getfnkey(), 9);
}

// <F3> changes nothing and asks for re-entry, as does running out of keys. <F5> keeps the end date
// and clears the period to 0 and a blank unit. <F7> replaces the end date, or empties it when the
// unit is "000". <F2> is no answer, so the box waits for the next key. A blank unit is accepted
// without a question.
INSTANTIATE_TEST_SUITE_P(
    Ends, PeriodEndCheckTest,
    ::testing::Values(
        EndCase{"003", "", {}, 0, "31/03/10", 3, "003", nullptr},  // filled in
        EndCase{"003", "31/03/10", {}, 0, "31/03/10", 3, "003", nullptr},
        EndCase{"003", "30/03/10", {"<F3>"}, 4, "30/03/10", 3, "003", "wrong_end_date"},
        EndCase{"003", "30/03/10", {"<F5>"}, 0, "30/03/10", 0, "   ", "wrong_end_date"},
        EndCase{"003", "30/03/10", {"<F7>"}, 0, "31/03/10", 3, "003", "wrong_end_date"},
        EndCase{"003", "30/03/10", {"<F2>", "<F7>"}, 0, "31/03/10", 3, "003", "wrong_end_date"},
        EndCase{"003", "30/03/10", {}, 4, "30/03/10", 3, "003", "wrong_end_date"},
        EndCase{"000", "", {}, 0, "", 3, "000", nullptr},
        EndCase{"000", "31/03/10", {"<F7>"}, 0, "", 3, "000", "end_date_not_reqd"},
        EndCase{"000", "31/03/10", {"<F3>"}, 4, "31/03/10", 3, "000", "end_date_not_reqd"},
        EndCase{"   ", "30/03/10", {}, 0, "30/03/10", 3, "   ", nullptr},
        EndCase{"", "30/03/10", {}, 0, "30/03/10", 3, "", nullptr}));

TEST_F(PeriodScreenTest, NoStartIsSettledAndFieldNumbersFallBack) {
  int end = fw::datchk("30/03/10");
  double quantity = 3;
  char unit[kUnitCodeSize] = "003";
  // Without a start there is no end to work out, so the call returns 0 before any keys are queued.
  EXPECT_EQ(period_end_check("period", "end_date", 0, &end, &quantity, unit), 0);
  // One <F3> for each of the two calls below. It leaves the dates and the period alone, so the
  // second call meets the same mismatch.
  Keys({"<F3>", "<F3>"});
  int start = fw::datchk("01/01/10");
  EXPECT_EQ(period_end_check("period", "end_date", start, &end, &quantity, unit), 1);
  char buffer[9] = "";
  fw::usefield(6, "end_date", 0, buffer, "D8");
  // The period still has no field, so the end date's number is used; the call before had neither
  // and fell back to 1.
  EXPECT_EQ(period_end_check("period", "end_date", start, &end, &quantity, unit), 6);
}

// With no screen to answer on, the mismatch is treated as a wish to re-enter, and no field is
// declared, so the result is 1.
TEST_F(DateHelpersTest, EndCheckWithoutAScreenReentersAtTheField) {
  int end = fw::datchk("30/03/10");
  double quantity = 3;
  char unit[kUnitCodeSize] = "003";
  std::string out = shown([&] {
    EXPECT_EQ(period_end_check("period", "end_date", fw::datchk("01/01/10"), &end, &quantity, unit),
              1);
  });
  // rfind from position 0 tests that the output starts with the message, whatever follows it.
  EXPECT_EQ(out.rfind(fw::message_text("wrong_end_date", {field_text("end_date"), "31/03/10"}), 0),
            0u)
      << out;
  // The entered date must survive: only a definite answer may overwrite it.
  EXPECT_EQ(end, fw::datchk("30/03/10"));
}

}  // namespace
}  // namespace tp
