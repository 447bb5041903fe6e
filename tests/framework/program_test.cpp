#include "framework/program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/report.h"
#include "framework/settings.h"
#include "run_test_env.h"

namespace {

using fw_test::read_file;

// What the test programs and end-of-run routines saw, in order.
std::vector<std::string> g_events;
std::vector<std::string> g_params;

int program_params(int argc, char** argv) {
  g_params.clear();
  for (int i = 0; i < argc; ++i) g_params.push_back(argv[i]);
  g_events.push_back(std::string("run ") + fw::getprog() + " " +
                     (fw::getprogname() ? fw::getprogname() : "?"));
  if (argv[argc] != nullptr) g_events.push_back("argv not null-ended");
  fw::finish(0);
}

// How a test program ends: by its first parameter.
int program_ends(int argc, char** argv) {
  std::string how = argc > 0 ? argv[0] : "";
  if (how == "finish0") fw::finish(0);
  if (how == "finish3") fw::finish(3);
  if (how == "abort") fw::aborterr("ledger is out of balance");
  if (how == "return5") return 5;
  if (how == "throw") throw std::runtime_error("disk on fire");
  return 0;
}

void finish_a() { g_events.push_back("finish_a"); }
void finish_b() { g_events.push_back("finish_b"); }
void finish_aborts() {
  g_events.push_back("finish_aborts");
  fw::aborterr("clean-up failed");
}
void hook(bool aborting) { g_events.push_back(aborting ? "hook aborting" : "hook normal"); }
void exit_routine(int status) { g_events.push_back("exit " + std::to_string(status)); }

int program_registers(int argc, char** argv) {
  fw::onfinish(1, finish_a);
  fw::onfinish(1, finish_b);
  fw::onfinish(1, finish_a);  // already there: runs once
  if (argc > 0 && std::string(argv[0]) == "drop_b") fw::onfinish(0, finish_b);
  if (argc > 0 && std::string(argv[0]) == "abort_in_cleanup") fw::onfinish(1, finish_aborts);
  fw::setexitfunc(exit_routine);
  fw::finish(0);
}

const fw::ProgramTableEntry kTable[] = {
    {"tt:params", program_params},
    {"tt:ends", program_ends},
    {"tt:registers", program_registers},
    {nullptr, nullptr},
};

class ProgramTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    g_events.clear();
    g_params.clear();
    fw::add_end_of_run_hook(hook);
  }

  // Runs tmain on the test table with the given arguments (after argv[0]).
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "tallyport");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return fw::tmain(static_cast<int>(args.size()), argv.data(), "vexlan test 1.0", nullptr,
                     kTable);
  }
};

TEST_F(ProgramTest, RunsTheNamedProgramWithItsParameters) {
  EXPECT_EQ(run({"tt:params", "PAY*.TXT", "00000042", "C"}), 0);
  EXPECT_EQ(g_params, (std::vector<std::string>{"PAY*.TXT", "00000042", "C"}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"run tt:params params", "hook normal"}));
  EXPECT_STREQ(fw::getprog(), "") << "no program runs after the end";
}

TEST_F(ProgramTest, ProgramWithoutParametersGetsAnEmptyList) {
  EXPECT_EQ(run({"tt:params"}), 0);
  EXPECT_TRUE(g_params.empty());
}

struct UsageCase {
  std::vector<std::string> args;
  bool company_missing;
  std::string message;
};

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
    fw::set_company_dir(company());
  }
}

TEST_F(ProgramTest, MissingResourcesFolderIsAUsageError) {
  // Without the dictionary definitions no table can be described; the run
  // must stop with a message instead of recursing while opening tables.
  const char* saved = std::getenv("TALLYPORT_HOME");
  const std::string keep = saved ? saved : "";
  const std::string empty = company() + "/empty_home";
  std::filesystem::create_directories(empty);
  setenv("TALLYPORT_HOME", empty.c_str(), 1);
  testing::internal::CaptureStderr();
  int status = run({"tt:params"});
  std::string err = testing::internal::GetCapturedStderr();
  if (saved) {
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
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tt:params\ntt:ends\ntt:registers\n");
}

struct EndCase {
  const char* how;
  int status;
  const char* hook_event;
};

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
    EXPECT_EQ(g_events, std::vector<std::string>{c.hook_event}) << c.how;
  }
}

TEST_F(ProgramTest, AborterrWritesStandardErrorAndTheRunLog) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:ends", "abort"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ledger is out of balance\n");
  std::string log = read_file(fw::run_log_path());
  EXPECT_NE(log.find("tt:ends"), std::string::npos) << log;
  EXPECT_NE(log.find(": Program ended with an error: ledger is out of balance\n"),
            std::string::npos)
      << log;
}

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

TEST_F(ProgramTest, AbortDuringTheEndStillRunsTheRestAsAnAbort) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tt:registers", "abort_in_cleanup"}), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_events, (std::vector<std::string>{"finish_aborts", "finish_b", "finish_a",
                                                "hook aborting", "exit 1"}));
}

TEST_F(ProgramTest, ProgramNamesAndDescriptions) {
  EXPECT_STREQ(fw::getprogname("pl:plinvif"), "plinvif");
  EXPECT_STREQ(fw::prognamedesc("cb:cbpmtif"), "Cash-book payments import");
  EXPECT_EQ(fw::prognamedesc("tt:unknown"), nullptr);
  EXPECT_EQ(fw::getprogname(), nullptr) << "no program runs";
  EXPECT_NE(fw::getdev(), nullptr);
}

}  // namespace
