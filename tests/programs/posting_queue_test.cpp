// The posting queue's claim when another run holds the reference: a run
// that finds the row it queued held waits for the other run instead of
// leaving its documents to it (documents it committed after the other run
// looked would otherwise never be posted).
#include "programs/posting_queue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/sleep.h"

namespace tp {
namespace {

constexpr char kProgram[] = "plinvif";
constexpr char kReference[] = "PI0001";

struct HoldCase {
  const char* name;
  bool holder_removes;  // the other run posted the reference and removed its rows
};

constexpr HoldCase kHoldCases[] = {
    {"HolderPostsAndRemovesTheRows", true},
    {"HolderLetsGoWithoutPosting", false},
};

// The waits sleep for real while it lives (the tests run with sleeps off):
// the other run holds the row for a moment, longer than a wait without
// sleeps would last.
class SleepsForReal {
 public:
  SleepsForReal() {
    const char* sleep = std::getenv("SLEEP");
    had_ = sleep != nullptr;
    if (had_) saved_ = sleep;
    unsetenv("SLEEP");
  }
  ~SleepsForReal() {
    if (had_) setenv("SLEEP", saved_.c_str(), 1);
  }
  SleepsForReal(const SleepsForReal&) = delete;
  SleepsForReal& operator=(const SleepsForReal&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

std::string QueueDir(const tptest::TestCompany& company) { return company.dir() + "/"; }

// This run's queue with its row of the reference written and committed, and
// the connections closed so that a forked run starts clean.
void QueueOwnRow(PostingQueue* mine) {
  ASSERT_TRUE(mine->open());
  fw::dbi_beginx();
  ASSERT_TRUE(mine->add(kReference));
  ASSERT_GE(fw::dbi_commitx(), 0);
  fw::db_end_of_run(false);
}

class PostingQueueClaimTest : public tptest::EngineCaseTest<HoldCase> {};
class PostingQueueWaitTest : public tptest::EngineTest {};

TEST_P(PostingQueueClaimTest, ARunWaitsForItsOwnRowInsteadOfLeavingItToTheHolder) {
  const HoldCase& c = std::get<1>(GetParam());
  SleepsForReal sleeps;
  PostingQueue mine(QueueDir(company()), kProgram);
  QueueOwnRow(&mine);
  if (HasFatalFailure()) return;

  // Another run (a process of its own) claims the reference, this run's row
  // with it, and keeps it for a moment before it lets go.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    int status = 0;
    PostingQueue other(QueueDir(company()), kProgram);
    fw::dbi_beginx();
    bool own_held = true;
    if (other.claim(kReference, &own_held) || own_held) status = 2;
    const char byte = 'x';
    if (write(ready[1], &byte, 1) != 1) status = 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (c.holder_removes) other.remove_claimed();
    if (fw::dbi_commitx() < 0) status = 4;
    fw::db_end_of_run(status != 0);
    _exit(status);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  fw::dbi_beginx();
  bool own_held = true;
  const bool held = mine.claim(kReference, &own_held);
  EXPECT_FALSE(own_held);
  EXPECT_FALSE(held);
  mine.remove_claimed();
  EXPECT_GE(fw::dbi_commitx(), 0);

  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Either way nothing of the reference is queued any more: the holder
  // removed the rows, or this run claimed and removed them after it.
  EXPECT_TRUE(mine.list().empty());
}

// remove_own takes only the row this run queued, found by its key: a row
// another run queued for the same reference stays (the next run removes it
// once the reference is posted). A reference this run did not queue is
// removed whole, as remove() does.
TEST_P(PostingQueueWaitTest, RemovingItsOwnRowLeavesOtherRunsRows) {
  PostingQueue mine(QueueDir(company()), kProgram);
  ASSERT_TRUE(mine.open());
  // Another run's queue: its tag differs from this run's.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  PostingQueue other(QueueDir(company()), kProgram);
  fw::dbi_beginx();
  ASSERT_TRUE(mine.add("SHARED"));
  ASSERT_TRUE(other.add("SHARED"));
  ASSERT_TRUE(other.add("THEIRS"));
  ASSERT_GE(fw::dbi_commitx(), 0);

  fw::dbi_beginx();
  mine.remove_own("SHARED");
  ASSERT_GE(fw::dbi_commitx(), 0);
  EXPECT_FALSE(mine.queued_by_this_run("SHARED"));
  EXPECT_EQ(mine.list(), (std::vector<std::string>{"SHARED", "THEIRS"})) << "the other run's row stays";

  fw::dbi_beginx();
  mine.remove_own("THEIRS");
  other.remove_own("SHARED");
  ASSERT_GE(fw::dbi_commitx(), 0);
  EXPECT_TRUE(mine.list().empty());
}

TEST_P(PostingQueueWaitTest, AWaitThatRunsOutSaysTheRowIsStillHeld) {
  PostingQueue mine(QueueDir(company()), kProgram);
  QueueOwnRow(&mine);
  if (HasFatalFailure()) return;

  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    close(done[1]);
    PostingQueue other(QueueDir(company()), kProgram);
    fw::dbi_beginx();
    other.claim(kReference);
    const char byte = 'x';
    int status = write(ready[1], &byte, 1) == 1 ? 0 : 3;
    // Held until the test has seen its wait run out.
    char got = 0;
    if (read(done[0], &got, 1) != 1) status = 5;
    fw::dbi_commitx();
    fw::db_end_of_run(false);
    _exit(status);
  }
  close(ready[1]);
  close(done[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  // Sleeps are off (as in every test): the tries run out at once.
  fw::dbi_beginx();
  bool own_held = false;
  EXPECT_TRUE(mine.claim(kReference, &own_held));
  EXPECT_TRUE(own_held);
  fw::dbi_commitx();
  ASSERT_EQ(write(done[1], &byte, 1), 1);
  close(done[1]);

  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The row stays queued for the next run with post.
  EXPECT_EQ(mine.list().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostingQueueClaimTest,
                         ::testing::Combine(tptest::AllEngines(), ::testing::ValuesIn(kHoldCases)),
                         tptest::EngineCaseName<HoldCase>);
INSTANTIATE_TEST_SUITE_P(Engines, PostingQueueWaitTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
