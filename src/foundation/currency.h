// Currency conversion: converting amounts between currencies, directly or
// through a cross currency, and finding the rates to do it with.
//
// A ledger program that handles a foreign-currency document fills a
// conversion record (`cur_conv`) for the pair of currencies, the currency
// type and the document's date or period (cur_conv_get), or from rates it
// already holds (cur_conv_set), then converts amounts with it (cur_convert,
// cur_convert_back) and uses its decimals, digits and flags for display.
//
// Two generations of rate tables are served behind the same calls; feature
// switch DA0848 (using_da0848) chooses the newer one:
//  - older: "cencur.m" (currencies, currency types and currency pairs in one
//    table, with the pair settings in its extension "cencure.m") and
//    "cerate.m" (the rates);
//  - newer: "cecucod.m" (currency codes), "cecutyp.m" (currency types),
//    "cecuop.m" (the operator of a pair), "cecupai.m" (pair settings), with
//    "cerate.m" for the rates.
//
// Operators: a rate stored for the pair (A, B) converts amounts of B into A:
// amount in A = amount in B "*" or "/" rate. The reverse pair uses the
// inverted operator. A dated rate that is missing is taken from the latest
// earlier rate of the same pair (also from an earlier year).
//
// Module state kept for the run (a change of the tables during the run is
// not seen through it): the last conversion record, the shared rate record,
// and one-entry caches of the last currency row, currency-type row, pair
// settings, operator row and operator text. Entries read from another
// company's tables are kept apart from the current company's. The caches are
// forgotten when the run ends (cur_cache_clear).
#ifndef TP_FOUNDATION_CURRENCY_H_
#define TP_FOUNDATION_CURRENCY_H_

#include <cstdint>

namespace tp {

// Catalogue numbers of the currency tables.
inline constexpr int kCencurTable = 66;
inline constexpr int kCencureTable = 892;
inline constexpr int kCerateTable = 478;
inline constexpr int kCecucodTable = 1021;
inline constexpr int kCecutypTable = 1022;
inline constexpr int kCecuopTable = 1023;
inline constexpr int kCecupaiTable = 1024;

// Size of a currency code buffer (three characters and the NUL).
inline constexpr int kCurrCodeSize = 4;
// Size of the message text of a conversion record.
inline constexpr int kCurMessageSize = 79;

// A currency conversion record. Codes are at most three characters, without
// blanks; texts are NUL-terminated.
struct cur_conv {
  char target[kCurrCodeSize];  // currency converted into
  int target_dec;              // its decimal places
  char source[kCurrCodeSize];  // currency converted from
  int source_dec;
  double rate1;  // 0 is taken as 1 when converting
  char op1[2];   // "*" or "/"
  double rate2;  // the cross rate; 0: no cross leg
  char op2[2];
  char message[kCurMessageSize];  // text of the failure message of the last fill
  char cross[kCurrCodeSize];      // cross currency; empty for a direct conversion
  int rate1_digits;               // significant digits rate 1 is shown and entered in
  char rate1_fixed[2];            // "Y" when rate 1 may not be changed, else "N"
  char rate1_flag[2];             // the pair flag of the first leg, carried
  int rate2_digits;
  char rate2_fixed[2];
  char rate2_flag[2];
};

// The shared rate record that cur_rate_lookup fills.
struct cur_rate_rec {
  char code[kCurrCodeSize];  // the from currency of the lookup
  char desc[32];
  char amount_fmt[20];  // "%20.<decimals>f"
  char amount_pic[20];  // "N20.<decimals>"
  char op[2];
  char basis[2];  // 'S' by day, 'P' by period, other: undated
  double rate;    // never 0
  int decimals;
  char further[4];  // the currency row's language text, carried
};

#pragma pack(push, 1)
// A row of "cencur.m" (112 bytes), the layout every caller sees for a
// currency or a currency type, whichever scheme is in use.
//  - currency row: key "     %-3.3s  "; desc; op (the operator amounts in
//    this currency convert with); decimals; language, rounding account and
//    rounding tolerance;
//  - currency-type row: key "        %-2.2s"; type_desc; basis;
//  - pair row: key "%-3.3s%02d%-3.3s%-2.2s" (to currency, year, from
//    currency, type); op (amount in to = amount in from op rate); type_desc;
//    basis; decimals.
struct cencur_row {
  char key[11];
  char desc[32];
  char op[2];
  char type_desc[32];
  char basis[2];
  std::int32_t decimals;
  char language[4];
  char rounding_account[17];
  double rounding_tolerance;
};
static_assert(sizeof(cencur_row) == 112);

// A row of "cecucod.m" (75 bytes).
struct cecucod_row {
  char code[4];
  char desc[32];
  std::int32_t decimals;
  char language[4];
  char rounding_account[17];
  double rounding_tolerance;
  char obsolete;
  char filler[5];
};
static_assert(sizeof(cecucod_row) == 75);

// A row of "cecutyp.m" (37 bytes).
struct cecutyp_row {
  char type[3];
  char desc[32];
  char basis[2];
};
static_assert(sizeof(cecutyp_row) == 37);
#pragma pack(pop)

// ---------------------------------------------------------------------------
// Shared records

// The last conversion record: every fill leaves its result here.
cur_conv* cur_conv_last();
// The shared rate record of cur_rate_lookup.
cur_rate_rec* cur_rate_last();

// ---------------------------------------------------------------------------
// Filling a conversion record. Result 0 on success, else the number of the
// failure (see below); the record is in cur_conv_last() either way.
//
// Failures: 1 "no_curr_target", 2 "no_curr_source", 3 "no_curr_source_targ"
// ("no_curr_source_targ2" for given rates), 4 "no_rate_source_targ",
// 5 "no_curr_source_cross" ("no_curr_source_cros2"), 6 "no_rate_source_cross",
// 7 "no_curr_cross_target" ("no_curr_cross_targ2"), 8 "no_rate_cross_target",
// 9 "no_curr_type", 10 "no_pair_source_target", 11 "no_op_source_target",
// 12 "no_pair_source_cross", 13 "no_op_source_cross", 14
// "no_pair_cross_target", 15 "no_op_cross_target"; 3, 5 and 7 arise in the
// older scheme only, 9-15 in the newer one. A failed fill still leaves a
// usable record: the codes as given, the given rates (else rate 1 and "*"),
// both decimals LOCALDEC, the fixed flags and pair flags "N"; the message
// text goes into the record, and is popped up when `popup` is set and
// written to the run log (after the text of "currency_conv_error") when
// `log` is set. Whatever the result, a rate 1 of 0 becomes 1 and an operator
// 1 other than "*" or "/" becomes "*".
//
// `company`: empty or null for the current company; otherwise the currency
// tables of that company are opened for the call and closed at its end.

// Fills the record from the rate tables for converting amounts of `source`
// into `target`, with currency type `type`, the two-digit year text `year`
// (only its first two characters count), period `period` and date `date`.
// When the type's rate basis is 'S' and the date lies in the default
// calendar, the year is the date's year in that calendar.
int cur_conv_get(const char* target, const char* source, const char* type, const char* year,
                 const char* period, const char* date, const char* company, int popup, int log);

// Fills the record with the given rates and operators; the tables supply the
// digits, the fixed flags and the cross currency only.
int cur_conv_set(const char* target, const char* source, double rate1, const char* op1,
                 double rate2, const char* op2, const char* date, const char* company, int popup,
                 int log);

// Rates given to cur_conv_build.
struct cur_given_rates {
  double rate1;
  const char* op1;
  double rate2;
  const char* op2;
};

// The fill behind both: `given` null takes the rates from the tables.
int cur_conv_build(const char* target, const char* source, const char* type, const char* year,
                   const char* period, const char* date, const cur_given_rates* given,
                   const char* company, int popup, int log);

// ---------------------------------------------------------------------------
// Converting

// `amount` converted with `record`: amount op1 rate1, then op2 rate2 when
// rate 2 is not 0, rounded to dec_places(`mode`, target decimals) places
// (not rounded when that is negative). A rate 1 of 0 is set to 1 in the
// record first. 0 for an invalid record: an empty code, negative decimals,
// rate 1 not above 0, an operator 1 that is not "*" or "/", a negative rate
// 2, or a rate 2 with an operator that is not "*" or "/".
double cur_convert(double amount, cur_conv* record, int mode);

// `amount` of the target currency converted back into the source currency
// (codes and decimals swapped, operators inverted, rates as they are), on a
// copy: the caller's record is not changed.
double cur_convert_back(double amount, const cur_conv* record, int mode);

// One rate for the whole conversion: rate 1 without a cross rate; otherwise
// the two legs combined for the operator of the pair (cur_op_text), rounded
// to 9 places.
double cur_effective_rate(const cur_conv* record);
// The operator that goes with cur_effective_rate: operator 1 without a cross
// rate, else cur_op_text(target, source). A module buffer.
const char* cur_effective_op(const cur_conv* record);

// "Y" when the rate between `a` and `b` is fixed at `date`: the pair's fixed
// flag ("N" before its fixed-from date); when the pair converts through a
// cross currency C at that date, "Y" only when (C, a) and (C, b) are both
// fixed. "N" for an unknown pair.
const char* cur_rate_fixed(const char* a, const char* b, const char* date);

// Newer scheme: the operator of the first "cecuop.m" row, in key order,
// whose second currency is `code` (the operator amounts in that currency
// convert with); "" when there is none. A module buffer.
const char* cur_first_op_into(const char* code);

// The operator of the pair (a, b): its operator row's, else the inverse of
// that of (b, a); "" when neither is known. A module buffer.
const char* cur_op_text(const char* a, const char* b);

// ---------------------------------------------------------------------------
// Older rate lookup: fills the shared rate record for converting `from` into
// `to`. 0 found; -2 found only in an earlier period (basis 'P'); -1 not
// found; -3 when any of year, to, from, type, period or date is empty.
int cur_rate_lookup(const char* to, const char* year, const char* from, const char* type,
                    const char* period, const char* date, const char* company);

// ---------------------------------------------------------------------------
// Decimals and formats

// The currency's decimals, else system key LOCALDEC.
int curr_decimals(const char* code);
// The decimals mode selector: mode 0 or above gives mode; -1 `own`; -2
// system key STVALDEC; -3 `own` when OPCURECDEC is "YES", else STVALDEC; -4
// the same with POCURECDEC; any other negative mode -1 (no rounding).
int dec_places(int mode, int own);
// dec_places(mode, curr_decimals(code)).
int curr_dec_places(const char* code, int mode);
// The amount format "%20.<d>f" of d = curr_dec_places (9 when negative), and
// the picture "N20.<d>" ("N20." when d is negative). Module buffers, valid
// until the next call of the same function.
const char* curr_amount_fmt(const char* code, int mode);
const char* curr_amount_picture(const char* code, int mode);

// ---------------------------------------------------------------------------
// Lookups by code, answered from the caches

// The currency's row in the older layout (operator empty in the newer
// scheme): 1 found, else 0 with the row cleared. `row` may be null.
int cur_curr_row(const char* code, cencur_row* row);
// The currency type's row in the older layout: 1 found, else 0 with the row
// cleared. `row` may be null.
int cur_type_row(const char* type, cencur_row* row);

// The currency's description, language, rounding account and rounding
// tolerance; "" (or 0) for an unknown currency. Texts in module buffers.
const char* curr_description(const char* code);
const char* curr_language(const char* code);
const char* curr_rounding_account(const char* code);
double curr_rounding_tolerance(const char* code);
// The currency type's description and rate basis letter ("S", "P", ...);
// "" for an unknown type.
const char* curr_type_description(const char* type);
const char* curr_type_rate_basis(const char* type);

// Settings of the pair (a, b), found in either order: significant digits,
// fixed flag ("" when unknown), fixed-from date, cross currency, cross-from
// date (day numbers) and pair flag. 0 or "" for an unknown pair.
int cur_pair_digits(const char* a, const char* b);
const char* cur_pair_fixed(const char* a, const char* b);
int cur_pair_fixed_from(const char* a, const char* b);
const char* cur_pair_cross(const char* a, const char* b);
int cur_pair_cross_from(const char* a, const char* b);
const char* cur_pair_flag(const char* a, const char* b);

// Builds an older-layout currency row from a newer-scheme one: the key, the
// description, the decimals and the language, rounding account and rounding
// tolerance; the operator stays empty.
void cur_code_display(const cecucod_row* code, cencur_row* row);

// ---------------------------------------------------------------------------
// Rates on screen and as text

// Size of a rate text buffer of cur_rate_format.
inline constexpr int kCurRateTextSize = 32;

// `rate` printed "%-20.*f" with 9 decimals into `buffer` (kCurRateTextSize
// bytes); when `digits` is not 0 the text is cut after the digits-th
// significant digit (counted from the first non-zero digit; for a rate of 0
// every digit counts). Returns `buffer`.
char* cur_rate_format(char* buffer, double rate, int digits);

// Checks a rate typed as text (a number of at most 9 decimals): 0 valid
// (value stored in *value), 1 "invalid_rate" (not a number), 2 "enter_rate"
// (zero, unless `zero_allowed`), 3 "wrong_rate_digits" (a count of
// significant digits other than `digits`, when `digits` is not 0). With
// `popup` set the message is popped up. Keeps the error cell.
int cur_rate_text_check(const char* text, double* value, int digits, int popup, int zero_allowed);

// Shows the rates of `record` on form "exchange_rates" (application
// "ce"/"currency"; the caller's application is restored). With `editable`,
// a rate that is not fixed may be changed: F9 checks and stores them and
// answers -1, F1 answers 0. Without an editable rate F9 continues: -1.
int exchange_rates(cur_conv* record, int editable);

// The fixed flag of a conversion: rate 1's without a cross currency, else
// "Y" only when both legs are fixed.
const char* cur_conv_fixed(const cur_conv* record);
// The rate, operator (2 bytes) and digits to show for a conversion: rate
// 1's without a cross rate; with one, those of the leg that is not fixed
// when exactly one leg is fixed, else cur_effective_rate and
// cur_effective_op with digits 0.
void cur_conv_shown_rate(const cur_conv* record, double* rate, char* op, int* digits);
// cur_rate_format of the rate and digits to show, into `buffer`
// (kCurRateTextSize bytes). Returns `buffer`.
char* cur_conv_rate_text(const cur_conv* record, char* buffer);

// ---------------------------------------------------------------------------
// Another company's currencies

// The currency row of `code` (or, for an empty code, the company's BASECURR)
// in company `company`, in the older layout: 1 found, else 0 with the row
// cleared. An empty company reads the current company's row.
int co_curr_read(const char* company, const char* code, cencur_row* row);
// The decimals of a company's currency: its row's, else the company's
// LOCALDEC, else 0. An empty company gives curr_decimals(code).
int co_curr_decimals(const char* company, const char* code);
// The currency-type row of a company, in the older layout: 1 found, else 0.
int co_currtype_read(const char* company, const char* type, cencur_row* row);

// Size of a "cencure.m" row read alone.
inline constexpr int kCencureRowLength = 44;
// Reads the "cencure.m" row of pair `pair` ("%-3.3s%-3.3s" of the two codes)
// into `row` (kCencureRowLength bytes): directly by the pair (`next` 0) or as
// the row after the current one (`next` non-zero). 1 when a row was read
// whose pair code is the one asked for, else 0.
int cencure_read_pair(const char* pair, char* row, int next);

// Forgets the caches and the shared records (the end of the run; tests).
void cur_cache_clear();

}  // namespace tp

#endif  // TP_FOUNDATION_CURRENCY_H_
