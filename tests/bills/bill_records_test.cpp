// Bill records: bills with their extension block in both table variants,
// the walk over one document's bills, audit rows, cross-references, status
// texts, amount bands and the amount at risk.
#include "bills/bill_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bills_test_env.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

CmLetter Bill(int number, const char* customer, const char* invoice, double amount,
              const char* status = "A") {
  CmLetter b{};
  std::snprintf(b.letter_no, sizeof b.letter_no, "%06d%4s", number, "");
  std::snprintf(b.cust_doc, sizeof b.cust_doc, "%-8.8s%-10.10s", customer, invoice);
  std::snprintf(b.due_date, sizeof b.due_date, "31/03/20");
  std::snprintf(b.status, sizeof b.status, "%s", status);
  b.amount = amount;
  b.amount_copy = amount;
  b.rate = 1.0;
  return b;
}

int Write(const CmLetter& bill, const CmLetterExt* ext, const char* op) {
  return cm_letter_write(&bill, ext, op);
}

class BillRecordsTest : public BillsEngineTest {};

TEST_P(BillRecordsTest, BillsAreWrittenReadAndWalkedPerDocumentInBothVariants) {
  for (bool module : {true, false}) {
    SCOPED_TRACE(module ? "bills module" : "sales ledger");
    Module(module);
    ASSERT_GE(cm_letters_handle(1, fw::kOpenUpdate), 0);
    CmLetterExt ext{};
    std::snprintf(ext.pay_type, sizeof ext.pay_type, "CHQ");
    ext.net_amount = 40;
    ASSERT_EQ(Write(Bill(1, "C001", "INV1", 40), &ext, "1"), 1);
    ASSERT_EQ(Write(Bill(2, "C001", "INV1", 60), &ext, "1"), 1);
    ASSERT_EQ(Write(Bill(3, "C002", "INV9", 10), &ext, "1"), 1);

    CmLetter row{};
    CmLetterExt got{};
    ASSERT_EQ(cm_letter_read("000002", 1, 0, &row, &got), 1);
    EXPECT_EQ(+row.amount, 60);
    EXPECT_STREQ(got.pay_type, module ? "CHQ" : "");
    EXPECT_EQ(+got.net_amount, module ? 40 : 0);
    EXPECT_EQ(cm_letter_read("000009", 1, 0, &row, &got), 0);

    // The walk over one document: its two bills, then no more.
    std::string walked;
    int first = 1;
    while (cm_letters_read("C001    INV1      ", 0, &row, &got, first)) {
      walked += std::string(row.letter_no, 6) + " ";
      first = 0;
    }
    EXPECT_EQ(walked, "000001 000002 ");

    // A rewrite with no change writes nothing; a changed amount is stored.
    CmLetter changed = Bill(2, "C001", "INV1", 60);
    ASSERT_EQ(cm_letter_read("000002", 1, 0, &row, &got), 1);
    EXPECT_EQ(cm_letter_write(&row, &got, "2"), 1);
    changed = row;
    changed.amount = 65;
    EXPECT_EQ(cm_letter_write(&changed, &got, "2"), 1);
    ASSERT_EQ(cm_letter_read("000002", 1, 0, &row, &got), 1);
    EXPECT_EQ(+row.amount, 65);
    // Erasing the bill last read with lock.
    ASSERT_EQ(cm_letter_read("000003", 1, 1, &row, &got), 1);
    EXPECT_EQ(cm_letter_write(&row, &got, "3"), 1);
    EXPECT_EQ(cm_letter_read("000003", 1, 0, &row, &got), 0);
    cm_letters_handle(2, 0);
  }
}

TEST_P(BillRecordsTest, AuditRowsMarkBillEventsForPostingAndCrossReferencesPair) {
  ASSERT_EQ(fw::syskey_write("CMLETTPOST", "NO"), 0);
  ASSERT_GE(cm_letaud_handle(1, fw::kOpenUpdate), 0);
  CmLetterAudit a{};
  std::snprintf(a.key, sizeof a.key, "%-10.10s%c", "000001", 'A');
  std::snprintf(a.accounts[0], sizeof a.accounts[0], "1100");
  a.amounts[0] = -40;
  std::snprintf(a.accounts[1], sizeof a.accounts[1], "1150");
  a.amounts[1] = 40;
  ASSERT_EQ(cm_letaud_write(&a), 1);
  EXPECT_STREQ(syskey_val("CMLETTPOST", "00"), "YES");
  CmLetterAudit got{};
  ASSERT_EQ(cm_letaud_read(a.key, 1, 0, &got), 1);
  EXPECT_EQ(std::memcmp(&got, &a, sizeof a), 0);
  cm_letaud_clear(&got);
  EXPECT_STREQ(got.key, a.key);
  EXPECT_EQ(+got.amounts[1], 0);
  cm_letaud_handle(2, 0);

  ASSERT_GE(cm_xref_handle(1, fw::kOpenUpdate), 0);
  CmLetterXref x{};
  std::snprintf(x.from, sizeof x.from, "%-8.8s%-10.10s", "C001", "INV1");
  std::snprintf(x.to, sizeof x.to, "CP%-8.8s", "000001");
  x.amount = 40;
  std::snprintf(x.type, sizeof x.type, "COP");
  ASSERT_EQ(cm_xref_write(&x), 1);
  CmLetterXref back{};
  ASSERT_EQ(cm_xref_read(x.from, &back), 1);
  EXPECT_STREQ(back.to, x.to);
  EXPECT_EQ(+back.amount, 40);
  cm_xref_handle(2, 0);
}

TEST_P(BillRecordsTest, StatusTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"A", "accept_stat"},  {"U", "unaccept_stat"}, {"P", "presented_stat"},
      {"d", "discounted_stat"}, {"D", "dishon_stat"}, {"I", "dishonhon_stat"},
      {"C", "closed_stat"},  {"X", "not_yet_posted"}, {"", "not_yet_posted"},
  };
  for (const auto& [letter, id] : cases) {
    EXPECT_EQ(cm_letter_status_text(letter), tptest::Msg(id).substr(0, 20)) << letter;
  }
  char out[21];
  const CmLetter bill = Bill(1, "C", "I", 1, "H");
  EXPECT_EQ(std::string(cm_letter_status(out, &bill)), tptest::Msg("honoured_stat"));

  ASSERT_GE(cm_letters_handle(1, fw::kOpenUpdate), 0);
  ASSERT_EQ(Write(Bill(7, "C001", "INV7", 5), nullptr, "1"), 1);
  EXPECT_EQ(cm_letter_status_class("D", "C001INV7  000007"), 2);
  EXPECT_EQ(cm_letter_status_class("d", "C001INV7  000007"), 4);
  EXPECT_EQ(cm_letter_status_class("H", "C001INV7  000007"), 3);
  EXPECT_EQ(cm_letter_status_class("D", "C001INV7  000099"), 1);
  cm_letters_handle(2, 0);
}

TEST_P(BillRecordsTest, RangeParsing) {
  struct Case {
    const char* text;
    int result;
    double low;
    double high;
  };
  const Case cases[] = {
      {"0 to 1.000", 0, 0, 1000},      {"1.000 to 5.000", 0, 1000, 5000},
      {"1.00 to 5", -1, 0, 0},         {"5 to 1", -1, 0, 0},
      {"1 - 5", -1, 0, 0},             {"-1 to 5", -1, 0, 0},
      {"12 to 12", 0, 12, 12},
  };
  for (const Case& c : cases) {
    double low = -9, high = -9;
    const int r = cm_range_parse(c.text, &low, &high);
    EXPECT_EQ(r < 0 ? -1 : r, c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(low, c.low) << c.text;
      EXPECT_EQ(high, c.high) << c.text;
    }
  }
}

TEST_P(BillRecordsTest, AmountBands) {
  const char* bands[12] = {"0 to 1.000",        "500 to 5.000",      "5.000 to 10.000",
                           "10.000 to 20.000",  "20.000 to 30.000",  "30.000 to 40.000",
                           "40.000 to 50.000",  "50.000 to 60.000",  "60.000 to 70.000",
                           "70.000 to 80.000",  "80.000 to 90.000",  "90.000 to 100.000"};
  for (int n = 0; n < 12; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "CMBREAK%02d", n + 1);
    ASSERT_EQ(fw::syskey_write(name, bands[n]), 0);
  }
  cm_break_amounts_reset();
  // The second band may start below the first band's end.
  const double* highs = cm_break_amounts();
  EXPECT_EQ(highs[0], 1000);
  EXPECT_EQ(highs[1], 5000);
  EXPECT_EQ(highs[11], 100000);

  cm_break_amounts_reset();
  ASSERT_EQ(fw::syskey_write("CMBREAK03", "3.000 to 6.000"), 0);
  EXPECT_EQ(tptest::AbortText([] { cm_break_amounts(); }),
            tptest::Msg("invalid_syskey", "CMBREAK03"));
  cm_break_amounts_reset();
  ASSERT_EQ(fw::syskey_write("CMBREAK03", "5.000 to 1.000"), 0);
  EXPECT_EQ(tptest::AbortText([] { cm_break_amounts(); }),
            tptest::Msg("invalid_syskey", "CMBREAK03"));
}

TEST_P(BillRecordsTest, AmountAtRiskEndsWithTheRiskDaysOfTheBillsPaymentType) {
  billtest::PutPayType("RSK", "", 5);
  ASSERT_GE(cm_letters_handle(1, fw::kOpenUpdate), 0);
  CmLetterExt ext{};
  std::snprintf(ext.pay_type, sizeof ext.pay_type, "RSK");
  ASSERT_EQ(Write(Bill(4, "C001", "INV4", 100), &ext, "1"), 1);
  cm_letters_handle(2, 0);
  EXPECT_EQ(cm_paytype_risk_days("RSK"), 5);
  EXPECT_EQ(cm_paytype_risk_days("NONE"), 0);

  char item[kSlItemRowLength] = {};
  std::snprintf(item, 9, "%-8.8s", "C001");
  std::memcpy(item + kSlItemNumber, "CP000004  ", 10);
  std::memcpy(item + kSlItemDueDate, "10/03/20", 8);
  const double amount = 100, open = 70;
  std::memcpy(item + kSlItemAmount, &amount, 8);
  std::memcpy(item + kSlItemOpen, &open, 8);
  EXPECT_STREQ(cm_item_letter_paytype(item), "RSK");

  struct Case {
    const char* today;
    const char* mode;
    double expected;
  };
  const Case cases[] = {
      {"15/03/2020", "a", 70}, {"15/03/2020", "c", 0}, {"15/03/2020", "n", 0},
      {"16/03/2020", "a", 0},
  };
  for (const Case& c : cases) {
    setenv("TALLYPORT_TODAY", c.today, 1);
    EXPECT_EQ(cm_letter_risk_amount(item, c.mode), c.expected) << c.today << " " << c.mode;
  }
  // A credit item: what was paid of it while at risk, the open amount after.
  const double credit = -100, credit_open = -30;
  std::memcpy(item + kSlItemAmount, &credit, 8);
  std::memcpy(item + kSlItemOpen, &credit_open, 8);
  setenv("TALLYPORT_TODAY", "15/03/2020", 1);
  EXPECT_EQ(cm_letter_risk_amount(item, "a"), 70);
  EXPECT_EQ(cm_letter_risk_amount(item, "d"), 0);
  setenv("TALLYPORT_TODAY", "16/03/2020", 1);
  EXPECT_EQ(cm_letter_risk_amount(item, "a"), -30);
}

TEST_P(BillRecordsTest, PaymentTypeFlags) {
  billtest::PutPayType("FL1", "F1", 3);
  char block[28];
  EXPECT_EQ(cm_paytype_flags("FL1", block), 1);
  EXPECT_STREQ(block + 26, "L");
  EXPECT_EQ(cm_paytype_flags("NONE", block), 0);
  EXPECT_STREQ(block + 26, "D");
  char ledger[2] = "?";
  cm_paytype_ledger_col(ledger, "FL1");
  EXPECT_STREQ(ledger, "R");
}

INSTANTIATE_TEST_SUITE_P(Engines, BillRecordsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
