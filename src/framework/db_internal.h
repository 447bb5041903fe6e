// Internals of the database layer shared by db.cpp (tables, handles, rows,
// transactions), db_sql.cpp (SQL calls) and dictionary.cpp. Nothing outside
// src/framework uses this header.
#ifndef TP_FRAMEWORK_DB_INTERNAL_H_
#define TP_FRAMEWORK_DB_INTERNAL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/db.h"
#include "framework/db_engine.h"
#include "framework/dictionary.h"

namespace fw {

// Why the last open of a table failed when its SQL table does not have the
// columns its layout needs ("table cbfiles/cbbank.m: column curr is missing
// ..."); "" after any other outcome. Such an open fails with -1 (status
// kStatusError) and also writes the text to standard error: the table is
// never read as if it had the column.
const std::string& db_layout_error();

}  // namespace fw

namespace fw::dbi {

// One database: a company's or a master data directory's. SQLite keeps it in
// <root>/tallyport.db, PostgreSQL in the database its connection string names.
struct Database {
  std::string root;      // absolute directory
  std::string conninfo;  // PostgreSQL connection string; empty for SQLite
  dbe::Engine engine = dbe::Engine::kSqlite;
  bool schema_ready = false;  // the framework's own tables exist
  std::string open_error;     // the engine's reason the last connection failed
  // Update (first) and exclusive (second) opens of each table in this process.
  std::map<std::string, std::pair<int, int>> open_counts;
  int lock_fd = -1;                            // SQLite: <root>/tallyport.locks
  std::unique_ptr<dbe::Connection> lock_conn;  // PostgreSQL: advisory locks
  // PostgreSQL: tables whose shared advisory lock (an update open) this
  // process still holds with none of them open: kept for the rest of the run
  // so that opening them again costs no round trip. They go with lock_conn.
  std::set<std::string> idle_update_locks;
  ~Database();
};

// The statements that set, release and roll back to the savepoints of one
// connection. A savepoint is named by its family and its depth ("tp_mark2":
// the second savepoint of dbi_savepointx open), not afresh each time, so the
// texts repeat: SQLite runs each statement prepared once and kept (by depth,
// without a look-up by text), PostgreSQL sends the same few texts (setting
// and releasing travel with the next statement, see Connection::Exec).
class SavepointRunner {
 public:
  enum Family { kMark, kWrite };  // dbi_savepointx; ScopedWrite
  enum Op { kSet, kRelease, kRollbackTo };
  // Runs `op` on the savepoint of `family` at `depth` (from 1) through `c`.
  // 0 or a negative status.
  int Run(dbe::Connection* c, Family family, Op op, int depth);
  // Rolls back to the savepoint and releases it (one round trip on
  // PostgreSQL). 0 or the first failure.
  int Undo(dbe::Connection* c, Family family, int depth);

 private:
  static constexpr int kOps = 3;
  struct Depth {
    std::string text[kOps];
    std::string undo;  // ROLLBACK TO and RELEASE, for PostgreSQL
    dbe::Statement* kept[kOps] = {};
  };
  Depth& At(Family family, int depth);
  // The statements kept belong to connection `conn_id_` as it stood at
  // `epoch_` (Connection::statement_epoch).
  uint64_t conn_id_ = 0;
  uint64_t epoch_ = 0;
  std::vector<Depth> depths_[2];
};

// A session's connection to one database and its transaction state.
struct Link {
  std::unique_ptr<dbe::Connection> conn;
  Database* db = nullptr;
  int session = 0;
  bool discrete = false;             // PostgreSQL connection of discrete transactions
  bool tx_open = false;              // BEGIN issued
  uint64_t tx_serial = 0;            // counts the transactions begun on this link
  // The read cache's transaction: as tx_serial, except that on SQLite a
  // transaction begun where the last one committed, with the database file
  // changed by nobody since (its data version as the commit left it), goes
  // on with the same one. Its rows are then what the cache holds.
  uint64_t cache_serial = 0;
  bool version_kept = false;  // data_version holds the version after the last commit
  uint64_t data_version = 0;
  int locks = 0;                     // handles holding a row lock through this link
  std::vector<std::string> created;  // tables created in the open transaction
  // Savepoints of dbi_savepointx set on this link and not yet released or
  // rolled back: id, the number of tables created before it, and its place
  // in the engine's stack of such savepoints (from 1; see SavepointRunner).
  struct Mark {
    int id = 0;
    size_t created = 0;
    int slot = 0;
  };
  std::vector<Mark> marks;
  // The savepoints of dbi_savepointx the engine holds on this link, stacked:
  // slots 1 to held_marks. Those above the last mark's slot are released
  // already but not yet told to the engine: a mark set after a release takes
  // the next slot under a name of its own instead of releasing the last one
  // first (one statement a document), and the ones released go together,
  // by one release of the lowest of them, when the stack has reached the
  // chain's length (MarkChain) and with the commit. A rollback to a mark
  // undoes every slot above it.
  int held_marks = 0;
  // Savepoints of writes done as one (ScopedWrite) open on this link.
  int write_depth = 0;
  SavepointRunner savepoints;
};

// Where one operation runs.
struct Route {
  Link* link = nullptr;
  Database* db = nullptr;
  bool explicit_tx = false;  // inside dbi_beginx or a discrete transaction
  dbe::Connection* conn() const { return link->conn.get(); }
};

// How a dictionary column is held in the row and in SQL.
enum class Codec : uint8_t { kText, kInt16, kInt32, kInt64, kDouble, kFloat, kDay };

struct ColumnLayout {
  std::string sql;  // quoted column name
  Codec codec = Codec::kText;
  int offset = 0;
  int length = 0;
  char fill = '\0';  // after a text read back: NUL (terminated) or blank
};

struct KeyPart {
  int offset = 0;
  int length = 0;
  bool text = true;  // NUL ends the text; the part is blank-padded
};

struct KeyLayout {
  std::vector<KeyPart> parts;
  int length = 0;
  bool unique = true;
  bool all_text = true;
};

// A row fetched ahead of the caller.
struct Fetched {
  int64_t rid = 0;
  std::string key;
  std::string row;
  // Only the row id and key came with it (the first greater row after a
  // missing key on SQLite): the row is read by its id when it is wanted.
  bool lazy = false;
  // The row came from the table with no extra bytes (tp_extra NULL): its
  // columns alone gave it. False when not known.
  bool plain = false;
};

// What a direct read without lock found: the row with the key sought, or else
// the first row with a greater key (greater), or nothing.
struct SeekResult {
  Fetched f;
  bool found = false;
  bool greater = false;
  // The row found is one this transaction holds: read with lock or written
  // by it. No other session can change it before the transaction ends, so a
  // read with lock of its key is answered from here (see LockedRead).
  bool held = false;
};

// Direct reads of one table answered from the rows earlier ones found, while
// the transaction they ran in (link, serial) is open and the table has not
// changed in ways the cache cannot follow (generation) nor been rolled back
// (epoch). By key number and search key, in key order: an entry whose key
// was missing also tells that no row has a key between the one sought and
// the first greater row (or any greater key, when there was none).
//
// The entries that hold a row are also found by its row id (a rewrite, a
// delete or a lock of one row touches only its own entries), and the
// entries keep the order they were put in: past ReadCacheLimit() the oldest
// go.
// Dropping an entry never makes another one wrong (each tells only of its
// own stretch of keys), so the cache stays bounded without starting again.
struct ReadCache {
  struct CacheEntry : SeekResult {
    const std::string* ckey = nullptr;  // its key in the map
    CacheEntry* older = nullptr;
    CacheEntry* newer = nullptr;
  };
  using EntryMap = std::map<std::string, CacheEntry>;

  const Link* link = nullptr;
  uint64_t tx = 0;
  uint64_t generation = 0;
  uint64_t epoch = 0;
  // The table's row length: with long rows the cache keeps fewer entries, so
  // that it holds a few megabytes at most.
  size_t row_bytes = 0;

  ReadCache() = default;
  // A copy (of a table's layout) starts empty: the entries point into
  // their own map.
  ReadCache(const ReadCache&) {}
  ReadCache& operator=(const ReadCache& other) {
    if (this != &other) {
      Clear();
      link = nullptr;
    }
    return *this;
  }

  const EntryMap& entries() const { return map_; }
  size_t size() const { return map_.size(); }
  void Clear();
  // Puts `e` as the answer for cache key `ckey` (replacing what it held),
  // as the newest entry; the oldest go past ReadCacheLimit(). Returns it.
  CacheEntry& Put(const std::string& ckey, SeekResult e);
  // Drops the entry at `it`; returns the one after it.
  EntryMap::const_iterator Erase(EntryMap::const_iterator it);
  // Drops every entry that holds row `rid`.
  void EraseRow(int64_t rid);
  // Gives `change` every entry that holds row `rid`; it may change the row
  // held (not its row id, key or kind).
  template <typename Change>
  void ForRow(int64_t rid, Change change) {
    auto [lo, hi] = by_rid_.equal_range(rid);
    for (auto it = lo; it != hi; ++it) change(static_cast<SeekResult&>(*it->second));
  }
  // Gives `drop` every entry in key order, with its cache key; the entries
  // it answers true for go. It may change the row an entry holds (not its
  // row id, key or kind).
  template <typename Drop>
  void EraseIf(Drop drop) {
    for (auto it = map_.begin(); it != map_.end();) {
      it = drop(it->first, static_cast<SeekResult&>(it->second)) ? Unlink(it) : std::next(it);
    }
  }

 private:
  EntryMap::iterator Unlink(EntryMap::iterator it);
  // Takes `e` out of the row-id index and the order of entries (not out of
  // the map).
  void Detach(CacheEntry* e);
  EntryMap map_;
  // Entries holding a row (found or greater), by its row id.
  std::unordered_multimap<int64_t, CacheEntry*> by_rid_;
  CacheEntry* oldest_ = nullptr;
  CacheEntry* newest_ = nullptr;
};

// Entries one table's read cache keeps at most (8192, fewer for long rows:
// see ReadCache::row_bytes). For tests: another limit (0: the usual one
// again); returns the one before.
size_t ReadCacheLimit();
size_t SetReadCacheLimit(size_t limit);

// Direct reads and seeks by key sent to the engine since the process began:
// the read cache's tests count the reads it spares.
uint64_t KeyedReadsSent();

// The savepoints of dbi_savepointx a link's engine holds at most before the
// released ones among them go (see Link::held_marks). PostgreSQL sets a
// document's savepoint in one statement instead of two and lets the chain
// go every few dozen documents: each savepoint held is a level of
// subtransaction the server walks when it checks a row the transaction
// wrote, so the stack stays short. SQLite, where a statement costs no round
// trip and each page written is checked against every savepoint held,
// releases the last one before setting the next (a chain of 1). For tests:
// another length for both engines (0: the usual ones again); returns the
// one set before (0: none).
int MarkChain(dbe::Engine engine);
int SetMarkChain(int length);
// The savepoints of dbi_savepointx the engine holds on the current
// session's link to the company database (0 without a transaction).
int MarksHeld();

// For tests: a routine run by a read with lock on PostgreSQL after it has
// found its row and before it locks it, where another session may change the
// row meanwhile. An empty routine removes it.
void SetBeforeRowLock(std::function<void()> routine);

// The layout of one SQL table, shared by its handles.
struct TableInfo {
  Database* db = nullptr;
  std::string name;    // path relative to the database root
  std::string quoted;  // quoted identifier
  bool described = false;
  std::string dictname;
  std::shared_ptr<const DbDescription> desc;  // described tables
  int reclen = 0;
  std::vector<ColumnLayout> columns;  // described tables; empty for work tables
  bool has_extra = false;             // described: bytes the columns do not keep
  std::vector<KeyLayout> keys;
  uint64_t generation = 0;                   // bumped by every change made in this process
  // The transaction (or savepoint) that created the table was rolled back:
  // the database no longer has it. A handle still open on it makes it again
  // before its next statement.
  bool dropped = false;
  ReadCache cache;                           // direct reads of the open transaction
  // Rows inserted through handles marked by dbi_hold_written, by their key
  // 1, kept for a read with lock of the same transaction: valid while the
  // transaction, the rollback epoch and the table's generation are those
  // stamped (every change of the table other than such an insert, or a
  // rewrite or delete of a row read, makes them invalid).
  struct HeldInserts {
    const Link* link = nullptr;
    uint64_t tx = 0;
    uint64_t epoch = 0;
    uint64_t generation = 0;
    std::unordered_map<std::string, Fetched> rows;
  } held_inserts;
  std::unordered_map<int, std::string> sql;  // statement texts by purpose
  // The additions to double columns (DBAddToColumns) by key number and
  // column names (joined by NULs): the statement ("" for a list it refuses),
  // the offsets of the columns in the row, and whether one of them is part
  // of a key.
  // On SQLite the statement adds to the rows without extra bytes only; the
  // rows with some are read (`extra_read`), added to in memory and written
  // back with their extra bytes worked out again (`extra_write`: the
  // columns added to, tp_extra, by row id).
  struct Addition {
    std::string sql;
    std::vector<int> offsets;
    bool touches_key = false;
    std::string extra_read;
    std::string extra_write;
  };
  std::unordered_map<std::string, Addition> add_sql;
  // Rewrites that send only the columns they change (PostgreSQL): the
  // statement text by the set of columns and keys changed (their numbers,
  // two bytes each, the keys after the columns and marked by the top bit).
  std::unordered_map<std::string, std::string> partial_sql;
  // Statements kept by a connection, by purpose: found again without
  // building and hashing their text (see Connection::statement_epoch).
  struct KeptStatement {
    uint64_t conn = 0;
    uint64_t epoch = 0;
    dbe::Statement* statement = nullptr;
  };
  std::unordered_map<int, KeptStatement> kept;
  // Described tables: whether no two columns share a byte (a row's values
  // are then bound from a copy kept with the statement, see BindRow).
  bool columns_disjoint = false;
  // Scratch space for binding a row.
  std::vector<std::string> key_scratch;
  std::vector<char> key_same;  // keys whose bytes are those bound last
  std::string extra_scratch;
  std::string sim_scratch;
  std::string ckey_scratch;  // a read cache key (see ScratchCacheKey)
};

struct CloseHook {
  CloseRoutine routine = nullptr;
  void* data = nullptr;
  CloseFileRoutine file_routine = nullptr;
};

// An open table.
struct Handle {
  int id = -1;
  int session = 0;
  int run = 0;  // the program run that opened it (db_begin_run), 0 outside any
  int mode = 0;
  std::shared_ptr<TableInfo> table;
  std::string filter;  // SQL condition set by DBFilter
  bool scroll = false;
  bool defer_writes = false;  // dbi_defer_writes
  bool hold_written = false;  // dbi_hold_written
  // Position: the key reached (key index, key string, row id).
  bool positioned = false;
  bool pos_exact = false;  // a row with that key was read (else a search key)
  int pos_key = 1;
  std::string pos_value;
  int64_t pos_rid = 0;
  // The row read last.
  bool has_current = false;
  int64_t current_rid = 0;
  std::string current_row;
  // The row read last is the one the database holds: read with lock (or
  // rewritten through this handle since) in the transaction, rollback epoch
  // and table generation stamped, so nothing has changed it since. A
  // rewrite then knows which columns it changes (see dbi_rewrt).
  bool current_exact = false;
  const TableInfo* current_table = nullptr;
  const Link* current_link = nullptr;
  uint64_t current_tx = 0;
  uint64_t current_gen = 0;
  uint64_t current_epoch = 0;
  // Buffers of a row read before, kept for the next direct read to fill.
  Fetched spare;
  std::string search;  // the key string a direct read looks for
  // Row lock.
  bool locked = false;
  Link* lock_link = nullptr;
  // Rows fetched ahead.
  std::deque<Fetched> page;
  int page_key = 0;
  int page_dir = 0;
  bool page_end = false;
  uint64_t page_gen = 0;
  uint64_t page_epoch = 0;
  int page_run = 0;
  bool page_after_seek = false;  // the page holds the row a missing direct read found
  // Close notifications.
  std::vector<int*> cells;
  std::vector<CloseHook> hooks;
  // Clear-down: rows read, rows kept.
  bool clrdwn = false;
  std::set<int64_t> seen;
  std::set<int64_t> kept;
};

// The handle `h`, or null.
Handle* FindHandle(int h);
// The route of a handle's operations. 0 or a negative status.
int RouteFor(Handle* h, Route* r);
// The route to the current company's database in the current session.
int RouteForCompany(Route* r);
// The engine's reason why the current company's database could not be
// connected to last ("" when the last connection succeeded or none was tried).
std::string CompanyOpenError();
// Opens the transaction that a write inside a transaction or under a row
// lock needs. 0 or a negative status.
int EnsureTx(const Route& r);
// Marks a table changed (pages fetched ahead become stale).
void Touch(TableInfo* t);
// Keeps row `f` (its row id and bytes), which the open transaction of link
// `l` holds (read with lock by DBLockRowsAhead, or inserted through a handle
// marked by dbi_hold_written), for one read with lock by its key 1.
void HoldLocked(TableInfo* t, const Link* l, Fetched f);
// Whether a write through handle `h` on route `r` is sent ahead of its
// answer (dbi_defer_writes): PostgreSQL, inside a transaction begun by
// dbi_beginx, not a discrete one.
bool SendsAhead(const Handle* h, const Route& r);
// Marks every table changed (after SQL the layer did not see).
void MarkAllStale();
// Whether the table's read cache answers direct reads through link `l` now:
// its transaction is open and nothing it cannot follow happened since.
bool CacheCurrent(const TableInfo& t, const Link* l);
// After a change the cache was current for (checked before the change, and
// the table touched since): the cache stays current without the entries the
// change may have made wrong. Rows whose key `k` (0-based) is `key` changed:
void CacheKeepAfterKeyedUpdate(TableInfo* t, size_t k, const std::string& key);
// The same after `count` amounts were added to the double columns at
// `offsets` of those rows (none of them part of a key) on SQLite, where
// nobody else can have changed them since they were read: the entries
// holding such a row hold it with the sums, as the engine keeps them,
// instead of going.
void CacheKeepAfterAddition(TableInfo* t, size_t k, const std::string& key, const int* offsets,
                            const double* amounts, int count);
// Closes this process's handles and connections on the database of `root`
// and forgets what is known of it (a company created or removed there).
void ForgetDatabase(const std::string& root);
// Decodes a row selected with the table's data columns from column `first`.
// True when the row has no extra bytes (its columns alone give it).
bool DecodeRow(const TableInfo& t, dbe::Statement* st, int first, std::string* row);
// Decodes the columns alone of a described table's row selected as for
// DecodeRow, into *row, and copies its extra bytes (tp_extra, "" for NULL)
// to *extra without laying them over the row.
void DecodeColumns(const TableInfo& t, dbe::Statement* st, int first, std::string* row,
                   std::string* extra);
// Lays extra bytes as tp_extra holds them over a row decoded from its columns.
void ApplyExtra(std::string_view extra, std::string* row);
// The extra bytes (tp_extra) of described row `row`: what reading it back
// from its columns would not give; "" when its columns give it whole.
std::string ExtraBytes(const TableInfo& t, const char* row);
// The key string of a caller's key `key` for key layout `k` (see db.h).
std::string CallerKey(const KeyLayout& k, const char* key);
// Computes key `k` (0-based) of a row.
std::string RowKey(const TableInfo& t, int k, const char* row);
// True when handle `handle` has a row filter (DBFilter) and the row it read
// last does not meet it: a direct read found a row that its sequential reads
// would pass over. False without a filter or a row read.
bool CurrentRowFiltered(int handle);

// The columns SQL table `name` has, from the engine's own catalogue (SQLite
// pragma table_info, PostgreSQL information_schema); empty when there is no
// such table. 0 or a negative status.
int RealColumns(const Route& r, const std::string& name, std::set<std::string>* out);
// The columns a table of layout `t` must have: tp_rid, its data columns (or
// tp_row for a work table), its key-string columns, tp_extra. Unquoted.
std::vector<std::string> NeededColumns(const TableInfo& t);

// The catalogue row (kind 'V') whose layout column holds the mark of the last
// complete schema check that found every described table with the columns
// its layout needs: the definitions' fingerprint and the database's schema
// version, "FINGERPRINT@VERSION" (SQLite only). While the mark names the
// schema as it stands, no table can have lost a column since.
inline constexpr const char* kColumnsCheckedRow = "tp_columns_checked";
// Whether tp_catalog has its layout column (added by the first upgrade of a
// company made before layouts were recorded). 0 or a negative status.
int CatalogHasLayout(const Route& r, bool* has);
// The layout column of catalogue row `name` ("" when there is no such row;
// needs the column). 0 or a negative status.
int CatalogLayout(const Route& r, const std::string& name, std::string* layout);
// SQLite: the database's schema version (PRAGMA schema_version), which
// changes with every change of a table's definition, by any connection or
// process. *known false on PostgreSQL. 0 or a negative status.
int SchemaVersion(const Route& r, int64_t* version, bool* known);

// PostgreSQL: the database's function that takes the bytes at row offsets
// [lo[i], hi[i]) out of extra bytes as tp_extra holds them (NULL when none
// are left; STRICT: NULL for NULL), which balance updates (DBAddToColumns)
// call for rows with extra bytes; and the statement that makes it or makes
// it again. Every company's database has it (EnsureSchema).
inline constexpr const char* kExtraWithout = "tp_extra_without";
std::string PostgresExtraFunction();

// What schema upgrades (db_upgrade.cpp) build on.
// The SQL layout of a described table from its description.
void DescribedLayout(const DbDescription& d, TableInfo* t);
// The SQL type of a column held by `c`.
std::string ColumnType(dbe::Engine e, Codec c);
// The key-string column of key `k` (0-based): "tp_k1", ...
std::string KeyColumnName(size_t k);
// The quoted name of the index of key `k` (0-based) and the statement that
// creates it.
std::string KeyIndexName(const TableInfo& t, size_t k, dbe::Engine e);
std::string KeyIndexStatement(const TableInfo& t, size_t k, dbe::Engine e);
// The statement that rewrites a row by row id, and the binding of a row's
// values to it from parameter 1 (columns, keys, extra bytes; returns the
// number of the row-id parameter).
std::string RowUpdateSql(TableInfo& t);
int BindRowValues(TableInfo& t, dbe::Statement* st, const char* row);
// Forgets this process's layout and statements of table `name` of `db`
// (after its SQL table changed).
void ForgetTable(Database* db, const std::string& name);

// A write of several statements done as one: a savepoint inside an open
// transaction, else a transaction of its own. A write of one statement
// (`one_statement`) inside an open transaction on SQLite sets no savepoint:
// SQLite undoes a failed statement whole and keeps the transaction, so the
// statement is already all or nothing. PostgreSQL abandons the whole
// transaction at a failed statement, so there the savepoint stays.
class ScopedWrite {
 public:
  explicit ScopedWrite(const Route& r, bool one_statement = false);
  ~ScopedWrite();
  ScopedWrite(const ScopedWrite&) = delete;
  ScopedWrite& operator=(const ScopedWrite&) = delete;
  int status() const { return status_; }
  // True when it runs inside a transaction that was open already.
  bool nested() const { return nested_; }
  int Commit();

 private:
  Route r_;
  int status_ = 0;
  bool own_ = false;
  bool nested_ = false;
  bool done_ = false;
  int depth_ = 0;  // of its savepoint (Link::write_depth)
};

// Dictionary access for the layer (dictionary.cpp): the description of a
// dictionary or file name, and the one that fits a table path.
std::shared_ptr<const DbDescription> DescribeShared(const std::string& name);
std::shared_ptr<const DbDescription> DescribeForPath(const std::string& abs_path);

// Whether link `l` (no transaction open) can write: a write transaction
// begun as every other one (on SQLite waiting its turn as a waiting writer,
// so a writer that commits and begins again lets it in), `sql` run, then
// committed. 0, or a negative status with the engine's reason in `reason`.
int CheckWrite(Link* l, const std::string& sql, std::string* reason);

}  // namespace fw::dbi

#endif  // TP_FRAMEWORK_DB_INTERNAL_H_
