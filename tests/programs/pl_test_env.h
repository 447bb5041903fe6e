// Test helpers of the purchase-invoice import tests: a company per engine
// set up like the demo company (calendar, VAT codes, currencies, suppliers,
// purchase-ledger keys), line builders of the fixed layout, runs of the
// program through the framework's start routine, and readers of the pages.
#ifndef TP_TESTS_PROGRAMS_PL_TEST_ENV_H_
#define TP_TESTS_PROGRAMS_PL_TEST_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "programs/cb_test_env.h"
#include "programs/plinvif.h"
#include "programs/program_entry.h"
#include "tp_paths.h"

namespace tp {
namespace pltest {

namespace fs = std::filesystem;

using cbtest::ReadFile;
using cbtest::WriteFile;

// Fields of a header line of the fixed layout.
struct Hdr {
  std::string batch = "0001", supplier = "SUPP01", invoice = "INV1", value = "100.00";
  std::string date = "05/01/26", due = "", discount = "", sett = "", eff = "05/01/26";
  std::string reg = "", second_ref = "", our_ref = "", analysis_a = "";
};

inline std::string H(const Hdr& h) {
  char line[256];
  std::snprintf(line, sizeof line,
                "H%-4.4s%-8.8s%-10.10s%-10.10s%-8.8s%-8.8s%-20.20s%-20.20s%-8.8s%-8.8s%-10.10s"
                "%-20.20s%-3.3s%-10.10s%-1.1s",
                h.batch.c_str(), h.supplier.c_str(), h.invoice.c_str(), h.second_ref.c_str(),
                h.date.c_str(), h.due.c_str(), h.value.c_str(), h.discount.c_str(),
                h.sett.c_str(), h.eff.c_str(), h.analysis_a.c_str(), "", "", h.our_ref.c_str(),
                h.reg.c_str());
  std::string s = line;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A detail line of the fixed layout; `analysis` fills columns 102-131.
inline std::string D(const std::string& code, const std::string& value,
                     const std::string& vat = "S", const std::string& type = "G",
                     const std::string& desc = "Line", const std::string& analysis = "") {
  char line[256];
  std::snprintf(line, sizeof line, "D%-16.16s%-20.20s%-3.3s%-1.1s%-10.10s%-10.10s%-20.20s%-20.20s%s",
                code.c_str(), desc.c_str(), vat.c_str(), type.c_str(), "", "", value.c_str(), "",
                analysis.c_str());
  std::string s = line;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

// A company set up like the demo company, today 10/01/2026, per engine.
class PlImportTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    unsetenv("TALLYPORT_KEYS");
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fs::path demo = fs::path(TP_SOURCE_DIR) / "resources/demo";
    std::ifstream keys(demo / "syskeys.txt");
    std::string line;
    while (std::getline(keys, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t b = line.find(' ');
      fw::syskey_write(line.substr(0, b).c_str(), fw::demo_text(line.substr(b + 1)).c_str());
    }
    // The imports are tested on their own, without the nominal ledger the
    // demo company installs (its accounts are not loaded here).
    fw::syskey_write("NL_INSTAL", "NO");
    for (const char* t : {"cecaldr", "cevat", "ce_currency", "plsupp"}) {
      std::string error;
      ASSERT_TRUE(
          fw::load_csv(t, (demo / "tables" / (std::string(t) + ".csv")).string(), nullptr, &error))
          << error;
    }
    fs::create_directories(Dir() / "import/plinv/done");
  }
  void Load(const char* table, const std::string& csv) { cbtest::LoadCsv(Dir(), table, csv); }
  // Conversion records (with DA0659): pounds are dollars times 0.8 and
  // Canadian dollars divided by 1.25, in period 01 of 2026.
  void LoadPoundConversions() {
    Load("cecucod.m", "code,description,decimals,language\nGBP,Pound sterling,2,ENG\n"
                      "USD,US dollar,2,ENG\nCAD,Canadian dollar,2,ENG\n");
    Load("cecutyp.m", "currency_type,description,frequency\n1,Monthly,P\n");
    Load("cecuop.m", "pair_key,code_a,code_b,currconv\nGBPUSD,GBP,USD,*\nGBPCAD,GBP,CAD,/\n");
    Load("cecupai.m",
         "pair_key,code_a,code_b,significant_digits,fixed_indicator,sub_denomination\n"
         "GBPUSD,GBP,USD,5,N,N\nGBPCAD,GBP,CAD,5,N,N\n");
    Load("cerate.m",
         "rate_key,rate\n\"GBP26USD1         01\",0.8\n\"GBP26CAD1         01\",1.25\n");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
  }

  fs::path Dir() const { return company().dir(); }

  void Input(const std::string& name, const std::vector<std::string>& lines) {
    WriteFile(Dir() / "import/plinv" / name, Lines(lines));
  }

  // Runs a program through the framework's start routine; the exit status.
  int Run(std::vector<std::string> args) {
    int status = cbtest::RunProgram(std::move(args), &stderr_);
    company().MakeCurrent();
    return status;
  }

  // The pages of plinv.m in key order.
  std::vector<std::string> Pages() {
    return cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength);
  }
  // The page keys.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (auto& r : Pages()) keys.push_back(r.substr(0, 28));
    return keys;
  }

  static double Value(const std::string& row, int offset) {
    double v;
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
  }
  static int Int(const std::string& row, int offset) {
    int32_t v;
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
  }
  static std::string Text(const std::string& row, int offset, int width) {
    std::string s(row.data() + offset, strnlen(row.data() + offset, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  std::string Log() { return ReadFile(Dir() / "import/plinv/plinvif.log"); }
  std::string RunLog() { return ReadFile(Dir() / "log/run.log"); }

  std::string stderr_;
};

}  // namespace pltest
}  // namespace tp

#endif  // TP_TESTS_PROGRAMS_PL_TEST_ENV_H_
