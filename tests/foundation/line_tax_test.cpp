// Line tax, minimum-unit rounding, margins and pack counts of order lines.
#include "foundation/line_tax.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/vat_codes.h"
#include "framework/syskeys.h"
#include "table/rowops.h"

namespace tp {
namespace {

class LineTaxTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    min_unit_reset();
  }
  void TearDown() override {
    min_unit_reset();
    tptest::EngineTest::TearDown();
  }
  static void Customer(const char* code, const char* flag) {
    std::vector<char> row(2048, '\0');
    std::snprintf(row.data(), 11, "%s", code);
    std::snprintf(row.data() + 652, 4, "%s", flag);
    ASSERT_EQ(file_write(kCustomerTable, 2, row.data(), 0), 1);
  }
  static void Order(const char* order, const char* customer) {
    std::vector<char> row(1542, '\0');
    std::snprintf(row.data(), 11, "%s", order);
    std::snprintf(row.data() + 22, 9, "%s", customer);
    ASSERT_EQ(file_write(kOrderHeaderTable, 2, row.data(), 0), 1);
  }
  static void Vat(const char* code, double rate) {
    cevat_row row{};
    std::snprintf(row.code, sizeof row.code, "%s", code);
    row.rate = rate;
    ASSERT_EQ(file_write(kCevatTable, 2, &row, 0), 1);
  }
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
    min_unit_reset();
    EXPECT_DOUBLE_EQ(min_unit_round(c.amount, c.table, c.key), c.expected)
        << c.unit << " " << c.key << " " << c.amount;
  }
}

TEST_P(LineTaxTest, OrderLineVatInclusiveAndExclusive) {
  Vat("S", 20);
  Vat("T", 5);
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
    std::snprintf(line.data(), 11, "NOORDER");
    std::snprintf(line.data() + 700, 4, "S");
    std::snprintf(line.data() + 704, 4, "%s", c.second);
    line[437] = c.inclusive;
    EXPECT_DOUBLE_EQ(order_line_vat(c.amount, line.data(), 2, nullptr), c.vat)
        << c.inclusive << c.second;
    if (*c.second) {
      EXPECT_DOUBLE_EQ(GetD(line, 250), c.net);
    }
  }
}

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
  std::vector<char> excise(64, '\0');
  double rate = 10;
  std::memcpy(excise.data() + 31, &rate, sizeof rate);
  excise[15] = 'Y';
  line_excise(excise.data(), 110, 2);
  EXPECT_DOUBLE_EQ(GetD(excise, 23), 10);
  excise[17] = 'y';
  line_excise(excise.data(), 110, 2);
  EXPECT_DOUBLE_EQ(GetD(excise, 23), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, LineTaxTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
