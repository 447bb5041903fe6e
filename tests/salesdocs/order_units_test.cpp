// Units of order lines and products, and the despatch conversion.
#include "salesdocs/order_units.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "salesdocs/units_env.h"

namespace tp {
namespace {

using tptest::ScriptedKeys;

// Checks, on each engine from AllEngines, how an order line gets its unit, factor, method and
// decimals from the line itself, the product row and the general conversion table, and how a stock
// quantity turns into a despatch quantity. SetUp seeds four units, and the tests add the keys,
// conversions and in-memory product rows they need. Where a call is expected to stop for a key, a
// ScriptedKeys object must exist before that call to supply it.
class OrderUnitsTest : public tptest::UnitsTest {
 protected:
  void SetUp() override {
    tptest::UnitsTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the writes
    // below would still run.
    if (IsSkipped()) return;
    Set("STCHECKDEC", "N");
    Unit("EA", 0, "Each");
    Unit("BOX", 0, "Box");
    Unit("PK", 0, "Pack");
    Unit("KG", 3, "Kilogram");
  }
  // order_line_units for the product with line unit `unit`; "factor method
  // decimals" or "fail".
  static std::string Line(const std::vector<char>* product, const char* unit, int type = 0,
                          int options = 2) {
    char line_unit[8];
    std::snprintf(line_unit, sizeof line_unit, "%s", unit);
    char decimals[4] = {}, method[4] = {};
    double factor = -1, ft = -1, tf = -1;
    const char* code = product != nullptr ? product->data() : nullptr;
    const int ok = order_line_units(code, code, line_unit, decimals, type, method, &factor, 1, 2,
                                    1, &ft, &tf, options, 0);
    if (ok == 0) return "fail";
    char text[64];
    std::snprintf(text, sizeof text, "%g %s %s", factor, method, decimals);
    return text;
  }
};

TEST_P(OrderUnitsTest, LineUnitsAndFactors) {
  Set("STPRODCONV", "YES");
  // The table says 10 where the product row says 12, so the factor in the result tells which
  // source was used.
  Conv("BOX", "EA", '*', 10);
  Conv("PK", "EA", '*', 6);
  std::vector<char> p = Product("W1PROD", "EA");
  Alternative(&p, 1, "BOX", 12);
  Alternative(&p, 2, "PK", 0);
  EXPECT_EQ(Line(&p, "*BOX"), "12 * 0") << "the marker is skipped; the product's own factor";
  EXPECT_EQ(Line(&p, "BOX", 0, 0), "10 * 0") << "without option 2: the general table";
  EXPECT_EQ(Line(&p, "PK"), "6 * 0") << "second unit with factor 0: the general table";
  EXPECT_EQ(Line(&p, "EA"), "1 * 0");
  EXPECT_EQ(Line(&p, "*value"), "1 * 2");
  EXPECT_EQ(Line(nullptr, "KG"), "1 * 3") << "no product: existence and decimals only";
  {
    ScriptedKeys keys({"<ENTER>"});
    EXPECT_EQ(Line(nullptr, "XX"), "fail");
  }
  Alternative(&p, 1, "BOX", 1);
  EXPECT_EQ(Line(&p, "BOX"), "10 * 0") << "a first-unit factor of 1 means none";
  // Both alternatives are now BOX. Type 2 takes the second and returns its 4 with "/", whereas
  // type 0 above returned the first unit's 12 with "*".
  Alternative(&p, 2, "BOX", 4);
  EXPECT_EQ(Line(&p, "BOX", 2), "4 / 0") << "type 2 takes the second unit";
}

TEST_P(OrderUnitsTest, BlankLineUnitsTakeTheProductsUnit) {
  std::vector<char> p = Product("W1PROD", "KG", "1");
  Alternative(&p, 1, "BOX", 12);
  char unit[8] = "";
  order_unit_set(unit, p.data(), 1);
  EXPECT_STREQ(unit, "BOX   ");
  // The buffer still holds BOX here, so the call replaces a unit that is already set as well as
  // filling an empty one.
  order_unit_set(unit, p.data(), 2);
  EXPECT_STREQ(unit, "KG    ") << "no second unit: the stock unit";
  std::vector<char> none = Product("W1X", "");
  Set("STUNITDEF", "EACHXYZ");
  order_unit_set(unit, none.data(), 0);
  EXPECT_STREQ(unit, "EACHXY") << "then the default unit";
  // KG itself has 3 decimals; the 1 in the product row wins over it.
  EXPECT_EQ(Line(&p, ""), "1 * 1") << "the stock unit with the product's decimals";
}

TEST_P(OrderUnitsTest, QuantityDecimals) {
  char text[4];
  // The explicit text comes first, then the unit's own decimals, then the number passed last. With
  // a first argument of 0 the unit's decimals are passed over, so KG gives 2 instead of 3.
  EXPECT_EQ(unit_qty_decimals(1, "KG", text, "4", 2), 4);
  EXPECT_STREQ(text, "4");
  EXPECT_EQ(unit_qty_decimals(1, "KG", text, "", 2), 3);
  EXPECT_EQ(unit_qty_decimals(1, "*KG", text, "", 2), 3);
  EXPECT_EQ(unit_qty_decimals(0, "KG", text, "", 2), 2);
  EXPECT_EQ(unit_qty_decimals(1, "*value", text, "", 2), 2);
  EXPECT_EQ(unit_qty_decimals(1, "XX", text, "", 5), 5);
  EXPECT_STREQ(unit_short_desc(1, "KG"), "Kilogram");
  EXPECT_STREQ(unit_short_desc(0, "KG"), "");
  EXPECT_STREQ(unit_short_desc(1, "XX"), "");
  EXPECT_EQ(unit_valid(1, "XX"), 0);
  EXPECT_EQ(unit_valid(0, "XX"), 1);
  Conv("BOX", "EA", '*', 10);
  EXPECT_EQ(unit_conv_exists("BOX", "EA", " "), 1);
  // A conversion is found only in the direction it was stored, while a unit converts to itself
  // without any row.
  EXPECT_EQ(unit_conv_exists("EA", "BOX", " "), 0);
  EXPECT_EQ(unit_conv_exists("EA", "EA", " "), 1);
}

TEST_P(OrderUnitsTest, PairFactors) {
  Conv("BOX", "EA", '*', 10);
  std::vector<char> p = Product("W1PROD", "EA");
  char a[8] = "BOX", method[4] = {};
  double factor = 0;
  EXPECT_EQ(unit_pair_factor("W1PROD", a, "EA", "EA", &factor, method, 3, "*", p.data(), 1, 2),
            -1);
  EXPECT_EQ(factor, 10);
  EXPECT_STREQ(method, "*");
  char same[8] = "";
  EXPECT_EQ(unit_pair_factor("W1PROD", same, "EA", "EA", &factor, method, 3, "*", p.data(), 1,
                             2),
            -1);
  EXPECT_STREQ(same, "EA    ") << "blank A takes the default unit";
  EXPECT_EQ(factor, 1);
  // No conversion from PK to EA exists, so the result is 0 instead of -1 and the fallback
  // arguments apply: factor 3 as given, "*" turned into "/".
  char pk[8] = "PK";
  ScriptedKeys keys({"<F1>"});
  EXPECT_EQ(unit_pair_factor("W1PROD", pk, "EA", "EA", &factor, method, 3, "*", p.data(), 1, 2),
            0);
  EXPECT_EQ(factor, 3);
  EXPECT_STREQ(method, "/") << "the fallback method reversed";
}

TEST_P(OrderUnitsTest, DespatchConversion) {
  Conv("BOX", "EA", '*', 12);
  std::vector<char> p = Product("W1PROD", "EA", "0");
  std::snprintf(p.data() + kStockDespatchUnit, 7, "BOX   ");
  double converted = 0;
  int decimals = -1;
  EXPECT_EQ(desp_qty_convert(24, &converted, &decimals, 1, p.data()), 1);
  EXPECT_EQ(converted, 2);
  EXPECT_EQ(decimals, 0);
  // 25 / 12 is 2.08, which rounds to 2 at 0 decimals, and 2 BOX would be only 24 EA. The check
  // letter decides what happens to such an inexact quantity: F refuses it, W lets it through after
  // F9.
  EXPECT_EQ(desp_qty_convert(25, &converted, &decimals, 1, p.data()), 1) << "no check letter";
  EXPECT_EQ(converted, 2);
  Set("OPCHKDESP", "F");
  {
    ScriptedKeys keys({"<ENTER>"});
    EXPECT_EQ(desp_qty_convert(25, &converted, &decimals, 0, p.data()), 0);
    EXPECT_TRUE(keys.Shows(tptest::Msg("desp_conv_bad"))) << keys.Transcript();
  }
  EXPECT_EQ(converted, 25) << "the quantity is kept";
  EXPECT_EQ(desp_qty_convert(36, &converted, &decimals, 0, p.data()), 1);
  EXPECT_EQ(converted, 3);
  Set("OPCHKDESP", "W");
  {
    ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(desp_qty_convert(25, &converted, &decimals, 0, p.data()), 1);
  }
  EXPECT_EQ(desp_qty_convert(25, &converted, &decimals, 1, p.data()), 1) << "silent: success";
}

TEST_P(OrderUnitsTest, BrowsingUnits) {
  fw::use_db_browse_source();
  char unit[8] = "BOX";
  {
    // The list runs by code, so one step down from BOX is EA, although PK was the unit seeded
    // after BOX.
    ScriptedKeys keys({"<DOWN>", "<F9>"});
    EXPECT_EQ(unit_browse(unit, nullptr), 9);
    EXPECT_TRUE(keys.Shows("Kilogram")) << keys.Transcript();
  }
  EXPECT_STREQ(unit, "EA    ") << "the row after BOX";
  ScriptedKeys keys({"<F1>"});
  EXPECT_NE(unit_browse(unit, nullptr), 9);
  EXPECT_STREQ(unit, "EA    ");
}

INSTANTIATE_TEST_SUITE_P(Engines, OrderUnitsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
