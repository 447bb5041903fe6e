// Printed sales-ledger receipts: the distributions come from the sales
// invoices that the receipt's cross-references name, read by the invoice
// reference, and only from invoices of the receipt's payer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/cb_receipts.h"
#include "fixtures/company.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/messages.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/syskeys.h"

namespace tp {
namespace {

// Each test writes receipt, cross-reference and invoice rows straight into the tables, calls
// receipt_print, and then judges it by the text of the spool files. The helpers build the rows as
// raw bytes, so their offsets and lengths must stay in step with the table layouts.
class CbrReceiptPrintTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before settings and system keys are touched.
    if (::testing::Test::IsSkipped()) return;
    fw::set_unattended(false);
    fw::reset_reports();
    fw::setapp("cb", "pay_receipt_entry");
    ASSERT_EQ(fw::syskey_write("AUTORECPRT", "YES"), 0);
  }
  void TearDown() override {
    fw::reset_reports();
    // Undoes the attended mode that SetUp switched on, so it doesn't carry over into tests that
    // run later in the same process.
    fw::set_unattended(true);
    tptest::EngineTest::TearDown();
  }
  static std::string Path(const char* key, const char* file) {
    return fw::evalpath(syskey_val(key, "00"), file);
  }
  // A sales-ledger receipt of `payer` for cash document `cash_ref`.
  static void Receipt(const char* payer, const char* number, const char* batch,
                      const char* cash_ref) {
    // The asserts are fatal only to this helper: on a failure it returns and the calling test
    // carries on.
    CerectRow r;
    std::memset(&r, 0, sizeof r);
    // The payer is padded with blanks and gets no terminator, unlike the snprintf fields below, so
    // the name must not be longer than the field.
    std::memset(r.payer, ' ', sizeof r.payer);
    std::memcpy(r.payer, payer, std::strlen(payer));
    std::snprintf(r.number, sizeof r.number, "%-10.10s", number);
    std::memcpy(r.ledger, "sl", 2);
    std::snprintf(r.batch, sizeof r.batch, "%s", batch);
    std::snprintf(r.printed, sizeof r.printed, "n");
    std::snprintf(r.type, sizeof r.type, "CSH");
    std::snprintf(r.cash_ref, sizeof r.cash_ref, "%s", cash_ref);
    r.amount = 150;
    r.decimals = 2;
    const int h = fw::dbi_genopen(Path("CEFILESDD", "cerect.m").c_str(), "cerect", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(fw::dbi_write(h, &r, kCerectRowLength), 1);
    fw::dbi_close(h);
  }
  // A cross-reference of cash document `doc` of `customer` to item `item`.
  static void Xref(const char* customer, const char* doc, const char* item) {
    std::vector<char> row(79, '\0');
    // Customer and document fill bytes 0 to 17, blank-padded to 8 and 10; the size of 19 leaves
    // room for the terminator at byte 18. The item starts at byte 20.
    std::snprintf(row.data(), 19, "%-8.8s%-10.10s", customer, doc);
    std::snprintf(row.data() + 20, 12, "%s", item);
    const int h = fw::dbi_open(Path("SLFILESDD", "slxref.m").c_str(), fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(fw::dbi_write(h, row.data(), 79), 1);
    fw::dbi_close(h);
  }
  // A page of sales invoice `reference` of `customer` with one line.
  static void Invoice(const char* batch, const char* customer, const char* reference, int page,
                      const char* code, double amount) {
    std::vector<char> row(1376, '\0');
    // The key is 6 + 8 + 10 + 4 = 28 characters plus the terminator. Batch 000010, CUST01, INV1,
    // page 1 gives "000010CUST01  INV1      /001", so two pages of one invoice differ only in the
    // last digits.
    std::snprintf(row.data(), 29, "%-6.6s%-8.8s%-10.10s/%03d", batch, customer, reference, page);
    std::snprintf(row.data() + 142, 18, "%s", code);
    // Offset 902 is not a multiple of 8, so the double is copied bytewise instead of being stored
    // through a pointer.
    std::memcpy(row.data() + 902, &amount, sizeof amount);
    const int h = fw::dbi_open(Path("SLFILESDD", "slinv.m").c_str(), fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(fw::dbi_write(h, row.data(), 1376), 1);
    fw::dbi_close(h);
  }
  // Joins all spool files into one string. Directory order is unspecified, so callers may search
  // for texts but not rely on their sequence. A spool directory that doesn't exist yields an empty
  // string.
  static std::string Spooled() {
    std::string text;
    std::error_code ec;
    if (!std::filesystem::exists(fw::spool_dir(), ec)) return text;
    for (const auto& entry : std::filesystem::directory_iterator(fw::spool_dir())) {
      std::ifstream in(entry.path());
      std::stringstream ss;
      ss << in.rdbuf();
      text += ss.str();
    }
    return text;
  }
};

TEST_P(CbrReceiptPrintTest, SalesLedgerReceiptPrintsTheLinesOfTheInvoicesItSettles) {
  // The receipt's 150 equals the three lines expected in print: 100 and 30 from the two pages of
  // INV1, and 20 from INV2.
  Receipt("CUST01", "R1", "000001", "DOC1");
  Xref("CUST01", "DOC1", "INV1");
  Xref("CUST01", "DOC1", "INV2");
  // INV1 has two pages; another customer has an invoice INV1 too; INV3 of
  // the payer is not cross-referenced.
  Invoice("000010", "CUST01", "INV1", 1, "4000-SALES", 100);
  Invoice("000010", "CUST01", "INV1", 2, "4100-SERVICE", 30);
  Invoice("000011", "CUST99", "INV1", 1, "4900-OTHER", 999);
  Invoice("000012", "CUST01", "INV2", 1, "4200-GOODS", 20);
  Invoice("000012", "CUST01", "INV3", 1, "4300-NOTME", 55);
  EXPECT_EQ(receipt_print("sl", "000001"), 1);
  const std::string text = Spooled();
  EXPECT_NE(text.find("Receipt R1"), std::string::npos) << text;
  for (const char* line : {"4000-SALES", "4100-SERVICE", "4200-GOODS", "100.00", "30.00",
                           "20.00"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // 4900-OTHER would appear if invoices were matched by reference without the customer, 4300-NOTME
  // if all the payer's invoices were taken.
  for (const char* line : {"4900-OTHER", "999.00", "4300-NOTME"}) {
    EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_P(CbrReceiptPrintTest, ReceiptOfAnotherLedgerPrintsNoDistributions) {
  // Built by hand because Receipt() fixes the ledger to "sl"; here it is "pl", with no cash
  // document and a zero amount.
  CerectRow r;
  std::memset(&r, 0, sizeof r);
  std::memset(r.payer, ' ', sizeof r.payer);
  std::memcpy(r.payer, "CUST01", 6);
  std::snprintf(r.number, sizeof r.number, "%-10.10s", "R2");
  std::memcpy(r.ledger, "pl", 2);
  std::snprintf(r.batch, sizeof r.batch, "%s", "000001");
  std::snprintf(r.printed, sizeof r.printed, "n");
  r.decimals = 2;
  const int h = fw::dbi_genopen(Path("CEFILESDD", "cerect.m").c_str(), "cerect", fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_write(h, &r, kCerectRowLength), 1);
  fw::dbi_close(h);
  // This invoice of the same payer is on file so that the last check has a line that could wrongly
  // be printed.
  Invoice("000010", "CUST01", "INV1", 1, "4000-SALES", 100);
  // The script must exist before receipt_print runs, as it supplies the key and records the
  // transcript searched below.
  tptest::ScriptedKeys script({"<F9>"});
  EXPECT_EQ(receipt_print("pl", "000001"), 1);
  EXPECT_NE(script.Transcript().find(fw::fmsg("invalid_rec_src", nullptr)), std::string::npos)
      << script.Transcript();
  EXPECT_EQ(Spooled().find("4000-SALES"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, CbrReceiptPrintTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
