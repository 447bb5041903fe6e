// Sales-ledger cash posting: posts one batch of customer receipts
// (slcash.m) or of refunds paid to customers (slrefd.m) into the sales
// ledger and, through posting files, into the nominal ledger (origin "SC"
// or "SR") and the cash book ("S/L"). Each document is allocated to the open
// items it names in slitem.m; the receipt or refund, its discount, its
// withholding tax and its exchange difference become items of their own;
// settled bills are marked cashed, VAT clawback and the vote ledger are fed,
// and refunds print their cheques and remittances. The whole run is one
// framework transaction that also covers the nominal and cash-book postings
// of its files.
//
// A document is posted whole or not at all: its checks and allocations run
// before anything of it is written, and its totals entries join the run's
// only once it is accepted. A refused document keeps posted flag "N" for a
// later run.
#ifndef TP_CASHBOOK_SL_CASH_POST_H_
#define TP_CASHBOOK_SL_CASH_POST_H_

#include <string>

#include "cashbook/posting_steps.h"

namespace tp {

// Posts batch `batch` ("%-6.6s"; letters and digits only, else the run is
// refused before anything opens). `mode` "R" posts refunds from slrefd.m,
// anything else receipts from slcash.m. `handle`: an open handle of
// slcash.m to use in receipt mode, or -1 (the module opens the table). A
// handle other than -1 makes the run unattended: no confirmation, no
// posting-method question, no pop-ups (messages go to the run log) and a
// row lock that outlasts a bounded retry ends the run rolled back.
// Returns -1 when the run committed its postings, 0 otherwise.
int slcpst_b_main(const char* batch, const char* mode, int handle);

// What the last run did (tests and callers' reports).
struct SlcpstTotals {
  int documents = 0;  // documents read
  int posted = 0;     // documents posted
  int errors = 0;     // documents refused
  double cash = 0, discount = 0, exch_diff = 0, tax = 0;  // base totals
  // Payment-currency mode: what the run moved on the bank, in base currency
  // and in the payment currency (the bank entries' amounts, sign reversed).
  double bank_base = 0, bank_pay = 0;
  bool committed = false;
  PostStep failed_step = PostStep::kNone;  // the posting step that failed: the run was aborted
  std::string ended;    // the message id that ended the run early, if any
  std::string nl_text;  // the nominal files' contents, with slcpst_keep_text
  // The lines the split files' consolidation lists held, with slcpst_keep_text.
  std::string nl_listed;
  std::string cb_text;  // the cash-book file's contents, with slcpst_keep_text
  std::string vote_type;  // the vote-ledger posting type handed on ("SR", "SP"), or empty
};
const SlcpstTotals& slcpst_last_totals();
// Tests: keep the text of the posting files in the totals (off by default).
void slcpst_keep_text(bool keep);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_CASH_POST_H_
