// The plain vote-ledger posting: the unposted vote entries of a batch are
// posted into the vote-ledger company, one posting file per currency and
// period, each balanced by a bank line.
#ifndef TP_CASHBOOK_VL_BATCH_POST_H_
#define TP_CASHBOOK_VL_BATCH_POST_H_

namespace tp {

// Posts the vote entries of posting type `type` ("PP", "SR", "SP", "CR",
// "CP"; up to 3 characters) of batch `batch` (up to 11) on bank `bank` (2).
void vl_post(const char* type, const char* batch, const char* bank);

}  // namespace tp

#endif  // TP_CASHBOOK_VL_BATCH_POST_H_
