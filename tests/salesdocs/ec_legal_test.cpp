// EC-trade rows and their switch, the EC state and VAT-number checks, and
// the legal-paper rows, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audit/sop_audit.h"
#include "fixtures/company.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/ec_validation.h"
#include "salesdocs/legal_paper.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// The Luhn check digit of a digit string, computed the textbook way: from
// the rightmost digit leftwards, every first, third, ... digit is doubled
// and the digits of each product are added.
int LuhnCheckDigit(const std::string& payload) {
  int sum = 0;
  // The payload lacks the check digit, so its own last digit is the first to be doubled.
  bool twice = true;
  for (auto it = payload.rbegin(); it != payload.rend(); ++it) {
    int d = *it - '0';
    if (twice) {
      d *= 2;
      // A doubled digit is at most 18, so tens plus units is its digit sum: 8 becomes 16, then 7.
      d = d / 10 + d % 10;
    }
    sum += d;
    twice = !twice;
  }
  // For 1234567890 the sum is 47, which gives 3. The outer remainder turns 10 into 0 when the sum
  // is a multiple of ten.
  return (10 - sum % 10) % 10;
}

TEST(VatCheckItTest, AgreesWithAnIndependentLuhnComputation) {
  // A fixed seed gives the same numbers in each run, so a failure can be repeated. The unsigned
  // product wraps around by definition.
  unsigned long long seed = 12345;
  for (int n = 0; n < 300; ++n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    char payload[16];
    // The shift drops the low bits, which vary least in this kind of generator. Leading zeros keep
    // the payload at ten digits.
    std::snprintf(payload, sizeof payload, "%010llu", (seed >> 20) % 10000000000ULL);
    int check = LuhnCheckDigit(payload);
    // Trying all ten last digits proves both sides: the right one is accepted and the nine others
    // are refused.
    for (int digit = 0; digit <= 9; ++digit) {
      std::string number = std::string(payload) + static_cast<char>('0' + digit);
      EXPECT_EQ(vat_check_it(number.c_str()), digit == check ? 1 : 0) << number;
    }
  }
}

TEST(VatCheckItTest, ShapeOfTheNumber) {
  // A valid number has exactly eleven digits once trailing blanks are gone; a leading blank is not
  // removed. Eleven zeros pass because their sum is 0 and so is the check digit.
  const struct {
    const char* number;
    int valid;
  } cases[] = {
      {"12345678903", 1},   {"12345678903  ", 1},  // trailing blanks removed
      {"12345678904", 0},   {"1234567890", 0},     {"123456789031", 0},
      {"1234567890A", 0},   {" 12345678903", 0},   {"", 0},
      {"00000000000", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(vat_check_it(c.number), c.valid) << "'" << c.number << "'";
}

TEST(VatNumberValidTest, ByCountry) {
  EXPECT_EQ(vat_number_valid("IT", "12345678903"), -1);
  for (char last = '0'; last <= '9'; ++last) {
    // 3 is the right check digit for this payload, so it is left out of the refusals.
    if (last == '3') continue;
    std::string number = std::string("1234567890") + last;
    EXPECT_EQ(vat_number_valid("IT", number.c_str()), 0) << number;
  }
  // For FR the text is accepted as it stands, without the digit check used for IT.
  EXPECT_EQ(vat_number_valid("FR", "anything"), -1);
  // The refusal for DE also writes a message to stderr, which is captured here to see that it
  // names the country.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vat_number_valid("DE", "12345678903"), 0);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("DE"), std::string::npos) << shown;
}

// Fixture for the tests that need a company and its tables. It sets the directories but neither an
// installed module nor a home state, so EC trade is off until a test writes those keys itself,
// which it must do before the first EC call.
class EcLegalTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    for (auto [k, v] : {std::pair{"SLFILESDD", "slfiles/"}, {"PLFILESDD", "plfiles/"},
                        {"CEFILESDD", "cefiles/"}}) {
      fw::syskey_write(k, v);
    }
    // Cleared after the keys are written, so the first lookup in the test works from the new
    // settings.
    ec_trade_reset();
    features_reset_caches();
    company_dirs_reset_caches();
  }
  void TearDown() override {
    file_close_all();
    ec_trade_reset();
    features_reset_caches();
    tptest::EngineTest::TearDown();
  }
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  static bool Has(const char* path, const char* key) {
    // Opens the table by its path, apart from the code under test. A table that cannot be opened
    // gives false, just like a row that is not there, and the key is copied because the read takes
    // a writable buffer.
    int h = fw::dbi_open(path, fw::kOpenRead);
    char k[32];
    std::snprintf(k, sizeof k, "%s", key);
    char row[600];
    bool found = h >= 0 && fw::dbi_read(h, fw::kReadDirect, k, 1, 0, row, sizeof row);
    if (h >= 0) fw::dbi_close(h);
    return found;
  }
};

TEST_P(EcLegalTest, NoModuleInstalledTouchesNoEcRow) {
  Load("slcuste.m", "customer,vat_reg_no\nC1,IT123\n");
  // With EC trade off the calls below do nothing: the row stays although its deletion is asked
  // for, and reading it answers 0 although it exists.
  EXPECT_EQ(ec_trade_in_use(), 0);
  ec_ext_delete("C1", kEcCustomer, -1, 0, nullptr);
  EXPECT_TRUE(Has("slfiles/slcuste.m", "C1"));
  char row[ecparty::kRowLength];
  EXPECT_EQ(ec_party_read("C1", row, 0, nullptr), 0);
}

TEST_P(EcLegalTest, EcRowsReadAndErasedOnceInUse) {
  // The blanks around both values are deliberate; they must be ignored for the switch and removed
  // from the home state.
  fw::syskey_write("SL_INSTAL", "  YES ");
  fw::syskey_write("ECSTATE", " ITA ");
  Load("slcuste.m", "customer,vat_reg_no,vat_reg_state\nC1,IT123,IT\nC2,FR9,FR\n");
  Load("plsuppe.m", "supplier,vat_reg_no\nS1,DE5\n");
  EXPECT_EQ(ec_trade_in_use(), -1);
  EXPECT_STREQ(ec_home_state(), "ITA");
  char row[ecparty::kRowLength];
  ASSERT_EQ(ec_party_read("C1", row, 0, nullptr), -1);
  EXPECT_STREQ(row + ecparty::kVatRegNo, "IT123");
  // The flag 1 reads the supplier table, where 0 read the customer table.
  ASSERT_EQ(ec_party_read("S1", row, 1, ""), -1);
  EXPECT_STREQ(row + ecparty::kVatRegNo, "DE5");
  EXPECT_EQ(ec_party_read("NONE", row, 0, nullptr), 0);
  // A read that finds nothing empties the buffer, which until now held the supplier's row, so a
  // caller cannot mistake old data for a result.
  EXPECT_EQ(row[0], '\0');

  ec_ext_delete("C1", kEcCustomer, -1, 0, nullptr);
  ec_ext_delete("NONE", kEcCustomer, -1, 0, nullptr);  // silently nothing
  ec_ext_delete("C2", kEcNone, -1, 0, nullptr);        // kind 10: nothing
  ec_ext_delete("S1", kEcSupplier, -1, 0, "");
  EXPECT_FALSE(Has("slfiles/slcuste.m", "C1"));
  EXPECT_TRUE(Has("slfiles/slcuste.m", "C2"));
  EXPECT_FALSE(Has("plfiles/plsuppe.m", "S1"));
}

TEST_P(EcLegalTest, ErasingASalesOrdersEcRowIsAuditedAsADeletion) {
  fw::syskey_write("SL_INSTAL", "YES");
  fw::syskey_write("ECSTATE", "ITA");
  // The last audit number used is 7, so the one line expected below must carry 8.
  fw::syskey_write("CEAUSEQNO", "7");
  sop_audit_reset();
  Load("opheade.m", "order_no,our_vat_state,client_vat_reg\nORD1,IT,FR555\nORD2,IT,DE777\n");
  Load("opaudd.m",
       "table_name,column_name,on_create,on_amend,on_delete,reason_type\n"
       "sop_header_ec,client_vat_reg,N,N,Y,\nsop_header_ec,our_vat_state,Y,Y,N,\n");
  ASSERT_EQ(ec_trade_in_use(), -1);
  // Only client_vat_reg is flagged for deletion, so erasing this row gives one line, holding the
  // value that was lost, FR555.
  ec_ext_delete("ORD1", kEcOrderHeader, -1, 0, nullptr);
  ec_ext_delete("NONE", kEcOrderHeader, -1, 0, nullptr);  // nothing to erase: no line
  EXPECT_FALSE(Has("opfiles/opheade.m", "ORD1"));
  EXPECT_TRUE(Has("opfiles/opheade.m", "ORD2"));
  sop_audit_reset();
  const int h = fw::dbi_open("opfiles/opaud.m", fw::kOpenRead);
  ASSERT_GE(h, 0);
  OrderAuditLine line{};
  char key[64] = "";
  std::vector<std::string> lines;
  // The first read starts at the beginning and later ones step on; any answer but 1 ends the loop.
  for (int mode = fw::kReadFirst;
       fw::dbi_read(h, mode, key, 1, 0, &line, sizeof line) == 1; mode = fw::kReadNext) {
    // The order key and the sequence are taken with fixed lengths of 10 and 12, so their padding
    // blanks appear in the expected text.
    lines.push_back(std::string(line.order_key, 10) + "|" + std::string(line.sequence, 12) + "|" +
                    line.event + "|" + line.column_name + "|" + line.char_value);
  }
  fw::dbi_close(h);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ORD1      |           8|D|client_vat_reg|FR555");
}

TEST_P(EcLegalTest, StateAndCountryChecks) {
  Load("ecvreg.m",
       "state,intra_country,description,ec_member\nIT,IT,Italy,Y\nCH,CH,Switzerland,N\n");
  // Whatever the refused checks print is captured and then dropped, since only their answers
  // matter here.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ec_state_check("ITA", 0, 1), -1);  // the first two characters
  EXPECT_EQ(ec_state_check("CH", 0, 0), -1);
  // The last argument asks for EC membership: CH is a known state and passes with 0, but is not a
  // member and fails with 1.
  EXPECT_EQ(ec_state_check("CH", 0, 1), 0);
  EXPECT_EQ(ec_state_check("XX", 0, 0), 0);
  EXPECT_EQ(ec_country_check("IT", 0), -1);
  EXPECT_EQ(ec_country_check("XX", 0), 0);
  testing::internal::GetCapturedStderr();
}

TEST_P(EcLegalTest, LegalPaperOffDoesNothing) {
  Load("plsuppl.m", "supplier,lp_state\nS1,SP\n");
  *fw::Geterrcode() = 7;
  EXPECT_EQ(lp_delete(1, "S1", kLpSupplier), 0);
  // The 7 planted before the call must survive: with legal paper off, the deletion answers 0
  // without touching the error code or the row.
  EXPECT_EQ(*fw::Geterrcode(), 7);
  EXPECT_TRUE(Has("plfiles/plsuppl.m", "S1"));
}

TEST_P(EcLegalTest, LegalPaperRowsWrittenReadAndDeleted) {
  fw::syskey_write("LEGALPAPER", "INVOICE");
  char row[plsuppl::kRowLength] = {};
  std::strcpy(row, "S1");
  std::strcpy(row + plsuppl::kState, "SP");
  std::strcpy(row + plsuppl::kFedId, "123");
  // The first argument selects the write: 4 adds a new row, 5 rewrites one that is already stored.
  EXPECT_EQ(lp_write(4, 1, row, kLpSupplier), -1);
  char key[16] = "S1";
  char read[plsuppl::kRowLength] = {};
  ASSERT_EQ(lp_read(1, 0, key, 0, read, kLpSupplier), -1);
  EXPECT_STREQ(read + plsuppl::kFedId, "123");
  std::strcpy(row + plsuppl::kFedId, "456");
  EXPECT_EQ(lp_write(5, 1, row, kLpSupplier), -1);
  ASSERT_EQ(lp_read(1, 0, key, 0, read, kLpSupplier), -1);
  EXPECT_STREQ(read + plsuppl::kFedId, "456");
  // A rewrite of a row that is not stored writes nothing.
  char other[plsuppl::kRowLength] = {};
  std::strcpy(other, "S9");
  EXPECT_EQ(lp_write(5, 1, other, kLpSupplier), 0);
  char key9[16] = "S9";
  EXPECT_EQ(lp_read(1, 0, key9, 0, read, kLpSupplier), 0);
  EXPECT_EQ(lp_delete(1, "S9", kLpSupplier), 0);
  // Deleting a missing row answers 0 and leaves -2 as the error code, unlike the switched-off
  // case, which leaves the code alone.
  EXPECT_EQ(*fw::Geterrcode(), -2);
  EXPECT_EQ(lp_delete(1, "S1", kLpSupplier), -1);
  EXPECT_FALSE(Has("plfiles/plsuppl.m", "S1"));
}

// Every record type whose rows are kept whole by their owners, and the
// stock item whose key is two texts, is written, found by its key, rewritten
// and deleted.
TEST_P(EcLegalTest, RowsOfEveryRecordTypeAreWrittenAndRewrittenByTheirKey) {
  fw::syskey_write("LEGALPAPER", "INVOICE");
  struct Part {
    int offset;
    const char* text;
  };
  struct Case {
    int type;
    std::vector<Part> key_parts;  // where the row holds its key
    const char* key;              // the key a reader gives
  };
  // The row and the reader's key can differ in form. The stock row holds 01 and WIDGET as two
  // texts at offsets 0 and 3, while the reader gives them as one text with a blank between. Type
  // 17 likewise has its last part at offset 23 but directly after one blank in the key.
  const std::vector<Case> cases = {
      {3, {{0, "SERV1"}}, "SERV1"},
      {kLpStock, {{0, "01"}, {3, "WIDGET"}}, "01 WIDGET"},
      {5, {{0, "DOC0001"}}, "DOC0001"},
      {13, {{0, "PO0001"}}, "PO0001"},
      {14, {{0, "PO0001    001"}}, "PO0001    001"},
      {15, {{0, "SUPP1   INV0001"}}, "SUPP1   INV0001"},
      {16, {{0, "SUPP1   INV0001   01"}}, "SUPP1   INV0001   01"},
      {17, {{0, "O"}, {1, "PO0001    001"}, {23, "000001"}}, "OPO0001    001 000001"},
  };
  for (const Case& c : cases) {
    // Adds the record type to each failure message, since all types share the same checks.
    SCOPED_TRACE(c.type);
    const int length = lp_length(c.type);
    std::vector<char> row(static_cast<size_t>(length), '\0');
    // The parts are copied without terminators; the zero-filled row supplies them, except where
    // the next part follows at once, as in type 17 after its O.
    for (const Part& p : c.key_parts) std::memcpy(row.data() + p.offset, p.text, std::strlen(p.text));
    // A mark near the far end of the row shows that the whole length is stored and not just the
    // key.
    row[static_cast<size_t>(length) - 2] = 'A';
    ASSERT_EQ(lp_write(4, 1, row.data(), c.type), -1) << *fw::Geterrcode();
    // A second row of the same type beside it.
    std::vector<char> other(row);
    // Changing the first character gives the neighbour a different key but the same contents, so a
    // rewrite or read that ignored the key could hit the wrong row.
    other[0] = 'Z';
    ASSERT_EQ(lp_write(4, 1, other.data(), c.type), -1);

    row[static_cast<size_t>(length) - 2] = 'B';
    EXPECT_EQ(lp_write(5, 1, row.data(), c.type), -1) << *fw::Geterrcode();
    char key[64];
    std::snprintf(key, sizeof key, "%s", c.key);
    std::vector<char> read(static_cast<size_t>(length), '\0');
    ASSERT_EQ(lp_read(1, 0, key, 0, read.data(), c.type), -1) << *fw::Geterrcode();
    // B proves that the rewrite reached the stored row, and the first character checked next tells
    // it from the neighbour, which begins with Z.
    EXPECT_EQ(read[static_cast<size_t>(length) - 2], 'B');
    EXPECT_EQ(read[0], c.key[0]);
    EXPECT_EQ(lp_delete(1, c.key, c.type), -1);
    EXPECT_EQ(lp_read(1, 0, key, 0, read.data(), c.type), 0);
  }
}

// Only the fixture's tests run once per engine; the VAT number tests above need no company and run
// once.
INSTANTIATE_TEST_SUITE_P(Engines, EcLegalTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
