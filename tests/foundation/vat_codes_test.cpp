// VAT codes (checks, ledger letters, replacement codes, accounts, browse),
// rounding rules (reads and rounding by rule, checked against exact decimal
// arithmetic), the automatic creation of posting codes and segmented code
// lengths.
#include "foundation/vat_codes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "scripted_keys.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::Msg;

// Checks lookups and calculations against table rows that the tests write themselves. The
// fixture's Code and Rule store rows, Install sets the feature switches, and the functions under
// test then read both; a switch must be installed before the call it is to affect. Copy fills
// fixed-width fields, cutting long text so that a closing null remains. Expected rounding results
// come from whole-number arithmetic in Nano, ExactByRule and Decimal, which keeps binary fractions
// out of the expectation. AutoCreateTest builds on the same fixture and adds the nominal tables
// and access rules.
void Copy(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

// An empty list is stored as one blank, so the variable is set in either case. The caches are
// reset after the change because a switch that was already looked up could otherwise keep its
// earlier answer.
void Install(const char* features) {
  setenv("TALLYPORT_FEATURES", features[0] == '\0' ? " " : features, 1);
  features_reset_caches();
}

// Each test begins with no switches and with empty system key and currency caches, so values
// remembered from an earlier test in the same process do not reach it.
class VatTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    Install("");
    syskey_cache_clear();
    cur_cache_clear();
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    cur_cache_clear();
    TableEnvTest::TearDown();
  }

  // A VAT code with its "cevatg.m" and "cevatrx.m" rows.
  static void Code(const char* code, double rate, char indicator, const char* account,
                   const char* replaced_by, char ledger, const char* rule,
                   const char* pending = "") {
    cevat_row row{};
    Copy(row.code, sizeof row.code, code);
    Copy(row.desc, sizeof row.desc, std::string("VAT ") + code);
    row.rate = rate;
    // Two different letters are involved: `indicator` goes into the main row, where the browse
    // filters on it, while `ledger` goes into the "cevatg.m" row below and is the one compared
    // with the ledger letters under DA0370.
    row.ledger = indicator;
    Copy(row.account, sizeof row.account, account);
    Copy(row.replaced_by, sizeof row.replaced_by, replaced_by);
    ASSERT_EQ(file_write(kCevatTable, 2, &row, 0), 1);
    // This row is laid out by offset: code at 0, rounding rule at 4, ledger letter at 12, pending
    // account at 13 and the non-recoverable rate in the last 8 of the 55 bytes. The rate is copied
    // bytewise because offset 47 is not aligned for a double.
    char g[55] = {};
    Copy(g, 4, code);
    Copy(g + 4, 4, rule);
    g[12] = ledger;
    Copy(g + 13, 17, pending);
    const double non_recov = 40;
    std::memcpy(g + 47, &non_recov, sizeof non_recov);
    ASSERT_EQ(file_write(kCevatgTable, 2, g, 0), 1);
    char rx[38] = {};
    Copy(rx, 4, code);
    Copy(rx + 4, 17, "PODR");
    ASSERT_EQ(file_write(kCevatrxTable, 2, rx, 0), 1);
  }

  static void Rule(const char* rule, char method, const char* source, double unit) {
    cerrule_row row{};
    Copy(row.rule, sizeof row.rule, rule);
    Copy(row.desc, sizeof row.desc, std::string("Rule ") + rule);
    row.method[0] = method;
    // A source of "T" makes the unit follow the decimals of the transaction, and `unit` is then
    // not the one applied; a blank source uses `unit`.
    Copy(row.unit_source, sizeof row.unit_source, source);
    row.smallest_unit = unit;
    ASSERT_EQ(file_write(kCerruleTable, 2, &row, 0), 1);
  }

  // The three codes cover different paths: A1 is complete, B2 has A1 as its replacement but no
  // ledger letter or rule, and C3 has no pending account and names rule RXX, which is not stored.
  // Tests rely on these gaps, so filling one in changes their results.
  void StandardCodes() {
    Code("A1", 17.5, 'I', "4000-100", "", 'P', "R25", "2200");
    Code("B2", 0, 'O', "4000-200", "A1", '\0', "");
    Code("C3", 5, 'I', "4000-300", "", 'S', "RXX");
    Rule("R25", '0', "", 0.25);
  }
};

// ---------------------------------------------------------------------------
// VAT codes

TEST_F(VatTest, CheckingACodeSilently) {
  StandardCodes();
  struct Case {
    const char* code;
    int blank_ok;
    int result;
  };
  // Accepted is -1 and refused is 0. Permission for a blank does not help a code that is filled
  // but unknown, as XX shows. "A1 x" passes because its first three characters are A1 and a blank.
  const Case cases[] = {
      {"", 1, -1},  {"   ", 0, 0}, {"A1", 0, -1}, {"A1 x", 0, -1},  // three characters count
      {"XX", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vat_code_read(c.code, nullptr, 0, c.blank_ok, "", nullptr), c.result)
        << "'" << c.code << "'";
  }
}

TEST_F(VatTest, ReportModesOfARefusedCode) {
  StandardCodes();
  struct Case {
    const char* code;
    int mode;
    std::string message;
  };
  const Case cases[] = {
      {"", 1, Msg("vat_code_blank")},
      {"", 2, Msg("vat_code_def_blank")},
      {"XX", 1, Msg("vat_code_missing", "XX")},
      {"XX", 2, Msg("vat_code_def_missing", "XX")},
  };
  // Modes 1 and 2 both abort on a refused code but with different texts, so the mode chosen
  // decides which message the user gets.
  for (const Case& c : cases) {
    EXPECT_EQ(AbortText([&] { vat_code_read(c.code, nullptr, c.mode, 0, "", nullptr); }),
              c.message);
  }
  EXPECT_EQ(AbortText([] { vat_code_read("A1", nullptr, 1, 0, "", nullptr); }), "<no abort>");
}

TEST_F(VatTest, RowAndExtensionColumnsOfTheActiveTables) {
  StandardCodes();
  cevat_row row{};
  vat_code_x x;
  // The 'x' filling marks what the read leaves alone: a column that still holds 'x' was not
  // written, whereas zeros could also have come from a row.
  std::memset(&x, 'x', sizeof x);
  ASSERT_EQ(vat_code_read("A1", &row, 0, 0, "", &x), -1);
  // The unary plus passes a copy of the number, so the macro does not bind a reference to the
  // member inside the row.
  EXPECT_EQ(+row.rate, 17.5);
  EXPECT_STREQ(row.account, "4000-100");
  EXPECT_EQ(x.round_rule[0], 'x') << "cevatg.m is not active without DA0370";

  Install("DA0370");
  std::memset(&x, 'x', sizeof x);
  ASSERT_EQ(vat_code_read("A1", &row, 0, 0, "", &x), -1);
  EXPECT_STREQ(x.round_rule, "R25");
  EXPECT_EQ(x.ledger, 'P');
  EXPECT_STREQ(x.pending_account, "2200");
  EXPECT_EQ(+x.non_recov_rate, 40);
  EXPECT_EQ(x.podebit[0], 'x') << "cevatrx.m needs DA0361 as well";

  // The structure is not refilled here, so the 'x' found in vat_type has survived both this read
  // and the one before.
  Install("DA0370 DA0361");
  ASSERT_EQ(vat_code_read("A1", &row, 0, 0, "", &x), -1);
  EXPECT_STREQ(x.podebit, "PODR");
  EXPECT_EQ(x.vat_type, 'x') << "not asked for";
}

TEST_F(VatTest, LedgerLettersUnderDa0370) {
  StandardCodes();
  Install("DA0370");
  struct Case {
    const char* code;
    const char* letters;
    int ok;
  };
  const Case cases[] = {
      {"A1", "", 1},   {"A1", "  ", 1},  // blank letters pass
      {"A1", "PS", 1}, {"A1", "S", 0},
      {"B2", "P ", 1},  // a blank ledger character passes a blank only
      {"B2", "PS", 0}, {"XX", "PS", 0},
  };
  const int handle = fw::dbi_open("cefiles/cevat.m", fw::kOpenRead);
  ASSERT_GE(handle, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " '" + c.letters + "'");
    // Each case is asked with -1 and with an open handle, and the answers must agree. This
    // function says yes with 1, while vat_code_read says yes with -1, hence the conversion in the
    // third check.
    EXPECT_EQ(vat_code_ledger_ok(c.code, c.letters, -1), c.ok);
    EXPECT_EQ(vat_code_ledger_ok(c.code, c.letters, handle), c.ok);
    EXPECT_EQ(vat_code_read(c.code, nullptr, 0, 0, c.letters, nullptr), c.ok ? -1 : 0);
  }
  fw::dbi_close(handle);
  EXPECT_EQ(AbortText([] { vat_code_read("C3", nullptr, 1, 0, "P", nullptr); }),
            Msg("invalid_vat_ledger", "C3"));
  // Without the switch the letters are not asked.
  Install("");
  EXPECT_EQ(vat_code_read("C3", nullptr, 0, 0, "P", nullptr), -1);
}

TEST_F(VatTest, ReplacementCodes) {
  StandardCodes();
  char code[kVatCodeSize] = "B2";
  char previous[kVatCodeSize] = "zz";
  // The code is replaced in its own buffer and the old one is handed back in `previous`. When
  // nothing is replaced, `previous` is emptied instead of kept, which is why it is set to "zz"
  // before the calls that follow.
  EXPECT_EQ(vat_code_resolve(code, previous, ""), 1);
  EXPECT_STREQ(code, "A1");
  EXPECT_STREQ(previous, "B2");
  std::strcpy(previous, "zz");
  EXPECT_EQ(vat_code_resolve(code, previous, ""), 0) << "A1 has no replacement";
  EXPECT_STREQ(code, "A1");
  EXPECT_STREQ(previous, "");
  char blank[kVatCodeSize] = "";
  std::strcpy(previous, "zz");
  EXPECT_EQ(vat_code_resolve(blank, previous, ""), 0);
  EXPECT_STREQ(previous, "");
  char missing[kVatCodeSize] = "XX";
  EXPECT_EQ(vat_code_resolve(missing, previous, ""), 0);
  EXPECT_STREQ(missing, "XX");
  // Under DA0370 a code refused for the ledger is not replaced.
  Install("DA0370");
  std::strcpy(code, "B2");
  // B2 has no ledger letter and "S" contains no blank, so the code is refused before its
  // replacement is considered.
  EXPECT_EQ(vat_code_resolve(code, previous, "S"), 0);
  EXPECT_STREQ(code, "B2");

  EXPECT_EQ(vat_code_replaced("B2 x"), 1);
  EXPECT_EQ(vat_code_replaced("A1"), 0);
  EXPECT_EQ(vat_code_replaced("XX"), 0);
}

TEST_F(VatTest, RatesAndAccounts) {
  StandardCodes();
  double rate = -1;
  EXPECT_EQ(vat_code_rate("A1", &rate, 0), -1);
  EXPECT_EQ(rate, 17.5);
  // A missing code sets the rate to 0; the 17.5 from the call before must not remain.
  EXPECT_EQ(vat_code_rate("XX", &rate, 0), 0);
  EXPECT_EQ(rate, 0);

  char account[kVatAccountSize];
  EXPECT_STREQ(vat_code_account("A1", account, 0), "4000-100");
  EXPECT_STREQ(vat_code_account("XX", account, 0), "");
  Install("DA0370");
  EXPECT_EQ(vat_nonrecov_rate("A1", ""), 40);
  EXPECT_EQ(vat_nonrecov_rate("XX", ""), 0);
  struct Case {
    const char* code;
    const char* kind;
    const char* fallback;
    const char* account;
  };
  // For kind "P" the order is the pending account, then a fallback that is not blank, then the
  // code's own account. An unknown code gives an empty account even when a fallback is supplied.
  const Case cases[] = {
      {"A1", "S", "9999", "4000-100"},  // not a pending posting
      {"A1", "P", "9999", "2200"},      // the pending account
      {"C3", "P", "9999", "9999"},      // no pending account: the fallback
      {"C3", "P", "  ", "4000-300"},    // neither
      {"XX", "P", "9999", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(vat_code_account_p(c.code, account, 0, c.kind, c.fallback), c.account)
        << c.code << " " << c.kind;
  }
}

TEST_F(VatTest, BrowseFiltersByLedgerRateAndLetters) {
  StandardCodes();
  Code("D4", 0.0004, 'O', "", "", 'S', "");
  fw::use_db_browse_source();
  const int handle = fw::dbi_open("cefiles/cevat.m", fw::kOpenRead);
  ASSERT_GE(handle, 0);
  cevat_row row{};
  {
    // Zero rates of the output ledger: B2 and D4 (0.0004 is 0 at 3 places).
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    // The "O" is compared with the letter of the main row and "Z" keeps zero rates. B2 comes
    // first, so one step down reaches D4.
    EXPECT_EQ(browse_vat_codes(handle, reinterpret_cast<char*>(&row), "O", "Z", ""), 1);
    EXPECT_STREQ(row.code, "D4");
    EXPECT_FALSE(keys.Shows("VAT A1")) << keys.Transcript();
  }
  {
    // The ledger letters in the last argument count only under DA0370, so the switch has to be on
    // before this browse.
    Install("DA0370");
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    std::memset(&row, 0, sizeof row);
    EXPECT_EQ(browse_vat_codes(handle, reinterpret_cast<char*>(&row), "", "", "S"), 1);
    EXPECT_STREQ(row.code, "D4") << "C3 and D4 belong to ledger S";
    EXPECT_FALSE(keys.Shows("VAT A1")) << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(browse_vat_codes(handle, reinterpret_cast<char*>(&row), "", "", ""), 0);
  }
  fw::dbi_close(handle);
}

// ---------------------------------------------------------------------------
// Rounding rules

TEST_F(VatTest, RuleReadsAndTheRuleOfAVatCode) {
  StandardCodes();
  cerrule_row rule{};
  // A rule that is found gives 1 here, unlike the -1 of vat_code_read. The third argument selects
  // reporting and the fourth allows a blank rule, but neither makes an unknown rule acceptable.
  EXPECT_EQ(round_rule_read("R25", &rule, 0, 0), 1);
  EXPECT_EQ(+rule.smallest_unit, 0.25);
  EXPECT_EQ(round_rule_read("", nullptr, 0, 1), 1);
  EXPECT_EQ(round_rule_read("", nullptr, 0, 0), 0);
  EXPECT_EQ(round_rule_read("RXX", nullptr, 0, 0), 0);
  EXPECT_EQ(AbortText([] { round_rule_read("RXX", nullptr, 1, 0); }),
            Msg("invalid_round_rule", "RXX"));
  EXPECT_EQ(AbortText([] { round_rule_read(" ", nullptr, 1, 0); }), Msg("blank_round_rule"));

  // The rule name of a VAT code is kept in "cevatg.m", which is read under this switch only.
  Install("DA0370");
  std::memset(&rule, 0, sizeof rule);
  EXPECT_EQ(vat_round_rule("A1", &rule, 0), 1);
  EXPECT_STREQ(rule.rule, "R25");
  EXPECT_EQ(vat_round_rule("B2", &rule, 1), 1) << "no rule, blank allowed";
  EXPECT_EQ(vat_round_rule("B2", &rule, 0), 0);
  EXPECT_EQ(vat_round_rule("C3", &rule, 0), 0) << "the rule named is missing";
  // The permission for a blank covers a known code without a rule, not a code that does not exist.
  EXPECT_EQ(vat_round_rule("XX", &rule, 1), 0);
}

TEST_F(VatTest, RuleBrowse) {
  Rule("R25", '0', "", 0.25);
  Rule("R50", '2', "T", 0.5);
  fw::use_db_browse_source();
  const int handle = fw::dbi_open("cefiles/cerrule.m", fw::kOpenRead);
  ASSERT_GE(handle, 0);
  char rule[kVatCodeSize] = "";
  cerrule_row row{};
  {
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    EXPECT_EQ(round_rule_browse(handle, rule, &row), 1);
    EXPECT_STREQ(rule, "R50");
    EXPECT_EQ(+row.smallest_unit, 0.5);
    EXPECT_TRUE(keys.Shows("0.250000")) << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(round_rule_browse(handle, rule, nullptr), 0);
    // The value is left from the browse above: leaving with F1 must not touch the caller's rule.
    EXPECT_STREQ(rule, "R50");
  }
  fw::dbi_close(handle);
}

// Exact decimals: a decimal text as a count of 10^-9.
long long Nano(const std::string& text) {
  // The sign is taken off first because the whole part of "-0.07" is "-0", which converts to plain
  // 0 and would lose the minus.
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  const size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  // Padding gives the fraction its weight: "05" becomes "050000000", which is 50000000 units of
  // 10^-9. Digits after the ninth are cut off.
  fraction.resize(9, '0');
  const long long value = std::atoll(whole.c_str()) * 1000000000LL + std::atoll(fraction.c_str());
  return negative ? -value : value;
}

// `value` (in 10^-9) rounded half away from zero to `places` decimals, as a
// double read from its decimal text.
double Decimal(long long value, int places) {
  long long step = 1;
  for (int i = places; i < 9; ++i) step *= 10;
  const bool negative = value < 0;
  long long a = negative ? -value : value;
  // Half a step is added before the whole division cuts off the rest. For 1.125 at 2 places the
  // step is 10000000, so 1125000000 plus 5000000 is cut to 1130000000, which is 1.13.
  a = (a + step / 2) / step * step;
  char text[64];
  std::snprintf(text, sizeof text, "%s%lld.%09lld", negative ? "-" : "", a / 1000000000LL,
                a % 1000000000LL);
  // Reading the finished decimal text gives the double nearest to it, which is what allows the
  // tests to compare with plain equality.
  return std::strtod(text, nullptr);
}

// `amount` rounded to a multiple of `unit` by `method`, by its absolute
// value, in 10^-9.
long long ExactByRule(long long amount, long long unit, char method) {
  const bool negative = amount < 0;
  const long long a = negative ? -amount : amount;
  long long q = a / unit;
  const long long r = a % unit;
  // With 1.125 and a unit of 0.25, q is 4 and r is 0.125, exactly half a unit. Method '0' goes up
  // on any remainder and gives 1.25, '1' cuts to 1.00, '2' takes a half up to 1.25, and the
  // default leaves a half down at 1.00.
  switch (method) {
    case '0':
      q += r != 0;
      break;
    case '1':
      break;
    case '2':
      q += 2 * r >= unit;
      break;
    default:
      q += 2 * r > unit;
      break;
  }
  return negative ? -q * unit : q * unit;
}

TEST_F(VatTest, RoundingByRuleAgreesWithExactDecimalArithmetic) {
  struct Case {
    const char* amount;
    const char* unit;
  };
  // Many of these decimals have no exact binary form. As doubles, 0.3 / 0.1 comes out just below
  // 3, so simply cutting the quotient would give 0.2 where 0.3 is already a full multiple.
  const Case cases[] = {
      {"0.15", "0.05"},  {"0.07", "0.01"},   {"1.125", "0.25"}, {"-1.125", "0.25"},
      {"1.1", "0.25"},   {"2.675", "0.005"}, {"0.3", "0.1"},    {"1.005", "0.01"},
      {"0.29", "0.01"},  {"4.35", "0.05"},   {"0.57", "0.01"},  {"123.456", "0.5"},
      {"-0.07", "0.01"}, {"9.995", "0.01"},  {"1000.1", "0.1"}, {"0.6", "0.2"},
      {"0.7", "0.1"},    {"-2.5", "1"},      {"17.15", "0.05"}, {"0.001", "0.005"},
  };
  int rule_no = 0;
  for (const Case& c : cases) {
    for (char method : {'0', '1', '2', '3'}) {
      char rule[8];
      // The counter runs from 0 to 79 for 20 amounts and 4 methods, so each run stores a rule
      // under a new three-character name and does not meet an earlier row.
      std::snprintf(rule, sizeof rule, "%02d%c", rule_no++ % 100, method);
      Rule(rule, method, "", std::strtod(c.unit, nullptr));
      const long long exact = ExactByRule(Nano(c.amount), Nano(c.unit), method);
      double amount = std::strtod(c.amount, nullptr);
      double base = -99;
      round_by_rule(&amount, &base, rule, 1, 2, 3, "TRANSACTION", "", nullptr);
      SCOPED_TRACE(std::string(c.amount) + " at " + c.unit + " method " + method);
      EXPECT_EQ(amount, Decimal(exact, 3));
      // The base amount follows from the amount after the rule, with its own decimals: 2.675 at a
      // unit of 0.005 stays 2.675 in the transaction and becomes 2.68 in base.
      EXPECT_EQ(base, Decimal(exact, 2));
    }
  }
}

TEST_F(VatTest, RoundingByRuleNamedCases) {
  struct Case {
    double amount;
    double unit;
    char method;
    double rounded;
  };
  // These results are written out instead of calculated by ExactByRule, so they also hold if that
  // helper changes. For 1.1 the remainder over 1.00 is 0.1, less than half of 0.25, so only method
  // '0' goes up.
  const Case cases[] = {
      {0.15, 0.05, '1', 0.15},  {0.07, 0.01, '0', 0.07},    {1.125, 0.25, '0', 1.25},
      {1.125, 0.25, '2', 1.25}, {1.125, 0.25, '1', 1.00},   {1.125, 0.25, '3', 1.00},
      {1.1, 0.25, '0', 1.25},   {1.1, 0.25, '1', 1.00},     {1.1, 0.25, '2', 1.00},
      {1.1, 0.25, '3', 1.00},   {-1.125, 0.25, '0', -1.25},
  };
  int n = 0;
  for (const Case& c : cases) {
    char rule[8];
    std::snprintf(rule, sizeof rule, "N%02d", n++);
    Rule(rule, c.method, "", c.unit);
    double amount = c.amount;
    double base = 0;
    round_by_rule(&amount, &base, rule, 1, 2, 2, "TRANSACTION", "", nullptr);
    EXPECT_EQ(amount, c.rounded) << c.amount << " " << c.unit << " " << c.method;
  }
}

TEST_F(VatTest, RoundingByRuleModes) {
  Rule("R25", '0', "", 0.25);
  Rule("RT", '0', "T", 0.25);
  Rule("R0", '0', "", 0.0000004);
  Rule("R7", '7', "", 0.25);
  struct Case {
    const char* name;
    const char* features;
    const char* rule;
    const char* mode;
    double amount;
    double rate;
    const char* currency;
    double out_amount;
    double out_base;
  };
  // The base starts at -9, so a case expecting -9 must leave it unwritten, even where the amount
  // itself is rounded to 2 places. In the RT case the 2 transaction decimals give a unit of 0.01:
  // 1.231 goes up to 1.24, and 1.24 / 2 is 0.62; the stored unit of 0.25 would have given 1.25.
  const Case cases[] = {
      {"no rule: rounded only", "", "RZZ", "TRANSACTION", 1.23456, 1, "", 1.23, -9},
      {"NONE: rounded only", "", "R25", "NONE", 1.23456, 1, "", 1.23, -9},
      {"DA0940: rounded only", "DA0940", "R25", "TRANSACTION", 1.23456, 1, "", 1.23, -9},
      {"another mode: unchanged", "", "R25", "OTHER", 1.23456, 1, "", 1.23456, -9},
      {"unit 0 at 6 places: unchanged", "", "R0", "TRANSACTION", 1.23456, 1, "", 1.23456, -9},
      {"unknown method: unchanged", "", "R7", "TRANSACTION", 1.23456, 1, "", 1.23456, -9},
      {"unit from the transaction decimals", "", "RT", "TRANSACTION", 1.231, 2, "USD", 1.24, 0.62},
      {"base rounded and converted back", "", "R25", "BASE", 101, 1.6, "USD", 101.2, 63.25},
      {"blank currency: rate 1", "", "R25", "BASE", 101.1, 1.6, "", 101.25, 101.25},
      {"a rate of 0 stands for 1", "", "R25", "BASE", 1.3, 0, "USD", 1.5, 1.5},
      {"negative base", "", "R25", "BASE", -101, 1.6, "USD", -101.2, -63.25},
  };
  for (const Case& c : cases) {
    // The switches are set again for each case, otherwise DA0940 would stay on and turn off the
    // rules for the cases after it.
    Install(c.features);
    double amount = c.amount;
    double base = -9;
    round_by_rule(&amount, &base, c.rule, c.rate, 2, 2, c.mode, c.currency, nullptr);
    EXPECT_EQ(amount, c.out_amount) << c.name;
    EXPECT_EQ(base, c.out_base) << c.name;
  }
}

// A conversion record that converts `source` into GBP, dividing by `rate`
// (1 GBP = `rate` units of the source).
cur_conv ConversionIntoGbp(const char* source, double rate) {
  cur_conv c{};
  Copy(c.target, sizeof c.target, "GBP");
  c.target_dec = 2;
  Copy(c.source, sizeof c.source, source);
  c.source_dec = 2;
  c.rate1 = rate;
  Copy(c.op1, sizeof c.op1, "/");
  return c;
}

TEST_F(VatTest, RoundingByRuleThroughTheConversionRecordUnderDa0659) {
  Rule("R25", '0', "", 0.25);
  Install("DA0659");
  // 1 GBP = 1.6 USD: the document's record converts USD into GBP.
  cur_conv c = ConversionIntoGbp("USD", 1.6);
  double amount = 101;  // 63.125 GBP, up to 63.25, back 101.20 USD
  double base = 0;
  // The rate of 99 would give a quite different base, so reaching 63.25 shows that the record did
  // the conversion.
  round_by_rule(&amount, &base, "R25", 99, 2, 2, "BASE", "USD", &c);
  EXPECT_EQ(base, 63.25);
  EXPECT_EQ(amount, 101.2);
  amount = 101.1;  // up to 101.25 USD, 63.28 GBP
  round_by_rule(&amount, &base, "R25", 99, 2, 2, "TRANSACTION", "USD", &c);
  EXPECT_EQ(amount, 101.25);
  EXPECT_EQ(base, 63.28);
  // A record without a rate is not used: the rate given converts.
  c.rate1 = 0;
  amount = 101;
  round_by_rule(&amount, &base, "R25", 1.6, 2, 2, "BASE", "USD", &c);
  EXPECT_EQ(base, 63.25);
  EXPECT_EQ(amount, 101.2);
}

// The record left by another currency's conversion (1 GBP = 1.25 EUR) does
// not convert a USD amount, nor an amount in the base currency: the rate the
// caller gives does.
TEST_F(VatTest, RoundingByRuleLeavesAnotherCurrencysConversionRecordAlone) {
  Rule("R25", '0', "", 0.25);
  Install("DA0659");
  const cur_conv eur = ConversionIntoGbp("EUR", 1.25);
  struct Case {
    const char* mode;
    const char* currency;
    double rate, amount, rounded, base;
  };
  // Had the EUR record been taken, 101 would become 80.80 and go up to 81.00 instead of 63.25. In
  // the blank currency cases the rate of 99 must be ignored as well.
  const Case cases[] = {
      {"BASE", "USD", 1.6, 101, 101.2, 63.25},         // 63.125 GBP up to 63.25
      {"TRANSACTION", "USD", 1.6, 101.1, 101.25, 63.28},  // 101.25 USD is 63.28 GBP
      {"BASE", "", 99, 10.1, 10.25, 10.25},            // base currency: rate 1
      {"TRANSACTION", "", 99, 10.1, 10.25, 10.25},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.mode) + " " + k.currency);
    double amount = k.amount;
    double base = 0;
    round_by_rule(&amount, &base, "R25", k.rate, 2, 2, k.mode, k.currency, &eur);
    EXPECT_EQ(amount, k.rounded);
    EXPECT_EQ(base, k.base);
  }
}

// The shared last record, filled for another USD document at another rate
// (1 GBP = 2 USD), is never taken: the document's own record (1 GBP = 1.6
// USD) converts, and without one the rate given does.
TEST_F(VatTest, RoundingByRuleTakesTheDocumentsOwnRecordNotTheLastOne) {
  Rule("R25", '0', "", 0.25);
  Install("DA0659");
  *cur_conv_last() = ConversionIntoGbp("USD", 2);
  const cur_conv own = ConversionIntoGbp("USD", 1.6);
  // The cast gives both list entries the same pointer type, without which the list would not
  // compile. If the shared record were used, 101 / 2 is 50.50, already a multiple of 0.25, and the
  // base would differ from 63.25.
  for (const cur_conv* conv : {&own, static_cast<const cur_conv*>(nullptr)}) {
    SCOPED_TRACE(conv != nullptr ? "own record" : "no record");
    double amount = 101;  // 63.125 GBP, up to 63.25, back 101.20 USD
    double base = 0;
    round_by_rule(&amount, &base, "R25", 1.6, 2, 2, "BASE", "USD", conv);
    EXPECT_EQ(base, 63.25);
    EXPECT_EQ(amount, 101.2);
  }
}

// ---------------------------------------------------------------------------
// Automatic creation and segmented codes

// Test definitions of the cost-centre and account tables, for a dictionary
// that does not define them yet.
constexpr const char* kNominalDefinitions[] = {
    R"(table vctest_nlcost
file nlcost.m
type S
dirkey NLFILESDD
reclen 244
column code 1 0 20 terminated
column auto_create 1 224 1
key by_code unique code
)",
    R"(table vctest_nlacc
file nlacc.m
type S
dirkey NLFILESDD
reclen 1190
column code 1 0 20 terminated
column auto_create 1 1142 1
key by_code unique code
)",
};

// Needs both nominal tables in the dictionary and the system key NLAUTO at "YES" before a check
// can get as far as the rows.
class AutoCreateTest : public VatTest {
 protected:
  void SetUp() override {
    VatTest::SetUp();
    // Each table the dictionary does not define yet gets its test definition.
    const int dict = OpenDictTable(kDictTables, 0);
    ASSERT_GE(dict, 0);
    std::vector<fw::DbDefinition> defs;
    for (const char* text : kNominalDefinitions) {
      fw::DbDefinition def;
      std::string error;
      ASSERT_TRUE(fw::parse_definition(text, &def, &error)) << error;
      // A table that the dictionary already has keeps its own definition; the test text is stored
      // only where the lookup does not return 1.
      if (FindTableDef(dict, def.table.file.c_str(), nullptr, nullptr) != 1) defs.push_back(def);
    }
    fw::dbi_close(dict);
    if (!defs.empty()) {
      std::string error;
      ASSERT_TRUE(fw::dictionary_store(defs, &error)) << error;
    }
    ASSERT_EQ(fw::syskey_write("NLAUTO", "YES"), 0);
  }

  // The caller passes the flag's offset, 224 for cost centres and 1142 for accounts, matching
  // auto_create in the definitions above. The length comes from the table, and the rest of the row
  // stays zero.
  static void Row(int table, int flag_offset, const char* code, char flag) {
    std::vector<char> row(static_cast<size_t>(file_reclen(table)), '\0');
    Copy(row.data(), 20, code);
    row[static_cast<size_t>(flag_offset)] = flag;
    ASSERT_EQ(file_write(table, 2, row.data(), 0), 1);
  }

  int Check(const char* code) {
    char cc_row[kNlcostRowLength];
    char acc_row[kNlaccRowLength];
    // The widths 4 and 5 split "CC01-40000" into cost centre and account around the separator.
    return nl_auto_create_check(code, 4, 5, cc_row, acc_row);
  }

  // Refuses access code 0 to every user from now on.
  void RefuseRights() {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // remembered rules are dropped and have to be read again.
    std::ofstream(company().dir() + "/access.conf") << "* 0 = no\n";
    fw::forget_access_rules();
  }
};

TEST_F(AutoCreateTest, DecisionsAndRowsLeftForTheCaller) {
  Row(kNlcostTable, 224, "CC01", 'y');  // either case counts
  Row(kNlcostTable, 224, "CC02", 'N');
  Row(kNlaccTable, 1142, "40000", 'Y');
  Row(kNlaccTable, 1142, "50000", ' ');
  struct Case {
    const char* code;
    int result;
  };
  // The codes do not tell which part failed: -2 is a missing row and -3 a flag that is not yes,
  // for the cost centre and the account alike.
  const Case cases[] = {
      {"CC01-40000", 0},  {"CC09-40000", -2},  // no such cost centre
      {"CC02-40000", -3}, {"CC01-49999", -2},  // no such account
      {"CC01-50000", -3},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.code), c.result) << c.code;

  char cc_row[kNlcostRowLength];
  char acc_row[kNlaccRowLength];
  ASSERT_EQ(nl_auto_create_check("CC01-40000", 4, 5, cc_row, acc_row), 0);
  EXPECT_STREQ(cc_row, "CC01");
  EXPECT_STREQ(acc_row, "40000");
  // A cost centre width of 0 gives -1, the same answer as NLAUTO at "NO" below.
  EXPECT_EQ(nl_auto_create_check("CC01-40000", 0, 5, cc_row, acc_row), -1);
  ASSERT_EQ(fw::syskey_write("NLAUTO", "NO"), 0);
  EXPECT_EQ(Check("CC01-40000"), -1);
}

TEST_F(AutoCreateTest, ARefusedRightsCheckIsAlwaysARefusalWithItsMessage) {
  Row(kNlcostTable, 224, "CC01", 'Y');
  Row(kNlaccTable, 1142, "40000", 'Y');
  char cc_row[kNlcostRowLength];
  char acc_row[kNlaccRowLength];
  // The old text shows that the buffer is emptied even when the check succeeds.
  char message[kNlAutoMessageSize] = "stale";
  ASSERT_EQ(nl_auto_create_check("CC01-40000", 4, 5, cc_row, acc_row, message), 0);
  EXPECT_STREQ(message, "");
  RefuseRights();
  EXPECT_EQ(nl_auto_create_check("CC01-40000", 4, 5, cc_row, acc_row, message), -5)
      << "refused at the cost centre";
  EXPECT_EQ(message,
            fw::message_text("access_error", {fw::ch_getuser(), fw::Get_ugroup(), "CC01"}));
  EXPECT_EQ(Check("CC01-40000"), -5) << "also without a message buffer";
  // The other refusals come first and carry no message.
  EXPECT_EQ(nl_auto_create_check("CC09-40000", 4, 5, cc_row, acc_row, message), -2);
  EXPECT_STREQ(message, "");
}

TEST(SegCodeLength, SumsTheSegmentsWithTheirSeparators) {
  struct Case {
    std::vector<int> widths;
    int count;
    int length;
  };
  // One separator stands between segments in use, and a width of 0 adds neither characters nor a
  // separator: 4 + 4 + 2 with two separators is 12, while 4 + 0 + 2 with one is 7. Counting all
  // five widths gives 21 plus 4, which is 25.
  const Case cases[] = {
      {{4, 4, 2, 0, 0}, 4, 12}, {{4, 0, 2, 0, 0}, 4, 7},
      {{0, 0, 0, 0, 0}, 4, 0},  {{3, 3, 3, 3, 9}, 4, 15},  // a fifth width is not counted
      {{3, 3, 3, 3, 9}, 5, 25}, {{6, 0, 0, 0, 0}, 1, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seg_code_length(c.widths.data(), c.count), c.length) << c.length;
  }
}

}  // namespace
}  // namespace tp
