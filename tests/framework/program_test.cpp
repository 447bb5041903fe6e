/*
 * Runs small test programs through fw::tmain inside the test process and checks the exit status,
 * the order of the end-of-run work, and the text on standard output, standard error and the run
 * log. The test programs and clean-up routines append to g_events and g_params, which the fixture
 * empties before a test starts. A test that expects events from a further run must empty g_events
 * itself first. Most checks on g_events compare the whole list, so an extra, missing or misplaced
 * call fails the test.
 */
#include "framework/program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "run_test_env.h"

namespace {

using fw_test::read_file;

// What the test programs and end-of-run routines saw, in order.
std::vector<std::string> g_events;
// Parameters of the latest program_params run, without the program name. They are replaced at each
// run, while g_events keeps growing.
std::vector<std::string> g_params;

// Records the names the framework reports while the program runs. For tt:params the event is "run
// tt:params params": getprog gives the full name and getprogname the part after the colon.
int program_params(int argc, char** argv) {
  g_params.clear();
  for (int i = 0; i < argc; ++i) g_params.push_back(argv[i]);
  g_events.push_back(std::string("run ") + fw::getprog() + " " +
                     (fw::getprogname() ? fw::getprogname() : "?"));
  // The list must end in a null, as the argv of main does, even when argc is 0. The event is added
  // just when that fails, and then breaks the exact comparison of g_events.
  if (argv[argc] != nullptr) g_events.push_back("argv not null-ended");
  // finish does not come back: the function has no return statement after it and relies on that.
  fw::finish(0);
}

// How a test program ends: by its first parameter.
int program_ends(int argc, char** argv) {
  // argv[0] is the first parameter here, not the program's name. A word that matches no branch,
  // such as "return0", falls through to the plain return of 0.
  std::string how = argc > 0 ? argv[0] : "";
  if (how == "finish0") fw::finish(0);
  if (how == "finish3") fw::finish(3);
  if (how == "abort") fw::aborterr("ledger is out of balance");
  if (how == "return5") return 5;
  if (how == "throw") throw std::runtime_error("disk on fire");
  if (how == "fail") fw::finish_error("The done directory is missing");
  if (how == "usage") fw::usage_error("FILES needs the post flag y or n");
  return 0;
}

// A program that shows a form: it needs someone to answer it.
int program_form(int, char**) {
  // With unattended mode off, the form needs a terminal or scripted keys. With neither,
  // require_input_source ends the run with status 2 and "form shown" is not recorded.
  fw::set_unattended(false);
  fw::require_input_source();
  g_events.push_back("form shown");
  fw::finish(0);
}

void finish_a() { g_events.push_back("finish_a"); }
void finish_b() { g_events.push_back("finish_b"); }
// A clean-up routine that itself fails. It records its event before the abort, so a test can tell
// that it was reached.
void finish_aborts() {
  g_events.push_back("finish_aborts");
  fw::aborterr("clean-up failed");
}
// The argument is true for a run that ends with a non-zero status, such as finish(3) or a plain
// return of 5, as well as for an abort or an exception.
void hook(bool aborting) { g_events.push_back(aborting ? "hook aborting" : "hook normal"); }
void exit_routine(int status) { g_events.push_back("exit " + std::to_string(status)); }

// Registers clean-up routines and then ends normally; onfinish takes 1 to add a routine and 0 to
// remove it. Routines run last registered first, so a then b gives finish_b, finish_a. The
// repeated finish_a must keep its first place: moved to the end of the list, it would run before
// finish_b.
int program_registers(int argc, char** argv) {
  fw::onfinish(1, finish_a);
  fw::onfinish(1, finish_b);
  fw::onfinish(1, finish_a);  // already there: runs once
  if (argc > 0 && std::string(argv[0]) == "drop_b") fw::onfinish(0, finish_b);
  // Registered last, so it runs first: the other two routines are still waiting when it aborts.
  if (argc > 0 && std::string(argv[0]) == "abort_in_cleanup") fw::onfinish(1, finish_aborts);
  fw::setexitfunc(exit_routine);
  fw::finish(0);
}

// The null entry ends the table, since tmain is given no length. The list test compares the names
// in this order, so a new entry must be added to its expected text too.
const fw::ProgramTableEntry kTable[] = {
    {"tt:params", program_params},
    {"tt:ends", program_ends},
    {"tt:registers", program_registers},
    {"tt:form", program_form},
    {nullptr, nullptr},
};

// A table of package programs, whose descriptions and parameters the message
// catalogue holds.
const fw::ProgramTableEntry kPackageTable[] = {
    {"pl:plinvif", program_params},
    {"tt:params", program_params},
    {nullptr, nullptr},
};

// Gives a test its own company, empty records and a registered end-of-run hook.
class ProgramTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    make_company();
    g_events.clear();
    g_params.clear();
    // The hook is added again for each test, yet the tests expect one hook event per run, so
    // registrations must not pile up when tests share a process.
    fw::add_end_of_run_hook(hook);
  }

  // Runs tmain on `table` with the given arguments (after argv[0]).
  int run(std::vector<std::string> args, const fw::ProgramTableEntry* table = kTable) {
    args.insert(args.begin(), "tallyport");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here on: an
    // insertion could move the strings and leave argv dangling.
    for (auto& a : args) argv.push_back(a.data());
    // The closing null is not counted in the argument count, which is taken from args.
    argv.push_back(nullptr);
    return fw::tmain(static_cast<int>(args.size()), argv.data(), "vexlan test 1.0", nullptr,
                     table);
  }

  // A directory that is not a company (no settings file), made current.
  std::string not_a_company() {
    // The directory stays the current company after the call; a caller that goes on to other cases
    // has to set company() again.
    const std::string dir = company() + "/plain";
    std::filesystem::create_directories(dir);
    fw::set_company_dir(dir);
    return dir;
  }
};

// Standard input from /dev/null for as long as the object lives: no
// terminal to ask, whatever runs the tests.
class NoTerminal {
 public:
  // Keeps a second descriptor on the real standard input, because dup2 closes the one it replaces.
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    // Standard input now has its own descriptor on /dev/null, so this one is no longer needed.
    close(null);
  }
  ~NoTerminal() {
    // Standard input is put back before the saved descriptor is closed; the other way round there
    // would be nothing left to copy from.
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  // A copy would restore and close the same descriptor a second time, by when its number might
  // belong to another file.
  NoTerminal(const NoTerminal&) = delete;
  NoTerminal& operator=(const NoTerminal&) = delete;

 private:
  int saved_;
};

// The program's name is taken off the front and the rest is passed on as text, so 00000042 keeps
// its leading zeros.
TEST_F(ProgramTest, RunsTheNamedProgramWithItsParameters) {
  EXPECT_EQ(run({"tt:params", "PAY*.TXT", "00000042", "C"}), 0);
  EXPECT_EQ(g_params, (std::vector<std::string>{"PAY*.TXT", "00000042", "C"}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"run tt:params params", "hook normal"}));
  // Between runs getprog gives an empty string, while getprogname without an argument gives null.
  EXPECT_STREQ(fw::getprog(), "") << "no program runs after the end";
}

TEST_F(ProgramTest, ProgramWithoutParametersGetsAnEmptyList) {
  EXPECT_EQ(run({"tt:params"}), 0);
  EXPECT_TRUE(g_params.empty());
}

// One command line that must be refused; message is a part of the expected error text, not the
// whole of it.
struct UsageCase {
  std::vector<std::string> args;
  bool company_missing;
  std::string message;
};

// These errors are found before a program starts, so the end-of-run hook does not run either and
// g_events stays empty. A usage error raised by a running program does reach the hook. The
// TT:PARAMS case shows that program names are matched with their case.
TEST_F(ProgramTest, UsageErrorsExitWithTwoBeforeAnyProgramRuns) {
  const UsageCase cases[] = {
      {{}, false, "no program named"},
      {{""}, false, "no program named"},
      {{"tt:nosuch"}, false, "unknown program \"tt:nosuch\" (tallyport --list shows the programs)"},
      {{"TT:PARAMS"}, false, "unknown program"},
      {{"tt:params"}, true, "company directory /nonexistent/tp_company does not exist"},
  };
  for (const UsageCase& c : cases) {
    if (c.company_missing) fw::set_company_dir("/nonexistent/tp_company");
    testing::internal::CaptureStderr();
    int status = run(c.args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_TRUE(g_events.empty()) << c.message;
    // Put back after each case, so that the missing directory of one case does not decide the
    // result of the next.
    fw::set_company_dir(company());
  }
}

TEST_F(ProgramTest, MissingResourcesFolderIsAUsageError) {
  // Without the dictionary definitions no table can be described; the run
  // must stop with a message instead of recursing while opening tables.
  const char* saved = std::getenv("TALLYPORT_HOME");
  // Copied into a string because the pointer from getenv may no longer hold the old value after
  // setenv.
  const std::string keep = saved ? saved : "";
  const std::string empty = company() + "/empty_home";
  std::filesystem::create_directories(empty);
  setenv("TALLYPORT_HOME", empty.c_str(), 1);
  testing::internal::CaptureStderr();
  int status = run({"tt:params"});
  std::string err = testing::internal::GetCapturedStderr();
  if (saved) {
    // The old value is put back before the checks, and a variable that was not set is removed
    // again rather than left empty.
    setenv("TALLYPORT_HOME", keep.c_str(), 1);
  } else {
    unsetenv("TALLYPORT_HOME");
  }
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("resources folder " + empty + "/resources is missing"), std::string::npos)
      << err;
  EXPECT_TRUE(g_events.empty());
}

TEST_F(ProgramTest, ListPrintsTheProgramTable) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--list"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tt:params\ntt:ends\ntt:registers\ntt:form\n");
}

struct EndCase {
  const char* how;
  int status;
  const char* hook_event;
};

// A returned number counts the same as one given to finish: 0 is a normal end, and any of the
// other statuses tried here is an aborting one. An exception that escapes the program becomes
// status 1. "return0" is a word program_ends does not know, which takes it to its last return.
TEST_F(ProgramTest, EveryEndRunsTheHooksWithTheRightStatus) {
  const EndCase cases[] = {
      {"finish0", 0, "hook normal"},   {"return0", 0, "hook normal"},
      {"finish3", 3, "hook aborting"}, {"return5", 5, "hook aborting"},
      {"abort", 1, "hook aborting"},   {"throw", 1, "hook aborting"},
  };
  for (const EndCase& c : cases) {
    g_events.clear();
    testing::internal::CaptureStderr();
    int status = run({"tt:ends", c.how});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.how;
    // The list holds a single event, so this also shows that the hook ran once.
    EXPECT_EQ(g_events, std::vector<std::string>{c.hook_event}) << c.how;
  }
}

TEST_F(ProgramTest, AborterrWritesStandardErrorAndTheRunLog) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:ends", "abort"}), 1);
  // Standard error gets the bare text and a line break; the program's name and the introducing
  // words are found in the run log.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ledger is out of balance\n");
  std::string log = read_file(fw::run_log_path());
  EXPECT_NE(log.find("tt:ends"), std::string::npos) << log;
  EXPECT_NE(log.find(": Program ended with an error: ledger is out of balance\n"),
            std::string::npos)
      << log;
}

// With no tmain around it to turn the end into an exit status, aborterr reaches its caller as a
// ProgramEnd exception that carries the status and the text.
TEST_F(ProgramTest, AborterrOutsideARunThrowsItsText) {
  testing::internal::CaptureStderr();
  try {
    fw::aborterr(fw::fmsg("subr_fall_through", "validate_hdr", nullptr));
    FAIL() << "aborterr returned";
  } catch (const fw::ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "Internal error: the program ran into subroutine validate_hdr");
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(ProgramTest, EndOfRunRunsFinishRoutinesLastFirstThenHooksThenExitRoutine) {
  EXPECT_EQ(run({"tt:registers"}), 0);
  // Registered as a, b, a: the second a is ignored, and the reverse order gives b, then a. The
  // hook follows, and the exit routine comes last with the final status.
  EXPECT_EQ(g_events, (std::vector<std::string>{"finish_b", "finish_a", "hook normal", "exit 0"}));

  // The routines belonged to that run: the next run starts without them.
  g_events.clear();
  EXPECT_EQ(run({"tt:params"}), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"run tt:params params", "hook normal"}));
}

TEST_F(ProgramTest, RemovedFinishRoutineDoesNotRun) {
  EXPECT_EQ(run({"tt:registers", "drop_b"}), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"finish_a", "hook normal", "exit 0"}));
}

// The program itself ended with 0, but the abort in finish_aborts changes the outcome: the
// remaining routines still run, then the hook is told of an abort and the exit routine gets 1.
TEST_F(ProgramTest, AbortDuringTheEndStillRunsTheRestAsAnAbort) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:registers", "abort_in_cleanup"}), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_events, (std::vector<std::string>{"finish_aborts", "finish_b", "finish_a",
                                                "hook aborting", "exit 1"}));
}

TEST_F(ProgramTest, ProgramNamesAndDescriptions) {
  // Given a name, getprogname works without a run and without the program being in a table.
  EXPECT_STREQ(fw::getprogname("pl:plinvif"), "plinvif");
  EXPECT_STREQ(fw::prognamedesc("cb:cbpmtif"), "Cash-book payments import");
  EXPECT_EQ(fw::prognamedesc("tt:unknown"), nullptr);
  EXPECT_EQ(fw::getprogname(), nullptr) << "no program runs";
  EXPECT_NE(fw::getdev(), nullptr);
}

struct AnswerCase {
  std::vector<std::string> args;
  std::string output;  // what standard output holds
};

TEST_F(ProgramTest, HelpVersionAndProgramHelpAnswerWithoutACompany) {
  const AnswerCase cases[] = {
      {{"--help"}, "usage: tallyport PROGRAM [PARAMETER ...]"},
      {{"-h"}, "tallyport PROGRAM --help            the program's parameters"},
      {{"--help"}, "2 a usage error (nothing was read or written)"},
      {{"--version"}, "tallyport vexlan test 1.0\n"},
      {{"pl:plinvif", "--help"}, "usage: tallyport pl:plinvif [FILES BATCH [y] [F|C]]\n"
                                 "Purchase-invoice file import\n"},
      {{"pl:plinvif", "INV*", "", "-h"}, "y       post each batch (any other value: no posting)"},
      {{"tt:params", "--help"}, "usage: tallyport tt:params\n"},
  };
  // Made current before the runs: these answers must come without a company, and the directory
  // must still be empty afterwards.
  const std::string dir = not_a_company();
  for (const AnswerCase& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(c.args, kPackageTable), 0) << c.args[0];
    const std::string out = testing::internal::GetCapturedStdout();
    // The output is searched for a part of the text, which lets two cases check different lines of
    // the same --help output. The "-h" after "INV*" and an empty parameter shows that the request
    // for help need not come first.
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
  }
  EXPECT_TRUE(g_events.empty()) << "no program ran";
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing is made outside a company";
}

TEST_F(ProgramTest, ListNamesEachProgramWithWhatItImports) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--list"}, kPackageTable), 0);
  // The name is set apart from its description by blanks; tt:params has no description and stands
  // alone, with no blanks after it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "pl:plinvif    Purchase-invoice file import\ntt:params\n");
}

// One command line or setting that must be refused before anything is written.
struct SettingCase {
  const char* name;
  std::vector<std::string> args;
  const char* env;    // NAME=VALUE set for the run, or null
  bool plain;         // run in a directory that is not a company
  std::string message;
};

TEST_F(ProgramTest, UsageErrorsOfTheCommandAndTheSettingsTouchNothing) {
  const SettingCase cases[] = {
      {"option", {"tt:params", "--bogus"}, nullptr, false,
       "tallyport: unknown option --bogus; usage: tallyport tt:params\n"},
      {"not a company", {"tt:params", "INV*"}, nullptr, true, "is not a company (it has no "
                                                              "tallyport.conf)"},
      {"keys file", {"tt:params"}, "TALLYPORT_KEYS=/nonexistent/keys.txt", false,
       "TALLYPORT_KEYS names /nonexistent/keys.txt, which cannot be read"},
      {"other database", {"tt:params"}, "TALLYPORT_DB=host=/nowhere dbname=other", false,
       "TALLYPORT_DB names the database \"host=/nowhere dbname=other\" but the company"},
      {"other database", {"tt:params"}, "TALLYPORT_DB=host=/nowhere dbname=other", false,
       "keeps its data in \"sqlite\" (its tallyport.conf)"},
  };
  for (const SettingCase& c : cases) {
    const std::string dir = c.plain ? not_a_company() : company();
    // Held by pointer because a case may have no variable to set; reset then puts the environment
    // back before the checks start.
    std::unique_ptr<tptest::ScopedEnv> env;
    if (c.env) {
      const std::string text = c.env;
      // Split at the first equals sign, since the value may hold more: "TALLYPORT_DB=host=/nowhere
      // dbname=other" gives the name TALLYPORT_DB and the value "host=/nowhere dbname=other".
      const size_t eq = text.find('=');
      env = std::make_unique<tptest::ScopedEnv>(text.substr(0, eq).c_str(),
                                                text.substr(eq + 1).c_str());
    }
    testing::internal::CaptureStderr();
    const int status = run(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    env.reset();
    EXPECT_EQ(status, 2) << c.name;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    EXPECT_TRUE(g_events.empty()) << c.name;
    if (c.plain) {
      EXPECT_FALSE(std::filesystem::exists(dir + "/tallyport.db")) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/log")) << c.name << ": no run log written";
    fw::set_company_dir(company());
  }
}

TEST_F(ProgramTest, AnUnreachableDatabaseEndsTheRunWithTheEnginesReason) {
  // Port 1 on this machine is expected to have no listener, so the connection is refused at once;
  // the timeout bounds the wait if it is not.
  fw_test::write_file(company() + "/tallyport.conf",
                      "db = host=127.0.0.1 port=1 dbname=nowhere connect_timeout=5\n");
  fw::set_company_dir(company());
  testing::internal::CaptureStderr();
  // Status 1 and not 2: the command and settings are well formed, but the run could not be carried
  // out.
  EXPECT_EQ(run({"tt:params"}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("The company database cannot be opened: "), std::string::npos) << err;
  EXPECT_NE(err.find("Connection refused"), std::string::npos) << err;
  EXPECT_EQ(err.find("upgraded"), std::string::npos) << err;
  EXPECT_TRUE(g_params.empty()) << "the program did not run";
}

// finish_error gives status 1 and the bare text; usage_error gives status 2, puts "tallyport: " in
// front and stays out of the run log. Both come from a program that has started, so the hook runs
// as for an abort.
TEST_F(ProgramTest, FinishErrorAndUsageErrorSayWhyOnStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:ends", "fail"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The done directory is missing\n");
  EXPECT_EQ(g_events, std::vector<std::string>{"hook aborting"});

  g_events.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:ends", "usage"}), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tallyport: FILES needs the post flag y or n\n");
  EXPECT_EQ(g_events, std::vector<std::string>{"hook aborting"});
  EXPECT_EQ(read_file(fw::run_log_path()).find("post flag"), std::string::npos)
      << "a usage error is not a run's error";
}

TEST_F(ProgramTest, AFormNobodyCanAnswerIsAUsageError) {
  // Lives until the end of the test, so the second run has no terminal either and is answered by
  // the scripted keys alone.
  NoTerminal no_terminal;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:form"}), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tallyport: tt:form shows its form, which needs a terminal or scripted keys "
            "(TALLYPORT_KEYS); usage: tallyport tt:form\n");
  EXPECT_EQ(g_events, std::vector<std::string>{"hook aborting"});

  // Scripted keys answer it.
  g_events.clear();
  const std::string keys = company() + "/keys.txt";
  fw_test::write_file(keys, "<F9>\n");
  tptest::ScopedEnv scripted("TALLYPORT_KEYS", keys.c_str());
  EXPECT_EQ(run({"tt:form"}), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"form shown", "hook normal"}));
}

}  // namespace
