// The purchase-cash posting engine on both engines: allocations settling
// open items, refusals, whole documents, the nominal lines and the ledger
// they leave, rounding remainders, the cash-book lines and payment
// schedules.
#include "posting/plcpst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/messages.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/plipst.h"
#include "posting/plxref.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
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
    plcpst_keep_text(false);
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

INSTANTIATE_TEST_SUITE_P(Engines, PlcpstTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
