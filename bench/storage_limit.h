// The storage limit of a measured run: how long the engine itself takes to
// write what the run wrote. Before the run the benchmark copies the company
// database as it stands (SQLite: the backup API, which reads the WAL too;
// PostgreSQL: CREATE DATABASE ... TEMPLATE, twice, while no connection is
// open to it). After the run it compares every table of the run's database
// with the copy, row by row (rows compared whole, keyed by the table's
// primary key where it has one), and writes the rows the run added and
// changed into the copy again: per table one prepared UPDATE for the
// changed rows and one prepared INSERT for the added ones, every value bound
// as a parameter of its own, all in one transaction, timed (on SQLite with
// the connection's close, whose checkpoint writes the WAL into the database
// file as the program's own close does). On PostgreSQL it
// does so twice, once with one round trip per row (one copy) and once in
// libpq pipeline mode (the other copy). Rows the run removed are deleted
// from the copy first, in a transaction of their own that is not timed.
// Then each copy must equal the run's database table by table (the same
// rows), or the limit is refused with the reason.
//
// Everything is held in memory: a bench company's tables hold some tens of
// thousands of rows at most.
#ifndef TP_BENCH_STORAGE_LIMIT_H_
#define TP_BENCH_STORAGE_LIMIT_H_

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/db_engine.h"

namespace tpbench {

// One stored value. SQLite values keep their storage class; PostgreSQL
// values are their texts (type SQLITE_TEXT) or NULL.
struct Value {
  int type = SQLITE_NULL;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  int64_t i = 0;
  double d = 0;
  std::string bytes;
};
using Row = std::vector<Value>;

// The rows of one table.
struct TableRows {
  std::vector<std::string> columns;
  std::vector<size_t> key;  // the primary key's columns; empty when it has none
  std::vector<Row> rows;
};
// Every table of a database, by name.
using DbRows = std::map<std::string, TableRows>;

// `row` (or its columns `only`) as bytes that compare equal exactly when the
// values are equal.
inline std::string Encode(const Row& row, const std::vector<size_t>* only = nullptr) {
  std::string out;
  auto add = [&out](const Value& v) {
    out += static_cast<char>(v.type);
    char word[8];
    if (v.type == SQLITE_INTEGER) {
      std::memcpy(word, &v.i, 8);
      out.append(word, 8);
    } else if (v.type == SQLITE_FLOAT) {
      std::memcpy(word, &v.d, 8);
      out.append(word, 8);
    } else if (v.type != SQLITE_NULL) {
      const uint64_t n = v.bytes.size();
      std::memcpy(word, &n, 8);
      out.append(word, 8);
      out += v.bytes;
    }
  };
  if (only) {
    for (size_t c : *only) add(row[c]);
  } else {
    for (const Value& v : row) add(v);
  }
  return out;
}

// The first columns of `row` as readable text, for messages.
inline std::string Show(const TableRows& t, const Row& row, size_t most = 6) {
  std::string out;
  for (size_t c = 0; c < row.size() && c < most; ++c) {
    const Value& v = row[c];
    out += (c ? ", " : "") + t.columns[c] + "=";
    if (v.type == SQLITE_NULL) out += "NULL";
    else if (v.type == SQLITE_INTEGER) out += std::to_string(v.i);
    else if (v.type == SQLITE_FLOAT) out += std::to_string(v.d);
    else if (v.type == SQLITE_BLOB) out += "<" + std::to_string(v.bytes.size()) + " bytes>";
    else out += "'" + v.bytes.substr(0, 40) + "'";
  }
  return out;
}

// Every table of the SQLite database `file` but those in `skip`.
inline bool ReadSqlite(const std::string& file, const std::set<std::string>& skip, DbRows* out,
                       std::string* error) {
  out->clear();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    *error = "cannot open " + file + ": " + (db ? sqlite3_errmsg(db) : "");
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  std::vector<std::string> tables;
  sqlite3_stmt* q = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                "LIKE 'sqlite_%' ORDER BY name",
                                -1, &q, nullptr) == SQLITE_OK;
  while (ok && sqlite3_step(q) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    if (!skip.count(name)) tables.push_back(std::move(name));
  }
  sqlite3_finalize(q);
  for (const std::string& name : tables) {
    if (!ok) break;
    TableRows& t = (*out)[name];
    const std::string quoted = fw::dbe::QuoteIdentifier(name);
    // The primary key's columns in key order.
    std::vector<std::pair<int, std::string>> key;
    q = nullptr;
    ok = sqlite3_prepare_v2(db, ("PRAGMA table_info(" + quoted + ")").c_str(), -1, &q, nullptr) ==
         SQLITE_OK;
    while (ok && sqlite3_step(q) == SQLITE_ROW) {
      const int pk = sqlite3_column_int(q, 5);
      if (pk > 0) key.emplace_back(pk, reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
    }
    sqlite3_finalize(q);
    std::sort(key.begin(), key.end());
    q = nullptr;
    ok = ok && sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted).c_str(), -1, &q, nullptr) ==
                   SQLITE_OK;
    if (!ok) break;
    const int columns = sqlite3_column_count(q);
    for (int c = 0; c < columns; ++c) t.columns.emplace_back(sqlite3_column_name(q, c));
    for (const auto& [pk, column] : key) {
      auto at = std::find(t.columns.begin(), t.columns.end(), column);
      if (at != t.columns.end()) t.key.push_back(static_cast<size_t>(at - t.columns.begin()));
    }
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
      Row& row = t.rows.emplace_back(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        Value& v = row[static_cast<size_t>(c)];
        v.type = sqlite3_column_type(q, c);
        if (v.type == SQLITE_INTEGER) {
          v.i = sqlite3_column_int64(q, c);
        } else if (v.type == SQLITE_FLOAT) {
          v.d = sqlite3_column_double(q, c);
        } else if (v.type == SQLITE_BLOB) {
          const void* p = sqlite3_column_blob(q, c);
          v.bytes.assign(static_cast<const char*>(p ? p : ""),
                         static_cast<size_t>(sqlite3_column_bytes(q, c)));
        } else if (v.type == SQLITE_TEXT) {
          const unsigned char* p = sqlite3_column_text(q, c);
          v.bytes.assign(reinterpret_cast<const char*>(p ? p : reinterpret_cast<const unsigned char*>("")),
                         static_cast<size_t>(sqlite3_column_bytes(q, c)));
        }
      }
    }
    ok = rc == SQLITE_DONE;
    sqlite3_finalize(q);
  }
  if (!ok) *error = "reading " + file + ": " + sqlite3_errmsg(db);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ok;
}

// A libpq connection that closes itself.
struct PgConn {
  PGconn* c = nullptr;
  explicit PgConn(const std::string& conninfo) : c(PQconnectdb(conninfo.c_str())) {
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);  // no "skipping" notices
  }
  ~PgConn() { PQfinish(c); }
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;
  bool ok() const { return PQstatus(c) == CONNECTION_OK; }
  std::string error() const { return PQerrorMessage(c); }
  // Runs `sql` (no parameters, no rows wanted).
  bool Exec(const std::string& sql, std::string* why) {
    PGresult* r = PQexec(c, sql.c_str());
    const bool done = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!done) *why = sql.substr(0, 60) + ": " + PQerrorMessage(c);
    PQclear(r);
    return done;
  }
};

// Every table of the PostgreSQL database of `conninfo` but those in `skip`.
inline bool ReadPostgres(const std::string& conninfo, const std::set<std::string>& skip,
                         DbRows* out, std::string* error) {
  out->clear();
  PgConn db(conninfo);
  if (!db.ok()) {
    *error = "cannot connect: " + db.error();
    return false;
  }
  if (!db.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ", error)) return false;
  PGresult* list = PQexec(db.c,
                          "SELECT table_name FROM information_schema.tables WHERE table_type = "
                          "'BASE TABLE' AND table_schema NOT IN ('pg_catalog', "
                          "'information_schema') ORDER BY table_name");
  if (PQresultStatus(list) != PGRES_TUPLES_OK) {
    *error = std::string("table list: ") + PQerrorMessage(db.c);
    PQclear(list);
    return false;
  }
  std::vector<std::string> tables;
  for (int i = 0; i < PQntuples(list); ++i) {
    std::string name = PQgetvalue(list, i, 0);
    if (!skip.count(name)) tables.push_back(std::move(name));
  }
  PQclear(list);
  for (const std::string& name : tables) {
    TableRows& t = (*out)[name];
    const std::string quoted = fw::dbe::QuoteIdentifier(name);
    const char* param = quoted.c_str();
    PGresult* key = PQexecParams(
        db.c,
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND "
        "a.attnum = ANY (i.indkey) WHERE i.indrelid = $1::regclass AND i.indisprimary "
        "ORDER BY array_position(i.indkey::int2[], a.attnum)",
        1, nullptr, &param, nullptr, nullptr, 0);
    PGresult* all = PQexec(db.c, ("SELECT * FROM " + quoted).c_str());
    const bool read = PQresultStatus(key) == PGRES_TUPLES_OK && PQresultStatus(all) == PGRES_TUPLES_OK;
    if (read) {
      const int columns = PQnfields(all);
      for (int c = 0; c < columns; ++c) t.columns.emplace_back(PQfname(all, c));
      for (int k = 0; k < PQntuples(key); ++k) {
        auto at = std::find(t.columns.begin(), t.columns.end(), PQgetvalue(key, k, 0));
        if (at != t.columns.end()) t.key.push_back(static_cast<size_t>(at - t.columns.begin()));
      }
      t.rows.reserve(static_cast<size_t>(PQntuples(all)));
      for (int i = 0; i < PQntuples(all); ++i) {
        Row& row = t.rows.emplace_back(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
          if (PQgetisnull(all, i, c)) continue;
          Value& v = row[static_cast<size_t>(c)];
          v.type = SQLITE_TEXT;
          v.bytes.assign(PQgetvalue(all, i, c), static_cast<size_t>(PQgetlength(all, i, c)));
        }
      }
    } else {
      *error = "reading " + name + ": " + PQerrorMessage(db.c);
    }
    PQclear(key);
    PQclear(all);
    if (!read) return false;
  }
  return db.Exec("COMMIT", error);
}

// The statements that make table `name` of the SQLite database `file` (the
// table, then its indexes) as they stand there.
inline bool SqliteDdl(const std::string& file, const std::string& name,
                      std::vector<std::string>* ddl, std::string* error) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  sqlite3_stmt* q = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT "
                                "NULL ORDER BY type = 'index', rowid",
                                -1, &q, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q) == SQLITE_ROW) {
      ddl->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    }
  }
  if (!ok) *error = "the definition of " + name + ": " + (db ? sqlite3_errmsg(db) : "");
  sqlite3_finalize(q);
  sqlite3_close(db);
  return ok;
}

// The same on PostgreSQL, built from the catalogue: the columns with their
// types, collations, NOT NULL and identity, the primary key, then the other
// indexes as the server prints them.
inline bool PostgresDdl(const std::string& conninfo, const std::string& name,
                        std::vector<std::string>* ddl, std::string* error) {
  PGconn* db = PQconnectdb(conninfo.c_str());
  const std::string quoted = fw::dbe::QuoteIdentifier(name);
  const char* param = quoted.c_str();
  PGresult* cols = PQexecParams(
      db,
      "SELECT quote_ident(a.attname), format_type(a.atttypid, a.atttypmod), a.attnotnull, "
      "a.attidentity, CASE WHEN a.attcollation <> ty.typcollation THEN (SELECT "
      "quote_ident(collname) FROM pg_collation WHERE oid = a.attcollation) END "
      "FROM pg_attribute a JOIN pg_type ty ON ty.oid = a.atttypid WHERE a.attrelid = "
      "$1::regclass AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
      1, nullptr, &param, nullptr, nullptr, 0);
  PGresult* pk = PQexecParams(
      db,
      "SELECT quote_ident(a.attname) FROM pg_index i JOIN pg_attribute a ON a.attrelid = "
      "i.indrelid AND a.attnum = ANY (i.indkey) WHERE i.indrelid = $1::regclass AND "
      "i.indisprimary ORDER BY array_position(i.indkey::int2[], a.attnum)",
      1, nullptr, &param, nullptr, nullptr, 0);
  PGresult* idx = PQexecParams(
      db,
      "SELECT pg_get_indexdef(indexrelid) FROM pg_index WHERE indrelid = $1::regclass AND NOT "
      "indisprimary ORDER BY indexrelid",
      1, nullptr, &param, nullptr, nullptr, 0);
  const bool ok = PQresultStatus(cols) == PGRES_TUPLES_OK && PQntuples(cols) > 0 &&
                  PQresultStatus(pk) == PGRES_TUPLES_OK && PQresultStatus(idx) == PGRES_TUPLES_OK;
  if (ok) {
    std::string sql = "CREATE TABLE " + quoted + " (";
    for (int i = 0; i < PQntuples(cols); ++i) {
      sql += std::string(i ? ", " : "") + PQgetvalue(cols, i, 0) + " " + PQgetvalue(cols, i, 1);
      if (!PQgetisnull(cols, i, 4)) sql += std::string(" COLLATE ") + PQgetvalue(cols, i, 4);
      if (std::strcmp(PQgetvalue(cols, i, 2), "t") == 0) sql += " NOT NULL";
      const std::string identity = PQgetvalue(cols, i, 3);
      if (identity == "d") sql += " GENERATED BY DEFAULT AS IDENTITY";
      if (identity == "a") sql += " GENERATED ALWAYS AS IDENTITY";
    }
    for (int i = 0; i < PQntuples(pk); ++i) {
      sql += std::string(i ? ", " : ", PRIMARY KEY (") + PQgetvalue(pk, i, 0);
    }
    sql += PQntuples(pk) > 0 ? "))" : ")";
    ddl->push_back(sql);
    for (int i = 0; i < PQntuples(idx); ++i) ddl->emplace_back(PQgetvalue(idx, i, 0));
  } else {
    *error = "the definition of " + name + ": " + PQerrorMessage(db);
  }
  PQclear(cols);
  PQclear(pk);
  PQclear(idx);
  PQfinish(db);
  return ok;
}

// What a run did to one table.
struct TableChange {
  std::string name;
  const TableRows* after = nullptr;
  std::vector<const Row*> added, changed, removed;
};

// The changes from `before` to `after`, table by table: the tables the run
// dropped and made are named in `dropped` and `created` (a made table's rows
// are all added). A table whose columns or key the run changed is refused.
inline bool Diff(const DbRows& before, const DbRows& after, std::vector<TableChange>* changes,
                 std::vector<std::string>* dropped, std::vector<std::string>* created,
                 std::string* error) {
  for (const auto& [name, b] : before) {
    if (!after.count(name)) dropped->push_back(name);
  }
  for (const auto& [name, a] : after) {
    auto found = before.find(name);
    TableRows none;
    if (found == before.end()) {
      created->push_back(name);
      none.columns = a.columns;
      none.key = a.key;
    }
    const TableRows& b = found == before.end() ? none : found->second;
    if (a.columns != b.columns || a.key != b.key) {
      *error = "the run changed the columns or the key of table " + name;
      return false;
    }
    TableChange change;
    change.name = name;
    change.after = &a;
    if (!a.key.empty()) {
      std::map<std::string, const Row*> old;
      for (const Row& r : b.rows) old.emplace(Encode(r, &b.key), &r);
      for (const Row& r : a.rows) {
        auto at = old.find(Encode(r, &a.key));
        if (at == old.end()) {
          change.added.push_back(&r);
        } else {
          if (Encode(r) != Encode(*at->second)) change.changed.push_back(&r);
          old.erase(at);
        }
      }
      for (const auto& [k, r] : old) change.removed.push_back(r);
    } else {
      // No key: the rows are a multiset.
      std::multimap<std::string, const Row*> old;
      for (const Row& r : b.rows) old.emplace(Encode(r), &r);
      for (const Row& r : a.rows) {
        auto at = old.find(Encode(r));
        if (at == old.end()) {
          change.added.push_back(&r);
        } else {
          old.erase(at);
        }
      }
      for (const auto& [k, r] : old) change.removed.push_back(r);
    }
    if (!change.added.empty() || !change.changed.empty() || !change.removed.empty()) {
      changes->push_back(std::move(change));
    }
  }
  return true;
}

// Whether `copy` holds the same tables and rows as `run`; why not in `error`.
inline bool SameRows(const DbRows& run, const DbRows& copy, std::string* error) {
  for (const auto& [name, t] : copy) {
    if (!run.count(name)) {
      *error = "the copy holds table " + name + ", the run's database does not";
      return false;
    }
  }
  for (const auto& [name, t] : run) {
    auto found = copy.find(name);
    if (found == copy.end()) {
      *error = "the copy lacks table " + name;
      return false;
    }
    const TableRows& c = found->second;
    if (t.columns != c.columns) {
      *error = "table " + name + " has other columns in the copy";
      return false;
    }
    std::multiset<std::string> rows;
    for (const Row& r : c.rows) rows.insert(Encode(r));
    long missing = 0;
    const Row* first = nullptr;
    for (const Row& r : t.rows) {
      auto at = rows.find(Encode(r));
      if (at == rows.end()) {
        if (!first) first = &r;
        ++missing;
      } else {
        rows.erase(at);
      }
    }
    if (missing > 0 || !rows.empty()) {
      *error = "table " + name + ": " + std::to_string(t.rows.size()) + " rows in the run's database, " +
               std::to_string(c.rows.size()) + " in the copy, " + std::to_string(missing) +
               " of the run's rows not in the copy" +
               (first ? " (the first: " + Show(t, *first) + ")" : "");
      return false;
    }
  }
  return true;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The statements that write a table's rows: "$n" placeholders on
// PostgreSQL, "?" on SQLite.
struct TableSql {
  std::string insert, update, remove;
  std::vector<size_t> set;  // the columns the update sets, then the key columns follow
};

inline TableSql StatementsFor(const std::string& name, const TableRows& t, bool pg) {
  TableSql sql;
  const std::string table = fw::dbe::QuoteIdentifier(name);
  int n = 0;
  auto mark = [&n, pg]() { return pg ? "$" + std::to_string(++n) : std::string("?"); };
  std::string names, marks;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    names += (c ? ", " : "") + fw::dbe::QuoteIdentifier(t.columns[c]);
    marks += (c ? ", " : "") + mark();
  }
  sql.insert = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
  n = 0;
  std::string sets;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    if (std::find(t.key.begin(), t.key.end(), c) != t.key.end()) continue;
    sql.set.push_back(c);
    sets += (sets.empty() ? "" : ", ") + fw::dbe::QuoteIdentifier(t.columns[c]) + " = " + mark();
  }
  std::string where;
  for (size_t c : t.key) {
    where += (where.empty() ? "" : " AND ") + fw::dbe::QuoteIdentifier(t.columns[c]) + " = " + mark();
  }
  if (!sets.empty() && !where.empty()) sql.update = "UPDATE " + table + " SET " + sets + " WHERE " + where;
  // The delete names a row by its key, or without one by all its values
  // (one row of equal ones).
  n = 0;
  if (!t.key.empty()) {
    std::string w;
    for (size_t c : t.key) {
      w += (w.empty() ? "" : " AND ") + fw::dbe::QuoteIdentifier(t.columns[c]) + " = " + mark();
    }
    sql.remove = "DELETE FROM " + table + " WHERE " + w;
  } else {
    std::string w;
    for (size_t c = 0; c < t.columns.size(); ++c) {
      w += (c ? " AND " : "") + fw::dbe::QuoteIdentifier(t.columns[c]) +
           (pg ? " IS NOT DISTINCT FROM " : " IS ") + mark();
    }
    const std::string row_id = pg ? "ctid" : "rowid";
    sql.remove = "DELETE FROM " + table + " WHERE " + row_id + " = (SELECT " + row_id + " FROM " +
                 table + " WHERE " + w + " LIMIT 1)";
  }
  return sql;
}

// The columns bound, in order, for each kind of statement.
inline std::vector<size_t> AllColumns(const TableRows& t) {
  std::vector<size_t> all(t.columns.size());
  for (size_t c = 0; c < all.size(); ++c) all[c] = c;
  return all;
}
inline std::vector<size_t> UpdateColumns(const TableSql& sql, const TableRows& t) {
  std::vector<size_t> cols = sql.set;
  cols.insert(cols.end(), t.key.begin(), t.key.end());
  return cols;
}
inline std::vector<size_t> RemoveColumns(const TableRows& t) {
  return t.key.empty() ? AllColumns(t) : t.key;
}

// Binds the columns `cols` of `row` to `st`, one parameter each.
inline void BindRow(fw::dbe::Statement* st, const Row& row, const std::vector<size_t>& cols) {
  int p = 0;
  for (size_t c : cols) {
    const Value& v = row[c];
    ++p;
    switch (v.type) {
      case SQLITE_INTEGER: st->BindInt(p, v.i); break;
      case SQLITE_FLOAT: st->BindDouble(p, v.d); break;
      case SQLITE_TEXT: st->BindText(p, v.bytes.data(), v.bytes.size()); break;
      case SQLITE_BLOB: st->BindBlob(p, v.bytes.data(), v.bytes.size()); break;
      default: st->BindNull(p); break;
    }
  }
}

// Runs `sql` once per row of `rows` on an SQLite connection.
inline bool WriteRowsSqlite(fw::dbe::Connection* db, const std::string& sql,
                            const std::vector<const Row*>& rows, const std::vector<size_t>& cols,
                            std::string* error) {
  if (rows.empty()) return true;
  int status = 0;
  auto st = db->Prepare(sql, false, &status);
  if (!st) {
    *error = sql.substr(0, 60) + ": " + db->LastError();
    return false;
  }
  for (const Row* r : rows) {
    BindRow(st.get(), *r, cols);
    const int rc = st->Step();
    st->Reset();
    if (rc != fw::dbe::kDone || st->Changes() != 1) {
      *error = sql.substr(0, 60) + ": " + (rc != fw::dbe::kDone ? db->LastError() : "no row");
      return false;
    }
  }
  return true;
}

// The text parameters of `cols` of `row` (NULL as a null pointer).
inline void TextParams(const Row& row, const std::vector<size_t>& cols,
                       std::vector<const char*>* values) {
  values->clear();
  for (size_t c : cols) {
    values->push_back(row[c].type == SQLITE_NULL ? nullptr : row[c].bytes.c_str());
  }
}

class StorageLimit {
 public:
  StorageLimit() = default;
  StorageLimit(const StorageLimit&) = delete;
  StorageLimit& operator=(const StorageLimit&) = delete;
  ~StorageLimit() { DropCopies(); }

  // The copy of an SQLite database `file` as it stands, into `copy_file`.
  bool CopySqlite(const std::string& file, const std::string& copy_file, std::string* error) {
    pg_ = false;
    file_ = file;
    copy_file_ = copy_file;
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_open(copy_file.c_str(), &dst) == SQLITE_OK;
    if (ok) {
      sqlite3_busy_timeout(src, 5000);
      sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
      ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
      ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
    }
    if (!ok) *error = "copying " + file + ": " + (dst ? sqlite3_errmsg(dst) : "cannot open");
    sqlite3_close(dst);
    sqlite3_close(src);
    return ok;
  }

  // Two copies of the PostgreSQL database `dbname` on the server of `server`
  // (a connection string naming another database); no connection may be
  // open to `dbname`.
  bool CopyPostgres(const std::string& server, const std::string& dbname, std::string* error) {
    pg_ = true;
    server_ = server;
    conninfo_ = fw::dbe::PostgresWithDatabase(server, dbname);
    PgConn admin(server);
    if (!admin.ok()) {
      *error = "cannot connect to the server: " + admin.error();
      return false;
    }
    for (const char* which : {"rt", "pipe"}) {
      const std::string name = dbname + "_limit_" + which;
      admin.Exec("DROP DATABASE IF EXISTS " + fw::dbe::QuoteIdentifier(name), error);
      if (!admin.Exec("CREATE DATABASE " + fw::dbe::QuoteIdentifier(name) + " TEMPLATE " +
                          fw::dbe::QuoteIdentifier(dbname),
                      error)) {
        return false;
      }
      copies_.push_back(name);
    }
    return true;
  }

  // After the run (`run_seconds`, its work checked): the rows written again
  // into the copies, timed, and the copies checked against the run's
  // database. `skip` names tables to leave out (the benchmark's own).
  bool Measure(const std::set<std::string>& skip, std::string* error) {
    DbRows before, after;
    if (pg_) {
      if (copies_.size() != 2) {
        *error = "no copy of the database was taken";
        return false;
      }
      if (!ReadPostgres(conninfo_, skip, &after, error) ||
          !ReadPostgres(Copy(0), skip, &before, error)) {
        return false;
      }
    } else {
      if (copy_file_.empty()) {
        *error = "no copy of the database was taken";
        return false;
      }
      if (!ReadSqlite(file_, skip, &after, error) ||
          !ReadSqlite(copy_file_, skip, &before, error)) {
        return false;
      }
    }
    std::vector<TableChange> changes;
    std::vector<std::string> dropped, created;
    if (!Diff(before, after, &changes, &dropped, &created, error)) return false;
    // Made in the copy before the rows, not timed: the tables the run
    // dropped are dropped, those it made are made as the run's database
    // defines them.
    std::vector<std::string> schema;
    for (const std::string& name : dropped) {
      schema.push_back("DROP TABLE " + fw::dbe::QuoteIdentifier(name));
    }
    for (const std::string& name : created) {
      if (!(pg_ ? PostgresDdl(conninfo_, name, &schema, error)
                : SqliteDdl(file_, name, &schema, error))) {
        return false;
      }
    }
    created_ = static_cast<long>(created.size());
    for (const TableChange& c : changes) {
      added_ += static_cast<long>(c.added.size());
      changed_ += static_cast<long>(c.changed.size());
      removed_ += static_cast<long>(c.removed.size());
    }
    tables_ = static_cast<long>(changes.size());
    DbRows copy;
    if (pg_) {
      if (!ReplayPostgres(Copy(0), changes, schema, false, &seconds_, error) ||
          !ReadPostgres(Copy(0), skip, &copy, error) || !Same(after, copy, "round-trip", error) ||
          !ReplayPostgres(Copy(1), changes, schema, true, &pipelined_seconds_, error) ||
          !ReadPostgres(Copy(1), skip, &copy, error) || !Same(after, copy, "pipelined", error)) {
        return false;
      }
    } else {
      if (!ReplaySqlite(changes, schema, error) ||
          !ReadSqlite(copy_file_, skip, &copy, error) || !Same(after, copy, "", error)) {
        return false;
      }
    }
    return true;
  }

  // The figures, beside a run of `run_seconds`.
  void Print(double run_seconds) const {
    std::printf("  storage limit: %ld rows added, %ld changed, %ld removed (not timed) in %ld tables",
                added_, changed_, removed_, tables_);
    if (created_ > 0) std::printf("; %ld tables made by the run, in the copy too (not timed)", created_);
    std::printf("\n");
    if (pg_) {
      std::printf("  limit seconds, a round trip a row %7.2f  (limit / run %.3f)\n", seconds_,
                  seconds_ / run_seconds);
      std::printf("  limit seconds, pipelined         %8.2f  (limit / run %.3f)\n",
                  pipelined_seconds_, pipelined_seconds_ / run_seconds);
    } else {
      std::printf("  limit seconds                    %8.2f  (limit / run %.3f; the close %.2f s)\n",
                  seconds_, seconds_ / run_seconds, close_seconds_);
    }
  }

  double seconds() const { return seconds_; }
  double pipelined_seconds() const { return pipelined_seconds_; }

  void DropCopies() {
    if (!copies_.empty()) {
      PgConn admin(server_);
      std::string ignored;
      for (const std::string& name : copies_) {
        admin.Exec("DROP DATABASE IF EXISTS " + fw::dbe::QuoteIdentifier(name), &ignored);
      }
      copies_.clear();
    }
    if (!copy_file_.empty()) {
      for (const char* end : {"", "-wal", "-shm"}) ::unlink((copy_file_ + end).c_str());
      copy_file_.clear();
    }
  }

 private:
  std::string Copy(size_t i) const { return fw::dbe::PostgresWithDatabase(server_, copies_[i]); }

  static bool Same(const DbRows& run, const DbRows& copy, const std::string& which,
                   std::string* error) {
    std::string why;
    if (SameRows(run, copy, &why)) return true;
    *error = "the " + (which.empty() ? std::string() : which + " ") +
             "copy does not equal the run's database: " + why;
    return false;
  }

  bool ReplaySqlite(const std::vector<TableChange>& changes, const std::vector<std::string>& schema,
                    std::string* error) {
    int status = 0;
    std::string open_error;
    // The engine's settings of the program's own connections.
    auto db = fw::dbe::OpenSqlite(copy_file_, &status, &open_error, 5000);
    if (!db) {
      *error = "cannot open the copy: " + open_error;
      return false;
    }
    // Not timed: the tables the run dropped and made, the rows it removed.
    bool ok = db->Exec("BEGIN IMMEDIATE") == 0;
    for (const std::string& sql : schema) ok = ok && db->Exec(sql) == 0;
    for (const TableChange& c : changes) {
      if (!ok) break;
      const TableSql sql = StatementsFor(c.name, *c.after, false);
      ok = WriteRowsSqlite(db.get(), sql.remove, c.removed, RemoveColumns(*c.after), error);
    }
    // Written into the file now, so that the timed close checkpoints the
    // timed writes only.
    if (!(ok && db->Exec("COMMIT") == 0 && db->Exec("PRAGMA wal_checkpoint(TRUNCATE)") == 0)) {
      if (error->empty()) *error = "removing from the copy: " + db->LastError();
      return false;
    }
    // Timed: per table the changed rows, then the added ones.
    const auto start = std::chrono::steady_clock::now();
    ok = db->Exec("BEGIN IMMEDIATE") == 0;
    for (const TableChange& c : changes) {
      if (!ok) break;
      const TableSql sql = StatementsFor(c.name, *c.after, false);
      ok = WriteRowsSqlite(db.get(), sql.update, c.changed, UpdateColumns(sql, *c.after), error) &&
           WriteRowsSqlite(db.get(), sql.insert, c.added, AllColumns(*c.after), error);
    }
    ok = ok && db->Exec("COMMIT") == 0;
    if (!ok && error->empty()) *error = "writing into the copy: " + db->LastError();
    // The close is timed too: it checkpoints the WAL into the database file,
    // as the close of the program's own connection does at the end of its run.
    const auto close = std::chrono::steady_clock::now();
    db.reset();
    close_seconds_ = SecondsSince(close);
    seconds_ = SecondsSince(start);
    return ok;
  }

  // Per table the changed rows, then the added ones, into the PostgreSQL
  // copy `conninfo`: one round trip a row, or pipelined.
  static bool ReplayPostgres(const std::string& conninfo, const std::vector<TableChange>& changes,
                             const std::vector<std::string>& schema, bool pipelined,
                             double* seconds, std::string* error) {
    PgConn db(conninfo);
    if (!db.ok()) {
      *error = "cannot connect to the copy: " + db.error();
      return false;
    }
    std::vector<const char*> values;
    // Not timed: the tables the run dropped and made, the rows it removed.
    if (!db.Exec("BEGIN", error)) return false;
    for (const std::string& sql : schema) {
      if (!db.Exec(sql, error)) return false;
    }
    for (const TableChange& c : changes) {
      const TableSql sql = StatementsFor(c.name, *c.after, true);
      const std::vector<size_t> cols = RemoveColumns(*c.after);
      for (const Row* r : c.removed) {
        TextParams(*r, cols, &values);
        PGresult* res = PQexecParams(db.c, sql.remove.c_str(), static_cast<int>(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 0);
        const bool done = PQresultStatus(res) == PGRES_COMMAND_OK &&
                          std::strcmp(PQcmdTuples(res), "1") == 0;
        if (!done) *error = "removing from the copy: " + std::string(PQerrorMessage(db.c));
        PQclear(res);
        if (!done) return false;
      }
    }
    if (!db.Exec("COMMIT", error)) return false;

    const auto start = std::chrono::steady_clock::now();
    const bool ok = pipelined ? WritePipelined(db, changes, error) : WriteRoundTrips(db, changes, error);
    *seconds = SecondsSince(start);
    return ok;
  }

  static bool WriteRoundTrips(PgConn& db, const std::vector<TableChange>& changes,
                              std::string* error) {
    if (!db.Exec("BEGIN", error)) return false;
    std::vector<const char*> values;
    int n = 0;
    for (const TableChange& c : changes) {
      const TableSql sql = StatementsFor(c.name, *c.after, true);
      const std::pair<const std::vector<const Row*>*, std::pair<std::string, std::vector<size_t>>>
          writes[] = {{&c.changed, {sql.update, UpdateColumns(sql, *c.after)}},
                      {&c.added, {sql.insert, AllColumns(*c.after)}}};
      for (const auto& [rows, what] : writes) {
        if (rows->empty()) continue;
        const std::string name = "w" + std::to_string(++n);
        PGresult* prep = PQprepare(db.c, name.c_str(), what.first.c_str(),
                                   static_cast<int>(what.second.size()), nullptr);
        const bool prepared = PQresultStatus(prep) == PGRES_COMMAND_OK;
        PQclear(prep);
        if (!prepared) {
          *error = what.first.substr(0, 60) + ": " + PQerrorMessage(db.c);
          return false;
        }
        for (const Row* r : *rows) {
          TextParams(*r, what.second, &values);
          PGresult* res = PQexecPrepared(db.c, name.c_str(), static_cast<int>(values.size()),
                                         values.data(), nullptr, nullptr, 0);
          const bool done = PQresultStatus(res) == PGRES_COMMAND_OK &&
                            std::strcmp(PQcmdTuples(res), "1") == 0;
          PQclear(res);
          if (!done) {
            *error = what.first.substr(0, 60) + ": " + PQerrorMessage(db.c);
            return false;
          }
        }
      }
    }
    return db.Exec("COMMIT", error);
  }

  // The same in pipeline mode: a sync after every kBatch statements (within
  // the one transaction) and at the end, each sync's results read before the
  // next statements are sent, so that neither side's socket buffer fills.
  static bool WritePipelined(PgConn& db, const std::vector<TableChange>& changes,
                             std::string* error) {
    constexpr int kBatch = 1000;
    if (PQenterPipelineMode(db.c) != 1) {
      *error = std::string("pipeline mode: ") + PQerrorMessage(db.c);
      return false;
    }
    bool ok = true;
    int unsynced = 0;
    auto fail = [&](const std::string& what) {
      if (ok) *error = what + ": " + PQerrorMessage(db.c);
      ok = false;
    };
    // Every statement sent must end in "command done" with one row where it
    // writes a row; then the sync.
    auto sync = [&]() {
      if (PQpipelineSync(db.c) != 1) {
        fail("pipeline sync");
        return;
      }
      unsynced = 0;
      for (;;) {
        PGresult* r = PQgetResult(db.c);
        if (!r) continue;  // the end of one statement's results
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_PIPELINE_SYNC) {
          PQclear(r);
          break;
        }
        const char* rows = PQcmdTuples(r);
        if (s != PGRES_COMMAND_OK || (*rows && std::strcmp(rows, "1") != 0)) {
          fail(s == PGRES_COMMAND_OK ? "a statement wrote " + std::string(rows) + " rows"
                                     : "a pipelined statement failed");
        }
        PQclear(r);
      }
    };
    auto send = [&](int sent) {
      if (sent != 1) fail("sending");
      if (++unsynced >= kBatch && ok) sync();
    };
    send(PQsendQueryParams(db.c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0));
    std::vector<const char*> values;
    int n = 0;
    for (const TableChange& c : changes) {
      if (!ok) break;
      const TableSql sql = StatementsFor(c.name, *c.after, true);
      const std::pair<const std::vector<const Row*>*, std::pair<std::string, std::vector<size_t>>>
          writes[] = {{&c.changed, {sql.update, UpdateColumns(sql, *c.after)}},
                      {&c.added, {sql.insert, AllColumns(*c.after)}}};
      for (const auto& [rows, what] : writes) {
        if (rows->empty() || !ok) continue;
        const std::string name = "p" + std::to_string(++n);
        send(PQsendPrepare(db.c, name.c_str(), what.first.c_str(),
                           static_cast<int>(what.second.size()), nullptr));
        for (const Row* r : *rows) {
          if (!ok) break;
          TextParams(*r, what.second, &values);
          send(PQsendQueryPrepared(db.c, name.c_str(), static_cast<int>(values.size()),
                                   values.data(), nullptr, nullptr, 0));
        }
      }
    }
    if (ok) send(PQsendQueryParams(db.c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0));
    sync();
    PQexitPipelineMode(db.c);
    return ok;
  }

  bool pg_ = false;
  std::string file_, copy_file_;         // SQLite
  std::string server_, conninfo_;        // PostgreSQL
  std::vector<std::string> copies_;      // PostgreSQL: round trip, pipelined
  double seconds_ = 0, pipelined_seconds_ = 0, close_seconds_ = 0;
  long added_ = 0, changed_ = 0, removed_ = 0, tables_ = 0, created_ = 0;
};

}  // namespace tpbench

#endif  // TP_BENCH_STORAGE_LIMIT_H_
