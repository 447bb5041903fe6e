// The subcontract supplier field, the foreign-supplier rule, the field
// counters and the allocated quantities of a stock row, on both engines.
#include "salesdocs/subcontract.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/company_dirs.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "salesdocs/alloc_switches.h"
#include "salesdocs/screen_fields.h"
#include "salesdocs/stock_row.h"
#include "table/handles.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Checks the supplier entry field, its browse, the foreign-supplier rule and the allocation sums
// of a stock row. Each engine test starts from two suppliers loaded through CSV, with cached
// directories, supplier state and switches dropped, since these would otherwise carry over from
// the test before. Messages are caught in one of two ways: from stderr while no screen driver is
// set, or from the transcript when scripted keys play the operator. In the validators -1 means
// accepted and 0 refused.
class SubcontractTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::use_screen_driver(nullptr);
    fw::set_unattended(false);
    fw::use_db_browse_source();
    for (auto [k, v] : {std::pair{"SCFILESDD", "scfiles/"}, {"RLFILESDD", "rlfiles/"},
                        {"PLFILESDD", "plfiles/"}}) {
      fw::syskey_write(k, v);
    }
    // The caches are dropped after the keys are written, so that the next lookup works from the
    // new values.
    company_dirs_reset_caches();
    sc_supplier_reset();
    alloc_switches_reset();
    fw::setapp("test", "subcontract");
    // The codes and the alpha codes sort in opposite orders, which lets the browse test tell the
    // two apart. SUPPLIER9 is exactly nine characters long.
    Load("scsupp.m", "supplier,alpha,name,warehouse,work_centre,skill_code\n"
                     "SUPP1,ZED,Acme Plating,W1,WC1,SK1\nSUPPLIER9,ALF,Nine Ltd,W2,WC2,SK2\n");
  }
  void TearDown() override {
    // The supplier table and the other open files are closed before the base class takes its
    // environment down.
    sc_supplier_close();
    file_close_all();
    fw::reset_screen();
    alloc_switches_reset();
    tptest::EngineTest::TearDown();
  }
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before load_csv reads it.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // Runs fn and returns what it wrote to stderr. Calls must not be nested, as gtest allows one
  // stderr capture at a time.
  template <typename Fn>
  static std::string Shown(Fn fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
  }
};

TEST(ScreenFieldsTest, CountersDeclareInOrder) {
  fw::reset_screen();
  int counter = 0;
  char a[8] = "", b[8] = "", c[8] = "";
  // Each call raises the counter first and returns the new value, so a counter starting at 0 gives
  // field 1.
  EXPECT_EQ(next_usefield(&counter, "first", 0, a, "S4"), 1);
  EXPECT_EQ(next_usefield(&counter, "second", 0, b, "S4"), 2);
  EXPECT_EQ(next_usefield(&counter, "third", 0, c, "S4"), 3);
  EXPECT_EQ(counter, 3);
  EXPECT_EQ(fw::getfieldno("second", 0), 2);
  EXPECT_EQ(fw::getfieldno("third", 0), 3);
  EXPECT_EQ(next_access_field(&counter, "shown", 0, 4, a), 4);
  // Of the 26 letters the first 22, A to V, are kept, and the two lead bytes stay empty.
  sc_key_set("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const ScKeyRecord* key = sc_key_get(nullptr, nullptr);
  EXPECT_EQ(key->lead[0], '\0');
  EXPECT_EQ(key->lead[1], '\0');
  EXPECT_STREQ(key->code, "ABCDEFGHIJKLMNOPQRSTUV");
  fw::reset_screen();
}

TEST(ScreenFieldsTest, SubcontractMessagesKeepTheCallersApplication) {
  fw::use_screen_driver(nullptr);
  // The caller's names differ from anything the messages need, so a missing restore would show up
  // below.
  fw::setapp("op", "caller_app");
  testing::internal::CaptureStderr();
  sc_validation_msg("supp_code_not_found", "S1", nullptr);
  sc_browse_msg("supp_alpha_browse", nullptr, nullptr);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(fw::Get_module(), "op");
  EXPECT_STREQ(fw::Get_application(), "caller_app");
  EXPECT_NE(shown.find("Subcontract supplier S1 is not on file"), std::string::npos) << shown;
  EXPECT_NE(shown.find("By alpha code"), std::string::npos) << shown;
  fw::reset_screen();
}

TEST_P(SubcontractTest, CodesAreReadByTheirFirstNineCharacters) {
  char row[scsupp::kRowLength];
  // Only SUPPLIER9 is compared; the XYZ is cut off. The return value 0 means found here.
  EXPECT_EQ(sc_supplier_read("SUPPLIER9XYZ", row, 0), 0);
  EXPECT_STREQ(row + scsupp::kName, "Nine Ltd");
  std::string shown = Shown([&] { EXPECT_EQ(sc_supplier_read("NOBODY   ", row, 1), -1); });
  EXPECT_NE(shown.find("Subcontract supplier NOBODY is not on file"), std::string::npos) << shown;
  // After a failed read the row holds just the code, without its trailing blanks, and an empty
  // name.
  EXPECT_STREQ(row, "NOBODY");
  EXPECT_STREQ(row + scsupp::kName, "");
}

TEST_P(SubcontractTest, BlankCodesByMarker) {
  ASSERT_EQ(fw::openform("supplier"), 0);
  struct Case {
    const char* marker;  // null: none
    // A blank code is refused only under marker Y; N and no marker both let it pass.
    int valid;
  } cases[] = {{"N", -1}, {"Y", 0}, {nullptr, -1}};
  for (const auto& c : cases) {
    int counter = 0;
    char code[16] = "SUPP1";
    sc_supplier_field_req(&counter, code, c.marker);
    // A good code comes first so that the name is on the screen. Otherwise the later check that it
    // was blanked would prove nothing.
    ASSERT_EQ(sc_supplier_valid("SUPP1"), -1);
    const std::string filled = fw::screen_lines()[3];
    EXPECT_NE(filled.find("Acme Plating"), std::string::npos) << filled;
    std::string shown = Shown([&] { EXPECT_EQ(sc_supplier_valid("   "), c.valid); });
    EXPECT_EQ(shown.find("must be entered") != std::string::npos, c.valid == 0) << shown;
    EXPECT_EQ(fw::screen_lines()[3].find("Acme"), std::string::npos);  // the name is blank
  }
  // A field declared without a marker forgets the last one when it validates.
  int counter = 0;
  char code[16] = "";
  // This is a single character without a terminator, so no more than one may be read through the
  // pointer.
  const char marker = 'Y';
  sc_supplier_field_req(&counter, code, &marker);
  // Back to 0, so that the second declaration takes field number 1 again.
  counter = 0;
  sc_supplier_field(&counter, code);
  EXPECT_EQ(counter, 1);
  fw::closform("supplier");
}

TEST_P(SubcontractTest, FieldEntryIsValidatedWithScriptedKeys) {
  // The first two entries are refused and keep the cursor in the field: one is unknown, the other
  // blank under marker Y. Only SUPP1 lets it move on.
  tptest::ScriptedKeys keys({"NOSUCH", "<ENTER>", " ", "<ENTER>", "SUPP1", "<F9>"});
  ASSERT_EQ(fw::openform("supplier"), 0);
  int counter = 0;
  char code[16] = "";
  const char marker = 'Y';
  sc_supplier_field_req(&counter, code, &marker);
  char other[16] = "";
  next_usefield(&counter, "other", 0, other, nullptr);
  EXPECT_EQ(fw::get(counter, 1, 0), 9);
  EXPECT_STREQ(code, "SUPP1");
  EXPECT_EQ(fw::Getfieldnum(), 2);  // the valid code went on to the next field
  EXPECT_EQ(sc_is_supplier_field(fw::Getfieldnum), 0);
  EXPECT_TRUE(keys.Shows("Subcontract supplier NOSUCH is not on file")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("A subcontract supplier must be entered")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("Acme Plating")) << keys.Transcript();
}

TEST_P(SubcontractTest, BrowseByAlphaCodeChoosesASupplier) {
  // The 2 switches to alpha order and F9 takes the first row. In code order that row would be
  // SUPP1.
  tptest::ScriptedKeys keys({"2", "<F9>"});
  ASSERT_EQ(fw::openform("supplier"), 0);
  char code[16] = "";
  EXPECT_EQ(sc_supplier_browse(code), 9);
  EXPECT_STREQ(code, "SUPPLIER9");  // ALF sorts before ZED
  EXPECT_TRUE(keys.Shows("Alpha code")) << keys.Transcript();
  EXPECT_STREQ(fw::Get_application(), "subcontract");
}

TEST_P(SubcontractTest, ForeignSupplierRule) {
  Load("rlscrs.m", "rate_key,supplier\nR1,OTHER\nR2,RATEONLY\n");
  Load("rlscrt.m", "rate_key,supplier\nT1,OTHER\n");
  Load("plsupp.m", "supplier,currency\nSUPP1,USD\nHOME,\n");
  struct Case {
    const char* code;
    int allowed;
  } cases[] = {{"SUPP1", 0}, {"RATEONLY", 0}, {"OTHER", 0}, {"FREE", -1}};
  // SUPP1 is refused for its currency, RATEONLY for its rlscrs row and OTHER for its rows in both
  // rate tables. FREE is in none of the three and passes.
  for (const auto& c : cases) {
    std::string shown = Shown([&] { EXPECT_EQ(supp_foreign_check(c.code), c.allowed) << c.code; });
    EXPECT_EQ(shown.find("may not be a foreign-currency") != std::string::npos, c.allowed == 0)
        << c.code << ": " << shown;
  }
  // The sense is reversed from the check above: -1 means foreign here. A blank currency or a
  // missing supplier counts as not foreign.
  EXPECT_EQ(supp_is_foreign("SUPP1"), -1);
  EXPECT_EQ(supp_is_foreign("HOME"), 0);
  EXPECT_EQ(supp_is_foreign("NOBODY"), 0);
}

TEST_P(SubcontractTest, AllocatedQuantities) {
  std::vector<char> row(kStockRowLength, '\0');
  stock_set_double(row.data(), kStockAllocatedQty, 5);
  std::memset(row.data() + kStockWorderAllocations, ' ', 8);
  EXPECT_DOUBLE_EQ(stock_alloc_total(row.data()), 5);
  fw::syskey_write("BMSPALLOCS", "YES");
  // The switches are cached, so a changed key takes effect only after this reset.
  alloc_switches_reset();
  EXPECT_DOUBLE_EQ(stock_alloc_total(row.data()), 5);  // blanks count as 0
  // Eight blank bytes read as a double are a tiny number but not 0, so this holds only if blanks
  // are recognised as such.
  EXPECT_DOUBLE_EQ(stock_worder_alloc(row.data()), 0);
  stock_set_double(row.data(), kStockWorderAllocations, 2);
  EXPECT_DOUBLE_EQ(stock_alloc_total(row.data()), 7);
  EXPECT_DOUBLE_EQ(stock_order_alloc(row.data()), 0);  // OPBACKORD absent
  fw::syskey_write("OPBACKORD", "YES");
  alloc_switches_reset();
  // With the switch on, the order allocation is the row's allocated quantity, 5, without the 2 for
  // works orders.
  EXPECT_DOUBLE_EQ(stock_order_alloc(row.data()), 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, SubcontractTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
