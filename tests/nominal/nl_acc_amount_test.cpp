/*
 * Checks the conversion of a posted amount into the currency of its nominal account, and the
 * lookup of that currency through a table handle the caller has opened. The setup stores two
 * currency pairs with the same rate of 1.25 but opposite operators, and three accounts, one of
 * them without a currency. A single table of cases then reaches the different outcomes purely
 * through its choice of account, transaction currency and period.
 */
#include "nominal/nl_acc_amount.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "nominal/nl_test_env.h"
#include "table/handles.h"

namespace tp {
namespace {

using tptest::NlKey;

class NlAccAmountTest : public tptest::CodesTest {
 protected:
  void SetUp() override {
    tptest::CodesTest::SetUp();
    tptest::Features("");
    cur_cache_clear();
    NlKey("NLBASECURR", "GBP");
    NlKey("LOCALDEC", "2");
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tables.Currency("USD", "Dollars", 2);
    tables.Type("PE", "Period", "P");
    tables.Currency("CHF", "Francs", 2);
    // The stored pairs convert dollars and francs into pounds.
    tables.Pair("GBP", "USD", "/", {1}, "PE");
    tables.Rate("GBP", 1, "USD", "PE", "", "05", 1.25);
    tables.Pair("GBP", "CHF", "*", {1}, "PE");
    tables.Rate("GBP", 1, "CHF", "PE", "", "05", 1.25);
    tptest::PutRow(kNlmastTable, tptest::MasterRow("USDACC", "USD"));
    tptest::PutRow(kNlmastTable, tptest::MasterRow("CHFACC", "CHF"));
    tptest::PutRow(kNlmastTable, tptest::MasterRow("PLAIN", ""));
  }
  void TearDown() override {
    tptest::CodesTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
};

TEST_F(NlAccAmountTest, ConversionCases) {
  struct Case {
    const char* code;
    const char* currency;
    const char* period;
    int result;
    double amount;
    const char* acc_currency;
  };
  const Case cases[] = {
      {"USDACC", "EUR", "05", 0, 125.00, "USD"},  // stored "/": base x rate
      {"CHFACC", "EUR", "05", 0, 80.00, "CHF"},   // stored "*": base / rate
      {"USDACC", "USD", "05", 0, 33.00, "USD"},   // own currency: the transaction amount
      {"PLAIN", "EUR", "05", 0, 100.00, ""},      // no currency: the base amount
      {"USDACC", "EUR", "", -2, -1, "USD"},       // a rate needed, no period
      {"NOSUCH", "EUR", "05", -1, -1, ""},        // no account
  };
  for (const Case& c : cases) {
    // The amount starts at -1, so the two failing cases expect to find it as it was before the
    // call.
    double amount = -1;
    char acc[4] = "xxx";
    EXPECT_EQ(nl_amount_to_acc(&amount, 33.0, 100.0, c.currency, c.code, "01", "PE", c.period,
                               "15/05/01", acc),
              c.result)
        << c.code;
    EXPECT_DOUBLE_EQ(amount, c.amount) << c.code;
    // With result -1 there is no account to take a currency from, so the buffer is not checked.
    // With -2 the account was found and only the rate is lacking, so its currency is still
    // expected.
    if (c.result != -1) {
      EXPECT_STREQ(acc, c.acc_currency) << c.code;
    }
  }
}

TEST_F(NlAccAmountTest, AccountCurrencyThroughAHandle) {
  int handle = AOpen("nlfiles/nlmast.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
  EXPECT_STREQ(nl_acc_currency("USDACC", handle), "USD");
  EXPECT_STREQ(nl_acc_currency("NOSUCH", handle), "");
  fw::dbi_close(handle);
}

}  // namespace
}  // namespace tp
