// SQLite engine of the database layer.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework/db_engine.h"
#include "framework/globals.h"

namespace fw::dbe {

namespace {

// The file layer every connection opens through: a copy of the engine's
// default one with two changes.
//
// Long paths. SQLite's own file layer refuses a database path longer than its
// path buffer (512 bytes), so a company directory of any length needs another
// name for its database. Such a database is named through its directory,
// which stays open for the process: "/proc/self/fd/<fd>/tallyport.db". The
// kernel resolves that name; SQLite's files beside the database ("-wal",
// "-shm") take the same short name plus their suffix, and locks go by the
// file itself, so other processes opening it by either name share them.
// SQLite's file layer would resolve the "/proc/self/fd" link back into the
// long path, so those names are kept as they are.
//
// Statement journals written in pieces. A savepoint's statement journal is
// kept in memory up to kStatementJournalMemory (below) and moves to a
// temporary file when it grows past that: the engine then writes everything
// it held in one write of up to that size. The default Unix file layer
// writes at most 128 KiB less one byte per call (it masks the length), so
// such a write stops short and the engine reports SQLITE_FULL ("database or
// disk is full") on whatever statement made the journal grow, although the
// disk has room. Statement journals opened here pass their writes on in
// pieces of at most kWritePiece bytes.
constexpr char kProcFdPrefix[] = "/proc/self/fd/";
constexpr const char* kFilesVfs = "tp-files";
constexpr int kWritePiece = 64 << 10;
sqlite3_vfs* g_default_vfs = nullptr;

int FilesFullPathname(sqlite3_vfs* vfs, const char* name, int out_size, char* out) {
  if (std::strncmp(name, kProcFdPrefix, sizeof kProcFdPrefix - 1) != 0) {
    return g_default_vfs->xFullPathname(vfs, name, out_size, out);
  }
  const size_t length = std::strlen(name);
  if (length + 1 > static_cast<size_t>(out_size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

// A file of ours in front of the default layer's file, which follows this
// header in the same block (statement journals and the write-ahead log).
struct PieceFile {
  sqlite3_file base;
  sqlite3_file* real;
};
constexpr int kPieceHeader = static_cast<int>((sizeof(PieceFile) + 15) / 16 * 16);

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<PieceFile*>(f)->real; }

// Writes `amount` bytes at `offset` in pieces of at most kWritePiece bytes.
int WriteInPieces(sqlite3_file* real, const char* p, size_t amount, sqlite3_int64 offset) {
  for (size_t done = 0; done < amount;) {
    const size_t n = std::min(amount - done, static_cast<size_t>(kWritePiece));
    const int rc = real->pMethods->xWrite(real, p + done, static_cast<int>(n),
                                          offset + static_cast<sqlite3_int64>(done));
    if (rc != SQLITE_OK) return rc;
    done += n;
  }
  return SQLITE_OK;
}

// The calls passed on to the default layer's file as they are.
int PassClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int PassRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), buf, amount, offset);
}
int PassTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int PassSync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int PassFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int PassLock(sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); }
int PassUnlock(sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); }
int PassCheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int PassFileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int PassSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int PassDeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}

int PieceWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  return WriteInPieces(Real(f), static_cast<const char*>(buf), static_cast<size_t>(amount),
                       offset);
}

// A temporary file needs the first version of the methods only.
const sqlite3_io_methods kPieceMethods = {
    .iVersion = 1,
    .xClose = PassClose,
    .xRead = PassRead,
    .xWrite = PieceWrite,
    .xTruncate = PassTruncate,
    .xSync = PassSync,
    .xFileSize = PassFileSize,
    .xLock = PassLock,
    .xUnlock = PassUnlock,
    .xCheckReservedLock = PassCheckReservedLock,
    .xFileControl = PassFileControl,
    .xSectorSize = PassSectorSize,
    .xDeviceCharacteristics = PassDeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

// The write-ahead log written a commit at a time. The engine writes each
// frame of a transaction as two writes (its 24-byte header, then the page):
// some sixty system calls for a commit of thirty pages. Here the frames the
// engine appends are gathered in memory and go to the file in one pass (in
// pieces of at most kWritePiece bytes) as soon as the commit's own frame has
// been written, before the engine publishes the commit to readers (the
// shared index, which other processes go by, is updated after the last
// write): what readers may read is always on file. Anything else done to the
// file (a read, a write elsewhere, a sync, its size, a truncation, a file
// control, its close) first writes what is gathered, so the engine sees the
// file as it wrote it. A process that ends with frames gathered loses only
// frames of a transaction it had not committed, as if it had ended before
// writing them.
constexpr size_t kWalFrameHeader = 24;
constexpr size_t kWalGatherLimit = 1 << 20;

struct WalFile {
  PieceFile file;         // first: Real() serves this file too
  std::string* gathered;  // frames not yet written, from offset `at`
  sqlite3_int64 at;
  bool commit_page_next;  // the last write was a commit frame's header
};
constexpr int kWalHeader = static_cast<int>((sizeof(WalFile) + 15) / 16 * 16);

WalFile* Wal(sqlite3_file* f) { return reinterpret_cast<WalFile*>(f); }

int WalFlush(sqlite3_file* f) {
  WalFile* w = Wal(f);
  if (w->gathered == nullptr || w->gathered->empty()) return SQLITE_OK;
  const int rc = WriteInPieces(Real(f), w->gathered->data(), w->gathered->size(), w->at);
  w->gathered->clear();
  return rc;
}

int WalClose(sqlite3_file* f) {
  WalFile* w = Wal(f);
  const int flushed = WalFlush(f);
  delete w->gathered;
  w->gathered = nullptr;
  const int rc = PassClose(f);
  return flushed != SQLITE_OK ? flushed : rc;
}
int WalRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  const int rc = WalFlush(f);
  return rc != SQLITE_OK ? rc : PassRead(f, buf, amount, offset);
}
int WalWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  WalFile* w = Wal(f);
  std::string& g = *w->gathered;
  if (!g.empty() && offset != w->at + static_cast<sqlite3_int64>(g.size())) {
    const int rc = WalFlush(f);
    if (rc != SQLITE_OK) return rc;
  }
  if (g.empty()) w->at = offset;
  g.append(static_cast<const char*>(buf), static_cast<size_t>(amount));
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  // A frame header whose second word (the database's size after a commit)
  // is not zero is a commit's: its page is the transaction's last write.
  const bool commit_header =
      static_cast<size_t>(amount) == kWalFrameHeader && (p[4] | p[5] | p[6] | p[7]) != 0;
  const bool commit_done = w->commit_page_next;
  w->commit_page_next = commit_header;
  if (commit_done || g.size() >= kWalGatherLimit) return WalFlush(f);
  return SQLITE_OK;
}
int WalTruncate(sqlite3_file* f, sqlite3_int64 size) {
  const int rc = WalFlush(f);
  return rc != SQLITE_OK ? rc : PassTruncate(f, size);
}
int WalSync(sqlite3_file* f, int flags) {
  const int rc = WalFlush(f);
  return rc != SQLITE_OK ? rc : PassSync(f, flags);
}
int WalFileSize(sqlite3_file* f, sqlite3_int64* size) {
  const int rc = WalFlush(f);
  return rc != SQLITE_OK ? rc : PassFileSize(f, size);
}
int WalFileControl(sqlite3_file* f, int op, void* arg) {
  const int rc = WalFlush(f);
  return rc != SQLITE_OK ? rc : PassFileControl(f, op, arg);
}

// The log is read and written through these only (no shared memory, no
// mapping of its own).
const sqlite3_io_methods kWalMethods = {
    .iVersion = 1,
    .xClose = WalClose,
    .xRead = WalRead,
    .xWrite = WalWrite,
    .xTruncate = WalTruncate,
    .xSync = WalSync,
    .xFileSize = WalFileSize,
    .xLock = PassLock,
    .xUnlock = PassUnlock,
    .xCheckReservedLock = PassCheckReservedLock,
    .xFileControl = WalFileControl,
    .xSectorSize = PassSectorSize,
    .xDeviceCharacteristics = PassDeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int FilesOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
              int* out_flags) {
  if ((flags & SQLITE_OPEN_WAL) != 0) {
    auto* wal = reinterpret_cast<WalFile*>(file);
    sqlite3_file* real =
        reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kWalHeader);
    wal->file.real = real;
    real->pMethods = nullptr;
    wal->gathered = nullptr;
    wal->at = 0;
    wal->commit_page_next = false;
    const int rc = g_default_vfs->xOpen(vfs, name, real, flags, out_flags);
    if (real->pMethods != nullptr) wal->gathered = new std::string();
    file->pMethods = real->pMethods != nullptr ? &kWalMethods : nullptr;
    return rc;
  }
  if ((flags & SQLITE_OPEN_SUBJOURNAL) == 0) {
    return g_default_vfs->xOpen(vfs, name, file, flags, out_flags);
  }
  auto* piece = reinterpret_cast<PieceFile*>(file);
  piece->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kPieceHeader);
  piece->real->pMethods = nullptr;
  const int rc = g_default_vfs->xOpen(vfs, name, piece->real, flags, out_flags);
  // The engine closes a file whose methods are set, whatever the open said.
  file->pMethods = piece->real->pMethods != nullptr ? &kPieceMethods : nullptr;
  return rc;
}

bool RegisterFilesVfs() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    g_default_vfs = sqlite3_vfs_find(nullptr);
    if (g_default_vfs == nullptr) return;
    static sqlite3_vfs vfs;
    vfs = *g_default_vfs;
    vfs.pNext = nullptr;
    vfs.zName = kFilesVfs;
    vfs.szOsFile =
        (kPieceHeader > kWalHeader ? kPieceHeader : kWalHeader) + g_default_vfs->szOsFile;
    vfs.xOpen = FilesOpen;
    vfs.xFullPathname = FilesFullPathname;
    registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
  });
  return registered;
}

// The name a database file `file` opens by: itself when SQLite's file layer
// takes it, else its name through its open directory (empty when the
// directory cannot be opened). `*vfs` gets the file layer to use: the one
// above, or the engine's default when it could not be set up (a short name
// then still opens).
std::string DatabaseName(const std::string& file, const char** vfs) {
  const bool ours = RegisterFilesVfs();
  *vfs = ours ? kFilesVfs : nullptr;
  const sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  if (base == nullptr || file.size() < static_cast<size_t>(base->mxPathname) / 2 ||
      file.rfind('/') == std::string::npos || file[0] != '/') {
    return file;
  }
  if (!ours) return "";
  static std::mutex mutex;
  static std::unordered_map<std::string, int> directories;  // kept open for the process
  const size_t slash = file.rfind('/');
  const std::string directory = slash == 0 ? "/" : file.substr(0, slash);
  std::lock_guard<std::mutex> lock(mutex);
  auto it = directories.find(directory);
  if (it == directories.end()) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "";
    it = directories.emplace(directory, fd).first;
  }
  return kProcFdPrefix + std::to_string(it->second) + file.substr(slash);
}

// Small blocks for the engine. SQLite copies each text column of each row a
// statement returns into a block of its own and frees them all again when
// the statement is reset: a wide row costs a hundred allocations and frees,
// and the system allocator, whose per-thread cache keeps only a few blocks
// of a size, spends more on that than the engine spends reading the row.
// Blocks of up to kSmallLimit bytes are kept after their free, by size
// class, on lists of the thread that freed them (at most kKeptPerClass per
// class), and given out again; larger ones come from the system allocator.
// Each block carries its capacity in the kHeader bytes before it. Left out
// under the address sanitizer, which checks the system allocator's blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepEngineBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepEngineBlocks = false;
#else
constexpr bool kKeepEngineBlocks = true;
#endif
#else
constexpr bool kKeepEngineBlocks = true;
#endif

namespace blocks {

constexpr size_t kHeader = 16;  // keeps the system allocator's alignment
constexpr size_t kClassWidth = 16;
constexpr size_t kSmallLimit = 256;
constexpr size_t kClasses = kSmallLimit / kClassWidth;
constexpr unsigned kKeptPerClass = 512;

// Plain data, so that a block freed while the process ends (a connection
// closed by a static's destructor) still finds its list.
struct FreeLists {
  void* head[kClasses];
  unsigned count[kClasses];
};
thread_local FreeLists t_free{};

size_t Capacity(const void* p) {
  size_t c;
  std::memcpy(&c, static_cast<const char*>(p) - kHeader, sizeof c);
  return c;
}

size_t Roundup(size_t n) {
  if (n == 0) n = 1;
  if (n <= kSmallLimit) return (n + kClassWidth - 1) / kClassWidth * kClassWidth;
  return (n + 7) / 8 * 8;
}

void* Allocate(size_t n) {
  const size_t capacity = Roundup(n);
  if (capacity <= kSmallLimit) {
    const size_t c = capacity / kClassWidth - 1;
    if (void* p = t_free.head[c]) {
      std::memcpy(&t_free.head[c], p, sizeof(void*));
      --t_free.count[c];
      return p;
    }
  }
  char* raw = static_cast<char*>(std::malloc(kHeader + capacity));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &capacity, sizeof capacity);
  return raw + kHeader;
}

void Free(void* p) {
  if (p == nullptr) return;
  const size_t capacity = Capacity(p);
  if (capacity <= kSmallLimit) {
    const size_t c = capacity / kClassWidth - 1;
    if (t_free.count[c] < kKeptPerClass) {
      std::memcpy(p, &t_free.head[c], sizeof(void*));
      t_free.head[c] = p;
      ++t_free.count[c];
      return;
    }
  }
  std::free(static_cast<char*>(p) - kHeader);
}

void* Resize(void* p, size_t n) {
  if (p == nullptr) return Allocate(n);
  const size_t capacity = Capacity(p);
  if (n <= capacity) return p;
  void* q = Allocate(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, capacity);
  Free(p);
  return q;
}

void* EngineMalloc(int n) { return Allocate(static_cast<size_t>(n)); }
void EngineFree(void* p) { Free(p); }
void* EngineRealloc(void* p, int n) { return Resize(p, static_cast<size_t>(n)); }
int EngineSize(void* p) { return p ? static_cast<int>(Capacity(p)) : 0; }
int EngineRoundup(int n) { return static_cast<int>(Roundup(static_cast<size_t>(n))); }
int EngineInit(void*) { return SQLITE_OK; }
void EngineShutdown(void*) {}

}  // namespace blocks

// A document's savepoint keeps the first image of every page the document
// changes in its statement journal. Past the engine's default of 64 KiB the
// journal moves to a temporary file, and there it stays for the rest of the
// transaction, written and read page by page for every later document. A
// few MiB keep an ordinary document's journal in memory; a larger one still
// moves to a file, written in pieces (see the file layer above). The engine
// takes this memory as one block the first time a savepoint writes to its
// journal and frees it when the outermost savepoint ends.
constexpr int kStatementJournalMemory = 4 << 20;

// The engine's process-wide set-up, before its first use: the allocator
// above, no count of the memory in use (it takes a global lock on every
// allocation, and nothing here reads it), and the memory a savepoint's
// statement journal is kept in before it moves to a temporary file. When the
// engine was started before this runs (another library of the process), the
// calls are refused and the defaults stay: only speed depends on them.
void ConfigureEngineOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const sqlite3_mem_methods methods = {
        blocks::EngineMalloc,  blocks::EngineFree, blocks::EngineRealloc,  blocks::EngineSize,
        blocks::EngineRoundup, blocks::EngineInit, blocks::EngineShutdown, nullptr};
    if (kKeepEngineBlocks) sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalMemory);
  });
}

int MapError(int extended) {
  switch (extended & 0xff) {
    case SQLITE_CONSTRAINT:
      return (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
                 ? kStatusDuplicate
                 : kStatusError;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kStatusTableLocked;
    default:
      return kStatusError;
  }
}

class SqliteStatement : public Statement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void BindNull(int i) override { sqlite3_bind_null(stmt_, i); }
  void BindInt(int i, int64_t v) override { sqlite3_bind_int64(stmt_, i, v); }
  void BindDouble(int i, double v) override { sqlite3_bind_double(stmt_, i, v); }
  void BindText(int i, const char* p, size_t n) override {
    sqlite3_bind_text64(stmt_, i, n ? p : "", n, SQLITE_STATIC, SQLITE_UTF8);
  }
  void BindBlob(int i, const void* p, size_t n) override {
    if (n == 0) {
      sqlite3_bind_zeroblob(stmt_, i, 0);
    } else {
      sqlite3_bind_blob64(stmt_, i, p, n, SQLITE_STATIC);
    }
  }

  int Step() override {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return kRow;
    if (rc == SQLITE_DONE) {
      changes_ = sqlite3_changes64(db_);
      return kDone;
    }
    int status = MapError(sqlite3_extended_errcode(db_));
    sqlite3_reset(stmt_);
    return status;
  }
  void Reset() override { sqlite3_reset(stmt_); }

  int ColumnCount() override { return sqlite3_column_count(stmt_); }
  std::string ColumnName(int c) override {
    const char* n = sqlite3_column_name(stmt_, c);
    return n ? n : "";
  }
  bool IsNull(int c) override { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
  int64_t Int(int c) override { return sqlite3_column_int64(stmt_, c); }
  double Double(int c) override { return sqlite3_column_double(stmt_, c); }
  std::string_view Bytes(int c) override {
    // One look-up of the column for both calls. The value is the engine's
    // unprotected one, which is only unsafe across threads: a connection is
    // used by one thread only.
    sqlite3_value* v = sqlite3_column_value(stmt_, c);
    const void* p = sqlite3_value_blob(v);
    int n = sqlite3_value_bytes(v);
    if (!p || n <= 0) return {};
    return {static_cast<const char*>(p), static_cast<size_t>(n)};
  }
  std::string Text(int c) override {
    if (IsNull(c)) return "NULL";
    const unsigned char* p = sqlite3_column_text(stmt_, c);
    int n = sqlite3_column_bytes(stmt_, c);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : "";
  }
  int64_t Changes() override { return changes_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int64_t changes_ = 0;
};

class SqliteConnection : public Connection {
 public:
  SqliteConnection(sqlite3* db, int busy_wait_ms) : db_(db), busy_wait_ms_(busy_wait_ms) {}
  ~SqliteConnection() override {
    // Every statement goes before the close, which then closes the file at
    // once (and copies the log into it) instead of waiting for them.
    cache_.clear();
    sqlite3_close_v2(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Engine engine() const override { return Engine::kSqlite; }
  int64_t LastInsertId() override { return sqlite3_last_insert_rowid(db_); }
  bool DataVersion(uint64_t* version) override {
    unsigned int v = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &v) != SQLITE_OK) {
      return false;
    }
    *version = v;
    return true;
  }

  Statement* Cached(const std::string& sql, int* status) override {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second.get();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK || !s) {
      if (s) sqlite3_finalize(s);
      *status = rc == SQLITE_OK ? kStatusError : MapError(sqlite3_extended_errcode(db_));
      if (*status == kStatusDuplicate) *status = kStatusError;
      return nullptr;
    }
    auto stmt = std::make_unique<SqliteStatement>(db_, s);
    Statement* raw = stmt.get();
    cache_.emplace(sql, std::move(stmt));
    return raw;
  }

  std::unique_ptr<Statement> Prepare(const std::string& sql, bool /*text_results*/,
                                     int* status) override {
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, &tail);
    if (rc != SQLITE_OK || !s) {
      if (s) sqlite3_finalize(s);
      *status = kStatusError;
      if (rc == SQLITE_OK) last_error_ = "empty statement";
      return nullptr;
    }
    // One statement only: anything but blanks after it is refused.
    for (; tail && *tail; ++tail) {
      if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r' && *tail != ';') {
        sqlite3_finalize(s);
        *status = kStatusError;
        last_error_ = "more than one statement";
        return nullptr;
      }
    }
    return std::make_unique<SqliteStatement>(db_, s);
  }

  int Exec(const std::string& sql) override {
    // Transaction control (BEGIN, COMMIT, ROLLBACK, savepoints by name) is
    // asked for a few times per document: its statement is kept with the
    // connection's others instead of being parsed again by every run. A
    // failure leaves its code and message as sqlite3_exec would; a text
    // that cannot be prepared runs through sqlite3_exec, which reports it.
    if (IsControl(sql)) {
      int status = 0;
      if (Statement* kept = Cached(sql, &status)) {
        const int rc = kept->Step();
        kept->Reset();
        if (rc >= 0) return 0;
        last_error_ = sqlite3_errmsg(db_);
        return rc;
      }
    }
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    if (msg) {
      last_error_ = msg;
      sqlite3_free(msg);
    }
    if (rc == SQLITE_OK) return 0;
    return MapError(sqlite3_extended_errcode(db_));
  }

  int Defer(const std::string& sql) override { return Exec(sql); }

  void Forget(const std::string& text) override {
    StatementsForgotten();
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (it->first.find(text) != std::string::npos) {
        it = cache_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void SetNoWait(bool on) override { sqlite3_busy_timeout(db_, on ? 0 : busy_wait_ms_); }

  std::string LastError() override {
    if (!last_error_.empty()) {
      std::string e = last_error_;
      last_error_.clear();
      return e;
    }
    return sqlite3_errmsg(db_);
  }

 private:
  // One statement of transaction control: a text Exec keeps prepared.
  static bool IsControl(const std::string& sql) {
    if (sql.find(';') != std::string::npos) return false;
    for (const char* word : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT ", "RELEASE "}) {
      if (sql.rfind(word, 0) == 0) return true;
    }
    return false;
  }

  sqlite3* db_;
  int busy_wait_ms_;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> cache_;
  std::string last_error_;
};

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const std::string& file, int* status, std::string* error,
                                       int busy_wait_ms) {
  sqlite3* db = nullptr;
  ConfigureEngineOnce();
  const char* vfs = nullptr;
  const std::string name = DatabaseName(file, &vfs);
  // A connection is used by one thread only (the run's): the engine's own
  // locking of each call is left out.
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  int rc = name.empty() ? SQLITE_CANTOPEN : sqlite3_open_v2(name.c_str(), &db, kFlags, vfs);
  if (rc != SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : "cannot open " + file;
    if (db) sqlite3_close_v2(db);
    *status = kStatusError;
    return nullptr;
  }
  auto conn = std::make_unique<SqliteConnection>(db, busy_wait_ms);
  sqlite3_extended_result_codes(db, 1);
  conn->SetNoWait(false);
  // WAL lets readers go on while one writer works; NORMAL syncs at checkpoints
  // only (a commit is on file, in the log, for other processes and after
  // this one is killed). The log is copied into the database once it holds
  // kWalCheckpointPages pages (see db_engine.h) instead of the engine's 1,000.
  int s = conn->Exec(
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
      "PRAGMA wal_autocheckpoint=" +
      std::to_string(kWalCheckpointPages) + ";");
  if (s < 0) {
    if (error) *error = conn->LastError();
    *status = s;
    return nullptr;
  }
  *status = 0;
  return conn;
}

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace fw::dbe
