// Currency codes, currency types and the base currency, as the ledgers see
// them whichever rate scheme is in use (foundation/currency.h): currencies
// and types are handed out in the older 112-byte row layout (`cencur_row`),
// built from "cecucod.m", "cecutyp.m" and "cecuop.m" under the newer scheme
// (switch DA0848) and read from "cencur.m" otherwise.
//
// The unit also checks a ledger's currency settings at start (year,
// currency type, base currency), holds one handle each of "cencur.m" and
// "cerate.m" for its callers, offers pick lists of currencies and currency
// types, and keeps a temporary list of currencies to select from.
//
// The base currency is system key BASECURR, read once per run (read mode
// "11"); it is forgotten when the run ends.
#ifndef TP_FOUNDATION_CURRENCY_CODES_H_
#define TP_FOUNDATION_CURRENCY_CODES_H_

#include "foundation/currency.h"

namespace tp {

// Size of the output buffers of the ledger key reads.
inline constexpr int kCurrKeyValueSize = 32;
// Row length of the temporary currency list: code (4), description (32),
// selection flag (2, "Y" when selected).
inline constexpr int kCurrTempRowLength = 38;

// Reads currency `code` into `row`. A blank code is first replaced, in the
// caller's buffer (kCurrCodeSize bytes), by the base currency. Newer scheme:
// the "cecucod.m" row in the older layout (cur_code_display) with the
// operator at byte 43 taken from the first "cecuop.m" row, in key order,
// whose second currency is the code ("*" when there is none); the error cell
// becomes 0, or -2 when the code is missing; `handle` is not used. Older
// scheme: read through `handle` (an open handle of "cencur.m") by key index
// 2. Returns 1 when the currency exists, else 0 with the row cleared.
int ce_curr_read(int handle, char* code, cencur_row* row);

// Reads currency type `type` into `row` (older layout). A blank type gives 0
// and a cleared row. Newer scheme: from "cecutyp.m" (key "        %-2.2s",
// description, rate basis), error cell 0 or -2; older scheme: through
// `handle` by key index 3. Returns 1 found, else 0 with the row cleared.
int ce_currtype_read(int handle, const char* type, cencur_row* row);

// The currency's decimals. Newer scheme: curr_decimals(code). Older scheme:
// system key LOCALDEC for a blank code, else the decimals of the row read
// through `handle`, or LOCALDEC when the currency is missing.
int ce_curr_decimals(int handle, const char* code);
// The same, with an extra argument that is not used.
int ce_curr_decimals_h(int handle, const char* unused, const char* code);

// The currency's operator (byte 43 of its ce_curr_read row), or "*" for an
// unknown currency. A module buffer valid until the next call.
const char* ce_curr_op(int handle, const char* code);

// -1 when the currency (type) exists, else 0; answered through the caches of
// the conversion unit.
int ce_curr_valid(const char* code);
int ce_currtype_valid(const char* type);

// Holders of one handle each of "cencur.m" and "cerate.m" (path: the
// CEFILESDD directory, read with mode "11", and the table name): op 1 opens
// the table with AOpen in open mode `value` (closing a handle still held),
// op 2 closes it (status in the error cell) and sets the holder to -1, op 4
// stores `value` as the handle. Each returns the handle held afterwards (-1
// when none); the holders go back to -1 when the framework closes their
// handles. Under the newer scheme ce_cencur_handle does nothing.
int ce_cencur_handle(int op, int value);
int ce_cerate_handle(int op, int value);

// The purchase ledger's currency settings through `handle` (an open handle
// of "sysdir.m"): PLYEAR, PLCURRTYPE and BASECURR into the three buffers
// (kCurrKeyValueSize bytes each; missing keys leave them as they were). A
// currency type that ce_currtype_valid refuses ends the program with the
// text of "curr_type_invalid", a base currency that ce_curr_valid refuses
// with "base_curr_invalid".
void pl_curr_keys(int handle, char* year, char* type, char* base);
// The same for the sales ledger (SLYEAR, SLCURRTYPE, BASECURR); the base
// currency buffer is cleared first.
void sl_curr_keys(int handle, char* year, char* type, char* base);
// Clears the four buffers (kCurrKeyValueSize bytes each) and reads PLYEAR,
// PLCURRTYPE, BASECURR and PLPERIOD through `handle` (key index 1, no lock),
// each found value without trailing blanks. Checks nothing.
void pl_curr_keys_read(int handle, char* year, char* type, char* base, char* period);

// Pick lists. Each returns 1 when a row was chosen with F9 (its code or
// type copied into the caller's buffer and the row into `row`), else 0 with
// the row cleared and the function key set to 0.
//
// Currencies: over `handle` ("cencur.m", key index 2, each currency once;
// rows without a currency code are not offered) from the code given; under
// the newer scheme through ce_curr_pick.
int ce_curr_browse(int handle, char* code, cencur_row* row);
// Currency types: over `handle` (key index 3, each type once; rows without
// a type are not offered); under the newer scheme through
// ce_currtype_pick_row.
int ce_currtype_browse(int handle, char* type, cencur_row* row);
// A currency type picked from "cecutyp.m" (ce_currtype_pick) as an
// older-layout type row.
int ce_currtype_pick_row(char* type, cencur_row* row, const char* basis_filter);

// Newer-scheme pick lists over "cecucod.m" and "cecutyp.m". A type list with
// a non-empty `basis_filter` shows only the types whose rate basis is one of
// its characters. The chosen row is read again: when it is gone, the
// function key and the got-key cell are set to 1 and the answer is 0.
int ce_curr_pick(char* code, cecucod_row* row);
int ce_currtype_pick(char* type, cecutyp_row* row, const char* basis_filter);
int ce_currtype_pick_any(char* type, cecutyp_row* row);

// The temporary currency list: a work table "cu<n>.t" in the WORKDD
// directory, one at a time.
//
// 'C' creates it (dropping one that exists) and 'D' drops it; returns the
// handle held afterwards (-1 when none).
int ce_curr_temp(char op);
// Creates the list and writes each currency once, in code order, with its
// description and an empty flag; with `notice` -1 the notice
// "creating_temp" is shown meanwhile. The handle goes to *handle. Returns
// the number of rows written.
int ce_curr_temp_fill(int* handle, int notice);
// Drops the list.
void ce_curr_temp_drop();
// Lets the user mark up to `maximum` currencies of the list `handle`; each
// marked row gets its flag "Y". `code` (kCurrCodeSize bytes) receives the
// code when exactly one was marked, else the empty text. Returns the number
// marked (0 for a maximum of 0 or a list left with F1).
int ce_curr_select(int handle, int maximum, char* code);

// Forgets the base currency and the temporary list's name (the end of the
// run; tests).
void currency_codes_reset();

}  // namespace tp

#endif  // TP_FOUNDATION_CURRENCY_CODES_H_
