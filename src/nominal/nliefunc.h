// Inter-company details of a nominal journal: the columns of its extension
// record (nljrnie.m and nljrnauth.m), their validation against the
// inter-company set-up, the window within which such a journal may still be
// entered for a closed period, and the control-account lines that balance
// the journal per company (letters B, C and D), regenerated from the entered
// lines whenever the journal is authorised.
//
// Pages are the in-memory form of nominal/nl_journal.h with their extension
// record (kNljrnExtLength bytes).
#ifndef TP_NOMINAL_NLIEFUNC_H_
#define TP_NOMINAL_NLIEFUNC_H_

#include <string>

#include "foundation/nl_validation.h"

namespace tp {

// A text column of the journal's extension record, trailing blanks removed
// ("" when the record has no such column); XPut writes one (NUL-filled).
std::string jrn_x_text(const char* x, const char* column, int width);
void jrn_x_put(char* x, const char* column, int width, const std::string& value);
// The per-line generated-line letter of `slot` (' ' or '\0' when none).
char jrn_x_letter(const char* x, int slot);

// Validates the inter-company details of page 0 `page` with extension `x`
// (filling the mapping columns and the account type on success). 1 when
// valid, else 0 after the first error: with `log` set the error goes to the
// run log, else it pops up.
int ie_validate(char* page, char* x, int log);

// -1 when a journal of `status` from `source` to `target` of type `type`,
// whose period ends on day `last_day`, is inside its window (or there is no
// window); else 0. The window (days, limited to -25..25) is TGTJOURNAL for
// status T, else SRCJOURNAL, else NLTWINDOW / NLSWINDOW.
int ie_window_ok(const char* source, const char* target, const char* type, const char* status,
                 int last_day);

// The day number of the last day of the journal's period (year indicator
// `year_ind`, period `period`, blank for NLPERIOD) in calendar FINPERCAL; 0
// when that period ends after the current one (or is not in the calendar).
int ie_period_end_day(const char* year_ind, const char* period);

// The two-digit year of a journal with year indicator `year_ind`: NLYEAR,
// less one for "A", plus one for letters other than "O" and "B".
std::string ie_year_of(const char* year_ind);

// Regenerates the control lines of journal `journal`: strips the old ones,
// then builds and writes the new ones (all or none, in one transaction, or a
// savepoint of the caller's). Unless `silent` or NLFORCEIEC "YES", asks
// first (F4 generate, F9 go on without: 1 at once). 1 on success, else 0
// (the journal is then left stripped).
int ie_control_gen(const char* journal, nl_valid_ctx* ctx, const char* year, const char* period,
                   int silent);

// Clears line `slot` of `page` / `x` (and of the project row `prjx` when
// given): the account becomes the text of message "delete", the rest blank
// or zero.
void jrn_clear_line(int slot, char* page, char* x, char* prjx);

// Rewrites the current page through `handle` and starts page `page_no` of
// the same journal (reads it, writing an empty one when it does not exist),
// read with lock. 1, or 0 after "ie_too_many_pages" for page 1000 and above
// (nothing is written then).
int jrn_new_page(int handle, int page_no, char* page, char* x);

// Asks, when IE_INSTAL is "YES" and `company` is not blank, whether to add
// a control-account line (F9 yes, F1 no). 1 for yes, also without asking.
int ie_control_ask(const char* company);

// Sets year indicator `year_ind` and period `period` on every page of
// journal `journal` whose values differ (rewritten with its extension rows).
// 1 when no page had to change, else 0.
int jrn_set_period(const char* journal, const char* year_ind, const char* period);

// The inter-company details of journal `journal` on form "ie_details":
// page 0 `page` and its extension record `x` are edited in copies; F8
// checks them, F9 checks and accepts them (copied back, the journal
// description rebuilt from its first 12 characters, the target and the
// source, and shown in field "journal_desc" of `calling_form`), F1 leaves.
// 1 when accepted, 0 when left.
int ie_details_form(const char* calling_form, const char* journal, char* page, char* x);

// 1 for a target journal whose transaction type has JOURNAMEND "n".
int ie_amend_locked(const char* x);
// 1 when the journal's transaction type has TARGETPROJ "y".
int ie_target_project_allowed(const char* x);

}  // namespace tp

#endif  // TP_NOMINAL_NLIEFUNC_H_
