// The purchase-invoice tax lines: the VAT-register lines (cevat) of a posted
// purchase invoice, written by the posting engine after the document's rows.
//
// Stand-in until the tax lines are built: writes nothing.
#ifndef TP_POSTING_TAX_LINES_H_
#define TP_POSTING_TAX_LINES_H_

namespace tp {

// Writes the tax lines of the document whose first batch row is `row`
// (`reverse` -1 reverses a registration's lines). Stand-in: nothing to do,
// returns 0 (no line written).
int cevat_pl_lines(const char* row, int reverse);

}  // namespace tp

#endif  // TP_POSTING_TAX_LINES_H_
