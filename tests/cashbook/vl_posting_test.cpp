// The vote-ledger posting routine on both engines: rounding within
// LOCALDEC and NLROUNDTOL, short-code distributions, the balance buckets of
// the year indicators and the late-period flag, the key year, a missing
// balance row refusing the file before anything is written, and posting
// into the vote ledger's company under the VOTE rule. Also the nominal
// posting routine's kind "V".
#include "cashbook/vl_posting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cashbook/vlr_test_env.h"
#include "fixtures/refuse_writes.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "nominal/nl_test_env.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "table/handles.h"

namespace tp {
namespace {

using tptest::kVoteNl;
using tptest::MastBalance;
using tptest::NlKey;
using tptest::Row;
using tptest::Sql;
using tptest::SqlNumber;
using tptest::VlHeader;
using tptest::VlLine;

class VlPostingTest : public tptest::VlrLedgerTest {
 protected:
  // Writes the file and posts it in a transaction that is committed on 0
  // and aborted otherwise.
  static int Post(const std::string& text, const char* type = "N", bool abort_on_failure = true) {
    const std::string path = fw::rmc("work/vlp1.t");
    std::ofstream(path) << text;
    fw::dbi_beginx();
    const int result = vl_posting_routine("work/vlp1.t", "", type);
    if (result == 0 || !abort_on_failure) {
      fw::dbi_commitx();
    } else {
      fw::dbi_abortx();
    }
    return result;
  }
};

TEST_P(VlPostingTest, RoundingWithinTheDecimalsAndTheTolerance) {
  struct Case {
    const char* tolerance;
    double second;  // the line balancing 100.00
    int result;
    double rounding;  // posted to the rounding account
  };
  const Case cases[] = {
      {"0", -99.996, 0, 0},        // 0.004 is nothing at two decimals
      {"0.05", -99.97, 0, -0.03},  // within the tolerance: a rounding line
      {"0.02", -99.97, -1, 0},     // beyond it: refused
  };
  for (const Case& c : cases) {
    NlKey("NLROUNDTOL", c.tolerance);
    const double before = MastBalance("RN-DD-00", "current_balance");
    EXPECT_EQ(Post(VlHeader() + VlLine("AB-CD-EF", 100) + VlLine("AB-XY-ZZ", c.second)), c.result)
        << c.tolerance << " " << c.second;
    EXPECT_NEAR(MastBalance("RN-DD-00", "current_balance") - before, c.rounding, 1e-9)
        << c.tolerance;
  }
  EXPECT_GE(RunLogLinesWith("does not balance: 0.03"), 1);
  EXPECT_GE(RunLogLinesWith("posted to RN-DD-00"), 1);
  // The refused file changed nothing, even before the abort took it back.
  EXPECT_NEAR(MastBalance("AB-CD-EF", "current_balance"), 200, 1e-9);
  EXPECT_FALSE(std::ifstream(fw::rmc("work/vlp1.t")).good()) << "the file is deleted";
}

TEST_P(VlPostingTest, ShortCodesTakeTheirSharesAndTheLastTheRest) {
  Row thirds(kNlcodeRowLength);
  thirds.Padded(0, "THIRDS", 10).Text(10, "   1");
  thirds.Text(40, "AB-CD-EF").Text(58, "AB-CD-GH").Text(76, "AB-XY-ZZ");
  thirds.Double(220, 33.33).Double(228, 33.33).Double(236, 33.34);
  tptest::PutRow(kNlcodeTable, thirds);
  Row short99(kNlcodeRowLength);
  short99.Padded(0, "NINETY9", 10).Text(10, "   1").Text(40, "AB-CD-EF").Text(58, "AB-CD-GH");
  short99.Double(220, 50).Double(228, 49);
  tptest::PutRow(kNlcodeTable, short99);

  EXPECT_EQ(Post(VlHeader() + VlLine("THIRDS", 100) + VlLine("RN-DD-00", -100)), 0);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "current_balance"), 33.33, 1e-9);
  EXPECT_NEAR(MastBalance("AB-CD-GH", "current_balance"), 33.33, 1e-9);
  EXPECT_NEAR(MastBalance("AB-XY-ZZ", "current_balance"), 33.34, 1e-9);

  EXPECT_EQ(Post(VlHeader() + VlLine("NINETY9", 100) + VlLine("RN-DD-00", -100)), -1);
  EXPECT_GE(RunLogLinesWith("short code NINETY9"), 1);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "current_balance"), 33.33, 1e-9);
}

TEST_P(VlPostingTest, PeriodsLateFlagAndKeyYear) {
  // Period 3 while the ledger is in period 5: balance, period 3 and the
  // totals of the earlier periods.
  EXPECT_EQ(Post(VlHeader() + VlLine("AB-CD-EF", 10, "03") + VlLine("AB-XY-ZZ", -10, "03")), 0);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "current_balance"), 10, 1e-9);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "period_actual03"), 10, 1e-9);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "open_per_bal"), 10, 1e-9);
  EXPECT_NEAR(MastBalance("AB-CD", "open_per_bal"), 10, 1e-9);
  // With the late-period flag the same posting is next year's period 3.
  EXPECT_EQ(Post(VlHeader(" ", "Y") + VlLine("AB-CD-EF", 7, "03") + VlLine("AB-XY-ZZ", -7, "03")),
            0);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "current_balance"), 10, 1e-9);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "futr_year_moveme03"), 7, 1e-9);
  const std::string keys = Sql("SELECT DISTINCT substr(posting_key, 1, 2) FROM " +
                               tptest::NlTable("nltran.m") + " ORDER BY 1");
  EXPECT_EQ(keys, "26|27");
  // An adjustment to the previous year with NLYEAR 00 has key year 99.
  NlKey("NLYEAR", "00");
  EXPECT_EQ(Post(VlHeader("A") + VlLine("AB-CD-EF", 5) + VlLine("AB-XY-ZZ", -5)), 0);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "prev_year_adj"), 5, 1e-9);
  EXPECT_EQ(Sql("SELECT count(*) FROM " + tptest::NlTable("nltran.m") +
                " WHERE substr(posting_key, 1, 2) = '99'"),
            "2");
  // Balances moved this year: the year-detail mark is cleared.
  EXPECT_EQ(tptest::NlKeyValue("NLYDETBAL"), "NO");
}

TEST_P(VlPostingTest, MissingBalanceRowFailsTheFileWithNothingWritten) {
  // "AB-QQ-RR" is a valid code whose middle level is missing.
  tptest::PutRow(kNlmastTable, tptest::MasterRow("AB-QQ-RR"));
  tptest::PutRow(kNlmastTable, tptest::MasterRow("AB-QQ"));
  fw::dbi_close(AOpen("nlfiles/nlmast.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
  Sql("DELETE FROM " + tptest::NlTable("nlmast.m") + " WHERE rtrim(nominal_code) = 'AB-QQ'");
  // Committed whatever the result: nothing may have been half-posted.
  EXPECT_EQ(Post(VlHeader() + VlLine("AB-CD-EF", 40) + VlLine("AB-QQ-RR", -40), "N", false), -1);
  EXPECT_GE(RunLogLinesWith("AB-QQ is not on file"), 1);
  EXPECT_EQ(Count("nlfiles/", "nltran.m"), 0);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 0);
  EXPECT_EQ(tptest::NlKeyValue("NLSEQUENCE"), "0000000000");
}

// A line whose work row the database refuses (a trigger on the run's work
// table, made ahead under the name the run gives it) fails the posting: the
// file is not posted without that line.
TEST_P(VlPostingTest, AWorkRowThatCannotBeWrittenFailsThePosting) {
  std::string dir = tptest::NlKeyValue("WORKDD");
  while (!dir.empty() && dir.back() == ' ') dir.pop_back();
  char name[32];
  std::snprintf(name, sizeof name, "nle%d.t", fw::uniqueno());
  const std::string work = fw::evalpath(dir, name);
  ASSERT_EQ(fw::dbi_create(work.c_str(), 1, 449, -1, 1, 0, 45, 0, 0), 0) << work;
  tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres, work, "INSERT");
  EXPECT_EQ(Post(VlHeader() + VlLine("AB-CD-EF", 40) + VlLine("AB-XY-ZZ", -40)), -1);
  EXPECT_GE(RunLogLinesWith("cannot be written to the posting work table"), 1);
  EXPECT_EQ(Count("nlfiles/", "nltran.m"), 0);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 0);
}

TEST_P(VlPostingTest, VoteModePostsIntoTheVoteLedgersCompany) {
  MakeVoteCompany();
  setenv("VOTE", "Y", 1);
  EXPECT_EQ(Post(VlHeader() + VlLine("AB-CD-EF", 25) + VlLine("AB-XY-ZZ", -25), "V"), 0);
  EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "current_balance"), 25, 1e-9);
  EXPECT_NEAR(Mast(kVoteNl, "AB", "current_balance"), 0, 1e-9);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 0) << "the company's ledger is not posted";
  EXPECT_EQ(Count(kVoteNl, "nltran.m"), 2);
  EXPECT_EQ(VoteKeyValue("NLSEQUENCE"), "0000000002");
  EXPECT_EQ(tptest::NlKeyValue("NLSEQUENCE"), "0000000000");

  // An earlier period ("P") is also kept in nlprAt; last year ("L") only
  // there, moving last year's period on a profit-and-loss code.
  EXPECT_EQ(Post(VlHeader("P") + VlLine("AB-CD-EF", 3, "02") + VlLine("AB-XY-ZZ", -3, "02"), "V"),
            0);
  EXPECT_EQ(Post(VlHeader("L") + VlLine("AB-CD-EF", 4, "02") + VlLine("AB-XY-ZZ", -4, "02"), "V"),
            0);
  EXPECT_EQ(Count(kVoteNl, "nltran.m"), 4);
  EXPECT_EQ(SqlNumber("SELECT count(*) FROM " + Table(kVoteNl, "nlprA.t")), 4);
  EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "current_balance"), 28, 1e-9);
  EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "period_actual02"), 3, 1e-9);
  EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "open_per_bal"), 3, 1e-9);

  // Without VOTE the type is ignored: the company's own ledger is posted.
  unsetenv("VOTE");
  EXPECT_EQ(Post(VlHeader() + VlLine("AB-CD-EF", 9) + VlLine("AB-XY-ZZ", -9), "V"), 0);
  EXPECT_NEAR(MastBalance("AB-CD-EF", "current_balance"), 9, 1e-9);
  EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "current_balance"), 28, 1e-9);
}

TEST_P(VlPostingTest, VoteModeTakesTheVoteCompanysOwnRates) {
  // A ledger line in dollars is valued again at the rate of the vote
  // ledger's company (2), not at the company's own (4).
  MakeVoteCompany();
  VoteKey("BASECURR", "EUR");
  const std::string main_dir = company().dir();
  tptest::TestCompany votes(engine());
  ASSERT_TRUE(votes.ok()) << votes.error();
  std::ofstream(main_dir + "/companies.conf")
      << "[MAIN]\ndirectory = " << main_dir << "\n[VOTES]\ndirectory = " << votes.dir() << "\n";
  file_close_all();
  fw::set_company_dir(votes.dir());
  {
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tables.Currency("USD", "Dollars", 2);
    tables.Type("PE", "Period", "P");
    tables.Pair("GBP", "USD", "/", {26}, "PE");
    tables.Rate("GBP", 26, "USD", "PE", "", "05", 2);
  }
  file_close_all();
  company().MakeCurrent();
  {
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("USD", "Dollars", 2);
    tables.Pair("GBP", "USD", "/", {26}, "PE");
    tables.Rate("GBP", 26, "USD", "PE", "", "05", 4);
  }
  cur_cache_clear();
  auto line = [](const char* code, double amount) {
    PostingDetail d;
    d.code = code;
    d.reference = "REF1";
    d.date = "15/05/26";
    d.description = "Dollars";
    d.base = amount;
    d.origin = "SC";
    d.period = "05";
    d.period_from = "05";
    d.trans = amount;
    d.posting_date = "15/05/26";
    d.currency = "USD";
    d.curr_type = "PE";
    d.rate = 1;
    return posting_detail_line(d);
  };
  setenv("VOTE", "Y", 1);
  EXPECT_EQ(Post(VlHeader() + line("AB-CD-EF", 30) + line("AB-XY-ZZ", -30), "V"), 0);
  EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "current_balance"), 15, 1e-9);
  EXPECT_NEAR(Mast(kVoteNl, "AB-XY-ZZ", "current_balance"), -15, 1e-9);
  unsetenv("VOTE");
  file_close_all();
}

// The account-currency amount of a line left without one is worked out in
// the currency of the account posted to, the vote ledger company's: its
// "AB-CD-EF" is kept in dollars, the company's own one of the same code in
// pounds or in no currency. 30 pounds at 2 dollars a pound are 60 dollars;
// "AB-XY-ZZ" has no currency of its own and takes the base amount.
TEST_P(VlPostingTest, VoteModeTakesTheAccountCurrencyOfTheVoteCompanysAccount) {
  MakeVoteCompany();
  Row dollars = tptest::MasterRow("AB-CD-EF", "USD");
  Sql("DELETE FROM " + Table(kVoteNl, "nlmast.m") + " WHERE rtrim(nominal_code) = 'AB-CD-EF'");
  PutAt(std::string(kVoteNl) + "nlmast.m", dollars.data(), tp::kNlMastRowLength);
  {
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("USD", "Dollars", 2);
    tables.Pair("GBP", "USD", "/", {26}, "PE");
    tables.Rate("GBP", 26, "USD", "PE", "", "05", 2);
  }
  // The pair takes the rate basis of its type, made by the fixture.
  std::string ce_dir = syskey_val("CEFILESDD", "00");
  while (!ce_dir.empty() && ce_dir.back() == ' ') ce_dir.pop_back();
  Sql("UPDATE " + Table(ce_dir.c_str(), "cencur.m") +
      " SET rate_basis = 'P' WHERE code = 'USD' AND currency_type = 'PE'");
  cur_cache_clear();
  struct Case {
    const char* own_currency;  // of the company's own "AB-CD-EF"
    const char* routine;       // "vl": the vote-ledger routine, "nl": the nominal one
  };
  const Case cases[] = {{"", "vl"}, {"GBP", "vl"}, {"", "nl"}, {"GBP", "nl"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + " own currency '" + c.own_currency + "'");
    Sql("DELETE FROM " + tptest::NlTable("nlmast.m") + " WHERE rtrim(nominal_code) = 'AB-CD-EF'");
    tptest::PutRow(kNlmastTable, tptest::MasterRow("AB-CD-EF", c.own_currency));
    file_close_all();
    const std::string reference = "ACC" + std::to_string(n++);
    const std::string text = VlHeader() + VlLine("AB-CD-EF", 30, "05", reference.c_str()) +
                             VlLine("AB-XY-ZZ", -30, "05", reference.c_str());
    const double before = Mast(kVoteNl, "AB-CD-EF", "current_bal_rep");
    if (std::string(c.routine) == "vl") {
      setenv("VOTE", "Y", 1);
      EXPECT_EQ(Post(text, "V"), 0);
      unsetenv("VOTE");
    } else {
      std::ofstream(fw::rmc("work/nlv1.t")) << text;
      fw::dbi_beginx();
      EXPECT_EQ(posting_routine("work/nlv1.t", "", "V"), 0);
      fw::dbi_commitx();
    }
    auto rep = [&](const char* code) {
      return SqlNumber("SELECT rep_amount FROM " + Table(kVoteNl, "nltran.m") +
                       " WHERE rtrim(reference) = '" + reference + "' AND rtrim(nominal_code) = '" +
                       code + "'");
    };
    EXPECT_NEAR(rep("AB-CD-EF"), 60, 1e-9);
    EXPECT_NEAR(rep("AB-XY-ZZ"), -30, 1e-9);
    EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "current_bal_rep") - before, 60, 1e-9);
    EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 0) << "the company's ledger is not posted";
  }
}

TEST_P(VlPostingTest, VoteLedgerWithoutItsKeysPostsNothing) {
  NlKey("VLFILESDD", "novote/");
  setenv("VOTE", "Y", 1);
  EXPECT_EQ(Post(VlHeader() + VlLine("AB-CD-EF", 25) + VlLine("AB-XY-ZZ", -25), "V"), -1);
  EXPECT_GE(RunLogLinesWith("novote/"), 1);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 0);
  EXPECT_TRUE(std::ifstream(fw::rmc("work/vlp1.t")).good()) << "kept for a later run";
}

TEST_P(VlPostingTest, ShortLinesHaveNoAnalysisCodes) {
  PostingDetail d;
  d.code = "AB-CD-EF";
  d.base = d.trans = 12;
  d.period = "05";
  d.currency = "GBP";
  d.curr_type = "PE";
  d.anal_a = "ANAL-A";
  std::string long_line = posting_detail_line(d);
  d.code = "AB-XY-ZZ";
  d.base = d.trans = -12;
  // Without project and expense the line ends in column 207 - analysis
  // codes are read; the short form ends at the VAT code.
  std::string short_line = posting_detail_line(d, true);
  EXPECT_EQ(Post(VlHeader() + long_line + short_line), 0);
  EXPECT_EQ(Sql("SELECT rtrim(nominal_code) || ':' || rtrim(anal_code_a) FROM " +
                tptest::NlTable("nltran.m") + " ORDER BY nominal_code"),
            "AB-CD-EF:ANAL-A|AB-XY-ZZ:");
}

TEST_P(VlPostingTest, NominalRoutineKindVPostsIntoTheVoteLedger) {
  MakeVoteCompany();
  const std::string path = fw::rmc("work/nlv1.t");
  std::ofstream(path) << VlHeader() + VlLine("AB-CD-EF", 30) + VlLine("AB-XY-ZZ", -30);
  fw::dbi_beginx();
  ASSERT_EQ(posting_routine("work/nlv1.t", "", "V"), 0);
  fw::dbi_commitx();
  EXPECT_NEAR(Mast(kVoteNl, "AB-CD-EF", "current_balance"), 30, 1e-9);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 0);
  EXPECT_EQ(VoteKeyValue("NLSEQUENCE"), "0000000002");
  EXPECT_EQ(VoteKeyValue("NLYDETBAL"), "NO");
  EXPECT_EQ(tptest::NlKeyValue("NLYDETBAL"), "YES");
}

INSTANTIATE_TEST_SUITE_P(Engines, VlPostingTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
