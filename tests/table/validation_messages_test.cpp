/*
 * Checks how a validation message is kept and delivered, and how related texts and values are put
 * together. msg_send stores the code, id and arguments as the last message, then shows a pop-up,
 * writes to the run log, does both or does neither, as msg_set_mode has chosen. Mode and last
 * message are shared state that outlives a call, so a test sets the mode first, sends, and then
 * looks at msg_last. Pop-ups are seen through captured standard error and log entries by counting
 * lines. The later tests cover the texts chosen by code, the warning level, a project's status on
 * a date and the joining of record fields.
 */
#include "table/validation_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/codes_test_env.h"
#include "framework/messages.h"
#include "nominal/account_filters.h"
#include "salesdocs/ship_flag.h"

namespace tp {
namespace {

using tptest::Msg;
using tptest::Row;

constexpr int kPrsh = 341;

class ValidationMessagesTest : public tptest::CodesTest {
 protected:
  // Runs `f` and returns what it wrote to standard error (the pop-ups of an
  // unattended run).
  template <typename F>
  static std::string Stderr(F f) {
    // googletest allows one capture of standard error at a time, so calls of this helper must not
    // be nested.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(ValidationMessagesTest, KeepOnlyShowsNothingAndKeepsTheCode) {
  msg_set_mode(0, 0);
  std::string shown = Stderr([] { EXPECT_EQ(msg_send(12, "bad_prie", "X1", nullptr), 0); });
  EXPECT_EQ(shown, "");
  EXPECT_EQ(RunLogLinesWith(Msg("bad_prie")), 0);
  EXPECT_EQ(msg_last_code(), 12);
  EXPECT_EQ(msg_last().id, "bad_prie");
  EXPECT_EQ(msg_last().args[0], "X1");
}

// The flags stand in the order msg_set_mode takes them, log before pop-up. The name becomes part
// of the test's name, so it must be unique and free of blanks.
struct ModeCase {
  const char* name;
  int log_flag;
  int popup_flag;
  bool shown;
  bool logged;
};

class DeliveryTest : public ValidationMessagesTest,
                     public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DeliveryTest, DeliversByMode) {
  const ModeCase& c = GetParam();
  msg_set_mode(c.log_flag, c.popup_flag);
  std::string text = Msg("warn_level", "7", "5");
  // The log count comes to 2 for Both, 1 for PopupOnly, 1 for LogOnly and 0 for Neither, so the
  // log alone cannot tell the middle two apart; the captured text does.
  std::string shown = Stderr([] { msg_send(37, "warn_level", "7", "5", nullptr); });
  EXPECT_EQ(shown.find(text) != std::string::npos, c.shown) << shown;
  // Unattended, a pop-up's text also reaches the run log: the log entry and
  // the pop-up's line.
  EXPECT_EQ(RunLogLinesWith(text), (c.logged ? 1 : 0) + (c.shown ? 1 : 0));
  EXPECT_EQ(msg_last_code(), 37);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeliveryTest,
                         ::testing::Values(ModeCase{"Both", 1, 1, true, true},
                                           ModeCase{"PopupOnly", 0, 1, true, false},
                                           ModeCase{"LogOnly", 1, 0, false, true},
                                           ModeCase{"Neither", 0, 0, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ValidationMessagesTest, PopupIsTheDeliveryUntilAModeIsSet) {
  // No mode is set here, so the test would fail if one were still in force from an earlier test.
  std::string shown = Stderr([] { msg_send(1, "bad_s_e_date", nullptr); });
  EXPECT_NE(shown.find(Msg("bad_s_e_date")), std::string::npos);
}

TEST_F(ValidationMessagesTest, RecordKeepsTwentyArgumentsUpToTheFirstEmptyOne) {
  msg_set_mode(0, 0);
  // Of the 22 arguments the last two are dropped without an error. The closing nullptr is
  // required, as it marks the end of the list.
  msg_send(5, "x", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
           "16", "17", "18", "19", "20", "21", "22", nullptr);
  EXPECT_EQ(msg_last().arg_count, 20);
  EXPECT_EQ(msg_last().args[19], "20");
  // An empty argument ends the list just as nullptr does, so "c" is lost and the count is 1.
  msg_send(6, "x", "a", "", "c", nullptr);
  EXPECT_EQ(msg_last().arg_count, 1);
}

TEST_F(ValidationMessagesTest, ArgumentsAreCopiedNotReferenced) {
  msg_set_mode(0, 0);
  {
    std::string temporary = "PROJECT-1";
    msg_send(3, "invalid_project", temporary.c_str(), nullptr);
    // A kept pointer would now lead to the new text, and after the block to freed memory.
    temporary.assign("overwritten");
  }
  EXPECT_EQ(msg_last().args[0], "PROJECT-1");
}

TEST_F(ValidationMessagesTest, PopupOrLogReturnsThePopupKeyUnlessItLogs) {
  std::string text = Msg("bad_prie");
  std::string shown = Stderr([] { msg_popup_or_log(1, 0, "bad_prie", nullptr); });
  EXPECT_NE(shown.find(text), std::string::npos);
  EXPECT_EQ(RunLogLinesWith(text), 1) << "the unattended pop-up's line";
  // Logging waits for no key, so the result is 0, and the count rises from 1 to 2 by this one
  // entry.
  shown = Stderr([] { EXPECT_EQ(msg_popup_or_log(0, 1, "bad_prie", nullptr), 0); });
  EXPECT_EQ(shown, "");
  EXPECT_EQ(RunLogLinesWith(text), 2);
}

TEST_F(ValidationMessagesTest, ResultIdsByCode) {
  struct {
    int code;
    const char* id;
  } cases[] = {{1, "bad_s_e_date"},    {2, "length_code"},     {14, "expres_ordering"},
               {18, "valid_validate"}, {23, "valid_validate"}, {25, "value_fieldlen"},
               {22, "enter_uv"},       {0, "unknown_err"},     {26, "unknown_err"},
               {-1, "unknown_err"}};
  // Codes 18 and 23 share one id, and codes without an entry, negative ones included, give
  // "unknown_err" and never null.
  for (const auto& c : cases) EXPECT_STREQ(msg_result_id(c.code), c.id) << c.code;
}

TEST_F(ValidationMessagesTest, LengthMessagesShowThePartLengths) {
  // The split leaves the lengths 6 and 4 behind, and the length messages take their numbers from
  // there, so it has to run first.
  code_split(1, "6-4", nullptr, nullptr);
  std::string shown = Stderr([] { msg_show_lengths(2); });
  EXPECT_NE(shown.find(Msg("length_code", "6")), std::string::npos) << shown;
  EXPECT_NE(shown.find(Msg("press_return")), std::string::npos);
  shown = Stderr([] { msg_show_lengths(3); });
  EXPECT_NE(shown.find(Msg("length_detail", "4")), std::string::npos) << shown;
  // This keeps code 4, which msg_show_lengths falls back on when it is given 0.
  ship_flag(1, 4);
  shown = Stderr([] { msg_show_lengths(0); });
  EXPECT_NE(shown.find(Msg("bad_s_e_period")), std::string::npos) << "code 0: the kept code";
  shown = Stderr([] { msg_show_lengths(99); });
  EXPECT_NE(shown.find(Msg("unknown_err")), std::string::npos);
}

TEST_F(ValidationMessagesTest, WarnLevelSendsAtOrAboveTheThreshold) {
  msg_set_mode(0, 0);
  // The level is a number and the threshold a digit character: 4 is below '5', so nothing is sent
  // and the last code stays 0.
  EXPECT_EQ(pr_warn_level(4, '5'), 0);
  EXPECT_EQ(msg_last_code(), 0) << "below the threshold nothing is sent";
  // A recognisable application name is set so that a failure to restore it would show.
  fw::setapp("cb", "caller");
  pr_warn_set(5, '5', 0, 0);
  EXPECT_EQ(msg_last_code(), kWarnLevelCode);
  EXPECT_EQ(msg_last().args[0], "5");
  EXPECT_EQ(msg_last().args[1], "5");
  EXPECT_STREQ(fw::Get_application(), "caller") << "the caller's application comes back";
}

// A status history row of `project`: value, reference and effective date.
Row StatusRow(const char* project, const char* value, const char* reference, const char* date) {
  Row row(kPrshRowLength);
  row.Text(0, project)
      .Text(kPrshValueOffset, value)
      .Text(kPrshReferenceOffset, reference)
      .Text(kPrshDateOffset, date);
  return row;
}

TEST_F(ValidationMessagesTest, EffectiveStatusIsTheLatestRowUpToTheDate) {
  Put(kPrsh, StatusRow("P1", "OPEN", "r", "01/01/24"));
  Put(kPrsh, StatusRow("P1", "HOLD", "r", "01/03/24"));
  Put(kPrsh, StatusRow("P1", "SAMEDAY", "r", "01/03/24"));
  Put(kPrsh, StatusRow("P1", "NOREF", "", "15/03/24"));
  Put(kPrsh, StatusRow("P1", "LATER", "r", "01/06/24"));
  // This date falls inside the range asked for P1, so the row would be found if the project were
  // not compared.
  Put(kPrsh, StatusRow("P2", "OTHER", "r", "01/02/24"));

  char value[kPrshValueWidth + 1] = "stale";
  // Up to 20 March the candidates are OPEN, HOLD and SAMEDAY. NOREF is newer but has no reference,
  // and LATER starts in June.
  prsh_effective_value("P1", "20/03/24", value);
  EXPECT_STREQ(value, "SAMEDAY") << "same date: the row read later wins; no reference: skipped";
  prsh_effective_value("P1", "01/01/24", value);
  EXPECT_STREQ(value, "OPEN") << "a row of the date itself counts";
  // The buffer still holds "OPEN" from the call before, so the empty result shows that it is
  // cleared when no row applies.
  prsh_effective_value("P1", "31/12/23", value);
  EXPECT_STREQ(value, "") << "every row is later";
  prsh_effective_value("P3", "31/12/24", value);
  EXPECT_STREQ(value, "") << "no rows";
  prsh_effective_value("P2", "31/12/24", value);
  EXPECT_STREQ(value, "OTHER");
}

TEST_F(ValidationMessagesTest, ProjectRecordFieldsAndPatternJoin) {
  Row record(135);
  record.Text(0, "PROJ").Text(21, "ATTR").Text(82, "EXP").Text(124, "NINE");
  char text[32] = "<";
  // The number selects the field: 2 takes the text at offset 0, 1 at 21, 7 at 82 and 9 at 124,
  // while 10 adds nothing. Trailing blanks are left out, so the parts join without gaps.
  pr_field_append(2, record.data(), text, sizeof text);
  pr_field_append(1, record.data(), text, sizeof text);
  pr_field_append(7, record.data(), text, sizeof text);
  pr_field_append(9, record.data(), text, sizeof text);
  pr_field_append(10, record.data(), text, sizeof text);
  EXPECT_STREQ(text, "<PROJATTREXPNINE");
  char small[6] = "ab";
  // Six bytes hold "ab", three more characters and the closing NUL, so "PROJ" loses its last
  // letter.
  pr_field_append(2, record.data(), small, sizeof small);
  EXPECT_STREQ(small, "abPRO") << "cut to the buffer";

  Row integration(229);
  integration.Text(46, "1").Text(48, "2").Text(52, "1").Text(62, "3");
  char pattern[10];
  // One character is taken from every second offset, from 46 to 62, which makes nine. Offset 52
  // lands at position 3 and 62 at position 8, and unset codes stay blank so that the positions
  // hold.
  pr_codes_join(integration.data(), pattern);
  EXPECT_STREQ(pattern, "12 1    3");
}

}  // namespace
}  // namespace tp
