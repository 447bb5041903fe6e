// Throughput of the cash-book payments import: generates a payments file of
// N documents (one header and two detail lines each), imports it unattended
// into a fresh demo company with the real executables, and prints lines read
// per second, batch rows written per second and the import's peak memory.
// Then it inserts the same rows again, with the plain engine API (one
// prepared INSERT a row, one transaction), into a copy of the batch table
// with the same columns and indexes, and prints that rate and the ratio
// "import batch rows per second / plain insert rows per second", so the
// figure reads the same on any machine. Last the storage limit of the run
// (storage_limit.h): everything the run wrote, written again into a copy of
// the database as it stood before the run, its seconds and the ratio limit
// seconds / run seconds.
//
//   bench_cbimport_bench [PAYMENTS] [--pg] [--memory]
//
// --pg runs on the PostgreSQL server named by TALLYPORT_TEST_PG (a database of
// its own, dropped afterwards). --memory imports 20,000 and then 200,000
// payments and compares the peak memory of the two runs (the reader streams:
// it must stay flat). Not part of the tests.
#include <libpq-fe.h>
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
#include "storage_limit.h"

namespace fs = std::filesystem;

namespace {

using tpbench::Run;
using tpbench::RunResult;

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

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr const char* kBatchTable = "cbfiles/cbbatch.m";

// Plain SQLite: the batch rows read back, then inserted into a copy of the
// table (same DDL and indexes) in one transaction. Rows per second; 0 on
// failure.
double PlainSqlite(const fs::path& company, long* rows_out) {
  sqlite3* db = nullptr;
  if (sqlite3_open((company / "tallyport.db").c_str(), &db) != SQLITE_OK) return 0;
  sqlite3_busy_timeout(db, 5000);
  std::vector<std::string> ddl;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL",
                     -1, &q, nullptr);
  sqlite3_bind_text(q, 1, kBatchTable, -1, SQLITE_STATIC);
  while (sqlite3_step(q) == SQLITE_ROW) {
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    // The copy's table and index names.
    for (size_t at; (at = sql.find("cbbatch.m")) != std::string::npos;) {
      sql.replace(at, 9, "plain_copy");
    }
    ddl.push_back(sql);
  }
  sqlite3_finalize(q);
  for (auto& sql : ddl) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "plain copy: %s\n", sqlite3_errmsg(db));
      sqlite3_close(db);
      return 0;
    }
  }
  // The rows, every column but the row id, held in memory before timing.
  std::string select = std::string("SELECT * FROM \"") + kBatchTable + "\"";
  sqlite3_prepare_v2(db, select.c_str(), -1, &q, nullptr);
  int columns = sqlite3_column_count(q);
  std::string names, marks;
  for (int c = 1; c < columns; ++c) {
    names += std::string(c > 1 ? ", " : "") + "\"" + sqlite3_column_name(q, c) + "\"";
    marks += c > 1 ? ", ?" : "?";
  }
  std::vector<std::vector<sqlite3_value*>> rows;
  while (sqlite3_step(q) == SQLITE_ROW) {
    rows.emplace_back();
    for (int c = 1; c < columns; ++c) rows.back().push_back(sqlite3_value_dup(sqlite3_column_value(q, c)));
  }
  sqlite3_finalize(q);
  std::string insert = "INSERT INTO \"cbfiles/plain_copy\" (" + names + ") VALUES (" + marks + ")";
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &ins, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "plain insert: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return 0;
  }
  auto t0 = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  bool ok = true;
  for (auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) sqlite3_bind_value(ins, static_cast<int>(c) + 1, row[c]);
    if (sqlite3_step(ins) != SQLITE_DONE) {
      std::fprintf(stderr, "plain insert: %s\n", sqlite3_errmsg(db));
      ok = false;
      break;
    }
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double seconds = Since(t0);
  sqlite3_finalize(ins);
  for (auto& row : rows) {
    for (auto* v : row) sqlite3_value_free(v);
  }
  sqlite3_close(db);
  *rows_out = static_cast<long>(rows.size());
  return ok && seconds > 0 ? rows.size() / seconds : 0;
}

// Plain libpq: the same, one round trip a row.
double PlainPostgres(const std::string& conninfo, long* rows_out) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    PQfinish(c);
    return 0;
  }
  auto exec = [&](const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "plain: %s\n", PQerrorMessage(c));
    PQclear(r);
    return ok;
  };
  std::string table = std::string("\"") + kBatchTable + "\"";
  if (!exec("CREATE TABLE plain_copy (LIKE " + table + " INCLUDING ALL)")) {
    PQfinish(c);
    return 0;
  }
  PGresult* all = PQexec(c, ("SELECT * FROM " + table).c_str());
  int columns = PQnfields(all), count = PQntuples(all);
  std::string names, marks;
  for (int k = 1; k < columns; ++k) {
    names += std::string(k > 1 ? ", " : "") + "\"" + PQfname(all, k) + "\"";
    marks += (k > 1 ? ", $" : "$") + std::to_string(k);
  }
  PGresult* prep = PQprepare(
      c, "ins", ("INSERT INTO plain_copy (" + names + ") VALUES (" + marks + ")").c_str(),
      columns - 1, nullptr);
  bool ok = PQresultStatus(prep) == PGRES_COMMAND_OK;
  PQclear(prep);
  std::vector<const char*> values(static_cast<size_t>(columns));
  auto t0 = std::chrono::steady_clock::now();
  ok = ok && exec("BEGIN");
  for (int i = 0; ok && i < count; ++i) {
    for (int k = 1; k < columns; ++k) {
      values[static_cast<size_t>(k - 1)] = PQgetisnull(all, i, k) ? nullptr : PQgetvalue(all, i, k);
    }
    PGresult* r = PQexecPrepared(c, "ins", columns - 1, values.data(), nullptr, nullptr, 0);
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "plain insert: %s\n", PQerrorMessage(c));
    PQclear(r);
  }
  ok = ok && exec("COMMIT");
  double seconds = Since(t0);
  PQclear(all);
  PQfinish(c);
  *rows_out = count;
  return ok && seconds > 0 ? count / seconds : 0;
}

struct ImportFigures {
  RunResult run;
  long lines = 0;
  long batch_rows = 0;
  double plain_rate = 0;
  tpbench::StorageLimit limit;
};

// A fresh demo company, a file of `payments` payments imported unattended;
// with `plain`, the plain insert of the same rows after it.
bool ImportOnce(const fs::path& bin, int payments, bool pg, bool plain, ImportFigures* out) {
  std::string tmpl = (fs::temp_directory_path() / "tp_bench_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return false;
  fs::path company = tmpl;
  std::vector<std::string> env = {"TALLYPORT_COMPANY=" + company.string(),
                                  "TALLYPORT_HOME=" + bin.string(), "TALLYPORT_TODAY=10/01/2026",
                                  "SLEEP=1"};
  std::string pg_server, pg_db, conninfo;
  if (pg) {
    pg_server = std::getenv("TALLYPORT_TEST_PG");
    pg_db = "tp_bench_" + std::to_string(getpid()) + "_" + std::to_string(payments);
    conninfo = fw::dbe::PostgresWithDatabase(pg_server, pg_db);
    env.push_back("TALLYPORT_DB=" + conninfo);
  }
  bool ok = false;
  RunResult init =
      Run({(bin / "tallyport-admin").string(), "init", company.string(), "--demo"}, env);
  if (init.status != 0) {
    std::fprintf(stderr, "company creation failed\n");
  } else {
    fs::path file = company / "import/cbpmt/BENCH.TXT";
    fs::remove(company / "import/cbpmt/PAYMENTS.TXT");
    {
      std::ofstream f(file);
      for (int i = 1; i <= payments; ++i) WritePayment(f, i);
    }
    // The storage limit (with `plain`): the database copied as it stands
    // before the run, and after it the rows the run wrote written again
    // into the copy (storage_limit.h).
    std::string error;
    const std::string copy = company.string() + "_limit.db";
    ok = !plain || (pg ? out->limit.CopyPostgres(pg_server, pg_db, &error)
                       : out->limit.CopySqlite((company / "tallyport.db").string(), copy, &error));
    if (ok) {
      out->run = Run({(bin / "tallyport").string(), "cb:cbpmtif", "BENCH.TXT"}, env);
      ok = out->run.status == 0;
    }
    out->lines = 3L * payments;
    if (ok && plain && !out->limit.Measure({}, &error)) ok = false;
    if (!error.empty()) std::fprintf(stderr, "the storage limit: %s\n", error.c_str());
    if (ok && plain) {
      out->plain_rate = pg ? PlainPostgres(conninfo, &out->batch_rows)
                           : PlainSqlite(company, &out->batch_rows);
      if (out->batch_rows != payments) {
        std::fprintf(stderr, "the batch holds %ld rows, not %d\n", out->batch_rows, payments);
        ok = false;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(company, ec);
  if (pg) {
    std::string error;
    fw::dbe::DropPostgresDatabase(pg_server, pg_db, &error);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int payments = 20000;
  bool pg = false, memory = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pg") == 0)
      pg = true;
    else if (std::strcmp(argv[i], "--memory") == 0)
      memory = true;
    else
      payments = std::atoi(argv[i]);
  }
  if (pg) {
    const char* s = std::getenv("TALLYPORT_TEST_PG");
    if (!s || !*s) {
      std::fprintf(stderr, "--pg needs TALLYPORT_TEST_PG\n");
      return 2;
    }
  }
  fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const char* engine = pg ? "postgresql" : "sqlite";
  if (memory) {
    ImportFigures small, large;
    if (!ImportOnce(bin, 20000, pg, false, &small) || !ImportOnce(bin, 200000, pg, false, &large)) {
      return 1;
    }
    std::printf("engine %s, peak memory of the import\n", engine);
    std::printf("  20,000 payments  %10ld KiB (%.2f s)\n", small.run.peak_kb, small.run.seconds);
    std::printf("  200,000 payments %10ld KiB (%.2f s)\n", large.run.peak_kb, large.run.seconds);
    std::printf("  ratio 200k / 20k %10.2f (goal: under 2)\n",
                static_cast<double>(large.run.peak_kb) / static_cast<double>(small.run.peak_kb));
    return 0;
  }
  ImportFigures f;
  // No figures unless the run, its batch rows and the storage limit's copy
  // all check.
  if (!ImportOnce(bin, payments, pg, true, &f) || f.run.seconds <= 0) return 1;
  std::printf("engine %s, %d payments, %ld lines: %.2f s, exit %d\n", engine, payments, f.lines,
              f.run.seconds, f.run.status);
  double batch_rate = payments / f.run.seconds;
  std::printf("lines read per second      %10.0f\n", f.lines / f.run.seconds);
  std::printf("batch rows per second      %10.0f\n", batch_rate);
  std::printf("plain insert rows/second   %10.0f\n", f.plain_rate);
  if (f.plain_rate > 0) {
    std::printf("import / plain insert      %10.3f (goal: at least 0.25)\n",
                batch_rate / f.plain_rate);
  }
  f.limit.Print(f.run.seconds);
  std::printf("peak memory of the import  %10ld KiB\n", f.run.peak_kb);
  return 0;
}

