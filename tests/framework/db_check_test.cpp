// The check a run makes of its company's database before it reads anything:
// reachable, and taking a write, or the engine's own reason why not.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/db_engine.h"
#include "framework/settings.h"

namespace {

// Runs each test once per database engine.
class DbCheckTest : public tptest::EngineTest {};

TEST_P(DbCheckTest, AWritableCompanyPassesAndKeepsNoTransaction) {
  std::string reason;
  EXPECT_TRUE(fw::db_check_company(false, &reason)) << reason;
  EXPECT_TRUE(fw::db_check_company(true, &reason)) << reason;
  EXPECT_TRUE(fw::db_check_company(true, &reason)) << "a second check as well: " << reason;
  // The write check must finish its own transaction, or the dbi_beginx below would start inside
  // it.
  EXPECT_FALSE(fw::dbi_in_transaction());
  // The layer's own transactions work as before.
  EXPECT_EQ(fw::dbi_beginx(), 0);
  EXPECT_EQ(fw::dbi_commitx(), 0);
}

// Makes the database read-only by the engine's own means, by file mode for SQLite and by a
// database setting for PostgreSQL, and expects the engine's wording in the reason.
TEST_P(DbCheckTest, ADatabaseThatRefusesWritesIsReportedInTheEnginesWords) {
  std::string reason;
  if (engine() == tptest::Engine::kSqlite) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes a read-only file all the same";
    // Closes the connection first, because a file already open for writing keeps that access after
    // the chmod.
    fw::db_end_of_run(false);
    const std::string file = company().dir() + "/tallyport.db";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_FALSE(fw::db_check_company(true, &reason));
    fw::db_end_of_run(true);
    // Restored before the text is checked, so the file is writable again whatever the outcome.
    chmod(file.c_str(), 0644);
    EXPECT_NE(reason.find("readonly"), std::string::npos) << reason;
    return;
  }
  const std::string name = fw::dbe::PostgresDatabaseName(fw::company_engine());
  std::string out, error;
  ASSERT_EQ(fw::db_exec_sql("ALTER DATABASE \"" + name + "\" SET default_transaction_read_only = on",
                            &out, &error),
            0)
      << error;
  fw::db_end_of_run(false);  // the next connection sees the setting
  EXPECT_TRUE(fw::db_check_company(false, &reason)) << "it can still be read: " << reason;
  EXPECT_FALSE(fw::db_check_company(true, &reason));
  EXPECT_NE(reason.find("read-only transaction"), std::string::npos) << reason;
  EXPECT_FALSE(fw::dbi_in_transaction());
  // This session took on the read-only default, which would make it refuse the ALTER DATABASE that
  // follows, so it is switched off for the session first.
  ASSERT_EQ(fw::db_exec_sql("SET default_transaction_read_only = off", &out, &error), 0) << error;
  ASSERT_EQ(fw::db_exec_sql("ALTER DATABASE \"" + name + "\" RESET default_transaction_read_only",
                            &out, &error),
            0)
      << error;
  // A new connection is needed again to pick up the default just reset.
  fw::db_end_of_run(false);
  EXPECT_TRUE(fw::db_check_company(true, &reason)) << reason;
}

INSTANTIATE_TEST_SUITE_P(Engines, DbCheckTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
