// Ledger checks shared by posting engines and screens: the vote-ledger
// suspense rule of nominal posting, the latest version of a purchase
// register history row, a from/to period range check, the nominal codes of
// order lines, and the forms, prints and sums of the ledger screens.
#ifndef TP_FOUNDATION_LEDGER_CHECKS_H_
#define TP_FOUNDATION_LEDGER_CHECKS_H_

#include <cstdio>

namespace tp {

inline constexpr int kGclistRowLength = 87;
inline constexpr int kRegHistoryTable = 212;
inline constexpr int kRegHistoryRowLength = 1393;
inline constexpr int kRegHistoryExtLength = 757;
inline constexpr int kRegHistoryKeyLength = 24;

// The suspense rule of nominal posting for account `code`: 3 when system key
// NLSUSPACT is neither "STOP" nor "WARN" (nothing else is read), or when the
// code is mapped in gclist.m (GCFILESDD) under VLMAPPLAN, VLMAPCODE and
// VLMAPCOMP and the mapped code exists in nlmast.m of company VLCOMPANY (the
// current company when empty); else 2 with `message` (at least 16 bytes)
// set to "no_map_susp" or "no_code_susp". A missing VLCOMPANY or nlmast.m
// there ends the program.
int nl_susp_check(const char* code, char* message);

// Reads the latest version of register history row `key` (24 characters;
// versions carry a suffix '0', '1', ... at position 25) with its extension
// rows through `slot`: 0 when neither a version nor the row itself exists; 1
// with the latest (or the unversioned row) in `row` (kRegHistoryRowLength)
// and `ext` (kRegHistoryExtLength); 2 when the latest version's suffix is
// the highest collating character, so no further version can be made.
int reg_history_latest(const char* key, char* row, char* ext, int slot);

// Checks a from/to range of periods and years (texts of up to 2 digits,
// rewritten with two digits; `from_out` / `to_out` receive "%4d%-2.2s" of the
// four-digit year and period). 0 when valid; 1 "err_from_year_per",
// "invalid_year" or "invalid_per_range"; 2 "invalid_per" (from); 3
// "err_to_year_per" or "invalid_year"; 4 "invalid_per" (to). Pop-ups say why.
int period_range_check(char* from_period, char* from_year, char* from_out, char* to_period,
                       char* to_year, char* to_out);

// Whether short code `code` (10) in `handle`'s rows (340 bytes) targets
// `value`. No target ever matches (short_code_match answers 0): returns 0.
int short_code_in_use(int handle, const char* value, const char* code, int message);
int short_code_match(const char* target, const char* value);

// Fills the nominal codes of order line `line` from the caller's mask table
// (152-byte rows through `mask_handle`, keyed by `mask_key_code` (3) and the
// line's group code) or, for lines other than P/B (and S with
// `sales_order`), from system key OPNLGDS; empty codes take the defaults.
void line_nl_codes(char* line, int mask_handle, const char* mask_key_code, int sales_order,
                   const char* default_sales, const char* default_cost,
                   const char* default_third);

// Prints the effective-date change of an item on the run log (section
// "effdate" of "sys_form") when characters 26-28 of `key` are "001".
void log_eff_date_change(const char* key, const char* date);

}  // namespace tp


namespace tp {

inline constexpr int kPoUserTable = 26;
inline constexpr int kPoUserRowLength = 167;
inline constexpr int kInterestListRowLength = 150;

// -1 when user `code` may authorise invoices of `amount`: always when
// purchase orders are not used (po_in_use of `module`) or `check` is 0;
// otherwise the user (pouser.m) must exist ("auth_not_on_file"), carry the
// invoice flag y/Y ("not_allowed_invs") and a limit, at 9 decimals, of at
// least the amount ("inv_limit_exceeded"). 0 after the message (popped up
// unless `silent`).
int po_authoriser_check(const char* module, const char* code, double amount, int check,
                        int silent);
// Asks for the authoriser of an invoice of `amount` (form
// "authoriser_details": `code` (11 bytes) and `date_sent` (9 bytes)) until
// po_authoriser_check accepts it (-1) or the user abandons with F1 (0; code
// and date as they were given). The check is active when POPLAUTVAL is YES.
// `mode` 0 shows the form at once; 1 checks silently first and shows the
// form only when that fails; 2 checks once without the form. F2 browses the
// users when purchase orders are used.
int po_authoriser_validate(const char* module, char* code, char* date_sent, double amount,
                           int silent, int mode);
// A browse of the PO users (title "pop_users"); 1 with the chosen user's id
// in `code` (9 bytes), else 0.
int po_users_browse(char* code);

// Interest lists (150-byte rows, the list code in their first 3
// characters) through `handle`.
// A browse of the lists, one line per code; 1 with the code in `code`.
int interest_list_browse(char* code, int handle);
// -1 when a row of list `code` exists, else 0.
int interest_list_exists(const char* code, int handle);
// -1 when the list's first row was read with lock; else 0 after unlocking,
// with `fatal` the run-log line "not_exclusive" and the end of the program
// ("list_not_locked"), otherwise the pop-up "not_exclusive".
int interest_list_lock(const char* code, int handle, int fatal);

// The change-dates record of the effective-date change form.
namespace change_dates {
inline constexpr int kFlag = 0;
inline constexpr int kPeriodText = 2;
inline constexpr int kYearText = 6;
inline constexpr int kNewDate = 10;
inline constexpr int kNewPeriod = 19;
inline constexpr int kNewYear = 23;
inline constexpr int kPeriod = 27;      // int
inline constexpr int kYear = 31;        // int
inline constexpr int kFullYear = 35;    // int
inline constexpr int kLength = 39;
}  // namespace change_dates

// -1 when the new date's period of `record` may be posted to in `ledger`
// ("PO" uses PLPERS and, without POPLPER, PLYEAR and PLPERIOD) for the
// user's group, the ledger standing after `period` of `year`.
int ledger_period_allowed(const char* record, const char* ledger, const char* year,
                          const char* period);
// When `year`/`period` are not after the record's, they and `date` take the
// record's period, four-digit year and new date: -1. Otherwise 0.
int period_not_after_change(char* date, char* period, char* year, const char* record);

// The ledger forms, prints and sums of the screens and reports.

// Prints the sales-invoice rows of batch `batch` (6) read through
// `batch_handle` (1376-byte rows keyed by batch, customer, invoice and
// line) on a spooled list (print form "batch_print"): one "detail_line1"
// per invoice and one "detail_line2" per analysis line with a nominal code.
// Amounts in base currency are printed at `base_decimals`, foreign amounts
// at the decimals of the row's currency (read through `currency_handle`).
void sl_inv_batch_print(int batch_handle, int currency_handle, const char* batch,
                        int base_decimals);

// The effective-date change form ("dates"): shows `old_period`,
// `old_year`, `period_start` and `period_end`, and takes the change flag,
// period, year and new date into `record` (change_dates layout). F9 checks
// them; with the flag 'Y' the new date must lie in the calendar and in a
// period `ledger` may post to (ledger_period_allowed from `old_year` and
// `old_period`), and the change is confirmed on a pop-up. -1 when a change
// was confirmed (the record's new period and year, and its period, year and
// four-digit year as numbers, are filled); 0 when abandoned with F1 or
// accepted without a change.
int change_dates_form(char* record, const char* ledger, const char* old_period,
                      const char* old_year, const char* period_start, const char* period_end);

// Asks whether the cash book posts as one batch or item by item (form
// "post_method_cb") for a posting on `date`, with its period and year in
// `period` (3 bytes) and `year` (3 bytes). -1 for batch posting: with
// `reopen`, the caller's posting file `*file` (at `path`) is closed, deleted
// and opened again empty, the error cell 0, or -1 when it cannot be. 0 for
// item posting, and at once when `check_date` is set and the date lies
// outside the calendar.
int cb_posting_method_form(const char* date, const char* path, char* period, char* year,
                           FILE** file, int reopen, int check_date);

// A menu of the five batch types (invoices, cash, journals, refunds,
// registered invoices). `choice` (2 bytes) receives the number of the line
// the menu ended on; returns the key that ended it (1, 9, or 10 to print
// when the ledgers take their periods from the calendar).
int batch_type_menu(char* choice);

// Fills `lines` with `amount` in words in the cheque language of
// `currency` (its currency row, read in the currency tables of directory
// `ce_dir`; "LOC" when it has none) for print form `form`. When system key
// CHEQLANG is not YES the ten lines are emptied.
void cheque_words_curr(char lines[][101], const char* currency, const char* ce_dir,
                       char* amount, const char* form);

// Adds the open items of customer `key` (8) read through `item_handle`
// (443-byte rows) to the totals: invoices ("INV") to `invoices`, credit
// notes ("CRN") to `credit_notes`, each amount rounded to `decimals`;
// closed items ("C") are skipped.
void sl_item_totals(const char* key, int item_handle, double* invoices, double* credit_notes,
                    int decimals);

inline constexpr int kPoInvAuthTable = 397;
inline constexpr int kPoInvAuthRowLength = 39;
// Deletes the invoice authorisation row (poinvha.m) of `key` when it exists.
void po_inv_auth_delete(const char* key);

}  // namespace tp

#endif  // TP_FOUNDATION_LEDGER_CHECKS_H_
