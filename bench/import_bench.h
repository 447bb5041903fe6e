// The common parts of the import benchmarks: a fresh demo company made with
// the real executables (on SQLite, or with --pg on a PostgreSQL database of
// its own on the server named by TALLYPORT_TEST_PG, dropped afterwards), the
// row counts of every table of its database, one measured run of a program,
// the checks that the run did its work, and the figures.
//
// A benchmark prepares the company, makes a first run over a one-document
// input (so that the tables the program creates on first use exist), writes
// the measured input, measures one run, checks the work and prints:
// documents per second, lines per second, rows written per second (the
// growth of every table of the company database), the plain insert rate of
// as many rows of the same size into a plain table of the same engine
// measured in the same run, the ratio of the two, the storage limit (the
// rows the run added and changed written again into a copy of the database
// as it stood before the run, see storage_limit.h: its seconds and the
// ratio limit seconds / run seconds; on PostgreSQL a round trip a row and
// pipelined) and the run's peak memory. When the work was not done, or the
// copy does not equal the run's database afterwards, it prints why on
// stderr, no figures, and exits non-zero. Benchmarks are not tests: none of
// this is run by ctest.
#ifndef TP_BENCH_IMPORT_BENCH_H_
#define TP_BENCH_IMPORT_BENCH_H_

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/db_engine.h"
#include "measured_run.h"
#include "storage_limit.h"

namespace tpbench {

namespace fs = std::filesystem;

// "bench_x [DOCUMENTS] [--pg] [--post]" (--post where the program can
// run with and without posting).
struct Args {
  int documents = 0;
  bool pg = false;
  bool post = false;
  bool ok = true;
};

inline Args ParseArgs(int argc, char** argv, int default_documents, bool post_allowed) {
  Args a;
  a.documents = default_documents;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pg") == 0) {
      a.pg = true;
    } else if (post_allowed && std::strcmp(argv[i], "--post") == 0) {
      a.post = true;
    } else {
      char* end = nullptr;
      const long n = std::strtol(argv[i], &end, 10);
      if (end == argv[i] || *end != '\0' || n < 1 || n > 10000000) {
        std::fprintf(stderr, "usage: %s [DOCUMENTS] [--pg]%s\n", argv[0],
                     post_allowed ? " [--post]" : "");
        a.ok = false;
      }
      a.documents = static_cast<int>(n);
    }
  }
  if (a.pg) {
    const char* s = std::getenv("TALLYPORT_TEST_PG");
    if (!s || !*s) {
      std::fprintf(stderr, "--pg needs TALLYPORT_TEST_PG\n");
      a.ok = false;
    }
  }
  return a;
}

// Rows of each table of the company database.
using Counts = std::map<std::string, long>;

// The number after the last `label` in `text` (blanks skipped); -1 when
// the label is not there.
inline long NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.rfind(label);
  if (at == std::string::npos) return -1;
  size_t p = at + label.size();
  while (p < text.size() && text[p] == ' ') ++p;
  if (p >= text.size() || text[p] < '0' || text[p] > '9') return -1;
  return std::strtol(text.c_str() + p, nullptr, 10);
}

// Occurrences of `needle` in `text`.
inline long Occurrences(const std::string& text, const std::string& needle) {
  long n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One measured run and what it changed.
struct Measured {
  RunResult run;
  Counts before, after;
  std::string log;     // what the run added to the run log
  std::string report;  // the spool files the run wrote
};

class Company {
 public:
  Company() = default;
  Company(const Company&) = delete;
  Company& operator=(const Company&) = delete;
  ~Company() {
    db_.reset();
    // TALLYPORT_BENCH_KEEP=1 keeps the company (and its database) to look into.
    const char* keep = std::getenv("TALLYPORT_BENCH_KEEP");
    if (keep && std::strcmp(keep, "1") == 0) {
      std::fprintf(stderr, "company kept in %s%s%s\n", dir_.c_str(),
                   pg_db_.empty() ? "" : ", database ", pg_db_.c_str());
      return;
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
    if (!pg_db_.empty()) {
      std::string error;
      fw::dbe::DropPostgresDatabase(pg_server_, pg_db_, &error);
    }
  }

  // A new demo company (`tallyport-admin init DIR --demo`) with today fixed.
  bool Create(bool pg, const std::string& today = "10/01/2026") {
    bin_ = fs::canonical("/proc/self/exe").parent_path();
    std::string tmpl = (fs::temp_directory_path() / "tp_bench_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return Fail("cannot make a temporary directory");
    dir_ = tmpl;
    env_ = {"TALLYPORT_COMPANY=" + dir_.string(), "TALLYPORT_HOME=" + bin_.string(),
            "TALLYPORT_TODAY=" + today, "TALLYPORT_TIME=09:30:00", "SLEEP=1"};
    if (pg) {
      pg_server_ = std::getenv("TALLYPORT_TEST_PG");
      pg_db_ = "tp_bench_" + std::to_string(getpid());
      conninfo_ = fw::dbe::PostgresWithDatabase(pg_server_, pg_db_);
      env_.push_back("TALLYPORT_DB=" + conninfo_);
    }
    if (Run({(bin_ / "tallyport-admin").string(), "init", dir_.string(), "--demo"}, env_).status !=
        0) {
      return Fail("company creation failed");
    }
    return true;
  }

  const fs::path& dir() const { return dir_; }
  const char* engine() const { return pg_db_.empty() ? "sqlite" : "postgresql"; }

  // Prints why the benchmark stops; false, for `return company.Fail(...)`.
  static bool Fail(const std::string& why) {
    std::fprintf(stderr, "benchmark stopped: %s\n", why.c_str());
    return false;
  }

  bool Admin(const std::vector<std::string>& args) {
    std::vector<std::string> all = {(bin_ / "tallyport-admin").string(), "-C", dir_.string()};
    all.insert(all.end(), args.begin(), args.end());
    if (Run(all, env_).status == 0) return true;
    std::string words;
    for (const auto& a : args) words += " " + a;
    return Fail("tallyport-admin" + words + " failed");
  }

  bool Syskeys(const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [name, value] : keys) {
      if (!Admin({"syskey", "set", name, value})) return false;
    }
    return true;
  }

  // Writes `text` to the company file `name` (directories made).
  bool Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.good() || Fail("cannot write " + path.string());
  }

  // `tallyport-admin load TABLE` with the comma-separated `csv`.
  bool Load(const std::string& table, const std::string& csv) {
    const std::string name = "work/bench_" + table + ".csv";
    return Write(name, csv) && Admin({"load", table, (dir_ / name).string()});
  }

  // A run of `tallyport ARGS...`, attended from scripted keys when `keys` is
  // not empty. Its exit status must be 0.
  bool Program(const std::vector<std::string>& args, const std::string& keys, RunResult* result) {
    std::vector<std::string> all = {(bin_ / "tallyport").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> env = env_;
    if (!keys.empty()) {
      if (!Write("work/bench.keys", keys)) return false;
      env.push_back("TALLYPORT_KEYS=" + (dir_ / "work/bench.keys").string());
      env.push_back("TALLYPORT_TRANSCRIPT=" + (dir_ / "work/bench.transcript").string());
    }
    *result = Run(all, env);
    if (result->status == 0) return true;
    return Fail("tallyport " + args[0] + " ended with exit status " +
                std::to_string(result->status) + "; see " + (dir_ / "log/run.log").string());
  }

  // A run that is not measured (set-up, the first run over one document).
  bool Program(const std::vector<std::string>& args, const std::string& keys = "") {
    RunResult ignored;
    return Program(args, keys, &ignored);
  }

  // The measured run: row counts before and after, the run log's new text
  // and the spool files it wrote.
  // Before the run the database is copied as it stands, for the storage
  // limit (see storage_limit.h).
  bool Measure(const std::vector<std::string>& args, const std::string& keys, Measured* m) {
    if (!CountRows(&m->before)) return false;
    std::string error;
    if (pg_db_.empty()) {
      const fs::path copy =
          fs::temp_directory_path() / ("tp_bench_limit_" + std::to_string(getpid()) + ".db");
      if (!limit_.CopySqlite((dir_ / "tallyport.db").string(), copy.string(), &error)) {
        return Fail(error);
      }
    } else {
      db_.reset();  // a database is copied with no connection open to it
      if (!limit_.CopyPostgres(pg_server_, pg_db_, &error)) return Fail(error);
    }
    const std::string log_before = ReadFile(dir_ / "log/run.log");
    const std::set<fs::path> spool_before = SpoolFiles();
    if (!Program(args, keys, &m->run)) return false;
    const std::string log_after = ReadFile(dir_ / "log/run.log");
    m->log = log_after.substr(std::min(log_before.size(), log_after.size()));
    for (const fs::path& p : SpoolFiles()) {
      if (!spool_before.count(p)) m->report += ReadFile(p);
    }
    return CountRows(&m->after);
  }

  // The database of the company, opened once by the benchmark itself.
  fw::dbe::Connection* Db() {
    if (db_) return db_.get();
    int status = 0;
    std::string error;
    db_ = pg_db_.empty()
              ? fw::dbe::OpenSqlite((dir_ / "tallyport.db").string(), &status, &error, 5000)
              : fw::dbe::OpenPostgres(conninfo_, &status, &error);
    if (!db_) Fail("cannot open the company database: " + error);
    return db_.get();
  }

  // The first column of the first row of `sql` as a number; NaN on failure.
  double Number(const std::string& sql) {
    fw::dbe::Connection* db = Db();
    if (!db) return NAN;
    int status = 0;
    auto q = db->Prepare(sql, true, &status);
    if (!q) {
      Fail(sql + ": " + db->LastError());
      return NAN;
    }
    if (q->Step() != fw::dbe::kRow) return NAN;
    const std::string text(q->Bytes(0));
    return text.empty() ? 0 : std::strtod(text.c_str(), nullptr);
  }

  // Rows of every table of the company database.
  bool CountRows(Counts* counts) {
    counts->clear();
    fw::dbe::Connection* db = Db();
    if (!db) return false;
    const char* list =
        pg_db_.empty()
            ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
            : "SELECT table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE' "
              "AND table_schema NOT IN ('pg_catalog', 'information_schema')";
    int status = 0;
    auto q = db->Prepare(list, true, &status);
    if (!q) return Fail(std::string("table list: ") + db->LastError());
    std::vector<std::string> tables;
    while (q->Step() == fw::dbe::kRow) tables.emplace_back(q->Bytes(0));
    q.reset();
    for (const std::string& t : tables) {
      if (t == kPlainTable) continue;
      const double n = Number("SELECT count(*) FROM " + fw::dbe::QuoteIdentifier(t));
      if (std::isnan(n)) return Fail("cannot count the rows of " + t);
      (*counts)[t] = static_cast<long>(n);
    }
    return true;
  }

  // Average bytes of a row (its columns as text) of the tables that grew,
  // weighted by their growth.
  double RowBytes(const Measured& m) {
    fw::dbe::Connection* db = Db();
    double bytes = 0;
    long rows = 0;
    for (const auto& [table, after] : m.after) {
      const long grown = after - Before(m, table);
      if (grown <= 0) continue;
      int status = 0;
      auto q = db->Prepare("SELECT * FROM " + fw::dbe::QuoteIdentifier(table), true, &status);
      if (!q) continue;
      double table_bytes = 0;
      long table_rows = 0;
      while (q->Step() == fw::dbe::kRow) {
        for (int c = 0; c < q->ColumnCount(); ++c) {
          table_bytes += static_cast<double>(q->IsNull(c) ? 0 : q->Bytes(c).size());
        }
        ++table_rows;
      }
      if (table_rows == 0) continue;
      bytes += table_bytes / static_cast<double>(table_rows) * static_cast<double>(grown);
      rows += grown;
    }
    return rows > 0 ? bytes / static_cast<double>(rows) : 0;
  }

  // Rows per second of `rows` inserts of a key and a text of `bytes` bytes
  // into a plain table of the company's engine, one prepared statement, one
  // transaction; 0 on failure. The table is dropped afterwards.
  double PlainInsertRate(long rows, size_t bytes) {
    fw::dbe::Connection* db = Db();
    if (!db) return 0;
    const std::string table = fw::dbe::QuoteIdentifier(kPlainTable);
    db->Exec("DROP TABLE IF EXISTS " + table);
    if (db->Exec("CREATE TABLE " + table + " (k TEXT PRIMARY KEY, v TEXT)") != 0) {
      Fail("plain table: " + db->LastError());
      return 0;
    }
    int status = 0;
    auto insert = db->Prepare("INSERT INTO " + table + " (k, v) VALUES (?, ?)", false, &status);
    if (!insert) return 0;
    const std::string value(bytes, 'x');
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    ok = db->Exec("BEGIN") == 0;
    for (long i = 0; ok && i < rows; ++i) {
      char key[24];
      std::snprintf(key, sizeof key, "%012ld", i);
      insert->BindText(1, key, std::strlen(key));
      insert->BindText(2, value.data(), value.size());
      ok = insert->Step() == fw::dbe::kDone;
      insert->Reset();
    }
    ok = ok && db->Exec("COMMIT") == 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) Fail("plain insert: " + db->LastError());
    insert.reset();
    db->Exec("DROP TABLE " + table);
    return ok && seconds > 0 ? static_cast<double>(rows) / seconds : 0;
  }

  // The storage limit of the measured run, after its work was checked.
  bool MeasureLimit() {
    std::string error;
    return limit_.Measure({kPlainTable}, &error) || Fail("the storage limit: " + error);
  }
  const StorageLimit& limit() const { return limit_; }

  static long Before(const Measured& m, const std::string& table) {
    auto found = m.before.find(table);
    return found == m.before.end() ? 0 : found->second;
  }
  static long Grown(const Measured& m, const std::string& table) {
    auto found = m.after.find(table);
    return (found == m.after.end() ? 0 : found->second) - Before(m, table);
  }

 private:
  static constexpr const char* kPlainTable = "bench_plain_rows";

  std::set<fs::path> SpoolFiles() const {
    std::set<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "spool", ec)) {
      if (e.is_regular_file()) files.insert(e.path());
    }
    return files;
  }

  fs::path bin_, dir_;
  std::vector<std::string> env_;
  std::string pg_server_, pg_db_, conninfo_;
  std::unique_ptr<fw::dbe::Connection> db_;
  StorageLimit limit_;
};

// A check of the work: false with the reason on stderr when it does not hold.
inline bool Expect(bool holds, const std::string& what) {
  if (!holds) Company::Fail("the work was not done: " + what);
  return holds;
}

// Expects `got` to be `want`, naming what was counted.
inline bool ExpectCount(long got, long want, const std::string& what) {
  return Expect(got == want, what + " is " + std::to_string(got) + ", not " +
                                 std::to_string(want));
}

// The run wrote nominal transactions, and all of them sum to zero.
inline bool ExpectNominalBalanced(Company& company, const Measured& m) {
  if (!Expect(Company::Grown(m, "nlfiles/nltran.m") > 0, "no nominal transaction was written")) {
    return false;
  }
  const double sum = company.Number(
      "SELECT CAST(coalesce(sum(base_amount), 0) AS DOUBLE PRECISION) FROM "
      "\"nlfiles/nltran.m\"");
  return Expect(!std::isnan(sum) && std::fabs(sum) < 0.005,
                "the nominal transactions sum to " + std::to_string(sum) + ", not zero");
}

// Prints the figures of a measured run whose work was checked. Returns the
// exit status of the benchmark.
inline int Report(Company& company, const std::string& what, const Measured& m, long documents,
                  long lines) {
  const double seconds = m.run.seconds;
  long written = 0;
  for (const auto& [table, after] : m.after) {
    const long grown = after - Company::Before(m, table);
    if (grown > 0) written += grown;
  }
  if (seconds <= 0 || written <= 0) {
    Company::Fail("the run wrote no rows");
    return 1;
  }
  if (!company.MeasureLimit()) return 1;
  const double bytes = company.RowBytes(m);
  const double plain = company.PlainInsertRate(written, static_cast<size_t>(std::lround(bytes)));
  if (plain <= 0) return 1;
  const double rate = static_cast<double>(written) / seconds;
  std::printf("%s, engine %s: %ld documents, %ld lines, %ld rows written in %.2f s\n",
              what.c_str(), company.engine(), documents, lines, written, seconds);
  std::printf("  documents per second        %12.0f\n", static_cast<double>(documents) / seconds);
  std::printf("  lines per second            %12.0f\n", static_cast<double>(lines) / seconds);
  std::printf("  rows written per second     %12.0f\n", rate);
  std::printf("  plain inserts per second    %12.0f  (%ld rows of %.0f bytes)\n", plain, written,
              bytes);
  std::printf("  rows written / plain inserts%12.3f\n", rate / plain);
  company.limit().Print(seconds);
  std::printf("  peak memory of the run      %12ld KiB\n", m.run.peak_kb);
  // The program's own processor time: on a busy machine it moves far less
  // than the wall time.
  std::printf("  processor seconds of the run %11.2f\n", m.run.cpu_seconds);
  return 0;
}

// "%-*s": `s` cut or padded with blanks to `width`.
inline std::string Pad(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// `s` right-aligned in `width`.
inline std::string Right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Money in pence as "123.45".
inline std::string Money(long pence) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld.%02ld", pence < 0 ? "-" : "", std::labs(pence) / 100,
                std::labs(pence) % 100);
  return text;
}

}  // namespace tpbench

#endif  // TP_BENCH_IMPORT_BENCH_H_
