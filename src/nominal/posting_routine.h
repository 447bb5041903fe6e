// The nominal posting routine: posts one nominal posting file into the
// nominal ledger of the company. Every posting run ends here - the ledger
// posting engines, the bills of exchange, the fixed-asset integration and
// the nominal journal import call nl_post_file.
//
// Contract for callers (the posting engines and the journal import):
//  - Call it inside your own framework transaction (fw::dbi_beginx); the
//    routine opens none. It reads the file (and, on the master database with
//    CONLINKEDL "YES", the consolidation list registered under the file's
//    name), validates every line first, balances the file (rounding
//    differences within NLROUNDTOL go to NLROUNDACC), and only then writes
//    the transactions ("nltran.m") and the balances of every code level
//    ("nlmast.m") and account ("nlacc.m").
//  - 0: the file was posted; commit your transaction with the rest of your
//    run. -1: it was refused or failed - every refused line and the reason
//    are in the run log ("err_line"), a pop-up "nl_posting_failed" was
//    shown, and, when the file's HEADER column 47 is "Y", a journal was
//    made of it. On -1 you must abort your transaction (fw::dbi_abortx): a
//    failure in the posting phase may already have written rows, and only
//    the abort takes them back. Posting therefore happens completely or not
//    at all.
//  - The routine never ends the program; locked rows are retried a bounded
//    number of times and then fail the posting.
//  - The file is left on disk (the caller deletes it); its consolidation
//    list is removed.
#ifndef TP_NOMINAL_POSTING_ROUTINE_H_
#define TP_NOMINAL_POSTING_ROUTINE_H_

#include <cstddef>
#include <string>

namespace tp {

// Posts posting file `file` (a path of any length; relative to the
// company directory) with journal key `journal` (the nominal journal the
// file was written from, or "" - only the nominal journal import passes
// one). 0 posted, -1 refused or failed (see the contract above).
int nl_post_file(const char* file, const char* journal);

// For a caller that posts many files in one run (the journal import posts
// each journal on its own): from now to the end of the run the routine keeps
// the tables it opens (the nominal ledger, codes, accounts, cost centres,
// transactions, inter-company links and currencies) open from one file to
// the next instead of opening and closing them for each file. The run's
// close-all closes them; a kept handle closed earlier is opened again when
// next needed. Not for the vote ledger's company (kind "V").
void nl_post_keep_tables();

// The number of postings of a file that can no longer change which the
// routine keeps in memory before it moves them to a temporary file; 0 (also
// at the end of every run) restores the default of about a thousand
// (tests).
void nl_post_memory_rows(size_t rows);
// The number of postings the last file's run moved out of memory (tests).
size_t nl_post_rows_moved();

// The routine behind nl_post_file; `kind` "V" posts into the vote ledger's
// company instead of this company's nominal ledger: every system key of the
// run (and the nominal tables it names) comes from the system-key table in
// the directory of VLFILESDD, the counters and balance marks are set there,
// and a journal made of a failed file belongs to the company VLCOMPANY
// names. Anything else is an ordinary posting.
int posting_routine(const char* file, const char* journal, const char* kind);

// Opens the vote ledger's system-key table ("sysdirm" in the directory of
// this company's key VLFILESDD) for update and returns its handle, or a
// negative status when VLFILESDD is missing or the table cannot be opened.
// `company` (9 bytes, may be null) receives VLCOMPANY ("" when missing).
// The caller closes the handle.
int vl_open_sysdir(char* company);

// Deletes the inter-company pages (page kind "I") of nominal journal
// `journal` in "nljrn.m" of directory `nl_dir`; nothing for an empty
// journal number. A locked page is retried a bounded number of times.
void nl_delete_intercompany_pages(const std::string& nl_dir, const std::string& journal);

}  // namespace tp

#endif  // TP_NOMINAL_POSTING_ROUTINE_H_
