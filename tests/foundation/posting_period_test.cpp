// The posting-period range of a user group and document-type effective dates.
#include "foundation/posting_period.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/calendar.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "scripted_keys.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::Msg;

// Every test in this fixture runs once per storage engine. SetUp gives each of them empty caches,
// a calendar called MONTHLY and rows for five years, and a test then adds only the keys it needs.
// Periods are written as yypp throughout, so 1005 is period 05 of 2010.
class PostingPeriodTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip raised in the base SetUp ends only that function, so it has to be asked for here
    // before the database is touched.
    if (IsSkipped()) return;
    // Both caches are emptied before any key or calendar row is written, so that nothing
    // remembered from an earlier test can answer in place of the new rows.
    calendar_reset_caches();
    syskey_cache_clear();
    Set("FINPERCAL", "MONTHLY");
    // Twelve monthly periods a year, 1999 to 2000 and 2009 to 2011.
    const int handle = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    fw::dbi_beginx();
    // 1999 and 2000 serve the cases that cross the century. 2012 is left out on purpose: a current
    // period of 1205 then finds no last period for its year.
    for (int year : {1999, 2000, 2009, 2010, 2011}) {
      for (int period = 1; period <= 12; ++period) {
        char row[kCalendarRowLength] = {};
        char text[kCalendarRowLength + 1];
        // Bytes 0 to 9 hold the padded calendar name, 10 to 13 the year and 14 to 15 the period,
        // as in "MONTHLY   201005". Exactly these 16 bytes are copied, without the terminator. The
        // date 20100501 goes in at byte 27, and the rest of the row stays zero.
        std::snprintf(text, sizeof text, "%-10s%04d%02d", "MONTHLY", year, period);
        std::memcpy(row, text, 16);
        std::snprintf(text, sizeof text, "%04d%02d01", year, period);
        std::memcpy(row + 27, text, 8);
        ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
      }
    }
    fw::dbi_commitx();
    fw::dbi_close(handle);
  }

  // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
  // after reporting the failure.
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  static void WriteDoctype(const char* type, const char* date, char control) {
    const int handle = fw::dbi_open("cefiles/cedoctype.m", fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    char row[128] = {};
    // The type takes at most three characters and a terminator from byte 0, the date at most nine
    // from byte 4, and the control code is the single byte 14. The date checks choose between
    // warning, passing and refusing by that byte.
    std::snprintf(row, 4, "%s", type);
    std::snprintf(row + 4, 10, "%s", date);
    row[14] = control;
    ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
    fw::dbi_close(handle);
  }
  static std::string StoredDate(const char* type) {
    const int handle = fw::dbi_open("cefiles/cedoctype.m", fw::kOpenRead);
    char key[8];
    std::snprintf(key, sizeof key, "%s", type);
    char row[128] = {};
    const bool found = fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row, sizeof row) == 1;
    fw::dbi_close(handle);
    // A row that isn't there gives "<missing>", which keeps it apart from a row whose date is
    // empty. The length is bounded because a date that fills its ten bytes would have no
    // terminator.
    return found ? std::string(row + 4, strnlen(row + 4, 10)) : "<missing>";
  }
};

// The result of a check as "allowed", or the message it left.
std::string Check(int nl_flag, const char* range, const char* key, const char* posting_key) {
  char message[kPostingMessageSize];
  // The buffer starts with old text, so a check that allows the period without clearing its
  // message shows up as "allowed with text".
  std::snprintf(message, sizeof message, "an earlier message");
  const std::string current(key);
  const std::string posting(posting_key);
  // Period goes before year in both pairs: "1005" is passed as "05" and then "10". The substr
  // temporaries live until the call has returned, so their pointers stay valid for its whole
  // length.
  const int result = check_posting_period(
      nl_flag, range, current.substr(2, 2).c_str(), current.substr(0, 2).c_str(),
      posting.substr(2, 2).c_str(), posting.substr(0, 2).c_str(), message);
  if (result == -1) {
    return message[0] == '\0' ? "allowed" : std::string("allowed with text: ") + message;
  }
  // -1 means allowed and 0 means refused. Another value fails the test here, though the message is
  // still returned for comparison.
  EXPECT_EQ(result, 0);
  return message;
}

std::string Range(const char* lower, const char* upper) {
  return Msg("allowed_range", lower, upper);
}

// The flag is 0 in every case, so the nominal ledger's keys play no part. From 1005, seven forward
// is 1012 and eight is 1101. Twenty back would reach 2008, so the lower bound stops at 1001. From
// 9911, three forward runs 9912, 0001, 0002, which a plain comparison of the digits would put
// below the start. From 1000, one back stops at 1001, above the upper bound of 1000.
TEST_P(PostingPeriodTest, RangesAroundTheCurrentPeriod) {
  struct Case {
    const char* range;
    const char* current;  // yypp
    const char* posting;  // yypp
    std::string result;
  };
  const Case cases[] = {
      // 3 back and 2 forward from 1005: 1002 to 1007.
      {"3 TO 2", "1005", "1002", "allowed"},
      {"3 TO 2", "1005", "1007", "allowed"},
      {"3 TO 2", "1005", "1001", Range("1002", "1007")},
      {"3 TO 2", "1005", "1008", Range("1002", "1007")},
      {"-3 TO 2", "1005", "1001", Range("1002", "1007")},  // the sign is ignored
      {"3  TO   2", "1005", "1007", "allowed"},            // any blanks between words
      // Only the current period.
      {"CURRENT TO CURRENT", "1005", "1005", "allowed"},
      {"CURRENT TO CURRENT", "1005", "1004", Range("1005", "1005")},
      {"CURRENT TO CURRENT", "1005", "1006", Range("1005", "1005")},
      {"", "1005", "1005", "allowed"},
      {"", "1005", "1006", Range("1005", "1005")},
      {"ABC TO XYZ", "1005", "1006", Range("1005", "1005")},  // not numbers: 0
      {"3", "1005", "1006", Range("1002", "1005")},           // a missing word: 0
      // Far back and forward: period 01 of this year to the last of the next.
      {"20 TO 30", "1005", "1001", "allowed"},
      {"20 TO 30", "1005", "1112", "allowed"},
      {"20 TO 30", "1005", "1201", Range("1001", "1112")},
      {"20 TO 30", "1005", "0912", Range("1001", "1112")},
      {"0 TO 7", "1005", "1012", "allowed"},
      {"0 TO 8", "1005", "1101", "allowed"},
      {"CURRENT TO 3", "1005", "1008", "allowed"},
      // Across the turn of the century: 99 is followed by 00.
      {"0 TO 3", "9911", "0002", "allowed"},
      {"0 TO 3", "9911", "0003", Range("9911", "0002")},
      {"0 TO 3", "9911", "9910", Range("9911", "0002")},
      // A lower bound above the upper one, whatever the posting period.
      {"1 TO CURRENT", "1000", "1000", Msg("invalid_xxPOSTyy")},
      {"1 TO CURRENT", "1000", "1001", Msg("invalid_xxPOSTyy")},
      // The current year has no periods in the calendar.
      {"1 TO 1", "1205", "1205", Msg("no_lastperiod")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(0, c.range, c.current, c.posting), c.result)
        << "\"" << c.range << "\" at " << c.current << ", posting " << c.posting;
  }
}

// With NLYEAR at 09 the current year 10 is already ahead, so thirty forward ends at 1012 and not
// at 1112. Once NLYEAR is 10 too, the following year opens again. The stop applies only when the
// flag is 1.
TEST_P(PostingPeriodTest, ForwardStopsAtTheEndOfAYearAheadOfTheNominalLedger) {
  Set("NLYEAR", "09");
  EXPECT_EQ(Check(1, "0 TO 30", "1005", "1012"), "allowed");
  EXPECT_EQ(Check(1, "0 TO 30", "1005", "1101"), Range("1005", "1012"));
  EXPECT_EQ(Check(0, "0 TO 30", "1005", "1101"), "allowed") << "without the nominal ledger";
  syskey_cache_clear();
  Set("NLYEAR", "10");
  EXPECT_EQ(Check(1, "0 TO 30", "1005", "1112"), "allowed");
}

TEST_P(PostingPeriodTest, WarnsOfAPeriodBeforeTheNominalLedgersOne) {
  Set("NLPERWARN", "YES");
  Set("NLYEAR", "10");
  Set("NLPERIOD", "06");
  {
    // Each script lives in its own block, so it ends before the next begins and a shown message
    // belongs to one check.
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(Check(1, "3 TO 2", "1005", "1004"), "") << "refused without a message text";
    EXPECT_TRUE(keys.Shows(Msg("prev_nl_period")));
    EXPECT_TRUE(keys.Shows(Msg("f1_reenter_f9_nxtyr")));
  }
  {
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(Check(1, "3 TO 2", "1005", "1004"), "allowed") << "F9 goes on to the range";
    EXPECT_TRUE(keys.Shows(Msg("prev_nl_period")));
  }
  {
    tptest::ScriptedKeys keys({"<F9>"});
    // F9 only answers the warning. The range 1005 to 1007 is still applied afterwards, and 1004
    // falls outside it.
    EXPECT_EQ(Check(1, "0 TO 2", "1005", "1004"), Range("1005", "1007"));
  }
  // Unattended nobody answers: refused, with the warning as the reason.
  fw::set_unattended(true);
  EXPECT_EQ(Check(1, "3 TO 2", "1005", "1004"), Msg("prev_nl_period"));
  // Switched back so that the checks below are answered by their scripted keys again.
  fw::set_unattended(false);
  struct Quiet {
    int nl_flag;
    const char* posting;
  };
  // The range reaches from 1001 to 1112, so all three posting periods lie inside it and only the
  // warning is in question. It stays away without the flag, at the ledger's own period 1006 and at
  // the later 1107.
  for (const Quiet& q : {Quiet{0, "1004"}, Quiet{1, "1006"}, Quiet{1, "1107"}}) {
    tptest::ScriptedKeys keys({"<F1>"});
    Check(q.nl_flag, "20 TO 20", "1005", q.posting);
    EXPECT_FALSE(keys.Shows(Msg("prev_nl_period"))) << q.nl_flag << " " << q.posting;
  }
  Set("NLPERIOD", "07");  // read afresh at every check
  tptest::ScriptedKeys keys({"<F1>"});
  // 1006 raised no warning while NLPERIOD was 06. Now it lies before 07, and F1 refuses it.
  EXPECT_EQ(Check(1, "20 TO 20", "1005", "1006"), "");
}

TEST_P(PostingPeriodTest, TheWarningSettingHoldsForTheRunAndIsReadAgainByTheNext) {
  Set("NLYEAR", "10");
  Set("NLPERIOD", "06");
  // 1004 lies within 1002 to 1007, so the check allows it with or without the warning. The
  // returned value alone tells whether the setting was in force.
  const auto warns = [] {
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(Check(1, "3 TO 2", "1005", "1004"), "allowed");
    return keys.Shows(Msg("prev_nl_period"));
  };
  Set("NLPERWARN", "YES");
  EXPECT_TRUE(warns());
  // This changes the stored value behind the running process, whereas Set goes through
  // syskey_write, whose changes the process notices at once.
  tptest::ChangeStoredKey("NLPERWARN", "NO");
  EXPECT_TRUE(warns()) << "another program's change waits for the next run";
  tptest::EndRun();
  EXPECT_FALSE(warns()) << "the next run reads it afresh";
  Set("NLPERWARN", "YES");
  EXPECT_TRUE(warns()) << "a change this process writes counts at once";
}

TEST_P(PostingPeriodTest, UserGroup) {
  char group[kUserGroupSize] = "stale";
  setenv("TALLYPORT_GROUP", "SALES", 1);
  EXPECT_STREQ(get_user_group(group), "SALES");
  unsetenv("TALLYPORT_GROUP");
  // The settings are dropped after the variable is removed, so the second call has to look for the
  // group again.
  fw::reset_settings();
  EXPECT_STREQ(get_user_group(group), "");
}

// -1 lets the date pass and 0 refuses it. The control code matters only for an earlier date, and
// popup 0 holds back the message but not the refusal. In the last case year 00 counts as 2000, so
// 31/12/99 is the earlier date.
TEST_P(PostingPeriodTest, EffectiveDateAgainstTheDocumentType) {
  WriteDoctype("T2", "", '2');
  WriteDoctype("T3", "", '3');
  WriteDoctype("TX", "", 'X');
  struct Case {
    const char* date;
    const char* other;
    const char* type;
    int popup;
    int result;
    bool warned;
  };
  const Case cases[] = {
      {"10/03/24", "10/03/24", "TX", 1, -1, false},  // not earlier
      {"11/03/24", "10/03/24", "ZZZ", 1, -1, false},
      {"09/03/24", "10/03/24", "T2", 1, -1, true},   // earlier: "2" passes after a warning
      {"09/03/24", "10/03/24", "T3", 1, -1, false},  // "3" passes silently
      {"09/03/24", "10/03/24", "TX", 1, 0, true},
      {"09/03/24", "10/03/24", "ZZZ", 1, 0, true},  // no row: neither code
      {"09/03/24", "10/03/24", "TX", 0, 0, false},
      {"31/12/99", "01/01/00", "TX", 0, 0, false},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys({"<ENTER>"});
    EXPECT_EQ(doctype_check_eff_date(c.date, c.other, c.type, c.popup), c.result)
        << c.date << " " << c.other << " " << c.type;
    EXPECT_EQ(keys.Shows(Msg("eff_lt_doc")), c.warned) << c.date << " " << c.type;
  }
}

TEST_P(PostingPeriodTest, EffectiveDatesOfADocumentTypeKeepTheirOrder) {
  EXPECT_EQ(doctype_check_eff_order("01/01/24", "INV"), -1) << "no date stored";
  // INV has no row yet, so setting the date creates one. CRN further down already has its row,
  // which is updated instead.
  EXPECT_EQ(doctype_set_eff_date("15/03/24", "INV"), -1);
  EXPECT_EQ(StoredDate("INV"), "15/03/24");
  {
    tptest::ScriptedKeys keys({"<ENTER>"});
    EXPECT_EQ(doctype_check_eff_order("14/03/24", "INV"), 0);
    EXPECT_TRUE(keys.Shows(Msg("eff_out_of_order")));
  }
  // The stored date itself is still in order; only an earlier one is refused.
  EXPECT_EQ(doctype_check_eff_order("15/03/24", "INV"), -1);
  EXPECT_EQ(doctype_check_eff_order("01/01/25", "INV"), -1);

  EXPECT_EQ(doctype_set_eff_date("", "INV"), 0);
  EXPECT_EQ(StoredDate("INV"), "15/03/24") << "an empty date changes nothing";
  WriteDoctype("CRN", "01/01/24", '2');
  EXPECT_EQ(doctype_set_eff_date("20/03/24", "CRN"), -1);
  EXPECT_EQ(StoredDate("CRN"), "20/03/24");
}

INSTANTIATE_TEST_SUITE_P(Engines, PostingPeriodTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
