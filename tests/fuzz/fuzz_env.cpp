/*
 * Keeps one test company for the whole fuzz process and lets the fuzz targets write files into it,
 * run programs against it, count rows and clear up between inputs. Company creates it on the first
 * call and makes it current on every call; the helpers that write files, run programs or reset go
 * through it. CountRows does not, so a target has to have called one of the others before. Rows
 * and files outlast an input, so a target calls ResetRuns to start the next one clean.
 */
#include "fuzz/fuzz_env.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fixtures/company.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "programs/program_entry.h"
#include "tp_paths.h"

namespace tpfuzz {

namespace {

namespace fs = std::filesystem;

// The company lives until the process ends and is never destroyed: its end
// of run would call the modules' run-state routines after statics they use
// are gone. Its temporary directory is removed at exit instead.
tptest::TestCompany*& Shared() {
  // Handed out by reference, so that Company can fill in the pointer on its first call.
  static tptest::TestCompany* company = nullptr;
  return company;
}

std::string& TempDir() {
  // Never freed, so the string is still valid when the exit handler reads it.
  static std::string* dir = new std::string;
  return *dir;
}

void RemoveTempDir() {
  // With an error code remove_all reports failure without throwing, which at exit would end the
  // process.
  std::error_code ec;
  if (!TempDir().empty()) fs::remove_all(TempDir(), ec);
}

// Aborts so that a broken set-up shows up as a crash and not as a run that tested nothing.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz set-up: %s\n", what.c_str());
  std::abort();
}

void LoadDemo() {
  fs::path demo = fs::path(TP_SOURCE_DIR) / "resources/demo";
  std::ifstream keys(demo / "syskeys.txt");
  std::string line;
  while (std::getline(keys, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The key ends at the first blank; the value is the rest of the line and may hold blanks
    // itself.
    size_t b = line.find(' ');
    fw::syskey_write(line.substr(0, b).c_str(), fw::demo_text(line.substr(b + 1)).c_str());
  }
  // The imports are tested on their own, without the nominal ledger the
  // demo company installs (its accounts are not loaded here).
  fw::syskey_write("NL_INSTAL", "NO");
  for (const char* t : {"cecaldr", "cbbank", "cevat"}) {
    std::string error;
    if (!fw::load_csv(t, (demo / "tables" / (std::string(t) + ".csv")).string(), nullptr, &error)) {
      Fail(error);
    }
  }
}

}  // namespace

// The argument counts on the first call only. A target that wants other than the default must call
// this before any helper, since the helpers call it without an argument.
const std::string& Company(bool demo_tables) {
  auto& company = Shared();
  if (!company) {
    // A fixed date and time make the same input take the same path on every run.
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    setenv("SLEEP", "1", 1);
    // The last argument 0 keeps a value the caller has already set.
    setenv("TALLYPORT_HOME", TP_BINARY_DIR, 0);
    unsetenv("TALLYPORT_KEYS");
    unsetenv("TALLYPORT_DB");
    fw::set_sleep_enabled(false);
    company = new tptest::TestCompany();
    if (!company->ok()) Fail(company->error());
    TempDir() = fs::path(company->dir()).parent_path().string();
    std::atexit(RemoveTempDir);
    if (demo_tables) LoadDemo();
    for (const char* d : {"import/cbpmt/done", "import/cbrec/done"}) {
      fs::create_directories(fs::path(company->dir()) / d);
    }
  }
  company->MakeCurrent();
  return company->dir();
}

void WriteCompanyFile(const std::string& path, const std::string& text) {
  fs::path p = fs::path(Company()) / path;
  fs::create_directories(p.parent_path());
  // Binary mode keeps the input's bytes as they are. The unnamed stream closes at the end of the
  // statement, so the file is complete before a program reads it.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

int RunProgram(const std::vector<std::string>& args) {
  Company();
  std::vector<std::string> a = args;
  a.insert(a.begin(), "tallyport");
  std::vector<char*> argv;
  // Pointers are taken only after the insert, which may move the strings. They point into the
  // local copy, so the program cannot change the caller's arguments.
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  int status = fw::tmain(static_cast<int>(a.size()), argv.data(), "tallyport fuzz 1.0",
                         &tp::kPackageHeader, tp::kProgramTable);
  // Many runs share one process, so state left by this one is dropped. Resetting the settings is
  // why the company is made current again.
  fw::reset_reports();
  fw::reset_screen();
  fw::reset_settings();
  Shared()->MakeCurrent();
  // Both 0 and 1 are ordinary ends, as fuzzed input may well be refused.
  if (status != 0 && status != 1) Fail("the program ended with status " + std::to_string(status));
  return status;
}

long CountRows(const std::string& sql_table) {
  std::string out, error;
  // The table name holds a slash and a dot, as in cbfiles/cbbatch.m, and must be quoted.
  if (fw::db_exec_sql("SELECT count(*) FROM \"" + sql_table + "\"", &out, &error) < 0) {
    if (error.find("no such table") != std::string::npos) return 0;  // never created
    Fail(error);
  }
  // A line of column names, then the count.
  size_t nl = out.find('\n');
  // For an output of "count(*)", a newline and 12, reading starts after the newline and gives 12.
  return nl == std::string::npos ? 0 : std::strtol(out.c_str() + nl + 1, nullptr, 10);
}

void ResetRuns(const std::string& sql_table) {
  const std::string& dir = Company();
  std::string out, error;
  if (fw::db_exec_sql("DELETE FROM \"" + sql_table + "\"", &out, &error) < 0 &&
      error.find("no such table") == std::string::npos) {
    Fail(error);
  }
  std::error_code ec;
  for (const char* d : {"import/cbpmt", "import/cbrec", "import/slcsh", "import/plinv",
                        "import/plcsh", "spool", "log"}) {
    fs::path folder = fs::path(dir) / d;
    // A folder that does not exist sets ec and gives an empty loop. Only files are removed, so the
    // done folders made at set-up remain.
    for (auto& e : fs::recursive_directory_iterator(folder, ec)) {
      if (e.is_regular_file()) fs::remove(e.path(), ec);
    }
  }
}

void LoadTable(const char* table, const std::string& csv) {
  const std::string name = std::string(table) + ".csv";
  WriteCompanyFile(name, csv);
  std::string error;
  // The table is the target's own set-up, so a refused file stops the process at once.
  if (!fw::load_csv(table, Company() + "/" + name, nullptr, &error)) __builtin_trap();
}

}  // namespace tpfuzz
