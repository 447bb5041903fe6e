// The payment-category, bank-detail and forbidden-date checks that the
// supplier screen runs under switch DA0417.
#ifndef TP_BILLS_PAYMENT_CHECKS_H_
#define TP_BILLS_PAYMENT_CHECKS_H_

namespace tp {

// Browse of payment methods or categories of `handle` into `code`.
int cm_paymeth_browse(int handle, char* code);
// TRUE when every instalment line of terms `code` is allowed for `ledger`;
// else "invalid_term_ledger".
int cm_term_ledger_check(const char* ledger, const char* code);
// TRUE, with the validation rule in `rule` (at least 4 bytes), when bank
// details of `country` are validated.
int cm_bank_valid_mode(const char* country, char* rule);
// 0 when the bank details are valid, else an error number 1-6.
int cm_bank_check(const char* sort_code, const char* branch, const char* account,
                  const char* control_digit, const char* rule);
// Pops up the message of error number `error`.
void cm_bank_error_msg(int error, const char* rule);
// TRUE when forbidden-dates code `code` exists for `ledger`'s year.
int cm_forbid_check(const char* code, const char* ledger);

}  // namespace tp

#endif  // TP_BILLS_PAYMENT_CHECKS_H_
