// Prices and discounts of one sales or purchase document line, found in the
// main price list (undated, then dated), the discount matrix, the account's
// own prices and a second list, and expressed in the price unit, the line
// unit and the stock unit. A sales context reads oplist.m and opdscnt.m, a
// purchase context polist.m and podscnt.m.
#ifndef TP_SALESDOCS_PRICE_LOOKUP_H_
#define TP_SALESDOCS_PRICE_LOOKUP_H_

#include "salesdocs/doc_lines.h"

namespace tp {

inline constexpr int kPriceListRowLength = 120;
inline constexpr int kDiscountRowLength = 165;
inline constexpr int kSalesListTable = 12;         // oplist.m
inline constexpr int kPurchaseListTable = 11;      // polist.m
inline constexpr int kSalesDiscountTable = 14;     // opdscnt.m
inline constexpr int kPurchaseDiscountTable = 13;  // podscnt.m

#pragma pack(push, 1)
// A list-price row from offset 62 (both layouts); the key area before it
// differs (sales: list 3, product 20, date band 2, customer 8; purchase:
// supplier 8, list 3, product 20, date band 2).
struct PriceListRow {
  char key[62];
  double price;
  double new_price;
  char unit[7];  // blank: the stock unit
  char filler1[3];
  char vat_incl;
  char filler2[9];
  char start_date[9];
  char filler3;
  char end_date[9];
  char filler4[3];
};
static_assert(sizeof(PriceListRow) == kPriceListRowLength);

// A discount row.
struct DiscountRow {
  char key[18];  // "%-4.4s/%-8.8s/%-3.3s" and NUL
  char type;     // '1'..'7'
  char filler1[23];
  double thresholds[7];  // ascending; 0 with value 0 ends them
  double values[7];
  char unit[7];  // of the thresholds; blank: the stock unit
  char filler2[2];
  char vat_incl[2];
};
static_assert(sizeof(DiscountRow) == kDiscountRowLength);
#pragma pack(pop)

// Amounts and texts that an initialiser holds for a line record that has no
// place for them (a purchase line has no price-unit triple, a product no
// line); the context's pointers then point here.
struct PriceCtxStore {
  double pu_list = 0, pu_net = 0, pu_disc = 0;
  double lu_list = 0, lu_net = 0, lu_disc = 0;
  double su_list = 0, su_net = 0, su_disc = 0;
  double pu_rate = 1;
  char pu_op[2] = "*";
  char line_op[2] = "*";
  char price_unit[7] = "";
  char disc_kind = ' ';
  char vat_incl = ' ';
};

// The pricing context of one line, owned by the caller; texts and amounts
// point into the caller's line and header (or into `store`), and the lookup
// writes through them. Texts are NUL-terminated (codes blank-padded or not).
// REQUIRES: a context filled by an initialiser is not copied (its pointers
// may point into its own store) and outlives neither the line nor header.
struct PriceCtx {
  PriceCtx() = default;
  PriceCtx(const PriceCtx&) = delete;
  PriceCtx& operator=(const PriceCtx&) = delete;

  double line_stock_qty = 0;  // the line's quantity in the stock unit
  double line_qty = 0;        // in the line unit; discounts only when above 0
  double alt_qty = 0;         // above 0 offers a choice, below 0 forces |alt_qty|
  double alt_stock_qty = 0;
  int price_date = 0;         // day number
  int list_handle = -1;       // unused: the lists are read through their slots
  int disc_handle = -1;
  int purchase = 0;
  const char* second_list = "";
  int price_decimals = 2;
  int qty_decimals = 0;
  int account_list_prices = 0;  // non-zero: the account's prices in the main stage
  int units_on = 0;
  int keep_price_unit = 0;
  const char* price_list = "";
  const char* account_disc = "";
  const char* account = "";
  const char* check_product = "";
  char* disc_kind = nullptr;  // ' ', 'Y' amount discount in the net price, 'M'
  char* vat_incl = nullptr;
  const char* product = "";
  const char* product_disc = "";
  const char* stock_unit = "";
  const char* line_unit = "";
  char* price_unit = nullptr;  // 7 bytes: in the line's price unit, out the price's
  char* line_op = nullptr;     // 2 bytes
  double line_rate = 1;
  char* pu_op = nullptr;  // 2 bytes out
  double* pu_rate = nullptr;
  double *pu_net = nullptr, *pu_list = nullptr, *pu_disc = nullptr;
  double *lu_net = nullptr, *lu_list = nullptr, *lu_disc = nullptr;
  double *su_net = nullptr, *su_list = nullptr, *su_disc = nullptr;
  int main_stage = -1;
  const char* line_kind = "";   // 'P': a stock product line
  const char* stock_row = nullptr;
  int preset_answer = 0;  // with DA0194: 7 prices alt_qty without asking
  int vat_warning = 0;
  int repricing = 0;
  char* india_value = nullptr;  // 3 bytes, or null
  int alt_chosen = 0;
  PriceCtxStore store;
};

// What the initialisers take besides the document.
struct PriceCtxArgs {
  int price_decimals = 2;
  int qty_decimals = 0;
  int account_list_prices = 0;
  int units_on = 0;
  int keep_price_unit = 0;
  const char* stock_unit = "";
  const char* stock_row = nullptr;  // the product's stock row, or null
  const char* date_text = "";       // the pricing date of the sales initialisers
  int preset_answer = 0;            // with DA0194 (price_ctx_init only)
  int vat_warning = 0;              // with DA0194
  char* india_value = nullptr;      // 3 bytes; used under the India setting
};

// Fills `ctx` for sales line `line` of `header` (oplist.m, opdscnt.m). The
// account is the header's account for the line's type ('G', 'I', 'S'), the
// customer for other types or when that is blank.
void price_ctx_init(PriceCtx* ctx, SalesDocHeader* header, SalesDocLine* line,
                    const PriceCtxArgs& args);
// The same with the accounts of types 'G', 'I' and 'S' given ('S' falls back
// to `account_i` when blank); no second quantity; no preset answer.
void price_ctx_init_sales2(PriceCtx* ctx, SalesDocHeader* header, SalesDocLine* line,
                           const char* account_g, const char* account_i, const char* account_s,
                           const PriceCtxArgs& args);
// Fills `ctx` for purchase line `line` (first layout; polist.m, podscnt.m),
// priced on the line's own day. The price-unit triple, the line-unit
// discount, the price unit, its rate and operator and the VAT indicator are
// held in ctx->store: the triple starts as the line's stock-unit triple, the
// rate as the line rate, the operator as the line operator inverted. Under
// DA0194 the VAT warning is on.
void price_ctx_init_purchase(PriceCtx* ctx, PurchaseDocHeader* header, PurchaseDocLine* line,
                             const PriceCtxArgs& args);
// Fills `ctx` for purchase line `line` (second layout), priced on the
// header's date; the VAT indicator is held in ctx->store.
void price_ctx_init_purchase2(PriceCtx* ctx, PurchaseDocHeader* header, PurchaseDocLine2* line,
                              const PriceCtxArgs& args);
// Fills `ctx` for `product` priced today for its supplier, in `unit` (stock,
// line and price unit alike); no quantities, so no discount is looked up.
// Every amount (in ctx->store) starts as the product's price.
void price_ctx_init_product(PriceCtx* ctx, const PriceProduct* product, const char* unit,
                            const PriceCtxArgs& args);

// Converts the stock-unit list price, net price, discount and fourth amount
// of `line` into its line-unit amounts by the line rate and operator.
void price_amounts_convert(SalesDocLine* line, int decimals);
// price_amounts_derive over the price-unit triple of a sales line and of a
// purchase line of the second layout.
void price_amounts_derive_sales(SalesDocLine* line, const char* stock_unit, int decimals);
void price_amounts_derive_purchase2(PurchaseDocLine2* line, const char* stock_unit,
                                    int decimals);

// Prices the line. Returns 0 nothing found, 2 a price on the main list, 4 an
// account-specific or second-list price (wins over 2), -1 a unit conversion
// or a discount failed (the context is then left part-way).
int price_lookup(PriceCtx* ctx);

// Reads the list row of (list, product, blank date band, account) into row:
// -1 found, 0 not.
int list_price_read(int purchase, const char* list, const char* product, const char* account,
                    PriceListRow* row, char* india_value);
// The first dated row of (list, product, account) whose start date <= `day`
// <= end date: -1 found, 0 not.
int list_price_read_dated(int purchase, const char* list, const char* product,
                          const char* account, PriceListRow* row, int day, char* india_value);
// Reads the discount row keyed by the three codes: -1 found, 0 not.
int discount_row_read(int purchase, const char* account_disc, const char* product_disc,
                      const char* list, DiscountRow* row);
// -1 when list `list` has a general undated row for `product`.
int price_list_has_product(const char* list, const char* product);

// The quantity to price (see the lookup); the matching stock quantity in
// *stock_qty; may add 1 to *flags.
double price_qty_choose(PriceCtx* ctx, double* stock_qty, int* flags);

// Applies discount row `row`: *discount and *net (and the rate and operator
// of the break measure) out; 1, or 0 when a unit conversion fails.
int discount_apply(PriceCtx* ctx, const DiscountRow* row, double* discount, double* net,
                   double* rate, char* op, int* flags, double line_discount);

// The line-unit and stock-unit triples from the price-unit values L, N, D.
void price_amounts_derive(const char* price_unit, const char* stock_unit, double* su_list,
                          double* su_net, double* su_disc, double list, double net,
                          double discount, double* lu_list, double* lu_net, double* lu_disc,
                          int decimals, double line_rate, const char* line_op, double pu_rate,
                          const char* pu_op, char disc_kind);

}  // namespace tp

#endif  // TP_SALESDOCS_PRICE_LOOKUP_H_
