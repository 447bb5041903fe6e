// Sales-ledger journal posting on the master database with CONLINKEDL
// "YES": the split nominal files' lines go to their consolidation lists and
// still reach the nominal ledger.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/sl_journal.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/sl_credit_check.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Runs sales-ledger journal posting from start to finish and checks both the nominal text it
// produces and the resulting account balances. SetUp writes the system keys, nominal accounts,
// control record and customer that posting depends on. A test then adds an open item and a journal
// settling it, calls Post, and reads the outcome through FileLines and Nl. The kept text, feature
// switches and caches belong to the process, not to the fixture object, so TearDown resets them
// for the next test.
class SlaJournalConlistTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it touches the database.
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    // FileLines and the HEADER check read the nominal text after the run, so keeping it has to be
    // switched on before posting.
    sl_journal_keep_text(true);
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"SLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
             {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
             {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
             {"NLMULTI", "NO"},        {"SLCONTMETH", "0"},      {"SLCONTPOST", "BATCH"},
             {"SLPERIOD", "01"},       {"SLMULTCOMP", "NO"},     {"SLJRNPOST", "NO"},
             {"CM_INSTAL", "NO"},      {"SLNLCONTRL", "1100"},   {"SLNLJRNACC", "4900"},
             {"CMLETTPOST", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    syskey_cache_clear();
    // 1100 and 4900 are the accounts whose balances are checked; 9999 is the one NLROUNDACC names.
    for (const char* code : {"1100", "4900", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    char cont[cecont::kRowLength] = {};
    std::snprintf(cont, sizeof cont, "%-11.11s", "R");
    std::snprintf(cont + cecont::kCa, 17, "%s", "1100");
    std::snprintf(cont + cecont::kJa, 17, "%s", "4900");
    Put("cefiles/cecont.m", cont, cecont::kRowLength);
    std::vector<char> customer(slcustpost::kRowLength, '\0');
    std::snprintf(customer.data(), 11, "%s", "CUST01");
    Put("slfiles/slcust.m", customer.data(), slcustpost::kRowLength);
  }
  // GoogleTest calls this even after SetUp has skipped or stopped on a failed ASSERT, so no step
  // may rely on SetUp having finished.
  void TearDown() override {
    file_cleanup();
    sl_journal_keep_text(false);
    unsetenv("INTPHASE");
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // A failed ASSERT leaves only this helper; the caller carries on with the failure recorded.
  static void Put(const char* path, const char* row, int length) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0) << path;
    ASSERT_GE(AWrite(h, row, length, 0), 0) << path;
    fw::dbi_close(h);
  }
  // All four amount fields get the same value, so the item starts wholly open and its base and
  // currency amounts agree.
  static void Item(const std::string& ref, double amount) {
    char row[slitemrow::kRowLength] = {};
    std::snprintf(row, 19, "%-8.8s%-10.10s", "CUST01", ref.c_str());
    std::snprintf(row + slitemrow::kType, 4, "%s", "INV");
    for (int at : {slitemrow::kBase, slitemrow::kAmount, slitemrow::kBaseOpen, slitemrow::kOpen}) {
      std::memcpy(row + at, &amount, 8);
    }
    row[slitemrow::kOpenInd] = 'O';
    std::snprintf(row + slitemrow::kControl, 17, "1100");
    std::snprintf(row + slitemrow::kYear, 5, "2026");
    std::snprintf(row + slitemrow::kPeriod, 3, "01");
    Put("slfiles/slitem.m", row, slitemrow::kRowLength);
  }
  // Journal `ref` of CUST01 in batch `batch`, settling `item` in full.
  static void Jrn(const std::string& batch, const std::string& ref, const std::string& item,
                  double value) {
    std::vector<char> r(slcash::kFullLength, '\0');
    char* row = r.data();
    char key[64];
    // For batch JN0001 and journal J1 the key is "JN0001", "CUST01" padded to 8, "J1" padded to
    // 10, then "/001": 28 characters.
    std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s/%03d", batch.c_str(), "CUST01",
                  ref.c_str(), 1);
    std::memcpy(row, key, 30);
    std::snprintf(row + plcash::kCashDate, 10, "15/01/26");
    std::memcpy(row + plcash::kCashValue, &value, 8);
    // The offsets of 12 here and 8 below select the second allocation slot; reference and amount
    // must use the same slot. The first stays zero.
    std::snprintf(row + plcash::kAllocRef + 12, 12, "%s", item.c_str());
    std::memcpy(row + plcash::kAllocAmount + 8, &value, 8);
    std::snprintf(row + plcash::kPostFlag, 2, "N");
    std::snprintf(row + slcash::kEffDate, 9, "15/01/26");
    std::snprintf(row + slcash::kPeriod, 3, "01");
    std::snprintf(row + slcash::kYear, 5, "26");
    int h = AOpen("slfiles/sljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    slcash_sql_writex(h, row, nullptr, 1);
    // The write's outcome is taken from the framework's error code.
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }
  // Posting takes its keystrokes from a file holding a single F9. The variable is set before the
  // settings are reset, and the result is held in a local so that the variable, settings and
  // screen are restored before returning.
  int Post(const std::string& batch) {
    std::filesystem::path keys_file = Dir() / "sla_jrn_keys.txt";
    cbtest::WriteFile(keys_file, "<F9>\n");
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    fw::setapp("sl", "journal_entry", 10);
    const int result = sl_journal_post(batch.c_str());
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    fw::reset_screen();
    company().MakeCurrent();
    return result;
  }
  // Returns the last run's nominal lines without the HEADER ones, so an empty result means that no
  // detail line was written to the text.
  static std::vector<std::string> FileLines() {
    std::vector<std::string> lines;
    std::istringstream in(sl_journal_last_totals().nl_text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 6, "HEADER") != 0) lines.push_back(line);
    }
    return lines;
  }
  static double Nl(const char* code) { return tptest::MastBalance(code, "current_balance"); }
};

// Both passes share one database, so each uses its own batch, journal and item, and the ledger
// balances build up from one pass to the next.
TEST_P(SlaJournalConlistTest, LinesReachTheLedgerThroughTheListsOrTheFiles) {
  double posted = 0;
  int n = 0;
  for (const char* linked : {"NO", "YES"}) {
    SCOPED_TRACE(linked);
    tptest::NlKey("CONLINKEDL", linked);
    tptest::EndRun();
    company().MakeCurrent();
    // The counter is one digit, which makes JN0001 and JN0002 fill the key's six batch characters
    // exactly.
    const std::string batch = "JN000" + std::to_string(++n);
    const std::string inv = "INV" + std::to_string(n);
    const double value = 100.0 * n;
    Item(inv, value);
    Jrn(batch, "J" + std::to_string(n), inv, value);
    ASSERT_EQ(Post(batch), -1);
    const SlJournalTotals& t = sl_journal_last_totals();
    EXPECT_EQ(t.posted, 1);
    EXPECT_FALSE(t.nl_failed);
    EXPECT_NE(t.nl_text.find("HEADER"), std::string::npos);
    // Listed lines leave the files with their HEADER lines alone.
    EXPECT_EQ(FileLines().empty(), std::strcmp(linked, "YES") == 0);
    // The first pass posts 100 and the second 200, so 1100 should stand at -100 and then -300,
    // with 4900 at the same figures positive. Equal treatment in both passes shows that linking
    // changes the route and not the amounts.
    posted += value;
    EXPECT_NEAR(Nl("1100"), -posted, 0.005);
    EXPECT_NEAR(Nl("4900"), posted, 0.005);
  }
}

// Value-parameterised tests run only once instantiated; this gives one run for each engine that
// AllEngines supplies.
INSTANTIATE_TEST_SUITE_P(Engines, SlaJournalConlistTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
