// Side-ledger postings of the ledger posting engines: job costing
// (cashbook/job_costing.h) and the vote ledger's postings of returned
// advance cash and purchase payments.
//
// Stand-ins until the vote-ledger postings are built: they post nothing.
#ifndef TP_CASHBOOK_SIDE_POSTINGS_H_
#define TP_CASHBOOK_SIDE_POSTINGS_H_

#include "cashbook/job_costing.h"

namespace tp {

// Posts the vote-ledger lines of `amount` of cash returned to `party` on
// `bank`: returns the bank's vote account, or null when the bank has none
// (nothing is done). Stand-in: no bank has a vote account (null).
const char* vl_post_returned_cash(const char* bank, const char* date, const char* reference,
                                  const char* type, double amount, const char* party,
                                  const char* control_category, const char* period,
                                  const char* posting_date);

// The enhanced vote ledger's posting run for posting type `type` ("PI",
// "PX", "PP") of `reference` in `period`. Stand-in: posts nothing, logs
// that the postings were passed over, 0.
int vl_posting_run(const char* type, const char* reference, const char* period);

// The vote ledger's batch posting of posting type `type` ("PP": purchase
// payments) for the documents of `reference` listed in the run's vote work
// table, on bank `bank`. Stand-in: posts nothing, logs that the postings
// were passed over, 0.
int vl_post(const char* type, const char* reference, const char* bank);

}  // namespace tp

#endif  // TP_CASHBOOK_SIDE_POSTINGS_H_
