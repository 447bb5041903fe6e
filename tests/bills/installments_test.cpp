// Installment lines of orders and the schedule lines that a posted sales
// invoice's open item gets from them or from its category's terms lines.
#include "bills/installments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills_test_env.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

// Builds a zeroed invoice for customer C001. Account and reference are blank-padded to 8 and 10
// characters, the same form Schedule puts in its key. The fixed date 15/01/20 is the base for the
// due dates expected below, and a negative total makes a credit.
CmInvoiceTerms Invoice(const char* ref, double total, const char* category,
                       const char* order_type = "i") {
  CmInvoiceTerms inv{};
  std::snprintf(inv.account, sizeof inv.account, "%-8.8s", "C001");
  std::snprintf(inv.invoice_ref, sizeof inv.invoice_ref, "%-10.10s", ref);
  std::snprintf(inv.item_date, sizeof inv.item_date, "15/01/20");
  std::snprintf(inv.short_name, sizeof inv.short_name, "ACM");
  std::snprintf(inv.payment_category, sizeof inv.payment_category, "%s", category);
  std::snprintf(inv.order_type, sizeof inv.order_type, "%s", order_type);
  std::snprintf(inv.order_no, sizeof inv.order_no, "ORD1");
  inv.total = total;
  inv.base_total = total;
  return inv;
}

// The schedule lines of an open item as "installment amount due status;".
std::string Schedule(const char* ref, int count) {
  std::string s;
  // Reads one number past the expected count, so a surplus schedule line shows up in the text and
  // fails the comparison.
  for (int n = 1; n <= count + 1; ++n) {
    CmScheduleLine line{};
    std::snprintf(line.ledger, sizeof line.ledger, "R");
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "C001");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", ref);
    // The installment number is a two-character part of the key: 1 becomes "01", 10 becomes "10".
    std::snprintf(line.installment, sizeof line.installment, n < 10 ? "0%1d" : "%2d", n);
    // A number without a line is skipped, so an item with no schedule gives an empty string.
    if (!cm_schedule_line_read(&line, 0)) continue;
    char text[96];
    std::snprintf(text, sizeof text, "%.2s %.2f %s %s %s;", line.installment, line.amount,
                  line.due_date, line.discount_ind, line.letter_status);
    s += text;
  }
  return s;
}

class InstallmentsTest : public BillsEngineTest {
 protected:
  void SetUp() override {
    BillsEngineTest::SetUp();
    // A skip raised in the base SetUp only ends that function, so this one has to stop by itself
    // before it writes to the tables.
    if (IsSkipped()) return;
    billtest::PutPayType("CHQ");
    billtest::PutPayType("BIL", "FB");
    // BIL carries calendar FB, which bars 10/02/20 to 20/02/20; CHQ is set up without a calendar.
    billtest::PutForbid("FB", "20", {{"10/02/20", "20/02/20"}});
  }
};

// Percentages of 100.00 give 33.33, 33.33 and 33.34. The second line falls due on 14/02/20, inside
// FB's range, but stays there because its type is CHQ. Status A or U comes from each terms line.
TEST_P(InstallmentsTest, PercentageLinesLeaveTheRoundingToTheLast) {
  billtest::PutCategory("PC", 'I', 0, 'Y', 3);
  billtest::PutTermsLine("PC", "", "", 1, 0, 33.33, 0, ' ', "CHQ", "A");
  billtest::PutTermsLine("PC", "", "", 2, 30, 33.33, 0, ' ', "CHQ", "U");
  billtest::PutTermsLine("PC", "", "", 3, 60, 33.34, 0, ' ', "BIL", "A");
  EXPECT_EQ(cm_sl_invoice_terms("R", 2, Invoice("INV1", 100, "PC"), ""), 3);
  // The third installment's due date 15/03/20 is clear of the calendar; the
  // forbidden range of the payment type does not touch it.
  EXPECT_EQ(Schedule("INV1", 3),
            "01 33.33 15/01/20 X A;02 33.33 14/02/20 N U;03 33.34 15/03/20 N A;");
}

TEST_P(InstallmentsTest, FixedAmountsBalanceAndCredits) {
  billtest::PutCategory("FX", 'I', 0, 'Y', 3);
  billtest::PutTermsLine("FX", "", "", 1, 10, 0, 30, ' ', "CHQ");
  // The balance line takes what the fixed 30 leaves: 100 - 30 = 70. Nothing remains for the fixed
  // 80 after it, so two lines are written, not three.
  billtest::PutTermsLine("FX", "", "", 2, 26, 0, 0, 'B', "BIL");
  billtest::PutTermsLine("FX", "", "", 3, 40, 0, 80, ' ', "CHQ");
  EXPECT_EQ(cm_sl_invoice_terms("R", 2, Invoice("INV2", 100, "FX"), ""), 2);
  // 15/01 + 26 days is 10/02/20, inside the payment type's forbidden range.
  EXPECT_EQ(Schedule("INV2", 3), "01 30.00 25/01/20 N A;02 70.00 21/02/20 N A;");

  billtest::PutCategory("CR", 'I', 0, 'Y', 1);
  billtest::PutTermsLine("CR", "", "", 1, 0, 0, 20, ' ', "CHQ");
  // The fixed amount takes the sign of the invoice: 20 becomes -20.00. Without a balance line the
  // other -30 stays unscheduled.
  EXPECT_EQ(cm_sl_invoice_terms("R", 2, Invoice("CRN1", -50, "CR"), ""), 1);
  EXPECT_EQ(Schedule("CRN1", 1), "01 -20.00 15/01/20 X A;");
}

TEST_P(InstallmentsTest, MissingCategoryWritesNothingAndMissingPaymentTypeFails) {
  EXPECT_EQ(cm_sl_invoice_terms("R", 2, Invoice("INV3", 100, "NONE"), ""), 0);
  EXPECT_EQ(Schedule("INV3", 2), "");

  billtest::PutCategory("BT", 'I', 0, 'Y', 1);
  billtest::PutTermsLine("BT", "", "", 1, 0, 100, 0, ' ', "XXX");
  testing::internal::CaptureStderr();
  EXPECT_EQ(tptest::AbortText([] { cm_sl_invoice_terms("R", 2, Invoice("INV4", 100, "BT"), ""); }),
            tptest::Msg("payment_type_missing", "XXX"));
  // Ends the capture begun above; googletest allows only one stderr capture at a time.
  testing::internal::GetCapturedStderr();
}

TEST_P(InstallmentsTest, OrderLinesAndTenInstallments) {
  ASSERT_GE(cm_installment_handle(1, fw::kOpenUpdate), 0);
  for (int n = 1; n <= 10; ++n) {
    CmInstallment row{};
    // Row key: the order number padded to 10 characters, then a three-digit line number. The same
    // number serves as the days, so line n falls due n days after the invoice date.
    std::snprintf(row.key, sizeof row.key, "%-10.10s%03d", "ORD1", n);
    std::snprintf(row.terms, sizeof row.terms, "%03d", n);
    row.apport = 10;
    CmInstallmentExt ext{};
    std::snprintf(ext.payment_type, sizeof ext.payment_type, "CHQ");
    std::snprintf(ext.status, sizeof ext.status, "U");
    ASSERT_EQ(cm_installment_write(&row, &ext, "1"), 1);
  }
  // A rewrite in which only the amount changed stores the new amount.
  CmInstallment row{};
  CmInstallmentExt ext{};
  ASSERT_EQ(cm_installment_read("ORD1      002", 0, &row, &ext), 1);
  ext.amount = 12.5;
  ASSERT_EQ(cm_installment_write(&row, &ext, "2"), 1);
  CmInstallmentExt back{};
  ASSERT_EQ(cm_installment_read("ORD1      002", 0, &row, &back), 1);
  EXPECT_EQ(back.amount, 12.5);
  back.amount = 0;
  ASSERT_EQ(cm_installment_write(&row, &back, "2"), 1);
  cm_installment_handle(2, 0);

  billtest::PutCategory("OR", 'I', 0, 'N', 10);
  // Category OR has no terms lines here, so the ten lines come from ORD1's rows: 10 percent of 200
  // is 20.00, due from 16/01/20 (one day) to 25/01/20 (ten days).
  EXPECT_EQ(cm_sl_invoice_terms("R", 2, Invoice("INV5", 200, "OR", "o"), ""), 10);
  const std::string s = Schedule("INV5", 10);
  EXPECT_NE(s.find("01 20.00 16/01/20 N U;"), std::string::npos) << s;
  EXPECT_NE(s.find("10 20.00 25/01/20 N U;"), std::string::npos) << s;

  ASSERT_GE(cm_installment_handle(1, fw::kOpenUpdate), 0);
  char key[16] = "ORD1      000";
  EXPECT_EQ(cm_installments_erase(key), 0);
  EXPECT_EQ(cm_installment_read("ORD1      001", 0, &row, &ext), 0);
  cm_installment_handle(2, 0);
  EXPECT_EQ(cm_ophead_exists("ORD1"), 0);
}

TEST_P(InstallmentsTest, ATableRenamedToTheInstallmentLinesReplacesThem) {
  const std::string directory = bills_path("OPFILESDD", "");
  const std::string fresh = std::string(directory) + "opltnew.m";
  ASSERT_EQ(fw::dbi_gencreate(fresh.c_str(), "oplttrm", 26), 0);
  CmInstallment row{};
  std::snprintf(row.key, sizeof row.key, "%-10.10s%03d", "NEW", 1);
  // The new table is filled through its own handle, because cm_installment_write goes to the
  // current installment table. Both are closed before the rename.
  int h = fw::dbi_open(fresh.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_write(h, &row, sizeof row), 1);
  fw::dbi_close(h);
  ASSERT_GE(cm_installment_handle(1, fw::kOpenUpdate), 0);
  std::snprintf(row.key, sizeof row.key, "%-10.10s%03d", "OLD", 1);
  ASSERT_EQ(cm_installment_write(&row, nullptr, "1"), 1);
  cm_installment_handle(2, 0);

  EXPECT_EQ(cm_installments_rename(directory.c_str(), "opltnew.m"), 0);
  EXPECT_EQ(fw::dbi_exists(fresh.c_str()), 0);
  ASSERT_GE(cm_installment_handle(1, fw::kOpenRead), 0);
  CmInstallmentExt ext{};
  EXPECT_EQ(cm_installment_read("NEW       001", 0, &row, &ext), 1);
  EXPECT_EQ(cm_installment_read("OLD       001", 0, &row, &ext), 0);
  cm_installment_handle(2, 0);
  // The first rename consumed opltnew.m, so a repeat reports the missing source.
  EXPECT_EQ(cm_installments_rename(directory.c_str(), "opltnew.m"), fw::kStatusMissing);
}

// Runs each test above once per engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, InstallmentsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
