// The vote-ledger batch posting on both engines: one posting file per
// currency and period, each balanced on the bank's vote; the signs of
// receipts; entries posted once; a group that cannot be posted keeps its
// entries unposted; nothing without the vote ledger or the bank's vote.
#include "cashbook/vl_batch_post.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cashbook/vlr_test_env.h"
#include "foundation/closeall.h"
#include "framework/db.h"

namespace tp {
namespace {

using tptest::kVoteNl;
using tptest::NlKey;
using tptest::Sql;
using tptest::SqlNumber;

class VlBatchPostTest : public tptest::VlrLedgerTest {
 protected:
  void SetUp() override {
    tptest::VlrLedgerTest::SetUp();
    if (IsSkipped()) return;
    MakeVoteCompany();
    NlKey("VL_INSTAL", "YES");
    NlKey("VLBANK01", "RN-DD-00");
    NlKey("PLCURRTYPE", "PE");
    NlKey("SLCURRTYPE", "PE");
    setenv("VOTE", "Y", 1);
  }
  // Writes a vote entry of `type` for transaction `transaction` with its
  // votes (code, amount).
  static void Entry(const char* type, const char* transaction, const char* period,
                    std::initializer_list<std::pair<const char*, double>> votes,
                    const char* year_ind = "", const char* posted = "N") {
    std::vector<char> row(vlrow::kLength, '\0');
    std::snprintf(row.data(), vlrow::kKeyLength + 1, "%-2s%-40s", type, transaction);
    std::snprintf(row.data() + vlrow::kDate, 9, "%s", "14/05/26");
    std::snprintf(row.data() + vlrow::kPosted, 2, "%s", posted);
    std::snprintf(row.data() + vlrow::kCurrency, 4, "%s", "GBP");
    std::snprintf(row.data() + vlrow::kDescription, 21, "%s", "Votes of a payment");
    std::snprintf(row.data() + vlrow::kPeriod, 3, "%s", period);
    std::snprintf(row.data() + vlrow::kYearInd, 3, "%s", year_ind);
    const double rate = 1;
    std::memcpy(row.data() + vlrow::kRate, &rate, sizeof rate);
    double total = 0;
    int i = 0;
    for (auto [code, amount] : votes) {
      std::snprintf(row.data() + vlrow::kVotes + vlrow::kVoteWidth * i, vlrow::kVoteWidth, "%s",
                    code);
      std::memcpy(row.data() + vlrow::kAmounts + 8 * i, &amount, sizeof amount);
      total += amount;
      ++i;
    }
    std::memcpy(row.data() + vlrow::kTransAmount, &total, sizeof total);
    PutAt("nlfiles/vlbatch.m", row.data(), vlrow::kLength);
  }
  static int PostBatch(const char* type, const char* batch, const char* bank = "01") {
    fw::dbi_beginx();
    const int result = vl_post(type, batch, bank);
    fw::dbi_commitx();
    return result;
  }
  static std::string Posted() {
    return Sql("SELECT rtrim(substr(entry_key, 1, 12)) || ':' || posted FROM " +
               Table("nlfiles/", "vlbatch.m") + " ORDER BY entry_key");
  }
  static double Vote(const char* code) { return Mast(kVoteNl, code, "current_balance"); }
};

TEST_P(VlBatchPostTest, OneFilePerPeriodEachBalancedOnTheBank) {
  // Transaction keys: batch (6), then the supplier and reference.
  Entry("PP", "BATCH1SUPP0001REF0000001", "05", {{"AB-CD-EF", 60}, {"AB-CD-GH", 40}});
  Entry("PP", "BATCH1SUPP0002REF0000002", "04", {{"AB-CD-EF", 10}});
  Entry("PP", "BATCH2SUPP0003REF0000003", "05", {{"AB-XY-ZZ", 99}});  // another batch

  EXPECT_EQ(PostBatch("PP", "BATCH1"), 0);
  EXPECT_NEAR(Vote("AB-CD-EF"), 70, 1e-9);
  EXPECT_NEAR(Vote("AB-CD-GH"), 40, 1e-9);
  EXPECT_NEAR(Vote("RN-DD-00"), -110, 1e-9) << "the bank line carries minus the total";
  EXPECT_NEAR(Vote("AB-XY-ZZ"), 0, 1e-9);
  // Two files: period 4 (before the vote ledger's period 5, so also kept as
  // an earlier-period posting) and period 5, each with its bank line.
  EXPECT_EQ(Sql("SELECT substr(posting_key, 19, 2) || ':' || count(*) FROM " +
                Table(kVoteNl, "nltran.m") + " GROUP BY substr(posting_key, 19, 2) ORDER BY 1"),
            "04:2|05:3");
  EXPECT_EQ(SqlNumber("SELECT count(*) FROM " + Table(kVoteNl, "nlprA.t")), 2);
  EXPECT_EQ(Sql("SELECT DISTINCT rtrim(reference) FROM " + Table(kVoteNl, "nltran.m") +
                " WHERE rtrim(nominal_code) = 'RN-DD-00'"),
            "PPBATCH1");
  EXPECT_EQ(Posted(), "PPBATCH1SUPP:Y|PPBATCH1SUPP:Y|PPBATCH2SUPP:N");

  // Posted entries never post again.
  EXPECT_EQ(PostBatch("PP", "BATCH1"), 0);
  EXPECT_NEAR(Vote("AB-CD-EF"), 70, 1e-9);
  EXPECT_EQ(Count(kVoteNl, "nltran.m"), 5);
}

TEST_P(VlBatchPostTest, ReceiptsReverseTheSigns) {
  Entry("SR", "BATCH3CUST0001REF0000001", "05", {{"AB-CD-EF", 25}, {"AB-CD-GH", 5}});
  EXPECT_EQ(PostBatch("SR", "BATCH3"), 0);
  EXPECT_NEAR(Vote("AB-CD-EF"), -25, 1e-9);
  EXPECT_NEAR(Vote("AB-CD-GH"), -5, 1e-9);
  EXPECT_NEAR(Vote("RN-DD-00"), 30, 1e-9);
}

TEST_P(VlBatchPostTest, GroupThatCannotPostKeepsItsEntries) {
  Entry("PP", "BATCH4SUPP0001REF0000001", "05", {{"AB-CD-EF", 20}});
  Entry("PP", "BATCH4SUPP0002REF0000002", "03", {{"ZZ-ZZ-ZZ", 20}});  // no such vote
  EXPECT_EQ(PostBatch("PP", "BATCH4"), -1);
  EXPECT_GE(RunLogLinesWith("period 03 were not posted"), 1);
  EXPECT_EQ(Posted(), "PPBATCH4SUPP:Y|PPBATCH4SUPP:N");
  EXPECT_NEAR(Vote("AB-CD-EF"), 20, 1e-9);
  EXPECT_NEAR(Vote("RN-DD-00"), -20, 1e-9);
}

TEST_P(VlBatchPostTest, NothingWithoutTheVoteLedgerOrTheBanksVote) {
  Entry("PP", "BATCH5SUPP0001REF0000001", "05", {{"AB-CD-EF", 20}});
  EXPECT_EQ(PostBatch("PP", "BATCH5", "02"), 0);  // no VLBANK02
  NlKey("VL_INSTAL", "NO");
  EXPECT_EQ(PostBatch("PP", "BATCH5"), 0);
  EXPECT_EQ(Posted(), "PPBATCH5SUPP:N");
  EXPECT_EQ(Count(kVoteNl, "nltran.m"), 0);
}

TEST_P(VlBatchPostTest, UnwritableFileLeavesTheEntriesUnposted) {
  Entry("PP", "BATCH6SUPP0001REF0000001", "05", {{"AB-CD-EF", 20}});
  NlKey("WORKDD", "no/such/directory/");
  EXPECT_EQ(PostBatch("PP", "BATCH6"), -1);
  EXPECT_GE(RunLogLinesWith("cannot be written"), 1);
  EXPECT_EQ(Posted(), "PPBATCH6SUPP:N");
  EXPECT_EQ(Count(kVoteNl, "nltran.m"), 0);
}

// A vote company without its system keys: the entries cannot be posted,
// and the caller hears it (its run is then rolled back), not "nothing to do".
TEST_P(VlBatchPostTest, VoteCompanyWithoutKeysFailsThePosting) {
  Entry("PP", "BATCH7SUPP0001REF0000001", "05", {{"AB-CD-EF", 20}});
  NlKey("VLFILESDD", "no/such/company/");
  EXPECT_EQ(PostBatch("PP", "BATCH7"), -1);
  EXPECT_GE(RunLogLinesWith("vote"), 1);
  EXPECT_EQ(Posted(), "PPBATCH7SUPP:N");
  EXPECT_EQ(Count(kVoteNl, "nltran.m"), 0);
}

long long g_vlr_slept = 0;

TEST_P(VlBatchPostTest, HeldEntriesAreWaitedForABoundedTime) {
  Entry("PP", "BATCH7SUPP0001REF0000001", "05", {{"AB-CD-EF", 20}});
  // Another user holds the vote entries for the whole run.
  const int previous = fw::db_session(1);
  const int held = fw::dbi_open("nlfiles/vlbatch.m", fw::kOpenExclusive);
  ASSERT_GE(held, 0);
  fw::db_session(previous);
  g_vlr_slept = 0;
  set_sleep_hook([](long long ms) { g_vlr_slept += ms; });
  EXPECT_EQ(PostBatch("PP", "BATCH7"), 0) << "nothing posted, nothing failed";
  set_sleep_hook(nullptr);
  EXPECT_GT(g_vlr_slept, 0);
  EXPECT_LE(g_vlr_slept, 60 * 1000) << "the wait is bounded";
  fw::db_session(1);
  fw::dbi_close(held);
  fw::db_session(previous);
  EXPECT_EQ(Posted(), "PPBATCH7SUPP:N");
}

INSTANTIATE_TEST_SUITE_P(Engines, VlBatchPostTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
