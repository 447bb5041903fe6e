// Currency conversion: filling conversion records from the rate tables of
// both schemes (direct, reversed and cross pairs, dated rates searched back
// across years, failures), converting there and back, the older rate
// lookup, decimals modes, effective rates and operators, fixed flags and the
// rate texts.
#include "foundation/currency.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "currency_tables.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "scripted_keys.h"
#include "table/fx_test_definition.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::Copy;
using tptest::CurrencyTables;
using tptest::Day;
using tptest::Scheme;
using tptest::Settings;

// Fixture for conversions that read the rate tables, run per engine and rate scheme. SetUp writes
// two decimals keys, four currencies and two types; each test adds the pairs and rates it needs.
// The functions that fill a conversion leave their result in one shared record, reached through
// cur_conv_last, which the convert functions then use. Tests that need a result beyond the next
// fill copy the record first.
class CurrencyTest : public tptest::SchemeEngineTest {
 protected:
  void SetUp() override {
    SchemeEngineTest::SetUp();
    if (IsSkipped()) return;
    // LOCALDEC 3 and STVALDEC 4 differ from each other and from the currencies' 2 and 0 decimals,
    // so a rounded result tells which setting was used.
    ASSERT_EQ(fw::syskey_write("LOCALDEC", "3"), 0);
    ASSERT_EQ(fw::syskey_write("STVALDEC", "4"), 0);
    tables_.Currency("GBP", "Pound sterling", 2);
    tables_.Currency("USD", "US dollar", 2);
    tables_.Currency("EUR", "Euro", 2);
    tables_.Currency("JPY", "Yen", 0);
    // One type per basis: SP looks rates up by date, PE by period. Both must exist before Pair is
    // called, since the older pair rows carry the basis of their type.
    tables_.Type("SP", "Spot rates", "S");
    tables_.Type("PE", "Period rates", "P");
  }

  static int RunLogLinesWith(const std::string& text) {
    return tptest::TableEnvTest::RunLogLinesWith(text);
  }

  CurrencyTables tables_{scheme()};
};

// Converts `amount` with the last record and back again.
double ThereAndBack(double amount) {
  // Mode -5 converts without rounding, so the round trip measures the arithmetic alone. Both calls
  // use the shared record, so no other fill may come between the test's own fill and this helper.
  const double there = cur_convert(amount, cur_conv_last(), -5);
  return cur_convert_back(there, cur_conv_last(), -5);
}

TEST_P(CurrencyTest, SameCurrencyGivesRateOneAndOnlyRounds) {
  // No pair or rate is stored in this test, so success shows that a currency converted into itself
  // needs neither.
  ASSERT_EQ(cur_conv_get("GBP", "GBP", "SP", "24", "03", "15/03/24", "", 0, 0), 0);
  const cur_conv& c = *cur_conv_last();
  EXPECT_STREQ(c.target, "GBP");
  EXPECT_STREQ(c.source, "GBP");
  EXPECT_EQ(c.target_dec, 2);
  EXPECT_EQ(c.source_dec, 2);
  EXPECT_EQ(c.rate1, 1);
  EXPECT_STREQ(c.op1, "*");
  EXPECT_EQ(c.rate2, 0);
  EXPECT_EQ(c.rate1_digits, 1);
  EXPECT_STREQ(c.rate1_fixed, "Y");
  EXPECT_STREQ(c.rate1_flag, "Y");
  EXPECT_STREQ(c.cross, "");
  // The converting function takes a record it may alter (a rate 1 of 0 is set to 1), so the tests
  // hand it a copy.
  cur_conv copy = c;
  // The last argument is the decimals mode. For 12.345, mode -1 uses the target's 2 decimals and
  // gives 12.35, while 0 asks for no decimals and gives 12. Mode -2 takes STVALDEC, and -5 and -9
  // leave the amount unrounded.
  EXPECT_DOUBLE_EQ(cur_convert(12.345, &copy, -1), 12.35);
  EXPECT_DOUBLE_EQ(cur_convert(12.345, &copy, 0), 12);
  EXPECT_DOUBLE_EQ(cur_convert(12.3456, &copy, -2), 12.3456);  // STVALDEC 4
  EXPECT_DOUBLE_EQ(cur_convert(12.34567, &copy, -5), 12.34567);
  EXPECT_DOUBLE_EQ(cur_convert(12.34567, &copy, -9), 12.34567);
}

TEST_P(CurrencyTest, PairStoredInOrderConvertsByItsOperator) {
  tables_.Pair("GBP", "USD", "/", {24}, "SP", Settings{.digits = 6});
  tables_.Rate("GBP", 24, "USD", "SP", "01/03/24", "", 1.25);
  // The stored rate is dated 01/03/24 and the request 15/03/24, so an earlier rate counts as a
  // normal success with result 0.
  ASSERT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "15/03/24", "", 0, 0), 0);
  const cur_conv& c = *cur_conv_last();
  EXPECT_EQ(c.rate1, 1.25);
  EXPECT_STREQ(c.op1, "/");
  EXPECT_EQ(c.rate1_digits, 6);
  EXPECT_STREQ(c.message, "");
  cur_conv copy = c;
  // 100 USD / 1.25 = 80 GBP; converting back applies the opposite operator, 80 * 1.25 = 100.
  EXPECT_DOUBLE_EQ(cur_convert(100, &copy, -1), 80);
  EXPECT_DOUBLE_EQ(cur_convert_back(80, &copy, -1), 100);
  EXPECT_STREQ(cur_op_text("GBP", "USD"), "/");
  // Only (GBP, USD) is stored; the reverse order finds the same row and returns the opposite
  // operator.
  EXPECT_STREQ(cur_op_text("USD", "GBP"), "*");
}

TEST_P(CurrencyTest, OlderOperatorTextWithoutTheSettingsTable) {
  if (Newer()) GTEST_SKIP() << "the older table's own search";
  // Without DA0659 the operator row of (A, B) is the first pair row from B
  // into A, found by currency.
  tables_.Pair("GBP", "USD", "/", {23, 24}, "SP");
  tables_.Pair("EUR", "USD", "*", {24}, "SP");
  // The switches are read through a cache, so the change takes effect only after the resets. The
  // currency cache is cleared too, or operators found with DA0659 on could still answer.
  setenv("TALLYPORT_FEATURES", " ", 1);
  features_reset_caches();
  cur_cache_clear();
  EXPECT_STREQ(cur_op_text("EUR", "USD"), "*");
  EXPECT_STREQ(cur_op_text("GBP", "USD"), "/");
  EXPECT_STREQ(cur_op_text("USD", "GBP"), "*") << "the inverse of the reverse pair";
  EXPECT_STREQ(cur_op_text("GBP", "JPY"), "");
}

TEST_P(CurrencyTest, OlderPairSettingsRowsReadAlone) {
  if (Newer()) GTEST_SKIP() << "the older settings table";
  tables_.Pair("GBP", "USD", "/", {23, 24}, "SP", Settings{.digits = 7});
  tables_.Pair("GBP", "YEN", "/", {24}, "SP");
  char row[kCencureRowLength] = {};
  // The last argument is 0 for the first row of the pair and 1 for the row after it. The two years
  // of GBPUSD come in key order, and the following step reaches GBPYEN, which ends the pair with
  // 0.
  ASSERT_EQ(cencure_read_pair("GBPUSD", row, 0), 1);
  EXPECT_EQ(std::string(row, 10), "GBP23USDSP");
  ASSERT_EQ(cencure_read_pair("GBPUSD", row, 1), 1);
  EXPECT_EQ(std::string(row, 10), "GBP24USDSP");
  EXPECT_EQ(cencure_read_pair("GBPUSD", row, 1), 0) << "the next row is another pair's";
  // This reader does not try the reverse order; swapping the codes is left to its callers.
  EXPECT_EQ(cencure_read_pair("USDGBP", row, 0), 0);
}

TEST_P(CurrencyTest, ReversedPairInvertsTheOperator) {
  // Only (USD, GBP) is stored: amount in USD = amount in GBP * 1.25.
  tables_.Pair("USD", "GBP", "*", {24}, "SP");
  tables_.Rate("USD", 24, "GBP", "SP", "01/03/24", "", 1.25);
  ASSERT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "15/03/24", "", 0, 0), 0);
  // The record is copied because the second fill below overwrites the shared one.
  cur_conv c = *cur_conv_last();
  EXPECT_EQ(c.rate1, 1.25);
  // The rate stays 1.25 and only the operator turns round: USD = GBP * 1.25 means GBP = USD /
  // 1.25, so 125 USD give 100 GBP.
  EXPECT_STREQ(c.op1, "/");
  EXPECT_DOUBLE_EQ(cur_convert(125, &c, -1), 100);

  ASSERT_EQ(cur_conv_get("USD", "GBP", "SP", "24", "03", "15/03/24", "", 0, 0), 0);
  c = *cur_conv_last();
  EXPECT_STREQ(c.op1, "*");
  EXPECT_DOUBLE_EQ(cur_convert(100, &c, -1), 125);
}

TEST_P(CurrencyTest, MissingDatedRateIsTakenFromTheLatestEarlierOne) {
  tables_.Pair("GBP", "USD", "/", {23, 24}, "SP");
  tables_.Pair("GBP", "EUR", "/", {23, 24}, "SP");
  tables_.Rate("GBP", 23, "USD", "SP", "20/12/23", "", 1.10);
  tables_.Rate("GBP", 24, "USD", "SP", "01/02/24", "", 1.20);
  tables_.Rate("GBP", 24, "USD", "SP", "01/03/24", "", 1.30);
  // Rates of another pair lie between and after them in key order.
  tables_.Rate("GBP", 24, "EUR", "SP", "10/03/24", "", 9.99);
  // In key order GBP23EUR lies just before GBP23USD. The request for 01/12/23 steps back from the
  // USD rates onto this row and must report no rate instead of taking 8.88.
  tables_.Rate("GBP", 23, "EUR", "SP", "30/12/23", "", 8.88);

  struct Case {
    const char* date;
    const char* year;
    int result;
    double rate;
  };
  const Case cases[] = {
      {"01/03/24", "24", 0, 1.30},  // exact
      {"15/03/24", "24", 0, 1.30},  // the latest earlier one
      {"29/02/24", "24", 0, 1.20},  // between the two
      {"15/01/24", "24", 0, 1.10},  // from the year before
      {"01/12/23", "23", 4, 1},     // nothing earlier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    // The period is "01" throughout although the dates lie in several months: a type of basis S is
    // looked up by date. When nothing is found the record still holds rate 1.
    EXPECT_EQ(cur_conv_get("GBP", "USD", "SP", c.year, "01", c.date, "", 0, 0), c.result);
    EXPECT_EQ(cur_conv_last()->rate1, c.rate);
  }
}

TEST_P(CurrencyTest, PeriodRatesOfTheOlderLookup) {
  // Years are stored as two digits, so 0 and 1 become "00" and "01", which sort before "99"
  // although they are later years.
  tables_.Pair("GBP", "USD", "/", {99, 0, 1}, "PE");
  tables_.Rate("GBP", 99, "USD", "PE", "", "11", 1.50);
  tables_.Rate("GBP", 1, "USD", "PE", "", "03", 1.60);
  tables_.Rate("GBP", 1, "USD", "PE", "", "05", 1.70);
  struct Case {
    const char* year;
    const char* period;
    int result;
    double rate;
  };
  const Case cases[] = {
      {"01", "05", 0, 1.70},                           // exact
      {"01", "04", -2, 1.60},                          // an earlier period of the year
      {"01", "12", -2, 1.70}, {"01", "02", -2, 1.50},  // on through year 00 into year 99
      {"00", "06", -2, 1.50},                          // year 00 searches on in year 99
      {"99", "10", -1, 1},                             // nothing before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year) + "/" + c.period);
    // The result tells how the rate was found: 0 for the exact period, -2 for an earlier one, -1
    // for none. For 01/02 nothing in year 01 comes early enough and year 00 has no rates, so the
    // search ends at 99/11 with 1.50.
    EXPECT_EQ(cur_rate_lookup("GBP", c.year, "USD", "PE", c.period, "15/03/01", ""), c.result);
    const cur_rate_rec& r = *cur_rate_last();
    EXPECT_EQ(r.rate, c.rate);
    // The code, operator and basis are filled even for 99/10, where no rate was found.
    EXPECT_STREQ(r.code, "USD");
    EXPECT_STREQ(r.op, "/");
    EXPECT_STREQ(r.basis, "P");
  }
  // A blank type has its own result, -3, while an unknown currency gives the same -1 as a missing
  // rate.
  EXPECT_EQ(cur_rate_lookup("GBP", "01", "USD", "", "05", "15/03/01", ""), -3);
  EXPECT_EQ(cur_rate_lookup("GBP", "01", "CHF", "PE", "05", "15/03/01", ""), -1);
  // The same currency needs no rate.
  EXPECT_EQ(cur_rate_lookup("JPY", "01", "JPY", "PE", "05", "15/03/01", ""), 0);
  EXPECT_EQ(cur_rate_last()->rate, 1);
  EXPECT_EQ(cur_rate_last()->decimals, 0);
  // The number format and the picture follow the currency's decimals, here 0 for JPY.
  EXPECT_STREQ(cur_rate_last()->amount_fmt, "%20.0f");
  EXPECT_STREQ(cur_rate_last()->amount_pic, "N20.0");
}

TEST_P(CurrencyTest, YearFiftyDoesNotSearchOnInYearFortyNine) {
  // 49 is 2049, after 1950: no earlier rate.
  tables_.Pair("GBP", "USD", "/", {49, 50}, "PE");
  tables_.Rate("GBP", 49, "USD", "PE", "", "01", 1.50);
  // Simply stepping from 50 to 49 would find the 1.50 stored above. Two-digit years from 50 up
  // belong to the 1900s and the lower ones to the 2000s, so the step from 00 to 99 is a real step
  // back and this one is not.
  EXPECT_EQ(cur_rate_lookup("GBP", "50", "USD", "PE", "06", "15/03/50", ""), -1);
}

TEST_P(CurrencyTest, SpotYearComesFromTheCalendar) {
  ASSERT_EQ(fw::syskey_write("FINPERCAL", "MAIN"), 0);
  calendar_reset_caches();
  // Thirteen rows: the twelve months of 2024, then January 2025 for m = 13.
  for (int m = 1; m <= 13; ++m) {
    char row[kCalendarRowLength] = {};
    // The first 27 bytes are blank-padded text with the calendar name at 0 and the period, such as
    // 202403, at 10. The start date, such as 20240301, follows at 27.
    std::memset(row, ' ', 27);
    std::memcpy(row, "MAIN", 4);
    const int year = m == 13 ? 2025 : 2024;
    const int month = m == 13 ? 1 : m;
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d", year, month);
    std::memcpy(row + 10, text, 6);
    std::snprintf(text, sizeof text, "%04d%02d01", year, month);
    std::memcpy(row + 27, text, 8);
    ASSERT_EQ(file_write(kCalendarTable, 2, row, 0), 1);
  }
  // Pair and rate exist for year 24 alone, so a lookup that trusted the year text 23 would find
  // nothing.
  tables_.Pair("GBP", "USD", "/", {24}, "SP");
  tables_.Rate("GBP", 24, "USD", "SP", "01/03/24", "", 1.25);
  // The year text says 23, the calendar 24.
  EXPECT_EQ(cur_conv_get("GBP", "USD", "SP", "23", "03", "15/03/24", "", 0, 0), 0);
  EXPECT_EQ(cur_conv_last()->rate1, 1.25);
  EXPECT_EQ(cur_rate_lookup("GBP", "23", "USD", "SP", "03", "15/03/24", ""), 0);
  EXPECT_EQ(cur_rate_last()->rate, 1.25);
}

TEST_P(CurrencyTest, CrossCurrencyConvertsThroughBothLegs) {
  // GBP and USD convert through EUR from 01/01/24.
  tables_.Pair("GBP", "USD", "/", {24}, "SP", Settings{.cross = "EUR", .cross_from = "01/01/24"});
  // EUR = USD / 1.10, stored as (EUR, USD); GBP = EUR / 1.15, stored as (EUR, GBP)
  // with EUR = GBP * 1.15.
  tables_.Pair("EUR", "USD", "/", {24}, "SP",
               Settings{.digits = 4, .fixed = "Y", .fixed_from = "01/01/20", .flag = "A"});
  tables_.Pair("EUR", "GBP", "*", {24}, "SP", Settings{.digits = 3, .fixed = "N", .flag = "B"});
  tables_.Rate("EUR", 24, "USD", "SP", "01/03/24", "", 1.10);
  tables_.Rate("EUR", 24, "GBP", "SP", "01/03/24", "", 1.15);

  ASSERT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "15/03/24", "", 0, 0), 0);
  const cur_conv c = *cur_conv_last();
  EXPECT_STREQ(c.cross, "EUR");
  // Rate 1 is the leg from the source into EUR and rate 2 the leg from EUR into the target; each
  // brings the digits, fixed flag and other flag of its own pair.
  EXPECT_EQ(c.rate1, 1.10);
  EXPECT_STREQ(c.op1, "/");
  EXPECT_EQ(c.rate2, 1.15);
  EXPECT_STREQ(c.op2, "/");  // stored as (EUR, GBP): the leg into GBP inverts
  EXPECT_EQ(c.rate1_digits, 4);
  EXPECT_STREQ(c.rate1_fixed, "Y");
  EXPECT_STREQ(c.rate1_flag, "A");
  EXPECT_EQ(c.rate2_digits, 3);
  EXPECT_STREQ(c.rate2_fixed, "N");
  EXPECT_STREQ(c.rate2_flag, "B");
  cur_conv copy = c;
  // 253 / 1.10 = 230, then 230 / 1.15 = 200. Rounding between the legs would change other amounts,
  // so the tests below also run unrounded.
  EXPECT_DOUBLE_EQ(cur_convert(253, &copy, -1), 200);  // 253 / 1.10 / 1.15
  EXPECT_DOUBLE_EQ(cur_convert_back(200, &copy, -1), 253);
  EXPECT_EQ(std::memcmp(&copy, &c, sizeof c), 0) << "the record is not changed";
  EXPECT_NEAR(ThereAndBack(1234.56), 1234.56, 1e-9);

  // One rate for both legs: GBP = USD / (1.10 * 1.15).
  EXPECT_DOUBLE_EQ(cur_effective_rate(&c), fw::veskround(1.10 * 1.15, 9));
  EXPECT_STREQ(cur_effective_op(&c), "/");
  EXPECT_STREQ(cur_rate_fixed("GBP", "USD", "15/03/24"), "N");  // one leg is not fixed

  // Before the cross-from date the pair converts directly.
  EXPECT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "31/12/23", "", 0, 0), 4);
}

TEST_P(CurrencyTest, ThereAndBackGivesTheAmountUpToRounding) {
  tables_.Pair("JPY", "GBP", "*", {24}, "SP");
  tables_.Rate("JPY", 24, "GBP", "SP", "01/03/24", "", 187.123456);
  ASSERT_EQ(cur_conv_get("JPY", "GBP", "SP", "24", "03", "15/03/24", "", 0, 0), 0);
  cur_conv c = *cur_conv_last();
  for (double amount : {0.01, 1.0, 99.99, 12345.67, -250.5}) {
    SCOPED_TRACE(amount);
    // 0.01 GBP is 1.87 yen and becomes 2 yen, so small amounts cannot come back exactly.
    const double yen = cur_convert(amount, &c, -1);
    EXPECT_EQ(yen, std::round(yen)) << "JPY has no decimals";
    // Back into pounds at their own decimals: at most half a yen out.
    EXPECT_NEAR(cur_convert_back(yen, &c, -1), amount, 0.5 / 187.123456 + 0.005);
    EXPECT_NEAR(ThereAndBack(amount), amount, 1e-9);
  }
}

TEST_P(CurrencyTest, FailedFillLeavesAUsableRecordWithItsMessage) {
  struct Case {
    const char* target;
    const char* source;
    int older;
    int newer;
    const char* older_id;
    const char* newer_id;
  };
  tables_.Pair("GBP", "EUR", "/", {24}, "SP");  // a pair without rates
  // Each row breaks one step in the order of the checks: target, source, pair, rate. A missing
  // pair is the one failure whose code differs between the schemes, 3 in the older and 10 in the
  // newer.
  const Case cases[] = {
      {"CHF", "GBP", 1, 1, "no_curr_target", "no_curr_target"},
      {"GBP", "CHF", 2, 2, "no_curr_source", "no_curr_source"},
      {"GBP", "USD", 3, 10, "no_curr_source_targ", "no_pair_source_target"},
      {"GBP", "EUR", 4, 4, "no_rate_source_targ", "no_rate_source_targ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + "/" + c.source);
    const int expected = Newer() ? c.newer : c.older;
    // This test passes 1 as the last argument and then counts the lines in the run log.
    EXPECT_EQ(cur_conv_get(c.target, c.source, "SP", "24", "03", "15/03/24", "", 0, 1), expected);
    const cur_conv& r = *cur_conv_last();
    EXPECT_STREQ(r.target, c.target);
    EXPECT_STREQ(r.source, c.source);
    EXPECT_EQ(r.rate1, 1);
    EXPECT_STREQ(r.op1, "*");
    EXPECT_EQ(r.rate2, 0);
    // Both sides fall back to LOCALDEC even where a currency is known: GBP is stored with 2
    // decimals, yet a failed record holds 3.
    EXPECT_EQ(r.target_dec, 3);  // LOCALDEC
    EXPECT_EQ(r.source_dec, 3);
    EXPECT_STREQ(r.rate1_fixed, "N");
    EXPECT_STREQ(r.rate1_flag, "N");
    // The message names just what failed: the unknown currency for 1 or 2, otherwise source,
    // target, type and year in that order.
    std::vector<std::string> args;
    if (expected == 1) args = {c.target};
    if (expected == 2) args = {c.source};
    if (expected >= 3) args = {c.source, c.target, "SP", "24"};
    const std::string text = fw::message_text(Newer() ? c.newer_id : c.older_id, args);
    // The record's message buffer may cut the text short, while the log is searched for the full
    // text.
    EXPECT_STREQ(r.message, text.substr(0, kCurMessageSize - 1).c_str());
    EXPECT_EQ(RunLogLinesWith(text), 1) << text;
    // Still usable: it converts one to one at LOCALDEC decimals.
    cur_conv copy = r;
    // Rate 1 with "*" leaves the amount as it is, and three decimals turn 1.23456 into 1.235.
    EXPECT_DOUBLE_EQ(cur_convert(1.23456, &copy, -1), 1.235);
  }
  EXPECT_GE(RunLogLinesWith(fw::message_text("currency_conv_error", {})), 4);
}

TEST_P(CurrencyTest, NewerSchemeFailuresOfTypeAndOperator) {
  if (!Newer()) GTEST_SKIP() << "failures of the newer tables";
  // No pair is stored yet, which alone would give 10, so the result 9 shows that the type is
  // checked before the pair.
  EXPECT_EQ(cur_conv_get("GBP", "USD", "XX", "24", "03", "15/03/24", "", 0, 0), 9);
  EXPECT_STREQ(cur_conv_last()->message, fw::message_text("no_curr_type", {"XX"}).c_str());
  // Settings without an operator row in either order.
  // cecupai.m is a ROWKEY table: its record holds the two codes as texts.
  char pair[28] = {};
  // The seven bytes hold both codes, the first with its own terminator; the zeroed rest of the
  // array ends the second.
  std::memcpy(pair, "GBP\0USD", 7);
  ASSERT_EQ(file_write(kCecupaiTable, 2, pair, 0), 1);
  // The settings row is now found, so the fill gets past 10 and stops at the absent operator row
  // with 11.
  EXPECT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "15/03/24", "", 0, 0), 11);
}

TEST_P(CurrencyTest, GivenRatesTakeOnlyDigitsFixedFlagsAndCrossFromTheTables) {
  tables_.Pair("GBP", "USD", "/", {24}, "SP",
               Settings{.digits = 7, .fixed = "Y", .fixed_from = "01/04/24", .flag = "X"});
  // The caller supplies the rates, so no rate row is needed; the pair is read for its settings
  // alone.
  ASSERT_EQ(cur_conv_set("GBP", "USD", 1.2345, "/", 0, "", "15/03/24", "", 0, 0), 0);
  cur_conv c = *cur_conv_last();
  EXPECT_EQ(c.rate1, 1.2345);
  EXPECT_STREQ(c.op1, "/");
  EXPECT_EQ(c.rate1_digits, 7);
  // Fixed takes effect from its date: 15/03/24 lies before 01/04/24 and gives N, while 15/04/24
  // below gives Y.
  EXPECT_STREQ(c.rate1_fixed, "N") << "fixed only from 01/04/24";
  EXPECT_STREQ(c.rate1_flag, "X");
  ASSERT_EQ(cur_conv_set("USD", "GBP", 1.2345, "*", 0, "", "15/04/24", "", 0, 0), 0)
      << "settings are found in either order";
  EXPECT_STREQ(cur_conv_last()->rate1_fixed, "Y");

  // No settings: the given rates stay in the failed record; rate 1 of 0 is 1.
  EXPECT_EQ(cur_conv_set("GBP", "EUR", 0, "x", 2.5, "*", "15/03/24", "", 0, 0), Newer() ? 10 : 3);
  c = *cur_conv_last();
  EXPECT_EQ(c.rate1, 1);
  EXPECT_STREQ(c.op1, "*");
  EXPECT_EQ(c.rate2, 2.5);
  EXPECT_STREQ(c.op2, "*");
  EXPECT_STREQ(c.rate2_fixed, "N");
  EXPECT_STREQ(
      c.message,
      fw::message_text(Newer() ? "no_pair_source_target" : "no_curr_source_targ2", {"EUR", "GBP"})
          .c_str());
}

TEST_P(CurrencyTest, AnotherCompanysTablesAreReadForTheCallAndKeptApart) {
  // "OTHER" keeps pounds with 4 decimals and a rate of its own.
  const std::string main_dir = company().dir();
  tptest::TestCompany other(engine());
  ASSERT_TRUE(other.ok()) << other.error();
  // The current company's directory gets the file that maps the name OTHER to the second
  // directory; the calls below find the tables through that name.
  std::ofstream(main_dir + "/companies.conf")
      << "[MAIN]\ndirectory = " << main_dir << "\n[OTHER]\ndirectory = " << other.dir() << "\n";
  // The tables are closed before the directory changes, so the writes that follow open OTHER's
  // files and not ones still held for the main company.
  file_close_all();
  fw::set_company_dir(other.dir());
  {
    // A separate helper is used because it remembers the basis of the types it wrote; this one
    // knows OTHER's types only.
    CurrencyTables tables(scheme());
    tables.Currency("GBP", "Pound sterling", 4);
    tables.Currency("USD", "US dollar", 2);
    tables.Type("SP", "Spot rates", "S");
    tables.Pair("GBP", "USD", "/", {24}, "SP");
    tables.Rate("GBP", 24, "USD", "SP", "01/03/24", "", 1.5);
  }
  file_close_all();
  company().MakeCurrent();
  tables_.Pair("GBP", "USD", "/", {24}, "SP");
  tables_.Rate("GBP", 24, "USD", "SP", "01/03/24", "", 1.25);

  // The two companies differ in decimals (4 and 2) and in rate (1.5 and 1.25), so a value taken
  // from the wrong one is visible in either field.
  ASSERT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "15/03/24", "OTHER", 0, 0), 0);
  EXPECT_EQ(cur_conv_last()->target_dec, 4);
  EXPECT_EQ(cur_conv_last()->rate1, 1.5);
  // The current company's rows, though the caches were filled by OTHER's.
  ASSERT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "15/03/24", "", 0, 0), 0);
  EXPECT_EQ(cur_conv_last()->target_dec, 2);
  EXPECT_EQ(cur_conv_last()->rate1, 1.25);
  EXPECT_EQ(co_curr_decimals("OTHER", "GBP"), 4);
  EXPECT_EQ(co_curr_decimals("", "GBP"), 2);
  EXPECT_EQ(cur_rate_lookup("GBP", "24", "USD", "SP", "03", "15/03/24", "OTHER"), 0);
  EXPECT_EQ(cur_rate_last()->rate, 1.5);
  // The files are closed before the second company goes out of scope at the end of the test.
  file_close_all();
}

TEST_P(CurrencyTest, LookupsByCode) {
  tables_.Pair("GBP", "USD", "/", {24}, "SP",
               Settings{.digits = 6,
                        .fixed = "Y",
                        .fixed_from = "01/01/24",
                        .cross = "EUR",
                        .cross_from = "01/02/24",
                        .flag = "Z"});
  EXPECT_EQ(curr_decimals("JPY"), 0);
  EXPECT_EQ(curr_decimals("CHF"), 3);  // LOCALDEC
  EXPECT_STREQ(curr_description("USD"), "US dollar");
  EXPECT_STREQ(curr_language("USD"), "ENG");
  EXPECT_STREQ(curr_description("CHF"), "");
  EXPECT_STREQ(curr_type_description("PE"), "Period rates");
  EXPECT_STREQ(curr_type_rate_basis("SP"), "S");
  EXPECT_STREQ(curr_type_rate_basis("XX"), "");
  // Pair settings do not depend on the order of the codes: this call asks for USD, GBP while the
  // row is stored as GBP, USD.
  EXPECT_EQ(cur_pair_digits("USD", "GBP"), 6);
  EXPECT_STREQ(cur_pair_fixed("GBP", "USD"), "Y");
  EXPECT_EQ(cur_pair_fixed_from("GBP", "USD"), Day("01/01/24"));
  EXPECT_STREQ(cur_pair_cross("GBP", "USD"), "EUR");
  EXPECT_EQ(cur_pair_cross_from("GBP", "USD"), Day("01/02/24"));
  EXPECT_STREQ(cur_pair_flag("GBP", "USD"), "Z");
  // A pair without settings gives an empty text, which is different from a stored "N".
  EXPECT_STREQ(cur_pair_fixed("GBP", "JPY"), "");
  EXPECT_EQ(cur_curr_row("usd", nullptr), 0) << "codes are not case-folded";
  cencur_row row{};
  // The caller's row comes in the older layout under both schemes, with the code behind five
  // blanks.
  ASSERT_EQ(cur_curr_row("GBP", &row), 1);
  EXPECT_EQ(std::string(row.key, 10), "     GBP  ");
  EXPECT_EQ(std::int32_t{row.decimals}, 2);  // a copy: the packed field may be misaligned
  EXPECT_STREQ(curr_amount_fmt("JPY", -1), "%20.0f");
  EXPECT_STREQ(curr_amount_fmt("JPY", -5), "%20.9f") << "no rounding: 9 places";
  EXPECT_STREQ(curr_amount_picture("USD", -1), "N20.2");
  EXPECT_STREQ(curr_amount_picture("USD", -5), "N20.");
  EXPECT_EQ(curr_dec_places("CHF", -1), 3);
  // Modes -3 and -4 each depend on a system key of their own. With OPCURECDEC set to YES, -3 uses
  // the yen's 0 decimals, while -4 still falls back to STVALDEC, here 4.
  ASSERT_EQ(fw::syskey_write("OPCURECDEC", "YES"), 0);
  EXPECT_EQ(curr_dec_places("JPY", -3), 0) << "the currency's own";
  EXPECT_EQ(curr_dec_places("JPY", -4), 4) << "POCURECDEC is not YES: STVALDEC";
}

TEST_P(CurrencyTest, CachesAnswerWithoutReadingAgain) {
  EXPECT_STREQ(curr_description("USD"), "US dollar");
  // A change of the table during the run is not seen through the cache ...
  if (Newer()) {
    char key[8] = "USD";
    cecucod_row row{};
    // The delete names no key and removes the row this read made current.
    ASSERT_EQ(file_read(kCecucodTable, 2, 'D', 1, key, 1, &row, 0), 1);
    ASSERT_EQ(file_delete(kCecucodTable, 2), 1);
  } else {
    char key[16] = "     USD  ";
    cencur_row row{};
    ASSERT_EQ(file_read(kCencurTable, 2, 'D', 1, key, 1, &row, 0), 1);
    ASSERT_EQ(file_delete(kCencurTable, 2), 1);
  }
  EXPECT_STREQ(curr_description("USD"), "US dollar");
  // ... until another code was asked for.
  EXPECT_STREQ(curr_description("GBP"), "Pound sterling");
  EXPECT_STREQ(curr_description("USD"), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, CurrencyTest, tptest::EnginesAndSchemes(),
                         tptest::EngineCaseName<tptest::SchemeCase>);

// ---------------------------------------------------------------------------
// Records and texts without tables

cur_conv Record(const char* target, int target_dec, const char* source, int source_dec,
                double rate1, const char* op1, double rate2 = 0, const char* op2 = "") {
  // Starting from zero leaves the digits at 0 and the flags and cross currency empty. With the
  // default second rate of 0 the record has a single leg.
  cur_conv c{};
  Copy(c.target, sizeof c.target, target);
  c.target_dec = target_dec;
  Copy(c.source, sizeof c.source, source);
  c.source_dec = source_dec;
  c.rate1 = rate1;
  Copy(c.op1, sizeof c.op1, op1);
  c.rate2 = rate2;
  Copy(c.op2, sizeof c.op2, op2);
  return c;
}

TEST(CurrencyRecordTest, InvalidRecordsConvertToZero) {
  struct Case {
    const char* name;
    cur_conv record;
  };
  const Case cases[] = {
      {"empty target", Record("", 2, "USD", 2, 1.5, "*")},
      {"negative target decimals", Record("GBP", -1, "USD", 2, 1.5, "*")},
      {"empty source", Record("GBP", 2, "   ", 2, 1.5, "*")},
      {"negative source decimals", Record("GBP", 2, "USD", -2, 1.5, "*")},
      {"negative rate 1", Record("GBP", 2, "USD", 2, -1.5, "*")},
      {"unknown operator 1", Record("GBP", 2, "USD", 2, 1.5, "x")},
      {"negative cross rate", Record("GBP", 2, "USD", 2, 1.5, "*", -2, "*")},
      {"cross rate without its operator", Record("GBP", 2, "USD", 2, 1.5, "*", 2, "")},
  };
  for (const Case& c : cases) {
    // The table of cases is constant and the converting function wants a record it may change.
    cur_conv record = c.record;
    EXPECT_EQ(cur_convert(10, &record, -1), 0) << c.name;
  }
  // Rate 1 of 0 converts as 1 and is set to 1 in the record.
  cur_conv zero = Record("GBP", 2, "USD", 2, 0, "/");
  // Zero is treated differently from a negative rate: it stands for a rate not given, so 10.555 is
  // only rounded to 10.56.
  EXPECT_EQ(cur_convert(10.555, &zero, -1), 10.56);
  EXPECT_EQ(zero.rate1, 1);
}

TEST(CurrencyRecordTest, ConvertingBackLeavesTheRecordAlone) {
  const cur_conv record = Record("GBP", 2, "USD", 4, 1.6, "/", 2, "*");
  // 100 USD / 1.6 * 2 = 125 GBP; back: 125 * 1.6 / 2 = 100 at 4 decimals.
  cur_conv copy = record;
  EXPECT_DOUBLE_EQ(cur_convert(100, &copy, -1), 125);
  EXPECT_DOUBLE_EQ(cur_convert_back(125, &record, -1), 100);
  // 1 * 1.6 / 2 = 0.8: going back reverses both operators. The result has the source's 4 decimals,
  // not the target's 2.
  EXPECT_DOUBLE_EQ(cur_convert_back(1, &record, -1), 0.8);
  EXPECT_STREQ(record.op1, "/");
  EXPECT_STREQ(record.target, "GBP");
}

TEST(CurrencyRecordTest, EffectiveRateCombinesTheLegsForThePairOperator) {
  // Without a cross rate the effective rate is rate 1 and its operator.
  const cur_conv direct = Record("GBP", 2, "USD", 2, 1.25, "/");
  EXPECT_EQ(cur_effective_rate(&direct), 1.25);
  EXPECT_STREQ(cur_effective_op(&direct), "/");
}

TEST(CurrencyTextTest, RateFormatCutsAfterTheSignificantDigits) {
  struct Case {
    double rate;
    int digits;
    const char* text;
  };
  // Leading zeros do not count as significant digits, so 0.0123456789 at 3 gives 0.0123. The text
  // is cut and not rounded: 123.456 at 4 gives 123.4, where rounding would give 123.5. With 0
  // digits, or more than the text has, the full blank-padded field stays.
  const Case cases[] = {
      {1.2, 0, "1.200000000         "},
      {1.2, 5, "1.2000"},
      {0.0123456789, 3, "0.0123"},
      {123.456, 4, "123.4"},
      {0, 3, "0.00"},
      {1.5, 15, "1.500000000         "},
  };
  for (const Case& c : cases) {
    char buffer[kCurRateTextSize];
    EXPECT_STREQ(cur_rate_format(buffer, c.rate, c.digits), c.text) << c.rate << " " << c.digits;
  }
}

TEST(CurrencyTextTest, RateTextCheck) {
  struct Case {
    const char* text;
    int digits;
    int zero_allowed;
    int result;
    double value;
  };
  // Result 1 means no valid number or more than 9 decimals, 2 a zero that is not allowed, 3 the
  // wrong number of significant digits. Trailing zeros count and leading ones do not: "0.012340"
  // has five, "1.2" just two. A digits value of 0 turns that check off.
  const Case cases[] = {
      {"1.2000", 5, 0, 0, 1.2},
      {"1.2", 5, 0, 3, -1},
      {"0.012340", 5, 0, 0, 0.01234},
      {"abc", 0, 0, 1, -1},
      {"1.1234567891", 0, 0, 1, -1},  // 10 decimals
      {"0", 0, 0, 2, -1},
      {"0", 0, 1, 0, 0},
      {"  2.5 ", 0, 0, 0, 2.5},
  };
  for (const Case& c : cases) {
    double value = -1;
    *fw::Geterrcode() = -7;
    EXPECT_EQ(cur_rate_text_check(c.text, &value, c.digits, 0, c.zero_allowed), c.result) << c.text;
    // On failure the caller's value stays at the -1 set before the call, and the framework's error
    // code is left alone in either outcome.
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(*fw::Geterrcode(), -7);
  }
}

TEST(CurrencyTextTest, ShownRateOfAConversion) {
  cur_conv c = Record("GBP", 2, "USD", 2, 1.25, "/", 2, "*");
  c.rate1_digits = 3;
  c.rate2_digits = 4;
  Copy(c.cross, sizeof c.cross, "EUR");
  Copy(c.rate1_fixed, 2, "Y");
  Copy(c.rate2_fixed, 2, "N");
  char text[kCurRateTextSize];
  // Rate 1 is fixed, so the second leg is shown: 2 at four significant digits is "2.000".
  EXPECT_STREQ(cur_conv_rate_text(&c, text), "2.000") << "the leg that is not fixed";
  EXPECT_STREQ(cur_conv_fixed(&c), "N");
  Copy(c.rate1_fixed, 2, "N");
  Copy(c.rate2_fixed, 2, "Y");
  // With the flags swapped the first leg is shown, at its own three digits.
  EXPECT_STREQ(cur_conv_rate_text(&c, text), "1.25");
  Copy(c.rate1_fixed, 2, "Y");
  // A cross conversion counts as fixed only when both legs are; one leg with N made it N above.
  EXPECT_STREQ(cur_conv_fixed(&c), "Y");
  Copy(c.cross, sizeof c.cross, "");
  Copy(c.rate1_fixed, 2, "N");
  // Rate 2 is still marked Y here, but without a cross currency its flag plays no part.
  EXPECT_STREQ(cur_conv_fixed(&c), "N") << "rate 1's flag without a cross currency";
}

// ---------------------------------------------------------------------------
// The exchange-rates screen

class ExchangeRatesTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    setenv("TALLYPORT_FEATURES", "DA0659", 1);
    features_reset_caches();
    cur_cache_clear();
    CurrencyTables tables(Scheme::kOlder);
    tables.Currency("GBP", "Pound sterling", 2);
    tables.Currency("USD", "US dollar", 2);
    // A known application is set before the screen runs, so the test can tell whether the screen
    // puts it back.
    fw::setapp("pl", "payments");
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    cur_cache_clear();
    TableEnvTest::TearDown();
  }

  static cur_conv Conversion(const char* fixed) {
    // The rate is 1.25 with five significant digits, so the screen shows 1.2500 and expects
    // entries such as 1.2000. The fixed flag is the one thing that varies.
    cur_conv c = Record("GBP", 2, "USD", 2, 1.25, "/");
    c.rate1_digits = 5;
    Copy(c.rate1_fixed, sizeof c.rate1_fixed, fixed);
    return c;
  }
};

TEST_F(ExchangeRatesTest, EditedRateIsCheckedAndStored) {
  cur_conv c = Conversion("N");
  {
    // "1.2" has 3 significant digits where 5 are wanted: refused, asked again.
    tptest::ScriptedKeys keys({"1.2", "<F9>", "<ENTER>", "1.2000", "<F9>"});
    // -1 means the user went on, 0 that the screen was abandoned.
    EXPECT_EQ(exchange_rates(&c, 1), -1);
    EXPECT_EQ(c.rate1, 1.2);
    EXPECT_TRUE(keys.Shows(fw::fmsg("wrong_rate_digits", "5", nullptr))) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("Pound sterling")) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("1.2500")) << "rate 1 shown to its digits";
  }
  {
    // A valid new rate is typed before F1, so an unchanged record shows that edits reach it only
    // on acceptance.
    tptest::ScriptedKeys keys({"1.3000", "<F1>"});
    EXPECT_EQ(exchange_rates(&c, 1), 0);
    EXPECT_EQ(c.rate1, 1.2) << "abandoned: the rate stays";
  }
  EXPECT_STREQ(fw::Get_module(), "pl") << "the caller's application is restored";
  EXPECT_STREQ(fw::Get_application(), "payments");
}

TEST_F(ExchangeRatesTest, FixedOrReadOnlyRatesOnlyContinue) {
  for (int editable : {0, 1}) {
    // Each round blocks editing for one reason alone: first a rate that is not fixed in read-only
    // mode, then a fixed rate with editing allowed.
    cur_conv c = Conversion(editable ? "Y" : "N");
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(exchange_rates(&c, editable), -1);
    EXPECT_EQ(c.rate1, 1.25);
    EXPECT_TRUE(keys.Shows(fw::fmsg("f9_continue", nullptr))) << keys.Transcript();
  }
}

// ---------------------------------------------------------------------------
// Operator and pair tables read through ROWKEY extension definitions

// The keys function of "cecuop.m" and "cecupai.m": the two codes as the key
// text "%-3.3s%-3.3s" at the start of the row, as texts at the start of the
// record.
char* PairKeys(char* row, void* x, char direction, int /*key_index*/) {
  char* record = static_cast<char*>(x);
  // Direction 'I' unpacks the row's six key characters into two terminated texts; otherwise the
  // key is built from the record. The second terminator shifts the columns that follow, so row
  // offset 7 becomes record offset 8.
  if (direction == 'I') {
    std::snprintf(record, 4, "%.3s", row);
    std::snprintf(record + 4, 4, "%.3s", row + 3);
    return nullptr;
  }
  char key[8];
  // Padding to three characters keeps the second code at offset 3 even when the first is shorter.
  std::snprintf(key, sizeof key, "%-3.3s%-3.3s", record, record + 4);
  std::memcpy(row, key, 7);
  return row;
}

// Fixture for the newer tables read through definitions that a test registers itself. TearDown
// removes those definitions first, since they would otherwise stay in force for later tests in the
// same process.
class RowkeyCurrencyTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    setenv("TALLYPORT_FEATURES", "DA0848 DA0659", 1);
    features_reset_caches();
    cur_cache_clear();
  }
  void TearDown() override {
    tptest::UnregisterTestDefinitions();
    unsetenv("TALLYPORT_FEATURES");
    cur_cache_clear();
    TableEnvTest::TearDown();
  }
  // Writes a disk row past the table layer.
  static void WriteRaw(const char* path, const void* row, int length) {
    // The row goes to disk exactly as given, with no key function applied, so the test can check
    // how the table layer turns it into a record.
    const int handle = fw::dbi_open(path, fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(fw::dbi_write(handle, row, length), 1);
    fw::dbi_close(handle);
  }
};

TEST_F(RowkeyCurrencyTest, OperatorsAndPairSettingsComeFromTheRecords) {
  CurrencyTables tables(Scheme::kNewer);
  tables.Currency("GBP", "Pound sterling", 2);
  tables.Currency("USD", "US dollar", 2);
  tables.Type("SP", "Spot rates", "S");
  tables.Rate("GBP", 24, "USD", "SP", "01/03/24", "", 1.25);
  // The array is zero-filled after the six letters, so byte 6 ends the key and the operator starts
  // at 7.
  char op_row[9] = "GBPUSD";
  std::memcpy(op_row + 7, "/", 2);
  WriteRaw("cefiles/cecuop.m", op_row, sizeof op_row);
  char pair_row[27] = "GBPUSD";
  const int digits = 6;
  const int fixed_from = Day("01/01/24");
  // The row holds digits at 7, cross currency at 11, cross date at 15, fixed flag at 19, fixed
  // date at 21 and the last flag at 25. The cross fields stay zero, so the pair converts directly.
  std::memcpy(pair_row + 7, &digits, 4);
  std::memcpy(pair_row + 19, "Y", 2);
  std::memcpy(pair_row + 21, &fixed_from, 4);
  std::memcpy(pair_row + 25, "Q", 2);
  WriteRaw("cefiles/cecupai.m", pair_row, sizeof pair_row);

  tptest::TestDefinition op;
  op.x_size = 10;
  op.main_length = 9;
  op.rowkey = true;
  op.keys = PairKeys;
  // Each column gives its name, its offset in the record, its offset in the row and its length.
  // The record is one byte longer than the row because of the second code's terminator: 10 against
  // 9 here, 28 against 27 below.
  op.entries = {{kCecuopTable, -1, {{"currconv", 8, 7, 2}}}};
  tptest::RegisterTestDefinition<kCecuopTable>(op);
  tptest::TestDefinition pair;
  pair.x_size = 28;
  pair.main_length = 27;
  pair.rowkey = true;
  pair.keys = PairKeys;
  pair.entries = {{kCecupaiTable,
                   -1,
                   {{"significant_digits", 8, 7, 4},
                    {"cross_currency", 12, 11, 4},
                    {"cross_date", 16, 15, 4},
                    {"fixed_indicator", 20, 19, 2},
                    {"fixed_date", 22, 21, 4},
                    {"sub_denomination", 26, 25, 2}}}};
  tptest::RegisterTestDefinition<kCecupaiTable>(pair);

  ASSERT_EQ(cur_conv_get("GBP", "USD", "SP", "24", "03", "15/03/24", "", 0, 0), 0)
      << cur_conv_last()->message;
  const cur_conv& c = *cur_conv_last();
  EXPECT_EQ(c.rate1, 1.25);
  EXPECT_STREQ(c.op1, "/");
  EXPECT_EQ(c.rate1_digits, 6);
  // The fixed date 01/01/24 lies before the conversion date; a date read from the wrong offset
  // would be likely to change this flag.
  EXPECT_STREQ(c.rate1_fixed, "Y");
  EXPECT_STREQ(c.rate1_flag, "Q");
  EXPECT_STREQ(cur_op_text("USD", "GBP"), "*");
  // The search matches the second code of the pair, which is USD in GBPUSD. GBP stands second in
  // no row, so it gives an empty text and no default operator.
  EXPECT_STREQ(cur_first_op_into("USD"), "/");
  EXPECT_STREQ(cur_first_op_into("GBP"), "");
}

}  // namespace
}  // namespace tp
