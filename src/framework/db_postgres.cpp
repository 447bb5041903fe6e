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
#define TP_PQ_FUNCTIONS(X)                                                                       \
  X(PQclear) X(PQcmdTuples) X(PQconnectdb) X(PQconninfoFree) X(PQconninfoParse)                  \
  X(PQenterPipelineMode) X(PQerrorMessage) X(PQexec) X(PQexecParams) X(PQexecPrepared)           \
  X(PQexitPipelineMode) X(PQfinish) X(PQfname) X(PQfreemem) X(PQftype) X(PQgetResult)            \
  X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQntuples) X(PQpipelineSync)        \
  X(PQprepare) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus)                   \
  X(PQsendPrepare) X(PQsendQueryParams) X(PQsendQueryPrepared) X(PQsetNoticeProcessor)           \
  X(PQstatus) X(PQtransactionStatus)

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
#define TP_PQ_LOAD(name)                                                            \
  if (all) {                                                                        \
    name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name));                  \
    if (name == nullptr) {                                                          \
      all = false;                                                                  \
      why = std::string("the PostgreSQL client library ") + kClientLibrary +        \
            " has no function " #name;                                              \
    }                                                                               \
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
      std::string all;
      for (auto& d : deferred_) all += d + "; ";
      deferred_.clear();
      int s = ExecNow(all);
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
    deferred_.push_back(sql);
    return 0;
  }

  int Exec(const std::string& sql) override {
    if (Deferrable(sql)) {
      deferred_.push_back(sql);
      return 0;
    }
    if (!deferred_.empty()) {
      bool rollback = sql.rfind("ROLLBACK", 0) == 0 && sql.rfind("ROLLBACK TO", 0) != 0;
      bool commit = sql == "COMMIT";
      // A transaction the server has not seen yet, ended with nothing done
      // in it: there is nothing to send.
      bool unseen = deferred_.front() == "BEGIN" && PQtransactionStatus(conn_) == PQTRANS_IDLE &&
                    std::all_of(deferred_.begin(), deferred_.end(), Deferrable);
      if (rollback || (commit && unseen)) {
        // A full rollback also makes the queued statements moot.
        deferred_.clear();
        if (unseen) return 0;
      } else {
        // Anything else runs after them in the same simple query.
        std::string all;
        for (auto& d : deferred_) all += d + "; ";
        deferred_.clear();
        return ExecNow(all + sql);
      }
    }
    return ExecNow(sql);
  }

  void Forget(const std::string& text) override {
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

  // Runs statement `st` with its arguments: under a named server-side
  // statement per SQL text and parameter types when it is cached (prepared
  // at its first use, in the same round trip as that use), an unnamed one
  // otherwise. Queued statements go first, in the same round trip.
  PGresult* Run(PgStatement* st, int* status) {
    const int n = static_cast<int>(st->oids_.size());
    const Oid* oids = st->oids_.data();
    const int result_format = st->text_results_ ? 0 : 1;
    const std::string* name = nullptr;
    std::string key;  // of a statement to prepare now
    if (st->cached_) {
      if (st->prepared_name_ && st->prepared_generation_ == generation_ &&
          st->prepared_oids_ == st->oids_) {
        name = st->prepared_name_;
      } else {
        key = st->sql_;
        key += '\x01';
        for (int i = 0; i < n; ++i) key += std::to_string(oids[i]) + ",";
        auto it = prepared_.find(key);
        if (it != prepared_.end()) {
          key.clear();
        } else {
          it = prepared_.emplace(key, "tp" + std::to_string(++next_name_)).first;
        }
        name = &it->second;
        st->prepared_name_ = name;
        st->prepared_oids_ = st->oids_;
        st->prepared_generation_ = generation_;
      }
    }
    const bool prepare = !key.empty();
    if (!prepare && deferred_.empty()) {
      PGresult* r =
          name ? PQexecPrepared(conn_, name->c_str(), n, st->values_.data(), st->lengths_.data(),
                                st->formats_.data(), result_format)
               : PQexecParams(conn_, st->sql_.c_str(), n, oids, st->values_.data(),
                              st->lengths_.data(), st->formats_.data(), result_format);
      return Checked(r, status);
    }
    bool prepared = false;
    PGresult* r = RunPipelined(st, name, prepare, &prepared, status);
    if (prepare && !prepared) {
      // Not prepared after all: the next use prepares it again.
      prepared_.erase(key);
      st->prepared_name_ = nullptr;
    }
    return r;
  }

  // The queued statements, the preparation of `name` when `prepare`, and
  // the statement (the prepared statement `name`, else its SQL) sent as one
  // pipeline: one round trip. `*prepared` tells whether the preparation was
  // done.
  PGresult* RunPipelined(PgStatement* st, const std::string* name, bool prepare, bool* prepared,
                         int* status) {
    const int n = static_cast<int>(st->oids_.size());
    const Oid* oids = st->oids_.data();
    const char* const* values = st->values_.data();
    const int* lengths = st->lengths_.data();
    const int* formats = st->formats_.data();
    const int result_format = st->text_results_ ? 0 : 1;
    std::vector<std::string> queued;
    queued.swap(deferred_);
    if (PQenterPipelineMode(conn_) != 1) {
      // No pipeline: one round trip after the other.
      if (!queued.empty()) {
        std::string all;
        for (auto& d : queued) all += d + "; ";
        ResultPtr q(PQexec(conn_, all.c_str()));
        if (!q || PQresultStatus(q.get()) != PGRES_COMMAND_OK) {
          *status = Fail(q.get());
          return nullptr;
        }
      }
      if (prepare) {
        ResultPtr p(PQprepare(conn_, name->c_str(), st->sql_.c_str(), n, oids));
        if (!p || PQresultStatus(p.get()) != PGRES_COMMAND_OK) {
          *status = Fail(p.get());
          return nullptr;
        }
        *prepared = true;
      }
      PGresult* r = name ? PQexecPrepared(conn_, name->c_str(), n, values, lengths, formats,
                                          result_format)
                         : PQexecParams(conn_, st->sql_.c_str(), n, oids, values, lengths,
                                        formats, result_format);
      return Checked(r, status);
    }
    bool sent = true;
    for (auto& d : queued) {
      sent = sent && PQsendQueryParams(conn_, d.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                                       0) == 1;
    }
    if (prepare) sent = sent && PQsendPrepare(conn_, name->c_str(), st->sql_.c_str(), n, oids) == 1;
    sent = sent && (name ? PQsendQueryPrepared(conn_, name->c_str(), n, values, lengths, formats,
                                               result_format)
                         : PQsendQueryParams(conn_, st->sql_.c_str(), n, oids, values, lengths,
                                             formats, result_format)) == 1;
    sent = PQpipelineSync(conn_) == 1 && sent;
    // Results: each request's, ended by a null, then the synchronisation
    // point. The first failure is the statement's failure; the requests
    // after it are skipped by the server.
    const size_t prepare_at = prepare ? queued.size() : SIZE_MAX;
    const size_t last = queued.size() + (prepare ? 1 : 0);
    size_t request = 0;
    PGresult* result = nullptr;
    *status = 0;
    for (;;) {
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        ++request;
        if (request > last + 1) break;  // nothing more will come
        continue;
      }
      ExecStatusType st_kind = PQresultStatus(r);
      if (st_kind == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      bool ok = st_kind == PGRES_COMMAND_OK || st_kind == PGRES_TUPLES_OK;
      if (!ok && *status == 0) {
        *status = st_kind == PGRES_PIPELINE_ABORTED ? kStatusError : Fail(r);
      }
      if (ok && request == prepare_at) *prepared = true;
      if (ok && request == last && *status == 0 && !result) {
        result = r;
      } else {
        PQclear(r);
      }
    }
    PQexitPipelineMode(conn_);
    if (!sent && *status == 0) *status = Fail(nullptr);
    if (*status < 0) {
      if (result) PQclear(result);
      return nullptr;
    }
    return result;
  }

  int ExecNow(const std::string& sql) {
    ResultPtr r(PQexec(conn_, sql.c_str()));
    ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return 0;
    return Fail(r.get());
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
  std::vector<std::string> deferred_;  // statements queued by Defer or Exec
  int next_name_ = 0;
  uint64_t generation_ = 0;  // of the names of server-side statements
  std::string last_error_;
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
    PGresult* r = conn_->Run(this, &status);
    if (!r) return status;
    res_.reset(r);
    nrows_ = PQntuples(r);
    const char* ct = PQcmdTuples(r);
    changes_ = (ct && *ct) ? std::strtoll(ct, nullptr, 10) : 0;
    row_ = -1;
  }
  if (++row_ < nrows_) return kRow;
  return kDone;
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
