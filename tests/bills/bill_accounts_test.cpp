// Bill accounts: the payment-type matrix (accounts, role texts, defaults,
// flags), the bank accounts of a bill's bank, and payments taken off an
// open item's installment schedule.
#include "bills/bill_accounts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills_test_env.h"
#include "extensions/fx_layout.h"
#include "framework/messages.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

constexpr int kBankTable = 233;

void PutMatrix(const char* type, char status, const char* cell1, const char* flag,
               const char* cell2, const char* xref) {
  CmMatrixRow m{};
  std::snprintf(m.key, sizeof m.key, "%-4.4s%c", type, status);
  std::snprintf(m.account1, sizeof m.account1, "%s", cell1);
  std::snprintf(m.permission, sizeof m.permission, "%s", flag);
  std::snprintf(m.account2, sizeof m.account2, "%s", cell2);
  std::snprintf(m.xref_flag, sizeof m.xref_flag, "%s", xref);
  billtest::Put("CMFILESDD", "cmmatrix.m", m);
}

// A bank "BANK1" with its nominal, suspense and bill accounts, reached as
// bank "01" through system key CBBANK01.
void PutBank() {
  std::vector<char> row(842, '\0');
  std::snprintf(row.data(), 17, "BANK1");
  std::snprintf(row.data() + 246, 17, "1200");
  std::snprintf(row.data() + 662, 17, "1290");
  std::snprintf(row.data() + 680, 17, "1280");
  const FxDefinitionData* def = fx_definition_data(kBankTable);
  ASSERT_NE(def, nullptr);
  std::vector<char> ext(static_cast<size_t>(fx_x_size(*def)), '\0');
  auto put = [&](const char* column, const char* value) {
    const int at = fx_x_offset(kBankTable, column);
    ASSERT_GE(at, 0) << column;
    std::snprintf(ext.data() + at, 17, "%s", value);
  };
  put("presented_acc", "1250");
  put("dishon_code", "1260");
  put("loan_code", "1270");
  put("discount_code", "1275");
  file_select_ext(kBankTable, -1, 0);
  ASSERT_EQ(file_writex(kBankTable, 4, -1, row.data(), ext.data(), 0, 842,
                        static_cast<int>(ext.size())),
            1);
  ASSERT_EQ(fw::syskey_write("CBBANK01", "BANK1"), 0);
}

std::string Account(const char* type, char status, const char* ledger) {
  char account[18] = "x";
  cm_matrix_account(type, status, ledger, "", "", "", "01", account);
  return account;
}

class BillAccountsTest : public BillsEngineTest {};

TEST_P(BillAccountsTest, MatrixCellsRolesAndDefaults) {
  PutBank();
  PutMatrix("BIL", 'A', "1210", "", "", "C");
  PutMatrix("BIL", 'P', fw::fmsg("pt_bnk_present", nullptr), "n", "1299", "");
  PutMatrix("BIL", 'U', "", "", "", "");
  PutMatrix("BIL", 'd', fw::fmsg("pt_bnk_discount", nullptr), "", "", "");
  struct Case {
    const char* type;
    char status;
    const char* ledger;
    const char* suspense;
    const char* account;
  };
  const Case cases[] = {
      {"BIL", 'A', "R", "NO", "1210"},  // an account in the cell
      {"BIL", 'P', "R", "NO", "1250"},  // the role of the presented bills
      {"BIL", 'd', "R", "NO", "1275"},
      {"XXX", 'P', "R", "NO", "1250"},  // no row: the status's default
      {"XXX", 'D', "R", "NO", "1260"},
      {"XXX", 'L', "R", "NO", "1270"},
      {"XXX", 'H', "R", "NO", "1200"},  // honoured: the bank's own account
      {"XXX", 'H', "R", "YES", "1280"},  // ... or its receipts suspense
      {"XXX", 'H', "P", "YES", "1290"},  // payments suspense on the purchase ledger
      {"XXX", 'C', "R", "NO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.status + " " + c.ledger + " " + c.suspense);
    ASSERT_EQ(fw::syskey_write("CBSUSPENSE", c.suspense), 0);
    EXPECT_EQ(Account(c.type, c.status, c.ledger), c.account);
  }
  // A row whose first cell is empty: 0 and no account.
  char account[18] = "x";
  EXPECT_EQ(cm_matrix_account("BIL", 'U', "R", "", "", "", "01", account), 0);
  EXPECT_STREQ(account, "");
  // The second cell; without a row the dishonoured account for "A" and "H".
  EXPECT_EQ(cm_matrix_account2("BIL", 'P', "R", "", "", "", "01", account), -1);
  EXPECT_STREQ(account, "1299");
  EXPECT_EQ(cm_matrix_account2("XXX", 'A', "R", "", "", "", "01", account), -1);
  EXPECT_STREQ(account, "1260");
  EXPECT_EQ(cm_matrix_account2("XXX", 'U', "R", "", "", "", "01", account), 0);
  EXPECT_EQ(cm_matrix_flag("BIL", 'P'), 0);
  EXPECT_EQ(cm_matrix_flag("BIL", 'A'), -1);
  EXPECT_EQ(cm_matrix_flag("XXX", 'A'), -1);
  EXPECT_EQ(cm_matrix_has_second("BIL", 'P'), -1);
  EXPECT_EQ(cm_matrix_has_second("BIL", 'A'), 0);
  EXPECT_EQ(cm_matrix_has_second("XXX", 'H'), -1);
  EXPECT_STREQ(cm_matrix_xref_type("BIL", 'A'), "COP");
  EXPECT_STREQ(cm_matrix_xref_type("BIL", 'P'), "INV");
  // A bank without its system key gives no account.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cm_bank_account("07", 'P', account), 0);
  testing::internal::GetCapturedStderr();
}

// Writes schedule lines of item `item` of customer C001 with these open
// amounts.
void PutSchedule(const char* item, const std::vector<double>& opens) {
  int n = 0;
  for (double open : opens) {
    ++n;
    CmScheduleLine line{};
    line.ledger[0] = 'R';
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "C001");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", item);
    std::snprintf(line.installment, sizeof line.installment, "0%1d", n % 10);
    line.amount = open;
    line.open_amount = open;
    ASSERT_EQ(cm_schedule_line_write(&line), 1);
  }
}

std::string Opens(const char* item, int count) {
  std::string s;
  for (int n = 1; n <= count; ++n) {
    CmScheduleLine line{};
    line.ledger[0] = 'R';
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "C001");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", item);
    std::snprintf(line.installment, sizeof line.installment, "0%1d", n % 10);
    if (!cm_schedule_line_read(&line, 0)) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f;", line.open_amount);
    s += text;
  }
  return s;
}

TEST_P(BillAccountsTest, PaymentsComeOffTheScheduleInOrder) {
  struct Case {
    const char* name;
    std::vector<double> opens;
    double paid;
    int result;
    const char* left;
  };
  const std::vector<Case> cases = {
      {"part of the second line", {100, 100}, 150, -1, "0.00;50.00;"},
      {"more than the lines hold", {100, 100}, 250, 0, "0.00;0.00;"},
      {"a credit on a credit line", {-50}, -30, -1, "-20.00;"},
      {"a line already paid is passed over", {0, 80}, 30, -1, "0.00;50.00;"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char item[16], key[32];
    std::snprintf(item, sizeof item, "INV%d", ++n);
    std::snprintf(key, sizeof key, "%-8.8s%s", "C001", item);
    PutSchedule(item, c.opens);
    EXPECT_EQ(cm_item_has_letter(key, "R"), -1);
    EXPECT_EQ(cm_jrn_lines(key, c.paid, 2, "RJ", 0, ""), c.result);
    EXPECT_EQ(Opens(item, static_cast<int>(c.opens.size())), c.left);
  }
  EXPECT_EQ(cm_item_has_letter("C001    INV9", "R"), 0);
  EXPECT_EQ(cm_item_has_letter("C001    INV1", "P"), 0);
}

TEST_P(BillAccountsTest, PostingFlagIsSetAndCreated) {
  ASSERT_EQ(fw::syskey_write("CMLETTPOST", "NO"), 0);
  cm_lettpost_next();
  EXPECT_STREQ(syskey_val("CMLETTPOST", "00"), "YES");
}

INSTANTIATE_TEST_SUITE_P(Engines, BillAccountsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
