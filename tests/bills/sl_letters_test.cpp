// Bills raised at sales-invoice posting: the passes over an invoice's
// installments (percentages, amounts, the balance), minimum and maximum
// amounts with their splits, numbering, print jobs, the charges, the
// rounding difference, the bill open items with their audit rows and
// cross-references, and the removal of a refused invoice's bills; the
// charges of an order as order lines and the bill open items of an order.
#include "bills/sl_letters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_charges.h"
#include "bills/bill_print.h"
#include "bills/payment_terms.h"
#include "bills_test_env.h"
#include "extensions/fx_layout.h"
#include "fixtures/refuse_writes.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/systemkeys.h"
#include "framework/syskeys.h"
#include "bm_letters_env.h"
#include "fixtures/program_end.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "foundation/vat_codes.h"
#include "framework/dates.h"
#include "posting/slipst.h"
#include "posting/slitem.h"
#include "table/dict_helpers.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

struct Inst {
  int days;
  double pct;
  double amount;
  char balance;
  const char* type;
  const char* status;
};

void PutInstallments(const char* order, const std::vector<Inst>& lines) {
  ASSERT_GE(cm_installment_handle(1, fw::kOpenUpdate), 0);
  int n = 0;
  for (const Inst& l : lines) {
    CmInstallment row{};
    ++n;
    std::snprintf(row.key, sizeof row.key, "%-10.10s%03u", order, static_cast<unsigned>(n) % 1000u);
    std::snprintf(row.terms, sizeof row.terms, "%03u", static_cast<unsigned>(l.days) % 1000u);
    row.apport = l.pct;
    CmInstallmentExt ext{};
    ext.amount = l.amount;
    ext.balance_ind[0] = l.balance;
    std::snprintf(ext.payment_type, sizeof ext.payment_type, "%s", l.type);
    std::snprintf(ext.status, sizeof ext.status, "%s", l.status);
    ASSERT_EQ(cm_installment_write(&row, &ext, "1"), 1);
  }
  cm_installment_handle(2, 0);
}

void PutType(const char* code, double maximum, const char* charge = "", const char* incl = "",
             const char* print_kind = "1") {
  billtest::PutLetterPayType(code, maximum, charge, incl, print_kind);
}

class SlLettersTest : public BillsEngineTest {
 protected:
  void SetUp() override {
    BillsEngineTest::SetUp();
    if (IsSkipped()) return;
    billtest::PutLetterRunKeys();
    std::snprintf(cat_.code, sizeof cat_.code, "BILL");
    customer_.assign(1807, '\0');
    ext_.assign(kCmSlCustExtLength, '\0');
    header_.assign(cmorderhead::kRowLength, '\0');
    // The order's customer where the order table keeps it; the old place
    // (695) holds another text, so a generation reading there would key the
    // bills by it.
    DescriptionPtr order_table = DescribeTable("ophead", "test");
    ASSERT_NE(order_table, nullptr);
    const fw::DbColumn* customer = nullptr;
    ASSERT_TRUE(find_column(*order_table, "customer", &customer, nullptr));
    EXPECT_EQ(customer->offset, cmorderhead::kCustomer);
    std::snprintf(header_.data() + customer->offset, 9, "C001");
    std::snprintf(header_.data() + 695, 9, "WRONG");
  }
  void MinimumAmount(double m) { std::memcpy(customer_.data() + 1179, &m, sizeof m); }
  int Letters(const char* invoice, double total, const char* function = "FUNC0") {
    return cm_sl_letters(total, header_.data(), invoice, invoice, "07/01/26", pap_, 2, "BILL",
                         customer_.data(), ext_.data(), "", "", 1.0, -1, function, "01", &cat_,
                         nullptr, "10/01/26");
  }
  // The bills of `invoice` as "series amount net;".
  static std::string Bills(const char* invoice) {
    ScopedHolder letters(cm_letters_handle, fw::kOpenRead);
    char key[32];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", "C001", invoice);
    std::string s;
    CmLetter row{};
    CmLetterExt ext{};
    for (int first = 1; cm_letters_read(key, 0, &row, &ext, first); first = 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%s %.2f %.2f;", row.series_no, row.amount, ext.net_amount);
      s += text;
    }
    return s;
  }
  // The job of bill `number` in the pap table, "" when it has no row.
  std::string Job(int number) {
    if (cm_pap_op_handle(pap_, 1, fw::kOpenRead) < 0) return "<no table>";
    std::string job;
    for (int j = 0; j < 15 && job.empty(); ++j) {
      char key[32];
      std::snprintf(key, sizeof key, "%02d%06d    ", j, number);
      CmPapRow row{};
      if (cm_pap_read('S', key, 0, &row)) job = std::string(row.job, 2);
    }
    cm_pap_op_handle(pap_, 2, 0);
    return job;
  }
  char pap_[32] = "";
  CmPayCategory cat_{};
  std::vector<char> customer_, ext_, header_;
};

TEST_P(SlLettersTest, InstallmentsBecomeBills) {
  PutType("BIL", 0);
  PutType("MAX", 300);
  struct Case {
    const char* name;
    std::vector<Inst> lines;
    double total;
    double minimum;
    int written;
    const char* bills;
  };
  const std::vector<Case> cases = {
      {"a percentage and the balance",
       {{30, 50, 0, ' ', "BIL", "A"}, {60, 0, 0, 'B', "BIL", "U"}}, 1000, 0, 2,
       "01 500.00 500.00;02 500.00 500.00;"},
      {"a split at the maximum with a remainder", {{30, 100, 0, ' ', "MAX", "A"}}, 1000, 50, 4,
       "01 300.00 300.00;02 300.00 300.00;03 300.00 300.00;04 100.00 100.00;"},
      {"a remainder below the minimum goes into the last bill",
       {{30, 100, 0, ' ', "MAX", "A"}}, 1000, 150, 3,
       "01 300.00 300.00;02 300.00 300.00;03 400.00 400.00;"},
      {"a fixed amount and the balance", {{10, 0, 30, ' ', "BIL", "A"}, {20, 0, 0, 'b', "BIL", "A"}},
       100, 0, 2, "01 30.00 30.00;02 70.00 70.00;"},
      {"an amount above what is left takes the rest",
       {{10, 0, 80, ' ', "BIL", "A"}, {20, 0, 50, ' ', "BIL", "A"}}, 100, 0, 2,
       "01 80.00 80.00;02 20.00 20.00;"},
      {"percentage rounding goes to the last bill",
       {{10, 33.33, 0, ' ', "BIL", "A"}, {20, 33.33, 0, ' ', "BIL", "A"}, {30, 33.33, 0, ' ', "BIL", "A"}},
       100, 0, 3, "01 33.33 33.33;02 33.33 33.33;03 33.34 33.33;"},
      // Its amount reaches the last bill through the rounding difference.
      {"an installment below the minimum is skipped",
       {{10, 2, 0, ' ', "BIL", "A"}, {20, 98, 0, ' ', "BIL", "A"}}, 1000, 50, 1,
       "01 1000.00 980.00;"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char invoice[16];
    std::snprintf(invoice, sizeof invoice, "INV%d", ++n);
    MinimumAmount(c.minimum);
    PutInstallments(invoice, c.lines);
    EXPECT_EQ(Letters(invoice, c.total), c.written);
    EXPECT_EQ(Bills(invoice), c.bills);
  }
}

TEST_P(SlLettersTest, NumbersWrapAndBillsCarryTheirFields) {
  PutType("BIL", 0);
  ASSERT_EQ(fw::syskey_write("CMLASTLETT", "999999"), 0);
  ASSERT_EQ(fw::syskey_write("CMLETTPOST", "NO"), 0);
  PutInstallments("INV1", {{30, 100, 0, ' ', "BIL", "A"}});
  ASSERT_EQ(Letters("INV1", 250), 1);
  EXPECT_STREQ(syskey_val("CMLASTLETT", "00"), "000001");
  EXPECT_STREQ(syskey_val("CMLETTPOST", "00"), "YES");
  ScopedHolder letters(cm_letters_handle, fw::kOpenRead);
  CmLetter bill{};
  CmLetterExt ext{};
  ASSERT_EQ(cm_letter_read("000001    ", 1, 0, &bill, &ext), 1);
  EXPECT_EQ(std::string(bill.letter_no), "000001    ");
  EXPECT_EQ(std::string(bill.cust_doc), "C001    INV1      ");
  EXPECT_STREQ(bill.due_date, "06/02/26");
  EXPECT_STREQ(bill.raise_date, "10/01/26");
  EXPECT_STREQ(bill.bank, "01");
  EXPECT_STREQ(bill.discount_ind, "N");
  EXPECT_EQ(std::string(bill.item_prefix, 2), "CP");
  EXPECT_STREQ(bill.status, "A");
  EXPECT_STREQ(ext.pay_type, "BIL");
  EXPECT_STREQ(ext.payment_category, "BILL");
  EXPECT_EQ(+bill.amount_copy, 250);
}

// A bill counter the database refuses to rewrite (a trigger on its key
// row) gives no number: the run ends through the abort path before a bill
// is written, and the counter keeps its value, so no number is handed out
// twice.
TEST_P(SlLettersTest, ACounterThatCannotBeRewrittenEndsTheRun) {
  PutType("BIL", 0);
  ASSERT_EQ(fw::syskey_write("CMLASTLETT", "000041"), 0);
  tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres, "sysdir.m", "UPDATE",
                       "OLD.name LIKE 'CMLASTLETT%'");
  PutInstallments("INV1", {{30, 100, 0, ' ', "BIL", "A"}});
  fw::set_unattended(true);
  const fw::ProgramEnd end = tptest::program_end([&] { Letters("INV1", 250); });
  fw::set_unattended(false);
  EXPECT_NE(end.status, 0);
  EXPECT_NE(end.message.find("CMLASTLETT"), std::string::npos) << end.message;
  EXPECT_EQ(Bills("INV1"), "");
  syskey_cache_clear();
  EXPECT_STREQ(syskey_val("CMLASTLETT", "00"), "000041");
}

TEST_P(SlLettersTest, PrintJobs) {
  PutType("BIL", 0);
  PutType("ZER", 0, "", "", "0");
  PutType("NOP", 0, "", "", "X");
  // Due today (days 0 from an invoice of today), by band, above every band,
  // print kind "0", a type that is never printed.
  PutInstallments("INV1", {{3, 10, 0, ' ', "BIL", "A"}, {30, 10, 0, ' ', "BIL", "A"},
                           {40, 0, 0, 'B', "BIL", "A"}});
  PutInstallments("INV2", {{30, 50, 0, ' ', "ZER", "A"}, {30, 50, 0, ' ', "NOP", "A"}});
  ASSERT_EQ(Letters("INV1", 20000), 3);
  ASSERT_EQ(Letters("INV2", 100), 2);
  EXPECT_EQ(Job(1), "13");
  EXPECT_EQ(Job(2), "04");
  EXPECT_EQ(Job(3), "");
  EXPECT_EQ(Job(4), "00");
  EXPECT_EQ(Job(5), "");
  // With CMSPOOL and the category "NO" every bill goes to job 14.
  ASSERT_EQ(fw::syskey_write("CMSPOOLBILL", "NO"), 0);
  PutInstallments("INV3", {{30, 100, 0, ' ', "BIL", "A"}});
  ASSERT_EQ(Letters("INV3", 100), 1);
  EXPECT_EQ(Job(6), "14");
}

TEST_P(SlLettersTest, NoInstallmentsAndTooSmallInstallments) {
  PutType("BIL", 0);
  PutType("OTH", 0);
  // No lines: one bill for the whole total, without payment type, and no
  // print row.
  testing::internal::CaptureStderr();
  ASSERT_EQ(Letters("INV1", 75), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Bills("INV1"), "01 75.00 75.00;");
  EXPECT_EQ(Job(1), "");
  // Two installments below the minimum with different payment types stop
  // the generation.
  MinimumAmount(50);
  PutInstallments("INV2", {{10, 2, 0, ' ', "BIL", "A"}, {20, 3, 0, ' ', "OTH", "A"},
                           {30, 95, 0, ' ', "BIL", "A"}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Letters("INV2", 1000), 0);
  testing::internal::GetCapturedStderr();
  // A payment type that does not exist ends the run through the abort path.
  PutInstallments("INV3", {{10, 100, 0, ' ', "XXX", "A"}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(tptest::AbortText([&] { Letters("INV3", 100); }),
            tptest::Msg("payment_type_missing", "XXX"));
  testing::internal::GetCapturedStderr();
}

TEST_P(SlLettersTest, IncludedChargesGrowTheBillsAndSplitWithThem) {
  cevat_row v{};
  std::snprintf(v.code, sizeof v.code, "Z");
  billtest::Put("CEFILESDD", "cevat.m", v);
  CmChargeRow charge{};
  std::snprintf(charge.code, sizeof charge.code, "C1");
  std::snprintf(charge.account[0], sizeof charge.account[0], "4900");
  std::snprintf(charge.kind[0], sizeof charge.kind[0], "P");
  charge.value[0] = 1;
  std::snprintf(charge.cumulate[0], sizeof charge.cumulate[0], "n");
  std::snprintf(charge.vat_code[0], sizeof charge.vat_code[0], "Z");
  billtest::Put("CMFILESDD", "cmcharge.m", charge);
  PutType("INC", 400, "C1", "I");
  PutType("EXC", 0, "C1", "");
  PutInstallments("INV1", {{30, 50, 0, ' ', "INC", "A"}, {60, 0, 0, 'B', "INC", "U"}});
  ASSERT_EQ(Letters("INV1", 1000), 4);
  // 500.00 + 5.00 charges, split at 400.00: the bills sum to the total plus
  // the included charges; the net amounts to the total.
  EXPECT_EQ(Bills("INV1"),
            "01 400.00 400.00;02 105.00 100.00;03 400.00 400.00;04 105.00 100.00;");
  // Charges that are not included leave the bills at the installments.
  PutInstallments("INV2", {{30, 100, 0, ' ', "EXC", "A"}});
  ASSERT_EQ(Letters("INV2", 200), 1);
  EXPECT_EQ(Bills("INV2"), "01 200.00 200.00;");
}

TEST_P(SlLettersTest, AMaximumBelowOneUnitDoesNotSplit) {
  PutType("TIN", 0.5);
  PutInstallments("INV1", {{30, 100, 0, ' ', "TIN", "A"}});
  ASSERT_EQ(Letters("INV1", 10), 1);
  EXPECT_EQ(Bills("INV1"), "01 10.00 10.00;");
}

// Rows of table file `file` (dirkey) whose bytes begin with `prefix`.
int CountRows(const char* dirkey, const char* file, const std::string& prefix, int length) {
  const std::string path = bills_path(dirkey, file);
  const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  if (h < 0) return -1;
  int n = 0;
  std::vector<char> row(static_cast<size_t>(length) + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
  while (ARead(h, fw::kReadNext, key, 1, 0, row.data(), length) >= 0) {
    if (std::string(row.data(), prefix.size()) == prefix) ++n;
  }
  fw::dbi_close(h, 0);
  return n;
}

TEST_P(SlLettersTest, BillOpenItemsAuditRowsAndCrossReferencesAndTheirRemoval) {
  PutType("BIL", 0);
  PutInstallments("INV1", {{30, 60, 0, ' ', "BIL", "A"}, {60, 0, 0, 'B', "BIL", "U"}});
  ASSERT_EQ(Letters("INV1", 100), 2);
  ASSERT_GE(slitem_handle(1, fw::kOpenUpdate), 0);
  std::vector<char> own(slitemrow::kRowLength + 1, '\0');
  std::snprintf(own.data(), 19, "%-8.8s%-10.10s", "C001", "INV1");
  std::snprintf(own.data() + slitemrow::kGroupNo, 11, "0000000007");
  char control[40] = {};
  std::snprintf(control + 11, 18, "1100");
  const auto records = [&] {
    return cm_sl_letter_records("C001", std::string(1376, '\0').c_str(), "INV1", "", 0, 2,
                                own.data(), "", nullptr, "", control, "", "");
  };
  ASSERT_EQ(records(), 0);
  // One "CP" item per bill carrying the bill, its type "COP", the matrix's
  // default account (none here: the control account).
  const int items = slitem_handle(3, 0);
  std::vector<char> item(slitemrow::kRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = "C001    CP000002";
  ASSERT_GE(ARead(items, fw::kReadDirect, key, 1, 0, item.data(), slitemrow::kRowLength), 0);
  double amount, open;
  std::memcpy(&amount, item.data() + slitemrow::kAmount, sizeof amount);
  std::memcpy(&open, item.data() + slitemrow::kOpen, sizeof open);
  EXPECT_EQ(amount, 40);
  EXPECT_EQ(open, 40);
  EXPECT_STREQ(item.data() + slitemrow::kType, "COP");
  EXPECT_STREQ(item.data() + slitemrow::kReference, "INV1");
  EXPECT_STREQ(item.data() + slitemrow::kDueDate, "08/03/26");
  EXPECT_STREQ(item.data() + slitemrow::kControl, "1100");
  EXPECT_EQ(CountRows("CMFILESDD", "cmletaud.m", "000001    A", 313), 1);
  EXPECT_EQ(CountRows("CMFILESDD", "cmletaud.m", "000002    U", 313), 1);
  EXPECT_EQ(CountRows("SLFILESDD", "slxref.m", "C001    INV1", 79), 2);
  EXPECT_EQ(CountRows("SLFILESDD", "slxref.m", "C001    CP000001", 79), 1);
  {
    ScopedHolder letters(cm_letters_handle, fw::kOpenRead);
    CmLetter bill{};
    ASSERT_EQ(cm_letter_read("000001", 1, 0, &bill, nullptr), 1);
    EXPECT_STREQ(bill.nl_group, "0000000007");
  }
  // The items exist already: a duplicate.
  EXPECT_EQ(records(), 1);

  // A refused invoice leaves nothing of its bills behind; the numbers stay
  // used.
  cm_sl_letters_undo("C001", "INV1", pap_);
  EXPECT_EQ(Bills("INV1"), "");
  EXPECT_EQ(CountRows("SLFILESDD", "slitem.m", "C001    CP", slitemrow::kRowLength), 0);
  EXPECT_EQ(CountRows("CMFILESDD", "cmletaud.m", "00000", 313), 0);
  EXPECT_EQ(CountRows("SLFILESDD", "slxref.m", "C001", 79), 0);
  EXPECT_EQ(Job(1), "");
  EXPECT_EQ(Job(2), "");
  EXPECT_STREQ(syskey_val("CMLASTLETT", "00"), "000002");
  // An invoice without bills: result 3.
  EXPECT_EQ(records(), 3);
  slitem_handle(2, 0);
}

// Under the newer currency handling the bills of a foreign invoice convert
// with the invoice's own rates (its open item's extension), whatever record
// is current, and carry them; the last bill takes what is left of the
// invoice's base amount. Bills in the base currency keep their amount as
// base at rate 1 "*".
TEST_P(SlLettersTest, BillOpenItemsConvertWithTheInvoicesOwnRates) {
  Module(true, "DA0659 DA0766");
  ASSERT_EQ(fw::syskey_write("BASECURR", "GBP"), 0);
  syskey_cache_clear();
  PutType("BIL", 0);
  char control[40] = {};
  std::snprintf(control + 11, 18, "1100");
  const int item_table = 76;  // slitem.m
  const FxDefinitionData* def = fx_definition_data(item_table);
  ASSERT_NE(def, nullptr);
  struct Case {
    const char* invoice;
    const char* currency;
    double invoice_base;
    double base1, base2;  // the two bills' base amounts
    double rate;
    const char* op;
  };
  for (const Case& c : {Case{"INV1", "USD", 50, 30, 20, 2, "/"},
                        Case{"INV2", "", 100, 60, 40, 1, "*"}}) {
    SCOPED_TRACE(c.invoice);
    PutInstallments(c.invoice, {{30, 60, 0, ' ', "BIL", "A"}, {60, 0, 0, 'B', "BIL", "U"}});
    ASSERT_EQ(Letters(c.invoice, 100), 2);
    ASSERT_GE(slitem_handle(1, fw::kOpenUpdate), 0);
    std::vector<char> own(slitemrow::kRowLength + 1, '\0');
    std::snprintf(own.data(), 19, "%-8.8s%-10.10s", "C001", c.invoice);
    std::memcpy(own.data() + slitemrow::kBase, &c.invoice_base, 8);
    std::vector<char> ext(static_cast<size_t>(fx_x_size(*def)) + 8, '\0');
    const double two = 2;
    std::memcpy(ext.data() + fx_x_offset(item_table, "exrate1"), &two, 8);
    std::memcpy(ext.data() + fx_x_offset(item_table, "exop1"), "/", 2);
    // Another document's record is the current one.
    cur_conv_set("GBP", "USD", 10, "*", 0, "", "07/01/26", "", 0, 0);
    ASSERT_EQ(cm_sl_letter_records("C001", std::string(1376, '\0').c_str(), c.invoice,
                                   c.currency, 0, 2, own.data(), "", ext.data(), "", control, "",
                                   ""),
              0);
    const int items = slitem_handle(3, 0);
    ScopedHolder letters(cm_letters_handle, fw::kOpenRead);
    char cust_doc[32];
    std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", "C001", c.invoice);
    CmLetter bill{};
    CmLetterExt bext{};
    int n = 0;
    for (int first = 1; cm_letters_read(cust_doc, 0, &bill, &bext, first); first = 0, ++n) {
      const double want = n == 0 ? c.base1 : c.base2;
      EXPECT_NEAR(bill.base_amount, want, 0.001) << n;
      const double rate = bext.exrate1;  // the packed field, copied before comparing
      EXPECT_EQ(rate, c.rate) << n;
      EXPECT_STREQ(bext.exop1, c.op) << n;
      std::vector<char> item(slitemrow::kRowLength + 1, '\0');
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%-8.8sCP%-8.8s", "C001", bill.letter_no);
      ASSERT_GE(ARead(items, fw::kReadDirect, key, 1, 0, item.data(), slitemrow::kRowLength), 0);
      double base;
      std::memcpy(&base, item.data() + slitemrow::kBase, sizeof base);
      EXPECT_NEAR(base, want, 0.001) << n;
    }
    EXPECT_EQ(n, 2);
    slitem_handle(2, 0);
  }
}

// The bills of a customer in another currency: the generation fills the
// shared record from the customer's currency into the base currency, so
// that a bill amount converts into base (the amount bands) and a base
// value back into the customer's currency (fixed charges).
TEST_P(SlLettersTest, ForeignBillsConvertFromTheCustomersCurrencyIntoBase) {
  Module(true, "DA0659 DA0766");
  for (auto [k, v] : {std::pair{"BASECURR", "GBP"}, {"SLCURRTYPE", "SP"},
                      {"FINPERCAL", "MONTHLY"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  // January and February 2026 of a monthly calendar.
  const int calendar = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
  ASSERT_GE(calendar, 0);
  for (int month = 1; month <= 2; ++month) {
    char row[kCalendarRowLength] = {};
    char text[kCalendarRowLength + 1];
    std::snprintf(text, sizeof text, "%-10s%04d%02d", "MONTHLY", 2026, month);
    std::memcpy(row, text, 16);
    std::snprintf(text, sizeof text, "%04d%02d01", 2026, month);
    std::memcpy(row + 27, text, 8);
    ASSERT_EQ(fw::dbi_write(calendar, row, sizeof row), 1);
  }
  fw::dbi_close(calendar);
  syskey_cache_clear();
  calendar_reset_caches();
  tptest::CurrencyTables tables(tptest::Scheme::kOlder);
  cur_cache_clear();
  tables.Currency("GBP", "Pound sterling", 2);
  tables.Currency("USD", "US dollar", 2);
  tables.Type("SP", "Spot rates", "S");
  // An amount in GBP is the amount in USD / 1.25.
  tables.Pair("GBP", "USD", "/", {26}, "SP");
  tables.Rate("GBP", 26, "USD", "SP", "01/01/26", "", 1.25);
  std::snprintf(header_.data() + cmorderhead::kDocDate, 9, "07/01/26");
  PutType("BIL", 0);
  PutInstallments("INV7", {{30, 100, 0, ' ', "BIL", "A"}});
  *cur_conv_last() = cur_conv{};
  ASSERT_EQ(cm_sl_letters(125, header_.data(), "INV7", "INV7", "07/01/26", pap_, 2, "BILL",
                          customer_.data(), ext_.data(), "", "USD", 1.0, -1, "FUNC0", "01", &cat_,
                          nullptr, "10/01/26"),
            1);
  cur_conv record = *cur_conv_last();
  SCOPED_TRACE(record.message);
  EXPECT_DOUBLE_EQ(cur_convert(125, &record, -1), 100);
  EXPECT_DOUBLE_EQ(cur_convert_back(100, &record, -1), 125);
}

// A charge code "C1" of 1 % of each bill to account 4900 with VAT code "S"
// at 20 % (VAT account 2200).
void PutChargeCode() {
  cevat_row v{};
  std::snprintf(v.code, sizeof v.code, "S");
  v.rate = 20;
  std::snprintf(v.account, sizeof v.account, "2200");
  billtest::Put("CEFILESDD", "cevat.m", v);
  CmChargeRow charge{};
  std::snprintf(charge.code, sizeof charge.code, "C1");
  std::snprintf(charge.line_desc[0], sizeof charge.line_desc[0], "Bank charge");
  std::snprintf(charge.account[0], sizeof charge.account[0], "4900");
  std::snprintf(charge.kind[0], sizeof charge.kind[0], "P");
  charge.value[0] = 1;
  std::snprintf(charge.cumulate[0], sizeof charge.cumulate[0], "n");
  std::snprintf(charge.vat_code[0], sizeof charge.vat_code[0], "S");
  billtest::Put("CMFILESDD", "cmcharge.m", charge);
}

CmOrderLine OrderLine(const char* order, int number) {
  CmOrderLine l;
  l.order_no = order;
  l.line_no = number;
  l.line_type = 'P';
  l.value = 100;
  return l;
}

// The lines of `lines` as "order/line type account value vat total flag op;".
std::string Lines(const std::vector<CmOrderLine>& lines) {
  std::string s;
  for (const CmOrderLine& l : lines) {
    char text[160];
    std::snprintf(text, sizeof text, "%s/%d %c %s %s %.2f %.2f %.2f %c%s%s;", l.order_no.c_str(),
                  l.line_no, l.line_type, l.account.c_str(), l.description.c_str(), l.value,
                  l.vat, l.total, l.vat_included, l.price_op.c_str(), l.changed ? " new" : "");
    s += text;
  }
  return s;
}

TEST_P(SlLettersTest, ChargesOfAnOrderBecomeOrderLines) {
  PutChargeCode();
  PutType("EXC", 300, "C1", "");
  PutType("OTH", 0, "C1", "");
  // 50 % and the balance of 1.000,00, each split at the maximum of 300,00:
  // the charges of both installments are 10,00 with 2,00 VAT.
  PutInstallments("ORD1", {{30, 50, 0, ' ', "EXC", "A"}, {60, 0, 0, 'B', "EXC", "U"}});
  const std::string before = syskey_val("CMLASTLETT", "00");
  std::vector<CmOrderLine> lines = {OrderLine("ORD1", 1), OrderLine("ORD2", 2),
                                    OrderLine("ORD1", 2)};
  double result = -1;
  ASSERT_EQ(cm_charges_total(1000, "ORD1", customer_.data(), ext_.data(), 2, &lines, &result), 1);
  EXPECT_DOUBLE_EQ(result, 12);
  // One charge line after the order's last line, with the VAT of its slot.
  EXPECT_EQ(Lines(lines),
            "ORD1/1 P   100.00 0.00 0.00  ;ORD2/2 P   100.00 0.00 0.00  ;"
            "ORD1/2 P   100.00 0.00 0.00  ;"
            "ORD1/3 S 4900 Bank charge 10.00 2.00 12.00 Y* new;");
  EXPECT_EQ(lines.back().quantity, 1.0);
  EXPECT_EQ(lines.back().price, 10.0);
  EXPECT_EQ(std::string(lines.back().flags, 3), "LDN");
  // No bills, numbers or print rows came of it.
  EXPECT_EQ(Bills("ORD1"), "");
  EXPECT_EQ(std::string(syskey_val("CMLASTLETT", "00")), before);

  // An order without lines takes none; the total is still given.
  std::vector<CmOrderLine> other = {OrderLine("ORD2", 1)};
  ASSERT_EQ(cm_charges_total(1000, "ORD1", customer_.data(), ext_.data(), 2, &other, &result), 1);
  EXPECT_DOUBLE_EQ(result, 12);
  EXPECT_EQ(other.size(), 1u);

  // A second installment below the minimum with another payment type stops
  // the walk before any line is added.
  MinimumAmount(50);
  PutInstallments("ORD3", {{10, 2, 0, ' ', "EXC", "A"}, {20, 3, 0, ' ', "OTH", "A"},
                           {30, 95, 0, ' ', "EXC", "A"}});
  std::vector<CmOrderLine> third = {OrderLine("ORD3", 1)};
  testing::internal::CaptureStderr();
  EXPECT_EQ(cm_charges_total(1000, "ORD3", customer_.data(), ext_.data(), 2, &third, &result), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(third.size(), 1u);
  MinimumAmount(0);

  // Without the bills module there are no charges.
  Module(false);
  std::vector<CmOrderLine> plain = {OrderLine("ORD1", 1)};
  ASSERT_EQ(cm_charges_total(1000, "ORD1", customer_.data(), ext_.data(), 2, &plain, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(plain.size(), 1u);
}

// Without the bills module a bill's status comes from the acceptance flag
// of the invoice's payment method: "A" when the flag is "A", else "U".
TEST_P(SlLettersTest, WithoutTheModuleTheBillStatusIsThePaymentMethodsAcceptance) {
  Module(false);
  struct Method {
    const char* code;
    char acceptance;
  };
  for (const Method& m : {Method{"AC", 'A'}, Method{"UN", 'N'}}) {
    SlPayMethod row{};
    std::snprintf(row.code, sizeof row.code, "%s", m.code);
    row.unused2[0] = m.acceptance;  // the acceptance flag (offset 31)
    billtest::Put("SLFILESDD", "slpaym.m", row);
  }
  struct Case {
    const char* invoice;
    const char* number;  // the bill's
    const char* method;  // of the invoice
    const char* status;
  };
  for (const Case& c : {Case{"INV7", "000071", "AC", "A"}, Case{"INV8", "000081", "UN", "U"},
                        Case{"INV9", "000091", "ZZ", "U"}, Case{"INVA", "000101", "", "U"}}) {
    SCOPED_TRACE(c.invoice);
    char cust_doc[32];
    std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", "C001", c.invoice);
    {
      ScopedHolder letters(cm_letters_handle, fw::kOpenUpdate);
      CmLetter bill{};
      std::snprintf(bill.letter_no, sizeof bill.letter_no, "%-10.10s", c.number);
      std::snprintf(bill.cust_doc, sizeof bill.cust_doc, "%s", cust_doc);
      std::snprintf(bill.item_prefix, sizeof bill.item_prefix, "L");
      std::snprintf(bill.status, sizeof bill.status, "H");
      bill.amount = 100;
      ASSERT_EQ(cm_letter_write(&bill, nullptr, "1"), 1);
    }
    ASSERT_GE(slitem_handle(1, fw::kOpenUpdate), 0);
    std::vector<char> own(slitemrow::kRowLength + 1, '\0');
    std::snprintf(own.data(), 19, "%s", cust_doc);
    std::string batch_row(1376, '\0');
    std::snprintf(batch_row.data() + slinvpost::kPayMethod, 4, "%s", c.method);
    char control[40] = {};
    std::snprintf(control + 11, 18, "1100");
    ASSERT_EQ(cm_sl_letter_records("C001", batch_row.c_str(), c.invoice, "", 0, 2, own.data(), "",
                                   nullptr, "", control, "", ""),
              0);
    slitem_handle(2, 0);
    ScopedHolder letters(cm_letters_handle, fw::kOpenRead);
    CmLetter bill{};
    ASSERT_TRUE(cm_letters_read(cust_doc, 0, &bill, nullptr, 1));
    EXPECT_STREQ(bill.status, c.status);
  }
}

TEST_P(SlLettersTest, BillOpenItemsOfAnOrder) {
  PutType("BIL", 0);
  PutInstallments("ORD1", {{30, 60, 0, ' ', "BIL", "A"}, {60, 0, 0, 'B', "BIL", "U"}});
  ASSERT_EQ(Letters("ORD1", 100), 2);
  ASSERT_GE(slitem_handle(1, fw::kOpenUpdate), 0);
  std::vector<char> own(slitemrow::kRowLength + 1, '\0');
  std::snprintf(own.data(), 19, "%-8.8s%-10.10s", "C001", "ORD1");
  std::snprintf(own.data() + slitemrow::kGroupNo, 11, "0000000009");
  std::snprintf(own.data() + slitemrow::kControl, 18, "1100");
  CmOrderHeader header;
  header.order_no = "ORD1";
  header.pay_class = "15";
  header.analysis[0] = "NORTH";
  header.analysis[1] = "RETAIL";
  header.analysis[2] = "A3";
  header.doc_code = "OR";
  const auto records = [&] {
    return cm_order_letter_records("C001", header, "ORD1", "USD", 0, 2, own.data());
  };
  ASSERT_EQ(records(), 0);
  const int items = slitem_handle(3, 0);
  std::vector<char> item(slitemrow::kRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = "C001    CP000001";
  ASSERT_GE(ARead(items, fw::kReadDirect, key, 1, 0, item.data(), slitemrow::kRowLength), 0);
  double amount, base, open;
  std::memcpy(&amount, item.data() + slitemrow::kAmount, sizeof amount);
  std::memcpy(&base, item.data() + slitemrow::kBase, sizeof base);
  std::memcpy(&open, item.data() + slitemrow::kOpen, sizeof open);
  // A currency only rounds: the base amount is the amount.
  EXPECT_EQ(amount, 60);
  EXPECT_EQ(base, 60);
  EXPECT_EQ(open, 60);
  EXPECT_STREQ(item.data() + slitemrow::kType, "COP");
  EXPECT_STREQ(item.data() + slitemrow::kCurrency, "USD");
  EXPECT_STREQ(item.data() + slitemrow::kReference, "ORD1");
  EXPECT_STREQ(item.data() + slitemrow::kPayClass, "15");
  EXPECT_STREQ(item.data() + slitemrow::kCodes, "NORTH");
  EXPECT_STREQ(item.data() + slitemrow::kCodes + 11, "RETAIL");
  EXPECT_STREQ(item.data() + slitemrow::kCodes + 22, "A3");
  EXPECT_STREQ(item.data() + slitemrow::kCodes + 44, "OR");
  EXPECT_STREQ(item.data() + slitemrow::kGroupNo, "0000000009");
  EXPECT_STREQ(item.data() + slitemrow::kControl, "1100");
  EXPECT_EQ(CountRows("SLFILESDD", "slitem.m", "C001    CP", slitemrow::kRowLength), 2);
  // No audit rows and no cross-references.
  EXPECT_EQ(CountRows("CMFILESDD", "cmletaud.m", "00000", 313), 0);
  EXPECT_EQ(CountRows("SLFILESDD", "slxref.m", "C001", 79), 0);
  // The items exist already: a duplicate. A document without bills: 3.
  EXPECT_EQ(records(), 1);
  EXPECT_EQ(cm_order_letter_records("C001", header, "ORD9", "", 0, 2, own.data()), 3);
  slitem_handle(2, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SlLettersTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
