// The purchase-invoice and purchase-cash posting engines on the master
// database: with CONLINKEDL "YES" the lines of their split nominal files go
// to the consolidation lists (the files keep only their HEADER lines) and
// still reach the nominal ledger; with "NO" they are written to the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/plcpst.h"
#include "posting/plipst.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using pltest::D;
using pltest::H;
using pltest::Hdr;

// The lines of `text` that are not HEADER lines.
std::vector<std::string> SlxPlDetailLines(const std::string& text) {
  // An empty text gives an empty vector, which is what the tests check for on the unused route. A
  // blank line would count as a detail line, because it does not begin with HEADER.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "HEADER") != 0) lines.push_back(line);
  }
  return lines;
}

// The nominal codes (first four characters) of `lines`, " EMU" lines left
// out, sorted.
std::vector<std::string> SlxPlCodes(const std::vector<std::string>& lines) {
  std::vector<std::string> codes;
  for (const std::string& l : lines) {
    // Duplicates are kept, so two control lines on 2100 give two entries and the callers can check
    // the number of lines per code.
    if (l.compare(0, 4, " EMU") != 0) codes.push_back(l.substr(0, 4));
  }
  // Sorting frees the expected lists from the order in which the engine writes its lines.
  std::sort(codes.begin(), codes.end());
  return codes;
}

// The run's keys shared by both engines.
void SlxPlKeys(const std::vector<std::pair<const char*, const char*>>& own) {
  std::vector<std::pair<const char*, const char*>> keys{
      {"NL_INSTAL", "YES"},     {"PLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
      {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
      {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
      {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
      {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
      {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
      {"NLMULTI", "NO"},        {"PLCONTMETH", "0"}};
  // The fixture's own keys go after the shared ones, so they are also written after them.
  keys.insert(keys.end(), own.begin(), own.end());
  // ASSERT_EQ can only be used in a function returning void, so the helpers here report failure
  // through gtest and not through a result.
  for (auto [k, v] : keys) ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  // Values cached before these writes would hide the new ones from the engines.
  syskey_cache_clear();
}

// Control accounts of the purchase ledger ("P").
void SlxPlControls() {
  int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  // Zero-filled, so fields not set below are zero bytes. Each snprintf also puts a terminating
  // zero just past its text, so a field that starts there has to be filled afterwards.
  char row[cecont::kRowLength] = {};
  std::snprintf(row, sizeof row, "%-11.11s", "P");
  std::snprintf(row + cecont::kCa, 17, "%s", "2100");
  std::snprintf(row + cecont::kAsd, 17, "%s", "7000");
  std::snprintf(row + cecont::kUsd, 17, "%s", "7001");
  std::snprintf(row + cecont::kEd, 17, "%s", "7100");
  ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
  fw::dbi_close(h);
}

// Sum of the current balances over the whole nominal master. Debits and credits have opposite
// signs, so balanced postings leave it at 0; coalesce turns the null sum of an empty table into 0
// too.
double SlxPlNlSum() {
  return tptest::SqlNumber("SELECT coalesce(sum(current_balance), 0) FROM " +
                           tptest::NlTable("nlmast.m"));
}

class SlxPlipstConlistTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be tested
    // here before any table is touched.
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    // The test compares the texts nl_text and nl_listed in the totals, so keeping them is switched
    // on here and off again in TearDown.
    plipst_keep_text(true);
    SlxPlKeys({{"PLCONTPOST", "DOCUMENT"}, {"PLNLCONTRL", "2100"}, {"PLCLOSZERO", "NO"}});
    // Master rows for the accounts the postings name: the goods and VAT codes of the input, the
    // control accounts written by SlxPlControls and the rounding account 9999.
    for (const char* code : {"2100", "2200", "5000", "5001", "5999", "7000", "7001", "7100", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    SlxPlControls();
  }
  // gtest calls this even after a skipped SetUp. The environment and the caches belong to the
  // process, so they are reset here to keep one test's settings out of the next.
  void TearDown() override {
    plipst_keep_text(false);
    unsetenv("INTPHASE");
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }
  static Hdr Doc(const std::string& supplier, const std::string& invoice,
                 const std::string& value) {
    Hdr h;
    h.supplier = supplier;
    h.invoice = invoice;
    h.value = value;
    return h;
  }
};

// Invoices imported and posted by "pl:plinvif": goods, VAT and control
// lines (with their " EMU" lines under DA0659) go to the list or to the
// file, never both, and the ledger gets them all either way.
TEST_P(SlxPlipstConlistTest, SplitFileLinesGoToTheListsOnlyWhenLinked) {
  struct Case {
    const char* linked;
    const char* features;
  };
  // The ledger is not reset between passes, so the expected balance accumulates: 170, 340, then
  // 510.
  double gross = 0;
  int n = 0;
  for (const Case& c : {Case{"NO", ""}, Case{"YES", ""}, Case{"YES", "DA0659"}}) {
    SCOPED_TRACE(std::string(c.linked) + " " + c.features);
    tptest::NlKey("CONLINKEDL", c.linked);
    tptest::Features(c.features);
    syskey_cache_clear();
    ++n;
    // New file and invoice names in each pass (T1.TXT with A1 and B1, then T2.TXT with A2 and B2)
    // keep a later pass from repeating documents already posted.
    const std::string file = "T" + std::to_string(n) + ".TXT";
    const std::string a = "A" + std::to_string(n), b = "B" + std::to_string(n);
    // Each header value equals the sum of its detail lines: 100.00 goods plus 20.00 VAT make
    // 120.00, and the second invoice is 50.00 of goods with no VAT line.
    Input(file, {H(Doc("SUPP01", a, "120.00")), D("5000", "100.00", "S", "G"),
                 D("2200", "20.00", "S", "V"), H(Doc("SUPP02", b, "50.00")),
                 D("5001", "50.00", "Z", "G")});
    ASSERT_EQ(Run({"pl:plinvif", file, "", "y"}), 0) << stderr_ << RunLog();
    const PlipstTotals& t = plipst_last_totals();
    EXPECT_EQ(t.posted, 2) << RunLog();
    EXPECT_EQ(t.errors, 0);
    EXPECT_NE(t.nl_text.find("HEADER"), std::string::npos);
    const bool linked = std::strcmp(c.linked, "YES") == 0;
    const std::vector<std::string> in_files = SlxPlDetailLines(t.nl_text);
    const std::vector<std::string> in_lists = SlxPlDetailLines(t.nl_listed);
    // The route not chosen must hold no detail line at all; this is the "never both" half of the
    // check.
    EXPECT_TRUE((linked ? in_files : in_lists).empty());
    const std::vector<std::string>& lines = linked ? in_lists : in_files;
    const bool emu = c.features[0] != '\0';
    // Five lines are two control lines, one VAT line and two goods lines. With the feature on,
    // each is followed by its " EMU" line, which makes ten.
    ASSERT_EQ(lines.size(), emu ? 10u : 5u);
    // The emu term in the condition keeps the loop from running without the feature. With it, the
    // " EMU" lines must stand at the odd indices, directly after the line they belong to.
    for (size_t i = 0; emu && i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].compare(0, 4, " EMU") == 0, i % 2 == 1) << lines[i];
    }
    // 2100 appears twice, one control line per invoice. SlxPlCodes drops the " EMU" lines, so one
    // expected list serves all three cases.
    EXPECT_EQ(SlxPlCodes(lines),
              (std::vector<std::string>{"2100", "2100", "2200", "5000", "5001"}));
    gross += 170;
    EXPECT_NEAR(SlxPlNlSum(), 0, 0.005);
    // Invoices credit the control account, hence the minus sign: -170 after the first pass.
    EXPECT_NEAR(tptest::MastBalance("2100", "current_balance"), -gross, 0.005);
  }
}

class SlxPlcpstConlistTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    plcpst_keep_text(true);
    // The keys ending in B1 go with the bank code that Pay writes. They lead to nominal account
    // 1200, whose line the test expects, and to BANK1, whose cash book row is added below.
    SlxPlKeys({{"PLCONTPOST", "BATCH"}, {"CB_INSTAL", "YES"}, {"PLCBPOST", "YES"},
               {"CBPERIOD", "01"}, {"CBYEAR", "26"}, {"PLNLBANKB1", "1200"},
               {"CBBANKB1", "BANK1"}, {"PLCSHPOST", "NO"}, {"PG_INSTAL", "NO"},
               {"PGNEXTSCHD", "41"}, {"CBTRHIST", "NO"}});
    for (const char* code : {"1200", "2100", "7000", "7001", "7100", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    SlxPlControls();
    std::vector<char> bank(cbbankrow::kRowLength, '\0');
    std::snprintf(bank.data(), 17, "%-16.16s", "BANK1");
    int h = AOpen("cbfiles/cbbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, bank.data(), cbbankrow::kRowLength, 0), 0);
    fw::dbi_close(h);
  }
  void TearDown() override {
    file_cleanup();
    plcpst_keep_text(false);
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // An open invoice of SUPP01 outstanding in full (negative amounts).
  static void Item(const std::string& ref, double amount) {
    char row[plitemrow::kRowLength] = {};
    std::snprintf(row, 19, "%-8.8s%-10.10s", "SUPP01", ref.c_str());
    std::snprintf(row + plitemrow::kType, 4, "INV");
    // All four amounts get the same figure, so the outstanding part equals the full value and
    // nothing counts as settled yet. The double is copied as raw bytes because the offsets promise
    // no alignment.
    for (int at : {plitemrow::kBase, plitemrow::kTrans, plitemrow::kOsBase, plitemrow::kOsTrans}) {
      std::memcpy(row + at, &amount, 8);
    }
    std::snprintf(row + plitemrow::kStatus, 2, "O");
    std::snprintf(row + plitemrow::kControl, 17, "2100");
    std::snprintf(row + plitemrow::kTaxYear, 5, "2026");
    std::snprintf(row + plitemrow::kTaxPeriod, 3, "01");
    int h = AOpen("plfiles/plitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row, plitemrow::kRowLength, 0), 0);
    fw::dbi_close(h);
    // The index row repeats the 18-character key of the item, supplier padded to 8 and reference
    // padded to 10, so both rows identify the same invoice.
    char index[204] = {};
    std::snprintf(index, 19, "%-8.8s%-10.10s", "SUPP01", ref.c_str());
    h = AOpen("plfiles/plinvx.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, index, 204, 0), 0);
    fw::dbi_close(h);
  }
  // Payment `ref` of SUPP01 in batch `batch`, settling `item` in full.
  static void Pay(const std::string& batch, const std::string& ref, const std::string& item,
                  double cash) {
    std::vector<char> r(plcash::kFullLength, '\0');
    char* row = r.data();
    // The key is 6 + 8 + 10 characters plus "/001", 28 in all, and the size 29 leaves room for the
    // terminator. Batch names must therefore fit in 6 characters, as PC0001 does.
    std::snprintf(row, 29, "%-6.6s%-8.8s%-10.10s/%03d", batch.c_str(), "SUPP01", ref.c_str(), 1);
    std::snprintf(row + plcash::kCashDate, 10, "15/01/26");
    std::snprintf(row + plcash::kBank, 4, "B1");
    std::memcpy(row + plcash::kCashValue, &cash, 8);
    // Reference, amount and flag are written one element in (12, 8 and 2 bytes), so all three
    // describe the allocation at index 1, while index 0 stays zero.
    std::snprintf(row + plcash::kAllocRef + 12, 12, "%s", item.c_str());
    std::memcpy(row + plcash::kAllocAmount + 8, &cash, 8);
    std::snprintf(row + plcash::kAllocUsed + 2, 2, "A");
    row[plcash::kPostFlag] = 'N';
    std::snprintf(row + plcash::kEffDate, 9, "15/01/26");
    std::snprintf(row + plcash::kPeriod, 3, "01");
    std::snprintf(row + plcash::kYear, 5, "2026");
    int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    plcash_sql_write(h, row);
    // The write's outcome is read from the error code, so this check must come before any other
    // database call.
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }
};

// A payment settling one invoice: its control and bank lines go to the
// list or to the file, never both, and reach the ledger either way.
TEST_P(SlxPlcpstConlistTest, SplitFileLinesGoToTheListsOnlyWhenLinked) {
  double paid = 0;
  int n = 0;
  for (const char* linked : {"NO", "YES"}) {
    SCOPED_TRACE(linked);
    tptest::NlKey("CONLINKEDL", linked);
    syskey_cache_clear();
    // Nothing here goes through Run, so the test itself ends the earlier run and makes the company
    // current before adding rows.
    tptest::EndRun();
    company().MakeCurrent();
    // The increment happens here, and the lines below use the raised n: PC0001, A1 and 100 in the
    // first pass, PC0002, A2 and 200 in the second.
    const std::string batch = "PC000" + std::to_string(++n);
    const std::string inv = "A" + std::to_string(n);
    const double value = 100.0 * n;
    // The invoice is stored negative and the payment positive with the same size, so the payment
    // clears it exactly.
    Item(inv, -value);
    Pay(batch, "PAY" + std::to_string(n), inv, value);
    int errors = 0;
    fw::setapp("pl", "cash_entry", 10);
    // A good run is expected to return -1 here; the error count comes back separately through the
    // pointer and must be 0.
    ASSERT_EQ(plcpst(batch.c_str(), "", "N", &errors), -1) << RunLog();
    company().MakeCurrent();
    EXPECT_EQ(errors, 0);
    const PlcpstTotals& t = plcpst_last_totals();
    EXPECT_NE(t.nl_text.find("HEADER"), std::string::npos);
    const bool is_linked = std::strcmp(linked, "YES") == 0;
    const std::vector<std::string> in_files = SlxPlDetailLines(t.nl_text);
    const std::vector<std::string> in_lists = SlxPlDetailLines(t.nl_listed);
    EXPECT_TRUE((is_linked ? in_files : in_lists).empty());
    EXPECT_EQ(SlxPlCodes(is_linked ? in_lists : in_files),
              (std::vector<std::string>{"1200", "2100"}));
    paid += value;
    EXPECT_NEAR(SlxPlNlSum(), 0, 0.005);
    // Signs are the reverse of the invoice test: payments debit the control account and credit the
    // bank. Balances accumulate to 100 and then 300.
    EXPECT_NEAR(tptest::MastBalance("2100", "current_balance"), paid, 0.005);
    EXPECT_NEAR(tptest::MastBalance("1200", "current_balance"), -paid, 0.005);
  }
}

// Both suites run once for every engine that AllEngines supplies, with the engine's name in the
// test name.
INSTANTIATE_TEST_SUITE_P(Engines, SlxPlipstConlistTest, tptest::AllEngines(),
                         tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, SlxPlcpstConlistTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
