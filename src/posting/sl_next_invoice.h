// The next free sales-invoice batch number, taken from the numbered range
// "SLLASTINV".
#ifndef TP_POSTING_SL_NEXT_INVOICE_H_
#define TP_POSTING_SL_NEXT_INVOICE_H_

namespace tp {

// Takes references of range "SLLASTINV" (ledger "SL", today's date) until
// "SI" and the reference's first four characters name a batch of which
// `handle` (an open handle of slinv.m) holds no row. -1 with that batch
// number in `number` (7 bytes), 0 when the range gives no number or gives
// a batch number it gave before in this call (the range can never lead to
// a free batch then).
int sl_next_invoice(int handle, char* number);

}  // namespace tp

#endif  // TP_POSTING_SL_NEXT_INVOICE_H_
