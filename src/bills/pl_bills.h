// Purchase bills after they are raised: printing the bills of a posting run
// on the bill form, and closing the bill of an open item that a payment
// settled; the check that a supplier's currency has a rate.
#ifndef TP_BILLS_PL_BILLS_H_
#define TP_BILLS_PL_BILLS_H_

#include "bills/pl_letters.h"
#include "foundation/linkedlist.h"

namespace tp {

// Prints the bills of `bills` (the run's bill list: supplier and bill
// number per entry, in key order) on the form "letter_form" of application
// "cm"/"cm_pl_letter_spool": on `channel` when it is above 0, else on a
// spool of its own. A bill or supplier that is missing skips its entry. The
// handles are not used (the routine opens what it reads). Returns the
// number of bills printed.
int cm_pl_letter_print(llist* bills, int letters_handle, int supplier_handle, int channel);

// Closes the bill of a paid purchase bill item (`item`: its plitem.m row,
// key supplier and "CP" with the bill number): the bill's status becomes
// "C" (waiting while another user holds it, a bounded time in a run that
// cannot answer), an audit row records the closure (the item's control
// account with the bill amount negated, `ca_account` with it), and the
// purchase bill posting flag is set. 1 when the bill was found and closed.
int cm_pl_letter_close(const char* item, const char* ca_account);

// -1 when `currency` is blank (the shared rate record then takes the base
// currency's decimals, rate 1 and an empty code) or when a rate to the base
// currency can be found for it in the purchase ledger's year, currency type
// and period for today, else 0 (the lookup's status is left in the error
// cell). The shared rate record's rate is 1 on return.
int cm_pl_currency_check(const char* currency);

}  // namespace tp

#endif  // TP_BILLS_PL_BILLS_H_
