// The posting run of the cash-book module on both engines: amount helpers,
// a payments batch of two cheque items entered and posted through the
// screens (cash book, nominal ledger, VAT register, audit and status), the
// cash-book lines in cheque order, and a posting that does not land.
#include "cashbook/cb_post_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cashbook/cb_batch_entry.h"
#include "cashbook/cb_history.h"
#include "cashbook/payment_schedules.h"
#include "cashbook/cbm_test_env.h"
#include "posting/vat_register.h"

namespace tp {
namespace {

using cbmtest::CbmTest;
namespace fs = std::filesystem;

TEST(CbPostHelpers, BatchpenceSplitsAtThePoint) {
  struct Case {
    const char* amount;
    const char* whole;
    const char* pence;
  };
  const Case cases[] = {{"1234.56", "001234", "56"},
                        {"12", "000012", ""},
                        {"123456789.01", "123456789", "01"}};
  for (const Case& c : cases) {
    std::string whole, pence;
    batchpence(c.amount, &whole, &pence);
    EXPECT_EQ(pence, c.pence) << c.amount;
    EXPECT_EQ(whole, c.whole) << c.amount;
  }
}

TEST(CbPostHelpers, ChecktotLimits) {
  EXPECT_EQ(checktot(9999999999.99), -1);
  EXPECT_EQ(checktot(-9999999999.99), -1);
  EXPECT_EQ(checktot(9999999999.99 + 0.01), 0);
  EXPECT_EQ(checktot(-9999999999.99 - 0.01), 0);
}

class CbPostRunTest : public CbmTest {
 protected:
  // The keys of a payments batch of two cheque items, then posting from
  // cheque number 100001.
  static std::vector<std::string> PaymentsBatchKeys() {
    std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
    for (auto& k : ItemKeys("PAY2", "SUPP02", "Cleaning Co", "50.00",
                            {{"Cleaning", "50.00", "", "G", "5001"}})) {
      keys.push_back(k);
    }
    for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                            {{"Paper", "100.00", "S", "G", "5000"},
                             {"VAT", "20.00", "S", "V", "2200"}})) {
      keys.push_back(k);
    }
    keys.insert(keys.end(), {"<F3>", "<F9>", "100001", "<F1>"});
    return keys;
  }
  std::vector<std::string> Trans() { return Rows("cbfiles/cbtran.m", cbtranrow::kRowLength); }
  static double NlBalance(const char* code) { return tptest::MastBalance(code, "current_balance"); }
};

TEST_P(CbPostRunTest, PaymentsBatchIsPostedToCashBookNominalAndVat) {
  Key("CBPRINTBAT", "YES");
  const fw::ProgramEnd end = RunModule("P", "", PaymentsBatchKeys());
  // The batch was printed before posting.
  std::string printed;
  for (const auto& f : fs::directory_iterator(Dir() / "spool")) {
    printed += cbtest::ReadFile(f.path());
  }
  EXPECT_NE(printed.find("Cash-book payments batch 00000001"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Payment PAY1       Payee SUPP01"), std::string::npos) << printed;
  EXPECT_NE(printed.find("2200                      20.00 VAT"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Batch total         170.00"), std::string::npos) << printed;
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  // The control row is "y", the audit row "P".
  const std::string control = Control("00000001");
  ASSERT_FALSE(control.empty()) << transcript_;
  EXPECT_EQ(control[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_EQ(AuditEvent("00000001"), 'P');
  // One cash-book transaction per cheque, payments negative, in cheque
  // order: the first item in key order (PAY1) got cheque 100001.
  const std::vector<std::string> trans = Trans();
  ASSERT_EQ(trans.size(), 2u) << transcript_;
  std::vector<std::pair<std::string, double>> got;
  for (auto& t : trans) {
    got.emplace_back(cbm_text(t.data(), cbtranrow::kReference, 12),
                     cbm_double(t.data(), cbtranrow::kAmount));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got[0].first, "100001");
  EXPECT_DOUBLE_EQ(got[0].second, -120);
  EXPECT_EQ(got[1].first, "100002");
  EXPECT_DOUBLE_EQ(got[1].second, -50);
  // The nominal ledger balances: the lines against the bank's code.
  EXPECT_DOUBLE_EQ(NlBalance("5000"), 100);
  EXPECT_DOUBLE_EQ(NlBalance("2200"), 20);
  EXPECT_DOUBLE_EQ(NlBalance("5001"), 50);
  EXPECT_DOUBLE_EQ(NlBalance("1200"), -170);
  // The VAT register holds the VAT-coded item.
  EXPECT_EQ(cb_vatreg_match(true, "PAY1", "SUPP01", "01", "26"), -1);
  // Opening the batch again: "batch_number_used".
  RunModule("P", "00000001", {"<F1>"});
  EXPECT_TRUE(Shows(Msg("batch_number_used"))) << transcript_;
}

TEST_P(CbPostRunTest, PostingThatDoesNotLandLeavesTheBatchAtPostingStarted) {
  std::vector<std::string> keys = PaymentsBatchKeys();
  setenv("CBM_CRASH_AFTER_P", "1", 1);
  const fw::ProgramEnd end = RunModule("P", "", keys);
  unsetenv("CBM_CRASH_AFTER_P");
  EXPECT_EQ(end.status, 1) << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'p');
  EXPECT_TRUE(Trans().empty()) << "nothing was posted";
  EXPECT_DOUBLE_EQ(NlBalance("1200"), 0);
  // Opened again the batch reports the crash and can be posted.
  RunModule("P", "00000001",
            {"", "C", "10/01/26", "10/01/26", "<F3>", "<F9>", "100001", "<F1>"});
  EXPECT_TRUE(Shows(Msg("post_crash"))) << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_EQ(Trans().size(), 2u);
  EXPECT_DOUBLE_EQ(NlBalance("1200"), -170);
}

TEST_P(CbPostRunTest, ReceiptsCreditTheirLinesAndDebitTheBank) {
  std::vector<std::string> keys = {"", "BANK1", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("REC1", "CUST01", "A Customer", "80.00",
                          {{"Sale", "80.00", "", "G", "4000"}})) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F3>", "<F9>", "<F1>"});
  const fw::ProgramEnd end = RunModule("R", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_DOUBLE_EQ(NlBalance("4000"), -80);
  EXPECT_DOUBLE_EQ(NlBalance("1200"), 80);
  const std::vector<std::string> trans = Trans();
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_DOUBLE_EQ(cbm_double(trans[0].data(), cbtranrow::kAmount), 80);
  EXPECT_EQ(cbm_text(trans[0].data(), cbtranrow::kReference, 12), "REC1");
}

// With the cash-book history in use every cheque gets its history
// transaction with the distributions of its item's lines and its record in
// the cheque register; a receipt's history transaction takes the
// distributions of its lines from the distribution work table.
TEST_P(CbPostRunTest, HistoryOfThePostedItems) {
  Key("CBTRHIST", "YES");
  fw::ProgramEnd end = RunModule("P", "", PaymentsBatchKeys());
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  const std::vector<std::string> hist = Rows("cbfiles/cbtranh.m", 225);
  EXPECT_EQ(hist.size(), 2u) << transcript_;
  std::map<std::string, std::vector<std::string>> by_cheque;
  for (const auto& d : Rows("cbfiles/cbdisth.m", 135)) {
    for (const auto& h : hist) {
      if (d.compare(0, 26, h, 0, 26) != 0) continue;
      by_cheque[cbm_text(h.data(), cbtranhrow::kReference, 11)].push_back(
          cbm_text(d.data() + kCbDistKey, 17, 17));
    }
  }
  for (auto& [cheque, codes] : by_cheque) std::sort(codes.begin(), codes.end());
  const std::string first = cb_cheque_number_text(100001, 'C');
  const std::string second = cb_cheque_number_text(100002, 'C');
  EXPECT_EQ(by_cheque[first], (std::vector<std::string>{"2200", "5000"})) << transcript_;
  EXPECT_EQ(by_cheque[second], (std::vector<std::string>{"5001"})) << transcript_;
  std::map<std::string, std::string> payees;
  for (const auto& c : Rows("cbfiles/cbchq.m", 744)) {
    payees[cbm_text(c.data(), 16, 10)] = cbm_text(c.data(), 48, 33);
  }
  EXPECT_EQ(payees[first], "Office Supplies Ltd");
  EXPECT_EQ(payees[second], "Cleaning Co");
  std::vector<std::string> keys = {"", "BANK1", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("REC1", "CUST01", "A Customer", "80.00",
                          {{"Sale", "60.00", "", "G", "4000"}, {"Fee", "20.00", "", "G", "5000"}})) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F3>", "<F9>", "<F1>"});
  end = RunModule("R", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Rows("cbfiles/cbtranh.m", 225).size(), 3u);
  const std::vector<std::string> dist = Rows("cbfiles/cbdisth.m", 135);
  ASSERT_EQ(dist.size(), 5u) << "the cheques' three lines and the receipt's two";
  std::vector<std::string> codes;
  for (auto& d : dist) {
    if (d.compare(0, 26, hist[0], 0, 26) == 0 || d.compare(0, 26, hist[1], 0, 26) == 0) continue;
    codes.push_back(cbm_text(d.data() + kCbDistKey, 17, 17));
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"4000", "5000"}));
}

// PG payments: numbered with their check digit and listed on a payment
// schedule of the cash book in cheque order.
TEST_P(CbPostRunTest, PgPaymentsGetAPaymentSchedule) {
  Key("PG_INSTAL", "YES");
  Key("PGNEXTSCHD", "41");
  std::vector<std::string> keys = PaymentsBatchKeys();
  keys[2] = "P";
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_EQ(Rows("pgfiles/pmgohead.m", pmgo::kHeadLength).size(), 1u);
  const std::vector<std::string> det = Rows("pgfiles/pmgodet.m", pmgo::kDetLength);
  ASSERT_EQ(det.size(), 2u);
  std::vector<std::string> refs;
  for (auto& t : Trans()) refs.push_back(cbm_text(t.data(), cbtranrow::kReference, 12));
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(refs, (std::vector<std::string>{cb_cheque_number_text(100001, 'P'),
                                            cb_cheque_number_text(100002, 'P')}));
  EXPECT_EQ(cb_cheque_number_text(100001, 'P').size(), 7u);
}

// Receipts with CBRECPOST "YES": F1 at the choice abandons the posting, F7
// posts the batch as one compound entry.
TEST_P(CbPostRunTest, ReceiptsChooseCompoundPosting) {
  Key("CBRECPOST", "YES");
  std::vector<std::string> keys = {"", "BANK1", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("REC1", "CUST01", "A Customer", "80.00",
                          {{"Sale", "80.00", "", "G", "4000"}})) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F3>", "<F9>", "<F1>", "<F3>", "<F9>", "<F7>", "<F1>"});
  const fw::ProgramEnd end = RunModule("R", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Shows(Msg("compost_fnkey"))) << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_EQ(Trans().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, CbPostRunTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
