// Units and unit conversions: lookups, general, product-specific and derived
// conversions, the rounding check, the missing-conversion screen (scripted
// keys), the run log and the distribution units.
#include "salesdocs/unit_conv.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/scripted_keys.h"
#include "framework/messages.h"
#include "salesdocs/units_env.h"

namespace tp {
namespace {

using tptest::ScriptedKeys;

// Exercises unit conversion from plain lookup to conversions derived over several steps, with
// units and conversions written to the tables by the base fixture. Most tests go through Find,
// which starts from buffers holding only the unit codes, as a caller would before any lookup. A
// result of -1 means converted and 0 means refused or abandoned. Where a conversion is missing or
// rounds badly the code stops for the operator, so those tests have their scripted keys in place
// before the call.
class UnitConvTest : public tptest::UnitsTest {
 protected:
  // unit_conv_find of `quantity` from -> to (interactive), product "P1".
  static int Find(const char* from, const char* to, double quantity, double* result,
                  UnitConv* conv, int interactive = 1, int caller = -1) {
    UnitRow f = Buffer(from), t = Buffer(to);
    return unit_conv_find(&f, &t, "", "", " ", quantity, conv, "P1", caller, result, interactive);
  }
};

TEST_P(UnitConvTest, SameUnitConvertsByOneWithoutTables) {
  UnitConv conv;
  double result = 0;
  // Neither unit is defined: no table was needed.
  EXPECT_EQ(Find("EA", "EA", 7.5, &result, &conv), -1);
  EXPECT_EQ(result, 7.5);
  EXPECT_EQ(static_cast<double>(conv.conv_factor), 1);
  EXPECT_EQ(conv.conv_method[0], '*');
}

TEST_P(UnitConvTest, LooksUnitsUp) {
  Unit("KG", 3, "Kilogram");
  // This becomes the fallback for an unknown unit, and differs from KG's own 3 so that the two can
  // be told apart.
  Set("STQTYDEC", "2");
  UnitRow row;
  char format[16], picture[16];
  int decimals = -1;
  EXPECT_EQ(unit_lookup("KG", &row, "", format, picture, &decimals), 1);
  EXPECT_EQ(decimals, 3);
  EXPECT_STREQ(format, "%-20.3f");
  EXPECT_STREQ(picture, "N20.3f");
  EXPECT_EQ(unit_lookup("KG", &row, "1", nullptr, nullptr, &decimals), 1);
  EXPECT_EQ(decimals, 1) << "a decimals text overrides";
  // Format and picture may be null when only the decimals are wanted. On failure the message text
  // takes the place of the long description.
  EXPECT_EQ(unit_lookup("XX", &row, "", nullptr, nullptr, &decimals), 0);
  EXPECT_EQ(std::string(row.long_desc), tptest::Msg("unit_not_found"));
  EXPECT_EQ(decimals, 2) << "the default digit of STQTYDEC";
  EXPECT_EQ(unit_lookup("", &row, "", nullptr, nullptr, &decimals), 1) << "blank counts as found";
}

TEST_P(UnitConvTest, AStoredConversionServesOneDirectionOnly) {
  // Switches the rounding check off, so that only the lookup of the conversion is tested.
  Set("STCHECKDEC", "N");
  Unit("EA", 0);
  Unit("BOX", 0);
  Conv("EA", "BOX", '/', 12);
  UnitConv conv;
  double result = 0;
  EXPECT_EQ(Find("EA", "BOX", 24, &result, &conv), -1);
  EXPECT_EQ(result, 2);
  ScriptedKeys keys({"<F1>"});
  // The row EA to BOX is not turned round to serve BOX to EA. The screen opens instead, F1 leaves
  // it, and nothing is stored.
  EXPECT_EQ(Find("BOX", "EA", 2, &result, &conv), 0) << "the screen was abandoned";
  EXPECT_TRUE(keys.Shows("Unit conversion")) << keys.Transcript();
  EXPECT_EQ(Stored("BOX", "EA"), "");
}

TEST_P(UnitConvTest, TheScreenStoresBothDirections) {
  Set("STCHECKDEC", "N");
  Unit("BOX", 0);
  Unit("KG", 2);
  {
    // The entries are factor 5, method *, two blank breaks and Y for writing to file; F9 accepts
    // them.
    ScriptedKeys keys({"5", "*", "", "", "Y", "<F9>"});
    UnitConv conv;
    double result = 0;
    EXPECT_EQ(Find("BOX", "KG", 2, &result, &conv), -1) << keys.Transcript();
    EXPECT_EQ(result, 10);
  }
  EXPECT_EQ(Stored("BOX", "KG"), "* 5");
  // The reverse row keeps the factor and swaps the method, so 10 KG / 5 gives 2 boxes below.
  EXPECT_EQ(Stored("KG", "BOX"), "/ 5");
  UnitConv conv;
  double result = 0;
  // With no keys to offer, the conversion has to come from the row stored a moment ago.
  ScriptedKeys none({});
  EXPECT_EQ(Find("KG", "BOX", 10, &result, &conv), -1);
  EXPECT_EQ(result, 2);
}

TEST_P(UnitConvTest, TheScreenRefusesBadEntries) {
  Unit("BOX", 0);
  Unit("KG", 2);
  struct Case {
    std::vector<std::string> keys;
    const char* message;
  } cases[] = {
      {{"1.123456", "*", "", "", "N", "<F9>", "<ENTER>", "2", "<F9>"}, "bad_dec_plcs"},
      {{"", "*", "", "", "N", "<F9>", "<ENTER>", "2", "<F9>"}, "blank_factor"},
      {{"-1", "*", "", "", "N", "<F9>", "<ENTER>", "2", "<F9>"}, "le_zero_factor"},
      {{"2", "x", "", "", "N", "<F9>", "<ENTER>", "*", "<F9>"}, "invalid_method"},
      {{"2", "*", "-1", "", "N", "<F9>", "<ENTER>", "0", "<F9>"}, "invalid_ftot_break"},
      {{"2", "*", "", "-1", "N", "<F9>", "<ENTER>", "0", "<F9>"}, "invalid_ttof_break"},
      {{"2", "*", "", "", "X", "<F9>", "<ENTER>", "N", "<F9>"}, "invalid_write"},
  };
  // The cases share one set of tables. If one of them stored its conversion, the next would find
  // it and never show the screen.
  for (const Case& c : cases) {
    ScriptedKeys keys(c.keys);
    UnitConv conv;
    double result = 0;
    // The message text is looked up under the conversion screen's application, and the previous
    // one is put back before the call under test.
    fw::saveapp();
    fw::setapp("st", "st_unit_conv");
    const std::string text = tptest::Msg(c.message);
    fw::restapp();
    EXPECT_EQ(Find("BOX", "KG", 3, &result, &conv), -1) << c.message << keys.Transcript();
    EXPECT_EQ(result, 6) << c.message;
    EXPECT_TRUE(keys.Shows(text)) << c.message << keys.Transcript();
  }
  EXPECT_EQ(Stored("BOX", "KG"), "") << "write_to_file N stores nothing";
}

TEST_P(UnitConvTest, RoundingCheck) {
  Unit("EA", 0);
  Unit("KG", 2);
  Unit("G", 1);
  Conv("EA", "KG", '/', 3);
  Conv("G", "KG", '*', 3);
  UnitConv conv;
  double result = 0;
  {
    ScriptedKeys keys({"<ENTER>"});
    // One EA is the smallest step of a unit without decimals, and 1 / 3 does not fit the two
    // decimals of KG, so the conversion is refused.
    EXPECT_EQ(Find("EA", "KG", 1, &result, &conv), 0) << "STCHECKDEC absent counts as Y";
    fw::setapp("st", "st_unit_conv");
    EXPECT_TRUE(keys.Shows(fw::fmsg("round_error", "EA    ", nullptr))) << keys.Transcript();
  }
  EXPECT_EQ(Find("EA", "KG", 1, &result, &conv, 0), -1) << "not interactive: no check";
  EXPECT_DOUBLE_EQ(result, 1.0 / 3);
  // 0.1 x 3 is 30 hundredths although the double is 30.000000000000004.
  EXPECT_EQ(Find("G", "KG", 1, &result, &conv), -1);
  EXPECT_DOUBLE_EQ(result, 3);
  // '/' 4 gives 25 hundredths: exact.
  Conv("EA", "PK", '/', 4);
  Unit("PK", 2);
  EXPECT_EQ(Find("EA", "PK", 1, &result, &conv), -1);
  EXPECT_EQ(result, 0.25);
  // 'R' skips the check.
  Conv("KG", "EA", 'R', 3);
  EXPECT_EQ(Find("KG", "EA", 2, &result, &conv), -1);
  EXPECT_EQ(result, 1.5);
}

TEST_P(UnitConvTest, WarningLetterAsks) {
  Set("STCHECKDEC", "W");
  Unit("EA", 0);
  Unit("KG", 2);
  Conv("EA", "KG", '/', 3);
  UnitConv conv;
  double result = 0;
  {
    ScriptedKeys keys({"<F9>"});
    // 3 / 3 is exactly 1, but the check looks at the smallest step of EA, not at the quantity.
    // With W the operator may accept it by F9.
    EXPECT_EQ(Find("EA", "KG", 3, &result, &conv), -1);
    EXPECT_EQ(result, 1);
  }
  ScriptedKeys keys({"<F1>"});
  int abandon = 0;
  UnitRow f = Buffer("EA"), t = Buffer("KG");
  // Buffer fills in the codes alone, so the pair is checked before the two rows are used for
  // verifying.
  ASSERT_EQ(unit_pair_check(&f, &t, "", ""), -1);
  conv.conv_method[0] = '/';
  conv.conv_factor = 3;
  EXPECT_EQ(unit_conv_verify_apply(&f, &t, &conv, 3, &result, 'W', &abandon), 0);
  // The flag tells the caller that the operator gave up, which the return value 0 alone does not
  // say.
  EXPECT_EQ(abandon, -1);
}

TEST_P(UnitConvTest, ApplyNeverDividesByZero) {
  UnitConv conv{};
  double result = 99;
  conv.conv_method[0] = '/';
  conv.conv_factor = 0;
  // Two keys stand ready for the two calls that are refused, the zero divisor and the unknown
  // method x.
  ScriptedKeys keys({"<ENTER>", "<ENTER>"});
  EXPECT_EQ(unit_conv_apply(5, &conv, &result), 0);
  conv.conv_method[0] = 'R';
  conv.conv_factor = 6;
  // R would divide by the quantity, so a quantity of 0 is answered with 0 and counts as converted.
  EXPECT_EQ(unit_conv_apply(0, &conv, &result), -1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(unit_conv_apply(3, &conv, &result), -1);
  EXPECT_EQ(result, 2);
  conv.conv_method[0] = 'x';
  EXPECT_EQ(unit_conv_apply(3, &conv, &result), 0);
}

TEST_P(UnitConvTest, ProductConversionsOverrideAndDerive) {
  // The feature and the STALTUNIT key are both set before any product conversion is looked up.
  Install("DA0326");
  Set("STALTUNIT", "YES");
  for (const char* u : {"EA", "BOX", "CASE", "PAL", "PAIR", "TRAY"}) Unit(u, 0);
  Conv("BOX", "EA", '*', 12);
  ProductConv("P1", "BOX", "EA", '*', 10);
  Conv("CASE", "BOX", '*', 4);
  Conv("EA", "PAIR", '/', 2);
  ProductConv("P1", "PAL", "BOX", '*', 20);
  ProductConv("P1", "TRAY", "BOX", '*', 0);  // a zero factor converts nothing
  UnitConv conv;
  double result = 0;
  EXPECT_EQ(Find("BOX", "EA", 1, &result, &conv), -1);
  EXPECT_EQ(result, 10) << "the product row wins";
  // Stage 1: product PAL -> BOX, general BOX -> EA? No: BOX -> EA of the
  // general table is 12.
  EXPECT_EQ(unit_conv_product("P1", "PAL", "EA", " ", &conv), -1);
  // 20 x 12 = 240. The product's own 10 for BOX to EA is not used in this stage.
  EXPECT_EQ(static_cast<double>(conv.conv_factor), 240);
  // Stage 2: general CASE -> BOX, product BOX -> EA.
  EXPECT_EQ(unit_conv_product("P1", "CASE", "EA", " ", &conv), -1);
  // 4 x 10 = 40, this time with the product's factor for the second step.
  EXPECT_EQ(static_cast<double>(conv.conv_factor), 40);
  EXPECT_EQ(conv.conv_method[0], '*');
  EXPECT_EQ(std::string(conv.key, 13), "CASE  EA     ");
  // Stages 3A and 3B: general CASE -> BOX, product BOX -> EA, general EA -> PAIR.
  EXPECT_EQ(unit_conv_product("P1", "CASE", "PAIR", " ", &conv), -1);
  // 4 x 10 / 2 = 20: the division by 2 is folded into a single * factor.
  EXPECT_EQ(static_cast<double>(conv.conv_factor), 20);
  EXPECT_EQ(conv.conv_method[0], '*');
  EXPECT_EQ(unit_conv_product("P1", "TRAY", "EA", " ", &conv), 0);
  // General rows alone would give 4 x 12, but at least one step has to come from a product row,
  // and P2 has none.
  EXPECT_EQ(unit_conv_product("P2", "CASE", "EA", " ", &conv), 0) << "another product";
  EXPECT_EQ(Stored("CASE", "EA"), "") << "derived conversions are not stored";
}

TEST_P(UnitConvTest, SilentCallersMissNoScreen) {
  Install("DA0514");
  Unit("EA", 0);
  Unit("BOX", 0);
  ScriptedKeys keys({});
  UnitConv conv;
  double result = 0;
  // The call is marked interactive, yet caller 99 gets a plain 0 under this feature.
  EXPECT_EQ(Find("EA", "BOX", 1, &result, &conv, 1, 99), 0);
  EXPECT_FALSE(keys.Shows("Unit conversion"));
}

TEST_P(UnitConvTest, MissingConversionsAndUnitsAreLogged) {
  Set("STCHECKDEC", "N");
  Unit("EA", 0);
  Unit("BOX", 0);
  Conv("EA", "BOX", '/', 12);
  Install("DA0514");
  DistUnits block{};
  // The slots cover the same unit, a blank, a unit with a conversion, and two units that are not
  // defined, XX and KG.
  const char* units[5] = {"EA", "", "BOX", "XX", "KG"};
  for (int i = 0; i < 5; ++i) std::snprintf(block.unit[i], 7, "%-6.6s", units[i]);
  // A marker value: it survives only if the blank slot is left untouched.
  block.qty[1] = 5;
  ScriptedKeys keys({"<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>"});
  dist_units_convert("EA", 24, 0, "P1", &block, "ORD1", 0);
  // The unary plus makes a temporary value, so gtest does not bind a reference to the member
  // itself.
  EXPECT_EQ(+block.qty[0], 24);
  EXPECT_EQ(+block.qty[1], 5) << "a blank slot is skipped";
  EXPECT_EQ(+block.qty[2], 2);
  EXPECT_EQ(+block.qty[3], 0);
  // One line each for XX and KG. The second call adds none, although its quantity differs.
  EXPECT_EQ(RunLogLinesWith("missing_conversion"), 2);
  dist_units_convert("EA", 12, 0, "P1", &block, "ORD1", 0);
  EXPECT_EQ(RunLogLinesWith("missing_conversion"), 2) << "logged once per change";
  EXPECT_EQ(+block.qty[2], 1);

  const char slots[5][7] = {"EA", "BOX", "", "", ""};
  char texts[5][22];
  char alt[22];
  EXPECT_EQ(dist_units_factors("EA", "BOX", "P1", slots, texts, "ORD1", alt, 2), -1);
  EXPECT_EQ(std::string(texts[0]), "1.00                ");
  // The stored row divides EA by 12 to get BOX, and the text gives the same 12, left-aligned in 20
  // characters with the 2 decimals asked for.
  EXPECT_EQ(std::string(texts[1]), "12.00               ");
  EXPECT_EQ(std::string(texts[2]), "");
  EXPECT_EQ(dist_units_factors("XX", nullptr, "P1", slots, texts, "ORD1", alt, 2), 0);

  dist_units_check(&block, 3, 1);
  EXPECT_EQ(std::string(block.unit[3]), "      ") << "an undefined unit is blanked";
  EXPECT_EQ(RunLogLinesWith("missing_dstrbn_unit"), 2);
  EXPECT_EQ(+block.decimals[2], 0);
  EXPECT_EQ(block.dec_text[2][0], '0');
}

INSTANTIATE_TEST_SUITE_P(Engines, UnitConvTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
