// The transaction group enquiry: a group's transactions read by group or by
// batch, paged on screen with scripted keys, and printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/db.h"
#include "framework/settings.h"
#include "foundation/narratives.h"
#include "framework/screen.h"
#include "nominal/gen_text.h"
#include "nominal/nl_test_env.h"
#include "nominal/nluactfns.h"
#include "nominal/nl_transactions.h"
#include "nominal/nlgeneral.h"
#include "framework/program.h"
#include "framework/user.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// The text of field `name` in `fields`, trimmed ("" when blank or absent).
std::string FieldOf(const TranFieldList& fields, const std::string& name) {
  for (const auto& [field, value] : fields) {
    if (field != name) continue;
    // Only leading blanks are cut: "   12.50" gives "12.50", while blanks after the text stay and
    // would make a comparison fail.
    const size_t start = value.find_first_not_of(' ');
    return start == std::string::npos ? "" : value.substr(start);
  }
  return "";
}

// Gives each test a GBP company with two local decimals, one master account 1234-56 and no
// features switched on. Tests add their transactions with Tran and switch on the features they
// need before opening the enquiry.
class GroupEnquiryTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    tptest::TableEnvTest::SetUp();
    tptest::Features("");
    // Cached currency details have to go before the currency tables are filled anew, or a test
    // could work with those of an earlier one.
    cur_cache_clear();
    tptest::NlKey("NLBASECURR", "GBP");
    tptest::NlKey("LOCALDEC", "2");
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tptest::PutRow(kNlmastTable, tptest::MasterRow("1234-56"));
  }
  void TearDown() override {
    tptest::TableEnvTest::TearDown();
    // The variable goes before the caches are reset; the other way round, a read in between could
    // cache the old features again.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // Transaction `n` of group `group` and batch `batch`.
  void Tran(int n, const char* group, const char* batch, double base, const char* period = "05") {
    tptest::Row row(kNltranRowLength);
    char key[32];
    // Builds a 20-character key: year, code in exactly 16 places, period. "1234-56" gets nine
    // blanks after it and a longer code is cut, so the period always starts at offset 18.
    std::snprintf(key, sizeof key, "26%-16.16s%2.2s", "1234-56", period);
    row.Text(kTrPostingKey, key).Text(kTrCode, "1234-56").Text(kTrOrigin, "NJ");
    row.Text(kTrReference, "J" + std::to_string(n)).Text(kTrCurrency, "GBP");
    // The three amounts are 1, 2 and 3 times the base, so the figure on show tells which one was
    // used: 10.5 gives 21 as the transaction amount and 31.5 as the account amount.
    row.Double(kTrBaseAmount, base).Double(kTrTransAmount, base * 2).Double(kTrRepAmount, base * 3);
    row.Padded(kTrGroupNo, group, 10).Text(kTrTransNo, std::to_string(1000 + n));
    row.Text(kTrBatchRef, batch);
    tptest::PutRow(kNltranTable, row);
  }
};

TEST_F(GroupEnquiryTest, PagesAndCounts) {
  // Pages are rounded up: 25 lines at 10 a page need 3, an exact 20 need 2, and no lines still
  // count as 1 page.
  EXPECT_EQ(tran_group_pages(25, 10), 3);
  EXPECT_EQ(tran_group_pages(20, 10), 2);
  EXPECT_EQ(tran_group_pages(0, 10), 1);
  // Periods 19, 20 and 00 are shown as letters, an ordinary period as its own two digits.
  EXPECT_EQ(tran_period_text("19"), "A");
  EXPECT_EQ(tran_period_text("20"), "B");
  EXPECT_EQ(tran_period_text("00"), "O");
  EXPECT_EQ(tran_period_text("05"), "05");
}

TEST_F(GroupEnquiryTest, ReadsByGroupOrByBatch) {
  for (int n = 1; n <= 3; ++n) Tran(n, "G1", "B1", 10);
  Tran(4, "G2", "B1", 10);
  Tran(5, "G1", "B2", 10);
  // An empty group or batch sets no condition. G1 alone has transactions 1, 2, 3 and 5, G1 with B1
  // has 1 to 3, and B1 alone has 1 to 4. An unknown group gives an empty result, not an error.
  EXPECT_EQ(tran_group_read("G1", "").size(), 4u);
  EXPECT_EQ(tran_group_read("G1", "B1").size(), 3u);
  EXPECT_EQ(tran_group_read("", "B1").size(), 4u);
  EXPECT_EQ(tran_group_read("G9", "").size(), 0u);
}

TEST_F(GroupEnquiryTest, TwentyFiveTransactionsOnThreePages) {
  for (int n = 1; n <= 25; ++n) Tran(n, "G1", "B1", n % 2 ? 10.5 : -10.5);
  // Two F6 reach page 3, the third brings the last-page message and the empty entry answers it.
  // Three F11 then go once round the amount modes, and F1 leaves.
  tptest::ScriptedKeys keys({"<F6>", "<F6>", "<F6>", "", "<F11>", "<F11>", "<F11>", "<F1>"});
  transaction_enquiry("G1", "");
  const std::string t = keys.Transcript();
  EXPECT_NE(t.find("00003"), std::string::npos) << t;
  EXPECT_NE(t.find("This is the last page"), std::string::npos) << t;
  // F11 goes round account, transaction and back to base amounts.
  const size_t account = t.find("Account");
  ASSERT_NE(account, std::string::npos);
  // Each search starts where the one before ended, so the order of the modes is checked too.
  // "Base" counts only when it comes back after "Transaction", not from the first screen.
  const size_t transaction = t.find("Transaction", account);
  ASSERT_NE(transaction, std::string::npos);
  EXPECT_NE(t.find("Base", transaction), std::string::npos);
  EXPECT_NE(t.find("31.50"), std::string::npos);  // the account amount of 10.50
}

TEST_F(GroupEnquiryTest, ConversionShowsTheCurrencyColumns) {
  tptest::Features("DA0659");
  Tran(1, "G1", "B1", 10.5);
  tptest::ScriptedKeys keys({"<F1>"});
  transaction_enquiry("G1", "");
  // The currency amount (twice the base here) and the account amount.
  EXPECT_TRUE(keys.Shows("Currency amt")) << keys.Transcript();
  // The base of 10.5 gives 21 and 31.5. These columns have three decimals, where the debit and
  // credit columns have two.
  EXPECT_TRUE(keys.Shows("21.000")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("31.500")) << keys.Transcript();
}

TEST_F(GroupEnquiryTest, GoToPageAndPrint) {
  // Only the first transaction is in B1, so the group spans two batches and the screen shows
  // "Various" instead of one reference. Twelve lines also make a second page to go to.
  for (int n = 1; n <= 12; ++n) Tran(n, "G1", n == 1 ? "B1" : "B2", 1);
  // Page 7 is refused and the empty entry answers the message; page 2 exists and is accepted. F9
  // confirms each page number.
  tptest::ScriptedKeys keys({"<F7>", "7", "<F9>", "", "<F7>", "2", "<F9>", "<F10>", "<F1>"});
  transaction_enquiry("G1", "");
  EXPECT_TRUE(keys.Shows("No such page")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("Various"));
  // Prints again directly, because the call returns the path of the text it wrote, which the test
  // needs to read it back.
  const std::string path = group_print("G1", "", 0, tran_group_read("G1", ""));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Transaction group G1"), std::string::npos) << text.str();
  int details = 0;
  // The position is a plain offset, so it holds although text.str() returns a new copy at each
  // call. Each detail line prints the code once, so the hits equal the transactions.
  for (size_t at = text.str().find("1234-56"); at != std::string::npos;
       at = text.str().find("1234-56", at + 1)) {
    ++details;
  }
  EXPECT_EQ(details, 12);
}

// Every field of a page line comes from its place in the transaction row,
// on the screen's field list and on the printed list alike.
TEST_F(GroupEnquiryTest, EveryFieldOfTheLine) {
  // Nearly every field gets a value of its own, so one read from a wrong offset shows up as a
  // wrong value and not as a chance match.
  tptest::Row row(kNltranRowLength);
  char key[32];
  std::snprintf(key, sizeof key, "26%-16.16s%2.2s", "1234-56-78", "19");
  row.Text(kTrPostingKey, key).Text(kTrCode, "1234-56-78").Text(40, "56-78").Text(56, "78");
  row.Text(70, " ").Text(82, " ").Text(kTrAccountPart, "56-78").Text(kTrReference, "JRN9");
  row.Text(kTrTransDate, "03/02/26").Text(kTrDescription, "Accrual").Text(kTrPostingDate, "04/02/26");
  row.Text(kTrSecondCode, "9999-01").Text(kTrOrigin, "NJ").Text(kTrVatCode, "S");
  row.Double(kTrBaseAmount, -12.5).Text(kTrPeriodFrom, "03").Text(kTrCurrency, "GBP");
  row.Double(kTrTransAmount, -25).Text(kTrEmpty1, "HIST7").Text(kTrEmpty2, "MD1");
  row.Text(kTrLineDate, "01/02/26").Text(kTrCurrType, "SP").Text(kTrRateKind, "B");
  row.Text(kTrAnalysisA, "ANA").Text(kTrAnalysisA + 12, "ANB").Text(kTrAnalysisA + 24, "ANC");
  row.Text(kTrBlanks1, "SRC-ONE").Text(kTrBlanks2, "SRC-TWO").Text(kTrRateOp, "/");
  row.Double(kTrRate, 1.25).Double(kTrRepAmount, -37.5).Double(kTrBaseCopy, -11.25);
  row.Double(kTrRepCopy, -33.75).Padded(kTrGroupNo, "G7", 10).Text(kTrTransNo, "4711");
  row.Text(kTrBatchRef, "BATCH7");
  tptest::PutRow(kNltranTable, row);
  const TranGroup rows = tran_group_read("G7", "");
  ASSERT_EQ(rows.size(), 1u);
  // Mode 0 takes the base amount. The negative -12.5 goes to the credit column as 12.50 without
  // its sign and leaves debit blank, while the currency, report and previous amounts keep their
  // sign.
  const TranFieldList fields = tran_group_fields(rows[0], 0);
  std::map<std::string, std::string> got(fields.begin(), fields.end());
  const std::map<std::string, std::string> want = {
      {"posting_code", "1234-56-78"}, {"posting_code_desc", ""}, {"origin", "NJ"},
      {"transaction", "JRN9"}, {"debit", ""}, {"credit", "12.50"}, {"currency_code", "GBP"},
      {"sequence", "4711"}, {"tran_period", "A"}, {"tran_year", "26"}, {"element1", "1234"},
      {"element2", "56"}, {"element3", "78"}, {"element4", ""}, {"element5", ""},
      {"account_code", "56-78"}, {"journal_date", "03/02/26"}, {"journal_desc", "Accrual"},
      {"post_date", "04/02/26"}, {"nl_contra", "9999-01"}, {"vat_code", "S"},
      {"from_period", "03"}, {"currency_amount", "-25.000"},
      {"history_ref", "HIST7"}, {"transaction_date", "01/02/26"}, {"currency_type", "SP"},
      {"revalue_status", "B"}, {"analysis_code1", "ANA"}, {"analysis_code2", "ANB"},
      {"analysis_code3", "ANC"}, {"source1", "SRC-ONE"}, {"source2", "SRC-TWO"},
      {"multidiv", "MD1"}, {"operator", "/"}, {"exchange_rate", "1.250"},
      {"report_amount", "-37.500"}, {"pre_base_amt", "-11.250"},
      {"pre_rept_amt", "-33.750"}, {"transaction_group", "G7"},
      {"batch_reference", "BATCH7"}};
  // The map above would merge two fields of one name, so the size is compared on the list itself;
  // a repeated or additional field fails here.
  EXPECT_EQ(fields.size(), want.size());
  for (const auto& [name, value] : want) {
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_EQ(FieldOf(fields, name), value) << name;
  }
  // The account and transaction currency modes.
  EXPECT_EQ(FieldOf(tran_group_fields(rows[0], 1), "credit"), "37.50");
  // Mode 1 gave the account amount, 37.50; mode 2 gives the transaction amount of -25, again
  // unsigned in the credit column.
  EXPECT_EQ(FieldOf(tran_group_fields(rows[0], 2), "credit"), "25.00");
  const std::string path = group_print("G7", "", 0, rows);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  for (const char* shown : {"1234", "56-78", "9999-01", "HIST7", "01/02/26", "SRC-ONE", "SRC-TWO",
                            "ANC", "-11.250", "-33.750", "-37.500", "-25.000", "BATCH7", "G7"}) {
    EXPECT_NE(text.str().find(shown), std::string::npos) << shown << "\n" << text.str();
  }
  EXPECT_NE(text.str().find("Revalue B"), std::string::npos) << text.str();
  // Security blanks every amount and the rate, and only them.
  tptest::NlKey("SECURITY", "YES");
  {
    // The inner block closes the stream, so the rule is on disk before the access rules are read
    // again.
    std::ofstream out(fw::company_dir() + "/access.conf");
    out << "* 0 = no\n";
  }
  fw::forget_access_rules();
  const TranFieldList secured = tran_group_fields(rows[0], 0);
  for (const char* amount : {"debit", "credit", "currency_amount", "exchange_rate",
                             "report_amount", "pre_base_amt", "pre_rept_amt"}) {
    EXPECT_EQ(FieldOf(secured, amount), "") << amount;
  }
  EXPECT_EQ(FieldOf(secured, "nl_contra"), "9999-01");
  tptest::NlKey("SECURITY", "NO");
  // The file is removed before the rules are forgotten; otherwise the next read could load this
  // rule again and blank the amounts of later tests.
  std::remove((fw::company_dir() + "/access.conf").c_str());
  fw::forget_access_rules();
}

// A site's own enquiry form shows whichever of the line's fields it names:
// here two lines a page, sized by the description (the form has no code
// column), with the code's segments, the contra code, the revaluation
// status, the history reference and the previous amounts.
TEST_F(GroupEnquiryTest, AFormShowsTheFieldsItNames) {
  // Taken before TALLYPORT_HOME is changed, since the links made below must lead to the real
  // resources.
  const std::filesystem::path real = fw::home_dir() + "/resources";
  std::string pattern = (std::filesystem::temp_directory_path() / "tp-forms-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and pattern
  // holds the real directory name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path home = pattern;
  std::filesystem::create_directories(home / "resources/forms/nl/transaction_enquiry");
  // Messages, dictionary and reports are linked from the real home; forms are not, so the
  // temporary home offers only the form written below.
  for (const char* dir : {"messages", "dictionary", "reports"}) {
    std::filesystem::create_directory_symlink(real / dir, home / "resources" / dir);
  }
  // The unnamed stream is closed at the end of this statement, so the form is complete before the
  // enquiry opens it. With rows=2, three transactions fill one page and start a second.
  std::ofstream(home / "resources/forms/nl/transaction_enquiry/group_enquiry.form")
      << "field  page 2 67 S5 display\n"
         "field  posting_code_desc 4 1 S12 rows=2 display\n"
         "field  element1 4 14 S5 rows=2 display\n"
         "field  element2 4 20 S5 rows=2 display\n"
         "field  nl_contra 4 26 S8 rows=2 display\n"
         "field  revalue_status 4 35 S1 rows=2 display\n"
         "field  history_ref 4 37 S8 rows=2 display\n"
         "field  pre_base_amt 4 46 S9 rows=2 display\n"
         "field  pre_rept_amt 4 56 S9 rows=2 display\n"
         "field  report_amount 4 66 S9 rows=2 display\n";
  const char* saved = std::getenv("TALLYPORT_HOME");
  // Copied because setenv may invalidate the text that getenv returned. After that, the pointer
  // serves only to tell whether the variable was set at all.
  const std::string saved_home = saved ? saved : "";
  setenv("TALLYPORT_HOME", home.c_str(), 1);
  for (int n = 1; n <= 3; ++n) Tran(n, "G1", "B1", 10.5);
  // Tran leaves these columns unset. Changing only 1003, the one transaction on page 2, makes
  // CONTRA9 mark that line in the transcript. The previous amounts differ from 10.5 and its
  // multiples, so they cannot be mistaken for current ones.
  tptest::Sql("UPDATE " + tptest::NlTable("nltran.m") +
              " SET second_code = 'CONTRA9', rate_kind = 'T', base_amount_2 = 7.25, "
              "rep_amount_2 = 8.75 WHERE rtrim(trans_no) = '1003'");
  std::string transcript;
  {
    tptest::ScriptedKeys keys({"<F6>", "<F1>"});
    transaction_enquiry("G1", "");
    transcript = keys.Transcript();
  }
  // The home is put back and the directory removed before the checks, because a failing ASSERT
  // returns at once and would leave later tests with the temporary home.
  if (saved) {
    setenv("TALLYPORT_HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("TALLYPORT_HOME");
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  // Page 2 of 2 holds transaction 1003 alone.
  EXPECT_NE(transcript.find("00002"), std::string::npos) << transcript;
  // Its line: the first segment 1234, contra, status, the previous
  // base and account amounts and the account amount.
  const size_t at = transcript.find("CONTRA9");
  ASSERT_NE(at, std::string::npos) << transcript;
  // Cuts out the one transcript line that holds CONTRA9. With no line break before it, rfind gives
  // npos, and adding 1 wraps to 0, the start of the text.
  const size_t start = transcript.rfind('\n', at) + 1;
  const std::string line = transcript.substr(start, transcript.find('\n', at) - start);
  // The two blanks follow from the form: nl_contra fills columns 26 to 33, CONTRA9 takes seven of
  // these eight, and column 34 is free before the status at 35. 31.500 is three times the base of
  // 10.5.
  for (const char* shown : {" 1234 ", "CONTRA9  T", "7.250", "8.750", "31.500"}) {
    EXPECT_NE(line.find(shown), std::string::npos) << shown << "\n" << line;
  }
}

TEST_F(GroupEnquiryTest, AGroupWithoutTransactions) {
  // One empty entry is enough: it answers the message, and the enquiry ends without needing F1.
  tptest::ScriptedKeys keys({""});
  transaction_enquiry("G9", "");
  EXPECT_TRUE(keys.Shows("Transaction group G9 has no transactions")) << keys.Transcript();
}

TEST_F(GroupEnquiryTest, SecurityBlanksTheAmounts) {
  Tran(1, "G1", "B1", 12.34);
  tptest::NlKey("SECURITY", "YES");
  const TranGroup rows = tran_group_read("G1", "");
  ASSERT_EQ(rows.size(), 1u);
  // SECURITY alone hides nothing; amounts are blanked only once an access rule denies them.
  EXPECT_FALSE(tran_secured(rows[0]));
  {
    std::ofstream out(fw::company_dir() + "/access.conf");
    out << "* 0 = no\n";
  }
  // The check above may have left its rules in memory, so they must be dropped before the new file
  // can take effect. The rows themselves are not read again.
  fw::forget_access_rules();
  EXPECT_TRUE(tran_secured(rows[0]));
  const std::string path = group_print("G1", "", 0, rows);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The search text has a decimal point, so the code 1234-56, which must still be printed, does
  // not match it.
  EXPECT_EQ(text.str().find("12.34"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("1234-56"), std::string::npos) << text.str();
  tptest::NlKey("SECURITY", "NO");
  // Switching the key off is enough by itself: the access file is still there and its rules have
  // not been forgotten yet.
  EXPECT_FALSE(tran_secured(rows[0]));
  std::remove((fw::company_dir() + "/access.conf").c_str());
  fw::forget_access_rules();
}

// The note row of key `key`: its five text lines and dispute reason, or
// "missing".
std::string NoteRow(const std::string& key) {
  const int handle = gen_text_open(fw::kOpenRead);
  // One zero byte beyond the row ends its last text field.
  std::vector<char> row(kGenTextRowLength + 1, '\0');
  char at[kMaxKeyLength + 1] = {};
  std::snprintf(at, sizeof at, "%s", key.c_str());
  const bool found = ARead(handle, fw::kReadDirect, at, 1, 0, row.data(), kGenTextRowLength) >= 0;
  fw::dbi_close(handle);
  if (!found) return "missing";
  const GenNote note = gen_note_of(row.data());
  // Joins the first two text lines, the reason and the first comment, so "first line/second
  // line//" is a text without a dispute.
  return note.lines[0] + "/" + note.lines[1] + "/" + note.reason + "/" + note.comments[0];
}

TEST_F(GroupEnquiryTest, TextAndDisputeNotesShareTheirRow) {
  tptest::Row reason(kNacodeRowLength);
  // The reason's key is "065" followed by its code in ten places; dispute_entry accepts Q1 because
  // this row exists.
  reason.Padded(0, "065", 3).Padded(3, "Q1", 10).Text(kNacodeDescOffset, "Wrong amount");
  tptest::PutRow(2, reason);
  fw::set_unattended(false);
  // The journal reference stands in ten places after "NL001 ", followed by the transaction number.
  // The blocks below work on this one row in turn, each starting from what the last one left, so
  // their order matters.
  const std::string key = "NL001 J1        1001";
  {
    // A new text: two lines typed, saved with F9.
    tptest::ScriptedKeys keys({"first line", "second line", "<F9>"});
    EXPECT_TRUE(text_entry(key.c_str(), 1, 1)) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("F9 save the new text")) << keys.Transcript();
  }
  EXPECT_EQ(NoteRow(key), "first line/second line//");
  {
    // An unknown reason is refused, a known one accepted; the text stays.
    tptest::ScriptedKeys keys({"ZZ", "<F9>", "", "Q1", "", "", "too dear", "<F9>"});
    EXPECT_TRUE(dispute_entry(key.c_str(), 1, 1)) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("ZZ is not a dispute reason")) << keys.Transcript();
  }
  EXPECT_EQ(NoteRow(key), "first line/second line/Q1/too dear");
  // The dispute is found by the journal reference alone, without the transaction number; -1 means
  // yes.
  EXPECT_EQ(jrn_has_dispute("J1"), -1);
  {
    // View mode changes nothing.
    tptest::ScriptedKeys keys({"<F1>"});
    // The last argument is 0 for viewing, and false says that nothing was stored. "Wrong amount"
    // is the description from the reason's row, as the note holds only the code Q1.
    EXPECT_FALSE(dispute_entry(key.c_str(), 1, 0));
    EXPECT_TRUE(keys.Shows("Wrong amount")) << keys.Transcript();
  }
  {
    // F5 on the text clears the text only.
    tptest::ScriptedKeys keys({"<F5>", "y"});
    EXPECT_TRUE(text_entry(key.c_str(), 1, 1)) << keys.Transcript();
  }
  EXPECT_EQ(NoteRow(key), "//Q1/too dear");
  {
    // F5 on the dispute leaves nothing: the row goes.
    tptest::ScriptedKeys keys({"<F5>", "y"});
    EXPECT_TRUE(dispute_entry(key.c_str(), 1, 1)) << keys.Transcript();
  }
  // The row is deleted only when neither text nor dispute is left; clearing the text alone kept it
  // for the sake of Q1.
  EXPECT_EQ(NoteRow(key), "missing");
  {
    // F1 on a new note stores nothing.
    tptest::ScriptedKeys keys({"typed", "<F1>"});
    EXPECT_FALSE(text_entry(key.c_str(), 1, 1));
  }
  EXPECT_EQ(NoteRow(key), "missing");
}

TEST_F(GroupEnquiryTest, NotesOnlyForJournalLines) {
  tptest::Features("DA0583");
  Tran(1, "G1", "B1", 5);
  Tran(2, "G1", "B1", -5);
  // Tran writes NJ as the origin of its rows, so the second is changed here, before the enquiry
  // reads them.
  tptest::Sql("UPDATE " + tptest::NlTable("nltran.m") +
              " SET origin = 'PI' WHERE rtrim(trans_no) = '1002'");
  fw::set_unattended(false);
  // Line 1 (a journal line): F8 shows its text; line 2: not available.
  tptest::ScriptedKeys keys({"<F8>", "<F1>", "<DOWN>", "<F8>", "", "<F1>"});
  transaction_enquiry("G1", "");
  const std::string t = keys.Transcript();
  // The text form opened (its legend in view mode) for the journal line.
  EXPECT_NE(t.find("Text"), std::string::npos) << t;
  EXPECT_NE(t.find("This option is not available"), std::string::npos) << t;
}

}  // namespace
}  // namespace tp
