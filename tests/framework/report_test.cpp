/*
 * Prints report forms, spool files and run-log lines through the fw calls and compares the files
 * they leave. A report opens a spool, starts a form on it with useprint, prints sections with
 * printfld, and then ends the form and closes the spool. printfld names no channel, so its text
 * goes to the form that is current at that moment, and many tests turn on which form that is.
 * ReportTest writes its own form definitions, while RunLogTest uses the shipped ones and partly
 * runs whole programs through tmain. Expected dates rest on a fixed day, 14/05/2024; times of day
 * are real and are masked where whole lines are compared.
 */
#include "framework/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/program.h"
#include "framework/settings.h"
#include "run_test_env.h"

namespace {

using fw_test::read_file;
using fw_test::write_file;

// A spool's file as text after closing it.
std::string close_and_read(int spool) {
  // The path has to be asked for first, because spool_path gives an empty string once the spool is
  // closed.
  std::string path = fw::spool_path(spool);
  fw::spoolcl(spool, spool);
  return read_file(path);
}

// Works with a resources folder of its own, so a test sees the forms it writes itself and can also
// check what happens when a form has no definition.
class ReportTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    use_own_home();
    // This title is what the {company} placeholder and the default page heading show.
    write_file(company() + "/tallyport.conf", "title = Acme Trading Ltd\n");
  }

  // rel is the path below the reports folder: "common/f.rpt" for a form shared by all
  // applications, or "tt/app/f.rpt" for the one chosen with setapp("tt", "app", ...). In the text,
  // settings come first, then sections in brackets, whose printed lines start with a bar.
  void write_form(const std::string& rel, const std::string& text) {
    write_file(home() + "/resources/reports/" + rel, text);
  }

  // Opens a report spool for the named program; null stands for no name given. A failure is
  // reported but does not stop the calling test, which then goes on with whatever number came
  // back.
  int open_spool(const char* program) {
    int spool = -1, output = -1;
    EXPECT_EQ(fw::spoolopn(fw::kSpoolReport, program, &spool, &output,
                           "432FD190-6A28-48c1-88D8-562CE7A68777"),
              0);
    // Both numbers are the same, which is why the tests can pass the spool for either argument of
    // spoolcl.
    EXPECT_EQ(spool, output);
    return spool;
  }
};

TEST_F(ReportTest, SpooledReportHasItsSectionsAndPageHeadings) {
  // With a page length of 8, the heading takes 3 lines and the run header 1, which leaves room for
  // 4 message lines. The fifth line, D5, therefore starts page 2.
  write_form("tt/app/print_form.rpt",
             "# import report\n"
             "page_length = 8\n"
             "page_heading = page_head\n"
             "\n"
             "[page_head]\n"
             "|{company:20} Page {page:>3}\n"
             "|{program} {date}\n"
             "|-----\n"
             "[top_header]\n"
             "|Run started {start_date} {start_time}\n"
             "[message_line]\n"
             "|{batch_number:8} {doc:4} {value:>8} {reason}\n"
             "[totals]\n"
             "|Lines read {lines_read:>6}\n"
             "|Errors     {no_errors:>6}\n");
  fw::setapp("tt", "app", 10);
  int spool = open_spool("cb:cbpmtif");
  ASSERT_EQ(fw::useprint("print_form", spool), 0);
  // printhdx prints its section now and keeps it with its values: it comes again under the heading
  // of page 2, without a second call.
  fw::printhdx("top_header", "start_date", "14/05/24", "start_time", "09:30", nullptr);
  const char* reasons[] = {"accepted", "total not equal", "accepted", "invalid bank", "accepted"};
  for (int i = 0; i < 5; ++i) {
    std::string doc = "D" + std::to_string(i + 1);
    fw::printfld("message_line", "batch_number", "00000042", "doc", doc.c_str(), "value", "100.00",
                 "reason", reasons[i], nullptr);
  }
  // The blanks around a value are cut before it is laid out, so "    12" fills the width of 6
  // given in the form and is not pushed further right.
  fw::printfld("totals", "lines_read", "    12", "no_errors", "     2", nullptr);
  fw::endprint("print_form");
  // The form feed stands in front of the second page only; the first page starts the file without
  // one.
  EXPECT_EQ(close_and_read(spool),
            "Acme Trading Ltd     Page   1\n"
            "cb:cbpmtif 14/05/2024\n"
            "-----\n"
            "Run started 14/05/24 09:30\n"
            "00000042 D1     100.00 accepted\n"
            "00000042 D2     100.00 total not equal\n"
            "00000042 D3     100.00 accepted\n"
            "00000042 D4     100.00 invalid bank\n"
            "\fAcme Trading Ltd     Page   2\n"
            "cb:cbpmtif 14/05/2024\n"
            "-----\n"
            "Run started 14/05/24 09:30\n"
            "00000042 D5     100.00 accepted\n"
            "Lines read     12\n"
            "Errors          2\n");
}

TEST_F(ReportTest, FormWithoutDefinitionGetsTheDefaultHeadingAndPlainLines) {
  // The description of the program comes from the message catalogue and appears on the second line
  // of the default heading.
  write_file(home() + "/resources/messages/common.msg", "cb:cbpmtif = Cash-book payments import\n");
  int spool = open_spool("cb:cbpmtif");
  ASSERT_EQ(fw::useprint("print_form", spool), 0);
  fw::printfld("message_line", "batch_number", "00000042", "reason", " bank missing ", nullptr);
  // A section printed with no fields and no layout leaves just its name on the line.
  fw::printfld("end", nullptr);
  // The 16 characters of the company's title are filled up to 58 with 42 blanks, followed by two
  // more before the date. The section has no layout, so it is printed as its name and then
  // name=value pairs, with the blanks around " bank missing " cut.
  EXPECT_EQ(close_and_read(spool), "Acme Trading Ltd" + std::string(42, ' ') +
                                       "  14/05/2024  Page    1\n"
                                       "cb:cbpmtif  Cash-book payments import\n"
                                       "\n"
                                       "message_line batch_number=00000042 reason=bank missing\n"
                                       "end\n");
}

// One printed section: fields holds names and values in turn, and expected is the text without its
// last line break.
struct LayoutCase {
  const char* section;
  std::vector<const char*> fields;  // name, value, name, value ...
  const char* expected;
};

TEST_F(ReportTest, PlaceholdersLayTheirValuesOut) {
  // Page length 0 gives no page breaks, and no heading is defined, so the file holds nothing but
  // the lines of the cases. A number after the colon is a width, and > sets the value to the
  // right.
  write_form("common/layout.rpt",
             "page_length = 0\n"
             "[plain]\n|<{v}>\n"
             "[left]\n|<{v:5}>\n"
             "[right]\n|<{v:>5}>\n"
             "[alt]\n|<{a|b|c}>\n"
             "[star]\n|{v} rest: {*}\n"
             "[braces]\n|{{literal}} {v} {unclosed\n"
             "[builtin]\n|{program} {date} p{page} {user}\n"
             "[trail]\n|{v:10}\n"
             "[given_over_builtin]\n|{date}\n"
             "[multi]\n|one {v}\n|two {v}\n"
             "[caption]\n|<{code_:}> <{code_::6}>\n");
  setenv("TALLYPORT_USER", "ann", 1);
  // A value longer than its width loses its end, even when set right: 1234567 in 5 becomes 12345.
  // {a|b|c} takes the first name that was given, so with b and c it shows B. {*} collects the
  // fields the line does not name, in the order given. Blanks at the end of a line are cut, as the
  // "trail" case shows, but those before a closing > stay. A field passed to the call wins over a
  // built-in of the same name, such as date.
  const LayoutCase cases[] = {
      {"plain", {"v", "  12  "}, "<12>"},
      {"plain", {}, "<>"},
      {"left", {"v", "ABCDEFG"}, "<ABCDE>"},
      {"left", {"v", "AB"}, "<AB   >"},
      {"right", {"v", "  12"}, "<   12>"},
      {"right", {"v", "1234567"}, "<12345>"},
      {"alt", {"b", "B", "c", "C"}, "<B>"},
      {"alt", {}, "<>"},
      {"star", {"w", "1", "v", "x", "z", " 2 "}, "x rest: w=1 z=2"},
      {"star", {"q", "3", "v", "y"}, "y rest: q=3"},  // a section printed again
      {"braces", {"v", "x"}, "{literal} x {unclosed"},
      {"builtin", {}, "tt:prog 14/05/2024 p1 ann"},
      {"trail", {"v", "ab"}, "ab"},
      {"given_over_builtin", {"date", "01/01/24"}, "01/01/24"},
      {"plain", {"v", "two\nlines"}, "<two lines>"},
      {"nosuch", {"a", "1", "b", " 2 "}, "nosuch a=1 b=2"},
      {"multi", {"v", "x"}, "one x\ntwo x"},
      // A name ending in a colon: the width follows the last colon.
      {"caption", {"code_:", "Code"}, "<Code> <Code  >"},
  };
  int spool = open_spool("tt:prog");
  ASSERT_EQ(fw::useprint("layout", spool), 0);
  std::string expected;
  for (const LayoutCase& c : cases) {
    std::vector<const char*> f = c.fields;
    // The number of arguments in the call is fixed, so short lists are filled up with nulls.
    // Reading stops at the first null name, which makes an empty list print a section without
    // fields. A case with more than 8 entries would be cut off here.
    f.resize(8, nullptr);
    fw::printfld(c.section, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], nullptr);
    expected += std::string(c.expected) + "\n";
  }
  // All cases share one spool, so the comparison also shows that values from one call do not leak
  // into the next: the second "star" line has q but no w or z.
  EXPECT_EQ(close_and_read(spool), expected);
  unsetenv("TALLYPORT_USER");
}

TEST_F(ReportTest, ApplicationFormComesBeforeTheCommonForm) {
  write_form("common/f.rpt", "page_length = 0\n[s]\n|common {v}\n");
  write_form("tt/app/f.rpt", "page_length = 0\n[s]\n|application {v}\n");
  int spool = open_spool("tt:prog");
  fw::setapp("tt", "app", 10);
  fw::useprint("f", spool);
  fw::printfld("s", "v", "1", nullptr);
  // The definition is looked up when useprint is called, so the same form name now leads to
  // another file: tt/elsewhere has none, and the common form is used.
  fw::setapp("tt", "elsewhere", 10);
  fw::useprint("f", spool);
  fw::printfld("s", "v", "2", nullptr);
  EXPECT_EQ(close_and_read(spool), "application 1\ncommon 2\n");
}

// A definition looked for and not found is not looked for again in the
// run (the resources do not change during one): a file put there later
// counts from the next run on; one found is kept the same way.
TEST_F(ReportTest, FormsNotFoundStayNotFoundForTheRun) {
  write_form("common/f.rpt", "page_length = 0\n[s]\n|common {v}\n");
  int spool = open_spool("tt:prog");
  fw::setapp("tt", "app", 10);
  fw::useprint("f", spool);
  fw::printfld("s", "v", "1", nullptr);
  // Written after the first lookup has failed for tt/app, so the second useprint must still give
  // the common form.
  write_form("tt/app/f.rpt", "page_length = 0\n[s]\n|application {v}\n");
  fw::useprint("f", spool);
  fw::printfld("s", "v", "2", nullptr);
  EXPECT_EQ(close_and_read(spool), "common 1\ncommon 2\n");
  // Ends the run as far as reports are concerned: both the forms that were found and the failed
  // lookups are forgotten.
  fw::reset_reports();
  spool = open_spool("tt:prog");
  fw::setapp("tt", "app", 10);
  fw::useprint("f", spool);
  fw::printfld("s", "v", "3", nullptr);
  EXPECT_EQ(close_and_read(spool), "application 3\n") << "the next run finds it";
}

// Numbers are counted per program and day: the two cb:cbpmtif spools get 1 and 2, and the next
// name starts at 1 again. Colons, dots and slashes become underscores, so the six characters of
// "../../" turn into six underscores and the file stays in the spool directory.
TEST_F(ReportTest, SpoolFilesAreNamedByProgramDateAndNumberInsideTheSpoolDirectory) {
  int a = open_spool("cb:cbpmtif");
  int b = open_spool("cb:cbpmtif");
  int c = open_spool("../../etc/passwd");
  int d = open_spool(nullptr);  // no program runs
  std::string dir = company() + "/spool/";
  EXPECT_EQ(fw::spool_path(a), dir + "cb_cbpmtif_20240514_1.txt");
  EXPECT_EQ(fw::spool_path(b), dir + "cb_cbpmtif_20240514_2.txt");
  EXPECT_EQ(fw::spool_path(c), dir + "______etc_passwd_20240514_1.txt");
  EXPECT_EQ(fw::spool_path(d), dir + "report_20240514_1.txt");
  for (int s : {a, b, c, d}) EXPECT_EQ(fw::spoolcl(s, s), 0);
  // The number of a closed spool is no longer known: closing it again fails, and its path is
  // empty.
  EXPECT_EQ(fw::spoolcl(a, a), -1) << "already closed";
  EXPECT_EQ(fw::spool_path(a), "");
}

TEST_F(ReportTest, SpoolFailsCleanlyWhenTheCompanyCannotHoldOne) {
  // A plain file under this name keeps the spool directory from being made.
  write_file(company() + "/spool", "a file where the directory should be");
  // Started at 7 so that the -1 checked below can only come from spoolopn, which must set both
  // numbers when it fails.
  int spool = 7, output = 7;
  EXPECT_EQ(fw::spoolopn(fw::kSpoolReport, "tt:prog", &spool, &output, ""), -1);
  EXPECT_EQ(spool, -1);
  EXPECT_EQ(output, -1);
  EXPECT_EQ(fw::printfld("s", nullptr), -1) << "no form in use";
}

TEST_F(ReportTest, ClosingTheRunLogEndsItsFormAndTheReportFormIsCurrentAgain) {
  write_form("common/print_form.rpt", "page_length = 0\n[line]\n|report {v}\n");
  int spool = open_spool("tt:prog");
  fw::useprint("print_form", spool);
  fw::printfld("line", "v", "1", nullptr);
  int log = fw::sysopen();
  ASSERT_GT(log, 0);
  // sysform has no definition in this test's own resources, so its section reaches the log as a
  // plain name=value line.
  fw::useprint("sysform", log);
  fw::printfld("messline", "message", "System key CBLASTPAY not found", nullptr);
  fw::sysclose(log);  // without endprint
  // Closing the log ended sysform and made print_form current again, so "report 2" lands on the
  // spool with no further useprint.
  EXPECT_EQ(fw::printfld("line", "v", "2", nullptr), 0);
  EXPECT_EQ(close_and_read(spool), "report 1\nreport 2\n");
  EXPECT_NE(read_file(fw::run_log_path()).find("messline message=System key CBLASTPAY not found"),
            std::string::npos);
}

TEST_F(ReportTest, UseprintWithoutChannelSelectsAStartedFormAgain) {
  write_form("common/a.rpt", "page_length = 0\n[s]\n|a {v}\n");
  write_form("common/b.rpt", "page_length = 0\n[s]\n|b {v}\n");
  int spool = open_spool("tt:prog");
  // Channel 0, like leaving the channel out, picks a form that has already been started; there is
  // none yet, so the call fails.
  EXPECT_EQ(fw::useprint("a", 0), -1) << "nothing started yet";
  fw::useprint("a", spool);
  fw::useprint("b", spool);
  fw::printfld("s", "v", "1", nullptr);
  EXPECT_EQ(fw::useprint("a"), 0);
  fw::printfld("s", "v", "2", nullptr);
  EXPECT_EQ(fw::endprint("a"), 0);
  EXPECT_EQ(fw::endprint("a"), -1);
  // Traced: b was started last and prints 1, a is picked again and prints 2, and ending a hands
  // the page back to b for 3.
  fw::printfld("s", "v", "3", nullptr);  // b is current again
  EXPECT_EQ(close_and_read(spool), "b 1\na 2\nb 3\n");
}

TEST_F(ReportTest, PrintoutPrintsBoundFieldsWithTheirCurrentValues) {
  write_form("common/cheque_form.rpt",
             "page_length = 0\n[cheques]\n|{chq_date} {cheque_no:>6} {cust_name}\n");
  int spool = open_spool("tt:prog");
  fw::useprint("cheque_form", spool);
  // The sizes leave room for the closing null: 8 characters and 1 for the date, 6 and 1 for the
  // number.
  char date[9] = "14/05/24", number[7] = "000101", name[35] = "Brown & Co";
  // Binding keeps the buffer, not its text at this moment, so the buffers must live until the
  // fields are unbound. The first argument is the field's place, counted from 1.
  fw::print_bind_field(1, "chq_date", date);
  fw::print_bind_field(2, "cheque_no", number);
  fw::print_bind_field(3, "cust_name", name);
  // The number is how many of the bound fields are offered to the form, counted from place 1.
  fw::printout("cheques", 3);
  // Changing the buffer is enough: the next print shows 000102 without binding again.
  std::snprintf(number, sizeof number, "000102");
  fw::newprintout("cheques", 2);  // the name is not among fields 1-2
  fw::print_unbind_fields();
  // With nothing bound, each placeholder is empty and the blanks between them are cut, yet the
  // section still prints its line. That is the empty line at the end of the expected text.
  fw::printout("cheques", 3);
  EXPECT_EQ(close_and_read(spool), "14/05/24 000101 Brown & Co\n14/05/24 000102\n\n");
}

TEST_F(ReportTest, DirectTextGoesOntoTheOutputAsItStands) {
  write_form("common/print_form.rpt", "page_length = 0\n[line]\n|report {v}\n");
  int spool = open_spool("tt:prog");
  fw::useprint("print_form", spool);
  fw::printfld("line", "v", "1", nullptr);
  // The text brings its own line breaks; none is added, and it is not laid out by the current
  // form.
  EXPECT_EQ(fw::print_text(spool, "\nCannot open file /imp/PAY1.TXT\n\n"), 0);
  fw::printfld("line", "v", "2", nullptr);
  EXPECT_EQ(close_and_read(spool), "report 1\n\nCannot open file /imp/PAY1.TXT\n\nreport 2\n");
  // Writing to a spool that has been closed fails.
  EXPECT_EQ(fw::print_text(spool, "x"), -1);
}

// Run-log tests run real programs through tmain with the shipped forms.
int program_logs(int argc, char** argv) {
  int log = fw::sysopen();
  fw::useprint("sysform", log);
  fw::printfld("sys_head", "start_date", "14/05/24", "start_time", "09:30", nullptr);
  fw::endprint("sysform");
  fw::sysclose(log);
  fw::printlog(argc > 0 ? argv[0] : "", nullptr);
  log = fw::sysopen();
  fw::useprint("sysform", log);
  fw::printfld("sys_tail", "end_date", "14/05/24", "end_time", "09:31", "create_or_accept",
               "accepted", "lines_read", "    12", "pmt_created", "     3", "no_errors", "     1",
               nullptr);
  fw::sysclose(log);
  fw::finish(0);
}

// Leaves its form and its spool open when it aborts, so closing them is up to the end of the run.
int program_leaves_spool_open(int, char**) {
  int spool, output;
  // With no name given, the spool takes the name of the running program, which makes the file
  // tt_spool_20240514_1.txt.
  fw::spoolopn(fw::kSpoolReport, nullptr, &spool, &output, "");
  fw::useprint("print_form", spool);
  fw::printfld("line", "v", "printed before the abort", nullptr);
  fw::aborterr("stopped");
}

// The write end of the pipe through which a program that is then killed
// says it has printed its lines.
int g_printed_pipe = -1;

// Prints lines on a run-log channel it keeps open and with printlog, says
// so, and waits to be killed.
int program_logs_until_killed(int, char**) {
  int log = fw::sysopen();
  fw::useprint("sys_form", log);
  for (int i = 1; i <= 5; ++i) {
    fw::printfld("errmess", "errline", ("channel line " + std::to_string(i)).c_str(), nullptr);
  }
  // Goes into the same log while the channel is still open; "last line" after it checks that the
  // two ways of printing keep their order.
  fw::printlog("printlog line", nullptr);
  fw::printfld("errmess", "errline", "last line", nullptr);
  // Sent after all the lines, so the byte tells the test that nothing more is to be printed. If it
  // cannot be sent, the process ends instead of waiting for a kill that would not come.
  if (::write(g_printed_pipe, "x", 1) != 1) _exit(3);
  // pause returns after a handled signal, hence the loop.
  for (;;) pause();
}

const fw::ProgramTableEntry kReportPrograms[] = {
    {"tt:log", program_logs},
    {"tt:spool", program_leaves_spool_open},
    {"tt:killed", program_logs_until_killed},
    {nullptr, nullptr},
};

// Makes a company for each test and keeps the shipped forms, which the expected log lines depend
// on.
class RunLogTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    make_company();
  }

  // Runs tmain on kReportPrograms. The argument pointers lead into args, which must stay unchanged
  // until tmain is done.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "tallyport");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return fw::tmain(static_cast<int>(args.size()), argv.data(), "vexlan test 1.0", nullptr,
                     kReportPrograms);
  }
};

TEST_F(RunLogTest, RunLogIsAppendedAcrossRuns) {
  setenv("TALLYPORT_USER", "ann", 1);
  EXPECT_EQ(run({"tt:log", "first run"}), 0);
  EXPECT_EQ(run({"tt:log", "second run"}), 0);
  unsetenv("TALLYPORT_USER");
  // The time of day in front of a line is real and has to be masked; the 09:30 and 09:31 come from
  // the program's own fields and have no seconds, so the pattern leaves them alone.
  std::string log = std::regex_replace(read_file(company() + "/log/run.log"),
                                       std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "hh:mm:ss");
  // Lines of the second run follow those of the first, so opening the log for a new run must not
  // empty it.
  EXPECT_EQ(log,
            "14/05/2024 hh:mm:ss tt:log ann: Run started 14/05/24 09:30\n"
            "14/05/2024 hh:mm:ss tt:log ann: first run\n"
            "14/05/2024 hh:mm:ss tt:log ann: Run ended 14/05/24 09:31: lines read 12, documents "
            "accepted 3, "
            "errors 1\n"
            "14/05/2024 hh:mm:ss tt:log ann: Run started 14/05/24 09:30\n"
            "14/05/2024 hh:mm:ss tt:log ann: second run\n"
            "14/05/2024 hh:mm:ss tt:log ann: Run ended 14/05/24 09:31: lines read 12, documents "
            "accepted 3, "
            "errors 1\n");
}

// Each line of the run log names the day and time it was printed at and the
// user of its run: the user is looked up again for the next run and for the
// log of another company (its own settings), and a line printed once the
// day has changed (here the fixed date) shows the new day.
TEST_F(RunLogTest, EachLineNamesItsDayAndTheUserOfItsRunAndCompany) {
  const std::string other = company() + "/other";
  write_file(other + "/tallyport.conf", "db = sqlite\nuser = carol\n");
  auto read_log = [](const std::string& dir) {
    return std::regex_replace(read_file(dir + "/log/run.log"),
                              std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "hh:mm:ss");
  };
  setenv("TALLYPORT_USER", "ann", 1);
  EXPECT_EQ(run({"tt:log", "first run"}), 0);
  setenv("TALLYPORT_USER", "bob", 1);
  EXPECT_EQ(run({"tt:log", "second run"}), 0);
  unsetenv("TALLYPORT_USER");
  // With TALLYPORT_USER no longer set, the user is taken from the company's settings file, here
  // dan.
  write_file(company() + "/tallyport.conf", "db = sqlite\nuser = dan\n");
  fw::set_company_dir(company());
  // Printed outside a run, so a dash stands where the program's name would be.
  fw::printlog("here", nullptr);
  fw::set_company_dir(other);
  fw::printlog("there", nullptr);
  setenv("TALLYPORT_TODAY", "15/05/2024", 1);
  fw::printlog("there, next day", nullptr);
  fw::set_company_dir(company());
  fw::printlog("here, next day", nullptr);
  // A channel opened here and printed on after the company changed.
  const int log = fw::sysopen();
  ASSERT_GT(log, 0);
  fw::set_company_dir(other);
  fw::useprint("sys_form", log);
  fw::printfld("errmess", "errline", "there, on a channel", nullptr);
  fw::sysclose(log);
  const std::string here = read_log(company());
  for (const char* line : {"14/05/2024 hh:mm:ss tt:log ann: first run\n",
                           "14/05/2024 hh:mm:ss tt:log bob: second run\n"}) {
    EXPECT_NE(here.find(line), std::string::npos) << line << "\n" << here;
  }
  auto count = [&here](const std::string& text) {
    size_t n = 0;
    // Moves on by one character after a find, so each place where the text starts is counted once
    // and the loop ends.
    for (size_t at = here.find(text); at != std::string::npos; at = here.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" tt:log ann: "), 3u) << here;  // started, its line, ended
  EXPECT_EQ(count(" tt:log bob: "), 3u) << here;
  // The end of the log is compared, which also shows that the line printed on the channel did not
  // land here after "here, next day".
  EXPECT_TRUE(here.ends_with("14/05/2024 hh:mm:ss - dan: here\n"
                             "15/05/2024 hh:mm:ss - dan: here, next day\n"))
      << here;
  const std::string there = read_log(other);
  // The third line is the one from the channel: it carries the other company's user and the new
  // day, although the channel was opened while the first company was current.
  EXPECT_TRUE(there.starts_with("14/05/2024 hh:mm:ss - carol: there\n"
                                "15/05/2024 hh:mm:ss - carol: there, next day\n"
                                "15/05/2024 hh:mm:ss - carol: "))
      << there;
  EXPECT_NE(there.find("there, on a channel"), std::string::npos) << there;
}

// Every line is in the file once it is printed: a run killed while it
// holds the log open has every line it printed in the log.
TEST_F(RunLogTest, AKilledRunsLogKeepsEveryLineItPrinted) {
  int printed[2];
  ASSERT_EQ(pipe(printed), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child just writes, so it gives up the reading end.
    close(printed[0]);
    g_printed_pipe = printed[1];
    run({"tt:killed"});
    // Reached if the program returns instead of being killed. _exit keeps the child from going on
    // with the remaining tests, and status 2 then fails the check for a kill.
    _exit(2);
  }
  // The parent must give up its writing end: otherwise, if the child died early, read would wait
  // for good instead of reporting the end of the pipe.
  close(printed[1]);
  char byte = 0;
  // Waits until the child has printed its lines, so the kill cannot come too early.
  EXPECT_EQ(read(printed[0], &byte, 1), 1) << "the run printed its lines";
  close(printed[0]);
  // SIGKILL cannot be caught, so no clean-up in the child can write lines that were still held in
  // memory.
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string log = read_file(fw::run_log_path());
  std::vector<std::string> lines;
  // Cuts the log at its line breaks. Text left over without one would be a line written in part,
  // and fails the test.
  for (size_t from = 0; from < log.size();) {
    const size_t end = log.find('\n', from);
    ASSERT_NE(end, std::string::npos) << "every line whole: " << log;
    lines.push_back(log.substr(from, end - from));
    from = end + 1;
  }
  const std::vector<std::string> want = {"channel line 1", "channel line 2", "channel line 3",
                                         "channel line 4", "channel line 5", "printlog line",
                                         "last line"};
  ASSERT_EQ(lines.size(), want.size()) << log;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NE(lines[i].find(" tt:killed "), std::string::npos) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(": " + want[i])) << lines[i];
  }
}

// The run log stays open for the run, but a line always goes to the file
// at the log's path: when the file there is another one (moved aside,
// rotated, removed), the log is started again there.
TEST_F(RunLogTest, ARunLogMovedAsideIsStartedAgain) {
  namespace fs = std::filesystem;
  const std::string path = fw::run_log_path();
  const std::string aside = path + ".1";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; both paths are
    // handed to them.
    void (*change)(const std::string& path, const std::string& aside);
  };
  const Case cases[] = {
      {"moved aside", [](const std::string& p, const std::string& a) { fs::rename(p, a); }},
      {"moved aside and a new one made",
       [](const std::string& p, const std::string& a) {
         fs::rename(p, a);
         write_file(p, "made by rotation\n");
       }},
      {"removed", [](const std::string& p, const std::string&) { fs::remove(p); }},
      {"left alone", [](const std::string&, const std::string&) {}},
  };
  auto print = [](int log, const char* text) {
    fw::useprint("sys_form", log);
    fw::printfld("errmess", "errline", text, nullptr);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed first, so that text from the case before cannot satisfy or spoil the
    // checks. Removing a file that is not there is no error.
    fs::remove(path);
    fs::remove(aside);
    const int log = fw::sysopen();
    ASSERT_GT(log, 0);
    print(log, "before");
    c.change(path, aside);
    // The open descriptor would still lead to the renamed or removed file. This line reaches the
    // new file only if the path is compared with the open file before printing.
    print(log, "after, same channel");
    fw::sysclose(log);
    fw::printlog("after, printlog", nullptr);
    const int again = fw::sysopen();
    print(again, "after, new channel");
    fw::sysclose(again);
    const std::string now = read_file(path);
    const std::string old = read_file(aside);
    // True for the cases that take the file away, and false for "left alone", where the first line
    // must still be in the same file as the later ones.
    const bool moved = !std::string(c.name).starts_with("left");
    EXPECT_EQ(now.find("before") != std::string::npos, !moved) << now;
    for (const char* text : {"after, same channel", "after, printlog", "after, new channel"}) {
      EXPECT_NE(now.find(text), std::string::npos) << text << "\n" << now;
      EXPECT_EQ(old.find(text), std::string::npos) << text << "\n" << old;
    }
    if (std::string(c.name) == "moved aside and a new one made") {
      EXPECT_TRUE(now.starts_with("made by rotation\n")) << "appended to: " << now;
    }
    // The aside file exists just in the two cases that rename the log; there it must have kept the
    // line printed before the move.
    if (fs::exists(aside)) {
      EXPECT_NE(old.find("before"), std::string::npos) << old;
    }
  }
}

// The run log is opened once for the run, is not inherited by a program
// the run starts, and is closed at the end of the run.
TEST_F(RunLogTest, TheRunLogIsOpenedOnceAndNotInherited) {
  const std::string path = fw::run_log_path();
  // The descriptors of this process open on the run log.
  auto log_descriptors = [&] {
    std::vector<int> found;
    // On Linux this folder has one link for each open descriptor of the process, pointing to the
    // file it is open on.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // With an error code a link that cannot be read is skipped instead of throwing.
      const auto target = std::filesystem::read_symlink(entry.path(), ec);
      if (!ec && target == std::filesystem::path(path)) {
        found.push_back(std::stoi(entry.path().filename().string()));
      }
    }
    return found;
  };
  // Three rounds of opening, printing and closing, with printlog in between: if any of them opened
  // the file anew and kept it, more than one descriptor would be found. The file also stays open
  // after sysclose, which ends the channel alone.
  for (int i = 0; i < 3; ++i) {
    const int log = fw::sysopen();
    fw::useprint("sys_form", log);
    fw::printfld("errmess", "errline", "a line", nullptr);
    fw::sysclose(log);
    fw::printlog("another line", nullptr);
  }
  const std::vector<int> open = log_descriptors();
  ASSERT_EQ(open.size(), 1u) << "one descriptor for the run";
  // FD_CLOEXEC makes the system close the descriptor when the process starts another program.
  EXPECT_NE(fcntl(open[0], F_GETFD) & FD_CLOEXEC, 0) << "closed on exec";
  fw::reset_reports();
  EXPECT_TRUE(log_descriptors().empty()) << "closed at the end";
}

TEST_F(RunLogTest, AbortedRunStillClosesItsSpool) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:spool"}), 1);
  testing::internal::GetCapturedStderr();
  std::string text = read_file(company() + "/spool/tt_spool_20240514_1.txt");
  // The line was printed just before the abort and must be in the file, though the program closed
  // neither the form nor the spool.
  EXPECT_NE(text.find("line v=printed before the abort\n"), std::string::npos) << text;
}

struct ShippedFormCase {
  const char* form;
  const char* section;
  std::vector<const char*> fields;
  const char* expected;
};

TEST_F(RunLogTest, ShippedRunLogFormsLayTheirSectionsOut) {
  // Fields left out leave their places empty: sys_tail without create_or_accept shows "documents
  // 2" with two blanks. The count there comes from csh_created, while program_logs fills the same
  // place from pmt_created. The "integration" section has no layout in sys_form and falls back to
  // name=value.
  const ShippedFormCase cases[] = {
      {"sysform",
       "messline",
       {"message", "System key CBLASTPAY not found"},
       "System key CBLASTPAY not found"},
      {"sysform", "sys_trial_message", {"trial_message", "Trial converted"}, "Trial converted"},
      {"sysform",
       "sys_tail",
       {"end_date", "14/05/24", "end_time", "10:00", "lines_read", "     4", "csh_created",
        "     2", "no_errors", "     2"},
       "Run ended 14/05/24 10:00: lines read 4, documents  2, errors 2"},
      {"sys_form",
       "syshead",
       {"sysdate", "14/05/24", "systime", "10:01", "journal_no", "000000123"},
       "Posting started 14/05/24 10:01 000000123"},
      {"sys_form", "errmess", {"errline", "Posting abandoned"}, "Posting abandoned"},
      {"sys_form", "integration", {"posting_time", "10:02"}, "integration posting_time=10:02"},
      {"system_log",
       "update_log",
       {"reportname", "aged_debt", "message", "42 rows"},
       "Report aged_debt: 42 rows"},
      {"log_header",
       "header",
       {"module", "pl", "program", "pl:bank", "user", "ann", "device", "pts/1", "date", "14/05/24",
        "time", "10:03"},
       "Changes in pl pl:bank by ann (device pts/1) on 14/05/24 10:03"},
  };
  for (const ShippedFormCase& c : cases) {
    std::vector<const char*> f = c.fields;
    // Twelve places suit the longest case, the log_header one with six names and six values. A
    // longer case needs both this size and the call below extended.
    f.resize(12, nullptr);
    int log = fw::sysopen();
    ASSERT_GT(log, 0);
    ASSERT_EQ(fw::useprint(c.form, log), 0);
    fw::printfld(c.section, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10],
                 f[11], nullptr);
    fw::endprint(c.form);
    fw::sysclose(log);
    std::string text = read_file(fw::run_log_path());
    // The colon and blank end the part with date, program and user, and the line break closes the
    // line, so the expected text has to be the whole message.
    EXPECT_NE(text.find(std::string(": ") + c.expected + "\n"), std::string::npos)
        << c.form << " " << c.section << "\n"
        << text;
  }
}

// A missing company directory is not created for the sake of its log: opening fails, printlog
// fails, and the directory is still absent afterwards.
TEST_F(RunLogTest, RunLogNeedsAnExistingCompany) {
  fw::set_company_dir(company() + "/missing");
  EXPECT_EQ(fw::sysopen(), -1);
  EXPECT_EQ(fw::printlog("lost", nullptr), -1);
  EXPECT_FALSE(std::filesystem::exists(company() + "/missing"));
}

}  // namespace

namespace fw {
namespace {

class ReportHeaderTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    use_own_home();
  }
};

// The header set with printspc counts from the next printed line on. The line before it was
// printed with no header, so its placeholder stays empty as "<>".
TEST_F(ReportHeaderTest, ASpoolShowsTheHeaderItWasHanded) {
  write_file(home() + "/resources/reports/tt/hdr/hdr_form.rpt",
             "page_length = 0\n[line]\n|<{report_header}> {text}\n");
  fw::setapp("tt", "hdr", 10);
  int spool = -1;
  int output = -1;
  ASSERT_EQ(fw::spoolopn(fw::kSpoolReport, "tt:hdr", &spool, &output, ""), 0);
  ASSERT_EQ(fw::useprint("hdr_form", spool), 0);
  fw::printfld("line", "text", "before", nullptr);
  EXPECT_EQ(fw::printspc(spool, "Monthly audit"), 0);
  fw::printfld("line", "text", "after", nullptr);
  // A number that belongs to no open spool is refused.
  EXPECT_EQ(fw::printspc(spool + 100, "nowhere"), -1);  // no such spool
  fw::endprint("hdr_form");
  const std::string text = close_and_read(spool);
  EXPECT_NE(text.find("<> before\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<Monthly audit> after\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace fw
