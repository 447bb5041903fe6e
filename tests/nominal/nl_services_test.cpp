/*
 * Checks the small services the nominal ledger programs share: cutting account codes into parts,
 * security by user group, currency lookup and display, and the numbering of transaction groups.
 * The fixture gives each case a company to work in; Key sets a system key and Put stores a table
 * row, and the service then reads them by itself or through a handle the case opened. Several
 * services keep state between calls, such as rotating buffers, a target company or a setting read
 * once per run, so the order of calls inside those cases is part of what they check.
 */
#include "nominal/nl_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/codes_test_env.h"
#include "framework/globals.h"

namespace tp {
namespace {

using tptest::Row;

// Table numbers for Put. Rows put under 241 and 244 are read back through nlfiles/nlcode.m and
// nlfiles/nlmast.m.
constexpr int kCesec = 80;
constexpr int kNlcode = 241;
constexpr int kNlmast = 244;

class NlServicesTest : public tptest::CodesTest {};

TEST_F(NlServicesTest, CodestrLengthCountsDigitsAndSeparators) {
  struct {
    const char* structure;
    // The length is the sum of the segment sizes plus one for each dash: "4-4-2" gives 4 + 1 + 4 +
    // 1 + 2 = 12, and five nines give 45 + 4 = 49.
    int length;
  } cases[] = {{"4-4-2", 12},    {"6", 6},      {"", 0},
               {nullptr, 0},     {"3-3 -9", 7},  // stops at the first blank
               {"9-9-9-9-9", 49}};
  for (const auto& c : cases) {
    EXPECT_EQ(codestr_length(c.structure), c.length) << (c.structure ? c.structure : "(null)");
  }
}

// The first text is the whole code padded to 16, and each further one starts behind the next dash.
// Once the dashes run out, a text is a single blank, not an empty string.
TEST_F(NlServicesTest, CodeTailsFollowTheDashes) {
  char t[5][kNlCodeTextSize];
  nl_code_tails("100-20-3", t[0], t[1], t[2], t[3], t[4]);
  EXPECT_EQ(std::string(t[0]), "100-20-3        ");
  EXPECT_EQ(std::string(t[1]).substr(0, 5), "20-3 ");
  EXPECT_EQ(std::string(t[2]).substr(0, 2), "3 ");
  EXPECT_STREQ(t[3], " ");
  EXPECT_STREQ(t[4], " ");
}

TEST_F(NlServicesTest, CodeSegmentsRotateThroughEightBuffers) {
  const char* first = nl_code_segment("100-20-3", 2);
  EXPECT_STREQ(first, "20");
  EXPECT_STREQ(nl_code_segment("100-20-3", 1), "100");
  EXPECT_STREQ(nl_code_segment("100-20-3", 3), "3");
  EXPECT_STREQ(nl_code_segment("100-20-3", 4), "");
  EXPECT_STREQ(nl_code_segment("100-20-3", 0), "");
  // Four calls have been made since the first one, and these three bring it to seven. The two
  // calls that answered an empty string count as well, since they take a buffer of their own.
  for (int i = 0; i < 3; ++i) nl_code_segment("X", 1);
  EXPECT_STREQ(first, "20") << "still valid after seven further calls";
  nl_code_segment("Y", 1);
  EXPECT_STREQ(first, "Y") << "the eighth call reuses the buffer";
}

TEST_F(NlServicesTest, SplitFixedCutsByTheCodeStructure) {
  Key("NLCODESTR", "3-2-1");
  char o1[17], o2[15], o3[13], o4[11], o5[9];
  // The cuts come from the sizes in NLCODESTR: the second part starts at 3 + 1 = 4 and the third
  // at 4 + 2 + 1 = 7. The outputs are padded to 16, 14, 12, 10 and 8 characters, and each array
  // has one more byte for the closing zero.
  nl_code_split_fixed("100-20-3", o1, o2, o3, o4, o5);
  EXPECT_EQ(std::string(o1), "100-20-3        ");
  EXPECT_EQ(std::string(o2), "20-3          ");
  EXPECT_EQ(std::string(o3), "3           ");
  EXPECT_EQ(std::string(o4), std::string(10, ' ')) << "no fourth segment";
  EXPECT_EQ(std::string(o5), std::string(8, ' '));
}

// The second argument chooses the action: 1 stores the company, 3 fetches it and 2 clears it. The
// stored name outlasts the call, so the case ends with it cleared. A fetch answers 0 and leaves
// the buffer alone while nothing is stored.
TEST_F(NlServicesTest, TargetCompanyIsKeptUntilCleared) {
  char buffer[16] = "untouched";
  EXPECT_EQ(nl_target_company(buffer, 3), 0);
  EXPECT_STREQ(buffer, "untouched") << "off: the buffer is left alone";
  char company[] = "COMPANY12345";
  EXPECT_EQ(nl_target_company(company, 1), -1);
  EXPECT_EQ(nl_target_company(buffer, 3), -1);
  EXPECT_STREQ(buffer, "COMPANY1") << "the first 8 characters";
  EXPECT_EQ(nl_target_company(nullptr, 2), -1);
  std::strcpy(buffer, "again");
  EXPECT_EQ(nl_target_company(buffer, 3), 0);
  EXPECT_STREQ(buffer, "again");
}

// A security row for group `group` and code `code` with the two flags.
Row SecurityRow(const char* group, const char* code, const char* enquiry, const char* post) {
  // Group and code are each padded to four characters and together make the first eight bytes, so
  // a shorter name still lines up.
  Row row(kCesecRowLength);
  row.Padded(0, group, 4)
      .Padded(4, code, 4)
      .Text(kCesecEnquiryOffset, enquiry)
      .Text(kCesecPostOffset, post);
  return row;
}

TEST_F(NlServicesTest, SecurityAnswersByTheGroupsFlags) {
  tptest::ScopedSettingsEnv group("TALLYPORT_GROUP", "ACC");
  Put(kCesec, SecurityRow("ACC", "YY", "y", "y"));
  Put(kCesec, SecurityRow("ACC", "NN", "n", "n"));
  Put(kCesec, SecurityRow("ACC", "YN", "y", "n"));
  Put(kCesec, SecurityRow("ACC", "NY", "n", "y"));
  Put(kCesec, SecurityRow("ACC", "ODD", "x", "n"));
  Put(kCesec, SecurityRow("OTH", "NN2", "n", "n"));

  Key("SECURITY", "NO");
  EXPECT_EQ(nl_security("NN"), 1) << "without the scheme every code is open";

  Key("SECURITY", "YES");
  struct {
    const char* code;
    int answer;
  } cases[] = {{"YY", 1}, {"NN", 0}, {"YN", 2}, {"NY", 3}, {"ODD", 1}, {"NONE", 1},  // no row: open
               {"NN2", 1}};  // another group's row does not count
  *fw::Geterrcode() = 77;
  for (const auto& c : cases) EXPECT_EQ(nl_security(c.code), c.answer) << c.code;
  EXPECT_EQ(*fw::Geterrcode(), 77) << "the error cell is kept";
  EXPECT_TRUE(nl_security_refuses(0));
  // Refusal is about posting: 2 allows enquiry only and is refused, while 3 allows posting and
  // passes.
  EXPECT_TRUE(nl_security_refuses(2));
  EXPECT_FALSE(nl_security_refuses(3));
}

// Whether the scheme is on is read once per run: a change made by another
// program meanwhile counts from the next run on, one made by this process at
// once.
TEST_F(NlServicesTest, SecuritySchemeIsReadOncePerRun) {
  tptest::ScopedSettingsEnv group("TALLYPORT_GROUP", "ACC");
  Put(kCesec, SecurityRow("ACC", "NN", "n", "n"));
  Key("SECURITY", "YES");
  EXPECT_EQ(nl_security("NN"), 0);
  // This changes the stored value without telling the running process, as another program would,
  // while Key also makes the process notice.
  tptest::ChangeStoredKey("SECURITY", "NO");
  EXPECT_EQ(nl_security("NN"), 0) << "kept for the run";
  tptest::EndRun();
  company().MakeCurrent();
  EXPECT_EQ(nl_security("NN"), 1) << "the next run reads afresh";
  Key("SECURITY", "YES");
  EXPECT_EQ(nl_security("NN"), 0) << "written by this process";
}

TEST_F(NlServicesTest, ShortCodeSecurityFindsTheFirstRefusedTarget) {
  tptest::ScopedSettingsEnv group("TALLYPORT_GROUP", "ACC");
  Key("SECURITY", "YES");
  Put(kCesec, SecurityRow("ACC", "S1", "y", "n"));
  Put(kNlmast, Row(1192).Text(0, "OPEN").Text(226, ""));
  Put(kNlmast, Row(1192).Text(0, "SHUT").Text(226, "S1"));
  Row first(340);
  // The targets are 18 bytes apart from offset 40. "MISSING" has no account row and is passed
  // over, so the first row holds no refused target.
  first.Padded(0, "SC", 10).Text(10, "   1").Text(40, "OPEN").Text(58, "MISSING");
  Put(kNlcode, first);
  Row second(340);
  second.Padded(0, "SC", 10).Text(10, "   2").Text(40, "OPEN").Text(58, "OPEN").Text(76, "SHUT");
  Put(kNlcode, second);

  int code_handle = fw::dbi_open("nlfiles/nlcode.m", fw::kOpenRead);
  int mast_handle = fw::dbi_open("nlfiles/nlmast.m", fw::kOpenRead);
  ASSERT_GE(code_handle, 0);
  ASSERT_GE(mast_handle, 0);
  // The answer is the target's place within its own row, counted from 1, and 0 means none is
  // refused. With 1 as the fourth argument the search ends after the first row; a short code that
  // does not exist answers 1.
  EXPECT_EQ(nl_shortcode_security(code_handle, mast_handle, "SC", 0, 0), 3)
      << "the third target of the second row";
  EXPECT_EQ(nl_shortcode_security(code_handle, mast_handle, "SC", 1, 0), 0) << "only the first row";
  EXPECT_EQ(nl_shortcode_security(code_handle, mast_handle, "GONE", 0, 0), 1);
  Key("SECURITY", "NO");
  EXPECT_EQ(nl_shortcode_security(code_handle, mast_handle, "SC", 0, 0), 0);
}

TEST_F(NlServicesTest, CurrencyRecordAgainstTheBaseCurrency) {
  Key("NLBASECURR", "GBP");
  auto currency = [](const char* key, const char* op) {
    Row row(112);
    row.Text(0, key).Text(11, "description").Text(43, op);
    Put(66, row);
  };
  // A currency's own row has its code at position 5 with blanks around it. A pair has one currency
  // at 0, the other at 5 and the rate type at 8, so "GBP24USDSP" is the row that links USD to the
  // base currency.
  currency("     GBP  ", " ");
  currency("     USD  ", " ");
  currency("     EUR  ", " ");
  currency("USD24EURSP", "*");  // a pair of two other currencies
  currency("GBP24USDSP", "/");
  int handle = fw::dbi_open("cefiles/cencur.m", fw::kOpenRead);
  ASSERT_GE(handle, 0);
  cencur_row record;
  char code[kCurrCodeSize] = "USD";
  EXPECT_EQ(nl_curr_read(handle, code, &record), -1);
  EXPECT_EQ(std::string(record.key, 3), "GBP");
  EXPECT_STREQ(record.op, "/");
  char blank[kCurrCodeSize] = "";
  EXPECT_EQ(nl_curr_read(handle, blank, &record), -1);
  EXPECT_STREQ(blank, "GBP") << "a blank code is the base currency";
  EXPECT_STREQ(record.op, "*");
  char euro[kCurrCodeSize] = "EUR";
  // The record is filled with 'x' first, so the check below shows that a failed lookup clears what
  // the caller passed in.
  std::memset(&record, 'x', sizeof record);
  EXPECT_EQ(nl_curr_read(handle, euro, &record), 0) << "no pair with the base currency";
  EXPECT_EQ(record.key[0], '\0') << "the record is cleared";
  char yen[kCurrCodeSize] = "JPY";
  EXPECT_EQ(nl_curr_read(handle, yen, &record), 0);
}

TEST_F(NlServicesTest, CurrencyDisplayOfAnAmount) {
  Key("NLBASECURR", "GBP");
  Key("LOCALDEC", "2");
  Row usd(112);
  usd.Text(0, "     USD  ").Text(11, "Dollar").Text(43, " ");
  // The number of decimals is a four-byte integer at 79 and is copied bytewise because that offset
  // is not aligned. With 3 decimals the picture becomes "N20.3" and the format "%20.3f".
  std::int32_t three = 3;
  std::memcpy(usd.data() + 79, &three, sizeof three);
  Put(66, usd);
  Row pair(112);
  pair.Text(0, "GBP24USDSP").Text(43, "/");
  Put(66, pair);
  Row type(112);
  type.Text(0, "        SP").Text(45, "Spot rates");
  Put(66, type);
  int handle = fw::dbi_open("cefiles/cencur.m", fw::kOpenRead);
  ASSERT_GE(handle, 0);
  NlCurrDisplay display;
  nl_curr_display(handle, "USD", "SP", 12.5, &display);
  EXPECT_STREQ(display.picture, "N20.3");
  EXPECT_STREQ(display.format, "%20.3f");
  EXPECT_STREQ(display.op, "/");
  EXPECT_EQ(display.decimals, 3);
  EXPECT_DOUBLE_EQ(display.amount, 12.5);
  EXPECT_STREQ(display.type_text, "Spot rates");
  nl_curr_display(handle, "XXX", "ZZ", 1, &display);
  EXPECT_STREQ(display.op, "*");
  EXPECT_STREQ(display.picture, "N20.2") << "an unknown currency has LOCALDEC decimals";
  EXPECT_STREQ(display.type_text, "");
}

TEST_F(NlServicesTest, EmuLineIsRecognisedByItsStart) {
  // The leading blank is part of the mark: "EMU" without it answers 0, and so does a null pointer.
  EXPECT_EQ(is_emu_line(" EMU 1.0"), -1);
  EXPECT_EQ(is_emu_line("EMU"), 0);
  EXPECT_EQ(is_emu_line(nullptr), 0);
}

TEST_F(NlServicesTest, GroupKeysNumberByTheAccountsKind) {
  Key("NLGROUPNO", "0000000005");
  Key("NLGGROUPNO", "0000000100");
  Key("NLSEQUENCE", "0000000010");
  Key("NLSEQGROUP", "0000000500");
  Put(kNlmast, Row(1192).Text(0, "GRP").Text(122, "G"));
  Put(kNlmast, Row(1192).Text(0, "PLAIN").Text(122, "Y"));
  int mast = fw::dbi_open("nlfiles/nlmast.m", fw::kOpenRead);
  ASSERT_GE(mast, 0);

  char local[11] = "", global[11] = "";
  Row tran(403);
  // The account code starts at position 2 of the transaction and is padded to 16. Its row in
  // nlmast gives the kind at 122, which decides the counters to use.
  tran.Text(0, "24PLAIN           01");
  ASSERT_EQ(nl_group_keys(mast, local, global, tran.data(), ' '), -1);
  EXPECT_STREQ(local, "0000000006") << "a blank local group takes the next NLGROUPNO";
  EXPECT_EQ(std::string(tran.data() + kNltranGroupOffset, 10), "0000000006");
  EXPECT_EQ(tran.At(kNltranSequenceOffset), "0000000011");
  EXPECT_EQ(std::string(tran.data() + 392, 10), std::string(10, ' '));

  // The local group is both input and output: blank takes the next number, 5 + 1 = 6, and a set
  // one is kept, so several transactions can share a group. The sequence moves on with each call,
  // from 11 to 12.
  ASSERT_EQ(nl_group_keys(mast, local, global, tran.data(), ' '), -1);
  EXPECT_STREQ(local, "0000000006") << "a set group number is kept";
  EXPECT_EQ(tran.At(kNltranSequenceOffset), "0000000012");

  Row grouped(403);
  grouped.Text(0, "24GRP             01");
  ASSERT_EQ(nl_group_keys(mast, local, global, grouped.data(), ' '), -1);
  // An account of kind G takes its group from NLGGROUPNO and its sequence from NLSEQGROUP, giving
  // 101 and 501. The two ordinary counters are not used for these numbers.
  EXPECT_STREQ(global, "0000000101");
  EXPECT_EQ(grouped.At(kNltranSequenceOffset), "0000000501");

  Row given(403);
  // The kind is passed in, so the account is not read and the handle may be -1. The sequence
  // continues from the same group counter, 501 to 502.
  ASSERT_EQ(nl_group_keys(-1, local, global, given.data(), 'G'), -1);
  EXPECT_EQ(given.At(kNltranSequenceOffset), "0000000502") << "the given kind without a read";
}

}  // namespace
}  // namespace tp
