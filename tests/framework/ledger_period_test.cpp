// The framework's own current period of a ledger: calendar months of the
// ledger's year.
#include "framework/ledger_period.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/company.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"

namespace fw {
namespace {

// Calls getper with outputs preset to values it should replace and folds the results into one
// line, so each test compares a single string.
class LedgerPeriodTest : public tptest::CompanyTest {
 protected:
  // "<period> <start> <end> <start day> <end day>", or "ERROR" with what the
  // outputs hold on failure.
  static std::string Getper(const char* ledger) {
    const int handle = dbi_open("sysdir.m", kOpenRead);
    // Six bytes hold ERROR and its NUL, and nine hold a date as dd/mm/yy with its NUL.
    char period[6];
    char start[9];
    char end[9];
    // Starting at -5 shows that a failing getper really writes 0 to both days.
    int start_day = -5;
    int end_day = -5;
    *Geterrcode() = -4;
    const int result = getper(handle, ledger, period, start, end, &start_day, &end_day);
    EXPECT_EQ(*Geterrcode(), -4) << "the error cell is kept";
    dbi_close(handle);
    std::string text = std::string(period) + " " + start + " " + end + " " +
                       std::to_string(start_day) + " " + std::to_string(end_day);
    // The return value and the text must agree: -1 goes with ERROR and 0 with a real period.
    EXPECT_EQ(result, std::string(period) == "ERROR" ? -1 : 0) << text;
    return text;
  }
};

TEST_F(LedgerPeriodTest, PeriodsAreTheMonthsOfTheLedgersYear) {
  struct Case {
    const char* period;
    const char* year;
    const char* start;
    const char* end;
  };
  // February shows the leap year rule: it ends on the 29th in 24 and on the 28th in 23.
  const Case cases[] = {
      {"01", "24", "01/01/24", "31/01/24"}, {"2", "24", "01/02/24", "29/02/24"},
      {"02", "23", "01/02/23", "28/02/23"}, {"12", "99", "01/12/99", "31/12/99"},
      {"09", "00", "01/09/00", "30/09/00"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(syskey_write("SLPERIOD", c.period), 0);
    ASSERT_EQ(syskey_write("SLYEAR", c.year), 0);
    // A one-digit key comes back with two digits, 2 as 02.
    const std::string want =
        std::string(c.period).size() == 1 ? std::string("0") + c.period : std::string(c.period);
    EXPECT_EQ(Getper("SL"), want + " " + c.start + " " + c.end + " " +
                                std::to_string(datchk(c.start)) + " " +
                                std::to_string(datchk(c.end)));
  }
}

TEST_F(LedgerPeriodTest, FailuresReadError) {
  // Both dates are empty on failure, which leaves three blanks between ERROR and the first 0.
  const std::string failed = "ERROR   0 0";
  EXPECT_EQ(Getper("PL"), failed) << "no keys";
  ASSERT_EQ(syskey_write("PLPERIOD", "05"), 0);
  EXPECT_EQ(Getper("PL"), failed) << "no year";
  ASSERT_EQ(syskey_write("PLYEAR", "24"), 0);
  // Eleven characters cover the period, a blank and the start date: 2 + 1 + 8.
  EXPECT_EQ(Getper("PL").substr(0, 11), "05 01/05/24");
  // The year key is still good here, so the period alone causes each failure. 13 and 0 lie just
  // outside 1 to 12.
  for (const char* bad : {"13", "0", "X5", ""}) {
    ASSERT_EQ(syskey_write("PLPERIOD", bad), 0);
    EXPECT_EQ(Getper("PL"), failed) << bad;
  }
}

}  // namespace
}  // namespace fw
