// A clerk finishes a sales order's despatch under legal paper, end to end:
// the company is made and set up with tallyport-admin (system keys, code
// tables, the order, its lines and their legal-paper rows loaded from CSV);
// the clerk accepts the packages and weight computed from the lines, then
// completes the order's legal-paper details, where a blank shipping hour is
// refused until one is typed; tallyport-admin dump then shows the details
// and the order's ICMS and IPI totals stored. No program of the package
// opens these screens, so the test process plays the clerk; it runs on
// SQLite and, with TALLYPORT_TEST_PG, on PostgreSQL.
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
#include "salesdocs/shipping.h"
#include "table/table_test_env.h"
#include "tp_paths.h"

namespace {

namespace fs = std::filesystem;

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class LpDespatchE2E : public ::testing::TestWithParam<tptest::Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == tptest::Engine::kPostgres && tptest::TestPostgres().empty()) {
      GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
    }
    char tmpl[] = "/tmp/tp_lp_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp_ = tmpl;
    company_ = temp_ + "/company";
    saved_ = fw::company_dir();
    if (GetParam() == tptest::Engine::kPostgres) {
      db_ = fw::dbe::PostgresWithDatabase(tptest::TestPostgres(),
                                          "tp_lp_e2e_" + std::to_string(getpid()));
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
    tp::features_reset_caches();
    tp::syskey_cache_clear();
  }

  // Runs tallyport-admin with `args`; its exit status, its output in *out.
  int Admin(const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::string result = temp_ + "/stdout";
    std::string cmd = "env TALLYPORT_HOME=" + ShellQuote(TP_BINARY_DIR) +
                      " TALLYPORT_COMPANY=" + ShellQuote(company_);
    if (!db_.empty()) cmd += " TALLYPORT_DB=" + ShellQuote(db_);
    cmd += " " + ShellQuote(std::string(TP_BINARY_DIR) + "/tallyport-admin");
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " </dev/null >" + ShellQuote(result) + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream got(result);
    std::stringstream text;
    text << got.rdbuf();
    if (out) *out = text.str();
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  void Load(const std::string& table, const std::string& text) {
    const std::string path = temp_ + "/" + table + ".csv";
    std::ofstream(path) << text;
    std::string out;
    ASSERT_EQ(Admin({"load", table, path}, &out), 0) << out;
  }

  std::string temp_, company_, saved_, db_;
};

TEST_P(LpDespatchE2E, PackagesAcceptedAndDetailsCompleted) {
  std::string out;
  ASSERT_EQ(Admin({"init", company_}, &out), 0) << out;
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"LEGALPAPER", "INVOICE"}, {"LPLOCSTATE", "SP"}, {"LPFREIGHT", "FRT"},
           {"LPINSURE", "INS"}, {"PL_INSTAL", "YES"}}) {
    ASSERT_EQ(Admin({"syskey", "set", k, v}, &out), 0) << out;
  }
  Load("cestate", "statcode,state_name,icms_base_pct\nSP,Sao Paulo,100\n");
  Load("ceopcod", "op_code,description,nature_of_op\n510,Sale,Sale in the state\n");
  Load("plsupp", "supplier,name\nCAR1,Fast Carriers\n");
  Load("cenatype", "natype,validation\n024,y\n047,y\n");
  Load("cenacode", "natype,code,description\n024,NF,Invoice\n047,ROAD,Road\n");
  Load("ophead", "order_no,customer,carrier,licence\nORD1,C1,CAR1,ABC1234\n");
  Load("opheadl",
       "order_no,doc_type,doc_layout,transit_code,use_code,del_state,surcharge,mode_of_tran,"
       "min_of_ship,vehicle_state\nORD1,NF,L1,5,10,SP,1,ROAD,30,SP\n");
  Load("opdet",
       "line_key,line_type,warehouse,product,net_amount,vat_amount,quantity,unit_weight\n"
       "ORD1      001,B,W1,P1,1000,100,10,2.5\n"
       "ORD1      002,B,W1,P2,500,50,3,1\n"
       "ORD1      003,N,,FRT,40,0,1,0\n");
  Load("opdetl",
       "line_key,pack_divisor,icms_tax_type,icms_amount,icms_discount\n"
       "ORD1      001,4,1,180,0\nORD1      002,1,1,90,0\nORD1      003,1,1,0,0\n");

  // The clerk's session on the company.
  fw::set_company_dir(company_);
  tp::features_reset_caches();
  tp::syskey_cache_clear();
  int packages = 0;
  double weight = 0;
  double lp_totals[5] = {};
  std::string transcript;
  {
    // The packages from the lines are accepted as offered; the details form
    // refuses the blank hour, which is then typed, and is accepted.
    tptest::ScriptedKeys keys({"<F9>", "<F9>", "<ENTER>", "10", "<F9>"});
    fw::set_unattended(false);
    tp::ship_tail_entry("ORD1", -1, &packages, &weight, 0, 0, lp_totals, 2);
    transcript = keys.Transcript();
  }
  tptest::EndRun();
  EXPECT_EQ(packages, 3 + 3) << transcript;  // 10 by 4 rounded up, and 3
  EXPECT_DOUBLE_EQ(weight, 28);
  EXPECT_DOUBLE_EQ(lp_totals[0], 270);  // ICMS
  EXPECT_DOUBLE_EQ(lp_totals[3], 150);  // IPI
  EXPECT_DOUBLE_EQ(lp_totals[4], 40);   // freight
  EXPECT_NE(transcript.find("The hour of shipping must be from 0 to 24"), std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("Sale in the state"), std::string::npos) << transcript;

  ASSERT_EQ(Admin({"dump", "opheadl"}, &out), 0) << out;
  std::istringstream lines(out);
  std::string head;
  std::string row;
  std::getline(lines, head);
  std::getline(lines, row);
  auto column = [&](const std::string& name) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::stringstream h(head);
    std::stringstream r(row);
    for (std::string s; std::getline(h, s, ',');) names.push_back(s);
    for (std::string s; std::getline(r, s, ',');) values.push_back(s);
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
      if (names[i] == name) return values[i];
    }
    return std::string("?");
  };
  EXPECT_EQ(column("hour_of_ship"), "10") << out;
  EXPECT_EQ(column("transit_code"), "5") << out;
  EXPECT_EQ(std::stod(column("icms_tax_tot")), 270) << out;
  EXPECT_EQ(std::stod(column("ipi_tax_tot")), 150) << out;
  EXPECT_EQ(std::stod(column("icms_base_val")), 1540) << out;
}

INSTANTIATE_TEST_SUITE_P(Engines, LpDespatchE2E, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
