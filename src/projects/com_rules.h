// Outstanding commitment rules: for one purchase-order line, whether a
// commitment is still outstanding after an invoice, a goods receipt or
// another change of the line, and how much of it in transaction currency.
// The rules read only the rows they are handed:
//   L   the order line row (podet.m, 640 bytes);
//   I   the order-invoice line row (poinvd.m, 231 bytes);
//   X   the order line's extension record (309 bytes; vat_percent at 51,
//       non_rec_percent at 59), or null for none;
//   PR  the order line link record (38 bytes; the requisition line reference
//       at 15 and a price at 30), or null for all zeros.
// The price of every rule is the line's unit price when switch DA0585 is on
// and POCOMMST reads "PORDER", otherwise the link record's price. Amounts
// are rounded with veskround to `decimals`. With DA0361 and DA0370 both on,
// the invoice and receipt amounts include non-recoverable VAT.
//
// Each rule answers 1 when there is something to record (its amount in *out
// or as the result) and 0 otherwise. `form` "G" is the gross form; any other
// text (or null) the currency form.
#ifndef TP_PROJECTS_COM_RULES_H_
#define TP_PROJECTS_COM_RULES_H_

namespace tp {

// Field offsets of the order line row (podet.m) that the rules read.
namespace podetrow {
inline constexpr int kRowLength = 640;
inline constexpr int kXLength = 309;
inline constexpr int kStatus = 134;
inline constexpr int kOrderQty = 381;
inline constexpr int kOrderQty2 = 389;
inline constexpr int kReceivedQty = 397;
inline constexpr int kInvoicedQty = 405;
inline constexpr int kUnitPrice = 421;
inline constexpr int kQtyMatch = 466;
inline constexpr int kInvoicedValue = 478;
inline constexpr int kXVatPercent = 51;
inline constexpr int kXNonRecPercent = 59;
}  // namespace podetrow

// Field offsets of the order-invoice line row (poinvd.m).
namespace poinvdrow {
inline constexpr int kRowLength = 231;
inline constexpr int kFinalInvoice = 104;
inline constexpr int kQtyInvoice = 200;
}  // namespace poinvdrow

// Invoice rule; `x` is the commitment row's outstanding value. x <= 0 gives
// 0; otherwise the quantity branch when I is invoiced by quantity ("Y" at
// 200), else the value branch.
int com_line_outstanding(double x, double* out, const void* I, const void* L, const void* PR,
                         int decimals, const void* X, const char* form);
int com_os_by_quantity(double* out, const void* L, const void* PR, const char* form, int decimals);
int com_os_by_value(double* out, const void* I, const void* L, const void* PR, int decimals,
                    const char* form);
// 1 when the line is fully invoiced (always by the line's own unit price).
int com_line_invoiced(const void* L, int decimals);
// Rule after a change of the line, comparing it with its previous state
// `previous`: a receipt when the received quantity rose, else another change.
int com_line_change_outstanding(double x, double* out, const void* L, const void* PR,
                                const void* previous, int decimals, const void* X);
int com_os_on_receipt(double* out, const void* L, const void* PR, int decimals, const void* X);
int com_os_on_change(double x, double* out, const void* L, const void* PR, const void* previous,
                     int decimals);
// (committed quantity - received quantity) x price, rounded (with the
// non-recoverable VAT uplift when it applies, rounded again).
double com_os_after_receipt(const void* L, const void* PR, int decimals, const void* X);
// The uninvoiced part of the line's commitment.
double com_os_uninvoiced(const void* L, const void* PR, int decimals);

}  // namespace tp

#endif  // TP_PROJECTS_COM_RULES_H_
