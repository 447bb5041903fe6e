// The print run of sales-ledger refunds around the posting: the
// remittance question, the spools and print forms, the cheque numbers
// (method "C": the counter at the cheque-number width; method "P": six
// digits and a check digit), the remittance of each refund and its cheque,
// and the payment schedule of the refunds of method "P".
#ifndef TP_CASHBOOK_SLC_REFUND_PRINT_H_
#define TP_CASHBOOK_SLC_REFUND_PRINT_H_

#include <string>

namespace tp {

struct SlcEngine;

// Set-up once per refund run. False when the user abandoned it (F1).
bool slc_refund_print_begin(SlcEngine* run);
// Per refund: the remittance header.
void slc_refund_document_begin(SlcEngine* run, const char* first);
// The remittance line of allocation slot `slot` of `row`.
void slc_refund_line(SlcEngine* run, const char* row, const char* item, int slot);
// The unallocated ('b') or discount ('c') remittance line.
void slc_refund_item_line(SlcEngine* run, const char* first, const char* item, char kind);
// The cheque number of the refund (empty when it prints no cheque).
std::string slc_refund_cheque_number(SlcEngine* run, const char* first);
// Per refund: the remittance total, the cheque and the next number.
void slc_refund_document_end(SlcEngine* run, const char* first);
// End of run: the payment schedule of the refunds of method "P".
void slc_refund_schedule(SlcEngine* run);
// End of run: the print forms and spools are closed.
void slc_refund_print_end(SlcEngine* run);

// The method-"P" cheque number of counter `counter`: counter - 1 as six
// digits followed by the check digit (weights 7, 3, 1, 7, 3, 1, modulo 10).
std::string slc_box_cheque_number(int counter);
// The counter after `counter` for `method` at cheque-number width `width`:
// method "P" starts again at 1 after 999999, any other after the largest
// number of the width.
double slc_next_cheque_counter(double counter, char method, int width);

}  // namespace tp

#endif  // TP_CASHBOOK_SLC_REFUND_PRINT_H_
