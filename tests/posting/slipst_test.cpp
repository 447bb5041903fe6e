// The sales-invoice posting engine over batch rows written into slinv.m:
// open items, customer turnover, nominal and job-costing lines, control
// lines, the credit check, and the sales-ledger cross-references.
#include "posting/slipst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/analysis_codes.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/sales_xref.h"
#include "framework/db.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/order_advances.h"
#include "posting/order_pay_fields.h"
#include "bills/contract_bills.h"
#include "bills/payment_terms.h"
#include "posting/sl_credit_check.h"
#include "posting/sl_tax_lines.h"
#include "posting/sl_xref.h"
#include "posting/slinvh.h"
#include "posting/slitem.h"
#include "posting/vat_register.h"
#include "posting/slipst_projects.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "table/accessors.h"
#include "programs/pl_test_env.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "fixtures/program_end.h"
#include "projects/fa_assets.h"
#include "projects/fa_templates.h"
#include "table/extension_rows.h"

namespace tp {
namespace {

namespace inv = slinvpost;

// One analysis line of a document.
struct SlLine {
  std::string code;
  double value;
  char kind = 'G';
  double local = 0;  // 0: the value
  std::string job = "";
};

// One document of the batch.
struct SlDoc {
  std::string customer, item;
  std::vector<SlLine> lines;
  std::string date = "07/01/26";
  std::string currency = "";
  double rate = 1;
  std::string reference = "";
};

void PutText(std::string* row, int offset, int width, const std::string& text) {
  std::memset(row->data() + offset, 0, static_cast<size_t>(width));
  std::memcpy(row->data() + offset, text.data(), std::min<size_t>(text.size(), width - 1));
}
void PutNum(std::string* row, int offset, double v) { std::memcpy(row->data() + offset, &v, 8); }

class SlipstTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    Prepare();
  }
  // The sales ledger's keys, accounts and customers in the current company
  // (the nominal accounts only where the company keeps its own).
  void Prepare(bool accounts = true) {
    unsetenv("INTPHASE");
    unsetenv("VATREG");
    calendar_reset_caches();
    tptest::Features("");
    slipst_keep_text(true);
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"SLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
             {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
             {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
             {"NLMULTI", "NO"},        {"SLCONTMETH", "0"},      {"SLCONTPOST", "DOCUMENT"},
             {"SLNLCONTRL", "1100"},   {"SLCLOSZERO", "NO"},     {"SLPERIOD", "01"},
             {"SLYEAR", "26"},         {"SLCURRTYPE", "1"},      {"SLCREDDAYS", "30"},
             {"SLCRCHECK", "D"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    for (const char* code : {"1100", "2200", "4000", "4001", "9999"}) {
      if (accounts) tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    std::snprintf(row, sizeof row, "%-11.11s", "R");
    std::snprintf(row + cecont::kCa, 17, "%s", "1100");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
    Customers({{"CUST01", 0}, {"CUST02", 0}, {"CUST03", 0}});
  }
  void TearDown() override {
    slipst_keep_text(false);
    unsetenv("INTPHASE");
    unsetenv("VATREG");
    calendar_reset_caches();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // Customers with their credit limits.
  void Customers(const std::vector<std::pair<std::string, double>>& list) {
    int h = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const auto& [code, limit] : list) {
      std::string row(slcustpost::kRowLength, '\0');
      PutText(&row, 0, 10, code);
      PutText(&row, 20, 34, "Customer " + code);
      PutNum(&row, slcustpost::kCreditLimit, limit);
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%s", code.c_str());
      if (ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0) >= 0) {
        ASSERT_GE(ARewrite(h, row.data(), slcustpost::kRowLength, 0), 0);
      } else {
        ASSERT_GE(AWrite(h, row.data(), slcustpost::kRowLength, 0), 0);
      }
    }
    fw::dbi_close(h);
  }

  // Writes the documents into batch `batch` ("SI0001"), ten lines a page.
  void Batch(const std::string& batch, const std::vector<SlDoc>& docs, char posted = 'N') {
    int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const SlDoc& d : docs) {
      double value = 0, local = 0;
      for (const SlLine& l : d.lines) {
        value += l.value;
        local += l.local != 0 ? l.local : l.value;
      }
      const size_t pages = (d.lines.size() + 9) / 10;
      for (size_t p = 0; p < std::max<size_t>(pages, 1); ++p) {
        std::string row(inv::kRowLength, '\0');
        char key[64];
        std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s/%03d", batch.c_str(),
                      d.customer.c_str(), d.item.c_str(), static_cast<int>(p % 999) + 1);
        std::memcpy(row.data(), key, 28);
        PutText(&row, inv::kReference, 11, d.reference);
        PutText(&row, inv::kInvoiceDate, 9, d.date);
        PutText(&row, inv::kDueDate, 9, d.date);
        PutText(&row, inv::kDescription, 33, "Customer " + d.customer);
        PutText(&row, inv::kCurrency, 4, d.currency);
        PutNum(&row, inv::kRate, d.rate);
        PutNum(&row, inv::kValue, value);
        PutNum(&row, inv::kBaseValue, local);
        row[inv::kPostingInd] = posted;
        for (size_t n = 0; n < 10 && p * 10 + n < d.lines.size(); ++n) {
          const SlLine& l = d.lines[p * 10 + n];
          PutText(&row, inv::kCodes + 18 * static_cast<int>(n), 18, l.code);
          PutText(&row, inv::kTexts + 32 * static_cast<int>(n), 32, "Line");
          PutText(&row, inv::kJobs + 12 * static_cast<int>(n), 12, l.job);
          PutNum(&row, inv::kLineValues + 8 * static_cast<int>(n), l.value);
          PutNum(&row, inv::kLineBase + 8 * static_cast<int>(n), l.local != 0 ? l.local : l.value);
          row[inv::kLineTypes + 2 * static_cast<int>(n)] = l.kind;
          PutText(&row, inv::kVatCodes + 4 * static_cast<int>(n), 4, "S");
        }
        ASSERT_GE(AWrite(h, row.data(), inv::kRowLength, 0), 0) << key;
      }
    }
    fw::dbi_close(h);
  }

  static SlDoc Invoice(const std::string& customer, const std::string& item, double goods,
                       double vat = 0) {
    SlDoc d{customer, item, {{"4000", goods}}};
    if (vat != 0) d.lines.push_back({"2200", vat, 'V'});
    return d;
  }

  std::vector<std::string> Items() {
    return cbtest::TableRows("slfiles/slitem.m", slitemrow::kRowLength);
  }
  std::vector<std::string> Rows() { return cbtest::TableRows("slfiles/slinv.m", inv::kRowLength); }
  std::string CustomerRow(const std::string& code) {
    for (auto& r : cbtest::TableRows("slfiles/slcust.m", slcustpost::kRowLength)) {
      if (Text(r, 0, 10) == code) return r;
    }
    return std::string(slcustpost::kRowLength, '\0');
  }
  static double NlSum() {
    return tptest::SqlNumber("SELECT coalesce(sum(current_balance), 0) FROM " +
                             tptest::NlTable("nlmast.m"));
  }
  static double NlBalance(const char* code) { return tptest::MastBalance(code, "current_balance"); }
  static std::vector<std::string> NlLines() {
    std::vector<std::string> lines;
    std::istringstream in(slipst_last_totals().nl_text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // The control lines (nominal code 1100) of the last run.
  static std::vector<std::string> ControlLines() {
    std::vector<std::string> out;
    for (auto& l : NlLines()) {
      if (l.compare(0, 4, "1100") == 0) out.push_back(l);
    }
    return out;
  }
  static double Column(const std::string& line, int start, int width) {
    return std::atof(line.substr(start - 1, width).c_str());
  }
  void Post(const char* batch = "SI0001") { slipst(batch, "y", 0, "sl", -1); }
  // A pending disposal template of asset 0000000007 (proceeds 1500);
  // `approved` is its approval letter.
  static void PutDisposalTemplate(const char* number, char approved, const char* category = "") {
    std::vector<char> t(kFaTemplateLength, '\0');
    std::snprintf(t.data(), 10, "%s", number);
    std::snprintf(t.data() + fa_tmpl::kStatus, 2, "0");
    std::snprintf(t.data() + fa_tmpl::kCategory, 6, "%s", category);
    std::snprintf(t.data() + fa_tmpl::kAssetNo, 16, "0000000007");
    const int add_on = 2;
    std::memcpy(t.data() + fa_tmpl::kAddOn, &add_on, 4);
    FaTemplateExt ext{};
    ext.template_type[0] = 'D';
    ext.approved[0] = approved;
    ext.proceeds = 1500;
    std::snprintf(ext.disp_date, sizeof ext.disp_date, "07/01/26");
    ASSERT_EQ(fa_template_store(t.data(), &ext, 2, 1), 1);
  }
  // Names template `number` on the first line of the batch table's first row.
  static void MarkFirstLine(const char* number) {
    int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    std::vector<char> row(inv::kRowLength + 16, '\0'), x(2048, '\0');
    char key[kMaxKeyLength + 1] = {};
    file_select_ext(kFaSlinvTable, 622, 0);
    ASSERT_GE(readx(kFaSlinvTable, h, 'F', 1, key, 1, row.data(), x.data(), 0, inv::kRowLength, 0), 1);
    std::snprintf(x.data() + fa_tempno_offset(kFaSlinvTable), 10, "%s", number);
    file_select_ext(kFaSlinvTable, 622, 0);
    ASSERT_GE(rewritex(kFaSlinvTable, h, row.data(), x.data(), nullptr, inv::kRowLength, 0), 0);
    fw::dbi_close(h);
  }
  static std::string SysKey(const char* name) {
    std::string v = fw::syskey(name, 0);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
};

TEST_P(SlipstTest, PostingLeavesOpenItemsTurnoverAndABalancedLedger) {
  SlDoc credit = Invoice("CUST02", "C1", -20, -4);
  credit.reference = "CN1";
  Batch("SI0001", {Invoice("CUST01", "A1", 100, 20), Invoice("CUST01", "A2", 50),
                   Invoice("CUST01", "A3", 10, 2), credit});
  Post();
  const SlipstTotals& t = slipst_last_totals();
  EXPECT_EQ(t.documents, 4);
  EXPECT_EQ(t.posted, 4);
  EXPECT_EQ(t.errors, 0);
  EXPECT_FALSE(t.nl_failed);
  EXPECT_EQ(t.failed_step, PostStep::kNone);
  for (auto& r : Rows()) {
    EXPECT_EQ(r[inv::kPostingInd], 'Y') << r.substr(0, 28);
    EXPECT_EQ(Text(r, inv::kControl, 17), "1100");
  }
  auto items = Items();
  ASSERT_EQ(items.size(), 4u);
  std::map<std::string, std::string> by_item;
  for (auto& i : items) by_item[Text(i, slitemrow::kItem, 10)] = i;
  EXPECT_EQ(Text(by_item["A1"], slitemrow::kType, 4), "INV");
  EXPECT_DOUBLE_EQ(Value(by_item["A1"], slitemrow::kOpen), 120);
  EXPECT_DOUBLE_EQ(Value(by_item["A1"], slitemrow::kVat), 20);
  EXPECT_EQ(by_item["A1"][slitemrow::kOpenInd], 'O');
  EXPECT_EQ(Text(by_item["A1"], slitemrow::kControl, 17), "1100");
  // A credit note: type "CRN", negative amounts and balances.
  EXPECT_EQ(Text(by_item["C1"], slitemrow::kType, 4), "CRN");
  EXPECT_DOUBLE_EQ(Value(by_item["C1"], slitemrow::kAmount), -24);
  EXPECT_DOUBLE_EQ(Value(by_item["C1"], slitemrow::kOpen), -24);
  // One update per customer: the sum of the net amounts, the last date.
  const std::string c1 = CustomerRow("CUST01");
  EXPECT_DOUBLE_EQ(Value(c1, slcustpost::kTurnover1), 160);
  EXPECT_DOUBLE_EQ(Value(c1, slcustpost::kTurnover2), 160);
  EXPECT_EQ(Text(c1, slcustpost::kLastInvoice, 10), "07/01/26");
  EXPECT_DOUBLE_EQ(Value(CustomerRow("CUST02"), slcustpost::kTurnover1), -20);
  // The nominal ledger: balanced, the control account holds the gross.
  EXPECT_NEAR(NlSum(), 0, 0.005);
  EXPECT_NEAR(NlBalance("1100"), 158, 0.005);
  EXPECT_NEAR(NlBalance("2200"), -18, 0.005);
  EXPECT_NEAR(NlBalance("4000"), -140, 0.005);
  EXPECT_EQ(SysKey("SLINVPOST"), "SI0001");
  EXPECT_NEAR(t.total_amount, 158, 1e-9);
  EXPECT_NEAR(t.total_vat, 18, 1e-9);
  // Posting again finds nothing to post.
  Post();
  EXPECT_EQ(slipst_last_totals().documents, 0);
  EXPECT_EQ(Items().size(), 4u);
  EXPECT_DOUBLE_EQ(Value(CustomerRow("CUST01"), slcustpost::kTurnover1), 160);
}

TEST_P(SlipstTest, ABatchAlreadyPostedPostsNothingButIsRecorded) {
  struct Case {
    const char* name;
    const char* intphase;
  };
  for (const Case& c : {Case{"split files", nullptr}, Case{"single file", "4"}}) {
    SCOPED_TRACE(c.name);
    if (c.intphase != nullptr) {
      setenv("INTPHASE", c.intphase, 1);
    } else {
      unsetenv("INTPHASE");
    }
    calendar_reset_caches();
    const std::string batch = c.intphase != nullptr ? "SI0003" : "SI0002";
    Batch(batch, {Invoice("CUST01", "P" + batch.substr(5), 10)}, 'Y');
    Post(batch.c_str());
    EXPECT_EQ(slipst_last_totals().documents, 0);
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(SysKey("SLINVPOST"), batch);
    auto lines = NlLines();
    if (c.intphase != nullptr) {
      // The single nominal file holds its HEADER line only.
      ASSERT_EQ(lines.size(), 1u) << slipst_last_totals().nl_text;
      EXPECT_EQ(lines[0].compare(0, 12, "HEADER" + batch), 0) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << slipst_last_totals().nl_text;
    }
  }
}

TEST_P(SlipstTest, ControlLinesPerDocumentOrPerBatch) {
  struct Case {
    const char* contpost;
    const char* intphase;
    size_t control_lines;
  };
  int run = 0;
  for (const Case& c : {Case{"DOCUMENT", nullptr, 3u}, Case{"BATCH", nullptr, 1u},
                        Case{"DOCUMENT", "4", 1u}}) {
    SCOPED_TRACE(std::string(c.contpost) + (c.intphase ? " single file" : " split files"));
    ASSERT_EQ(fw::syskey_write("SLCONTPOST", c.contpost), 0);
    if (c.intphase != nullptr) {
      setenv("INTPHASE", c.intphase, 1);
    } else {
      unsetenv("INTPHASE");
    }
    calendar_reset_caches();
    const std::string batch = "SI000" + std::to_string(++run);
    const std::string p = "B" + std::to_string(run);
    Batch(batch, {Invoice("CUST01", p + "1", 100, 20), Invoice("CUST01", p + "2", 50),
                  Invoice("CUST02", p + "3", 30)});
    Post(batch.c_str());
    auto controls = ControlLines();
    ASSERT_EQ(controls.size(), c.control_lines) << slipst_last_totals().nl_text;
    double debit = 0;
    for (auto& l : controls) {
      debit += Column(l, 55, 20);
      EXPECT_EQ(l.substr(93, 2), "SI") << l;
    }
    EXPECT_NEAR(debit, 200, 1e-9);
    if (c.control_lines == 1) {
      EXPECT_EQ(controls[0].substr(16, 6), batch) << controls[0];
    } else {
      std::string reference = p + "1";
      reference.resize(10, ' ');
      EXPECT_EQ(controls[0].substr(16, 10), reference) << controls[0];
    }
    EXPECT_NEAR(NlSum(), 0, 0.005);
  }
}

TEST_P(SlipstTest, ADocumentInACurrencyPostsLocalAndCurrencyAmounts) {
  {
    std::filesystem::path file = Dir() / "ce_currency_usd.csv";
    cbtest::WriteFile(file,
                      "cur_key,description,operator,type_description,decimals\n"
                      "\"     USD  \",US dollar,/,,2\n");
    std::string error;
    ASSERT_TRUE(fw::load_csv("ce_currency", file.string(), nullptr, &error)) << error;
  }
  SlDoc d{"CUST03", "F1", {{"4000", 200, 'G', 100}, {"2200", 40, 'V', 20}}};
  d.currency = "USD";
  d.rate = 2;
  Batch("SI0001", {d});
  Post();
  ASSERT_EQ(slipst_last_totals().posted, 1);
  ASSERT_FALSE(slipst_last_totals().nl_failed) << RunLog();
  std::vector<std::string> sales;
  for (auto& l : NlLines()) {
    if (l.compare(0, 4, "4000") == 0) sales.push_back(l);
  }
  ASSERT_EQ(sales.size(), 1u) << slipst_last_totals().nl_text;
  EXPECT_NEAR(Column(sales[0], 55, 20), -100, 1e-9);
  EXPECT_NEAR(Column(sales[0], 100, 20), -200, 1e-9);
  EXPECT_EQ(sales[0].substr(93, 2), "SI");
  EXPECT_EQ(sales[0].substr(147, 3), "USD");
  auto controls = ControlLines();
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_NEAR(Column(controls[0], 55, 20), 120, 1e-9);
  EXPECT_NEAR(Column(controls[0], 100, 20), 240, 1e-9);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_DOUBLE_EQ(Value(items[0], slitemrow::kBase), 120);
  EXPECT_DOUBLE_EQ(Value(items[0], slitemrow::kAmount), 240);
  EXPECT_NEAR(NlSum(), 0, 0.005);
}

// Documents of one, two and three pages, a refused one among them, and the
// next batch's document right after: every page of each posted document is
// posted once, the refused document's pages stay unposted whole, and the
// next batch is not touched.
TEST_P(SlipstTest, EveryPageOfEachDocumentIsPostedAndTheNextBatchIsNot) {
  auto pages = [](const std::string& customer, const std::string& item, int lines) {
    SlDoc d{customer, item, {}};
    for (int n = 0; n < lines; ++n) d.lines.push_back({"4000", 1.0 + n});
    return d;
  };
  Batch("SI0001", {pages("CUST01", "P1", 3), pages("CUST01", "P2", 12), pages("NOBODY", "P3", 15),
                   pages("CUST02", "P4", 25), pages("CUST03", "P5", 1)});
  Batch("SI0002", {pages("CUST01", "Q1", 2)});
  Post();
  const SlipstTotals& t = slipst_last_totals();
  EXPECT_EQ(t.posted, 4);
  EXPECT_EQ(t.errors, 1);
  std::map<std::string, std::string> indicators;
  for (const std::string& r : Rows()) indicators[Text(r, inv::kItem, 10)] += r[inv::kPostingInd];
  EXPECT_EQ(indicators["P1"], "Y");
  EXPECT_EQ(indicators["P2"], "YY");
  EXPECT_EQ(indicators["P3"], "NN");
  EXPECT_EQ(indicators["P4"], "YYY");
  EXPECT_EQ(indicators["P5"], "Y");
  EXPECT_EQ(indicators["Q1"], "N");
  EXPECT_EQ(Items().size(), 4u);
  // 3 + 12 + 25 + 1 distribution lines, each document's value once.
  EXPECT_EQ(t.nl_lines, 41);
  EXPECT_NEAR(NlSum(), 0, 0.005);
  EXPECT_NEAR(NlBalance("4000"), -(6 + 78 + 325 + 1), 0.005);
}

// The documents of a run are the batch's unposted ones, found by the keys
// of their rows: a document an earlier run posted between them is neither
// posted again (it would be a duplicate) nor does it stop the run, and the
// next batch is left alone.
TEST_P(SlipstTest, OnlyTheBatchsUnpostedDocumentsArePosted) {
  Batch("SI0001", {Invoice("CUST01", "E1", 10)});
  Batch("SI0001", {Invoice("CUST01", "E2", 20)}, 'Y');
  Batch("SI0001", {Invoice("CUST02", "E3", 30), Invoice("CUST02", "E4", 40)});
  Batch("SI0002", {Invoice("CUST01", "F1", 5)});
  Post();
  const SlipstTotals& t = slipst_last_totals();
  EXPECT_EQ(t.posted, 3);
  EXPECT_EQ(t.errors, 0) << RunLog();
  std::map<std::string, char> posted;
  for (auto& r : Rows()) posted[Text(r, inv::kItem, 10)] = r[inv::kPostingInd];
  EXPECT_EQ(posted, (std::map<std::string, char>{
                        {"E1", 'Y'}, {"E2", 'Y'}, {"E3", 'Y'}, {"E4", 'Y'}, {"F1", 'N'}}));
  EXPECT_EQ(Items().size(), 3u);
  EXPECT_NEAR(NlSum(), 0, 0.005);
}

TEST_P(SlipstTest, RefusedDocumentsStayUnposted) {
  // An open item that exists already, and a customer without a row: both
  // documents keep posting indicator "N"; the others are posted.
  Batch("SI0001", {Invoice("CUST01", "D1", 10)});
  Post();
  tptest::Sql("UPDATE \"" + fw::db_table_name("slfiles/slinv.m") + "\" SET fa_letter = 'N'");
  Batch("SI0001", {Invoice("CUST02", "D2", 20), Invoice("NOBODY", "D3", 30)});
  Post();
  const SlipstTotals& t = slipst_last_totals();
  EXPECT_EQ(t.posted, 1);
  EXPECT_EQ(t.errors, 2);
  std::map<std::string, char> posted;
  for (auto& r : Rows()) posted[Text(r, inv::kItem, 10)] = r[inv::kPostingInd];
  EXPECT_EQ(posted["D1"], 'N');
  EXPECT_EQ(posted["D2"], 'Y');
  EXPECT_EQ(posted["D3"], 'N');
  EXPECT_EQ(Items().size(), 2u);
  const std::string log = RunLog();
  EXPECT_NE(log.find("Duplicate: invoice D1"), std::string::npos) << log;
  EXPECT_NE(log.find("Customer NOBODY not found"), std::string::npos) << log;
  EXPECT_NEAR(NlSum(), 0, 0.005);
  EXPECT_NEAR(NlBalance("1100"), 30, 0.005);
}

// A document of two pages between two others whose open item is on file
// already (on PostgreSQL the item goes with the rewrites of the document's
// pages, and its refusal is found there): that document alone is refused as
// a duplicate, none of its pages is marked posted, it writes no VAT-register
// entry and no ledger line, the item on file stays as it was, and the
// documents around it are posted whole.
TEST_P(SlipstTest, ADuplicateItemBetweenDocumentsRefusesThatDocumentAlone) {
  SlDoc twice{"CUST01", "G2", {}};
  for (int n = 0; n < 12; ++n) twice.lines.push_back({"4000", 1});
  twice.lines.push_back({"2200", 2, 'V'});
  Batch("SI0001", {twice});
  Post();
  ASSERT_EQ(slipst_last_totals().posted, 1) << RunLog();
  const auto items_before = Items();
  const size_t vat_before = cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength).size();
  const double nl_4000 = NlBalance("4000");
  tptest::Sql("UPDATE \"" + fw::db_table_name("slfiles/slinv.m") + "\" SET fa_letter = 'N'");
  Batch("SI0001", {Invoice("CUST01", "G1", 10, 2), Invoice("CUST02", "G3", 20, 4)});
  Post();
  const SlipstTotals& t = slipst_last_totals();
  EXPECT_EQ(t.posted, 2);
  EXPECT_EQ(t.errors, 1);
  std::map<std::string, std::string> posted;
  for (auto& r : Rows()) posted[Text(r, inv::kItem, 10)] += r[inv::kPostingInd];
  EXPECT_EQ(posted, (std::map<std::string, std::string>{{"G1", "Y"}, {"G2", "NN"}, {"G3", "Y"}}));
  auto items = Items();
  ASSERT_EQ(items.size(), 3u);
  for (auto& i : items_before) {
    EXPECT_NE(std::find(items.begin(), items.end(), i), items.end()) << "the item on file stays";
  }
  EXPECT_NE(RunLog().find("Duplicate: invoice G2"), std::string::npos) << RunLog();
  EXPECT_EQ(cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength).size(), vat_before + 2)
      << "one entry for each document posted";
  EXPECT_NEAR(NlSum(), 0, 0.005);
  EXPECT_NEAR(NlBalance("4000") - nl_4000, -30, 0.005) << "the lines of G1 and G3 alone";
}

// A VAT-register line whose key is on file already (a line of an earlier
// posting of the same customer's invoice, VAT period, code and currency) is
// refused: whichever document meets it, the run fails at its register step
// and is rolled back whole, as for any register line refused. Nothing of it
// stays: no item, every row unposted, no ledger line, the register as it
// was and the protocol counter at its number before the run.
TEST_P(SlipstTest, AVatLineOnFileFailsTheRunWholeWhicheverDocumentMeetsIt) {
  Batch("SI0001", {Invoice("CUST01", "A1", 100, 20), Invoice("CUST01", "A2", 50),
                   Invoice("CUST02", "A3", 10, 2)});
  fw::dbi_close(AOpen("cefiles/cevatreg.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
  const std::string vat_table = fw::db_table_name("cefiles/cevatreg.m");
  auto vat_rows = [] { return cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength); };
  auto reset = [&] {
    for (const char* t : {"slfiles/slitem.m", "nlfiles/nltran.m"}) {
      fw::dbi_close(AOpen(t, nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(t) + "\"");
    }
    tptest::Sql("UPDATE \"" + fw::db_table_name("slfiles/slinv.m") + "\" SET fa_letter = 'N'");
    ASSERT_EQ(fw::syskey_write("SLLASTVPI", "000040"), 0);
    ASSERT_EQ(fw::syskey_write("SLLASTVPC", "000070"), 0);
    ASSERT_EQ(fw::syskey_write("SLINVPOST", "SI0000"), 0);
  };
  for (const char* invoice : {"A1", "A2", "A3"}) {
    SCOPED_TRACE(invoice);
    tptest::Sql("DELETE FROM \"" + vat_table + "\"");
    reset();
    Post();
    ASSERT_EQ(slipst_last_totals().posted, 3) << RunLog();
    ASSERT_EQ(vat_rows().size(), 3u);
    // Only the document's own line stays on file.
    const auto lines = vat_rows();
    tptest::Sql("DELETE FROM \"" + vat_table + "\"");
    const int h = AOpen("cefiles/cevatreg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const auto& r : lines) {
      if (Text(r, 20, 10) == invoice) {
        ASSERT_GE(AWrite(h, r.data(), kCevatregRowLength, 0), 0);
      }
    }
    fw::dbi_close(h);
    const auto on_file = vat_rows();
    ASSERT_EQ(on_file.size(), 1u);
    reset();
    const double turnover = Value(CustomerRow("CUST01"), slcustpost::kTurnover1);
    std::filesystem::remove(Dir() / "log/run.log");
    EXPECT_EQ(slipst("SI0001", "y", 0, "sl", -1), -1) << RunLog();
    EXPECT_EQ(slipst_last_totals().failed_step, PostStep::kVatRegister) << RunLog();
    EXPECT_NE(RunLog().find(std::string("VAT register not updated for document ") + invoice),
              std::string::npos)
        << RunLog();
    EXPECT_EQ(vat_rows(), on_file);
    EXPECT_TRUE(Items().empty()) << "no document stays posted";
    for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'N') << r.substr(0, 28);
    EXPECT_EQ(tptest::SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")), 0);
    EXPECT_DOUBLE_EQ(Value(CustomerRow("CUST01"), slcustpost::kTurnover1), turnover);
    EXPECT_EQ(SysKey("SLLASTVPI"), "000040");
    EXPECT_EQ(SysKey("SLINVPOST"), "SI0000");
  }
}

TEST_P(SlipstTest, AFailedNominalPostingPostsNothing) {
  Batch("SI0001", {Invoice("CUST01", "E1", 100, 20)});
  // The control account disappears: the nominal posting refuses the file.
  int h = AOpen("nlfiles/nlmast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[kMaxKeyLength + 1] = "1100";
  ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  ASSERT_GE(AErase(h), 0);
  fw::dbi_close(h);
  ASSERT_EQ(fw::syskey_write("SLINVPOST", "SI0000"), 0);
  EXPECT_EQ(slipst("SI0001", "y", 0, "sl", -1), -1);
  EXPECT_TRUE(slipst_last_totals().nl_failed);
  EXPECT_TRUE(Items().empty());
  for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'N');
  EXPECT_DOUBLE_EQ(Value(CustomerRow("CUST01"), slcustpost::kTurnover1), 0);
  EXPECT_EQ(SysKey("SLINVPOST"), "SI0000");
  EXPECT_NE(RunLog().find("the nominal posting failed, nothing was posted"), std::string::npos);  // The run is rolled back: no journal is made of its posting file, and
  // none is named as made.
  EXPECT_EQ(RunLog().find("was created from the posting file"), std::string::npos) << RunLog();
}

// A batch row that cannot be marked posted, or a commit the database
// refuses, fails the run: nothing of it stays posted, every batch row stays
// unposted for a later run (which would otherwise post its document again),
// and the run log says the run was rolled back.
TEST_P(SlipstTest, ARunWhoseRowsOrCommitAreRefusedPostsNothing) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  const tptest::RefusedUpdate cases[] = {
      {"the posting indicator's rewrite is refused", "slfiles/slinv.m", "NEW.fa_letter = 'Y'",
       false},
      {"a customer's turnover rewrite is refused", "slfiles/slcust.m", "true", false},
      {"the commit is refused", "slfiles/slinv.m", "NEW.fa_letter = 'Y'", true}};
  // The batch table keeps its rows' posting indicator in column fa_letter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* t : {"slfiles/slitem.m", "slfiles/slinv.m", "nlfiles/nltran.m"}) {
      fw::dbi_close(AOpen(t, nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(t) + "\"");
    }
    Batch("SI0001", {Invoice("CUST01", "E1", 100, 20), Invoice("CUST02", "E2", 50)});
    ASSERT_EQ(fw::syskey_write("SLINVPOST", "SI0000"), 0);
    std::filesystem::remove(Dir() / "log/run.log");
    tptest::RefuseUpdate(postgres, c);
    EXPECT_EQ(slipst("SI0001", "y", 0, "sl", -1), -1) << RunLog();
    tptest::DropRefusal(postgres, c.table);
    EXPECT_EQ(slipst_last_totals().failed_step, PostStep::kNominal) << RunLog();
    EXPECT_TRUE(Items().empty()) << "no document stays posted";
    ASSERT_EQ(Rows().size(), 2u);
    for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'N');
    EXPECT_DOUBLE_EQ(Value(CustomerRow("CUST01"), slcustpost::kTurnover1), 0);
    EXPECT_EQ(SysKey("SLINVPOST"), "SI0000");
    EXPECT_EQ(tptest::SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")), 0);
    EXPECT_NE(RunLog().find("the nominal-ledger posting step failed, nothing of it was posted"),
              std::string::npos)
        << RunLog();
  }
}

TEST_P(SlipstTest, DocumentsLockedByAnotherUserAreLeftForALaterRun) {
  Batch("SI0001", {Invoice("CUST01", "L1", 10), Invoice("CUST02", "L2", 20)});
  auto hold = [](const char* key) {
    const int previous = fw::db_session(1);
    int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key);
    EXPECT_GE(ARead(h, fw::kReadDirect, k, 1, 1, nullptr, 0), 0);
    fw::db_session(previous);
    return h;
  };
  auto release = [](int h) {
    const int previous = fw::db_session(1);
    fw::dbi_close(h);
    fw::db_session(previous);
  };
  // The second document is locked: the first is posted. (On SQLite a row
  // lock of another session keeps every locked read out: the batch as a
  // whole is left, as below.)
  int h = hold("SI0001CUST02  L2        /001");
  Post();
  release(h);
  std::map<std::string, char> posted;
  for (auto& r : Rows()) posted[Text(r, inv::kItem, 10)] = r[inv::kPostingInd];
  if (GetParam() == tptest::Engine::kPostgres) {
    EXPECT_EQ(posted["L1"], 'Y');
    EXPECT_NE(RunLog().find("Invoice SI0001CUST02  L2"), std::string::npos) << RunLog();
  } else {
    EXPECT_EQ(posted["L1"], 'N');
  }
  EXPECT_EQ(posted["L2"], 'N');
  // The batch's first row is locked: an unattended run posts nothing and
  // waits for no key.
  Batch("SI0002", {Invoice("CUST01", "L3", 30)});
  h = hold("SI0002CUST01  L3        /001");
  Post("SI0002");
  release(h);
  EXPECT_EQ(slipst_last_totals().documents, 0);
  EXPECT_NE(RunLog().find("Batch SI0002 is locked by another user"), std::string::npos);
  for (auto& r : Rows()) {
    if (r.compare(0, 6, "SI0002") == 0) {
      EXPECT_EQ(r[inv::kPostingInd], 'N');
    }
  }
  // A later run posts both.
  Post();
  Post("SI0002");
  EXPECT_EQ(Items().size(), 3u);
  EXPECT_NEAR(NlSum(), 0, 0.005);
}

TEST_P(SlipstTest, TheOpenItemCarriesTheDocumentsExtensionColumns) {
  tptest::Features("DA0659");
  // The extension layouts of a process follow the switches of its first
  // run: a program run ends them, so that the engine's run starts afresh.
  Run({"sl:slinvif", "NONE.TXT"});
  {
    std::filesystem::path file = Dir() / "ce_currency_usd.csv";
    cbtest::WriteFile(file,
                      "cur_key,description,operator,type_description,decimals\n"
                      "\"     USD  \",US dollar,/,,2\n");
    std::string error;
    ASSERT_TRUE(fw::load_csv("ce_currency", file.string(), nullptr, &error)) << error;
  }
  SlDoc d{"CUST03", "X1", {{"4000", 200, 'G', 100}}};
  d.currency = "USD";
  d.rate = 2;
  Batch("SI0001", {d});
  // The document's conversion: 2 US dollars to the pound.
  int h = AOpen("slfiles/slinve.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  std::string ext(50, '\0');
  PutText(&ext, 0, 30, "SI0001CUST03  X1        /001");
  PutNum(&ext, 30, 2);
  PutText(&ext, 46, 2, "/");
  ASSERT_GE(AWrite(h, ext.data(), 50, 0), 0);
  fw::dbi_close(h);
  Post();
  ASSERT_EQ(slipst_last_totals().posted, 1);
  auto rows = cbtest::TableRows("slfiles/sliteme.m", 40);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 18), "CUST03  X1        ");
  EXPECT_DOUBLE_EQ(Value(rows[0], 20), 2);
  EXPECT_EQ(rows[0][36], '/');
}

TEST_P(SlipstTest, SettingsThatForbidPostingEndTheImportWithAnError) {
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"SLIFAUDIT", "slinvif.log"}, {"SLIASCDONE", "import/slinv/done/"},
           {"SLIASCSUFF", "_dmy"},       {"SLIDEFAULT", "4000"},
           {"SLLASTINV", "0000"},        {"JC_INSTAL", "YES"},
           {"SLJCPOST", "YES"},          {"JCR", "ABCDEFX"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  std::filesystem::create_directories(Dir() / "import/slinv/done");
  cbtest::WriteFile(Dir() / "import/slinv/S1.TXT",
                    "H,0042,CUST01,S1,,05/01/26,,10.00,,,05/01/26,,,,,\n"
                    "D,4000,Goods,S,G,,,10.00,\n");
  // The job-costing reference key lacks its "R" or "E": the documents are
  // imported, not posted, and the run says so.
  EXPECT_EQ(Run({"sl:slinvif", "S1.TXT", "", "y", "c"}), 1) << stderr_;
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][inv::kPostingInd], 'N');
  EXPECT_TRUE(Items().empty());
  EXPECT_NE(RunLog().find("Batch SI0042 not posted: the posting settings are not valid"),
            std::string::npos)
      << RunLog();
}

// A batch holding two unposted documents, one of a customer without a row,
// to which a run with post adds a third: the posting refuses that one
// document, and the run names it, and only it, as left unposted (from the
// batch table's keys where the table can be listed by SQL) and ends with
// exit status 1.
TEST_P(SlipstTest, ADocumentThePostingRefusesIsNamedAsLeftUnposted) {
  for (auto [k, v] :
       std::vector<std::pair<const char*, const char*>>{{"SLIFAUDIT", "slinvif.log"},
                                                        {"SLIASCDONE", "import/slinv/done/"},
                                                        {"SLIASCSUFF", "_dmy"},
                                                        {"SLIDEFAULT", "4000"},
                                                        {"SLLASTINV", "0000"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  Batch("SI0042", {Invoice("CUST01", "W1", 10), Invoice("NOBODY", "W2", 20)});
  std::filesystem::create_directories(Dir() / "import/slinv/done");
  cbtest::WriteFile(Dir() / "import/slinv/W3.TXT",
                    "H,0042,CUST02,W3,,05/01/26,,10.00,,,05/01/26,,,,,\n"
                    "D,4000,Goods,S,G,,,10.00,\n");
  EXPECT_EQ(Run({"sl:slinvif", "W3.TXT", "", "y", "c"}), 1) << stderr_ << RunLog();
  std::map<std::string, char> posted;
  for (auto& r : Rows()) posted[Text(r, inv::kItem, 10)] = r[inv::kPostingInd];
  EXPECT_EQ(posted, (std::map<std::string, char>{{"W1", 'Y'}, {"W2", 'N'}, {"W3", 'Y'}}));
  const std::string log = RunLog();
  EXPECT_NE(log.find("Not posted: invoice W2 (NOBODY) of SI0042"), std::string::npos) << log;
  EXPECT_EQ(log.find("Not posted:"), log.rfind("Not posted:")) << log;
  EXPECT_EQ(Items().size(), 2u);
}

TEST_P(SlipstTest, SingleInvoiceModePostsOnlyTheNamedInvoice) {
  Batch("SI0001", {Invoice("CUST01", "G1", 10), Invoice("CUST01", "G2", 20),
                   Invoice("CUST02", "G3", 30)});
  slipst("SI0001", "G2", -1, "op", 0);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Text(items[0], slitemrow::kItem, 10), "G2");
  for (auto& r : Rows()) {
    EXPECT_EQ(r[inv::kPostingInd], Text(r, inv::kItem, 10) == "G2" ? 'Y' : 'N');
  }
}

TEST_P(SlipstTest, JobCostingLinesAndTheHeaderCopy) {
  ASSERT_EQ(fw::syskey_write("JC_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("SLJCPOST", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("JCR", "ABCDEFR"), 0);
  ASSERT_EQ(fw::syskey_write("JCPERIOD", "01"), 0);
  SlDoc d{"CUST01", "J1", {{"4000", 60, 'G', 0, "JOB1"}, {"4001", 40}}};
  Batch("SI0001", {d});
  Post();
  ASSERT_FALSE(slipst_last_totals().nl_failed) << RunLog();
  const std::string jc = slipst_last_totals().jc_text;
  ASSERT_EQ(std::count(jc.begin(), jc.end(), '\n'), 1) << jc;
  EXPECT_EQ(jc.substr(0, 10), "JOB1      ");
  EXPECT_EQ(jc.substr(48, 1), "R");
  EXPECT_NEAR(std::atof(jc.substr(69, 20).c_str()), 60, 1e-9);
  EXPECT_EQ(jc.substr(89, 20), "CUST01    J1        ");
  // Under DA0848 (here without nominal posting) the header copy is
  // written, and posting it again rewrites it.
  tptest::Features("DA0848");
  ASSERT_EQ(fw::syskey_write("SLNLPOST", "NO"), 0);
  Batch("SI0002", {Invoice("CUST01", "J2", 10)});
  Post("SI0002");
  ASSERT_EQ(slipst_last_totals().posted, 1);
  auto copies = cbtest::TableRows("slfiles/slinvh.m", slinvhrow::kRowLength);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].substr(0, 24), "SI0002CUST01  J2        ");
  EXPECT_EQ(copies[0][slinvhrow::kPostingInd], 'Y');
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_GE(slinvh_update(rows[1].data(), 0), 0);
  EXPECT_EQ(cbtest::TableRows("slfiles/slinvh.m", slinvhrow::kRowLength).size(), 1u);
  EXPECT_GE(slinvh_update(rows[1].data(), 1), 0);
  EXPECT_TRUE(cbtest::TableRows("slfiles/slinvh.m", slinvhrow::kRowLength).empty());
}

// Writes an open item of `customer` dated `due` with balance `open`.
void PutItem(const std::string& customer, const std::string& item, const std::string& due,
             double open, const char* type = "INV") {
  slitem_handle(1, fw::kOpenUpdate);
  std::string row(slitemrow::kRowLength, '\0');
  std::snprintf(row.data(), 19, "%-8.8s%-10.10s", customer.c_str(), item.c_str());
  PutText(&row, slitemrow::kInvoiceDate, 9, due);
  PutText(&row, slitemrow::kDueDate, 9, due);
  PutText(&row, slitemrow::kType, 4, type);
  for (int at : {slitemrow::kBase, slitemrow::kAmount, slitemrow::kBaseOpen, slitemrow::kOpen}) {
    PutNum(&row, at, open);
  }
  row[slitemrow::kOpenInd] = 'O';
  ASSERT_GE(AWrite(slitem_handle(3, 0), row.data(), slitemrow::kRowLength, 0), 0);
  slitem_handle(2, 0);
}

TEST_P(SlipstTest, CreditWarningsFollowTheLimit) {
  struct Case {
    const char* name;
    double limit;
    double invoice;
    const char* general;  // SLCREDGEN
    const char* expect;   // "", "Credit limit exceeded", "Overdue items"
  };
  const std::vector<Case> cases = {
      {"never checked", -2, 5000, "NO", ""},
      {"always reported", -1, 1, "NO", "Credit limit exceeded"},
      {"within the limit", 1000, 100, "NO", ""},
      {"over the limit", 1000, 2000, "NO", "Credit limit exceeded"},
      {"general check over the limit", 1000, 2000, "YES", "Credit limit exceeded"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fw::syskey_write("SLCREDGEN", c.general), 0);
    const std::string customer = "CR" + std::to_string(++n);
    Customers({{customer, c.limit}});
    const std::string batch = "SI01" + std::to_string(10 + n);
    Batch(batch, {Invoice(customer, "K1", c.invoice)});
    Post(batch.c_str());
    ASSERT_EQ(slipst_last_totals().posted, 1);
    const std::string log = RunLog();
    const std::string line_limit = "Credit limit exceeded: customer " + customer + " ";
    const std::string line_overdue = "Overdue items: customer " + customer + " ";
    EXPECT_EQ(log.find(line_limit) != std::string::npos,
              std::string(c.expect) == "Credit limit exceeded") << log;
    EXPECT_EQ(log.find(line_overdue) != std::string::npos,
              std::string(c.expect) == "Overdue items") << log;
  }
  // A credit note is never checked.
  Customers({{"CRN1", -1}});
  Batch("SI0199", {Invoice("CRN1", "K2", -10)});
  Post("SI0199");
  EXPECT_EQ(RunLog().find("customer CRN1 "), std::string::npos);
}

TEST_P(SlipstTest, OverdueBalancesInTheTwoChecks) {
  Customers({{"OD01", 0}});
  // 60 days overdue with a balance of 0.50: a bad debtor for the general
  // check, not for the engine's own (amounts below 1 are not tested).
  PutItem("OD01", "OLD1", "01/11/25", 0.5);
  std::string row = CustomerRow("OD01");
  slitem_handle(1, fw::kOpenRead);
  double outstanding = 0;
  EXPECT_EQ(sl_credit_check_own(row.data(), 1, nullptr, &outstanding), kCreditWithin);
  EXPECT_DOUBLE_EQ(outstanding, 0.5);
  slitem_handle(2, 0);
  EXPECT_EQ(sl_credit_check("OD01", "", 0, &outstanding, 0), kCreditBadDebtor);
  // A balance of 5 is overdue for both.
  PutItem("OD01", "OLD2", "01/11/25", 5);
  slitem_handle(1, fw::kOpenRead);
  EXPECT_EQ(sl_credit_check_own(row.data(), 1, nullptr, &outstanding), kCreditBadDebtor);
  slitem_handle(2, 0);
  // Open credit notes that outweigh the overdue items clear it under
  // SLCREDCRN "YES".
  PutItem("OD01", "CN1", "05/01/26", -10, "CRN");
  ASSERT_EQ(fw::syskey_write("SLCREDCRN", "YES"), 0);
  EXPECT_EQ(sl_credit_check("OD01", "", 0, &outstanding, 0), kCreditWithin);
  EXPECT_EQ(sl_credit_check("NOBODY", "", 0, &outstanding, 0), kCreditNoCustomer);
}

// An open-item row of the credit-check tests.
std::string ItemRow(const std::string& customer, const std::string& item, const char* type,
                    char open_ind, double base, double amount, double base_open, double open,
                    const std::string& date) {
  std::string row(slitemrow::kRowLength, '\0');
  std::snprintf(row.data(), 19, "%-8.8s%-10.10s", customer.c_str(), item.c_str());
  PutText(&row, slitemrow::kInvoiceDate, 9, date);
  PutText(&row, slitemrow::kDueDate, 9, date);
  PutText(&row, slitemrow::kType, 4, type);
  PutNum(&row, slitemrow::kBase, base);
  PutNum(&row, slitemrow::kAmount, amount);
  PutNum(&row, slitemrow::kBaseOpen, base_open);
  PutNum(&row, slitemrow::kOpen, open);
  row[slitemrow::kOpenInd] = open_ind;
  return row;
}

// Item `n` of a varied ledger: invoices, credit notes and "COP" items, in
// base currency and in another one, open, part-paid and closed, overdue
// and not, with amounts whose sum depends on the order they are added in.
std::string VariedItem(const std::string& customer, const std::string& item, int n) {
  const char* type = n % 7 == 0 ? "CRN" : n % 11 == 0 ? "COP" : "INV";
  const double sign = n % 7 == 0 || n % 17 == 0 ? -1 : 1;
  const double base = sign * ((n % 13) * 10.07 + 0.01 * n + 0.1);
  const double amount = n % 3 == 0 ? base * 1.37 : base;  // another currency
  double base_open = base, open = amount;
  if (n % 4 == 1) {  // part-paid
    base_open = base * 0.3;
    open = amount * 0.3;
  }
  const char open_ind = n % 9 == 0 ? 'C' : 'O';
  if (open_ind == 'C') base_open = open = 0;
  const std::string date = n % 5 == 0 ? "01/10/25" : n % 5 == 1 ? "05/12/25" : "07/01/26";
  return ItemRow(customer, item, type, open_ind, base, amount, base_open, open, date);
}

// The kept open items give the credit checks exactly what reading the
// ledger gives, bit for bit, under every setting that changes how the items
// add up, while the run writes more items; an item that does not sort last
// makes the customer's items be read again.
TEST_P(SlipstTest, KeptOpenItemsGiveTheCreditCheckOfTheLedger) {
  Customers({{"MANY", 0}, {"MAN", 0}, {"MANYB", 0}});
  slitem_handle(1, fw::kOpenUpdate);
  const int h = slitem_handle(3, 0);
  ASSERT_GE(h, 0);
  auto write = [&](const std::string& row) {
    ASSERT_GE(AWrite(h, row.data(), slitemrow::kRowLength, 0), 0);
  };
  for (int n = 1; n <= 400; ++n) {
    char item[16];
    std::snprintf(item, sizeof item, "I%06d", n);
    write(VariedItem("MANY", item, n));
    // Neighbours in the key order that are not the customer's.
    if (n % 50 == 0) {
      write(VariedItem("MAN", item, n));
      write(VariedItem("MANYB", item, n));
    }
  }
  auto set_customer = [&](double limit, const char* pay_type, double orders) {
    int c = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(c, 0);
    char key[kMaxKeyLength + 1] = "MANY";
    std::string row(slcustpost::kRowLength, '\0');
    ASSERT_GE(ARead(c, fw::kReadDirect, key, 1, 1, row.data(), slcustpost::kRowLength), 0);
    PutNum(&row, slcustpost::kCreditLimit, limit);
    PutNum(&row, slcustpost::kOutstandingOrders, orders);
    PutText(&row, slcustpost::kPayType, 2, pay_type);
    ASSERT_GE(ARewrite(c, row.data(), slcustpost::kRowLength, 0), 0);
    fw::dbi_close(c);
  };
  struct Setting {
    const char* features;
    const char* pay_type;
    const char* age_from;  // SLCRCHECK
    const char* credits;   // SLCREDCRN
    const char* orders;    // OPOUTORD
  };
  const std::vector<Setting> settings = {
      {"", "", "D", "NO", "NO"},          {"", "", "I", "YES", "YES"},
      {"DA0417", "n", "D", "NO", "NO"},   {"DA0417", "c", "I", "NO", "YES"},
      {"DA0417", "d", "D", "YES", "NO"},  {"DA0417,DA1046", "y", "D", "NO", "NO"},
      {"DA1046", "", "I", "NO", "NO"},
  };
  SlCreditItems kept;
  int reads = 1;
  bool forgotten = false;
  for (int step = 0; step < 12; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (forgotten) ++reads;
    forgotten = false;
    for (const Setting& st : settings) {
      SCOPED_TRACE(std::string(st.features) + " pay type '" + st.pay_type + "' " + st.age_from);
      tptest::Features(st.features);
      ASSERT_EQ(fw::syskey_write("SLCRCHECK", st.age_from), 0);
      ASSERT_EQ(fw::syskey_write("SLCREDCRN", st.credits), 0);
      ASSERT_EQ(fw::syskey_write("OPOUTORD", st.orders), 0);
      // A run reads the check's settings once; here they change between
      // checks of the same kept items.
      kept.ForgetSettings();
      // The limit the ledger's own total: one bit of difference in the
      // kept total would change the answer.
      set_customer(1, st.pay_type, 12.5);
      double read_total = 0, kept_total = -1;
      std::string row = CustomerRow("MANY");
      sl_credit_check_own(row.data(), 1, nullptr, &read_total);
      PutNum(&row, slcustpost::kCreditLimit, read_total);
      const int own_read = sl_credit_check_own(row.data(), 1, nullptr, &read_total);
      const int own_kept = sl_credit_check_own(row.data(), 1, nullptr, &kept_total, &kept);
      EXPECT_EQ(own_kept, own_read);
      EXPECT_EQ(std::memcmp(&kept_total, &read_total, sizeof read_total), 0)
          << kept_total << " " << read_total;

      sl_credit_check("MANY", "", 0, &read_total, 0);
      set_customer(read_total + 12.5, st.pay_type, 12.5);
      int read_day = 0, kept_day = 0;
      std::string read_item, kept_item;
      const int general_read = sl_credit_check("MANY", "", 0, &read_total, 0);
      sl_oldest_overdue(1, &read_day, &read_item);
      const int general_kept = sl_credit_check("MANY", "", 0, &kept_total, 0, &kept);
      sl_oldest_overdue(1, &kept_day, &kept_item);
      EXPECT_EQ(general_kept, general_read);
      EXPECT_EQ(std::memcmp(&kept_total, &read_total, sizeof read_total), 0)
          << kept_total << " " << read_total;
      EXPECT_EQ(kept_day, read_day);
      EXPECT_EQ(kept_item, read_item);
    }
    // The run writes the next documents' items, sorting last; every third
    // step one that sorts among the others and one before them all. From
    // step 7 on the customer has an item whose key the ledger may order
    // otherwise than its bytes: each write makes its items be read again.
    char item[16];
    std::snprintf(item, sizeof item, "J%06d", step);
    std::string row = VariedItem("MANY", item, 1000 + step);
    write(row);
    kept.Written(row.data());
    if (step % 3 == 2) {
      std::snprintf(item, sizeof item, "I%06dA", 10 * step);
      row = VariedItem("MANY", item, 2000 + step);
      write(row);
      kept.Written(row.data());
      std::snprintf(item, sizeof item, "0%06d", step);
      row = VariedItem("MANY", item, 2500 + step);
      write(row);
      kept.Written(row.data());
    }
    if (step == 7) {
      std::snprintf(item, sizeof item, "I%06d\x7f", 5);
      row = VariedItem("MANY", item, 2900);
      write(row);
      kept.Written(row.data());
    }
    if (step >= 7) forgotten = true;
    // Items of a customer not checked yet are not kept.
    row = VariedItem("MANYB", item, 3000 + step);
    write(row);
    kept.Written(row.data());
  }
  EXPECT_EQ(kept.reads(), reads);
  slitem_handle(2, 0);
}

// A customer whose ledger holds many open items (part-paid, closed, in
// another currency): the run reads them once and the warnings start at the
// document that takes the outstanding over the limit, for both checks.
TEST_P(SlipstTest, CreditChecksOfALongLedgerFollowTheRunsOwnItems) {
  struct Case {
    const char* general;  // SLCREDGEN
    double ledger;        // what the ledger's items add up to for the check
  };
  // Own check: base balances; general: balances in the document's currency.
  const std::vector<Case> cases = {{"NO", 200 * 10.25 + 100 * 5.5 + 50 * 8},
                                   {"YES", 200 * 10.25 + 100 * 5.5 + 50 * 13}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general);
    ASSERT_EQ(fw::syskey_write("SLCREDGEN", c.general), 0);
    const std::string customer = "LONG" + std::to_string(++n);
    // Over the limit from the sixth invoice of 10 on.
    Customers({{customer, c.ledger + 55}});
    slitem_handle(1, fw::kOpenUpdate);
    const int h = slitem_handle(3, 0);
    for (int i = 0; i < 400; ++i) {
      char item[16];
      std::snprintf(item, sizeof item, "A%05d", i);
      std::string row;
      if (i < 200) {
        row = ItemRow(customer, item, "INV", 'O', 10.25, 10.25, 10.25, 10.25, "05/01/26");
      } else if (i < 300) {  // part-paid
        row = ItemRow(customer, item, "INV", 'O', 20, 20, 5.5, 5.5, "05/01/26");
      } else if (i < 350) {  // closed
        row = ItemRow(customer, item, "INV", 'C', 30, 30, 0, 0, "05/01/26");
      } else {  // another currency
        row = ItemRow(customer, item, "INV", 'O', 8, 13, 8, 13, "05/01/26");
      }
      ASSERT_GE(AWrite(h, row.data(), slitemrow::kRowLength, 0), 0);
    }
    slitem_handle(2, 0);
    std::vector<SlDoc> docs;
    for (int k = 1; k <= 10; ++k) docs.push_back(Invoice(customer, "K" + std::to_string(100 + k), 10));
    const std::string batch = "SI02" + std::to_string(10 + n);
    Batch(batch, docs);
    Post(batch.c_str());
    ASSERT_EQ(slipst_last_totals().posted, 10);
    EXPECT_EQ(slipst_last_totals().credit_warnings, 5);
    EXPECT_EQ(slipst_last_totals().credit_reads, 1);
    const std::string log = RunLog();
    for (int k = 1; k <= 10; ++k) {
      const std::string line = "Credit limit exceeded: customer " + customer + " batch " +
                               batch + " invoice K" + std::to_string(100 + k);
      EXPECT_EQ(log.find(line) != std::string::npos, k >= 6) << line << "\n" << log;
    }
  }
}

// The posting takes a document's VAT-register entries from the rows it has
// locked and rewritten: they equal the entries read from the batch, over a
// document of two pages between two others; a held row of another document
// ends the document.
TEST_P(SlipstTest, RegisterEntriesFromTheHeldRowsEqualThoseReadFromTheBatch) {
  SlDoc two{"CUST02", "TWO", {}};
  for (int n = 0; n < 11; ++n) two.lines.push_back({n % 2 ? "4000" : "4001", 10.0 + n});
  two.lines.push_back({"2200", 25.0, 'V'});
  SlDoc credit = Invoice("CUST03", "CN3", -40, -8);
  credit.reference = "CN3";
  Batch("SI0001", {Invoice("CUST01", "ONE", 100, 20), two, credit});
  Post();
  ASSERT_EQ(slipst_last_totals().posted, 3) << RunLog();
  const std::string table = "cefiles/cevatreg.m";
  auto sorted = [&] {
    std::vector<std::string> rows = cbtest::TableRows(table.c_str(), kCevatregRowLength);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const std::vector<std::string> posted = sorted();
  constexpr int kNetTran = 101, kVatTran = 109;
  double net = 0, vat = 0;
  for (const std::string& row : posted) {
    net += Value(row, kNetTran);
    vat += Value(row, kVatTran);
  }
  EXPECT_DOUBLE_EQ(net, 100 + 165 + 40) << "a credit note's entries are filed positive";
  EXPECT_DOUBLE_EQ(vat, 20 + 25 + 8);

  std::vector<std::vector<char>> rows;
  for (const std::string& row : Rows()) rows.emplace_back(row.begin(), row.end());
  ASSERT_EQ(rows.size(), 4u);
  auto entries = [&](bool held) {
    tptest::Sql("DELETE FROM \"" + fw::db_table_name(table.c_str()) + "\"");
    const int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    EXPECT_GE(h, 0);
    for (size_t first = 0; first < rows.size();) {
      const std::string doc(rows[first].data(), inv::kDocKey);
      size_t end = first;
      while (end < rows.size() && std::string(rows[end].data(), inv::kDocKey) == doc) ++end;
      // The document's rows and the first row of the next document.
      std::vector<std::vector<char>> mine(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                          rows.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(end + 1, rows.size())));
      EXPECT_EQ(sl_vatreg_from_invoice(doc.c_str(), "26", "01", 0, h, 0, "", "",
                                       held ? &mine : nullptr),
                -1)
          << doc;
      first = end;
    }
    fw::dbi_close(h);
    return sorted();
  };
  // The register numbers are not compared: the entries written here take
  // the next numbers of the counters.
  constexpr size_t kNumberAt = 60, kNumberWidth = 6;
  auto unnumbered = [&](std::vector<std::string> rows) {
    for (std::string& row : rows) row.replace(kNumberAt, kNumberWidth, kNumberWidth, ' ');
    return rows;
  };
  const std::vector<std::string> read = unnumbered(entries(false));
  EXPECT_EQ(read, unnumbered(posted));
  EXPECT_EQ(unnumbered(entries(true)), read);
}

// A line's analysis codes come from its own analysis row, over both pages
// of a document; the rows of another document of the same customer, and of
// the same invoice number of another customer, are never taken.
TEST_P(SlipstTest, LineAnalysisCodesComeFromTheLinesOwnRows) {
  SlDoc two{"CUST02", "TWO", {}};
  for (int n = 0; n < 12; ++n) two.lines.push_back({"4000", 10.0 + n});
  Batch("SI0001", {Invoice("CUST01", "TWO", 50), two, Invoice("CUST02", "TWOX", 60)});
  int h = AOpen("slfiles/slanal.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  for (auto [customer, item, line, code] :
       std::vector<std::tuple<const char*, const char*, int, const char*>>{
           {"CUST02", "TWO", 3, "LINE3"},   {"CUST02", "TWO", 11, "LINE11"},
           {"CUST02", "TWOX", 0, "OTHERDOC"}, {"CUST01", "TWO", 0, "OTHERCUST"}}) {
    std::string row(kAnalRowLength, '\0');
    std::snprintf(row.data(), kAnalKeyLength + 1, "%-10.10s%-10.10s%4d", customer, item, line);
    std::snprintf(row.data() + kAnalCode1Offset, kAnalCodeSize, "%s", code);
    std::snprintf(row.data() + kAnalCode2Offset, kAnalCodeSize, "B%s", code);
    ASSERT_GE(AWrite(h, row.data(), kAnalRowLength, 0), 0);
  }
  fw::dbi_close(h);
  Post();
  ASSERT_EQ(slipst_last_totals().posted, 3) << RunLog();
  std::map<std::string, std::vector<std::string>> coded;
  for (const std::string& line : NlLines()) {
    for (const char* code : {"LINE3", "LINE11", "OTHERDOC", "OTHERCUST"}) {
      if (line.find(std::string(code) + " ") != std::string::npos) coded[code].push_back(line);
    }
  }
  ASSERT_EQ(coded["LINE3"].size(), 1u);
  EXPECT_NE(coded["LINE3"][0].find("13.00"), std::string::npos) << coded["LINE3"][0];
  EXPECT_NE(coded["LINE3"][0].find("BLINE3"), std::string::npos) << coded["LINE3"][0];
  ASSERT_EQ(coded["LINE11"].size(), 1u);
  EXPECT_NE(coded["LINE11"][0].find("21.00"), std::string::npos) << coded["LINE11"][0];
  // The other documents' first lines carry their own rows' codes.
  ASSERT_EQ(coded["OTHERDOC"].size(), 1u);
  EXPECT_NE(coded["OTHERDOC"][0].find("60.00"), std::string::npos) << coded["OTHERDOC"][0];
  ASSERT_EQ(coded["OTHERCUST"].size(), 1u);
  EXPECT_NE(coded["OTHERCUST"][0].find("50.00"), std::string::npos) << coded["OTHERCUST"][0];
}

TEST(SlitemAccess, ReadingPastTheLastItemStartsAgain) {
  // Without a company the handle stays closed and nothing is read.
  slitem_handle(4, -1);
  char row[slitemrow::kRowLength] = {};
  EXPECT_FALSE(slitem_next(0, row));
  int day = 0;
  std::string item;
  sl_oldest_overdue(0, nullptr, nullptr);
  day = 20;
  item = "B";
  sl_oldest_overdue(2, &day, &item);
  day = 30;
  item = "C";
  sl_oldest_overdue(2, &day, &item);
  day = 10;
  item = "A";
  sl_oldest_overdue(2, &day, &item);
  int kept = 0;
  std::string kept_item;
  sl_oldest_overdue(1, &kept, &kept_item);
  EXPECT_EQ(kept, 10);
  EXPECT_EQ(kept_item, "A");
}

TEST_P(SlipstTest, NextOpenItemWrapsToTheStart) {
  PutItem("CUST01", "W1", "01/01/26", 1);
  PutItem("CUST02", "W2", "01/01/26", 2);
  slitem_handle(1, fw::kOpenRead);
  char row[slitemrow::kRowLength + 1] = {};
  EXPECT_TRUE(slitem_position("CUST02  W2"));
  EXPECT_FALSE(slitem_position("CUST09  W9"));
  slitem_position("");
  std::vector<std::string> seen;
  while (slitem_next(0, row)) seen.push_back(Text(std::string(row, 18), 8, 10));
  EXPECT_EQ(seen, (std::vector<std::string>{"W1", "W2"}));
  // The next read starts from the first item again.
  ASSERT_TRUE(slitem_next(0, row));
  EXPECT_EQ(Text(std::string(row, 18), 8, 10), "W1");
  slitem_clear(row);
  EXPECT_EQ(row[slitemrow::kKeyLength], ' ');
  EXPECT_EQ(row[slitemrow::kRowLength - 1], ' ');
  EXPECT_EQ(std::string(row, 8), "CUST01  ");
  slitem_handle(2, 0);
}

// A receipt of the sales cash batch with allocations in the given slots.
std::string CashRow(const std::string& key, const std::vector<std::pair<int, double>>& slots) {
  std::string row(slcashrow::kRowLength, '\0');
  std::memcpy(row.data(), key.data(), key.size());
  PutText(&row, slcashrow::kDate, 10, "05/01/26");
  PutText(&row, slcashrow::kText, 12, "Receipt");
  PutNum(&row, slcashrow::kRate, 0);
  for (auto [slot, amount] : slots) {
    PutText(&row, slcashrow::kAllocRef + 12 * slot, 12, "INV" + std::to_string(slot));
    PutNum(&row, slcashrow::kAllocAmount + 8 * slot, amount);
  }
  return row;
}

TEST_P(SlipstTest, CrossReferencesOfAReceipt) {
  struct Case {
    const char* name;
    const char* features;
    const char* table;
    int row_length;
  };
  for (const Case& c : {Case{"plain", "", "slfiles/slxref.m", kSlxrefRowLength},
                        Case{"numbered", "DA0167", "slfiles/slxrefr.m", kSlxrefrRowLength}}) {
    SCOPED_TRACE(c.name);
    tptest::Features(c.features);
    int cash = AOpen("slfiles/slcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(cash, 0);
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("slfiles/slcash.m") + "\"");
    const std::string key = "SC0001CUST01  RCPT1     /001";
    std::string row = CashRow(key, {{1, 10}, {3, 30}});
    ASSERT_GE(AWrite(cash, row.data(), slcashrow::kRowLength, 0), 0);
    int before = 0;
    if (std::string(c.features) == "DA0167") {
      // Numbering goes on after the document's last number.
      std::string src(kSlxrefRowLength, '\0');
      std::snprintf(src.data(), 19, "%-8.8s%-10.10s", "CUST01", "RCPT1");
      char numbered[kSlxrefrRowLength];
      slxrefr_key(src.data(), numbered, 4);
      int out = AOpen(c.table, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
      ASSERT_GE(AWrite(out, numbered, kSlxrefrRowLength, 0), 0);
      fw::dbi_close(out);
      before = 1;
    }
    EXPECT_EQ(sl_xref_update(cash, key.c_str(), -1), 2);
    fw::dbi_close(cash);
    auto rows = cbtest::TableRows(c.table, c.row_length);
    ASSERT_EQ(rows.size(), static_cast<size_t>(before + 2));
    if (before == 1) {
      EXPECT_EQ(rows[1].substr(0, 23), "CUST01  RCPT1     00005");
      EXPECT_EQ(rows[2].substr(0, 23), "CUST01  RCPT1     00006");
    } else {
      EXPECT_EQ(Text(rows[0], 20, 12) + Text(rows[1], 20, 12), "INV1INV3");
      EXPECT_DOUBLE_EQ(Value(rows[1], 42), 30);
      EXPECT_EQ(Text(rows[0], 66, 4), "");  // rate 0: no currency
    }
  }
}

// Order ORD9 of CUST01 with an advance of 50, paid by two receipts: RCPT1
// (30, in the cash batch with its open item) and RCPT2 (20, not found).
void OrderAdvanceSetup() {
  tptest::Features("DA0688");
  auto put = [](const char* path, const std::string& row) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0) << path;
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << path;
    fw::dbi_close(h);
  };
  std::string order(opheadrow::kRowLength, '\0');
  PutText(&order, opheadrow::kOrder, 11, "ORD9");
  PutText(&order, opheadrow::kCustomer, 10, "CUST01");
  put("opfiles/ophead.m", order);
  std::string adv(20, '\0');
  PutText(&adv, 0, 12, "ORD9");
  PutNum(&adv, 12, 50);
  put("opfiles/ophadv.m", adv);
  // Two advance rows: one paid by a receipt that exists, one whose receipt
  // cannot be found.
  for (auto [receipt, amount] : std::vector<std::pair<const char*, double>>{{"RCPT1", 30},
                                                                           {"RCPT2", 20}}) {
    std::string row(opadvdrow::kRowLength, '\0');
    std::snprintf(row.data(), 29, "%-8.8s%-10.10s%-10.10s", "CUST01", "ORD9", receipt);
    PutNum(&row, opadvdrow::kAmount, amount);
    put("opfiles/opadvd.m", row);
  }
  put("slfiles/slcash.m", CashRow("SC0001CUST01  RCPT1     /001", {}));
  PutItem("CUST01", "RCPT1", "05/01/26", -30, "REC");
}

TEST_P(SlipstTest, OrderAdvancesAreTakenOffTheInvoice) {
  OrderAdvanceSetup();
  SlDoc d = Invoice("CUST01", "H1", 100);
  d.reference = "ORD9";
  Batch("SI0001", {d});
  Post();
  EXPECT_EQ(slipst_last_totals().posted, 1);
  EXPECT_EQ(slipst_last_totals().errors, 1);  // the receipt not found
  std::map<std::string, std::string> items;
  for (auto& i : Items()) items[Text(i, slitemrow::kItem, 10)] = i;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_DOUBLE_EQ(Value(items["H1"], slitemrow::kOpen), 50);
  EXPECT_DOUBLE_EQ(Value(items["H1"], slitemrow::kAmount), 100);
  EXPECT_DOUBLE_EQ(Value(items["RCPT1"], slitemrow::kOpen), 0);
  // The receipt carries the invoice in its first slot, with its
  // cross-reference; the advance row of the missing receipt stays.
  auto cash = cbtest::TableRows("slfiles/slcash.m", slcashrow::kRowLength);
  ASSERT_EQ(cash.size(), 1u);
  EXPECT_EQ(Text(cash[0], slcashrow::kAllocRef + 12, 12), "H1");
  EXPECT_DOUBLE_EQ(Value(cash[0], slcashrow::kAllocAmount + 8), 30);
  auto xrefs = cbtest::TableRows("slfiles/slxref.m", kSlxrefRowLength);
  ASSERT_EQ(xrefs.size(), 1u);
  EXPECT_EQ(Text(xrefs[0], 20, 12), "H1");
  auto rows = cbtest::TableRows("opfiles/opadvd.m", opadvdrow::kRowLength);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0], opadvdrow::kReceipt, 10), "RCPT2");
  EXPECT_NE(RunLog().find("Receipt RCPT2 of the order advance not found"), std::string::npos);
  // The nominal ledger has the whole invoice on the control account.
  EXPECT_NEAR(NlBalance("1100"), 100, 0.005);
}

// An advance whose receipt's open item or advance row the database will
// not rewrite or erase would leave half an allocation: the run is rolled
// back, the invoice stays unposted and the advance rows stay for a later
// run.
TEST_P(SlipstTest, AnAdvanceThatCannotBeTakenOffFailsTheRun) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  OrderAdvanceSetup();
  SlDoc d = Invoice("CUST01", "H1", 100);
  d.reference = "ORD9";
  Batch("SI0001", {d});
  for (auto [table, event] : std::vector<std::pair<const char*, const char*>>{
           {"slfiles/slitem.m", "UPDATE"}, {"opfiles/opadvd.m", "DELETE"}}) {
    SCOPED_TRACE(table);
    std::filesystem::remove(Dir() / "log/run.log");
    tptest::RefuseWrites(postgres, table, event);
    EXPECT_EQ(slipst("SI0001", "y", 0, "sl", -1), -1) << RunLog();
    tptest::DropRefusal(postgres, table);
    EXPECT_EQ(slipst_last_totals().failed_step, PostStep::kNominal) << RunLog();
    for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'N');
    std::map<std::string, std::string> items;
    for (auto& i : Items()) items[Text(i, slitemrow::kItem, 10)] = i;
    EXPECT_EQ(items.count("H1"), 0u);
    EXPECT_DOUBLE_EQ(Value(items["RCPT1"], slitemrow::kOpen), -30);
    EXPECT_EQ(cbtest::TableRows("opfiles/opadvd.m", opadvdrow::kRowLength).size(), 2u);
    auto cash = cbtest::TableRows("slfiles/slcash.m", slcashrow::kRowLength);
    ASSERT_EQ(cash.size(), 1u);
    EXPECT_EQ(Text(cash[0], slcashrow::kAllocRef + 12, 12), "");
  }
}

// Asset templates on sales lines (DA0476): a disposal is applied while the
// invoice posts; an unapproved template refuses the whole batch.
// The order programs' payment fields of ORD9 (tests).
int Ord9PayFields(const char* order, OrderPayHeader* out) {
  if (std::string(order) != "ORD9") return 0;
  std::snprintf(out->method, sizeof out->method, "BL");
  std::snprintf(out->pay_class, sizeof out->pay_class, "GOLD");
  std::snprintf(out->sales_type, sizeof out->sales_type, "02");
  return 1;
}

// The settlement's sources of a document's payment details with the bills
// installed (CM_INSTAL): the sales order the reference names (without the
// bills module its payment method, class and sales type, from the order
// programs' fields), the customer's defaults for a credit note without an
// order, and under the bills module the service charge the document was
// raised for (its first charge line's category, class and sales type; with
// the customer's instalment flag "Y" an instalment schedule, the reference
// becoming the item number), and likewise the contract charge. The open item
// carries what was taken.
TEST_P(SlipstTest, PaymentDetailsFromOrdersChargesAndCustomerDefaults) {
  auto put = [](const char* path, const std::string& row) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0) << path;
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << path;
    fw::dbi_close(h);
  };
  ASSERT_EQ(fw::syskey_write("CM_INSTAL", "YES"), 0);
  // Customers: CUST01 with instalments ("Y"), CUST02 with default payment
  // method "CH" and sales type "03".
  for (auto [code, flag] : std::vector<std::pair<const char*, char>>{{"CUST01", 'Y'},
                                                                    {"CUST02", 'N'}}) {
    std::string row = CustomerRow(code);
    row[slcustpost::kInstalmentFlag] = flag;
    if (std::string(code) == "CUST02") {
      PutText(&row, slcustpost::kPayMethod, 3, "CH");
      PutText(&row, slcustpost::kSalesType, 3, "03");
    }
    int h = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", code);
    ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
    ASSERT_GE(ARewrite(h, row.data(), slcustpost::kRowLength, 0), 0);
    fw::dbi_close(h);
  }
  std::string order(opheadrow::kRowLength, '\0');
  PutText(&order, opheadrow::kOrder, 11, "ORD9");
  PutText(&order, opheadrow::kCustomer, 10, "CUST01");
  put("opfiles/ophead.m", order);
  // Payment method "BL" of the sales ledger with terms flag "Y".
  std::string method(39, '\0');
  PutText(&method, 0, 3, "BL");
  method[37] = 'Y';
  put("slfiles/slpaym.m", method);
  order_pay_reader_set(Ord9PayFields);

  SlDoc from_order = Invoice("CUST01", "INV1", 100);
  from_order.reference = "ORD9";
  SlDoc credit = Invoice("CUST02", "CRN1", -40);
  Batch("SI0001", {from_order, credit});
  Post();
  order_pay_reader_set(nullptr);
  EXPECT_EQ(slipst_last_totals().posted, 2);
  std::map<std::string, std::string> items;
  for (const auto& r : Items()) items[Text(r, 8, 10)] = r;
  ASSERT_EQ(items.size(), 2u);
  // Without the bills module the customer's instalment flag makes no
  // schedule: an ordinary open item with the order's details.
  EXPECT_EQ(Text(items["INV1"], slitemrow::kReference, 11), "ORD9");
  EXPECT_EQ(Text(items["INV1"], slitemrow::kPayMethod, 3), "BL");
  EXPECT_EQ(Text(items["INV1"], slitemrow::kPayClass, 9), "GOLD");
  EXPECT_EQ(Text(items["INV1"], slitemrow::kSalesType, 3), "02");
  EXPECT_EQ(Text(items["CRN1"], slitemrow::kPayMethod, 3), "CH");
  EXPECT_EQ(Text(items["CRN1"], slitemrow::kSalesType, 3), "03");

  // Under the bills module a document raised for a service charge takes the
  // details of the charge's first line.
  tptest::Features("DA0417 DA0477 DA0554");
  Run({"sl:slinvif", "NONE.TXT"});  // the extension layouts start afresh
  std::string category(sizeof(CmPayCategory), '\0');
  PutText(&category, 0, 5, "BILL");
  category[offsetof(CmPayCategory, terms_flag)] = 'Y';
  put("cmfiles/cmpaycat.m", category);
  std::string line(sizeof(CmSbChargeLine), '\0');
  std::snprintf(line.data(), 108, "%-104.104s%-3.3s", "SERVICE1", "001");
  PutText(&line, offsetof(CmSbChargeLine, line.terms_code), 5, "BILL");
  PutText(&line, offsetof(CmSbChargeLine, line.text_9), 9, "SILVER");
  PutText(&line, offsetof(CmSbChargeLine, line.text_26), 26, "04");
  put("sbfiles/sbacchgp.m", line);
  std::string service(135, '\0');
  std::snprintf(service.data(), 29, "%-6.6s%-8.8s%-10.10s/001", "SI0002", "CUST01", "INV2");
  PutText(&service, 30, 105, "SERVICE1");
  put("slfiles/slinvsag.m", service);
  // INV3 was raised for a contract charge.
  std::string contract_line(sizeof(CmRbChargeLine), '\0');
  std::snprintf(contract_line.data(), 82, "%-78.78s%-3.3s", "CONTRACT1", "001");
  PutText(&contract_line, offsetof(CmRbChargeLine, line.terms_code), 5, "BILL");
  PutText(&contract_line, offsetof(CmRbChargeLine, line.text_9), 9, "BRONZE");
  PutText(&contract_line, offsetof(CmRbChargeLine, line.text_26), 26, "05");
  put("rbfiles/rbacchp.m", contract_line);
  std::string contract(109, '\0');
  std::snprintf(contract.data(), 29, "%-6.6s%-8.8s%-10.10s/001", "SI0002", "CUST01", "INV3");
  PutText(&contract, 30, 79, "CONTRACT1");
  put("slfiles/slinvag.m", contract);
  SlDoc charged = Invoice("CUST01", "INV2", 100);
  charged.reference = "SVC";
  SlDoc contracted = Invoice("CUST01", "INV3", 100);
  contracted.reference = "CTR";
  Batch("SI0002", {charged, contracted});
  Post("SI0002");
  EXPECT_EQ(slipst_last_totals().posted, 2);
  items.clear();
  for (const auto& r : Items()) items[Text(r, 8, 10)] = r;
  ASSERT_EQ(items.count("INV2"), 1u);
  EXPECT_EQ(Text(items["INV2"], slitemrow::kReference, 11), "INV2")
      << "an instalment document's reference is its item number";
  EXPECT_EQ(Text(items["INV2"], slitemrow::kPayClass, 9), "SILVER");
  EXPECT_EQ(Text(items["INV2"], slitemrow::kSalesType, 3), "04");
  EXPECT_EQ(Text(items["INV2"], slitemrow::kPayMethod, 3), "")
      << "the method is not kept under the bills module";
  EXPECT_EQ(Text(items["INV3"], slitemrow::kReference, 11), "INV3");
  EXPECT_EQ(Text(items["INV3"], slitemrow::kPayClass, 9), "BRONZE");
  EXPECT_EQ(Text(items["INV3"], slitemrow::kSalesType, 3), "05");
  auto ext = cbtest::TableRows("slfiles/slitemc.m", 25);
  ASSERT_EQ(ext.size(), 2u);
  for (const auto& row : ext) {
    EXPECT_EQ(Text(row, 20, 5), "BILL") << "the charge's category is the item's";
  }
}

TEST_P(SlipstTest, AssetTemplatesOfSalesLines) {
  tptest::Features("DA0476");
  tptest::EndRun();
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"FA_INSTAL", "YES"}, {"FAISLINV", "YES"}, {"FASTATUS", "READY"},
           {"FAPERIOD", "01/26"}, {"FAHISTORY", "YES"}, {"FAVALDEC", "2"},
           {"FADSPOST", "NO"}, {"FAIGLENT", "NO"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  {
    std::vector<char> asset(kFaAssetRowLength, '\0');
    std::snprintf(asset.data(), 16, "%-14.14s", "0000000007");
    int h = AOpen("fafiles/famast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(AWrite(h, asset.data(), kFaAssetRowLength, 0), 0);
    fw::dbi_close(h);
  }
  // Not approved: the batch is refused and the run ends with a failure.
  PutDisposalTemplate("T00001", ' ');
  Batch("SI0001", {Invoice("CUST01", "F1", 1500)});
  MarkFirstLine("T00001");
  testing::internal::CaptureStderr();
  const fw::ProgramEnd end = tptest::program_end([&] { Post(); });
  const std::string popups = testing::internal::GetCapturedStderr();
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(popups.find("has not been approved"), std::string::npos) << popups;
  for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'N');
  EXPECT_TRUE(Items().empty());
  // Approved: the asset is disposed of as the invoice posts.
  tptest::EndRun();
  PutDisposalTemplate("T00002", 'A');
  MarkFirstLine("T00002");
  testing::internal::CaptureStderr();
  Post();
  const std::string second = testing::internal::GetCapturedStderr();
  for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'Y') << second;
  auto assets = cbtest::TableRows("fafiles/famast.m", kFaAssetRowLength);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(Text(assets[0], fa_asset::kDisposalDate, 10), "07/01/26") << second;
  EXPECT_DOUBLE_EQ(Value(assets[0], fa_asset::kProceeds), 1500);
  EXPECT_EQ(SysKey("FADSPOST"), "YES");
  EXPECT_NE(RunLog().find("Asset 0000000007 disposed of by template T00002"), std::string::npos)
      << RunLog();
}

// The disposal's transfer file names a disposals account the nominal ledger
// does not hold: the nominal posting refuses it, and the run is rolled back
// whole (a refused file may have been posted in part). The asset stays as
// it was and the invoice unposted.
TEST_P(SlipstTest, ARefusedAssetTransferRollsTheRunBack) {
  tptest::Features("DA0476");
  tptest::EndRun();
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"FA_INSTAL", "YES"}, {"FAISLINV", "YES"}, {"FASTATUS", "READY"},
           {"FAPERIOD", "01/26"}, {"FAHISTORY", "YES"}, {"FAVALDEC", "2"},
           {"FADSPOST", "NO"}, {"FAIGLENT", "YES"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  {
    std::vector<char> asset(kFaAssetRowLength, '\0');
    std::snprintf(asset.data(), 16, "%-14.14s", "0000000007");
    int h = AOpen("fafiles/famast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(AWrite(h, asset.data(), kFaAssetRowLength, 0), 0);
    fw::dbi_close(h);
    std::vector<char> category(352, '\0');
    std::snprintf(category.data(), 6, "%s", "PLNT");
    std::snprintf(category.data() + 46, 18, "%s", "1700");
    h = AOpen("fafiles/fanlcat.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(AWrite(h, category.data(), 352, 0), 0);
    fw::dbi_close(h);
  }
  PutDisposalTemplate("T00001", 'A', "PLNT");
  Batch("SI0001", {Invoice("CUST01", "F1", 1500)});
  MarkFirstLine("T00001");
  testing::internal::CaptureStderr();
  tptest::program_end([&] { Post(); });
  const std::string popups = testing::internal::GetCapturedStderr();
  for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'N') << popups << RunLog();
  EXPECT_TRUE(Items().empty());
  auto assets = cbtest::TableRows("fafiles/famast.m", kFaAssetRowLength);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(Text(assets[0], fa_asset::kDisposalDate, 10), "");
  EXPECT_EQ(SysKey("FADSPOST"), "NO");
}

// A batch of credit notes (judged on its first row) is posted without the
// asset checks: a template that would refuse an invoice batch is passed by.
TEST_P(SlipstTest, ACreditNoteBatchSkipsTheAssetChecks) {
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"FA_INSTAL", "YES"}, {"FAISLINV", "YES"}, {"FASTATUS", "READY"},
           {"FAPERIOD", "01/26"}, {"FAVALDEC", "2"}, {"FAIGLENT", "NO"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  PutDisposalTemplate("T00001", ' ');
  struct Case {
    const char* name;
    const char* features;
    double value;
    const char* reference;
    bool checked;
  } cases[] = {
      {"value below zero", "DA0476", -1500, "", false},
      {"zero value, CN reference, DA0432", "DA0476,DA0432", 0, "CN0001", false},
      {"zero value, CN reference, no DA0432", "DA0476", 0, "CN0001", true},
      {"invoice", "DA0476", 1500, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tptest::Features(c.features);
    tptest::EndRun();
    if (!Rows().empty()) {
      tptest::Sql("DELETE FROM \"" + fw::db_table_name("slfiles/slinv.m") + "\"");
    }
    SlDoc doc = Invoice("CUST01", "F1", c.value);
    doc.reference = c.reference;
    Batch("SI0001", {doc});
    MarkFirstLine("T00001");
    testing::internal::CaptureStderr();
    const fw::ProgramEnd end = tptest::program_end([&] { Post(); });
    const std::string popups = testing::internal::GetCapturedStderr();
    EXPECT_EQ(popups.find("has not been approved") != std::string::npos, c.checked) << popups;
    if (c.checked) {
      EXPECT_EQ(end.status, 1);
      for (auto& r : Rows()) EXPECT_EQ(r[inv::kPostingInd], 'N');
    } else {
      EXPECT_EQ(end.status, -1) << end.message;
    }
  }
}

// Project rows of the sales-ledger project tests: project P1 (open, posting
// through integration code IG1, whose one mask is "4001") and expense EXP-01.
void SlProjectSetup() {
  for (auto [k, v] : {std::pair{"PR_INSTAL", "YES"}, {"PRSEQNUM", "0000000000"},
                      {"PRPERIOD", "2601"}, {"PRPOSTMISS", "ERROR"}, {"BASECURR", "GBP"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  syskey_cache_clear();
  std::vector<char> project(kPrpjRecordLength + 64, '\0');
  std::snprintf(project.data(), 21, "%-20.20s", "P1");
  std::snprintf(project.data() + kPrpjStatusOffset, 2, "O");
  std::snprintf(project.data() + kPrpjIndicatorOffset, 2, " ");
  std::snprintf(project.data() + kPrpjIntgOffset, 5, "IG1");
  ASSERT_EQ(prpj_write(project.data(), 2, 1), 1);
  std::vector<char> expense(kPrerRecordLength + 64, '\0');
  std::snprintf(expense.data(), 21, "%-20.20s", "EXP-01");
  std::snprintf(expense.data() + kPrerAttrOffset, 11, "%-10.10s", "GROUP");
  std::snprintf(expense.data() + kPrerKindOffset, 2, "E");
  ASSERT_EQ(prer_write(expense.data(), 2, 1), 1);
  std::vector<char> integration(kPrigRowLength, '\0');
  std::snprintf(integration.data(), 5, "IG1");
  for (int i = 0; i < 9; ++i) integration[46 + 2 * i] = ' ';
  std::snprintf(integration.data() + kPrigMaskOffset, kPrigMaskSize, "4001");
  ASSERT_EQ(prig_write(integration.data(), 2, 1), 1);
}

// The project record of batch row `key`: line 0 on P1 / EXP-01.
void SlProjectRecord(const std::string& key) {
  int h = AOpen("slfiles/prsi.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  std::string row(449, '\0');
  PutText(&row, 0, 29, key);
  PutText(&row, 29, 21, "P1");
  PutText(&row, 239, 21, "EXP-01");
  ASSERT_GE(AWrite(h, row.data(), 449, 0), 0);
  fw::dbi_close(h);
}

TEST_P(SlipstTest, ProjectLinesReachTheProjectLedger) {
  SlProjectSetup();
  ASSERT_EQ(fw::syskey_write("SLPRREMAP", "NO"), 0);
  SlDoc d{"CUST01", "P1", {{"4000", 60}, {"4000", 40}}};
  Batch("SI0001", {d, Invoice("CUST02", "P2", 25)});
  SlProjectRecord("SI0001CUST01  P1        /001");
  Post();
  ASSERT_EQ(slipst_last_totals().posted, 2) << RunLog();
  // One project line, for the line with codes, minus its local amount; the
  // line keeps its own nominal code.
  auto trans = cbtest::TableRows("prfiles/prtr.m", 325);
  ASSERT_EQ(trans.size(), 1u) << RunLog();
  EXPECT_EQ(trans[0].substr(0, 20), "P1                  ");
  EXPECT_DOUBLE_EQ(Value(trans[0], 317), -60);
  EXPECT_EQ(Text(trans[0], 131, 17), "4000");
  EXPECT_EQ(Text(trans[0], 221, 3), "SL");
  EXPECT_EQ(Text(trans[0], 99, 11), "CUST01");
  EXPECT_NEAR(tptest::SqlNumber("SELECT act_own FROM \"" + fw::db_table_name("prfiles/prsj.m") +
                                "\""),
              -60, 1e-9);
  EXPECT_EQ(Text(Rows()[0], inv::kCodes, 18), "4000");
}

TEST_P(SlipstTest, RemappedDocumentsPostTheValidatedCodes) {
  SlProjectSetup();
  ASSERT_EQ(fw::syskey_write("SLPRREMAP", "YES"), 0);
  SlDoc d{"CUST01", "R1", {{"4000", 60}, {"4000", 40}}};
  Batch("SI0001", {d});
  SlProjectRecord("SI0001CUST01  R1        /001");
  Post();
  ASSERT_EQ(slipst_last_totals().posted, 1) << RunLog();
  auto rows = Rows();
  EXPECT_EQ(Text(rows[0], inv::kCodes, 18), "4001");
  EXPECT_EQ(Text(rows[0], inv::kCodes + 18, 18), "4000");
  EXPECT_DOUBLE_EQ(NlBalance("4001"), -60);
  EXPECT_DOUBLE_EQ(NlBalance("4000"), -40);
  auto trans = cbtest::TableRows("prfiles/prtr.m", 325);
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_EQ(Text(trans[0], 131, 17), "4001");
}

TEST_P(SlipstTest, ARemapIsUndoneWithTheEnginesTransaction) {
  SlProjectSetup();
  Batch("SI0001", {SlDoc{"CUST01", "U1", {{"4000", 60}}}});
  SlProjectRecord("SI0001CUST01  U1        /001");
  int batch = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(batch, 0);
  fw::dbi_beginx();
  slprj_remap(1, batch, "");
  EXPECT_EQ(slprj_remap(2, batch, "SI0001CUST01  U1        "), 0);
  EXPECT_EQ(slprj_remap(3, batch, ""), 1);
  EXPECT_EQ(Text(Rows()[0], inv::kCodes, 18), "4001");
  fw::dbi_abortx();
  fw::dbi_close(batch);
  EXPECT_EQ(Text(Rows()[0], inv::kCodes, 18), "4000");
  // A document that cannot be validated is refused, and the run says so.
  tptest::Sql("UPDATE \"" + fw::db_table_name("slfiles/prsi.m") + "\" SET project_0 = 'NOPE'");
  batch = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  slprj_remap(1, batch, "");
  EXPECT_EQ(slprj_remap(2, batch, "SI0001CUST01  U1        "), -1);
  EXPECT_EQ(slprj_remap(3, batch, ""), 0);
  fw::dbi_close(batch);
  // Nor is a document whose rows the database will not rewrite: it keeps
  // its codes, and the engine's transaction goes on.
  tptest::Sql("UPDATE \"" + fw::db_table_name("slfiles/prsi.m") + "\" SET project_0 = 'P1'");
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  tptest::RefuseWrites(postgres, "slfiles/slinv.m", "UPDATE");
  batch = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  fw::dbi_beginx();
  slprj_remap(1, batch, "");
  EXPECT_EQ(slprj_remap(2, batch, "SI0001CUST01  U1        "), -1);
  EXPECT_EQ(slprj_remap(3, batch, ""), 0);
  EXPECT_EQ(fw::dbi_commitx(), 0);
  fw::dbi_close(batch);
  tptest::DropRefusal(postgres, "slfiles/slinv.m");
  EXPECT_EQ(Text(Rows()[0], inv::kCodes, 18), "4000");
}

// Off the master database each document's register rows take their
// protocol number from SLLASTVPI as they are written, the numbers taken
// from the key a hundred at a time: the key keeps the last number handed
// out, and the next run numbers on from there without a gap.
TEST_P(SlipstTest, OffTheMasterDatabaseNumbersRunOnFromTheLastHandedOut) {
  tptest::TestCompany company(GetParam(), Dir().string());
  ASSERT_TRUE(company.ok()) << company.error();
  fw::set_unattended(true);
  const std::filesystem::path demo = std::filesystem::path(TP_SOURCE_DIR) / "resources/demo";
  std::ifstream keys(demo / "syskeys.txt");
  for (std::string line; std::getline(keys, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    fw::syskey_write(line.substr(0, blank).c_str(), fw::demo_text(line.substr(blank + 1)).c_str());
  }
  for (const char* t : {"cecaldr", "cevat", "ce_currency"}) {
    std::string error;
    ASSERT_TRUE(
        fw::load_csv(t, (demo / "tables" / (std::string(t) + ".csv")).string(), nullptr, &error))
        << error;
  }
  // The nominal accounts are the master database's: the posting is tested
  // here without the nominal ledger.
  Prepare(false);
  ASSERT_EQ(fw::syskey_write("SLNLPOST", "NO"), 0);
  features_reset_caches();
  ASSERT_EQ(using_master_db(), 0);
  ASSERT_EQ(fw::syskey_write("SLLASTVPI", "000040"), 0);
  auto numbers = [] {
    std::vector<std::string> out;
    for (const std::string& r : cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength)) {
      out.push_back(r.substr(42 + 18, 6));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  Batch("SI0001", {Invoice("CUST01", "A1", 100, 20), Invoice("CUST02", "B1", 50, 10)});
  Post("SI0001");
  ASSERT_EQ(slipst_last_totals().posted, 2) << RunLog();
  EXPECT_EQ(slipst_last_totals().failed_step, PostStep::kNone);
  EXPECT_EQ(numbers(), (std::vector<std::string>{"000041", "000042"}));
  EXPECT_EQ(SysKey("SLLASTVPI"), "000042") << "the last number handed out";
  Batch("SI0002", {Invoice("CUST01", "A2", 100, 20)});
  Post("SI0002");
  ASSERT_EQ(slipst_last_totals().posted, 1) << RunLog();
  EXPECT_EQ(numbers(), (std::vector<std::string>{"000041", "000042", "000043"}));
  EXPECT_EQ(SysKey("SLLASTVPI"), "000043");
}

INSTANTIATE_TEST_SUITE_P(Engines, SlipstTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
