/*
 * Runs the subroutine frame through two small programs, one that sorts digit lines from others and
 * one that nests calls to a chosen depth. A test passes a main body to run() inside program_end,
 * gets back the status and message the program ended with, and then reads the results from the
 * program object, which outlives the ending. Calls go through gosub with a name, and the
 * subroutine announces its own name in its first statement. The two names have to agree, or the
 * program ends with status 1.
 */
#include "programs/program_frame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/program_end.h"
#include "fixtures/scoped_messages.h"
#include "framework/globals.h"
#include "framework/program.h"

namespace tp {
namespace {

// The %s takes the name given to the subroutine's guard, not the one given to gosub: a call as
// "climb" into descend reports "descend".
constexpr char kMessages[] =
    "call_nesting = Too many nested subroutine calls\n"
    "call_unnesting = Return without a subroutine call\n"
    "subr_fall_through = Subroutine %s entered without a call\n";

// An example program in the frame's style: it checks its input lines (a line
// is valid when it holds only digits), counts the valid ones and logs the
// others, then finishes.
class DigitLines : public ProgramFrame<DigitLines> {
 public:
  explicit DigitLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  void main_body() {
    for (line_no_ = 0; line_no_ < static_cast<int>(lines_.size()); ++line_no_) {
      gosub(&DigitLines::validate_line, "validate_line");
      if (line_valid_) {
        ++accepted_;
      } else {
        gosub(&DigitLines::write_log, "write_log");
      }
    }
    // A main body has to end through finish; one that simply returns ends with "Return without a
    // subroutine call".
    fw::finish(0);
  }

  // Misuse for the tests: enters a subroutine without GOSUB.
  void main_calling_directly() {
    validate_line();
    fw::finish(0);
  }

  int accepted_ = 0;
  std::string log_;

 private:
  // Reads the line at line_no_, which the caller must have set within lines_, and answers in
  // line_valid_: -1 for valid, 0 for refused. The flag is cleared first so that both early returns
  // leave a refusal.
  void validate_line() {
    subroutine("validate_line");
    line_valid_ = 0;
    const std::string& line = lines_[static_cast<size_t>(line_no_)];
    if (line.empty()) return;  // RETURN before the end of the subroutine
    for (char c : line) {
      // The cast matters because isdigit is undefined for negative char values.
      if (!std::isdigit(static_cast<unsigned char>(c))) return;  // RETURN from inside a loop
    }
    line_valid_ = -1;
  }

  void write_log() {
    subroutine("write_log");
    log_ += "line " + std::to_string(line_no_ + 1) + " refused at level " +
            std::to_string(level()) + ";";
  }

  std::vector<std::string> lines_;
  int line_no_ = 0;
  int line_valid_ = 0;
};

class ProgramFrameTest : public ::testing::Test {
 protected:
  tptest::ScopedMessages messages_{kMessages};
};

TEST_F(ProgramFrameTest, ExampleProgramRunsToFinish) {
  DigitLines program({"123", "12a", "", "7"});
  fw::ProgramEnd end = tptest::program_end([&] { program.run(&DigitLines::main_body); });
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.message, "");
  // "123" and "7" count; "12a" and the empty line are logged instead.
  EXPECT_EQ(program.accepted_, 2);
  EXPECT_EQ(program.log_, "line 2 refused at level 1;line 3 refused at level 1;");
  EXPECT_EQ(program.level(), 0);
}

TEST_F(ProgramFrameTest, DirectCallFallsThrough) {
  DigitLines program({"1"});
  fw::ProgramEnd end =
      tptest::program_end([&] { program.run(&DigitLines::main_calling_directly); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "Subroutine validate_line entered without a call");
}

// Descends through one subroutine per level until `target` open GOSUBs.
class Nester : public ProgramFrame<Nester> {
 public:
  explicit Nester(int target) : target_(target) {}

  void main_body() {
    gosub(&Nester::descend, "descend");
    after_return_level_ = level();
    fw::finish(0);
  }

  // Returns from the main body without finishing.
  void main_returning() {}

  // Enters through gosub under another name than its guard's.
  void main_misnamed() { gosub(&Nester::descend, "climb"); }

  // Calls a subroutine directly from inside another one.
  void main_nested_direct() { gosub(&Nester::call_descend_directly, "call_descend_directly"); }

  int deepest_ = 0;
  // Starts at -1 so that a test can tell "never came back" from level 0.
  int after_return_level_ = -1;

 private:
  void descend() {
    subroutine("descend");
    // Set after the guard, so a gosub refused at the ninth level leaves the 8 recorded by the
    // level before.
    deepest_ = level();
    // With a target of 8 the calls open levels 1 to 8, and the eighth makes no further call.
    if (level() < target_) gosub(&Nester::descend, "descend");
  }

  void call_descend_directly() {
    subroutine("call_descend_directly");
    // One GOSUB is open here, but it belongs to the caller's name, so the guard in descend still
    // refuses.
    descend();
  }

  int target_;
};

TEST_F(ProgramFrameTest, EightLevelsAreAllowed) {
  Nester program(8);
  fw::ProgramEnd end = tptest::program_end([&] { program.run(&Nester::main_body); });
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(program.deepest_, 8);
  EXPECT_EQ(program.after_return_level_, 0);
}

TEST_F(ProgramFrameTest, NinthLevelEndsBeforeSubroutineRuns) {
  Nester program(9);
  fw::ProgramEnd end = tptest::program_end([&] { program.run(&Nester::main_body); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "Too many nested subroutine calls");
  EXPECT_EQ(program.deepest_, 8);
}

struct MisuseCase {
  const char* name;
  void (Nester::*main_body)();
  const char* message;
};

class FrameMisuseTest : public ProgramFrameTest,
                        public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(FrameMisuseTest, EndsProgramWithMessage) {
  const MisuseCase& c = GetParam();
  Nester program(8);
  fw::ProgramEnd end = tptest::program_end([&] { program.run(c.main_body); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameMisuseTest,
    ::testing::Values(MisuseCase{"main_body_returns", &Nester::main_returning,
                                 "Return without a subroutine call"},
                      MisuseCase{"gosub_under_other_name", &Nester::main_misnamed,
                                 "Subroutine descend entered without a call"},
                      MisuseCase{"direct_call_inside_subroutine", &Nester::main_nested_direct,
                                 "Subroutine descend entered without a call"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramFrameTest, ReturnWithoutGosub) {
  // The bare stack is used without a program, so nothing has been pushed before the return.
  GosubStack stack;
  fw::ProgramEnd end = tptest::program_end([&] { stack.gosub_return(); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "Return without a subroutine call");
}

}  // namespace
}  // namespace tp
