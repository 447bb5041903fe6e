// The posting run of the cash-book payment and receipt module
// (cashbook/cb_module.h): cheque numbers are given out and the stationery
// printed, and the batch is posted to the nominal ledger through a posting
// file, to the cash book through the cash-book posting file, to projects,
// the vote ledger, the cash-book history and the VAT register. Without
// nominal posting the lines and their contra records by year and period go
// to the NL posting table alone.
//
// Transactions: the batch's control row is set to "p" and committed before
// any file is posted; the postings then run in one transaction that also
// sets the control row to "y", and commit together. A posting that fails
// is rolled back and leaves the batch at "p", which the module reports as
// "post_crash" when the batch is opened again; the batch may then be
// posted again.
#ifndef TP_CASHBOOK_CB_POST_RUN_H_
#define TP_CASHBOOK_CB_POST_RUN_H_

#include <string>

#include "cashbook/cb_posting.h"

namespace tp {

// The posting run of the reserved batch (the run's bank, type and payment
// type set): -1 when posted (the control row "y", the audit row "P"), 0
// when abandoned or failed (the batch stays to be posted again).
int L20000();

// The batch print (L30000): the reserved batch's bank, items and lines
// and its total on a spooled report (print form "print_form").
void L30000();

// -1 when `total` lies between -9999999999.99 and 9999999999.99; else 0
// after "amt_too_large" with the limit ("%14.2f").
int checktot(double total);

// Splits amount text `amount` at its decimal point: the whole part as six
// characters ("%6s", leading blanks made zeros) into `whole`, the decimals
// into `pence` (empty without a point).
void batchpence(const char* amount, std::string* whole, std::string* pence);

// The system-log entry of an item whose step failed (a cheque whose words
// could not be written): batch, payee, amount, cheque language and account.
void syslog_error(const char* batch, const char* payee, const char* amount, const char* lang,
                  const char* account);

// The cash-book posting line of item row `row` (the item's first row) with
// total `total`: reference `cheque` for cheques and PG payments (else the
// item reference), source "C/B", payments negative, analysis codes for
// receipts only, type letter `kind`.
CbPostingLine cb_item_posting_line(const char* row, double total, const std::string& cheque,
                                   char kind);

// The cheque number text of payment type `pay_type` for `number`: "%06.6d"
// and the check digit for "P", else cheque_no_width() digits.
std::string cb_cheque_number_text(long number, char pay_type);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_POST_RUN_H_
