// System keys: reads by name and mode, counter keys and sequence numbers,
// VAT protocol numbers, the named getters and the value checks.
#include "foundation/systemkeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixtures/runs_at_once.h"
#include "foundation/features.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::Msg;

// The stored value of a key ("<missing>" when there is none).
std::string Stored(const char* name) {
  int not_found = 0;
  std::string value = fw::syskey(name, 1, nullptr, &not_found);
  return not_found ? "<missing>" : value;
}

void Set(const char* name, const char* value) { ASSERT_EQ(fw::syskey_write(name, value), 0); }

class SystemKeysTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    syskey_msgs(2, 0);
    syskey_cache_clear();
  }
  void TearDown() override {
    syskey_msgs(2, 0);
    TableEnvTest::TearDown();
  }

  // Holds the row of key `name` locked from another session until released.
  void LockElsewhere(const char* name) {
    const int previous = fw::db_session(1);
    other_ = fw::dbi_open("sysdir.m", fw::kOpenUpdate);
    char key[16];
    std::snprintf(key, sizeof key, "%-12s", name);
    char row[kSysdirRowLength];
    ASSERT_EQ(fw::dbi_read(other_, fw::kReadDirect, key, 1, 1, row, sizeof row), 1);
    fw::db_session(previous);
  }
  void ReleaseElsewhere() {
    const int previous = fw::db_session(1);
    fw::dbi_unlock(other_);
    fw::db_session(previous);
  }

  int other_ = -1;
};

TEST(SystemKeyModes, FlagWords) {
  const std::pair<const char*, int> cases[] = {
      {"00", 1}, {"10", 5},    {"01", 17}, {"11", 21}, {"1", 5},
      {"", 1},   {nullptr, 1}, {"x1", 17}, {"2Y", 1},
  };
  for (const auto& [mode, flags] : cases) {
    EXPECT_EQ(syskey_mode_flags(mode), flags) << (mode ? mode : "null");
  }
}

TEST(SequenceSteps, Odometer) {
  struct Case {
    const char* text;
    int start;
    int length;
    const char* stepped;
    int result;
  };
  const Case cases[] = {
      {"z9", 1, 2, "a0", 1},     // both wrap; the last stepped is lower case
      {"A-9", 1, 3, "B-0", -1},  // '-' is passed over, the carry goes on
      {"999", 1, 3, "000", -1},  // the whole field wraps without a report
      {"ZZ", 1, 2, "AA", -1},     {"az", 1, 2, "ba", 1},
      {"123", 1, 3, "124", -1},   {"INV000999", 4, 6, "INV001000", -1},
      {"AB99", 3, 2, "AB00", -1},  // the fixed text is never stepped
      {"--/ ", 1, 4, "--/ ", 0},   // no letter or digit
      {"12  ", 1, 4, "13  ", -1},  // trailing blanks take no carry
      {"9", 1, 5, "0", -1},        // a field past the text's end
      {"abc", 2, 0, "abc", 0},
  };
  for (const Case& c : cases) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", c.text);
    EXPECT_EQ(seq_increment(text, c.start, c.length), c.result) << c.text;
    EXPECT_STREQ(text, c.stepped) << c.text;
  }
}

// Advancing by a count leaves the field as that many single steps do: places
// of both kinds, fixed text around and inside the field, wraps of single
// places, of the whole field and of it many times over.
TEST(SequenceSteps, AdvanceEqualsRepeatedSteps) {
  struct Field {
    const char* text;
    int start;
    int length;
  };
  const Field fields[] = {
      {"000000", 1, 6}, {"z9", 1, 2},        {"A-9", 1, 3},  {"999", 1, 3},  {"ZZ", 1, 2},
      {"az", 1, 2},     {"INV000999", 4, 6}, {"AB99", 3, 2}, {"--/ ", 1, 4}, {"12  ", 1, 4},
      {"9", 1, 5},      {"a1B2", 1, 4},      {"abc", 2, 0},  {"", 1, 3},     {"00000000123", 1, 11},
  };
  const long long counts[] = {-5, 0, 1, 9, 10, 11, 25, 26, 27, 99, 100, 675, 676, 677, 1000, 12345};
  for (const Field& f : fields) {
    for (long long n : counts) {
      char stepped[32], advanced[32];
      std::snprintf(stepped, sizeof stepped, "%s", f.text);
      std::snprintf(advanced, sizeof advanced, "%s", f.text);
      for (long long i = 0; i < n; ++i) seq_increment(stepped, f.start, f.length);
      seq_advance(advanced, f.start, f.length, n);
      EXPECT_STREQ(advanced, stepped) << f.text << " + " << n;
    }
  }
}

TEST(SequenceSteps, FormatField) {
  const std::tuple<const char*, int, int> cases[] = {
      {"INV######", 4, 6}, {"AB##", 3, 2}, {"##-##", 1, 2}, {"NOHASH", 7, 0}, {"", 1, 0},
  };
  for (const auto& [format, start, length] : cases) {
    int s = -1, l = -1;
    seq_fmt_field(format, &s, &l);
    EXPECT_EQ(s, start) << format;
    EXPECT_EQ(l, length) << format;
  }
}

TEST_F(SystemKeysTest, ReadsByNameAndMode) {
  Set("TPYES", "YES");
  Set("TPLOWER", "yes");
  Set("TPNUM", "42");
  Set("TPREAL", "12.5");
  for (const char* mode : {"00", "01", "10", "11"}) {
    EXPECT_STREQ(syskey_val("TPNUM", mode), "42");
    EXPECT_EQ(syskey_yes("TPYES", mode), -1);
  }
  EXPECT_EQ(syskey_yes("TPLOWER", "00"), 0) << "case counts";
  EXPECT_EQ(syskey_yes("TPMISSING", "00"), 0);
  EXPECT_EQ(syskey_int("TPNUM", "00"), 42);
  EXPECT_DOUBLE_EQ(syskey_real("TPREAL", "00"), 12.5);
  EXPECT_STREQ(syskey_str("TPNUM"), "42");
  EXPECT_STREQ(syskey_val("TPMISSING", "00"), "");

  char value[32] = "untouched";
  EXPECT_EQ(syskey_get("TPMISSING", value), 0);
  EXPECT_STREQ(value, "untouched");
  EXPECT_EQ(syskey_get("TPNUM", value), -1);
  EXPECT_STREQ(value, "42");
  EXPECT_EQ(syskey_exists("TPNUM"), -1);
  EXPECT_EQ(syskey_exists("TPMISSING"), 0);

  EXPECT_EQ(syskeys_needed("TPNUM", "TPYES", nullptr), -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(syskeys_needed("TPNUM", "TPMISSING", "TPOTHER", nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), Msg("no_system_key", "TPMISSING") + "\n");
}

TEST_F(SystemKeysTest, LockedReadAndPut) {
  Set("TPKEY", "old");
  char row[kSysdirRowLength];
  int not_found = -1;
  EXPECT_STREQ(sysdir_read_upd("tpkey", row, &not_found), "old");
  EXPECT_EQ(not_found, 0);
  EXPECT_EQ(std::string(row, 12), "TPKEY       ");
  file_unlock(0, 2);

  std::memset(row, 'x', sizeof row);
  EXPECT_STREQ(sysdir_read_upd("TPNONE", row, &not_found), "");
  EXPECT_EQ(not_found, 1);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
  EXPECT_EQ(std::string(row, 12), "TPNONE      ");
  EXPECT_EQ(row[12], '\0');
  EXPECT_EQ(row[44], '\0');

  EXPECT_EQ(syskey_put("TPKEY", "new value"), -1);
  EXPECT_EQ(Stored("TPKEY"), "new value");
  EXPECT_EQ(syskey_put("TPNONE", "x"), 0);
  EXPECT_EQ(Stored("TPNONE"), "<missing>");
  EXPECT_EQ(syskey_put("TPKEY", "a value longer than thirty-one characters"), -1);
  EXPECT_EQ(Stored("TPKEY"), "a value longer than thirty-one");
}

TEST_F(SystemKeysTest, LockedKeyIsWaitedForEverySecond) {
  Set("TPCOUNT", "0041");
  LockElsewhere("TPCOUNT");
  tptest::FakeClock clock([&](long long now) {
    if (now == 3) ReleaseElsewhere();
  });
  char buffer[8];
  EXPECT_EQ(syskey_next("TPCOUNT", buffer, 4), -1);
  EXPECT_STREQ(buffer, "0042");
  EXPECT_EQ(clock.log(), "1000;1000;1000;");
  EXPECT_EQ(Stored("TPCOUNT"), "0042");
}

TEST_F(SystemKeysTest, CounterKeys) {
  struct Case {
    const char* value;
    int width;
    int result;
    const char* buffer;
    const char* stored;
  };
  const Case cases[] = {
      {"000999", 6, -1, "001000", "001000"},
      {"12345678", 6, 0, "123456", "12345678"},  // too long: left as it was
      {"123", 10, -1, "124       ", "124"},      // blank-padded to the width
      {"z9", 2, 1, "a0", "a0"},
      {"A-9", 3, -1, "B-0", "B-0"},
      {"--", 2, 0, "--", "--"},  // nothing to step: nothing written
  };
  for (const Case& c : cases) {
    Set("TPCOUNT", c.value);
    char buffer[32];
    EXPECT_EQ(syskey_next("TPCOUNT", buffer, c.width), c.result) << c.value;
    EXPECT_STREQ(buffer, c.buffer) << c.value;
    EXPECT_EQ(Stored("TPCOUNT"), c.stored) << c.value;
  }
  char buffer[32];
  EXPECT_EQ(syskey_next("TPNOKEY", buffer, 6), 0);
  // The row lock was given back on every path: another session can lock it.
  LockElsewhere("TPCOUNT");
  ReleaseElsewhere();
}

TEST_F(SystemKeysTest, CounterMessagesFollowTheSwitch) {
  Set("TPLONG", "12345678");
  char buffer[32];
  testing::internal::CaptureStderr();
  EXPECT_EQ(syskey_next("TPNOKEY", buffer, 6), 0);
  EXPECT_EQ(syskey_next("TPLONG", buffer, 6), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Msg("key_not_found", "TPNOKEY") + "\n" + Msg("key_too_long", "TPLONG") + "\n");
  EXPECT_EQ(syskey_msgs(1, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(syskey_next("TPNOKEY", buffer, 6), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(syskey_msgs(2, 0), 1);
}

TEST_F(SystemKeysTest, FormattedCounters) {
  struct Case {
    const char* counter;
    const char* format;
    int width;
    int result;
    const char* buffer;
    const char* stored;
  };
  const Case cases[] = {
      {"INV000123", "INV######", 9, -1, "INV000124", "INV000124"},
      {"AB99", "AB##", 4, -1, "AB00", "AB00"},
      {"AB99", "NOHASH", 6, 0, "AB99  ", "AB99"},
      {"AB1", "AB#####", 3, 0, "AB1", "AB1"},        // format longer than the width
      {"AB12345", "AB##", 4, 0, "AB12", "AB12345"},  // counter longer than the width
  };
  for (const Case& c : cases) {
    Set("TPINV", c.counter);
    Set("TPINVFMT", c.format);
    char buffer[32];
    EXPECT_EQ(syskey_next_fmt("TPINV", "TPINVFMT", buffer, c.width), c.result) << c.format;
    EXPECT_STREQ(buffer, c.buffer) << c.format;
    EXPECT_EQ(Stored("TPINV"), c.stored) << c.format;
  }
  char buffer[32];
  testing::internal::CaptureStderr();
  EXPECT_EQ(syskey_next_fmt("TPINV", "TPNOFMT", buffer, 9), 0);
  EXPECT_EQ(syskey_next_fmt("TPNOINV", "TPINVFMT", buffer, 9), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Msg("seq_key_not_found", "TPINV", "TPNOFMT") + "\n" +
                Msg("seq_key_not_found", "TPNOINV", "TPINVFMT") + "\n");

  Set("TPINV", "INV000123");
  Set("TPINVFMT", "INV######");
  EXPECT_EQ(syskey_next_fmt_n("TPINV", "TPINVFMT", buffer, 9, 3), -1);
  EXPECT_STREQ(buffer, "INV000124") << "the first of the three";
  EXPECT_EQ(Stored("TPINV"), "INV000126") << "the last of the three";
  EXPECT_EQ(syskey_next_fmt_open("TPINV", "TPINVFMT", buffer, 9), -1);
  EXPECT_STREQ(buffer, "INV000127");
  EXPECT_EQ(Stored("TPINV"), "INV000127");

  char destination[16] = "unchanged";
  EXPECT_EQ(seq_next_text("INV000200", "TPINVFMT", destination, 9), -1);
  EXPECT_STREQ(destination, "INV000201");
  EXPECT_EQ(Stored("TPINV"), "INV000127") << "no counter key is touched";
  EXPECT_EQ(seq_next_text("X", "TPNOFMT", destination, 9), 0);
}

TEST_F(SystemKeysTest, DiscreteCounterStepsTheFirstWidthCharacters) {
  Set("TPDISC", "0099/KEEP");
  char buffer[16];
  EXPECT_EQ(syskey_next_discrete("TPDISC", buffer, 4), 1);
  EXPECT_STREQ(buffer, "0100");
  EXPECT_EQ(Stored("TPDISC"), "0100/KEEP");
  Set("TPSHORT", "7");
  EXPECT_EQ(syskey_next_discrete("TPSHORT", buffer, 3), 1);
  EXPECT_STREQ(buffer, "8  ");
  EXPECT_EQ(syskey_next_discrete("TPNOKEY", buffer, 3), 0);
}

// The database refuses every rewrite of the key rows whose names begin with
// `prefix` (a trigger), as a failing disk or a constraint would.
void RefuseRewritesOf(const char* prefix) {
  std::string out, error;
  ASSERT_EQ(
      fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%sysdir.m'", &out, &error), 0)
      << error;
  const std::string table = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(table.find("sysdir.m"), std::string::npos) << out;
  const std::string sql = "CREATE TRIGGER tp_refuse BEFORE UPDATE ON \"" + table +
                          "\" WHEN OLD.name LIKE '" + prefix +
                          "%' BEGIN SELECT RAISE(ABORT, 'refused'); END";
  ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
}

// A counter whose rewrite fails gives out no number: the value stays with
// the key, so handing it out would give it twice.
TEST_F(SystemKeysTest, ACounterThatCannotBeRewrittenGivesNoNumber) {
  Set("TPREFUSED", "0041");
  Set("TPSTORED", "0041");
  RefuseRewritesOf("TPREFUSED");
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(syskey_next_discrete("TPREFUSED", buffer, 4), 0);
  EXPECT_STREQ(buffer, "    ") << "no number to use";
  EXPECT_EQ(Stored("TPREFUSED"), "0041");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(syskey_next("TPREFUSED", buffer, 4), 0);
  EXPECT_STREQ(buffer, "    ");
  EXPECT_EQ(Stored("TPREFUSED"), "0041");
  // The row lock was given back: another session can take it.
  LockElsewhere("TPREFUSED");
  ReleaseElsewhere();
  EXPECT_EQ(syskey_next_discrete("TPSTORED", buffer, 4), 1);
  EXPECT_STREQ(buffer, "0042");
}

// A value the database refuses is reported as not written, so a caller that
// steps a counter through syskey_put does not give its number out.
TEST_F(SystemKeysTest, APutTheDatabaseRefusesIsNotReportedAsWritten) {
  Set("TPREFUSED", "0041");
  RefuseRewritesOf("TPREFUSED");
  EXPECT_EQ(syskey_put("TPREFUSED", "0042"), 0);
  EXPECT_LT(*fw::Geterrcode(), 0);
  EXPECT_EQ(Stored("TPREFUSED"), "0041");
  // The row lock was given back: another session can take it.
  LockElsewhere("TPREFUSED");
  ReleaseElsewhere();
  Set("TPSTORED", "1");
  EXPECT_EQ(syskey_put("TPSTORED", "2"), -1);
  EXPECT_EQ(Stored("TPSTORED"), "2");
  EXPECT_EQ(syskey_put("TPNOKEY", "2"), 0);
}

// A group number that could not be had is blank on either path (posting
// numbers a blank group itself), never an earlier run's number nor the
// bytes of a buffer nothing was written to.
TEST_F(SystemKeysTest, AGroupNumberThatCannotBeHadIsBlank) {
  ASSERT_EQ(Stored("NLGROUPNO"), "<missing>");
  for (const char* features : {" ", "DA0651"}) {
    SCOPED_TRACE(std::string("features ") + features);
    setenv("TALLYPORT_FEATURES", features, 1);
    features_reset_caches();
    EXPECT_STREQ(nl_group_no(""), "          ") << "missing key";
  }
  Set("NLGROUPNO", "0000000010");
  RefuseRewritesOf("NLGROUPNO");
  for (const char* features : {" ", "DA0651"}) {
    SCOPED_TRACE(std::string("features ") + features);
    setenv("TALLYPORT_FEATURES", features, 1);
    features_reset_caches();
    EXPECT_STREQ(nl_group_no(""), "          ") << "rewrite refused";
    EXPECT_EQ(Stored("NLGROUPNO"), "0000000010");
  }
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
}

TEST_F(SystemKeysTest, GroupNumbers) {
  Set("NLGROUPNO", "0000000009");
  Set("NL_INSTAL", "YES");
  Set("PLNLPOST", "NO");
  Set("SLNLPOST", "YES");
  EXPECT_STREQ(nl_group_no(""), "0000000010");
  EXPECT_STREQ(nl_group_no("pl"), "UNDEFGROUP");
  EXPECT_STREQ(nl_group_no("sl"), "0000000011");
  EXPECT_STREQ(nl_group_no("nl"), "0000000012") << "other ledgers need only NL_INSTAL";
  Set("NL_INSTAL", "NO");
  EXPECT_STREQ(nl_group_no("nl"), "UNDEFGROUP");
  EXPECT_STREQ(nl_group_no(""), "0000000013");
  EXPECT_EQ(Stored("NLGROUPNO"), "0000000013");
}

TEST_F(SystemKeysTest, VatProtocolNumbers) {
  Set("SLLASTVPI", "999999");
  Set("SLLASTVPC", "000041");
  Set("PLLASTVPI", "000007");
  Set("PLLASTVPC", "000008");
  Set("NLLASTVPP", "000100");
  Set("NLLASTVPR", "000200");
  char buffer[8];
  EXPECT_EQ(vatprot_next(buffer, "SL", "INV", -1), -1);
  EXPECT_STREQ(buffer, "000001") << "999999 is followed by 1";
  EXPECT_EQ(Stored("SLLASTVPI"), "000001");
  EXPECT_EQ(vatprot_next(buffer, "PL", "", -1), -1);
  EXPECT_STREQ(buffer, "000009") << "both keys stepped, the second one answers";
  EXPECT_EQ(Stored("PLLASTVPI"), "000008");
  EXPECT_EQ(Stored("PLLASTVPC"), "000009");
  EXPECT_EQ(vatprot_current("NL"), -1);
  EXPECT_EQ(Stored("NLLASTVPP"), "000100");
  EXPECT_EQ(vatprot_reset("NL", 0), -1);
  EXPECT_EQ(Stored("NLLASTVPP"), "000000");
  EXPECT_EQ(Stored("NLLASTVPR"), "000000");

  Set("VATPROTSAM", "YES");
  EXPECT_EQ(vatprot_next(buffer, "PL", "C", 0), -1);
  EXPECT_EQ(Stored("PLLASTVPI"), "000009") << "one key, I, for the purchase ledger";
  EXPECT_EQ(vatprot_next(buffer, "NL", nullptr, 0), -1);
  EXPECT_EQ(Stored("NLLASTVPR"), "000001");
  EXPECT_EQ(Stored("NLLASTVPP"), "000000");

  EXPECT_EQ(vatprot_next(buffer, "CB", nullptr, 0), 0) << "missing, silent";
  testing::internal::CaptureStderr();
  EXPECT_EQ(vatprot_next(buffer, "CB", nullptr, -1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), Msg("system_key_missing", "CBLASTVPR") + "\n");
  EXPECT_EQ(AbortText([] { vatprot_current("CB"); }), Msg("system_key_missing", "CBLASTVPR"));
}

TEST_F(SystemKeysTest, LockedProtocolKeyIsWaitedForSilentlyWhenUnattended) {
  // Attended, the user's answer to "system_key_locked" paces the retries;
  // unattended nobody answers: each retry waits a second and shows nothing.
  Set("NLLASTVPP", "000005");
  LockElsewhere("NLLASTVPP");
  fw::set_unattended(true);
  tptest::FakeClock clock([&](long long now) {
    if (now == 2) ReleaseElsewhere();
  });
  char buffer[8];
  testing::internal::CaptureStderr();
  EXPECT_EQ(vatprot_next(buffer, "NL", "P", 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  fw::set_unattended(false);
  EXPECT_EQ(clock.log(), "1000;1000;");
  EXPECT_STREQ(buffer, "000006");
  EXPECT_EQ(Stored("NLLASTVPP"), "000006");
}

TEST_F(SystemKeysTest, LockedKeyToSetIsWaitedForSilentlyWhenUnattended) {
  // Attended, the user's answer to the caller's message paces the retries;
  // unattended nobody answers: each retry waits a second and shows nothing.
  Set("TPFLAG", "NO");
  LockElsewhere("TPFLAG");
  fw::set_unattended(true);
  tptest::FakeClock clock([&](long long now) {
    if (now == 2) ReleaseElsewhere();
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(syskey_set_asking("TPFLAG", "YES", "CMLETTPOST_locked"), -1);
  EXPECT_EQ(syskey_set_asking("TPNEWFLAG", "YES", "CMLETTPOST_locked"), -1) << "added";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  fw::set_unattended(false);
  EXPECT_EQ(clock.log(), "1000;1000;");
  EXPECT_EQ(Stored("TPFLAG"), "YES");
  EXPECT_EQ(Stored("TPNEWFLAG"), "YES");
}

TEST_F(SystemKeysTest, NamedGetters) {
  Set("PLFILESDD", "plfiles/");
  Set("BASECURR", "");
  Set("NLBASECURR", "EUR");
  Set("NLPERIOD", "03");
  Set("CUCOUNTRY", "AUS");
  Set("SLSEQCUST", "YES");
  Set("LOCALDEC", "2");
  EXPECT_STREQ(pl_files_dd(), "plfiles/");
  EXPECT_STREQ(base_curr(), "EUR") << "BASECURR empty: NLBASECURR";
  EXPECT_EQ(sl_seq_cust(), 1);
  EXPECT_EQ(local_dec(), 2);
  EXPECT_EQ(cu_country_aus(), 1);
  EXPECT_STREQ(nl_period(), "03");
  EXPECT_STREQ(sl_year(), "") << "missing";

  Set("PLFILESDD", "other/");
  Set("NLPERIOD", "04");
  Set("SLYEAR", "2024");
  EXPECT_STREQ(pl_files_dd(), "plfiles/") << "cached for the run";
  EXPECT_STREQ(nl_period(), "04") << "read at every call";
  EXPECT_STREQ(sl_year(), "2024") << "a missing key is read again";
  tptest::EndRun();
  company().MakeCurrent();
  EXPECT_STREQ(pl_files_dd(), "other/") << "the next run reads afresh";
}

using tptest::ChangeStoredKey;

TEST_F(SystemKeysTest, RunSettingsAreKeptUntilThisProcessWritesOne) {
  Set("NLCODESTR", "4-4");
  Set("NLPERIOD", "03");
  Set("NLYEAR", "26");
  Set("NLGROUPNO", "0000000001");
  EXPECT_STREQ(syskey_setting("NLYEAR"), "26");
  EXPECT_STREQ(syskey_setting("NLCODESTR"), "4-4");
  EXPECT_STREQ(syskey_setting("nlcodestr  "), "4-4") << "the name as a key";
  EXPECT_STREQ(syskey_setting("NLPERIOD"), "03");
  EXPECT_STREQ(syskey_setting("NLFORCURR"), "") << "missing";

  ChangeStoredKey("NLCODESTR", "9-9");
  ChangeStoredKey("NLPERIOD", "04");
  EXPECT_STREQ(syskey_setting("NLCODESTR"), "4-4") << "a setting is kept for the run";
  EXPECT_STREQ(syskey_setting("NLPERIOD"), "04") << "a period is read every time";
  ChangeStoredKey("NLYEAR", "27");
  EXPECT_STREQ(syskey_setting("NLYEAR"), "26") << "the nominal year is kept, as nl_year keeps it";
  EXPECT_STREQ(syskey_val("NLCODESTR", "00"), "9-9") << "plain reads are not kept";

  // Writes of other keys (a counter step, another key) keep what is kept.
  char number[16];
  ASSERT_NE(syskey_next("NLGROUPNO", number, 10), 0);
  Set("TPOTHER", "x");
  EXPECT_EQ(syskey_put("NLPERIOD", "05"), -1);
  EXPECT_STREQ(syskey_setting("NLCODESTR"), "4-4");

  // A setting written by this process is read again, whichever call wrote it.
  EXPECT_EQ(syskey_put("NLCODESTR", "5-5"), -1);
  EXPECT_STREQ(syskey_setting("NLCODESTR"), "5-5");
  Set("NLCODESTR", "6-6");
  EXPECT_STREQ(syskey_setting("NLCODESTR"), "6-6");
  ChangeStoredKey("NLCODESTR", "7-7");
  EXPECT_STREQ(syskey_setting("NLCODESTR"), "6-6");
  EXPECT_EQ(syskey_set_asking("NLFORCURR", "GBP", "record_locked"), -1);
  EXPECT_STREQ(syskey_setting("NLFORCURR"), "GBP") << "a setting added";
  EXPECT_EQ(syskey_put("NLYEAR", "28"), -1);
  EXPECT_STREQ(syskey_setting("NLYEAR"), "28") << "a year end of this process is followed";

  ChangeStoredKey("NLCODESTR", "8-8");
  tptest::EndRun();
  company().MakeCurrent();
  EXPECT_STREQ(syskey_setting("NLCODESTR"), "8-8") << "the next run reads afresh";
}

// The formats of the purchase ledger's our-reference numbers are settings
// kept for the run: a counter steps by the format read first until this
// process writes it; another counter's format is read at every step.
TEST_F(SystemKeysTest, OurReferenceFormatsAreKeptForTheRunByTheCounterSteps) {
  char buffer[32];
  char value[kSysdirValueLength + 1] = "";
  for (const char* format : {"PLOURIFORM", "PLOURCFORM"}) {
    SCOPED_TRACE(format);
    Set("TPOUR", "AB0019");
    Set(format, "AB####");
    Set("TPOTHERFMT", "AB####");
    ASSERT_EQ(syskey_next_fmt("TPOUR", format, buffer, 6), -1);
    EXPECT_STREQ(buffer, "AB0020");
    ASSERT_EQ(syskey_next_fmt("TPOUR", "TPOTHERFMT", buffer, 6), -1);
    EXPECT_STREQ(buffer, "AB0021");
    // Another program changes both formats: only the other one is followed.
    ChangeStoredKey(format, "AB##00");
    ChangeStoredKey("TPOTHERFMT", "AB##00");
    ASSERT_EQ(syskey_next_fmt("TPOUR", format, buffer, 6), -1);
    EXPECT_STREQ(buffer, "AB0022") << "the kept format";
    EXPECT_EQ(syskey_setting_get(format, value), -1);
    EXPECT_STREQ(value, "AB####");
    ASSERT_EQ(syskey_next_fmt("TPOUR", "TPOTHERFMT", buffer, 6), -1);
    EXPECT_STREQ(buffer, "AB0122") << "read at the step";
    EXPECT_EQ(syskey_setting_get("TPOTHERFMT", value), -1);
    EXPECT_STREQ(value, "AB##00");
    // Written by this process: read again.
    Set(format, "A###00");
    ASSERT_EQ(syskey_next_fmt("TPOUR", format, buffer, 6), -1);
    EXPECT_STREQ(buffer, "AB0222");
    ChangeStoredKey(format, "AB####");
    tptest::EndRun();
    company().MakeCurrent();
    EXPECT_EQ(syskey_setting_get(format, value), -1);
    EXPECT_STREQ(value, "AB####") << "the next run reads afresh";
  }
  EXPECT_EQ(syskey_setting_get("TPNOSUCHKEY", value), 0);
}

// The control-account methods, the VAT protocol's numbering and the sales
// import's customer substitutions (the SLICUST family: SLICUST and a code of
// up to three characters) are settings kept for the run; a name that only
// begins like one of them is not.
TEST_F(SystemKeysTest, ControlMethodsVatNumberingAndSubstitutionsAreKeptForTheRun) {
  struct Case {
    const char* name;
    bool kept;
  };
  const Case cases[] = {{"PLCONTMETH", true}, {"SLCONTMETH", true}, {"IECONTMETH", true},
                        {"VATPROTSAM", true}, {"SLICUST", true},    {"SLICUSTX1", true},
                        {"SLICUSTABC", true}, {"PLCONTMETHX", false},
                        {"VATPROTSA", false}, {"SLICUS", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.name, "1");
    EXPECT_STREQ(syskey_setting(c.name), "1");
    ChangeStoredKey(c.name, "2");
    EXPECT_STREQ(syskey_setting(c.name), c.kept ? "1" : "2");
    EXPECT_STREQ(syskey_val(c.name, "00"), "2") << "plain reads are not kept";
    EXPECT_EQ(syskey_put(c.name, "3"), -1);
    EXPECT_STREQ(syskey_setting(c.name), "3") << "written by this process";
  }
  ChangeStoredKey("SLICUSTX1", "4");
  tptest::EndRun();
  company().MakeCurrent();
  EXPECT_STREQ(syskey_setting("SLICUSTX1"), "4") << "the next run reads afresh";
}

TEST_F(SystemKeysTest, NamedTests) {
  const std::pair<const char*, int> widths[] = {{"0", 6}, {"11", 6}, {"", 6}, {"10", 10}, {"1", 1}};
  for (const auto& [value, width] : widths) {
    Set("CECHEQNUM", value);
    syskey_cache_clear();
    EXPECT_EQ(cheque_no_width(), width) << value;
  }
  Set("STLIFOFIFO", "FIFO");
  Set("STPSERIAL", "YES");
  *fw::Geterrcode() = -6;
  EXPECT_EQ(st_serial_fifo_lifo(), -1);
  EXPECT_EQ(*fw::Geterrcode(), -6);
  Set("STLIFOFIFO", "AVG");
  EXPECT_EQ(st_lifo_fifo(), 0);
  EXPECT_EQ(st_serial_fifo_lifo(), 0);
  Set("BA_INSTAL", "YES");
  Set("BAFORMAT", "LOCAL");
  EXPECT_EQ(ba_local_format(), 1);
  Set("EO_INSTAL", "YES");
  EXPECT_EQ(ei_or_eo_installed(), 1);
  EXPECT_EQ(sl_turnover_on(), 0);
}

TEST_F(SystemKeysTest, OtherMembers) {
  EXPECT_STREQ(strip_hyphens("12-34-5"), "12345");
  EXPECT_STREQ(strip_hyphens(std::string(150, '7').c_str()), std::string(99, '7').c_str());
  EXPECT_EQ(dict_field_exists("tp_row_test", "title"), 1);
  EXPECT_EQ(dict_field_exists("tpexpb.m", "nosuch"), 0);
  EXPECT_EQ(dict_field_exists("nosuch", "title"), 0);
}

TEST_F(SystemKeysTest, MinimumAndMaximumTexts) {
  struct Case {
    const char* text;
    int result;
    const char* message;  // shown with the name, or null
    int minimum;
    int maximum;
  };
  const Case cases[] = {
      {"", 1, nullptr, 0, 0},
      {"  ", 1, nullptr, 0, 0},
      {"5 10", 1, nullptr, 5, 10},
      {"5 0", 1, nullptr, 5, 0},
      {"7  7", 1, nullptr, 7, 7},
      {"5", 0, "two_values_needed", 5, 0},
      {"5x 10", 0, "contains_non_digit", 0, 0},
      {"12345 1", 0, "greater_than_max", 0, 0},
      {"10 5", 0, "mrfences_invalid", 10, 5},
  };
  for (const Case& c : cases) {
    int minimum = -1, maximum = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_min_max_text("MRFENCES", c.text, &minimum, &maximum), c.result) << c.text;
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, c.message ? Msg(c.message, "MRFENCES") + "\n" : "") << c.text;
    if (c.result) {
      EXPECT_EQ(minimum, c.minimum) << c.text;
      EXPECT_EQ(maximum, c.maximum) << c.text;
    }
  }
  const std::tuple<const char*, const char*, int> statuses[] = {
      {"", "0", 1}, {"0 1 4", "1", 1}, {"015", "1", 0}, {"10", "02", 0}, {"1", "0", 1},
  };
  for (const auto& [text, other, result] : statuses) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_mrreqstat(text, other), result) << text << " " << other;
    testing::internal::GetCapturedStderr();
  }
}

// Two processes step the same counter key 500 times each.
class CounterRaceTest : public tptest::EngineTest {
 protected:
  void TearDown() override {
    tptest::EndRun();
    tptest::EngineTest::TearDown();
  }
};

TEST_P(CounterRaceTest, NoNumberIsGivenTwice) {
  constexpr int kSteps = 500;
  ASSERT_EQ(fw::syskey_write("TPRACE", "00001000"), 0);
  fw::db_end_of_run(false);  // the children open connections of their own
  fw::set_sleep_enabled(false);
  const auto runs = tptest::runs_at_once(company().dir(), 2, [&](std::ostream& out) {
    for (int i = 0; i < kSteps; ++i) {
      char buffer[16];
      if (syskey_next("TPRACE", buffer, 8) == 0) return false;
      out << buffer << "\n";
    }
    return true;
  });
  fw::set_sleep_enabled(true);
  std::set<std::string> given;
  int count = 0;
  for (const auto& lines : runs) {
    for (const std::string& line : lines) {
      given.insert(line);
      ++count;
    }
  }
  EXPECT_EQ(count, 2 * kSteps);
  EXPECT_EQ(given.size(), static_cast<size_t>(2 * kSteps)) << "a number was given twice";
  EXPECT_EQ(*given.begin(), "00001001");
  EXPECT_EQ(*given.rbegin(), "00002000");
  EXPECT_EQ(Stored("TPRACE"), "00002000");
}

INSTANTIATE_TEST_SUITE_P(Engines, CounterRaceTest, tptest::AllEngines(), tptest::EngineParamName);

// Group numbers taken ahead for a run: on PostgreSQL the key goes forward a
// block at a time, on SQLite every number is a single step; the numbers a
// run hands out are the same on both.
class GroupNumbersAheadTest : public tptest::EngineTest {
 protected:
  void TearDown() override {
    if (!IsSkipped()) tptest::EndRun();
    tptest::EngineTest::TearDown();
  }
  bool Ahead() const { return engine() == tptest::Engine::kPostgres; }
  static std::string Next() { return nl_group_no(""); }
  static std::string Number(long long n) {
    char text[16];
    std::snprintf(text, sizeof text, "%010lld", n);
    return text;
  }
};

TEST_P(GroupNumbersAheadTest, GroupNumbersTakenAheadForARun) {
  ASSERT_EQ(fw::syskey_write("NLGROUPNO", "0000000100"), 0);
  // A run of 300 groups: the numbers follow one another through blocks of
  // 2, 4, ... 128; the key stands at the end of the block in hand.
  EXPECT_EQ(nl_group_ahead_begin(), Ahead());
  EXPECT_FALSE(nl_group_ahead_begin()) << "a holding already on is its beginner's";
  EXPECT_EQ(Next(), Number(101));
  EXPECT_EQ(Stored("NLGROUPNO"), Number(Ahead() ? 102 : 101));
  EXPECT_EQ(Next(), Number(102));
  EXPECT_EQ(Next(), Number(103));
  EXPECT_EQ(Stored("NLGROUPNO"), Number(Ahead() ? 106 : 103)) << "a block of 4 after 2";
  for (long long n = 104; n <= 400; ++n) ASSERT_EQ(Next(), Number(n));
  // Blocks 2 + 4 + ... + 128 = 254, then 128 more: 382 numbers taken.
  EXPECT_EQ(Stored("NLGROUPNO"), Number(Ahead() ? 482 : 400));
  // The unused numbers go back at the end.
  nl_group_ahead_end();
  EXPECT_EQ(Stored("NLGROUPNO"), Number(400));
  EXPECT_EQ(Next(), Number(401)) << "single steps after the run";

  // Another run steps the key while this one holds a block: the numbers
  // this run did not hand out stay a gap, and none is handed out twice.
  EXPECT_EQ(nl_group_ahead_begin(), Ahead());
  EXPECT_EQ(Next(), Number(402));
  char other[16] = "";
  ASSERT_EQ(syskey_next_discrete("NLGROUPNO", other, 10), 1);
  EXPECT_STREQ(other, Number(Ahead() ? 404 : 403).c_str()) << "after this run's block";
  nl_group_ahead_end();
  EXPECT_EQ(Stored("NLGROUPNO"), other) << "not put back over the other run's number";
  EXPECT_EQ(Next(), Number(Ahead() ? 405 : 404));

  // A run that ends without putting back (killed, aborted) leaves its
  // block's unused numbers as a gap; the next run goes on after them.
  EXPECT_EQ(nl_group_ahead_begin(), Ahead());
  EXPECT_EQ(Next(), Number(Ahead() ? 406 : 405));
  tptest::EndRun();
  company().MakeCurrent();
  EXPECT_EQ(Next(), Number(Ahead() ? 408 : 406));
  nl_group_ahead_end();  // nothing held: nothing written
  EXPECT_EQ(Stored("NLGROUPNO"), Number(Ahead() ? 408 : 406));
}

// Two runs take group numbers ahead at once, each a block at a time: every
// number is handed out once.
TEST_P(GroupNumbersAheadTest, NoGroupNumberIsGivenTwiceByRunsAtOnce) {
  constexpr int kGroups = 400;
  ASSERT_EQ(fw::syskey_write("NLGROUPNO", "0000001000"), 0);
  fw::db_end_of_run(false);  // the children open connections of their own
  const auto runs = tptest::runs_at_once(company().dir(), 2, [&](std::ostream& out) {
    nl_group_ahead_begin();
    for (int i = 0; i < kGroups; ++i) {
      const std::string number = Next();
      if (number.find_first_not_of(' ') == std::string::npos) return false;
      out << number << "\n";
    }
    nl_group_ahead_end();
    return true;
  });
  std::set<std::string> given;
  int count = 0;
  for (const auto& lines : runs) {
    std::string previous;
    for (const std::string& line : lines) {
      EXPECT_GT(line, previous) << "a run's numbers rise";
      previous = line;
      given.insert(line);
      ++count;
    }
  }
  EXPECT_EQ(count, 2 * kGroups);
  EXPECT_EQ(given.size(), static_cast<size_t>(2 * kGroups)) << "a number was given twice";
  EXPECT_GE(Stored("NLGROUPNO"), *given.rbegin());
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupNumbersAheadTest, tptest::AllEngines(),
                         tptest::EngineParamName);

// Protocol numbers taken ahead inside a transaction.
class ProtocolsAheadTest : public tptest::EngineTest {
 protected:
  void TearDown() override {
    vatprot_ahead_drop();
    tptest::EndRun();
    tptest::EngineTest::TearDown();
  }
  static std::string Next(const char* letters) {
    char buffer[8] = "";
    EXPECT_EQ(vatprot_next(buffer, "PL", letters, 1), -1);
    return buffer;
  }
  // A savepoint with the number `take` hands out under it; rolled back or
  // kept.
  template <typename Take>
  static std::string UnderSavepoint(Take take, bool keep) {
    EXPECT_EQ(fw::dbi_savepointx(), 0);
    vatprot_ahead_mark();
    std::string number = take();
    if (keep) {
      EXPECT_EQ(fw::dbi_release_savepointx(), 0);
      vatprot_ahead_release();
    } else {
      EXPECT_EQ(fw::dbi_rollback_savepointx(), 0);
      vatprot_ahead_undo();
    }
    return number;
  }
  static std::string UnderSavepoint(const char* letters, bool keep) {
    return UnderSavepoint([letters] { return Next(letters); }, keep);
  }
};

TEST_P(ProtocolsAheadTest, NumbersFollowSingleStepsAndRolledBackOnesComeAgain) {
  ASSERT_EQ(fw::syskey_write("PLLASTVPI", "000040"), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTVPC", "999998"), 0);
  vatprot_ahead_begin("PL");
  fw::dbi_beginx();
  // Rolled back with the step that took the block, then with a number from
  // memory: each is handed out again, no gap.
  EXPECT_EQ(UnderSavepoint("INV", false), "000041");
  EXPECT_EQ(UnderSavepoint("INV", true), "000041");
  EXPECT_EQ(UnderSavepoint("INV", false), "000042");
  EXPECT_EQ(UnderSavepoint("INV", true), "000042");
  // On past the block of a hundred, and a second key that wraps.
  std::set<std::string> given = {"000041", "000042"};
  std::string last;
  for (int i = 0; i < 150; ++i) {
    last = Next("INV");
    given.insert(last);
  }
  EXPECT_EQ(given.size(), 152u) << "a number was given twice";
  EXPECT_EQ(last, "000192");
  EXPECT_EQ(Next("CRN"), "999999");
  EXPECT_EQ(UnderSavepoint("CRN", true), "000001");
  EXPECT_EQ(vatprot_ahead_end(), -1);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(Stored("PLLASTVPI"), "000192") << "the last number handed out";
  EXPECT_EQ(Stored("PLLASTVPC"), "000001");
  // Afterwards every step is single again.
  EXPECT_EQ(Next("INV"), "000193");
  EXPECT_EQ(Stored("PLLASTVPI"), "000193");
}

// A text counter (the master database's batch register numbers): the same
// numbers one step each would give, a rolled-back savepoint's numbers
// handed out again, the counter left at the last number handed out.
TEST_P(ProtocolsAheadTest, TextCounterNumbersFollowSingleStepsAndGoBackWithASavepoint) {
  ASSERT_EQ(fw::syskey_write("SLLASTVPI", "000097"), 0);
  auto take = [](const char* name) {
    char buffer[8] = "";
    EXPECT_EQ(vatprot_ahead_text(name, 6, buffer), -1) << name;
    return std::string(buffer);
  };
  auto under_savepoint = [&](const char* name, bool keep) {
    return UnderSavepoint([&] { return take(name); }, keep);
  };
  // Outside a holding nothing is handed out.
  fw::dbi_beginx();
  char blank[8] = "x";
  EXPECT_EQ(vatprot_ahead_text("SLLASTVPI", 6, blank), 0);
  EXPECT_STREQ(blank, "");
  ASSERT_EQ(fw::dbi_abortx(), 0);

  vatprot_ahead_begin("SL");
  fw::dbi_beginx();
  // The step that took the block rolled back, then a number from memory.
  EXPECT_EQ(under_savepoint("SLLASTVPI", false), "000098");
  EXPECT_EQ(under_savepoint("SLLASTVPI", true), "000098");
  EXPECT_EQ(under_savepoint("SLLASTVPI", false), "000099");
  std::set<std::string> given = {"000098"};
  std::string last;
  for (int i = 0; i < 150; ++i) {
    last = take("SLLASTVPI");
    given.insert(last);
  }
  EXPECT_EQ(given.size(), 151u) << "a number was given twice";
  EXPECT_EQ(*given.begin(), "000098");
  EXPECT_EQ(last, "000248") << "no gap past the block of a hundred";
  // Single protocol steps of the same key (a nested run) and text again
  // take the same held numbers on.
  char single[8] = "";
  EXPECT_EQ(vatprot_next(single, "SL", "INV", 1), -1);
  EXPECT_STREQ(single, "000249");
  EXPECT_EQ(take("SLLASTVPI"), "000250");
  // A counter not on file starts at zero.
  EXPECT_EQ(take("TPLASTVPT"), "000001");
  EXPECT_EQ(vatprot_ahead_end(), -1);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(Stored("SLLASTVPI"), "000250") << "the last number handed out";
  EXPECT_EQ(Stored("TPLASTVPT"), "000001");
}

INSTANTIATE_TEST_SUITE_P(Engines, ProtocolsAheadTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
