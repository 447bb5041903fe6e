// The transaction group enquiry: a group's transactions read by group or by
// batch, paged on screen with scripted keys, and printed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/db.h"
#include "nominal/nl_test_env.h"
#include "nominal/nl_transactions.h"
#include "nominal/nlgeneral.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

class GroupEnquiryTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    tptest::TableEnvTest::SetUp();
    tptest::Features("");
    cur_cache_clear();
    tptest::NlKey("NLBASECURR", "GBP");
    tptest::NlKey("LOCALDEC", "2");
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tptest::PutRow(kNlmastTable, tptest::MasterRow("1234-56"));
  }
  void TearDown() override {
    tptest::TableEnvTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // Transaction `n` of group `group` and batch `batch`.
  void Tran(int n, const char* group, const char* batch, double base, const char* period = "05") {
    tptest::Row row(kNltranRowLength);
    char key[32];
    std::snprintf(key, sizeof key, "26%-16.16s%2.2s", "1234-56", period);
    row.Text(kTrPostingKey, key).Text(kTrCode, "1234-56").Text(kTrOrigin, "NJ");
    row.Text(kTrReference, "J" + std::to_string(n)).Text(kTrCurrency, "GBP");
    row.Double(kTrBaseAmount, base).Double(kTrTransAmount, base * 2).Double(kTrRepAmount, base * 3);
    row.Padded(kTrGroupNo, group, 10).Text(kTrTransNo, std::to_string(1000 + n));
    row.Text(kTrBatchRef, batch);
    tptest::PutRow(kNltranTable, row);
  }
};

TEST_F(GroupEnquiryTest, PagesAndCounts) {
  EXPECT_EQ(tran_group_pages(25, 10), 3);
  EXPECT_EQ(tran_group_pages(20, 10), 2);
  EXPECT_EQ(tran_group_pages(0, 10), 1);
  EXPECT_EQ(tran_period_text("19"), "A");
  EXPECT_EQ(tran_period_text("20"), "B");
  EXPECT_EQ(tran_period_text("00"), "O");
  EXPECT_EQ(tran_period_text("05"), "05");
}

TEST_F(GroupEnquiryTest, ReadsByGroupOrByBatch) {
  for (int n = 1; n <= 3; ++n) Tran(n, "G1", "B1", 10);
  Tran(4, "G2", "B1", 10);
  Tran(5, "G1", "B2", 10);
  EXPECT_EQ(tran_group_read("G1", "").size(), 4u);
  EXPECT_EQ(tran_group_read("G1", "B1").size(), 3u);
  EXPECT_EQ(tran_group_read("", "B1").size(), 4u);
  EXPECT_EQ(tran_group_read("G9", "").size(), 0u);
}

TEST_F(GroupEnquiryTest, TwentyFiveTransactionsOnThreePages) {
  for (int n = 1; n <= 25; ++n) Tran(n, "G1", "B1", n % 2 ? 10.5 : -10.5);
  tptest::ScriptedKeys keys({"<F6>", "<F6>", "<F6>", "", "<F11>", "<F11>", "<F11>", "<F1>"});
  transaction_enquiry("G1", "");
  const std::string t = keys.Transcript();
  EXPECT_NE(t.find("00003"), std::string::npos) << t;
  EXPECT_NE(t.find("This is the last page"), std::string::npos) << t;
  // F11 goes round account, transaction and back to base amounts.
  const size_t account = t.find("Account");
  ASSERT_NE(account, std::string::npos);
  const size_t transaction = t.find("Transaction", account);
  ASSERT_NE(transaction, std::string::npos);
  EXPECT_NE(t.find("Base", transaction), std::string::npos);
  EXPECT_NE(t.find("31.50"), std::string::npos);  // the account amount of 10.50
}

TEST_F(GroupEnquiryTest, GoToPageAndPrint) {
  for (int n = 1; n <= 12; ++n) Tran(n, "G1", n == 1 ? "B1" : "B2", 1);
  tptest::ScriptedKeys keys({"<F7>", "7", "<F9>", "", "<F7>", "2", "<F9>", "<F10>", "<F1>"});
  transaction_enquiry("G1", "");
  EXPECT_TRUE(keys.Shows("No such page")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("Various"));
  const std::string path = group_print("G1", "", 0, tran_group_read("G1", ""));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Transaction group G1"), std::string::npos) << text.str();
  int details = 0;
  for (size_t at = text.str().find("1234-56"); at != std::string::npos;
       at = text.str().find("1234-56", at + 1)) {
    ++details;
  }
  EXPECT_EQ(details, 12);
}

TEST_F(GroupEnquiryTest, AGroupWithoutTransactions) {
  tptest::ScriptedKeys keys({""});
  transaction_enquiry("G9", "");
  EXPECT_TRUE(keys.Shows("Transaction group G9 has no transactions")) << keys.Transcript();
}

}  // namespace
}  // namespace tp
