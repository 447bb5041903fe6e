// Amounts in a nominal account's own currency. Every posting carries, beside
// its base and transaction amounts, the amount in the currency of the
// account it posts to; a writer that leaves it 0 has it computed here.
#ifndef TP_NOMINAL_NL_ACC_AMOUNT_H_
#define TP_NOMINAL_NL_ACC_AMOUNT_H_

namespace tp {

// The amount of a posting in the currency of account `code` ("nlmast.m",
// read through the catalogue without lock), into *amount; the account's
// currency (3 characters and NUL) into `acc_currency`.
//  - Without switch DA0659: an account in the transaction currency
//    `currency` takes `trans_amount`; an account without a currency takes
//    `base_amount`; otherwise the rate from NLBASECURR into the account's
//    currency for `year`, `type`, `period` and `date` (cur_rate_lookup)
//    converts the base amount: operator "/" multiplies by the rate, any other
//    divides, rounded to the account currency's decimals.
//  - With DA0659: nl_amount_to_acc_emu (a rate is always needed).
// Returns 0 with the amount set; -1 when the account does not exist; -2 when
// a rate is needed and `year`, `type`, `period` or `date` is empty; below -2
// when the rate lookup fails (its status minus one).
int nl_amount_to_acc(double* amount, double trans_amount, double base_amount,
                     const char* currency, const char* code, const char* year, const char* type,
                     const char* period, const char* date, char* acc_currency);

// nl_amount_to_acc for a caller that has read the account's row of
// "nlmast.m" (`acc_row`, kNlMastRowLength bytes) from the table
// nl_amount_to_acc reads: the row is taken instead of being read again.
// Answers as nl_amount_to_acc does once it has read the account.
int nl_amount_to_acc_row(double* amount, double trans_amount, double base_amount,
                         const char* currency, const char* acc_row, const char* year,
                         const char* type, const char* period, const char* date,
                         char* acc_currency);

// With the newer conversion (DA0659): builds the conversion record of the
// pair NLBASECURR / `acc_currency` (NLBASECURR when it is empty) for `type`,
// `year`, `period` and `date` (cur_conv_get, converting the account's
// currency into the base currency; the record stays in cur_conv_last() for
// the caller). When `acc_currency` differs from `currency` the amount is
// `base_amount` converted back through the record into the account's
// currency, else `trans_amount`. 0, or -1 when no record could be built.
int nl_amount_to_acc_emu(const char* acc_currency, const char* currency, const char* type,
                         const char* year, const char* period, const char* date,
                         double base_amount, double trans_amount, double* amount);

// The currency of account `code` read through `mast_handle` ("nlmast.m"),
// or "" when the account does not exist. A module buffer, overwritten by the
// next call.
const char* nl_acc_currency(const char* code, int mast_handle);

}  // namespace tp

#endif  // TP_NOMINAL_NL_ACC_AMOUNT_H_
