// Bank details of a party: which validation rule applies to a bank country
// (system keys CMVALBANK and CMVALBACO), the checks of bank code, branch,
// account number and control digits under a rule, the pop-up of a failed
// check, and the currency check of the bills module.
//
// Rules: 0 none (every check fails on the account, result 3), 1 the
// four-field scheme with two modulus-11 control digits (lengths 4/4/10),
// 2 the five-field scheme with a modulus-97 key over the whole number and
// letters allowed in the account number (lengths 5/5/11). Any other rule
// number has no lengths and is treated as rule 0.
#ifndef TP_BILLS_BANK_DETAILS_H_
#define TP_BILLS_BANK_DETAILS_H_

#include <string>

namespace tp {

// -1 when bank details of `country` are to be validated, with the rule in
// *rule; else 0. *rule is set to 0 first. With the bills module a
// CMVALBACO<c> key equal to the country selects the rule of CMVALBANK<c>;
// a home country CMVALBACO other than a non-blank `country` answers 0. A
// rule number other than 0, 1 or 2 answers 0 (no validation).
int cm_bank_valid_mode(const char* country, int* rule);

// Checks the four fields under `rule` (0: the rule of CMVALBANK). Returns
// 0 valid, 1 bank code, 2 branch, 3 account number, 4 control digits
// malformed, 5 control check failed, 6 a character of the account that is
// neither a capital letter nor a digit (rule 2, bills module). On the way
// the bank code is written back zero-padded as "%-10.10s" (bills module) or
// "%-8.8s", the branch as "%-8.8s" and, under rule 2 or without the bills
// module, the account as "%-20.20s".
// REQUIRES: `bank` holds at least 11 bytes (9 without the bills module),
// `branch` 9, `account` 21; `control` is read only.
int cm_bank_check(char* bank, char* branch, char* account, const char* control, int rule);

// Pops up the message of a non-zero result of cm_bank_check under `rule`.
void cm_bank_error_msg(int result, int rule);

// One control digit (0-9) of the modulus-11 scheme over at most ten digits
// (non-digits count as 0; a shorter text counts as left-padded with zeros).
int cm_ccc_digit(const char* digits);

// Replaces the capital letters of `account` by their digits (A/J 1, B/K/S
// 2, ... I/R/Z 9): 1 when every character was a capital letter or a digit,
// 0 at the first other character (those before it are converted already).
int cm_rib_letters(char* account);

// `text` right-justified in `width` characters (its first `width` when longer), leading
// blanks turned into "0", into `out` (width + 1 bytes).
void cm_zero_pad(int width, const char* text, char* out);

// -1 when `currency` is blank or a rate to the base currency can be found
// for it in the sales ledger's year, currency type and period, else 0. The
// shared rate record's rate is 1 on return.
int cm_currency_check(const char* currency);

// The currency check of the sales ledger (`purchase` false) or the purchase
// ledger, for a currency code already trimmed: what cm_currency_check and
// cm_pl_currency_check answer, with the ledger's year, currency type, base
// currency and period.
int cm_ledger_currency_check(const std::string& code, bool purchase);

}  // namespace tp

#endif  // TP_BILLS_BANK_DETAILS_H_
