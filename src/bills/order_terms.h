// The instalment lines of sales orders (oplttrm.m, owner table 268) as the
// payment-details entry exchanges them: a stored line and its extension
// block translated to and from the entry's screen line (bills/cmpaydet.h).
//
// Keys are the order number cut or blank-padded to 10 followed by the term
// number cut or blank-padded to 3 ("%-10.10s%-3.3s").
//
// REQUIRES: cm_installment_handle is open (update mode for write and delete).
#ifndef TP_BILLS_ORDER_TERMS_H_
#define TP_BILLS_ORDER_TERMS_H_

#include "bills/cmpaydet.h"

namespace tp {

// Reads a line of order `document` into `line`: mode 'D' the line whose term
// number is `line->line_no`, 'N' the order's next line after the last one
// read. 1 when found; 0 leaves `line` as it was.
int op_terms_line_read(char mode, const char* document, int lock, PayTermsLine* line);

// Writes `line` as a new line of order `document` (with its extension block
// under the bills module). 1 when written.
int op_terms_line_write(const char* document, const PayTermsLine* line);

// Deletes the line of order `document` with the term number of `line`.
// 1 when deleted, 0 when there is no such line.
int op_terms_line_delete(const char* document, const PayTermsLine* line);

}  // namespace tp

#endif  // TP_BILLS_ORDER_TERMS_H_
