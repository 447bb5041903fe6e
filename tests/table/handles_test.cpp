// Opening and closing tables by number and slot or by path, and the registry
// of recorded handles.
#include "table/handles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/linkedlist.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "table/catalogue.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::kTestTable;
using tptest::MakeRow;
using tptest::Msg;

// Exercises opening and closing tables by number and slot, by path and in another company, along
// with the registry that ties a handle to its table. The slot calls keep each handle in
// filedef_entry(table).slot_handles, where -1 means closed, while AOpen hands its result back
// through a cell of the caller. Success and failure are read both from return values and from
// fw::Geterrcode. Environment variables, other-company mode and the company name are shared by the
// whole process, so set-up and tear-down reset them around each test.
class HandlesTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    // The variables are cleared before the base set-up, so a value inherited from the shell cannot
    // take part in it.
    unsetenv("ADI_ALL");
    unsetenv("TALLYPORT_FEATURES");
    TableEnvTest::SetUp();
  }
  void TearDown() override {
    unsetenv("ADI_ALL");
    unsetenv("TALLYPORT_FEATURES");
    // TearDown also runs after a failed ASSERT has left a test early, so the mode and company name
    // are put back here and cannot leak into the next test.
    file_other_company_off();
    file_set_company("");
    TableEnvTest::TearDown();
  }

  // The path of the test table in the company.
  static std::string TestTablePath() { return std::string(FilePrefix(kTestTable)) + "tpexpb.m"; }
};

TEST_F(HandlesTest, SlotOpensOnceWithItsOwnMode) {
  const int handle = file_handle(kTestTable, 1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(file_handle(kTestTable, 1), handle) << "the second call opens nothing";
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[1], handle);

  const tptest::TestRow row = MakeRow("A1", "G1", "first");
  // The result is the number of rows written: 0 through slot 1, then 1 for the same row through
  // slot 2.
  EXPECT_EQ(file_write(kTestTable, 1, &row, 0), 0) << "slot 1 is read-only";
  EXPECT_EQ(file_write(kTestTable, 2, &row, 0), 1) << "slot 2 updates";
  // Both slots are open at once here, so the same table holds two different handles.
  EXPECT_NE(file_handle(kTestTable, 2), handle);

  EXPECT_EQ(file_slot_mode(0), fw::kOpenExclusive);
  EXPECT_EQ(file_slot_mode(1), fw::kOpenRead);
  EXPECT_EQ(file_slot_mode(2), fw::kOpenUpdate);
  EXPECT_EQ(file_slot_mode(3), fw::kOpenRead);
  EXPECT_EQ(file_slot_mode(4), fw::kOpenUpdate);
}

TEST_F(HandlesTest, CloseSlotAndCloseAll) {
  ASSERT_GE(file_handle(kTestTable, 1), 0);
  ASSERT_GE(file_handle(kTestTable, 2), 0);
  // A slot of a second table is opened so that file_close_all below has to work across tables and
  // not just across the slots of one.
  ASSERT_GE(file_handle(0, 1), 0);
  EXPECT_EQ(file_close_slot(kTestTable, 1), 0);
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[1], -1);
  EXPECT_EQ(file_close_slot(kTestTable, 1), 0) << "a closed slot closes again quietly";

  EXPECT_EQ(file_close_all(), 0);
  EXPECT_EQ(*fw::Geterrcode(), 0);
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[2], -1);
  EXPECT_EQ(filedef_entry(0).slot_handles[1], -1);
  EXPECT_GE(file_handle(kTestTable, 2), 0) << "a closed slot opens again on use";
}

TEST_F(HandlesTest, InvalidTableOrSlotEndsTheProgram) {
  const std::string text = Msg("invalid_call_file");
  // The table numbers lie above and below the accepted range, and slots 5, -1 and 7 lie outside 0
  // to 4. Each entry point ends with the same message, so the check comes before any open or
  // close.
  EXPECT_EQ(AbortText([] { file_handle(1220, 1); }), text);
  EXPECT_EQ(AbortText([] { file_handle(-1, 1); }), text);
  EXPECT_EQ(AbortText([] { file_handle(kTestTable, 5); }), text);
  EXPECT_EQ(AbortText([] { file_close_slot(kTestTable, -1); }), text);
  EXPECT_EQ(AbortText([] { file_open_msg(kTestTable, 7, 0); }), text);
}

TEST_F(HandlesTest, FailedOpenReturnsTheStatusAndShowsTheMessageWhenAsked) {
  // "prfx.m" (1152) has no dictionary definition: its open fails.
  testing::internal::CaptureStderr();
  // The last argument decides whether a failure is shown. With 0 the caller learns of it from the
  // negative status, which fw::Geterrcode repeats, and the slot stays at -1.
  const int quiet = file_open_msg(1152, 1, 0);
  const std::string quiet_output = testing::internal::GetCapturedStderr();
  EXPECT_LT(quiet, 0);
  EXPECT_EQ(*fw::Geterrcode(), quiet);
  EXPECT_EQ(filedef_entry(1152).slot_handles[1], -1);
  EXPECT_EQ(quiet_output.find(Msg("file_not_available", "file_prfx.m")), std::string::npos);

  // A new capture starts here, so the text found below can only come from the second open, the one
  // with the last argument 1.
  testing::internal::CaptureStderr();
  EXPECT_LT(file_open(1152, 1, 1), 0);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(Msg("file_not_available", "file_prfx.m")), std::string::npos) << shown;
}

TEST_F(HandlesTest, FileOpenReturnsTheHandleAndSlotZeroForNegativeSlots) {
  const int handle = file_open(kTestTable, 2, 1);
  EXPECT_GE(handle, 0);
  // After a successful open the error code holds the handle itself, so a test for failure must
  // look for a negative value and not for anything other than zero.
  EXPECT_EQ(*fw::Geterrcode(), handle);
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[2], handle);
  // Slot 2 is still open from above, and slot 0 opens exclusively, so this attempt gets the locked
  // status. Once slot 2 is closed, the same function succeeds and leaves its handle in slot 0.
  EXPECT_EQ(file_open_ext0(kTestTable, 0), fw::kStatusTableLocked)
      << "whole-table work needs the table to itself";
  EXPECT_EQ(file_close(kTestTable, 2), 0);
  const int whole = file_open_ext0(kTestTable, 1);
  EXPECT_GE(whole, 0);
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[0], whole);
  EXPECT_EQ(file_close(kTestTable, 0), 0);
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[0], -1);
}

TEST_F(HandlesTest, NewCurrencyTablesKeepTheOldCurrencyTableClosed) {
  // The feature has to be set before the first use of table 66. The open then gives -1 and leaves
  // the slot closed, without ending the program.
  setenv("TALLYPORT_FEATURES", "DA0848", 1);
  EXPECT_EQ(file_handle(66, 1), -1);
  EXPECT_EQ(filedef_entry(66).slot_handles[1], -1);
}

TEST_F(HandlesTest, AOpenRecordsOnlyWhenTheTableNeedsTheLayer) {
  const std::string path = TestTablePath();
  int cell = -1;
  // With ADI_ALL unset and no recording asked for, even an update open stays out of the registry.
  // The returned handle, the cell and the error code all carry the same number.
  const int plain = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &cell, 1, 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(cell, plain);
  EXPECT_EQ(*fw::Geterrcode(), plain);
  EXPECT_EQ(handle_table(plain), -1) << "no audit, no extensions, no ADI_ALL";
  // The third argument asks for recording: with 0 an update open of this table does not need it,
  // with 1 even a read open does.
  EXPECT_FALSE(handle_needs_recording(kTestTable, fw::kOpenUpdate, 0));
  EXPECT_TRUE(handle_needs_recording(kTestTable, fw::kOpenRead, 1)) << "asked for";
  fw::dbi_close(plain);

  tptest::EndRun();  // ADI_ALL is read once per run
  setenv("ADI_ALL", "1", 1);
  int recorded_cell = -1;
  // Only the environment has changed in favour of recording: this is a mere read open, yet the
  // handle now maps to its table. It is recorded as unaudited, for SQL as well.
  const int recorded = AOpen(path.c_str(), nullptr, fw::kOpenRead, &recorded_cell, 1, 0);
  ASSERT_GE(recorded, 0);
  EXPECT_EQ(handle_table(recorded), kTestTable);
  EXPECT_TRUE(handle_unaudited(recorded));
  EXPECT_FALSE(handle_audited(recorded));
  EXPECT_TRUE(handle_sql_unaudited(recorded));

  // The base name is compared exactly: a name in capitals matches no entry.
  const std::string capitals = "work/TPEXPB.M";
  int capital_cell = -1;
  // An unmatched name does not make the open fail. The handle is valid, but the registry has no
  // table for it and answers -1.
  const int other = AOpen(capitals.c_str(), "tp_row_test", fw::kOpenRead, &capital_cell, 1, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(handle_table(other), -1);
}

TEST_F(HandlesTest, AOpenOfANameStandingTwiceEndsTheProgram) {
  // The base name prpj.m stands for more than one table entry, so AOpen cannot tell which table is
  // meant and stops. The message gives the base name without its directory.
  const std::string path = std::string(FilePrefix(339)) + "prpj.m";
  int cell = -1;
  EXPECT_EQ(AbortText([&] { AOpen(path.c_str(), nullptr, fw::kOpenRead, &cell, 1, 0); }),
            "AOpen duplicate file name prpj.m");
}

TEST_F(HandlesTest, CheckedAOpenKeepsAnOpenCellAndPositionsItAtTheStart) {
  const tptest::TestRow a = MakeRow("A", "G", "a"), b = MakeRow("B", "G", "b");
  ASSERT_EQ(file_write(kTestTable, 2, &a, 0), 1);
  ASSERT_EQ(file_write(kTestTable, 2, &b, 0), 1);
  const std::string path = TestTablePath();
  int cell = -1;
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, &cell, 1, 1);
  ASSERT_GE(handle, 0);
  tptest::TestRow row;
  char key[16] = "";
  // Reading the last row leaves the handle positioned on B, where a following read of the next row
  // would find nothing.
  ASSERT_EQ(fw::dbi_read(handle, fw::kReadLast, key, 1, 0, &row, sizeof row), 1);
  // The cell already holds an open handle, so the checked open returns that handle again and only
  // moves its position. The next read gives A, which proves the move.
  EXPECT_EQ(AOpen(path.c_str(), nullptr, fw::kOpenRead, &cell, 1, 1), handle);
  ASSERT_EQ(fw::dbi_read(handle, fw::kReadNext, key, 1, 0, &row, sizeof row), 1);
  EXPECT_EQ(tptest::CodeOf(row), "A") << "positioned at the start";
  fw::dbi_close(handle);
  // Closing writes -1 through the remembered address of the cell, so a cell given to such an open
  // must live at least as long as the handle.
  EXPECT_EQ(cell, -1) << "the cell-keeping open watches the cell";
}

// A checked open without a cell opens a handle of its own; closing it later,
// from a frame where the open's locals are long gone, writes into no stack
// memory (the sanitizer build also reports such a write).
[[gnu::noinline]] int OpenWithoutCell(const std::string& path) {
  // The null cell is the point: the open may only use storage of its own for the handle. Keeping
  // this out of line makes its stack frame end before the handle is closed.
  return AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 1);
}

[[gnu::noinline]] int CloseAmidValues(int handle) {
  // Stack words that hold the handle's number, as a dead cell might.
  volatile int words[2048];
  // The array is volatile so that the compiler keeps both the filling and the reading back. A -1
  // written into any of these words would be counted as one change.
  for (auto& w : words) w = handle;
  fw::dbi_close(handle);
  int changed = 0;
  for (const auto& w : words) changed += w != handle;
  return changed;
}

TEST_F(HandlesTest, CheckedAOpenWithoutACellLeavesNoCellBehind) {
  const int handle = OpenWithoutCell(TestTablePath());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(CloseAmidValues(handle), 0);
  char key[16] = "";
  // No row is expected, so a null buffer of size 0 is enough. A result below 1 means that the
  // closed handle delivers nothing.
  EXPECT_LT(fw::dbi_read(handle, fw::kReadFirst, key, 1, 0, nullptr, 0), 1) << "closed";
}

TEST_F(HandlesTest, HandlesSharingABucketAreToldApart) {
  // Handles 3 and 43 are 40 apart and share one list, so a lookup must compare the handle number
  // within the list. Handle 83, another 40 on, was never associated and must give -1.
  EXPECT_EQ(HandleListAddress(3), HandleListAddress(43));
  EXPECT_NE(HandleListAddress(3), HandleListAddress(4));
  AssociateHandle(3, kTestTable);
  AssociateHandle(43, 0);
  EXPECT_EQ(HandleListAddress(3)->record_count, 2);
  EXPECT_EQ(handle_table(3), kTestTable);
  EXPECT_EQ(handle_table(43), 0);
  EXPECT_EQ(handle_table(83), -1);
  // Forgetting handle 3 takes out its record alone; handle 43 on the same list keeps its table.
  handle_forget(3);
  EXPECT_EQ(handle_table(3), -1);
  EXPECT_EQ(handle_table(43), 0);
  handle_forget(43);
  EXPECT_NE(HandleListAddress(43)->state, kListCreated) << "an empty bucket is freed";
}

TEST_F(HandlesTest, AssociatingAgainRetargetsWithAFreshRowCopy) {
  AssociateHandle(7, kTestTable);
  char* row = handle_current_row(7, nullptr);
  ASSERT_NE(row, nullptr);
  // The mark tells the two outcomes apart: it survives association with the same table and is gone
  // once the handle moves to another table.
  row[0] = 'X';
  AssociateHandle(7, kTestTable);
  EXPECT_EQ(handle_current_row(7, nullptr)[0], 'X') << "same table: nothing changes";
  // The mode is taken at the moment of association. It is switched off again before the checks,
  // and the record still answers 1.
  file_other_company_on();
  AssociateHandle(7, 0);
  file_other_company_off();
  EXPECT_EQ(handle_table(7), 0);
  EXPECT_EQ(handle_other_company(7), 1);
  const char* fresh = handle_current_row(7, nullptr);
  for (int i = 0; i < 96; ++i) ASSERT_EQ(fresh[i], 0) << i;
  // Retargeting reuses the one record for handle 7; a second record would leave two answers for
  // the same handle.
  EXPECT_EQ(HandleListAddress(7)->record_count, 1);
  handle_forget(7);
}

TEST_F(HandlesTest, RecordedHandleIsForgottenWhenTheFrameworkClosesIt) {
  // This must come before the first open, since the setting is read once per run and decides
  // whether the handle is recorded.
  setenv("ADI_ALL", "1", 1);
  const int handle = file_handle(kTestTable, 2);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(handle_table(handle), kTestTable);
  EXPECT_NE(handle_current_row(handle, "test"), nullptr);
  // The close is given -1 and not the handle, yet both the registry record and the slot must
  // follow, so no stale handle number is left behind.
  fw::dbi_close(-1, 0);
  EXPECT_EQ(handle_table(handle), -1);
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[2], -1);
}

TEST_F(HandlesTest, InternalErrorsOfTheRegistry) {
  // The routine name is cut to 20 characters, which turns file_rewrite_h_and_more into
  // file_rewrite_h_and_m. The file is -1 because handle 9 was never recorded. Without a routine
  // name the same lookup returns null and does not abort.
  EXPECT_EQ(AbortText([] { handle_current_row(9, "file_rewrite_h_and_more"); }),
            "file_rewrite_h_and_m error : no current row for file -1 handle 9");
  EXPECT_EQ(handle_current_row(9, nullptr), nullptr);
  EXPECT_EQ(AbortText([] { HandleListAddress(-1); }), "Invalid handle in HandleListAddress");
}

TEST_F(HandlesTest, OpenInTheCurrentCompanyIsAPlainOpen) {
  setenv("ADI_ALL", "1", 1);
  const int handle = file_open_company(fw::Get_wdname(), kTestTable, 2, 1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(handle_other_company(handle), 0);
  // An empty company name also means the current company, so this call finds slot 2 open and
  // returns the handle it holds.
  EXPECT_EQ(file_open_company("", kTestTable, 2, 1), handle) << "the slot stays open";
  EXPECT_EQ(file_other_company(), 0);
  EXPECT_STREQ(file_company(), "");
}

TEST_F(HandlesTest, OpenInAnotherCompanyUsesItsDirectoriesInOtherCompanyMode) {
  tptest::TestCompany other;
  ASSERT_TRUE(other.ok()) << other.error();
  // Makes the fixture's company current again, so the company list and the HERE row below go to it
  // and not to the other one.
  company().MakeCurrent();
  {
    // The enclosing braces close the stream, so the list is on disk before file_open_company looks
    // up OTHER.
    std::ofstream list(std::string(fw::Get_mdpath()) + "/companies.conf");
    list << "[OTHER]\ndirectory = " << other.dir() << "\n";
  }
  setenv("ADI_ALL", "1", 1);
  const tptest::TestRow here = MakeRow("HERE", "G", "current company");
  ASSERT_EQ(file_write(kTestTable, 2, &here, 0), 1);
  const int handle = file_open_company("OTHER", kTestTable, 1, 1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(handle_other_company(handle), 1);
  EXPECT_EQ(file_other_company(), 0) << "the mode ends with the open";
  EXPECT_STREQ(file_company(), "");
  tptest::TestRow row;
  // Slot 2 wrote HERE in the current company, while slot 1 of the same table was opened in OTHER.
  // Finding no row shows that the two slots reach different directories.
  EXPECT_EQ(file_read(kTestTable, 1, 'F', 1, nullptr, 0, &row, 0), 0)
      << "the other company's table is empty";
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusEndOfFile);
}

TEST_F(HandlesTest, WorkTableByPath) {
  const std::string path = std::string(FilePrefix(kTestTable)) + "tpwork.w";
  ASSERT_EQ(fw::dbi_create(path.c_str(), 0, 20, -1, 1, 0, 10, 0, 0), 0);
  int cell = -1;
  EXPECT_GE(table_path_op(path.c_str(), &cell, 'O'), 0);
  const int opened = cell;
  char row[20] = "KEY1      rest";
  ASSERT_EQ(fw::dbi_write(cell, row, sizeof row), 1);
  // The cell decides: while it holds an open handle, the open operation returns that handle and
  // opens no second one.
  EXPECT_EQ(table_path_op(path.c_str(), &cell, 'O'), opened) << "open cell: nothing to do";
  // Emptying keeps the cell usable: the read that follows gives 0 rows and not an error status.
  EXPECT_GE(table_path_op(path.c_str(), &cell, 'C'), 0);
  char key[16] = "";
  EXPECT_EQ(fw::dbi_read(cell, fw::kReadFirst, key, 1, 0, row, sizeof row), 0) << "emptied";
  // Dropping reports -2 the first time as well as on repeats, so the status does not tell whether
  // a table was there. The failing open at the end proves that it is gone.
  EXPECT_EQ(table_path_op(path.c_str(), &cell, 'D'), -2);
  EXPECT_EQ(table_path_op(path.c_str(), &cell, 'D'), -2) << "dropped once";
  EXPECT_EQ(table_path_op(path.c_str(), &cell, 'C'), -2);
  EXPECT_LT(fw::dbi_open(path.c_str(), fw::kOpenRead), 0) << "the table is gone";
}

TEST_F(HandlesTest, WatchedCellsReturnToMinusOne) {
  int cell = fw::dbi_open(TestTablePath().c_str(), fw::kOpenRead);
  ASSERT_GE(cell, 0);
  EXPECT_TRUE(handle_watch_close(&cell, "test"));
  // The handle is passed by value, so the -1 can only reach the variable through the address
  // registered above.
  fw::dbi_close(cell);
  EXPECT_EQ(cell, -1);

  int closed = 99;
  // A handle that cannot be watched gives false when no routine name is passed, and ends the
  // program with that name when one is.
  EXPECT_FALSE(handle_watch_close(&closed, nullptr));
  EXPECT_EQ(AbortText([&] { handle_watch_close(&closed, "routine"); }),
            Msg("setonclose_failed", "routine"));
}

}  // namespace
}  // namespace tp
