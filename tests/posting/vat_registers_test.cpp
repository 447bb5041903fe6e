// VAT registers and protocol numbers, the register list and writer, the
// purchase-invoice tax lines of posting and sales-tax numbering.
#include "posting/vat_register.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/program_end.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "extensions/fx_layout.h"
#include "framework/browse_db.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/plipst.h"
#include "posting/tax_lines.h"
#include "posting/tax_numbering.h"
#include "programs/pl_test_env.h"
#include "programs/plinvif.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using pltest::D;
using pltest::H;
using pltest::Hdr;

// Places in a "cevatreg.m" row.
constexpr int kTypeInKey = 17;
// Counted from the start of the whole row, with the key included; the protocol number read here is
// six characters wide.
constexpr int kProtNo = 60;
// Four doubles of eight bytes stand back to back, base amounts first and transaction amounts after
// them. None of the offsets is a multiple of eight, so the values have to be copied out of the row
// and not read through a double pointer.
constexpr int kNetBase = 85, kVatBase = 93, kNetTran = 101, kVatTran = 109;

// The carry runs from right to left and skips what is not a digit. In "       9 9" the last 9
// becomes 0, the carry passes the blank to the other 9, and then finds no digit left and is
// dropped: a blank is never turned into a 1. For the same reason ten nines wrap round to ten
// zeros.
TEST(DigitsIncrement, StepsTheDigitsAndPassesOverEverythingElse) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0000000009", "0000000010"}, {"0000000099", "0000000100"},
      {"9999999999", "0000000000"}, {"        12", "        13"},
      {"       9 9", "       0 0"}, {"ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"A00000019Z", "A00000020Z"},
  };
  for (const auto& c : cases) {
    char number[11];
    // Copies ten characters and the terminator, so a new case must have an input of exactly ten
    // characters; a shorter one would be read past its end.
    std::memcpy(number, c.in, 11);
    digits_increment(number);
    EXPECT_STREQ(number, c.out) << c.in;
  }
}

// Runs on an empty test company for each database engine. The helpers load registers from CSV
// text, build register lines with fixed default values, write them as one document and read the
// stored rows back for comparison by offset.
class VatRegistersTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip raised in the base set-up only leaves that function, so it has to be asked for here
    // before more is prepared.
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    // Has to follow the change of the environment, so that nothing worked out under an earlier
    // test's INTPHASE is carried into this one.
    calendar_reset_caches();
    tptest::Features("");
  }
  void TearDown() override {
    // Routines called outside a program run leave the table layer's
    // per-run state (extension contexts) behind: dropped here.
    file_cleanup();
    unsetenv("INTPHASE");
    calendar_reset_caches();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }
  // The file is named after the table and lies in the test's own directory. A failed ASSERT leaves
  // just this helper, not the test that called it; the test goes on with the table unfilled and
  // fails again later.
  void Load(const char* table, const std::string& csv) {
    std::filesystem::path file = Dir() / (std::string(table) + ".csv");
    cbtest::WriteFile(file, csv);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // Registers N01 (normal) and C01 (type "C", normal N01) with their
  // protocol rows; N01's last document is dated 10/01/26.
  void Registers() {
    // The normal_reg column ties C01 to N01; vatreg_normal_of reads the pair from here.
    Load("ceregs.m",
         "register,description,reg_type,normal_reg\nN01,Normal,N,\nC01,Pair,C,N01\n");
    // The two numbers differ in form on purpose: N01's is filled with zeros and C01's with blanks,
    // which lets a test see that stepping keeps the filling. Dates are stored as day numbers,
    // hence datchk; C01 starts with 0, no last date.
    Load("cevprot.m", "register,protno,last_date\nN01,0000000009," +
                          std::to_string(fw::datchk("10/01/26")) + "\nC01,        12,0\n");
  }
  // Returns the whole row and not just the number, so a test can also prove that a refused call
  // left the date alone.
  static std::string ProtRow(const char* reg) {
    for (auto& r : cbtest::TableRows("cefiles/cevprot.m", kVatProtRowLength)) {
      if (Text(r, 0, 4) == reg) return r;
    }
    // An unknown register gives an empty string, which no stored row equals.
    return {};
  }
  static std::vector<std::string> RegisterRows() {
    return cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength);
  }
  // Fields not set here stay empty because the record starts zeroed. Base and transaction amounts
  // are equal unless a test changes one of them. A type ending in 0, such as "CR0", leaves its
  // last place to be filled with a sequence digit when the row is written.
  static VatregRecord Record(const char* type, double net, double vat) {
    VatregRecord r{};
    std::snprintf(r.year, sizeof r.year, "26");
    std::snprintf(r.period, sizeof r.period, "01");
    std::snprintf(r.vatcode, sizeof r.vatcode, "S");
    std::snprintf(r.source, sizeof r.source, "PL");
    std::snprintf(r.trantype, sizeof r.trantype, "%s", type);
    std::snprintf(r.tranno, sizeof r.tranno, "CN1");
    std::snprintf(r.corscode, sizeof r.corscode, "SUPP01");
    std::snprintf(r.defer, sizeof r.defer, "N");
    std::snprintf(r.trandate_s, sizeof r.trandate_s, "10/01/26");
    r.netbase = r.nettran = net;
    r.vatbase = r.vattran = vat;
    return r;
  }
  // One document is begin, then an add for each line, then flush. The list must not be empty,
  // since the first line also opens the document. The result is that of the flush: -1 when the
  // rows were written, 0 when they were refused.
  static int WriteDocument(const std::vector<VatregRecord>& lines) {
    vatreg_begin(&lines[0], 0);
    // Works on a copy because vatreg_add writes into the record it is given, among other things
    // the protocol number; the caller's lines stay as they were.
    for (auto r : lines) vatreg_add(&r, "5000", "");
    return vatreg_flush();
  }
};

// The steps build on each other: N01 goes from 9 to 10, 11 and 12, and its last date from 10/01/26
// to 15/01/26. A call put in between shifts the numbers expected after it.
TEST_P(VatRegistersTest, ProtocolNumbersFollowTheDatesOfTheirRegister) {
  Registers();
  char number[11] = "untouched";
  // A register that does not exist gives no number and refuses nothing.
  EXPECT_EQ(vatreg_next(number, "ZZZ", "10/01/26", 1), 1);
  EXPECT_STREQ(number, "untouched");
  // A day before the last date is refused and changes nothing.
  const std::string before = ProtRow("N01");
  EXPECT_EQ(vatreg_next(number, "N01", "09/01/26", 1), 0);
  EXPECT_EQ(ProtRow("N01"), before);
  // The same day is numbered; the register code is taken by its first three.
  EXPECT_EQ(vatreg_next(number, "N01XX", "10/01/26", 1), 1);
  EXPECT_STREQ(number, "0000000010");
  EXPECT_EQ(Text(ProtRow("N01"), kVatProtNumber, 11), "0000000010");
  // Without the date check an earlier date is numbered too.
  EXPECT_EQ(vatreg_next(number, "N01", "01/01/26", 0), 1);
  EXPECT_STREQ(number, "0000000011");
  // A pair steps both registers; blanks stay blanks.
  char second[11] = "";
  // Both registers take the date as well, which is why 14/01/26 is too early for N01 further down.
  EXPECT_EQ(vatreg_next_pair(number, second, "C01", "N01", "15/01/26", 1), 1);
  EXPECT_STREQ(number, "        13");
  EXPECT_STREQ(second, "0000000012");
  // A pair needs both registers. An unknown one makes the call fail with 0, while the single call
  // above answers 1 for an unknown register.
  EXPECT_EQ(vatreg_next_pair(number, second, "C01", "ZZZ", "15/01/26", 1), 0);
  char last[9] = "";
  // A refused date returns 0 and hands back the register's last date as text, ready for a message.
  EXPECT_EQ(vatreg_date_check(0, "N01", "14/01/26", last), 0);
  EXPECT_STREQ(last, "15/01/26");
  // The register checks of the imports.
  char row[kVatRegRecordLength];
  // C01 is of type "C": it passes where the list of types is "NCP" and is refused where it is "N".
  // The row filled on success holds the register's type. A blank register passes with the 1 and is
  // refused with the 0 in the third place.
  EXPECT_EQ(vatreg_valid("C01", row, 1, "NCP"), 1);
  EXPECT_EQ(row[kVatRegType], 'C');
  EXPECT_EQ(vatreg_valid("C01", row, 0, "N"), 0);
  EXPECT_EQ(vatreg_valid("", row, 1, "NCP"), 1);
  EXPECT_EQ(vatreg_valid("", row, 0, "N"), 0);
  char normal[4];
  vatreg_normal_of("C01", normal);
  EXPECT_STREQ(normal, "N01");
  // The buffer still holds "N01" from the call before, so the empty result shows that an unknown
  // register clears it.
  vatreg_normal_of("ZZZ", normal);
  EXPECT_STREQ(normal, "");
}

// Three documents are written in turn, and the third one's amounts must come from the second and
// not from its own line.
TEST_P(VatRegistersTest, SequenceDigitsAndReverseChargeRowsTakeTheLastDocumentRow) {
  // Lines of one key are summed into one row.
  EXPECT_EQ(WriteDocument({Record("CR0", 60, 12), Record("CR0", 40, 8)}), -1);
  // The same key as the first document apart from the sequence digit: digit 1 is taken, so this
  // one is stored as CR2 and not added to CR1.
  EXPECT_EQ(WriteDocument({Record("CR0", 200, 40)}), -1);
  // The amounts of 1 and 1 are there to be ignored. The row copies the latest CR row, 200 and 40,
  // with the signs turned, and takes over its digit 2 although RC1 is free.
  EXPECT_EQ(WriteDocument({Record("RC0", 1, 1)}), -1);
  std::vector<std::string> rows = RegisterRows();
  ASSERT_EQ(rows.size(), 3u);
  // Key order: CR1, CR2, RC2.
  EXPECT_EQ(rows[0].substr(kTypeInKey, 3), "CR1");
  EXPECT_DOUBLE_EQ(Value(rows[0], kNetTran), 100);
  EXPECT_DOUBLE_EQ(Value(rows[0], kVatTran), 20);
  EXPECT_EQ(rows[1].substr(kTypeInKey, 3), "CR2");
  EXPECT_EQ(rows[2].substr(kTypeInKey, 3), "RC2");
  EXPECT_DOUBLE_EQ(Value(rows[2], kNetBase), -200);
  EXPECT_DOUBLE_EQ(Value(rows[2], kVatBase), -40);
  EXPECT_DOUBLE_EQ(Value(rows[2], kNetTran), -200);
  EXPECT_DOUBLE_EQ(Value(rows[2], kVatTran), -40);
  // Without multi-company the company is the working-directory name.
  EXPECT_EQ(Text(rows[0], 4, 8), Text(std::string(fw::Get_wdname()) + std::string(8, ' '), 0, 8));
}

// The nine digits are used up in an uneven order: the planted row holds 2, the next document takes
// 1, and the seven after it take 3 to 9. Nine rows are then stored and the tenth document finds no
// place.
TEST_P(VatRegistersTest, ADocumentWhoseNineSequenceDigitsAreTakenIsNotWritten) {
  // A row already written under the second digit by another document
  // (the first digit free): the next row takes the first digit.
  ASSERT_EQ(WriteDocument({Record("IN2", 5, 1)}), -1);
  EXPECT_EQ(WriteDocument({Record("IN0", 10, 2)}), -1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(WriteDocument({Record("IN0", 10, 2)}), -1);
  std::vector<std::string> rows = RegisterRows();
  ASSERT_EQ(rows.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(rows[static_cast<size_t>(i)].substr(kTypeInKey, 3), "IN" + std::to_string(i + 1));
  }
  EXPECT_DOUBLE_EQ(Value(rows[1], kNetTran), 5) << "the row of the second digit stays";
  // Capturing starts just before the refused document, so the message compared is that document's
  // alone.
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteDocument({Record("IN0", 10, 2)}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), tptest::Msg("vat_reg_not_updated", "CN1") + "\n");
  // Compares the full rows, which shows that the refused document neither added a row nor changed
  // an amount in one of the nine.
  EXPECT_EQ(RegisterRows(), rows);
}

// A register line never goes out without its protocol number: a ledger
// whose protocol counter key is missing ends the program
// ("system_key_missing") instead of writing the line with a blank number.
TEST_P(VatRegistersTest, AMissingProtocolCounterEndsTheProgram) {
  // The counter's key is the ledger, "LASTVP" and the first letter of the type: "PL" with "INV"
  // uses PLLASTVPI, "CRN" uses PLLASTVPC. With "XX" the key becomes XXLASTVPI, which is not set
  // up.
  VatregRecord r = Record("INV", 10, 2);
  std::snprintf(r.source, sizeof r.source, "XX");  // a ledger without counter keys
  // Runs the calls and returns the program's end as a value, so the test can go on and look at
  // what was left behind.
  const fw::ProgramEnd end = tptest::program_end([&] {
    vatreg_begin(&r, 0);
    vatreg_add(&r, "5000", "");
  });
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.message.find("XXLASTVPI"), std::string::npos) << end.message;
  // The line whose numbering ended the program must not have stayed in the open document; if it
  // had, this flush would write it with a blank number.
  vatreg_flush();
  EXPECT_TRUE(RegisterRows().empty());
}

// Under "NO" invoice and credit lines of one document draw from their own counters; under "YES"
// the document's first number serves both types.
TEST_P(VatRegistersTest, VatprotsamGivesOneProtocolNumberPerDocument) {
  ASSERT_EQ(fw::syskey_write("PLLASTVPI", "000005"), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTVPC", "000100"), 0);
  for (const char* same : {"NO", "YES"}) {
    SCOPED_TRACE(same);
    ASSERT_EQ(fw::syskey_write("VATPROTSAM", same), 0);
    VatregRecord inv = Record("INV", 10, 2);
    // The documents are called DNO and DYES, so the second pass gets rows of its own and cannot
    // meet those of the first.
    std::snprintf(inv.tranno, sizeof inv.tranno, "D%s", same);
    VatregRecord crn = inv;
    std::snprintf(crn.trantype, sizeof crn.trantype, "CRN");
    VatregRecord inv2 = inv;
    // Another VAT code gives this line a key of its own. Without it the line would be summed into
    // the first invoice line, and there would be two rows for each pass in place of three.
    std::snprintf(inv2.vatcode, sizeof inv2.vatcode, "Z");
    vatreg_begin(&inv, 0);
    vatreg_add(&inv, "5000", "");
    vatreg_add(&crn, "5000", "");
    vatreg_add(&inv2, "5000", "");
    EXPECT_STREQ(inv2.protno, inv.protno);  // the same type shares its number
    if (std::string(same) == "YES") {
      EXPECT_STREQ(crn.protno, inv.protno);
    } else {
      EXPECT_STRNE(crn.protno, inv.protno);
    }
    EXPECT_EQ(vatreg_flush(), -1);
  }
  std::vector<std::string> rows = RegisterRows();
  // Two passes with three lines each, all under different keys.
  ASSERT_EQ(rows.size(), 6u);
  // A number cut short or left blank would give fewer than six characters here.
  for (auto& r : rows) EXPECT_EQ(Text(r, kProtNo, 6).size(), 6u);
}

// Each tax line above gets one number from CELASTSTAX, and a number that already has an entry is
// passed over. The counter ends at the last number given, not at the count of lines.
TEST_P(VatRegistersTest, SalesTaxLinesTakeTheNextFreeNumbers) {
  ASSERT_EQ(fw::syskey_write("CELASTSTAX", "0000000041"), 0);
  int h = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  // Writes one page of a purchase invoice. The key must be 28 characters: batch 6, supplier 8,
  // document 10 and the page suffix. A slot is a line type with its base amount, "G" for goods and
  // "T" for tax.
  auto page = [&](const char* key, std::vector<std::pair<char, double>> slots) {
    std::vector<char> row(plinvrow::kRowLength, '\0');
    std::memcpy(row.data(), key, 28);
    std::snprintf(row.data() + 42, 9, "10/01/26");
    for (size_t n = 0; n < slots.size(); ++n) {
      std::snprintf(row.data() + plinvrow::kCodes + 18 * n, 18, "5000");
      row[plinvrow::kLineTypes + 2 * n] = slots[n].first;
      std::memcpy(row.data() + plinvrow::kLineBase + 8 * n, &slots[n].second, sizeof(double));
    }
    ASSERT_GE(AWrite(h, row.data(), plinvrow::kRowLength, 0), 0);
  };
  page("PI0001SUPP01  T1        /001", {{'G', 100}, {'T', 7}, {'T', 3}});
  page("PI0001SUPP01  T2        /001", {{'G', 50}, {'T', 2}});
  page("PI0001SUPP01  T3        /001", {{'G', 50}});
  fw::dbi_close(h);
  // Entry 0000000042 exists already for the second document.
  EXPECT_EQ(tax_next_number("PI0001SUPP01  T1        ", "AP"), 0);
  // T1 has two tax lines, so the counter moves from 41 to 43.
  EXPECT_STREQ(syskey_val("CELASTSTAX", "00"), "0000000043");
  int c = AOpen("cefiles/cestaxa.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  // Plants an entry under the number that comes next. The second document's one tax line finds 44
  // in use and takes 45.
  char taken[72] = "0000000044";
  ASSERT_GE(AWrite(c, taken, 71, 0), 0);
  fw::dbi_close(c);
  EXPECT_EQ(tax_next_number("PI0001SUPP01  T2        ", "AP"), 0);
  EXPECT_STREQ(syskey_val("CELASTSTAX", "00"), "0000000045");
  EXPECT_EQ(tax_next_number("PI0001SUPP01  T3        ", "AP"), 0);
  // T3 has a goods line and no tax line, so no number is used up.
  EXPECT_STREQ(syskey_val("CELASTSTAX", "00"), "0000000045");
  std::vector<std::string> rows = cbtest::TableRows("cefiles/cestaxa.m", 71);
  // Numbers 42 and 43 belong to T1, 44 is the planted entry and 45 belongs to T2.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Text(rows[0], 0, 11), "0000000042");
  EXPECT_DOUBLE_EQ(Value(rows[0], 35), 100);  // the goods base total
  EXPECT_DOUBLE_EQ(Value(rows[0], 43), 7);
  EXPECT_EQ(Text(rows[0], 60, 11), "T1");
  EXPECT_EQ(Text(rows[1], 0, 11), "0000000043");
  EXPECT_DOUBLE_EQ(Value(rows[1], 43), 3);
  EXPECT_EQ(Text(rows[3], 0, 11), "0000000045");
  EXPECT_EQ(Text(rows[3], 60, 11), "T2");
}

TEST_P(VatRegistersTest, SalesLedgerTaxLinesAreNumberedFromTheSalesBatch) {
  ASSERT_EQ(fw::syskey_write("CELASTSTAX", "0000000041"), 0);
  int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  // The sales batch keeps its line types at 1145.
  std::vector<char> row(1376, '\0');
  std::memcpy(row.data(), "SI0001CUST01  S1        /001", 28);
  std::snprintf(row.data() + 42, 9, "11/01/26");
  // A goods line follows the first tax line on purpose. Both entries must show the goods total of
  // 100 (80 + 20), so the goods have to be summed over the whole document before the first entry
  // is written.
  const std::pair<char, double> slots[] = {{'G', 80}, {'T', 4}, {'G', 20}, {'T', 1}};
  for (int n = 0; n < 4; ++n) {
    std::snprintf(row.data() + 142 + 18 * n, 18, "4000");
    row[1145 + 2 * n] = slots[n].first;
    std::memcpy(row.data() + 982 + 8 * n, &slots[n].second, sizeof(double));
  }
  ASSERT_GE(AWrite(h, row.data(), 1376, 0), 0);
  fw::dbi_close(h);
  // "AR" makes the routine read the sales batch with its own offsets; "AP" in the test before
  // reads the purchase batch.
  EXPECT_EQ(tax_next_number("SI0001CUST01  S1        ", "AR"), 0);
  EXPECT_STREQ(syskey_val("CELASTSTAX", "00"), "0000000043");
  std::vector<std::string> rows = cbtest::TableRows("cefiles/cestaxa.m", 71);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0], 0, 11), "0000000042");
  EXPECT_EQ(Text(rows[0], 15, 9), "CUST01");
  EXPECT_DOUBLE_EQ(Value(rows[0], 35), 100);
  EXPECT_DOUBLE_EQ(Value(rows[0], 43), 4);
  EXPECT_EQ(Text(rows[0], 51, 9), "11/01/26");
  EXPECT_EQ(Text(rows[1], 0, 11), "0000000043");
  EXPECT_DOUBLE_EQ(Value(rows[1], 43), 1);
}

TEST_P(VatRegistersTest, WithheldTaxesAboveZeroAreNumberedInTheirRegister) {
  ASSERT_EQ(fw::syskey_write("CELASTWTAX", "0000000007"), 0);
  // W1 is the one code with a description; W2 and W3 are used below without being set up.
  Load("cewtax.m", "code,description\nW1,Withheld one\n");
  constexpr int kPlcash = 409;
  const FxDefinitionData* def = fx_definition_data(kPlcash);
  ASSERT_NE(def, nullptr);
  // The extension fields live in a buffer apart from the payment row. Its size and the offsets
  // come from the definition data, so the test does not depend on where the fields lie.
  std::vector<char> x(static_cast<size_t>(fx_x_size(*def)), '\0');
  std::vector<char> row(1814, '\0');
  std::memcpy(row.data(), "PC0001SUPP01  PAY1      ", 24);
  std::snprintf(row.data() + 30, 9, "12/01/26");
  std::snprintf(row.data() + 40, 3, "B1");
  std::snprintf(row.data() + 92, 11, "CHQ123");
  const double paid = 500;
  std::memcpy(row.data() + 106, &paid, sizeof paid);
  // Takes the array by reference so that sizeof gives all 24 bytes; as a pointer parameter it
  // would give the size of a pointer, and not all three amounts would be copied.
  auto put_tax = [&](const double (&amounts)[3]) {
    ASSERT_GE(fx_x_offset(kPlcash, "wtax_code"), 0);
    // Three codes in slots of four bytes. The literal's own terminator is the twelfth byte.
    std::memcpy(x.data() + fx_x_offset(kPlcash, "wtax_code"), "W1\0\0W2\0\0W3\0", 12);
    ASSERT_GE(fx_x_offset(kPlcash, "wtax_amount"), 0);
    std::memcpy(x.data() + fx_x_offset(kPlcash, "wtax_amount"), amounts, sizeof amounts);
  };
  // No tax above 0: nothing is written, the counter stays.
  put_tax({0, -1, 0});
  EXPECT_EQ(wtax_register(nullptr, nullptr, row.data(), x.data(), "AP"), 0);
  EXPECT_STREQ(syskey_val("CELASTWTAX", "00"), "0000000007");
  EXPECT_TRUE(cbtest::TableRows("cefiles/cewtaxa.m", 84).empty());
  // The middle tax is 0 and is passed over without using a number: W1 gets 8, W3 gets 9 and the
  // counter stops at 9.
  put_tax({25, 0, 5});
  EXPECT_EQ(wtax_register(nullptr, nullptr, row.data(), x.data(), "AP"), 0);
  EXPECT_STREQ(syskey_val("CELASTWTAX", "00"), "0000000009");
  std::vector<std::string> rows = cbtest::TableRows("cefiles/cewtaxa.m", 84);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0], 0, 11), "0000000008");
  EXPECT_EQ(Text(rows[0], 11, 12), "SUPP01  W1");
  // The field holds ten characters and a terminator, so "Withheld one" loses its last two letters.
  EXPECT_EQ(Text(rows[0], 23, 11), "Withheld o");
  EXPECT_EQ(Text(rows[1], 23, 11), "");  // W3 is not a code
  EXPECT_DOUBLE_EQ(Value(rows[0], 34), 500);
  EXPECT_DOUBLE_EQ(Value(rows[0], 42), 25);
  EXPECT_EQ(Text(rows[0], 50, 9), "12/01/26");
  EXPECT_EQ(Text(rows[0], 62, 11), "PAY1");
  EXPECT_EQ(Text(rows[0], 73, 11), "CHQ123");
  EXPECT_EQ(Text(rows[1], 0, 11), "0000000009");
  EXPECT_EQ(Text(rows[1], 11, 12), "SUPP01  W3");
  EXPECT_DOUBLE_EQ(Value(rows[1], 42), 5);
}

// Fills a record, stores it and converts the row back. The base amounts are set apart from the
// transaction amounts, since with equal ones a mix-up of the two would go unnoticed.
TEST_P(VatRegistersTest, StoredRowsConvertBackIntoTheirRecords) {
  ASSERT_EQ(fw::syskey_write("PLLASTVPI", "000005"), 0);
  VatregRecord in = Record("INV", 100, 20);
  std::snprintf(in.batno, sizeof in.batno, "PI0001");
  std::snprintf(in.tcurrcode, sizeof in.tcurrcode, "USD");
  std::snprintf(in.trannoind, sizeof in.trannoind, "I");
  std::snprintf(in.vattype, sizeof in.vattype, "N");
  in.netbase = 80;
  in.vatbase = 16;
  ASSERT_EQ(WriteDocument({in}), -1);
  std::vector<std::string> rows = RegisterRows();
  ASSERT_EQ(rows.size(), 1u);
  VatregRecord out{};
  vatreg_row_to_record(&out, rows[0].data());
  EXPECT_STREQ(out.year, "26");
  EXPECT_STREQ(out.period, "01");
  EXPECT_STREQ(out.vatcode, "S");
  EXPECT_STREQ(out.source, "PL");
  EXPECT_STREQ(out.trantype, "INV");
  EXPECT_STREQ(out.tranno, "CN1");
  EXPECT_STREQ(out.corscode, "SUPP01");
  EXPECT_STREQ(out.tcurrcode, "USD");
  EXPECT_STREQ(out.defer, "N");
  // The counter stood at 5 and the line took the next number; the record passed in had none.
  EXPECT_STREQ(out.protno, "000006");
  EXPECT_STREQ(out.trannoind, "I");
  EXPECT_STREQ(out.trandate_s, "10/01/26");
  // The record went in without a register date, so this one was filled in while the line was
  // registered.
  EXPECT_STREQ(out.regdate_s, "10/01/26");  // today
  EXPECT_STREQ(out.batno, "PI0001");
  EXPECT_STREQ(out.vattype, "N");
  EXPECT_DOUBLE_EQ(out.netbase, 80);
  EXPECT_DOUBLE_EQ(out.vatbase, 16);
  EXPECT_DOUBLE_EQ(out.nettran, 100);
  EXPECT_DOUBLE_EQ(out.vattran, 20);
  EXPECT_STREQ(out.wdname, fw::Get_wdname());
}

// The history holds two versions of one registration, and both writing it and taking it back must
// use the later one, 90 and 18, and never 80 and 16.
TEST_P(VatRegistersTest, ARegistrationsLinesAreTakenBackFromItsLatestHistory) {
  // Batch and history rows share one layout, so the same builder serves both. They differ in the
  // 25th character of the key: "/" in the batch, the version in the history.
  auto row = [](const char* key, double goods, double vat) {
    std::vector<char> r(plinvrow::kRowLength, '\0');
    std::memcpy(r.data(), key, 28);
    std::snprintf(r.data() + plinvrow::kInvoiceDate, 9, "10/01/26");
    const double total = goods + vat;
    std::memcpy(r.data() + plinvrow::kValue, &total, sizeof total);
    const std::pair<char, double> slots[] = {{'G', goods}, {'V', vat}};
    for (int n = 0; n < 2; ++n) {
      std::snprintf(r.data() + plinvrow::kCodes + 18 * n, 18, n == 0 ? "5000" : "2200");
      r[plinvrow::kLineTypes + 2 * n] = slots[n].first;
      std::snprintf(r.data() + plinvrow::kVatCodes + 4 * n, 4, "S");
      std::memcpy(r.data() + plinvrow::kLineValues + 8 * n, &slots[n].second, sizeof(double));
      std::memcpy(r.data() + plinvrow::kLineBase + 8 * n, &slots[n].second, sizeof(double));
    }
    return r;
  };
  int batch = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  int history = AOpen("plfiles/plreghst.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(batch, 0);
  ASSERT_GE(history, 0);
  ASSERT_GE(AWrite(batch, row("PI0001SUPP01  H1        /001", 100, 20).data(), plinvrow::kRowLength, 0), 0);
  // Two registrations were kept: version "0", then version "1".
  ASSERT_GE(AWrite(history, row("PI0001SUPP01  H1        0001", 80, 16).data(), plinvrow::kRowLength, 0), 0);
  ASSERT_GE(AWrite(history, row("PI0001SUPP01  H1        1001", 90, 18).data(), plinvrow::kRowLength, 0), 0);
  fw::dbi_close(history);
  // The first 24 characters of the key, without version and page, which is what the batch row and
  // both history rows have in common.
  const char* doc = "PI0001SUPP01  H1        ";
  // The registration as it was written: the latest version.
  EXPECT_EQ(cevat_pl_lines(doc, "26", "01", 0, batch, 0, 0, "", "", 1, 0, 0, 0), -1);
  // Taken back when the changed invoice is posted, then the invoice.
  EXPECT_EQ(cevat_pl_lines(doc, "26", "01", 0, batch, 0, 1, "", "", 1, 0, 0, 0), -1);
  // With the tenth argument 0 the lines come from the batch row itself, 100 and 20, and no longer
  // from the history.
  EXPECT_EQ(cevat_pl_lines(doc, "26", "01", 0, batch, 0, 0, "", "", 0, 0, 0, 0), -1);
  fw::dbi_close(batch);
  // A document without history has nothing to take back.
  EXPECT_EQ(cevat_pl_lines("PI0001SUPP01  H2        ", "26", "01", 0, batch, 0, 1, "", "", 1, 0,
                           0, 0),
            0);
  // Rows come back in key order and not in the order written: the reversal was the second call,
  // but RI1 sorts behind IN1 and IN2. Together the three leave just the invoice's 100 and 20.
  std::vector<std::string> rows = RegisterRows();
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    const char* type;
    double net, vat;
  } want[] = {{"IN1", 90, 18}, {"IN2", 100, 20}, {"RI1", -90, -18}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rows[n].substr(kTypeInKey, 3), want[n].type);
    EXPECT_DOUBLE_EQ(Value(rows[n], kNetTran), want[n].net);
    EXPECT_DOUBLE_EQ(Value(rows[n], kVatTran), want[n].vat);
  }
}

TEST_P(VatRegistersTest, RegisterFieldsAreCheckedAgainstTheRegisters) {
  Registers();
  // The check answers -1 for accepted and 0 for refused. Without a mode a blank passes and so does
  // a register of either type; mode "N" asks for a normal register, which refuses the blank and
  // C01. An unknown code is refused both ways.
  const struct {
    const char* reg;
    const char* mode;
    int result;
  } cases[] = {
      {"", "", -1},    {"", "N", 0},     {"N01", "N", -1}, {"C01", "N", 0},
      {"C01", "", -1}, {"ZZZ", "", 0},   {"ZZZ", "N", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vatreg_code_check(c.reg, c.mode), c.result) << c.reg << "/" << c.mode;
  }
  // The browse: mode "N" offers the normal registers only.
  fw::use_db_browse_source();
  // Without a mode C01 stands first in the list, so <F9> alone takes it and <DOWN> is needed to
  // reach N01. A start text places the cursor: "N0" finds N01. <F1> ends with the start code still
  // in the field.
  const struct {
    const char* mode;
    const char* start;
    std::vector<std::string> keys;
    const char* chosen;
  } browses[] = {
      {"", "", {"<F9>"}, "C01"},           {"N", "", {"<F9>"}, "N01"},
      {"", "", {"<DOWN>", "<F9>"}, "N01"}, {"", "N0", {"<F9>"}, "N01"},
      {"", "C01", {"<F1>"}, "C01"},
  };
  for (const auto& b : browses) {
    tptest::ScriptedKeys keys(b.keys);
    // Goes in as the start text and comes back as the chosen code, so it needs room for three
    // characters and the terminator.
    char reg[4];
    std::snprintf(reg, sizeof reg, "%s", b.start);
    EXPECT_EQ(vatreg_browse(reg, b.mode), -1);
    EXPECT_STREQ(reg, b.chosen) << b.mode << keys.Transcript();
    // The key that ended the browse must be used up, or the next screen would take it as its own.
    EXPECT_EQ(*fw::Getfnkey(), 0);
  }
  VatregRecord r{};
  EXPECT_EQ(vatreg_screen_fields(&r), 24);
}

// The VAT of a purchase invoice split over its bills: each bill takes its
// share of every entry (bill amount / total), rounded, the last bill the
// rest; a VAT code with a rounding rule rounds the bills' VAT in
// transaction currency; the register rows are written as usual.
TEST_P(VatRegistersTest, BillSplitSharesEveryEntryOverTheInvoicesBills) {
  tptest::Features("DA0370");
  // The first three bills belong to the invoice and come to 100, which gives shares of 0.3, 0.3
  // and 0.4. The last two match in the supplier or in the invoice number but not in both, and must
  // be left out of the total.
  Load("cmpllet.m",
       "letter_no,supp_doc,amount\n"
       "000001,SUPP01  INV1,30\n"
       "000002,SUPP01  INV1,30\n"
       "000003,SUPP01  INV1,40\n"
       "000004,SUPP01  INV2,500\n"
       "000005,SUPP02  INV1,500\n");
  // Code Z gets the rounding rule and S has none, so one run shows both ways of sharing.
  Load("cevatg.m", "code,round_rule,line_code,cevatg_ledger,pending_account\nZ,RD5,,,\n");
  cerrule_row rule{};
  std::snprintf(rule.rule, sizeof rule.rule, "RD5");
  rule.method[0] = '1';  // down
  rule.smallest_unit = 0.05;
  ASSERT_EQ(file_write(kCerruleTable, 2, &rule, 0), 1);

  VatregRecord goods = Record("INV", 100, 0);
  std::snprintf(goods.tranno, sizeof goods.tranno, "INV1");
  goods.netbase = 50;  // another currency: base and transaction amounts differ
  // VAT of 20.01 at 0.3 is 6.003, rounded to 6.00 for each of the first two bills. The last bill
  // takes what is left, 8.01, and so the shares add up to the entry to the penny.
  VatregRecord vat = Record("INV", 0, 20.01);
  std::snprintf(vat.tranno, sizeof vat.tranno, "INV1");
  vat.vatbase = 10;
  // In transaction currency 3.13 gives 0.94 and the rule takes it down to 0.90. The last bill gets
  // 3.13 - 1.80 = 1.33, which is not rounded to 0.05 again. The base amount does not follow the
  // rule: 0.94, 0.94 and 1.25.
  VatregRecord zero = Record("INV", 0, 3.13);
  std::snprintf(zero.tranno, sizeof zero.tranno, "INV1");
  std::snprintf(zero.vatcode, sizeof zero.vatcode, "Z");
  vatreg_begin(&goods, 0);
  vatreg_add(&goods, "5000", "");
  vatreg_add(&vat, "2200", "");
  vatreg_add(&zero, "2200", "");
  // Also writes the register, so no vatreg_flush follows.
  EXPECT_EQ(vatreg_pl_bill_split("SUPP01", "INV1", 2, 2), -1);

  struct Row {
    std::string key;
    double net_base, net_trans, vat_base, vat_trans;
  };
  std::vector<Row> rows;
  for (const std::string& r : cbtest::TableRows("cefiles/cecpvat.m", 79)) {
    EXPECT_EQ(Text(r, 16, 11), "INV1");
    EXPECT_EQ(Text(r, 27, 4), "INV");
    // The share's VAT is pending in full.
    EXPECT_DOUBLE_EQ(Value(r, 63), Value(r, 47));
    EXPECT_DOUBLE_EQ(Value(r, 71), Value(r, 55));
    rows.push_back({r.substr(0, 15), Value(r, 31), Value(r, 39), Value(r, 47), Value(r, 55)});
  }
  ASSERT_EQ(rows.size(), 6u);  // two codes, three bills; other documents' bills untouched
  // The goods line and the VAT line of code S share a key and are one entry by now, which is why
  // an S row carries both net and VAT.
  const Row want[] = {
      {"CP000001  S  PL", 15, 30, 3, 6},      {"CP000001  Z  PL", 0, 0, 0.94, 0.9},
      {"CP000002  S  PL", 15, 30, 3, 6},      {"CP000002  Z  PL", 0, 0, 0.94, 0.9},
      {"CP000003  S  PL", 20, 40, 4, 8.01},   {"CP000003  Z  PL", 0, 0, 1.25, 1.33},
  };
  // Puts the rows in the order of the expected list, so the comparison does not rest on the order
  // in which they were stored.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(rows[i].key, want[i].key);
    EXPECT_NEAR(rows[i].net_base, want[i].net_base, 1e-9);
    EXPECT_NEAR(rows[i].net_trans, want[i].net_trans, 1e-9);
    EXPECT_NEAR(rows[i].vat_base, want[i].vat_base, 1e-9);
    EXPECT_NEAR(rows[i].vat_trans, want[i].vat_trans, 1e-9);
  }
  // The list itself went to the register, unchanged by the split.
  EXPECT_EQ(cbtest::TableRows("cefiles/cevatrg.m", kCevatrgRowLength).size(), 2u);
}

// Entries of one VAT code that differ in their transaction type meet in
// the bill's one row of that code: their amounts add up, nothing refused.
TEST_P(VatRegistersTest, BillSplitAddsEntriesOfOneVatCodeIntoTheBillsRow) {
  tptest::Features("DA0370");
  // The protocol counters of the two types ("INV", "ADJ").
  ASSERT_EQ(fw::syskey_write("PLLASTVPI", "000000"), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTVPA", "000000"), 0);
  // A single bill takes the full amount of each entry, so rounding plays no part and the sums can
  // be checked directly.
  Load("cmpllet.m", "letter_no,supp_doc,amount\n000001,SUPP01  INV1,100\n");
  VatregRecord goods = Record("INV", 100, 20);
  std::snprintf(goods.tranno, sizeof goods.tranno, "INV1");
  VatregRecord other = Record("ADJ", 10, 2);
  std::snprintf(other.tranno, sizeof other.tranno, "INV1");
  vatreg_begin(&goods, 0);
  vatreg_add(&goods, "5000", "");
  vatreg_add(&other, "5000", "");
  EXPECT_EQ(vatreg_pl_bill_split("SUPP01", "INV1", 2, 2), -1);
  const auto rows = cbtest::TableRows("cefiles/cecpvat.m", 79);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 15), "CP000001  S  PL");
  // 100 from the invoice and 10 from the adjustment. The second entry is added to the row already
  // there; the VAT of 20 and 2 and the pending VAT are added up in the same way.
  EXPECT_NEAR(Value(rows[0], 31), 110, 1e-9);
  EXPECT_NEAR(Value(rows[0], 47), 22, 1e-9);
  EXPECT_NEAR(Value(rows[0], 63), 22, 1e-9);
}

// An invoice without bills writes no bill rows; its register rows are
// still written.
TEST_P(VatRegistersTest, BillSplitWithoutBillsOnlyWritesTheRegister) {
  VatregRecord goods = Record("INV", 100, 20);
  vatreg_begin(&goods, 0);
  vatreg_add(&goods, "5000", "");
  // No bill is loaded for this supplier and document, and the call still reports success, as the
  // register line was written.
  EXPECT_EQ(vatreg_pl_bill_split("SUPP09", "NONE", 2, 2), -1);
  EXPECT_TRUE(cbtest::TableRows("cefiles/cecpvat.m", 79).empty());
  EXPECT_EQ(RegisterRows().size(), 1u);
}

// Each TEST_P above runs once for each database engine. The digits test is a plain TEST, since it
// needs no database, and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, VatRegistersTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
