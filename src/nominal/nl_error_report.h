// The error report of the nominal journal import: the journal lines that
// journal posting rejected (the rows of its journal error table), printed
// on a spooled report at the end of the import's run.
#ifndef TP_NOMINAL_NL_ERROR_REPORT_H_
#define TP_NOMINAL_NL_ERROR_REPORT_H_

namespace tp {

// Prints every row of the journal error table open on `err_handle` (128-byte
// rows, nominal/nl_journal_post.h), in key order, on a spooled report of
// form "error_report" in application "spool_errors" of ledger "vl" for
// `kind` "V" (unless environment variable VOTE is set and does not begin
// with "Y"), else of ledger "nl"; base amounts with `base_dec` decimals.
// A row's line number n prints as page (n - 1) / L + 1 and line
// (n - 1) % L + 1 with L the lines a page holds (10 on the SQL layout, 30 on
// the native one); an unbalanced journal (code 6) prints without line
// fields. With PR_INSTAL "YES" the line's project and expense print too.
// The caller's application is restored afterwards.
void nl_error_report(int err_handle, int base_dec, const char* kind);

// The message text of journal error `code` (1-12; any other code gives the
// text of "unknown_error") into `buffer` of `size` bytes. Returns `buffer`.
char* nl_error_text(char* buffer, int size, int code);

}  // namespace tp

#endif  // TP_NOMINAL_NL_ERROR_REPORT_H_
