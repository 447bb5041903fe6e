// Small application routines the maintenance screens share: one nominal
// validation context for the module, the segment lengths of the three
// code-structure keys, automatic creation of a missing nominal account, the
// two date text forms, a window showing one result, and the hyphenation and
// checking of codes by their segment structure.
#ifndef TP_MAINTENANCE_APP_UTILS_H_
#define TP_MAINTENANCE_APP_UTILS_H_

#include "foundation/code_structure.h"
#include "foundation/nl_validation.h"

namespace tp {

// ---------------------------------------------------------------------------
// The module's nominal validation context

// Operation 3 (and any other than 1 and 2) returns the context, loading it
// first when it is not loaded; 1 loads it again; 2 closes its tables when
// loaded, marks it not loaded and returns null. Loading opens "sysdir.m"
// read-only, fills the context with nl_files_open (mode 1: tables opened for
// update) and closes "sysdir.m" again.
nl_valid_ctx* nl_ctx(int operation);
// The context with its option flags set: short codes 0, direct only -1,
// no-create 0 when system key NLAUTO is "YES" (else -1), pop-ups 0.
nl_valid_ctx* nl_ctx_reset_options();
// The fourth option flag (pop-ups); the swap sets it and returns the old one.
int nl_ctx_option();
int nl_ctx_option_swap(int value);
// The last refusal text of the context, and setting it (at most 99
// characters are kept).
const char* nl_ctx_message();
void nl_ctx_set_message(const char* text);
// Lengths of a cost-centre code and of an account-part code (segment widths
// plus a separator between segments; 0 without such a structure).
int nl_ctx_cc_length();
int nl_ctx_acc_length();

// The n-th (0-based, 0-4) segment length of NLACSTR, NLCCSTR or NLCODESTR.
// Each key is read (mode "00") and parsed on its first use in the run; 0
// for a segment the structure lacks or an n outside 0-4.
int nl_acstr_len(int n);
int nl_ccstr_len(int n);
int nl_codestr_key(int n);
// Forgets the parsed structures (tests, after a company switch).
void app_utils_reset();

// 0 with the account's three-character field (offset 222 of its "nlmast.m"
// row) in `field` (4 bytes) when account `code` exists in the context's
// nominal directory or could be created there (nl_account_get_or_create:
// from its cost centre and account part, with its audit line); -1 when it is
// missing and cannot be created (`field` is then left alone).
int nl_account_ensure(const char* code, char* field);

// ---------------------------------------------------------------------------
// Notices, the module cell, dates, the results window

// 1 switches the new-record notice on, 2 off; each change calls the screen
// hook (show_new_record_2 on, show_new_record off). Other values do nothing.
void new_record_notice(int operation);
// Stores `value` into *cell and switches the notice on for -1, else off.
void new_record_notice_set(int* cell, int value);

// The module's int cell (0 at the start): operation 4 sets it to `value`;
// every call returns it.
int app_int_cell(int operation, int value);
int app_int_cell_get();

// "yymmdd" to "dd/mm/yy" and back, in a buffer of each routine's own that the
// next call overwrites.
const char* date_yymmdd_to_text(const char* yymmdd);
const char* date_text_to_yymmdd(const char* text);

// A routine giving the result the window shows: (value cell, argument).
using ResultsRoutine = int (*)(int* value, void* argument);
// Opens form "results", calls `routine`, shows the value it left in its cell
// (field "result"), waits for F1 and closes the form.
void results_window(void* argument, ResultsRoutine routine);

// ---------------------------------------------------------------------------
// Code structures

// Writes `code` with a hyphen between its segments into `output`. The code
// loses every hyphen and blank in place first. With `kind` 'S', `lengths` is
// a structure text (const char*, "4-3-3"); otherwise an array of up to five
// ints ended by 0 (const int*). Characters beyond the last segment are
// dropped. Returns 1 when such characters were dropped, else 0. `output` may
// be `code`. REQUIRES: `output` holds 50 bytes.
int code_hyphenate(char* output, char* code, const void* lengths, char kind);
// The next segment length of a structure text (atoi of the text up to the
// next hyphen; 0 at the end or on a blank). A non-zero `restart` starts at
// the beginning of `text`; otherwise the position kept from the last call
// goes on (REQUIRES: that text is still alive).
int codestr_token(const char* text, int restart);
// Removes every hyphen and blank of `code` in place.
void code_strip_hyphens(char* code);
// -1 when `code` (trailing blanks ignored) is invalid for the structure
// `lengths` (up to five ints, ended by a value below 1): 17 characters or
// more, a character other than a letter, digit, '-', '!', '*' or '?', or a
// length of letters that ends on no segment boundary; the code is then left
// as it was. 0 when it fills every segment; n (1-4) when it ends exactly
// after segment n of a longer structure. A valid code is rewritten in place
// with hyphens at its segment boundaries.
// REQUIRES: `code` holds kCodeDashedLength + 1 bytes.
int code_structure_check(char* code, const int* lengths);
// Copies the plain code `plain` into `output` with a hyphen before the
// character at each cumulative segment boundary (none at the end).
// REQUIRES: `output` holds strlen(plain) + 5 bytes.
void code_insert_hyphens(const int* lengths, char* output, const char* plain);

// The fixed-asset kind ("N", "A", "D") the entry programs remember for the
// run: a `kind` that is not blank is remembered; a blank one is filled with
// the remembered kind (blank before any). REQUIRES: kind holds 2 bytes.
void fa_kind_remember(char* kind);

}  // namespace tp

#endif  // TP_MAINTENANCE_APP_UTILS_H_
