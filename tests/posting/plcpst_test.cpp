// The purchase-cash posting engine on both engines: allocations settling
// open items, refusals, whole documents, the nominal lines and the ledger
// they leave, rounding remainders, the cash-book lines and payment
// schedules.
#include "posting/plcpst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/pl_letters.h"
#include "cashbook/cb_posting.h"
#include "cashbook/vl_documents.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/messages.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/plipst.h"
#include "posting/plxref.h"
#include "posting/vat_cash.h"
#include "posting/vat_register.h"
#include "cashbook/cb_history.h"
#include "fixtures/refuse_writes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/sleep.h"
#include "maintenance/plsupp.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

struct Alloc {
  std::string item;
  double amount;
  double discount = 0;
};

class PlcpstTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    plcpst_keep_text(true);
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"PLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
             {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
             {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
             {"NLMULTI", "NO"},        {"PLCONTMETH", "0"},      {"PLCONTPOST", "BATCH"},
             {"CB_INSTAL", "YES"},     {"PLCBPOST", "YES"},      {"CBPERIOD", "01"},
             {"CBYEAR", "26"},         {"PLNLBANKB1", "1200"},   {"CBBANKB1", "BANK1"},
             {"PLCSHPOST", "NO"},      {"PG_INSTAL", "NO"},      {"PGNEXTSCHD", "41"},
             {"CBTRHIST", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    syskey_cache_clear();
    for (const char* code : {"1200", "2100", "7000", "7001", "7100", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    std::snprintf(row, sizeof row, "%-11.11s", "P");
    std::snprintf(row + cecont::kCa, 17, "%s", "2100");
    std::snprintf(row + cecont::kAsd, 17, "%s", "7000");
    std::snprintf(row + cecont::kUsd, 17, "%s", "7001");
    std::snprintf(row + cecont::kEd, 17, "%s", "7100");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
    std::vector<char> bank(cbbankrow::kRowLength, '\0');
    std::snprintf(bank.data(), 17, "%-16.16s", "BANK1");
    h = AOpen("cbfiles/cbbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, bank.data(), cbbankrow::kRowLength, 0), 0);
    fw::dbi_close(h);
  }
  void TearDown() override {
    // The table layer's per-run state (extension contexts) of routines
    // called outside a program run goes with the test.
    file_cleanup();
    plcpst_keep_text(false);
    unsetenv("VOTE");
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // An open item (an invoice: negative amounts) of base `base` and
  // transaction amount `trans`, outstanding in full unless `status` is "C".
  void Item(const std::string& supplier, const std::string& ref, double base, double trans,
            const std::string& status = "O", const std::string& currency = "") {
    char row[plitemrow::kRowLength] = {};
    std::snprintf(row, 19, "%-8.8s%-10.10s", supplier.c_str(), ref.c_str());
    std::snprintf(row + plitemrow::kType, 4, "INV");
    std::memcpy(row + plitemrow::kBase, &base, 8);
    std::memcpy(row + plitemrow::kTrans, &trans, 8);
    const double zero = 0;
    std::memcpy(row + plitemrow::kOsBase, status == "C" ? &zero : &base, 8);
    std::memcpy(row + plitemrow::kOsTrans, status == "C" ? &zero : &trans, 8);
    std::snprintf(row + plitemrow::kStatus, 2, "%s", status.c_str());
    std::snprintf(row + plitemrow::kCurrency, 4, "%s", currency.c_str());
    std::snprintf(row + plitemrow::kControl, 17, "2100");
    std::snprintf(row + plitemrow::kTaxYear, 5, "2026");
    std::snprintf(row + plitemrow::kTaxPeriod, 3, "01");
    int h = AOpen("plfiles/plitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row, plitemrow::kRowLength, 0), 0);
    fw::dbi_close(h);
    char index[204] = {};
    std::snprintf(index, 19, "%-8.8s%-10.10s", supplier.c_str(), ref.c_str());
    h = AOpen("plfiles/plinvx.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, index, 204, 0), 0);
    fw::dbi_close(h);
  }

  // A batch row of batch PC0001: payment `ref` of `supplier`, row `line`.
  void Pay(const std::string& supplier, const std::string& ref, double cash,
           const std::vector<Alloc>& allocs, int line = 1, double unallocated = 0,
           const std::string& currency = "", double rate = 0, const std::string& cheque = "",
           const std::string& batch = "PC0001") {
    std::vector<char> r(plcash::kFullLength, '\0');
    char* row = r.data();
    std::snprintf(row, 29, "%-6.6s%-8.8s%-10.10s/%03d", batch.c_str(), supplier.c_str(), ref.c_str(),
                  line);
    std::snprintf(row + plcash::kCashDate, 10, "15/01/26");
    std::snprintf(row + plcash::kBank, 4, "B1");
    std::snprintf(row + plcash::kCurrency, 4, "%s", currency.c_str());
    std::snprintf(row + plcash::kReference, 12, "%s", cheque.c_str());
    std::memcpy(row + plcash::kCashValue, &cash, 8);
    std::memcpy(row + plcash::kUnallocated, &unallocated, 8);
    std::memcpy(row + plcash::kExchRate, &rate, 8);
    for (size_t i = 0; i < allocs.size(); ++i) {
      const int slot = static_cast<int>(i) + 1;
      std::snprintf(row + plcash::kAllocRef + 12 * slot, 12, "%s", allocs[i].item.c_str());
      std::memcpy(row + plcash::kAllocAmount + 8 * slot, &allocs[i].amount, 8);
      std::memcpy(row + plcash::kAllocAmount2 + 8 * slot, &allocs[i].discount, 8);
      std::snprintf(row + plcash::kAllocUsed + 2 * slot, 2, "A");
    }
    row[plcash::kPostFlag] = 'N';
    std::snprintf(row + plcash::kEffDate, 9, "15/01/26");
    std::snprintf(row + plcash::kPeriod, 3, "01");
    std::snprintf(row + plcash::kYear, 5, "2026");
    int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    plcash_sql_write(h, row);
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }

  void Load(const char* table, const std::string& csv) {
    std::filesystem::path file = Dir() / (std::string(table) + ".csv");
    cbtest::WriteFile(file, csv);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
    syskey_cache_clear();
  }
  void Sql(const std::string& table, const std::string& set) {
    fw::dbi_close(AOpen(table.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0));
    tptest::Sql("UPDATE \"" + fw::db_table_name(table.c_str()) + "\" SET " + set);
  }
  // VAT on cash (DA0370) by `mode`: register R1 numbered from 0000000001,
  // VAT code S with its VAT account 2200 and pending account 2300.
  void VatOnCashSetUp(const char* mode) {
    setenv("TALLYPORT_FEATURES", "DA0370", 1);
    features_reset_caches();
    Key("VATREGPART", mode);
    Load("ceregs.m", "register,description,reg_type,normal_reg\nR1,Register,N,\n");
    Load("cevprot.m", "register,protno,last_date\nR1,0000000001,0\n");
    Load("cevatg.m", "code,round_rule,line_code,cevatg_ledger,pending_account\nS,,,,2300\n");
    Sql("cefiles/cevat.m", "nl_account = '2200'");
    for (const char* code : {"2200", "2300"}) tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  // A row of a table written whole, by path.
  static void PutBytes(const char* path, const std::vector<char>& row) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0) << path;
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << path;
    fw::dbi_close(h);
  }
  // A VAT-register row of document `doc` of SUPP01 in 26/01, VAT code S at
  // 20 %: `net` and `vat` in both currencies; under DA0370 (`rg`) in
  // register R1 with protocol 0000000001 and all its VAT pending.
  static void Register(bool rg, const std::string& ledger, const std::string& party,
                       const std::string& doc, double net, double vat,
                       const char* currency = "", double pending_base = std::nan("")) {
    std::vector<char> row(rg ? kCevatrgRowLength : kCevatregRowLength, '\0');
    std::snprintf(row.data(), 60, "2601%-8.8sS  %-2.2sINV%-10.10s%-8.8s%-3.3s%s",
                  Trim(fw::Get_wdname()).c_str(), ledger.c_str(), doc.c_str(), party.c_str(),
                  currency, rg ? "R1 0000000001" : "");
    const int key = rg ? kVatrgKeyLength : kVatregKeyLength;
    const int amounts = key + 1 + kVatregProtKeyLength + 1 + 2 + 4 + 4 + 8;
    const double rate = 20;
    std::memcpy(row.data() + amounts - 8, &rate, 8);
    for (int i = 0; i < 4; ++i) {
      const double v = i % 2 == 0 ? net : vat;
      std::memcpy(row.data() + amounts + 8 * i, &v, 8);
    }
    row[amounts + 32] = 'N';
    if (rg) {
      const double base = std::isnan(pending_base) ? vat : pending_base;
      std::memcpy(row.data() + kVatrgPendingBase, &base, 8);
      std::memcpy(row.data() + kVatrgPendingTrans, &vat, 8);
    }
    PutBytes(rg ? "cefiles/cevatrg.m" : "cefiles/cevatreg.m", row);
  }
  static std::vector<std::string> RegisterRows(bool rg) {
    return cbtest::TableRows(rg ? "cefiles/cevatrg.m" : "cefiles/cevatreg.m",
                             rg ? kCevatrgRowLength : kCevatregRowLength);
  }

  int Post(const char* filter = "", const char* bacs = "N", int* errors = nullptr) {
    int count = 0;
    fw::setapp("pl", "cash_entry", 10);
    const int result = plcpst("PC0001", filter, bacs, errors ? errors : &count);
    company().MakeCurrent();
    return result;
  }

  std::string ItemRow(const std::string& supplier, const std::string& ref) {
    char key[20];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", supplier.c_str(), ref.c_str());
    for (auto& i : cbtest::TableRows("plfiles/plitem.m", plitemrow::kRowLength)) {
      if (i.compare(0, 18, key) == 0) return i;
    }
    return "";
  }
  std::string PostFlags() {
    std::string flags;
    for (auto& r : cbtest::TableRows("plfiles/plcash.m", static_cast<size_t>(plcash_stored_length()))) {
      flags += r[r.size() == plcash::kFullLength ? plcash::kPostFlag : plcash::kPostFlag];
    }
    return flags;
  }
  static std::vector<std::string> NlLines() {
    std::vector<std::string> lines;
    std::istringstream in(plcpst_last_totals().nl_text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 6, "HEADER") != 0) lines.push_back(line);
    }
    return lines;
  }
  static double Base(const std::string& line) { return std::atof(line.substr(54, 20).c_str()); }
  static std::string Code(const std::string& line) { return Trim(line.substr(0, 16)); }
  static std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static double Nl(const char* code) { return tptest::MastBalance(code, "current_balance"); }
};

TEST_P(PlcpstTest, AFullPaymentSettlesItsItemAndReachesTheLedgers) {
  Item("SUPP01", "A1", -120, -120);
  Item("SUPP01", "A2", -50, -50);
  Pay("SUPP01", "PAY1", 150, {{"A1", 120}, {"A2", 30}});
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 0);
  std::string a1 = ItemRow("SUPP01", "A1"), a2 = ItemRow("SUPP01", "A2");
  EXPECT_EQ(a1[plitemrow::kStatus], 'C');
  EXPECT_DOUBLE_EQ(Value(a1, plitemrow::kOsBase), 0);
  EXPECT_EQ(a2[plitemrow::kStatus], 'O');
  EXPECT_DOUBLE_EQ(Value(a2, plitemrow::kOsTrans), -20);
  std::string pay = ItemRow("SUPP01", "PAY1");
  ASSERT_FALSE(pay.empty());
  EXPECT_EQ(pay.substr(plitemrow::kType, 3), "PMT");
  EXPECT_EQ(pay[plitemrow::kStatus], 'C');
  EXPECT_DOUBLE_EQ(Value(pay, plitemrow::kBase), 150);
  EXPECT_EQ(PostFlags(), "Y");
  // The settled item left the item index; the cross-references link them.
  EXPECT_EQ(cbtest::TableRows("plfiles/plinvx.m", 204).size(), 1u);
  EXPECT_EQ(cbtest::TableRows("plfiles/plxref.m", plxrefrow::kRowLength).size(), 2u);
  // The nominal ledger: the creditors control is debited, the bank credited.
  EXPECT_NEAR(Nl("2100"), 150, 0.005);
  EXPECT_NEAR(Nl("1200"), -150, 0.005);
  for (const std::string& line : NlLines()) EXPECT_EQ(line.substr(93, 2), "PC") << line;
  // The cash book: one cheque line, the bank down by the payment.
  auto trans = cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength);
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_DOUBLE_EQ(Value(trans[0], cbtranrow::kAmount), -150);
  EXPECT_EQ(std::string(fw::syskey("PLCSHPOST", 1)), "YES");
  // A second run finds nothing left to post.
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(plcpst_last_totals().documents, 0);
}

// The cash-book step cannot find its posting file (taken away mid-run by
// the test-only fault switch, as when its directory goes): the whole run is
// rolled back after the nominal ledger was posted - no item settled, no
// payment item, no nominal balance, nothing in the cash book, the batch
// still unposted - and the step is named on the run log and in the totals.
// The same batch posts once the file is left alone.
TEST_P(PlcpstTest, ACashBookStepThatFailsRollsTheRunBack) {
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 120, {{"A1", 120}});
  setenv("TALLYPORT_FAIL_POSTING_STEP", "cb", 1);
  const int result = Post();
  unsetenv("TALLYPORT_FAIL_POSTING_STEP");
  EXPECT_EQ(result, 0) << RunLog();
  EXPECT_EQ(plcpst_last_totals().failed_step, PostStep::kCashBook);
  EXPECT_NE(plcpst_last_totals().cb_result, 0);
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'O');
  EXPECT_TRUE(ItemRow("SUPP01", "PAY1").empty());
  EXPECT_EQ(PostFlags(), "N");
  EXPECT_NEAR(Nl("2100"), 0, 0.005);
  EXPECT_NEAR(Nl("1200"), 0, 0.005);
  EXPECT_TRUE(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).empty());
  EXPECT_NE(std::string(fw::syskey("PLCSHPOST", 1)), "YES");
  EXPECT_NE(RunLog().find("Posting of PC0001 rolled back: the cash-book posting step failed"),
            std::string::npos)
      << RunLog();
  // The pop-up nobody saw is on the run log too.
  EXPECT_NE(RunLog().find("cannot be opened"), std::string::npos) << RunLog();
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(plcpst_last_totals().failed_step, PostStep::kNone);
  EXPECT_EQ(PostFlags(), "Y");
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'C');
  EXPECT_EQ(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).size(), 1u);
  EXPECT_NEAR(Nl("1200"), -120, 0.005);
}

// A commit the database refuses takes the whole run back: the engine
// reports the run as failed, not as posted, and the run log says so; the
// batch posts in a later run.
TEST_P(PlcpstTest, ARefusedCommitPostsNothing) {
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 120, {{"A1", 120}});
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  tptest::RefuseCommits(postgres, "plfiles/plcash.m", "UPDATE");
  const int result = Post();
  tptest::DropRefusal(postgres, "plfiles/plcash.m");
  EXPECT_EQ(result, 0) << RunLog();
  EXPECT_EQ(plcpst_last_totals().failed_step, PostStep::kNominal);
  EXPECT_EQ(PostFlags(), "N");
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'O');
  EXPECT_TRUE(ItemRow("SUPP01", "PAY1").empty());
  EXPECT_NEAR(Nl("2100"), 0, 0.005);
  EXPECT_TRUE(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).empty());
  EXPECT_NE(std::string(fw::syskey("PLCSHPOST", 1)), "YES");
  EXPECT_NE(RunLog().find("Posting of PC0001 rolled back: the nominal-ledger posting step failed"),
            std::string::npos)
      << RunLog();
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(PostFlags(), "Y");
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'C');
}

// A cash-book posting file that cannot be made (the work directory is gone)
// stops the run before anything is posted.
TEST_P(PlcpstTest, AMissingWorkDirectoryPostsNothing) {
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 120, {{"A1", 120}});
  ASSERT_EQ(fw::syskey_write("WORKDD", "gone/"), 0);
  syskey_cache_clear();
  EXPECT_EQ(Post(), 0) << RunLog();
  EXPECT_EQ(plcpst_last_totals().failed_step, PostStep::kPostingFile);
  EXPECT_EQ(PostFlags(), "N");
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'O');
  EXPECT_NEAR(Nl("2100"), 0, 0.005);
  EXPECT_TRUE(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).empty());
  EXPECT_NE(RunLog().find("rolled back: the posting-file writing step failed"), std::string::npos)
      << RunLog();
}

// Refused allocations refuse their whole document and nothing of it is
// written.
TEST_P(PlcpstTest, RefusedAllocations) {
  struct Case {
    const char* name;
    std::string item;
    double amount;
    const char* log;
  };
  const Case cases[] = {
      {"one cent too much", "A1", 120.01, "exceeds the item's outstanding"},
      {"closed item", "C1", 10, "the item is closed"},
      {"missing item", "ZZ", 10, "the item is not on file"},
  };
  Item("SUPP01", "A1", -120, -120);
  Item("SUPP01", "C1", -10, -10, "C");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::dbi_close(AOpen("plfiles/plcash.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("plfiles/plcash.m") + "\"");
    Pay("SUPP01", "PAY1", c.amount, {{c.item, c.amount}});
    int errors = 0;
    ASSERT_EQ(Post("", "N", &errors), -1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(PostFlags(), "N");
    EXPECT_TRUE(ItemRow("SUPP01", "PAY1").empty());
    EXPECT_NE(RunLog().find(c.log), std::string::npos) << RunLog();
    EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP01", "A1"), plitemrow::kOsTrans), -120);
  }
  EXPECT_NEAR(Nl("2100"), 0, 0.005);
  EXPECT_NEAR(Nl("1200"), 0, 0.005);
}

// A document refused at its second row leaves no nominal entries behind;
// the other document of the batch is posted. Asked for alone, the refused
// document aborts the run.
TEST_P(PlcpstTest, ARefusedDocumentLeavesNothingBehind) {
  Item("SUPP01", "A1", -120, -120);
  Item("SUPP02", "B1", -50, -50);
  Item("SUPP02", "B2", -20, -20);
  Pay("SUPP01", "PAY1", 120, {{"A1", 120}});
  Pay("SUPP02", "PAY2", 70, {{"B1", 50}}, 1);
  Pay("SUPP02", "PAY2", 70, {{"B2", 25}}, 2);
  ASSERT_EQ(Post("PC0001SUPP02  PAY2      "), 0);
  EXPECT_EQ(PostFlags(), "NNN");
  EXPECT_EQ(std::string(fw::syskey("PLCSHPOST", 1)), "NO");
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(PostFlags(), "YNN");
  EXPECT_NEAR(Nl("2100"), 120, 0.005);
  EXPECT_NEAR(Nl("1200"), -120, 0.005);
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP02", "B1"), plitemrow::kOsTrans), -50);
}

// Another run pays the item after this posting checked the document's
// allocation against it and before the item is read with lock to be
// reduced: the checks no longer hold, and the document is refused and left
// unposted (rolled back to its savepoint) rather than paying the item
// beyond what it owes or opening it again.
TEST_P(PlcpstTest, AnItemPaidElsewhereAfterTheChecksRefusesThePayment) {
  // Each payment pays its supplier's invoice of 100 in full; the other run
  // changes the invoice of the document being posted.
  const struct {
    const char* supplier;
    const char* payment;
    const char* change;  // what the other run leaves in the invoice
  } cases[] = {
      {"SUPP01", "PAY1", "os_base = 0, os_trans = 0, status = 'C'"},  // paid in full
      {"SUPP02", "PAY2", "os_base = -70, os_trans = -70"},            // paid in part
  };
  for (const auto& c : cases) {
    Item(c.supplier, "INV1", -100, -100);
    Pay(c.supplier, c.payment, 100, {{"INV1", 100}});
  }
  size_t calls = 0;
  plcpst_after_checks([&] {
    if (calls >= std::size(cases)) return;
    const auto& c = cases[calls++];
    Sql("plfiles/plitem.m", std::string(c.change) + " WHERE rtrim(supplier) = '" + c.supplier +
                                "' AND rtrim(item_ref) = 'INV1'");
  });
  int errors = 0;
  const int result = Post("", "N", &errors);
  plcpst_after_checks({});
  ASSERT_EQ(result, -1) << RunLog();
  EXPECT_EQ(calls, std::size(cases));
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(plcpst_last_totals().posted, 0);
  EXPECT_EQ(PostFlags(), "NN");
  for (const auto& c : cases) {
    EXPECT_EQ(ItemRow(c.supplier, c.payment), "") << c.payment;
    EXPECT_NE(RunLog().find(c.payment), std::string::npos) << RunLog();
  }
  EXPECT_NEAR(Nl("1200"), 0, 0.005);
  EXPECT_TRUE(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).empty());
}

// A payment posted twice: its own item is on file by the time the posting
// inserts it (written after the document's checks, so the check for an
// existing payment found none). The insert refuses it as a duplicate; the
// document goes back to its savepoint whole (the item it pays as it stood,
// no link, its row unposted, nothing in the ledgers) and the next payment
// of the same commit group is posted.
TEST_P(PlcpstTest, APaymentWhoseItemIsOnFileByItsInsertIsRefusedAndTheNextPosts) {
  Item("SUPP01", "INV1", -100, -100);
  Item("SUPP02", "INV2", -40, -40);
  Pay("SUPP01", "PAY1", 100, {{"INV1", 100}});
  Pay("SUPP02", "PAY2", 40, {{"INV2", 40}});
  size_t calls = 0;
  plcpst_after_checks([&] {
    if (calls++ == 0) Item("SUPP01", "PAY1", 100, 100, "C");
  });
  int errors = 0;
  const int result = Post("", "N", &errors);
  plcpst_after_checks({});
  ASSERT_EQ(result, -1) << RunLog();
  EXPECT_EQ(calls, 2u);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(plcpst_last_totals().posted, 1);
  EXPECT_EQ(PostFlags(), "NY");
  EXPECT_NE(RunLog().find("Payment SUPP01 PAY1 not posted"), std::string::npos) << RunLog();
  // The refusal is said once, as the duplicate it is (on PostgreSQL the
  // item's insert goes ahead of its answer and is told apart later).
  const std::string log = RunLog();
  size_t said = 0;
  for (size_t at = log.find("Duplicate: payment PAY1"); at != std::string::npos;
       at = log.find("Duplicate: payment PAY1", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << log;
  // The first document's writes went back with it, the row the check did
  // not see among them (it was written under the document's savepoint).
  EXPECT_EQ(ItemRow("SUPP01", "PAY1"), "");
  const std::string inv1 = ItemRow("SUPP01", "INV1");
  EXPECT_EQ(inv1[plitemrow::kStatus], 'O');
  EXPECT_DOUBLE_EQ(Value(inv1, plitemrow::kOsTrans), -100);
  const std::string inv2 = ItemRow("SUPP02", "INV2");
  EXPECT_EQ(inv2[plitemrow::kStatus], 'C');
  EXPECT_FALSE(ItemRow("SUPP02", "PAY2").empty());
  const auto links = cbtest::TableRows("plfiles/plxref.m", plxrefrow::kRowLength);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].substr(0, 8), "SUPP02  ");
  EXPECT_NEAR(Nl("2100"), 40, 0.005);
  EXPECT_NEAR(Nl("1200"), -40, 0.005);
  EXPECT_EQ(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).size(), 1u);
  // A later run posts the payment left unposted.
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(PostFlags(), "YY");
  EXPECT_EQ(ItemRow("SUPP01", "INV1")[plitemrow::kStatus], 'C');
  EXPECT_NEAR(Nl("1200"), -140, 0.005);
}

// A write of a payment refused by the database after its item was made: the
// link to the paid item, the paid item's rewrite, the batch row's rewrite
// (on PostgreSQL each goes ahead of its answer and the refusal is told at
// the document's end). The payment is refused whole as not posted, never as
// a duplicate, its writes go back with it, and the next payment of the run
// posts; once the database takes the write again a later run posts it.
TEST_P(PlcpstTest, APaymentWhoseWriteIsRefusedAtItsEndIsRefusedWholeAndTheNextPosts) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  const struct {
    const char* refused;   // the payment's supplier, its payment and item
    const char* payment;
    const char* other;     // a supplier whose payment posts beside it
    const char* table;
    const char* event;
  } cases[] = {
      {"SUPP11", "PAY11", "SUPP12", "plfiles/plxref.m", "INSERT"},
      {"SUPP21", "PAY21", "SUPP22", "plfiles/plitem.m", "UPDATE"},
      {"SUPP31", "PAY31", "SUPP32", "plfiles/plcash.m", "UPDATE"},
  };
  std::string suppliers = "supplier,alpha,name,currency,payment_term,analysis_d,account_type\n";
  for (const auto& c : cases) {
    for (const char* s : {c.refused, c.other}) suppliers += std::string(s) + ",,Supplier " + s + ",,,,TRD\n";
  }
  Load("plsupp.m", suppliers);
  size_t links = 0, cash_lines = 0;
  double bank = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Item(c.refused, "INV1", -100, -100);
    Item(c.other, "INV2", -40, -40);
    Pay(c.refused, c.payment, 100, {{"INV1", 100}});
    Pay(c.other, std::string(c.payment) + "X", 40, {{"INV2", 40}});
    tptest::RefuseWrites(postgres, c.table, c.event,
                         std::string("substr(NEW.supplier, 1, 6) = '") + c.refused + "'");
    int errors = 0;
    const int result = Post("", "N", &errors);
    tptest::DropRefusal(postgres, c.table);
    ASSERT_EQ(result, -1) << RunLog();
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(plcpst_last_totals().posted, 1);
    const std::string log = RunLog();
    EXPECT_NE(log.find(std::string("Payment ") + c.refused + " " + c.payment + " not posted"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(std::string("Duplicate: payment ") + c.payment + " "), std::string::npos)
        << log;
    // Nothing of the refused payment stays; the other one is posted.
    EXPECT_EQ(ItemRow(c.refused, c.payment), "");
    const std::string inv1 = ItemRow(c.refused, "INV1");
    EXPECT_EQ(inv1[plitemrow::kStatus], 'O');
    EXPECT_DOUBLE_EQ(Value(inv1, plitemrow::kOsTrans), -100);
    EXPECT_EQ(ItemRow(c.other, "INV2")[plitemrow::kStatus], 'C');
    EXPECT_FALSE(ItemRow(c.other, std::string(c.payment) + "X").empty());
    EXPECT_EQ(cbtest::TableRows("plfiles/plxref.m", plxrefrow::kRowLength).size(), links + 1);
    EXPECT_EQ(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).size(),
              cash_lines + 1);
    EXPECT_NEAR(Nl("1200"), bank - 40, 0.005);
    const std::string flags = PostFlags();
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 'N'), 1) << flags;
    // A later run posts it.
    ASSERT_EQ(Post(), -1) << RunLog();
    EXPECT_EQ(PostFlags().find('N'), std::string::npos);
    EXPECT_EQ(ItemRow(c.refused, "INV1")[plitemrow::kStatus], 'C');
    EXPECT_FALSE(ItemRow(c.refused, c.payment).empty());
    links += 2;
    cash_lines += 2;
    bank -= 140;
    EXPECT_NEAR(Nl("1200"), bank, 0.005);
  }
}

// The item a payment pays is held by another user when the posting checks
// it: the check reads it as it stands, and the update waits for it its
// bounded time as before, then refuses the document, which stays unposted;
// the next payment is posted, and a later run posts the first.
TEST_P(PlcpstTest, APaidItemHeldElsewhereRefusesItsPaymentAfterTheWait) {
  // On SQLite another session's lock holds the whole database.
  if (GetParam() != tptest::Engine::kPostgres) GTEST_SKIP() << "row locks are PostgreSQL's";
  Item("SUPP01", "INV1", -100, -100);
  Item("SUPP02", "INV2", -40, -40);
  Pay("SUPP01", "PAY1", 100, {{"INV1", 100}});
  Pay("SUPP02", "PAY2", 40, {{"INV2", 40}});
  const int previous = fw::db_session(1);
  int h = AOpen("plfiles/plitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[40] = "SUPP01  INV1      ";
  EXPECT_GE(ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  fw::db_session(previous);
  fw::set_sleep_enabled(false);  // the waits between tries are not slept
  int errors = 0;
  const int result = Post("", "N", &errors);
  fw::set_sleep_enabled(true);
  fw::db_session(1);
  fw::dbi_close(h);
  fw::db_session(previous);
  ASSERT_EQ(result, -1) << RunLog();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(PostFlags(), "NY");
  EXPECT_NE(RunLog().find("Payment SUPP01 PAY1 not posted"), std::string::npos) << RunLog();
  EXPECT_EQ(ItemRow("SUPP01", "PAY1"), "");
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP01", "INV1"), plitemrow::kOsTrans), -100);
  EXPECT_EQ(ItemRow("SUPP02", "INV2")[plitemrow::kStatus], 'C');
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(PostFlags(), "YY");
  EXPECT_EQ(ItemRow("SUPP01", "INV1")[plitemrow::kStatus], 'C');
  EXPECT_NEAR(Nl("1200"), -140, 0.005);
}

// A payment's rows are found whatever their numbers (gaps, a number ending
// in 9 before one ending in 0) and end where the next payment starts: each
// payment settles its own items and only its own.
TEST_P(PlcpstTest, EveryRowOfAPaymentIsPostedWithItAndNoOtherPaymentsRow) {
  for (const char* item : {"A1", "A2", "A3", "A4", "B1"}) Item("SUPP01", item, -100, -100);
  Item("SUPP02", "C1", -100, -100);
  Pay("SUPP01", "PAY1", 100, {{"A1", 10}}, 1);
  Pay("SUPP01", "PAY1", 100, {{"A2", 20}}, 9);
  Pay("SUPP01", "PAY1", 100, {{"A3", 30}}, 10);
  Pay("SUPP01", "PAY1", 100, {{"A4", 40}}, 12);
  Pay("SUPP01", "PAY2", 50, {{"B1", 50}}, 1);
  Pay("SUPP02", "PAY3", 60, {{"C1", 60}}, 1);
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(plcpst_last_totals().documents, 3);
  EXPECT_EQ(PostFlags(), "YYYYYY");
  const struct {
    const char* supplier;
    const char* item;
    double outstanding;
  } items[] = {{"SUPP01", "A1", -90}, {"SUPP01", "A2", -80}, {"SUPP01", "A3", -70},
               {"SUPP01", "A4", -60}, {"SUPP01", "B1", -50}, {"SUPP02", "C1", -40}};
  for (const auto& i : items) {
    EXPECT_DOUBLE_EQ(Value(ItemRow(i.supplier, i.item), plitemrow::kOsTrans), i.outstanding)
        << i.item;
  }
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP01", "PAY1"), plitemrow::kBase), 100);
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP01", "PAY2"), plitemrow::kBase), 50);
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP02", "PAY3"), plitemrow::kBase), 60);
  EXPECT_EQ(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).size(), 3u);
  EXPECT_NEAR(Nl("1200"), -210, 0.005);
}

// The walk goes on from the row that ended each payment, whatever comes
// next: a payment posted before, a row without its "/001", a payment
// refused before its rows are read (a duplicate), or the end of the batch.
// Each payment is posted once and the rows of the others are left as they
// were.
TEST_P(PlcpstTest, TheBatchGoesOnFromTheRowAfterEachPayment) {
  for (const char* item : {"A1", "A2", "A3"}) Item("SUPP01", item, -100, -100);
  for (const char* item : {"B1", "B2", "B3", "B4"}) Item("SUPP02", item, -100, -100);
  Item("SUPP02", "PAY55", 10, 10);  // PAY55 is on file already
  Pay("SUPP01", "PAY1", 10, {{"A1", 10}});
  Pay("SUPP01", "PAY2", 20, {{"A2", 20}});
  Pay("SUPP01", "PAY3", 30, {{"A3", 30}}, 2);
  Pay("SUPP02", "PAY5", 30, {{"B1", 10}}, 1);
  Pay("SUPP02", "PAY5", 30, {{"B2", 20}}, 2);
  Pay("SUPP02", "PAY55", 40, {{"B3", 40}});
  Pay("SUPP02", "PAY6", 50, {{"B4", 50}});
  Sql("plfiles/plcash.m", "post_flag = 'Y' WHERE doc_ref = 'PAY2'");
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(plcpst_last_totals().documents, 4);
  EXPECT_EQ(PostFlags(), "YYNYYNY");
  const struct {
    const char* supplier;
    const char* item;
    double outstanding;
  } items[] = {{"SUPP01", "A1", -90}, {"SUPP01", "A2", -100}, {"SUPP01", "A3", -100},
               {"SUPP02", "B1", -90}, {"SUPP02", "B2", -80}, {"SUPP02", "B3", -100},
               {"SUPP02", "B4", -50}};
  for (const auto& i : items) {
    EXPECT_DOUBLE_EQ(Value(ItemRow(i.supplier, i.item), plitemrow::kOsTrans), i.outstanding)
        << i.item;
  }
  EXPECT_EQ(cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength).size(), 3u);
  EXPECT_NEAR(Nl("1200"), -90, 0.005);
}

TEST_P(PlcpstTest, ABaseCurrencyPaymentWithRateZeroTakesRateOne) {
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 100, {{"A1", 100}}, 1, 0, "", 0);
  ASSERT_EQ(Post(), -1);
  auto lines = NlLines();
  ASSERT_EQ(lines.size(), 2u);
  double sum = 0;
  for (auto& l : lines) {
    EXPECT_DOUBLE_EQ(std::atof(l.substr(152, 20).c_str()), 1) << l;
    EXPECT_EQ(l[172], 'O') << l;
    sum += Base(l);
  }
  EXPECT_NEAR(sum, 0, 1e-9);
}

// Three foreign allocations whose base cash values are each rounded by a
// third of a cent leave a one-cent bank line balanced by an exchange line.
TEST_P(PlcpstTest, RoundingRemaindersGoToTheBankAndTheExchangeAccount) {
  fw::syskey_write("PLCONTPOST", "TRANSACTION");
  syskey_cache_clear();
  cbtest::WriteFile(Dir() / "usd.csv",
                    "cur_key,description,operator,type_description,decimals\n"
                    "\"     USD  \",US dollar,/,,2\n");
  std::string error;
  ASSERT_TRUE(fw::load_csv("ce_currency", (Dir() / "usd.csv").string(), nullptr, &error)) << error;
  for (const char* ref : {"U1", "U2", "U3"}) Item("SUPP01", ref, -10, -30, "O", "USD");
  Pay("SUPP01", "PAY1", 30.03, {{"U1", 10.01}, {"U2", 10.01}, {"U3", 10.01}}, 1, 0, "USD", 3);
  ASSERT_EQ(Post(), -1) << RunLog();
  double sum = 0, remainder = 0, exchange = 0;
  for (const std::string& l : NlLines()) {
    sum += Base(l);
    if (Code(l) == "1200" && std::atof(l.substr(152, 20).c_str()) == 1) remainder += Base(l);
    if (l[172] == 'X') exchange += Base(l);
  }
  EXPECT_NEAR(sum, 0, 1e-9);
  EXPECT_NEAR(std::fabs(remainder), 0.01, 1e-9);
  EXPECT_NEAR(exchange, -remainder, 1e-9);
  EXPECT_NEAR(Value(ItemRow("SUPP01", "U1"), plitemrow::kOsTrans), -19.99, 1e-9);
}

TEST_P(PlcpstTest, ABacsBatchGivesOneCashBookLine) {
  for (const char* s : {"SUPP01", "SUPP02"}) Item(s, "A1", -100, -100);
  Pay("SUPP01", "PAY1", 10, {{"A1", 10}});
  Pay("SUPP01", "PAY2", 20, {{"A1", 20}});
  Pay("SUPP02", "PAY3", 30, {{"A1", 30}});
  ASSERT_EQ(Post("", "Y"), -1) << RunLog();
  std::istringstream in(plcpst_last_totals().cb_text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Trim(lines[0].substr(41, 8)), "BACS");
  EXPECT_NEAR(std::atof(lines[0].substr(49, 20).c_str()), -60, 1e-9);
  EXPECT_EQ(Trim(lines[0].substr(20, 10)), "PAY1");
  EXPECT_EQ(lines[0][179], 'B');
}

TEST_P(PlcpstTest, AZeroPaymentGivesNoCashBookLine) {
  Item("SUPP01", "A1", -100, -100);
  Item("SUPP01", "R1", 100, 100);
  Pay("SUPP01", "PAY1", 0, {{"A1", 100}, {"R1", -100}});
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(plcpst_last_totals().cb_text, "");
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'C');
  EXPECT_EQ(ItemRow("SUPP01", "R1")[plitemrow::kStatus], 'C');
}

TEST_P(PlcpstTest, ChequeSuppliersGetOneScheduleWithADetailPerPayment) {
  fw::syskey_write("PG_INSTAL", "YES");
  syskey_cache_clear();
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plsupp.m") + "\" SET payment_type = 'P'");
  for (const char* s : {"SUPP01", "SUPP02"}) Item(s, "A1", -100, -100);
  Pay("SUPP01", "PAY1", 10, {{"A1", 10}}, 1, 0, "", 0, "100001");
  Pay("SUPP02", "PAY2", 20, {{"A1", 20}}, 1, 0, "", 0, "100002");
  Pay("SUPP02", "PAY3", 30, {{"A1", 30}});  // no cheque number: no detail
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(plcpst_last_totals().schedule, 41);
  EXPECT_EQ(cbtest::TableRows("pgfiles/pmgohead.m", 43).size(), 1u);
  EXPECT_EQ(cbtest::TableRows("pgfiles/pmgodet.m", 90).size(), 2u);
}

TEST_P(PlcpstTest, TwoSlotsPayingOneItemShareOneCrossReference) {
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 120, {{"A1", 60}, {"A1", 60}});
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'C');
  auto xrefs = cbtest::TableRows("plfiles/plxref.m", plxrefrow::kRowLength);
  ASSERT_EQ(xrefs.size(), 1u);
  EXPECT_DOUBLE_EQ(Value(xrefs[0], plxrefrow::kAmount), 120);
  // Together two slots may not pay more than is outstanding.
  Item("SUPP02", "A1", -120, -120);
  Pay("SUPP02", "PAY2", 121, {{"A1", 60}, {"A1", 61}});
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1);
  EXPECT_EQ(errors, 1);
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP02", "A1"), plitemrow::kOsTrans), -120);
}

// VAT due at payment: each payment moves its share of the item's pending
// VAT into the register and from the pending account to the VAT account;
// the payment that settles the item moves what is left.
TEST_P(PlcpstTest, VatOnCashMovesThePaidShareOfThePendingVat) {
  VatOnCashSetUp("PART");
  Item("SUPP01", "A1", -120, -120);
  Load("plitemg.m", "base_key,vat_register,vat_type,vat_protocol\n\"SUPP01  A1        \",R1,P,0000000001\n");
  Register(true, "PL", "SUPP01", "A1", 100, 20);
  Pay("SUPP01", "PAY1", 60, {{"A1", 60}});
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_NEAR(Nl("2200"), 10, 0.005) << RunLog();
  EXPECT_NEAR(Nl("2300"), -10, 0.005);
  auto rows = RegisterRows(true);
  ASSERT_EQ(rows.size(), 2u);
  VatregRecord pending{}, moved{};
  for (auto& r : rows) {
    VatregRecord rec{};
    vatreg_rowx_to_record(&rec, r.data(), nullptr);
    (std::string(rec.reg_protno) == "0000000001" ? pending : moved) = rec;
  }
  EXPECT_DOUBLE_EQ(pending.amounts[0], 10);
  EXPECT_DOUBLE_EQ(pending.amounts[1], 10);
  EXPECT_STREQ(moved.reg_protno, "0000000002");
  EXPECT_DOUBLE_EQ(moved.vattran, 10);
  EXPECT_DOUBLE_EQ(moved.nettran, 50);
  // The second half settles the item and moves the rest.
  Pay("SUPP01", "PAY2", 60, {{"A1", 60}});
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_NEAR(Nl("2200"), 20, 0.005);
  EXPECT_NEAR(Nl("2300"), -20, 0.005);
  EXPECT_EQ(RegisterRows(true).size(), 3u);
}

// With currency conversion the document's pending entries of every
// currency are found; without it only those of the payment's currency.
class PlcpstVatCurrencyTest : public PlcpstTest {
 protected:
  // Pays half of item A1, whose pending VAT entry is in EUR, in base
  // currency under `features`: the number of register rows after it.
  size_t PayHalf(const char* features) {
    VatOnCashSetUp("PART");
    setenv("TALLYPORT_FEATURES", features, 1);
    features_reset_caches();
    Item("SUPP01", "A1", -120, -120);
    Load("plitemg.m",
         "base_key,vat_register,vat_type,vat_protocol\n\"SUPP01  A1        \",R1,P,0000000001\n");
    Register(true, "PL", "SUPP01", "A1", 100, 20, "EUR");
    Pay("SUPP01", "PAY1", 60, {{"A1", 60}});
    EXPECT_EQ(Post(), -1) << RunLog();
    return RegisterRows(true).size();
  }
};

TEST_P(PlcpstVatCurrencyTest, WithoutConversionOnlyThePaymentsCurrency) {
  EXPECT_EQ(PayHalf("DA0370"), 1u);
  EXPECT_NEAR(Nl("2200"), 0, 0.005);
}

TEST_P(PlcpstVatCurrencyTest, WithConversionEveryCurrency) {
  EXPECT_EQ(PayHalf("DA0370 DA0659"), 2u) << RunLog();
  EXPECT_NEAR(Nl("2200"), 10, 0.005) << RunLog();
}

// Under currency conversion the VAT code's rounding rule converts through
// the entry's own rate (its pending 20 euros stand at 16 pounds), whatever
// conversion was current before: a third, 6.67 euros (5.33 pounds), rounds
// up in base to 6 pounds and 7.50 euros, and the net of 33.33 euros is
// 26.66 pounds.
TEST_P(PlcpstVatCurrencyTest, TheRoundingRuleConvertsAtTheEntrysOwnRate) {
  VatOnCashSetUp("PART");
  setenv("TALLYPORT_FEATURES", "DA0370 DA0659", 1);
  features_reset_caches();
  Key("CEVATROUND", "BASE");
  Load("cerrule.m", "rule,description,round_method,unit_source,smallest_unit\nRU,Up,0,,1\n");
  Sql("cefiles/cevatg.m", "round_rule = 'RU'");
  Item("SUPP01", "A1", -120, -120);
  Load("plitemg.m",
       "base_key,vat_register,vat_type,vat_protocol\n\"SUPP01  A1        \",R1,P,0000000001\n");
  Register(true, "PL", "SUPP01", "A1", 100, 20, "EUR", 16);
  Pay("SUPP01", "PAY1", 40, {{"A1", 40}});
  // A conversion of another currency left current by earlier work.
  cur_conv_set("GBP", "USD", 10, "/", 0, "", "", "", 0, 0);
  ASSERT_EQ(Post(), -1) << RunLog();
  VatregRecord moved{};
  for (auto& r : RegisterRows(true)) {
    VatregRecord rec{};
    vatreg_rowx_to_record(&rec, r.data(), nullptr);
    if (std::string(rec.reg_protno) != "0000000001") moved = rec;
  }
  EXPECT_STREQ(moved.reg_protno, "0000000002");
  EXPECT_NEAR(moved.vatbase, 6, 1e-9);
  EXPECT_NEAR(moved.vattran, 7.5, 1e-9);
  EXPECT_NEAR(moved.nettran, 33.33, 1e-9);
  EXPECT_NEAR(moved.netbase, 26.66, 1e-9);
}

// A bill item ("COP") moves the VAT of the invoice behind the bill: the
// paid share of what is pending of the bill's part, which both the bill's
// VAT row and the invoice's register entry then keep less of.
TEST_P(PlcpstTest, VatOnCashOfABillMovesTheBillsShareOfItsInvoice) {
  VatOnCashSetUp("PART");
  // Invoice A1 (net 100, VAT 20 pending) is paid through two bills of 60;
  // bill CP00000001 carries half of it. A bill without VAT rows moves
  // nothing.
  Register(true, "PL", "SUPP01", "A1", 100, 20);
  for (const char* bill : {"CP00000001", "CP00000002"}) Item("SUPP01", bill, -60, -60);
  Sql("plfiles/plitem.m", "item_type = 'COP'");
  Load("plitemg.m",
       "base_key,vat_register,vat_type,vat_protocol\n"
       "\"SUPP01  CP00000001\",R1,P,0000000001\n\"SUPP01  CP00000002\",R1,P,0000000001\n");
  Load("cecpvat.m",
       "doc_ref,vat_code,ledger,document,tran_type,net_base,net_trans,vat_base,vat_trans,"
       "pend_base,pend_trans\nCP00000001,S,PL,A1,INV,50,50,10,10,10,10\n");
  auto pending = [&]() {
    double entry = 0;
    for (auto& r : RegisterRows(true)) {
      VatregRecord rec{};
      vatreg_rowx_to_record(&rec, r.data(), nullptr);
      if (std::string(rec.reg_protno) == "0000000001") entry = Value(r, kVatrgPendingTrans);
    }
    auto bills = cbtest::TableRows("cefiles/cecpvat.m", 79);
    return std::make_pair(entry, bills.size() == 1 ? Value(bills[0], 71) : -1.0);
  };
  struct Step {
    const char* payment;
    const char* bill;
    double paid;
    double moved;        // VAT moved into the register by the payment
    double entry_left;   // pending on the invoice's entry afterwards
    double bill_left;    // pending on the bill's row afterwards
    size_t lines;        // register rows afterwards
  };
  const Step steps[] = {
      {"PAY1", "CP00000001", 30, 5, 15, 5, 2},
      {"PAY2", "CP00000002", 60, 0, 15, 5, 2},  // no VAT row for this bill
      {"PAY3", "CP00000001", 30, 5, 10, 0, 3},  // settles the bill: the rest
  };
  double vat = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.payment);
    Pay("SUPP01", step.payment, step.paid, {{step.bill, step.paid}});
    ASSERT_EQ(Post(), -1) << RunLog();
    vat += step.moved;
    EXPECT_NEAR(Nl("2200"), vat, 0.005);
    EXPECT_NEAR(Nl("2300"), -vat, 0.005);
    EXPECT_EQ(RegisterRows(true).size(), step.lines);
    const auto [entry, bill] = pending();
    EXPECT_NEAR(entry, step.entry_left, 1e-9);
    EXPECT_NEAR(bill, step.bill_left, 1e-9);
  }
  for (auto& r : RegisterRows(true)) {
    VatregRecord rec{};
    vatreg_rowx_to_record(&rec, r.data(), nullptr);
    if (std::string(rec.reg_protno) == "0000000001") continue;
    EXPECT_DOUBLE_EQ(rec.vattran, 5);
    EXPECT_DOUBLE_EQ(rec.nettran, 25);
  }
}

// A payment refused at its second row takes its first row's VAT moves back
// with it.
TEST_P(PlcpstTest, ARefusedDocumentMovesNoVat) {
  VatOnCashSetUp("ALL");
  Item("SUPP01", "A1", -120, -120);
  Load("plitemg.m", "base_key,vat_register,vat_type,vat_protocol\n\"SUPP01  A1        \",R1,P,0000000001\n");
  Register(true, "PL", "SUPP01", "A1", 100, 20);
  Pay("SUPP01", "PAY1", 70, {{"A1", 60}}, 1);
  Pay("SUPP01", "PAY1", 70, {{"ZZ", 10}}, 2);
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1);
  EXPECT_EQ(errors, 1);
  auto rows = RegisterRows(true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(Value(rows[0], kVatrgPendingTrans), 20);
}

// VAT clawback: the VAT share of a discount leaves the discount account for
// the VAT account and the register gets a "VCB" line.
TEST_P(PlcpstTest, ClawbackTakesTheVatOutOfTheDiscount) {
  Key("POCLAWVAT", "YES");
  Key("PLNLCLAW", "2400");
  Sql("cefiles/cevat.m", "nl_account = '2200'");
  for (const char* code : {"2200", "2400"}) tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  Item("SUPP01", "A1", -120, -120);
  Register(false, "PL", "SUPP01", "A1", 100, 20);
  Pay("SUPP01", "PAY1", 114, {{"A1", 120, 6}});
  // The row's clawback flag of slot 1 and its detail row: 6 clawed back.
  {
    int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    std::vector<char> row(plcash::kFullLength, '\0');
    char key[40];
    std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s/001", "PC0001", "SUPP01", "PAY1");
    plcash_sql_read(h, key, 1, row.data());
    ASSERT_GE(*fw::Geterrcode(), 0);
    row[plcash::kAllocFlag + 2] = 'Y';
    const double discount = 6;  // the document's discount total
    std::memcpy(row.data() + plcash::kAmount5, &discount, 8);
    plcash_sql_rewrite(h, row.data());
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
    std::vector<char> detail(278, '\0');
    std::memcpy(detail.data(), key, 28);
    const double claw = 6;
    std::memcpy(detail.data() + 38, &claw, 8);
    PutBytes("plfiles/plcashd.m", detail);
  }
  // The item's VAT and its clawback amounts lose the 6 clawed back, none
  // below 0.
  Sql("plfiles/plitem.m", "vat_amt = 20, claw_amt_1 = 10, claw_amt_2 = 4, claw_amt_3 = 6");
  ASSERT_EQ(Post(), -1) << RunLog();
  const std::string item = ItemRow("SUPP01", "A1");
  EXPECT_DOUBLE_EQ(Value(item, plitemrow::kVat), 14);
  EXPECT_DOUBLE_EQ(Value(item, plitemrow::kClawback), 4);
  EXPECT_DOUBLE_EQ(Value(item, plitemrow::kClawback + 8), 0);
  EXPECT_DOUBLE_EQ(Value(item, plitemrow::kClawback + 16), 0);
  // The payment's own item carries none.
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP01", "PAY1"), plitemrow::kClawback), 0);
  EXPECT_NEAR(Nl("2100"), 120, 0.005);
  EXPECT_NEAR(Nl("1200"), -114, 0.005);
  EXPECT_NEAR(Nl("7000"), -5, 0.005) << plcpst_last_totals().nl_text;
  EXPECT_NEAR(Nl("2200"), -1, 0.005);
  bool vcb = false;
  for (auto& r : RegisterRows(false)) {
    VatregRecord rec{};
    vatreg_row_to_record(&rec, r.data());
    if (std::string(rec.trantype) != "VCB") continue;
    vcb = true;
    EXPECT_DOUBLE_EQ(rec.vattran, 1);
    EXPECT_DOUBLE_EQ(rec.nettran, 5);
  }
  EXPECT_TRUE(vcb);
}

// The clawback's register line takes the ledger's next "INV" protocol
// number; a missing counter key is shown ("system_key_missing") and the
// line is written all the same.
TEST_P(PlcpstTest, AMissingClawbackProtocolCounterIsShown) {
  Sql("cefiles/cevat.m", "nl_account = '2200'");
  Register(false, "SL", "CUST01", "S1", 100, 20);
  tptest::Sql("DELETE FROM \"" + fw::db_table_name("sysdir.m") +
              "\" WHERE rtrim(name) = 'SLLASTVPI'");
  syskey_cache_clear();
  ClawCall c;
  c.account = "2400";
  c.paid = 60;
  c.document = "S1";
  c.party = "CUST01";
  c.ledger = "SL";
  c.period = "01";
  c.year = "2026";
  c.payment_date = "15/01/26";
  c.batch_row = "SC0001";
  ClawLines lines;
  vat_cash_lines(c, &lines);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_NE(RunLog().find("SLLASTVPI"), std::string::npos) << RunLog();
}

// The sales ledger's clawback of a receipt: gross 120 (net 100, VAT 20)
// paid 60 gives VAT 10 and net 50.
TEST_P(PlcpstTest, SalesClawbackOfHalfTheGross) {
  Sql("cefiles/cevat.m", "nl_account = '2200'");
  Register(false, "SL", "CUST01", "S1", 100, 20);
  Register(false, "SL", "CUST02", "S1", 100, 20);  // another party: left out
  ClawCall c;
  c.account = "2400";
  c.paid = 60;
  c.document = "S1";
  c.party = "CUST01";
  c.ledger = "SL";
  c.period = "01";
  c.year = "2026";
  c.payment_date = "15/01/26";
  c.batch_row = "SC0001";
  ClawLines lines;
  vat_cash_lines(c, &lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines.begin()->second.trans, 10);
  EXPECT_EQ(lines.begin()->second.account, "2200");
  int vcb = 0;
  for (auto& r : RegisterRows(false)) {
    VatregRecord rec{};
    vatreg_row_to_record(&rec, r.data());
    if (std::string(rec.trantype) != "VCB") continue;
    ++vcb;
    EXPECT_DOUBLE_EQ(rec.vattran, 10);
    EXPECT_DOUBLE_EQ(rec.nettran, 50);
  }
  EXPECT_EQ(vcb, 1);
}

// Withholding tax: the tax withheld from a payment is an item of its own
// and leaves the creditors control for the tax code's account.
TEST_P(PlcpstTest, WithheldTaxIsAnItemAndReachesTheTaxAccount) {
  setenv("TALLYPORT_FEATURES", "DA0460", 1);
  features_reset_caches();
  tptest::PutRow(kNlmastTable, tptest::MasterRow("2500"));
  Load("cewtax.m", "code,description,nl_account\nW1,Withholding,2500\n");
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 108, {{"A1", 120}});
  std::vector<char> ext(102, '\0');
  std::snprintf(ext.data(), 30, "%-6.6s%-8.8s%-10.10s/001", "PC0001", "SUPP01", "PAY1");
  std::snprintf(ext.data() + 66, 12, "W1");
  const double w = 12;
  std::memcpy(ext.data() + 78, &w, 8);
  PutBytes("plfiles/plcasha.m", ext);
  Key("CELASTWTAX", "0000000007");
  ASSERT_EQ(Post(), -1) << RunLog();
  // The withheld tax is numbered in the withholding-tax register.
  EXPECT_STREQ(syskey_val("CELASTWTAX", "00"), "0000000008");
  auto entries = cbtest::TableRows("cefiles/cewtaxa.m", 84);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].substr(0, 10), "0000000008");
  EXPECT_EQ(entries[0].substr(11, 10), "SUPP01  W1");
  EXPECT_DOUBLE_EQ(Value(entries[0], 34), 108);
  EXPECT_DOUBLE_EQ(Value(entries[0], 42), 12);
  const std::string wht = ItemRow("SUPP01", "PAY1/W");
  ASSERT_FALSE(wht.empty());
  EXPECT_EQ(wht.substr(plitemrow::kType, 3), "WHT");
  EXPECT_DOUBLE_EQ(Value(wht, plitemrow::kBase), 12);
  EXPECT_NEAR(Nl("2100"), 120, 0.005);
  EXPECT_NEAR(Nl("1200"), -108, 0.005);
  EXPECT_NEAR(Nl("2500"), -12, 0.005);
  // The run's totals: the withheld tax is part of what was posted.
  EXPECT_DOUBLE_EQ(plcpst_last_totals().tax, 12);
  const std::string log = RunLog();
  EXPECT_NE(log.find("posted 120.00000"), std::string::npos) << log;
  EXPECT_NE(log.find("Withholding tax and differences 12.00000"), std::string::npos) << log;
}

// A withheld tax whose register entry cannot be written refuses its
// payment (its writes rolled back, the batch row left unposted), rather
// than posting a withholding the register does not know.
TEST_P(PlcpstTest, AWithheldTaxThatCannotBeRegisteredRefusesThePayment) {
  setenv("TALLYPORT_FEATURES", "DA0460", 1);
  features_reset_caches();
  tptest::PutRow(kNlmastTable, tptest::MasterRow("2500"));
  Load("cewtax.m", "code,description,nl_account\nW1,Withholding,2500\n");
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 108, {{"A1", 120}});
  std::vector<char> ext(102, '\0');
  std::snprintf(ext.data(), 30, "%-6.6s%-8.8s%-10.10s/001", "PC0001", "SUPP01", "PAY1");
  std::snprintf(ext.data() + 66, 12, "W1");
  const double w = 12;
  std::memcpy(ext.data() + 78, &w, 8);
  PutBytes("plfiles/plcasha.m", ext);
  Key("CELASTWTAX", "0000000007");
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  tptest::RefuseWrites(postgres, "cefiles/cewtaxa.m", "INSERT");
  int errors = 0;
  EXPECT_EQ(Post("", "N", &errors), -1) << RunLog();
  tptest::DropRefusal(postgres, "cefiles/cewtaxa.m");
  EXPECT_EQ(errors, 1) << RunLog();
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP01", "A1"), plitemrow::kOsTrans), -120);
  EXPECT_TRUE(ItemRow("SUPP01", "PAY1/W").empty());
  EXPECT_STREQ(syskey_val("CELASTWTAX", "00"), "0000000007");
}

// Under currency conversion (DA0659) the paid item is valued at its own
// stored rate and the cash at the payment's: the difference is an exchange
// difference, and every nominal line carries its conversion on its " EMU"
// line.
TEST_P(PlcpstTest, ConversionValuesTheItemAtItsRateAndTheCashAtThePayments) {
  setenv("TALLYPORT_FEATURES", "DA0659", 1);
  features_reset_caches();
  cbtest::WriteFile(Dir() / "usd.csv",
                    "cur_key,description,operator,type_description,decimals\n"
                    "\"     USD  \",US dollar,/,,2\n");
  std::string error;
  ASSERT_TRUE(fw::load_csv("ce_currency", (Dir() / "usd.csv").string(), nullptr, &error)) << error;
  Item("SUPP01", "U1", -100, -150, "O", "USD");
  Load("pliteme.m", "base_key,exrate1,exrate2,exop1,exop2\n\"SUPP01  U1        \",1.5,0,/,\n");
  Pay("SUPP01", "PAY1", 150, {{"U1", 150}}, 1, 0, "USD", 1.6);
  Load("plcashe.m",
       "base_key,exrate1,exrate2,exop1,exop2\n\"PC0001SUPP01  PAY1      /001\",1.6,0,/,\n");
  ASSERT_EQ(Post(), -1) << RunLog();
  std::istringstream in(plcpst_last_totals().nl_text);
  struct Line {
    std::string detail, emu;
  };
  std::vector<Line> lines;
  for (std::string l; std::getline(in, l);) {
    if (l.compare(0, 6, "HEADER") == 0) continue;
    if (l.compare(0, 4, " EMU") == 0) {
      ASSERT_FALSE(lines.empty());
      lines.back().emu = l;
    } else {
      lines.push_back({l, ""});
    }
  }
  struct Expect {
    const char* code;
    double base;
    double rate;
    char op;
  };
  const Expect expected[] = {
      {"2100", 100, 1.5, '/'},   // the item at its own rate
      {"1200", -93.75, 1.6, '/'},  // the cash at the payment's
      {"7100", -6.25, 1, '*'},   // the exchange difference in base
  };
  ASSERT_EQ(lines.size(), 3u) << plcpst_last_totals().nl_text;
  for (const Expect& x : expected) {
    SCOPED_TRACE(x.code);
    const Line* found = nullptr;
    for (const Line& l : lines) {
      if (Code(l.detail) == x.code) found = &l;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_NEAR(Base(found->detail), x.base, 1e-9);
    ASSERT_GE(found->emu.size(), 46u) << found->emu;
    EXPECT_NEAR(std::atof(found->emu.substr(4, 20).c_str()), x.rate, 1e-9);
    EXPECT_EQ(found->emu[44], x.op);
    EXPECT_NEAR(Nl(x.code), x.base, 0.005);
  }
  // The payment item is valued at the payment's conversion and keeps it.
  const std::string pay = ItemRow("SUPP01", "PAY1");
  ASSERT_FALSE(pay.empty());
  EXPECT_NEAR(Value(pay, plitemrow::kBase), 93.75, 1e-9);
  EXPECT_DOUBLE_EQ(Value(pay, plitemrow::kTrans), 150);
  auto rates = cbtest::TableRows("plfiles/pliteme.m", 40);
  bool kept = false;
  for (auto& r : rates) {
    if (r.compare(0, 12, "SUPP01  PAY1") == 0) {
      kept = true;
      EXPECT_DOUBLE_EQ(Value(r, 20), 1.6);
    }
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(ItemRow("SUPP01", "U1")[plitemrow::kStatus], 'C');
  // The cash book takes the converted payment.
  auto trans = cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength);
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_NEAR(std::atof(plcpst_last_totals().cb_text.substr(49, 20).c_str()), -93.75, 1e-9);
  // An item whose rate is fixed is valued at the payment's conversion: no
  // exchange difference.
  Item("SUPP02", "F1", -100, -150, "O", "USD");
  Sql("plfiles/plitem.m", "fixed_rate = 'F' WHERE supplier = 'SUPP02'");
  Load("pliteme.m", "base_key,exrate1,exrate2,exop1,exop2\n\"SUPP02  F1        \",1.5,0,/,\n");
  Pay("SUPP02", "PAY2", 150, {{"F1", 150}}, 1, 0, "USD", 1.6);
  Load("plcashe.m",
       "base_key,exrate1,exrate2,exop1,exop2\n\"PC0001SUPP02  PAY2      /001\",1.6,0,/,\n");
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_NEAR(Nl("2100"), 193.75, 0.005);
  EXPECT_NEAR(Nl("1200"), -187.5, 0.005);
  EXPECT_NEAR(Nl("7100"), -6.25, 0.005);
}

// Payment-currency mode (DA0813 with DA0659): a supplier keeping dollars
// (the rows' currency) paid in euros, at 1.25 euros to the pound, for an
// invoice of 150 dollars booked at 100 pounds.
class PlcpstPayCurrencyTest : public PlcpstTest {
 protected:
  void SetUp() override {
    PlcpstTest::SetUp();
    if (IsSkipped()) return;
    setenv("TALLYPORT_FEATURES", "DA0659 DA0813", 1);
    features_reset_caches();
    cbtest::WriteFile(Dir() / "cur.csv",
                      "cur_key,description,operator,type_description,decimals\n"
                      "\"     USD  \",US dollar,/,,2\n"
                      "\"     EUR  \",Euro,/,,2\n");
    std::string error;
    ASSERT_TRUE(fw::load_csv("ce_currency", (Dir() / "cur.csv").string(), nullptr, &error))
        << error;
  }
  // Payment `ref` of SUPP01 in euros: `euros` paid, the slots' allocations
  // in euros and in the items' currencies, and the bank's pounds.
  void PayEuros(const std::string& ref, double dollars, double euros,
                const std::vector<std::pair<std::string, std::pair<double, double>>>& slots,
                double bank, const std::string& bank_currency = "GBP") {
    std::vector<Alloc> allocs;
    for (const auto& [item, amounts] : slots) {
      allocs.push_back({item, R2(amounts.first * dollars / euros)});
    }
    Pay("SUPP01", ref, dollars, allocs, 1, 0, "USD", 0);
    const std::string key = "\"PC0001SUPP01  " + Pad(ref, 10) + "/001\"";
    Load("plcashe.m", "base_key,exrate1,exrate2,exop1,exop2\n" + key + ",1.25,0,/,\n");
    std::ostringstream mc;
    mc << "base_key,trn_currency,trn_amount,trn_alloc,alloc_currency,trn_acc_rate1,trn_acc_op1,"
          "bank_currency,bank_amount";
    for (size_t i = 0; i < slots.size(); ++i) mc << ",alloc_trn_" << i + 2 << ",alloc_orig_" << i + 2;
    mc << "\n" << key << ",EUR," << euros << "," << euros << ",EUR," << euros / dollars << ",*,"
       << bank_currency << "," << bank;
    for (const auto& [item, amounts] : slots) mc << "," << amounts.first << "," << amounts.second;
    mc << "\n";
    Load("plcashmc.m", mc.str());
  }
  static double R2(double v) { return std::round(v * 100) / 100; }
  static std::string Pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  }
  // The currency block of item `ref` of SUPP01: its flag, currency, amount
  // and outstanding amount ("" when it has none).
  static std::string ItemCurrency(const std::string& ref) {
    for (auto& r : cbtest::TableRows("plfiles/plitemmc.m", 119)) {
      if (r.compare(0, 18, "SUPP01  " + Pad(ref, 10)) != 0) continue;
      char text[128];
      std::snprintf(text, sizeof text, "%c %.3s %.2f %.2f", r[20], r.c_str() + 22, Value(r, 59),
                    Value(r, 67));
      return text;
    }
    return "";
  }
  // The currency rows of the cross-references, one text each.
  static std::vector<std::string> XrefCurrencies() {
    std::vector<std::string> out;
    for (auto& r : cbtest::TableRows("plfiles/plxrefmc.m", 61)) {
      char text[128];
      std::snprintf(text, sizeof text, "%.33s|%c|%.3s %.2f|%.3s %.2f", r.c_str(), r[36],
                    r.c_str() + 37, Value(r, 41), r.c_str() + 49, Value(r, 53));
      out.push_back(text);
    }
    return out;
  }
};

// The item is valued at its own rate (150 dollars at 1.5: 100 pounds), the
// cash at the payment's (130 euros at 1.25: 104 pounds); the difference is
// an exchange difference, the item settles, and the payment's own item,
// the cross-reference and the cash-book line keep the euros.
TEST_P(PlcpstPayCurrencyTest, APaymentInItsOwnCurrencySettlesTheSuppliersItem) {
  Item("SUPP01", "U1", -100, -150, "O", "USD");
  PayEuros("PAY1", 150, 130, {{"U1", {130, 150}}}, 104);
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 0);
  EXPECT_NEAR(Nl("2100"), 100, 0.005);
  EXPECT_NEAR(Nl("1200"), -104, 0.005);
  EXPECT_NEAR(Nl("7100"), 4, 0.005);
  // The creditors line travels with the rate its own amounts make (130
  // euros for 100 pounds), the bank line with the payment's.
  std::istringstream in(plcpst_last_totals().nl_text);
  std::string previous;
  for (std::string l; std::getline(in, l); previous = l) {
    if (l.compare(0, 4, " EMU") != 0) continue;
    const std::string code = Code(previous);
    const double rate = std::atof(l.substr(4, 20).c_str());
    if (code == "2100") {
      EXPECT_NEAR(rate, 1.3, 1e-9);
    } else if (code == "1200") {
      EXPECT_NEAR(rate, 1.25, 1e-9);
    }
    EXPECT_EQ(previous.substr(147, 3), "EUR") << previous;
  }
  EXPECT_EQ(ItemRow("SUPP01", "U1")[plitemrow::kStatus], 'C');
  const std::string pay = ItemRow("SUPP01", "PAY1");
  ASSERT_FALSE(pay.empty());
  EXPECT_NEAR(Value(pay, plitemrow::kBase), 104, 1e-9);
  EXPECT_DOUBLE_EQ(Value(pay, plitemrow::kTrans), 150);
  EXPECT_EQ(pay.substr(plitemrow::kCurrency, 3), "USD");
  EXPECT_EQ(ItemCurrency("PAY1"), "Y EUR 130.00 0.00");
  EXPECT_EQ(XrefCurrencies(),
            std::vector<std::string>{"SUPP01  PAY1           U1        |Y|EUR 130.00|USD 150.00"});
  // The cash book: no base value, the euros, and the bank's pounds on the
  // EMU detail line after it.
  const std::string cb = plcpst_last_totals().cb_text;
  ASSERT_EQ(cb.compare(0, 11, " EMUHEADER\n"), 0) << cb;
  const std::string line = cb.substr(11, cb.find('\n', 11) - 11);
  EXPECT_NEAR(std::atof(line.substr(49, 20).c_str()), 0, 1e-9) << line;
  EXPECT_NEAR(std::atof(line.substr(69, 20).c_str()), -130, 1e-9) << line;
  EXPECT_NE(cb.find(" EMUDETAILEUR"), std::string::npos) << cb;
  EXPECT_NE(cb.find("-104.000000"), std::string::npos) << cb;
}

// An item that keeps a currency of its own (200 euros booked at 160
// pounds) is checked and settled in it: 100 euros leave half outstanding
// (80 pounds), more than the rest is refused, the rest closes it.
TEST_P(PlcpstPayCurrencyTest, AnItemInItsOwnCurrencySettlesInIt) {
  Item("SUPP01", "E1", -160, -240, "O", "USD");
  Load("plitemmc.m",
       "base_key,mc_extension,trn_currency,trn_amount,trn_uamount\n"
       "\"SUPP01  E1        \",Y,EUR,-200,-200\n");
  PayEuros("PAY1", 120, 100, {{"E1", {100, 100}}}, 80);
  ASSERT_EQ(Post(), -1) << RunLog();
  std::string e1 = ItemRow("SUPP01", "E1");
  EXPECT_EQ(e1[plitemrow::kStatus], 'O');
  EXPECT_NEAR(Value(e1, plitemrow::kOsBase), -80, 1e-9);
  EXPECT_NEAR(Value(e1, plitemrow::kOsTrans), -120, 1e-9);
  EXPECT_EQ(ItemCurrency("E1"), "Y EUR -200.00 -100.00");
  EXPECT_NEAR(Nl("2100"), 80, 0.005);
  EXPECT_NEAR(Nl("1200"), -80, 0.005);
  // 150 euros against the 100 left: refused, nothing moves.
  int errors = 0;
  PayEuros("PAY2", 180, 150, {{"E1", {150, 150}}}, 120);
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(ItemCurrency("E1"), "Y EUR -200.00 -100.00");
  EXPECT_NE(RunLog().find("SUPP01"), std::string::npos);
  // The last 100 euros close it.
  Sql("plfiles/plcash.m", "post_flag = 'Y' WHERE rtrim(doc_ref) = 'PAY2'");
  PayEuros("PAY3", 120, 100, {{"E1", {100, 100}}}, 80);
  ASSERT_EQ(Post(), -1) << RunLog();
  e1 = ItemRow("SUPP01", "E1");
  EXPECT_EQ(e1[plitemrow::kStatus], 'C');
  EXPECT_DOUBLE_EQ(Value(e1, plitemrow::kOsBase), 0);
  EXPECT_EQ(ItemCurrency("E1"), "Y EUR -200.00 0.00");
  EXPECT_NEAR(Nl("2100"), 160, 0.005);
  EXPECT_NEAR(tptest::MastBalance("1200", "current_balance") +
                  tptest::MastBalance("2100", "current_balance") +
                  tptest::MastBalance("7100", "current_balance"),
              0, 0.005);
}

// A BACS batch of two euro payments: one cash-book line of the euros paid
// and, on its EMU detail line, the pounds the bank pays in its currency.
TEST_P(PlcpstPayCurrencyTest, ABacsBatchTakesTheBanksAmounts) {
  Item("SUPP01", "U1", -100, -150, "O", "USD");
  PayEuros("PAY1", 60, 52, {{"U1", {52, 60}}}, 41.6);
  PayEuros("PAY2", 90, 78, {{"U1", {78, 90}}}, 62.4);
  ASSERT_EQ(Post("", "Y"), -1) << RunLog();
  std::istringstream in(plcpst_last_totals().cb_text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u) << plcpst_last_totals().cb_text;
  EXPECT_EQ(lines[0], " EMUHEADER");
  EXPECT_EQ(Trim(lines[1].substr(41, 8)), "BACS");
  EXPECT_NEAR(std::atof(lines[1].substr(69, 20).c_str()), -104, 1e-9);
  EXPECT_EQ(lines[2].substr(0, 13), " EMUDETAILGBP");
  EXPECT_NEAR(std::atof(lines[2].substr(13).c_str()), -104, 1e-9);
  EXPECT_EQ(ItemRow("SUPP01", "U1")[plitemrow::kStatus], 'C');
}

// The batch was entered against a bank of another currency than the cash
// book's bank now has: nothing is posted.
TEST_P(PlcpstPayCurrencyTest, ABankOfAnotherCurrencyRefusesTheBatch) {
  Item("SUPP01", "U1", -100, -150, "O", "USD");
  PayEuros("PAY1", 150, 130, {{"U1", {130, 150}}}, 130, "EUR");
  ASSERT_EQ(Post(), 0);
  EXPECT_EQ(PostFlags(), "N");
  EXPECT_EQ(ItemRow("SUPP01", "U1")[plitemrow::kStatus], 'O');
  EXPECT_TRUE(ItemRow("SUPP01", "PAY1").empty());
}

// The payment's exchange amounts of its extension make its exchange item,
// with the base and the payment-currency amounts.
TEST_P(PlcpstPayCurrencyTest, TheExtensionsExchangeAmountsMakeTheExchangeItem) {
  Item("SUPP01", "U1", -100, -150, "O", "USD");
  PayEuros("PAY1", 150, 130, {{"U1", {130, 150}}}, 104);
  Sql("plfiles/plcashmc.m", "exch_base_amount = 4, exch_trn_amount = 5");
  ASSERT_EQ(Post(), -1) << RunLog();
  const std::string exd = ItemRow("SUPP01", "PAY1/E");
  ASSERT_FALSE(exd.empty());
  EXPECT_EQ(exd.substr(plitemrow::kType, 3), "EXD");
  EXPECT_DOUBLE_EQ(Value(exd, plitemrow::kBase), 4);
  EXPECT_DOUBLE_EQ(Value(exd, plitemrow::kTrans), 5);
  EXPECT_EQ(ItemCurrency("PAY1/E"), "Y EUR 5.00 0.00");
  EXPECT_NEAR(tptest::MastBalance("1200", "current_balance") +
                  tptest::MastBalance("2100", "current_balance") +
                  tptest::MastBalance("7100", "current_balance"),
              0, 0.005);
}

// A cheque payment that cannot be put on the payment schedule (its header
// or its detail row cannot be written) would be posted as paid and never
// paid: the run is rolled back instead.
TEST_P(PlcpstTest, APaymentMissingFromTheScheduleFailsTheRun) {
  Key("PG_INSTAL", "YES");
  Sql("plfiles/plsupp.m", "payment_type = 'P'");
  Item("SUPP01", "A1", -100, -100);
  Pay("SUPP01", "PAY1", 10, {{"A1", 10}}, 1, 0, "", 0, "100001");
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  tptest::RefuseWrites(postgres, "pgfiles/pmgodet.m", "INSERT");
  EXPECT_EQ(Post(), 0) << RunLog();
  tptest::DropRefusal(postgres, "pgfiles/pmgodet.m");
  EXPECT_EQ(plcpst_last_totals().failed_step, PostStep::kPaymentSchedule) << RunLog();
  EXPECT_DOUBLE_EQ(Value(ItemRow("SUPP01", "A1"), plitemrow::kOsTrans), -100);
  EXPECT_TRUE(cbtest::TableRows("pgfiles/pmgohead.m", 43).empty());
}

// A supplier paid through another: the cash-book line and the payment
// schedule name the payee.
TEST_P(PlcpstTest, APayeeSupplierTakesTheCashBookLineAndTheSchedule) {
  Key("PG_INSTAL", "YES");
  Sql("plfiles/plsupp.m", "payment_type = 'P'");
  Sql("plfiles/plsupp.m", "payee = 'SUPP02' WHERE supplier = 'SUPP01'");
  Item("SUPP01", "A1", -100, -100);
  Pay("SUPP01", "PAY1", 10, {{"A1", 10}}, 1, 0, "", 0, "100001");
  ASSERT_EQ(Post(), -1) << RunLog();
  const std::string cb = plcpst_last_totals().cb_text;
  ASSERT_GE(cb.size(), 49u);
  EXPECT_EQ(Trim(cb.substr(41, 8)), "SUPP02");
  auto details = cbtest::TableRows("pgfiles/pmgodet.m", 90);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_NE(details[0].find("Bolt Fasteners"), std::string::npos);
}

// The batch cheque check: every payment needs a cheque number the cheque
// register does not refuse.
TEST_P(PlcpstTest, TheBatchChequeCheck) {
  Key("CBTRHIST", "YES");
  Key("CBDUPCHEQ", "NO");
  Item("SUPP01", "A1", -100, -100);
  Pay("SUPP01", "PAY1", 10, {{"A1", 10}}, 1, 0, "", 0, "100001");
  EXPECT_EQ(plcpst_cheque_check("PC0001", "N"), -1);
  company().MakeCurrent();
  std::vector<char> cheque(744, '\0');
  std::snprintf(cheque.data(), 27, "%-16.16s%-10.10s", "BANK1", "100001");
  PutBytes("cbfiles/cbchq.m", cheque);
  EXPECT_EQ(plcpst_cheque_check("PC0001", "N"), 0);
  company().MakeCurrent();
  EXPECT_EQ(plcpst_cheque_check("PC0001", "Y"), -1);  // not asked for
  company().MakeCurrent();
  Pay("SUPP02", "PAY2", 10, {{"A1", 10}}, 1, 0, "", 0, "", "PC0002");
  EXPECT_EQ(plcpst_cheque_check("PC0002", "N"), 0);
  company().MakeCurrent();
}

// With the vote ledger the run lists its documents in a work table for the
// vote ledger's posting and drops it; the enhanced vote ledger needs a vote
// bank for the batch's bank (refused with "bank_code_vl" without a "VLBANK" key).
TEST_P(PlcpstTest, TheVoteLedgerWorkTableAndBank) {
  setenv("VOTE", "YES", 1);
  Key("VL_INSTAL", "YES");
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 120, {{"A1", 120}});
  Key("VLDETAIL", "ENHANCED");
  EXPECT_EQ(Post(), 0);
  EXPECT_EQ(PostFlags(), "N");
  Key("VLDETAIL", "STANDARD");
  EXPECT_EQ(Post(), -1) << RunLog();
  unsetenv("VOTE");
  EXPECT_EQ(PostFlags(), "Y");
  EXPECT_EQ(fw::dbi_exists(fw::evalpath(fw::syskey("WORKDD", 1), "PC0001V").c_str()), 0);
}

// With a vote bank for the batch's bank ("VLBANK" + bank) the enhanced vote
// ledger lets the batch go on and writes the payment's vote-ledger file
// before the work table of the posted documents goes: the allocation pays
// no invoice of the batch table, so it charges the supplier's control vote,
// balanced by the bank's vote. This company has no vote-ledger company, so
// the vote-ledger posting of the file fails: the run is rolled back, the
// batch stays unposted, and its work table is gone so that the next run
// can make it again.
TEST_P(PlcpstTest, TheEnhancedVoteLedgerWritesItsFileWithAVoteBank) {
  setenv("VOTE", "YES", 1);
  Key("VL_INSTAL", "YES");
  Key("VLDETAIL", "ENHANCED");
  Key("VLBANKB1", "VOTE-BANK");
  Item("SUPP01", "A1", -120, -120);
  Pay("SUPP01", "PAY1", 120, {{"A1", 120}});
  vl_keep_text(true);
  EXPECT_EQ(Post(), 0);
  EXPECT_EQ(plcpst_last_totals().failed_step, PostStep::kVoteLedger);
  EXPECT_EQ(PostFlags(), "N") << RunLog();
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'O');
  EXPECT_NE(RunLog().find("rolled back: the vote-ledger posting step failed"), std::string::npos)
      << RunLog();
  EXPECT_EQ(fw::dbi_exists(fw::evalpath(fw::syskey("WORKDD", 1), "PC0001V").c_str()), 0);
  const std::vector<VlPostedFile> files = vl_posting_texts();
  // The next run reaches the vote-ledger step again.
  EXPECT_EQ(Post(), 0);
  EXPECT_EQ(plcpst_last_totals().failed_step, PostStep::kVoteLedger) << RunLog();
  unsetenv("VOTE");
  vl_keep_text(false);
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> lines;
  std::istringstream in(files[0].text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << files[0].text;
  EXPECT_EQ(lines[0].substr(0, 6), "HEADER");
  EXPECT_EQ(lines[1].substr(16, 10), "PC0001    ");
  EXPECT_EQ(lines[1].substr(34, 20), "PAY1                ");
  EXPECT_DOUBLE_EQ(std::atof(lines[1].substr(54, 20).c_str()), 120);
  EXPECT_EQ(lines[2].substr(0, 16), "VOTE-BANK       ");
  EXPECT_EQ(lines[2].substr(34, 20), "A/P Cash Batch      ");
  EXPECT_DOUBLE_EQ(std::atof(lines[2].substr(54, 20).c_str()), -120);
}

// With the bills module a payment that settles a bill item ("COP") closes
// its bill, records the closure in the purchase bill audit and sets the
// bill posting flag; a part payment leaves the bill as it is. A paid item
// with an installment schedule has the payment taken off its lines.
TEST_P(PlcpstTest, SettledBillItemsCloseTheirBills) {
  setenv("TALLYPORT_FEATURES", "DA0417", 1);
  features_reset_caches();
  Key("CM_INSTAL", "YES");
  Key("CMPLLTPOST", "NO");
  for (const char* bill : {"CP000042", "CP000043"}) Item("SUPP01", bill, -400, -400);
  Sql("plfiles/plitem.m", "item_type = 'COP'");
  Item("SUPP01", "A1", -100, -100);
  {
    ScopedHolder letters(cm_pllet_handle, fw::kOpenUpdate);
    for (const char* number : {"000042", "000043"}) {
      CmPlLetter bill{};
      std::snprintf(bill.letter_no, sizeof bill.letter_no, "%s", number);
      std::snprintf(bill.supp_doc, sizeof bill.supp_doc, "%-8.8s%-10.10s", "SUPP01", "INV1");
      std::snprintf(bill.status, sizeof bill.status, "A");
      std::snprintf(bill.bank, sizeof bill.bank, "01");
      bill.amount = bill.amount2 = bill.base_amount = 400;
      ASSERT_EQ(cm_pllet_write(&bill, nullptr), 1);
    }
  }
  // A1's schedule: two lines of 50.
  for (int i = 1; i <= 2; ++i) {
    CmScheduleLine line{};
    std::snprintf(line.ledger, sizeof line.ledger, "P");
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "SUPP01");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", "A1");
    std::snprintf(line.installment, sizeof line.installment, "%02d", i);
    line.amount = line.open_amount = 50;
    ASSERT_EQ(cm_schedule_line_write(&line), 1);
  }
  Pay("SUPP01", "PAY1", 670, {{"CP000042", 400}, {"CP000043", 200}, {"A1", 70}});
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(ItemRow("SUPP01", "CP000042")[plitemrow::kStatus], 'C');
  EXPECT_EQ(ItemRow("SUPP01", "CP000043")[plitemrow::kStatus], 'O');
  ScopedHolder letters(cm_pllet_handle, fw::kOpenRead);
  CmPlLetter bill{};
  ASSERT_EQ(cm_pllet_read("000042", 1, 0, &bill, nullptr), 1);
  EXPECT_STREQ(bill.status, "C");
  ASSERT_EQ(cm_pllet_read("000043", 1, 0, &bill, nullptr), 1);
  EXPECT_STREQ(bill.status, "A");
  ScopedHolder audit(cm_pltaud_handle, fw::kOpenRead);
  CmLetterAudit a{};
  ASSERT_EQ(cm_pltaud_read("000042    C", 1, 0, &a), 1);
  EXPECT_EQ(std::string(a.cust_doc), "SUPP01  INV1      ");
  EXPECT_STREQ(a.accounts[0], "2100");
  EXPECT_DOUBLE_EQ(a.amounts[0], -400);
  EXPECT_STREQ(a.accounts[1], "2100");
  EXPECT_DOUBLE_EQ(a.amounts[1], 400);
  EXPECT_STREQ(a.bank_code, "01");
  EXPECT_EQ(cm_pltaud_read("000043    C", 1, 0, &a), 0);
  EXPECT_EQ(std::string(syskey_val("CMPLLTPOST", "00")), "YES");
  // 70 paid on A1: the first line settled, 30 left open on the second.
  double open[2] = {-1, -1};
  for (int i = 1; i <= 2; ++i) {
    CmScheduleLine line{};
    std::snprintf(line.ledger, sizeof line.ledger, "P");
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "SUPP01");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", "A1");
    std::snprintf(line.installment, sizeof line.installment, "%02d", i);
    if (cm_schedule_line_read(&line, 0)) open[i - 1] = line.open_amount;
  }
  EXPECT_DOUBLE_EQ(open[0], 0);
  EXPECT_DOUBLE_EQ(open[1], 30);
  // The ledger still balances.
  EXPECT_NEAR(Nl("2100"), 670, 0.005);
  EXPECT_NEAR(Nl("1200"), -670, 0.005);
}


// With CBSUSPENSE "YES" the bank's payments suspense account takes the
// nominal bank account's place when the nominal ledger has it; a suspense
// account the ledger lacks, or the key off, leaves the bank account.
TEST_P(PlcpstTest, TheBanksSuspenseAccountTakesTheNominalBanksPlace) {
  tptest::PutRow(kNlmastTable, tptest::MasterRow("1250"));
  struct Case {
    const char* key;
    const char* suspense;
    const char* bank_account;
  };
  const Case cases[] = {{"YES", "1250", "1250"}, {"YES", "1260", "1200"}, {"NO", "1250", "1200"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.suspense);
    ++n;
    Key("CBSUSPENSE", c.key);
    {
      int h = AOpen("cbfiles/cbbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
      ASSERT_GE(h, 0);
      std::vector<char> bank(cbbankrow::kRowLength, '\0');
      char key[24];
      std::snprintf(key, sizeof key, "%s", "BANK1");
      ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, bank.data(), cbbankrow::kRowLength), 0);
      std::snprintf(bank.data() + 662, 17, "%s", c.suspense);  // the payments suspense account
      ASSERT_GE(ARewrite(h, bank.data(), cbbankrow::kRowLength, 0), 0);
      fw::dbi_close(h);
    }
    const std::string item = "A" + std::to_string(n), pay = "PAY" + std::to_string(n);
    Item("SUPP01", item, -100, -100);
    Pay("SUPP01", pay, 100, {{item, 100}});
    ASSERT_EQ(Post(), -1) << RunLog();
    double bank = 0;
    for (const std::string& line : NlLines()) {
      const std::string code = Code(line);
      if (code == "1200" || code == "1250" || code == "1260") {
        EXPECT_EQ(code, c.bank_account) << line;
        bank += Base(line);
      }
    }
    EXPECT_NEAR(bank, -100, 0.005);
  }
  EXPECT_NEAR(Nl("1250"), -100, 0.005);
  EXPECT_NEAR(Nl("1200"), -200, 0.005);
}

// The totals block is printed with the vote ledger in use, for a BACS
// batch, or when the nominal lines are made per batch - and not when they
// are made per payment or per item with neither of the others.
TEST_P(PlcpstTest, TheTotalsBlockFollowsTheVoteLedgerBacsAndControlPosting) {
  Key("VL_INSTAL", "YES");
  Key("VLDETAIL", "STANDARD");
  struct Case {
    bool vote, bacs;
    const char* cont_post;
    bool printed;
  };
  const Case cases[] = {{false, false, "ITEM", false},     {false, false, "TRANSACTION", false},
                        {false, false, "BATCH", true},     {false, true, "ITEM", true},
                        {true, false, "ITEM", true},       {true, false, "TRANSACTION", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cont_post) + (c.vote ? " vote" : "") + (c.bacs ? " BACS" : ""));
    ++n;
    Key("PLCONTPOST", c.cont_post);
    if (c.vote) {
      setenv("VOTE", "YES", 1);
    } else {
      unsetenv("VOTE");
    }
    const std::string item = "A" + std::to_string(n), pay = "PAY" + std::to_string(n);
    Item("SUPP01", item, -100, -100);
    Pay("SUPP01", pay, 100, {{item, 100}});
    const size_t before = RunLog().size();
    ASSERT_EQ(Post("", c.bacs ? "Y" : "N"), -1) << RunLog();
    unsetenv("VOTE");
    const std::string log = RunLog().substr(before);
    EXPECT_EQ(log.find("suppliers missing") != std::string::npos, c.printed) << log;
  }
}

// Under the extended control record (DA0331) the exchange differences go to
// its two exchange accounts: with multi-company checks those must exist for
// the payment's company, and the ED account no longer counts.
TEST_P(PlcpstTest, TheExtendedControlRecordsExchangeAccountsAreChecked) {
  tptest::Features("DA0331");
  Key("PLMULTCOMP", "YES");
  // Batch PC0001 is of company "0": its accounts begin with "0".
  for (const char* code : {"0200", "0100", "0000", "0001", "0300"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  std::vector<char> ext(11 + cecont::kExtLength, '\0');
  std::snprintf(ext.data(), 12, "%-11.11s", "P");
  std::snprintf(ext.data() + 11 + cecont::kUnrealisedGains, 17, "%s", "8100");
  std::snprintf(ext.data() + 11 + cecont::kUnrealisedLosses, 17, "%s", "8200");
  std::snprintf(ext.data() + 11 + cecont::kExDiffGainsBs, 17, "%s", "8300");
  std::snprintf(ext.data() + 11 + cecont::kExDiffLossesBs, 17, "%s", "8400");
  PutBytes("cefiles/cecontx.m", ext);
  Item("SUPP01", "A1", -100, -100);
  Pay("SUPP01", "PAY1", 100, {{"A1", 100}});
  // The exchange-loss account of company "0" is missing: refused.
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(PostFlags(), "N");
  EXPECT_TRUE(ItemRow("SUPP01", "PAY1").empty());
  EXPECT_NE(RunLog().find("Account of company 0 not found: 0400"), std::string::npos) << RunLog();
  // With it the payment posts.
  tptest::PutRow(kNlmastTable, tptest::MasterRow("0400"));
  errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 0) << RunLog();
  EXPECT_EQ(PostFlags(), "Y");
  EXPECT_EQ(ItemRow("SUPP01", "A1")[plitemrow::kStatus], 'C');
}

// Under the extended control record (DA0331) an allocation's exchange
// difference goes to the record's exchange account for its sign: the
// document's record when the item has none of its own.
TEST_P(PlcpstTest, AnAllocationsExchangeDifferenceGoesToTheExtendedAccountOfItsSign) {
  tptest::Features("DA0331");
  cbtest::WriteFile(Dir() / "usd.csv",
                    "cur_key,description,operator,type_description,decimals\n"
                    "\"     USD  \",US dollar,/,,2\n");
  std::string error;
  ASSERT_TRUE(fw::load_csv("ce_currency", (Dir() / "usd.csv").string(), nullptr, &error)) << error;
  for (const char* code : {"8100", "8200", "8300", "8400"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  std::vector<char> ext(11 + cecont::kExtLength, '\0');
  std::snprintf(ext.data(), 12, "%-11.11s", "P");
  std::snprintf(ext.data() + 11 + cecont::kUnrealisedGains, 17, "%s", "8100");
  std::snprintf(ext.data() + 11 + cecont::kUnrealisedLosses, 17, "%s", "8200");
  std::snprintf(ext.data() + 11 + cecont::kExDiffGainsBs, 17, "%s", "8300");
  std::snprintf(ext.data() + 11 + cecont::kExDiffLossesBs, 17, "%s", "8400");
  PutBytes("cefiles/cecontx.m", ext);
  // 30 dollars booked at 3 to the pound (10.00), paid at 2 (15.00).
  Item("SUPP01", "U1", -10, -30, "O", "USD");
  Pay("SUPP01", "PAY1", 30, {{"U1", 30}}, 1, 0, "USD", 2);
  ASSERT_EQ(Post(), -1) << RunLog();
  double exchange = 0;
  std::string accounts;
  for (const std::string& l : NlLines()) {
    if (l[172] != 'X') continue;
    exchange += Base(l);
    accounts += Code(l) + ";";
  }
  EXPECT_NEAR(std::fabs(exchange), 5, 1e-9) << accounts;
  EXPECT_EQ(accounts, "8400;") << "the loss account of the purchase ledger";
  EXPECT_EQ(PostFlags(), "Y");
}

// The discount and exchange-difference items of a payment are keyed by the
// first 8 characters of its reference: once a payment has made such an
// item, every later payment of the supplier whose reference shares those
// characters finds it on file and is refused as a duplicate, with or
// without a discount of its own.
TEST_P(PlcpstTest, PaymentsSharingEightCharactersCollideOnTheirDiscountItems) {
  for (const char* item : {"A1", "A2", "A3"}) Item("SUPP01", item, -100, -100);
  Pay("SUPP01", "PAYMENT001", 95, {{"A1", 100, 5}});
  Pay("SUPP01", "PAYMENT002", 95, {{"A2", 100, 5}});
  Pay("SUPP01", "PAYMENT003", 100, {{"A3", 100}});
  {
    int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const char* ref : {"PAYMENT001", "PAYMENT002"}) {
      std::vector<char> row(plcash::kFullLength, '\0');
      char key[40];
      std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s/001", "PC0001", "SUPP01", ref);
      plcash_sql_read(h, key, 1, row.data());
      ASSERT_GE(*fw::Geterrcode(), 0);
      const double discount = 5;  // the document's discount total
      std::memcpy(row.data() + plcash::kAmount5, &discount, 8);
      plcash_sql_rewrite(h, row.data());
      ASSERT_GE(*fw::Geterrcode(), 0);
    }
    fw::dbi_close(h);
  }
  int errors = 0;
  ASSERT_EQ(Post("", "N", &errors), -1) << RunLog();
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(PostFlags(), "YNN");
  EXPECT_EQ(ItemRow("SUPP01", "PAYMENT0/D").substr(plitemrow::kType, 3), "DSC");
  EXPECT_TRUE(ItemRow("SUPP01", "PAYMENT002").empty());
  EXPECT_EQ(ItemRow("SUPP01", "A2")[plitemrow::kStatus], 'O');
  for (const char* ref : {"PAYMENT002", "PAYMENT003"}) {
    EXPECT_NE(RunLog().find(std::string("Duplicate: payment ") + ref + " of supplier SUPP01"),
              std::string::npos)
        << RunLog();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PlcpstTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, PlcpstPayCurrencyTest, tptest::AllEngines(),
                         tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, PlcpstVatCurrencyTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
