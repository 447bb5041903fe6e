// The bank codes: the handle keeper, the browse other programs offer, and
// the maintenance program driven in-process with scripted keys on a fresh
// company of each engine.
#include "maintenance/plnbank.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "table/audit_hook.h"
#include "foundation/general_helpers.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/files.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "table/audit_test_env.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty string rather than an error, so a run log that was
// never made reads the same as an empty one.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The search restarts one character after each match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The fixture fixes the date and time of a run and empties the handle keeper before and after each
// test, because plbank_handle holds its handle outside the fixture object. Tests load rows with
// Load, drive the program with Run, then compare Dump, RunLog and Spool with what should be left.
class PlbankTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "14/12/2026", 1);
    setenv("TALLYPORT_TIME", "10:00:00", 1);
    tptest::EngineTest::SetUp();
    // A skip in the base SetUp returns only from the base, so this function has to stop itself
    // before it touches the bank table.
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    plbank_handle(2, 0);
  }
  void TearDown() override {
    // The handle is closed while the company still stands, and only if SetUp got past the skip.
    if (!IsSkipped()) plbank_handle(2, 0);
    fw::reset_reports();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    fw::reset_settings();
  }
  // Callers give only the data rows, each ending in a newline, since the header is added here. A
  // failed assertion leaves Load alone and the calling test carries on.
  void Load(const std::string& csv) {
    const std::string file = company().dir() + "/plbank.csv";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before load_csv reads it.
    std::ofstream(file) << "bank,account_no,name\n" << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv("plbank.m", file, nullptr, &error)) << error;
  }
  // An empty table still gives its header line, which is what the tests compare with after an
  // abandoned or refused change.
  static std::string Dump() {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(fw::dump_csv("plbank.m", out, &error)) << error;
    return out.str();
  }
  // Runs the maintenance program with `keys`; the transcript of its screens.
  static std::string Run(const char* parameter, const std::vector<std::string>& keys) {
    // The script has to exist before the program starts, and it lives until the transcript has
    // been taken from it.
    tptest::ScriptedKeys script(keys);
    const fw::ProgramEnd end = tptest::program_end([&] { bank_maint(parameter); });
    EXPECT_EQ(end.status, 0) << end.message;
    return script.Transcript();
  }
  // The log gathers over all the runs of one test, so a second run that logs nothing leaves this
  // text unchanged.
  static std::string RunLog() { return ReadFile(fw::run_log_path()); }
  // The one spooled report printed.
  static std::string Spool() {
    std::vector<fs::path> files;
    // The directory may not exist when nothing was printed, and iterating over a missing one would
    // throw.
    if (fs::exists(fw::spool_dir())) {
      for (const auto& e : fs::directory_iterator(fw::spool_dir())) files.push_back(e.path());
    }
    // This check does not stop the function, so the next line still guards against taking the
    // front of an empty list.
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? "" : ReadFile(files.front());
  }
};

// The first argument picks the action: 1 opens in the given mode, 2 closes, 3 gives the kept
// handle and 4 puts in a handle from outside. An empty keeper answers -1, and closing it a second
// time does so again.
TEST_P(PlbankTest, HandleKeeperIsEmptyUntilOpenedAndAfterClose) {
  EXPECT_EQ(plbank_handle(3, 0), -1);
  EXPECT_EQ(plbank_handle(2, 0), -1);
  const int h = plbank_handle(1, fw::kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(plbank_handle(3, 0), h);
  EXPECT_EQ(plbank_handle(2, 0), -1);
  EXPECT_EQ(plbank_handle(2, 0), -1);
  EXPECT_EQ(plbank_handle(4, 42), 42);
  // 42 was never opened, so it is taken out again before TearDown asks the keeper to close what it
  // holds.
  plbank_handle(4, -1);
}

TEST_P(PlbankTest, BrowseForOtherProgramsKeepsTheCallersApplication) {
  Load("01,ACC1,Bank one\n02,ACC2,Bank two\n03,ACC3,Bank three\n");
  const int h = plbank_handle(1, fw::kOpenRead);
  ASSERT_GE(h, 0);
  // The browse must hand this application name back, whichever way the user leaves it.
  fw::setapp("pl", "invoice_interface");
  struct Case {
    std::vector<std::string> keys;
    const char* start;
    int result;
    const char* code;
    int fnkey;
  };
  // F1 returns 0 and leaves the code alone, while F9 returns 1 and copies the highlighted row. The
  // highlight starts on the code passed in, so "02" with one step down gives "03", and an empty
  // code starts at "01".
  const Case cases[] = {
      {{"<F1>"}, "02", 0, "02", 1},
      {{"<F9>"}, "02", 1, "02", 9},
      {{"<DOWN>", "<F9>"}, "02", 1, "03", 9},
      {{"<F9>"}, "", 1, "01", 9},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    // The browse writes its choice into this buffer, so it is filled afresh for each case.
    char code[4] = {};
    std::strcpy(code, c.start);
    EXPECT_EQ(plbank_browse(h, code), c.result) << c.keys.back();
    EXPECT_STREQ(code, c.code);
    EXPECT_EQ(*fw::Getfnkey(), c.fnkey);
    EXPECT_STREQ(fw::Get_application(), "invoice_interface");
    EXPECT_TRUE(keys.Shows("Bank codes")) << keys.Transcript();
  }
}

// The first F1 abandons the new record 07 and the second leaves the program.
TEST_P(PlbankTest, NewCodeAbandonedAtOnceIsWrittenThenErased) {
  tptest::EndRun();
  ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
  tptest::WriteControl("plbank", "ALL", "EEEN");
  Run("1", {"07", "<F9>", "<F1>", "<F1>"});
  EXPECT_EQ(Dump(), "bank,account_no,name\n");
  EXPECT_EQ(RunLog().find("amended"), std::string::npos);
  // Both changes are told to the audit trail as those of a new record: a
  // record made and removed again leaves no event.
  EXPECT_EQ(tptest::EventsText(), "");
  // Left on, the mode would carry over into the next run, because the program runs inside the test
  // process.
  EXPECT_FALSE(audit_new_record_mode());
  // A new record that is kept is recorded once, as written, when it is saved.
  Run("1", {"08", "<F9>", "ACC8", "Bank eight", "<F9>", "<F1>"});
  EXPECT_EQ(Dump(), "bank,account_no,name\n08,ACC8,Bank eight\n");
  EXPECT_EQ(tptest::EventsText(), "A/E");
}

TEST_P(PlbankTest, ChangeLogNamesOnlyTheChangedField) {
  Load("01,ACC1,Old name\n");
  // TAB passes over the account number untouched, so only the name differs when F9 saves.
  Run("1", {"01", "<F9>", "<TAB>", "New name", "<F9>", "<F1>"});
  EXPECT_EQ(Dump(), "bank,account_no,name\n01,ACC1,New name\n");
  const std::string log = RunLog();
  EXPECT_EQ(Count(log, "Bank code 01 amended"), 1u) << log;
  EXPECT_EQ(Count(log, "Bank name changed from Old name to New name"), 1u) << log;
  EXPECT_EQ(Count(log, "Bank account number"), 0u) << log;

  // Saved unchanged: nothing written, nothing logged.
  Run("1", {"01", "<F9>", "<F9>", "<F1>"});
  // The whole log is compared, so one extra line of any kind would show.
  EXPECT_EQ(RunLog(), log);
}

TEST_P(PlbankTest, NewRecordCannotBeDeleted) {
  // F5 asks for the deletion, ENTER answers the refusal, and the two F1 keys abandon the record
  // and leave the program.
  const std::string shown = Run("1", {"05", "<F9>", "<F5>", "<ENTER>", "<F1>", "<F1>"});
  EXPECT_NE(shown.find("A bank code created here cannot be deleted"), std::string::npos)
      << shown;
  EXPECT_EQ(Dump(), "bank,account_no,name\n");
}

TEST_P(PlbankTest, EmptyCodeWalksTheBanksAndStartsAgainAfterTheEnd) {
  Load("01,ACC1,Bank one\n02,ACC2,Bank two\n");
  // Each empty code steps on one bank: 01, then 02, then the message that there are no more, which
  // ENTER answers. The fourth empty code shows 01 again.
  const std::string shown = Run("2", {"", "<F9>", "<F1>", "", "<F9>", "<F1>", "", "<F9>",
                                      "<ENTER>", "", "<F9>", "<F1>", "<F1>"});
  const size_t one = shown.find("Bank one");
  const size_t two = shown.find("Bank two");
  const size_t end = shown.find("No further bank codes");
  ASSERT_NE(one, std::string::npos) << shown;
  ASSERT_NE(two, std::string::npos) << shown;
  ASSERT_NE(end, std::string::npos) << shown;
  EXPECT_LT(one, two);
  EXPECT_LT(two, end);
  EXPECT_EQ(Count(shown, "No further bank codes"), 1u);
  // Searching from the end message onwards finds the second showing, as the first lies before it.
  EXPECT_NE(shown.find("Bank one", end), std::string::npos);
}

TEST_P(PlbankTest, ViewOfAMissingCodeSaysSo) {
  Load("01,ACC1,Bank one\n");
  // Parameter "2" only views, so the unknown code brings a message here, where parameter "1" would
  // start a new record.
  const std::string shown = Run("2", {"09", "<F9>", "<ENTER>", "<F1>"});
  EXPECT_NE(shown.find("No bank with this code"), std::string::npos) << shown;
  EXPECT_EQ(Dump(), "bank,account_no,name\n01,ACC1,Bank one\n");
}

TEST_P(PlbankTest, PrintingAnEmptyTablePrintsTheHeaderAndACountOfNought) {
  Run("1", {"<F10>", "<F1>"});
  const std::string report = Spool();
  EXPECT_NE(report.find("Code Account number"), std::string::npos) << report;
  EXPECT_NE(report.find("Number of banks      0"), std::string::npos) << report;
}

TEST_P(PlbankTest, EndToEndCreateRenameCopyDeleteAndPrint) {
  // All steps share one run, so each relies on the records left by those before it. The copy into
  // 03 takes its account number from 01, and 03 is gone again before F10 prints.
  Run("1", {
               "01", "<F9>", "ACC1", "Bank one", "<F9>",         // create 01
               "02", "<F9>", "ACC2", "Bank two", "<F9>",         // create 02
               "02", "<F9>", "<TAB>", "Bank 2 renamed", "<F9>",  // rename 02
               "03", "<F9>", "<F4>", "<F9>", "<F9>",             // new 03 copied from 01
               "03", "<F9>", "<F5>", "y",                        // delete 03
               "<F10>",                                          // print all
               "<F1>",
           });
  EXPECT_EQ(Dump(), "bank,account_no,name\n01,ACC1,Bank one\n02,ACC2,Bank 2 renamed\n");
  const std::string log = RunLog();
  EXPECT_NE(log.find("Bank code 02 amended"), std::string::npos) << log;
  EXPECT_NE(log.find("Bank name changed from Bank two to Bank 2 renamed"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Bank code 03 amended"), std::string::npos) << log;
  // The old value is blank because the new record is stored empty before the copied fields are
  // saved over it.
  EXPECT_NE(log.find("Bank account number changed from  to ACC1"), std::string::npos) << log;
  const std::string report = Spool();
  EXPECT_NE(report.find("01   ACC1"), std::string::npos) << report;
  EXPECT_NE(report.find("02   ACC2                 Bank 2 renamed"), std::string::npos) << report;
  EXPECT_EQ(report.find("03 "), std::string::npos) << report;
  EXPECT_NE(report.find("Number of banks      2"), std::string::npos) << report;
}

TEST_P(PlbankTest, FailedWritesAreShownAndTheScreenStays) {
  Load("01,ACC1,Bank one\n");
  ASSERT_GE(plbank_handle(1, fw::kOpenUpdate), 0);
  char row[plbank::kRowLength] = {};
  char key[4] = "01";
  // The row has to be read while the table still exists, as bank_amend needs a valid record to
  // start from.
  ASSERT_EQ(plbank_read(key, 0, row), 1);
  // Without its table every read and write of the bank screens fails.
  const std::string path = fw::evalpath(pl_files_dd(), "plbank.m");
  fw::dbi_drop(path.c_str(), 0);
  {
    tptest::ScriptedKeys keys({"<TAB>", "New name", "<F9>", "<ENTER>", "<F1>"});
    open_main_form("pl", "bank_maint", 0, "1.9");
    bank_amend(row, 0);
    // ENTER answers the error and F1 is still needed to leave, which shows that the failed save
    // kept the screen open.
    const std::string shown = keys.Transcript();
    const size_t failed = shown.find("The bank code 01 could not be saved");
    ASSERT_NE(failed, std::string::npos) << shown;
    EXPECT_NE(shown.find("(VALIDGET", failed), std::string::npos) << shown;
  }
  {
    tptest::ScriptedKeys keys({"07", "<F9>", "<ENTER>", "<F1>"});
    open_main_form("pl", "bank_maint", 0, "1.9");
    // The odd starting value 5 proves that bank_select sets the flag itself, even when it fails.
    int new_record = 5;
    EXPECT_EQ(bank_select(row, -1, &new_record), 0);
    EXPECT_EQ(new_record, 0);
    EXPECT_TRUE(keys.Shows("The bank code 07 could not be saved")) << keys.Transcript();
  }
  {
    // An empty code makes the program read for the next bank, so the failure is reported as one of
    // reading, not of saving.
    tptest::ScriptedKeys keys({"", "<F9>", "<ENTER>", "<F1>"});
    open_main_form("pl", "bank_maint", 0, "1.9");
    int new_record = 5;
    EXPECT_EQ(bank_select(row, -1, &new_record), 0);
    EXPECT_TRUE(keys.Shows("The bank codes cannot be read")) << keys.Transcript();
  }
}

// Each test above runs once for every engine in the list; without this line none of them would be
// run.
INSTANTIATE_TEST_SUITE_P(Engines, PlbankTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
