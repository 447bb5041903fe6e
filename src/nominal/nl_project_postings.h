// Project postings from nominal journals: once a journal has been posted
// into the nominal ledger, its lines that carry a project or an expense code
// (the journal's project link rows, "prjx.m") become a project posting file
// that the project ledger's poster takes.
#ifndef TP_NOMINAL_NL_PROJECT_POSTINGS_H_
#define TP_NOMINAL_NL_PROJECT_POSTINGS_H_

#include "cashbook/project_postings.h"
#include "projects/rl_postings.h"

namespace tp {

// How the project posting file is written and posted.
struct ProjectPoster {
  void (*write)(FILE* file, const PrPostingRecord* record);
  int (*post)(const char* file);  // non-zero on success
};

// pr_write_posting and project_postings.
const ProjectPoster& project_poster();

// Writes the project posting file "prp<n>.t" in `work_dir` for journal
// `journal` (read from "nljrn.m" through `jrn_handle`): one line per used
// line slot whose code is not "DELETE", that has a project or expense code
// and, with NLVATLINES "YES", is not a VAT line ("V"). Each line posts the
// line amount less its VAT amount to the project's period: the journal's
// period (else `nl_period`), "19" for year indicator "A", "00" for "O",
// with year `nl_year` in front. With `extended` the page's extended row
// ("prsx.m") gives each line its resource code and description, second
// reference, source, date, code, unit, quantity and rate (blank and 0 without
// a row); the first line written is flagged "C" and then every second one,
// every line "y"; the resource details, the pb lines and the order and text
// fields are not consulted; the row is deleted after its page's lines.
// Returns the poster's result when lines were written (-1 success, 0
// failure); -1 when there was nothing to post (the empty file is deleted and
// the poster not called); 0 when the journal cannot be read or the work
// file cannot be created.
int nl_project_postings(const char* journal, const char* work_dir, const char* nl_period,
                        const char* nl_year, int jrn_handle, int extended,
                        const ProjectPoster& poster = project_poster());

// Writes the resource posting file "rlp<n>.t" in `work_dir` for journal
// `journal`: one line per used line slot whose code is not "DELETE" and
// whose resource details ("rljx.m", keyed by pr_res_key) name a project or
// an expense code. The project period is pr_period_of of the financial
// period "rlcl.m" gives for the line's calendar and resource period; the
// line's value and the resource rate go in with their signs reversed.
// Returns `import`'s result when lines were written (-1 success, 0
// failure); -1 when there was nothing to post (the empty file is deleted
// and `import` not called); 0 when the journal cannot be read or the work
// file cannot be created.
int nl_res_postings(const char* journal, const char* work_dir, int jrn_handle,
                    int (*import)(const char*) = rl_postings_import);

// The resource line key (18 characters) of line `line` of page `page`: the
// page key and the line number "%04d".
inline constexpr int kPrResKeyLength = 18;
void pr_res_key(const char* journal, int page, int line, char* key);

// The project period ("YYPP") to post period `period` ("YYPP") to: PRPERIOD
// for an empty period or one that starts before PRPERIOD's in calendar
// FINPERCAL, else the period itself; blank when either start is unknown.
// The last answer is kept for the same input. Valid until the next call.
const char* pr_period_of(const char* period);

// The page key of page `page` of `journal` into `row` ("%-10.10s/%03d", or
// the number and four blanks for page 0).
void jrn_page_key(const char* journal, int page, char* row);

// Writes the project link row `row` ("prjx.m", kPrjxRowLength bytes, its
// page key first), or rewrites the row of that key when there is one, then
// reads it again by its key (no lock). 1 when the row is on file
// afterwards, 0 when the write or rewrite failed.
int prjx_put(const char* row);

// Makes sure the project link row of page `page_no` of the journal whose
// page row is `page` exists: builds the page key into `row`
// (kPrjxRowLength bytes) and reads the row into it; when there is none,
// writes an empty row of that key and reads it again. A row that is still
// missing shows "error_jrn_ext" and ends the program.
void prjx_page_row(const char* page, int page_no, char* row);

// Deletes the resource details ("rljx.m") of line `line` of the journal
// page `page` (its key gives the page number) of journal `journal`; with
// line 0 those of every line of the page. Returns the number of rows
// deleted, or -1 when a row found could not be deleted.
int rljx_delete_lines(const char* page, const char* journal, int line);

}  // namespace tp

#endif  // TP_NOMINAL_NL_PROJECT_POSTINGS_H_
