// Purchase bills raised at invoice posting: whether an invoice raises bills,
// the bills of its installments (splits at the payment type's maximum, no
// remainder correction, numbers used up by failed writes), the bill open
// items and audit rows, the schedule of invoices without bills, the
// cross-references, the posting flag and the bill form.
#include "bills/pl_letters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bills/pl_bills.h"
#include "bills_test_env.h"
#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "posting/plipst.h"
#include "posting/plxref.h"
#include "fixtures/program_end.h"
#include <filesystem>

namespace tp {
namespace {

using billtest::BillsEngineTest;

constexpr int kPlSuppTable = 19;
constexpr int kPlitemTable = 210;

void PutText(std::vector<char>* row, int at, const std::string& text) {
  std::memcpy(row->data() + at, text.c_str(), text.size() + 1);
}
void PutNumber(std::vector<char>* row, int at, double v) {
  std::memcpy(row->data() + at, &v, sizeof v);
}
double Number(const char* row, int at) {
  double v = 0;
  std::memcpy(&v, row + at, sizeof v);
  return v;
}

// A payment type of the purchase ledger.
void PutPlType(const char* code, double maximum, const char* nature = "L",
               const char* acceptance = "A") {
  CmPayType t{};
  std::snprintf(t.code, sizeof t.code, "%s", code);
  t.max_amount = maximum;
  std::snprintf(t.nature, sizeof t.nature, "%s", nature);
  std::snprintf(t.acceptance, sizeof t.acceptance, "%s", acceptance);
  CmPayTypeExt x{};
  x.ledger[0] = 'P';
  file_select_ext(kCmPayTypeTable, -1, 0);
  ASSERT_EQ(file_writex(kCmPayTypeTable, 4, -1, &t, &x, 0, sizeof t, sizeof x), 1);
}

struct PlInst {
  int days;
  double pct;
  double amount;
  char balance;
  const char* type;
};

// Installment lines of a purchase document in polttrm.m.
void PutDocumentLines(const char* supplier, const char* document,
                      const std::vector<PlInst>& lines) {
  int n = 0;
  for (const PlInst& l : lines) {
    CmPlInstallment row{};
    std::snprintf(row.key, sizeof row.key, "%-8.8s%-10.10s%03u", supplier, document,
                  static_cast<unsigned>(++n) % 1000u);
    std::snprintf(row.days, sizeof row.days, "%03u", static_cast<unsigned>(l.days) % 1000u);
    row.balance_ind[0] = l.balance;
    std::snprintf(row.payment_type, sizeof row.payment_type, "%s", l.type);
    row.percent = l.pct;
    row.amount = l.amount;
    billtest::Put("CMFILESDD", "polttrm.m", row);
  }
}

class PlLettersTest : public BillsEngineTest {
 protected:
  void SetUp() override {
    BillsEngineTest::SetUp();
    if (IsSkipped()) return;
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    ASSERT_EQ(fw::syskey_write("CMPLLETTNO", "000041"), 0);
    supplier_.assign(plsupp_length + 1, '\0');
    PutText(&supplier_, 0, "S001");
    PutText(&supplier_, 20, "Paper Mill Ltd");
    PutText(&supplier_, 54, "1 Mill Lane");
    PutText(&supplier_, 652, "BILL");
    PutText(&supplier_, 666, "12345678");
    PutText(&supplier_, 688, "20-00-00");
    PutText(&supplier_, 710, "Northern Bank");
    PutText(&supplier_, 742, "Leeds");
    const FxDefinitionData* def = fx_definition_data(kPlSuppTable);
    supplier_ext_.assign(static_cast<size_t>(def != nullptr ? fx_x_size(*def) : 0) + 1, '\0');
    Ext("control_digit", "45");
    items_ = OpenTable("PLFILESDD", "plitem.m");
    ASSERT_GE(items_, 0);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      if (items_ >= 0) fw::dbi_close(items_, 0);
      ll_close(&list_);
    }
    BillsEngineTest::TearDown();
  }
  static constexpr int plsupp_length = 1369;

  static int OpenTable(const char* dirkey, const char* file) {
    const std::string path = bills_path(dirkey, file);
    return AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  }
  void Ext(const char* column, const std::string& value) {
    const int at = fx_x_offset(kPlSuppTable, column);
    ASSERT_GE(at, 0) << column;
    PutText(&supplier_ext_, at, value);
  }
  // The invoice's first batch row and its own open item (as the posting
  // engine writes it before the bills).
  std::vector<char> Invoice(const char* invoice, double value) {
    std::vector<char> row(1393 + 1, '\0');
    PutText(&row, 0, "PI0001");
    std::memcpy(row.data() + 6, "S001    ", 8);
    char number[16];
    std::snprintf(number, sizeof number, "%-10.10s", invoice);
    std::memcpy(row.data() + 14, number, 10);
    PutText(&row, 24, "/001");
    PutText(&row, 42, "07/01/26");
    PutNumber(&row, 110, 1.0);
    PutNumber(&row, 118, value);
    PutNumber(&row, 126, value);
    PutText(&row, 1257, "PI");
    std::vector<char> item(plitemrow::kRowLength, '\0');
    std::snprintf(item.data(), 19, "%-8.8s%-10.10s", "S001", invoice);
    PutText(&item, plitemrow::kItemDate, "07/01/26");
    PutText(&item, plitemrow::kType, "INV");
    PutNumber(&item, plitemrow::kBase, -value);
    PutNumber(&item, plitemrow::kTrans, -value);
    PutNumber(&item, plitemrow::kOsBase, -value);
    PutNumber(&item, plitemrow::kOsTrans, -value);
    PutText(&item, plitemrow::kStatus, "O");
    PutText(&item, plitemrow::kOurRef, "OUR1");
    EXPECT_GE(AWrite(items_, item.data(), plitemrow::kRowLength, 0), 0);
    return row;
  }
  int Letters(const std::vector<char>& invoice, double total, const char* category = "BILL") {
    if (list_.record_size == 0) cm_pl_letter_list_create(&list_);
    CmPlLetterInput in;
    in.invoice_row = invoice.data();
    in.supplier_row = supplier_.data();
    in.supplier_ext = supplier_ext_.data();
    in.category_code = category;
    in.total = total;
    in.items_handle = items_;
    in.control = "2100";
    in.nl_group = "0000000007";
    in.bills = &list_;
    in.decimals = 2;
    in.bank = "01";
    return cm_pl_letters(in);
  }
  // The bills of `invoice` as "number series amount;".
  static std::string Bills(const char* invoice) {
    ScopedHolder letters(cm_pllet_handle, fw::kOpenRead);
    char key[32];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", "S001", invoice);
    std::string s;
    CmPlLetter row{};
    if (!cm_pllet_read(key, 2, 0, &row, nullptr)) return s;
    do {
      if (std::strncmp(row.supp_doc, key, 18) != 0) break;
      char text[64];
      std::snprintf(text, sizeof text, "%s %s %.2f;", row.letter_no, row.series_no, row.amount);
      s += text;
    } while (cm_pllet_next(0, 2, &row, nullptr));
    return s;
  }
  // The open item of a bill: "type status trans os_trans".
  std::string BillItem(const char* number) {
    std::vector<char> row(plitemrow::kRowLength + 1, '\0');
    char key[32];
    std::snprintf(key, sizeof key, "%-8.8sCP%-8.8s", "S001", number);
    if (!cm_plitem_read(items_, key, 1, 0, row.data())) return "<missing>";
    char text[96];
    std::snprintf(text, sizeof text, "%s %s %.2f %.2f %s", row.data() + plitemrow::kType,
                  row.data() + plitemrow::kStatus, Number(row.data(), plitemrow::kTrans),
                  Number(row.data(), plitemrow::kOsTrans), row.data() + plitemrow::kControl);
    return text;
  }
  std::vector<char> supplier_, supplier_ext_;
  int items_ = -1;
  llist list_{};
};

TEST_P(PlLettersTest, InstallmentsBecomeBillsWithoutARemainderCorrection) {
  PutPlType("BIL", 0);
  PutPlType("MAX", 400);
  struct Case {
    const char* name;
    std::vector<PlInst> lines;
    double total;
    int written;
    const char* bills;
  };
  const std::vector<Case> cases = {
      {"one line at 100 % split at the maximum", {{30, 100, 0, ' ', "MAX"}}, 900, 3,
       "000042 001 400.00;000043 002 400.00;000044 003 100.00;"},
      {"three lines of 33.33 % take 99.99",
       {{10, 33.33, 0, ' ', "BIL"}, {20, 33.33, 0, ' ', "BIL"}, {30, 33.33, 0, ' ', "BIL"}}, 100,
       3, "000045 001 33.33;000046 002 33.33;000047 003 33.33;"},
      {"a fixed amount and the balance", {{10, 0, 30, ' ', "BIL"}, {20, 0, 0, 'B', "BIL"}}, 100,
       2, "000048 001 30.00;000049 002 70.00;"},
      {"an amount above the total is cut to it", {{10, 0, 80, ' ', "BIL"}, {20, 0, 50, ' ', "BIL"}},
       100, 2, "000050 001 80.00;000051 002 20.00;"},
      {"a line of a missing payment type is passed over",
       {{10, 50, 0, ' ', "NONE"}, {20, 50, 0, ' ', "BIL"}}, 100, 1, "000052 001 50.00;"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char invoice[16];
    std::snprintf(invoice, sizeof invoice, "INV%d", ++n);
    PutDocumentLines("S001", invoice, c.lines);
    EXPECT_EQ(Letters(Invoice(invoice, c.total), c.total), c.written);
    EXPECT_EQ(Bills(invoice), c.bills);
  }
  EXPECT_STREQ(syskey_val("CMPLLETTNO", "00"), "000052");
  // The run's list holds supplier and number of every bill.
  EXPECT_EQ(list_.record_count, 11);
}

TEST_P(PlLettersTest, BillsCarryTheirFieldsOpenItemsAndAuditRows) {
  PutPlType("MAX", 400, "L", "U");
  billtest::PutCategory("BILL", ' ', 0, 'Y', 1);
  billtest::PutTermsLine("BILL", "", "", 1, 30, 100, 0, ' ', "MAX", "");
  // No document lines: the category's terms lines serve.
  ASSERT_EQ(Letters(Invoice("INV1", 900), 900), 3);
  EXPECT_EQ(Bills("INV1"), "000042 001 400.00;000043 002 400.00;000044 003 100.00;");
  ScopedHolder letters(cm_pllet_handle, fw::kOpenRead);
  CmPlLetter bill{};
  CmPlLetterExt ext{};
  ASSERT_EQ(cm_pllet_read("000044", 1, 0, &bill, &ext), 1);
  EXPECT_EQ(std::string(bill.supp_doc), "S001    INV1      ");
  EXPECT_STREQ(bill.reference, "INV1");
  EXPECT_STREQ(bill.invoice_date, "07/01/26");
  EXPECT_STREQ(bill.due_date, "06/02/26");
  EXPECT_STREQ(bill.raise_date, "10/01/26");
  EXPECT_STREQ(bill.status, "U");  // the payment type's acceptance flag
  EXPECT_STREQ(bill.bank_account, "12345678");
  EXPECT_STREQ(bill.bank_code, "20-00-00");
  EXPECT_STREQ(bill.control, "45");
  EXPECT_STREQ(bill.payment_type, "MAX");
  EXPECT_STREQ(bill.payment_cat, "BILL");
  EXPECT_STREQ(bill.bank, "01");
  EXPECT_STREQ(bill.nl_group, "0000000007");
  EXPECT_DOUBLE_EQ(bill.amount, 100);
  EXPECT_DOUBLE_EQ(bill.amount2, 100);
  EXPECT_DOUBLE_EQ(bill.base_amount, 100);
  // The open items are negated, open and on the control account (no
  // matrix row).
  EXPECT_EQ(BillItem("000042"), "COP O -400.00 -400.00 2100");
  EXPECT_EQ(BillItem("000044"), "COP O -100.00 -100.00 2100");
  // One creation audit row per bill: the control account with the amount,
  // the item's account with it negated.
  ScopedHolder audit(cm_pltaud_handle, fw::kOpenRead);
  CmLetterAudit a{};
  ASSERT_EQ(cm_pltaud_read("000043    U", 1, 0, &a), 1);
  EXPECT_EQ(std::string(a.cust_doc), "S001    CP000043  ");
  EXPECT_STREQ(a.accounts[0], "2100");
  EXPECT_DOUBLE_EQ(a.amounts[0], 400);
  EXPECT_STREQ(a.accounts[1], "2100");
  EXPECT_DOUBLE_EQ(a.amounts[1], -400);
  EXPECT_STREQ(a.bank_code, "01");
  int rows = 0;
  CmLetterAudit walk{};
  cm_pltaud_find("", 1);
  while (rows < 10 && cm_pltaud_next(0, &walk)) ++rows;
  EXPECT_EQ(rows, 3);
}

TEST_P(PlLettersTest, NatureDGivesPositiveClosedItems) {
  PutPlType("DIR", 0, "D");
  PutDocumentLines("S001", "INV1", {{30, 100, 0, ' ', "DIR"}});
  ASSERT_EQ(Letters(Invoice("INV1", 250), 250), 1);
  EXPECT_EQ(BillItem("000042"), "COP C 250.00 0.00 2100");
}

TEST_P(PlLettersTest, ANumberIsUsedUpWhenItsBillCannotBeWritten) {
  PutPlType("MAX", 400);
  // Bill 000042 exists already: the first bill's write fails.
  {
    ScopedHolder letters(cm_pllet_handle, fw::kOpenUpdate);
    CmPlLetter old{};
    std::snprintf(old.letter_no, sizeof old.letter_no, "000042");
    std::snprintf(old.supp_doc, sizeof old.supp_doc, "%-8.8s%-10.10s", "S009", "OLD");
    ASSERT_EQ(cm_pllet_write(&old, nullptr), 1);
  }
  PutDocumentLines("S001", "INV1", {{30, 100, 0, ' ', "MAX"}});
  EXPECT_EQ(Letters(Invoice("INV1", 900), 900), 2);
  EXPECT_EQ(Bills("INV1"), "000043 002 400.00;000044 003 100.00;");
  EXPECT_STREQ(syskey_val("CMPLLETTNO", "00"), "000044");
  // The failed bill has no open item.
  EXPECT_EQ(BillItem("000042"), "<missing>");
  EXPECT_EQ(list_.record_count, 2);
}

TEST_P(PlLettersTest, ACounterThatCannotStepEndsThroughTheAbortPath) {
  PutPlType("MAX", 400);
  // The stored number is wider than the counter's six digits.
  ASSERT_EQ(fw::syskey_write("CMPLLETTNO", "0000041"), 0);
  syskey_cache_clear();
  PutDocumentLines("S001", "INV1", {{30, 100, 0, ' ', "MAX"}});
  const std::vector<char> invoice = Invoice("INV1", 900);
  fw::set_unattended(true);
  const fw::ProgramEnd end = tptest::program_end([&] { Letters(invoice, 900); });
  fw::set_unattended(false);
  EXPECT_NE(end.status, 0);
  EXPECT_NE(end.message.find("CMPLLETTNO"), std::string::npos) << end.message;
  EXPECT_EQ(Bills("INV1"), "");
  // No open item under a blank bill number either.
  EXPECT_EQ(BillItem(""), "<missing>");
  EXPECT_EQ(list_.record_count, 0);
}

TEST_P(PlLettersTest, WhetherAnInvoiceRaisesBills) {
  billtest::PutCategory("BILL", ' ', 0, 'Y', 1);
  billtest::PutCategory("NOTE", ' ', 0, 'N', 1);
  billtest::PutCategory("OTHR", ' ', 0, 'Y', 1);
  struct Case {
    const char* name;
    const char* given;
    const char* refusal;
    const char* supplier_category;
    int answer;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"the supplier's category asks for bills", "", "", "BILL", 1, "BILL"},
      {"a given category wins", "OTHR", "", "NOTE", 1, "OTHR"},
      {"an unknown given category falls back to the supplier's", "XXXX", "", "BILL", 1, "BILL"},
      {"terms flag not Y", "", "", "NOTE", 0, ""},
      {"a missing category", "", "", "NONE", 0, ""},
      {"the supplier refuses bills", "", "Y", "BILL", 0, ""},
      {"the refusal in lower case", "", "y", "BILL", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutText(&supplier_, 652, c.supplier_category);
    Ext("copstat_ind", c.refusal);
    char code[8];
    std::snprintf(code, sizeof code, "%s", c.given);
    CmPayCategory category{};
    EXPECT_EQ(cm_pl_needs_letters("pl", supplier_.data(), &category, "INV1", -1, -1, code,
                                  supplier_ext_.data()),
              c.answer);
    if (c.answer == 1) {
      EXPECT_STREQ(code, c.code);
    }
  }
}

// The schedule lines of supplier S001's item `item` as "inst amount status;".
std::string Schedule(const char* item) {
  std::string s;
  for (int i = 1; i < 20; ++i) {
    CmScheduleLine line{};
    std::snprintf(line.ledger, sizeof line.ledger, "P");
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "S001");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", item);
    std::snprintf(line.installment, sizeof line.installment, "%02d", i);
    if (!cm_schedule_line_read(&line, 0)) break;
    char text[64];
    std::snprintf(text, sizeof text, "%.2s %.2f %s %s;", line.installment, line.amount,
                  line.letter_status, line.payment_cat);
    s += text;
  }
  return s;
}

TEST_P(PlLettersTest, InvoicesWithoutBillsGetTheirSchedule) {
  PutPlType("BIL", 0);
  billtest::PutCategory("BILL", ' ', 0, 'Y', 3);
  for (int i = 1; i <= 3; ++i) {
    billtest::PutTermsLine("BILL", "", "", i, 30 * i, 33.33, 0, ' ', "BIL", i == 2 ? "U" : "");
  }
  std::vector<char> invoice = Invoice("INV1", 100);
  std::vector<char> item(plitemrow::kRowLength + 1, '\0');
  ASSERT_EQ(cm_plitem_read(items_, "S001    INV1      ", 1, 0, item.data()), 1);
  const FxDefinitionData* def = fx_definition_data(kPlitemTable);
  std::vector<char> item_ext(static_cast<size_t>(fx_x_size(*def)) + 1, '\0');
  PutText(&item_ext, fx_x_offset(kPlitemTable, "payment_category"), "BILL");
  EXPECT_EQ(cm_pl_letter_gen("P", 2, supplier_.data(), supplier_ext_.data(), item.data(),
                             item_ext.data(), invoice.data(), nullptr),
            3);
  // No remainder rule: 99.99 in all. The status is the line's, else the
  // payment type's acceptance flag.
  EXPECT_EQ(Schedule("INV1"), "01 33.33 A BILL;02 33.33 U BILL;03 33.33 A BILL;");
  // The invoice's own lines come first when it has any.
  std::vector<char> second = Invoice("INV2", 100);
  PutDocumentLines("S001", "INV2", {{0, 0, 40, ' ', "BIL"}, {30, 0, 0, 'B', "BIL"}});
  ASSERT_EQ(cm_plitem_read(items_, "S001    INV2      ", 1, 0, item.data()), 1);
  EXPECT_EQ(cm_pl_letter_gen("P", 2, supplier_.data(), supplier_ext_.data(), item.data(),
                             item_ext.data(), second.data(), nullptr),
            2);
  EXPECT_EQ(Schedule("INV2"), "01 40.00 A BILL;02 60.00 A BILL;");
}

TEST_P(PlLettersTest, AMissingPaymentTypeInTheScheduleEndsThroughTheAbortPath) {
  billtest::PutCategory("BILL", ' ', 0, 'Y', 1);
  billtest::PutTermsLine("BILL", "", "", 1, 30, 100, 0, ' ', "GONE", "");
  std::vector<char> invoice = Invoice("INV1", 100);
  std::vector<char> item(plitemrow::kRowLength + 1, '\0');
  ASSERT_EQ(cm_plitem_read(items_, "S001    INV1      ", 1, 0, item.data()), 1);
  const FxDefinitionData* def = fx_definition_data(kPlitemTable);
  std::vector<char> item_ext(static_cast<size_t>(fx_x_size(*def)) + 1, '\0');
  PutText(&item_ext, fx_x_offset(kPlitemTable, "payment_category"), "BILL");
  fw::set_unattended(true);
  const fw::ProgramEnd end = tptest::program_end([&] {
    cm_pl_letter_gen("P", 2, supplier_.data(), supplier_ext_.data(), item.data(), item_ext.data(),
                     invoice.data(), nullptr);
  });
  fw::set_unattended(false);
  EXPECT_NE(end.status, 0);
  EXPECT_NE(end.message.find("GONE"), std::string::npos) << end.message;
  EXPECT_EQ(Schedule("INV1"), "");
}

TEST_P(PlLettersTest, CrossReferencesTieEachBillToItsInvoice) {
  const int xref = OpenTable("PLFILESDD", "plxref.m");
  ASSERT_GE(xref, 0);
  CmPlLetter bill{};
  std::snprintf(bill.letter_no, sizeof bill.letter_no, "000042");
  std::snprintf(bill.supp_doc, sizeof bill.supp_doc, "%-8.8s%-10.10s", "S001", "INV1");
  std::snprintf(bill.reference, sizeof bill.reference, "REF1");
  bill.amount = 400;
  EXPECT_EQ(cm_pl_letter_xref_write(&bill, xref, "06/02/26", 400, "INV1"), 1);
  char row[plxrefrow::kRowLength + 1] = {};
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-10.10s", "S001", "INV1", "CP000042");
  ASSERT_GE(ARead(xref, fw::kReadDirect, key, 1, 0, row, plxrefrow::kRowLength), 0);
  EXPECT_DOUBLE_EQ(Number(row, plxrefrow::kAmount), 400);
  EXPECT_STREQ(row + 44, "REF1");
  EXPECT_STREQ(row + 56, "INV");
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-10.10s", "S001", "CP000042", "INV1");
  ASSERT_GE(ARead(xref, fw::kReadDirect, key, 1, 0, row, plxrefrow::kRowLength), 0);
  EXPECT_STREQ(row + 56, "COP");
  // A second pair for the same bill is refused (the pair exists).
  EXPECT_EQ(cm_pl_letter_xref_write(&bill, xref, "06/02/26", 400, "INV1"), 0);
  fw::dbi_close(xref, 0);
}

TEST_P(PlLettersTest, ThePostingFlagAndTheStatusTexts) {
  cm_plltpost_next("YES");
  EXPECT_STREQ(syskey_val("CMPLLTPOST", "00"), "YES");
  cm_plltpost_next("NO");
  EXPECT_STREQ(syskey_val("CMPLLTPOST", "00"), "NO");
  CmPlLetter bill{};
  char text[21];
  bill.status[0] = 'A';
  EXPECT_EQ(std::string(cm_pl_letter_status(text, &bill)), fw::fmsg("accept_stat", nullptr));
  bill.status[0] = 'P';  // a sales-ledger status: not one of a purchase bill
  EXPECT_EQ(std::string(cm_pl_letter_status(text, &bill)),
            std::string(fw::fmsg("not_yet_posted", nullptr)).substr(0, 20));
}

TEST_P(PlLettersTest, BillsArePrintedOnTheBillForm) {
  PutPlType("MAX", 400);
  PutDocumentLines("S001", "INV1", {{30, 100, 0, ' ', "MAX"}});
  // The supplier the form reads.
  {
    const int h = OpenTable("PLFILESDD", "plsupp.m");
    ASSERT_GE(h, 0);
    file_select_ext(kPlSuppTable, -1, 0);
    ASSERT_GE(writex(kPlSuppTable, h, supplier_.data(), supplier_ext_.data(), 0, plsupp_length,
                     static_cast<int>(supplier_ext_.size()) - 1),
              1);
    fw::dbi_close(h, 0);
  }
  ASSERT_EQ(Letters(Invoice("INV1", 900), 900), 3);
  // A list entry whose bill is missing is passed over.
  char ghost[kCmPlListRecord + 1];
  std::snprintf(ghost, sizeof ghost, "%-8.8s%-6.6s", "S001", "000099");
  ll_write(&list_, ghost);
  EXPECT_EQ(cm_pl_letter_print(&list_, -1, -1, 0), 3);
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(fw::spool_dir())) {
    std::ifstream in(entry.path());
    std::stringstream s;
    s << in.rdbuf();
    text += s.str();
  }
  EXPECT_NE(text.find("Bill 000042"), std::string::npos) << text;
  EXPECT_NE(text.find("Bill 000044"), std::string::npos) << text;
  EXPECT_NE(text.find("Pay to Paper Mill Ltd"), std::string::npos) << text;
  EXPECT_NE(text.find("400.00"), std::string::npos) << text;
  EXPECT_EQ(text.find("000099"), std::string::npos) << text;
}

// The purchase ledger's keys decide whether a supplier's currency has a
// rate; the sales ledger's do not count. A blank currency needs none.
TEST_P(PlLettersTest, CurrencyCheckOfThePurchaseLedger) {
  cur_rate_last()->rate = 3;
  EXPECT_EQ(cm_pl_currency_check("   "), -1);
  EXPECT_EQ(cur_rate_last()->rate, 1);
  EXPECT_STREQ(cur_rate_last()->code, "");
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"BASECURR", "GBP"}, {"PLYEAR", "26"}, {"PLCURRTYPE", "PE"}, {"PLPERIOD", "07"},
           {"SLYEAR", "25"}, {"SLCURRTYPE", "XX"}, {"SLPERIOD", "01"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  syskey_cache_clear();
  cur_cache_clear();
  tptest::CurrencyTables tables(tptest::Scheme::kOlder);
  tables.Currency("GBP", "Pounds", 2);
  tables.Currency("USD", "Dollars", 2);
  tables.Currency("CHF", "Francs", 2);
  tables.Type("PE", "Period", "P");
  tables.Pair("GBP", "USD", "/", {26}, "PE");
  tables.Rate("GBP", 26, "USD", "PE", "", "07", 1.5);
  EXPECT_EQ(cm_pl_currency_check("USD"), -1);
  EXPECT_EQ(cur_rate_last()->rate, 1) << "the rate found is not handed on";
  EXPECT_EQ(cm_pl_currency_check("CHF"), 0);
  EXPECT_EQ(cur_rate_last()->rate, 1);
  // Another purchase-ledger year has no rate for the dollar.
  ASSERT_EQ(fw::syskey_write("PLYEAR", "27"), 0);
  syskey_cache_clear();
  cur_cache_clear();
  EXPECT_EQ(cm_pl_currency_check("USD"), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PlLettersTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
