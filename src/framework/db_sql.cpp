// The SQL calls of the database layer: layout setting, statements, filters,
// set-wise deletes and updates, counts, names, date forms and the SQL prompt.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "framework/db.h"
#include "framework/db_internal.h"
#include "framework/db_lock_ahead.h"
#include "framework/settings.h"

namespace fw {

struct DBStmt {
  dbi::Route route;
  std::unique_ptr<dbe::Statement> st;
  std::vector<std::unique_ptr<std::string>> texts;  // bound texts, kept while bound
  bool executed = false;
  bool row = false;      // the first row was stepped to by DBExecute
  bool pending = false;  // that row has not been handed out yet
};

namespace {

// Appends field `index` of a tab-separated result line.
void AppendField(std::string* out, int index, const std::string& text) {
  if (index > 0) *out += '\t';
  *out += text;
}

using dbi::Handle;
using dbi::Route;

std::vector<std::unique_ptr<DBStmt>> g_stmts;

int Status(int s) {
  *Geterrcode() = s;
  return s;
}

// True when `text` has no ";" or comment marker outside quotes and every
// quote is closed.
bool LexicallySafe(const std::string& text) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';' || c == '\0') {
      return false;
    } else if ((c == '-' && i + 1 < text.size() && text[i + 1] == '-') ||
               (c == '/' && i + 1 < text.size() && text[i + 1] == '*') ||
               (c == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
      return false;
    }
  }
  return quote == 0;
}

std::string Trimmed(const char* s) {
  std::string t = s ? s : "";
  size_t b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = t.find_last_not_of(" \t\r\n");
  return t.substr(b, e - b + 1);
}

// Prepares `sql` without running it, for a text kept to run later (a filter,
// a caller's statement); on PostgreSQL inside a transaction under a
// savepoint, since a failed statement there would abandon the transaction.
int CheckSql(const Route& r, const std::string& sql) {
  bool guard = r.db->engine == dbe::Engine::kPostgres && r.link->tx_open;
  if (guard && r.conn()->Exec("SAVEPOINT tp_check") < 0) return kStatusError;
  int s = 0;
  auto st = r.conn()->Prepare(sql, false, &s);
  if (guard) {
    if (!st) r.conn()->Exec("ROLLBACK TO SAVEPOINT tp_check");
    r.conn()->Exec("RELEASE SAVEPOINT tp_check");
  }
  return st ? 0 : kStatusMissing;
}

// The handle of a described table and its route, for the SQL calls.
int SqlHandle(int handle, Handle** h, Route* r) {
  *h = dbi::FindHandle(handle);
  if (!*h || !(*h)->table->described) return kStatusError;
  return dbi::RouteFor(*h, r);
}

std::string Where(const std::string& cond) { return cond.empty() ? "" : " WHERE (" + cond + ")"; }

// A statement of an SQL call, built from a caller's texts, for one run:
// SQLite parses it here and refuses a bad text (kStatusMissing); PostgreSQL
// parses it with its run, in the same round trip, and its Step refuses a bad
// text (see StepFailure). Null with *status on failure.
std::unique_ptr<dbe::Statement> Once(const Route& r, const std::string& sql, int* status) {
  int s = 0;
  auto st = r.conn()->PrepareOnce(sql, &s);
  if (!st) *status = kStatusMissing;
  return st;
}

// The status of a failed Step of a statement from Once: a text the engine
// refused is kStatusMissing, as SQLite's refusal at its preparation; a
// locked database, a locked row.
int StepFailure(const dbe::Statement& st, int s) {
  if (st.TextRefused()) return kStatusMissing;
  return s == kStatusTableLocked ? kStatusRowLocked : s;
}

// A read of the SQL calls inside an open transaction on PostgreSQL, which
// abandons the transaction at a failed statement: it runs under a savepoint
// that travels with it (set and released with the statements around it, no
// round trip of its own), rolled back to when the read fails. Elsewhere
// nothing is needed: SQLite undoes a failed statement alone, and outside a
// transaction there is nothing to spoil.
class GuardedRead {
 public:
  explicit GuardedRead(const Route& r)
      : r_(r), on_(r.db->engine == dbe::Engine::kPostgres && r.link->tx_open) {
    if (on_) status_ = r_.conn()->Exec("SAVEPOINT tp_check");
  }
  ~GuardedRead() {
    if (!on_ || status_ < 0) return;
    if (failed_) r_.conn()->Exec("ROLLBACK TO SAVEPOINT tp_check");
    r_.conn()->Exec("RELEASE SAVEPOINT tp_check");
  }
  GuardedRead(const GuardedRead&) = delete;
  GuardedRead& operator=(const GuardedRead&) = delete;
  int status() const { return status_; }
  // The read failed: its savepoint is rolled back to.
  int Failed(int s) {
    failed_ = true;
    return s;
  }

 private:
  Route r_;
  bool on_;
  bool failed_ = false;
  int status_ = 0;
};

// Whether `text` names one of the columns of a key (as a whole word).
bool MentionsKeyColumn(const dbi::TableInfo& t, const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& k : t.desc->keys) {
    for (int p : k.parts) {
      const std::string& name = t.desc->columns[static_cast<size_t>(p)].name;
      for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        bool before = at > 0 && word(lower[at - 1]);
        bool after = at + name.size() < lower.size() && word(lower[at + name.size()]);
        if (!before && !after) return true;
      }
    }
  }
  return false;
}

// The value of each column of a row selected from column `first` and
// decoded into `row`, as SQLite keeps it (so that both engines tell the
// same changes): NULL and a NaN as "", any other value as a mark and its
// bytes, with -0.0 as 0.0.
void ColumnValues(const dbi::TableInfo& t, dbe::Statement* st, int first, const std::string& row,
                  std::vector<std::string>* values) {
  values->assign(t.columns.size(), std::string());
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const dbi::ColumnLayout& c = t.columns[i];
    if (st->IsNull(first + static_cast<int>(i))) continue;
    std::string v = "=" + row.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length));
    if (c.codec == dbi::Codec::kDouble || c.codec == dbi::Codec::kFloat) {
      double d;
      if (c.codec == dbi::Codec::kDouble) {
        std::memcpy(&d, v.data() + 1, sizeof d);
      } else {
        float f;
        std::memcpy(&f, v.data() + 1, sizeof f);
        d = f;
      }
      if (std::isnan(d)) continue;
      if (d == 0) v = "=0";
    }
    (*values)[i] = std::move(v);
  }
}

// Civil date of a day number counted from 01/01/0001 (day 1) and back.
long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 719163;  // 1970-01-01 is day 719163
}

void CivilFromDays(long n, int* y, int* m, int* d) {
  long z = n - 719163 + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

bool ValidDate(int d, int m, int y) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = kDays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

std::string Iso(int y, int m, int d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

}  // namespace

int DBIsTablefd(int handle) {
  Handle* h = dbi::FindHandle(handle);
  return h && h->table->described ? 1 : 0;
}

int DBAllocStmt(DBStmt** stmt) {
  if (!stmt) return Status(kStatusError);
  auto s = std::make_unique<DBStmt>();
  int rc = dbi::RouteForCompany(&s->route);
  if (rc < 0) {
    *stmt = nullptr;
    return Status(rc);
  }
  *stmt = s.get();
  g_stmts.push_back(std::move(s));
  return Status(0);
}

int DBFreeResults(DBStmt* stmt) {
  for (auto it = g_stmts.begin(); it != g_stmts.end(); ++it) {
    if (it->get() == stmt) {
      g_stmts.erase(it);
      return 0;
    }
  }
  return kStatusError;
}

std::string DBStringToSQL(const char* value, int len) {
  std::string out;
  if (!value) return out;
  size_t n = strnlen(value, len < 0 ? 0 : static_cast<size_t>(len));
  while (n > 0 && value[n - 1] == ' ') --n;
  for (size_t i = 0; i < n; ++i) {
    if (value[i] == '\'') out += '\'';
    out += value[i];
  }
  return out;
}

int DBFilter(int handle, const char* condition) {
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  std::string cond = Trimmed(condition);
  if (!cond.empty()) {
    if (!LexicallySafe(cond)) return Status(kStatusMissing);
    s = CheckSql(r, "SELECT tp_rid FROM " + h->table->quoted + Where(cond));
    if (s < 0) return Status(s);
  }
  h->filter = cond;
  h->page.clear();
  h->page_run = 0;
  return Status(0);
}

int DBDelete(int handle, const char* condition) {
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  std::string cond = Trimmed(condition);
  if (!LexicallySafe(cond)) return Status(kStatusMissing);
  std::string sql = "DELETE FROM " + h->table->quoted + Where(cond);
  // Refused before anything is begun where the engine parses it at once
  // (SQLite); elsewhere by its run, undone with the write's savepoint or
  // transaction.
  auto st = Once(r, sql, &s);
  if (!st) return Status(s);
  dbi::ScopedWrite w(r);
  if (w.status() < 0)
    return Status(w.status() == kStatusTableLocked ? kStatusRowLocked : w.status());
  s = st->Step();
  if (s < 0) return Status(StepFailure(*st, s));
  long changed = static_cast<long>(st->Changes());
  st.reset();
  s = w.Commit();
  if (s < 0) return Status(s);
  dbi::Touch(h->table.get());
  Status(static_cast<int>(changed));
  return 0;
}

int DBUpdate(int handle, const char* set, const char* condition) {
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  dbi::TableInfo& t = *h->table;
  std::string assign = Trimmed(set);
  std::string cond = Trimmed(condition);
  if (assign.empty() || !LexicallySafe(assign) || !LexicallySafe(cond)) {
    return Status(kStatusMissing);
  }
  std::string sql = "UPDATE " + t.quoted + " SET " + assign + Where(cond) +
                    " RETURNING tp_rid, tp_extra IS NOT NULL";
  // As DBDelete: refused before anything is begun, or undone with the write.
  auto st = Once(r, sql, &s);
  if (!st) return Status(s);
  // The rows with extra bytes that the update will change, as they stand
  // before it (locked on PostgreSQL, where another session might change
  // them in between; SQLite's write transaction keeps everyone out): the
  // extra bytes lying over a column the update changes are dropped after it,
  // since the column now gives those bytes itself.
  std::string cols;
  for (auto& c : t.columns) cols += c.sql + ", ";
  const bool lite = r.db->engine == dbe::Engine::kSqlite;
  auto before =
      Once(r,
           "SELECT tp_rid, " + cols + "tp_extra FROM " + t.quoted + " WHERE tp_extra IS NOT NULL" +
               (cond.empty() ? "" : " AND (" + cond + ")") + (lite ? "" : " FOR UPDATE"),
           &s);
  if (!before) return Status(s);
  dbi::ScopedWrite w(r);
  if (w.status() < 0)
    return Status(w.status() == kStatusTableLocked ? kStatusRowLocked : w.status());
  struct Patched {
    std::string columns;  // the row as its columns give it
    std::string extra;
    std::vector<std::string> values;  // see ColumnValues
  };
  std::map<int64_t, Patched> patched;
  while ((s = before->Step()) == dbe::kRow) {
    Patched& p = patched[before->Int(0)];
    dbi::DecodeColumns(t, before.get(), 1, &p.columns, &p.extra);
    ColumnValues(t, before.get(), 1, p.columns, &p.values);
  }
  if (s < 0) return Status(StepFailure(*before, s));
  before.reset();
  std::vector<int64_t> rids;
  bool unseen = false;  // a row changed with extra bytes that were not read before
  while ((s = st->Step()) == dbe::kRow) {
    rids.push_back(st->Int(0));
    unseen = unseen || (st->Int(1) != 0 && patched.count(rids.back()) == 0);
  }
  if (s < 0) return Status(StepFailure(*st, s));
  st.reset();
  // Only on PostgreSQL: another session gave a row extra bytes between the
  // two statements. Nothing is kept; the caller may try again.
  if (unseen) return Status(kStatusRowLocked);
  if (!patched.empty()) {
    dbe::Statement* read =
        r.conn()->Cached("SELECT " + cols + "tp_extra FROM " + t.quoted + " WHERE tp_rid = ?", &s);
    dbe::Statement* write =
        read ? r.conn()->Cached("UPDATE " + t.quoted + " SET tp_extra = ? WHERE tp_rid = ?", &s)
             : nullptr;
    if (!write) return Status(s);
    std::string now, ignored;
    std::vector<std::string> values;
    for (auto& [rid, p] : patched) {
      {
        dbe::StatementUse use(read);
        read->BindInt(1, rid);
        s = read->Step();
        if (s != dbe::kRow) return Status(s < 0 ? s : kStatusError);
        dbi::DecodeColumns(t, read, 0, &now, &ignored);
        ColumnValues(t, read, 0, now, &values);
      }
      // The row as it stood, with the columns the update changed as they
      // are now; its extra bytes worked out again from it.
      std::string row = p.columns;
      dbi::ApplyExtra(p.extra, &row);
      for (size_t i = 0; i < t.columns.size(); ++i) {
        if (values[i] == p.values[i]) continue;
        const dbi::ColumnLayout& c = t.columns[i];
        const size_t at = static_cast<size_t>(c.offset), n = static_cast<size_t>(c.length);
        row.replace(at, n, now, at, n);
      }
      const std::string extra = dbi::ExtraBytes(t, row.data());
      dbe::StatementUse use(write);
      if (extra.empty()) {
        write->BindNull(1);
      } else {
        write->BindBlob(1, extra.data(), extra.size());
      }
      write->BindInt(2, rid);
      s = write->Step();
      if (s < 0) return Status(s);
    }
  }
  // Key columns follow the key parts the assignment changed.
  if (!rids.empty() && MentionsKeyColumn(t, assign)) {
    std::string keyset;
    for (size_t k = 0; k < t.keys.size(); ++k) {
      keyset += (k ? ", tp_k" : "tp_k") + std::to_string(k + 1) + " = ?";
    }
    std::string cols;
    for (auto& c : t.columns) cols += c.sql + ", ";
    dbe::Statement* read = r.conn()->Cached(
        "SELECT tp_rid, tp_k1, " + cols + "tp_extra FROM " + t.quoted + " WHERE tp_rid = ?", &s);
    dbe::Statement* upd =
        read ? r.conn()->Cached("UPDATE " + t.quoted + " SET " + keyset + " WHERE tp_rid = ?", &s)
             : nullptr;
    if (!upd) return Status(s);
    std::string row;
    std::vector<std::string> keys(t.keys.size());
    for (int64_t rid : rids) {
      {
        dbe::StatementUse use(read);
        read->BindInt(1, rid);
        s = read->Step();
        if (s != dbe::kRow) return Status(s < 0 ? s : kStatusError);
        dbi::DecodeRow(t, read, 2, &row);
      }
      dbe::StatementUse use(upd);
      for (size_t k = 0; k < t.keys.size(); ++k) {
        keys[k] = dbi::RowKey(t, static_cast<int>(k), row.data());
        upd->BindBlob(static_cast<int>(k + 1), keys[k].data(), keys[k].size());
      }
      upd->BindInt(static_cast<int>(t.keys.size() + 1), rid);
      s = upd->Step();
      if (s < 0) return Status(s);
    }
  }
  s = w.Commit();
  if (s < 0) return Status(s);
  dbi::Touch(&t);
  Status(static_cast<int>(rids.size()));
  return 0;
}

namespace {

// A PostgreSQL expression for the extra bytes `extra` (a bytea: runs of an
// offset and a length, 32-bit little-endian, and the bytes) without the
// bytes at row offsets `at` that `outside` ("AND NOT (at ...)" clauses)
// leaves out: the runs are taken apart into their bytes, those kept are
// joined again into runs of consecutive offsets, and NULL stands for none.
std::string ExtraWithout(const std::string& extra, const std::string& outside) {
  const std::string& x = extra;
  auto u32 = [&](const std::string& at) {
    return "(get_byte(" + x + ", " + at + ") + (get_byte(" + x + ", " + at +
           " + 1) << 8) + (get_byte(" + x + ", " + at + " + 2) << 16) + (get_byte(" + x + ", " +
           at + " + 3) << 24))";
  };
  auto le = [](const std::string& v) {
    return "set_byte(set_byte(set_byte(set_byte('\\x00000000'::bytea, 0, " + v + " & 255), 1, (" +
           v + " >> 8) & 255), 2, (" + v + " >> 16) & 255), 3, (" + v + " >> 24) & 255)";
  };
  return "CASE WHEN " + x +
         " IS NULL THEN NULL ELSE (WITH RECURSIVE tp_run(p, o, n) AS (SELECT 0, " + u32("0") +
         ", " + u32("4") + " UNION ALL SELECT q, " + u32("q") + ", " + u32("q + 4") +
         " FROM (SELECT p + 8 + n AS q FROM tp_run) tp_next WHERE q + 8 <= length(" + x +
         ")), tp_byte AS (SELECT o + j AS at, substring(" + x +
         " FROM p + 9 + j FOR 1) AS v FROM tp_run, generate_series(0, n - 1) AS j), tp_kept AS "
         "(SELECT at, v, at - row_number() OVER (ORDER BY at) AS g FROM tp_byte WHERE TRUE" +
         outside +
         "), tp_piece AS (SELECT min(at)::int AS o, count(*)::int AS n, string_agg(v, ''::bytea "
         "ORDER BY at) AS v FROM tp_kept GROUP BY g) SELECT string_agg(" +
         le("o") + " || " + le("n") + " || v, ''::bytea ORDER BY o) FROM tp_piece) END";
}

}  // namespace

namespace dbi {

std::string PostgresExtraFunction() {
  return "CREATE OR REPLACE FUNCTION " + std::string(kExtraWithout) +
         "(tp_x bytea, tp_lo integer[], tp_hi integer[]) RETURNS bytea LANGUAGE sql IMMUTABLE "
         "STRICT AS $tp$SELECT " +
         ExtraWithout("tp_x",
                      " AND NOT EXISTS (SELECT FROM unnest(tp_lo, tp_hi) AS tp_r(lo, hi) WHERE "
                      "at >= tp_r.lo AND at < tp_r.hi)") +
         "$tp$";
}

}  // namespace dbi

namespace {

// The statement that adds to `columns` of the rows of key `keyno`, worked out
// once per table, key and list of names (balance updates make the same call
// for every account they touch); its text is "" when a name is not a double
// column of the table. A NULL column (one an upgrade added to rows already
// there) counts as zero, as it reads.
const dbi::TableInfo::Addition& AddToColumnsSql(dbi::TableInfo& t, int keyno,
                                                const char* const* columns, int count) {
  std::string names(1, static_cast<char>(keyno));
  for (int i = 0; i < count; ++i) {
    names += columns[i] ? columns[i] : "";
    names += '\0';
  }
  auto [it, added] = t.add_sql.try_emplace(std::move(names));
  if (!added) return it->second;
  std::string assign, write, lo, hi;
  std::vector<int> offsets;
  bool touches_key = false;
  for (int i = 0; i < count; ++i) {
    const dbi::ColumnLayout* column = nullptr;
    for (size_t c = 0; c < t.desc->columns.size() && c < t.columns.size(); ++c) {
      if (columns[i] && t.desc->columns[c].name == columns[i]) column = &t.columns[c];
    }
    if (!column || column->codec != dbi::Codec::kDouble) return it->second;
    assign += (i ? ", " : "") + column->sql + " = coalesce(" + column->sql + ", 0) + ?";
    write += column->sql + " = ?, ";
    lo += (i ? "," : "") + std::to_string(column->offset);
    hi += (i ? "," : "") + std::to_string(column->offset + column->length);
    offsets.push_back(column->offset);
    for (auto& k : t.keys) {
      for (auto& part : k.parts) {
        touches_key = touches_key || (column->offset < part.offset + part.length &&
                                      part.offset < column->offset + column->length);
      }
    }
  }
  const std::string key = " WHERE tp_k" + std::to_string(keyno) + " = ?";
  if (t.db->engine == dbe::Engine::kPostgres) {
    // PostgreSQL keeps every double as it is (-0.0 and NaN too), so the
    // column's sum is the row's; the extra bytes that lay over the columns
    // added to (from the value before) are dropped from the runs of tp_extra
    // in the same statement, the others kept: rows with some need no
    // statement of their own. The work is the database's function (made
    // with the schema, see PostgresExtraFunction), which a NULL tp_extra
    // does not call: the server sets up a call, where a subquery in the
    // statement would have its plan set up at every execution, called or not.
    it->second.sql = "UPDATE " + t.quoted + " SET " + assign + ", tp_extra = " + dbi::kExtraWithout +
                     "(tp_extra, '{" + lo + "}'::integer[], '{" + hi + "}'::integer[])" + key;
  } else {
    // SQLite keeps neither -0.0 nor NaN: a row with extra bytes over a
    // column holds there what the column does not, and its sum is worked
    // out from the row itself (see AddToRowsWithExtra).
    it->second.sql = "UPDATE " + t.quoted + " SET " + assign + key + " AND tp_extra IS NULL";
    std::string cols;
    for (auto& c : t.columns) cols += c.sql + ", ";
    it->second.extra_read =
        "SELECT tp_rid, " + cols + "tp_extra FROM " + t.quoted + key + " AND tp_extra IS NOT NULL";
    it->second.extra_write =
        "UPDATE " + t.quoted + " SET " + write + "tp_extra = ? WHERE tp_rid = ?";
  }
  it->second.offsets = std::move(offsets);
  it->second.touches_key = touches_key;
  return it->second;
}

// SQLite: adds `amounts` to the columns of `addition` of the rows of key
// string `search` that have extra bytes (the statement of the addition left
// them alone) as a read, the addition and a rewrite would: each row is read
// whole (its columns and its extra bytes), added to and written back with
// the sums and its extra bytes worked out again. Adds the rows changed to
// *changed. 0 or a negative status.
int AddToRowsWithExtra(dbi::TableInfo& t, const Route& r, const dbi::TableInfo::Addition& addition,
                       const std::string& search, const double* amounts, int count, long* changed) {
  int s = 0;
  std::vector<std::pair<int64_t, std::string>> rows;
  {
    dbe::Statement* read = r.conn()->Cached(addition.extra_read, &s);
    if (!read) return s < 0 ? s : kStatusError;
    dbe::StatementUse use(read);
    read->BindBlob(1, search.data(), search.size());
    while ((s = read->Step()) == dbe::kRow) {
      rows.emplace_back(read->Int(0), std::string());
      dbi::DecodeRow(t, read, 1, &rows.back().second);
    }
    if (s < 0) return s;
  }
  if (rows.empty()) return 0;
  dbe::Statement* write = r.conn()->Cached(addition.extra_write, &s);
  if (!write) return s < 0 ? s : kStatusError;
  for (auto& [rid, row] : rows) {
    dbe::StatementUse use(write);
    for (int i = 0; i < count; ++i) {
      char* p = row.data() + addition.offsets[static_cast<size_t>(i)];
      double v;
      std::memcpy(&v, p, sizeof v);
      v += amounts[i];
      std::memcpy(p, &v, sizeof v);
      write->BindDouble(i + 1, v);
    }
    const std::string extra = dbi::ExtraBytes(t, row.data());
    if (extra.empty()) {
      write->BindNull(count + 1);
    } else {
      write->BindBlob(count + 1, extra.data(), extra.size());
    }
    write->BindInt(count + 2, rid);
    s = write->Step();
    if (s < 0) return s;
    *changed += static_cast<long>(write->Changes());
  }
  return 0;
}

}  // namespace

int DBAddToColumns(int handle, int keyno, const char* key, const char* const* columns,
                   const double* amounts, int count) {
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  dbi::TableInfo& t = *h->table;
  if (keyno < 1 || static_cast<size_t>(keyno) > t.keys.size() || count < 1 || !columns ||
      !amounts) {
    return Status(kStatusMissing);
  }
  const dbi::TableInfo::Addition& addition = AddToColumnsSql(t, keyno, columns, count);
  const std::string& sql = addition.sql;
  if (sql.empty()) return Status(kStatusMissing);
  if (dbi::SendsAhead(h, r)) {
    // Sent with the connection's next statement, without a savepoint of
    // its own: a change of any other number of rows than one fails it as a
    // refused write (the next statement, the release of the savepoint, the
    // commit). The read cache cannot follow it: the table counts as changed.
    s = dbi::EnsureTx(r);
    if (s < 0) return Status(s);
    std::string search = dbi::CallerKey(t.keys[static_cast<size_t>(keyno - 1)], key);
    dbe::Statement* st = r.conn()->Cached(sql, &s);
    if (!st) return Status(s < 0 ? s : kStatusMissing);
    for (int i = 0; i < count; ++i) st->BindDouble(i + 1, amounts[i]);
    st->BindBlob(count + 1, search.data(), search.size());
    s = st->SendExpecting(1);
    if (s < 0) return Status(s);
    dbi::Touch(&t);
    Status(1);
    return 0;
  }
  // One statement: inside the run's transaction on SQLite it needs no
  // savepoint of its own (a failed one changes nothing and is reported).
  // On SQLite the rows with extra bytes are written by statements of their
  // own after it; under a unique key they are written only when the
  // statement changed no row, so a single statement still changes rows.
  // A key that is not unique may have rows of both kinds: a savepoint then
  // keeps the call whole.
  const bool lite = r.db->engine == dbe::Engine::kSqlite;
  const bool unique = t.keys[static_cast<size_t>(keyno - 1)].unique;
  dbi::ScopedWrite w(r, !lite || unique);
  if (w.status() < 0)
    return Status(w.status() == kStatusTableLocked ? kStatusRowLocked : w.status());
  // The text depends on the table, the key and the column names only (never on
  // a value): the connection prepares it once and keeps it, as balance
  // updates run it for every account of every posting.
  long changed = 0;
  std::string search = dbi::CallerKey(t.keys[static_cast<size_t>(keyno - 1)], key);
  bool cached = dbi::CacheCurrent(t, r.link);
  {
    dbe::Statement* st = r.conn()->Cached(sql, &s);
    if (!st) return Status(s < 0 ? s : kStatusMissing);
    dbe::StatementUse use(st);
    for (int i = 0; i < count; ++i) st->BindDouble(i + 1, amounts[i]);
    st->BindBlob(count + 1, search.data(), search.size());
    s = st->Step();
    if (s < 0) return Status(s == kStatusTableLocked ? kStatusRowLocked : s);
    changed = static_cast<long>(st->Changes());
  }
  // The row of a unique key changed by the statement is the only one: the
  // common case asks no more of the table.
  if (lite && !(unique && changed == 1)) {
    s = AddToRowsWithExtra(t, r, addition, search, amounts, count, &changed);
    if (s < 0) return Status(s == kStatusTableLocked ? kStatusRowLocked : s);
  }
  s = w.Commit();
  if (s < 0) return Status(s);
  dbi::Touch(&t);
  // On SQLite the rows the cache holds of that key follow the addition (as
  // the engine adds) unless it changed a key: the transaction has held the
  // database's write lock since it began, so the rows held are the rows the
  // engine added to. On PostgreSQL another session may have changed such a
  // row since it was read (the addition counts that change): they go.
  if (cached && (addition.touches_key || r.db->engine != dbe::Engine::kSqlite)) {
    dbi::CacheKeepAfterKeyedUpdate(&t, static_cast<size_t>(keyno - 1), search);
  } else if (cached) {
    dbi::CacheKeepAfterAddition(&t, static_cast<size_t>(keyno - 1), search,
                                addition.offsets.data(), amounts, count);
  }
  Status(static_cast<int>(changed));
  return 0;
}

int DBCountRows(int handle, const char* condition, long* count) {
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  std::string cond = Trimmed(condition);
  if (!LexicallySafe(cond)) return Status(kStatusMissing);
  std::string sql = "SELECT count(*) FROM " + h->table->quoted + Where(cond);
  auto st = Once(r, sql, &s);
  if (!st) return Status(s);
  GuardedRead guard(r);
  if (guard.status() < 0) return Status(guard.status());
  s = st->Step();
  if (s < 0) return Status(guard.Failed(st->TextRefused() ? kStatusMissing : s));
  if (s != dbe::kRow) return Status(kStatusError);
  if (count) *count = static_cast<long>(st->Int(0));
  return Status(0);
}

namespace {

// DBRowKeys and DBRowKeysWithPrefix: with a prefix, the rows are found
// through the key's index, between the prefix and the first byte string
// after every key that begins with it (the keys are stored as bytes).
int RowKeys(int handle, int keyno, const std::string* prefix, const char* condition,
            std::vector<std::string>* keys) {
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  if (keyno < 1 || static_cast<size_t>(keyno) > h->table->keys.size()) {
    return Status(kStatusError);
  }
  std::string cond = Trimmed(condition);
  if (!LexicallySafe(cond)) return Status(kStatusMissing);
  const std::string column = dbi::KeyColumnName(static_cast<size_t>(keyno - 1));
  std::string after;
  if (prefix) {
    after = *prefix;
    while (!after.empty() && static_cast<unsigned char>(after.back()) == 0xff) after.pop_back();
    if (!after.empty())
      after.back() = static_cast<char>(static_cast<unsigned char>(after.back()) + 1);
  }
  std::string range;
  if (prefix) range = column + " >= ?" + (after.empty() ? "" : " AND " + column + " < ?");
  std::string where = range.empty()  ? Where(cond)
                      : cond.empty() ? " WHERE " + range
                                     : " WHERE " + range + " AND (" + cond + ")";
  std::string sql =
      "SELECT " + column + " FROM " + h->table->quoted + where + " ORDER BY " + column + ", tp_rid";
  auto st = Once(r, sql, &s);
  if (!st) return Status(s);
  if (prefix) {
    st->BindBlob(1, prefix->data(), prefix->size());
    if (!after.empty()) st->BindBlob(2, after.data(), after.size());
  }
  GuardedRead guard(r);
  if (guard.status() < 0) return Status(guard.status());
  if (keys) keys->clear();
  while ((s = st->Step()) == dbe::kRow) {
    if (keys) keys->emplace_back(st->Bytes(0));
  }
  if (s < 0) return Status(guard.Failed(st->TextRefused() ? kStatusMissing : s));
  return Status(0);
}

}  // namespace

int DBRowKeys(int handle, int keyno, const char* condition, std::vector<std::string>* keys) {
  return RowKeys(handle, keyno, nullptr, condition, keys);
}

int DBRowKeysWithPrefix(int handle, int keyno, const std::string& prefix, const char* condition,
                        std::vector<std::string>* keys) {
  return RowKeys(handle, keyno, &prefix, condition, keys);
}

int DBLockRowsAhead(int handle, const char* from, const char* to, const char* condition,
                    long* count) {
  if (count) *count = 0;
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  dbi::TableInfo& t = *h->table;
  if (!from || !to || t.keys.empty() || !t.keys[0].unique || h->mode == kOpenRead) {
    return Status(kStatusError);
  }
  // SQLite: the transaction holds the database's write lock, and its reads
  // with lock need no other server; outside a transaction a lock would not
  // outlive the statement.
  if (r.db->engine != dbe::Engine::kPostgres || !r.explicit_tx || r.link->discrete) {
    return Status(0);
  }
  std::string cond = Trimmed(condition);
  if (!LexicallySafe(cond)) return Status(kStatusMissing);
  s = dbi::EnsureTx(r);
  if (s < 0) return Status(s);
  const std::string column = dbi::KeyColumnName(0);
  std::string cols;
  for (auto& c : t.columns) cols += c.sql + ", ";
  std::string sql = "SELECT tp_rid, " + column + ", " + cols + "tp_extra FROM " + t.quoted +
                    " WHERE " + column + " >= ? AND " + column + " <= ?" +
                    (cond.empty() ? "" : " AND (" + cond + ")") + " ORDER BY " + column +
                    " FOR UPDATE SKIP LOCKED";
  auto st = Once(r, sql, &s);
  if (!st) return Status(s);
  const std::string low = dbi::CallerKey(t.keys[0], from);
  const std::string high = dbi::CallerKey(t.keys[0], to);
  st->BindBlob(1, low.data(), low.size());
  st->BindBlob(2, high.data(), high.size());
  std::vector<dbi::Fetched> rows;
  {
    GuardedRead guard(r);
    if (guard.status() < 0) return Status(guard.status());
    while ((s = st->Step()) == dbe::kRow) {
      dbi::Fetched& f = rows.emplace_back();
      f.rid = st->Int(0);
      f.plain = dbi::DecodeRow(t, st.get(), 2, &f.row);
    }
    if (s < 0) {
      // Nothing is kept; the locks taken go with the guard's rollback.
      return Status(guard.Failed(st->TextRefused() ? kStatusMissing : s));
    }
  }
  st.reset();
  for (dbi::Fetched& f : rows) dbi::HoldLocked(&t, r.link, std::move(f));
  if (count) *count = static_cast<long>(rows.size());
  return Status(0);
}

int DBSumCol(int handle, const char* column, const char* condition, double* sum) {
  Handle* h = nullptr;
  Route r;
  int s = SqlHandle(handle, &h, &r);
  if (s < 0) return Status(s);
  dbi::TableInfo& t = *h->table;
  const dbi::ColumnLayout* layout = nullptr;
  for (size_t c = 0; c < t.desc->columns.size() && c < t.columns.size(); ++c) {
    if (column && t.desc->columns[c].name == column) layout = &t.columns[c];
  }
  if (!layout || layout->codec != dbi::Codec::kDouble) return Status(kStatusMissing);
  std::string cond = Trimmed(condition);
  if (!LexicallySafe(cond)) return Status(kStatusMissing);
  std::string sql = "SELECT coalesce(sum(" + layout->sql + "), 0) FROM " + t.quoted + Where(cond);
  auto st = Once(r, sql, &s);
  if (!st) return Status(s);
  GuardedRead guard(r);
  if (guard.status() < 0) return Status(guard.status());
  s = st->Step();
  if (s < 0) return Status(guard.Failed(st->TextRefused() ? kStatusMissing : s));
  if (s != dbe::kRow) return Status(kStatusError);
  if (sum) *sum = st->Double(0);
  return Status(0);
}

int DBDriverType(DBStmt*) { return 1; }

int DBPrepare(DBStmt* stmt, const std::string& sql) {
  if (!stmt) return Status(kStatusError);
  stmt->st.reset();
  stmt->texts.clear();
  stmt->executed = false;
  if (!LexicallySafe(sql)) return Status(kStatusMissing);
  int s = 0;
  // SQLite parses it as it prepares it; PostgreSQL would only with its run,
  // so it is checked first, and then not parsed again before it runs.
  if (stmt->route.db->engine != dbe::Engine::kSqlite) {
    s = CheckSql(stmt->route, sql);
    if (s < 0) return Status(s);
  }
  stmt->st = Once(stmt->route, sql, &s);
  if (!stmt->st) return Status(s);
  return Status(0);
}

int DBBindParamInt(DBStmt* stmt, int i, long long value) {
  if (!stmt || !stmt->st) return Status(kStatusError);
  stmt->st->BindInt(i, value);
  return Status(0);
}

int DBBindParamDouble(DBStmt* stmt, int i, double value) {
  if (!stmt || !stmt->st) return Status(kStatusError);
  stmt->st->BindDouble(i, value);
  return Status(0);
}

int DBBindParamText(DBStmt* stmt, int i, const char* value) {
  if (!stmt || !stmt->st) return Status(kStatusError);
  auto t = std::make_unique<std::string>(value ? value : "");
  while (!t->empty() && t->back() == ' ') t->pop_back();
  stmt->st->BindText(i, t->data(), t->size());
  stmt->texts.push_back(std::move(t));
  return Status(0);
}

int DBBindParamNull(DBStmt* stmt, int i) {
  if (!stmt || !stmt->st) return Status(kStatusError);
  stmt->st->BindNull(i);
  return Status(0);
}

int DBExecute(DBStmt* stmt) {
  if (!stmt || !stmt->st) return Status(kStatusError);
  stmt->st->Reset();
  int s = stmt->st->Step();
  // The statement may have changed any table behind the layer's back: rows
  // fetched ahead and rows the read cache holds are stale.
  dbi::MarkAllStale();
  if (s < 0) return Status(s);
  stmt->executed = true;
  stmt->row = s == dbe::kRow;
  stmt->pending = true;
  return Status(0);
}

int DBFetchResults(DBStmt* stmt) {
  if (!stmt || !stmt->st || !stmt->executed) return Status(kStatusError);
  if (stmt->pending) {
    stmt->pending = false;
    return Status(stmt->row ? 0 : 1);
  }
  if (!stmt->row) return Status(1);
  int s = stmt->st->Step();
  if (s < 0) return Status(s);
  stmt->row = s == dbe::kRow;
  return Status(stmt->row ? 0 : 1);
}

std::string DBRowColumns(DBStmt* stmt, int handle, const std::string& alias) {
  Handle* h = dbi::FindHandle(handle);
  if (!stmt || !h || !h->table->described || h->table->db != stmt->route.db) return "";
  std::string s = alias + ".tp_rid";
  for (auto& c : h->table->columns) s += ", " + alias + "." + c.sql;
  s += ", " + alias + ".tp_extra";
  return s;
}

int DBRowColumnCount(int handle) {
  Handle* h = dbi::FindHandle(handle);
  if (!h || !h->table->described) return 0;
  return static_cast<int>(h->table->columns.size()) + 2;
}

int DBFetchRow(DBStmt* stmt, int handle, int first, void* row, int len, bool* missing) {
  Handle* h = dbi::FindHandle(handle);
  if (!stmt || !stmt->st || !stmt->row || !h || !h->table->described)
    return Status(kStatusError);
  bool none = stmt->st->IsNull(first);
  if (missing) *missing = none;
  std::string buf;
  if (!none) dbi::DecodeRow(*h->table, stmt->st.get(), first + 1, &buf);
  if (row && len > 0) {
    std::memset(row, 0, static_cast<size_t>(len));
    std::memcpy(row, buf.data(), std::min(buf.size(), static_cast<size_t>(len)));
  }
  return Status(0);
}

bool DBSameDatabase(int handle1, int handle2) {
  Handle* a = dbi::FindHandle(handle1);
  Handle* b = dbi::FindHandle(handle2);
  return a && b && a->table->db == b->table->db;
}

std::string DBTableNamefd(int handle) {
  Handle* h = dbi::FindHandle(handle);
  return h && h->table->described ? h->table->quoted : "";
}

std::string DBBuiltInFD(int handle, int kind, const char* column, int start, int len) {
  if (!dbi::FindHandle(handle) || kind != 7 || !column || start < 1 || len < 1) return "";
  std::string c = Trimmed(column);
  if (c.empty()) return "";
  for (char ch : c) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') return "";
  }
  return "substr(" + dbe::QuoteIdentifier(c) + ", " + std::to_string(start) + ", " +
         std::to_string(len) + ")";
}

std::string DBDateFromDMY(int day, int month, int year) {
  if (year >= 0 && year < 100) year += year < 50 ? 2000 : 1900;
  if (!ValidDate(day, month, year)) return "";
  return Iso(year, month, day);
}

std::string DBDateFromLong(long daynumber) {
  if (daynumber < 1 || daynumber > DaysFromCivil(9999, 12, 31)) return "";
  int y, m, d;
  CivilFromDays(daynumber, &y, &m, &d);
  return Iso(y, m, d);
}

std::string DBDateToSQL(const std::string& date) {
  if (date.empty()) return "NULL";
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 ||
      !ValidDate(d, m, y)) {
    return "";
  }
  return std::to_string(DaysFromCivil(y, m, d));
}

bool db_check_company(bool write, std::string* reason) {
  Route r;
  int s = dbi::RouteForCompany(&r);
  if (s < 0) {
    std::string why = dbi::CompanyOpenError();
    if (reason) *reason = why.empty() ? "status " + std::to_string(s) : why;
    return false;
  }
  if (!write || r.link->tx_open) return true;
  return dbi::CheckWrite(
             r.link, "UPDATE tp_catalog SET kind = kind WHERE name = (SELECT min(name) FROM tp_catalog)",
             reason) >= 0;
}

int db_exec_sql(const std::string& sql, std::string* out, std::string* error) {
  Route r;
  int s = dbi::RouteForCompany(&r);
  if (s < 0) {
    if (error) *error = "cannot open the company database";
    return s;
  }
  auto st = r.conn()->Prepare(sql, true, &s);
  if (!st) {
    if (error) *error = r.conn()->LastError();
    return s;
  }
  bool header = false;
  while ((s = st->Step()) == dbe::kRow) {
    if (!header && out) {
      for (int c = 0; c < st->ColumnCount(); ++c) AppendField(out, c, st->ColumnName(c));
      *out += "\n";
    }
    header = true;
    if (out) {
      for (int c = 0; c < st->ColumnCount(); ++c) AppendField(out, c, st->Text(c));
      *out += "\n";
    }
  }
  if (s < 0) {
    if (error) *error = r.conn()->LastError();
    return s;
  }
  if (!header && out && st->ColumnCount() > 0) {
    for (int c = 0; c < st->ColumnCount(); ++c) AppendField(out, c, st->ColumnName(c));
    *out += "\n";
  }
  // Tables changed behind the layer's back: pages fetched ahead are stale.
  dbi::MarkAllStale();
  return 0;
}

}  // namespace fw
