// The vote-ledger posting routine: posts a posting file in the nominal
// posting-file layout into a nominal ledger - the vote ledger's company's
// (posting type "V") or the company's own. The vote-ledger batch posting
// hands it one file per currency and period.
//
// Contract for callers:
//  - Call it inside your framework transaction; it opens none. A first pass
//    reads and checks every line (currencies, codes, short-code
//    distributions), gathers the lines in a work table and balances the
//    file, posting a rounding difference within NLROUNDTOL to NLROUNDACC;
//    nothing of the ledger changes unless the whole file passes. The second
//    pass checks that every balance row it will touch exists before it
//    writes anything, then writes the transactions ("nltran.m", and for
//    year indicators "P" and "L" in vote mode "nlprAt") and moves the
//    balances of every level of each code ("nlmast.m") and of its account
//    part ("nlacc.m").
//  - 0: posted. -1: refused or failed; the reasons are in the run log and a
//    pop-up was shown; when the HEADER's column 47 is "Y" the file was made
//    into a nominal journal. On -1 abort your transaction: a write that
//    failed in the second pass leaves the rows written before it, and only
//    the abort takes them back.
//  - The posting file is deleted at the end, posted or not (kept when the
//    environment variable DEBUG begins with "Y", and when the currency or
//    short-code table could not be opened).
//  - The environment variable VOTE decides the application: "vl" /
//    "posting_routine" when it begins with "Y" and the type is "V", else
//    "nl" / "posting_routine"; without VOTE the routine posts into the
//    company's own ledger whatever the type. The caller's application is
//    restored before the routine returns.
#ifndef TP_CASHBOOK_VL_POSTING_H_
#define TP_CASHBOOK_VL_POSTING_H_

#include <string>

namespace tp {

// Row length of the vote ledger's table of postings to earlier periods and
// the last year ("nlpr" followed by "At" in the nominal directory): the
// nominal transaction row.
inline constexpr int kVlPriorRowLength = 403;

// Posts posting file `file` (a path of any length) with inter-company
// journal `journal` (up to 10 characters; "" names none) and posting type
// `type` ("V" for the vote ledger). 0 posted, -1 not (see above).
int vl_posting_routine(const char* file, const char* journal, const char* type);

// Opens the table "nlprAt" of nominal directory `nl_dir` for update,
// creating it (403-byte rows keyed by the posting key, equal keys kept) when
// it does not exist. The handle, or a negative status.
int vl_prior_table_open(const std::string& nl_dir);

}  // namespace tp

#endif  // TP_CASHBOOK_VL_POSTING_H_
