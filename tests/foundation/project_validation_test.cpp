/*
 * Checks how a project and an expense lead to a posting code, and which rules stop them on the
 * way. The fixture stores a complete working set of records, and most tests change one record or
 * setting and validate again. Validation applies the rules for project, expense and period, then
 * takes the project's integration codes in turn. The position of the first one that yields a
 * usable code is the result, 0 means that none did, and a negative number names the rule that
 * refused. The remaining tests cover the masks, line fields, decimals, record length and message
 * delivery.
 */
#include "foundation/project_validation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "foundation/codes_test_env.h"
#include "foundation/nl_validation.h"
#include "table/accessors.h"
#include "table/catalogue.h"
#include "table/validation_messages.h"

namespace tp {
namespace {

using tptest::Row;

// A project, an expense code, two integration codes and the posting codes
// they lead to:
//   IG1: the project (field type 2) through mapping 1 fills "XXX", the
//        expense (field type 8) through mapping 2 fills the account part;
//   IG2: a blank pattern whose first mask is the code itself.
class ProjectValidationTest : public tptest::CodesTest {
 protected:
  // Integration rows have to be put before their patterns are set, because SetPattern changes a
  // row that is already held in integrations_.
  void SetUp() override {
    CodesTest::SetUp();
    // Posting codes have three characters, a dash and four characters, eight in all, as in
    // "100-SALE".
    Key("NLCODESTR", "3-4");
    // The earliest period accepted, as yypp. Run uses 2402 by default, one later, so tests that
    // aren't about periods pass this rule.
    Key("PRPERIOD", "2401");
    Key("PRPOSTMISS", "ERROR");
    PutProject("P1", "O", " ", "IG1", "IG2");
    PutExpense("EXP-01", "E");
    // The dashes in the second mask pass over the four positions in front, so what the first mask
    // placed there is kept.
    PutIntegration("IG1", "", {"XXX", "----XXXX"});
    PutIntegration("IG2", "", {"100-RENT"});
    // The pattern of IG1: field type 2 by mapping 1, field type 8 by mapping 2.
    SetPattern("IG1", 2, '1');
    SetPattern("IG1", 8, '2');
    PutDetail("IG1", '1', "P1", "", "100");
    PutDetail("IG1", '2', "EXP-01", "", "SALE");
    PutMast("100-SALE", "", "");
    PutMast("100-RENT", "", "");
  }

  void PutProject(const char* code, const char* status, const char* indicator,
                  const char* intg1 = "", const char* intg2 = "") {
    Row row(kPrpjRecordLength);
    // Integration codes stand in slots of five bytes, and their order here is the order in which
    // validation tries them. A slot given "" stays blank.
    row.Text(0, code)
        .Text(kPrpjAttrOffset, "TYPEA")
        .Text(kPrpjStatusValueOffset, "ACTIVE")
        .Text(kPrpjCostCentreOffset, "CC1")
        .Text(kPrpjIndicatorOffset, indicator)
        .Text(kPrpjStatusOffset, status)
        .Text(kPrpjAnalOffset, "PANAL")
        .Text(kPrpjIntgOffset, intg1)
        .Text(kPrpjIntgOffset + 5, intg2);
    // Always a plain write, unlike PutMast, which can replace a row. Each test therefore uses a
    // project code that it hasn't stored before.
    ASSERT_EQ(prpj_write(row.data(), 2, 1), 1);
  }
  static void PutExpense(const char* code, const char* kind) {
    Row row(kPrerRecordLength);
    row.Text(0, code)
        .Text(kPrerAttrOffset, "GROUP")
        .Text(kPrerKindOffset, kind)
        .Text(kPrerAnalOffset, "EANAL");
    ASSERT_EQ(prer_write(row.data(), 2, 1), 1);
  }
  void PutIntegration(const char* code, const char* /*unused*/,
                      std::initializer_list<const char*> masks) {
    // The row is kept in the map as well as written, so that SetPattern can later alter one byte
    // of it. Putting the same code again starts from an empty row.
    Row& row = integrations_.insert_or_assign(code, Row(kPrigRowLength)).first->second;
    row.Text(0, code);
    // Nine field types have a pattern byte each, two bytes apart from byte 46 to byte 62. A blank
    // means that the field type takes no part.
    for (int i = 0; i < 9; ++i) row.Text(46 + 2 * i, " ");
    int m = 0;
    for (const char* mask : masks) row.Text(kPrigMaskOffset + kPrigMaskSize * m++, mask);
    WriteIntegration(code);
  }
  void SetPattern(const char* code, int field_type, char digit) {
    Row& row = integrations_.at(code);
    // Field type 2 gives byte 48 and field type 8 gives byte 60. The digit is the mapping whose
    // detail rows and mask apply to that field.
    row.data()[46 + 2 * (field_type - 1)] = digit;
    WriteIntegration(code);
  }
  void WriteIntegration(const char* code) {
    char key[8];
    std::snprintf(key, sizeof key, "%-4.4s", code);
    char old[kPrigRowLength];
    // The read shows whether the code is stored already. The first call for a code writes it, and
    // later pattern changes rewrite it.
    if (prig_read(old, 1, 2, 'D', 1, key)) {
      ASSERT_EQ(prig_rewrite(integrations_.at(code).data(), 2), 1);
    } else {
      ASSERT_EQ(prig_write(integrations_.at(code).data(), 2, 1), 1);
    }
  }
  static void PutDetail(const char* code, char mapping, const char* value1, const char* value2,
                        const char* mapped) {
    Row row(kPridRowLength);
    // The key is 45 bytes: the code in 4, the mapping digit in 1 and two values in 20 each. All
    // parts are padded with blanks, so a shorter value still fills its place. The text it maps to
    // lies outside the key.
    row.Padded(0, code, 4)
        .Padded(4, std::string(1, mapping), 1)
        .Padded(5, value1, 20)
        .Padded(25, value2, 20);
    row.Text(kPridValueOffset, mapped);
    ASSERT_EQ(prid_write(row.data(), 2, 1), 1);
  }
  // Writes or replaces the posting code's row.
  static void PutMast(const char* code, const char* flag, const char* suspended) {
    Row row(kNlMastRowLength);
    row.Text(0, code).Text(kNlmastFlagOffset, flag).Text(kNlmastSuspendedOffset, suspended);
    char key[32];
    std::snprintf(key, sizeof key, "%s", code);
    char old[kNlMastRowLength];
    // The replacing row is built from nothing, so a flag or suspension that isn't passed again is
    // lost. SuspendedDerivedCode reads the row first for that reason and changes a single column.
    if (nlmast_read(old, 1, 2, 'D', 1, key)) {
      ASSERT_EQ(nlmast_rewrite(row.data(), 2), 1);
    } else {
      ASSERT_EQ(nlmast_write(row.data(), 2, 1), 1);
    }
  }
  static void PutPair(const char* project, int kind, const char* expense) {
    Row row(44);
    row.Padded(0, project, 20).Padded(20, std::to_string(kind), 1).Padded(21, expense, 20);
    ASSERT_EQ(prvt_write(row.data(), 2, 1), 1);
  }

  // Validates and returns the result; *code receives the output buffer.
  static int Run(const char* project, const char* expense, const char* period = "2402",
                 std::string* code = nullptr) {
    // The marker shows whether validation wrote to the buffer at all; refusals and a result of 0
    // have to leave it standing.
    char output[kPrCodeSize] = "UNTOUCHED";
    int result = pr_validate_entry(project, expense, output, 0, 0, period, nullptr);
    // Trailing blanks are cut, so the tests compare codes without their padding.
    if (code) {
      *code = output;
      while (!code->empty() && code->back() == ' ') code->pop_back();
    }
    return result;
  }

  // The current content of each integration row by its code, from which WriteIntegration stores
  // the whole row.
  std::map<std::string, Row> integrations_;
};

// P1 becomes "100" through mapping 1 and the mask XXX, giving "100-----". EXP-01 becomes "SALE"
// through mapping 2 and ----XXXX, giving "100-SALE". The result is 1 because IG1 is the project's
// first integration code.
TEST_F(ProjectValidationTest, DerivesThePostingCodeThroughTheMappings) {
  std::string code;
  EXPECT_EQ(Run("P1", "EXP-01", "2402", &code), 1);
  EXPECT_EQ(code, "100-SALE");
}

TEST_F(ProjectValidationTest, AllIntegrationCodesBlankGiveZeroAndLeaveTheOutput) {
  PutProject("P2", "O", " ");
  std::string code;
  EXPECT_EQ(Run("P2", "EXP-01", "2402", &code), 0);
  EXPECT_EQ(code, "UNTOUCHED");
}

// The name becomes part of the test's name, so it may hold only letters and digits and must differ
// from case to case. A positive result is the position of the integration code used.
struct RuleCase {
  const char* name;
  const char* project_status;
  const char* expense;
  const char* period;
  int result;
};

// Each case runs as a test of its own with a new fixture object and SetUp, so records put for one
// case don't rely on those of another.
class ProjectRuleTest : public ProjectValidationTest,
                        public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ProjectRuleTest, ProjectAndExpenseRules) {
  const RuleCase& c = GetParam();
  PutProject("PX", c.project_status, " ", "IG1");
  PutExpense("NODASH", "E");
  PutExpense("EXP-02", "R");
  PutPair("PX", 4, "EXP-02");
  // Mapping goes by the project and expense codes themselves, so PX and EXP-02 need detail rows of
  // their own. Without them even an accepted entry would derive no code.
  PutDetail("IG1", '1', "PX", "", "100");
  PutDetail("IG1", '2', "EXP-02", "", "SALE");
  std::string code;
  EXPECT_EQ(Run("PX", c.expense, c.period, &code), c.result);
  if (c.result <= 0) {
    EXPECT_EQ(code, "UNTOUCHED");
  }
}

// NODASH isn't paired with PX either, yet the status P case expects -8 and not -12, so the missing
// dash is reported ahead of the missing pairing. On periods, 2312 lies before 2401 and is refused,
// while 2401 itself is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectRuleTest,
    ::testing::Values(RuleCase{"OpenSkipsThePairing", "O", "EXP-01", "2402", 1},
                      RuleCase{"OpenInLowerCase", "o", "EXP-01", "2402", 1},
                      RuleCase{"PostingNeedsThePairing", "P", "EXP-01", "2402", -12},
                      RuleCase{"PostingWithItsPairing", "P", "EXP-02", "2402", 1},
                      RuleCase{"Suspended", "S", "EXP-01", "2402", -7},
                      RuleCase{"Closed", "C", "EXP-01", "2402", -7},
                      RuleCase{"ExpenseMissing", "O", "NONE-1", "2402", -2},
                      RuleCase{"ExpenseWithoutDash", "P", "NODASH", "2402", -8},
                      RuleCase{"PeriodBeforePrperiod", "O", "EXP-01", "2312", -11},
                      RuleCase{"PeriodEqualToPrperiod", "O", "EXP-01", "2401", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectValidationTest, MissingOrRefusedProject) {
  EXPECT_EQ(Run("NOPROJ", "EXP-01"), -1);
  // P1 exists and validates in other tests, so this -1 comes from the access rule. A caller can't
  // tell it from a missing project.
  Access("* * = no\n");
  EXPECT_EQ(Run("P1", "EXP-01"), -1) << "refused by the user-rights check";
}

// A blank key is an error of its own and doesn't mean that every period is open.
TEST_F(ProjectValidationTest, BlankPrperiodIsRefused) {
  Key("PRPERIOD", "");
  EXPECT_EQ(Run("P1", "EXP-01"), -10);
}

TEST_F(ProjectValidationTest, MissingIntegrationCodeStops) {
  // NOIG has no row. That ends validation with -3 even though IG2 behind it would give a code,
  // whereas a missing detail row only passes on to the next integration code.
  PutProject("P3", "O", " ", "NOIG", "IG2");
  EXPECT_EQ(Run("P3", "EXP-01"), -3);
}

TEST_F(ProjectValidationTest, DerivedCodeChecks) {
  PutMast("100-SALE", "I", "");
  // Each project needs its mapping to "100", so that all three derive 100-SALE and reach the
  // comparison with its flag.
  for (const char* project : {"P4", "P5", "P6"}) PutDetail("IG1", '1', project, "", "100");
  PutProject("P4", "O", "J", "IG1");
  EXPECT_EQ(Run("P4", "EXP-01"), -4) << "the indicator differs from the account's flag";
  PutProject("P5", "O", "I", "IG1");
  EXPECT_EQ(Run("P5", "EXP-01"), 1) << "the same indicator";
  PutProject("P6", "O", " ", "IG1");
  EXPECT_EQ(Run("P6", "EXP-01"), 1) << "a blank indicator is not compared";
}

TEST_F(ProjectValidationTest, SuspendedDerivedCode) {
  Row row(kNlMastRowLength);
  char key[32] = "100-SALE";
  ASSERT_EQ(nlmast_read(row.data(), 1, 2, 'D', 1, key), 1);
  row.Text(kNlmastSuspendedOffset, "Y");
  ASSERT_EQ(nlmast_rewrite(row.data(), 2), 1);
  // A suspended code stops validation; it isn't passed over in favour of IG2, which would lead to
  // 100-RENT.
  EXPECT_EQ(Run("P1", "EXP-01"), -13);
}

struct PolicyCase {
  const char* policy;
  int result;
  const char* code;
};

TEST_F(ProjectValidationTest, MissingDerivedCodeByPolicy) {
  // EXP-09 maps to "MISS", so IG1 derives 100-MISS, for which no row exists. PRPOSTMISS then
  // decides: ERROR gives -5, a blank or unknown word gives -6, and the two skipping words go on to
  // IG2.
  PutDetail("IG1", '2', "EXP-09", "", "MISS");
  PutExpense("EXP-09", "E");
  const PolicyCase cases[] = {{"ERROR", -5, "UNTOUCHED"},
                              {"", -6, "UNTOUCHED"},
                              {"OTHER", -6, "UNTOUCHED"},
                              {"SKIP", 2, "100-RENT"},
                              {"WARNSKIP", 2, "100-RENT"}};
  for (const PolicyCase& c : cases) {
    Key("PRPOSTMISS", c.policy);
    std::string code;
    EXPECT_EQ(Run("P1", "EXP-09", "2402", &code), c.result) << c.policy;
    EXPECT_EQ(code, c.code) << c.policy;
  }
  PutProject("P7", "O", " ", "IG1");
  Key("PRPOSTMISS", "SKIP");
  EXPECT_EQ(Run("P7", "EXP-09"), 0) << "skipped with no further code";
}

TEST_F(ProjectValidationTest, MissingDetailRowMeansNoCodeFromThatIntegrationCode) {
  PutExpense("EXP-77", "E");
  std::string code;
  // PRPOSTMISS is still ERROR here, but it concerns a derived code without a row. With no detail
  // row nothing is derived, so the policy isn't applied.
  EXPECT_EQ(Run("P1", "EXP-77", "2402", &code), 2) << "IG1 maps nothing; IG2 does";
  EXPECT_EQ(code, "100-RENT");
}

TEST_F(ProjectValidationTest, LineFieldsFromTheRowsAndTheStatusAtADate) {
  pr_line_rec record;
  pr_line_fields("P1", "EXP-01", &record, nullptr);
  // Comparing whole strings checks the padding too: each field is filled with blanks to its full
  // width. The main expense is the part before the dash, EXP out of EXP-01.
  EXPECT_EQ(std::string(record.project), "P1                  ");
  EXPECT_EQ(std::string(record.project_attr), "TYPEA     ");
  EXPECT_EQ(std::string(record.status), "ACTIVE    ");
  EXPECT_EQ(std::string(record.cost_centre), "CC1             ");
  EXPECT_EQ(std::string(record.expense_main), "EXP                 ");
  EXPECT_EQ(std::string(record.expense), "EXP-01              ");
  EXPECT_EQ(std::string(record.expense_anal), "EANAL     ");
  EXPECT_STREQ(pr_record_value(&record, 6), "GROUP     ");

  Row history(kPrshRowLength);
  history.Text(0, "P1")
      .Text(kPrshValueOffset, "HELD")
      .Text(kPrshReferenceOffset, "r")
      .Text(kPrshDateOffset, "01/01/24");
  // The history row is dated 01/01/24, so on 15/01/24 its HELD takes the place of the project's
  // own ACTIVE. PRCURRSTAT set to YES brings the project's status back.
  Put(341, history);
  pr_line_fields("P1", "EXP-01", &record, "15/01/24");
  EXPECT_EQ(std::string(record.status), "HELD      ");
  Key("PRCURRSTAT", "YES");
  pr_line_fields("P1", "EXP-01", &record, "15/01/24");
  EXPECT_EQ(std::string(record.status), "ACTIVE    ");

  // The record still holds the values of the call before, so this also shows that unknown codes
  // clear the fields.
  pr_line_fields("NOPROJ", "NOEXP", &record, nullptr);
  EXPECT_STREQ(record.project, "");
  EXPECT_STREQ(record.expense, "");
}

struct MaskCase {
  const char* start;
  const char* value;
  const char* mask;
  const char* result;
};

// An empty output is first filled with eight dashes. An X takes the next character of the value,
// and a dash in the mask leaves that position alone: "AB" through X-X gives "A-B-----". Positions
// count over the whole code, so "---X" puts Q on the fourth, where a separator normally stands.
TEST_F(ProjectValidationTest, ValuesArePlacedThroughTheirMasks) {
  const MaskCase cases[] = {
      {"", "100", "XXX", "100-----"},
      {"100-----", "SALE", "----XXXX", "100-SALE"},
      {"", "1-00", "XXX", "100-----"},               // the value's dashes are dropped
      {"", "A9B", "XX9X", "A9-B----"},               // a matching mask character is consumed
      {"", "ABCDEFGHIJ", "XXXXXXXXXX", "ABCDEFGH"},  // never beyond the structure
      {"", "AB  ", "X-X", "A-B-----"},               // trailing blanks trimmed
      {"ZZZ-----", "Q", "---X", "ZZZQ----"}};
  for (const MaskCase& c : cases) {
    char output[kPrCodeSize];
    std::snprintf(output, sizeof output, "%s", c.start);
    nl_apply_code_mask(output, c.value, c.mask);
    EXPECT_STREQ(output, c.result) << c.value << " / " << c.mask;
  }
}

TEST_F(ProjectValidationTest, CodeMasksAndSplits) {
  // Widths of zero stand for unused parts and add neither characters nor a dash.
  const int widths[5] = {3, 4, 0, 0, 0};
  char mask[kPrCodeSize];
  code_mask_build_x(widths, mask);
  EXPECT_STREQ(mask, "XXX-XXXX");
  code_mask_build_star(widths, mask);
  EXPECT_STREQ(mask, "***-****");
  std::strcpy(mask, "XX*XXXX");
  // The check also edits the mask, putting in the missing dash, so it needs a writable buffer with
  // room for one more character.
  EXPECT_EQ(code_mask_check(mask, widths, 0), 0);
  EXPECT_STREQ(mask, "XX*-XXXX");
  std::strcpy(mask, "XXX-XXX");
  EXPECT_EQ(code_mask_check(mask, widths, 0), -1) << "one character short";
  std::strcpy(mask, "***-****");
  EXPECT_EQ(code_mask_check(mask, widths, 0), -1) << "no X";
  std::strcpy(mask, "AB1-CD2E");
  EXPECT_EQ(code_mask_check(mask, widths, 0), -1);
  // The same text fails with 0 as the last argument and passes with 1, so that argument lifts the
  // rule on which characters a mask may hold.
  EXPECT_EQ(code_mask_check(mask, widths, 1), 0) << "free form";

  Key("NLCCSTR", "3");
  Key("NLACSTR", "2-2");
  char account[kPrCodeSize], cost_centre[kPrCodeSize];
  // The cost centre takes the first three characters and the account the next parts of two and
  // two. The final "9" belongs to neither structure and is dropped.
  nl_split_code("100-AB-CD-9", account, cost_centre);
  EXPECT_STREQ(cost_centre, "100");
  EXPECT_STREQ(account, "AB-CD");
}

TEST_F(ProjectValidationTest, BaseDecimalsAreKeptUntilRefreshed) {
  EXPECT_EQ(nl_base_decimals(0), 2);
  Key("NLBASECURR", "XYZ");
  Key("LOCALDEC", "3");
  EXPECT_EQ(nl_base_decimals(1), 3) << "an unknown currency takes LOCALDEC";
  // Only an argument of 1 reads the keys again. With 0 the 3 from the call before is returned,
  // though LOCALDEC now says 4.
  Key("LOCALDEC", "4");
  EXPECT_EQ(nl_base_decimals(0), 3);
}

TEST_F(ProjectValidationTest, ProjectRecordIsItsRowAndItsExtensionColumns) {
  EXPECT_EQ(file_reclen(339), 745);
  EXPECT_EQ(file_reclen(596), 745);
  EXPECT_EQ(kPrpjRecordLength, 745 + 13 + 40) << "the row, prpjx1.m and prpjj.m";
  // The active periods the checks would compare lie beyond the record: a
  // project is open in every period, and nothing beyond the record is read.
  EXPECT_GT(kPrpjFirstPeriodOffset, kPrpjRecordLength);
  EXPECT_GT(kPrpjLastPeriodOffset, kPrpjRecordLength);
  EXPECT_EQ(Run("P1", "EXP-01", "4912"), 1);
}

TEST_F(ProjectValidationTest, EntrySetsTheMessageDelivery) {
  // Delivery starts from a known mode, and the entry call with 1 as its fourth argument then
  // changes it. The message sent afterwards reaches the log exactly once, which shows that the
  // setting outlasts the call.
  msg_set_mode(0, 0);
  char output[kPrCodeSize] = "";
  pr_validate_entry("P1", "EXP-01", output, 1, 0, "2402", nullptr);
  msg_send(5, "bad_prie", nullptr);
  EXPECT_EQ(RunLogLinesWith(tptest::Msg("bad_prie")), 1) << "delivery to the system log stays";
}

}  // namespace
}  // namespace tp
