// Locks seen from another process: the test binary runs itself as a helper
// that tries an open or a locked read on the company of its parent.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/settings.h"

extern char** environ;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The helper: opens fwtest of company TP_HELPER_COMPANY with open mode
// TP_HELPER_MODE and, when TP_HELPER_KEY is set, reads that key with lock;
// expects the status TP_HELPER_EXPECT ("ok" for success).
TEST(DbProcessHelper, Run) {
  if (Env("TP_HELPER_COMPANY").empty()) GTEST_SKIP() << "run by DbProcessTest only";
  fw::set_company_dir(Env("TP_HELPER_COMPANY"));
  int mode = std::atoi(Env("TP_HELPER_MODE").c_str());
  std::string expect = Env("TP_HELPER_EXPECT");
  auto check = [&](int status) {
    if (expect == "ok") {
      EXPECT_GE(status, 0);
    } else {
      EXPECT_EQ(status, std::atoi(expect.c_str()));
    }
    fw::db_end_of_run(false);
  };
  if (!Env("TP_HELPER_CLAIM").empty()) return check(fw::dbi_claim(Env("TP_HELPER_CLAIM").c_str()));
  if (!Env("TP_HELPER_LOCK_NAME").empty()) {
    // TP_HELPER_LOCK_NOW: a try that must not wait (the busy timeout given
    // is a minute; the answer must come in well under half of it).
    const bool now = !Env("TP_HELPER_LOCK_NOW").empty();
    const auto started = std::chrono::steady_clock::now();
    fw::dbi_beginx();
    const int status = fw::dbi_lock_name(Env("TP_HELPER_LOCK_NAME").c_str(), !now);
    fw::dbi_abortx();
    if (now) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    }
    return check(status);
  }
  int h = fw::dbi_open(fw::buildpath("WORKDD", "fwtest.m").c_str(), mode);
  int status = h;
  if (h >= 0 && !Env("TP_HELPER_KEY").empty()) {
    std::vector<char> key(64, '\0');
    std::string k = Env("TP_HELPER_KEY");
    std::memcpy(key.data(), k.data(), k.size());
    fw::dbi_read(h, fw::kReadDirect, key.data(), 1, 1, nullptr, 0);
    status = *fw::Geterrcode();
  }
  if (expect == "ok") {
    EXPECT_GE(status, 0);
  } else {
    EXPECT_EQ(status, std::atoi(expect.c_str()));
  }
  fw::db_end_of_run(false);
}

// Runs the helper; true when it passed. `extra`: more environment settings.
bool Helper(const std::string& company, int mode, const std::string& key,
            const std::string& expect, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.push_back(*e);
  for (const std::string& e : extra) env_store.push_back(e);
  env_store.push_back("TP_HELPER_COMPANY=" + company);
  env_store.push_back("TP_HELPER_MODE=" + std::to_string(mode));
  env_store.push_back("TP_HELPER_KEY=" + key);
  env_store.push_back("TP_HELPER_EXPECT=" + expect);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=DbProcessHelper.Run";
  std::string exe = "/proc/self/exe";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &quiet, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class DbProcessTest : public tptest::EngineTest {};

TEST_P(DbProcessTest, ExclusiveOpenHoldsAgainstOtherProcesses) {
  std::string path = fw::buildpath("WORKDD", "fwtest.m");
  int x = fw::dbi_open(path.c_str(), fw::kOpenExclusive);
  ASSERT_GE(x, 0);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenUpdate, "", "-6"));
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", "-6"));
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenRead, "", "ok"));
  fw::dbi_close(x);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", "ok"));
  int u = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(u, 0);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenUpdate, "", "ok")) << "updates share";
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", "-6"));
}

// A table closed after an update open: SQLite lets another process open it
// exclusively at once; PostgreSQL keeps the run's shared lock (reopening it
// costs nothing) until the end of the run. Neither lets another process in
// while the table is open, and after the run both do.
TEST_P(DbProcessTest, UpdateOpenLockAfterCloseAndAfterRun) {
  const bool pg = GetParam() == tptest::Engine::kPostgres;
  std::string path = fw::buildpath("WORKDD", "fwtest.m");
  int u = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(u, 0);
  int again = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(again, 0);
  fw::dbi_close(again);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", "-6")) << "still open once";
  fw::dbi_close(u);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", pg ? "-6" : "ok"));
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenUpdate, "", "ok"));
  // Opened again and closed within the run, as every document of an import
  // does: the same holds.
  u = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(u, 0);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", "-6"));
  fw::dbi_close(u);
  // This process may still open it exclusively, and then nobody else may
  // even update it; closing that leaves the kept lock alone.
  int x = fw::dbi_open(path.c_str(), fw::kOpenExclusive);
  ASSERT_GE(x, 0);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenUpdate, "", "-6"));
  fw::dbi_close(x);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", pg ? "-6" : "ok"));
  fw::db_end_of_run(false);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", "ok")) << "the run has ended";
}

// A run inside a run while a handle of the outer one stays open: the inner
// run's end still lets go of the locks kept for the tables it closed.
TEST_P(DbProcessTest, InnerRunEndReleasesKeptLocks) {
  std::string path = fw::buildpath("WORKDD", "fwtest.m");
  int outer = fw::dbi_open(path.c_str(), fw::kOpenRead);
  ASSERT_GE(outer, 0);
  fw::db_begin_run();
  int inner = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(inner, 0);
  fw::dbi_close(inner);
  fw::db_end_of_run(false);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenExclusive, "", "ok"));
  fw::dbi_close(outer);
}

TEST_P(DbProcessTest, LockedRowRefusedToOtherProcessAtOnce) {
  std::string path = fw::buildpath("WORKDD", "fwtest.m");
  int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  std::string row(120, '\0');
  std::memcpy(row.data(), "LOCKED    G1  ", 14);
  ASSERT_EQ(fw::dbi_write(h, row.data(), 120), 1);
  char key[16] = "LOCKED";
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 1);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenUpdate, "LOCKED", "-8"));
  fw::dbi_unlock(h);
  EXPECT_TRUE(Helper(company().dir(), fw::kOpenUpdate, "LOCKED", "ok"));
}

// A claimed name is refused to every other process until it is let go (or
// its process ends); other names are free meanwhile.
TEST_P(DbProcessTest, ClaimHoldsAgainstOtherProcessesUntilLetGo) {
  const std::string dir = company().dir();
  ASSERT_EQ(fw::dbi_claim("import/nljrn/JRN.TXT"), 0);
  EXPECT_EQ(fw::dbi_claim("import/nljrn/JRN.TXT"), 0) << "the holder may claim again";
  EXPECT_TRUE(Helper(dir, 0, "", "-6", {"TP_HELPER_CLAIM=import/nljrn/JRN.TXT"}));
  EXPECT_TRUE(Helper(dir, 0, "", "ok", {"TP_HELPER_CLAIM=import/nljrn/OTHER.TXT"}));
  EXPECT_EQ(fw::dbi_unclaim("import/nljrn/JRN.TXT"), 0);
  EXPECT_TRUE(Helper(dir, 0, "", "ok", {"TP_HELPER_CLAIM=import/nljrn/JRN.TXT"}));
}

// A name held by an open transaction keeps another process's hold waiting
// (here a fifth of a second, then -6); the commit lets it in.
TEST_P(DbProcessTest, NameHeldUntilTheTransactionEnds) {
  const std::string dir = company().dir();
  const std::vector<std::string> env = {"TP_HELPER_LOCK_NAME=nljrn E0001",
                                        "TALLYPORT_BUSY_TIMEOUT=0.2"};
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_lock_name("nljrn E0001"), 0);
  EXPECT_TRUE(Helper(dir, 0, "", "-6", env));
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_TRUE(Helper(dir, 0, "", "ok", env));
  EXPECT_EQ(fw::dbi_lock_name("nljrn E0001"), -1) << "outside a transaction";
}

// A try for a name another process holds answers -6 at once, without
// waiting out the busy timeout; a free name is had.
TEST_P(DbProcessTest, NameTriedWithoutWaiting) {
  const std::string dir = company().dir();
  const std::vector<std::string> env = {"TP_HELPER_LOCK_NAME=nljrn E0002", "TP_HELPER_LOCK_NOW=1",
                                        "TALLYPORT_BUSY_TIMEOUT=60"};
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_lock_name("nljrn E0002", false), 0);
  EXPECT_TRUE(Helper(dir, 0, "", "-6", env));
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_TRUE(Helper(dir, 0, "", "ok", env));
}

INSTANTIATE_TEST_SUITE_P(Engines, DbProcessTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
