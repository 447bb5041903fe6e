// Advances paid on sales orders, taken off the invoice of the order when it
// is posted: the order's advance (ophead.m with its extension ophadv.m) and
// the advance rows (opadvd.m) that name the receipts which paid it. Each
// advance row is allocated to its receipt in the sales cash batch, whose
// cross-references are written and whose open item is given back the
// amount.
#ifndef TP_POSTING_ORDER_ADVANCES_H_
#define TP_POSTING_ORDER_ADVANCES_H_

#include <string>

namespace tp {

// Order-header fields read (ophead.m, 1542 bytes).
namespace opheadrow {
inline constexpr int kRowLength = 1542;
inline constexpr int kOrder = 0;      // 11
inline constexpr int kCustomer = 11;  // 10
}  // namespace opheadrow

// Advance row (opadvd.m, 36 bytes).
namespace opadvdrow {
inline constexpr int kRowLength = 36;
inline constexpr int kCustomer = 0;  // 8
inline constexpr int kOrder = 8;     // 10
inline constexpr int kReceipt = 18;  // 10
inline constexpr int kAmount = 28;   // double
}  // namespace opadvdrow

struct OrderAdvance {
  std::string order;
  double amount = 0;
};

// The advance of the order named by `reference`: true when the order
// exists with an advance above 0 and its customer exists and is not an
// open-item account ("O").
bool order_advance_read(const std::string& reference, OrderAdvance* advance);

// Allocates the advance rows of `customer` and the order to their receipts
// for invoice `invoice`: each receipt found gets the invoice in its first
// empty allocation slot, its cross-references and the amount back on its
// open item, and the advance row is erased. A receipt that is not found
// keeps its advance row and is logged ("no_adv_xref"). False when a
// receipt was not found. `refused`, when given, is set when a receipt, its
// open item or an advance row could not be rewritten or erased: the
// caller's posting then holds half an allocation and must not stand.
bool order_advance_allocate(const std::string& customer, const std::string& invoice,
                            const OrderAdvance& advance, bool* refused = nullptr);

}  // namespace tp

#endif  // TP_POSTING_ORDER_ADVANCES_H_
