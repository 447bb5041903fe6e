// Intrastat statistics rows of sales-order, purchase-invoice and transfer
// lines, plain and numbered, on both engines.
#include "salesdocs/intrastat.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/refuse_writes.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/company_store.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "salesdocs/ec_trade.h"
#include "table/handles.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Reports single document lines and stock transfers against a few small loaded tables, then reads
// the statistics rows back as raw bytes. The fixture sets system keys and drops the caches before
// its tables are loaded, so each test starts from known settings. For document lines the call
// answers -1 when a row was written and 0 when it was not, and the tests compare that answer with
// the table. Reading rows back closes the open files first. Numbers are copied out with memcpy
// because a field's offset need not be aligned for a double.
double At(const std::string& row, int offset) {
  double v;
  std::memcpy(&v, row.data() + offset, sizeof v);
  return v;
}

// The length is capped at the field's width, so a field filled to its last byte with no terminator
// does not run into its neighbour.
std::string Text(const std::string& row, int offset, int width) {
  return std::string(row.data() + offset, strnlen(row.data() + offset, width));
}

class IntrastatTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // The base SetUp can skip the test, but that only returns from the base method; without this
    // check the keys and tables below would still be written.
    if (IsSkipped()) return;
    fw::use_screen_driver(nullptr);
    setenv("TALLYPORT_FEATURES", " ", 1);
    for (auto [k, v] : {std::pair{"SLFILESDD", "slfiles/"}, {"PLFILESDD", "plfiles/"},
                        {"CEFILESDD", "cefiles/"}, {"STFILESDD", "stfiles/"},
                        {"POFILESDD", "pofiles/"}, {"OPFILESDD", "opfiles/"},
                        {"ISFILESDD", "isfiles/"}, {"SL_INSTAL", "YES"}, {"ECSTATE", "GB"},
                        {"NONECSTATE", "XX"}, {"STECKGDEC", "2"}, {"STECSUDEC", "1"}}) {
      fw::syskey_write(k, v);
    }
    // These resets come after the environment and the keys are set, so that nothing remembered
    // from an earlier test is used in their place.
    ec_trade_reset();
    features_reset_caches();
    company_dirs_reset_caches();
    // W1 lies in the home state GB and W2 in FR. W3 and W4 have a blank state, and WX carries XX,
    // the value of NONECSTATE.
    Load("stkwhe.m", "warehouse,our_ssd_state\nW1,GB\nW2,FR\nW3,\nW4,\nWX,XX\n");
    Load("stocke.m",
         "item_key,commodity,origin_country,unit_weight,unit_scalar\n"
         "W1P1,84713000,CN,2.5,3\nW2P1,84713000,CN,2.5,3\n");
    // ORD0000001 and CN00000001 go to FR. ORD0000002 has no client state, although its line below
    // carries indicator Y, so only the blank state can keep it out of the statistics.
    Load("opheade.m", "order_no,client_ssd_state\nORD0000001,FR\nCN00000001,FR\nORD0000002,\n");
    Load("opdete.m",
         "line_key,stat_ind,delivery_terms,nature_of_trans,mode_of_transport,extra_value,"
         "unit_weight,unit_scalar\n"
         "ORD00000010001,Y,EXW,11,3,10,2.5,3\nCN000000010001,,EXW,11,3,10,2.5,3\n"
         "ORD00000010002,N,EXW,11,3,10,2.5,3\nORD00000020001,Y,EXW,11,3,10,2.5,3\n");
    // Yes is -1 here, not 1. If the feature were off, the tests that expect no row would pass for
    // the wrong reason, so the setup stops at this point.
    ASSERT_EQ(ec_trade_in_use(), -1);
  }
  void TearDown() override {
    // Handles are closed before the base class takes the company down, and the variable is unset
    // before the feature cache is dropped, so the next lookup does not see this test's value.
    file_close_all();
    ec_trade_reset();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::EngineTest::TearDown();
  }
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before load_csv reads it.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  static std::vector<std::string> Rows(const char* path, int length) {
    file_close_all();
    std::vector<std::string> rows;
    const int h = fw::dbi_open(path, fw::kOpenRead);
    // A table that cannot be opened gives an empty list, so a test expecting no rows also passes
    // when the table was never created.
    if (h < 0) return rows;
    std::string row(static_cast<size_t>(length), '\0');
    char key[200] = "";
    // The first read starts with an empty key on index 1 and each later one moves on from the key
    // the last read left; any answer but 1 ends the loop.
    for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row.data(), length) == 1;
         mode = fw::kReadNext) {
      rows.push_back(row);
    }
    fw::dbi_close(h);
    return rows;
  }
  static int SalesLine(const char* line_key, double quantity, double value,
                       const char* warehouse = "W1") {
    // The fixed arguments show up again in the assertions: 0.75 is the unit weight used when the
    // line has no row in opdete.m, and the two dates differ so that a test can tell which one went
    // into which field.
    return is_doc_line_record("OP", quantity, warehouse, "P1", line_key, "", "D", "REF1",
                              "01/12/26", 2, 2, value, 1, "", "CUST1", "", 0.75, "02/12/26");
  }
  template <typename Fn>
  static std::string Shown(Fn fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_P(IntrastatTest, SalesLineBecomesADespatchRow) {
  EXPECT_EQ(SalesLine("ORD00000010001", 4, 100), -1);
  auto rows = Rows("isfiles/isstat.m", isrow::kRowLength);
  ASSERT_EQ(rows.size(), 1u);
  const std::string& r = rows[0];
  // The row starts with the state padded to 3 characters and the commodity padded to 12, then a
  // zero byte: 3 + 12 + 1 = 16. The zero is added separately because a string literal would end
  // before it.
  EXPECT_EQ(r.substr(0, 16), std::string("GB 84713000    ") + '\0');
  EXPECT_EQ(Text(r, isrow::kFlow, 1), "D");
  EXPECT_EQ(Text(r, isrow::kSource, 3), "OP");
  EXPECT_EQ(Text(r, isrow::kPartnerState, 4), "FR");
  EXPECT_EQ(Text(r, isrow::kDeliveryTerms, 4), "EXW");
  EXPECT_EQ(Text(r, isrow::kParty, 9), "CUST1");
  EXPECT_EQ(Text(r, isrow::kOne, 2), "1");
  // Quantity 4 times the unit weight 2.5 gives 10, and 4 times the unit scalar 3 gives 12.
  EXPECT_DOUBLE_EQ(At(r, isrow::kWeight), 10);
  EXPECT_DOUBLE_EQ(At(r, isrow::kUnits), 12);
  EXPECT_DOUBLE_EQ(At(r, isrow::kDocValue), 100);
  EXPECT_DOUBLE_EQ(At(r, isrow::kBaseValue), 100);
  EXPECT_DOUBLE_EQ(At(r, isrow::kDocExtra), 10);
}

TEST_P(IntrastatTest, CreditNoteLineHasNegativeValuesButPositiveWeights) {
  // The value goes in as a positive 100 with quantity -4. Values and extra value must come out
  // negative, while weight and units use the size of the quantity: 4 x 2.5 = 10 and 4 x 3 = 12.
  // This line's indicator is blank, which does not stop it from being reported.
  EXPECT_EQ(SalesLine("CN000000010001", -4, 100), -1);
  auto rows = Rows("isfiles/isstat.m", isrow::kRowLength);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kDocValue), -100);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kBaseValue), -100);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kDocExtra), -10);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kBaseExtra), -10);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kWeight), 10);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kUnits), 12);
}

TEST_P(IntrastatTest, LinesThatAreNotReported) {
  EXPECT_EQ(SalesLine("ORD00000010002", 4, 100), 0);  // indicator N
  EXPECT_EQ(SalesLine("ORD00000020001", 4, 100), 0);  // blank client state: home to home
  EXPECT_EQ(SalesLine("ORD00000010001", 4, 100, "WX"), 0);  // our state is non-EC
  EXPECT_EQ(Rows("isfiles/isstat.m", isrow::kRowLength).size(), 0u);
}

TEST_P(IntrastatTest, LineWithoutEcRowIsReportedWithBlankTerms) {
  // The order header still gives FR as the partner, so the line counts even though opdete.m has no
  // row for it. Its weight is 2 x 0.75 = 1.5 and not 2 x 2.5 = 5, which shows that a sales line
  // does not fall back on the item's weight in stocke.m.
  EXPECT_EQ(SalesLine("ORD00000010009", 2, 50), -1);
  auto rows = Rows("isfiles/isstat.m", isrow::kRowLength);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0], isrow::kDeliveryTerms, 4), "");
  EXPECT_EQ(Text(rows[0], isrow::kNature, 3), "");
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kDocExtra), 0);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kWeight), 1.5);  // the default, 0.75 a unit
}

TEST_P(IntrastatTest, PurchaseLineTakesTheItemOrThePurchaseOrderLine) {
  // The two extra values differ on purpose: the row must carry 7 as its base extra value, not 9
  // and not 7 divided by the rate of 2.
  Load("poide.m", "line_key,client_ssd_state,base_extra_value,extra_value\nPI1,FR,7,9\n");
  Load("podete.m", "line_key,unit_weight,unit_scalar\nPO1,4,5\n");
  // Value = quantity x unit price; the currency's base value divides by the rate.
  EXPECT_EQ(is_doc_line_record("PO", 3, "W1", "P1", "", "PI1", "A", "INV1", "01/12/26", 2, 2,
                               10.005, 2, "EUR", "SUP1", "P", 0, "01/12/26"),
            -1);
  EXPECT_EQ(is_doc_line_record("PO", 3, "W1", "P1", "PO1", "PI1", "A", "INV1", "01/12/26", 2,
                               2, 10, 0, "EUR", "SUP1", "P", 0, "01/12/26"),
            -1);
  EXPECT_EQ(is_doc_line_record("PO", 3, "W1", "P1", "", "PI1", "A", "INV1", "01/12/26", 2, 2,
                               10, 1, "", "SUP1", "V", 0, "01/12/26"),
            0);  // line type V
  auto rows = Rows("isfiles/isstat.m", isrow::kRowLength);
  // Only the first two calls leave rows, and they are expected back in the order they were
  // written, although they share state and commodity.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0], isrow::kSource, 3), "PO");
  // 3 x 10.005 = 30.015 is rounded to 30.02, and at rate 2 the base value becomes 15.01.
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kDocValue), 30.02);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kBaseValue), 15.01);
  // With no purchase-order line key the item's weight applies, 3 x 2.5 = 7.5. The second call
  // names PO1, whose own figures win: 3 x 4 = 12 and 3 x 5 = 15.
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kWeight), 7.5);
  EXPECT_DOUBLE_EQ(At(rows[0], isrow::kBaseExtra), 7);  // as it stands
  EXPECT_DOUBLE_EQ(At(rows[1], isrow::kBaseValue), 30);  // rate 0 counts as 1
  EXPECT_DOUBLE_EQ(At(rows[1], isrow::kWeight), 12);
  EXPECT_DOUBLE_EQ(At(rows[1], isrow::kUnits), 15);
}

TEST_P(IntrastatTest, NumberedRowsTakeTheNextSequenceNumber) {
  setenv("TALLYPORT_FEATURES", " ", 1);
  fw::syskey_write("ISUK2001", "YES");
  fw::syskey_write("ISUNIQUENO", "41");
  fw::syskey_write("ISSUMMRUN", "YES");
  EXPECT_EQ(SalesLine("ORD00000010001", 4, 100), -1);
  // The key holds the last number used, so 41 leads to 42, stored back as ten digits with leading
  // zeros. The same text must appear in the row.
  EXPECT_STREQ(syskey_str("ISUNIQUENO"), "0000000042");
  EXPECT_STREQ(syskey_str("ISSUMMRUN"), "NO");
  auto rows = Rows("isfiles/isstatu.m", isrow::kNumberedLength);
  ASSERT_EQ(rows.size(), 1u);
  const std::string& r = rows[0];
  EXPECT_EQ(Text(r, isrow::kSeqno, 12), "0000000042");
  EXPECT_EQ(Text(r, isrow::kStatDate, 10), "02/12/26");
  EXPECT_EQ(Text(r, isrow::kFlagY, 2), "Y");
  EXPECT_EQ(Text(r, isrow::kFlagN, 2), "N");
  EXPECT_EQ(Text(r, isrow::kCommodity8, 10), "84713000");
  char day[16];
  std::snprintf(day, sizeof day, "%08d", fw::datchk("01/12/26"));
  // Each report key is 23 bytes: state in 3, the day number from datchk in 8 digits, commodity in
  // 12. The first key is built on the line's first date and the second on its last, so swapping
  // the two dates would fail here.
  EXPECT_EQ(r.substr(isrow::kReportKey1, 23), std::string("GB ") + day + "84713000    ");
  std::snprintf(day, sizeof day, "%08d", fw::datchk("02/12/26"));
  EXPECT_EQ(r.substr(isrow::kReportKey2, 23), std::string("GB ") + day + "84713000    ");
  // Numbered rows replace the plain ones; the same line must not be reported in both tables.
  EXPECT_EQ(Rows("isfiles/isstat.m", isrow::kRowLength).size(), 0u);
}

TEST_P(IntrastatTest, NumberingFailuresWriteNothing) {
  fw::syskey_write("ISUK2001", "YES");
  // ISSUMMRUN missing.
  fw::syskey_write("ISUNIQUENO", "41");
  // The missing key has to be noticed before a number is taken, which is why ISUNIQUENO must still
  // read 41 afterwards.
  std::string shown = Shown([] { EXPECT_EQ(SalesLine("ORD00000010001", 4, 100), 0); });
  EXPECT_NE(shown.find("System key ISSUMMRUN is missing"), std::string::npos) << shown;
  EXPECT_STREQ(syskey_str("ISUNIQUENO"), "41");
  // A number already used.
  fw::syskey_write("ISSUMMRUN", "YES");
  // The next number after 41 is already present in the loaded row, so the call must refuse it and
  // not write a second row with the same number.
  Load("isstatu.m", "our_state,seqno\nGB,0000000042\n");
  shown = Shown([] { EXPECT_EQ(SalesLine("ORD00000010001", 4, 100), 0); });
  EXPECT_NE(shown.find("0000000042 is already used"), std::string::npos) << shown;
  // Numbering through the reference range, which is not set up.
  fw::syskey_write("ISUNIQUENO", "ISUNIQUENO");
  // ISUNIQUENO now holds its own name in place of a number, which sends the numbering to the
  // reference range.
  shown = Shown([] { EXPECT_EQ(SalesLine("ORD00000010001", 4, 100), 0); });
  EXPECT_NE(shown.find("No Intrastat sequence number"), std::string::npos) << shown;
  EXPECT_EQ(Rows("isfiles/isstatu.m", isrow::kNumberedLength).size(), 1u);  // the loaded one
}

// A sequence number whose rewrite the database refuses is not handed out:
// no row is written and the key keeps its value.
TEST_P(IntrastatTest, ASequenceNumberThatCannotBeStoredNumbersNothing) {
  setenv("TALLYPORT_FEATURES", " ", 1);
  fw::syskey_write("ISUK2001", "YES");
  fw::syskey_write("ISUNIQUENO", "41");
  fw::syskey_write("ISSUMMRUN", "YES");
  // The refusal is set up after the keys are written and covers only names starting with
  // ISUNIQUENO, so it hits the update made by the call and leaves the test's own preparation
  // alone.
  tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres, "sysdir.m", "UPDATE",
                       "OLD.name LIKE 'ISUNIQUENO%'");
  const std::string shown = Shown([] { EXPECT_EQ(SalesLine("ORD00000010001", 4, 100), 0); });
  EXPECT_NE(shown.find("No Intrastat sequence number"), std::string::npos) << shown;
  EXPECT_STREQ(syskey_str("ISUNIQUENO"), "41");
  EXPECT_EQ(Rows("isfiles/isstatu.m", isrow::kNumberedLength).size(), 0u);
}

TEST_P(IntrastatTest, ALineWhoseRowCannotBeWrittenIsNotReportedAsWritten) {
  // Open files are closed and the directory cache is dropped so that the call has to open its
  // table under the new path; a handle left open would still reach the old one.
  file_close_all();
  fw::syskey_write("ISFILESDD", "/nonexistent/dir/");
  company_dirs_reset_caches();
  EXPECT_EQ(SalesLine("ORD00000010001", 4, 100), 0);
}

TEST_P(IntrastatTest, Transfers) {
  Load("stkaude.m", "line_key,stat_ind,delivery_terms,nature_of_trans,mode_of_transport\n"
                    "MOV00000010,Y,DDP,11,3\nMOV00000011,N,,,\n");
  // Both flags start at 0, and the first call must leave them so, which shows that the -1 values
  // further down come from the second call.
  int despatch = 0, movement = 0;
  // Blank states both sides: nothing, no flag.
  is_transfer_record("MOV00000010", "W3", "W4", "P1", 2, "MOV0000001", "01/12/26", 2, 80,
                     &despatch, &movement, 1);
  EXPECT_EQ(despatch, 0);
  EXPECT_EQ(movement, 0);
  EXPECT_EQ(Rows("isfiles/isstat.m", isrow::kRowLength).size(), 0u);
  // From the home state to France: a despatch.
  is_transfer_record("MOV00000010", "W1", "W2", "P1", 2, "MOV0000001", "01/12/26", 2, 80.004,
                     &despatch, &movement, 1);
  EXPECT_EQ(despatch, -1);
  EXPECT_EQ(movement, -1);
  // Back again with indicator N: flags only, no row.
  int despatch2 = 0, movement2 = 0;
  // A fresh pair of flags is used because the first pair already holds -1. Goods coming into the
  // home state set the movement flag but not the despatch flag, and indicator N holds back only
  // the row.
  is_transfer_record("MOV00000011", "W2", "W1", "P1", 2, "MOV0000001", "01/12/26", 2, 80,
                     &despatch2, &movement2, 1);
  EXPECT_EQ(despatch2, 0);
  EXPECT_EQ(movement2, -1);
  auto rows = Rows("isfiles/isstat.m", isrow::kRowLength);
  ASSERT_EQ(rows.size(), 1u);
  const std::string& r = rows[0];
  EXPECT_EQ(r.substr(0, 3), "GB ");
  EXPECT_EQ(Text(r, isrow::kFlow, 1), "D");
  EXPECT_EQ(Text(r, isrow::kSource, 3), "IN");
  EXPECT_EQ(Text(r, isrow::kPartnerState, 4), "FR");
  EXPECT_EQ(Text(r, isrow::kDeliveryTerms, 4), "DDP");
  EXPECT_EQ(Text(r, isrow::kNature, 3), "11");
  EXPECT_EQ(Text(r, isrow::kTransport, 2), "3");
  EXPECT_EQ(Text(r, isrow::kParty, 9), "");
  EXPECT_EQ(Text(r, isrow::kOrigin, 4), "CN");
  // 2 x 2.5 = 5 from the item's row, and the value 80.004 is rounded to 80 at two decimals. A
  // transfer has no party and no extra value, so those fields stay blank and zero.
  EXPECT_DOUBLE_EQ(At(r, isrow::kWeight), 5);
  EXPECT_DOUBLE_EQ(At(r, isrow::kBaseValue), 80);
  EXPECT_DOUBLE_EQ(At(r, isrow::kDocValue), 80);
  EXPECT_DOUBLE_EQ(At(r, isrow::kBaseExtra), 0);
}

// Each test above runs once for each engine that AllEngines supplies, and EngineParamName makes
// the engine part of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, IntrastatTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
