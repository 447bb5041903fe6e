// The pricing contexts of document lines, and the unit conversions of a
// line's price amounts.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "framework/dates.h"
#include "salesdocs/price_lookup.h"
#include "salesdocs/rate_conv.h"
#include "table/handles.h"

namespace tp {
namespace {

// Prepares the context that pricing works on, for a sales line, two kinds of purchase line or a
// product alone, and converts a line's amounts between units. Each initialiser calls Common first,
// which resets the context and its store, and then points the context's price fields at the
// document line or at the store. Amounts written through those pointers land directly in the line,
// so header, line and context must stay in place while the context is in use. The price_amounts
// functions work on the line itself and need no context.
bool Blank(const char* text) {
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

bool Da0194() { return project_installed("DA0194") != 0; }

// What every initialiser sets alike.
void Common(PriceCtx* c, const PriceCtxArgs& a, int purchase) {
  // Runs before the other settings of every initialiser: it zeroes the alternative quantities, the
  // preset answer and the VAT warning and empties the store, so values set earlier would be lost.
  c->purchase = purchase;
  c->list_handle = file_handle(purchase != 0 ? kPurchaseListTable : kSalesListTable, 1);
  c->disc_handle = file_handle(purchase != 0 ? kPurchaseDiscountTable : kSalesDiscountTable, 1);
  c->price_decimals = a.price_decimals;
  c->qty_decimals = a.qty_decimals;
  c->account_list_prices = a.account_list_prices;
  c->units_on = a.units_on;
  c->keep_price_unit = a.keep_price_unit;
  // A null stock unit becomes an empty text, so later code need not test for null.
  c->stock_unit = a.stock_unit != nullptr ? a.stock_unit : "";
  c->stock_row = a.stock_row;
  c->main_stage = -1;
  c->repricing = 0;
  c->alt_chosen = 0;
  c->alt_qty = 0;
  c->alt_stock_qty = 0;
  c->preset_answer = 0;
  c->vat_warning = 0;
  c->india_value = using_india() != 0 ? a.india_value : nullptr;
  c->store = PriceCtxStore{};
}

// The account of a sales line: the one of its type, else (or when blank)
// the customer.
const char* SalesAccount(char type, const char* customer, const char* g, const char* i,
                         const char* s) {
  const char* account = customer;
  if (type == 'G') account = g;
  if (type == 'I') account = i;
  if (type == 'S') account = s;
  // Type 'G' with a blank `g` gives the customer, as does a type other than 'G', 'I' or 'S'.
  return account == nullptr || Blank(account) ? customer : account;
}

void SalesLine(PriceCtx* c, SalesDocHeader* h, SalesDocLine* l) {
  // Quantities and line_rate are copied, so a later change to the line does not reach the context.
  // The prices, pu_rate, disc_kind and vat_incl are addresses, so what is written through them
  // changes the line.
  c->line_qty = l->qty;
  c->line_stock_qty = l->stock_qty;
  c->second_list = h->second_list;
  c->price_list = h->price_list;
  c->account_disc = h->account_disc;
  c->check_product = l->product;
  c->disc_kind = &l->disc_kind;
  c->vat_incl = &l->vat_incl;
  c->product = l->product;
  c->product_disc = l->product_disc;
  c->line_unit = l->line_unit;
  c->price_unit = l->price_unit;
  c->line_op = l->line_op;
  c->line_rate = l->line_rate;
  c->pu_op = l->pu_op;
  c->pu_rate = &l->pu_rate;
  c->pu_net = &l->pu_net, c->pu_list = &l->pu_list, c->pu_disc = &l->pu_disc;
  c->lu_net = &l->lu_net, c->lu_list = &l->lu_list, c->lu_disc = &l->lu_disc;
  c->su_net = &l->su_net, c->su_list = &l->su_list, c->su_disc = &l->su_disc;
  c->line_kind = l->line_type;
}

// What the two purchase-line contexts take alike from the document and the
// line: quantities, lists, supplier, product, units and the line's own
// line-unit and stock-unit prices.
template <typename Line>
void PurchaseLine(PriceCtx* c, PurchaseDocHeader* h, Line* l) {
  // The price-unit fields, disc_kind and lu_disc are left to the caller, because the two line
  // types keep them differently.
  c->line_qty = l->qty;
  c->line_stock_qty = l->stock_qty;
  c->second_list = h->second_list;
  c->price_list = h->price_list;
  c->account_disc = h->account_disc;
  c->account = h->supplier;
  c->check_product = l->product;
  // Points into the context's own store. A context copied to another place would still point at
  // the store of the first one.
  c->vat_incl = &c->store.vat_incl;
  c->product = l->product;
  c->product_disc = l->product_disc;
  c->line_unit = l->line_unit;
  c->line_op = l->line_op;
  c->line_rate = l->line_rate;
  c->lu_net = &l->lu_net, c->lu_list = &l->lu_list;
  c->su_net = &l->su_net, c->su_list = &l->su_list, c->su_disc = &l->su_disc;
  c->line_kind = l->line_type;
}

}  // namespace

void price_ctx_init(PriceCtx* c, SalesDocHeader* h, SalesDocLine* l, const PriceCtxArgs& a) {
  Common(c, a, 0);
  SalesLine(c, h, l);
  c->price_date = fw::datchk(a.date_text != nullptr ? a.date_text : "");
  // Must follow Common, which sets both alternative quantities to 0.
  c->alt_qty = l->alt_qty;
  c->alt_stock_qty = l->alt_stock_qty;
  c->account = SalesAccount(l->line_type[0], h->customer, h->account_g, h->account_i, h->account_s);
  // Without DA0194 both stay at the 0 from Common, whatever the arguments say.
  if (Da0194()) {
    c->preset_answer = a.preset_answer;
    c->vat_warning = a.vat_warning;
  }
}

void price_ctx_init_sales2(PriceCtx* c, SalesDocHeader* h, SalesDocLine* l, const char* account_g,
                           const char* account_i, const char* account_s, const PriceCtxArgs& a) {
  Common(c, a, 0);
  SalesLine(c, h, l);
  c->price_date = fw::datchk(a.date_text != nullptr ? a.date_text : "");
  // Adds a step for type 'S': a blank `account_s` gives way to `account_i`, and if that is blank
  // too, SalesAccount falls back to the customer.
  const char* s = account_s == nullptr || Blank(account_s) ? account_i : account_s;
  c->account = SalesAccount(l->line_type[0], h->customer, account_g, account_i, s);
  if (Da0194()) c->vat_warning = a.vat_warning;
}

void price_ctx_init_purchase(PriceCtx* c, PurchaseDocHeader* h, PurchaseDocLine* l,
                             const PriceCtxArgs& a) {
  Common(c, a, 1);
  PurchaseLine(c, h, l);
  PriceCtxStore& st = c->store;
  // The line already holds the day as a value, so no date text is converted here, unlike in the
  // other initialisers.
  c->price_date = l->price_day;
  c->disc_kind = l->disc_kind;
  c->price_unit = st.price_unit;
  // The price unit starts as the stock unit: the line's stock-unit triple,
  // and the conversion to the line unit the line's own, inverted.
  st.pu_list = l->su_list;
  st.pu_net = l->su_net;
  st.pu_disc = l->su_disc;
  st.pu_rate = l->line_rate;
  // The rate stays the same and just the operator is swapped: a line converting with '*' 12 gets
  // '/' 12 here. An operator that is neither '*' nor '/' is kept.
  st.pu_op[0] = l->line_op[0] == '*' ? '/' : l->line_op[0] == '/' ? '*' : l->line_op[0];
  st.pu_op[1] = '\0';
  c->pu_op = st.pu_op;
  c->pu_rate = &st.pu_rate;
  // These point to the copies in the store, so a new price-unit amount does not overwrite the
  // line's stock-unit amounts they started from.
  c->pu_net = &st.pu_net, c->pu_list = &st.pu_list, c->pu_disc = &st.pu_disc;
  c->lu_disc = &st.lu_disc;
  // Fixed at 1 here; the other initialisers take the caller's vat_warning.
  if (Da0194()) c->vat_warning = 1;
}

void price_ctx_init_purchase2(PriceCtx* c, PurchaseDocHeader* h, PurchaseDocLine2* l,
                              const PriceCtxArgs& a) {
  Common(c, a, 1);
  PurchaseLine(c, h, l);
  c->price_date = fw::datchk(h->date);
  c->disc_kind = &l->disc_kind;
  c->price_unit = l->price_unit;
  c->pu_op = l->pu_op;
  c->pu_rate = &l->pu_rate;
  c->pu_net = &l->pu_net, c->pu_list = &l->pu_list, c->pu_disc = &l->pu_disc;
  c->lu_disc = &l->lu_disc;
  if (Da0194()) c->vat_warning = a.vat_warning;
}

void price_ctx_init_product(PriceCtx* c, const PriceProduct* p, const char* unit,
                            const PriceCtxArgs& a) {
  Common(c, a, 1);
  PriceCtxStore& st = c->store;
  // Refreshes the system date first, as the next line reads it for the price date.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  c->price_date = fw::datchk(fw::Getsysdate());
  c->line_qty = c->line_stock_qty = 0;
  c->second_list = "";
  c->price_list = "";
  c->account_disc = "";
  c->account = p->account;
  c->product = p->product;
  c->check_product = p->product;
  c->product_disc = "";
  // Replaces the stock unit Common took from the arguments. Stock, line and price unit are all
  // `unit` here, which is why line_rate is 1.
  c->stock_unit = unit;
  c->line_unit = unit;
  std::snprintf(st.price_unit, sizeof st.price_unit, "%.6s", unit);
  c->price_unit = st.price_unit;
  c->line_op = st.line_op;
  c->line_rate = 1;
  c->pu_op = st.pu_op;
  c->pu_rate = &st.pu_rate;
  // There is no document line, so the nine amounts live in the store, and all start at the
  // product's price.
  st.pu_list = st.pu_net = st.pu_disc = p->price;
  st.lu_list = st.lu_net = st.lu_disc = p->price;
  st.su_list = st.su_net = st.su_disc = p->price;
  c->pu_net = &st.pu_net, c->pu_list = &st.pu_list, c->pu_disc = &st.pu_disc;
  c->lu_net = &st.lu_net, c->lu_list = &st.lu_list, c->lu_disc = &st.lu_disc;
  c->su_net = &st.su_net, c->su_list = &st.su_list, c->su_disc = &st.su_disc;
  c->disc_kind = &st.disc_kind;
  c->vat_incl = &st.vat_incl;
  c->line_kind = "P";
  if (Da0194()) c->vat_warning = a.vat_warning;
}

void price_amounts_convert(SalesDocLine* l, int decimals) {
  // A rate of 0 means no conversion, the same as 1. The amounts are copied as they are, without
  // rounding to `decimals`.
  if (l->line_rate == 0 || l->line_rate == 1) {
    l->lu_list = l->su_list;
    l->lu_net = l->su_net;
    l->lu_disc = l->su_disc;
    l->lu_amount4 = l->su_amount4;
    return;
  }
  l->lu_list = rate_apply(l->su_list, decimals, l->line_rate, l->line_op);
  l->lu_net = rate_apply(l->su_net, decimals, l->line_rate, l->line_op);
  l->lu_amount4 = rate_apply(l->su_amount4, decimals, l->line_rate, l->line_op);
  // Tells whether su_disc is an amount that must change with the unit. With su_list 10, su_net 9
  // and a disc_kind set it is converted; with su_net 10, su_net 0 or a blank disc_kind it is
  // copied unchanged.
  const bool amount_discount =
      l->su_net != 0 && l->su_net != l->su_list && l->disc_kind != ' ' && l->disc_kind != '\0';
  l->lu_disc =
      amount_discount ? rate_apply(l->su_disc, decimals, l->line_rate, l->line_op) : l->su_disc;
}

void price_amounts_derive_sales(SalesDocLine* l, const char* stock_unit, int decimals) {
  // The price-unit amounts go in by value and serve as the source, while the stock-unit and
  // line-unit amounts go by address so that they can be replaced in the line.
  price_amounts_derive(l->price_unit, stock_unit, &l->su_list, &l->su_net, &l->su_disc, l->pu_list,
                       l->pu_net, l->pu_disc, &l->lu_list, &l->lu_net, &l->lu_disc, decimals,
                       l->line_rate, l->line_op, l->pu_rate, l->pu_op, l->disc_kind);
}

void price_amounts_derive_purchase2(PurchaseDocLine2* l, const char* stock_unit, int decimals) {
  // Takes the arguments in the same order as the sales version; the two calls must be kept in
  // step, since many neighbouring arguments have the same type and a swap would still compile.
  price_amounts_derive(l->price_unit, stock_unit, &l->su_list, &l->su_net, &l->su_disc, l->pu_list,
                       l->pu_net, l->pu_disc, &l->lu_list, &l->lu_net, &l->lu_disc, decimals,
                       l->line_rate, l->line_op, l->pu_rate, l->pu_op, l->disc_kind);
}

}  // namespace tp
