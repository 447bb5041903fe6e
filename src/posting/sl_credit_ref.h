// The credit reference of a customer, by which the "SLCREDCAT" system keys
// give its terms: the customer's own credit reference or, when system key
// SLCREDREF reads "INVOICE", that of the customer it is invoiced to.
#ifndef TP_POSTING_SL_CREDIT_REF_H_
#define TP_POSTING_SL_CREDIT_REF_H_

#include <string>

namespace tp {

// Size of a customer row (slcust.m) as the credit reference reads it.
inline constexpr int kSlCustRowLength = 1759;

// The credit reference of the customer row `customer_row` (kSlCustRowLength
// bytes): its own (SLCREDREF "DELIVERY", the default) or, with SLCREDREF
// "INVOICE", that of the invoice customer it names (its own when that
// customer is missing). `sysdir` is the open system-key table handle.
std::string sl_credit_ref(int sysdir, const char* customer_row);

}  // namespace tp

#endif  // TP_POSTING_SL_CREDIT_REF_H_
