// Due dates from payment terms, checked against the standard library's
// calendar over tables of cases: end-of-month rules, month/day rule, payment
// days, forbidden-date ranges, both table variants.
#include "bills/payment_terms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bills_test_env.h"

namespace tp {
namespace {

namespace chr = std::chrono;
using billtest::BillsEngineTest;
using billtest::Days;

// ---------------------------------------------------------------------------
// An independent model of the arithmetic on std::chrono dates (years 2000 on
// for "00"-"49", 1900s for the rest, as the framework reads two digits).

chr::sys_days Parse(const std::string& t) {
  const int yy = std::stoi(t.substr(6, 2));
  return chr::year_month_day{chr::year{yy < 50 ? 2000 + yy : 1900 + yy},
                             chr::month{static_cast<unsigned>(std::stoi(t.substr(3, 2)))},
                             chr::day{static_cast<unsigned>(std::stoi(t.substr(0, 2)))}};
}

std::string Text(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  char out[16];
  std::snprintf(out, sizeof out, "%02u/%02u/%02d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()) % 100);
  return out;
}

chr::sys_days EndOfMonth(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  return chr::year_month_day_last{ymd.year(), chr::month_day_last{ymd.month()}};
}

// Sales documents with the bills module: "A", "B", "E" add then go to the
// month's end; "C" goes to the month's end, then adds; others add.
std::string ModelSales(char rule, int days, const std::string& base) {
  const chr::sys_days b = Parse(base);
  if (rule == 'C') return Text(EndOfMonth(b) + chr::days{days});
  if (rule == 'A' || rule == 'B' || rule == 'E') return Text(EndOfMonth(b + chr::days{days}));
  return Text(b + chr::days{days});
}

// Purchase documents: "A", "B" add then go to the month's end; "C", "E" go
// to the month's end, then add.
std::string ModelPurchase(char rule, int days, const std::string& base) {
  const chr::sys_days b = Parse(base);
  if (rule == 'C' || rule == 'E') return Text(EndOfMonth(b) + chr::days{days});
  if (rule == 'A' || rule == 'B') return Text(EndOfMonth(b + chr::days{days}));
  return Text(b + chr::days{days});
}

struct RuleCase {
  char rule;
  int days;
  const char* base;
  const char* sales;
  const char* purchase;
};

constexpr RuleCase kRuleCases[] = {
    {'E', 10, "28/01/20", "29/02/20", "10/02/20"},
    {'C', 10, "28/01/20", "10/02/20", "10/02/20"},
    {'A', 10, "28/01/20", "29/02/20", "29/02/20"},
    {'B', 0, "31/12/19", "31/12/19", "31/12/19"},
    {'A', 30, "15/12/99", "31/01/00", "31/01/00"},
    {'E', 1, "28/02/21", "31/03/21", "01/03/21"},
    {'I', 45, "20/02/20", "05/04/20", "05/04/20"},
    {'C', 30, "15/12/19", "30/01/20", "30/01/20"},
};

class DueDateTest : public BillsEngineTest {};

TEST_P(DueDateTest, RulesOfSalesAndPurchaseDocumentsMatchTheCalendar) {
  int n = 0;
  for (const RuleCase& c : kRuleCases) {
    char code[8];
    std::snprintf(code, sizeof code, "R%d", ++n);
    billtest::PutCategory(code, c.rule, c.days);
    SCOPED_TRACE(std::string(1, c.rule) + " " + std::to_string(c.days) + " " + c.base);
    EXPECT_EQ(ModelSales(c.rule, c.days, c.base), c.sales);
    EXPECT_EQ(ModelPurchase(c.rule, c.days, c.base), c.purchase);
    const Days none;
    EXPECT_STREQ(cm_sl_due_date(none.cells, c.base, c.days, code, 0, "", ""), c.sales);
    char due[16] = "untouched";
    EXPECT_EQ(cm_pl_due_date(c.base, due, code, ""), -1);
    EXPECT_STREQ(due, c.purchase);
  }
  // The packed form of the first case, and a missing category: plain days.
  const Days none;
  EXPECT_STREQ(cm_sl_due_date(none.cells, "28/01/20", 10, "R1", 1, "", ""), "200229");
  EXPECT_STREQ(cm_sl_due_date(none.cells, "28/01/20", 10, "NONE", 0, "", ""), "07/02/20");
}

TEST_P(DueDateTest, PurchaseTermsLinesGiveTheDaysOfTheFirstLine) {
  billtest::PutCategory("PT", 'A', 99, 'Y', 2);
  billtest::PutTermsLine("PT", "", "", 1, 10, 50, 0, ' ', "CHQ");
  billtest::PutTermsLine("PT", "", "", 2, 40, 50, 0, ' ', "CHQ");
  // A category without lines of its own takes 0 days, not the next one's.
  billtest::PutCategory("PS", 'I', 99, 'Y', 0);
  billtest::PutTermsLine("PU", "", "", 1, 20, 100, 0, ' ', "CHQ");
  char due[16] = "";
  EXPECT_EQ(cm_pl_due_date("28/01/20", due, "", "PT"), -1);
  EXPECT_STREQ(due, "29/02/20");
  EXPECT_EQ(cm_pl_due_date("28/01/20", due, "PS", ""), -1);
  EXPECT_STREQ(due, "28/01/20");
}

TEST_P(DueDateTest, SalesRuleDIsTheMonthDayRule) {
  billtest::PutCategory("MD", 'D', 0);
  const Days none;
  EXPECT_STREQ(cm_sl_due_date(none.cells, "20/01/20", 47, "MD", 0, "", ""), "15/02/20");
  EXPECT_STREQ(cm_sl_due_date(none.cells, "31/01/20", 32, "MD", 0, "", ""), "29/02/20");
}

TEST_P(DueDateTest, WithoutTheBillsModuleTheCreditCategoryDecides) {
  Module(false);
  ASSERT_EQ(fw::syskey_write("SLCREDCATX", "E030"), 0);
  ASSERT_EQ(fw::syskey_write("SLCREDCATY", "I030"), 0);
  const Days none;
  // The end of December is found through 01/01 of the next year.
  EXPECT_STREQ(cm_sl_due_date(none.cells, "15/12/19", 30, "X", 0, "", ""), "30/01/20");
  EXPECT_STREQ(cm_sl_due_date(none.cells, "15/12/99", 30, "X", 0, "", ""), "30/01/00");
  EXPECT_STREQ(cm_sl_due_date(none.cells, "15/12/19", 30, "Y", 0, "", ""), "14/01/20");
  EXPECT_STREQ(cm_sl_due_date(none.cells, "15/12/19", 30, "Z", 0, "", ""), "14/01/20");
  char due[16] = "untouched";
  EXPECT_EQ(cm_pl_due_date("28/01/20", due, "R1", ""), 0);
  EXPECT_STREQ(due, "untouched");
  // The terms text of a customer document: the fallback without a key.
  char credcat[8] = "x";
  EXPECT_STREQ(cm_cust_due_date(none.cells, "C001", "", "E030", credcat, "15/12/19"),
               "30/01/20");
  EXPECT_STREQ(credcat, "");
}

struct MonthDayCase {
  int packed;
  const char* date;
  const char* expected;
};

TEST_P(DueDateTest, MonthDayRule) {
  const MonthDayCase cases[] = {
      {47, "20/01/20", "15/02/20"}, {15, "20/01/20", "15/02/20"}, {64, "31/01/20", "31/03/20"},
      {32, "31/01/20", "29/02/20"}, {31, "10/04/20", "30/04/20"}, {31, "30/04/20", "30/04/20"},
      {5, "30/04/20", "05/05/20"},  {0, "30/04/20", "30/04/20"},  {33, "15/12/99", "01/01/00"},
      {32, "31/01/21", "28/02/21"}, {3, "xx/01/20", "xx/01/20"},
  };
  for (const MonthDayCase& c : cases) {
    EXPECT_STREQ(cm_month_day_rule(c.date, c.packed), c.expected) << c.packed << " " << c.date;
  }
}

struct PayDaysCase {
  const char* a;
  const char* b;
  const char* c;
  const char* due;
  const char* expected;
};

TEST_P(DueDateTest, PaymentDays) {
  const PayDaysCase cases[] = {
      {"10", "25", "", "12/03/20", "25/03/20"},  {"10", "25", "", "26/03/20", "10/04/20"},
      {"10", "25", "", "26/12/20", "10/01/21"},  {"10", "25", "", "10/03/20", "10/03/20"},
      {"F ", "", "", "05/02/20", "29/02/20"},    {"", "10", "25", "12/03/20", "12/03/20"},
      // A payment day beyond the month's end is the month's last day.
      {"31", "", "", "05/04/20", "30/04/20"},    {"05", "30", "", "10/02/21", "28/02/21"},
  };
  for (const PayDaysCase& c : cases) {
    const Days days(c.a, c.b, c.c);
    EXPECT_STREQ(cm_due_date_calc("I", days.cells, c.due, 0, 0, "", ""), c.expected)
        << c.a << "," << c.b << " " << c.due;
    EXPECT_STREQ(cm_sl_due_date(days.cells, c.due, 0, "", 0, "", ""), c.expected);
  }
}

TEST_P(DueDateTest, ForbiddenRangesChainForSalesDocumentsOnly) {
  billtest::PutForbid("FB", "20", {{"21/08/20", "31/08/20"}, {"05/08/20", "20/08/20"}});
  billtest::PutForbid("FC", "20", {{"01/08/20", "31/08/20"}});
  const Days none;
  EXPECT_STREQ(cm_sl_due_date(none.cells, "10/08/20", 0, "", 0, "FB", ""), "01/09/20");
  EXPECT_STREQ(cm_due_date_calc("I", none.cells, "10/08/20", 0, 0, "FB", ""), "21/08/20");
  EXPECT_STREQ(cm_sl_due_date(none.cells, "15/08/20", 0, "", 0, "", "FC"), "01/09/20");
  // A code without a calendar for the year stops the search.
  EXPECT_STREQ(cm_sl_due_date(none.cells, "15/08/20", 0, "", 0, "ZZ", "FC"), "15/08/20");
  char date[16] = "04/08/20";
  EXPECT_EQ(cm_forbid_move(date, "FB", ""), 0);
  EXPECT_STREQ(date, "04/08/20");
  // Without the bills module the sales routine ignores the calendars.
  Module(false);
  EXPECT_STREQ(cm_sl_due_date(none.cells, "10/08/20", 0, "", 0, "FB", ""), "10/08/20");
}

TEST_P(DueDateTest, ACalendarTableThatCannotBeOpenedLeavesTheDate) {
  ASSERT_EQ(fw::syskey_write("CMFILESDD", "/nonexistent/tallyport/cm/"), 0);
  syskey_cache_clear();
  char date[16] = "10/08/20";
  testing::internal::CaptureStderr();
  EXPECT_EQ(cm_forbid_move(date, "FB", ""), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(date, "10/08/20");
  EXPECT_NE(err.find(tptest::Msg("forbid_file_not_found")), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Engines, DueDateTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
