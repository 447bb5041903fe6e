// The PostgreSQL engine under the database layer: transaction and savepoint
// statements travel with the statement after them, statements are prepared
// at their first use in the same round trip, writes sent ahead go with the
// next statement, and every failure is still reported by the statement that
// caused it or, for a write sent ahead, by the synchronisation and commit.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "framework/db_engine.h"
#include "framework/globals.h"
#include "gtest/gtest.h"

namespace {

namespace dbe = fw::dbe;

class PgEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = tptest::TestPostgres();
    if (server_.empty()) return;
    db_name_ = "tp_engine_test_" + std::to_string(getpid());
    bool created = false;
    std::string error;
    ASSERT_EQ(dbe::CreatePostgresDatabase(server_, db_name_, &created, &error), 0) << error;
  }
  static void TearDownTestSuite() {
    if (server_.empty()) return;
    std::string error;
    dbe::DropPostgresDatabase(server_, db_name_, &error);
  }

  void SetUp() override {
    if (server_.empty()) GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
    a_ = Open();
    b_ = Open();
    ASSERT_TRUE(a_ && b_);
    ASSERT_EQ(a_->Exec("DROP TABLE IF EXISTS t; CREATE TABLE t (k bigint PRIMARY KEY, v text)"),
              0)
        << a_->LastError();
  }

  static std::unique_ptr<dbe::Connection> Open() {
    int status = 0;
    std::string error;
    auto c = dbe::OpenPostgres(dbe::PostgresWithDatabase(server_, db_name_), &status, &error);
    EXPECT_TRUE(c) << error;
    return c;
  }

  // Inserts (k, v) on `c`; the result of the step.
  static int Insert(dbe::Connection* c, int64_t k, const std::string& v = "x") {
    int status = 0;
    dbe::Statement* st = c->Cached("INSERT INTO t (k, v) VALUES (?, ?)", &status);
    if (!st) return status;
    dbe::StatementUse use(st);
    st->BindInt(1, k);
    st->BindText(2, v.data(), v.size());
    return st->Step();
  }

  // Queues the insert of (k, v) on `c` (Statement::Send); its status.
  static int SendInsert(dbe::Connection* c, int64_t k, const std::string& v = "x") {
    int status = 0;
    dbe::Statement* st = c->Cached("INSERT INTO t (k, v) VALUES (?, ?)", &status);
    if (!st) return status;
    std::string copy = v;  // gone before the write is sent
    st->BindInt(1, k);
    st->BindText(2, copy.data(), copy.size());
    return st->Send();
  }

  // The keys of t in order, as `c` sees them.
  static std::vector<int64_t> Keys(dbe::Connection* c) {
    std::vector<int64_t> out;
    int status = 0;
    dbe::Statement* st = c->Cached("SELECT k FROM t ORDER BY k", &status);
    EXPECT_TRUE(st) << c->LastError();
    if (!st) return out;
    dbe::StatementUse use(st);
    int rc;
    while ((rc = st->Step()) == dbe::kRow) out.push_back(st->Int(0));
    EXPECT_EQ(rc, dbe::kDone) << c->LastError();
    return out;
  }

  static std::string server_;
  static std::string db_name_;
  std::unique_ptr<dbe::Connection> a_, b_;
};

std::string PgEngineTest::server_;
std::string PgEngineTest::db_name_;

using KeyList = std::vector<int64_t>;

TEST_F(PgEngineTest, TransactionsBegunWithTheirFirstStatementEndAsAsked) {
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(Insert(a_.get(), 1), dbe::kDone) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), KeyList{});  // not committed yet: the transaction did begin
  ASSERT_EQ(a_->Exec("ROLLBACK"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), KeyList{});

  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(Insert(a_.get(), 2), dbe::kDone) << a_->LastError();
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), KeyList{2});

  // Transactions with nothing in them, then a write outside any: it is
  // seen at once, so no transaction was left open.
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT s1"), 0);
  ASSERT_EQ(a_->Exec("RELEASE SAVEPOINT s1"), 0);
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("ROLLBACK"), 0) << a_->LastError();
  ASSERT_EQ(Insert(a_.get(), 3), dbe::kDone) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{2, 3}));

  // A transaction begun by a plain command runs it inside.
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("DELETE FROM t WHERE k = 2"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("ROLLBACK"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{2, 3}));
}

TEST_F(PgEngineTest, DuplicateKeyIsReportedAtTheStatementAndItsSavepointUndoesIt) {
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT d1"), 0);
  ASSERT_EQ(Insert(a_.get(), 1), dbe::kDone) << a_->LastError();
  ASSERT_EQ(a_->Exec("RELEASE SAVEPOINT d1"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT d2"), 0);
  ASSERT_EQ(Insert(a_.get(), 5), dbe::kDone) << a_->LastError();
  EXPECT_EQ(Insert(a_.get(), 1), fw::kStatusDuplicate);
  // The document's savepoint undoes its part and the transaction goes on.
  ASSERT_EQ(a_->Exec("ROLLBACK TO SAVEPOINT d2"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("RELEASE SAVEPOINT d2"), 0);
  ASSERT_EQ(Insert(a_.get(), 2), dbe::kDone) << a_->LastError();
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{1, 2}));
}

TEST_F(PgEngineTest, StatementRefusedAtParseAfterASavepointLeavesTheTransactionUsable) {
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(Insert(a_.get(), 1), dbe::kDone) << a_->LastError();
  ASSERT_EQ(a_->Exec("SAVEPOINT c1"), 0);
  int status = 0;
  EXPECT_FALSE(a_->Prepare("SELECT nosuch FROM t", false, &status));
  EXPECT_EQ(status, fw::kStatusError);
  ASSERT_EQ(a_->Exec("ROLLBACK TO SAVEPOINT c1"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("RELEASE SAVEPOINT c1"), 0);
  ASSERT_EQ(Insert(a_.get(), 2), dbe::kDone) << a_->LastError();
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{1, 2}));
}

// A statement run once is parsed with its execution: what it does, and any
// failure, show at its Step, with the transaction and savepoint queued
// before it.
TEST_F(PgEngineTest, StatementRunOnceReportsItsResultAndFailureAtItsStep) {
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT o1"), 0);
  int status = 0;
  auto ins = a_->PrepareOnce("INSERT INTO t (k, v) VALUES (?, 'it''s ?')", &status);
  ASSERT_TRUE(ins) << a_->LastError();
  ins->BindInt(1, 1);
  ASSERT_EQ(ins->Step(), dbe::kDone) << a_->LastError();
  EXPECT_EQ(ins->Changes(), 1);
  ins->Reset();
  ins->BindInt(1, 2);
  ASSERT_EQ(ins->Step(), dbe::kDone) << a_->LastError() << "run again";
  ins->Reset();
  EXPECT_EQ(ins->Step(), fw::kStatusDuplicate) << "key 2 again";
  ASSERT_EQ(a_->Exec("ROLLBACK TO SAVEPOINT o1"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("RELEASE SAVEPOINT o1"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT o2"), 0);
  ASSERT_EQ(Insert(a_.get(), 3), dbe::kDone) << a_->LastError();
  auto bad = a_->PrepareOnce("SELECT nosuch FROM t", &status);
  ASSERT_TRUE(bad) << "refused only when run";
  EXPECT_EQ(bad->Step(), fw::kStatusError);
  EXPECT_NE(a_->LastError().find("nosuch"), std::string::npos) << a_->LastError();
  ASSERT_EQ(a_->Exec("ROLLBACK TO SAVEPOINT o2"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("RELEASE SAVEPOINT o2"), 0);
  ASSERT_EQ(Insert(a_.get(), 4), dbe::kDone) << a_->LastError();
  auto sel = a_->PrepareOnce("SELECT k, v FROM t WHERE k >= ? ORDER BY k", &status);
  ASSERT_TRUE(sel);
  sel->BindInt(1, 0);
  ASSERT_EQ(sel->Step(), dbe::kRow) << a_->LastError();
  EXPECT_EQ(sel->Int(0), 4);
  EXPECT_EQ(sel->Bytes(1), "x");
  EXPECT_EQ(sel->Step(), dbe::kDone);
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{4}));
}

TEST_F(PgEngineTest, LockTimeOutIsReportedAtTheStatementThatWaited) {
  ASSERT_EQ(Insert(a_.get(), 1), dbe::kDone) << a_->LastError();
  ASSERT_EQ(Insert(a_.get(), 2), dbe::kDone) << a_->LastError();
  ASSERT_EQ(b_->Exec("BEGIN"), 0);
  ASSERT_EQ(b_->Exec("UPDATE t SET v = 'b' WHERE k = 1"), 0) << b_->LastError();
  ASSERT_EQ(a_->Exec("SET lock_timeout = '1ms'"), 0);
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT w1"), 0);
  int status = 0;
  dbe::Statement* upd = a_->Cached("UPDATE t SET v = ? WHERE k = ?", &status);
  ASSERT_TRUE(upd);
  {
    dbe::StatementUse use(upd);
    upd->BindText(1, "a", 1);
    upd->BindInt(2, 1);
    EXPECT_EQ(upd->Step(), fw::kStatusRowLocked);
  }
  ASSERT_EQ(a_->Exec("ROLLBACK TO SAVEPOINT w1"), 0) << a_->LastError();
  {
    dbe::StatementUse use(upd);
    upd->BindText(1, "a", 1);
    upd->BindInt(2, 2);
    EXPECT_EQ(upd->Step(), dbe::kDone) << a_->LastError();
    EXPECT_EQ(upd->Changes(), 1);
  }
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  ASSERT_EQ(b_->Exec("ROLLBACK"), 0);
}

TEST_F(PgEngineTest, OneStatementRunsWithEachKindOfArgument) {
  int status = 0;
  dbe::Statement* st = a_->Cached("SELECT length(CAST(? AS text))", &status);
  ASSERT_TRUE(st);
  struct Case {
    bool text;
    int64_t number;
    const char* chars;
    int64_t length;
  };
  const Case cases[] = {{false, 12345, "", 5}, {true, 0, "ab", 2}, {false, 7, "", 1},
                        {true, 0, "abcd", 4}};
  for (const Case& c : cases) {
    dbe::StatementUse use(st);
    if (c.text) {
      st->BindText(1, c.chars, std::string(c.chars).size());
    } else {
      st->BindInt(1, c.number);
    }
    ASSERT_EQ(st->Step(), dbe::kRow) << a_->LastError();
    EXPECT_EQ(st->Int(0), c.length);
  }
}

TEST_F(PgEngineTest, StatementThatFailsToPrepareIsPreparedAgainAtItsNextUse) {
  int status = 0;
  dbe::Statement* st = a_->Cached("SELECT count(*) FROM later WHERE k > ?", &status);
  ASSERT_TRUE(st);
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT p1"), 0);
  {
    dbe::StatementUse use(st);
    st->BindInt(1, 0);
    EXPECT_EQ(st->Step(), fw::kStatusError);
    EXPECT_NE(a_->LastError().find("later"), std::string::npos) << a_->LastError();
  }
  ASSERT_EQ(a_->Exec("ROLLBACK TO SAVEPOINT p1"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("CREATE TABLE later (k bigint)"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("INSERT INTO later VALUES (1), (2)"), 0) << a_->LastError();
  {
    dbe::StatementUse use(st);
    st->BindInt(1, 1);
    ASSERT_EQ(st->Step(), dbe::kRow) << a_->LastError();
    EXPECT_EQ(st->Int(0), 1);
  }
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  ASSERT_EQ(a_->Exec("DROP TABLE later"), 0);
}

TEST_F(PgEngineTest, ForgottenStatementsArePreparedAgainForTheNewTable) {
  ASSERT_EQ(Insert(a_.get(), 1, "one"), dbe::kDone) << a_->LastError();
  int status = 0;
  dbe::Statement* st = a_->Cached("SELECT v FROM t WHERE k = ?", &status);
  ASSERT_TRUE(st);
  {
    dbe::StatementUse use(st);
    st->BindInt(1, 1);
    ASSERT_EQ(st->Step(), dbe::kRow) << a_->LastError();
    EXPECT_EQ(st->Bytes(0), "one");
  }
  ASSERT_EQ(a_->Exec("DROP TABLE t; CREATE TABLE t (k bigint PRIMARY KEY, v bigint)"), 0);
  ASSERT_EQ(a_->Exec("INSERT INTO t VALUES (1, 42)"), 0);
  const uint64_t epoch = a_->statement_epoch();
  a_->Forget("FROM t ");
  EXPECT_NE(a_->statement_epoch(), epoch) << "callers keeping the statement's address are told";
  st = a_->Cached("SELECT v FROM t WHERE k = ?", &status);
  ASSERT_TRUE(st);
  dbe::StatementUse use(st);
  st->BindInt(1, 1);
  ASSERT_EQ(st->Step(), dbe::kRow) << a_->LastError();
  EXPECT_EQ(st->Int(0), 42);
}

// Writes sent ahead (Statement::Send) go with the next statement: a read
// sees them, in the order they were sent, and the transaction's end keeps
// them or not with the rest.
TEST_F(PgEngineTest, SentWritesAreSeenByTheNextStatementInOrder) {
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(SendInsert(a_.get(), 2, "two"), 0);
  ASSERT_EQ(SendInsert(a_.get(), 1, "one"), 0);
  int status = 0;
  dbe::Statement* up = a_->Cached("UPDATE t SET v = v || ? WHERE k = ?", &status);
  ASSERT_TRUE(up);
  up->BindText(1, "+", 1);
  up->BindInt(2, 2);
  ASSERT_EQ(up->Send(), 0);  // after the insert it changes
  EXPECT_EQ(Keys(a_.get()), (KeyList{1, 2}));
  EXPECT_EQ(Keys(b_.get()), KeyList{});
  {
    dbe::Statement* st = a_->Cached("SELECT v FROM t WHERE k = ?", &status);
    ASSERT_TRUE(st);
    dbe::StatementUse use(st);
    st->BindInt(1, 2);
    ASSERT_EQ(st->Step(), dbe::kRow) << a_->LastError();
    EXPECT_EQ(st->Bytes(0), "two+");
  }
  ASSERT_EQ(SendInsert(a_.get(), 3), 0);
  ASSERT_EQ(a_->Sync(), 0) << a_->LastError();
  ASSERT_EQ(SendInsert(a_.get(), 4), 0);
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{1, 2, 3, 4}));

  // A full rollback drops what is queued, and the connection goes on.
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(SendInsert(a_.get(), 9), 0);
  ASSERT_EQ(a_->Exec("ROLLBACK"), 0) << a_->LastError();
  EXPECT_EQ(a_->Sync(), 0);
  EXPECT_EQ(Keys(a_.get()), (KeyList{1, 2, 3, 4}));
}

// More writes than the connection keeps unanswered: sent and waited for on
// the way, none lost.
TEST_F(PgEngineTest, ManySentWritesAreAllKept) {
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  for (int64_t k = 1; k <= 2500; ++k) ASSERT_EQ(SendInsert(a_.get(), k), 0) << k;
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()).size(), 2500u);
}

// A sent write that fails (a duplicate key, a row a trigger refuses) fails
// the statement sent after it with a plain failure, and Sync and the commit
// with its own status and message; a rollback to a savepoint set before it
// undoes it and the transaction goes on.
struct SentFailure {
  const char* name;
  int64_t key;  // the failing insert's key
  int status;
  const char* message;  // part of LastError
};

class PgSentFailureTest : public PgEngineTest, public ::testing::WithParamInterface<SentFailure> {
 protected:
  void SetUp() override {
    PgEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(a_->Exec("CREATE OR REPLACE FUNCTION tp_refuse_t() RETURNS trigger LANGUAGE "
                       "plpgsql AS 'BEGIN RAISE EXCEPTION ''refused''; END'; "
                       "CREATE TRIGGER tp_refuse BEFORE INSERT ON t FOR EACH ROW WHEN "
                       "(NEW.k = 99) EXECUTE FUNCTION tp_refuse_t(); "
                       "INSERT INTO t VALUES (1, 'kept')"),
              0)
        << a_->LastError();
  }
};

const SentFailure kSentFailures[] = {
    {"Duplicate", 1, fw::kStatusDuplicate, "duplicate key"},
    {"Refused", 99, fw::kStatusError, "refused"},
};

TEST_P(PgSentFailureTest, FailsTheNextStatementSyncAndCommitAndIsUndoneByItsSavepoint) {
  const SentFailure& c = GetParam();
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(a_->Exec("SAVEPOINT d1"), 0);
  ASSERT_EQ(SendInsert(a_.get(), 5), 0);
  ASSERT_EQ(SendInsert(a_.get(), c.key), 0);  // accepted: it has not run yet
  ASSERT_EQ(SendInsert(a_.get(), 6), 0);
  // The next statement fails, with the write's message but not its status
  // (a caller may act on a duplicate key of its own statement).
  EXPECT_EQ(Insert(a_.get(), 7), fw::kStatusError);
  EXPECT_NE(a_->LastError().find(c.message), std::string::npos) << a_->LastError();
  EXPECT_EQ(a_->Sync(), c.status);
  EXPECT_NE(a_->LastError().find(c.message), std::string::npos) << a_->LastError();
  ASSERT_EQ(a_->Exec("ROLLBACK TO SAVEPOINT d1"), 0) << a_->LastError();
  EXPECT_EQ(a_->Sync(), 0) << "undone";
  ASSERT_EQ(SendInsert(a_.get(), 8), 0);
  ASSERT_EQ(a_->Exec("RELEASE SAVEPOINT d1"), 0);
  ASSERT_EQ(a_->Exec("COMMIT"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{1, 8}));

  // Not synchronised before the end: the commit fails with the write's
  // status, and nothing of the transaction is kept.
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(SendInsert(a_.get(), 10), 0);
  ASSERT_EQ(SendInsert(a_.get(), c.key), 0);
  EXPECT_EQ(a_->Exec("COMMIT"), c.status);
  EXPECT_NE(a_->LastError().find(c.message), std::string::npos) << a_->LastError();
  ASSERT_EQ(a_->Exec("ROLLBACK"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{1, 8}));

  // Surfaced by a statement and then ignored: the commit still fails.
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(SendInsert(a_.get(), 11), 0);
  ASSERT_EQ(SendInsert(a_.get(), c.key), 0);
  EXPECT_EQ(Insert(a_.get(), 12), fw::kStatusError);
  EXPECT_EQ(a_->Exec("COMMIT"), c.status);
  ASSERT_EQ(a_->Exec("ROLLBACK"), 0) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), (KeyList{1, 8}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PgSentFailureTest, ::testing::ValuesIn(kSentFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A commit that the server turns into a rollback, because a statement of
// the transaction failed and nothing undid it, is a failure: the
// transaction's writes are gone.
TEST_F(PgEngineTest, CommitOfAFailedTransactionFails) {
  ASSERT_EQ(Insert(a_.get(), 1), dbe::kDone) << a_->LastError();
  ASSERT_EQ(a_->Exec("BEGIN"), 0);
  ASSERT_EQ(Insert(a_.get(), 2), dbe::kDone) << a_->LastError();
  EXPECT_EQ(Insert(a_.get(), 1), fw::kStatusDuplicate);  // and the caller goes on
  EXPECT_EQ(a_->Exec("COMMIT"), fw::kStatusError);
  EXPECT_NE(a_->LastError().find("rolled back"), std::string::npos) << a_->LastError();
  EXPECT_EQ(Keys(b_.get()), KeyList{1});
}

}  // namespace
