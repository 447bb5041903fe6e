// Bill accounts: the payment-type matrix (accounts, role texts, defaults,
// flags), the bank accounts of a bill's bank, and payments taken off an
// open item's installment schedule.
#include "bills/bill_accounts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bills_test_env.h"
#include "extensions/fx_layout.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"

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

// The schedule line `installment` of item `item` of customer C001, with
// its key fields only.
CmScheduleLine LineKey(const char* item, const char* installment) {
  CmScheduleLine line{};
  line.ledger[0] = 'R';
  std::snprintf(line.account, sizeof line.account, "%-8.8s", "C001");
  std::snprintf(line.item, sizeof line.item, "%-10.10s", item);
  std::snprintf(line.installment, sizeof line.installment, "%s", installment);
  return line;
}

// Writes schedule lines of item `item` of customer C001 with these
// installment numbers and open amounts.
void PutNumberedSchedule(const char* item, const std::vector<std::pair<const char*, double>>& lines) {
  for (const auto& [installment, open] : lines) {
    CmScheduleLine line = LineKey(item, installment);
    line.amount = open;
    line.open_amount = open;
    ASSERT_EQ(cm_schedule_line_write(&line), 1);
  }
}

// The open amounts of these installments of `item`, "open;" each.
std::string NumberedOpens(const char* item, const std::vector<const char*>& installments) {
  std::string s;
  for (const char* installment : installments) {
    CmScheduleLine line = LineKey(item, installment);
    if (!cm_schedule_line_read(&line, 0)) {
      s += "missing;";
      continue;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f;", line.open_amount);
    s += text;
  }
  return s;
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

// Lines are taken in key order: numbers with gaps, and numbers past 9.
TEST_P(BillAccountsTest, PaymentsFollowTheLinesInKeyOrderWhateverTheirNumbers) {
  PutNumberedSchedule("GAPS", {{"02", 100}, {"05", 100}, {"11", 100}});
  EXPECT_EQ(cm_item_has_letter("C001    GAPS", "R"), -1);
  EXPECT_EQ(cm_jrn_lines("C001    GAPS", 250, 2, "RJ", 0, ""), -1);
  EXPECT_EQ(NumberedOpens("GAPS", {"02", "05", "11"}), "0.00;0.00;50.00;");
  // A line of the next item is not taken.
  PutNumberedSchedule("GAPT", {{"01", 40}});
  EXPECT_EQ(cm_jrn_lines("C001    GAPS", 80, 2, "RJ", 0, ""), 0);
  EXPECT_EQ(NumberedOpens("GAPS", {"11"}), "0.00;");
  EXPECT_EQ(NumberedOpens("GAPT", {"01"}), "40.00;");
}

// Under the newer currency handling a line keeps its currency columns: a
// payment takes the base value it is given ("R" with payment-currency
// items) or the amount converted ("RJ" journals) off the line's open base
// amount, and the base amount, rates and currency stay as written.
TEST_P(BillAccountsTest, PaymentsKeepTheLinesCurrencyColumns) {
  Module(true, "DA0659 DA0766 DA0814");
  struct Case {
    const char* item;
    const char* source;
    double paid, base;
    double open, base_open;
  };
  const std::vector<Case> cases = {{"CURA", "R", 40, 30, 60, 45},
                                   {"CURB", "R", 100, 75, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    CmScheduleLine line = LineKey(c.item, "01");
    line.amount = line.open_amount = 100;
    line.base_amount = line.base_open_amt = 75;
    line.exrate1 = 0.75;
    std::snprintf(line.exop1, sizeof line.exop1, "*");
    std::snprintf(line.currency_code, sizeof line.currency_code, "USD");
    ASSERT_EQ(cm_schedule_line_write(&line), 1);
    char key[32];
    std::snprintf(key, sizeof key, "%-8.8s%s", "C001", c.item);
    EXPECT_EQ(cm_jrn_lines(key, c.paid, 2, c.source, c.base, "USD"), -1);
    CmScheduleLine after = LineKey(c.item, "01");
    ASSERT_EQ(cm_schedule_line_read(&after, 0), 1);
    const double open = after.open_amount, base_open = after.base_open_amt;
    const double base = after.base_amount, rate = after.exrate1;
    EXPECT_NEAR(open, c.open, 1e-9);
    EXPECT_NEAR(base_open, c.base_open, 1e-9);
    EXPECT_NEAR(base, 75, 1e-9);
    EXPECT_NEAR(rate, 0.75, 1e-9);
    EXPECT_STREQ(after.exop1, "*");
    EXPECT_STREQ(after.currency_code, "USD");
  }
}

// A line another user holds is waited for (the wait noted in the run log)
// and then takes its part of the payment.
TEST_P(BillAccountsTest, ALineHeldByAnotherUserIsWaitedFor) {
  PutNumberedSchedule("HELD", {{"01", 100}, {"02", 100}});
  CmScheduleLine held = LineKey("HELD", "01");
  char key[kFxKeyTextSize];
  ASSERT_TRUE(fx_rowkey_key_text(kCmIlettTable, &held, 1, key));
  const int previous = fw::db_session(1);
  const std::string path = std::string(FilePrefix(kCmIlettTable)) + FileName(kCmIlettTable);
  const int other = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(other, 0);
  std::vector<char> row(4096, '\0');
  ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, key, 1, 1, row.data(), static_cast<int>(row.size())),
            1);
  fw::db_session(previous);
  tptest::FakeClock clock([&](long long) {
    const int mine = fw::db_session(1);
    fw::dbi_unlock(other);
    fw::db_session(mine);
  });
  EXPECT_EQ(cm_jrn_lines("C001    HELD", 150, 2, "RJ", 0, ""), -1);
  EXPECT_EQ(NumberedOpens("HELD", {"01", "02"}), "0.00;50.00;");
  EXPECT_EQ(RunLogLinesWith(tptest::Msg("log_lock", "").substr(0, 20)), 1);
  EXPECT_GE(clock.sleeps(), 1);
  const int mine = fw::db_session(1);
  fw::dbi_close(other);
  fw::db_session(mine);
}

// A screen driver that lets the other user's lock go when the pop-up asks,
// keeping what it was shown.
class ReleasingDriver : public fw::ScreenDriver {
 public:
  explicit ReleasingDriver(std::function<void()> release, std::string* shown)
      : release_(std::move(release)), shown_(shown) {}
  fw::InputEvent read(const fw::ScreenImage& image, const fw::InputRequest&) override {
    for (const std::string& line : image.lines) *shown_ += line + "\n";
    release_();
    fw::InputEvent event;
    event.key = fw::kKeyReturn;
    return event;
  }
  void show(const fw::ScreenImage&) override {}
  void note(const std::string&) override {}
  void bell() override {}
  void finish(const fw::ScreenImage&) override {}

 private:
  std::function<void()> release_;
  std::string* shown_;
};

TEST_P(BillAccountsTest, PostingFlagHeldByAnotherUserIsAskedAboutAndThenSet) {
  ASSERT_EQ(fw::syskey_write("CMLETTPOST", "NO"), 0);
  const int previous = fw::db_session(1);
  const int other = fw::dbi_open((fw::company_dir() + "/sysdir.m").c_str(), fw::kOpenUpdate);
  ASSERT_GE(other, 0);
  char key[16] = "CMLETTPOST  ";
  std::vector<char> row(256, '\0');
  ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, key, 1, 1, row.data(), 96), 1);
  fw::db_session(previous);
  std::string shown;
  int asked = 0;
  fw::use_screen_driver(std::make_unique<ReleasingDriver>(
      [&] {
        ++asked;
        const int mine = fw::db_session(1);
        fw::dbi_unlock(other);
        fw::db_session(mine);
      },
      &shown));
  tptest::FakeClock clock(nullptr);
  cm_lettpost_next();
  fw::reset_screen();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(clock.sleeps(), 0) << "asked, not slept";
  EXPECT_NE(shown.find(tptest::Msg("CMLETTPOST_locked").substr(0, 30)), std::string::npos) << shown;
  EXPECT_STREQ(syskey_val("CMLETTPOST", "00"), "YES");
  const int mine = fw::db_session(1);
  fw::dbi_close(other);
  fw::db_session(mine);
}

TEST_P(BillAccountsTest, PostingFlagIsSetAndCreated) {
  ASSERT_EQ(fw::syskey_write("CMLETTPOST", "NO"), 0);
  cm_lettpost_next();
  EXPECT_STREQ(syskey_val("CMLETTPOST", "00"), "YES");
}

INSTANTIATE_TEST_SUITE_P(Engines, BillAccountsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
