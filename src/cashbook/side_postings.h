// Side-ledger postings of the ledger posting engines: job costing
// (cashbook/job_costing.h) and the vote ledger, detailed
// (cashbook/vl_documents.h: payments, matched advances, returned cash) or
// from entered votes (cashbook/vl_batch_post.h).
#ifndef TP_CASHBOOK_SIDE_POSTINGS_H_
#define TP_CASHBOOK_SIDE_POSTINGS_H_

#include "cashbook/job_costing.h"
#include "cashbook/vl_batch_post.h"
#include "cashbook/vl_documents.h"

#endif  // TP_CASHBOOK_SIDE_POSTINGS_H_
