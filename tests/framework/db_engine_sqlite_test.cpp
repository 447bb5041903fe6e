// The SQLite engine under the database layer keeps the engine's small blocks
// for reuse: values of every size, strings that grow in place or move, and
// several statements holding values at once come back exactly as written. A
// savepoint's statement journal that outgrows its memory still works. The
// write-ahead log, gathered in memory a commit at a time, holds every commit
// for other connections and processes as soon as it is made.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/db_engine.h"
#include "framework/globals.h"
#include "gtest/gtest.h"

namespace {

namespace dbe = fw::dbe;

// A text of `n` bytes that differs from every other length's text.
std::string TextOf(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + n) % 26);
  return s;
}

class SqliteEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tp_sqlite_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    int status = 0;
    std::string error;
    c_ = dbe::OpenSqlite(dir_ + "/t.db", &status, &error, 1000);
    ASSERT_TRUE(c_) << error;
    ASSERT_EQ(c_->Exec("CREATE TABLE t (k integer PRIMARY KEY, v text)"), 0) << c_->LastError();
  }
  void TearDown() override {
    c_.reset();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Runs `work` on a connection of its own in a child process that ends
  // without closing it; true when the child opened it and `work` succeeded.
  // No connection of this process may be open across the fork.
  bool InChildEndedWithoutClose(const std::function<bool(dbe::Connection*)>& work) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      int s = 0;
      std::string e;
      std::unique_ptr<dbe::Connection> c = dbe::OpenSqlite(dir_ + "/t.db", &s, &e, 1000);
      _exit(c && work(c.get()) ? 0 : 1);
    }
    int child_status = 0;
    return waitpid(child, &child_status, 0) == child && WIFEXITED(child_status) &&
           WEXITSTATUS(child_status) == 0;
  }

  std::string dir_;
  std::unique_ptr<dbe::Connection> c_;
};

// Lengths on both sides of every size class the engine's blocks come in, and
// past the largest kept block.
const std::vector<size_t> kLengths = {0,   1,   14,  15,  16,  17,  30,  31,  32,   33,
                                      100, 239, 240, 241, 254, 255, 256, 257, 1000, 70000};

TEST_F(SqliteEngineTest, ValuesOfEverySizeComeBackExactly) {
  int status = 0;
  dbe::Statement* insert = c_->Cached("INSERT INTO t (k, v) VALUES (?, ?)", &status);
  ASSERT_TRUE(insert) << c_->LastError();
  for (size_t n : kLengths) {
    dbe::StatementUse use(insert);
    const std::string v = TextOf(n);
    insert->BindInt(1, static_cast<int64_t>(n));
    insert->BindText(2, v.data(), v.size());
    ASSERT_EQ(insert->Step(), dbe::kDone) << c_->LastError();
  }
  // Read three times, so that blocks freed by one pass are given out again
  // to the next; the doubled value and the running concatenation make the
  // engine grow strings, moving them from one block size to another.
  for (int pass = 0; pass < 3; ++pass) {
    dbe::Statement* select = c_->Cached(
        "SELECT k, v, v || v, group_concat(v, '|') OVER (ORDER BY k) FROM t ORDER BY k", &status);
    ASSERT_TRUE(select) << c_->LastError();
    dbe::StatementUse use(select);
    std::string running;
    for (size_t n : kLengths) {
      ASSERT_EQ(select->Step(), dbe::kRow) << c_->LastError();
      const std::string v = TextOf(n);
      running += (running.empty() && n == kLengths.front() ? "" : "|") + v;
      EXPECT_EQ(select->Int(0), static_cast<int64_t>(n));
      EXPECT_EQ(select->Bytes(1), v) << "length " << n;
      EXPECT_EQ(select->Bytes(2), v + v) << "length " << n;
      EXPECT_EQ(select->Bytes(3), running) << "length " << n;
    }
    EXPECT_EQ(select->Step(), dbe::kDone);
  }
}

TEST_F(SqliteEngineTest, StatementsHoldingValuesAtOnceKeepTheirOwn) {
  ASSERT_EQ(c_->Exec("BEGIN"), 0);
  int status = 0;
  dbe::Statement* insert = c_->Cached("INSERT INTO t (k, v) VALUES (?, ?)", &status);
  ASSERT_TRUE(insert) << c_->LastError();
  for (int k = 0; k < 300; ++k) {
    dbe::StatementUse use(insert);
    const std::string v = TextOf(static_cast<size_t>(k));
    insert->BindInt(1, k);
    insert->BindText(2, v.data(), v.size());
    ASSERT_EQ(insert->Step(), dbe::kDone) << c_->LastError();
  }
  ASSERT_EQ(c_->Exec("COMMIT"), 0) << c_->LastError();
  // Two cursors walk the table in opposite orders, each holding its row's
  // value while the other steps.
  dbe::Statement* up = c_->Cached("SELECT k, v FROM t ORDER BY k", &status);
  dbe::Statement* down = c_->Cached("SELECT k, v FROM t ORDER BY k DESC", &status);
  ASSERT_TRUE(up && down) << c_->LastError();
  dbe::StatementUse use_up(up), use_down(down);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(up->Step(), dbe::kRow);
    ASSERT_EQ(down->Step(), dbe::kRow);
    const std::string up_value(up->Bytes(1)), down_value(down->Bytes(1));
    EXPECT_EQ(up_value, TextOf(static_cast<size_t>(i)));
    EXPECT_EQ(down_value, TextOf(static_cast<size_t>(299 - i)));
  }
}

// A savepoint that changes more pages than the statement journal keeps in
// memory moves the journal to a temporary file in the middle of a statement;
// the statement still succeeds, and a rollback to the savepoint afterwards
// reads every page's first image back from that file. Done twice in one
// transaction: the second savepoint starts with the file already there.
TEST_F(SqliteEngineTest, SavepointLargerThanTheJournalsMemoryCommitsAndRollsBack) {
  // About 12 MB of committed rows, well past the journal's memory.
  constexpr int kRows = 20000;
  const std::string fill =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kRows) + ") INSERT INTO t (k, v) SELECT i, printf('%0600d', i) FROM n";
  ASSERT_EQ(c_->Exec(fill), 0) << c_->LastError();
  const std::string total = "SELECT count(*), sum(length(v)), sum(CAST(v AS integer)) FROM t";
  auto totals = [&] {
    int status = 0;
    std::unique_ptr<dbe::Statement> s = c_->Prepare(total, false, &status);
    EXPECT_TRUE(s) << c_->LastError();
    if (!s || s->Step() != dbe::kRow) return std::string("no row");
    return s->Text(0) + "/" + s->Text(1) + "/" + s->Text(2);
  };
  const std::string before = totals();
  ASSERT_EQ(before, "20000/12000000/200010000");

  ASSERT_EQ(c_->Exec("BEGIN IMMEDIATE"), 0) << c_->LastError();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(c_->Exec("SAVEPOINT doc"), 0) << c_->LastError();
    ASSERT_EQ(c_->Exec("UPDATE t SET v = printf('%0600d', k * 2)"), 0) << c_->LastError();
    EXPECT_EQ(totals(), "20000/12000000/400020000");
    ASSERT_EQ(c_->Exec("ROLLBACK TO SAVEPOINT doc; RELEASE SAVEPOINT doc"), 0) << c_->LastError();
    EXPECT_EQ(totals(), before);
  }
  ASSERT_EQ(c_->Exec("SAVEPOINT doc"), 0) << c_->LastError();
  ASSERT_EQ(c_->Exec("UPDATE t SET v = printf('%0600d', k * 3)"), 0) << c_->LastError();
  ASSERT_EQ(c_->Exec("RELEASE SAVEPOINT doc; COMMIT"), 0) << c_->LastError();
  EXPECT_EQ(totals(), "20000/12000000/600030000");
}

// Another connection (its own handle on the log) sees each commit at once,
// whether it is one row or more than the log gathers in memory, and nothing
// of a transaction rolled back. A process that ends mid-transaction, without
// closing, leaves its commits and none of the rest.
TEST_F(SqliteEngineTest, EveryCommitIsOnFileForOtherConnectionsAtOnce) {
  int status = 0;
  std::string error;
  std::unique_ptr<dbe::Connection> other = dbe::OpenSqlite(dir_ + "/t.db", &status, &error, 1000);
  ASSERT_TRUE(other) << error;
  auto count = [](dbe::Connection* c) {
    int s = 0;
    std::unique_ptr<dbe::Statement> q =
        c->Prepare("SELECT count(*) || '/' || coalesce(sum(k), 0) FROM t", false, &s);
    if (!q || q->Step() != dbe::kRow) return std::string("no row: ") + c->LastError();
    return q->Text(0);
  };
  // Rows k in [from, to) with 600-byte values, in one transaction.
  auto insert = [&](dbe::Connection* c, int from, int to) {
    return c->Exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                   " UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(to) +
                   ") INSERT INTO t (k, v) SELECT i, printf('%0600d', i) FROM n");
  };
  struct Case {
    const char* what;
    int from, to;
    bool commit;
    const char* seen;  // by the other connection afterwards
  };
  const Case cases[] = {{"one row", 1, 2, true, "1/1"},
                        {"two rows", 2, 4, true, "3/6"},
                        {"rolled back, past the memory", 100, 4100, false, "3/6"},
                        {"committed, past the memory", 100, 4100, true, "4003/8398006"},
                        {"one row after it", 5, 6, true, "4004/8398011"}};
  for (const Case& c : cases) {
    ASSERT_EQ(c_->Exec("BEGIN IMMEDIATE"), 0) << c.what << ": " << c_->LastError();
    ASSERT_EQ(insert(c_.get(), c.from, c.to), 0) << c.what << ": " << c_->LastError();
    ASSERT_EQ(c_->Exec(c.commit ? "COMMIT" : "ROLLBACK"), 0) << c.what << ": " << c_->LastError();
    EXPECT_EQ(count(other.get()), c.seen) << c.what;
    EXPECT_EQ(count(c_.get()), c.seen) << c.what;
  }

  // No connection is open across the fork: the child opens its own.
  c_.reset();
  other.reset();
  // The child ends without closing: its last transaction is not committed.
  ASSERT_TRUE(InChildEndedWithoutClose([&](dbe::Connection* c) {
    return c->Exec("BEGIN IMMEDIATE") == 0 && insert(c, 10, 11) == 0 && c->Exec("COMMIT") == 0 &&
           c->Exec("BEGIN IMMEDIATE") == 0 && insert(c, 20000, 24000) == 0;
  }));
  std::unique_ptr<dbe::Connection> after = dbe::OpenSqlite(dir_ + "/t.db", &status, &error, 1000);
  ASSERT_TRUE(after) << error;
  EXPECT_EQ(count(after.get()), "4005/8398021");
  int s = 0;
  std::unique_ptr<dbe::Statement> check = after->Prepare("PRAGMA integrity_check", false, &s);
  ASSERT_TRUE(check && check->Step() == dbe::kRow);
  EXPECT_EQ(check->Text(0), "ok");
}

// Transaction control run through Exec again and again on one connection
// (the connection keeps these statements prepared): each failure gives its
// status and message and leaves the transaction as the engine left it, and
// the same text then works again. A COMMIT refused by a deferred check keeps
// its transaction open (another writer still waits) until it commits or
// rolls back; savepoints set again after a rollback to them nest as before.
// The connection's close still closes the file: the last close removes the
// log.
TEST_F(SqliteEngineTest, TransactionControlFailsAndWorksAgainOnTheSameConnection) {
  int status = 0;
  std::string error;
  std::unique_ptr<dbe::Connection> other = dbe::OpenSqlite(dir_ + "/t.db", &status, &error, 1000);
  ASSERT_TRUE(other) << error;
  other->SetNoWait(true);
  c_->SetNoWait(true);
  ASSERT_EQ(c_->Exec("PRAGMA foreign_keys = ON"), 0) << c_->LastError();
  ASSERT_EQ(c_->Exec("CREATE TABLE p (k integer PRIMARY KEY);"
                     "CREATE TABLE d (k integer PRIMARY KEY, "
                     "p integer REFERENCES p (k) DEFERRABLE INITIALLY DEFERRED)"),
            0)
      << c_->LastError();
  auto rows = [](dbe::Connection* c, const std::string& table) {
    int s = 0;
    std::unique_ptr<dbe::Statement> q =
        c->Prepare("SELECT coalesce(group_concat(k, ','), '') FROM (SELECT k FROM " + table +
                       " ORDER BY k)",
                   false, &s);
    if (!q || q->Step() != dbe::kRow) return std::string("no row: ") + c->LastError();
    return q->Text(0);
  };
  struct Step {
    bool on_other;       // run on the other connection
    const char* sql;
    int status;          // Exec's answer
    const char* error;   // a part of LastError after a failure
  };
  const Step steps[] = {
      {false, "COMMIT", fw::kStatusError, "no transaction is active"},
      {false, "COMMIT", fw::kStatusError, "no transaction is active"},
      {false, "ROLLBACK", fw::kStatusError, "no transaction is active"},
      {false, "RELEASE SAVEPOINT a", fw::kStatusError, "no such savepoint"},
      // A commit refused, its transaction still open, then rolled back.
      {false, "BEGIN IMMEDIATE", 0, ""},
      {false, "INSERT INTO d VALUES (1, 9)", 0, ""},
      {false, "COMMIT", fw::kStatusError, "FOREIGN KEY constraint failed"},
      {true, "BEGIN IMMEDIATE", fw::kStatusTableLocked, "locked"},
      {false, "COMMIT", fw::kStatusError, "FOREIGN KEY constraint failed"},
      {false, "ROLLBACK", 0, ""},
      {false, "ROLLBACK", fw::kStatusError, "no transaction is active"},
      // Refused, mended in the same transaction, committed.
      {false, "BEGIN IMMEDIATE", 0, ""},
      {false, "INSERT INTO d VALUES (2, 8)", 0, ""},
      {false, "COMMIT", fw::kStatusError, "FOREIGN KEY constraint failed"},
      {false, "INSERT INTO p VALUES (8)", 0, ""},
      {false, "COMMIT", 0, ""},
      // A begin refused while the other connection writes, then taken.
      {true, "BEGIN IMMEDIATE", 0, ""},
      {false, "BEGIN IMMEDIATE", fw::kStatusTableLocked, "locked"},
      {true, "COMMIT", 0, ""},
      {false, "BEGIN IMMEDIATE", 0, ""},
      // Savepoints: an inner one rolled back and set again, an outer one
      // rolled back after its release and set again, a release of a
      // savepoint already released.
      {false, "SAVEPOINT a", 0, ""},
      {false, "INSERT INTO t VALUES (1, 'a')", 0, ""},
      {false, "SAVEPOINT b", 0, ""},
      {false, "INSERT INTO t VALUES (2, 'b')", 0, ""},
      {false, "ROLLBACK TO SAVEPOINT b", 0, ""},
      {false, "RELEASE SAVEPOINT b", 0, ""},
      {false, "SAVEPOINT b", 0, ""},
      {false, "INSERT INTO t VALUES (3, 'b')", 0, ""},
      {false, "RELEASE SAVEPOINT b", 0, ""},
      {false, "RELEASE SAVEPOINT b", fw::kStatusError, "no such savepoint"},
      {false, "RELEASE SAVEPOINT a", 0, ""},
      {false, "SAVEPOINT a", 0, ""},
      {false, "INSERT INTO t VALUES (4, 'a')", 0, ""},
      {false, "SAVEPOINT b", 0, ""},
      {false, "INSERT INTO t VALUES (5, 'b')", 0, ""},
      {false, "ROLLBACK TO SAVEPOINT a", 0, ""},
      {false, "RELEASE SAVEPOINT a", 0, ""},
      {false, "SAVEPOINT a", 0, ""},
      {false, "INSERT INTO t VALUES (6, 'a')", 0, ""},
      {false, "RELEASE SAVEPOINT a", 0, ""},
      {false, "COMMIT", 0, ""},
  };
  int n = 0;
  for (const Step& step : steps) {
    dbe::Connection* c = step.on_other ? other.get() : c_.get();
    const std::string what = std::to_string(++n) + ": " + step.sql;
    ASSERT_EQ(c->Exec(step.sql), step.status) << what << ": " << c->LastError();
    if (step.status != 0) {
      EXPECT_NE(c->LastError().find(step.error), std::string::npos) << what;
    }
  }
  for (dbe::Connection* c : {c_.get(), other.get()}) {
    EXPECT_EQ(rows(c, "t"), "1,3,6");
    EXPECT_EQ(rows(c, "d"), "2");
    EXPECT_EQ(rows(c, "p"), "8");
  }
  c_.reset();
  other.reset();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/t.db-wal"))
      << "a connection closed with statements left open keeps the file";
}

// The write-ahead log between checkpoints: each connection copies it into
// the database once it holds the project's number of pages (not at every
// thousand, the engine's own setting), with the journal mode and syncs
// unchanged. A run of many commits that passes that number leaves a log no
// larger than it (and a commit's worth), ended without a close, and every
// commit is there after it.
TEST_F(SqliteEngineTest, TheLogIsCopiedAfterItsPagesAndStaysBoundedOverALongRun) {
  auto value = [](dbe::Connection* c, const std::string& pragma) {
    int s = 0;
    std::unique_ptr<dbe::Statement> q = c->Prepare("PRAGMA " + pragma, false, &s);
    if (!q || q->Step() != dbe::kRow) return std::string("no row: ") + c->LastError();
    return q->Text(0);
  };
  EXPECT_EQ(value(c_.get(), "journal_mode"), "wal");
  EXPECT_EQ(value(c_.get(), "synchronous"), "1") << "NORMAL";
  EXPECT_EQ(value(c_.get(), "wal_autocheckpoint"), std::to_string(dbe::kWalCheckpointPages));
  const int page = std::stoi(value(c_.get(), "page_size"));

  // Commits of 200 rows of about a page each, past the log's pages and a
  // half, in a process that ends without closing.
  constexpr int kRowsACommit = 200;
  const int commits = dbe::kWalCheckpointPages * 3 / 2 / kRowsACommit + 1;
  c_.reset();
  ASSERT_TRUE(InChildEndedWithoutClose([&](dbe::Connection* c) {
    bool ok = true;
    for (int i = 0; ok && i < commits; ++i) {
      const int from = i * kRowsACommit;
      ok = c->Exec("BEGIN IMMEDIATE") == 0 &&
           c->Exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                   " UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                   std::to_string(from + kRowsACommit) +
                   ") INSERT INTO t (k, v) SELECT i, printf('%03900d', i) FROM n") == 0 &&
           c->Exec("COMMIT") == 0;
    }
    return ok;
  }));
  std::error_code ec;
  const auto log_bytes = std::filesystem::file_size(dir_ + "/t.db-wal", ec);
  ASSERT_FALSE(ec) << "the log is left by a process that did not close";
  EXPECT_LE(log_bytes,
            static_cast<uintmax_t>(dbe::kWalCheckpointPages + 2 * kRowsACommit) * (page + 24));
  int status = 0;
  std::string error;
  std::unique_ptr<dbe::Connection> after = dbe::OpenSqlite(dir_ + "/t.db", &status, &error, 1000);
  ASSERT_TRUE(after) << error;
  int s = 0;
  std::unique_ptr<dbe::Statement> q = after->Prepare("SELECT count(*) FROM t", false, &s);
  ASSERT_TRUE(q && q->Step() == dbe::kRow);
  EXPECT_EQ(q->Int(0), static_cast<int64_t>(commits) * kRowsACommit);
  EXPECT_EQ(value(after.get(), "integrity_check"), "ok");
}

}  // namespace
