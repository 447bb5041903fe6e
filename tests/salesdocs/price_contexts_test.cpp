// Pricing contexts of sales and purchase lines, the unit conversions of a
// line's price amounts, and typed prices over line records.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <tuple>

#include "foundation/scripted_keys.h"
#include "framework/dates.h"
#include "framework/messages.h"
#include "salesdocs/price_entry.h"
#include "salesdocs/price_lookup.h"
#include "salesdocs/units_env.h"

namespace tp {
namespace {

using tptest::ScriptedKeys;

// The rows go into the list tables first. An initialiser then ties a header and a line record to a
// PriceCtx, and price_lookup writes its results through that context. Header and line must
// therefore outlive the context, which is why the tests keep them together in one scope.
class PriceContextsTest : public tptest::UnitsTest {
 protected:
  // One test pins the current day through this environment variable. It is cleared here because
  // the environment belongs to the process and would carry the pinned day into later tests.
  void TearDown() override {
    unsetenv("TALLYPORT_TODAY");
    tptest::UnitsTest::TearDown();
  }
  // A list row of either ledger; `from`/`to` make it dated.
  static void ListPrice(int purchase, const char* list, const char* product, const char* account,
                        double price, const char* band = "  ", const char* from = "",
                        const char* to = "") {
    PriceListRow row;
    // Zeroing the whole row gives the fields that are not set below a known content before the row
    // is written.
    std::memset(&row, 0, sizeof row);
    // Both layouts add up to 33 bytes: 8+3+20+2 for purchases and 3+20+2+8 for sales. The order of
    // the parts differs, so a row with the wrong layout would not be found. Each part is padded
    // with blanks and cut to its width, so "L1" is stored as "L1 ".
    char key[40];
    if (purchase != 0) {
      std::snprintf(key, sizeof key, "%-8.8s%-3.3s%-20.20s%-2.2s", account, list, product, band);
    } else {
      std::snprintf(key, sizeof key, "%-3.3s%-20.20s%-2.2s%-8.8s", list, product, band, account);
    }
    // Exactly the 33 key bytes are copied, without the terminating null of the local buffer.
    std::memcpy(row.key, key, 33);
    row.price = price;
    row.vat_incl = 'N';
    std::snprintf(row.start_date, sizeof row.start_date, "%s", from);
    std::snprintf(row.end_date, sizeof row.end_date, "%s", to);
    // A fatal assertion needs a function returning void, and on failure it leaves this helper but
    // not the calling test.
    ASSERT_NE(file_write(purchase != 0 ? kPurchaseListTable : kSalesListTable, 2, &row, 0), 0);
  }
  // Each account has a different name, so the price that comes back tells which account was used.
  // The account for type "S" is left to the test.
  static SalesDocHeader SalesHeader() {
    SalesDocHeader h;
    std::strcpy(h.customer, "CUST1");
    std::strcpy(h.account_g, "GACC");
    std::strcpy(h.account_i, "IACC");
    std::strcpy(h.price_list, "L1");
    return h;
  }
  // Quantity and stock quantity are both 1 and the line unit equals the stock unit of Args, so
  // price-unit, line-unit and stock-unit amounts are expected to be alike.
  static SalesDocLine SalesLine(const char* type) {
    SalesDocLine l;
    std::strcpy(l.line_type, type);
    std::strcpy(l.product, "PROD1");
    std::strcpy(l.line_unit, "EA");
    l.qty = l.stock_qty = 1;
    return l;
  }
  // The default date lies inside the March range that the dated rows of these tests use.
  static PriceCtxArgs Args(const char* date = "15/03/26") {
    PriceCtxArgs a;
    a.stock_unit = "EA";
    a.date_text = date;
    return a;
  }
};

TEST_P(PriceContextsTest, SalesLinesArePricedForTheAccountOfTheirType) {
  // The four rows differ only in account and price, so the net price identifies the row that won:
  // 10 general, 7 GACC, 8 CUST1, 6 SACC.
  ListPrice(0, "L1", "PROD1", "", 10);
  ListPrice(0, "L1", "PROD1", "GACC", 7);
  ListPrice(0, "L1", "PROD1", "CUST1", 8);
  ListPrice(0, "L1", "PROD1", "SACC", 6);
  struct Case {
    const char* type;
    const char* account_s;  // of the header
    // In this table 4 goes with a price found for the account itself and 2 with the general price.
    int result;
    double net;
  } cases[] = {
      {"P", "", 4, 8},      // other types: the customer
      {"G", "", 4, 7},      // the header's account of type 'G'
      {"I", "", 2, 10},     // IACC has no price of its own: the general one
      {"S", "", 4, 8},      // blank: the customer
      {"S", "SACC", 4, 6},  // its own
  };
  for (const Case& c : cases) {
    // Header, line and context are built anew for each case, so no amount of an earlier case can
    // satisfy a later check.
    SalesDocHeader h = SalesHeader();
    std::strcpy(h.account_s, c.account_s);
    SalesDocLine l = SalesLine(c.type);
    PriceCtx ctx;
    price_ctx_init(&ctx, &h, &l, Args());
    EXPECT_EQ(price_lookup(&ctx), c.result) << c.type << c.account_s;
    // The results land in the caller's line record.
    EXPECT_EQ(l.pu_net, c.net) << c.type << c.account_s;
    EXPECT_EQ(l.lu_net, c.net) << c.type << c.account_s;
    EXPECT_EQ(l.su_net, c.net) << c.type << c.account_s;
    // The list price stays at the general 10 even where an account price such as 7 becomes the net
    // price.
    EXPECT_EQ(l.pu_list, 10) << c.type << c.account_s;
    EXPECT_EQ(l.vat_incl, 'N');
    EXPECT_STREQ(l.price_unit, "EA");
  }
}

// The header still holds IACC, which has no row. A net price of 5 can therefore come only from the
// argument IARG. Type "S" with a blank account falls back to that argument here, while
// price_ctx_init falls back to the customer.
TEST_P(PriceContextsTest, SecondSalesInitialiserTakesItsAccountsAsArguments) {
  ListPrice(0, "L1", "PROD1", "", 10);
  ListPrice(0, "L1", "PROD1", "IARG", 5);
  ListPrice(0, "L1", "PROD1", "SARG", 4);
  struct Case {
    const char* type;
    const char* account_s;
    double net;
  } cases[] = {{"S", "", 5}, {"S", "SARG", 4}, {"I", "", 5}, {"P", "SARG", 10}};
  for (const Case& c : cases) {
    SalesDocHeader h = SalesHeader();
    SalesDocLine l = SalesLine(c.type);
    l.alt_qty = -3;  // this initialiser knows no second quantity
    PriceCtx ctx;
    price_ctx_init_sales2(&ctx, &h, &l, "GARG", "IARG", c.account_s, Args());
    EXPECT_EQ(ctx.alt_qty, 0);
    price_lookup(&ctx);
    EXPECT_EQ(l.pu_net, c.net) << c.type << c.account_s;
  }
}

// The dated rows cover March 2026. The first date lies inside the range and the second is the day
// after its end, so each ledger must switch from the dated to the undated price: 9 to 10 for
// sales, 18 to 20 for purchases.
TEST_P(PriceContextsTest, DatesOfTheSalesAndPurchaseInitialisers) {
  ListPrice(0, "L1", "PROD1", "", 10);
  ListPrice(0, "L1", "PROD1", "", 9, "D1", "01/03/26", "31/03/26");
  ListPrice(1, "L1", "PROD1", "SUPP1", 20);
  ListPrice(1, "L1", "PROD1", "SUPP1", 18, "D1", "01/03/26", "31/03/26");
  for (const auto& [date, sales, purchase] :
       {std::tuple{"15/03/26", 9.0, 18.0}, std::tuple{"01/04/26", 10.0, 20.0}}) {
    SalesDocHeader sh = SalesHeader();
    SalesDocLine sl = SalesLine("P");
    PriceCtx s;
    price_ctx_init(&s, &sh, &sl, Args(date));
    EXPECT_EQ(price_lookup(&s), 2);
    EXPECT_EQ(sl.pu_net, sales) << date;

    PurchaseDocHeader ph;
    std::strcpy(ph.supplier, "SUPP1");
    std::strcpy(ph.price_list, "L1");
    std::strcpy(ph.date, date);
    // The first purchase layout prices on the line's own day, the second on
    // the header's date.
    PurchaseDocLine pl;
    std::strcpy(pl.product, "PROD1");
    std::strcpy(pl.line_unit, "EA");
    pl.price_day = fw::datchk(date);
    // The header date and the argument date are both moved outside the dated range. If either were
    // used instead of price_day, the first pass would give 20 and not 18.
    std::strcpy(ph.date, "01/01/20");
    PriceCtx p;
    price_ctx_init_purchase(&p, &ph, &pl, Args("01/01/20"));
    EXPECT_EQ(p.purchase, 1);
    // The result is 2 although the purchase rows carry the supplier in their key; a sales row with
    // the customer's account gives 4 in the test above.
    EXPECT_EQ(price_lookup(&p), 2);
    EXPECT_EQ(pl.su_net, purchase) << date;
    EXPECT_EQ(pl.lu_list, purchase) << date;

    // The second layout reads the header date, so that is set back to the tested day. The argument
    // date stays in 2020 to show that it has no influence.
    std::strcpy(ph.date, date);
    PurchaseDocLine2 pl2;
    std::strcpy(pl2.product, "PROD1");
    std::strcpy(pl2.line_unit, "EA");
    PriceCtx p2;
    price_ctx_init_purchase2(&p2, &ph, &pl2, Args("01/01/20"));
    EXPECT_EQ(price_lookup(&p2), 2);
    EXPECT_EQ(pl2.pu_net, purchase) << date;
    EXPECT_EQ(pl2.su_list, purchase) << date;
    EXPECT_EQ(p2.store.vat_incl, 'N') << "held for the line";
  }
}

// No lookup runs here: the checks cover what the initialiser alone leaves in the context. The
// price-unit amounts start as the stock-unit amounts 5, 4 and -20, and the rate 12 is kept while
// its operator is turned.
TEST_P(PriceContextsTest, PurchaseLineStartsItsPriceUnitAtTheStockUnit) {
  PurchaseDocHeader h;
  PurchaseDocLine l;
  std::strcpy(l.product, "PROD1");
  l.su_list = 5, l.su_net = 4, l.su_disc = -20;
  l.line_rate = 12;
  std::strcpy(l.line_op, "*");
  PriceCtx ctx;
  price_ctx_init_purchase(&ctx, &h, &l, Args());
  EXPECT_EQ(*ctx.pu_list, 5);
  EXPECT_EQ(*ctx.pu_net, 4);
  EXPECT_EQ(*ctx.pu_disc, -20);
  EXPECT_EQ(*ctx.pu_rate, 12);
  EXPECT_STREQ(ctx.pu_op, "/") << "the line operator inverted";
  EXPECT_EQ(ctx.vat_warning, 0);
  EXPECT_EQ(ctx.main_stage, -1);
  EXPECT_EQ(ctx.repricing, 0);
  // The switch goes on after the first context has been checked, so the same initialiser gives 0
  // before and 1 after.
  Install("DA0194");
  PriceCtx warned;
  std::strcpy(l.line_op, "/");
  price_ctx_init_purchase(&warned, &h, &l, Args());
  EXPECT_EQ(warned.vat_warning, 1);
  EXPECT_STREQ(warned.pu_op, "*");
  // Two contexts keep their own amounts.
  EXPECT_NE(ctx.pu_list, warned.pu_list);
}

// The date argument stays at 15/03/26 for both contexts. Only the pinned day moves, so the change
// from 17 to 20 shows that the current day decides.
TEST_P(PriceContextsTest, ProductPricedTodayForItsSupplier) {
  setenv("TALLYPORT_TODAY", "15/03/2026", 1);
  ListPrice(1, "", "PROD1", "SUPP1", 20);
  ListPrice(1, "", "PROD1", "SUPP1", 17, "D1", "01/03/26", "31/03/26");
  PriceProduct p;
  std::strcpy(p.product, "PROD1");
  std::strcpy(p.account, "SUPP1");
  p.price = 25;
  PriceCtx ctx;
  // The unit passed here becomes the price unit, and the product's price 25 fills the amounts,
  // discounts included, until the lookup replaces them.
  price_ctx_init_product(&ctx, &p, "BOX", Args());
  EXPECT_EQ(*ctx.su_disc, 25) << "every amount starts as the product's price";
  EXPECT_EQ(*ctx.lu_net, 25);
  EXPECT_EQ(ctx.line_qty, 0);
  EXPECT_STREQ(ctx.price_unit, "BOX");
  EXPECT_STREQ(ctx.line_kind, "P");
  EXPECT_EQ(price_lookup(&ctx), 2);
  EXPECT_EQ(*ctx.pu_net, 17) << "today's dated price";
  setenv("TALLYPORT_TODAY", "01/04/2026", 1);
  PriceCtx later;
  price_ctx_init_product(&later, &p, "BOX", Args());
  EXPECT_EQ(price_lookup(&later), 2);
  EXPECT_EQ(*later.pu_net, 20);
}

// Rate 12 with "*" turns list 2 into 24, net 1.5 into 18 and the fourth amount 3 into 36. The
// discount 0.5 becomes 6 only when its kind is 'Y' and the net price is neither 0 nor equal to the
// list price.
TEST(PriceAmountsTest, ConvertStockUnitAmountsIntoTheLineUnit) {
  struct Case {
    double rate;
    char kind;
    double net;
    double lu_list, lu_net, lu_disc, lu_amount4;
  } cases[] = {
      {0, 'Y', 1.5, 2, 1.5, 0.5, 3},    // no rate: copies
      {1, 'Y', 1.5, 2, 1.5, 0.5, 3},    // rate 1: copies
      {12, 'Y', 1.5, 24, 18, 6, 36},    // an amount discount is converted
      {12, ' ', 1.5, 24, 18, 0.5, 36},  // a blank kind: the discount is copied
      {12, 'Y', 2, 24, 24, 0.5, 36},    // net equal to list: copied
      {12, 'Y', 0, 24, 0, 0.5, 36},     // net 0: copied
  };
  for (const Case& c : cases) {
    SalesDocLine l;
    l.line_rate = c.rate;
    std::strcpy(l.line_op, "*");
    l.su_list = 2, l.su_net = c.net, l.su_disc = 0.5, l.su_amount4 = 3;
    l.disc_kind = c.kind;
    price_amounts_convert(&l, 2);
    EXPECT_EQ(l.lu_list, c.lu_list) << c.rate << c.kind << c.net;
    EXPECT_EQ(l.lu_net, c.lu_net) << c.rate << c.kind << c.net;
    EXPECT_EQ(l.lu_disc, c.lu_disc) << c.rate << c.kind << c.net;
    EXPECT_EQ(l.lu_amount4, c.lu_amount4) << c.rate << c.kind << c.net;
  }
}

TEST(PriceAmountsTest, DeriveOverBothLineLayouts) {
  SalesDocLine s;
  std::strcpy(s.price_unit, "BOX");
  // One price unit holds 12 line units, so list 24 becomes 2 and net 12 becomes 1. The line rate
  // is left at its default, so the stock-unit list price is 2 as well.
  s.pu_rate = 12;
  s.pu_list = 24, s.pu_net = 12, s.pu_disc = -50;
  price_amounts_derive_sales(&s, "EA", 2);
  EXPECT_EQ(s.lu_list, 2);
  EXPECT_EQ(s.lu_net, 1);
  EXPECT_EQ(s.lu_disc, -50) << "a percentage stays";
  EXPECT_EQ(s.su_list, 2) << "line rate 1";
  PurchaseDocLine2 p;
  std::strcpy(p.price_unit, "EA");
  p.pu_list = 24, p.pu_net = 20, p.pu_disc = 4;
  p.disc_kind = 'Y';
  price_amounts_derive_purchase2(&p, "EA", 2);
  EXPECT_EQ(p.lu_list, 24) << "rate 1 copies";
  EXPECT_EQ(p.su_net, 20) << "price unit = stock unit: the price-unit values";
  EXPECT_EQ(p.su_disc, 4);
}

TEST_P(PriceContextsTest, TypedPricesOverTheLineRecords) {
  ScriptedKeys keys({"<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>"});
  int status = 0;
  {
    SalesDocLine l;
    // The kind 'M' set before the entry has to survive a percentage discount, which is checked at
    // the end of the block.
    l.disc_kind = 'M';
    // The discount is a writable array because the entry may change the text. The typed 10% is
    // kept as -10 in the price-unit discount but as 10 in the percentage.
    char discount[8] = " 10%";
    EXPECT_EQ(price_entry_sales(&l, "50.00", discount, "EA", 0, 0, 2, &status), 1);
    EXPECT_EQ(l.pu_disc, -10);
    EXPECT_EQ(l.pu_net, 45);
    EXPECT_EQ(l.lu_net, 45);
    EXPECT_EQ(l.su_net, 45);
    EXPECT_EQ(l.percentage, 10);
    EXPECT_EQ(l.disc_kind, 'M');
  }
  {
    // "Free of charge" clears the line's further amounts too.
    SalesDocLine l;
    l.line_amounts[0] = l.line_amounts[2] = 9;
    char discount[8] = "FREE";
    // The word typed above must match the start of the message text. Asserting it first separates
    // a changed text from a failure of the entry.
    ASSERT_EQ(std::string(fw::fmsg("free_of_charge", nullptr)).substr(0, 4), "FREE");
    EXPECT_EQ(price_entry_sales(&l, "50.00", discount, "EA", 0, 0, 2, &status), 1);
    EXPECT_EQ(l.lu_net, 0);
    EXPECT_EQ(l.line_amounts[0], 0);
    EXPECT_EQ(l.line_amounts[2], 0);
    EXPECT_EQ(l.pu_list, 50);
  }
  {
    // The first purchase layout: the stock-unit discount's sign is turned
    // and the kind set blank unless "V"; a refused entry shows both.
    PurchaseDocLine l;
    l.su_disc = 5;
    std::strcpy(l.disc_kind, "Y");
    char discount[8] = "";
    // The list price "x1" is refused, yet the sign and the kind have already been changed, so a
    // refused call does not leave the line as it was.
    EXPECT_EQ(price_entry_purchase(&l, "x1", discount, "EA", 0, 0, 2, &status), 0);
    EXPECT_EQ(l.su_disc, -5);
    EXPECT_STREQ(l.disc_kind, " ");
    std::strcpy(l.disc_kind, "V");
    EXPECT_EQ(price_entry_purchase(&l, "20.00", discount, "EA", 0, 0, 2, &status), 1);
    EXPECT_STREQ(l.disc_kind, "V");
    EXPECT_EQ(l.lu_list, 20);
    EXPECT_EQ(l.su_net, 20) << "no discount: the list price";
    EXPECT_EQ(l.su_disc, 0);
    char amount[8] = "2.5";
    // The amount 2.5 is taken off the list price 10, giving 7.5, and the kind goes from "V" to
    // "Y".
    EXPECT_EQ(price_entry_purchase(&l, "10", amount, "EA", 0, 0, 2, &status), 1);
    EXPECT_EQ(l.su_net, 7.5);
    EXPECT_EQ(l.lu_net, 7.5);
    EXPECT_STREQ(l.disc_kind, "Y");
  }
  {
    PurchaseDocLine2 l;
    // The status is shared by the blocks, so it is cleared to make sure the 2 comes from this
    // refusal.
    status = 0;
    char discount[8] = "12.5";
    EXPECT_EQ(price_entry_purchase2(&l, "10", discount, "EA", 0, 0, 2, &status), 0);
    EXPECT_EQ(status, 2) << "a discount above the price";
    char percent[8] = "5%";
    EXPECT_EQ(price_entry_purchase2(&l, "10", percent, "EA", 0, 0, 2, &status), 1);
    EXPECT_EQ(l.pu_net, 9.5);
    EXPECT_EQ(l.percentage, 5);
  }
}

// The TEST_P cases run once for each engine; the PriceAmountsTest cases stand outside the suite
// and run once.
INSTANTIATE_TEST_SUITE_P(Engines, PriceContextsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
