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

// The field numbers of the state fields on the EC form laid out last (0:
// none), kept for the run so that a failed rule can send the cursor back.
struct EcStateFields {
  int client_ssd = 0;  // the client SSD state
  int vat_state = 0;   // the client's or the party's VAT state
  int our_vat = 0;     // our VAT state
};
EcStateFields& ec_state_fields();

// Browses the state table by state code (index 1) from `code`; F9 copies
// the chosen state into `code` (at least 4 bytes). -1 when one was chosen.
int ec_state_browse(char* code, int handle);
// The same by Intrastat country code (index 2).
int ec_country_browse(char* code, int handle);

// A state is EC / non-EC: with the state table in use a non-blank code that
// passes / fails ec_state_check (no message, EC required); without it a
// code different from / equal to the non-EC code.
bool ec_state_is_ec(const char* state);
bool ec_state_is_nonec(const char* state);

// Our VAT state: with the state table a non-blank state must be an EC
// state (messages; else *field = our VAT state field and 0); without it the
// non-EC code is valid at once; otherwise the state (or the home state when
// blank) must have a registration number (ec_state_regno), else "no_reg_no".
int ec_our_state_valid(const char* our_state, int* field);

// The rules of a party's EC row (64 bytes) when the user leaves its form;
// the customer's registration rules apply on F9 only (the key in
// fw::Getfnkey()). -1 valid, 0 not (messages shown).
int ec_party_valid(const char* row, int supplier);

// The rules of a document header row (74 bytes) of kind 8 or 9 on F9 (other
// keys pass); `despatch` chooses the warning text, *field receives the field
// to go back to. -1 valid, 0 not.
int ec_header_valid(const char* row, int kind, int despatch, int* field);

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
