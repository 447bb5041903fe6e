// Nominal journal posting: turns one nominal journal of "nljrn.m" into the
// lines of a nominal posting file. A check pass validates every line
// (accounts, currencies, VAT codes), revalues foreign-currency lines,
// converts each into its account's currency and checks the balance; every
// failure becomes a row of the caller's journal error table and nothing is
// written to the file. When the check found nothing the posting pass writes
// the HEADER line and one posting line per journal line, two (net and VAT)
// for a line with a VAT code.
#ifndef TP_NOMINAL_NL_JOURNAL_POST_H_
#define TP_NOMINAL_NL_JOURNAL_POST_H_

#include <cstdio>
#include <string>
#include <vector>

namespace tp {

// Journal error row (128 bytes; key the first 15: the journal number and the
// line number "%5.5d"), one per rejected line, written to the caller's error
// table.
inline constexpr int kJrnErrRowLength = 128;
inline constexpr int kJrnErrKeyLength = 15;
inline constexpr int kJrnErrLine = 10;        // "%5.5d"
inline constexpr int kJrnErrPeriod = 16;      // 2 and NUL
inline constexpr int kJrnErrCode = 20;        // nl_code, 16 and NUL
inline constexpr int kJrnErrYearInd = 38;     // 2 and NUL
inline constexpr int kJrnErrVatCode = 42;     // 3 and NUL
inline constexpr int kJrnErrReptCurr = 46;    // 3 and NUL
inline constexpr int kJrnErrCurrCode = 50;    // 3 and NUL
inline constexpr int kJrnErrCurrType = 54;    // 2 and NUL
inline constexpr int kJrnErrBase = 58;        // double
inline constexpr int kJrnErrTrans = 66;       // double
inline constexpr int kJrnErrRep = 74;         // double
inline constexpr int kJrnErrNumber = 82;      // int: the error code
inline constexpr int kJrnErrProject = 86;     // 20 and NUL
inline constexpr int kJrnErrExpense = 107;    // 20 and NUL

// Error codes of the rows.
enum JournalError {
  kJeCodeNotFound = 1,
  kJeCurrNotFound = 2,
  kJeReptCurrNotFound = 3,
  kJeIntercoNotFound = 4,
  kJeIntercoControl = 5,
  kJeUnbalanced = 6,
  kJeVatCodeNotFound = 7,
  kJeVatAccountInvalid = 8,
  kJeFromCoRept = 9,
  kJeToCoRept = 10,
  kJeCodeNotMapped = 11,
  kJeCodeSuspended = 12,
};

// Creates the journal error work table "<WORKDD>er<n>.t" (128-byte rows,
// one unique key of 15 bytes), or empties it when the run made it already,
// and opens it; its path goes into *path. The handle, or a negative status.
// The caller closes the handle; the table is removed at the end of the run.
int nl_error_table_create(std::string* path);

// Empties the error table open on `handle` when it holds rows, for a caller
// that keeps the table open from one journal to the next; inside the
// caller's transaction when one is open. 0, or -1 when it could not be read
// or emptied.
int nl_error_table_clear(int handle);

// Posts journal `journal` (10 characters) of "nljrn.m" (open for update on
// `jrn_handle`) into the posting file `file` (open for writing; on the
// master database with consolidation lists the detail lines go to the list
// registered for it). `ce_dir`: the directory of "cevat.m" and "cencur.m";
// `base_dec`: base-currency decimals; `period`: the current period (the
// journal's when it has none; columns 98-99); `summarise`: HEADER column 45;
// `rate_flag`: handed to the rate lookups; `err_handle`: the error table;
// `journal_date`: columns 27-34 (and 140-147 unless switch DA0789);
// `project_mode`: the message mode handed to the project validation;
// `project_remap`: non-zero turns on the project re-mapping check (with
// PR_INSTAL and NLPRREMAP "YES": every line with a project or expense code
// must pass pr_validate_entry in its project year and period, else error 11
// (kJeCodeNotMapped) for the first line that fails and -1 at once);
// `posting_date`: columns 140-147 under
// DA0789.
// Returns 0 when the file was written (and closed); -1 when the check found
// errors (rows in the error table, nothing written; the file is left open
// for the caller), the journal cannot be read, the global group counter
// NLGGROUPNO (journals flagged for a new group) cannot be stepped, or a
// page cannot be
// rewritten (the lines written so far stay in the file: the caller undoes
// its transaction).
int nl_journal_post(const char* journal, int jrn_handle, FILE* file, const char* ce_dir,
                    int base_dec, const char* period, const char* summarise,
                    const char* rate_flag, int err_handle, const char* journal_date,
                    int project_mode, int project_remap, const char* posting_date);

// One page of a journal as posting holds it: the in-memory page row and its
// extension record.
struct NlJournalPage {
  std::vector<char> page, x;
};

// The pages of one journal in key order, read once with lock and kept for
// the journal: the posting's two passes work on them, each page is
// rewritten once, and the caller's audit takes them from here.
struct NlJournalPages {
  std::vector<NlJournalPage> pages;
  // The page the table handle stands on with its lock (-1: none): it can be
  // rewritten or erased without being read again.
  int current = -1;
  // Set by a caller whose transaction is open: the handle is left standing
  // on `current` with its lock after posting (otherwise it is unlocked).
  bool keep_current = false;
  // Set by a caller that, in the same transaction, erases the page of a
  // one-page journal from the page held here without reading the table
  // again: the posting's rewrite of that page is left out (nothing could
  // read it before it goes). A journal that has more pages once posted is
  // rewritten as always.
  bool erased_after = false;
};

// Reads every page of `journal` (10 characters) from "nljrn.m" on
// `jrn_handle` into *pages, each with lock (a locked page is waited for
// with the pop-up "journal_locked"). 1 when read; 0 when the journal has no
// first page; -1 when a page cannot be read.
int nl_journal_read_pages(const char* journal, int jrn_handle, NlJournalPages* pages);

// nl_journal_post on pages read by nl_journal_read_pages: the same passes,
// results and rows; *pages then holds the pages as rewritten (control pages
// of an inter-company journal included).
int nl_journal_post_pages(NlJournalPages* pages, const char* journal, int jrn_handle, FILE* file,
                          const char* ce_dir, int base_dec, const char* period,
                          const char* summarise, int err_handle, const char* journal_date,
                          int project_mode, int project_remap, const char* posting_date);

// Puts `jrn_handle` on page `index` of *pages with its lock (read again only
// when the handle stands elsewhere). False when it cannot be read.
bool nl_journal_stand_on(NlJournalPages* pages, int jrn_handle, int index);

}  // namespace tp

#endif  // TP_NOMINAL_NL_JOURNAL_POST_H_
