// Sales-ledger cash posting: one document of the batch - its checks, the
// validation of the open items it settles and its allocations (the
// posting-totals entries of each), and then its posting: its own items
// (the receipt or refund, discount, withholding tax, exchange difference),
// the document-level totals entries, the update of the settled items (their
// outstanding amounts, bills, VAT clawback) and of its batch rows.
//
// The work is done on the run state of sales-ledger cash posting
// (cashbook/slc_engine.h); this header holds what other units may use.
#ifndef TP_CASHBOOK_SL_CASH_DOCS_H_
#define TP_CASHBOOK_SL_CASH_DOCS_H_

#include <string>

namespace tp {

// The reference of a document's own discount ("D"), exchange-difference
// ("E"), withholding-tax ("W") or withholding-difference ("F") item: the
// first eight characters of the document reference, trailing blanks
// removed, then "/" and the letter.
std::string slc_own_item_ref(const std::string& doc_ref, char letter);

// Whether an allocation of `allocated` exceeds an outstanding amount of
// `outstanding` (both rounded by the caller): above a positive outstanding
// amount, or below a negative one. Nothing exceeds 0 outstanding.
bool slc_allocation_exceeds(double outstanding, double allocated);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_CASH_DOCS_H_
