/*
 * Checks how missing nominal accounts are generated from a cost centre and an account row, how the
 * new rows are audited, and how a posting account is read or created on demand. Most tests store a
 * few cost and account rows, make one call, then read the master and audit tables back through
 * handles of their own, so they see what was really written. The fixtures build on each other: the
 * generation fixture stores the rows that parents need, and the lookup fixture adds the permission
 * key and the full account row. The main path and a rollback are repeated on each database engine.
 */
#include "nominal/nl_account_gen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/codes_test_env.h"
#include "foundation/nl_validation.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/report.h"
#include "maintenance/nl_master_audit.h"
#include "nominal/nl_services.h"

namespace tp {
namespace {

using tptest::Row;

constexpr char kNlDir[] = "nlfiles/";
// Code structure 3-2-1 under a cost centre of 3: the account part of
// 100-20-3 is "20-3".
constexpr int kSegments[kNlSegmentCount] = {3, 2, 1, 0, 0};
// Both lengths leave out the separator between the parts: 3 for "100", 1 for the dash and 4 for
// "20-3" give the 8 characters of "100-20-3".
constexpr int kCcLength = 3;
constexpr int kAccLength = 4;

Row CostRow(const char* code, const char* description, const char* currency) {
  Row row(kNlcostRowLength);
  row.Text(0, code).Text(kNlcostDescOffset, description).Text(kNlcostFieldOffset, currency);
  row.Text(kNlcostCreateOffset, "Y");
  return row;
}

// The four flags lie two bytes apart, one character and its terminator each, and carry different
// letters so that a flag copied to the wrong place shows up in the "BYSD" comparison.
Row AccountRow(const char* code, const char* description, const char* currency) {
  Row row(kNlaccRowLength);
  row.Text(0, code)
      .Text(kNlaccDescOffset, description)
      .Text(kNlaccFlagOffset, "B")
      .Text(kNlaccFlagOffset + 2, "Y")
      .Text(kNlaccFlagOffset + 4, "S")
      .Text(kNlaccFlagOffset + 6, "D")
      .Text(kNlaccFlagOffset + 8, "ELEVEN CHRS")
      .Text(kNlaccText1Offset, "TEXT ONE")
      .Text(kNlaccText2Offset, "A THIRTY-ONE CHARACTER TEXT....")
      .Text(kNlaccSuspendedOffset, "N")
      .Text(kNlaccCreateOffset, "Y")
      .Text(kNlaccSecurityOffset, "SEC12")
      .Text(kNlaccCurrencyOffset, currency)
      .Double(212, 99.5);  // a balance of the account: not carried over
  return row;
}

// Reads the rows of a table of the nominal directory in key order.
std::vector<Row> Rows(const char* file, int length) {
  std::vector<Row> rows;
  int handle = fw::dbi_open((std::string(kNlDir) + file).c_str(), fw::kOpenRead);
  EXPECT_GE(handle, 0) << file;
  char key[64] = "";
  // The first pass positions on the lowest key and later passes step on from there; the first read
  // that fails ends the loop. Each pass takes a new zeroed row, so nothing of the row before can
  // show through.
  for (int mode = fw::kReadFirst;; mode = fw::kReadNext) {
    Row row(length);
    if (!fw::dbi_read(handle, mode, key, 1, 0, row.data(), length)) break;
    rows.push_back(row);
  }
  fw::dbi_close(handle);
  return rows;
}

// The codes of "nlmast.m" without their padding, joined by "|".
std::string MasterCodes() {
  std::string codes;
  for (const Row& row : Rows("nlmast.m", kNlMastRowLength)) {
    std::string code = row.At(0);
    // For "100" padded to 16 the last non-blank is at index 2, so everything from 3 on goes. An
    // all-blank code gives npos, which wraps to 0 when 1 is added and empties the string.
    code.erase(code.find_last_not_of(' ') + 1);
    codes += (codes.empty() ? "" : "|") + code;
  }
  return codes;
}

// The master row of `code`; a zeroed row when it is missing.
Row Master(const char* code) {
  Row row(kNlMastRowLength);
  int handle = fw::dbi_open("nlfiles/nlmast.m", fw::kOpenRead);
  char key[32];
  std::snprintf(key, sizeof key, "%s", code);
  fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row.data(), kNlMastRowLength);
  fw::dbi_close(handle);
  return row;
}

// Stores cost centre 100 and the account row "20", which the parent "100-20" needs for its
// description. The row for "20-3" is deliberately not stored, because Generate hands it over in
// memory.
class NlAccountGenTest : public tptest::CodesTest {
 protected:
  void SetUp() override {
    CodesTest::SetUp();
    Put(kNlcostTable, CostRow("100", "Head office ", "EUR"));
    Put(kNlaccTable, AccountRow("20", "Expenses", "GBP"));
  }

  // Generates `code` from cost centre 100 and the account "20-3".
  static int Generate(const char* code, int cc_length = kCcLength,
                      const int* segments = kSegments) {
    // The requested code takes its texts from these two rows as given. Only the parents depend on
    // stored account rows, which is why "Travel" can turn up in a result without being in the
    // account table.
    Row cc = CostRow("100", "Head office ", "EUR");
    Row account = AccountRow("20-3", "Travel", "USD");
    return nl_generate_accounts(code, kNlDir, cc.data(), account.data(), cc_length, kAccLength,
                                segments);
  }

  // Every column but the code and description stays zero, so a test can recognise this row by its
  // description after a generation that should have left it alone.
  static void PutMaster(const char* code, const char* description) {
    Row row(kNlMastRowLength);
    row.Text(0, code).Text(kNlmastDescOffset, description);
    Put(kNlmastTable, row);
  }
};

// The code is 8 long, its parent 6 ("100-20") and the next one 3 ("100"), where the walk ends. For
// "100-20" the account part after the cost centre and dash is "20", so the text comes from the
// stored "Expenses" row and not from the "Travel" row passed in.
TEST_F(NlAccountGenTest, CodeGeneratesItsMissingParentsSegmentBySegment) {
  EXPECT_EQ(Generate("100-20-3"), 0);
  EXPECT_EQ(MasterCodes(), "100|100-20|100-20-3");

  Row parent = Master("100-20");
  EXPECT_EQ(parent.At(kNlmastDescOffset), "Head office Expenses")
      << "the parent's own account row, read by its account part";
  EXPECT_EQ(parent.At(kNlmastCcFieldOffset), "EUR");
  EXPECT_EQ(parent.At(kNlmastText1Offset), "TEXT ONE");
}

// The account row is in USD and the cost centre in EUR, so the expected EUR shows which one wins.
// The tails start after each segment and its dash: position 4 gives "20-3" and position 7 gives
// "3", while the two unused segments leave blanks.
TEST_F(NlAccountGenTest, GeneratedRowCarriesTheCostCentreAndAccountColumns) {
  ASSERT_EQ(Generate("100-20-3"), 0);
  Row row = Master("100-20-3");
  EXPECT_EQ(row.At(0), "100-20-3        ") << "left-justified in 16";
  EXPECT_EQ(row.At(18), "100-20-3        ");
  EXPECT_EQ(row.At(36), "20-3        ") << "the tails of the code";
  EXPECT_EQ(row.At(52), "3        ");
  EXPECT_EQ(row.At(66), " ");
  EXPECT_EQ(row.At(78), " ");
  EXPECT_EQ(row.At(kNlmastDescOffset), "Head office Travel");
  std::string flags;
  // Steps of two skip the terminator that follows each one-character flag.
  for (int i = 0; i < 4; ++i) flags += row.At(kNlmastFlagOffset + 2 * i);
  EXPECT_EQ(flags, "BYSD");
  EXPECT_EQ(row.At(kNlmastFlagOffset + 8), "ELEVEN CHRS");
  EXPECT_EQ(row.At(kNlmastText1Offset), "TEXT ONE");
  EXPECT_EQ(row.At(kNlmastText2Offset), "A THIRTY-ONE CHARACTER TEXT....");
  EXPECT_EQ(row.At(kNlmastSuspendedOffset), "N");
  for (int offset : {186, 198, 210}) EXPECT_EQ(row.At(offset), std::string(10, ' ')) << offset;
  EXPECT_EQ(row.At(kNlmastCcFieldOffset), "EUR") << "the cost centre's currency";
  EXPECT_EQ(row.At(kNlmastSecurityOffset), "SEC12");
  // The rest of the row is compared byte by byte, which covers numbers of any type at once, since
  // a zero integer and a double of 0.0 are both all zero bits.
  EXPECT_EQ(std::string(row.data() + 232, kNlMastRowLength - 232),
            std::string(kNlMastRowLength - 232, '\0'))
      << "every balance and period amount 0";
}

// A code no longer than the first segment has parent length 0, so there is nothing to look for
// above it.
TEST_F(NlAccountGenTest, CodeOfTheFirstSegmentsLengthGeneratesOnlyItself) {
  EXPECT_EQ(Generate("100"), 0);
  EXPECT_EQ(MasterCodes(), "100");
}

// The row examined is "100", generated as the parent of the requested "100-20". Its account part
// is empty, so no account supplies texts, flags or security, and only the cost centre's
// description and currency remain.
TEST_F(NlAccountGenTest, BlankAccountPartGivesBlankAccountColumns) {
  ASSERT_EQ(Generate("100-20"), 0);
  Row row = Master("100");
  EXPECT_EQ(row.At(kNlmastDescOffset), "Head office ") << "the cost centre's description alone";
  EXPECT_EQ(row.At(kNlmastFlagOffset), "");
  EXPECT_EQ(row.At(kNlmastText1Offset), "");
  EXPECT_EQ(row.At(kNlmastSecurityOffset), "");
  EXPECT_EQ(row.At(kNlmastCcFieldOffset), "EUR");
}

// The walk upwards ends at the first parent that exists. "100" is missing here and stays missing,
// so an existing account does not guarantee that all the levels above it exist.
TEST_F(NlAccountGenTest, ExistingParentStopsEvenWhenAGrandparentIsMissing) {
  PutMaster("100-20", "Kept");
  EXPECT_EQ(Generate("100-20-3"), 0);
  EXPECT_EQ(MasterCodes(), "100-20|100-20-3");
  EXPECT_EQ(Master("100-20").At(kNlmastDescOffset), "Kept");
}

// The requested code is already stored, so its own write fails while both parents are still
// created. The result stays 0, which means a caller cannot tell from it whether the row was
// written by this call.
TEST_F(NlAccountGenTest, FailingWriteLeavesAnotherUsersRowAndGoesOn) {
  Key("NLAUDTRAIL", "YES");
  PutMaster("100-20-3", "Another user's");
  EXPECT_EQ(Generate("100-20-3"), 0);
  EXPECT_EQ(MasterCodes(), "100|100-20|100-20-3");
  EXPECT_EQ(Master("100-20-3").At(kNlmastDescOffset), "Another user's");
  std::string audited;
  for (const Row& row : Rows("nlamast.m", kNlamastRowLength)) audited += row.At(0) + ";";
  EXPECT_EQ(audited, "100             ;100-20          ;")
      << "only the rows this call created are audited as created";
}

// With a cost-centre length of 0 the account part starts at the first character, so the parent
// "SALE" is looked up in the account table under its whole code. The zeroed cost row adds nothing
// to the description, and the currency falls back to the account's: JPY from the row passed in,
// CHF from the stored one.
TEST_F(NlAccountGenTest, WithoutCostCentreTheAccountGivesDescriptionAndCurrency) {
  Put(kNlaccTable, AccountRow("SALE", "Sales", "CHF"));
  // Structure 4-2 without a cost centre: the account is the first 4.
  const int segments[kNlSegmentCount] = {4, 2, 0, 0, 0};
  Row account = AccountRow("SALE-01", "Sales north", "JPY");
  Row cc(kNlcostRowLength);
  ASSERT_EQ(nl_generate_accounts("SALE-01", kNlDir, cc.data(), account.data(), 0, 4, segments), 0);
  EXPECT_EQ(MasterCodes(), "SALE|SALE-01");
  EXPECT_EQ(Master("SALE-01").At(kNlmastDescOffset), "Sales north");
  EXPECT_EQ(Master("SALE-01").At(kNlmastCcFieldOffset), "JPY");
  EXPECT_EQ(Master("SALE").At(kNlmastDescOffset), "Sales");
  EXPECT_EQ(Master("SALE").At(kNlmastCcFieldOffset), "CHF");
}

// Boundaries count the dashes: 3-2-1 ends its segments at 3, 3+1+2=6 and 6+1+1=8. The parent is
// the longest boundary shorter than the code, so 4-4-2 with boundaries 4, 9 and 12 gives 9 for a
// code of 12. A segment of length 0 ends the structure, and with no segments at all the answer is
// 0.
TEST_F(NlAccountGenTest, ParentLengthFollowsTheSegmentBoundaries) {
  struct {
    int code_length;
    std::vector<int> segments;
    int parent;
  } cases[] = {
      {8, {3, 2, 1, 0, 0}, 6},                             // 100-20-3 -> 100-20
      {6, {3, 2, 1, 0, 0}, 3},                             // 100-20 -> 100
      {3, {3, 2, 1, 0, 0}, 0},                             // the first segment has no parent
      {2, {3, 2, 1, 0, 0}, 0},                             // shorter than the first segment
      {12, {4, 4, 2, 0, 0}, 9},                            // 4-4-2
      {14, {2, 2, 2, 2, 2}, 11}, {8, {3, 2, 0, 0, 0}, 6},  // a code longer than its structure
      {5, {0, 0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nl_parent_length(c.code_length, c.segments.data()), c.parent)
        << "length " << c.code_length << " first segment " << c.segments[0];
  }
}

// NLAUDTRAIL decides whether the generated rows are audited, in any case.
struct AuditCase {
  // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores and
  // must differ between cases.
  const char* name;
  const char* value;
  // Generating "100-20-3" creates three accounts, "100", "100-20" and itself, and each leaves one
  // audit row when the trail is on.
  int audit_rows;
};

// Deriving from the generation fixture as well gives each parameter value a fresh setup with the
// stored cost centre and account, so audit rows never add up across values.
class NlAccountAuditTest : public NlAccountGenTest,
                           public ::testing::WithParamInterface<AuditCase> {};

TEST_P(NlAccountAuditTest, AuditTrailKeyInAnyCase) {
  Key("NLAUDTRAIL", GetParam().value);
  ASSERT_EQ(Generate("100-20-3"), 0);
  EXPECT_EQ(Rows("nlamast.m", kNlamastRowLength).size(),
            static_cast<size_t>(GetParam().audit_rows));
}

INSTANTIATE_TEST_SUITE_P(Values, NlAccountAuditTest,
                         ::testing::Values(AuditCase{"upper", "YES", 3},
                                           AuditCase{"lower", "yes", 3},
                                           AuditCase{"mixed", "yEs", 3}, AuditCase{"no", "NO", 0},
                                           AuditCase{"empty", "", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Date, time and user are fixed through the environment so that the audit columns can be compared
// exactly; the four-digit year is stored with two. "Travel" appears although the code is just
// "100", because a requested code uses the account row it is given, unlike a "100" made as a
// parent.
TEST_F(NlAccountGenTest, AuditLineCopiesTheRowWithTypeDateTimeAndUser) {
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "15/03/2024");
  tptest::ScopedSettingsEnv time("TALLYPORT_TIME", "10:20:30");
  tptest::ScopedSettingsEnv user("TALLYPORT_USER", "controller1");
  Key("NLAUDTRAIL", "YES");
  ASSERT_EQ(Generate("100"), 0);
  std::vector<Row> audit = Rows("nlamast.m", kNlamastRowLength);
  ASSERT_EQ(audit.size(), 1u);
  const Row& line = audit[0];
  EXPECT_EQ(line.At(0), "100             ");
  EXPECT_EQ(line.At(kNlmastDescOffset), "Head office Travel");
  EXPECT_EQ(line.At(kNlmastCcFieldOffset), "EUR");
  EXPECT_EQ(line.At(kNlamastTypeOffset), "c");
  EXPECT_EQ(line.At(kNlamastDateOffset), "15/03/24");
  EXPECT_EQ(line.At(kNlamastTimeOffset), "10:20:30");
  EXPECT_EQ(line.At(kNlamastUserOffset), "controlle") << "the first 9 characters";
}

// The checked columns up to 1168 keep their offset in the audit row, while the amount at 1176 and
// the flag at 1184 move to offsets of the audit table's own. Only the first letter of the type is
// kept, so "changed" is stored as "c", the same letter that generated rows carry.
TEST_F(NlAccountGenTest, AuditLineKeepsOffsetsAndTakesTheFirstTypeCharacter) {
  Row master(kNlMastRowLength);
  master.Text(0, "A-CODE-LONGER-THAN-16")
      .Text(36, "FIFTEEN-CHARS-X")
      .Double(248, 1.5)
      .Double(232, 7.0)  // the opening-period balance: not copied
      .Double(1168, -2.25)
      .Double(1176, 3.5)
      .Text(1184, "Y");
  int handle = fw::dbi_open("nlfiles/nlamast.m", fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  nl_master_audit(handle, master.data(), 0, "", "changed");
  fw::dbi_close(handle);
  std::vector<Row> audit = Rows("nlamast.m", kNlamastRowLength);
  ASSERT_EQ(audit.size(), 1u);
  const Row& line = audit[0];
  // The number is copied out because a position in a character buffer need not be aligned for a
  // double.
  auto number = [&line](int offset) {
    double value;
    std::memcpy(&value, line.data() + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(line.At(0), "A-CODE-LONGER-TH") << "cut to 16";
  EXPECT_EQ(line.At(36), "FIFTEEN-CHARS-X");
  EXPECT_EQ(line.At(kNlamastTypeOffset), "c");
  // Starting from -1 makes the expected 0 prove that the value came from the row.
  std::int32_t counter = -1;
  std::memcpy(&counter, line.data() + kNlamastCounterOffset, sizeof counter);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(number(240), 0.0);
  EXPECT_EQ(number(248), 1.5);
  EXPECT_EQ(number(1168), -2.25);
  EXPECT_EQ(line.At(kNlamastFlagOffset), "Y");
  EXPECT_EQ(number(kNlamastAmountOffset), 3.5);
}

// The printed mode writes the program's name and the audit line to the run
// log; any other mode prints nothing. Both write the row.
TEST_F(NlAccountGenTest, PrintedModeLogsTheProgramAndTheAuditLine) {
  auto log_lines = [] {
    std::vector<std::string> lines;
    std::ifstream in(fw::run_log_path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  Row master(kNlMastRowLength);
  master.Text(0, "4000-10");
  int handle = fw::dbi_open("nlfiles/nlamast.m", fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  // The log may already hold lines from earlier work, so the test compares line counts and indexes
  // from this point instead of expecting an empty log.
  const size_t before = log_lines().size();
  nl_master_audit(handle, master.data(), 0, "Journal", "changed");
  EXPECT_EQ(log_lines().size(), before) << "nothing printed in mode 0";
  nl_master_audit(handle, master.data(), kNlAuditPrinted, "Journal", "changed");
  fw::dbi_close(handle);
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), before + 2);
  // Each entry is "<date> <time> <program> <user>: <text>", trailing blanks
  // dropped (no program runs in this test: its name is empty).
  const std::string& program = lines[before];
  const std::string name = fw::getprog();
  // With a program name the line must end in ": name". With an empty name the blank after the
  // colon has been dropped too, so just the colon is left to compare.
  const std::string entry = name.empty() ? std::string(":") : ": " + name;
  EXPECT_EQ(program.compare(program.size() - entry.size(), entry.size(), entry), 0) << program;
  const std::string& audit = lines[before + 1];
  EXPECT_NE(audit.find(": Nominal account 4000-10 audit changed post type J"), std::string::npos)
      << audit;
  EXPECT_EQ(Rows("nlamast.m", kNlamastRowLength).size(), 2u);
}

// ---------------------------------------------------------------------------
// Reading or creating a posting account

class NlAccountGetTest : public NlAccountGenTest {
 protected:
  // The lookup reads its cost centre and account from the tables, unlike Generate, so "20-3" has
  // to be stored here. Creation also needs NLAUTO on and the create flags that the row builders
  // set to "Y".
  void SetUp() override {
    NlAccountGenTest::SetUp();
    Key("NLAUTO", "YES");
    Put(kNlaccTable, AccountRow("20-3", "Travel", "USD"));
  }
  // Runs nl_account_get_or_create; the currency out in *currency.
  static int Get(const char* code, int cc_length, std::string* currency, const char* dir = kNlDir) {
    // The marker is no real currency, so a test that finds it again knows the call left the
    // caller's buffer untouched.
    char out[kNlCurrencySize] = "---";
    int result = nl_account_get_or_create(code, cc_length, kAccLength, kSegments, dir, out);
    *currency = out;
    return result;
  }
};

TEST_F(NlAccountGetTest, ExistingAccountGivesItsCurrency) {
  Row row(kNlMastRowLength);
  row.Text(0, "100-20-3").Text(kNlmastCcFieldOffset, "SEK");
  Put(kNlmastTable, row);
  std::string currency;
  EXPECT_EQ(Get("100-20-3", kCcLength, &currency), 0);
  EXPECT_EQ(currency, "SEK");
  EXPECT_EQ(Get("100-20-3", 0, &currency), 0) << "found before the cost-centre length counts";
  EXPECT_EQ(MasterCodes(), "100-20-3");
}

// Without a cost-centre length a missing account is not created, even though NLAUTO is on and
// every row it would need is stored. The empty code list shows that no parent was written either.
TEST_F(NlAccountGetTest, MissingAccountWithoutCostCentreLengthIsRefused) {
  std::string currency;
  EXPECT_EQ(Get("100-20-3", 0, &currency), -1);
  EXPECT_EQ(currency, "---") << "left alone";
  EXPECT_EQ(MasterCodes(), "");
}

TEST_F(NlAccountGetTest, CreatableAccountIsGeneratedWithItsParents) {
  tptest::ScopedSettingsEnv group("TALLYPORT_GROUP", "ACC");
  Key("SECURITY", "YES");  // no security rows: access is granted
  std::string currency;
  EXPECT_EQ(Get("100-20-3", kCcLength, &currency), 0);
  EXPECT_EQ(currency, "EUR") << "the cost centre's currency";
  EXPECT_EQ(MasterCodes(), "100|100-20|100-20-3");
  EXPECT_EQ(Master("100-20-3").At(kNlmastDescOffset), "Head office Travel");
}

// Each case withholds one permission and grants the other: first the NLAUTO key is off while the
// account allows creation, then the key is on while the account forbids it. Both are therefore
// needed, and a refusal must not leave parents behind.
TEST_F(NlAccountGetTest, RefusedCreationChangesNothing) {
  struct {
    const char* code;
    const char* nlauto;
    const char* account;
    const char* account_create;
  } cases[] = {{"100-20-4", "NO", "20-4", "Y"}, {"100-20-5", "YES", "20-5", "N"}};
  for (const auto& c : cases) {
    Key("NLAUTO", c.nlauto);
    Row account = AccountRow(c.account, "Other", "USD");
    account.Text(kNlaccCreateOffset, c.account_create);
    Put(kNlaccTable, account);
    std::string currency;
    EXPECT_EQ(Get(c.code, kCcLength, &currency), -1) << c.code;
    EXPECT_EQ(currency, "---") << c.code;
    EXPECT_EQ(MasterCodes(), "") << c.code;
  }
}

// A generation can return 0 although the code itself was not written, so success is reported to
// the caller only when the account is really there. The currency buffer keeps its marker on this
// path too.
TEST_F(NlAccountGetTest, AccountThatCouldNotBeWrittenIsNotReportedCreated) {
  // A nominal directory outside every company: nothing opens there.
  std::string outside = company().dir() + "/../outside/";
  std::string currency;
  EXPECT_EQ(Get("100-20-3", kCcLength, &currency, outside.c_str()), -1);
  EXPECT_EQ(currency, "---");
}

// The first code is read from the table and the second is generated during the call, and both must
// fill the caller's row in the same way. The codes are compared without trailing blanks because
// the stored row was written unpadded.
TEST_F(NlAccountGetTest, RowVariantHandsBackTheAccountsRow) {
  Row kept(kNlMastRowLength);
  kept.Text(0, "100-20-3").Text(kNlmastCcFieldOffset, "SEK").Text(kNlmastDescOffset, "Kept");
  Put(kNlmastTable, kept);
  struct {
    const char* code;
    const char* currency;
    const char* description;
  } cases[] = {{"100-20-3", "SEK", "Kept"}, {"100-20-4", "EUR", "Head office Other"}};
  Put(kNlaccTable, AccountRow("20-4", "Other", "USD"));
  for (const auto& c : cases) {
    char currency[kNlCurrencySize] = "---";
    Row row(kNlMastRowLength);
    EXPECT_EQ(nl_account_get_or_create_row(c.code, kCcLength, kAccLength, kSegments, kNlDir,
                                           currency, row.data()),
              0)
        << c.code;
    EXPECT_STREQ(currency, c.currency) << c.code;
    EXPECT_EQ(row.At(0).substr(0, row.At(0).find_last_not_of(' ') + 1), c.code)
        << "a generated row holds its code padded";
    EXPECT_EQ(row.At(kNlmastDescOffset), c.description) << c.code;
  }
}

// The ledger stays open from one lookup to the next: a lookup still sees
// rows written after the one before, a lookup in another directory reads
// there, and the run's close-all leaves nothing stale behind. A refused code
// leaves the error cell clear, as it did when each lookup closed its table.
TEST_F(NlAccountGetTest, KeptLedgerFollowsWritesDirectoriesAndCloseAll) {
  std::string currency;
  // The cost-centre length is 0 in every lookup of this test, so a miss can never be hidden by
  // creating the account; each result reflects only what the ledger holds.
  EXPECT_EQ(Get("100-20-3", 0, &currency), -1);
  EXPECT_EQ(*fw::Geterrcode(), 0);
  Row row(kNlMastRowLength);
  row.Text(0, "100-20-3").Text(kNlmastCcFieldOffset, "SEK");
  Put(kNlmastTable, row);
  EXPECT_EQ(Get("100-20-3", 0, &currency), 0) << "written after the first lookup";
  EXPECT_EQ(currency, "SEK");
  const std::string outside = company().dir() + "/../outside/";
  EXPECT_EQ(Get("100-20-3", 0, &currency, outside.c_str()), -1) << "another directory";
  EXPECT_EQ(Get("100-20-3", 0, &currency), 0) << "back in the company's";
  // Closing handle -1 closes every open table, including the ledger kept between lookups, so the
  // next lookup has to open it again. The currency is cleared afterwards so that "SEK" can only
  // come from that lookup.
  fw::dbi_close(-1);
  currency.clear();
  EXPECT_EQ(Get("100-20-3", 0, &currency), 0) << "after the close-all";
  EXPECT_EQ(currency, "SEK");
}

// The main road on both engines.
class NlAccountEngineTest : public tptest::TableEngineTest {};

// The requested code is stored beforehand, so its write fails on the engine under test while both
// parents succeed. That is why three masters stand against two audit lines.
TEST_P(NlAccountEngineTest, GenerationWithAuditLines) {
  ASSERT_EQ(fw::syskey_write("NLAUDTRAIL", "Yes"), 0);
  ASSERT_EQ(file_write(kNlcostTable, 2, CostRow("100", "Head office ", "EUR").data(), 1), 1);
  ASSERT_EQ(file_write(kNlaccTable, 2, AccountRow("20", "Expenses", "GBP").data(), 1), 1);
  Row kept(kNlMastRowLength);
  kept.Text(0, "100-20-3").Text(kNlmastDescOffset, "Kept");
  ASSERT_EQ(file_write(kNlmastTable, 2, kept.data(), 1), 1);
  Row cc = CostRow("100", "Head office ", "EUR");
  Row account = AccountRow("20-3", "Travel", "USD");
  EXPECT_EQ(nl_generate_accounts("100-20-3", kNlDir, cc.data(), account.data(), kCcLength,
                                 kAccLength, kSegments),
            0);
  EXPECT_EQ(MasterCodes(), "100|100-20|100-20-3");
  EXPECT_EQ(Master("100-20-3").At(kNlmastDescOffset), "Kept");
  EXPECT_EQ(Master("100-20").At(kNlmastDescOffset), "Head office Expenses");
  EXPECT_EQ(Rows("nlamast.m", kNlamastRowLength).size(), 2u);
}

// Account masters are read through the run's memory: an account the run
// created in a transaction that was rolled back is no account, though the
// transaction read it after creating it, and is created again when a later
// posting needs it.
TEST_P(NlAccountEngineTest, AccountOfARolledBackCreationIsCreatedAgain) {
  ASSERT_EQ(fw::syskey_write("NLAUTO", "YES"), 0);
  ASSERT_EQ(file_write(kNlcostTable, 2, CostRow("100", "Head office ", "EUR").data(), 1), 1);
  ASSERT_EQ(file_write(kNlaccTable, 2, AccountRow("20-3", "Travel", "USD").data(), 1), 1);
  // This fixture stores no rows of its own, so the account of the parent "100-20" is needed here
  // as well as the one of the requested code.
  ASSERT_EQ(file_write(kNlaccTable, 2, AccountRow("20", "Expenses", "GBP").data(), 1), 1);
  char currency[kNlCurrencySize] = "";
  Row row(kNlMastRowLength);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(nl_account_get_or_create_row("100-20-3", kCcLength, kAccLength, kSegments, kNlDir,
                                         currency, row.data()),
            0);
  EXPECT_EQ(MasterCodes(), "100|100-20|100-20-3");
  ASSERT_EQ(fw::dbi_abortx(), 0);
  EXPECT_EQ(MasterCodes(), "");

  ASSERT_EQ(nl_account_get_or_create_row("100-20-3", kCcLength, kAccLength, kSegments, kNlDir,
                                         currency, row.data()),
            0);
  // The table itself is read again here, since a row served from memory would satisfy the result
  // and the description but leave the ledger empty.
  EXPECT_EQ(MasterCodes(), "100|100-20|100-20-3") << "created again, not taken from memory";
  EXPECT_EQ(row.At(kNlmastDescOffset), "Head office Travel");
}

INSTANTIATE_TEST_SUITE_P(Engines, NlAccountEngineTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
