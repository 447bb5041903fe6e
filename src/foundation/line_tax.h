// VAT, second tax, excise and margin arithmetic of sales-order and
// purchase-order lines, the rounding of amounts to the minimum currency
// unit, stock costs and pack counts. Lines, headers and items are the
// callers' byte rows; the field offsets are named in line_tax.cpp. Amounts
// are rounded with fw::veskround to the decimals the caller gives.
#ifndef TP_FOUNDATION_LINE_TAX_H_
#define TP_FOUNDATION_LINE_TAX_H_

namespace tp {

inline constexpr int kOrderHeaderTable = 44;
inline constexpr int kCustomerTable = 18;
inline constexpr int kOrderLineLength = 899;

// `amount` rounded to the minimum currency unit (system key CEMINUNIT) when
// the customer of order `key` (table 44) or customer `key` (table 18) has an
// empty rounding flag; else unchanged. Halves round away from zero.
double min_unit_round(double amount, int table, const char* key);
// Forgets the cached unit, order and customer (tests).
void min_unit_reset();

// The rate of VAT code `code`; an empty or unknown code takes the first 3
// characters of OPVATCODE. `code_out` (4 bytes, may be null) receives `code`.
double vat_rate_or_default(char* code_out, const char* code);

// VAT plus second tax of sales-order line `line` on `amount` (the line's net
// is set when it has a second tax code), through min_unit_round.
double order_line_vat(double amount, char* line, int decimals, const char* customer);

// Fills the net, VAT and second tax of sales-order line `line` from
// `amount`; under legal paper also its fiscal taxes (the result of
// lp_tax_amounts), else 0. With switch DA0263 nothing is done (-1).
int lp_gross_line(double amount, char* line, int decimals, const char* document,
                  const char* lp_record, const char* item);

// The line header of the purchase-order line being calculated, which the
// order entry keeps beside the line record: po_line_vat and
// lp_gross_po_line read its inclusive flag and set its net amount.
struct PoLineHeader {
  double net = 0;
  char inclusive = 0;  // 'Y': the line amount includes VAT
};
PoLineHeader& po_line_header();

// The purchase-order line record as far as these routines use it (the
// caller's record holds at least kPoLineLength bytes).
inline constexpr int kPoLineLength = 666;
// The caller's excise record of a line (at least kExciseRecordLength bytes):
// excise code (3) at 11, inclusive flag at 15, exempt flag at 17, excise
// amount at 23, rate at 31, the line's net at 39 and a unit value at 47
// (doubles).
inline constexpr int kExciseRecordLength = 55;

// VAT of purchase-order line `line` on `amount`: rate / 100 of the amount
// (exclusive), rate / 100 of the net (inclusive with a second tax code),
// rate / (100 + rate) of the amount (inclusive without); with a second tax
// code the header's net is set. Under legal paper the line's stored VAT plus
// its stored second tax instead.
double po_line_vat(double amount, char* line, int decimals);

// Fills the VAT, second tax and header net of purchase-order line `line`
// from `amount` as lp_gross_line does for sales-order lines, without the
// minimum-unit rounding; under the India setting the excise of `excise`
// (the caller's excise record, may be null) is worked out and an exclusive
// excise added to the amount. Under legal paper the result is that of
// lp_tax_amounts, else 0. With switch DA0263 nothing is done (-1).
int lp_gross_po_line(double amount, char* line, int decimals, const char* document,
                     const char* lp_record, char* excise);

// Sets the excise amount of excise record `record` for `amount`: 0 when
// exempt; rate / (100 + rate) of it when inclusive; else rate / 100 of it.
void line_excise(char* record, double amount, int decimals);

// Sets the margin percent of sales-order line `line`: (net sale - cost) x
// 100 / net sale, 5 decimals, within -99..100 (0 without a positive total).
void line_margin(char* line, const char* tax_record, int decimals, const char* document,
                 const char* customer);

// A stock cost of stock row `stock` by system key STCOSTTYPE; with `letters`
// the sum of the costs they name (L, M, O, S).
double stock_cost(const char* stock, const char* letters, const char* item);

// The total of the net amounts of order `key` (10)'s lines read through
// `handle` (cancelled lines and bonus lines give nothing).
double order_lines_total(const char* key, int handle);

// 0 for a bonus line ('b' at 16 or 'B' at 732), else `amount`.
double bonus_zero(const char* line, double amount);

// The packs of `quantity`: 0 for a bonus line; else the quantity divided by
// the pack size, rounded up (a pack size of 0 or less counts as 1).
double pack_count(const char* line, const char* item, double quantity,
                  const char* alternative_item);

}  // namespace tp

#endif  // TP_FOUNDATION_LINE_TAX_H_
