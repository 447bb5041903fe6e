// An authoriser at work on an inter-company journal, end to end: the company
// is made and set up with tallyport-admin (init --demo, system keys, master
// rows loaded from CSV, the authoriser's password set), the authoriser logs
// in through scripted keys and authorises the held journal, whose control
// lines appear, and once the journal's transfer records are written
// tallyport-admin dump shows them and the journal's back-references. No
// program of the package opens these routines, so the test process plays the
// user; it runs on SQLite and, with TALLYPORT_TEST_PG, on PostgreSQL.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/db_engine.h"
#include "framework/program.h"
#include "framework/settings.h"
#include "nominal/ie_journal.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_test_env.h"
#include "nominal/nliefunc.h"
#include "nominal/nluactfns.h"
#include "table/handles.h"
#include "table/table_test_env.h"
#include "tp_paths.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class IeUserE2E : public ::testing::TestWithParam<tptest::Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == tptest::Engine::kPostgres && tptest::TestPostgres().empty()) {
      GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
    }
    char tmpl[] = "/tmp/tp_ie_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp_ = tmpl;
    company_ = temp_ + "/company";
    saved_ = fw::company_dir();
    if (GetParam() == tptest::Engine::kPostgres) {
      db_ = fw::dbe::PostgresWithDatabase(tptest::TestPostgres(),
                                          "tp_ie_e2e_" + std::to_string(getpid()));
    }
  }
  void TearDown() override {
    if (temp_.empty()) return;
    fw::db_end_of_run(true);
    std::string error;
    if (fw::is_company_dir(company_)) fw::remove_company(company_, &error);
    std::error_code ec;
    fs::remove_all(temp_, ec);
    if (!saved_.empty()) fw::set_company_dir(saved_);
    fw::reset_settings();
    unsetenv("TALLYPORT_FEATURES");
    tp::features_reset_caches();
  }

  // Runs tallyport-admin with `args` (and `input` on its standard input);
  // its exit status, its standard output in *out.
  int Admin(const std::vector<std::string>& args, std::string* out = nullptr,
            const std::string& input = "") {
    const std::string in = temp_ + "/stdin", result = temp_ + "/stdout";
    std::ofstream(in) << input;
    std::string cmd = "env TALLYPORT_HOME=" + Quote(TP_BINARY_DIR) + " TALLYPORT_COMPANY=" +
                      Quote(company_);
    if (!db_.empty()) cmd += " TALLYPORT_DB=" + Quote(db_);
    cmd += " " + Quote(std::string(TP_BINARY_DIR) + "/tallyport-admin");
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " <" + Quote(in) + " >" + Quote(result) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream got(result);
    std::stringstream text;
    text << got.rdbuf();
    if (out) *out = text.str();
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // Loads CSV `text` into `table` with tallyport-admin.
  void Load(const std::string& table, const std::string& text) {
    const std::string path = temp_ + "/" + table + ".csv";
    std::ofstream(path) << text;
    std::string out;
    ASSERT_EQ(Admin({"load", table, path}, &out), 0) << out;
  }

  std::string temp_, company_, saved_, db_;
};

TEST_P(IeUserE2E, AuthoriserLogsInAuthorisesAndTheTransferIsRecorded) {
  std::string out;
  ASSERT_EQ(Admin({"init", company_, "--demo"}, &out), 0) << out;
  // Line keys count on for the life of a process within one transfer number,
  // so each engine's run takes numbers of its own.
  const bool pg = GetParam() == tptest::Engine::kPostgres;
  const std::string number = pg ? "0000000201" : "0000000101";
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"NLBASECURR", "GBP"}, {"NLCODESTR", "4-2"}, {"NLYEAR", "26"}, {"NLPERIOD", "05"},
           {"IE_INSTAL", "YES"}, {"IESEQNUM", pg ? "200" : "100"}, {"NLAUTO", "NO"}}) {
    ASSERT_EQ(Admin({"syskey", "set", k, v}, &out), 0) << out;
  }
  Load("nluact",
       "user_id,manager,name,department,manager_name,allow_authorise,password,expiry_date,"
       "telephone,authorise_limit\n"
       "boss,boss,Anna Boss,Finance,,y,,,,-1\n"
       "clerk,boss,Carl Clerk,Finance,Anna Boss,n,,,,0\n");
  Load("iecodet",
       "company_code,description,pseudo_co_ind,pseudo_co,wd_co,machine_code,auto_post_ind,"
       "account_type\nAAA,Source,N,,company,,,\nBBB,Target,N,,other,,,\n");
  Load("iecmtab", "trans_type,map_name,description\nGLJ,ie_glj_header,Journals\n");
  Load("cecont", "cont_key,ca_account,asd_account,usd_account\nI,4000-??,5000-??,\n");
  ASSERT_EQ(Admin({"password", "nluapw", "boss"}, &out, "s3cret words\n"), 0) << out;
  ASSERT_EQ(Admin({"dump", "nluapw"}, &out), 0);
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;

  // The user's session on the company.
  fw::set_company_dir(company_);
  setenv("TALLYPORT_FEATURES", "DA0594", 1);
  tp::features_reset_caches();
  tptest::ScopedSettingsEnv user("TALLYPORT_USER", "clerk");
  for (const char* code : {"1234-56", "1234-57", "4000-56", "4000-57", "5000-56", "5000-57"}) {
    tptest::PutRow(tp::kNlmastTable, tptest::MasterRow(code));
  }
  const int jrn = tp::AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(jrn, 0);
  {
    std::vector<char> page(tp::kNljrnRowLength, '\0'), x(tp::kNljrnExtLength, '\0');
    tp::nljrn_page_key("J1", 0, page.data());
    std::snprintf(page.data() + tp::kJrDesc, 21, "Recharge");
    std::snprintf(page.data() + tp::kJrPeriod, 3, "05");
    std::snprintf(page.data() + tp::kJrTotalLines, 4, "%3d", 2);
    std::snprintf(page.data() + tp::kJrLineCount, 6, "2");
    page[tp::kJrStatus] = 'H';
    const tp::NlJournalLayout& m = tp::nl_journal_layout(false);
    const int s = tp::nljrn_first_slot();
    const double amounts[2] = {250, -250}, total = 250;
    for (int i = 0; i < 2; ++i) {
      std::snprintf(page.data() + m.nl_code + 18 * (s + i), 18, "%s", i ? "1234-57" : "1234-56");
      std::snprintf(page.data() + m.curr_code + 4 * (s + i), 4, "GBP");
      std::memcpy(page.data() + m.base_amount + 8 * (s + i), &amounts[i], 8);
      std::memcpy(page.data() + m.trans_amount + 8 * (s + i), &amounts[i], 8);
    }
    std::memcpy(page.data() + tp::kJrDebitTotal, &total, 8);
    std::memcpy(page.data() + tp::kJrCreditTotal, &total, 8);
    tp::jrn_x_put(x.data(), "authoriser", 9, "boss");
    tp::jrn_x_put(x.data(), "ie_status", 2, "S");
    tp::jrn_x_put(x.data(), "orig_source_co", 4, "AAA");
    tp::jrn_x_put(x.data(), "orig_target_co", 4, "BBB");
    ASSERT_EQ(tp::nljrn_writex(jrn, page.data(), x.data()), 1);
  }

  // The clerk logs in as the authoriser with his password and authorises.
  std::string who;
  {
    tptest::ScriptedKeys keys({"boss", "<F9>", "s3cret words"});
    fw::set_unattended(false);
    who = tp::auth_login(0);
    EXPECT_EQ(keys.Transcript().find("s3cret"), std::string::npos);
  }
  ASSERT_EQ(who, "boss");
  tp::nl_valid_ctx ctx{};
  tp::nl_files_open(tp::sysdir_handle(1, fw::kOpenRead), &ctx, 1);
  EXPECT_EQ(tp::journal_authorise(who.c_str(), "J1", &ctx), tp::kAuthOk);
  tp::nl_files_close(&ctx);
  {
    std::vector<char> page(tp::kNljrnRowLength), x(tp::kNljrnExtLength);
    char key[tp::kJrKeyLength + 1];
    tp::nljrn_page_key("J1", 0, key);
    ASSERT_EQ(tp::nljrn_readx(jrn, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
    EXPECT_NE(page[tp::kJrStatus], 'H');
    EXPECT_EQ(std::atoi(std::string(page.data() + tp::kJrTotalLines, 3).c_str()), 6);
    EXPECT_EQ(tp::jrn_x_letter(x.data(), tp::nljrn_first_slot() + 2), 'B');
    EXPECT_EQ(tp::jrn_x_text(x.data(), "authorised_by", 9), "boss");
  }
  // The journal is posted: its transfer records follow.
  EXPECT_EQ(tp::ie_journal_write("J1", -1), 1);
  fw::dbi_close(jrn);
  tptest::EndRun();

  ASSERT_EQ(Admin({"dump", "ieauhdr"}, &out), 0) << out;
  EXPECT_NE(out.find(number + ",GLJ,J1,"), std::string::npos) << out;
  ASSERT_EQ(Admin({"dump", "iegljdt"}, &out), 0) << out;
  EXPECT_NE(out.find(number + "0000000001,J1,1234-56"), std::string::npos) << out;
  EXPECT_NE(out.find(number + "0000000002,J1,1234-57"), std::string::npos) << out;
  EXPECT_EQ(out.find(number + "0000000003"), std::string::npos) << out;  // no control lines
  ASSERT_EQ(Admin({"dump", "nljrnie"}, &out), 0) << out;
  EXPECT_NE(out.find(number + "," + number), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Engines, IeUserE2E, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
