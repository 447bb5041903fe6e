// The vote-ledger suspense rule, register history versions and the
// from/to period check.
#include "foundation/ledger_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/nl_validation.h"
#include "foundation/scripted_keys.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kGclistTable = 703;

// Fixture for the checks that read tables directly. Its two helpers write minimal rows that are
// zero apart from the fields a test needs.
class LedgerChecksTest : public tptest::EngineTest {
 protected:
  static void Map(const char* account, const char* mapped) {
    char row[kGclistRowLength] = {};
    // Four blank-padded fields of 4, 4, 8 and 16 characters make a 32-character key. Its null
    // falls at offset 32, so the mapped code can start at 33 without touching the key.
    std::snprintf(row, 33, "%-4.4s%-4.4s%-8.8s%-16.16s", "PLAN", "MC", "VOTE", account);
    std::snprintf(row + 33, 30, "%s", mapped);
    ASSERT_EQ(file_write(kGclistTable, 2, row, 0), 1);
  }
  static void Account(const char* code) {
    std::vector<char> row(kNlMastRowLength, '\0');
    std::snprintf(row.data(), 17, "%s", code);
    ASSERT_EQ(file_write(kNlmastTable, 2, row.data(), 0), 1);
  }
};

TEST_P(LedgerChecksTest, TheSuspenseRuleNeedsAMappedExistingCode) {
  // These three values must equal the first three key fields written by Map, or the mapped rows
  // would not belong to the map in use.
  fw::syskey_write("VLMAPPLAN", "PLAN");
  fw::syskey_write("VLMAPCODE", "MC");
  fw::syskey_write("VLMAPCOMP", "VOTE");
  Map("1000", "9000");
  Map("1100", "9100");
  Account("9000");
  // Code 1000 maps to 9000, which has an account. Code 1100 maps to 9100, which has none, and 2000
  // is not mapped at all. Result 3 lets the code through, 2 refuses it with a message. With NONE
  // or an empty rule even the unmapped 2000 passes.
  struct Case {
    const char* rule;
    const char* code;
    int result;
    const char* message;
  } cases[] = {
      {"NONE", "2000", 3, ""},        {"", "2000", 3, ""},
      {"STOP", "1000", 3, ""},        {"WARN", "1000", 3, ""},
      {"STOP", "2000", 2, "no_map_susp"}, {"WARN", "1100", 2, "no_code_susp"},
  };
  for (const Case& c : cases) {
    fw::syskey_write("NLSUSPACT", c.rule);
    char message[16] = "";
    EXPECT_EQ(nl_susp_check(c.code, message), c.result) << c.rule << " " << c.code;
    EXPECT_STREQ(message, c.message) << c.rule << " " << c.code;
  }
}

TEST_P(LedgerChecksTest, TheLatestHistoryVersionIsRead) {
  // The key is copied without its null into a zeroed row, so a version character simply extends it
  // by one place.
  auto put = [](const std::string& key, const char* text) {
    std::vector<char> row(kRegHistoryRowLength, '\0');
    std::memcpy(row.data(), key.data(), key.size());
    std::snprintf(row.data() + 100, 20, "%s", text);
    ASSERT_EQ(file_write(kRegHistoryTable, 2, row.data(), 0), 1);
  };
  // The trailing blanks fill the key to 24 characters, which puts the version character at offset
  // 24. Dropping a blank would shift the version into the key.
  const std::string versioned = "REG-VERSIONED           ";
  for (char v = '0'; v <= '9'; ++v) put(versioned + v, (std::string("version ") + v).c_str());
  const std::string plain = "REG-PLAIN               ";
  put(plain, "plain row");
  std::vector<char> row(kRegHistoryRowLength);
  std::vector<char> ext(kRegHistoryExtLength);
  EXPECT_EQ(reg_history_latest(versioned.c_str(), row.data(), ext.data(), 1), 1);
  EXPECT_STREQ(row.data() + 100, "version 9");
  // A row without a version character still counts as the latest when it is the only one for its
  // key.
  EXPECT_EQ(reg_history_latest(plain.c_str(), row.data(), ext.data(), 1), 1);
  EXPECT_STREQ(row.data() + 100, "plain row");
  EXPECT_EQ(reg_history_latest("REG-NONE", row.data(), ext.data(), 1), 0);
}

TEST_P(LedgerChecksTest, VersionsStopAtTheHighestCharacter) {
  const std::string key = "REG-FULL                ";
  // The cast to unsigned keeps a character above 127 from turning negative where char is signed,
  // which would leave the loop below with nothing to write. The int counter can also go past 255
  // and end the loop.
  const int high = static_cast<unsigned char>(fw::HighChar(1)[0]);
  std::vector<char> row(kRegHistoryRowLength, '\0');
  for (int c = '0'; c <= high; ++c) {
    std::memset(row.data(), 0, row.size());
    std::memcpy(row.data(), key.data(), key.size());
    row[24] = static_cast<char>(c);
    ASSERT_EQ(file_write(kRegHistoryTable, 2, row.data(), 0), 1);
  }
  std::vector<char> ext(kRegHistoryExtLength);
  // Result 2 instead of 1 tells the caller that the latest version already carries the highest
  // character, so no higher one can follow. The row is still returned.
  EXPECT_EQ(reg_history_latest(key.c_str(), row.data(), ext.data(), 1), 2);
  EXPECT_EQ(static_cast<unsigned char>(row[24]), high);
}

TEST_P(LedgerChecksTest, PeriodRangesNeedBothHalves) {
  // A wholly empty range is accepted with 0. A from period without its year gives 1, and a to year
  // without its period gives 3, so the result tells the incomplete halves apart.
  struct Case {
    const char* from_period;
    const char* from_year;
    const char* to_period;
    const char* to_year;
    int result;
  } cases[] = {
      {"", "", "", "", 0},
      {"3", "", "", "", 1},
      {"", "", "", "25", 3},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys({"<RETURN>"});
    // The arrays are new for each case, so nothing the check writes into them can carry over to
    // the next one.
    char fp[3], fy[3], tp_[3], ty[3], from[8] = "", to[8] = "";
    std::snprintf(fp, sizeof fp, "%s", c.from_period);
    std::snprintf(fy, sizeof fy, "%s", c.from_year);
    std::snprintf(tp_, sizeof tp_, "%s", c.to_period);
    std::snprintf(ty, sizeof ty, "%s", c.to_year);
    EXPECT_EQ(period_range_check(fp, fy, from, tp_, ty, to), c.result);
  }
}

TEST_P(LedgerChecksTest, AuthorisersNeedTheFlagAndALimit) {
  auto user = [](const char* id, char flag, double limit) {
    std::vector<char> row(kPoUserRowLength, '\0');
    std::snprintf(row.data(), 9, "%s", id);
    row[61] = flag;
    // The limit is copied as raw bytes because offset 116 is not a multiple of 8, so the row
    // cannot simply be accessed as a double there.
    std::memcpy(row.data() + 116, &limit, sizeof limit);
    ASSERT_EQ(file_write(kPoUserTable, 2, row.data(), 0), 1);
  };
  user("BOSS", 'y', 1000);
  user("CLERK", 'N', 1000);
  user("MANAGER1", 'y', 1000);
  // Result -1 accepts and 0 refuses. BOSS may authorise exactly the limit of 1000, and an excess
  // of 0.0000000001 is still tolerated, but 1000.01 is refused. CLERK fails on the flag although
  // 10 is far below the limit. With check 0 even an unknown user is accepted.
  struct Case {
    const char* module;
    const char* code;
    double amount;
    int check;
    int result;
  } cases[] = {
      {"po", "BOSS", 1000, 1, -1},      {"po", "BOSS", 1000.0000000001, 1, -1},
      {"po", "BOSS", 1000.01, 1, 0},    {"po", "CLERK", 10, 1, 0},
      {"po", "NOBODY", 10, 1, 0},       {"po", "NOBODY", 10, 0, -1},
      {"pl", "NOBODY", 10, 1, -1},  // purchase orders not in use
      {"po", "MANAGER1", 10, 1, -1},
      // A code longer than a user id is nobody's, never its first 8 letters'.
      {"po", "MANAGER12", 10, 1, 0},    {"po", "MANAGER1 X", 10, 1, 0},
      {"po", "MANAGER1  ", 10, 1, -1},  // trailing blanks of the 10-wide field
  };
  for (const Case& c : cases) {
    EXPECT_EQ(po_authoriser_check(c.module, c.code, c.amount, c.check, 1), c.result)
        << c.module << " " << c.code << " " << c.amount;
  }
}

TEST_P(LedgerChecksTest, TheAuthoriserFormAsksUntilTheCheckAccepts) {
  fw::syskey_write("POPLAUTVAL", "YES");
  std::vector<char> row(kPoUserRowLength, '\0');
  std::snprintf(row.data(), 9, "BOSS");
  row[61] = 'Y';
  const double limit = 500;
  std::memcpy(row.data() + 116, &limit, sizeof limit);
  ASSERT_EQ(file_write(kPoUserTable, 2, row.data(), 0), 1);
  // Modes 1 and 2 accept a valid code without showing the form, while mode 0 shows it in any case.
  // Mode 1 falls back to the form when the code is refused. In the last case NOBODY is refused, F1
  // then leaves the form, and the code must be ORIG again, not the refused entry.
  struct Case {
    int mode;
    const char* code;
    std::vector<std::string> keys;
    int result;
    const char* code_after;
    bool form;
  } cases[] = {
      {2, "BOSS", {}, -1, "BOSS", false},
      {1, "BOSS", {}, -1, "BOSS", false},
      {0, "", {"BOSS", "<F9>"}, -1, "BOSS", true},
      {1, "NOBODY", {"BOSS", "<F9>"}, -1, "BOSS", true},
      {0, "ORIG", {"NOBODY", "<F9>", "<RETURN>", "<F1>"}, 0, "ORIG", true},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    // Ten characters of code and the null.
    char code[11];
    std::snprintf(code, sizeof code, "%s", c.code);
    char date[9] = "01/01/25";
    EXPECT_EQ(po_authoriser_validate("po", code, date, 100, 0, c.mode), c.result) << c.mode << c.code;
    EXPECT_STREQ(code, c.code_after) << c.mode << c.code;
    EXPECT_EQ(keys.Shows("Authoriser"), c.form) << keys.Transcript();
  }
}

TEST_P(LedgerChecksTest, APeriodNotAfterTheChangeTakesTheChangedDate) {
  char record[change_dates::kLength] = {};
  // The change took effect in period 3 of 2025, so period 02 is moved to the changed date and
  // period 04 is left alone.
  std::snprintf(record + change_dates::kNewDate, 9, "15/03/25");
  const int period = 3;
  const int full_year = 2025;
  std::memcpy(record + change_dates::kPeriod, &period, sizeof period);
  std::memcpy(record + change_dates::kFullYear, &full_year, sizeof full_year);
  char date[9] = "01/02/25";
  char p[3] = "02";
  // Five bytes are needed although the year comes in as two digits, because the call may write
  // back the full year, here 2025.
  char y[5] = "25";
  EXPECT_EQ(period_not_after_change(date, p, y, record), -1);
  EXPECT_STREQ(date, "15/03/25");
  EXPECT_STREQ(p, "03");
  EXPECT_STREQ(y, "2025");
  char later_date[9] = "01/04/25";
  char lp[3] = "04";
  char ly[5] = "25";
  EXPECT_EQ(period_not_after_change(later_date, lp, ly, record), 0);
  EXPECT_STREQ(later_date, "01/04/25");
}

INSTANTIATE_TEST_SUITE_P(Engines, LedgerChecksTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
