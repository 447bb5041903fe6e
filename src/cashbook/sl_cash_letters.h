// Bills settled by sales-ledger postings: when a posting settles an open
// item that stands for a bill of exchange (an item of type "COP"), the bill
// in cmletts.m is marked cashed ("C") and an audit row of the change is
// written to cmletaud.m, both in CMFILESDD.
#ifndef TP_CASHBOOK_SL_CASH_LETTERS_H_
#define TP_CASHBOOK_SL_CASH_LETTERS_H_

namespace tp {

// Results of cash_letter_done.
inline constexpr int kLetterCashed = 1;    // the bill was marked and audited
inline constexpr int kLetterMissing = 0;   // no such bill: nothing written
inline constexpr int kLetterLocked = -1;   // unattended: the bill stayed locked
inline constexpr int kLetterFailed = -2;   // the tables could not be used

// Marks the bill of open item `item_row` (slitem.m row: customer 8, item
// 10) cashed and writes its audit row. The bill number is the item
// reference without its first two characters (key characters 11-18). The
// bill is read with lock; while another user holds it, an attended run
// shows "letter_locked" and reads again, as often as needed; an unattended
// run (fw::is_unattended) retries once a second for a bounded time, then
// logs "letter_locked" and gives up with kLetterLocked so that its caller
// can roll back. A bill that does not exist is passed over silently.
// `item_control` and `ca_control` are the control accounts of the settled
// item and of role "CA" (17 characters each at most).
int cash_letter_done(const char* item_row, const char* item_control, const char* ca_control);

// Writes the audit row of `bill` (a 382-byte cmletts.m row, status already
// set) and then advances the bills posting number (cm_lettpost_next). 1
// when the row was written, else 0.
int cash_letter_audit(const char* bill, const char* item_control, const char* ca_control);

// The 313-byte audit row of `bill` (see cash_letter_audit) into `audit`.
void cash_letter_audit_row(const char* bill, const char* item_control, const char* ca_control,
                           char* audit);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_CASH_LETTERS_H_
