// Price and discount lookup of document lines, and typed prices and
// discounts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/scripted_keys.h"
#include "framework/dates.h"
#include "salesdocs/price_entry.h"
#include "salesdocs/price_lookup.h"
#include "salesdocs/units_env.h"

namespace tp {
namespace {

using tptest::ScriptedKeys;

// One sales line with its buffers and a context pointing into them.
struct Line {
  // These fields receive the results. Blank kinds, rate 1 and "*" operators are neutral starting
  // values, so amounts stay unconverted unless a lookup or a test changes them.
  char disc_kind = ' ', vat_incl = ' ';
  char price_unit[8] = "", line_op[4] = "*", pu_op[4] = "*";
  double pu_rate = 1;
  double pu_net = 0, pu_list = 0, pu_disc = 0, lu_net = 0, lu_list = 0, lu_disc = 0, su_net = 0,
         su_list = 0, su_disc = 0;
  // The context holds addresses of the members above, so it is valid only while this object exists
  // at the same place.
  PriceCtx ctx;
  // The quantity serves as both line and stock quantity. The date text is turned into a day number
  // by datchk before it reaches the context.
  Line(double qty, const char* date) {
    ctx.line_qty = ctx.line_stock_qty = qty;
    ctx.price_date = fw::datchk(date);
    ctx.price_list = "L1 ";
    ctx.account = "CUST1";
    ctx.account_disc = "A1";
    ctx.product = "PROD1";
    // The list check has a product of its own in the context, set here to the product being
    // priced.
    ctx.check_product = "PROD1";
    ctx.product_disc = "PD1";
    ctx.stock_unit = "EA";
    ctx.line_unit = "EA";
    ctx.disc_kind = &disc_kind;
    ctx.vat_incl = &vat_incl;
    ctx.price_unit = price_unit;
    ctx.line_op = line_op;
    ctx.pu_op = pu_op;
    ctx.pu_rate = &pu_rate;
    ctx.pu_net = &pu_net, ctx.pu_list = &pu_list, ctx.pu_disc = &pu_disc;
    ctx.lu_net = &lu_net, ctx.lu_list = &lu_list, ctx.lu_disc = &lu_disc;
    ctx.su_net = &su_net, ctx.su_list = &su_list, ctx.su_disc = &su_disc;
  }
  // A copied object would have a context that still points into the original's buffers, so copying
  // is ruled out.
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
};

class PricesTest : public tptest::UnitsTest {
 protected:
  // A sales list row; `from`/`to` make it dated (band "D1", "D2", ...).
  static void ListPrice(const char* list, const char* product, const char* customer, double price,
                        const char* band = "  ", const char* from = "", const char* to = "",
                        const char* unit = "") {
    PriceListRow row;
    std::memset(&row, 0, sizeof row);
    char key[40];
    // The sales key has 33 bytes: list 3, product 20, band 2, customer 8. A blank customer makes
    // the row general, and a blank band goes with undated rows.
    std::snprintf(key, sizeof key, "%-3.3s%-20.20s%-2.2s%-8.8s", list, product, band, customer);
    std::memcpy(row.key, key, 33);
    row.price = price;
    std::snprintf(row.unit, sizeof row.unit, "%s", unit);
    row.vat_incl = 'N';
    std::snprintf(row.start_date, sizeof row.start_date, "%s", from);
    std::snprintf(row.end_date, sizeof row.end_date, "%s", to);
    ASSERT_NE(file_write(kSalesListTable, 2, &row, 0), 0);
  }
  // The types used in these tests are '1' for a percentage, '2' for an amount, '3' for a special
  // net price and '5' for a percentage whose thresholds are compared with the line value and not
  // the quantity. An empty account, product or list leaves its part of the key blank.
  static void Discount(const char* account, const char* product, const char* list, char type,
                       std::initializer_list<std::pair<double, double>> breaks) {
    DiscountRow row;
    std::memset(&row, 0, sizeof row);
    std::snprintf(row.key, sizeof row.key, "%-4.4s/%-8.8s/%-3.3s", account, product, list);
    row.type = type;
    int i = 0;
    // The breaks are stored in the order given, from the lowest threshold up. Slots that are not
    // filled stay zero from the memset.
    for (const auto& [t, v] : breaks) {
      row.thresholds[i] = t;
      row.values[i] = v;
      ++i;
    }
    ASSERT_NE(file_write(kSalesDiscountTable, 2, &row, 0), 0);
  }
};

// Both limits belong to the range: 01/03 and 31/03 give 9, and the days directly outside give 10.
TEST_P(PricesTest, DatedPricesWinInsideTheirDates) {
  ListPrice("L1", "PROD1", "", 10);
  ListPrice("L1", "PROD1", "", 9, "D1", "01/03/26", "31/03/26");
  struct Case {
    const char* date;
    double price;
  } cases[] = {{"15/03/26", 9}, {"01/03/26", 9}, {"31/03/26", 9}, {"01/04/26", 10},
               {"28/02/26", 10}};
  for (const Case& c : cases) {
    Line line(1, c.date);
    EXPECT_EQ(price_lookup(&line.ctx), 2) << c.date;
    EXPECT_EQ(line.pu_list, c.price) << c.date;
    EXPECT_EQ(line.pu_net, c.price) << c.date;
    EXPECT_EQ(line.su_net, c.price) << c.date << ": units not in use, all triples alike";
  }
}

TEST_P(PricesTest, AccountPricesInTheMainOrTheOverrideStage) {
  ListPrice("L1", "PROD1", "", 10);
  ListPrice("L1", "PROD1", "CUST1", 8);
  // This discount exists for both lookups below, so its absence from the first result is a
  // decision of the lookup and not a lack of data.
  Discount("A1", "", "", '1', {{0, -10}});
  {
    Line line(1, "15/03/26");
    // With the account's price as an override, the net price is 8, the result is 4 and the 10%
    // discount is not applied.
    EXPECT_EQ(price_lookup(&line.ctx), 4);
    EXPECT_EQ(line.pu_net, 8);
    EXPECT_EQ(line.pu_disc, 0);
    EXPECT_EQ(line.disc_kind, ' ');
  }
  Line line(1, "15/03/26");
  // With this flag the account's price serves as the list price in the main stage. The discount
  // then applies, 8 less 10% is 7.2, and the result is 2.
  line.ctx.account_list_prices = 1;
  EXPECT_EQ(price_lookup(&line.ctx), 2);
  EXPECT_EQ(line.pu_list, 8);
  EXPECT_EQ(line.pu_net, 7.2);
  EXPECT_EQ(line.pu_disc, -10);
}

// A threshold is reached when the quantity equals it: 10 gives -10, 9.99 still gives -5, and 100
// stays on the last break. With a list price of 100 the net price is simply 100 plus the discount.
TEST_P(PricesTest, QuantityBreaks) {
  ListPrice("L1", "PROD1", "", 100);
  Discount("", "PD1", "", '1', {{0, -5}, {10, -10}, {50, -15}});
  struct Case {
    double qty;
    double discount;
  } cases[] = {{10, -10}, {9.99, -5}, {100, -15}, {50, -15}};
  for (const Case& c : cases) {
    Line line(c.qty, "15/03/26");
    EXPECT_EQ(price_lookup(&line.ctx), 2);
    EXPECT_EQ(line.pu_disc, c.discount) << c.qty;
    EXPECT_EQ(line.pu_net, 100 + c.discount) << c.qty;
  }
  // Quantity 0 gets no discount even though the first break starts at threshold 0.
  Line none(0, "15/03/26");
  EXPECT_EQ(price_lookup(&none.ctx), 2);
  EXPECT_EQ(none.pu_disc, 0) << "no quantity: no discount";
  // The switch is installed last because it would remove the discounts that the cases above rely
  // on.
  Install("DA0514");
  Line off(10, "15/03/26");
  EXPECT_EQ(price_lookup(&off.ctx), 2);
  EXPECT_EQ(off.pu_net, 100) << "DA0514: no discount row is read";
}

// Discount rows are tried from the most to the least specific: account, product and list, then
// account and product, then account and list, then the account alone. Product and list here mean
// the context's product_disc and price_list.
TEST_P(PricesTest, DiscountTypes) {
  ListPrice("L1", "PROD1", "", 12.5);
  // The line value is 100 times 12.5, which is 1250 and past the threshold 1000. The discount is
  // therefore 4%, and the net price is 12.
  Discount("A1", "PD1", "L1", '5', {{0, -2}, {1000, -4}});
  {
    Line line(100, "15/03/26");
    price_lookup(&line.ctx);
    EXPECT_EQ(line.pu_disc, -4) << "value 1250 reaches 1000";
    EXPECT_EQ(line.pu_net, 12);
  }
  Discount("A1", "PD1", "", '2', {{0, -1.5}});
  Discount("A1", "", "L1", '3', {{0, 11}});
  Discount("A1", "", "", '1', {{0, 0}, {5, -50}});
  Line line(1, "15/03/26");
  // Both rows for PD1 no longer match, so the row for A1 and list L1 decides and its special price
  // 11 becomes the net price.
  line.ctx.product_disc = "PD2";  // tries 1 and 2 find nothing
  EXPECT_EQ(price_lookup(&line.ctx), 2);
  EXPECT_EQ(line.pu_net, 11) << "a special price";
  ListPrice("L2", "PROD1", "", 12.5);
  Line two(1, "15/03/26");
  // No row exists for A1 and L2 at this point, so the lookup gets as far as the row for the
  // account alone.
  two.ctx.price_list = "L2";
  two.ctx.product_disc = "PD2";  // try 4: A1 alone
  EXPECT_EQ(price_lookup(&two.ctx), 2);
  EXPECT_EQ(two.pu_net, 12.5) << "first threshold and value 0: no breaks";
  Line amount(1, "15/03/26");
  amount.ctx.price_list = "L2";
  amount.ctx.account_disc = "A1";
  // This row is the most specific for list L2 and is written before the lookup reads the table.
  // The amount 1.5 comes off 12.5 to give 11. It shows in the kind 'Y' and the lower net price,
  // while the discount field stays 0.
  Discount("A1", "PD1", "L2", '2', {{0, -1.5}});
  EXPECT_EQ(price_lookup(&amount.ctx), 2);
  EXPECT_EQ(amount.pu_net, 11);
  EXPECT_EQ(amount.disc_kind, 'Y');
  EXPECT_EQ(amount.pu_disc, 0);
}

// The three discounts differ in value, so the result tells which row was used: -50 belongs to list
// ABC, -10 to list L1 and -5 to no list.
TEST_P(PricesTest, CheckedListsMustHoldTheProduct) {
  ListPrice("L1", "PROD1", "", 20);
  Set("OPCHECKPRC", "YES");
  Discount("A1", "PD1", "L1", '1', {{0, -10}});
  Discount("A1", "PD1", "", '1', {{0, -5}});
  // List ABC exists through another product, and PROD1 is on it only for CUST1. That account price
  // does not satisfy the check, so the discount tied to ABC is passed over and the row without a
  // list applies.
  ListPrice("ABC", "OTHER", "", 1);
  Line line(1, "15/03/26");
  line.ctx.price_list = "ABC";
  Discount("A1", "PD1", "ABC", '1', {{0, -50}});
  ListPrice("ABC", "PROD1", "CUST1", 20);
  line.ctx.account_list_prices = 1;
  EXPECT_EQ(price_lookup(&line.ctx), 2);
  EXPECT_EQ(line.pu_disc, -5) << "list ABC has no general row for the product";
}

TEST_P(PricesTest, CustomersWithALocationArePricedAtZero) {
  ListPrice("L1", "PROD1", "", 10);
  Install("DA0432");
  // The row is built by position: the account is padded to 8 bytes from the start, and the
  // location begins at byte 12. The bytes between and after them stay zero.
  char ext[23] = {};
  std::snprintf(ext, 11, "%-8.8s", "CUST1");
  std::snprintf(ext + 12, 11, "%s", "LOC1");
  ASSERT_NE(file_write(643, 2, ext, 0), 0);
  Line line(1, "15/03/26");
  EXPECT_EQ(price_lookup(&line.ctx), 2) << "the result is unchanged";
  for (double v : {line.pu_list, line.pu_net, line.lu_list, line.lu_net, line.su_list,
                   line.su_net}) {
    EXPECT_EQ(v, 0);
  }
  // CUST2 has no such row, so the same product keeps its price of 10 while the switch is still on.
  Line other(1, "15/03/26");
  other.ctx.account = "CUST2";
  price_lookup(&other.ctx);
  EXPECT_EQ(other.pu_net, 10);
}

// The list row is priced per BOX, and a BOX converts to 12 EA. The lookup divides 24 by 12 and
// reports both the amount and the price unit in the line unit.
TEST_P(PricesTest, PriceUnitsAreExpressedInTheLineUnit) {
  Set("STCHECKDEC", "N");
  Unit("EA", 0);
  Unit("BOX", 0);
  Conv("BOX", "EA", '*', 12);
  ListPrice("L1", "PROD1", "", 24, "  ", "", "", "BOX");
  Line line(1, "15/03/26");
  line.ctx.units_on = 1;
  EXPECT_EQ(price_lookup(&line.ctx), 2);
  EXPECT_STREQ(line.price_unit, "EA") << "the line unit";
  EXPECT_EQ(line.pu_list, 2) << "24 a box is 2 each";
  EXPECT_EQ(line.lu_list, 2);
  double su_list = 0, su_net = 0, su_disc = 0, lu_list = 0, lu_net = 0, lu_disc = 0;
  // The same conversion is called directly: rate 12 turns the price-unit amount 24 into 2 in the
  // line unit.
  price_amounts_derive("BOX", "EA", &su_list, &su_net, &su_disc, 24, 24, 0, &lu_list, &lu_net,
                       &lu_disc, 2, 1, "*", 12, "*", ' ');
  EXPECT_EQ(lu_list, 2);
  // Here the price unit equals the stock unit, so the stock-unit discount takes over the
  // price-unit value -1.
  price_amounts_derive("BOX", "BOX", &su_list, &su_net, &su_disc, 24, 20, -1, &lu_list, &lu_net,
                       &lu_disc, 2, 1, "*", 1, "*", ' ');
  EXPECT_EQ(lu_net, 20) << "rate 1 copies";
  EXPECT_EQ(su_disc, -1);
}

TEST_P(PricesTest, ChoosingTheQuantity) {
  Line line(3, "15/03/26");
  // A negative second quantity is used without a question. The call returns 3 as a positive
  // number, with the stock quantity 36 and flag 1.
  line.ctx.alt_qty = -3;
  line.ctx.alt_stock_qty = 36;
  double stock = 0;
  int flags = 0;
  EXPECT_EQ(price_qty_choose(&line.ctx, &stock, &flags), 3);
  EXPECT_EQ(stock, 36);
  EXPECT_EQ(flags, 1);
  Install("DA0194");
  // A positive second quantity that differs from the line's 3 leads to a question once DA0194 is
  // installed: F7 takes the second quantity 5, F9 the line's own 3.
  line.ctx.alt_qty = 5;
  line.ctx.alt_stock_qty = 5;
  // Clearing the flag shows that the 1 checked below was set by this call.
  flags = 0;
  {
    ScriptedKeys keys({"<F7>"});
    EXPECT_EQ(price_qty_choose(&line.ctx, &stock, &flags), 5);
    EXPECT_TRUE(keys.Shows("Original quantity")) << keys.Transcript();
  }
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(line.ctx.alt_chosen, 1);
  {
    ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(price_qty_choose(&line.ctx, &stock, &flags), 3);
  }
  line.ctx.alt_qty = 3;
  // The script is empty, so no key press is available for a question.
  ScriptedKeys none({});
  EXPECT_EQ(price_qty_choose(&line.ctx, &stock, &flags), 3) << "equal quantities: no question";
}

// A typed list price and discount on a line of rate 1 without full
// derivation.
struct Entry {
  // The text is a writable copy because price_validate empties it after an amount or "0%".
  char text[24] = "";
  double percentage = 0;
  double pu_disc = 0, lu_disc = 0, su_disc = 0, pu_list = 0, lu_list = 0, su_list = 0, pu_net = 0,
         lu_net = 0, su_net = 0;
  char disc_kind = ' ';
  int status = 0;
  PriceEntryBlock block;
  // The block receives addresses of this object's members, so results are read from the Entry
  // after the call.
  Entry(const char* list, const char* discount) {
    std::snprintf(text, sizeof text, "%s", discount);
    block.list_price_text = list;
    block.discount_text = text;
    block.percentage = &percentage;
    block.pu_disc = &pu_disc, block.lu_disc = &lu_disc, block.su_disc = &su_disc;
    block.pu_list = &pu_list, block.lu_list = &lu_list, block.su_list = &su_list;
    block.pu_net = &pu_net, block.lu_net = &lu_net, block.su_net = &su_net;
    block.disc_kind = &disc_kind;
    block.status = &status;
    block.units_on = 1;
  }
  // As with Line, a copy would keep a block that points into the first object.
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
};

TEST_P(PricesTest, TypedDiscounts) {
  ScriptedKeys keys({"<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>"});
  {
    Entry e("50.00", "10%");
    EXPECT_EQ(price_validate(&e.block), 1);
    EXPECT_EQ(e.pu_disc, -10);
    EXPECT_EQ(e.pu_net, 45);
    EXPECT_EQ(e.su_net, 45);
    EXPECT_EQ(e.disc_kind, ' ');
  }
  {
    // A negative percentage is a surcharge: 50 plus 5% is 52.5.
    Entry e("50.00", "-5%");
    EXPECT_EQ(price_validate(&e.block), 1);
    EXPECT_EQ(e.pu_net, 52.5);
  }
  struct Refusal {
    const char* list;
    const char* discount;
    const char* message;
  } refusals[] = {{"50", "101%", "discount_invalid"},
                  {"50", "abc", "disc_invalid_format"},
                  {"10", "12.5", "disc_greater_price"},
                  {"x", "", "list_price_invalid"}};
  for (const Refusal& r : refusals) {
    Entry e(r.list, r.discount);
    EXPECT_EQ(price_validate(&e.block), 0) << r.discount;
    EXPECT_TRUE(keys.Shows(tptest::Msg(r.message))) << r.message;
    // A refused discount sets the status to 2, while a refused list price leaves it at 0, which
    // lets the caller tell the two apart.
    EXPECT_EQ(e.status, std::strcmp(r.message, "list_price_invalid") == 0 ? 0 : 2) << r.message;
  }
  {
    Entry e("10", "2.5");
    EXPECT_EQ(price_validate(&e.block), 1);
    EXPECT_EQ(e.pu_net, 7.5);
    EXPECT_EQ(e.lu_net, 7.5);
    EXPECT_EQ(e.su_net, 7.5);
    // An amount discount is absorbed into the net prices: the three discount fields are 0, the
    // text is emptied and the kind 'Y' records how the price came about.
    EXPECT_EQ(e.pu_disc + e.lu_disc + e.su_disc, 0);
    EXPECT_EQ(e.disc_kind, 'Y');
    EXPECT_STREQ(e.text, "");
  }
  {
    Entry e("10", " spec");
    // The net price must be set beforehand, since a special price takes it over as it stands. The
    // leading blank and the lower case of the text are accepted.
    e.pu_net = 8;
    EXPECT_EQ(price_validate(&e.block), 1);
    EXPECT_EQ(e.pu_net, 8) << "a special price keeps the net price";
  }
  {
    Entry e("10", "free");
    EXPECT_EQ(price_validate(&e.block), 1);
    EXPECT_EQ(e.pu_net, 0);
    EXPECT_EQ(e.pu_list, 10);
  }
  {
    Entry e("10", "");
    EXPECT_EQ(price_validate(&e.block), 1);
    EXPECT_EQ(e.su_net, 10);
  }
  {
    Entry e("10", "0%");
    // The net price 9 differs from the list price to separate "0%" from an empty discount, which
    // would set the net price to 10.
    e.pu_net = 9;
    EXPECT_EQ(price_validate(&e.block), 1);
    EXPECT_STREQ(e.text, "");
    EXPECT_EQ(e.pu_net, 9) << "0% leaves the amounts";
  }
}

TEST_P(PricesTest, ListChecksAndCosts) {
  // One ENTER is queued for each check below that is expected to return 0.
  ScriptedKeys keys({"<ENTER>", "<ENTER>", "<ENTER>"});
  // The fourth argument decides on a blank list: 0 accepts it and 1 refuses it.
  EXPECT_EQ(price_list_check(0, "", "", 0, 1), -1);
  EXPECT_EQ(price_list_check(0, "", "", 1, 1), 0);
  EXPECT_EQ(price_list_check(0, "L1", "", 0, 1), 0);
  // A row without a product or price is enough for the list to exist.
  ListPrice("L1", "", "", 0);
  EXPECT_EQ(price_list_check(0, "L1", "", 0, 1), -1);
  ListPrice("L1", "PROD1", "", 10);
  EXPECT_EQ(price_on_list_check(0, "L1", "PROD1", "", "01/01/26"), -1);
  EXPECT_EQ(price_on_list_check(0, "L1", "PROD2", "", "01/01/26"), 0);
  std::vector<char> row = Product("W1PROD", "EA");
  // Different costs show which field a method reads: 'A' gives the standard cost and 'L' the
  // current cost.
  stock_set_double(row.data(), kStockStandardCost, 5);
  stock_set_double(row.data(), kStockCurrentCost, 6);
  double cost = 0;
  stock_cost_by_method('A', 'S', &cost, row.data());
  EXPECT_EQ(cost, 5);
  stock_cost_by_method('L', 'S', &cost, row.data());
  EXPECT_EQ(cost, 6);
}

// The column shows a given percentage first. Otherwise a net price of 0 reads FREE, an equal net
// price gives blanks, kind 'Y' shows the difference 50 - 47.5 = 2.5, and another lower price reads
// SPEC.
TEST(PriceDisplayTest, DiscountColumns) {
  struct Case {
    double list, net, percentage;
    char kind;
    const char* discount;
  } cases[] = {{50, 45, -10, ' ', "-10%"},
               {50, 0, 0, ' ', "FREE"},
               {50, 50, 0, ' ', "      "},
               {50, 40, 0, ' ', "SPEC"},
               {50, 47.5, 0, 'Y', "2.5"}};
  for (const Case& c : cases) {
    PriceDisplay out;
    price_discount_display(&out, c.list, c.net, 0, 0, 0, 0, c.percentage, c.kind, "%8.2f", 0, 0);
    EXPECT_STREQ(out.discount, c.discount) << c.discount;
    // The buffer is static because the lambda returns its address, which must stay valid until the
    // comparison is done.
    EXPECT_STREQ(out.net, ([&] {
                   static char t[24];
                   std::snprintf(t, sizeof t, "%8.2f", c.net);
                   return t;
                 })());
  }
  PriceDisplay out;
  // With both flags on, the second pair 25 and 24 moves into the first columns and the third pair
  // 100 and 95 into the second. The first pair 50 and 47.5 appears in the third columns.
  price_discount_display(&out, 50, 47.5, 25, 24, 100, 95, 0, 'Y', "%.2f", 1, 1);
  EXPECT_STREQ(out.discount, "1") << "the second-currency difference";
  EXPECT_STREQ(out.discount2, "5") << "the third pair's difference";
  EXPECT_STREQ(out.list, "25.00");
  EXPECT_STREQ(out.list2, "100.00");
  EXPECT_STREQ(out.discount3, "2.5");
  EXPECT_STREQ(out.net3, "47.50");
}

INSTANTIATE_TEST_SUITE_P(Engines, PricesTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
