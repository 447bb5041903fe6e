// Vote-ledger lookups on both engines: bank votes and their fall-backs, VAT
// methods from vlvat.m or VLVATMETH, the VAT control vote of the vote
// company, cash-book bank numbers and the account map with its default
// vote; and the period window of a date.
#include "cashbook/vote_ledger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cashbook/period_window.h"
#include "fixtures/company.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/syskeys.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Checks how a bank, VAT code or account is turned into a vote, and how a date is placed in a run
// of equal periods. The lookup tests write system keys and table rows into a fresh company, call a
// lookup and compare its fixed-width answer. Because lookups can keep answers between calls, the
// fixture resets them before and after each test. The period-window cases at the end use no
// company, so they run once and not per engine.
class VoteLookupTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    vl_lookups_reset();
  }
  void TearDown() override {
    vl_lookups_reset();
    tptest::EngineTest::TearDown();
  }
  // Clears the system-key cache but not the answers the vote lookups keep, so set keys before the
  // first lookup that depends on them.
  static void Key(const char* name, const char* value) {
    fw::syskey_write(name, value);
    syskey_cache_clear();
  }
  // Writes `row` (of `length` bytes) to table `file` in the directory of
  // system key `dirkey`.
  static void Row(const char* dirkey, const char* file, const char* row, int length) {
    const std::string path = fw::evalpath(syskey_val(dirkey, "00"), file);
    const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(fw::dbi_write(h, row, length), 1) << path;
    fw::dbi_close(h);
  }
  // The payment method sits in byte 4 and the method for everything else in byte 6, each as a
  // single character.
  static void VatRow(const char* code, char pay, char other) {
    char row[kVlVatRowLength] = {};
    std::snprintf(row, 4, "%s", code);
    row[4] = pay;
    row[6] = other;
    Row("VLFILESDD", "vlvat.m", row, sizeof row);
  }
  static void MapLine(const char* account, const char* vote) {
    char row[87] = {};
    // The key takes bytes 0 to 31 (4 + 4 + 8 + 16) and the terminator byte 32, so the vote starts
    // at byte 33.
    std::snprintf(row, 33, "%-4.4s%-4.4s%-8.8s%-16.16s", "PL01", "MC01", "CO01", account);
    std::snprintf(row + 33, 54, "%s", vote);
    Row("GCFILESDD", "gclist.m", row, sizeof row);
  }
  static void MapHeader(const char* vote) {
    char row[123];
    std::memset(row, ' ', sizeof row);
    std::snprintf(row, 5, "%-4.4s", "MC01");
    // Copied without a terminator, so the vote stays padded by the blanks set above.
    std::memcpy(row + 78, vote, std::strlen(vote));
    row[122] = '\0';
    Row("GCFILESDD", "gcmaph.m", row, sizeof row);
  }
  static void MapKeys() {
    Key("VLMAPPLAN", "PL01");
    Key("VLMAPCODE", "MC01");
    Key("VLMAPCOMP", "CO01");
  }
};

TEST_P(VoteLookupTest, BankVotesFallBackToTheLedgerBank) {
  Key("VLBANK01", "VOTE-BANK-01");
  Key("VLSPBANK02", "VOTE-PAY-02");
  Key("VLBANK02", "VOTE-BANK-02");
  Key("VLSRBANK03", "VOTE-REC-03");

  ASSERT_NE(vl_ledger_bank("01"), nullptr);
  // Votes come back padded to 16 characters: the 12 of VOTE-BANK-01 and four blanks.
  EXPECT_STREQ(vl_ledger_bank("01"), "VOTE-BANK-01    ");
  EXPECT_EQ(vl_ledger_bank("09"), nullptr);
  EXPECT_EQ(vl_ledger_bank(""), nullptr);
  EXPECT_EQ(vl_ledger_bank(nullptr), nullptr);

  struct Case {
    const char* bank;
    int payment;
    const char* vote;  // null: no vote
  };
  const Case cases[] = {
      {"02", 1, "VOTE-PAY-02     "},  // payment key
      {"02", 0, "VOTE-BANK-02    "},  // no receipt key: the ledger bank
      {"01", 1, "VOTE-BANK-01    "},  // neither: the ledger bank
      {"03", 0, "VOTE-REC-03     "},
      {"03", 1, nullptr},  // no payment key and no ledger bank
      {"", 1, nullptr},
  };
  for (const Case& c : cases) {
    const char* vote = vl_cash_bank(c.bank, c.payment);
    if (c.vote == nullptr) {
      EXPECT_EQ(vote, nullptr) << c.bank << "/" << c.payment;
    } else {
      ASSERT_NE(vote, nullptr) << c.bank << "/" << c.payment;
      EXPECT_STREQ(vote, c.vote) << c.bank << "/" << c.payment;
    }
  }
}

// The first character of VLVATMETH is the payment method and the second the other one, so "13"
// gives code E, which has no row, 1 and 3. vl_vat_method returns the raw character; the _payment
// and _other calls return a number.
TEST_P(VoteLookupTest, VatMethodsFromTheTableOrTheDefaults) {
  Key("VLVATMETH", "13");
  VatRow("S", '3', '2');
  VatRow("Z", '0', '9');

  EXPECT_EQ(vl_vat_method(0, "S"), '3');
  EXPECT_EQ(vl_vat_method(1, "S"), '2');
  EXPECT_EQ(vl_vat_method_payment("S"), 3);
  EXPECT_EQ(vl_vat_method_other("S"), 2);
  // No row: the VLVATMETH characters.
  EXPECT_EQ(vl_vat_method_payment("E"), 1);
  EXPECT_EQ(vl_vat_method_other("E"), 3);
  // A character that is no method counts as 2.
  EXPECT_EQ(vl_vat_method(1, "Z"), '9');
  EXPECT_EQ(vl_vat_method_other("Z"), 2);
  EXPECT_EQ(vl_vat_method_payment("Z"), 0);
}

TEST_P(VoteLookupTest, VatMethodWithoutAnySettingIsTwo) {
  EXPECT_EQ(vl_vat_method_payment("S"), 2);
  EXPECT_EQ(vl_vat_method_other("S"), 2);
}

// Account 5000 finds VLVATCONT5, whose suffix is the account's first digit; 4000 has no such key
// and falls back to VLVATCONT. The empty answer of the first call is not kept, since the same
// account is answered from the new rows afterwards.
TEST_P(VoteLookupTest, VatControlVoteOfTheVoteCompany) {
  EXPECT_STREQ(vl_vat_control_account("5000"), "");
  // The keys belong in the vote company's table, which Key() does not write to.
  const int h = vl_company_sysdir(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  for (auto [name, value] : {std::pair{"VLVATCONT", "VAT-DEFAULT"}, {"VLVATCONT5", "VAT-FIVE"}}) {
    char row[kSysdirRowLength] = {};
    std::snprintf(row, kSysdirNameLength + 1, "%-12.12s", name);
    std::snprintf(row + kSysdirValueOffset, kSysdirValueLength + 1, "%s", value);
    EXPECT_EQ(fw::dbi_write(h, row, sizeof row), 1);
  }
  fw::dbi_close(h);
  EXPECT_STREQ(vl_vat_control_account("5000"), "VAT-FIVE        ");
  EXPECT_STREQ(vl_vat_control_account("4000"), "VAT-DEFAULT     ");
}

TEST_P(VoteLookupTest, CashBookBankNumberOfABankAccount) {
  Key("CBBANK01", "1200");
  Key("CBBANK07", "1210");
  // A key whose suffix is no two-digit bank number, present while the numbered banks are searched.
  Key("CBBANKZ", "9999");
  char number[3] = "??";
  EXPECT_EQ(cb_bank_ledger("1210", number), 1);
  EXPECT_STREQ(number, "07");
  EXPECT_EQ(cb_bank_ledger("1200", number), 1);
  EXPECT_STREQ(number, "01");
  // Refilled with a marker to show that a failed lookup leaves the caller's buffer alone.
  std::strcpy(number, "??");
  EXPECT_EQ(cb_bank_ledger("1300", number), 0);
  EXPECT_STREQ(number, "??");
}

TEST_P(VoteLookupTest, AccountMapAndDefaultVote) {
  MapKeys();
  MapLine("5000", "V-5000");
  MapHeader("V-DEFAULT");
  EXPECT_EQ(std::string(vl_map_account("5000")), std::string("V-5000") + std::string(11, ' '));
  // 6000 has no map line, so the vote in the map header answers.
  EXPECT_EQ(std::string(vl_map_account("6000")), std::string("V-DEFAULT") + std::string(8, ' '));
  EXPECT_EQ(std::string(vl_map_account(kVlDefaultVoteAccount)),
            std::string("V-DEFAULT") + std::string(8, ' '));
  EXPECT_EQ(std::strlen(vl_map_account("5000")), 17u);
}

// The lookup remembers just the last account asked for, so a changed map line shows once another
// account has been looked up.
TEST_P(VoteLookupTest, SameAccountAgainReadsNoTable) {
  MapKeys();
  MapLine("5000", "V-5000");
  EXPECT_EQ(std::string(vl_map_account("5000")).substr(0, 6), "V-5000");
  // The map line changes under the lookup: the kept answer is given again.
  const std::string path = fw::evalpath(syskey_val("GCFILESDD", "00"), "gclist.m");
  const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-4.4s%-4.4s%-8.8s%-16.16s", "PL01", "MC01", "CO01", "5000");
  char row[87] = {};
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, row, sizeof row), 1);
  std::snprintf(row + 33, 54, "%s", "V-CHANGED");
  ASSERT_EQ(fw::dbi_rewrt(h, row, sizeof row), 1);
  fw::dbi_close(h);
  EXPECT_EQ(std::string(vl_map_account("5000")).substr(0, 6), "V-5000");
  // Another account in between: the table is read again.
  vl_map_account("6000");
  EXPECT_EQ(std::string(vl_map_account("5000")).substr(0, 9), "V-CHANGED");
}

// With neither line nor header the answer is 17 blanks, not null as for a bank without a vote and
// not empty text as for a missing VAT control vote.
TEST_P(VoteLookupTest, AccountWithoutMapOrHeaderIsBlank) {
  MapKeys();
  EXPECT_EQ(std::string(vl_map_account("5000")), std::string(17, ' '));
}

// Runs each VoteLookupTest case once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, VoteLookupTest, tptest::AllEngines(), tptest::EngineParamName);

// ---------------------------------------------------------------------------
// Period window

struct WindowCase {
  const char* name;
  int date;  // day numbers
  int start;
  double length;
  // "001" counts days, "002" weeks and "003" months; the unknown "000" is refused with result 4.
  const char* unit;
  // The two multiply into a shift of the start: 2 times 3 days moves 1 January to 7 January, so
  // with 5-day periods index 0 is 7 to 11 January and index 1 is 12 to 16 January.
  double offset, offset_units;
  // 0 is success, 1 no date, 2 no start, 3 a date before the start, 4 a zero length or unknown
  // unit.
  int result;
  // First and last day are both inside the period, and the index counts from 0. Two-week periods
  // from 1 January put 20 January, 19 days on, in index 1: 15 to 28 January.
  int first, last, index;
};

int Day(int d, int m, int y) { return fw::dmytodate(d, m, y); }

TEST(PeriodWindowTest, Cases) {
  const WindowCase cases[] = {
      {"month_of_april", Day(15, 4, 2026), Day(1, 3, 2026), 1, "003", 0, 0, 0, Day(1, 4, 2026),
       Day(30, 4, 2026), 1},
      {"first_period", Day(10, 3, 2026), Day(1, 3, 2026), 1, "003", 0, 0, 0, Day(1, 3, 2026),
       Day(31, 3, 2026), 0},
      {"last_day_of_a_period", Day(31, 3, 2026), Day(1, 3, 2026), 1, "003", 0, 0, 0,
       Day(1, 3, 2026), Day(31, 3, 2026), 0},
      {"weeks", Day(20, 1, 2026), Day(1, 1, 2026), 2, "002", 0, 0, 0, Day(15, 1, 2026),
       Day(28, 1, 2026), 1},
      {"days_with_offset", Day(12, 1, 2026), Day(1, 1, 2026), 5, "001", 2, 3, 0, Day(12, 1, 2026),
       Day(16, 1, 2026), 1},
      {"zero_length", Day(15, 4, 2026), Day(1, 3, 2026), 0, "003", 0, 0, 4, -1, -1, -1},
      {"date_before_start", Day(15, 2, 2026), Day(1, 3, 2026), 1, "003", 0, 0, 3, -1, -1, -1},
      {"no_date", 0, Day(1, 3, 2026), 1, "003", 0, 0, 1, -1, -1, -1},
      {"no_start", Day(15, 4, 2026), 0, 1, "003", 0, 0, 2, -1, -1, -1},
      {"unknown_unit", Day(15, 4, 2026), Day(1, 3, 2026), 1, "000", 0, 0, 4, -1, -1, -1},
  };
  for (const WindowCase& c : cases) {
    // Set anew for each case, so a refused case that expects -1 cannot pass or fail on values left
    // by the one before.
    int first = -1, last = -1, index = -1;
    EXPECT_EQ(period_window(c.date, c.start, c.length, c.unit, c.offset, c.offset_units, &first,
                            &last, &index),
              c.result)
        << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }
  // The outputs are optional.
  EXPECT_EQ(period_window(Day(15, 4, 2026), Day(1, 3, 2026), 1, "003", 0, 0, nullptr, nullptr,
                          nullptr),
            0);
}

}  // namespace
}  // namespace tp
