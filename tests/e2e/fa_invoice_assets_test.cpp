// A purchase invoice whose line creates a fixed asset, end to end: the
// company is made and set up with tallyport-admin (init --demo, system keys,
// nominal accounts, the category with its additions account, the asset
// template), the invoice file is imported by "pl:plinvif" without posting,
// the clerk marks the line as a capital line of the template (the invoice
// entry that does so is not part of this package, so the test process plays
// it), having described the asset on the template entry screen (driven by
// scripted keys), and the purchase-invoice engine posts the batch: the next-numbered
// asset appears with its history and audit file line, the template is used,
// the fixed-asset report names the asset and the additions transfer leaves
// the ledger balanced. A second batch whose template was used already is
// refused whole. On SQLite and, with TALLYPORT_TEST_PG, on PostgreSQL.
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
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/db_engine.h"
#include "framework/report.h"
#include "framework/settings.h"
#include "posting/plipst.h"
#include "foundation/scripted_keys.h"
#include "framework/program.h"
#include "projects/fa_entry.h"
#include "projects/fixed_assets.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"
#include "tp_paths.h"

namespace {

namespace fs = std::filesystem;

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FaInvoiceAssetsE2E : public ::testing::TestWithParam<tptest::Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == tptest::Engine::kPostgres && tptest::TestPostgres().empty()) {
      GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
    }
    char tmpl[] = "/tmp/tp_fa_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp_ = tmpl;
    company_ = temp_ + "/company";
    saved_ = fw::company_dir();
    if (GetParam() == tptest::Engine::kPostgres) {
      db_ = fw::dbe::PostgresWithDatabase(tptest::TestPostgres(),
                                          "tp_fa_e2e_" + std::to_string(getpid()));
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
    fw::reset_reports();
    unsetenv("TALLYPORT_FEATURES");
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    tp::features_reset_caches();
  }

  // Runs `program` (tallyport-admin or tallyport) with `args`; its exit
  // status, its output in *out.
  int Exec(const char* program, const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::string result = temp_ + "/stdout";
    std::string cmd = "env TALLYPORT_HOME=" + ShellQuote(TP_BINARY_DIR) +
                      " TALLYPORT_COMPANY=" + ShellQuote(company_) +
                      " TALLYPORT_FEATURES=DA0237 TALLYPORT_TODAY=10/01/2026"
                      " TALLYPORT_TIME=09:30:00 TALLYPORT_USER=clerk";
    if (!db_.empty()) cmd += " TALLYPORT_DB=" + ShellQuote(db_);
    cmd += " " + ShellQuote(std::string(TP_BINARY_DIR) + "/" + program);
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " </dev/null >" + ShellQuote(result) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    if (out) *out = Slurp(result);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  int Admin(const std::vector<std::string>& args, std::string* out = nullptr) {
    return Exec("tallyport-admin", args, out);
  }
  void Load(const std::string& table, const std::string& text) {
    const std::string path = temp_ + "/" + table + ".csv";
    std::ofstream(path) << text;
    std::string out;
    ASSERT_EQ(Admin({"load", table, path}, &out), 0) << out;
  }
  void Import(const std::string& name, const std::string& invoice) {
    char header[256], detail[256];
    std::snprintf(header, sizeof header, "H%-4.4s%-8.8s%-10.10s%-10.10s%-8.8s%-8.8s%-20.20s%-20.20s%-8.8s%-8.8s",
                  "0001", "SUPP01", invoice.c_str(), "", "05/01/26", "", "100.00", "", "",
                  "05/01/26");
    std::snprintf(detail, sizeof detail, "D%-16.16s%-20.20s%-3.3s%-1.1s%-10.10s%-10.10s%-20.20s",
                  "5000", "Lathe", "Z", "G", "", "", "100.00");
    std::ofstream(company_ + "/import/plinv/" + name) << header << "\n" << detail << "\n";
    std::string out;
    ASSERT_EQ(Exec("tallyport", {"pl:plinvif", name, "", "n"}, &out), 0) << out;
  }

  // The session of the clerk in the company: marks the first unposted row's
  // first line "c" with template `number` and posts batch 0001.
  int MarkAndPost(const char* number) {
    fw::set_company_dir(company_);
    setenv("TALLYPORT_FEATURES", "DA0237", 1);
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    tp::features_reset_caches();
    {
      const int h = tp::AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
      EXPECT_GE(h, 0);
      std::vector<char> row(1393 + 16, '\0'), x(2048, '\0');
      char key[tp::kMaxKeyLength + 1] = {};
      for (char mode = 'F';; mode = 'N') {
        tp::file_select_ext(tp::kFaPlinvTable, 469, 0);
        if (tp::readx(tp::kFaPlinvTable, h, mode, 1, key, 0, row.data(), x.data(), 0, 1393, 0) <
            1) {
          ADD_FAILURE() << "no unposted row";
          break;
        }
        if (row[1080] != 'N') continue;
        tp::file_select_ext(tp::kFaPlinvTable, 469, 0);
        std::snprintf(key, sizeof key, "%.28s", row.data());
        tp::readx(tp::kFaPlinvTable, h, 'D', 1, key, 1, row.data(), x.data(), 0, 1393, 0);
        std::snprintf(x.data() + tp::fa_flag_offset(tp::kFaPlinvTable), 2, "c");
        std::snprintf(x.data() + tp::fa_tempno_offset(tp::kFaPlinvTable), 10, "%s", number);
        tp::file_select_ext(tp::kFaPlinvTable, 469, 0);
        EXPECT_EQ(tp::rewritex(tp::kFaPlinvTable, h, row.data(), x.data(), nullptr, 1393, 0), 1);
        break;
      }
      fw::dbi_close(h);
    }
    testing::internal::CaptureStderr();
    const int result = tp::plipst("PI0001  ", "  ", "", "", "pl", "y");
    popups_ = testing::internal::GetCapturedStderr();
    tptest::EndRun();
    return result;
  }

  std::string temp_, company_, saved_, db_, popups_;
};

TEST_P(FaInvoiceAssetsE2E, AMarkedInvoiceLineBecomesTheNextAsset) {
  std::string out;
  ASSERT_EQ(Admin({"init", company_, "--demo"}, &out), 0) << out;
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"NL_INSTAL", "YES"}, {"PLNLPOST", "YES"}, {"NLBASECURR", "GBP"},
           {"NLCURRTYPE", "1"}, {"NLCODESTR", "4"}, {"NLYEAR", "26"}, {"NLPERIOD", "01"},
           {"NLROUNDACC", "9999"}, {"NLROUNDTOL", "0"}, {"NLADJOPEN", "NO"},
           {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
           {"NLGROUPNO", "0000000000"}, {"PLCONTMETH", "0"}, {"PLCONTPOST", "DOCUMENT"},
           {"FA_INSTAL", "YES"}, {"FAIPLINV", "YES"}, {"FASTATUS", "READY"},
           {"FAPERIOD", "01/26"}, {"FAPERIODS", "12"}, {"FAVALDEC", "2"},
           {"FAHISTORY", "YES"}, {"FALASTNO", "0000000041"}, {"FAIGLENT", "YES"},
           {"FATEMPLATE", "00000"}, {"FANLCAT", "PLNT"}, {"FADEPCAT", "SL5"}}) {
    ASSERT_EQ(Admin({"syskey", "set", k, v}, &out), 0) << k << out;
  }
  // The demo company's accounts hold 2100, 5000 and 5999.
  Load("nlmast", "nominal_code,description,summarise\n1500,Plant additions,N\n");
  Load("cecont", "cont_key,ca_account\nP,2100\n");
  Load("fa_category", "code,description,additions\nPLNT,Plant,1500\n");
  Load("fa_dep_code", "code,description,method,life,delay\nSL5,Straight line,SLL,60,0\n");
  Import("FA1.TXT", "FA1");

  // The clerk describes the asset of the invoice line on the template entry
  // screen (the invoice entry that opens it is not part of this package).
  {
    fw::set_company_dir(company_);
    setenv("TALLYPORT_FEATURES", "DA0237", 1);
    tp::features_reset_caches();
    tp::FaDocRecord doc{};
    std::snprintf(doc.batch, sizeof doc.batch, "PI0001");
    std::snprintf(doc.document, sizeof doc.document, "FA1");
    std::snprintf(doc.account, sizeof doc.account, "SUPP01");
    doc.type = '1';
    doc.cost = 100;
    doc.cost_input = 1;
    char number[16] = {};
    tptest::ScriptedKeys keys({"<TAB>", "Lathe", "LATHE", "05/01/26", "<F9>", "<F9>"});
    fw::set_unattended(false);
    ASSERT_EQ(tp::fa_template_entry_run(number, &doc), 1) << keys.Transcript();
    EXPECT_STREQ(number, "T00001  ");
    EXPECT_STREQ(doc.category, "PLNT");
    tptest::EndRun();
  }

  ASSERT_EQ(MarkAndPost("T00001"), 0) << popups_;
  EXPECT_EQ(tp::plipst_last_totals().assets, 1);

  ASSERT_EQ(Admin({"dump", "fa_asset"}, &out), 0) << out;
  EXPECT_NE(out.find("0000000042,LATHE,Lathe"), std::string::npos) << out;
  ASSERT_EQ(Admin({"dump", "fa_template"}, &out), 0) << out;
  EXPECT_NE(out.find("T00001,PI0001,FA1,SUPP01,1,1,,PLNT,0000000042,LATHE,Lathe,SL5"),
            std::string::npos)
      << out;
  ASSERT_EQ(Admin({"dump", "fa_history"}, &out), 0) << out;
  EXPECT_NE(out.find("0000000042    26/01,a,FAI - Lathe"), std::string::npos) << out;
  EXPECT_EQ(Slurp(company_ + "/fafiles/faauda.m"), "0000000042    \n");
  ASSERT_EQ(Admin({"syskey", "get", "FALASTNO"}, &out), 0);
  EXPECT_NE(out.find("0000000042"), std::string::npos) << out;
  // The report of the run names the asset and the transfer.
  std::string spool;
  for (auto& e : fs::directory_iterator(company_ + "/spool")) spool += Slurp(e.path());
  EXPECT_NE(spool.find("Asset 0000000042 Lathe created from document FA1"), std::string::npos)
      << spool;
  EXPECT_NE(spool.find("Transfer posted to 1500"), std::string::npos) << spool;
  // The additions account carries the line; the ledger balances.
  {
    std::ofstream(temp_ + "/q.sql")
        << "SELECT nominal_code, current_balance FROM \"nlfiles/nlmast.m\" ORDER BY 1;\n";
    const std::string cmd = "env TALLYPORT_HOME=" + ShellQuote(TP_BINARY_DIR) +
                            " TALLYPORT_COMPANY=" + ShellQuote(company_) +
                            (db_.empty() ? std::string() : " TALLYPORT_DB=" + ShellQuote(db_)) +
                            " " + ShellQuote(std::string(TP_BINARY_DIR) + "/tallyport-admin") +
                            " sql <" + ShellQuote(temp_ + "/q.sql") + " >" +
                            ShellQuote(temp_ + "/nl.txt") + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string nl = Slurp(temp_ + "/nl.txt");
    EXPECT_NE(nl.find("1500\t100"), std::string::npos) << nl;
    EXPECT_NE(nl.find("2100\t-100"), std::string::npos) << nl;
    EXPECT_NE(nl.find("5000\t0"), std::string::npos) << nl;
  }

  // A second invoice naming the used template is refused whole, with a
  // failure status, and nothing of it is posted.
  Import("FA2.TXT", "FA2");
  EXPECT_EQ(MarkAndPost("T00001"), -1);
  EXPECT_NE(popups_.find("has been used already"), std::string::npos) << popups_;
  EXPECT_TRUE(tp::plipst_last_totals().fa_refused);
  ASSERT_EQ(Admin({"dump", "fa_asset"}, &out), 0);
  EXPECT_EQ(out.find("0000000043"), std::string::npos) << out;
  const std::string log = Slurp(company_ + "/log/run.log");
  EXPECT_NE(log.find("Asset 0000000042 created from template T00001"), std::string::npos) << log;
  EXPECT_NE(log.find("nothing posted"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Engines, FaInvoiceAssetsE2E, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
