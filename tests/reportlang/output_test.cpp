// Report outputs: print layout, event order, block shaping, pages on the
// spooler, paper types, report-definition registration and transfer tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"
#include "framework/report_defs.h"
#include "framework/spooler.h"
#include "framework/syskeys.h"
#include "reportlang/output.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that newlines and form feeds are compared byte for byte. A file that
// cannot be opened gives an empty string, so a missing output shows up as a failed comparison with
// the expected text and not as an error of its own.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Tests built on this fixture follow one path: store a report text, run it, check the status, then
// compare the bytes of the output file or spool file. The status is checked first with the run's
// error text attached, so a report that failed to run explains itself before its output is
// compared.
class OutputTest : public RslTest {
 protected:
  // Runs report `text` (as r.rw) and returns the run.
  RslResult RunReport(const std::string& text,
                      const std::map<std::string, std::string>& env = {}) {
    // The fixed name matters beyond this helper: the report-definition test expects the control
    // file to be asked for "r.rw_report_writer", which is built on it.
    Put("r.rw", text);
    return Run({"-l", "r.rw"}, env);
  }
  // Looks in the company's own rwoutput directory. A test that points RWOUTPUTDD elsewhere will
  // not find its file through this helper.
  std::string Output(const std::string& name) {
    return Slurp(company().dir() + "/rwoutput/" + name);
  }
  // The one spool file of the run.
  std::string Spooled() {
    // With several .txt files the last one visited wins, and the order of a directory walk is
    // unspecified, so the helper suits runs that leave a single job. Without a .txt file the
    // result is empty.
    std::string found;
    for (auto& e : fs::directory_iterator(company().dir() + "/spool"))
      if (e.path().extension() == ".txt") found = Slurp(e.path().string());
    return found;
  }
  // Creates the LPRINTR table and writes one paper row straight into the record bytes. A failed
  // ASSERT leaves this helper alone; the caller carries on with its next statement. The row must
  // match the column layout: the name in the first 10 bytes, `base` at offset 24 and `printable`
  // at offset 27, both as 16-bit integers.
  void AddPaper(const char* name, int base, int printable) {
    fw::DbDescription* d = fw::db_describe("LPRINTR");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(fw::dbi_gencreate(d->path.c_str(), d->name.c_str(), d->reclen), 0);
    int h = fw::db_open(d, fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    std::vector<char> row = fw::db_recfor(d);
    // The name column is padded with blanks, not zeros. The name is copied without its terminator
    // and must not be longer than 10 characters, or it would run on into the bytes behind the
    // column.
    std::memset(row.data(), ' ', 10);
    std::memcpy(row.data(), name, std::strlen(name));
    // The values are narrowed to 16 bits first so that exactly two bytes of each are copied.
    // Offset 27 is odd, so the bytes go in through memcpy and not through an int16_t pointer.
    int16_t b = static_cast<int16_t>(base), p = static_cast<int16_t>(printable);
    std::memcpy(row.data() + 24, &b, 2);
    std::memcpy(row.data() + 27, &p, 2);
    EXPECT_EQ(fw::db_write(h, row.data()), 0);
    fw::db_close(h);
    fw::db_undescribe(d);
  }
};

// Several layout rules meet in one record. The 8 characters from column 1 collide with the item at
// column 5, so the first item turns into an overflow mark of its own width and "XY" follows
// directly behind it. The unset `s` prints as a null mark from column 3. The empty text on row 3
// leaves no line behind, so "ab" comes straight after row 2. On row 5 the items may come in any
// column order: "<" lands in column 1 although it is printed after the 7 in column 4.
TEST_F(OutputTest, PrintLayoutOverflowNullAndEmptyLines) {
  RslResult r = RunReport(R"(output o record s char(20), v integer end record to file "o.txt"
  on every row
    print column 1 "abcdefgh"
    print column 5 "XY"
    print row 2 column 3 s
    print row 3 ""
    print row 4 "a"
    print "b"
    print row 5 column 4 v
    print row 5 column 1 "<"
end output
program
  o.v := 7
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Output("o.txt"), "**OVFL**XY\n  **NULL**\nab\n<  7\n");
}

// An output file whose lines could not all be stored ends the run with a
// message instead of a quiet normal end.
TEST_F(OutputTest, AnOutputFileThatCannotBeStoredEndsTheRun) {
  // On Linux each write to /dev/full fails with "no space left on device", which gives a real
  // storage failure without filling a disk. Platforms without the device skip the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // Moving the output directory to /dev makes the report's file name "full" resolve to /dev/full.
  // The file name in the report and this directory have to be changed together.
  ASSERT_EQ(fw::syskey_write("RWOUTPUTDD", "/dev"), 0);
  RslResult r = RunReport(R"(output o record v integer end record to file "full"
  on every row
    print v
end output
program
  o.v := 7
  write o
end program
)");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("output file : write failure for `full' (/dev/full)"), std::string::npos)
      << r.err;
}

// The records are written as y2, x1, x2 and must come out sorted by a and then b: x1, x2, y2. A
// change of b alone closes and opens only the b group. A change of a closes b before a and then
// opens a before b. The second `on every row` leaves no trace: it would have printed "row21" for
// the first record, but the line is "row1".
TEST_F(OutputTest, GroupEventsRunInOrder) {
  RslResult r = RunReport(R"(output o record a char(1), b char(1), v integer end record
  to file "ev.txt"
  order by a, b
  before first row print "first ", v
  before group of a print "before-a ", a, v
  before group of b print "before-b ", b, v
  on every row print "row ", v
  on every row print "row2 ", v
  after group of b print "after-b ", b, v
  after group of a print "after-a ", a, v
  after last row print "last ", v
end output
program
  o.a := "y"
  o.b := "2"
  o.v := 3
  write o
  o.a := "x"
  o.b := "1"
  o.v := 1
  write o
  o.b := "2"
  o.v := 2
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // The after events print the values of the record that ends the group, not of the one that
  // caused the break: "after-b11" still shows v = 1 although the record with v = 2 has already
  // been recognised as a new group.
  EXPECT_EQ(Output("ev.txt"),
            "first1\nbefore-ax1\nbefore-b11\nrow1\n"
            "after-b11\nbefore-b22\nrow2\n"
            "after-b22\nafter-ax2\nbefore-ay3\nbefore-b23\nrow3\n"
            "after-b23\nafter-ay3\nlast3\n");
}

// `retain 1 row` keeps the heading's line open, so the first record's value lands on it: "Ga",
// seven blanks, then 1 in column 10. The second record belongs to the same group, gets no heading
// and starts a line of its own with nine blanks. No form feed appears for the two `newpage`
// statements.
TEST_F(OutputTest, RetainKeepsTheLineAndNewpageOnAFileDoesNothing) {
  RslResult r = RunReport(R"(output o record g char(1), v integer end record to file "r.txt"
  order by g
  before group of g
    print "G ", g
    retain 1 row
  on every row
    print column 10 v
    newpage
end output
program
  o.g := "a"
  o.v := 1
  write o
  o.v := 2
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // Text constants lose their trailing blanks ("G ").
  EXPECT_EQ(Output("r.txt"), "Ga       1\n         2\n");
}

}  // namespace
}  // namespace tptest

namespace tptest {
namespace {

// Printer output on a ten-line paper: `need`, page trailers and the
// statements refused in page events.
class PrinterTest : public OutputTest {
 protected:
  // The base SetUp has to run first, because AddPaper writes into the dictionary and files of the
  // company it prepares.
  void SetUp() override {
    OutputTest::SetUp();
    AddPaper("p10", 0, 10);
  }
  // Writes records 1..n to a printer output on "p10" with `events`.
  RslResult RunPrinter(const std::string& events, int n) {
    // `events` is pasted directly in front of "end output", so it must end with a newline. The
    // value of v doubles as the record number: n = 3 writes 1, 2 and 3, and n = 0 would write
    // nothing.
    return RunReport("output o record v integer end record to printer \"p10\"\n" + events +
                     "end output\nprogram\n  o.v := 1\n  while o.v <= " + std::to_string(n) +
                     "\n    write o\n    o.v := o.v + 1\n  end while\nend program\n");
  }
};

// `records` is used twice, as the number of records written and as the record that asks for room.
// The request therefore comes with the last record, and `spooled` shows whether a form feed was
// put in front of it.
struct NeedCase {
  const char* name;
  int records;  // the record that asks for 5 lines
  const char* spooled;
};

const NeedCase kNeedCases[] = {
    // Line 6 is due: 4 lines left (6..10 less the -1 mark) are enough.
    {"four_left", 6, "1\n2\n3\n4\n5\n6\n"},
    // Line 7 is due: 3 lines left, the page breaks before the record.
    {"three_left", 7, "1\n2\n3\n4\n5\n6\n\f7\n"},
};

class NeedTest : public PrinterTest, public ::testing::WithParamInterface<NeedCase> {};

TEST_P(NeedTest, NeedBreaksThePageOnlyWhenTheLinesDoNotFit) {
  const NeedCase& c = GetParam();
  // `need` stands before `print` in the event, so the decision about the page falls before the
  // record's own line is placed. If the order were turned round, the line would already be on the
  // old page.
  RslResult r = RunPrinter("  on every row\n    if o.v = " + std::to_string(c.records) +
                               "\n      need 5 rows\n    end if\n    print o.v\n",
                           c.records);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Spooled(), c.spooled);
}

// Takes the test name from the case, so a failure reads "three_left" and not an index. GoogleTest
// accepts only letters, digits and underscores here, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, NeedTest, ::testing::ValuesIn(kNeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, PageTrailerRowsAndTrailerCountReserveTheFoot) {
  RslResult r = RunPrinter(
      "  on every row\n    print o.v\n"
      "  page trailer\n    print row 1 \"T1\"\n    print row 3 \"T3\"\n    trailer of 1 row\n",
      8);
  ASSERT_EQ(r.status, 0) << r.err;
  // Six usable lines, then the trailer's three rows and one blank line; the
  // last page is filled down to the trailer's place.
  EXPECT_EQ(Spooled(), "1\n2\n3\n4\n5\n6\nT1\n\nT3\n\n\f7\n8\n\n\n\n\nT1\n\nT3\n\n");
}

TEST_F(PrinterTest, BlankLinesPastTheUsableAreaEndThePage) {
  // Ten lines less a bottom margin of 2: the second record's four blank
  // lines carry the line to 10, two past the usable area, and its line goes
  // to the next page instead of into the margin.
  RslResult r = RunPrinter(
      "  bottom margin 2\n  on every row\n    header of 4 rows\n    print o.v\n", 2);
  ASSERT_EQ(r.status, 0) << r.err;
  // Page one has nine lines: four blanks, the 1, and the second record's four blanks. Those blanks
  // stay where they were put and are not repeated on page two, so the 2 is the first line there.
  EXPECT_EQ(Spooled(), "\n\n\n\n1\n\n\n\n\n\f2\n");
}

// The header takes one of the ten lines on each page, the first one included. Nine records fit on
// page one, and records 10 to 12 follow under a second header.
TEST_F(PrinterTest, PageHeaderRunsOnEveryPage) {
  RslResult r = RunPrinter("  page header\n    print \"H\"\n  on every row\n    print o.v\n", 12);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Spooled(), "H\n1\n2\n3\n4\n5\n6\n7\n8\n9\n\fH\n10\n11\n12\n");
}

// Calls Run directly because RunReport passes fixed options, and this case needs `-s` as well. The
// spool file must hold the whole job once the run has returned.
TEST_F(PrinterTest, InScreenModeTheJobGoesToTheQueueComplete) {
  Put("keys.txt", "");
  Put("r.rw", "output o record v integer end record to printer \"p10\"\n"
              "  on every row\n    print o.v\nend output\n"
              "program\n  o.v := 7\n  write o\nend program\n");
  RslResult r = Run({"-l", "-s", "r.rw"}, {{"TALLYPORT_KEYS", company().dir() + "/keys.txt"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Spooled(), "7\n");
}

// Each statement gets a run of its own, since the first refusal already ends a run with status 1.
// The statements are tried in a page header, and the message names the refused word.
TEST_F(PrinterTest, ShapingStatementsAreRefusedInPageEvents) {
  for (const char* statement : {"need 2 rows", "retain 1 row", "newpage"}) {
    RslResult r = RunPrinter(std::string("  page header\n    ") + statement +
                                 "\n  on every row\n    print o.v\n",
                             1);
    // Cuts the statement down to its first word, "need 2 rows" to "need". For "newpage" the search
    // finds no blank and returns npos, so substr takes the whole word.
    std::string word = std::string(statement).substr(0, std::string(statement).find(' '));
    EXPECT_EQ(r.status, 1) << statement;
    EXPECT_NE(r.err.find("cannot use `" + word + "' in header or trailer events"),
              std::string::npos)
        << r.err;
  }
}

// The fixture has already created the paper table with the single row "p10", so what fails here is
// the lookup of the name and not the access to the table.
TEST_F(PrinterTest, UnknownPaperTypeEndsTheRun) {
  RslResult r = RunReport(R"(output o record v integer end record to printer "x"
  on every row print o.v
end output
program
  write o
end program
)");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("print spooler: unknown paper type `x'"), std::string::npos) << r.err;
}

TEST_F(OutputTest, PaperTypesGiveTheirPageLength) {
  struct Case {
    int base, printable, length;
  };
  // A positive printable count is the page length itself: 66 and 60 give 60. A negative one is
  // taken off the base: 72 - 6 = 66. Zero means the whole base, and when the base is zero too the
  // length falls back to 66.
  for (Case c : {Case{66, 60, 60}, Case{66, 0, 66}, Case{72, -6, 66}, Case{0, 0, 66}}) {
    EXPECT_EQ(tp::rsl::paper_page_length(c.base, c.printable), c.length)
        << c.base << " " << c.printable;
  }
  AddPaper("longname1", 70, 0);
  // The shortened name finds the row "longname1", and the full name is written back into the same
  // buffer. The buffer must therefore be writable and have room for more than the text passed in,
  // which a string literal would not offer.
  char name[16] = "longname";
  int base = 0, printable = 0;
  ASSERT_TRUE(tp::rsl::papertype_open(name, &base, &printable));
  EXPECT_STREQ(name, "longname1");
  EXPECT_EQ(base, 70);
  char missing[16] = "nosuch";
  EXPECT_FALSE(tp::rsl::papertype_open(missing, &base, &printable));
}

// Report-definition printing with a recording framework.
class Recording : public fw::ReportDefinitionCalls {
 public:
  // One text per recorded call, in the order of arrival. The first word names the kind of call,
  // and the tests select by that prefix, so a new kind of entry needs a first word that no
  // existing prefix matches.
  std::vector<std::string> calls;
  // The answer given for every control file request. It has to be set before the report is run,
  // because the first request comes before the run itself. With 'N' the jobs and groups are
  // registered; with 'L' they are not.
  char letter = 'N';
  std::map<std::string, int> jobs;
  std::map<std::string, int> groups;

  // The colons keep the three numbers apart: without them, 1, 23, 4 and 12, 3, 4 would both become
  // "1234" and share a group.
  static std::string Key(int kind, int line, int column) {
    return std::to_string(kind) + ":" + std::to_string(line) + ":" + std::to_string(column);
  }
  char UpdateReportControlFile(const char* id, const char* definition, char*) override {
    calls.push_back(std::string("control ") + id + " " + definition);
    return letter;
  }
  // The map's operator[] enters an unknown output with job 0, so a request made before any
  // registration gets 0, the same answer as for the output that really holds job 0.
  int getRSLReportJobno(const char* output) override { return jobs[output]; }
  void setRSLReportJobno(const char* output, int job) override {
    jobs[output] = job;
    calls.push_back(std::string("job ") + output + " " + std::to_string(job));
  }
  // Records whether there is a handle, not its value, so an expected text need not know which
  // handle a run was given.
  void addRPTSpoolDef(int job, const char*, const char*, int handle, char, int) override {
    calls.push_back("spooldef " + std::to_string(job) + " " + std::to_string(handle != 0));
  }
  void setRSLGroup(int kind, int line, int column, int group) override {
    groups[Key(kind, line, column)] = group;
    calls.push_back("group " + std::to_string(kind) + " " + std::to_string(group));
  }
  // A place that was not registered answers 0, which is also the number of the first group.
  int getRSLGroup(int kind, int line, int column) override {
    auto it = groups.find(Key(kind, line, column));
    return it == groups.end() ? 0 : it->second;
  }
  // Keeps form, subform and text only. XmlRecording extends this with the field, record and line
  // that are needed to hand the values back.
  void StoreRSLValue(const char*, const char*, const char* form, const char* subform,
                     const char*, int, int, long, const char* text, int, int, int) override {
    calls.push_back(std::string("store ") + form + " " + subform + " " + text);
  }
};

class ReportDefinitionTest : public OutputTest {
 protected:
  // Both switches are global to the framework, not part of the run, so they are set before a
  // report starts. The paper "normal" must exist because kTwoPrinters prints on it.
  void SetUp() override {
    OutputTest::SetUp();
    AddPaper("normal", 66, 60);
    fw::set_db_printing(true);
    fw::set_report_definitions(&recording_);
  }
  // The framework holds a plain pointer to `recording_`, which dies with this fixture. Without the
  // reset, the next test's run would call into a destroyed object, and printing to the database
  // would stay switched on for it.
  void TearDown() override {
    fw::set_report_definitions(nullptr);
    fw::set_db_printing(false);
    OutputTest::TearDown();
  }
  // rfind with position 0 tests whether the text starts with `prefix`. It is a plain prefix match,
  // so "view amount" also selects "view amount_srd_dp".
  std::vector<std::string> Calls(const char* prefix) {
    std::vector<std::string> out;
    for (auto& c : recording_.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  Recording recording_;
};

// Three outputs, of which the program writes only to o1, so the numbers expected for o2 show that
// registration does not depend on records being written. Group b is sorted on but has no before
// event, and o3 goes to a file.
const char* const kTwoPrinters = R"(output o1 record a char(1), b char(1), c char(1) end record
  to printer "normal"
  order by a, b, c
  before group of a print row 1 "A"
  before group of c print row 2 "C"
  on every row print row 2 "E"
end output
output o2 record a char(1) end record to printer "normal"
  order by a
  before group of a print "S"
end output
output o3 record a char(1) end record to file "f.txt"
  on every row print "F"
end output
program
  o1.a := "x"
  o1.b := "y"
  o1.c := "z"
  write o1
end program
)";

TEST_F(ReportDefinitionTest, PrinterOutputsGetJobsAndGroupNumbers) {
  RslResult r = RunReport(kTwoPrinters);
  ASSERT_EQ(r.status, 0) << r.err;
  // Jobs 0 and 1; the before groups a and c (b has no statements) are
  // groups 0 and 1, the second output's continues at 2; the file output
  // registers nothing.
  EXPECT_EQ(Calls("job"), (std::vector<std::string>{"job o1 0", "job o2 1"}));
  // The first number is the event kind, 2 for before group. The same number opens the subform
  // names: "2_1" is kind 2, row 1 in group 0, whose number is left out, while "2_2_1" is kind 2,
  // row 2, group 1. Kind 3, the every-record event, gives "3_2".
  EXPECT_EQ(Calls("group"),
            (std::vector<std::string>{"group 2 0", "group 2 1", "group 2 2"}));
  // Control file asked once per printer output before the run, then again
  // when the first spool job opens.
  EXPECT_EQ(Calls("control").front(), "control r.rw_report_writer r.rw_report_writer");
  // Printed values: the row-2 item of before group c (group 1) goes to
  // subform 2_2_1, the every-record item to 3_2.
  EXPECT_EQ(Calls("store"), (std::vector<std::string>{"store rsl_srd_form 2_1 A",
                                                      "store rsl_srd_form 2_2_1 C",
                                                      "store rsl_srd_form 3_2 E"}));
}

TEST_F(ReportDefinitionTest, AnOutputAnsweredLRegistersNothing) {
  recording_.letter = 'L';
  RslResult r = RunReport(kTwoPrinters);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Calls("job").empty());
  EXPECT_TRUE(Calls("group").empty());
}

}  // namespace
}  // namespace tptest

namespace tptest {
namespace {

class TransferTest : public OutputTest {
 protected:
  // Lists the columns in dictionary order and then the keys, each marked with "key ". A table that
  // the dictionary does not know gives an empty list, which the test for duplicate names uses to
  // show that nothing was created.
  std::vector<std::string> Columns(const char* table) {
    std::vector<std::string> names;
    fw::DbDescription* d = fw::db_describe(table);
    if (!d) return names;
    for (auto& c : d->columns) names.push_back(c.name);
    for (auto& k : d->keys) names.push_back("key " + k.name);
    fw::db_undescribe(d);
    return names;
  }
  // The rows of a table as "col=value,..." lines (texts trimmed).
  std::vector<std::string> Rows(const char* table) {
    std::vector<std::string> out;
    fw::DbDescription* d = fw::db_describe(table);
    if (!d) return out;
    int h = fw::db_open(d, fw::kOpenRead);
    std::vector<char> row = fw::db_recfor(d);
    // The first read uses mode 4 and later ones mode 2, which steps on from the row just read. The
    // loop ends at the first nonzero result. If the table could not be opened, the handle is
    // negative and neither the read nor the close is tried.
    for (int mode = 4; h >= 0 && fw::db_read(h, mode, 0, 0, "", row.data(), 0) == 0; mode = 2) {
      std::string line;
      for (auto& c : d->columns) {
        std::string v;
        if (fw::db_coltext(c.type)) {
          // One byte longer than the column and filled with zeros, so a text that uses the full
          // column width is still terminated when it is assigned to `v`.
          std::vector<char> text(static_cast<size_t>(c.length) + 1);
          fw::db_col_read(c, row.data(), text.data());
          v = text.data();
          while (!v.empty() && v.back() == ' ') v.pop_back();
        } else if (c.type == fw::kTypeLong) {
          int32_t n = 0;
          fw::db_col_read(c, row.data(), &n);
          v = std::to_string(n);
        } else {
          // Columns that are neither text nor long are read as double, and to_string writes six
          // decimals. This is why the expected texts contain "amount=12.500000" and not 12.5.
          double x = 0;
          fw::db_col_read(c, row.data(), &x);
          v = std::to_string(x);
        }
        line += (line.empty() ? "" : ",") + c.name + "=" + v;
      }
      out.push_back(line);
    }
    if (h >= 0) fw::db_close(h);
    fw::db_undescribe(d);
    return out;
  }
};

TEST_F(TransferTest, MoneyAndUnitMembersGiveTheirCompanionColumns) {
  // The report gives the amount no currency, so the code GBP expected in `amount_c` comes from
  // this base currency.
  fw::syskey_write("BASECURR", "GBP");
  for (const char* table : {"currency", "currency_type", "currency_def_type"}) {
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, std::string(fw::HomePath()) + "/resources/demo/tables/" +
                                        table + ".csv",
                             nullptr, &error))
        << error;
  }
  RslResult r = RunReport(R"(output t record customer char(8), n integer, amount money,
    qty unit end record
  transfer file "tr"
end output
program
  t.customer := "C1"
  t.n := 4
  t.amount := 12.5
  write t
  t.customer := null
  t.n := null
  t.amount := null
  write t
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // A money member gives three columns (value, _c, _t) and a unit member three more (value, _n,
  // _d). The key is made on the first member. In the rows, the record with the null customer comes
  // first although it was written second.
  EXPECT_EQ(Columns("tr"), (std::vector<std::string>{"customer", "n", "amount", "amount_c",
                                                     "amount_t", "qty", "qty_n", "qty_d",
                                                     "key i_customer"}));
  // Nulls write 0, empty texts and a zero amount without codes.
  EXPECT_EQ(Rows("tr"),
            (std::vector<std::string>{
                "customer=,n=0,amount=0.000000,amount_c=,amount_t=,qty=0.000000,qty_n=,qty_d=",
                "customer=C1,n=4,amount=12.500000,amount_c=GBP,amount_t=SP,qty=0.000000,qty_n=,"
                "qty_d="}));
}

// Members of a nested record become columns under their own names, without the name of the record
// around them, so the inner `a` meets the outer `a`. The check comes before the table is made,
// which the empty column list at the end confirms.
TEST_F(TransferTest, DuplicateNestedNamesStopTheCreation) {
  RslResult r = RunReport(R"(output t record a integer, inner record a integer end record
    end record
  transfer file "dup"
end output
program
  write t
end program
)");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Duplicate column name `a' in transfer file `dup'"), std::string::npos)
      << r.err;
  EXPECT_TRUE(Columns("dup").empty());
}

TEST_F(TransferTest, AnExistingTableIsInUseUntilRwnewtrnDropsIt) {
  const char* report = R"(output t record v integer end record transfer file "again"
end output
program
  t.v := 1
  write t
end program
)";
  ASSERT_EQ(RunReport(report).status, 0);
  // The same report run again meets the table left by the first run. Without RWNEWTRN the existing
  // table is kept and the run ends.
  RslResult second = RunReport(report);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("transfer file `again' - creation failed (already in use)"),
            std::string::npos)
      << second.err;
  RslResult fresh = RunReport(report, {{"RWNEWTRN", "1"}});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  // One row, not two: the table was dropped and made anew, and the row of the first run went with
  // it.
  EXPECT_EQ(Rows("again"), (std::vector<std::string>{"v=1"}));
  // A table of the dictionary is never dropped for a transfer name.
  RslResult clash = RunReport(R"(output t record v integer end record transfer file "currency"
end output
program
  write t
end program
)",
                              {{"RWNEWTRN", "1"}});
  EXPECT_NE(clash.err.find("creation failed (system table with same name)"), std::string::npos)
      << clash.err;
  // The refusal message alone would not prove that the table survived, so its description is
  // looked up once more after the run.
  fw::DbDescription* currency = fw::db_describe("currency");
  EXPECT_NE(currency, nullptr);
  fw::db_undescribe(currency);
}

}  // namespace
}  // namespace tptest

namespace tptest {
namespace {

// Events printing through the subforms of the print form
// resources/forms/test/report_forms/regions.pform.
const char* const kRegionsReport = R"(output o record region char(10), month char(3),
    amount integer, ok char(1), kind char(1) end record
  to file "f.txt"
  before group of region form "regions" subform "heading"
    print field region o.region
  on every row form "regions" subform "detail"
    print field month o.month
    print field amount o.amount
    print field flag o.ok
    print field kind o.kind
    print field secret "x"
    print field nosuch "y"
end output
program
  o.region := "north"
  o.month := "Jan"
  o.amount := 1250
  o.ok := "y"
  o.kind := "A"
  write o
  o.month := "Feb"
  o.amount := 30
  o.ok := "n"
  o.kind := "B"
  write o
end program
)";

// The `-m` and `-a` values are the directories "test" and "report_forms" in the form's path. Both
// records have the same region, so the heading appears once. Field texts are padded to their
// picture's width and the blanks stay: "NORTH " is 6 wide and "B    " is 5.
TEST_F(OutputTest, EventsPrintThroughTheSubformsOfAForm) {
  Put("r.rw", kRegionsReport);
  RslResult r = Run({"-l", "-m", "test", "-a", "report_forms", "r.rw"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The heading's fixed text lies under the field; its third line is blank.
  // Both fields named month get the value; the kind goes through the table
  // twice ("A" -> "Alpha" -> "Again"); a field that is not printable, or
  // that the subform lacks, prints nothing.
  EXPECT_EQ(Output("f.txt"),
            "Region: NORTH \n"
            "--------------------\n"
            "\n"
            "Jan   1250.00  Yes   Jan Again\n"
            "Feb     30.00  No    Feb B    \n");
}

// Same report, but `-a` names a directory without the form, so the run ends with a message about
// the module and does not print without the form.
TEST_F(OutputTest, AMissingFormFileEndsTheRun) {
  Put("r.rw", kRegionsReport);
  RslResult r = Run({"-l", "-m", "test", "-a", "nosuch", "r.rw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot find a form file for module `test'"), std::string::npos) << r.err;
}

// The framework calls of XML output and of completing a report definition.
class XmlRecording : public Recording {
 public:
  std::vector<fw::RslStoredValue> stored;
  // Position of the next value to hand back from `stored`. It only moves forward, so each value is
  // returned once.
  size_t next = 0;
  // An anonymous form has a null name. It is recorded as "-", since building a string from a null
  // pointer is undefined.
  void xform(int, int lines, const char* name) override {
    calls.push_back("xform " + std::to_string(lines) + " " + (name ? name : "-"));
  }
  void xfield(int, const char* name, const char* format, int row, int column, int width, int,
              const char* text) override {
    calls.push_back(std::string("xfield ") + (name ? name : "-") + " " + format + " " +
                    std::to_string(row) + " " + std::to_string(column) + " " +
                    std::to_string(width) + " " + text);
  }
  void xformend(int) override { calls.push_back("xformend"); }
  void StoreRSLValue(const char*, const char*, const char* form, const char* subform,
                     const char* field, int, int, long record, const char* text, int line, int,
                     int) override {
    // The qualified name calls the base version and not this override again, which would recurse
    // without end. The nulls stand in for arguments that the base version does not read.
    Recording::StoreRSLValue(nullptr, nullptr, form, subform, nullptr, 0, 0, 0, text, 0, 0, 0);
    stored.push_back(fw::RslStoredValue{form, subform, "", field, record, line, text});
  }
  // Hands the values back in the order they were stored. False tells the caller that there are no
  // more, which ends the reading.
  bool GetNextRSLValue(fw::RslStoredValue* v) override {
    if (next >= stored.size()) return false;
    *v = stored[next++];
    return true;
  }
  // The type depends on the field name alone: `amount` is a number, `month` a date, everything
  // else a string. The expected "add" and "view" entries of the tests below follow from this
  // choice.
  char getFieldType(const char*, const char*, const char* field) override {
    return std::string(field) == "amount" ? 'N' : std::string(field) == "month" ? 'D' : 'S';
  }
  // Puts the subform into the made-up field name, so "xref3_2" in an expected text shows which
  // subform was asked about.
  std::string GetRSLFieldXRef(const char*, const char* subform, int) override {
    return std::string("xref") + subform;
  }
  void DoInitDBPrintBuffer(const char* form, const char* subform, const char*) override {
    calls.push_back(std::string("init ") + form + " " + subform);
  }
  void DoWriteDBPrintBufferToDB() override { calls.push_back("write"); }
  void addToDBPrintBuffer(const char* field, char type, const char* text) override {
    calls.push_back(std::string("add ") + field + " " + type + " [" + text + "]");
  }
  void doAddFieldToViewList(const char* field, char, char) override {
    calls.push_back(std::string("view ") + field);
  }
  void addRSLReportTitle(const char*, const char*, const char*, const char*, const char*,
                         const char* title) override {
    calls.push_back(std::string("title ") + title);
  }
  void GenerateRequiredReportDefinition() override { calls.push_back("generate"); }
  int addFieldToSubformMap(const char*, const char*, const char*, const char* record, int, int,
                           int, int) override {
    // The record is a fixed-length block with zero bytes between its fields. Giving the length
    // keeps all of it; building the string from the pointer alone would stop at the first zero
    // byte.
    records.emplace_back(record, fw::kRsfRecordLength);
    return 0;
  }
  std::vector<std::string> records;
};

class XmlTest : public OutputTest {
 protected:
  // Neither XML nor database printing is switched on here. Each test turns on the one it needs
  // before running its report, and TearDown turns both off again.
  void SetUp() override {
    OutputTest::SetUp();
    AddPaper("normal", 66, 60);
    fw::set_report_definitions(&recording_);
  }
  void TearDown() override {
    fw::set_report_definitions(nullptr);
    fw::set_xml(false);
    fw::set_db_printing(false);
    OutputTest::TearDown();
  }
  std::vector<std::string> Calls(const char* prefix) {
    std::vector<std::string> out;
    for (auto& c : recording_.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  // Reads a 4-byte integer in the machine's own byte order. Offsets such as 46 are not aligned,
  // hence the memcpy. The caller must keep offset + 4 within the record.
  static int32_t Number(const std::string& record, int offset) {
    int32_t v;
    std::memcpy(&v, record.data() + offset, 4);
    return v;
  }
  XmlRecording recording_;
};

TEST_F(XmlTest, LinesAndSubformBlocksGoOutAsXmlForms) {
  fw::set_xml(true);
  std::string text = kRegionsReport;
  // The length 15 is exactly that of the text `to file "f.txt"`. If the wording in kRegionsReport
  // changes, this length must change with it; if the text is no longer found, replace throws
  // out_of_range.
  text.replace(text.find("to file \"f.txt\""), 15, "to printer \"normal\"");
  // Replacing zero characters inserts the new event in front of `on every row` and removes
  // nothing. Its first print starts a line and its second asks for row 2, so it gives two
  // anonymous forms.
  text.replace(text.find("  on every row"), 0, "  after last row print \"end\" print row 2 column 7 \"x\"\n");
  Put("r.rw", text);
  RslResult r = Run({"-l", "-m", "test", "-a", "report_forms", "r.rw"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> x;
  for (auto& c : recording_.calls)
    if (c[0] == 'x') x.push_back(c);
  // Subform blocks are one form each, with their fields' names, pictures
  // and rows; texts are not formatted with the picture. A plain line is an
  // anonymous form of one line whose items take the field format with "X".
  EXPECT_EQ(x, (std::vector<std::string>{
                   "xform 3 heading", "xfield region U6 0 8 6 north", "xformend",
                   "xform 1 detail", "xfield month S3 0 0 3 Jan", "xfield amount N8.2 0 5 8 1250",
                   "xfield flag -Y3 0 15 3 y", "xfield month S3 0 21 3 Jan",
                   "xfield kind T5 0 25 5 Again", "xformend",
                   "xform 1 detail", "xfield month S3 0 0 3 Feb", "xfield amount N8.2 0 5 8 30",
                   "xfield flag -Y3 0 15 3 n", "xfield month S3 0 21 3 Feb",
                   "xfield kind T5 0 25 5 B", "xformend",
                   "xform 1 -", "xfield - TSX 0 0 3 end", "xformend",
                   "xform 1 -", "xfield - TSX 0 6 1 x", "xformend"}));
}

TEST_F(XmlTest, ClosingAPrintedOutputCompletesItsReportDefinition) {
  fw::set_db_printing(true);
  RslResult r = RunReport(R"(output o record month char(8), amount integer end record
  to printer "normal" title "Sales"
  on every row
    print row 2 column 5 "ab"[1:2]
    print o.amount using "###9"
end output
program
  o.month := "31/02/24"
  o.amount := 7
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // Stored values come back in order; each change of form, subform, field
  // or record starts a new buffer; values without a field name take the
  // cross-referenced field; numbers add their "_srd_dp" view field.
  EXPECT_EQ(Calls("title"), (std::vector<std::string>{"title Sales"}));
  std::vector<std::string> seq;
  for (auto& c : recording_.calls)
    if (c.rfind("init", 0) == 0 || c.rfind("add ", 0) == 0 || c == "write" ||
        c.rfind("view", 0) == 0 || c == "generate")
      seq.push_back(c);
  // "ab"[1:2] arrives as "b ", two characters wide. With the picture "###9" the amount 7 fills the
  // three # places as "  7" and the 9 is printed as it stands, giving "  79". Both fields have
  // type S, because getFieldType knows neither cross-referenced name, so no "_srd_dp" view
  // appears.
  EXPECT_EQ(seq, (std::vector<std::string>{"init rsl_srd_form 3_2", "add xref3_2 S [b ]",
                                           "view xref3_2", "write", "init rsl_srd_form 3_1",
                                           "add xref3_1 S [  79]", "view xref3_1", "write",
                                           "generate"}));
  // The registration record of the first print: row 2, column 5, pasted
  // values 1 and 2, the text, the event kind and the print statement's own
  // line (4), not that of the statement read after it.
  ASSERT_EQ(recording_.records.size(), 2u);
  const std::string& rec = recording_.records[0];
  EXPECT_STREQ(rec.data(), "rsl_srd_form");
  EXPECT_EQ(Number(rec, 46), 2);
  EXPECT_EQ(Number(rec, 50), 5);
  EXPECT_EQ(Number(rec, 54), 1);
  EXPECT_EQ(Number(rec, 58), 2);
  EXPECT_STREQ(rec.data() + 103, "ab");
  // Kind 3 is the every-record event, the same 3 that opens the subform names 3_1 and 3_2.
  EXPECT_EQ(Number(rec, 83), 3);
  EXPECT_EQ(Number(rec, 124), 2);
  // Lines count from 1 in the report text: `output` is 1, `to printer` 2, `on every row` 3 and the
  // first `print` 4. Adding a line above it in the text changes this number.
  EXPECT_EQ(Number(rec, 132), 4);
  // The second print carries on from the first one's row.
  EXPECT_EQ(Number(recording_.records[1], 46), 2);
  EXPECT_STREQ(recording_.records[1].data() + 62, "###9");
}

TEST_F(XmlTest, ASpaceCountIsTheRegisteredSpacing) {
  fw::set_db_printing(true);
  RslResult r = RunReport(R"(output o record amount integer end record
  to printer "normal"
  on every row
    print row 2 column 5 4 spaces
    print "a"
end output
program
  o.amount := 7
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // The count of `spaces` is the spacing, and the next print carries it on.
  ASSERT_EQ(recording_.records.size(), 2u);
  EXPECT_EQ(Number(recording_.records[0], 128), 4);
  EXPECT_EQ(Number(recording_.records[1], 128), 4);
}

TEST_F(XmlTest, FieldsOfDesignedFormsKeepTheirTypesInTheDefinition) {
  fw::set_db_printing(true);
  std::string text = kRegionsReport;
  text.replace(text.find("to file \"f.txt\""), 15, "to printer \"normal\"");
  Put("r.rw", text);
  RslResult r = Run({"-l", "-m", "test", "-a", "report_forms", "r.rw"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Values are stored under the event's form and subform; a date field
  // whose text is no date stores the empty text; a number adds its
  // "_srd_dp" view field.
  std::vector<std::string> adds = Calls("add ");
  // Stops the test here if fewer values arrived, since the lines below index the first three
  // without a further check.
  ASSERT_GE(adds.size(), 3u);
  EXPECT_EQ(adds[0], "add region S [NORTH ]");
  // getFieldType answers 'D' for `month`, and "Jan" alone is not a date, so the stored text is
  // empty. The amount after it keeps its formatted text, eight characters wide with two decimals.
  EXPECT_EQ(adds[1], "add month D []");
  EXPECT_EQ(adds[2], "add amount N [ 1250.00]");
  EXPECT_EQ(Calls("init").front(), "init regions heading");
  // The prefix matches the field and its "_srd_dp" companion. With two records that makes four
  // entries, so the views are added anew for each record.
  std::vector<std::string> views = Calls("view amount");
  EXPECT_EQ(views, (std::vector<std::string>{"view amount", "view amount_srd_dp", "view amount",
                                             "view amount_srd_dp"}));
}

}  // namespace
}  // namespace tptest
