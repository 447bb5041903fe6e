// PostgreSQL engine of the database layer (libpq, binary parameters and
// results).
#include <dlfcn.h>
#include <endian.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "framework/db_engine.h"
#include "framework/globals.h"

namespace fw::dbe {

namespace {

// The PostgreSQL client library is loaded when a company first uses
// PostgreSQL, not when the program starts: it and the libraries it needs
// (TLS, Kerberos, LDAP and theirs) cost more to load and relocate than the
// rest of a short run's start-up, and a company on SQLite never uses them.
// The functions used here are pointers of the same names as the library's,
// so that the calls below find them; each is set once the library is loaded.
#define TP_PQ_FUNCTIONS(X)                                                                     \
  X(PQclear)                                                                                   \
  X(PQcmdStatus)                                                                               \
  X(PQcmdTuples) X(PQconnectdb) X(PQconninfoFree) X(PQconninfoParse) X(PQenterPipelineMode)    \
      X(PQerrorMessage) X(PQexec) X(PQexecParams) X(PQexecPrepared) X(PQexitPipelineMode)      \
          X(PQfinish) X(PQfname) X(PQfreemem) X(PQftype) X(PQgetResult) X(PQgetisnull)         \
              X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQntuples) X(PQpipelineSync)         \
                  X(PQprepare) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus) \
                      X(PQsendPrepare) X(PQsendQueryParams) X(PQsendQueryPrepared)             \
                          X(PQsetNoticeProcessor) X(PQstatus) X(PQtransactionStatus)

#define TP_PQ_POINTER(name) decltype(&::name) name = nullptr;
TP_PQ_FUNCTIONS(TP_PQ_POINTER)
#undef TP_PQ_POINTER

// The library's file name: its interface version, as the build linked it.
constexpr const char* kClientLibrary = "libpq.so.5";

// Loads the client library once per process. False with *error when it
// cannot be loaded or lacks a function.
bool LoadClientLibrary(std::string* error) {
  static int state = 0;  // 0 not tried, 1 loaded, -1 failed
  static std::string why;
  if (state == 0) {
    state = -1;
    void* lib = dlopen(kClientLibrary, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* e = dlerror();
      why = std::string("cannot load the PostgreSQL client library ") + kClientLibrary + ": " +
            (e ? e : "unknown error");
    } else {
      bool all = true;
#define TP_PQ_LOAD(name)                                                     \
  if (all) {                                                                 \
    name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));           \
    if (name == nullptr) {                                                   \
      all = false;                                                           \
      why = std::string("the PostgreSQL client library ") + kClientLibrary + \
            " has no function " #name;                                       \
    }                                                                        \
  }
      TP_PQ_FUNCTIONS(TP_PQ_LOAD)
#undef TP_PQ_LOAD
      if (all) state = 1;
    }
  }
  if (state < 0 && error) *error = why;
  return state > 0;
}

// Type oids of the parameters and results used here.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;

// How long a statement waits for a row or table lock held elsewhere.
constexpr const char* kLockTimeout = "2s";

void IgnoreNotice(void*, const char*) {}

int MapError(const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return kStatusError;
  if (std::strcmp(state, "23505") == 0) return kStatusDuplicate;
  if (std::strcmp(state, "55P03") == 0 || std::strcmp(state, "40P01") == 0 ||
      std::strcmp(state, "40001") == 0) {
    return kStatusRowLocked;
  }
  return kStatusError;
}

// "?" placeholders outside quotes become $1, $2, ...; returns the count.
int NumberPlaceholders(const std::string& in, std::string* out) {
  out->clear();
  int n = 0;
  char quote = 0;
  for (char c : in) {
    if (quote) {
      if (c == quote) quote = 0;
      *out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      *out += c;
    } else if (c == '?') {
      *out += '$';
      *out += std::to_string(++n);
    } else {
      *out += c;
    }
  }
  return n;
}

struct PgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

class PgConnection;

class PgStatement : public Statement {
 public:
  PgStatement(PgConnection* conn, std::string sql, int nparams, bool cached, bool text_results)
      : conn_(conn),
        sql_(std::move(sql)),
        cached_(cached),
        text_results_(text_results),
        params_(static_cast<size_t>(nparams)) {}

  void BindNull(int i) override { Slot(i) = Param{}; }
  void BindInt(int i, int64_t v) override {
    Param& p = Slot(i);
    p.oid = kInt8Oid;
    uint64_t be = htobe64(static_cast<uint64_t>(v));
    std::memcpy(p.buf, &be, 8);
    p.ptr = p.buf;
    p.len = 8;
  }
  void BindDouble(int i, double v) override {
    Param& p = Slot(i);
    p.oid = kFloat8Oid;
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    bits = htobe64(bits);
    std::memcpy(p.buf, &bits, 8);
    p.ptr = p.buf;
    p.len = 8;
  }
  void BindText(int i, const char* s, size_t n) override {
    Param& p = Slot(i);
    p.oid = kTextOid;
    p.ptr = n ? s : "";
    p.len = static_cast<int>(n);
  }
  void BindBlob(int i, const void* s, size_t n) override {
    Param& p = Slot(i);
    p.oid = kByteaOid;
    p.ptr = n ? static_cast<const char*>(s) : "";
    p.len = static_cast<int>(n);
  }

  int Step() override;
  bool TextRefused() const override { return refused_; }
  int Send() override;
  int SendExpecting(int64_t rows) override;
  void Reset() override {
    res_.reset();
    row_ = -1;
  }

  int ColumnCount() override { return res_ ? PQnfields(res_.get()) : 0; }
  std::string ColumnName(int c) override {
    const char* n = res_ ? PQfname(res_.get(), c) : nullptr;
    return n ? n : "";
  }
  bool IsNull(int c) override { return PQgetisnull(res_.get(), row_, c) != 0; }
  int64_t Int(int c) override {
    if (IsNull(c)) return 0;
    const char* v = PQgetvalue(res_.get(), row_, c);
    if (text_results_) return std::strtoll(v, nullptr, 10);
    switch (PQftype(res_.get(), c)) {
      case kInt8Oid: {
        uint64_t x;
        std::memcpy(&x, v, 8);
        return static_cast<int64_t>(be64toh(x));
      }
      case kInt4Oid: {
        uint32_t x;
        std::memcpy(&x, v, 4);
        return static_cast<int32_t>(be32toh(x));
      }
      case kInt2Oid: {
        uint16_t x;
        std::memcpy(&x, v, 2);
        return static_cast<int16_t>(be16toh(x));
      }
      case kBoolOid:
        return v[0] ? 1 : 0;
      case kFloat8Oid:
      case kFloat4Oid:
        return static_cast<int64_t>(Double(c));
      default:
        return std::strtoll(
            std::string(v, static_cast<size_t>(PQgetlength(res_.get(), row_, c))).c_str(), nullptr,
            10);
    }
  }
  double Double(int c) override {
    if (IsNull(c)) return 0;
    const char* v = PQgetvalue(res_.get(), row_, c);
    if (text_results_) return std::strtod(v, nullptr);
    switch (PQftype(res_.get(), c)) {
      case kFloat8Oid: {
        uint64_t x;
        std::memcpy(&x, v, 8);
        x = be64toh(x);
        double d;
        std::memcpy(&d, &x, 8);
        return d;
      }
      case kFloat4Oid: {
        uint32_t x;
        std::memcpy(&x, v, 4);
        x = be32toh(x);
        float f;
        std::memcpy(&f, &x, 4);
        return f;
      }
      default:
        return static_cast<double>(Int(c));
    }
  }
  std::string_view Bytes(int c) override {
    if (IsNull(c)) return {};
    return {PQgetvalue(res_.get(), row_, c), static_cast<size_t>(PQgetlength(res_.get(), row_, c))};
  }
  std::string Text(int c) override {
    if (IsNull(c)) return "NULL";
    if (text_results_) return std::string(Bytes(c));
    switch (PQftype(res_.get(), c)) {
      case kInt8Oid:
      case kInt4Oid:
      case kInt2Oid:
      case kBoolOid:
        return std::to_string(Int(c));
      case kFloat8Oid:
      case kFloat4Oid: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", Double(c));
        return buf;
      }
      default:
        return std::string(Bytes(c));
    }
  }
  int64_t Changes() override { return changes_; }

 private:
  struct Param {
    Oid oid = 0;
    const char* ptr = nullptr;  // null: SQL NULL
    int len = 0;
    char buf[8] = {};
  };
  Param& Slot(int i) {
    size_t k = static_cast<size_t>(i - 1);
    if (k >= params_.size()) params_.resize(k + 1);
    return params_[k];
  }

  PgConnection* conn_;
  std::string sql_;
  bool cached_;
  bool text_results_;
  std::vector<Param> params_;
  // The arguments as libpq takes them, kept between executions.
  std::vector<Oid> oids_;
  std::vector<const char*> values_;
  std::vector<int> lengths_, formats_;
  // The server-side statement last used (cached statements): its name, the
  // parameter types it was prepared for and the connection's generation of
  // names it belongs to.
  const std::string* prepared_name_ = nullptr;
  std::vector<Oid> prepared_oids_;
  uint64_t prepared_generation_ = 0;
  ResultPtr res_;
  int row_ = -1;
  int nrows_ = 0;
  int64_t changes_ = 0;
  bool refused_ = false;  // see TextRefused

  friend class PgConnection;
};

class PgConnection : public Connection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  ~PgConnection() override {
    cache_.clear();
    PQfinish(conn_);
  }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  Engine engine() const override { return Engine::kPostgres; }

  Statement* Cached(const std::string& sql, int* /*status*/) override {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second.get();
    std::string numbered;
    int n = NumberPlaceholders(sql, &numbered);
    auto stmt = std::make_unique<PgStatement>(this, numbered, n, true, false);
    Statement* raw = stmt.get();
    cache_.emplace(sql, std::move(stmt));
    return raw;
  }

  std::unique_ptr<Statement> Prepare(const std::string& sql, bool text_results,
                                     int* status) override {
    std::string numbered;
    int n = NumberPlaceholders(sql, &numbered);
    // Queued statements run first: a statement that fails to parse inside a
    // transaction spoils it, so a savepoint set for it must be there before.
    if (!deferred_.empty()) {
      int s = queued_writes_ > 0 ? ForStatement(Flush()) : ExecNow(QueuedTexts());
      if (s < 0) {
        *status = s;
        return nullptr;
      }
    }
    // Parse now so that a bad statement is refused before it runs.
    ResultPtr r(PQprepare(conn_, "", numbered.c_str(), 0, nullptr));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      Fail(r.get());
      *status = kStatusError;
      return nullptr;
    }
    return std::make_unique<PgStatement>(this, numbered, n, false, text_results);
  }

  std::unique_ptr<Statement> PrepareOnce(const std::string& sql, int* /*status*/) override {
    // Sent unnamed with its first execution (and any queued statements): one
    // parse and one round trip.
    std::string numbered;
    int n = NumberPlaceholders(sql, &numbered);
    return std::make_unique<PgStatement>(this, numbered, n, false, false);
  }

  int Defer(const std::string& sql) override {
    deferred_.push_back(TextEntry(sql));
    return 0;
  }

  int Exec(const std::string& sql) override {
    if (Deferrable(sql)) {
      deferred_.push_back(TextEntry(sql));
      return 0;
    }
    const bool rollback = sql.rfind("ROLLBACK", 0) == 0 && sql.rfind("ROLLBACK TO", 0) != 0;
    const bool rollback_to = sql.rfind("ROLLBACK TO", 0) == 0;
    const bool commit = sql == "COMMIT";
    if (rollback) {
      // A full rollback also undoes a write that failed.
      deferred_status_ = 0;
      deferred_error_.clear();
    }
    if (commit && deferred_status_ < 0) {
      // A queued write failed and no rollback undid it: the transaction
      // cannot commit (the statements still queued wait for the rollback).
      last_error_ = deferred_error_;
      return deferred_status_;
    }
    if (!deferred_.empty()) {
      // A transaction the server has not seen yet, ended with nothing done
      // in it: there is nothing to send.
      bool unseen = deferred_.front().text == "BEGIN" &&
                    PQtransactionStatus(conn_) == PQTRANS_IDLE &&
                    std::all_of(deferred_.begin(), deferred_.end(),
                                [](const Queued& q) { return Deferrable(q.text); });
      if (rollback || (commit && unseen)) {
        // A full rollback also makes the queued statements moot.
        deferred_.clear();
        queued_writes_ = 0;
        if (unseen) return 0;
      } else if (queued_writes_ == 0) {
        // Anything else runs after them in the same simple query.
        return Finished(ExecNow(QueuedTexts() + sql, commit), rollback_to);
      } else if (commit && deferred_status_ == 0) {
        // The commit goes in the queued writes' pipeline, after them: a
        // write that fails makes the server pass the commit over, which
        // then fails with the write's own status, as when the writes were
        // waited for first; the transaction stays open for the rollback.
        deferred_.push_back(TextEntry(sql));
        return Flush();
      } else {
        // Queued writes first, waited for: a write that fails spoils the
        // transaction, and a statement sent with it would not run. A
        // rollback to a savepoint goes on: it undoes the failed write.
        int s = Flush();
        if (s < 0 && !rollback_to) return commit ? s : ForStatement(s);
      }
    }
    if (commit && deferred_status_ < 0) {
      // A queued write failed and no rollback undid it: the transaction
      // cannot commit.
      last_error_ = deferred_error_;
      return deferred_status_;
    }
    return Finished(ExecNow(sql, commit), rollback_to);
  }

  int Sync() override {
    if (queued_writes_ > 0) Flush();
    if (deferred_status_ < 0) {
      last_error_ = deferred_error_;
      return deferred_status_;
    }
    return 0;
  }

  void Forget(const std::string& text) override {
    // Queued writes may use the server-side statements let go of here.
    if (queued_writes_ > 0) Flush();
    // Callers keeping a statement's address look it up again.
    StatementsForgotten();
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (it->first.find(text) != std::string::npos) {
        it = cache_.erase(it);
      } else {
        ++it;
      }
    }
    // Server-side plans of a dropped table are stale too.
    for (auto it = prepared_.begin(); it != prepared_.end();) {
      if (it->first.find(text) != std::string::npos) {
        Exec("DEALLOCATE " + it->second);
        it = prepared_.erase(it);
      } else {
        ++it;
      }
    }
    // Statements look their server-side statement up again.
    ++generation_;
  }

  void SetNoWait(bool) override {}

  std::string LastError() override { return last_error_; }

  // The server-side statement of `st`, named per SQL text and parameter
  // types when it is cached (null for another: it is sent by its text).
  // `*key` is set, and the name entered, when it is to be prepared now.
  const std::string* ServerName(PgStatement* st, std::string* key) {
    if (!st->cached_) return nullptr;
    if (st->prepared_name_ && st->prepared_generation_ == generation_ &&
        st->prepared_oids_ == st->oids_) {
      return st->prepared_name_;
    }
    const int n = static_cast<int>(st->oids_.size());
    std::string k = st->sql_;
    k += '\x01';
    for (int i = 0; i < n; ++i) k += std::to_string(st->oids_[i]) + ",";
    auto it = prepared_.find(k);
    if (it == prepared_.end()) {
      it = prepared_.emplace(k, "tp" + std::to_string(++next_name_)).first;
      *key = std::move(k);
    }
    st->prepared_name_ = &it->second;
    st->prepared_oids_ = st->oids_;
    st->prepared_generation_ = generation_;
    return st->prepared_name_;
  }

  // Runs statement `st` with its arguments: under a named server-side
  // statement per SQL text and parameter types when it is cached (prepared
  // at its first use, in the same round trip as that use), an unnamed one
  // otherwise. Queued statements go first, in the same round trip.
  PGresult* Run(PgStatement* st, int* status) {
    const int n = static_cast<int>(st->oids_.size());
    const Oid* oids = st->oids_.data();
    const int result_format = st->text_results_ ? 0 : 1;
    std::string key;  // of a statement to prepare now
    const std::string* name = ServerName(st, &key);
    const bool prepare = !key.empty();
    if (!prepare && deferred_.empty()) {
      PGresult* r = name ? PQexecPrepared(conn_, name->c_str(), n, st->values_.data(),
                                          st->lengths_.data(), st->formats_.data(), result_format)
                         : PQexecParams(conn_, st->sql_.c_str(), n, oids, st->values_.data(),
                                        st->lengths_.data(), st->formats_.data(), result_format);
      return Checked(r, status);
    }
    bool prepared = false;
    bool queued_write_failed = false;
    PGresult* r = RunPipelined(st, name, prepare, &prepared, &queued_write_failed, status);
    if (queued_write_failed) {
      *status = ForStatement(*status);
      last_refused_ = false;  // the statement's own text was not the failure
    }
    if (prepare && !prepared) {
      // Not prepared after all: the next use prepares it again.
      prepared_.erase(key);
      st->prepared_name_ = nullptr;
    }
    return r;
  }

  // Queues the execution of write `st` with a copy of its arguments (see
  // Statement::Send).
  int Send(PgStatement* st, int64_t expect = -1) {
    const size_t n = st->params_.size();
    st->oids_.resize(n);
    for (size_t i = 0; i < n; ++i) st->oids_[i] = st->params_[i].oid;
    Queued q;
    q.write = true;
    q.expect = expect;
    if (expect < 0) {
      const std::string* name = ServerName(st, &q.key);
      if (name) q.name = *name;
      if (!name || !q.key.empty()) q.sql = st->sql_;
    } else {
      // The count is checked by the server: a write that changes another
      // number of rows fails there, which makes the server pass over what
      // was sent after it in the pipeline (a commit too) and abandons the
      // transaction, as any failed write does.
      std::string sql = "WITH tp_w AS (" + st->sql_ +
                        " RETURNING 1) SELECT 1 / (CASE WHEN count(*) = " +
                        std::to_string(expect) + " THEN 1 ELSE 0 END) FROM tp_w";
      if (st->cached_) {
        std::string k = sql;
        k += '\x01';
        for (Oid oid : st->oids_) k += std::to_string(oid) + ",";
        auto it = prepared_.find(k);
        if (it == prepared_.end()) {
          it = prepared_.emplace(k, "tp" + std::to_string(++next_name_)).first;
          q.key = std::move(k);
        }
        q.name = it->second;
      }
      if (q.name.empty() || !q.key.empty()) q.sql = std::move(sql);
    }
    q.oids = st->oids_;
    q.values.resize(n);
    q.nulls.resize(n);
    q.lengths.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const auto& p = st->params_[i];
      q.nulls[i] = p.ptr == nullptr;
      if (p.ptr) q.values[i].assign(p.ptr, static_cast<size_t>(p.len));
      q.lengths[i] = p.len;
    }
    deferred_.push_back(std::move(q));
    ++queued_writes_;
    // The server's answers wait unread until the next synchronisation: a
    // bounded queue keeps them from filling the connection both ways.
    if (queued_writes_ >= kMaxQueuedWrites) {
      int s = Flush();
      if (s < 0) return ForStatement(s);
    }
    return 0;
  }

  // Sends the queued statements alone and waits for them. 0 or the status
  // of the first that failed.
  int Flush() {
    bool prepared = false, queued_write_failed = false;
    int status = 0;
    RunPipelined(nullptr, nullptr, false, &prepared, &queued_write_failed, &status);
    return status;
  }

 private:
  // A statement waiting to go with the next one sent: a text (BEGIN,
  // SAVEPOINT, RELEASE SAVEPOINT) or a write queued by Send, with its own
  // copy of its arguments.
  struct Queued {
    std::string text;  // a text statement (not a write)
    bool write = false;
    std::string name;  // the write's server-side statement; empty: by its text
    std::string key;   // of `name` in prepared_ when it is to be prepared first
    std::string sql;   // the write's text, when sent by it or prepared first
    std::vector<Oid> oids;
    std::vector<std::string> values;
    std::vector<char> nulls;
    std::vector<int> lengths;
    int64_t expect = -1;  // the rows the write must change; -1: any number
  };
  static Queued TextEntry(const std::string& sql) {
    Queued q;
    q.text = sql;
    return q;
  }
  // Writes queued before the connection waits for their answers.
  static constexpr int kMaxQueuedWrites = 1000;

  std::string QueuedTexts() {
    std::string all;
    for (auto& d : deferred_) all += d.text + "; ";
    deferred_.clear();
    return all;
  }

  // The status a statement gives when a queued write sent before it failed:
  // a plain failure (the write's own status, a duplicate key, is not the
  // statement's); the write's own is kept for Sync and COMMIT.
  static int ForStatement(int status) { return status < 0 ? kStatusError : status; }

  // After a statement ran: a rollback to a savepoint that succeeded has
  // undone a queued write that failed after it was set.
  int Finished(int status, bool rollback_to) {
    if (rollback_to && status >= 0) {
      deferred_status_ = 0;
      deferred_error_.clear();
    }
    return status;
  }

  // One request of a pipeline and what it is.
  enum class Request { kText, kWritePrepare, kWrite, kPrepare, kStatement };

  // Sends the queued statements, the preparation of `name` when `prepare`,
  // and statement `st` when given (the prepared statement `name`, else its
  // SQL) as one pipeline: one round trip. Returns st's result (null without
  // one or on failure), *status 0 or the first failure's status;
  // `*prepared` tells whether the preparation was done, and
  // `*queued_write_failed` whether the failure was a queued write's (kept
  // for Sync and COMMIT).
  PGresult* RunPipelined(PgStatement* st, const std::string* name, bool prepare, bool* prepared,
                         bool* queued_write_failed, int* status) {
    std::vector<Queued> queued;
    queued.swap(deferred_);
    const bool writes = queued_writes_ > 0;
    queued_writes_ = 0;
    *status = 0;
    *queued_write_failed = false;
    if (writes) JoinInserts(&queued);
    if (PQenterPipelineMode(conn_) != 1) {
      return RunSequential(queued, st, name, prepare, prepared, queued_write_failed, status);
    }
    std::vector<std::pair<Request, size_t>> requests;
    bool sent = true;
    std::vector<const char*> values;
    std::vector<int> formats;
    for (size_t i = 0; i < queued.size(); ++i) {
      const Queued& q = queued[i];
      if (!q.write) {
        sent = sent && PQsendQueryParams(conn_, q.text.c_str(), 0, nullptr, nullptr, nullptr,
                                         nullptr, 0) == 1;
        requests.emplace_back(Request::kText, i);
        continue;
      }
      const int n = static_cast<int>(q.oids.size());
      if (!q.key.empty()) {
        sent = sent && PQsendPrepare(conn_, q.name.c_str(), q.sql.c_str(), n, q.oids.data()) == 1;
        requests.emplace_back(Request::kWritePrepare, i);
      }
      WriteArguments(q, &values, &formats);
      sent = sent &&
             (q.name.empty() ? PQsendQueryParams(conn_, q.sql.c_str(), n, q.oids.data(),
                                                 values.data(), q.lengths.data(), formats.data(), 1)
                             : PQsendQueryPrepared(conn_, q.name.c_str(), n, values.data(),
                                                   q.lengths.data(), formats.data(), 1)) == 1;
      requests.emplace_back(Request::kWrite, i);
    }
    if (st) {
      const int n = static_cast<int>(st->oids_.size());
      const int result_format = st->text_results_ ? 0 : 1;
      if (prepare) {
        sent =
            sent && PQsendPrepare(conn_, name->c_str(), st->sql_.c_str(), n, st->oids_.data()) == 1;
        requests.emplace_back(Request::kPrepare, 0);
      }
      sent = sent &&
             (name ? PQsendQueryPrepared(conn_, name->c_str(), n, st->values_.data(),
                                         st->lengths_.data(), st->formats_.data(), result_format)
                   : PQsendQueryParams(conn_, st->sql_.c_str(), n, st->oids_.data(),
                                       st->values_.data(), st->lengths_.data(), st->formats_.data(),
                                       result_format)) == 1;
      requests.emplace_back(Request::kStatement, 0);
    }
    sent = PQpipelineSync(conn_) == 1 && sent;
    // Results: each request's, ended by a null, then the synchronisation
    // point. The first failure is the pipeline's failure; the requests after
    // it are skipped by the server.
    size_t request = 0;
    PGresult* result = nullptr;
    for (;;) {
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        ++request;
        if (request > requests.size()) break;  // nothing more will come
        continue;
      }
      ExecStatusType kind = PQresultStatus(r);
      if (kind == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      bool ok = kind == PGRES_COMMAND_OK || kind == PGRES_TUPLES_OK;
      const Request what = request < requests.size() ? requests[request].first : Request::kText;
      if (ok && what == Request::kText && request < requests.size() &&
          CommitRolledBack(queued[requests[request].second].text, r)) {
        ok = false;
        if (*status == 0) *status = kStatusError;
      }
      if (ok && what == Request::kWrite && !CountAsExpected(queued[requests[request].second], r)) {
        // Done by the server, but not the change it was sent for: failed
        // as a write that the server refused.
        ok = false;
        if (*status == 0) *status = kStatusError;
      }
      if (!ok && *status == 0) {
        *status = kind == PGRES_PIPELINE_ABORTED ? kStatusError : Fail(r);
        if (kind != PGRES_PIPELINE_ABORTED && what == Request::kWrite) {
          CountFailure(queued[requests[request].second], r);
        }
      }
      // A queued write that did not run (it failed, or a failure before it
      // made the server skip it) is never taken as done.
      if (!ok && (what == Request::kWrite || what == Request::kWritePrepare)) {
        QueuedWriteFailed(*status, queued_write_failed);
      }
      if (!ok && what == Request::kWritePrepare) Unprepared(queued[requests[request].second]);
      if (ok && what == Request::kPrepare) *prepared = true;
      if (ok && what == Request::kStatement && *status == 0 && !result) {
        result = r;
      } else {
        PQclear(r);
      }
    }
    PQexitPipelineMode(conn_);
    if (!sent) {
      if (*status == 0) *status = Fail(nullptr);
      // A write that may not have been sent is never taken as done.
      if (writes && !*queued_write_failed) QueuedWriteFailed(*status, queued_write_failed);
    }
    if (*status < 0) {
      if (result) PQclear(result);
      return nullptr;
    }
    return result;
  }

  // RunPipelined where the connection cannot enter pipeline mode: one round
  // trip after the other, up to the first failure.
  PGresult* RunSequential(std::vector<Queued>& queued, PgStatement* st, const std::string* name,
                          bool prepare, bool* prepared, bool* queued_write_failed, int* status) {
    std::vector<const char*> values;
    std::vector<int> formats;
    size_t writes_left = static_cast<size_t>(
        std::count_if(queued.begin(), queued.end(), [](const Queued& q) { return q.write; }));
    for (Queued& q : queued) {
      if (!q.write) {
        ResultPtr r(PQexec(conn_, q.text.c_str()));
        if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK && CommitRolledBack(q.text, r.get())) {
          *status = kStatusError;
          return nullptr;
        }
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
          *status = Fail(r.get());
          // The writes after it do not run.
          if (writes_left > 0) QueuedWriteFailed(*status, queued_write_failed);
          return nullptr;
        }
        continue;
      }
      --writes_left;
      const int n = static_cast<int>(q.oids.size());
      if (!q.key.empty()) {
        ResultPtr p(PQprepare(conn_, q.name.c_str(), q.sql.c_str(), n, q.oids.data()));
        if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK) {
          *status = Fail(p.get());
          Unprepared(q);
          QueuedWriteFailed(*status, queued_write_failed);
          return nullptr;
        }
      }
      WriteArguments(q, &values, &formats);
      ResultPtr r(q.name.empty() ? PQexecParams(conn_, q.sql.c_str(), n, q.oids.data(),
                                                values.data(), q.lengths.data(), formats.data(), 1)
                                 : PQexecPrepared(conn_, q.name.c_str(), n, values.data(),
                                                  q.lengths.data(), formats.data(), 1));
      if (!r || (PQresultStatus(r.get()) != PGRES_COMMAND_OK &&
                 PQresultStatus(r.get()) != PGRES_TUPLES_OK)) {
        *status = Fail(r.get());
        CountFailure(q, r.get());
        QueuedWriteFailed(*status, queued_write_failed);
        return nullptr;
      }
      if (!CountAsExpected(q, r.get())) {
        *status = kStatusError;
        QueuedWriteFailed(*status, queued_write_failed);
        return nullptr;
      }
    }
    if (!st) return nullptr;
    const int n = static_cast<int>(st->oids_.size());
    if (prepare) {
      ResultPtr p(PQprepare(conn_, name->c_str(), st->sql_.c_str(), n, st->oids_.data()));
      if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK) {
        *status = Fail(p.get());
        return nullptr;
      }
      *prepared = true;
    }
    const int result_format = st->text_results_ ? 0 : 1;
    PGresult* r =
        name ? PQexecPrepared(conn_, name->c_str(), n, st->values_.data(), st->lengths_.data(),
                              st->formats_.data(), result_format)
             : PQexecParams(conn_, st->sql_.c_str(), n, st->oids_.data(), st->values_.data(),
                            st->lengths_.data(), st->formats_.data(), result_format);
    return Checked(r, status);
  }

  // Runs of queued inserts of one kept statement (one server-side
  // statement: the same table, columns and parameter types), none with a
  // count to check or anything given back, go as one insert of several rows
  // (up to kMaxJoinedRows): the server sets up one execution instead of one
  // a row. The rows are inserted in the order queued, so the first row that
  // fails (a taken key, a row the database refuses) fails the statement
  // with the status the single insert would have failed with, and after
  // which nothing of the document is kept either way. Only inside a
  // transaction, where a failed write spoils what follows it in any case;
  // SQL, parameter types and values are the single inserts' own, renumbered.
  void JoinInserts(std::vector<Queued>* queued) {
    const PGTransactionStatusType tx = PQtransactionStatus(conn_);
    bool in_tx = tx == PQTRANS_INTRANS || tx == PQTRANS_INERROR;
    std::vector<Queued> out;
    bool joined = false;
    size_t i = 0;
    while (i < queued->size()) {
      Queued& q = (*queued)[i];
      if (!q.write) {
        if (q.text == "BEGIN") in_tx = true;
        if (q.text == "COMMIT" || q.text == "ROLLBACK") in_tx = false;
      }
      size_t end = i + 1;
      if (in_tx && Joinable(q)) {
        while (end < queued->size() && Joinable((*queued)[end]) && (*queued)[end].name == q.name) {
          ++end;
        }
      }
      InsertShape* shape = end - i >= 2 ? &ShapeOf(q.name) : nullptr;
      const size_t max_rows =
          shape && shape->params > 0
              ? std::min(kMaxJoinedRows, kMaxJoinedParameters / shape->params)
              : 0;
      if (max_rows < 2) {
        if (joined) out.push_back(std::move(q));
        ++i;
        continue;
      }
      if (!joined) {
        out.reserve(queued->size());
        for (size_t k = 0; k < i; ++k) out.push_back(std::move((*queued)[k]));
        joined = true;
      }
      while (i < end) {
        const size_t rows = std::min(max_rows, end - i);
        if (rows < 2) {
          out.push_back(std::move((*queued)[i]));
          ++i;
          continue;
        }
        out.push_back(Joined(shape, *queued, i, rows));
        i += rows;
      }
    }
    if (joined) queued->swap(out);
  }

  // A queued write that may join others of its statement.
  static bool Joinable(const Queued& q) {
    return q.write && q.expect < 0 && !q.name.empty() && q.key.empty();
  }

  // What a kept plain insert is made of, by its server-side name.
  struct InsertShape {
    size_t params = 0;  // a row's; 0: not a plain insert of one row
    std::string head;   // "INSERT INTO t (columns) VALUES "
    std::string types;  // a row's parameter types as prepared_ keys them
    // The server-side statement of each number of rows, and the
    // generation of names it was looked up in.
    std::vector<std::pair<uint64_t, std::string>> joined;
  };

  InsertShape& ShapeOf(const std::string& name) {
    auto it = insert_shapes_.find(name);
    if (it != insert_shapes_.end()) return it->second;
    InsertShape shape;
    for (const auto& [key, value] : prepared_) {
      if (value != name) continue;
      const size_t sep = key.find('\x01');
      if (sep == std::string::npos) break;
      const std::string sql = key.substr(0, sep);
      if (PlainInsert(sql, &shape.head, &shape.params)) shape.types = key.substr(sep + 1);
      break;
    }
    return insert_shapes_.emplace(name, std::move(shape)).first->second;
  }

  // Whether `sql` is exactly "INSERT INTO t (columns) VALUES ($1, ..., $n)":
  // its text before the row in *head, n in *params.
  static bool PlainInsert(const std::string& sql, std::string* head, size_t* params) {
    static const std::string kValues = ") VALUES (";
    if (sql.rfind("INSERT INTO ", 0) != 0) return false;
    const size_t v = sql.rfind(kValues);
    if (v == std::string::npos) return false;
    size_t pos = v + kValues.size();
    size_t n = 0;
    for (;;) {
      const std::string mark = "$" + std::to_string(n + 1);
      if (sql.compare(pos, mark.size(), mark) != 0) return false;
      pos += mark.size();
      ++n;
      if (pos + 1 == sql.size() && sql[pos] == ')') break;
      if (sql.compare(pos, 2, ", ") != 0) return false;
      pos += 2;
    }
    *head = sql.substr(0, v + kValues.size() - 1);
    *params = n;
    return true;
  }

  // The queued inserts [first, first + rows) of one statement as one write
  // of `rows` rows, their arguments moved into it in order.
  Queued Joined(InsertShape* shape, std::vector<Queued>& queued, size_t first, size_t rows) {
    Queued j;
    j.write = true;
    if (shape->joined.size() <= rows) shape->joined.resize(rows + 1);
    auto& slot = shape->joined[rows];
    if (slot.second.empty() || slot.first != generation_) {
      std::string sql = shape->head;
      size_t mark = 0;
      for (size_t r = 0; r < rows; ++r) {
        sql += r ? ", (" : "(";
        for (size_t p = 0; p < shape->params; ++p) {
          if (p) sql += ", ";
          sql += "$" + std::to_string(++mark);
        }
        sql += ')';
      }
      std::string key = sql;
      key += '\x01';
      for (size_t r = 0; r < rows; ++r) key += shape->types;
      auto it = prepared_.find(key);
      if (it == prepared_.end()) {
        it = prepared_.emplace(key, "tp" + std::to_string(++next_name_)).first;
        j.key = std::move(key);
        j.sql = std::move(sql);
      }
      slot = {generation_, it->second};
    }
    j.name = slot.second;
    const size_t n = rows * shape->params;
    j.oids.reserve(n);
    j.values.reserve(n);
    j.nulls.reserve(n);
    j.lengths.reserve(n);
    for (size_t r = first; r < first + rows; ++r) {
      Queued& q = queued[r];
      j.oids.insert(j.oids.end(), q.oids.begin(), q.oids.end());
      for (auto& v : q.values) j.values.push_back(std::move(v));
      j.nulls.insert(j.nulls.end(), q.nulls.begin(), q.nulls.end());
      j.lengths.insert(j.lengths.end(), q.lengths.begin(), q.lengths.end());
    }
    return j;
  }

  // Rows and parameters at most in one joined insert (the protocol counts
  // a statement's parameters in 16 bits).
  static constexpr size_t kMaxJoinedRows = 32;
  static constexpr size_t kMaxJoinedParameters = 65535;
  std::unordered_map<std::string, InsertShape> insert_shapes_;  // by server-side name

  // Whether `r`, the result of text statement `text`, is a COMMIT that the
  // server answered with a rollback (the transaction had failed); the
  // failure's message says so.
  bool CommitRolledBack(const std::string& text, PGresult* r) {
    if (text != "COMMIT" || std::strcmp(PQcmdStatus(r), "ROLLBACK") != 0) return false;
    last_error_ = "the transaction had failed and was rolled back instead of committed";
    return true;
  }

  // The argument pointers and formats (all binary) of queued write `q`.
  static void WriteArguments(const Queued& q, std::vector<const char*>* values,
                             std::vector<int>* formats) {
    const size_t n = q.oids.size();
    values->resize(n);
    formats->assign(n, 1);
    for (size_t i = 0; i < n; ++i) (*values)[i] = q.nulls[i] ? nullptr : q.values[i].data();
  }

  // A queued write failed with `status` (LastError holds its message): kept
  // until a rollback undoes it.
  void QueuedWriteFailed(int status, bool* flag) {
    *flag = true;
    if (deferred_status_ == 0) {
      deferred_status_ = status < 0 ? status : kStatusError;
      deferred_error_ = last_error_;
    }
  }

  // Whether queued write `q`, done with result `r`, changed the rows it
  // was sent to change; when not, the failure's message says so.
  bool CountAsExpected(const Queued& q, PGresult* r) {
    if (q.expect < 0) return true;
    const char* tuples = PQcmdTuples(r);
    // The write's statement gives one row when the count was as expected.
    const int64_t rows = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    if (rows == 1) return true;
    last_error_ = "a write sent ahead did not change its " + std::to_string(q.expect) + " rows";
    return false;
  }

  // After write `q` failed with `r`: a count the server found other than
  // the one expected (a division by zero in the statement that checks it)
  // is told as such.
  void CountFailure(const Queued& q, const PGresult* r) {
    if (q.expect < 0 || !r) return;
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (state && std::strcmp(state, "22012") == 0) {
      last_error_ = "a write sent ahead did not change its " + std::to_string(q.expect) + " rows";
    }
  }

  // The preparation queued with write `q` was not done: the name is
  // prepared again at its next use.
  void Unprepared(const Queued& q) {
    if (q.key.empty()) return;
    prepared_.erase(q.key);
    ++generation_;
  }

 public:
  // Whether the last failure was the server refusing a statement's text.
  bool LastRefused() const { return last_refused_; }

  // Runs `sql` at once. A `commit` that the server answers with a rollback
  // (the transaction had failed) is a failure.
  int ExecNow(const std::string& sql, bool commit = false) {
    ResultPtr r(PQexec(conn_, sql.c_str()));
    ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return Fail(r.get());
    if (commit && std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0) {
      last_error_ = "the transaction had failed and was rolled back instead of committed";
      return kStatusError;
    }
    return 0;
  }

  // Statements whose result nothing waits for: beginning a transaction,
  // setting or releasing a savepoint. They fail only where the connection
  // or the transaction already has failed, and then the statement after
  // them fails too; so they wait for the next statement and travel with it.
  static bool Deferrable(const std::string& sql) {
    if (sql.find(';') != std::string::npos) return false;
    return sql == "BEGIN" || sql.rfind("SAVEPOINT ", 0) == 0 ||
           sql.rfind("RELEASE SAVEPOINT ", 0) == 0;
  }

  PGresult* Checked(PGresult* r, int* status) {
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      *status = Fail(r);
      if (r) PQclear(r);
      return nullptr;
    }
    *status = 0;
    return r;
  }

  int Fail(const PGresult* r) {
    // The classes of errors that the parsing and analysis of a statement
    // raise: syntax and unknown or mismatched names (42, but for missing
    // rights, which only running it meets), and features not supported.
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    last_refused_ = state && ((std::strncmp(state, "42", 2) == 0 &&
                               std::strcmp(state, "42501") != 0) ||
                              std::strncmp(state, "0A", 2) == 0);
    const char* m = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    last_error_ = m && *m ? m : PQerrorMessage(conn_);
    while (!last_error_.empty() && (last_error_.back() == '\n' || last_error_.back() == ' ')) {
      last_error_.pop_back();
    }
    return MapError(r);
  }

 private:
  PGconn* conn_;
  std::unordered_map<std::string, std::unique_ptr<PgStatement>> cache_;
  std::unordered_map<std::string, std::string> prepared_;
  std::vector<Queued> deferred_;  // statements queued by Defer, Exec or Send
  int queued_writes_ = 0;         // of them, writes (Send)
  // The first queued write that failed since the last rollback: its status
  // and message.
  int deferred_status_ = 0;
  std::string deferred_error_;
  int next_name_ = 0;
  uint64_t generation_ = 0;  // of the names of server-side statements
  std::string last_error_;
  bool last_refused_ = false;  // the last failure refused a statement's text
};

int PgStatement::Step() {
  if (!res_) {
    size_t n = params_.size();
    oids_.resize(n);
    values_.resize(n);
    lengths_.resize(n);
    formats_.assign(n, 1);
    for (size_t i = 0; i < n; ++i) {
      oids_[i] = params_[i].oid;
      values_[i] = params_[i].ptr;
      lengths_[i] = params_[i].len;
    }
    int status = 0;
    refused_ = false;
    PGresult* r = conn_->Run(this, &status);
    if (!r) {
      refused_ = conn_->LastRefused();
      return status;
    }
    res_.reset(r);
    nrows_ = PQntuples(r);
    const char* ct = PQcmdTuples(r);
    changes_ = (ct && *ct) ? std::strtoll(ct, nullptr, 10) : 0;
    row_ = -1;
  }
  if (++row_ < nrows_) return kRow;
  return kDone;
}

int PgStatement::Send() {
  Reset();
  return conn_->Send(this);
}

int PgStatement::SendExpecting(int64_t rows) {
  Reset();
  return conn_->Send(this, rows);
}

// Splits a libpq connection string into its keyword/value pairs.
std::vector<std::pair<std::string, std::string>> ParseConninfo(const std::string& conninfo) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!LoadClientLibrary(nullptr)) return out;
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (err) PQfreemem(err);
  if (!opts) return out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (o->val) out.emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(opts);
  return out;
}

std::string QuoteConnValue(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& conninfo, int* status,
                                         std::string* error) {
  if (!LoadClientLibrary(error)) {
    *status = kStatusError;
    return nullptr;
  }
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (!c || PQstatus(c) != CONNECTION_OK) {
    if (error) *error = c ? PQerrorMessage(c) : "cannot connect";
    if (c) PQfinish(c);
    *status = kStatusError;
    return nullptr;
  }
  PQsetNoticeProcessor(c, IgnoreNotice, nullptr);
  auto conn = std::make_unique<PgConnection>(c);
  int s = conn->Exec(std::string("SET lock_timeout = '") + kLockTimeout + "'");
  if (s < 0) {
    if (error) *error = conn->LastError();
    *status = s;
    return nullptr;
  }
  *status = 0;
  return conn;
}

std::string PostgresDatabaseName(const std::string& conninfo) {
  for (auto& [k, v] : ParseConninfo(conninfo)) {
    if (k == "dbname") return v;
  }
  return "";
}

std::string PostgresWithDatabase(const std::string& conninfo, const std::string& dbname) {
  std::string out;
  for (auto& [k, v] : ParseConninfo(conninfo)) {
    if (k == "dbname") continue;
    out += k + "=" + QuoteConnValue(v) + " ";
  }
  out += "dbname=" + QuoteConnValue(dbname);
  return out;
}

int CreatePostgresDatabase(const std::string& conninfo, const std::string& dbname, bool* created,
                           std::string* error) {
  *created = false;
  int status = 0;
  auto admin = OpenPostgres(PostgresWithDatabase(conninfo, "postgres"), &status, error);
  if (!admin) return status;
  auto q = admin->Prepare("SELECT 1 FROM pg_database WHERE datname = ?", false, &status);
  if (!q) {
    if (error) *error = admin->LastError();
    return status;
  }
  q->BindText(1, dbname.data(), dbname.size());
  int rc = q->Step();
  if (rc < 0) {
    if (error) *error = admin->LastError();
    return rc;
  }
  if (rc == kRow) return 0;
  // Any byte is a character and text compares bytewise: the rows hold the
  // application's own bytes.
  rc = admin->Exec("CREATE DATABASE " + QuoteIdentifier(dbname) +
                   " TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'");
  if (rc < 0) {
    if (error) *error = admin->LastError();
    return rc;
  }
  *created = true;
  return 0;
}

int DropPostgresDatabase(const std::string& conninfo, const std::string& dbname,
                         std::string* error) {
  int status = 0;
  auto admin = OpenPostgres(PostgresWithDatabase(conninfo, "postgres"), &status, error);
  if (!admin) return status;
  int rc = admin->Exec("DROP DATABASE IF EXISTS " + QuoteIdentifier(dbname) + " WITH (FORCE)");
  if (rc < 0 && error) *error = admin->LastError();
  return rc;
}

}  // namespace fw::dbe
