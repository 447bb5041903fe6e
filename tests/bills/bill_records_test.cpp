// Bill records: bills with their extension block in both table variants,
// the walk over one document's bills, audit rows, cross-references, status
// texts, amount bands and the amount at risk.
#include "bills/bill_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bills_test_env.h"
#include "extensions/fx_layout.h"
#include "foundation/sales_xref.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/dates.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

// Builds a bill in memory only; Write stores it. Number and document key are padded to the fixed
// widths that the keys are read with: customer C001 and invoice INV1 become "C001    INV1      ",
// eight and ten characters. The amount goes into both amount fields.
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

// The operation is "1" for a new bill, "2" for a rewrite and "3" for erasing. The extension block
// may be null, as the status and browse tests do.
int Write(const CmLetter& bill, const CmLetterExt* ext, const char* op) {
  return cm_letter_write(&bill, ext, op);
}

class BillRecordsTest : public BillsEngineTest {};

TEST_P(BillRecordsTest, BillsAreWrittenReadAndWalkedPerDocumentInBothVariants) {
  for (bool module : {true, false}) {
    SCOPED_TRACE(module ? "bills module" : "sales ledger");
    Module(module);
    ASSERT_GE(cm_letters_handle(1, fw::kOpenUpdate), 0);
    // The three bills share this block, so the values read back below do not depend on which bill
    // is read.
    CmLetterExt ext{};
    std::snprintf(ext.pay_type, sizeof ext.pay_type, "CHQ");
    ext.net_amount = 40;
    ASSERT_EQ(Write(Bill(1, "C001", "INV1", 40), &ext, "1"), 1);
    ASSERT_EQ(Write(Bill(2, "C001", "INV1", 60), &ext, "1"), 1);
    ASSERT_EQ(Write(Bill(3, "C002", "INV9", 10), &ext, "1"), 1);

    CmLetter row{};
    CmLetterExt got{};
    // The plain six digits are enough to find a bill stored under its number padded to ten
    // characters.
    ASSERT_EQ(cm_letter_read("000002", 1, 0, &row, &got), 1);
    // The unary plus gives EXPECT_EQ a copy of the value and not a reference to the field inside
    // the row.
    EXPECT_EQ(+row.amount, 60);
    // The sales ledger variant has no extension values, so the block comes back blank and zero
    // there, although the write was given one and succeeded.
    EXPECT_STREQ(got.pay_type, module ? "CHQ" : "");
    EXPECT_EQ(+got.net_amount, module ? 40 : 0);
    EXPECT_EQ(cm_letter_read("000009", 1, 0, &row, &got), 0);

    // The walk over one document: its two bills, then no more.
    std::string walked;
    int first = 1;
    // With `first` set the walk starts at the document's first bill, and with 0 it goes on from
    // the last one read. Leaving it at 1 would return bill 000001 again and again.
    while (cm_letters_read("C001    INV1      ", 0, &row, &got, first)) {
      walked += std::string(row.letter_no, 6) + " ";
      first = 0;
    }
    EXPECT_EQ(walked, "000001 000002 ");

    // A rewrite with no change writes nothing; a changed amount is stored.
    CmLetter changed = Bill(2, "C001", "INV1", 60);
    // The row is read back before each rewrite, so that the write starts from the stored bill as
    // it now stands.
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
    // The table is closed before the next pass, which switches to the other variant and opens its
    // own table.
    cm_letters_handle(2, 0);
  }
}

TEST_P(BillRecordsTest, AuditRowsMarkBillEventsForPostingAndCrossReferencesPair) {
  // The key starts at NO, so that the YES seen below can only come from writing the audit row.
  ASSERT_EQ(fw::syskey_write("CMLETTPOST", "NO"), 0);
  ASSERT_GE(cm_letaud_handle(1, fw::kOpenUpdate), 0);
  CmLetterAudit a{};
  // The key is the bill number padded to ten characters and one letter for the event, here "000001
  // A". The two amounts, -40 and 40, cancel out.
  std::snprintf(a.key, sizeof a.key, "%-10.10s%c", "000001", 'A');
  std::snprintf(a.accounts[0], sizeof a.accounts[0], "1100");
  a.amounts[0] = -40;
  std::snprintf(a.accounts[1], sizeof a.accounts[1], "1150");
  a.amounts[1] = 40;
  ASSERT_EQ(cm_letaud_write(&a), 1);
  EXPECT_STREQ(syskey_val("CMLETTPOST", "00"), "YES");
  CmLetterAudit got{};
  ASSERT_EQ(cm_letaud_read(a.key, 1, 0, &got), 1);
  // This compares the whole row byte for byte, including what follows the end of each string,
  // which is why both rows start out zeroed.
  EXPECT_EQ(std::memcmp(&got, &a, sizeof a), 0);
  // Clearing keeps the key and empties the amounts, so the row can be written back under the same
  // key.
  cm_letaud_clear(&got);
  EXPECT_STREQ(got.key, a.key);
  EXPECT_EQ(+got.amounts[1], 0);
  cm_letaud_handle(2, 0);

  ASSERT_GE(cm_xref_handle(1, fw::kOpenUpdate), 0);
  CmLetterXref x{};
  std::snprintf(x.from, sizeof x.from, "%-8.8s%-10.10s", "C001", "INV1");
  // The target is "CP" and the bill number in eight characters, "CP000001  ", which has the width
  // of a document number.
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
  // The case of the letter matters: 'd' is discounted and 'D' dishonoured. An unknown letter and
  // an empty status both give the text for not yet posted.
  const std::pair<const char*, const char*> cases[] = {
      {"A", "accept_stat"},  {"U", "unaccept_stat"}, {"P", "presented_stat"},
      {"d", "discounted_stat"}, {"D", "dishon_stat"}, {"I", "dishonhon_stat"},
      {"C", "closed_stat"},  {"X", "not_yet_posted"}, {"", "not_yet_posted"},
  };
  for (const auto& [letter, id] : cases) {
    // Status texts are limited to twenty characters, so a longer message is cut before comparing.
    EXPECT_EQ(cm_letter_status_text(letter), tptest::Msg(id).substr(0, 20)) << letter;
  }
  char out[21];
  const CmLetter bill = Bill(1, "C", "I", 1, "H");
  EXPECT_EQ(std::string(cm_letter_status(out, &bill)), tptest::Msg("honoured_stat"));

  ASSERT_GE(cm_letters_handle(1, fw::kOpenUpdate), 0);
  ASSERT_EQ(Write(Bill(7, "C001", "INV7", 5), nullptr, "1"), 1);
  // The bill number stands at position ten of the second argument. The stored bill has status "A",
  // so the classes 2, 4 and 3 follow the letter passed in. For number 000099, which is not on
  // file, the same "D" gives 1 and not 2.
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
  // A dot groups thousands and is not a decimal point: "1.000" is 1000 and "1.00" is refused. Both
  // ends may be equal, as in "12 to 12", but the first may not exceed the second. A negative
  // number is refused, and so is a separator other than "to".
  const Case cases[] = {
      {"0 to 1.000", 0, 0, 1000},      {"1.000 to 5.000", 0, 1000, 5000},
      {"1.00 to 5", -1, 0, 0},         {"5 to 1", -1, 0, 0},
      {"1 - 5", -1, 0, 0},             {"-1 to 5", -1, 0, 0},
      {"12 to 12", 0, 12, 12},
      // Thousands groups of three digits after every dot.
      {"1.000.000 to 2.000.000", 0, 1000000, 2000000},
      {"1.000.00 to 2.000.000", -1, 0, 0},
      {"1.0000 to 2.000", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // The preset -9 is none of the expected values, so a success that leaves an end unset is
    // noticed.
    double low = -9, high = -9;
    const int r = cm_range_parse(c.text, &low, &high);
    // Any negative result counts as a refusal; the test does not depend on which one is returned.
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
    // The keys are numbered from one, so entry 0 goes into CMBREAK01 and entry 11 into CMBREAK12.
    std::snprintf(name, sizeof name, "CMBREAK%02d", n + 1);
    ASSERT_EQ(fw::syskey_write(name, bands[n]), 0);
  }
  // The bands are kept once read. Without this reset the call below could return bands read before
  // these keys were written.
  cm_break_amounts_reset();
  // The second band may start below the first band's end.
  const double* highs = cm_break_amounts();
  EXPECT_EQ(highs[0], 1000);
  EXPECT_EQ(highs[1], 5000);
  EXPECT_EQ(highs[11], 100000);

  cm_break_amounts_reset();
  // The third band now starts at 3000, below the second band's end at 5000. Only the second band
  // is allowed such an overlap, so the call stops with a message naming the key.
  ASSERT_EQ(fw::syskey_write("CMBREAK03", "3.000 to 6.000"), 0);
  EXPECT_EQ(tptest::AbortText([] { cm_break_amounts(); }),
            tptest::Msg("invalid_syskey", "CMBREAK03"));
  // The reset is repeated after the aborted read, so that the next call reads the keys afresh.
  // This time the third band is refused for its own two ends, 5000 before 1000.
  cm_break_amounts_reset();
  ASSERT_EQ(fw::syskey_write("CMBREAK03", "5.000 to 1.000"), 0);
  EXPECT_EQ(tptest::AbortText([] { cm_break_amounts(); }),
            tptest::Msg("invalid_syskey", "CMBREAK03"));
}

TEST_P(BillRecordsTest, AmountAtRiskEndsWithTheRiskDaysOfTheBillsPaymentType) {
  // The type gets five risk days, the number that the dates in the cases below are built on.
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
  // The item leads to its bill through this number: "CP" and then the number of bill 4. The
  // payment type comes from that bill's extension block and is not part of the item.
  std::memcpy(item + kSlItemNumber, "CP000004  ", 10);
  std::memcpy(item + kSlItemDueDate, "10/03/20", 8);
  const double amount = 100, open = 70;
  // The row is a plain byte array, so the doubles are copied in by bytes and need no alignment at
  // their offsets.
  std::memcpy(item + kSlItemAmount, &amount, 8);
  std::memcpy(item + kSlItemOpen, &open, 8);
  EXPECT_STREQ(cm_item_letter_paytype(item), "RSK");

  struct Case {
    const char* today;
    const char* mode;
    double expected;
  };
  // Due on 10/03/2020 with five risk days, the item is at risk up to and including 15/03/2020,
  // when mode "a" gives the open 70. One day later it gives 0. Modes "c" and "n" give 0 for this
  // item even inside the risk days.
  const Case cases[] = {
      {"15/03/2020", "a", 70}, {"15/03/2020", "c", 0}, {"15/03/2020", "n", 0},
      {"16/03/2020", "a", 0},
  };
  for (const Case& c : cases) {
    // The date is set before each call, so every case is worked out for its own day.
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
  // The flag at offset 26 is read as a one-character string that ends in the last byte of the
  // block.
  char block[28];
  EXPECT_EQ(cm_paytype_flags("FL1", block), 1);
  EXPECT_STREQ(block + 26, "L");
  // An unknown payment type returns 0 but still fills the block, here with "D", so a caller gets a
  // usable flag either way.
  EXPECT_EQ(cm_paytype_flags("NONE", block), 0);
  EXPECT_STREQ(block + 26, "D");
  char ledger[2] = "?";
  cm_paytype_ledger_col(ledger, "FL1");
  EXPECT_STREQ(ledger, "R");
}

TEST_P(BillRecordsTest, CrossReferencesAreNumberedPerDocumentUnderTheSwitch) {
  // The switch makes the cross-references go into the numbered table; the end of this test writes
  // the same row without it.
  Module(true, "DA0167");
  ASSERT_GE(cm_xref_handle(1, fw::kOpenUpdate), 0);
  auto xref = [](const char* invoice, const char* bill, double amount) {
    CmLetterXref x{};
    std::snprintf(x.from, sizeof x.from, "%-8.8s%-10.10s", "C001", invoice);
    std::snprintf(x.to, sizeof x.to, "CP%-8.8s", bill);
    std::snprintf(x.date, sizeof x.date, "31/03/20");
    x.amount = amount;
    std::snprintf(x.type, sizeof x.type, "COP");
    std::snprintf(x.written, sizeof x.written, "01/03/20");
    return x;
  };
  const CmLetterXref first = xref("INV1", "000001", 40);
  const CmLetterXref second_bill = xref("INV1", "000002", 60);
  const CmLetterXref other = xref("INV2", "000003", 10);
  for (const CmLetterXref* x : {&first, &second_bill, &other}) ASSERT_EQ(cm_xref_write(x), 1);
  // The numbers run separately for each customer and document: 2 after the two rows of INV1, 1
  // after the single row of INV2, and 0 for C002, which has none.
  EXPECT_EQ(slxrefr_next_seq("C001", "INV1"), 2);
  EXPECT_EQ(slxrefr_next_seq("C001", "INV2"), 1);
  EXPECT_EQ(slxrefr_next_seq("C002", "INV1"), 0);
  CmLetterXref back{};
  // Two rows share this customer and document; the plain read returns the one written first.
  ASSERT_EQ(cm_xref_read("C001    INV1      ", &back), 1);
  EXPECT_STREQ(back.to, "CP000001  ");
  EXPECT_EQ(+back.amount, 40);
  EXPECT_STREQ(back.written, "01/03/20");
  EXPECT_EQ(cm_xref_read("C009    INV1      ", &back), 0);
  cm_xref_handle(2, 0);
  // The second numbered row: key, the fields after it, the second key.
  char row[kSlxrefrRowLength];
  // The key is the eighteen characters of customer and document and a five-digit number. Row 00001
  // carries bill 000001, the first one written.
  ASSERT_EQ(slxrefr_read_next("C001    INV1      ", row, 1, kSlxrefrRowLength), 1);
  EXPECT_EQ(std::string(row, 23), "C001    INV1      00001");
  char second[32];
  // The second key holds the customer, the target and the date as a day number set right in eight
  // places, 26 characters together.
  std::snprintf(second, sizeof second, "C001    CP000001  %8d", fw::datchk("31/03/20"));
  EXPECT_EQ(std::string(row + 83), second);
  EXPECT_EQ(std::string(row + 24), "CP000001  ");
  EXPECT_EQ(std::string(row + 74), "01/03/20");
  // Without the switch the rows go into slxref.m as they stand.
  Module(true);
  ASSERT_GE(cm_xref_handle(1, fw::kOpenUpdate), 0);
  ASSERT_EQ(cm_xref_write(&first), 1);
  ASSERT_EQ(cm_xref_read("C001    INV1      ", &back), 1);
  EXPECT_STREQ(back.to, "CP000001  ");
  cm_xref_handle(2, 0);
}

TEST_P(BillRecordsTest, CustomerRowsAreReadWithTheirExtensionBlockWhenInUse) {
  // The tests size their extension buffers with this constant, so it has to match the size that
  // the field definitions add up to.
  ASSERT_EQ(fx_x_size(*fx_definition_data(18)), kCmSlCustExtLength);
  std::vector<char> row(kCmSlCustRowLength, '\0');
  std::snprintf(row.data(), 9, "C001");
  std::snprintf(row.data() + 20, 34, "Customer One");
  std::vector<char> ext(kCmSlCustExtLength, '\0');
  const int forbid = fx_x_offset(18, "forbid_dates");
  const int alt = fx_x_offset(18, "alt_currcode");
  ASSERT_GE(forbid, 0);
  ASSERT_GE(alt, 0);
  std::snprintf(ext.data() + forbid, 3, "F1");
  std::snprintf(ext.data() + alt, 4, "USD");
  // Both switches are on while the customer is stored, so both extension values are on file before
  // the cases turn them off one by one.
  Module(true, "DA0659");
  file_select_ext(18, -1, 0);
  ASSERT_EQ(file_writex(18, 4, -1, row.data(), ext.data(), 0, kCmSlCustRowLength,
                        kCmSlCustExtLength),
            1);
  struct Case {
    bool module;
    const char* more;
    const char* forbid;
    const char* alt;
  };
  // Each extension field hangs on its own switch: the bills module brings the forbidden dates and
  // DA0659 the alternative currency. The cases go through the four combinations.
  const Case cases[] = {{true, "", "F1", ""}, {false, "DA0659", "", "USD"},
                        {true, "DA0659", "F1", "USD"}, {false, "", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module ? "module " : "") + c.more);
    // The extension tables in use are fixed for a run.
    setenv("TALLYPORT_FEATURES", (std::string(c.module ? "DA0417 " : "") + c.more + " ").c_str(),
           1);
    // The order counts: first the new switches, then the emptied caches, then the end of the run,
    // and only then the open that picks the extension tables.
    features_reset_caches();
    tptest::EndRun();
    ASSERT_GE(cm_slcust_handle(1, fw::kOpenRead), 0);
    std::vector<char> got(kCmSlCustRowLength, '\0');
    std::vector<char> x(kCmSlCustExtLength, '\0');
    ASSERT_EQ(cm_slcust_read("C001", 1, 0, got.data(), x.data()), 1);
    EXPECT_STREQ(got.data() + 20, "Customer One");
    // A value whose switch is off comes back blank although it is stored. The base row with the
    // name reads the same in all four cases.
    EXPECT_STREQ(x.data() + forbid, c.forbid);
    EXPECT_STREQ(x.data() + alt, c.alt);
    EXPECT_EQ(cm_slcust_read("C999", 1, 0, got.data(), nullptr), 0);
    cm_slcust_handle(2, 0);
  }
}

TEST_P(BillRecordsTest, SupplierDefaultPaymentTypeIsTheGroupsMarkedType) {
  // The struct is written as one whole row of plsupp.m, so its size is the row length. Only the
  // code at 0 and the group at 664 are filled.
  struct Supplier {
    char bytes[1369];
  };
  for (auto [code, group] : {std::pair{"S1", "G"}, {"S2", "X"}, {"S3", ""}}) {
    Supplier s{};
    std::snprintf(s.bytes, 9, "%s", code);
    std::snprintf(s.bytes + 664, 2, "%s", group);
    billtest::Put("PLFILESDD", "plsupp.m", s);
  }
  struct Group {
    char code[5], group[2], is_default[2];
  };
  // PT1 belongs to the group but is not marked. PT2 and PT3 are both marked, and the first of them
  // is the answer. PT0 sorts ahead of them and is marked, but it belongs to another group.
  for (auto [code, group, flag] : {std::tuple{"PT1", "G", "n"}, {"PT2", "G", "y"},
                                   {"PT3", "G", "y"}, {"PT0", "H", "y"}}) {
    Group g{};
    std::snprintf(g.code, sizeof g.code, "%-4.4s", code);
    std::snprintf(g.group, sizeof g.group, "%s", group);
    std::snprintf(g.is_default, sizeof g.is_default, "%s", flag);
    billtest::Put("CMFILESDD", "cmptypex2.m", g);
  }
  // The code comes back in its stored width of four characters, with the trailing blank.
  EXPECT_STREQ(cm_supp_default_paytype("S1"), "PT2 ");
  EXPECT_STREQ(cm_supp_default_paytype("S2"), "") << "no type of the group";
  EXPECT_STREQ(cm_supp_default_paytype("S3"), "") << "no group";
  EXPECT_STREQ(cm_supp_default_paytype("NONE"), "");
}

TEST_P(BillRecordsTest, BillBrowseChoosesABillFromTheGivenNumberOn) {
  // This makes the browse read its rows from the database table, so that it shows the bills
  // written below.
  fw::use_db_browse_source();
  ASSERT_GE(cm_letters_handle(1, fw::kOpenUpdate), 0);
  for (int n = 1; n <= 3; ++n) {
    // The bills differ in invoice, amount and status. The third is "D", so the word for
    // dishonoured on the screen shows that its row was drawn.
    ASSERT_EQ(Write(Bill(n, "C001", ("INV" + std::to_string(n)).c_str(), 10.0 * n,
                         n == 3 ? "D" : "A"),
                    nullptr, "1"),
              1);
  }
  {
    // The browse opens at bill 000002, one step down leads to 000003 and F9 chooses it. The
    // scripted keys belong to this block, and the next block starts with a script of its own.
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    char number[12] = "000002";
    EXPECT_EQ(cm_letter_browse(cm_letters_handle(3, 0), number), 1);
    // The chosen number replaces the starting one in the same buffer, padded to ten characters, so
    // the buffer needs at least eleven bytes.
    EXPECT_STREQ(number, "000003    ");
    EXPECT_TRUE(keys.Shows("Choose a bill")) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("Dishonoured")) << keys.Transcript();
  }
  {
    // Leaving with F1 returns 0 and keeps the starting number as the caller wrote it, without
    // padding.
    tptest::ScriptedKeys keys({"<F1>"});
    char number[12] = "000001";
    EXPECT_EQ(cm_letter_browse(cm_letters_handle(3, 0), number), 0);
    EXPECT_STREQ(number, "000001");
  }
  cm_letters_handle(2, 0);
}

// This runs the tests above once for each database engine, so a check that holds for only one
// engine fails here.
INSTANTIATE_TEST_SUITE_P(Engines, BillRecordsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
