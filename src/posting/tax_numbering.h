// Sales-tax numbering: every sales-tax line of a posted invoice gets a
// numbered entry in the sales-tax register ("cestaxa.m"), its number the
// next ten-digit serial of system key CELASTSTAX.
#ifndef TP_POSTING_TAX_NUMBERING_H_
#define TP_POSTING_TAX_NUMBERING_H_

namespace tp {

// Registers the sales-tax ("T") lines of posted document `doc_key` (24
// characters). Ledger "AR" is the sales batch, which this system does not
// post yet (nothing is registered); any other code reads the purchase batch
// "plinv.m". The counter key is read with lock on the first "T" line only
// (a document without one leaves it untouched); a missing key ends the
// program with "no_system_key". An entry whose number is taken already
// takes the next one, a bounded number of times; an entry that cannot be
// written for another reason is logged ("stax_not_registered") and left
// out. Returns 0, or -1 when an entry or the key could not be written.
int tax_next_number(const char* doc_key, const char* ledger);

}  // namespace tp

#endif  // TP_POSTING_TAX_NUMBERING_H_
