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

using tptest::MastBalance;
using tptest::NlKey;
using tptest::Row;
using tptest::Sql;
using tptest::SqlNumber;

std::string VlLine(const std::string& code, double amount, const char* period = "05",
                   const char* reference = "REF1") {
  PostingDetail d;
  d.code = code;
  d.reference = reference;
  d.date = "15/05/26";
  d.description = "Line of " + code;
  d.base = amount;
  d.origin = "NJ";
  d.period = period;
  d.period_from = "05";
  d.trans = amount;
  d.posting_date = "15/05/26";
  d.currency = "GBP";
  d.curr_type = "PE";
  d.rate = 1;
  return posting_detail_line(d);
}

std::string VlHeader(const char* year = " ", const char* late = "N", const char* summarise = "N",
                     const char* journal = "N") {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, kHeaderFormat, "HEADER", "BATCH1", "15/05/26",
                "Vote posting", summarise, year, journal, late, "");
  return buffer;
}

// The vote ledger's company: its system-key table in "vlfiles/" and its
// nominal tables in "vlfiles/nl/".
constexpr const char* kVoteNl = "vlfiles/nl/";

class VlPostingTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::Features("");
    cur_cache_clear();
    unsetenv("VOTE");
    unsetenv("DEBUG");
    for (auto [k, v] : Keys()) NlKey(k, v);
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tables.Type("PE", "Period", "P");
    for (const char* code : kCodes) tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  void TearDown() override {
    unsetenv("VOTE");
    tptest::TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  static std::vector<std::pair<const char*, const char*>> Keys() {
    return {{"NLBASECURR", "GBP"},       {"BASECURR", "GBP"},     {"NLCURRTYPE", "PE"},
            {"NLCODESTR", "2-2-2"},      {"NLCCSTR", ""},         {"NLACSTR", ""},
            {"NLYEAR", "26"},            {"NLPERIOD", "05"},      {"LOCALDEC", "2"},
            {"NLROUNDACC", "RN-DD-00"},  {"NLROUNDTOL", "0"},     {"NLADJOPEN", "YES"},
            {"NLSEQUENCE", "0000000000"}, {"NLMULTI", "NO"},      {"NLYDETBAL", "YES"},
            {"SECURITY", "NO"}};
  }
  static constexpr const char* kCodes[] = {"AB", "AB-CD", "AB-CD-EF", "AB-CD-GH",
                                           "AB-XY", "AB-XY-ZZ", "RN", "RN-DD", "RN-DD-00"};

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
  static std::string Table(const char* dir, const char* file) {
    return "\"" + fw::db_table_name((std::string(dir) + file).c_str()) + "\"";
  }
  static long Count(const char* dir, const char* file) {
    fw::dbi_close(AOpen((std::string(dir) + file).c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0));
    return static_cast<long>(SqlNumber("SELECT count(*) FROM " + Table(dir, file)));
  }
  static double Mast(const char* dir, const char* code, const std::string& column) {
    return SqlNumber("SELECT " + column + " FROM " + Table(dir, "nlmast.m") +
                     " WHERE rtrim(nominal_code) = '" + fw::DBStringToSQL(code, 16) + "'");
  }
  // Writes a row of `length` bytes into the table at `path`.
  static void PutAt(const std::string& path, const char* row, int length) {
    const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(fw::dbi_write(h, row, length), 1) << path << " " << *fw::Geterrcode();
    fw::dbi_close(h);
  }
  // Makes "vlfiles/" the vote ledger's company with the same keys, its own
  // nominal directory and the same currency tables.
  static void MakeVoteCompany() {
    NlKey("VLFILESDD", "vlfiles/");
    NlKey("VLCOMPANY", "VOTES");
    for (auto [k, v] : Keys()) VoteKey(k, v);
    VoteKey("NLFILESDD", kVoteNl);
    VoteKey("CEFILESDD", syskey_val("CEFILESDD", "00"));
    VoteKey("WORKDD", "work/");
    for (const char* code : kCodes) {
      Row row = tptest::MasterRow(code);
      PutAt(std::string(kVoteNl) + "nlmast.m", row.data(), kNlMastRowLength);
    }
  }
  static void VoteKey(const char* name, const std::string& value) {
    char row[kSysdirRowLength] = {};
    std::snprintf(row, 13, "%-12.12s", name);
    std::snprintf(row + kSysdirValueOffset, kSysdirValueLength + 1, "%s", value.c_str());
    const int h = fw::dbi_open("vlfiles/sysdir.m", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    char key[64];
    std::snprintf(key, sizeof key, "%-12.12s", name);
    char old[kSysdirRowLength];
    if (fw::dbi_read(h, fw::kReadDirect, key, 1, 1, old, sizeof old)) {
      fw::dbi_rewrt(h, row, sizeof row);
    } else {
      fw::dbi_write(h, row, sizeof row);
    }
    fw::dbi_close(h);
  }
  static std::string VoteKeyValue(const char* name) {
    const int h = fw::dbi_open("vlfiles/sysdir.m", fw::kOpenRead);
    char key[64];
    std::snprintf(key, sizeof key, "%-12.12s", name);
    char row[kSysdirRowLength] = {};
    fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row, sizeof row);
    fw::dbi_close(h);
    return row + kSysdirValueOffset;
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
