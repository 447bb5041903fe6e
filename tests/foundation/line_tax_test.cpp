// Line tax, minimum-unit rounding, margins and pack counts of order lines.
#include "foundation/line_tax.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "salesdocs/legal_paper.h"
#include "foundation/vat_codes.h"
#include "framework/syskeys.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Fixture for tests that build customer, order and line records as raw byte images, so each field
// is placed by its offset. The ASSERT in a row helper leaves just that helper when a write fails,
// and the test body goes on.
class LineTaxTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // Reset on both sides of a test, so that a minimum unit set by one test cannot carry over into
    // the next.
    min_unit_reset();
  }
  void TearDown() override {
    min_unit_reset();
    tptest::EngineTest::TearDown();
  }
  // The code goes to offset 0 (up to 10 characters) and the flag to offset 652 (up to 3). The rest
  // of the row stays zero, so an empty flag reads as an empty string.
  static void Customer(const char* code, const char* flag) {
    std::vector<char> row(2048, '\0');
    std::snprintf(row.data(), 11, "%s", code);
    std::snprintf(row.data() + 652, 4, "%s", flag);
    ASSERT_EQ(file_write(kCustomerTable, 2, row.data(), 0), 1);
  }
  // The customer code at offset 22 is the link from an order to the flag written by Customer.
  // Rounding by order number depends on both rows.
  static void Order(const char* order, const char* customer) {
    std::vector<char> row(1542, '\0');
    std::snprintf(row.data(), 11, "%s", order);
    std::snprintf(row.data() + 22, 9, "%s", customer);
    ASSERT_EQ(file_write(kOrderHeaderTable, 2, row.data(), 0), 1);
  }
  // The rate is a percentage: 20 gives a VAT of 20 on a net of 100.
  static void Vat(const char* code, double rate) {
    cevat_row row{};
    std::snprintf(row.code, sizeof row.code, "%s", code);
    row.rate = rate;
    ASSERT_EQ(file_write(kCevatTable, 2, &row, 0), 1);
  }
  // Copied byte by byte because offsets such as 443 and 451 are not aligned for a double, so a
  // cast pointer would be undefined behaviour. GetD reads the same way.
  static void PutD(std::vector<char>& row, int offset, double v) {
    std::memcpy(row.data() + offset, &v, sizeof v);
  }
  static double GetD(const std::vector<char>& row, int offset) {
    double v;
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
  }
};

TEST_P(LineTaxTest, AmountsRoundToTheMinimumUnitForCustomersWithoutTheFlag) {
  Customer("ROUND", "");
  Customer("EXACT", "USD");
  Order("ORD1", "ROUND");
  Order("ORD2", "EXACT");
  // Worked with a unit of 0.05: 2.47 is 49.4 units, so 49 units or 2.45; 1.23 is 24.6 units, so 25
  // or 1.25. A half goes up: 0.25 is 2.5 units of 0.10 and gives 0.30. A flagged customer, an
  // unknown order or a unit of 0 leaves the amount as it was.
  struct Case {
    const char* unit;
    int table;
    const char* key;
    double amount;
    double expected;
  } cases[] = {
      {"0.05", kOrderHeaderTable, "ORD1", 2.47, 2.45},
      {"0.05", kOrderHeaderTable, "ORD1", 1.23, 1.25},
      {"0.05", kOrderHeaderTable, "ORD1", -1.22, -1.20},
      {"0.05", kOrderHeaderTable, "ORD2", 2.47, 2.47},
      {"0.05", kCustomerTable, "ROUND", 2.47, 2.45},
      {"0.05", kOrderHeaderTable, "NOORDER", 2.47, 2.47},
      {"0.10", kCustomerTable, "ROUND", 0.25, 0.30},  // not 0.20
      {"0", kCustomerTable, "ROUND", 2.47, 2.47},
  };
  for (const Case& c : cases) {
    fw::syskey_write("CEMINUNIT", c.unit);
    // Must follow the write of the key, so that the next rounding works with this case's unit.
    min_unit_reset();
    EXPECT_DOUBLE_EQ(min_unit_round(c.amount, c.table, c.key), c.expected)
        << c.unit << " " << c.key << " " << c.amount;
  }
}

TEST_P(LineTaxTest, OrderLineVatInclusiveAndExclusive) {
  Vat("S", 20);
  Vat("T", 5);
  // With both codes the rates add up to 25%. Inclusive 125 is 125 / 1.25 = 100 net and 25 VAT.
  // Exclusive 100 gives 25 VAT on the amount itself, while the net stored in the line is still 100
  // / 1.25 = 80.
  struct Case {
    char inclusive;
    const char* second;
    double amount;
    double vat;
    double net;  // when a second tax code sets it
  } cases[] = {
      {'Y', "", 120, 20, 0},
      {'N', "", 100, 20, 0},
      {'Y', "T", 125, 25, 100},  // 20% and 5% of the net of 100
      {'N', "T", 100, 25, 80},
  };
  for (const Case& c : cases) {
    std::vector<char> line(kOrderLineLength, '\0');
    // No header row exists for this order number, the case in which min_unit_round leaves an
    // amount unrounded.
    std::snprintf(line.data(), 11, "NOORDER");
    // In an order line the first tax code is at 700, the second at 704 and the inclusive flag at
    // 437.
    std::snprintf(line.data() + 700, 4, "S");
    std::snprintf(line.data() + 704, 4, "%s", c.second);
    line[437] = c.inclusive;
    EXPECT_DOUBLE_EQ(order_line_vat(c.amount, line.data(), 2, nullptr), c.vat)
        << c.inclusive << c.second;
    // The cases with one code carry 0 as a filler for the net, so the field is compared only when
    // a second code is given.
    if (*c.second) {
      EXPECT_DOUBLE_EQ(GetD(line, 250), c.net);
    }
  }
}

// An inclusive gross of 120 at 20% is split into a net of 100 at offset 250 and a VAT of 20 at
// 443. The call returns 0 and accepts null for its last two records.
TEST_P(LineTaxTest, GrossLineFillsNetAndVat) {
  Vat("S", 20);
  std::vector<char> line(kOrderLineLength, '\0');
  std::snprintf(line.data(), 11, "NOORDER");
  std::snprintf(line.data() + 700, 4, "S");
  line[437] = 'Y';
  const char document[200] = {};
  EXPECT_EQ(lp_gross_line(120, line.data(), 2, document, nullptr, nullptr), 0);
  EXPECT_DOUBLE_EQ(GetD(line, 443), 20);
  EXPECT_DOUBLE_EQ(GetD(line, 250), 100);
  EXPECT_DOUBLE_EQ(GetD(line, 451), 20);
}

TEST_P(LineTaxTest, MarginsStayWithinTheirBounds) {
  // The margin is (total - cost) / total in percent, held between -99 and 100. Cost 250 on 100
  // would be -150 and becomes -99; cost -50 would be 150 and becomes 100. A total of 0 gives 0, as
  // there is nothing to divide by.
  struct Case {
    double total;
    double cost;
    double margin;
  } cases[] = {{100, 250, -99}, {100, 40, 60}, {100, -50, 100}, {0, 10, 0}};
  for (const Case& c : cases) {
    std::vector<char> line(kOrderLineLength, '\0');
    PutD(line, 234, c.total);
    PutD(line, 266, c.cost);
    line_margin(line.data(), nullptr, 2, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(GetD(line, 258), c.margin) << c.total << " " << c.cost;
  }
}

TEST_P(LineTaxTest, PacksRoundUpAndBonusLinesCountNothing) {
  std::vector<char> item(200, '\0');
  std::vector<char> line(kOrderLineLength, '\0');
  // Quantity 10 in packs of 4 is 2.5 and counts as 3. A pack size of 0 or below counts like 1, so
  // the quantity comes back unchanged. A 'b' in byte 16 of the line marks a bonus line and gives
  // 0.
  struct Case {
    int pack;
    double quantity;
    char bonus;
    double packs;
  } cases[] = {{4, 10, 0, 3}, {5, 10, 0, 2}, {0, 10, 0, 10}, {-2, 3, 0, 3}, {4, 10, 'b', 0}};
  for (const Case& c : cases) {
    std::memcpy(item.data() + 15, &c.pack, sizeof c.pack);
    line[16] = c.bonus;
    EXPECT_DOUBLE_EQ(pack_count(line.data(), item.data(), c.quantity, nullptr), c.packs)
        << c.pack << " " << c.quantity;
  }
  // The excise record holds the rate at 31, the inclusive flag at 15 and the resulting amount at
  // 23. An inclusive 110 at 10% contains 10.
  std::vector<char> excise(64, '\0');
  double rate = 10;
  std::memcpy(excise.data() + 31, &rate, sizeof rate);
  excise[15] = 'Y';
  line_excise(excise.data(), 110, 2);
  EXPECT_DOUBLE_EQ(GetD(excise, 23), 10);
  // The record still holds 10 from the call before, so the 0 expected below shows that the amount
  // is cleared and not merely left alone.
  excise[17] = 'y';
  line_excise(excise.data(), 110, 2);
  EXPECT_DOUBLE_EQ(GetD(excise, 23), 0);
}

// Purchase-order lines: the net and inclusive flag live in the line header.
class PoLineTaxTest : public LineTaxTest {
 protected:
  void SetUp() override {
    LineTaxTest::SetUp();
    // A skip in the base SetUp returns only from that function. Without this check the VAT rows
    // would be written for a test that is not going to run.
    if (IsSkipped()) return;
    features_reset_caches();
    // po_line_header() hands out one shared header that calls read and change, so it is cleared
    // before and after each test.
    po_line_header() = PoLineHeader{};
    Vat("S", 20);
    Vat("T", 5);
  }
  void TearDown() override {
    // The variable is removed before the caches are reset; the other way round, a look-up in
    // between could store the old setting again.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    po_line_header() = PoLineHeader{};
    LineTaxTest::TearDown();
  }
  static void LegalPaper(const char* type) {
    fw::syskey_write("LEGALPAPER", type);
    features_reset_caches();
  }
  // A purchase-order line has its tax codes at 642 and 646 and its quantity at 200, unlike the
  // order line used by the base fixture.
  static std::vector<char> Line(const char* second, double quantity = 0) {
    std::vector<char> line(kPoLineLength, '\0');
    std::snprintf(line.data() + 642, 4, "S");
    std::snprintf(line.data() + 646, 4, "%s", second);
    PutD(line, 200, quantity);
    return line;
  }
  // Writes a row of table 191 with the code at 0 and the percentage at 66, which the India test
  // expects to be found by code.
  static void ExciseCode(const char* code, double rate) {
    std::vector<char> row(74, '\0');
    std::snprintf(row.data(), 4, "%s", code);
    std::memcpy(row.data() + 66, &rate, sizeof rate);
    ASSERT_EQ(file_write(191, 2, row.data(), 0), 1);
  }
};

TEST_P(PoLineTaxTest, LineVatFollowsTheHeadersInclusiveFlag) {
  struct Case {
    char inclusive;
    const char* second;
    double amount;
    double vat;
    double net;  // the header's net after the call (set only with a second code)
  } cases[] = {
      {'N', "", 100, 20, -1},
      {'Y', "", 120, 20, -1},
      {'Y', "T", 125, 20, 100},  // 20% of the net of 100
      {'N', "T", 100, 20, 80},   // the net is set, the VAT is of the amount
  };
  for (const Case& c : cases) {
    // The net starts at -1, a value no calculation here gives, so an untouched net can be told
    // from one that was set.
    po_line_header() = PoLineHeader{-1, c.inclusive};
    std::vector<char> line = Line(c.second);
    EXPECT_DOUBLE_EQ(po_line_vat(c.amount, line.data(), 2), c.vat) << c.inclusive << c.second;
    EXPECT_DOUBLE_EQ(po_line_header().net, c.net) << c.inclusive << c.second;
  }
}

TEST_P(PoLineTaxTest, GrossLineFillsVatSecondTaxAndTheHeadersNet) {
  // The two taxes are kept apart: 125 inclusive gives 20 at 401 and 5 at 650. For the exclusive
  // line with two codes the header ends with a net of 100, where po_line_vat on its own leaves 80.
  struct Case {
    char inclusive;
    const char* second;
    double amount;
    double vat;
    double tax;
    double net;
  } cases[] = {
      {'Y', "", 120, 20, 0, 100},
      {'N', "", 100, 20, 0, 100},
      {'Y', "T", 125, 20, 5, 100},
      {'N', "T", 100, 20, 5, 100},
  };
  for (const Case& c : cases) {
    po_line_header() = PoLineHeader{0, c.inclusive};
    std::vector<char> line = Line(c.second);
    const char document[200] = {};
    EXPECT_EQ(lp_gross_po_line(c.amount, line.data(), 2, document, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(GetD(line, 401), c.vat) << c.inclusive << c.second;
    EXPECT_DOUBLE_EQ(GetD(line, 409), 20);
    EXPECT_DOUBLE_EQ(GetD(line, 650), c.tax) << c.inclusive << c.second;
    EXPECT_DOUBLE_EQ(GetD(line, 658), *c.second ? 5 : 0);
    EXPECT_DOUBLE_EQ(po_line_header().net, c.net) << c.inclusive << c.second;
  }
}

TEST_P(PoLineTaxTest, IndiaWorksOutTheExciseAndAddsAnExclusiveOne) {
  LegalPaper("INDIA");
  ExciseCode("EX1", 10);
  // Exclusive: 100 plus 10% excise is 110, and 20% of that is 22. Inclusive: 110 already contains
  // the 10, so VAT is again 22 and the net 100.
  struct Case {
    char excise_inclusive;
    double amount;
    double excise;
    double vat;
    double net;
  } cases[] = {
      {'N', 100, 10, 22, 100},  // 10 added: VAT on 110, net without the excise
      {'Y', 110, 10, 22, 100},
  };
  for (const Case& c : cases) {
    po_line_header() = PoLineHeader{0, 'N'};
    std::vector<char> line = Line("");
    std::vector<char> excise(kExciseRecordLength, '\0');
    std::snprintf(excise.data() + 11, 4, "EX1");
    excise[15] = c.excise_inclusive;
    const char document[200] = {};
    lp_gross_po_line(c.amount, line.data(), 2, document, nullptr, excise.data());
    // The record was zero-filled apart from code and flag, so this rate can only have come from
    // the EX1 row.
    EXPECT_DOUBLE_EQ(GetD(excise, 31), 10) << c.excise_inclusive;
    EXPECT_DOUBLE_EQ(GetD(excise, 23), c.excise) << c.excise_inclusive;
    EXPECT_DOUBLE_EQ(GetD(line, 401), c.vat) << c.excise_inclusive;
    EXPECT_DOUBLE_EQ(po_line_header().net, c.net) << c.excise_inclusive;
  }
}

TEST_P(PoLineTaxTest, SecondTaxBaseOfUnitValuesTimesTheQuantity) {
  setenv("TALLYPORT_FEATURES", "DA0483", 1);
  features_reset_caches();
  po_line_header() = PoLineHeader{0, 'N'};
  std::vector<char> line = Line("T", 4);
  std::vector<char> excise(kExciseRecordLength, '\0');
  // With the feature on, the base is this unit value times the line's quantity, 4 x 50 = 200. The
  // plain amount of 100 would give a tax of 5 instead of 10.
  PutD(excise, 47, 50);
  const char document[200] = {};
  lp_gross_po_line(100, line.data(), 2, document, nullptr, excise.data());
  EXPECT_DOUBLE_EQ(GetD(line, 650), 10);  // 5% of 4 x 50
}

TEST_P(PoLineTaxTest, LegalPaperTakesTheStoredTaxesAndThePriceBase) {
  LegalPaper("INVOICE");
  fw::syskey_write("LPGROSCALC", "YES");
  std::vector<char> line = Line("T");
  // With these two keys set, the amounts already in the line are rounded to 2 decimals and added,
  // 12.34 + 1.01, in place of 20% of 100.
  PutD(line, 401, 12.344);
  PutD(line, 650, 1.006);
  po_line_header() = PoLineHeader{0, 'N'};
  EXPECT_DOUBLE_EQ(po_line_vat(100, line.data(), 2), 12.34 + 1.01);
  EXPECT_DOUBLE_EQ(po_line_header().net, 80);  // the second code still sets the net

  struct Case {
    double quantity;
    char operation;
    double vat;
  } cases[] = {
      {0, '1', 40},     // base at 441 (200) x multiplier 1
      {3, '1', 20},     // base at 433 (100)
      {0.0000001, '1', 40},  // a quantity of 0 at 6 decimals
      {3, '2', 0},      // another operation: no VAT
  };
  for (const Case& c : cases) {
    po_line_header() = PoLineHeader{0, 'N'};
    std::vector<char> gross = Line("", c.quantity);
    PutD(gross, 433, 100);
    PutD(gross, 441, 200);
    PutD(gross, 457, 1);
    // Filled with 99 beforehand, so the case that expects 0 proves the field is overwritten.
    PutD(gross, 401, 99);
    char document[200] = {};
    document[75] = c.operation;
    lp_gross_po_line(1, gross.data(), 2, document, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(GetD(gross, 401), c.vat) << c.quantity << c.operation;
  }
}

TEST_P(PoLineTaxTest, AnUnreadableIcmsStateIsReported) {
  LegalPaper("INVOICE");
  std::vector<char> lp(512, '\0');
  lp[300] = 'y';
  std::snprintf(lp.data() + 69, 4, "SP");
  // The order of the cases matters: the state row written for the second one stays in the table,
  // so the case without it has to run first.
  struct Case {
    bool state_row;
    bool popup;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    if (c.state_row) {
      std::vector<char> state(129, '\0');
      std::snprintf(state.data(), 4, "SP");
      PutD(state, 121, 80);
      ASSERT_TRUE(lp_write(4, 1, state.data(), 7));
    }
    // The scripted Return is there to answer the message when it appears.
    tptest::ScriptedKeys keys({"<RETURN>"});
    po_line_header() = PoLineHeader{0, 'N'};
    std::vector<char> line = Line("");
    char document[200] = {};
    document[75] = '1';
    lp_gross_po_line(100, line.data(), 2, document, lp.data(), nullptr);
    EXPECT_EQ(keys.Shows("ICMS details"), c.popup) << keys.Transcript();
  }
}

TEST_P(LineTaxTest, SalesPriceBaseFollowsTheHeadersPriceBits) {
  fw::syskey_write("LEGALPAPER", "INVOICE");
  fw::syskey_write("LPGROSCALC", "YES");
  features_reset_caches();
  Vat("S", 10);
  // The bits choose the base, taxed at 10%. Bit 1 without bit 2 takes 200 from 515, also when bit
  // 4 is set (5). Bit 4 alone takes 300 from 523. The values 0, 2 and 3 take 100 from 507.
  struct Case {
    int bits;
    double vat;
  } cases[] = {{0, 10}, {2, 10}, {3, 10}, {1, 20}, {4, 30}, {5, 20}};
  for (const Case& c : cases) {
    std::vector<char> line(kOrderLineLength, '\0');
    std::snprintf(line.data(), 11, "NOORDER");
    std::snprintf(line.data() + 700, 4, "S");
    PutD(line, 507, 100);
    PutD(line, 515, 200);
    PutD(line, 523, 300);
    PutD(line, 531, 1);
    std::vector<char> lp(512, '\0');
    std::memcpy(lp.data() + 294, &c.bits, sizeof c.bits);
    char document[200] = {};
    document[71] = '1';
    lp_gross_line(0, line.data(), 2, document, lp.data(), nullptr);
    EXPECT_DOUBLE_EQ(GetD(line, 443), c.vat) << c.bits;
  }
  // This fixture's TearDown leaves the feature caches alone, so the test puts the setting back
  // itself.
  fw::syskey_write("LEGALPAPER", "");
  features_reset_caches();
}

// Both fixtures need their own instantiation: a test belongs to the fixture named in its TEST_P
// and is not repeated for a derived class.
INSTANTIATE_TEST_SUITE_P(Engines, LineTaxTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, PoLineTaxTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
