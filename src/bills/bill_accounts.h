// The accounts of bill events and the clearing of installment schedules.
//
// The payment-type matrix (cmmatrix.m) names per payment type and bill
// status the accounts a bill event moves its amount between: an account, or
// the text of one of eleven roles that resolve to the ledger's control
// accounts or to the accounts of the bill's bank. Without a matrix row a
// status has a default account. A payment that settles an open item with an
// installment schedule is taken off the schedule lines' open amounts.
#ifndef TP_BILLS_BILL_ACCOUNTS_H_
#define TP_BILLS_BILL_ACCOUNTS_H_

namespace tp {

#pragma pack(push, 1)
// cmmatrix.m: one payment type and status (44 bytes).
struct CmMatrixRow {
  char key[6];  // "%-4.4s%c": payment type and status letter
  char account1[17];
  char permission[2];  // "n": the operation is not allowed
  char account2[17];
  char xref_flag[2];  // "C": cross-referenced as "COP"
};
static_assert(sizeof(CmMatrixRow) == 44);
#pragma pack(pop)

// Reads the matrix row of payment type `paytype` and status `status`.
// 1 found, 0 not.
int cm_matrix_read(const char* paytype, char status, CmMatrixRow* row);

// The account of the first cell for a bill event into `account` (18
// bytes): 0 when the row exists and its cell is empty; otherwise -1 (the
// account may still be empty). The three context values go to
// cont_account unchanged.
int cm_matrix_account(const char* paytype, char status, const char* ledger, const char* ctx1,
                      const char* ctx2, const char* ctx3, const char* bank, char* account);
// The same from the second cell; without a row the bank's dishonoured
// account for status "A" or "H" (-1), nothing (0) for other statuses.
int cm_matrix_account2(const char* paytype, char status, const char* ledger, const char* ctx1,
                       const char* ctx2, const char* ctx3, const char* bank, char* account);
// Resolves role 1-11 into `account` (unchanged for other numbers).
void cm_role_account(int role, const char* ledger, const char* ctx1, const char* ctx2,
                     const char* ctx3, const char* bank, char* account);
// The default account of status letter `status` (empty first).
void cm_status_account(char status, const char* ledger, const char* ctx1, const char* ctx2,
                       const char* ctx3, const char* bank, char* account);
// The account of bank `bank` for account letter `letter` ("P", "D", "L",
// "d", "X", "Y", "H"). 1 when a non-empty account was found.
int cm_bank_account(const char* bank, char letter, char* account);
// 0 when the matrix row exists and forbids the operation ("n"), else -1.
int cm_matrix_flag(const char* paytype, char status);
// -1 when the row's second cell is set, or without a row for status "A" or
// "H"; else 0.
int cm_matrix_has_second(const char* paytype, char status);
// "COP" when the row's cross-reference flag is "C", else "INV" (own buffer).
const char* cm_matrix_xref_type(const char* paytype, char status);

// -1 when the open item (`key`: account 8 and item number) of ledger
// `ledger` ("R", "P") has at least one schedule line, else 0.
int cm_item_has_letter(const char* key, const char* ledger);
// Takes `paid` off the open amounts of the item's schedule lines in key
// order, each under its lock (a line another user holds is waited for, the
// wait noted in the run log). -1 when the whole amount was taken, 0 when the
// lines ran out first.
int cm_jrn_lines(const char* key, double paid, int decimals, const char* source,
                 double base_amount, const char* currency);
// Sets system key CMLETTPOST to "YES" (creating it when missing); while
// another user holds it, shows "CMLETTPOST_locked" and tries again.
void cm_lettpost_next();

}  // namespace tp

#endif  // TP_BILLS_BILL_ACCOUNTS_H_
