// Charge invoices raised for bills: written into the sales-invoice batch
// ten lines to a page, numbered from OPLASTINV, posted at once by a nested
// run of the sales-invoice posting engine, and their open item relieved of
// the charges the bills already carried.
#include "bills/charge_invoice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_charges.h"
#include "bills/bill_records.h"
#include "bills/payment_terms.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/slipst.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

namespace inv = slinvpost;

// Fixture that builds the smallest company in which a charge invoice can be raised and posted:
// system keys, nominal accounts, control record, customer, two payment types and an empty work
// table. A test fills the table with PutWork, calls cm_charge_invoice, then reads the result back
// through Item and Pages.
class ChargeInvoiceTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("DA0417");
    // The nested posting run reads its settings from these keys. OPIBATCH names the batch that
    // Pages looks in, and OPLASTINV starts at its highest six-digit value so that the first
    // invoice has to wrap.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"SLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLYEAR", "26"},
             {"NLPERIOD", "01"},       {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},
             {"NLADJOPEN", "NO"},      {"NLSEQUENCE", "0000000000"},
             {"NLSEQGROUP", "0000000000"}, {"NLGROUPNO", "0000000000"},
             {"SECURITY", "NO"},       {"NLMULTI", "NO"},        {"SLCONTMETH", "0"},
             {"SLCONTPOST", "DOCUMENT"}, {"SLNLCONTRL", "1100"}, {"SLCLOSZERO", "NO"},
             {"SLPERIOD", "01"},       {"SLYEAR", "26"},         {"SLCURRTYPE", "1"},
             {"SLCREDDAYS", "30"},     {"OPIBATCH", "SI0099"},   {"OPLASTINV", "999999"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    // The accounts the keys and work rows refer to: 1100 for control, 4900 for the charges, 9999
    // for rounding.
    for (const char* code : {"1100", "4900", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    // The record's key is "R" padded with blanks to 11 characters; the control account goes in at
    // its own offset in the same zero-filled row.
    std::snprintf(row, sizeof row, "%-11.11s", "R");
    std::snprintf(row + cecont::kCa, 17, "%s", "1100");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
    h = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    std::string cust(1807, '\0');
    std::snprintf(cust.data(), 10, "CUST01");
    std::snprintf(cust.data() + 20, 34, "Customer One");
    ASSERT_GE(AWrite(h, cust.data(), 1807, 0), 0);
    fw::dbi_close(h);
    // INC marks charges the bills already included, which are taken off the open item again;
    // charges of type EXC stay on it.
    PutType("INC", "I");
    PutType("EXC", "");
    // The path is kept because the tests drop the table by name after the call, when the handle is
    // no longer theirs.
    std::snprintf(work_path_, sizeof work_path_, "%s",
                  fw::evalpath(syskey_val("WORKDD", "01"), "chinv.t").c_str());
    ASSERT_EQ(fw::dbi_create(work_path_, 0, static_cast<int>(sizeof(CmChargeWork)), -1, 1, 0, 4,
                             0, 0),
              0);
    AOpen(work_path_, nullptr, fw::kOpenUpdate, &work_, 1, 0);
    ASSERT_GE(work_, 0);
  }
  void TearDown() override {
    // Neither the invoice nor the posting run nested in it may leave a transaction open.
    EXPECT_FALSE(fw::dbi_in_transaction());
    // After a completed call work_ is -1, so this closes the table only when a test or SetUp
    // stopped earlier.
    if (work_ >= 0) fw::dbi_close(work_, 0);
    // The charge invoice leaves the holders its caller relies on open.
    slitem_handle(2, 0);
    cm_letters_handle(2, 0);
    cm_letaud_handle(2, 0);
    sysdir_handle(2, 0);
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    // The extension layouts of a process follow the switches of its run:
    // ending the run lets the next test start afresh.
    tptest::EndRun();
    pltest::PlImportTest::TearDown();
  }
  static void PutType(const char* code, const char* incl) {
    CmPayType t{};
    std::snprintf(t.code, sizeof t.code, "%s", code);
    std::snprintf(t.charge_incl, sizeof t.charge_incl, "%s", incl);
    CmPayTypeExt x{};
    file_select_ext(kCmPayTypeTable, -1, 0);
    ASSERT_EQ(file_writex(kCmPayTypeTable, 4, -1, &t, &x, 0, sizeof t, sizeof x), 1);
  }
  // A work row of payment type `type` with `count` charge slots of `each`.
  void PutWork(const char* type, int count, double each) {
    CmChargeWork w{};
    std::snprintf(w.key, sizeof w.key, "%-4.4s", type);
    for (int i = 0; i < count; ++i) {
      std::snprintf(w.account[i], sizeof w.account[i], "4900");
      std::snprintf(w.description[i], sizeof w.description[i], "Charge %d", i + 1);
      w.amount[i] = each;
      std::snprintf(w.kind[i], sizeof w.kind[i], "G");
      std::snprintf(w.vat_code[i], sizeof w.vat_code[i], "Z");
    }
    ASSERT_GE(AWrite(work_, &w, sizeof w, 0), 0);
  }
  // The open item of the charge invoice: amount, open amount, status.
  static std::string Item(const char* reference) {
    const int h = AOpen("slfiles/slitem.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    // One byte more than the row, so that text at its end is still terminated.
    std::vector<char> row(slitemrow::kRowLength + 1, '\0');
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", "CUST01", reference);
    // Returned when no item is found, so that a failed comparison says so plainly.
    std::string s = "missing";
    if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), slitemrow::kRowLength) >= 0) {
      double amount, open, base;
      // Copied bytewise, since a double inside a packed row need not be aligned.
      std::memcpy(&amount, row.data() + slitemrow::kAmount, 8);
      std::memcpy(&open, row.data() + slitemrow::kOpen, 8);
      std::memcpy(&base, row.data() + slitemrow::kBase, 8);
      char text[96];
      // The text also carries the base amount and the reference, as in "5.00 5.00 5.00 O ORD2".
      std::snprintf(text, sizeof text, "%.2f %.2f %.2f %c %s", amount, open, base,
                    row[slitemrow::kOpenInd], row.data() + slitemrow::kReference);
      s = text;
    }
    fw::dbi_close(h, 0);
    return s;
  }
  // The pages of the charge invoice as "page:lines;".
  static std::string Pages(const char* reference) {
    const int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    std::string s;
    // Looks one page further than the tests expect, so that a surplus third page would show in the
    // result.
    for (int page = 1; page <= 3; ++page) {
      std::vector<char> row(inv::kRowLength + 1, '\0');
      char key[kMaxKeyLength + 1];
      // Gives keys such as "SI0099CUST01  OP/I000001/002": batch, customer padded to 8, reference,
      // page.
      std::snprintf(key, sizeof key, "%-6.6s%-8.8s%10.10s/%03d", "SI0099", "CUST01", reference,
                    page);
      if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), inv::kRowLength) < 0) continue;
      int lines = 0;
      // A slot counts as a line when its code, one every 18 bytes, is not empty.
      for (int i = 0; i < inv::kSlots; ++i) lines += row[inv::kCodes + 18 * i] != '\0';
      char text[32];
      // The page's posting indicator follows the count, so "1:10Y;" is page 1 with ten lines,
      // posted.
      std::snprintf(text, sizeof text, "%d:%d%c;", page, lines, row[inv::kPostingInd]);
      s += text;
    }
    fw::dbi_close(h, 0);
    return s;
  }
  char work_path_[4096] = "";
  int work_ = -1;
};

TEST_P(ChargeInvoiceTest, ElevenLinesOnTwoPagesPostedAndClosedWhenAllWereIncluded) {
  PutWork("INC", 11, 1.00);
  cm_charge_invoice(&work_, "CUST01", "07/01/26", "EXT", 11.00, "ORDREF", "", "HDR");
  // The call takes the handle by address and leaves -1 in it, which keeps TearDown from closing it
  // a second time.
  EXPECT_EQ(work_, -1);
  // OPLASTINV wraps from 999999 to 1.
  EXPECT_STREQ(syskey_val("OPLASTINV", "00"), "000001");
  EXPECT_EQ(Pages("OP/I000001"), "1:10Y;2:1Y;");
  // Every charge (all eleven slots) belonged to a type that the bills
  // included: the open item drops to 0 and closes.
  EXPECT_EQ(Item("OP/I000001"), "0.00 0.00 0.00 C ORDREF");
  // The bill holder is still open after the call; TearDown closes it.
  EXPECT_GE(cm_letters_handle(3, 0), 0);
  fw::dbi_drop(work_path_, 0);
}

// Two EXC charges of 2.50 and one INC charge of 3.00 make an invoice of 8.00. Only the 3.00 comes
// off, so the item stays open at 5.00, and the three lines from two work rows share one page.
TEST_P(ChargeInvoiceTest, ChargesNotIncludedStayOnTheItem) {
  // Starts from 41 to show the plain step to 42, without the wrap.
  ASSERT_EQ(fw::syskey_write("OPLASTINV", "000041"), 0);
  PutWork("EXC", 2, 2.50);
  PutWork("INC", 1, 3.00);
  cm_charge_invoice(&work_, "CUST01", "07/01/26", "", 8.00, "ORD2", "", "");
  EXPECT_EQ(Pages("OP/I000042"), "1:3Y;");
  EXPECT_EQ(Item("OP/I000042"), "5.00 5.00 5.00 O ORD2");

  fw::dbi_drop(work_path_, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ChargeInvoiceTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
