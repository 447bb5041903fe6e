// Throughput of the cash-book payments import: generates a payments file of
// N documents (one header and two detail lines each), imports it unattended
// into a fresh demo company with the real executables, and prints lines read
// per second, batch rows written per second and the import's peak memory.
//
//   bench_cbimport_bench [PAYMENTS] [--pg]
//
// --pg runs on the PostgreSQL server named by TALLYPORT_TEST_PG (a database of
// its own, dropped afterwards). Not part of the tests.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/db_engine.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status = -1;
  double seconds = 0;
  long peak_kb = 0;
};

// Runs a program with extra environment entries; waits and measures it.
RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_kb = usage.ru_maxrss;
  return r;
}

std::string Pad(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// One payment in the fixed-column layout of the demo file.
void WritePayment(std::ofstream& out, int n) {
  char doc[16];
  std::snprintf(doc, sizeof doc, "B%07d", n);
  std::string header = "H00000101" + Pad(doc, 10) + Pad("SUPP01", 8) + Pad("BANK1", 16) +
                       Pad("Bench Supplier Ltd", 30) + std::string(120, ' ') + "05/01/26" +
                       std::string(89, ' ') + Pad("30.00", 12) + "05/01/26";
  out << header << "\n";
  out << "D" << Pad("7000", 16) << Pad("Stationery", 20) << Pad("10.00", 12) << Pad("GS", 34)
      << "\n";
  out << "D" << Pad("7100", 16) << Pad("Postage", 20) << Pad("20.00", 12) << Pad("GS", 34) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  int payments = 20000;
  bool pg = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pg") == 0)
      pg = true;
    else
      payments = std::atoi(argv[i]);
  }
  fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  std::string tmpl = (fs::temp_directory_path() / "tp_bench_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  fs::path company = tmpl;

  std::vector<std::string> env = {"TALLYPORT_COMPANY=" + company.string(),
                                  "TALLYPORT_HOME=" + bin.string(), "TALLYPORT_TODAY=10/01/2026",
                                  "SLEEP=1"};
  std::string pg_server, pg_db;
  if (pg) {
    const char* s = std::getenv("TALLYPORT_TEST_PG");
    if (!s || !*s) {
      std::fprintf(stderr, "--pg needs TALLYPORT_TEST_PG\n");
      return 2;
    }
    pg_server = s;
    pg_db = "tp_bench_" + std::to_string(getpid());
    env.push_back("TALLYPORT_DB=" + fw::dbe::PostgresWithDatabase(pg_server, pg_db));
  }

  RunResult init =
      Run({(bin / "tallyport-admin").string(), "init", company.string(), "--demo"}, env);
  if (init.status != 0) {
    std::fprintf(stderr, "company creation failed\n");
    return 1;
  }
  fs::path file = company / "import/cbpmt/BENCH.TXT";
  fs::remove(company / "import/cbpmt/PAYMENTS.TXT");
  {
    std::ofstream out(file);
    for (int i = 1; i <= payments; ++i) WritePayment(out, i);
  }
  RunResult run = Run({(bin / "tallyport").string(), "cb:cbpmtif", "BENCH.TXT"}, env);

  const long lines = 3L * payments;
  std::printf("engine %s, %d payments, %ld lines: %.2f s, exit %d\n", pg ? "postgresql" : "sqlite",
              payments, lines, run.seconds, run.status);
  std::printf("lines read per second     %10.0f\n", lines / run.seconds);
  std::printf("batch rows per second     %10.0f\n", payments / run.seconds);
  std::printf("peak memory of the import %10ld KiB\n", run.peak_kb);

  std::error_code ec;
  fs::remove_all(company, ec);
  if (pg) {
    std::string error;
    fw::dbe::DropPostgresDatabase(pg_server, pg_db, &error);
  }
  return run.status == 0 ? 0 : 1;
}
