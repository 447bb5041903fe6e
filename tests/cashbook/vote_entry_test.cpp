// Vote entry, check and delete on both engines, the screen run from
// scripted keys: a transaction spread over two votes, lines that do not add
// up ("total_err"), a date after today, the check of a changed amount
// ("no_vote_entry") and the delete; and the period of a date in the vote
// ledger's calendar.
#include "cashbook/vote_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cashbook/vl_batch_post.h"
#include "cashbook/vlr_test_env.h"
#include "foundation/calendar.h"
#include "foundation/scripted_keys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"

namespace tp {
namespace {

using tptest::kVoteNl;
using tptest::NlKey;
using tptest::Row;
using tptest::Sql;

constexpr const char* kTransaction = "BATCH1SUPP0001REF0000001";

class VoteEntryTest : public tptest::VlrLedgerTest {
 protected:
  void SetUp() override {
    tptest::VlrLedgerTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    setenv("TALLYPORT_TODAY", "15/05/25", 1);
    MakeVoteCompany();
    NlKey("VL_INSTAL", "YES");
    NlKey("VLBANK01", "RN-DD-00");
    NlKey("STVALDEC", "2");
    // The vote ledger's year runs from April: PERDATE01 closes the year
    // before, PERDATE02-13 end April to March.
    VoteKey("LASTPERIOD", "12");
    const char* ends[] = {"31/03/25", "30/04/25", "31/05/25", "30/06/25", "31/07/25",
                          "31/08/25", "30/09/25", "31/10/25", "30/11/25", "31/12/25",
                          "31/01/26", "28/02/26", "31/03/26"};
    for (int n = 0; n < 13; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "PERDATE%02d", n + 1);
      VoteKey(name, ends[n]);
    }
    for (const char* code : {"VOTEA", "VOTEB"}) {
      Row row(kNlcodeRowLength);
      row.Padded(0, code, 10).Text(10, "   1").Text(16, std::string("Vote ") + code);
      PutAt(std::string(kVoteNl) + "nlcode.m", row.data(), kNlcodeRowLength);
    }
  }
  static std::string TrimmedKey(const char* name) {
    std::string value = syskey_val(name, "00");
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
  }
  void TearDown() override {
    unsetenv("INTPHASE");
    calendar_reset_caches();
    unsetenv("TALLYPORT_TODAY");
    tptest::VlrLedgerTest::TearDown();
  }
  // The votes of the transaction's entry, "code cents;" each, and its
  // period and year; "" when there is none.
  static std::string Votes() {
    return Sql(
        "SELECT rtrim(vote_code01) || ' ' || CAST(round(amount01 * 100) AS INTEGER) || ';' "
        "|| rtrim(vote_code02) || ' ' || CAST(round(amount02 * 100) AS INTEGER) || ';' || "
        "period || rtrim(coalesce(year_ind, '')) FROM " +
        Table("nlfiles/", "vlbatch.m"));
  }
  static int Enter(const std::vector<std::string>& keys, std::string* transcript = nullptr) {
    tptest::ScriptedKeys scripted(keys);
    const int result = vote_entry("PP", kTransaction, "VOTEA", "01", 100);
    if (transcript) *transcript = scripted.Transcript();
    return result;
  }
};

TEST_P(VoteEntryTest, TheAmountIsSpreadOverTwoVotes) {
  std::string transcript;
  EXPECT_EQ(Enter({"<RETURN>", "<RETURN>", "<RETURN>", "<RETURN>", "<RETURN>", "60", "VOTEB", "40",
                   "<F9>"},
                  &transcript),
            9)
      << transcript;
  EXPECT_EQ(Votes(), "VOTEA 6000;VOTEB 4000;02") << "May is period 2 of the year";
  EXPECT_NE(transcript.find("Vote VOTEA"), std::string::npos) << "the code's description";

  // The entry is kept: entering it again shows it, and F1 leaves it alone.
  EXPECT_EQ(Enter({"<F1>"}), 1);
  EXPECT_EQ(Votes(), "VOTEA 6000;VOTEB 4000;02");
}

TEST_P(VoteEntryTest, LinesThatDoNotAddUpAreRefused) {
  std::string transcript;
  EXPECT_EQ(Enter({"<RETURN>", "<RETURN>", "<RETURN>", "<RETURN>", "<RETURN>", "99.99", "<F9>",
                   "<RETURN>", "<F1>"},
                  &transcript),
            1);
  EXPECT_NE(transcript.find("add up to 99.99"), std::string::npos) << transcript;
  EXPECT_EQ(Votes(), "") << "an entry made by an abandoned screen is deleted";

  // A vote that is no short code of the vote ledger, and a date after today.
  EXPECT_EQ(
      Enter({"<RETURN>", "<RETURN>", "<RETURN>", "<RETURN>", "NOSUCH", "<F9>", "<RETURN>", "<F1>"},
            &transcript),
      1);
  EXPECT_NE(transcript.find("NOSUCH is not a short code"), std::string::npos) << transcript;
  EXPECT_EQ(Enter({"16/05/25", "<F9>", "<RETURN>", "<F1>"}, &transcript), 1);
  EXPECT_NE(transcript.find("may not be later than today"), std::string::npos) << transcript;
}

TEST_P(VoteEntryTest, CheckAndDelete) {
  ASSERT_EQ(Enter({"<F9>"}), 9);
  *fw::Getfnkey() = 9;
  {
    tptest::ScriptedKeys keys({});
    EXPECT_EQ(vote_check("PP", "01", kTransaction, 100), 9);
  }
  {
    tptest::ScriptedKeys keys({"<RETURN>"});
    EXPECT_EQ(vote_check("PP", "01", kTransaction, 120), 0);
    EXPECT_TRUE(keys.Shows("Supplier No SUPP0001 has no vote entry")) << keys.Transcript();
    EXPECT_EQ(*fw::Getfnkey(), 0);
  }
  vote_delete("PP", kTransaction, "01");
  EXPECT_EQ(Votes(), "");
  // A bank without a vote: nothing to check, and the entry goes.
  ASSERT_EQ(Enter({"<F9>"}), 9);
  EXPECT_EQ(vote_check("PP", "02", kTransaction, 100), 4);
  EXPECT_EQ(Votes(), "");
}

TEST_P(VoteEntryTest, PeriodOfADateInTheVoteCalendar) {
  struct Case {
    const char* date;
    int found;
    const char* period;
    const char* year;
  };
  const Case cases[] = {
      {"01/04/25", 1, "01", "  "}, {"30/04/25", 1, "01", "  "}, {"15/03/26", 1, "12", "  "},
      {"15/03/25", 1, "12", "LY"}, {"10/04/26", 1, "01", "NY"},
  };
  for (const Case& c : cases) {
    char period[4] = "", year[4] = "";
    EXPECT_EQ(vote_period_of(fw::datchk(c.date), period, year), c.found) << c.date;
    EXPECT_STREQ(period, c.period) << c.date;
    EXPECT_STREQ(year, c.year) << c.date;
  }
}

TEST_P(VoteEntryTest, PeriodOfADateInTheNominalCalendarWithoutTheKeys) {
  // Without PERDATE keys the nominal ledger's calendar gives the period
  // ends for the vote ledger's year 25: periods from April 2025, the year
  // after beginning in April 2026. Under INTPHASE "4" only the keys count.
  for (int n = 1; n <= 13; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "PERDATE%02d", n);
    VoteKey(name, "");
  }
  VoteKey("NLYEAR", "25");
  NlKey("FINPERCAL", "VOTECAL");
  syskey_cache_clear();
  const std::string path = TrimmedKey("CEFILESDD") + "cecaldr.m";
  for (int n = 0; n < 13; ++n) {
    const int month = (3 + n) % 12 + 1;
    const int year = 2025 + (n + 3) / 12;
    char row[64] = {};
    std::snprintf(row, sizeof row, "%-10.10s%04d%02d%-11.11s%04d%02d01", "VOTECAL",
                  n < 12 ? 2025 : 2026, n < 12 ? n + 1 : 1, "", year, month);
    PutAt(path, row, 63);
  }
  calendar_reset_caches();
  struct Case {
    const char* date;
    int found;
    const char* period;
    const char* year;
  };
  const Case cases[] = {
      {"01/04/25", 1, "01", "  "}, {"30/04/25", 1, "01", "  "}, {"01/05/25", 1, "02", "  "},
      {"15/03/26", 1, "12", "  "}, {"15/03/25", 1, "12", "LY"}, {"10/04/26", 1, "01", "NY"},
  };
  for (const Case& c : cases) {
    char period[4] = "", year[4] = "";
    EXPECT_EQ(vote_period_of(fw::datchk(c.date), period, year), c.found) << c.date;
    EXPECT_STREQ(period, c.period) << c.date;
    EXPECT_STREQ(year, c.year) << c.date;
  }
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  char period[4] = "", year[4] = "";
  EXPECT_EQ(vote_period_of(fw::datchk("01/05/25"), period, year), 0);
  unsetenv("INTPHASE");
  calendar_reset_caches();
}

INSTANTIATE_TEST_SUITE_P(Engines, VoteEntryTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
