// What a run committed of an input file: recorded in the committing
// transaction only, read back by the next run (which starts after it), read
// whole when the file under the name is another one, and forgotten once the
// file moved on.
#include "programs/import_progress.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/files.h"

namespace tp {
namespace {

constexpr char kProgram[] = "plcshif";
constexpr char kName[] = "PAY.TXT";
// Three documents of 10 bytes each.
constexpr char kText[] = "H1 aaaaaa\nH2 bbbbbb\nH3 cccccc\n";

class ImportProgressTest : public tptest::EngineTest {
 protected:
  std::string Path() const { return company().dir() + "/PAY.TXT"; }
  void WriteFile(const std::string& text) {
    std::ofstream(Path(), std::ios::binary) << text;
  }
  // Opens the file as a run does and begins it: the offset reading starts at
  // and the next line read from there.
  long Begin(ImportProgress* progress, fw::TextFile* in, std::string* next_line) {
    in->reset(fw::topen(Path().c_str(), "r"));
    EXPECT_TRUE(*in);
    const long offset = progress->begin_file(kName, Path(), in->get());
    char line[64] = {};
    if (std::fgets(line, sizeof line, in->get()) == nullptr) line[0] = '\0';
    *next_line = line;
    return offset;
  }
  // Records what `progress` holds in a transaction that commits or not.
  void Record(ImportProgress* progress, bool commit) {
    ASSERT_EQ(fw::dbi_beginx(), 0);
    ASSERT_TRUE(progress->record());
    if (commit) {
      ASSERT_EQ(fw::dbi_commitx(), 0);
    } else {
      fw::dbi_abortx();
    }
  }
};

TEST_P(ImportProgressTest, RerunStartsAfterWhatACommittedGroupRecorded) {
  WriteFile(kText);
  std::string line;
  {
    ImportProgress run(kProgram);
    fw::TextFile in;
    EXPECT_EQ(Begin(&run, &in, &line), 0);
    EXPECT_EQ(line, "H1 aaaaaa\n");
    run.decided(10);
    Record(&run, true);
    run.decided(20);  // decided, but the group holding it never commits
    Record(&run, false);
  }
  long offset = 0;
  uint64_t hash = 0;
  ImportProgress rerun(kProgram);
  ASSERT_TRUE(rerun.row_of(kName, &offset, &hash));
  EXPECT_EQ(offset, 10);
  EXPECT_EQ(hash, progress_hash(kProgressHashStart, kText, 10));
  fw::TextFile in;
  EXPECT_EQ(Begin(&rerun, &in, &line), 10);
  EXPECT_EQ(line, "H2 bbbbbb\n");
  // Another program's row of the same name is its own.
  ImportProgress other("cbpmtif");
  EXPECT_FALSE(other.row_of(kName, &offset, &hash));
}

// Each committed group replaces the file's row, whether its writes run at
// once or are sent ahead (on PostgreSQL then removed by key and written
// anew, unread); a group that rolls back leaves the row of the one before.
TEST_P(ImportProgressTest, EachCommittedGroupReplacesTheRowAsItsWritesAreSent) {
  WriteFile(kText);
  for (const bool ahead : {false, true}) {
    const char* program = ahead ? "nljrnif" : kProgram;
    std::string line;
    {
      ImportProgress run(program);
      run.send_ahead(ahead);
      fw::TextFile in;
      EXPECT_EQ(Begin(&run, &in, &line), 0) << program;
      run.decided(10);
      Record(&run, true);
      run.decided(20);
      Record(&run, true);
      run.decided(30);
      Record(&run, false);
    }
    long offset = 0;
    uint64_t hash = 0;
    ImportProgress rerun(program);
    ASSERT_TRUE(rerun.row_of(kName, &offset, &hash)) << program;
    EXPECT_EQ(offset, 20) << program;
    EXPECT_EQ(hash, progress_hash(kProgressHashStart, kText, 20)) << program;
    // A later run goes on from there, replacing the row again.
    rerun.send_ahead(ahead);
    fw::TextFile in;
    EXPECT_EQ(Begin(&rerun, &in, &line), 20) << program;
    EXPECT_EQ(line, "H3 cccccc\n") << program;
    rerun.end_file(30);
    Record(&rerun, true);
    ASSERT_TRUE(rerun.row_of(kName, &offset, &hash)) << program;
    EXPECT_EQ(offset, 30) << program;
    rerun.forget(kName);
    EXPECT_FALSE(rerun.row_of(kName, &offset, &hash)) << program;
  }
}

TEST_P(ImportProgressTest, AnotherFileUnderTheNameIsReadWhole) {
  WriteFile(kText);
  std::string line;
  {
    ImportProgress run(kProgram);
    fw::TextFile in;
    Begin(&run, &in, &line);
    run.decided(20);
    Record(&run, true);
  }
  struct Case {
    const char* text;
    long start;
  };
  const Case cases[] = {
      {"H1 aaaaaX\nH2 bbbbbb\nH3 cccccc\n", 0},  // differs inside the committed part
      {"H1 aaaaaa\n", 0},                        // shorter than the committed part
      {"H1 aaaaaa\nH2 bbbbbb\nH9 zzzzzz\n", 20},  // the same up to there: goes on
  };
  for (const Case& c : cases) {
    WriteFile(c.text);
    ImportProgress rerun(kProgram);
    fw::TextFile in;
    EXPECT_EQ(Begin(&rerun, &in, &line), c.start) << c.text;
    EXPECT_EQ(line, std::string(c.text).substr(static_cast<size_t>(c.start), 10)) << c.text;
  }
}

TEST_P(ImportProgressTest, FilesReadToTheirEndAreRecordedByTheNextGroupAndForgotten) {
  WriteFile(kText);
  std::string line;
  ImportProgress run(kProgram);
  fw::TextFile in;
  Begin(&run, &in, &line);
  run.end_file(30);
  long offset = 0;
  uint64_t hash = 0;
  EXPECT_FALSE(run.row_of(kName, &offset, &hash)) << "nothing before the group commits";
  Record(&run, true);
  ASSERT_TRUE(run.row_of(kName, &offset, &hash));
  EXPECT_EQ(offset, 30);
  // A run of a fully committed file reads nothing of it.
  {
    ImportProgress rerun(kProgram);
    fw::TextFile again;
    EXPECT_EQ(Begin(&rerun, &again, &line), 30);
    EXPECT_EQ(line, "");
  }
  run.forget(kName);
  EXPECT_FALSE(run.row_of(kName, &offset, &hash));
}

// A file that moved on is forgotten even while another run holds the
// database's write lock for a moment (SQLite): the row must not stay, or a
// later file of the same name and bytes would be passed over as read.
TEST_P(ImportProgressTest, ForgettingWaitsForAnotherRunsWriteLock) {
  if (GetParam() != tptest::Engine::kSqlite) GTEST_SKIP() << "the SQLite write lock";
  WriteFile(kText);
  std::string line;
  ImportProgress run(kProgram);
  fw::TextFile in;
  Begin(&run, &in, &line);
  run.end_file(30);
  Record(&run, true);
  long offset = 0;
  uint64_t hash = 0;
  ASSERT_TRUE(run.row_of(kName, &offset, &hash));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string db = company().dir() + "/tallyport.db";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another run: holds the write lock for a second.
    sqlite3* other = nullptr;
    int rc = sqlite3_open(db.c_str(), &other);
    if (rc == SQLITE_OK) rc = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const char done = rc == SQLITE_OK ? 'y' : 'n';
    if (write(ready[1], &done, 1) != 1) _exit(2);
    sleep(1);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    _exit(0);
  }
  char got = 'n';
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(got, 'y');
  run.forget(kName);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(run.row_of(kName, &offset, &hash));
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportProgressTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
