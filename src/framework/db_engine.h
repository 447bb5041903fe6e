// The SQL engines under the database layer: one small interface over SQLite
// and PostgreSQL (libpq). Internal to the framework: the db unit and company
// creation use it; nothing outside src/framework does.
//
// SQL given to a connection uses "?" placeholders (outside quotes); the
// PostgreSQL connection numbers them. Results of failed calls are framework
// statuses (globals.h): kStatusDuplicate for a unique-key violation,
// kStatusRowLocked when a lock is not available, kStatusTableLocked when the
// database is busy, kStatusError otherwise.
#ifndef TP_FRAMEWORK_DB_ENGINE_H_
#define TP_FRAMEWORK_DB_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/globals.h"

namespace fw::dbe {

enum class Engine { kSqlite, kPostgres };

// Results of Statement::Step besides the negative statuses.
inline constexpr int kRow = 1;
inline constexpr int kDone = 0;

// A prepared statement. Parameters are 1-based, result columns 0-based.
// Bound text and blob bytes are not copied: they must stay valid until the
// next Step() that executes the statement.
class Statement {
 public:
  virtual ~Statement() = default;

  virtual void BindNull(int i) = 0;
  virtual void BindInt(int i, int64_t v) = 0;
  virtual void BindDouble(int i, double v) = 0;
  virtual void BindText(int i, const char* p, size_t n) = 0;
  virtual void BindBlob(int i, const void* p, size_t n) = 0;

  // Executes the statement (first call after Reset) or moves to the next
  // result row. Returns kRow, kDone or a negative status.
  virtual int Step() = 0;
  // Ends the current execution; bindings are kept.
  virtual void Reset() = 0;
  // Executes a write whose result nobody reads (no rows, no Changes) and
  // ends it. PostgreSQL queues it, with a copy of its arguments, to go with
  // the next statement the connection sends, in the same pipeline: it fails
  // that statement (kStatusError, LastError giving the write's own message),
  // and Connection::Sync and a COMMIT fail with the write's own status; a
  // rollback to a savepoint set before it (or a full one) drops it. SQLite
  // runs it at once. 0 or a negative status.
  virtual int Send() {
    int s = Step();
    Reset();
    return s < 0 ? s : 0;
  }
  // Send for a write that must change exactly `rows` rows: any other count
  // is that write's failure (kStatusError), reported as Send's failures
  // are. SQLite runs it at once and checks the count there.
  virtual int SendExpecting(int64_t rows) {
    int s = Step();
    const int64_t changed = s < 0 ? 0 : Changes();
    Reset();
    if (s < 0) return s;
    return changed == rows ? 0 : kStatusError;
  }

  // After a Step that failed: whether the engine refused the statement's
  // text (its syntax, or names it does not know) rather than failing as it
  // ran. SQLite refuses such a text when it is prepared: false.
  virtual bool TextRefused() const { return false; }

  virtual int ColumnCount() = 0;
  virtual std::string ColumnName(int c) = 0;
  virtual bool IsNull(int c) = 0;
  // A NULL gives 0 from Int and Double and no bytes from Bytes.
  virtual int64_t Int(int c) = 0;
  virtual double Double(int c) = 0;
  // The raw bytes of a text or blob column, valid until the next Step/Reset.
  virtual std::string_view Bytes(int c) = 0;
  // A column as display text (the SQL prompt of the administration tool).
  virtual std::string Text(int c) = 0;
  // Rows changed by the last executed write statement.
  virtual int64_t Changes() = 0;

  // Bytes a caller keeps with the statement to bind its parameters from, so
  // that a value equal to the one bound before keeps its binding; `owner`
  // names what filled them, `derived` holds what the caller works out from
  // them (kept in step with `bytes`), `null_bound` tells whether the
  // caller's last parameter is bound to NULL. The statement never touches
  // them; a new one starts with none.
  struct BoundBytes {
    const void* owner = nullptr;
    std::string bytes;
    std::string derived;
    bool null_bound = false;
  };
  BoundBytes& bound_bytes() { return bound_bytes_; }

 private:
  BoundBytes bound_bytes_;
};

// Resets a statement when it goes out of scope.
class StatementUse {
 public:
  explicit StatementUse(Statement* s) : s_(s) {}
  ~StatementUse() {
    if (s_) s_->Reset();
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  Statement* s_;
};

// One connection to one database.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual Engine engine() const = 0;

  // Names this connection for as long as the process runs (an address may be
  // used again by a later connection).
  uint64_t id() const { return id_; }
  // Changes whenever the connection lets go of statements it kept (Forget):
  // a caller holding a kept statement's address checks it first.
  uint64_t statement_epoch() const { return statement_epoch_; }

  // A statement prepared once and kept by the connection; null with *status
  // (and LastError) on failure.
  virtual Statement* Cached(const std::string& sql, int* status) = 0;
  // A statement for one use. `text_results` asks for display texts (the SQL
  // prompt) instead of binary values.
  virtual std::unique_ptr<Statement> Prepare(const std::string& sql, bool text_results,
                                             int* status) = 0;
  // A statement run once (or a few times), its text built for the purpose:
  // PostgreSQL parses it with its execution, in one round trip, instead of
  // parsing it first, so a bad statement is refused by its first Step rather
  // than here. SQLite: as Prepare.
  virtual std::unique_ptr<Statement> PrepareOnce(const std::string& sql, int* status) {
    return Prepare(sql, false, status);
  }
  // Runs statements that return no rows. 0 or a negative status.
  virtual int Exec(const std::string& sql) = 0;
  // Queues one statement that returns no rows (and takes no parameters) to
  // run just before the next statement of the connection, in the same round
  // trip where the engine allows (PostgreSQL: one pipeline); its failure is
  // that statement's failure. A full ROLLBACK drops what is queued. SQLite
  // runs it at once.
  virtual int Defer(const std::string& sql) = 0;
  // Sends the writes queued by Statement::Send and waits for them. 0, or the
  // status of the first that failed since the last rollback (also when a
  // statement sent after it reported it), LastError giving its message.
  // Nothing is sent when no write is queued. SQLite: 0.
  virtual int Sync() { return 0; }
  // Forgets cached statements whose SQL contains `text` (a dropped table).
  virtual void Forget(const std::string& text) = 0;
  // SQLite: no busy wait at all while on (locked reads), a short one otherwise.
  virtual void SetNoWait(bool on) = 0;
  // The engine's message for the last failure.
  virtual std::string LastError() = 0;
  // SQLite: the row id the connection's last successful insert gave its row.
  // PostgreSQL: 0 (an insert that needs its row id returns it).
  virtual int64_t LastInsertId() { return 0; }
  // SQLite: a number that changes whenever the database file changes, by
  // this connection or any other (another process included), as seen by the
  // connection's open transaction. False where the engine gives none
  // (PostgreSQL).
  virtual bool DataVersion(uint64_t* /*version*/) { return false; }

 protected:
  void StatementsForgotten() { ++statement_epoch_; }

 private:
  static uint64_t NextId() {
    static uint64_t last = 0;
    return ++last;
  }
  const uint64_t id_ = NextId();
  uint64_t statement_epoch_ = 0;
};

// Milliseconds an SQLite write waits for another writer unless told otherwise.
inline constexpr int kDefaultBusyWaitMs = 250;
// The pages an SQLite database's write-ahead log holds before a commit copies
// them into the database (a checkpoint: three syncs, and every page changed
// since the last one written again): some 40 MB of log at most between
// checkpoints. A run that commits a document at a time changes the same few
// pages over and over, so a checkpoint every 1,000 pages (the engine's own
// setting) syncs and copies the same pages many times over.
inline constexpr int kWalCheckpointPages = 10000;
// Opens (creating when missing) an SQLite database file in WAL mode. A write
// that meets another writer waits for it at most `busy_wait_ms`.
std::unique_ptr<Connection> OpenSqlite(const std::string& file, int* status, std::string* error,
                                       int busy_wait_ms = kDefaultBusyWaitMs);
// Connects to a PostgreSQL database by libpq connection string.
std::unique_ptr<Connection> OpenPostgres(const std::string& conninfo, int* status,
                                         std::string* error);

// Creates PostgreSQL database `dbname` (bytewise text, any byte encoding) on the
// server of `conninfo` through its "postgres" database, when it does not exist.
// `*created` tells whether it was created now. 0 or a negative status.
int CreatePostgresDatabase(const std::string& conninfo, const std::string& dbname, bool* created,
                           std::string* error);
// Drops PostgreSQL database `dbname` on the server of `conninfo`.
int DropPostgresDatabase(const std::string& conninfo, const std::string& dbname,
                         std::string* error);
// The database name of a libpq connection string ("" when none is named).
std::string PostgresDatabaseName(const std::string& conninfo);
// `conninfo` with its database name replaced by `dbname`.
std::string PostgresWithDatabase(const std::string& conninfo, const std::string& dbname);

// Quotes an SQL identifier ("name", inner quotes doubled).
std::string QuoteIdentifier(const std::string& name);

}  // namespace fw::dbe

#endif  // TP_FRAMEWORK_DB_ENGINE_H_
