// The customer's credit category for the "SLCREDCAT" system keys, owned by
// the sales-invoice posting engine.
//
// Stand-in until the sales-invoice posting engine is built: it answers the
// empty category, so the credit-category keys fall back to "SLCREDCAT"
// alone and the caller's fallback terms.
#ifndef TP_POSTING_SL_CREDIT_REF_H_
#define TP_POSTING_SL_CREDIT_REF_H_

#include <string>

namespace tp {

// Size of a customer row (slcust.m) as the credit check reads it.
inline constexpr int kSlCustRowLength = 1759;

// The credit category of the customer row `customer_row` (kSlCustRowLength
// bytes): the customer's own credit reference or, when system key SLCREDREF
// reads "INVOICE", that of the invoice customer. `sysdir` is the open
// system-key table handle.
std::string sl_credit_ref(int sysdir, const char* customer_row);

}  // namespace tp

#endif  // TP_POSTING_SL_CREDIT_REF_H_
