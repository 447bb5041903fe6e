// Refund cheques and remittance advices: the cheque numbers of both
// methods, the box layouts and the cheques whose amount does not fit them,
// the words layout's security line, and a remittance advice that runs over
// its page.
#include "cashbook/sl_cheque_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cashbook/cheque_words.h"
#include "foundation/features.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "foundation/systemkeys.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

TEST(SlChequeNumbers, MethodPAddsACheckDigitAndWrapsToZero) {
  double counter = 42;  // the first number entered
  counter = cheque_p_step(counter);
  EXPECT_EQ(cheque_p_number(counter), "0000424");
  counter = 999998;
  counter = cheque_p_step(counter);
  EXPECT_EQ(cheque_p_number(counter), "9999987");  // 9*7+9*3+9+9*7+9*3+8 = 197
  counter = cheque_p_step(counter);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(cheque_p_number(counter), "0000000");
  // The number is the counter less 1 in six digits and its check digit.
  struct Case {
    double counter;
    const char* number;
  };
  for (const Case& c : std::vector<Case>{{43, "0000424"}, {1, "0000000"}, {999999, "9999987"},
                                         {123457, "1234565"}}) {
    EXPECT_EQ(cheque_p_number(c.counter), c.number) << c.counter;
  }
  // The step ignores the cheque-number width: 999999 is the largest counter.
  EXPECT_EQ(cheque_p_step(999998), 999999);
  EXPECT_EQ(cheque_p_step(999999), 1);
}

TEST(SlChequeNumbers, MethodCWrapsAboveTheLargestNumberOfItsWidth) {
  struct Case {
    double counter;
    int width;
    double next;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{42, 6, 43, "000042"},
                                         {999999, 6, 1, "999999"},
                                         {99, 2, 1, "99"},
                                         {98, 2, 99, "98"},
                                         {5, 6, 6, "000005"},
                                         {9999999999.0, 10, 1, "9999999999"}}) {
    EXPECT_EQ(cheque_no_text(c.counter, c.width), c.text);
    EXPECT_EQ(cheque_no_next(c.counter, c.width), c.next) << c.counter;
  }
}

TEST(SlChequeNumbers, AmountSplit) {
  char whole[11], fract[11];
  amount_split("1234.56", whole, fract);
  EXPECT_STREQ(whole, "1234");
  EXPECT_STREQ(fract, "56");
  amount_split("1234", whole, fract);
  EXPECT_STREQ(whole, "1234");
  EXPECT_STREQ(fract, "");
}

class SlChequePrintTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    tptest::Features("");
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"CHEQUEFILL", ""}, {"SLSPLITCHQ", "NO"}, {"SLSEPCHEQ", "NO"}, {"CHEQLANG", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    syskey_cache_clear();
    std::vector<char> cust(1807, '\0');
    std::snprintf(cust.data(), 11, "CUST01");
    std::snprintf(cust.data() + 20, 34, "Acme Trading");
    std::snprintf(cust.data() + 54, 65, "1 High Street");
    customers_ = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(customers_, 0);
    ASSERT_GE(AWrite(customers_, cust.data(), 1807, 0), 0);
    fw::setapp("sl", "refund_entry", 10);
  }
  void TearDown() override {
    if (customers_ >= 0) fw::dbi_close(customers_);
    file_cleanup();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // A refund of CUST01 for `amount` by `method`, with allocation slots of
  // 10.00 each to items I01, I02...
  static std::vector<char> Refund(double amount, char method, int slots = 0) {
    std::vector<char> row(slcash::kFullLength, '\0');
    std::snprintf(row.data(), 31, "SR0001CUST01  R1        /001");
    std::snprintf(row.data() + 30, 10, "15/01/26");
    row[slrefund::kMethod] = method;
    std::memcpy(row.data() + slrefund::kAmount, &amount, 8);
    for (int s = 1; s <= slots; ++s) {
      std::snprintf(row.data() + 162 + 12 * s, 12, "I%02d", s);
      const double a = 10;
      std::memcpy(row.data() + 534 + 8 * s, &a, 8);
    }
    return row;
  }

  // Prints the cheque of `row` on a spool with a form that has no layout
  // (every field printed as name=value); the spool's text.
  std::string PrintCheque(const std::vector<char>& row, int words_flag = 0) {
    int spool = -1, output = -1;
    EXPECT_EQ(fw::spoolopn(5, nullptr, &spool, &output, "cheques"), 0);
    fw::useprint("plain_cheque", spool);
    ChequeDigitWords words;
    cheque_digit_words(&words);
    printed_ = refund_cheque_print(row.data(), words_flag, customers_, 2, "", words, "0000424",
                                   nullptr);
    const std::string path = fw::spool_path(spool);
    fw::spoolcl(spool, output);
    return cbtest::ReadFile(path);
  }

  int customers_ = -1;
  int printed_ = -1;
};

TEST_P(SlChequePrintTest, MethodPSpellsTheWholePartIntoItsBoxes) {
  const std::string text = PrintCheque(Refund(1234.56, 'P'));
  EXPECT_EQ(printed_, 1);
  for (const char* expected :
       {"ten_millions=ZERO", "millions=ZERO", "hundred_thou=ZERO", "ten_thou=ZERO",
        "thousands=ONE", "hundreds=TWO", "tens=THREE", "units=FOUR",
        "cheque_amount_s=1234-56", "chq_name=Acme Trading", "date_day=15", "date_month=01",
        "date_year=26", "cheque_no=0000424"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(text.find("cancel_field1"), std::string::npos);
}

TEST_P(SlChequePrintTest, MethodCFillsSevenBoxesAndThePence) {
  const std::string text = PrintCheque(Refund(1234.5, 'C'));
  for (const char* expected : {"million=ZERO", "hun_thou=ZERO", "ten_thou=ZERO", "thousands=ONE",
                               "units=FOUR", "pence=50", "cheque_amount=1234.50"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

// A whole part longer than the boxes, or with a sign, would print another
// amount than the cheque is for: the cheque is voided and logged instead.
TEST_P(SlChequePrintTest, AnAmountThatDoesNotFitItsBoxesVoidsTheCheque) {
  struct Case {
    double amount;
    char method;
    bool printed;
  };
  for (const Case& c : std::vector<Case>{{12345678, 'C', false},
                                         {1234567, 'C', true},
                                         {-5, 'C', false},
                                         {123456789, 'P', true},
                                         {1234567890, 'P', false}}) {
    SCOPED_TRACE(c.amount);
    const std::string text = PrintCheque(Refund(c.amount, c.method));
    EXPECT_EQ(printed_, c.printed ? 1 : 0);
    const std::string stars = "cancel_field1=" + std::string(87, '*') +
                              " cancel_field2=" + std::string(87, '*');
    EXPECT_EQ(text.find(stars) != std::string::npos, !c.printed) << text;
    EXPECT_EQ(text.find("units=") != std::string::npos, c.printed) << text;
  }
  EXPECT_NE(RunLog().find("voided"), std::string::npos) << RunLog();
}

TEST_P(SlChequePrintTest, TheSecurityLineFollowsCheqlayout) {
  struct Case {
    const char* value;  // null: the key is missing
    bool security;
  };
  for (const Case& c : std::vector<Case>{{nullptr, true}, {"YES", true}, {"NO", false}}) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    // The cases run in order: the key is missing until the second.
    if (c.value != nullptr) {
      ASSERT_EQ(fw::syskey_write("CHEQLAYOUT", c.value), 0);
    }
    syskey_cache_clear();
    features_reset_caches();
    const std::string text = PrintCheque(Refund(25, 'C'), 1);
    EXPECT_EQ(text.find("security_line=") != std::string::npos, c.security) << text;
    EXPECT_NE(text.find("line1="), std::string::npos);
    EXPECT_EQ(text.find("units="), std::string::npos);
  }
}

// A language whose decimal separator is ",": the cheque's amount field
// shows the amount as the words do, with the language's separator.
TEST_P(SlChequePrintTest, TheAmountTakesTheLanguagesDecimalSeparator) {
  const std::string path = std::string(fw::Get_mdpath()) + "/FRAlang.m";
  ASSERT_EQ(fw::dbi_gencreate(path.c_str(), "chqlang", kChqlangRowLength), 0);
  const int h = fw::dbi_genopen(path.c_str(), "chqlang", fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  fw::dbi_beginx();
  for (auto [number, word] : std::vector<std::pair<std::string, std::string>>{
           {"5", ".cinq"}, {"D1", ".centimes"}, {"D2", ".centime"}, {"S", ","},
           {"W1", ".euros"}, {"W2", ".euro"}}) {
    std::string row(kChqlangRowLength, ' ');
    row.replace(0, number.size(), number);
    row.replace(38, word.size(), word);
    ASSERT_TRUE(fw::dbi_write(h, row.data(), kChqlangRowLength)) << number;
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
  fw::dbi_close(h);
  ASSERT_EQ(fw::syskey_write("CHEQLAYOUT", "NO"), 0);
  syskey_cache_clear();
  features_reset_caches();
  int spool = -1, output = -1;
  ASSERT_EQ(fw::spoolopn(5, nullptr, &spool, &output, "cheques"), 0);
  fw::useprint("plain_cheque", spool);
  ChequeDigitWords words;
  cheque_digit_words(&words);
  const std::vector<char> row = Refund(5.25, 'C');
  EXPECT_EQ(refund_cheque_print(row.data(), 1, customers_, 2, "FRA", words, "0000424", nullptr),
            1);
  const std::string spooled = fw::spool_path(spool);
  fw::spoolcl(spool, output);
  const std::string text = cbtest::ReadFile(spooled);
  EXPECT_NE(text.find("cheque_amount_s=5,25"), std::string::npos) << text;
  EXPECT_NE(text.find("line1=cinq euros"), std::string::npos) << text;
}

// Fourteen allocation lines on an advice whose page holds twelve: the page
// is continued, its cheque area voided, the header printed again, and the
// last line goes on the next page with the final total.
TEST_P(SlChequePrintTest, ARemittanceRunningOverItsPageContinues) {
  const std::vector<char> row = Refund(140, 'C', 14);
  RefundPrintRun run;
  const bool remittances = true;
  ASSERT_TRUE(refund_print_open(&run, 'C', &remittances, "42"));
  const std::string rem_path = fw::spool_path(run.rem_spool);
  refund_print_begin(&run, row.data(), customers_);
  EXPECT_EQ(run.cheque_no, "000042");
  char item[slitemrow::kRowLength] = {};
  std::snprintf(item + slitemrow::kType, 4, "INV");
  for (int s = 1; s <= 14; ++s) {
    refund_print_allocation(&run, row.data(), item, s, customers_, 2, nullptr);
  }
  refund_print_end(&run, row.data(), customers_, 2, "", nullptr);
  EXPECT_EQ(run.last_no, "000042");
  EXPECT_EQ(run.counter, 43);
  refund_print_close(&run);
  const std::string text = cbtest::ReadFile(rem_path);
  EXPECT_NE(text.find("Page      1  Cheque 000042  Continued"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(87, '*') + "\n" + std::string(87, '*')), std::string::npos)
      << text;
  EXPECT_NE(text.find("Page      2  Cheque 000042  140.00"), std::string::npos) << text;
  // The header twice, every line once.
  size_t headers = 0;
  for (size_t at = text.find("Account CUST01"); at != std::string::npos;
       at = text.find("Account CUST01", at + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 2u);
  for (int s = 1; s <= 14; ++s) {
    char line[8];
    std::snprintf(line, sizeof line, " I%02d ", s);
    const size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << line;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << line;
  }
  // The thirteenth line comes after the continued total.
  EXPECT_GT(text.find(" I13 "), text.find("Continued"));
  // The cheque shares the spool (remittances on, method "C").
  EXPECT_NE(text.find("Pay Acme Trading"), std::string::npos) << text;
}

TEST_P(SlChequePrintTest, RemittanceLinesOfTheUnallocatedAmountAndTheDiscount) {
  std::vector<char> row = Refund(50, 'X');
  const double unallocated = 30, discount = 2.5;
  std::memcpy(row.data() + slrefund::kUnallocated, &unallocated, 8);
  std::memcpy(row.data() + slrefund::kDiscount, &discount, 8);
  int spool = -1, output = -1;
  ASSERT_EQ(fw::spoolopn(6, nullptr, &spool, &output, "remittance"), 0);
  fw::useprint("plain_remittance", spool);
  remittance_line_print(row.data(), nullptr, slrefund::kLineUnallocated, 2, nullptr);
  remittance_line_print(row.data(), nullptr, slrefund::kLineDiscount, 2, nullptr);
  const std::string path = fw::spool_path(spool);
  fw::spoolcl(spool, output);
  const std::string text = cbtest::ReadFile(path);
  EXPECT_NE(text.find("item=SR0001 reference=Unallocated amount=30.00 payment_currency=GBP"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("reference=Discount amount=-2.50"), std::string::npos) << text;
}

// Through the print run the unallocated and discount lines are dated and
// typed by the item the posting wrote for them; without one both are empty.
TEST_P(SlChequePrintTest, RunLinesOfTheUnallocatedAmountAndTheDiscountTakeTheItem) {
  std::vector<char> row = Refund(50, 'X');
  const double unallocated = 30, discount = 2.5;
  std::memcpy(row.data() + slrefund::kUnallocated, &unallocated, 8);
  std::memcpy(row.data() + slrefund::kDiscount, &discount, 8);
  RefundPrintRun run;
  const bool remittances = true;
  ASSERT_TRUE(refund_print_open(&run, 'X', &remittances, nullptr));
  EXPECT_FALSE(run.cheques);
  const std::string rem_path = fw::spool_path(run.rem_spool);
  refund_print_begin(&run, row.data(), customers_);
  char item[slitemrow::kRowLength] = {};
  std::memcpy(item + slitemrow::kInvoiceDate, "14/01/26", 8);
  std::memcpy(item + slitemrow::kType, "REF", 3);
  refund_print_other(&run, row.data(), item, slrefund::kLineUnallocated, customers_, 2, nullptr);
  refund_print_other(&run, row.data(), nullptr, slrefund::kLineDiscount, customers_, 2, nullptr);
  refund_print_end(&run, row.data(), customers_, 2, "", nullptr);
  refund_print_close(&run);
  refund_print_close(&run);  // a second close is harmless
  EXPECT_EQ(run.rem_spool, -1);
  const std::string text = cbtest::ReadFile(rem_path);
  EXPECT_NE(text.find("14/01/26   REF  SR0001       Unallocated"), std::string::npos) << text;
  EXPECT_NE(text.find("                SR0001       Discount"), std::string::npos) << text;
  EXPECT_NE(text.find("Page      1  Cheque   50.00"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Engines, SlChequePrintTest, ::testing::Values(tptest::Engine::kSqlite),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
