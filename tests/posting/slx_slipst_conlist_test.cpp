// The sales-invoice posting engine on the master database: with CONLINKEDL
// "YES" the lines of the split nominal files go to their consolidation
// lists (the files keep only their HEADER lines) and still reach the
// nominal ledger; with "NO", or with one nominal file, they are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/sl_credit_check.h"
#include "posting/slipst.h"
#include "programs/cb_test_env.h"
#include "programs/pl_test_env.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace inv = slinvpost;

// One invoice of the batch: a goods line and a VAT line in `period`.
struct SlxInvoice {
  const char* customer;
  const char* item;
  double goods, vat;
  const char* period;
};

void SlxPut(std::string* row, int offset, int width, const std::string& text) {
  std::memset(row->data() + offset, 0, static_cast<size_t>(width));
  std::memcpy(row->data() + offset, text.data(), std::min<size_t>(text.size(), width - 1));
}
void SlxNum(std::string* row, int offset, double v) { std::memcpy(row->data() + offset, &v, 8); }

// The lines of `text` that are not HEADER lines.
std::vector<std::string> SlxDetailLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "HEADER") != 0) lines.push_back(line);
  }
  return lines;
}

class SlxSlipstConlistTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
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
    for (const char* code : {"1100", "2200", "4000", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    std::snprintf(row, sizeof row, "%-11.11s", "R");
    std::snprintf(row + cecont::kCa, 17, "%s", "1100");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
    h = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const char* code : {"CUST01", "CUST02"}) {
      std::string customer(slcustpost::kRowLength, '\0');
      SlxPut(&customer, 0, 10, code);
      SlxPut(&customer, 20, 34, std::string("Customer ") + code);
      ASSERT_GE(AWrite(h, customer.data(), slcustpost::kRowLength, 0), 0);
    }
    fw::dbi_close(h);
  }
  void TearDown() override {
    slipst_keep_text(false);
    unsetenv("INTPHASE");
    unsetenv("VATREG");
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // Writes the invoices into batch `batch`, one row each.
  static void Batch(const std::string& batch, const std::vector<SlxInvoice>& docs) {
    int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const SlxInvoice& d : docs) {
      std::string row(inv::kRowLength, '\0');
      char key[64];
      std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s/%03d", batch.c_str(), d.customer,
                    d.item, 1);
      std::memcpy(row.data(), key, 28);
      SlxPut(&row, inv::kInvoiceDate, 9, "07/01/26");
      SlxPut(&row, inv::kDueDate, 9, "07/01/26");
      SlxPut(&row, inv::kDescription, 33, std::string("Customer ") + d.customer);
      SlxPut(&row, inv::kYear, 5, "26");
      SlxPut(&row, inv::kPeriod, 3, d.period);
      SlxNum(&row, inv::kRate, 1);
      SlxNum(&row, inv::kValue, d.goods + d.vat);
      SlxNum(&row, inv::kBaseValue, d.goods + d.vat);
      row[inv::kPostingInd] = 'N';
      const std::vector<std::pair<const char*, double>> lines{{"4000", d.goods}, {"2200", d.vat}};
      for (int n = 0; n < 2; ++n) {
        SlxPut(&row, inv::kCodes + 18 * n, 18, lines[n].first);
        SlxPut(&row, inv::kTexts + 32 * n, 32, "Line");
        SlxNum(&row, inv::kLineValues + 8 * n, lines[n].second);
        SlxNum(&row, inv::kLineBase + 8 * n, lines[n].second);
        row[inv::kLineTypes + 2 * n] = n == 0 ? 'G' : 'V';
        SlxPut(&row, inv::kVatCodes + 4 * n, 4, "S");
      }
      ASSERT_GE(AWrite(h, row.data(), inv::kRowLength, 0), 0) << key;
    }
    fw::dbi_close(h);
  }
  void Post(const char* batch) {
    company().MakeCurrent();
    slipst(batch, "y", 0, "sl", -1);
  }
  static double NlSum() {
    return tptest::SqlNumber("SELECT coalesce(sum(current_balance), 0) FROM " +
                             tptest::NlTable("nlmast.m"));
  }
  static double Nl(const char* code) { return tptest::MastBalance(code, "current_balance"); }
};

// Two invoices in two periods fill two split files; with the lists in use
// every line (and, under DA0659, its " EMU" line right after it) sits in
// the lists, the files hold their HEADER lines only, and the ledger gets
// the same postings either way.
TEST_P(SlxSlipstConlistTest, SplitFileLinesGoToTheListsOnlyWhenLinked) {
  struct Case {
    const char* linked;
    const char* features;
  };
  double gross = 0;
  int n = 0;
  for (const Case& c : {Case{"NO", ""}, Case{"YES", ""}, Case{"YES", "DA0659"},
                        Case{"NO", "DA0659"}}) {
    SCOPED_TRACE(std::string(c.linked) + " " + c.features);
    tptest::NlKey("CONLINKEDL", c.linked);
    tptest::Features(c.features);
    syskey_cache_clear();
    tptest::EndRun();
    const std::string batch = "SI000" + std::to_string(++n);
    const std::string a = "A" + std::to_string(n), b = "B" + std::to_string(n);
    Batch(batch, {{"CUST01", a.c_str(), 100.0 * n, 20.0 * n, "01"},
                  {"CUST02", b.c_str(), 50.0 * n, 10.0 * n, "02"}});
    Post(batch.c_str());
    const SlipstTotals& t = slipst_last_totals();
    EXPECT_EQ(t.posted, 2);
    EXPECT_EQ(t.errors, 0);
    ASSERT_FALSE(t.nl_failed);
    // Both split files were opened, each with its HEADER line.
    size_t headers = 0;
    for (size_t at = t.nl_text.find("HEADER"); at != std::string::npos;
         at = t.nl_text.find("HEADER", at + 1)) {
      ++headers;
    }
    EXPECT_EQ(headers, 2u);
    const bool linked = std::strcmp(c.linked, "YES") == 0;
    const std::vector<std::string> in_files = SlxDetailLines(t.nl_text);
    const std::vector<std::string> in_lists = SlxDetailLines(t.nl_listed);
    const std::vector<std::string>& lines = linked ? in_lists : in_files;
    EXPECT_TRUE((linked ? in_files : in_lists).empty());
    // Goods, VAT and control line of each invoice, each followed by its
    // " EMU" line under DA0659.
    const bool emu = c.features[0] != '\0';
    ASSERT_EQ(lines.size(), emu ? 12u : 6u);
    std::vector<std::string> codes;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (emu && i % 2 == 1) {
        EXPECT_EQ(lines[i].compare(0, 4, " EMU"), 0) << lines[i];
        continue;
      }
      EXPECT_NE(lines[i].compare(0, 4, " EMU"), 0) << lines[i];
      codes.push_back(lines[i].substr(0, 4));
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"1100", "1100", "2200", "2200", "4000", "4000"}));
    // The nominal ledger got every line and balances.
    gross += 180.0 * n;
    EXPECT_NEAR(NlSum(), 0, 0.005);
    EXPECT_NEAR(Nl("1100"), gross, 0.005);
  }
}

// With one nominal file (INTPHASE 4) no list stands for it: the lines are
// written to the file even with CONLINKEDL "YES".
TEST_P(SlxSlipstConlistTest, TheSingleNominalFileIsAlwaysWritten) {
  setenv("INTPHASE", "4", 1);
  tptest::NlKey("CONLINKEDL", "YES");
  syskey_cache_clear();
  tptest::EndRun();
  Batch("SI0001", {{"CUST01", "A1", 100, 20, "01"}});
  Post("SI0001");
  const SlipstTotals& t = slipst_last_totals();
  EXPECT_EQ(t.posted, 1);
  ASSERT_FALSE(t.nl_failed);
  EXPECT_EQ(SlxDetailLines(t.nl_text).size(), 3u);
  EXPECT_TRUE(t.nl_listed.empty());
  EXPECT_NEAR(NlSum(), 0, 0.005);
  EXPECT_NEAR(Nl("1100"), 120, 0.005);
}

// On the master database the VAT-register rows of a run are numbered from
// SLLASTVPI at its end, every document's rows with their own numbers (the
// counter is created when missing); the next batch numbers on from there.
TEST_P(SlxSlipstConlistTest, RegisterNumbersComeFromTheCounter) {
  tptest::NlKey("CONLINKEDL", "NO");
  tptest::Sql("DELETE FROM \"" + fw::db_table_name("sysdir.m") +
              "\" WHERE rtrim(name) = 'SLLASTVPI'");
  syskey_cache_clear();
  tptest::EndRun();
  auto registers = [] {
    std::vector<std::string> numbers;
    for (const std::string& r : cbtest::TableRows("cefiles/cevatreg.m", 142)) {
      numbers.push_back(r.substr(42 + 18, 6));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  Batch("SI0001", {{"CUST01", "A1", 100, 20, "01"}, {"CUST02", "B1", 50, 10, "01"}});
  Post("SI0001");
  EXPECT_EQ(slipst_last_totals().failed_step, PostStep::kNone);
  EXPECT_EQ(slipst_last_totals().posted, 2);
  EXPECT_EQ(registers(), (std::vector<std::string>{"000001", "000002"}));
  EXPECT_EQ(tptest::NlKeyValue("SLLASTVPI").substr(0, 6), "000002");
  syskey_cache_clear();
  tptest::EndRun();
  Batch("SI0002", {{"CUST01", "A2", 100, 20, "01"}, {"CUST02", "B2", 50, 10, "01"}});
  Post("SI0002");
  EXPECT_EQ(slipst_last_totals().posted, 2);
  EXPECT_EQ(registers(), (std::vector<std::string>{"000001", "000002", "000003", "000004"}))
      << "no number given twice";
  EXPECT_EQ(tptest::NlKeyValue("SLLASTVPI").substr(0, 6), "000004");
}

INSTANTIATE_TEST_SUITE_P(Engines, SlxSlipstConlistTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
