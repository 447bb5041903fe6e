// Job-costing posting: the ledger posting engines hand their job-costing
// posting file to jc_post_file inside their transaction; it begins no
// transaction of its own and deletes the file it was given.
//
// Stand-in until job-costing posting is built: it posts nothing, writes
// "not posted" with the file to the run log when the file holds lines,
// deletes the file and answers success ("nothing to do"). The same holds
// for the vote-ledger postings of returned advance cash below.
#ifndef TP_CASHBOOK_SIDE_POSTINGS_H_
#define TP_CASHBOOK_SIDE_POSTINGS_H_

namespace tp {

// Posts job-costing posting file `file`. 0 posted (stand-in: nothing to do).
int jc_post_file(const char* file);

// Posts the vote-ledger lines of `amount` of cash returned to `party` on
// `bank`: returns the bank's vote account, or null when the bank has none
// (nothing is done). Stand-in: no bank has a vote account (null).
const char* vl_post_returned_cash(const char* bank, const char* date, const char* reference,
                                  const char* type, double amount, const char* party,
                                  const char* control_category, const char* period,
                                  const char* posting_date);

// The enhanced vote ledger's posting run for posting type `type` ("PI",
// "PX", "PP") of `reference` in `period`. Stand-in: nothing to do, 0.
int vl_posting_run(const char* type, const char* reference, const char* period);

// The vote ledger's batch posting of posting type `type` ("PP": purchase
// payments) for the documents of `reference` listed in the run's vote work
// table, on bank `bank`. Stand-in: nothing to do, 0.
int vl_post(const char* type, const char* reference, const char* bank);

}  // namespace tp

#endif  // TP_CASHBOOK_SIDE_POSTINGS_H_
