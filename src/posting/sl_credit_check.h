// The credit check of a customer at sales-invoice posting: the customer's
// open items against the credit limit, and overdue items. It only reports:
// a posting is never stopped or undone by it.
#ifndef TP_POSTING_SL_CREDIT_CHECK_H_
#define TP_POSTING_SL_CREDIT_CHECK_H_

#include <string>

#include "foundation/currency.h"

namespace tp {

// Customer fields (slcust.m, 1807-byte rows) that the credit check, the
// customer turnover and the bills decision of invoice posting use.
namespace slcustpost {
inline constexpr int kRowLength = 1807;
inline constexpr int kCustomer = 0;        // 10
inline constexpr int kCreditRef = 642;     // 2: the credit reference (category)
inline constexpr int kCurrency = 652;      // 4
inline constexpr int kInvoiceCust = 680;   // 10: the invoice customer
inline constexpr int kLastInvoice = 710;   // 10: date of the last invoice
inline constexpr int kControlGroup = 790;  // 4: control-account group
inline constexpr int kAccountKind = 807;   // 2: "O" open item
inline constexpr int kCreditLimit = 809;   // double: -2 never, -1 always, 0 none
inline constexpr int kTurnover1 = 817;     // double
inline constexpr int kTurnover2 = 825;     // double
inline constexpr int kOutstandingOrders = 833;  // double
inline constexpr int kBillThreshold = 841;      // double
inline constexpr int kInstalmentFlag = 874;     // 1: "Y" instalments, "N" bills
inline constexpr int kPayMethod = 1164;    // 2: default payment method
inline constexpr int kSalesType = 1176;    // 2: default sales type
inline constexpr int kPayType = 1345;      // 2: the customer's payment type ("n", "c", "d", "y")
inline constexpr int kAdvanceBalance = 1700;  // double: advance receipts (switch DA0688)
}  // namespace slcustpost

// Results of a credit check.
inline constexpr int kCreditWithin = 0;
inline constexpr int kCreditOverLimit = 1;
inline constexpr int kCreditBadDebtor = 2;
inline constexpr int kCreditAlways = -1;
inline constexpr int kCreditNoCustomer = 99;

// The engine's own check of `customer_row` (as the posting read it): its
// open items through the shared slitem.m handle (slitem_handle), the
// outstanding orders under OPOUTORD "YES" converted with `conv` (switch
// DA0659) or divided by `rate`. `outstanding` receives the total.
int sl_credit_check_own(const char* customer_row, double rate, const cur_conv* conv,
                        double* outstanding);

// The general check: customer `customer` (a statement customer under
// OPSTATORD "YES" when given), `extra` added to the outstanding total,
// `deduct` taken off the outstanding orders. 99 when the customer is
// missing.
int sl_credit_check(const char* customer, const char* statement_customer, double extra,
                    double* outstanding, double deduct);

}  // namespace tp

#endif  // TP_POSTING_SL_CREDIT_CHECK_H_
