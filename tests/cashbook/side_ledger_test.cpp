// Job-costing posting and project postings on both engines: transactions,
// summaries, rejected lines and the files kept for them, the project tree's
// summaries and the keys a project run sets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cashbook/job_costing.h"
#include "cashbook/project_postings.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "nominal/nl_test_env.h"
#include "programs/pl_test_env.h"
#include "table/accessors.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Copies the bytes instead of casting, because a double inside a packed row need not be aligned.
// The row must hold 8 bytes from the offset on.
double ValueAt(const std::string& row, int offset) {
  double v;
  std::memcpy(&v, row.data() + offset, sizeof v);
  return v;
}

// Opens, appends and closes for each row, so no handle stays open when the posting run starts.
void AddTableRow(const char* path, const std::vector<char>& row) {
  int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0) << path;
  ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << path;
  fw::dbi_close(h);
}

// Builds one fixed-width posting line of 110 characters with its line end. The widths are
// minimums, so job and expense codes must not exceed 10 characters or every later column shifts.
// The 20 blanks before the amount leave the quantity empty, which is why the summaries expect a
// quantity of 0.
std::string JobLine(const std::string& job, const std::string& expense, char kind,
                    double amount, const std::string& employee = "INV1") {
  char text[64];
  std::snprintf(text, sizeof text, "%20.5f", amount);
  char line[256];
  std::snprintf(line, sizeof line, "%-10s%-10s%-8s%-20s%1c%20.20s%20.20s%-10s%10s\n",
                job.c_str(), expense.c_str(), "05/01/26", "Line text", kind, "", text, "SUPP01",
                employee.c_str());
  return line;
}

class JobCostingPostTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("DEBUG");
    // The first pair is spelled out so that the element type can be deduced; the others follow it.
    // A kind "P" line uses JCP, whose first word becomes the transaction code and whose last
    // letter becomes the summary kind.
    for (auto [k, v] : {std::pair{"JCUNIT", "NO"}, {"SLJCEXP", "NO"}, {"JCP", "PIN N E"},
                        {"JCR", "SIN N R"}}) {
      fw::syskey_write(k, v);
    }
    // The keys were just written to the table, so values cached earlier must go before the posting
    // reads them.
    syskey_cache_clear();
    // The three jobs cover the branches of the posting: J1 keeps year transactions, J2 does not,
    // and DONE carries a completion date and is refused.
    Job("J1", "", "Y");
    Job("J2", "", "");
    Job("DONE", "31/12/25", "");
    // AB is rated at 12.5 percent and ZR at 0, so the tests have an expense with a rated amount
    // and one without.
    Expense("AB", 'X', 12.5);
    Expense("ZR", 'X', 0);
    fs::create_directories(Dir() / "work");
  }
  void TearDown() override {
    unsetenv("DEBUG");
    syskey_cache_clear();
    pltest::PlImportTest::TearDown();
  }
  // The row starts as zero bytes and the code is padded to 10 characters. An empty completion date
  // or year flag therefore stays a zero byte.
  static void Job(const std::string& code, const std::string& completed, const std::string& year) {
    std::vector<char> row(jcrow::kMastLength, '\0');
    std::snprintf(row.data(), 11, "%-10.10s", code.c_str());
    std::snprintf(row.data() + jcrow::kMastCompleted, 11, "%s", completed.c_str());
    std::snprintf(row.data() + jcrow::kMastYearFlag, 2, "%s", year.c_str());
    AddTableRow("jcfiles/jcmast.m", row);
  }
  static void Expense(const std::string& code, char kind, double rate) {
    std::vector<char> row(jcrow::kExpsLength, '\0');
    std::snprintf(row.data(), 11, "%-10.10s", code.c_str());
    row[jcrow::kExpsKind] = kind;
    // The rate is stored as the raw bytes of a double, the form in which ValueAt reads amounts
    // back.
    std::memcpy(row.data() + jcrow::kExpsRate, &rate, sizeof rate);
    AddTableRow("jcfiles/jcexps.m", row);
  }
  // Writes the file and posts it inside one transaction. The commit follows even when lines were
  // rejected, so the good lines of a mixed file stay posted. The company is made current again
  // before the tables are read.
  int Post(const std::string& text, const std::string& name = "work/plj00042.t") {
    cbtest::WriteFile(Dir() / name, text);
    fw::dbi_beginx();
    const int rejected = jc_post(name.c_str(), "");
    fw::dbi_commitx();
    company().MakeCurrent();
    return rejected;
  }
  static std::vector<std::string> Rows(const char* path, size_t length) {
    return cbtest::TableRows(path, length);
  }
};

// Expense keys lose all blanks and are padded to 10 characters. The rate is a percentage and the
// result has two decimals: -33.33 at 10 gives -3.33, and 0.05 at 50 is 0.025, which rounds to
// 0.03.
TEST(JobCostingRules, ExpenseKeysAndRatedAmounts) {
  EXPECT_EQ(jc_expense_key(" A B"), "AB        ");
  EXPECT_EQ(jc_expense_key("LAB"), "LAB       ");
  const struct {
    double amount, rate, rated;
  } cases[] = {{100.00, 12.5, 12.50}, {100.00, 0, 0}, {-33.33, 10, -3.33}, {0.05, 50, 0.03}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_DOUBLE_EQ(jc_rated_amount(c.amount, c.rate), c.rated);
  }
}

TEST_P(JobCostingPostTest, LinesBecomeTransactionsAndSummaries) {
  // The first line's kind "P" names the settings of every line, also the
  // "R" line that follows; the expense code is read with its blanks removed.
  const int rejected = Post(JobLine("J1", " A B", 'P', 100) + JobLine("J1", "AB", 'R', 50) +
                            JobLine("J2", "ZR", 'P', 20));
  EXPECT_EQ(rejected, 0) << RunLog();
  auto trans = Rows("jcfiles/jcpert.m", jcrow::kTranLength);
  ASSERT_EQ(trans.size(), 3u);
  for (auto& t : trans) EXPECT_EQ(Text(t, jcrow::kTranCode, 4), "PIN");
  EXPECT_EQ(trans[0].substr(0, 20), "J1        AB        ");
  EXPECT_EQ(Text(trans[0], jcrow::kTranEmployee, 12), "      INV1");
  EXPECT_EQ(Text(trans[0], jcrow::kTranDate, 10), "05/01/26");
  EXPECT_DOUBLE_EQ(ValueAt(trans[0], jcrow::kTranRated), 12.5);
  // Only J1 keeps year transactions.
  EXPECT_EQ(Rows("jcfiles/jcyert.m", jcrow::kTranLength).size(), 2u);

  auto summaries = Rows("jcfiles/jcsumm.m", jcrow::kSummLength);
  ASSERT_EQ(summaries.size(), 2u);
  // One row for each summary, J1 first. The 150 is 100 + 50 and goes into the first three totals
  // alike, while the last two are left at 0.
  const double want[2][5] = {{150, 150, 150, 0, 0}, {20, 20, 20, 0, 0}};
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Text(summaries[s], jcrow::kSummKind, 2), "E");
    for (int t = 0; t < 5; ++t) {
      // The five totals are doubles that lie one after another, so each is 8 bytes further on.
      EXPECT_DOUBLE_EQ(ValueAt(summaries[s], jcrow::kSummTotals + 8 * t), want[s][t]);
    }
    EXPECT_DOUBLE_EQ(ValueAt(summaries[s], jcrow::kSummQuantity), 0);
  }
  // A file whose lines were all posted goes.
  EXPECT_FALSE(fs::exists(Dir() / "work/plj00042.t"));
  // A directory iterator that equals the end iterator means the directory is empty, so no file of
  // kept lines was left either.
  EXPECT_TRUE(fs::directory_iterator(Dir() / "work") == fs::directory_iterator());
}

TEST_P(JobCostingPostTest, RejectedLinesAreLoggedAndTheirFileKept) {
  const int rejected = Post(JobLine("DONE", "AB", 'P', 10, "EMP7") + JobLine("NOJOB", "AB", 'P', 1) +
                            JobLine("J1", "NOEXP", 'P', 2) + JobLine("J2", "AB", 'P', 3));
  // The completed job gives three log lines, the unknown codes one each.
  EXPECT_EQ(rejected, 5);
  const std::string log = RunLog();
  EXPECT_NE(log.find("Job DONE is marked completed"), std::string::npos) << log;
  EXPECT_NE(log.find("Employee       EMP7"), std::string::npos) << log;
  EXPECT_NE(log.find("Job NOJOB not found"), std::string::npos) << log;
  EXPECT_NE(log.find("Expense code NOEXP not found"), std::string::npos) << log;
  auto trans = Rows("jcfiles/jcpert.m", jcrow::kTranLength);
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_EQ(trans[0].substr(0, 10), "J2        ");
  // The rejected lines, and only they, survive in the work directory under
  // the run's number: the posted J2 line is not there to be posted again.
  EXPECT_FALSE(fs::exists(Dir() / "work/plj00042.t"));
  // The kept file takes its number from the posting file, 00042, and holds the rejected lines byte
  // for byte in their first order, so it can be posted again as it is.
  EXPECT_EQ(cbtest::ReadFile(Dir() / "work/jc00042.db"),
            JobLine("DONE", "AB", 'P', 10, "EMP7") + JobLine("NOJOB", "AB", 'P', 1) +
                JobLine("J1", "NOEXP", 'P', 2));
}

// A line whose year copy cannot be written (jcyert.m held exclusively
// elsewhere) leaves neither its transaction nor its summary behind and is
// kept; reposting the kept file once the table is free posts it once, and
// the line posted in the first run is not doubled.
TEST_P(JobCostingPostTest, ALineWhoseYearCopyFailsLeavesNothingAndIsPostedOnceOnRepost) {
  // The exclusive handle blocks the year table that J1 needs. J2 keeps no year copy and is posted
  // normally.
  const int held = fw::dbi_open("jcfiles/jcyert.m", fw::kOpenExclusive);
  ASSERT_GE(held, 0);
  EXPECT_EQ(Post(JobLine("J1", "AB", 'P', 100) + JobLine("J2", "AB", 'P', 3)), 1);
  EXPECT_NE(RunLog().find("The job-costing transaction of J1"), std::string::npos) << RunLog();
  auto trans = Rows("jcfiles/jcpert.m", jcrow::kTranLength);
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_EQ(trans[0].substr(0, 10), "J2        ");
  // The one summary belongs to J2; that of J1 was taken back together with its transaction.
  EXPECT_EQ(Rows("jcfiles/jcsumm.m", jcrow::kSummLength).size(), 1u);
  const std::string kept = cbtest::ReadFile(Dir() / "work/jc00042.db");
  EXPECT_EQ(kept, JobLine("J1", "AB", 'P', 100));

  fw::dbi_close(held);  // when the run's close_all has not closed it already
  // The kept line goes in under another run number, and with the table free nothing is rejected.
  EXPECT_EQ(Post(kept, "work/plj00043.t"), 0);
  trans = Rows("jcfiles/jcpert.m", jcrow::kTranLength);
  ASSERT_EQ(trans.size(), 2u);
  int j1 = 0;
  // Counts the J1 rows by their padded key, since the total of two would also fit a doubled J1
  // without J2.
  for (auto& t : trans) j1 += t.substr(0, 10) == "J1        " ? 1 : 0;
  EXPECT_EQ(j1, 1);
  EXPECT_EQ(Rows("jcfiles/jcyert.m", jcrow::kTranLength).size(), 1u);
  for (auto& s : Rows("jcfiles/jcsumm.m", jcrow::kSummLength)) {
    // Had the first run left part of J1 behind, its total would be 200, and a repost of J2 would
    // give 6 instead of 3.
    const double want = s.substr(0, 10) == "J1        " ? 100 : 3;
    EXPECT_DOUBLE_EQ(ValueAt(s, jcrow::kSummTotals), want) << s.substr(0, 10);
  }
}

TEST_P(JobCostingPostTest, AMissingFileIsLogged) {
  // A missing file gives -1, which tells it apart from 0, a run without rejected lines.
  EXPECT_EQ(jc_post("work/none.t", ""), -1);
  company().MakeCurrent();
  EXPECT_NE(RunLog().find("Job-costing posting file work/none.t not found"), std::string::npos)
      << RunLog();
}

TEST_P(JobCostingPostTest, VoteModeFallsBackToTheDefaultJobAndExpense) {
  // The defaults are this company's keys; the job-costing keys come from
  // the vote ledger's company (its system-key table under VLFILESDD).
  for (auto [k, v] : {std::pair{"VLFILESDD", "vlfiles/"}, {"JCVDEFJOB", "J2"},
                      {"JCVDEFEXP", "A B"}, {"JCVDEFREV", "ZR"}}) {
    fw::syskey_write(k, v);
  }
  syskey_cache_clear();
  fs::create_directories(Dir() / "vlfiles");
  int h = AOpen("vlfiles/sysdir.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  for (auto [k, v] : {std::pair{"JCFILESDD", "jcfiles/"}, {"JCP", "VOT N V"}}) {
    std::vector<char> row(96, '\0');
    // The name fills bytes 0 to 11 and its terminator lands on byte 12. The value must be written
    // afterwards, because it starts on that byte.
    std::snprintf(row.data(), 13, "%-12.12s", k);
    std::snprintf(row.data() + 12, 32, "%s", v);
    ASSERT_GE(AWrite(h, row.data(), 96, 0), 0);
  }
  fw::dbi_close(h);
  cbtest::WriteFile(Dir() / "work/vjp00001.t",
                    JobLine("NOJOB", "AB", 'P', 7) + JobLine("J1", "NOEXP", 'P', 3));
  fw::dbi_beginx();
  // Nothing is rejected: NOJOB is posted to J2 and NOEXP to AB, although the same codes fail in
  // the ordinary mode.
  EXPECT_EQ(jc_post("work/vjp00001.t", "VP"), 0);
  fw::dbi_commitx();
  company().MakeCurrent();
  auto trans = Rows("jcfiles/jcpert.m", jcrow::kTranLength);
  ASSERT_EQ(trans.size(), 2u) << RunLog();
  // The rows come back with J1 first, although its line is the second in the file.
  EXPECT_EQ(trans[0].substr(0, 20), "J1        AB        ");
  EXPECT_EQ(trans[1].substr(0, 20), "J2        AB        ");
  // VOT comes from the JCP key in vlfiles. This company's own JCP would have given PIN.
  EXPECT_EQ(Text(trans[0], jcrow::kTranCode, 4), "VOT");
}

INSTANTIATE_TEST_SUITE_P(Engines, JobCostingPostTest, tptest::AllEngines(),
                         tptest::EngineParamName);

// Project postings.

PrPostingRecord ProjectRecord(const std::string& project, const std::string& expense,
                              const std::string& period, double amount) {
  // Starts from all zeros, so the fields that are not set below, such as the flags, are empty.
  // Each snprintf is limited to its field and cuts longer text.
  PrPostingRecord r{};
  std::snprintf(r.project, sizeof r.project, "%s", project.c_str());
  std::snprintf(r.expense, sizeof r.expense, "%s", expense.c_str());
  std::snprintf(r.period, sizeof r.period, "%s", period.c_str());
  std::snprintf(r.group, sizeof r.group, "G1");
  std::snprintf(r.nl_code, sizeof r.nl_code, "5000");
  std::snprintf(r.reference, sizeof r.reference, "INV1");
  std::snprintf(r.account, sizeof r.account, "SUPP01");
  std::snprintf(r.source, sizeof r.source, "PL");
  std::snprintf(r.date, sizeof r.date, "05/01/26");
  r.amount = amount;
  return r;
}

class ProjectPostingTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    // PRTRANPOST and PRGLRECON start with the opposite of what a successful posting in the current
    // period sets, so a change and a missing change can both be seen. The sequence number starts
    // at 0, so the first transaction gets 0000000001.
    for (auto [k, v] : {std::pair{"PRSEQNUM", "0000000000"}, {"PRPERIOD", "2601"},
                        {"PRTRANPOST", "NO"}, {"PRGLRECON", "YES"}, {"NLBASECURR", "GBP"},
                        {"RLRATEDEC", "2"}}) {
      fw::syskey_write(k, v);
    }
    syskey_cache_clear();
    // The period handling may hold values from an earlier test's company, so its caches are
    // dropped together with the cached keys.
    calendar_reset_caches();
    Project("P1", "");
    // P2 lies below P1, so an amount on P2 must also appear as a sub-project amount on P1.
    Project("P2", "P1");
    ExpenseCode("AB", "GRP1");
    // The hyphenated code shares its first part with AB, which lets the tests tell a summary by
    // that first part from one by the full code.
    ExpenseCode("AB-CD", "GRP1");
    fs::create_directories(Dir() / "work");
  }
  void TearDown() override {
    // One test switches a feature on through the environment. Variable and cache are both cleared,
    // so the next test starts without it.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    syskey_cache_clear();
    pltest::PlImportTest::TearDown();
  }
  static void Project(const std::string& code, const std::string& parent) {
    std::vector<char> row(2048, '\0');
    std::snprintf(row.data(), 21, "%-20.20s", code.c_str());
    // The parent starts at byte 21 and a second copy of the code follows at byte 41, both padded
    // to 20 characters. A project at the top has a parent of 20 blanks.
    std::snprintf(row.data() + 21, 41, "%-20.20s%-20.20s", parent.c_str(), code.c_str());
    ASSERT_EQ(prpj_write(row.data(), 2, 1), 1);
  }
  static void ExpenseCode(const std::string& code, const std::string& group) {
    std::vector<char> row(2048, '\0');
    std::snprintf(row.data(), 21, "%-20.20s", code.c_str());
    std::snprintf(row.data() + 21, 11, "%-10.10s", group.c_str());
    row[32] = 'E';
    ASSERT_EQ(prer_write(row.data(), 2, 1), 1);
  }
  // Writes the records as a posting file and posts it as the engines do.
  int Post(const std::vector<PrPostingRecord>& records, const std::string& name = "work/prp00077.t") {
    const fs::path path = Dir() / name;
    FILE* f = std::fopen(path.c_str(), "w");
    for (const auto& r : records) pr_write_posting(f, &r);
    // Closing the file writes out its buffer, and project_postings opens the file by name, so this
    // has to come first.
    std::fclose(f);
    fw::dbi_beginx();
    const int result = project_postings(name.c_str());
    fw::dbi_commitx();
    company().MakeCurrent();
    // The run may have changed system keys, and the tests read them through the cache straight
    // afterwards.
    syskey_cache_clear();
    return result;
  }
  // Own and sub-project totals of a summary row whose key begins `prefix`.
  static std::pair<double, double> Totals(const char* table, const std::string& prefix) {
    const std::string t = "\"" + fw::db_table_name((std::string("prfiles/") + table).c_str()) + "\"";
    const std::string key = std::string(table).substr(0, 4) + "key_string";
    const std::string where = " WHERE " + key + " = '" + fw::DBStringToSQL(prefix.c_str(), 60) + "'";
    return {tptest::SqlNumber("SELECT coalesce(sum(act_own), 0) FROM " + t + where),
            tptest::SqlNumber("SELECT coalesce(sum(act_sub), 0) FROM " + t + where)};
  }
  // Pads to the exact width of a key part. Text that is longer would be cut by the same call.
  static std::string Pad(const std::string& s, size_t n) {
    std::string r = s;
    r.resize(n, ' ');
    return r;
  }
  static double TransactionSum() {
    fw::dbi_close(AOpen("prfiles/prtr.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    return tptest::SqlNumber("SELECT coalesce(sum(amount), 0) FROM \"" +
                             fw::db_table_name("prfiles/prtr.m") + "\"");
  }
};

TEST_P(ProjectPostingTest, AnAmountReachesTheProjectAndItsParentsInEverySummary) {
  EXPECT_TRUE(Post({ProjectRecord("P2", "AB-CD", "2601", 40.004)})) << RunLog();
  auto trans = cbtest::TableRows("prfiles/prtr.m", 325);
  ASSERT_EQ(trans.size(), 1u);
  // The group comes from the expense code's own record, GRP1, and not from the posting line, which
  // says G1. The parts add up to 20 + 10 + 20 + 6 + 10 = 66 characters.
  EXPECT_EQ(trans[0].substr(0, 66), Pad("P2", 20) + Pad("GRP1", 10) + Pad("AB-CD", 20) + "202601" +
                                        "0000000001");
  // The amount is the last 8 bytes of the 325-byte row. 40.004 was posted, so the stored 40.0
  // shows the rounding to two decimals.
  EXPECT_DOUBLE_EQ(ValueAt(trans[0], 317), 40.0);
  const std::string period = "202601";
  // Each table sums by a different key: project alone, project with group, project with the
  // expense part before the hyphen, and project with the full expense code.
  const struct {
    const char* table;
    std::string own_key, parent_key;
  } keys[] = {
      {"prsj.m", Pad("P2", 20) + period, Pad("P1", 20) + period},
      {"prsg.m", Pad("P2", 20) + Pad("GRP1", 10) + period, Pad("P1", 20) + Pad("GRP1", 10) + period},
      {"prst.m", Pad("P2", 20) + Pad("AB", 20) + period, Pad("P1", 20) + Pad("AB", 20) + period},
      {"prse.m", Pad("P2", 20) + Pad("AB-CD", 20) + period,
       Pad("P1", 20) + Pad("AB-CD", 20) + period},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.table);
    // The project on the line gets the amount as its own and the parent gets it as a sub-project
    // amount, never both in one row.
    EXPECT_EQ(Totals(k.table, k.own_key), std::make_pair(40.0, 0.0));
    EXPECT_EQ(Totals(k.table, k.parent_key), std::make_pair(0.0, 40.0));
  }
  // A line of the current project period marks the reconciliation due.
  EXPECT_STREQ(syskey_val("PRTRANPOST", "00"), "YES");
  EXPECT_STREQ(syskey_val("PRGLRECON", "00"), "NO");
}

TEST_P(ProjectPostingTest, TwoDigitYearsWidenAndOtherPeriodsLeaveTheKeys) {
  // The period 0503 is stored as 200503. It is not the current period 2601, so both keys keep the
  // values of SetUp.
  EXPECT_TRUE(Post({ProjectRecord("P1", "AB", "0503", 5)})) << RunLog();
  EXPECT_EQ(Totals("prsj.m", Pad("P1", 20) + "200503"), std::make_pair(5.0, 0.0));
  EXPECT_STREQ(syskey_val("PRTRANPOST", "00"), "NO");
  EXPECT_STREQ(syskey_val("PRGLRECON", "00"), "YES");
}

TEST_P(ProjectPostingTest, TheFirstFailingLineStopsTheRunAndTheRestIsKept) {
  const int result = Post({ProjectRecord("P1", "AB", "2601", 1), ProjectRecord("P2", "AB", "2601", 2),
                           ProjectRecord("NOPE", "AB", "2601", 4), ProjectRecord("P1", "AB", "2601", 8)});
  EXPECT_EQ(result, 0);
  // The amounts 1, 2, 4 and 8 give a different sum for every set of posted lines, so 3 proves that
  // exactly the first two went in.
  EXPECT_DOUBLE_EQ(TransactionSum(), 3);
  // P1 has its own 1 and the 2 that came up from P2. The 8 on the last line is also for P1 and is
  // missing here.
  EXPECT_EQ(Totals("prsj.m", Pad("P1", 20) + "202601"), std::make_pair(1.0, 2.0));
  EXPECT_NE(RunLog().find("Project NOPE does not exist"), std::string::npos) << RunLog();
  EXPECT_FALSE(fs::exists(Dir() / "work/prp00077.t"));
  // The lines not posted (the failing one and the one after it) survive.
  const std::string kept = cbtest::ReadFile(Dir() / "work/pr00077.db");
  // Each line takes 432 characters, so the second kept line starts at offset 432.
  ASSERT_EQ(kept.size(), 2u * 432u) << kept;
  EXPECT_EQ(kept.substr(0, 4), "NOPE");
  EXPECT_EQ(kept.substr(432, 2), "P1");
  // A failed run leaves the keys.
  EXPECT_STREQ(syskey_val("PRTRANPOST", "00"), "NO");
}

TEST_P(ProjectPostingTest, AnEmptyFilePostsNothingAndLeavesTheKeys) {
  // Having nothing to post is not a failure: the result is not 0, and the empty file is removed
  // like a posted one.
  EXPECT_NE(Post({}), 0);
  EXPECT_FALSE(fs::exists(Dir() / "work/prp00077.t"));
  EXPECT_STREQ(syskey_val("PRTRANPOST", "00"), "NO");
  EXPECT_STREQ(syskey_val("PRGLRECON", "00"), "YES");
}

TEST_P(ProjectPostingTest, AParentChainThatLoopsStopsAtTheRepeatedProject) {
  // L1 is written while its parent L2 does not exist yet, so the write does not depend on the
  // order of the two.
  Project("L1", "L2");
  Project("L2", "L1");
  EXPECT_TRUE(Post({ProjectRecord("L1", "AB", "2601", 7)}));
  // The climb goes from L1 to L2 and ends when L1 comes round again. Without that stop it would
  // not end, and L1 would also collect its own 7 as a sub-project amount.
  EXPECT_EQ(Totals("prsj.m", Pad("L1", 20) + "202601"), std::make_pair(7.0, 0.0));
  EXPECT_EQ(Totals("prsj.m", Pad("L2", 20) + "202601"), std::make_pair(0.0, 7.0));
}

TEST_P(ProjectPostingTest, OnTheMasterDatabaseTheSummariesAreAppliedAtTheEnd) {
  // Switch DA0651: the summary changes of the run are gathered and applied
  // after the last line, adding up the same.
  tptest::Features("DA0651");
  // Two lines share a key, 10 + 5 = 15, and P1 also has a line of its own. The gathered changes
  // must therefore be added up within one key and kept apart between own and sub-project amounts.
  const bool ok = Post({ProjectRecord("P2", "AB-CD", "2601", 10),
                        ProjectRecord("P2", "AB-CD", "2601", 5), ProjectRecord("P1", "AB", "2601", 1)});
  EXPECT_TRUE(ok) << RunLog();
  EXPECT_DOUBLE_EQ(TransactionSum(), 16);
  EXPECT_EQ(Totals("prsj.m", Pad("P2", 20) + "202601"), std::make_pair(15.0, 0.0));
  EXPECT_EQ(Totals("prsj.m", Pad("P1", 20) + "202601"), std::make_pair(1.0, 15.0));
  EXPECT_EQ(Totals("prse.m", Pad("P1", 20) + Pad("AB-CD", 20) + "202601"),
            std::make_pair(0.0, 15.0));
  EXPECT_STREQ(syskey_val("PRTRANPOST", "00"), "YES");
}

// Needs no database: it writes one record to memory and checks the fixed columns that the
// kept-file test relies on.
TEST(ProjectPostingFile, BlankFlagsAndTheLineLength) {
  PrPostingRecord r = ProjectRecord("P1", "AB", "2601", 1.5);
  // The zeroed buffer guarantees a terminator after the 432 characters, and fclose is what moves
  // the data from the stream into it.
  char buffer[1024] = {};
  FILE* f = fmemopen(buffer, sizeof buffer, "w");
  pr_write_posting(f, &r);
  std::fclose(f);
  const std::string line(buffer);
  ASSERT_EQ(line.size(), 432u);
  // The flags are zero bytes in the record but blanks in the line, so the file stays plain text
  // with unshifted columns.
  EXPECT_EQ(line.substr(280, 2), "  ");
  EXPECT_EQ(line.substr(260, 20), "             1.50000");
}

INSTANTIATE_TEST_SUITE_P(Engines, ProjectPostingTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
