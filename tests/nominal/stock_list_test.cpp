// The deferred stock-quantity list: sums per warehouse and product, applied
// to the stock rows by SQL or row by row, with the free-stock test of the
// row form and the run-log line of a failed entry.
#include "nominal/stock_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/program_end.h"
#include "foundation/features.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/report.h"
#include "nominal/nl_test_env.h"
#include "salesdocs/alloc_switches.h"
#include "salesdocs/stock_row.h"
#include "table/rowops.h"

namespace tp {
namespace {

class StockListTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::Features("");
    tptest::NlKey("STQTYDEC", "3");
    alloc_switches_reset();
    std::filesystem::create_directories(fw::rmc("stfiles"));
    stock_list_create();
  }
  void TearDown() override {
    stock_list_close();
    if (!IsSkipped() && handle_ >= 0) fw::dbi_close(handle_);
    alloc_switches_reset();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::TableEngineTest::TearDown();
  }
  // A stock row of `warehouse` and `product` with stock on hand and the
  // allocated and inspection quantities.
  static std::vector<char> Row(const char* warehouse, const char* product, double stock,
                               double allocated, double inspection = 0) {
    std::vector<char> row(kStockRowLength, '\0');
    std::snprintf(row.data(), 3, "%s", warehouse);
    std::snprintf(row.data() + 3, 21, "%s", product);
    row[kStockQtyDecimals] = '2';
    stock_set_double(row.data(), kStockQty, stock);
    stock_set_double(row.data(), kStockAllocatedQty, allocated);
    stock_set_double(row.data(), kStockInspectionQty, inspection);
    return row;
  }
  void Put(const std::vector<char>& row) {
    Open();
    ASSERT_GE(AWrite(handle_, row.data(), kStockRowLength, 0), 0);
  }
  void Open() {
    if (handle_ < 0) handle_ = AOpen("stfiles/stock.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(handle_, 0);
  }
  std::vector<char> Read(const char* warehouse, const char* product) {
    std::vector<char> row(kStockRowLength + 1, '\0');
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-3.3s%-21.21s", warehouse, product);
    EXPECT_GE(ARead(handle_, fw::kReadDirect, key, 1, 0, row.data(), kStockRowLength), 0) << key;
    return row;
  }
  static double D(const std::vector<char>& row, int at) { return stock_double(row.data(), at); }
  static int I(const std::vector<char>& row, int at) {
    int v;
    std::memcpy(&v, row.data() + at, 4);
    return v;
  }
  static StockListEntry Entry(const char* warehouse, const char* product) {
    char key[23];
    std::snprintf(key, sizeof key, "%-2.2s%-20.20s", warehouse, product);
    StockListEntry e{};
    EXPECT_NE(ll_read(stock_list(2), 'D', 0, key, &e), 0) << key;
    return e;
  }
  int handle_ = -1;
};

// Additions to one warehouse and product meet in one entry; a new entry
// takes its decimals from the caller, the stock row's digit or STQTYDEC.
TEST_P(StockListTest, EntriesSumPerWarehouseAndProduct) {
  std::vector<char> row = Row("W1", "P1", 0, 0);
  stock_list_add("W1", "P1", 2, 3, 4, 0, row.data());
  stock_list_add("W1", "P1", 1, 1, 9, 0, row.data());
  stock_list_add_demand("W2", "P1", 5, 0, 0, row.data());
  row[kStockQtyDecimals] = '\0';
  stock_list_add_orders("W3", "P1", 1, 2, 3, 7, row.data());
  const StockListEntry a = Entry("W1", "P1");
  EXPECT_EQ(+a.qty_decimals, 4);
  EXPECT_DOUBLE_EQ(a.worder_allocation, 3);
  EXPECT_DOUBLE_EQ(a.on_order, 4);
  EXPECT_EQ(+Entry("W2", "P1").qty_decimals, 2) << "the stock row's digit";
  const StockListEntry c = Entry("W3", "P1");
  EXPECT_EQ(+c.qty_decimals, 3) << "STQTYDEC";
  EXPECT_EQ(+c.period_number, 7);
  EXPECT_DOUBLE_EQ(c.period_demand, 3);
  EXPECT_EQ(+stock_list(2)->record_count, 3);

  // Costs in and out, with the first movement quantity.
  const double costs[5] = {10, 1, 2, 3, 4};
  stock_list_set_costs("W1", "P1", costs, 2);
  stock_list_add_movement("W1", "P1", 6, 1, 0, 0, 0, 0, 0, 3, 0, nullptr);
  std::vector<char> out(kStockRowLength, '\0');
  EXPECT_EQ(stock_list_get_costs("W1", "P1", out.data()), 1);
  EXPECT_DOUBLE_EQ(D(out, kStockCurrentCost), 10);
  EXPECT_DOUBLE_EQ(D(out, kStockCostParts + 24), 4);
  EXPECT_DOUBLE_EQ(D(out, kStockMovementQty), 6);
  EXPECT_EQ(stock_list_get_costs("W9", "P1", out.data()), 0);
}

// A delivery date replaces the kept one (for a new entry the stock row's)
// when that lies before today or the new date is earlier.
TEST_P(StockListTest, DeliveryDateRule) {
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "15/05/2026");
  const int now = fw::datchk(fw::Getsysdate());
  struct Case {
    int on_row;    // the stock row's date (new entry)
    int first;     // a first addition's date (0: none)
    int date;      // the date added
    int expected;  // the entry's date
  };
  const Case cases[] = {
      {0, 0, now + 5, now + 5},            // nothing kept
      {now - 3, 0, now + 5, now + 5},      // the row's date is past
      {now + 2, 0, now + 5, 0},            // the row's date is sooner: kept there
      {now + 9, 0, now + 5, now + 5},      // earlier than the row's
      {0, now + 2, now + 5, now + 2},      // the entry's own date is sooner
      {0, now + 9, now + 5, now + 5},      // earlier than the entry's
      {0, now + 9, 0, now + 9},            // no date: nothing changes
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string product = "P" + std::to_string(++n);
    std::vector<char> row = Row("W1", product.c_str(), 0, 0);
    std::memcpy(row.data() + kStockDeliveryDate, &c.on_row, 4);
    if (c.first != 0) stock_list_add("W1", product.c_str(), 0, 1, 2, c.first, row.data());
    stock_list_add("W1", product.c_str(), 0, 1, 2, c.date, row.data());
    EXPECT_EQ(+Entry("W1", product.c_str()).delivery_date, c.expected) << "case " << n;
  }
}

// The SQL form adds the quantities, sets the delivery date and, in the costs
// form, the costs; the works-order allocation goes to the allocated quantity
// unless BMSPALLOCS is on.
TEST_P(StockListTest, ApplyAddsTheQuantitiesToTheRows) {
  Put(Row("W1", "P1", 50, 5));
  Put(Row("W1", "P2", 50, 5));
  ASSERT_TRUE(handle_sql_unaudited(handle_));
  stock_list_add("W1", "P1", 2, 3, 2, 40000, nullptr);
  stock_list_add_orders("W1", "P1", 1.5, 0.5, 4, 3, nullptr);
  stock_list_add_demand("W1", "P1", 1, 0, 0, nullptr);
  stock_list_add("W1", "P2", 0, 0.001, 2, 0, nullptr);  // zero at two places
  EXPECT_EQ(stock_list_apply(handle_), 0);
  std::vector<char> r = Read("W1", "P1");
  EXPECT_DOUBLE_EQ(D(r, kStockAllocatedQty), 8);
  EXPECT_DOUBLE_EQ(D(r, kStockOnOrderQty), 3);
  EXPECT_EQ(I(r, kStockDeliveryDate), 40000);
  EXPECT_DOUBLE_EQ(D(r, kStockForwardOrderQty), 1.5);
  EXPECT_DOUBLE_EQ(D(r, kStockBackOrderQty), 0.5);
  EXPECT_DOUBLE_EQ(D(r, kStockPeriodDemand + 16), 4);
  EXPECT_DOUBLE_EQ(D(Read("W1", "P2"), kStockOnOrderQty), 0);

  // The costs form with BMSPALLOCS on.
  tptest::NlKey("BMSPALLOCS", "YES");
  alloc_switches_reset();
  stock_list_create();
  const double costs[5] = {10, 1, 2, 3, 4};
  stock_list_set_costs("W1", "P1", costs, 3);
  stock_list_add("W1", "P1", 2, 0, 2, 0, nullptr);
  EXPECT_EQ(stock_list_apply_costs(handle_), 0);
  r = Read("W1", "P1");
  EXPECT_DOUBLE_EQ(D(r, kStockAllocatedQty), 8);
  EXPECT_DOUBLE_EQ(D(r, kStockWorderAllocations), 2);
  EXPECT_DOUBLE_EQ(D(r, kStockCurrentCost), 10);
  EXPECT_DOUBLE_EQ(D(r, kStockCostParts + 24), 4);
  EXPECT_EQ(I(r, kStockDeliveryDate), 40000) << "no date: the row's stays";

  // The row form gives the same.
  stock_list_create();
  stock_list_add("W1", "P1", 0, 2, 2, 40010, nullptr);
  stock_list_add_orders("W1", "P1", 0, 0, 1, 3, nullptr);
  StockListEntry e = Entry("W1", "P1");
  EXPECT_EQ(stock_row_update(handle_, e, 0), 0);
  r = Read("W1", "P1");
  EXPECT_DOUBLE_EQ(D(r, kStockOnOrderQty), 5);
  EXPECT_DOUBLE_EQ(D(r, kStockPeriodDemand + 16), 5);
  EXPECT_EQ(I(r, kStockDeliveryDate), 40010);
  char missing[23];
  std::snprintf(missing, sizeof missing, "%-22.22s", "W1NOSUCH");
  std::memcpy(e.key, missing, sizeof e.key);
  EXPECT_EQ(stock_row_update(handle_, e, 0), -108);
}

// The first entry whose row is missing stops the walk with -108 and a
// run-log line naming it; the entries before it stay applied.
TEST_P(StockListTest, AMissingRowStopsTheWalkAndIsLogged) {
  Put(Row("W1", "P1", 50, 5));
  stock_list_add("W1", "P1", 0, 1, 2, 0, nullptr);
  stock_list_add("W1", "P9", 0, 1, 2, 0, nullptr);
  EXPECT_EQ(stock_list_apply(handle_), -108);
  EXPECT_DOUBLE_EQ(D(Read("W1", "P1"), kStockOnOrderQty), 1);
  EXPECT_EQ(RunLogLinesWith("W1P9"), 1);
  EXPECT_EQ(RunLogLinesWith("the stock row cannot be read"), 1);
}

// The row form refuses an allocation beyond free stock: stock on hand less
// allocated, less inspection under STINSPECT "F".
TEST_P(StockListTest, RowFormChecksFreeStock) {
  Put(Row("W1", "P1", 10, 4, 3));
  struct Case {
    const char* inspect;
    double allocate;
    int result;
  };
  const Case cases[] = {{"F", 4, -2}, {"N", 6, 0}, {"N", 0, 0}};
  double allocated = 4;
  for (const Case& c : cases) {
    tptest::NlKey("STINSPECT", c.inspect);
    stock_list_create();
    stock_list_add_demand("W1", "P1", c.allocate, 0, 0, nullptr);
    stock_list_add_movement("W1", "P1", 1, 2, 4, 5, 12, 6, 7, 11, 40020, nullptr);
    EXPECT_EQ(stock_list_apply_rows(handle_), c.result) << c.inspect << " " << c.allocate;
    if (c.result == 0) allocated += c.allocate;
    std::vector<char> r = Read("W1", "P1");
    EXPECT_DOUBLE_EQ(D(r, kStockAllocatedQty), allocated);
  }
  std::vector<char> r = Read("W1", "P1");
  EXPECT_DOUBLE_EQ(D(r, kStockMovementQty + 8), 4) << "two applied movements";
  EXPECT_DOUBLE_EQ(D(r, kStockFigures + 32), 10);
  EXPECT_DOUBLE_EQ(D(r, kStockPeriodIn + 96), 12);
  EXPECT_DOUBLE_EQ(D(r, kStockPeriodOut + 96), 14);
  EXPECT_EQ(I(r, kStockMovementNo), 11);
  EXPECT_EQ(I(r, kStockLastMovement), 40020);
}

TEST_P(StockListTest, MisuseEndsTheProgram) {
  EXPECT_TRUE(stock_list_exists());
  fw::ProgramEnd end = tptest::program_end([] { stock_list(4); });
  EXPECT_EQ(+end.status, 1);
  EXPECT_NE(end.message.find("invalid operation"), std::string::npos) << end.message;
  stock_list_close();
  EXPECT_FALSE(stock_list_exists());
  end = tptest::program_end([] { stock_list_add("W1", "P1", 1, 1, 2, 0, nullptr); });
  EXPECT_NE(end.message.find("not been created"), std::string::npos) << end.message;
  EXPECT_EQ(stock_list_marker(0), 1);
  EXPECT_EQ(stock_list_marker(1), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, StockListTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
