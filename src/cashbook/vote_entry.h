// Vote entry, check and delete: while a cash transaction is entered, its
// amount is spread over up to ten votes (short codes of the vote ledger's
// company) on a screen and kept as a vote entry in "vlbatch.m", which the
// vote-ledger batch posting (vl_batch_post.h) later posts. The suite's
// cash-entry programs call these routines; no program of this package does.
//
// Entry types: "SR" and "SP" (sales-ledger cash), "PP" (purchase-ledger
// cash), "CR" and "CP" (cash-book receipts and payments). An entry's key is
// "%-2s%-40s" of the type and the transaction key.
#ifndef TP_CASHBOOK_VOTE_ENTRY_H_
#define TP_CASHBOOK_VOTE_ENTRY_H_

namespace tp {

// Opens the vote entries (waiting a bounded time, "vote_filelocked", while
// another user holds them), makes sure the vote ledger's table "nlprAt"
// exists, reads the entry of the transaction or creates it (posted "N",
// today's date, `default_vote` or else VLDEFAULT on its first line with the
// whole `amount`) and runs the screen (form "main" of "vl" / "vote_entry"):
// F2 on a code browses the vote ledger's short codes; F9 checks the date
// (not after today: "invalid_vldate"; in the vote ledger's calendar:
// "invalid_period"), each code ("invalid_short_code") and amount
// ("invalid_amount"), and that the lines add up to the transaction amount
// ("total_err"), then keeps the entry; F1 abandons it (an entry made by this
// call is deleted). Returns the last function key, 9 when the vote ledger
// is not in use (VL_INSTAL missing or "NO").
int vote_entry(const char* type, const char* transaction_key, const char* default_vote,
               const char* bank, double amount);

// Checks that the transaction has its vote entry for `amount`. Returns 4
// (and deletes the entry) when the vote ledger is not in use or `bank` has no
// vote; 4 with "no_vote_file" and the function key 0 when the entries cannot
// be opened; otherwise the current function key when the entry exists with
// that amount, else "no_vote_entry" naming the party and 0 (the function key
// is set to 0).
int vote_check(const char* type, const char* bank, const char* transaction_key, double amount);

// Deletes the transaction's vote entry when the vote ledger is in use.
void vote_delete(const char* type, const char* transaction_key, const char* bank);

// The period of day number `date` in the vote ledger's calendar (its keys
// LASTPERIOD and "PERDATE%02d", period-end dates, PERDATE01 closing the
// previous year; unless INTPHASE is "4", a missing PERDATE key is taken
// from the nominal ledger's calendar for the vote ledger's NLYEAR):
// `period` ("%02d", 3 bytes) and `year_ind` ("LY" for the
// previous year, "NY" for the next, else blank; 3 bytes). 1 when found,
// 0 when the date lies in no period.
int vote_period_of(int date, char* period, char* year_ind);

}  // namespace tp

#endif  // TP_CASHBOOK_VOTE_ENTRY_H_
