// Amounts in words, cheque field filling and the cash-book currency check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/cb_curr_check.h"
#include "cashbook/cheque_fill.h"
#include "cashbook/cheque_words.h"
#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "table/table_test_env.h"

namespace fs = std::filesystem;

namespace tp {
namespace {

// A resource root of the test's own: the shipped resources, the print forms
// of the cheque tests and a few messages of a test language.
class ChequeResources {
 public:
  // The constructor builds a temporary root, links or copies in what the shipped resources supply,
  // adds the tests' own forms, and points TALLYPORT_HOME there as its last step before the resets.
  // The shipped path is worked out from the old value, so it must be read before the variable
  // changes.
  ChequeResources() {
    if (const char* home = std::getenv("TALLYPORT_HOME")) saved_ = home;
    std::string pattern = (fs::temp_directory_path() / "tp-cheque-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters, which is why the pattern is a
    // modifiable string. A constructor returns no value, so gtest's fatal assertions cannot be
    // used here, and a failure aborts the test program.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    fs::path shipped = fs::path(saved_.empty() ? "." : saved_) / "resources";
    fs::create_directories(root_ / "resources/reports/common");
    fs::create_directories(root_ / "resources/messages");
    for (const char* dir : {"dictionary", "forms"}) {
      // The link target is made absolute because a relative one would be resolved from the
      // temporary directory holding the link, not from the working directory.
      fs::create_directory_symlink(fs::absolute(shipped / dir), root_ / "resources" / dir);
    }
    std::ifstream common(shipped / "messages/common.msg");
    std::stringstream text;
    // The shipped messages are copied rather than linked, so that the extra keys can be appended
    // without touching the shipped file.
    text << common.rdbuf()
         << "\nseparator_LOC = %none\n"
            "separator_FRA = .et\n"
            "cheque_lang_desc_ENG = English words for amounts, written out in full length\n";
    // The unnamed stream is destroyed at the end of the statement, so the file is complete before
    // the messages are reset below.
    std::ofstream(root_ / "resources/messages/common.msg") << text.str();
    // Lines of words 60 wide; a narrow form of two lines of 12.
    std::ofstream words(root_ / "resources/reports/common/words_form.rpt");
    words << "[lines]\n";
    for (int n = 1; n <= 10; ++n) words << "|{line" << n << ":60}\n";
    std::ofstream(root_ / "resources/reports/common/narrow_form.rpt")
        << "[lines]\n|{line1:12}\n|{line2:12}\n|{line3:12}\n";
    // The field is wider than the 100 characters of a full asterisk line, which lets a test tell
    // the field's limit from the line's limit.
    std::ofstream(root_ / "resources/reports/common/wide_form.rpt") << "[lines]\n|{line1:150}\n";
    std::ofstream(root_ / "resources/reports/common/cheque_test.rpt")
        << "[cheque]\n|{chq_name:30} {cheque_amount:20}\n|{line1:40}\n|{security_line:40}\n";
    // The variable is changed before both resets, so that messages and forms loaded afterwards
    // come from the new root.
    setenv("TALLYPORT_HOME", root_.c_str(), 1);
    fw::reset_messages();
    fw::reset_reports();
  }
  // Restores the environment first and deletes the tree last. The directory links are removed as
  // links, so the shipped directories behind them stay, and the error_code form keeps a failed
  // removal from throwing out of the destructor.
  ~ChequeResources() {
    setenv("TALLYPORT_HOME", saved_.c_str(), 1);
    fw::reset_messages();
    fw::reset_reports();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  fs::path root_;
  std::string saved_;
};

// One row of a language file.
struct LangRow {
  // Holds a number for word rows, or one of the codes D1, D2, S, W1 and W2 for the unit names and
  // the separator.
  std::string number;
  std::string word;
  char multiplier = ' ';
  // A blank operator means no condition, and RowBytes then leaves the limit's columns blank as
  // well. The same holds for con_op and con_limit.
  char qty_op = ' ';
  long qty_limit = 0;
  char con_op = ' ';
  long con_limit = 0;
  std::string connector;
  // Subtracted from the row's number to get the divisor: number 100 with offset 100 gives 0, the
  // case the zero-divisor test builds. An offset of 0 is left blank in the row.
  long div_offset = 0;
};

LangRow Rec(const std::string& number, const std::string& word, char multiplier = ' ') {
  LangRow r;
  r.number = number;
  r.word = word;
  r.multiplier = multiplier;
  return r;
}

// Lays a row out at fixed offsets in a blank-filled record. Columns that are not set stay blank,
// and the length must stay kChqlangRowLength because WriteLanguage passes that length to the
// database.
std::string RowBytes(const LangRow& r) {
  std::string row(kChqlangRowLength, ' ');
  // Replaces exactly as many characters as it inserts, so later columns never shift. Text longer
  // than its width is cut, and shorter text keeps the blanks behind it.
  auto put = [&](int offset, int width, const std::string& text) {
    row.replace(static_cast<size_t>(offset),
                text.size() < static_cast<size_t>(width) ? text.size() : static_cast<size_t>(width),
                text.substr(0, static_cast<size_t>(width)));
  };
  put(0, 8, r.number);
  row[8] = r.multiplier;
  row[10] = r.qty_op;
  if (r.qty_op != ' ') put(14, 8, std::to_string(r.qty_limit));
  if (r.div_offset) put(30, 8, std::to_string(r.div_offset));
  put(38, 50, r.word);
  row[89] = r.con_op;
  if (r.con_op != ' ') put(93, 8, std::to_string(r.con_limit));
  put(117, 50, r.connector);
  return row;
}

// The English-style language file: 0-20 and the tens, a hundred spoken with
// "and" before a remainder, a thousand and a million; the sub-unit names, a
// separator of one dot and the unit names.
std::vector<LangRow> English(char hundred_qty_op = ' ') {
  static const char* kSmall[] = {
      "zero",     "one",     "two",     "three",     "four",     "five",     "six",
      "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
  static const char* kTens[] = {"thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  std::vector<LangRow> rows;
  for (int i = 0; i <= 20; ++i)
    rows.push_back(Rec(std::to_string(i), std::string(".") + kSmall[i]));
  for (int i = 0; i < 7; ++i) {
    // Index 0 gives 30 and index 6 gives 90; twenty already comes from the loop above.
    rows.push_back(Rec(std::to_string(30 + 10 * i), std::string(".") + kTens[i]));
  }
  LangRow hundred = Rec("100", ".hundred", 'Y');
  hundred.qty_op = hundred_qty_op;
  hundred.qty_limit = 1;
  // With the limit left at 0, the connector is spoken when the remainder is above 0: 123 takes
  // "and", while 100 stays "one hundred".
  hundred.con_op = '>';
  hundred.connector = ".and";
  rows.push_back(hundred);
  rows.push_back(Rec("1000", ".thousand", 'Y'));
  rows.push_back(Rec("1000000", ".million", 'Y'));
  // D1 and W1 are the plural names, D2 and W2 the singular ones, so 1.01 reads "one pound 01
  // penny".
  rows.push_back(Rec("D1", ".pence"));
  rows.push_back(Rec("D2", ".penny"));
  rows.push_back(Rec("S", "."));
  rows.push_back(Rec("W1", ".pounds"));
  // W1 and W2 must remain the last two rows, because the narrow-form test replaces them by
  // counting from the end.
  rows.push_back(Rec("W2", ".pound"));
  return rows;
}

// Creates the language table that cheque_words looks up by code, such as LOClang.m, and writes its
// rows in one transaction. A failed assertion leaves this helper but not the calling test, which
// goes on to its own checks.
void WriteLanguage(const std::string& code, const std::vector<LangRow>& rows) {
  std::string path = std::string(fw::Get_mdpath()) + "/" + code + "lang.m";
  ASSERT_EQ(fw::dbi_gencreate(path.c_str(), "chqlang", kChqlangRowLength), 0);
  int h = fw::dbi_genopen(path.c_str(), "chqlang", fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  fw::dbi_beginx();
  for (const LangRow& r : rows) {
    std::string bytes = RowBytes(r);
    ASSERT_TRUE(fw::dbi_write(h, bytes.data(), kChqlangRowLength)) << r.number;
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
  fw::dbi_close(h);
}

struct Lines {
  char text[kChequeLines][kChequeLineSize];
  // Returns a string so that the expectations compare text; a bare char array would be compared by
  // address.
  std::string operator[](int i) const { return text[i]; }
};

// Runs cheque_words with a fresh result buffer and a private copy of the amount. An empty language
// code selects the LOC file, as the tests that write only that file show.
Lines Words(const char* language, const std::string& amount, const char* form = "words_form",
            int first_line = 1, int* result = nullptr) {
  Lines lines;
  // The x filling makes a line that was never written differ from one that was set to empty.
  std::memset(lines.text, 'x', sizeof lines.text);
  // cheque_words edits the amount it is given, so it needs a writable buffer and not the caller's
  // constant string.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s", amount.c_str());
  int r = cheque_words(lines.text, language, buffer, form, first_line);
  if (result) *result = r;
  return lines;
}

const std::string kStars(100, '*');

// ---------------------------------------------------------------------------
// A speller of English amounts written independently of the language file,
// with the same wording rules, to check a table of values.

std::string Spell(long v) {
  static const char* kSmall[] = {"zero",    "one",     "two",       "three",    "four",
                                 "five",    "six",     "seven",     "eight",    "nine",
                                 "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                 "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  // The two empty entries let v / 10 be used as the index directly.
  static const char* kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                "fifty", "sixty", "seventy", "eighty", "ninety"};
  if (v < 20) return kSmall[v];
  if (v < 100) return std::string(kTens[v / 10]) + (v % 10 ? " " + Spell(v % 10) : "");
  // "and" follows hundreds but not thousands, so 1001 reads "one thousand one", in line with the
  // language rows, where the hundred row alone has a connector.
  if (v < 1000) return Spell(v / 100) + " hundred" + (v % 100 ? " and " + Spell(v % 100) : "");
  if (v < 1000000) return Spell(v / 1000) + " thousand" + (v % 1000 ? " " + Spell(v % 1000) : "");
  return Spell(v / 1000000) + " million" + (v % 1000000 ? " " + Spell(v % 1000000) : "");
}

class ChequeWordsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be tested here
    // before anything is built on the missing engine.
    if (IsSkipped()) return;
    resources_ = std::make_unique<ChequeResources>();
    // Drops what an earlier test left in the cheque-words module, since every test writes language
    // files of its own under the same codes.
    cheque_words_reset();
    fw::set_unattended(true);
  }
  void TearDown() override {
    cheque_words_reset();
    // After a skipped SetUp the pointer is empty and this does nothing. Otherwise the old resource
    // root is back before the base class tears down.
    resources_.reset();
    TableEngineTest::TearDown();
  }
  std::unique_ptr<ChequeResources> resources_;
};

// The cases cover the singular names, a sign that is dropped, surrounding blanks, and decimals
// kept as two figures even when they are 00.
TEST_P(ChequeWordsTest, EnglishAmounts) {
  WriteLanguage("LOC", English());
  struct Case {
    const char* amount;
    const char* line1;
  } cases[] = {
      {"123.45", "one hundred and twenty three pounds 45 pence"},
      {"1.01", "one pound 01 penny"},
      {"-123.45", "one hundred and twenty three pounds 45 pence"},
      {"   1000.00  ", "one thousand pounds 00 pence"},
      {"20.10", "twenty pounds 10 pence"},
  };
  for (const Case& c : cases) {
    Lines l = Words("", c.amount);
    EXPECT_EQ(l[0], c.line1) << c.amount;
    EXPECT_EQ(l[1], "") << c.amount;
  }
}

// The caller's buffer is changed: "   123.45 " loses its outer blanks, and the decimal point is
// replaced by the separator.
TEST_P(ChequeWordsTest, AmountTextIsTrimmedAndTakesTheSeparator) {
  WriteLanguage("LOC", English());
  Lines l;
  char amount[32] = "   123.45 ";
  cheque_words(l.text, "LOC", amount, "words_form", 1);
  EXPECT_STREQ(amount, "123 45") << "the separator row holds one dot: a blank";
}

TEST_P(ChequeWordsTest, ValuesUpToNineHundredMillionMatchTheSpeller) {
  WriteLanguage("LOC", English());
  // The values sit at the edges of the wording rules: zero, the teens, a round ten, remainders of
  // 0 and 1, and groups that are skipped, as in 2000300.
  for (long v : {0L, 7L, 13L, 40L, 99L, 100L, 101L, 110L, 999L, 1001L, 12345L, 100000L, 700019L,
                 1000000L, 2000300L, 999999999L}) {
    Lines l = Words("LOC", std::to_string(v) + ".50");
    std::string all;
    // Long amounts run over the 60-character fields, so the lines are joined with one blank up to
    // the first empty one. 999999999 needs more than one line.
    for (int i = 0; i < kChequeLines && !l[i].empty(); ++i) all += (i ? " " : "") + l[i];
    std::string unit = v == 1 ? "pound" : "pounds";
    EXPECT_EQ(all, Spell(v) + " " + unit + " 50 pence") << v;
  }
}

TEST_P(ChequeWordsTest, DecimalsInWordsAndQuantityCondition) {
  WriteLanguage("LOC", English('='));
  EXPECT_EQ(Words("", "123.45")[0], "hundred and twenty three pounds 45 pence");
  // With this key the decimals are spoken too: 05 becomes "five" and 01 becomes "one", which also
  // picks the singular "penny".
  ASSERT_EQ(fw::syskey_write("CHEQDPTEXT", "YES"), 0);
  EXPECT_EQ(Words("", "2.05")[0], "two pounds five pence");
  EXPECT_EQ(Words("", "2.01")[0], "two pounds one penny");
}

// The text comes from the message separator_FRA, whose leading dot is a blank. Setting CHEQLAYOUT
// to NO leaves the text out but keeps the names of the units.
TEST_P(ChequeWordsTest, SeparatorTextOfTheLanguageAndTheLayoutSetting) {
  WriteLanguage("FRA", English());
  EXPECT_EQ(Words("FRA", "3.20")[0], "three pounds et 20 pence");
  ASSERT_EQ(fw::syskey_write("CHEQLAYOUT", "NO"), 0);
  EXPECT_EQ(Words("FRA", "3.20")[0], "three pounds 20 pence");
}

// None of the three codes has a file. Each call fills every line with asterisks and logs one
// entry, hence three entries in all, and one of them names ENGlang.m.
TEST_P(ChequeWordsTest, MissingLanguageFileGivesAsterisksAndALogEntry) {
  for (const char* code : {"ENG", "A/B", "TOOLONG"}) {
    int result = -1;
    Lines l = Words(code, "1.00", "words_form", 1, &result);
    for (int i = 0; i < kChequeLines; ++i) EXPECT_EQ(l[i], kStars) << code << " line " << i;
  }
  EXPECT_EQ(RunLogLinesWith("Missing language file:  "), 3);
  EXPECT_EQ(RunLogLinesWith("/ENGlang.m"), 1);
}

// The log gets an entry on each of the four calls, while the notice on stderr is held back when
// the language is the same as in the call before. The empty code counts as LOC, so the second call
// is silent, and the return to LOC after ENG is announced again.
TEST_P(ChequeWordsTest, EmptyLanguageFileIsNoticedOncePerLanguage) {
  WriteLanguage("LOC", {});
  WriteLanguage("ENG", {});
  testing::internal::CaptureStderr();
  Lines l = Words("", "1.00");
  Words("LOC", "1.00");
  Words("ENG", "1.00");
  Words("", "1.00");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(l[9], kStars);
  EXPECT_EQ(RunLogLinesWith("Empty language file:  "), 4);
  // The notice is built from the message itself, so the count does not depend on its wording.
  std::string notice = fw::fmsg("empty_language_file", "LOClang.m", "LOC", nullptr);
  size_t count = 0;
  for (size_t p = err.find(notice); p != std::string::npos; p = err.find(notice, p + 1)) ++count;
  EXPECT_EQ(count, 2u) << "LOC, then again after ENG:\n" << err;
}

// A form that cannot be found supplies no field widths. The call still returns 0 and clears every
// line, which the x filling of Words makes visible.
TEST_P(ChequeWordsTest, FormWithoutLineFieldsLeavesTheLinesEmpty) {
  WriteLanguage("LOC", English());
  int result = -1;
  Lines l = Words("", "5.00", "no_such_form", 1, &result);
  EXPECT_EQ(result, 0);
  for (int i = 0; i < kChequeLines; ++i) EXPECT_EQ(l[i], "");
}

TEST_P(ChequeWordsTest, WordsFlowOntoTheNextLineAndTooLongWordsGiveAsterisks) {
  WriteLanguage("LOC", English());
  Lines l = Words("", "21.00", "narrow_form");
  // "twenty one" takes 10 of the 12 characters, and " pounds" would make it 17, so the word moves
  // down. "pounds 00" takes 9, and " pence" would make it 15.
  EXPECT_EQ(l[0], "twenty one");
  EXPECT_EQ(l[1], "pounds 00");
  EXPECT_EQ(l[2], "pence");
  EXPECT_EQ(l[3], "") << "no field line4";

  std::vector<LangRow> rows = English();
  // The name has 19 letters and no blank to break at, so no field of 12 can hold it. Both unit
  // rows are changed to keep singular and plural alike.
  rows.back().word = ".poundssterlingmoney";
  rows[rows.size() - 2].word = ".poundssterlingmoney";
  cheque_words_reset();
  WriteLanguage("ENG", rows);
  l = Words("ENG", "1.00", "narrow_form");
  EXPECT_EQ(l[0], kStars);
  EXPECT_EQ(l[1], kStars);
  EXPECT_GE(RunLogLinesWith("Text will not fit in field"), 1);
}

TEST_P(ChequeWordsTest, IndianLegalPaperStartsOnTheLineAsked) {
  WriteLanguage("LOC", English());
  ASSERT_EQ(fw::syskey_write("LEGALPAPER", "INDIA"), 0);
  Lines l = Words("", "7.00", "words_form", 3);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], "seven pounds 00 pence");
  ASSERT_EQ(fw::syskey_write("LEGALPAPER", ""), 0);
  EXPECT_EQ(Words("", "7.00", "words_form", 3)[0], "seven pounds 00 pence")
      << "the first line is honoured only for INDIA";
}

TEST_P(ChequeWordsTest, WideFieldsHoldOneHundredCharacters) {
  WriteLanguage("LOC", English());
  // In words the amount is longer than 100 characters, so the limit is really reached although the
  // field has room for 150.
  Lines l = Words("", "777777777.77", "wide_form");
  EXPECT_LE(l[0].size(), 100u);
  EXPECT_FALSE(l[0].empty());
}

TEST_P(ChequeWordsTest, FilesThatCannotWriteTheAmountGiveAsterisksNotACrash) {
  // No record for 0: zero pounds cannot be written.
  std::vector<LangRow> no_zero = English();
  no_zero.erase(no_zero.begin());
  WriteLanguage("NZ", no_zero);
  EXPECT_EQ(Words("NZ", "0.00")[0], kStars);

  // A multiplier whose divisor offset equals its number divides by 0.
  std::vector<LangRow> zero_divisor = English();
  for (auto& r : zero_divisor) {
    if (r.number == "100") r.div_offset = 100;
  }
  WriteLanguage("ZD", zero_divisor);
  EXPECT_EQ(Words("ZD", "150.00")[0], kStars);
  EXPECT_GE(RunLogLinesWith("divides by 0"), 1);

  // A multiplier of 1 never reduces its quantity.
  std::vector<LangRow> unit_multiplier = English();
  unit_multiplier.push_back(Rec("1", ".unit", 'Y'));
  // Removes the plain row for 1, leaving the multiplier as the one row for that number. Dividing 1
  // by 1 gives 1 again, so spelling the quantity would never end without a stop.
  unit_multiplier.erase(unit_multiplier.begin() + 1);
  WriteLanguage("UM", unit_multiplier);
  EXPECT_EQ(Words("UM", "1.00")[0], kStars);
}

TEST_P(ChequeWordsTest, LanguageDescriptions) {
  EXPECT_STREQ(cheque_lang_desc(""), "");
  // The first three letters choose the description, so ENGX finds the ENG text, which is cut to 40
  // characters.
  EXPECT_STREQ(cheque_lang_desc("ENGX "), "English words for amounts, written out i");
}

INSTANTIATE_TEST_SUITE_P(Engines, ChequeWordsTest, tptest::AllEngines(), tptest::EngineParamName);

// ---------------------------------------------------------------------------
// Field filling

class ChequeFillTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    resources_ = std::make_unique<ChequeResources>();
    // Selects the form that the later calls measure their fields in. It comes after the resources,
    // because the form exists only in the temporary root.
    cheque_fill_form("cheque_test", 1);
  }
  void TearDown() override {
    resources_.reset();
    TableEnvTest::TearDown();
  }
  static void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  std::unique_ptr<ChequeResources> resources_;
};

TEST_F(ChequeFillTest, FieldWidthsFromThePrintForm) {
  // With 0 as second argument the call ignores the name and returns the form selected in SetUp.
  EXPECT_STREQ(cheque_fill_form("ignored", 0), "cheque_test");
  EXPECT_EQ(cheque_field_width("chq_name"), 30);
  EXPECT_EQ(cheque_field_width("cheque_amount"), 20);
  EXPECT_EQ(cheque_field_width("missing"), 0);
}

TEST_F(ChequeFillTest, PayeeAmountLineAndSecurityLine) {
  Key("CHEQUEFILL", "*");
  Key("CHEQPAYSUF", "/");
  Key("CHEQCURRS", " GBP ");
  EXPECT_EQ(cheque_fill_on(), 1);
  // The trailing blanks go first, then the suffix is added and the fill tops the field up: 8 + 1 +
  // 21 = 30 characters.
  EXPECT_STREQ(cheque_fill_payee("ACME Ltd  ", "chq_name"),
               ("ACME Ltd/" + std::string(21, '*')).c_str());
  EXPECT_STREQ(cheque_fill_payee("Ten Chars.", "chq_name"),
               ("Ten Chars./" + std::string(19, '*')).c_str());
  char amount[32] = "123.45";
  EXPECT_STREQ(cheque_fill_amount(amount, "cheque_amount"),
               ("**123.45" + std::string(12, '*')).c_str());
  char big[32] = "1234567.89  ";
  // The fill is counted from the plain figures: 20 - 2 - 10 = 8. The two commas come on top, so
  // the result has 22 characters, and the caller's buffer is trimmed but gets no commas.
  EXPECT_STREQ(cheque_fill_amount(big, "cheque_amount"),
               ("**1,234,567.89" + std::string(8, '*')).c_str())
      << "the group separators lengthen the result";
  EXPECT_STREQ(big, "1234567.89");
  char line[64] = "one hundred pounds   ";
  EXPECT_STREQ(cheque_fill_line(line, "line1", 1),
               ("one hundred pounds" + std::string(22, '*')).c_str());
  EXPECT_STREQ(line, "one hundred pounds");
  char payee[40] = "  ACME  Trading ";
  char figures[32] = "  99.00 ";
  // All blanks leave the payee and the figures, inner ones included, and both buffers are changed.
  // The parts take 11 + 1 + 3 + 5 + 1 = 21 characters, so 19 fills complete the 40.
  EXPECT_STREQ(cheque_security_line(payee, figures, "security_line"),
               ("ACMETrading GBP99.00/" + std::string(19, '*')).c_str());
  EXPECT_STREQ(payee, "ACMETrading");
  EXPECT_STREQ(figures, "99.00");
}

TEST_F(ChequeFillTest, FullFieldsStillGetOneFillAndTwoCharacterFillsDouble) {
  Key("CHEQUEFILL", "-=");
  Key("CHEQPAYSUF", "");
  std::string thirty(30, 'N');
  EXPECT_STREQ(cheque_fill_payee(thirty.c_str(), "chq_name"), (std::string(30, 'N') + "-=").c_str())
      << "a 35-character limit, one fill at least";
  char line[64] = "abc";
  // The fill is counted in repeats, not characters: 40 - 3 = 37 repeats of two characters each, 77
  // in all.
  EXPECT_EQ(std::string(cheque_fill_line(line, "line1", 1)).size(), 3u + 2 * 37);
  EXPECT_STREQ(cheque_fill_text(3), "-=-=-=");
  EXPECT_STREQ(cheque_fill_text(0), "");
}

TEST_F(ChequeFillTest, FillingOffAndMissingFields) {
  Key("CHEQUEFILL", "");
  Key("CHEQPAYSUF", "/");
  EXPECT_EQ(cheque_fill_on(), 0);
  char amount[16] = "5.00  ";
  // Compares addresses, not text: with filling off the caller's own pointer comes back.
  EXPECT_EQ(cheque_fill_amount(amount, "cheque_amount"), amount);
  char line[16] = "five  ";
  EXPECT_EQ(cheque_fill_line(line, "line1", 1), line);
  EXPECT_STREQ(cheque_fill_payee("Bob", "chq_name"), "Bob/") << "the suffix stays";
  char payee[16] = "Bob";
  char figures[16] = "5.00";
  EXPECT_STREQ(cheque_security_line(payee, figures, "security_line"), "Bob5.00/")
      << "built without fill";

  Key("CHEQUEFILL", "*");
  // For a field the form does not have, the text comes back as it was, blanks included and without
  // the suffix.
  EXPECT_STREQ(cheque_fill_payee("Bob ", "no_field"), "Bob ");
  char line2[16] = "six ";
  EXPECT_STREQ(cheque_fill_line(line2, "no_field", 2), "six ");
  EXPECT_STREQ(cheque_fill_line(line2, "line1", 14), "six ") << "line numbers above 13";
  EXPECT_STREQ(cheque_security_line(payee, figures, "no_field"), "");
}

// ---------------------------------------------------------------------------
// Cash-book currency settings

class CbCurrCheckTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    if (IsSkipped()) return;
    std::string csv = company().dir() + "/cencur.csv";
    // The quotes keep the blanks that belong to the 10-character keys. GBP is the base currency
    // that passes, and 1 is the value the tests use as a known type.
    std::ofstream(csv) << "cur_key,description,decimals\n"
                          "\"     GBP  \",Pound sterling,2\n"
                          "\"        1 \",,0\n";
    std::string error;
    ASSERT_TRUE(fw::load_csv("ce_currency", csv, nullptr, &error)) << error;
  }
  // Sets the three keys, runs the check and returns the message it ended the program with, or "<no
  // abort>".
  std::string Check(const char* type, const char* base, bool drop_base = false) {
    EXPECT_EQ(fw::syskey_write("CBCURRTYPE", type), 0);
    EXPECT_EQ(fw::syskey_write("CBYEAR", "odd"), 0);
    EXPECT_EQ(fw::syskey_write("BASECURR", base), 0);
    if (drop_base) {
      EXPECT_EQ(fw::syskey_write("BASECURR", ""), 0);
    }
    int sysdir = fw::dbi_open("sysdir.m", fw::kOpenRead);
    // The stale text shows that the base currency is really overwritten, also by an empty one.
    char year[32] = "", ctype[32] = "", base_curr[32] = "stale";
    std::string text = tptest::AbortText([&] { cb_curr_check(sysdir, year, ctype, base_curr); });
    // The output buffers are examined after a normal return only, since an aborted check need not
    // have filled them.
    if (text == "<no abort>") {
      EXPECT_STREQ(year, "odd");
      EXPECT_STREQ(base_curr, base);
    }
    fw::dbi_close(sysdir);
    return text;
  }
};

TEST_P(CbCurrCheckTest, KnownSettingsPassAndUnknownOnesEndTheProgram) {
  EXPECT_EQ(Check("1", "GBP"), "<no abort>");
  EXPECT_EQ(Check("1", "", true), tptest::Msg("base_curr_invalid", ""));
  EXPECT_EQ(Check("1", "USD"), tptest::Msg("base_curr_invalid", "USD"));
  // Type and base currency are both wrong here, so the message shows which of the two checks runs
  // first.
  EXPECT_EQ(Check("ZZ", "USD"), tptest::Msg("curr_type_invalid", "ZZ"))
      << "the type is checked first";
}

INSTANTIATE_TEST_SUITE_P(Engines, CbCurrCheckTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
