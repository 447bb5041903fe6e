// The purchase-cash posting engine: posts the unposted payment documents of
// one batch of "plcash.m" (or one document of it) into the purchase ledger -
// allocations settle the open items of plitem.m, the payment, its discount
// and its exchange difference become items of their own, cross-references
// and the supplier dated bands are written - and, through posting files,
// into the nominal ledger (origin "PC") and the cash book, with payment
// schedules for cheque suppliers, VAT on cash (DA0370), VAT clawback
// (POCLAWVAT) and withholding tax (its items, nominal lines and register
// entries). Under currency conversion (DA0659) a paid item is valued at its
// stored rates and the cash at the payment's, and every nominal line is
// followed by the " EMU" line of its conversion. The whole run is one
// framework transaction that also covers the nominal and cash-book
// postings.
//
// A document is posted whole or not at all: every allocation of all its
// rows is checked before anything of it is written, its nominal entries are
// gathered apart and join the run's totals only when it is accepted, and
// its writes run under a savepoint that is rolled back when one fails. A
// refused document keeps posted flag "N" for a later run. When a posting
// step of the run fails (the vote-ledger, nominal or cash-book posting) no
// later step runs and the whole run is rolled back (nothing stays posted,
// "nl_post_failed" or "post_step_failed" on the run log, the step in
// plcpst_last_totals().failed_step, result 0).
#ifndef TP_POSTING_PLCPST_H_
#define TP_POSTING_PLCPST_H_

#include <functional>
#include <string>

#include "cashbook/posting_steps.h"

namespace tp {

// Entry of the payments import. `batch_key`: the batch reference (6);
// `filter`: "" for the whole batch, else the 24-character key of the one
// payment document to post; `bacs`: "Y" for a BACS batch (one cash-book
// line for the batch); `counter`: the error count, incremented for every
// refused document. -1 when the run reached its commit, 0 when a set-up
// check refused the batch, the one document asked for was refused, or a
// posting step failed or the commit was refused (the run was rolled back).
int plcpst(const char* batch_key, const char* filter, const char* bacs, int* counter);

// The module: as plcpst, with an open handle of plcash.m to use, or -1.
int plcpst_b_main(const char* batch_key, const char* filter, const char* bacs, int* counter,
                  int handle);

// The batch cheque check (the payments import's, before it hands a batch
// over): logs block "posting" for `batch`, and with the cash-book history
// in use (CBTRHIST) and `flag` "N" checks the first row of every payment:
// its bank must be a cash-book bank, it must carry a cheque number
// ("missing_cheque_nos"), and the cheque register must not refuse that
// number (CBDUPCHEQ). -1 when every payment passes, 0 at the first that
// fails.
int plcpst_cheque_check(const char* batch, const char* flag);

// What the last run did (tests and the caller's report).
struct PlcpstTotals {
  int documents = 0;  // documents read
  int posted = 0;     // documents posted
  int errors = 0;     // refused documents
  int missing = 0;    // suppliers not found
  double cash = 0, discount = 0, exch_diff = 0;  // base totals of the posted documents
  double tax = 0, tax_diff = 0;  // withheld tax and its differences of the posted documents
  bool nl_failed = false;
  PostStep failed_step = PostStep::kNone;  // the posting step that failed: the run was aborted
  int cb_result = 0;      // batch_posting's result (0 when nothing was handed over)
  std::string nl_text;    // the nominal files' contents, with plcpst_keep_text
  std::string nl_listed;  // the consolidation lists posted, with plcpst_keep_text
  std::string cb_text;    // the cash-book file's contents, with plcpst_keep_text
  int schedule = 0;       // the payment schedule opened by the run, or 0
};
const PlcpstTotals& plcpst_last_totals();
// Tests: keep the text of the posting files in the totals (off by default).
void plcpst_keep_text(bool keep);
// Tests: `hook` runs in every document's posting after its allocations are
// checked against their items and before anything of it is written (none:
// an empty function), where another run could change the items meanwhile.
void plcpst_after_checks(std::function<void()> hook);

}  // namespace tp

#endif  // TP_POSTING_PLCPST_H_
