// Legal-paper taxes of document lines: which party's tax operation code
// decides how IPI and ICMS apply to a line (by priority), the line's ICMS
// amounts, and an order's legal-paper totals (ICMS, ICMS discount, ICMS
// base, IPI, and the freight, insurance and other charges of its non-stock
// lines). Amounts are rounded with fw::veskround to the caller's decimals.
#ifndef TP_SALESDOCS_LEGAL_PAPER_TAX_H_
#define TP_SALESDOCS_LEGAL_PAPER_TAX_H_

namespace tp {

// Treatment slots: six of 9 bytes (flag 2, exemption comment 7): IPI of the
// state, operation, product, then ICMS of the same three.
inline constexpr int kLpSlotSize = 9;
inline constexpr int kLpSlotsSize = 54;
// Treatment result: IPI at 0, ICMS at 11; each object (2), tax type (2),
// exemption comment (7).
inline constexpr int kLpResultSize = 22;
inline constexpr int kLpResultIcms = 11;

// Order of the legal-paper totals record (seven doubles) and of its control
// record (five ints: charges, ICMS, ICMS discount, ICMS base, IPI).
enum LpTotal { kLpFreight, kLpInsurance, kLpOther, kLpIcms, kLpIcmsDisc, kLpIcmsBase, kLpIpi };
enum LpControl { kLpAskCharges, kLpAskIcms, kLpAskIcmsDisc, kLpAskIcmsBase, kLpAskIpi };

// The treatment of one line from the document's operation codes, the state
// of delivery and the product (line type "S": a service). -1 with `result`
// filled; 0 after "invalid_tax_op", "missing_state", "no_stock_lp" or
// "invalid_tax_det".
int lp_line_tax_details(const char* icms_op, const char* ipi_op, char* slots, char* result,
                        char* product_row, char* state_row, const char* state,
                        const char* line_type, const char* warehouse, const char* product);

// The treatment from six codes (IPI state, operation, product; ICMS state,
// operation, product), read from the tax operation table of CEFILESDD.
int lp_tax_determine(const char codes[6][4], char* result);
// The same over an open tax operation table.
int lp_tax_flags(const char codes[6][4], char* result, int handle);
// Chooses ICMS (slots 3-5) then IPI (slots 0-2) by rank; -1 when both are
// valid. An invalid ICMS choice leaves the ICMS part unwritten; an invalid
// IPI choice leaves the IPI part unwritten.
int lp_tax_choose(const char* slots, char* result);

// The ICMS amount and ICMS discount of one line. Tax types other than "1"
// and "4" give 0 for both. The base takes the IPI amount when `add_ipi` is
// "Y". Type "4" with a discount rate deducts the discount from `line_net`;
// the memory (net, warehouse, product, line value) makes a recalculation of
// an unchanged line add the previous discount back first, so the discount
// is deducted once. Always -1.
int lp_tax_amounts(const char* tax_type, double icms_rate, double discount_rate,
                   double* icms_amount, double* icms_discount, double base, double ipi_amount,
                   const char* add_ipi, double* line_net, const char* warehouse,
                   const char* product, double line_value, double* memory_net,
                   char* memory_warehouse, char* memory_product, double* memory_value,
                   int decimals);

// Tax type "1": `value` × the rate of VAT code `vat_code` (into `rate`) ÷
// 100, rounded; any other type 0.
double lp_icms_amount(int decimals, double value, const char* vat_code, double* rate,
                      const char* tax_type);

// -1 when any of the codes or amounts differs from `memory` (26 bytes);
// stores the first four codes and both amounts.
int lp_tax_inputs_changed(const char* c1, const char* c2, const char* c3, const char* c4,
                          const char* c5, double a1, double a2, char* memory);

// Adds order `order`'s lines (read through `line_handle` on "opdet.m") to
// `totals` as `control` asks; `freight` and `insurance` (at least 21 bytes)
// are filled from LPFREIGHT / LPINSURE when empty. A line without its
// legal-paper row is skipped. Returns `totals`.
double* lp_order_totals(double* totals, const int* control, const char* order, int line_handle,
                        char* freight, char* insurance, int decimals);
// The same over a sales document's lines (15-character key).
double* lp_sales_totals(double* totals, const int* control, const char* document,
                        int line_handle, char* freight, char* insurance, int decimals);
// Adds a non-stock line to freight (product `freight`), insurance or the
// other expenses; rounds the three totals.
void lp_charge_add(const char* warehouse, const char* product, double net, double vat,
                   double* freight_total, double* insurance_total, double* other_total,
                   const char* freight, const char* insurance, int decimals);
void lp_charge_codes(char* freight, char* insurance);

// `value` with all bits but 0x38 cleared and then bit 1, 2 or 4 set.
int lp_flag_set1(int value);
int lp_flag_set2(int value);
int lp_flag_set4(int value);

}  // namespace tp

#endif  // TP_SALESDOCS_LEGAL_PAPER_TAX_H_
