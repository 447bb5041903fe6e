// Vote entry of a transaction: the votes a cash-book item or a ledger
// transaction is charged to, kept in the vote batch table until posting.
#ifndef TP_CASHBOOK_VOTE_ENTRY_H_
#define TP_CASHBOOK_VOTE_ENTRY_H_

namespace tp {

// Enters the votes of transaction `transaction_key` of type `type` ("CP",
// "CR", "PP", "SP", "SR") for `amount` on `bank`, `default_vote` offered.
// Returns the last function key; 9 when the vote ledger is not in use.
int vote_entry(const char* type, const char* transaction_key, const char* default_vote,
               const char* bank, double amount);

// Checks that the transaction's votes were entered for `amount`: the
// current function key when they were; 0 after "no_vote_entry" otherwise;
// 4 when the vote ledger is not in use or the bank has no vote bank.
int vote_check(const char* type, const char* bank, const char* transaction_key, double amount);

// Deletes the transaction's vote row when the vote ledger is in use.
void vote_delete(const char* type, const char* transaction_key, const char* bank);

}  // namespace tp

#endif  // TP_CASHBOOK_VOTE_ENTRY_H_
