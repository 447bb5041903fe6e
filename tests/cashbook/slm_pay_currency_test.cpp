// Sales-ledger cash posting with currencies on both engines: documents
// converted through their conversion records (DA0659), documents entered
// in a payment currency (DA0814 with DA0659), the cheque language of a
// refund, and the rate a sales item carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "cashbook/cb_posting.h"
#include "cashbook/sl_cash_post.h"
#include "cashbook/sl_journal.h"
#include "cashbook/slc_engine.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/sales_xref.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/globals.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/sl_credit_check.h"
#include "posting/sl_xref.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace item = slitemrow;

// Offsets in the rows of the item's currency tables.
constexpr int kMcLength = 137;  // slitemmc.m
constexpr int kMcFlag = 20, kMcCurrency = 40, kMcAmount = 77, kMcOpen = 85;
constexpr int kEuroLength = 40;  // sliteme.m
constexpr int kEuroRate1 = 20, kEuroOp1 = 36;

std::string SlmTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
double SlmD(const std::string& row, int offset) {
  double v = 0;
  std::memcpy(&v, row.data() + offset, sizeof v);
  return v;
}

// A receipt or refund of one document and one allocation.
struct SlmDoc {
  std::string ref = "R1";
  std::string customer = "CUST01";
  std::string batch = "SC0001";
  std::string currency = "";  // the row's currency
  double amount = 0;          // the row's amount
  std::string item = "";      // the item settled
  double alloc = 0;           // in the row's currency
  char method = ' ';
  double rate = 0;            // the row's rate
  // The extension record.
  double rate1 = 0;
  const char* op1 = "";
  std::string pay_currency = "";   // trn_currency
  double pay_amount = 0;      // trn_amount
  double pay_alloc = 0;       // alloc_trn of the slot
  std::string bank_currency = "";  // bank_currency
  double claw = 0;            // the row's clawback amount (flag "Y" when not 0)
};

// The payment-currency amounts of a receipt row kept in slcashx.m.
void SlmPayAmounts(const std::string& row_key, double exch_trn, double exch_acc, double claw) {
  std::vector<char> r(56, '\0');
  std::snprintf(r.data(), 3, "C");
  std::snprintf(r.data() + 2, 30, "%s", row_key.c_str());
  std::memcpy(r.data() + 32, &exch_trn, 8);
  std::memcpy(r.data() + 40, &exch_acc, 8);
  std::memcpy(r.data() + 48, &claw, 8);
  int h = AOpen("slfiles/slcashx.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, r.data(), 56, 0), 0);
  fw::dbi_close(h);
}

struct SlmLanguageCase {
  const char* name;
  const char* currency;      // the row's
  const char* pay_currency;  // the extension's
  const char* language_file;
};

class SlmCurrencyTest : public pltest::PlImportTest {
 protected:
  // The switches installed for the test: the extension tables they bring
  // are those of the company when it opens.
  virtual const char* Switches() const { return ""; }

  void SetUp() override {
    tptest::Features(Switches());
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features(Switches());
    slcpst_keep_text(true);
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"SLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"BASECURR", "GBP"},      {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},
             {"NLCCSTR", ""},          {"NLACSTR", ""},          {"NLYEAR", "26"},
             {"NLPERIOD", "01"},       {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},
             {"NLADJOPEN", "NO"},      {"NLSEQUENCE", "0000000000"},
             {"NLSEQGROUP", "0000000000"}, {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},
             {"CONNLDISCR", "NO"},     {"NLMULTI", "NO"},        {"SLCONTMETH", "0"},
             {"SLCONTPOST", "BATCH"},  {"SLPERIOD", "01"},       {"SLYEAR", "26"},
             {"SLCURRTYPE", "1"},      {"CB_INSTAL", "YES"},     {"SLCBPOST", "YES"},
             {"CBPERIOD", "01"},       {"CBYEAR", "26"},         {"SLNLBANKB1", "1200"},
             {"PLNLBANKB1", "1201"},   {"CBBANKB1", "BANK1"},    {"SLCSHPOST", "NO"},
             {"SLREFPOST", "NO"},      {"VL_INSTAL", "NO"},      {"CM_INSTAL", "NO"},
             {"CBTRHIST", "NO"},       {"CHEQLANG", "YES"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    syskey_cache_clear();
    for (const char* code : {"1100", "1200", "1201", "7000", "7001", "7100", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    char cont[cecont::kRowLength] = {};
    std::snprintf(cont, sizeof cont, "%-11.11s", "R");
    std::snprintf(cont + cecont::kCa, 17, "1100");
    std::snprintf(cont + cecont::kAsd, 17, "7000");
    std::snprintf(cont + cecont::kUsd, 17, "7001");
    std::snprintf(cont + cecont::kEd, 17, "7100");
    std::snprintf(cont + cecont::kIc, 17, "9999");
    Put("cefiles/cecont.m", std::vector<char>(cont, cont + cecont::kRowLength));
    std::vector<char> bank(cbbankrow::kRowLength, '\0');
    std::snprintf(bank.data(), 17, "%-16.16s", "BANK1");
    Put("cbfiles/cbbank.m", bank);
    for (const char* c : {"CUST01", "CUST02"}) {
      std::vector<char> customer(slcustpost::kRowLength, '\0');
      std::snprintf(customer.data(), 11, "%-10.10s", c);
      std::snprintf(customer.data() + 20, 34, "Customer %s", c);
      Put("slfiles/slcust.m", customer);
    }
  }
  void TearDown() override {
    file_cleanup();
    slcpst_keep_text(false);
    unsetenv("INTPHASE");
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    cur_cache_clear();
    pltest::PlImportTest::TearDown();
  }

  static void Put(const char* path, const std::vector<char>& row) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0) << path;
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << path;
    fw::dbi_close(h);
  }

  // A currency row of the older tables with its cheque language, and the
  // pair (GBP from `code`) with the language its rate lookup carries.
  static void CurrencyRow(const char* code, const char* language) {
    cencur_row row{};
    std::snprintf(row.key, sizeof row.key, "     %-3.3s  ", code);
    std::snprintf(row.desc, sizeof row.desc, "%s", code);
    row.decimals = 2;
    std::snprintf(row.language, sizeof row.language, "%s", language);
    ASSERT_EQ(file_write(kCencurTable, 2, &row, 0), 1);
  }
  static void PairWithRate(const char* code, const char* language, double rate) {
    cencur_row type{};
    std::snprintf(type.key, sizeof type.key, "        %-2.2s", "1");
    std::snprintf(type.basis, sizeof type.basis, "P");
    file_write(kCencurTable, 2, &type, 0);  // the company may hold the type already
    cencur_row pair{};
    std::snprintf(pair.key, sizeof pair.key, "%-3.3s%02d%-3.3s%-2.2s", "GBP", 26, code, "1");
    std::snprintf(pair.op, sizeof pair.op, "/");
    std::snprintf(pair.basis, sizeof pair.basis, "P");
    pair.decimals = 2;
    std::snprintf(pair.language, sizeof pair.language, "%s", language);
    ASSERT_EQ(file_write(kCencurTable, 2, &pair, 0), 1);
    char r[29] = {};
    std::snprintf(r, 22, "%-3.3s%02d%-3.3s%-2.2s%-8.8s%-2.2s", "GBP", 26, code, "1", "", "01");
    std::memcpy(r + 21, &rate, sizeof rate);
    ASSERT_EQ(file_write(kCerateTable, 2, r, 0), 1);
  }

  // An open item: `amount` in its currency, `base` in the base currency;
  // with `pay_currency` it is held in that payment currency.
  void Item(const std::string& ref, double amount, double base, const std::string& currency = "",
            const std::string& type = "INV", const std::string& pay_currency = "",
            const std::string& customer = "CUST01") {
    std::vector<char> r(item::kRowLength, '\0');
    char* row = r.data();
    std::snprintf(row, item::kKeyLength + 1, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    std::snprintf(row + item::kType, 4, "%s", type.c_str());
    std::memcpy(row + item::kBase, &base, 8);
    std::memcpy(row + item::kAmount, &amount, 8);
    std::memcpy(row + item::kBaseOpen, &base, 8);
    std::memcpy(row + item::kOpen, &amount, 8);
    row[item::kOpenInd] = 'O';
    std::snprintf(row + item::kCurrency, 4, "%s", currency.c_str());
    std::snprintf(row + item::kControl, 17, "1100");
    std::snprintf(row + item::kYear, 5, "2026");
    std::snprintf(row + item::kPeriod, 3, "01");
    Put("slfiles/slitem.m", r);
    if (pay_currency.empty()) return;
    std::vector<char> mc(kMcLength, '\0');
    std::snprintf(mc.data(), 21, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    std::snprintf(mc.data() + kMcFlag, 2, "Y");
    std::snprintf(mc.data() + kMcCurrency, 4, "%s", pay_currency.c_str());
    std::memcpy(mc.data() + kMcAmount, &amount, 8);
    std::memcpy(mc.data() + kMcOpen, &amount, 8);
    Put("slfiles/slitemmc.m", mc);
  }

  void Doc(const SlmDoc& d, bool refund = false) {
    const int table = refund ? slcash::kRefundTable : slcash::kTable;
    std::vector<char> r(slcash::kFullLength, '\0');
    char* row = r.data();
    std::snprintf(row, 29, "%-6.6s%-8.8s%-10.10s/001", d.batch.c_str(), d.customer.c_str(),
                  d.ref.c_str());
    std::snprintf(row + slcrow::kCashDate, 10, "15/01/26");
    std::snprintf(row + slcrow::kBank, 4, "B1");
    std::snprintf(row + slcrow::kCurrency, 4, "%s", d.currency.c_str());
    row[slcrow::kMethod] = d.method;
    std::memcpy(row + slcrow::kAmount, &d.amount, 8);
    std::memcpy(row + slcrow::kRate, &d.rate, 8);
    std::snprintf(row + slcrow::kAllocRef + 12, 12, "%s", d.item.c_str());
    std::memcpy(row + slcrow::kAllocAmount + 8, &d.alloc, 8);
    std::snprintf(row + slcrow::kDiscKind + 2, 2, "A");
    row[slcrow::kPostFlag] = 'N';
    if (d.claw != 0) {
      row[slcrow::kDocClawFlag] = 'Y';
      std::memcpy(row + slcrow::kDocClawAmount, &d.claw, 8);
    }
    std::snprintf(row + slcrow::kEffDate, 9, "15/01/26");
    std::snprintf(row + slcrow::kPeriod, 3, "01");
    std::snprintf(row + slcrow::kYear, 5, "2026");
    const FxDefinitionData* def = fx_definition_data(table);
    std::vector<char> x(static_cast<size_t>(std::max(def != nullptr ? fx_x_size(*def) : 0,
                                                     slcash::kExtLength)) + 8, '\0');
    auto put_d = [&](const char* name, double v, int slot = 0) {
      const int at = fx_x_offset(table, name);
      if (at >= 0) std::memcpy(x.data() + at + 8 * slot, &v, 8);
    };
    auto put_t = [&](const char* name, const std::string& v) {
      const int at = fx_x_offset(table, name);
      if (at >= 0) std::snprintf(x.data() + at, 4, "%s", v.c_str());
    };
    put_d("exrate1", d.rate1);
    put_t("exop1", d.op1);
    put_t("trn_currency", d.pay_currency);
    put_d("trn_amount", d.pay_amount);
    put_d("alloc_trn", d.pay_alloc, 1);
    put_t("bank_currency", d.bank_currency);
    int h = AOpen(refund ? "slfiles/slrefd.m" : "slfiles/slcash.m", nullptr, fw::kOpenUpdate,
                  nullptr, 1, 0);
    ASSERT_GE(h, 0);
    slcash_sql_writex(h, row, x.data(), refund ? 1 : 0);
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }

  // Posts unattended (a handle of slcash.m passed).
  int Post(const char* batch = "SC0001", const char* mode = "") {
    fw::setapp("sl", "cash_entry", 10);
    const int h = AOpen("slfiles/slcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    int result = 0;
    try {
      result = slcpst_b_main(batch, mode, h);
    } catch (const fw::ProgramEnd&) {
      result = 99;
    }
    company().MakeCurrent();
    return result;
  }

  // Posts a refund of method "C" with cheques in words in a batch of its
  // own; no language file is installed, so the run log names the file the
  // cheque asked for.
  void RefundLog(const SlmLanguageCase& c) {
    static int n = 0;
    const std::string batch = "SR" + std::to_string(1000 + ++n);
    const std::string credit = "CRN" + std::to_string(n);
    cur_cache_clear();
    Item(credit, -30, -30, c.currency, "CRN", c.pay_currency, "CUST02");
    Doc({.ref = "F" + std::to_string(n), .customer = "CUST02", .batch = batch,
         .currency = c.currency, .amount = 30, .item = credit, .alloc = 30, .method = 'C',
         .rate1 = 1, .op1 = "*", .pay_currency = c.pay_currency, .pay_amount = 30,
         .pay_alloc = 30, .bank_currency = "GBP"},
        true);
    const std::string before = cbtest::ReadFile(Dir() / "log/run.log");
    ASSERT_EQ(Post(batch.c_str(), "R"), -1) << Why();
    const std::string log = cbtest::ReadFile(Dir() / "log/run.log").substr(before.size());
    EXPECT_NE(log.find(c.language_file), std::string::npos) << log;
  }
  // What ended a run that did not post: its message and the run log.
  std::string Why() {
    return slcpst_last_totals().ended + "\n" + cbtest::ReadFile(Dir() / "log/run.log");
  }
  static std::string Row(const char* path, size_t length, const std::string& ref,
                         const std::string& customer = "CUST01") {
    char key[24];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    for (auto& r : cbtest::TableRows(path, length)) {
      if (r.compare(0, 18, key) == 0) return r;
    }
    return "";
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  static double Base(const std::string& line) { return std::atof(line.substr(54, 20).c_str()); }
  static double Trans(const std::string& line) { return std::atof(line.substr(99, 20).c_str()); }
  // The nominal detail lines (not the HEADER or " EMU" lines) of `code`.
  static std::vector<std::string> OnAccount(const std::string& code) {
    std::vector<std::string> found;
    for (auto& l : Lines(slcpst_last_totals().nl_text)) {
      if (l.compare(0, 6, "HEADER") == 0 || l.compare(0, 4, " EMU") == 0) continue;
      if (SlmTrim(l.substr(0, 16)) == code) found.push_back(l);
    }
    return found;
  }
};

class SlmConversionTest : public SlmCurrencyTest {
 protected:
  const char* Switches() const override { return "DA0659"; }
};

class SlmPayModeTest : public SlmCurrencyTest {
 protected:
  const char* Switches() const override { return "DA0659 DA0814"; }
};

// ---------------------------------------------------------------------------
// Conversion records (DA0659)

TEST_P(SlmConversionTest, ForeignReceiptConvertsThroughItsConversionRecord) {
  CurrencyRow("USD", "ENG");
  // 100 USD at "*" 0.8 is 80 GBP; the invoice was booked at 75.
  Item("INV1", 100, 75, "USD");
  Doc({.currency = "USD", .amount = 100, .item = "INV1", .alloc = 100, .rate1 = 0.8, .op1 = "*"});
  ASSERT_EQ(Post(), -1) << Why();
  const auto bank = OnAccount("1200");
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_NEAR(Base(bank[0]), 80, 0.005);
  EXPECT_NEAR(Trans(bank[0]), 100, 0.005);
  // The control account is relieved at the item's own rate; the
  // difference is the exchange difference.
  EXPECT_NEAR(Base(OnAccount("1100").at(0)), -75, 0.005);
  EXPECT_NEAR(Base(OnAccount("7100").at(0)), -5, 0.005);
  // Every detail line is followed by its " EMU" line; the bank's carries
  // the document's rate and operator.
  const auto lines = Lines(slcpst_last_totals().nl_text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(0, 6, "HEADER") == 0 || lines[i].compare(0, 4, " EMU") == 0) continue;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].substr(0, 4), " EMU") << lines[i];
    if (SlmTrim(lines[i].substr(0, 16)) == "1200") {
      EXPECT_NEAR(std::atof(lines[i + 1].substr(4, 20).c_str()), 0.8, 1e-9);
      EXPECT_EQ(lines[i + 1].substr(44, 1), "*");
    }
  }
  // The receipt's own item: base from the conversion, its rates kept.
  const std::string own = Row("slfiles/slitem.m", item::kRowLength, "R1");
  ASSERT_FALSE(own.empty());
  EXPECT_NEAR(SlmD(own, item::kBase), -80, 1e-9);
  EXPECT_NEAR(SlmD(own, item::kAmount), -100, 1e-9);
  const std::string euro = Row("slfiles/sliteme.m", kEuroLength, "R1");
  ASSERT_FALSE(euro.empty());
  EXPECT_NEAR(SlmD(euro, kEuroRate1), 0.8, 1e-9);
  EXPECT_EQ(euro.substr(kEuroOp1, 1), "*");
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "INV1")[item::kOpenInd], 'C');
}

TEST_P(SlmCurrencyTest, WithoutConversionTheRowRateDividesAndNoEmuLines) {
  CurrencyRow("USD", "ENG");
  Item("INV1", 100, 80, "USD");
  // The row's rate: 1.25 USD to the pound.
  Doc({.currency = "USD", .amount = 100, .item = "INV1", .alloc = 100, .rate = 1.25});
  ASSERT_EQ(Post(), -1) << Why();
  EXPECT_NEAR(Base(OnAccount("1200").at(0)), 80, 0.005);
  EXPECT_EQ(slcpst_last_totals().nl_text.find(" EMU"), std::string::npos);
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "INV1")[item::kOpenInd], 'C');
}

TEST_P(SlmConversionTest, RowWithoutRatesInItsExtensionConvertsAtItsRate) {
  CurrencyRow("USD", "ENG");
  Item("INV2", 100, 80, "USD");
  Doc({.ref = "R2", .batch = "SC0002", .currency = "USD", .amount = 100, .item = "INV2",
       .alloc = 100, .rate = 1.25});
  ASSERT_EQ(Post("SC0002"), -1) << Why();
  EXPECT_NEAR(Base(OnAccount("1200").at(0)), 80, 0.005);
  EXPECT_NE(slcpst_last_totals().nl_text.find(" EMU"), std::string::npos);
}

TEST_P(SlmConversionTest, ForeignRefundIsReadWithItsExtensionAndConverted) {
  // A refund row is read with its own extension record (fewer extension
  // tables than a receipt's): 24 USD at "*" 0.8 is 19.20 GBP.
  CurrencyRow("USD", "ENG");
  Item("CN1", -24, -19.2, "USD", "CRN", "", "CUST02");
  Doc({.ref = "F1", .customer = "CUST02", .batch = "SR0001", .currency = "USD", .amount = 24,
       .item = "CN1", .alloc = 24, .rate1 = 0.8, .op1 = "*"},
      true);
  ASSERT_EQ(Post("SR0001", "R"), -1) << Why();
  const auto bank = OnAccount("1201");
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_NEAR(Base(bank[0]), -19.2, 0.005);
  EXPECT_NEAR(Trans(bank[0]), -24, 0.005);
  const std::string own = Row("slfiles/slitem.m", item::kRowLength, "F1", "CUST02");
  EXPECT_NEAR(SlmD(own, item::kBase), 19.2, 1e-9);
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "CN1", "CUST02")[item::kOpenInd], 'C');
}

struct SlmJournalCase {
  const char* name;
  const char* currency;
  const char* op;
};

TEST_P(SlmConversionTest, JournalItemCarriesThePairRate) {
  // Without nominal posting: the journal's own item is what is looked at.
  ASSERT_EQ(fw::syskey_write("SLNLPOST", "NO"), 0);
  syskey_cache_clear();
  CurrencyRow("USD", "ENG");
  const std::vector<SlmJournalCase> cases = {{"base currency", "", "*"},
                                             {"foreign: no operator row, so \"/\"", "USD", "/"}};
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].name);
    const std::string ref = "J" + std::to_string(n + 1);
    std::vector<char> r(slcash::kFullLength, '\0');
    char* row = r.data();
    std::snprintf(row, 29, "%-6.6s%-8.8s%-10.10s/001", "JN0001", "CUST01", ref.c_str());
    std::snprintf(row + plcash::kCashDate, 10, "15/01/26");
    std::snprintf(row + plcash::kCurrency, 4, "%s", cases[n].currency);
    const double value = 50;
    std::memcpy(row + plcash::kCashValue, &value, 8);
    std::snprintf(row + plcash::kPostFlag, 2, "N");
    std::snprintf(row + slcash::kEffDate, 9, "15/01/26");
    std::snprintf(row + slcash::kPeriod, 3, "01");
    std::snprintf(row + slcash::kYear, 5, "26");
    int h = AOpen("slfiles/sljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    slcash_sql_writex(h, row, nullptr, 1);
    fw::dbi_close(h);
  }
  std::filesystem::path keys = Dir() / "slm_jrn_keys.txt";
  cbtest::WriteFile(keys, "<F9>\n");
  setenv("TALLYPORT_KEYS", keys.c_str(), 1);
  fw::reset_settings();
  company().MakeCurrent();
  fw::setapp("sl", "journal_entry", 10);
  const int result = sl_journal_post("JN0001");
  unsetenv("TALLYPORT_KEYS");
  fw::reset_settings();
  fw::reset_screen();
  company().MakeCurrent();
  ASSERT_EQ(result, -1);
  for (size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].name);
    const std::string euro = Row("slfiles/sliteme.m", kEuroLength, "J" + std::to_string(n + 1));
    ASSERT_FALSE(euro.empty());
    EXPECT_NEAR(SlmD(euro, kEuroRate1), 1, 1e-9);
    EXPECT_EQ(euro.substr(kEuroOp1, 1), cases[n].op);
  }
}

// ---------------------------------------------------------------------------
// Payment-currency mode (DA0814 with DA0659)

TEST_P(SlmPayModeTest, PaymentCurrencyReceiptSettlesTheItemInThatCurrency) {
  CurrencyRow("USD", "ENG");
  Item("INV1", 100, 75, "USD", "INV", "USD");
  Doc({.currency = "USD", .amount = 100, .item = "INV1", .alloc = 100, .rate1 = 0.8,
       .op1 = "*", .pay_currency = "USD", .pay_amount = 100, .pay_alloc = 100,
       .bank_currency = "GBP"});
  ASSERT_EQ(Post(), -1) << Why();
  // The settled item: nothing left in the payment currency or elsewhere.
  const std::string inv = Row("slfiles/slitem.m", item::kRowLength, "INV1");
  EXPECT_EQ(inv[item::kOpenInd], 'C');
  EXPECT_NEAR(SlmD(inv, item::kBaseOpen), 0, 1e-9);
  EXPECT_NEAR(SlmD(Row("slfiles/slitemmc.m", kMcLength, "INV1"), kMcOpen), 0, 1e-9);
  // The receipt's own item and its payment-currency row.
  const std::string own = Row("slfiles/slitem.m", item::kRowLength, "R1");
  EXPECT_NEAR(SlmD(own, item::kBase), -80, 1e-9);
  const std::string mc = Row("slfiles/slitemmc.m", kMcLength, "R1");
  ASSERT_FALSE(mc.empty());
  EXPECT_EQ(SlmTrim(mc.substr(kMcCurrency, 4)), "USD");
  EXPECT_NEAR(SlmD(mc, kMcAmount), -100, 1e-9);
  EXPECT_NEAR(SlmD(mc, kMcOpen), 0, 1e-9);
  // Nominal lines in the payment currency: the bank at 80 GBP, 100 USD.
  const auto bank = OnAccount("1200");
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_NEAR(Base(bank[0]), 80, 0.005);
  EXPECT_NEAR(Trans(bank[0]), 100, 0.005);
  EXPECT_EQ(bank[0].substr(147, 3), "USD");
  // The cash book in currency mode: the batch line with its EMU detail.
  const auto cb = Lines(slcpst_last_totals().cb_text);
  ASSERT_EQ(cb.size(), 3u);
  EXPECT_EQ(cb[0], " EMUHEADER");
  EXPECT_NEAR(std::atof(cb[1].substr(49, 20).c_str()), 80, 0.005);
  EXPECT_EQ(cb[2].substr(0, 13), " EMUDETAILUSD");
  EXPECT_NEAR(std::atof(cb[2].substr(13).c_str()), 100, 1e-6);
  // The run's bank totals in base and in the payment currency.
  EXPECT_NEAR(slcpst_last_totals().bank_base, 80, 1e-9);
  EXPECT_NEAR(slcpst_last_totals().bank_pay, 100, 1e-9);
  // No exchange difference anywhere: no "/E" item.
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "R1/E"), "");
}

TEST_P(SlmPayModeTest, ExchangeItemCarriesTheRowsPaymentCurrencyDifferences) {
  // The row's own exchange difference is 0; its differences in the
  // payment currency (2.00) and in its own currency (2.50) make the "/E"
  // item, closed, with the payment-currency amount in its currency row.
  CurrencyRow("USD", "ENG");
  Item("INV1", 100, 75, "USD", "INV", "USD");
  Doc({.currency = "USD", .amount = 100, .item = "INV1", .alloc = 100, .rate1 = 0.8,
       .op1 = "*", .pay_currency = "USD", .pay_amount = 100, .pay_alloc = 100,
       .bank_currency = "GBP"});
  SlmPayAmounts("SC0001CUST01  R1        /001", 2, 2.5, 0);
  ASSERT_EQ(Post(), -1) << Why();
  const std::string exd = Row("slfiles/slitem.m", item::kRowLength, "R1/E");
  ASSERT_FALSE(exd.empty());
  EXPECT_EQ(SlmTrim(exd.substr(item::kType, 4)), "EXD");
  EXPECT_EQ(exd[item::kOpenInd], 'C');
  EXPECT_NEAR(SlmD(exd, item::kBase), 0, 1e-9);
  EXPECT_NEAR(SlmD(exd, item::kAmount), -2.5, 1e-9);
  const std::string mc = Row("slfiles/slitemmc.m", kMcLength, "R1/E");
  ASSERT_FALSE(mc.empty());
  EXPECT_EQ(SlmTrim(mc.substr(kMcCurrency, 4)), "USD");
  EXPECT_NEAR(SlmD(mc, kMcAmount), -2, 1e-9);
  EXPECT_NEAR(SlmD(mc, kMcOpen), 0, 1e-9);
}

TEST_P(SlmPayModeTest, ClawbackRemainderIsTakenInThePaymentCurrency) {
  // 88 USD settle the item, the clawback of the row takes the other 12; the
  // row's clawback in the payment currency (12.50) is the remainder posted
  // on the inter-company account, converted at 0.8.
  CurrencyRow("USD", "ENG");
  Item("INV1", 100, 75, "USD", "INV", "USD");
  Doc({.currency = "USD", .amount = 100, .item = "INV1", .alloc = 88, .rate1 = 0.8,
       .op1 = "*", .pay_currency = "USD", .pay_amount = 100, .pay_alloc = 88,
       .bank_currency = "GBP", .claw = 12});
  SlmPayAmounts("SC0001CUST01  R1        /001", 0, 0, 12.5);
  ASSERT_EQ(Post(), -1) << Why();
  const auto ic = OnAccount("9999");
  ASSERT_EQ(ic.size(), 1u);
  EXPECT_NEAR(std::fabs(Base(ic[0])), 10, 0.005);
  EXPECT_NEAR(std::fabs(Trans(ic[0])), 12.5, 0.005);
  EXPECT_EQ(ic[0].substr(147, 3), "USD");
  // The bank takes the allocation and the remainder.
  EXPECT_NEAR(slcpst_last_totals().bank_base, 88 * 0.8 + 10, 1e-9);
  EXPECT_NEAR(slcpst_last_totals().bank_pay, 88 + 12.5, 1e-9);
}

TEST_P(SlmPayModeTest, PaymentCurrencyAllocationIsCheckedInThatCurrency) {
  CurrencyRow("USD", "ENG");
  // The row's allocation equals the outstanding amount; the allocation in
  // the payment currency is one cent more than the item holds in it.
  Item("INV1", 100, 75, "USD", "INV", "USD");
  Doc({.currency = "USD", .amount = 100, .item = "INV1", .alloc = 100, .rate1 = 0.8,
       .op1 = "*", .pay_currency = "USD", .pay_amount = 100.01, .pay_alloc = 100.01,
       .bank_currency = "GBP"});
  ASSERT_EQ(Post(), -1) << Why();
  EXPECT_EQ(slcpst_last_totals().errors, 1);
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "INV1")[item::kOpenInd], 'O');
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "R1"), "");
  EXPECT_NE(cbtest::ReadFile(Dir() / "log/run.log").find("INV1"), std::string::npos);
}

TEST_P(SlmPayModeTest, BankCurrencyOtherThanTheBatchsPostsNothing) {
  CurrencyRow("USD", "ENG");
  Item("INV1", 100, 75, "USD", "INV", "USD");
  Doc({.currency = "USD", .amount = 100, .item = "INV1", .alloc = 100, .rate1 = 0.8,
       .op1 = "*", .pay_currency = "USD", .pay_amount = 100, .pay_alloc = 100,
       .bank_currency = "USD"});
  EXPECT_EQ(Post(), 0);
  EXPECT_EQ(slcpst_last_totals().ended, "bank_curr_changed");
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "INV1")[item::kOpenInd], 'O');
  EXPECT_EQ(Row("slfiles/slitem.m", item::kRowLength, "R1"), "");
}

TEST_P(SlmPayModeTest, JournalCrossReferencesAtTheItemsRate) {
  // A foreign journal's allocation of 40 is cross-referenced at the item's
  // rate (100 USD for 80 GBP): 50 USD; a base-currency journal, or an item
  // without a base amount, keeps the slot amount.
  struct Case {
    const char* ref;
    const char* currency;
    const char* item;
    double amount1, amount2;  // the item's currency and base amounts
    double xref;
  };
  const Case cases[] = {{"J1", "USD", "INV1", 100, 80, 50},
                        {"J2", "", "INV2", 100, 80, 40},
                        {"J3", "USD", "INV3", 100, 0, 40},
                        {"J4", "USD", "INV4", 33, 10, 132}};
  const int items = AOpen("slfiles/slitem.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
  const int journals = AOpen("slfiles/sljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(journals, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    Item(c.item, c.amount1, c.amount2, c.currency);
    std::vector<char> r(slcash::kFullLength, '\0');
    std::snprintf(r.data(), 29, "%-6.6s%-8.8s%-10.10s/001", "SJ0001", "CUST01", c.ref);
    std::snprintf(r.data() + slcrow::kCurrency, 4, "%s", c.currency);
    std::snprintf(r.data() + slcrow::kAllocRef + 12, 12, "%s", c.item);
    const double slot = 40;
    std::memcpy(r.data() + slcrow::kAllocAmount + 8, &slot, 8);
    slcash_sql_writex(journals, r.data(), nullptr, 0);
    ASSERT_GE(*fw::Geterrcode(), 0);
    ASSERT_EQ(sl_xref_update(journals, r.data(), items), 1);
    const std::string x = Row("slfiles/slxref.m", kSlxrefRowLength, c.ref);
    ASSERT_FALSE(x.empty());
    EXPECT_NEAR(SlmD(x, 42), c.xref, 1e-9);
    // Its currency row: the base currency with the slot amount, then the
    // document's currency with the amount cross-referenced.
    std::string mc;
    for (auto& m : cbtest::TableRows("slfiles/slxrefmc.m", 61)) {
      if (SlmTrim(m.substr(8, 10)) == c.ref) mc = m;
    }
    ASSERT_FALSE(mc.empty());
    EXPECT_EQ(SlmTrim(mc.substr(37, 4)), "GBP");
    EXPECT_NEAR(SlmD(mc, 41), 40, 1e-9);
    EXPECT_EQ(SlmTrim(mc.substr(49, 4)), c.currency);
    EXPECT_NEAR(SlmD(mc, 53), c.xref, 1e-9);
  }
  fw::dbi_close(journals);
  fw::dbi_close(items);
}

TEST_P(SlmPayModeTest, CrossReferenceCurrencyRowIsRewrittenUnderItsKey) {
  // Numbered (sequence 7) and plain rows are kept apart; a second write
  // under one key replaces the first.
  ASSERT_EQ(sl_xref_mc_write("CUST01", "R1", 7, "INV1", "USD", 100, "EUR", 90), 1);
  ASSERT_EQ(sl_xref_mc_write("CUST01", "R1", -1, "INV1", "USD", 10, "EUR", 9), 1);
  ASSERT_EQ(sl_xref_mc_write("CUST01", "R1", 7, "INV1", "USD", 50, "EUR", 45), 1);
  const auto rows = cbtest::TableRows("slfiles/slxrefmc.m", 61);
  ASSERT_EQ(rows.size(), 2u);
  bool numbered = false, plain = false;
  for (const std::string& r : rows) {
    EXPECT_EQ(r[36], 'Y');
    EXPECT_EQ(SlmTrim(r.substr(37, 4)), "USD");
    EXPECT_EQ(SlmTrim(r.substr(49, 4)), "EUR");
    if (r.substr(0, 33) == "CUST01  R1        00007INV1      ") {
      numbered = true;
      EXPECT_NEAR(SlmD(r, 41), 50, 1e-9);
      EXPECT_NEAR(SlmD(r, 53), 45, 1e-9);
    } else if (r.substr(0, 33) == "CUST01  R1             INV1      ") {
      plain = true;
      EXPECT_NEAR(SlmD(r, 41), 10, 1e-9);
    }
  }
  EXPECT_TRUE(numbered);
  EXPECT_TRUE(plain);
}

// ---------------------------------------------------------------------------
// The cheque language of a refund


// Posts a refund of method "C" with cheques in words; no language file is
// installed, so the run log names the one the cheque asked for.
TEST_P(SlmCurrencyTest, RefundChequeIsWrittenInTheRowCurrencysLanguage) {
  CurrencyRow("USD", "ENG");
  PairWithRate("USD", "FRA", 1.25);
  for (const SlmLanguageCase& c : std::vector<SlmLanguageCase>{
           {"base currency", "", "", "/LOClang.m"},
           {"the rate lookup's language", "USD", "", "/FRAlang.m"}}) {
    SCOPED_TRACE(c.name);
    RefundLog(c);
  }
}

TEST_P(SlmPayModeTest, RefundChequeIsWrittenInThePaymentCurrencysLanguage) {
  CurrencyRow("CHF", "DEU");
  CurrencyRow("USD", "ENG");
  RefundLog({"payment currency", "USD", "CHF", "/DEUlang.m"});
  // The base currency as payment currency: the base currency's language.
  std::string base_language = SlmTrim(curr_language("GBP"));
  if (base_language.empty()) base_language = "LOC";
  const std::string file = "/" + base_language + "lang.m";
  RefundLog({"payment currency is the base currency", "", "GBP", file.c_str()});
}

// ---------------------------------------------------------------------------
// The rate of a sales item

struct SlmRateCase {
  const char* name;
  const char* currency;
  double base, amount;
  double rate;
  const char* op;
};

TEST_P(SlmCurrencyTest, ItemRateAndOperatorOfTheItemsAmounts) {
  // Without an operator row for the pair the operator is "/": the rate is
  // the currency amount over the base amount.
  for (const SlmRateCase& c : std::vector<SlmRateCase>{
           {"no currency", "", 80, 100, 1, "*"},
           {"base currency", "GBP", 80, 100, 1, "*"},
           {"foreign", "USD", 80, 100, 1.25, "/"},
           {"credit note: without sign", "USD", -80, -100, 1.25, "/"},
           {"nine places", "USD", 3, 1, 0.333333333, "/"},
           {"zero base amount", "USD", 0, 100, 0, "/"},
           {"zero amount", "USD", 80, 0, 0, "/"}}) {
    SCOPED_TRACE(c.name);
    double rate = -1;
    std::string op;
    sl_item_rate(c.currency, "GBP", c.base, c.amount, &rate, &op);
    EXPECT_NEAR(rate, c.rate, 1e-12);
    EXPECT_EQ(op, c.op);
  }
}

// ---------------------------------------------------------------------------
// Bills schedule of a settled item (bills installed, DA0417 with DA0766)

class SlmBillsConversionTest : public SlmCurrencyTest {
 protected:
  const char* Switches() const override { return "DA0417 DA0659 DA0766"; }
  void SetUp() override {
    SlmCurrencyTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(fw::syskey_write("CM_INSTAL", "YES"), 0);
    syskey_cache_clear();
  }
  // One schedule line of the item: 100 USD, 75 GBP, all open.
  static void ScheduleLine(const char* ref) {
    CmScheduleLine line{};
    line.ledger[0] = 'R';
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "CUST01");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", ref);
    std::snprintf(line.installment, sizeof line.installment, "01");
    line.amount = line.open_amount = 100;
    line.base_amount = line.base_open_amt = 75;
    std::snprintf(line.currency_code, sizeof line.currency_code, "USD");
    ASSERT_EQ(cm_schedule_line_write(&line), 1);
    const CmScheduleLine stored = ReadLine(ref);
    ASSERT_NEAR(stored.base_open_amt, 75, 1e-9);
  }
  static CmScheduleLine ReadLine(const char* ref) {
    CmScheduleLine line{};
    line.ledger[0] = 'R';
    std::snprintf(line.account, sizeof line.account, "%-8.8s", "CUST01");
    std::snprintf(line.item, sizeof line.item, "%-10.10s", ref);
    std::snprintf(line.installment, sizeof line.installment, "01");
    EXPECT_TRUE(cm_schedule_line_read(&line, 0));
    return line;
  }
  // A receipt of 40 USD on an invoice of 100 USD booked at 75 GBP, with a
  // conversion record of another rate left current by earlier work: the
  // schedule keeps 60 USD and 45 GBP open (the allocation is worth 30 GBP
  // at the invoice's rate).
  void PartPayment(const SlmDoc& doc) {
    CurrencyRow("USD", "ENG");
    Item("INV1", 100, 75, "USD", "INV", doc.pay_currency);
    ScheduleLine("INV1");
    Doc(doc);
    cur_conv_set("GBP", "USD", 3, "*", 0, "", "15/01/26", "", 0, 0);
    ASSERT_EQ(Post(), -1) << Why();
    const std::string inv = Row("slfiles/slitem.m", item::kRowLength, "INV1");
    EXPECT_NEAR(SlmD(inv, item::kBaseOpen), 45, 1e-9);
    const CmScheduleLine line = ReadLine("INV1");
    EXPECT_NEAR(line.open_amount, 60, 1e-9);
    EXPECT_NEAR(line.base_open_amt, 45, 1e-9);
  }
  // A journal of 40 USD on the same invoice, with a conversion record of
  // another rate left current: the schedule keeps 60 USD and 45 GBP open.
  void PartJournal() {
    ASSERT_EQ(fw::syskey_write("SLNLPOST", "NO"), 0);
    syskey_cache_clear();
    CurrencyRow("USD", "ENG");
    Item("INV1", 100, 75, "USD");
    ScheduleLine("INV1");
    std::vector<char> r(slcash::kFullLength, '\0');
    char* row = r.data();
    std::snprintf(row, 29, "%-6.6s%-8.8s%-10.10s/001", "JN0001", "CUST01", "J1");
    std::snprintf(row + plcash::kCashDate, 10, "15/01/26");
    std::snprintf(row + plcash::kCurrency, 4, "USD");
    const double value = 40;
    std::memcpy(row + plcash::kCashValue, &value, 8);
    std::snprintf(row + plcash::kAllocRef + 12, 12, "INV1");
    std::memcpy(row + plcash::kAllocAmount + 8, &value, 8);
    std::snprintf(row + plcash::kPostFlag, 2, "N");
    std::snprintf(row + slcash::kEffDate, 9, "15/01/26");
    std::snprintf(row + slcash::kPeriod, 3, "01");
    std::snprintf(row + slcash::kYear, 5, "26");
    int h = AOpen("slfiles/sljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    slcash_sql_writex(h, row, nullptr, 1);
    fw::dbi_close(h);
    std::filesystem::path keys = Dir() / "slm_bill_jrn_keys.txt";
    cbtest::WriteFile(keys, "<F9>\n");
    setenv("TALLYPORT_KEYS", keys.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    fw::setapp("sl", "journal_entry", 10);
    cur_conv_set("GBP", "USD", 3, "*", 0, "", "15/01/26", "", 0, 0);
    const int result = sl_journal_post("JN0001");
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    fw::reset_screen();
    company().MakeCurrent();
    EXPECT_EQ(result, -1);
    ASSERT_EQ(sl_journal_last_totals().posted, 1) << sl_journal_last_totals().setup_error;
    // 40 of 100 USD booked at 75 GBP: 30 GBP of the schedule is paid.
    EXPECT_NEAR(SlmD(Row("slfiles/slitem.m", item::kRowLength, "INV1"), item::kBaseOpen), 45, 1e-9);
    const CmScheduleLine line = ReadLine("INV1");
    EXPECT_NEAR(line.open_amount, 60, 1e-9);
    EXPECT_NEAR(line.base_open_amt, 45, 1e-9);
  }
};

class SlmBillsPayModeTest : public SlmBillsConversionTest {
 protected:
  const char* Switches() const override { return "DA0417 DA0659 DA0766 DA0814"; }
};

TEST_P(SlmBillsConversionTest, PartPaymentTakesItsOwnBaseOffTheSchedule) {
  PartPayment({.currency = "USD", .amount = 40, .item = "INV1", .alloc = 40, .rate1 = 0.8,
               .op1 = "*"});
}

TEST_P(SlmBillsConversionTest, PartJournalTakesItsOwnBaseOffTheSchedule) { PartJournal(); }

TEST_P(SlmBillsPayModeTest, PartJournalTakesItsOwnBaseOffTheSchedule) { PartJournal(); }

TEST_P(SlmBillsPayModeTest, PartPaymentTakesItsOwnBaseOffTheSchedule) {
  PartPayment({.currency = "USD", .amount = 40, .item = "INV1", .alloc = 40, .rate1 = 0.8,
               .op1 = "*", .pay_currency = "USD", .pay_amount = 40, .pay_alloc = 40,
               .bank_currency = "GBP"});
}

INSTANTIATE_TEST_SUITE_P(Engines, SlmCurrencyTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SlmConversionTest, tptest::AllEngines(),
                         tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SlmPayModeTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SlmBillsConversionTest, tptest::AllEngines(),
                         tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SlmBillsPayModeTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
