// Test helpers of the cash-book import tests: a company with the demo
// calendar, banks, VAT codes and cash-book keys, input line builders, runs
// of the programs through the framework's start routine, and readers of the
// batch rows and logs.
#ifndef TP_TESTS_PROGRAMS_CB_TEST_ENV_H_
#define TP_TESTS_PROGRAMS_CB_TEST_ENV_H_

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
#include "programs/cbpmtif.h"
#include "programs/program_entry.h"
#include "table/rowops.h"
#include "tp_paths.h"

namespace tp {
namespace cbtest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::trunc) << text;
}

// Loads the comma-separated `csv` (a heading row first) into `table`
// through a file in `dir`.
inline void LoadCsv(const fs::path& dir, const char* table, const std::string& csv) {
  fs::path file = dir / (std::string(table) + ".csv");
  WriteFile(file, csv);
  std::string error;
  ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
}

// Runs `args` (a program name and its parameters) through the framework's
// start routine as the executable would; its standard error goes to *err.
// Returns the exit status.
inline int RunProgram(std::vector<std::string> args, std::string* err) {
  args.insert(args.begin(), "tallyport");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  int status = fw::tmain(static_cast<int>(args.size()), argv.data(), "vexlan test 1.0",
                         &kPackageHeader, kProgramTable);
  *err = testing::internal::GetCapturedStderr();
  return status;
}

// The rows of the table at `path`, `length` bytes each, in the order of its
// first key.
inline std::vector<std::string> TableRows(const char* path, size_t length) {
  std::vector<std::string> rows;
  int h = fw::dbi_open(path, fw::kOpenRead);
  char key[kMaxKeyLength + 1] = {};  // room for any table's key
  std::string row(length, '\0');
  for (int mode = fw::kReadFirst;
       h >= 0 && fw::dbi_read(h, mode, key, 1, 0, row.data(), static_cast<int>(length));
       mode = fw::kReadNext) {
    rows.push_back(row);
  }
  if (h >= 0) fw::dbi_close(h);
  return rows;
}

// A header line of the standard fixed layout (310 columns, no reason).
inline std::string H(const std::string& batch, const std::string& doc, const std::string& payee,
                     const std::string& bank, const std::string& value,
                     const std::string& date = "05/01/26", const std::string& eff = "05/01/26",
                     const std::string& name = "Payee name") {
  char line[400];
  std::snprintf(
      line, sizeof line,
      "H%-8.8s%-10.10s%-8.8s%-16.16s%-30.30s%-120s%-8.8s %-30s%-30s%-8s%-20s%-12.12s%-8.8s",
      batch.c_str(), doc.c_str(), payee.c_str(), bank.c_str(), name.c_str(), "", date.c_str(), "",
      "", "", "", value.c_str(), eff.c_str());
  return line;
}

// A detail line of the standard fixed layout.
inline std::string D(const std::string& code, const std::string& value,
                     const std::string& vat = "S", const std::string& desc = "Line") {
  char line[128];
  std::snprintf(line, sizeof line, "D%-16.16s%-20.20s%-12.12sG%-3.3s%-30s", code.c_str(),
                desc.c_str(), value.c_str(), vat.c_str(), "");
  return line;
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

// A company set up like the demo company, today 10/01/2026.
class CbImportTest : public tptest::CompanyTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    unsetenv("TALLYPORT_KEYS");
    tptest::CompanyTest::SetUp();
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
    for (const char* t : {"cecaldr", "cbbank", "cevat", "ce_currency"}) {
      std::string error;
      ASSERT_TRUE(
          fw::load_csv(t, (demo / "tables" / (std::string(t) + ".csv")).string(), nullptr, &error))
          << error;
    }
    fs::create_directories(Dir() / "import/cbpmt/done");
    fs::create_directories(Dir() / "import/cbrec/done");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    tptest::CompanyTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
  }

  fs::path Dir() const { return company().dir(); }

  // Runs a program through the framework's start routine; the exit status.
  int Run(std::vector<std::string> args) {
    int status = RunProgram(std::move(args), &stderr_);
    company().MakeCurrent();
    return status;
  }

  // Runs attended with the scripted keys `keys` (one entry a line).
  int RunAttended(const std::string& program, const std::string& keys) {
    fs::path keys_file = Dir() / "keys.txt";
    WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    int status = Run({program});
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    company().MakeCurrent();
    transcript_ = ReadFile(Dir() / "keys.txt.transcript");
    return status;
  }

  // Rows of "cbbatch.m" in key order.
  std::vector<std::string> Rows() { return TableRows("cbfiles/cbbatch.m", cbbatch::kRowLength); }

  // The key text of each row.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (auto& r : Rows()) keys.push_back(r.substr(0, 32));
    return keys;
  }

  static double Value(const std::string& row, int offset) {
    double v;
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
  }
  static std::string Text(const std::string& row, int offset, int width) {
    return std::string(row.data() + offset, strnlen(row.data() + offset, width));
  }

  std::string PaymentLog() { return ReadFile(Dir() / "import/cbpmt/cbpmtif.log"); }
  std::string ReceiptLog() { return ReadFile(Dir() / "import/cbrec/cbrecif.log"); }
  std::string RunLog() { return ReadFile(Dir() / "log/run.log"); }
  // The single spooled report.
  std::string Report() {
    for (auto& e : fs::directory_iterator(Dir() / "spool")) return ReadFile(e.path());
    return "";
  }

  std::string stderr_;
  std::string transcript_;
};

}  // namespace cbtest
}  // namespace tp

#endif  // TP_TESTS_PROGRAMS_CB_TEST_ENV_H_
