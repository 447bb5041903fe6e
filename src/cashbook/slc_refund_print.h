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
// the cheques are numbered on from where the last run of the batch's
// payment method left them (system key slc_cheque_counter_key, 1 when it
// is missing). False when the user abandoned it (F1 at the first cheque
// number).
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
// Per refund, once it is posted: the remittance total, the cheque, the
// next number and, for method "P", its payment-schedule entry.
void slc_refund_document_end(SlcEngine* run, const char* first);
// End of run: the payment schedule of the refunds of method "P". False when
// its header or a detail row could not be written (the run must not be
// committed: those refunds would never be paid).
bool slc_refund_schedule(SlcEngine* run);
// The system key that keeps the cheque counter of refund runs of payment
// method `method` ("SLREFCHQC", "SLREFCHQP"): its value is the counter the
// next run starts from. Every committed run that printed cheques stores it
// (end of run, in the run's transaction), so an unattended run goes on
// from the last number printed and a rolled-back run leaves it as it was.
std::string slc_cheque_counter_key(char method);
// End of run, before the commit: stores the cheque counter (see above).
// False when it cannot be written.
bool slc_refund_store_counter(SlcEngine* run);
// A run that is rolled back: its cheques and remittances are not handed on
// (their spool files are removed), since its refunds stay unposted and the
// next run prints them again.
void slc_refund_print_discard(SlcEngine* run);
// End of run: the print forms and spools are closed (again harmless).
void slc_refund_print_end(SlcEngine* run);

}  // namespace tp

#endif  // TP_CASHBOOK_SLC_REFUND_PRINT_H_
