// Database layer throughput: writes then reads back rows of a 1,632-byte
// dictionary-described table through dbi_write / dbi_read inside one
// transaction, and inserts the same rows through the plain SQLite C API (and,
// when TALLYPORT_TEST_PG is set, plain libpq) in one transaction, into a table
// of the same shape. Prints rows per second and the ratios.
//
//   bench_db_bench [ROWS]        (default 200000)
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <endian.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/db_engine.h"
#include "framework/dictionary.h"
#include "framework/settings.h"

namespace {

namespace fs = std::filesystem;

// The record ends exactly where the last note does: 480 + 24 * 48 = 1632. The definition text
// carries the same length as a literal, so a change here has to be made there too.
constexpr int kRecLen = 1632;
constexpr int kDoubles = 40, kInts = 20, kNotes = 24, kNoteLen = 48;
// Byte offsets into the record, each field starting where the one before ends: 20 + 60 = 80 for
// the amounts, 80 + 40 * 8 = 400 for the quantities, 400 + 20 * 4 = 480 for the notes. The
// definition repeats the first three as literals.
constexpr int kCode = 0, kGroup = 12, kName = 20, kAmounts = 80, kQtys = 400, kNotesAt = 480;

// Builds the dictionary text from the same constants MakeRow writes by, so the described columns
// and the bytes agree. The plain inserts spell the generated column names again with the same
// two-digit numbering.
std::string Definition() {
  std::string d =
      "table bench\ndescription Benchmark rows\nfile bench.m\ndirkey WORKDD\nreclen 1632\n"
      "column code 1 0 12\ncolumn grp 1 12 8\ncolumn name 1 20 60 terminated\n";
  char line[96];
  // The last pass gives amount_40 at 80 + 8 * 39 = 392, whose eight bytes end at 400, where the
  // quantities begin.
  for (int i = 0; i < kDoubles; ++i) {
    std::snprintf(line, sizeof line, "column amount_%02d 5 %d 8\n", i + 1, kAmounts + 8 * i);
    d += line;
  }
  for (int i = 0; i < kInts; ++i) {
    std::snprintf(line, sizeof line, "column qty_%02d 52 %d 4\n", i + 1, kQtys + 4 * i);
    d += line;
  }
  for (int i = 0; i < kNotes; ++i) {
    std::snprintf(line, sizeof line, "column note_%02d 1 %d %d terminated\n", i + 1,
                  kNotesAt + kNoteLen * i, kNoteLen);
    d += line;
  }
  return d + "key by_code unique code\nkey by_group duplicates grp\n";
}

// The row depends on nothing but `i`, so the layer and both plain inserts store identical data
// without keeping it in memory. `row` must have room for kRecLen bytes; the clearing first gives
// the shorter strings their terminators.
void MakeRow(int i, char* row) {
  std::memset(row, 0, kRecLen);
  char buf[64];
  // One letter and eleven digits fill the 12-byte field with no terminator: row 5 is C00000000005.
  // The code differs for every `i`, as the unique key requires.
  std::snprintf(buf, sizeof buf, "C%011d", i);
  std::memcpy(row + kCode, buf, 12);
  // At most 1,000 groups, so the second key gets duplicates: rows 234 and 1234 both hold G0000234,
  // and 200,000 rows make 200 to a group.
  std::snprintf(buf, sizeof buf, "G%07d", i % 1000);
  std::memcpy(row + kGroup, buf, 8);
  std::snprintf(buf, sizeof buf, "Row number %d of the benchmark", i);
  std::memcpy(row + kName, buf, std::strlen(buf));
  for (int k = 0; k < kDoubles; ++k) {
    double v = i * 0.01 + k;
    std::memcpy(row + kAmounts + 8 * k, &v, 8);
  }
  for (int k = 0; k < kInts; ++k) {
    int32_t v = i + k;
    std::memcpy(row + kQtys + 4 * k, &v, 4);
  }
  // Steps of three fill notes 0, 3, up to 21, which is 8 of the 24; the other 16 stay empty.
  for (int k = 0; k < kNotes; k += 3) {  // some notes filled, some empty
    std::snprintf(buf, sizeof buf, "note %d/%d", i, k);
    std::memcpy(row + kNotesAt + kNoteLen * k, buf, std::strlen(buf));
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Rates {
  double write = 0, read = 0;
};

// Writes and reads the rows through the layer in the current company.
bool LayerRun(int rows, Rates* rates) {
  // The directory key and file name must match those in Definition(), or the handle is not for the
  // table described there.
  std::string path = fw::buildpath("WORKDD", "bench.m");
  int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  if (h < 0) return false;
  std::vector<char> row(kRecLen);
  auto t0 = std::chrono::steady_clock::now();
  fw::dbi_beginx();
  for (int i = 0; i < rows; ++i) {
    MakeRow(i, row.data());
    if (!fw::dbi_write(h, row.data(), kRecLen)) {
      std::fprintf(stderr, "write %d failed: %d\n", i, *fw::Geterrcode());
      return false;
    }
  }
  // The commit falls inside the timed span, as it does in the plain inserts, so the write rates
  // compare like with like.
  if (fw::dbi_commitx() < 0) return false;
  rates->write = rows / Seconds(t0);
  t0 = std::chrono::steady_clock::now();
  char key[16] = "";
  int n = 0;
  // The first call positions at the start and each later one moves on. A zero return ends the loop
  // whether or not the rows ran out, which is why the count is compared afterwards.
  for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row.data(), kRecLen);
       mode = fw::kReadNext) {
    ++n;
  }
  // Dividing by `rows` rather than `n` is sound because a differing count returns false below and
  // main then prints no figures.
  rates->read = rows / Seconds(t0);
  fw::dbi_close(h);
  if (n != rows) {
    std::fprintf(stderr, "read back %d rows of %d\n", n, rows);
    return false;
  }
  return true;
}

// The key strings the table keeps beside the columns.
void Keys(const char* row, std::string* k1, std::string* k2) {
  k1->assign(row + kCode, 12);
  k2->assign(row + kGroup, 8);
}

// Inserts the rows through the plain SQLite C API into a copy of the layer's
// table in a fresh file; rows per second.
double PlainSqlite(const std::string& company, const std::string& file, int rows) {
  sqlite3* src = nullptr;
  sqlite3* db = nullptr;
  sqlite3_open((company + "/tallyport.db").c_str(), &src);
  std::vector<std::string> ddl;
  sqlite3_stmt* q = nullptr;
  // An index is listed under the name of its table, so this fetches the index statements along
  // with the table's own.
  sqlite3_prepare_v2(src, "SELECT sql FROM sqlite_master WHERE tbl_name = 'work/bench.m'", -1, &q,
                     nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) {
    ddl.push_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  }
  sqlite3_finalize(q);
  sqlite3_close(src);
  sqlite3_open(file.c_str(), &db);
  // Set before BEGIN, since SQLite cannot change the journal mode inside a transaction.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
               nullptr);
  // Recreating the indexes too makes the plain insert pay for their upkeep, as the layer does.
  for (auto& s : ddl) sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr);
  // The order of this list is the order of the binds in the row loop: 3 + 40 + 20 + 24 columns and
  // 2 keys make 89 parameters.
  std::string cols = "code, grp, name", marks = "?, ?, ?";
  char buf[32];
  for (int i = 0; i < kDoubles; ++i) {
    std::snprintf(buf, sizeof buf, ", amount_%02d", i + 1);
    cols += buf;
    marks += ", ?";
  }
  for (int i = 0; i < kInts; ++i) {
    std::snprintf(buf, sizeof buf, ", qty_%02d", i + 1);
    cols += buf;
    marks += ", ?";
  }
  for (int i = 0; i < kNotes; ++i) {
    std::snprintf(buf, sizeof buf, ", note_%02d", i + 1);
    cols += buf;
    marks += ", ?";
  }
  cols += ", tp_k1, tp_k2";
  marks += ", ?, ?";
  std::string sql = "INSERT INTO \"work/bench.m\" (" + cols + ") VALUES (" + marks + ")";
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 0;
  }
  std::vector<char> row(kRecLen);
  std::string k1, k2;
  auto t0 = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < rows; ++i) {
    MakeRow(i, row.data());
    const char* r = row.data();
    int p = 1;
    // SQLITE_STATIC makes SQLite keep the pointer instead of a copy. That holds here because the
    // row buffer and key strings stay unchanged until the step is done.
    sqlite3_bind_text(ins, p++, r + kCode, 12, SQLITE_STATIC);
    sqlite3_bind_text(ins, p++, r + kGroup, 8, SQLITE_STATIC);
    sqlite3_bind_text(ins, p++, r + kName, static_cast<int>(strnlen(r + kName, 60)), SQLITE_STATIC);
    for (int k = 0; k < kDoubles; ++k) {
      double v;
      // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
      // trouble in a char buffer.
      std::memcpy(&v, r + kAmounts + 8 * k, 8);
      sqlite3_bind_double(ins, p++, v);
    }
    for (int k = 0; k < kInts; ++k) {
      int32_t v;
      std::memcpy(&v, r + kQtys + 4 * k, 4);
      sqlite3_bind_int(ins, p++, v);
    }
    for (int k = 0; k < kNotes; ++k) {
      const char* n = r + kNotesAt + kNoteLen * k;
      // An unfilled note is bound as an empty string of length 0, not as NULL.
      sqlite3_bind_text(ins, p++, n, static_cast<int>(strnlen(n, kNoteLen)), SQLITE_STATIC);
    }
    Keys(r, &k1, &k2);
    sqlite3_bind_blob(ins, p++, k1.data(), static_cast<int>(k1.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, p++, k2.data(), static_cast<int>(k2.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) {
      std::fprintf(stderr, "plain insert: %s\n", sqlite3_errmsg(db));
      return 0;
    }
    // Makes the statement ready to run again. The old bindings survive a reset, but the next pass
    // replaces all of them before stepping.
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double rate = rows / Seconds(t0);
  sqlite3_finalize(ins);
  sqlite3_close(db);
  return rate;
}

// The same with plain libpq into a table made like the layer's.
double PlainPostgres(const std::string& conninfo, int rows) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) return 0;
  std::string create =
      "CREATE TABLE plain (tp_rid bigint GENERATED BY DEFAULT AS IDENTITY "
      "PRIMARY KEY, code bpchar, grp bpchar, name bpchar";
  std::string cols = "code, grp, name", marks = "$1, $2, $3";
  // Counts the parameters: 3 here, 87 after the generated columns, 89 with the two keys. It later
  // sizes the parameter arrays.
  int n = 3;
  char buf[64];
  // Extends the table, the column list and the placeholders together, so their order cannot drift
  // apart. The calls must follow the order in which the row loop fills its values.
  auto add = [&](const char* fmt, int i, const char* type) {
    std::snprintf(buf, sizeof buf, fmt, i);
    create += std::string(", ") + buf + " " + type;
    cols += std::string(", ") + buf;
    marks += ", $" + std::to_string(++n);
  };
  for (int i = 0; i < kDoubles; ++i) add("amount_%02d", i + 1, "double precision");
  for (int i = 0; i < kInts; ++i) add("qty_%02d", i + 1, "integer");
  for (int i = 0; i < kNotes; ++i) add("note_%02d", i + 1, "bpchar");
  // The insert names neither tp_rid nor tp_extra: the identity supplies the first and the second
  // stays NULL.
  create += ", tp_k1 bytea NOT NULL, tp_k2 bytea NOT NULL, tp_extra bytea)";
  cols += ", tp_k1, tp_k2";
  marks += ", $" + std::to_string(n + 1) + ", $" + std::to_string(n + 2);
  n += 2;
  PQclear(PQexec(c, create.c_str()));
  PQclear(PQexec(c, "CREATE UNIQUE INDEX plain_k1 ON plain (tp_k1)"));
  PQclear(PQexec(c, "CREATE INDEX plain_k2 ON plain (tp_k2, tp_rid)"));
  std::string sql = "INSERT INTO plain (" + cols + ") VALUES (" + marks + ")";
  // With no types given the server infers them from the target columns, so the binary values below
  // must have exactly the width of their column.
  PQclear(PQprepare(c, "ins", sql.c_str(), 0, nullptr));
  std::vector<char> row(kRecLen);
  std::vector<const char*> values(static_cast<size_t>(n));
  std::vector<int> lengths(static_cast<size_t>(n)), formats(static_cast<size_t>(n), 1);
  // One eight-byte slot a parameter holds the converted numbers. `values` points into it, so it
  // must not be resized while rows are being sent.
  std::vector<uint64_t> nums(static_cast<size_t>(n));
  auto t0 = std::chrono::steady_clock::now();
  PQclear(PQexec(c, "BEGIN"));
  for (int i = 0; i < rows; ++i) {
    MakeRow(i, row.data());
    const char* r = row.data();
    size_t p = 0;
    auto text = [&](const char* s, int len) {
      values[p] = s;
      lengths[p] = len;
      formats[p++] = 0;
    };
    text(r + kCode, 12);
    text(r + kGroup, 8);
    text(r + kName, static_cast<int>(strnlen(r + kName, 60)));
    std::vector<std::string> texts;
    for (int k = 0; k < kDoubles; ++k) {
      uint64_t v;
      std::memcpy(&v, r + kAmounts + 8 * k, 8);
      // Binary parameters travel in network byte order, so the bits of the double are swapped on a
      // little-endian machine.
      nums[p] = htobe64(v);
      values[p] = reinterpret_cast<const char*>(&nums[p]);
      lengths[p] = 8;
      formats[p++] = 1;
    }
    for (int k = 0; k < kInts; ++k) {
      uint32_t v;
      std::memcpy(&v, r + kQtys + 4 * k, 4);
      uint32_t be = htobe32(v);
      // A quantity takes the first four bytes of its slot, matching the length of 4 given below.
      std::memcpy(&nums[p], &be, 4);
      values[p] = reinterpret_cast<const char*>(&nums[p]);
      lengths[p] = 4;
      formats[p++] = 1;
    }
    for (int k = 0; k < kNotes; ++k) {
      const char* s = r + kNotesAt + kNoteLen * k;
      text(s, static_cast<int>(strnlen(s, kNoteLen)));
    }
    // The keys go as raw bytes straight from the row, code first for tp_k1 and then group for
    // tp_k2; bytea needs no byte swap.
    for (int k : {kCode, kGroup}) {
      values[p] = r + k;
      lengths[p] = k == kCode ? 12 : 8;
      formats[p++] = 1;
    }
    // Each call waits for the server's answer, so the rate includes one round trip a row.
    PGresult* res = PQexecPrepared(c, "ins", n, values.data(), lengths.data(), formats.data(), 1);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "plain libpq insert: %s", PQresultErrorMessage(res));
      PQclear(res);
      PQfinish(c);
      return 0;
    }
    PQclear(res);
  }
  PQclear(PQexec(c, "COMMIT"));
  double rate = rows / Seconds(t0);
  PQfinish(c);
  return rate;
}

// The new company is made current before the definition is stored, and LayerRun afterwards works
// in whichever company is current.
bool MakeCompany(const std::string& dir, const std::string& db) {
  fw::CompanyOptions options;
  options.db = db;
  std::string error;
  if (!fw::create_company(dir, options, &error)) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.c_str());
    return false;
  }
  fw::set_company_dir(dir);
  fw::DbDefinition def;
  if (!fw::parse_definition(Definition(), &def, &error) || !fw::dictionary_store({def}, &error)) {
    std::fprintf(stderr, "bench table: %s\n", error.c_str());
    return false;
  }
  return true;
}

// A failed plain insert arrives as 0 and prints a ratio of 0.00 instead of dividing by it.
// Otherwise 50,000 layer rows against 100,000 plain ones give 0.50.
void Report(const char* engine, const Rates& layer, double plain) {
  std::printf("%-10s layer write %10.0f rows/s   layer read %10.0f rows/s\n", engine, layer.write,
              layer.read);
  std::printf("%-10s plain insert %9.0f rows/s   layer/plain insert ratio %.2f\n", engine, plain,
              plain > 0 ? layer.write / plain : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such an argument ends in the usage message as
  // well.
  int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
  if (rows <= 0) {
    std::fprintf(stderr, "usage: %s [ROWS]\n", argv[0]);
    return 2;
  }
  // A writable array, because mkdtemp puts the chosen name over the X's.
  char tmpl[] = "/tmp/tpbench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string temp = tmpl;
  std::printf("%d rows of %d bytes\n", rows, kRecLen);
  int status = 0;

  Rates lite;
  // A failure here only sets the exit status; the PostgreSQL part still gets its turn.
  if (MakeCompany(temp + "/sqlite", "") && LayerRun(rows, &lite)) {
    double plain = PlainSqlite(temp + "/sqlite", temp + "/plain.db", rows);
    Report("sqlite", lite, plain);
  } else {
    status = 1;
  }
  // Ends the layer's work on this company before the next one becomes current, also when LayerRun
  // returned early.
  fw::db_end_of_run(false);

  const char* pg = std::getenv("TALLYPORT_TEST_PG");
  if (pg && *pg) {
    // The process id keeps the database names of simultaneous runs apart.
    std::string name = "tpbench_" + std::to_string(getpid());
    std::string conninfo = fw::dbe::PostgresWithDatabase(pg, name);
    Rates pgr;
    if (MakeCompany(temp + "/postgres", conninfo) && LayerRun(rows, &pgr)) {
      double plain = PlainPostgres(conninfo, rows);
      Report("postgres", pgr, plain);
    } else {
      status = 1;
    }
    fw::db_end_of_run(false);
    std::string error;
    fw::remove_company(temp + "/postgres", &error);
  }
  std::error_code ec;
  // The error_code form does not throw on a file system error, so a failed clean-up leaves the
  // exit status as it was.
  fs::remove_all(temp, ec);
  return status;
}
