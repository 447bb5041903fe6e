// The VAT and project analysis of a cash-book item as it is entered
// (cashbook/cb_batch_entry.h): a VAT line rounded by its VAT code's
// rounding rule, the VAT lines of the item checked against its goods lines
// and, when the user asks for it, written anew from them, and each goods
// line analysed to a project and expense code.
#ifndef TP_CASHBOOK_CBV_ENTRY_H_
#define TP_CASHBOOK_CBV_ENTRY_H_

#include <string>

namespace tp {

// The VAT rounding mode (system key CEVATROUND): "BASE", "TRANSACTION", or
// "NONE" for anything else and a missing key.
std::string cb_vat_round_mode();

// Under switch DA0370, rounds the amount *amount of a VAT line by the
// rounding rule of VAT code `vat_code` in the CEVATROUND mode, in the
// batch's currency at the item's own rate `rate` with its operator
// `rate_op` ("*": base = amount * rate; "/": amount / rate). A code without
// a valid rule, and a run without DA0370, leave the amount as it is.
void cb_vat_line_round(const std::string& vat_code, double* amount, double rate, char rate_op);

// The VAT analysis of the item whose rows are written (not yet committed)
// under the 26-character item key `item_key` (batch, reference, payee or
// payer): when a line of the item is a VAT line ("V"), the VAT entered is
// checked per VAT code against the VAT of the goods lines; on a difference
// the user is asked "confirm_vat_calc" and, answering yes, the VAT lines
// are written anew from the goods lines (on their codes' VAT accounts; when
// a goods line's code names none, "vat_calc_no_account" is shown and the
// VAT stays as entered). -1 when the item may stay as it is
// on file; 0 when the new VAT lines no longer add up to the item's total
// `total` at `decimals` places ("unequal_totals" with the sum shown):
// `first_row` (1632 bytes) then receives the item's first row as it was
// recalculated, for the caller to undo the write and show the lines again.
int cb_item_vat(const std::string& item_key, double total, int decimals, char* first_row);

// The project analysis of the goods lines of item row `row` (its key in
// the first 32 characters), when projects and the nominal ledger are
// installed (PR_INSTAL and NL_INSTAL "YES"): each goods line with a nominal
// code is shown on the project detail screen in turn, which keeps its
// project and expense code in the project analysis table and may change
// the line's code, amount, VAT code and narrative in `row`. `year` is the
// item's two-digit effective year. -1 when done (also when projects are
// not in use), 0 when the user abandoned the analysis (F1 in the list).
int cb_item_projects(char* row, int decimals, const std::string& year);

// True when projects and the nominal ledger are installed.
bool cb_projects_in_use();

// The vote ledger's number of the batch's bank (the "CBBANK" key that names
// the bank account); the account itself when no key names it.
std::string cb_vote_bank();

}  // namespace tp

#endif  // TP_CASHBOOK_CBV_ENTRY_H_
