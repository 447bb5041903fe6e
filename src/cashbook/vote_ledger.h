// The vote ledger's view of the ledgers: the vote of a nominal account, the
// votes of the banks, the vote-ledger VAT methods of the VAT codes and the
// VAT control vote, the cash-book bank number of a bank account, and the
// vote-ledger company's system-key table.
//
// The vote ledger is the nominal ledger of another company whose directory
// is the system key VLFILESDD of the current company.
#ifndef TP_CASHBOOK_VOTE_LEDGER_H_
#define TP_CASHBOOK_VOTE_LEDGER_H_

namespace tp {

// Row layout of the vote-ledger VAT methods "vlvat.m" (in VLFILESDD): the VAT
// code (3 + end mark), the payment method (1 + end mark), the method of
// everything else (1 + end mark).
inline constexpr int kVlVatRowLength = 8;

// The text an account is mapped from when its default vote is wanted: it
// matches no line of the account map.
inline constexpr const char* kVlDefaultVoteAccount = "#@%^&!*()~:/><?=";

// The vote (16 characters) of cash-book bank `bank` (key "VLBANK" + bank),
// or null when the bank is null or empty or has no such key. The text is
// owned by the routine and valid until its next call.
const char* vl_ledger_bank(const char* bank);

// The vote of `bank` for payments ("VLSPBANK" + bank, `payment` non-zero) or
// receipts ("VLSRBANK" + bank); without that key the result of
// vl_ledger_bank.
const char* vl_cash_bank(const char* bank, int payment);

// The vote-ledger VAT method character of `vat_code`: the payment method
// when `other` is 0, else the method of everything else. A VAT code without
// a row of "vlvat.m" takes the characters of VLVATMETH (payments first).
char vl_vat_method(int other, const char* vat_code);
// The methods as numbers 0-3. A character that is no method (VLVATMETH
// missing or holding something else) counts as method 2: the tax as its own
// line on the goods line's vote.
int vl_vat_method_payment(const char* vat_code);
int vl_vat_method_other(const char* vat_code);

// Opens the vote-ledger company's system-key table (VLFILESDD + "sysdirm")
// with `open_mode`; the handle, or a negative status. The caller closes it.
int vl_company_sysdir(int open_mode);

// The VAT control vote of `account` ("%-16.16s"): the vote-ledger company's
// key "VLVATCONT" + the account's first character, else VLVATCONT; the empty
// text when both are missing. Owned by the routine until its next call.
const char* vl_vat_control_account(const char* account);

// 1 and the cash-book bank number ("%-2.2s", 3 bytes) in `number_out` when a
// "CBBANK" + nn key holds `bank_account`, else 0.
int cb_bank_ledger(const char* bank_account, char* number_out);

// The vote-ledger account (17 characters) for a nominal code: the mapping
// of gclist.m under the system keys VLMAPPLAN, VLMAPCODE and VLMAPCOMP, else
// the default vote of the map header gcmaph.m. The text is owned by the
// routine and valid until its next call.
const char* vl_map_account(const char* nominal_code);

// Forgets what the lookups keep for the run (the keys read once, the last
// account mapped and the last VAT code): a new run, or a test, starts
// afresh.
void vl_lookups_reset();

}  // namespace tp

#endif  // TP_CASHBOOK_VOTE_LEDGER_H_
