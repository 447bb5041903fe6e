// The vote ledger of a posted cash-book batch on both engines: the vote
// entries made for the items are posted into the vote ledger's company with
// the batch, balanced on the bank's vote, and marked posted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cbm_test_env.h"
#include "framework/program.h"
#include "cashbook/vl_batch_post.h"
#include "cashbook/vlr_test_env.h"

namespace tp {
namespace {

using cbmtest::CbmTest;

// The vote company's helpers of the vote-ledger tests.
struct CbvVoteCompany : tptest::VlrLedgerTest {
  using tptest::VlrLedgerTest::MakeVoteCompany;
  using tptest::VlrLedgerTest::Mast;
  using tptest::VlrLedgerTest::PutAt;
  using tptest::VlrLedgerTest::Table;
};

class CbvVotesTest : public CbmTest {
 protected:
  void SetUp() override {
    CbmTest::SetUp();
    if (IsSkipped()) return;
    // The module is attended: its screens take the scripted keys.
    fw::set_unattended(false);
    // Its ledger holds the votes AB-CD-EF and RN-DD-00, among others.
    CbvVoteCompany::MakeVoteCompany();
    setenv("VOTE", "Y", 1);
  }
  void TearDown() override {
    unsetenv("VOTE");
    CbmTest::TearDown();
  }
  // The vote entry of an item: its key, its one vote and amount.
  static void Entry(const std::string& item_key, const char* vote, double amount) {
    std::vector<char> row(vlrow::kLength, '\0');
    std::snprintf(row.data(), vlrow::kKeyLength + 1, "%-2s%-40s", "CP", item_key.c_str());
    std::snprintf(row.data() + vlrow::kDate, 9, "%s", "10/01/26");
    std::snprintf(row.data() + vlrow::kPosted, 2, "%s", "N");
    std::snprintf(row.data() + vlrow::kCurrency, 4, "%s", "GBP");
    std::snprintf(row.data() + vlrow::kDescription, 21, "%s", "Votes of a payment");
    std::snprintf(row.data() + vlrow::kPeriod, 3, "%s", "01");
    const double rate = 1;
    std::memcpy(row.data() + vlrow::kRate, &rate, sizeof rate);
    std::snprintf(row.data() + vlrow::kVotes, vlrow::kVoteWidth, "%s", vote);
    std::memcpy(row.data() + vlrow::kAmounts, &amount, sizeof amount);
    std::memcpy(row.data() + vlrow::kTransAmount, &amount, sizeof amount);
    CbvVoteCompany::PutAt("nlfiles/vlbatch.m", row.data(), vlrow::kLength);
  }
  static std::string Posted() {
    return tptest::Sql("SELECT rtrim(substr(entry_key, 1, 14)) || ':' || posted FROM " +
                       CbvVoteCompany::Table("nlfiles/", "vlbatch.m") + " ORDER BY entry_key");
  }
};

TEST_P(CbvVotesTest, VoteEntriesOfTheItemsArePostedWithTheBatch) {
  // The batch is entered while the vote ledger is not yet in use, then its
  // item gets its vote entry.
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                          {{"Paper", "120.00", "", "G", "5000"}})) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F1>", "<F1>"});
  fw::ProgramEnd end = RunModule("P", "", keys);
  ASSERT_EQ(end.status, 0) << end.message << transcript_;
  Entry(cbm_item_key("00000001", "PAY1", "SUPP01", 1).substr(0, 26), "AB-CD-EF", 120);
  Key("VL_INSTAL", "YES");
  Key("CBBANK01", "BANK1");
  Key("VLBANK01", "RN-DD-00");
  Key("PLCURRTYPE", "1");
  end = RunModule("P", "00000001", {"C", "10/01/26", "10/01/26", "<F3>", "<F9>", "100001", "<F1>"});
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_EQ(Posted(), "CP00000001PAY1:Y") << transcript_ << cbtest::ReadFile(Dir() / "log/run.log");
  EXPECT_DOUBLE_EQ(CbvVoteCompany::Mast(tptest::kVoteNl, "AB-CD-EF", "current_balance"), 120)
      << cbtest::ReadFile(Dir() / "log/run.log");
  EXPECT_DOUBLE_EQ(CbvVoteCompany::Mast(tptest::kVoteNl, "RN-DD-00", "current_balance"), -120);
}

INSTANTIATE_TEST_SUITE_P(Engines, CbvVotesTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
