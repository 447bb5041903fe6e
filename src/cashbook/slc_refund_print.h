// The print run of sales-ledger refunds around the posting. The remittances,
// the cheques and their numbers go through the refund print run of
// sl_cheque_print.h; this unit ties it to the posting's run state and adds
// what only the posting needs: the cheque number written into the cash row,
// the first and last cheque numbers of the run's log, and the payment
// schedule of the refunds of method "P".
#ifndef TP_CASHBOOK_SLC_REFUND_PRINT_H_
#define TP_CASHBOOK_SLC_REFUND_PRINT_H_

#include <string>

namespace tp {

struct SlcEngine;

// Set-up once per refund run. Unattended, no remittances are printed and
// the cheques are numbered from 1. False when the user abandoned it (F1 at
// the first cheque number).
bool slc_refund_print_begin(SlcEngine* run);
// Per refund: the remittance header (and the cheque number of the refund).
void slc_refund_document_begin(SlcEngine* run, const char* first);
// The remittance line of allocation slot `slot` of `row`.
void slc_refund_line(SlcEngine* run, const char* row, const char* item, int slot);
// The unallocated ('b') or discount ('c') remittance line, dated and typed
// by `item`.
void slc_refund_item_line(SlcEngine* run, const char* first, const char* item, char kind);
// The cheque number the cash row takes: method "C"'s, else empty.
std::string slc_refund_cheque_number(SlcEngine* run, const char* first);
// Per refund: the remittance total, the cheque and the next number.
void slc_refund_document_end(SlcEngine* run, const char* first);
// End of run: the payment schedule of the refunds of method "P".
void slc_refund_schedule(SlcEngine* run);
// End of run: the print forms and spools are closed (again harmless).
void slc_refund_print_end(SlcEngine* run);

}  // namespace tp

#endif  // TP_CASHBOOK_SLC_REFUND_PRINT_H_
