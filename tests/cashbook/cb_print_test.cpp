// The stationery of the cash-book payment run: digit words, the amount split,
// cheques in words without a language file, remittances longer than a page,
// the choice of outputs and the alignment print.
#include "cashbook/cb_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/cb_post_run.h"
#include "cashbook/cheque_words.h"
#include "fixtures/company.h"
#include "framework/syskeys.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "foundation/scripted_keys.h"
#include "framework/report.h"

namespace tp {
namespace {

// A file that cannot be opened gives an empty string, so a run log that does not exist yet simply
// counts as having no earlier text.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The search resumes one character after each hit, so overlapping hits all count: a run of 41
// asterisks holds two runs of 40. Callers that count asterisks therefore put a word such as "Pay "
// in front.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test writes its system keys, sets the run's type, lets prints_or_not choose the outputs,
// opens them, prints and then compares the spooled text. Keys have to be written before
// prints_or_not, because its choice depends on them.
class CbPrintTest : public tptest::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    fw::reset_reports();
    // The application and the unattended mode are the process's: the next
    // test gets them back as they were.
    was_unattended_ = fw::is_unattended();
    // saveapp has to come before setapp, since what it saves is what restapp brings back in
    // TearDown.
    fw::saveapp();
    fw::setapp("cb", "pay_receipt_entry");
    cheque_words_reset();
    Key("BASECURR", "GBP");
  }
  // The ASSERT leaves only this helper when a write fails; the calling test is marked as failed
  // but carries on.
  static void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    fw::restapp();
    fw::set_unattended(was_unattended_);
    CompanyTest::TearDown();
  }
  bool was_unattended_ = false;

  // The amount follows the lines at 10.00 each, so Item(45) is a payment of 450.00. Tests that ask
  // for no lines set the amount themselves. The LOCAL currency is expected to come out as GBP, the
  // value SetUp gives to BASECURR, and ZZ is a language for which no test creates a word file.
  static CbPrintItem Item(int lines) {
    CbPrintItem item;
    item.batch = "00000012";
    item.reference = "REF1";
    item.payee = "ACME";
    item.name = "ACME LTD";
    item.address[0] = "1 High Street";
    item.date = "15/12/2026";
    item.decimals = 2;
    item.currency = "LOCAL";
    item.language = "ZZ";
    item.cheque_no = "000101";
    item.account = "BANK1";
    for (int i = 0; i < lines; ++i) {
      item.lines.push_back({"15/12/2026", "PMT", "ACME", "INV" + std::to_string(i), 10.0});
      item.amount += 10.0;
    }
    return item;
  }

  // Runs one item through the stationery; the cheque and remittance texts.
  struct Printed {
    std::string cheques;
    std::string remittances;
    CbPrintRun run;
  };
  // The paths are fetched while the outputs are open and the texts are read after cb_print_close,
  // when everything has been written. An output that the run does not use has no path and leaves
  // its text empty. The checks in here must be EXPECT, because ASSERT does not compile in a
  // function that returns a value.
  Printed PrintOne(char type, const CbPrintItem& item) {
    Printed p;
    p.run.type = type;
    prints_or_not(&p.run);
    EXPECT_EQ(spool_open(&p.run), 1);
    const std::string cheques = fw::spool_path(p.run.cheque_spool);
    const std::string rems = fw::spool_path(p.run.rem_spool);
    L20100(&p.run, item);
    cb_print_close(&p.run);
    if (!cheques.empty()) p.cheques = ReadText(cheques);
    if (!rems.empty()) p.remittances = ReadText(rems);
    return p;
  }
};

// The digits string holds one character per slot, the most significant first, and each character
// picks the message word_0 to word_9 expected there.
struct DigitCase {
  double amount;
  int decimals;
  const char* digits;
};

// The fraction is dropped, not rounded: 0.99 gives ten zeros and 1234.56 gives 0000001234. The
// largest case, 9876543210.4, uses all ten slots and does not fit in 32 bits.
TEST_F(CbPrintTest, DigitWordsAreTheTenIntegerDigitsFromThousandMillionsToUnits) {
  const DigitCase cases[] = {{1234.56, 2, "0000001234"},
                             {5, 0, "0000000005"},
                             {9876543210.4, 1, "9876543210"},
                             {0.99, 2, "0000000000"},
                             {70000.125, 3, "0000070000"}};
  for (const DigitCase& c : cases) {
    char words[kDigitWords][kDigitWordSize];
    // Filling the slots with a non-zero character makes a word that is never written, or is left
    // without its terminator, show up as a mismatch.
    std::memset(words, 'x', sizeof words);
    cheq_digit_words(c.amount, c.decimals, words);
    for (int i = 0; i < kDigitWords; ++i) {
      const std::string id = std::string("word_") + c.digits[i];
      // A slot keeps at most eight characters, so the message text is cut to that length before
      // the comparison.
      EXPECT_EQ(std::string(words[i]), std::string(fw::fmsg(id.c_str(), nullptr)).substr(0, 8))
          << c.amount << " slot " << i;
    }
  }
}

TEST_F(CbPrintTest, BatchpenceSplitsTheAmountTextAtItsPoint) {
  struct Case {
    const char* amount;
    const char* whole;
    const char* pence;
  } cases[] = {{"1234.56", "001234", "56"},
               {"7", "000007", ""},
               {"1234567.5", "1234567", "5"},
               {"0.05", "000000", "05"}};
  // The whole part is filled with zeros on the left to six digits, but a longer one is kept uncut,
  // as 1234567 shows. The pence are taken as written: "5" is not widened to "50", and an amount
  // without a point gives an empty string.
  for (const Case& c : cases) {
    std::string whole, pence;
    batchpence(c.amount, &whole, &pence);
    EXPECT_EQ(whole, c.whole) << c.amount;
    EXPECT_EQ(pence, c.pence) << c.amount;
  }
}

TEST_F(CbPrintTest, ChequeWithOneWordPerDigitCarriesTheWordsAndThePence) {
  CbPrintItem item = Item(0);
  item.amount = 1234.56;
  const Printed p = PrintOne('C', item);
  EXPECT_NE(p.cheques.find("Pay ACME LTD"), std::string::npos) << p.cheques;
  // 1234.56 has the digits 0000001234, so the first line holds five zeros and the second holds the
  // sixth zero, the words one to four and the pence. Each word takes eight columns and a space,
  // which is why "zero" is followed by five blanks.
  EXPECT_NE(p.cheques.find("zero     zero     zero     zero     zero"), std::string::npos)
      << p.cheques;
  EXPECT_NE(p.cheques.find("zero     one      two      three    four     56"), std::string::npos)
      << p.cheques;
  EXPECT_NE(p.cheques.find("GBP 1234.56"), std::string::npos) << p.cheques;
  EXPECT_EQ(p.run.errors, 0);
}

// CHEQLANG switches from digit words to the language file, and ZZ has none. The cheque is still
// printed with its payee, but 60 asterisks stand where the words would be, and the failure is
// counted once in the run.
TEST_F(CbPrintTest, WordsWithoutALanguageFileGiveAsterisksAndASystemLogError) {
  Key("CHEQLANG", "YES");
  const std::string log_before = ReadText(fw::run_log_path());
  CbPrintItem item = Item(1);
  const Printed p = PrintOne('C', item);
  EXPECT_EQ(p.run.errors, 1);
  EXPECT_NE(p.cheques.find(std::string(60, '*')), std::string::npos) << p.cheques;
  EXPECT_NE(p.cheques.find("Pay ACME LTD"), std::string::npos) << p.cheques;
  // Only the text added since log_before is examined, so entries made earlier cannot satisfy the
  // checks.
  const std::string log = ReadText(fw::run_log_path()).substr(log_before.size());
  EXPECT_NE(log.find("syserror"), std::string::npos) << log;
  EXPECT_NE(log.find("lang=ZZ"), std::string::npos) << log;
  EXPECT_NE(log.find("batch=00000012"), std::string::npos) << log;
  EXPECT_NE(log.find("account=BANK1"), std::string::npos) << log;
}

// A language file row: number (8), word (from 38); the rest blank.
std::string CbpLangRow(const std::string& number, const std::string& word) {
  // The row is blank to its full length because dbi_write is given exactly kChqlangRowLength
  // bytes.
  std::string row(kChqlangRowLength, ' ');
  // Each replace overwrites as many characters as it inserts, so the row keeps its length and the
  // word stays at column 38.
  row.replace(0, number.size(), number);
  row.replace(38, word.size(), word);
  return row;
}

TEST_F(CbPrintTest, WordsFromTheCurrencysLanguageFileFillTheChequeLines) {
  Key("CHEQLANG", "YES");
  // The file name starts with the language code, so an item whose language is TS finds its words
  // here.
  const std::string path = std::string(fw::Get_mdpath()) + "/TSlang.m";
  ASSERT_EQ(fw::dbi_gencreate(path.c_str(), "chqlang", kChqlangRowLength), 0);
  const int h = fw::dbi_genopen(path.c_str(), "chqlang", fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  for (const auto& [number, word] :
       std::vector<std::pair<std::string, std::string>>{{"0", ".zero"},
                                                        {"7", ".seven"},
                                                        {"D1", ".pence"},
                                                        {"D2", ".penny"},
                                                        {"S", "."},
                                                        {"W1", ".pounds"},
                                                        {"W2", ".pound"}}) {
    const std::string row = CbpLangRow(number, word);
    ASSERT_TRUE(fw::dbi_write(h, row.data(), kChqlangRowLength)) << number;
  }
  // The file is closed before the print, so that the rows are complete when the words are looked
  // up.
  fw::dbi_close(h);
  const std::string log_before = ReadText(fw::run_log_path());
  CbPrintItem item = Item(0);
  item.amount = 7;
  item.language = "TS";
  const Printed p = PrintOne('C', item);
  EXPECT_EQ(p.run.errors, 0);
  EXPECT_NE(p.cheques.find("seven"), std::string::npos) << p.cheques;
  EXPECT_EQ(p.cheques.find("****"), std::string::npos) << p.cheques;
  EXPECT_EQ(ReadText(fw::run_log_path()).substr(log_before.size()).find("syserror"),
            std::string::npos);
}

// The item's language is ZZ, so a look-up of words would count an error and print asterisks. No
// errors together with digit words shows that type P passes CHEQLANG by.
TEST_F(CbPrintTest, PgPaymentsNeverTakeWordsAndFillTheDigitFields) {
  Key("CHEQLANG", "YES");
  Key("CHEQUEFILL", "-");
  CbPrintItem item = Item(0);
  item.amount = 1234.56;
  const Printed p = PrintOne('P', item);
  EXPECT_EQ(p.run.errors, 0);
  // The amount's point becomes "-"; the digit fields are filled to 8.
  EXPECT_NE(p.cheques.find("1234-56"), std::string::npos) << p.cheques;
  // Each word is filled up to eight characters, so "zero" gets four dashes and "three" gets three;
  // the blank between the fields stays.
  EXPECT_NE(p.cheques.find("zero---- zero---- zero---- zero----"), std::string::npos)
      << p.cheques;
  EXPECT_NE(p.cheques.find("one----- two----- three--- four----"), std::string::npos)
      << p.cheques;
}

// Every remittance page uses up one cheque. The 45 lines split into 20, 20 and 5, so the first two
// cheques are voided and only the third is made out to the payee.
TEST_F(CbPrintTest, RemittanceLongerThanAPageVoidsTheChequesOfAllButItsLastPage) {
  Key("CBCHEQREM", "B");
  // The form holds 20 detail lines a page: 45 lines make three pages.
  const Printed p = PrintOne('C', Item(45));
  EXPECT_EQ(p.run.voided, 2);
  EXPECT_EQ(Count(p.cheques, "Pay " + std::string(40, '*')), 2) << p.cheques;
  EXPECT_EQ(Count(p.cheques, "Pay ACME LTD"), 1) << p.cheques;
  // The real cheque comes after the two voided ones.
  EXPECT_GT(p.cheques.find("Pay ACME LTD"), p.cheques.rfind("Pay " + std::string(40, '*')));
  // Each detail line carries one INV reference, so 45 hits mean that no line is lost or printed
  // twice at a page break.
  EXPECT_EQ(Count(p.remittances, "INV"), 45);
  EXPECT_EQ(Count(p.remittances, "\f"), 2) << "three pages";
  EXPECT_NE(p.remittances.find("Page      1"), std::string::npos) << p.remittances;
  // The last page shows the total of the whole payment, 450.00, not the 50.00 of its own five
  // lines.
  EXPECT_NE(p.remittances.find("Page      3  Cheque 000101      Total               450.00"),
            std::string::npos)
      << p.remittances;
  // Page totals: the first two pages hold 20 lines of 10.00 each.
  EXPECT_EQ(Count(p.remittances, "Total               200.00"), 2) << p.remittances;
}

// This is the boundary case: a new page may start only when a 21st line arrives. Starting it as
// soon as the page is full would void a cheque and add an empty page.
TEST_F(CbPrintTest, RemittanceThatFillsExactlyOnePageVoidsNothing) {
  Key("CBCHEQREM", "B");
  const Printed p = PrintOne('C', Item(20));
  EXPECT_EQ(p.run.voided, 0);
  EXPECT_EQ(Count(p.cheques, "Pay ACME LTD"), 1);
  EXPECT_EQ(Count(p.remittances, "\f"), 0);
}

// C asks for cheques only, R for remittances only and B for both. The type then narrows this: M
// and T print no cheque, T adds giros, and R prints nothing. The answer N removes just the
// remittances.
TEST_F(CbPrintTest, OutputsFollowTheRemittanceSettingTheTypeAndTheAnswer) {
  struct Case {
    const char* cheqrem;
    char type;
    char answer;
    bool cheques, remittances, giros;
  } cases[] = {
      {"C", 'C', 'Y', true, false, false},  {"B", 'C', 'Y', true, true, false},
      {"B", 'C', 'N', true, false, false},  {"R", 'C', 'Y', false, true, false},
      {"B", 'M', 'Y', false, true, false},  {"B", 'P', 'Y', true, true, false},
      {"B", 'T', 'Y', false, true, true},   {"C", 'T', 'Y', false, false, true},
      {"B", 'R', 'Y', false, false, false},
  };
  for (const Case& c : cases) {
    Key("CBCHEQREM", c.cheqrem);
    CbPrintRun run;
    run.type = c.type;
    run.rem_answer = c.answer;
    prints_or_not(&run);
    const std::string what = std::string(c.cheqrem) + " " + c.type + " " + c.answer;
    EXPECT_EQ(run.cheques, c.cheques) << what;
    EXPECT_EQ(run.remittances, c.remittances) << what;
    EXPECT_EQ(run.giros, c.giros) << what;
  }
}

// An answer other than Y or N is passed over, so "x" then "n" ends as N, and an empty entry takes
// the default Y. In the cases that are not asked, "n" waits in the script: had the question come
// up, the answer would have become N.
TEST_F(CbPrintTest, RemittanceQuestionTakesYOrNAndF1Abandons) {
  struct Case {
    const char* name;
    const char* cheqrem;
    char type;
    std::vector<std::string> keys;
    int result;
    char answer;
  } cases[] = {
      {"no", "B", 'C', {"x", "n"}, 1, 'N'},
      {"default yes", "B", 'C', {""}, 1, 'Y'},
      {"abandoned", "B", 'C', {"<F1>"}, 0, 'Y'},
      {"cheques only: not asked", "C", 'C', {"n"}, 1, 'Y'},
      {"receipts: not asked", "B", 'R', {"n"}, 1, 'Y'},
  };
  // The question has to be answered from the scripted keys, so the run must count as attended;
  // TearDown puts the mode back.
  fw::set_unattended(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Key("CBCHEQREM", c.cheqrem);
    fw::setapp("test", "cbp_stationery");
    tptest::ScriptedKeys script(c.keys);
    ASSERT_EQ(fw::openform("main"), 0);
    CbPrintRun run;
    run.type = c.type;
    // prints_or_not has not been called here, so print_rems itself has to tell from the setting
    // and the type whether to ask.
    EXPECT_EQ(print_rems(&run), c.result) << script.Transcript();
    EXPECT_EQ(run.rem_answer, c.answer);
  }
  fw::setapp("cb", "pay_receipt_entry");
}

// test_print opens and closes outputs of its own and leaves both spool numbers at -1, so that the
// real run starts on new files and not behind the samples.
TEST_F(CbPrintTest, AlignmentPrintFillsEveryFieldWithAsterisksAndClosesItsOutputs) {
  Key("CBCHEQREM", "B");
  CbPrintRun run;
  run.type = 'C';
  prints_or_not(&run);
  ASSERT_EQ(test_print(&run), 1);
  EXPECT_EQ(run.cheque_spool, -1);
  EXPECT_EQ(run.rem_spool, -1);
  // A second run's outputs open afresh after the samples.
  ASSERT_EQ(spool_open(&run), 1);
  const std::string cheques = fw::spool_path(run.cheque_spool);
  const std::string rems = fw::spool_path(run.rem_spool);
  cb_print_close(&run);
  std::vector<std::string> samples;
  // The files of the second run are left out by their paths. What remains must be exactly the two
  // samples, one cheque and one remittance, so nothing else may be spooled in this test.
  for (const auto& entry : std::filesystem::directory_iterator(fw::spool_dir())) {
    const std::string path = entry.path().string();
    if (path != cheques && path != rems) samples.push_back(ReadText(path));
  }
  ASSERT_EQ(samples.size(), 2u);
  bool cheque_sample = false;
  for (const std::string& s : samples) {
    if (s.find("Pay " + std::string(40, '*')) != std::string::npos) cheque_sample = true;
  }
  EXPECT_TRUE(cheque_sample);
}

// PrintOne keeps only cheque and remittance texts, so the giro is printed step by step here. With
// CBCHEQREM at C, type T opens the giro output alone. The payer in "By order of" is the item's
// account, and 99.5 gets its second decimal from the item's decimals.
TEST_F(CbPrintTest, GiroCarriesTheBankDetailsAndThePayersAccount) {
  CbPrintItem item = Item(0);
  item.amount = 99.5;
  item.bank_account = "12345678";
  item.sort_code = "11-22-33";
  item.bank_name = "CITY BANK";
  CbPrintRun run;
  run.type = 'T';
  Key("CBCHEQREM", "C");
  prints_or_not(&run);
  ASSERT_EQ(spool_open(&run), 1);
  const std::string path = fw::spool_path(run.giro_spool);
  L20100(&run, item);
  cb_print_close(&run);
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("Amount GBP 99.50"), std::string::npos) << text;
  EXPECT_NE(text.find("Account 12345678"), std::string::npos) << text;
  EXPECT_NE(text.find("Sort code 11-22-33"), std::string::npos) << text;
  EXPECT_NE(text.find("By order of BANK1"), std::string::npos) << text;
}

}  // namespace
}  // namespace tp
