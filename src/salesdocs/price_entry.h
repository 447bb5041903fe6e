// Typed list prices and discounts of a document line: the entry is checked
// and the three triples of list price, net price and discount (price unit,
// line unit, stock unit) recomputed; price-list code checks; the display of
// a line's discount column; the cost price of a product by costing method.
#ifndef TP_SALESDOCS_PRICE_ENTRY_H_
#define TP_SALESDOCS_PRICE_ENTRY_H_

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

// A price list code: -1 when its header row exists (or it is blank and not
// mandatory), else 0 after "list_not_on_file" / "mandatory_list" when
// messages are on.
int price_list_check(int purchase, const char* list, const char* account, int mandatory,
                     int show_messages);

// -1 when `product` has a price on `list` for the date (dated, else
// undated), else 0 after "not_on_list".
int price_on_list_check(int purchase, const char* list, const char* product, const char* account,
                        const char* date_text);

// The cost price of stock row `row` by costing method: 'S' the standard
// cost, 'C' or 'L' the current cost, any other the average cost; a zero
// average cost falls back to `fallback` by the same rule.
void stock_cost_by_method(char method, char fallback, double* cost, const char* row);

}  // namespace tp

#endif  // TP_SALESDOCS_PRICE_ENTRY_H_
