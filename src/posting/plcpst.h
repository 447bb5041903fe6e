// Purchase-ledger cash batch posting: posts the unposted rows of one batch of
// "plcash.m" into the purchase ledger, the nominal ledger, the cash book and
// the side ledgers.
//
// Not built yet: this stand-in keeps the engine's signature and posts
// nothing. It counts the documents it would post (rows of the batch whose
// key ends "/001" and whose posted flag is "N", narrowed by the filter) into
// *counter and returns that count, so callers and their tests can see that
// the batch was handed over.
#ifndef TP_POSTING_PLCPST_H_
#define TP_POSTING_PLCPST_H_

namespace tp {

// `batch_key`: "PC" and the 4-digit batch. `filter`: "" for the whole batch,
// else the first 24 key characters of the one document to post. `bacs`: a
// first character "Y" asks for a BACS batch of the payments. `counter`:
// incremented as the engine works.
int plcpst(const char* batch_key, const char* filter, const char* bacs, int* counter);

}  // namespace tp

#endif  // TP_POSTING_PLCPST_H_
