// Archive runs: the choice of set and directory, and the archive history
// that reads the rows a run archived.
#include "audit/archive_runs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/audit_screens_env.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

namespace fs = std::filesystem;
using tptest::MakeRow;
using tptest::TestRow;

// Checks, once per database engine, how an archive run gets its set and directory (from system
// keys, a field check or an entry screen) and how the history finds and opens the file that a run
// wrote. ArchiveFile puts real rows into a file below the company directory, while Run and Record
// store just the run row that points to such a file, so a test can make the two agree or disagree.
// Screens are driven by a ScriptedKeys object that has to exist before the call it feeds; its
// transcript then shows which messages and rows appeared.
class ArchiveRunsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the lines
    // below would run without a prepared company and database.
    if (IsSkipped()) return;
    fw::use_db_browse_source();
    fw::setapp("au", "tables");
    fs::create_directories(fs::path(company().dir()) / "archive");
    fs::create_directories(fs::path(company().dir()) / "moved");
  }

  // Writes an archive file of tp_row_test rows in `directory` (relative to
  // the company).
  void ArchiveFile(const char* directory, const char* file, std::vector<const char*> codes) {
    const std::string path = company().dir() + "/" + directory + "/" + file;
    const int handle = fw::dbi_genopen(path.c_str(), "tp_row_test", fw::kOpenUpdate);
    // A failed ASSERT leaves this helper but not the test that called it; the test would go on and
    // fail later for want of rows.
    ASSERT_GE(handle, 0);
    for (const char* code : codes) {
      TestRow row = MakeRow(code, "AR", (std::string("archived ") + code).c_str());
      ASSERT_GE(fw::dbi_write(handle, &row, sizeof row, 0), 0);
    }
    fw::dbi_close(handle);
  }

  static ArchiveRunRecord Run(const char* number, const char* file, const char* path, int rows,
                              int date = 739626) {
    ArchiveRunRecord run{};
    std::snprintf(run.archive_set, sizeof run.archive_set, "A1");
    std::snprintf(run.set_instance, sizeof run.set_instance, "1");
    std::snprintf(run.archive_number, sizeof run.archive_number, "%s", number);
    std::snprintf(run.table_name, sizeof run.table_name, "tp_row_test");
    run.archive_date = date;
    // Eleven zeros and a one-digit number make a twelve-character reference: "4" gives
    // "000000000004". A longer number would break that width.
    std::snprintf(run.audit_reference, sizeof run.audit_reference, "00000000000%s", number);
    std::snprintf(run.archive_file, sizeof run.archive_file, "%s", file);
    std::snprintf(run.archive_path, sizeof run.archive_path, "%s", path);
    std::snprintf(run.archive_user, sizeof run.archive_user, "clerk");
    std::snprintf(run.completed, sizeof run.completed, "Y");
    run.rows_written = rows;
    return run;
  }
  static void Record(const ArchiveRunRecord& run) {
    ASSERT_EQ(file_write(kArchiveRunTable, 2, &run, 0), 1);
  }
};

TEST_P(ArchiveRunsTest, SetsAreTakenOnlyWhenTheKeySaysSo) {
  char directory[31] = "keep";
  char set[4] = "K";
  // RBARCHGEN has not been written yet, so the call succeeds and leaves the caller's directory and
  // set as they were.
  EXPECT_TRUE(archive_sets("rb", "tp_row_test", directory, set));
  EXPECT_STREQ(directory, "keep");
  EXPECT_STREQ(set, "K");

  ASSERT_EQ(fw::syskey_write("RBARCHGEN", "YES"), 0);
  // The key holds four characters but the set buffer has room for three and the terminator, so
  // "B2X9" is expected back as "B2X".
  ASSERT_EQ(fw::syskey_write("RBARCHSET", "B2X9"), 0);
  ASSERT_EQ(fw::syskey_write("RBARCHDD", "archive"), 0);
  EXPECT_TRUE(archive_sets("rb", "tp_row_test", directory, set));
  EXPECT_STREQ(directory, "archive");
  EXPECT_STREQ(set, "B2X");

  // A fixed set with a directory that is not there: refused, no screen.
  ASSERT_EQ(fw::syskey_write("RBARCHDD", "no/such/dir"), 0);
  // Put back to "keep" because the call before stored "archive" here; the check below can then
  // tell that a refusal leaves the caller's directory alone.
  std::snprintf(directory, sizeof directory, "keep");
  tptest::ScriptedKeys keys({"<F9>"});
  EXPECT_FALSE(archive_sets("rb", "tp_row_test", directory, set));
  EXPECT_STREQ(directory, "keep");
  EXPECT_TRUE(keys.Shows(fw::fmsg("bad_path", "no/such/dir", nullptr)));
  // With a set fixed by the key there is nothing to ask, so the bad directory has to end the call
  // without the entry screen being opened.
  EXPECT_FALSE(keys.Shows("Archive set"));
}

// A directory of the key's full 31 characters is refused, not cut to the
// directory its first 30 characters name (the run record keeps 30).
TEST_P(ArchiveRunsTest, ADirectoryTooLongForTheRunIsRefused) {
  const std::string cut = "archive/" + std::string(22, 'd');  // 30 characters
  const std::string full = cut + "x";
  fs::create_directories(fs::path(company().dir()) / cut);
  // Both directories exist, so a refusal cannot come from a missing one. If the name were cut to
  // 30 characters, the call would succeed with the wrong directory and the test would fail.
  fs::create_directories(fs::path(company().dir()) / full);
  ASSERT_EQ(fw::syskey_write("RBARCHGEN", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("RBARCHDD", full.c_str()), 0);
  char directory[31] = "keep";
  char set[4] = "K";
  // An empty set key could lead to the entry screen instead, so the refusal is checked with a
  // fixed set and without one.
  for (const char* fixed : {"A1", ""}) {
    SCOPED_TRACE(std::string("set ") + fixed);
    ASSERT_EQ(fw::syskey_write("RBARCHSET", fixed), 0);
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_FALSE(archive_sets("rb", "tp_row_test", directory, set));
    EXPECT_STREQ(directory, "keep");
    EXPECT_TRUE(keys.Shows(fw::fmsg("bad_path", full.c_str(), nullptr)));
  }
}

TEST_P(ArchiveRunsTest, DirectoryAndSetChecks) {
  const struct {
    const char* directory;
    const char* set;
    int field;
  } cases[] = {
      {"", "", kArchiveFieldNone},          {"archive", "A1", kArchiveFieldNone},
      {"archive", "", kArchiveFieldNone},   {"archive  ", "9Z", kArchiveFieldNone},
      {"archive", "A-1", kArchiveFieldSet}, {"archive", "A 1", kArchiveFieldSet},
      {"nowhere", "A1", kArchiveFieldPath}, {"", "A1", kArchiveFieldPath},
  };
  // Both fields empty is valid, and so is a directory without a set, but a set without a directory
  // fails on the path. Trailing blanks of a directory are ignored, while a hyphen or an inner
  // blank makes a set invalid.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + "|" + c.set);
    EXPECT_EQ(archive_check(c.directory, c.set, false), c.field);
  }
}

TEST_P(ArchiveRunsTest, TheEntryScreenAsksUntilBothAreValid) {
  ASSERT_EQ(fw::syskey_write("RBARCHGEN", "YES"), 0);
  // Archiving is switched on but neither value is given, which is what brings up the entry screen.
  ASSERT_EQ(fw::syskey_write("RBARCHDD", ""), 0);
  ASSERT_EQ(fw::syskey_write("RBARCHSET", ""), 0);
  Record(Run("1", "ARC1", "archive", 3));
  char directory[31] = "";
  char set[4] = "";
  {
    // "A-1" and "archive" fill the two fields and the first F9 submits them. The set is refused,
    // the second F9 ends the message, "Q7" replaces the set and the last F9 is accepted.
    tptest::ScriptedKeys keys({"A-1", "archive", "<F9>", "<F9>", "Q7", "<F9>"});
    EXPECT_TRUE(archive_sets("rb", "tp_row_test", directory, set));
    EXPECT_TRUE(keys.Shows(fw::fmsg("archive_invalid_set", "A-1", nullptr)));
    EXPECT_TRUE(keys.Shows("ARC1"));  // the table's latest run is shown
  }
  EXPECT_STREQ(directory, "archive");
  EXPECT_STREQ(set, "Q7");
  // F1 leaves the screen, which the caller sees as false even though both variables still hold
  // valid values.
  tptest::ScriptedKeys keys({"<F1>"});
  EXPECT_FALSE(archive_sets("rb", "tp_row_test", directory, set));
}

TEST_P(ArchiveRunsTest, TheLatestRunIsTheHighestNumberOfTheLatestDate) {
  Record(Run("1", "ARC1", "archive", 1, 739600));
  Record(Run("4", "ARC4", "archive", 1, 739610));
  Record(Run("3", "ARC3", "archive", 1, 739610));
  // Number 9 is the highest of all but has an earlier date, and run 3 is written after run 4 on
  // the latest date. Neither the highest number alone nor the order of writing would therefore
  // give run 4.
  Record(Run("9", "ARC9", "archive", 1, 739605));
  ArchiveRunRecord run{};
  ASSERT_TRUE(archive_latest_run("tp_row_test", &run));
  EXPECT_STREQ(run.archive_number, "4");
  EXPECT_STREQ(run.archive_file, "ARC4");
  EXPECT_FALSE(archive_latest_run("tp_other", &run));
}

TEST_P(ArchiveRunsTest, TwoRunsOnOneFileWarnBeforeTheRowsArePrinted) {
  ArchiveFile("archive", "ARCX", {"R1", "R2", "R3"});
  const ArchiveRunRecord first = Run("1", "ARCX", "archive", 2);
  Record(first);
  Record(Run("2", "ARCX", "archive", 1));
  long rows = 0;
  // The two runs recorded 2 and 1 rows for the same file, so the uses are 2 and the row total is
  // 3, which matches the rows really written to it.
  EXPECT_EQ(archive_file_uses("ARCX", &rows), 2);
  EXPECT_EQ(rows, 3);
  tptest::ScriptedKeys keys({"<F10>", "<F9>", "<F1>"});
  ShowArchiveHistory(first);
  const std::string transcript = keys.Transcript();
  const size_t warning = transcript.find(fw::fmsg("archive_multiple", "ARCX", "2", "3", nullptr));
  ASSERT_NE(warning, std::string::npos) << transcript;
  const std::string spool = tptest::SpoolText();
  // The history was opened for the first run, which counts two rows, yet all three are printed:
  // the file does not tell which run a row came from, hence the warning.
  for (const char* text : {"archived R1", "archived R2", "archived R3", "Archive file ARCX"}) {
    EXPECT_NE(spool.find(text), std::string::npos) << text << "\n" << spool;
  }
}

TEST_P(ArchiveRunsTest, AMovedDirectoryIsTypedInAndTheRowsBrowsed) {
  ArchiveFile("moved", "ARCM", {"M1", "M2"});
  // The run names "archive" although the file lies in "moved", so the first attempt to open it has
  // to fail.
  const ArchiveRunRecord run = Run("5", "ARCM", "archive", 2);
  Record(run);
  // F9 on the recorded directory fails; "moved" is typed; F9 picks key 1.
  tptest::ScriptedKeys keys({"<F9>", "<F9>", "moved", "<F9>", "<F9>", "<F1>", "<F1>"});
  ShowArchiveHistory(run);
  const std::string transcript = keys.Transcript();
  EXPECT_NE(transcript.find(fw::fmsg("archive_fail_open", "archive/ARCM", nullptr)),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("archived M1"), std::string::npos) << transcript;
  // Nothing was created where the file was looked for first.
  EXPECT_EQ(fw::dbi_exists((company().dir() + "/archive/ARCM").c_str()), 0);
}

TEST_P(ArchiveRunsTest, AFileNameThatLeavesTheDirectoryIsNotOpened) {
  ArchiveFile("archive", "ARCP", {"P1"});
  for (const char* file : {"../ARCP", "a/ARCP", "a\\ARCP", ".."}) {
    SCOPED_TRACE(file);
    const ArchiveRunRecord run = Run("6", file, "moved", 1);
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(archive_file_open(run, "moved", true), -1);
    // The first 17 characters of the message are compared, so the check does not depend on the
    // file name that the message carries.
    EXPECT_TRUE(keys.Shows(std::string(fw::fmsg("archive_fail_open", "", nullptr)).substr(0, 17)));
  }
  // A plain name in its own directory opens, which shows that the refusals above are not a general
  // failure to open files.
  const ArchiveRunRecord good = Run("6", "ARCP", "archive", 1);
  const int handle = archive_file_open(good, "archive", false);
  EXPECT_GE(handle, 0);
  if (handle >= 0) fw::dbi_close(handle);
}

// Each TEST_P above runs once for every engine that AllEngines supplies, with the engine's name in
// the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ArchiveRunsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
