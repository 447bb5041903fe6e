// Movements of an order line's commitments: goods receipts and matched
// invoices. For each NL code split of the line the commitment row gets the
// line's new outstanding value, a movement row ("G" receipt, "A" invoice)
// joins its history (with the vote ledger's copy), and the project
// commitment line and summaries follow. Rounding differences of the split
// shares go onto the last split's rows, so that one movement's rows add up
// to it. An invoice that the purchase ledger still has to post is parked as
// invoice commitment rows (nlintcom.m) instead, for the release at
// purchase-invoice posting.
#ifndef TP_PROJECTS_COM_MOVEMENT_H_
#define TP_PROJECTS_COM_MOVEMENT_H_

namespace tp {

// Goods received on an order line (currency form): `reference` the
// goods-received reference; `line` the order line after the receipt,
// `old_line` before it; `link` the order line link record; `ext` the order
// line extension record. 1 when every commitment was found, 0 when one was
// missing (the posting stops at that split). With DA0585 and NLCOMMCURR not
// "YES" nothing is done and the result is 1.
int com_receipt_post(const char* reference, const char* header, const char* line,
                     const char* link, const char* old_line, int decimals, const char* ext);

// An order-invoice line (`invoice_header`: rate at 106, batch prefix at
// 150; `invoice_line`: the poinvd.m row) matched to an order line: the
// gross pass first (DA0585 with NLCOMMGRS), then the currency pass. Direct
// mode (DA0585 off, or POPLPOST "DIRECT") writes the movement rows; else
// they are parked as invoice commitment rows. 1 done, 0 when a commitment
// row was missing (or the gross pass failed without the currency form), -1
// when the gross pass succeeded and the invoice is parked for the purchase
// ledger.
int com_invoice_post(const char* invoice_header, const char* invoice_line, const char* header,
                     const char* line, const char* link, int decimals, const char* ext);
// The gross pass alone: 1, or 0 when a gross commitment row is missing.
int com_gross_invoice_post(const char* invoice_header, const char* invoice_line,
                           const char* header, const char* line, const char* link, int decimals,
                           const char* ext);

// An invoice of an order line made from requisitions: per cross-referenced
// requisition line the invoiced amount (com_loc_invoice_find) is shared over
// that line's NL code splits and appended as "A" rows to the order's
// commitments of those NL codes, in the currency and gross forms; in direct
// mode the order line's outstanding values are then recalculated from their
// history. Parked currency rows wait in nlintcom.m as com_invoice_post's
// do. A requisition split whose NL code has no split on the order line is a
// missing commitment ("commitment_missing"); its row is still written. Always
// 1.
int com_xref_invoice_post(const char* invoice_header, const char* invoice_line,
                          const char* header, const char* line, const char* link,
                          const char* ext, int decimals);

}  // namespace tp

#endif  // TP_PROJECTS_COM_MOVEMENT_H_
