// Free stock, the purchasing user's restrictions and the branch
// restrictions, on both engines.
#include "salesdocs/free_stock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/scripted_keys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "salesdocs/branches.h"
#include "salesdocs/order_support.h"
#include "table/extension_rows.h"
#include "units_env.h"

namespace tp {
namespace {

// Checks free stock, the groups and locations of a purchasing user and the branch rules against
// rows built byte by byte. Stock() and PoUser() go through the table layer because they fill an
// extension row as well; Write() puts finished rows straight into a file, and UserCode(), Branch()
// and WhBranch() build such rows. The user comes from the environment and is BUYER1 unless a test
// changes it. Install() sets the feature switches, and NewRun() has to follow before they count.
// Access results differ by function: allowed is 1 in some and -1 in others, refused is 0.
class FreeStockTest : public tptest::UnitsTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp(), so that anything in it that asks for the user already finds
    // BUYER1.
    setenv("TALLYPORT_USER", "BUYER1", 1);
    tptest::UnitsTest::SetUp();
    if (IsSkipped()) return;
    Set("STFILESDD", "stfiles/");
    Set("POFILESDD", "pofiles/");
    Set("STQTYDEC", "0");
    Set("STINSPECT", "NONE");
  }
  void TearDown() override {
    // The branch code keeps this flag between calls, so it is put back to 0 before the next test.
    branch_check_flag(0);
    fw::reset_screen();
    tptest::UnitsTest::TearDown();
    unsetenv("TALLYPORT_USER");
  }
  // Writes stock row 01 WIDGET with its reserved quantity (stockrs.m).
  static std::vector<char> Stock(double stock, double allocated, double inspection, double reserved,
                                 const char* unit = "EA") {
    // The warehouse takes bytes 0 and 1 and the product starts at byte 3, with up to 20
    // characters. The rest stays zero until it is set.
    std::vector<char> row(kStockRowLength, '\0');
    std::snprintf(row.data(), 3, "01");
    std::snprintf(row.data() + 3, 21, "WIDGET");
    std::snprintf(row.data() + kStockUnit, 7, "%s", unit);
    stock_set_double(row.data(), kStockQty, stock);
    stock_set_double(row.data(), kStockAllocatedQty, allocated);
    stock_set_double(row.data(), kStockInspectionQty, inspection);
    const FxDefinitionData* def = fx_definition_data(kStockTable);
    std::vector<char> x(static_cast<size_t>(fx_x_size(*def)) + 1, '\0');
    // The column's offset need not be aligned for a double, so the bytes are copied instead of
    // being assigned through a pointer.
    std::memcpy(x.data() + fx_x_offset(kStockTable, "reserved_qty", 551), &reserved,
                sizeof reserved);
    file_select_ext(kStockTable, 551, 0);
    EXPECT_NE(file_writex(kStockTable, 2, -1, row.data(), x.data(), 1, 0, 0), 0);
    return row;
  }
  static std::string Free(const std::vector<char>& row) {
    char out[24] = {};
    EXPECT_EQ(stock_free_column(out, row.data()), -1);
    return out;
  }
  static void Write(const char* path, const std::string& bytes) {
    const int h = fw::dbi_open(path, 1);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(fw::dbi_write(h, bytes.data(), static_cast<int>(bytes.size())), 1) << path;
    fw::dbi_close(h);
  }
  // A purchasing user with its check letters (pouserchk.m).
  static void PoUser(const char* user, const char* location_check, const char* group_check) {
    std::vector<char> row(167, '\0');
    std::snprintf(row.data(), 9, "%-8.8s", user);
    const FxDefinitionData* def = fx_definition_data(kPoUserTable);
    std::vector<char> x(static_cast<size_t>(fx_x_size(*def)) + 1, '\0');
    std::snprintf(x.data() + fx_x_offset(kPoUserTable, "location_check", 645), 2, "%s",
                  location_check);
    std::snprintf(x.data() + fx_x_offset(kPoUserTable, "prod_grp_check", 645), 2, "%s",
                  group_check);
    file_select_ext(kPoUserTable, 645, 0);
    ASSERT_NE(file_writex(kPoUserTable, 2, -1, row.data(), x.data(), 1, 0, 0), 0);
  }
  static std::string UserCode(const char* user, const char* code) {
    char row[19] = {};
    std::snprintf(row, sizeof row, "%-8.8s%.10s", user, code);
    // The length is passed so that the zero bytes stay in. The row is 19 bytes long, and a string
    // that ended at the first zero would be written too short.
    return std::string(row, sizeof row);
  }
  static std::string Branch(const char* user, const std::string& branch) {
    char row[11] = {};
    std::snprintf(row, 9, "%-8.8s", user);
    // The terminator of the padded user name lands on byte 8, so the branch has to be copied after
    // it. Two bytes are taken as they are, which suits the marker too; the argument must hold at
    // least two.
    std::memcpy(row + 8, branch.data(), 2);
    return std::string(row, sizeof row);
  }
  static std::string WhBranch(const char* branch, const char* wh) {
    char row[6] = {};
    std::snprintf(row, sizeof row, "%-2.2s%s", branch, wh);
    return std::string(row, sizeof row);
  }
  static std::string Marker() { return std::string(fw::HighChar(2), 2); }
};

TEST_P(FreeStockTest, FreeStockTakesWhatIsPromised) {
  // The extension tables' switches hold for a run.
  Install("DA0481");
  NewRun();
  const std::vector<char> row = Stock(100, 30, 5, 10);
  // 100 less 30 allocated and 10 reserved leaves 60. FULL also takes off the 5 under inspection,
  // which gives 55, while N acts like NONE.
  EXPECT_EQ(Free(row), std::string("60") + std::string(18, ' '));
  Set("STINSPECT", "FULL");
  EXPECT_EQ(Free(row), std::string("55") + std::string(18, ' '));
  Set("STINSPECT", "N");
  EXPECT_EQ(Free(row), std::string("60") + std::string(18, ' '));
  EXPECT_EQ(std::string(multi_unit_qty(row.data())).substr(0, 3), "60 ");
  EXPECT_DOUBLE_EQ(held_qty_pick(7, 3), 3);
  Install("");
  NewRun();
  EXPECT_EQ(Free(row), std::string("70") + std::string(18, ' '))
      << "without the switches the reserved quantity does not count";
  EXPECT_DOUBLE_EQ(held_qty_pick(7, 3), 0);
}

TEST_P(FreeStockTest, TheUnitsDecimalsShape) {
  Unit("KG", 3);
  Set("STQTYDEC", "2");
  Set("OPMULTUNIT", "YES");
  const std::vector<char> row = Stock(12.5, 0, 0, 0, "KG");
  // With OPMULTUNIT on, the unit decides and KG gives three decimals; with it off, STQTYDEC gives
  // two. The text is padded to 20 characters either way.
  EXPECT_EQ(Free(row), "12.500              ");
  Set("OPMULTUNIT", "NO");
  EXPECT_EQ(Free(row), "12.50               ");
}

TEST_P(FreeStockTest, PurchasingGroupsAndLocations) {
  EXPECT_EQ(po_user_group_check("", "", ""), 1) << "all blank: nothing is read";
  EXPECT_EQ(po_user_group_check("A1", "", ""), 1) << "no purchasing user row";
  EXPECT_EQ(po_user_loc_check("LOC1"), -1);
  Install("DA0432");
  NewRun();
  PoUser("BUYER1", "y", "y");
  Write("pofiles/pouserpg.m", UserCode("BUYER1", "B2"));
  Write("pofiles/pouserpg.m", UserCode("BUYER2", "A1"));
  Write("pofiles/pouserloc.m", UserCode("BUYER1", "LOC1"));
  Write("pofiles/pouserloc.m", UserCode("BUYER2", "LOC2"));
  EXPECT_EQ(po_user_group_check("A1", "", ""), 0) << "another user's group";
  // One code that belongs to the user is enough: B2 lets the call pass although A1 alone was
  // refused.
  EXPECT_EQ(po_user_group_check("A1", "", "B2"), 1);
  EXPECT_EQ(po_user_group_check("", "", ""), 1);
  EXPECT_EQ(po_user_loc_check("LOC1"), -1);
  EXPECT_EQ(po_user_loc_check("LOC2"), 0);
  PoUser("BUYER3", "n", "n");
  // The changed user counts from the next call on, without a new run.
  setenv("TALLYPORT_USER", "BUYER3", 1);
  EXPECT_EQ(po_user_loc_check("LOC2"), -1) << "the check is off for this user";
  EXPECT_EQ(po_user_group_check("ZZ", "", ""), 1);
}

TEST_P(FreeStockTest, BranchesOfUsersAndWarehouses) {
  Write("stfiles/stkwbr.m", WhBranch("AB", "01"));
  Write("stfiles/stkwbr.m", WhBranch("CD", "02"));
  EXPECT_STREQ(wh_branch_code("03"), "  ");
  EXPECT_STREQ(wh_branch_code("02"), "CD");
  EXPECT_STREQ(wh_branch_column("01 WIDGET"), "AB");

  EXPECT_EQ(branch_user_kind("BUYER1"), 0);
  EXPECT_EQ(branch_wh_access("01"), 0);
  {
    tptest::ScriptedKeys keys({""});
    EXPECT_EQ(branch_user_check(), 0);
    EXPECT_TRUE(keys.Shows("User BUYER1 has no branches")) << keys.Transcript();
    EXPECT_EQ(*fw::Getfnkey(), 1);
  }
  Write("stfiles/stkubr.m", Branch("BUYER1", "AB"));
  EXPECT_EQ(branch_user_kind("BUYER1"), 1);
  EXPECT_EQ(branch_user_check(), 1);
  EXPECT_EQ(branch_wh_access("01"), 1);
  EXPECT_EQ(branch_wh_access("02"), 0);
  EXPECT_EQ(branch_wh_access("03"), 0) << "a warehouse without a branch";
  EXPECT_EQ(branch_user_access("AB"), 1);
  EXPECT_EQ(branch_user_access("CD"), 0);

  // The marker opens all branches, so warehouse 02 of CD and even 03, which has no branch, become
  // available. The kind stays 1 as long as a named branch is read first; BUYER2, with the marker
  // alone, gets 2.
  Write("stfiles/stkubr.m", Branch("BUYER1", Marker()));
  EXPECT_EQ(branch_user_kind("BUYER1"), 1) << "the specific branch sorts first";
  EXPECT_EQ(branch_wh_access("02"), 1);
  EXPECT_EQ(branch_wh_access("03"), 1);
  EXPECT_EQ(branch_user_access("CD"), 1);

  Write("stfiles/stkubr.m", Branch("BUYER2", Marker()));
  EXPECT_EQ(branch_user_kind("BUYER2"), 2);

  EXPECT_EQ(branch_check_flag(1), 1);
  EXPECT_EQ(branch_check_flag(2), 1) << "any other value reads";
  EXPECT_EQ(branch_check_flag(0), 0);
}

TEST_P(FreeStockTest, DocumentLinesAndSupplyWarehouses) {
  Write("stfiles/stkwbr.m", WhBranch("AB", "01"));
  Write("stfiles/stkwbr.m", WhBranch("CD", "02"));
  Write("stfiles/stkubr.m", Branch("BUYER1", "AB"));
  auto line = [&](const char* number, int n, char type, const char* wh) {
    std::string row(640, '\0');
    char ref[17];
    std::snprintf(ref, sizeof ref, "%-10.10s%04d  ", number, n);
    // The reference fills bytes 0 to 15, and its terminator is left out. The line type is byte 16
    // and the warehouse bytes 18 and 19.
    std::memcpy(row.data(), ref, 16);
    row[16] = type;
    std::memcpy(row.data() + 18, wh, 2);
    Write("pofiles/podet.m", row);
  };
  line("PO1", 1, 'C', "02");
  line("PO1", 2, 'S', "02");
  line("PO1", 3, 'N', "01");
  line("PO2", 1, 'N', "02");
  *fw::Geterrcode() = -77;
  // BUYER1 has branch AB and warehouse 02 belongs to CD, so PO1 passes on its N line in 01 alone,
  // while the N line of PO2 is refused.
  EXPECT_EQ(branch_det_check("PO1", "PO"), -1) << "comment and S lines do not count";
  // The check reads tables on its way but must hand back the error code the caller had.
  EXPECT_EQ(*fw::Geterrcode(), -77);
  EXPECT_EQ(branch_det_check("PO2", "PO"), 0);
  // PO0 sorts before the stored orders, so the lines of PO1 that follow it must not be taken for
  // its own.
  EXPECT_EQ(branch_det_check("PO0", "PO"), -1) << "no lines";
  EXPECT_EQ(branch_det_check("PO2", "XX"), -1);

  std::vector<char> row(kStockRowLength, '\0');
  std::snprintf(row.data(), 3, "01");
  std::snprintf(row.data() + 3, 21, "WIDGET");
  std::memcpy(row.data() + 58, "01", 2);
  std::memcpy(row.data() + 92, "01", 2);
  // Entries of 24 bytes start at byte 92, so 02 goes into the fifth one, at byte 188. This single
  // warehouse of branch CD is enough to refuse the item, although 01 stands in the other places.
  std::memcpy(row.data() + 92 + 24 * 4, "02", 2);
  ASSERT_NE(file_write(kStockTable, 2, row.data(), 0), 0);
  {
    tptest::ScriptedKeys keys({""});
    EXPECT_EQ(supply_wh_check("01 WIDGET", 1), 0);
    EXPECT_TRUE(keys.Shows("An alternative warehouse belongs to branch CD")) << keys.Transcript();
  }
  EXPECT_EQ(supply_wh_check("01 NOTHING", 1), -1);
  // With CD added to AB the user has both branches, and the same stock row passes.
  Write("stfiles/stkubr.m", Branch("BUYER1", "CD"));
  EXPECT_EQ(supply_wh_check("01 WIDGET", 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, FreeStockTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
