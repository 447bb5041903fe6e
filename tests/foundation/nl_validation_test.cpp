/*
 * Exercises posting-code validation from opening the nominal tables through structure, suspension,
 * creation, security and project rules to what a run remembers. The fixture writes settings and
 * seed rows first; a test adds its own rows, calls Open() to fill the shared ctx_, switches
 * options on in ctx_, and then validates. Results are judged by the returned number, the text in
 * ctx_.message and the bytes left in row_. The later tests change tables behind the memory's back,
 * so that a stale answer proves a remembered one and a fresh answer proves a new read. The
 * project-rule fixture repeats this set-up with an extension table that has to be registered
 * before the first table use.
 */
#include "foundation/nl_validation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "extensions/fx_definition.h"
#include "foundation/codes_test_env.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/run_state.h"
#include "framework/user.h"
#include "table/fx_test_definition.h"

namespace tp {
namespace {

using tptest::Msg;
using tptest::Row;

// Keeps one context, one result row and one open flag per test. Options such as direct_only,
// no_create, short_codes and remember are set on ctx_ after Open().
class NlValidationTest : public tptest::CodesTest {
 protected:
  // The structure 3-4 makes a code of seven significant characters, split into a cost centre of
  // three and an account of four: 100-SALE is cost centre 100 and account SALE.
  void SetUp() override {
    CodesTest::SetUp();
    Key("NLCODESTR", "3-4");
    Key("NLCCSTR", "3");
    Key("NLACSTR", "4");
    Key("NLAUTO", "YES");
    Key("SECURITY", "NO");
    // Cost centre 200 and account RENT are suspended, and NOGO may not be used to build codes. The
    // one posting code seeded is 100-SALE, so a test that needs another existing code must write
    // it, and otherwise meets the creation path.
    PutCost("100", "Head office ", "", "EUR", "Y");
    PutCost("200", "Branch ", "Y", "EUR", "Y");
    PutAccount("SALE", "Sales", "", "Y", "");
    PutAccount("RENT", "Rent", "Y", "Y", "");
    PutAccount("NOGO", "Not creatable", "", "N", "");
    PutMast("100-SALE", "Head office sales", "Y", "", "");
  }
  // Closes the tables before the base class takes its environment down, and just when open_ says
  // they are open. A test that closes ctx_ itself must clear the flag first.
  void TearDown() override {
    if (open_) nl_files_close(&ctx_);
    tptest::UnregisterTestDefinitions();
    CodesTest::TearDown();
  }

  // The code is the key at offset 0. An empty suspended or security text stands for a code that is
  // neither suspended nor protected.
  static void PutMast(const char* code, const char* description, const char* direct,
                      const char* suspended, const char* security) {
    Row row(kNlMastRowLength);
    row.Text(0, code)
        .Text(kNlmastDescOffset, description)
        .Text(kNlmastDirectOffset, direct)
        .Text(kNlmastSuspendedOffset, suspended)
        .Text(kNlmastSecurityOffset, security);
    Put(kNlmastTable, row);
  }
  static void PutCost(const char* code, const char* description, const char* suspended,
                      const char* field, const char* create) {
    Row row(kNlcostRowLength);
    row.Text(0, code)
        .Text(kNlcostDescOffset, description)
        .Text(kNlcostSuspendedOffset, suspended)
        .Text(kNlcostFieldOffset, field)
        .Text(kNlcostCreateOffset, create);
    Put(kNlcostTable, row);
  }
  static void PutAccount(const char* code, const char* description, const char* suspended,
                         const char* create, const char* security) {
    // The flags get different letters at positions 0, 2 and 8, so the creation test can tell
    // whether each landed in its own place in the built row instead of merely seeing that
    // something was copied.
    Row row(kNlaccRowLength);
    row.Text(0, code)
        .Text(kNlaccDescOffset, description)
        .Text(kNlaccFlagOffset, "B")
        .Text(kNlaccFlagOffset + 2, "Y")
        .Text(kNlaccFlagOffset + 8, "Z")
        .Text(kNlaccText1Offset, "TEXT ONE")
        .Text(kNlaccText2Offset, "TEXT TWO")
        .Text(kNlaccSuspendedOffset, suspended)
        .Text(kNlaccCreateOffset, create)
        .Text(kNlaccSecurityOffset, security);
    Put(kNlaccTable, row);
  }

  // The system handle is needed for the opening call alone; the tests go on using ctx_ after it
  // has been given up. The assertion leaves this helper but not the calling test, and then open_
  // stays false, so TearDown does not close a context that was never opened.
  void Open(int mode = 1) {
    int sysdir = sysdir_handle(1, 0);
    ASSERT_GE(sysdir, 0);
    EXPECT_EQ(nl_files_open(sysdir, &ctx_, mode), 0);
    sysdir_handle(2, 0);
    open_ = true;
  }

  // Validates `code` and returns the result; the code as rewritten in *out.
  int Validate(const char* code, const char* project = nullptr, std::string* out = nullptr) {
    // Validation rewrites the code in place, so it gets a writable copy of full buffer size and
    // not the literal. A code too long for the buffer would be cut here before validation sees it.
    char buffer[kNlCodeBufferSize];
    std::snprintf(buffer, sizeof buffer, "%s", code);
    int result = nl_code_validate(buffer, row_, &ctx_, project);
    if (out) *out = buffer;
    return result;
  }

  // Owns the table handles. Tests that copy it share those handles, and just this one is closed.
  nl_valid_ctx ctx_;
  bool open_ = false;
  // Not initialised: its bytes mean something only after a call that fills it, so a test that
  // looks at it after a refusal must set it first.
  char row_[kNlMastRowLength];
};

// The structure 3-4 fills two widths and leaves the third at 0, which shows where the segments
// end.
TEST_F(NlValidationTest, OpeningReadsTheStructuresAndOpensTheTables) {
  Open();
  EXPECT_EQ(ctx_.nl_dir, "nlfiles/");
  EXPECT_EQ(ctx_.code_widths[0], 3);
  EXPECT_EQ(ctx_.code_widths[1], 4);
  EXPECT_EQ(ctx_.code_widths[2], 0);
  EXPECT_EQ(ctx_.cc_length, 3);
  EXPECT_EQ(ctx_.acc_length, 4);
  EXPECT_GE(ctx_.mast_handle, 0);
  EXPECT_GE(ctx_.code_handle, 0);
  EXPECT_GE(ctx_.cost_handle, 0);
  EXPECT_GE(ctx_.acc_handle, 0);
  nl_files_close(&ctx_);
  // The test has closed the tables itself, so TearDown must not do it a second time.
  open_ = false;
  EXPECT_EQ(ctx_.mast_handle, -1);
}

// Cost centre 2-2 gives 2 + 1 + 2 = 5. For the account, the first four segments give 3 + 1 + 1 + 1
// = 6 and their three separators bring it to 9; neither the 9 at the end nor the separator before
// it adds anything.
TEST_F(NlValidationTest, TwoPartLengthsCountTheSeparators) {
  Key("NLCCSTR", "2-2");
  Key("NLACSTR", "3-1-1-1-9");
  Open();
  EXPECT_EQ(ctx_.cc_length, 5);
  EXPECT_EQ(ctx_.acc_length, 9) << "the fifth account segment is not counted";
}

// 100-RENT has no posting row. With cost centres in use it would be refused for its suspended
// account, but with the account table closed that check cannot happen and the code is simply
// missing.
TEST_F(NlValidationTest, WithoutCostCentresTheTwoPartTablesStayClosed) {
  Key("NLCCSTR", "");
  Open();
  EXPECT_EQ(ctx_.cc_length, 0);
  EXPECT_EQ(ctx_.cost_handle, -1);
  EXPECT_EQ(ctx_.acc_handle, -1);
  EXPECT_EQ(Validate("100-RENT"), kNlMissing) << "nothing is created without cost centres";
}

// Mode 0 hands the failure back: the return value and the handle of the failed table are both -2.
TEST_F(NlValidationTest, ReportingModeRefusesATableThatDoesNotOpen) {
  Key("NLFILESDD", "/nonexistent/");
  int sysdir = sysdir_handle(1, 0);
  EXPECT_EQ(nl_files_open(sysdir, &ctx_, 0), -2);
  sysdir_handle(2, 0);
  // Set although opening failed, so that TearDown also runs the close on a context whose handle is
  // negative.
  open_ = true;
  EXPECT_EQ(ctx_.mast_handle, -2);
}

// One row of the table-driven test. The name becomes the test's suffix, so it must be unique and
// made of characters that are valid in a test name.
struct Case {
  const char* name;
  const char* code;
  int result;
  const char* message_id;   // null: no message
  const char* message_arg;  // the argument the message names
};

class NlCodeCaseTest : public NlValidationTest, public ::testing::WithParamInterface<Case> {};

// Code 100-NODI is both suspended and closed to direct posting, which fixes the order of the two
// checks: the direct-posting refusal wins. That check needs direct_only, which is why it is
// switched on here.
TEST_P(NlCodeCaseTest, ValidatesAgainstStructureAndTables) {
  const Case& c = GetParam();
  PutMast("100-SUSP", "Suspended", "Y", "Y", "");
  PutMast("100-NODI", "Not direct", "N", "Y", "");
  PutMast("200-SALE", "Branch sales", "Y", "", "");
  PutMast("100-RENT", "Office rent", "Y", "", "");
  PutAccount("NODI", "Indirect", "", "Y", "");
  Open();
  ctx_.direct_only = 1;
  // A marker text, so that a valid code can be shown to leave the message alone and not to clear
  // it.
  std::strcpy(ctx_.message, "before");
  EXPECT_EQ(Validate(c.code), c.result);
  if (c.message_id) {
    EXPECT_EQ(std::string(ctx_.message), Msg(c.message_id, c.message_arg));
  } else {
    EXPECT_STREQ(ctx_.message, "before") << "a valid code leaves the message";
  }
}

// The messages name the part at fault: 200-SALE reports just 200 and 100-RENT just RENT, while
// structure and creation refusals quote the code whole. The last two cases have no posting row, so
// they reach creation: NOGO fails on its account's create flag N, and 300-SALE because there is no
// cost centre 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, NlCodeCaseTest,
    ::testing::Values(
        Case{"Valid", "100-SALE", kNlValid, nullptr, nullptr},
        Case{"ValidWithoutDash", "100SALE", kNlValid, nullptr, nullptr},
        Case{"SeventeenSignificant", "ABCDEFGHIJKLMNOPQ", kNlBadStructure, "invalid_code_struct",
             "ABCDEFGHIJKLMNOPQ"},
        Case{"LeadingSegmentOnly", "100", kNlBadStructure, "invalid_code_struct", "100"},
        Case{"BadCharacter", "100-SA.E", kNlBadStructure, "invalid_code_struct", "100-SA.E"},
        Case{"CostCentreSuspended", "200-SALE", kNlCostSuspended, "cost_centre_susp", "200"},
        Case{"AccountSuspended", "100-RENT", kNlAccountSuspended, "account_code_susp", "RENT"},
        Case{"NotDirectHidesSuspended", "100-NODI", kNlNotDirect, "acc_not_direct_post",
             "100-NODI"},
        Case{"CreatableNotAllowed", "100-NOGO", kNlCannotCreate, "cannot_create", "100-NOGO"},
        Case{"CreatableMissingCostCentre", "300-SALE", kNlCannotCreate, "cannot_create",
             "300-SALE"}),
    [](const auto& info) { return std::string(info.param.name); });

// The rows are written after Open(), so validation has to see them through handles that are
// already open. The account row is there so that nothing but the posting code's own suspension
// stands in the way.
TEST_F(NlValidationTest, SuspendedCodeGivesNine) {
  Open();
  PutAccount("SUSP", "Susp account", "", "Y", "");
  PutMast("100-SUSP", "Suspended", "Y", "Y", "");
  EXPECT_EQ(Validate("100-SUSP"), kNlCodeSuspended);
  EXPECT_EQ(std::string(ctx_.message), Msg("posting_code_susp", "100-SUSP"));
}

// Without a row the checks still run and the code is still rewritten in the caller's buffer. The
// second code would need an account XXXX to be created from, and there is none.
TEST_F(NlValidationTest, CallersMayPassNoRow) {
  Open();
  char code[64] = "100SALE";
  EXPECT_EQ(nl_code_validate(code, nullptr, &ctx_, nullptr), kNlValid);
  EXPECT_STREQ(code, "100-SALE");
  std::strcpy(code, "100-XXXX");
  EXPECT_EQ(nl_code_validate(code, nullptr, &ctx_, nullptr), kNlCannotCreate);
}

// The dash goes in once the structure is accepted, before the table checks: 100RENT becomes
// 100-RENT although its account is then refused. 1000 leaves just one character for the
// four-character account, so it fails earlier and stays as it was.
TEST_F(NlValidationTest, CodeComesBackDashedWhateverTheResult) {
  Open();
  std::string out;
  EXPECT_EQ(Validate("100RENT", nullptr, &out), kNlAccountSuspended);
  EXPECT_EQ(out, "100-RENT");
  EXPECT_EQ(Validate("1000", nullptr, &out), kNlBadStructure);
  EXPECT_EQ(out, "1000") << "a refused structure leaves the code";
}

// With creation allowed, this code would be refused as one that cannot be created, since no
// account NEWX exists. The option turns that into the plain answer that the code is missing.
TEST_F(NlValidationTest, NoCreateMakesAMissingCodeMissing) {
  Open();
  ctx_.no_create = 1;
  EXPECT_EQ(Validate("100-NEWX"), kNlMissing);
  EXPECT_EQ(std::string(ctx_.message), Msg("post_code_missing", "100-NEWX"));
}

// The built row takes its currency from the cost centre and its flags, texts and security code
// from the account. The lower-case y shows that the create flag is accepted in either case. The
// joined description would be 12 + 23 = 35 characters, so the last four are dropped.
TEST_F(NlValidationTest, CreatableCodeGetsItsRowBuiltNotWritten) {
  PutAccount("NEWA", "New account description", "", "y", "SC1");
  Open();
  ASSERT_EQ(Validate("100NEWA"), kNlValid) << ctx_.message;
  EXPECT_STREQ(row_, "100-NEWA");
  EXPECT_EQ(std::string(row_ + kNlmastDescOffset), "Head office New account descrip")
      << "cost centre and account descriptions joined, cut to 31";
  EXPECT_EQ(row_[kNlmastFlagOffset], 'B');
  EXPECT_EQ(row_[kNlmastDirectOffset], 'Y');
  EXPECT_EQ(row_[kNlmastFlagOffset + 8], 'Z');
  EXPECT_STREQ(row_ + kNlmastText1Offset, "TEXT ONE");
  EXPECT_STREQ(row_ + kNlmastText2Offset, "TEXT TWO");
  EXPECT_STREQ(row_ + kNlmastSecurityOffset, "SC1");
  EXPECT_STREQ(row_ + kNlmastCcFieldOffset, "EUR");
  // Reads the table directly, past validation: a result of 0 means that no such row is stored,
  // although the code was just accepted as valid.
  char key[32] = "100-NEWA";
  char probe[kNlMastRowLength];
  EXPECT_EQ(fw::dbi_read(ctx_.mast_handle, fw::kReadDirect, key, 1, 0, probe, kNlMastRowLength), 0)
      << "creating the row is the caller's business";
}

// The create flag alone would let this code be built; the suspension has to be found before that.
TEST_F(NlValidationTest, CreatableCodeWithSuspendedAccountGivesEight) {
  PutAccount("SUSX", "Suspended but creatable", "Y", "Y", "");
  Open();
  // Gives the row known contents, so the comparison below does not depend on leftover bytes.
  std::memset(row_, 'Q', sizeof row_);
  EXPECT_EQ(Validate("100-SUSX"), kNlAccountSuspended);
  EXPECT_NE(std::string(row_, 8), "100-SUSX") << "the row is not built";
}

// The posting rows exist here, so nothing has to be created, and a missing half has a result of
// its own instead of the general creation refusal. Cost centre and account are each named by their
// own segment.
TEST_F(NlValidationTest, MissingCostCentreAndAccountOfAnExistingCode) {
  PutMast("900-SALE", "No cost centre", "Y", "", "");
  PutMast("100-XXXX", "No account", "Y", "", "");
  Open();
  EXPECT_EQ(Validate("900-SALE"), kNlCostMissing);
  EXPECT_EQ(std::string(ctx_.message), Msg("cost_code_missing", "900"));
  EXPECT_EQ(Validate("100-XXXX"), kNlAccountMissing);
  EXPECT_EQ(std::string(ctx_.message), Msg("account_not_found", "XXXX"));
}

// The rule row holds the group in bytes 0 to 3, the security code in bytes 4 to 7 and flags at 9
// and 11. It binds group CLRK to security code S9, the one carried by 100-SECR.
TEST_F(NlValidationTest, SecuritySchemeRefusesTheGroup) {
  tptest::ScopedSettingsEnv group("TALLYPORT_GROUP", "CLRK");
  PutMast("100-SECR", "Secret", "Y", "", "S9");
  PutAccount("SECR", "Secret account", "", "Y", "S9");
  Row sec(36);
  sec.Padded(0, "CLRK", 4).Padded(4, "S9", 4).Text(9, "y").Text(11, "n");
  Put(80, sec);
  Open();
  EXPECT_EQ(Validate("100-SECR"), kNlValid) << "SECURITY is not YES";
  // Changed while the tables are open: the next validation already obeys it, so the setting is not
  // fixed at opening.
  Key("SECURITY", "YES");
  EXPECT_EQ(Validate("100-SECR"), kNlSecurityRefused);
  EXPECT_EQ(std::string(ctx_.message), Msg("access_denied", "100-SECR"));
  EXPECT_EQ(Validate("100-SALE"), kNlValid) << "no row for the group and the code: open";
}

// Rights come before the lookup result: 100-NONE, which has no row, is refused for access and does
// not reveal that it is missing. With popups on, the same message also goes to standard error, so
// the capture must start before the call.
TEST_F(NlValidationTest, RefusedRightsAreARefusalWithTheirMessage) {
  Access("* * = no\n");
  Open();
  ctx_.popups = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Validate("100-SALE"), kNlAccessRefused);
  std::string shown = testing::internal::GetCapturedStderr();
  std::string text = Msg("access_error", fw::ch_getuser(), fw::Get_ugroup());
  // The expected text is built without the posting code, so just its beginning is compared and the
  // code is searched for separately.
  EXPECT_EQ(std::string(ctx_.message).substr(0, 10), text.substr(0, 10));
  EXPECT_NE(std::string(ctx_.message).find("100-SALE"), std::string::npos) << ctx_.message;
  EXPECT_NE(shown.find(ctx_.message), std::string::npos) << "popped up as well";
  EXPECT_EQ(Validate("100-NONE"), kNlAccessRefused) << "also for a code that is not found";
}

// A short code's key is its name padded to ten characters plus a four-character line number. SHORT
// would fail the 3-4 structure, so accepting it depends on the short-code lookup coming first; the
// rights check still applies afterwards.
TEST_F(NlValidationTest, ShortCodeSkipsStructureButNotSecurity) {
  Row sc(kNlcodeRowLength);
  sc.Padded(0, "SHORT", 10).Text(10, "   1").Text(kNlcodeDescOffset, "Short code desc");
  Put(kNlcodeTable, sc);
  Open();
  EXPECT_EQ(Validate("SHORT"), kNlBadStructure) << "short codes are off";
  ctx_.short_codes = 1;
  EXPECT_EQ(Validate("SHORT"), kNlValid);
  EXPECT_STREQ(row_ + kNlmastDescOffset, "Short code desc");
  EXPECT_EQ(Validate("100-SALE"), kNlValid) << "an ordinary code still validates";
  Access("* * = no\n");
  EXPECT_EQ(Validate("SHORT"), kNlAccessRefused);
}

// Only a code of at most 10 characters can be a short code: a longer one
// whose first 10 characters name a short code is validated as itself.
TEST_F(NlValidationTest, ALongerCodeIsNotTheShortCodeOfItsFirstTenCharacters) {
  // The stored name fills all ten characters. The code with a 4 added has eleven, so it falls
  // through to the structure rule and fails, having more than seven. The one with a blank added
  // has eleven too, but counts as ten.
  Row sc(kNlcodeRowLength);
  sc.Padded(0, "100SALE123", 10).Text(10, "   1").Text(kNlcodeDescOffset, "Short code desc");
  Put(kNlcodeTable, sc);
  Open();
  ctx_.short_codes = 1;
  EXPECT_EQ(Validate("100SALE123"), kNlValid);
  EXPECT_EQ(Validate("100SALE1234"), kNlBadStructure);
  EXPECT_EQ(Validate("100SALE123 "), kNlValid) << "trailing blanks do not count";
}

// ---- The run's memory of posting codes and short codes.

// The posting code's master fields as first read, never its balances: the
// run's postings change those (and a rolled-back posting would leave them
// wrong), so a remembered row gives them as zero.
TEST_F(NlValidationTest, RememberedMastersKeepTheirFieldsButNeverTheirBalances) {
  Row rent(kNlMastRowLength);
  rent.Text(0, "100-RENT").Text(kNlmastDescOffset, "Office rent").Double(256, 125.5);
  Put(kNlmastTable, rent);
  Open();
  ctx_.remember = 1;
  ASSERT_TRUE(nl_mast_read(&ctx_, "100-RENT", row_));
  EXPECT_STREQ(row_ + kNlmastDescOffset, "Office rent");
  // Starts at -1, so the zero below must have come from the row.
  double balance = -1;
  std::memcpy(&balance, row_ + 256, sizeof balance);
  EXPECT_EQ(balance, 0) << "balances are never given from the memory";

  // Changed behind the run's back: the memory answers as first read; a
  // context that does not remember reads the table.
  char key[32] = "100-RENT";
  char stored[kNlMastRowLength];
  // Rewrites the row through the database layer and does not call nl_mast_written(), so the memory
  // is not told of the change.
  ASSERT_TRUE(fw::dbi_read(ctx_.mast_handle, fw::kReadDirect, key, 1, 1, stored, kNlMastRowLength));
  std::snprintf(stored + kNlmastDescOffset, kNlmastDescSize, "%s", "Rent renamed");
  ASSERT_TRUE(fw::dbi_rewrt(ctx_.mast_handle, stored, kNlMastRowLength));
  fw::dbi_unlock(ctx_.mast_handle);
  ASSERT_TRUE(nl_mast_read(&ctx_, "100-RENT  ", row_)) << "trailing blanks do not count";
  EXPECT_STREQ(row_ + kNlmastDescOffset, "Office rent");
  // The copy shares the open handle and differs just in not remembering. It gets the new
  // description and the stored balance of 125.5, which shows that the zero above came from the
  // memory and not from the table.
  nl_valid_ctx plain = ctx_;
  plain.remember = 0;
  ASSERT_TRUE(nl_mast_read(&plain, "100-RENT", row_));
  EXPECT_STREQ(row_ + kNlmastDescOffset, "Rent renamed");
  std::memcpy(&balance, row_ + 256, sizeof balance);
  EXPECT_EQ(balance, 125.5);

  // Once the run writes a posting code, rows are read again.
  nl_mast_written();
  ASSERT_TRUE(nl_mast_read(&ctx_, "100-RENT", row_));
  EXPECT_STREQ(row_ + kNlmastDescOffset, "Rent renamed");
}

// Each nominal directory has a memory of its own (trailing blanks of the
// directory do not count), also when contexts of two directories take
// turns, line after line.
TEST_F(NlValidationTest, EachNominalDirectoryRemembersItsOwnCodes) {
  Row rent(kNlMastRowLength);
  rent.Text(0, "100-RENT").Text(kNlmastDescOffset, "Office rent");
  Put(kNlmastTable, rent);
  Open();
  ctx_.remember = 1;
  // All three contexts read the same table through the same handle and differ in nl_dir alone, so
  // any difference in their answers comes from the directory under which the memory files them.
  nl_valid_ctx other = ctx_;
  other.nl_dir = ctx_.nl_dir + "other/";
  nl_valid_ctx padded = ctx_;
  padded.nl_dir = ctx_.nl_dir + "   ";
  // Changes the stored row without announcing it, so a context that already remembers the code
  // must go on giving the old description.
  auto rename = [&](const char* description) {
    char key[32] = "100-RENT";
    char stored[kNlMastRowLength];
    ASSERT_TRUE(
        fw::dbi_read(ctx_.mast_handle, fw::kReadDirect, key, 1, 1, stored, kNlMastRowLength));
    std::snprintf(stored + kNlmastDescOffset, kNlmastDescSize, "%s", description);
    ASSERT_TRUE(fw::dbi_rewrt(ctx_.mast_handle, stored, kNlMastRowLength));
    fw::dbi_unlock(ctx_.mast_handle);
  };
  auto description = [&](nl_valid_ctx* ctx) {
    if (!nl_mast_read(ctx, "100-RENT", row_)) return std::string("(missing)");
    return std::string(row_ + kNlmastDescOffset);
  };
  EXPECT_EQ(description(&ctx_), "Office rent");
  rename("First rename");
  EXPECT_EQ(description(&other), "First rename") << "a directory not yet asked reads the table";
  EXPECT_EQ(description(&padded), "Office rent") << "the same directory, blanks after it";
  rename("Second rename");
  // The table now says "Second rename". A memory that held one directory at a time and started
  // afresh at each switch would give that text here; both contexts must keep their own first
  // answer through the turns.
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(description(&ctx_), "Office rent");
    EXPECT_EQ(description(&other), "First rename");
  }
}

// A code not found is looked up again: one the run writes is found; and
// one written in a transaction that is rolled back is not found afterwards,
// though the transaction read it.
TEST_F(NlValidationTest, MissingCodesAreReadAgainAndARolledBackCodeIsNotKept) {
  Open();
  ctx_.remember = 1;
  EXPECT_FALSE(nl_mast_read(&ctx_, "100-NEWA", row_));
  Row made(kNlMastRowLength);
  made.Text(0, "100-NEWA").Text(kNlmastDescOffset, "Made by the run");
  Put(kNlmastTable, made);
  nl_mast_written();
  ASSERT_TRUE(nl_mast_read(&ctx_, "100-NEWA", row_));
  EXPECT_STREQ(row_ + kNlmastDescOffset, "Made by the run");

  // The row is read inside the transaction on purpose: that read is the one that could leave a
  // code in the memory which the abort then removes from the table.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  Row undone(kNlMastRowLength);
  undone.Text(0, "100-UNDO").Text(kNlmastDescOffset, "Rolled back");
  Put(kNlmastTable, undone);
  nl_mast_written();
  EXPECT_TRUE(nl_mast_read(&ctx_, "100-UNDO", row_)) << "the transaction sees its own row";
  ASSERT_EQ(fw::dbi_abortx(), 0);
  EXPECT_FALSE(nl_mast_read(&ctx_, "100-UNDO", row_));
  EXPECT_TRUE(nl_mast_read(&ctx_, "100-SALE", row_)) << "other codes are read as before";
}

// A short code's rows come in key order, over as many rows as it has; a
// code that is no short code is remembered as such (nothing in a run
// writes short codes), and validation takes a short code's first line from
// the memory.
TEST_F(NlValidationTest, ShortCodesAreReadOncePerRunWithAllTheirRows) {
  for (int line : {2, 1}) {
    Row sc(kNlcodeRowLength);
    char number[8];
    std::snprintf(number, sizeof number, "%4d", line);
    sc.Padded(0, "SPLIT", 10).Text(10, number).Text(kNlcodeDescOffset, line == 1 ? "First" : "Second");
    Put(kNlcodeTable, sc);
  }
  // The next key after those of SPLIT. It begins with the same letters, so reading on must compare
  // the whole padded name to know where to stop.
  Row other(kNlcodeRowLength);
  other.Padded(0, "SPLITX", 10).Text(10, "   1");
  Put(kNlcodeTable, other);
  Open();
  ctx_.remember = 1;
  ctx_.short_codes = 1;
  const std::vector<std::string> rows = nl_short_code_rows(&ctx_, "SPLIT ");
  ASSERT_EQ(rows.size(), 2u) << "the next short code's row is not one of them";
  EXPECT_EQ(rows[0].substr(0, 14), "SPLIT        1");
  EXPECT_EQ(rows[1].substr(0, 14), "SPLIT        2");
  EXPECT_STREQ(rows[1].c_str() + kNlcodeDescOffset, "Second");
  EXPECT_TRUE(nl_short_code_rows(&ctx_, "100-SALE").empty());
  EXPECT_TRUE(nl_short_code_rows(&ctx_, "SPLITXLONGER").empty()) << "longer than a short code";

  Row late(kNlcodeRowLength);
  late.Padded(0, "LATE", 10).Text(10, "   1").Text(kNlcodeDescOffset, "Late");
  // Asked before the row exists, so the empty answer is what gets remembered. Unlike a missing
  // posting code, it is not looked up again.
  EXPECT_TRUE(nl_short_code_rows(&ctx_, "LATE").empty());
  Put(kNlcodeTable, late);
  EXPECT_TRUE(nl_short_code_rows(&ctx_, "LATE").empty()) << "a short code is read once per run";
  nl_valid_ctx plain = ctx_;
  plain.remember = 0;
  EXPECT_EQ(nl_short_code_rows(&plain, "LATE").size(), 1u);

  EXPECT_EQ(Validate("SPLIT"), kNlValid);
  EXPECT_STREQ(row_ + kNlmastDescOffset, "First");
  EXPECT_EQ(Validate("100SALE"), kNlValid);
  EXPECT_EQ(std::string(row_), "100-SALE");
}

// A caller that has just read a posting code hands its row on: the row is
// taken for that code only (as the code reads once rewritten in its dashed
// form), and any other code is read as nl_code_validate reads it.
TEST_F(NlValidationTest, AKnownRowIsTakenOnlyForTheCodeItWasReadFor) {
  // The handed row has a description that differs from the stored one, so the text in row_ tells
  // which of the two was used.
  Open();
  Row known(kNlMastRowLength);
  known.Text(0, "100-SALE")
      .Text(kNlmastDescOffset, "As the caller read it")
      .Text(kNlmastDirectOffset, "Y");
  struct Case {
    const char* code;
    const char* known_code;
    bool handed;
    const char* description;
  } cases[] = {
      {"100-SALE", "100-SALE", true, "As the caller read it"},
      {"100SALE", "100-SALE", true, "As the caller read it"},  // the dashed form is that code
      {"100-SALE", "100-SALE   ", true, "As the caller read it"},
      {"100-SALE", "100-RENT", false, "Head office sales"},
      {"100-SALE", "", false, "Head office sales"},
      {"100-SALE", nullptr, false, "Head office sales"},  // no row handed on
  };
  // A null known_code in the table means that no row is passed. The entry with an empty code does
  // pass one, and it must still be ignored because it does not match the code.
  for (const Case& c : cases) {
    char buffer[kNlCodeBufferSize];
    std::snprintf(buffer, sizeof buffer, "%s", c.code);
    const char* known_code = c.known_code ? c.known_code : "";
    const char* known_row = c.known_code ? known.data() : nullptr;
    EXPECT_EQ(nl_code_validate_known(buffer, row_, &ctx_, nullptr, known_code, known_row),
              kNlValid)
        << c.code << " / " << (c.known_code ? c.known_code : "(none)");
    EXPECT_STREQ(row_ + kNlmastDescOffset, c.description) << c.code;
  }
  // A known row never answers for a code that is refused before it is read.
  char buffer[kNlCodeBufferSize] = "1-SALE";
  // The known code equals the given code exactly, so a match cannot be what is lacking; the
  // leading segment has one character where three are needed.
  EXPECT_EQ(nl_code_validate_known(buffer, row_, &ctx_, nullptr, "1-SALE", known.data()),
            kNlBadStructure);
}

// The answers of the access checks (the user's rights and the security
// scheme): asked for every code by a context that keeps none; kept where a
// context points (the posting routine keeps them for one posting file); and
// kept for the run, per nominal directory, by a context that remembers
// codes.
TEST_F(NlValidationTest, AccessAnswersAreKeptOnlyWhereAndAsLongAsTheContextKeepsThem) {
  tptest::ScopedSettingsEnv group("TALLYPORT_GROUP", "CLRK");
  Key("SECURITY", "YES");
  PutMast("100-SECR", "Secret", "Y", "", "S9");
  PutAccount("SECR", "Secret account", "", "Y", "S9");
  Open();
  // Copies of ctx_ that differ in where answers are kept: nowhere, in an object the test owns, or
  // with the run. The context just points to the answers object, so that object must outlive its
  // use.
  nl_valid_ctx plain = ctx_;
  nl_access_answers first_file, second_file;
  nl_valid_ctx file = ctx_;
  file.answers = &first_file;
  nl_valid_ctx run = ctx_;
  run.remember = 1;
  nl_valid_ctx other_directory = run;
  other_directory.nl_dir = ctx_.nl_dir + "other/";
  auto validate = [&](nl_valid_ctx* ctx) {
    char buffer[kNlCodeBufferSize] = "100-SECR";
    return nl_code_validate(buffer, row_, ctx, nullptr);
  };
  // Gives the keeping contexts an answer while access is still allowed. The other directory is
  // left out, so that its first question comes after the rule has changed.
  for (nl_valid_ctx* ctx : {&plain, &file, &run}) EXPECT_EQ(validate(ctx), kNlValid);

  // The group may no longer use the code's security code.
  Row rule(36);
  rule.Padded(0, "CLRK", 4).Padded(4, "S9", 4).Text(9, "n").Text(11, "n");
  Put(80, rule);
  EXPECT_EQ(validate(&plain), kNlSecurityRefused);
  EXPECT_EQ(validate(&file), kNlValid) << "kept for the posting file";
  EXPECT_EQ(validate(&run), kNlValid) << "kept for the run";
  EXPECT_EQ(validate(&other_directory), kNlSecurityRefused) << "another directory asks";
  // Pointing the context at an empty set of answers is enough to make it ask again; the first set
  // needs no clearing.
  file.answers = &second_file;
  EXPECT_EQ(validate(&file), kNlSecurityRefused) << "the next posting file asks again";

  // Nobody may use posting codes any more.
  Access("* * = no\n");
  // Both checks would now refuse, and the rights refusal is the one reported, so rights are asked
  // first. The file context still has its earlier permission, passes that step and stops at its
  // kept security refusal.
  EXPECT_EQ(validate(&plain), kNlAccessRefused);
  EXPECT_EQ(validate(&file), kNlSecurityRefused) << "its rights answer is kept";
  EXPECT_EQ(validate(&run), kNlValid);
  fw::reset_run_state();
  EXPECT_EQ(validate(&run), kNlAccessRefused) << "the next run asks again";
  // Lifts the refusal again. The run still answers no, so refusals are kept just as permissions
  // are; after the reset the rights pass and the security rule is reached.
  Access("");
  EXPECT_EQ(validate(&run), kNlAccessRefused) << "kept for the run";
  fw::reset_run_state();
  EXPECT_EQ(validate(&run), kNlSecurityRefused) << "the security rule is asked again too";
}

// Building a message must leave the caller's application as it was, so one is set beforehand and
// compared at the end. Numbers without a message must not clear the text already there.
TEST_F(NlValidationTest, ErrorMessagesAndTheirApplication) {
  Open();
  fw::setapp("cb", "caller");
  strcpy(ctx_.message, "kept");
  nl_code_error("X", &ctx_, 10);
  nl_code_error("X", &ctx_, 15);
  nl_code_error("X", &ctx_, 0);
  EXPECT_STREQ(ctx_.message, "kept") << "no message for 0, 10 and beyond 14";
  nl_code_error("X", &ctx_, kNlProjectRequired);
  EXPECT_EQ(std::string(ctx_.message), Msg("account_req_project", "X"));
  EXPECT_STREQ(fw::Get_application(), "caller");
}

// The project rule: nlprx.m, the extension of nlmast.m active with DA0567.
class NlProjectRuleTest : public NlValidationTest {
 protected:
  // The order matters: the base SetUp already writes posting rows, which uses the table, so the
  // definition and the feature switch have to be in place before it runs.
  void SetUp() override {
    // Without the extension definitions of the nominal tables, one of the
    // same shape; registered before the run first uses the table.
    if (!FXDefinition(kNlmastTable, nullptr)) {
      tptest::TestDefinition definition;
      definition.x_size = 2;
      definition.main_length = kNlMastRowLength;
      // The extension row is 20 bytes: the posting code in the first 18 and post_type in the last
      // 2.
      definition.entries = {{kNlprxTable, 1, {{"post_type", 0, 18, 2}}}};
      tptest::RegisterTestDefinition<kNlmastTable>(definition);
    }
    // The switch is set before the table's extension context is built.
    features_.emplace("TALLYPORT_FEATURES", "DA0567");
    NlValidationTest::SetUp();
    for (const char* account : {"PROJ", "NOPR", "SPRJ"}) PutAccount(account, account, "", "Y", "");
    PutMast("100-PROJ", "Needs a project", "Y", "", "");
    PutMast("100-NOPR", "Takes no project", "Y", "", "");
    PutPostType("100-PROJ", "P");
    PutPostType("100-NOPR", "D");
    Open();
  }
  // Optional, so that the switch can be set at a chosen point in SetUp. It lasts until the fixture
  // is destroyed, which comes after TearDown.
  std::optional<tptest::ScopedSettingsEnv> features_;

  // Writes the extension row on its own, through a handle opened and closed here. A posting code
  // without such a row, as 100-SALE, has no project rule.
  static void PutPostType(const char* code, const char* post_type) {
    Row row(20);
    row.Text(0, code).Text(18, post_type);
    std::string path = "nlfiles/nlprx.m";
    int handle = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(fw::dbi_write(handle, row.data(), row.size()), 1);
    fw::dbi_close(handle);
  }
};

// P demands a project and D refuses one. A blank project counts as none, so two blanks satisfy D.
// An empty text still puts the rule in force, whereas a null pointer switches it off.
TEST_F(NlProjectRuleTest, PostTypeDecidesWhetherAProjectIsNeeded) {
  EXPECT_EQ(Validate("100-PROJ", ""), kNlProjectRequired);
  EXPECT_EQ(std::string(ctx_.message), Msg("account_req_project", "100-PROJ"));
  EXPECT_EQ(Validate("100-PROJ", "P1"), kNlValid);
  EXPECT_EQ(Validate("100-NOPR", "P1"), kNlProjectRefused);
  EXPECT_EQ(Validate("100-NOPR", "  "), kNlValid);
  EXPECT_EQ(Validate("100-SALE", "P1"), kNlValid) << "no extension row: any project";
  EXPECT_EQ(Validate("100-PROJ", nullptr), kNlValid) << "no project argument: no rule";
}

// With no project given, this code breaks the project rule as well, but the suspension found
// earlier must remain the result.
TEST_F(NlProjectRuleTest, RuleNeverTurnsARefusalIntoAcceptance) {
  PutMast("100-SPRJ", "Suspended", "Y", "Y", "");
  PutPostType("100-SPRJ", "P");
  EXPECT_EQ(Validate("100-SPRJ", ""), kNlCodeSuspended);
}

// Validation reads fields at fixed offsets, so a column moved in the dictionary would make it read
// the wrong bytes without any error. This ties the constants to the dictionary.
TEST_F(NlValidationTest, DictionaryPlacesTheColumnsWhereTheCodeReadsThem) {
  struct {
    const char* table;
    const char* column;
    int offset;
  } cases[] = {{"nlmast.m", "description", kNlmastDescOffset},
               {"nlmast.m", "direct_posting", kNlmastDirectOffset},
               {"nlmast.m", "status", kNlmastSuspendedOffset},
               {"nlmast.m", "security_code", kNlmastSecurityOffset},
               {"nlacc.m", "description", kNlaccDescOffset},
               {"nlacc.m", "status", kNlaccSuspendedOffset},
               {"nlacc.m", "build", kNlaccCreateOffset},
               {"nlacc.m", "security_code", kNlaccSecurityOffset},
               {"nlcost.m", "description", kNlcostDescOffset},
               {"nlcost.m", "status", kNlcostSuspendedOffset},
               {"nlcost.m", "currency", kNlcostFieldOffset},
               {"nlcost.m", "create_flag", kNlcostCreateOffset},
               {"nlcode.m", "description", kNlcodeDescOffset}};
  for (const auto& c : cases) {
    fw::DbDescription* d = fw::db_describe(c.table);
    ASSERT_NE(d, nullptr) << c.table;
    // Stays -1 when the table has no column of that name, so a renamed column fails the comparison
    // too.
    int offset = -1;
    for (const auto& column : d->columns) {
      if (column.name == c.column) offset = column.offset;
    }
    EXPECT_EQ(offset, c.offset) << c.table << " " << c.column;
    fw::db_undescribe(d);
  }
}

}  // namespace
}  // namespace tp
