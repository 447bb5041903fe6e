// Throughput of the purchase-invoice import: generates an invoice file of N
// invoices with five lines each, imports it unattended into a fresh demo
// company with the real executables, and prints lines read per second, pages
// written per second and the import's peak memory, next to the plain SQLite
// insert rate of the same number of rows of the same size measured in the
// same run, so that the figures read as a ratio on any machine.
//
//   bench_plimport_bench [INVOICES] [--pg]
//
// --pg runs on the PostgreSQL server named by TALLYPORT_TEST_PG (a database of
// its own, dropped afterwards). Not part of the tests.
#include <sqlite3.h>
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
#include "measured_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLinesPerInvoice = 5;
constexpr int kPageBytes = 1393;

using tpbench::Run;
using tpbench::RunResult;

// One invoice of the fixed layout: a header and five goods lines.
void WriteInvoice(std::ofstream& out, int n) {
  char line[256];
  char invoice[16];
  std::snprintf(invoice, sizeof invoice, "B%07d", n);
  std::snprintf(line, sizeof line, "H%-4.4s%-8.8s%-10.10s%-10.10s%-8.8s%-8.8s%-20.20s", "0001",
                "SUPP02", invoice, "", "05/01/26", "", "50.00");
  out << line << std::string(40, ' ') << "05/01/26\n";
  for (int i = 0; i < kLinesPerInvoice; ++i) {
    std::snprintf(line, sizeof line, "D%-16.16s%-20.20s%-3.3s%-1.1s%-10.10s%-10.10s%-20.20s",
                  "5100", "Fasteners", "S", "G", "", "", "10.00");
    out << line << "\n";
  }
}

// Seconds to insert `rows` rows of a key and a page-sized blob into a plain
// SQLite table, one transaction.
double PlainInserts(const fs::path& dir, int rows) {
  sqlite3* db = nullptr;
  const std::string path = (dir / "plain.db").string();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 0;
  sqlite3_exec(db, "CREATE TABLE pages (k TEXT PRIMARY KEY, row BLOB)", nullptr, nullptr, nullptr);
  auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO pages VALUES (?, ?)", -1, &insert, nullptr);
  std::vector<char> blob(kPageBytes, 'x');
  for (int i = 0; i < rows; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "PI0001SUPP02  B%07d /001", i);
    sqlite3_bind_text(insert, 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, blob.data(), kPageBytes, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int invoices = 20000;
  bool pg = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pg") == 0)
      pg = true;
    else
      invoices = std::atoi(argv[i]);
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
  fs::remove(company / "import/plinv/INVOICES.TXT");
  {
    std::ofstream out(company / "import/plinv/BENCH.TXT");
    for (int i = 1; i <= invoices; ++i) WriteInvoice(out, i);
  }
  RunResult run = Run({(bin / "tallyport").string(), "pl:plinvif", "BENCH.TXT"}, env);
  const double plain = PlainInserts(company, invoices);

  const long lines = static_cast<long>(kLinesPerInvoice + 1) * invoices;
  std::printf("engine %s, %d invoices, %ld lines: %.2f s, exit %d\n", pg ? "postgresql" : "sqlite",
              invoices, lines, run.seconds, run.status);
  std::printf("lines read per second       %10.0f\n", lines / run.seconds);
  std::printf("pages written per second    %10.0f\n", invoices / run.seconds);
  std::printf("plain SQLite rows per second%10.0f  (%d rows of %d bytes)\n",
              plain > 0 ? invoices / plain : 0.0, invoices, kPageBytes);
  std::printf("import / plain ratio        %10.3f\n",
              plain > 0 ? (invoices / run.seconds) / (invoices / plain) : 0.0);
  std::printf("peak memory of the import   %10ld KiB\n", run.peak_kb);

  std::error_code ec;
  fs::remove_all(company, ec);
  if (pg) {
    std::string error;
    fw::dbe::DropPostgresDatabase(pg_server, pg_db, &error);
  }
  return run.status == 0 ? 0 : 1;
}
