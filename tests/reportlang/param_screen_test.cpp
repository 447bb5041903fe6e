// Parameter entry: the checks of durations and times, the values written
// after acceptance, and parameters asked on the screen (scripted keys) and
// on the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/screen.h"
#include "reportlang/param_screen.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

class ParamScreenTest : public RslTest {
 protected:
  // The check's answer and the message it popped ("" when none).
  template <typename Check>
  std::pair<int, std::string> Checked(Check check) {
    testing::internal::CaptureStderr();
    int ok = check();
    return {ok, testing::internal::GetCapturedStderr()};
  }
  // A run attended from the keys of `keys`.
  RslResult Keyed(const std::string& keys, const std::vector<std::string>& args) {
    Put("p.keys", keys);
    fw::reset_screen();
    RslResult r = Run(args, {{"TALLYPORT_KEYS", company().dir() + "/p.keys"}});
    fw::reset_screen();
    return r;
  }
};

struct CheckCase {
  const char* text;
  bool ok;
  const char* message;  // part of the message popped, "" when accepted
  const char* canonical;
};

TEST_F(ParamScreenTest, DurationsAreCheckedAndWrittenInCanonicalForm) {
  const CheckCase cases[] = {
      {"2d3h", true, "", "2d3h"},
      {"2 d 3 h", true, "", "2d3h"},
      {"3h 2d", true, "", "2d3h"},
      {"25h", true, "", "25h"},
      {"1 day 2 hours", true, "", "1d2h"},
      {"90m 10s", true, "", "90m10s"},
      {"1d 25h", false, "With days, give fewer than 24 hours", ""},
      {"1h 90m", false, "With hours, give fewer than 60 minutes", ""},
      {"1d 2d", false, "Enter a duration as numbers with units d, h, m or s", ""},
      {"5", false, "Enter a duration", ""},
      {"", false, "Enter a duration", ""},
      {"30000d", false, "The duration is too long", ""},
  };
  for (const CheckCase& c : cases) {
    auto [ok, err] = Checked([&] { return tp::rsl::param_check_duration(c.text); });
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.text;
    if (c.ok) {
      EXPECT_EQ(tp::rsl::dur_canonical(c.text), c.canonical) << c.text;
    } else {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.text << ": " << err;
    }
  }
  EXPECT_EQ(tp::rsl::dur_seconds("1d 2h 3m 4s"), 93784);
}

TEST_F(ParamScreenTest, TimesAndNumbersAreChecked) {
  const CheckCase cases[] = {
      {"9:30", false, "Enter a time as hh:mm or hh:mm:ss", ""},
      {"09:30", true, "", ""},
      {"09:30:15", true, "", ""},
      {"24:00", false, "Hours run from 00 to 23", ""},
      {"10:60", false, "Minutes run from 00 to 59", ""},
  };
  for (const CheckCase& c : cases) {
    auto [ok, err] = Checked([&] { return tp::rsl::param_check_time(c.text); });
    EXPECT_EQ(ok, c.ok ? 1 : 0) << c.text;
    if (!c.ok) {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.text << ": " << err;
    }
  }
  char number[81] = "12.";
  EXPECT_EQ(tp::rsl::param_check_integer(number), 1);
  EXPECT_STREQ(number, "12");
  char bad[81] = "1x";
  EXPECT_EQ(Checked([&] { return tp::rsl::param_check_integer(bad); }).first, 0);
  EXPECT_EQ(Checked([] { return tp::rsl::param_check_float("2.5e3"); }).first, 1);
  EXPECT_EQ(Checked([] { return tp::rsl::param_check_float("two"); }).first, 0);
}

TEST_F(ParamScreenTest, AcceptedValuesAreNormalised) {
  std::vector<tp::rsl::ParamEntry> e(6);
  e[0].type = 'I';
  e[0].def = std::string(30, '9');  // left empty: the largest integer
  e[1].type = 'I';
  std::snprintf(e[1].value, sizeof e[1].value, "3000000000");
  e[2].type = 'D';  // empty
  e[3].type = 'E';
  std::snprintf(e[3].value, sizeof e[3].value, "3 hours 2 days");
  e[4].type = 'F';  // empty, an ordinary default
  e[5].type = 'S';
  tp::rsl::param_normalise(&e);
  EXPECT_STREQ(e[0].value, "2147483646");
  EXPECT_STREQ(e[1].value, "2147483646");
  EXPECT_STREQ(e[2].value, "1/1/1800");
  EXPECT_STREQ(e[3].value, "2d3h");
  EXPECT_STREQ(e[4].value, "0.000000");
  EXPECT_EQ(std::string(e[5].value), std::string(80, ' '));
}

const char* kParamReport =
    "parameter n := prompt(\"Count\", 5) integer,\n"
    "  big := prompt(\"Largest\", \"999999999999999999999999999999\") integer,\n"
    "  d := prompt(\"From\", \"\") date\n"
    "program\n  print n\n  print big\n  print d using \"dd/mm/yyyy\"\nend program\n";

TEST_F(ParamScreenTest, TheParameterScreenIsAnsweredByScriptedKeys) {
  Put("p.rw", kParamReport);
  // The first value changed, the others left: the largest integer and the
  // empty date.
  RslResult r = Keyed("7\n<F9>\n", {"-l", "-s", "p.rw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "7\n2147483646\n\"01/01/1800\"\n");
  // F1 abandons: the run ends with status 0 and runs nothing.
  r = Keyed("<F1>\n", {"-l", "-s", "p.rw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // A value that fails its check keeps the screen on it.
  r = Keyed("x\n<F9>\n<ENTER>\n8\n<F9>\n", {"-l", "-s", "p.rw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "8\n2147483646\n\"01/01/1800\"\n");
}

TEST_F(ParamScreenTest, TheTerminalAsksEachPromptWithItsDefault) {
  Put("p.rw",
      "define rec record amount integer, name char(4) end record\n"
      "parameter n := prompt(\"Count\", 5) integer, m := prompt(\"More\", 6) integer,\n"
      "  f := prompt(\"Field\", \"amount\") field of rec\n"
      "program\n  rec.amount := 9\n  print n\n  print m\n  print rec.f\nend program\n");
  Put("answers.txt", "3\n\n\n");
  FILE* saved = stdin;
  FILE* in = std::fopen((company().dir() + "/answers.txt").c_str(), "r");
  ASSERT_NE(in, nullptr);
  stdin = in;
  RslResult r = Run({"-l", "p.rw", "m=4"});
  stdin = saved;
  std::fclose(in);
  EXPECT_EQ(r.status, 0) << r.err;
  // m was given; n answered 3; the field parameter took its default.
  EXPECT_EQ(r.out, "Count (5) Field (amount) 3\n4\n9\n");
  // -n takes every default without asking; a choice default that is not a
  // field of the record is an error.
  Put("p.rw",
      "define rec record amount integer end record\n"
      "parameter f := prompt(\"Field\", \"nosuch\") field of rec\n"
      "program\nend program\n");
  r = Run({"-n", "-l", "p.rw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("`nosuch' is not a valid value for parameter `f'"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace tptest
