// Typed list prices and discounts of a document line: the entry is checked
// and the three triples of list price, net price and discount (price unit,
// line unit, stock unit) recomputed; price-list code checks; the display of
// a line's discount column; the cost price of a product by costing method.
#ifndef TP_SALESDOCS_PRICE_ENTRY_H_
#define TP_SALESDOCS_PRICE_ENTRY_H_

#include "salesdocs/doc_lines.h"

namespace tp {

// The parameter block of price_validate, filled by the caller.
struct PriceEntryBlock {
  const char* list_price_text = "";
  char* discount_text = nullptr;  // in/out: trimmed, upper-cased, cleared in some cases
  double* percentage = nullptr;
  double *pu_disc = nullptr, *lu_disc = nullptr, *su_disc = nullptr;
  double *pu_list = nullptr, *lu_list = nullptr, *su_list = nullptr;
  double *pu_net = nullptr, *lu_net = nullptr, *su_net = nullptr;
  double* line_amounts[3] = {nullptr, nullptr, nullptr};  // zeroed by "free of charge"
  char* disc_kind = nullptr;
  int decimals = 2;
  int units_on = 0;
  int full_derivation = 0;
  int* status = nullptr;  // set to 2 when a discount is refused
  double pu_rate = 1;
  const char* pu_op = "*";
  double line_rate = 1;
  const char* line_op = "*";
  const char* stock_unit = "";
  const char* price_unit = "";
};

// Checks the typed list price and discount (an amount, a percentage with
// "%", the first four characters of "special_price" or "free_of_charge", or
// nothing) and recomputes the triples. 1 accepted, 0 refused after a message
// ("list_price_invalid", "disc_invalid_format", "discount_invalid",
// "disc_greater_price").
int price_validate(PriceEntryBlock* block);

// price_validate over a document line: `list_price_text` and
// `discount_text` as typed (the discount text is trimmed and upper-cased in
// place), `stock_unit` the product's, `units_on` and `full_derivation` as in
// the block, `status` set to 2 when a discount is refused. 1 accepted, 0
// refused.
int price_entry_sales(SalesDocLine* line, const char* list_price_text, char* discount_text,
                      const char* stock_unit, int units_on, int full_derivation, int decimals,
                      int* status);
// The first purchase layout has no price-unit triple, line-unit discount,
// percentage or further amounts: those are worked on in zeroed buffers of
// the call and dropped. The stock-unit discount is stored with the other
// sign, so its sign is turned first; the discount kind becomes ' ' unless it
// is "V".
int price_entry_purchase(PurchaseDocLine* line, const char* list_price_text, char* discount_text,
                         const char* stock_unit, int units_on, int full_derivation, int decimals,
                         int* status);
// The second purchase layout has no further amounts: "free of charge" clears
// zeroed buffers of the call instead.
int price_entry_purchase2(PurchaseDocLine2* line, const char* list_price_text,
                          char* discount_text, const char* stock_unit, int units_on,
                          int full_derivation, int decimals, int* status);

// A price list code: -1 when its header row exists (or it is blank and not
// mandatory), else 0 after "list_not_on_file" / "mandatory_list" when
// messages are on.
int price_list_check(int purchase, const char* list, const char* account, int mandatory,
                     int show_messages);

// -1 when `product` has a price on `list` for the date (dated, else
// undated), else 0 after "not_on_list".
int price_on_list_check(int purchase, const char* list, const char* product, const char* account,
                        const char* date_text);

// The texts of a line's discount and price columns (each at most 23
// characters).
struct PriceDisplay {
  char discount[24];   // the discount column
  char discount2[24];  // the second discount column
  char list[24];
  char net[24];
  char list2[24];  // the further list and net columns (show-second)
  char net2[24];
  char discount3[24];  // the third-currency columns (use-third)
  char list3[24];
  char net3[24];
};

// Formats a line's discount and price columns: (list, net) the line's
// prices, (list_b, net_b) the second-currency pair, (list_c, net_c) the third
// pair; `percentage` and `disc_kind` as on the line; `format` a printf format
// of one double. The discount column reads the percentage with "%", the
// first four characters of "free_of_charge" for a net price of 0, blanks for
// a net equal to the list, those of "special_price" for kind ' ', else the
// difference list - net.
void price_discount_display(PriceDisplay* out, double list, double net, double list_b,
                            double net_b, double list_c, double net_c, double percentage,
                            char disc_kind, const char* format, int show_second, int use_third);
// The third-currency discount column, and the main pair's list and net
// prices, of price_discount_display's use-third case; `discount_text` is the
// text its first step chose.
void price_discount_text(PriceDisplay* out, double list, double net, double percentage,
                         char disc_kind, const char* discount_text, const char* format);

// The cost price of stock row `row` by costing method: 'S' the standard
// cost, 'C' or 'L' the current cost, any other the average cost; a zero
// average cost falls back to `fallback` by the same rule.
void stock_cost_by_method(char method, char fallback, double* cost, const char* row);

}  // namespace tp

#endif  // TP_SALESDOCS_PRICE_ENTRY_H_
