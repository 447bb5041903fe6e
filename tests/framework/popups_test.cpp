// Pop-ups answered from a script, and their default answers with no driver.
#include "framework/popups.h"

#include "framework/report.h"
#include "framework/run_state.h"
#include "framework/screen_driver.h"
#include "framework/settings.h"
#include "screen_fixture.h"

namespace fw {
namespace {

using PopupTest = ScriptedScreenTest;

TEST_F(PopupTest, FpopmsgShowsTheMessageAndReturnsTheKey) {
  Keys({"<ENTER>"});
  EXPECT_EQ(fpopmsg("no_such_message_id", "arg", nullptr), 31);
  EXPECT_EQ(*Getgotkey(), 31);
  std::string t = Transcript();
  EXPECT_NE(t.find("| no_such_message_id"), std::string::npos) << t;
  EXPECT_NE(t.find("--- pop-up key (Return)\n< <ENTER>\n"), std::string::npos);
}

TEST_F(PopupTest, PoplistWaitsForAnAllowedKey) {
  Keys({"<F5>", "<F9>"});
  allowkey(1, 9, 0);
  EXPECT_EQ(poplist("Trial run valid", "Convert the documents?", nullptr), 9);
  EXPECT_EQ(*Getgotkey(), 9);
  std::string t = Transcript();
  EXPECT_NE(t.find("| Trial run valid"), std::string::npos) << t;
  EXPECT_NE(t.find("| Convert the documents?"), std::string::npos);
  EXPECT_NE(t.find("F1 F9"), std::string::npos);  // the keys shown in the frame
  EXPECT_EQ(CountLines("! Key not available here: F5"), 1);
  // The box is gone once answered.
  for (const auto& l : screen_lines()) EXPECT_EQ(l.find("Trial run"), std::string::npos);
}

// Keys a screen set for its own input do not bind the pop-ups that follow
// it: they take any key. Keys set after the input are the pop-up's own; the
// screen's keys stay in force for its next input.
TEST_F(PopupTest, PopupsTakeTheirOwnKeysNotTheScreens) {
  Keys({"<F9>", "<ENTER>", "<ENTER>", "<F5>", "<F1>", "<F5>", "<F9>", "<F4>"});
  allowkey(1, 9, 0);  // the screen's keys
  EXPECT_EQ(getkey(0), 9);
  EXPECT_EQ(fpopmsg("no_such_message_id", nullptr), 31);
  EXPECT_EQ(poplist("Refused entry", nullptr), 31);
  allowkey(1, 9, 0);  // the next pop-up's own keys
  EXPECT_EQ(poplist("Convert the documents?", nullptr), 1);
  EXPECT_EQ(CountLines("! Key not available here: F5"), 1);
  // The screen's next input still takes only its keys.
  EXPECT_EQ(getkey(0), 9);
  EXPECT_EQ(CountLines("! Key not available here: F5"), 2);
  EXPECT_EQ(fpopmsg("no_such_message_id", nullptr), 4);
}

// A pop-up with no keys of its own takes any key while the caller's keys
// for its own pop-ups are set; they are back for the pop-up after it.
TEST_F(PopupTest, AnyKeyPopupsLeaveTheCallersKeysForLater) {
  Keys({"<F5>", "<F5>", "<F9>"});
  allowkey(1, 9, 0);
  {
    AnyKeyPopups any_key;
    EXPECT_EQ(poplist("debug line", nullptr), 5);
  }
  EXPECT_EQ(poplist("Convert the documents?", nullptr), 9);
  EXPECT_EQ(CountLines("! Key not available here: F5"), 1);
}

TEST_F(PopupTest, PoplistSplitsLinesAtLineBreaks) {
  Keys({"<ENTER>"});
  poplist("first\nsecond", nullptr);
  std::string t = Transcript();
  EXPECT_NE(t.find("| first"), std::string::npos) << t;
  EXPECT_NE(t.find("| second"), std::string::npos);
}

struct YesNoCase {
  std::vector<std::string> keys;
  int answer;
  int refusals;
};

void PrintTo(const YesNoCase& c, std::ostream* os) {
  for (const auto& k : c.keys) *os << k << " ";
  *os << "-> " << c.answer;
}

class YesNoTest : public ScriptedScreenTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(YesNoTest, PopAAnswersYesOrNo) {
  Keys(GetParam().keys);
  EXPECT_EQ(pop_a("Delete?", nullptr), GetParam().answer);
  EXPECT_EQ(CountLines("! "), GetParam().refusals);
}

INSTANTIATE_TEST_SUITE_P(Answers, YesNoTest,
                         ::testing::Values(YesNoCase{{"y"}, 1, 0}, YesNoCase{{"N"}, 0, 0},
                                           YesNoCase{{"<F9>"}, 1, 0}, YesNoCase{{"<F1>"}, 0, 0},
                                           YesNoCase{{"maybe", "<F5>", "Y"}, 1, 2},
                                           YesNoCase{{}, 0, 0}));

TEST_F(PopupTest, ConfdelAsksBeforeADelete) {
  Keys({"y", "n"});
  EXPECT_EQ(confdel(3, 0, nullptr), 1);
  EXPECT_EQ(confdel(3, 0, nullptr), 0);
  EXPECT_NE(Transcript().find("| Delete this record?"), std::string::npos);
}

TEST_F(PopupTest, NoticeStaysUntilPopdown) {
  Keys({});
  popup("Posting batch 12", nullptr);
  bool shown = false;
  for (const auto& l : screen_lines()) shown |= l.find("| Posting batch 12") != std::string::npos;
  EXPECT_TRUE(shown);
  popdown();
  for (const auto& l : screen_lines()) EXPECT_EQ(l.find("Posting batch"), std::string::npos);
  bell();
  std::string t = Transcript();
  EXPECT_NE(t.find("! notice: Posting batch 12\n"), std::string::npos) << t;
  EXPECT_NE(t.find("(bell)\n"), std::string::npos);
}

// Without a driver a pop-up answers at once: F1 when allowed, else the first
// allowed key, Return when none is set.
struct DefaultCase {
  std::vector<int> allowed;
  int answer;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
  *os << "allowed";
  for (int k : c.allowed) *os << " " << k;
  *os << " -> " << c.answer;
}

class DefaultAnswerTest : public ScriptedScreenTest,
                          public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultAnswerTest, UnattendedPopupsTakeTheDefaultAnswer) {
  Keys({"<F9>"});
  set_unattended(true);
  const auto& a = GetParam().allowed;
  if (a.empty()) allowkey(0);
  if (a.size() == 1) allowkey(a[0], 0);
  if (a.size() == 2) allowkey(a[0], a[1], 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(poplist("Trial run valid", nullptr), GetParam().answer);
  EXPECT_EQ(fpopmsg("syskey_not_found", "CBLASTPAY", nullptr), GetParam().answer);
  EXPECT_EQ(pop_a("Sure?", nullptr), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Trial run valid\n"), std::string::npos);
  EXPECT_NE(err.find("Sure?\n"), std::string::npos);
  EXPECT_FALSE(TranscriptExists());
}

// Without a driver the pop-ups that wait for an answer are also written to
// the run log (nobody saw them); a notice is not.
TEST_F(PopupTest, UnattendedPopupsGoToTheRunLog) {
  std::filesystem::remove(keys_path_);
  unsetenv("TALLYPORT_KEYS");
  reset_screen();
  set_company_dir(dir_);
  set_unattended(true);
  testing::internal::CaptureStderr();
  poplist("Batch 12 cannot be posted", "second line", nullptr);
  fpopmsg("syskey_not_found", "CBLASTPAY", nullptr);
  pop_a("Sure?", nullptr);
  popup("Posting batch 12", nullptr);
  popdown();
  testing::internal::GetCapturedStderr();
  std::ifstream in(run_log_path());
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string log = ss.str();
  EXPECT_NE(log.find("Batch 12 cannot be posted\n"), std::string::npos) << log;
  EXPECT_NE(log.find("second line\n"), std::string::npos) << log;
  EXPECT_NE(log.find(message_text("syskey_not_found", {"CBLASTPAY"}) + "\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Sure?\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Posting batch 12"), std::string::npos) << log;
}

// A pop-up met without a driver settles "no driver" for that run only: the
// next run, given a key script, reads its keys from it.
TEST_F(PopupTest, TheNextRunChoosesItsOwnDriver) {
  unsetenv("TALLYPORT_KEYS");
  reset_settings();
  reset_screen();
  testing::internal::CaptureStderr();
  poplist("Cannot open file", "x", nullptr);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(active_driver(), nullptr);
  reset_run_state();
  Keys({"<F9>"});
  setenv("TALLYPORT_KEYS", keys_path_.c_str(), 1);
  reset_settings();
  allowkey(1, 9, 0);
  EXPECT_EQ(poplist("Trial run valid", nullptr), 9);
  EXPECT_NE(Transcript().find("< <F9>"), std::string::npos) << Transcript();
}

INSTANTIATE_TEST_SUITE_P(Defaults, DefaultAnswerTest,
                         ::testing::Values(DefaultCase{{}, 31}, DefaultCase{{9, 1}, 1},
                                           DefaultCase{{9, 10}, 9}, DefaultCase{{31}, 31}));

}  // namespace
}  // namespace fw
