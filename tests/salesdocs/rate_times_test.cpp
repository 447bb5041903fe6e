// Rate conversions, work times, durations and the small unit helpers that
// need no tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "salesdocs/alloc_switches.h"
#include "salesdocs/order_units.h"
#include "salesdocs/rate_conv.h"
#include "salesdocs/work_times.h"

namespace tp {
namespace {

// The functions under test share one signature, so a pointer in the row lets a single test body
// cover them all.
struct RateCase {
  const char* name;
  double (*fn)(double, int, double, const char*);
  double amount;
  int decimals;
  double rate;
  const char* op;
  double want;
};

// Results are rounded to the given decimals: 1/3 gives 0.33, and its reverse multiplies to 3. "R"
// returns 1 divided by the amount in both directions, so 4 gives 0.25 whatever the rate is.
const RateCase kRateCases[] = {
    {"divide_1_by_3", rate_apply, 1, 2, 3, "/", 0.33},
    {"reverse_divide", rate_reverse, 1, 2, 3, "/", 3.00},
    {"multiply", rate_apply, 2.5, 2, 4, "*", 10},
    {"reverse_multiply", rate_reverse, 10, 2, 4, "*", 2.5},
    {"zero_rate_gives_zero", rate_apply, 10, 2, 0, "*", 0},
    {"zero_rate_reverse_gives_zero", rate_reverse, 10, 2, 0, "/", 0},
    {"reciprocal_ignores_rate", rate_apply, 4, 2, 99, "R", 0.25},
    {"reciprocal_of_zero", rate_apply, 0, 2, 99, "R", 0},
    {"reciprocal_reverse", rate_reverse, 4, 2, 99, "R", 0.25},
    {"other_operator", rate_apply, 10, 2, 2, "x", 0},
    {"empty_operator", rate_apply, 10, 2, 2, "", 0},
    {"first_character_counts", rate_apply, 3, 2, 2, "*  ", 6},
    {"entry_point_convert", rate_convert, 1, 2, 3, "/", 0.33},
    {"entry_point_unconvert", rate_unconvert, 1, 2, 3, "/", 3},
};

class RateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateTest, Converts) {
  const RateCase& c = GetParam();
  EXPECT_DOUBLE_EQ(c.fn(c.amount, c.decimals, c.rate, c.op), c.want);
}

// The name of each row becomes part of the test name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RateTest, ::testing::ValuesIn(kRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RateTwoTest, CancellingRatesReturnTheAmountUnrounded) {
  // Two rounded steps would give 10.68 and then 7.12; the shortcut keeps 7.123.
  EXPECT_EQ(rate_apply_two(7.123, 2, 1.5, "*", 1.5, "/"), 7.123);
  EXPECT_EQ(rate_reverse_two(7.123, 2, 1.5, "/", 1.5, "*"), 7.123);
  EXPECT_EQ(rate_reverse_apply(7.123, 2, 1.5, "*", 1.5, "*"), 7.123);
  EXPECT_DOUBLE_EQ(rate_apply_two(7.123, 2, 1.5, "*", 2, "/"), 5.34) << "10.6845 -> 10.68 / 2";
  // Both conversions are made when they do not cancel.
  EXPECT_DOUBLE_EQ(rate_reverse_apply(7.123, 2, 1.5, "*", 1.5, "/"), 3.17);
  EXPECT_DOUBLE_EQ(rate_apply_two(4, 2, 2, "R", 2, "R"), 4) << "R never takes the shortcut";
}

// The result is -1 for a valid text and 0 for a refused one. Without a colon the last two digits
// are minutes, so "930" is 9 * 60 + 30 = 570. A blank text is valid and gives -1 minutes, which
// keeps it apart from midnight at 0.
TEST(WorkTimesTest, ParsesTimesOfDay) {
  struct Case {
    const char* text;
    int valid;
    int minutes;
  } cases[] = {{"930", -1, 570},    {"23:59", -1, 1439}, {"2359", -1, 1439},
               {" 7:05 ", -1, 425}, {"", -1, -1},        {"   ", -1, -1},
               {"24:00", 0, 0},     {"2400", 0, 0},      {"12:60", 0, 0},
               {"1:2:3", 0, 0},     {"7.05", 0, 0},      {"0", -1, 0}};
  for (const Case& c : cases) {
    int minutes = 99;
    EXPECT_EQ(ws_time_parse(c.text, &minutes), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(minutes, c.minutes) << c.text;
    }
  }
}

// The length counts the terminating null, so 6 has room for "09:30". Past 1440 minutes the time
// wraps and gains a star: 1500 is "01:00*", which does not fit into 6 and becomes stars.
TEST(WorkTimesTest, FormatsTimesOfDay) {
  struct Case {
    int minutes;
    int length;
    const char* text;
    int result;
  } cases[] = {{1500, 9, "01:00*", -1}, {1500, 6, "*****", 0}, {1440, 9, "24:00", -1},
               {570, 6, "09:30", -1},   {-1, 6, "     ", -1}, {570, 5, "****", 0},
               {1450, 7, "00:10*", -1}, {-5, 9, "00:00", 0}};
  for (const Case& c : cases) {
    char text[16];
    // The filler makes a missing terminator show up in the string comparison.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(ws_time_format(text, c.minutes, c.length), c.result) << c.minutes;
    EXPECT_STREQ(text, c.text) << c.minutes << " " << c.length;
  }
}

TEST(WorkTimesTest, MovesPointsInTime) {
  int day = 0, minutes = 0;
  // 30 minutes before 00:10 falls on the previous day, at 1440 - 20 = 1420.
  EXPECT_EQ(ws_time_sub(10, 10, 30, &day, &minutes), 1);
  EXPECT_EQ(day, 9);
  EXPECT_EQ(minutes, 1420);
  ws_time_add(9, 1420, 30, &day, &minutes);
  EXPECT_EQ(day, 10);
  EXPECT_EQ(minutes, 10);
  ws_time_add(3, 100, 0, &day, &minutes);
  EXPECT_EQ(day, 3);
  EXPECT_EQ(minutes, 100);
  ws_time_sub(3, 100, 2 * 1440, &day, &minutes);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(minutes, 100);
  EXPECT_EQ(ws_time_diff(9, 1420, 10, 10), 30);
}

TEST(WorkTimesTest, FormatsAndParsesDurations) {
  char text[16];
  EXPECT_EQ(ws_duration_format(text, -75, 10), -1);
  EXPECT_STREQ(text, "-1h15m");
  // Minutes are padded to two places, so 125 reads "2h 5m".
  EXPECT_EQ(ws_duration_format(text, 125, 10), -1);
  EXPECT_STREQ(text, "2h 5m");
  // 6000 minutes are 100 hours, too long for the five characters that length 6 allows.
  EXPECT_EQ(ws_duration_format(text, 6000, 6), 0);
  EXPECT_STREQ(text, "*****");
  int minutes = -1;
  EXPECT_EQ(duration_parse("2h30m", &minutes), -1);
  EXPECT_EQ(minutes, 150);
  // The "m" may be left out after hours.
  EXPECT_EQ(duration_parse("2h 30", &minutes), -1);
  EXPECT_EQ(minutes, 150);
  EXPECT_EQ(duration_parse("90m", &minutes), -1);
  EXPECT_EQ(minutes, 90);
  // An empty duration is 0, unlike an empty time of day, which gives -1.
  EXPECT_EQ(duration_parse("", &minutes), -1);
  EXPECT_EQ(minutes, 0);
  // Repeated hours, minutes before hours and unknown letters are refused.
  EXPECT_EQ(duration_parse("1h2h", &minutes), 0);
  EXPECT_EQ(duration_parse("5m2h", &minutes), 0);
  EXPECT_EQ(duration_parse("2x", &minutes), 0);
}

TEST(UnitHelpersTest, BreaksAndMethods) {
  EXPECT_EQ(qty_fits_break(2.0, 0.5), 1);
  EXPECT_EQ(qty_fits_break(2.1, 0.5), 0);
  // In binary floating point 0.3 / 0.1 falls just below 3, so an exact test for a whole number
  // would fail.
  EXPECT_EQ(qty_fits_break(0.3, 0.1), 1) << "float error does not refuse a whole multiple";
  EXPECT_EQ(qty_fits_break(7, 0), 1);
  char m1[] = "*", m2[] = "/", m3[] = "R";
  EXPECT_STREQ(method_reverse(m1), "/");
  EXPECT_STREQ(method_reverse(m2), "*");
  EXPECT_STREQ(method_reverse(m3), "R");
  // A field of eight blanks counts as not filled and reads as 0, not as the number those bytes
  // would form.
  const char blanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(double_or_blank(blanks), 0);
  char field[8];
  const double v = 12.5;
  std::memcpy(field, &v, sizeof v);
  EXPECT_EQ(double_or_blank(field), 12.5);
}

}  // namespace
}  // namespace tp
