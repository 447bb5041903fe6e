// The fixed assets of invoice posting: settings, the checks that refuse a
// batch, assets created from purchase lines marked "c" (numbers, add-ons,
// currency, history, audit file, report, transfers), and the disposals and
// adjustments of sales templates.
#include "projects/fixed_assets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/plipst.h"
#include "programs/pl_test_env.h"
#include "projects/fa_assets.h"
#include "projects/fa_templates.h"
#include "extensions/fx_layout.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;
using pltest::D;
using pltest::H;

// A template row as the tests need it.
struct TemplateSpec {
  // The defaults let a test name only the fields it is about. Designated initialisers must follow
  // the order of declaration, so moving a field here can stop tests from compiling. Status "0" is
  // a template still to be used, and posting turns it to "1".
  std::string number = "", status = "0", asset = "", category = "PLNT", description = "Lathe";
  // The tests use 0 for a new asset, 1 for an add-on to the asset named, 2 for a disposal and 3
  // for an adjustment.
  int add_on = 0;
  double cost = 1000, wdv = 0, rval = 0, insured = 0;
  std::string dep = "", period = "01/26", date = "05/01/26";
};

// The row goes through fa_template_store, so that the extension values, when given, are stored
// together with it. Without ext the template has only its base columns.
void PutTemplate(const TemplateSpec& t, const FaTemplateExt* ext = nullptr) {
  std::vector<char> row(kFaTemplateLength, '\0');
  // The width includes the closing zero, so a longer text is cut: a description of width 22 keeps
  // at most 21 characters.
  auto put = [&](int at, int width, const std::string& v) {
    std::snprintf(row.data() + at, static_cast<size_t>(width), "%s", v.c_str());
  };
  put(fa_tmpl::kNumber, 10, t.number);
  put(fa_tmpl::kStatus, 2, t.status);
  put(fa_tmpl::kAssetNo, 16, t.asset);
  put(fa_tmpl::kCategory, 6, t.category);
  put(fa_tmpl::kDescription, 22, t.description);
  put(fa_tmpl::kAlpha, 10, "ALPHA");
  put(fa_tmpl::kDepCode, 4, t.dep);
  put(fa_tmpl::kTranPeriod, 6, t.period);
  put(fa_tmpl::kTranDate, 10, t.date);
  put(fa_tmpl::kNlPost, 2, "Y");
  // Numbers are copied byte by byte, because their offsets in a character row need not be aligned
  // for an int or a double.
  std::memcpy(row.data() + fa_tmpl::kAddOn, &t.add_on, sizeof t.add_on);
  std::memcpy(row.data() + fa_tmpl::kCost, &t.cost, 8);
  std::memcpy(row.data() + fa_tmpl::kWdv, &t.wdv, 8);
  std::memcpy(row.data() + fa_tmpl::kRevaluation, &t.rval, 8);
  std::memcpy(row.data() + fa_tmpl::kInsured, &t.insured, 8);
  ASSERT_EQ(fa_template_store(row.data(), ext, 2, 1), 1) << t.number << " status " << *fw::Geterrcode();
}

// An empty disposal date means the asset is still held. next_addon is the suffix that the next
// add-on will take, so the default of 1 gives 0001.
void PutAsset(const std::string& number, const std::string& disposed, double cost, double wdv,
              double rval = 0, int next_addon = 1) {
  std::vector<char> row(kFaAssetRowLength, '\0');
  std::snprintf(row.data(), 16, "%-14.14s", number.c_str());
  std::snprintf(row.data() + fa_asset::kDescription, 22, "%s", "Old lathe");
  std::snprintf(row.data() + fa_asset::kCategory, 6, "%s", "PLNT");
  std::snprintf(row.data() + fa_asset::kDisposalDate, 10, "%s", disposed.c_str());
  std::snprintf(row.data() + fa_asset::kTranPeriod, 6, "%s", "01/26");
  std::snprintf(row.data() + fa_asset::kTranDate, 10, "%s", "05/01/26");
  std::memcpy(row.data() + fa_asset::kNextAddon, &next_addon, 4);
  std::memcpy(row.data() + fa_asset::kCost, &cost, 8);
  std::memcpy(row.data() + fa_asset::kWdv, &wdv, 8);
  std::memcpy(row.data() + fa_asset::kRevaluation, &rval, 8);
  int h = AOpen("fafiles/famast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, row.data(), kFaAssetRowLength, 0), 0);
  fw::dbi_close(h);
}

// Reads back a double stored by memcpy. The caller has to make sure that at least 8 bytes follow
// the offset.
double Num(const std::string& row, int at) {
  double v;
  std::memcpy(&v, row.data() + at, 8);
  return v;
}

// A posting test goes through fixed steps: store templates, Import a batch without posting it,
// Mark some of its lines with a flag and a template number, then Post. Mark changes rows already
// on file, so it has to come after Import. The results are then read from the asset, template and
// history tables, the run log, the spool and the popups. The derived fixtures reuse the setup and
// the readers for sales and order work.
class FaPostingTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    tptest::Features("DA0237");
    fa_cca_reset();
    // These keys describe a working installation, so that a test changes just the one it is about.
    // FA_INSTAL, FAIPLINV and FASTATUS READY turn the integration on. FALASTNO ends in 41, which
    // makes 42 the first number tried for a new asset. FAIGLENT NO leaves the transfer to the
    // additions account off.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"}, {"PLNLPOST", "YES"}, {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"}, {"NLCODESTR", "4"}, {"NLCCSTR", ""}, {"NLACSTR", ""},
             {"NLYEAR", "26"}, {"NLPERIOD", "01"}, {"NLROUNDACC", "9999"},
             {"NLROUNDTOL", "0"}, {"NLADJOPEN", "NO"}, {"NLSEQUENCE", "0000000000"},
             {"NLSEQGROUP", "0000000000"}, {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},
             {"CONNLDISCR", "NO"}, {"NLMULTI", "NO"}, {"PLCONTMETH", "0"},
             {"PLCONTPOST", "DOCUMENT"}, {"PLNLCONTRL", "2100"}, {"PLCLOSZERO", "NO"},
             {"FA_INSTAL", "YES"}, {"FAIPLINV", "YES"}, {"FASTATUS", "READY"},
             {"FAPERIOD", "01/26"}, {"FAPERIODS", "12"}, {"FAVALDEC", "2"},
             {"FAHISTORY", "YES"}, {"FALASTNO", "0000000041"}, {"FAIGLENT", "NO"},
             {"FADSPOST", "NO"}, {"FATEMPLATE", "00000"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    // Accounts that a posting may use. 1700 is deliberately missing from the list: the test of a
    // refused transfer file needs an account that is not in the ledger, so adding it here would
    // break that test.
    for (const char* code : {"2100", "2200", "5000", "5001", "5999", "1500", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    // Control account row for the purchase ledger, with its key "P" padded to 11 columns. It names
    // 2100, the same account as PLNLCONTRL above.
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    std::snprintf(row, sizeof row, "%-11.11s", "P");
    std::snprintf(row + cecont::kCa, 17, "%s", "2100");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
    // The audit files faauda.m and faaudd.m are read back from this directory as plain files, so
    // it has to exist even if no table has created it.
    fs::create_directories(Dir() / "fafiles");
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    fa_cca_reset();
    pltest::PlImportTest::TearDown();
  }

  // Imports one invoice of batch 0001 with `lines` lines of 100.00 each on
  // code `code`, not posted.
  void Import(int lines = 1, const std::string& code = "5000",
              const std::string& invoice = "A1") {
    std::vector<std::string> input;
    pltest::Hdr h;
    h.invoice = invoice;
    char value[32];
    // The header value has to agree with the lines below it: 11 lines of 100.00 give 1100.00.
    std::snprintf(value, sizeof value, "%d.00", 100 * lines);
    h.value = value;
    input.push_back(H(h));
    for (int i = 0; i < lines; ++i) input.push_back(D(code, "100.00", "Z", "G"));
    Input("F.TXT", input);
    ASSERT_EQ(Run({"pl:plinvif", "F.TXT", "", "n"}), 0) << stderr_ << RunLog();
    ASSERT_FALSE(Pages().empty()) << stderr_ << Log() << RunLog();
  }

  // Marks line `slot` of batch row `n` (0 the first) with `flag` and
  // template `number`.
  void Mark(int n, int slot, const char* flag, const char* number) {
    int h = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    std::vector<char> row(plinvrow::kRowLength + 16, '\0');
    std::vector<char> x(2048, '\0');
    char key[kMaxKeyLength + 1] = {};
    char mode = 'F';
    // Rows are reached only by walking: 'F' reads the first and 'N' each one after it, so n = 1
    // takes two reads. The extension columns are selected again before every extended read, and
    // once more before the rewrite.
    for (int i = 0; i <= n; ++i) {
      file_select_ext(kFaPlinvTable, 469, 0);
      ASSERT_GE(readx(kFaPlinvTable, h, mode, 1, key, i == n ? 1 : 0, row.data(), x.data(), 0,
                      plinvrow::kRowLength, 0),
                1) << *fw::Geterrcode() << " " << Pages().size();
      mode = 'N';
    }
    // Flags lie 2 bytes apart and template numbers 10 bytes apart, each with its closing zero. For
    // slot 1 the flag is at +2 and the number at +10 from the start of its group.
    std::snprintf(x.data() + fa_flag_offset(kFaPlinvTable) + 2 * slot, 2, "%s", flag);
    std::snprintf(x.data() + fa_tempno_offset(kFaPlinvTable) + 10 * slot, 10, "%s", number);
    file_select_ext(kFaPlinvTable, 469, 0);
    ASSERT_GE(rewritex(kFaPlinvTable, h, row.data(), x.data(), nullptr, plinvrow::kRowLength, 0),
              0);
    fw::dbi_close(h);
  }

  int Post() {
    // Headless popups go to stderr, and googletest allows one stderr capture at a time. Post must
    // therefore not be called while a test has a capture of its own running. popups_ holds the
    // text of the latest run only.
    testing::internal::CaptureStderr();
    const int result = plipst("PI0001  ", "  ", "", "", "pl", "y");
    popups_ = testing::internal::GetCapturedStderr();
    return result;
  }

  std::vector<std::string> Assets() { return cbtest::TableRows("fafiles/famast.m", kFaAssetRowLength); }
  std::vector<std::string> Templates() {
    return cbtest::TableRows("fafiles/fatemp.m", kFaTemplateLength);
  }
  std::vector<std::string> History() { return cbtest::TableRows("fafiles/fahist.m", 81); }
  std::string Spool() {
    std::string all;
    // Iterating over a directory that does not exist would throw, so a run that printed nothing
    // gives an empty text.
    if (!fs::exists(Dir() / "spool")) return all;
    for (auto& e : fs::directory_iterator(Dir() / "spool")) all += cbtest::ReadFile(e.path());
    return all;
  }
  bool Posted() {
    // A batch without rows also counts as posted. Import guards against that by asserting that
    // there is at least one row.
    for (auto& p : Pages()) {
      if (p[plinvrow::kPostingInd] != 'Y') return false;
    }
    return true;
  }

  std::string popups_;
};

// 07/21 is split into period 7 and year 21, and turned round to 21/07 for the history, so that
// keys sort by year first. An analysis title is cut to 12 characters and followed by a blank. The
// history switch is -1 when on, so code should test it for non-zero, not for 1.
TEST_P(FaPostingTest, SettingsAreReadFromTheSystemKeys) {
  ASSERT_EQ(fw::syskey_write("FAPERIOD", "07/21"), 0);
  ASSERT_EQ(fw::syskey_write("FAANAL3", "ABCDEFGHIJKLMNO"), 0);
  fa_settings_rec s;
  ASSERT_EQ(fa_settings(&s), 1);
  EXPECT_EQ(s.period, 7);
  EXPECT_EQ(s.year, 21);
  EXPECT_STREQ(s.fa_period, "07/21");
  EXPECT_STREQ(s.hist_period, "21/07");
  EXPECT_STREQ(s.anal_titles[2], "ABCDEFGHIJKL ");
  EXPECT_STREQ(s.val_format, "%20.2f");
  EXPECT_EQ(s.history, -1);
  EXPECT_EQ(s.gl_transfer, 0);
  EXPECT_EQ(fa_enabled(&s, "pl"), 1);
  // The period end running switches the integration off.
  ASSERT_EQ(fw::syskey_write("FASTATUS", "NOMA"), 0);
  fa_settings(&s);
  testing::internal::CaptureStderr();
  EXPECT_EQ(fa_enabled(&s, "pl"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("NOMA"), std::string::npos);
}

// 0 means a match and -1 none. An x accepts any character, so 1050 fits 10xx and 1150 does not. A
// code may stop before the pattern does, which is why 10 and even the empty code match, but it may
// not be longer: 10500 fails.
TEST_P(FaPostingTest, CodesMatchTheirAccountPattern) {
  struct Case {
    const char* code;
    const char* pattern;
    int result;
  } cases[] = {{"1050", "10xx", 0}, {"10", "10xx", 0},  {"10500", "10xx", -1},
               {"1150", "10xx", -1}, {"1500", "1500", 0}, {"", "10xx", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(fa_code_match(c.code, c.pattern), c.result) << c.code << " " << c.pattern;
  }
}

// One marked line is followed through everything the posting leaves behind. The last number used
// is 41 and 42 is reserved, so the asset becomes 43 and FALASTNO moves on to 43 as well, leaving
// the gap.
TEST_P(FaPostingTest, ACapitalLineCreatesTheNextNumberedAsset) {
  // Template T00002 reserves 0000000042: the new asset skips it.
  PutTemplate({.number = "T00002", .asset = "0000000042"});
  PutTemplate({.number = "T00001", .asset = ""});
  Import();
  Mark(0, 0, "c", "T00001");
  ASSERT_EQ(Post(), 0) << popups_ << RunLog();
  EXPECT_TRUE(Posted());
  auto assets = Assets();
  ASSERT_EQ(assets.size(), 1u) << popups_;
  EXPECT_EQ(Text(assets[0], 0, 16), "0000000043");
  EXPECT_EQ(Text(assets[0], fa_asset::kDescription, 22), "Lathe");
  EXPECT_EQ(Text(assets[0], fa_asset::kPeriodCreated, 6), "01/26");
  EXPECT_EQ(Text(assets[0], fa_asset::kFlag, 2), "Y");
  EXPECT_DOUBLE_EQ(Num(assets[0], fa_asset::kCost), 1000);
  EXPECT_DOUBLE_EQ(Num(assets[0], fa_asset::kWdv), 1000);
  EXPECT_EQ(std::string(fw::syskey("FALASTNO", 1)), "0000000043");
  // The value read above comes without padding, so the stored width of 30 is checked in the table
  // itself.
  if (GetParam() == tptest::Engine::kSqlite) {
    // Ten digits and 20 blanks, as stored.
    EXPECT_EQ(tptest::Sql("SELECT '[' || value || ']' FROM \"" + fw::db_table_name("sysdir.m") +
                          "\" WHERE name = 'FALASTNO'"),
              "[0000000043" + std::string(20, ' ') + "]");
  }
  // The template is used and names its asset.
  for (auto& t : Templates()) {
    if (Text(t, 0, 10) != "T00001") continue;
    EXPECT_EQ(Text(t, fa_tmpl::kStatus, 2), "1");
    EXPECT_EQ(Text(t, fa_tmpl::kAssetNo, 16), "0000000043");
  }
  auto history = History();
  ASSERT_EQ(history.size(), 1u);
  // The history key is the asset number padded to 14 columns followed by the period with the year
  // first, so an asset's entries sort by time.
  EXPECT_EQ(Text(history[0], 0, 20), "0000000043    26/01");
  EXPECT_EQ(Text(history[0], 20, 2), "a");
  EXPECT_EQ(Text(history[0], 22, 32), "FAI - Lathe");
  EXPECT_EQ(cbtest::ReadFile(Dir() / "fafiles/faauda.m"), "0000000043    \n");
  EXPECT_NE(RunLog().find("Asset 0000000043 created from template T00001"), std::string::npos)
      << RunLog();
  EXPECT_NE(Spool().find("Asset 0000000043 Lathe created from document A1"), std::string::npos) << Spool();
  EXPECT_EQ(plipst_last_totals().assets, 1);
}

// A number reserved by the template is taken as it stands and the numbering is not consulted, so
// FALASTNO stays at 41. The flag is a capital C here, where other tests use a small one: both mark
// the line.
TEST_P(FaPostingTest, AReservedNumberIsUsedAndFalastnoStays) {
  PutTemplate({.number = "T00001", .asset = "0000000100"});
  ASSERT_EQ(fw::syskey_write("FAHISTORY", "NO"), 0);
  Import();
  Mark(0, 0, "C", "T00001");
  ASSERT_EQ(Post(), 0) << popups_;
  auto assets = Assets();
  ASSERT_EQ(assets.size(), 1u) << popups_;
  EXPECT_EQ(Text(assets[0], 0, 16), "0000000100");
  EXPECT_EQ(std::string(fw::syskey("FALASTNO", 1)), "0000000041");
  EXPECT_TRUE(History().empty());
  // The audit file is written with history off too.
  EXPECT_EQ(cbtest::ReadFile(Dir() / "fafiles/faauda.m"), "0000000100    \n");
}

// Both lines name the same parent within one posting, so the counter has to be written back
// between them. It starts at 1, gives 0001 and 0002, and ends at 3. A second line reading the old
// counter would ask for 0001 again. The add-ons' own counters are 0.
TEST_P(FaPostingTest, AddOnsTakeTheParentsNextSuffix) {
  PutAsset("0000000007", "", 500, 500, 0, 1);
  PutTemplate({.number = "T00001", .asset = "0000000007", .add_on = 1, .cost = 10});
  PutTemplate({.number = "T00002", .asset = "0000000007", .add_on = 1, .cost = 20});
  Import(2);
  Mark(0, 0, "c", "T00001");
  Mark(0, 1, "c", "T00002");
  ASSERT_EQ(Post(), 0) << popups_;
  auto assets = Assets();
  ASSERT_EQ(assets.size(), 3u) << popups_;
  EXPECT_EQ(Text(assets[0], 0, 16), "0000000007");
  EXPECT_EQ(Text(assets[1], 0, 16), "00000000070001");
  EXPECT_EQ(Text(assets[2], 0, 16), "00000000070002");
  int next;
  std::memcpy(&next, assets[0].data() + fa_asset::kNextAddon, 4);
  EXPECT_EQ(next, 3);
  std::memcpy(&next, assets[1].data() + fa_asset::kNextAddon, 4);
  EXPECT_EQ(next, 0);
}

// A bad template is found before anything is written: the invoice rows stay at 'N' and asset
// 0000000007 remains the only one on file. The same asset serves three cases, as a number already
// taken and, when held or disposed of, as the parent an add-on asks for.
TEST_P(FaPostingTest, BadTemplatesRefuseTheWholeBatch) {
  struct Case {
    const char* name;
    TemplateSpec templ;
    bool asset_disposed;
    const char* message;
  } cases[] = {
      {"used", {.number = "T00001", .status = "1"}, false, "has been used already"},
      {"missing", {.number = "T00009"}, false, "not found"},
      {"reserved taken", {.number = "T00001", .asset = "0000000007"}, false, "in use by an existing"},
      {"add-on to nothing", {.number = "T00001", .asset = "0000000008", .add_on = 1}, false,
       "does not exist"},
      {"add-on to disposed", {.number = "T00001", .asset = "0000000007", .add_on = 1}, true,
       "has been disposed of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assets();
    Templates();
    Pages();
    // Every case uses T00001, asset 0000000007 and invoice A1 again, so the rows of the case
    // before have to go first.
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("fafiles/fatemp.m") + "\"");
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("fafiles/famast.m") + "\"");
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("plfiles/plinv.m") + "\"");
    PutAsset("0000000007", c.asset_disposed ? "01/01/26" : "", 500, 500);
    // For the missing case nothing is stored. The line still names T00001, which is then not on
    // file.
    if (std::string(c.name) != "missing") PutTemplate(c.templ);
    Import();
    Mark(0, 0, "c", "T00001");
    EXPECT_EQ(Post(), -1);
    EXPECT_NE(popups_.find(c.message), std::string::npos) << popups_;
    EXPECT_NE(popups_.find("nothing posted"), std::string::npos) << popups_;
    EXPECT_TRUE(plipst_last_totals().fa_refused);
    for (auto& p : Pages()) EXPECT_EQ(p[plinvrow::kPostingInd], 'N');
    EXPECT_EQ(Assets().size(), 1u);
  }
}

// The check goes on after the first bad line and into the next batch row, so the user sees all the
// faults of a batch at once. The failure message has to follow the second report, as it sums up
// both.
TEST_P(FaPostingTest, TwoBadLinesInTwoRowsAreBothReported) {
  PutTemplate({.number = "T00001", .status = "1"});
  PutTemplate({.number = "T00002", .status = "1"});
  Import(11);  // two batch rows: ten lines and one
  Mark(0, 0, "c", "T00001");
  Mark(1, 0, "c", "T00002");
  EXPECT_EQ(Post(), -1);
  const size_t first = popups_.find("T00001");
  const size_t second = popups_.find("T00002");
  const size_t failure = popups_.find("nothing posted");
  ASSERT_NE(first, std::string::npos) << popups_;
  ASSERT_NE(second, std::string::npos) << popups_;
  EXPECT_LT(second, failure);
}

TEST_P(FaPostingTest, MarkedLinesWhileTheIntegrationIsOffRefuseTheBatch) {
  // Off by FAIPLINV, or by the period end running (FASTATUS "NOMA").
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"FAIPLINV", "NO"}, {"FASTATUS", "NOMA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Pages();
    cbtest::TableRows("plfiles/plpifax.m", 150);
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("plfiles/plinv.m") + "\"");
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("plfiles/plpifax.m") + "\"");
    // Both keys are put back to their working values before one is changed. Otherwise the second
    // case would still have FAIPLINV at NO and would not show what FASTATUS does.
    ASSERT_EQ(fw::syskey_write("FAIPLINV", "YES"), 0);
    ASSERT_EQ(fw::syskey_write("FASTATUS", "READY"), 0);
    ASSERT_EQ(fw::syskey_write(c.key, c.value), 0);
    // The invoice number differs from case to case: NNO, then NNOMA.
    Import(1, "5000", std::string("N") + c.value);
    Mark(0, 0, "y", "T00001");
    EXPECT_EQ(Post(), -1);
    EXPECT_FALSE(Posted());
    EXPECT_NE(RunLog().find("nothing posted"), std::string::npos) << RunLog();
    if (std::string(c.value) == "NOMA") {
      EXPECT_NE(popups_.find("FASTATUS NOMA"), std::string::npos) << popups_;
    }
    // Without such a line the batch posts, with no asset work.
    Mark(0, 0, "", "");
    EXPECT_EQ(Post(), 0) << popups_;
    EXPECT_TRUE(Posted());
    EXPECT_TRUE(Assets().empty());
  }
}

// The invoice charges 100 to 5000, and the transfer then moves it to 1500, the additions account
// of category PLNT. That leaves 100 on 1500, 0 on 5000 and a ledger that still sums to 0. The
// amount moved is the line's 100, not the template's cost of 1000.
TEST_P(FaPostingTest, TheTransferMovesTheLineOntoTheAdditionsAccount) {
  ASSERT_EQ(fw::syskey_write("FAIGLENT", "YES"), 0);
  std::vector<char> cat(352, '\0');
  std::snprintf(cat.data(), 6, "%s", "PLNT");
  std::snprintf(cat.data() + 154, 18, "%s", "1500");
  int h = AOpen("fafiles/fanlcat.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, cat.data(), 352, 0), 0);
  fw::dbi_close(h);
  PutTemplate({.number = "T00001"});
  Import();
  Mark(0, 0, "c", "T00001");
  ASSERT_EQ(Post(), 0) << popups_ << RunLog();
  EXPECT_DOUBLE_EQ(tptest::MastBalance("1500", "current_balance"), 100) << popups_ << RunLog();
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5000", "current_balance"), 0);
  EXPECT_NEAR(tptest::SqlNumber("SELECT coalesce(sum(current_balance), 0) FROM " +
                                tptest::NlTable("nlmast.m")),
              0, 1e-9);
  EXPECT_NE(Spool().find("Transfer posted to 1500"), std::string::npos) << Spool();
  // No posting file is left behind.
  for (auto& e : fs::recursive_directory_iterator(Dir())) {
    // Searching backwards from position 0 can match only at the start of the name, so this tests
    // for a prefix.
    EXPECT_EQ(e.path().filename().string().rfind("plfn", 0), std::string::npos) << e.path();
  }
}

// The nominal posting refuses the transfer file (its additions account is
// not in the ledger). A refused file may have been posted in part before
// the routine stopped, so the run is rolled back like any run whose nominal
// posting failed: no asset, no posted invoice, nothing in the ledger.
TEST_P(FaPostingTest, ARefusedTransferFileRollsTheRunBack) {
  ASSERT_EQ(fw::syskey_write("FAIGLENT", "YES"), 0);
  std::vector<char> cat(352, '\0');
  std::snprintf(cat.data(), 6, "%s", "PLNT");
  // 1700 is not among the accounts of SetUp, and that is what makes the nominal posting refuse the
  // file.
  std::snprintf(cat.data() + 154, 18, "%s", "1700");
  int h = AOpen("fafiles/fanlcat.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, cat.data(), 352, 0), 0);
  fw::dbi_close(h);
  PutTemplate({.number = "T00001"});
  Import();
  Mark(0, 0, "c", "T00001");
  EXPECT_NE(Post(), 0) << popups_ << RunLog();
  EXPECT_FALSE(Posted());
  EXPECT_TRUE(Assets().empty());
  // The template has to be unused again, or a later posting of the same batch would be refused
  // because of it.
  EXPECT_EQ(Text(Templates().at(0), fa_tmpl::kStatus, 2), "0");
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5000", "current_balance"), 0) << RunLog();
  EXPECT_DOUBLE_EQ(tptest::MastBalance("2100", "current_balance"), 0);
}

// A transfer file that was never written has posted nothing, so there is nothing to undo: the
// asset stays and only the transfer is dropped, with a message in the run log and in the report.
// This differs from a refused file, which rolls the run back.
TEST_P(FaPostingTest, ATransferFileThatCannotBeWrittenIsReported) {
  fa_settings_rec s;
  fa_settings(&s);
  s.gl_transfer = 1;
  // Only this copy of the settings is changed. The directory does not exist, so creating the
  // transfer file in it fails.
  std::snprintf(s.work_dir, sizeof s.work_dir, "%s", "no/such/dir/");
  std::vector<char> cat(352, '\0');
  std::snprintf(cat.data(), 6, "%s", "PLNT");
  std::snprintf(cat.data() + 154, 18, "%s", "1500");
  int h = AOpen("fafiles/fanlcat.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, cat.data(), 352, 0), 0);
  fw::dbi_close(h);
  PutTemplate({.number = "T00001"});
  std::vector<char> row(1393, '\0');
  // The row key is the batch in 6 columns, the supplier in 8, the invoice in 10 and then the page,
  // 28 in all. The invoice therefore starts at byte 14.
  std::snprintf(row.data(), 29, "%s", "PI0001SUPP01  INV7      /001");
  std::snprintf(row.data() + 142, 18, "%s", "5000");
  std::vector<char> x(2048, '\0');
  x[fa_flag_offset(kFaPlinvTable)] = 'c';
  std::snprintf(x.data() + fa_tempno_offset(kFaPlinvTable), 10, "%s", "T00001");
  int spool = -1, output = -1;
  ASSERT_EQ(fw::spoolopn(fw::kSpoolReport, "fa_test", &spool, &output, ""), 0);
  const int log = fw::sysopen();
  std::vector<char> buffer(kFaTemplateLength + 16, '\0');
  testing::internal::CaptureStderr();
  EXPECT_EQ(fa_pl_integrate(log, -1, spool, row.data(), &s, buffer.data(), " ", "01", "01",
                            x.data()),
            1);
  testing::internal::GetCapturedStderr();
  fw::endprint("fai_creation");
  fw::spoolcl(spool, output);
  fw::sysclose(log);
  EXPECT_EQ(Assets().size(), 1u);
  EXPECT_NE(RunLog().find("the transfer to 1500 could not be written: transfer not posted"),
            std::string::npos)
      << RunLog();
  EXPECT_NE(Spool().find("transfer not posted"), std::string::npos) << Spool();
  EXPECT_DOUBLE_EQ(tptest::MastBalance("1500", "current_balance"), 0);
}

TEST_P(FaPostingTest, TheTemplatesOfAnInvoiceAreSavedRestoredAndCosted) {
  PutTemplate({.number = "T00001", .cost = 100});
  Import();
  Mark(0, 0, "c", "T00001");
  // The work table is opened after the import, whose end closes every table.
  const std::string path = fw::evalpath("", "fasave.w");
  ASSERT_EQ(fw::dbi_create(path.c_str(), 0, kFaTemplateSaveLength, -1, 1, 0, 32, 0, 0), 0);
  const int work = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(work, 0);
  const int batch = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  // The first 24 columns are batch, supplier and invoice without the page, so the key covers all
  // rows of the invoice.
  const std::string key = Pages()[0].substr(0, 24);
  fa_templates_save("", batch, work, key.c_str());
  // A second save keeps the first copy.
  tptest::Sql("UPDATE \"" + fw::db_table_name("fafiles/fatemp.m") +
              "\" SET description = 'Changed'");
  fa_templates_save("", batch, work, key.c_str());
  // Deleted, then restored: written again as first saved.
  std::vector<char> row(plinvrow::kRowLength + 16, '\0');
  testing::internal::CaptureStderr();
  fa_invoice_templates_delete(batch, row.data(), key.c_str(), "", 24, 0, -1, batch);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Templates().empty());
  fa_templates_restore("", key.c_str(), work, batch);
  auto t = Templates();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(Text(t[0], fa_tmpl::kDescription, 22), "Lathe");
  // The cost follows the line's amount (100.00): equal, nothing changes;
  // different, the template takes it.
  EXPECT_EQ(fa_template_cost_sync("T00001", 100), 0);
  fa_templates_cost_sync("", batch, work, key.c_str());
  EXPECT_DOUBLE_EQ(Num(Templates()[0], fa_tmpl::kCost), 100);
  // The direct call lowers the cost from 100 to 80 and returns 1 for a change. The run over the
  // invoice then takes the line's 100.00 and puts the cost back to 100.
  EXPECT_EQ(fa_template_cost_sync("T00001", 80), 1);
  fa_templates_cost_sync("", batch, work, key.c_str());
  EXPECT_DOUBLE_EQ(Num(Templates()[0], fa_tmpl::kCost), 100);
  fw::dbi_close(batch);
  fw::dbi_close(work);
}

// Values are divided by the rate and rounded to the two decimals of FAVALDEC: 1000.005 / 2 =
// 500.0025, which is stored as 500.00. The revaluation goes from 10 to 5 and the insured value
// from 20 to 10. The template's written-down value is 0, yet the asset starts with its converted
// cost.
TEST_P(FaPostingTest, ValuesInAnotherCurrencyAreConverted) {
  fa_settings_rec s;
  fa_settings(&s);
  PutTemplate({.number = "T00001", .cost = 1000.005, .rval = 10, .insured = 20});
  std::vector<char> row(1393, '\0');
  std::snprintf(row.data() + 14, 11, "%s", "INV9");
  testing::internal::CaptureStderr();
  int log = fw::sysopen();
  EXPECT_EQ(fa_create_asset("T00001", row.data(), 2, &s, log), 1);
  fw::sysclose(log);
  testing::internal::GetCapturedStderr();
  auto assets = Assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_DOUBLE_EQ(Num(assets[0], fa_asset::kCost), 500.00);
  EXPECT_DOUBLE_EQ(Num(assets[0], fa_asset::kWdv), 500.00);
  EXPECT_DOUBLE_EQ(Num(assets[0], fa_asset::kRevaluation), 5);
  EXPECT_DOUBLE_EQ(Num(assets[0], fa_asset::kInsured), 10);
}

TEST_P(FaPostingTest, ASecondRateOfZeroMeansNoConversion) {
  tptest::Features("DA0237,DA0659");
  tptest::EndRun();
  // Dividing by a rate of 0 would turn the 250 into infinity and the template's zero values into
  // NaN.
  PutTemplate({.number = "T00001", .cost = 250});
  Import();
  Mark(0, 0, "c", "T00001");
  // The row's second rate is 0: no NaN cost, the template's value stands.
  ASSERT_EQ(Post(), 0) << popups_;
  auto assets = Assets();
  ASSERT_EQ(assets.size(), 1u) << popups_;
  EXPECT_DOUBLE_EQ(Num(assets[0], fa_asset::kCost), 250);
}

// The sales side's operations on an existing asset.
class FaSalesOpsTest : public FaPostingTest {
 protected:
  void SetUp() override {
    FaPostingTest::SetUp();
    if (IsSkipped()) return;
    tptest::Features("DA0237,DA0476");
    tptest::EndRun();
    // The settings are read after the features have been changed, and every operation in these
    // tests is handed this copy. A test that writes a system key afterwards has to read them again
    // to see it.
    fa_settings(&s_);
  }
  // Runs fa_dispose or fa_adjust, which share this signature, for a sales invoice row. The
  // template number is fixed, so a test has to store its template as T00001. As in Post, the
  // popups of the call end up in popups_.
  int Apply(int (*op)(const char*, const char*, const fa_settings_rec*, const char*, int)) {
    std::vector<char> row(1376, '\0');
    std::snprintf(row.data(), 30, "%s", "SI0001CUST01  S1        /001");
    testing::internal::CaptureStderr();
    int log = fw::sysopen();
    const int result = op("T00001", row.data(), &s_, "sl", log);
    fw::sysclose(log);
    popups_ = testing::internal::GetCapturedStderr();
    return result;
  }
  fa_settings_rec s_{};
};

// The proceeds and the date come from the template's extension, while the history row also keeps
// the asset's own written-down value of 800. The second attempt needs a new template, T00002,
// because the first one is used by then, and it must fail on the asset itself.
TEST_P(FaSalesOpsTest, ADisposalRecordsItsProceeds) {
  PutAsset("0000000007", "", 1000, 800);
  FaTemplateExt ext{};
  std::snprintf(ext.module, sizeof ext.module, "sl");
  std::snprintf(ext.disp_date, sizeof ext.disp_date, "20/01/26");
  ext.proceeds = 1500;
  ext.template_type[0] = 'D';
  ext.approved[0] = 'A';
  PutTemplate({.number = "T00001", .asset = "0000000007", .add_on = 2}, &ext);
  ASSERT_EQ(Apply(fa_dispose), 1) << popups_;
  auto a = Assets();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(Text(a[0], fa_asset::kDisposalDate, 10), "20/01/26");
  EXPECT_EQ(Text(a[0], fa_asset::kDisposalPeriod, 6), "01/26");
  EXPECT_DOUBLE_EQ(Num(a[0], fa_asset::kProceeds), 1500);
  auto h = History();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(Text(h[0], 22, 32), "Proceeds 1500.00");
  EXPECT_DOUBLE_EQ(Num(h[0], 54), 800);
  // SetUp wrote NO, so the YES comes from the disposal.
  EXPECT_EQ(std::string(fw::syskey("FADSPOST", 1)), "YES");
  EXPECT_EQ(cbtest::ReadFile(Dir() / "fafiles/faaudd.m"), "0000000007    \n");
  // A second disposal is refused and changes nothing.
  PutTemplate({.number = "T00002", .asset = "0000000007", .add_on = 2}, &ext);
  std::vector<char> row(1376, '\0');
  testing::internal::CaptureStderr();
  EXPECT_EQ(fa_dispose("T00002", row.data(), &s_, "sl", -1), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("disposed of"), std::string::npos);
  EXPECT_EQ(History().size(), 1u);
}

// A cost of 1200 against 1000 adds 200 to the cost and to the written-down value, 800 to 1000. A
// revaluation of 900 is above 800, so the value rises to 900 with an adjustment of 100. One of 700
// is below it and leaves 800 alone, but still gets a history row. With no difference there is no
// history.
TEST_P(FaSalesOpsTest, AdjustmentsFollowTheTemplate) {
  struct Case {
    const char* name;
    double cost, rval;  // the template's; the asset holds cost 1000, wdv 800, rval 0
    double wdv;
    double new_wdv, cost_adj, wdv_adj;
    size_t history;
  } cases[] = {
      {"cost up", 1200, 0, 800, 1000, 200, 0, 1},
      {"revaluation over the value", 1000, 900, 800, 900, 0, 100, 1},
      {"revaluation under the value", 1000, 700, 800, 800, 0, 0, 1},
      {"nothing differs", 1000, 0, 800, 800, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assets();
    Templates();
    History();
    cbtest::TableRows("fafiles/fatempa.m", 126);
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("fafiles/fatempa.m") + "\"");
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("fafiles/fatemp.m") + "\"");
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("fafiles/famast.m") + "\"");
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("fafiles/fahist.m") + "\"");
    PutAsset("0000000007", "", 1000, 800);
    FaTemplateExt ext{};
    ext.template_type[0] = 'A';
    // The description is the one PutAsset stores, so that it does not count as a difference and
    // the case with nothing to adjust stays empty.
    PutTemplate({.number = "T00001", .asset = "0000000007", .description = "Old lathe",
                 .add_on = 3, .cost = c.cost, .wdv = c.wdv, .rval = c.rval},
                &ext);
    ASSERT_EQ(Apply(fa_adjust), 1) << popups_;
    auto a = Assets();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_DOUBLE_EQ(Num(a[0], fa_asset::kWdv), c.new_wdv);
    EXPECT_DOUBLE_EQ(Num(a[0], fa_asset::kCost), c.cost);
    EXPECT_DOUBLE_EQ(Num(a[0], fa_asset::kCostAdj), c.cost_adj);
    EXPECT_DOUBLE_EQ(Num(a[0], fa_asset::kWdvAdj + 16), c.wdv_adj);
    auto h = History();
    EXPECT_EQ(h.size(), c.history);
    if (std::string(c.name) == "cost up") {
      ASSERT_EQ(h.size(), 1u);
      // The history row holds the change at byte 54 and the new cost at byte 62.
      EXPECT_DOUBLE_EQ(Num(h[0], 54), 200);
      EXPECT_DOUBLE_EQ(Num(h[0], 62), 1200);
      EXPECT_EQ(Text(h[0], 22, 32), "Cost +200.00");
    }
    // The template counts as used even when it changed nothing.
    for (auto& t : Templates()) EXPECT_EQ(Text(t, fa_tmpl::kStatus, 2), "1");
  }
}

// ---------------------------------------------------------------------------
// Templates of sales-order lines and assets of invoiced purchase-order lines

constexpr const char* kOrder = "SO00000001";

// An order line and its templates are tied by link rows, so one line can carry several templates.
// The line's own columns say whether they are attached and of which type. Tests build these three
// parts with PutOrderLine, PutLink and PutTemplate, then check the order or apply a line. The
// order number and the four-digit line together form the key used throughout.
class FaOrderTest : public FaSalesOpsTest {
 protected:
  // Sales-order line `line` of kOrder with its extension columns.
  static void PutOrderLine(const char* line, const char* attached, const char* type) {
    std::vector<char> row(899, '\0');
    std::snprintf(row.data(), 16, "%-10.10s%s", kOrder, line);
    std::vector<char> x(4096, '\0');
    // Extension columns are found by name, so the helper does not depend on their position in the
    // row.
    std::snprintf(x.data() + fx_x_offset(45, "templates_attached"), 2, "%s", attached);
    std::snprintf(x.data() + fx_x_offset(45, "template_type"), 2, "%s", type);
    int h = AOpen("opfiles/opdet.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    file_select_ext(45, 633, 0);
    ASSERT_GE(writex(45, h, row.data(), x.data(), 0, 899, 0), 1) << *fw::Geterrcode();
    fw::dbi_close(h);
  }
  // The link of template `number` to order line `line` of kOrder.
  static void PutLink(const char* line, const char* number) {
    char row[24] = {};
    // The three parts take 10, 4 and 8 columns, 22 in all, and the rest of the 24-byte row stays
    // zero.
    std::snprintf(row, sizeof row, "%-10.10s%-4.4s%-8.8s", kOrder, line, number);
    int h = AOpen("opfiles/opdettp.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row, 24, 0), 0);
    fw::dbi_close(h);
  }
  static FaTemplateExt Ext(char type, bool approved = true) {
    FaTemplateExt ext{};
    std::snprintf(ext.module, sizeof ext.module, "op");
    std::snprintf(ext.orderkey, sizeof ext.orderkey, "%-10.10s0001", kOrder);
    std::snprintf(ext.disp_date, sizeof ext.disp_date, "20/01/26");
    ext.proceeds = 300;
    ext.template_type[0] = type;
    ext.approved[0] = approved ? 'A' : ' ';
    return ext;
  }
  // The lambda must not start a capture of its own, which rules out Post and Apply inside it. An
  // ASSERT that fails in there would leave only the lambda, so results are passed out through
  // captured variables.
  std::string Captured(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
  }
};

// Type N wants a number that no asset has yet, so 0000000077 passes and 0000000007 does not. Types
// D and A want an asset that exists and has not been disposed of, and an unapproved template is
// refused too. The valid cases have an empty message, which is found in any text, so for them only
// the return value counts.
TEST_P(FaOrderTest, EachTemplateOfAnOrderLineIsChecked) {
  PutAsset("0000000007", "", 1000, 800);
  PutAsset("0000000008", "15/01/26", 1000, 0);
  struct Case {
    const char* name;
    TemplateSpec templ;
    char type;
    bool approved;
    int valid;
    const char* message;
  } cases[] = {
      {"missing", {.number = "T00099"}, 'N', true, 0, "Order SO00000001: template T00099   not found"},
      {"not approved", {.number = "T00001", .asset = "0000000007"}, 'D', false, 0,
       "Order SO00000001: template T00001   has not been approved"},
      {"asset missing", {.number = "T00002", .asset = "0000000009"}, 'D', true, 0,
       "names asset 0000000009, which does not exist"},
      {"new asset on a number in use", {.number = "T00003", .asset = "0000000007"}, 'N', true, 0,
       "in use by an existing asset"},
      {"disposed", {.number = "T00004", .asset = "0000000008"}, 'A', true, 0,
       "names asset 0000000008, which has been disposed of"},
      {"disposal", {.number = "T00005", .asset = "0000000007"}, 'D', true, 1, ""},
      {"reserved number", {.number = "T00006", .asset = "0000000077"}, 'N', true, 1, ""},
  };
  int templates = -1, assets = -1;
  // All templates are stored before the read handles are opened. The missing one is left out, so
  // that its number is not on file.
  for (const Case& c : cases) {
    if (std::string(c.name) == "missing") continue;
    const FaTemplateExt ext = Ext(c.type, c.approved);
    PutTemplate(c.templ, &ext);
  }
  ASSERT_EQ(fa_template_handle(&templates, fw::kOpenRead, "", 1), 1);
  ASSERT_EQ(fa_asset_handle(&assets, fw::kOpenRead, "", 1), 1);
  std::vector<char> buffer(kFaTemplateLength + 16, '\0');
  char line[16];
  std::snprintf(line, sizeof line, "%-10.10s0001", kOrder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int valid = -1;
    const std::string popups = Captured([&] {
      valid = fa_op_line_check(templates, assets, line, buffer.data(), c.templ.number.c_str());
    });
    EXPECT_EQ(valid, c.valid);
    EXPECT_NE(popups.find(c.message), std::string::npos) << popups;
  }
  fa_close_handle(&templates);
  fa_close_handle(&assets);

  // The order: line 0001 carries a valid and an unapproved template, line
  // 0002 a missing one but no templates attached (not checked).
  PutOrderLine("0001", "y", "D");
  PutOrderLine("0002", "", "N");
  PutLink("0001", "T00005");
  PutLink("0002", "T00099");
  // The check of a whole order answers -1 when all is well and 0 when a template fails, unlike the
  // check of one template above, which answers 1 and 0.
  EXPECT_EQ(fa_op_templates_check(kOrder, &s_), -1);
  PutLink("0001", "T00001");
  std::string popups = Captured([&] { EXPECT_EQ(fa_op_templates_check(kOrder, &s_), 0); });
  EXPECT_NE(popups.find("template T00001   has not been approved"), std::string::npos) << popups;
  EXPECT_EQ(popups.find("T00099"), std::string::npos) << popups;
}

// One bad template does not stop the others of its line: T00001 disposes of its asset, while
// T00002, whose asset is not on file, is reported and passed over. The count is therefore 1, and
// the report names both.
TEST_P(FaOrderTest, AnOrderLineDisposesOfTheAssetsOfItsTemplates) {
  PutAsset("0000000007", "", 1000, 800);
  const FaTemplateExt ext = Ext('D');
  PutTemplate({.number = "T00001", .asset = "0000000007", .add_on = 2}, &ext);
  PutTemplate({.number = "T00002", .asset = "0000000009", .add_on = 2}, &ext);
  PutOrderLine("0001", "y", "d");
  PutLink("0001", "T00001");
  PutLink("0001", "T00002");
  int spool = -1, output = -1;
  ASSERT_EQ(fw::spoolopn(fw::kSpoolReport, "fa_test", &spool, &output, ""), 0);
  std::vector<char> buffer(kFaTemplateLength + 16, '\0');
  // Goes in as 1 to ask for the headings and is cleared once they are printed, so that a caller
  // can pass the same variable for the next line.
  int first = 1;
  int count = -1;
  char line[16];
  std::snprintf(line, sizeof line, "%-10.10s0001", kOrder);
  const std::string popups = Captured([&] {
    const int log = fw::sysopen();
    count = fa_op_integrate(log, -1, spool, line, &s_, buffer.data(), &first);
    fw::sysclose(log);
  });
  fw::endprint("fai_creation");
  fw::spoolcl(spool, output);
  EXPECT_EQ(count, 1) << popups;
  EXPECT_EQ(first, 0) << "the headings are printed once";
  auto a = Assets();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(Text(a[0], fa_asset::kDisposalDate, 10), "20/01/26");
  EXPECT_NE(popups.find("Order SO00000001: template T00002   names asset 0000000009"),
            std::string::npos)
      << popups;
  const std::string report = Spool();
  EXPECT_NE(report.find("Asset 0000000007 Lathe disposed of by order SO00000001"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Template T00002  : asset not disposed of"), std::string::npos) << report;
  EXPECT_NE(RunLog().find("Order line SO00000001"), std::string::npos) << RunLog();

  // A line whose templates are marked "n" applies none; a missing line
  // neither.
  PutOrderLine("0002", "N", "d");
  PutLink("0002", "T00001");
  std::snprintf(line, sizeof line, "%-10.10s0002", kOrder);
  EXPECT_EQ(fa_op_integrate(-1, -1, -1, line, &s_, buffer.data(), &first), 0);
  std::snprintf(line, sizeof line, "%-10.10s0003", kOrder);
  EXPECT_EQ(fa_op_integrate(-1, -1, -1, line, &s_, buffer.data(), &first), 0);
}

// The same routine creates assets when the line's type is N. The template's reserved number
// 0000000050 is used and its cost is taken over unchanged.
TEST_P(FaOrderTest, AnOrderLineCreatesTheAssetsOfItsTemplates) {
  const FaTemplateExt ext = Ext('N');
  PutTemplate({.number = "T00001", .asset = "0000000050"}, &ext);
  PutOrderLine("0001", "y", "N");
  PutLink("0001", "T00001");
  std::vector<char> buffer(kFaTemplateLength + 16, '\0');
  int first = 0;
  char line[16];
  std::snprintf(line, sizeof line, "%-10.10s0001", kOrder);
  int count = -1;
  const std::string popups = Captured(
      [&] { count = fa_op_integrate(-1, -1, -1, line, &s_, buffer.data(), &first); });
  EXPECT_EQ(count, 1) << popups;
  auto a = Assets();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(Text(a[0], 0, 16), "0000000050");
  EXPECT_DOUBLE_EQ(Num(a[0], fa_asset::kCost), 1000) << "rate 1: no conversion";
}

// The count starts at 41, finds 42 held by T00009 and settles on 43. That template is used
// already, yet its number still blocks. fa_asset_pending judges differently and lets only unused
// templates reserve a number.
TEST_P(FaOrderTest, FreshAssetNumbersPassOverEveryTemplatesNumber) {
  // A used template holds 42: the numbering of order assets skips it.
  PutTemplate({.number = "T00009", .status = "1", .asset = "0000000042"});
  char number[16] = {};
  ASSERT_EQ(fa_next_asset_no_tmpl(number), 1);
  EXPECT_STREQ(number, "0000000043");
  EXPECT_EQ(std::string(fw::syskey("FALASTNO", 1)), "0000000043");
  if (GetParam() == tptest::Engine::kSqlite) {
    EXPECT_EQ(tptest::Sql("SELECT '[' || value || ']' FROM \"" + fw::db_table_name("sysdir.m") +
                          "\" WHERE name = 'FALASTNO'"),
              "[0000000043" + std::string(20, ' ') + "]");
  }
}

// Quantity 3 takes the numbers 42, 43 and 44 from a single template. The template can name just
// one asset and ends up with the last, 0000000044, which is also where FALASTNO stops.
TEST_P(FaOrderTest, AnInvoicedOrderLineMakesOneAssetPerUnit) {
  PutTemplate({.number = "T00001", .asset = ""});
  FaPoLine line{};
  std::snprintf(line.key, sizeof line.key, "PO00000001  0001");
  line.quantity = 3;
  std::snprintf(line.fa_mark, sizeof line.fa_mark, "Y");
  std::snprintf(line.template_no, sizeof line.template_no, "T00001");
  std::vector<char> buffer(kFaTemplateLength + 16, '\0');
  int count = -1;
  const std::string popups = Captured(
      [&] { count = fa_po_integrate(-1, -1, -1, &line, &s_, buffer.data(), 0); });
  EXPECT_EQ(count, 3) << popups;
  std::vector<std::string> numbers;
  for (auto& a : Assets()) numbers.push_back(Text(a, 0, 16));
  EXPECT_EQ(numbers, (std::vector<std::string>{"0000000042", "0000000043", "0000000044"}));
  EXPECT_EQ(std::string(fw::syskey("FALASTNO", 1)), "0000000044");
  for (auto& t : Templates()) EXPECT_EQ(Text(t, fa_tmpl::kAssetNo, 16), "0000000044");
  // A line not marked for assets makes none.
  line.fa_mark[0] = 'n';
  EXPECT_EQ(fa_po_integrate(-1, -1, -1, &line, &s_, buffer.data(), 0), 0);
  EXPECT_EQ(Assets().size(), 3u);
}

// After 99999 the count starts again at 1. T00001 is on file, so the answer is T00002, and the key
// is stored as 00002 with its leading zeros.
TEST_P(FaPostingTest, TemplateNumbersWrapAndSkipNumbersOnFile) {
  ASSERT_EQ(fw::syskey_write("FATEMPLATE", "99999"), 0);
  PutTemplate({.number = "T00001"});
  int h = -1;
  ASSERT_EQ(fa_template_handle(&h, fw::kOpenRead, "", 1), 1);
  char number[16] = {};
  ASSERT_EQ(fa_template_next_number(number, h), 1);
  fa_close_handle(&h);
  EXPECT_STREQ(number, "T00002");
  EXPECT_EQ(std::string(fw::syskey("FATEMPLATE", 1)), "00002");
}

// Only a template with status "0" holds its number: 42 is pending, while the 50 of the used T00002
// is free. When a template is passed in with the flag set, its own reservation does not count, so
// that editing T00001 does not clash with itself.
TEST_P(FaPostingTest, PendingTemplatesReserveTheirAssetNumber) {
  PutTemplate({.number = "T00001", .asset = "0000000042"});
  PutTemplate({.number = "T00002", .status = "1", .asset = "0000000050"});
  std::vector<char> own(kFaTemplateLength, '\0');
  std::snprintf(own.data(), 10, "%s", "T00001");
  EXPECT_EQ(fa_asset_pending(nullptr, 0, "0000000042", ""), 1);
  EXPECT_EQ(fa_asset_pending(own.data(), 1, "0000000042", ""), 0);
  EXPECT_EQ(fa_asset_pending(nullptr, 0, "0000000050", ""), 0);
  EXPECT_EQ(fa_asset_pending(nullptr, 0, "0000000051", ""), 0);
}

TEST_P(FaPostingTest, DepartmentPositionsComeFromTheTemplate) {
  ASSERT_EQ(fw::syskey_write("FADEPTNO", "2"), 0);
  TemplateSpec t{.number = "T00001"};
  PutTemplate(t);
  int h = AOpen("fafiles/fatemp.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  std::vector<char> row(kFaTemplateLength, '\0');
  char key[kMaxKeyLength + 1] = "T00001  ";
  ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, row.data(), kFaTemplateLength), 0);
  // FADEPTNO 2 picks the second analysis field, which starts 12 bytes after the first. The x's of
  // the code take its leading characters, so three of them turn SALES into SAL and 10xxx0 into
  // 10SAL0. The code is changed in place and keeps its length.
  std::snprintf(row.data() + fa_tmpl::kAnalysis + 12, 11, "%s", "SALES");
  ASSERT_GE(ARewrite(h, row.data(), kFaTemplateLength, 0), 0);
  fw::dbi_close(h);
  char code[] = "10xxx0";
  fa_dept_substitute("T00001", code);
  EXPECT_STREQ(code, "10SAL0");
}

// A derived fixture does not inherit the instantiation of its base, so each of the three needs its
// own line or its tests would not run.
INSTANTIATE_TEST_SUITE_P(Engines, FaPostingTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, FaSalesOpsTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, FaOrderTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
