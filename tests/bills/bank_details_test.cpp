// Bank details: the rule of a bank country, the checks of the four fields
// under the two schemes (modulus-11 digits and the modulus-97 key), the
// padded fields written back, and the pop-ups of failed checks.
#include "bills/bank_details.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills_test_env.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/systemkeys.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

// The four fields as the supplier screen holds them.
struct BankFields {
  char bank[11] = {};
  char branch[9] = {};
  char account[21] = {};
  char control[3] = {};
  BankFields(const char* b, const char* br, const char* acc, const char* ctl) {
    std::snprintf(bank, sizeof bank, "%s", b);
    std::snprintf(branch, sizeof branch, "%s", br);
    std::snprintf(account, sizeof account, "%s", acc);
    std::snprintf(control, sizeof control, "%.2s", ctl);
  }
  int Check(int rule) { return cm_bank_check(bank, branch, account, control, rule); }
};

// The published key of the five-field scheme, computed apart from the
// checker: 97 - ((89 bank + 15 branch + 3 account) mod 97).
std::string PublishedKey(long long bank, long long branch, long long account) {
  const long long key = 97 - ((89 * bank + 15 * branch + 3 * account) % 97);
  char text[8];
  std::snprintf(text, sizeof text, "%02lld", key);
  return text;
}

class BankDetailsTest : public BillsEngineTest {};

TEST_P(BankDetailsTest, ModulusElevenRule) {
  struct Case {
    const char* name;
    const char *bank, *branch, *account, *control;
    int result;
  };
  const std::vector<Case> cases = {
      {"the right control digits", "2100", "0418", "0200051332", "45", 0},
      {"the digits swapped", "2100", "0418", "0200051332", "54", 5},
      {"another pair", "2100", "0418", "0200051332", "46", 5},
      {"an account of eleven characters with a bad bank", "21x0", "", "02000513321", "45", 3},
      {"no account", "2100", "0418", "", "45", 3},
      {"a bank code with a letter", "21A0", "0418", "0200051332", "45", 1},
      {"a bank code too long", "21000", "0418", "0200051332", "45", 1},
      {"no branch", "2100", "", "0200051332", "45", 2},
      {"control digits with a letter", "2100", "0418", "0200051332", "4a", 4},
      {"no control digits", "2100", "0418", "0200051332", "", 4},
      {"one control digit", "2100", "0418", "0200051332", "4", 4},
  };
  for (bool module : {true, false}) {
    Module(module);
    for (const Case& c : cases) {
      BankFields f(c.bank, c.branch, c.account, c.control);
      EXPECT_EQ(f.Check(1), c.result) << c.name << (module ? " (module)" : "");
    }
  }
}

TEST_P(BankDetailsTest, ShortCodesArePaddedAndWrittenBack) {
  // Bank 21 and branch 4 count as 0021 and 0004: the first digit comes
  // from "00210004" (sum 44, digit 0), the second from the account (5).
  BankFields f("21", "4", "200051332", "05");
  EXPECT_EQ(f.Check(1), 0);
  EXPECT_STREQ(f.bank, "0021      ");
  EXPECT_STREQ(f.branch, "0004    ");
  // With the bills module the account of this rule is left as entered.
  EXPECT_STREQ(f.account, "200051332");
  Module(false);
  BankFields g("21", "4", "200051332", "05");
  EXPECT_EQ(g.Check(1), 0);
  EXPECT_STREQ(g.bank, "0021    ");
  EXPECT_STREQ(g.account, "0200051332          ");
}

TEST_P(BankDetailsTest, ControlDigitsOfZeroAndOne) {
  // A bank, branch and account whose digits come out as 0 and 1.
  for (int account = 0; account < 100000; ++account) {
    char text[16];
    std::snprintf(text, sizeof text, "%010d", account);
    if (cm_ccc_digit(text) == 1 && cm_ccc_digit("00210004") == 0) {
      BankFields good("0021", "0004", text, "01");
      EXPECT_EQ(good.Check(1), 0) << text;
      BankFields bad("0021", "0004", text, "10");
      EXPECT_EQ(bad.Check(1), 5) << text;
      return;
    }
  }
  FAIL() << "no account with control digit 1";
}

TEST_P(BankDetailsTest, ModulusNinetySevenRule) {
  // Numbers built with the published key pass, any other key fails.
  struct Triple {
    long long bank, branch, account;
  };
  const std::vector<Triple> triples = {
      {20041, 1005, 500013426}, {30002, 89, 12345678901}, {10278, 6020, 1}, {99999, 99999, 99999999999}};
  for (bool module : {true, false}) {
    Module(module);
    for (const Triple& t : triples) {
      char b[8], br[8], acc[16];
      std::snprintf(b, sizeof b, "%05lld", t.bank);
      std::snprintf(br, sizeof br, "%05lld", t.branch);
      std::snprintf(acc, sizeof acc, "%011lld", t.account);
      const std::string key = PublishedKey(t.bank, t.branch, t.account);
      BankFields good(b, br, acc, key.c_str());
      EXPECT_EQ(good.Check(2), 0) << b << br << acc << key;
      char other[8];
      std::snprintf(other, sizeof other, "%02d", (std::stoi(key) + 1) % 100);
      BankFields bad(b, br, acc, other);
      EXPECT_EQ(bad.Check(2), 5) << b << br << acc << other;
    }
  }
}

TEST_P(BankDetailsTest, LettersInTheAccount) {
  // M counts as 4: the number checked is 20041 01005 05000134026.
  ASSERT_EQ(PublishedKey(20041, 1005, 5000134026LL), "06");
  BankFields f("20041", "01005", "0500013M026", "06");
  EXPECT_EQ(f.Check(2), 0);
  EXPECT_STREQ(f.account, "0500013M026         ");
  EXPECT_STREQ(f.bank, "20041     ");
  // A lower-case letter is refused as such.
  BankFields lower("20041", "01005", "0500013m026", "06");
  EXPECT_EQ(lower.Check(2), 6);
  // Without the bills module letters are not allowed at all.
  Module(false);
  BankFields plain("20041", "01005", "0500013M026", "06");
  EXPECT_EQ(plain.Check(2), 3);
  // A short account is padded with zeros and written back.
  BankFields shorter("20041", "1005", "500013426", PublishedKey(20041, 1005, 500013426).c_str());
  EXPECT_EQ(shorter.Check(2), 0);
  EXPECT_STREQ(shorter.account, "00500013426         ");
  EXPECT_STREQ(shorter.branch, "01005   ");
}

TEST_P(BankDetailsTest, LetterTable) {
  char text[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0189";
  EXPECT_EQ(cm_rib_letters(text), 1);
  EXPECT_STREQ(text, "12345678912345678923456789" "0189");
  char stop[] = "AB-C";
  EXPECT_EQ(cm_rib_letters(stop), 0);
  EXPECT_STREQ(stop, "12-C");
  char out[16];
  cm_zero_pad(5, "42", out);
  EXPECT_STREQ(out, "00042");
  cm_zero_pad(4, "", out);
  EXPECT_STREQ(out, "0000");
}

TEST_P(BankDetailsTest, RulesWithoutLengths) {
  // Rule 0 and rules that have no lengths fail on the account number.
  for (int rule : {3, 9, -1, 1000}) {
    BankFields f("2100", "0418", "0200051332", "45");
    EXPECT_EQ(f.Check(rule), 3) << rule;
    EXPECT_STREQ(f.bank, "2100") << "nothing written back for rule " << rule;
  }
  // Rule 0 takes the rule of CMVALBANK.
  ASSERT_EQ(fw::syskey_write("CMVALBANK", "1"), 0);
  BankFields home("2100", "0418", "0200051332", "45");
  EXPECT_EQ(home.Check(0), 0);
  ASSERT_EQ(fw::syskey_write("CMVALBANK", "7"), 0);
  BankFields seven("2100", "0418", "0200051332", "45");
  EXPECT_EQ(seven.Check(0), 3);
  int rule = -5;
  EXPECT_EQ(cm_bank_valid_mode("", &rule), 0) << "a rule without lengths is not validated";
}

TEST_P(BankDetailsTest, RuleOfTheCountry) {
  int rule = -5;
  EXPECT_EQ(cm_bank_valid_mode("FR", &rule), 0) << "no CMVALBANK: no validation";
  EXPECT_EQ(rule, 0);
  ASSERT_EQ(fw::syskey_write("CMVALBANK", "2"), 0);
  ASSERT_EQ(fw::syskey_write("CMVALBACO", "ES"), 0);
  ASSERT_EQ(fw::syskey_write("CMVALBACO1", "FR"), 0);
  ASSERT_EQ(fw::syskey_write("CMVALBANK1", "1"), 0);
  ASSERT_EQ(fw::syskey_write("CMVALBACO2", "PT"), 0);
  ASSERT_EQ(fw::syskey_write("CMVALBANK2", "NO"), 0);
  ASSERT_EQ(fw::syskey_write("CMVALBACO3", "IT"), 0);
  struct Case {
    const char* country;
    int answer;
    int rule;
  };
  const std::vector<Case> cases = {
      {"FR", -1, 1},  // a further country with its own rule
      {"DE", 0, -2},  // no key names it
      {"", -1, 2},    // blank: the home rule
      {"ES", -1, 2},  // the home country
      {"PT", 0, -2},  // its rule is "NO"
      {"IT", 0, -2},  // no CMVALBANK3: the home answer (0, IT is not ES)
  };
  for (const Case& c : cases) {
    rule = -5;
    EXPECT_EQ(cm_bank_valid_mode(c.country, &rule), c.answer) << c.country;
    if (c.rule != -2) {
      EXPECT_EQ(rule, c.rule) << c.country;
    }
  }
  // Without the bills module the country plays no part.
  Module(false);
  rule = -5;
  EXPECT_EQ(cm_bank_valid_mode("FR", &rule), -1);
  EXPECT_EQ(rule, 2);
  ASSERT_EQ(fw::syskey_write("CMVALBANK", "NO"), 0);
  EXPECT_EQ(cm_bank_valid_mode("FR", &rule), 0);
  EXPECT_EQ(rule, 0);
}

TEST_P(BankDetailsTest, ErrorMessages) {
  struct Case {
    int result;
    int rule;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1, 1, tptest::Msg("invalid_bank_code", "4")},      {2, 2, tptest::Msg("invalid_branch_code", "5")},
      {3, 2, tptest::Msg("invalid_account_number", "11")}, {4, 1, tptest::Msg("invalid_control_digit")},
      {5, 1, tptest::Msg("invalid_bank_details")},         {6, 2, tptest::Msg("alpha_numeric_acc", "11")},
      {3, 8, tptest::Msg("invalid_account_number", "0")},  {0, 1, ""},
      {7, 1, ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    cm_bank_error_msg(c.result, c.rule);
    const std::string out = testing::internal::GetCapturedStderr();
    if (c.text.empty()) {
      EXPECT_EQ(out, "") << c.result;
    } else {
      EXPECT_NE(out.find(c.text), std::string::npos) << c.result << ": " << out;
    }
  }
  Module(false);
  testing::internal::CaptureStderr();
  cm_bank_error_msg(6, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_P(BankDetailsTest, BlankCurrencyNeedsNoRate) {
  cur_rate_last()->rate = 3;
  EXPECT_EQ(cm_currency_check("   "), -1);
  EXPECT_EQ(cur_rate_last()->rate, 1);
  EXPECT_STREQ(cur_rate_last()->code, "");
}

TEST_P(BankDetailsTest, CurrencyWithARateOfTheSalesLedger) {
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"BASECURR", "GBP"}, {"SLYEAR", "26"}, {"SLCURRTYPE", "PE"}, {"SLPERIOD", "07"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  syskey_cache_clear();
  cur_cache_clear();
  tptest::CurrencyTables tables(tptest::Scheme::kOlder);
  tables.Currency("GBP", "Pounds", 2);
  tables.Currency("USD", "Dollars", 2);
  tables.Currency("CHF", "Francs", 2);
  tables.Type("PE", "Period", "P");
  tables.Pair("GBP", "USD", "/", {26}, "PE");
  tables.Rate("GBP", 26, "USD", "PE", "", "07", 1.5);
  EXPECT_EQ(cm_currency_check("USD"), -1);
  EXPECT_EQ(cur_rate_last()->rate, 1) << "the rate found is not handed on";
  EXPECT_EQ(cm_currency_check("CHF"), 0);
  EXPECT_EQ(cur_rate_last()->rate, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, BankDetailsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
