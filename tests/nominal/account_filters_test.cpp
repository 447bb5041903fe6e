/*
 * Exercises the filters that decide which expense/revenue codes a list shows, and the split of a
 * code into two dash-separated parts. The setters take a flag first: 1 stores the value given, 0
 * reads back what is stored. That state lasts until the run ends, so the order of calls within a
 * test matters. Row matching takes the row alone and relies on the filters stored before it. A
 * second fixture checks a yes/no answer that comes from a system key or from feature switches.
 */
#include "nominal/account_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/codes_test_env.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Each test starts from a fresh run: the filters go back to unset when the
// run ends.
class AccountFiltersTest : public tptest::TableEnvTest {
 protected:
  // An expense/revenue code row: code from byte 0, type letter at byte 32.
  static std::string CodeRow(const char* code, char type) {
    // The NUL fill ends the code early while the buffer still reaches the type letter, so a caller
    // reading past the first NUL finds it.
    std::string row(64, '\0');
    std::memcpy(&row[0], code, std::strlen(code));
    row[kAccTypeLetterOffset] = type;
    return row;
  }
};

TEST_F(AccountFiltersTest, TypeFilterKeepsOnlyKnownLetters) {
  EXPECT_EQ(acc_type_filter(0, 'E'), 0) << "unset until first set";
  // An unknown letter is stored as 'B', which the match cases show to let both 'E' and 'R'
  // through.
  EXPECT_EQ(acc_type_filter(1, 'X'), 'B');
  EXPECT_EQ(acc_type_filter(1, 'R'), 'R');
  EXPECT_EQ(acc_type_filter(0, 'E'), 'R') << "a read does not store";
}

TEST_F(AccountFiltersTest, CodeSplitStoresLengthsAndChecksTheirSum) {
  int first = -1, second = -1;
  EXPECT_EQ(code_split(1, "4-4", &first, &second), -1);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 4);

  // Reset to -1 so that a refused call that wrote its lengths would show.
  first = second = -1;
  EXPECT_EQ(code_split(1, "12-8", &first, &second), 0) << "21 characters are more than 20";
  EXPECT_EQ(first, -1) << "a refused structure copies nothing out";
  EXPECT_EQ(code_split(0, nullptr, &first, &second), -1);
  EXPECT_EQ(first, 12) << "the lengths stay stored";
  EXPECT_EQ(second, 8);

  EXPECT_EQ(code_split(1, "10", &first, nullptr), 0) << "no dash: 12-8 stays and is refused";
  // A part of length zero is refused although 0 + 1 + 5 is well under 20.
  EXPECT_EQ(code_split(1, "0-5", nullptr, nullptr), 0);
  EXPECT_EQ(code_split(1, "9-10", &first, &second), -1) << "exactly 20 is allowed";
  EXPECT_EQ(first + second + 1, 20);
}

struct MatchCase {
  const char* name;
  char type_filter;
  int dash_filter;
  const char* code;
  char row_type;
  int shown;
};

class FilterMatchTest : public AccountFiltersTest,
                        public ::testing::WithParamInterface<MatchCase> {};

TEST_P(FilterMatchTest, ShowsOnlyMatchingRows) {
  const MatchCase& c = GetParam();
  acc_type_filter(1, c.type_filter);
  acc_dash_filter(1, c.dash_filter);
  EXPECT_EQ(acc_filter_match(CodeRow(c.code, c.row_type).c_str()), c.shown);
}

// Dash filter 2 wants a dash, 1 wants none and 0 ignores it. In the last case the dash follows 21
// letters, past the code width of 20, so the row counts as undashed and is hidden.
INSTANTIATE_TEST_SUITE_P(
    Rows, FilterMatchTest,
    ::testing::Values(MatchCase{"DashTwoHidesPlain", 'B', 2, "ADMIN", 'E', 0},
                      MatchCase{"DashTwoShowsDashed", 'B', 2, "01-ADMIN", 'E', 1},
                      MatchCase{"DashOneShowsPlain", 'B', 1, "ADMIN", 'E', 1},
                      MatchCase{"DashOneHidesDashed", 'B', 1, "01-ADMIN", 'E', 0},
                      MatchCase{"AllCodes", 'B', 0, "01-ADMIN", 'R', 1},
                      MatchCase{"TypeHidesOtherLetter", 'E', 0, "ADMIN", 'R', 0},
                      MatchCase{"TypeHidesWhateverDash", 'E', 1, "ADMIN", 'R', 0},
                      MatchCase{"TypeShowsItsLetter", 'R', 2, "01-ADMIN", 'R', 1},
                      MatchCase{"DashBeyondTwentyIgnored", 'B', 2, "ABCDEFGHIJKLMNOPQRSTU-X", 'E',
                                0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountFiltersTest, FirstPartIsTheTextBeforeTheFirstDash) {
  char out[kAccCodeWidth + 1] = "unchanged";
  code_first_part("ADMIN", out);
  EXPECT_STREQ(out, "unchanged") << "a code without dash leaves the output";
  code_first_part("01-ADMIN-X", out);
  EXPECT_EQ(std::string(out), "01                  ");
  // Nothing stands before a leading dash, so the output is twenty blanks, not left as it was.
  code_first_part("-LEAD", out);
  EXPECT_EQ(std::string(out), std::string(20, ' '));
}

TEST_F(AccountFiltersTest, RunEndForgetsTheSettings) {
  acc_type_filter(1, 'E');
  acc_dash_filter(1, 2);
  code_split(1, "3-3", nullptr, nullptr);
  tptest::EndRun();
  EXPECT_EQ(acc_type_filter(0, 0), 0);
  EXPECT_EQ(acc_dash_filter(0, 0), 0);
  // Starts at -1 so that the 0 below proves the read copied out a cleared length.
  int first = -1;
  code_split(0, nullptr, &first, nullptr);
  EXPECT_EQ(first, 0);
}

class RbOrProjectsTest : public tptest::CodesTest {};

TEST_F(RbOrProjectsTest, AnsweredByTheModuleOrTheSwitches) {
  EXPECT_EQ(using_rb_or_projects(), 0);
  Key("RB_INSTAL", "YES");
  EXPECT_EQ(using_rb_or_projects(), 1);
  Key("RB_INSTAL", "NO");
  EXPECT_EQ(using_rb_or_projects(), 0);
}

TEST_F(RbOrProjectsTest, AnySwitchOfTheThree) {
  for (const char* feature : {"DA0512", "DA0514", "DA0690"}) {
    tptest::ScopedSettingsEnv features("TALLYPORT_FEATURES", feature);
    EXPECT_EQ(using_rb_or_projects(), 1) << feature;
    tptest::EndRun();  // switches are cached for the run
  }
  // A switch with a neighbouring number must not count. This also relies on the EndRun above, or
  // the cached DA0690 would still answer 1.
  tptest::ScopedSettingsEnv features("TALLYPORT_FEATURES", "DA0513");
  EXPECT_EQ(using_rb_or_projects(), 0);
}

}  // namespace
}  // namespace tp
