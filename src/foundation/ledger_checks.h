// Ledger checks shared by posting engines and screens: the vote-ledger
// suspense rule of nominal posting, the latest version of a purchase
// register history row, a from/to period range check and the nominal codes of order lines.
#ifndef TP_FOUNDATION_LEDGER_CHECKS_H_
#define TP_FOUNDATION_LEDGER_CHECKS_H_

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

#endif  // TP_FOUNDATION_LEDGER_CHECKS_H_
