// The VAT-register entries of a posted sales invoice: one register record
// per analysis line of the document (net amounts of goods lines, VAT amounts
// of the others), summed by the VAT-register list and written when the
// document is done.
#ifndef TP_POSTING_SL_TAX_LINES_H_
#define TP_POSTING_SL_TAX_LINES_H_

#include <vector>

namespace tp {

// Writes the register entries of document `doc_key` (24 characters) read
// through `batch` (an open handle of "slinv.m"), with VAT year and period
// `year` and `period` (2 characters each). `letter` set makes the document a
// bill ("letter") invoice: type "INV" under switch DA0370. `protno` and
// `protno2` are the document's protocol numbers (switch DA0370). Returns the
// flush's result (-1 every entry written, 0 a write failed or the document
// cannot be read).
//
// `held` (may be null) are the document's batch rows as the caller read them
// in this transaction, in key order, each of the batch row length: when
// given the entries are taken from them instead of reading the batch again,
// unless the entries need the rows' extension columns (switch DA0370 or
// DA0659 with extension columns defined for the batch), which only a read of
// the batch gives.
int sl_vatreg_from_invoice(const char* doc_key, const char* year, const char* period,
                           int multi_company, int batch, int letter, const char* protno,
                           const char* protno2,
                           const std::vector<std::vector<char>>* held = nullptr);

}  // namespace tp

#endif  // TP_POSTING_SL_TAX_LINES_H_
