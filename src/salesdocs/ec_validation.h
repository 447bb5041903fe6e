// Validation of EC states and VAT registration numbers: look-ups in the
// state table "ecvreg.m" and the per-country check of a VAT number.
// Truth values are -1 (valid) and 0 (not).
#ifndef TP_SALESDOCS_EC_VALIDATION_H_
#define TP_SALESDOCS_EC_VALIDATION_H_

namespace tp {

// State row of "ecvreg.m" (81 bytes; texts NUL-terminated).
namespace ecvreg {
inline constexpr int kTable = 101;
inline constexpr int kRowLength = 81;
inline constexpr int kState = 0;         // 3
inline constexpr int kIntraCountry = 3;  // 3
inline constexpr int kDescription = 6;   // 31
inline constexpr int kEcMember = 37;     // 1: "Y" or "N", either case
inline constexpr int kVatRegNo = 41;     // 31
}  // namespace ecvreg

// The state code `code` (its first two characters, blank-padded to two) is
// a key of index 1 of the state table; with `ec_required` set its EC member
// flag must not be "N" (either case). With `message` set a failure pops up
// "invalid_state" or "not_ecstate" with the two-character key.
int ec_state_check(const char* code, int message, int ec_required);

// The Intrastat country code `code` (first two characters) is a key of
// index 2 of the state table; a failure with `message` set pops up
// "invalid_country".
int ec_country_check(const char* code, int message);

// The VAT number `number` passes the check of country `country`: the check
// routine is found by the name "VALIDVAT" + country (left-justified in two
// characters). An unknown country pops up "no_function" with the code and
// fails; a failed check pops up "<routine name>_failed" when the message
// catalogue has a text for it.
int vat_number_valid(const char* country, const char* number);

// The Italian check: 11 digits (trailing blanks removed) whose eleventh is
// the Luhn check digit of the first ten. 1 valid, 0 not.
int vat_check_it(const char* number);
// The French check: accepts every number (1).
int vat_check_fr(const char* number);

// The sum of the first `count` values of `digits`.
int vat_digit_sum(const int* digits, int count);

}  // namespace tp

#endif  // TP_SALESDOCS_EC_VALIDATION_H_
