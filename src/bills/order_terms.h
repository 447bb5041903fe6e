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

// The payment fields of a sales-order header. The order programs own the
// header rows ("ophead.m") and are not part of this package: a caller fills
// this record from its order (the payment category from the header's
// extension under the bills module) and copies it back after a change.
// Texts are NUL-terminated.
struct OrderPayHeader {
  char order[11] = "";
  char customer[9] = "";
  char status[2] = "";       // "O": open
  char method[3] = "";       // payment method
  char category[6] = "";     // payment category (bills module)
  char pay_class[9] = "";
  char sales_type[3] = "";
  double charge = 0;
  char terms_codes[3][4] = {"", "", ""};
  char option[2] = "";
  char terms[21] = "";       // the order's terms, the owner's terms field
};

// Copies the order's method (under the bills module its payment category),
// payment class and sales type into `details`; with `full` also the charge,
// the three terms codes, the option and the terms.
void op_pay_from_order(const OrderPayHeader& order, PayDetails* details, int full);
// The reverse: the charge, the terms codes and the terms always; the method
// (or category), class and sales type only with `first_three`, the option
// only with `option`. A text longer than its header field is not copied
// (the field keeps its value) and 0 is returned; else 1.
int op_pay_to_order(const PayDetails& details, OrderPayHeader* order, int first_three,
                    int option);

// The terms key of the order: the record from the order (full),
// pay_terms_key with `customer_row`, `customer_ext` and `take_codes`, and
// the record back into the order (the option only without the bills
// module). `details` receives the record. Returns -1.
int op_pay_terms_key(OrderPayHeader* order, const char* customer_row, const char* customer_ext,
                     int take_codes, PayDetails* details);

// Gives the order the default instalment lines of its terms: the record from
// the order (method, class and sales type), then pay_terms_default for owner
// 268 in the currency of the order's customer (read from "slcust.m" under
// the bills module with switches DA0659 and DA0766; none otherwise).
// `details` (may be null) receives the record.
// REQUIRES: cm_installment_handle is open in update mode.
void op_pay_terms_default(const OrderPayHeader& order, PayDetails* details);

// The payment-details entry of an order: the record from the order (full)
// when its header exists ("ophead.m"), pay_details_entry for owner 268 (only
// shown, not entered, unless the order is open, status "O"), and the
// record back into the order when the entry was accepted. Returns the
// entry's result: -1 accepted, 0 left; 0 also when an accepted value does
// not fit its header field (that field keeps its value).
int op_pay_details_entry(OrderPayHeader* order, const char* customer_row,
                         const char* customer_ext, const char* currency);

// Shows page `page` of the order's instalment lines with its payment
// details (the record from the order, full); pay_terms_show's result.
int op_pay_terms_show(const OrderPayHeader& order, int page);

// The order's number of terms as form "payment_details" shows it: "%3.3d",
// blank when 0, into `text` (4 bytes). Under the bills module the form
// ("pay_dets_417") has no such field and `text` is left alone. Returns 1.
int op_pay_screen_fill(int term_count, char* text);

// Copies every instalment line of order `from` to order `to` under the
// same term numbers. -1 when every line was written; 0 when a write failed
// (the lines written before it stay: the caller's transaction decides).
// REQUIRES: cm_installment_handle is open in update mode.
int op_terms_lines_copy(const char* from, const char* to);

}  // namespace tp

#endif  // TP_BILLS_ORDER_TERMS_H_
