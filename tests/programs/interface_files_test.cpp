/*
 * Tests the file helpers shared by the import programs: filling a list table with the files to
 * import, moving an imported file to its done directory, keeping the day's log and telling plain
 * text from text with control characters. Most tests put files under a temporary company
 * directory, call a helper with paths relative to it, then look at list rows, files on disk and
 * the framework's error cell. Directories and patterns come from syskeys, date and time from
 * environment variables, so a test sets both before the call that reads them. The suffix,
 * key-choice and plain-text tests need no company.
 */
#include "programs/interface_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/syskeys.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing file shows up in the caller's
// comparison and not here.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes missing parent directories and replaces earlier content. The stream is a temporary that
// closes at the end of its statement, so the text is on disk before the helper under test looks
// for it.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::trunc) << text;
}

// Fixes today's date and the time of day for the life of the object.
class FixedClock {
 public:
  FixedClock(const char* today, const char* time) {
    setenv("TALLYPORT_TODAY", today, 1);
    setenv("TALLYPORT_TIME", time, 1);
  }
  // Removes the variables and does not bring back earlier values, so two clocks must not overlap:
  // the end of the inner one would leave the outer one without a fixed time.
  ~FixedClock() {
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
  }
};

// Gives each test an empty list table, held open in exclusive mode under the company directory,
// for the listing helpers to write to.
class InterfaceFilesTest : public tptest::CompanyTest {
 protected:
  void SetUp() override {
    tptest::CompanyTest::SetUp();
    list_path_ = "work/cbi_test.t";
    ASSERT_EQ(fw::dbi_create(list_path_.c_str(), 0, kImportListRowLength, -1, 1, 0, 14, 0, 0), 0);
    list_ = fw::dbi_open(list_path_.c_str(), fw::kOpenExclusive);
    ASSERT_GE(list_, 0);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the handle is closed before its table is dropped, and both happen
    // while the company is still there.
    fw::dbi_close(list_);
    fw::dbi_drop(list_path_.c_str(), 0);
    tptest::CompanyTest::TearDown();
  }

  fs::path Dir() const { return company().dir(); }

  // The list's rows in key order, each cut at its first NUL.
  std::vector<std::string> ListRows() {
    std::vector<std::string> rows;
    char key[32] = {};
    char row[kImportListRowLength];
    // The first pass asks for the first row and later passes for the next one; the loop ends when
    // a read returns 0, so an empty table gives an empty vector.
    for (int mode = fw::kReadFirst; fw::dbi_read(list_, mode, key, 1, 0, row, sizeof row);
         mode = fw::kReadNext) {
      // The length is bounded by the buffer, so a row that fills it without a NUL is taken whole
      // and nothing past it is read.
      rows.emplace_back(row, strnlen(row, sizeof row));
    }
    return rows;
  }

  std::string list_path_;
  int list_ = -1;
};

TEST_F(InterfaceFilesTest, ListImportFilesWritesNamesInOrderCutTo14) {
  for (const char* name : {"PAY2.TXT", "PAY1.TXT", "PAYMENTS_LONGNAME.TXT", "OTHER.TXT"}) {
    WriteFile(Dir() / "import/cbpmt" / name, "x\n");
  }
  // The trailing blanks are part of the test: the helper trims path and pattern in the caller's
  // own buffers, so both have to be writable arrays.
  char path[64] = "import/cbpmt/   ";
  char pattern[32] = "PAY*   ";
  EXPECT_EQ(list_import_files(path, pattern, list_), 3);
  EXPECT_STREQ(path, "import/cbpmt/");
  EXPECT_STREQ(pattern, "PAY*");
  // PAY1 was written after PAY2 and still comes first. Short names are blank-padded to 14
  // characters, and the 21 characters of PAYMENTS_LONGNAME.TXT are cut to PAYMENTS_LONGN.
  EXPECT_EQ(ListRows(),
            (std::vector<std::string>{"PAY1.TXT      ", "PAY2.TXT      ", "PAYMENTS_LONGN"}));
}

TEST_F(InterfaceFilesTest, ListImportFilesRefusesNamesOutsideTheDirectory) {
  WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "x\n");
  // This file really exists one level up, so a pattern that could climb out of the directory would
  // find it and give a count other than 0.
  WriteFile(Dir() / "import/secret.txt", "x\n");
  for (const char* bad : {"../secret.txt", "../*", "/etc/passwd", "a\\b", "c:x", "$HOME", ""}) {
    char path[64] = "import/cbpmt/";
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "%s", bad);
    EXPECT_EQ(list_import_files(path, pattern, list_), 0) << bad;
  }
  // A refusal has to leave the list untouched as well as return 0.
  EXPECT_TRUE(ListRows().empty());
}

// A run never lists a file it writes itself: its unattended log, its
// report, the day's interface log.
TEST_F(InterfaceFilesTest, ListImportFilesPassesOverTheRunsOwnFiles) {
  FixedClock clock("13/12/2026", "08:05:09");
  fw::syskey_write("VXLLOGGING", "YES");
  // Puts the interface logs in the import directory itself, where the pattern "*" would pick them
  // up.
  fw::syskey_write("VXLLOGDD", "import/cbpmt/");
  WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "x\n");
  WriteFile(Dir() / "import/cbpmt/zq.vxl121226", "yesterday's interface log\n");
  // Opened through the framework, unlike the files from WriteFile, and therefore known as the
  // run's own. Of the three files present only this one is left out, which gives the count of 2.
  fw::TextFile log(fw::topen("import/cbpmt/cbpmtif.log", "a"));
  ASSERT_NE(log, nullptr);
  char path[64] = "import/cbpmt/";
  char pattern[32] = "*";
  EXPECT_EQ(list_import_files(path, pattern, list_), 2);
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"PAY1.TXT      ", "zq.vxl121226  "}));
  // The day's interface log the run writes (on every move) is its own too.
  vxl_log("entry", "");
  ASSERT_TRUE(fs::exists(Dir() / "import/cbpmt/zq.vxl131226"));
  EXPECT_TRUE(fw::run_writes_file("import/cbpmt/zq.vxl131226"));
}

TEST_F(InterfaceFilesTest, ListFilesFromTxtNumbersNamesAndAddsTxt) {
  // The empty line takes no number, so abc becomes 002. A row is three digits and a name of 12
  // characters: abc gains .txt and is padded, while verylongname99 is cut to verylongname.
  WriteFile(Dir() / "qmcbp/LIST.TXT", "abcdefgh.txt\n\n   abc   \nverylongname99\n");
  char dir[64] = "qmcbp/";
  char name[32] = "LIST.TXT  ";
  EXPECT_EQ(list_files_from_txt(dir, name, list_), 3);
  EXPECT_STREQ(name, "LIST.TXT");
  EXPECT_EQ(ListRows(),
            (std::vector<std::string>{"001abcdefgh.txt", "002abc.txt     ", "003verylongname"}));
}

TEST_F(InterfaceFilesTest, ListFilesFromTxtMissingOrUnsafeListGivesZero) {
  WriteFile(Dir() / "import/LIST.TXT", "abc\n");
  fs::create_directories(Dir() / "qmcbp");
  // A link's relative target is resolved from the link's own directory, so this one leads to an
  // existing list. The refusal is thus due to the link and not to a missing file.
  fs::create_symlink("../import/LIST.TXT", Dir() / "qmcbp/LINK.TXT");
  for (const char* bad : {"NOSUCH.TXT", "../import/LIST.TXT", "LINK.TXT"}) {
    char dir[64] = "qmcbp/";
    char name[32];
    std::snprintf(name, sizeof name, "%s", bad);
    // Capture starts afresh for each name, because fetching the captured text ends it; every
    // refusal must print its own message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(list_files_from_txt(dir, name, list_), 0) << bad;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open file"), std::string::npos);
  }
  EXPECT_TRUE(ListRows().empty());
}

TEST(DoneSuffix, ExpandsThePattern) {
  // The letters d, m, y, h, t and s, in either case where tried, give two digits each, with t for
  // minutes since m is the month. Blanks vanish and other characters stay: "d m" gives 1312,
  // "_d-m" gives _13-12.
  struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"dmy", "131226"},
      {"_d-m", "_13-12"},
      {"D", "13"},
      {"x", "x"},
      {"d m", "1312"},
      {"  HTS  ", "080509"},
      {"y.m.d-h:t:s", "26.12.13-08:05:09"},
      {"ddddddddddddddddd", "131313131313131313131"},  // 16 used, then cut to 21
      {"abcdefghijklmnopq", "abc13efg08ijkl12nop"},    // "q" is the 17th: ignored
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[32];
    EXPECT_STREQ(done_suffix(out, c.pattern, "13/12/26", "08:05:09"), c.expected) << c.pattern;
  }
}

TEST(DoneKeys, ByProgramCode) {
  // Both cb programs have keys of their own, so the first two letters do not settle the choice. A
  // program that is not known falls back to the ZQ pair.
  struct {
    const char* program;
    const char* done;
    const char* suffix;
  } cases[] = {{"cbpmtif", "CBIASCDONP", "CBIASCSUFP"},
               {"cbrecif", "CBIASCDONE", "CBIASCSUFF"},
               {"nljrnif", "NLJASCDONE", "NLJASCSUFF"},
               {"plcshif", "PLCASCDONE", "PLCASCSUFF"},
               {"other", "ZQASCDONE", "ZQASCSUFF"}};
  for (const auto& c : cases) {
    const char* done;
    const char* suffix;
    done_keys(c.program, &done, &suffix);
    EXPECT_STREQ(done, c.done) << c.program;
    EXPECT_STREQ(suffix, c.suffix) << c.program;
  }
}

class RenameDoneFileTest : public InterfaceFilesTest {
 protected:
  void SetUp() override {
    InterfaceFilesTest::SetUp();
    // Only the done directory is set here; a test that wants a suffix writes CBIASCSUFP itself,
    // and without it the file keeps its name.
    fw::syskey_write("CBIASCDONP", "import/cbpmt/done/");
    fw::syskey_write("VXLLOGGING", "YES");
    fs::create_directories(Dir() / "import/cbpmt/done");
  }
  std::string DayLog() { return ReadFile(Dir() / "log/zq.vxl131226"); }
  // As a member it is built before SetUp runs and destroyed after TearDown, so the date is fixed
  // for the company's whole life.
  FixedClock clock_{"13/12/2026", "08:05:09"};
};

TEST_F(RenameDoneFileTest, MovesWithSuffixAndLogs) {
  fw::syskey_write("CBIASCSUFP", "dmy");
  WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "payments\n");
  // The name comes blank-padded, as in a list row. The blanks must go before the suffix is joined
  // on, or the target would not be PAY1.TXT131226.
  rename_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT      ");
  EXPECT_FALSE(fs::exists(Dir() / "import/cbpmt/PAY1.TXT"));
  EXPECT_EQ(ReadFile(Dir() / "import/cbpmt/done/PAY1.TXT131226"), "payments\n");
  std::string log = DayLog();
  std::string dashes(80, '-');
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // log begins with the dashes and the time stamp.
  EXPECT_EQ(log.rfind(dashes + "\n13/12/26  08:05:09      ", 0), 0u) << log;
  EXPECT_NE(log.find("FileRename - start: >>import/cbpmt/PAY1.TXT<<\n"
                     "                    >>import/cbpmt/done/PAY1.TXT131226<<\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("FileRename - done : >>import/cbpmt/PAY1.TXT<<"), std::string::npos);
}

TEST_F(RenameDoneFileTest, ExistingTargetIsReplaced) {
  fw::syskey_write("CBIASCSUFP", "_d-m");
  WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "new\n");
  WriteFile(Dir() / "import/cbpmt/done/PAY1.TXT_13-12", "old\n");
  rename_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT");
  EXPECT_EQ(ReadFile(Dir() / "import/cbpmt/done/PAY1.TXT_13-12"), "new\n");
}

// An earlier file of the target name goes only when the source takes its
// place: not when the source is missing, not when the rename fails.
TEST_F(RenameDoneFileTest, TheTargetStaysWhenNothingTakesItsPlace) {
  fw::syskey_write("CBIASCSUFP", "_d-m");
  WriteFile(Dir() / "import/cbpmt/done/PAY1.TXT_13-12", "old\n");
  rename_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT");
  // The missing source is reported in the error cell, yet move_done_file below returns 0: its
  // result tells whether a file was left behind, not whether one was moved.
  EXPECT_EQ(*fw::Geterrcode(), -1);
  EXPECT_EQ(ReadFile(Dir() / "import/cbpmt/done/PAY1.TXT_13-12"), "old\n");
  EXPECT_EQ(move_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT"), 0) << "nothing stays";

  // A target that cannot be replaced (a folder holding a file): the source
  // stays, and so does everything in the target's place.
  WriteFile(Dir() / "import/cbpmt/PAY2.TXT", "new\n");
  // WriteFile makes a directory with the target's name. As it is not empty, a rename cannot put a
  // file in its place.
  WriteFile(Dir() / "import/cbpmt/done/PAY2.TXT_13-12/kept.txt", "kept\n");
  EXPECT_EQ(move_done_file("cbpmtif", "import/cbpmt/", "PAY2.TXT"), -1);
  EXPECT_EQ(ReadFile(Dir() / "import/cbpmt/PAY2.TXT"), "new\n");
  EXPECT_EQ(ReadFile(Dir() / "import/cbpmt/done/PAY2.TXT_13-12/kept.txt"), "kept\n");
}

// With the time in the suffix pattern a second file of the same name on the
// same day keeps the first copy; the date alone replaces it.
TEST_F(RenameDoneFileTest, TimeInThePatternKeepsBothCopiesOfADay) {
  const struct {
    const char* pattern;
    std::vector<std::string> done;
  } cases[] = {
      {"_dmy_hts", {"PAY1.TXT_131226_080509", "PAY1.TXT_131226_141500"}},
      {"_dmy", {"PAY1.TXT_131226"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    fs::remove_all(Dir() / "import/cbpmt/done");
    fs::create_directories(Dir() / "import/cbpmt/done");
    fw::syskey_write("CBIASCSUFP", c.pattern);
    // Changes the variable that clock_ has set, to move from morning to afternoon within one test;
    // clock_ removes it at the end.
    setenv("TALLYPORT_TIME", "08:05:09", 1);
    WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "morning\n");
    EXPECT_EQ(move_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT"), 0);
    setenv("TALLYPORT_TIME", "14:15:00", 1);
    WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "afternoon\n");
    EXPECT_EQ(move_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT"), 0);
    std::vector<std::string> done;
    for (const auto& e : fs::directory_iterator(Dir() / "import/cbpmt/done")) {
      done.push_back(e.path().filename().string());
    }
    // Directory order is unspecified. Sorted names with a time in them run from early to late, so
    // the front one is the morning copy; with the date alone the single file holds the afternoon
    // text.
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(ReadFile(Dir() / "import/cbpmt/done" / c.done.front()),
              c.done.size() == 2 ? "morning\n" : "afternoon\n");
  }
}

TEST_F(RenameDoneFileTest, SamePathMovesNothingAndLogsNothing) {
  // With the done directory equal to the import directory and no suffix, source and target are the
  // same path.
  fw::syskey_write("CBIASCDONP", "import/cbpmt/");
  WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "payments\n");
  rename_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT");
  EXPECT_EQ(ReadFile(Dir() / "import/cbpmt/PAY1.TXT"), "payments\n");
  EXPECT_FALSE(fs::exists(Dir() / "log/zq.vxl131226"));
  // Set up so on purpose: the file staying is no failed move.
  *fw::Geterrcode() = -1;
  // The -1 left in the error cell beforehand must not be taken for the outcome of this call.
  EXPECT_EQ(move_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT"), 0);
}

TEST_F(RenameDoneFileTest, UnsafeNameMovesNothing) {
  // The file exists where the name would lead from import/cbpmt/, so it stays because the name is
  // refused and not because nothing was found.
  WriteFile(Dir() / "import/secret.txt", "secret\n");
  rename_done_file("cbpmtif", "import/cbpmt/", "../secret.txt");
  EXPECT_TRUE(fs::exists(Dir() / "import/secret.txt"));
  EXPECT_FALSE(fs::exists(Dir() / "import/cbpmt/done/secret.txt"));
}

TEST_F(RenameDoneFileTest, NoLogWithoutVxlLogging) {
  fw::syskey_write("VXLLOGGING", "NO");
  WriteFile(Dir() / "import/cbpmt/PAY1.TXT", "payments\n");
  rename_done_file("cbpmtif", "import/cbpmt/", "PAY1.TXT");
  EXPECT_TRUE(fs::exists(Dir() / "import/cbpmt/done/PAY1.TXT"));
  EXPECT_FALSE(fs::exists(Dir() / "log/zq.vxl131226"));
}

TEST_F(RenameDoneFileTest, CheckSyskeyDir) {
  // Here -1 means the directory can be used and 0 that it cannot, the reverse of the usual status
  // values.
  EXPECT_EQ(check_syskey_dir("CBIASCDONP"), -1);
  EXPECT_TRUE(fs::is_empty(Dir() / "import/cbpmt/done")) << "the probe file is deleted";
  EXPECT_EQ(check_syskey_dir("NOSUCHKEY"), 0);
  EXPECT_FALSE(fs::exists(Dir() / "log/zq.vxl131226")) << "a missing key logs nothing";
  // A key that names a missing directory is logged, unlike a missing key. This step comes last
  // because it creates the log whose absence was just checked.
  fw::syskey_write("CBIASCDONE", "import/nowhere/");
  EXPECT_EQ(check_syskey_dir("CBIASCDONE"), 0);
  std::string log = DayLog();
  EXPECT_NE(log.find("Dir does not exist :  CBIASCDONE  import/nowhere/\n>>import/nowhere/<<"),
            std::string::npos)
      << log;
}

class DailyLogTest : public InterfaceFilesTest {
 protected:
  void SetUp() override {
    InterfaceFilesTest::SetUp();
    fw::syskey_write("VXLLOGGING", "YES");
    fw::syskey_write("VXLLOGDD", "daylog/");
    fs::create_directories(Dir() / "daylog");
  }
  std::string Log(const char* name) { return ReadFile(Dir() / "daylog" / name); }
};

// Entries through one DailyLog are the bytes vxl_log writes, each on the
// file as soon as it is written.
TEST_F(DailyLogTest, EntriesAreThoseOfVxlLogAndReachTheFileAtOnce) {
  FixedClock clock("13/12/2026", "08:05:09");
  vxl_log("first", "second");
  // The bytes of one entry serve as the measure for the next. An entry carries the time, so the
  // comparison holds only under the fixed clock.
  const std::string one = Log("zq.vxl131226");
  ASSERT_FALSE(one.empty());
  DailyLog log;
  log.write("first", "second");
  // Read while the DailyLog is still alive, so text held back until its destruction would be
  // missed here.
  EXPECT_EQ(Log("zq.vxl131226"), one + one);
  log.write("only one", "");
  const std::string dashes(80, '-');
  const std::string all = Log("zq.vxl131226");
  // The dashes and their newline take 81 characters, so the stamp line starts at 81, and its
  // length with the newline is the newline's position less 80. An empty second text adds no line
  // of its own.
  EXPECT_EQ(all.substr(2 * one.size()),
            dashes + "\n" + one.substr(81, one.find('\n', 81) - 80) + "only one\n" + dashes + "\n");
}

TEST_F(DailyLogTest, ANewDayGoesToThatDaysFile) {
  // One object lives through both days, so the change of file has to happen inside write and not
  // through a new DailyLog.
  DailyLog log;
  {
    FixedClock clock("13/12/2026", "23:59:59");
    log.write("late", "");
  }
  FixedClock clock("14/12/2026", "00:00:01");
  log.write("early", "");
  EXPECT_NE(Log("zq.vxl131226").find("late\n"), std::string::npos);
  EXPECT_EQ(Log("zq.vxl131226").find("early"), std::string::npos);
  EXPECT_NE(Log("zq.vxl141226").find("early\n"), std::string::npos);
}

// The keys hold from the first entry on; a log that is off writes nothing.
TEST_F(DailyLogTest, TheKeysAreReadByTheFirstEntry) {
  FixedClock clock("13/12/2026", "08:05:09");
  {
    DailyLog log;
    // The key was YES when the object was made and changes before its first entry. Nothing being
    // written shows that the constructor does not settle it, and the later YES comes too late for
    // this object.
    fw::syskey_write("VXLLOGGING", "NO");
    log.write("off", "");
    fw::syskey_write("VXLLOGGING", "YES");
    log.write("still off", "");
  }
  EXPECT_FALSE(fs::exists(Dir() / "daylog/zq.vxl131226"));
  // A new object reads the keys again and finds the YES written last.
  DailyLog log;
  log.write("on", "");
  fw::syskey_write("VXLLOGGING", "NO");
  log.write("still on", "");
  EXPECT_NE(Log("zq.vxl131226").find("on\n"), std::string::npos);
  EXPECT_NE(Log("zq.vxl131226").find("still on\n"), std::string::npos);
}

TEST_F(DailyLogTest, TheErrorCellIsKept) {
  FixedClock clock("13/12/2026", "08:05:09");
  DailyLog log;
  // Tries a clean status and an error, so write can neither clear the cell nor set it; a caller
  // may log first and look at the status afterwards.
  for (int status : {0, -2}) {
    *fw::Geterrcode() = status;
    log.write("entry", "");
    EXPECT_EQ(*fw::Geterrcode(), status);
  }
}

}  // namespace
}  // namespace tp

namespace tp {
namespace {

TEST(PlainText, TextWithoutControlCharacters) {
  // The text is a std::string so that the NUL case can give its length of 5; taken as a C string
  // it would end before the NUL and pass as plain.
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"", true},
      {"SUPP01", true},
      {"M\xC3\xBCller & S\xC3\xB6hne", true},     // UTF-8
      {"\xE2\x82\xAC 100 \xF0\x9F\x93\x84", true},  // 3- and 4-byte forms
      {"TAB\tIN", false},
      {"NL\n", false},
      {std::string("NUL\0X", 5), false},
      {"ESC\x1B[2J", false},
      {"DEL\x7F", false},
      {"C1\xC2\x85", false},              // U+0085, a control character
      {"M\xFCller", false},                // Latin-1, no UTF-8
      {"\xC3", false},                     // cut sequence
      {"\xC0\xAF", false},                // overlong "/"
      {"\xED\xA0\x80", false},            // surrogate
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"\x80\x80", false},                // continuation bytes alone
  };
  for (const auto& c : cases) {
    // Prints the bytes in escaped form, so that a failing case with control characters or broken
    // UTF-8 can be read in the output.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(plain_text(c.text), c.plain);
  }
}

}  // namespace
}  // namespace tp
