// Sales-ledger journal posting: posts one batch of journals from the
// journal batch "sljrn.m" (the row layout of the sales cash batch). Each
// journal becomes an open item of type "JRN" for its customer, the items
// it is allocated to are reduced (and closed when nothing is left), the
// cross-references are written, bills settled by it are marked cashed, and
// the nominal ledger receives the control-account postings (origin "SJ")
// through the split posting files, or through one posting file when
// INTPHASE is 4.
//
// Sign of a journal: its value (the first row's cash value) is what it
// credits the customer, like a receipt; each allocation slot takes its
// amount off the outstanding amount of the item it names. The journal's own
// item carries the value negated, outstanding by the part not allocated.
//
// A journal is posted whole or not at all: every allocation of all its rows
// is checked before anything of it is written, its nominal entries are
// collected apart and join the run's totals only when it is accepted, and
// its writes run under a savepoint. A refused journal keeps posted flag "N"
// and counts as an error; the rest of the batch is posted.
#ifndef TP_CASHBOOK_SL_JOURNAL_H_
#define TP_CASHBOOK_SL_JOURNAL_H_

#include <string>

namespace tp {

// Shows form "post_batch" for `batch` (6 characters) and waits for a key:
// F1 closes the form and returns without posting; any other key posts the
// batch in one transaction, sets system key SLJRNPOST to "YES", shows the
// totals and commits. Returns -1 when the batch was posted (even with
// refused journals), 0 when nothing was posted (F1, a locked first row, a
// set-up failure).
int sl_journal_post(const char* batch);

// What the last run did (tests).
struct SlJournalTotals {
  int journals = 0;  // journals read that were not posted before
  int posted = 0;
  int errors = 0;    // refused journals
  double total = 0;  // sum of the posted journals' item amounts
  bool nl_failed = false;
  std::string setup_error;  // the message id of a set-up failure, else empty
  std::string nl_text;      // the posting files' contents, with sl_journal_keep_text
};
const SlJournalTotals& sl_journal_last_totals();

// The rate and operator of a sales item between the base currency
// `base_curr` and the item's currency `currency`, from its base amount and
// its amount in that currency: rate 1 and "*" for an item without currency
// (blank or the base currency); rate 0 when either amount is 0; otherwise
// the operator of the pair (base currency, item currency) - "/" unless it
// is "*" - with the ratio of the amounts in its direction (base / currency
// for "*", currency / base for "/"), without sign, rounded to 9 places.
void sl_item_rate(const std::string& currency, const std::string& base_curr, double base,
                  double amount, double* rate, std::string* op);
// Tests: keep the text of the posting files in the totals (off by default).
void sl_journal_keep_text(bool keep);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_JOURNAL_H_
