// Clear-down and archive, the layout-converting accessors, the batch scans
// and the cash-book bank lookup.
#include "table/clear_down.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "table/accessors.h"
#include "table/audit_notes.h"
#include "table/audit_test_env.h"
#include "table/batch_scans.h"
#include "table/catalogue.h"
#include "table/converting_accessors.h"
#include "table/handles.h"
#include "table/layout_converters.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::EventsText;
using tptest::ReadAll;
using tptest::WriteControl;

// The catalogue gives this table the archive prefix "rbih", which begins the archive file names
// below.
constexpr int kRbihist = 127;
constexpr int kCbbatch = 200;

class ClearDownTest : public tptest::TableEngineTest {
 protected:
  // A skip in the base SetUp returns from that function alone, so it is tested again here before
  // anything uses the company.
  void SetUp() override {
    TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
    // rbihist.m as the tests describe it: a 10-character key and a text.
    fw::DbDefinition def;
    std::string error;
    // The columns fill the record exactly: 10 bytes of key and 30 of text make the 40 of reclen.
    // The key is unique, which the refused-row test relies on.
    ASSERT_TRUE(fw::parse_definition(
        "table rb_inv_history\ndescription Invoice history\nfile rbihist.m\ntype S\n"
        "dirkey RBFILESDD\nreclen 40\ncolumn inv_ref 1 0 10\ncolumn text 1 10 30 terminated\n"
        "key by_ref unique inv_ref\n",
        &def, &error))
        << error;
    ASSERT_TRUE(fw::dictionary_store({def}, &error)) << error;
  }

  // Writes rows R1 to R3 and closes the table (a clear-down has it alone).
  static void Fill() {
    for (const char* code : {"R1", "R2", "R3"}) {
      char row[40] = {};
      // Pads the code with blanks to the 10 bytes of the key, so the text starts at offset 10. The
      // row is zeroed first, which leaves the text terminated.
      std::snprintf(row, sizeof row, "%-10s%s", code, "history");
      ASSERT_EQ(file_write(kRbihist, 2, row, 0), 1) << code;
    }
    // Closes with the same slot number, 2, that the writes used; otherwise their handle would stay
    // open.
    file_close(kRbihist, 2);
  }

  // Counts rows through the database calls rather than the table functions, so it can also open an
  // archive file, which has no catalogue number.
  static int RowsOf(const std::string& path, int length) {
    const int handle = fw::dbi_genopen(path.c_str(), "rb_inv_history", 0);
    // -1 keeps a table that cannot be opened apart from an empty one, which counts 0.
    if (handle < 0) return -1;
    std::vector<char> row(static_cast<size_t>(length));
    char key[32] = "";
    int count = 0;
    // The first read asks for the first row and each later one for the next. The loop ends on a
    // negative result or a negative error code.
    int mode = fw::kReadFirst;
    while (fw::dbi_read(handle, mode, key, 1, 0, row.data(), length) >= 0 &&
           *fw::Geterrcode() >= 0) {
      ++count;
      mode = fw::kReadNext;
    }
    // The handle is closed before returning, as a later clear-down needs the table to itself.
    fw::dbi_close(handle, 0);
    return count;
  }
  static int TableRows() { return RowsOf(std::string(FilePrefix(kRbihist)) + "rbihist.m", 40); }
};

TEST_P(ClearDownTest, ClearingWithARunTextArchivesEveryRowAndLogsTheRun) {
  Fill();
  const std::string archive = company().dir() + "/archive";
  ASSERT_EQ(I_Clear(kRbihist, archive.c_str(), "R7"), 0);
  EXPECT_EQ(TableRows(), 0);
  // The archive name is put together from the table's prefix "rbih", the run text "R7" and a final
  // "r".
  EXPECT_EQ(RowsOf(archive + "/rbihR7r", 40), 3);
  const auto runs = ReadAll<ArchiveRunRecord>(kArchiveRunTable);
  // Asserted, since the lines below index the first record.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_STREQ(runs[0].completed, "Y");
  EXPECT_STREQ(runs[0].archive_number, "1");
  EXPECT_STREQ(runs[0].table_name, "rb_inv_history");
  EXPECT_STREQ(runs[0].archive_file, "rbihR7r");
  EXPECT_EQ(runs[0].rows_written, 3);
  EXPECT_EQ(runs[0].rows_missed, 0);
  // A second run takes the next number.
  char row[40] = {};
  // The table is empty after the first run, so a new row is needed. The second run text gives
  // another archive file, while the numbering carries on in the same run table.
  std::snprintf(row, sizeof row, "%-10s%s", "R9", "again");
  ASSERT_EQ(file_write(kRbihist, 2, row, 0), 1);
  file_close(kRbihist, 2);
  ASSERT_EQ(I_Clear(kRbihist, archive.c_str(), "R8"), 0);
  const auto both = ReadAll<ArchiveRunRecord>(kArchiveRunTable);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_STREQ(both[1].archive_number, "2");
}

// A row the archive table refuses (here: a row of that key is already
// archived under the run text) is not cleared away with the others: it
// stays in the table, counted as not archived.
TEST_P(ClearDownTest, ARowTheArchiveRefusesStaysInTheTable) {
  Fill();
  const std::string archive = company().dir() + "/archive";
  // The first run moves R1 to R3 into the archive file of run text R7, where R1 will be in the way
  // later.
  ASSERT_EQ(I_Clear(kRbihist, archive.c_str(), "R7"), 0);
  for (const char* code : {"R1", "R4"}) {
    char row[40] = {};
    std::snprintf(row, sizeof row, "%-10s%s", code, "later");
    ASSERT_EQ(file_write(kRbihist, 2, row, 0), 1) << code;
  }
  file_close(kRbihist, 2);
  testing::internal::CaptureStderr();
  // The same run text means the same archive file, so the new R1 meets the archived one while R4
  // goes in. The result is not checked here; the rows and the run record show what happened.
  I_Clear(kRbihist, archive.c_str(), "R7");
  testing::internal::GetCapturedStderr();
  // Three rows from the first run and R4 from the second.
  EXPECT_EQ(RowsOf(archive + "/rbihR7r", 40), 4) << "R4 archived";
  EXPECT_EQ(TableRows(), 1) << "R1 kept";
  // The key is given without its padding blanks and still finds the stored ten-character key.
  char key[16] = "R1";
  char row[40] = {};
  ASSERT_EQ(file_read(kRbihist, 1, 'D', 1, key, 0, row, 0), 1);
  // The text proves that the row left behind is the new R1, not the archived one, whose text is
  // "history".
  EXPECT_STREQ(row + 10, "later");
  const auto runs = ReadAll<ArchiveRunRecord>(kArchiveRunTable);
  ASSERT_EQ(runs.size(), 2u);
  // The second run counts just its own rows: R4 written, R1 missed.
  EXPECT_EQ(runs[1].rows_written, 1);
  EXPECT_EQ(runs[1].rows_missed, 1);
}

TEST_P(ClearDownTest, ClearingAtLevelSOnlyDropsAndRecordsOneTableEvent) {
  ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
  // The control text differs from that of the next test in its fourth letter alone: S here, E
  // there. That letter decides whether a clear-down records one event or one for each row as well.
  WriteControl("rb_inv_history", "ALL", "NNNS");
  Fill();
  ASSERT_EQ(I_Clear(kRbihist, "", ""), 0);
  EXPECT_EQ(TableRows(), 0);
  // One event that began and ended. The writes of Fill left none, and no row got an event of its
  // own.
  EXPECT_EQ(EventsText(), "B/E");
}

TEST_P(ClearDownTest, AnAuditedClearDownRecordsEachRowUnderItsSuperEvent) {
  ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
  WriteControl("rb_inv_history", "ALL", "NNNE");
  Fill();
  ASSERT_EQ(I_Clear(kRbihist, "", ""), 0);
  EXPECT_EQ(TableRows(), 0);
  // One super event for the clear-down and one event for each of the three rows.
  EXPECT_EQ(EventsText(), "B/E B/E B/E B/E");
  const auto events = ReadAll<AuditEventRecord>(kAuditEventTable);
  const std::string super = events[0].audit_reference;
  // Starts at 1 because event 0 is the super event itself; the row events point to it by its
  // reference.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].super_audit_ref, super);
  // After the end the super event carries a second, later sequence number.
  EXPECT_GT(std::string(events[0].super_audit_ref), super);
  // The reference is kept just while the clear-down runs. If it stayed, later events of this table
  // would seem to belong to the finished run.
  EXPECT_EQ(SuperAuditRef(kRbihist), nullptr);
}

TEST_P(ClearDownTest, StepsWithoutAPendingRowDoNothing) {
  Fill();
  // No row was read for a clear-down before these calls, so each step has nothing to act on. They
  // still answer 1, and the count below shows that no row was lost.
  EXPECT_EQ(clrdwn_step('K', kRbihist, nullptr, 1, "", ""), 1);
  EXPECT_EQ(clrdwn_step('D', kRbihist, nullptr, 1, "", ""), 1);
  EXPECT_EQ(clrdwn_step('Q', kRbihist, nullptr, 1, "", ""), 1);
  EXPECT_EQ(TableRows(), 3);
}

TEST_P(ClearDownTest, KeptRowsStay) {
  Fill();
  // The steps have a fixed order: B begins the run, K or D follows each row read, and E ends it.
  ASSERT_EQ(clrdwn_step('B', kRbihist, nullptr, 1, "", ""), 1);
  char row[40];
  char key[32] = "";
  char mode = 'F';
  while (file_read(kRbihist, 0, mode, 1, key, 0, row, 1)) {
    // The step names no row: it acts on the one the loop has just read, so there must be one step
    // for each read. Two characters are compared because the key is padded to ten.
    clrdwn_step(std::strncmp(row, "R2", 2) == 0 ? 'K' : 'D', kRbihist, nullptr, 1, "", "");
    mode = 'N';
  }
  ASSERT_EQ(clrdwn_step('E', kRbihist, nullptr, 1, "", ""), 1);
  // R2 is the row that was given K; R1 and R3 were given D.
  EXPECT_EQ(TableRows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ClearDownTest, tptest::AllEngines(), tptest::EngineParamName);

class ConvertingAccessorsTest : public tptest::TableEnvTest {};

TEST_F(ConvertingAccessorsTest, AnInvalidModeLetterReadsNothing) {
  *fw::Geterrcode() = 0;
  // The filler makes any byte written by the read visible.
  std::vector<char> row(kPlcashFullRow, 'z');
  char key[32] = "";
  testing::internal::CaptureStderr();
  // Nothing is read, yet the answer is 1, with the error cell at 0. Below, with the cell at -4,
  // the nominal journal read answers 0 for the same bad letter.
  EXPECT_EQ(plcash_read(row.data(), 0, 1, 'X', 1, key), 1);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("invalid read mode"), std::string::npos);
  EXPECT_EQ(row[0], 'z');
  *fw::Geterrcode() = -4;
  testing::internal::CaptureStderr();
  EXPECT_EQ(nljrn_read(row.data(), 0, 1, 'X', 1, key), 0);
  testing::internal::GetCapturedStderr();
}

TEST_F(ConvertingAccessorsTest, JournalLinesFollowTheLayout) {
  // A precondition: the company starts with the SQL layout, to which the first three numbers
  // belong.
  ASSERT_TRUE(fw::Ansisql());
  EXPECT_EQ(nljrn_lines_per_row(), 10);
  EXPECT_EQ(nljrn_line_slots(), 10);
  EXPECT_EQ(nljrn_first_line_slot(), 0);
  // The file is rewritten first and the settings are reset after it, so that they are read again
  // from the new text.
  fw::write_conf_file(company().dir() + "/tallyport.conf",
                      {{"db", "sqlite"}, {"layout", "native"}});
  fw::reset_settings();
  company().MakeCurrent();
  EXPECT_EQ(nljrn_lines_per_row(), 30);
  // In the native layout slot 0 holds no line: the 30 lines use slots 1 to 30, which takes 31.
  // Under SQL the 10 lines use slots 0 to 9.
  EXPECT_EQ(nljrn_line_slots(), 31);
  EXPECT_EQ(nljrn_first_line_slot(), 1);
  // Drops the native layout so that it is not carried into later tests.
  fw::reset_settings();
}

TEST_F(ConvertingAccessorsTest, ProjectJournalRowsKeepTenEntriesUnderSql) {
  std::vector<char> full(kPrsxFullRow, 'x');
  std::memcpy(full.data(), "KEY-0000000001", 14);
  for (int i = 0; i < 31; ++i) {
    // The full row holds 31 texts of 41 bytes from offset 356 and 31 amounts of 8 bytes from 3022.
    // Entry 3, for example, has its text at 356 + 123 = 479.
    std::snprintf(full.data() + 356 + 41 * i, 41, "text %d", i);
    const double amount = i;
    // Copied bytewise, since offset 3022 is not a multiple of 8 and a double must not be accessed
    // there directly.
    std::memcpy(full.data() + 3022 + 8 * i, &amount, 8);
  }
  std::vector<char> sql(kPrsxSqlRow, '\0');
  // The first argument gives the direction: 1 fills the SQL row from the full one, 0 the full one
  // from the SQL row. The order of the two buffers stays the same.
  prsx_conv(1, sql.data(), full.data());
  // Entry 9 is the last one the SQL row has room for; its text is at 125 + 369 = 494 and its
  // amount at 985 + 72 = 1057.
  EXPECT_STREQ(sql.data() + 125 + 41 * 9, "text 9");
  double amount = 0;
  std::memcpy(&amount, sql.data() + 985 + 8 * 9, 8);
  EXPECT_EQ(amount, 9);
  // Filled with another letter than the source row, so bytes the conversion leaves alone can be
  // told from copied ones.
  std::vector<char> back(kPrsxFullRow, 'q');
  prsx_conv(0, sql.data(), back.data());
  EXPECT_STREQ(back.data() + 356 + 41 * 3, "text 3");
  // Offset 766, the start of entry 10. The way back cannot restore entries the SQL row never held,
  // so a caller must not expect them to be cleared.
  EXPECT_EQ(back[356 + 41 * 10], 'q');  // entries 10-30 untouched
  EXPECT_EQ(std::string(back.data(), 14), "KEY-0000000001");
}

class BatchScanTest : public tptest::TableEngineTest {
 protected:
  static void WriteBatchRow(const char* key) {
    std::vector<char> row(static_cast<size_t>(file_reclen(kCbbatch)), '\0');
    // The keys used here are 32 characters long and begin with the eight-digit batch number; the
    // rest of the row stays NUL.
    std::memcpy(row.data(), key, std::strlen(key));
    ASSERT_EQ(cbbatch_write(row.data(), 2, 1), 1) << key;
  }
};

TEST_P(BatchScanTest, ACashBookScanReturnsTheRowsOfItsBatch) {
  WriteBatchRow("00000001DOC0000001PARTY001     1");
  WriteBatchRow("00000001DOC0000001PARTY001     2");
  WriteBatchRow("00000002DOC0000009PARTY001     1");
  std::vector<char> row(static_cast<size_t>(file_reclen(kCbbatch)));
  // A start on the batch number alone matches no whole key. The scan is then placed before the
  // batch's first row, which the next call returns.
  EXPECT_EQ(cbbatch_scan_start("00000001", 0, 1), -1);
  EXPECT_EQ(cbbatch_scan_next(row.data()), 1);
  EXPECT_EQ(std::string(row.data(), 32), "00000001DOC0000001PARTY001     1");
  EXPECT_EQ(cbbatch_scan_next(row.data()), 1);
  // The third row exists but belongs to batch 00000002, so the scan ends there with 0 rather than
  // at the end of the table.
  EXPECT_EQ(cbbatch_scan_next(row.data()), 0);  // the next batch
  // Started on an existing key, the scan begins after it.
  cbbatch_scan_start("00000001DOC0000001PARTY001     1", 0, 1);
  EXPECT_EQ(cbbatch_scan_next(row.data()), 1);
  EXPECT_EQ(std::string(row.data(), 32), "00000001DOC0000001PARTY001     2");
  cbbatch_scan_start("00000002", 0, 1);
  EXPECT_EQ(cbbatch_scan_next(row.data()), 1);
  EXPECT_EQ(cbbatch_scan_next(row.data()), 0);  // the end
}

TEST_P(BatchScanTest, TheBankOfASystemKeyIsFoundWithoutItsTrailingBlanks) {
  // The blanks are stored on purpose: the lookup has to remove them before it searches for the
  // bank.
  ASSERT_EQ(fw::syskey_write("CBBANKB1", "MAIN     "), 0);
  char bank[1024] = {};  // a whole cbbank.m row (842 bytes)
  std::snprintf(bank, sizeof bank, "%-16s%s", "MAIN", "Main bank");
  ASSERT_EQ(cbbank_write(bank, 2, 1), 1);
  char found[1024] = {};
  // Found answers -1 and not found 0, so the result is to be tested against 0 and not for a
  // positive value.
  EXPECT_EQ(cb_bank_from_key("B1", found), -1);
  EXPECT_EQ(std::string(found, 4), "MAIN");
  // The system key record itself holds the shortened value after the lookup, from offset 12 on.
  EXPECT_STREQ(fw::Getsyrec() + 12, "MAIN");
  fw::set_unattended(true);
  testing::internal::CaptureStderr();
  // There is no system key for B9, while B2 below has one that names a bank without a row. Both
  // answer 0, and both messages are looked for in the text captured from the two calls.
  EXPECT_EQ(cb_bank_from_key("B9", found), 0);
  ASSERT_EQ(fw::syskey_write("CBBANKB2", "NONE"), 0);
  EXPECT_EQ(cb_bank_from_key("B2", found), 0);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(tptest::Msg("cbbank_not_found")), std::string::npos);
  EXPECT_NE(shown.find(tptest::Msg("cb_acc_not_found")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, BatchScanTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
