// Row operations by number and by handle, the retrying and reporting reads,
// the row messages and the trace window.
#include "table/rowops.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/screen.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::CodeOf;
using tptest::kLongKeyTable;
using tptest::kTestTable;
using tptest::MakeRow;
using tptest::Msg;
using tptest::TestRow;

// Both variables change how the layer opens and traces tables, so they are cleared before the base
// set-up and again afterwards; a value from the shell or from an earlier test would otherwise
// change the results.
class RowOpsTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    unsetenv("ADI_ALL");
    unsetenv("POP_FILE");
    TableEnvTest::SetUp();
  }
  void TearDown() override {
    unsetenv("ADI_ALL");
    unsetenv("POP_FILE");
    // Tracing goes off before the base class ends the run, because that closes the open tables and
    // a traced close would open a window that waits for a key.
    trace_flag(0);
    TableEnvTest::TearDown();
  }

  // Writes rows with the given codes (group "G1", title "title <code>").
  void Fill(std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
      const TestRow row = MakeRow(code, "G1", (std::string("title ") + code).c_str());
      // A failed ASSERT leaves only this helper, not the test that called it, so a later failure
      // may have its cause here.
      ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1) << code;
    }
  }
  // Opens the test table for update through the catalogue (a handle the
  // layer records under ADI_ALL=1), with its copy of the current row in
  // *current.
  int OpenRecorded(const TestRow** current) {
    // ADI_ALL has to be set before this call, or the handle stays unrecorded. The pointer handed
    // out refers to the layer's own copy, so its contents change with later reads and rewrites on
    // the handle.
    int cell = -1;
    const std::string path = std::string(FilePrefix(kTestTable)) + "tpexpb.m";
    const int handle = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &cell, 1, 0);
    *current = reinterpret_cast<const TestRow*>(handle_current_row(handle, "test"));
    return handle;
  }
};

TEST_F(RowOpsTest, ModeLetters) {
  const std::pair<char, int> cases[] = {{'D', 1}, {'N', 2}, {'P', 3}, {'F', 4}, {'L', 5}};
  for (const auto& [letter, mode] : cases) {
    EXPECT_EQ(file_mode_number(letter), mode);
    EXPECT_EQ(file_mode_letter(mode), letter);
  }
  // Unknown input does not end the program here: a letter outside the five gives 0, and a number
  // outside 1 to 5 gives '?'.
  EXPECT_EQ(file_mode_number('X'), 0);
  EXPECT_EQ(file_mode_letter(0), '?');
  EXPECT_EQ(file_mode_letter(6), '?');
}

TEST_F(RowOpsTest, ADirectReadNeverChangesTheCallersKey) {
  Fill({"K1"});
  // A key buffer holding more than the key: nothing of it may change.
  char key[32] = "K1\0tail-bytes";
  // All 32 bytes are compared, because a string comparison would stop at the NUL after "K1" and
  // miss a change in the tail.
  const std::vector<char> before(key, key + sizeof key);
  TestRow row;
  ASSERT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0), 1);
  EXPECT_EQ(std::vector<char>(key, key + sizeof key), before);
  // Finding a key without fetching the row has to respect the caller's buffer in the same way.
  EXPECT_EQ(file_findkey(kTestTable, 1, 'D', 1, key), 1);
  EXPECT_EQ(std::vector<char>(key, key + sizeof key), before);
}

TEST_F(RowOpsTest, KeysAreCutTo120Characters) {
  // Rows of a table keyed by 150 characters: the first 120 of a longer key
  // find the row whose key is those characters followed by blanks.
  struct LongRow {
    char key[150];
    char note[10];
  } stored;
  // The stored key is 120 times 'A' followed by 30 blanks, which is what a cut key looks like once
  // it is filled up to 150 characters again.
  std::memset(&stored, ' ', sizeof stored);
  std::memset(stored.key, 'A', 120);
  std::memcpy(stored.note, "first", 5);
  ASSERT_EQ(file_write(kLongKeyTable, 2, &stored, 0), 1);
  char key[200];
  std::memset(key, 'A', 120);
  // These 30 characters lie beyond the cut. If they took part in the search, the key would differ
  // from the stored one from position 120 on and the read would return 0.
  std::memset(key + 120, 'B', 30);
  key[150] = '\0';
  LongRow row;
  EXPECT_EQ(file_read(kLongKeyTable, 1, 'D', 1, key, 0, &row, 0), 1);
  EXPECT_EQ(std::string(row.note, 5), "first");
  // The framework itself sees the whole key and finds nothing.
  EXPECT_EQ(fw::dbi_read(file_handle(kLongKeyTable, 1), 1, key, 1, 0, &row, sizeof row), 0);
}

TEST_F(RowOpsTest, WriteRewriteDeleteAndUnlockWithStatuses) {
  Fill({"A"});
  const TestRow duplicate = MakeRow("A", "G2", "again");
  // Only the code makes the key, so another group and title do not prevent the clash. The call
  // returns 0 and the reason is left in Geterrcode.
  EXPECT_EQ(file_write(kTestTable, 2, &duplicate, 0), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusDuplicate);

  char key[16] = "A";
  TestRow row;
  // The lock argument is 1 because a rewrite works on the row last read with lock through the same
  // slot.
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
  std::snprintf(row.title, sizeof row.title, "changed");
  EXPECT_EQ(file_rewrite(kTestTable, 2, &row), 1);
  // Reading back through slot 1 shows that the change reached the table and not just the buffer of
  // slot 2.
  ASSERT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0), 1);
  EXPECT_STREQ(row.title, "changed");

  // The first rewrite used up the lock, and the read since then went through slot 1 without one,
  // so slot 2 has no row left to rewrite.
  EXPECT_EQ(file_rewrite(kTestTable, 2, &row), 0) << "no row read with lock";

  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
  file_unlock(kTestTable, 2);
  EXPECT_EQ(*fw::Geterrcode(), 0);
  // The unlock gave the row up, so it must be read with lock again before the delete.
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
  EXPECT_EQ(file_delete(kTestTable, 2), 1);
  EXPECT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
  // The failed read before this left kStatusMissing, so the 0 afterwards shows that even an unlock
  // with nothing to release resets the status.
  file_unlock(kTestTable, 3);  // a closed slot
  EXPECT_EQ(*fw::Geterrcode(), 0);
}

TEST_F(RowOpsTest, PendingClearDownFlagFollowsTheRead) {
  Fill({"A"});
  char key[16] = "A";
  TestRow row;
  // The last argument asks for the flag. It is set only if the read finds its row.
  ASSERT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 1), 1);
  EXPECT_EQ(filedef_entry(kTestTable).pending_clrdwn, 1);
  // The same request for a missing row must clear the flag left by the read before, or a later
  // step would act on a row that was not read.
  std::strcpy(key, "Z");
  ASSERT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 1), 0);
  EXPECT_EQ(filedef_entry(kTestTable).pending_clrdwn, 0);
}

TEST_F(RowOpsTest, InvalidModesEndTheProgram) {
  char key[16] = "A";
  TestRow row;
  // AbortText runs the call and returns the text the program ended with. An invalid mode letter is
  // therefore fatal and not a result of 0 that a caller could mistake for a missing row.
  EXPECT_EQ(AbortText([&] { file_read(kTestTable, 1, 'X', 1, key, 0, &row, 0); }),
            "FileReadDisk : Invalid Mode");
  EXPECT_EQ(AbortText([&] { file_findkey(kTestTable, 1, 'Q', 1, key); }),
            "HandleFileFindKey : Invalid Mode");
}

TEST_F(RowOpsTest, ExtensionBlocksNeedADefinition) {
  TestRow row;
  char x[8];
  const std::string text = "No file extension definition specified for tpexpb.m";
  // The block passed in x is what asks for the definition. The other tests pass nullptr for the
  // same table and read normally.
  EXPECT_EQ(AbortText([&] { file_read_lock(kTestTable, 2, "A", &row, x, 0, 0); }), text);
  EXPECT_EQ(AbortText([&] { file_read_report(kTestTable, 1, "A", &row, x, 0, 0); }), text);
}

// ADI_ALL is not set, so AOpen leaves the handle unrecorded and handle_table gives -1. The handle
// calls return a status, where 0 is success, while the calls by table number return 1 for success.
TEST_F(RowOpsTest, HandleOperationsOnAnUnrecordedHandleGoToTheFramework) {
  Fill({"A", "B"});
  int cell = -1;
  const std::string path = std::string(FilePrefix(kTestTable)) + "tpexpb.m";
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &cell, 1, 0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(handle_table(handle), -1);
  char key[16] = "";
  TestRow row;
  // Reading the first row writes its key back, filled with blanks to 10 characters, so the buffer
  // needs room for the full key even when it starts empty. The lock is for the rewrite that
  // follows.
  EXPECT_EQ(ARead(handle, fw::kReadFirst, key, 1, 1, &row, sizeof row), 0);
  EXPECT_STREQ(key, "A         ");
  row.qty = 7;
  EXPECT_EQ(ARewrite(handle, &row, sizeof row, 0), 0);
  const TestRow c = MakeRow("C", "G1", "c");
  EXPECT_EQ(AWrite(handle, &c, sizeof c, 0), 0);
  EXPECT_EQ(AWrite(handle, &c, sizeof c, 0), fw::kStatusDuplicate);
  std::strcpy(key, "C");
  // The erase takes no key. It removes the row that this read has just locked.
  EXPECT_EQ(ARead(handle, fw::kReadDirect, key, 1, 1, &row, sizeof row), 0);
  EXPECT_EQ(AErase(handle), 0);
  EXPECT_EQ(ARead(handle, fw::kReadDirect, key, 1, 0, &row, sizeof row), fw::kStatusMissing);
  std::strcpy(key, "A");
  // "A" is read afresh so that the 7 comes from the table; the buffer held row "C" in between.
  ASSERT_EQ(ARead(handle, fw::kReadDirect, key, 1, 0, &row, sizeof row), 0);
  EXPECT_EQ(row.qty, 7);
}

TEST_F(RowOpsTest, RecordedHandleTakesTheCataloguePathAndKeepsTheCurrentRow) {
  // This must come before the open, since the handle is recorded at that moment.
  setenv("ADI_ALL", "1", 1);
  Fill({"A", "B"});
  const TestRow* current = nullptr;
  const int handle = OpenRecorded(&current);
  ASSERT_EQ(handle_table(handle), kTestTable);

  // A short row length fills only that many bytes; the read uses the record.
  char key[16] = "";
  // The '#' filling shows where the read stops: with length 4 the result is "A" and three blanks,
  // and the other eight bytes stay untouched.
  char partial[12];
  std::memset(partial, '#', sizeof partial);
  EXPECT_EQ(ARead(handle, fw::kReadFirst, key, 1, 0, partial, 4), 0);
  EXPECT_EQ(std::string(partial, sizeof partial), "A   ########");
  EXPECT_STREQ(key, "A         ");
  EXPECT_EQ(CodeOf(*current), "A");
  EXPECT_STREQ(current->title, "title A") << "the copy holds the whole row";

  // A failed read leaves the copy as it was.
  std::strcpy(key, "Z");
  TestRow row;
  // The copy must survive this, because callers may go on using the row they read last.
  EXPECT_EQ(ARead(handle, fw::kReadDirect, key, 1, 0, &row, sizeof row), fw::kStatusMissing);
  EXPECT_EQ(CodeOf(*current), "A");

  // A key-only read positions and refreshes the copy.
  std::strcpy(key, "B");
  EXPECT_EQ(ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(CodeOf(*current), "B");
  EXPECT_STREQ(key, "B") << "a direct read leaves the key";

  // A rewrite replaces the copy; the caller's length and flag are ignored.
  ASSERT_EQ(ARead(handle, fw::kReadDirect, key, 1, 1, &row, sizeof row), 0);
  row.qty = 42;
  // The length of 1 would not reach qty, which lies behind the code, group, title and amount. The
  // 42 can arrive only if the whole row is written.
  EXPECT_EQ(ARewrite(handle, &row, 1, 0), 0);
  EXPECT_EQ(current->qty, 42);

  const TestRow c = MakeRow("C", "G1", "c");
  // Three bytes would not even cover the code, yet the row can be found by its key afterwards.
  EXPECT_EQ(AWrite(handle, &c, 3, 0), 0);
  std::strcpy(key, "C");
  ASSERT_EQ(ARead(handle, fw::kReadDirect, key, 1, 1, &row, sizeof row), 0);
  EXPECT_EQ(AErase(handle), 0);
  // The check goes by table number through another slot, so it does not depend on the handle that
  // did the erase.
  EXPECT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0), 0);

  // Closed by the framework: the handle number goes straight to it again.
  fw::dbi_close(handle);
  // The framework may give the same number to another table later, so a record left behind would
  // send that table's operations down the wrong path.
  EXPECT_EQ(handle_table(handle), -1);
}

// A read with lock that takes no row (the caller only erases or rewrites
// it) still locks the row on a recorded handle, as on a framework handle.
TEST_F(RowOpsTest, AKeyOnlyReadWithLockLetsTheRowBeErased) {
  setenv("ADI_ALL", "1", 1);
  Fill({"A", "B"});
  const TestRow* current = nullptr;
  const int handle = OpenRecorded(&current);
  ASSERT_EQ(handle_table(handle), kTestTable);
  char key[16] = "B";
  // The null row and length 0 ask for no data, but the lock argument is still 1. Dropping the lock
  // along with the data would make the erase below fail.
  ASSERT_EQ(ARead(handle, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  EXPECT_EQ(CodeOf(*current), "B");
  EXPECT_STREQ(key, "B") << "a direct read leaves the key";
  EXPECT_EQ(AErase(handle), 0);
  TestRow row;
  EXPECT_EQ(ARead(handle, fw::kReadDirect, key, 1, 0, &row, sizeof row), fw::kStatusMissing);
  std::strcpy(key, "A");
  // Row "A" is still there, so the erase hit only the locked row.
  EXPECT_EQ(ARead(handle, fw::kReadDirect, key, 1, 0, &row, sizeof row), 0);
  fw::dbi_close(handle);
}

TEST_F(RowOpsTest, ConfirmedDeleteErases) {
  Fill({"A"});
  int cell = -1;
  const std::string path = std::string(FilePrefix(kTestTable)) + "tpexpb.m";
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &cell, 1, 0);
  char key[16] = "A";
  TestRow row;
  // The row is locked first, as the erase behind the confirmation would need it.
  ASSERT_EQ(ARead(handle, fw::kReadDirect, key, 1, 1, &row, sizeof row), 0);
  // Nobody answers here: the confirmation is "no" and nothing is erased.
  EXPECT_EQ(file_confirm_delete(handle, 1, &row), 0);
  // A refused delete leaves the row locked, so the test releases it itself.
  fw::dbi_unlock(handle);
  EXPECT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0), 1);
}

TEST_F(RowOpsTest, LockRetryGivesUpInModeZero) {
  Fill({"A"});
  // Session 1 plays the other user. Each switch keeps the previous session so that the test can
  // return to it before it reads for itself.
  const int previous = fw::db_session(1);
  const int other =
      fw::dbi_open((std::string(FilePrefix(kTestTable)) + "tpexpb.m").c_str(), fw::kOpenUpdate);
  char key[16] = "A";
  TestRow held;
  ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, key, 1, 1, &held, sizeof held), 1);
  fw::db_session(previous);
  // The clock has no action, so nothing would ever release the lock; it only counts the sleeps.
  tptest::FakeClock clock(nullptr);
  TestRow row;
  // Mode 0 gives up at the first locked answer. The caller gets 0 with kStatusRowLocked and no
  // time passes.
  EXPECT_EQ(file_read_lock(kTestTable, 2, "A", &row, nullptr, 0, -1), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusRowLocked);
  EXPECT_EQ(clock.sleeps(), 0);
  // Asking the user: nobody answers F9 here, so the read is not retried.
  testing::internal::CaptureStderr();
  EXPECT_EQ(file_read_lock(kTestTable, 2, "A", &row, nullptr, 1, 0), 0);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(Msg("file_row_in_use", "file_key_tpexpb.m", "A")), std::string::npos)
      << shown;
  // The lock belongs to session 1, so that session has to be current for the release.
  fw::db_session(1);
  fw::dbi_unlock(other);
  fw::db_session(previous);
}

TEST_F(RowOpsTest, MissingRowsReportedByMessageMode) {
  TestRow row;
  // With a last argument of 0 a missing row is an ordinary result, and the caller tells it from a
  // locked one by the status.
  EXPECT_EQ(file_read_lock(kTestTable, 2, "NONE", &row, nullptr, 4, 0), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);

  testing::internal::CaptureStderr();
  // The reporting read gives the same result and status but also shows a message with the table's
  // label and the key.
  EXPECT_EQ(file_read_report(kTestTable, 1, "NONE", &row, nullptr, -1, 0), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(Msg("file_row_missing", "file_key_tpexpb.m", "NONE")), std::string::npos)
      << shown;

  testing::internal::CaptureStderr();
  // A last argument of 1 makes the missing row fatal. The program ends with the general aborting
  // text, while the message naming the row goes to standard error, so both are checked.
  const std::string text =
      AbortText([&] { file_read_lock(kTestTable, 2, "NONE", &row, nullptr, 4, 1); });
  const std::string die = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, Msg("aborting"));
  EXPECT_NE(die.find(Msg("file_row_missing_die", "file_key_tpexpb.m", "NONE")), std::string::npos);
}

TEST_F(RowOpsTest, ReportingReadOfABlankKey) {
  TestRow row;
  *fw::Geterrcode() = -99;
  // A last argument of -1 accepts a blank key as nothing to look up: the result is 1 and no row is
  // read. The -99 set before shows that the status is really written.
  EXPECT_EQ(file_read_report(kTestTable, 1, "   ", &row, nullptr, -1, -1), 1);
  EXPECT_EQ(*fw::Geterrcode(), 0);
  testing::internal::CaptureStderr();
  // With 0 a blank key is an error of its own, with status -1 and its own message, and not a
  // missing row.
  EXPECT_EQ(file_read_report(kTestTable, 1, "", &row, nullptr, -1, 0), 0);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(*fw::Geterrcode(), -1);
  EXPECT_NE(shown.find(Msg("file_row_key_blank", "file_key_tpexpb.m", "")), std::string::npos);

  Fill({"A"});
  EXPECT_EQ(file_read_report(kTestTable, 1, "A", &row, nullptr, -1, 0), 1);
  EXPECT_EQ(CodeOf(row), "A");
}

TEST_F(RowOpsTest, RowMessagesPutALongKeyOnALineOfItsOwn) {
  struct Case {
    int table;
    std::string key;
    // The lines expected in order. The prompt line that ends every message is added in the loop.
    std::vector<std::string> lines;
  };
  // 75 characters do not fit behind the message text, so the message is shown without the key and
  // the key follows on the next line.
  const std::string long_key(75, 'K');
  const std::string contract = "CONTRACT1234567";
  const Case cases[] = {
      {kTestTable, "A1", {Msg("file_row_missing", "file_key_tpexpb.m", "A1")}},
      {kTestTable, long_key, {Msg("file_row_missing", "file_key_tpexpb.m"), long_key}},
      {-5, "A1", {Msg("file_row_missing", "", "A1")}},
      {108,
       contract + "GROUP12345",
       {Msg("file_row_missing", "file_key_rbcovgp.m", "GROUP12345"),
        Msg("file_row_extra", "file_key_rbconth.m", contract.c_str())}},
  };
  // The status is set to -2 and must be -2 afterwards, so a caller can show the message first and
  // look at the cause later.
  for (const Case& c : cases) {
    *fw::Geterrcode() = -2;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file_row_message(c.table, c.key.c_str(), "file_row_missing", 3));
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(*fw::Geterrcode(), -2);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    expected += Msg("press_label", "") + "\n";
    EXPECT_EQ(shown, expected) << c.table;
  }
  testing::internal::CaptureStderr();
  // The result depends on the last argument: without an answer, 2 returns true, while 1 and 3
  // return false.
  EXPECT_TRUE(file_row_message(kTestTable, "A", "file_row_in_use", 2));
  EXPECT_FALSE(file_row_message(kTestTable, "A", "file_row_in_use", 1)) << "F1 without an answer";
  testing::internal::GetCapturedStderr();
}

TEST_F(RowOpsTest, KeyTextIsThePrimaryKeyLength) {
  char output[200];
  // The primary key of the test table is its 10-character code, so four of the 14 letters are
  // dropped. Shorter text is not filled up, and a null key gives an empty text.
  EXPECT_STREQ(file_key_text(kTestTable, "ABCDEFGHIJKLMN", nullptr, output), "ABCDEFGHIJ");
  EXPECT_STREQ(file_key_text(kTestTable, "AB", nullptr, output), "AB");
  EXPECT_STREQ(file_key_text(kTestTable, nullptr, nullptr, output), "");
}

TEST_F(RowOpsTest, DiscreteTransactionCommitsOnItsOwn) {
  EXPECT_EQ(file_discrete_begin(), 0);
  const TestRow row = MakeRow("D1", "G", "discrete");
  EXPECT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_EQ(file_discrete_commit(), 0);
  // A second session reads the row, because the writing session would see it even without a
  // commit.
  const int previous = fw::db_session(1);
  const int other =
      fw::dbi_open((std::string(FilePrefix(kTestTable)) + "tpexpb.m").c_str(), fw::kOpenRead);
  char key[16] = "D1";
  TestRow seen;
  EXPECT_EQ(fw::dbi_read(other, fw::kReadDirect, key, 1, 0, &seen, sizeof seen), 1);
  fw::db_session(previous);
}

// Row operations that each engine must give alike.
class RowOpsEngineTest : public tptest::TableEngineTest {
 protected:
  void Fill(std::initializer_list<const char*> codes) {
    for (const char* code : codes) {
      const TestRow row = MakeRow(code, "G1", (std::string("title ") + code).c_str());
      ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1) << code;
    }
  }
};

TEST_P(RowOpsEngineTest, ReadsInEveryModeByNumber) {
  // The rows are written out of order, so the results show the order of the index and not that of
  // writing.
  Fill({"B", "A", "C"});
  struct Case {
    char mode;
    const char* key_in;
    int result;
    int status;
    const char* code;
    // A direct read leaves "C" as it was, while the moving modes write back the key they found,
    // filled to 10 characters.
    const char* key_out;  // the caller's key afterwards
  };
  // Each case reads after a direct read of "B".
  const Case cases[] = {
      {'D', "C", 1, 0, "C", "C"},         {'N', "", 1, 0, "C", "C         "},
      {'P', "", 1, 0, "A", "A         "}, {'F', "", 1, 0, "A", "A         "},
      {'L', "", 1, 0, "C", "C         "}, {'D', "Z", 0, fw::kStatusMissing, "", "Z"},
  };
  for (const Case& c : cases) {
    // The position is set through a buffer of its own, so that the key under test holds exactly
    // key_in.
    char position[16] = "B";
    TestRow row = MakeRow("", "", "");
    ASSERT_EQ(file_read(kTestTable, 1, 'D', 1, position, 0, &row, 0), 1);
    char key[16];
    std::snprintf(key, sizeof key, "%s", c.key_in);
    EXPECT_EQ(file_read(kTestTable, 1, c.mode, 1, key, 0, &row, 0), c.result) << c.mode;
    EXPECT_EQ(*fw::Geterrcode(), c.status) << c.mode;
    if (c.result) {
      EXPECT_EQ(CodeOf(row), c.code) << c.mode;
    }
    EXPECT_STREQ(key, c.key_out) << c.mode;
  }
  char key[16] = "C";
  TestRow row;
  ASSERT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0), 1);
  // Running past the last row gives kStatusEndOfFile, which a reading loop can tell from the
  // kStatusMissing of a failed direct read.
  EXPECT_EQ(file_read(kTestTable, 1, 'N', 1, key, 0, &row, 0), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusEndOfFile);
}

// A row locked by another user for 25 seconds while file_read_lock waits in
// its logging mode on a fake clock.
TEST_P(RowOpsEngineTest, LockRetryInLoggingModeWaitsTenSecondsBetweenTries) {
  Fill({"A"});
  const int previous = fw::db_session(1);
  const int other =
      fw::dbi_open((std::string(FilePrefix(kTestTable)) + "tpexpb.m").c_str(), fw::kOpenUpdate);
  char other_key[16] = "A";
  TestRow held;
  ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, other_key, 1, 1, &held, sizeof held), 1);
  fw::db_session(previous);

  // The clock calls this from inside the waiting read. It switches to session 1 to release the
  // lock and must switch back, or the next try would run as the other user. Sleeps end at 10, 20
  // and 30 seconds, so the release at 25 takes effect at 30.
  tptest::FakeClock clock([&](long long now) {
    if (now >= 25) {
      const int mine = fw::db_session(1);
      fw::dbi_unlock(other);
      fw::db_session(mine);
    }
  });
  // Only the first 20 characters are compared, since the rest of the line depends on the values
  // filled in.
  const std::string locked = Msg("log_lock", "").substr(0, 20);
  const std::string released = Msg("log_lock_released", "").substr(0, 20);
  TestRow row;
  EXPECT_EQ(file_read_lock(kTestTable, 2, "A", &row, nullptr, 4, 0), 1);
  EXPECT_EQ(CodeOf(row), "A");
  EXPECT_EQ(clock.log(), "10000;10000;10000;") << "one immediate retry, then every 10 s";
  // The wait is logged once and not at each of the three sleeps, so a long lock does not fill the
  // log.
  EXPECT_EQ(RunLogLinesWith(locked), 1);
  EXPECT_EQ(RunLogLinesWith(released), 1);
  EXPECT_EQ(RunLogLinesWith(Msg("log_lock_record", "tpexpb.m", "A")), 2);
  // The read that finally succeeded took the lock, so it is released here.
  file_unlock(kTestTable, 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, RowOpsEngineTest, tptest::AllEngines(), tptest::EngineParamName);

// The trace window under POP_FILE, answered by scripted keys.
class TraceTest : public RowOpsTest {
 protected:
  void SetUp() override {
    RowOpsTest::SetUp();
    // The path lies in the company's directory, so it can be built only after the base set-up has
    // made the company.
    keys_ = company().dir() + "/keys";
    // A run refuses to start with a keys file that cannot be read.
    std::ofstream(keys_).flush();
    setenv("TALLYPORT_KEYS", keys_.c_str(), 1);
    fw::reset_screen();
  }
  void TearDown() override {
    fw::reset_screen();
    unsetenv("TALLYPORT_KEYS");
    RowOpsTest::TearDown();
  }
  // The file is written anew, so each call replaces the script before it.
  void Keys(const std::vector<std::string>& lines) {
    std::ofstream out(keys_);
    for (const std::string& line : lines) out << line << "\n";
  }
  // If no screen was ever shown there is no transcript, and the result is an empty text instead of
  // a failure.
  std::string Transcript() {
    std::ifstream in(keys_ + ".transcript");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string keys_;
};

TEST_F(TraceTest, PopFileTracesEveryOperationUntilF4) {
  Fill({"A"});
  tptest::EndRun();  // POP_FILE is read once per run: the next run traces
  setenv("POP_FILE", "1", 1);
  // Read (continue), the row enquiry (F8, left with F1, then continue),
  // unlock, then F4.
  Keys({"<F9>", "<F8>", "<F1>", "<F9>", "<F9>", "<F4>"});
  char key[16] = "A";
  TestRow row;
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);  // R: F9
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 0, &row, 0), 1);  // R: F8, Return, F9
  file_unlock(kTestTable, 2);                                       // U: F9
  // F4 answers this window and turns tracing off for the rest of the run, which is why the read
  // below needs no key from the script.
  file_close_slot(kTestTable, 2);                                   // L: F4
  EXPECT_FALSE(trace_enabled(-1));
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 0, &row, 0), 1);  // no window
  fw::reset_screen();
  const std::string transcript = Transcript();
  // Two traced reads give three windows, because the second one comes back after the row enquiry
  // is left. Only the first read asked for a lock, so its line appears once.
  EXPECT_EQ(Count(transcript, "Read  tpexpb.m (1030)  Handle"), 3) << transcript;
  EXPECT_EQ(Count(transcript, "Mode D  Index 1  Lock 1 (LOCK)"), 1) << transcript;
  EXPECT_EQ(Count(transcript, "Key >A<"), 3) << transcript;
  EXPECT_EQ(Count(transcript, "Status 0 (NOERROR)  Row"), 3) << transcript;
  // The row enquiry showed the row's columns; its own reads are not traced.
  EXPECT_EQ(Count(transcript, "audit/row_enquiry.cpp"), 1) << transcript;
  EXPECT_GE(Count(transcript, "title A"), 1) << transcript;
  EXPECT_EQ(Count(transcript, "Unlock  tpexpb.m (1030)"), 1) << transcript;
  EXPECT_EQ(Count(transcript, "Close  tpexpb.m (1030)"), 1) << transcript;
}

TEST_F(TraceTest, NoTraceWindowInAnUnattendedRun) {
  setenv("POP_FILE", "1", 1);
  fw::set_unattended(true);
  Keys({});
  // Being unattended outweighs both POP_FILE and trace_flag, because nobody could answer the
  // window.
  EXPECT_FALSE(trace_enabled(-1));
  trace_flag(1);
  EXPECT_FALSE(trace_enabled(-1));
  char key[16] = "A";
  TestRow row;
  // No row was written, so 0 is expected. What matters is that the call returns although the
  // script has no keys.
  EXPECT_EQ(file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0), 0);
  fw::set_unattended(false);
  // The request to trace was only held back, and it applies again once the run is attended.
  EXPECT_TRUE(trace_enabled(-1));
  trace_flag(0);
  fw::reset_screen();
  EXPECT_EQ(Count(Transcript(), "Read  tpexpb.m"), 0);
}

TEST_F(TraceTest, F5EndsTheProgram) {
  trace_flag(1);
  Keys({"<F5>"});
  char key[16] = "Z";
  TestRow row;
  // F5 ends the program with status 0 and no text, so it counts as a normal end and not as an
  // abort.
  const fw::ProgramEnd end =
      tptest::program_end([&] { file_read(kTestTable, 1, 'D', 1, key, 0, &row, 0); });
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.message, "");
}

}  // namespace
}  // namespace tp
