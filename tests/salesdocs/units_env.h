// Test helpers of the unit and price tests: unit definitions, general and
// product conversions, and product (stock) rows.
#ifndef TP_TESTS_SALESDOCS_UNITS_ENV_H_
#define TP_TESTS_SALESDOCS_UNITS_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/syskeys.h"
#include "salesdocs/stock_row.h"
#include "salesdocs/unit_conv.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tptest {

// Gives the unit and price tests short ways to put units, conversions and features in place. The
// table helpers build a zeroed row, fill in blank-padded codes and write it, so a test must call
// them before the conversion that depends on them. Product and Alternative only build a stock row
// in memory, and Buffer only a unit row. The feature list lives in an environment variable that is
// cached, so setup and teardown both drop the cache.
class UnitsTest : public TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    if (IsSkipped()) return;
    Install("");
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    tp::features_reset_caches();
    TableEngineTest::TearDown();
  }
  static void Install(const char* list) {
    // An empty list is stored as one blank, so the variable is set but never empty.
    setenv("TALLYPORT_FEATURES", list[0] != '\0' ? list : " ", 1);
    tp::features_reset_caches();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  static void NewRun() { EndRun(); }

  static void Unit(const char* code, int decimals, const char* description = "") {
    tp::UnitRow row;
    std::memset(&row, 0, sizeof row);
    std::snprintf(row.code, sizeof row.code, "%-6.6s", code);
    std::snprintf(row.description, sizeof row.description, "%.10s", description);
    // The decimals are kept as one digit character, so only 0 to 9 can be passed.
    row.dec_places[0] = static_cast<char>('0' + decimals);
    ASSERT_NE(tp::file_write(tp::kUnitDescTable, 2, &row, 0), 0) << code;
  }
  static void Conv(const char* from, const char* to, char method, double factor,
                   double ft_break = 0, double tf_break = 0) {
    tp::UnitConv row;
    std::memset(&row, 0, sizeof row);
    // The key is 13 characters: two units padded to six and a closing blank, as in "EA    BOX
    // ".
    std::snprintf(row.key, sizeof row.key, "%-6.6s%-6.6s ", from, to);
    row.conv_factor = factor;
    row.conv_method[0] = method;
    row.from_to_break = ft_break;
    row.to_from_break = tf_break;
    ASSERT_NE(tp::file_write(tp::kUnitConvTable, 2, &row, 0), 0) << from << to;
  }
  static void ProductConv(const char* product, const char* from, const char* to, char method,
                          double factor) {
    tp::UnitProductConv row;
    std::memset(&row, 0, sizeof row);
    char text[40];
    std::snprintf(text, sizeof text, "%-22.22s%-6.6s%-6.6s ", product, from, to);
    // 22 + 6 + 6 + 1 = 35 characters fill the start of the row in one go, without the terminator.
    // Codes and padding must keep exactly these widths.
    std::memcpy(&row, text, 35);
    row.method[0] = method;
    row.factor = factor;
    ASSERT_NE(tp::file_write(tp::kUnitProductTable, 2, &row, 0), 0);
  }
  // The stored general conversion from -> to: "M factor", "" when none.
  static std::string Stored(const char* from, const char* to) {
    char key[tp::kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%-6.6s%-6.6s ", from, to);
    tp::UnitConv row;
    // A result of 0 means there is no such row; the lookup is for this exact direction and never
    // tries the reverse.
    if (tp::file_read(tp::kUnitConvTable, 3, 'D', 1, key, 0, &row, 0) == 0) return "";
    char text[40];
    // %g drops trailing zeros, so a factor of 5.0 reads "* 5".
    std::snprintf(text, sizeof text, "%c %g", row.conv_method[0],
                  static_cast<double>(row.conv_factor));
    return text;
  }

  // A product's stock row (warehouse and product as the 22-character code).
  static std::vector<char> Product(const char* code, const char* stock_unit,
                                   const char* decimals = "") {
    std::vector<char> row(tp::kStockRowLength, '\0');
    // Size 23 leaves room for all 22 characters and the terminator, which falls on the byte after
    // the code.
    std::snprintf(row.data(), 23, "%-22.22s", code);
    std::snprintf(row.data() + tp::kStockUnit, 7, "%-6.6s", stock_unit);
    std::snprintf(row.data() + tp::kStockQtyDecimals, 2, "%.1s", decimals);
    return row;
  }
  // Type 1 fills the first alternative unit; any other value fills the second.
  static void Alternative(std::vector<char>* row, int type, const char* unit, double factor) {
    std::snprintf(row->data() + (type == 1 ? tp::kStockFirstUnit : tp::kStockSecondUnit), 7,
                  "%-6.6s", unit);
    tp::stock_set_double(row->data(), type == 1 ? tp::kStockFirstFactor : tp::kStockSecondFactor,
                         factor);
  }

  // Everything but the code is zero, so decimals and descriptions are still to be looked up.
  static tp::UnitRow Buffer(const char* code) {
    tp::UnitRow row;
    std::memset(&row, 0, sizeof row);
    std::snprintf(row.code, sizeof row.code, "%-6.6s", code);
    return row;
  }
};

}  // namespace tptest

#endif  // TP_TESTS_SALESDOCS_UNITS_ENV_H_
