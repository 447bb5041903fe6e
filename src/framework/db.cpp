// The database layer: databases and sessions, tables and their SQL layout,
// handles, reads, writes, locks, transactions, work tables and clear-downs.
#include "framework/db.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include "framework/db_internal.h"
#include "framework/settings.h"
#include "framework/sleep.h"

namespace fw {

namespace dbi {

namespace fs = std::filesystem;
using dbe::Engine;
using dbe::kDone;
using dbe::kRow;
using dbe::Statement;
using dbe::StatementUse;

namespace {

// Rows fetched ahead: the first sequential read after a positioning takes
// two (most such reads look at one row: "is there a row after this key?"),
// the following ones kFirstPage, then four times as many each time up to
// kLargestPage. Most walks read a document's few rows and then position
// again, so the pages grow from a small one: a row fetched and not read
// costs as much as one read.
constexpr int kProbePage = 2;
constexpr int kFirstPage = 4;
constexpr int kLargestPage = 512;
// Longest identifier PostgreSQL keeps.
constexpr size_t kPgIdentifierMax = 63;
// The savepoints of dbi_savepointx a PostgreSQL link holds at most before
// the released ones among them go together (see MarkChain).
constexpr int kPgMarkChain = 32;

struct Session {
  int depth = 0;  // nesting of dbi_beginx
  bool discrete = false;
  // SQLite, outside dbi_beginx: the handles that held a row lock when the
  // discrete transaction began (their write transaction is the one it joins).
  std::vector<int> held_before_discrete;
  std::vector<int> marks;  // open savepoints of dbi_savepointx, oldest first
  std::map<Database*, Link> main;
  std::map<Database*, Link> disc;
};

std::map<std::string, std::unique_ptr<Database>> g_databases;  // by root
std::map<std::string, std::string> g_roots;                    // company and directory → root
// Where a table path leads: its absolute path, the root of its database and
// its name there.
struct Place {
  std::string abs, root, name;
};

// Places worked out, by company directory and path as the caller gave it
// (joined by a NUL), kept as long as the roots they rest on (g_roots): a run
// opens the same few tables for every document, and working a path out
// again costs more than the rest of the open.
std::unordered_map<std::string, Place> g_places;

std::map<int, Session> g_sessions;
int g_session = 0;
std::vector<std::unique_ptr<Handle>> g_handles;
std::map<std::pair<Database*, std::string>, std::shared_ptr<TableInfo>> g_tables;
uint64_t g_epoch = 1;                     // bumped by every rollback
uint64_t g_keyed_reads = 0;               // direct reads and seeks sent to the engine
std::function<void()> g_before_row_lock;  // see SetBeforeRowLock
// Program runs (db_begin_run): the run in progress (0: none) and the runs it
// interrupted, innermost last.
int g_run = 0;
int g_runs_begun = 0;
std::vector<int> g_outer_runs;
int g_savepoint = 0;
std::string g_layout_error;  // see db_layout_error

int SetStatus(int s) {
  *Geterrcode() = s;
  return s;
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string Trim(const char* p) {
  std::string s = p ? p : "";
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// ---------------------------------------------------------------------------
// Paths and databases

std::string MasterDir() {
  std::string m = setting("master");
  if (m.empty()) return "";
  fs::path p(m);
  if (p.is_relative()) p = fs::path(company_dir()) / p;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Absolute, normalised path of a table; a file name without a dot gets one
// before its last character ("sysdirm" is "sysdir.m").
std::string TablePath(const char* path) {
  std::string s = Trim(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.empty()) return "";
  fs::path p(s);
  if (p.is_relative()) p = fs::path(company_dir()) / p;
  p = p.lexically_normal();
  std::string file = p.filename().string();
  if (file.empty() || file == "." || file == "..") return "";
  if (file.find('.') == std::string::npos && file.size() >= 2) {
    file.insert(file.size() - 1, ".");
    p.replace_filename(file);
  }
  return p.string();
}

// The company directory that a directory belongs to: the nearest one at or
// above it that is the current company, its master or holds tallyport.conf.
std::string RootOf(const std::string& dir) {
  std::string company = company_dir();
  std::string cache_key = company + '\n' + dir;
  auto it = g_roots.find(cache_key);
  if (it != g_roots.end()) return it->second;
  std::string master = MasterDir();
  std::string root;
  fs::path p(dir);
  while (true) {
    std::string s = p.string();
    std::error_code ec;
    if (s == company || (!master.empty() && s == master) || fs::exists(p / "tallyport.conf", ec)) {
      root = s;
      break;
    }
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  g_roots[cache_key] = root;
  return root;
}

int DatabaseFor(const std::string& root, Database** out) {
  auto it = g_databases.find(root);
  if (it != g_databases.end()) {
    *out = it->second.get();
    return 0;
  }
  std::string engine;
  if (root == company_dir()) {
    engine = company_engine();
  } else {
    auto conf = read_conf_file(root + "/tallyport.conf");
    if (auto c = conf.find("db"); c != conf.end()) engine = c->second;
  }
  auto db = std::make_unique<Database>();
  db->root = root;
  if (!engine.empty() && engine != "sqlite") {
    db->engine = Engine::kPostgres;
    db->conninfo = engine;
  }
  *out = db.get();
  g_databases.emplace(root, std::move(db));
  return 0;
}

int EnsureSchema(Database* db, dbe::Connection* c) {
  if (db->schema_ready) return 0;
  int status = 0;
  const std::string catalog = "SELECT name FROM tp_catalog WHERE 1 = 0";
  if (db->engine == Engine::kSqlite) {
    if (c->Prepare(catalog, false, &status)) {
      db->schema_ready = true;
      return 0;
    }
    status = c->Exec(
        "CREATE TABLE IF NOT EXISTS tp_catalog (name TEXT PRIMARY KEY, kind TEXT NOT NULL, "
        "dictname TEXT NOT NULL, reclen INTEGER NOT NULL, keyspec TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS tp_counter (name TEXT PRIMARY KEY, value INTEGER NOT NULL);");
    if (status < 0) return status;
    db->schema_ready = true;
    return 0;
  }
  // On PostgreSQL the probe also finds the function balance updates call.
  if (c->Prepare(catalog + " AND " + kExtraWithout +
                     "(NULL::bytea, NULL::integer[], NULL::integer[]) IS NULL",
                 false, &status)) {
    db->schema_ready = true;
    return 0;
  }
  // Made in one transaction, under a lock of their own ("tpschema"): runs
  // opening the same database at once make them one after the other.
  const std::string lock = "SELECT pg_advisory_xact_lock(8390332976581668193);";
  const std::string function = PostgresExtraFunction() + ";";
  if (c->Prepare(catalog, false, &status)) {
    // A company made before the function was: its next run makes it. A role
    // that may not make it still opens the company (its balance updates then
    // fail, saying what is missing).
    c->Exec(lock + function);
    db->schema_ready = true;
    return 0;
  }
  status = c->Exec(lock +
                   "CREATE TABLE IF NOT EXISTS tp_catalog (name text COLLATE \"C\" PRIMARY KEY, "
                   "kind text NOT NULL, dictname text NOT NULL, reclen integer NOT NULL, "
                   "keyspec text NOT NULL);"
                   "CREATE SEQUENCE IF NOT EXISTS tp_seqno;" +
                   function);
  if (status < 0) return status;
  db->schema_ready = true;
  return 0;
}

// How long a write waits for another process's write transaction on SQLite:
// setting "busy_timeout" in seconds (default 30). Longer than any commit
// group of an import holds the lock, short enough that a stuck writer ends
// the run with a message instead of hanging it.
int BusyWaitMs() {
  static const int ms = [] {
    double seconds = std::atof(setting("busy_timeout", "30").c_str());
    if (!(seconds >= 0) || seconds > 3600) seconds = 30;
    return static_cast<int>(seconds * 1000);
  }();
  return ms;
}

int OpenLink(Database* db, Link* link) {
  if (link->conn) return 0;
  int status = 0;
  std::string error;
  if (db->engine == Engine::kSqlite) {
    link->conn = dbe::OpenSqlite(db->root + "/tallyport.db", &status, &error, BusyWaitMs());
  } else {
    link->conn = dbe::OpenPostgres(db->conninfo, &status, &error);
  }
  if (!link->conn) {
    db->open_error = error.empty() ? "the engine gave no reason" : error;
    return status < 0 ? status : kStatusError;
  }
  status = EnsureSchema(db, link->conn.get());
  if (status < 0) {
    db->open_error = link->conn->LastError();
    link->conn.reset();
    return status;
  }
  db->open_error.clear();
  return 0;
}

bool LinkExplicit(const Link* l) {
  auto it = g_sessions.find(l->session);
  if (it == g_sessions.end()) return false;
  const Session& s = it->second;
  return l->discrete ? s.discrete : (s.depth > 0 || s.discrete);
}

int RouteIn(int session, Database* db, Route* r) {
  Session& s = g_sessions[session];
  bool disc = s.discrete && db->engine == Engine::kPostgres;
  Link& link = disc ? s.disc[db] : s.main[db];
  link.session = session;
  link.discrete = disc;
  link.db = db;
  int status = OpenLink(db, &link);
  if (status < 0) return status;
  r->link = &link;
  r->db = db;
  r->explicit_tx = disc ? true : (s.depth > 0 || s.discrete);
  return 0;
}

const char* BeginSql(Engine e) { return e == Engine::kSqlite ? "BEGIN IMMEDIATE" : "BEGIN"; }

}  // namespace

SavepointRunner::Depth& SavepointRunner::At(Family family, int depth) {
  auto& all = depths_[family];
  while (all.size() < static_cast<size_t>(depth)) {
    const std::string name =
        (family == kMark ? "tp_mark" : "tp_sp") + std::to_string(all.size() + 1);
    Depth& d = all.emplace_back();
    d.text[kSet] = "SAVEPOINT " + name;
    d.text[kRelease] = "RELEASE SAVEPOINT " + name;
    d.text[kRollbackTo] = "ROLLBACK TO SAVEPOINT " + name;
    d.undo = d.text[kRollbackTo] + "; " + d.text[kRelease];
  }
  return all[static_cast<size_t>(depth) - 1];
}

int SavepointRunner::Run(dbe::Connection* c, Family family, Op op, int depth) {
  Depth& d = At(family, depth);
  if (c->engine() == Engine::kPostgres) return c->Exec(d.text[op]);
  if (c->id() != conn_id_ || c->statement_epoch() != epoch_) {
    // Another connection, or this one let go of statements: none kept is
    // good any more.
    for (auto& f : depths_) {
      for (Depth& one : f) std::fill(std::begin(one.kept), std::end(one.kept), nullptr);
    }
    conn_id_ = c->id();
    epoch_ = c->statement_epoch();
  }
  int s = 0;
  if (!d.kept[op]) {
    d.kept[op] = c->Cached(d.text[op], &s);
    if (!d.kept[op]) return s;
  }
  StatementUse use(d.kept[op]);
  s = d.kept[op]->Step();
  return s < 0 ? s : 0;
}

int SavepointRunner::Undo(dbe::Connection* c, Family family, int depth) {
  if (c->engine() == Engine::kPostgres) return c->Exec(At(family, depth).undo);
  int s = Run(c, family, kRollbackTo, depth);
  int released = Run(c, family, kRelease, depth);
  return s < 0 ? s : released;
}

namespace {

int g_mark_chain = 0;  // SetMarkChain's length; 0: the engines' own

// Sets savepoint `id` on a link whose transaction is open, in the slot
// above the ones the engine holds. Once the stack has reached the chain's
// length, the savepoints released above the last mark go first, by one
// release of the lowest of them (it releases the ones above it too), and
// the new one takes its slot. PostgreSQL sends both with the next statement
// (the document's first write), in one round trip.
int Mark(Link* l, int id) {
  const int top = l->marks.empty() ? 0 : l->marks.back().slot;
  if (l->held_marks > top && l->held_marks >= MarkChain(l->conn->engine())) {
    const int s = l->savepoints.Run(l->conn.get(), SavepointRunner::kMark,
                                    SavepointRunner::kRelease, top + 1);
    if (s < 0) return s;
    l->held_marks = top;
  }
  const int slot = l->held_marks + 1;
  const int s =
      l->savepoints.Run(l->conn.get(), SavepointRunner::kMark, SavepointRunner::kSet, slot);
  if (s < 0) return s;
  l->held_marks = slot;
  l->marks.push_back({id, l->created.size(), slot});
  return 0;
}

// SQLite: the company's lock file (<root>/tallyport.locks), opened once.
// -1 when it cannot be opened.
int LockFile(Database* db) {
  if (db->lock_fd < 0) {
    db->lock_fd =
        ::open((db->root + "/tallyport.locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  return db->lock_fd;
}

// A byte of the lock file that writers waiting for the database hold (shared)
// while they wait; far above the bytes of the open locks.
constexpr off_t kWaitingWriters = static_cast<off_t>(1) << 50;

bool LockWaitByte(int fd, short type, int cmd) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kWaitingWriters;
  fl.l_len = 1;
  if (::fcntl(fd, cmd, &fl) != 0) return false;
  return cmd != F_GETLK || fl.l_type != F_UNLCK;
}

// SQLite grants its write lock to whoever asks first once it is free, so a
// writer that commits and begins again at once could keep another program
// waiting until its busy timeout. After a commit, a writer lets a waiting one
// go first (for at most a fifth of a second).
void LetWaitingWriterIn(Database* db) {
  int fd = LockFile(db);
  if (fd < 0) return;
  for (int i = 0; i < 100 && LockWaitByte(fd, F_WRLCK, F_GETLK); ++i) ::usleep(2000);
}

int Begin(Link* l, bool nowait) {
  if (l->tx_open) return 0;
  bool lite = l->conn->engine() == Engine::kSqlite;
  if (nowait || lite) l->conn->SetNoWait(true);
  int s = l->conn->Exec(BeginSql(l->conn->engine()));
  if (nowait || lite) l->conn->SetNoWait(false);
  if (s == kStatusTableLocked && lite && !nowait) {
    // Another program writes: wait for it (at most the busy timeout), shown
    // to it as a waiting writer.
    int fd = LockFile(l->db);
    bool shown = fd >= 0 && LockWaitByte(fd, F_RDLCK, F_SETLK);
    s = l->conn->Exec(BeginSql(l->conn->engine()));
    if (shown) LockWaitByte(fd, F_UNLCK, F_SETLK);
  }
  if (s < 0) return s;
  l->tx_open = true;
  ++l->tx_serial;
  // The read cache outlives the last transaction only where nothing can
  // have changed the database since its commit: the version is read once
  // this transaction holds the write lock and sees the latest commit.
  uint64_t version = 0;
  const bool unchanged =
      lite && l->version_kept && l->conn->DataVersion(&version) && version == l->data_version;
  l->version_kept = false;
  if (!unchanged) ++l->cache_serial;
  // A transaction begun after savepoints were set gets them too, so that
  // rolling back to one undoes this database's part as well.
  if (!l->discrete) {
    for (int id : g_sessions[l->session].marks) {
      s = Mark(l, id);
      if (s < 0) return s;
    }
  }
  return 0;
}

void ClearLocks(Link* l) {
  for (auto& h : g_handles) {
    if (h && h->locked && h->lock_link == l) {
      h->locked = false;
      h->lock_link = nullptr;
    }
  }
  l->locks = 0;
}

// Forgets the layout of table `name`, whose creation was rolled back; the
// handles still open on it are told so.
void ForgetCreated(Database* db, const std::string& name) {
  auto it = g_tables.find({db, name});
  if (it == g_tables.end()) return;
  it->second->dropped = true;
  g_tables.erase(it);
}

// Bookkeeping once a link's transaction has ended: tables created in a
// transaction that was rolled back are gone again.
void TxEnded(Link* l, bool committed) {
  l->tx_open = false;
  l->marks.clear();
  l->held_marks = 0;
  l->write_depth = 0;
  l->version_kept = committed && l->conn && l->conn->engine() == Engine::kSqlite &&
                    l->conn->DataVersion(&l->data_version);
  if (!committed) {
    ++g_epoch;
    for (auto& name : l->created) ForgetCreated(l->db, name);
  }
  l->created.clear();
}

int EndTx(Link* l, bool commit) {
  if (!l->tx_open) {
    ClearLocks(l);
    return 0;
  }
  int s = l->conn->Exec(commit ? "COMMIT" : "ROLLBACK");
  if (s < 0 && commit) l->conn->Exec("ROLLBACK");
  ClearLocks(l);
  TxEnded(l, commit && s >= 0);
  if (l->db->engine == Engine::kSqlite) LetWaitingWriterIn(l->db);
  return s;
}

// Commits a transaction opened only to hold row locks once none is held.
void CommitIdle(Link* l) {
  if (l->locks == 0 && l->tx_open && !LinkExplicit(l)) {
    int s = l->conn->Exec("COMMIT");
    if (s < 0) l->conn->Exec("ROLLBACK");
    TxEnded(l, s >= 0);
  }
}

// ---------------------------------------------------------------------------
// Table layout

Codec CodecOf(const DbColumn& c) {
  switch (c.type) {
    case kTypeDouble:
      return c.length == 4 ? Codec::kFloat : Codec::kDouble;
    case kTypeMoney:
    case kTypeUnit:
      return Codec::kDouble;
    case kTypeLong:
    case kTypeDayNumber:
    case kTypeTime:
    case kTypeSeconds:
    case kTypeShort:
    case kTypeInt:
    case kTypeMinutes:
    case kTypeTimeOfDay:
      if (c.length == 2) return Codec::kInt16;
      if (c.length == 8) return Codec::kInt64;
      return c.type == kTypeDayNumber ? Codec::kDay : Codec::kInt32;
    default:
      return Codec::kText;
  }
}

bool IsTextType(int type) {
  return type == kTypeText || type == kTypeYesNo || type == kTypeText4 || type == kTypeDateText ||
         type == kTypeTimeText || type == kTypeDateText10;
}

std::string SqlType(Engine e, Codec c) {
  bool lite = e == Engine::kSqlite;
  switch (c) {
    case Codec::kText:
      // Trailing blanks are kept but do not count in comparisons, so that
      // conditions built with trimmed values find blank-padded texts.
      return lite ? "TEXT COLLATE RTRIM" : "bpchar COLLATE \"C\"";
    case Codec::kInt16:
    case Codec::kInt32:
    case Codec::kDay:
      return lite ? "INTEGER" : "integer";
    case Codec::kInt64:
      return lite ? "INTEGER" : "bigint";
    case Codec::kDouble:
      return lite ? "REAL" : "double precision";
    case Codec::kFloat:
      return lite ? "REAL" : "real";
  }
  return "";
}

std::string KeyColumn(size_t k) { return "tp_k" + std::to_string(k + 1); }

// Statement purposes, combined with the key number in TableInfo::sql.
enum SqlKind {
  kSqlDirect = 0,
  kSqlNext,
  kSqlPrev,
  kSqlFirst,
  kSqlLast,
  kSqlByRid,
  kSqlByRidLock,
  kSqlExists,
  kSqlInsert,
  kSqlUpdate,
  kSqlDelete,
  kSqlSeek,
  kSqlDirectLock,
  kSqlInsertQueued,
  kSqlUpdateSameKeys,
  kSqlSeekKey,
  kSqlDeleteKey,
};

std::string SelectList(const TableInfo& t, size_t k) {
  std::string s = "tp_rid, " + KeyColumn(k);
  if (t.described) {
    for (auto& c : t.columns) s += ", " + c.sql;
    s += ", tp_extra";
  } else {
    s += ", tp_row";
  }
  return s;
}

std::string BuildSql(const TableInfo& t, int kind, size_t k, const std::string& filter) {
  const std::string& T = t.quoted;
  std::string kc = KeyColumn(k);
  bool uniq = k < t.keys.size() && t.keys[k].unique;
  std::string f = filter.empty() ? "" : "(" + filter + ")";
  auto where = [&](const std::string& cond) {
    if (cond.empty() && f.empty()) return std::string();
    if (cond.empty()) return " WHERE " + f;
    if (f.empty()) return " WHERE " + cond;
    return " WHERE " + cond + " AND " + f;
  };
  std::string order_up = uniq ? kc : kc + ", tp_rid";
  std::string order_down = uniq ? kc + " DESC" : kc + " DESC, tp_rid DESC";
  std::string sel = "SELECT " + SelectList(t, k) + " FROM " + T;
  switch (kind) {
    case kSqlDirect:
      return sel + where(kc + " = ?") + " ORDER BY tp_rid LIMIT 1";
    case kSqlNext:
      return sel + where(uniq ? kc + " > ?" : "(" + kc + ", tp_rid) > (?, ?)") + " ORDER BY " +
             order_up + " LIMIT ?";
    case kSqlPrev:
      return sel + where(uniq ? kc + " < ?" : "(" + kc + ", tp_rid) < (?, ?)") + " ORDER BY " +
             order_down + " LIMIT ?";
    case kSqlFirst:
      return sel + where("") + " ORDER BY " + order_up + " LIMIT ?";
    case kSqlLast:
      return sel + where("") + " ORDER BY " + order_down + " LIMIT ?";
    case kSqlByRid:
      return sel + " WHERE tp_rid = ?";
    case kSqlByRidLock:
      // With a handle's filter the row is locked only while it still meets it.
      return sel + where("tp_rid = ?") + " FOR UPDATE SKIP LOCKED";
    case kSqlDirectLock:
      // PostgreSQL, a unique key: the row locked, with 1 in a last column;
      // when no row came locked, the row the statement's snapshot holds
      // under the key (another session holds it, or it changed meanwhile)
      // with 0; nothing when the key is missing. One round trip tells a
      // missing key from a held row.
      return "WITH l AS (" + sel + where(kc + " = ?") +
             " ORDER BY tp_rid LIMIT 1 FOR UPDATE SKIP LOCKED) SELECT *, 1 FROM l UNION ALL (" +
             "SELECT " + SelectList(t, k) + ", 0 FROM " + T + where(kc + " = ?") +
             " AND NOT EXISTS (SELECT 1 FROM l) ORDER BY tp_rid LIMIT 1)";
    case kSqlExists:
      // 1 when the row meets the filter (or there is none), else 0.
      return "SELECT " + (f.empty() ? std::string("1") : "CASE WHEN " + f + " THEN 1 ELSE 0 END") +
             " FROM " + T + " WHERE tp_rid = ?";
    case kSqlInsert:
    case kSqlInsertQueued: {
      std::string cols, marks;
      if (t.described) {
        for (auto& c : t.columns) {
          cols += c.sql + ", ";
          marks += "?, ";
        }
      } else {
        cols += "tp_row, ";
        marks += "?, ";
      }
      for (size_t i = 0; i < t.keys.size(); ++i) {
        cols += KeyColumn(i) + ", ";
        marks += "?, ";
      }
      if (t.described) {
        cols += "tp_extra";
        marks += "?";
      } else {
        cols.resize(cols.size() - 2);
        marks.resize(marks.size() - 2);
      }
      // An insert queued to go with the next statement (PostgreSQL) fails
      // on a duplicate key, spoiling the transaction: what comes after it
      // cannot be kept until a rollback undoes it.
      if (kind == kSqlInsertQueued) {
        return "INSERT INTO " + T + " (" + cols + ") VALUES (" + marks + ")";
      }
      // PostgreSQL gives the new row's id back with the insert; SQLite's
      // connection keeps it (a RETURNING clause costs SQLite far more).
      const bool returning = t.db && t.db->engine == Engine::kPostgres;
      return "INSERT INTO " + T + " (" + cols + ") VALUES (" + marks + ") ON CONFLICT DO NOTHING" +
             (returning ? " RETURNING tp_rid" : "");
    }
    case kSqlUpdate:
    case kSqlUpdateSameKeys: {
      std::string set;
      if (t.described) {
        for (auto& c : t.columns) set += c.sql + " = ?, ";
      } else {
        set += "tp_row = ?, ";
      }
      // A rewrite that keeps every key leaves the key columns (and so the
      // engine's indexes of them) alone.
      if (kind == kSqlUpdate) {
        for (size_t i = 0; i < t.keys.size(); ++i) set += KeyColumn(i) + " = ?, ";
      }
      if (t.described) {
        set += "tp_extra = ?";
      } else {
        set.resize(set.size() - 2);
      }
      return "UPDATE " + T + " SET " + set + " WHERE tp_rid = ?";
    }
    case kSqlDelete:
      return "DELETE FROM " + T + " WHERE tp_rid = ?";
    case kSqlDeleteKey:
      return "DELETE FROM " + T + " WHERE " + KeyColumn(0) + " = ?";
    case kSqlSeek:
      return sel + where(kc + " >= ?") + " ORDER BY " + order_up + " LIMIT 1";
    case kSqlSeekKey:
      // The row id and key only: answered from the key's index alone.
      return "SELECT tp_rid, " + kc + " FROM " + T + where(kc + " >= ?") + " ORDER BY " +
             order_up + " LIMIT 1";
  }
  return "";
}

const std::string& Sql(TableInfo& t, int kind, size_t k) {
  int code = kind * 64 + static_cast<int>(k);
  auto it = t.sql.find(code);
  if (it != t.sql.end()) return it->second;
  return t.sql.emplace(code, BuildSql(t, kind, k, "")).first->second;
}

// The connection's kept statement for purpose `kind` on key `k` of table `t`
// (with the handle's filter, when it has one). A read or write runs one on
// every call: the statement's address is kept with the table, so its text is
// neither copied nor hashed again.
Statement* Kept(TableInfo& t, const Route& r, int kind, size_t k, const std::string& filter,
                int* status) {
  dbe::Connection* c = r.conn();
  if (!filter.empty()) return c->Cached(BuildSql(t, kind, k, filter), status);
  int code = kind * 64 + static_cast<int>(k);
  auto it = t.kept.find(code);
  if (it != t.kept.end() && it->second.conn == c->id() &&
      it->second.epoch == c->statement_epoch()) {
    return it->second.statement;
  }
  Statement* st = c->Cached(Sql(t, kind, k), status);
  if (st) t.kept[code] = {c->id(), c->statement_epoch(), st};
  return st;
}

std::string KeySpec(const TableInfo& t) {
  std::string s = t.keys.empty() || t.keys[0].unique ? "u" : "d";
  for (size_t i = 0; i < t.keys.size(); ++i) {
    s += i ? "," : "|";
    s +=
        std::to_string(t.keys[i].parts[0].offset) + ":" + std::to_string(t.keys[i].parts[0].length);
  }
  return s;
}

bool ParseKeySpec(const std::string& spec, int reclen, TableInfo* t) {
  if (spec.empty()) return false;
  bool first_unique = spec[0] == 'u';
  size_t bar = spec.find('|');
  if (bar == std::string::npos) return false;
  std::string rest = spec.substr(bar + 1);
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t comma = rest.find(',', pos);
    std::string part =
        rest.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    int off = 0, len = 0;
    if (std::sscanf(part.c_str(), "%d:%d", &off, &len) != 2 || off < 0 || len <= 0 ||
        off + len > reclen) {
      return false;
    }
    KeyLayout k;
    k.parts.push_back({off, len, true});
    k.length = len;
    k.unique = t->keys.empty() ? first_unique : false;
    t->keys.push_back(k);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return !t->keys.empty();
}

void LayoutFromDescription(const DbDescription& d, TableInfo* t) {
  t->described = true;
  t->dictname = d.name;
  t->reclen = d.reclen;
  for (auto& c : d.columns) {
    char fill = (c.flags & kColumnTerminated) ? '\0' : ' ';
    t->columns.push_back({dbe::QuoteIdentifier(c.name), CodecOf(c), c.offset, c.length, fill});
  }
  // Whether columns overlap.
  std::vector<std::pair<int, int>> spans;
  for (auto& c : t->columns) spans.emplace_back(c.offset, c.length);
  std::sort(spans.begin(), spans.end());
  t->columns_disjoint = true;
  int covered = 0;  // bytes before this are kept by a column
  for (auto& [offset, length] : spans) {
    if (offset < covered) t->columns_disjoint = false;
    covered = std::max(covered, offset + length);
  }
  for (auto& k : d.keys) {
    KeyLayout kl;
    for (int p : k.parts) {
      const DbColumn& c = d.columns[static_cast<size_t>(p)];
      bool text = IsTextType(c.type);
      kl.parts.push_back({c.offset, c.length, text});
      kl.length += c.length;
      kl.all_text = kl.all_text && text;
    }
    kl.unique = !(k.flags & kKeyDuplicates);
    t->keys.push_back(kl);
  }
}

// The index of key `k` (0-based): its quoted name and the statement making it.
std::string IndexName(const TableInfo& t, size_t k, Engine e) {
  return e == Engine::kSqlite ? dbe::QuoteIdentifier(t.name + "#k" + std::to_string(k + 1))
                              : dbe::QuoteIdentifier("tp_" + std::to_string(Fnv1a(t.name)) + "_k" +
                                                     std::to_string(k + 1));
}

std::string KeyIndexSql(const TableInfo& t, size_t k, Engine e) {
  if (t.keys[k].unique) {
    return "CREATE UNIQUE INDEX " + IndexName(t, k, e) + " ON " + t.quoted + " (" + KeyColumn(k) +
           ")";
  }
  return "CREATE INDEX " + IndexName(t, k, e) + " ON " + t.quoted + " (" + KeyColumn(k) +
         ", tp_rid)";
}

std::string CreateSql(const TableInfo& t, Engine e) {
  bool lite = e == Engine::kSqlite;
  std::string sql =
      "CREATE TABLE " + t.quoted + " (tp_rid " +
      (lite ? "INTEGER PRIMARY KEY" : "bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  std::string blob = lite ? "BLOB" : "bytea";
  if (t.described) {
    for (auto& c : t.columns) sql += ", " + c.sql + " " + SqlType(e, c.codec);
  } else {
    sql += ", tp_row " + blob + " NOT NULL";
  }
  for (size_t i = 0; i < t.keys.size(); ++i) sql += ", " + KeyColumn(i) + " " + blob + " NOT NULL";
  if (t.described) sql += ", tp_extra " + blob;
  sql += ");";
  for (size_t i = 0; i < t.keys.size(); ++i) sql += KeyIndexSql(t, i, e) + ";";
  return sql;
}

struct CatalogRow {
  bool found = false;
  std::string kind, dictname, keyspec;
  int reclen = 0;
};

int ReadCatalog(const Route& r, const std::string& name, CatalogRow* row) {
  int s = 0;
  Statement* st =
      r.conn()->Cached("SELECT kind, dictname, reclen, keyspec FROM tp_catalog WHERE name = ?", &s);
  if (!st) return s;
  StatementUse use(st);
  st->BindText(1, name.data(), name.size());
  s = st->Step();
  if (s < 0) return s;
  if (s == kRow) {
    row->found = true;
    row->kind = std::string(st->Bytes(0));
    row->dictname = std::string(st->Bytes(1));
    row->reclen = static_cast<int>(st->Int(2));
    row->keyspec = std::string(st->Bytes(3));
  }
  return 0;
}

// SQLite: the mark of the last schema check (kColumnsCheckedRow) when it
// names the schema as it stands ("" otherwise), read inside a write that is
// about to make a table from its layout or drop one. Such a change leaves
// every catalogued table with the columns its layout needs, so MarkAfter
// moves the mark on to the schema after it, and the next open need not
// check the columns again. (The write holds the database's write lock:
// nobody else changes the schema meanwhile.) Needs the catalogue's layout
// column. 0 or a negative status.
int MarkBefore(const Route& r, std::string* mark) {
  mark->clear();
  int64_t version = 0;
  bool known = false;
  int s = SchemaVersion(r, &version, &known);
  if (s >= 0 && known) s = CatalogLayout(r, kColumnsCheckedRow, mark);
  if (s < 0) return s;
  const std::string before = "@" + std::to_string(version);
  if (!(mark->size() > before.size() &&
        mark->compare(mark->size() - before.size(), before.size(), before) == 0)) {
    mark->clear();
  }
  return 0;
}

int MarkAfter(const Route& r, const std::string& mark) {
  if (mark.empty()) return 0;
  int64_t version = 0;
  bool known = false;
  int s = SchemaVersion(r, &version, &known);
  if (s < 0) return s;
  const std::string now = mark.substr(0, mark.rfind('@') + 1) + std::to_string(version);
  std::unique_ptr<Statement> up =
      r.conn()->Prepare("UPDATE tp_catalog SET layout = ? WHERE name = ?", false, &s);
  if (!up) return s;
  const std::string name = kColumnsCheckedRow;
  up->BindText(1, now.data(), now.size());
  up->BindText(2, name.data(), name.size());
  s = up->Step();
  return s < 0 ? s : 0;
}

// Creates the SQL table and its catalogue row, inside the database's write
// lock: SQLite's write transaction, on PostgreSQL an advisory lock on the
// table's name held to the end of the transaction. Another process may have
// created the table meanwhile: then nothing is created, *made_elsewhere
// receives its catalogue row (found) and the result is 0. A failed create
// leaves no failed transaction behind (it ran under a savepoint).
int CreateTableOnce(const Route& r, const TableInfo& t, CatalogRow* made_elsewhere);

int CreateTableLocked(const Route& r, const TableInfo& t, CatalogRow* made_elsewhere) {
  ScopedWrite w(r);
  if (w.status() < 0) return w.status();
  int s = 0;
  if (r.db->engine == Engine::kPostgres) {
    Statement* lock = r.conn()->Cached("SELECT pg_advisory_xact_lock(?)", &s);
    if (!lock) return s;
    StatementUse use(lock);
    lock->BindInt(1, static_cast<int64_t>(Fnv1a("create " + t.name)));
    s = lock->Step();
    if (s < 0) return s;
  }
  s = ReadCatalog(r, t.name, made_elsewhere);
  if (s < 0) return s;
  if (made_elsewhere->found) return w.Commit();
  // A described table's catalogue row records the layout it is made with
  // (as company creation and upgrades record theirs), when the catalogue
  // has that column: the schema check at the next open reads it instead of
  // describing the table from the dictionary again.
  bool layout = false;
  if ((t.described && t.desc) || r.db->engine == Engine::kSqlite) {
    s = CatalogHasLayout(r, &layout);
    if (s < 0) return s;
  }
  // SQLite: the last schema check's mark follows the new table (see
  // MarkBefore).
  std::string mark;
  if (layout) {
    s = MarkBefore(r, &mark);
    if (s < 0) return s;
  }
  s = r.conn()->Exec(CreateSql(t, r.db->engine));
  if (s < 0) return s;
  s = MarkAfter(r, mark);
  if (s < 0) return s;
  if (!(t.described && t.desc)) layout = false;
  std::unique_ptr<Statement> ins = r.conn()->Prepare(
      layout ? "INSERT INTO tp_catalog (name, kind, dictname, reclen, keyspec, layout) "
               "VALUES (?, ?, ?, ?, ?, ?)"
             : "INSERT INTO tp_catalog (name, kind, dictname, reclen, keyspec) VALUES (?, ?, ?, ?, ?)",
      false, &s);
  if (!ins) return s;
  std::string kind = t.described ? "D" : "W";
  std::string spec = t.described ? "" : KeySpec(t);
  ins->BindText(1, t.name.data(), t.name.size());
  ins->BindText(2, kind.data(), kind.size());
  ins->BindText(3, t.dictname.data(), t.dictname.size());
  ins->BindInt(4, t.reclen);
  ins->BindText(5, spec.data(), spec.size());
  std::string recorded;
  if (layout) {
    recorded = format_definition(*t.desc);
    ins->BindText(6, recorded.data(), recorded.size());
  }
  s = ins->Step();
  if (s < 0) return s;
  if (w.nested()) r.link->created.push_back(t.name);
  return w.Commit();
}

int CreateTableOnce(const Route& r, const TableInfo& t, CatalogRow* made_elsewhere) {
  *made_elsewhere = CatalogRow();
  int s = CreateTableLocked(r, t, made_elsewhere);
  if (s >= 0) return s;
  // "Already exists": another process got there first after all.
  CatalogRow again;
  if (ReadCatalog(r, t.name, &again) >= 0 && again.found) {
    *made_elsewhere = again;
    return 0;
  }
  return s;
}

std::shared_ptr<TableInfo> NewTable(Database* db, const std::string& name) {
  auto t = std::make_shared<TableInfo>();
  t->db = db;
  t->name = name;
  t->quoted = dbe::QuoteIdentifier(name);
  return t;
}

// The layout of table `name` of `r.db`, from the catalogue, or created from
// the description `desc` (when given) or the one that fits `abs_path`.
int LoadTable(const Route& r, const std::string& name, const std::string& abs_path,
              const std::string& dictname, std::shared_ptr<TableInfo>* out) {
  auto key = std::make_pair(r.db, name);
  if (auto it = g_tables.find(key); it != g_tables.end()) {
    *out = it->second;
    return 0;
  }
  CatalogRow cat;
  int s = ReadCatalog(r, name, &cat);
  if (s < 0) return s;
  auto t = NewTable(r.db, name);
  if (!cat.found) {
    std::shared_ptr<const DbDescription> d =
        dictname.empty() ? DescribeForPath(abs_path) : DescribeShared(dictname);
    if (!d) return kStatusMissing;
    t->desc = d;
    LayoutFromDescription(*d, t.get());
    s = CreateTableOnce(r, *t, &cat);
    if (s < 0) return s;
    if (cat.found) t = NewTable(r.db, name);  // made by another process: read its layout
  }
  if (cat.found) {
    if (cat.kind == "W") {
      t->reclen = cat.reclen;
      if (!ParseKeySpec(cat.keyspec, cat.reclen, t.get())) return kStatusError;
    } else {
      auto d = DescribeShared(cat.dictname);
      if (!d) return kStatusError;
      t->desc = d;
      LayoutFromDescription(*d, t.get());
    }
    // A table made earlier must still have every column the layout reads:
    // one dropped by hand or by a restore is never read as empty values.
    std::set<std::string> real;
    s = RealColumns(r, name, &real);
    if (s < 0) return s;
    for (const std::string& c : NeededColumns(*t)) {
      if (real.count(c)) continue;
      std::string label = "table " + name + (t->dictname.empty() ? "" : " (" + t->dictname + ")");
      g_layout_error = real.empty() ? label + ": the database has no such table"
                                    : label + ": column " + c +
                                          " is missing from the database table (tallyport-admin "
                                          "upgrade adds it)";
      std::fprintf(stderr, "%s\n", g_layout_error.c_str());
      return kStatusError;
    }
  }
  g_tables[key] = t;
  *out = t;
  return 0;
}

int PlaceOf(const char* path, Place* out) {
  out->abs = TablePath(path);
  if (out->abs.empty()) return kStatusError;
  fs::path p(out->abs);
  out->root = RootOf(p.parent_path().string());
  if (out->root.empty()) return kStatusError;
  out->name = p.lexically_relative(out->root).string();
  if (out->name.empty() || out->name.rfind("..", 0) == 0) return kStatusError;
  return 0;
}

// Resolves a path to its database and table name. 0 or a negative status.
int Resolve(const char* path, std::string* abs, Database** db, std::string* name) {
  if (!path) return kStatusError;
  std::string cache_key = company_dir();
  cache_key += '\0';
  cache_key += path;
  auto it = g_places.find(cache_key);
  if (it == g_places.end()) {
    Place place;
    int s = PlaceOf(path, &place);
    if (s < 0) return s;
    it = g_places.emplace(std::move(cache_key), std::move(place)).first;
  }
  const Place& place = it->second;
  int s = DatabaseFor(place.root, db);
  if (s < 0) return s;
  *abs = place.abs;
  *name = place.name;
  if ((*db)->engine == Engine::kPostgres && name->size() > kPgIdentifierMax) return kStatusError;
  return 0;
}

// ---------------------------------------------------------------------------
// Open locks: update and exclusive opens, in this process and across processes.

int ProcessLock(Database* db, const std::string& name, int level) {
  uint64_t h = Fnv1a(name);
  if (db->engine == Engine::kSqlite) {
    if (LockFile(db) < 0) return kStatusError;
    struct flock fl = {};
    fl.l_type = level == 2 ? F_WRLCK : level == 1 ? F_RDLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(h >> 20);
    fl.l_len = 1;
    if (::fcntl(db->lock_fd, F_SETLK, &fl) != 0) return kStatusTableLocked;
    return 0;
  }
  return 0;
}

int PgAdvisory(Database* db, const std::string& name, int mode, bool acquire) {
  if (!db->lock_conn) {
    int s = 0;
    std::string error;
    db->lock_conn = dbe::OpenPostgres(db->conninfo, &s, &error);
    if (!db->lock_conn) return s < 0 ? s : kStatusError;
  }
  const char* fn = acquire ? (mode == 2 ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared")
                           : (mode == 2 ? "pg_advisory_unlock" : "pg_advisory_unlock_shared");
  int s = 0;
  Statement* st = db->lock_conn->Cached(std::string("SELECT ") + fn + "(?)", &s);
  if (!st) return s;
  StatementUse use(st);
  st->BindInt(1, static_cast<int64_t>(Fnv1a(name)));
  s = st->Step();
  if (s < 0) return s;
  if (acquire && (s != kRow || st->Int(0) == 0)) return kStatusTableLocked;
  return 0;
}

// Lets go of the shared advisory locks kept for tables no longer open for
// update (PostgreSQL).
void ReleaseIdleLocks(Database* db) {
  for (const std::string& name : db->idle_update_locks) PgAdvisory(db, name, kOpenUpdate, false);
  db->idle_update_locks.clear();
}

int AcquireOpen(Database* db, const std::string& name, int mode) {
  if (mode != kOpenUpdate && mode != kOpenExclusive) return 0;
  auto& c = db->open_counts[name];
  if (c.second > 0) return kStatusTableLocked;
  if (mode == kOpenExclusive && c.first > 0) return kStatusTableLocked;
  if (db->engine == Engine::kSqlite) {
    int s = ProcessLock(db, name, mode == kOpenExclusive ? 2 : 1);
    if (s < 0) {
      ProcessLock(db, name, c.first > 0 ? 1 : 0);
      return s;
    }
  } else if (mode == kOpenExclusive) {
    int s = PgAdvisory(db, name, mode, true);
    if (s < 0) return s;
  } else if (c.first == 0 && db->idle_update_locks.erase(name) == 0) {
    // One shared lock stands for all of this process's update opens.
    int s = PgAdvisory(db, name, mode, true);
    if (s < 0) return s;
  }
  (mode == kOpenExclusive ? c.second : c.first)++;
  return 0;
}

void ReleaseOpen(Database* db, const std::string& name, int mode) {
  if (mode != kOpenUpdate && mode != kOpenExclusive) return;
  auto& c = db->open_counts[name];
  (mode == kOpenExclusive ? c.second : c.first)--;
  if (db->engine == Engine::kSqlite) {
    ProcessLock(db, name, c.second > 0 ? 2 : c.first > 0 ? 1 : 0);
  } else if (mode == kOpenExclusive) {
    PgAdvisory(db, name, mode, false);
  } else if (c.first <= 0) {
    // Kept to the end of the run: the run opens the same tables for every
    // document, and each lock and unlock is a round trip. Another process's
    // exclusive open of the table stays refused meanwhile.
    db->idle_update_locks.insert(name);
  }
  if (c.first <= 0 && c.second <= 0) db->open_counts.erase(name);
}

// ---------------------------------------------------------------------------
// Rows and keys

void PutKeyPart(const KeyPart& p, const char* row, std::string* out) {
  const char* s = row + p.offset;
  if (p.text) {
    size_t n = strnlen(s, static_cast<size_t>(p.length));
    out->append(s, n);
    out->append(static_cast<size_t>(p.length) - n, ' ');
  } else {
    out->append(s, static_cast<size_t>(p.length));
  }
}

void BuildKey(const KeyLayout& k, const char* row, std::string* out) {
  out->clear();
  for (auto& p : k.parts) PutKeyPart(p, row, out);
}

// Whether rows `a` and `b` give the same string for key `k` (as BuildKey
// builds it), without building either: a text part ends at its NUL and is
// blank-padded, so bytes after a NUL do not count and a shorter text equals
// a longer one whose extra bytes are blanks.
bool SameKeyOf(const KeyLayout& k, const char* a, const char* b) {
  for (auto& p : k.parts) {
    const char* x = a + p.offset;
    const char* y = b + p.offset;
    const size_t width = static_cast<size_t>(p.length);
    if (!p.text) {
      if (std::memcmp(x, y, width) != 0) return false;
      continue;
    }
    size_t nx = strnlen(x, width), ny = strnlen(y, width);
    const size_t common = std::min(nx, ny);
    if (std::memcmp(x, y, common) != 0) return false;
    const char* rest = nx > ny ? x : y;
    for (size_t i = common; i < std::max(nx, ny); ++i) {
      if (rest[i] != ' ') return false;
    }
  }
  return true;
}

// A caller's key for key layout `k` (see db.h), into *out (its buffer
// reused: a read makes one for every call).
void SearchKeyInto(const KeyLayout& k, const char* key, std::string* out) {
  if (!key || key[0] == '\0') {
    out->clear();
  } else if (k.all_text) {
    size_t n = strnlen(key, static_cast<size_t>(k.length));
    out->assign(key, n);
    out->append(static_cast<size_t>(k.length) - n, ' ');
  } else {
    out->assign(key, static_cast<size_t>(k.length));
  }
}

std::string SearchKey(const KeyLayout& k, const char* key) {
  std::string s;
  SearchKeyInto(k, key, &s);
  return s;
}

template <typename T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// What reading a row back from its columns gives: texts up to their NUL, NaN
// and -0.0 lost (SQLite keeps neither), everything else exact.
void Simulate(const TableInfo& t, const char* row, std::string* sim) {
  sim->assign(static_cast<size_t>(t.reclen), '\0');
  char* out = sim->data();
  for (auto& c : t.columns) {
    const char* in = row + c.offset;
    switch (c.codec) {
      case Codec::kText: {
        size_t n = strnlen(in, static_cast<size_t>(c.length));
        std::memset(out + c.offset, c.fill, static_cast<size_t>(c.length));
        std::memcpy(out + c.offset, in, n);
        break;
      }
      case Codec::kDouble: {
        double v = Load<double>(in);
        Store<double>(out + c.offset, std::isnan(v) || (v == 0 && std::signbit(v)) ? 0.0 : v);
        break;
      }
      case Codec::kFloat: {
        float v = Load<float>(in);
        Store<float>(out + c.offset, std::isnan(v) || (v == 0 && std::signbit(v)) ? 0.0f : v);
        break;
      }
      default:
        std::memcpy(out + c.offset, in, static_cast<size_t>(c.length));
        break;
    }
  }
}

// Whether the `n` bytes at `a` and at `b` are equal, eight at a time (the
// spans compared are a column's: shorter than a call to memcmp is worth).
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n) {
  for (; n >= sizeof(uint64_t);
       a += sizeof(uint64_t), b += sizeof(uint64_t), n -= sizeof(uint64_t)) {
    if (Load<uint64_t>(a) != Load<uint64_t>(b)) return false;
  }
  for (; n > 0; ++a, ++b, --n) {
    if (*a != *b) return false;
  }
  return true;
}

// Whether a floating value reads back as it is (SQLite keeps neither NaN nor
// -0.0).
template <typename T>
bool ReadsBack(T v) {
  return !std::isnan(v) && !(v == 0 && std::signbit(v));
}

// The first place at or after `i` (below `n`) where the bytes at `a` and at
// `b` differ; `n` when they do not. Eight bytes at a time: two loads and, at
// a difference, the place of its first differing byte.
size_t NextDifference(const char* a, const char* b, size_t i, size_t n) {
  for (; i + 8 <= n; i += 8) {
    const uint64_t d = Load<uint64_t>(a + i) ^ Load<uint64_t>(b + i);
    if (d == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return i + static_cast<size_t>(std::countr_zero(d)) / 8;
    }
    break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// What Patch may write for rows of `n` bytes: at most (n + 1) / 2 runs, each
// its offset and length (8 bytes) and at most n bytes in all.
size_t PatchRoom(size_t n) { return 5 * n + 8; }

// Writes the runs of bytes where `row` differs from `sim` (`n` bytes each)
// to `out`, each as its offset and length (32-bit, as the machine keeps
// them) and its bytes, and returns their size. `out` has PatchRoom(n) bytes.
size_t Patch(const char* sim, const char* row, size_t n, char* out) {
  char* o = out;
  for (size_t i = NextDifference(sim, row, 0, n); i < n;) {
    size_t j = i + 1;
    while (j < n && sim[j] != row[j]) ++j;
    const uint32_t off = static_cast<uint32_t>(i), len = static_cast<uint32_t>(j - i);
    std::memcpy(o, &off, 4);
    std::memcpy(o + 4, &len, 4);
    std::memcpy(o + 8, row + i, j - i);
    o += 8 + (j - i);
    i = NextDifference(sim, row, j, n);
  }
  return static_cast<size_t>(o - out);
}

void ApplyPatch(std::string_view patch, std::string* row) {
  size_t p = 0;
  while (p + 8 <= patch.size()) {
    uint32_t off = Load<uint32_t>(patch.data() + p), len = Load<uint32_t>(patch.data() + p + 4);
    p += 8;
    if (p + len > patch.size() || off + len > row->size()) return;
    std::memcpy(row->data() + off, patch.data() + p, len);
    p += len;
  }
}

// Binds column `c` of `row` as parameter `i`, from `from` (the column's
// bytes, or a copy of them that stays put until the statement runs).
[[gnu::always_inline]] inline void BindColumn(const ColumnLayout& c, Statement* st, int i,
                                              const char* p, const char* from) {
  switch (c.codec) {
    case Codec::kText:
      st->BindText(i, from, strnlen(p, static_cast<size_t>(c.length)));
      break;
    case Codec::kInt16:
      st->BindInt(i, Load<int16_t>(p));
      break;
    case Codec::kInt32:
      st->BindInt(i, Load<int32_t>(p));
      break;
    case Codec::kInt64:
      st->BindInt(i, Load<int64_t>(p));
      break;
    case Codec::kDay: {
      const int32_t v = Load<int32_t>(p);
      if (v == 0) {
        st->BindNull(i);
      } else {
        st->BindInt(i, v);
      }
      break;
    }
    case Codec::kDouble:
      st->BindDouble(i, Load<double>(p));
      break;
    case Codec::kFloat:
      st->BindDouble(i, Load<float>(p));
      break;
  }
}

// Writes into `sim` what reading column `c` of `row` back gives (see
// Simulate).
[[gnu::always_inline]] inline void SimulateColumn(const ColumnLayout& c, const char* row,
                                                  char* sim) {
  const char* in = row + c.offset;
  char* out = sim + c.offset;
  const size_t width = static_cast<size_t>(c.length);
  switch (c.codec) {
    case Codec::kText: {
      const size_t n = strnlen(in, width);
      std::memcpy(out, in, n);
      std::memset(out + n, c.fill, width - n);
      break;
    }
    case Codec::kDouble: {
      const double v = Load<double>(in);
      Store<double>(out, ReadsBack(v) ? v : 0.0);
      break;
    }
    case Codec::kFloat: {
      const float v = Load<float>(in);
      Store<float>(out, ReadsBack(v) ? v : 0.0f);
      break;
    }
    default:
      std::memcpy(out, in, width);
      break;
  }
}

// Binds the extra bytes of `row` as parameter `i`: NULL when reading the
// row back from its columns gives it whole (its read-back is `sim`), else
// the runs of bytes that differ (see Patch). `null_bound` tells whether the
// parameter is bound to NULL already, and is kept up to date.
void BindExtra(TableInfo& t, Statement* st, int i, const char* row, const std::string& sim,
               bool* null_bound) {
  const size_t n = static_cast<size_t>(t.reclen);
  if (t.extra_scratch.size() < PatchRoom(n)) t.extra_scratch.resize(PatchRoom(n));
  const size_t size = Patch(sim.data(), row, n, t.extra_scratch.data());
  if (size == 0) {
    if (!*null_bound) st->BindNull(i);
    *null_bound = true;
    return;
  }
  st->BindBlob(i, t.extra_scratch.data(), size);
  *null_bound = false;
}

// Binds a row's values from parameter 1: columns (or the row blob), keys and
// the extra bytes (what reading the row back from its columns would not
// give, see Simulate; most rows have none). Returns the next parameter
// number. `keys` false leaves the keys out (a rewrite that keeps them all).
//
// With disjoint columns (every described table the dictionary makes) the
// values are bound from a copy kept with the statement
// (Statement::BoundBytes): the row followed by its keys, and beside it the
// row's read-back. A column whose bytes are those the statement bound last
// keeps its binding (the value it points at is unchanged) and its part of
// the read-back; a key whose parts' bytes are unchanged is neither built nor
// bound again. Rows written one after the other share most columns (blank
// texts, zero amounts), and the bind call and the read-back of a column are
// the dearest parts of its way to the engine; what stays per row is one
// comparison of each column's bytes and one of the row with its read-back.
int BindRow(TableInfo& t, Statement* st, const char* row, bool keys = true) {
  int i = 1;
  if (!t.described) {
    st->BindBlob(i++, row, static_cast<size_t>(t.reclen));
    t.key_scratch.resize(t.keys.size());
    for (size_t k = 0; keys && k < t.keys.size(); ++k) {
      BuildKey(t.keys[k], row, &t.key_scratch[k]);
      st->BindBlob(i++, t.key_scratch[k].data(), t.key_scratch[k].size());
    }
    return i;
  }
  if (!t.columns_disjoint) {
    // Columns that share bytes: everything bound from the row afresh.
    for (auto& c : t.columns) BindColumn(c, st, i++, row + c.offset, row + c.offset);
    t.key_scratch.resize(t.keys.size());
    for (size_t k = 0; keys && k < t.keys.size(); ++k) {
      BuildKey(t.keys[k], row, &t.key_scratch[k]);
      st->BindBlob(i++, t.key_scratch[k].data(), t.key_scratch[k].size());
    }
    Simulate(t, row, &t.sim_scratch);
    bool null_bound = false;
    BindExtra(t, st, i++, row, t.sim_scratch, &null_bound);
    return i;
  }
  const size_t reclen = static_cast<size_t>(t.reclen);
  size_t need = reclen;
  for (auto& k : t.keys) need += static_cast<size_t>(k.length);
  dbe::Statement::BoundBytes& b = st->bound_bytes();
  const bool again = b.owner == &t && b.bytes.size() == need;
  if (!again) {
    b.owner = &t;
    b.bytes.assign(need, '\0');
    b.derived.assign(reclen, '\0');  // the bytes no column keeps read back as zero
    b.null_bound = false;
  }
  char* kept = b.bytes.data();
  char* sim = b.derived.data();
  // Which keys keep the string bound last, told before the columns' bytes
  // are copied over the kept ones.
  t.key_same.assign(t.keys.size(), false);
  for (size_t k = 0; again && keys && k < t.keys.size(); ++k) {
    bool same = true;
    for (auto& part : t.keys[k].parts) {
      same = same && SameBytes(kept + part.offset, row + part.offset,
                               static_cast<size_t>(part.length));
    }
    t.key_same[k] = same;
  }
  for (auto& c : t.columns) {
    const char* p = row + c.offset;
    char* at = kept + c.offset;
    const size_t width = static_cast<size_t>(c.length);
    if (!again || !SameBytes(at, p, width)) {
      std::memcpy(at, p, width);
      BindColumn(c, st, i, p, at);
      SimulateColumn(c, row, sim);
    }
    ++i;
  }
  size_t at = reclen;  // the key's place in the kept copy
  t.key_scratch.resize(t.keys.size());
  for (size_t k = 0; keys && k < t.keys.size(); ++k) {
    const size_t length = static_cast<size_t>(t.keys[k].length);
    if (!t.key_same[k]) {
      std::string& key = t.key_scratch[k];
      BuildKey(t.keys[k], row, &key);
      if (!again || !SameBytes(kept + at, key.data(), length)) {
        std::memcpy(kept + at, key.data(), length);
        st->BindBlob(i, kept + at, length);
      }
    }
    at += length;
    ++i;
  }
  BindExtra(t, st, i++, row, b.derived, &b.null_bound);
  return i;
}

// Partial rewrite statements a table keeps at most; rewrites of other sets of
// columns send the whole row.
constexpr size_t kPartialStatements = 32;

// A rewrite of row `row` over `old`, the row the table holds (PostgreSQL):
// the statement that sets only the columns and keys whose bytes differ, and
// tp_extra (worked out for the whole row, as BindRow does), bound from
// parameter 1 but for the row id, whose parameter number goes to *next.
// Null with *status 0 when more than half the columns change or the table
// keeps as many such statements as it may (the caller writes the whole
// row); null with a negative *status on failure.
Statement* BindChangedColumns(TableInfo& t, const Route& r, const char* row, const char* old,
                              int* next, int* status) {
  *status = 0;
  // The numbers of the columns and keys changed, two bytes each; keys
  // marked by the top bit.
  std::string changed;
  size_t columns = 0;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const ColumnLayout& col = t.columns[c];
    if (SameBytes(row + col.offset, old + col.offset, static_cast<size_t>(col.length))) continue;
    changed.push_back(static_cast<char>(c >> 8));
    changed.push_back(static_cast<char>(c & 0xff));
    ++columns;
  }
  if (columns * 2 > t.columns.size() || t.columns.size() >= 0x8000) return nullptr;
  for (size_t k = 0; k < t.keys.size(); ++k) {
    if (SameKeyOf(t.keys[k], row, old)) continue;
    changed.push_back(static_cast<char>(0x80 | (k >> 8)));
    changed.push_back(static_cast<char>(k & 0xff));
  }
  auto number = [&](size_t i) {
    return (static_cast<size_t>(static_cast<unsigned char>(changed[i]) & 0x7f) << 8) |
           static_cast<unsigned char>(changed[i + 1]);
  };
  auto it = t.partial_sql.find(changed);
  if (it == t.partial_sql.end()) {
    if (t.partial_sql.size() >= kPartialStatements) return nullptr;
    std::string sql = "UPDATE " + t.quoted + " SET ";
    for (size_t i = 0; i < changed.size(); i += 2) {
      const bool key = (static_cast<unsigned char>(changed[i]) & 0x80) != 0;
      sql += key ? KeyColumn(number(i)) : t.columns[number(i)].sql;
      sql += " = ?, ";
    }
    sql += "tp_extra = ? WHERE tp_rid = ?";
    it = t.partial_sql.emplace(changed, std::move(sql)).first;
  }
  Statement* st = r.conn()->Cached(it->second, status);
  if (!st) return nullptr;
  int p = 1;
  t.key_scratch.resize(t.keys.size());
  for (size_t i = 0; i < changed.size(); i += 2) {
    const size_t n = number(i);
    if ((static_cast<unsigned char>(changed[i]) & 0x80) != 0) {
      std::string& key = t.key_scratch[n];
      BuildKey(t.keys[n], row, &key);
      st->BindBlob(p++, key.data(), key.size());
    } else {
      const ColumnLayout& col = t.columns[n];
      BindColumn(col, st, p++, row + col.offset, row + col.offset);
    }
  }
  Simulate(t, row, &t.sim_scratch);
  bool null_bound = false;
  BindExtra(t, st, p++, row, t.sim_scratch, &null_bound);
  *next = p;
  return st;
}

// A row of the table's length from the caller's bytes.
const char* FullRow(const TableInfo& t, const void* row, int len, std::string* buf) {
  if (len >= t.reclen) return static_cast<const char*>(row);
  buf->assign(static_cast<size_t>(t.reclen), '\0');
  if (len > 0) std::memcpy(buf->data(), row, static_cast<size_t>(len));
  return buf->data();
}

// ---------------------------------------------------------------------------
// Handles

int NewHandle() {
  for (size_t i = 0; i < g_handles.size(); ++i) {
    if (!g_handles[i]) {
      g_handles[i] = std::make_unique<Handle>();
      g_handles[i]->id = static_cast<int>(i);
      g_handles[i]->run = g_run;
      return static_cast<int>(i);
    }
  }
  g_handles.push_back(std::make_unique<Handle>());
  g_handles.back()->id = static_cast<int>(g_handles.size() - 1);
  g_handles.back()->run = g_run;
  return g_handles.back()->id;
}

void ClearPage(Handle* h) {
  if (!h->page.empty()) h->page.clear();
  h->page_end = false;
  h->page_run = 0;
  h->page_after_seek = false;
}

void Release(Handle* h) {
  if (!h->locked) return;
  Link* l = h->lock_link;
  h->locked = false;
  h->lock_link = nullptr;
  if (!l) return;
  if (l->locks > 0) --l->locks;
  CommitIdle(l);
}

void TakeLock(Handle* h, Link* l) {
  if (h->locked && h->lock_link == l) return;
  Release(h);
  h->locked = true;
  h->lock_link = l;
  ++l->locks;
}

// Closes an implicit transaction begun for a locked read that found nothing.
void DropIdleTx(Link* l) { CommitIdle(l); }

void SetCurrent(Handle* h, int keyno, Fetched&& f) {
  h->positioned = true;
  h->pos_exact = true;
  h->pos_key = keyno;
  // Swapped: `f` takes the handle's buffers of the row before, for a
  // caller to reuse.
  h->pos_value.swap(f.key);
  h->pos_rid = f.rid;
  h->has_current = true;
  h->current_exact = false;
  h->current_rid = f.rid;
  h->current_row.swap(f.row);
  if (h->clrdwn) h->seen.insert(f.rid);
}

// Notes that the row read last is the one the table holds, as of now (see
// Handle::current_exact): it was read with lock through link `l`, or
// written through the handle.
void StampExact(Handle* h, const Link* l) {
  h->current_exact = true;
  h->current_table = h->table.get();
  h->current_link = l;
  h->current_tx = l->tx_serial;
  h->current_gen = h->table->generation;
  h->current_epoch = g_epoch;
}

// Whether the row read last is still the one the table holds: nothing
// changed the table in this process since it was stamped (the generation),
// nothing was rolled back (the epoch), and the transaction that holds its
// lock is the same, so no other session can have changed it.
bool CurrentExact(const Handle* h, const Link* l) {
  return h->current_exact && h->has_current && h->locked && h->lock_link == l &&
         h->current_table == h->table.get() && h->current_link == l && l->tx_open &&
         h->current_tx == l->tx_serial && h->current_gen == h->table->generation &&
         h->current_epoch == g_epoch;
}

void CopyOut(const Handle* h, void* row, int len) {
  if (!row || len <= 0) return;
  size_t n = std::min(static_cast<size_t>(len), h->current_row.size());
  std::memcpy(row, h->current_row.data(), n);
  if (static_cast<size_t>(len) > n) {
    std::memset(static_cast<char*>(row) + n, 0, static_cast<size_t>(len) - n);
  }
}

void Fetch(const TableInfo& t, Statement* st, Fetched* f) {
  f->rid = st->Int(0);
  f->key.assign(st->Bytes(1));
  f->plain = DecodeRow(t, st, 2, &f->row);
  f->lazy = false;
}

// Runs a read statement already bound, collecting up to `limit` rows.
int Collect(const TableInfo& t, Statement* st, int limit, std::vector<Fetched>* out) {
  StatementUse use(st);
  for (int n = 0; n < limit; ++n) {
    int s = st->Step();
    if (s < 0) return s;
    if (s != kRow) break;
    Fetched f;
    Fetch(t, st, &f);
    out->push_back(std::move(f));
  }
  return 0;
}

// Runs a read statement already bound for one row and decodes it into *f,
// reusing its buffers; *f is left alone when there is no row.
int CollectOne(const TableInfo& t, Statement* st, Fetched* f, bool* got) {
  StatementUse use(st);
  *got = false;
  int s = st->Step();
  if (s < 0) return s;
  if (s != kRow) return 0;
  Fetch(t, st, f);
  *got = true;
  return 0;
}

// Where a next (dir 1) or previous (dir -1) read on key `k` starts.
bool Bound(Handle* h, size_t k, int dir, std::string* key, int64_t* rid) {
  if (!h->positioned) return false;
  int keyno = static_cast<int>(k) + 1;
  if (h->pos_key == keyno) {
    *key = h->pos_value;
    *rid = h->pos_exact ? h->pos_rid : (dir > 0 ? std::numeric_limits<int64_t>::max() : 0);
    return true;
  }
  if (h->has_current) {
    *key = RowKey(*h->table, static_cast<int>(k), h->current_row.data());
    *rid = h->current_rid;
    return true;
  }
  return false;
}

// Selects up to `limit` rows after (dir 1) or before (dir -1) the position,
// or from the start or end when there is none.
int Step(Handle* h, const Route& r, size_t k, int dir, bool from_edge, int limit,
         std::vector<Fetched>* out) {
  TableInfo& t = *h->table;
  std::string key;
  int64_t rid = 0;
  bool bounded = !from_edge && Bound(h, k, dir, &key, &rid);
  int kind = bounded ? (dir > 0 ? kSqlNext : kSqlPrev) : (dir > 0 ? kSqlFirst : kSqlLast);
  int s = 0;
  Statement* st = Kept(t, r, kind, k, h->filter, &s);
  if (!st) return s;
  int i = 1;
  if (bounded) {
    st->BindBlob(i++, key.data(), key.size());
    if (!t.keys[k].unique) st->BindInt(i++, rid);
  }
  st->BindInt(i, limit);
  return Collect(t, st, limit, out);
}

// The row whose key is `key` (the first by row id among equal keys). The
// handle's filter does not apply: it selects the rows that next, previous,
// first and last visit, while a direct read finds the row its key names.
int Direct(Handle* h, const Route& r, size_t k, const std::string& key, Fetched* f, bool* found) {
  int s = 0;
  ++g_keyed_reads;
  Statement* st = Kept(*h->table, r, kSqlDirect, k, "", &s);
  if (!st) return s;
  st->BindBlob(1, key.data(), key.size());
  return CollectOne(*h->table, st, f, found);
}

// What a direct read with lock on a unique key (PostgreSQL) found.
enum class LockedDirect { kLocked, kUnlocked, kMissing };

// PostgreSQL, a unique key: the row of `key` read and locked in one
// statement. kUnlocked: a row has the key but did not come locked (another
// session holds it, or it changed as the statement ran); kMissing: no row
// has the key.
int DirectLocked(Handle* h, const Route& r, size_t k, const std::string& key, Fetched* f,
                 LockedDirect* got) {
  int s = 0;
  ++g_keyed_reads;
  TableInfo& t = *h->table;
  Statement* st = Kept(t, r, kSqlDirectLock, k, "", &s);
  if (!st) return s;
  st->BindBlob(1, key.data(), key.size());
  st->BindBlob(2, key.data(), key.size());
  StatementUse use(st);
  s = st->Step();
  if (s < 0) return s;
  if (s != kRow) {
    *got = LockedDirect::kMissing;
    return 0;
  }
  Fetch(t, st, f);
  // The mark follows the selected columns: the row id, the key, then the
  // row's columns and their overflow, or the row whole.
  const int mark = 2 + (t.described ? static_cast<int>(t.columns.size()) + 1 : 1);
  *got = st->Int(mark) == 1 ? LockedDirect::kLocked : LockedDirect::kUnlocked;
  return 0;
}

// ---------------------------------------------------------------------------
// The read cache of direct reads (see ReadCache). Inside one transaction a
// direct read answers as the transaction first saw the row. On SQLite that is
// what the engine gives anyway: the transaction holds the database's write
// lock, so no other process changes a row meanwhile. On PostgreSQL a read
// would otherwise see rows other sessions commit meanwhile; a read with lock
// still reads the row itself and refreshes what the cache holds of it. A read
// of a missing key also answers later reads of keys between it and the row
// found after it (CachedSeek): on PostgreSQL they answer as the transaction
// first saw that stretch of keys, as a second read of one key does.
// This process's own changes are followed: a rewrite that keeps the keys
// updates the row held, an insert, an erase, a key change or a balance
// update drops the entries it may make wrong, anything else (SQL the layer
// does not see, a rollback, the transaction's end) empties the cache. On
// SQLite the cache outlives a commit where the next transaction finds the
// database file as the commit left it (its data version unchanged: no other
// connection or process has written since), which costs no statement.

std::string CacheKey(size_t k, const std::string& search) {
  std::string key(1, static_cast<char>(k));
  key += search;
  return key;
}

// CacheKey into the table's buffer for it, valid until its next use: the
// look-ups of every read build one, and most find their entry.
const std::string& ScratchCacheKey(TableInfo* t, size_t k, const std::string& search) {
  std::string& key = t->ckey_scratch;
  key.assign(1, static_cast<char>(k));
  key += search;
  return key;
}

void RestampCache(TableInfo* t, const Link* l) {
  ReadCache& c = t->cache;
  c.Clear();
  c.row_bytes = static_cast<size_t>(t->reclen);
  c.link = l;
  c.tx = l->cache_serial;
  c.generation = t->generation;
  c.epoch = g_epoch;
}

// Drops the entries that an insert of `row` (or a rewrite giving it new keys)
// may have made wrong: those whose answer would now be the new row.
void CacheForgetBefore(TableInfo* t, const char* row) {
  // The row's key on each key number, built once (not once per entry).
  std::vector<std::string> keys(t->keys.size());
  std::vector<bool> built(t->keys.size(), false);
  t->cache.EraseIf([&](const std::string& ckey, const SeekResult& e) {
    size_t k = static_cast<unsigned char>(ckey[0]);
    std::string_view search(ckey.data() + 1, ckey.size() - 1);
    if (!built[k]) {
      keys[k] = RowKey(*t, static_cast<int>(k), row);
      built[k] = true;
    }
    const std::string& key = keys[k];
    return key >= search && (!(e.found || e.greater) || key <= e.f.key);
  });
}

// Follows an insert of `row` (row id `rid`) in the entries it changes: on
// each key, an entry whose stretch of missing keys holds the new key now
// finds the new row, and the stretch after the new key keeps the entry's old
// answer. Entries that found a row with the new row's key are dropped. An
// insert sent ahead (`rid_known` false: its row id comes with no answer)
// drops the entries that would find the new row instead of changing them;
// the stretch after the new key is kept the same way, so a run of inserts
// in key order leaves the keys after the last one known.
void CacheInserted(TableInfo* t, int64_t rid, const char* row, bool rid_known) {
  ReadCache& c = t->cache;
  const auto& entries = c.entries();
  // Worked out first, then done: entries that go, entries that now find the
  // new row, and entries for the stretch after the new key.
  std::vector<std::string> gone;
  std::vector<std::pair<std::string, SeekResult>> changed, after;
  for (size_t k = 0; k < t->keys.size(); ++k) {
    const std::string key = RowKey(*t, static_cast<int>(k), row);
    const std::string ckey = CacheKey(k, key);
    // From the nearest entry at or below the new key downwards: the first
    // entry that answers only keys before the new one means a row lies
    // between it and the new key, so no entry below it holds the new key.
    auto it = entries.upper_bound(ckey);
    while (it != entries.begin()) {
      --it;
      if (static_cast<size_t>(static_cast<unsigned char>(it->first[0])) != k) break;
      const SeekResult& e = it->second;
      if ((e.found || e.greater) && key > e.f.key) break;
      if (e.found || (e.greater && key == e.f.key)) {
        gone.push_back(it->first);
        continue;
      }
      after.emplace_back(ckey + '\0', e);
      if (!rid_known) {
        gone.push_back(it->first);
        continue;
      }
      SeekResult n = e;
      n.f.rid = rid;
      n.f.key = key;
      n.f.row.assign(row, static_cast<size_t>(t->reclen));
      n.f.lazy = false;
      n.f.plain = false;
      n.found = it->first == ckey;
      n.greater = !n.found;
      changed.emplace_back(it->first, std::move(n));
    }
  }
  for (const std::string& ckey : gone) {
    auto it = entries.find(ckey);
    if (it != entries.end()) c.Erase(it);
  }
  for (auto& [ckey, e] : changed) c.Put(ckey, std::move(e));
  for (auto& [ckey, e] : after) c.Put(ckey, std::move(e));
}

void CacheForgetRow(TableInfo* t, int64_t rid) { t->cache.EraseRow(rid); }

// A rewrite of row `rid` that kept every key: the rows held are the new ones.
void CacheRewritten(TableInfo* t, int64_t rid, const char* row) {
  t->cache.ForRow(rid, [&](SeekResult& e) {
    e.f.row.assign(row, static_cast<size_t>(t->reclen));
    e.f.lazy = false;
    e.f.plain = false;
  });
}

// Pages fetched ahead of the table's handles that were good before a rewrite
// that kept every key (generation `before`): the rewritten row replaces the
// old one and the pages stay good.
void PagesRewritten(TableInfo* t, uint64_t before, int64_t rid, const char* row) {
  for (auto& h : g_handles) {
    if (!h || h->table.get() != t || h->page_gen != before || h->page_epoch != g_epoch) continue;
    for (Fetched& f : h->page) {
      if (f.rid == rid) {
        f.row.assign(row, static_cast<size_t>(t->reclen));
        f.lazy = false;
        f.plain = false;
      }
    }
    h->page_gen = t->generation;
  }
}

int SeekInTable(Handle* h, const Route& r, size_t k, const std::string& key, Fetched* f,
                bool* found, bool* greater);
int ByRid(Handle* h, const Route& r, size_t k, int64_t rid, bool lock, const std::string& filter,
          Fetched* f, bool* found);
int LoadLazy(Handle* h, const Route& r, size_t k, Fetched* f, bool* read);

// Answers a seek of `key` (cache key `ckey`) from the cache when it can: from
// the entry of the same key, or else from the nearest entry below it on the
// same key number whose key was missing, when `key` lies before that entry's
// first greater row (or it found none). No row lies between the two keys, so
// that row (or nothing) is the answer; a key equal to that row's finds it,
// the first by row id among equal keys as a direct read does.
bool CachedSeek(const ReadCache& c, const std::string& ckey, const std::string& key, Fetched* f,
                bool* found, bool* greater) {
  const auto& entries = c.entries();
  auto it = entries.upper_bound(ckey);
  if (it == entries.begin()) return false;
  --it;
  const SeekResult& e = it->second;
  if (it->first == ckey) {
    *f = e.f;
    *found = e.found;
    *greater = e.greater;
    return true;
  }
  if (it->first[0] != ckey[0] || e.found) return false;
  if (!e.greater) {
    *found = false;
    *greater = false;
    return true;
  }
  int order = key.compare(e.f.key);
  if (order > 0) return false;
  *f = e.f;
  *found = order == 0;
  *greater = order != 0;
  return true;
}

// A direct read without lock that also finds the row a next read after it
// would give when the key is missing: the first row whose key is not smaller.
// *found tells whether its key is the one sought; otherwise *f (when
// *greater) is the first greater row. Answered from the read cache where it
// can be.
int Seek(Handle* h, const Route& r, size_t k, const std::string& key, Fetched* f, bool* found,
         bool* greater) {
  TableInfo& t = *h->table;
  // A filter changes what the read finds when the key is missing: such reads
  // always go to the table.
  if (!h->filter.empty() || !r.link->tx_open) return SeekInTable(h, r, k, key, f, found, greater);
  if (!CacheCurrent(t, r.link)) RestampCache(&t, r.link);
  const std::string& ckey = ScratchCacheKey(&t, k, key);
  if (CachedSeek(t.cache, ckey, key, f, found, greater)) {
    if (!*found || !f->lazy) return 0;
    bool read = false;
    int s = LoadLazy(h, r, k, f, &read);
    if (s < 0 || read) return s;
  }
  int s = SeekInTable(h, r, k, key, f, found, greater);
  if (s < 0) return s;
  SeekResult e;
  e.found = *found;
  e.greater = *greater;
  if (*found || *greater) e.f = *f;
  t.cache.Put(CacheKey(k, key), std::move(e));
  return 0;
}

// Seek's read of the table itself.
int SeekInTable(Handle* h, const Route& r, size_t k, const std::string& key, Fetched* f,
                bool* found, bool* greater) {
  int s = 0;
  ++g_keyed_reads;
  if (h->filter.empty() && r.link->tx_open && r.db->engine == Engine::kSqlite) {
    // SQLite, inside the transaction (which holds the database's write lock,
    // so that only this process changes rows until it ends): the key's
    // index tells first whether the key is there; a missing key's first
    // greater row, which most such reads never use, is read only when
    // wanted (LoadLazy).
    Statement* sk = Kept(*h->table, r, kSqlSeekKey, k, "", &s);
    if (!sk) return s;
    int64_t rid = 0;
    bool got = false;
    {
      StatementUse use(sk);
      sk->BindBlob(1, key.data(), key.size());
      s = sk->Step();
      if (s < 0) return s;
      got = s == kRow;
      if (got) {
        rid = sk->Int(0);
        f->key.assign(sk->Bytes(1));
      }
    }
    *found = got && f->key == key;
    *greater = got && !*found;
    if (*greater) {
      f->rid = rid;
      f->row.clear();
      f->lazy = true;
      f->plain = false;
      return 0;
    }
    if (!*found) return 0;
    bool read = false;
    s = ByRid(h, r, k, rid, false, "", f, &read);
    if (s < 0) return s;
    if (read) return 0;
    // Not there by its id after all: the whole read below.
  }
  Statement* st = Kept(*h->table, r, kSqlSeek, k, h->filter, &s);
  if (!st) return s;
  st->BindBlob(1, key.data(), key.size());
  bool got = false;
  s = CollectOne(*h->table, st, f, &got);
  if (s < 0) return s;
  *found = got && f->key == key;
  *greater = got && !*found;
  if (!*found && !h->filter.empty()) {
    // A row the filter leaves out is still found by its key; *f keeps the
    // first greater row that meets the filter for a next read when it is not.
    Fetched exact;
    bool hit = false;
    s = Direct(h, r, k, key, &exact, &hit);
    if (s < 0) return s;
    if (hit) {
      *f = std::move(exact);
      *found = true;
      *greater = false;
    }
  }
  return 0;
}

int ByRid(Handle* h, const Route& r, size_t k, int64_t rid, bool lock, const std::string& filter,
          Fetched* f, bool* found) {
  int s = 0;
  Statement* st = Kept(*h->table, r, lock ? kSqlByRidLock : kSqlByRid, k, lock ? filter : "", &s);
  if (!st) return s;
  st->BindInt(1, rid);
  return CollectOne(*h->table, st, f, found);
}

// A row that came lazy (see Fetched) read by its id into *f, and the read
// cache's entries of it given the row. *read false: no row has the id any
// more, and the caller reads the table again.
int LoadLazy(Handle* h, const Route& r, size_t k, Fetched* f, bool* read) {
  *read = false;
  int s = ByRid(h, r, k, f->rid, false, "", f, read);
  if (s < 0 || !*read) return s;
  TableInfo& t = *h->table;
  if (CacheCurrent(t, r.link)) {
    t.cache.ForRow(f->rid, [&](SeekResult& e) {
      if (!e.f.lazy) return;
      e.f.row = f->row;
      e.f.lazy = false;
      e.f.plain = f->plain;
    });
  }
  return 0;
}

// Whether row `rid` exists and, with a filter, whether it meets it.
int RowExists(Handle* h, const Route& r, int64_t rid, const std::string& filter, bool* exists,
              bool* meets) {
  int s = 0;
  Statement* st = Kept(*h->table, r, kSqlExists, 0, filter, &s);
  if (!st) return s;
  StatementUse use(st);
  st->BindInt(1, rid);
  s = st->Step();
  if (s < 0) return s;
  *exists = s == kRow;
  *meets = *exists && st->Int(0) == 1;
  return 0;
}

const std::string kNoFilter;

void CacheHeldEntry(TableInfo* t, const Link* l, size_t k, const std::string& key,
                    const Fetched& f);

// Notes row `f`, which this transaction holds now (read with lock, written),
// in the read cache as the answer to a direct read of its key `key` on key
// `k`, when that key is unique. Entries of the row under other keys may hold
// it as an earlier read saw it: they go.
void CacheHeld(TableInfo* t, const Link* l, size_t k, const std::string& key, const Fetched& f) {
  CacheForgetRow(t, f.rid);
  CacheHeldEntry(t, l, k, key, f);
}

// The entry of CacheHeld, other entries of the row left as they are.
void CacheHeldEntry(TableInfo* t, const Link* l, size_t k, const std::string& key,
                    const Fetched& f) {
  if (!l->tx_open || !t->keys[k].unique) return;
  if (!CacheCurrent(*t, l)) RestampCache(t, l);
  SeekResult e;
  e.f = f;
  e.found = true;
  e.greater = false;
  e.held = true;
  t->cache.Put(CacheKey(k, key), std::move(e));
}

// Row `rid`, now `row`, rewritten by this transaction, which keeps its lock
// until it ends: a read with lock of one of its unique keys is answered
// without a statement. (Rows inserted are not noted: a run inserts many rows
// and reads few of them again, and the entries would crowd out the reads
// the cache is there for.)
void CacheWritten(TableInfo* t, const Link* l, int64_t rid, const char* row) {
  if (!l->tx_open) return;
  Fetched f;
  f.rid = rid;
  f.row.assign(row, static_cast<size_t>(t->reclen));
  for (size_t k = 0; k < t->keys.size(); ++k) {
    if (!t->keys[k].unique) continue;
    f.key = RowKey(*t, static_cast<int>(k), row);
    CacheHeldEntry(t, l, k, f.key, f);
  }
}

// Inserted rows kept for a read with lock (dbi_hold_written), at most.
constexpr size_t kHeldInserts = 4096;

bool HeldInsertsCurrent(const TableInfo& t, const Link* l) {
  const TableInfo::HeldInserts& held = t.held_inserts;
  return l && l->tx_open && held.link == l && held.tx == l->tx_serial && held.epoch == g_epoch &&
         held.generation == t.generation;
}

// After the insert of row `full` (row id `rid`) through a handle marked by
// dbi_hold_written, which has bumped the table's generation once.
void HoldInserted(TableInfo* t, const Link* l, int64_t rid, const char* full) {
  TableInfo::HeldInserts& held = t->held_inserts;
  ++held.generation;
  Fetched f;
  f.rid = rid;
  f.row.assign(full, static_cast<size_t>(t->reclen));
  HoldLocked(t, l, std::move(f));
}

// After a rewrite or delete of row `rid`, which has bumped the table's
// generation once: the rows held stay good, without that one.
void HeldRowChanged(TableInfo* t, const Link* l, int64_t rid) {
  TableInfo::HeldInserts& held = t->held_inserts;
  if (held.rows.empty()) return;
  ++held.generation;
  if (!HeldInsertsCurrent(*t, l)) {
    held.rows.clear();
    return;
  }
  for (auto it = held.rows.begin(); it != held.rows.end(); ++it) {
    if (it->second.rid == rid) {
      held.rows.erase(it);
      break;
    }
  }
}

// A read with lock (modes as dbi_read). 0, or a negative status.
int LockedRead(Handle* h, const Route& r, int mode, size_t k, const std::string& search,
               Fetched* f) {
  Link* l = r.link;
  bool lite = r.db->engine == Engine::kSqlite;
  // SQLite: the write transaction is the lock; take it before reading so that
  // the row read is the row locked.
  int s = Begin(l, lite);
  if (s < 0) return lite ? kStatusRowLocked : s;
  TableInfo* t = h->table.get();
  const bool direct_unique = mode == kReadDirect && t->keys[k].unique;
  // A row this transaction inserted (dbi_hold_written) is its own: nobody
  // else can see it, let alone lock it. It is handed out once; the rewrite
  // that follows is noted in the read cache.
  if (direct_unique && k == 0 && !t->held_inserts.rows.empty()) {
    if (!HeldInsertsCurrent(*t, l)) {
      t->held_inserts.rows.clear();
    } else {
      auto held = t->held_inserts.rows.find(search);
      if (held != t->held_inserts.rows.end()) {
        *f = std::move(held->second);
        t->held_inserts.rows.erase(held);
        TakeLock(h, l);
        return 0;
      }
    }
  }
  // A row this transaction holds already (locked or written by it, and
  // neither rolled back nor changed behind the cache since) is locked still:
  // nobody else can have changed it, and the read needs no statement. On
  // SQLite the transaction (begun IMMEDIATE) holds the database's write lock
  // from its start, so every row its reads found, the cache's answer for the
  // key, is held the same way.
  if (direct_unique && CacheCurrent(*t, l)) {
    const std::string& ckey = ScratchCacheKey(t, k, search);
    auto held = t->cache.entries().find(ckey);
    if (held != t->cache.entries().end() && held->second.found && held->second.held) {
      *f = held->second.f;
      TakeLock(h, l);
      return 0;
    }
    bool found = false, greater = false;
    bool read = true;
    if (lite && CachedSeek(t->cache, ckey, search, f, &found, &greater) && found &&
        (!f->lazy || (LoadLazy(h, r, k, f, &read) >= 0 && read))) {
      TakeLock(h, l);
      CacheHeldEntry(t, l, k, search, *f);
      return 0;
    }
  }
  // PostgreSQL, a direct read on a unique key: one statement reads the row
  // and locks it, or tells that the key is missing. When a row has the key
  // but did not come locked, the reads below tell whether another session
  // holds it, as for any other read with lock.
  if (!lite && mode == kReadDirect && h->table->keys[k].unique) {
    LockedDirect got = LockedDirect::kMissing;
    s = DirectLocked(h, r, k, search, f, &got);
    if (s >= 0 && got == LockedDirect::kLocked) {
      TakeLock(h, l);
      CacheHeld(t, l, k, search, *f);
      return 0;
    }
    if (s < 0 || got == LockedDirect::kMissing) {
      DropIdleTx(l);
      return s < 0 ? s : kStatusMissing;
    }
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fetched cand;
    bool found = false;
    if (mode == kReadDirect) {
      s = Direct(h, r, k, search, &cand, &found);
    } else {
      std::vector<Fetched> rows;
      int dir = (mode == kReadNext || mode == kReadFirst) ? 1 : -1;
      s = Step(h, r, k, dir, mode == kReadFirst || mode == kReadLast, 1, &rows);
      found = !rows.empty();
      if (found) cand = std::move(rows[0]);
    }
    if (s < 0) break;
    if (!found) {
      s = mode == kReadDirect ? kStatusMissing : kStatusEndOfFile;
      break;
    }
    if (lite) {
      *f = std::move(cand);
      TakeLock(h, l);
      if (direct_unique) {
        CacheHeld(t, l, k, search, *f);
      } else {
        CacheForgetRow(t, f->rid);
      }
      return 0;
    }
    if (g_before_row_lock) g_before_row_lock();
    // A direct read finds its key whatever the handle's filter; the other
    // reads pass over rows that do not meet it, so the row locked must still
    // meet it too.
    const std::string& filter = mode == kReadDirect ? kNoFilter : h->filter;
    bool got = false;
    s = ByRid(h, r, k, cand.rid, true, filter, f, &got);
    if (s < 0) break;
    // The lock gives the row as it stands now. Another session may have
    // changed its key since it was found; then it no longer answers the read
    // (the key read directly, or the row next from the handle's position).
    // A row that another session put before it meanwhile is not looked for:
    // the read answers as of its find, as one locking statement does.
    if (got && f->key == cand.key) {
      TakeLock(h, l);
      if (direct_unique) {
        CacheHeld(t, l, k, search, *f);
      } else {
        CacheForgetRow(t, f->rid);
      }
      return 0;
    }
    if (got) {
      // Its lock lasts as long as the transaction, as every row lock does;
      // what this transaction's reads hold of the row goes, as after any
      // read with lock.
      CacheForgetRow(h->table.get(), f->rid);
    } else {
      bool exists = false, meets = false;
      s = RowExists(h, r, cand.rid, filter, &exists, &meets);
      if (s < 0) break;
      if (meets) {
        s = kStatusRowLocked;
        break;
      }
      // The row went away between the two reads, or no longer meets the
      // handle's filter.
    }
    // Look again. Rows that change under every look are reported as held.
    s = kStatusRowLocked;
  }
  DropIdleTx(l);
  return s;
}

// A next, previous, first or last read without lock, served from rows
// fetched ahead while the table has not changed since.
int SequentialRead(Handle* h, const Route& r, int mode, size_t k, Fetched* f) {
  TableInfo& t = *h->table;
  int dir = (mode == kReadNext || mode == kReadFirst) ? 1 : -1;
  bool edge = mode == kReadFirst || mode == kReadLast;
  int keyno = static_cast<int>(k) + 1;
  bool valid = !edge && h->page_run > 0 && h->page_key == keyno && h->page_dir == dir &&
               h->page_gen == t.generation && h->page_epoch == g_epoch;
  if (valid && !h->page.empty()) {
    *f = std::move(h->page.front());
    h->page.pop_front();
    if (!f->lazy) return 0;
    bool read = false;
    int s = LoadLazy(h, r, k, f, &read);
    if (s < 0) return s;
    if (read) return 0;
    // Gone meanwhile: the table is read again from the position.
    valid = false;
  }
  if (valid && h->page_end) return kStatusEndOfFile;
  int run = valid ? h->page_run : 0;
  // The row after a missing key came with the direct read: the fetch after
  // it is still the first look past the key, most often to find the
  // document's rows at an end.
  if (valid && h->page_after_seek) run = 0;
  ClearPage(h);
  int limit = h->scroll  ? kLargestPage
              : run == 0 ? kProbePage
                         : std::min(kLargestPage, kFirstPage << (2 * std::min(run - 1, 4)));
  std::vector<Fetched> rows;
  int s = Step(h, r, k, dir, edge, limit, &rows);
  if (s < 0) return s;
  if (rows.empty()) return kStatusEndOfFile;
  for (size_t i = 1; i < rows.size(); ++i) h->page.push_back(std::move(rows[i]));
  h->page_key = keyno;
  h->page_dir = dir;
  h->page_gen = t.generation;
  h->page_epoch = g_epoch;
  h->page_run = run + 1;
  h->page_end = static_cast<int>(rows.size()) < limit;
  *f = std::move(rows[0]);
  return 0;
}

int CloseHandle(int id) {
  if (id < 0 || static_cast<size_t>(id) >= g_handles.size() ||
      !g_handles[static_cast<size_t>(id)]) {
    return kStatusError;
  }
  Handle* h = g_handles[static_cast<size_t>(id)].get();
  Release(h);
  // Callbacks may use the layer; take them out first.
  std::vector<CloseHook> hooks;
  hooks.swap(h->hooks);
  for (auto& hook : hooks) {
    if (hook.routine) hook.routine(hook.data);
    if (hook.file_routine) hook.file_routine(id);
  }
  h = g_handles[static_cast<size_t>(id)].get();
  if (!h) return 0;
  for (int* cell : h->cells) {
    if (cell && *cell == id) *cell = -1;
  }
  ReleaseOpen(h->table->db, h->table->name, h->mode);
  g_handles[static_cast<size_t>(id)].reset();
  return 0;
}

int OpenTable(const char* path, const char* dictname, int mode) {
  if (mode < kOpenRead || mode > kOpenExclusive) return SetStatus(kStatusError);
  g_layout_error.clear();
  std::string abs, name;
  Database* db = nullptr;
  int s = Resolve(path, &abs, &db, &name);
  if (s < 0) return SetStatus(s);
  Route r;
  s = RouteIn(g_session, db, &r);
  if (s < 0) return SetStatus(s);
  std::shared_ptr<TableInfo> t;
  s = LoadTable(r, name, abs, Trim(dictname), &t);
  if (s < 0) return SetStatus(s);
  s = AcquireOpen(db, name, mode);
  if (s < 0) return SetStatus(s);
  int id = NewHandle();
  Handle* h = g_handles[static_cast<size_t>(id)].get();
  h->session = g_session;
  h->mode = mode;
  h->table = std::move(t);
  return SetStatus(id);
}

int OpenInto(const char* path, const char* dictname, int mode, int* cell) {
  int h = OpenTable(path, dictname, mode);
  if (cell) *cell = h;
  if (h < 0) return 0;
  if (cell) g_handles[static_cast<size_t>(h)]->cells.push_back(cell);
  SetStatus(h);
  return 1;
}

int CreateWork(const char* path, int dup, int reclen,
               const std::vector<std::pair<int, int>>& keys) {
  if (reclen <= 0 || keys.empty()) return SetStatus(kStatusError);
  std::string abs, name;
  Database* db = nullptr;
  int s = Resolve(path, &abs, &db, &name);
  if (s < 0) return SetStatus(s);
  Route r;
  s = RouteIn(g_session, db, &r);
  if (s < 0) return SetStatus(s);
  auto t = NewTable(db, name);
  t->reclen = reclen;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [off, len] = keys[i];
    if (off < 0 || len <= 0 || off + len > reclen) return SetStatus(kStatusError);
    KeyLayout k;
    k.parts.push_back({off, len, true});
    k.length = len;
    k.unique = i == 0 && dup == 0;
    t->keys.push_back(k);
  }
  CatalogRow cat;
  s = ReadCatalog(r, name, &cat);
  if (s < 0) return SetStatus(s);
  if (cat.found) {
    bool same = cat.kind == "W" && cat.reclen == reclen && cat.keyspec == KeySpec(*t);
    return SetStatus(same ? 0 : kStatusDuplicate);
  }
  s = CreateTableOnce(r, *t, &cat);
  if (s < 0) return SetStatus(s);
  if (cat.found) {
    bool same = cat.kind == "W" && cat.reclen == reclen && cat.keyspec == KeySpec(*t);
    return SetStatus(same ? 0 : kStatusDuplicate);
  }
  g_tables[{db, name}] = t;
  return SetStatus(0);
}

}  // namespace

uint64_t KeyedReadsSent() { return g_keyed_reads; }

void SetBeforeRowLock(std::function<void()> routine) { g_before_row_lock = std::move(routine); }

int MarkChain(Engine engine) {
  if (g_mark_chain > 0) return g_mark_chain;
  return engine == Engine::kPostgres ? kPgMarkChain : 1;
}

int SetMarkChain(int length) {
  const int before = g_mark_chain;
  g_mark_chain = length > 0 ? length : 0;
  return before;
}

int MarksHeld() {
  Session& s = g_sessions[g_session];
  for (auto& [db, link] : s.main) {
    if (db->root == company_dir() && link.tx_open) return link.held_marks;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Internal interface (db_internal.h)

Database::~Database() {
  if (lock_fd >= 0) ::close(lock_fd);
}

Handle* FindHandle(int h) {
  if (h < 0 || static_cast<size_t>(h) >= g_handles.size()) return nullptr;
  return g_handles[static_cast<size_t>(h)].get();
}

int RouteFor(Handle* h, Route* r) {
  int s = RouteIn(h->session, h->table->db, r);
  if (s < 0 || !h->table->dropped) return s;
  // The table's creation was rolled back while the handle stayed open: it
  // is made again, empty, as an open would make it. Left as it was, the
  // handle's next statement would name a table the database does not have
  // (on PostgreSQL that abandons the open transaction).
  h->positioned = h->has_current = false;
  h->spare = Fetched();
  const std::string name = h->table->name;
  if (auto it = g_tables.find({h->table->db, name}); it != g_tables.end()) {
    h->table = it->second;  // made again through another handle
    return 0;
  }
  CatalogRow made_elsewhere;
  s = CreateTableOnce(*r, *h->table, &made_elsewhere);
  if (s < 0) return s;
  std::shared_ptr<TableInfo> again;
  s = LoadTable(*r, name, "", h->table->dictname, &again);
  if (s < 0) return s;
  h->table = again;
  return 0;
}

int RouteForCompany(Route* r) {
  Database* db = nullptr;
  int s = DatabaseFor(company_dir(), &db);
  if (s < 0) return s;
  return RouteIn(g_session, db, r);
}

std::string CompanyOpenError() {
  auto it = g_databases.find(company_dir());
  return it == g_databases.end() ? std::string() : it->second->open_error;
}

int EnsureTx(const Route& r) {
  if (!r.explicit_tx && r.link->locks == 0) return 0;
  int s = Begin(r.link, false);
  return s < 0 ? s : 0;
}

void Touch(TableInfo* t) { ++t->generation; }

namespace {
// Entries a table's read cache keeps: a payment run reads each open item
// once to check it and again to post it, some thousands of reads later.
// Each entry holds a row (some hundred bytes), so the bound keeps a table's
// cache to a few megabytes.
constexpr size_t kReadCacheLimit = 8192;
size_t g_read_cache_limit = kReadCacheLimit;
// Bytes of rows (with their keys and the entry's own bookkeeping, about 200
// bytes) a table's cache keeps at most.
constexpr size_t kReadCacheBytes = size_t{6} << 20;

// Entries a cache of rows of `row_bytes` keeps at most.
size_t EntryLimit(size_t row_bytes) {
  return std::min(g_read_cache_limit, std::max<size_t>(64, kReadCacheBytes / (row_bytes + 200)));
}
}  // namespace

size_t ReadCacheLimit() { return g_read_cache_limit; }

size_t SetReadCacheLimit(size_t limit) {
  const size_t before = g_read_cache_limit;
  g_read_cache_limit = limit == 0 ? kReadCacheLimit : limit;
  return before;
}

void ReadCache::Clear() {
  map_.clear();
  by_rid_.clear();
  oldest_ = newest_ = nullptr;
}

void ReadCache::Detach(CacheEntry* e) {
  if (e->found || e->greater) {
    auto [lo, hi] = by_rid_.equal_range(e->f.rid);
    for (auto it = lo; it != hi; ++it) {
      if (it->second == e) {
        by_rid_.erase(it);
        break;
      }
    }
  }
  (e->older ? e->older->newer : oldest_) = e->newer;
  (e->newer ? e->newer->older : newest_) = e->older;
}

ReadCache::EntryMap::iterator ReadCache::Unlink(EntryMap::iterator it) {
  Detach(&it->second);
  return map_.erase(it);
}

ReadCache::EntryMap::const_iterator ReadCache::Erase(EntryMap::const_iterator it) {
  // The map's own entry, found again without a search.
  return Unlink(map_.erase(it, it));
}

void ReadCache::EraseRow(int64_t rid) {
  auto [lo, hi] = by_rid_.equal_range(rid);
  std::vector<const std::string*> keys;
  for (auto it = lo; it != hi; ++it) keys.push_back(it->second->ckey);
  for (const std::string* k : keys) Unlink(map_.find(*k));
}

ReadCache::CacheEntry& ReadCache::Put(const std::string& ckey, SeekResult r) {
  auto [it, fresh] = map_.try_emplace(ckey);
  CacheEntry* e = &it->second;
  if (!fresh) Detach(e);
  static_cast<SeekResult&>(*e) = std::move(r);
  e->ckey = &it->first;
  e->older = newest_;
  e->newer = nullptr;
  (newest_ ? newest_->newer : oldest_) = e;
  newest_ = e;
  if (e->found || e->greater) by_rid_.emplace(e->f.rid, e);
  const size_t limit = EntryLimit(row_bytes);
  while (map_.size() > limit && oldest_ != e) Unlink(map_.find(*oldest_->ckey));
  return *e;
}

bool CacheCurrent(const TableInfo& t, const Link* l) {
  const ReadCache& c = t.cache;
  return l && l->tx_open && c.link == l && c.tx == l->cache_serial &&
         c.generation == t.generation && c.epoch == g_epoch;
}

namespace {

// The entries of the read cache that hold a row whose key `k` is `key`, or
// may (a lazy one): `change` is given each and answers whether it keeps it.
template <typename Change>
void CacheChangeRowsOfKey(TableInfo* t, size_t k, const std::string& key, Change change) {
  std::string row_key;
  t->cache.EraseIf([&](const std::string& ckey, SeekResult& e) {
    bool hit = false;
    if (e.found || e.greater) {
      // An entry of key k holds the row's key k already.
      if (static_cast<unsigned char>(ckey[0]) == k) {
        hit = e.f.key == key;
      } else if (e.f.lazy) {
        hit = true;
      } else {
        BuildKey(t->keys[k], e.f.row.data(), &row_key);
        hit = row_key == key;
      }
    }
    return hit && !change(&e);
  });
  t->cache.generation = t->generation;
}

}  // namespace

void CacheKeepAfterKeyedUpdate(TableInfo* t, size_t k, const std::string& key) {
  CacheChangeRowsOfKey(t, k, key, [](SeekResult*) { return false; });
}

void CacheKeepAfterAddition(TableInfo* t, size_t k, const std::string& key, const int* offsets,
                            const double* amounts, int count) {
  const bool lite = t->db && t->db->engine == Engine::kSqlite;
  CacheChangeRowsOfKey(t, k, key, [&](SeekResult* e) {
    // A row held with extra bytes may have some in the columns added to,
    // which the read puts back over the engine's sums: it goes, and the
    // next read sees what the table gives. So does a lazy one (no row).
    if (e->f.lazy || !e->f.plain) return false;
    for (int i = 0; i < count; ++i) {
      char* p = e->f.row.data() + offsets[i];
      // The engine's sum is the machine's (IEEE double); a value read as
      // zero was zero or NULL, and a NULL counts as zero in the sum. SQLite
      // keeps no NaN (NULL, read as zero) and no -0.0 (kept as the integer
      // 0).
      double v = Load<double>(p) + amounts[i];
      if (lite && !ReadsBack(v)) v = 0.0;
      Store<double>(p, v);
    }
    return true;
  });
}

void MarkAllStale() { ++g_epoch; }

void ForgetDatabase(const std::string& root) {
  g_roots.clear();
  g_places.clear();
  dictionary_reset_cache();
  auto it = g_databases.find(root);
  if (it == g_databases.end()) return;
  Database* db = it->second.get();
  for (size_t i = 0; i < g_handles.size(); ++i) {
    if (g_handles[i] && g_handles[i]->table->db == db) CloseHandle(static_cast<int>(i));
  }
  for (auto& [id, session] : g_sessions) {
    for (auto* links : {&session.main, &session.disc}) {
      auto l = links->find(db);
      if (l == links->end()) continue;
      if (l->second.tx_open && l->second.conn) l->second.conn->Exec("ROLLBACK");
      links->erase(l);
    }
  }
  for (auto t = g_tables.begin(); t != g_tables.end();) {
    t = t->first.first == db ? g_tables.erase(t) : std::next(t);
  }
  g_databases.erase(it);
}

namespace {

// The row that the columns of a described table give, selected from column
// `first` (tp_extra not applied). Returns the number of the tp_extra column.
[[gnu::always_inline]] inline int DecodeColumnsInto(const TableInfo& t, Statement* st, int first,
                                                    std::string* row) {
  row->assign(static_cast<size_t>(t.reclen), '\0');
  char* out = row->data();
  // A NULL reads as an empty text and as zero (the engines' Bytes, Int and
  // Double give that), which is what a NULL column stands for in the row:
  // no separate test per column.
  int i = first;
  for (auto& c : t.columns) {
    char* p = out + c.offset;
    switch (c.codec) {
      case Codec::kText: {
        std::string_view b = st->Bytes(i);
        size_t n = std::min(b.size(), static_cast<size_t>(c.length));
        if (n > 0) std::memcpy(p, b.data(), n);  // an empty text may have no pointer
        if (c.fill != '\0') std::memset(p + n, c.fill, static_cast<size_t>(c.length) - n);
        break;
      }
      case Codec::kInt16:
        Store<int16_t>(p, static_cast<int16_t>(st->Int(i)));
        break;
      case Codec::kInt32:
      case Codec::kDay:
        Store<int32_t>(p, static_cast<int32_t>(st->Int(i)));
        break;
      case Codec::kInt64:
        Store<int64_t>(p, st->Int(i));
        break;
      case Codec::kDouble:
        Store<double>(p, st->Double(i));
        break;
      case Codec::kFloat:
        Store<float>(p, static_cast<float>(st->Double(i)));
        break;
    }
    ++i;
  }
  return i;
}

}  // namespace

bool DecodeRow(const TableInfo& t, Statement* st, int first, std::string* row) {
  if (!t.described) {
    row->assign(static_cast<size_t>(t.reclen), '\0');
    std::string_view b = st->Bytes(first);
    // An empty value may come with a null pointer: copy nothing then.
    if (!b.empty()) std::memcpy(row->data(), b.data(), std::min(b.size(), row->size()));
    return true;
  }
  const std::string_view extra = st->Bytes(DecodeColumnsInto(t, st, first, row));
  ApplyPatch(extra, row);
  return extra.empty();
}

void DecodeColumns(const TableInfo& t, Statement* st, int first, std::string* row,
                   std::string* extra) {
  const std::string_view b = st->Bytes(DecodeColumnsInto(t, st, first, row));
  extra->assign(b.data() ? b.data() : "", b.size());
}

void ApplyExtra(std::string_view extra, std::string* row) { ApplyPatch(extra, row); }

std::string ExtraBytes(const TableInfo& t, const char* row) {
  std::string sim, out(PatchRoom(static_cast<size_t>(t.reclen)), '\0');
  Simulate(t, row, &sim);
  out.resize(Patch(sim.data(), row, static_cast<size_t>(t.reclen), out.data()));
  return out;
}

int CatalogHasLayout(const Route& r, bool* has) {
  const bool lite = r.db->engine == Engine::kSqlite;
  int s = 0;
  Statement* st = r.conn()->Cached(
      lite ? "SELECT 1 FROM pragma_table_info('tp_catalog') WHERE name = 'layout'"
           : "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
             "AND table_name = 'tp_catalog' AND column_name = 'layout'",
      &s);
  if (!st) return s;
  StatementUse use(st);
  s = st->Step();
  if (s < 0) return s;
  *has = s == kRow;
  return 0;
}

int CatalogLayout(const Route& r, const std::string& name, std::string* layout) {
  layout->clear();
  int s = 0;
  Statement* st = r.conn()->Cached("SELECT layout FROM tp_catalog WHERE name = ?", &s);
  if (!st) return s;
  StatementUse use(st);
  st->BindText(1, name.data(), name.size());
  s = st->Step();
  if (s < 0) return s;
  if (s == kRow) *layout = std::string(st->Bytes(0));
  return 0;
}

int SchemaVersion(const Route& r, int64_t* version, bool* known) {
  *known = false;
  if (r.db->engine != Engine::kSqlite) return 0;
  int s = 0;
  Statement* st = r.conn()->Cached("PRAGMA schema_version", &s);
  if (!st) return s;
  StatementUse use(st);
  s = st->Step();
  if (s < 0) return s;
  if (s != kRow) return kStatusError;
  *version = st->Int(0);
  *known = true;
  return 0;
}

int RealColumns(const Route& r, const std::string& name, std::set<std::string>* out) {
  out->clear();
  bool lite = r.db->engine == Engine::kSqlite;
  int s = 0;
  Statement* st = r.conn()->Cached(
      lite ? "SELECT name FROM pragma_table_info(?)"
           : "SELECT column_name FROM information_schema.columns WHERE table_schema = "
             "current_schema() AND table_name = ?",
      &s);
  if (!st) return s;
  StatementUse use(st);
  st->BindText(1, name.data(), name.size());
  while ((s = st->Step()) == kRow) out->insert(std::string(st->Bytes(0)));
  return s < 0 ? s : 0;
}

std::vector<std::string> NeededColumns(const TableInfo& t) {
  std::vector<std::string> cols{"tp_rid"};
  if (t.described) {
    for (auto& c : t.desc ? t.desc->columns : std::vector<DbColumn>()) cols.push_back(c.name);
  } else {
    cols.push_back("tp_row");
  }
  for (size_t k = 0; k < t.keys.size(); ++k) cols.push_back(KeyColumn(k));
  if (t.described) cols.push_back("tp_extra");
  return cols;
}

void DescribedLayout(const DbDescription& d, TableInfo* t) { LayoutFromDescription(d, t); }

std::string ColumnType(Engine e, Codec c) { return SqlType(e, c); }

std::string KeyColumnName(size_t k) { return KeyColumn(k); }

std::string KeyIndexName(const TableInfo& t, size_t k, Engine e) { return IndexName(t, k, e); }

std::string KeyIndexStatement(const TableInfo& t, size_t k, Engine e) {
  return KeyIndexSql(t, k, e);
}

std::string RowUpdateSql(TableInfo& t) { return Sql(t, kSqlUpdate, 0); }

int BindRowValues(TableInfo& t, Statement* st, const char* row) { return BindRow(t, st, row); }

void ForgetTable(Database* db, const std::string& name) {
  std::string quoted = dbe::QuoteIdentifier(name);
  for (auto& [id, session] : g_sessions) {
    for (auto* links : {&session.main, &session.disc}) {
      auto it = links->find(db);
      if (it != links->end() && it->second.conn) it->second.conn->Forget(quoted);
    }
  }
  if (auto it = g_tables.find({db, name}); it != g_tables.end()) {
    Touch(it->second.get());
    g_tables.erase(it);
  }
}

std::string CallerKey(const KeyLayout& k, const char* key) { return SearchKey(k, key); }

bool CurrentRowFiltered(int handle) {
  Handle* h = FindHandle(handle);
  if (!h || h->filter.empty() || !h->has_current) return false;
  Route r;
  if (RouteFor(h, &r) < 0) return false;
  int s = 0;
  Statement* st = r.conn()->Cached(
      "SELECT 1 FROM " + h->table->quoted + " WHERE tp_rid = ? AND (" + h->filter + ")", &s);
  if (!st) return false;
  StatementUse use(st);
  st->BindInt(1, h->current_rid);
  return st->Step() != kRow;
}

std::string RowKey(const TableInfo& t, int k, const char* row) {
  std::string out;
  BuildKey(t.keys[static_cast<size_t>(k)], row, &out);
  return out;
}

ScopedWrite::ScopedWrite(const Route& r, bool one_statement) : r_(r) {
  status_ = EnsureTx(r);
  if (status_ < 0) return;
  if (r.link->tx_open && one_statement && r.db->engine == Engine::kSqlite) return;
  if (r.link->tx_open) {
    depth_ = r.link->write_depth + 1;
    status_ = r.link->savepoints.Run(r.conn(), SavepointRunner::kWrite, SavepointRunner::kSet,
                                     depth_);
    nested_ = status_ >= 0;
    if (nested_) r.link->write_depth = depth_;
  } else {
    // Begun as every write transaction is: on SQLite a writer that waits
    // is shown to the one that holds the database, which lets it in after
    // its next commit instead of beginning again at once.
    status_ = Begin(r.link, false);
    own_ = status_ >= 0;
  }
}

ScopedWrite::~ScopedWrite() {
  if (done_) return;
  if (nested_) {
    r_.link->savepoints.Undo(r_.conn(), SavepointRunner::kWrite, depth_);
    r_.link->write_depth = depth_ - 1;
  } else if (own_) {
    r_.conn()->Exec("ROLLBACK");
    TxEnded(r_.link, false);
  }
}

int ScopedWrite::Commit() {
  done_ = true;
  int s = 0;
  if (nested_) {
    s = r_.link->savepoints.Run(r_.conn(), SavepointRunner::kWrite, SavepointRunner::kRelease,
                                depth_);
    r_.link->write_depth = depth_ - 1;
  } else if (own_) {
    s = r_.conn()->Exec("COMMIT");
    if (s < 0) r_.conn()->Exec("ROLLBACK");
    TxEnded(r_.link, s >= 0);
  }
  return s;
}

bool SendsAhead(const Handle* h, const Route& r) {
  return h->defer_writes && r.explicit_tx && !r.link->discrete &&
         r.db->engine == dbe::Engine::kPostgres;
}

void HoldLocked(TableInfo* t, const Link* l, Fetched f) {
  TableInfo::HeldInserts& held = t->held_inserts;
  if (!HeldInsertsCurrent(*t, l)) {
    held.rows.clear();
    held.link = l;
    held.tx = l->tx_serial;
    held.epoch = g_epoch;
    held.generation = t->generation;
  }
  if (held.rows.size() >= kHeldInserts || t->keys.empty() || !t->keys[0].unique) return;
  f.key = RowKey(*t, 0, f.row.data());
  std::string key = f.key;
  held.rows[key] = std::move(f);
}

int CheckWrite(Link* l, const std::string& sql, std::string* reason) {
  int s = Begin(l, false);
  if (s >= 0) s = l->conn->Exec(sql);
  if (s < 0) {
    if (reason) *reason = l->conn->LastError();
    if (l->tx_open) EndTx(l, false);
    return s;
  }
  s = EndTx(l, true);
  if (s < 0 && reason) *reason = l->conn->LastError();
  return s;
}

}  // namespace dbi

// ---------------------------------------------------------------------------
// Public interface

using dbi::FindHandle;
using dbi::Handle;
using dbi::Route;

namespace {

int Status(int s) {
  *Geterrcode() = s;
  return s;
}

// 1 with status 0, or 0 with the status.
int Result(int s) {
  Status(s < 0 ? s : 0);
  return s < 0 ? 0 : 1;
}

}  // namespace

int dbi_open(const char* path, int mode, int, int) { return dbi::OpenTable(path, nullptr, mode); }

int dbi_genopen(const char* path, const char* dictname, int mode, int, int) {
  return dbi::OpenTable(path, dictname, mode);
}

int copen(const char* path, int mode, int* handle) {
  return dbi::OpenInto(path, nullptr, mode, handle);
}
int copenr(const char* path, int mode, int* handle) {
  return dbi::OpenInto(path, nullptr, mode, handle);
}
int cdopen(const char* path, int mode, int* handle) {
  return dbi::OpenInto(path, nullptr, mode, handle);
}
int cdopenr(const char* path, int mode, int* handle) {
  return dbi::OpenInto(path, nullptr, mode, handle);
}
int cgopen(const char* path, const char* dictname, int mode, int* handle) {
  return dbi::OpenInto(path, dictname, mode, handle);
}
int cgopenr(const char* path, const char* dictname, int mode, int* handle) {
  return dbi::OpenInto(path, dictname, mode, handle);
}

int dbi_close(int handle, int) {
  if (handle == -1) {
    // The handles of the run in progress; those opened before it began stay.
    for (size_t i = 0; i < dbi::g_handles.size(); ++i) {
      if (dbi::g_handles[i] && dbi::g_handles[i]->run == dbi::g_run) {
        dbi::CloseHandle(static_cast<int>(i));
      }
    }
    return Status(0);
  }
  return Status(dbi::CloseHandle(handle));
}

int dbi_read(int handle, int mode, char* key, int keyno, int lock, void* row, int len) {
  Handle* h = FindHandle(handle);
  if (!h) return Result(kStatusError);
  // Routed first: routing may give the handle its table's layout anew (a
  // table made again after a rollback).
  Route r;
  int s = dbi::RouteFor(h, &r);
  if (s < 0) return Result(s);
  dbi::TableInfo& t = *h->table;
  if (keyno == 0) keyno = 1;
  if (keyno < 1 || static_cast<size_t>(keyno) > t.keys.size() || mode < kReadDirect ||
      mode > kReadLast) {
    return Result(kStatusError);
  }
  size_t k = static_cast<size_t>(keyno - 1);
  // The handle's buffer: reused by every read.
  std::string& search = h->search;
  if (mode == kReadDirect) {
    dbi::SearchKeyInto(t.keys[k], key, &search);
  } else {
    search.clear();
  }
  dbi::Fetched f;
  if (lock || mode == kReadDirect) {
    dbi::ClearPage(h);
    bool found = true, greater = false;
    if (lock) {
      s = dbi::LockedRead(h, r, mode, k, search, &f);
      found = s != kStatusMissing;
    } else {
      // The buffers of the row the handle read before: a read answered by
      // the read cache, or one row from the engine, fills them without
      // allocating.
      f = std::move(h->spare);
      s = dbi::Seek(h, r, k, search, &f, &found, &greater);
    }
    if (mode == kReadDirect && !found) {
      h->positioned = true;
      h->pos_exact = false;
      h->pos_key = keyno;
      h->pos_value = search;
      h->has_current = false;
      if (s >= 0) {
        // What a next read gives now (the row, or the end of the table):
        // served without another statement.
        if (greater) h->page.push_back(std::move(f));
        h->page_end = !greater;
        h->page_key = keyno;
        h->page_dir = 1;
        h->page_gen = t.generation;
        h->page_epoch = dbi::g_epoch;
        h->page_run = 1;
        h->page_after_seek = true;
      }
      return Result(kStatusMissing);
    }
    if (s < 0) return Result(s);
  } else {
    s = dbi::SequentialRead(h, r, mode, k, &f);
    if (s < 0) return Result(s);
  }
  dbi::SetCurrent(h, keyno, std::move(f));
  if (lock) dbi::StampExact(h, r.link);  // the row as the table holds it, locked
  h->spare = std::move(f);
  dbi::CopyOut(h, row, len);
  if (mode != kReadDirect && key) {
    std::memcpy(key, h->pos_value.data(), h->pos_value.size());
    key[h->pos_value.size()] = '\0';
  }
  return Result(0);
}

int dbi_write(int handle, const void* row, int len, int) {
  Handle* h = FindHandle(handle);
  if (!h || !row || h->mode == kOpenRead) return Result(kStatusError);
  Route r;
  int s = dbi::RouteFor(h, &r);
  if (s < 0) return Result(s);
  dbi::TableInfo& t = *h->table;  // after routing, which may give the layout anew
  s = dbi::EnsureTx(r);
  if (s < 0) return Result(s);
  std::string buf;
  const char* full = dbi::FullRow(t, row, len, &buf);
  if (dbi::SendsAhead(h, r)) {
    // Sent with the connection's next statement; its failure surfaces
    // there, and at the latest at the release of the savepoint or the
    // commit. Its row id is not known: the read cache drops the entries
    // whose answer the new row changes (a read of them goes to the table,
    // behind the insert), rows fetched ahead go (the table counts as
    // changed), and a failure is always followed by a rollback, which
    // empties both.
    dbe::Statement* q = dbi::Kept(t, r, dbi::kSqlInsertQueued, 0, "", &s);
    if (!q) return Result(s);
    dbi::BindRow(t, q, full);
    s = q->Send();
    if (s < 0) return Result(s);
    const bool cached = dbi::CacheCurrent(t, r.link);
    const bool held = dbi::HeldInsertsCurrent(t, r.link);
    dbi::Touch(&t);
    if (cached) {
      dbi::CacheInserted(&t, 0, full, false);
      t.cache.generation = t.generation;
    }
    // The rows held stay good (an insert changes no row); this one is not
    // held, its row id being unknown.
    if (held) ++t.held_inserts.generation;
    return Result(0);
  }
  dbe::Statement* st = dbi::Kept(t, r, dbi::kSqlInsert, 0, "", &s);
  if (!st) return Result(s);
  dbe::StatementUse use(st);
  dbi::BindRow(t, st, full);
  s = st->Step();
  if (s < 0) return Result(s);
  // No row changed (PostgreSQL: no row id given back): a key was taken.
  const bool lite = r.conn()->engine() == dbe::Engine::kSqlite;
  if (lite ? st->Changes() == 0 : s != dbe::kRow) return Result(kStatusDuplicate);
  const int64_t rid = lite ? r.conn()->LastInsertId() : st->Int(0);
  bool cached = dbi::CacheCurrent(t, r.link);
  const bool held = dbi::HeldInsertsCurrent(t, r.link);
  dbi::Touch(&t);
  if (cached) {
    dbi::CacheInserted(&t, rid, full, true);
    t.cache.generation = t.generation;
  }
  if (h->hold_written && r.explicit_tx) {
    dbi::HoldInserted(&t, r.link, rid, full);
  } else if (held) {
    // Any other insert: the rows held stay good (an insert changes no row).
    ++t.held_inserts.generation;
  }
  return Result(0);
}

int dbi_rewrt(int handle, const void* row, int len, int) {
  Handle* h = FindHandle(handle);
  if (!h || !row || h->mode == kOpenRead || !h->locked || !h->has_current) {
    return Result(kStatusError);
  }
  Route r;
  int s = dbi::RouteFor(h, &r);
  if (s < 0) return Result(s);
  dbi::TableInfo& t = *h->table;  // after routing, which may give the layout anew
  s = dbi::EnsureTx(r);
  if (s < 0) return Result(s);
  std::string buf;
  const char* full = dbi::FullRow(t, row, len, &buf);
  // Which keys the rewrite changes, worked out once: a changed unique key
  // may meet a duplicate, and unchanged keys keep the rows fetched ahead and
  // the read cache good.
  bool same_keys = true, unique_changed = false;
  for (size_t k = 0; k < t.keys.size() && !unique_changed; ++k) {
    if (dbi::SameKeyOf(t.keys[k], full, h->current_row.data())) continue;
    same_keys = false;
    unique_changed = t.keys[k].unique;
  }
  // Sent ahead (dbi_defer_writes): with the connection's next statement,
  // without a savepoint of its own; its failure (a duplicate key too, or no
  // row changed) fails the caller's document later (see db.h).
  const bool ahead = dbi::SendsAhead(h, r);
  // PostgreSQL abandons a transaction at a failed statement: a rewrite that
  // may meet a duplicate key runs under a savepoint.
  const bool risky = r.db->engine == dbe::Engine::kPostgres && unique_changed && !ahead;
  std::unique_ptr<dbi::ScopedWrite> guard;
  if (risky) {
    guard = std::make_unique<dbi::ScopedWrite>(r);
    if (guard->status() < 0) return Result(guard->status());
  }
  // PostgreSQL, the row read being the one the table holds: only the
  // columns and keys the rewrite changes are sent (a posting changes a few
  // of a batch row's many), which spares the server parsing and converting
  // the rest. SQLite builds the whole record whatever the statement sets,
  // and reads the columns it leaves out from the old record, which costs it
  // more than taking them bound: it writes the whole row.
  dbe::Statement* st = nullptr;
  int next = 0;
  if (r.db->engine == dbe::Engine::kPostgres && t.described && !t.columns.empty() &&
      dbi::CurrentExact(h, r.link)) {
    st = dbi::BindChangedColumns(t, r, full, h->current_row.data(), &next, &s);
    if (!st && s < 0) return Result(s);
  }
  if (!st) {
    st = dbi::Kept(t, r, same_keys ? dbi::kSqlUpdateSameKeys : dbi::kSqlUpdate, 0, "", &s);
    if (!st) return Result(s);
    next = 0;
  }
  {
    dbe::StatementUse use(st);
    if (next == 0) next = dbi::BindRow(t, st, full, !same_keys);
    st->BindInt(next, h->current_rid);
    if (ahead) {
      s = st->SendExpecting(1);
    } else {
      s = st->Step();
      if (s >= 0 && st->Changes() == 0) s = kStatusMissing;
    }
  }
  if (s < 0) return Result(s);
  if (guard) {
    s = guard->Commit();
    if (s < 0) return Result(s);
  }
  bool cached = dbi::CacheCurrent(t, r.link);
  const uint64_t before = t.generation;
  dbi::Touch(&t);
  dbi::HeldRowChanged(&t, r.link, h->current_rid);
  // The row keeps its place in every key's order: rows fetched ahead stay
  // good, with the new row in place of the old.
  if (same_keys) dbi::PagesRewritten(&t, before, h->current_rid, full);
  if (cached) {
    if (same_keys) {
      dbi::CacheRewritten(&t, h->current_rid, full);
    } else {
      dbi::CacheForgetRow(&t, h->current_rid);
      dbi::CacheForgetBefore(&t, full);
    }
    t.cache.generation = t.generation;
  }
  dbi::CacheWritten(&t, r.link, h->current_rid, full);
  h->current_row.assign(full, static_cast<size_t>(t.reclen));
  // The table holds the row as written, locked while the transaction lasts.
  dbi::StampExact(h, r.link);
  if (h->positioned && h->pos_exact) {
    h->pos_value = dbi::RowKey(t, h->pos_key - 1, full);
  }
  if (!r.explicit_tx) dbi::Release(h);
  return Result(0);
}

int dbi_erase(int handle, int) {
  Handle* h = FindHandle(handle);
  if (!h || h->mode == kOpenRead || !h->locked || !h->has_current) return Result(kStatusError);
  Route r;
  int s = dbi::RouteFor(h, &r);
  if (s < 0) return Result(s);
  dbi::TableInfo& t = *h->table;  // after routing, which may give the layout anew
  s = dbi::EnsureTx(r);
  if (s < 0) return Result(s);
  dbe::Statement* st = dbi::Kept(t, r, dbi::kSqlDelete, 0, "", &s);
  if (!st) return Result(s);
  {
    dbe::StatementUse use(st);
    st->BindInt(1, h->current_rid);
    if (dbi::SendsAhead(h, r)) {
      // Sent with the connection's next statement (see dbi_rewrt).
      s = st->SendExpecting(1);
    } else {
      s = st->Step();
      if (s >= 0 && st->Changes() == 0) s = kStatusMissing;
    }
  }
  if (s < 0) return Result(s);
  bool cached = dbi::CacheCurrent(t, r.link);
  dbi::Touch(&t);
  dbi::HeldRowChanged(&t, r.link, h->current_rid);
  if (cached) {
    dbi::CacheForgetRow(&t, h->current_rid);
    t.cache.generation = t.generation;
  }
  h->has_current = false;
  dbi::Release(h);
  return Result(0);
}

int dbi_erase_key(int handle, const char* key) {
  Handle* h = FindHandle(handle);
  if (!h || !key || h->mode == kOpenRead) return Result(kStatusError);
  Route r;
  int s = dbi::RouteFor(h, &r);
  if (s < 0) return Result(s);
  if (!dbi::SendsAhead(h, r) || h->table->keys.empty() || !h->table->keys[0].unique) {
    // Read with lock and erased, as a caller does without this call.
    std::vector<char> buf(static_cast<size_t>(h->table->reclen) + 1);
    std::vector<char> k(std::strlen(key) + 1 + static_cast<size_t>(h->table->reclen));
    std::memcpy(k.data(), key, std::strlen(key) + 1);
    if (!dbi_read(handle, kReadDirect, k.data(), 1, 1, buf.data(), h->table->reclen)) return 0;
    return dbi_erase(handle);
  }
  dbi::TableInfo& t = *h->table;  // after routing, which may give the layout anew
  s = dbi::EnsureTx(r);
  if (s < 0) return Result(s);
  dbe::Statement* st = dbi::Kept(t, r, dbi::kSqlDeleteKey, 0, "", &s);
  if (!st) return Result(s);
  const std::string search = dbi::CallerKey(t.keys[0], key);
  st->BindBlob(1, search.data(), search.size());
  // Sent with the connection's next statement, whatever number of rows it
  // finds. Without the row's id the read cache cannot follow it: the table
  // counts as changed.
  s = st->Send();
  if (s < 0) return Result(s);
  dbi::Touch(&t);
  h->has_current = false;
  dbi::Release(h);
  return Result(0);
}

int dbi_unlock(int handle, int) {
  Handle* h = FindHandle(handle);
  if (!h) return Status(kStatusError);
  dbi::Release(h);
  return Status(0);
}

int dbi_defer_writes(int handle, int on) {
  Handle* h = FindHandle(handle);
  if (!h) return Status(kStatusError);
  h->defer_writes = on != 0;
  return Status(0);
}

int dbi_hold_written(int handle, int on) {
  Handle* h = FindHandle(handle);
  if (!h) return Status(kStatusError);
  h->hold_written = on != 0;
  return Status(0);
}

int dbi_sync() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  int status = 0;
  for (auto& [db, link] : s.main) {
    if (!link.tx_open || db->engine != dbe::Engine::kPostgres || !link.conn) continue;
    int rc = link.conn->Sync();
    if (rc < 0 && status == 0) status = rc;
  }
  return Status(status);
}

int dbi_scroll(int handle, int on) {
  Handle* h = FindHandle(handle);
  if (!h) return Status(kStatusError);
  h->scroll = on != 0;
  return Status(0);
}

// ---------------------------------------------------------------------------
// Transactions

int dbi_beginx() {
  ++dbi::g_sessions[dbi::g_session].depth;
  return Status(0);
}

int dbi_commitx() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  if (s.depth > 1) {
    --s.depth;
    return Status(0);
  }
  s.depth = 0;
  s.marks.clear();
  // Every database the transaction wrote in (the company's, its master's,
  // another company's such as the vote ledger's) commits; the company's own
  // last. Once one commit fails, the databases not committed yet are rolled
  // back instead, so a failure in another company's database leaves the
  // company's work undone as well.
  std::vector<std::pair<dbi::Database*, dbi::Link*>> order;
  for (auto& [db, link] : s.main) {
    if (db->root != company_dir()) order.emplace_back(db, &link);
  }
  for (auto& [db, link] : s.main) {
    if (db->root == company_dir()) order.emplace_back(db, &link);
  }
  // Writes still on their way (dbi_defer_writes) are waited for on every
  // database before any commits: one that failed rolls all of them back.
  // A transaction open on one database alone sends its writes with its
  // commit (see Connection::Exec), which fails with a write's own failure.
  int open = 0;
  for (auto& [db, link] : order) open += link->tx_open ? 1 : 0;
  int status = open > 1 ? dbi_sync() : 0;
  for (auto& [db, link] : order) {
    if (s.discrete && db->engine == dbe::Engine::kSqlite) continue;
    int rc = dbi::EndTx(link, status == 0);
    if (rc < 0 && status == 0) status = rc;
  }
  if (status < 0) ++dbi::g_epoch;
  return Status(status);
}

int dbi_abortx() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  s.depth = 0;
  s.marks.clear();
  for (auto& [db, link] : s.main) {
    if (link.tx_open) dbi::EndTx(&link, false);
  }
  ++dbi::g_epoch;
  return Status(0);
}

bool dbi_in_transaction() { return dbi::g_sessions[dbi::g_session].depth > 0; }

namespace {

// Routes to the company database and begins its transaction there when none
// is open yet: on SQLite this is where the write lock is taken (or waited
// for). 0, or the failing status.
int BeginCompanyTransaction(Route* r, bool nowait = false) {
  int status = dbi::RouteForCompany(r);
  if (status < 0) return status;
  if (!r->link->tx_open) return dbi::Begin(r->link, nowait);
  return 0;
}

}  // namespace

int dbi_savepointx() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  if (s.depth == 0) return Status(kStatusError);
  // The company database's transaction begins now, not in the middle of a
  // document.
  Route r;
  int status = BeginCompanyTransaction(&r);
  if (status < 0) return Status(status);
  int id = ++dbi::g_savepoint;
  s.marks.push_back(id);
  for (auto& [db, link] : s.main) {
    if (!link.tx_open) continue;
    int rc = dbi::Mark(&link, id);
    if (rc < 0 && status == 0) status = rc;
  }
  return Status(status);
}

namespace {

// Undoes everything done since savepoint `id` (popped from the session's
// marks already) on every database and forgets the mark. 0 or the first
// failure.
int RollbackToMark(dbi::Session& s, int id) {
  int status = 0;
  for (auto& [db, link] : s.main) {
    auto& marks = link.marks;
    auto m = std::find_if(marks.begin(), marks.end(), [&](auto& p) { return p.id == id; });
    if (!link.tx_open || m == marks.end()) continue;
    // The savepoints above it, released or not, go with it: the engine
    // holds the ones below it.
    int rc = link.savepoints.Undo(link.conn.get(), dbi::SavepointRunner::kMark, m->slot);
    if (rc < 0 && status == 0) status = rc;
    link.held_marks = m->slot - 1;
    // Tables created since the mark are gone again.
    for (size_t i = m->created; i < link.created.size(); ++i) {
      dbi::ForgetCreated(link.db, link.created[i]);
    }
    link.created.resize(m->created);
    marks.erase(m, marks.end());
  }
  ++dbi::g_epoch;
  return status;
}

}  // namespace

int dbi_rollback_savepointx() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  if (s.depth == 0 || s.marks.empty()) return Status(kStatusError);
  int id = s.marks.back();
  s.marks.pop_back();
  return Status(RollbackToMark(s, id));
}

int dbi_release_savepointx() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  if (s.depth == 0 || s.marks.empty()) return Status(kStatusError);
  int id = s.marks.back();
  s.marks.pop_back();
  // Writes sent ahead (dbi_defer_writes) are waited for here: one that
  // failed fails the release, and everything since the mark is undone on
  // every database, as a rollback to it would.
  const int failed = dbi_sync();
  if (failed < 0) {
    RollbackToMark(s, id);
    return Status(failed);
  }
  for (auto& [db, link] : s.main) {
    auto& marks = link.marks;
    auto m = std::find_if(marks.begin(), marks.end(), [&](auto& p) { return p.id == id; });
    if (!link.tx_open || m == marks.end()) continue;
    // The engine keeps holding it (and any inside it): they go together
    // with a later mark (see Mark) or with the commit.
    marks.erase(m, marks.end());
  }
  return Status(0);
}

namespace {

// The names this process has claimed (dbi_claim), by company root.
std::set<std::pair<std::string, std::string>>& Claims() {
  static std::set<std::pair<std::string, std::string>> claims;
  return claims;
}

std::string ClaimLockName(const char* name) { return std::string("claim ") + (name ? name : ""); }

}  // namespace

int dbi_lock_name(const char* name, bool wait) {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  if (s.depth == 0) return Status(kStatusError);
  // On SQLite the write lock is taken here: one writer holds every name.
  Route r;
  int status = BeginCompanyTransaction(&r, !wait);
  if (status < 0) return Status(status);
  if (r.db->engine != dbe::Engine::kPostgres) return Status(0);
  // A try in a loop rather than a waiting lock: a lock timeout would leave
  // the transaction unusable.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(dbi::BusyWaitMs());
  for (;;) {
    dbi::Statement* lock = r.conn()->Cached("SELECT pg_try_advisory_xact_lock(?)", &status);
    if (!lock) return Status(status);
    dbi::StatementUse use(lock);
    lock->BindInt(1, static_cast<int64_t>(dbi::Fnv1a(std::string("name ") + (name ? name : ""))));
    status = lock->Step();
    if (status < 0) return Status(status);
    if (status == dbi::kRow && lock->Int(0) != 0) return Status(0);
    if (!wait || std::chrono::steady_clock::now() >= give_up) return Status(kStatusTableLocked);
    sleep_ms(20);
  }
}

int dbi_claim(const char* name) {
  dbi::Database* db = nullptr;
  int status = dbi::DatabaseFor(company_dir(), &db);
  if (status < 0) return Status(status);
  auto key = std::make_pair(db->root, std::string(name ? name : ""));
  if (Claims().count(key) != 0) return Status(0);
  const std::string lock = ClaimLockName(name);
  status = db->engine == dbe::Engine::kSqlite ? dbi::ProcessLock(db, lock, kOpenExclusive)
                                              : dbi::PgAdvisory(db, lock, kOpenExclusive, true);
  if (status < 0) return Status(kStatusTableLocked);
  Claims().insert(std::move(key));
  return Status(0);
}

int dbi_unclaim(const char* name) {
  dbi::Database* db = nullptr;
  int status = dbi::DatabaseFor(company_dir(), &db);
  if (status < 0) return Status(status);
  if (Claims().erase(std::make_pair(db->root, std::string(name ? name : ""))) == 0) {
    return Status(0);
  }
  const std::string lock = ClaimLockName(name);
  if (db->engine == dbe::Engine::kSqlite) {
    dbi::ProcessLock(db, lock, 0);
  } else {
    dbi::PgAdvisory(db, lock, kOpenExclusive, false);
  }
  return Status(0);
}

int dbi_discrete_beginx() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  // A discrete transaction begun inside another is part of it (one commit
  // ends both): the locks held before are those of the outer one's begin.
  if (s.discrete) return Status(0);
  s.discrete = true;
  s.held_before_discrete.clear();
  if (s.depth == 0) {
    for (auto& h : dbi::g_handles) {
      if (h && h->locked && h->session == dbi::g_session && h->lock_link != nullptr &&
          h->lock_link->db->engine == dbe::Engine::kSqlite) {
        s.held_before_discrete.push_back(h->id);
      }
    }
  }
  return Status(0);
}

int dbi_discrete_commitx() {
  dbi::Session& s = dbi::g_sessions[dbi::g_session];
  if (!s.discrete) return Status(0);
  s.discrete = false;
  int status = 0;
  for (auto& [db, link] : s.disc) {
    int rc = dbi::EndTx(&link, true);
    if (rc < 0 && status == 0) status = rc;
  }
  if (s.depth == 0) {
    for (auto& [db, link] : s.main) {
      if (db->engine != dbe::Engine::kSqlite || !link.tx_open) continue;
      // A row lock held from before the discrete transaction keeps the write
      // transaction it joined: committing now would take that lock away
      // from its holder, whose rewrite would then be refused. The locks
      // taken inside the discrete transaction end here; its writes commit
      // with the transaction when the older locks are let go.
      bool older_lock = false;
      for (int id : s.held_before_discrete) {
        dbi::Handle* h = dbi::FindHandle(id);
        if (h && h->locked && h->lock_link == &link) older_lock = true;
      }
      if (older_lock) {
        for (auto& h : dbi::g_handles) {
          if (!h || !h->locked || h->lock_link != &link) continue;
          if (std::find(s.held_before_discrete.begin(), s.held_before_discrete.end(), h->id) ==
              s.held_before_discrete.end()) {
            dbi::Release(h.get());
          }
        }
        continue;
      }
      int rc = dbi::EndTx(&link, true);
      if (rc < 0 && status == 0) status = rc;
    }
  }
  s.held_before_discrete.clear();
  return Status(status);
}

// ---------------------------------------------------------------------------
// Work tables and clear-down

int dbi_create(const char* path, int dup, int reclen, int, int b, ...) {
  std::vector<std::pair<int, int>> keys;
  va_list ap;
  va_start(ap, b);
  for (int i = 0; i < 8; ++i) {
    int off = va_arg(ap, int);
    int len = va_arg(ap, int);
    if (len <= 0) break;
    keys.emplace_back(off, len);
  }
  va_end(ap);
  return dbi::CreateWork(path, dup, reclen, keys);
}

int dbi_gencreate(const char* path, const char* dictname, int, ...) {
  if (!dictname || !*dictname) return Status(kStatusError);
  std::string abs, name;
  dbi::Database* db = nullptr;
  int s = dbi::Resolve(path, &abs, &db, &name);
  if (s < 0) return Status(s);
  Route r;
  s = dbi::RouteIn(dbi::g_session, db, &r);
  if (s < 0) return Status(s);
  std::shared_ptr<dbi::TableInfo> t;
  s = dbi::LoadTable(r, name, abs, dbi::Trim(dictname), &t);
  return Status(s < 0 ? s : 0);
}

int dbi_rename(const char* from, const char* to, int flag) {
  std::string abs_from, name_from, abs_to, name_to;
  dbi::Database* db = nullptr;
  dbi::Database* db_to = nullptr;
  int s = dbi::Resolve(from, &abs_from, &db, &name_from);
  if (s < 0) return Status(s);
  s = dbi::Resolve(to, &abs_to, &db_to, &name_to);
  if (s < 0) return Status(s);
  // A table moves only within its own database.
  if (db != db_to) return Status(kStatusError);
  if (name_from == name_to) return Status(0);
  Route r;
  s = dbi::RouteIn(dbi::g_session, db, &r);
  if (s < 0) return Status(s);
  dbi::CatalogRow cat;
  s = dbi::ReadCatalog(r, name_from, &cat);
  if (s < 0) return Status(s);
  if (!cat.found) return Status(kStatusMissing);
  dbi::CatalogRow target;
  s = dbi::ReadCatalog(r, name_to, &target);
  if (s < 0) return Status(s);
  if (target.found) {
    if (flag != 1) return Status(kStatusDuplicate);
    s = dbi_drop(to, 0);
    if (s < 0) return s;
  }
  std::shared_ptr<dbi::TableInfo> t;
  s = dbi::LoadTable(r, name_from, abs_from, "", &t);
  if (s < 0) return Status(s);
  for (size_t i = 0; i < dbi::g_handles.size(); ++i) {
    Handle* h = dbi::g_handles[i].get();
    if (h && h->table->db == db && h->table->name == name_from) {
      dbi::CloseHandle(static_cast<int>(i));
    }
  }
  s = dbi::AcquireOpen(db, name_from, kOpenExclusive);
  if (s < 0) return Status(s);
  const std::string quoted_from = dbe::QuoteIdentifier(name_from);
  const std::string quoted_to = dbe::QuoteIdentifier(name_to);
  {
    // The key indexes are named after the table: they are made again under
    // the new name.
    dbi::TableInfo renamed = *t;
    renamed.name = name_to;
    renamed.quoted = quoted_to;
    dbi::ScopedWrite w(r);
    s = w.status();
    for (size_t k = 0; s >= 0 && k < t->keys.size(); ++k) {
      s = r.conn()->Exec("DROP INDEX " + dbi::KeyIndexName(*t, k, db->engine));
    }
    if (s >= 0) s = r.conn()->Exec("ALTER TABLE " + quoted_from + " RENAME TO " + quoted_to);
    for (size_t k = 0; s >= 0 && k < renamed.keys.size(); ++k) {
      s = r.conn()->Exec(dbi::KeyIndexStatement(renamed, k, db->engine));
    }
    if (s >= 0) {
      std::unique_ptr<dbe::Statement> up =
          r.conn()->Prepare("UPDATE tp_catalog SET name = ? WHERE name = ?", false, &s);
      if (up) {
        up->BindText(1, name_to.data(), name_to.size());
        up->BindText(2, name_from.data(), name_from.size());
        s = up->Step();
      }
    }
    if (s >= 0) s = w.Commit();
  }
  dbi::ReleaseOpen(db, name_from, kOpenExclusive);
  for (auto& [id, session] : dbi::g_sessions) {
    for (auto* links : {&session.main, &session.disc}) {
      auto it = links->find(db);
      if (it != links->end() && it->second.conn) {
        it->second.conn->Forget(quoted_from);
        it->second.conn->Forget(quoted_to);
      }
    }
  }
  for (const std::string* name : {&name_from, &name_to}) {
    if (auto it = dbi::g_tables.find({db, *name}); it != dbi::g_tables.end()) {
      dbi::Touch(it->second.get());
      dbi::g_tables.erase(it);
    }
  }
  return Status(s < 0 ? s : 0);
}

int dbi_drop(const char* path, int flag, int) {
  std::string abs, name;
  dbi::Database* db = nullptr;
  int s = dbi::Resolve(path, &abs, &db, &name);
  if (s < 0) return Status(s);
  Route r;
  s = dbi::RouteIn(dbi::g_session, db, &r);
  if (s < 0) return Status(s);
  dbi::CatalogRow cat;
  s = dbi::ReadCatalog(r, name, &cat);
  if (s < 0) return Status(s);
  if (!cat.found) return Status(kStatusMissing);
  std::string quoted = dbe::QuoteIdentifier(name);
  if (flag == -1) {
    dbi::ScopedWrite w(r);
    if (w.status() < 0) return Status(w.status());
    s = r.conn()->Exec("DELETE FROM " + quoted);
    if (s < 0) return Status(s);
    s = w.Commit();
    if (s < 0) return Status(s);
    if (auto it = dbi::g_tables.find({db, name}); it != dbi::g_tables.end()) {
      dbi::Touch(it->second.get());
    }
    return Status(0);
  }
  for (size_t i = 0; i < dbi::g_handles.size(); ++i) {
    Handle* h = dbi::g_handles[i].get();
    if (h && h->table->db == db && h->table->name == name) dbi::CloseHandle(static_cast<int>(i));
  }
  // Nobody else may have it open for update.
  s = dbi::AcquireOpen(db, name, kOpenExclusive);
  if (s < 0) return Status(s);
  {
    dbi::ScopedWrite w(r);
    s = w.status();
    // SQLite: the last schema check's mark follows the drop.
    std::string mark;
    bool layout = false;
    if (s >= 0 && db->engine == dbe::Engine::kSqlite) s = dbi::CatalogHasLayout(r, &layout);
    if (s >= 0 && layout) s = dbi::MarkBefore(r, &mark);
    if (s >= 0) s = r.conn()->Exec("DROP TABLE " + quoted);
    if (s >= 0) {
      std::unique_ptr<dbe::Statement> del =
          r.conn()->Prepare("DELETE FROM tp_catalog WHERE name = ?", false, &s);
      if (del) {
        del->BindText(1, name.data(), name.size());
        s = del->Step();
      }
    }
    if (s >= 0) s = dbi::MarkAfter(r, mark);
    if (s >= 0) s = w.Commit();
  }
  dbi::ReleaseOpen(db, name, kOpenExclusive);
  if (s < 0) return Status(s);
  for (auto& [id, session] : dbi::g_sessions) {
    for (auto* links : {&session.main, &session.disc}) {
      auto it = links->find(db);
      if (it != links->end() && it->second.conn) it->second.conn->Forget(quoted);
    }
  }
  if (auto it = dbi::g_tables.find({db, name}); it != dbi::g_tables.end()) {
    dbi::Touch(it->second.get());
    dbi::g_tables.erase(it);
  }
  return Status(0);
}

int dbi_genbeginclrdwn(const char* path, const char* dictname, const char*, int, int) {
  int h = dbi::OpenTable(path, dictname, kOpenExclusive);
  if (h < 0) return h;
  FindHandle(h)->clrdwn = true;
  return Status(h);
}

int dbi_keepclrdwn(int handle) {
  Handle* h = FindHandle(handle);
  if (!h || !h->clrdwn) return Status(kStatusError);
  if (!h->has_current) return Status(kStatusMissing);
  h->kept.insert(h->current_rid);
  return Status(0);
}

int dbi_endclrdwn(int handle) {
  Handle* h = FindHandle(handle);
  if (!h || !h->clrdwn) return Status(kStatusError);
  Route r;
  int s = dbi::RouteFor(h, &r);
  if (s >= 0) {
    dbi::ScopedWrite w(r);
    s = w.status();
    dbe::Statement* st = s < 0 ? nullptr : dbi::Kept(*h->table, r, dbi::kSqlDelete, 0, "", &s);
    if (st) {
      for (int64_t rid : h->seen) {
        if (h->kept.count(rid)) continue;
        dbe::StatementUse use(st);
        st->BindInt(1, rid);
        s = st->Step();
        if (s < 0) break;
      }
      if (s >= 0) s = w.Commit();
    }
  }
  if (s >= 0) dbi::Touch(h->table.get());
  h->clrdwn = false;
  dbi::CloseHandle(handle);
  return Status(s < 0 ? s : 0);
}

int onclose(int handle, CloseRoutine routine, void* data, int) {
  Handle* h = FindHandle(handle);
  if (!h || !routine) return -1;
  for (auto& hook : h->hooks) {
    if (hook.routine == routine && hook.data == data) return 0;
  }
  h->hooks.push_back({routine, data, nullptr});
  return 0;
}

int onclose_file(CloseFileRoutine routine, int handle, int) {
  Handle* h = FindHandle(handle);
  if (!h || !routine) return -1;
  for (auto& hook : h->hooks) {
    if (hook.file_routine == routine) return 0;
  }
  h->hooks.push_back({nullptr, nullptr, routine});
  return 0;
}

// ---------------------------------------------------------------------------
// Sessions and the end of the run

int db_session(int session) {
  int previous = dbi::g_session;
  dbi::g_session = session;
  return previous;
}

void db_end_of_run(bool aborting) {
  auto finish_tx = [&] {
    for (auto& [id, session] : dbi::g_sessions) {
      session.depth = 0;
      session.discrete = false;
      for (auto* links : {&session.disc, &session.main}) {
        for (auto& [db, link] : *links) {
          if (link.conn && link.tx_open) dbi::EndTx(&link, !aborting);
        }
      }
    }
  };
  finish_tx();
  dbi_close(-1, 0);
  finish_tx();
  if (!dbi::g_outer_runs.empty()) {
    dbi::g_run = dbi::g_outer_runs.back();
    dbi::g_outer_runs.pop_back();
  } else {
    dbi::g_run = 0;
  }
  dbi::g_session = 0;
  ++dbi::g_epoch;
  if (std::any_of(dbi::g_handles.begin(), dbi::g_handles.end(),
                  [](const std::unique_ptr<dbi::Handle>& h) { return h != nullptr; })) {
    // Handles opened before the run are still open: their tables, sessions
    // and databases stay; the open locks the run kept for tables it no longer
    // has open go now.
    for (auto& [root, db] : dbi::g_databases) dbi::ReleaseIdleLocks(db.get());
    return;
  }
  dbi::g_handles.clear();
  dbi::g_tables.clear();
  dbi::g_sessions.clear();
  dbi::g_databases.clear();
  dbi::g_roots.clear();
  dbi::g_places.clear();
  dictionary_reset_cache();
}

void db_begin_run() {
  dbi::g_outer_runs.push_back(dbi::g_run);
  dbi::g_run = ++dbi::g_runs_begun;
}

const std::string& db_layout_error() { return dbi::g_layout_error; }

std::string db_table_name(const char* path) {
  std::string abs, name;
  dbi::Database* db = nullptr;
  if (dbi::Resolve(path, &abs, &db, &name) < 0) return "";
  return name;
}

int dbi_exists(const char* path) {
  std::string abs, name;
  dbi::Database* db = nullptr;
  int s = dbi::Resolve(path, &abs, &db, &name);
  if (s < 0) return Status(s);
  Route r;
  s = dbi::RouteIn(dbi::g_session, db, &r);
  if (s < 0) return Status(s);
  dbi::CatalogRow cat;
  s = dbi::ReadCatalog(r, name, &cat);
  if (s < 0) return Status(s);
  Status(0);
  return cat.found ? 1 : 0;
}

}  // namespace fw
