// The detailed vote-ledger posting (VLDETAIL "ENHANCED"), on the cash basis:
// payments and receipts of the purchase and sales ledgers, invoices matched
// against advance cash and cash returned to a party are spread over the
// votes of the invoices they pay and written into a vote-ledger posting file
// (the layout of the nominal posting file), which the nominal posting
// routine posts into the vote-ledger company (kind "V"). With JCVOTE "YES"
// the same shares go to job costing through a job-vote file.
//
// The routines open no transaction: they run inside the posting engine's.
#ifndef TP_CASHBOOK_VL_DOCUMENTS_H_
#define TP_CASHBOOK_VL_DOCUMENTS_H_

#include <string>
#include <vector>

namespace tp {

// Posts the vote-ledger lines of posting type `type` in period `period`:
// "PP" supplier payments, "PR" receipts from suppliers, "SR" customer
// receipts, "SP" refunds to customers (the cash rows of batch
// `batch_or_table` that the engine posted, listed in its table WORKDD +
// batch + "V"), "PI" invoices of a batch matched against advance cash, "PX"
// the same for the invoices listed in the work table named by
// `batch_or_table`, "C..." a cash-book batch, "N..." a nominal journal.
// Writes posting file "vlp" + the run's number + ".t" with its HEADER and
// posts it (with JCVOTE "YES" the job-vote file too); nothing is written
// when the batch's bank has no vote ("bank_not_found"). The caller's
// application is restored at the end. Returns 0 when the lines were posted
// (or there were none), -1 when the run could not post them: the bank has no
// vote, the work table of the posted cash rows ("PP", "PR", "SR", "SP") or of
// the listed invoices ("PX") cannot be opened, or the vote-ledger or job-vote
// posting failed. On -1 the caller must abort its transaction.
int vl_posting_run(const char* type, const char* batch_or_table, const char* period);

// Posts `amount` of cash returned to `party` on `bank`: one line on the
// party's control vote (description "A/P Returned Cash" / "A/R Returned
// Cash") and one on the bank's vote, in a posting file of its own. Returns
// the bank's vote account, or null when the bank has none; nothing is done
// then, nor when the amount is zero.
const char* vl_post_returned_cash(const char* bank, const char* date, const char* reference,
                                  const char* type, double amount, const char* party,
                                  const char* control_category, const char* period,
                                  const char* posting_date);

// 1 when the bank of the first row of `batch` (purchases plcash.m, sales the
// cash or refund table, cash book cbbatch.m) has a vote (its bank into
// `bank_out`, 3 bytes), else 0 after pop-up "bank_not_found". REQUIRES: the
// tables of the run are open (vl_posting_run).
int vl_check_bank(const char* type, const char* batch, char* bank_out);

// Tests: with `keep` on, the text of every vote-ledger posting file (and
// job-vote file) is kept, in the order written, before it is posted;
// vl_posting_texts gives them, vl_keep_text(...) forgets them.
struct VlPostedFile {
  std::string name;
  std::string text;
  bool job_votes = false;  // a job-vote file
  int posted = 0;          // the posting routine's result
};
void vl_keep_text(bool keep);
const std::vector<VlPostedFile>& vl_posting_texts();

}  // namespace tp

#endif  // TP_CASHBOOK_VL_DOCUMENTS_H_
